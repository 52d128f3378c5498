/*
 * Exercises ListEditor, which attaches rules and handlers to a dataset and then steers checking,
 * numbering, deleting and saving of its rows. The first group works on a list in memory and calls
 * checkRows or refuseNode directly. The second group opens cached lists on the account set,
 * changes rows through the dataset, and then calls save, offerSave or confirmClose. Expected
 * prompts have to be queued on a ScriptedResponder before the call that shows them. What reached
 * the tables is read back through the connection, so a change still pending in the list is not
 * mistaken for a stored one.
 */
#include "core/lists/list_editing.h"

#include "testing/core_fixture.h"
#include "testing/list_support.h"
#include "platform/db/dataset.h"
#include "testing/grid_entry.h"
#include "testing/responder.h"
#include "platform/ui/data_grid.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace lumora::core {
namespace {

using ::lumora::coretest::codesOf;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

// ---- rules on a memory list (no database) ----------------------------------------------------

class ListEditorRules : public ::testing::Test
{
protected:
    // The fields have to be declared before CreateDataSet, which builds the empty list from them.
    // No connection is involved, so these tests need no account set.
    void SetUp() override
    {
        list.AddField(QStringLiteral("BM"), db::FieldType::String, 10);
        list.AddField(QStringLiteral("MC"), db::FieldType::String, 20);
        list.AddField(QStringLiteral("LB"), db::FieldType::String, 10);
        list.CreateDataSet();
    }

    // Appends a finished row. Post leaves the list out of edit state, and since rows stay in the
    // order they were added, RecNo in the tests is the number of the add call.
    void add(const QString &bm, const QString &mc, const QString &lb)
    {
        list.Append();
        list.FieldByName(QStringLiteral("BM")).SetAsString(bm);
        list.FieldByName(QStringLiteral("MC")).SetAsString(mc);
        list.FieldByName(QStringLiteral("LB")).SetAsString(lb);
        list.Post();
    }

    db::Dataset list;
};

// Fills the same dataset twice, with two items and then with three. Leftovers of the first fill
// would show up as five items instead of three.
TEST(PickList, RefillingReplacesTheItemsInTheirOrder)
{
    // Walks the list from the top to Eof, so the cursor no longer stands where the fill left it.
    const auto items = [](db::Dataset &list, const QString &column) {
        QStringList out;
        for (list.First(); !list.Eof(); list.Next())
            out << list.FieldByName(column).AsString();
        return out;
    };
    db::Dataset list(nullptr);
    FillPickList(list, {QStringLiteral("借"), QStringLiteral("贷")}, QStringLiteral("FX"));
    EXPECT_EQ(items(list, QStringLiteral("FX")), (QStringList{QStringLiteral("借"), QStringLiteral("贷")}));
    FillPickList(list, {QStringLiteral("M"), QStringLiteral("A"), QStringLiteral("N")}, QStringLiteral("FX"));
    // This has to come before the items call below, whose own First would hide a fill that leaves
    // the cursor somewhere else.
    EXPECT_EQ(list.RecNo(), 1);
    EXPECT_EQ(items(list, QStringLiteral("FX")), (QStringList{QStringLiteral("M"), QStringLiteral("A"), QStringLiteral("N")}));
    db::Dataset named(nullptr);
    // Without a column name the column is MC. It has to exist even when there are no items, so
    // that a control bound to it finds its field.
    FillPickList(named, {});
    EXPECT_NE(named.FindField(QStringLiteral("MC")), nullptr);
    EXPECT_TRUE(named.IsEmpty());
}

// Two rules are added, LB first and BM second. Row 2 fails on BM, and the single message expected
// for it is that of the BM rule, although LB holds nothing but blanks there too.
TEST_F(ListEditorRules, FirstFailingRowBecomesCurrentWithItsLastMessage)
{
    ListEditor editor(list);
    editor.addRequired(QStringLiteral("LB"), QStringLiteral("类别"));
    editor.addRequired(QStringLiteral("BM"), QStringLiteral("编码"));
    add(QStringLiteral("0101"), QStringLiteral("甲"), QStringLiteral("01"));
    add(QString(), QStringLiteral("乙"), QStringLiteral("  "));
    add(QStringLiteral("0103"), QStringLiteral("丙"), QString());
    list.First();

    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("当前行的[编码]还没有填呢！"), Answer::Ok)
        .withCaption(QStringLiteral("提示："))
        .withIcon(ui::Icon::Warning);
    EXPECT_FALSE(editor.checkRows());
    // Row 3 lacks its LB as well, so standing on row 2 shows that the check stopped at the first
    // failing row and left the cursor there for the user to correct it.
    EXPECT_EQ(list.RecNo(), 2);
}

