/*
 * Builds the account set in SetUp and leaves one document engine, m_slip, open to the tests
 * through slip(), header(), lines() and settlement(). A test usually calls saveSlip, which fills
 * those datasets and saves them, then audit on the same open slip, and then reads the result back
 * with stock, number or partnerFigure. Those readers query the database directly and not the
 * engine's datasets, so they show what was really stored. The accessors all dereference m_slip, so
 * they work between a completed SetUp and TearDown.
 */
#pragma once

// A small account set for sales-slip tests: department 01 with warehouse 0101, a customer, a
// member with stored value, three settlement methods, a batch-managed drug with stock, and slips
// built through the engine's datasets as the form holds them.

#include "core/figures/numbering.h"
#include "core/session/settings.h"
#include "forms/documents/engine.h"
#include "sales/kinds.h"
#include "sales/slip/payment.h"
#include "sales/lines/pricing.h"
#include "sales/slip/slip_hooks.h"
#include "testing/core_fixture.h"

#include <QSqlQuery>

#include <memory>

namespace lumora::sales::testing {

// The defaults fit the stock row made in SetUp: three of drug Y1 at 5 from batch P1, an amount of
// 15, at the cost of 2 that the batch carries.
struct SlipLine
{
    QString drug = QStringLiteral("Y1");
    double quantity = 3;
    double price = 5;
    QString batch = QStringLiteral("P1");
    double cost = 2;
    QString gift = QStringLiteral("F");
    double floor = 0, ceiling = 0;
    // Written after the standard columns, so a key given here replaces the value that saveSlip
    // would have set.
    QVariantMap columns = {}; // further line columns
};

// One settlement row: method code, kind, amount, voucher numbers.
struct SlipPayment
{
    QString method;
    // Goes into the row's LX as given; saveSlip does not look it up, so it has to match the kind
    // that SetUp gave the method.
    int kind = kCash;
    double amount = 0;
    QString bills = {};
};

// The quantities and value of one KC_KCDTB row. The zeros are also the answer for a row that does
// not exist, so an emptied batch and an absent one look alike.
struct Stock
{
    double kcsl = 0, kysl = 0, kcje = 0, ydsl = 0;
};

class SlipTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // GoogleTest still calls TearDown after a skipped or failed SetUp; m_slip is then null,
        // and resetting it does nothing.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        core::LoadSystemSettings();
        RegisterSalesKinds();
        insert(QStringLiteral("BM_CK"), {{"BM", "0101"}, {"MC", "主仓库"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        partner("C01", "仁和药店", 2);
        partner("M01", "张三", 3);
        // partner() starts the balances at zero, so the member's 100 has to be set afterwards.
        main().execute(QStringLiteral("update BM_WLDW set CARD_YE=100,YUSYE=100,LJXF=0,LJJF=0,DXJF=0,SYJF=0 where BM='M01'"));
        // Emptied first so that the table holds just the methods inserted below.
        main().execute(QStringLiteral("delete from BM_JSFS"));
        method("C0", "现金", kCash);
        method("C2", "储值卡", kStoredValue);
        method("C4", "代金券", kVoucher);
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", "阿莫西林胶囊"}, {"CB_FLAG", "A"}, {"YXQX", 730},
                                         {"JXQX", 90}, {"QY_FLAG", "T"}, {"JJ", 1}, {"LSJ", 6}});
        // Ten pieces worth 20; the expiry is the one saveSlip writes on its lines.
        stockRow(QStringLiteral("P1"), 10, QDate(2027, 12, 31));
        // Comes after RegisterSalesKinds, because the kind found here is dereferenced without a
        // check.
        m_slip = std::make_unique<documents::DocumentEngine>(*documents::FindDocumentKind(kSalesSlipKind), main());
    }

    void TearDown() override
    {
        // The engine works on main(), so it is released before the base class takes the connection
        // down.
        m_slip.reset();
        CoreTest::TearDown();
    }

