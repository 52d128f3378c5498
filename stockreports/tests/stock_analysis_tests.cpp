#include "stockreports/stock_analysis.h"

#include "core/forms/form_commands.h"
#include "stockreports/stock_card.h"

#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/stock_posting.h"
#include "platform/db/connection.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlRecord>

namespace lumora::stockreports {
namespace {

using documents::StockDirection;
using documents::StockPosting;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Documents written as their audits leave them, each line posted to its stock row through the
// poster as the audit posts it.
class StockAnalysisTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        core::Settings().PriceDecimals = 2;
        core::Settings().QtyDecimals = 0;
        core::Settings().AllowNegativeStock = true;
        drug("Y1", "M", "0101");
        drug("Y2", "M", "0102");
    }

    void drug(const char *code, const char *costing, const char *category = "01")
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", QStringLiteral("药") + QLatin1String(code)},
                                         {"GG", "10s"}, {"JLDW", u("盒")}, {"LB", category}, {"CB_FLAG", costing},
                                         {"LSJ", 12.5}, {"QY_FLAG", "T"}});
    }

    int m_next = 0;

    // One audited header of `table` (RKD, XSD, ...) in 01/0101 unless `extra` says otherwise.
    QString header(const QString &table, const char *rq, const QVariantMap &extra = {})
    {
        const QString id = QStringLiteral("D%1").arg(++m_next);
        QVariantMap h{{"ID", id}, {"RQ", rq}, {"SH", "T"}, {"BMBM", "01"}, {"CKBM", "0101"}};
        h.insert(extra);
        insert(table + QStringLiteral("_ZB"), known(table + QStringLiteral("_ZB"), h));
        return id;
    }

    void line(const QString &table, const QString &id, const char *drugCode, double sl, double je,
              const QVariantMap &extra = {})
    {
        QVariantMap m{{"ID", id}, {"XH", ++m_next}, {"YPBM", drugCode}, {"SL", sl}, {"JE", je}, {"CKBM", "0101"},
                      {"SCPH", "B1"}};
        m.insert(extra);
        insert(table + QStringLiteral("_MX"), known(table + QStringLiteral("_MX"), m));
    }

    // The defaults a table has columns for (the opening stock has no header warehouse).
    QVariantMap known(const QString &table, QVariantMap values)
    {
        const QSqlRecord columns = main().query(QStringLiteral("select * from %1 where 1=0").arg(table)).record();
        for (auto it = values.begin(); it != values.end();)
            it = columns.indexOf(it.key()) < 0 ? values.erase(it) : std::next(it);
        return values;
    }

    // The audit's posting of one line.
    void post(const char *department, const char *warehouse, const char *drugCode, double quantity, double value,
              bool valueOnly = false)
    {
        StockPosting p;
        p.key = {QLatin1String(department), QLatin1String(warehouse), QLatin1String(drugCode), QStringLiteral("B1")};
        p.warehouseName = QLatin1String(warehouse);
        p.direction = quantity < 0 || (valueOnly && value < 0) ? StockDirection::Out : StockDirection::In;
        p.quantity = std::abs(quantity);
        p.value = std::abs(value);
        p.valueOnly = valueOnly;
        p.costMethod = QStringLiteral("M");
        p.action = QStringLiteral("审核通过");
        documents::StockPoster poster(main());
        db::Transaction tx(main());
        poster.post(p);
        tx.commit();
    }

    // A receipt line and its posting: the commonest movement.
    void receipt(const char *rq, const char *drugCode, double sl, double je)
    {
        line(QStringLiteral("RKD"), header(QStringLiteral("RKD"), rq), drugCode, sl, je);
        post("01", "0101", drugCode, sl, je);
    }
    void opening(const char *rq, const char *drugCode, double sl, double je)
    {
        line(QStringLiteral("QCKCD"), header(QStringLiteral("QCKCD"), rq), drugCode, sl, je);
        post("01", "0101", drugCode, sl, je);
    }

    // The example of the reports' own checks: opening 10, receipt 5, sale 3, stocktaking −1 and a
    // split consuming 2 packs of Y1 into 20 loose Y2.
    void example()
    {
        opening("2026-01-01 00:00:00", "Y1", 10, 100);
        receipt("2026-12-02 09:00:00", "Y1", 5, 50);
        const QString sale = header(QStringLiteral("XSD"), "2026-12-03 10:00:00");
        line(QStringLiteral("XSD"), sale, "Y1", 3, 45, {{"XSCB", 30}});
        post("01", "0101", "Y1", -3, -30);
        const QString count = header(QStringLiteral("PDD"), "2026-12-04 10:00:00");
        line(QStringLiteral("PDD"), count, "Y1", -1, -10);
        post("01", "0101", "Y1", -1, -10);
        const QString split = header(QStringLiteral("CLD"), "2026-12-05 10:00:00",
                                     {{"YPBM", "Y1"}, {"SL", 2}, {"JE", 20}, {"SCPH", "B1"}});
        post("01", "0101", "Y1", -2, -20);
        line(QStringLiteral("CLD"), split, "Y2", 20, 20);
        post("01", "0101", "Y2", 20, 20);
    }

    static AnalysisConditions period(QDate begin, QDate end = QDate(2026, 12, 21))
    {
        AnalysisConditions c;
        c.begin = begin;
        c.end = end;
        return c;
    }
    static AnalysisConditions december() { return period(QDate(2026, 12, 1)); }
};

