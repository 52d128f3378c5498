/*
 * Drives a document window through its own controls and datasets, then reads the tables back with
 * SQL to see what was stored. TestNote and ReferencingNote are thin forms over TDocumentForm, and
 * NoteHooks plugs steerable steps into save and audit so that either can fail midway. The fixture
 * seeds one supplier and three drugs; its helpers type a document (newNote, savedNote) or insert
 * its rows directly (storedNote). A ScriptedResponder answers prompts, so its answers are queued
 * before the action that asks. Changes by another user come in through conn() or a second form.
 */
#include "forms/documents/frame.h"
#include "forms/documents/voucher_viewer.h"

#include "core/dm.h"
#include "core/figures/numbering.h"
#include "testing/core_fixture.h"
#include "platform/report/layout.h"
#include "platform/ui/data_grid.h"
#include "schema/catalog.h"
#include "core/session/messages.h"
#include "testing/grid_entry.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QAction>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <functional>
#include <stdexcept>

namespace lumora::documents {
namespace {

using core::FormDM;
using core::MakeShortTimeId;
using core::Session;
using core::Settings;
using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

// A receiving kind without settlement rows: the smallest document that still has warehouses,
// supervision codes, the state re-check and the operation log.
// The kind with its window facts, as a subsystem registers them.
struct TestKind
{
    // The two halves go to TDocumentForm as separate arguments, so a test can flip one rule on its
    // own copy before it builds the form.
    DocumentKind engine;
    DocumentWindowKind window;
};

// Returned by value: a test that needs another rule takes a copy, changes a flag and passes it to
// TestNote, and the other tests keep these settings.
TestKind testKind()
{
    TestKind kind;
    // The code is also the prefix of the tables (RKD_ZB, RKD_MX) and of the rights (RKD1, RKD2),
    // so a test that changes it moves the form to other tables and other rights.
    kind.engine.kind = QStringLiteral("RKD");
    kind.engine.formClass = QStringLiteral("TFormCG_RKD");
    kind.engine.caption = QStringLiteral("采购入库单");
    kind.engine.partnerKind = QStringLiteral("GHS");
    kind.engine.partnerLabel = QStringLiteral("供货商");
    kind.window.personPost = QStringLiteral("库管岗");
    kind.engine.personLabel = QStringLiteral("入库人");
    // stateRecheck makes the form compare the stored audit state before an action; one test turns
    // it off to show that the save checks again inside its own transaction. wholeDiscount goes
    // with the discount command tested further down.
    kind.engine.stateRecheck = kind.engine.wholeDiscount = true;
    kind.window.importLines = kind.window.logEntryExit = kind.window.warehouses = true;
    kind.engine.codeDirection = QStringLiteral("1");
    kind.engine.codeDataType = QStringLiteral("PurchaseWareHouseIn");
    kind.window.iniSection = QStringLiteral("RKD");
    return kind;
}

// The kind's rules the tests steer: a line effect outside the document's own tables, so that a
// rollback shows, and a step inside the save's transaction.
struct NoteHooks : DocumentHooks
{
    // Drug codes in the order postLine received them. A line that fails is listed too, because the
    // code is noted before the throw.
    QStringList posted;
    QString failAt;
    std::function<void(db::Connection &)> onSave;

    // Follows from onSave: assigning a function adds the extra step to the next save, and
    // assigning nullptr takes it out again without a second flag to keep in step.
    bool savesExtras() const override { return bool(onSave); }
    void saveExtras(DocumentEngine &, db::Connection &connection) override
    {
        // Calling an empty std::function throws std::bad_function_call, which would look like a
        // failed save.
        if (onSave)
            onSave(connection);
    }
    // Marks the drug with the document's number on audit and replaces the mark on cancel. Counting
    // the BM_YP rows that carry the number therefore tells how many lines are in effect: 3 after a
    // three-line audit, 0 after a rollback or a cancel.
    void postLine(PostingContext &context) override
    {
        const QString drug = context.lines().FieldByName(QStringLiteral("YPBM")).AsString();
        posted << drug;
        context.connection().execute(
            QStringLiteral("update BM_YP set GHSBM=? where BM=?"),
            {context.auditing() ? context.header().FieldByName(QStringLiteral("ID")).AsString() : QString(), drug});
        // The throw comes after the update so that the failing line has a change of its own to be
        // undone. With failAt empty, no line that has a drug code matches.
        if (drug == failAt)
            throw core::BusinessError(QStringLiteral("库存不足"));
    }
};

// A document form with nothing of its own but a few columns and hooks the tests steer.
class TestNote : public TDocumentForm
{
public:
    // The base class takes ownership of the hooks, so they are fetched back from the engine and
    // bound by reference; tests then set form.failAt or form.onSave and the hooks see it at once.
    // The dynamic_cast throws std::bad_cast if the engine holds hooks of another type.
    explicit TestNote(const TestKind &kind = testKind())
        : TDocumentForm(kind.engine, kind.window, nullptr, std::make_unique<NoteHooks>()),
          m_hooks(dynamic_cast<NoteHooks &>(Engine().hooks())), posted(m_hooks.posted), failAt(m_hooks.failAt),
          onSave(m_hooks.onSave)
    {
        // The columns are added before FormCreate and while the lines are still closed, so they
        // have no dataset fields yet at this point.
        AddLineColumn(QStringLiteral("NB"), QStringLiteral("序号"), 40, false);
        AddLineColumn(QStringLiteral("YPBM"), QStringLiteral("药品编码"), 80, true);
        AddLineColumn(QStringLiteral("YPMC"), QStringLiteral("药品名称"), 120, false);
        AddLineColumn(QStringLiteral("SL"), QStringLiteral("数量"), 60, true);
        AddLineColumn(QStringLiteral("DJ"), QStringLiteral("单价"), 60, true);
        AddLineColumn(QStringLiteral("JE"), QStringLiteral("金额"), 70, true);
        AddLineColumn(QStringLiteral("HJ"), QStringLiteral("价税合计"), 70, true);
        FormCreate();
    }

    // These wrappers open the form's line, partner and import steps to the tests and add no logic,
    // so a test of them is a test of the frame itself.
    bool drug(const QString &code) { return SetLineDrug(code); }
    bool lookUp(const QString &text, DrugLookup mode) { return AddDrugLine(text, mode); }
    QString partnerScope() const { return PartnerScope(); }
    // Stands for a code handed over by the program. A typed code takes the other way in, through
    // SetText on the DWBM field, and the two differ when the code is unknown.
    void enterPartner(const QString &code) { PartnerEntered(code, false); }
    bool nextLine() { return InsertLineAfterCurrent(); }
    void generate(const std::function<void()> &lines) { GenerateLines(lines); }
    void import(const std::function<void()> &run, double discount) { ImportDocumentLines(run, discount); }

private:
    // Declared ahead of posted, failAt and onSave on purpose: members are initialised in the order
    // of declaration, and those three references are bound through this one.
    NoteHooks &m_hooks;

public:
    // Runs at the moment the audit asks BeforeAudit, which lets a test change the stored row after
    // the form's earlier checks and before the audit's own transaction.
    std::function<void()> beforeAudit;
    QStringList &posted;
    QString &failAt;
    std::function<void(db::Connection &)> &onSave;

    // Thrown under a command of its own hot key.
    QString failingCommand;
    // Drugs looked up among the department's stock, as the sales and stock kinds do.
    bool stockLookUp = false;

protected:
    // Swaps the statement alone; how the text is matched to a line, the messages and the target
    // line stay with the frame. The same look-up test can thus run against the catalogue and
    // against the stock.
    core::SqlCondition DrugLookupStatement(DrugLookup mode, const QString &text) const override
    {
        return stockLookUp ? StockDrugStatement(mode, text, false) : TDocumentForm::DrugLookupStatement(mode, text);
    }
    // Returns true whatever the callback did, so a change made there has to be noticed by the
    // audit itself.
    bool BeforeAudit(AuditDirection) override
    {
        if (beforeAudit)
            beforeAudit();
        return true;
    }
    // Throws for command 990 when a text is set. The false leaves a command to the frame, which is
    // why 406 and 801 still work on this form.
    bool HandleHotKey(int command) override
    {
        if (command == 990 && !failingCommand.isEmpty())
            throw std::runtime_error(failingCommand.toStdString());
        return false;
    }
};

// A document form with a reference menu: one source always offered, one by a rule the tests
// steer; each fills the lines of the drugs given.
class ReferencingNote : public TDocumentForm
{
public:
    // The same kind as TestNote with two columns. Its hooks are not kept for the tests, since
    // nothing here steers a failure.
    ReferencingNote() : TDocumentForm(testKind().engine, testKind().window, nullptr, std::make_unique<NoteHooks>())
    {
        AddLineColumn(QStringLiteral("YPBM"), QStringLiteral("药品编码"), 80, true);
        AddLineColumn(QStringLiteral("SL"), QStringLiteral("数量"), 60, true);
        FormCreate();
    }

