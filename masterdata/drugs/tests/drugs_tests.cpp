/*
 * Checks the drug editor form and the two pure functions beside it, the margin and the joined
 * supervision prefixes. The form tests select a category in the tree, change rows in the list
 * dataset, save with tbSaveClick and look the result up in the database. Rights are given per test
 * with grant, because the operator logged in by the fixture may not save without them. The side
 * record in YP_FB follows the current drug through the event loop, so those tests call settle
 * after moving or changing the row. Expected messages are queued in the responder before the call
 * that shows them.
 */
#include "masterdata/drugs/drugs.h"

#include "testing/core_fixture.h"
#include "masterdata/lists/tests/list_test_support.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QToolButton>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <cmath>

namespace lumora::masterdata {
namespace {

using core::Session;
using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

using testing::codesOf;
using testing::findNode;

QString u(const char *text) { return QString::fromUtf8(text); }
// For plain ASCII such as column names and codes; text with Chinese characters goes through u.
QString s(const char *text) { return QString::fromLatin1(text); }

QString field(db::Dataset &ds, const char *name) { return ds.FieldByName(s(name)).AsString(); }

TEST(DrugRules, MarginAndSupervisionPrefixes)
{
    // The margin is a share of the retail price, rounded to two decimals: (10 - 8) / 10 gives 20,
    // (3 - 2) / 3 gives 33.33, and selling 8 bought at 10 gives -25. A retail price of zero or
    // less, or a purchase price of zero, has no margin and yields null.
    const struct
    {
        double retail, purchase;
        double margin; // NAN: empty
    } margins[] = {{10, 8, 20}, {3, 2, 33.33}, {8, 10, -25}, {0, 8, NAN}, {10, 0, NAN}, {-1, 5, NAN}};
    for (const auto &m : margins) {
        SCOPED_TRACE(m.retail);
        const QVariant v = DrugMarginPercent(m.retail, m.purchase);
        // NaN compares unequal to everything, itself included, so the empty cases need a branch of
        // their own.
        if (std::isnan(m.margin))
            EXPECT_TRUE(v.isNull());
        else
            EXPECT_DOUBLE_EQ(v.toDouble(), m.margin);
    }

    // Each prefix is cut to seven characters and the three are joined by commas, keeping empty
    // places: "abcdefgh" in the third gives ",,abcdefg". When all are empty, or the list has no
    // entries, the result is empty and not ",,".
    const struct
    {
        QStringList typed;
        const char *id;
    } prefixes[] = {
        {{"", "", ""}, ""},
        {{"12345678901234567890", "", ""}, "1234567,,"},
        {{"1234567", "2345678", "3456789"}, "1234567,2345678,3456789"},
        {{"", "", "abcdefgh"}, ",,abcdefg"},
        {{}, ""},
    };
    for (const auto &p : prefixes)
        EXPECT_EQ(JoinSupervisionPrefixes(p.typed), s(p.id)) << p.typed.join(QLatin1Char('|')).toStdString();
}

class DrugEditorTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // Returning from the base SetUp does not mean it succeeded; without this check the inserts
        // would run after a skip or a failure.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Two levels of categories, where 0101 and 0102 are leaves under 01. A drug code is the
        // code of its leaf followed by four digits, as in 01010001.
        category("01", "西药", "*");
        category("0101", "抗感染药", "01");
        category("0102", "解热镇痛药", "01");
        category("02", "中成药", "*");
        drug("01010001", "阿莫西林胶囊", "0101",
             {{s("CB_FLAG"), s("A")}, {s("YXQX"), 720}, {s("JXQX"), 60}, {s("TYMC"), u("阿莫西林胶囊")}});
        // This operator starts without the right to save the list, which the save test relies on.
        loginAs(s("0101"), s("A1"), u("张三"), s("zs"));
    }

