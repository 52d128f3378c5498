/*
 * Moves the running program to another account set, or reconnects it to the current one, without a
 * restart. The constructor opens the registry and fills the list; a login press connects through
 * OpenAccountSet, checks the operator and takes him over into the session. SwitchResult records
 * how far that got and survives a refused attempt, so the caller can tell an untouched program
 * from one whose connection may be gone. It reaches the caller through RunAccountSetSwitch or, for
 * a dialog created directly, through OnFreed in the destructor.
 */
#include "shell/login/change_account_set.h"

#include "core/dm.h"
#include "platform/ui/messages.h"
#include "shell/login/operator_check.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::shell {

using namespace lumora::core;

namespace {

// Holds the one replacement ending for the whole process. While the function is empty,
// EndProgramAtOnce runs the real ending.
std::function<void()> &programEnd()
{
    static std::function<void()> end;
    return end;
}

} // namespace

void SetProgramEndForTests(std::function<void()> end)
{
    programEnd() = std::move(end);
}

void EndProgramAtOnce()
{
    if (programEnd()) {
        programEnd()();
        return;
    }
    CloseConnections();
    // Every event loop returns, the modal ones first, and the program's main loop with them.
    QCoreApplication::exit(0);
}

TFormChangeZT::TFormChangeZT(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormChangeZT"));
    setWindowTitle(QStringLiteral("账套切换(断网重连)"));
    auto *root = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    LabelledFields fields(grid, this);
    ComboBox_ZT = fields.place(0, 0, QStringLiteral("账套名称："), new QComboBox(this));
    ComboBox_ZT->setObjectName(QStringLiteral("ComboBox_ZT"));
    Edit_LoginName = fields.place(1, 0, QStringLiteral("登录名称："), new QLineEdit(this));
    Edit_LoginName->setObjectName(QStringLiteral("Edit_LoginName"));
    Edit_Password = fields.place(2, 0, QStringLiteral("登录密码："), NewPasswordEdit(this, QStringLiteral("Edit_Password")));
    root->addLayout(grid);
    lbMsg = new QLabel(this);
    lbMsg->setObjectName(QStringLiteral("lbMsg"));
    root->addWidget(lbMsg);
    auto *buttons = new QHBoxLayout;
    btnLogin = new QPushButton(QStringLiteral("登录[&L]"), this);
    btnExit = new QPushButton(QStringLiteral("退出[&E]"), this);
    btnAccountSets = new QPushButton(QStringLiteral("账套[&A]"), this);
    btnLogin->setDefault(true);
    for (QPushButton *b : {btnLogin, btnExit, btnAccountSets})
        buttons->addWidget(b);
    root->addLayout(buttons);
    connect(btnLogin, &QPushButton::clicked, this, &TFormChangeZT::btnLoginClick);
    connect(btnExit, &QPushButton::clicked, this, &TFormChangeZT::btnExitClick);
    connect(btnAccountSets, &QPushButton::clicked, this, &TFormChangeZT::btnAccountSetsClick);
    // activated comes from the user's choice, not from setCurrentIndex, so filling the list in
    // loadList does not run the handler.
    connect(ComboBox_ZT, &QComboBox::activated, this, [this](int) { ComboBox_ZTChange(); });
    MoveOnWithEnter(this);
    setFixedSize(sizeHint().expandedTo(QSize(360, 0)));

    Edit_LoginName->setText(Session().LoginName);
    Edit_Password->setText(Session().LoginPassword);
    try {
        OpenAccountSetRegistry();
        loadList();
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("读取账套配置信息失败！"), QString::fromUtf8(e.what()),
                             QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    }
    // Tested after the try: when the registry opened but its list could not be read, the
    // connection is still there and the manager stays reachable.
    btnAccountSets->setEnabled(FormDM && FormDM->ZTConnection && bool(TFormLogin::RegisteredAccountSetManager()));
}

TFormChangeZT::~TFormChangeZT()
{
    if (FormDM)
        FormDM->ZTConnection.reset();
    // The struct is a temporary, so the receiver copies what it needs; the dialog is already being
    // destroyed.
    if (OnFreed)
        OnFreed(AccountSetSwitch{SwitchResult, ProgramEnded});
}

void TFormChangeZT::loadList()
{
    Connected = false;
    lbMsg->clear();
    ComboBox_ZT->clear();
    m_sets = ReadAccountSets(*FormDM->ZTConnection);
    // -1 leaves no entry chosen, and OpenAccountSet then refuses the empty name without a message.
    // With several default rows the last one is chosen.
    int chosen = -1;
    for (const AccountSetEntry &row : m_sets) {
        ComboBox_ZT->addItem(row.mc);
        if (row.isDefault)
            chosen = ComboBox_ZT->count() - 1;
    }
    ComboBox_ZT->setCurrentIndex(chosen);
}

void TFormChangeZT::ComboBox_ZTChange()
{
    Connected = false;
    lbMsg->clear();
}

void TFormChangeZT::btnAccountSetsClick()
{
    const TFormLogin::AccountSetManager manager = TFormLogin::RegisteredAccountSetManager();
    if (!manager || !FormDM || !FormDM->ZTConnection)
        return;
    manager(this);
    try {
        // The manager may have changed the chosen set, so the list is read again and Connected
        // falls back to false; the next login press opens the connection anew.
        loadList();
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("读取账套配置信息失败！"), QString::fromUtf8(e.what()),
                             QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    }
}

void TFormChangeZT::btnLoginClick()
{
    // From here on the old connection may be gone: a caller that sees 1 ends the program.
    SwitchResult = 1;
    // After a wrong password the connection stays open and the next press only checks the operator
    // again. A new choice in the list clears Connected, but nothing in this dialog sets FailCount
    // back.
    if (!Connected)
        Connected = OpenAccountSet(this, ComboBox_ZT->currentText(), m_sets, lbMsg, TimeOutSeconds);
    if (!Connected)
        return;
    const QString typed = Edit_Password->text();
    OperatorIdentity who;
    try {
        GetServerDate();
        switch (CheckOperator(this, MainDb(), Edit_LoginName->text(), typed, FailCount, 4, who, Edit_LoginName)) {
        case OperatorCheck::Refused:
            return;
        case OperatorCheck::LimitReached:
            // Set before the ending runs, so a caller that sees SwitchResult 1 knows the program
            // was already ended and does not end it a second time.
            ProgramEnded = true;
            EndProgramAtOnce();
            done(QDialog::Rejected);
            return;
        case OperatorCheck::Passed:
            break;
        }
    } catch (const std::exception &e) {
        ShowMsgBox(this, QString::fromUtf8(e.what()), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    TakeOverOperator(who, typed);
    SessionVars &s = Session();
    // The first entry on a database of kind 2 gives "12", the third gives "32".
    s.DocNoSuffix = QString::number(ComboBox_ZT->currentIndex() + 1) + QString::number(s.DatabaseKind);
    SwitchResult = 2;
    done(QDialog::Accepted);
}

void TFormChangeZT::btnExitClick()
{
    done(QDialog::Rejected);
}

void TFormChangeZT::done(int result)
{
    // Escape comes through here too, as QDialog::reject calls done, so the registry connection
    // does not outlive the dialog's closing.
    if (FormDM)
        FormDM->ZTConnection.reset();
    QDialog::done(result);
}

AccountSetSwitch RunAccountSetSwitch(QWidget *owner)
{
    TFormChangeZT dialog(owner);
    ui::runModal(dialog);
    return AccountSetSwitch{dialog.SwitchResult, dialog.ProgramEnded};
}

} // namespace lumora::shell
