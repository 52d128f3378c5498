/*
 * Takes the operator from program start to a logged-in session, and holds the account-set routines
 * that the switch dialog shares. The registry, an SQLite file, lists the account sets and the
 * remembered logins; it is opened while the dialog is built and closed in done. A login press runs
 * in a fixed order: OpenAccountSet opens the main connection, CheckOperator tests the name and
 * password, the login is remembered if wanted, the session is filled and the settings are loaded.
 * Connected lets a second try skip the connecting, so whatever changes the list or the choice must
 * clear it.
 */
#include "shell/login/login.h"

#include "core/dm.h"
#include "core/session/version.h"
#include "platform/sys/program_folder.h"
#include "platform/sys/secrets.h"
#include "shell/account_sets/account_set_builder.h"
#include "shell/login/operator_check.h"

#include <QApplication>
#include <QScreen>
#include <QShowEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include <optional>
#include <stdexcept>

namespace lumora::shell {

using namespace lumora::core;

namespace {

const char kPublic[] = "Public";
const char kDefaultFallback[] = "804";
const char kAdminCode[] = "0000";
const char kFixFile[] = "请在当前窗口中点击[账套]按钮，在弹出的[账套管理]窗口中选中当前账套，然后点击[浏览]按钮选择。";

// A function-local static exists from its first use, so a window may register itself before main
// runs without depending on the order of static initialisation.
TFormLogin::AccountSetManager &accountSetManager()
{
    static TFormLogin::AccountSetManager manager;
    return manager;
}

QString caption() { return QStringLiteral("提示："); }

QString iniString(const char *key, const QString &fallback)
{
    if (!FormDM || !FormDM->DefaultIni)
        return fallback;
    return FormDM->DefaultIni->ReadString(QLatin1String(kPublic), QLatin1String(key), fallback);
}

bool iniBool(const char *key, bool fallback)
{
    if (!FormDM || !FormDM->DefaultIni)
        return fallback;
    return FormDM->DefaultIni->ReadBool(QLatin1String(kPublic), QLatin1String(key), fallback);
}

// A column the table lacks gives empty text instead of an error, which lets ReadAccountSets read a
// registry with fewer columns. intOf gives 0 in that case and for null.
QString textOf(const QSqlQuery &q, const char *column)
{
    const int i = q.record().indexOf(QLatin1String(column));
    return i < 0 ? QString() : q.value(i).toString();
}

int intOf(const QSqlQuery &q, const char *column)
{
    const int i = q.record().indexOf(QLatin1String(column));
    return i < 0 ? 0 : q.value(i).toInt();
}

} // namespace

// Blanks around the value are dropped before the test: " 123 " counts as 123, while "12a" and
// "1234" give the default.
QString FallbackAdminPassword()
{
    static const QRegularExpression threeDigits(QStringLiteral("^[0-9]{3}$"));
    const QString configured = iniString("AdminFallbackPassword", QString()).trimmed();
    return threeDigits.match(configured).hasMatch() ? configured : QString::fromLatin1(kDefaultFallback);
}

// The output is empty on each false return, since it is cleared first and filled only after
// opening succeeds. The name tests are case-sensitive and "md5" comes first, so a name holding
// both marks gets the hash without the prefix.
bool ServerLoginPassword(const QString &userId, const QString &storedUserPass, QString &password)
{
    password.clear();
    QString clear;
    if (!sys::decryptSecret(storedUserPass, clear))
        return false;
    if (userId.contains(QLatin1String("md5"))) {
        password = md5Hex(clear);
    } else if (userId.contains(QLatin1String("_com"))) {
        QString prefix;
        if (!sys::decryptSecret(iniString("ComUserPrefix", QString()), prefix))
            return false;
        password = prefix + clear;
    } else {
        password = clear;
    }
    return true;
}

// Leaves the shared registry connection open on success and throws on failure; LoadAccountSetList,
// loadRememberedLogins and the switch dialog read through it. The former connection is dropped
// first, so after the throw for a missing file none is left.
void OpenAccountSetRegistry()
{
    if (!FormDM)
        throw std::runtime_error("data module missing");
    FormDM->ZTConnection.reset();
    db::ConnectionParams params;
    params.engine = db::Engine::SQLite;
    params.file = sys::programPath(QStringLiteral("data/zt.db"));
    params.createIfMissing = false;
    if (!QFileInfo::exists(params.file))
        throw db::DbError(QStringLiteral("账套注册文件[") + params.file + QStringLiteral("]不存在"));
    FormDM->OpenZTConnection(params);
    db::Connection &zt = *FormDM->ZTConnection;
    // A registry table without LineNo gets the column once, with 1 in the existing rows; on later
    // runs the test skips this.
    if (!zt.columnExists(QStringLiteral("GG_ZT"), QStringLiteral("LineNo"))) {
        zt.execute(QStringLiteral("alter table GG_ZT add LineNo int null"));
        zt.execute(QStringLiteral("update GG_ZT set LineNo=1"));
    }
}

QList<AccountSetEntry> ReadAccountSets(const db::Connection &registry)
{
    QList<AccountSetEntry> sets;
    // XH sets the order of the list, and with it the index that both dialogs put into DocNoSuffix.
    // Changing the order changes that suffix.
    QSqlQuery q = registry.query(QStringLiteral("select * from GG_ZT order by XH"));
    while (q.next()) {
        AccountSetEntry row;
        row.mc = textOf(q, "MC");
        row.ztType = intOf(q, "ZTType");
        row.dbType = intOf(q, "DBType");
        row.lineNo = intOf(q, "LineNo");
        row.timeOut = intOf(q, "TimeOut");
        row.isDefault = intOf(q, "Default") == 1;
        row.dbName1 = textOf(q, "DBName1");
        row.dbName2 = textOf(q, "DBName2");
        row.serverName = textOf(q, "ServerName");
        row.userId = textOf(q, "UserID");
        row.userPass = textOf(q, "UserPass");
        sets << row;
    }
    return sets;
}

// Fills the session from the chosen row and replaces the main connection. An empty or unknown name
// returns before the old connection is touched; after CloseMainConnection a false return leaves
// the program without one. The session fields then describe the set that was tried, not one in
// use. The time-out goes back to the caller through timeOutSeconds.
bool OpenAccountSet(QWidget *window, const QString &name, const QList<AccountSetEntry> &sets, QLabel *progress,
                    int &timeOutSeconds)
{
    SessionVars &s = Session();
    s.AccountSetName = name;
    if (name.isEmpty())
        return false;
    const AccountSetEntry *row = nullptr;
    for (const AccountSetEntry &r : sets)
        if (r.mc.compare(name, Qt::CaseInsensitive) == 0) {
            row = &r;
            break;
        }
    if (!row)
        return false;
    s.AccountSetKind = row->ztType;
    s.DatabaseKind = row->dbType;
    s.ServiceLineNo = row->lineNo;
    // A time-out of 0 or less means 15 seconds; 30 stays 30.
    timeOutSeconds = row->timeOut < 1 ? 15 : row->timeOut;

    auto failed = [&](const QString &reason) {
        progress->setText(QStringLiteral("100%"));
        ShowMsgBoxWithReason(window, QStringLiteral("数据库连接失败！"), reason, caption(), MB_OK | MB_ICONWARNING);
        return false;
    };

    FormDM->CloseMainConnection();
    db::ConnectionParams params;
    if (row->dbType == 0) {
        if (row->dbName1.trimmed().isEmpty()) {
            ShowMsgBox(window, QStringLiteral("当前所选账套没有配置数据库文件！\n\n") + QString::fromUtf8(kFixFile),
                       caption(), MB_OK | MB_ICONWARNING);
            return false;
        }
        params = AccountSetParams(0, row->dbName1, QString(), QString(), QString(), QString(), timeOutSeconds);
        // AccountSetParams makes params.file from the configured name, so the test follows that
        // call. It precedes the connecting so that the message can name the file and point to the
        // account-set window.
        if (!QFileInfo::exists(params.file)) {
            ShowMsgBox(window, QStringLiteral("当前所选账套配置的数据库文件[") + params.file
                                   + QStringLiteral("]不存在！\n\n") + QString::fromUtf8(kFixFile),
                       caption(), MB_OK | MB_ICONWARNING);
            return false;
        }
        s.DatabaseName = params.file;
    } else {
        s.DatabaseName = row->dbName2;
        QString server = row->serverName;
        if (ResolveServerHost(server) == 1)
            return false;
        QString password;
        if (!ServerLoginPassword(row->userId, row->userPass, password))
            return failed(QStringLiteral("账套的数据库登录密码无法解密，请在[账套管理]中重新设置。"));
        params = AccountSetParams(row->dbType, QString(), row->dbName2, server, row->userId, password,
                                  timeOutSeconds);
    }

    // The connection opens synchronously, bounded by the set's time-out as connect time-out.
    std::optional<QString> failure;
    {
        // The block ends the busy cursor before a failure is reported, since the message box waits
        // for the operator.
        core::BusyCursor wait;
        progress->setText(QStringLiteral("0%"));
        // Paints the 0% before the blocking call. User input is left out, or a second click on the
        // login button could start another login inside this one.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        try {
            FormDM->OpenMainConnection(params);
            // Inside the try, so that if this step throws, the connection just opened is closed
            // again and the attempt counts as failed.
            ApplyCommandTimeout();
        } catch (const std::exception &e) {
            FormDM->CloseMainConnection();
            failure = QString::fromUtf8(e.what());
        }
    }
    if (failure)
        return failed(*failure);
    progress->setText(QStringLiteral("100%"));
    return true;
}

