/*
 * Checks that a message request turns into the right QMessageBox and that the user's reaction
 * comes back as the right answer. Boxes are first built and inspected unshown, then put up for
 * real and answered by key or click. Because showMessage and runModal block until there is a
 * result, the reaction is queued on a timer before the call and runs in the event loop inside it.
 * In the last test a ScriptedResponder answers instead and records what the convenience functions
 * asked for.
 */
#include "platform/ui/messages.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace lumora::ui {
namespace {

// Sorting makes the comparison independent of the order in which the box lists its buttons.
// Expected lists must follow QString's code unit order: 取消 (U+53D6) before 否 (U+5426) before 是
// (U+662F).
QStringList buttonTexts(const QMessageBox &box)
{
    QStringList texts;
    for (QAbstractButton *button : box.buttons())
        texts << button->text();
    texts.sort();
    return texts;
}

TEST(MessageBox, IsBuiltAsTheCallerAsks)
{
    const struct
    {
        MessageRequest request;
        QMessageBox::Icon icon;
        QStringList texts; // sorted
        QString defaultText;
        QString escapeText;
    } cases[] = {
        {{"已保存", "提示", Icon::Information, Buttons::Ok, Answer::Ok}, QMessageBox::Information, {"确定"}, "确定", "确定"},
        {{"继续吗？", "提示：", Icon::Question, Buttons::OkCancel, Answer::Cancel}, QMessageBox::Question,
         {"取消", "确定"}, "取消", "取消"},
        {{"删除吗？", "警告", Icon::Warning, Buttons::YesNo, Answer::No}, QMessageBox::Warning, {"否(&N)", "是(&Y)"},
         "否(&N)", "否(&N)"},
        {{"保存修改吗？", "", Icon::Question, Buttons::YesNoCancel, Answer::Yes}, QMessageBox::Question,
         {"取消", "否(&N)", "是(&Y)"}, "是(&Y)", "取消"},
        {{"连接失败", "错误", Icon::Critical, Buttons::RetryCancel, Answer::Retry}, QMessageBox::Critical,
         {"取消", "重试"}, "重试", "取消"},
        {{"无图标", "提示", Icon::None, Buttons::Ok, Answer::Ok}, QMessageBox::NoIcon, {"确定"}, "确定", "确定"},
        // A default the buttons lack falls back to the first button.
        {{"x", "提示", Icon::Question, Buttons::YesNo, Answer::Cancel}, QMessageBox::Question, {"否(&N)", "是(&Y)"},
         "是(&Y)", "否(&N)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.request.text.toStdString());
        // Declared before the box so that it is destroyed after it and the box's parent pointer
        // stays valid throughout.
        QWidget parent;
        const auto box = buildMessageBox(c.request, &parent);
        EXPECT_EQ(box->parentWidget(), &parent);
        EXPECT_EQ(box->windowTitle(), c.request.caption);
        EXPECT_EQ(box->text(), c.request.text);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(buttonTexts(*box), c.texts);
        // Asserted rather than expected, since the next line dereferences the pointer.
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), c.defaultText);
        ASSERT_NE(box->escapeButton(), nullptr);
        EXPECT_EQ(box->escapeButton()->text(), c.escapeText);
    }
}

// Runs `act` on the message box once showMessage has put it up.
void whenBoxShows(std::function<void(QMessageBox &)> act)
{
    // Call this before showMessage, which blocks: the timer ticks in the box's own event loop and
    // polls until the active modal widget is a message box. It stops before acting, so `act` runs
    // once even if it spins the event loop again. The timer is freed with deleteLater because this
    // code runs inside its own signal.
    auto *timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*box);
        }
    });
    timer->start();
}

// Sends the press alone, straight to the widget whichever child has the focus. sendEvent delivers
// before it returns, so the event can live on the stack.
void pressKey(QWidget &widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

TEST(ShowMessage, KeysAndClicksAnswerOnScreen)
{
    const struct
    {
        Buttons buttons;
        Answer defaultButton;
        Answer onEscape;
    } cases[] = {
        {Buttons::Ok, Answer::Ok, Answer::Ok},
        {Buttons::OkCancel, Answer::Ok, Answer::Cancel},
        {Buttons::YesNo, Answer::Yes, Answer::No},
        {Buttons::YesNoCancel, Answer::No, Answer::Cancel},
        {Buttons::RetryCancel, Answer::Retry, Answer::Cancel},
    };
    for (const auto &c : cases) {
        const MessageRequest request{"真的吗？", "提示", Icon::Question, c.buttons, c.defaultButton};
        EXPECT_EQ(escapeAnswer(c.buttons), c.onEscape);

        // Queued anew for each showMessage, as one call of whenBoxShows serves one box.
        whenBoxShows([](QMessageBox &box) { pressKey(box, Qt::Key_Escape); });
        EXPECT_EQ(showMessage(request), c.onEscape);

        whenBoxShows([](QMessageBox &box) { pressKey(box, Qt::Key_Return); });
        EXPECT_EQ(showMessage(request), c.defaultButton);
    }

    // No is neither the default here (Yes) nor the escape answer (Cancel), so it can only come
    // from the click.
    whenBoxShows([](QMessageBox &box) { box.button(QMessageBox::No)->click(); });
    EXPECT_EQ(question("保存吗？", "提示", Buttons::YesNoCancel, Answer::Yes), Answer::No);
}

TEST(RunModal, ReturnsTheDialogsResult)
{
    QDialog dialog;
    // Fires once runModal is running its event loop. 7 is neither Accepted (1) nor Rejected (0),
    // so it shows that the result is passed through unchanged.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.done(7); });
    EXPECT_EQ(runModal(dialog), 7);
}

TEST(Convenience, UsesTheUsualDefaults)
{
    using Prompt = lumora::testing::ScriptedResponder::Prompt;
    lumora::testing::ScriptedResponder responder;
    responder.expectMessage("a", Answer::Ok);
    responder.expectMessage("b", Answer::Ok);
    responder.expectMessage("c", Answer::Ok);
    responder.expectMessage("d", Answer::No);
    responder.expectMessage("e", Answer::Ok);
    information("a");
    warning("b");
    error("c", "错误");
    EXPECT_EQ(question("d"), Answer::No);
    EXPECT_EQ(question("e", "提示：", Buttons::OkCancel, Answer::Ok), Answer::Ok);

    const struct
    {
        QString caption;
        Icon icon;
        Buttons buttons;
        Answer defaultButton;
    } expected[] = {
        {"提示", Icon::Information, Buttons::Ok, Answer::Ok},
        {"提示", Icon::Warning, Buttons::Ok, Answer::Ok},
        {"错误", Icon::Critical, Buttons::Ok, Answer::Ok},
        {"提示", Icon::Question, Buttons::YesNo, Answer::No},
        {"提示：", Icon::Question, Buttons::OkCancel, Answer::Ok},
    };
    // Asserted so that the indexing below stays within the recorded prompts.
    ASSERT_EQ(responder.prompts().size(), qsizetype(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Prompt &p = responder.prompts().at(qsizetype(i));
        EXPECT_EQ(p.kind, Prompt::Kind::Message);
        EXPECT_EQ(p.caption, expected[i].caption) << i;
        EXPECT_EQ(p.icon, expected[i].icon) << i;
        EXPECT_EQ(p.buttons, expected[i].buttons) << i;
        EXPECT_EQ(p.defaultButton, expected[i].defaultButton) << i;
    }
}

} // namespace
} // namespace lumora::ui