TEST_P(StockAnalysisTest, AnalysisAndIncreaseDecreaseOfOneExample)
{
    example();
    // A value adjustment lowers the analysis' value and average only; the increase/decrease
    // report has no column for it.
    line(QStringLiteral("TZD"), header(QStringLiteral("TZD"), "2026-12-06 10:00:00"), "Y1", 0, 9);
    post("01", "0101", "Y1", 0, -9, true);
    db::Dataset rows;
    ASSERT_EQ(RunStockAnalysis(main(), december(), rows), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | YPMC   | QCSL | QCJE | RKSL | RKJE | CKSL | CKJE | JCSL | CBJJ | JCJE | KCSL | KCCY | BZ
             | 合  计 | 10   | 100  | 25   | 70   | 6    | 69   | 29   |      | 101  | 29   |      |
        Y1   | 药Y1   | 10   | 100  | 5    | 50   | 6    | 69   | 9    | 9    | 81   | 9    |      |
        Y2   | 药Y2   |      |      | 20   | 20   |      |      | 20   | 1    | 20   | 20   |      |
    )")));

    db::Dataset changes;
    ASSERT_EQ(RunIncreaseDecrease(main(), december(), AnalysisMode::Quantity, changes), QString());
    EXPECT_TRUE(RowsMatch(changes, u(R"(
        YPBM | QC | RK | XT | DR | BY | PY | CR | ZR | XS | TH | DC | BS | PK | CC | ZC | QM | LSJ
             | 10 | 5  |    |    |    |    | 20 |    | 3  |    |    |    | 1  | 2  |    | 29 |
        Y1   | 10 | 5  |    |    |    |    |    |    | 3  |    |    |    | 1  | 2  |    | 9  | 12.5
        Y2   |    |    |    |    |    |    | 20 |    |    |    |    |    |    |    |    | 20 | 12.5
    )")));
    // Amounts at cost: the sale by its XSCB, not its 45 of sales.
    ASSERT_EQ(RunIncreaseDecrease(main(), december(), AnalysisMode::Amount, changes), QString());
    EXPECT_TRUE(RowsMatch(changes, u(R"(
        YPBM | QC  | RK | CR | XS | PK | CC | QM
             | 100 | 50 | 20 | 30 | 10 | 20 | 110
        Y1   | 100 | 50 |    | 30 | 10 | 20 | 90
        Y2   |     |    | 20 |    |    |    | 20
    )")));
}

// The year rule: with an audited opening document in the end date's year the opening is that
// year's documents and every movement from 1 January on; without one, every earlier year's and
// everything since 1899.
TEST_P(StockAnalysisTest, OpeningFollowsTheYearOfTheOpeningDocuments)
{
    opening("2024-06-01 00:00:00", "Y1", 7, 70);
    receipt("2025-12-15 09:00:00", "Y1", 4, 40);
    opening("2026-01-01 00:00:00", "Y1", 10, 100);
    receipt("2026-02-28 23:59:59", "Y1", 5, 50);
    receipt("2026-03-10 09:00:00", "Y1", 1, 10);
    // Not audited: never counted.
    line(QStringLiteral("RKD"), header(QStringLiteral("RKD"), "2026-02-10 09:00:00", {{"SH", "F"}}), "Y1", 50, 500);

    struct Case
    {
        QDate begin, end;
        QString refusal;
        const char *expected;
    } cases[] = {
        {QDate(2026, 3, 1), QDate(2026, 3, 31), {}, "QCSL|RKSL|JCSL\n 15 | 1 | 16"},
        {QDate(2026, 1, 1), QDate(2026, 1, 31), {}, "QCSL|RKSL|JCSL\n 10 |   | 10"},
        {QDate(2025, 12, 1), QDate(2026, 1, 31), kCrossYearMessage, "QCSL|RKSL|JCSL"},
        // No opening document dated 2025: the 2024 one and every movement before the period.
        {QDate(2025, 11, 1), QDate(2025, 12, 31), {}, "QCSL|RKSL|JCSL\n 7 | 4 | 11"},
        {QDate(2025, 12, 16), QDate(2025, 12, 31), {}, "QCSL|RKSL|JCSL\n 11 | | 11"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.begin.toString(Qt::ISODate).toStdString());
        db::Dataset rows;
        EXPECT_EQ(RunStockAnalysis(main(), period(c.begin, c.end), rows), c.refusal);
        if (c.refusal.isEmpty())
            rows.Next(); // past the total row
        QString expected = QString::fromUtf8(c.expected);
        if (c.refusal.isEmpty()) {
            rows.SetFilter([](db::Dataset &ds) { return !forms::IsTotalRow(ds); });
            rows.SetFiltered(true);
        }
        EXPECT_TRUE(RowsMatch(rows, expected));
    }
}

TEST_P(StockAnalysisTest, WhatTheAnalysisLeavesOut)
{
    example();
    // Not costed: never listed, not even with stock.
    drug("Y3", "N");
    receipt("2026-12-02 09:00:00", "Y3", 4, 40);
    // A stock row no document explains.
    drug("Y4", "M");
    post("01", "0101", "Y4", 6, 60);

    db::Dataset rows;
    ASSERT_EQ(RunStockAnalysis(main(), december(), rows), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | YPMC   | JCSL | KCSL | KCCY | BZ
             | 合  计 | 29   | 35   | 6    |
        Y1   | 药Y1   | 9    | 9    |      |
        Y2   | 药Y2   | 20   | 20   |      |
        Y4   |        |      | 6    | 6    | 该编码在业务单据中不存在！
    )")));
    ApplyAnalysisDisplay(rows, 2);
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | KCCY
             | 6
        Y4   | 6
    )")));

    // A period ending before the business date has no stock to compare: no row differs, not even
    // the total.
    ASSERT_EQ(RunStockAnalysis(main(), period(QDate(2026, 12, 1), QDate(2026, 12, 20)), rows), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | JCSL | KCSL | KCCY
             | 29   |      |
        Y1   | 9    |      |
        Y2   | 20   |      |
    )")));
    ApplyAnalysisDisplay(rows, 2);
    EXPECT_EQ(rows.RecordCount(), 0);

    db::Dataset changes;
    ASSERT_EQ(RunIncreaseDecrease(main(), december(), AnalysisMode::Quantity, changes), QString());
    EXPECT_TRUE(RowsMatch(changes, u(R"(
        YPBM | QM
             | 29
        Y1   | 9
        Y2   | 20
    )")));
}

// Every movement kind as its audit posts it: the documents explain every stock row, under every
// scope.
TEST_P(StockAnalysisTest, TheDocumentsExplainTheStockOfEveryKind)
{
    insert(QStringLiteral("BM_BM"), {{"BM", "03"}, {"MC", u("内科")}, {"LX", u("科室")}});
    const QString rkd = QStringLiteral("RKD"), thd = QStringLiteral("THD"), xsd = QStringLiteral("XSD"),
                  xtd = QStringLiteral("XTD"), dbd = QStringLiteral("DBD"), byd = QStringLiteral("BYD"),
                  bsd = QStringLiteral("BSD"), pdd = QStringLiteral("PDD"), cld = QStringLiteral("CLD"),
                  ass = QStringLiteral("ASS"), tzd = QStringLiteral("TZD");
    opening("2026-01-01 00:00:00", "Y1", 40, 400);
    opening("2026-01-01 00:00:00", "Y2", 10, 10);
    receipt("2026-11-02 09:00:00", "Y1", 5, 50); // before the period
    receipt("2026-12-02 09:00:00", "Y1", 5, 50);
    line(thd, header(thd, "2026-12-02 10:00:00"), "Y1", 1, 10);
    post("01", "0101", "Y1", -1, -10);
    line(xsd, header(xsd, "2026-12-03 10:00:00"), "Y1", 3, 45, {{"XSCB", 30}});
    post("01", "0101", "Y1", -3, -30);
    line(xtd, header(xtd, "2026-12-03 11:00:00"), "Y1", 1, 15, {{"XSCB", 10}});
    post("01", "0101", "Y1", 1, 10);
    // Transfers: to another store, received; one not yet received; within the department.
    const auto transfer = [&](const char *to, const char *toWarehouse, const char *accepted, double sl) {
        const QString id = header(dbd, "2026-12-04 10:00:00",
                                  {{"DCBMBM", "01"}, {"DCCKBM", "0101"}, {"DRBMBM", to}, {"DRCKBM", toWarehouse},
                                   {"YS", accepted}});
        line(dbd, id, "Y1", sl, sl * 11, {{"DBCB", sl * 10}});
        post("01", "0101", "Y1", -sl, -sl * 10);
        if (QLatin1String(accepted) == QLatin1String("T"))
            post(to, toWarehouse, "Y1", sl, sl * 11);
    };
    transfer("02", "0201", "T", 2);
    transfer("02", "0201", "F", 1);
    transfer("01", "0102", "T", 1);
    line(byd, header(byd, "2026-12-05 10:00:00"), "Y1", 2, 20);
    post("01", "0101", "Y1", 2, 20);
    line(bsd, header(bsd, "2026-12-05 11:00:00"), "Y1", 1, 10);
    post("01", "0101", "Y1", -1, -10);
    const QString count = header(pdd, "2026-12-06 10:00:00");
    line(pdd, count, "Y1", 2, 20);
    post("01", "0101", "Y1", 2, 20);
    line(pdd, count, "Y2", -1, -1);
    post("01", "0101", "Y2", -1, -1);
    // A split of Y1 packs into loose Y2, and an assembly of Y1 from Y2 parts.
    const QString split = header(cld, "2026-12-07 10:00:00", {{"YPBM", "Y1"}, {"SL", 1}, {"JE", 10}, {"SCPH", "B1"}});
    post("01", "0101", "Y1", -1, -10);
    line(cld, split, "Y2", 10, 10);
    post("01", "0101", "Y2", 10, 10);
    const QString assembly = header(ass, "2026-12-08 10:00:00", {{"YPBM", "Y1"}, {"SL", 1}, {"JE", 5}, {"SCPH", "B1"}});
    post("01", "0101", "Y1", 1, 5);
    line(ass, assembly, "Y2", 5, 5);
    post("01", "0101", "Y2", -5, -5);
    // A value adjustment moves only the value.
    line(tzd, header(tzd, "2026-12-09 10:00:00"), "Y1", 0, 3);
    post("01", "0101", "Y1", 0, -3, true);
    // Borrowing moves only the available quantity.
    {
        documents::AvailablePosting borrowed;
        borrowed.key = {QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("Y1"), QStringLiteral("B1")};
        borrowed.available = 4;
        borrowed.loanColumn = QStringLiteral("JRSL");
        borrowed.loan = 4;
        borrowed.costMethod = QStringLiteral("M");
        borrowed.action = QStringLiteral("审核通过");
        documents::StockPoster poster(main());
        db::Transaction tx(main());
        poster.postAvailable(borrowed);
        tx.commit();
    }
    // A clinic's receipt and sale.
    line(rkd, header(rkd, "2026-12-10 09:00:00", {{"BMBM", "03"}}), "Y1", 3, 30, {{"CKBM", "0301"}});
    post("03", "0301", "Y1", 3, 30);
    line(xsd, header(xsd, "2026-12-11 09:00:00", {{"BMBM", "03"}}), "Y1", 1, 12, {{"CKBM", "0301"}, {"XSCB", 10}});
    post("03", "0301", "Y1", -1, -10);

    // An operator's department scope stands for "全部": the transfers between two of its
    // departments count on both sides, one to a department outside only as sent.
    const struct
    {
        const char *department, *warehouse;
        QStringList scope; // empty: "admin"
    } scopes[] = {{"%", "%", {}},        {"01", "%", {}}, {"01", "0101", {}},
                  {"01", "0102", {}},    {"02", "%", {}}, {"03", "%", {}},
                  {"%", "%", {"01"}},    {"%", "%", {"01", "02"}}};
    for (const auto &s : scopes) {
        SCOPED_TRACE(std::string(s.department) + "/" + s.warehouse + " " + s.scope.join(',').toStdString());
        if (s.scope.isEmpty()) {
            loginAsAdmin();
        } else {
            loginAs(QStringLiteral("0001"), QString(), u("张三"), QStringLiteral("zhang"));
            core::Session().DeptRights = core::JoinRightsKeys(s.scope);
        }
        AnalysisConditions c = december();
        c.department = QLatin1String(s.department);
        c.warehouse = QLatin1String(s.warehouse);
        db::Dataset rows;
        ASSERT_EQ(RunStockAnalysis(main(), c, rows), QString());
        int listed = 0;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            EXPECT_TRUE(rows.FieldByName(QStringLiteral("KCCY")).IsNull())
                << rows.FieldByName(QStringLiteral("YPBM")).AsString().toStdString();
            ++listed;
        }
        EXPECT_GT(listed, 1);
    }

    // The increase/decrease report closes on the same quantities; in amounts a transfer comes in
    // at its amount (received ones only) and goes out at its cost.
    loginAsAdmin();
    db::Dataset analysis, quantities, amounts;
    RunStockAnalysis(main(), december(), analysis);
    ASSERT_EQ(RunIncreaseDecrease(main(), december(), AnalysisMode::Quantity, quantities), QString());
    ASSERT_EQ(quantities.RecordCount(), analysis.RecordCount());
    for (analysis.First(), quantities.First(); !analysis.Eof(); analysis.Next(), quantities.Next())
        EXPECT_EQ(quantities.FieldByName(QStringLiteral("QM")).AsFloat(), analysis.FieldByName(QStringLiteral("JCSL")).AsFloat())
            << analysis.FieldByName(QStringLiteral("YPBM")).AsString().toStdString();
    ASSERT_EQ(RunIncreaseDecrease(main(), december(), AnalysisMode::Amount, amounts), QString());
    EXPECT_TRUE(RowsMatch(amounts, u(R"(
        YPBM | DR | DC
             | 33 | 40
        Y1   | 33 | 40
        Y2   |    |
    )")));
}

// The windows through their handlers: the amount mode needs the cost right and keeps the last
// result; a period over two years with an opening in the end year is refused.
TEST_P(StockAnalysisTest, WindowsRefuseWhatTheyMayNotShow)
{
    example();
    ScriptedResponder responder;
    {
        TFormKc007 form;
        form.tbHZClick();
        ASSERT_TRUE(form.Rows().Active());
        const int shown = form.Rows().RecordCount();
        EXPECT_EQ(shown, 3);

        core::Settings().CostHidden = true;
        form.rbAmount->setChecked(true);
        responder.expectMessage(kAmountModeRefusal, ui::Answer::Ok).withCaption(u("提示："));
        form.tbHZClick();
        EXPECT_EQ(form.Rows().RecordCount(), shown);
        core::Settings().CostHidden = false;
        form.tbHZClick();
        EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
            YPBM | QC  | QM
                 | 100 | 110
            Y1   | 100 | 90
            Y2   |     | 20
        )")));
    }
    {
        TFormKc005 form;
        // Display type 1 at first: drugs with a closing quantity.
        form.tbHZClick();
        EXPECT_EQ(form.Rows().RecordCount(), 3);
        form.DateFrom()->setDate(QDate(2025, 12, 1));
        responder.expectMessage(kCrossYearMessage, ui::Answer::Ok).withCaption(u("提示："));
        form.tbHZClick();
        EXPECT_EQ(form.Rows().RecordCount(), 0);
    }
}

// "台帐[&T]" runs the card of the row's drug over the window's period; it agrees with the row.
// Without "KC_TZ" among the operator's menu rights nothing opens.
TEST_P(StockAnalysisTest, TheCardOfTheRowsDrugAgreesWithIt)
{
    example();
    ScriptedResponder responder;
    QPointer<TFormCX_TZ> &card = core::FormInstance<TFormCX_TZ>();
    const auto toDrug = [](TFormKc005 &form, const QString &code) {
        for (form.Rows().First(); !form.Rows().Eof(); form.Rows().Next())
            if (form.Rows().FieldByName(QStringLiteral("YPBM")).AsString() == code)
                return true;
        return false;
    };
    {
        loginAs(QStringLiteral("0001"), QString(), u("张三"), QStringLiteral("zhang"));
        core::Session().MenuRights = QStringLiteral("'KC_KCFX'");
        core::Session().DeptRights = QStringLiteral("'01'");
        TFormKc005 form;
        form.tbHZClick();
        ASSERT_TRUE(toDrug(form, QStringLiteral("Y1")));
        form.tbTZClick();
        EXPECT_TRUE(card.isNull());
    }
    loginAsAdmin();
    TFormKc005 form;
    form.DateFrom()->setDate(QDate(2026, 12, 3));
    form.tbHZClick();
    ASSERT_TRUE(toDrug(form, QStringLiteral("Y1")));
    form.tbTZClick();
    ASSERT_FALSE(card.isNull());
    EXPECT_EQ(card->LastConditions().drug, QStringLiteral("Y1"));
    EXPECT_EQ(card->LastConditions().from, QDate(2026, 12, 3));
    EXPECT_EQ(card->LastCard().closingQuantity, form.Rows().FieldByName(QStringLiteral("JCSL")).AsFloat());
    EXPECT_DOUBLE_EQ(card->LastCard().closingValue, form.Rows().FieldByName(QStringLiteral("JCJE")).AsFloat());
    delete card.data();
}

LUMORA_INSTANTIATE_ENGINES(StockAnalysisTest);

} // namespace
} // namespace lumora::stockreports
