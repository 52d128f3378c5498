/*
 * Exercises the prescription aids against a real database: a doctor's templates, the personal drug
 * library and the repeat-visit copy. Each test stores rows through the fixture's insert or types
 * lines into one shared dataset, the lines of prescription CF1, calls an aid, and then checks
 * either that dataset or the tables by SQL. The operator is D1 throughout, so rows owned by D2
 * serve as another doctor's. The expected lists count on CF1 starting without lines. Reading a
 * dataset's drugs moves its cursor, so tests position it again before touching a single row.
 */
#include "retail/prescriptions/prescription_aids.h"

#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "testing/core_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::retail;

namespace {

class PrescriptionAidsTest : public lumora::coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it must be
        // checked here before main() is used. The test body does not run then, and m_lines stays
        // null.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Set before any aid runs, because templates and library rows are stored and listed under
        // this code.
        core::Session().OperatorCode = QStringLiteral("D1");
        m_lines = std::make_unique<db::Dataset>(&main());
        m_lines->SetSQL(QStringLiteral("select * from CFD_MX where ID=? order by NB"));
        m_lines->SetParams({QStringLiteral("CF1")});
        // Edits to the lines are cached and the fixture does not apply them, so the tests work on
        // CF1's lines in the dataset while the aids write their own tables.
        m_lines->SetCachedUpdates(true);
        m_lines->Open();
    }

    db::Dataset &lines() { return *m_lines; }

    void deleteAllLines()
    {
        // The loop ends on IsEmpty rather than Eof, since each Delete shrinks the set and leaves
        // the cursor on a remaining row.
        lines().First();
        while (!lines().IsEmpty())
            lines().Delete();
    }

    // Types one posted line. ZL is set directly and no dose or days are given, so a total found
    // later is the one passed in here, not a calculated one.
    void line(const char *drug, double zl)
    {
        AppendPrescriptionLine(lines());
        lines().FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("CF1"));
        lines().FieldByName(QStringLiteral("YPBM")).SetAsString(QLatin1String(drug));
        lines().FieldByName(QStringLiteral("YPMC")).SetAsString(QLatin1String(drug) + QStringLiteral("片"));
        lines().FieldByName(QStringLiteral("PL")).SetAsString(QStringLiteral("tid"));
        lines().FieldByName(QStringLiteral("ZL")).SetAsFloat(zl);
        lines().Post();
    }

    // Lists the drug codes in the dataset's current order and under its current filter. The cursor
    // is left at the end, so a caller that needs a row must call First or Last afterwards.
    QStringList drugs(db::Dataset &ds)
    {
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out << ds.FieldByName(QStringLiteral("YPBM")).AsString();
        return out;
    }

    // Returns the first value of the query as a number; besides counts it also reads a single NB.
    int count(const QString &sql, const QVariantList &params = {})
    {
        return int(main().scalar(sql, params).toLongLong());
    }

    // Held by pointer because the dataset needs main(), which is ready only once the base SetUp
    // has run.
    std::unique_ptr<db::Dataset> m_lines;
};

