/*
 * Drives the department, region, manufacturer and warehouse windows against a real database,
 * without a user. A test seeds rows by direct inserts, then builds the form, which reads them
 * while it is constructed, and works through its tree, list and tool buttons. Prompts are answered
 * by a ScriptedResponder, whose expectations are queued before the call that raises them. Results
 * are checked twice where it matters: in the form's list, which holds unsaved changes, and in the
 * table itself through stored() and count().
 */
#include "masterdata/commands.h"
#include "masterdata/places/departments.h"
#include "masterdata/lists/import_data.h"
#include "masterdata/partners/jyfw.h"
#include "masterdata/places/manufacturers.h"
#include "masterdata/places/regions.h"
#include "masterdata/places/warehouses.h"

#include "testing/core_fixture.h"
#include "masterdata/lists/tests/list_test_support.h"
#include "platform/files/spreadsheet.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace lumora::masterdata {
namespace {

using ::lumora::testing::ScriptedResponder;
using testing::codesOf;
using testing::findNode;
using ui::Answer;

QString u(const char *text) { return QString::fromUtf8(text); }

QStringList childCodes(const QTreeWidgetItem *node)
{
    // The loop condition tests the node first, so a null node gives an empty list instead of a
    // crash.
    QStringList out;
    for (int i = 0; node && i < node->childCount(); ++i)
        out << core::TreeNodeCode(node->child(i));
    return out;
}

// The tests of this fixture are parameterised and run once for each database engine. The helpers
// write and read the tables directly and so bypass the rules of the forms; a seeding helper has to
// supply parent, level and enabled flag itself.
class PlacesTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base only leaves the base's SetUp, and control comes back
        // here. Without this check the login would go on with a fixture that was not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAs(QStringLiteral("0001"), QStringLiteral("0001"), u("张三"), QStringLiteral("zhangsan"));
    }

    // Walks the tree from the root down to `code`, selecting each node on the way (children
    // appear once their parent was selected).
    bool select(MasterListForm &form, const QStringList &path)
    {
        // Stops at the first node that is missing or refuses selection. A path may start at any
        // node already in the tree, so {"0101"} is enough once "01" has been selected.
        for (const QString &code : path) {
            QTreeWidgetItem *node = findNode(form.Tree(), code);
            if (!node || !form.SelectNode(node))
                return false;
        }
        return true;
    }

    // The parent's code goes into FL, with "*" for a region at the top. Passing "F" for `enabled`
    // makes a disabled region.
    void region(const QString &bm, const QString &mc, const QString &fl, const QString &enabled = QStringLiteral("T"))
    {
        insert(QStringLiteral("BM_DQ"), {{"BM", bm}, {"MC", mc}, {"FL", fl}, {"QY_FLAG", enabled}});
    }
    void manufacturer(const QString &bm, const QString &mc, const QVariant &dq, const QString &jp = {},
                      const QString &dz = {}, const QString &dh = {})
    {
        insert(QStringLiteral("BM_SCCJ"),
               {{"BM", bm}, {"MC", mc}, {"DQ", dq}, {"JP", jp}, {"DZ", dz}, {"DH", dh}, {"QY_FLAG", "T"}});
    }
    // CC is the depth counted from zero: 0 for "02", 1 for "0101", 2 for "010101". The value is
    // not derived from the code here, so the caller must keep the two in step.
    void department(const QString &bm, const QString &mc, const QString &fl, int cc, const QString &lx,
                    const QString &enabled = QStringLiteral("T"))
    {
        insert(QStringLiteral("BM_BM"),
               {{"BM", bm}, {"MC", mc}, {"FL", fl}, {"CC", cc}, {"LX", lx}, {"QY_FLAG", enabled}});
    }
    // BMBM holds the code of the department that owns the warehouse. By the numbering the form
    // uses, `bm` is that code plus two digits, but nothing here enforces it.
    void warehouse(const QString &bm, const QString &mc, const QString &bmbm)
    {
        insert(QStringLiteral("BM_CK"), {{"BM", bm}, {"MC", mc}, {"BMBM", bmbm}, {"QY_FLAG", "T"}});
    }

    // "01" 总部 comes with every account set: a store with a clinic below it and a franchise.
    void seedDepartments()
    {
        department(QStringLiteral("0101"), u("一店"), QStringLiteral("01"), 1, u("自营"));
        department(QStringLiteral("010101"), u("内科"), QStringLiteral("0101"), 2, u("科室"));
        department(QStringLiteral("02"), u("加盟店"), QStringLiteral("*"), 0, u("加盟"));
    }
    void seedRegions()
    {
        // Four rows with one of each kind the tests need: "001" has a sub-region, "002" has none,
        // and "003" is disabled.
        region(QStringLiteral("001"), u("华北"), QStringLiteral("*"));
        region(QStringLiteral("001001"), u("北京"), QStringLiteral("001"));
        region(QStringLiteral("002"), u("华东"), QStringLiteral("*"));
        region(QStringLiteral("003"), u("东北"), QStringLiteral("*"), QStringLiteral("F"));
    }
    void seedManufacturers()
    {
        seedRegions();
        // An enabled region with neither sub-regions nor manufacturers, used for empty lists and
        // for first codes.
        region(QStringLiteral("004"), u("华南"), QStringLiteral("*"));
        manufacturer(QStringLiteral("001001001"), u("北京制药"), QStringLiteral("001001"), QStringLiteral("BJZY"),
                     u("北京市"), QStringLiteral("010-1234"));
        manufacturer(QStringLiteral("002001"), u("上海药厂"), QStringLiteral("002"), QStringLiteral("SHYC"), u("上海"),
                     QStringLiteral("021-5678"));
        // The two forms of a missing region, NULL here and an empty string in the next row. Both
        // must stay out of the list at the root.
        manufacturer(QStringLiteral("X01"), u("无地区一"), QVariant());
        manufacturer(QStringLiteral("X02"), u("无地区二"), QStringLiteral(""));
    }
    // An operator whose data scope is the head office and its own stores.
    void seedWarehouses()
    {
        seedDepartments();
        department(QStringLiteral("0102"), u("二店"), QStringLiteral("01"), 1, u("自营"));
        // Disabled and also left out of the scope below, so it is absent from the warehouse tree
        // for the operator and for the administrator alike.
        department(QStringLiteral("03"), u("停用店"), QStringLiteral("*"), 0, u("自营"), QStringLiteral("F"));
        warehouse(QStringLiteral("0101"), u("总部仓"), QStringLiteral("01"));
        warehouse(QStringLiteral("010101"), u("一店仓"), QStringLiteral("0101"));
        warehouse(QStringLiteral("0201"), u("加盟仓"), QStringLiteral("02"));
        // A list of quoted codes. "02" is left out, so warehouse "0201" shows whether the scope is
        // applied. It has to be set before the form is built, because the form reads its tree and
        // list on construction.
        core::Session().DeptRights = QStringLiteral("'01','0101','010101','0102'");
    }

    QVariant stored(const QString &table, const QString &column, const QString &code)
    {
        // Reads the table and not the form's list, so it shows what a save really wrote. When no
        // row has the code the result is an invalid QVariant, which the tests use to check that a
        // row is gone. Only the code is bound; table and column become part of the statement text.
        return conn().scalar(QStringLiteral("select %1 from %2 where BM=?").arg(column, table), {code});
    }
    int count(const QString &table)
    {
        return conn().scalar(QStringLiteral("select count(*) from %1").arg(table)).toInt();
    }
    void setField(db::Dataset &ds, const char *column, const QString &value)
    {
        ds.FieldByName(QString::fromLatin1(column)).SetAsString(value);
    }
    QString field(db::Dataset &ds, const char *column) { return ds.FieldByName(QString::fromLatin1(column)).AsString(); }
};

