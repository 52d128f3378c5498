#pragma once

#include <QString>

class QWidget;

namespace lumora::forms {
class ModuleRegistry;
}

namespace lumora::members {

// The member windows the card windows open for a member code, each modal.
void OpenCardIssue(QWidget *owner, const QString &member);
void OpenRecharge(QWidget *owner, const QString &member);
void OpenRedemption(QWidget *owner, const QString &member);

// Installs the card entry window for core::InputMemberCard; both programs call it.
void RegisterCardWindows(forms::ModuleRegistry &modules);

} // namespace lumora::members
