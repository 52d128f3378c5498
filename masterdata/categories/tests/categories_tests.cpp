/*
 * Tests the category windows, the marketing classes and the disease list against a database,
 * reading the tables directly to tell what was stored from what is merely shown. Rows are inserted
 * before a form is opened, since the form loads its list and tree on construction. Most tests then
 * move to a row, edit it through the dataset, script the expected messages and call the button's
 * method. The expected values are chosen so that a push reaching too far, or a write that was not
 * undone, shows up as a changed number.
 */
#include "masterdata/categories/diseases.h"
#include "masterdata/categories/drug_categories.h"

#include "testing/core_fixture.h"
#include "masterdata/lists/tests/list_test_support.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace lumora::coretest {
namespace {

using ::lumora::masterdata::MasterListForm;
using ::lumora::masterdata::PushCategoryDefaults;
using ::lumora::masterdata::TFormZL_CFLB;
using ::lumora::masterdata::TFormZL_JB;
using ::lumora::masterdata::TFormZL_JBLB;
using ::lumora::masterdata::TFormZL_YPLB;
using ::lumora::masterdata::TFormZL_YXFL;
using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

const QString kCaption = QStringLiteral("提示：");

class CategoriesTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // ASSERT failures and skips do not unwind to the caller, so the login must not be tried
        // after a base SetUp that did not finish.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
    }

    // Inserts one category row directly, past the form's code rules. The top level has parent "*"
    // and level 0, its children level 1. Entries in more replace the defaults of the same name.
    void category(const QString &table, const QString &code, const QString &parent, int level,
                  const QVariantMap &more = {})
    {
        QVariantMap row{{"BM", code}, {"MC", QStringLiteral("类") + code}, {"FL", parent}, {"CC", level}, {"QY_FLAG", "T"}};
        row.insert(more);
        insert(table, row);
    }

    // A drug gets no category or marketing class unless more supplies one.
    void drug(const QString &code, const QVariantMap &more)
    {
        QVariantMap row{{"BM", code}, {"MC", QStringLiteral("药") + code}};
        row.insert(more);
        insert(QStringLiteral("BM_YP"), row);
    }

    QVariant drugValue(const QString &code, const char *column)
    {
        // A column name cannot be bound as a parameter, so it is put into the text; the code is
        // bound.
        return main().scalar(QStringLiteral("select %1 from BM_YP where BM=?").arg(QLatin1String(column)), {code});
    }

    // ASSERT macros need a function returning void, and on failure they leave only this helper;
    // the calling test runs on.
    static void select(MasterListForm &form, const QString &code)
    {
        QTreeWidgetItem *node = findNode(form.Tree(), code);
        ASSERT_NE(node, nullptr) << code.toStdString();
        ASSERT_TRUE(form.SelectNode(node));
    }

    // Makes the row current. The edits and DeleteRow that follow in the tests act on the current
    // row.
    static void locate(MasterListForm &form, const QString &code)
    {
        ASSERT_TRUE(form.List().Locate(QStringLiteral("BM"), {code})) << code.toStdString();
    }

    // Makes every update of BM_YP that sets TCL_SL to 99 fail.
    void refuseDrugUpdates()
    {
        if (engine() == db::Engine::SQLite) {
            main().execute(QStringLiteral("create trigger refuse_push before update on BM_YP when new.TCL_SL = 99 "
                                          "begin select raise(abort, 'refused'); end"));
        } else {
            main().execute(QStringLiteral("create function refuse_push() returns trigger language plpgsql as $$ "
                                          "begin if new.TCL_SL = 99 then raise exception 'refused'; end if; "
                                          "return new; end $$"));
            main().execute(QStringLiteral("create trigger refuse_push before update on BM_YP for each row "
                                          "execute function refuse_push()"));
        }
    }
};

