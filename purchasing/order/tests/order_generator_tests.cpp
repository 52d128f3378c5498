// The purchase order's four proposals, on both engines, and their dialogs through the responder.
#include "core/session/session.h"
#include "platform/ui/messages.h"
#include "purchasing/order/order_generator_dialogs.h"
#include "purchasing/order/order_generators.h"
#include "testing/core_fixture.h"
#include "testing/database.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include "core/lists/period_panel.h"
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>

namespace lumora::purchasing {
namespace {

using Proposal = std::map<QString, double>; // drug -> DHSL

// Reduces the rows to drug and quantity, so a whole proposal can be compared at once and in any
// order. A drug listed twice would keep only its last quantity, which is why some tests check the
// number of rows as well.
Proposal proposal(const QList<ProposedRow> &rows)
{
    Proposal p;
    for (const ProposedRow &r : rows)
        p[r.YPBM] = r.DHSL;
    return p;
}

// Runs once per engine. Department codes nest by prefix: a scope of "01" covers 0101, 0102 and
// 0103, while "02" lies outside it and serves as the stranger in the tests.
class OrderGeneratorTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Two decimals let a proposal such as 40.5 stand; the rounding test sets 0 for itself.
        core::Settings().QtyDecimals = 2;
        for (const auto &[bm, mc] : {std::pair{"0101", "一店"}, std::pair{"0102", "二店"},
                                     std::pair{"0103", "三店"}, std::pair{"02", "配送中心"}})
            insert(QStringLiteral("BM_BM"), {{"BM", bm}, {"MC", QString::fromUtf8(mc)}, {"FL", "*"}, {"LX", "门店"},
                                             {"QY_FLAG", "T"}});
    }

    // Each drug costs 2 and is tracked at 3, except the one named exactly "A", which has no
    // tracked price. It shows the fallback to the purchase price.
    void drug(const QString &code, double minKc = 0, double maxKc = 0, const QString &supplier = QStringLiteral("G01"))
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", QStringLiteral("药品") + code}, {"CB_FLAG", "M"},
                                         {"QY_FLAG", "T"}, {"JJ", 2}, {"GZJ", code == QLatin1String("A") ? 0 : 3},
                                         {"LB", "01"}, {"MIN_KC", minKc}, {"MAX_KC", maxKc}, {"GHSBM", supplier},
                                         {"PFJ", 4}, {"LSJ", 5}, {"HYJ", 4.5}, {"RT", 13}});
    }

    // Writes one batch in the department's own warehouse, with the same figure as stock and as
    // available stock. Several calls for one drug have to be summed by the generator.
    void stock(const QString &dept, const QString &code, double qty, const QString &batch = QStringLiteral("B1"))
    {
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", dept}, {"CKBM", dept + QStringLiteral("01")}, {"YPBM", code},
                                            {"SCPH", batch}, {"KCSL", qty}, {"KYSL", qty}});
    }

    // A document of one line per drug; `table` is XDD, XSD, BHD or DHD.
    void document(const QString &table, const QString &id, const QString &dept, const QDateTime &rq,
                  const QList<std::pair<QString, double>> &lines, const QString &sh = QStringLiteral("T"),
                  const QVariantMap &extra = {})
    {
        QVariantMap header{{"ID", id}, {"RQ", rq}, {"SH", sh}, {"BMBM", dept}};
        // Keys in `extra` replace the header's own, so a caller can also set a flag such as ZZ.
        header.insert(extra);
        // CB_LINE is meant for the lines, not a column of the header; left in, it would go into
        // the header's insert.
        header.remove(QStringLiteral("CB_LINE"));
        insert(table + QStringLiteral("_ZB"), header);
        int xh = 0;
        for (const auto &[code, qty] : lines) {
            QVariantMap line{{"ID", id}, {"XH", ++xh}, {"NB", xh}, {"YPBM", code}, {"SL", qty}};
            // An order's line starts with its full quantity open, as nothing has arrived yet.
            if (table == QLatin1String("DHD"))
                line.insert(QStringLiteral("WDSL"), qty);
            // The lines of a sale carry M unless the caller gives another value through CB_LINE.
            if (table == QLatin1String("XSD"))
                line.insert(QStringLiteral("CB"), extra.value(QStringLiteral("CB_LINE"), QStringLiteral("M")));
            insert(table + QStringLiteral("_MX"), line);
        }
    }

    // The time is in the middle of the day, so a document dated on a period's last day is found
    // only if that whole day is included.
    QDateTime on(int day) const { return QDateTime(QDate(2026, 12, day), QTime(10, 30)); }
};

