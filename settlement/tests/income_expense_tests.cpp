/*
 * Tests income (SRD) and expense (ZCD) slips at engine level, without a window. newSlip fills
 * header and lines by hand; save derives the totals and the settlement row, audit adds the open
 * rest to the partner's balance, and cancel takes it off again. The results are read from the
 * kind's _ZB, _MX and _JS tables and from BM_WLDW. Several tests also write past the engine, block
 * the balance update or hold the row lock on a second connection, to see that audit and cancel
 * judge by the stored row and leave nothing half done.
 */
#include "settlement/income_expense.h"

#include "core/figures/numbering.h"
#include "forms/documents/kinds.h"
#include "testing/books.h"
#include "testing/document_fixture.h"

#include <QSqlQuery>

#include <atomic>
#include <chrono>
#include <thread>

using namespace lumora;
using namespace lumora::settlement;
using namespace lumora::documents;

namespace {

// One slip line for newSlip. An empty code is intended: it makes a line with an amount but no
// account, which the save must not count.
struct Account
{
    QString code;
    double amount;
};

class IncomeExpenseTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // C01 starts with zero balances. The expense tests use G01, which is not inserted here and
        // is expected from the base set-up.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C01"}, {"MC", "仁和大药房"}, {"DWLX", 4}, {"QY_FLAG", "T"},
                                           {"YINFYE", 0}, {"YINSYE", 0}, {"YUSYE", 0}, {"YUFYE", 0}, {"WLYE", 0}});
    }
    void TearDown() override
    {
        // The engine holds on to main(), so it has to go before the base tear-down.
        m_doc.reset();
        DocumentTest::TearDown();
    }

    DocumentEngine &doc() { return *m_doc; }
    std::unique_ptr<DocumentEngine> m_doc;

    // A new slip of the kind, saved through its engine unless a test wants the outcome first.
    QString newSlip(const QString &kind, const QList<Account> &lines, double now, const QString &partner = {},
                    const QVariantMap &header = {})
    {
        // Drops the engine of the previous slip, so a loop may call this again and again.
        m_doc = std::make_unique<DocumentEngine>(IncomeExpenseKind(kind), main());
        const QString number = core::NewDocumentNumber(kind);
        doc().open(number);
        doc().create(number);
        QVariantMap values{{"DWBM", partner}, {"BMBM", "01"}, {"BMMC", "总部"}, {"JBRBM", "0000"},
                           {"JBRMC", "管理员"}, {"JSFSBM", "1"}, {"XJS", now}};
        // Entries given by the test replace the defaults; an empty string is how a required column
        // is left out.
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            values.insert(it.key(), it.value());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            doc().header().FieldByName(it.key()).SetValue(it.value());
        doc().header().Post();
        for (const Account &a : lines) {
            doc().lines().Append();
            // The new line gets its number before its fields are filled and posted.
            doc().numberNewLine(100);
            doc().lines().FieldByName(QStringLiteral("KMBM")).SetAsString(a.code);
            // The full name is made up from the code instead of being looked up, so the summary
            // checked later reads 收入[科目5101].
            doc().lines().FieldByName(QStringLiteral("KMQC")).SetAsString(a.code.isEmpty() ? QString() : QStringLiteral("科目") + a.code);
            doc().lines().FieldByName(QStringLiteral("JE")).SetAsFloat(a.amount);
            doc().lines().Post();
        }
        // Header and lines are posted in memory only; the tables are untouched until the test
        // calls save or audit.
        return number;
    }

    QVariant stored(const QString &kind, const QString &number, const char *column)
    {
        return main().scalar(QStringLiteral("select %1 from %2_ZB where ID=?").arg(QLatin1String(column), kind), {number});
    }
    // Reads one balance column of the given partner, so a test can also check a partner that its
    // slip did not name.
    double balance(const QString &partner, const char *column)
    {
        return main().scalar(QStringLiteral("select %1 from BM_WLDW where BM=?").arg(QLatin1String(column)), {partner}).toDouble();
    }
    // Writes past the engine, so an open slip does not notice. The tests use this to play another
    // window's change, and call open when the engine is meant to see it.
    void setStored(const QString &kind, const QString &number, const QString &assignment)
    {
        main().execute(QStringLiteral("update %1_ZB set %2 where ID=?").arg(kind, assignment), {number});
    }
};

