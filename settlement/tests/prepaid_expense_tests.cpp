/*
 * Tests prepaid expense documents from entry through saving, approval and cancelling to the
 * amortisation that uses up their items. Most tests build a document with newPrepaid, drive it
 * through DocumentEngine and compare the stored rows of FSD_ZB (header), FSD_MX (items) and FSD_JS
 * (settlement). Each item keeps DTX = ETX + WTX: the whole amount, the part amortised and the part
 * remaining. An approved document can be amortised through LockPrepaidItem and MovePrepaidItem,
 * and once that has happened its approval can no longer be cancelled. The last test goes the same
 * way through the window's own handlers, including its print layout.
 */
#include "settlement/prepaid_expense.h"
#include "settlement/prepaid_form.h"

#include "core/figures/numbering.h"
#include "forms/documents/kinds.h"
#include "platform/db/dialect.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "platform/ui/data_grid.h"
#include "testing/account_set.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>

#include <atomic>
#include <chrono>
#include <thread>

using namespace lumora;
using namespace lumora::settlement;
using namespace lumora::documents;

namespace {

struct Item
{
    QString id; // the account's path
    double amount;
};

class PrepaidExpenseTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // A skip or fatal failure in the base SetUp ends only that function, so it has to be
        // checked here before anything is inserted.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The accounts are picked for their edges: 1006,02 is disabled, and 10061 begins with the
        // same characters as 1006 without being under it, so a plain prefix match on the code
        // would wrongly take it in.
        for (const auto &[id, code, name, full, level, enabled] :
             {std::tuple{"1006", "1006", "待摊费用", "待摊费用", 0, "T"},
              {"1006,01", "100601", "房租", "待摊费用 - 房租", 1, "T"},
              {"1006,02", "100602", "保险", "待摊费用 - 保险", 1, "F"},
              {"10061", "10061", "其它", "其它", 0, "T"}})
            insert(QStringLiteral("BM_KM"), {{"ID", id}, {"BM", code}, {"MC", name}, {"QC", full}, {"CC", level},
                                             {"FL", "1"}, {"QY_FLAG", enabled}});
    }
    void TearDown() override
    {
        // The engine works on the fixture's connection, so it has to go before the base class
        // tears down.
        m_doc.reset();
        DocumentTest::TearDown();
    }

    DocumentEngine &doc() { return *m_doc; }

    // Creates a new document in memory and fills it, but doesn't save it; the caller chooses save
    // or audit. Entries in header replace the defaults of the same name, so {"BMBM", ""} blanks
    // the department. A second call replaces the engine, and doc() then means the new document.
    QString newPrepaid(const QList<Item> &items, const QVariantMap &header = {})
    {
        m_doc = std::make_unique<DocumentEngine>(PrepaidExpenseKind(), main());
        const QString number = core::NewDocumentNumber(kPrepaidKind);
        doc().open(number);
        doc().create(number);
        QVariantMap values{{"BMBM", "01"}, {"BMMC", "总部"}, {"JBRBM", "0000"}, {"JBRMC", "管理员"}, {"JSFSBM", "1"}};
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            values.insert(it.key(), it.value());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            doc().header().FieldByName(it.key()).SetValue(it.value());
        doc().header().Post();
        for (const Item &i : items) {
            doc().lines().Append();
            doc().numberNewLine(100);
            // The path is split into its levels: "1006,01" gives KMBM 100601, KM1BM 1006 and KM2BM
            // 01. value() returns an empty string for a level that isn't there, so "1006" leaves
            // KM2BM empty and an empty path gives a line without an account.
            const QStringList parts = i.id.split(QLatin1Char(','));
            doc().lines().FieldByName(QStringLiteral("KMBM")).SetAsString(i.id.isEmpty() ? QString() : parts.join(QString()));
            doc().lines().FieldByName(QStringLiteral("KM1BM")).SetAsString(parts.value(0));
            doc().lines().FieldByName(QStringLiteral("KM2BM")).SetAsString(parts.value(1));
            doc().lines().FieldByName(QStringLiteral("KMQC")).SetAsString(QStringLiteral("待摊费用 - ") + i.id);
            doc().lines().FieldByName(QStringLiteral("DTX")).SetAsFloat(i.amount);
            doc().lines().Post();
        }
        return number;
    }

    QVariant stored(const QString &number, const char *column)
    {
        // A column name can't be a bound parameter, so it is put into the text; the document
        // number is bound.
        return main().scalar(QStringLiteral("select %1 from FSD_ZB where ID=?").arg(QLatin1String(column)), {number});
    }
    double itemSum(const QString &number, const char *column)
    {
        return main().scalar(QStringLiteral("select sum(%1) from FSD_MX where ID=?").arg(QLatin1String(column)), {number})
            .toDouble();
    }
    // An amortisation line naming the document, its header approved or not.
    void amortisation(const QString &id, const QString &document, bool approved)
    {
        insert(QStringLiteral("TXD_ZB"), {{"ID", id}, {"SH", approved ? "T" : "F"}, {"BMBM", "01"}});
        insert(QStringLiteral("TXD_MX"), {{"ID", id}, {"XH", 1}, {"NB", 1}, {"DJID", document}, {"KM1BM", "1006"},
                                          {"KMBM", "100601"}, {"XTX", 0}});
    }

    std::unique_ptr<DocumentEngine> m_doc;
};

