/*
 * Tests the counter return without its window: citing a sale or entering lines by hand, pricing,
 * the refund rows, saving, and the audit that moves stock, balances, points and insurance. The
 * fixture leaves an audited sale of 3 pieces at 5 with 7 in stock, and the helpers build returns
 * on it in the order the class needs: load a new number, cite or add lines, fill in the refund,
 * then save or audit. Several tests open a second return on another connection to play a second
 * till, and so check what the save or the audit decides once both have read the same state.
 * Questions and the insurance module are replaced by small fakes that record how they were called.
 */
#include "retail/counter/counter_return.h"

#include "core/figures/numbering.h"
#include "core/pickers/drug_pickers.h"
#include "core/session/insurance.h"
#include "core/session/session.h"
#include "purchasing/receiving/settlement_split.h"
#include "testing/responder.h"
#include "sales/return/return_hooks.h"
#include "sales/slip/tests/slip_fixture.h"

using namespace lumora;
using namespace lumora::documents;
using lumora::retail::CounterReturn;
using lumora::sales::testing::SlipLine;

namespace {

// Answers the questions of an audit without a dialog. `yes` is the answer given and `asked`
// collects the texts over all audits made with the same object. No card password is ever supplied,
// so an audit that passes with this object did not depend on one.
struct Cashier : retail::PostingQuestions
{
    bool yes = true;
    QStringList asked;
    bool ask(const QString &text) override
    {
        asked << text;
        return yes;
    }
    std::optional<QString> cardPassword(const QString &) override { return std::nullopt; }
};

// A reversing module that answers as told and counts its calls.
struct FakeReverser : core::InsuranceReverser
{
    // The members are static because the registered factory makes new objects, and the test has to
    // steer and count across them. The fixture does not reset them, so a test sets the values it
    // relies on itself.
    static inline bool accept = true;
    static inline int calls = 0;
    // Runs inside the reversal, so a test can change the database at the moment between the
    // insurance call and the posting. It has to be emptied again, since the function may refer to
    // the test's local variables.
    static inline std::function<void()> meanwhile;
    static inline int confirms = 0;
    static inline std::function<void()> onConfirm;
    bool reverse(const QString &, const QString &, QString *reason) override
    {
        ++calls;
        if (meanwhile)
            meanwhile();
        if (!accept)
            *reason = QStringLiteral("医保冲销被拒绝");
        return accept;
    }
    void confirm(const QString &, const QString &) override
    {
        ++confirms;
        if (onConfirm)
            onConfirm();
    }
};

// Gives each test one audited sale and the means to build a return in a single call. The helpers
// check their own steps with EXPECT, so a failed preparation shows up in the test that used it.
class CounterReturnTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // As the base set-up can skip or fail, the database must not be touched until both have
        // been ruled out.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_settings = core::Settings();
        // The default method C0 goes into the settings after they were copied. One test clears it
        // again to see where a return gets its method without it.
        core::Settings().DefaultSettlement = QStringLiteral("C0");
        // The administrator returns for the department's first salesperson.
        core::Session().OperatorDept = QStringLiteral("01");
        insert(QStringLiteral("BM_YG"), {{"BM", "0101"}, {"MC", "王营业"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        main().execute(QStringLiteral("update GG_XTBL set LIMIT_XSD='F'"));
        // Sold: 3 of batch P1 at 5, cost 2; stock 10 → 7.
        m_sale = saveSlip({SlipLine{.quantity = 3, .price = 5}});
        ASSERT_TRUE(audit().done());
    }

    void TearDown() override
    {
        if (!IsSkipped())
            core::Settings() = m_settings;
        // The registry is global, so the fake is replaced by an empty factory. Otherwise the next
        // test would find a reversing module where it expects none.
        core::RegisterInsuranceReverser(QStringLiteral("中软"), {});
        SlipTest::TearDown();
    }

    // A new return on `c` citing the sale.
    std::unique_ptr<CounterReturn> cite(db::Connection &c, QString *refusal = nullptr)
    {
        auto r = std::make_unique<CounterReturn>(c);
        EXPECT_EQ(r->load(core::NewDocumentNumber(sales::kSalesReturnKind), true, true), CounterReturn::Load::New);
        const QString why = r->citeSale(m_sale);
        if (refusal)
            *refusal = why;
        else
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        return r;
    }

    // The refund as the dialog leaves it: one cash row.
    static void refund(CounterReturn &r, double amount)
    {
        db::Dataset &js = r.engine().settlement();
        js.Append();
        const QVariantMap row{{"ID", r.engine().number()}, {"XH", 1}, {"BM", "C0"}, {"MC", "现金"}, {"LX", 0},
                              {"JSJE", amount}};
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            js.FieldByName(it.key()).SetValue(it.value());
        js.Post();
        r.header().FieldByName(QStringLiteral("XJS")).SetAsFloat(amount);
        r.header().Post();
        // Has to come last: until the totals are worked out again, the header does not reflect the
        // amount just entered.
        r.recalcTotals();
    }

    // A new return by hand for `customer` with one line of `quantity` of Y1 batch P1.
    std::unique_ptr<CounterReturn> byHand(const QString &customer, double quantity)
    {
        auto r = std::make_unique<CounterReturn>(main());
        EXPECT_EQ(r->load(core::NewDocumentNumber(sales::kSalesReturnKind), true, true), CounterReturn::Load::New);
        r->header().FieldByName(QStringLiteral("DWBM")).SetAsString(customer);
        r->header().FieldByName(QStringLiteral("DWMC")).SetAsString(customer);
        r->header().FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
        r->header().Post();
        QString why;
        EXPECT_TRUE(r->addLine(QStringLiteral("Y1"), retail::EntryMode::Chosen, &why)) << why.toStdString();
        // The quantity is set before the batch, while the line just added is still the current
        // one.
        EXPECT_TRUE(r->setQuantity(quantity).isEmpty());
        r->lines().Edit();
        r->lines().FieldByName(QStringLiteral("SCPH")).SetAsString(QStringLiteral("P1"));
        r->lines().FieldByName(QStringLiteral("YXQZ")).SetAsDateTime(QDateTime(QDate(2027, 12, 31), QTime(0, 0)));
        r->lines().Post();
        // The header fields and cells were written directly, so the totals are worked out once
        // more before the return is handed over.
        r->recalcTotals();
        return r;
    }

    // One refund row of `method` (kind `kind`) as the dialog leaves it.
    static void refundBy(CounterReturn &r, const QString &method, int kind, double amount)
    {
        db::Dataset &js = r.engine().settlement();
        js.Append();
        const QVariantMap row{{"ID", r.engine().number()}, {"XH", js.RecordCount()}, {"BM", method}, {"MC", method},
                              {"LX", kind}, {"JSJE", amount}};
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            js.FieldByName(it.key()).SetValue(it.value());
        js.Post();
        r.header().FieldByName(QStringLiteral("XJS")).SetAsFloat(amount);
        r.header().Post();
        r.recalcTotals();
    }

    // The return's insurance row as the refund dialog fills it from the insured sale's.
    void insure(CounterReturn &r)
    {
        db::Dataset &yb = r.engine().documentDataset(QStringLiteral("YB_JSXX"));
        yb.Append();
        yb.FieldByName(QStringLiteral("DJLX")).SetAsString(sales::kSalesReturnKind);
        yb.FieldByName(QStringLiteral("DJID")).SetAsString(r.engine().number());
        // "0" stands for not yet reversed. The audit changes it to "1" after the reversal, and
        // that is how a retry knows the work is done.
        yb.FieldByName(QStringLiteral("Status")).SetAsString(QStringLiteral("0"));
        yb.Post();
    }

    QString insuranceStatus(const QString &number)
    {
        return text(QStringLiteral("select Status from YB_JSXX where DJLX='XTD' and DJID=?"), {number});
    }

    // The sale that cite refers to. A test may replace it with a sale of its own before citing.
    QString m_sale;
    core::SettingsVars m_settings;
};

TEST_P(CounterReturnTest, ACitationCopiesTheSaleAndEveryPathKeepsWithinWhatIsLeft)
{
    auto first = cite(main());
    ASSERT_EQ(first->lines().RecordCount(), 1);
    EXPECT_DOUBLE_EQ(first->lines().FieldByName(QStringLiteral("XS")).AsFloat(), 3);
    EXPECT_DOUBLE_EQ(first->lines().FieldByName(QStringLiteral("XSSL")).AsFloat(), 3);
    EXPECT_EQ(first->lines().FieldByName(QStringLiteral("SCPH")).AsString(), QStringLiteral("P1"));
    EXPECT_DOUBLE_EQ(first->header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 15);
    // The cap is XSSL, the quantity still open on the sale. Setting 4 directly and scanning "+4"
    // both run into it and leave the 3 as it was.
    EXPECT_EQ(first->setQuantity(4), retail::kReturnAboveSold);
    QString why;
    EXPECT_FALSE(first->scan(QStringLiteral("+4"), &why));
    EXPECT_EQ(why, retail::kReturnAboveSold);
    EXPECT_TRUE(first->setQuantity(2).isEmpty());
    // Two pieces at 5 give 10 due, and the refund below matches that.
    EXPECT_DOUBLE_EQ(first->header().FieldByName(QStringLiteral("YJS")).AsFloat(), 10);
    refund(*first, 10);
    const Outcome saved = first->save(false);
    ASSERT_TRUE(saved.done()) << saved.text.toStdString();
    EXPECT_EQ(text(QStringLiteral("select ID_XSD from XTD_ZB where ID=?"), {first->engine().number()}), m_sale);
    EXPECT_TRUE(text(QStringLiteral("select ZY from XTD_ZB where ID=?"), {first->engine().number()})
                    .startsWith(QStringLiteral("零售退货")));

    // Without the switch a second return may cite the sale, but only for what is left.
    auto second = cite(main());
    ASSERT_EQ(second->lines().RecordCount(), 1);
    // The first return was saved and not audited, yet its 2 pieces already count: 3 − 2 = 1 is
    // left. So a stored return uses up the sale, whether it has been posted or not.
    EXPECT_DOUBLE_EQ(second->lines().FieldByName(QStringLiteral("XSSL")).AsFloat(), 1);
    EXPECT_EQ(second->setQuantity(2), retail::kReturnAboveSold);

    // Everything returned: a third citation finds nothing left.
    ASSERT_TRUE(second->save(false).done());
    // With 2 + 1 = 3 pieces returned the citation itself still succeeds. It just brings no lines,
    // which is different from the refusal given when the switch allows a single return.
    auto third = cite(main());
    EXPECT_EQ(third->lines().RecordCount(), 0);
}

TEST_P(CounterReturnTest, TheSwitchAllowsOneReturnOfASaleAndAMissingCustomerTakesNoLines)
{
    main().execute(QStringLiteral("update GG_XTBL set LIMIT_XSD='T'"));
    auto first = cite(main());
    EXPECT_TRUE(first->needsSaleSlip());
    ASSERT_TRUE(first->save(false).done());
    QString refusal;
    auto second = cite(main(), &refusal);
    EXPECT_EQ(refusal, retail::kSaleAlreadyReturned);
    EXPECT_EQ(second->lines().RecordCount(), 0);

    // Removes the first return, so the next citation is not stopped by the switch and gets as far
    // as the customer check.
    main().execute(QStringLiteral("delete from XTD_ZB"));
    main().execute(QStringLiteral("delete from BM_WLDW where BM='C01'"));
    auto orphan = cite(main(), &refusal);
    // A refused citation leaves no lines behind, so the return is not left half filled.
    EXPECT_EQ(refusal, retail::kCitedCustomerMissing);
    EXPECT_EQ(orphan->lines().RecordCount(), 0);
}

// Two tills cite one sale before either saves: the save transaction decides.
TEST_P(CounterReturnTest, TwoTillsCitingOneSaleOneSaves)
{
    for (const bool needsSlip : {true, false}) {
        SCOPED_TRACE(needsSlip);
        // Both tables are emptied so that the second pass does not meet the return saved in the
        // first.
        main().execute(QStringLiteral("delete from XTD_MX"));
        main().execute(QStringLiteral("delete from XTD_ZB"));
        main().execute(QStringLiteral("update GG_XTBL set LIMIT_XSD=?"), {needsSlip ? "T" : "F"});
        // Both citations are made before either save, so both see all 3 pieces as open. The checks
        // made while citing cannot tell the tills apart, and the save has to check again.
        auto a = cite(main());
        auto b = cite(conn());
        ASSERT_TRUE(a->save(false).done());
        const Outcome late = b->save(false);
        EXPECT_FALSE(late.done());
        // With the switch on, the second save fails because a return of the sale exists. With it
        // off, it fails because 3 pieces are asked for and 0 are left.
        EXPECT_EQ(late.text, needsSlip ? retail::kSaleAlreadyReturned : retail::kReturnAboveSold);
        // The late return must leave no header row at all, hence one row in the table and not two.
        EXPECT_EQ(number(QStringLiteral("select count(*) from XTD_ZB")), 1);
    }
}

TEST_P(CounterReturnTest, TheAuditTakesTheGoodsBackAtTheirSaleCostAndAZeroRefundBecomesAPayable)
{
    // A set without a default method: the refund, not the save, gives the return its method.
    core::Settings().DefaultSettlement.clear();
    auto r = cite(main());
    Cashier cashier;
    cashier.yes = false;
    // A refund of nothing has to be confirmed. Answering no ends in Aborted, which is a status of
    // its own, and the question appears once.
    EXPECT_EQ(r->audit(documents::PostingInput::fromSession(), cashier).status, Outcome::Status::Aborted);
    EXPECT_EQ(cashier.asked, QStringList{retail::kZeroRefundQuestion});
    // Stored, unaudited, nothing posted.
    EXPECT_EQ(text(QStringLiteral("select SH from XTD_ZB where ID=?"), {r->engine().number()}), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(stock().kcsl, 7);

    // A different average cost: the goods still come back at the sale's 2 each.
    main().execute(QStringLiteral("update KC_KCDTB set KCJE=35,CBJJ=5 where SCPH='P1'"));
    cashier.yes = true;
    // The same object is audited again after the abort, so a return that is already stored can go
    // on from where it stopped.
    const Outcome done = r->audit(documents::PostingInput::fromSession(), cashier);
    ASSERT_TRUE(done.done()) << done.text.toStdString();
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);
    EXPECT_DOUBLE_EQ(stock().kcje, 41);
    // Nothing was paid out, so the whole 3 × 5 = 15 becomes what is owed to the customer.
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINFYE"), 15);
    EXPECT_EQ(text(QStringLiteral("select SH from XTD_ZB where ID=?"), {r->engine().number()}), QStringLiteral("T"));
    // The handover finds the return by the auditor's code.
    EXPECT_EQ(text(QStringLiteral("select SHRBM from XTD_ZB where ID=?"), {r->engine().number()}),
              core::Session().OperatorCode);
}

// A member's taxed counter sale with a gift, cited and returned whole: the points it earned go
// back, and the member's figures are where they started.
TEST_P(CounterReturnTest, AMembersTaxedSaleReturnedWholeGivesBackItsPoints)
{
    // One yuan earns one point. It is set before the sale is posted, since that is when the points
    // are earned.
    core::Settings().YuanPerPoint = 1;
    useHooks(retail::MakeCounterHooks());
    // m_sale now names the member's slip, so the later citation uses it instead of the fixture's
    // sale. The taxed line is 2 × 50 = 100 without tax and 2 × 56.5 = 113 with it.
    m_sale = saveSlip({SlipLine{.quantity = 2, .price = 50,
                                .columns = {{"YJ_HS", 56.5}, {"DJ_HS", 56.5}, {"RT", 13}, {"SE", 13}, {"HJ", 113}}},
                       // A gift keeps its price and is sold for nothing.
                       SlipLine{.quantity = 1, .price = 50, .gift = QStringLiteral("T"),
                                .columns = {{"DJ_HS", 56.5}, {"RT", 13}, {"JE", 0}, {"SE", 0}, {"HJ", 0}}}},
                      QStringLiteral("M01"), {{QStringLiteral("C0"), sales::kCash, 113}});
    Cashier cashier;
    const Outcome posted = retail::PostCounterSlip(slip(), documents::PostingInput::fromSession(), {.allowArrears = true}, cashier);
    ASSERT_TRUE(posted.done()) << posted.text.toStdString();
    // The points follow the amount without tax: 100 and not 113. The gift adds none.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select BCJF from XSD_ZB where ID=?"), {m_sale}), 100);

    auto r = cite(main());
    // The gift is cited too, so it goes back to stock with the rest, but it adds nothing to either
    // total.
    ASSERT_EQ(r->lines().RecordCount(), 2);
    EXPECT_DOUBLE_EQ(r->header().FieldByName(QStringLiteral("ZJE")).AsFloat(), 100);
    EXPECT_DOUBLE_EQ(r->header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 113);
    // The refund is the amount with tax, as the member paid it. Anything less would leave a
    // remainder in the balances checked below.
    refund(*r, 113);
    const Outcome returned = r->audit(documents::PostingInput::fromSession(), cashier);
    ASSERT_TRUE(returned.done()) << returned.text.toStdString();
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select BCJF from XTD_ZB where ID=?"), {r->engine().number()}), 100);
    // Sale and return have to cancel out in each of these figures. A mismatch between the two
    // postings would leave a value other than 0.
    for (const char *figure : {"LJJF", "SYJF", "LJXF", "YINSYE", "YINFYE"})
        EXPECT_DOUBLE_EQ(partnerFigure("M01", figure), 0) << figure;
}

TEST_P(CounterReturnTest, TheInsuredSaleIsReversedOnceOutsideTheTransaction)
{
    core::Settings().YbInterfaceType = QStringLiteral("中软");
    // The sale gets its insurance row by hand, with Status "1", which marks it as settled and so
    // as something to reverse.
    insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XSD"}, {"DJID", m_sale}, {"Status", "1"}, {"TCZF", 10}});
    Cashier cashier;
    // No reversing module: refused before anything is stored.
    {
        auto r = cite(main());
        insure(*r);
        refund(*r, 15);
        EXPECT_FALSE(r->audit(documents::PostingInput::fromSession(), cashier).done());
        // Without a module the audit stops before the save, so not even an unaudited return is
        // left. A refusal by the module, tested next, does leave the return stored.
        EXPECT_EQ(number(QStringLiteral("select count(*) from XTD_ZB")), 0);
    }
    core::RegisterInsuranceReverser(QStringLiteral("中软"), [] { return std::make_unique<FakeReverser>(); });
    // The counters are static, so they are set to 0 here and counted up through the rest of the
    // test.
    FakeReverser::calls = 0;
    FakeReverser::confirms = 0;
    FakeReverser::accept = false;
    auto r = cite(main());
    insure(*r);
    refund(*r, 15);
    const QString number_ = r->engine().number();
    const Outcome refused = r->audit(documents::PostingInput::fromSession(), cashier);
    EXPECT_EQ(refused.text, QStringLiteral("医保冲销被拒绝"));
    EXPECT_EQ(text(QStringLiteral("select SH from XTD_ZB where ID=?"), {number_}), QStringLiteral("F"));
    // A refused reversal is not recorded as done, so the status stays "0" and a later audit will
    // try again.
    EXPECT_EQ(insuranceStatus(number_), QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(stock().kcsl, 7);

    // Reopened elsewhere, the return still knows its sale and reverses it. Another till audits
    // it just after the reversal: the audit fails, the reversal stays recorded.
    FakeReverser::accept = true;
    CounterReturn reopened(conn());
    ASSERT_EQ(reopened.load(number_, true, true), CounterReturn::Load::Stored);
    // The cited sale is read back from the stored return. Without it the reopened return could not
    // name the sale to be reversed.
    EXPECT_EQ(reopened.citedSale(), m_sale);
    // The update goes through the first connection while the return on the second is inside the
    // reversal. This is possible because the reversal runs outside the posting transaction.
    FakeReverser::meanwhile = [&] { main().execute(QStringLiteral("update XTD_ZB set SH='T' where ID=?"), {number_}); };
    EXPECT_FALSE(reopened.audit(documents::PostingInput::fromSession(), cashier).done());
    FakeReverser::meanwhile = {};
    // One call was refused and one accepted, which makes two. The retry further down must not
    // raise this number.
    EXPECT_EQ(FakeReverser::calls, 2);
    EXPECT_EQ(FakeReverser::confirms, 0) << "the audit failed: nothing to confirm";
    // The reversal cannot be undone by rolling back, so its record has to outlast the failed
    // audit. If "1" were lost, the retry would reverse the same sale again.
    EXPECT_EQ(insuranceStatus(number_), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(stock().kcsl, 7);

    // The retry posts without reversing twice.
    main().execute(QStringLiteral("update XTD_ZB set SH='F' where ID=?"), {number_});
    // The return is loaded again so that it takes in the reset SH and the recorded status, and not
    // what it held before the failed audit.
    ASSERT_EQ(reopened.load(number_, true, true), CounterReturn::Load::Stored);
    // The confirmation comes after the commit: another connection already sees the audit.
    QString auditedWhenConfirmed;
    FakeReverser::onConfirm = [&] {
        auditedWhenConfirmed = text(QStringLiteral("select SH from XTD_ZB where ID=?"), {number_});
    };
    const Outcome done = reopened.audit(documents::PostingInput::fromSession(), cashier);
    // The function refers to local variables of this test, so it is removed as soon as the audit
    // is over.
    FakeReverser::onConfirm = {};
    ASSERT_TRUE(done.done()) << done.text.toStdString();
    EXPECT_EQ(FakeReverser::calls, 2);
    EXPECT_EQ(FakeReverser::confirms, 1);
    EXPECT_EQ(auditedWhenConfirmed, QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);
}

// A line by hand carries no sold quantity: any quantity, and a rescan with LJ adds to it.
TEST_P(CounterReturnTest, LinesByHandTakeAnyQuantityAndTheStoredValueGoesBackOntoAMembersCard)
{
    auto r = byHand(QStringLiteral("M01"), 20);
    EXPECT_DOUBLE_EQ(r->lines().FieldByName(QStringLiteral("SL")).AsFloat(), 20);
    // XSSL is null and not 0. Null means that no sale limits the line, whereas 0 would read as
    // nothing left to return.
    EXPECT_TRUE(r->lines().FieldByName(QStringLiteral("XSSL")).IsNull());
    EXPECT_DOUBLE_EQ(r->lines().FieldByName(QStringLiteral("DJ")).AsFloat(), 6);
    EXPECT_DOUBLE_EQ(r->header().FieldByName(QStringLiteral("YJS")).AsFloat(), 120);
    // With accumulate on, scanning the same drug raises the quantity of the line, 20 + 1 = 21,
    // instead of adding a second line.
    r->accumulate = true;
    ASSERT_TRUE(r->addLine(QStringLiteral("Y1"), retail::EntryMode::Scanned));
    EXPECT_EQ(r->lines().RecordCount(), 1);
    EXPECT_DOUBLE_EQ(r->lines().FieldByName(QStringLiteral("XS")).AsFloat(), 21);
    QString why;
    // A cited line's cap holds for "+n" as well; a line by hand takes it.
    EXPECT_TRUE(r->scan(QStringLiteral("+7"), &why)) << why.toStdString();
    EXPECT_DOUBLE_EQ(r->lines().FieldByName(QStringLiteral("XS")).AsFloat(), 7);
    EXPECT_FALSE(r->addLine(QStringLiteral("Q9"), retail::EntryMode::Typed, &why));
    EXPECT_EQ(why, QStringLiteral("无符合条件的药品(Q9)！"));
    // Longer than any code, and a "%" only itself, not every drug with initials.
    main().execute(QStringLiteral("update BM_YP set JP='GCP' where BM='Y1'"));
    // The text is refused as an unknown drug and must not fail in the query or flood the message,
    // which shows its first 40 characters and an ellipsis.
    const QString runOn(100000, QLatin1Char('6'));
    // The message repeats only a long text's beginning.
    for (const auto &[typed, shown] : {std::pair{runOn, runOn.left(40) + QStringLiteral("…")},
                                       std::pair{QStringLiteral("%"), QStringLiteral("%")}}) {
        EXPECT_FALSE(r->addLine(typed, retail::EntryMode::Scanned, &why));
        EXPECT_EQ(why, QStringLiteral("无符合条件的药品(") + shown + QStringLiteral(")！"));
    }
    EXPECT_EQ(r->lines().RecordCount(), 1);
    ASSERT_TRUE(r->setQuantity(5).isEmpty());

    // Five pieces at 6 make 30, refunded in full as stored value. The member's 100 in advance
    // therefore becomes 130.
    refundBy(*r, QStringLiteral("C2"), sales::kStoredValue, 30);
    Cashier cashier;
    const Outcome done = r->audit(documents::PostingInput::fromSession(), cashier);
    ASSERT_TRUE(done.done()) << done.text.toStdString();
    // The zero-refund question does not come up, because the refund rows cover the whole amount
    // due.
    EXPECT_TRUE(cashier.asked.isEmpty());
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "CARD_YE"), 130);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "YUSYE"), 130);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "LJXF"), -30);
    // Stock rises from 7 to 7 + 5 = 12. The 7 were worth 14 at cost 2, and the 5 come back at the
    // purchase price of 1.
    EXPECT_DOUBLE_EQ(stock().kcsl, 12);
    // Goods by hand come back at the drug's purchase price.
    EXPECT_DOUBLE_EQ(stock().kcje, 14 + 5);
}

