/*
 * Checks that the conditions a user can pick for the order, receiving and journal reports keep the
 * right rows. Each test adds documents to the seeded master data, opens the condition dialog for a
 * report code, turns every item offered into SQL with MakeCondition and compares the result with a
 * case table. The first test sends the condition through RunReport, the second puts it into a
 * joined statement of its own. Cases are looked up by caption and an item without one fails, so a
 * new item in these dialogs needs a case here.
 */
#include "reports/purchase/purchase_orders.h"
#include "reports/purchase/purchase_receiving.h"
#include "reports/sales/sales_orders.h"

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

// Gives null when no item has that name. The pointer leads into the dialog's own list, so it is
// good only while the dialog lives, and the search relies on Items() handing out the same list on
// each call.
const QueryItem *findItem(const TFormCX_TJ &dialog, const QString &name)
{
    const auto it = std::find_if(dialog.Items().cbegin(), dialog.Items().cend(),
                                 [&](const QueryItem &i) { return i.name == name; });
    return it == dialog.Items().cend() ? nullptr : &*it;
}

// The shipped condition items of the order and receiving reports, chosen as the dialog offers
// them, and the shared items the journals' fields find by caption.
class ShippedConditionsTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The base SetUp may have skipped or failed, which does not stop this function by itself;
        // the inserts need a working database.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Levels split the partners into C1 and C'1 against C2. The quote inside the code C'1
        // breaks any statement that pastes the value into its text instead of binding it.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C1"}, {"MC", u("甲公司")}, {"HYJB", "01"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C2"}, {"MC", u("乙公司")}, {"HYJB", "02"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C'1"}, {"MC", u("丙公司")}, {"HYJB", "01"}});
        // 0102 lies below 01 by its prefix while 02 stands apart, so a filter on 01 has to find Y1
        // and Y2 but not Y3.
        insert(QStringLiteral("BM_YPLB"), {{"BM", "01"}, {"MC", u("西药")}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "0102"}, {"MC", u("抗生素")}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "02"}, {"MC", u("中药")}, {"QY_FLAG", "T"}});
        // The quote is in the generic name only, not in MC. A search for a text with a quote
        // therefore tells which column was read.
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("感冒灵")}, {"LB", "01"}, {"YXFL", "01"}, {"TYMC", u("感冒'灵")}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", u("阿莫西林")}, {"LB", "0102"}, {"YXFL", "02"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y3"}, {"MC", u("维生素")}, {"LB", "02"}, {"YXFL", "02"}});
    }

    // One audited document of one line.
    void document(const char *header, const char *lines, const char *id, const char *rq, const char *department,
                  const char *partner, const char *handler, const char *store, const char *drug, double je)
    {
        insert(QString::fromLatin1(header), {{"ID", id}, {"RQ", rq}, {"BMBM", department}, {"DWBM", partner},
                                             {"JBRBM", handler}, {"SH", "T"}});
        // With no tax the amount and the total with tax are equal.
        QVariantMap line{{"ID", id}, {"XH", 1}, {"YPBM", drug}, {"SL", 1}, {"JE", je}, {"SE", 0}, {"HJ", je}};
        // Orders are stored without a store; only receipts and returns pass one.
        if (store)
            line.insert(QStringLiteral("CKBM"), store);
        insert(QString::fromLatin1(lines), line);
    }
};

