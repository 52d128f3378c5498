/*
 * Exercises the dialog that edits one drug's quality file and the list of filed drugs, against
 * rows seeded before each test. arrange() lays down three drugs, two approvals and three
 * acceptance lines; a test then opens a window on them, acts through its controls and handlers,
 * and compares what the window shows with what SQL finds through main(). A save touches three
 * tables, GSP_ZLDA, BM_YP and YSD_MX, which must change together or not at all. Messages and modal
 * dialogs are scripted on a ScriptedResponder before the call that raises them.
 */
#include "gsp/trade/quality_archive.h"

#include "core/pickers/choice_yp.h"
#include "core/session/session.h"
#include "gsp/trade/tests/trade_fixture.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::gsp {
namespace {

using tradetest::TradeTest;
using ::lumora::testing::ScriptedResponder;

// Chinese literals must pass through here: QLatin1String would turn each byte into a character of
// its own, so 药, three bytes in UTF-8, would become three wrong ones. Plain ASCII codes can use
// either.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// The three drugs differ in where their defaults can come from: A1 has a full approval, A2 an
// approval with only its certificate number, A3 none.
class QualityArchiveTest : public TradeTest
{
protected:
    void arrange() override
    {
        drugCategories();
        // A1 sits in 0101, below 01, and A3 in 01 itself, so choosing 01 in the list's tree has to
        // find both.
        drug("A1", "0101", "阿莫西林");
        drug("A2", "02", "板蓝根");
        drug("A3", "01", "维生素");
        insert(QStringLiteral("GSP_FirstMedicine"), {{"YPBM", "A1"}, {"ZD1", "GMP-1"}, {"ZD3", u("处方药")}, {"ZD9", u("药典")}});
        // A2's approval leaves the category and standard empty: the file keeps its own.
        insert(QStringLiteral("GSP_FirstMedicine"), {{"YPBM", "A2"}, {"ZD1", "GMP-2"}, {"ZD3", ""}});
        // A1 has lines on two dates, so the newest can be told from the other. YS2 also holds a
        // line of A2, which is why an ID alone does not name one line.
        line("YS1", 1, "A1", QDate(2026, 3, 1), "B1");
        line("YS2", 1, "A1", QDate(2026, 5, 1), "B2");
        line("YS2", 2, "A2", QDate(2026, 5, 1), "B3");
    }

    // Values are derived from the code so that searches are predictable: A3 gets PZA3 in PZWH and
    // JPA3 in JP. The name goes to both MC and TYMC, which the tests then change separately.
    void drug(const char *code, const char *category, const char *name)
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", u(name)}, {"TYMC", u(name)}, {"GG", "10g"}, {"JXMC", u("片剂")},
                                         {"PZWH", QLatin1String("PZ") + QLatin1String(code)}, {"SCCJ", u("杭州药厂")},
                                         {"CCTJ", u("常温")}, {"LB", category}, {"JP", "JP" + QString::fromLatin1(code)},
                                         {"QY_FLAG", "T"}});
    }

    // A valid date with an empty QTime gives midnight, so lines of the same day have equal DHRQ
    // values.
    void line(const char *id, int xh, const char *drugCode, QDate date, const char *batch)
    {
        insert(QStringLiteral("YSD_MX"), {{"ID", id}, {"XH", xh}, {"YPBM", drugCode}, {"DHRQ", QDateTime(date, QTime())},
                                          {"SCPH", batch}});
    }

    // A null variant becomes an empty string here and 0 in count(), so a check that must tell NULL
    // from empty text puts the condition into the SQL.
    QString value(const QString &sql, const QVariantList &params = {}) { return main().scalar(sql, params).toString(); }
    int count(const QString &sql, const QVariantList &params = {}) { return main().scalar(sql, params).toInt(); }

    // The combo box is tried first because whatever remains is cast to QLineEdit unchecked; use it
    // for columns edited by one of these two controls. On a combo that is not editable,
    // setCurrentText() changes nothing unless the text is one of its items.
    static void set(TFormGSP_ZLDA_Add &dialog, const char *column, const QString &text)
    {
        QWidget *control = dialog.Control(QLatin1String(column));
        if (auto *combo = qobject_cast<QComboBox *>(control))
            combo->setCurrentText(text);
        else
            static_cast<QLineEdit *>(control)->setText(text);
    }
    // The cast is unchecked, so pass only columns shown in a line edit.
    static QString shown(TFormGSP_ZLDA_Add &dialog, const char *column)
    {
        return static_cast<QLineEdit *>(dialog.Control(QLatin1String(column)))->text();
    }
    // The quality findings of the grid's line of this acceptance note.
    static void finding(TFormGSP_ZLDA_Add &dialog, const char *id, const char *column, const QString &text)
    {
        // Locate() makes the found line current, whichever was current before. Post() ends the
        // edit of that line; the tests expect YSD_MX to follow at btSaveClick().
        db::Dataset &lines = dialog.Lines();
        // A failed ASSERT leaves this helper but not the calling test, and it compiles here only
        // because the helper returns void.
        ASSERT_TRUE(lines.Locate(QStringLiteral("ID"), {QLatin1String(id)}));
        lines.FieldByName(QLatin1String(column)).SetAsString(text);
        lines.Post();
    }
};