TEST_P(CounterReturnTest, ASupervisionCodeScannedTwiceIsRefusedTheSecondTime)
{
    // The code scanned below begins with these seven digits, and that is how the drug is found
    // from a supervision code.
    main().execute(QStringLiteral("update BM_YP set ID='8123456' where BM='Y1'"));
    auto r = byHand(QStringLiteral("C01"), 1);
    const QString code = QStringLiteral("81234567890123456789");
    QString why;
    ASSERT_TRUE(r->scan(code, &why)) << why.toStdString();
    // The scan adds a line of its own beside the one entered by hand, even though both are for the
    // same drug.
    EXPECT_EQ(r->lines().RecordCount(), 2);
    EXPECT_EQ(r->engine().codes().RecordCount(), 1);
    // The UID ties the line to its row in the codes table, so that the two can be treated
    // together.
    EXPECT_FALSE(r->lines().FieldByName(QStringLiteral("UID")).AsString().isEmpty());
    EXPECT_FALSE(r->scan(code, &why));
    EXPECT_EQ(why, QStringLiteral("该电子监管码重复(已扫过)！"));
    // The repeated code is refused before a line is added, so the count stays at 2.
    EXPECT_EQ(r->lines().RecordCount(), 2);
}

TEST_P(CounterReturnTest, TheRefundRowsAreCheckedAgainstTheCustomer)
{
    main().execute(QStringLiteral("insert into BM_JSFS (BM,MC,LX,KMBM,QY_FLAG) values ('C8','积分兑现',?,'1001','T')"),
                   {sales::kPointsToCash});
    // `pointsPerYuan` is the exchange rate in force and an empty `refusal` means that the save
    // succeeds. The cases separate two rules: both methods need a member, and points into cash
    // also needs a rate above 0.
    const struct
    {
        const char *customer, *method;
        int kind;
        double pointsPerYuan;
        const char *refusal;
    } cases[] = {
        {"C01", "C2", sales::kStoredValue, 0, "普通客户不能使用[储值卡]结算方式！"},
        {"C01", "C8", sales::kPointsToCash, 10, "普通客户不能使用[积分兑现金]结算方式！"},
        {"M01", "C8", sales::kPointsToCash, 0, "系统中没有设置积分兑现金的比例，不能使用[积分兑现金]结算方式！"},
        {"M01", "C8", sales::kPointsToCash, 10, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.customer) + c.method + std::to_string(c.pointsPerYuan));
        // Set before the return is built, so the whole case runs at one rate.
        core::Settings().PointsPerYuan = c.pointsPerYuan;
        auto r = byHand(QLatin1String(c.customer), 1);
        refundBy(*r, QLatin1String(c.method), c.kind, 3.57);
        const Outcome saved = r->save(false);
        // A successful save carries an empty text, so this comparison serves both outcomes.
        EXPECT_EQ(saved.text, QString::fromUtf8(c.refusal));
        if (saved.done()) {
            // Trunc(3.57 × 10) points given back.
            EXPECT_DOUBLE_EQ(number(QStringLiteral("select DXJF from XTD_JS where ID=?"), {r->engine().number()}), 35);
            EXPECT_DOUBLE_EQ(number(QStringLiteral("select DXJF from XTD_ZB where ID=?"), {r->engine().number()}), 35);
        } else {
            // The check comes before anything is written, so a refused refund leaves no header
            // behind.
            EXPECT_EQ(number(QStringLiteral("select count(*) from XTD_ZB where ID=?"), {r->engine().number()}), 0);
        }
    }
}