TEST_P(ShippedConditionsTest, EveryShippedItemFiltersItsOrderOrReceivingReportWithItsValueBound)
{
    // Three documents of each kind: 10 (01, C1, E1, Y1, K1, 2 Dec), 20 (0101, C2, E2, Y2, K2,
    // 5 Dec), 40 (02, C'1, E1, Y3, K1, 10 Dec); the returns a tenth of the receipts.
    const struct
    {
        const char *id, *rq, *department, *partner, *handler, *store, *drug;
        double je;
    } docs[] = {{"D1", "2026-12-02 09:00:00", "01", "C1", "E1", "K1", "Y1", 10},
                {"D2", "2026-12-05 16:00:00", "0101", "C2", "E2", "K2", "Y2", 20},
                {"D3", "2026-12-10 09:00:00", "02", "C'1", "E1", "K1", "Y3", 40}};
    // The same three documents go into all four pairs of tables, so one expected total serves
    // every report. Returns are stored as positive amounts of 1, 2 and 4.
    for (const auto &d : docs) {
        document("DHD_ZB", "DHD_MX", d.id, d.rq, d.department, d.partner, d.handler, nullptr, d.drug, d.je);
        document("XDD_ZB", "XDD_MX", d.id, d.rq, d.department, d.partner, d.handler, nullptr, d.drug, d.je);
        document("RKD_ZB", "RKD_MX", d.id, d.rq, d.department, d.partner, d.handler, d.store, d.drug, d.je);
        document("THD_ZB", "THD_MX", d.id, d.rq, d.department, d.partner, d.handler, d.store, d.drug, d.je / 10);
    }

    struct Case
    {
        // Captions that share a case: the purchase reports call the partner or the date by one
        // name, the sales reports by another.
        QStringList items;
        const char *key;
        const char *op;
        // Every choice among 10, 20 and 40 has a different sum, so the total alone tells which
        // documents were kept: 50 can only be D1 and D3.
        double total;
    };
    // The date cases both include D2, which is dated 16:00 on 5 December: from that day on gives
    // 20 + 40 = 60, up to it gives 10 + 20 = 30. An upper bound at midnight would lose D2 and give
    // 10.
    const QList<Case> cases = {
        {{u("部门")}, "01", "=", 30},                 // a department and its sections
        {{u("供货商"), u("客户")}, "C'1", "=", 40},   // a quote is a value, not SQL
        {{u("经办人")}, "E1", "=", 50},
        {{u("仓库")}, "K1", "=", 50},
        {{u("药品类别")}, "01", "=", 30},             // a category and those below it
        {{u("药品")}, "Y2", "=", 20},
        {{u("会员级别")}, "01", "=", 50},
        {{u("订货日期"), u("开单日期")}, "2026-12-05", ">=", 60},
        {{u("订货日期"), u("开单日期")}, "2026-12-05", "<=", 30}, // the whole last day
    };
    struct Report
    {
        const char *code;
        ReportDef def;
        QString grouping;
        QString figure, returned; // the figure the total row sums, and its returns' figure
    };
    // The summaries need a grouping, here by partner; the detail reports run with none. An empty
    // returned figure marks the order reports, which have no returns to check.
    const Report reports[] = {
        {"CG_001", PurchaseOrderSummaryDef(), u("供货商"), QStringLiteral("DHJE"), QString()},
        {"CG_002", PurchaseOrderDetailDef(), QString(), QStringLiteral("DHJE"), QString()},
        {"CG_101", PurchaseReceivingSummaryDef(), u("供货商"), QStringLiteral("RKJE"), QStringLiteral("THJE")},
        {"CG_102", PurchaseReceivingDetailDef(), QString(), QStringLiteral("RKJE"), QStringLiteral("THJE")},
        {"XS_001", SalesOrderSummaryDef(), u("客户"), QStringLiteral("DHJE"), QString()},
        {"XS_002", SalesOrderDetailDef(), QString(), QStringLiteral("DHJE"), QString()},
    };
    for (const Report &r : reports) {
        // The dialog is opened with the code from the definition, so a wrong code there would test
        // another report's items.
        ASSERT_EQ(r.def.conditionCode, QString::fromLatin1(r.code));
        TFormCX_TJ dialog(nullptr, nullptr, r.def.conditionCode);
        // With no items the loop below would do nothing and the report would pass unchecked.
        ASSERT_FALSE(dialog.Items().isEmpty()) << r.code;
        // Every item the report offers is run.
        for (const QueryItem &item : dialog.Items()) {
            // Counts the cases that fit this item. The date has two, one for each bound; zero is
            // reported as a failure after the loop.
            int run = 0;
            for (const Case &c : cases) {
                if (!c.items.contains(item.name))
                    continue;
                ++run;
                SCOPED_TRACE(std::string(r.code) + " " + item.name.toStdString() + " " + c.op);
                const auto condition = MakeCondition(item, MainDb().dialect(), QString::fromUtf8(c.key), {},
                                                     QString::fromLatin1(c.op));
                // Has to stop the test here, since the condition is read from the optional a few
                // lines below.
                ASSERT_TRUE(condition.has_value());
                forms::ListRun listRun;
                listRun.from = QDate(2026, 12, 1);
                listRun.to = QDate(2026, 12, 21);
                listRun.condition = condition->condition;
                db::Dataset rows;
                // The % opens all departments, so nothing but the condition and the period narrows
                // the rows; with 01, D3 would be missing from every total.
                ASSERT_EQ(RunReport(MainDb(), r.def, {{QStringLiteral("department"), QStringLiteral("%")}}, listRun,
                                    {r.grouping, {}}, rows),
                          QString());
                // The total row comes first and carries the sum that is compared.
                rows.First();
                EXPECT_DOUBLE_EQ(rows.FieldByName(r.figure).AsFloat(), c.total);
                // The condition has to reach the returns as well. For a total of 30 they must come
                // to 3; unfiltered they would give 1 + 2 + 4 = 7.
                if (!r.returned.isEmpty()) {
                    EXPECT_DOUBLE_EQ(rows.FieldByName(r.returned).AsFloat(), c.total / 10);
                }
            }
            EXPECT_GT(run, 0) << r.code << " " << item.name.toStdString() << " has no case";
        }
    }
}