    // Read by the second source's rule when the menu is about to show, so changing it has no
    // effect on the entry until that signal comes.
    bool offered = false;
    QStringList drugs;
    // One entry for each row filled, telling whether line events were on while the row was being
    // written.
    QStringList eventsSeen;

protected:
    // Both entries share one fill function. It reads drugs when it is triggered, not when the menu
    // is built, so a test may set the list after the form exists. The first source has an empty
    // rule and is offered on any document open for changes.
    QList<ReferenceSource> ReferenceSources() override
    {
        const auto fill = [this] {
            // The callback writes values into the line it is given and never moves or appends.
            // Finding the place, adding lines and giving them keys is the work of FillLinesFrom.
            FillLinesFrom(int(drugs.size()), [this](int index) {
                eventsSeen << (LineEvents() ? QStringLiteral("on") : QStringLiteral("off"));
                SQL_MX.FieldByName(QStringLiteral("YPBM")).SetAsString(drugs[index]);
                // Quantities count up from 1, so two drugs give 1 and 2 and the document's total
                // shows whether both rows were added.
                SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(index + 1);
            });
        };
        return {{QStringLiteral("甲(&A)"), QStringLiteral("PopupMenu1_A"), fill, {}},
                {QStringLiteral("乙(&B)"), QStringLiteral("PopupMenu1_B"), fill, [this] { return offered; }}};
    }
};

struct LineEntry
{
    // A plain char pointer: it is given string literals, which outlive the entry.
    const char *drug;
    double quantity;
    double price;
};

class DocumentFrameTest : public coretest::CoreTest
{
protected:
    // GTEST_SKIP and fatal assertions leave just the function they stand in, so the base SetUp can
    // return early and this one would go on. The check keeps it from using a connection that was
    // not set up.
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Expected later as the settlement method of a new document.
        Settings().DefaultSettlement = QStringLiteral("1");
        // Two decimals for prices, discounts and quantities; the texts the tests compare, such as
        // 1.00 and 28.00, rest on this.
        Settings().PriceDecimals = Settings().DiscountDecimals = Settings().QtyDecimals = 2;
        insert(QStringLiteral("BM_WLDW"), {{"BM", "S1"}, {"MC", "康宁医药"}, {"DWLX", 1}, {"QY_FLAG", "T"}});
        // The pack size of 10 splits a quantity into packs and loose units: 15 gives 1 pack and 5
        // loose. The barcode is 69 followed by the code, so 69D2 finds D2 where a test looks up by
        // barcode.
        for (const char *code : {"D1", "D2", "D3"})
            insert(QStringLiteral("BM_YP"), {{"BM", code},
                                             {"MC", QStringLiteral("药品") + QLatin1String(code)},
                                             {"MJSL", 10},
                                             {"CB_FLAG", "M"},
                                             {"QY_FLAG", "T"},
                                             {"TM", QStringLiteral("69") + QLatin1String(code)}});
    }

    // Types the number into the box and leaves it, as a user opening a document does.
    static void open(TestNote &form, const QString &number)
    {
        form.Edit_ID->clear();
        form.Edit_ID->setText(number);
        // Called by hand because setText neither moves the focus nor tells the form that the box
        // was left.
        form.Edit_IDExit();
    }

    // Serves for counts and for reading one number, such as a line's quantity or the counter. A
    // null variant converts to 0, so a counter that has no value yet reads as 0.
    int count(const QString &sql, const QVariantList &params = {})
    {
        return main().scalar(sql, params).toInt();
    }

    // The column name is put into the text because a name cannot be a bound parameter; the number
    // is bound. A null value comes back as an empty string, so the callers cannot tell null from
    // empty here.
    QString stored(const QString &column, const QString &number)
    {
        return main().scalar(QStringLiteral("select %1 from RKD_ZB where ID=?").arg(column), {number}).toString();
    }

    // A new document with the partner, department and lines entered as a user would.
    QString newNote(TestNote &form, const QList<LineEntry> &lines, const QString &number = QStringLiteral("N1"))
    {
        open(form, number);
        // SetText takes the route of typed input and so looks the supplier up and fills its name;
        // SetAsString stores the department code as given.
        form.SQL_ZB.FieldByName(QStringLiteral("DWBM")).SetText(QStringLiteral("S1"));
        form.SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
        // A new document already has one empty line, so the first entry goes there and nextLine is
        // called just between entries. With an empty list the document keeps its header and that
        // empty line.
        bool first = true;
        for (const LineEntry &line : lines) {
            if (!first)
                form.nextLine();
            first = false;
            // The drug goes first because it can bring values of its own to the line; the quantity
            // and price typed afterwards are the ones that stand. The cursor stays on the last
            // line entered.
            form.drug(QString::fromLatin1(line.drug));
            form.SQL_MX.FieldByName(QStringLiteral("SL")).SetText(QString::number(line.quantity));
            form.SQL_MX.FieldByName(QStringLiteral("DJ")).SetText(QString::number(line.price));
        }
        return form.Edit_ID->text();
    }

    // Uses EXPECT_TRUE because the fatal ASSERT macros return without a value and cannot stand in
    // a function that returns a string. A failed save is therefore reported, and the caller goes
    // on.
    QString savedNote(TestNote &form, const QList<LineEntry> &lines, const QString &number = QStringLiteral("N1"))
    {
        newNote(form, lines, number);
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        EXPECT_TRUE(form.Save(SaveMode::Button));
        return number;
    }

    // Bypasses the form, so the maker and the audit flag can be anyone's and any state. The header
    // gets no total, reviewer or voucher number; the one line is 3 at price 2, amount 6.
    void storedNote(const QString &number, const QString &maker, const QString &audited = QStringLiteral("F"))
    {
        insert(QStringLiteral("RKD_ZB"), {{"ID", number}, {"RQ", QDateTime(QDate(2026, 12, 20), QTime(0, 0))},
                                          {"ZDR", maker}, {"SH", audited}, {"DWBM", "S1"}, {"BMBM", "01"}});
        insert(QStringLiteral("RKD_MX"), {{"ID", number}, {"XH", 1}, {"NB", 1}, {"YPBM", "D1"}, {"SL", 3}, {"DJ", 2},
                                          {"JE", 6}, {"HJ", 6}, {"CB", "M"}});
    }
};

// The right RKD1 opens a document of the operator's own, SEE_ALL_DJ extends that to others'
// documents, and RKD2 is needed to start a new one. NEW1 with RKD1 alone is refused.
TEST_P(DocumentFrameTest, LoadOrNewByNumberFollowsTheRights)
{
    storedNote(QStringLiteral("OTHER"), QStringLiteral("王五"));
    storedNote(QStringLiteral("MINE"), QStringLiteral("李四"));
    struct Case
    {
        const char *number;
        const char *docRights;
        const char *otherRights;
        const char *message; // empty: the document opens
    };
    const Case cases[] = {
        {"MINE", "'RKD1'", "", ""},
        {"OTHER", "'RKD1'", "'SEE_ALL_DJ'", ""},
        {"OTHER", "'RKD1'", "", "请在[系统维护->权限设置->其它]中设置！"},
        {"NEW1", "'RKD1','RKD2'", "", ""},
        {"NEW1", "'RKD1'", "", "对不起，您没有该单据的[新增权]！"},
    };
    for (const Case &c : cases) {
        // The login comes before the two rights lists are assigned, so that the case's values are
        // the ones in force when the form opens.
        loginAs(QStringLiteral("0001"), QStringLiteral("0001"), QStringLiteral("李四"), QStringLiteral("lisi"));
        Session().DocRights = QString::fromLatin1(c.docRights);
        Session().OtherRights = QString::fromLatin1(c.otherRights);
        TestNote form;
        ScriptedResponder responder;
        const QString message = QString::fromUtf8(c.message);
        if (!message.isEmpty())
            responder.expectMessage(message, Answer::Ok, MatchMode::Contains);
        open(form, QString::fromLatin1(c.number));
        SCOPED_TRACE(c.number);
        EXPECT_EQ(form.HeaderOpen(), message.isEmpty());
        // A refusal also empties the number box, so the window does not show a number whose
        // document is not open.
        EXPECT_EQ(form.Edit_ID->text().isEmpty(), !message.isEmpty());
    }

    // A new document: maker, settlement method, audit flag, discount and one empty line; nothing stored.
    Session().DocRights = QStringLiteral("'RKD1','RKD2'");
    ScriptedResponder quiet;
    TestNote form;
    open(form, QStringLiteral("NEW1"));
    ASSERT_TRUE(form.IsNewDocument());
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZDR")).AsString(), QStringLiteral("李四"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("JSFSBM")).AsString(), QStringLiteral("1"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("SH")).AsString(), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZDZK")).AsFloat(), 100);
    EXPECT_EQ(form.SQL_MX.RecordCount(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB where ID='NEW1'")), 0);
    // A stored document opens with its lines, totals and the locks of its state.
    open(form, QStringLiteral("MINE"));
    EXPECT_FALSE(form.IsNewDocument());
    EXPECT_EQ(form.SQL_MX.RecordCount(), 1);
    // storedNote writes no total into the header, so the 6 can come only from adding up the line
    // when the document opens.
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZJE")).AsFloat(), 6);
    // The two audit buttons exclude each other: an unaudited document can be audited but has
    // nothing to cancel.
    EXPECT_TRUE(form.btOK->isEnabled());
    EXPECT_FALSE(form.btNotOK->isEnabled());
    EXPECT_EQ(form.DateTimePicker_RQ->date(), QDate(2026, 12, 20));
}

TEST_P(DocumentFrameTest, SaveWritesTheDocumentInOneTransaction)
{
    TestNote form;
    newNote(form, {{"D1", 2, 5}, {"D2", 15, 1.5}});
    // 2 x 5 = 10 and 15 x 1.5 = 22.5 make 32.5; the quantities 2 and 15 make 17. The cursor is on
    // the second line, whose 15 splits by the pack size of 10 into 1 and 5.
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZJE")).AsFloat(), 32.5);
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZSL")).AsFloat(), 17);
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("JS")).AsFloat(), 1);
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("SS")).AsFloat(), 5);

    // A failure after the header and the lines were written leaves nothing and keeps the edits.
    form.onSave = [](db::Connection &) { throw db::DbError(QStringLiteral("磁盘已满")); };
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存失败！"), Answer::Ok, MatchMode::Contains);
        EXPECT_FALSE(form.Save(SaveMode::Button));
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_MX")), 0);
    // After the failure the form must be as it was before: still a new document, both lines there
    // and the changes still pending. Otherwise the second save below would have nothing to write.
    EXPECT_TRUE(form.IsNewDocument());
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
    EXPECT_TRUE(form.SQL_ZB.UpdatesPending());

    form.onSave = nullptr;
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        ASSERT_TRUE(form.Save(SaveMode::Button));
    }
    EXPECT_FALSE(form.IsNewDocument());
    EXPECT_EQ(stored(QStringLiteral("ZJE"), QStringLiteral("N1")).toDouble(), 32.5);
    // The stored summary carries the name of the first line's drug alone, although the document
    // has two lines.
    EXPECT_EQ(stored(QStringLiteral("ZY"), QStringLiteral("N1")), QStringLiteral("采购入库[药品D1]"));
    EXPECT_EQ(stored(QStringLiteral("ZDR"), QStringLiteral("N1")), QStringLiteral("管理员"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_MX where ID='N1'")), 2);
    EXPECT_EQ(count(QStringLiteral("select NB from RKD_MX where ID='N1' and YPBM='D2'")), 2);

    // A database error (two lines with one key) rolls back the header written before it.
    TestNote other;
    newNote(other, {{"D1", 1, 1}, {"D3", 1, 1}}, QStringLiteral("N2"));
    // newNote leaves the cursor on the last line, so this is the key of D3's line. Giving it to
    // D1's line makes the second insert collide after the header has been written.
    const qint64 key = other.SQL_MX.FieldByName(QStringLiteral("XH")).AsLargeInt();
    other.SQL_MX.First();
    other.SQL_MX.FieldByName(QStringLiteral("XH")).SetAsInteger(key);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存失败！"), Answer::Ok, MatchMode::Contains);
        EXPECT_FALSE(other.Save(SaveMode::Button));
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB where ID='N2'")), 0);
}

// Three things are checked in turn: a document with nothing but an empty line, a line without a
// quantity, and that neither attempt leaves a header in the table.
TEST_P(DocumentFrameTest, LineCheckDropsEmptyLinesAndRefusesAnEmptyDocument)
{
    TestNote form;
    open(form, QStringLiteral("N1"));
    form.SQL_ZB.FieldByName(QStringLiteral("DWBM")).SetText(QStringLiteral("S1"));
    form.SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("还没有填写药品明细呢！"), Answer::Ok);
        EXPECT_FALSE(form.Save(SaveMode::Button));
    }
    // The check removed the empty line from the dataset itself and did not put it back, so the
    // test has to append a line before it can enter a drug.
    EXPECT_TRUE(form.SQL_MX.IsEmpty());

    // A line without a quantity is refused by name; the line before it is renumbered.
    form.SQL_MX.Append();
    form.drug(QStringLiteral("D1"));
    form.nextLine();
    form.drug(QStringLiteral("D2"));
    form.SQL_MX.FieldByName(QStringLiteral("SL")).SetText(QStringLiteral("0"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("当前行的[数量]还没有填写呢！"), Answer::Ok);
        EXPECT_FALSE(form.Save(SaveMode::Button));
    }
    // The cursor is left on the line at fault, so the operator sees which one the message means.
    EXPECT_EQ(form.SQL_MX.RecNo(), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB")), 0);
}

