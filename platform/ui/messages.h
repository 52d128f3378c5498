#pragma once

#include <QList>
#include <QString>

#include <memory>

class QDialog;
class QMessageBox;
class QWidget;

// Every message box, question and modal dialog of the programs goes through here, so that
// tests can answer them from a script and forms run without a screen.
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

void information(const QString &text, const QString &caption = QStringLiteral("提示"), QWidget *parent = nullptr);
void warning(const QString &text, const QString &caption = QStringLiteral("提示"), QWidget *parent = nullptr);
void error(const QString &text, const QString &caption = QStringLiteral("提示"), QWidget *parent = nullptr);
Answer question(const QString &text, const QString &caption = QStringLiteral("提示"),
                Buttons buttons = Buttons::YesNo, Answer defaultButton = Answer::No, QWidget *parent = nullptr);

// Shows the dialog modally and returns its result code (QDialog::Accepted, Rejected or done()'s code).
int runModal(QDialog &dialog);

// The answers the buttons offer, in the order they are shown.
QList<Answer> buttonAnswers(Buttons buttons);

// What Escape (or closing the box) answers: Cancel when there is a Cancel button, No for
// Yes/No, Ok for Ok.
Answer escapeAnswer(Buttons buttons);

// The box showMessage would show, built but not shown.
std::unique_ptr<QMessageBox> buildMessageBox(const MessageRequest &request, QWidget *parent = nullptr);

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

} // namespace lumora::ui
