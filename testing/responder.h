#pragma once

#include "platform/ui/messages.h"
#include "testing/prompter.h"

#include <QString>

#include <functional>

class QDialog;

namespace lumora::testing {

// Answers the programs' prompts from a script, in order, so forms run headless: the messages as
// ScriptedPrompter does, and the dialogs. A dialog that is not the next one expected fails the
// test and gets QDialog::Rejected.
class ScriptedResponder : public ScriptedPrompter
{
public:
    // Matches the dialog's object name or class name (with or without namespace, or a base
    // class). `act` may fill the dialog's widgets and returns the result code runModal gives.
    void expectDialog(const QString &objectNameOrClassName, std::function<int(QDialog &)> act);

    int modal(QDialog &dialog) override;
};

} // namespace lumora::testing