// audit saves before it approves, so a refusal by the save leaves no row at all, while one by the
// approval leaves the document stored with SH still F. The first rows each blank a later field
// too, which fixes the order of the checks: settlement method, then department, then handler.
TEST_P(PrepaidExpenseTest, SaveAndApprovalRefusals)
{
    const struct
    {
        QList<Item> items;
        QVariantMap header;
        const char *text;
        bool saved; // refused by the approval after its save
    } cases[] = {
        {{{"1006,01", 100}}, {{"JSFSBM", ""}, {"BMBM", ""}}, "请先填写[结算方式]！", false},
        {{{"1006,01", 100}}, {{"BMBM", ""}, {"JBRBM", ""}}, "请先填写[部门]！", false},
        {{{"1006,01", 100}}, {{"JBRBM", ""}}, "请先填写[经办人]！", false},
        {{{"1006,01", 100}, {"1006", 0.001}}, {}, "当前行的[待摊销金额]还没有填写呢！", false},
        {{{"", 100}}, {}, "还没有填写费用明细呢！", false},
        {{{"1006,01", 100}, {"1006,01", 50}}, {}, "该单中有重复的[费用(科目)编码]！", true},
    };
    // An amount of 0.001 counts as not filled in. A line without an account is dropped rather than
    // refused, so a document with no other line ends up with no details.
    for (const auto &c : cases) {
        const QString id = newPrepaid(c.items, c.header);
        const Outcome o = doc().audit(PostingInput::fromSession());
        EXPECT_EQ(o.text, QString::fromUtf8(c.text));
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from FSD_ZB where ID=?"), {id}).toInt(), c.saved ? 1 : 0)
            << c.text;
        if (c.saved)
            EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("F")) << c.text;
    }

    // A stored total the lines do not add up to.
    const QString id = newPrepaid({{"1006,01", 100}});
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    // The total is put one cent off behind the engine's back, so the document has to be opened
    // again. post is used because audit would save first, and the approval check is to meet the
    // stored 99.99 against lines of 100.
    main().execute(QStringLiteral("update FSD_ZB set ZJE=99.99 where ID=?"), {id});
    ASSERT_TRUE(doc().open(id));
    EXPECT_EQ(PrepaidAuditRefusal(main(), id), kPrepaidUnbalancedRefusal);
    EXPECT_EQ(doc().post(AuditDirection::Audit, PostingInput::fromSession()).text, kPrepaidUnbalancedRefusal);
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("F"));
}

