/*
 * Runs document kinds through the real engine and database: create, save, audit, cancel, delete,
 * and what must be left when one of these fails. Most database tests register the kind ORD from
 * markerKind(), let savedDocument() store a document, then post it, so that the engine calls
 * MarkerHooks for locks, lines and document. Faults are planted in those hooks after the save, and
 * the tables are then read back to see that the action took effect whole or not at all. Other
 * tests call the locking, stock posting, field and registry routines directly. The kind registry
 * and core::Settings() are shared state that tests change.
 */
#include "forms/documents/engine.h"

#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "forms/documents/stock_posting.h"
#include "core/figures/balances.h"
#include "platform/db/transaction_required.h"
#include "testing/document_fixture.h"
#include "testing/books.h"
#include "testing/expected_table.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QSqlQuery>

#include <barrier>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lumora::documents {
namespace {

// A kind the engine has never heard of, registered here only: the other goods-in document with
// its department-and-warehouse header, whose audit takes the lines into the header's warehouse
// and leaves a marker row behind.
struct MarkerHooks : DocumentHooks
{
    // Set to break the posting after its writes, with a statement the database refuses.
    bool failAfterWrites = false;
    // A fault of a posting, run after its writes.
    std::function<void(PostingContext &)> fault;
    // A fault run before each line's posting.
    std::function<void(PostingContext &)> lineFault;

    // Warehouse comes from the header, drug and batch from the line the lines dataset stands on,
    // so the caller must have positioned that dataset first. declareLocks and postLine both build
    // their key here, which keeps the rows locked and the rows posted the same.
    StockKey key(PostingContext &context)
    {
        return {context.owningDepartment(), context.header().FieldByName(QStringLiteral("CKBM")).AsString(),
                context.lines().FieldByName(QStringLiteral("YPBM")).AsString(),
                context.lines().FieldByName(QStringLiteral("SCPH")).AsString()};
    }
    // Names the stock row of every line before posting starts. Record numbers run from 1 to
    // RecordCount(), and SetRecNo makes each line current for key(). The warehouse name goes along
    // because the lock pass creates missing stock rows and fills their CKMC from it.
    void declareLocks(PostingContext &context) override
    {
        for (int row = 1; row <= context.lines().RecordCount(); ++row) {
            context.lines().SetRecNo(row);
            context.locks().addStock(key(context), context.header().FieldByName(QStringLiteral("CKMC")).AsString());
        }
    }
    // Posts the current line. An audit posts In and its cancel Out with the same quantity and
    // amount, so the two undo each other: D1 with quantity 1 goes from 0 to 1 and back to 0.
    void postLine(PostingContext &context) override
    {
        if (lineFault)
            lineFault(context);
        StockPosting p;
        p.key = key(context);
        p.direction = context.auditing() ? StockDirection::In : StockDirection::Out;
        p.quantity = context.lines().FieldByName(QStringLiteral("SL")).AsFloat();
        p.value = context.lines().FieldByName(QStringLiteral("JE")).AsFloat();
        p.costMethod = context.lines().FieldByName(QStringLiteral("CB")).AsString();
        p.action = context.action();
        context.stock().post(p);
    }
    // The order matters to the tests: marker row and warning come first, then the faults. A
    // failure here therefore strikes when there is already something to roll back and a warning to
    // drop.
    void postDocument(PostingContext &context) override
    {
        context.connection().execute(
            QStringLiteral("insert into GG_LOG (ID,CONTENT) values (?,?)"),
            {core::MakeLongTimeId(),
             context.action() + QLatin1Char(' ') + context.header().FieldByName(QStringLiteral("ID")).AsString()});
        context.warn(QStringLiteral("已记录"));
        if (failAfterWrites)
            context.connection().execute(QStringLiteral("insert into NO_SUCH_TABLE values (1)"));
        if (fault)
            fault(context);
    }
};

// Returns a fresh description by value, so a test can change a copy (roundLines, numberingKind,
// kind) before registering it. The hooks member is a factory: each call makes a new MarkerHooks,
// so a fault set on one instance does not reach another.
DocumentKind markerKind()
{
    DocumentKind kind;
    kind.kind = QStringLiteral("ORD");
    kind.formClass = QStringLiteral("TFormKC_ORD");
    kind.caption = QStringLiteral("其它入库单");
    kind.header = HeaderSection::DepartmentWarehouse;
    kind.personPost = QStringLiteral("库管岗");
    kind.personLabel = QStringLiteral("经办人");
    kind.hooks = [] { return std::make_unique<MarkerHooks>(); };
    return kind;
}

// Qt's warnings while the scope lives.
class WarningLog
{
public:
    // Takes over Qt's message handler for the life of the object and starts with an empty list.
    // While it is in place messages are not passed on to the previous handler, which the
    // destructor puts back.
    WarningLog() { s_lines.clear(); m_previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        // Warnings, critical and fatal messages are kept; debug and info output is no sign of a
        // failed statement and is dropped.
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_lines << message;
    }
    // Static because Qt's handler is a plain function pointer that carries no object. All
    // instances share this list, so two scopes must not overlap: the second would clear the lines
    // of the first.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

class EngineTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Registering again before each test replaces whatever an earlier test made of ORD, such
        // as rounding or another numbering kind.
        RegisterDocumentKind(markerKind());
    }

