/*
 * Tests the near-expiry proposal query first by itself and then through the form that turns
 * proposed batches into tracking records. arrange() places batches on and just beyond each limit
 * of the query, so a shifted comparison changes the result. The form keeps its rows in a dataset
 * until btSaveClick() writes them together with the date and department chosen at the top. A null
 * second constructor argument starts a new record, while a list's rows open its current record for
 * editing. Messages and pickers are queued on a ScriptedResponder before the call that raises
 * them.
 */
#include "gsp/trade/near_expiry.h"

#include "core/dm.h"
#include "core/pickers/choice_scph.h"
#include "core/pickers/choice_yp.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "gsp/trade/tests/trade_fixture.h"
#include "platform/db/connection.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>

namespace lumora::gsp {
namespace {

using tradetest::TradeTest;
using core::Session;
using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// The proposal counts days from the database's today.
QDateTime fromToday(int days)
{
    // Negative days lie in the past. The time is midnight, so fromToday(0) is already behind the
    // clock during the day, and batch A00 checks that it still counts as today.
    return QDateTime(QDate::currentDate().addDays(days), QTime(0, 0));
}

// Seeds the stock for all tests here and offers helpers that flatten datasets into strings, so a
// failed comparison prints whole rows.
class NearExpiryTest : public TradeTest
{
protected:
    void arrange() override
    {
        // A new form starts on the operator's department, and the proposal reads that department's
        // stock.
        Session().OperatorDept = QStringLiteral("01");
        departments({"01", "02"});
        drugCategories();
        // A: a 90-day window, batches around its ends. Z: no shelf life. E: empty shelf life.
        // H: hidden. C: another category.
        drug("A", "0101", 720, 90, "");
        // Z, E and H lie directly in 01 and A in its sub-category 0101, which lets the tests tell
        // a parent category from its child.
        drug("Z", "01", 0, 90, "");
        drug("E", "01", QVariant(), 90, "");
        drug("H", "01", 720, 90, "*");
        drug("C", "02", 720, 30, "");
        // The number in most of A's batch names is the days left. The quantities 5, 4, 3 and 2
        // differ, so a row can be traced back to its batch.
        batch("A", "A00", 0, 5);
        batch("A", "A45", 45, 4);
        batch("A", "A90", 90, 3);
        batch("A", "A-1", -1, 5);
        batch("A", "A91", 91, 5);
        batch("A", "A0", 10, 0);         // nothing left
        // Same batch number and expiry date but quantity 2 instead of 4, which keeps the two
        // warehouses apart in the expected rows.
        batch("A", "A45", 45, 2, "0102"); // the same batch in a second warehouse
        batch("A", "B02", 10, 5, "0201", "02");
        // These three have stock and 10 days left, well inside the 90-day window, so what excludes
        // them is the drug itself: its shelf life, or for H the hidden mark.
        batch("Z", "Z1", 10, 5);
        batch("E", "E1", 10, 5);
        batch("H", "H1", 10, 5);
        // Exactly at the end of C's own 30-day window. It is proposed, so the limit comes from
        // each drug and includes its last day.
        batch("C", "C1", 30, 6);
    }

    void drug(const char *code, const char *category, const QVariant &shelfLife, int window, const char *hidden)
    {
        // The texts are built from the code, so drug C has the name 药品C, the approval number PZC
        // and the initials JPC, and a test can name them without a lookup.
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", u("药品") + QLatin1String(code)}, {"TYMC", u("通用") + QLatin1String(code)},
                                         {"GG", "10g"}, {"JXMC", u("片剂")}, {"SCCJ", u("杭州药厂")},
                                         {"PZWH", QLatin1String("PZ") + QLatin1String(code)}, {"JLDW", u("盒")},
                                         {"LB", category}, {"JP", QLatin1String("JP") + QLatin1String(code)},
                                         {"YXQX", shelfLife}, {"JXQX", window}, {"BJ", hidden}, {"QY_FLAG", "T"}});
    }