// The grid's layout is applied before the lines have fields; their formats follow the open.
TEST_P(DocumentFrameTest, LineColumnsTakeTheirDecimalsOnceTheLinesOpen)
{
    // The table is emptied first so that the row below is the one setting for decimals, whatever
    // the database was delivered with.
    main().execute(QStringLiteral("delete from GG_TB_XS"));
    // Four decimals for the fields listed between commas in FW. DJ is listed and gets 0.0000; JE
    // is not and falls back to 0.00.
    insert(QStringLiteral("GG_TB_XS"), {{"XM", QStringLiteral("单价")}, {"XSW", 4}, {"FW", ",DJ,"}});
    TestNote form;
    // Starting a new document opens the line dataset. The fields exist from here on, and the
    // columns made in the constructor can take their formats.
    form.tbADDClick();
    ASSERT_TRUE(form.SQL_MX.Active());
    EXPECT_EQ(form.DBGridEh1->columnByField(QStringLiteral("DJ"))->displayFormat(), QStringLiteral("0.0000"));
    EXPECT_EQ(form.DBGridEh1->columnByField(QStringLiteral("JE"))->displayFormat(), QStringLiteral("0.00"))
        << "an amount no kind names";
}

// Reads the date as the grid shows it, not as the field holds it, and compares it with the format
// of the date box in the header.
TEST_P(DocumentFrameTest, LineDatesShowInTheProgramsOneFormat)
{
    TestNote form;
    // Added after the constructor but before the lines open, so it gets its format at the same
    // moment as the form's own columns.
    form.DBGridEh1->addColumn(QStringLiteral("YXQZ"), QStringLiteral("有效期至"), 90);
    form.tbADDClick();
    ASSERT_TRUE(form.drug(QStringLiteral("D1")));
    form.SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetAsDateTime(QDateTime(QDate(2027, 3, 31), QTime(0, 0)));
    const int column = form.DBGridEh1->columnByField(QStringLiteral("YXQZ"))->index();
    EXPECT_EQ(form.DBGridEh1->model()->index(0, column).data().toString(), QStringLiteral("2027-03-31"));
    EXPECT_EQ(form.DateTimePicker_RQ->displayFormat(), QStringLiteral("yyyy-MM-dd"));
}

// What an import wrote is completed from the drugs, found by code or by barcode.
TEST_P(DocumentFrameTest, ImportedLinesAreCompletedFromTheirDrugs)
{
    // D1 has no tracking price, so its purchase price 4 is used: 15 x 4 = 60. D2 below has both,
    // and its tracking price 3 wins over 5: 2 x 3 = 6.
    main().execute(QStringLiteral("update BM_YP set GZJ=0,JJ=4 where BM='D1'"));
    main().execute(QStringLiteral("update BM_YP set GZJ=3,JJ=5 where BM='D2'"));
    Settings().PurchasePriceTrack = QStringLiteral("DJ");
    TestNote form;
    form.tbADDClick();
    // Gives the completion a last warehouse to fall back on when neither the department nor the
    // drug's storage condition names one.
    form.SetLastWarehouse(QStringLiteral("0109"), QStringLiteral("备用库"));
    db::Dataset &mx = form.SQL_MX;
    // The function writes raw values as an import would: no name, price or amount. The first row
    // goes into the new document's empty line, the second is appended, and both are posted before
    // the frame completes them.
    form.import(
        [&mx] {
            mx.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("D1"));
            mx.FieldByName(QStringLiteral("SL")).SetAsFloat(15);
            // Cleared so that a warehouse found afterwards must come from the completion and not
            // from the empty line's defaults.
            mx.FieldByName(QStringLiteral("CKBM")).Clear();
            mx.Post();
            mx.Append();
            // No code is set on this line; the barcode is all the completion has to find D2 by.
            mx.FieldByName(QStringLiteral("YPTM")).SetAsString(QStringLiteral("69D2"));
            mx.FieldByName(QStringLiteral("SL")).SetAsFloat(2);
            mx.Post();
        },
        100);
    ASSERT_EQ(mx.RecordCount(), 2);
    mx.First();
    EXPECT_EQ(mx.FieldByName(QStringLiteral("YPMC")).AsString(), QStringLiteral("药品D1"));
    EXPECT_DOUBLE_EQ(mx.FieldByName(QStringLiteral("DJ")).AsFloat(), 4) << "no tracking price: the purchase price";
    EXPECT_DOUBLE_EQ(mx.FieldByName(QStringLiteral("JE")).AsFloat(), 60);
    EXPECT_DOUBLE_EQ(mx.FieldByName(QStringLiteral("JS")).AsFloat(), 1);
    EXPECT_DOUBLE_EQ(mx.FieldByName(QStringLiteral("SS")).AsFloat(), 5);
    // The department's or the storage condition's warehouse, else the last one entered.
    EXPECT_FALSE(mx.FieldByName(QStringLiteral("CKBM")).AsString().isEmpty());
    mx.Next();
    EXPECT_EQ(mx.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("D2")) << "found by its barcode";
    EXPECT_DOUBLE_EQ(mx.FieldByName(QStringLiteral("DJ")).AsFloat(), 3);
    EXPECT_DOUBLE_EQ(mx.FieldByName(QStringLiteral("JE")).AsFloat(), 6);
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZSL")).AsFloat(), 17);
    // Line events have to be on again after an import, so that a quantity typed later still moves
    // the amounts and totals.
    EXPECT_TRUE(form.LineEvents());
}

// The drug-column key lands on the code, or on the name while the layout hides the code.
TEST_P(DocumentFrameTest, TheDrugColumnKeyFallsBackToTheNameWhenTheCodeIsHidden)
{
    TestNote form;
    form.tbADDClick();
    // Turns the grid's current position into a field name, so the test does not depend on the
    // order of the columns.
    const auto currentField = [&form] {
        return form.DBGridEh1->column(form.DBGridEh1->currentIndex().column()).fieldName();
    };
    ASSERT_TRUE(form.HotKey(core::HotKey::FocusDrugColumn));
    EXPECT_EQ(currentField(), QStringLiteral("YPBM"));
    // Hidden after the key has worked once, which shows that the target is chosen at each key
    // press and not fixed when the form is built.
    form.DBGridEh1->columnByField(QStringLiteral("YPBM"))->setVisible(false);
    ASSERT_TRUE(form.HotKey(core::HotKey::FocusDrugColumn));
    EXPECT_EQ(currentField(), QStringLiteral("YPMC"));
}

// A warehouse typed into a line: the drug first, then the owning department's warehouse of the code.
TEST_P(DocumentFrameTest, ATypedLineWarehouseIsTheDepartmentsOwn)
{
    // The warehouse belongs to department 01, the same one the document gets below; the look-up of
    // a typed code is limited to that department.
    insert(QStringLiteral("BM_CK"), {{"BM", "0177"}, {"MC", "阴凉库"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
    TestNote form;
    form.tbADDClick();
    form.SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("请先填写[药品编码]！"), Answer::Ok, MatchMode::Contains);
        // The line has no drug yet, so the entry stops at the message before the warehouse is
        // looked up.
        form.LineWarehouseTyped(QStringLiteral("0177"));
    }
    ASSERT_TRUE(form.drug(QStringLiteral("D1")));
    // The blanks around the code are dropped before the look-up, and the name is filled in
    // together with the code.
    form.LineWarehouseTyped(QStringLiteral(" 0177 "));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("CKBM")).AsString(), QStringLiteral("0177"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("CKMC")).AsString(), QStringLiteral("阴凉库"));
}

TEST_P(DocumentFrameTest, SummaryIsCutToItsColumn)
{
    // 48 characters of name: with the document name and brackets the summary is 56 wide.
    const QString name = QStringLiteral("复方").repeated(24);
    insert(QStringLiteral("BM_YP"), {{"BM", "L1"}, {"MC", name}, {"MJSL", 1}, {"CB_FLAG", "M"}, {"QY_FLAG", "T"}});
    TestNote form;
    const QString number = savedNote(form, {{"L1", 1, 2}});
    const QString summary = stored(QStringLiteral("ZY"), number);
    // The document name with its bracket takes 5 characters, so the first 45 of the drug's name
    // fit and the closing bracket is lost. The cut happens before the write; the save itself
    // succeeds.
    EXPECT_EQ(summary, (QStringLiteral("采购入库[") + name).left(50));
}