TEST_P(OrderGeneratorTest, StockLimitsListDrugsBelowTheirMinimum)
{
    drug(QStringLiteral("A"), 10, 50);
    // Two departments below 01 hold 4.5 and 5, together 9.5. That is under the minimum of 10, so
    // the proposal fills up to 50 with 40.5.
    stock(QStringLiteral("0101"), QStringLiteral("A"), 4.5);
    stock(QStringLiteral("0102"), QStringLiteral("A"), 5, QStringLiteral("B2"));
    drug(QStringLiteral("B"), 10, 50); // stock exactly at the minimum
    stock(QStringLiteral("0101"), QStringLiteral("B"), 10);
    drug(QStringLiteral("C"), 10, 0); // no maximum: never, whatever the department says
    insert(QStringLiteral("YP_KCYJ"), {{"BMBM", "01"}, {"YPBM", "C"}, {"MIN_KC", 50}, {"MAX_KC", 100}});
    drug(QStringLiteral("D"), 5, 20); // the department's limits replace the drug's
    // 25 is well above the drug's own minimum of 5 but below the department's 30, so 60 - 25 = 35
    // is proposed.
    stock(QStringLiteral("0101"), QStringLiteral("D"), 25);
    insert(QStringLiteral("YP_KCYJ"), {{"BMBM", "01"}, {"YPBM", "D"}, {"MIN_KC", 30}, {"MAX_KC", 60}});
    drug(QStringLiteral("E"), 3, 8); // no stock rows at all
    stock(QStringLiteral("02"), QStringLiteral("A"), 100, QStringLiteral("B3")); // another department

    GeneratorScope scope;
    scope.department = QStringLiteral("01");
    const QList<ProposedRow> rows = GenerateFromStockLimits(main(), scope);
    // E has no stock row and counts as 0, so it gets its maximum of 8. The 100 of A in department
    // 02 does not count, or A would be missing.
    EXPECT_EQ(proposal(rows), (Proposal{{"A", 40.5}, {"D", 35}, {"E", 8}}));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_DOUBLE_EQ(rows[0].KCSL, 9.5);
    EXPECT_DOUBLE_EQ(rows[0].MINSL, 10);
    EXPECT_DOUBLE_EQ(rows[0].MAXSL, 50);
    EXPECT_DOUBLE_EQ(rows[0].DHDJ, 2) << "no tracked price: the purchase price";
    EXPECT_DOUBLE_EQ(rows[1].DHDJ, 3);
    EXPECT_DOUBLE_EQ(rows[1].MINSL, 30);

    // All departments: no department limits, and the other department's stock counts.
    EXPECT_EQ(proposal(GenerateFromStockLimits(main(), {})), (Proposal{{"E", 8}}));

    // A category of other drugs, and a code with LIKE characters that stays literal.
    scope.category = QStringLiteral("02");
    // The drugs of this test are all in category 01.
    EXPECT_TRUE(GenerateFromStockLimits(main(), scope).isEmpty());
    // Taken as a pattern, "0_" would fit 01 and list all three drugs.
    scope.category = QStringLiteral("0_");
    EXPECT_TRUE(GenerateFromStockLimits(main(), scope).isEmpty());
    // A category takes in the codes that begin with it, so "0" covers 01.
    scope.category = QStringLiteral("0");
    EXPECT_EQ(GenerateFromStockLimits(main(), scope).size(), 3);

    // The supplier limit.
    core::Settings().LimitDrugsBySupplier = true;
    // All drugs here belong to G01, so G02 gets nothing and G01 the same three as before.
    scope.supplier = QStringLiteral("G02");
    EXPECT_TRUE(GenerateFromStockLimits(main(), scope).isEmpty());
    scope.supplier = QStringLiteral("G01");
    EXPECT_EQ(GenerateFromStockLimits(main(), scope).size(), 3);
}