    void batch(const char *drugCode, const char *number, int expiresIn, double quantity, const char *warehouse = "0101",
               const char *department = "01")
    {
        // Stock and available quantity are set to the same figure, and each batch has the same
        // supplier.
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", department}, {"CKBM", warehouse}, {"YPBM", drugCode}, {"SCPH", number},
                                            {"YXQZ", fromToday(expiresIn)}, {"KCSL", quantity}, {"KYSL", quantity},
                                            {"DWMC", u("供货甲")}});
    }

    // Runs the proposal without the form, for department 01. restricted leaves out hidden drugs.
    // The batches are returned in the query's own order, so the expected lists check the sorting
    // too.
    QStringList proposed(const QString &category, bool restricted)
    {
        const core::SqlCondition q = NearExpiryProposal(main().dialect(), QStringLiteral("01"), category, restricted);
        db::Dataset rows(&main());
        rows.SetSQL(q.sql);
        rows.SetParams(q.params);
        rows.Open();
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("SCPH")).AsString();
        return out;
    }

    // "drug/batch/quantity/measure" of the dialog's rows.
    static QStringList rowsOf(db::Dataset &rows)
    {
        // Walks the dataset itself and not a copy, so the cursor ends behind the last row. A
        // caller that needs a certain row has to move there again.
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("YPBM")).AsString() + QLatin1Char('/')
                       + rows.FieldByName(QStringLiteral("SCPH")).AsString() + QLatin1Char('/')
                       + QString::number(rows.FieldByName(QStringLiteral("SL")).AsFloat()) + QLatin1Char('/')
                       + rows.FieldByName(QStringLiteral("CS")).AsString();
        return out;
    }

    // Reads the table in insertion order. Nulls become empty parts, so a row without a department
    // name, batch and operator reads 01//GONE/// followed by its date.
    QStringList stored()
    {
        QStringList out;
        QSqlQuery q = main().query(QStringLiteral("select BMBM,BMMC,YPBM,SCPH,CZY,RQ from GSP_JXQYPGZJL order by ID"));
        while (q.next())
            out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                               q.value(4).toString(), q.value(5).toDateTime().date().toString(Qt::ISODate)}
                       .join(QLatin1Char('/'));
        return out;
    }
};

TEST_P(NearExpiryTest, TheProposalTakesStockedBatchesWithinTheDrugsWindow)
{
    // Today, +45 and +90 are in; -1, +91, no stock, no shelf life (0 or empty), another
    // department out; one batch in two warehouses gives two rows.
    const QStringList drugsOnly{"A00", "A45", "A45", "A90"};
    // H1 comes first although A00 expires earlier: the order follows the drugs' categories, 01
    // before 0101 before 02, and A's batches then run by expiry date.
    EXPECT_EQ(proposed(QStringLiteral("%"), false), (QStringList{"H1", "A00", "A45", "A45", "A90", "C1"}));
    EXPECT_EQ(proposed(QStringLiteral("%"), true), (QStringList{"A00", "A45", "A45", "A90", "C1"}));
    EXPECT_EQ(proposed(QStringLiteral("01"), true), drugsOnly) << "the category and its sub-categories";
    EXPECT_EQ(proposed(QStringLiteral("01"), false), QStringList{"H1"} + drugsOnly);
    // The sub-category does not reach up to its parent, so H1 is missing here even though hidden
    // drugs are allowed.
    EXPECT_EQ(proposed(QStringLiteral("0101"), false), drugsOnly);
    EXPECT_EQ(proposed(QStringLiteral("02"), false), QStringList{"C1"});
}