// ---- departments ------------------------------------------------------------------------------

TEST(DepartmentTypes, WhereEachTypeMayStand)
{
    // The expected texts are written out in full here, so a change of wording in
    // DepartmentTypeMessage has to be repeated in this test.
    const QString top = u("当前行[部门类型]应该是[总部、自营或加盟]");
    const QString belowHeadOffice = u("当前行[部门类型]应该是[自营、加盟或科室]");
    const QString belowStore = u("当前行[部门类型]应该是[科室]");
    const QString empty = u("当前行[部门类型]还没有填呢！");
    struct Case
    {
        const char *parent;
        const char *type;
        QString message;
    };
    // An empty message means that the type may stand there. The entry of two blanks covers the
    // trimming, and the pairs with an empty type show that this check applies whatever the parent
    // is.
    const Case cases[] = {
        {"*", "总部", {}},         {"*", "自营", {}},         {"*", "加盟", {}},
        {"*", "科室", top},        {"*", "", empty},          {"*", "  ", empty},
        {"总部", "自营", {}},      {"总部", "加盟", {}},      {"总部", "科室", {}},
        {"总部", "总部", belowHeadOffice},
        // Part of a type's name is no type.
        {"总部", "科", belowHeadOffice}, {"*", "总", top},
        {"自营", "科室", {}},      {"自营", "加盟", belowStore}, {"加盟", "科室", {}},
        {"加盟", "自营", belowStore}, {"加盟", "", empty},
        // A parent without a known type restricts nothing but the empty type.
        {"", "科室", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DepartmentTypeMessage(u(c.parent), u(c.type)), c.message) << c.parent << " / " << c.type;

    // The defaults have to agree with the table above: each pair of parent and default type used
    // here is accepted by the save check.
    EXPECT_EQ(NewDepartmentType(u("*")), u("自营"));
    EXPECT_EQ(NewDepartmentType(u("总部")), u("自营"));
    EXPECT_EQ(NewDepartmentType(u("自营")), u("科室"));
    EXPECT_EQ(NewDepartmentType(u("加盟")), u("科室"));
}

TEST_P(PlacesTest, EveryAccountSetHasItsHeadOffice)
{
    // The helper does not insert "01"; that row comes with the account set. This test pins down
    // its name, type, parent, level and flag, because other tests build on them.
    seedDepartments();
    EXPECT_EQ(stored("BM_BM", "MC", "01").toString(), u("总部"));
    EXPECT_EQ(stored("BM_BM", "LX", "01").toString(), u("总部"));
    EXPECT_EQ(stored("BM_BM", "FL", "01").toString(), QStringLiteral("*"));
    EXPECT_EQ(stored("BM_BM", "CC", "01").toInt(), 0);
    EXPECT_EQ(stored("BM_BM", "QY_FLAG", "01").toString(), QStringLiteral("T"));
}

TEST_P(PlacesTest, NewDepartmentsTakeCodeTypeAndLevelOfTheirNode)
{
    seedDepartments();
    TFormZL_BM form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;
    EXPECT_EQ(form.ParentType(), QStringLiteral("*"));
    // Only the rows directly below the root are listed; "0101" and "010101" exist but belong to
    // deeper nodes.
    EXPECT_EQ(codesOf(list), (QStringList{"01", "02"}));

    ASSERT_TRUE(form.AppendRow());
    // The highest code at the top is "02", so the next one is "03".
    EXPECT_EQ(field(list, "BM"), QStringLiteral("03"));
    EXPECT_EQ(field(list, "FL"), QStringLiteral("*"));
    EXPECT_EQ(field(list, "LX"), u("自营"));
    EXPECT_EQ(field(list, "DBJ"), u("成本价"));
    EXPECT_EQ(field(list, "QY_FLAG"), QStringLiteral("T"));
    setField(list, "MC", u("三店"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    // The test never sets CC, so the level was filled in by the form; a department at the top has
    // level 0.
    EXPECT_EQ(stored("BM_BM", "CC", "03").toInt(), 0);

    // Below a franchise store only clinics; the first sub-department is the parent's code + "01".
    ASSERT_TRUE(select(form, {"02"}));
    EXPECT_EQ(form.ParentType(), u("加盟"));
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "BM"), QStringLiteral("0201"));
    EXPECT_EQ(field(list, "LX"), u("科室"));
    setField(list, "MC", u("骨科"));
    ASSERT_TRUE(form.AppendRow());
    // The first new row has not been saved yet, and still the numbering goes on from "0201" to
    // "0202". Codes already in the list must count, or two rows added in a row would collide.
    EXPECT_EQ(field(list, "BM"), QStringLiteral("0202"));
    setField(list, "MC", u("儿科"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    // One level below "02", which itself has level 0.
    EXPECT_EQ(stored("BM_BM", "CC", "0202").toInt(), 1);
    EXPECT_EQ(stored("BM_BM", "FL", "0202").toString(), QStringLiteral("02"));
    // The node's children are rebuilt after the save.
    EXPECT_EQ(childCodes(findNode(form.Tree(), QStringLiteral("02"))), (QStringList{"0201", "0202"}));

    // Below the head office a store; the next code follows the stored ones.
    ASSERT_TRUE(select(form, {"01"}));
    // "0101" is stored below this node, so the new row becomes "0102". It is left unsaved, since
    // only its defaults are of interest.
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "BM"), QStringLiteral("0102"));
    EXPECT_EQ(field(list, "LX"), u("自营"));
}

TEST_P(PlacesTest, DepartmentSaveChecksTypesAndCodesLastMessageWinning)
{
    seedDepartments();
    TFormZL_BM form;
    db::Dataset &list = form.List();
    // Taken after seeding, so each refused save can be shown to have written nothing.
    const int before = count("BM_BM");
    ScriptedResponder responder;

    ASSERT_TRUE(form.AppendRow());
    setField(list, "LX", u("科室"));
    responder.expectMessage(u("当前行[部门类型]应该是[总部、自营或加盟]"), Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(form.tbSaveClick());
    // Cancel gives up the edit in progress and CancelUpdates drops the row held back for saving.
    // Both are needed so that the next node is selected without unsaved changes left behind.
    list.Cancel();
    list.CancelUpdates();

    ASSERT_TRUE(select(form, {"01"}));
    ASSERT_TRUE(form.AppendRow());
    struct Step
    {
        QString bm;
        QString lx;
        QString message;
    };
    // The steps run on one appended row, which stays in the list after each refusal, so a step
    // sets both fields and does not rely on the one before.
    const Step steps[] = {
        // Both the type and the code are wrong: the code's message comes last.
        {QStringLiteral("0201"), u("总部"), u("当前行[编码]的前2位必须是[01]！")},
        {QStringLiteral("0102"), u("总部"), u("当前行[部门类型]应该是[自营、加盟或科室]")},
        {QStringLiteral("0102"), QString(), u("当前行[部门类型]还没有填呢！")},
        {QString(), u("自营"), u("当前行[编码]还没有填呢！")},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.message.toStdString());
        list.FieldByName(QStringLiteral("LX")).SetAsString(s.lx);
        list.FieldByName(QStringLiteral("BM")).SetAsString(s.bm);
        responder.expectMessage(s.message, Answer::Ok);
        EXPECT_FALSE(form.tbSaveClick());
        EXPECT_EQ(count("BM_BM"), before);
    }
    list.Cancel();
    list.CancelUpdates();

    // "01" was selected above and its children are in the tree, so the path can start at the
    // store.
    ASSERT_TRUE(select(form, {"0101"}));
    ASSERT_TRUE(form.AppendRow());
    setField(list, "LX", u("自营"));
    responder.expectMessage(u("当前行[部门类型]应该是[科室]"), Answer::Ok);
    EXPECT_FALSE(form.tbSaveClick());
    // A refused row can be corrected and saved in place; it does not have to be added again.
    setField(list, "LX", u("科室"));
    setField(list, "MC", u("外科"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    // The store already has clinic "010101", so the new one was numbered "010102", two levels
    // below the top.
    EXPECT_EQ(stored("BM_BM", "LX", "010102").toString(), u("科室"));
    EXPECT_EQ(stored("BM_BM", "CC", "010102").toInt(), 2);
}

TEST_P(PlacesTest, AClinicShowsAClosedListThatTakesNothing)
{
    seedDepartments();
    TFormZL_BM form;
    ScriptedResponder responder; // no prompt at all
    // The clinic is reached through its parents, because its node appears only after "0101" was
    // selected.
    ASSERT_TRUE(select(form, {"01", "0101", "010101"}));
    EXPECT_EQ(form.ParentType(), u("科室"));
    EXPECT_FALSE(form.List().Active());
    // Each command has to report false by itself. No answer is scripted, so none of them may get
    // as far as asking or telling the user something.
    EXPECT_FALSE(form.InsertRow());
    EXPECT_FALSE(form.AppendRow());
    EXPECT_FALSE(form.tbSaveClick());
    EXPECT_FALSE(form.tbExportClick());
    EXPECT_FALSE(form.DetailEdit(QStringLiteral("ZH1"))->isEnabled());
    EXPECT_FALSE(form.ScopeMemo()->isEnabled());

    // Back on its store the list opens again.
    ASSERT_TRUE(select(form, {"0101"}));
    EXPECT_EQ(codesOf(form.List()), QStringList{"010101"});
    EXPECT_TRUE(form.DetailEdit(QStringLiteral("ZH1"))->isEnabled());
}

TEST_P(PlacesTest, ADepartmentGoesOnlyAfterItsSubDepartments)
{
    seedDepartments();
    // Belongs to the store that is deleted at the end, to show that a warehouse does not hold its
    // department back.
    warehouse(QStringLiteral("010101"), u("一店仓库"), QStringLiteral("0101"));
    TFormZL_BM form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;

    // "01" has "0101" below it, so the delete is refused with a warning and the row stays in the
    // list.
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("01")}));
    responder.expectMessage(u("请先删除该部门的下级部门！"), Answer::Ok).withIcon(ui::Icon::Warning);
    EXPECT_FALSE(form.DeleteRow());
    EXPECT_EQ(codesOf(list), (QStringList{"01", "02"}));

    // The store's clinic goes; its warehouses and documents are not looked at.
    ASSERT_TRUE(select(form, {"01", "0101"}));
    ASSERT_TRUE(form.DeleteRow());
    // Deleting takes the row out of the list only; the table keeps it until the save.
    EXPECT_TRUE(stored("BM_BM", "BM", "010101").isValid()) << "nothing written before the save";
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_FALSE(stored("BM_BM", "BM", "010101").isValid());

    // The clinic's removal has been saved, so "0101" has no child left and may now be deleted from
    // its parent's level.
    ASSERT_TRUE(select(form, {"01"}));
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("0101")}));
    EXPECT_TRUE(form.DeleteRow());
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_FALSE(stored("BM_BM", "BM", "0101").isValid());
    // The warehouse outlives its department: its BMBM still names "0101", a code that no longer
    // exists.
    EXPECT_EQ(count("BM_CK"), 1);
}