// A successful check may also change rows: CompleteRow fills LB while checkRows walks the list.
// Afterwards the cursor must be back on row 1, where it stood before the walk.
TEST_F(ListEditorRules, PassingRowsAreCompletedAndTheCurrentRowComesBack)
{
    ListEditor editor(list);
    editor.addRequired(QStringLiteral("BM"), QStringLiteral("编码"));
    editor.CompleteRow = [](db::Dataset &ds) { ds.FieldByName(QStringLiteral("LB")).SetAsString(QStringLiteral("X")); };
    add(QStringLiteral("01"), QStringLiteral("甲"), QString());
    add(QStringLiteral("02"), QStringLiteral("乙"), QString());
    list.First();
    EXPECT_TRUE(editor.checkRows());
    EXPECT_EQ(list.RecNo(), 1);
    // Browse state means the values set by CompleteRow were posted and no row is left half edited.
    EXPECT_EQ(list.State(), db::DatasetState::Browse);
    // Looks at the second row, because a completion that reached nothing but the current row would
    // leave LB empty here.
    list.Last();
    EXPECT_EQ(list.FieldByName(QStringLiteral("LB")).AsString(), QStringLiteral("X"));
}

// Runs the tree rules over pairs of parent and code. With parent 01 the code must start with its 2
// characters, so 0201 and the too short 0 get the prefix message. An empty code breaks the prefix
// rule too, yet the later rule about unfilled codes supplies the message. Likewise * under parent
// 0 reports the ban on *. Parent * demands no prefix, so 07 passes.
TEST_F(ListEditorRules, TreeCodeRulesLastApplicableWins)
{
    const struct
    {
        const char *parent;
        const char *code;
        const char *message; // empty: passes
    } cases[] = {
        {"01", "0101", ""},
        {"01", "0201", "当前行[编码]的前2位必须是[01]！"},
        {"01", "0", "当前行[编码]的前2位必须是[01]！"},
        {"01", "", "当前行[编码]还没有填呢！"},
        {"*", "", "当前行[编码]还没有填呢！"},
        {"*", "*", "当前行[编码]不能为[*]！"},
        {"*", "07", ""},
        {"0", "*", "当前行[编码]不能为[*]！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.parent) + " / " + c.code);
        // The list is shared by the cases, so the row of the previous case has to go or checkRows
        // would judge it as well.
        list.EmptyDataSet();
        // A new editor for each case, because rules add up on an editor and those of the earlier
        // parents would still apply.
        ListEditor editor(list);
        const QString parent = QString::fromUtf8(c.parent);
        editor.addTreeCodeRules([parent] { return parent; });
        add(QString::fromUtf8(c.code), QStringLiteral("名"), QString());
        ScriptedResponder responder;
        const QString message = QString::fromUtf8(c.message);
        // A passing case queues nothing, since no prompt may appear for it.
        if (!message.isEmpty())
            responder.expectMessage(message, Answer::Ok);
        EXPECT_EQ(editor.checkRows(), message.isEmpty());
    }
}

// The filter keeps rows with a filled LB, so row 02, the one that breaks the rule, is not visible.
// The check has to find it all the same, drop the filter so that the row can become current, and
// report this through FilterDropped so the owner can bring its display in line.
TEST_F(ListEditorRules, AHiddenFailingRowDropsTheFilter)
{
    ListEditor editor(list);
    editor.addRequired(QStringLiteral("LB"), QStringLiteral("类别"));
    bool dropped = false;
    editor.FilterDropped = [&dropped] { dropped = true; };
    add(QStringLiteral("01"), QStringLiteral("甲"), QStringLiteral("A"));
    add(QStringLiteral("02"), QStringLiteral("乙"), QString());
    list.SetFilter([](db::Dataset &ds) { return !ds.FieldByName(QStringLiteral("LB")).AsString().isEmpty(); });
    list.SetFiltered(true);
    // Guards the set-up: with both rows visible the test would prove nothing about hidden ones.
    ASSERT_EQ(list.RecordCount(), 1);

    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("当前行的[类别]还没有填呢！"), Answer::Ok);
    EXPECT_FALSE(editor.checkRows());
    EXPECT_TRUE(dropped);
    // Row 02 can be the current row only once the filter no longer hides it.
    EXPECT_EQ(list.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("02"));
}

