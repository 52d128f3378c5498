/*
 * Tests the dialog that keeps one initial letter per Chinese character, from its menu registration
 * to its effect on the generated initials. Rows are changed in the dialog's dataset and reach the
 * table GG_HZ with tbSaveClick(); after a successful save core::GetPinyinInitials works with the
 * new rows. The tests compare the dialog's list with a separate read of the table to tell pending
 * changes from written ones. As closing with pending changes raises a question, the answers are
 * queued on a ScriptedResponder beforehand.
 */
#include "masterdata/commands.h"
#include "masterdata/lists/pinyin_table.h"

#include "core/text/codes.h"
#include "testing/core_fixture.h"
#include "platform/text/gbk.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSqlQuery>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace lumora::masterdata {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

QString u(const char *text) { return QString::fromUtf8(text); }

// Characters of the GBK extension, which the code order says nothing about.
QString gbkChar(const char *bytes) { return text::fromGbk(QByteArray(bytes)); }
// The three characters follow one another in byte order, which is also the order expected of the
// list.
const QString kKao = gbkChar("\x81\x40");   // 丂
const QString kShang = gbkChar("\x81\x41"); // 丄
const QString kXia = gbkChar("\x81\x42");   // 丅

class PinyinTableTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAs(QStringLiteral("0001"), QStringLiteral("0001"), u("张三"), QStringLiteral("zhangsan"));
        // Out of order, so the list shows its own order.
        insert(QStringLiteral("GG_HZ"), {{"HZ", kShang}, {"SZM", "Z"}});
        // The third character, kXia, is left out on purpose so that the tests can add it as a new
        // one.
        insert(QStringLiteral("GG_HZ"), {{"HZ", kKao}, {"SZM", "K"}});
    }

    // "HZ=SZM" of every stored row, read on another connection.
    QStringList stored()
    {
        QStringList rows;
        QSqlQuery q = conn().query(QStringLiteral("select HZ,SZM from GG_HZ"));
        while (q.next())
            rows << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
        // The query names no order, so the rows are sorted here. Comparison goes by code point,
        // U+4E02, U+4E04, U+4E05, and expected lists have to be written in that order.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Keeps the dataset's own order, unlike stored(), so a wrong order shows. It walks the cursor
    // to the end; a caller that edits afterwards has to position it again.
    static QStringList listed(db::Dataset &ds)
    {
        QStringList rows;
        for (ds.First(); !ds.Eof(); ds.Next())
            rows << ds.FieldByName(QStringLiteral("HZ")).AsString() + QLatin1Char('=')
                        + ds.FieldByName(QStringLiteral("SZM")).AsString();
        return rows;
    }
    static QString row(const QString &hz, const char *szm) { return hz + QLatin1Char('=') + QLatin1String(szm); }
    // Goes through SetText as typing does. ASSERT_TRUE needs a function returning void and leaves
    // this helper only, so the calling test goes on after a failure here.
    static void append(TFormZL_PY &form, const QString &hz, const char *szm)
    {
        ASSERT_TRUE(form.AppendRow());
        form.List().FieldByName(QStringLiteral("HZ")).SetText(hz);
        form.List().FieldByName(QStringLiteral("SZM")).SetText(QLatin1String(szm));
    }
};

TEST_P(PinyinTableTest, TheMenuOpensTheModalListInCharacterOrder)
{
    forms::ModuleRegistry modules;
    RegisterMasterData(modules);
    const core::FormCommands &commands = modules.commands();
    const auto it = std::find_if(commands.begin(), commands.end(),
                                 [](const core::FormCommand &c) { return c.command == QLatin1String("ZL_PY"); });
    ASSERT_NE(it, commands.end());
    // The command is registered with a dialog factory and no form factory, which is what makes the
    // menu open it modally.
    ASSERT_FALSE(it->form);
    ASSERT_TRUE(it->dialog);
    // Created without a parent, so the unique_ptr is its only owner here.
    std::unique_ptr<QDialog> dialog(it->dialog(nullptr));
    auto *form = dynamic_cast<TFormZL_PY *>(dialog.get());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), u("拼音首字"));
    EXPECT_TRUE(form->IsModal());
    // The fixture inserted kShang before kKao, so this order can't come from the insertion.
    EXPECT_EQ(listed(form->List()), (QStringList{row(kKao, "K"), row(kShang, "Z")}));
    EXPECT_EQ(form->Grid()->columnByField(QStringLiteral("HZ"))->title(), u("汉字"));
    EXPECT_EQ(form->Grid()->columnByField(QStringLiteral("SZM"))->title(), u("首字母"));
    for (ToolButtonFlag b : {TB_SAVE, TB_EXPORT, TB_PRINT, TB_EXIT})
        EXPECT_NE(form->ToolButton(b), nullptr) << b;
    for (ToolButtonFlag b : {TB_IMPORT, TB_PINYIN, TB_LAYOUT})
        EXPECT_EQ(form->ToolButton(b), nullptr) << b;
}