TEST_P(CategoriesTest, CategoryPushSetsOnlyFilledColumnsOnTheDrugsBelowTheListedCategories)
{
    category(QStringLiteral("BM_YPLB"), QStringLiteral("01"), QStringLiteral("*"), 0, {{"TCL_SL", 2.5}});
    // Must not take part: the root lists only 01 and 02. If it did, drug B would not end with 2.5.
    category(QStringLiteral("BM_YPLB"), QStringLiteral("0101"), QStringLiteral("01"), 1, {{"TCL_SL", 8}, {"JFGZ", "9"}});
    category(QStringLiteral("BM_YPLB"), QStringLiteral("02"), QStringLiteral("*"), 0);
    // FD_LSJ 5 and JFGZ X are values that 01 leaves empty, so they must survive the push.
    drug(QStringLiteral("A"), {{"LB", "01"}, {"TCL_SL", 1}, {"FD_LSJ", 5}, {"JFGZ", "X"}});
    drug(QStringLiteral("B"), {{"LB", "0101"}, {"TCL_SL", 1}, {"FD_LSJ", 5}, {"JFGZ", "X"}});
    drug(QStringLiteral("C"), {{"LB", "02"}, {"FD_PFJ", 1}, {"TCL_SL", 1}});
    // No category covers 03, so this drug shows whether a push goes too far.
    drug(QStringLiteral("D"), {{"LB", "03"}, {"TCL_SL", 1}});

    TFormZL_YPLB form;
    ASSERT_EQ(form.List().RecordCount(), 2) << "the root lists the top level";
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您确信要更新药品资料中的[价格生成幅度]、[提成率]及[积分规则]吗?"), Answer::No)
            .withCaption(kCaption)
            .withButtons(ui::Buttons::YesNo);
        // After the answer no, the method returns false and drug A must still hold its 1.
        EXPECT_FALSE(form.tbUpdateClick());
    }
    EXPECT_DOUBLE_EQ(drugValue(QStringLiteral("A"), "TCL_SL").toDouble(), 1);

    // Shown, not saved: the push takes the values as listed.
    locate(form, QStringLiteral("02"));
    // Drug C must receive this 7 although BM_YPLB still holds null, which is checked after the
    // push.
    form.List().FieldByName(QStringLiteral("FD_PFJ")).SetText(QStringLiteral("7"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您确信要更新药品资料中的[价格生成幅度]、[提成率]及[积分规则]吗?"), Answer::Yes);
        responder.expectMessage(QStringLiteral("更新成功！"), Answer::Ok).withCaption(kCaption);
        EXPECT_TRUE(form.tbUpdateClick());
    }
    // A is filed at 01 itself and B at 0101 below it; both take 2.5 from the one listed row 01.
    for (const char *code : {"A", "B"}) {
        SCOPED_TRACE(code);
        EXPECT_DOUBLE_EQ(drugValue(QLatin1String(code), "TCL_SL").toDouble(), 2.5) << "sub-categories included";
        EXPECT_DOUBLE_EQ(drugValue(QLatin1String(code), "FD_LSJ").toDouble(), 5) << "an empty column leaves the drug's";
        EXPECT_EQ(drugValue(QLatin1String(code), "JFGZ").toString(), QStringLiteral("X"));
    }
    EXPECT_DOUBLE_EQ(drugValue(QStringLiteral("C"), "FD_PFJ").toDouble(), 7);
    EXPECT_DOUBLE_EQ(drugValue(QStringLiteral("C"), "TCL_SL").toDouble(), 1);
    EXPECT_DOUBLE_EQ(drugValue(QStringLiteral("D"), "TCL_SL").toDouble(), 1) << "not listed";
    EXPECT_TRUE(form.List().UpdatesPending()) << "the editor's own changes stay pending";
    EXPECT_TRUE(main().scalar(QStringLiteral("select FD_PFJ from BM_YPLB where BM='02'")).isNull());

    // A row without a code, or without a value, runs nothing.
    ASSERT_TRUE(form.AppendRow());
    // Gives the new row a value but no code. Were the empty code used as a prefix, drug D would
    // change from 1 to 50.
    form.List().FieldByName(QStringLiteral("BM")).Clear();
    form.List().FieldByName(QStringLiteral("TCL_SL")).SetAsFloat(50);
    form.List().Post();
    locate(form, QStringLiteral("01"));
    // TCL_SL was the only value of 01, so that row now has nothing to push.
    form.List().FieldByName(QStringLiteral("TCL_SL")).Clear();
    // Of the three listed rows, one has no code and one no value, which leaves the single
    // statement for 02.
    EXPECT_EQ(PushCategoryDefaults(form.List()), 1);
    EXPECT_DOUBLE_EQ(drugValue(QStringLiteral("D"), "TCL_SL").toDouble(), 1);
    form.List().CancelUpdates();
}