TFormLogin::TFormLogin(QWidget *owner) : TFormLogin(owner, QString()) {}

TFormLogin::TFormLogin(QWidget *owner, const QString &captionSuffix) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormLogin"));
    CaptionSuffix = captionSuffix;
    buildLayout();
    FormCreate();
}

TFormLogin *TFormLogin::CreateForCounter(QWidget *owner)
{
    return new TFormLogin(owner, QStringLiteral("-前台销售"));
}

TFormLogin::~TFormLogin() = default;

void TFormLogin::SetAccountSetManager(AccountSetManager manager)
{
    accountSetManager() = std::move(manager);
}

TFormLogin::AccountSetManager TFormLogin::RegisteredAccountSetManager()
{
    return accountSetManager();
}

// The event filter goes on the widgets that exist when the loop at the end runs, including the
// line edit inside the editable combo box; a control created after it would bypass eventFilter.
void TFormLogin::buildLayout()
{
    auto *root = new QVBoxLayout(this);

    auto *logoPanel = new QLabel(QStringLiteral("徽标文件不存在！"), this);
    logoPanel->setAlignment(Qt::AlignCenter);
    logoPanel->setMinimumHeight(80);
    Image1 = logoPanel;
    root->addWidget(Image1);

    auto *grid = new QGridLayout;
    ComboBox_ZT = new QComboBox(this);
    ComboBox_ZT->setObjectName(QStringLiteral("ComboBox_ZT"));
    DBLookupComboboxEh_LoginName = new QComboBox(this);
    DBLookupComboboxEh_LoginName->setObjectName(QStringLiteral("DBLookupComboboxEh_LoginName"));
    DBLookupComboboxEh_LoginName->setEditable(true);
    // Typed names must not become items: LoginNameSelected uses the item index as an index into
    // m_remembered.
    DBLookupComboboxEh_LoginName->setInsertPolicy(QComboBox::NoInsert);
    DBLookupComboboxEh_LoginName->setMaxVisibleItems(12);
    Edit_Password = NewPasswordEdit(this, QStringLiteral("Edit_Password"));
    grid->addWidget(new QLabel(QStringLiteral("账套名称(F1)："), this), 0, 0);
    grid->addWidget(ComboBox_ZT, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("登录名称(F2)："), this), 1, 0);
    grid->addWidget(DBLookupComboboxEh_LoginName, 1, 1);
    btnClearList = new QPushButton(QStringLiteral("<= 清空列表"), this);
    btnClearList->setFlat(true);
    grid->addWidget(btnClearList, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("登录密码(F3)："), this), 2, 0);
    grid->addWidget(Edit_Password, 2, 1);
    root->addLayout(grid);

    auto *checks = new QHBoxLayout;
    CheckBox_RememberUser = new QCheckBox(QStringLiteral("记住用户"), this);
    CheckBox_RememberPassword = new QCheckBox(QStringLiteral("记住密码"), this);
    lbMsg = new QLabel(this);
    checks->addWidget(CheckBox_RememberUser);
    checks->addWidget(CheckBox_RememberPassword);
    checks->addStretch();
    checks->addWidget(lbMsg);
    root->addLayout(checks);

    auto *buttons = new QHBoxLayout;
    btnLogin = new QPushButton(QStringLiteral("登录[&L]"), this);
    btnExit = new QPushButton(QStringLiteral("退出[&E]"), this);
    btnAccountSets = new QPushButton(QStringLiteral("账套[&A]"), this);
    btnHelp = new QPushButton(QStringLiteral("帮助 >>"), this);
    btnLogin->setDefault(true);
    for (QPushButton *b : {btnLogin, btnExit, btnAccountSets, btnHelp})
        buttons->addWidget(b);
    root->addLayout(buttons);

    Panel_Bottom = new QFrame(this);
    Panel_Bottom->setFrameShape(QFrame::StyledPanel);
    auto *help = new QVBoxLayout(Panel_Bottom);
    // The first-use hint names the administrator's login but never a password.
    auto *hint = new QLabel(QStringLiteral("首次使用：登录名称请填写\"admin\"(系统管理员)，"
                                           "管理员密码请向软件管理员索取。\n"
                                           "登录名称：在软件[基础资料->员工资料]中设置。也可直接使用员工编码(或称工号)。"),
                            Panel_Bottom);
    hint->setWordWrap(true);
    help->addWidget(hint);
    root->addWidget(Panel_Bottom);

    connect(btnLogin, &QPushButton::clicked, this, &TFormLogin::btnLoginClick);
    connect(btnExit, &QPushButton::clicked, this, &TFormLogin::btnExitClick);
    connect(btnAccountSets, &QPushButton::clicked, this, &TFormLogin::btnAccountSetsClick);
    connect(btnClearList, &QPushButton::clicked, this, &TFormLogin::btnClearListClick);
    connect(btnHelp, &QPushButton::clicked, this, &TFormLogin::btnHelpClick);
    connect(ComboBox_ZT, &QComboBox::activated, this, [this](int) { ComboBox_ZTChange(); });
    connect(DBLookupComboboxEh_LoginName, &QComboBox::activated, this, &TFormLogin::LoginNameSelected);
    // clicked, unlike toggled, does not fire on setChecked, so the two handlers can set each
    // other's box without calling one another.
    connect(CheckBox_RememberUser, &QCheckBox::clicked, this, &TFormLogin::RememberUserClick);
    connect(CheckBox_RememberPassword, &QCheckBox::clicked, this, &TFormLogin::RememberPasswordClick);

    // The dialog sees the keys before its controls.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