// Follows the operator's counter through three stages: proposing a number leaves it alone, the
// first save moves it to 1, and a number taken by someone else moves it straight to the number
// finally used.
TEST_P(DocumentFrameTest, NewDocumentSavedTwiceAdvancesTheCounterOnce)
{
    loginAs(QStringLiteral("0001"), QStringLiteral("0001"), QStringLiteral("李四"), QStringLiteral("admin"));
    Session().DocNoSuffix = QStringLiteral("01");
    TestNote form;
    form.tbADDClick();
    const QString first = form.Edit_ID->text();
    ASSERT_TRUE(first.endsWith(QStringLiteral("0001"))) << first.toStdString();
    ASSERT_TRUE(form.IsNewDocument());
    // The proposed number is entered again and is still free, so the form treats it as the same
    // new document.
    newNote(form, {{"D1", 1, 2}}, first);
    auto counter = [&] {
        return count(QStringLiteral("select LSH from GG_LSH where YGBM=? and DJLX=?"),
                     {QStringLiteral("0001"), QStringLiteral("RKD")});
    };
    // No save yet, so the counter is untouched: a document abandoned at this point uses up no
    // number.
    EXPECT_EQ(counter(), 0);
    // The first pass inserts the document, the second saves one that is already stored and must
    // not count again.
    for (int i = 0; i < 2; ++i) {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        ASSERT_TRUE(form.Save(SaveMode::Button));
        EXPECT_EQ(counter(), 1);
    }

    // Another computer of the same operator stores the proposed number first: the note takes the
    // next one, and the counter follows the number used.
    form.tbADDClick();
    const QString proposed = form.Edit_ID->text();
    ASSERT_TRUE(proposed.endsWith(QStringLiteral("0002")));
    newNote(form, {{"D2", 1, 2}}, proposed);
    // Puts a header under the proposed number after the form has shown it. The clash cannot be
    // seen until the save.
    conn().execute(QStringLiteral("insert into RKD_ZB (ID,ZDR,SH) values (?,?,?)"),
                   {proposed, QStringLiteral("李四"), QStringLiteral("F")});
    // Rows filed outside the document under its first number follow it, inside the save.
    QStringList followed;
    // Notes the kind, the old and new number and whether a transaction was running. The expected
    // text ends in " in", since followers' changes must be undone together with a failed save.
    documents::RegisterRenumberFollower(QStringLiteral("test"), [&](db::Connection &c, const QString &kind,
                                                                    const QString &from, const QString &to) {
        followed << kind + QLatin1Char(':') + from + QLatin1Char('>') + to
                        + (c.inTransaction() ? QStringLiteral(" in") : QStringLiteral(" out"));
    });
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        ASSERT_TRUE(form.Save(SaveMode::Button));
    }
    // The follower is registered outside the form and captures a local list by reference, so it is
    // taken out before the test ends; an empty function under the same name removes it.
    documents::RegisterRenumberFollower(QStringLiteral("test"), {});
    const QString used = form.Edit_ID->text();
    EXPECT_EQ(followed, QStringList{QStringLiteral("RKD:") + proposed + QLatin1Char('>') + used + QStringLiteral(" in")});
    EXPECT_TRUE(used.endsWith(QStringLiteral("0003"))) << used.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_MX where ID=? and YPBM='D2'"), {used}), 1);
    // Number 2 went to the other computer and 3 was used here. A counter that merely went up by
    // one would stand at 2 and propose 3 again.
    EXPECT_EQ(counter(), 3);
}

TEST_P(DocumentFrameTest, CloseAsksOnlyForUnsavedUnauditedDocuments)
{
    TestNote form;
    savedNote(form, {{"D1", 1, 2}});
    // Straight after a save nothing is pending, so the form may close without a question and no
    // answer is queued.
    EXPECT_TRUE(form.FormCloseQuery());

    form.SQL_MX.FieldByName(QStringLiteral("SL")).SetText(QStringLiteral("4"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), Answer::No)
            .withCaption(QStringLiteral("提示"))
            .withButtons(ui::Buttons::YesNo);
        // Answering No must keep the window and its document; No is also the default button, so a
        // stray Enter loses nothing.
        EXPECT_FALSE(form.close());
        EXPECT_EQ(responder.prompts().value(0).defaultButton, Answer::No);
    }
    EXPECT_TRUE(form.HeaderOpen());

    storedNote(QStringLiteral("DONE"), QStringLiteral("管理员"), QStringLiteral("T"));
    open(form, QStringLiteral("DONE"));
    ASSERT_TRUE(form.Audited());
    EXPECT_TRUE(form.close());
    // Exactly one entry: the close that was refused above wrote none, and the one that went
    // through wrote it once.
    EXPECT_EQ(count(QStringLiteral("select count(*) from GG_LOG where CONTENT=?"), {QStringLiteral("退出[采购入库单]")}), 1);
}

// Covers the whole cycle on one document: a failed audit, a successful one, a late second attempt,
// a cancel refused because of the voucher number, and a cancel that undoes the line effects.
TEST_P(DocumentFrameTest, AuditChangesTheStateOnceAndRollsBackWhole)
{
    TestNote form;
    const QString number = savedNote(form, {{"D1", 1, 2}, {"D2", 2, 3}, {"D3", 3, 4}});
    // The supervision code is inserted after the save, so the document is opened again below to
    // load it. Its flag must follow the audit to T and the cancel back to F.
    main().execute(QStringLiteral("insert into JG_JGDTB (DJLX,DJID,UID,CODE,SH) values (?,?,?,?,?)"),
                   {QStringLiteral("RKD"), number, QStringLiteral("U1"), QStringLiteral("81234567890123456789"),
                    QStringLiteral("F")});
    open(form, number);

    // A failure at the first line (posted last) undoes the lines already posted and the state.
    form.failAt = QStringLiteral("D1");
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("审核通过失败！"), Answer::Ok, MatchMode::Contains);
        EXPECT_FALSE(form.AuditWorker(AuditDirection::Audit));
    }
    // The lines are posted from last to first. With the failure at D1, D3 and D2 have already
    // changed their drugs, so the rollback has real work to undo.
    EXPECT_EQ(form.posted, (QStringList{QStringLiteral("D3"), QStringLiteral("D2"), QStringLiteral("D1")}));
    EXPECT_EQ(stored(QStringLiteral("SH"), number), QStringLiteral("F"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_YP where GHSBM=?"), {number}), 0);
    EXPECT_FALSE(form.Audited());
    EXPECT_TRUE(form.btOK->isEnabled());

    // A second form opened before the audit; it will try to audit the same note afterwards.
    TestNote late;
    // Opened now so that its copy of the header still says unaudited when the first form has
    // finished.
    open(late, number);
    ASSERT_FALSE(late.Audited());

    form.failAt.clear();
    // The success message depends on this setting; without it the queued answer below would find
    // no prompt.
    Settings().ShowSuccessPrompt = true;
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("审核通过成功！"), Answer::Ok);
        ASSERT_TRUE(form.AuditWorker(AuditDirection::Audit));
    }
    EXPECT_EQ(stored(QStringLiteral("SH"), number), QStringLiteral("T"));
    EXPECT_EQ(stored(QStringLiteral("SHR"), number), QStringLiteral("管理员"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_YP where GHSBM=?"), {number}), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JG_JGDTB where DJID=? and SH='T'"), {number}), 1);
    EXPECT_TRUE(form.btNotOK->isEnabled());
    EXPECT_FALSE(form.btOK->isEnabled());
    EXPECT_FALSE(form.Edit_Codebar->isEnabled());

    // The second form cannot audit again; nothing is posted twice.
    {
        ScriptedResponder responder;
        responder.expectMessage(kStateChangedMessage, Answer::Ok);
        EXPECT_FALSE(late.AuditWorker(AuditDirection::Audit));
    }
    // The refusal comes before the first line is posted, so the hooks of the second form were
    // never called.
    EXPECT_TRUE(late.posted.isEmpty());

    // The cancel: refused while posted to accounting, then back to unaudited.
    main().execute(QStringLiteral("update RKD_ZB set PZH='记-1' where ID=?"), {number});
    // The voucher number was written past the form, which has to read the row again to know of it.
    open(form, number);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"), Answer::Ok);
        form.btNotOKClick();
    }
    main().execute(QStringLiteral("update RKD_ZB set PZH=null where ID=?"), {number});
    open(form, number);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("取消审核成功！"), Answer::Ok);
        form.btNotOKClick();
    }
    EXPECT_EQ(stored(QStringLiteral("SH"), number), QStringLiteral("F"));
    // The cancel runs the same line hook with auditing() false, which takes the document's number
    // off all three drugs.
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_YP where GHSBM=?"), {number}), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JG_JGDTB where DJID=? and SH='F'"), {number}), 1);
}

// Calls ChangeAuditState directly, without a form, so that the condition in the statement itself
// is tested and no earlier check can answer for it.
TEST_P(DocumentFrameTest, CancelAcceptsANoteWithoutVoucherStoredNullOrEmpty)
{
    const struct
    {
        const char *number;
        // An invalid QVariant is stored as null. In SQL null is not equal to an empty string, so a
        // condition that tests for one alone would refuse the other.
        QVariant voucher;
        bool cancelled;
    } cases[] = {
        {"C1", QVariant(), true},
        {"C2", QStringLiteral(""), true},
        {"C3", QStringLiteral("记-1"), false},
    };
    for (const auto &c : cases) {
        const QString number = QLatin1String(c.number);
        storedNote(number, QStringLiteral("管理员"), QStringLiteral("T"));
        main().execute(QStringLiteral("update RKD_ZB set PZH=? where ID=?"), {c.voucher, number});
        bool refused = false;
        try {
            // The state change and the commit stand in one scope; when DocumentStateChanged is
            // thrown the commit is skipped and the row must still read T.
            db::Transaction tx(main());
            ChangeAuditState(main(), QStringLiteral("RKD"), number, AuditDirection::Cancel, QStringLiteral("李四"),
                             QStringLiteral("0002"));
            tx.commit();
        } catch (const DocumentStateChanged &) {
            refused = true;
        }
        EXPECT_EQ(refused, !c.cancelled) << c.number;
        EXPECT_EQ(stored(QStringLiteral("SH"), number), c.cancelled ? QStringLiteral("F") : QStringLiteral("T"))
            << c.number;
        // A cancel stores the name of whoever cancelled. After a refusal the column keeps the null
        // that storedNote left, read here as an empty string.
        EXPECT_EQ(stored(QStringLiteral("SHR"), number), c.cancelled ? QStringLiteral("李四") : QString()) << c.number;
    }
}