TEST_P(PlacesTest, DepartmentsWithSubDepartmentsShowAnExpanderBeforeTheyAreOpened)
{
    // ShowIndicator makes Qt draw the expander for a node that has no child items yet. The form
    // needs this because children are loaded late, so childCount() alone cannot tell whether a
    // department has any.
    const auto expander = [](const QTreeWidgetItem *node) {
        return node && node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
    };
    seedDepartments();
    TFormZL_BM form;
    ScriptedResponder responder;
    QTreeWidgetItem *headOffice = findNode(form.Tree(), QStringLiteral("01"));
    ASSERT_NE(headOffice, nullptr);
    // The two checks belong together: the head office is marked as having children although none
    // has been loaded.
    EXPECT_TRUE(expander(headOffice));
    EXPECT_EQ(headOffice->childCount(), 0);
    EXPECT_FALSE(expander(findNode(form.Tree(), QStringLiteral("02"))));

    // Opening it by the expander shows the stores and leaves the list where it was.
    form.Tree()->expandItem(headOffice);
    // Expanding loads one level. "0101" gets its own expander since it has a clinic, and that
    // clinic is not loaded yet.
    EXPECT_EQ(childCodes(headOffice), QStringList{"0101"});
    EXPECT_TRUE(expander(findNode(form.Tree(), QStringLiteral("0101"))));
    EXPECT_TRUE(form.AtRoot());
    EXPECT_EQ(codesOf(form.List()), (QStringList{"01", "02"}));
    // Selecting a node whose children were already loaded by the expander must not add them a
    // second time.
    ASSERT_TRUE(select(form, {"01"}));
    EXPECT_EQ(childCodes(headOffice), QStringList{"0101"});

    // The store's last clinic goes with the save, and so does the store's expander.
    ASSERT_TRUE(select(form, {"0101"}));
    ASSERT_TRUE(form.DeleteRow());
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    // The node is looked up again, because the save rebuilds part of the tree and an item pointer
    // from before may no longer be valid.
    EXPECT_FALSE(expander(findNode(form.Tree(), QStringLiteral("0101"))));
}

