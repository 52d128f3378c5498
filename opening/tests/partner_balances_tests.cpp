/*
 * Tests the rules of opening partner balances directly on a DocumentEngine, without a window. A
 * document is built in memory from Line values, then saved, approved or cancelled, and the result
 * is compared with the balance columns of BM_WLDW and the state SH in QCWLD_ZB. The approval first
 * stores the document in a step of its own, so a refused or failed approval leaves the saved lines
 * but moves no balance. Other tests cover what holds back a cancel, the lookups behind a typed
 * line, and two connections working on the same header row.
 */
#include "opening/partner_balances.h"

#include "core/figures/numbering.h"
#include "testing/books.h"
#include "testing/document_fixture.h"

#include <QSqlQuery>

#include <atomic>
#include <chrono>
#include <thread>

using namespace lumora;
using namespace lumora::opening;
using namespace lumora::documents;

namespace {

// Used in two ways: a new partner gets 0 in each column, and the checks walk the whole list, so a
// change in a column that should have stayed still is found too. A balance column missing here
// would go unchecked.
const char *const kBalanceColumns[] = {"YINSYE", "YINFYE", "YUSYE", "YUFYE", "CARD_CZ", "CARD_XF", "CARD_YE",
                                       "LJJF",   "DXJF",   "SYJF",  "LJXF",  "WLYE"};

// The tests fill this by position, as in {"P1", "应收账款", 10, 0, "01", "张会计", "甲"}, so the order of
// the members must stay. A new member belongs at the end and needs a default.
struct Line
{
    QString partner;
    QString kind;
    // Due and settled amounts. ApplyLineAmounts derives the open amount WJS from them: 100 and 30
    // give 70.
    double yjs = 0, ejs = 0;
    QString department = QStringLiteral("01");
    QString handler = QStringLiteral("张会计");
    // Left empty, the line gets the name addPartner would give: 单位 followed by the code.
    QString name = {};
};

// Holds one engine on the main connection and seven partners whose balances start at 0. The tests
// use that engine for one document after another, since newDocument moves it on to a fresh number.
class OpeningPartnerTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        insert(QStringLiteral("BM_YG"), {{"BM", "Y01"}, {"MC", "张会计"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        // P1 to P7, so that a test can give each of the seven kinds a partner of its own. The
        // search for P and expectAllZero count on these seven codes.
        for (int i = 1; i <= 7; ++i)
            addPartner(QStringLiteral("P%1").arg(i), 4);
        m_doc = std::make_unique<DocumentEngine>(OpeningPartnerKind(), main());
    }
    void TearDown() override
    {
        // The engine was built on main(), so it is released before the base fixture takes its own
        // part down.
        m_doc.reset();
        DocumentTest::TearDown();
    }

    // The initials are DW plus the code, so P1 is found by DWP1 and G9 by DWG. The type decides
    // the kind a chosen partner brings, and the employee, if given, becomes the handler of the
    // line.
    void addPartner(const QString &code, int type, const QString &employee = {})
    {
        QVariantMap row{{"BM", code}, {"MC", QStringLiteral("单位") + code}, {"JP", QStringLiteral("DW") + code},
                        {"DWLX", type}, {"QY_FLAG", "T"}, {"LLR", employee}};
        for (const char *c : kBalanceColumns)
            row.insert(QLatin1String(c), 0);
        insert(QStringLiteral("BM_WLDW"), row);
    }

    DocumentEngine &doc() { return *m_doc; }
    std::unique_ptr<DocumentEngine> m_doc;

    // A new document of the lines, not yet saved.
    QString newDocument(const QList<Line> &lines)
    {
        // Opening the unused number and creating the document give an empty one, whose header is
        // posted before lines are added. Fields are set directly instead of through
        // SetLinePartner, which lets a test build lines the window would fill differently, such as
        // one without partner or with a code nobody has.
        const QString number = core::NewDocumentNumber(kOpeningPartnerKind);
        doc().open(number);
        doc().create(number);
        doc().header().Post();
        for (const Line &l : lines) {
            doc().lines().Append();
            // Needed after each Append: it gives the new line its number, its own kind in DJLX,
            // the document number and the date.
            NumberNewOpeningLine(doc());
            db::Dataset &mx = doc().lines();
            mx.FieldByName(QStringLiteral("DWBM")).SetAsString(l.partner);
            mx.FieldByName(QStringLiteral("DWMC")).SetAsString(l.name.isEmpty() ? QStringLiteral("单位") + l.partner : l.name);
            mx.FieldByName(QStringLiteral("KXLX")).SetAsString(l.kind);
            mx.FieldByName(QStringLiteral("YJS")).SetAsFloat(l.yjs);
            mx.FieldByName(QStringLiteral("EJS")).SetAsFloat(l.ejs);
            // Has to follow both amounts, since it works out WJS from the values the line holds at
            // that moment.
            ApplyLineAmounts(doc());
            mx.FieldByName(QStringLiteral("BMBM")).SetAsString(l.department);
            mx.FieldByName(QStringLiteral("JBRMC")).SetAsString(l.handler);
            mx.Post();
        }
        return number;
    }

    double balance(const QString &partner, const char *column)
    {
        return main()
            .scalar(QStringLiteral("select %1 from BM_WLDW where BM=?").arg(QLatin1String(column)), {partner})
            .toDouble();
    }
    QString state(const QString &number)
    {
        return main().scalar(QStringLiteral("select SH from QCWLD_ZB where ID=?"), {number}).toString();
    }
    void expectAllZero(const QString &why)
    {
        // Covers P1 to P7 only; a partner added by a single test is not looked at.
        for (int i = 1; i <= 7; ++i)
            for (const char *c : kBalanceColumns)
                EXPECT_DOUBLE_EQ(balance(QStringLiteral("P%1").arg(i), c), 0) << why.toStdString() << " P" << i << " " << c;
    }
};

// Posts all the kinds in one document, each on its own partner, so an amount booked to the wrong
// column shows up under the kind that caused it. The cancel must then bring every column back to
// 0.
TEST_P(OpeningPartnerTest, EachKindMovesItsBalancesAndTheCancelTakesThemBack)
{
    // One partner per kind; the member deposit of 500, 200 spent and 300 left.
    const struct
    {
        const char *kind;
        double yjs, ejs;
        // Lists just the columns that change. What partners owe raises WLYE and what is owed to
        // them lowers it: a receivable of 100 with 30 settled gives +70, a payable of 80 gives
        // -80. Points leave WLYE alone.
        QList<QPair<const char *, double>> moved;
    } cases[] = {
        {"应收账款", 100, 30, {{"YINSYE", 70}, {"WLYE", 70}}},
        {"应付账款", 80, 0, {{"YINFYE", 80}, {"WLYE", -80}}},
        {"预收账款", 50, 10, {{"YUSYE", 40}, {"WLYE", -40}}},
        {"预付账款", 60, 0, {{"YUFYE", 60}, {"WLYE", 60}}},
        {"会员充值", 500, 200, {{"CARD_CZ", 500}, {"CARD_XF", 200}, {"CARD_YE", 300}, {"YUSYE", 300}, {"WLYE", -300}}},
        {"会员积分", 90, 40, {{"LJJF", 90}, {"DXJF", 40}, {"SYJF", 50}}},
        {"累计消费", 0, 0, {}},
    };
    QList<Line> lines;
    for (int i = 0; i < 7; ++i)
        lines << Line{QStringLiteral("P%1").arg(i + 1), QString::fromUtf8(cases[i].kind), cases[i].yjs, cases[i].ejs};
    // Consumption counts WJS only, typed directly.
    lines[6].yjs = 0;
    // A partner no longer in the master data is passed over without a word.
    lines << Line{QStringLiteral("GONE"), QStringLiteral("应收账款"), 10, 0};
    const QString id = newDocument(lines);
    // GONE is the eighth and last line, so one step back from the end is the line of P7. Its WJS
    // is overwritten after ApplyLineAmounts had made it 0 - 0.
    doc().lines().Last();
    doc().lines().Prior();
    doc().lines().FieldByName(QStringLiteral("WJS")).SetAsFloat(1234.5);
    doc().lines().Post();

    // Taken before the approval, so that CheckBooks can tell what was already there from what the
    // posting adds.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    // No save was called; the approval stores the lines before it posts them.
    const Outcome audited = doc().audit(PostingInput::fromSession());
    ASSERT_TRUE(audited.done()) << audited.text.toStdString();
    EXPECT_EQ(state(id), QStringLiteral("T"));
    for (int i = 0; i < 7; ++i) {
        const QString partner = QStringLiteral("P%1").arg(i + 1);
        QList<QPair<const char *, double>> moved = cases[i].moved;
        // The table leaves the last kind empty, because its amount is typed into WJS and does not
        // come from yjs and ejs.
        if (i == 6)
            moved = {{"LJXF", 1234.5}};
        // Goes through all the columns, not only the moved ones. For P5, for example, five columns
        // have an amount and the other seven must still be 0.
        for (const char *column : kBalanceColumns) {
            double expected = 0;
            for (const auto &[c, v] : moved)
                if (qstrcmp(c, column) == 0)
                    expected = v;
            EXPECT_DOUBLE_EQ(balance(partner, column), expected) << cases[i].kind << " " << column;
        }
    }
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));