TEST_F(ListEditorRules, NodeRefusals)
{
    ListEditor editor(list);
    const struct
    {
        ListNode node;
        const char *message;
    } cases[] = {
        {{QStringLiteral("%"), QStringLiteral("供货商类别"), true, true, false}, "请先在左侧窗口中选择具体的[供货商类别]！"},
        {{QStringLiteral("??"), QStringLiteral("供货商类别"), false, false, true}, "请先在左侧窗口中选择具体的[供货商类别]！"},
        {{QStringLiteral("01"), QStringLiteral("01.药厂"), false, true, false}, "请先在左侧窗口中选择[01.药厂]的最下一级类别！"},
        {{QStringLiteral("0101"), QStringLiteral("0101.国产"), false, false, false}, ""},
    };
    for (const auto &c : cases) {
        ScriptedResponder responder;
        const QString message = QString::fromUtf8(c.message);
        if (!message.isEmpty())
            responder.expectMessage(message, Answer::Ok).withCaption(QStringLiteral("提示：")).withIcon(ui::Icon::Warning);
        EXPECT_EQ(editor.refuseNode(c.node), !message.isEmpty()) << c.message;
    }
}

// ---- on the account set ----------------------------------------------------------------------

class ListEditing : public coretest::CoreTest
{
protected:
    // Stores codes 01 and 02, the whole content the counts in the tests build on. The list is
    // prepared but left closed, so each test decides whether its editor is attached before or
    // after Open.
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure inside the base SetUp ends that function but not this one, so it
        // has to be asked for before the account set is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        insert(QStringLiteral("BM_JYFW"), {{QStringLiteral("BM"), QStringLiteral("01")}, {QStringLiteral("MC"), QStringLiteral("中成药")}});
        insert(QStringLiteral("BM_JYFW"), {{QStringLiteral("BM"), QStringLiteral("02")}, {QStringLiteral("MC"), QStringLiteral("化学药")}});
        scopes = std::make_unique<db::Dataset>(&main());
        scopes->SetCachedUpdates(true);
        scopes->SetSQL(QStringLiteral("select * from BM_JYFW order by BM"));
    }

    // The list was built on main(), so it is released before the base class tears its part down.
    void TearDown() override
    {
        scopes.reset();
        CoreTest::TearDown();
    }

    // Reads the table itself and not the cached list. A code that is not stored gives an empty
    // string, which the tests use as proof that a row is gone.
    QString storedName(const QString &code)
    {
        return conn().scalar(QStringLiteral("select MC from BM_JYFW where BM=?"), {code}).toString();
    }
    int storedCount() { return conn().scalar(QStringLiteral("select count(*) from BM_JYFW")).toInt(); }

    // A list of partners under the category node `node`.
    void openPartners(db::Dataset &partners)
    {
        // Cached updates are switched on before Open so that edits wait for save. The callers set
        // up their editor first, then open the list here.
        partners.SetCachedUpdates(true);
        partners.SetSQL(QStringLiteral("select * from BM_WLDW where LB like ? order by BM"));
        // Bound as a like pattern: it matches LB 01 itself and whatever lies below it, such as
        // 0101.
        partners.SetParams({QStringLiteral("01%")});
        partners.Open();
    }

    // Editors are locals of the test bodies, so they are gone before TearDown releases the list
    // they work on.
    std::unique_ptr<db::Dataset> scopes;
};

// Puts a delete, a change and an insert into one batch and saves them with a single call. The
// editor has to supply the new row's code and flag, write the batch, clear the pending state and
// then run AfterSave.
TEST_P(ListEditing, SaveWritesThePendingBatchInOneTransaction)
{
    ListEditor editor(*scopes);
    editor.Table = QStringLiteral("BM_JYFW");
    editor.CodePattern = QStringLiteral("01");
    editor.addRequired(QStringLiteral("BM"), QStringLiteral("编码"), kRowNotFilledShort);
    bool rebuilt = false;
    editor.AfterSave = [&rebuilt] { rebuilt = true; };
    scopes->Open();
    scopes->First();
    // With 01 deleted, 02 becomes the current row, and that is the row the next line renames.
    ASSERT_TRUE(scopes->Delete());
    scopes->FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("化学药制剂"));
    ASSERT_TRUE(scopes->Append());
    // The next code after 02 in the two digit form of the pattern 01 is 03.
    EXPECT_EQ(scopes->FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("03"));
    EXPECT_EQ(scopes->FieldByName(QStringLiteral("QY_FLAG")).AsString(), QStringLiteral("T"));
    // The new row is deliberately not posted here. save has to take in a row still being edited,
    // or 03 would be stored without this name or not at all.
    scopes->FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("生物制品"));

    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok).withCaption(QStringLiteral("提示："));
    EXPECT_TRUE(editor.save());
    EXPECT_TRUE(rebuilt);
    EXPECT_FALSE(scopes->UpdatesPending());
    // Two stored rows, less the deleted 01, plus the new 03.
    EXPECT_EQ(storedCount(), 2);
    EXPECT_EQ(storedName(QStringLiteral("02")), QStringLiteral("化学药制剂"));
    EXPECT_EQ(storedName(QStringLiteral("03")), QStringLiteral("生物制品"));
}