// First the refusals of both kinds, then what a successful save derives and stores, then a changed
// amount and the removal.
TEST_P(IncomeExpenseTest, TheSaveRefusesInOrderAndKeepsWhatIsReceivedNow)
{
    // The kinds share their rules and differ in the two texts listed here.
    const struct
    {
        const char *kind;
        const char *tooMuch;
        const char *noLines;
    } kinds[] = {{"SRD", "[本次现收]不能大于[应收金额]！", "还没有填写收入明细呢！"},
                 {"ZCD", "[本次现付]不能大于[应付金额]！", "还没有填写费用明细呢！"}};
    for (const auto &k : kinds) {
        const QString kind = QLatin1String(k.kind);
        for (const auto &[column, label] : {std::pair{"BMBM", "部门"}, {"JBRBM", "经办人"}, {"JSFSBM", "结算方式"}}) {
            // One required column is blank while the rest is in order, so the refusal has to name
            // exactly that one.
            newSlip(kind, {{"5101", 100}}, 0, {}, {{QLatin1String(column), QString()}});
            const Outcome o = doc().save(SaveMode::Button);
            EXPECT_EQ(o.text, QStringLiteral("请先填写[") + QString::fromUtf8(label) + QStringLiteral("]！")) << k.kind;
            EXPECT_EQ(o.field, QLatin1String(column));
        }
        // Just the 100 with an account counts, so 100.01 is a cent too much. Were the other 50
        // counted, the limit would be 150 and the save would pass.
        newSlip(kind, {{"5101", 100}, {"", 50}}, 100.01);
        const Outcome tooMuch = doc().save(SaveMode::Button);
        EXPECT_EQ(tooMuch.text, QString::fromUtf8(k.tooMuch)) << "a line without an account does not count";
        EXPECT_EQ(tooMuch.field, QStringLiteral("XJS"));
        // A line with an account must carry an amount, even next to a complete line.
        newSlip(kind, {{"5101", 100}, {"5102", 0}}, 0);
        EXPECT_EQ(doc().save(SaveMode::Button).text, QStringLiteral("当前行的[金额]还没有填写呢！"));
        // The sole line has no account. It is left out, and the slip is then treated as having no
        // lines at all.
        newSlip(kind, {{"", 100}}, 0);
        EXPECT_EQ(doc().save(SaveMode::Button).text, QString::fromUtf8(k.noLines));
    }

    // Lines without an account go; what is received now stays as typed, the rest stays open.
    const QString id = newSlip(kIncomeKind, {{"5101", 100.5}, {"", 9}, {"5102", 20.25}}, 30, QStringLiteral("C01"));
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    // 100.5 + 20.25 = 120.75; the 9 without an account is not in it. With 30 received, 90.75 stays
    // open.
    EXPECT_DOUBLE_EQ(stored(kIncomeKind, id, "ZJE").toDouble(), 120.75);
    EXPECT_DOUBLE_EQ(stored(kIncomeKind, id, "XJS").toDouble(), 30);
    EXPECT_DOUBLE_EQ(stored(kIncomeKind, id, "EJS").toDouble(), 30);
    EXPECT_DOUBLE_EQ(stored(kIncomeKind, id, "WJS").toDouble(), 90.75);
    // The summary is named after the first line's account, although two lines are stored.
    EXPECT_EQ(stored(kIncomeKind, id, "ZY").toString(), QStringLiteral("收入[科目5101]"));
    // newSlip gives the code "1" alone, so the save must have looked up the name.
    EXPECT_EQ(stored(kIncomeKind, id, "JSFSMC").toString(), QStringLiteral("现金"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from SRD_MX where ID=?"), {id}).toInt(), 2);
    // The amount received now becomes a single settlement row, numbered 1, with the method's code
    // and its money account.
    QSqlQuery row = main().query(QStringLiteral("select XH,BM,KMBM,JSJE from SRD_JS where ID=?"), {id});
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toInt(), 1);
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("1"));
    EXPECT_EQ(row.value(2).toString(), QStringLiteral("1001"));
    EXPECT_DOUBLE_EQ(row.value(3).toDouble(), 30);
    EXPECT_FALSE(row.next()) << "one settlement row";

    // A new amount received now moves the row and drops its bill number; a negative one is allowed.
    main().execute(QStringLiteral("update SRD_JS set PH='B-7' where ID=?"), {id});
    // Loads the stored slip again, so that the next save is an update and has a bill number to
    // drop.
    doc().open(id);
    doc().header().FieldByName(QStringLiteral("XJS")).SetAsFloat(-10);
    doc().header().Post();
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    // 120.75 - (-10) = 130.75: a negative receipt raises the open rest above the total.
    EXPECT_DOUBLE_EQ(stored(kIncomeKind, id, "WJS").toDouble(), 130.75);
    EXPECT_DOUBLE_EQ(stored(kIncomeKind, id, "EJS").toDouble(), -10);
    row = main().query(QStringLiteral("select JSJE,PH from SRD_JS where ID=?"), {id});
    ASSERT_TRUE(row.next());
    EXPECT_DOUBLE_EQ(row.value(0).toDouble(), -10);
    EXPECT_TRUE(row.value(1).toString().isEmpty());

    // Removal has to clear the header, the lines and the settlement row, as the loop over the
    // three tables checks.
    ASSERT_TRUE(doc().remove().done());
    for (const char *table : {"SRD_ZB", "SRD_MX", "SRD_JS"})
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from %1 where ID=?").arg(QLatin1String(table)), {id}).toInt(), 0);
}