// One return audited from two tills: posted once.
TEST_P(CounterReturnTest, AReturnAuditedFromTwoTillsPostsOnce)
{
    auto a = cite(main());
    refund(*a, 15);
    ASSERT_TRUE(a->save(false).done());
    CounterReturn b(conn());
    // The second till loads the return before the first one audits it, so it still believes the
    // return to be open.
    ASSERT_EQ(b.load(a->engine().number(), true, true), CounterReturn::Load::Stored);
    Cashier cashier;
    ASSERT_TRUE(a->audit(documents::PostingInput::fromSession(), cashier).done());
    // The audit compares with the database and not with what was loaded. StateChanged tells the
    // caller to reload, and the 3 pieces are put back once: 7 + 3 = 10.
    EXPECT_EQ(b.audit(documents::PostingInput::fromSession(), cashier).status, Outcome::Status::StateChanged);
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);
}

// The refund dialog for the counter return: a row per method but the multi-method entry, the
// insured part locked on the insurance row and copied into the return's insurance row.
TEST_P(CounterReturnTest, TheRefundDialogSplitsWithinTheDueAndCarriesTheInsuranceBack)
{
    method("C3", "医保", 3);
    method("C9", "多帐户", 9);
    // The insured share is TCZF + GRZF = 4 + 2 = 6, and this is the amount expected on the
    // insurance row of the dialog.
    insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XSD"}, {"DJID", m_sale}, {"PersonCode", "P001"}, {"SettlementNumber", "S9"},
                                       {"Status", "1"}, {"TCZF", 4}, {"GRZF", 2}, {"HJ", 6}});
    auto r = cite(main());
    // Opened after the two methods were added above, so that the dialog is offered them as well.
    db::Dataset methods(&main());
    methods.SetSQL(QStringLiteral("select * from BM_JSFS where QY_FLAG='T' order by BM"));
    methods.Open();
    db::Dataset &rows = r->engine().settlement();
    db::Dataset &insurance = r->engine().documentDataset(QStringLiteral("YB_JSXX"));
    lumora::testing::ScriptedResponder responder;
    // Returns the amount for a method code, or −1 if there is no such row. It also leaves the
    // dataset on the row it found, and the calls below that ignore the result use it to choose the
    // row to edit.
    auto amountOf = [&rows](const char *code) {
        for (int row = 1; row <= rows.RecordCount(); ++row) {
            rows.SetRecNo(row);
            if (rows.FieldByName(QStringLiteral("BM")).AsString() == QLatin1String(code))
                return rows.FieldByName(QStringLiteral("JSJE")).AsFloat();
        }
        return -1.0;
    };
    {
        // Cancelled: no rows left.
        purchasing::TFormAssignJE1 d(nullptr, r->header(), rows, methods, retail::kCounterReturnKind, &insurance, m_sale);
        // The dialog fills the rows when it is constructed, before it is shown. C9 gets no row
        // because it stands for a settlement by several methods.
        EXPECT_EQ(rows.RecordCount(), 4); // C0, C2, C3, C4
        EXPECT_DOUBLE_EQ(amountOf("C3"), 6);
        d.done(QDialog::Rejected);
        // Cancelling has to empty the rows, since they belong to the return and would otherwise be
        // saved with it.
        EXPECT_EQ(rows.RecordCount(), 0);
    }
    purchasing::TFormAssignJE1 d(nullptr, r->header(), rows, methods, retail::kCounterReturnKind, &insurance, m_sale);
    amountOf("C3");
    responder.expectMessage(QStringLiteral("当前结算方式不能修改[结算金额]！"), ui::Answer::Ok);
    rows.FieldByName(QStringLiteral("JSJE")).SetText(QStringLiteral("9"));
    rows.Post();
    // The typed 9 is discarded and the insured 6 stays, because the cashier cannot decide what the
    // insurance takes back.
    EXPECT_DOUBLE_EQ(amountOf("C3"), 6);
    amountOf("C0");
    // 10 + 6 = 16 is more than the 15 due, so OK is refused and the dialog stays open for a
    // correction.
    rows.FieldByName(QStringLiteral("JSJE")).SetText(QStringLiteral("10"));
    rows.Post();
    responder.expectMessage(QStringLiteral("[结算金额]合计不能大于[应付]！"), ui::Answer::Ok);
    d.btOKClick();
    EXPECT_FALSE(d.Confirmed());
    amountOf("C0");
    rows.FieldByName(QStringLiteral("JSJE")).SetText(QStringLiteral("5"));
    rows.Post();
    d.btOKClick();
    ASSERT_TRUE(d.Confirmed());
    // C0 5 and C3 6 stay, numbered 1 and 2; two rows: the multi-method entry.
    ASSERT_EQ(rows.RecordCount(), 2);
    rows.SetRecNo(2);
    EXPECT_EQ(rows.FieldByName(QStringLiteral("XH")).AsInteger(), 2);
    // With two methods in use the header cannot name either of them, so it takes the entry for
    // several methods. 5 + 6 = 11 is settled, which leaves 15 − 11 = 4 open.
    EXPECT_EQ(r->header().FieldByName(QStringLiteral("JSFSBM")).AsString(), QStringLiteral("C9"));
    EXPECT_DOUBLE_EQ(r->header().FieldByName(QStringLiteral("XJS")).AsFloat(), 11);
    EXPECT_DOUBLE_EQ(r->header().FieldByName(QStringLiteral("WJS")).AsFloat(), 4);
    ASSERT_FALSE(insurance.IsEmpty());
    EXPECT_EQ(insurance.FieldByName(QStringLiteral("SettlementNumber")).AsString(), QStringLiteral("S9"));
    // The settlement data is copied from the sale, but not the status: the sale has "1", while the
    // return starts at "0" because its reversal is still to come.
    EXPECT_EQ(insurance.FieldByName(QStringLiteral("Status")).AsString(), QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(insurance.FieldByName(QStringLiteral("HJ")).AsFloat(), 6);
    // Stored with the return.
    ASSERT_TRUE(r->save(false).done());
    EXPECT_EQ(text(QStringLiteral("select PersonCode from YB_JSXX where DJLX='XTD' and DJID=?"), {r->engine().number()}),
              QStringLiteral("P001"));
}