// 另存模版 stores the lines in their order under the operator and the disease; another doctor's
// templates never list; choosing a template replaces every line; 保存模版 rewrites its lines; the
// delete takes header and lines together.
TEST_P(PrescriptionAidsTest, TemplatesBelongToTheirDoctorAndReplaceTheLines)
{
    line("A", 6);
    line("B", 9);
    const QString id = SaveTemplateAs(main(), QStringLiteral("感冒一号"), QStringLiteral("J01"), lines());
    EXPECT_EQ(count(QStringLiteral("select count(*) from CF_MBMX where ID=?"), {id}), 2);
    EXPECT_EQ(db::convert::toText(main().scalar(QStringLiteral("select YPBM from CF_MBMX where ID=? and XH=2"), {id})),
              QStringLiteral("B"));
    // Same disease as the saved template but owned by D2, so only the owner can keep it off the
    // list.
    insert(QStringLiteral("CF_MBZB"), {{"ID", "OTHER"}, {"MC", "别人的"}, {"JBBM", "J01"}, {"YSBM", "D2"}});

    db::Dataset list(&main());
    OpenTemplateList(list, QStringLiteral("J01"));
    ASSERT_EQ(list.RecordCount(), 1);
    EXPECT_EQ(list.FieldByName(QStringLiteral("ID")).AsString(), id);
    // The list is still open from the call before, so this also shows that an empty disease closes
    // it.
    OpenTemplateList(list, QString());
    EXPECT_FALSE(list.Active()) << "no disease, no list";

    // A prescription with other lines takes the template's, in order, with their totals.
    deleteAllLines();
    // Three lines against the template's two: overwriting by position would leave E behind.
    line("C", 1);
    line("D", 1);
    line("E", 1);
    ApplyTemplate(main(), id, lines());
    EXPECT_EQ(drugs(lines()), QStringList({"A", "B"}));
    lines().First();
    EXPECT_DOUBLE_EQ(lines().FieldByName(QStringLiteral("ZL")).AsFloat(), 6);
    EXPECT_EQ(lines().FieldByName(QStringLiteral("NB")).AsInteger(), 1);

    // The lines are now A, B and F. Rewriting gives 3 stored rows, while adding to the stored ones
    // would give 2 + 3 = 5.
    line("F", 3);
    SaveTemplateLines(main(), id, lines());
    EXPECT_EQ(count(QStringLiteral("select count(*) from CF_MBMX where ID=?"), {id}), 3);

    DeleteTemplate(main(), id);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CF_MBMX where ID=?"), {id}), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CF_MBZB where ID=?"), {id}), 0);
}

// A failing write leaves the template's stored lines as they were.
TEST_P(PrescriptionAidsTest, AFailedTemplateSaveKeepsTheStoredLines)
{
    if (main().dialect().engine() == db::Engine::SQLite)
        GTEST_SKIP() << "SQLite does not enforce text widths";
    line("A", 6);
    const QString id = SaveTemplateAs(main(), QStringLiteral("一号"), QStringLiteral("J01"), lines());
    line("B", 1);
    // A line the table cannot take: the second insert fails after the delete ran.
    lines().Last();
    lines().Edit();
    lines().FieldByName(QStringLiteral("YPBM")).SetAsString(QString(400, QLatin1Char('x')));
    lines().Post();
    EXPECT_ANY_THROW(SaveTemplateLines(main(), id, lines()));
    EXPECT_EQ(count(QStringLiteral("select count(*) from CF_MBMX where ID=?"), {id}), 1);
}

