/*
 * Looks up a member by card and offers the card actions from there. A number reaches checkCard by
 * typing, by a swipe into the card box, or from the configured reader; checkCard tests it,
 * showMember loads the figures, and m_member and m_card then hold what the launcher collects. Both
 * stay empty until a card passes, and a new number clears them first. Handlers that use the
 * database are connected through core::RunGuarded, because connection() throws when there is no
 * connection. The action buttons open another window for m_member and then reload its figures.
 */
#include "members/cards/card_entry.h"

#include "core/devices/card_reader.h"
#include "core/dm.h"
#include "core/figures/numeric.h"
#include "core/forms/form_routines.h"
#include "core/members/card_password.h"
#include "core/pickers/picker.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "members/cards/card_actions.h"
#include "members/cards/card_rules.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"
#include "platform/db/field.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace lumora::members {

using core::MB_ICONINFORMATION;
using core::MB_ICONWARNING;
using core::MB_OK;
using core::ShowMsgBox;

namespace {

const QString kHint = QStringLiteral("提示：");

// A display box without focus, so Tab passes over it on the way from the card box to the password
// boxes. Right alignment suits the figures; the constructor turns it back to left for code and
// name.
QLineEdit *shownField(QWidget *owner, const char *name)
{
    auto *edit = new QLineEdit(owner);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

QLineEdit *passwordField(QWidget *owner, const char *name)
{
    auto *edit = new QLineEdit(owner);
    edit->setObjectName(QLatin1String(name));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(20);
    return edit;
}

// Push buttons inside a dialog are auto-default unless told otherwise, and one of them would then
// react to Enter pressed in a text box.
QPushButton *button(QWidget *owner, const char *name, const char *caption)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), owner);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