// Two insurance vendors also refund the large-sum, civil-servant and institution parts.
TEST_P(CounterReturnTest, TheInsuredPartCountsTheVendorsExtraPartsWhereTheyHaveThem)
{
    method("C3", "医保", 3);
    // The basic parts are 4 + 2 = 6 and the extra ones 1 + 2 + 3 = 6, so the result is 6 without
    // the extras and 12 with them.
    insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XSD"}, {"DJID", m_sale}, {"Status", "1"}, {"TCZF", 4}, {"GRZF", 2},
                                       {"DETC", 1}, {"GWYBZ", 2}, {"JGDZ", 3}});
    struct Case { const char *vendor; double insured; };
    for (const Case &c : {Case{"中软", 6}, Case{"东软", 12}, Case{"万达", 12}}) {
        // The interface type is set before the dialog is built, since the insured amount is worked
        // out during construction.
        core::Settings().YbInterfaceType = QString::fromUtf8(c.vendor);
        auto r = cite(main());
        db::Dataset methods(&main());
        methods.SetSQL(QStringLiteral("select * from BM_JSFS where QY_FLAG='T' order by BM"));
        methods.Open();
        db::Dataset &rows = r->engine().settlement();
        db::Dataset &insurance = r->engine().documentDataset(QStringLiteral("YB_JSXX"));
        purchasing::TFormAssignJE1 d(nullptr, r->header(), rows, methods, retail::kCounterReturnKind, &insurance, m_sale);
        // Remains −1 if the insurance row is missing, which no expected amount equals.
        double amount = -1;
        for (int row = 1; row <= rows.RecordCount(); ++row) {
            rows.SetRecNo(row);
            if (rows.FieldByName(QStringLiteral("BM")).AsString() == QLatin1String("C3"))
                amount = rows.FieldByName(QStringLiteral("JSJE")).AsFloat();
        }
        EXPECT_DOUBLE_EQ(amount, c.insured) << c.vendor;
        // Nothing is saved in any pass, so the next one can cite the full sale again.
        d.done(QDialog::Rejected);
    }
}

} // namespace