TEST_P(OrderGeneratorTest, ModelSubtractsStockAndOpenOrders)
{
    for (const char *code : {"A", "B", "N"})
        drug(QString::fromLatin1(code));
    // Both kinds of sales document count and so do both departments: 40 + 60 makes 100 for A and
    // for B.
    document(QStringLiteral("XDD"), QStringLiteral("XDD1"), QStringLiteral("0101"), on(5), {{"A", 40}, {"B", 40}});
    document(QStringLiteral("XSD"), QStringLiteral("XSD1"), QStringLiteral("0102"), on(6), {{"A", 60}, {"B", 60}});
    // Left out: unaudited, outside the period, another department.
    document(QStringLiteral("XSD"), QStringLiteral("XSD2"), QStringLiteral("0101"), on(6), {{"A", 1000}},
             QStringLiteral("F"));
    // One minute before the period begins, to test its lower edge.
    document(QStringLiteral("XSD"), QStringLiteral("XSD3"), QStringLiteral("0101"), QDateTime(QDate(2026, 11, 30), QTime(23, 59)),
             {{"A", 1000}});
    document(QStringLiteral("XDD"), QStringLiteral("XDD2"), QStringLiteral("02"), on(6), {{"A", 1000}});
    stock(QStringLiteral("0101"), QStringLiteral("A"), 30);
    stock(QStringLiteral("02"), QStringLiteral("A"), 500);
    stock(QStringLiteral("0101"), QStringLiteral("B"), 80);
    stock(QStringLiteral("0101"), QStringLiteral("N"), -4); // negative stock, nothing sold
    // An open order for 20 reduces the proposal; the next one, for 50, is terminated and must not.
    document(QStringLiteral("DHD"), QStringLiteral("DHD1"), QStringLiteral("01"), on(1), {{"A", 20}}, QStringLiteral("T"),
             {{"ZZ", "F"}});
    document(QStringLiteral("DHD"), QStringLiteral("DHD2"), QStringLiteral("01"), on(1), {{"A", 50}}, QStringLiteral("T"),
             {{"ZZ", "T"}});

    ModelInputs in{{}, QDate(2026, 12, 1), QDate(2026, 12, 21), QStringLiteral("0.75")};
    in.scope.department = QStringLiteral("01");
    QList<ProposedRow> rows = GenerateFromModel(main(), in);
    // A: 100 × 0.75 - 30 in stock - 20 on order = 25. B: 75 - 80 is below zero and is left out. N:
    // nothing sold, and a stock of -4 gives 4.
    EXPECT_EQ(proposal(rows), (Proposal{{"A", 25}, {"N", 4}}));
    ASSERT_EQ(rows.size(), 2);
    // The two kinds of sales, the stock and the open orders are reported apart, so the buyer can
    // follow the sum.
    EXPECT_DOUBLE_EQ(rows[0].XSDHSL, 40);
    EXPECT_DOUBLE_EQ(rows[0].XSCKSL, 60);
    EXPECT_DOUBLE_EQ(rows[0].SJKCSL, 30);
    EXPECT_DOUBLE_EQ(rows[0].CGDHSL, 20);
    EXPECT_EQ(rows[0].YPMC, QStringLiteral("药品A"));
    EXPECT_DOUBLE_EQ(rows[0].RT, 13);

    // An empty or wrong coefficient removes every row but the negative stock.
    for (const QString &coefficient : {QString(), QStringLiteral("x"), QStringLiteral("0.7.5")}) {
        // With a product of 0, A falls to 0 - 30 - 20 = -50. "0.7.5" must not be read as 0.7
        // either, as 70 - 50 would still propose 20.
        in.coefficient = coefficient;
        EXPECT_EQ(proposal(GenerateFromModel(main(), in)), (Proposal{{"N", 4}})) << coefficient.toStdString();
    }
}

