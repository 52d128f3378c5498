/*
 * Writes exchange files from a small seeded account set and opens them again, checking what a
 * receiver gets back and which files it refuses. The fixture seeds departments and sales rows and
 * derives one key, which the writer and ReceivedFile::open must share. Tests mostly go through
 * writeBusinessFile, then either open the result directly or pass it to refusal, which returns
 * only the error text. A file counts as written only after finish, so the tests also cover a
 * writer dropped before that call. Each test is parameterised and runs through the instantiation
 * at the end.
 */
#include "exchange/exchange_file.h"

#include "schema/catalog.h"
#include "testing/core_fixture.h"

#include <QFile>
#include <QFileInfo>

using namespace lumora;
using namespace lumora::exchange;

namespace {

// The name must be one the catalogue declares, because the pointer from find is dereferenced
// without a check.
const schema::Table &declared(const char *name)
{
    return *schema::catalog().find(QLatin1String(name));
}

class ExchangeFileTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_key = ExchangeKeyFromPassphrase(QStringLiteral("连锁交换密钥"));
        // The departments form a small tree through FL: S1 and S2 stand at the top with "*", and
        // S101 hangs below S1. The store test depends on this shape.
        insert(QStringLiteral("BM_BM"), {{"BM", "S1"}, {"MC", QStringLiteral("一店")}, {"FL", "*"}, {"CC", 1}});
        insert(QStringLiteral("BM_BM"), {{"BM", "S101"}, {"MC", QStringLiteral("一店药房")}, {"FL", "S1"}, {"CC", 2}});
        insert(QStringLiteral("BM_BM"), {{"BM", "S2"}, {"MC", QStringLiteral("二店")}, {"FL", "*"}, {"CC", 1}});
        for (const char *id : {"XS0001", "XS0002"})
            insert(QStringLiteral("XSD_ZB"), {{"ID", id}, {"RQ", QDateTime(QDate(2026, 12, 20), QTime(9, 30))},
                                             {"SH", "T"}, {"BMBM", "01"}, {"DWBM", "HY0001"},
                                             {"DWMC", QStringLiteral("张三丰")}, {"YJS", 12.5}});
        // Three lines over two documents. Their JE adds up to 10.25 + 2.25 + 5 = 17.5, and YP01
        // occurs twice while YP02 occurs once; later tests count on these numbers.
        insert(QStringLiteral("XSD_MX"), {{"ID", "XS0001"}, {"XH", 1}, {"YPBM", "YP01"}, {"SL", 2}, {"JE", 10.25}});
        insert(QStringLiteral("XSD_MX"), {{"ID", "XS0001"}, {"XH", 2}, {"YPBM", "YP02"}, {"SL", 1}, {"JE", 2.25}});
        insert(QStringLiteral("XSD_MX"), {{"ID", "XS0002"}, {"XH", 1}, {"YPBM", "YP01"}, {"SL", 1}, {"JE", 5}});
        m_path = programFolder() + QStringLiteral("/BusinessData01.db");
    }

    Manifest manifest(FileKind kind, const QString &department = QStringLiteral("S1"))
    {
        Manifest m;
        m.kind = kind;
        m.senderKind = 1;
        m.department = department;
        m.accountSet = QStringLiteral("一店帐套");
        m.from = QDate(2026, 12, 1);
        m.to = QDate(2026, 12, 21);
        m.written = QDateTime(QDate(2026, 12, 21), QTime(18, 0));
        return m;
    }

    // Copies both sales tables and adds one table without rows, so the manifest lists two headers,
    // three lines and a zero count. Both seeded headers have SH 'T' and pass the filter.
    void writeBusinessFile(const QString &path, FileKind kind = FileKind::BusinessData,
                           const QString &department = QStringLiteral("S1"))
    {
        ExchangeFileWriter w(path, manifest(kind, department), m_key);
        w.copyRows(declared("XSD_ZB"), main(), QStringLiteral("SH=?"), {QStringLiteral("T")});
        w.copyRows(declared("XSD_MX"), main());
        w.createTable(declared("BM_WLDW"));
        w.finish();
    }

    // Returns the error of an attempt to open, empty when the file is accepted. A null key stands
    // for the fixture's own key, while an empty but non-null one is passed on as it is.
    QString refusal(const QString &path, FileKind kind = FileKind::BusinessData, const QByteArray &key = {})
    {
        QString error;
        auto file = ReceivedFile::open(path, kind, key.isNull() ? m_key : key, error);
        // A file and an error exclude each other: exactly one of them must come back.
        EXPECT_EQ(file == nullptr, !error.isEmpty());
        return error;
    }

    // Changes the finished file as someone with sqlite3 at hand would.
    void tamper(const QString &path, const QStringList &statements)
    {
        db::ConnectionParams p;
        p.file = path;
        p.createIfMissing = false;
        auto c = db::Connection::open(p);
        for (const QString &sql : statements)
            c->execute(sql);
        // If the connection works with a write-ahead log, leaving that mode folds the log into the
        // main file, so the change sits in the one file that is opened afterwards.
        c->execute(QStringLiteral("pragma journal_mode=delete"));
    }

    QByteArray m_key;
    QString m_path;
};