    // Reads one integer, which need not be a count: tests also fetch a line number (NB) or a
    // counter value (LSH) with it.
    int count(const QString &sql, const QVariantList &params = {}) { return conn().scalar(sql, params).toInt(); }
    double stock(const QString &drug)
    {
        return conn()
            .scalar(QStringLiteral("select KCSL from KC_KCDTB where BMBM='01' and CKBM='0101' and YPBM=? and SCPH=''"),
                    {drug})
            .toDouble();
    }
    QString state(const QString &number)
    {
        return conn().scalar(QStringLiteral("select SH from ORD_ZB where ID=?"), {number}).toString();
    }
    // Reaches the hooks of the document now open, so faults are set after savedDocument(). The
    // cast to a reference throws std::bad_cast if that document's kind brought other hooks.
    MarkerHooks &hooks() { return dynamic_cast<MarkerHooks &>(document().hooks()); }
};

TEST_P(EngineTest, AKindRegisteredOnlyHereGoesThroughItsWholeLife)
{
    // Registered as "ORD" and asked for as "ord": the lookup ignores case.
    const DocumentKind *kind = FindDocumentKind(QStringLiteral("ord"));
    ASSERT_TRUE(kind);
    EXPECT_TRUE(DocumentKinds().contains(kind));

    // New: the header's section is checked before anything is written.
    {
        DocumentEngine fresh(*kind, main());
        // No document N1 is stored, so open() reports false and create() then starts a new one
        // under that number.
        EXPECT_FALSE(fresh.open(QStringLiteral("N1")));
        fresh.create(QStringLiteral("N1"));
        EXPECT_TRUE(fresh.isNew());
        fresh.header().FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
        fresh.header().Post();
        // The department is filled and the warehouse is not, so the refusal names CKBM, the first
        // place still empty. Once that is filled, the next save gets as far as the lines and is
        // refused for having none.
        const Outcome refused = fresh.save(SaveMode::Button);
        EXPECT_EQ(refused.status, Outcome::Status::Refused);
        EXPECT_EQ(refused.text, QStringLiteral("请先填写[仓库]！"));
        EXPECT_EQ(refused.field, QStringLiteral("CKBM"));
        fresh.header().FieldByName(QStringLiteral("CKBM")).SetAsString(QStringLiteral("0101"));
        fresh.header().Post();
        EXPECT_EQ(fresh.save(SaveMode::Button).text, QStringLiteral("还没有填写药品明细呢！"));
        EXPECT_EQ(count(QStringLiteral("select count(*) from ORD_ZB")), 0);
    }

    // Save: header and lines, numbered, with the totals of the lines.
    const QString number = savedDocument(*kind, someLines(3));
    // someLines(3) gives D1, D2 and D3 the quantities 1, 2 and 3, hence the stored total ZSL of
    // 1+2+3=6 and line number 3 for D3. Saving leaves KC_KCDTB empty; stock moves with the audit.
    EXPECT_FALSE(document().isNew());
    EXPECT_EQ(state(number), QStringLiteral("F"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from ORD_MX where ID=?"), {number}), 3);
    EXPECT_EQ(count(QStringLiteral("select NB from ORD_MX where ID=? and YPBM='D3'"), {number}), 3);
    EXPECT_DOUBLE_EQ(conn().scalar(QStringLiteral("select ZSL from ORD_ZB where ID=?"), {number}).toDouble(), 6);
    EXPECT_EQ(count(QStringLiteral("select count(*) from KC_KCDTB")), 0);

    // Audit: the kind's postings, the marker, SH and SHR, and the warning after the commit.
    const Outcome audited = document().post(AuditDirection::Audit, PostingInput::fromSession());
    ASSERT_TRUE(audited.done()) << audited.text.toStdString();
    EXPECT_EQ(audited.warnings, QStringList{QStringLiteral("已记录")});
    EXPECT_EQ(state(number), QStringLiteral("T"));
    // The open document has to take over the new state itself and with nothing left to save, or it
    // would go on as unaudited, or report changes the user never made.
    EXPECT_TRUE(document().audited());
    EXPECT_FALSE(document().hasPendingChanges());
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("D1")), 1);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("D3")), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from GG_LOG where CONTENT=?"),
                    {QStringLiteral("审核通过 ") + number}),
              1);
    // An audited document cannot be deleted, which is why the cancel has to come before the
    // remove() below.
    EXPECT_EQ(document().checkDelete().text, QStringLiteral("该单已审核通过，不能删除！"));
    // A second audit finds nothing to change.
    EXPECT_EQ(document().post(AuditDirection::Audit, PostingInput::fromSession()).status, Outcome::Status::StateChanged);

    // Cancel: everything back.
    ASSERT_TRUE(document().cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(state(number), QStringLiteral("F"));
    // The cancel posts the line's quantity out again: 1-1=0.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("D1")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from GG_LOG where CONTENT=?"),
                    {QStringLiteral("取消审核 ") + number}),
              1);

    // Delete: the header first, then the lines.
    ASSERT_TRUE(document().remove().done());
    EXPECT_FALSE(document().isOpen());
    EXPECT_EQ(count(QStringLiteral("select count(*) from ORD_ZB where ID=?"), {number}), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from ORD_MX where ID=?"), {number}), 0);
}