TEST_P(QualityArchiveTest, ANewFileTakesItsDefaultsFromTheApprovalOrTheCategory)
{
    struct Case
    {
        const char *drug, *category, *standard, *gmp;
    };
    // A1 takes category and standard from its approval. A2's approval has an empty ZD3, so the
    // category falls back to the one of its drug, 中成药, while GMP-2 still comes from the approval.
    // A3 has no approval: its category fills in and the other two stay empty.
    const Case cases[] = {
        {"A1", "处方药", "药典", "GMP-1"},
        {"A2", "中成药", "", "GMP-2"},
        {"A3", "西药", "", ""},
    };
    for (const Case &c : cases) {
        TFormGSP_ZLDA_Add dialog(nullptr, QLatin1String(c.drug));
        EXPECT_EQ(dialog.CodeEdit()->text(), QLatin1String(c.drug));
        EXPECT_EQ(shown(dialog, "PZLB"), u(c.category)) << c.drug;
        EXPECT_EQ(shown(dialog, "ZLBZ"), u(c.standard)) << c.drug;
        EXPECT_EQ(shown(dialog, "GMPZH"), QLatin1String(c.gmp)) << c.drug;
    }
    // The newest acceptance line is current; only the quality columns are editable.
    TFormGSP_ZLDA_Add dialog(nullptr, QStringLiteral("A1"));
    // Two of the three seeded lines: the line of A2 on the same note YS2 must not appear.
    EXPECT_EQ(dialog.Lines().RecordCount(), 2);
    EXPECT_EQ(dialog.Lines().FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("YS2"));
    EXPECT_TRUE(dialog.Lines().FieldByName(QStringLiteral("SCPH")).ReadOnly());
    EXPECT_FALSE(dialog.Lines().FieldByName(QStringLiteral("CLCS")).ReadOnly());

    // An unknown code from the constructor loads nothing, silently; typed, it is refused.
    ScriptedResponder responder;
    TFormGSP_ZLDA_Add none(nullptr, QStringLiteral("ZZ"));
    // A closed dataset is how these tests recognise that no drug is loaded.
    EXPECT_FALSE(none.Drug().Active());
    responder.expectMessage(u("无符合条件的药品！"), ui::Answer::Ok);
    none.LookUp(QStringLiteral("nothing"), true);
    EXPECT_TRUE(none.CodeEdit()->text().isEmpty());
    // A typed initials fragment of one drug loads it.
    none.LookUp(QStringLiteral("jpa3"), true);
    // The fragment matches JPA3 regardless of case, and the dialog is still usable after the
    // refused look-up.
    EXPECT_EQ(none.CodeEdit()->text(), QStringLiteral("A3"));
}

// A fragment of several drugs asks which: the chosen one is loaded, cancelling loads none.
TEST_P(QualityArchiveTest, ATypedFragmentOfSeveralDrugsLoadsThePickedOne)
{
    ScriptedResponder responder;
    TFormGSP_ZLDA_Add dialog(nullptr, QString());
    // "jpa" begins JPA1, JPA2 and JPA3, hence three rows. The handler plays the user and returns
    // the result that the picker's own button handler left, not one made up by the test.
    responder.expectDialog(QStringLiteral("TFormShowYP"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormShowYP &>(d);
        EXPECT_EQ(picker.List().RecordCount(), 3);
        // A2 is made current before leaving, so a dialog that took the picker's current row in
        // spite of the cancel would fail below.
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("A2")}));
        picker.btExitClick();
        return d.result();
    });
    dialog.LookUp(QStringLiteral("jpa"), true);
    EXPECT_FALSE(dialog.Drug().Active());
    EXPECT_FALSE(dialog.Lines().Active());

    responder.expectDialog(QStringLiteral("TFormShowYP"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormShowYP &>(d);
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("A2")}));
        picker.btOKClick();
        return d.result();
    });
    dialog.LookUp(QStringLiteral("jpa"), true);
    EXPECT_EQ(dialog.CodeEdit()->text(), QStringLiteral("A2"));
    ASSERT_TRUE(dialog.Drug().Active());
    EXPECT_EQ(dialog.Drug().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("A2"));
    // Note YS2 has two lines, but only one is of A2: lines are chosen by drug, not by note.
    EXPECT_EQ(dialog.Lines().RecordCount(), 1);
}