// The batch holds a delete, a rename and an insert whose code collides. When the insert fails, the
// other two must be undone in the tables but stay pending in the list, so the user can correct the
// one bad row and save again without repeating the rest.
TEST_P(ListEditing, FailingSaveWritesNothingAndKeepsThePendingChanges)
{
    ListEditor editor(*scopes);
    editor.Table = QStringLiteral("BM_JYFW");
    bool rebuilt = false;
    editor.AfterSave = [&rebuilt] { rebuilt = true; };
    scopes->Open();
    scopes->First();
    ASSERT_TRUE(scopes->Delete());
    scopes->FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("化学药制剂"));
    // The last write fails: "02" is stored already (set directly, as no typed code would pass).
    scopes->Append();
    scopes->FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("02"));
    scopes->FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("重复"));
    scopes->Post();

    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("保存失败！原因："), Answer::Ok, ::lumora::testing::MatchMode::Contains)
        .withCaption(QStringLiteral("提示："))
        .withIcon(ui::Icon::Warning);
    EXPECT_FALSE(editor.save());
    EXPECT_FALSE(rebuilt);
    // Count and names are those of SetUp, so the delete of 01 and the rename of 02 did not outlive
    // the failed insert.
    EXPECT_EQ(storedCount(), 2);
    EXPECT_EQ(storedName(QStringLiteral("01")), QStringLiteral("中成药"));
    EXPECT_EQ(storedName(QStringLiteral("02")), QStringLiteral("化学药"));
    EXPECT_TRUE(scopes->UpdatesPending());
    // The list still shows the user's state: 01 is gone, and the renamed 02 stands next to the
    // colliding 02.
    EXPECT_EQ(codesOf(*scopes), (QStringList{QStringLiteral("02"), QStringLiteral("02")}));

    // Fixed, the same pending batch goes through whole.
    scopes->Last();
    // Last has moved to the colliding row, so it alone gets the free code 05 and the rename of the
    // other 02 remains as it was.
    scopes->FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("05"));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(editor.save());
    EXPECT_EQ(storedCount(), 2);
    EXPECT_EQ(storedName(QStringLiteral("05")), QStringLiteral("重复"));
    // An empty name means no row, so the delete kept from the failed attempt was carried out by
    // the second one.
    EXPECT_EQ(storedName(QStringLiteral("01")), QString());
}

// Tries to save a list that has a failing row, first with RefuseSave objecting and then without.
// Neither attempt may touch the table.
TEST_P(ListEditing, RefusedSaveAndFailingRowWriteNothing)
{
    ListEditor editor(*scopes);
    // kRowNotFilledShort selects the wording without 的, as the message expected below shows:
    // 当前行[名称] and not 当前行的[名称].
    editor.addRequired(QStringLiteral("MC"), QStringLiteral("名称"), kRowNotFilledShort);
    bool refuse = true;
    // Captured by reference, so clearing refuse below lifts the refusal without replacing the
    // handler.
    editor.RefuseSave = [&refuse] { return refuse; };
    scopes->Open();
    scopes->Last();
    scopes->FieldByName(QStringLiteral("MC")).SetAsString(QString());
    scopes->Append();
    scopes->FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("09"));
    scopes->FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("新"));

    ScriptedResponder responder;
    // No message is queued although row 2 has no name: the refusal comes before the row check and
    // leaves any explanation to the handler.
    EXPECT_FALSE(editor.save());
    refuse = false;
    responder.expectMessage(QStringLiteral("当前行[名称]还没有填呢！"), Answer::Ok);
    EXPECT_FALSE(editor.save());
    // The cursor stood on the appended third row and was moved back to row 2, the one that failed.
    EXPECT_EQ(scopes->RecNo(), 2);
    EXPECT_EQ(storedCount(), 2);
    EXPECT_EQ(storedName(QStringLiteral("02")), QStringLiteral("化学药"));
}