    // FL holds the parent's code, or '*' at the top. The level in CC follows from it: 0 for '*',
    // otherwise 1, which is enough for the two levels used here.
    void category(const char *bm, const char *mc, const char *fl)
    {
        insert(s("BM_YPLB"), {{s("BM"), s(bm)}, {s("MC"), u(mc)}, {s("FL"), s(fl)},
                              {s("CC"), QString::fromLatin1(fl) == QLatin1String("*") ? 0 : 1}, {s("QY_FLAG"), s("T")}});
    }
    // The code, name and category arguments win over entries in the map. QY_FLAG is set just when
    // the caller gave none, so a test can insert a disabled drug.
    void drug(const char *bm, const char *mc, const char *lb, QVariantMap extra = {})
    {
        extra.insert(s("BM"), s(bm));
        extra.insert(s("MC"), u(mc));
        extra.insert(s("LB"), s(lb));
        if (!extra.contains(s("QY_FLAG")))
            extra.insert(s("QY_FLAG"), s("T"));
        insert(s("BM_YP"), extra);
    }
    void sideRecord(const char *drug, const char *indications)
    {
        insert(s("YP_FB"), {{s("YPBM"), s(drug)}, {s("YT"), u(indications)}});
    }
    // Replaces the whole string of rights, so a test that needs several passes them in one call,
    // each in single quotes and separated by commas.
    void grant(const char *rights) { Session().OtherRights = s(rights); }
    // Table and column names are put into the statement as text because a placeholder can stand
    // for a value alone. YP_FB is looked up by YPBM, hence the column argument.
    int count(const char *table, const char *code, const char *column = "BM")
    {
        return conn()
            .scalar(QStringLiteral("select count(*) from %1 where %2=?").arg(s(table), s(column)), {s(code)})
            .toInt();
    }
    QString stored(const char *column, const char *code)
    {
        return conn().scalar(QStringLiteral("select %1 from BM_YP where BM=?").arg(s(column)), {s(code)}).toString();
    }
    // Selects the codes in turn and gives up at the first that fails. On a fresh form the tests
    // name the parent before its child.
    bool select(TFormZL_YP &form, const QStringList &path)
    {
        for (const QString &code : path)
            if (!form.SelectNode(findNode(form.Tree(), code)))
                return false;
        return true;
    }
    // The side record follows the current drug once the event loop runs.
    static void settle() { QCoreApplication::processEvents(); }
};

// A new drug needs a leaf category: with nothing selected or with 01, which has children, the form
// refuses and names the reason. In a leaf the code is the highest one plus one, so 01010001 is
// followed by 01010002.
TEST_P(DrugEditorTest, NewDrugsHangOnALeafWithTheNextCode)
{
    TFormZL_YP form;
    ScriptedResponder responder;
    responder.expectMessage(u("请先在左侧窗口中选择具体的[药品类别]！"), Answer::Ok)
        .withCaption(u("提示："))
        .withIcon(ui::Icon::Warning);
    EXPECT_FALSE(form.AppendRow());
    ASSERT_TRUE(select(form, {s("01")}));
    responder.expectMessage(u("请先在左侧窗口中选择[01.西药]的最下一级类别！"), Answer::Ok);
    EXPECT_FALSE(form.InsertRow());

    ASSERT_TRUE(select(form, {s("0101")}));
    db::Dataset &list = form.List();
    // The new row arrives filled in: the code, the category of the selected node, and the flags,
    // some starting as F and others as T.
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "BM"), s("01010002"));
    EXPECT_EQ(field(list, "LB"), s("0101"));
    for (const char *flag : {"ZP_FLAG", "YB_FLAG", "JG_FLAG"})
        EXPECT_EQ(field(list, flag), s("F")) << flag;
    for (const char *flag : {"SY_FLAG", "DZ_FLAG", "JF_FLAG", "QY_FLAG"})
        EXPECT_EQ(field(list, flag), s("T")) << flag;
    // Rows added before a save get consecutive codes.
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "BM"), s("01010003"));

    // Leaving the category with unsaved rows raises the question; with No the two new rows are
    // dropped and the selection goes ahead. 0102 has no drugs yet, so its first code ends in 0001.
    responder.expectMessage(u("数据没有保存，现在保存吗？"), Answer::No);
    ASSERT_TRUE(select(form, {s("0102")}));
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "BM"), s("01020001"));
    EXPECT_EQ(field(list, "LB"), s("0102"));
}