// Runs once, from the constructor. The account-set list and the remembered logins are read in
// separate steps: without the list both registry buttons are disabled and the rest is skipped,
// while a failure in the remembered logins leaves the list filled.
void TFormLogin::FormCreate()
{
    setWindowTitle(Session().ProgramTitle + CaptionSuffix + QLatin1Char(' ')
                   + QLatin1String(ProgramVersion));
    ReadLocalHostInfo();
    // The installation's picture in the program folder (a company may put its own there), else
    // one the resource library carries.
    const QString logoName = QStringLiteral("logo_login_%1.png").arg(Session().BrandVariant);
    QPixmap logo(sys::programPath(QStringLiteral("images/") + logoName));
    if (logo.isNull())
        logo.load(QStringLiteral(":/") + logoName);
    if (!logo.isNull())
        Image1->setPixmap(logo);
    CheckBox_RememberUser->setChecked(iniBool("RememberUser", true));

    try {
        OpenAccountSetRegistry();
        LoadAccountSetList();
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("读取账套配置信息失败！"), QString::fromUtf8(e.what()),
                             caption(), MB_OK | MB_ICONWARNING);
        btnAccountSets->setEnabled(false);
        btnClearList->setEnabled(false);
        return;
    }

    try {
        loadRememberedLogins();
        if (CheckBox_RememberUser->isChecked() && m_remembered.isEmpty()) {
            // The first run offers the administrator without remembering any password.
            FormDM->ZTConnection->execute(
                QStringLiteral("insert into GG_DL (BM,MC,DLMC,MM,JZMM) values (?,?,?,?,?)"),
                {QLatin1String(kAdminCode), QStringLiteral("管理员"), QStringLiteral("admin"),
                 QString(), QStringLiteral("F")});
            loadRememberedLogins();
        }
        // Reached only when the remembered logins were read as well; the account-set and clear
        // handlers return at once while it is false.
        m_registryOpen = true;
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("读取账套配置信息失败！"), QString::fromUtf8(e.what()),
                             caption(), MB_OK | MB_ICONWARNING);
    }
    btnAccountSets->setEnabled(m_registryOpen && bool(accountSetManager()));
    btnClearList->setEnabled(m_registryOpen);

    // Comes after loadRememberedLogins, whose clear() also empties the edit text. Only the name is
    // filled in; a remembered password appears when the operator picks his entry from the list.
    if (CheckBox_RememberUser->isChecked())
        DBLookupComboboxEh_LoginName->setEditText(iniString("LoginName", QStringLiteral("admin")));
    // Panel_Bottom has not been hidden yet, so this first call folds the help away.
    btnHelpClick();
}