// Saving drops the line of 5 that has no account and derives the rest from the remaining lines:
// ZJE is 1200 - 200.5 = 999.5, the summary names the first line's account, and WTX starts equal to
// DTX.
TEST_P(PrepaidExpenseTest, TheSaveOpensEveryItemWithItsWholeAmountAndOneSettlementRow)
{
    // Lines without an account go; a negative amount is allowed.
    const QString id = newPrepaid({{"1006,01", 1200}, {"", 5}, {"1006", -200.5}});
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    EXPECT_DOUBLE_EQ(stored(id, "ZJE").toDouble(), 999.5);
    EXPECT_EQ(stored(id, "ZY").toString(), QStringLiteral("待摊费用发生[待摊费用 - 1006,01]"));
    // newPrepaid sets just the code of the settlement method; the name is filled in on the way to
    // the stored header.
    EXPECT_EQ(stored(id, "JSFSMC").toString(), QStringLiteral("现金"));
    QSqlQuery lines = main().query(QStringLiteral("select NB,DTX,ETX,WTX from FSD_MX where ID=? order by NB"), {id});
    // The numbers run 1, 2 although the dropped line stood between these two. ETX may be null or
    // 0, as both mean nothing amortised.
    for (const auto &[nb, amount] : {std::pair{1, 1200.0}, {2, -200.5}}) {
        ASSERT_TRUE(lines.next());
        EXPECT_EQ(lines.value(0).toInt(), nb);
        EXPECT_DOUBLE_EQ(lines.value(1).toDouble(), amount);
        EXPECT_TRUE(lines.value(2).isNull() || lines.value(2).toDouble() == 0);
        EXPECT_DOUBLE_EQ(lines.value(3).toDouble(), amount);
    }
    EXPECT_FALSE(lines.next());
    QSqlQuery row = main().query(QStringLiteral("select XH,BM,KMBM,JSJE from FSD_JS where ID=?"), {id});
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(row.value(3).toDouble(), 999.5);
    EXPECT_FALSE(row.next());

    // A changed amount moves its remaining amount and the row with it.
    doc().lines().First();
    doc().lines().Edit();
    doc().lines().FieldByName(QStringLiteral("DTX")).SetAsFloat(600);
    doc().lines().Post();
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    EXPECT_DOUBLE_EQ(itemSum(id, "WTX"), 399.5);
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select JSJE from FSD_JS where ID=?"), {id}).toDouble(), 399.5);

    // Removing the document takes its items and its settlement row along with the header.
    ASSERT_TRUE(doc().remove().done());
    for (const char *table : {"FSD_ZB", "FSD_MX", "FSD_JS"})
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from %1 where ID=?").arg(QLatin1String(table)), {id}).toInt(), 0);
}

// Approval changes the mark but no amounts: WTX stays at 300 + 1200 = 1500. Cancelling is refused
// while there is an amortised item, an approved amortisation line or a voucher number, and a
// refused cancel leaves SH at T.
TEST_P(PrepaidExpenseTest, ApprovalMarksTheDocumentAndAmortisationHoldsIt)
{
    const QString id = newPrepaid({{"1006", 300}, {"1006,01", 1200}});
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(itemSum(id, "WTX"), 1500) << "no item moves";

    // Held by an amortised item, by an approved amortisation line (even of nothing), by a voucher.
    const struct
    {
        const char *setup;
        const char *text;
    } holds[] = {
        {"update FSD_MX set ETX=100, WTX=1100 where ID=:id and KM2BM='01'", "该单已有其它相关摊销记录，不能取消审核！"},
        {"approved", "该单已有其它相关摊销记录，不能取消审核！"},
        {"update FSD_ZB set PZH='V1' where ID=:id", "该单已记帐，取消审核前，请先反记帐(编制)！"},
    };
    for (const auto &h : holds) {
        // "approved" stands for the helper call; the other entries are SQL whose :id becomes a
        // positional placeholder for the bound number.
        const QString setup = QLatin1String(h.setup);
        if (setup == QLatin1String("approved"))
            amortisation(QStringLiteral("TX1"), id, true);
        else
            main().execute(QString(setup).replace(QStringLiteral(":id"), QStringLiteral("?")), {id});
        // The hold was written directly to the tables, so the engine has to load the document
        // again before the cancel.
        ASSERT_TRUE(doc().open(id));
        EXPECT_EQ(doc().cancel(PostingInput::fromSession()).text, QString::fromUtf8(h.text)) << h.setup;
        EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("T"));
        // All holds are undone after each round, so the next refusal comes from its own cause and
        // not from one left over.
        main().execute(QStringLiteral("update FSD_MX set ETX=null, WTX=DTX where ID=?"), {id});
        main().execute(QStringLiteral("update FSD_ZB set PZH=null where ID=?"), {id});
        main().execute(QStringLiteral("delete from TXD_MX"));
        main().execute(QStringLiteral("delete from TXD_ZB"));
    }

    // An amortisation not yet approved holds nothing.
    amortisation(QStringLiteral("TX2"), id, false);
    ASSERT_TRUE(doc().open(id));
    ASSERT_TRUE(doc().cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(itemSum(id, "WTX"), 1500);
}