// The edits are spread on purpose: GSPZH belongs to the file, MC and CCTJ to the drug, and the
// findings to an acceptance line. One btSaveClick() has to store them all.
TEST_P(QualityArchiveTest, SaveWritesTheFileTheDrugAndTheChangedLineTogether)
{
    ScriptedResponder responder;
    TFormGSP_ZLDA_Add dialog(nullptr, QStringLiteral("A1"));
    set(dialog, "GSPZH", QStringLiteral("GSP-9"));
    set(dialog, "MC", u("阿莫西林胶囊"));
    set(dialog, "CCTJ", u("阴凉"));
    // YS1 is not the line that is current on opening, so this also covers a change to an older
    // line.
    finding(dialog, "YS1", "ZLZK", u("外包装破损，已隔离处理并通知供货方退货"));
    finding(dialog, "YS1", "CLCS", u("退货"));
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok).withCaption(u("提示："));
    ASSERT_TRUE(dialog.btSaveClick());

    EXPECT_EQ(value(QStringLiteral("select GSPZH from GSP_ZLDA where YPBM='A1'")), QStringLiteral("GSP-9"));
    // Never touched in this test: a default taken from the approval is stored with the file like a
    // typed value.
    EXPECT_EQ(value(QStringLiteral("select GMPZH from GSP_ZLDA where YPBM='A1'")), QStringLiteral("GMP-1"));
    EXPECT_EQ(value(QStringLiteral("select CZY from GSP_ZLDA where YPBM='A1'")), core::Session().OperatorName);
    EXPECT_EQ(value(QStringLiteral("select MC from BM_YP where BM='A1'")), u("阿莫西林胶囊"));
    EXPECT_EQ(value(QStringLiteral("select CCTJ from BM_YP where BM='A1'")), u("阴凉"));
    EXPECT_EQ(value(QStringLiteral("select ZLZK from YSD_MX where ID='YS1'")), u("外包装破损，已隔离处理并通知供货方退货"));
    EXPECT_EQ(value(QStringLiteral("select CLCS from YSD_MX where ID='YS1'")), u("退货"));
    // The untouched lines must keep NULL, not receive an empty string; value() could not tell the
    // two apart.
    EXPECT_EQ(count(QStringLiteral("select count(*) from YSD_MX where ID='YS2' and ZLZK is not null")), 0);
    EXPECT_FALSE(main().inTransaction());

    // Saved: closing asks nothing, and the file opens again as stored.
    int closed = 0;
    // QDialog emits rejected when a reject goes through, so the counter tells a closed dialog from
    // one that stayed open.
    QObject::connect(&dialog, &QDialog::rejected, [&closed] { ++closed; });
    dialog.reject();
    EXPECT_EQ(closed, 1);
    TFormGSP_ZLDA_Add again(nullptr, QStringLiteral("A1"));
    EXPECT_EQ(shown(again, "GSPZH"), QStringLiteral("GSP-9"));
}

// The conflict lies in the acceptance line alone, yet the new file row and the changed drug name
// must not survive it either. The dialog has to be opened before the other update, so that it
// holds the old line.
TEST_P(QualityArchiveTest, AFailedWriteLeavesAllThreeTablesAsTheyWere)
{
    ScriptedResponder responder;
    TFormGSP_ZLDA_Add dialog(nullptr, QStringLiteral("A1"));
    set(dialog, "GSPZH", QStringLiteral("GSP-9"));
    set(dialog, "MC", u("新名称"));
    finding(dialog, "YS1", "ZLZK", u("合格"));
    // Another operator changed the line meanwhile: its write is refused, so nothing is written.
    main().execute(QStringLiteral("update YSD_MX set ZLZK=? where ID='YS1'"), {u("不合格")});
    // Matched by part, since the message may carry more than this fixed text.
    responder.expectMessage(u("保存失败！"), ui::Answer::Ok, ::lumora::testing::MatchMode::Contains);
    EXPECT_FALSE(dialog.btSaveClick());
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_ZLDA")), 0);
    EXPECT_EQ(value(QStringLiteral("select MC from BM_YP where BM='A1'")), u("阿莫西林"));
    EXPECT_EQ(value(QStringLiteral("select ZLZK from YSD_MX where ID='YS1'")), u("不合格"));
    // A refused save must end its transaction too, or later statements on this connection would
    // run inside it.
    EXPECT_FALSE(main().inTransaction());
    // The edits are still there: closing asks, and No keeps the dialog.
    int closed = 0;
    QObject::connect(&dialog, &QDialog::rejected, [&closed] { ++closed; });
    responder.expectMessage(u("数据没有保存，您确信要退出吗"), ui::Answer::No).withCaption(u("提示"));
    dialog.reject();
    EXPECT_EQ(closed, 0);
    responder.expectMessage(u("数据没有保存，您确信要退出吗"), ui::Answer::Yes);
    dialog.reject();
    EXPECT_EQ(closed, 1);
}

