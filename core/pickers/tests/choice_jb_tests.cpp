/*
 * Exercises the disease picker against a real database: filtering and choosing, adding rows under
 * a category, and refusing to delete a disease in use. The fixture stores four categories and
 * three diseases; the tests then drive the dialog through its key events, tree and navigator
 * calls, while a ScriptedResponder answers the message boxes and modal dialogs. Edits stay in the
 * picker's dataset until btSaveClick, so the tests compare the rows in the list with what count()
 * reads from the tables.
 */
#include "core/pickers/choice_jb.h"

#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>

namespace lumora::core {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

QString u(const char *text) { return QString::fromUtf8(text); }

// Walks the dataset itself, so the cursor is left at the end. A test that needs a particular
// current row has to position the list again afterwards.
QStringList codesOf(db::Dataset &ds)
{
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldByName(QStringLiteral("BM")).AsString();
    return out;
}

// Selects through setCurrentItem, so the picker's own change handling reloads the list as it would
// for the user. A null result means the tree has no such node, which one test uses to show that a
// category is not offered.
QTreeWidgetItem *selectNode(QTreeWidget *tree, const QString &code)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (TreeNodeCode(*it) == code) {
            tree->setCurrentItem(*it);
            return *it;
        }
    return nullptr;
}

class DiseasePickerTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAs(QStringLiteral("0001"), QStringLiteral("01"), u("张三"), QStringLiteral("zs"));
        // FL names the parent category, with "*" at the top level, and CC is the depth: "0101"
        // lies under "01" at depth 1. The last category is disabled.
        const struct
        {
            const char *bm, *mc, *fl;
            int cc;
            const char *enabled;
        } categories[] = {
            {"01", "呼吸系统", "*", 0, "T"}, {"0101", "上呼吸道", "01", 1, "T"}, {"02", "消化系统", "*", 0, "T"},
            {"03", "停用类别", "*", 0, "F"},
        };
        for (const auto &c : categories)
            insert(QStringLiteral("BM_JBLB"),
                   {{"BM", c.bm}, {"MC", u(c.mc)}, {"FL", c.fl}, {"CC", c.cc}, {"QY_FLAG", c.enabled}});
        const struct
        {
            const char *bm, *mc, *jp, *lb;
        } diseases[] = {
            {"01010001", "感冒", "GM", "0101"}, {"01010002", "咳嗽", "KS", "0101"}, {"020001", "胃炎", "WY", "02"},
        };
        for (const auto &d : diseases)
            insert(QStringLiteral("BM_JB"), {{"BM", d.bm}, {"MC", u(d.mc)}, {"JP", d.jp}, {"LB", d.lb}, {"QY_FLAG", "T"}});
    }

    // Reads the stored tables, not the picker's dataset, and so tells a written row from one that
    // is merely pending.
    int count(const QString &sql, const QVariantList &params = {}) { return conn().scalar(sql, params).toInt(); }
};

TEST_P(DiseasePickerTest, ChooseDiseaseFiltersAtOnceAndLeavesTheCallerAloneOnCancel)
{
    QString code = QStringLiteral("kept"), name = QStringLiteral("kept too");
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormChoiceJB"), [](QDialog &d) {
            auto &picker = static_cast<TFormChoiceJB &>(d);
            EXPECT_EQ(picker.windowTitle(), u("<<疾病>>选择"));
            // Lower-case "ks" finds the row whose initials are "KS", so the match ignores case.
            EXPECT_EQ(codesOf(picker.List()), QStringList{"01010002"}) << "the argument filters the initials";
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(picker.FilterText(), &esc);
            return d.result();
        });
        EXPECT_FALSE(ChooseDisease(code, name, QStringLiteral("ks")));
    }
    EXPECT_EQ(code, QStringLiteral("kept"));
    EXPECT_EQ(name, QStringLiteral("kept too"));

    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormChoiceJB"), [](QDialog &d) {
            auto &picker = static_cast<TFormChoiceJB &>(d);
            // The code matches from its beginning, the name anywhere.
            picker.FilterText()->setText(QStringLiteral("0101"));
            EXPECT_EQ(codesOf(picker.List()), (QStringList{"01010001", "01010002"}));
            picker.FilterText()->setText(u("炎"));
            EXPECT_EQ(codesOf(picker.List()), QStringList{"020001"});
            // "0001" occurs inside each of the three codes but begins none of them, so a code
            // match that was not tied to the start would list them all.
            picker.FilterText()->setText(QStringLiteral("0001"));
            EXPECT_TRUE(codesOf(picker.List()).isEmpty());
            picker.FilterText()->clear();
            // A category lists itself and what lies below it.
            EXPECT_TRUE(selectNode(picker.Tree(), QStringLiteral("01")));
            // No disease is stored directly under "01"; both rows belong to its child "0101".
            EXPECT_EQ(codesOf(picker.List()), (QStringList{"01010001", "01010002"}));
            // Moves to "01010002", the row the plus key is expected to choose.
            picker.List().Last();
            QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
            QApplication::sendEvent(picker.FilterText(), &plus);
            EXPECT_TRUE(picker.FilterText()->text().isEmpty());
            return d.result();
        });
        EXPECT_TRUE(ChooseDisease(code, name, QString()));
    }
    EXPECT_EQ(code, QStringLiteral("01010002"));
    EXPECT_EQ(name, u("咳嗽"));
}