// Needs an open registry and lets its errors through to the caller. It runs again after the
// account-set window closes, so Connected is cleared: the open connection may belong to a row that
// has changed.
void TFormLogin::LoadAccountSetList()
{
    Connected = false;
    lbMsg->clear();
    db::Connection &zt = *FormDM->ZTConnection;
    // Rows whose RQ lies before 2011 get the current time, so 2005 is replaced and 2011 stays; a
    // null RQ does not match.
    zt.execute(QStringLiteral("update GG_ZT set RQ=%1 where %2<2011")
                   .arg(zt.dialect().now(), zt.dialect().year(QStringLiteral("RQ"))));
    ComboBox_ZT->clear();
    m_accountSets.clear();
    if (!zt.columnExists(QStringLiteral("GG_ZT"), QStringLiteral("ZTType"))) {
        zt.execute(QStringLiteral("alter table GG_ZT add ZTType int null"));
        zt.execute(QStringLiteral("update GG_ZT set ZTType=0"));
    }
    m_accountSets = ReadAccountSets(zt);
    int chosen = -1;
    for (const AccountSetEntry &row : m_accountSets) {
        ComboBox_ZT->addItem(row.mc);
        if (row.isDefault)
            chosen = ComboBox_ZT->count() - 1;
    }
    ComboBox_ZT->setCurrentIndex(chosen);
}