TEST_P(NearExpiryTest, HiddenDrugsFollowTheOperatorsRight)
{
    // A null rights text logs in as the administrator, an empty one as an operator without the
    // right, and the last one as an operator who holds it.
    struct Case
    {
        const char *rights;
        bool hiddenShown;
    } cases[] = {{nullptr, true}, {"", false}, {"SEE_ALL_YP", true}};
    ScriptedResponder responder;
    for (const Case &c : cases) {
        // SCOPED_TRACE needs some text, and the administrator's case has a null pointer.
        SCOPED_TRACE(c.rights ? c.rights : "admin");
        loginWithOtherRight(c.rights);
        // Set again after the login, so the form starts on department 01 whichever operator is
        // logged in.
        Session().OperatorDept = QStringLiteral("01");
        TFormGSP_JXQYPGZJL_Add form(nullptr, nullptr);
        form.DBLookupComboboxEh_LB->setCurrentIndex(form.DBLookupComboboxEh_LB->findData(QStringLiteral("01")));
        form.btGetDataClick();
        const QStringList rows = rowsOf(form.Rows());
        // filter() keeps the rows containing "H/", the drug code with its separator. Batch H1 is
        // the only one that can produce such a row.
        EXPECT_EQ(rows.filter(QStringLiteral("H/")).size(), c.hiddenShown ? 1 : 0) << rows.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_P(NearExpiryTest, ANewRecordFillsItsEmptyRowThenAppendsAndStoresEveryDrugRow)
{
    ScriptedResponder responder;
    TFormGSP_JXQYPGZJL_Add form(nullptr, nullptr);
    EXPECT_EQ(form.windowTitle(), u("近效期药品跟踪记录－新增"));
    // The form is never shown, so isVisible() would be false for each child. isVisibleTo() asks
    // whether the panel would appear along with the form.
    EXPECT_TRUE(form.Panel_Limit->isVisibleTo(&form));
    EXPECT_EQ(form.Department(), QStringLiteral("01"));
    form.DBLookupComboboxEh_LB->setCurrentIndex(form.DBLookupComboboxEh_LB->findData(QStringLiteral("0101")));
    form.btGetDataClick();
    // The quantity is that of the batch in its warehouse, so A45 gives one row with 4 and one with
    // 2. The measure 催销 is filled in by the form.
    const QStringList once{u("A/A00/5/催销"), u("A/A45/4/催销"), u("A/A45/2/催销"), u("A/A90/3/催销")};
    EXPECT_EQ(rowsOf(form.Rows()), once) << "the first batch fills the initial empty row";
    form.btGetDataClick();
    EXPECT_EQ(rowsOf(form.Rows()), once + once) << "a second press proposes the same batches again";

    // A row left without a drug is not stored; the last row, removed with the navigator, never was.
    form.btInsert->click();
    // Gives the blank row a remark, so it is a posted row with content that still lacks a drug.
    form.Rows().FieldByName(QStringLiteral("BZ")).SetAsString(u("空行"));
    form.Rows().Post();
    form.Rows().Last();
    form.btDelete->click();
    // Eight proposed rows and the blank one make nine, and the deleted last row brings them back
    // to eight.
    EXPECT_EQ(form.Rows().RecordCount(), 8);

    form.DateTimePicker_RQ->setDate(QDate(2026, 12, 1));
    // Changed after the batches were proposed from department 01. The stored rows carry 02 and its
    // name, so date and department are taken from the top of the form when saving.
    form.DBLookupComboBox_BM->setCurrentIndex(form.DBLookupComboBox_BM->findData(QStringLiteral("02")));
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok).withCaption(u("提示："));
    ASSERT_TRUE(form.btSaveClick());
    const QStringList rows = stored();
    // Eight rows less the blank one. By batch: A00 twice, A45 four times and A90 once, because the
    // deleted last row was the second A90.
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows.first(), u("02/门店02/A/A00/管理员/2026-12-01"));
    EXPECT_EQ(rows.filter(QStringLiteral("/A45/")).size(), 4);
    EXPECT_EQ(rows.filter(QStringLiteral("/A90/")).size(), 1);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_JXQYPGZJL where YPBM is null or YPBM=''")).toInt(), 0);
}