TEST_P(DocumentFrameTest, ConditionalAuditRefusesWhenAnotherUserGotThereFirst)
{
    TestNote form;
    const QString number = savedNote(form, {{"D1", 1, 2}});
    // Another computer audits between the silent save and the audit's transaction.
    form.beforeAudit = [&] {
        // The assertion checks that the rival update really hit the row; otherwise the audit below
        // would meet an unchanged document. Inside the lambda a failure ends the lambda alone, not
        // the test.
        ASSERT_EQ(conn().execute(QStringLiteral("update RKD_ZB set SH='T', SHR='王五' where ID=?"), {number}), 1);
    };
    {
        ScriptedResponder responder;
        responder.expectMessage(kStateChangedMessage, Answer::Ok);
        EXPECT_FALSE(form.AuditWorker(AuditDirection::Audit));
    }
    EXPECT_TRUE(form.posted.isEmpty());
    // The other user's name must survive: the refused audit may not overwrite who audited the
    // document.
    EXPECT_EQ(stored(QStringLiteral("SHR"), number), QStringLiteral("王五"));
    EXPECT_FALSE(form.Audited());

    // The save's transaction re-checks the stored state as well, also for a kind without the
    // check before the action, and then writes nothing.
    conn().execute(QStringLiteral("update RKD_ZB set SH='F' where ID=?"), {number});
    // With stateRecheck off, the check before the action is gone, so a refusal can come only from
    // the one inside the save's transaction.
    TestKind plain = testKind();
    plain.engine.stateRecheck = false;
    TestNote stale(plain);
    // Opened while the row says F; the update that follows makes the form's copy out of date.
    open(stale, number);
    conn().execute(QStringLiteral("update RKD_ZB set SH='T' where ID=?"), {number});
    stale.SQL_MX.FieldByName(QStringLiteral("SL")).SetText(QStringLiteral("9"));
    {
        ScriptedResponder responder;
        responder.expectMessage(kStateChangedMessage, Answer::Ok);
        EXPECT_FALSE(stale.Save(SaveMode::Button));
    }
    // The database keeps quantity 1 from the first save, while the 9 stays pending in the form.
    EXPECT_EQ(count(QStringLiteral("select SL from RKD_MX where ID=?"), {number}), 1);
    EXPECT_TRUE(stale.SQL_MX.UpdatesPending());
}

TEST_P(DocumentFrameTest, DeleteRemovesAnUnauditedDocumentWhole)
{
    TestNote form;
    const QString number = savedNote(form, {{"D1", 1, 2}, {"D2", 1, 2}});
    // A supervision code belonging to the document, to show that the deletion takes these rows
    // along with header and lines.
    main().execute(QStringLiteral("insert into JG_JGDTB (DJLX,DJID,UID,CODE) values (?,?,?,?)"),
                   {QStringLiteral("RKD"), number, QStringLiteral("U1"), QStringLiteral("81234567890123456789")});
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您确信要删除该单吗?"), Answer::No);
        form.tbDeleteClick();
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB")), 1);

    // Audited meanwhile by someone else: the re-check refuses before the question.
    conn().execute(QStringLiteral("update RKD_ZB set SH='T' where ID=?"), {number});
    {
        // Just the state message is queued here and not the question, so the order of the two is
        // part of the test.
        ScriptedResponder responder;
        responder.expectMessage(kStateChangedMessage, Answer::Ok);
        form.tbDeleteClick();
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_MX")), 2);
    conn().execute(QStringLiteral("update RKD_ZB set SH='F' where ID=?"), {number});

    {
        // Two prompts are answered in the order they are queued: the question, then the
        // confirmation once everything is gone.
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您确信要删除该单吗?"), Answer::Yes);
        responder.expectMessage(QStringLiteral("删除成功！"), Answer::Ok);
        form.tbDeleteClick();
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_MX")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JG_JGDTB")), 0);
    EXPECT_TRUE(form.Edit_ID->text().isEmpty());
    EXPECT_FALSE(form.HeaderOpen());

    storedNote(QStringLiteral("DONE"), QStringLiteral("管理员"), QStringLiteral("T"));
    open(form, QStringLiteral("DONE"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("该单已审核通过，不能删除！"), Answer::Ok);
        form.tbDeleteClick();
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB where ID='DONE'")), 1);
}

// The scan box takes three kinds of input: +5 sets the quantity, a bare number such as 12.5 the
// price, and a barcode brings in a drug. The box is emptied after the entries.
TEST_P(DocumentFrameTest, BarcodeBoxAndLineKeys)
{
    // The key is set here, whatever the shipped row holds.
    main().execute(QStringLiteral("delete from GG_KEY_HOT where XH=801"));
    insert(QStringLiteral("GG_KEY_HOT"), {{"XH", 801}, {"ITEM", "删除当前行"}, {"MOD_VALUE", 0}, {"KEY_VALUE", 0x77},
                                          {"RANGE", "RKD,"}});
    TestNote form;
    // The keys sent further down are meant for whatever control has the focus, so the window is
    // shown first.
    form.show();
    newNote(form, {{"D1", 1, 1}});
    struct Case
    {
        const char *text;
        const char *field;
        double value;
    };
    const Case cases[] = {{"+5", "SL", 5}, {"12.5", "DJ", 12.5}};
    for (const Case &c : cases) {
        form.Edit_Codebar->setText(QString::fromLatin1(c.text));
        form.Edit_CodebarKeyPress();
        EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QLatin1String(c.field)).AsFloat(), c.value) << c.text;
        EXPECT_TRUE(form.Edit_Codebar->text().isEmpty());
    }
    // The two entries act on the same line: 5 x 12.5 = 62.5, in the line and in the document's
    // total.
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("JE")).AsFloat(), 62.5);
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZJE")).AsFloat(), 62.5);

    // A barcode opens a new line for its drug when the current line has one.
    form.Edit_Codebar->setText(QStringLiteral("69D2"));
    form.Edit_CodebarKeyPress();
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("D2"));
    // The line's key must differ from the first line's, because two lines with one key cannot be
    // stored together.
    EXPECT_NE(form.SQL_MX.FieldByName(QStringLiteral("XH")).AsLargeInt(),
              form.SQL_MX.ValueAt(0, form.SQL_MX.FieldByName(QStringLiteral("XH"))).toLongLong());

    // Insert, and Delete with Ctrl, do nothing in the grid; hot key 801 deletes while unaudited.
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_Insert, Qt::NoModifier},
                                         std::pair{Qt::Key_Delete, Qt::ControlModifier}}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(form.DBGridEh1, &press);
    }
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
    // F8, the key stored for command 801, reaches the form before the focused control.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget *>(&form);
    QKeyEvent f8(QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &f8);
    EXPECT_EQ(core::LastHotKey, 801);
    EXPECT_EQ(form.SQL_MX.RecordCount(), 1);

    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        ASSERT_TRUE(form.Save(SaveMode::Button));
    }
    // Sets the audit flag in the form's copy alone, enough for the locks to be worked out again
    // without a real audit.
    form.SQL_ZB.FieldByName(QStringLiteral("SH")).SetAsString(QStringLiteral("T"));
    form.ApplyAuditLocks();
    // Once audited, three ways to change the lines are tried: the hot key, the direct call and an
    // append. The count stays at 1 after all of them.
    EXPECT_FALSE(form.HotKey(801));
    form.DeleteLine();
    form.SQL_MX.Append();
    EXPECT_EQ(form.SQL_MX.RecordCount(), 1);
}

// A figure typed into a line's cell after the mouse entered it replaces the figure there.
TEST_P(DocumentFrameTest, TypingIntoALineCellEnteredWithTheMouseReplacesItsFigure)
{
    ScriptedResponder responder;
    TestNote form;
    form.resize(900, 500);
    form.show();
    // Both lines start at quantity 1 and price 1, so a replaced figure gives 100 and amount 100,
    // while one typed behind the old text would give something else.
    newNote(form, {{"D1", 1, 1}, {"D2", 1, 1}});
    ui::DataGrid &grid = *form.DBGridEh1;
    const int sl = grid.columnByField(QStringLiteral("SL"))->index();
    int row = 0;
    // Each way of entering a cell works on a line of its own, because it needs the figure 1.00
    // still in place. A further entry in kCellEntries needs a further line above.
    for (const ::lumora::testing::CellEntry entry : ::lumora::testing::kCellEntries) {
        SCOPED_TRACE(::lumora::testing::cellEntryName(entry));
        ASSERT_EQ(grid.model()->index(row, sl).data().toString(), QStringLiteral("1.00"));
        ::lumora::testing::typeIntoCell(grid, row, sl, entry, QStringLiteral("100"));
        EXPECT_DOUBLE_EQ(form.SQL_MX.ValueAt(row, form.SQL_MX.FieldByName(QStringLiteral("SL"))).toDouble(), 100);
        EXPECT_DOUBLE_EQ(form.SQL_MX.ValueAt(row, form.SQL_MX.FieldByName(QStringLiteral("JE"))).toDouble(), 100);
        ++row;
    }
}

// The rows a form reads and the commands it answers are the kind's: a key stored for another
// range is not the form's, and a command the kind lacks does nothing.
TEST_P(DocumentFrameTest, TheKindNamesItsHotKeyRangeAndCommands)
{
    // Removes whatever else is stored for F8 without a modifier, so that the row inserted next is
    // the one candidate.
    main().execute(QStringLiteral("delete from GG_KEY_HOT where MOD_VALUE=0 and KEY_VALUE=?"), {0x77});
    insert(QStringLiteral("GG_KEY_HOT"), {{"XH", 801}, {"ITEM", "删除当前行"}, {"MOD_VALUE", 0}, {"KEY_VALUE", 0x77},
                                          {"RANGE", "XYZ,"}});
    // An empty command list means all commands are answered, so one of the two lines goes. A list
    // without DeleteLine still finds the key but leaves both lines. An empty range falls back to
    // the kind's own code, for which the key is not stored, so 0 is found.
    const struct
    {
        const char *range;
        QList<int> commands;
        int found;
        int linesLeft;
    } cases[] = {
        {"XYZ", {core::HotKey::DeleteLine}, 801, 1},
        {"XYZ", {}, 801, 1},
        {"XYZ", {core::HotKey::FocusNumber}, 801, 2},
        {"", {core::HotKey::DeleteLine}, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.range) + " " + std::to_string(c.commands.size()));
        TestKind kind = testKind();
        kind.window.hotKeys.range = QLatin1String(c.range);
        kind.window.hotKeys.commands = c.commands;
        TestNote form(kind);
        form.show();
        newNote(form, {{"D1", 1, 1}, {"D2", 1, 1}});
        // The last command is kept outside the form; -1 tells a 0 written by this key press from a
        // value left by the case before.
        core::LastHotKey = -1;
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget *>(&form);
        QKeyEvent f8(QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &f8);
        EXPECT_EQ(core::LastHotKey, c.found);
        EXPECT_EQ(form.SQL_MX.RecordCount(), c.linesLeft);
    }
}