TEST_P(PlacesTest, DepartmentGspPageFollowsTheCurrentRowAndWritesIntoIt)
{
    seedDepartments();
    // Written straight to the table before the form exists, so the form finds the values when it
    // reads its rows.
    main().execute(QStringLiteral("update BM_BM set ZH1=?, FRXM=? where BM=?"),
                   {QStringLiteral("A-001"), u("李四"), QStringLiteral("02")});
    insert(QStringLiteral("BM_JYFW"), {{"BM", "01"}, {"MC", u("中成药")}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_JYFW"), {{"BM", "02"}, {"MC", u("化学药制剂")}, {"QY_FLAG", "T"}});
    TFormZL_BM form;
    db::Dataset &list = form.List();
    QLineEdit *licence = form.DetailEdit(QStringLiteral("ZH1"));
    ASSERT_NE(licence, nullptr);
    EXPECT_EQ(form.DetailEdit(QStringLiteral("FRXM"))->maxLength(), 10);

    // Moving to another row is enough to refill the bound edits; nothing has to be refreshed by
    // hand.
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("02")}));
    EXPECT_EQ(licence->text(), QStringLiteral("A-001"));
    EXPECT_EQ(form.DetailEdit(QStringLiteral("FRXM"))->text(), u("李四"));
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("01")}));
    EXPECT_EQ(licence->text(), QString());

    // Typed text reaches the row when the edit is left.
    licence->setText(QStringLiteral("B-002"));
    // QLineEdit::setText clears the modified flag and does not emit editingFinished, so both are
    // supplied here to imitate a user who types and then leaves the edit.
    licence->setModified(true);
    emit licence->editingFinished();
    EXPECT_EQ(field(list, "ZH1"), QStringLiteral("B-002"));

    // The business-scope picker puts its text into the row.
    ScriptedResponder responder;
    // Queued before the button is pressed. The handler takes the user's place in the picker: it
    // ticks each scope, presses OK and returns the dialog's result.
    responder.expectDialog(QStringLiteral("FormChoiceJyfw"), [](QDialog &d) {
        auto &picker = dynamic_cast<TFormChoiceJyfw &>(d);
        db::Dataset &scopes = picker.Scopes();
        for (scopes.First(); !scopes.Eof(); scopes.Next())
            scopes.FieldByName(QStringLiteral("XZ")).SetAsString(QStringLiteral("T"));
        picker.btOKClick();
        return d.result();
    });
    form.ScopeButtonClick();
    // The names of the ticked scopes are joined with "、" in the order of their codes, and the memo
    // shows the new text although the row was changed by code and not by typing.
    EXPECT_EQ(field(list, "JYFW"), u("中成药、化学药制剂"));
    EXPECT_EQ(form.ScopeMemo()->toPlainText(), u("中成药、化学药制剂"));

    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored("BM_BM", "ZH1", "01").toString(), QStringLiteral("B-002"));
    EXPECT_EQ(stored("BM_BM", "JYFW", "01").toString(), u("中成药、化学药制剂"));
    // Row "02" was current for a while, so this checks that the text typed for "01" did not end up
    // there.
    EXPECT_EQ(stored("BM_BM", "ZH1", "02").toString(), QStringLiteral("A-001"));
}

