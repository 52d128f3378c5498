/*
 * Exercises ScriptedResponder, which answers prompts from a list of expectations, records them,
 * and reports a test failure for a prompt that does not fit or an expectation left over. Many
 * tests provoke those failures on purpose and capture them with gtest's spi helpers. Leftovers are
 * reported by the destructor, so such tests create the responder inside the captured block, where
 * its end of life is captured too.
 */
#include "testing/responder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>

namespace lumora::testing {
namespace {

using ui::Answer;
using ui::Buttons;
using ui::Icon;

// Collects the failures `body` reports instead of failing this test.
QStringList failuresOf(const std::function<void()> &body)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        // Failures raised on this thread while the reporter lives go into `results`. The inner
        // scope ends before they are read, which restores normal reporting, while `results` is
        // declared outside it and survives.
        body();
    }
    QStringList messages;
    for (int i = 0; i < results.size(); ++i)
        messages << QString::fromStdString(results.GetTestPartResult(i).message());
    return messages;
}

} // namespace

namespace sales {
// A dialog class in a namespace, as the programs' dialogs are.
class TFormQuantity : public QDialog
{
    Q_OBJECT
public:
    TFormQuantity()
    {
        // A member can have the dialog as its Qt parent: members are destroyed before the QDialog
        // base, and a dying widget removes itself from its parent's children, so it is not deleted
        // twice.
        m_quantity.setParent(this);
        m_quantity.setObjectName("Edit_SL");
    }
    QLineEdit m_quantity;
};
} // namespace sales

namespace {

TEST(ScriptedResponder, AnswersExpectedMessagesInOrder)
{
    ScriptedResponder responder;
    responder.expectMessage("确定要删除该单据吗？", Answer::Yes).withCaption("提示：").withIcon(Icon::Question);
    // Contains lets the fragment 已删除 match the whole text 单据 CG0001 已删除。 whose number a script
    // need not know.
    responder.expectMessage("已删除", Answer::Ok, MatchMode::Contains).withButtons(Buttons::Ok);

    EXPECT_EQ(ui::question("确定要删除该单据吗？", "提示：", Buttons::YesNo, Answer::No), Answer::Yes);
    ui::information("单据 CG0001 已删除。");

    ASSERT_EQ(responder.prompts().size(), 2);
    const auto &first = responder.prompts().at(0);
    EXPECT_EQ(first.text, "确定要删除该单据吗？");
    EXPECT_EQ(first.caption, "提示：");
    EXPECT_EQ(first.icon, Icon::Question);
    EXPECT_EQ(first.buttons, Buttons::YesNo);
    // The record keeps the default the caller asked for, No, although the scripted answer was Yes.
    EXPECT_EQ(first.defaultButton, Answer::No);
    EXPECT_EQ(responder.prompts().at(1).text, "单据 CG0001 已删除。");
}

TEST(ScriptedResponder, UnexpectedPromptsFailAndGetTheEscapeAnswer)
{
    const struct
    {
        Buttons buttons;
        Answer answer;
    } cases[] = {
        {Buttons::YesNo, Answer::No},
        {Buttons::YesNoCancel, Answer::Cancel},
        {Buttons::OkCancel, Answer::Cancel},
        {Buttons::Ok, Answer::Ok},
    };
    for (const auto &c : cases) {
        // Retry is offered by none of the cases, so a value left unassigned would show up in the
        // comparison below.
        Answer answer = Answer::Retry;
        // The default passed is Yes throughout, so getting No for YesNo shows that the escape
        // answer is used and not the default. The macro also demands exactly one failure.
        EXPECT_NONFATAL_FAILURE(
            {
                ScriptedResponder responder;
                answer = ui::showMessage({"库存不足，继续吗？", "提示：", Icon::Question, c.buttons, Answer::Yes});
            },
            "库存不足，继续吗？");
        EXPECT_EQ(answer, c.answer);
    }

    // Starts at -1 because Rejected is 0, which an untouched zero could not be told from.
    int result = -1;
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedResponder responder;
            QDialog dialog;
            dialog.setObjectName("DlgOther");
            result = ui::runModal(dialog);
        },
        "DlgOther");
    EXPECT_EQ(result, QDialog::Rejected);
}

// Each case differs from its script in one respect. The first differs by just the closing ！, which
// shows that expectMessage compares the whole text unless told otherwise.
TEST(ScriptedResponder, MismatchesFailAndStayExpected)
{
    const struct
    {
        const char *why;
        std::function<void(ScriptedResponder &)> script;
        std::function<void()> prompt;
    } cases[] = {
        {"other text", [](ScriptedResponder &r) { r.expectMessage("保存成功", Answer::Ok); },
         [] { ui::information("保存成功！"); }},
        {"other caption", [](ScriptedResponder &r) { r.expectMessage("保存成功", Answer::Ok).withCaption("提示："); },
         [] { ui::information("保存成功", "提示"); }},
        {"other icon", [](ScriptedResponder &r) { r.expectMessage("保存成功", Answer::Ok).withIcon(Icon::Warning); },
         [] { ui::information("保存成功"); }},
        {"dialog expected", [](ScriptedResponder &r) { r.expectDialog("QDialog", [](QDialog &) { return 1; }); },
         [] { ui::information("保存成功"); }},
        {"message expected", [](ScriptedResponder &r) { r.expectMessage("保存成功", Answer::Ok); },
         [] {
             QDialog dialog;
             ui::runModal(dialog);
         }},
    };
    for (const auto &c : cases) {
        // The responder is local to the body, so its destructor runs while failures are still
        // being collected.
        const QStringList failures = failuresOf([&] {
            ScriptedResponder responder;
            c.script(responder);
            c.prompt();
        });
        // Two failures per case, in order: the prompt that did not fit, then the expectation the
        // destructor finds still waiting. The second proves that a mismatch does not use the
        // expectation up.
        ASSERT_EQ(failures.size(), 2) << c.why << ": " << failures.join("\n").toStdString();
        EXPECT_TRUE(failures.at(0).contains("unexpected")) << c.why << ": " << failures.at(0).toStdString();
        EXPECT_TRUE(failures.at(1).contains("never shown")) << c.why << ": " << failures.at(1).toStdString();
    }
}