TEST_P(NearExpiryTest, EditingMovesTheRecordAndTheNavigatorDeletesWithoutAQuestion)
{
    // Both rows share a date and a department, yet each is edited as a record of its own below.
    // They also have no operator, so the name read back later must come from the save.
    insert(QStringLiteral("GSP_JXQYPGZJL"), {{"RQ", fromToday(-3)}, {"BMBM", "01"}, {"BMMC", u("门店01")}, {"YPBM", "A"},
                                             {"YPMC", u("药品A")}, {"SCPH", "A45"}, {"SL", 4}, {"CS", u("催销")}});
    insert(QStringLiteral("GSP_JXQYPGZJL"), {{"RQ", fromToday(-3)}, {"BMBM", "01"}, {"BMMC", u("门店01")}, {"YPBM", "C"},
                                             {"YPMC", u("药品C")}, {"SCPH", "C1"}, {"SL", 6}, {"CS", u("催销")}});
    // A row whose drug is gone from the drug master is never listed.
    insert(QStringLiteral("GSP_JXQYPGZJL"), {{"RQ", fromToday(-3)}, {"BMBM", "01"}, {"YPBM", "GONE"}});
    ScriptedResponder responder;
    TFormGSP_JXQYPGZJL_List list;
    // The range from five days ago to today encloses the records' date, three days ago.
    list.DateFrom()->setDate(QDate::currentDate().addDays(-5));
    list.DateTo()->setDate(QDate::currentDate());
    list.tbHZClick();
    // Two of the three stored rows; the one with drug GONE is left out.
    ASSERT_EQ(list.Rows().RecordCount(), 2);
    list.Rows().First();
    {
        // The form edits the row on which the list's cursor stands, so the list has to be
        // positioned before the form is built.
        TFormGSP_JXQYPGZJL_Add form(nullptr, &list.Rows());
        EXPECT_EQ(form.windowTitle(), u("近效期药品跟踪记录－编辑"));
        // Proposing batches belongs to new records, so the panel for it is hidden while editing.
        EXPECT_FALSE(form.Panel_Limit->isVisibleTo(&form));
        EXPECT_EQ(form.DateTimePicker_RQ->date(), QDate::currentDate().addDays(-3));
        ASSERT_EQ(rowsOf(form.Rows()), QStringList{u("A/A45/4/催销")});
        form.DBLookupComboBox_BM->setCurrentIndex(form.DBLookupComboBox_BM->findData(QStringLiteral("02")));
        form.DateTimePicker_RQ->setDate(QDate(2026, 12, 2));
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        ASSERT_TRUE(form.btSaveClick());
    }
    {
        list.Rows().Last();
        TFormGSP_JXQYPGZJL_Add form(nullptr, &list.Rows());
        ASSERT_EQ(rowsOf(form.Rows()), QStringList{u("C/C1/6/催销")});
        // Removes the row from the form's dataset alone. The stored record goes with the save that
        // follows, which is accepted although no row is left.
        form.btDelete->click();
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        ASSERT_TRUE(form.btSaveClick());
    }
    // A's record has moved to the new department and date and now names the operator, C's is gone,
    // and the unlisted GONE row is as it was. Joining to std::string lets a failure print readable
    // text.
    EXPECT_EQ(stored().join(QLatin1Char(' ')).toStdString(), (QStringList{u("02/门店02/A/A45/管理员/2026-12-02"), u("01//GONE///") + fromToday(-3).date().toString(Qt::ISODate)}).join(QLatin1Char(' ')).toStdString());
}

// SetText() enters a value the way a grid cell does and so starts the lookups, whereas
// SetAsString() in other tests assigns the value directly.
TEST_P(NearExpiryTest, TypedDrugAndBatchFillTheRowAndRefuseWithoutTheirPrerequisites)
{
    ScriptedResponder responder;
    TFormGSP_JXQYPGZJL_Add form(nullptr, nullptr);
    db::Dataset &rows = form.Rows();

    responder.expectMessage(u("请先选择[药品编码]！"), ui::Answer::Ok);
    rows.FieldByName(QStringLiteral("SCPH")).SetText(QStringLiteral("A45"));
    // The refused batch leaves the field empty, so no batch number can stand in a row without a
    // drug.
    EXPECT_TRUE(rows.FieldByName(QStringLiteral("SCPH")).AsString().isEmpty());

    responder.expectMessage(u("无符合条件的药品！"), ui::Answer::Ok).withCaption(u("提示："));
    rows.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("NOPE"));
    EXPECT_TRUE(rows.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty()) << "the typed text is never stored";

    // JPC is the initials of drug C. A single match fills the row without opening a picker,
    // including the default measure.
    rows.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("JPC"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("YPMC")).AsString(), u("药品C"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("PZWH")).AsString(), QStringLiteral("PZC"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("CS")).AsString(), u("催销"));

    rows.FieldByName(QStringLiteral("SCPH")).SetText(QStringLiteral("C1"));
    // C1 is in stock for the chosen department, so quantity, supplier and expiry date follow from
    // the batch number.
    EXPECT_EQ(rows.FieldByName(QStringLiteral("SL")).AsFloat(), 6);
    EXPECT_EQ(rows.FieldByName(QStringLiteral("GHQY")).AsString(), u("供货甲"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate::currentDate().addDays(30));
    // A batch not in stock: kept as typed, with nothing from stock.
    rows.FieldByName(QStringLiteral("SCPH")).SetText(QStringLiteral("X9"));
    // The values taken over from C1 have to go, or X9 would be recorded with another batch's
    // quantity and supplier.
    EXPECT_EQ(rows.FieldByName(QStringLiteral("SCPH")).AsString(), QStringLiteral("X9"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("SL")).AsFloat(), 0);
    EXPECT_TRUE(rows.FieldByName(QStringLiteral("GHQY")).AsString().isEmpty());

    // Without a department nothing is proposed nor saved.
    form.DBLookupComboBox_BM->setCurrentIndex(-1);
    // Index -1 leaves the box without a choice. Proposing and saving check this separately, so the
    // same message is queued once for each.
    responder.expectMessage(u("请先选择[部门]！"), ui::Answer::Ok);
    form.btGetDataClick();
    responder.expectMessage(u("请先选择[部门]！"), ui::Answer::Ok);
    EXPECT_FALSE(form.btSaveClick());
    // Neither refusal added or dropped a row: the one typed above is still there.
    EXPECT_EQ(rows.RecordCount(), 1);

    // Closing with the row unsaved asks first.
    responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), ui::Answer::No).withCaption(u("提示"));
    form.reject();
    // result() is 0 before any close as well, so it is the dataset, still open, that shows the
    // form was kept.
    EXPECT_EQ(form.result(), 0);
    EXPECT_TRUE(form.Rows().Active());
}