TFormInputCard::TFormInputCard(QWidget *parent) : core::MemberCardWindow(parent)
{
    setObjectName(QStringLiteral("TFormInputCard"));
    setWindowTitle(QStringLiteral("会员卡号输入"));

    Edit_Card = new QLineEdit(this);
    Edit_Card->setObjectName(QStringLiteral("Edit_Card"));
    Edit_Card->setMaxLength(20);
    Edit_BM = shownField(this, "Edit_BM");
    Edit_BM->setAlignment(Qt::AlignLeft);
    Edit_MC = shownField(this, "Edit_MC");
    Edit_MC->setAlignment(Qt::AlignLeft);
    Edit_CARD_CZ = shownField(this, "Edit_CARD_CZ");
    Edit_CARD_XF = shownField(this, "Edit_CARD_XF");
    Edit_CARD_YE = shownField(this, "Edit_CARD_YE");
    Edit_LJJF = shownField(this, "Edit_LJJF");
    Edit_DXJF = shownField(this, "Edit_DXJF");
    Edit_SYJF = shownField(this, "Edit_SYJF");

    // The grid, boxes and buttons are children of the window, which deletes them; the member
    // pointers are plain references to them.
    auto *fields = new QGridLayout;
    const struct
    {
        const char *label;
        QLineEdit *edit;
    } rows[] = {
        {"会员卡号：", Edit_Card},   {"会员编码：", Edit_BM},     {"会员名称：", Edit_MC},
        {"累计充值：", Edit_CARD_CZ}, {"累计消费：", Edit_CARD_XF}, {"当前余额：", Edit_CARD_YE},
        {"累计积分：", Edit_LJJF},   {"兑现积分：", Edit_DXJF},   {"剩余积分：", Edit_SYJF},
    };
    int row = 0;
    for (const auto &r : rows) {
        auto *label = new QLabel(QString::fromUtf8(r.label), this);
        label->setBuddy(r.edit);
        fields->addWidget(label, row, 0);
        fields->addWidget(r.edit, row, 1);
        ++row;
    }

    Edit_OldPass = passwordField(this, "Edit_OldPass");
    Edit_NewPass = passwordField(this, "Edit_NewPass");
    Edit_VerifyPass = passwordField(this, "Edit_VerifyPass");
    btChangePass = button(this, "btChangePass", "修改密码[&X]");
    btClearPass = button(this, "btClearPass", "清空密码[&Q]");
    auto *group = new QGroupBox(QStringLiteral("修改会员卡密码"), this);
    auto *passwords = new QGridLayout(group);
    const struct
    {
        const char *label;
        QLineEdit *edit;
    } passRows[] = {{"原 密 码(&O)：", Edit_OldPass}, {"新 密 码(&M)：", Edit_NewPass}, {"验证密码(&V)：", Edit_VerifyPass}};
    // Counts from 0 again for the second grid. After the three password rows it stands at 3, which
    // is the row where the two buttons go, spread over both columns.
    row = 0;
    for (const auto &r : passRows) {
        auto *label = new QLabel(QString::fromUtf8(r.label), group);
        // The buddy makes the letter in the caption a shortcut: Alt+O puts the cursor into
        // Edit_OldPass.
        label->setBuddy(r.edit);
        passwords->addWidget(label, row, 0);
        passwords->addWidget(r.edit, row, 1);
        ++row;
    }
    auto *passButtons = new QHBoxLayout;
    passButtons->addWidget(btChangePass);
    passButtons->addWidget(btClearPass);
    passwords->addLayout(passButtons, row, 0, 1, 2);

    btOK = button(this, "btOK", "确定");
    btCancel = button(this, "btCancel", "退出[&E]");
    btRead = button(this, "btRead", "读卡[&R]");
    btFill = button(this, "btFill", "充值[&C]");
    btExchange = button(this, "btExchange", "兑分[&D]");
    btSend = button(this, "btSend", "发卡[&F]");
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {btOK, btCancel, btRead, btFill, btExchange, btSend})
        buttons->addWidget(b);
    buttons->addStretch();

    auto *left = new QVBoxLayout;
    left->addLayout(fields);
    left->addWidget(group);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    // textEdited reports the user's typing but not setText. With textChanged, the number that
    // checkCard writes back would count as typing and set m_changed again.
    connect(Edit_Card, &QLineEdit::textEdited, this, [this] { Edit_CardChange(); });
    connect(Edit_Card, &QLineEdit::editingFinished, this, [this] { core::RunGuarded(this, [this] { Edit_CardExit(); }); });
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    // A good card moves the focus to 确定 so that Enter confirms. No button is the dialog's
    // default: a reader's Enter after the number reaches the dialog from the card box, after the
    // look-up moved the focus, and must not accept as well.
    btOK->installEventFilter(this);
    // Leaves without clearing m_member and m_card, so the dialog's result is what tells a cancel
    // from an accept.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btRead, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btReadClick(); }); });
    connect(btSend, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btSendClick(); }); });
    connect(btFill, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btFillClick(); }); });
    connect(btExchange, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btExchangeClick(); }); });
    connect(btChangePass, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btChangePassClick(); }); });
    connect(btClearPass, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btClearPassClick(); }); });

    // Without "HY_SG" a card can only be read, never typed.
    if (core::CheckSpecialRight(nullptr, QStringLiteral("HY_SG"))) {
        core::SetDBEditEditable(Edit_Card, false);
        Edit_Card->setFocusPolicy(Qt::NoFocus);
    } else {
        Edit_Card->setFocus();
    }
}

// Looks the connection up at each call instead of keeping a reference, and throws DbError when the
// data module or its connection is absent, so callers need no null test.
db::Connection &TFormInputCard::connection() const
{
    if (!core::FormDM || !core::FormDM->MainConnection)
        throw db::DbError(QStringLiteral("数据库没有连接"));
    return *core::FormDM->MainConnection;
}

// Qt does not click a focused button on Enter when auto-default is off, so this filter does it for
// btOK.
bool TFormInputCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == btOK && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the numeric keypad carries KeypadModifier; masking it out lets both Enter keys
        // confirm, while Ctrl+Enter or Shift+Enter does not.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            if (btOK->isEnabled())
                btOK->click();
            // The key is consumed even when btOK is disabled, so it does not travel on to the
            // dialog.
            return true;
        }
    }
    return core::MemberCardWindow::eventFilter(watched, event);
}