    ASSERT_TRUE(doc().cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(state(id), QStringLiteral("F"));
    expectAllZero(QStringLiteral("after the cancel"));
}

// A line without partner is no error and disappears, while one with a partner must be complete.
// The second half checks what a successful save writes and that removing the document leaves
// neither lines nor header.
TEST_P(OpeningPartnerTest, TheSaveDropsLinesWithoutPartnerAndReportsTheLastMissingPlace)
{
    // When several places are empty, one is named: the kind before the department, and the
    // department before the handler. The first case lacks department and handler and reports the
    // department. In the last case the only line is dropped, so the document counts as empty.
    const struct
    {
        Line line;
        const char *refusal;
    } cases[] = {
        {{"P1", "应收账款", 10, 0, "", ""}, "当前行的[部门]还没有填写呢！"},
        {{"P1", "应收账款", 10, 0, "01", ""}, "当前行的[经办人]还没有填写呢！"},
        {{"P1", "", 10, 0, "", ""}, "当前行的[款项类型]还没有填写呢！"},
        {{"", "应收账款", 10, 0}, "还没有填写往来余额明细呢！"},
    };
    for (const auto &c : cases) {
        newDocument({c.line});
        EXPECT_EQ(doc().save(SaveMode::Button).text, QString::fromUtf8(c.refusal));
    }

    const QString id = newDocument({{"", "应收账款", 5, 0}, {"P2", "应付账款", 20, 0, "01", "张会计", "康泰药业"}});
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from QCWLD_MX where ID=?"), {id}).toInt(), 1);
    // The summary uses the name on the first line that is kept, here 康泰药业, and not the partner's
    // name in the master data.
    EXPECT_EQ(main().scalar(QStringLiteral("select ZY from QCWLD_ZB where ID=?"), {id}).toString(),
              QStringLiteral("期初往来余额[康泰药业]"));
    QSqlQuery q = main().query(QStringLiteral("select NB,DJLX,DJID,WJS from QCWLD_MX where ID=?"), {id});
    ASSERT_TRUE(q.next());
    // The line was entered second but is stored as number 1, because the dropped line leaves no
    // gap.
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toString(), kOwnLineKind);
    EXPECT_EQ(q.value(2).toString(), id);
    EXPECT_DOUBLE_EQ(q.value(3).toDouble(), 20);