// The new row copies the costing method of the last drug, and the method decides the shelf life.
// With M or N both periods stay empty, even if the last drug had 720 and 60. With A they are
// copied, or set to 360 and 30 when the last drug has none. A missing method counts as A.
TEST_P(DrugEditorTest, NewDrugTakesTheLastDrugsCostingAndShelfLife)
{
    const struct
    {
        const char *method;
        QVariant shelfLife, nearExpiry;
        const char *newShelfLife, *newNearExpiry;
    } cases[] = {
        {"M", 720, 60, "", ""},
        {"N", QVariant(), QVariant(), "", ""},
        {"A", 720, 60, "720", "60"},
        {"A", QVariant(), QVariant(), "360", "30"},
        {"", QVariant(), QVariant(), "360", "30"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        // An empty method in the table is stored as null, not as an empty string.
        main().execute(QStringLiteral("update BM_YP set CB_FLAG=?, YXQX=?, JXQX=? where BM=?"),
                       {*c.method ? QVariant(s(c.method)) : QVariant(), c.shelfLife, c.nearExpiry, s("01010001")});
        TFormZL_YP form;
        ASSERT_TRUE(select(form, {s("01"), s("0101")}));
        ASSERT_TRUE(form.AppendRow());
        db::Dataset &list = form.List();
        EXPECT_EQ(field(list, "CB_FLAG"), *c.method ? s(c.method) : s("A"));
        EXPECT_EQ(field(list, "YXQX"), s(c.newShelfLife));
        EXPECT_EQ(field(list, "JXQX"), s(c.newNearExpiry));
        // Drops the unsaved row before the form of this pass is destroyed.
        list.Cancel();
    }
}

TEST_P(DrugEditorTest, TheSplitButtonOpensTheRegisteredDialogForTheCurrentDrug)
{
    {
        TFormZL_YP form;
        // With no split dialog registered, the button is disabled.
        EXPECT_FALSE(form.OwnToolButton(u("拆零[&L]"))->isEnabled());
    }
    QStringList opened;
    // Registered before the form is built, since the button is expected to be enabled on a fresh
    // form. The callback holds a reference to the local list, so it is taken out again below
    // before that list goes out of scope.
    SetDrugSplitDialog([&opened](QWidget *, const QString &drug) { opened << drug; });
    {
        TFormZL_YP form;
        ASSERT_TRUE(form.OwnToolButton(u("拆零[&L]"))->isEnabled());
        form.OwnToolButton(u("拆零[&L]"))->click();
    }
    SetDrugSplitDialog({});
    EXPECT_EQ(opened, QStringList{s("01010001")});
}

TEST_P(DrugEditorTest, TheListShowsWhatTheOperatorMaySee)
{
    // One disabled drug, one hidden with '*', and one whose category 99 has no row of its own. The
    // first two are left out at the start; the third must stay visible.
    drug("01010002", "停用药品", "0101", {{s("QY_FLAG"), s("F")}});
    drug("01010003", "隐藏药品", "0101", {{s("BJ"), s("*")}});
    drug("9901", "未归类药品", "99");
    TFormZL_YP form;
    EXPECT_EQ(codesOf(form.List()), (QStringList{s("01010001"), s("9901")}));

    form.HideDisabledBox()->setChecked(false);
    // setChecked emits toggled but not clicked, so the click handler is called directly.
    form.cbHideDisabledClick();
    EXPECT_EQ(codesOf(form.List()), (QStringList{s("01010001"), s("01010002"), s("9901")}));

    grant("'SEE_ALL_YP'");
    // The right was granted while the form was open; the list is loaded again so that the hidden
    // drug can appear.
    ASSERT_TRUE(form.Reload());
    EXPECT_EQ(codesOf(form.List()), (QStringList{s("01010001"), s("01010002"), s("01010003"), s("9901")}));
    // A category value without a category row has a node of its own.
    ASSERT_TRUE(select(form, {s("99")}));
    EXPECT_EQ(codesOf(form.List()), QStringList{s("9901")});
}

// The save checks the right first, then the code, then the category. Nothing may be written until
// all three are in order.
TEST_P(DrugEditorTest, SaveNeedsTheRightAndACategoryAndCodeOnEveryRow)
{
    TFormZL_YP form;
    ASSERT_TRUE(select(form, {s("01"), s("0101")}));
    db::Dataset &list = form.List();
    ASSERT_TRUE(form.AppendRow());
    list.FieldByName(s("MC")).SetText(u("布洛芬缓释胶囊"));

    ScriptedResponder responder;
    // Matched by its beginning, as the name of the missing right follows the bracket.
    responder.expectMessage(u("对不起，您没有["), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(form.tbSaveClick());
    EXPECT_EQ(count("BM_YP", "01010002"), 0);

    grant("'YPTZ'");
    list.FieldByName(s("LB")).SetText(QString());
    responder.expectMessage(u("当前行的[类别]还没有填呢！"), Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(form.tbSaveClick());
    // Code and category are now both empty, and the message speaks of the code, so that check
    // comes first.
    list.FieldByName(s("BM")).SetText(QString());
    responder.expectMessage(u("当前行的[药品编码]还没有填呢！"), Answer::Ok);
    EXPECT_FALSE(form.tbSaveClick());
    EXPECT_EQ(count("BM_YP", "01010002"), 0);

    list.FieldByName(s("BM")).SetText(s("01010002"));
    list.FieldByName(s("LB")).SetText(s("0101"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored("MC", "01010002"), u("布洛芬缓释胶囊"));
    // Nobody typed the method; it was copied from the last drug when the row was appended.
    EXPECT_EQ(stored("CB_FLAG", "01010002"), s("A"));
}

TEST_P(DrugEditorTest, DeleteIsRefusedWhileAnotherTableUsesTheDrug)
{
    // A price row is enough to block the delete, and the message names the table by its title.
    insert(s("YP_PRICE"), {{s("BMBM"), s("01")}, {s("YPBM"), s("01010001")}, {s("LSJ"), 12}});
    drug("01010002", "头孢氨苄胶囊", "0101");
    // The drug's own side record is no use of it.
    sideRecord("01010002", "抗菌");
    TFormZL_YP form;
    db::Dataset &list = form.List();
    // DeleteRow works on the current row, so the drug has to be located first.
    ASSERT_TRUE(list.Locate(s("BM"), {s("01010001")}));
    ScriptedResponder responder;
    responder.expectMessage(u("该[药品]在[分部门药品售价]中已使用，不能删除！"), Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(form.DeleteRow());
    EXPECT_EQ(codesOf(list), (QStringList{s("01010001"), s("01010002")}));

    ASSERT_TRUE(list.Locate(s("BM"), {s("01010002")}));
    // Success here means the row has left the list. This test does not save.
    EXPECT_TRUE(form.DeleteRow());
    EXPECT_EQ(codesOf(list), QStringList{s("01010001")});
}

TEST_P(DrugEditorTest, PinyinInitialsComeFromTheNameAndTheGenericName)
{
    grant("'YPTZ'");
    // A value the generator would never produce, so the rebuild at the end can be seen to replace
    // it.
    main().execute(QStringLiteral("update BM_YP set JP=? where BM=?"), {s("XX"), s("01010001")});
    TFormZL_YP form;
    ASSERT_TRUE(select(form, {s("01"), s("0101")}));
    db::Dataset &list = form.List();
    // The initials of the name come first, then those of the generic name: AMXLJN and AMXL. In the
    // last case the name gives 16 letters, so four of the generic name's eight fit and the result
    // stops at 20.
    const struct
    {
        const char *generic, *name, *initials;
    } cases[] = {
        {"阿莫西林", "阿莫西林胶囊", "AMXLJNAMXL"},
        {"", "板蓝根颗粒", "BLGKL"},
        // Cut to the column's width.
        {"复方氨酚烷胺胶囊", "复方氨酚烷胺胶囊复方氨酚烷胺胶囊", "FFAFWAJNFFAFWAJNFFAF"},
    };
    QStringList codes;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(form.AppendRow());
        codes << field(list, "BM");
        list.FieldByName(s("TYMC")).SetText(u(c.generic));
        // The generic name is set first and leaves the initials empty; they appear once the name
        // is set.
        EXPECT_EQ(field(list, "JP"), QString());
        list.FieldByName(s("MC")).SetText(u(c.name));
        EXPECT_EQ(field(list, "JP"), s(c.initials));
    }
    // Only a change of the name sets them.
    list.FieldByName(s("TYMC")).SetText(u("板蓝根"));
    EXPECT_EQ(field(list, "JP"), s(cases[2].initials));

    ScriptedResponder responder;
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    // The save must store the initials as they stand in the list, including those of the last row,
    // whose generic name was changed afterwards.
    for (int i = 0; i < codes.size(); ++i)
        EXPECT_EQ(stored("JP", codes[i].toLatin1().constData()), s(cases[i].initials));

    // "简拼[&J]" also rebuilds the drugs nobody typed into.
    responder.expectMessage(u("您确信要重新生成简拼吗？"), Answer::Yes).withCaption(u("提示"));
    responder.expectMessage(u("生成简拼成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbJPClick());
    EXPECT_EQ(stored("JP", "01010001"), s("AMXLJNAMXLJN"));
    // The rebuild uses the generic name as it is now, 板蓝根: 16 letters of the name plus BLG make
    // 19, so nothing is cut.
    EXPECT_EQ(stored("JP", codes[2].toLatin1().constData()), s("FFAFWAJNFFAFWAJNBLG"));
}

TEST_P(DrugEditorTest, SideRecordGoesWithItsDrugOnlyWhenTheDeleteIsSaved)
{
    grant("'YPTZ'");
    drug("01010002", "头孢氨苄胶囊", "0101");
    sideRecord("01010001", "用于敏感菌所致的感染");
    sideRecord("01010002", "抗菌");
    ScriptedResponder responder;
    {
        // First the delete is abandoned: the drug leaves the list, the form is closed without
        // saving, and both the drug and its side record must still be in the database.
        TFormZL_YP form;
        ASSERT_TRUE(form.List().Locate(s("BM"), {s("01010001")}));
        ASSERT_TRUE(form.DeleteRow());
        EXPECT_EQ(count("YP_FB", "01010001", "YPBM"), 1);
        responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), Answer::Yes);
        EXPECT_TRUE(form.close());
    }
    EXPECT_EQ(count("BM_YP", "01010001"), 1);
    EXPECT_EQ(count("YP_FB", "01010001", "YPBM"), 1);

    TFormZL_YP form;
    ASSERT_TRUE(select(form, {s("01"), s("0101")}));
    db::Dataset &list = form.List();
    ASSERT_TRUE(list.Locate(s("BM"), {s("01010001")}));
    // A delete and an insert wait for the same save. The new code is 01010003, because 01010002 is
    // taken.
    ASSERT_TRUE(form.DeleteRow());
    ASSERT_TRUE(form.AppendRow());
    ASSERT_EQ(field(list, "BM"), s("01010003"));
    // Another computer takes the new code first: the whole save is undone.
    conn().execute(QStringLiteral("insert into BM_YP (BM,MC,LB) values (?,?,?)"), {s("01010003"), u("别处的药品"), s("0101")});
    responder.expectMessage(u("保存失败！"), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(form.tbSaveClick());
    EXPECT_EQ(count("BM_YP", "01010001"), 1);
    EXPECT_EQ(count("YP_FB", "01010001", "YPBM"), 1);

    // With the clash gone, the same form saves without any further editing, so the failed attempt
    // must have kept both pending changes.
    conn().execute(QStringLiteral("delete from BM_YP where BM=?"), {s("01010003")});
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    EXPECT_EQ(count("BM_YP", "01010001"), 0);
    EXPECT_EQ(count("YP_FB", "01010001", "YPBM"), 0);
    // The other drug's side record shows that the cleanup is limited to the deleted code.
    EXPECT_EQ(count("YP_FB", "01010002", "YPBM"), 1);
    EXPECT_EQ(count("BM_YP", "01010003"), 1);

    // "简拼[&J]" writes the list as the save does, the side record with it.
    ASSERT_TRUE(list.Locate(s("BM"), {s("01010002")}));
    ASSERT_TRUE(form.DeleteRow());
    responder.expectMessage(u("您确信要重新生成简拼吗？"), Answer::Yes);
    responder.expectMessage(u("生成简拼成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbJPClick());
    EXPECT_EQ(count("BM_YP", "01010002"), 0);
    EXPECT_EQ(count("YP_FB", "01010002", "YPBM"), 0);
}

TEST_P(DrugEditorTest, SideRecordIsWrittenWhenPostedAndFollowsARenamedDrug)
{
    // Besides the right to save, this adds YPBMTZ, in the one test that changes the code of a
    // stored drug.
    grant("'YPTZ','YPBMTZ'");
    TFormZL_YP form;
    ASSERT_TRUE(select(form, {s("01"), s("0101")}));
    db::Dataset &list = form.List();
    // The side record is loaded from the event loop; asked for without this, SideRecordCode could
    // still be behind the list.
    settle();
    ASSERT_EQ(form.SideRecordCode(), s("01010001"));
    form.IndicationsMemo()->setPlainText(u("用于敏感菌所致的感染"));
    form.SideRecordEdit(s("XZ"))->setText(u("胶囊剂"));
    // setText clears the modified mark and does not emit editingFinished, so both are done by hand
    // to imitate typing.
    form.SideRecordEdit(s("XZ"))->setModified(true);
    emit form.SideRecordEdit(s("XZ"))->editingFinished();
    // Editing alone stores nothing; the record is written when it is posted.
    EXPECT_EQ(count("YP_FB", "01010001", "YPBM"), 0);

    // A new code: the edited side record is written under the stored one and is closed until the
    // list is saved.
    list.FieldByName(s("BM")).SetText(s("01019999"));
    // The change of code reaches the side record here too, through the event loop.
    settle();
    EXPECT_EQ(conn().scalar(QStringLiteral("select YT from YP_FB where YPBM=?"), {s("01010001")}).toString(),
              u("用于敏感菌所致的感染"));
    EXPECT_TRUE(form.SideRecordCode().isEmpty());
    EXPECT_FALSE(form.IndicationsMemo()->isEnabled());

    ScriptedResponder responder;
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    settle();
    // The save moves the record to the new code and leaves no copy under the old one. The editors
    // open again on 01019999 with the text typed before.
    EXPECT_EQ(count("YP_FB", "01010001", "YPBM"), 0);
    EXPECT_EQ(conn().scalar(QStringLiteral("select XZ from YP_FB where YPBM=?"), {s("01019999")}).toString(), u("胶囊剂"));
    EXPECT_EQ(form.SideRecordCode(), s("01019999"));
    EXPECT_EQ(form.IndicationsMemo()->toPlainText(), u("用于敏感菌所致的感染"));

    // A drug not saved yet has no side record to write to.
    ASSERT_TRUE(form.AppendRow());
    settle();
    EXPECT_TRUE(form.SideRecordCode().isEmpty());
    EXPECT_FALSE(form.SideRecordEdit(s("XZ"))->isEnabled());
    list.Cancel();
}

TEST_P(DrugEditorTest, PrefixEditsFillTheSupervisionCodeAndItsFlag)
{
    TFormZL_YP form;
    db::Dataset &list = form.List();
    ASSERT_TRUE(list.Locate(s("BM"), {s("01010001")}));
    // The middle of the three edits, so the joined value has an empty place on both sides. The
    // flag turns to T with it, and clearing the edit brings back an empty value and F.
    form.SupervisionEdit(1)->setText(s("8123456"));
    form.SupervisionEditExit(1);
    EXPECT_EQ(field(list, "ID"), s(",8123456,"));
    EXPECT_EQ(field(list, "JG_FLAG"), s("T"));
    form.SupervisionEdit(1)->clear();
    form.SupervisionEditExit(1);
    EXPECT_EQ(field(list, "ID"), QString());
    EXPECT_EQ(field(list, "JG_FLAG"), s("F"));

    // Typed into the grid: several prefixes stay as typed, the flag alone.
    list.FieldByName(s("ID")).SetText(s("8123456,8234567"));
    EXPECT_EQ(field(list, "ID"), s("8123456,8234567"));
    EXPECT_EQ(field(list, "JG_FLAG"), s("F"));
    // A value typed into the grid also goes the other way: it is split at the comma and shown in
    // the first two edits.
    EXPECT_EQ(form.SupervisionEdit(0)->text(), s("8123456"));
    EXPECT_EQ(form.SupervisionEdit(1)->text(), s("8234567"));
    list.FieldByName(s("ID")).SetText(QString());
    EXPECT_EQ(field(list, "JG_FLAG"), s("F"));
}

LUMORA_INSTANTIATE_ENGINES(DrugEditorTest);

} // namespace
} // namespace lumora::masterdata