// The journals' fields and their captions; the dialog offers those a shared item finds.
struct JournalField
{
    // An empty caption means that the field gets no label and that no item is expected for it.
    const char *name, *caption;
};

// The order of the entries counts: the expected captions are gathered in this order and compared
// with the dialog's list as a whole.
const JournalField kPurchaseJournal[] = {
    {"RQ", "单据日期"}, {"DJLX", "单据类型"}, {"DJID", "单据编号"}, {"YPLB", "药品类别"}, {"YPBM", "药品编码"},
    {"YPMC", "药品名称"}, {"TYMC", "通用名称"}, {"YPGG", "规格"}, {"JXMC", "剂型"}, {"CDMC", "产地"},
    {"SCCJ", "生产厂家"}, {"SCPH", "生产批号"}, {"YXQZ", "有效期至"}, {"JLDW", "单位"}, {"SL", "数量"},
    {"YJ", "原价"}, {"ZK", "折扣(%)"}, {"DJ", "单价"}, {"JE", "金额"}, {"RT", "税率(%)"}, {"SE", "税额"},
    {"HJ", "价税合计"}, {"ZKJE", "折扣额"}, {"DWMC", "供货商"}, {"BMMC", "部门"}, {"CKMC", "仓库"},
    {"JBRMC", "经办人"}, {"ZDR", "制单人"}, {"SHR", "审核人"}, {"PJHM", "票据号码"}, {"Sort", ""}, {"NB", ""},
};

// Beyond the purchase fields this one has cost and profit, the marketing class, the customer's
// code and name, and the telephone and note that are not offered.
const JournalField kSalesJournal[] = {
    {"RQ", "单据日期"}, {"DJLX", "单据类型"}, {"DJID", "单据编号"}, {"YPLB", "药品类别"}, {"YPBM", "药品编码"},
    {"YPMC", "药品名称"}, {"TYMC", "通用名称"}, {"YPGG", "规格"}, {"JXMC", "剂型"}, {"CDMC", "产地"},
    {"SCCJ", "生产厂家"}, {"SCPH", "生产批号"}, {"YXQZ", "有效期至"}, {"JLDW", "单位"}, {"SL", "数量"},
    {"YJ", "原价"}, {"ZK", "折扣(%)"}, {"DJ", "单价"}, {"JE", "金额"}, {"RT", "税率(%)"}, {"SE", "税额"},
    {"HJ", "价税合计"}, {"ZKJE", "折扣额"}, {"CBJJ", "成本均价"}, {"XSCB", "销售成本"}, {"XSML", "销售毛利"},
    {"YXFL", "营销分类"}, {"DWBM", "客户编码"}, {"DWMC", "客户名称"}, {"LXDH", "联系电话"}, {"BMMC", "部门"},
    {"CKMC", "仓库"}, {"JBRMC", "经办人"}, {"ZDR", "制单人"}, {"SHR", "审核人"}, {"PJHM", "票据号码"},
    {"Notes", "备注"}, {"Sort", ""}, {"NB", ""},
};