    ASSERT_TRUE(doc().remove().done());
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from QCWLD_MX where ID=?"), {id}).toInt(), 0);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from QCWLD_ZB where ID=?"), {id}).toInt(), 0);
}

// Two documents show both sides of the rule: three own lines of one partner and kind are refused,
// while a repeated pair passes when one of the two comes from another document.
TEST_P(OpeningPartnerTest, DuplicatesByPartnerCodeAndKindRefuseTheAuditAndChangeNothing)
{
    // The same partner under two names is still one partner; a carried line is not counted.
    const QString id = newDocument({{"P1", "应收账款", 10, 0, "01", "张会计", "甲"},
                                    {"P1", "应收账款", 20, 0, "01", "张会计", "乙"},
                                    {"P1", "应收账款", 30, 0, "01", "张会计", "甲"},
                                    {"P2", "应收账款", 5, 0}});
    const Outcome o = doc().audit(PostingInput::fromSession());
    EXPECT_EQ(o.status, Outcome::Status::Refused);
    // The three lines count together although one is named 乙; grouping by name would have found
    // only two. The single line of P2 plays no part in it.
    EXPECT_EQ(o.text, QStringLiteral("[甲]的[应收账款]在本单中有[3]条记录!\r\r为了方便会计核算，请将它们分开，用[3]个[期初往来余额单]分别填写。"));
    EXPECT_NE(state(id), QStringLiteral("T"));
    // The save before the approval kept the edits; only the approval is refused.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from QCWLD_MX where ID=?"), {id}).toInt(), 4);
    expectAllZero(QStringLiteral("after the refusal"));

    const QString carried = newDocument({{"P1", "应收账款", 10, 0}, {"P1", "应收账款", 20, 0}, {"P1", "预收账款", 5, 0}});
    // The line of 10 gets a DJLX other than its own kind and so counts as carried. That leaves one
    // own receivable, and the advance of 5 is a different kind.
    doc().lines().First();
    doc().lines().FieldByName(QStringLiteral("DJLX")).SetAsString(QStringLiteral("销售出库单"));
    doc().lines().Post();
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    // The carried line is left out of the duplicate check but not out of the posting: 10 + 20 =
    // 30.
    EXPECT_DOUBLE_EQ(balance(QStringLiteral("P1"), "YINSYE"), 30);
    EXPECT_DOUBLE_EQ(balance(QStringLiteral("P1"), "YUSYE"), 5);
    EXPECT_EQ(state(carried), QStringLiteral("T"));
}