// The category's rows and its sub-categories' of the operator, none at the root; the save drops
// rows without a drug and renumbers; ticks, copy and paste, the filter and taking rows over.
TEST_P(PrescriptionAidsTest, TheDrugLibraryListsByCategoryAndFillsThePrescription)
{
    // XZ is stored as 1 so that the clearing of ticks on opening can be seen, and every row shares
    // the initials YJP so that one search text can match them all.
    const auto row = [this](const char *id, const char *category, const char *owner, const char *drug, int nb) {
        insert(QStringLiteral("CF_YPXX"), {{"ID", id}, {"NB", nb}, {"CFLB", category}, {"YSBM", owner},
                                           {"YPBM", drug}, {"YPMC", QString::fromUtf8("药") + QLatin1String(drug)},
                                           {"YPJP", "YJP"}, {"ZL", 2}, {"XZ", 1}});
    };
    // For category 01, R1 matches directly and R2 through the sub-category 0101; R3 is in another
    // category and R4 belongs to another doctor.
    row("R1", "01", "D1", "A", 1);
    row("R2", "0101", "D1", "B", 2);
    row("R3", "02", "D1", "C", 3);
    row("R4", "01", "D2", "D", 4);

    db::Dataset library(&main());
    OpenDrugLibrary(library, QStringLiteral("*"));
    EXPECT_FALSE(library.Active()) << "the root shows nothing";
    OpenDrugLibrary(library, QStringLiteral("01"));
    EXPECT_EQ(drugs(library), QStringList({"A", "B"}));
    for (library.First(); !library.Eof(); library.Next())
        EXPECT_EQ(library.FieldByName(QStringLiteral("XZ")).AsInteger(), 0) << "ticks start cleared";

    // This row is posted without a drug on purpose; it is the one the save has to drop.
    StartLibraryRow(library, QStringLiteral("01"));
    library.Post();
    StartLibraryRow(library, QStringLiteral("01"));
    library.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("E"));
    library.Post();
    // Rows started in one moment keep keys of their own.
    QSet<QString> keys;
    for (library.First(); !library.Eof(); library.Next())
        keys.insert(library.FieldByName(QStringLiteral("ID")).AsString());
    EXPECT_EQ(keys.size(), library.RecordCount());
    SaveDrugLibrary(main(), library);
    // Before the save the library holds A, B, the empty row and E. B is stored under 0101, so only
    // A and E count for 01, and E moves from fourth place to NB 3 once the empty row is gone.
    EXPECT_EQ(count(QStringLiteral("select count(*) from CF_YPXX where YSBM='D1' and CFLB='01'")), 2);
    EXPECT_EQ(count(QStringLiteral("select NB from CF_YPXX where YPBM='E'")), 3);

    // A row's total follows its dose, frequency, days and dose per unit.
    library.First();
    library.Edit();
    library.FieldByName(QStringLiteral("YL")).SetAsFloat(1);
    library.FieldByName(QStringLiteral("PL")).SetAsString(QStringLiteral("tid"));
    library.FieldByName(QStringLiteral("TS")).SetAsInteger(5);
    library.FieldByName(QStringLiteral("JL")).SetAsFloat(2);
    // 1 per dose, 3 times a day for 5 days is 15; divided by 2 per unit that is 7.5, rounded up to
    // 8.
    RecalcLibraryRowTotal(library);
    library.Post();
    EXPECT_DOUBLE_EQ(library.FieldByName(QStringLiteral("ZL")).AsFloat(), 8);

    // 整行复制 onto the new row keeps its own key.
    library.First();
    const auto copied = CopyLibraryRow(library);
    library.Last();
    // The last row is E's. Its key is read before the paste, which replaces the drug, so the
    // library then holds A, B and A.
    const QString key = library.FieldByName(QStringLiteral("ID")).AsString();
    PasteLibraryRow(library, copied);
    EXPECT_EQ(library.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("A"));
    EXPECT_EQ(library.FieldByName(QStringLiteral("ID")).AsString(), key);

    // The lower-case b finds code B, so the search ignores case.
    FilterDrugLibrary(library, QStringLiteral("编码"), QStringLiteral("b"));
    EXPECT_EQ(drugs(library), QStringList{"B"});
    FilterDrugLibrary(library, QStringLiteral("名称"), QStringLiteral("药A"));
    EXPECT_EQ(drugs(library), QStringList({"A", "A"})) << "the row and its pasted copy";
    // "全部" looks at every column: the initials too.
    FilterDrugLibrary(library, QStringLiteral("全部"), QStringLiteral("yjp"));
    EXPECT_EQ(library.RecordCount(), 3);
    // All names contain this character but no initials do, so a filter on one column must not look
    // at the others.
    FilterDrugLibrary(library, QStringLiteral("简拼"), QStringLiteral("药"));
    EXPECT_EQ(library.RecordCount(), 0);
    // An empty text lifts the filter; the steps below need all three rows visible again.
    FilterDrugLibrary(library, QStringLiteral("全部"), QString());
    EXPECT_EQ(library.RecordCount(), 3);

    // 选中 takes the ticked rows in order: the empty current line first, then new lines.
    AppendPrescriptionLine(lines());
    lines().Post();
    // Clears the ticks first, so that exactly the first two rows, A and B, are ticked below.
    TickAllLibraryRows(library, false);
    library.First();
    library.Edit();
    library.FieldByName(QStringLiteral("XZ")).SetAsInteger(1);
    library.Post();
    library.Next();
    library.Edit();
    library.FieldByName(QStringLiteral("XZ")).SetAsInteger(1);
    library.Post();
    TakeLibraryRows(library, lines(), true);
    EXPECT_EQ(drugs(lines()), QStringList({"A", "B"}));
    // A double click takes the current row onto a new line.
    library.Last();
    // With false only the current row is taken, here the unticked pasted copy of A.
    TakeLibraryRows(library, lines(), false);
    EXPECT_EQ(drugs(lines()), QStringList({"A", "B", "A"}));
}