TEST_P(ShippedConditionsTest, TheJournalsFieldsFindSharedItemsThatFilterBothHalvesOnTheirAliases)
{
    // Per journal a document A of its first kind, a return A of the same values and a document B:
    // every case picks A's values, so it keeps one line of each half.
    const auto line = [this](const char *header, const char *lines, const char *id, bool a, bool sales) {
        // Document A carries a quote in most of its texts and B in none, so the keys below fit A
        // alone and also show that a quote is bound as a value.
        insert(QString::fromLatin1(header),
               {{"ID", id}, {"RQ", a ? "2026-12-02 10:00:00" : "2026-12-10 10:00:00"}, {"SH", "T"},
                {"DWBM", a ? "C'1" : "C2"}, {"DWMC", a ? u("丙'公司") : u("乙公司")}, {"BMBM", a ? "01" : "02"},
                {"JBRBM", a ? "E1" : "E2"}, {"ZDR", a ? u("张'三") : u("李四")}, {"SHR", a ? u("王五") : u("赵六")},
                {"PJHM", a ? "P'01" : "Q02"}});
        // The line's drug name has a quote that the drug master's MC lacks, so the key for the
        // name can match only through the line.
        QVariantMap values{
            {"ID", id}, {"XH", 1}, {"YPBM", a ? "Y1" : "Y3"}, {"YPMC", a ? u("感冒'灵") : u("维生素")},
            {"YPGG", a ? "10g'" : "5g"}, {"JXMC", a ? u("颗粒'") : u("片剂")}, {"CDMC", a ? u("广州'") : u("北京")},
            {"SCCJ", a ? u("白云'山") : u("同仁堂")}, {"SCPH", a ? "B'1" : "B2"},
            {"YXQZ", a ? "2027-01-01 00:00:00" : "2028-01-01 00:00:00"}, {"CKBM", a ? "K1" : "K2"}};
        QStringList figures{"SL", "YJ", "ZK", "DJ", "JE", "RT", "SE", "HJ", "ZKJE"};
        // Only the sales lines are given the cost and profit columns.
        if (sales)
            figures << QStringList{"CBJJ", "XSCB", "XSML"};
        // Every figure is 10 in A and 60 in B, so the one bound of 50 separates them whichever
        // column is compared.
        for (const QString &f : figures)
            values.insert(f, a ? 10 : 60);
        insert(QString::fromLatin1(lines), values);
    };
    // A'1 and A'2 share the start A', which lets one key find the receipt and the return. B1 is
    // the line to be dropped: a condition that let everything through would count 2 in the first
    // half.
    line("RKD_ZB", "RKD_MX", "A'1", true, false);
    line("THD_ZB", "THD_MX", "A'2", true, false);
    line("RKD_ZB", "RKD_MX", "B1", false, false);
    line("XSD_ZB", "XSD_MX", "A'1", true, true);
    line("XTD_ZB", "XTD_MX", "A'2", true, true);
    line("XSD_ZB", "XSD_MX", "B1", false, true);

    struct Case
    {
        // An empty operator is passed on as "=".
        const char *caption, *key, *op;
    };
    // Codes are given whole, while the text keys are fragments from inside A's value, such as 冒'
    // in 感冒'灵, and must match although the operator is "=". The expiry bound of 30 June 2027 lies
    // between A's January 2027 and B's January 2028.
    const Case cases[] = {
        {"单据日期", "2026-12-05", "<="}, {"单据编号", "A'", ""},
        {"药品类别", "01", ""}, {"药品编码", "Y1", ""}, {"药品名称", "冒'", ""}, {"通用名称", "冒'", ""},
        {"规格", "g'", ""}, {"剂型", "粒'", ""}, {"产地", "州'", ""}, {"生产厂家", "云'", ""},
        {"生产批号", "B'", ""}, {"有效期至", "2027-06-30", "<="}, {"营销分类", "01", ""}, {"客户编码", "C'1", ""},
        {"供货商", "C'1", ""}, {"客户名称", "'公", ""}, {"部门", "01", ""}, {"仓库", "K1", ""}, {"经办人", "E1", ""},
        {"制单人", "张'", ""}, {"审核人", "王", ""}, {"票据号码", "P'", ""},
        {"数量", "50", "<"}, {"原价", "50", "<"}, {"折扣(%)", "50", "<"}, {"单价", "50", "<"}, {"金额", "50", "<"},
        {"税率(%)", "50", "<"}, {"税额", "50", "<"}, {"价税合计", "50", "<"}, {"折扣额", "50", "<"},
        {"成本均价", "50", "<"}, {"销售成本", "50", "<"}, {"销售毛利", "50", "<"},
    };
    struct Journal
    {
        const char *code;
        QList<JournalField> fields;
        // Header and line tables of the two halves: the receipts or sales first, then their
        // returns.
        const char *first, *firstLines, *back, *backLines;
    };
    const Journal journals[] = {
        {"LSZ_CG", {std::begin(kPurchaseJournal), std::end(kPurchaseJournal)}, "RKD_ZB", "RKD_MX", "THD_ZB", "THD_MX"},
        {"LSZ_XS", {std::begin(kSalesJournal), std::end(kSalesJournal)}, "XSD_ZB", "XSD_MX", "XTD_ZB", "XTD_MX"},
    };
    // Neither the document kind (a text of the statement), the unit, nor what a return lacks
    // (telephone, note) is an item.
    const QStringList notOffered{u("单据类型"), u("单位"), u("联系电话"), u("备注")};
    for (const Journal &j : journals) {
        db::Dataset fields;
        QStringList expected;
        for (const JournalField &f : j.fields) {
            // All fields are declared as text, the figures too, because the dialog needs them only
            // to look up shared items by their labels.
            db::Field &field = fields.AddField(QString::fromLatin1(f.name), db::FieldType::String, 50);
            if (*f.caption) {
                field.SetDisplayLabel(u(f.caption));
                if (!notOffered.contains(u(f.caption)))
                    expected << u(f.caption);
            }
        }
        fields.CreateDataSet();
        TFormCX_TJ dialog(nullptr, &fields, QString::fromLatin1(j.code));
        QStringList offered;
        for (const QueryItem &i : dialog.Items())
            offered << i.name;
        // Compares names and order at once, so a missing, extra or misplaced item shows up here.
        EXPECT_EQ(offered, expected) << j.code;
        // The document number is the header's, the maker the line's (the drug master has one too).
        for (const auto &[caption, column] : {std::pair{"单据编号", "Z.ID"}, std::pair{"生产厂家", "M.SCCJ"}}) {
            // The item may be missing, so the null check has to come before its column is read.
            const QueryItem *item = findItem(dialog, u(caption));
            ASSERT_NE(item, nullptr) << caption;
            EXPECT_EQ(item->column, QString::fromLatin1(column));
        }

        for (const QueryItem &item : dialog.Items()) {
            // Looks up by caption, so one table serves both journals, and a case whose caption a
            // journal lacks is simply not used for it.
            const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const Case &c) { return u(c.caption) == item.name; });
            ASSERT_NE(c, std::end(cases)) << item.name.toStdString() << " has no case";
            SCOPED_TRACE(std::string(j.code) + " " + c->caption);
            const auto condition = MakeCondition(item, MainDb().dialect(), QString::fromUtf8(c->key), {},
                                                 *c->op ? QString::fromLatin1(c->op) : QStringLiteral("="));
            ASSERT_TRUE(condition.has_value());
            // Each half of the journal with the condition among its filters, on the journal's aliases.
            int lines = 0;
            for (const auto &[header, detail] : {std::pair{j.first, j.firstLines}, std::pair{j.back, j.backLines}}) {
                // The conditions name their columns by the aliases Z, M, Y and L, so these must
                // stay as they are. The brackets around %3 keep an "or" inside the condition from
                // escaping the other filters. All three texts go into one arg call, which does not
                // search inserted text for further place marks.
                const QString sql = QStringLiteral("select count(*) from %1 Z,%2 M,BM_YP Y,BM_YPLB L where Z.ID=M.ID "
                                                   "and M.YPBM=Y.BM and Y.LB=L.BM and Z.SH=? and (%3)")
                                        .arg(QString::fromLatin1(header), QString::fromLatin1(detail), condition->condition.sql);
                // Values are bound by position: the T for SH comes first because its mark stands
                // before those of the condition.
                const int found = main().scalar(sql, QVariantList{QStringLiteral("T")} + condition->condition.params).toInt();
                EXPECT_EQ(found, 1) << header;
                lines += found;
            }
            // One line from each half, A'1 and A'2.
            EXPECT_EQ(lines, 2);
        }
    }
}

// Without this the parameterised tests above would have no parameters to run with.
LUMORA_INSTANTIATE_ENGINES(ShippedConditionsTest);

} // namespace
} // namespace lumora::reports