TEST_P(ExchangeFileTest, WrittenFileOpensWithItsRowsAndManifest)
{
    // An earlier file at the path is replaced whole.
    writeBusinessFile(m_path, FileKind::BaseData);
    // The earlier file is of the other kind, so opening this one as business data would be refused
    // if the old manifest had survived.
    writeBusinessFile(m_path);
    EXPECT_FALSE(QFileInfo::exists(m_path + QStringLiteral(".part")));
    EXPECT_FALSE(QFileInfo::exists(m_path + QStringLiteral("-wal")));

    QString error;
    auto file = ReceivedFile::open(m_path, FileKind::BusinessData, m_key, error);
    ASSERT_TRUE(file) << error.toStdString();
    const Manifest &m = file->manifest();
    EXPECT_EQ(m.department, QStringLiteral("S1"));
    EXPECT_EQ(m.accountSet, QStringLiteral("一店帐套"));
    EXPECT_EQ(m.senderKind, 1);
    EXPECT_EQ(m.from, QDate(2026, 12, 1));
    EXPECT_EQ(m.to, QDate(2026, 12, 21));
    EXPECT_EQ(m.rows.value(QStringLiteral("XSD_ZB")), 2);
    EXPECT_EQ(m.rows.value(QStringLiteral("XSD_MX")), 3);
    EXPECT_EQ(m.rows.value(QStringLiteral("BM_WLDW")), 0);
    // The lookup ignores case: the table was written as XSD_MX.
    EXPECT_TRUE(file->hasTable(QStringLiteral("xsd_mx")));
    EXPECT_FALSE(file->hasTable(QStringLiteral("HY_CARD")));

    db::Connection &f = file->connection();
    EXPECT_EQ(f.scalar(QStringLiteral("pragma journal_mode")).toString(), QStringLiteral("delete"));
    EXPECT_EQ(f.scalar(QStringLiteral("select DWMC from XSD_ZB where ID=?"), {QStringLiteral("XS0002")}).toString(),
              QStringLiteral("张三丰"));
    EXPECT_DOUBLE_EQ(f.scalar(QStringLiteral("select sum(JE) from XSD_MX")).toDouble(), 17.5);
    EXPECT_EQ(f.scalar(QStringLiteral("select RQ from XSD_ZB where ID=?"), {QStringLiteral("XS0001")})
                  .toDateTime(),
              QDateTime(QDate(2026, 12, 20), QTime(9, 30)));
    // Read-only: nothing can be written through the received file.
    EXPECT_THROW(f.execute(QStringLiteral("delete from XSD_MX")), db::DbError);
}