// Runs audit and cancel over both kinds, with a partner and without, and with the slip fully
// received.
TEST_P(IncomeExpenseTest, TheAuditOpensTheRestForThePartnerOnlyAndTheCancelTakesItBack)
{
    const struct
    {
        const char *kind;
        const char *partner;
        const char *column;
        double now;
        // What the case's balance column must hold after the audit; net is the same for WLYE,
        // where a debt to the partner counts as negative. An expense of 100 with 25 paid gives 75
        // and -75.
        double moved;
        double net;
    } cases[] = {
        {"SRD", "C01", "YINSYE", 30, 70, 70},
        {"ZCD", "G01", "YINFYE", 25, 75, -75},
        // Received in full: nothing stays open.
        {"SRD", "C01", "YINSYE", 100, 0, 0},
        // Without a partner the rest moves no balance.
        {"SRD", "", "YINSYE", 30, 0, 0},
        {"ZCD", "", "YINFYE", 30, 0, 0},
    };
    for (const auto &c : cases) {
        const QString kind = QLatin1String(c.kind);
        const QString partner = QLatin1String(c.partner);
        // The lines add up to 100 in all the cases, so the open rest is 100 less what is received
        // now.
        const QString id = newSlip(kind, {{"5101", 60}, {"5102", 40}}, c.now, partner);
        // Taken before the audit and handed to CheckBooks afterwards, so that check knows the
        // state the audit started from.
        const auto seeded = lumora::testing::UnexplainedBooks(main());
        // There is no save beforehand; the audit stores the slip itself before it approves.
        const Outcome audited = doc().audit(PostingInput::fromSession());
        ASSERT_TRUE(audited.done()) << audited.text.toStdString();
        EXPECT_EQ(stored(kind, id, "SH").toString(), QStringLiteral("T"));
        EXPECT_DOUBLE_EQ(stored(kind, id, "WJS").toDouble(), 100 - c.now);
        // Without a partner there is no account to look at, so C01 is checked for having stayed at
        // zero.
        const QString who = partner.isEmpty() ? QStringLiteral("C01") : partner;
        EXPECT_DOUBLE_EQ(balance(who, c.column), c.moved) << c.kind << " " << c.partner;
        EXPECT_DOUBLE_EQ(balance(who, "WLYE"), c.net) << c.kind << " " << c.partner;
        EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));

        // Besides being tested, the cancel returns the balances to zero, which the next case for
        // the same partner relies on.
        const Outcome cancelled = doc().cancel(PostingInput::fromSession());
        ASSERT_TRUE(cancelled.done()) << cancelled.text.toStdString();
        EXPECT_EQ(stored(kind, id, "SH").toString(), QStringLiteral("F"));
        EXPECT_DOUBLE_EQ(balance(who, c.column), 0);
        EXPECT_DOUBLE_EQ(balance(who, "WLYE"), 0);
    }
    // The expense cases may touch the payable side of G01 but not its receivable.
    EXPECT_DOUBLE_EQ(balance(QStringLiteral("G01"), "YINSYE"), 0);

    // Approved for the opener on a slip that fails its checks: nothing saved, nothing approved.
    const QString refused = newSlip(kIncomeKind, {{"5101", 50}}, 60, QStringLiteral("C01"));
    // 60 received against a total of 50 fails the save inside the audit, so there is neither a row
    // nor a balance change.
    EXPECT_EQ(doc().audit(PostingInput::fromSession()).status, Outcome::Status::Refused);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from SRD_ZB where ID=?"), {refused}).toInt(), 0);
    EXPECT_DOUBLE_EQ(balance(QStringLiteral("C01"), "YINSYE"), 0);
}

