#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora::db {
class Connection;
}

namespace lumora::shell {

// The installation's fallback administrator password: Default.ini [Public]
// AdminFallbackPassword, three decimal digits, "804" when unset or malformed. Compared when the
// account set has no administrator password; never shown.
QString FallbackAdminPassword();

// The database password of a server account-set login: UserPass as stored in GG_ZT (sealed) is
// opened, then a login whose name contains "md5" gets the upper-case MD5 hex of it and one
// containing "_com" the installation prefix (Default.ini [Public] ComUserPrefix, sealed) before
// it. False when a sealed value cannot be opened.
bool ServerLoginPassword(const QString &userId, const QString &storedUserPass, QString &password);

// One row of the account-set registry GG_ZT as the login and the switch read it.
struct AccountSetEntry
{
    QString mc;
    int ztType = 0, dbType = 0, lineNo = 0, timeOut = 0;
    bool isDefault = false; // Default is 1
    QString dbName1, dbName2, serverName, userId, userPass;
};

// Opens the registry data/zt.db of the program folder on the data module's ZTConnection, adding
// LineNo (every row 1) to an older registry. Throws DbError when it is missing or unreadable.
void OpenAccountSetRegistry();
// GG_ZT in list order (XH).
QList<AccountSetEntry> ReadAccountSets(const db::Connection &registry);

// Connects the main connection to the set of `sets` named `name` (letter case ignored), as the
// login and the switch do: the set's kind, database kind, line and name go to the session and its
// time-out (15 when below 1) to `timeOutSeconds`; a file set without a file or with a missing file
// and a connection that fails are said over `window`. `progress` reads "0%" while the connection
// opens and "100%" once it is open or has failed. False when not connected (an empty name, an
// unknown host, or any of the above).
bool OpenAccountSet(QWidget *window, const QString &name, const QList<AccountSetEntry> &sets, QLabel *progress,
                    int &timeOutSeconds);

// The login dialog every run of both programs begins with. Accepted when an operator is logged
// in to an account set and the settings are loaded; rejected otherwise, and the program ends.
class TFormLogin : public QDialog
{
    Q_OBJECT

public:
    explicit TFormLogin(QWidget *owner = nullptr);
    // The point-of-sale program's login: the caption carries "-前台销售".
    static TFormLogin *CreateForCounter(QWidget *owner = nullptr);
    ~TFormLogin() override;

    // The account-set manager opened by "账套[&A]"; the window registers itself. While none is
    // registered the button stays disabled.
    using AccountSetManager = std::function<void(QWidget *owner)>;
    static void SetAccountSetManager(AccountSetManager manager);
    // The registered manager (empty while none is); the switch opens it too.
    static AccountSetManager RegisteredAccountSetManager();

    // Handlers (public so tests drive the dialog without a screen).
    void LoadAccountSetList();
    void ConnectAccountSet();
    void btnLoginClick();
    void btnExitClick();
    void btnAccountSetsClick();
    void btnClearListClick();
    void btnHelpClick();
    void ComboBox_ZTChange();
    void LoginNameSelected(int index);
    void RememberUserClick();
    void RememberPasswordClick();

    // Dialog state.
    bool Connected = false;
    int FailCount = 0;
    int TimeOutSeconds = 15;
    QString CaptionSuffix;
    // Whether the registry could be read (the remembered logins are open).
    bool RegistryOpen() const { return m_registryOpen; }
    bool HelpShown() const;

    QComboBox *ComboBox_ZT = nullptr;
    QComboBox *DBLookupComboboxEh_LoginName = nullptr;
    QLineEdit *Edit_Password = nullptr;
    QCheckBox *CheckBox_RememberUser = nullptr;
    QCheckBox *CheckBox_RememberPassword = nullptr;
    QLabel *lbMsg = nullptr;
    QLabel *Image1 = nullptr;
    QPushButton *btnLogin = nullptr;
    QPushButton *btnExit = nullptr;
    QPushButton *btnAccountSets = nullptr;
    QPushButton *btnHelp = nullptr;
    QPushButton *btnClearList = nullptr;
    QFrame *Panel_Bottom = nullptr;

    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The login opens in the middle of the screen, whatever the desktop would choose.
    void showEvent(QShowEvent *event) override;

private:
    bool m_centred = false;
    struct RememberedLogin
    {
        QString bm, mc, dlmc, mm;
        bool jzmm = false;
    };

    TFormLogin(QWidget *owner, const QString &captionSuffix);
    void buildLayout();
    void FormCreate();
    void loadRememberedLogins();
    // Writes the remembered login. When the password cannot be sealed (the installation key is
    // unusable) every remembered password is dropped and the reason is returned; empty otherwise.
    QString rememberLogin(const QString &code, const QString &name, const QString &loginName,
                          const QString &typed);

    QList<AccountSetEntry> m_accountSets;
    QList<RememberedLogin> m_remembered;
    bool m_registryOpen = false;
};

} // namespace lumora::shell