// Takes one list through the questions asked before a reload and before closing. True from
// offerSave or confirmClose means the caller may go on, whether the changes were saved or dropped.
// Each block has its own responder, so a prompt queued in one step cannot satisfy another.
TEST_P(ListEditing, ReloadOfferAndExitQuestion)
{
    ListEditor editor(*scopes);
    scopes->Open();
    {
        ScriptedResponder responder; // nothing pending: no question
        EXPECT_TRUE(editor.offerSave());
        EXPECT_TRUE(editor.confirmClose());
    }
    scopes->First();
    scopes->FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("改"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), Answer::No)
            .withCaption(QStringLiteral("提示"))
            .withButtons(ui::Buttons::YesNo);
        EXPECT_FALSE(editor.confirmClose());
        // Must be an ASSERT, because last() on an empty list of prompts is not allowed.
        ASSERT_FALSE(responder.prompts().isEmpty());
        // The default button is the choice that loses nothing: No for leaving here, Yes for saving
        // in the next block.
        EXPECT_EQ(responder.prompts().last().defaultButton, Answer::No);
        EXPECT_TRUE(scopes->UpdatesPending());
    }
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("数据没有保存，现在保存吗？"), Answer::Yes).withCaption(QStringLiteral("提示"));
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        EXPECT_TRUE(editor.offerSave());
        EXPECT_EQ(responder.prompts().first().defaultButton, Answer::Yes);
        EXPECT_EQ(storedName(QStringLiteral("01")), QStringLiteral("改"));
    }
    scopes->FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("再改"));
    {
        ScriptedResponder responder;
        // Answering No to saving still lets the reload go on. The edit is dropped, and the row
        // falls back to 改, the value saved in the block before.
        responder.expectMessage(QStringLiteral("数据没有保存，现在保存吗？"), Answer::No);
        EXPECT_TRUE(editor.offerSave());
        EXPECT_FALSE(scopes->UpdatesPending());
        EXPECT_EQ(scopes->FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("改"));
    }
    scopes->FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("又改"));
    editor.OfferSaveOnReload = [] { return false; };
    {
        ScriptedResponder responder; // dropped without asking
        EXPECT_TRUE(editor.offerSave());
        EXPECT_FALSE(scopes->UpdatesPending());
    }
    editor.OfferSaveOnReload = nullptr;
    // Replaces the standard question by the list's own wording. Answering it with Yes drops the
    // changes, so nothing is pending when the window goes.
    editor.ExitQuestion = QStringLiteral("数据没有保存，您确信要退出吗");
    scopes->FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("再又改"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("数据没有保存，您确信要退出吗"), Answer::Yes);
        EXPECT_TRUE(editor.confirmClose());
        EXPECT_FALSE(scopes->UpdatesPending());
    }
    // Of the four edits made here, the one that was saved is the one in the table. The other three
    // were dropped on three different ways.
    EXPECT_EQ(storedName(QStringLiteral("01")), QStringLiteral("改"));
}

// The appended row repeats the stored code 01, so the save chosen in the prompt fails. offerSave
// then has to return false, since a reload at this point would throw away the row the user just
// asked to keep.
TEST_P(ListEditing, FailedSaveChosenBeforeAReloadKeepsTheList)
{
    ListEditor editor(*scopes);
    scopes->Open();
    scopes->Append();
    scopes->FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("01"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("数据没有保存，现在保存吗？"), Answer::Yes);
    responder.expectMessage(QStringLiteral("保存失败！原因："), Answer::Ok, ::lumora::testing::MatchMode::Contains);
    EXPECT_FALSE(editor.offerSave());
    EXPECT_TRUE(scopes->UpdatesPending());
}