TEST_P(QualityArchiveTest, RequiredFieldsAndDeleteKeepTheDrugAndItsLines)
{
    ScriptedResponder responder;
    TFormGSP_ZLDA_Add dialog(nullptr, QStringLiteral("A1"));
    // TYMC was filled from BM_YP, so only the certificate number is missing; in the second attempt
    // it is the other way round. Each refusal thus has a single cause.
    responder.expectMessage(u("请先填写[GSP证书号]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    set(dialog, "TYMC", QString());
    set(dialog, "GSPZH", QStringLiteral("GSP-1"));
    responder.expectMessage(u("请先填写[通用名称]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_ZLDA")), 0);
    // Nothing stored yet: delete does nothing.
    dialog.btDeleteClick();

    set(dialog, "TYMC", u("阿莫西林"));
    set(dialog, "ZLBZ", u("企业标准"));
    // Saved so that there is a finding on the line which the delete further down must leave alone.
    finding(dialog, "YS2", "YYFX", u("运输受潮"));
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    ASSERT_TRUE(dialog.btSaveClick());

    responder.expectMessage(u("您确信要删除该表吗?"), ui::Answer::No);
    dialog.btDeleteClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_ZLDA")), 1);
    // Two messages follow one click, scripted in the order they appear: the question, then the
    // confirmation.
    responder.expectMessage(u("您确信要删除该表吗?"), ui::Answer::Yes);
    responder.expectMessage(u("删除成功！"), ui::Answer::Ok);
    dialog.btDeleteClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_ZLDA")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_YP where BM='A1'")), 1);
    EXPECT_EQ(value(QStringLiteral("select YYFX from YSD_MX where ID='YS2' and YPBM='A1'")), u("运输受潮"));
    // Opened again, the file starts from the defaults.
    TFormGSP_ZLDA_Add again(nullptr, QStringLiteral("A1"));
    // The deleted file held 企业标准, so 药典 can only have come from the approval again.
    EXPECT_EQ(shown(again, "ZLBZ"), u("药典"));
    EXPECT_TRUE(shown(again, "GSPZH").isEmpty());
}

TEST_P(QualityArchiveTest, TheListShowsFiledDrugsByCategoryAndFiltersTheLoadedRows)
{
    for (const char *code : {"A1", "A2", "A3"})
        insert(QStringLiteral("GSP_ZLDA"), {{"YPBM", code}, {"GSPZH", "G"}});
    insert(QStringLiteral("GSP_ZLDA"), {{"YPBM", "GONE"}, {"GSPZH", "G"}}); // no drug row: not listed
    TFormGSP_ZLDA_List list;
    // Reads the rows afresh at each call and keeps their order. QStringList compares by position,
    // so the expectations below also demand the order of the codes.
    auto codes = [&list] {
        QStringList out;
        db::Dataset &rows = list.Rows();
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("YPBM")).AsString();
        return out;
    };
    list.tbHZClick();
    EXPECT_EQ(codes(), QStringList({"A1", "A2", "A3"}));
    ASSERT_TRUE(list.SelectTreeValue(QStringLiteral("01")));
    EXPECT_EQ(codes(), QStringList({"A1", "A3"})); // the sub-category's drug too
    ASSERT_TRUE(list.SelectTreeValue(QStringLiteral("0101")));
    EXPECT_EQ(codes(), QStringList({"A1"}));
    // Back to all categories: with 0101 still selected, the filter cases would start from A1
    // alone.
    ASSERT_TRUE(list.SelectTreeValue(QStringLiteral("%")));

    struct Case
    {
        const char *text;
        QStringList codes;
    };
    // Take "2": no code starts with it, but JPA2 and PZA2 contain it, so A2 is still found. The
    // closing empty text shows that clearing the filter brings all rows back.
    const Case cases[] = {
        {"A2", {"A2"}},             // code prefix
        {"板蓝", {"A2"}},           // name part
        {"jpa", {"A1", "A2", "A3"}}, // initials, any case
        {"PZA3", {"A3"}},
        {"2", {"A2"}},              // the code only from its start, the others anywhere
        {"", {"A1", "A2", "A3"}},
    };
    for (const Case &c : cases) {
        // No tbHZClick() follows, so the rows must react to the text itself. setText() emits
        // textChanged but not textEdited, which matters when the filter's connection is changed.
        list.QuickFilter()->setText(u(c.text));
        EXPECT_EQ(codes(), c.codes) << c.text;
    }
}

// TEST_P bodies run only for an instantiated fixture. A further test on this one needs nothing
// more, a new fixture needs its own line.
LUMORA_INSTANTIATE_ENGINES(QualityArchiveTest);

} // namespace
} // namespace lumora::gsp