// ---- regions --------------------------------------------------------------------------------------

TEST_P(PlacesTest, NewRegionCodesFollowTheParentAndSavedRowsJoinTheTree)
{
    seedRegions();
    TFormZL_DQ form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;
    // Disabled regions are edited too.
    EXPECT_EQ(codesOf(list), (QStringList{"001", "002", "003"}));
    // The single top-level item is the root node, and the regions at the top are its children.
    EXPECT_EQ(childCodes(form.Tree()->topLevelItem(0)), (QStringList{"001", "002", "003"}));

    ASSERT_TRUE(form.AppendRow());
    // The disabled "003" counts in the numbering too. Were it skipped, the new row would get a
    // code that is already taken.
    EXPECT_EQ(field(list, "BM"), QStringLiteral("004"));
    EXPECT_EQ(field(list, "FL"), QStringLiteral("*"));
    EXPECT_EQ(field(list, "QY_FLAG"), QStringLiteral("T"));
    setField(list, "MC", u("华南"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());

    ASSERT_TRUE(select(form, {"002"}));
    ASSERT_TRUE(form.AppendRow());
    // Nothing stands below "002", so numbering starts with "001" after the parent's code. The next
    // row counts this one although it is unsaved.
    EXPECT_EQ(field(list, "BM"), QStringLiteral("002001"));
    setField(list, "MC", u("上海"));
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "BM"), QStringLiteral("002002"));
    EXPECT_EQ(field(list, "FL"), QStringLiteral("002"));
    setField(list, "MC", u("江苏"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored("BM_DQ", "FL", "002002").toString(), QStringLiteral("002"));
    // The node was selected before the rows existed, so its children here come from the refresh
    // after the save.
    EXPECT_EQ(childCodes(findNode(form.Tree(), QStringLiteral("002"))), (QStringList{"002001", "002002"}));
}

TEST_P(PlacesTest, RegionSaveRefusesCodesOutsideTheParentEmptyAndStar)
{
    seedRegions();
    TFormZL_DQ form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;
    ASSERT_TRUE(select(form, {"001"}));
    ASSERT_TRUE(form.AppendRow());
    struct Step
    {
        QString bm;
        QString message;
    };
    // The three steps reuse one appended row. A refusal leaves it in the list, and the next step
    // only replaces its code.
    const Step steps[] = {
        {QStringLiteral("002005"), u("当前行[编码]的前3位必须是[001]！")},
        {QString(), u("当前行[编码]还没有填呢！")},
        // "*" fails the prefix too; its own message comes last.
        {QStringLiteral("*"), u("当前行[编码]不能为[*]！")},
    };
    for (const Step &s : steps) {
        list.FieldByName(QStringLiteral("BM")).SetAsString(s.bm);
        responder.expectMessage(s.message, Answer::Ok).withCaption(u("提示："));
        EXPECT_FALSE(form.tbSaveClick());
    }
    // The four regions from seedRegions; none of the refused saves added a row.
    EXPECT_EQ(count("BM_DQ"), 4);
}

TEST_P(PlacesTest, ARegionGoesAfterItsSubRegionsWhateverItsManufacturers)
{
    seedRegions();
    // Hangs on "002", a region without sub-regions, so the manufacturer is the only thing that
    // could stand in the way of deleting it.
    manufacturer(QStringLiteral("002001"), u("上海药厂"), QStringLiteral("002"));
    TFormZL_DQ form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;

    // "001" has "001001" below it. The refusal comes at once and not with the save.
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("001")}));
    responder.expectMessage(u("请先删除该地区所属的子类！"), Answer::Ok).withIcon(ui::Icon::Warning);
    EXPECT_FALSE(form.DeleteRow());

    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("002")}));
    EXPECT_TRUE(form.DeleteRow());
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_FALSE(stored("BM_DQ", "BM", "002").isValid());
    EXPECT_TRUE(stored("BM_DQ", "BM", "001").isValid());
    // The manufacturer keeps the code of the deleted region; nothing is cascaded or cleared.
    EXPECT_EQ(stored("BM_SCCJ", "DQ", "002001").toString(), QStringLiteral("002"));
}