// Follows the codes handed out under node 01. Parent 01 and the pattern 0001 give codes of six
// digits, and as 010007 is stored, the next one is 010008. The same list then goes through import
// mode, where rows arrive with their own values, and through nodes that accept no new rows.
TEST_P(ListEditing, NewRowsUnderALeafGetConsecutiveCodesAndTheirDefaults)
{
    insert(QStringLiteral("BM_WLDW"), {{QStringLiteral("BM"), QStringLiteral("010007")}, {QStringLiteral("LB"), QStringLiteral("01")},
                                       {QStringLiteral("MC"), QStringLiteral("旧")}});
    db::Dataset partners(&main());
    ListNode node{QStringLiteral("01"), QStringLiteral("01.药厂"), false, false, false};
    ListEditor editor(partners);
    editor.Table = QStringLiteral("BM_WLDW");
    editor.CodePattern = QStringLiteral("0001");
    editor.CodeFilterKind = QStringLiteral("lb");
    editor.ParentColumn = QStringLiteral("LB");
    editor.RequireLeafNode = true;
    // Refers to the local node, so changing its flags further down acts like the user selecting
    // another node.
    editor.CurrentNode = [&node] { return node; };
    editor.InitialsColumn = QStringLiteral("JP");
    editor.NewRowDefaults = [](db::Dataset &ds) { ds.FieldByName(QStringLiteral("XYTS")).SetAsInteger(360); };
    editor.ImportRowDefaults = [](db::Dataset &ds) { ds.FieldByName(QStringLiteral("DWLX")).SetAsInteger(1); };
    openPartners(partners);

    ASSERT_TRUE(partners.Append());
    EXPECT_EQ(partners.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("010008"));
    EXPECT_EQ(partners.FieldByName(QStringLiteral("LB")).AsString(), QStringLiteral("01"));
    EXPECT_EQ(partners.FieldByName(QStringLiteral("QY_FLAG")).AsString(), QStringLiteral("T"));
    EXPECT_EQ(partners.FieldByName(QStringLiteral("XYTS")).AsInteger(), 360);
    // SetText goes the way of typed input, and that is what makes the editor derive JP from the
    // name.
    partners.FieldByName(QStringLiteral("MC")).SetText(QStringLiteral("华北制药"));
    EXPECT_EQ(partners.FieldByName(QStringLiteral("JP")).AsString(), QStringLiteral("HBZY"));
    partners.Post();
    // Inserted before the first row: still the next code after the one handed out.
    partners.First();
    ASSERT_TRUE(partners.Insert());
    EXPECT_EQ(partners.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("010009"));
    // Drops the row just inserted, so 010008 is the highest code left in the list.
    partners.Cancel();
    // A code whose row went is handed out again.
    partners.Last();
    partners.Delete();
    ASSERT_TRUE(partners.Append());
    EXPECT_EQ(partners.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("010008"));
    partners.Cancel();

    {
        // Import mode lasts as long as this object. Inside the block a new row gets the import
        // defaults, but neither a code nor the enabled flag; after it the normal rules apply
        // again.
        ListEditor::ImportScope import(editor);
        node.isRoot = true; // no tree checks while importing
        ASSERT_TRUE(partners.Append());
        EXPECT_TRUE(partners.FieldByName(QStringLiteral("BM")).IsNull());
        EXPECT_TRUE(partners.FieldByName(QStringLiteral("QY_FLAG")).IsNull());
        EXPECT_EQ(partners.FieldByName(QStringLiteral("DWLX")).AsInteger(), 1);
        partners.Cancel();
    }

    // Taken before the refused attempts, to compare with the count after them.
    const int rows = partners.RecordCount();
    ScriptedResponder responder;
    // The node is still marked as root from the import block. Outside import mode that is enough
    // to refuse the row.
    responder.expectMessage(QStringLiteral("请先在左侧窗口中选择具体的[01.药厂]！"), Answer::Ok);
    EXPECT_FALSE(partners.Append());
    node.isRoot = false;
    node.hasChildren = true;
    responder.expectMessage(QStringLiteral("请先在左侧窗口中选择[01.药厂]的最下一级类别！"), Answer::Ok);
    EXPECT_FALSE(partners.Insert());
    EXPECT_EQ(partners.RecordCount(), rows);
}