// An item is identified by its document and its account codes level by level, and is found only
// while the document is approved.
TEST_P(PrepaidExpenseTest, AnItemIsFoundExactlyByItsDocumentAndCodes)
{
    const QString id = newPrepaid({{"1006", 300}, {"1006,01", 1200}});
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    // The empty lower codes are part of the key: they mean the item on 1006 itself and don't stand
    // for any sub-account. With 1006 and 1006,01 both on the document, this key must give the 300
    // and not the 1200.
    const PrepaidItemKey top{id, QStringLiteral("1006"), {}, {}};
    {
        // The inner block ends this transaction before the approval below starts its own work on
        // the same connection.
        db::Transaction tx(main());
        EXPECT_FALSE(LockPrepaidItem(main(), top)) << "not approved yet";
    }
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());

    db::Transaction tx(main());
    const std::optional<PrepaidItem> item = LockPrepaidItem(main(), top);
    ASSERT_TRUE(item);
    EXPECT_DOUBLE_EQ(item->wtx, 300) << "the level-1 item, not its sub-account";
    EXPECT_FALSE(LockPrepaidItem(main(), {id, QStringLiteral("1006"), QStringLiteral("02"), {}}));
    EXPECT_FALSE(LockPrepaidItem(main(), {QStringLiteral("NONE"), QStringLiteral("1006"), {}, {}}));
    // The amount is rounded to cents before it moves: 120.004 adds 120 to ETX and leaves 300 - 120
    // = 180 in WTX. The item passed in is the one read under the lock, in the same transaction, so
    // no other writer can have changed it in between.
    MovePrepaidItem(main(), top, *item, 120.004, true);
    tx.commit();
    QSqlQuery q = main().query(QStringLiteral("select ETX,WTX from FSD_MX where ID=? order by NB"), {id});
    ASSERT_TRUE(q.next());
    EXPECT_DOUBLE_EQ(q.value(0).toDouble(), 120);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 180);
    ASSERT_TRUE(q.next());
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 1200) << "the sub-account's item untouched";
}

// Without a mapping in GG_KM every enabled account is offered. Mapped to 1006, the list shrinks to
// that account and its enabled sub-accounts: 1006,02 is out because it is disabled, 10061 because
// it isn't below 1006.
TEST_P(PrepaidExpenseTest, AccountsOfferedFollowTheMapping)
{
    QStringList ids;
    for (const LedgerAccount &a : PrepaidAccounts(main()))
        ids << a.id;
    EXPECT_TRUE(ids.contains(QStringLiteral("1001")) && ids.contains(QStringLiteral("10061")))
        << "unmapped: every enabled account";
    EXPECT_FALSE(ids.contains(QStringLiteral("1006,02")));

    main().execute(QStringLiteral("update GG_KM set KMBM='1006' where KMMC=?"), {QStringLiteral("待摊费用")});
    ids.clear();
    for (const LedgerAccount &a : PrepaidAccounts(main()))
        ids << a.id;
    EXPECT_EQ(ids, (QStringList{"1006", "1006,01"}));
}