TEST_P(CategoriesTest, AFailingPushWritesNothing)
{
    // The push runs from the last row to the first, so 02 succeeds before 01 fails on its 99. The
    // other way round, drug C would be untouched even without a rollback and the test would prove
    // nothing.
    category(QStringLiteral("BM_YPLB"), QStringLiteral("01"), QStringLiteral("*"), 0, {{"TCL_SL", 99}});
    category(QStringLiteral("BM_YPLB"), QStringLiteral("02"), QStringLiteral("*"), 0, {{"FD_PFJ", 7}});
    drug(QStringLiteral("A"), {{"LB", "01"}, {"TCL_SL", 1}});
    drug(QStringLiteral("C"), {{"LB", "02"}, {"FD_PFJ", 1}});
    refuseDrugUpdates();

    TFormZL_YPLB form;
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("您确信要更新药品资料中的[价格生成幅度]、[提成率]及[积分规则]吗?"), Answer::Yes);
    // Only the opening is compared, since the reason that follows depends on the failure.
    responder.expectMessage(QStringLiteral("更新失败！原因："), Answer::Ok, MatchMode::Contains)
        .withCaption(kCaption)
        .withIcon(ui::Icon::Warning);
    EXPECT_FALSE(form.tbUpdateClick());
    EXPECT_DOUBLE_EQ(drugValue(QStringLiteral("C"), "FD_PFJ").toDouble(), 1) << "the category pushed first is rolled back";
    EXPECT_DOUBLE_EQ(drugValue(QStringLiteral("A"), "TCL_SL").toDouble(), 1);
}