TEST_P(DocumentFrameTest, InitialsTypedInLowerCaseFindTheDrug)
{
    // The initials are stored in capitals and typed in small letters below. They match this drug
    // alone, so no choice has to be offered.
    insert(QStringLiteral("BM_YP"), {{"BM", "L9"}, {"MC", "阿莫西林"}, {"JP", "AMXL"}, {"MJSL", 1}, {"CB_FLAG", "M"},
                                     {"QY_FLAG", "T"}});
    TestNote form;
    newNote(form, {});
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("amxl"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("L9"));
}

TEST_P(DocumentFrameTest, AnErrorUnderAHotKeyIsShownAndTheDocumentStaysOpen)
{
    // F9 is this form's own key here, whatever the shipped rows give it.
    main().execute(QStringLiteral("delete from GG_KEY_HOT where MOD_VALUE=0 and KEY_VALUE=?"), {0x78});
    insert(QStringLiteral("GG_KEY_HOT"), {{"XH", 990}, {"ITEM", "测试"}, {"MOD_VALUE", 0}, {"KEY_VALUE", 0x78},
                                          {"RANGE", "RKD,"}});
    TestNote form;
    // The same text is thrown and later expected as the message, so the operator is told the
    // actual reason.
    form.failingCommand = QStringLiteral("打印格式无法保存");
    form.show();
    newNote(form, {{"D1", 2, 5}});
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget *>(&form);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("打印格式无法保存"), Answer::Ok);
        QKeyEvent f9(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
        // The exception must be caught by the form before it reaches sendEvent: Qt does not
        // support exceptions that pass out of an event handler.
        QCoreApplication::sendEvent(target, &f9);
    }
    EXPECT_EQ(core::LastHotKey, 990);
    EXPECT_TRUE(form.isVisible());
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("SL")).AsFloat(), 2);
    // The unsaved line must still be pending after the message; an error under a key may cost the
    // operator no work.
    EXPECT_TRUE(form.SQL_MX.UpdatesPending());
}

TEST_P(DocumentFrameTest, HeaderControlsShowTheHeaderAndWriteWhatIsEntered)
{
    insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "二店"}, {"FL", "*"}, {"LX", "门店"}, {"QY_FLAG", "T"}});
    TestNote form;
    newNote(form, {{"D1", 2, 5}});
    QComboBox &department = *form.DBLookupComboboxEh_BM;
    EXPECT_EQ(department.currentData().toString(), QStringLiteral("01"));
    EXPECT_EQ(form.Edit_DWMC->text(), QStringLiteral("康宁医药"));
    EXPECT_EQ(form.Label_ZSL->text().trimmed(), QStringLiteral("2.00"));

    // A department chosen in the box goes to the header.
    const int second = department.findData(QStringLiteral("02"));
    ASSERT_GE(second, 0);
    department.setCurrentIndex(second);
    // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so the
    // signal is sent by hand.
    Q_EMIT department.activated(second);
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("02"));

    // A remark typed and left is written; one the field's rule refuses is told and shown as stored.
    const auto enter = [](QLineEdit *edit, const QString &text) {
        edit->setText(text);
        // setText resets the modified flag and does not emit editingFinished, so both are supplied
        // here to look like typing and leaving the box.
        edit->setModified(true);
        Q_EMIT edit->editingFinished();
    };
    enter(form.Edit_BZ, QStringLiteral("加急"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("BZ")).AsString(), QStringLiteral("加急"));
    // Replaces the rule on this one field, so the refusal comes from inside the write and the box
    // has to be set back to the stored text.
    form.SQL_ZB.FieldByName(QStringLiteral("BZ")).OnSetText = [](db::Field &, const QString &) {
        throw core::BusinessError(QStringLiteral("备注不能修改"));
    };
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("备注不能修改"), Answer::Ok);
        enter(form.Edit_BZ, QStringLiteral("改过"));
    }
    EXPECT_EQ(form.Edit_BZ->text(), QStringLiteral("加急"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("BZ")).AsString(), QStringLiteral("加急"));

    // A line's quantity changed moves the total shown.
    form.SQL_MX.FieldByName(QStringLiteral("SL")).SetText(QStringLiteral("3"));
    // The label is read directly after the field changes: the totals follow the line without a
    // post or a save.
    EXPECT_EQ(form.Label_ZSL->text().trimmed(), QStringLiteral("3.00"));
}

TEST_P(DocumentFrameTest, WholeDocumentDiscountRepricesEveryLine)
{
    TestNote form;
    newNote(form, {{"D1", 2, 5}, {"D2", 1, 10}});
    struct Case
    {
        const char *typed;
        double discount, firstPrice, total;
        const char *refusal;
    };
    // Text that is not a number means no discount; a number the column cannot hold, or a negative
    // one, is refused and the discount stays.
    const Case cases[] = {{"90", 90, 4.5, 18, nullptr},
                          {"99999999999999999999", 90, 4.5, 18, "[整单折扣]的值[99999999999999999999]超出允许范围！"},
                          {"-5", 90, 4.5, 18, "[整单折扣]不能为负数！"},
                          {"abc", 100, 5, 20, nullptr}};
    for (const Case &c : cases) {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormInputQuery"), [&](QDialog &dialog) {
            static_cast<core::TFormInputQuery &>(dialog).Edit()->setText(QString::fromLatin1(c.typed));
            return int(QDialog::Accepted);
        });
        if (c.refusal)
            responder.expectMessage(QString::fromUtf8(c.refusal), Answer::Ok);
        // The command counts as handled even when the entry is refused, so the key is not passed
        // on.
        ASSERT_TRUE(form.HotKey(406));
        EXPECT_DOUBLE_EQ(form.WholeDiscount(), c.discount);
        EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZDZK")).AsFloat(), c.discount);
        form.SQL_MX.First();
        EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("DJ")).AsFloat(), c.firstPrice) << c.typed;
        EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZJE")).AsFloat(), c.total) << c.typed;
        EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZZK")).AsFloat(), 20 - c.total) << c.typed;
    }
    // A line added afterwards takes the document's discount.
    form.SQL_MX.Append();
    // The last case put the discount back to 100, and that is what the new line must take over.
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("ZK")).AsFloat(), 100);
}

// Nine lines with the figures 1 to 9 are laid out at seven rows a page: the first page sums 1 to 7
// = 28, the second 8 + 9 = 17.
TEST_P(DocumentFrameTest, PrintsSevenRowsAPageWithPageSubtotalsWhenTheTemplateSaysZero)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rkd.xml"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // allRows is 0, which leaves the number of rows to the form. The footer prints the page's
        // subtotal and that number, so both can be read from one text.
        out.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<LumoraReport version="1" title="采购入库单">
  <Page size="A4" allRows="0" copies="1"/>
  <Band kind="MasterData" dataset="SQL_MX" height="6">
    <Text name="HJ" x="0" y="0" width="30" height="6">[SQL_MX."HJ"]</Text>
  </Band>
  <Band kind="PageFooter" height="6">
    <Text name="XJ" x="0" y="0" width="40" height="6">[CurrentXJ]/[AllRows]</Text>
  </Band>
</LumoraReport>
)");
    }
    // An operator with a local format choice.
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("0001"), QStringLiteral("李四"), QStringLiteral("lisi"));
    Session().DocRights = QStringLiteral("'RKD1','RKD2'");
    // The print settings are put in a file under the program folder, and its entry for this kind
    // points to the template written above.
    FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    FormDM->PrintFormatIni->WriteString(QStringLiteral("RKD"), QStringLiteral("FileName"), file);

    TestNote form;
    EXPECT_EQ(form.PrintRows(), 7);
    open(form, QStringLiteral("P1"));
    // Switched off so that the figures written below stay as they are and are not worked out anew
    // from quantity and price, which these lines do not have.
    form.SetLineEvents(false);
    for (int i = 1; i <= 9; ++i) {
        if (i > 1)
            form.SQL_MX.Append();
        form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("D1"));
        form.SQL_MX.FieldByName(QStringLiteral("HJ")).SetAsFloat(i);
        form.SQL_MX.Post();
    }
    const report::LaidOutReport laidOut = form.LayOutPrint();
    // Fatal, because the next checks index both pages.
    ASSERT_EQ(laidOut.pages.size(), 2u);
    EXPECT_EQ(laidOut.pages[0].dataRows, 7);
    ASSERT_TRUE(laidOut.pages[0].find(QStringLiteral("XJ")));
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("XJ"))->text, QStringLiteral("28.00/7"));
    EXPECT_EQ(laidOut.pages[1].find(QStringLiteral("XJ"))->text, QStringLiteral("17.00/7"));
}


// A kind of this test only, with the GSP drug checks and the supplier entry's options, shows that
// they are the frame's and not one form's.
TestKind checkedKind()
{
    TestKind kind = testKind();
    // These four options are off in testKind, so running a test with both kinds shows what each
    // option adds on the same data.
    kind.window.gspDrugChecks = true;
    kind.window.partnerEntry.approvalType = 1;
    kind.window.partnerEntry.fallbackSupplier = true;
    kind.window.partnerEntry.fillsDepartmentAndPerson = true;
    return kind;
}