TEST(ScriptedResponder, AnswerTheMessageDoesNotOfferFails)
{
    Answer answer = Answer::Retry;
    // Exactly one failure is allowed, so the expectation counts as met even though its answer is
    // unusable; otherwise the destructor would add a second.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedResponder responder;
            responder.expectMessage("已保存", Answer::Yes);
            ui::information("已保存");
        },
        "not a button");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedResponder responder;
            responder.expectMessage("删除吗？", Answer::Ok);
            answer = ui::question("删除吗？");
        },
        "not a button");
    // The scripted Ok is not handed on: the question offers Yes and No, and the caller gets No.
    EXPECT_EQ(answer, Answer::No);
}

// Nothing is prompted here, so the failure comes from the destructor at the end of each block and
// names the text or class that was awaited.
TEST(ScriptedResponder, UnmetExpectationsFailAtDestruction)
{
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedResponder responder;
            responder.expectMessage("从未出现的提示", Answer::Ok);
        },
        "从未出现的提示");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedResponder responder;
            responder.expectDialog("TFormNeverShown", [](QDialog &) { return 1; });
        },
        "TFormNeverShown");
}

TEST(ScriptedResponder, ScriptedDialogIsFilledAndItsResultReturned)
{
    ScriptedResponder responder;
    bool visibleWhileActing = false;
    // This expectation is already taken when its function runs, so the message raised inside it
    // meets the next one, 数量已修改. That is why the message is scripted between the dialogs.
    responder.expectDialog("TFormQuantity", [&](QDialog &dialog) {
        visibleWhileActing = dialog.isVisible();
        dialog.findChild<QLineEdit *>("Edit_SL")->setText("12");
        // Prompts raised from inside the dialog take the next expectations.
        ui::information("数量已修改");
        return int(QDialog::Accepted);
    });
    responder.expectMessage("数量已修改", Answer::Ok);
    // A dialog can be named by its bare class name, as above, by its qualified name, by a base
    // class or by its object name; the four dialog expectations cover one each.
    responder.expectDialog("lumora::testing::sales::TFormQuantity", [](QDialog &) { return 5; });
    responder.expectDialog("QDialog", [](QDialog &) { return int(QDialog::Rejected); });
    responder.expectDialog("DlgByName", [](QDialog &) { return 9; });

    sales::TFormQuantity form;
    form.setWindowTitle("修改数量");
    EXPECT_EQ(ui::runModal(form), QDialog::Accepted);
    EXPECT_TRUE(visibleWhileActing);
    // The dialog was visible while the script acted on it and must be hidden again once runModal
    // returns.
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.m_quantity.text(), "12");
    EXPECT_EQ(ui::runModal(form), 5);
    EXPECT_EQ(ui::runModal(form), QDialog::Rejected); // matched through its base class

    QDialog named;
    named.setObjectName("DlgByName");
    EXPECT_EQ(ui::runModal(named), 9);

    // Four dialogs plus the message raised inside the first. That dialog is recorded ahead of its
    // message, hence indexes 0 and 1.
    ASSERT_EQ(responder.prompts().size(), 5);
    EXPECT_EQ(responder.prompts().at(0).kind, ScriptedResponder::Prompt::Kind::Dialog);
    EXPECT_EQ(responder.prompts().at(0).text, "lumora::testing::sales::TFormQuantity");
    EXPECT_EQ(responder.prompts().at(0).caption, "修改数量");
    EXPECT_EQ(responder.prompts().at(1).kind, ScriptedResponder::Prompt::Kind::Message);
    EXPECT_EQ(responder.prompts().at(4).text, "DlgByName");
}

TEST(ScriptedResponder, NestsAndPutsBackWhatItReplaced)
{
    ScriptedResponder outer;
    {
        // Takes over from `outer` until the block ends, when its destructor puts `outer` back.
        ScriptedResponder inner;
        inner.expectMessage("内层", Answer::Ok);
        ui::information("内层");
    }
    outer.expectMessage("外层", Answer::Ok);
    ui::information("外层");
    // One, not two: the prompt answered by `inner` was not recorded here.
    EXPECT_EQ(outer.prompts().size(), 1);

    // Take the outer one out and back: it was installed over the real prompter.
    ui::Prompter *current = ui::setPrompter(nullptr);
    EXPECT_EQ(current, &outer);
    // setPrompter returns what it replaces, here the null installed just before.
    EXPECT_EQ(ui::setPrompter(current), nullptr);
}

} // namespace
} // namespace lumora::testing

#include "responder_tests.moc"