// The member's latest passed prescription but this one; its diagnosis, patient and lines.
TEST_P(PrescriptionAidsTest, TheRepeatVisitCopiesTheLatestPassedPrescription)
{
    // The diagnosis code is built from the prescription's number, so a copied value shows which
    // prescription it came from.
    const auto prescription = [this](const char *id, const char *member, const char *sh, int day) {
        insert(QStringLiteral("CFD_ZB"), {{"ID", id}, {"BM", member}, {"XM", "张三"}, {"SH", sh},
                                          {"RQ", QDateTime(QDate(2026, 12, day), QTime(9, 0))},
                                          {"JBBM", QLatin1String(id) + QStringLiteral("-J")}, {"ZDJG", "感冒"},
                                          {"CFYS", "李医生"}});
    };
    // P2 is the latest passed one of M1: P3 is newer but has SH "F", and P4 is newer but belongs
    // to M2. Leaving out P2 itself falls back to P1.
    prescription("P1", "M1", "T", 20);
    prescription("P2", "M1", "T", 22);
    prescription("P3", "M1", "F", 23);
    prescription("P4", "M2", "T", 24);
    // XH and NB run in opposite directions, so the expected order X, Y proves that the copy
    // follows NB.
    insert(QStringLiteral("CFD_MX"), {{"ID", "P2"}, {"XH", 1}, {"NB", 2}, {"YPBM", "Y"}, {"ZL", 4}});
    insert(QStringLiteral("CFD_MX"), {{"ID", "P2"}, {"XH", 2}, {"NB", 1}, {"YPBM", "X"}, {"ZL", 3}});

    EXPECT_EQ(LatestPassedPrescription(main(), QStringLiteral("M1"), QStringLiteral("NEW")), QStringLiteral("P2"));
    EXPECT_EQ(LatestPassedPrescription(main(), QStringLiteral("M1"), QStringLiteral("P2")), QStringLiteral("P1"));
    EXPECT_TRUE(LatestPassedPrescription(main(), QStringLiteral("M3"), QStringLiteral("NEW")).isEmpty());

    db::Dataset header(&main());
    header.SetSQL(QStringLiteral("select * from CFD_ZB where ID=?"));
    // No stored row has this number, so the query yields an empty set with the table's columns, to
    // which the new header is appended.
    header.SetParams({QStringLiteral("NEW")});
    header.SetCachedUpdates(true);
    header.Open();
    header.Append();
    header.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("NEW"));
    header.Post();
    CopyRepeatDiagnosis(main(), QStringLiteral("P2"), header);
    EXPECT_EQ(header.FieldByName(QStringLiteral("JBBM")).AsString(), QStringLiteral("P2-J"));
    EXPECT_TRUE(header.FieldByName(QStringLiteral("XM")).AsString().isEmpty()) << "the diagnosis only";
    CopyRepeatPatient(main(), QStringLiteral("P2"), header);
    EXPECT_EQ(header.FieldByName(QStringLiteral("XM")).AsString(), QStringLiteral("张三"));
    EXPECT_EQ(header.FieldByName(QStringLiteral("CFYS")).AsString(), QStringLiteral("李医生"));

    // The copy has to remove this line, as the expected list holds only the source's drugs.
    line("OLD", 1);
    CopyRepeatLines(main(), QStringLiteral("P2"), lines());
    EXPECT_EQ(drugs(lines()), QStringList({"X", "Y"}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from CFD_MX where ID='P2'")), 2) << "the source stays";
}

// Runs every test above once per database engine, which is why the width test asks for the engine
// at run time.
LUMORA_INSTANTIATE_ENGINES(PrescriptionAidsTest);

} // namespace