TEST_P(PinyinTableTest, ChangesWaitForTheSaveAndThenTeachTheInitials)
{
    TFormZL_PY form;
    db::Dataset &list = form.List();
    // The table has no row for kXia yet, so the generator skips it and returns the letters of the
    // two known characters.
    EXPECT_EQ(core::GetPinyinInitials(kXia + u("黄芪")), QStringLiteral("HQ"));

    // A new row takes nothing but what is typed.
    ASSERT_TRUE(form.AppendRow());
    EXPECT_TRUE(list.FieldByName(QStringLiteral("HZ")).AsString().isEmpty());
    EXPECT_TRUE(list.FieldByName(QStringLiteral("SZM")).AsString().isEmpty());
    list.FieldByName(QStringLiteral("HZ")).SetText(kXia);
    list.FieldByName(QStringLiteral("SZM")).SetText(QStringLiteral("X"));
    // Moves away from the row just typed, and its values stay pending. The test thus collects an
    // insert, an update and a delete for a single save.
    ASSERT_TRUE(list.Locate(QStringLiteral("HZ"), {kShang}));
    list.FieldByName(QStringLiteral("SZM")).SetText(QStringLiteral("S"));
    ASSERT_TRUE(list.Locate(QStringLiteral("HZ"), {kKao}));
    ASSERT_TRUE(form.DeleteRow());
    EXPECT_EQ(stored(), (QStringList{row(kKao, "K"), row(kShang, "Z")})) << "nothing is written before the save";

    ScriptedResponder responder;
    responder.expectMessage(u("保存成功！"), Answer::Ok).withCaption(u("提示："));
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored(), (QStringList{row(kShang, "S"), row(kXia, "X")}));
    EXPECT_FALSE(form.Editor().hasPendingChanges());

    // Every later generation of initials knows the new character and forgets the deleted one.
    EXPECT_EQ(core::GetPinyinInitials(kXia + u("黄芪")), QStringLiteral("XHQ"));
    // kShang now has the letter "S" in place of "Z". kKao was deleted and adds nothing, so two
    // characters give one letter.
    EXPECT_EQ(core::GetPinyinInitials(kShang + kKao), QStringLiteral("S"));

    // Nothing pending: nothing written, and still a success.
    responder.expectMessage(u("保存成功！"), Answer::Ok).withCaption(u("提示："));
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored(), (QStringList{row(kShang, "S"), row(kXia, "X")}));
}

TEST_P(PinyinTableTest, AFailingSaveWritesNothingAndKeepsTheChanges)
{
    TFormZL_PY form;
    db::Dataset &list = form.List();
    ASSERT_TRUE(list.Locate(QStringLiteral("HZ"), {kShang}));
    list.FieldByName(QStringLiteral("SZM")).SetText(QStringLiteral("S"));
    append(form, kXia, "X");
    // The dialog does not look for a second row of a character; the table's key refuses it.
    append(form, kKao, "Q");

    ScriptedResponder responder;
    responder.expectMessage(u("保存失败！原因："), Answer::Ok, MatchMode::Contains)
        .withCaption(u("提示："))
        .withIcon(ui::Icon::Warning);
    EXPECT_FALSE(form.tbSaveClick());
    // The changed letter of kShang and the new kXia were valid, yet they are not stored either:
    // the save is one unit.
    EXPECT_EQ(stored(), (QStringList{row(kKao, "K"), row(kShang, "Z")}));
    EXPECT_TRUE(form.Editor().hasPendingChanges());
    // Two loaded rows and two appended ones, including the refused one.
    EXPECT_EQ(list.RecordCount(), 4);

    // Without the second row the same changes go in.
    ASSERT_TRUE(list.Locate(QStringLiteral("SZM"), {QStringLiteral("Q")}));
    // The row was not written before, so deleting it takes its insert out of the batch and the
    // rest can be saved.
    ASSERT_TRUE(form.DeleteRow());
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored(), (QStringList{row(kKao, "K"), row(kShang, "S"), row(kXia, "X")}));
}

TEST_P(PinyinTableTest, EscWithPendingChangesAsksBeforeClosing)
{
    TFormZL_PY form;
    // sendEvent does not take ownership, so one event on the stack serves both dialogs.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    {
        // Nothing changed: Esc closes without a question.
        TFormZL_PY unchanged;
        // No message is queued, as none may appear for an unchanged list.
        ScriptedResponder responder;
        QCoreApplication::sendEvent(&unchanged, &esc);
        EXPECT_FALSE(unchanged.List().Active()) << "closing closes the table";
    }
    append(form, kXia, "X");
    ScriptedResponder responder;
    const QString question = u("数据还没有保存，您确信要退出吗？");
    responder.expectMessage(question, Answer::No).withCaption(u("提示"));
    QCoreApplication::sendEvent(&form, &esc);
    // After No the dataset is still open and the pending row survives, so the user can go on
    // editing.
    EXPECT_TRUE(form.List().Active());
    EXPECT_TRUE(form.Editor().hasPendingChanges());
    responder.expectMessage(question, Answer::Yes);
    // close() raises the same question as Esc, so the two ways out are guarded alike.
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.List().Active());
    // Leaving with Yes drops the appended row.
    EXPECT_EQ(stored(), (QStringList{row(kKao, "K"), row(kShang, "Z")}));
}

// Supplies the engines as test parameters; without it the TEST_P bodies above have nothing to run
// with.
LUMORA_INSTANTIATE_ENGINES(PinyinTableTest);

} // namespace
} // namespace lumora::masterdata