TEST_P(EngineTest, AFailingPostingHookRollsTheWholeAuditBack)
{
    const QString number = savedDocument(*FindDocumentKind(QStringLiteral("ORD")), someLines(2));
    hooks().failAfterWrites = true;
    WarningLog log;
    // The hook has written its marker and raised its warning by the time the bad insert runs. The
    // database error must come back as a Failed outcome, not as an exception.
    const Outcome failed = document().post(AuditDirection::Audit, PostingInput::fromSession());
    EXPECT_EQ(failed.status, Outcome::Status::Failed);
    // Compared without regard to case because PostgreSQL folds unquoted names to lower case in its
    // messages.
    EXPECT_TRUE(failed.text.contains(QStringLiteral("NO_SUCH_TABLE"), Qt::CaseInsensitive)) << failed.text.toStdString();
    // The hook did call warn(), but a warning belongs to a committed action and must not outlive
    // the rollback.
    EXPECT_TRUE(failed.warnings.isEmpty());
    // Neither the state, nor the stock, nor the marker stayed; the statements went cleanly.
    EXPECT_EQ(state(number), QStringLiteral("F"));
    EXPECT_FALSE(document().audited());
    // Counts the whole table, so even a stock row created for the posting, with no quantity in it,
    // would be noticed.
    EXPECT_EQ(count(QStringLiteral("select count(*) from KC_KCDTB")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from GG_LOG where CONTENT like ?"), {QStringLiteral("审核通过%")}),
              0);
    EXPECT_FALSE(main().inTransaction());
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();

    // Mended, the same open document audits.
    hooks().failAfterWrites = false;
    ASSERT_TRUE(document().post(AuditDirection::Audit, PostingInput::fromSession()).done());
    // Exactly 2, the quantity of D2 posted once. Had the failed try left a figure behind in the
    // open document or the table, it would show here as 4.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("D2")), 2);
}

// The audit is signed by whoever the input names, not by the logged-in session; a kind's further
// header columns go with the same conditional update, and only columns of its table are named.
TEST_P(EngineTest, TheStateChangeIsSignedByTheInputsOperatorAndSetsTheColumnsGiven)
{
    const QString number = savedDocument(*FindDocumentKind(QStringLiteral("ORD")), someLines(1));
    PostingInput input = PostingInput::fromSession();
    input.operatorName = QStringLiteral("李四");
    input.operatorCode = QStringLiteral("0099");
    // Keeps the test meaningful: if the session's operator bore the same name, the SHR check below
    // could not tell which of the two signed.
    ASSERT_NE(core::Session().OperatorName, input.operatorName);
    ASSERT_TRUE(document().post(AuditDirection::Audit, input).done());
    // The column is spliced into the statement since SQL cannot bind a name as a parameter; the
    // document number is bound.
    auto stored = [&](const char *column) {
        return conn()
            .scalar(QStringLiteral("select %1 from ORD_ZB where ID=?").arg(QLatin1String(column)), {number})
            .toString();
    };
    EXPECT_EQ(stored("SHR"), QStringLiteral("李四"));
    EXPECT_EQ(stored("SHRBM"), QStringLiteral("0099"));

    {
        // The transaction is open so that the throw comes from the unknown column and not from a
        // missing transaction.
        db::Transaction tx(main());
        EXPECT_THROW(ChangeAuditState(main(), QStringLiteral("ORD"), number, AuditDirection::Cancel,
                                      QStringLiteral("王五"), QStringLiteral("0100"),
                                      {{QStringLiteral("NO_SUCH_COLUMN"), 1}}),
                     std::logic_error);
    }
    EXPECT_EQ(state(number), QStringLiteral("T"));
    {
        db::Transaction tx(main());
        // The cancel is signed as well: SHR then holds the operator given here, not the one who
        // audited. LX is written by the same update, and the caller, not this routine, commits.
        ChangeAuditState(main(), QStringLiteral("ORD"), number, AuditDirection::Cancel, QStringLiteral("王五"),
                         QStringLiteral("0100"), {{QStringLiteral("LX"), QStringLiteral("2")}});
        tx.commit();
    }
    EXPECT_EQ(state(number), QStringLiteral("F"));
    EXPECT_EQ(stored("SHR"), QStringLiteral("王五"));
    EXPECT_EQ(stored("LX"), QStringLiteral("2"));
}

// What the commit checks whatever the kind: a posting that leaves the header's totals apart from its
// lines, or a stock row it moved below 0, fails and takes the whole action back with it.
TEST_P(EngineTest, TheCommitRefusesBooksAPostingLeftWrong)
{
    const struct
    {
        const char *what;
        std::function<void(PostingContext &)> fault;
        // Copied into core::Settings() before the case runs, since the same fault on KYSL is
        // refused or accepted by this setting alone.
        bool negativeAllowed;
        const char *failure; // %1 the number; empty: committed
    } cases[] = {
        {"a total written through the context",
         [](PostingContext &c) { c.setStoredHeader(QStringLiteral("ZJE"), 999); }, false,
         "单据[%1]的[总金额](999)与明细合计(3.5)不符，不能审核通过！"},
        {"a total written by a statement of its own",
         [](PostingContext &c) {
             // Changes the stored row behind the engine's back: the lines add up to 1+2=3 and ZSL
             // becomes 3+1=4. The check catches it only if it compares what the table holds, not
             // what the context remembers having written.
             c.connection().execute(QStringLiteral("update ORD_ZB set ZSL=ZSL+1 where ID=?"),
                                    {c.header().FieldByName(QStringLiteral("ID")).AsString()});
         },
         false, "单据[%1]的[总数量](4)与明细合计(3)不符，不能审核通过！"},
        {"a moved stock row taken below 0",
         [](PostingContext &c) { c.connection().execute(QStringLiteral("update KC_KCDTB set KYSL=KYSL-5 where YPBM='D2'")); },
         false, "单据[%1]审核通过后，库存记录[01/0101/D2/]的可用库存数量(-3)为负数！"},
        {"the same where negative stock is allowed",
         [](PostingContext &c) { c.connection().execute(QStringLiteral("update KC_KCDTB set KYSL=KYSL-5 where YPBM='D2'")); },
         true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        core::Settings().AllowNegativeStock = c.negativeAllowed;
        const QString number = savedDocument(*FindDocumentKind(QStringLiteral("ORD")), someLines(2));
        // The fault runs after the lines are posted. For the stock cases D2 has come in with 2,
        // and 2-5=-3 is the figure the refusal quotes.
        hooks().fault = c.fault;
        const Outcome out = document().post(AuditDirection::Audit, PostingInput::fromSession());
        // The committed case has to stay last: it leaves stock rows and an audited document
        // behind, while the refused cases expect an empty KC_KCDTB and delete their document.
        if (!*c.failure) {
            EXPECT_TRUE(out.done()) << out.text.toStdString();
            EXPECT_EQ(state(number), QStringLiteral("T"));
            continue;
        }
        EXPECT_EQ(out.status, Outcome::Status::Failed);
        EXPECT_EQ(out.text, QString::fromUtf8(c.failure).arg(number));
        // Nothing of the audit stayed: state, totals, stock and the marker.
        EXPECT_TRUE(lumora::testing::RowsMatch(conn(), QStringLiteral("select SH,SHR,ZSL,ZJE from ORD_ZB where ID=?"),
                                               {number}, QStringLiteral(R"(
            SH | SHR | ZSL | ZJE
            F  |     | 3   | 3.5
        )")));
        EXPECT_FALSE(document().audited());
        EXPECT_EQ(count(QStringLiteral("select count(*) from KC_KCDTB")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from GG_LOG where CONTENT=?"), {QStringLiteral("审核通过 ") + number}),
                  0);
        EXPECT_FALSE(main().inTransaction());
        // The rollback left the document unaudited, so it can be deleted, and the next case starts
        // without it.
        ASSERT_TRUE(document().remove().done());
    }
}

// The routines that change rows only as part of their caller's transaction refuse to run without
// one, before they write anything.
TEST_P(EngineTest, AFailureInTheBatchedStockWritesRollsTheWholePostingBack)
{
    // 600 lines: the stock rows are written in two statements, and the fault strikes the second.
    const struct
    {
        const char *what;
        bool refused; // by a trigger from then on
        std::function<void(PostingContext &)> lineFault;
        const char *failure;
    } cases[] = {
        {"a row deleted under the posting", false,
         [](PostingContext &c) { c.connection().execute(QStringLiteral("delete from KC_KCDTB where YPBM='D550'")); },
         "表[KC_KCDTB]有1条记录写入失败"},
        {"a row the database refuses", true, {}, "write refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The quantities play no part here; the number of lines does. D550 lies far enough down to
        // fall into the second statement, when the first has already written its rows.
        const QString number = savedDocument(*FindDocumentKind(QStringLiteral("ORD")), someLines(600));
        if (c.refused)
            lumora::testing::RefuseUpdates(main(), QStringLiteral("KC_KCDTB"), QStringLiteral("YPBM"), QStringLiteral("D550"));
        // Runs before every line, but the first call already deletes the row of D550 that the lock
        // pass made in this transaction; later calls find nothing. The write then misses one row,
        // which is the 1 in the expected message.
        hooks().lineFault = c.lineFault;
        // Taken before the audit, so that CheckBooks below can set apart what was already there
        // from what the failed audit left.
        const auto seeded = lumora::testing::UnexplainedBooks(main());
        const Outcome out = document().post(AuditDirection::Audit, PostingInput::fromSession());
        EXPECT_EQ(out.status, Outcome::Status::Failed);
        // Looks for a part of the text, because a database wraps a trigger's message in wording of
        // its own.
        EXPECT_TRUE(out.text.contains(QString::fromUtf8(c.failure))) << out.text.toStdString();
        // Nothing of the audit stayed: state, the rows the lock made, the first statement's writes
        // and the marker.
        EXPECT_EQ(state(number), QStringLiteral("F"));
        EXPECT_FALSE(document().audited());
        EXPECT_EQ(count(QStringLiteral("select count(*) from KC_KCDTB")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from GG_LOG where CONTENT=?"), {QStringLiteral("审核通过 ") + number}),
                  0);
        EXPECT_TRUE(lumora::testing::CheckBooks(conn(), seeded));
        EXPECT_FALSE(main().inTransaction());
        hooks().lineFault = {};
        ASSERT_TRUE(document().remove().done());
    }
}

TEST_P(EngineTest, RoutinesThatJoinTheCallersTransactionRefuseToRunWithoutOne)
{
    const QString number = savedDocument(*FindDocumentKind(QStringLiteral("ORD")), someLines(1));
    const StockKey key{QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("D1"), {}};
    // With negative stock allowed a shortage cannot be the reason for a refusal, which leaves the
    // missing transaction.
    StockPoster poster(main(), StockRules{.priceDecimals = 2, .allowNegativeStock = true});
    StockPosting posting;
    posting.key = key;
    posting.quantity = 1;
    posting.value = 1;
    // A loan of one piece: available down by 1, JCSL up by 1. Had it run, the row inserted below
    // would show KYSL 4 and JCSL 1 instead of 5 and 0.
    AvailablePosting lent;
    lent.key = key;
    lent.available = -1;
    lent.loanColumn = QStringLiteral("JCSL");
    lent.loan = 1;
    LockPlan plan;
    plan.addStock(key, QStringLiteral("主仓库"));
    PartnerBalancePosting balance;
    // The sale dataset gets no statement and is never opened, so PostMemberSale has to refuse
    // before it touches it.
    db::Dataset partner(&main()), sale;
    partner.SetSQL(QStringLiteral("select * from BM_WLDW where BM='G01'"));
    partner.Open();
    const struct
    {
        // More than a label for the trace: the exception text must begin with exactly this name,
        // so it has to match what the routine calls itself.
        const char *what;
        std::function<void()> call;
    } calls[] = {
        {"ChangeAuditState",
         [&] {
             ChangeAuditState(main(), QStringLiteral("ORD"), number, AuditDirection::Audit, QStringLiteral("管理员"),
                              QStringLiteral("0000"));
         }},
        {"LockAndRecheckState", [&] { LockAndRecheckState(main(), document().header(), QStringLiteral("ORD")); }},
        {"LockPlan::acquire", [&] { plan.acquire(main(), poster); }},
        {"StockPoster::lock", [&] { poster.lock({StockLock{key, QStringLiteral("主仓库")}}); }},
        {"StockPoster::post", [&] { poster.post(posting); }},
        {"StockPoster::postAvailable", [&] { poster.postAvailable(lent); }},
        {"StockPoster::postReservation", [&] { poster.postReservation(key, 1, ReservationMove::Restore); }},
        {"PartnerBalancePosting::post",
         [&] { balance.post(main(), QStringLiteral("G01"), QStringLiteral("YINFYE"), true, 10); }},
        {"AdjustPartnerBalance", [&] { core::AdjustPartnerBalance(partner, QStringLiteral("YINFYE"), true, 10, false); }},
        {"PostMemberSale",
         [&] { core::PostMemberSale(partner, sale, 1, core::Session().CurrentRQ, core::Settings().PointsDecimals); }},
    };
    // Gives the stock routines a row they could really change; against an empty table, unchanged
    // figures would prove little. The calls above run later, in the loop, so they all meet this
    // row.
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"YPBM", "D1"}, {"SCPH", ""},
                                        {"KCSL", 5}, {"YDSL", 0}, {"JCSL", 0}, {"JRSL", 0}, {"KYSL", 5}, {"KCJE", 10},
                                        {"CBJJ", 2}, {"ZT", 0}});
    for (const auto &c : calls) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            // Marks the test failed without leaving the loop, so the remaining routines are still
            // tried. An exception of another type is not caught here and ends the test as a
            // failure.
            ADD_FAILURE() << "ran without a transaction";
        } catch (const db::TransactionRequired &e) {
            EXPECT_EQ(std::string(e.what()), std::string(c.what) + " needs an open transaction on its connection");
        }
    }
    EXPECT_EQ(state(number), QStringLiteral("F"));
    // No where clause is needed: the row inserted above is the only one, since saving a document
    // creates no stock rows.
    for (const char *column : {"KCSL", "KYSL"})
        EXPECT_DOUBLE_EQ(conn().scalar(QStringLiteral("select %1 from KC_KCDTB").arg(QLatin1String(column))).toDouble(), 5)
            << column;
    for (const char *column : {"YDSL", "JCSL"})
        EXPECT_DOUBLE_EQ(conn().scalar(QStringLiteral("select %1 from KC_KCDTB").arg(QLatin1String(column))).toDouble(), 0)
            << column;
    EXPECT_DOUBLE_EQ(conn().scalar(QStringLiteral("select YINFYE from BM_WLDW where BM='G01'")).toDouble(), 0);
}

TEST_P(EngineTest, TheLockPassTakesEachTableInOneStatementAndHoldsTheStockFigures)
{
    // D2 has a stock row before the lock pass, D1 and D3 have none, so both ways through the pass
    // are taken.
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"YPBM", "D2"},
                                        {"SCPH", ""}, {"KCSL", 5}, {"YDSL", 0}, {"JCSL", 0}, {"JRSL", 0},
                                        {"KYSL", 5}, {"KCJE", 10}, {"CBJJ", 2}, {"ZT", 0}});
    for (const char *drug : {"D1", "D2", "D3"})
        ensureDrug(QLatin1String(drug));
    LockPlan plan;
    plan.addPartner(QStringLiteral("G01"));
    // Out of order and with D1 twice on purpose of the check: the four entries stand for three
    // keys, and the statement count and the three rows at the end hold only if the repeat adds
    // nothing.
    for (const char *drug : {"D3", "D1", "D2", "D1"}) {
        plan.addDrug(QLatin1String(drug));
        plan.addStock({QStringLiteral("01"), QStringLiteral("0101"), QLatin1String(drug), {}}, QStringLiteral("主仓库"));
    }
    db::Transaction tx(main());
    StockPoster poster(main(), StockRules{});
    // Drug rows, new stock rows, stock rows, partner row; SQLite only reads the stock.
    EXPECT_EQ(plan.acquire(main(), poster), engine() == db::Engine::PostgreSQL ? 4 : 2);
    // No posting has run yet, so this row and its name come from the lock pass.
    EXPECT_EQ(main().scalar(QStringLiteral("select CKMC from KC_KCDTB where YPBM='D3'")).toString(),
              QStringLiteral("主仓库"));
    StockPosting p;
    p.key = {QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("D2"), {}};
    p.quantity = 1;
    p.value = 3;
    p.action = QStringLiteral("审核通过");
    StockFigures figures;
    // The figures returned are those after the posting: quantity 5+1=6 and amount 10+3=13. The row
    // was there before the lock pass, so it does not count as created.
    ASSERT_TRUE(poster.post(p, &figures));
    EXPECT_FALSE(figures.created);
    EXPECT_DOUBLE_EQ(figures.kcsl, 6);
    EXPECT_DOUBLE_EQ(figures.kcje, 13);
    // The lock pass has already inserted the row of D3, yet the first posting still reports it as
    // created, and the second no longer does. The second also builds on the first: 1+1=2.
    p.key.drug = QStringLiteral("D3");
    ASSERT_TRUE(poster.post(p, &figures));
    EXPECT_TRUE(figures.created);
    ASSERT_TRUE(poster.post(p, &figures));
    EXPECT_FALSE(figures.created);
    EXPECT_DOUBLE_EQ(figures.kcsl, 2);
    tx.commit();
    // D1 was locked but never posted; its row stays and makes the third.
    EXPECT_EQ(count(QStringLiteral("select count(*) from KC_KCDTB")), 3);
}