// Shows which settlements hold an approval: the settlement must be audited, name this document and
// belong to the partner of one of its lines. The loop changes one of these conditions at a time
// for receipts, payments and HXD documents.
TEST_P(OpeningPartnerTest, TheCancelIsRefusedWhileAnAuditedSettlementNamesALine)
{
    const QString id = newDocument({{"P1", "应收账款", 100, 0}, {"P2", "应付账款", 40, 0}});
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());

    // Settling documents of each kind, naming the opening line of P2 by its document and partner.
    const struct
    {
        const char *kind;
        const char *djlx;
    } settling[] = {{"SKD", "QCWLD_YS"}, {"FKD", "QCWLD_YF"}, {"HXD", "QCWLD_YF"}};
    for (const auto &s : settling) {
        // The three kinds differ only in the table prefix, so the names are put together as SKD_ZB
        // and SKD_MX, FKD_ZB and FKD_MX, and so on.
        const QString table = QLatin1String(s.kind);
        insert(table + QStringLiteral("_ZB"), {{"ID", "S1"}, {"DWBM", "P2"}, {"SH", "F"}});
        QVariantMap line{{"ID", "S1"}, {"XH", 1}, {"DJLX", s.djlx}, {"DJID", id}, {"XJS", 10}};
        if (table == QLatin1String("HXD"))
            line.insert(QStringLiteral("POS"), 1);
        insert(table + QStringLiteral("_MX"), line);
        doc().open(id);
        EXPECT_EQ(doc().checkCancel(PostingInput::fromSession()).status, Outcome::Status::Done) << s.kind << ": an unaudited settlement does not hold it";

        main().execute(QStringLiteral("update %1_ZB set SH='T'").arg(table));
        // The refused cancel leaves the document approved, which the next round relies on.
        const Outcome o = doc().cancel(PostingInput::fromSession());
        EXPECT_EQ(o.text, QStringLiteral("该单已有其它相关结算记录，不能取消审核！")) << s.kind;
        EXPECT_EQ(state(id), QStringLiteral("T"));

        // Another partner's line of the same number does not count.
        main().execute(QStringLiteral("update %1_ZB set DWBM='P7'").arg(table));
        EXPECT_EQ(doc().checkCancel(PostingInput::fromSession()).status, Outcome::Status::Done) << s.kind;
        // The next kind starts without these rows, so its result cannot come from the settlement
        // of the round before.
        main().execute(QStringLiteral("delete from %1_MX").arg(table));
        main().execute(QStringLiteral("delete from %1_ZB").arg(table));
    }
    // Three refused cancels have taken nothing off the 40.
    EXPECT_DOUBLE_EQ(balance(QStringLiteral("P2"), "YINFYE"), 40);

    // Refused on the row the cancel locked, also when the window's check passed before.
    doc().open(id);
    ASSERT_EQ(doc().checkCancel(PostingInput::fromSession()).status, Outcome::Status::Done);
    // Added after the check passed, as if another user had settled the line while the window was
    // still asking.
    insert(QStringLiteral("SKD_ZB"), {{"ID", "S2"}, {"DWBM", "P1"}, {"SH", "T"}});
    insert(QStringLiteral("SKD_MX"), {{"ID", "S2"}, {"XH", 1}, {"DJLX", "QCWLD_YS"}, {"DJID", id}, {"XJS", 10}});
    // Calls the posting directly, without the check in front, so the refusal has to come from
    // inside it.
    EXPECT_EQ(doc().post(AuditDirection::Cancel, PostingInput::fromSession()).text, QStringLiteral("该单已有其它相关结算记录，不能取消审核！"));
    EXPECT_EQ(state(id), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(balance(QStringLiteral("P1"), "YINSYE"), 100);
}