// ---- manufacturers --------------------------------------------------------------------------------

TEST_P(PlacesTest, ManufacturerNodesListTheirRegionAndBelowAndNoneWithoutRegion)
{
    seedManufacturers();
    TFormZL_SCCJ form;
    ScriptedResponder responder;
    EXPECT_EQ(form.Tree()->objectName(), QStringLiteral("tv_dq"));
    // Enabled regions only.
    EXPECT_EQ(childCodes(form.Tree()->topLevelItem(0)), (QStringList{"001", "002", "004"}));
    // "X01" and "X02" are missing although the root sets no region: one has NULL in DQ, the other
    // an empty string.
    EXPECT_EQ(codesOf(form.List()), (QStringList{"001001001", "002001"}));
    ASSERT_TRUE(select(form, {"001"}));
    // This manufacturer has DQ "001001", so it is listed here through the sub-region; "001" has
    // none of its own.
    EXPECT_EQ(codesOf(form.List()), QStringList{"001001001"});
    EXPECT_EQ(childCodes(findNode(form.Tree(), QStringLiteral("001"))), QStringList{"001001"});
    // A region without manufacturers gives an open list with no rows, unlike a clinic in the
    // department window, whose list is closed.
    ASSERT_TRUE(select(form, {"004"}));
    EXPECT_TRUE(form.List().IsEmpty());
}

TEST_P(PlacesTest, NewManufacturersHangOnARegionWithoutSubRegions)
{
    seedManufacturers();
    TFormZL_SCCJ form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;
    // At the root there is no region to take code and DQ from, so the form refuses before it adds
    // a row.
    responder.expectMessage(u("请先在左侧窗口中选择具体的[地区资料]！"), Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(form.AppendRow());
    ASSERT_TRUE(select(form, {"001"}));
    // "001" has a sub-region and cannot take manufacturers. The message names the node as code and
    // name, and the rule holds for inserting as well as for appending.
    responder.expectMessage(u("请先在左侧窗口中选择[001.华北]的最下一级类别！"), Answer::Ok);
    EXPECT_FALSE(form.InsertRow());

    ASSERT_TRUE(select(form, {"001001"}));
    ASSERT_TRUE(form.AppendRow());
    // "001001001" is stored below this region, so the new row gets the following number.
    EXPECT_EQ(field(list, "BM"), QStringLiteral("001001002"));
    EXPECT_EQ(field(list, "DQ"), QStringLiteral("001001"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    setField(list, "MC", u("华北制药"));
    // The initials are filled in as soon as the name is set, before the save: 华北制药 gives HBZY.
    EXPECT_EQ(field(list, "JP"), QStringLiteral("HBZY"));
    ASSERT_TRUE(form.tbSaveClick());

    // The first manufacturer of a region: its code + "001".
    ASSERT_TRUE(select(form, {"004"}));
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "BM"), QStringLiteral("004001"));
    // Initials of a long name are cut to their column.
    setField(list, "MC", u("广东省广州市白云山制药总厂有限责任公司第一分公司中药饮片车间"));
    // The name has 30 characters and its initials are cut to 20. The expected value comes from the
    // same function that yields full initials, so only the cut is tested here.
    EXPECT_EQ(field(list, "JP"), core::GetPinyinInitials(field(list, "MC")).left(20));
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "BM"), QStringLiteral("004002"));
    setField(list, "MC", u("深圳药厂"));
    // One prompt for the whole save, which writes both rows added below "004".
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored("BM_SCCJ", "JP", "001001002").toString(), QStringLiteral("HBZY"));
    EXPECT_EQ(stored("BM_SCCJ", "JP", "004001").toString().size(), 20);
    EXPECT_EQ(stored("BM_SCCJ", "DQ", "004002").toString(), QStringLiteral("004"));
}

TEST_P(PlacesTest, ManufacturerSaveNeedsRegionAndCode)
{
    seedManufacturers();
    TFormZL_SCCJ form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;
    ASSERT_TRUE(select(form, {"004"}));
    ASSERT_TRUE(form.AppendRow());
    setField(list, "MC", u("新厂"));
    // The form filled DQ from the node, so it has to be emptied by hand to reach this check.
    setField(list, "DQ", QString());
    responder.expectMessage(u("当前行的[地区]还没有填呢！"), Answer::Ok);
    EXPECT_FALSE(form.tbSaveClick());
    // Region and code are both empty now. The code rule comes second, so its message takes the
    // place of the one for the region.
    list.FieldByName(QStringLiteral("BM")).SetAsString(QString());
    responder.expectMessage(u("当前行的[编码]还没有填呢！"), Answer::Ok);
    EXPECT_FALSE(form.tbSaveClick());
    EXPECT_EQ(count("BM_SCCJ"), 4);
}