// Any kind may have its lines rounded by the save: quantities to QtyDecimals, prices to
// PriceDecimals, half away from zero; the totals follow the rounded lines.
TEST_P(EngineTest, AKindThatRoundsItsLinesStoresTheRoundedFigures)
{
    core::SettingsVars &st = core::Settings();
    struct Restore
    {
        // Must remain the first member: the two defaults below read through it when the object is
        // made. The destructor puts the settings back even when an ASSERT leaves the test early.
        core::SettingsVars &st;
        int qty = st.QtyDecimals, price = st.PriceDecimals;
        ~Restore() { st.QtyDecimals = qty, st.PriceDecimals = price; }
    } restore{st};
    st.QtyDecimals = 0;
    st.PriceDecimals = 2;
    for (const bool round : {true, false}) {
        SCOPED_TRACE(round ? "rounded" : "as typed");
        DocumentKind kind = markerKind();
        kind.roundLines = round;
        RegisterDocumentKind(kind);
        // The halves tell the rounding rules apart: 2.5 becomes 3 and 1.125 becomes 1.13, where
        // rounding half to even would give 2 and 1.12.
        const QString number = savedDocument(*FindDocumentKind(QStringLiteral("ORD")), {{QStringLiteral("D1"), 2.5, 1.125},
                                                                                         {QStringLiteral("D2"), 1.5, 2}});
        const auto stored = [&](const char *sql) { return conn().scalar(QLatin1String(sql), {number}).toDouble(); };
        EXPECT_DOUBLE_EQ(stored("select SL from ORD_MX where ID=? and YPBM='D1'"), round ? 3 : 2.5);
        EXPECT_DOUBLE_EQ(stored("select DJ from ORD_MX where ID=? and YPBM='D1'"), round ? 1.13 : 1.125);
        EXPECT_DOUBLE_EQ(stored("select SL from ORD_MX where ID=? and YPBM='D2'"), round ? 2 : 1.5);
        // Rounded lines add up to 3+2=5, raw ones to 2.5+1.5=4. A total taken before the rounding
        // would still read 4.
        EXPECT_DOUBLE_EQ(stored("select ZSL from ORD_ZB where ID=?"), round ? 5 : 4);
    }
}

