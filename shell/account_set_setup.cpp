/*
 * Builds the dialog that lists the registry rows of GG_ZT and creates or compacts the database
 * behind the selected one. A button copies the row under the cursor into an AccountSetRow and
 * hands it to CreateAccountSet or CompactAccountSet, which treat dbType 0 as a SQLite file and any
 * other value as a PostgreSQL database. Creation closes the main connection, clears the way for
 * the new database, reopens the main connection on it, then creates the tables and loads their
 * rows. That order matters: the old database must be released before it is replaced, and the build
 * writes through the reopened connection.
 */
#include "shell/account_set_setup.h"

#include "core/dm.h"
#include "core/messages.h"
#include "platform/db/dataset.h"
#include "platform/db/dataset_model.h"
#include "platform/sys/host_info.h"
#include "platform/sys/program_folder.h"
#include "platform/ui/messages.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace lumora::shell {

using namespace lumora::core;

namespace {

const QString kCaption = QStringLiteral("提示：");

// Shows the wait cursor for the length of a scope. Because the destructor restores it, the cursor
// is also back to normal when an exception leaves the scope, before the catch block shows its
// message.
struct Hourglass
{
    Hourglass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

// Without FormDM or its registry connection the dialog still opens, with an empty grid and m_rows
// left null; the methods that read rows test for that. The ini value CM_MAX then stays 0 if it
// could not be read, which means no extra line columns are added when tables are created.
TFormZT_Setup::TFormZT_Setup(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("账套管理"));
    if (FormDM && FormDM->DefaultIni)
        m_cmMax = FormDM->DefaultIni->ReadInteger(QStringLiteral("Public"), QStringLiteral("CM_MAX"), 0);

    auto *layout = new QVBoxLayout(this);
    m_grid = new QTableView(this);
    layout->addWidget(m_grid);
    if (FormDM && FormDM->ZTConnection) {
        // The dataset and its model are children of the dialog, so Qt deletes them after the
        // destructor body has run and the destructor can still post through them.
        m_rows = new db::Dataset(FormDM->ZTConnection.get(), this);
        m_rows->SetSQL(QStringLiteral("select * from GG_ZT order by XH"));
        m_rows->SetUpdateTable(QStringLiteral("GG_ZT"));
        m_rows->SetKeyFields(QStringLiteral("XH"));
        m_rows->Open();
        m_model = new db::DatasetModel(m_rows, this);
        m_grid->setModel(m_model);
        connect(m_grid, &QTableView::clicked, this, [this] { ShowSetPage(); });
    }

    m_pages = new QTabWidget(this);
    auto *filePage = new QWidget;
    auto *fileLayout = new QVBoxLayout(filePage);
    m_dbName1 = new QLineEdit(filePage);
    fileLayout->addWidget(new QLabel(QStringLiteral("数据库文件："), filePage));
    fileLayout->addWidget(m_dbName1);
    m_storage = new QLabel(QStringLiteral("系统默认的数据库存放位置是 ") + sys::programPath(QStringLiteral("DATA")),
                           filePage);
    fileLayout->addWidget(m_storage);
    // The tab order is relied on by ShowSetPage: index 0 is the file page and index 1 the server
    // page, the same numbers as m_kind.
    m_pages->addTab(filePage, QStringLiteral("Access"));

    auto *serverPage = new QWidget;
    auto *serverLayout = new QVBoxLayout(serverPage);
    const QStringList addresses = sys::hostAddresses(sys::computerName());
    auto *hostBox = new QPlainTextEdit(serverPage);
    hostBox->setReadOnly(true);
    // QStringList::value gives an empty string past the end of the list, so a host with one
    // address or none leaves the line blank instead of failing.
    hostBox->setPlainText(QStringLiteral("计算机名：") + sys::computerName() + QLatin1Char('\n')
                          + QStringLiteral("本  地IP：") + addresses.value(0) + QLatin1Char('\n')
                          + QStringLiteral("互联网IP：") + addresses.value(1));
    serverLayout->addWidget(hostBox);
    auto *logins = new QPushButton(QStringLiteral("SQLServer数据库登录用户维护"), serverPage);
    logins->setEnabled(false); // the login manager is not built yet
    serverLayout->addWidget(logins);
    m_pages->addTab(serverPage, QStringLiteral("SQLServer"));

    auto *help = new QPlainTextEdit;
    help->setReadOnly(true);
    help->setPlainText(QStringLiteral(
        "按“+”新建账套，按“-”删除账套；填写账套名称和数据库类型后，正式使用请按“创建正式数据库”，"
        "演示请按“创建演示数据库”。Access用于单机，SQLServer用于网络。"));
    m_pages->addTab(help, QStringLiteral("操作方法"));
    layout->addWidget(m_pages);