void TFormLogin::loadRememberedLogins()
{
    m_remembered.clear();
    DBLookupComboboxEh_LoginName->clear();
    QSqlQuery q = FormDM->ZTConnection->query(QStringLiteral("select * from GG_DL order by BM"));
    while (q.next()) {
        RememberedLogin r{textOf(q, "BM"), textOf(q, "MC"), textOf(q, "DLMC"), textOf(q, "MM"),
                          textOf(q, "JZMM") == QLatin1String("T")};
        m_remembered << r;
        DBLookupComboboxEh_LoginName->addItem(r.dlmc + QStringLiteral("  ") + r.mc, r.bm);
    }
    // Adding items to an empty combo box selects the first one, which would look like a login the
    // operator had chosen.
    DBLookupComboboxEh_LoginName->setCurrentIndex(-1);
}

void TFormLogin::ComboBox_ZTChange()
{
    Connected = false;
    lbMsg->clear();
}

void TFormLogin::LoginNameSelected(int index)
{
    if (index < 0 || index >= m_remembered.size())
        return;
    const RememberedLogin &r = m_remembered.at(index);
    // The item text carries the name after the login name, as in "admin  管理员"; only the login name
    // may stay in the edit field, because btnLoginClick reads it from there.
    DBLookupComboboxEh_LoginName->setEditText(r.dlmc);
    Edit_Password->clear();
    CheckBox_RememberPassword->setChecked(CheckBox_RememberUser->isChecked() && r.jzmm);
    // When the stored password cannot be opened, the field stays empty and the operator types it.
    if (CheckBox_RememberPassword->isChecked()) {
        QString clear;
        if (sys::decryptSecret(r.mm, clear))
            Edit_Password->setText(clear);
    }
}