// The customer typed: none found leaves none; several go through the pick; a member buys at its
// own discount, every line priced again, the last price taken only with the switch.
TEST_P(CounterReturnTest, TheCustomerTypedPricesEveryLineAgain)
{
    // Y1 must be discountable and M01 must have a discount for the price to change. The two SJ
    // values share their first digits, so that a partial entry matches more than one customer.
    main().execute(QStringLiteral("update BM_YP set DZ_FLAG='T',JF_FLAG='T' where BM='Y1'"));
    main().execute(QStringLiteral("update BM_WLDW set SYZK=90,JP='ZS',SJ='13900001111',SB_FLAG='T' where BM='M01'"));
    // The price goes into the list price; the discount gives the unit price.
    core::Settings().SalePriceTrack = QStringLiteral("YJ");
    main().execute(QStringLiteral("update BM_WLDW set SJ='13900002222' where BM='C01'"));
    auto r = byHand(QStringLiteral("C01"), 2);
    EXPECT_DOUBLE_EQ(r->lines().FieldByName(QStringLiteral("DJ")).AsFloat(), 6);
    QString why;
    // `true` marks an entry typed by the cashier: not finding it clears the customer and gives a
    // message. With `false` the same failure is silent.
    EXPECT_FALSE(r->enterCustomer(QStringLiteral("NOBODY"), true, &why));
    EXPECT_EQ(why, QStringLiteral("无符合条件的客户！"));
    EXPECT_TRUE(r->header().FieldByName(QStringLiteral("DWBM")).AsString().isEmpty());
    // Given by the program, a code not found changes nothing.
    EXPECT_FALSE(r->enterCustomer(QStringLiteral("NOBODY"), false, &why));
    EXPECT_TRUE(why.isEmpty());

    int picks = 0;
    // Called when several customers match. The function moves to the wanted row and returns true
    // to accept it; here the last one is M01.
    r->pickCustomer = [&picks](db::Dataset &found) {
        ++picks;
        found.Last();
        return true;
    };
    ASSERT_TRUE(r->enterCustomer(QStringLiteral("139000"), true, &why));
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(r->header().FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("M01"));
    EXPECT_EQ(r->header().FieldByName(QStringLiteral("FKQX")).AsInteger(), 1);
    EXPECT_TRUE(r->member());
    EXPECT_TRUE(r->doublePoints());
    // The member's 90 becomes the working discount, and the line follows: 6 × 0.90 = 5.4, and 2 ×
    // 5.4 = 10.8 in the total.
    EXPECT_DOUBLE_EQ(r->workingDiscount(), 90);
    EXPECT_DOUBLE_EQ(r->lines().FieldByName(QStringLiteral("ZK")).AsFloat(), 90);
    EXPECT_DOUBLE_EQ(r->lines().FieldByName(QStringLiteral("DJ")).AsFloat(), 5.4);
    EXPECT_DOUBLE_EQ(r->header().FieldByName(QStringLiteral("ZJE")).AsFloat(), 10.8);

    // C01 bought Y1 at 5: with the switch that price, without it the list price.
    for (const bool last : {true, false}) {
        r->lastPrice = last;
        ASSERT_TRUE(r->enterCustomer(QStringLiteral("C01"), true));
        EXPECT_DOUBLE_EQ(r->lines().FieldByName(QStringLiteral("DJ")).AsFloat(), last ? 5 : 6) << last;
        EXPECT_DOUBLE_EQ(r->workingDiscount(), 100);
    }
}