// An underscore stands for any single character in a like pattern. Taken as one, the code "1_"
// would also match drugs filed under "10".
TEST_P(CategoriesTest, ACategoryCodeWithAWildcardReachesOnlyItsOwnDrugs)
{
    category(QStringLiteral("BM_YPLB"), QStringLiteral("1_"), QStringLiteral("*"), 0, {{"TCL_SL", 5}});
    category(QStringLiteral("BM_YPLB"), QStringLiteral("10"), QStringLiteral("*"), 0);
    drug(QStringLiteral("A"), {{"LB", "10"}, {"TCL_SL", 1}});
    // Filed below "1_" at "1_01", so this drug must get the 5 while drug A at "10" keeps its 1.
    drug(QStringLiteral("B"), {{"LB", "1_01"}, {"TCL_SL", 1}});

    TFormZL_YPLB form;
    ASSERT_EQ(form.List().RecordCount(), 2);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您确信要更新药品资料中的[价格生成幅度]、[提成率]及[积分规则]吗?"), Answer::Yes);
        responder.expectMessage(QStringLiteral("更新成功！"), Answer::Ok);
        EXPECT_TRUE(form.tbUpdateClick());
    }
    EXPECT_DOUBLE_EQ(drugValue(QStringLiteral("B"), "TCL_SL").toDouble(), 5);
    EXPECT_DOUBLE_EQ(drugValue(QStringLiteral("A"), "TCL_SL").toDouble(), 1) << "category 10 is not below 1_";

    // With its own drug gone, "1_" can go although "10" still holds one.
    main().execute(QStringLiteral("delete from BM_YP where BM='B'"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    locate(form, QStringLiteral("1_"));
    // The delete check uses a prefix as well. It must not count drug A, and no refusal message is
    // scripted here.
    EXPECT_TRUE(form.DeleteRow());
    // The delete stays in the list until this save; only then is the row gone from BM_YPLB.
    EXPECT_TRUE(form.tbSaveClick());
    EXPECT_FALSE(main().scalar(QStringLiteral("select 1 from BM_YPLB where BM='1_'")).isValid());
}

TEST_P(CategoriesTest, MarketingClassPushReachesTheDrugsCarryingItsListedName)
{
    insert(QStringLiteral("BM_YXFL"), {{"BM", "01"}, {"MC", "A类"}, {"TCL_JE", 3}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YXFL"), {{"BM", "02"}, {"MC", "B类"}, {"JFGZ", "2"}, {"QY_FLAG", "T"}});
    drug(QStringLiteral("A"), {{"YXFL", "A类"}, {"TCL_JE", 1}, {"JFGZ", "X"}});
    drug(QStringLiteral("B"), {{"YXFL", "B类"}, {"TCL_JE", 1}, {"JFGZ", "X"}});
    // A drug without a class. It would show a 9 if the class row without a name were pushed.
    drug(QStringLiteral("N"), {{"TCL_JE", 1}});

    TFormZL_YXFL form;
    ASSERT_EQ(form.List().RecordCount(), 2);
    locate(form, QStringLiteral("02"));
    // The push now looks for C类, which no drug carries, so drug B keeps its X instead of getting
    // the 2.
    form.List().FieldByName(QStringLiteral("MC")).SetText(QStringLiteral("C类")); // renamed, not saved
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(form.List().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("03"));
    // This value has no name to match on, so the row must run no statement.
    form.List().FieldByName(QStringLiteral("TCL_JE")).SetText(QStringLiteral("9")); // no name yet
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您确信要更新药品资料中的[提成率]及[积分规则]吗?"), Answer::Yes)
            .withCaption(kCaption);
        responder.expectMessage(QStringLiteral("更新成功！"), Answer::Ok);
        EXPECT_TRUE(form.tbUpdateClick());
    }
    EXPECT_DOUBLE_EQ(drugValue(QStringLiteral("A"), "TCL_JE").toDouble(), 3);
    EXPECT_EQ(drugValue(QStringLiteral("A"), "JFGZ").toString(), QStringLiteral("X"));
    EXPECT_EQ(drugValue(QStringLiteral("B"), "JFGZ").toString(), QStringLiteral("X")) << "the old name no longer matches";
    EXPECT_DOUBLE_EQ(drugValue(QStringLiteral("N"), "TCL_JE").toDouble(), 1);

    // Save: a row needs its name and its code; the code is named when both are missing.
    struct Case
    {
        QString name, code, message;
    };
    for (const Case &c : {Case{"", "03", QStringLiteral("当前行[名称]还没有填呢！")},
                          Case{"", "", QStringLiteral("当前行[编码]还没有填呢！")}}) {
        // Goes back to the appended row, which stays in the list unsaved after each refused save.
        form.List().Last();
        form.List().FieldByName(QStringLiteral("MC")).SetAsString(c.name);
        form.List().FieldByName(QStringLiteral("BM")).SetAsString(c.code);
        ScriptedResponder responder;
        responder.expectMessage(c.message, Answer::Ok).withCaption(kCaption).withIcon(ui::Icon::Warning);
        EXPECT_FALSE(form.tbSaveClick());
    }
    // Code and name are both needed again, as the last case emptied them. The save then writes
    // this new row together with the pending rename of 02.
    form.List().FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("03"));
    form.List().FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("D类"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    EXPECT_EQ(main().scalar(QStringLiteral("select MC from BM_YXFL where BM='02'")).toString(), QStringLiteral("C类"));
    EXPECT_EQ(main().scalar(QStringLiteral("select QY_FLAG from BM_YXFL where BM='03'")).toString(), QStringLiteral("T"));
}

TEST_P(CategoriesTest, CategoryTreeCodesLevelsAndPrefixRule)
{
    TFormZL_YPLB form;
    ASSERT_TRUE(form.List().IsEmpty());
    // Nothing is selected in the empty tree, so the new row belongs to the root: parent "*" and
    // first code 01.
    ASSERT_TRUE(form.InsertRow());
    EXPECT_EQ(form.List().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("01"));
    EXPECT_EQ(form.List().FieldByName(QStringLiteral("FL")).AsString(), QStringLiteral("*"));
    EXPECT_EQ(form.List().FieldByName(QStringLiteral("QY_FLAG")).AsString(), QStringLiteral("T"));
    form.List().FieldByName(QStringLiteral("MC")).SetText(QStringLiteral("中成药"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok).withCaption(kCaption);
        ASSERT_TRUE(form.tbSaveClick());
    }
    EXPECT_EQ(main().scalar(QStringLiteral("select CC from BM_YPLB where BM='01'")).toInt(), 0);

    // Possible only after the save, which brings the new category into the tree. New rows now take
    // 01 as their parent and as the start of their code, giving 0101.
    select(form, QStringLiteral("01"));
    ASSERT_TRUE(form.InsertRow());
    EXPECT_EQ(form.List().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("0101"));
    form.List().FieldByName(QStringLiteral("MC")).SetText(QStringLiteral("感冒类"));
    ASSERT_TRUE(form.InsertRow());
    // Breaks the prefix rule on purpose: a child of 01 may not be called 02. The message gives the
    // length of the parent's code, here 2, and the code itself.
    form.List().FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("02"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("当前行[编码]的前2位必须是[01]！"), Answer::Ok)
            .withCaption(kCaption)
            .withIcon(ui::Icon::Warning);
        EXPECT_FALSE(form.tbSaveClick());
    }
    // The row 0101 is valid but is held back as well: one bad row stops the whole save.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_YPLB")).toInt(), 1) << "nothing written";
    form.List().FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("0102"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        ASSERT_TRUE(form.tbSaveClick());
    }
    // Both children are stored with the parent and level of the selected node, although the test
    // set neither.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_YPLB where FL='01' and CC=1")).toInt(), 2);
    EXPECT_NE(findNode(form.Tree(), QStringLiteral("0102")), nullptr) << "the node's children are rebuilt";
}

TEST_P(CategoriesTest, CategoryDeletesAreRefusedWhileSomethingIsFiledBelow)
{
    // Tables this account set may lack are made for the test.
    if (!main().tableExists(QStringLiteral("CF_YPXX")))
        main().execute(QStringLiteral("create table CF_YPXX (ID varchar(30) not null primary key, CFLB varchar(20))"));
    // One entry per tree window. The form and the member row are given as functions so that each
    // is made only when its case runs, after the categories are in.
    struct Case
    {
        const char *name;
        QString table;
        std::function<std::unique_ptr<MasterListForm>()> open;
        std::function<void()> file; // files a row under "02" (at "0201")
        QString message;
    };
    const QList<Case> cases{
        {"drug categories", QStringLiteral("BM_YPLB"), [] { return std::make_unique<TFormZL_YPLB>(); },
         [this] { drug(QStringLiteral("A"), {{"LB", "0201"}}); }, QStringLiteral("请先删除该药品类别所属的药品资料！")},
        {"disease categories", QStringLiteral("BM_JBLB"), [] { return std::make_unique<TFormZL_JBLB>(); },
         [this] { insert(QStringLiteral("BM_JB"), {{"BM", "020101"}, {"LB", "0201"}}); },
         QStringLiteral("请先删除该疾病类别所属的疾病资料！")},
        {"prescription categories", QStringLiteral("BM_CFLB"), [] { return std::make_unique<TFormZL_CFLB>(); },
         [this] { insert(QStringLiteral("CF_YPXX"), {{"ID", "1"}, {"CFLB", "0201"}}); },
         QStringLiteral("请先删除该处方类别所属的药品信息！")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each table gets one category for each outcome: 01 has a sub-category, 02 gets a member
        // row, 03 has nothing and can go.
        category(c.table, QStringLiteral("01"), QStringLiteral("*"), 0);
        category(c.table, QStringLiteral("0101"), QStringLiteral("01"), 1);
        category(c.table, QStringLiteral("02"), QStringLiteral("*"), 0);
        category(c.table, QStringLiteral("03"), QStringLiteral("*"), 0);
        // Filed at 0201, a code with no category row of its own. The refusal of 02 can therefore
        // come only from the member table, not from the check for sub-categories.
        c.file();
        auto form = c.open();
        // Four rows were inserted, but the root lists only the top level, so 0101 is not among
        // them.
        ASSERT_EQ(form->List().RecordCount(), 3);
        ScriptedResponder responder;
        // The three messages are scripted in the order the steps below raise them: sub-category,
        // member row, save.
        responder.expectMessage(QStringLiteral("请先删除该类别的下级类别！"), Answer::Ok).withCaption(kCaption).withIcon(ui::Icon::Warning);
        responder.expectMessage(c.message, Answer::Ok).withCaption(kCaption).withIcon(ui::Icon::Warning);
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        locate(*form, QStringLiteral("01"));
        EXPECT_FALSE(form->DeleteRow());
        locate(*form, QStringLiteral("02"));
        EXPECT_FALSE(form->DeleteRow());
        locate(*form, QStringLiteral("03"));
        EXPECT_TRUE(form->DeleteRow());
        EXPECT_TRUE(form->tbSaveClick());
        // Only 03 is gone from the four rows, so the refused deletes left nothing behind to be
        // saved.
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from %1").arg(c.table)).toInt(), 3);
        EXPECT_FALSE(main().scalar(QStringLiteral("select 1 from %1 where BM='03'").arg(c.table)).isValid());
    }
}

TEST_P(CategoriesTest, DiseasesHangOnALowestCategory)
{
    // Opened before any category exists; the form used for the rest of the test is opened after
    // the inserts so that its tree holds them.
    TFormZL_JB empty;
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("请先在左侧窗口中选择具体的[疾病类别]！"), Answer::Ok)
            .withCaption(kCaption)
            .withIcon(ui::Icon::Warning);
        EXPECT_FALSE(empty.InsertRow()) << "also with no category at all";
    }

    category(QStringLiteral("BM_JBLB"), QStringLiteral("01"), QStringLiteral("*"), 0);
    category(QStringLiteral("BM_JBLB"), QStringLiteral("02"), QStringLiteral("*"), 0);
    category(QStringLiteral("BM_JBLB"), QStringLiteral("0201"), QStringLiteral("02"), 1);
    TFormZL_JB form;
    // 02 has the child 0201, so it is not a lowest category and must not take a disease.
    select(form, QStringLiteral("02"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("请先在左侧窗口中选择[02.类02]的最下一级类别！"), Answer::Ok);
        EXPECT_FALSE(form.InsertRow());
    }
    select(form, QStringLiteral("01"));
    ASSERT_TRUE(form.AppendRow());
    // The code is the category's 01 followed by the counter 01, and LB comes from the selected
    // node.
    EXPECT_EQ(form.List().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("0101"));
    EXPECT_EQ(form.List().FieldByName(QStringLiteral("LB")).AsString(), QStringLiteral("01"));
    form.List().FieldByName(QStringLiteral("MC")).SetText(QStringLiteral("感冒"));
    // Entering the name must fill in the initials by itself: 感冒 gives GM.
    EXPECT_EQ(form.List().FieldByName(QStringLiteral("JP")).AsString(), QStringLiteral("GM"));
    ASSERT_TRUE(form.AppendRow());
    // The first row is not saved yet, so the counter must take the rows in the list into account.
    EXPECT_EQ(form.List().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("0102"));
    form.List().FieldByName(QStringLiteral("MC")).SetText(QStringLiteral("发烧"));

    struct Case
    {
        QString category, code, message;
    };
    for (const Case &c : {Case{"", "0102", QStringLiteral("当前行[类别]还没有填呢！")},
                          Case{"", "", QStringLiteral("当前行[编码]还没有填呢！")}}) {
        // LB is hidden in the grid but still required, so the test sets it through the dataset.
        form.List().FieldByName(QStringLiteral("LB")).SetAsString(c.category);
        form.List().FieldByName(QStringLiteral("BM")).SetAsString(c.code);
        ScriptedResponder responder;
        responder.expectMessage(c.message, Answer::Ok).withCaption(kCaption).withIcon(ui::Icon::Warning);
        EXPECT_FALSE(form.tbSaveClick());
    }
    form.List().FieldByName(QStringLiteral("LB")).SetAsString(QStringLiteral("01"));
    form.List().FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("0102"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        ASSERT_TRUE(form.tbSaveClick());
    }
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_JB where LB='01' and QY_FLAG='T'")).toInt(), 2);

    // The filter: code from the start, name and initials anywhere.
    const struct
    {
        const char *text;
        int rows;
    } filters[] = {{"01", 2}, {"0102", 1}, {"102", 0}, {"烧", 1}, {"m", 1}, {"", 2}};
    for (const auto &f : filters) {
        form.FilterText()->setText(QString::fromUtf8(f.text));
        EXPECT_EQ(form.List().RecordCount(), f.rows) << f.text;
    }
}

