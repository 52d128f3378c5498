#pragma once

#include "core/members/member_card.h"

#include <QString>

class QLineEdit;
class QPushButton;
class QShowEvent;

namespace lumora::db {
class Connection;
}

namespace lumora::members {

// "会员卡号输入": the card is swiped, read or typed, checked, and its member's figures shown; from
// here the card is issued, the member recharged or paid out in points, and the card's password
// changed or cleared. OK hands the member and the card to the launcher (core::InputMemberCard).
class TFormInputCard : public core::MemberCardWindow
{
    Q_OBJECT

public:
    explicit TFormInputCard(QWidget *parent = nullptr);

    QString MemberCode() const override { return m_member; }
    QString CardNumber() const override { return m_card; }

    QLineEdit *Edit_Card = nullptr;
    QLineEdit *Edit_BM = nullptr, *Edit_MC = nullptr;
    QLineEdit *Edit_CARD_CZ = nullptr, *Edit_CARD_XF = nullptr, *Edit_CARD_YE = nullptr;
    QLineEdit *Edit_LJJF = nullptr, *Edit_DXJF = nullptr, *Edit_SYJF = nullptr;
    QLineEdit *Edit_OldPass = nullptr, *Edit_NewPass = nullptr, *Edit_VerifyPass = nullptr;
    QPushButton *btOK = nullptr, *btCancel = nullptr, *btRead = nullptr, *btFill = nullptr;
    QPushButton *btExchange = nullptr, *btSend = nullptr, *btChangePass = nullptr, *btClearPass = nullptr;

    // Typing clears what was shown; leaving a changed field checks the number typed or swiped.
    void Edit_CardChange();
    void Edit_CardExit();
    void btReadClick();
    void btSendClick();
    void btFillClick();
    void btExchangeClick();
    void btChangePassClick();
    void btClearPassClick();

protected:
    // Enter on 确定 accepts.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The reader is read as soon as the window shows.
    void showEvent(QShowEvent *event) override;

private:
    db::Connection &connection() const;
    // Checks the number (a refusal empties the field) and shows its member.
    void checkCard(const QString &number);
    // Shows the member's figures; false (after the message) when no such member exists.
    bool showMember(const QString &code);
    void clearMember();
    // The card the password actions work on; empty after "[会员卡号]还没有填写！".
    QString passwordCard();

    QString m_member, m_card;
    bool m_changed = false;
    bool m_shown = false;
};

} // namespace lumora::members