// New documents of one operator saved at once, each through its own engine and connection, as
// tills do: every save lands on a number of its own, queued on the counter the kind numbers by.
TEST_P(EngineTest, NewDocumentsSavedAtOnceOnTheirOwnConnectionsAllLand)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "one SQLite file is shared by programs, not by threads of one";
    DocumentKind kind = markerKind();
    // Numbers are drawn from the counter ORX while the tables remain those of ORD, so the checks
    // at the end can tell which counter moved.
    kind.numberingKind = QStringLiteral("ORX");
    RegisterDocumentKind(kind);
    const DocumentKind &registered = *FindDocumentKind(QStringLiteral("ORD"));
    ensureDrug(QStringLiteral("D1"));
    core::Session().OperatorID = QStringLiteral("0001");
    constexpr int tills = 8;
    // Sized before the threads start; each thread writes just its own element, so no lock is
    // needed. The results are read after all threads are joined.
    std::vector<Outcome> outcomes(static_cast<std::size_t>(tills));
    std::vector<QString> numbers(static_cast<std::size_t>(tills));
    std::barrier start(tills);
    const db::ConnectionParams params = accountSet().params();
    std::vector<std::thread> threads;
    for (int n = 0; n < tills; ++n)
        threads.emplace_back([&, n] {
            // Opened inside the thread because a Qt database connection may be used only by the
            // thread that created it. It is declared before the engine, so the engine is destroyed
            // first.
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            DocumentEngine e(registered, *own);
            // Every thread waits until all have their connection, so that the numbering and saving
            // overlap rather than run one after another.
            start.arrive_and_wait();
            const QString proposed = core::NewDocumentNumber(*own, registered.numberKind());
            e.open(proposed);
            e.create(proposed);
            for (const auto &[column, value] : {std::pair{"BMBM", "01"}, {"BMMC", "总部"}, {"CKBM", "0101"},
                                                {"CKMC", "主仓库"}})
                e.header().FieldByName(QLatin1String(column)).SetValue(QString::fromUtf8(value));
            e.header().Post();
            e.lines().Append();
            e.numberNewLine(100);
            for (const auto &[column, value] : {std::pair{"YPBM", QVariant(QStringLiteral("D1"))}, {"SL", QVariant(1)},
                                                {"DJ", QVariant(2)}, {"JE", QVariant(2)}, {"CB", QVariant("M")}})
                e.lines().FieldByName(QLatin1String(column)).SetValue(value);
            e.lines().Post();
            outcomes[std::size_t(n)] = e.save(SaveMode::Silent);
            // Read back after the save, since the document may land on another number than the one
            // proposed when tills compete.
            numbers[std::size_t(n)] = e.number();
        });
    for (std::thread &t : threads)
        t.join();
    // A set keeps one copy of a repeated number, so its size reaches 8 only if all the numbers
    // differ.
    QSet<QString> distinct;
    for (int n = 0; n < tills; ++n) {
        EXPECT_TRUE(outcomes[std::size_t(n)].done()) << outcomes[std::size_t(n)].text.toStdString();
        distinct.insert(numbers[std::size_t(n)]);
    }
    EXPECT_EQ(distinct.size(), tills);
    EXPECT_EQ(count(QStringLiteral("select count(*) from ORD_ZB")), tills);
    // The counter stands at 8 after 8 documents: proposing a number and queueing for it used up
    // none beyond those saved.
    EXPECT_EQ(count(QStringLiteral("select LSH from GG_LSH where DJLX='ORX'")), tills);
    EXPECT_EQ(count(QStringLiteral("select count(*) from GG_LSH where DJLX='ORD'")), 0);
}