TEST_P(ExchangeFileTest, RowCopyTakesTheFilterAndSkipsAMissingTable)
{
    ExchangeFileWriter w(m_path, manifest(FileKind::BusinessData), m_key);
    // YP01 is on one line of each document, so two of the three rows are copied.
    EXPECT_EQ(w.copyRows(declared("XSD_MX"), main(), QStringLiteral("YPBM=?"), {QStringLiteral("YP01")}), 2);
    // A table the source lacks is not created in the file.
    main().execute(QStringLiteral("drop table CXD_MX"));
    // -1 tells a missing source table apart from a table that matched no rows, which would give 0.
    EXPECT_EQ(w.copyRows(declared("CXD_MX"), main()), -1);
    w.finish();
    QString error;
    auto file = ReceivedFile::open(m_path, FileKind::BusinessData, m_key, error);
    ASSERT_TRUE(file) << error.toStdString();
    EXPECT_EQ(file->manifest().rows.keys(), QStringList{QStringLiteral("XSD_MX")});
}

TEST_P(ExchangeFileTest, UnfinishedWriterLeavesTheOldFile)
{
    writeBusinessFile(m_path);
    const QByteArray before = [&] {
        QFile f(m_path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    {
        // The writer goes out of scope without finish. Its partial file must vanish and the bytes
        // already at the path must stay as they were.
        ExchangeFileWriter w(m_path, manifest(FileKind::BusinessData), m_key);
        w.copyRows(declared("XSD_ZB"), main());
    }
    EXPECT_FALSE(QFileInfo::exists(m_path + QStringLiteral(".part")));
    QFile f(m_path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_P(ExchangeFileTest, DamagedChangedOrForeignFilesAreRefused)
{
    writeBusinessFile(m_path);
    QFile original(m_path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    const qint64 pageSize = 4096;

    struct Case
    {
        const char *name;
        std::function<void(const QString &)> spoil;
    };
    // ASSERT_TRUE leaves only this lambda, not the test. The file is closed on return, so tamper
    // can open it afterwards.
    const auto rewrite = [&](const QString &path, const QByteArray &content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    };
    const QList<Case> cases = {
        {"a byte flipped in a value",
         [&](const QString &p) {
             QByteArray b = bytes;
             const qsizetype at = b.indexOf(QByteArray("YP02"));
             ASSERT_GE(at, 0);
             // Turns YP02 into YP03. The length stays the same and the database remains readable,
             // so only the content differs.
             b[at + 3] = '3';
             rewrite(p, b);
         }},
        {"cut at half", [&](const QString &p) { rewrite(p, bytes.left(bytes.size() / 2)); }},
        {"cut at its last page", [&](const QString &p) { rewrite(p, bytes.left(bytes.size() - pageSize)); }},
        {"a row added",
         [&](const QString &p) {
             rewrite(p, bytes);
             tamper(p, {QStringLiteral("insert into XSD_MX (ID, XH, YPBM, SL, JE) values ('XS0002', 2, 'YP09', 9, 90)")});
         }},
        {"a row added and the counts edited to match",
         [&](const QString &p) {
             rewrite(p, bytes);
             // The count goes from 3 to 4 and matches the rows again, so comparing counts alone
             // would not notice this change.
             tamper(p, {QStringLiteral("insert into XSD_MX (ID, XH, YPBM, SL, JE) values ('XS0002', 2, 'YP09', 9, 90)"),
                        QStringLiteral("update JK_ROWS set ROWS=ROWS+1 where TableName='XSD_MX'")});
         }},
        {"the department rewritten",
         [&](const QString &p) {
             rewrite(p, bytes);
             tamper(p, {QStringLiteral("update JK_MANIFEST set VALUE='S2' where ITEM='BMBM'")});
         }},
        {"a table the manifest does not list",
         [&](const QString &p) {
             rewrite(p, bytes);
             tamper(p, {QStringLiteral("create table HY_CARD (CARD varchar(30))")});
         }},
        {"a view", [&](const QString &p) {
             rewrite(p, bytes);
             tamper(p, {QStringLiteral("create view V_XSD as select * from XSD_ZB")});
         }},
        {"a trigger", [&](const QString &p) {
             rewrite(p, bytes);
             // The trigger body does nothing; its mere presence has to be enough for refusal.
             tamper(p, {QStringLiteral("create trigger T_XSD after update on XSD_ZB begin select 1; end")});
         }},
        {"not a database", [&](const QString &p) { rewrite(p, QByteArray(8192, 'x')); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = programFolder() + QStringLiteral("/spoilt.db");
        // All cases share this path. Removing the file first keeps a case that fails before
        // writing from being judged on its predecessor's file.
        QFile::remove(path);
        c.spoil(path);
        EXPECT_EQ(refusal(path), DamagedFileMessage());
    }

    // The sound file under another key, as the other kind, and without a key.
    EXPECT_EQ(refusal(m_path, FileKind::BusinessData, ExchangeKeyFromPassphrase(QStringLiteral("别的密钥"))),
              DamagedFileMessage());
    EXPECT_EQ(refusal(m_path, FileKind::BaseData), DamagedFileMessage());
    // QByteArray("") is empty but not null, so refusal does not replace it with the fixture's key.
    EXPECT_EQ(refusal(m_path, FileKind::BusinessData, QByteArray("")), NoExchangeKeyMessage());
    // The cases worked on copies, so the original must still open; this shows the refusals came
    // from the changes.
    EXPECT_EQ(refusal(m_path), QString());
}

TEST_P(ExchangeFileTest, BaseFileIsNoBusinessData)
{
    writeBusinessFile(m_path, FileKind::BaseData);
    EXPECT_EQ(refusal(m_path, FileKind::BusinessData), DamagedFileMessage());
    EXPECT_EQ(refusal(m_path, FileKind::BaseData), QString());
}

TEST_P(ExchangeFileTest, NoKeyWritesNothing)
{
    try {
        // The constructor itself must throw, before anything appears at the path.
        ExchangeFileWriter w(m_path, manifest(FileKind::BaseData), QByteArray());
        FAIL() << "written without a key";
    } catch (const ExchangeError &e) {
        EXPECT_EQ(e.message(), NoExchangeKeyMessage());
    }
    EXPECT_FALSE(QFileInfo::exists(m_path));
    EXPECT_TRUE(ExchangeKeyFromPassphrase(QString()).isEmpty());
    EXPECT_TRUE(ConfiguredExchangeKey().isEmpty());
}

TEST_P(ExchangeFileTest, StoreFileMustComeFromTheStoreOrBelowIt)
{
    struct Case
    {
        const char *sender;
        const char *store;
        bool accepted;
    };
    // S101 passes for S1 because its FL is S1, but the parent does not pass for its child. The
    // empty code and S9 have no row in BM_BM and are refused.
    const Case cases[] = {{"S1", "S1", true}, {"S101", "S1", true}, {"S2", "S1", false},
                          {"S1", "S101", false}, {"", "S1", false}, {"S9", "S1", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.sender) + " -> " + c.store);
        writeBusinessFile(m_path, FileKind::BusinessData, QLatin1String(c.sender));
        QString error;
        const QString label = QLatin1String(c.store) + QStringLiteral("-一店");
        auto file = OpenStoreFile(main(), m_path, QLatin1String(c.store), label, m_key, error);
        EXPECT_EQ(file != nullptr, c.accepted);
        EXPECT_EQ(error, c.accepted ? QString() : NotThisStoreMessage(label));
    }
    // The loop compares the message with the function that builds it, so only this line pins down
    // the wording.
    EXPECT_EQ(NotThisStoreMessage(QStringLiteral("01-一店")), QStringLiteral("<01-一店> 上传数据文件不属于该门店！"));
}

TEST_P(ExchangeFileTest, ConfiguredKeyIsTheSealedPassphrase)
{
    const QString passphrase = QStringLiteral("连锁交换密钥");
    // The setting holds the passphrase in sealed form. Reading the key has to unseal it and derive
    // from it the same key as SetUp did from the plain text.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("JK"), QStringLiteral("ExchangeKey"), sys::encryptSecret(passphrase));
    EXPECT_EQ(ConfiguredExchangeKey(), m_key);
    EXPECT_NE(core::FormDM->DefaultIni->ReadString(QStringLiteral("JK"), QStringLiteral("ExchangeKey")), passphrase);
    // Two calls give different keys, so a caller has to keep the one it received to open what it
    // wrote with it.
    EXPECT_NE(TemporaryExchangeKey(), TemporaryExchangeKey());
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(ExchangeFileTest);