// Runs the same six drugs through a checking and a plain kind: the first refuses four of them with
// their own messages, the second takes all six.
TEST_P(DocumentFrameTest, TheDrugLookUpChecksDrugsOnlyOnKindsThatAskForIt)
{
    // The department may trade two categories and the supplier one of them, so G3 passes the first
    // check and fails at the supplier, while G2 fails at the department.
    main().execute(QStringLiteral("update BM_BM set JYFW=? where BM=?"), {QStringLiteral("[西药][中成药]"), QStringLiteral("01")});
    main().execute(QStringLiteral("update BM_WLDW set JYFW=? where BM=?"), {QStringLiteral("[西药]"), QStringLiteral("S1")});
    const struct
    {
        const char *code, *category, *approvalValid;
        bool unapproved;
        const char *refusal;
    } cases[] = {
        {"G1", "[西药]", "", false, ""},
        {"G2", "[医疗器械]", "", false, "该药品不属于本企业的经营范围！"},
        {"G3", "[中成药]", "", false, "该药品不属于当前供货商的经营范围！"},
        {"G4", "", "2001-01-01", false, "该药品批准文件的效期已过！"},
        {"G5", "", "长期", false, ""},
        {"G6", "", "", true, "该药品在首营品种审批表中还没有审核通过！"},
    };
    for (const auto &c : cases) {
        insert(QStringLiteral("BM_YP"), {{"BM", c.code}, {"MC", c.code}, {"CB_FLAG", "M"}, {"QY_FLAG", "T"},
                                         {"JYFL", c.category}, {"PWXQ", c.approvalValid}});
        // An approval row whose reviewer is empty is what makes G6 unapproved. Drugs without such
        // a row are not held back.
        if (c.unapproved)
            insert(QStringLiteral("GSP_FirstMedicine"), {{"YPBM", c.code}, {"SHR", ""}});
    }
    for (const bool checked : {true, false}) {
        ScriptedResponder responder;
        TestNote form(checked ? checkedKind() : testKind());
        newNote(form, {});
        EXPECT_EQ(form.partnerScope(), QStringLiteral("[西药]"));
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.code) + (checked ? " checked" : " unchecked"));
            const bool refused = checked && *c.refusal;
            if (refused)
                responder.expectMessage(QString::fromUtf8(c.refusal), Answer::Ok);
            EXPECT_EQ(form.lookUp(QString::fromLatin1(c.code), DrugLookup::Chosen), !refused);
            EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("S1"));
            EXPECT_EQ(form.SQL_MX.RecordCount(), 1) << "a chosen drug replaces the current line";
            EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString(),
                      refused ? QString() : QString::fromLatin1(c.code));
            // Empties the drug so that the next case starts from a line without one, as the first
            // case did.
            form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetAsString(QString());
        }
    }
}

// Shows where each mode puts its find: Chosen and Typed use the current line, while Scanned and
// SupervisionCode open a new one when the current line already has a drug.
TEST_P(DocumentFrameTest, EachLookUpModeHasItsStatementAndTargetLine)
{
    insert(QStringLiteral("BM_YP"), {{"BM", "J1"}, {"MC", "监管药"}, {"ID", "ABC81234567"}, {"CB_FLAG", "M"},
                                     {"JG_FLAG", "T"}, {"QY_FLAG", "T"}});
    ScriptedResponder responder;
    TestNote form;
    newNote(form, {{"D1", 2, 3}});
    // A typed fragment of the barcode does not find the drug by code: the code is compared whole.
    responder.expectMessage(QStringLiteral("无符合条件的药品,您打算现在添加吗?"), Answer::No);
    // D is the beginning of three codes; a comparison by prefix would find them and ask for a
    // choice instead of reporting nothing.
    EXPECT_FALSE(form.lookUp(QStringLiteral("D"), DrugLookup::Chosen));
    EXPECT_EQ(form.SQL_MX.RecordCount(), 1);
    EXPECT_TRUE(form.lookUp(QStringLiteral("69D2"), DrugLookup::Scanned));
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2) << "a scan adds a line after one with a drug";
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("D2"));
    EXPECT_TRUE(form.lookUp(QStringLiteral("D3"), DrugLookup::Typed));
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2) << "typed text replaces the current line's drug";
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("D3"));

    // A supervision code finds the drug by the ID holding its first seven characters and goes on the
    // new line; a code whose drug is unknown adds nothing.
    const QString code = QStringLiteral("81234567890123456789");
    EXPECT_TRUE(form.lookUp(code, DrugLookup::SupervisionCode));
    EXPECT_EQ(form.SQL_MX.RecordCount(), 3);
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("J1"));
    EXPECT_EQ(form.SQL_JG_JGDTB.RecordCount(), 1);
    EXPECT_EQ(form.SQL_JG_JGDTB.FieldByName(QStringLiteral("CODE")).AsString(), code);
    responder.expectMessage(QStringLiteral("无符合条件的药品,您打算现在添加吗?"), Answer::No);
    EXPECT_FALSE(form.lookUp(QStringLiteral("89999999990123456789"), DrugLookup::SupervisionCode));
    // Neither a line nor a code may be left behind, so the look-up has to succeed before anything
    // is added.
    EXPECT_EQ(form.SQL_MX.RecordCount(), 3);
    EXPECT_EQ(form.SQL_JG_JGDTB.RecordCount(), 1);
}

TEST_P(DocumentFrameTest, AScannerRunOnFindsNoDrugAndSaysSo)
{
    TestKind kind = testKind();
    // With the offer to add a drug turned off and the text named in the message, the wording
    // differs from the look-up test above.
    kind.window.offerNewDrug = false;
    kind.window.noDrugNamesText = true;
    // Longer than any code: the driver would refuse so long a pattern.
    const QString runOn(100000, QLatin1Char('6'));
    for (const bool fromStock : {false, true}) {
        SCOPED_TRACE(fromStock ? "stock" : "catalogue");
        ScriptedResponder responder;
        // The lines' drugs have no stock; the stock statement is what is under test.
        Settings().AllowNegativeStock = fromStock;
        TestNote form(kind);
        form.stockLookUp = fromStock;
        newNote(form, {{"D1", 2, 3}});
        for (const DrugLookup mode : {DrugLookup::Typed, DrugLookup::Scanned}) {
            // The message repeats only the text's beginning.
            responder.expectMessage(QStringLiteral("无符合条件的药品(") + runOn.left(40) + QStringLiteral("…)！"), Answer::Ok);
            EXPECT_FALSE(form.lookUp(runOn, mode));
        }
        EXPECT_EQ(form.SQL_MX.RecordCount(), 1);
        EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("D1"));
        // A normal barcode right after the two failures shows that the form and its connection are
        // still usable.
        EXPECT_TRUE(form.lookUp(QStringLiteral("69D1"), DrugLookup::Scanned));
        EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
    }
}

TEST_P(DocumentFrameTest, TheSupplierEntryFollowsTheKindsOptions)
{
    // The initials are chosen so that HBY fits S2 and S3 while HBYY fits S2 alone. S2 also has a
    // person and a scope, to see whether they are taken over.
    insert(QStringLiteral("BM_WLDW"), {{"BM", "S2"}, {"MC", "华北医药"}, {"JP", "HBYY"}, {"DWLX", 1}, {"LLBM", "01"},
                                       {"LLR", "0009"}, {"JYFW", "[中药]"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_WLDW"), {{"BM", "S3"}, {"MC", "华北药业"}, {"JP", "HBYE"}, {"DWLX", 1}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_WLDW"), {{"BM", "S4"}, {"MC", "未审批"}, {"DWLX", 1}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("GSP_FirstEnterprise"), {{"DWBM", "S4"}, {"SHR", ""}});
    for (const bool options : {true, false}) {
        SCOPED_TRACE(options ? "with the options" : "without");
        ScriptedResponder responder;
        TestNote form(options ? checkedKind() : testKind());
        newNote(form, {});
        db::Field &partner = form.SQL_ZB.FieldByName(QStringLiteral("DWBM"));
        db::Field &person = form.SQL_ZB.FieldByName(QStringLiteral("JBRBM"));
        // Given a value beforehand, so that a person taken from the supplier can be told from one
        // left alone.
        person.SetAsString(QStringLiteral("0001"));

        // Several found, the choice cancelled: the header and its partner row stay as they were.
        responder.expectDialog(QStringLiteral("FormShowWLDW"), [](QDialog &) { return int(QDialog::Rejected); });
        // Two suppliers match, so the form asks for a choice. The look-up has already run by then,
        // and a rejected dialog must leave both the header and the partner dataset on S1.
        partner.SetText(QStringLiteral("HBY"));
        EXPECT_EQ(partner.AsString(), QStringLiteral("S1"));
        EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("DWMC")).AsString(), QStringLiteral("康宁医药"));
        EXPECT_EQ(form.SQL_BM_WLDW.RecordCount(), 1);
        EXPECT_EQ(form.SQL_BM_WLDW.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("S1"));

        // One found: the partner, and on the kind that asks for it its department and person.
        partner.SetText(QStringLiteral("HBYY"));
        EXPECT_EQ(partner.AsString(), QStringLiteral("S2"));
        EXPECT_EQ(form.partnerScope(), QStringLiteral("[中药]"));
        EXPECT_EQ(person.AsString(), options ? QStringLiteral("0009") : QStringLiteral("0001"));

        // A refused approval only where the kind checks it; the header keeps its partner.
        if (options)
            responder.expectMessage(QStringLiteral("该单位在首营企业审批表中还没有审核通过！"), Answer::Ok);
        partner.SetText(QStringLiteral("S4"));
        // Refused, the field stays on S2 from the step before; on the plain kind S4 is accepted
        // without a word.
        EXPECT_EQ(partner.AsString(), options ? QStringLiteral("S2") : QStringLiteral("S4"));

        // A program-given unknown code: the first supplier as the fallback, else nothing changes.
        const QString before = partner.AsString();
        // Shows the difference to typed input: an unknown code from the program never empties the
        // partner, while the same kind of code typed below does.
        form.enterPartner(QStringLiteral("NOPE"));
        EXPECT_EQ(partner.AsString(), options ? QStringLiteral("S1") : before);

        // Nothing found when typed: a warning and no partner.
        responder.expectMessage(QStringLiteral("无符合条件的供货商！"), Answer::Ok);
        partner.SetText(QStringLiteral("没有这家"));
        EXPECT_TRUE(partner.AsString().isEmpty());
        EXPECT_TRUE(form.partnerScope().isEmpty());
    }
}