    auto *buttons = new QHBoxLayout;
    auto *formal = new QPushButton(QStringLiteral("创建正式数据库"), this);
    auto *demo = new QPushButton(QStringLiteral("创建演示数据库"), this);
    m_maintain = new QPushButton(QStringLiteral("压缩修复数据库"), this);
    auto *upgrade = new QPushButton(QStringLiteral("升级数据库"), this);
    upgrade->setEnabled(false); // the database upgrade window is not built yet
    for (QPushButton *b : {formal, demo, m_maintain, upgrade})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    // The row is read at the moment of the click, so each command works on the row then current in
    // the grid and not on the one shown at construction.
    connect(formal, &QPushButton::clicked, this, [this] { CreateAccountSet(currentRow(), false); });
    connect(demo, &QPushButton::clicked, this, [this] { CreateAccountSet(currentRow(), true); });
    connect(m_maintain, &QPushButton::clicked, this, [this] { CompactAccountSet(currentRow()); });
    // This comes last because it fills the tabs, the file name box and the maintenance button, all
    // of which must exist by now. With no registry rows it shows the file page, since a default
    // AccountSetRow has dbType 0.
    ShowSetPage();
}

// Posts an edit still pending in the grid. The exception has to be caught here: one that escaped a
// destructor would terminate the program.
TFormZT_Setup::~TFormZT_Setup()
{
    if (m_rows && m_rows->Active()) {
        try {
            m_rows->Post();
        } catch (const db::DbError &) {
            // pending edits are posted on close with their errors ignored
        }
    }
}

// Returns a copy, so a command keeps its values even if the dataset moves while a question is
// open. With no open dataset or no rows the defaults of AccountSetRow are returned, among them a
// timeOut of 15; with a row, the stored timeout replaces that default whatever it is.
AccountSetRow TFormZT_Setup::currentRow() const
{
    AccountSetRow row;
    if (m_rows && m_rows->Active() && !m_rows->IsEmpty()) {
        row.dbType = m_rows->FieldByName(QStringLiteral("DBType")).AsInteger();
        row.mc = m_rows->FieldByName(QStringLiteral("MC")).AsString();
        row.dbName1 = m_rows->FieldByName(QStringLiteral("DBName1")).AsString();
        row.dbName2 = m_rows->FieldByName(QStringLiteral("DBName2")).AsString();
        row.serverName = m_rows->FieldByName(QStringLiteral("ServerName")).AsString();
        row.userId = m_rows->FieldByName(QStringLiteral("UserID")).AsString();
        row.userPass = m_rows->FieldByName(QStringLiteral("UserPass")).AsString();
        row.timeOut = m_rows->FieldByName(QStringLiteral("TimeOut")).AsInteger();
    }
    return row;
}

void TFormZT_Setup::ShowSetPage()
{
    const AccountSetRow row = currentRow();
    // Folds the stored type to 0 or 1 in the way the commands do, so a dbType of 3 shows the
    // server page and is handled as a server database. The result serves both as tab index and as
    // the choice of the maintenance button's caption.
    m_kind = row.dbType == 0 ? 0 : 1;
    m_pages->setTabVisible(0, m_kind == 0);
    m_pages->setTabVisible(1, m_kind == 1);
    m_pages->setCurrentIndex(m_kind);
    m_pages->setTabText(m_kind, QStringLiteral("请配置[") + row.mc + QStringLiteral("]数据库"));
    m_maintain->setText(m_kind == 0 ? QStringLiteral("压缩修复数据库") : QStringLiteral("清除数据库日志"));
    m_dbName1->setText(row.dbName1);
}

// Question callback for the build steps, to be called while an Hourglass is alive. It takes that
// wait cursor off for the message box and puts one back afterwards, which keeps Qt's cursor stack
// balanced for the Hourglass destructor. The preselected button is No.
bool TFormZT_Setup::askContinue(const QString &question)
{
    QGuiApplication::restoreOverrideCursor();
    const bool yes = ShowMsgBox(this, question, QStringLiteral("提示"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
                     == IDYES;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return yes;
}

QString TFormZT_Setup::askAdminPassword(const QString &setName)
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("管理员密码"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("请输入账套[") + setName + QStringLiteral("]的管理员密码："), &dialog));
    auto *edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("AdminPassword"));
    edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(edit);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);
    // Cancelling has to differ from pressing OK on an empty box, though neither leads to a
    // replacement: the guard refuses an empty password outright.
    if (ui::runModal(dialog) != QDialog::Accepted)
        return QString(QChar(0)); // no typed password can match this
    return edit->text();
}

