/*
 * Drives MasterListForm through two small probe forms: one hangs partner rows on a category tree,
 * the other edits the categories inside their own tree. Both run on three categories and two
 * partners inserted before the test body. A test changes the form's dataset in memory, calls the
 * form's methods, and compares what the form holds with what a direct query finds in the tables.
 * Message boxes are answered by a ScriptedResponder, so the expected message has to be queued
 * before the call that raises it.
 */
#include "masterdata/lists/list_form.h"

#include "testing/core_fixture.h"
#include "masterdata/lists/tests/list_test_support.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>

namespace lumora::masterdata {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

QString u(const char *text) { return QString::fromUtf8(text); }

using testing::codesOf;
using testing::findNode;

// Partners of the supplier categories, the smallest list that hangs its rows on a tree.
class SupplierList : public MasterListForm
{
public:
    // The order of the calls matters: start() brings in the first rows, so the table, editor
    // rules, tree, filter and columns have to be in place before it.
    SupplierList() : MasterListForm(QStringLiteral("FormProbeList"), u("往来单位"), false)
    {
        setTable(QStringLiteral("BM_WLDW"));
        core::ListEditor &e = Editor();
        // The pattern gives the width of the running number that follows the node's code: below
        // "0101", where "01010001" exists, the next row gets "01010002".
        e.CodePattern = QStringLiteral("0001");
        e.CodeFilterKind = QStringLiteral("lb");
        e.InitialsColumn = QStringLiteral("JP");
        e.addRequired(QStringLiteral("LB"), u("类别"));
        e.addRequired(QStringLiteral("BM"), u("编码"));
        // Returning true keeps the row. The hook shows its own message, so the caller of
        // DeleteRow() gets nothing but false.
        e.RefuseDelete = [](db::Dataset &ds) {
            if (ds.FieldByName(QStringLiteral("BM")).AsString() != QLatin1String("01010001"))
                return false;
            core::ShowMsgBox(nullptr, u("不能删除！"), u("提示："), core::MB_OK | core::MB_ICONWARNING);
            return true;
        };
        // The condition limits the tree to categories with LX 1, the value the fixture stores.
        // "LB" is the partner column that holds the category code; new rows get the selected
        // node's code there.
        setTree(TreeMode::Rows, QStringLiteral("BM_DWLB"), u("供货商类别"), true,
                core::SqlCondition(QStringLiteral("LX=?"), {1}), QStringLiteral("LB"));
        // The flag beside a column selects the kind of match: true compares from the start of the
        // value, false finds the text anywhere in it. The position in this list is the index the
        // filter test sets on the combo.
        addRowFilter({{u("全部"), {{QStringLiteral("BM"), true}, {QStringLiteral("MC"), false}}},
                      {u("编码"), {{QStringLiteral("BM"), true}}},
                      {u("名称"), {{QStringLiteral("MC"), false}}}});
        addToolButtons(TB_SAVE | TB_EXPORT | TB_PRINT | TB_PINYIN | TB_EXIT);
        Grid()->addColumn(QStringLiteral("BM"), u("编码"));
        Grid()->addColumn(QStringLiteral("MC"), u("名称"));
        start();
    }
};

// Categories edited in their own tree.
class CategoryList : public MasterListForm
{
public:
    CategoryList() : MasterListForm(QStringLiteral("FormProbeTree"), u("类别"), false)
    {
        setTable(QStringLiteral("BM_DWLB"));
        Editor().CodePattern = QStringLiteral("01");
        Editor().CodeFilterKind = QStringLiteral("fl");
        // The tree and the stored rows are told apart by LX, so a new category needs the same
        // value as its siblings.
        Editor().NewRowDefaults = [](db::Dataset &ds) { ds.FieldByName(QStringLiteral("LX")).SetAsInteger(1); };
        addOwnTreeCodeRules();
        setTree(TreeMode::OwnTable, QStringLiteral("BM_DWLB"), u("供货商类别"), false);
        addToolButtons(TB_SAVE | TB_EXIT);
        start();
    }
};

class MasterListFormTest : public coretest::CoreTest
{
protected:
    // Builds a tree with "0101" below "01" and a childless "02", and one partner in each of the
    // two leaves, so tests can tell root, inner node and leaf apart.
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or a fatal failure in the base class returns from that function alone. Without
        // this check the inserts below would run on a fixture that was not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Clears the categories so that the counts and the tree show just the rows inserted here.
        // The partner table is not cleared: the expected count of two relies on it being empty at
        // this point.
        main().execute(QStringLiteral("delete from BM_DWLB"));
        category(QStringLiteral("01"), u("药厂"), QStringLiteral("*"), 0);
        category(QStringLiteral("0101"), u("国产"), QStringLiteral("01"), 1);
        category(QStringLiteral("02"), u("商业"), QStringLiteral("*"), 0);
        partner(QStringLiteral("01010001"), u("华北制药"), QStringLiteral("0101"));
        partner(QStringLiteral("0201"), u("九州通"), QStringLiteral("02"));
    }

