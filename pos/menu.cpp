/*
 * Runs the counter's numbered menu: a digit key or a button click ends in ButtonClick, which
 * handles 0 and 8 itself and sends the other digits through a rights check to a dialog factory
 * from the command registry. A command without a factory only gives a notice, so the registry has
 * to be filled before the menu is used. Labels and status panels hold copies of the session's
 * values, so a change of the session shows only after RefreshPosInfo or a handover writes them
 * again. Closing goes through done, where a flag lets the close steps run a single time.
 */
#include "pos/menu.h"

#include "core/dm.h"
#include "core/figures/numbering.h"
#include "core/session/insurance.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/session/version.h"
#include "core/text/lunar.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/messages.h"
#include "pos/setup_page.h"
#include "pos/startup.h"
#include "shell/login/change_account_set.h"
#include "shell/login/change_password.h"
#include "shell/main/commands.h"
#include "shell/login/lock_screen.h"

#include <algorithm>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <memory>

namespace lumora::pos {

namespace {

const QString kCaption = QStringLiteral("提示：");

// One row of the key table. The captions are UTF-8 text and need QString::fromUtf8, while the
// commands are plain ASCII and may go through QLatin1String.
struct MenuKey
{
    const char *button;  // the button's caption
    const char *command; // the registry item and rights key; "" for the menu's own keys
};

// By digit: 0 closes, 8 reconnects, the others run their registry item.
const MenuKey kKeys[10] = {
    {"0.退出系统", ""},        {"1.前台销售", "QT_XS"},   {"2.前台退货", "QT_TH"}, {"3.前台交班", "QT_JB"},
    {"4.销售明细", "QT_XSMX"}, {"5.会员管理", "QT_HYGL"}, {"6.修改密码", "QT_XGMM"}, {"7.上传下载", "QT_SCXZ"},
    {"8.断网重连", ""},        {"9.参数配置", "QT_CSPZ"},
};

// Falls back to the command itself when the registry has no such item, so that a refusal or notice
// still names something.
QString itemCaption(const QString &command)
{
    const shell::MenuItemDef *item = shell::CommandRegistry::find(command);
    return item ? QString::fromUtf8(item->caption) : command;
}

// An empty value gives an empty string and not a bare prefix; RefreshPosInfo hides a label by
// that.
QString labelText(const QString &prefix, const QString &text)
{
    return text.isEmpty() ? QString() : prefix + text;
}

// A count that cannot be read leaves the notice at 0: it is only a reminder.
int birthdayCount(const QDate &target)
{
    if (!core::FormDM || !core::FormDM->MainConnection)
        return 0;
    try {
        // DWLX=3 is written into the statement, so the only parameters to bind are the condition's
        // own.
        const core::SqlCondition test = core::MemberBirthdayTest(QStringLiteral("SR"), target);
        return core::FormDM->MainConnection
            ->scalar(QStringLiteral("select count(*) from BM_WLDW where DWLX=3 and ") + test.sql, test.params)
            .toInt();
    } catch (const std::exception &) {
        return 0;
    }
}

} // namespace

bool CheckPosMenuRight(QWidget *window, const QString &key, const QString &caption)
{
    return shell::CheckCounterMenuRight(window, key, caption);
}

// Builds all widgets before the closing call of RefreshPosInfo, which writes to the four labels
// and to panels 0 to 3 and needs them to exist.
TFormPosMain::TFormPosMain(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormPosMain"));
    setWindowTitle(core::Session().ProgramTitle + QStringLiteral("-前台销售 ") + QLatin1String(core::ProgramVersion));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto *outer = new QVBoxLayout(this);
    // What the screen lock hides.
    m_body = new QWidget(this);
    outer->addWidget(m_body);
    auto *layout = new QVBoxLayout(m_body);
    auto *buttons = new QGridLayout;
    // Two columns: 1-5 on the left, 6-9 and 0 on the right.
    for (int i = 0; i < 10; ++i) {
        // Turns the positions 0..9 into the digits 1..9 and 0: i = 4 is digit 5 at the foot of the
        // left column, i = 5 is digit 6 at the top of the right one, i = 9 is digit 0 below 9.
        const int digit = (i + 1) % 10;
        auto *b = new QPushButton(QString::fromUtf8(kKeys[digit].button), m_body);
        b->setObjectName(QStringLiteral("BitBtn%1").arg(digit));
        b->setMinimumSize(180, 40);
        // Buttons in a QDialog are auto-default; left so, Enter would click one of them.
        b->setAutoDefault(false);
        BitBtn[digit] = b;
        buttons->addWidget(b, i % 5, i / 5);
        connect(b, &QPushButton::clicked, this, [this, digit] { ButtonClick(digit); });
    }
    layout->addLayout(buttons);

    auto label = [this, layout](const char *name) {
        auto *l = new QLabel(m_body);
        l->setObjectName(QLatin1String(name));
        layout->addWidget(l);
        return l;
    };
    lbCorp = label("lbCorp");
    lbAddr = label("lbAddr");
    lbTele = label("lbTele");
    lbWeb = label("lbWeb");

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // The order is the one RefreshPosInfo fills by index: account set, operator, computer,
    // birthday notice.
    for (int width : {90, 90, 90, 150}) {
        auto *panel = new QLabel(StatusBar1);
        // At least the designed width; "收银员：" and a name after a handover need more.
        panel->setMinimumWidth(width);
        StatusBar1->addWidget(panel);
        m_panels << panel;
    }
    // Added beside m_body and not inside it, so the status bar is not part of what the lock is
    // given to hide.
    outer->addWidget(StatusBar1);

    RefreshPosInfo();
}

TFormPosMain::~TFormPosMain() = default;

// May be called again at any time: the texts are set afresh, while a panel widened earlier keeps
// its width. Each call also writes a log line.
void TFormPosMain::RefreshPosInfo()
{
    const core::SessionVars &s = core::Session();
    const std::pair<QLabel *, QString> labels[] = {
        {lbCorp, labelText(QStringLiteral("版权："), s.SupplierName)},
        {lbAddr, labelText(QStringLiteral("地址："), s.SupplierAddress)},
        {lbTele, labelText(QStringLiteral("电话："), s.SupplierPhone)},
        {lbWeb, labelText(QStringLiteral("网址："), s.SupplierWeb)},
    };
    for (const auto &[label, text] : labels) {
        label->setText(text);
        label->setVisible(!text.isEmpty());
    }

    m_panels[0]->setText(s.AccountSetName);
    m_panels[1]->setText(s.OperatorName);
    m_panels[2]->setText(s.ComputerName);

    // Stays false without an ini file or with a text that is no number, and the notice is then for
    // today. "-30" does convert, and counts the birthdays of thirty days ago.
    bool ok = false;
    int days = 0;
    if (core::FormDM && core::FormDM->DefaultIni)
        days = core::FormDM->DefaultIni->ReadString(QStringLiteral("Public"), QStringLiteral("Birthdy_Alert_Days"),
                                                    QStringLiteral("0"))
                   .trimmed()
                   .toInt(&ok);
    if (!ok)
        days = 0;
    const int count = birthdayCount(s.CurrentRQ.addDays(days));
    m_panels[3]->setText(days == 0 ? QStringLiteral("今天共有[%1]位过生日的会员").arg(count)
                                   : QStringLiteral("[%1]天后将有[%2]位会员过生日").arg(days).arg(count));
    // The notice is read whole: the window widens for it rather than cutting it.
    m_panels[3]->setMinimumWidth(std::max(m_panels[3]->minimumWidth(), m_panels[3]->sizeHint().width()));

    core::WriteSystemLog(QStringLiteral("进入[前台]"));
}

// FormKeyDown leaves the event accepted or ignored, and only an ignored one reaches QDialog.
// Escape is therefore not handled a second time by the base class.
void TFormPosMain::keyPressEvent(QKeyEvent *event)
{
    FormKeyDown(event);
    if (!event->isAccepted())
        QDialog::keyPressEvent(event);
}

void TFormPosMain::FormKeyDown(QKeyEvent *event)
{
    // Digits from the number pad carry KeypadModifier; without it they compare equal to those of
    // the main keyboard. Ctrl+1 keeps its modifier and runs nothing.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    event->accept();
    if (key == Qt::Key_Escape) {
        reject();
    } else if (key == Qt::Key_L && mods == (Qt::ControlModifier | Qt::AltModifier)) {
        shell::RunScreenLock(this, m_body);
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9 && mods == Qt::NoModifier) {
        // Qt's digit key codes are consecutive, so Key_7 - Key_0 is 7.
        ButtonClick(key - Qt::Key_0);
    } else {
        event->ignore();
    }
}

// Digits 0 and 8 return before the rights check, so an operator without a single right can still
// leave or reconnect.
void TFormPosMain::ButtonClick(int digit)
{
    if (digit < 0 || digit > 9)
        return;
    if (digit == 0) {
        reject();
        return;
    }
    if (digit == 8) {
        reconnect();
        return;
    }
    const QString command = QLatin1String(kKeys[digit].command);
    const QString caption = itemCaption(command);
    // True means refused, with the message already shown.
    if (CheckPosMenuRight(this, command, caption))
        return;
    // Asked after the rights check: an operator who lacks the right sees that refusal and not this
    // message.
    if (digit == 7 && core::Session().AccountSetKind == 0) {
        core::ShowMsgBox(this, QStringLiteral("您当前使用的是[总店帐套],禁止使用[上传下载]功能！"), kCaption,
                         core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    // Returns only when the window has closed. After digit 9 the settings page has by then
    // reloaded the settings, which is why the insurance module is made after this call and not
    // before.
    runCommand(command, caption);
    // The settings page may have chosen another insurance interface.
    if (digit == 9)
        core::CreateInsuranceModule();
}

void TFormPosMain::runCommand(const QString &name, const QString &caption)
{
    const shell::DialogFactory factory = shell::CommandRegistry::instance().dialogFactory(name);
    if (!factory) {
        core::ShowMsgBox(this, shell::UnavailableCommandText(caption), QStringLiteral("提示"),
                         core::MB_OK | core::MB_ICONINFORMATION);
        return;
    }
    // Deletes the window on return although the menu is its parent; otherwise each window opened
    // would live on as a child until the menu itself ends.
    std::unique_ptr<QDialog> dialog(factory(this));
    if (!dialog)
        return;
    // A confirmed handover made the incoming cashier the operator: no panel keeps the old one.
    if (ui::runModal(*dialog) == QDialog::Accepted && name == QLatin1String("QT_JB")) {
        // Takes the place of the account set's name until the next RefreshPosInfo puts that back.
        m_panels[0]->setText(QStringLiteral("收银员：") + core::Session().OperatorName);
        m_panels[1]->setText(core::Session().OperatorName);
        m_panels[0]->setMinimumWidth(std::max(m_panels[0]->minimumWidth(), m_panels[0]->sizeHint().width()));
    }
}

// Result 2 reloads and refreshes, result 1 closes the menu, and any other, such as 0 after a
// cancelled dialog, leaves everything as it was.
void TFormPosMain::reconnect()
{
    const shell::AccountSetSwitch outcome = shell::RunAccountSetSwitch(this);
    if (outcome.ProgramEnded)
        return;
    if (outcome.SwitchResult == 2) {
        core::LoadSystemSettings();
        RefreshPosInfo();
    } else if (outcome.SwitchResult == 1) {
        // The connection is gone and no login completed: the counter cannot go on.
        reject();
    }
}

// Escape, the 0 key and the window frame's close button all arrive here through reject. The flag
// is set before CounterClose, so a further call, even one made during the close steps, does not
// repeat them.
void TFormPosMain::done(int result)
{
    if (!m_closed) {
        m_closed = true;
        CounterClose();
    }
    QDialog::done(result);
}

// The names must equal the commands of digits 6 and 9 in kKeys. Each factory returns a new window,
// which runCommand then owns.
core::FormCommands CounterMenuCommands()
{
    core::FormCommands commands;
    commands.push_back({QStringLiteral("QT_XGMM"), {}, [](QWidget *owner) -> QDialog * {
                            return new shell::TFormChangePass(owner);
                        }});
    commands.push_back({QStringLiteral("QT_CSPZ"), {}, [](QWidget *owner) -> QDialog * {
                            return new TFormSetupPosCS(owner);
                        }});
    return commands;
}

} // namespace lumora::pos