// A citation and a reopened return keep the sale's prices whatever the customer's terms are.
TEST_P(CounterReturnTest, CitedAndStoredLinesKeepTheirPrices)
{
    main().execute(QStringLiteral("update BM_WLDW set SYZK=80,DWLX=3 where BM='C01'"));
    auto r = cite(main());
    // The customer's 80 percent is known to the return, yet the cited line stays at the 5 that was
    // paid. Repricing it would refund another amount than the sale brought in.
    EXPECT_DOUBLE_EQ(r->lines().FieldByName(QStringLiteral("DJ")).AsFloat(), 5);
    EXPECT_DOUBLE_EQ(r->workingDiscount(), 80);
    ASSERT_TRUE(r->save(true).done());
    CounterReturn reopened(main());
    ASSERT_EQ(reopened.load(r->engine().number(), true, true), CounterReturn::Load::Stored);
    EXPECT_DOUBLE_EQ(reopened.lines().FieldByName(QStringLiteral("DJ")).AsFloat(), 5);
    // Loading must not price the lines again either: 3 × 5 = 15 is stored and 15 is shown.
    EXPECT_DOUBLE_EQ(reopened.header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 15);
}

// Doses, the document discount, the department and the sale type act on every line.
TEST_P(CounterReturnTest, DosesDiscountAndDepartmentActOnEveryLine)
{
    main().execute(QStringLiteral("update BM_YP set DZ_FLAG='T' where BM='Y1'"));
    // Y2 may not be discounted and has a wholesale price, so it shows where the two drugs part
    // ways below.
    insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", "甘草片"}, {"CB_FLAG", "B"}, {"QY_FLAG", "T"}, {"JJ", 1},
                                     {"LSJ", 3}, {"PFJ", 2}, {"DZ_FLAG", "F"}});
    auto r = byHand(QStringLiteral("C01"), 2);
    ASSERT_TRUE(r->addLine(QStringLiteral("Y2"), retail::EntryMode::Scanned));
    ASSERT_EQ(r->lines().RecordCount(), 2);

    // 0 and −2 both count as one dose. The lines start at 2 × 6 = 12 and 1 × 3 = 3, so 15 in all,
    // and three doses make it 45.
    for (const auto &[typed, doses] : {std::pair{3.0, 3.0}, {0.0, 1.0}, {-2.0, 1.0}}) {
        r->setDoses(typed);
        EXPECT_DOUBLE_EQ(r->doses(), doses);
        // The field values are those of the current line, so the first line is chosen before its
        // amounts are read.
        r->lines().SetRecNo(1);
        EXPECT_DOUBLE_EQ(r->lines().FieldByName(QStringLiteral("SL")).AsFloat(), 2 * doses);
        EXPECT_DOUBLE_EQ(r->lines().FieldByName(QStringLiteral("HJ")).AsFloat(), 12 * doses);
        EXPECT_DOUBLE_EQ(r->header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 15 * doses);
    }
    r->setDoses(2);
    EXPECT_EQ(r->quantityLabel(), QStringLiteral("数量\r(2付)"));
    r->setDoses(1);
    EXPECT_EQ(r->quantityLabel(), QStringLiteral("数量"));

    // Half price takes Y1 from 6 to 3 and leaves Y2 at 3, as it allows no discount. The total is 2
    // × 3 + 1 × 3 = 9.
    r->setWholeDiscount(50);
    r->lines().SetRecNo(1);
    EXPECT_DOUBLE_EQ(r->lines().FieldByName(QStringLiteral("DJ")).AsFloat(), 3);
    r->lines().SetRecNo(2);
    EXPECT_DOUBLE_EQ(r->lines().FieldByName(QStringLiteral("DJ")).AsFloat(), 3);
    EXPECT_DOUBLE_EQ(r->header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 9);

    // Wholesale prices at PFJ (Y1 has none: its retail price).
    r->setSaleType(retail::kWholesaleSaleType);
    EXPECT_EQ(r->priceColumn(), QStringLiteral("PFJ"));
    r->lines().SetRecNo(2);
    EXPECT_DOUBLE_EQ(r->lines().FieldByName(QStringLiteral("DJ")).AsFloat(), 2);

    insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "二店"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_CK"), {{"BM", "0201"}, {"MC", "二店仓"}, {"BMBM", "02"}, {"QY_FLAG", "T"}});
    r->setDepartment(QStringLiteral("02"));
    EXPECT_EQ(r->owningDepartment(), QStringLiteral("02"));
    // The salesperson is cleared, because the one filled in before belongs to department 01.
    EXPECT_TRUE(r->header().FieldByName(QStringLiteral("JBRBM")).AsString().isEmpty());
    for (int row = 1; row <= 2; ++row) {
        r->lines().SetRecNo(row);
        // The lines move to a warehouse of the new department. Left at the old one, the goods
        // would go back into another department's stock.
        EXPECT_EQ(r->lines().FieldByName(QStringLiteral("CKBM")).AsString(), QStringLiteral("0201")) << row;
    }
    // The next return starts in the department last chosen.
    ASSERT_EQ(r->load(core::NewDocumentNumber(sales::kSalesReturnKind), true, true), CounterReturn::Load::New);
    EXPECT_EQ(r->header().FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("02"));
}