// Two things hold an approved slip: a settlement by another document and a voucher. Both are tried
// with the engine's copy out of date and again after reopening.
TEST_P(IncomeExpenseTest, TheCancelIsRefusedOncePartlySettledOrPosted)
{
    const QString id = newSlip(kIncomeKind, {{"5101", 100}}, 20, QStringLiteral("C01"));
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    // 100 - 20 = 80 is open for the partner after the audit.
    ASSERT_DOUBLE_EQ(balance(QStringLiteral("C01"), "YINSYE"), 80);

    // A receipt settles 30 of the slip.
    insert(QStringLiteral("SKD_ZB"), {{"ID", "SK1"}, {"DWBM", "C01"}, {"SH", "T"}});
    insert(QStringLiteral("SKD_MX"), {{"ID", "SK1"}, {"XH", 1}, {"DJLX", "SRD"}, {"DJID", id}, {"XJS", 30}});
    // The slip's own 20 plus the receipt's 30 make 50 settled and leave 50 open; the partner's
    // balance is lowered from 80 to 50 to match.
    setStored(kIncomeKind, id, QStringLiteral("EJS=50, WJS=50"));
    main().execute(QStringLiteral("update BM_WLDW set YINSYE=50, WLYE=50 where BM='C01'"));

    const QString settled = QStringLiteral("该单已有其它相关结算记录，不能取消审核！");
    // The window's copy was opened before the receipt: the row the cancel locks refuses it.
    EXPECT_EQ(doc().post(AuditDirection::Cancel, PostingInput::fromSession()).text, settled);
    // Once reopened, the copy shows the 50 as well, and the ordinary cancel gives the same
    // refusal.
    doc().open(id);
    EXPECT_EQ(doc().cancel(PostingInput::fromSession()).text, settled);
    EXPECT_EQ(stored(kIncomeKind, id, "SH").toString(), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(balance(QStringLiteral("C01"), "YINSYE"), 50);

    // A voucher holds the audit too, also when the window has not seen it yet: the cancel reads
    // the stored voucher number.
    setStored(kIncomeKind, id, QStringLiteral("EJS=20, WJS=80"));
    doc().open(id);
    setStored(kIncomeKind, id, QStringLiteral("PZH='2612280000900001'"));
    EXPECT_EQ(doc().cancel(PostingInput::fromSession()).text, QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"));
    doc().open(id);
    EXPECT_EQ(doc().cancel(PostingInput::fromSession()).text, QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"));
    EXPECT_EQ(stored(kIncomeKind, id, "SH").toString(), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(balance(QStringLiteral("C01"), "YINSYE"), 50);
}

// Makes the last write fail to prove that status and balance change together or not at all, for
// the audit as well as for the cancel.
TEST_P(IncomeExpenseTest, AFailedBalanceWriteRollsTheAuditAndTheCancelBack)
{
    // Approved before the updates are blocked, so there is a slip whose cancel can fail later.
    const QString audited = newSlip(kExpenseKind, {{"5501", 100}}, 0, QStringLiteral("G01"));
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    // From here on an update of G01's row in BM_WLDW fails, so the balance step of the following
    // audit and cancel cannot succeed.
    lumora::testing::RefuseUpdates(main(), QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("G01"));

    const QString id = newSlip(kExpenseKind, {{"5501", 40}}, 0, QStringLiteral("G01"));
    // Failed and not Refused: the slip passes its checks and the error comes from the database
    // write.
    EXPECT_EQ(doc().audit(PostingInput::fromSession()).status, Outcome::Status::Failed);
    EXPECT_NE(stored(kExpenseKind, id, "SH").toString(), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(stored(kExpenseKind, id, "ZJE").toDouble(), 40) << "the save before the audit stays";
    // Still the 100 of the first slip; the 40 of the second must not show.
    EXPECT_DOUBLE_EQ(balance(QStringLiteral("G01"), "YINFYE"), 100);

    // The engine holds the second slip, so the approved one is loaded before it is cancelled.
    doc().open(audited);
    EXPECT_EQ(doc().cancel(PostingInput::fromSession()).status, Outcome::Status::Failed);
    EXPECT_EQ(stored(kExpenseKind, audited, "SH").toString(), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(balance(QStringLiteral("G01"), "YINFYE"), 100);
}

// The class is judged at the top-level account alone, and the accounts below follow by path. So
// "5101,01,02" is offered in spite of its other class, and "5401,09" is not, although its own
// class is an income one.
TEST_P(IncomeExpenseTest, TheLinesOfferTheTopLevelAccountsOfTheKindsClassesWithTheirSubtrees)
{
    const struct
    {
        const char *id, *code, *name, *cls;
        int level;
        const char *enabled;
    } chart[] = {
        {"5101", "5101", "主营业务收入", "营业收入", 1, "T"},
        {"5101,01", "01", "药品收入", "营业收入", 2, "T"},
        {"5101,01,02", "02", "处方药", "其它类型", 3, "T"},
        {"5101,03", "03", "停用收入", "营业收入", 2, "F"},
        // A bare prefix of the path is another account.
        {"51011", "51011", "相邻科目", "其它类型", 1, "T"},
        {"5301", "5301", "营业外收入", "其它收益", 1, "T"},
        // Of an income class, but under an account of another class.
        {"5401", "5401", "主营业务成本", "营业成本及税金", 1, "T"},
        {"5401,09", "09", "收入冲减", "营业收入", 2, "T"},
        {"5501", "5501", "营业费用", "期间费用", 1, "T"},
        {"5601", "5601", "营业外支出", "其它损失", 1, "T"},
    };
    // Empties the whole chart, because the offered lists are compared in full.
    main().execute(QStringLiteral("delete from BM_KM"));
    // The full names get a space on either side on purpose; the line must receive them trimmed.
    for (const auto &a : chart)
        insert(QStringLiteral("BM_KM"), {{"ID", a.id}, {"BM", a.code}, {"MC", QString::fromUtf8(a.name)},
                                         {"QC", QStringLiteral(" ") + QString::fromUtf8(a.name) + QStringLiteral(" ")},
                                         {"CC", a.level}, {"LX", QString::fromUtf8(a.cls)}, {"QY_FLAG", a.enabled}});

    // Joins path and shown name, so one comparison covers selection, order and indentation.
    const auto offered = [&](const QString &kind) {
        QStringList out;
        for (const SlipAccount &a : SlipAccounts(main(), kind))
            out << a.id + QLatin1Char('|') + a.name;
        return out;
    };
    // Two spaces per level: level 1 has two, level 2 four and level 3 six.
    EXPECT_EQ(offered(kIncomeKind), (QStringList{QStringLiteral("5101|  主营业务收入"), QStringLiteral("5101,01|    药品收入"),
                                                 QStringLiteral("5101,01,02|      处方药"),
                                                 QStringLiteral("5301|  营业外收入")}));
    EXPECT_EQ(offered(kExpenseKind), (QStringList{QStringLiteral("5501|  营业费用"), QStringLiteral("5601|  营业外支出")}));

    // SetLineAccount writes into the current line, so the slip needs one; its account starts out
    // empty.
    newSlip(kIncomeKind, {{"", 10}}, 0);
    for (const SlipAccount &a : SlipAccounts(main(), kIncomeKind)) {
        if (a.id == QLatin1String("5101,01,02"))
            SetLineAccount(doc(), a);
    }
    // A reference to the engine's own dataset, so it also shows the second account set below.
    const db::Dataset &line = doc().lines();
    // KMBM is the account's own code, while the path "5101,01,02" is spread over KM1BM to KM3BM.
    EXPECT_EQ(line.FieldByName(QStringLiteral("KMBM")).AsString(), QStringLiteral("02"));
    EXPECT_EQ(line.FieldByName(QStringLiteral("KMQC")).AsString(), QStringLiteral("处方药"));
    EXPECT_EQ(line.FieldByName(QStringLiteral("KM1BM")).AsString(), QStringLiteral("5101"));
    EXPECT_EQ(line.FieldByName(QStringLiteral("KM2BM")).AsString(), QStringLiteral("01"));
    EXPECT_EQ(line.FieldByName(QStringLiteral("KM3BM")).AsString(), QStringLiteral("02"));
    // A path of one part after one of three: KM2BM and KM3BM have to be emptied, or the old "01"
    // and "02" would still follow 5301.
    SetLineAccount(doc(), SlipAccount{QStringLiteral("5301"), QStringLiteral("5301"), {}, QStringLiteral("营业外收入")});
    EXPECT_EQ(line.FieldByName(QStringLiteral("KM1BM")).AsString(), QStringLiteral("5301"));
    EXPECT_EQ(line.FieldByName(QStringLiteral("KM2BM")).AsString(), QString());
    EXPECT_EQ(line.FieldByName(QStringLiteral("KM3BM")).AsString(), QString());
}

// Lets the cancel run into a row lock held by a receipt, and checks that it decides by the figures
// committed while it waited.
TEST_P(IncomeExpenseTest, ACancelWaitingForAReceiptOfTheSlipIsRefusedOnceThatCommits)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers; row locks are PostgreSQL's question";
    const QString id = newSlip(kIncomeKind, {{"5101", 100}}, 0, QStringLiteral("C01"));
    // Nothing is received yet, so the whole 100 is open for the partner.
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());

    // A receipt on another connection settles 40 of the slip under the slip's row lock.
    std::atomic<bool> locked = false;
    // The connection parameters are copied into the thread when it is created. Everything else is
    // captured by reference, which holds because the thread is joined before the test ends.
    std::thread receipt([&, params = accountSet().params()] {
        // A second connection is needed: a lock does not make its own session wait.
        std::unique_ptr<db::Connection> own = db::Connection::open(params);
        db::Transaction tx(*own);
        // The dialect's suffix turns this read into a locking one, and the transaction keeps the
        // row locked until the commit.
        own->query(QStringLiteral("select ID from SRD_ZB where ID=?") + own->dialect().forUpdate(), {id});
        // Set once the lock is held, so the main thread cannot start its cancel before that.
        locked = true;
        // Gives the cancel time to reach the locked row while the slip still shows nothing
        // settled.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // 100 - 40 = 60 stays open, and the next statement brings the partner's balance to the
        // same figure.
        own->execute(QStringLiteral("update SRD_ZB set EJS=40, WJS=60 where ID=?"), {id});
        own->execute(QStringLiteral("update BM_WLDW set YINSYE=60, WLYE=60 where BM='C01'"));
        tx.commit();
    });
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Waits on the row lock until the receipt commits. It must then find 40 settled elsewhere and
    // refuse, not go by the values from before the wait.
    const Outcome o = doc().cancel(PostingInput::fromSession());
    // Joined ahead of the checks, since destroying a thread that is still joinable ends the
    // program.
    receipt.join();
    EXPECT_EQ(o.text, QStringLiteral("该单已有其它相关结算记录，不能取消审核！"));
    EXPECT_EQ(stored(kIncomeKind, id, "SH").toString(), QStringLiteral("T"));
    // The receipt's 60 is left standing; a cancel that went through would have taken the open rest
    // off it.
    EXPECT_DOUBLE_EQ(balance(QStringLiteral("C01"), "YINSYE"), 60);
}

// Runs the tests above with the engine as parameter, which is what engine() in the lock test looks
// at.
LUMORA_INSTANTIATE_ENGINES(IncomeExpenseTest);

} // namespace