// A name can yield more initials than JP has room for. The editor cuts them to the width of the
// column while the name is being typed, so the save does not run into the limit.
TEST_P(ListEditing, InitialsAreCutToTheirColumnSoTheSaveKeepsThem)
{
    // A partner's name holds 50 characters, its initials 10.
    db::Dataset partners(&main());
    ListEditor editor(partners);
    editor.Table = QStringLiteral("BM_WLDW");
    editor.InitialsColumn = QStringLiteral("JP");
    openPartners(partners);
    const QString longName = QStringLiteral("广东省广州市白云山制药总厂有限责任公司");
    // Guards the sample: a name with ten initials or fewer would pass without being cut.
    ASSERT_GT(GetPinyinInitials(longName).size(), 10);

    ASSERT_TRUE(partners.Append());
    // This editor has neither a code pattern nor a parent column, so the test supplies both values
    // itself.
    partners.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("0101"));
    partners.FieldByName(QStringLiteral("LB")).SetAsString(QStringLiteral("01"));
    partners.FieldByName(QStringLiteral("MC")).SetText(longName);
    EXPECT_EQ(partners.FieldByName(QStringLiteral("JP")).AsString(), GetPinyinInitials(longName).left(10));
    partners.FieldByName(QStringLiteral("MC")).SetText(QStringLiteral("华北制药"));
    EXPECT_EQ(partners.FieldByName(QStringLiteral("JP")).AsString(), QStringLiteral("HBZY"));
    // Types the long name again, so that the save carries the cut initials and not the short HBZY.
    partners.FieldByName(QStringLiteral("MC")).SetText(longName);

    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    ASSERT_TRUE(editor.save());
    EXPECT_EQ(conn().scalar(QStringLiteral("select JP from BM_WLDW where BM=?"), {QStringLiteral("0101")}).toString(),
              GetPinyinInitials(longName).left(10));
}

// MakeCode replaces the pattern rule and is passed the last code. The stored 02 leads to 902. That
// one sorts after 02, so it is what the second call receives, giving 9902. Nothing is saved here,
// so the column's width plays no part.
TEST_P(ListEditing, OwnCodeRuleGetsTheRememberedLastCode)
{
    ListEditor editor(*scopes);
    QStringList seen;
    // The function must cope with an empty last code, so it returns an empty one then.
    editor.MakeCode = [&seen](const QString &last) {
        seen << last;
        return last.isEmpty() ? QString() : QStringLiteral("9") + last;
    };
    scopes->Open();
    ASSERT_TRUE(scopes->Append());
    EXPECT_EQ(scopes->FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("902"));
    ASSERT_TRUE(scopes->Append()); // the code handed out last counts when it is later
    EXPECT_EQ(scopes->FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("9902"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("02"), QStringLiteral("902")}));
}

// A code entered through SetText is checked as typed input, unlike one set with SetAsString. 02 is
// taken, so the user is told and db::Abort ends the assignment before the field changes, leaving
// 07 in place.
TEST_P(ListEditing, TypedCodeThatExistsIsRefusedAndTheOldOneKept)
{
    ListEditor editor(*scopes);
    editor.Table = QStringLiteral("BM_JYFW");
    scopes->Open();
    scopes->Append();
    scopes->FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("07"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("该编码已存在!"), Answer::Ok).withIcon(ui::Icon::Warning);
    EXPECT_THROW(scopes->FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("02")), db::Abort);
    EXPECT_EQ(scopes->FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("07"));
    // Retyping the row's own value asks nothing.
    scopes->First();
    scopes->FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("01"));
    EXPECT_EQ(scopes->FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("01"));
}

// The samples put a NUL in the middle, a line feed at the end, a tab in front and a DEL at the
// end. They are refused and not trimmed: a trimmed entry would have turned the field into 08, but
// it stays 07.
TEST_P(ListEditing, TypedCodeWithAControlCharacterIsRefused)
{
    ListEditor editor(*scopes);
    editor.Table = QStringLiteral("BM_JYFW");
    scopes->Open();
    scopes->Append();
    scopes->FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("07"));
    for (const QString &typed : {QStringLiteral("0") + QChar(0) + QStringLiteral("8"), QStringLiteral("08\n"),
                                 QStringLiteral("\t08"), QStringLiteral("08") + QChar(0x7F)}) {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("编码中不能有控制字符！"), Answer::Ok)
            .withCaption(QStringLiteral("提示："))
            .withIcon(ui::Icon::Warning);
        EXPECT_THROW(scopes->FieldByName(QStringLiteral("BM")).SetText(typed), db::Abort);
        EXPECT_EQ(scopes->FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("07"));
    }
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(editor.save(true));
    EXPECT_EQ(storedCount(), 3) << "the row keeps its code and saves";
}