// An amortisation approving against an item while its document's approval is cancelled: the
// cancel waits on the document's row and then sees the amortised item.
TEST_P(PrepaidExpenseTest, TheCancelWaitsForAnAmortisationOfItsItem)
{
    // The test needs two transactions open at once with one waiting on the other's row, so it runs
    // only on PostgreSQL.
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers; row locks are PostgreSQL's question";
    const QString id = newPrepaid({{"1006,01", 1200}});
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());

    std::atomic<bool> locked = false;
    // The thread opens its own connection: a lock blocks only other sessions, and a Qt database
    // connection may be used only by the thread that created it. The parameters are copied before
    // the thread starts, so it doesn't touch the fixture for them.
    std::thread amortise([&, params = accountSet().params()] {
        std::unique_ptr<db::Connection> own = db::Connection::open(params);
        db::Transaction tx(*own);
        const PrepaidItemKey key{id, QStringLiteral("1006"), QStringLiteral("01"), {}};
        const std::optional<PrepaidItem> item = LockPrepaidItem(*own, key);
        // Set whether or not the item was found, otherwise the loop below would wait forever. The
        // sleep that follows keeps the row locked long enough for the cancel to run into it.
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (item)
            MovePrepaidItem(*own, key, *item, 100, true);
        tx.commit();
    });
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // No ASSERT may stand between starting the thread and the join, because returning early would
    // destroy a joinable thread and end the whole program.
    const Outcome o = doc().cancel(PostingInput::fromSession());
    amortise.join();
    // Had the cancel checked before waiting, it would have seen ETX still empty and gone through.
    // It reads after the other commit instead, finds 100 amortised and refuses, leaving 1200 - 100
    // = 1100.
    EXPECT_EQ(o.text, kPrepaidAmortisedRefusal);
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(itemSum(id, "WTX"), 1100);
}