    // FL holds the parent's code, with "*" at the top, and CC the depth: "01" has "*" and 0, its
    // child "0101" has "01" and 1.
    void category(const QString &bm, const QString &mc, const QString &fl, int cc)
    {
        insert(QStringLiteral("BM_DWLB"), {{QStringLiteral("BM"), bm}, {QStringLiteral("MC"), mc}, {QStringLiteral("FL"), fl},
                                           {QStringLiteral("CC"), cc}, {QStringLiteral("LX"), 1},
                                           {QStringLiteral("QY_FLAG"), QStringLiteral("T")}});
    }
    void partner(const QString &bm, const QString &mc, const QString &lb)
    {
        insert(QStringLiteral("BM_WLDW"), {{QStringLiteral("BM"), bm}, {QStringLiteral("MC"), mc}, {QStringLiteral("LB"), lb},
                                           {QStringLiteral("DWLX"), 1}});
    }
    // Asks the database over conn() and not the form's dataset, so pending changes don't show up.
    // Table and column names are spliced in because placeholders cannot stand for identifiers; the
    // code itself is bound.
    QString stored(const QString &table, const QString &column, const QString &code)
    {
        return conn().scalar(QStringLiteral("select %1 from %2 where BM=?").arg(column, table), {code}).toString();
    }
    int count(const QString &table)
    {
        return conn().scalar(QStringLiteral("select count(*) from %1").arg(table)).toInt();
    }
};

TEST_P(MasterListFormTest, RootListsEverythingAndNewRowsHangOnALeaf)
{
    SupplierList form;
    EXPECT_TRUE(form.AtRoot());
    // The root puts no limit on the category, so partners of "0101" and of "02" are both listed.
    EXPECT_EQ(codesOf(form.List()), (QStringList{QStringLiteral("01010001"), QStringLiteral("0201")}));

    ScriptedResponder responder;
    responder.expectMessage(u("请先在左侧窗口中选择具体的[供货商类别]！"), Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(form.InsertRow());

    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("01"))));
    // No partner names "01" itself. The row listed belongs to "0101", which shows that a node also
    // covers the categories below it.
    EXPECT_EQ(codesOf(form.List()), QStringList{QStringLiteral("01010001")});
    // "01" has a child, so it is not a lowest-level category and may not receive rows, although it
    // lists some.
    responder.expectMessage(u("请先在左侧窗口中选择[01.药厂]的最下一级类别！"), Answer::Ok);
    EXPECT_FALSE(form.AppendRow());

    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("0101"))));
    ASSERT_TRUE(form.AppendRow());
    db::Dataset &list = form.List();
    // The highest code below the node is "01010001", hence "01010002". LB comes from the selected
    // node.
    EXPECT_EQ(list.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("01010002"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("LB")).AsString(), QStringLiteral("0101"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("QY_FLAG")).AsString(), QStringLiteral("T"));
    list.FieldByName(QStringLiteral("MC")).SetText(u("哈药"));
    // Writing the name through SetText fills the initials column at once: 哈药 gives "HY".
    EXPECT_EQ(list.FieldByName(QStringLiteral("JP")).AsString(), QStringLiteral("HY"));
    ASSERT_TRUE(form.AppendRow());
    // The previous row exists in memory only, yet its "01010002" is counted. Numbering from the
    // table alone would hand out the same code twice.
    EXPECT_EQ(list.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("01010003"));
    list.FieldByName(QStringLiteral("MC")).SetText(u("三九"));

    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored(QStringLiteral("BM_WLDW"), QStringLiteral("JP"), QStringLiteral("01010002")), QStringLiteral("HY"));
    EXPECT_EQ(stored(QStringLiteral("BM_WLDW"), QStringLiteral("LB"), QStringLiteral("01010003")), QStringLiteral("0101"));
}