TEST_P(PlacesTest, ManufacturerFilterTestsCodesByPrefixAndOtherColumnsAnywhere)
{
    seedManufacturers();
    TFormZL_SCCJ form;
    ScriptedResponder responder;
    QComboBox *columns = form.FilterColumns();
    QLineEdit *text = form.FilterText();
    ASSERT_NE(columns, nullptr);
    ASSERT_NE(text, nullptr);
    // The five columns used below, 编码, 名称, 地址, 电话 and 简拼, and the entry 全部, which searches them
    // together.
    EXPECT_EQ(columns->count(), 6);
    struct Case
    {
        const char *column;
        const char *text;
        QStringList codes;
    };
    // The code is matched from its start, so "01" does not find "001001001"; the other columns
    // match anywhere. Under 全部 the code keeps its prefix rule: "01" finds the telephone "010-1234"
    // but not the manufacturer "002001", whose code merely contains it. "%Y" shows that "%" works
    // as a wildcard as well.
    const Case cases[] = {
        {"编码", "001", {"001001001"}},
        {"编码", "01", {}},
        {"名称", "药厂", {"002001"}},
        {"地址", "北京", {"001001001"}},
        {"电话", "_21", {"002001"}}, // "_" keeps its meaning: any one character
        {"简拼", "%Y", {"001001001", "002001"}},
        {"全部", "01", {"001001001"}}, // the telephone, not the code
        {"全部", "", {"001001001", "002001"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.text);
        // The column is set first, since changing it clears the text; the other way round the
        // filter text would be lost.
        columns->setCurrentIndex(columns->findText(u(c.column)));
        // Setting the text is enough to filter the list; no key or button follows.
        text->setText(u(c.text));
        EXPECT_EQ(codesOf(form.List()), c.codes);
    }
    text->setText(QStringLiteral("001"));
    columns->setCurrentIndex(columns->findText(u("名称")));
    EXPECT_TRUE(text->text().isEmpty()) << "another column clears the text";
    // With the text cleared the filter is off, and the two manufacturers that have a region are
    // back.
    EXPECT_EQ(codesOf(form.List()).size(), 2);
}

TEST_P(PlacesTest, ImportedManufacturersTakeTheNewRowRuleOfTheRegion)
{
    seedManufacturers();
    // The workbook is made for this test. It holds two names and no code, region or initials, so
    // those must come from the import.
    const QString path = programFolder() + QStringLiteral("/manufacturers.xlsx");
    // A one-column sheet: its title cell stands as the column's header.
    files::writeXlsx(path, u("名称"), {{u("甲药厂"), files::SheetColumn::Text}}, {{u("乙药厂")}});

    TFormZL_SCCJ form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;
    // At the root the refusal comes once and no import starts.
    responder.expectMessage(u("请先在左侧窗口中选择具体的[地区资料]！"), Answer::Ok);
    form.tbImportClick();

    // A region without sub-regions, which is what a new row requires; the import checks the node
    // in the same way.
    ASSERT_TRUE(select(form, {"004"}));
    responder.expectDialog(QStringLiteral("FormImportData"), [&](QDialog &d) {
        auto &import = dynamic_cast<TFormImportData &>(d);
        EXPECT_TRUE(import.OpenSource(path));
        db::Dataset &def = import.Definition();
        // The definition has a row for each target column. The one for MC is pointed at the sheet
        // column headed 名称, and Post completes that edit before the import starts.
        EXPECT_TRUE(def.Locate(QStringLiteral("ZD"), {QStringLiteral("MC")}));
        def.FieldByName(QStringLiteral("BL")).SetAsString(u("名称"));
        def.Post();
        import.ImportClick();
        return int(QDialog::Accepted);
    });
    // These two prompts come up while the dialog handler runs ImportClick, but they have to be
    // queued here, before tbImportClick sets everything off.
    responder.expectMessage(u("您确信要导入数据吗?"), Answer::Yes);
    responder.expectMessage(u("导入成功！"), Answer::Ok);
    form.tbImportClick();
    // Both names became rows and were numbered one after the other, as if they had been added by
    // hand.
    EXPECT_EQ(codesOf(list), (QStringList{"004001", "004002"}));
    list.Last();
    EXPECT_EQ(field(list, "MC"), u("乙药厂"));
    // Region and initials are not in the sheet. They come from the selected node and from the
    // name: 乙药厂 gives YYC.
    EXPECT_EQ(field(list, "DQ"), QStringLiteral("004"));
    EXPECT_EQ(field(list, "JP"), QStringLiteral("YYC"));
    EXPECT_FALSE(stored("BM_SCCJ", "BM", "004001").isValid()) << "imported rows wait for the save";
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored("BM_SCCJ", "MC", "004001").toString(), u("甲药厂"));
}

// ---- warehouses -----------------------------------------------------------------------------------

TEST_P(PlacesTest, WarehouseTreeLeavesOutClinicsAndDepartmentsOutsideTheScope)
{
    seedWarehouses();
    {
        // The form is kept in a block of its own, so it is gone before the administrator logs in
        // and a second form reads the tree under the other rights.
        TFormZL_CK form;
        ScriptedResponder responder;
        EXPECT_EQ(form.Tree()->topLevelItem(0)->text(0), u("部门"));
        // "02" is enabled but outside the operator's scope, so "01" is the only department at the
        // top.
        EXPECT_EQ(childCodes(form.Tree()->topLevelItem(0)), QStringList{"01"});
        ASSERT_TRUE(select(form, {"01", "0101"}));
        EXPECT_EQ(childCodes(findNode(form.Tree(), QStringLiteral("01"))), (QStringList{"0101", "0102"}));
        // Clinic "010101" is within the scope and still missing, so it is left out for its type
        // and not for the operator's rights.
        EXPECT_TRUE(childCodes(findNode(form.Tree(), QStringLiteral("0101"))).isEmpty());
    }
    loginAsAdmin();
    TFormZL_CK form;
    // The administrator also sees "02". "03" stays away because it is disabled, which no right
    // changes.
    EXPECT_EQ(childCodes(form.Tree()->topLevelItem(0)), (QStringList{"01", "02"}));
    EXPECT_EQ(codesOf(form.List()), (QStringList{"0101", "010101", "0201"}));
}

