#pragma once

#include "core/figures/numbering.h"
#include "core/session/session.h"
#include "retail/counter/counter_slip.h"
#include "sales/slip/slip_hooks.h"
#include "sales/slip/tests/slip_fixture.h"

#include <memory>

// The counter slip over the sales fixture, with its windows answered by the test.
namespace lumora::retail::testing {

using namespace lumora;
using namespace lumora::retail;

// The counter's windows, answered by the test: every warning and note is kept.
class FakeWindows : public CounterWindows
{
public:
    QStringList warnings, notes;
    sales::BuyerIdentity buyer;
    void warn(const QString &text) override { warnings << text; }
    void inform(const QString &text) override { notes << text; }
    bool pickDrug(db::Dataset &, const QString &) override { return true; }
    bool pickCustomer(db::Dataset &) override { return true; }
    bool customerAccepted(const QString &, const QString &, int, const QDate &) override { return true; }
    // The limit each buyer-identity question stated.
    QStringList limitTexts;
    sales::BuyerIdentity buyerIdentity(const QString &, const QString &, const QString &limitText) override
    {
        limitTexts << limitText;
        return buyer;
    }
    std::optional<documents::BatchRow> chooseBatch(const QList<documents::BatchRow> &) override { return std::nullopt; }
    // The warehouse picker: each call noted with its department; `warehouse` empty cancels.
    QStringList warehousePicks;
    QString warehouse, warehouseName;
    bool chooseWarehouse(const QString &department, QString &code, QString &name) override
    {
        warehousePicks << department;
        code = warehouse;
        name = warehouseName;
        return !warehouse.isEmpty();
    }
};

// The sales fixture (department 01, warehouse 0101, customer C01, member M01, drug Y1 with batch
// P1 of 10) with a counter slip over it; a fixture's own drugs and settings go in configure().
class CounterTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Session().OperatorDept = QStringLiteral("01");
        core::Settings().DefaultCustomer = QStringLiteral("C01");
        core::Settings().SalePriceTrack.clear();
        core::Settings().DefaultTaxRate = 0;
        core::Settings().QtyDecimals = 2;
        core::Settings().AmountDecimals = 2;
        core::Settings().AllowNegativeStock = false;
        core::Settings().AutoBatchPicker = false;
        main().execute(QStringLiteral("update BM_YP set TM='6900001',DZ_FLAG='T',JF_FLAG='T',JLDW='盒' where BM='Y1'"));
        configure();
        if (HasFatalFailure())
            return;
        m_counter = std::make_unique<CounterSlip>(main(), std::make_unique<sales::SlipHooks>(), windows);
    }

    // Before the counter slip is made.
    virtual void configure() {}

    void TearDown() override
    {
        m_counter.reset();
        SlipTest::TearDown();
    }

    CounterSlip &counter() { return *m_counter; }

    void newSlip() { ASSERT_EQ(counter().load(core::NewDocumentNumber(QStringLiteral("XSD")), true, true), CounterSlip::Load::New); }

    void drug(const char *code, const QVariantMap &extra = {})
    {
        QVariantMap row{{"BM", code}, {"MC", code}, {"CB_FLAG", "A"}, {"YXQX", 730}, {"QY_FLAG", "T"}, {"JJ", 1},
                        {"RT", 0},    {"LSJ", 10},  {"PFJ", 8},       {"DZ_FLAG", "T"}, {"JF_FLAG", "T"}, {"JLDW", "盒"}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("BM_YP"), row);
    }

    FakeWindows windows;

private:
    std::unique_ptr<CounterSlip> m_counter;
};

} // namespace lumora::retail::testing