// Together with RememberPasswordClick this keeps one rule: a password is remembered only along
// with its user.
void TFormLogin::RememberUserClick()
{
    if (!CheckBox_RememberUser->isChecked())
        CheckBox_RememberPassword->setChecked(false);
}

void TFormLogin::RememberPasswordClick()
{
    if (CheckBox_RememberPassword->isChecked())
        CheckBox_RememberUser->setChecked(true);
}

void TFormLogin::ConnectAccountSet()
{
    Connected = OpenAccountSet(this, ComboBox_ZT->currentText(), m_accountSets, lbMsg, TimeOutSeconds);
}

// Up to TakeOverOperator a failure leaves the dialog open for another try, except at the limit of
// wrong passwords, where it closes as rejected. From TakeOverOperator on the login counts as done,
// and trouble with the settings file is only reported.
void TFormLogin::btnLoginClick()
{
    if (!Connected)
        ConnectAccountSet();
    if (!Connected)
        return;

    const QString loginName = DBLookupComboboxEh_LoginName->currentText();
    const QString typed = Edit_Password->text();
    OperatorIdentity who;
    QString unsealable;
    try {
        GetServerDate();
        switch (CheckOperator(this, MainDb(), loginName, typed, FailCount, 3, who, DBLookupComboboxEh_LoginName)) {
        case OperatorCheck::Refused:
            return;
        case OperatorCheck::LimitReached:
            done(QDialog::Rejected);
            return;
        case OperatorCheck::Passed:
            break;
        }
        // An error while writing the registry ends this attempt in the catch below, before the
        // session takes the operator over.
        if (CheckBox_RememberUser->isChecked())
            unsealable = rememberLogin(who.code, who.name, who.loginName, typed);
    } catch (const std::exception &e) {
        ShowMsgBox(this, QString::fromUtf8(e.what()), caption(), MB_OK | MB_ICONWARNING);
        return;
    }
    if (!unsealable.isEmpty()) {
        CheckBox_RememberPassword->setChecked(false);
        ShowMsgBoxWithReason(this, QStringLiteral("登录密码无法记住，已记住的登录密码都已清除！"), unsealable,
                             caption(), MB_OK | MB_ICONWARNING);
    }

    TakeOverOperator(who, typed);
    SessionVars &s = Session();
    // Kind 1 and the third entry give "12": the kind first, then the index counted from 0.
    s.DocNoSuffix = QString::number(s.DatabaseKind) + QString::number(ComboBox_ZT->currentIndex());

    // The operator is logged in by now: a settings file that cannot take the choices only says so.
    if (FormDM->DefaultIni) {
        try {
            FormDM->DefaultIni->WriteBool(QLatin1String(kPublic), QStringLiteral("RememberUser"),
                                          CheckBox_RememberUser->isChecked());
            FormDM->DefaultIni->WriteString(QLatin1String(kPublic), QStringLiteral("LoginName"), s.LoginName);
        } catch (const std::exception &e) {
            ShowMsgBoxWithReason(this,
                                 QStringLiteral("登录设置没有保存到") + FormDM->DefaultIni->FileName()
                                     + QStringLiteral("！"),
                                 QString::fromUtf8(e.what()), caption(), MB_OK | MB_ICONWARNING);
        }
    }
    LoadSystemSettings();
    // The loaded settings can ask for the program to end; the dialog then reports Rejected
    // although the operator passed the check.
    if (Settings().EndRequested) {
        CloseConnections();
        done(QDialog::Rejected);
        return;
    }
    done(QDialog::Accepted);
}

