/*
 * Proves that the condition items offered for the sales summary and detail reports filter as they
 * should. The items come from the TFormCX_TJ dialog built for a report's code; MakeCondition turns
 * an item, a key and an operator into a bound condition, and RunReport applies it. Each case is
 * then judged by the sales amount in the first row, the total. The three sales of SetUp are chosen
 * so that this one number shows which of them passed.
 */
#include "reports/sales/sales_summary.h"

#include "core/lists/query_conditions.h"
#include "testing/core_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumora::reports {
namespace {

using namespace lumora::core;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// The shipped condition items of the sales summary and detail, chosen as the dialog offers them.
class SalesConditionsTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // C1 and C'1 share member level 01, which therefore gives 10+40=50.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C1"}, {"MC", u("甲医院")}, {"HYJB", "01"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C2"}, {"MC", u("乙诊所")}, {"HYJB", "02"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C'1"}, {"MC", u("丙药店")}, {"HYJB", "01"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("感冒灵")}, {"LB", "01"}});
        // 0102 lies below category 01, so a condition on 01 must find Y2 as well as Y1.
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", u("阿莫西林")}, {"LB", "0102"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y3"}, {"MC", u("维生素")}, {"LB", "02"}});
        // With 10, 20 and 40 every combination has its own sum: 30 is S1 and S2, 50 is S1 and S3,
        // 60 is S2 and S3.
        sale("S1", "2026-12-02 09:00:00", "01", "C1", "E1", "Y1", 10);
        sale("S2", "2026-12-05 09:00:00", "0101", "C2", "E2", "Y2", 20);
        sale("S3", "2026-12-10 09:00:00", "02", "C'1", "E1", "Y3", 40);
    }

    // An audited slip with one line. The handler's code doubles as the name, and the cost is fixed
    // at 1 because just the amount is checked.
    void sale(const char *id, const char *rq, const char *department, const char *customer, const char *handler,
              const char *drug, double je)
    {
        insert(QStringLiteral("XSD_ZB"), {{"ID", id}, {"RQ", rq}, {"BMBM", department}, {"DWBM", customer},
                                          {"JBRBM", handler}, {"JBRMC", handler}, {"SH", "T"}});
        insert(QStringLiteral("XSD_MX"), {{"ID", id}, {"XH", 1}, {"YPBM", drug}, {"SL", 1}, {"JE", je}, {"XSCB", 1},
                                          {"XSML", je - 1}});
    }
};

TEST_P(SalesConditionsTest, EveryShippedItemFiltersBothReportsWithItsValueBound)
{
    struct Case
    {
        const char *item;
        const char *key;
        const char *op;
        const char *total;
    };
    // Both date cases use the 5th, the day of S2 at 09:00, so S2 must pass in either direction:
    // 20+40=60 from that day on and 10+20=30 up to it.
    const Case cases[] = {
        {"部门", "01", "=", "30"},           // a department and its sections
        {"客户", "C'1", "=", "40"},          // a quote is a value, not SQL
        {"经办人", "E1", "=", "50"},
        {"药品类别", "01", "=", "30"},       // a category and those below it
        {"药品", "Y2", "=", "20"},
        {"会员级别", "01", "=", "50"},
        {"开单日期", "2026-12-05", ">=", "60"},
        {"开单日期", "2026-12-05", "<=", "30"}, // the whole last day
    };
    struct Report
    {
        const char *code;
        ReportDef def;
        QString grouping;
    };
    // The summary refuses to run without a grouping, while the detail takes none.
    const Report reports[] = {{"XS_101", SalesSummaryDef(), u("客户")}, {"XS_102", SalesDetailDef(), QString()}};
    for (const Report &r : reports) {
        TFormCX_TJ dialog(nullptr, nullptr, QString::fromLatin1(r.code));
        for (const Case &c : cases) {
            // The cases share one loop body, so the trace is what names the failing report, item
            // and operator.
            SCOPED_TRACE(std::string(r.code) + " " + c.item + " " + c.op);
            const auto item = std::find_if(dialog.Items().cbegin(), dialog.Items().cend(),
                                           [&](const QueryItem &i) { return i.name == u(c.item); });
            // Must be fatal: the iterator is dereferenced next, and an item missing from the
            // dialog leaves it at the end.
            ASSERT_NE(item, dialog.Items().cend());
            const auto condition = MakeCondition(*item, MainDb().dialect(), QString::fromUtf8(c.key), {}, QString::fromLatin1(c.op));
            ASSERT_TRUE(condition.has_value());
            forms::ListRun run;
            run.from = QDate(2026, 12, 1);
            run.to = QDate(2026, 12, 21);
            run.condition = condition->condition;
            db::Dataset rows;
            ASSERT_EQ(RunReport(MainDb(), r.def, {{QStringLiteral("department"), QStringLiteral("%")}}, run,
                                {r.grouping, {}}, rows),
                      QString());
            // Both reports put the total first, so one read serves either.
            rows.First();
            EXPECT_EQ(rows.FieldByName(QStringLiteral("XSJE")).AsString(), QString::fromLatin1(c.total));
        }
    }
}

LUMORA_INSTANTIATE_ENGINES(SalesConditionsTest);

} // namespace
} // namespace lumora::reports
