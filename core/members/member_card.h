#pragma once

#include <QDialog>
#include <QString>

#include <functional>

namespace lumora::core {

// The card entry window the launcher shows. It belongs to the members module, which installs its
// factory here; what the launcher reads back is the member found for the card and the card's
// number (an empty member code when none was found).
class MemberCardWindow : public QDialog
{
    Q_OBJECT

public:
    using QDialog::QDialog;
    virtual QString MemberCode() const = 0;
    virtual QString CardNumber() const = 0;
};

using MemberCardWindowFactory = std::function<MemberCardWindow *(QWidget *parent)>;
void SetMemberCardWindowFactory(MemberCardWindowFactory factory);

// Shows the card entry window; true when it closed with OK and a member was found for the card,
// with the member's code and the card number. The window is freed and pending events are
// processed before it returns. Until a factory is installed it says the window is not available.
bool InputMemberCard(QString &memberCode, QString &cardNumber, QWidget *parent = nullptr);

} // namespace lumora::core
