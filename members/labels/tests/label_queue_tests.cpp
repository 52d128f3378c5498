/*
 * Checks the queue behind the label and tag windows without any user interface. Drugs, stock,
 * prices and notes are seeded through the fixture, then a LabelQueue is opened for one kind,
 * operator and department. Rows come in by typing, picking, scanning, from stock or from a
 * receiving note. They stay in memory until a save or a barcode generation stores them in YP_TMDY,
 * while barcodes go straight to the catalogue table BM_YP. The tests therefore compare the rows in
 * memory with what the database holds.
 */
#include "members/labels/label_queue.h"

#include "platform/db/connection.h"
#include "platform/db/error.h"
#include "testing/document_fixture.h"
#include "testing/expected_table.h"

#include <gtest/gtest.h>

namespace lumora::members {
namespace {

// Digits are filled up with zeros on the right to ten places, put after 20 and closed with the
// EAN-13 check digit. For 5678 that is 205678000000: the odd places add up to 14, the even ones to
// 14, and 14 + 3 × 14 = 56 needs 4 to reach 60, hence 2056780000004.
TEST(InternalBarcode, PadsOrCutsTheCodeAndAddsTheCheckDigit)
{
    const struct
    {
        const char *code, *barcode;
    } cases[] = {
        {"5678", "2056780000004"},
        {"98765432101", "2098765432103"},   // cut to 9876543210
        {"1234567890", "2012345678903"},
        {"1234567890X", "2012345678903"},   // what lies past the tenth character does not count
        {"A001", "A001"},                   // not digits: the code itself
        {"12 4", "12 4"},
    };
    // The code is printed on failure, since a loop over cases would not otherwise show which one
    // went wrong.
    for (const auto &c : cases)
        EXPECT_EQ(InternalBarcode(QString::fromUtf8(c.code)), QString::fromUtf8(c.barcode)) << c.code;
}

// Keeps the seeding short, so that each test states only the values it depends on. Both database
// access and queues use the connection main().
class LabelQueueTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // Returning from the base SetUp does not end this one, so the inserts must be held back
        // here.
        if (IsSkipped() || HasFatalFailure())
            return;
        insert(QStringLiteral("BM_YPLB"), {{"BM", "01"}, {"MC", "西药"}, {"FL", "*"}, {"CC", 1}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "02"}, {"MC", "中成药"}, {"FL", "*"}, {"CC", 1}, {"QY_FLAG", "T"}});
    }

    // Inserts an enabled drug with the prices 8, 10 and 9.5, the figures to expect wherever a
    // department has no price of its own.
    void drug(const QString &code, const QString &barcode = {}, const QString &category = QStringLiteral("01"),
              const QVariantMap &more = {})
    {
        QVariantMap values{{"BM", code},  {"MC", QStringLiteral("药品") + code}, {"GG", "10片"}, {"JLDW", "盒"},
                           {"LB", category}, {"QY_FLAG", "T"}, {"PFJ", 8}, {"LSJ", 10}, {"HYJ", 9.5},
                           {"CB_FLAG", "M"}};
        // Without a barcode the column is left out of the insert altogether instead of being set
        // to an empty text.
        if (!barcode.isEmpty())
            values.insert(QStringLiteral("TM"), barcode);
        // Runs last because QVariantMap::insert replaces an existing key: passing QY_FLAG as F
        // turns the default T into a disabled drug.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            values.insert(it.key(), it.value());
        insert(QStringLiteral("BM_YP"), values);
    }

    // Puts the same figure into both quantity columns, KCSL and KYSL. A test that needs them to
    // differ has to insert its own row.
    void stock(const QString &department, const QString &warehouse, const QString &code, const QString &batch,
               double available)
    {
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", department}, {"CKBM", warehouse}, {"YPBM", code},
                                            {"SCPH", batch}, {"KCSL", available}, {"KYSL", available}});
    }

    // The department is set before Open. Opening loads what the operator has stored, so a second
    // queue for the same operator starts with the saved rows, and one for another operator without
    // them.
    std::unique_ptr<LabelQueue> queue(QueueKind kind, const QString &operatorCode = QStringLiteral("0001"))
    {
        auto q = std::make_unique<LabelQueue>(main(), kind, operatorCode);
        q->SetDepartment(QStringLiteral("01"));
        q->Open();
        return q;
    }

    // Returns the text as displayed, one entry per row from first to last. Rows are addressed by
    // index, so the current row plays no part.
    static QStringList column(db::Dataset &rows, const char *name)
    {
        QStringList values;
        for (int row = 0; row < rows.RecordCount(); ++row)
            values << rows.DisplayTextAt(row, rows.FieldByName(QLatin1String(name)));
        return values;
    }

    // Takes the stored values instead of the displayed text, so a price such as 12.345 is compared
    // without display rounding.
    static QList<double> numbers(db::Dataset &rows, const char *name)
    {
        QList<double> values;
        for (int row = 0; row < rows.RecordCount(); ++row)
            values << db::convert::toFloat(rows.ValueAt(row, rows.FieldByName(QLatin1String(name))));
        return values;
    }

    // Reads the catalogue, not the queue; a drug without a barcode gives an empty string.
    QString barcodeOf(const QString &code)
    {
        return main().scalar(QStringLiteral("select TM from BM_YP where BM=?"), {code}).toString();
    }
};