TEST_P(CategoriesTest, ADiseaseInUseCannotBeDeleted)
{
    // The prescription header is made here with its catalogue rows, as the retail tables will be.
    if (!main().tableExists(QStringLiteral("CFD_ZB")))
        main().execute(QStringLiteral("create table CFD_ZB (ID varchar(30) not null primary key, JBBM varchar(20))"));
    // Any catalogue entries already there for this table are removed first, so that the two
    // inserts below are the only ones.
    main().execute(QStringLiteral("delete from GG_TB_MX where TableName='CFD_ZB'"));
    main().execute(QStringLiteral("delete from GG_TB_ZB where TableName='CFD_ZB'"));
    // The refusal quotes this DisplayName, not the table name, when it says where the disease is
    // used.
    insert(QStringLiteral("GG_TB_ZB"), {{"ID", 2801}, {"TableName", "CFD_ZB"}, {"DisplayName", "处方单主表"}, {"IsType", "2"}});
    insert(QStringLiteral("GG_TB_MX"), {{"TableName", "CFD_ZB"}, {"XH", 2}, {"MC", "JBBM"}, {"LX", "varchar"}, {"KD", 20}});
    category(QStringLiteral("BM_JBLB"), QStringLiteral("01"), QStringLiteral("*"), 0);
    insert(QStringLiteral("BM_JB"), {{"BM", "0101"}, {"MC", "感冒"}, {"LB", "01"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_JB"), {{"BM", "0102"}, {"MC", "发烧"}, {"LB", "01"}, {"QY_FLAG", "T"}});
    // Uses 0101 only, which leaves 0102 free to be deleted.
    insert(QStringLiteral("CFD_ZB"), {{"ID", "CF1"}, {"JBBM", "0101"}});

    TFormZL_JB form;
    ASSERT_EQ(form.List().RecordCount(), 2) << "the root lists every disease";
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("该[疾病]在[处方单主表]中已使用，不能删除！"), Answer::Ok);
    locate(form, QStringLiteral("0101"));
    EXPECT_FALSE(form.DeleteRow());
    locate(form, QStringLiteral("0102"));
    EXPECT_TRUE(form.DeleteRow());
    // Counts the list, not the table: the delete of 0102 has not been saved.
    EXPECT_EQ(form.List().RecordCount(), 1);
}

// Parameterised tests run only when instantiated, so without this line none of the cases above
// would be executed.
LUMORA_INSTANTIATE_ENGINES(CategoriesTest);

} // namespace
} // namespace lumora::coretest
