#pragma once

#include "platform/ui/prompts.h"

#include <QList>
#include <QString>

#include <memory>

class QDialog;
class QMessageBox;
class QWidget;

// Every message box, question and modal dialog of the programs goes through here, so that
// tests can answer them from a script and forms run without a screen.
namespace lumora::ui {

// The boxes on the screen answer showMessage and runModal (platform/ui/prompts.h) while no
// script is installed, and the screen's cursor is the hourglass. The application installs them
// when it starts; so does the tests' main.
void installScreenPrompter();

void information(const QString &text, const QString &caption = QStringLiteral("提示"), QWidget *parent = nullptr);
void warning(const QString &text, const QString &caption = QStringLiteral("提示"), QWidget *parent = nullptr);
void error(const QString &text, const QString &caption = QStringLiteral("提示"), QWidget *parent = nullptr);
Answer question(const QString &text, const QString &caption = QStringLiteral("提示"),
                Buttons buttons = Buttons::YesNo, Answer defaultButton = Answer::No, QWidget *parent = nullptr);

// Shows the dialog modally and returns its result code (QDialog::Accepted, Rejected or done()'s code).
int runModal(QDialog &dialog);

// The box showMessage would show, built but not shown.
std::unique_ptr<QMessageBox> buildMessageBox(const MessageRequest &request, QWidget *parent = nullptr);

} // namespace lumora::ui