// A database error in the middle of the posting must undo the partner already written, not just
// the one that failed.
TEST_P(OpeningPartnerTest, AFailedWriteRollsTheWholeAuditBack)
{
    // The lines post last to first: P2 is written before P1 refuses.
    const QString id = newDocument({{"P1", "应收账款", 100, 0}, {"P2", "会员充值", 500, 200}});
    // Makes an update of the P1 row fail while P2 can still be written. Without a rollback P2
    // would keep its 500, 200 and 300.
    lumora::testing::RefuseUpdates(main(), QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("P1"));
    const Outcome o = doc().audit(PostingInput::fromSession());
    // Failed stands for an error during the work; Refused is the status when a rule says no.
    EXPECT_EQ(o.status, Outcome::Status::Failed);
    EXPECT_NE(state(id), QStringLiteral("T"));
    expectAllZero(QStringLiteral("after the failure"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from QCWLD_MX where ID=?"), {id}).toInt(), 2)
        << "the save before the audit stays";
}

// Goes through the functions behind a typed line in the order of entry, on one open line: find the
// partner, take over its data, change the kind, work out the amounts, look up department and
// handler.
TEST_P(OpeningPartnerTest, LineRulesForPartnerKindDepartmentAndHandler)
{
    addPartner(QStringLiteral("G9"), 1, QStringLiteral("Y01"));
    // Only the header is made; the line is added below, so that its defaults can be checked before
    // a partner touches it.
    newDocument({});
    db::Dataset &mx = doc().lines();
    mx.Append();
    NumberNewOpeningLine(doc());
    EXPECT_EQ(mx.FieldByName(QStringLiteral("DJRQ")).AsDateTime().date(), core::Session().CurrentRQ);

    db::Dataset partners(&main());
    // Typed text finds by code or by initials; a chosen code by code alone.
    FindPartners(partners, QStringLiteral("DWG"), true);
    ASSERT_EQ(partners.RecordCount(), 1);
    FindPartners(partners, QStringLiteral("DWG"), false);
    EXPECT_TRUE(partners.IsEmpty());
    FindPartners(partners, QStringLiteral("P"), true);
    EXPECT_EQ(partners.RecordCount(), 7) << "every partner whose initials hold the text";
    FindPartners(partners, QStringLiteral("%"), true);
    EXPECT_TRUE(partners.IsEmpty()) << "a wildcard is taken as itself";
    // Longer than any code: nobody, rather than the driver refusing so long a pattern.
    for (const QChar c : {QChar(u'6'), QChar(u'%'), QChar(u'单')}) {
        FindPartners(partners, QString(100000, c), true);
        EXPECT_TRUE(partners.IsEmpty());
    }

    FindPartners(partners, QStringLiteral("G9"), false);
    // Works on the row found before. Type 1 brings 应付账款, the contact employee's code becomes the
    // name 张会计, and a payable gets the business date.
    SetLinePartner(doc(), partners);
    EXPECT_EQ(mx.FieldByName(QStringLiteral("DWMC")).AsString(), QStringLiteral("单位G9"));
    EXPECT_EQ(mx.FieldByName(QStringLiteral("KXLX")).AsString(), QStringLiteral("应付账款"));
    EXPECT_EQ(mx.FieldByName(QStringLiteral("JBRMC")).AsString(), QStringLiteral("张会计"));
    EXPECT_EQ(mx.FieldByName(QStringLiteral("JSQZ")).AsDateTime().date(), core::Session().CurrentRQ);
    // An advance received has no settlement date, so the one the payable set must go.
    SetLineKind(doc(), QStringLiteral("预收账款"));
    EXPECT_TRUE(mx.FieldByName(QStringLiteral("JSQZ")).IsNull());

    FindPartners(partners, QStringLiteral("NOBODY"), true);
    // With no partner found, the line is cleared instead of keeping G9's code and handler, and the
    // kind falls back to 应收账款.
    SetLinePartner(doc(), partners);
    EXPECT_EQ(mx.FieldByName(QStringLiteral("DWBM")).AsString(), QString());
    EXPECT_EQ(mx.FieldByName(QStringLiteral("JBRMC")).AsString(), QString());
    EXPECT_EQ(mx.FieldByName(QStringLiteral("KXLX")).AsString(), QStringLiteral("应收账款"));

    mx.FieldByName(QStringLiteral("YJS")).SetAsFloat(100.25);
    mx.FieldByName(QStringLiteral("EJS")).SetAsFloat(40.1);
    ApplyLineAmounts(doc());
    // 100.25 - 40.1 = 60.15. Since 40.1 has no exact binary form, the comparison has to allow the
    // last few bits.
    EXPECT_DOUBLE_EQ(mx.FieldByName(QStringLiteral("WJS")).AsFloat(), 60.15);

    // Typed codes are bound values: a quote finds nothing.
    ASSERT_TRUE(FindDepartment(main(), QStringLiteral("01")));
    EXPECT_FALSE(FindDepartment(main(), QStringLiteral("01' or '1'='1")));
    const auto handler = FindHandler(main(), QStringLiteral("01"), QStringLiteral("Y01"));
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->name, QStringLiteral("张会计"));
    // Y01 exists but works in department 01; the department is part of the search.
    EXPECT_FALSE(FindHandler(main(), QStringLiteral("02"), QStringLiteral("Y01")));
    EXPECT_FALSE(FindHandler(main(), QStringLiteral("01"), QStringLiteral("Y01' or '1'='1")));
}

// Lets a receipt and a cancel meet on the same document. The receipt locks the header first, so
// the cancel has to wait and must then judge by what the receipt committed, not by what it could
// see before.
TEST_P(OpeningPartnerTest, ACancelWaitingForASettlementOfItsLinesIsRefusedOnceThatCommits)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers; row locks are PostgreSQL's question";
    const QString id = newDocument({{"P1", "应收账款", 100, 0}});
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());

    // A receipt on another connection holds the document's header, as its approval does before it
    // takes from the line, and commits a little later.
    std::atomic<bool> locked = false;
    // The parameters are copied before the thread starts, and the connection is opened inside it,
    // because a Qt database connection may be used only by the thread that created it. A second
    // connection is also what makes the two sides compete for the lock.
    std::thread receipt([&, params = accountSet().params()] {
        std::unique_ptr<db::Connection> own = db::Connection::open(params);
        db::Transaction tx(*own);
        own->query(QStringLiteral("select ID from QCWLD_ZB where ID=?") + own->dialect().forUpdate(), {id});
        // Set only after the row lock is held, so the cancel cannot get to the header first.
        locked = true;
        // Gives the cancel time to run into the lock. The receipt's rows are written after the
        // pause and stay invisible to others until the commit.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        own->execute(QStringLiteral("insert into SKD_ZB (ID,DWBM,SH) values ('SK1','P1','T')"));
        own->execute(QStringLiteral("insert into SKD_MX (ID,XH,DJLX,DJID,XJS) values ('SK1',1,'QCWLD_YS',?,40)"), {id});
        // Takes 40 from the open line of 100, which leaves 60.
        own->execute(QStringLiteral("update QCWLD_MX set EJS=40, WJS=60 where ID=?"), {id});
        tx.commit();
    });
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Outcome o = doc().cancel(PostingInput::fromSession());
    // The thread uses id and locked by reference, so it has to end before they go out of scope.
    receipt.join();
    EXPECT_EQ(o.text, QStringLiteral("该单已有其它相关结算记录，不能取消审核！"));
    EXPECT_EQ(state(id), QStringLiteral("T"));
    // Still the full amount: the refused cancel has not touched the balance.
    EXPECT_DOUBLE_EQ(balance(QStringLiteral("P1"), "YINSYE"), 100);
}

LUMORA_INSTANTIATE_ENGINES(OpeningPartnerTest);

} // namespace