// The batch holds one update and two inserts, and the last insert breaks the key. The checks
// afterwards prove that the earlier, valid changes were undone with it.
TEST_P(MasterListFormTest, FailingSaveWritesNothingAndKeepsThePendingRows)
{
    SupplierList form;
    // Children come into the tree as their parent is selected.
    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("01"))));
    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("0101"))));
    db::Dataset &list = form.List();
    list.First();
    list.FieldByName(QStringLiteral("MC")).SetText(u("华北制药集团"));
    ASSERT_TRUE(form.AppendRow());
    list.FieldByName(QStringLiteral("MC")).SetText(u("新厂"));
    // Last in the batch, and taken: "0201" is stored already.
    ASSERT_TRUE(form.AppendRow());
    list.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("0201"));

    ScriptedResponder responder;
    // Matched by its beginning only, because the reason that follows is the text of the database
    // engine in use.
    responder.expectMessage(u("保存失败！原因："), Answer::Ok, MatchMode::Contains).withIcon(ui::Icon::Warning);
    EXPECT_FALSE(form.tbSaveClick());
    EXPECT_EQ(count(QStringLiteral("BM_WLDW")), 2);
    EXPECT_EQ(stored(QStringLiteral("BM_WLDW"), QStringLiteral("MC"), QStringLiteral("01010001")), u("华北制药"));
    EXPECT_TRUE(list.UpdatesPending());
    // The loaded "01010001" and the two appended rows are still there, so the user can correct the
    // code and save again.
    EXPECT_EQ(list.RecordCount(), 3);

    // A row without its category stops the save before anything is written; it becomes current.
    list.First();
    list.FieldByName(QStringLiteral("LB")).SetAsString(QString());
    // Leaves the faulty row on purpose: RecNo() being 1 afterwards can then only come from the
    // save moving back to it.
    list.Last();
    responder.expectMessage(u("当前行的[类别]还没有填呢！"), Answer::Ok);
    EXPECT_FALSE(form.tbSaveClick());
    EXPECT_EQ(list.RecNo(), 1);
}

TEST_P(MasterListFormTest, ReloadQuestionAndExitQuestion)
{
    SupplierList form;
    db::Dataset &list = form.List();
    list.First();
    // Makes a change pending at the root, so that choosing another node has to ask first.
    list.FieldByName(QStringLiteral("MC")).SetText(u("改名"));

    ScriptedResponder responder;
    // No: the change is dropped and the other node is listed.
    responder.expectMessage(u("数据没有保存，现在保存吗？"), Answer::No).withCaption(u("提示"));
    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("02"))));
    EXPECT_EQ(codesOf(list), QStringList{QStringLiteral("0201")});

    // Yes with a failing save: the list and the node stay.
    list.First();
    // An empty required column makes the save fail before it reaches the database, which is the
    // case the next two messages need: first the question, then the reason.
    list.FieldByName(QStringLiteral("LB")).SetAsString(QString());
    responder.expectMessage(u("数据没有保存，现在保存吗？"), Answer::Yes);
    responder.expectMessage(u("当前行的[类别]还没有填呢！"), Answer::Ok);
    EXPECT_FALSE(form.SelectNode(findNode(form.Tree(), QStringLiteral("01"))));
    EXPECT_EQ(form.NodeCode(), QStringLiteral("02"));
    EXPECT_TRUE(list.UpdatesPending());

    // This question differs from the one on reload: Yes leaves without saving, No keeps the form
    // open.
    responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), Answer::No).withButtons(ui::Buttons::YesNo);
    EXPECT_FALSE(form.close());
    responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), Answer::Yes);
    EXPECT_TRUE(form.close());
    // Neither the dropped name nor the emptied category reached the tables.
    EXPECT_EQ(stored(QStringLiteral("BM_WLDW"), QStringLiteral("MC"), QStringLiteral("01010001")), u("华北制药"));
    EXPECT_EQ(stored(QStringLiteral("BM_WLDW"), QStringLiteral("LB"), QStringLiteral("0201")), QStringLiteral("02"));
}