TEST_P(OrderGeneratorTest, ModelRoundsTheProductToTheQuantityDecimals)
{
    // The inserted drugs have no stock and no open orders, so the rounded product is the proposal
    // itself.
    core::Settings().QtyDecimals = 0;
    drug(QStringLiteral("A"));
    drug(QStringLiteral("B"));
    document(QStringLiteral("XSD"), QStringLiteral("XSD1"), QStringLiteral("01"), on(6), {{"A", 3}, {"B", 5}});
    // Halves go up: 2.5 becomes 3 and 0.5 becomes 1, where rounding to the even neighbour would
    // give 2 and 0.
    const struct
    {
        const char *coefficient;
        Proposal expected;
    } cases[] = {
        {"0.75", {{"A", 2}, {"B", 4}}}, // 2.25 -> 2, 3.75 -> 4
        {"0.5", {{"A", 2}, {"B", 3}}},  // 1.5 -> 2, 2.5 -> 3
        {"0.1", {{"B", 1}}},            // 0.3 -> 0 is not proposed, 0.5 -> 1
    };
    for (const auto &c : cases) {
        const ModelInputs in{{}, QDate(2026, 12, 1), QDate(2026, 12, 21), QString::fromLatin1(c.coefficient)};
        EXPECT_EQ(proposal(GenerateFromModel(main(), in)), c.expected) << c.coefficient;
    }
}

TEST_P(OrderGeneratorTest, SalesOfTheLastDaysWithAndWithoutACeiling)
{
    // Uses the real clock, not the fixed December days of the other tests, because the generator
    // counts its days back from today.
    const QDateTime now = QDateTime::currentDateTime();
    for (const char *code : {"S1", "S2", "S3", "S4"})
        drug(QString::fromLatin1(code));
    document(QStringLiteral("XSD"), QStringLiteral("XSD1"), QStringLiteral("0101"), now.addDays(-30),
             {{"S1", 12}, {"S2", 4}, {"S3", 3}});
    document(QStringLiteral("XSD"), QStringLiteral("XSD2"), QStringLiteral("0101"), now.addDays(-31), {{"S4", 9}});
    // S4 was sold today as well, but on a line with N. Such lines do not count, so S4 stays out of
    // the 30 days.
    document(QStringLiteral("XSD"), QStringLiteral("XSD3"), QStringLiteral("0101"), now, {{"S4", 7}},
             QStringLiteral("T"), {{"CB_LINE", "N"}});
    stock(QStringLiteral("0101"), QStringLiteral("S1"), 7);
    stock(QStringLiteral("0101"), QStringLiteral("S3"), 2);
    stock(QStringLiteral("02"), QStringLiteral("S3"), 50); // outside the chosen department

    SalesInputs in;
    in.scope.department = QStringLiteral("01");
    in.days = QStringLiteral("abc"); // reset to 30
    // The proposal is the quantity sold, not reduced by the stock: S1 stays at 12 although 7 are
    // there.
    EXPECT_EQ(proposal(GenerateFromSales(main(), in)), (Proposal{{"S1", 12}, {"S2", 4}, {"S3", 3}}));
    in.ceiling = QStringLiteral("5");
    // S1 has 7, above the ceiling. S2 has no stock row and is dropped as well. S3 has 2 in the
    // chosen department, and the 50 in 02 are not held against it.
    EXPECT_EQ(proposal(GenerateFromSales(main(), in)), (Proposal{{"S3", 3}}));
    in.days = QStringLiteral("31");
    in.ceiling = QStringLiteral("lots"); // emptied: no ceiling
    // One more day brings in S4 with 9, not 16, as today's 7 on the N line are still left out.
    EXPECT_EQ(proposal(GenerateFromSales(main(), in)), (Proposal{{"S1", 12}, {"S2", 4}, {"S3", 3}, {"S4", 9}}));
    // Department 02 has stock but no sales.
    in.scope.department = QStringLiteral("02");
    EXPECT_TRUE(GenerateFromSales(main(), in).isEmpty());

    // Blanks around a number are cut off, and a ceiling that is no number becomes empty.
    SalesInputs texts{{}, QStringLiteral(" 7 "), QStringLiteral("x")};
    NormaliseSalesInputs(texts);
    EXPECT_EQ(texts.days, QStringLiteral("7"));
    EXPECT_EQ(texts.ceiling, QString());
}