TEST_P(NearExpiryTest, AFailedSaveRollsBackAndKeepsTheRows)
{
    ScriptedResponder responder;
    TFormGSP_JXQYPGZJL_Add form(nullptr, nullptr);
    form.btGetDataClick();
    const int proposedRows = form.Rows().RecordCount();
    // With a single row no insert could succeed before the failure, and the rollback would go
    // unproven.
    ASSERT_GT(proposedRows, 1);
    // The batch held in two warehouses gives two rows: a unique batch refuses the second insert
    // after the first rows were written.
    main().execute(QStringLiteral("create unique index GSP_JXQYPGZJL_TEST on GSP_JXQYPGZJL (SCPH)"));
    // Compares part of the message, so the text around it may differ between the engines.
    responder.expectMessage(u("保存失败！"), ui::Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(form.btSaveClick());
    // The rows inserted before the repeated A45 were taken back with it, so the table is empty
    // again.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_JXQYPGZJL")).toInt(), 0);
    EXPECT_EQ(form.Rows().RecordCount(), proposedRows);
    // The rows still count as unsaved, so a later save would send them again.
    EXPECT_TRUE(form.Rows().UpdatesPending());
}

TEST_P(NearExpiryTest, ThePickersFillTheCurrentRowThenAppendOnePerDrug)
{
    ScriptedResponder responder;
    TFormGSP_JXQYPGZJL_Add form(nullptr, nullptr);
    // No drug yet: the batch picker is refused.
    responder.expectMessage(u("请先选择[药品编码]！"), ui::Answer::Ok);
    form.PickBatch();

    responder.expectDialog(QStringLiteral("FormChoiceYP_KC"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceYP_KC &>(d);
        // The form hands its department to the picker, which then offers that department's stock.
        EXPECT_EQ(picker.Choice().Department, QStringLiteral("01"));
        for (const char *code : {"C", "A"}) {
            EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QLatin1String(code)}));
            // This picker takes several drugs, so each one has to be marked; moving the cursor to
            // it is not enough.
            picker.ToggleCurrentRow();
        }
        picker.btOKClick();
        return d.result();
    });
    form.PickDrugs();
    // C goes into the form's empty first row and A is appended, in the order they were marked.
    // Without a batch the quantity stays 0.
    EXPECT_EQ(rowsOf(form.Rows()), (QStringList{u("C//0/催销"), u("A//0/催销")}));

    // The batch picker on A's row: the batch's available quantity and supplier.
    form.Rows().Last();
    // The batch picker fills the row under the cursor, hence the move to A's row just before.
    responder.expectDialog(QStringLiteral("FormChoiceSCPH"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceSCPH &>(d);
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("SCPH"), {QStringLiteral("A90")}));
        picker.btOKClick();
        return d.result();
    });
    form.PickBatch();
    EXPECT_EQ(rowsOf(form.Rows()).last(), u("A/A90/3/催销"));
    // rowsOf() has run to the end of the dataset, which leaves the last row, A's, as the one read
    // here.
    EXPECT_EQ(form.Rows().FieldByName(QStringLiteral("GHQY")).AsString(), u("供货甲"));
    EXPECT_EQ(form.Rows().FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate::currentDate().addDays(90));
}

// Runs the tests above once for each database engine, as the date arithmetic of the proposal is
// written for the connection's dialect.
LUMORA_INSTANTIATE_ENGINES(NearExpiryTest);

} // namespace
} // namespace lumora::gsp