void TFormInputCard::showEvent(QShowEvent *event)
{
    core::MemberCardWindow::showEvent(event);
    // A window can be shown again after being hidden; only the first show starts a read. The flag
    // is set before the read because reading may open message boxes while this call is still
    // running.
    if (m_shown)
        return;
    m_shown = true;
    core::RunGuarded(this, [this] { btReadClick(); });
}

// Forgets the member and card along with the figures, so that accepting after a new number was
// begun cannot hand over the previous member. The card box itself is left to the caller.
void TFormInputCard::clearMember()
{
    m_member.clear();
    m_card.clear();
    // Typing calls this at every key: boxes already empty are left alone.
    for (QLineEdit *e : {Edit_BM, Edit_MC, Edit_CARD_CZ, Edit_CARD_XF, Edit_CARD_YE, Edit_LJJF, Edit_DXJF, Edit_SYJF})
        if (!e->text().isEmpty())
            e->clear();
}

void TFormInputCard::Edit_CardChange()
{
    clearMember();
    m_changed = true;
}

// editingFinished comes on Enter and again when the focus leaves the box, which checkCard itself
// causes. m_changed lets the first signal through and stops the second.
void TFormInputCard::Edit_CardExit()
{
    if (!m_changed || Edit_Card->text().trimmed().isEmpty())
        return;
    // Reset before the check, since a message box or a focus change inside checkCard can raise the
    // signal again.
    m_changed = false;
    checkCard(CardNumberFromTrack(Edit_Card->text()));
}

void TFormInputCard::checkCard(const QString &number)
{
    // Cleared first, so a refusal or an unknown member leaves no earlier member behind.
    clearMember();
    // After a swipe the box holds the raw track text; it is replaced by the number taken from it.
    if (Edit_Card->text() != number)
        Edit_Card->setText(number);
    // The check uses the session's date, not the computer's clock.
    const CardCheck check = CheckCardForUse(connection(), number, core::Session().CurrentRQ);
    if (!check.refusal.isEmpty()) {
        ShowMsgBox(this, check.refusal, kHint, MB_OK | MB_ICONWARNING);
        Edit_Card->clear();
        if (Edit_Card->focusPolicy() != Qt::NoFocus)
            Edit_Card->setFocus();
        return;
    }
    // m_card is set only once the member is found. If the card passes but its member is missing,
    // the number stays in the box while MemberCode and CardNumber stay empty.
    if (!showMember(check.member))
        return;
    m_card = number;
    btOK->setFocus();
}

// Used for a first look-up and for reloading after an action. When no row is found, m_member and
// the boxes keep what they had, so callers that need them empty call clearMember first.
bool TFormInputCard::showMember(const QString &code)
{
    bool found = false;
    connection().read(QStringLiteral("select BM,MC,CARD_CZ,CARD_XF,CARD_YE,LJJF,DXJF,SYJF from BM_WLDW where BM=?"), {code},
                      [&](QSqlQuery &q) {
                          if (!q.next())
                              return;
                          found = true;
                          m_member = db::convert::toText(q.value(0)).trimmed();
                          Edit_BM->setText(m_member);
                          Edit_MC->setText(db::convert::toText(q.value(1)).trimmed());
                          // The order must match the select list: figures[0] takes column 2,
                          // CARD_CZ, and figures[5] takes column 7, SYJF, since columns 0 and 1
                          // are code and name.
                          QLineEdit *figures[] = {Edit_CARD_CZ, Edit_CARD_XF, Edit_CARD_YE, Edit_LJJF, Edit_DXJF, Edit_SYJF};
                          for (int i = 0; i < 6; ++i)
                              figures[i]->setText(core::FormatNumber(12, 2, false, db::convert::toFloat(q.value(2 + i))));
                      });
    if (!found)
        ShowMsgBox(this, QStringLiteral("该会员卡号对应的会员不存在！"), kHint, MB_OK | MB_ICONWARNING);
    return found;
}