TEST_P(OrderGeneratorTest, ReplenishmentPerRequesterAndAgainstOwnStock)
{
    drug(QStringLiteral("R"));
    drug(QStringLiteral("Q"));
    int n = 0;
    // Three shops ask for 10 each and hold 12, 10 and 3 themselves, so one has more than it asks
    // for, one exactly as much and one too little.
    for (const auto &[dept, own] : {std::pair{"0101", 12.0}, std::pair{"0102", 10.0}, std::pair{"0103", 3.0}}) {
        document(QStringLiteral("BHD"), QStringLiteral("BHD%1").arg(++n), QString::fromLatin1(dept), on(21), {{"R", 10}});
        stock(QString::fromLatin1(dept), QStringLiteral("R"), own);
    }
    document(QStringLiteral("BHD"), QStringLiteral("BHD9"), QStringLiteral("0101"), on(21), {{"Q", 99}},
             QStringLiteral("F")); // not audited
    document(QStringLiteral("BHD"), QStringLiteral("BHD8"), QStringLiteral("0101"), on(19), {{"Q", 99}}); // earlier
    stock(QStringLiteral("02"), QStringLiteral("R"), 12);

    ReplenishmentInputs in{{}, QDate(2026, 12, 20), QDate(2026, 12, 21), true};
    // A shop whose own stock covers its request is left out, at 10 against 10 too. The third
    // counts with its full 10, not with the 7 it lacks.
    EXPECT_EQ(proposal(GenerateFromReplenishment(main(), in)), (Proposal{{"R", 10}}));
    in.perRequester = false;
    in.scope.department = QStringLiteral("02");
    // The department now names whose stock is set against the requests, not who asked: 30 - 12 =
    // 18.
    EXPECT_EQ(proposal(GenerateFromReplenishment(main(), in)), (Proposal{{"R", 18}}));
    // The stock of the three shops is added up, 12 + 10 + 3, so a surplus in one covers a need in
    // another.
    in.scope.department = QStringLiteral("01"); // 25 in stock against 30 asked
    EXPECT_EQ(proposal(GenerateFromReplenishment(main(), in)), (Proposal{{"R", 5}}));
}

