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
    struct AccountSetRow
    {
        QString mc;
        int ztType = 0, dbType = 0, lineNo = 0, timeOut = 0;
        QString dbName1, dbName2, serverName, userId, userPass;
    };
    struct RememberedLogin
    {
        QString bm, mc, dlmc, mm;
        bool jzmm = false;
    };

    TFormLogin(QWidget *owner, const QString &captionSuffix);
    void buildLayout();
    void FormCreate();
    void openRegistry();
    void loadRememberedLogins();
    void connectFailed(const QString &reason);
    // Writes the remembered login. When the password cannot be sealed (the installation key is
    // unusable) every remembered password is dropped and the reason is returned; empty otherwise.
    QString rememberLogin(const QString &code, const QString &name, const QString &loginName,
                          const QString &typed);

    QList<AccountSetRow> m_accountSets;
    QList<RememberedLogin> m_remembered;
    bool m_registryOpen = false;
};

} // namespace lumora::shell