TEST_P(PlacesTest, WarehousesListTheScopeAndNewOnesHangOnALeafDepartment)
{
    seedWarehouses();
    TFormZL_CK form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;
    // "0201" belongs to department "02" and is therefore held back even at the root, where no
    // department is selected.
    EXPECT_EQ(codesOf(list), (QStringList{"0101", "010101"}));

    responder.expectMessage(u("请先在左侧窗口中选择具体的[部门]！"), Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(form.AppendRow());
    ASSERT_TRUE(select(form, {"01"}));
    EXPECT_EQ(codesOf(list), (QStringList{"0101", "010101"}));
    // "01" has stores below it. Its own warehouse "0101" was seeded directly, so that row is no
    // sign that the form would accept one here.
    responder.expectMessage(u("请先在左侧窗口中选择[01.总部]的最下一级类别！"), Answer::Ok);
    EXPECT_FALSE(form.AppendRow());

    // The store has a clinic in the table, but the tree leaves clinics out, so for this window it
    // is a department of the lowest level and takes new warehouses.
    ASSERT_TRUE(select(form, {"0101"}));
    EXPECT_EQ(codesOf(list), QStringList{"010101"});
    ASSERT_TRUE(form.AppendRow());
    // Warehouse codes are numbered by themselves: "010101" is taken by the store's warehouse, so
    // this one becomes "010102", whatever departments use the same digits.
    EXPECT_EQ(field(list, "BM"), QStringLiteral("010102"));
    EXPECT_EQ(field(list, "BMBM"), QStringLiteral("0101"));
    EXPECT_EQ(field(list, "QY_FLAG"), QStringLiteral("T"));
    setField(list, "MC", u("一店冷库"));
    setField(list, "CCTJ", u("冷藏"));
    // Emptying the code that the form proposed brings up the required check; the save is refused
    // and the three seeded rows stay alone in the table.
    list.FieldByName(QStringLiteral("BM")).SetAsString(QString());
    responder.expectMessage(u("当前行[编码]还没有填呢！"), Answer::Ok);
    EXPECT_FALSE(form.tbSaveClick());
    EXPECT_EQ(count("BM_CK"), 3);
    setField(list, "BM", QStringLiteral("010102"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored("BM_CK", "CCTJ", "010102").toString(), u("冷藏"));

    // A department without warehouses: its code + "01".
    ASSERT_TRUE(select(form, {"0102"}));
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "BM"), QStringLiteral("010201"));
}

// ---- the four windows together -------------------------------------------------------------------

TEST_P(PlacesTest, MenuOpensOneInstanceEachAndClosingAsksItsOwnQuestion)
{
    struct Case
    {
        const char *command;
        const char *caption;
        QString question;
    };
    // The question is part of each window's own settings. Those for regions and manufacturers have
    // no question mark, the one for departments has it, and the one for warehouses is worded
    // differently.
    const Case cases[] = {
        {"ZL_DQ", "地区资料", u("数据没有保存，您确信要退出吗")},
        {"ZL_SCCJ", "生产厂家", u("数据没有保存，您确信要退出吗")},
        {"ZL_BM", "部门资料", u("数据没有保存，您确信要退出吗？")},
        {"ZL_CK", "仓库资料", u("数据还没有保存，您确信要退出吗？")},
    };
    loginAsAdmin();
    // The windows for regions, manufacturers and warehouses need a row whose name can be changed
    // below; the department table already has its head office.
    region(QStringLiteral("001"), u("华北"), QStringLiteral("*"));
    manufacturer(QStringLiteral("001001"), u("北京制药"), QStringLiteral("001"));
    warehouse(QStringLiteral("0101"), u("总部仓"), QStringLiteral("01"));
    forms::ModuleRegistry modules;
    RegisterMasterData(modules);
    const core::FormCommands &commands = modules.commands();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const auto it = std::find_if(commands.begin(), commands.end(),
                                     [&](const core::FormCommand &f) { return f.command == QLatin1String(c.command); });
        // An assert and not an expect, because the lines below dereference the iterator and call
        // the factory stored in it.
        ASSERT_NE(it, commands.end());
        ASSERT_TRUE(it->form);
        // Owns the window for one round of the loop, so it is destroyed before the next command is
        // tried.
        std::unique_ptr<QWidget> widget(it->form(nullptr));
        auto *form = dynamic_cast<MasterListForm *>(widget.get());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), u(c.caption));
        // While the first window exists the factory returns null and makes no second one, so there
        // is nothing here to delete.
        EXPECT_EQ(it->form(nullptr), nullptr) << "the open instance is shown instead";

        ScriptedResponder responder;
        form->List().First();
        // An unsaved change is what makes closing ask at all.
        form->List().FieldByName(QStringLiteral("MC")).SetAsString(u("改名"));
        // "No" has to keep the window open with its change, so that close() can be tried again;
        // "Yes" then closes it without a save.
        responder.expectMessage(c.question, Answer::No).withCaption(u("提示"));
        EXPECT_FALSE(form->close());
        responder.expectMessage(c.question, Answer::Yes);
        EXPECT_TRUE(form->close());
    }
}

// Creates the runs of the TEST_P cases for the engines. The plain TEST on department types is not
// affected: it calls two functions that need no database and runs once.
LUMORA_INSTANTIATE_ENGINES(PlacesTest);

} // namespace
} // namespace lumora::masterdata
