/*
 * Writes and opens exchange files: SQLite databases that carry a manifest, a row count per table
 * and a keyed digest over the content. The writer builds a temporary file inside one transaction;
 * tables and rows go in first, then finish() adds the counts, the manifest and the digest, commits
 * and renames. The reader repeats the count and the digest and hands out a ReceivedFile only when
 * all checks pass. Both sides compute the digest through the same functions, so a change to the
 * order, tags or queries there makes files written before it unreadable.
 */
#include "exchange/exchange_file.h"

#include "core/session/data_module.h"
#include "core/session/session.h"
#include "exchange/link.h"
#include "schema/catalog.h"
#include "schema/ddl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtEndian>

#include <sodium.h>

#include <cstdio>
#include <cstring>

namespace lumora::exchange {

namespace {

// Both control table names must stay in upper case: the reader upper-cases the names it finds in a
// file before comparing them with these.
const QString kManifestTable = QStringLiteral("JK_MANIFEST");
const QString kRowsTable = QStringLiteral("JK_ROWS");
// This item holds the digest and is therefore left out of the digested content; contentDigest
// filters it by name.
const QString kDigestItem = QStringLiteral("DIGEST");

// sodium_init may be called repeatedly: it gives 0 the first time, 1 when already done and a
// negative number on failure, so each entry point can call this without keeping track.
void ensureSodium()
{
    if (sodium_init() < 0)
        throw ExchangeError(QStringLiteral("libsodium cannot be initialised"));
}

// The digest reads the file's own content, in one order both sides can reproduce: the manifest
// by item, the row counts by table, then each table by its declared key. Every value carries its
// storage class, so a number rewritten as text does not pass for the same content.
class DigestBuilder
{
public:
    explicit DigestBuilder(const QByteArray &key)
    {
        crypto_auth_hmacsha512256_init(&m_state, reinterpret_cast<const unsigned char *>(key.constData()),
                                       size_t(key.size()));
    }
    // Feeds one item as a tag byte, an eight-byte big-endian length and the data. The text "ab"
    // goes in as 't', seven zero bytes, 2, 'a', 'b'. Without the length, "ab" followed by "c"
    // would give the same data bytes as "a" followed by "bc".
    void bytes(char tag, const QByteArray &data)
    {
        unsigned char head[9];
        head[0] = static_cast<unsigned char>(tag);
        qToBigEndian<quint64>(quint64(data.size()), head + 1);
        crypto_auth_hmacsha512256_update(&m_state, head, sizeof head);
        crypto_auth_hmacsha512256_update(&m_state, reinterpret_cast<const unsigned char *>(data.constData()),
                                         size_t(data.size()));
    }
    void text(const QString &t) { bytes('t', t.toUtf8()); }
    // NULL is tested before the type, so it goes in as 'n' with length 0 and differs from empty
    // text, which is 't' with length 0.
    void value(const QVariant &v)
    {
        if (v.isNull()) {
            bytes('n', {});
            return;
        }
        switch (v.typeId()) {
        // All integer widths share one form, so the result does not depend on which integer type
        // the driver picks: 5 as Int and 5 as LongLong give the same eight bytes.
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::ULongLong:
        case QMetaType::UInt: {
            char b[8];
            qToBigEndian<qint64>(v.toLongLong(), b);
            bytes('i', QByteArray(b, 8));
            return;
        }
        // The bits of the number are digested, not its printed form, so no rounding or formatting
        // can differ between the two sides. The integer 1 and the real 1.0 stay distinct through
        // their tags.
        case QMetaType::Double: {
            const double d = v.toDouble();
            quint64 raw;
            std::memcpy(&raw, &d, sizeof raw);
            char b[8];
            qToBigEndian<quint64>(raw, b);
            bytes('r', QByteArray(b, 8));
            return;
        }
        case QMetaType::QByteArray: bytes('b', v.toByteArray()); return;
        default: text(v.toString()); return;
        }
    }
    // Closes the running state, so it can be called once per builder and nothing may be fed
    // afterwards.
    QByteArray final()
    {
        QByteArray out(crypto_auth_hmacsha512256_BYTES, Qt::Uninitialized);
        crypto_auth_hmacsha512256_final(&m_state, reinterpret_cast<unsigned char *>(out.data()));
        return out;
    }

private:
    crypto_auth_hmacsha512256_state m_state;
};

// Gives the sort list for the digest: the key columns, or every declared column for a table
// without a key. SQL promises no row order without it, and the same rows read in another order
// would give another digest.
QString orderOf(const schema::Table &t)
{
    QStringList cols = t.keyColumns();
    if (cols.isEmpty())
        for (const schema::Column &c : t.columns)
            cols << c.name;
    for (QString &c : cols)
        c = db::Dialect::quote(c);
    return cols.join(QLatin1Char(','));
}

// Feeds a result as column count, optional column names, the values row by row, then the row
// count, which is known only after the last row. Two columns and one row give 2, the names, two
// values and 1. The counts mark where one result ends and the next begins.
void feedQuery(DigestBuilder &digest, const db::Connection &file, const QString &sql, bool withNames)
{
    file.read(sql, QVariantList(), [&](QSqlQuery &q) {
        const QSqlRecord rec = q.record();
        const int n = rec.count();
        digest.value(qlonglong(n));
        if (withNames)
            for (int i = 0; i < n; ++i)
                digest.text(rec.fieldName(i));
        qint64 rows = 0;
        while (q.next()) {
            ++rows;
            for (int i = 0; i < n; ++i)
                digest.value(q.value(i));
        }
        digest.value(qlonglong(rows));
    });
}

// The tables JK_ROWS lists, in its order, as declared; a name the catalogue lacks is a damaged file.
QList<const schema::Table *> listedTables(const db::Connection &file, QMap<QString, qint64> &rows)
{
    QList<const schema::Table *> tables;
    file.read(QStringLiteral("select TableName, ROWS from %1 order by TableName").arg(kRowsTable), QVariantList(),
              [&](QSqlQuery &q) {
                  while (q.next()) {
                      const schema::Table *t = schema::catalog().find(q.value(0).toString());
                      if (!t || t->scope != schema::Scope::AccountSet)
                          throw ExchangeError(DamagedFileMessage());
                      tables << t;
                      // Rows are stored under the catalogue's spelling, so later lookups by
                      // t->name succeed even if the file spells the name in another case.
                      rows.insert(t->name, q.value(1).toLongLong());
                  }
              });
    return tables;
}

// The order of the parts is fixed: a constant text, the manifest, the row counts, then each table
// preceded by its name. `tables` must come from listedTables, which sorts by name, so that writer
// and reader walk them alike.
QByteArray contentDigest(const db::Connection &file, const QByteArray &key, const QList<const schema::Table *> &tables)
{
    DigestBuilder digest(key);
    digest.text(QStringLiteral("lumora exchange file"));
    feedQuery(digest, file,
              QStringLiteral("select ITEM, VALUE from %1 where ITEM <> '%2' order by ITEM").arg(kManifestTable, kDigestItem),
              false);
    feedQuery(digest, file, QStringLiteral("select TableName, ROWS from %1 order by TableName").arg(kRowsTable), false);
    for (const schema::Table *t : tables) {
        digest.text(t->name);
        // The columns come from the file through `select *`, so their names are digested too; a
        // renamed or reordered column changes the result even if the values stay the same.
        feedQuery(digest, file,
                  QStringLiteral("select * from %1 order by %2").arg(db::Dialect::quote(t->name), orderOf(*t)), true);
    }
    return digest.final();
}

// An invalid date becomes empty text, which the reader's QDate::fromString turns back into an
// invalid date.
QString dateText(const QDate &d)
{
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

} // namespace

QString DamagedFileMessage()
{
    return QStringLiteral("[接收数据文件]已损坏或被修改，不能接收！");
}

QString NoExchangeKeyMessage()
{
    return QStringLiteral("[交换密钥]还没有配置！");
}

QString NotThisStoreMessage(const QString &label)
{
    return QLatin1Char('<') + label + QStringLiteral("> 上传数据文件不属于该门店！");
}

// Takes the sender's identity from the current session. The department set here is what
// OpenStoreFile later compares with the store; the row counts are filled in by finish().
Manifest SenderManifest(FileKind kind)
{
    Manifest m;
    m.kind = kind;
    m.senderKind = core::Session().AccountSetKind;
    m.department = core::Session().OperatorDept;
    m.accountSet = core::Session().AccountSetName;
    m.written = core::ComputerNow();
    return m;
}

// Derives the key by hashing the passphrase with a fixed context, so the same passphrase gives the
// same key on both sides. An empty passphrase gives an empty key, which writer and reader both
// refuse.
QByteArray ExchangeKeyFromPassphrase(const QString &passphrase)
{
    if (passphrase.isEmpty())
        return {};
    ensureSodium();
    // The context is passed as the hash's key, without its terminating zero: 20 bytes of array, 19
    // used. libsodium accepts 16 to 64 bytes there, and changing the text changes every derived
    // key.
    static const char context[] = "lumora exchange key";
    const QByteArray text = passphrase.toUtf8();
    QByteArray key(crypto_auth_hmacsha512256_KEYBYTES, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(key.data()), size_t(key.size()),
                       reinterpret_cast<const unsigned char *>(text.constData()), size_t(text.size()),
                       reinterpret_cast<const unsigned char *>(context), sizeof context - 1);
    return key;
}

// Returns an empty key when no settings are loaded, so callers meet that case as a key not yet
// configured.
QByteArray ConfiguredExchangeKey()
{
    if (!core::FormDM || !core::FormDM->DefaultIni)
        return {};
    return ExchangeKeyFromPassphrase(ReadExchangeKey(*core::FormDM->DefaultIni));
}

QByteArray TemporaryExchangeKey()
{
    ensureSodium();
    QByteArray key(crypto_auth_hmacsha512256_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    return key;
}

// Tries the system's temporary folder, then the program's own, and returns null if neither can be
// written. QTemporaryDir deletes the folder with its content on destruction, so the caller must
// keep the object for as long as it uses files inside.
std::unique_ptr<QTemporaryDir> TemporaryExchangeFolder(const QString &prefix)
{
    for (const QString &base : {QDir::tempPath(), QCoreApplication::applicationDirPath()}) {
        auto dir = std::make_unique<QTemporaryDir>(QDir(base).filePath(prefix + QStringLiteral("-XXXXXX")));
        if (dir->isValid())
            return dir;
    }
    return nullptr;
}

// ---- writing ----

ExchangeFileWriter::ExchangeFileWriter(const QString &path, Manifest manifest, const QByteArray &key)
    : m_path(path), m_temporary(path + QStringLiteral(".part")), m_manifest(std::move(manifest)), m_key(key)
{
    if (m_key.isEmpty())
        throw ExchangeError(NoExchangeKeyMessage());
    ensureSodium();
    // Leftovers of an interrupted run go first, the journal included: SQLite could take an old
    // journal for that of the new database and roll it back into it.
    QFile::remove(m_temporary);
    QFile::remove(m_temporary + QStringLiteral("-journal"));
    db::ConnectionParams p;
    p.engine = db::Engine::SQLite;
    p.file = m_temporary;
    p.createIfMissing = true;
    m_file = db::Connection::open(p);
    // One self-contained file: no write-ahead log beside it.
    m_file->execute(QStringLiteral("pragma journal_mode=delete"));
    m_transaction = std::make_unique<db::Transaction>(*m_file);
}

// Cleans up when finish() was not reached or threw. The transaction ends before the connection it
// refers to, and the connection closes before the files are removed, since some systems refuse to
// delete an open file.
ExchangeFileWriter::~ExchangeFileWriter()
{
    if (m_finished)
        return;
    m_transaction.reset();
    m_file.reset();
    QFile::remove(m_temporary);
    QFile::remove(m_temporary + QStringLiteral("-journal"));
}

// May be called again for the same table, in any case of letters, without effect; callers create
// tables ahead and copyRows calls it once more. The list it keeps is what finish() counts and
// records.
void ExchangeFileWriter::createTable(const schema::Table &table)
{
    if (m_tables.contains(table.name, Qt::CaseInsensitive))
        return;
    // The receiver takes only declared tables; anything else would make the file unreadable.
    const schema::Table *declared = schema::catalog().find(table.name);
    if (!declared || declared->scope != schema::Scope::AccountSet)
        throw db::DbError(QStringLiteral("%1不是帐套的表，不能写入数据文件").arg(table.name));
    // The table alone: the receiver reads each table once, by its key.
    m_file->execute(schema::createTableStatements(table, m_file->dialect()).first());
    m_tables << table.name;
}

// Returns the rows copied, or -1 when the source lacks the table, in which case nothing is
// created. `where` goes into the SQL as it stands, so callers build it from fixed names and pass
// values through `params`.
qint64 ExchangeFileWriter::copyRows(const schema::Table &table, const db::Connection &source, const QString &where,
                                    const QVariantList &params)
{
    if (!source.tableExists(table.name))
        return -1;
    createTable(table);
    const db::Connection::TableInfo info = source.tableInfo(table.name);
    QStringList columns, marks;
    // Only declared columns that the source also has are copied. If ID, RQ and SH are declared and
    // the source has ID and RQ, the insert names those two and SH gets its default. The lookup
    // needs lower case because tableInfo's keys are matched that way.
    for (const schema::Column &c : table.columns)
        if (info.columnTypes.contains(c.name.toLower())) {
            columns << db::Dialect::quote(c.name);
            marks << QStringLiteral("?");
        }
    if (columns.isEmpty())
        return 0;
    const QString list = columns.join(QLatin1Char(','));
    db::PreparedStatement insert(*m_file, QStringLiteral("insert into %1 (%2) values (%3)")
                                              .arg(db::Dialect::quote(table.name), list, marks.join(QLatin1Char(','))));
    QString select = QStringLiteral("select %1 from %2").arg(list, db::Dialect::quote(table.name));
    if (!where.isEmpty())
        select += QStringLiteral(" where ") + where;
    qint64 copied = 0;
    // The select and the insert use the same column list, so value i belongs to placeholder i.
    // Rows pass through one at a time, so a large table is not gathered in memory.
    source.read(select, params, [&](QSqlQuery &q) {
        const int n = int(columns.size());
        QVariantList values;
        values.reserve(n);
        while (q.next()) {
            values.clear();
            for (int i = 0; i < n; ++i)
                values << q.value(i);
            insert.exec(values);
            ++copied;
        }
    });
    return copied;
}

// To be called once, after the last copy, as it gives up the connection. If any step throws,
// m_finished stays false and the destructor discards the temporary file.
void ExchangeFileWriter::finish()
{
    db::Connection &f = *m_file;
    f.execute(QStringLiteral("create table %1 (ITEM varchar(20) not null primary key, VALUE varchar(250) null)")
                  .arg(kManifestTable));
    f.execute(QStringLiteral("create table %1 (TableName varchar(50) not null primary key, ROWS integer not null)")
                  .arg(kRowsTable));
    for (const QString &t : std::as_const(m_tables)) {
        // Counted from the file itself, not summed from copyRows, so tables filled in several
        // calls and tables left empty both get their true number.
        const qint64 n = f.scalar(QStringLiteral("select count(*) from %1").arg(db::Dialect::quote(t))).toLongLong();
        m_manifest.rows.insert(t, n);
        f.execute(QStringLiteral("insert into %1 (TableName, ROWS) values (?, ?)").arg(kRowsTable), {t, n});
    }
    const QList<std::pair<QString, QString>> items = {
        {QStringLiteral("KIND"), QString::number(int(m_manifest.kind))},
        {QStringLiteral("FORMAT"), QString::number(m_manifest.format)},
        {QStringLiteral("SENDER_KIND"), QString::number(m_manifest.senderKind)},
        {QStringLiteral("BMBM"), m_manifest.department},
        {QStringLiteral("ZT"), m_manifest.accountSet},
        {QStringLiteral("RQ1"), dateText(m_manifest.from)},
        {QStringLiteral("RQ2"), dateText(m_manifest.to)},
        {QStringLiteral("WRITTEN"), m_manifest.written.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
    };
    for (const auto &[item, value] : items)
        f.execute(QStringLiteral("insert into %1 (ITEM, VALUE) values (?, ?)").arg(kManifestTable), {item, value});
    QMap<QString, qint64> listed;
    // The table list is read back from the rows just written, the same way the reader will read
    // it, so both digest the same tables in the same order.
    const QByteArray digest = contentDigest(f, m_key, listedTables(f, listed));
    f.execute(QStringLiteral("insert into %1 (ITEM, VALUE) values (?, ?)").arg(kManifestTable),
              {kDigestItem, QString::fromLatin1(digest.toHex())});
    m_transaction->commit();
    m_transaction.reset();
    // The connection is closed before the rename, so the file is complete and released when it
    // takes its final name. The temporary file lies in the same folder, so the rename does not
    // have to cross volumes.
    m_file.reset();
    if (std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_path).constData()) != 0)
        throw db::DbError(QStringLiteral("无法写入数据文件%1").arg(m_path));
    m_finished = true;
}

// ---- receiving ----

std::unique_ptr<ReceivedFile> ReceivedFile::open(const QString &path, FileKind expected, const QByteArray &key,
                                                 QString &error)
{
    // `error` is empty exactly when a file is returned; on failure the result is null and `error`
    // holds the message to show.
    error.clear();
    if (key.isEmpty()) {
        error = NoExchangeKeyMessage();
        return nullptr;
    }
    std::unique_ptr<ReceivedFile> file(new ReceivedFile);
    try {
        ensureSodium();
        db::ConnectionParams p;
        p.engine = db::Engine::SQLite;
        p.file = path;
        // A wrong path must fail here; SQLite would otherwise create an empty database under that
        // name.
        p.createIfMissing = false;
        p.readOnly = true;
        p.confined = true;
        file->m_file = db::Connection::open(p);
        db::Connection &f = *file->m_file;
        // Nothing the file's schema names runs with this program's trust.
        f.execute(QStringLiteral("pragma trusted_schema=off"));
        const QVariant check = f.scalar(QStringLiteral("pragma quick_check"));
        if (check.toString() != QLatin1String("ok"))
            throw ExchangeError(DamagedFileMessage());
        // A file cut short at a page boundary still checks; its header says how long it was.
        const qint64 pages = f.scalar(QStringLiteral("pragma page_count")).toLongLong();
        const qint64 pageSize = f.scalar(QStringLiteral("pragma page_size")).toLongLong();
        // Ten pages of 4096 bytes must be a file of 40960 bytes. A file with bytes appended after
        // the last page is refused as well.
        if (pages * pageSize != QFileInfo(path).size())
            throw ExchangeError(DamagedFileMessage());

        // Collects the ordinary tables in upper case, leaving out SQLite's internal ones. Views
        // and triggers are refused because the writer makes none; other entries, such as indexes,
        // are passed over.
        QSet<QString> present;
        f.read(QStringLiteral("select type, name from sqlite_master"), QVariantList(), [&](QSqlQuery &q) {
            while (q.next()) {
                const QString type = q.value(0).toString();
                const QString name = q.value(1).toString().toUpper();
                if (type == QLatin1String("view") || type == QLatin1String("trigger"))
                    throw ExchangeError(DamagedFileMessage());
                if (type == QLatin1String("table") && !name.startsWith(QLatin1String("SQLITE_")))
                    present.insert(name);
            }
        });
        if (!present.contains(kManifestTable) || !present.contains(kRowsTable))
            throw ExchangeError(DamagedFileMessage());

        QMap<QString, QString> items;
        f.read(QStringLiteral("select ITEM, VALUE from %1").arg(kManifestTable), QVariantList(), [&](QSqlQuery &q) {
            while (q.next())
                items.insert(q.value(0).toString(), q.value(1).toString());
        });
        Manifest &m = file->m_manifest;
        // A missing item reads as empty text, which equals no number, so it is refused like a
        // wrong kind or format.
        if (items.value(QStringLiteral("KIND")) != QString::number(int(expected))
            || items.value(QStringLiteral("FORMAT")) != QString::number(kFileFormat))
            throw ExchangeError(DamagedFileMessage());
        m.kind = expected;
        m.format = kFileFormat;
        m.senderKind = items.value(QStringLiteral("SENDER_KIND")).toInt();
        m.department = items.value(QStringLiteral("BMBM"));
        m.accountSet = items.value(QStringLiteral("ZT"));
        m.from = QDate::fromString(items.value(QStringLiteral("RQ1")), QStringLiteral("yyyy-MM-dd"));
        m.to = QDate::fromString(items.value(QStringLiteral("RQ2")), QStringLiteral("yyyy-MM-dd"));
        m.written = QDateTime::fromString(items.value(QStringLiteral("WRITTEN")), QStringLiteral("yyyy-MM-dd hh:mm:ss"));

        const QList<const schema::Table *> tables = listedTables(f, m.rows);
        QSet<QString> expectedTables{kManifestTable, kRowsTable};
        for (const schema::Table *t : tables) {
            expectedTables.insert(t->name.toUpper());
            if (!present.contains(t->name.toUpper()))
                throw ExchangeError(DamagedFileMessage());
            const qint64 n = f.scalar(QStringLiteral("select count(*) from %1").arg(db::Dialect::quote(t->name))).toLongLong();
            if (n != m.rows.value(t->name))
                throw ExchangeError(DamagedFileMessage());
        }
        // The digest covers only tables that JK_ROWS lists, so a table outside that list would go
        // unnoticed without this comparison.
        if (present != expectedTables)
            throw ExchangeError(DamagedFileMessage());

        const QByteArray stated = QByteArray::fromHex(items.value(kDigestItem).toLatin1());
        const QByteArray actual = contentDigest(f, key, tables);
        // The sizes are compared first because sodium_memcmp reads the full length from both
        // buffers; a missing digest decodes to zero bytes and stops here. The comparison itself
        // takes the same time wherever the first difference lies.
        if (stated.size() != actual.size()
            || sodium_memcmp(stated.constData(), actual.constData(), size_t(actual.size())) != 0)
            throw ExchangeError(DamagedFileMessage());
    } catch (const db::DbError &) {
        // A file that is absent or is no database ends here too and gets the same message; the
        // driver's text is not passed on.
        error = DamagedFileMessage();
        return nullptr;
    } catch (const ExchangeError &e) {
        error = e.message();
        return nullptr;
    }
    return file;
}

// Answers from the recorded row counts, so a table with no rows still counts as present. The map
// is walked because its own lookup would distinguish case.
bool ReceivedFile::hasTable(const QString &table) const
{
    for (auto it = m_manifest.rows.cbegin(); it != m_manifest.rows.cend(); ++it)
        if (it.key().compare(table, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Walks from `department` up through its parents and says whether `store` is met on the way. If
// 0102 has parent 01, then 0102 lies within 01, but 01 does not lie within 0102. An unknown code
// yields an empty parent and ends the walk with false, and an empty store matches nothing.
bool DepartmentWithin(const db::Connection &connection, const QString &department, const QString &store)
{
    QString code = department.trimmed();
    const QString target = store.trimmed();
    if (target.isEmpty())
        return false;
    // The parent chain is short; the bound stops a loop in bad data.
    for (int depth = 0; depth < 64 && !code.isEmpty(); ++depth) {
        if (code == target)
            return true;
        const QString parent =
            connection.scalar(QStringLiteral("select FL from BM_BM where BM=?"), {code}).toString().trimmed();
        if (parent == code)
            break;
        code = parent;
    }
    return false;
}

// The department is read from the manifest only after open() has verified the digest that covers
// it. A file problem comes back as null with `error` set, but a database failure during the parent
// walk leaves as an exception, so callers must handle both.
std::unique_ptr<ReceivedFile> OpenStoreFile(const db::Connection &headOffice, const QString &path,
                                            const QString &storeCode, const QString &label,
                                            const QByteArray &key, QString &error)
{
    std::unique_ptr<ReceivedFile> file = ReceivedFile::open(path, FileKind::BusinessData, key, error);
    if (!file)
        return nullptr;
    if (!DepartmentWithin(headOffice, file->manifest().department, storeCode)) {
        error = NotThisStoreMessage(label);
        return nullptr;
    }
    return file;
}

} // namespace lumora::exchange