TEST_P(MasterListFormTest, RefusedDeleteKeepsTheRowAndOthersGoWithTheSave)
{
    SupplierList form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;
    // The first row is "01010001", the code the probe's RefuseDelete hook turns down; the last
    // row, "0201", passes it.
    list.First();
    responder.expectMessage(u("不能删除！"), Answer::Ok);
    EXPECT_FALSE(form.DeleteRow());
    list.Last();
    EXPECT_TRUE(form.DeleteRow());
    EXPECT_EQ(count(QStringLiteral("BM_WLDW")), 2); // written by the save only
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    EXPECT_EQ(count(QStringLiteral("BM_WLDW")), 1);
}

TEST_P(MasterListFormTest, RowFilterTestsCodesByPrefixAndOtherColumnsAnywhere)
{
    SupplierList form;
    // Column 0 searches code and name, 1 the code, 2 the name. Both codes contain "1" but begin
    // with "0", so "1" finds nothing by code. "02" finds "0201" by its start, while "九_通" finds
    // 九州通 because the underscore stands for one character. An empty text lifts the filter.
    const struct
    {
        int column;
        const char *text;
        QStringList codes;
    } cases[] = {
        {1, "01", {QStringLiteral("01010001")}},
        {1, "1", {}},
        {2, "制", {QStringLiteral("01010001")}},
        {0, "02", {QStringLiteral("0201")}},
        {0, "州", {QStringLiteral("0201")}},
        {2, "九_通", {QStringLiteral("0201")}},
        {2, "", {QStringLiteral("01010001"), QStringLiteral("0201")}},
    };
    for (const auto &c : cases) {
        // The column has to be set before the text, because changing the column clears the text.
        form.FilterColumns()->setCurrentIndex(c.column);
        form.FilterText()->setText(u(c.text));
        EXPECT_EQ(codesOf(form.List()), c.codes) << c.text;
    }
    // Another column clears the text.
    form.FilterText()->setText(QStringLiteral("01"));
    // The last case left the combo on column 2. Choosing 0 is therefore a real change; setting the
    // same index again would send no signal.
    form.FilterColumns()->setCurrentIndex(0);
    EXPECT_TRUE(form.FilterText()->text().isEmpty());
    EXPECT_EQ(form.List().RecordCount(), 2);
}

TEST_P(MasterListFormTest, OwnTreeChecksCodesSetsLevelsAndRebuildsTheNode)
{
    CategoryList form;
    EXPECT_EQ(codesOf(form.List()), (QStringList{QStringLiteral("01"), QStringLiteral("02")}));
    QTreeWidgetItem *node = findNode(form.Tree(), QStringLiteral("01"));
    ASSERT_TRUE(form.SelectNode(node));
    // In its own tree a node lists its direct children, so "01" itself is absent here although the
    // root shows it.
    EXPECT_EQ(codesOf(form.List()), QStringList{QStringLiteral("0101")});

    db::Dataset &list = form.List();
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(list.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("0102"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("FL")).AsString(), QStringLiteral("01"));
    list.FieldByName(QStringLiteral("MC")).SetText(u("进口"));
    // A code below "01" has to begin with "01"; "0302" breaks that rule, and the save stops with
    // the table still at three rows.
    list.FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("0302"));

    ScriptedResponder responder;
    responder.expectMessage(u("当前行[编码]的前2位必须是[01]！"), Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(form.tbSaveClick());
    EXPECT_EQ(count(QStringLiteral("BM_DWLB")), 3);

    list.FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("0102"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    // The row never had CC set by the test: the level 1 below a top category is filled in on the
    // way to the table.
    EXPECT_EQ(stored(QStringLiteral("BM_DWLB"), QStringLiteral("CC"), QStringLiteral("0102")), QStringLiteral("1"));
    EXPECT_NE(findNode(form.Tree(), QStringLiteral("0102")), nullptr);
    // The item pointer was taken before the save, so the rebuild has to replace the children and
    // leave the node itself alive. "0101" and "0102" make two.
    EXPECT_EQ(node->childCount(), 2);
}

// TEST_P bodies run only for the parameters given here, so the suite needs this line to run at
// all.
LUMORA_INSTANTIATE_ENGINES(MasterListFormTest);

} // namespace
} // namespace lumora::masterdata