// Runs from the button and from the first show. With no reader configured, or when nothing was
// read, it returns without a message and leaves the window as it was.
void TFormInputCard::btReadClick()
{
    const core::CardReaderSetup setup = core::ConfiguredCardReader();
    const core::CardReaderType type = core::CardReaderTypeOf(setup.type);
    if (type == core::CardReaderType::None)
        return;
    const QString number = core::ReadMemberCardNumber(this, setup);
    if (number.isEmpty())
        return;
    // The button's shortcut can start a read while a typed number is still unchecked. Dropping the
    // flag keeps the later focus change from checking that text as well.
    m_changed = false;
    if (type != core::CardReaderType::JBC2900) {
        checkCard(number);
        return;
    }
    // The card clock holds the member's code: its first card in use goes into the field unchecked.
    clearMember();
    if (!showMember(number))
        return;
    // m_member is used instead of number because showMember has stored the code as the database
    // holds it, trimmed.
    m_card = FirstCardInUse(connection(), m_member);
    Edit_Card->setText(m_card);
    btOK->setFocus();
}

// With no member shown, m_member is empty and the issue window starts a new member. That member is
// not taken over here, as the reload runs only for a code already shown.
void TFormInputCard::btSendClick()
{
    if (core::CheckSpecialRight(this, QStringLiteral("HY_FK")))
        return;
    OpenCardIssue(this, m_member);
    if (!m_member.isEmpty())
        showMember(m_member);
}

void TFormInputCard::btFillClick()
{
    if (core::CheckSpecialRight(this, QStringLiteral("HY_CZ")))
        return;
    OpenRecharge(this, m_member);
    // The recharge changes the figures in the database, so they are read again. A reload keeps
    // m_card, and with it the card that OK hands over.
    if (!m_member.isEmpty())
        showMember(m_member);
}

// Follows the same path as btFillClick: right first, then the window, then the reload of the point
// figures.
void TFormInputCard::btExchangeClick()
{
    if (core::CheckSpecialRight(this, QStringLiteral("HY_DXJF")))
        return;
    OpenRedemption(this, m_member);
    if (!m_member.isEmpty())
        showMember(m_member);
}

// Prefers the card that passed checkCard. Otherwise it takes the number from the text in the box,
// for example one whose member was not found.
QString TFormInputCard::passwordCard()
{
    const QString card = m_card.isEmpty() ? CardNumberFromTrack(Edit_Card->text()) : m_card;
    if (card.isEmpty())
        ShowMsgBox(this, QStringLiteral("[会员卡号]还没有填写！"), kHint, MB_OK | MB_ICONWARNING);
    return card;
}

// The old password is compared before the new ones, so a wrong old password is reported first.
// Each failure returns before SetCardPassword and leaves the typed text in place, with the focus
// on the box to correct.
void TFormInputCard::btChangePassClick()
{
    const QString card = passwordCard();
    if (card.isEmpty())
        return;
    if (!core::CardPasswordMatches(Edit_OldPass->text(), core::StoredCardPassword(connection(), card))) {
        ShowMsgBox(this, QStringLiteral("[原密码]错，请重新填写！"), kHint, MB_OK | MB_ICONWARNING);
        Edit_OldPass->setFocus();
        return;
    }
    if (Edit_NewPass->text() != Edit_VerifyPass->text()) {
        ShowMsgBox(this, QStringLiteral("[新密码]与[验证密码]不一致！，请重新填写！"), kHint, MB_OK | MB_ICONWARNING);
        Edit_NewPass->setFocus();
        return;
    }
    core::SetCardPassword(connection(), card, Edit_NewPass->text());
    // Emptied only after the password was stored; an exception from the store leaves the entries
    // for another try.
    for (QLineEdit *e : {Edit_OldPass, Edit_NewPass, Edit_VerifyPass})
        e->clear();
    ShowMsgBox(this, QStringLiteral("修改密码成功！"), kHint, MB_OK | MB_ICONINFORMATION);
}

// Asks for no old password, which is why it demands the right HY_FK, the same one that issuing a
// card needs.
void TFormInputCard::btClearPassClick()
{
    if (core::CheckSpecialRight(this, QStringLiteral("HY_FK")))
        return;
    const QString card = passwordCard();
    if (card.isEmpty())
        return;
    core::SetCardPassword(connection(), card, QString());
    ShowMsgBox(this, QStringLiteral("清空密码成功！"), kHint, MB_OK | MB_ICONINFORMATION);
}

} // namespace lumora::members