// Sealing comes before the transaction. Inside it, the wiping of the old passwords and the
// operator's own row are committed together. When no password is to be kept, mm stays empty, so an
// earlier sealed one is overwritten.
QString TFormLogin::rememberLogin(const QString &code, const QString &name, const QString &loginName,
                                  const QString &typed)
{
    bool withPassword = CheckBox_RememberPassword->isChecked();
    QString mm, unsealable;
    if (withPassword) {
        try {
            mm = sys::encryptSecret(typed);
        } catch (const std::runtime_error &e) {
            unsealable = QString::fromUtf8(e.what());
            withPassword = false;
        }
    }
    const QString jzmm = withPassword ? QStringLiteral("T") : QStringLiteral("F");
    db::Connection &zt = *FormDM->ZTConnection;
    db::Transaction tx(zt);
    // What was sealed under a key that cannot be used opens no more.
    if (!unsealable.isEmpty())
        zt.execute(QStringLiteral("update GG_DL set MM=?, JZMM=?"), {QString(), QStringLiteral("F")});
    const int updated = zt.execute(
        QStringLiteral("update GG_DL set MC=?, DLMC=?, MM=?, JZMM=? where upper(BM)=upper(?)"),
        {name, loginName, mm, jzmm, code});
    if (updated == 0)
        zt.execute(QStringLiteral("insert into GG_DL (BM,MC,DLMC,MM,JZMM) values (?,?,?,?,?)"),
                   {code, name, loginName, mm, jzmm});
    tx.commit();
    return unsealable;
}

void TFormLogin::btnExitClick()
{
    CloseConnections();
    done(QDialog::Rejected);
}

void TFormLogin::btnAccountSetsClick()
{
    if (!m_registryOpen || !accountSetManager())
        return;
    accountSetManager()(this);
    try {
        LoadAccountSetList();
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("读取账套配置信息失败！"), QString::fromUtf8(e.what()),
                             caption(), MB_OK | MB_ICONWARNING);
    }
}

void TFormLogin::btnClearListClick()
{
    if (!m_registryOpen)
        return;
    if (ShowMsgBox(this, QStringLiteral("您确信要清空[登录名称]列表吗?"), caption(),
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDNO)
        return;
    try {
        FormDM->ZTConnection->execute(QStringLiteral("delete from GG_DL"));
        // Brings the list and m_remembered back in step with the empty table. If the user box is
        // ticked at the next start, FormCreate adds the administrator's row again.
        loadRememberedLogins();
    } catch (const std::exception &e) {
        ShowMsgBox(this, QString::fromUtf8(e.what()), caption(), MB_OK | MB_ICONWARNING);
    }
}

// Centres once, at the first showing the program itself causes; later the operator's placing is
// kept. On an area of 1920 by 1040 at the origin, a frame of 600 by 400 goes from the centre (959,
// 519) to (659, 319).
void TFormLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_centred || event->spontaneous())
        return;
    m_centred = true;
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
}

bool TFormLogin::HelpShown() const
{
    // isHidden asks for the panel's own state, so the answer holds even while the dialog is not on
    // the screen; isVisible would be false then.
    return !Panel_Bottom->isHidden();
}

// Grows the window by the panel's height and moves it up by half of that, so its centre stays put:
// with h at 60 it goes up 30 and gets 60 taller. Folding reverses this, but not below the minimum
// height.
void TFormLogin::btnHelpClick()
{
    const bool show = Panel_Bottom->isHidden();
    const int h = std::max(Panel_Bottom->sizeHint().height(), Panel_Bottom->height());
    Panel_Bottom->setVisible(show);
    if (show) {
        move(x(), y() - h / 2);
        resize(width(), height() + h);
        btnHelp->setText(QStringLiteral("帮助 <<"));
    } else {
        move(x(), y() + h / 2);
        resize(width(), std::max(minimumSizeHint().height(), height() - h));
        btnHelp->setText(QStringLiteral("帮助 >>"));
    }
}

// Closes the registry on each way out that ends in done and clears m_registryOpen with it, so the
// account-set and clear handlers stop at their first test.
void TFormLogin::done(int result)
{
    if (FormDM)
        FormDM->ZTConnection.reset();
    m_registryOpen = false;
    QDialog::done(result);
}

// Returning true consumes the key. F1 to F3 work from whichever filtered control has the focus.
// Enter in the password field is consumed after the login, so the default button does not run it a
// second time; on a button it goes through to the button.
bool TFormLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_F1:
            ComboBox_ZT->setFocus();
            return true;
        case Qt::Key_F2:
            DBLookupComboboxEh_LoginName->setFocus();
            return true;
        case Qt::Key_F3:
            Edit_Password->setFocus();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The password is the last thing typed: Enter there logs in.
            if (watched == Edit_Password) {
                btnLoginClick();
                return true;
            }
            if (!qobject_cast<QPushButton *>(watched) && EnterToNextControl(this, *key, 0))
                return true;
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace lumora::shell