TEST_P(EngineTest, TheFieldHelpersReadNothingFromNoRowAndWriteOnlyAChange)
{
    db::Dataset header(&conn());
    header.SetSQL(QStringLiteral("select * from ORD_ZB where ID=?"));
    header.SetParams({QStringLiteral("NONE")});
    // The dataset is not open yet at this point; after Open() it is open with no row. Both must
    // read as empty.
    EXPECT_EQ(FieldText(header, "SH"), QString());
    header.Open();
    EXPECT_EQ(FieldText(header, "SH"), QString());
    EXPECT_EQ(FieldNumber(header, "ZSL"), 0.0);
    // The Column helpers insist on the column and throw when it is missing, where the Field
    // helpers return an empty value, as the same kind of call shows after the row is added.
    EXPECT_ANY_THROW(ColumnText(header, "NO_SUCH"));

    header.Append();
    header.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("NONE"));
    header.FieldByName(QStringLiteral("SH")).SetAsString(QStringLiteral("F"));
    header.FieldByName(QStringLiteral("ZSL")).SetAsFloat(2);
    header.Post();
    EXPECT_EQ(FieldText(header, "NO_SUCH"), QString());
    EXPECT_EQ(ColumnNumber(header, "ZSL"), 2.0);
    // Both calls write the value already there, and the dataset must stay in Browse. A helper that
    // always went into Edit would make an untouched row look changed.
    SetFieldText(header, "SH", QStringLiteral("F"));
    SetFieldIfDifferent(header, "ZSL", header.FieldByName(QStringLiteral("ZSL")).Value());
    EXPECT_EQ(header.State(), db::DatasetState::Browse);
    SetFieldText(header, "SH", QStringLiteral("T"));
    EXPECT_EQ(header.State(), db::DatasetState::Edit);
    EXPECT_EQ(FieldText(header, "SH"), QStringLiteral("T"));
}