// A typed or picked drug gets its department price where YP_PRICE has one and its available
// stock in the department as the label count, 1 when there is none; from stock the count is the
// sum itself, and a drug with nothing available prints no label.
TEST_P(LabelQueueTest, LabelCountsComeFromTheAvailableStockAndPricesFromTheDepartment)
{
    drug(QStringLiteral("D1"));
    drug(QStringLiteral("D2"), QStringLiteral("6901234567892"));
    // An internal barcode, recognisable by the leading 20. It does not count as a barcode of the
    // drug's own, so D3 is still taken when such drugs are left out.
    drug(QStringLiteral("D3"), QStringLiteral("2000000000008"));
    drug(QStringLiteral("D4"), {}, QStringLiteral("02"));
    drug(QStringLiteral("D5"));
    // Two batches of D1, 2.4 + 3 = 5.4, make a count of 5.
    stock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("D1"), QStringLiteral("B1"), 2.4);
    stock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("D1"), QStringLiteral("B2"), 3);
    stock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("D2"), QStringLiteral("B1"), 4);
    stock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("D3"), QStringLiteral("B1"), 0);
    // A negative stock is queued with its negative count and only drops out when the copies are
    // made.
    stock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("D4"), QStringLiteral("B1"), -2);
    stock(QStringLiteral("02"), QStringLiteral("0201"), QStringLiteral("D5"), QStringLiteral("B1"), 7);
    insert(QStringLiteral("YP_PRICE"), {{"BMBM", "01"}, {"YPBM", "D1"}, {"PFJ", 7}, {"LSJ", 12.345}, {"HYJ", 11}});
    // A price of department 02, which must not reach the queue of department 01: D3 keeps its 10
    // and 8.
    insert(QStringLiteral("YP_PRICE"), {{"BMBM", "02"}, {"YPBM", "D3"}, {"PFJ", 1}, {"LSJ", 1}, {"HYJ", 1}});

    auto labels = queue(QueueKind::Labels);
    // For labels the flag leaves out drugs with a barcode of their own, and % stands for every
    // category.
    EXPECT_EQ(labels->AddFromStock(QStringLiteral("%"), true), 3) << "D2 has a barcode of its own, D5 no stock here";
    EXPECT_EQ(column(labels->Rows(), "YPBM"), (QStringList{"D1", "D3", "D4"}));
    EXPECT_EQ(column(labels->Rows(), "SL"), (QStringList{"5", "0", "-2"}));
    EXPECT_EQ(numbers(labels->Rows(), "LSJ"), (QList<double>{12.345, 10, 10}));
    EXPECT_EQ(numbers(labels->Rows(), "PFJ"), (QList<double>{7, 8, 8}));
    // These calls add to the rows already there, so the same drug may be queued twice; after them
    // the queue has 3 + 1 + 3 = 7 rows.
    EXPECT_EQ(labels->AddFromStock(QStringLiteral("02"), false), 1);
    EXPECT_EQ(labels->AddFromStock(QStringLiteral("01"), false), 3) << "D1, D2, D3";

    auto typed = queue(QueueKind::Labels, QStringLiteral("0002"));
    // No Append is needed before the first fill: an empty queue gets its row from the call itself.
    ASSERT_EQ(typed->FillTyped(QStringLiteral("D3")), QueueFound::Filled);
    typed->Rows().Append();
    ASSERT_EQ(typed->FillTyped(QStringLiteral("6901234567892")), QueueFound::Filled);
    typed->Rows().Append();
    ASSERT_EQ(typed->FillPicked(QStringLiteral("D1")), QueueFound::Filled);
    // A failed lookup leaves the current row as it was, D1 with its count of 5.
    EXPECT_EQ(typed->FillTyped(QStringLiteral("nothing")), QueueFound::NotFound);
    EXPECT_EQ(column(typed->Rows(), "YPBM"), (QStringList{"D3", "D2", "D1"}));
    // Typed, D3 gets 1 although its stock is 0; taken from stock above, the same drug got 0.
    EXPECT_EQ(column(typed->Rows(), "SL"), (QStringList{"1", "4", "5"}));
    EXPECT_EQ(column(typed->Rows(), "YPTM"), (QStringList{"2000000000008", "6901234567892", ""}));

    // Each row SL times, in order; none for a count of 0 or below.
    db::Dataset copies;
    // D1 is queued twice with 5 and D2 once with 4, which gives 14 copies; the rows of D3 and D4
    // with 0 and -2 give none.
    labels->FillCopies(copies);
    EXPECT_EQ(column(copies, "YPBM"), (QStringList{"D1", "D1", "D1", "D1", "D1", "D1", "D1", "D1", "D1", "D1", "D2",
                                                   "D2", "D2", "D2"}));
}