// Makes room for a new file and returns true when nothing is in the way. An existing file is
// deleted only after the user has agreed and the administrator password has been accepted, in that
// order; each refusal returns false with the file untouched. The main connection must be closed
// first, since an open file may resist removal.
bool TFormZT_Setup::prepareSqliteFile(const QString &file)
{
    if (!QFileInfo::exists(file))
        return true;
    if (ShowMsgBox(this, QStringLiteral("数据库") + file + QStringLiteral("已存在，您确信要重新创建吗?"), kCaption,
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return false;
    db::ConnectionParams p;
    p.engine = db::Engine::SQLite;
    p.file = file;
    // For a file named a.b.db the password dialog shows a.b, because completeBaseName drops just
    // the last suffix. mayReplaceAccountSet opens the file itself and closes it again before
    // returning, so the removal below does not meet its connection.
    if (!mayReplaceAccountSet(p, askAdminPassword(QFileInfo(file).completeBaseName()))) {
        ShowMsgBox(this, QStringLiteral("管理员密码不正确，不能重新创建数据库！"), kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    if (!QFile::remove(file)) {
        ShowMsgBoxWithReason(this, QStringLiteral("创建数据库失败！"), QStringLiteral("无法删除") + file, kCaption,
                             MB_OK | MB_ICONERROR);
        return false;
    }
    // SQLite keeps its write-ahead log and shared memory index beside the database under these
    // names. A log left over from the old file could be taken for part of the new one. The results
    // are ignored because the two files are often absent.
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    return true;
}

// Takes the database name apart from the row so that one login serves two targets: the server's
// postgres database for creating the set, and the set's own database afterwards.
db::ConnectionParams TFormZT_Setup::serverParams(const AccountSetRow &row, const QString &database) const
{
    db::ConnectionParams p = AccountSetParams(1, row.dbName1, database, row.serverName, row.userId,
                                              row.userPass, row.timeOut);
    return p;
}

// Checks the row, logs in to the server, asks for consent and creates the empty database.
// *setParams is written only on success, so the caller must not use it after false. Unlike the
// file case no administrator password is asked; a superuser login takes its place.
bool TFormZT_Setup::preparePostgresDatabase(const AccountSetRow &row, db::ConnectionParams *setParams)
{
    const QString name = row.dbName2.trimmed();
    if (row.serverName.trimmed().isEmpty() || row.userId.trimmed().isEmpty() || name.isEmpty()) {
        // Names the first empty field in the order server, user, database. With both the server
        // and the database missing, the message is about the server.
        const QString field = row.serverName.trimmed().isEmpty() ? QStringLiteral("服务器")
                              : row.userId.trimmed().isEmpty()   ? QStringLiteral("用户名")
                                                                 : QStringLiteral("数据库");
        ShowMsgBox(this, QStringLiteral("[") + field + QStringLiteral("]没有填写！"), kCaption, MB_OK);
        return false;
    }
    // The name becomes part of create and drop statements, where PostgreSQL accepts no bound
    // parameters, so its form is checked before a connection is opened.
    if (!isValidDatabaseName(name)) {
        ShowMsgBox(this, QStringLiteral("数据库名称[") + name + QStringLiteral("]不合法！"), kCaption, MB_OK);
        return false;
    }
    std::unique_ptr<db::Connection> server;
    try {
        // Connects to the postgres database because a session cannot drop the database it is
        // connected to.
        server = db::Connection::open(serverParams(row, QStringLiteral("postgres")));
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("数据库链接失败！"), e.driverText(), kCaption, MB_OK);
        return false;
    }
    if (!isPostgresSuperuser(*server)) {
        ShowMsgBox(this, QStringLiteral("创建数据库需要PostgreSQL超级用户登录！"), kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    if (ShowMsgBox(this, QStringLiteral("您确信要新建数据库吗?"), kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return false;
    const bool exists = databaseExists(*server, name);
    if (exists
        && ShowMsgBox(this, QStringLiteral("数据库") + name + QStringLiteral("已存在，您确信要重新创建吗?"), kCaption,
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return false;
    try {
        Hourglass wait;
        // exists doubles as the permission to replace: it is true here only if the user agreed to
        // the second question. Should a database of that name appear after the check,
        // createPostgresDatabase finds it with replace false and throws instead of dropping it.
        createPostgresDatabase(*server, name, exists);
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("创建数据库失败！"), e.driverText(), kCaption, MB_OK);
        return false;
    }
    *setParams = serverParams(row, name);
    return true;
}

// Returns true only when tables and rows were both finished. A refusal by the user returns false
// without a further message, while failures have been shown.
bool TFormZT_Setup::CreateAccountSet(const AccountSetRow &row, bool demonstration)
{
    if (!FormDM || !FormDM->ZTConnection)
        return false;
    // The main connection may be open on the very database about to be replaced, which would block
    // deleting the file or dropping the database. It is not reopened on its former set if a later
    // step returns false.
    FormDM->CloseMainConnection();
    db::ConnectionParams params;
    QString owner;
    if (row.dbType == 0) {
        QString error;
        const QString file = accountSetFile(row.dbName1, &error);
        if (file.isEmpty()) {
            ShowMsgBox(this, error, kCaption, MB_OK);
            return false;
        }
        if (!prepareSqliteFile(file))
            return false;
        params.engine = db::Engine::SQLite;
        params.file = file;
        params.createIfMissing = true;
        // SQLite creates a missing file but not its folder, so the folder is made before the
        // connection is opened.
        QFileInfo(file).absoluteDir().mkpath(QStringLiteral("."));
    } else {
        if (!preparePostgresDatabase(row, &params))
            return false;
        // Derives the same role that createPostgresDatabase made for the trimmed name: sales gives
        // sales_owner. For a SQLite file owner stays empty and no ownership is set.
        owner = ownerRoleName(row.dbName2.trimmed());
    }
    try {
        FormDM->OpenMainConnection(params);
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("数据库链接失败！"), e.driverText(), kCaption, MB_OK);
        return false;
    }

    bool built = false;
    try {
        Hourglass wait;
        auto ask = [this](const QString &q) { return askContinue(q); };
        // Rows are loaded only if the tables were created. Either call returns false when the user
        // declines to continue after an error; what was built up to then stays in the database.
        built = CreateCatalogTables(*FormDM->ZTConnection, *FormDM->MainConnection, m_cmMax, ask, owner)
                && LoadSampleRows(*FormDM->ZTConnection, *FormDM->MainConnection, demonstration,
                                  sys::programPath(QStringLiteral("ShareDATA")), ask);
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("创建数据库失败！"), e.driverText(), kCaption, MB_OK);
        return false;
    }
    if (built)
        ShowMsgBox(this,
                   (demonstration ? QStringLiteral("创建演示数据库") : QStringLiteral("创建正式数据库"))
                       + QStringLiteral("成功！"),
                   kCaption, MB_OK | MB_ICONINFORMATION);
    return built;
}

// Asks, closes the main connection and compacts the set over a connection of its own, which is
// closed again when the try block ends. The main connection is left closed whatever the outcome.
bool TFormZT_Setup::CompactAccountSet(const AccountSetRow &row)
{
    if (!FormDM)
        return false;
    const bool sqlite = row.dbType == 0;
    const QString question = sqlite ? QStringLiteral("您确信要压缩修复数据库吗？") : QStringLiteral("您确信客户端已经全部退出了吗?");
    if (ShowMsgBox(this, question, QStringLiteral("提示"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    const QString done = sqlite ? QStringLiteral("压缩修复数据库") : QStringLiteral("清除数据库日志");
    FormDM->CloseMainConnection();
    try {
        db::ConnectionParams p;
        if (sqlite) {
            QString error;
            p.engine = db::Engine::SQLite;
            p.file = accountSetFile(row.dbName1, &error);
            // A missing file must be reported, not created empty and then compacted with apparent
            // success.
            p.createIfMissing = false;
            if (p.file.isEmpty() || !QFileInfo::exists(p.file)) {
                ShowMsgBox(this, p.file.isEmpty() ? error : QStringLiteral("数据库") + p.file + QStringLiteral("不存在！"),
                           kCaption, MB_OK);
                return false;
            }
        } else {
            if (!isValidDatabaseName(row.dbName2.trimmed())) {
                ShowMsgBox(this, QStringLiteral("数据库名称[") + row.dbName2 + QStringLiteral("]不合法！"), kCaption, MB_OK);
                return false;
            }
            p = serverParams(row, row.dbName2.trimmed());
        }
        // Declared after the checks, so their message boxes appear with the normal cursor, and
        // gone before the success message below.
        Hourglass wait;
        auto set = db::Connection::open(p);
        compactAccountSet(*set);
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, done + QStringLiteral("失败！"), e.driverText(), kCaption, MB_OK);
        return false;
    }
    ShowMsgBox(this, done + QStringLiteral("成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
    return true;
}

} // namespace lumora::shell