// Without this line the TEST_P bodies above would not run; it supplies the engines they are run
// against.
LUMORA_INSTANTIATE_ENGINES(EngineTest);

TEST(DocumentKinds, TheRegistryIsOpenAndKeepsItsAddresses)
{
    DocumentKind kind = markerKind();
    // A name of its own keeps the ORD registration out of this test.
    kind.kind = QStringLiteral("TST");
    RegisterDocumentKind(kind);
    const DocumentKind *first = FindDocumentKind(QStringLiteral("TST"));
    ASSERT_TRUE(first);
    // Registering the same kind again overwrites the entry in place: the pointer obtained earlier
    // stays valid and shows the new caption, and the list still holds it once. Code that keeps a
    // reference to a kind, as the tills test does, depends on this.
    kind.caption = QStringLiteral("改名");
    RegisterDocumentKind(kind);
    EXPECT_EQ(FindDocumentKind(QStringLiteral("tst")), first);
    EXPECT_EQ(first->caption, QStringLiteral("改名"));
    EXPECT_EQ(DocumentKinds().count(first), 1);
    EXPECT_FALSE(FindDocumentKind(QStringLiteral("SKD")));
}

TEST(DocumentKinds, HeaderSectionsNameTheirPlaces)
{
    const struct
    {
        HeaderSection section;
        // An empty label removes the partner place altogether: the same Partner section then
        // yields just the department.
        const char *partnerLabel;
        // The expected places in order, each as column/name column/label, separated by blanks. The
        // order counts, because the whole text is compared.
        const char *places;
        // The column departmentColumn() must give. A transfer has two departments, and it is the
        // sending one, DCBMBM, that is returned.
        const char *department;
    } cases[] = {
        {HeaderSection::Partner, "供货商", "DWBM/DWMC/供货商 BMBM/BMMC/部门", "BMBM"},
        {HeaderSection::Partner, "", "BMBM/BMMC/部门", "BMBM"},
        {HeaderSection::DepartmentWarehouse, "", "BMBM/BMMC/部门 CKBM/CKMC/仓库", "BMBM"},
        {HeaderSection::Department, "", "BMBM/BMMC/部门", "BMBM"},
        {HeaderSection::Transfer, "",
         "DCBMBM/DCBMMC/调出部门 DCCKBM/DCCKMC/调出仓库 DRBMBM/DRBMMC/调入部门 DRCKBM/DRCKMC/调入仓库", "DCBMBM"},
    };
    for (const auto &c : cases) {
        DocumentKind kind;
        kind.header = c.section;
        kind.partnerLabel = QString::fromUtf8(c.partnerLabel);
        QStringList places;
        for (const HeaderPlace &p : kind.headerPlaces())
            places << p.column + QLatin1Char('/') + p.nameColumn + QLatin1Char('/') + p.label;
        EXPECT_EQ(places.join(QLatin1Char(' ')), QString::fromUtf8(c.places));
        EXPECT_EQ(kind.departmentColumn(), QLatin1String(c.department));
    }
}

} // namespace
} // namespace lumora::documents