// A code too wide for its column is accepted while typing and refused on save, with a message that
// names the field by its caption and gives the limit of 2. An edit of another row in the same
// batch shows that the save fails as a whole.
TEST_P(ListEditing, AnOverwideCodeIsRefusedAlikeWithItsCatalogueCaption)
{
    ListEditor editor(*scopes);
    editor.Table = QStringLiteral("BM_JYFW");
    scopes->Open();
    scopes->First();
    scopes->FieldByName(QStringLiteral("MC")).SetText(QStringLiteral("中药饮片"));
    scopes->Append();
    scopes->FieldByName(QStringLiteral("BM")).SetText(QString(100000, QLatin1Char('3')));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存失败！原因：[编码]不能超过2个字符！"), Answer::Ok);
        EXPECT_FALSE(editor.save(true));
    }
    EXPECT_EQ(storedCount(), 2);
    EXPECT_EQ(storedName(QStringLiteral("01")), QStringLiteral("中成药")) << "the whole save rolled back";
    EXPECT_TRUE(scopes->UpdatesPending());

    // The appended row is still the current one after the failed save, so correcting its code is
    // enough. The waiting rename of 01 is then stored along with it.
    scopes->FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("03"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(editor.save(true));
    EXPECT_EQ(storedCount(), 3);
    EXPECT_EQ(storedName(QStringLiteral("01")), QStringLiteral("中药饮片"));
}

// A figure typed into a list's cell after the mouse entered it replaces the one there, and the
// save stores it.
TEST_P(ListEditing, TypingIntoACellEnteredWithTheMouseReplacesItsFigure)
{
    // One row for each way of entering a cell. The loop below moves down a row per entry, so a
    // further kind in kCellEntries needs a further row here.
    for (const char *code : {"Y1", "Y2"})
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", "阿莫西林胶囊"}, {"LSJ", 1}, {"QY_FLAG", "T"}});
    db::Dataset drugs(&main());
    drugs.SetCachedUpdates(true);
    drugs.SetSQL(QStringLiteral("select BM,MC,LSJ from BM_YP order by BM"));
    ListEditor editor(drugs);
    editor.Table = QStringLiteral("BM_YP");
    drugs.Open();
    ScriptedResponder responder;
    ui::DataGrid grid;
    grid.setDataset(&drugs);
    const int lsj = grid.columnByField(QStringLiteral("LSJ"))->index();
    grid.column(lsj).setDisplayFormat(QStringLiteral("0.00"));
    grid.resize(600, 300);
    grid.show();
    int row = 0;
    for (const ::lumora::testing::CellEntry entry : ::lumora::testing::kCellEntries) {
        SCOPED_TRACE(::lumora::testing::cellEntryName(entry));
        // Makes sure the cell starts out showing the old figure, formatted as 1.00, since the test
        // is about replacing it.
        ASSERT_EQ(grid.model()->index(row, lsj).data().toString(), QStringLiteral("1.00"));
        ::lumora::testing::typeIntoCell(grid, row, lsj, entry, QStringLiteral("100"));
        EXPECT_DOUBLE_EQ(drugs.ValueAt(row, drugs.FieldByName(QStringLiteral("LSJ"))).toDouble(), 100);
        ++row;
    }
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(editor.save());
    // The lowest price is 100, so no row kept its old figure of 1.
    EXPECT_DOUBLE_EQ(conn().scalar(QStringLiteral("select min(LSJ) from BM_YP")).toDouble(), 100);
}

// RefuseDelete is asked about the row to be deleted. It objects to 01, which stays, and lets 02
// go.
TEST_P(ListEditing, RefusedDeleteKeepsTheRow)
{
    ListEditor editor(*scopes);
    editor.RefuseDelete = [](db::Dataset &ds) { return ds.FieldByName(QStringLiteral("BM")).AsString() == QLatin1String("01"); };
    scopes->Open();
    scopes->First();
    EXPECT_FALSE(scopes->Delete());
    EXPECT_EQ(scopes->RecordCount(), 2);
    scopes->Last();
    EXPECT_TRUE(scopes->Delete());
    EXPECT_EQ(codesOf(*scopes), QStringList{QStringLiteral("01")});
}

// The list outlives the editor here. Once the inner block ends, its refusing handler must be
// detached, or the second Delete would still be refused, by a handler whose owner no longer
// exists.
TEST_P(ListEditing, HandlersGoWithTheEditor)
{
    scopes->Open();
    {
        ListEditor editor(*scopes);
        editor.RefuseDelete = [](db::Dataset &) { return true; };
        scopes->First();
        EXPECT_FALSE(scopes->Delete());
    }
    scopes->First();
    EXPECT_TRUE(scopes->Delete());
}

// The TEST_P bodies above do not run until their suite is instantiated, which is done here for the
// database engines.
LUMORA_INSTANTIATE_ENGINES(ListEditing);

} // namespace
} // namespace lumora::core