    // Type 2 is used for customers and 3 for members. With the balances at zero, a figure read
    // after an audit is what the audit posted.
    void partner(const char *code, const char *name, int type)
    {
        insert(QStringLiteral("BM_WLDW"), {{"BM", code}, {"MC", QString::fromUtf8(name)}, {"DWLX", type},
                                           {"LLBM", "01"}, {"QY_FLAG", "T"}, {"YINFYE", 0}, {"YINSYE", 0},
                                           {"YUSYE", 0}, {"YUFYE", 0}, {"WLYE", 0}});
    }

    void method(const char *code, const char *name, int kind)
    {
        insert(QStringLiteral("BM_JSFS"), {{"BM", code}, {"MC", QString::fromUtf8(name)}, {"LX", kind},
                                           {"KMBM", "1001"}, {"QY_FLAG", "T"}});
    }

    // The whole quantity is available and none reserved, and KCJE agrees with the cost of 2: ten
    // pieces give 20.
    void stockRow(const QString &batch, double quantity, const QDate &expiry, const QString &drug = QStringLiteral("Y1"))
    {
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"YPBM", drug},
                                            {"SCPH", batch}, {"YXQX", 730},
                                            {"YXQZ", QDateTime(expiry, QTime(0, 0))}, {"KCSL", quantity},
                                            {"KYSL", quantity}, {"YDSL", 0}, {"KCJE", quantity * 2}, {"CBJJ", 2},
                                            {"ZT", 0}});
    }

    // A new slip on the engine's datasets, saved as the save button does: the amounts follow the
    // lines, then the payments' rows; with no payment the first is cash for nothing.
    QString saveSlip(const QList<SlipLine> &slipLines, const QString &customer = QStringLiteral("C01"),
                     const QList<SlipPayment> &payments = {}, const QVariantMap &extra = {})
    {
        const QString number = core::NewDocumentNumber(kSalesSlipKind);
        slip().open(number);
        slip().create(number);
        QVariantMap values{{"DWBM", customer},  {"DWMC", customer},    {"BMBM", "01"},
                           {"BMMC", "总部"},     {"JBRBM", "0000"},     {"JBRMC", "管理员"},
                           {"JSFSBM", payments.isEmpty() ? QStringLiteral("C0") : payments.first().method},
                           {"RQ", QDateTime(QDate(2026, 12, 21), QTime(10, 30))},
                           {"SKQX", 30},        {"FS", 1},             {"LX", "批发"}};
        // Merged before anything is written to the header, so an extra value replaces the default
        // under the same key.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            values.insert(it.key(), it.value());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            header().FieldByName(it.key()).SetValue(it.value());
        header().Post();
        for (const SlipLine &s : slipLines) {
            lines().Append();
            slip().numberNewLine(100);
            // There is no discount or tax, so JE and HJ are both this product: 3 × 5 gives 15.
            const double amount = s.quantity * s.price;
            const QVariantMap line{
                {"YPBM", s.drug}, {"YPMC", QStringLiteral("阿莫西林胶囊")}, {"SCPH", s.batch}, {"CB", "A"},
                {"YXQX", 730}, {"JXQX", 90}, {"YXQZ", QDateTime(QDate(2027, 12, 31), QTime(0, 0))},
                {"XS", s.quantity}, {"SL", s.quantity}, {"YJ", s.price}, {"YJ_HS", s.price}, {"ZK", 100},
                {"DJ", s.price}, {"DJ_HS", s.price}, {"JE", amount}, {"RT", 0}, {"SE", 0}, {"HJ", amount},
                {"CBJJ", s.cost}, {"DJ_LSJ", 6}, {"DJ_ZDJ", s.floor}, {"DJ_ZGJ", s.ceiling}, {"CKBM", "0101"},
                {"CKMC", "主仓库"}, {"ZP", s.gift}, {"DZ", "T"}, {"JF", "T"}, {"JG", "F"}};
            for (auto it = line.cbegin(); it != line.cend(); ++it)
                lines().FieldByName(it.key()).SetValue(it.value());
            for (auto it = s.columns.cbegin(); it != s.columns.cend(); ++it)
                lines().FieldByName(it.key()).SetValue(it.value());
            lines().Post();
        }
        // Has to run once all lines are posted and before the payments, since YJS is read below to
        // work out the unsettled rest.
        const SlipTotals totals = RecalcSlipTotals(header(), lines());
        (void)totals;
        ApplyAmountDue(header(), settlement());
        const QList<SlipPayment> rows = payments.isEmpty() ? QList<SlipPayment>{{QStringLiteral("C0")}} : payments;
        double paid = 0;
        int xh = 0;
        for (const SlipPayment &p : rows) {
            settlement().Append();
            const QVariantMap row{{"ID", number}, {"XH", ++xh}, {"BM", p.method}, {"MC", p.method}, {"LX", p.kind},
                                  {"JSJE", p.amount}, {"SK", p.amount}, {"PH", p.bills}};
            for (auto it = row.cbegin(); it != row.cend(); ++it)
                settlement().FieldByName(it.key()).SetValue(it.value());
            settlement().Post();
            paid += p.amount;
        }
        // As the split dialog leaves the header: the paid part settled now, the rest unsettled.
        header().FieldByName(QStringLiteral("SK")).SetAsFloat(paid);
        header().FieldByName(QStringLiteral("XJS")).SetAsFloat(paid);
        header().FieldByName(QStringLiteral("EJS")).SetAsFloat(paid);
        // With 15 due and 10 paid, 5 stays unsettled.
        header().FieldByName(QStringLiteral("WJS"))
            .SetAsFloat(header().FieldByName(QStringLiteral("YJS")).AsFloat() - paid);
        header().Post();
        const documents::Outcome saved = slip().save(documents::SaveMode::Button);
        // A fatal assertion cannot be used in a function that returns a value, so after a failed
        // save the test goes on with the number.
        EXPECT_TRUE(saved.done()) << saved.text.toStdString();
        return number;
    }

    // Audits whatever slip the engine has open, so saveSlip comes first. The outcome is returned
    // unchecked, which lets a test expect a refusal.
    documents::Outcome audit(bool canLowPrice = false)
    {
        documents::PostingInput input = documents::PostingInput::fromSession();
        input.part<SlipPostingInput>().canLowPrice = canLowPrice;
        return slip().audit(input);
    }

    Stock stock(const QString &batch = QStringLiteral("P1"), const QString &warehouse = QStringLiteral("0101"))
    {
        QSqlQuery q = conn().query(QStringLiteral("select KCSL,KYSL,KCJE,YDSL from KC_KCDTB "
                                                  "where BMBM='01' and CKBM=? and YPBM='Y1' and SCPH=?"),
                                   {warehouse, batch});
        if (!q.next())
            return {};
        // The select lists its columns in the order of Stock's members; changing one order without
        // the other would swap figures silently.
        return Stock{q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble()};
    }

    QVariant value(const QString &sql, const QVariantList &params = {}) { return conn().scalar(sql, params); }
    // A null or missing result reads as 0 here and as an empty string in text().
    double number(const QString &sql, const QVariantList &params = {}) { return value(sql, params).toDouble(); }
    QString text(const QString &sql, const QVariantList &params = {}) { return value(sql, params).toString(); }
    // A column name cannot be bound as a parameter, so it is put into the statement and just the
    // code is bound.
    double partnerFigure(const char *code, const char *column)
    {
        return number(QStringLiteral("select %1 from BM_WLDW where BM=?").arg(QLatin1String(column)),
                      {QLatin1String(code)});
    }

    // The slip's engine made again with these hooks (the counter's, say).
    void useHooks(std::unique_ptr<documents::DocumentHooks> hooks)
    {
        // The previous engine is destroyed with its open slip, and references taken from header()
        // or lines() die with it. Call this before saveSlip.
        m_slip = std::make_unique<documents::DocumentEngine>(*documents::FindDocumentKind(kSalesSlipKind), main(),
                                                             std::move(hooks));
    }

    documents::DocumentEngine &slip() { return *m_slip; }
    // Throws std::bad_cast when useHooks installed hooks that are not SlipHooks.
    SlipHooks &hooks() { return dynamic_cast<SlipHooks &>(m_slip->hooks()); }
    db::Dataset &header() { return m_slip->header(); }
    db::Dataset &lines() { return m_slip->lines(); }
    db::Dataset &settlement() { return m_slip->settlement(); }

private:
    std::unique_ptr<documents::DocumentEngine> m_slip;
};

} // namespace lumora::sales::testing
