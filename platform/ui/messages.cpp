/*
 * Shows prompts as Qt message boxes: a MessageRequest becomes a QMessageBox, and the button
 * clicked is turned back into an Answer through the same table that chose the buttons.
 * installScreenPrompter registers the two objects below with prompts.cpp, and from then on
 * showMessage and runModal reach them through activePrompter unless a script takes precedence.
 * information, warning, error and question just fill in a request for showMessage.
 */
#include "platform/ui/messages.h"

#include <QDialog>
#include <QPointer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <array>

namespace lumora::ui {
namespace {

struct ButtonInfo
{
    Answer answer;
    QMessageBox::StandardButton standard;
    const char *text;
};

// Read in both directions, so each answer needs its own row; an answer without one would be given
// the Ok button by infoOf.
constexpr std::array<ButtonInfo, 5> ButtonTable = {{
    {Answer::Ok, QMessageBox::Ok, "确定"},
    {Answer::Cancel, QMessageBox::Cancel, "取消"},
    {Answer::Yes, QMessageBox::Yes, "是(&Y)"},
    {Answer::No, QMessageBox::No, "否(&N)"},
    {Answer::Retry, QMessageBox::Retry, "重试"},
}};

const ButtonInfo &infoOf(Answer answer)
{
    for (const ButtonInfo &info : ButtonTable)
        if (info.answer == answer)
            return info;
    return ButtonTable.front();
}

QMessageBox::Icon boxIcon(Icon icon)
{
    switch (icon) {
    case Icon::None: return QMessageBox::NoIcon;
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Critical: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

class ScreenPrompter : public Prompter
{
public:
    Answer message(const MessageRequest &request, QWidget *parent) override
    {
        const auto box = buildMessageBox(request, parent);
        box->exec();
        const QMessageBox::StandardButton clicked = box->standardButton(box->clickedButton());
        for (const ButtonInfo &info : ButtonTable)
            if (info.standard == clicked)
                return info.answer;
        // Reached when the clicked button has no row in the table, for instance when there is no
        // clicked button at all.
        return escapeAnswer(request.buttons);
    }

    int modal(QDialog &dialog) override { return dialog.exec(); }
};

// Static storage, because prompts.cpp keeps just the address; its own g_screen is a separate
// pointer.
ScreenPrompter g_screen;

class ScreenBusyIndicator : public BusyIndicator
{
public:
    void begin() override
    {
        // Override cursors need a GUI application; under a plain QCoreApplication, or none, the
        // cast gives null. They stack, so each begin needs its end.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    void end() override
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }
    void clear() override
    {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return;
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
};

ScreenBusyIndicator g_busy;

} // namespace

std::unique_ptr<QMessageBox> buildMessageBox(const MessageRequest &request, QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(request.caption);
    // Messages quote user data ("数量<0"), which must never be taken for markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(request.text);
    box->setIcon(boxIcon(request.icon));

    const QList<Answer> answers = buttonAnswers(request.buttons);
    // Comes before the two calls that pick the default and escape buttons, which find a button by
    // its standard value among those already added.
    for (Answer answer : answers)
        box->addButton(infoOf(answer).standard)->setText(QString::fromUtf8(infoOf(answer).text));
    // A default the buttons do not offer falls back to the first button.
    const Answer defaultAnswer = answers.contains(request.defaultButton) ? request.defaultButton : answers.front();
    // For Yes/No with a requested default of Ok, defaultAnswer is Yes.
    box->setDefaultButton(infoOf(defaultAnswer).standard);
    box->setEscapeButton(infoOf(escapeAnswer(request.buttons)).standard);
    return box;
}

void installScreenPrompter()
{
    setScreenPrompter(&g_screen);
    setBusyIndicator(&g_busy);
    // QPointer becomes null when the widget is destroyed, so a held window then reads as nullptr
    // rather than dangling.
    setWindowHolder([](QWidget *window) -> HeldWindow {
        return [guarded = QPointer<QWidget>(window)] { return guarded.data(); };
    });
}

void information(const QString &text, const QString &caption, QWidget *parent)
{
    showMessage({text, caption, Icon::Information, Buttons::Ok, Answer::Ok}, parent);
}

void warning(const QString &text, const QString &caption, QWidget *parent)
{
    showMessage({text, caption, Icon::Warning, Buttons::Ok, Answer::Ok}, parent);
}

void error(const QString &text, const QString &caption, QWidget *parent)
{
    showMessage({text, caption, Icon::Critical, Buttons::Ok, Answer::Ok}, parent);
}

Answer question(const QString &text, const QString &caption, Buttons buttons, Answer defaultButton, QWidget *parent)
{
    return showMessage({text, caption, Icon::Question, buttons, defaultButton}, parent);
}

// Without any prompter the dialog is still executed, whereas showMessage then puts nothing on the
// screen.
int runModal(QDialog &dialog)
{
    Prompter *active = activePrompter();
    return active ? active->modal(dialog) : dialog.exec();
}

} // namespace lumora::ui
