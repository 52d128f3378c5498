/*
 * Creates PostgreSQL login roles for the account set a connection is on, changes their passwords,
 * and puts a two-page dialog in front of both actions. A button handler checks its fields and
 * passes the typed text to a free function, which turns it into the password the server is to see,
 * then into a SCRAM verifier, and puts only that verifier in the DDL. The digest rule depends on
 * the login name, so creating, proving and changing must all go through LoginPasswordFor, or the
 * passwords would not match. Failures travel as DbError to the handlers, which show them.
 */
#include "shell/account_sets/user_manager.h"

#include "core/forms/form_frame.h"
#include "core/session/texts.h"
#include "core/text/md5.h"
#include "core/session/messages.h"

#include <QCryptographicHash>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora::shell {

namespace {

const QString kCaption = QStringLiteral("提示：");

// The functions that read or alter roles call this first, so a SQLite set gets a plain reason
// instead of an SQL error about an absent system table.
void requirePostgres(const db::Connection &conn)
{
    if (!conn.dialect().isPostgres())
        throw db::DbError(QStringLiteral("本地账套(SQLite)没有数据库登录用户"));
}

// PostgreSQL reserves role names beginning with pg_. The test ignores case, so PG_x is refused as
// well.
void requireRoleName(const QString &name)
{
    // The name reaches DDL through format('%I'); only plain names are accepted as logins.
    if (!db::Dialect::isValidIdentifier(name) || name.startsWith(QStringLiteral("pg_"), Qt::CaseInsensitive))
        throw db::DbError(QStringLiteral("用户名[%1]不合法：只能使用字母、数字和下划线，并以字母开头").arg(name));
}

// Runs DDL whose literals the server built from bound values. Role passwords go in as SCRAM
// verifiers, so neither this statement nor a failing DDL the server logs holds a password.
void runFormatted(db::Connection &conn, const QString &formatSql, const QVariantList &values)
{
    const QString ddl = conn.scalar(formatSql, values).toString();
    conn.execute(ddl);
}

// Characters SASLprep maps to a space, then those it maps to nothing (as PostgreSQL checks them).
bool isNonAsciiSpace(char32_t c)
{
    return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isMappedToNothing(char32_t c)
{
    // U+200B is in this set and in the space set too. saslPrepared asks isNonAsciiSpace first, so
    // that character becomes a space; swapping the two tests would change the derived keys.
    return c == 0x00AD || c == 0x034F || c == 0x1806 || (c >= 0x180B && c <= 0x180D) || (c >= 0x200B && c <= 0x200D)
           || c == 0x2060 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

// What the profile refuses after normalisation: controls, format characters, private use,
// surrogates, non-characters, code points unassigned in Unicode 3.2, and a few symbols.
bool isProhibited(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_PrivateUse:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    // The plain ASCII space is the one space separator a prepared password may hold.
    case QChar::Separator_Space:
        return c != 0x0020;
    default:
        break;
    }
    // The profile is fixed to Unicode 3.2, so a character added later counts as unassigned even
    // though Qt's newer tables know it.
    const QChar::UnicodeVersion version = QChar::unicodeVersion(c);
    return version == QChar::Unicode_Unassigned || version > QChar::Unicode_3_2 || c == 0xFFFC || c == 0xFFFD
           || (c >= 0x2FF0 && c <= 0x2FFB) || c == 0x0340 || c == 0x0341;
}

bool isRightToLeft(char32_t c)
{
    const QChar::Direction d = QChar::direction(c);
    return d == QChar::DirR || d == QChar::DirAL;
}

// SASLprep (RFC 4013) of a SCRAM password, as the server and libpq apply it; a password the
// profile refuses is used as its own UTF-8 bytes, as they do too.
QByteArray saslPrepared(const QString &password)
{
    const QByteArray raw = password.toUtf8();
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass as
    // ASCII. A pure ASCII password leaves here unchanged, before any of the profile's checks.
    if (std::all_of(raw.cbegin(), raw.cend(), [](char b) { return uchar(b) < 0x80; }))
        return raw;
    QList<uint> mapped;
    // Working on code points keeps a surrogate pair together as one character, which the category
    // and direction lookups need.
    for (uint c : password.toUcs4()) {
        if (isNonAsciiSpace(c))
            mapped << uint(' ');
        else if (!isMappedToNothing(c))
            mapped << c;
    }
    // A password made only of dropped characters, such as a lone U+00AD, would become empty, so
    // its raw bytes are used.
    if (mapped.isEmpty())
        return raw;
    // Compatibility composition makes equal-looking input equal: a fullwidth A (U+FF21) becomes a
    // plain A. It has to run before the two checks below, which judge the normalised text.
    const QList<uint> out = QString::fromUcs4(reinterpret_cast<const char32_t *>(mapped.constData()), mapped.size())
                                .normalized(QString::NormalizationForm_KC)
                                .toUcs4();
    if (std::any_of(out.cbegin(), out.cend(), isProhibited))
        return raw;
    // Text with any right-to-left character must hold no left-to-right one and must both begin and
    // end right-to-left. A Hebrew letter, a digit and a Hebrew letter pass; a Hebrew letter
    // followed by a final digit falls back to the raw bytes. The list cannot be empty here, so
    // first() and last() are valid.
    if (std::any_of(out.cbegin(), out.cend(), isRightToLeft)) {
        const bool leftToRight =
            std::any_of(out.cbegin(), out.cend(), [](uint c) { return QChar::direction(c) == QChar::DirL; });
        if (leftToRight || !isRightToLeft(out.first()) || !isRightToLeft(out.last()))
            return raw;
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(out.constData()), out.size()).toUtf8();
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &message)
{
    // Qt takes the message before the key, the reverse of this helper's own order.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

} // namespace

QString ScramSha256Verifier(const QString &password, const QByteArray &salt, int iterations)
{
    QByteArray saltBytes = salt;
    if (saltBytes.isEmpty()) {
        saltBytes.resize(16);
        // Four 32-bit words fill the 16 bytes exactly; a change to either number needs the other
        // changed with it.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(saltBytes.data()), 4);
    }
    // The iteration count and salt used here are written into the result, because the server hands
    // them to the client, which repeats this derivation at login.
    const QByteArray salted =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, saslPrepared(password), saltBytes, iterations, 32);
    // StoredKey is a hash of the client key, so the server can check a client's proof without
    // keeping the key that makes one.
    const QByteArray storedKey =
        QCryptographicHash::hash(hmacSha256(salted, QByteArrayLiteral("Client Key")), QCryptographicHash::Sha256);
    const QByteArray serverKey = hmacSha256(salted, QByteArrayLiteral("Server Key"));
    return QStringLiteral("SCRAM-SHA-256$%1:%2$%3:%4")
        .arg(iterations)
        .arg(QString::fromLatin1(saltBytes.toBase64()), QString::fromLatin1(storedKey.toBase64()),
             QString::fromLatin1(serverKey.toBase64()));
}

bool IsDigestLogin(const QString &loginName)
{
    // The text may stand anywhere in the name: md5bob and bob_md5 are digest logins, MD5bob is
    // not.
    return loginName.contains(QStringLiteral("md5"), Qt::CaseSensitive);
}

QString LoginPasswordFor(const QString &loginName, const QString &typed)
{
    return IsDigestLogin(loginName) ? core::md5Hex(typed) : typed;
}

// The result is empty when the query yields no name, a case CreateLoginRole refuses.
QString DatabaseOwnerRole(const db::Connection &conn)
{
    requirePostgres(conn);
    return conn
        .scalar(QStringLiteral("select pg_get_userbyid(datdba) from pg_database where datname = current_database()"))
        .toString();
}

void CreateLoginRole(db::Connection &conn, const QString &loginName, const QString &password)
{
    requirePostgres(conn);
    requireRoleName(loginName);
    const QString owner = DatabaseOwnerRole(conn);
    // Membership in a superuser's role would hand out every object that superuser owns.
    const bool ownerIsSuperuser =
        conn.scalar(QStringLiteral("select rolsuper from pg_roles where rolname = ?"), {owner}).toBool();
    // The empty owner needs its own test, since the lookup for it finds no role and would read as
    // "not a superuser".
    if (owner.isEmpty() || ownerIsSuperuser)
        throw db::DbError(QStringLiteral("账套数据库的所有者[%1]是超级用户，不能把登录用户加入其中").arg(owner));
    // The casts to text give the bound parameters a type, which format() cannot infer for its
    // arguments. "in role" makes the new login a member of the owner role in the same statement,
    // so no login is left without its membership.
    runFormatted(conn, QStringLiteral("select format('create role %I login password %L in role %I', ?::text, ?::text, ?::text)"),
                 {loginName, ScramSha256Verifier(LoginPasswordFor(loginName, password)), owner});
}

void ChangeLoginPassword(db::Connection &conn, const QString &loginName, const QString &oldPassword,
                         const QString &newPassword)
{
    requirePostgres(conn);
    requireRoleName(loginName);
    // Only user and password are replaced in this copy, so the proof goes to the same server and
    // database as the caller's connection.
    db::ConnectionParams as = conn.params();
    as.user = loginName;
    as.password = LoginPasswordFor(loginName, oldPassword);
    {
        // Throws with the server's reason when the old password (or the role) is refused.
        std::unique_ptr<db::Connection> proof = db::Connection::open(as);
        // The proof connection closes at the end of this block, before the role is altered.
        proof->scalar(QStringLiteral("select 1"));
    }
    // The change runs on the caller's connection, not on the proof, so that connection's role
    // needs the right to alter other roles.
    runFormatted(conn, QStringLiteral("select format('alter role %I password %L', ?::text, ?::text)"),
                 {loginName, ScramSha256Verifier(LoginPasswordFor(loginName, newPassword))});
}

// ---------------------------------------------------------------------------------------------

TFormUserManager::TFormUserManager(QWidget *owner, db::Connection &connection)
    : QDialog(owner), m_connection(connection)
{
    // The dialog keeps a reference to the connection, so the caller must keep the connection alive
    // as long as the dialog.
    setObjectName(QStringLiteral("FormUserManager"));
    setWindowTitle(QStringLiteral("SQLServer数据库登录用户维护"));

    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(QStringLiteral("请不要让程序以超级用户(SA)身份登录数据库，请在这里建立登录用户。"
                                           "建议用户名中包含“md5”，系统将只向数据库传送其密码的摘要。"),
                            this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    pages = new QTabWidget(this);
    layout->addWidget(pages, 1);

    // The widgets start as children of the dialog; Qt moves them to their page once the grid is
    // added to that page's layout.
    auto field = [this](QGridLayout *grid, int row, const QString &label, bool password) {
        grid->addWidget(new QLabel(label, this), row, 0);
        auto *edit = new QLineEdit(this);
        // The limit of 12 characters holds for names as well as passwords and counts what is
        // typed, not the longer digest.
        edit->setMaxLength(12);
        if (password)
            edit->setEchoMode(QLineEdit::Password);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    auto buttonsRow = [this](QVBoxLayout *page, QPushButton *action) {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(action);
        auto *exit = new QPushButton(QStringLiteral("退出[&E]"), this);
        connect(exit, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(exit);
        page->addLayout(row);
    };

    auto *newPage = new QWidget(pages);
    auto *newLayout = new QVBoxLayout(newPage);
    auto *newGrid = new QGridLayout;
    Edit_NewName = field(newGrid, 0, QStringLiteral("用户名："), false);
    Edit_NewPass = field(newGrid, 1, QStringLiteral("密  码："), true);
    Edit_NewPass2 = field(newGrid, 2, QStringLiteral("验证密码："), true);
    newLayout->addLayout(newGrid);
    btnNew = new QPushButton(QStringLiteral("新建[&N]"), this);
    buttonsRow(newLayout, btnNew);
    pages->addTab(newPage, QStringLiteral("新建用户"));

    auto *modifyPage = new QWidget(pages);
    auto *modifyLayout = new QVBoxLayout(modifyPage);
    auto *modifyGrid = new QGridLayout;
    Edit_Name = field(modifyGrid, 0, QStringLiteral("用户名："), false);
    Edit_OldPass = field(modifyGrid, 1, QStringLiteral("原密码："), true);
    Edit_Pass = field(modifyGrid, 2, QStringLiteral("新密码："), true);
    Edit_Pass2 = field(modifyGrid, 3, QStringLiteral("验证密码："), true);
    modifyLayout->addLayout(modifyGrid);
    btnModify = new QPushButton(QStringLiteral("修改[&M]"), this);
    buttonsRow(modifyLayout, btnModify);
    pages->addTab(modifyPage, QStringLiteral("修改密码"));

    // Push buttons in a QDialog are auto-default, so without this Enter in a field could trigger
    // the creation or the password change.
    for (QPushButton *b : {btnNew, btnModify})
        b->setAutoDefault(false);
    connect(btnNew, &QPushButton::clicked, this, &TFormUserManager::btnNewClick);
    connect(btnModify, &QPushButton::clicked, this, &TFormUserManager::btnModifyClick);
}

void TFormUserManager::keyPressEvent(QKeyEvent *event)
{
    // Enter is offered to the field navigation first; what it does not take goes on to QDialog,
    // which closes on Escape.
    if (core::EnterToNextControl(this, *event, 0))
        return;
    QDialog::keyPressEvent(event);
}

bool TFormUserManager::checkFields(const QList<std::pair<QLineEdit *, QString>> &required, QLineEdit *pass,
                                   QLineEdit *repeat, const QString &mismatch)
{
    // Fields are tested in list order and the first empty one ends the check, so the caller's
    // order decides which message appears. Text is not trimmed: a single space counts as filled.
    for (const auto &[edit, label] : required) {
        if (edit->text().isEmpty()) {
            core::ShowMsgBox(this, core::BoxNotFilled(label), kCaption, core::MB_OK);
            edit->setFocus();
            return false;
        }
    }
    // The typed texts are compared before any digest is made, and only once all required fields
    // are filled.
    if (pass->text() != repeat->text()) {
        core::ShowMsgBox(this, mismatch, kCaption, core::MB_OK);
        repeat->setFocus();
        return false;
    }
    return true;
}

void TFormUserManager::btnNewClick()
{
    // Nothing reaches the database until the checks pass. Afterwards the dialog stays open with
    // its fields as they were, whether the creation worked or not, so a refused name can be
    // corrected in place.
    if (!checkFields({{Edit_NewName, QStringLiteral("用户名")},
                      {Edit_NewPass, QStringLiteral("密码")},
                      {Edit_NewPass2, QStringLiteral("验证密码")}},
                     Edit_NewPass, Edit_NewPass2, QStringLiteral("密码]与[验证密码]不一致，请重新填写！")))
        return;
    try {
        CreateLoginRole(m_connection, Edit_NewName->text(), Edit_NewPass->text());
    } catch (const db::DbError &e) {
        core::ShowMsgBox(this, QStringLiteral("新建用户失败！原因：") + e.driverText(), kCaption, core::MB_OK);
        return;
    }
    core::ShowMsgBox(this, QStringLiteral("新建用户成功！"), kCaption, core::MB_OK);
}

void TFormUserManager::btnModifyClick()
{
    if (!checkFields({{Edit_Name, QStringLiteral("用户名")},
                      {Edit_OldPass, QStringLiteral("原密码")},
                      {Edit_Pass, QStringLiteral("新密码")},
                      {Edit_Pass2, QStringLiteral("验证密码")}},
                     Edit_Pass, Edit_Pass2, QStringLiteral("[新密码]与[验证密码]不一致，请重新填写！")))
        return;
    try {
        // A refused old password arrives here as the DbError of the proof connection, so the
        // message carries the server's own reason and the role is unchanged.
        ChangeLoginPassword(m_connection, Edit_Name->text(), Edit_OldPass->text(), Edit_Pass->text());
    } catch (const db::DbError &e) {
        core::ShowMsgBox(this, QStringLiteral("修改密码失败！原因：") + e.driverText(), kCaption, core::MB_OK);
        return;
    }
    core::ShowMsgBox(this, QStringLiteral("修改密码成功！"), kCaption, core::MB_OK);
}

} // namespace lumora::shell