// The window through its handlers: the lines' accounts and amounts, the duplicate refused at
// approval after its save, approve and cancel.
TEST_P(PrepaidExpenseTest, TheWindowKeepsItsLinesAndTotalsInStep)
{
    using lumora::testing::ScriptedResponder;
    // The mapping has to be in place before the form is built, since the form's account list is
    // checked right after: 1006 and 1006,01, so two records.
    main().execute(QStringLiteral("update GG_KM set KMBM='1006' where KMMC=?"), {QStringLiteral("待摊费用")});
    RegisterPrepaidForms();
    ScriptedResponder responder;
    TFormJS_FSD form;
    ASSERT_EQ(form.SQL_KM.RecordCount(), 2);
    // The settlement method the save asks for is there to choose, beside the amount.
    form.resize(1200, 800);
    form.show();
    // Lets Qt handle the pending show and layout events, so that visibility and geometry below are
    // those of the laid out window.
    QApplication::processEvents();
    ASSERT_TRUE(form.DBLookupComboboxEh_JSFS);
    EXPECT_TRUE(form.DBLookupComboboxEh_JSFS->isVisible());
    EXPECT_FALSE(form.DBLookupComboboxEh_JSFS->geometry().intersects(form.DBEdit_ZJE->geometry()));
    // 摊销历程 is enabled in every state and acts only on an approved document.
    EXPECT_TRUE(form.btJSLC->isEnabled()) << "no document";
    form.btJSLCClick();
    const QString id = core::NewDocumentNumber(kPrepaidKind);
    form.Edit_ID->setText(id);
    form.Edit_ID->setProperty("tag", 1);
    form.Edit_IDExit();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_TRUE(form.btJSLC->isEnabled()) << "not approved";
    form.btJSLCClick();
    form.SQL_ZB.FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("1"));
    form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0000"));
    // Both lines use account 100601, which prepares the duplicate refused later. Entering account
    // and amount in either order must give the same result, so neither handler may rely on the
    // other having run.
    for (const char *amount : {"1200", "600"}) {
        form.SQL_MX.Append();
        // The second amount is typed before its account.
        const bool amountFirst = amount[0] == '6';
        if (amountFirst)
            form.SQL_MX.FieldByName(QStringLiteral("DTX")).SetText(QLatin1String(amount));
        form.SQL_MX.FieldByName(QStringLiteral("KMBM")).SetAsString(QStringLiteral("100601"));
        if (!amountFirst)
            form.SQL_MX.FieldByName(QStringLiteral("DTX")).SetText(QLatin1String(amount));
        form.SQL_MX.Post();
    }
    // Finds the column by field name, so the checks survive a change of column order; a missing
    // column gives a text that no expectation matches.
    const auto footer = [&](const char *field) {
        for (int c = 0; c < form.DBGridEh1->columnCount(); ++c)
            if (form.DBGridEh1->column(c).fieldName() == QLatin1String(field))
                return form.DBGridEh1->footerText(c);
        return QStringLiteral("<no column>");
    };
    EXPECT_EQ(footer("NB"), QStringLiteral("合  计"));
    EXPECT_EQ(footer("ETX"), QString()); // nothing amortised yet: empty, not 0.00
    EXPECT_EQ(footer("DTX").trimmed(), QStringLiteral("1800.00"));
    form.SQL_MX.First();
    // Hot key 361 puts the cursor on the account column.
    ASSERT_TRUE(form.HotKey(361));
    EXPECT_EQ(form.DBGridEh1->currentIndex().column(), 1);
    // Only KMBM and DTX were entered. The full name, the split codes, the remaining amount, the
    // header total and the settlement row were all derived by the handlers, before any save.
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("KMQC")).AsString(), QStringLiteral("待摊费用 - 房租"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("KM2BM")).AsString(), QStringLiteral("01"));
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("WTX")).AsFloat(), 1200);
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZJE")).AsFloat(), 1800);
    ASSERT_FALSE(form.SQL_JS.IsEmpty());
    EXPECT_DOUBLE_EQ(form.SQL_JS.FieldByName(QStringLiteral("JSJE")).AsFloat(), 1800);

    // The approval saves first, then refuses the account named twice.
    responder.expectMessage(kPrepaidDuplicateRefusal, ui::Answer::Ok);
    form.btOKClick();
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("F"));
    // The stored 1800 shows that the save went through although the approval was refused.
    EXPECT_DOUBLE_EQ(stored(id, "ZJE").toDouble(), 1800);

    // Deleting the second line of 600 removes the duplicate and takes the total from 1800 to 1200
    // at once, so the next click approves without a message.
    form.SQL_MX.Last();
    form.DeleteLine();
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZJE")).AsFloat(), 1200);
    form.btOKClick();
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select JSJE from FSD_JS where ID=?"), {id}).toDouble(), 1200);
    EXPECT_TRUE(form.btNotOK->isEnabled());
    EXPECT_TRUE(form.btJSLC->isEnabled());

    // The shipped template, as the global format names it.
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder()).dir().filePath(QStringLiteral("PrintFormatDJ/待摊费用发生单/待摊费用发生单.frf"));
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    const report::LaidOutReport printed = form.LayOutPrint(report::ReportTemplate::fromFile(shipped));
    // One line is left, so the layout must give a single page with one data row.
    ASSERT_EQ(printed.pages.size(), 1u);
    EXPECT_EQ(printed.pages[0].dataRows, 1);
    const auto printedText = [&](const char *name) {
        const auto items = printed.pages[0].findAll(QLatin1String(name));
        // A missing print item gives a visible text instead of reading from an empty list.
        return items.empty() ? QStringLiteral("<missing>") : items[0]->text;
    };
    EXPECT_TRUE(printedText("Title").endsWith(QStringLiteral("待摊费用发生单"))) << printedText("Title").toStdString();
    EXPECT_EQ(printedText("KMQC"), QStringLiteral("待摊费用 - 房租"));
    EXPECT_EQ(printedText("DTX"), QStringLiteral("1200.00"));

    responder.expectMessage(QStringLiteral("摊销历程"), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
    form.btJSLCClick();

    // The amortised amount is written past the form, which isn't reloaded, so the refusal shows
    // that the cancel looks at the stored items and not at those on screen.
    main().execute(QStringLiteral("update FSD_MX set ETX=100, WTX=1100 where ID=?"), {id});
    responder.expectMessage(kPrepaidAmortisedRefusal, ui::Answer::Ok);
    form.btNotOKClick();
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("T"));
    // ETX goes back to 0 rather than null, and that is enough to release the document.
    main().execute(QStringLiteral("update FSD_MX set ETX=0, WTX=DTX where ID=?"), {id});
    form.btNotOKClick();
    EXPECT_EQ(stored(id, "SH").toString(), QStringLiteral("F"));
    EXPECT_TRUE(form.FormCloseQuery());
}

// Runs the suite for each engine it names; TheCancelWaitsForAnAmortisationOfItsItem skips itself
// where the engine isn't PostgreSQL.
LUMORA_INSTANTIATE_ENGINES(PrepaidExpenseTest);

} // namespace