TEST_P(DiseasePickerTest, EditingAddsUnderALowestCategoryAndSavesInOneTransaction)
{
    TFormChoiceJB picker(nullptr, QString());
    EXPECT_EQ(codesOf(picker.List()).size(), 3);
    // Disabled categories are not offered.
    EXPECT_EQ(selectNode(picker.Tree(), QStringLiteral("03")), nullptr);

    const struct
    {
        // "%" is the code of the tree's root node. "01" is refused for another reason: it has the
        // child "0101", and new diseases go under lowest categories only.
        const char *node, *message;
    } refusals[] = {{"%", "请先在左侧窗口中选择具体的[疾病类别]！"}, {"01", "请先在左侧窗口中选择[01.呼吸系统]的最下一级类别！"}};
    for (const auto &r : refusals) {
        ASSERT_TRUE(selectNode(picker.Tree(), QString::fromUtf8(r.node))) << r.node;
        ScriptedResponder responder;
        responder.expectMessage(u(r.message), Answer::Ok).withCaption(u("提示：")).withIcon(ui::Icon::Warning);
        EXPECT_FALSE(picker.NavigatorInsert()) << r.node;
    }
    // "01" is still current after the second refusal. Sub-nodes are added on a click, so this call
    // is what makes "0101" available to the next line.
    picker.TreeViewClick(picker.Tree()->currentItem());
    ASSERT_TRUE(selectNode(picker.Tree(), QStringLiteral("0101")));
    ASSERT_TRUE(picker.NavigatorInsert());
    db::Dataset &list = picker.List();
    // The category already holds "01010001" and "01010002". The second insert further down gets
    // 0004, so numbering also counts the row that is still unsaved.
    EXPECT_EQ(list.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("01010003"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("LB")).AsString(), QStringLiteral("0101"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("QY_FLAG")).AsString(), QStringLiteral("T"));
    list.FieldByName(QStringLiteral("MC")).SetAsString(u("鼻炎"));
    // Setting the name fills the initials.
    EXPECT_EQ(list.FieldByName(QStringLiteral("JP")).AsString(), QStringLiteral("BY"));
    ASSERT_TRUE(picker.NavigatorInsert());
    EXPECT_EQ(list.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("01010004"));
    list.FieldByName(QStringLiteral("MC")).SetAsString(u("咽炎"));
    list.FieldByName(QStringLiteral("BM")).Clear();

    // A row without its code is refused before anything is written.
    {
        ScriptedResponder responder;
        responder.expectMessage(u("当前行的[编码]还没有填呢！"), Answer::Ok).withCaption(u("提示："));
        EXPECT_FALSE(picker.btSaveClick());
    }
    list.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("01010004"));

    // Another computer takes "01010004" meanwhile: nothing of the save stays.
    conn().execute(QStringLiteral("insert into BM_JB (BM,MC,LB,QY_FLAG) values (?,?,?,?)"),
                   {QStringLiteral("01010004"), u("喉炎"), QStringLiteral("0101"), QStringLiteral("T")});
    {
        ScriptedResponder responder;
        responder.expectMessage(u("保存失败！"), Answer::Ok, MatchMode::Contains).withCaption(u("提示："));
        EXPECT_FALSE(picker.btSaveClick());
    }
    // "01010003" had no conflict of its own. Its absence shows that the failure of the other row
    // rolled back the whole save.
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_JB where BM=?"), {QStringLiteral("01010003")}), 0);
    // The changes must outlive the failed save, because the retry below writes them without typing
    // them again.
    EXPECT_TRUE(list.UpdatesPending());

    conn().execute(QStringLiteral("delete from BM_JB where BM=?"), {QStringLiteral("01010004")});
    {
        ScriptedResponder responder;
        responder.expectMessage(u("保存成功！"), Answer::Ok);
        EXPECT_TRUE(picker.btSaveClick());
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_JB where LB=? and JP=?"), {QStringLiteral("0101"), QStringLiteral("BY")}), 1);
    // Two seeded rows plus the two saved ones.
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_JB where LB=?"), {QStringLiteral("0101")}), 4);
}

TEST_P(DiseasePickerTest, ADiseaseInUseIsNotDeleted)
{
    // A prescription table that refers to diseases, known to the account set's catalogue.
    main().execute(QStringLiteral("create table TEST_JBYY (ID varchar(30) not null primary key, JBBM varchar(20))"));
    // The two catalogue rows lead the usage check to the test table: GG_TB_MX names the column
    // that holds the disease code, and GG_TB_ZB supplies the display name quoted in the refusal.
    insert(QStringLiteral("GG_TB_ZB"), {{"TableName", "TEST_JBYY"}, {"DisplayName", u("处方单主表")}});
    insert(QStringLiteral("GG_TB_MX"), {{"TableName", "TEST_JBYY"}, {"MC", "JBBM"}});
    main().execute(QStringLiteral("insert into TEST_JBYY (ID,JBBM) values (?,?)"), {QStringLiteral("C1"), QStringLiteral("020001")});

    TFormChoiceJB picker(nullptr, QString());
    ASSERT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("020001")}));
    {
        ScriptedResponder responder;
        responder.expectMessage(u("该[疾病]在[处方单主表]中已使用，不能删除！"), Answer::Ok).withCaption(u("提示："));
        EXPECT_FALSE(picker.NavigatorDelete());
    }
    ASSERT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("01010001")}));
    EXPECT_TRUE(picker.NavigatorDelete());
    {
        ScriptedResponder responder;
        responder.expectMessage(u("保存成功！"), Answer::Ok);
        EXPECT_TRUE(picker.btSaveClick());
    }
    // Three seeded diseases less the unused one; the refused one is still stored.
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_JB")), 2);
}

// Parameterised tests run only through an instantiation, here once for each engine the macro
// lists.
LUMORA_INSTANTIATE_ENGINES(DiseasePickerTest);

} // namespace
} // namespace lumora::core