TEST_P(DocumentFrameTest, TheReferenceMenuIsLiveOnAnOpenUnauditedDocumentAndFillsAfterTheCurrentLine)
{
    TestNote plain;
    open(plain, QStringLiteral("P1"));
    // Checked on an open, unaudited document, so the missing sources are the one reason left for
    // the disabled button.
    EXPECT_FALSE(plain.tbCK->isEnabled()) << "a kind without sources has no menu";

    ReferencingNote form;
    EXPECT_FALSE(form.tbCK->isEnabled());
    form.Edit_ID->setText(QStringLiteral("N1"));
    form.Edit_IDExit();
    form.SQL_ZB.FieldByName(QStringLiteral("DWBM")).SetText(QStringLiteral("S1"));
    form.SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
    ASSERT_TRUE(form.tbCK->isEnabled());
    const QList<QAction *> items = form.PopupMenu1->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_FALSE(items[1]->isEnabled());
    form.offered = true;
    // The menu is not really opened, so its signal is sent by hand; the rules of the sources are
    // asked again at that moment.
    emit form.PopupMenu1->aboutToShow();
    EXPECT_TRUE(items[1]->isEnabled());

    // The new document's empty line takes the first row, the next rows follow it.
    form.drugs = {QStringLiteral("D1"), QStringLiteral("D2")};
    items[0]->trigger();
    // The keys the next lines would take are held already: the fill skips them, and those of
    // its own new lines.
    for (int row = 1; row <= 2; ++row) {
        form.SQL_MX.SetRecNo(row);
        form.SQL_MX.Edit();
        form.SQL_MX.FieldByName(QStringLiteral("XH")).SetAsInteger(MakeShortTimeId(row + 2));
        form.SQL_MX.Post();
    }
    // Then from the first line: the new rows go right after it, before D2.
    form.SQL_MX.First();
    form.drugs = {QStringLiteral("D3"), QStringLiteral("D1")};
    // Starting from D1, the rows D3 and D1 go in behind it and push D2 to the end: D1, D3, D1, D2.
    items[1]->trigger();
    QStringList order;
    QSet<qint64> keys;
    for (form.SQL_MX.First(); !form.SQL_MX.Eof(); form.SQL_MX.Next()) {
        order << form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString();
        keys.insert(form.SQL_MX.FieldByName(QStringLiteral("XH")).AsInteger());
    }
    EXPECT_EQ(keys.size(), 4) << "every line keeps a key of its own";
    EXPECT_EQ(order, (QStringList{QStringLiteral("D1"), QStringLiteral("D3"), QStringLiteral("D1"), QStringLiteral("D2")}));
    EXPECT_EQ(form.eventsSeen, QStringList(4, QStringLiteral("off")));
    EXPECT_TRUE(form.LineEvents());
    form.SQL_MX.First();
    EXPECT_EQ(form.SQL_MX.RecNo(), 1);
    // Each fill brought the quantities 1 and 2, so both together make 6; the totals were caught up
    // although the events were off during the fill.
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZSL")).AsFloat(), 1 + 2 + 1 + 2);

    // Audited: no reference, the menu shut.
    Settings().ShowSuccessPrompt = false;
    {
        ScriptedResponder responder;
        ASSERT_TRUE(form.AuditWorker(AuditDirection::Audit));
    }
    EXPECT_FALSE(form.tbCK->isEnabled());
    EXPECT_FALSE(items[0]->isEnabled());
    form.drugs = {QStringLiteral("D2")};
    // Triggered from code, past the closed menu: the document is audited and must keep its four
    // lines.
    items[0]->trigger();
    EXPECT_EQ(form.SQL_MX.RecordCount(), 4);
}

// The bars lay their buttons out again when the window shows: a button the kind does not offer
// must stay off the shown window.
TEST_P(DocumentFrameTest, AShownWindowOffersOnlyTheBarButtonsItsKindHas)
{
    // The import button follows importLines alone. Insert is there unless the lines are generated,
    // and delete is also there when generated lines may be deleted.
    const struct
    {
        const char *name;
        bool importLines, generatedLines, generatedLinesDeletable;
        bool import, insert, deleteLine;
    } cases[] = {
        {"lines typed and imported", true, false, false, true, true, true},
        {"no import", false, false, false, false, true, true},
        {"generated lines", true, true, false, true, false, false},
        {"generated lines the operator may delete", true, true, true, true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestKind kind = testKind();
        kind.window.importLines = c.importLines;
        kind.engine.generatedLines = c.generatedLines;
        kind.engine.generatedLinesDeletable = c.generatedLinesDeletable;
        TestNote form(kind);
        form.resize(1200, 700);
        form.show();
        // Lets the pending show and layout events run first; the buttons' visibility is judged on
        // the window as it finally stands.
        QCoreApplication::processEvents();
        EXPECT_EQ(form.tbImport->isVisible(), c.import);
        EXPECT_EQ(form.btInsert->isVisible(), c.insert);
        EXPECT_EQ(form.btDeleteLine->isVisible(), c.deleteLine);
        for (QWidget *w : {static_cast<QWidget *>(form.tbSave), static_cast<QWidget *>(form.tbCK),
                           static_cast<QWidget *>(form.btFirst), static_cast<QWidget *>(form.Edit_ID)})
            EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    }
}

TEST_P(DocumentFrameTest, AKindWithGeneratedLinesChangesThemOnlyThroughTheFormsGeneration)
{
    TestKind kind = testKind();
    kind.engine.generatedLines = true;
    // Without this a new document would start with an empty line, which a kind with generated
    // lines has no way to fill by typing.
    kind.window.newDocumentLine = false;
    TestNote form(kind);
    open(form, QStringLiteral("N1"));
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_TRUE(form.SQL_MX.IsEmpty());
    // Refused by a false return and not by an exception, so a caller that ignores the result would
    // write into the wrong line.
    EXPECT_FALSE(form.SQL_MX.Append());
    form.generate([&] {
        for (const char *code : {"D1", "D2"}) {
            // The same call succeeds inside generate, which opens the lines for the time the
            // function runs.
            ASSERT_TRUE(form.SQL_MX.Append());
            form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetAsString(QLatin1String(code));
            form.SQL_MX.Post();
        }
    });
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
    // Neither the grid's keys, the navigator nor hot key 801 remove one; the buttons are gone.
    form.DeleteLine();
    form.HotKey(core::HotKey::DeleteLine);
    EXPECT_FALSE(form.SQL_MX.Delete());
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
    for (QToolButton *button : {form.btInsert, form.btDeleteLine})
        for (QAction *action : form.ToolBar2->actions())
            if (form.ToolBar2->widgetForAction(action) == button)
                EXPECT_FALSE(action->isVisible());
    // A failing generation leaves the refusal in place.
    EXPECT_THROW(form.generate([&] {
        // The deletion is allowed here and stays in effect although the function then fails: one
        // line is left. What has to come back is the lock, as the refused append at the end shows.
        form.SQL_MX.Delete();
        throw std::runtime_error("generation failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(form.SQL_MX.RecordCount(), 1);
    EXPECT_FALSE(form.SQL_MX.Append());
}

TEST_P(DocumentFrameTest, TheVoucherButtonOpensTheInstalledViewerOnTheHeadersVoucherNumber)
{
    // A kind whose header keeps no voucher number has no button.
    TestKind priced = testKind();
    priced.engine.kind = QStringLiteral("CXD");
    // States the premise of this case: the price kind's header has no such column. If the schema
    // gains one, the test stops here and not with a puzzling button state.
    ASSERT_FALSE(schema::catalog().find(QStringLiteral("CXD_ZB"))->column(QStringLiteral("PZH")));
    // isHidden tells whether the button itself was hidden; isVisible would be false for any button
    // of a window that is not shown.
    EXPECT_TRUE(TestNote(priced).btDYPZ->isHidden());

    TestNote form;
    EXPECT_FALSE(form.btDYPZ->isHidden());
    storedNote(QStringLiteral("V1"), QStringLiteral("管理员"));
    open(form, QStringLiteral("V1"));
    EXPECT_FALSE(form.btDYPZ->isEnabled());

    // Audited before any voucher: the button is there on every audited document, unless the kind
    // waits for the voucher number.
    main().execute(QStringLiteral("update RKD_ZB set SH='T' where ID='V1'"));
    TestKind waiting = testKind();
    waiting.window.voucherNeedsNumber = true;
    TestNote waits(waiting);
    // Both forms are emptied and opened again so that they read the changed row. Audited and still
    // without a voucher, the plain kind enables the button and the waiting one does not.
    for (TestNote *note : {&form, &waits}) {
        open(*note, QString());
        open(*note, QStringLiteral("V1"));
    }
    EXPECT_TRUE(form.btDYPZ->isEnabled());
    EXPECT_FALSE(waits.btDYPZ->isEnabled());

    main().execute(QStringLiteral("update RKD_ZB set PZH=? where ID='V1'"), {QStringLiteral("2612200000900001")});
    for (TestNote *note : {&form, &waits}) {
        open(*note, QString());
        open(*note, QStringLiteral("V1"));
    }
    EXPECT_TRUE(waits.btDYPZ->isEnabled());
    ASSERT_TRUE(form.btDYPZ->isEnabled());
    {
        // Without a viewer (the point of sale) the button says the viewer is not there.
        ScriptedResponder responder;
        responder.expectMessage(core::UnavailableFeatureText(QStringLiteral("调阅凭证")), Answer::Ok);
        form.btDYPZ->click();
    }
    QStringList shown;
    // Notes the number and checks that the form is passed as the owner, so that the viewer can
    // open above it.
    SetVoucherViewer([&](QWidget *owner, const QString &number) {
        EXPECT_EQ(owner, &form);
        shown << number;
    });
    // The viewer is installed for the whole program and captures locals of this test; the guard
    // removes it even when an assertion leaves the function early.
    auto uninstall = qScopeGuard([] { SetVoucherViewer({}); });
    ScriptedResponder responder;
    form.btDYPZ->click();
    EXPECT_EQ(shown, QStringList{QStringLiteral("2612200000900001")});
}

// Runs the tests above once for each database engine the macro supplies; without an instantiation,
// a TEST_P body is compiled but never run.
LUMORA_INSTANTIATE_ENGINES(DocumentFrameTest);

} // namespace
} // namespace lumora::documents