// Each operator keeps his own queue; saving numbers the rows 1 … n, a failing save writes nothing
// and keeps the rows, and the delete empties only the operator's own.
TEST_P(LabelQueueTest, QueuesBelongToTheirOperatorAndSaveOrDeleteWhole)
{
    for (const char *code : {"D1", "D2", "D3", "BAD"})
        drug(QString::fromLatin1(code));
    auto mine = queue(QueueKind::Labels, QStringLiteral("0001"));
    auto theirs = queue(QueueKind::Labels, QStringLiteral("0002"));
    for (const char *code : {"D1", "D2", "D3"}) {
        mine->Rows().Append();
        ASSERT_EQ(mine->FillPicked(QString::fromLatin1(code)), QueueFound::Filled);
    }
    // Save skips this row; otherwise a third row would turn up after the reopening below.
    mine->Rows().Append(); // a row left without a drug
    mine->Save();
    theirs->Rows().Append();
    ASSERT_EQ(theirs->FillPicked(QStringLiteral("D3")), QueueFound::Filled);
    theirs->Save();

    // Reads the queue back from the table, so that the deletion works on stored rows.
    mine->Open();
    mine->Rows().SetRecNo(1);
    // Removes D1, the row numbered 1. The next save has to number D2 and D3 as 1 and 2 and leave
    // no gap.
    mine->Rows().Delete();
    mine->Save();
    EXPECT_TRUE(lumora::testing::RowsMatch(main(), QStringLiteral("select ID,XH,YPBM from YP_TMDY order by ID,XH"), {},
                                           QStringLiteral(R"(
        ID   | XH | YPBM
        0001 | 1  | D2
        0001 | 2  | D3
        0002 | 1  | D3)")));

    // A row the database refuses: nothing of the save stays, the rows are kept for another try.
    if (main().engine() == db::Engine::SQLite) {
        // Both engines get a trigger that fails on the drug BAD alone, so the other rows of the
        // same save are accepted. SQLite takes the condition in the trigger itself, whereas the
        // other branch needs a function.
        main().execute(QStringLiteral("create trigger refuse_label before insert on YP_TMDY when NEW.YPBM='BAD' "
                                      "begin select raise(abort, 'write refused'); end"));
    } else {
        main().execute(QStringLiteral("create function refuse_label() returns trigger language plpgsql as $$ begin "
                                      "if new.YPBM = 'BAD' then raise exception 'write refused'; end if; return new; "
                                      "end $$"));
        main().execute(QStringLiteral("create trigger refuse_label before insert on YP_TMDY for each row "
                                      "execute function refuse_label()"));
    }
    // Leaves D3 and adds BAD behind it, so the save has something valid to write before it reaches
    // the refused row.
    mine->Rows().SetRecNo(1);
    mine->Rows().Delete();
    mine->Rows().Append();
    ASSERT_EQ(mine->FillPicked(QStringLiteral("BAD")), QueueFound::Filled);
    EXPECT_THROW(mine->Save(), db::DbError);
    // Still the D2 and D3 of the previous save. A save that had kept its first part would show a
    // different count. The query also needs the failed transaction to have been ended, as it runs
    // on the same connection.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from YP_TMDY where ID='0001'")).toInt(), 2);
    // In memory the edited rows are unchanged by the failure, so the user could correct them and
    // save again.
    EXPECT_EQ(column(mine->Rows(), "YPBM"), (QStringList{"D3", "BAD"}));

    theirs->Open();
    EXPECT_EQ(column(theirs->Rows(), "YPBM"), (QStringList{"D3"}));
    mine->DeleteAll();
    EXPECT_TRUE(mine->Rows().IsEmpty());
    // The one row left is D3 of operator 0002.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from YP_TMDY")).toInt(), 1);
}

// Generation writes each queued drug's internal barcode at once, last row first; a code another
// drug carries (in BM_YP or YP_YPDM) is not written but reported, and the row keeps its barcode.
TEST_P(LabelQueueTest, GeneratedBarcodesAreWrittenUnlessAnotherDrugCarriesThem)
{
    drug(QStringLiteral("5678"), QStringLiteral("6901234567892"));
    drug(QStringLiteral("A001"));
    // This drug and the next differ only in the eleventh character, so both are cut to 9876543210
    // and end up with the same internal barcode.
    drug(QStringLiteral("98765432101"));
    drug(QStringLiteral("98765432102"));
    drug(QStringLiteral("1111"));
    drug(QStringLiteral("OTHER"));
    // Gives OTHER the barcode that 1111 would get, to show that a holder in YP_YPDM counts like
    // one in BM_YP.
    insert(QStringLiteral("YP_YPDM"), {{"YPTM", InternalBarcode(QStringLiteral("1111"))}, {"YPBM", "OTHER"}});
    auto labels = queue(QueueKind::Labels);
    // The order decides who wins: working from the last row up, 98765432102 gets the shared
    // barcode and 98765432101, one row above it, finds it taken.
    for (const char *code : {"5678", "A001", "98765432101", "98765432102", "1111"}) {
        labels->Rows().Append();
        ASSERT_EQ(labels->FillPicked(QString::fromLatin1(code)), QueueFound::Filled);
    }
    const QList<BarcodeClash> clashes = labels->GenerateBarcodes();
    ASSERT_EQ(clashes.size(), 2);
    // Clashes are listed in row order, although the rows are worked through from the end: row 3
    // comes before row 5.
    EXPECT_EQ(clashes[0].drug, QStringLiteral("98765432101"));
    EXPECT_EQ(clashes[0].barcode, QStringLiteral("2098765432103"));
    EXPECT_EQ(clashes[0].holder, QStringLiteral("98765432102"));
    EXPECT_EQ(clashes[1].drug, QStringLiteral("1111"));
    EXPECT_EQ(clashes[1].holder, QStringLiteral("OTHER"));

    EXPECT_EQ(barcodeOf(QStringLiteral("5678")), QStringLiteral("2056780000004")) << "one with a barcode gets it too";
    EXPECT_EQ(barcodeOf(QStringLiteral("A001")), QStringLiteral("A001"));
    EXPECT_EQ(barcodeOf(QStringLiteral("98765432102")), QStringLiteral("2098765432103"));
    // Neither clashing drug had a barcode before, so keeping the old one means staying empty.
    EXPECT_TRUE(barcodeOf(QStringLiteral("98765432101")).isEmpty());
    EXPECT_TRUE(barcodeOf(QStringLiteral("1111")).isEmpty());
    // The queue was saved with what was written.
    EXPECT_TRUE(lumora::testing::RowsMatch(main(), QStringLiteral("select XH,YPBM,YPTM from YP_TMDY order by XH"), {},
                                           QStringLiteral(R"(
        XH | YPBM        | YPTM
        1  | 5678        | 2056780000004
        2  | A001        | A001
        3  | 98765432101 |
        4  | 98765432102 | 2098765432103
        5  | 1111        |)")));

    // A typed barcode goes to the catalogue at once, whoever else has it.
    labels->WriteTypedBarcode(QStringLiteral("98765432101"), QStringLiteral("2098765432103"));
    // Two drugs now carry the same barcode: unlike the generation, typing makes no check for
    // another holder.
    EXPECT_EQ(barcodeOf(QStringLiteral("98765432101")), QStringLiteral("2098765432103"));
}

// The receiving note gives its ticked lines in line order: labels as many as were received,
// tags one each.
TEST_P(LabelQueueTest, AReceivingNoteGivesItsTickedLines)
{
    drug(QStringLiteral("D1"));
    drug(QStringLiteral("D2"));
    drug(QStringLiteral("D3"));
    const struct
    {
        int xh, nb;
        const char *drug, *flag;
        // The numbers in XH and NB run in different orders on purpose. Sorted by NB, D2 comes
        // before D1; by XH or by insertion it would be the other way round. D3 is not ticked and
        // stays out.
        double quantity;
    } lines[] = {{900, 2, "D1", "T", 12}, {901, 1, "D2", "T", 2.6}, {902, 3, "D3", "F", 5}};
    for (const auto &l : lines)
        insert(QStringLiteral("RKD_MX"), {{"ID", "RK001"}, {"XH", l.xh}, {"NB", l.nb}, {"YPBM", l.drug},
                                          {"SL", l.quantity}, {"FLAG", l.flag}});
    auto labels = queue(QueueKind::Labels);
    EXPECT_EQ(labels->AddFromReceivingNote(QStringLiteral("RK001")), 2);
    EXPECT_EQ(column(labels->Rows(), "YPBM"), (QStringList{"D2", "D1"}));
    // 2.6 received becomes 3 labels, so the quantity is rounded and not cut off.
    EXPECT_EQ(column(labels->Rows(), "SL"), (QStringList{"3", "12"}));
    // Tags come from the same note and lines; the queue's kind alone makes the count 1.
    auto tags = queue(QueueKind::Tags);
    EXPECT_EQ(tags->AddFromReceivingNote(QStringLiteral("RK001")), 2);
    EXPECT_EQ(column(tags->Rows(), "SL"), (QStringList{"1", "1"}));
}

// A scan fills an empty current row, else adds one: the same barcode twice queues the drug twice;
// a YP_YPDM code finds its drug by code, any other text is looked up as typed (initials, approval
// number). From stock the tags take every enabled drug of the category, or those available.
TEST_P(LabelQueueTest, TagsComeFromScansAndFromTheCatalogue)
{
    drug(QStringLiteral("D1"), QStringLiteral("6901234567892"));
    // Gives D2 two more ways to be found, by JP and by PZWH, for the scans that are no barcode.
    drug(QStringLiteral("D2"), {}, QStringLiteral("01"), {{"JP", "GMLQ"}, {"PZWH", "国药准字H123"}});
    drug(QStringLiteral("D3"), {}, QStringLiteral("02"));
    drug(QStringLiteral("D4"), {}, QStringLiteral("01"), {{"QY_FLAG", "F"}});
    insert(QStringLiteral("YP_YPDM"), {{"YPTM", "6900000000001"}, {"YPBM", "D3"}});
    stock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("D2"), QStringLiteral("B1"), 3);
    // A stock row with nothing available, so that D1 is in the catalogue selection but not in the
    // one by stock.
    stock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("D1"), QStringLiteral("B1"), 0);

    auto tags = queue(QueueKind::Tags);
    tags->Rows().Append(); // an empty first row
    // Goes into the empty row; together with the four later hits that makes five rows and not six.
    ASSERT_EQ(tags->Scan(QStringLiteral("6901234567892")), QueueFound::Filled);
    ASSERT_EQ(tags->Scan(QStringLiteral("6901234567892")), QueueFound::Filled);
    ASSERT_EQ(tags->Scan(QStringLiteral("6900000000001")), QueueFound::Filled);
    // Part of the approval number is enough, and so is the inner part of GMLQ in lower case on the
    // next scan.
    ASSERT_EQ(tags->Scan(QStringLiteral("H123")), QueueFound::Filled);
    ASSERT_EQ(tags->Scan(QStringLiteral("mlq")), QueueFound::Filled);
    EXPECT_EQ(tags->Scan(QStringLiteral("6999999999999")), QueueFound::NotFound);
    EXPECT_EQ(column(tags->Rows(), "YPBM"), (QStringList{"D1", "D1", "D3", "D2", "D2"}));
    // The count is 1 for every tag, even for D2 with 3 in stock.
    EXPECT_EQ(column(tags->Rows(), "SL"), (QStringList{"1", "1", "1", "1", "1"}));

    auto fromStock = queue(QueueKind::Tags, QStringLiteral("0002"));
    // For tags the flag asks for available stock, not for a missing barcode as with labels.
    // Switched off, it lets D1 in although its stock is 0.
    EXPECT_EQ(fromStock->AddFromStock(QStringLiteral("01"), false), 2) << "D1 and D2; D4 is disabled";
    EXPECT_EQ(fromStock->AddFromStock(QStringLiteral("%"), true), 1) << "D2 alone has stock available";
    EXPECT_EQ(column(fromStock->Rows(), "YPBM"), (QStringList{"D1", "D2", "D2"}));
}

// A tag's shelf location: the department's first warehouse row that has one, else the drug's own.
TEST_P(LabelQueueTest, TheShelfLocationComesFromTheDepartmentElseTheCatalogue)
{
    drug(QStringLiteral("D1"), {}, QStringLiteral("01"), {{"HWBH", "Z-9"}});
    drug(QStringLiteral("D2"), {}, QStringLiteral("01"), {{"HWBH", "Z-8"}});
    insert(QStringLiteral("BM_CK"), {{"BM", "0102"}, {"MC", "二号库"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
    // An empty location does not count as one: the search has to go on to warehouse 0102 and its
    // A-01.
    insert(QStringLiteral("YP_HWBH"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "D1"}, {"HWBH", ""}});
    insert(QStringLiteral("YP_HWBH"), {{"BMBM", "01"}, {"CKBM", "0102"}, {"YPBM", "D1"}, {"HWBH", "A-01"}});
    insert(QStringLiteral("YP_HWBH"), {{"BMBM", "02"}, {"CKBM", "0201"}, {"YPBM", "D2"}, {"HWBH", "B-02"}});
    auto tags = queue(QueueKind::Tags);
    EXPECT_EQ(tags->ShelfLocation(QStringLiteral("D1")), QStringLiteral("A-01"));
    // D2 has a location only in department 02, so department 01 falls back to the catalogue.
    EXPECT_EQ(tags->ShelfLocation(QStringLiteral("D2")), QStringLiteral("Z-8"));
    // The change takes effect on the next lookup without opening the queue again.
    tags->SetDepartment(QStringLiteral("02"));
    EXPECT_EQ(tags->ShelfLocation(QStringLiteral("D2")), QStringLiteral("B-02"));
}

// Runs the parameterised tests above for the engines the macro supplies; InternalBarcode is a
// plain TEST and needs no database.
LUMORA_INSTANTIATE_ENGINES(LabelQueueTest);

} // namespace
} // namespace lumora::members
