#pragma once

#include <QList>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// What a message asks and who answers it, with no widget: rules below the forms ask through
// here, the screen's boxes (platform/ui/messages.h) or a test's script answer.
namespace lumora::ui {

enum class Icon { None, Information, Warning, Critical, Question };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class Answer { Ok, Cancel, Yes, No, Retry };

struct MessageRequest
{
    QString text;
    QString caption;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    Answer defaultButton = Answer::Ok;
};

// Shows the message with the caption, icon and default button exactly as given.
Answer showMessage(const MessageRequest &request, QWidget *parent = nullptr);

// The answers the buttons offer, in the order they are shown.
QList<Answer> buttonAnswers(Buttons buttons);

// What Escape (or closing the box) answers: Cancel when there is a Cancel button, No for
// Yes/No, Ok for Ok.
Answer escapeAnswer(Buttons buttons);

// Who actually puts prompts in front of the user; tests install a scripted one.
class Prompter
{
public:
    virtual ~Prompter() = default;
    virtual Answer message(const MessageRequest &request, QWidget *parent) = 0;
    virtual int modal(QDialog &dialog) = 0;
};

// Installs `prompter` and returns the one it replaces (nullptr when that was the real one);
// nullptr puts the real one back.
Prompter *setPrompter(Prompter *prompter);
// The real one: the screen's boxes once the application installed them. Without it a message is
// reported on stderr and answered as Escape would answer it.
void setScreenPrompter(Prompter *screen);
// The script when one is installed, else the screen's; nullptr when there is neither.
Prompter *activePrompter();

// A message's window kept until the message is shown (after a transaction), without the window's
// declaration: it answers nullptr once the window is gone. The screen, installed with its boxes,
// keeps a guarded pointer; without it no window is kept.
using HeldWindow = std::function<QWidget *()>;
HeldWindow holdWindow(QWidget *window);
void setWindowHolder(std::function<HeldWindow(QWidget *)> holder);

// The hourglass while the program works: the screen's, installed with its boxes, or none.
class BusyIndicator
{
public:
    virtual ~BusyIndicator() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    // Takes every hourglass away, however many were begun.
    virtual void clear() = 0;
};
void setBusyIndicator(BusyIndicator *indicator);
BusyIndicator *busyIndicator();

} // namespace lumora::ui