// Cells typed: a link's batch with its stock row, the picker's batch, the warehouse through the
// picker, an expiry only with a shelf life, a discount only on a discountable line, quantities
// within what was sold.
TEST_P(CounterReturnTest, TypedCellsFollowTheLinesRules)
{
    QStringList warned;
    auto r = cite(main());
    r->warn = [&warned](const QString &t) { warned << t; };
    db::Dataset &l = r->lines();
    // SetText goes through the rules for typed cells, whereas SetAsFloat further down writes the
    // value directly. The 4 is refused with one warning, and the 2 is taken: 2 × 5 = 10.
    l.FieldByName(QStringLiteral("XS")).SetText(QStringLiteral("4"));
    l.FieldByName(QStringLiteral("XS")).SetText(QStringLiteral("2"));
    EXPECT_EQ(warned, QStringList{retail::kReturnAboveSold});
    EXPECT_DOUBLE_EQ(l.FieldByName(QStringLiteral("XS")).AsFloat(), 2);
    EXPECT_DOUBLE_EQ(r->header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 10);
    // Whole packs of 2 pieces: one pack is within the 3 sold, two are not.
    l.Edit();
    l.FieldByName(QStringLiteral("MJSL")).SetAsFloat(2);
    l.Post();
    warned.clear();
    // JS counts packs of MJSL pieces each. One pack gives 2, which is within the 3 sold. Two packs
    // would give 4, so they are refused and the quantity stays at 2.
    for (const auto &[packs, quantity] : {std::pair{"1", 2.0}, {"2", 2.0}}) {
        l.FieldByName(QStringLiteral("JS")).SetText(QLatin1String(packs));
        // Typing may leave the row being edited, and Post is called just in that case.
        if (l.State() != db::DatasetState::Browse)
            l.Post();
        EXPECT_DOUBLE_EQ(l.FieldByName(QStringLiteral("XS")).AsFloat(), quantity) << packs;
    }
    EXPECT_EQ(warned, QStringList{retail::kReturnAboveSold});
    l.FieldByName(QStringLiteral("XS")).SetText(QStringLiteral("x"));
    // Text that is no number counts as 0 here, whereas the adjustment box of the window refuses
    // it.
    EXPECT_DOUBLE_EQ(l.FieldByName(QStringLiteral("XS")).AsFloat(), 0);
    warned.clear();
    // Accepted while the line still allows a discount. After DZ is set to F the 70 is refused with
    // a warning and the 80 stays.
    l.FieldByName(QStringLiteral("ZK")).SetText(QStringLiteral("80"));
    main().execute(QStringLiteral("update XSD_MX set DZ='F'"));
    l.Edit();
    l.FieldByName(QStringLiteral("DZ")).SetAsString(QStringLiteral("F"));
    l.Post();
    l.FieldByName(QStringLiteral("ZK")).SetText(QStringLiteral("70"));
    EXPECT_EQ(warned, QStringList{QStringLiteral("该药品不允许打折！")});
    EXPECT_DOUBLE_EQ(l.FieldByName(QStringLiteral("ZK")).AsFloat(), 80);

    stockRow(QStringLiteral("P2"), 0, QDate(2028, 6, 30));
    main().execute(QStringLiteral("update KC_KCDTB set CBJJ=0 where SCPH='P2'"));
    // A scanned label may hold a whole link. The batch is taken from its id parameter, and expiry
    // and cost then come from the stock row of that batch.
    l.FieldByName(QStringLiteral("SCPH")).SetText(QStringLiteral("https://trace.example/q?id=P2"));
    EXPECT_EQ(l.FieldByName(QStringLiteral("SCPH")).AsString(), QStringLiteral("P2"));
    EXPECT_EQ(l.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2028, 6, 30));
    // A zero cost: the drug's purchase price.
    EXPECT_DOUBLE_EQ(l.FieldByName(QStringLiteral("CBJJ")).AsFloat(), 1);
    // A batch the stock does not know keeps the line's dates.
    l.FieldByName(QStringLiteral("SCPH")).SetText(QStringLiteral("P9"));
    EXPECT_EQ(l.FieldByName(QStringLiteral("SCPH")).AsString(), QStringLiteral("P9"));
    // The date is still that of P2: with no stock row to read from, there is nothing better to put
    // in its place.
    EXPECT_EQ(l.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2028, 6, 30));
    core::TChoiceSCPH chosen;
    chosen.SCPH = QStringLiteral("P1");
    chosen.YXQZ = QStringLiteral("2027-12-31");
    chosen.CKBM = QStringLiteral("0101");
    chosen.CKMC = QStringLiteral("主仓库");
    chosen.CBJJ = 2.5;
    // Unlike a typed batch, the picker's choice brings its own expiry and cost, so the 2.5 comes
    // from `chosen` and not from the stock row with its cost of 2.
    ASSERT_TRUE(r->takeBatch(chosen));
    EXPECT_EQ(l.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2027, 12, 31));
    EXPECT_DOUBLE_EQ(l.FieldByName(QStringLiteral("CBJJ")).AsFloat(), 2.5);

    l.FieldByName(QStringLiteral("YXQZ")).SetText(QStringLiteral("2029-01-01"));
    EXPECT_EQ(l.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2029, 1, 1));
    l.Edit();
    // YXQX at 0 means that the drug has no shelf life. The date typed after this is ignored, and
    // the earlier one of 2029 stays.
    l.FieldByName(QStringLiteral("YXQX")).SetAsInteger(0);
    l.Post();
    l.FieldByName(QStringLiteral("YXQZ")).SetText(QStringLiteral("2030-01-01"));
    EXPECT_EQ(l.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2029, 1, 1));

    insert(QStringLiteral("BM_CK"), {{"BM", "0102"}, {"MC", "退货仓"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
    int picked = 0;
    // Asked for when the typed code is not a known warehouse. It receives the return's department,
    // fills in code and name through the references, and returns true to accept them.
    r->chooseWarehouse = [&picked](const QString &department, QString &code, QString &name) {
        ++picked;
        EXPECT_EQ(department, QStringLiteral("01"));
        code = QStringLiteral("0102");
        name = QStringLiteral("退货仓");
        return true;
    };
    l.FieldByName(QStringLiteral("CKBM")).SetText(QStringLiteral("0101"));
    // 0101 is a valid warehouse, so it is taken as typed without opening the picker.
    EXPECT_EQ(picked, 0);
    l.FieldByName(QStringLiteral("CKBM")).SetText(QStringLiteral("9999"));
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(l.FieldByName(QStringLiteral("CKMC")).AsString(), QStringLiteral("退货仓"));
}

// Deleting: a drug's line only with the right, its codes with it; nothing on an audited return.
// Adding: never by hand when the return needs a sale slip.
TEST_P(CounterReturnTest, LinesAreDeletedAndAddedOnlyWhereAllowed)
{
    main().execute(QStringLiteral("update BM_YP set ID='8123456' where BM='Y1'"));
    auto r = byHand(QStringLiteral("C01"), 1);
    ASSERT_TRUE(r->scan(QStringLiteral("81234567890123456789")));
    ASSERT_EQ(r->engine().codes().RecordCount(), 1);
    // `false` says that the user lacks the right to delete a drug's line. The line was scanned, so
    // it names a drug and stays.
    EXPECT_FALSE(r->deleteLine(false));
    QString why;
    EXPECT_FALSE(r->typeDrugCode(QStringLiteral("Y1"), &why));
    // The scanned code belongs to this drug. Changing the drug under it would leave a code that
    // does not match its line.
    EXPECT_EQ(why, QStringLiteral("该行已输入有[电子监管码]，不能再修改[药品编码]！"));
    ASSERT_TRUE(r->deleteLine(true));
    EXPECT_EQ(r->lines().RecordCount(), 1);
    // The code goes with its line. If it stayed, scanning the same pack again would be refused as
    // a repeat.
    EXPECT_EQ(r->engine().codes().RecordCount(), 0);
    EXPECT_DOUBLE_EQ(r->header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 6);
    ASSERT_TRUE(r->appendLine());
    EXPECT_TRUE(r->deleteLine(false)); // an empty line needs no right

    refund(*r, 6);
    Cashier cashier;
    ASSERT_TRUE(r->audit(documents::PostingInput::fromSession(), cashier).done());
    // Even with the right to delete, an audited return is closed, because its lines have already
    // been posted to stock.
    EXPECT_FALSE(r->deleteLine(true));
    EXPECT_FALSE(r->appendLine());
    EXPECT_EQ(r->lines().RecordCount(), 1);

    main().execute(QStringLiteral("update GG_XTBL set LIMIT_XSD='T'"));
    auto needing = std::make_unique<CounterReturn>(main());
    ASSERT_EQ(needing->load(core::NewDocumentNumber(sales::kSalesReturnKind), true, true), CounterReturn::Load::New);
    EXPECT_FALSE(needing->appendLine());
    EXPECT_FALSE(needing->addLine(QStringLiteral("Y1"), retail::EntryMode::Chosen));
    // Citing remains open where entry by hand is closed. The earlier return was entered by hand
    // and cites no sale, so the limit of one return per sale has not been used up.
    ASSERT_TRUE(needing->citeSale(m_sale).isEmpty());
    EXPECT_EQ(needing->lines().RecordCount(), 1);
}

// Runs the suite on the database engines the macro names. TEST_P bodies are not executed without
// an instantiation.
LUMORA_INSTANTIATE_ENGINES(CounterReturnTest);