TEST_P(OrderGeneratorTest, DialogsHandOverOnlyWhatWasGenerated)
{
    drug(QStringLiteral("A"), 10, 50);
    const auto click = [](QDialog &d, const char *button) {
        d.findChild<QPushButton *>(QString::fromLatin1(button))->click();
        return d.result();
    };
    // Runs one dialog modally, with `act` as its user, and returns what the order would receive.
    // The responder knows the dialog by its object name.
    const auto runDialog = [&](OrderGeneratorDialog &dialog, std::function<int(QDialog &)> act) {
        lumora::testing::ScriptedResponder responder;
        responder.expectDialog(dialog.objectName(), std::move(act));
        ui::runModal(dialog);
        return dialog.chosenRows();
    };
    {
        TFormCG_DHD_ReferKC dialog(nullptr, QStringLiteral("G01"), QStringLiteral("01"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("根据最高与最低库存设置生成订单"));
        EXPECT_EQ(dialog.DepartmentCombo()->currentData().toString(), QStringLiteral("01"));
        EXPECT_TRUE(runDialog(dialog, [&](QDialog &d) { return click(d, "tbOK"); }).isEmpty()) << "确定 without 生成";
    }
    {
        TFormCG_DHD_ReferKC dialog(nullptr, QStringLiteral("G01"), QStringLiteral("01"));
        // Without stock A is proposed up to its maximum of 50; a second 生成 that added to the list
        // would leave two rows.
        const QList<ProposedRow> rows = runDialog(dialog, [&](QDialog &d) {
            click(d, "tbGenerate");
            click(d, "tbGenerate"); // a second run replaces the list
            return click(d, "tbOK");
        });
        EXPECT_EQ(proposal(rows), (Proposal{{"A", 50}}));
        // proposal() would hide a doubled drug, so the list's own count is checked too.
        EXPECT_EQ(dialog.List().RecordCount(), 1);
        EXPECT_EQ(dialog.List().FieldByName(QStringLiteral("MAXSL")).AsFloat(), 50);
    }
    {
        // Generated rows are dropped when the dialog is left by 退出.
        TFormCG_DHD_ReferKC dialog(nullptr, QStringLiteral("G01"), QStringLiteral("01"));
        EXPECT_TRUE(runDialog(dialog, [&](QDialog &d) {
                        click(d, "tbGenerate");
                        return click(d, "tbExit");
                    }).isEmpty())
            << "退出";
    }
}

TEST_P(OrderGeneratorTest, DialogsKeepTheirInputsInTheDhdSection)
{
    {
        TFormCG_DHD_ReferXS dialog(nullptr, QString(), QStringLiteral("%"));
        EXPECT_EQ(dialog.DaysEdit()->text(), QStringLiteral("30"));
        EXPECT_EQ(dialog.CeilingEdit()->text(), QString());
        dialog.DaysEdit()->setText(QStringLiteral("zz"));
        dialog.CeilingEdit()->setText(QStringLiteral("5"));
        dialog.tbGenerateClick();
        // The wrong text is replaced in the box itself, so the user sees the number that was used.
        EXPECT_EQ(dialog.DaysEdit()->text(), QStringLiteral("30")) << "corrected on 生成";
        // Typed after the last 生成, so only closing the dialog can store it.
        dialog.DaysEdit()->setText(QStringLiteral("14"));
        // Leaving without 确定 still keeps the inputs, as the settings read below show; accept() in
        // the next block does the same.
        dialog.reject();
    }
    {
        TFormCG_DHD_ReferMX dialog(nullptr, QString(), QStringLiteral("%"));
        EXPECT_EQ(dialog.CoefficientEdit()->text(), QStringLiteral("0.75"));
        // The model's period starts on the first of the month, while the replenishment dialog
        // below starts on the 21st.
        EXPECT_EQ(dialog.Period()->from(), QDate(2026, 12, 1));
        dialog.CoefficientEdit()->setText(QStringLiteral("1.2"));
        dialog.accept();
    }
    // Read once both dialogs are closed: each has stored its own keys without disturbing the
    // other's.
    const GeneratorSettings s = ReadGeneratorSettings();
    EXPECT_EQ(s.Days2, QStringLiteral("14"));
    EXPECT_EQ(s.KCSL, QStringLiteral("5"));
    EXPECT_EQ(s.XS, QStringLiteral("1.2"));

    TFormCG_DHD_ReferBH bh(nullptr, QString(), QStringLiteral("%"));
    EXPECT_EQ(bh.DepartmentLabel()->text(), QStringLiteral("补货部门："));
    // The choice changes what the department means, from the one asking to the one whose stock is
    // compared, and the label follows it.
    bh.AgainstOwnStock()->click();
    EXPECT_EQ(bh.DepartmentLabel()->text(), QStringLiteral("采购部门："));
    EXPECT_EQ(bh.Period()->from(), QDate(2026, 12, 21));
}

LUMORA_INSTANTIATE_ENGINES(OrderGeneratorTest);

} // namespace
} // namespace lumora::purchasing
