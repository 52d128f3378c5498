/*
 * Tests sending a store's business documents to a head office, by exported file and by direct
 * upload. A typical test fills the store set with raw rows, exports or uploads a date range, and
 * checks the head office through its log, a few balances and a full dump. The department in the
 * session at export time decides whose file it is, so it has to be set before exporting. Repeats,
 * changed documents, refused writes, unusable files and two concurrent transfers are covered; the
 * common rule is that a document is booked once or not at all.
 */
#include "exchange/actions.h"

#include "core/session/errors.h"
#include "core/session/session.h"
#include "exchange/tests/exchange_fixture.h"
#include "schema/catalog.h"

#include <QDir>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>
#include <mutex>
#include <thread>

namespace lumora::exchange {
namespace {

// All the test data lies in December 2026, so a day and a time are enough; at(20, 23, 59, 59) is
// the last second of the default range.
QDateTime at(int day, int h, int m = 0, int s = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(h, m, s));
}

// The head office is the fixture's set (store 02 beside the head office's 01); the store's set is
// a second one, filled by each test. Exports run as the store's operator of department 02.
class BusinessActionsTest : public exchangetest::ExchangeTest
{
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        // The base SetUp may have skipped or failed without ending this one, and the inserts below
        // need its sets.
        if (IsSkipped() || HasFatalFailure())
            return;
        // An export made from here on counts as store 02's. Receiving it under another store's
        // code is refused.
        core::Session().OperatorDept = QStringLiteral("02");
        m_key = ExchangeKeyFromPassphrase(QStringLiteral("连锁交换密钥"));
        m_path = programFolder() + QStringLiteral("/BusinessData02.db");
        // Stores 03 and 04 are made known to the head office. 05, used by later tests, is not
        // added here.
        insert(QStringLiteral("BM_BM"), {{"BM", "03"}, {"MC", "三店"}, {"FL", "*"}, {"LX", "门店"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_BM"), {{"BM", "04"}, {"MC", "四店"}, {"FL", "*"}, {"LX", "门店"}, {"QY_FLAG", "T"}});
    }

    // The four fixed fields are inserted last and overwrite any of the same name in values, so ID,
    // SH, RQ and BMBM cannot be set through it. The department is 02 throughout. SH defaults to T,
    // which makes the document audited and so eligible for travel.
    void storeHeader(const QString &table, const QString &id, const QDateTime &rq, QVariantMap values = {},
                     const char *sh = "T")
    {
        values.insert(QStringLiteral("ID"), id);
        values.insert(QStringLiteral("SH"), QLatin1String(sh));
        values.insert(QStringLiteral("RQ"), rq);
        values.insert(QStringLiteral("BMBM"), QStringLiteral("02"));
        atStore(table, values);
    }
    // Does not look for a header: the caller has to use the ID of one it has stored, or the line
    // belongs to nothing.
    void storeLine(const QString &table, const QString &id, int xh, QVariantMap values = {})
    {
        values.insert(QStringLiteral("ID"), id);
        values.insert(QStringLiteral("XH"), xh);
        atStore(table, values);
    }
    // Adds the partner at the head office and not at the store, since it is the head office's
    // balance that the tests read.
    void partner(const QString &code) { headOffice(QStringLiteral("BM_WLDW"), partnerRow(code)); }
    // A store's day: an advance receipt and a receiving note into stock, a member registered
    // with a card.
    void storeDay()
    {
        partner(QStringLiteral("C1"));
        // Booked at the head office, this raises YUSYE of C1 to 500. Together with 10 in YINFYE of
        // G01 and 3 in stock for D1, both from RK1, it is the set of figures the tests look for.
        storeHeader("SKD_ZB", "SK1", at(20, 9), {{"DWBM", "C1"}, {"BJ", "T"}, {"ZJE", 500}});
        storeHeader("RKD_ZB", "RK1", at(20, 10), {{"DWBM", "G01"}, {"YJS", 10}, {"XJS", 0}});
        storeLine("RKD_MX", "RK1", 1, {{"YPBM", "D1"}, {"SCPH", "B1"}, {"SL", 3}, {"JE", 10}, {"CB", "M"},
                                       {"CKBM", "0201"}, {"CKMC", "二店仓库"}});
        // The registration at 8 o'clock on the 20th lies inside the default range, so the member
        // and the card travel along with the documents.
        atStore(QStringLiteral("BM_WLDW"), {{"BM", "HY0001"}, {"MC", "新会员"}, {"LLBM", "02"}, {"DJRQ", at(20, 8)},
                                            {"DWLX", 3}, {"YUSYE", 0}, {"WLYE", 0}});
        atStore(QStringLiteral("HY_CARD"), {{"CARD", "K1"}, {"KHBM", "HY0001"}, {"FKRQ", at(20, 8)}});
    }

    // Uses the catalogue's bill name as label. An unknown table is labelled with its own code, so
    // a test can tick a name that does not exist.
    static QList<TickedTable> ticked(const QStringList &tables)
    {
        QList<TickedTable> out;
        for (const QString &t : tables)
            out << TickedTable{t, schema::catalog().find(t) ? schema::catalog().find(t)->billName : t};
        return out;
    }
    // The default range runs from the 1st to the 20th, both days included. partnersAndCards keeps
    // its default, with which partners and cards do travel; tests that want documents alone switch
    // it off.
    BusinessExport request(const QStringList &tables = {QStringLiteral("SKD_ZB"), QStringLiteral("RKD_ZB")},
                           double fraction = 1)
    {
        BusinessExport r;
        r.range = {QDate(2026, 12, 1), QDate(2026, 12, 20)};
        r.tables = ticked(tables);
        r.fraction = fraction;
        return r;
    }
    QStringList exportTo(const QString &path, const BusinessExport &r)
    {
        return ExportBusinessData(store(), path, r, m_key);
    }
    // Returns a receipt instead of throwing when a store's file cannot be taken: the outcome is in
    // everyStoreIn and the log, and callers have to check them.
    StoreFilesReceipt receive(const QList<StoreFile> &stores,
                              const QStringList &tables = {QStringLiteral("SKD_ZB"), QStringLiteral("RKD_ZB")})
    {
        return ReceiveStoreFiles(main(), stores, ticked(tables), true, m_key);
    }
    // The name has two leading spaces on purpose. The log's opening line shows it trimmed after
    // the code, as 02-二店, while the closing line keeps the spaces.
    StoreFile storeTwo(const QString &path) const { return StoreFile{QStringLiteral("02"), QStringLiteral("  二店"), path}; }

    // The values of one column of a file's table, in order.
    QStringList fileColumn(const QString &path, const QString &table, const char *column = "ID")
    {
        QString error;
        std::unique_ptr<ReceivedFile> f = ReceivedFile::open(path, FileKind::BusinessData, m_key, error);
        EXPECT_TRUE(f) << error.toStdString();
        QStringList values;
        if (!f || !f->hasTable(table))
            return {QStringLiteral("<none>")};
        QSqlQuery q = f->connection().query(
            QStringLiteral("select %1 from %2 order by %1").arg(QLatin1String(column), table));
        while (q.next())
            values << q.value(0).toString();
        return values;
    }
    double figure(const QString &sql, const QVariantList &params = {})
    {
        // Goes through toFloat because the engines may return an amount in different types;
        // callers compare with a tolerance of 0.001.
        return db::convert::toFloat(main().scalar(sql, params));
    }
    int count(const QString &sql) { return main().scalar(sql).toInt(); }

    // Every row of every declared table of the head office, ordered by all its columns.
    QString dump()
    {
        QStringList out;
        for (const schema::Table *t : schema::catalog().tables(schema::Scope::AccountSet)) {
            // A declared table that the set lacks is left out, since selecting from it would
            // throw.
            if (!main().tableExists(t->name))
                continue;
            // The query matches no row and serves to learn the number of columns. Three columns
            // give "order by 1,2,3", a complete ordering, so two dumps of equal data are equal
            // text whatever order the engine stores rows in.
            const int n = main().query(QStringLiteral("select * from %1 where 1=0").arg(t->name)).record().count();
            QStringList order;
            for (int i = 1; i <= n; ++i)
                order << QString::number(i);
            QSqlQuery q = main().query(QStringLiteral("select * from %1 order by %2").arg(t->name, order.join(',')));
            while (q.next()) {
                // The table name leads each line, so a reported difference shows where it comes
                // from.
                QStringList values{t->name};
                for (int i = 0; i < n; ++i)
                    values << db::convert::toText(q.value(i));
                out << values.join(QLatin1Char('|'));
            }
        }
        return out.join(QLatin1Char('\n'));
    }
    static std::string difference(const QString &a, const QString &b)
    {
        // value(i) gives an empty string past the end, so dumps of different length can be walked
        // together. An added or missing row shifts everything after it, which is why reporting
        // stops at the first difference.
        const QStringList x = a.split(QLatin1Char('\n')), y = b.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i)
            if (x.value(i) != y.value(i))
                return (x.value(i) + QStringLiteral("\n  vs\n") + y.value(i)).toStdString();
        return {};
    }
// Being a macro, it reports the failure at the calling test's line, and it prints one differing
// row instead of two dumps. The argument must not be named now, as the macro declares that name
// itself.
#define EXPECT_UNCHANGED(before) \
    do { const QString now = dump(); EXPECT_TRUE(now == (before)) << difference(before, now); } while (0)

    // Makes every insert into `table` at the head office fail from now on.
    void refuseInserts(const QString &table)
    {
        // SQLite can raise the error inside the trigger body, while PostgreSQL needs a function
        // for the trigger to call. Both use the text "write refused", which the test looks for in
        // the reason, and names starting with refuse_insert_, which the test's clean-up uses to
        // drop them again.
        if (main().engine() == db::Engine::SQLite) {
            main().execute(QStringLiteral("create trigger refuse_insert_%1 before insert on %1 "
                                          "begin select raise(abort, 'write refused'); end").arg(table));
        } else {
            main().execute(QStringLiteral("create function refuse_insert_%1() returns trigger language plpgsql as $$ "
                                          "begin raise exception 'write refused'; end $$").arg(table));
            main().execute(QStringLiteral("create trigger refuse_insert_%1 before insert on %1 for each row "
                                          "execute function refuse_insert_%1()").arg(table));
        }
    }

    QByteArray m_key;
    QString m_path;
};

// Audited headers of the range, both ends to the second, with their own lines; every ticked
// table is in the file, a name outside the travelling list is not; partners and cards by their
// registration and issue dates.
TEST_P(BusinessActionsTest, ExportTakesTheAuditedRangeWithItsRows)
{
    // Two headers sit exactly on the ends of the range, two lie one second outside, and one is
    // inside but has SH F. Two of the five must be exported.
    const struct
    {
        const char *id;
        QDateTime rq;
        const char *sh;
    } headers[] = {
        {"XS-FIRST", at(1, 0, 0, 0), "T"},     {"XS-LAST", at(20, 23, 59, 59), "T"},
        {"XS-BEFORE", at(1, 0).addSecs(-1), "T"}, {"XS-AFTER", at(21, 0, 0, 0), "T"},
        {"XS-OPEN", at(10, 12), "F"},
    };
    for (const auto &h : headers) {
        storeHeader("XSD_ZB", QLatin1String(h.id), h.rq, {{"YJS", 1}}, h.sh);
        storeLine("XSD_MX", QLatin1String(h.id), 1, {{"YPBM", "D1"}, {"SL", 1}});
    }
    // The partners test the upper end of the range and the cards below its lower end, each with
    // one row on the limit and one a second beyond it.
    atStore(QStringLiteral("BM_WLDW"), {{"BM", "HY-IN"}, {"MC", "in"}, {"DJRQ", at(20, 23, 59, 59)}});
    atStore(QStringLiteral("BM_WLDW"), {{"BM", "HY-OUT"}, {"MC", "out"}, {"DJRQ", at(21, 0)}});
    atStore(QStringLiteral("HY_CARD"), {{"CARD", "K-IN"}, {"KHBM", "HY-IN"}, {"FKRQ", at(1, 0)}});
    atStore(QStringLiteral("HY_CARD"), {{"CARD", "K-OUT"}, {"KHBM", "HY-OUT"}, {"FKRQ", at(1, 0).addSecs(-1)}});

    BusinessExport r = request({QStringLiteral("XSD_ZB"), QStringLiteral("SKD_ZB"), QStringLiteral("BM_YP")});
    const QStringList log = exportTo(m_path, r);

    EXPECT_EQ(fileColumn(m_path, QStringLiteral("XSD_ZB")), (QStringList{"XS-FIRST", "XS-LAST"}));
    EXPECT_EQ(fileColumn(m_path, QStringLiteral("XSD_MX")), (QStringList{"XS-FIRST", "XS-LAST"}));
    EXPECT_EQ(fileColumn(m_path, QStringLiteral("SKD_ZB")), QStringList{});
    EXPECT_EQ(fileColumn(m_path, QStringLiteral("SKD_MX")), QStringList{});
    EXPECT_EQ(fileColumn(m_path, QStringLiteral("SKD_JS")), QStringList{});
    EXPECT_EQ(fileColumn(m_path, QStringLiteral("BM_YP")), QStringList{QStringLiteral("<none>")});
    EXPECT_EQ(fileColumn(m_path, QStringLiteral("BM_WLDW"), "BM"), QStringList{QStringLiteral("HY-IN")});
    EXPECT_EQ(fileColumn(m_path, QStringLiteral("HY_CARD"), "CARD"), QStringList{QStringLiteral("K-IN")});
    // Tables without rows are not logged, so SKD_ZB is absent although it was ticked.
    EXPECT_EQ(log, (QStringList{QStringLiteral("销售出库单: 2 条"), QStringLiteral("往来单位: 1 条"),
                                QStringLiteral("会员卡: 1 条")}));

    // Without partners neither table travels.
    r.partnersAndCards = false;
    exportTo(m_path, r);
    EXPECT_EQ(fileColumn(m_path, QStringLiteral("BM_WLDW"), "BM"), QStringList{QStringLiteral("<none>")});
}

// Below 1 the fraction takes the first headers by date and then number, with their lines only.
TEST_P(BusinessActionsTest, FractionTakesTheFirstHeadersByDateAndNumber)
{
    // By date and then number the order is X3, X5, X4, X1, X2. It differs both from the insertion
    // order and from the order of the IDs, so a wrong sort would pick other documents.
    const std::pair<const char *, QDateTime> headers[] = {
        {"X5", at(1, 8)}, {"X3", at(1, 8)}, {"X1", at(2, 8)}, {"X2", at(3, 8)}, {"X4", at(1, 9)}};
    for (const auto &[id, rq] : headers) {
        storeHeader("XSD_ZB", QLatin1String(id), rq);
        storeLine("XSD_MX", QLatin1String(id), 1, {{"YPBM", "D1"}, {"SL", 1}});
    }
    const QStringList all{"X1", "X2", "X3", "X4", "X5"};
    // The count is rounded down: 0.5 of 5 is 2.5 and gives the first two, 0.99 of 5 is 4.95 and
    // gives four. 0.1 of 5 is 0.5, which comes to none, and then all are taken. The expected IDs
    // are in text order because fileColumn sorts them.
    const struct
    {
        double fraction;
        QStringList ids;
    } cases[] = {{0.5, {"X3", "X5"}}, {0.1, all}, {1, all}, {0.99, {"X1", "X3", "X4", "X5"}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fraction);
        exportTo(m_path, request({QStringLiteral("XSD_ZB")}, c.fraction));
        EXPECT_EQ(fileColumn(m_path, QStringLiteral("XSD_ZB")), c.ids);
        // The same IDs in the line table show that headers cut off by the fraction leave no lines
        // behind.
        EXPECT_EQ(fileColumn(m_path, QStringLiteral("XSD_MX")), c.ids);
    }
    // The upload takes them all whatever the fraction.
    partner(QStringLiteral("C1"));
    UploadBusinessData(store(), main(), request({QStringLiteral("XSD_ZB")}, 0.5));
    // The underscore matches exactly one character, so X1 to X5 are counted.
    EXPECT_EQ(count(QStringLiteral("select count(*) from XSD_ZB where ID like 'X_'")), 5);
}

TEST_P(BusinessActionsTest, ExportRefusesAPathOrKeyItCannotUse)
{
    const QString missing = programFolder() + QStringLiteral("/no such folder");
    // A path of blanks counts as empty. In each case the remaining arguments are usable, so one
    // message is possible.
    const struct
    {
        QString path;
        QByteArray key;
        QString message;
    } cases[] = {
        {QString(), m_key, EmptyExportPathMessage()},
        {QStringLiteral("  "), m_key, EmptyExportPathMessage()},
        {missing + QStringLiteral("/BusinessData02.db"), m_key, MissingExportFolderMessage(QDir::toNativeSeparators(missing))},
        {m_path, QByteArray(), NoExchangeKeyMessage()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        try {
            ExportBusinessData(store(), c.path, request(), c.key);
            ADD_FAILURE() << "not refused";
        } catch (const ExchangeError &e) {
            EXPECT_EQ(e.message(), c.message);
        }
        // The last case names a valid path, so this also proves that the key is checked before a
        // file is created.
        EXPECT_FALSE(QFile::exists(m_path));
    }
}

// A file exported at the store books at the head office; received again it changes nothing; a
// document cancelled, edited and audited again at the store and sent again stays as first
// received and is listed.
TEST_P(BusinessActionsTest, ReceivedFileBooksOnceAndListsChangedRepeats)
{
    storeDay();
    exportTo(m_path, request());
    const StoreFilesReceipt first = receive({storeTwo(m_path)});
    EXPECT_TRUE(first.everyStoreIn);
    EXPECT_FALSE(first.changedRepeats);
    // The receiving note comes before the receipt although SKD_ZB was ticked first: the log
    // follows the booking order and not the order of the ticks.
    EXPECT_EQ(first.log, (QStringList{QStringLiteral("接收<<02-二店>>数据开始=========="), QStringLiteral("采购入库单: 1 条"),
                                      QStringLiteral("收款单: 1 条"), QStringLiteral("往来单位: 1 条"),
                                      QStringLiteral("会员卡: 1 条"), QStringLiteral("接收<<  二店>>数据结束==========")}));
    EXPECT_NEAR(figure(QStringLiteral("select YUSYE from BM_WLDW where BM='C1'")), 500, 0.001);
    EXPECT_NEAR(figure(QStringLiteral("select YINFYE from BM_WLDW where BM='G01'")), 10, 0.001);
    EXPECT_NEAR(figure(QStringLiteral("select KCSL from KC_KCDTB where YPBM='D1'")), 3, 0.001);
    EXPECT_EQ(count(QStringLiteral("select count(*) from HY_CARD where CARD='K1'")), 1);
    const QString once = dump();

    const StoreFilesReceipt again = receive({storeTwo(m_path)});
    // Equal dumps mean more than equal balances: no row was added, rewritten or numbered anew by
    // the second receipt.
    EXPECT_UNCHANGED(once);
    EXPECT_TRUE(again.everyStoreIn);
    EXPECT_FALSE(again.changedRepeats);

    // Three separate updates follow the path of a document that is cancelled, edited and audited
    // again. The amount changes while SH is F, and SH is T at the end because otherwise the export
    // would leave SK1 out.
    store().execute(QStringLiteral("update SKD_ZB set SH='F' where ID='SK1'"));
    store().execute(QStringLiteral("update SKD_ZB set ZJE=600 where ID='SK1'"));
    store().execute(QStringLiteral("update SKD_ZB set SH='T' where ID='SK1'"));
    exportTo(m_path, request());
    const StoreFilesReceipt edited = receive({storeTwo(m_path)});
    // The head office keeps 500 although the file now says 600. The difference is reported through
    // changedRepeats and a log line, and the store still counts as received.
    EXPECT_UNCHANGED(once);
    EXPECT_TRUE(edited.changedRepeats);
    EXPECT_TRUE(edited.log.contains(ChangedRepeatMessage(QStringLiteral("SK1"))))
        << edited.log.join(QLatin1Char('\n')).toStdString();
}

// The upload books as a received file does, leaves no file behind, and a second run of the
// range changes nothing.
TEST_P(BusinessActionsTest, UploadBooksOnceAndLeavesNoFile)
{
    storeDay();
    // A folder of its own: the other engine's run may be uploading in the shared one.
    QTemporaryDir ownTemp;
    ASSERT_TRUE(ownTemp.isValid());
    // QDir::temp() follows TMPDIR on Unix, so the variable is redirected before the first listing
    // and both listings look at the same folder.
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", ownTemp.path().toLocal8Bit());
    // Restores the variable however the test ends, including by an exception; later tests in this
    // process would otherwise use a folder that has been deleted.
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", oldTemp); });
    const QStringList before = QDir::temp().entryList({QStringLiteral("lumora-upload-*")}, QDir::AllEntries);
    const StoreReceipt r = UploadBusinessData(store(), main(), request());
    // The upload has no opening and closing line for a store; its log holds the tables alone, in
    // booking order.
    EXPECT_EQ(r.log(), (QStringList{QStringLiteral("采购入库单: 1 条"), QStringLiteral("收款单: 1 条"),
                                    QStringLiteral("往来单位: 1 条"), QStringLiteral("会员卡: 1 条")}));
    EXPECT_NEAR(figure(QStringLiteral("select YUSYE from BM_WLDW where BM='C1'")), 500, 0.001);
    EXPECT_EQ(QDir::temp().entryList({QStringLiteral("lumora-upload-*")}, QDir::AllEntries), before);
    const QString once = dump();

    const StoreReceipt again = UploadBusinessData(store(), main(), request());
    EXPECT_UNCHANGED(once);
    // A repeat brings nothing new, so unlike the first run it logs no table at all.
    EXPECT_TRUE(again.log().isEmpty()) << again.log().join(QLatin1Char('\n')).toStdString();

    // Nothing ticked and no partners: nothing travels.
    BusinessExport none = request({});
    none.partnersAndCards = false;
    // HY0002 lies in the range and would travel if partners were switched on, so the empty log is
    // not due to a lack of data.
    atStore(QStringLiteral("BM_WLDW"), {{"BM", "HY0002"}, {"MC", "x"}, {"LLBM", "02"}, {"DJRQ", at(20, 8)}});
    EXPECT_TRUE(UploadBusinessData(store(), main(), none).log().isEmpty());
    EXPECT_UNCHANGED(once);
}

// A database failure names the step it failed in, for the upload and for a received file; the
// head office is left as it was and the other stores of a receipt still come in.
TEST_P(BusinessActionsTest, DatabaseFailuresNameTheirTable)
{
    // Each case makes one kind of write fail at the head office and gives the message of the step
    // that has to report it. A failure in RKD_MX is named after its receiving note, and one while
    // booking SK1 to its partner after the receipt.
    const struct
    {
        const char *name;
        std::function<void()> refuse;
        QString message;
    } cases[] = {
        {"a receipt's partner booking",
         [&] { testing::RefuseUpdates(main(), QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("C1")); },
         QStringLiteral("上传收款单失败！")},
        {"a receiving note's lines", [&] { refuseInserts(QStringLiteral("RKD_MX")); }, QStringLiteral("上传采购入库单失败！")},
        {"the new partners", [&] { refuseInserts(QStringLiteral("BM_WLDW")); }, QStringLiteral("上传往来单位资料失败！")},
        {"the new cards", [&] { refuseInserts(QStringLiteral("HY_CARD")); }, QStringLiteral("上传会员卡资料失败！")},
    };
    // Prepared once for all cases: each case has to leave the head office unchanged, so the same
    // store data and the same file can be sent again.
    storeDay();
    exportTo(m_path, request());
    const QString path03 = programFolder() + QStringLiteral("/BusinessData03.db");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Store 03's own file, with nothing the refusals touch.
        core::Session().OperatorDept = QStringLiteral("03");
        {
            BusinessExport nothing = request({QStringLiteral("SKD_ZB")});
            // No document, partner or card falls on this day, so the file is valid and carries
            // nothing. Store 03 can be received without touching a refused table or altering the
            // dump.
            nothing.range = {QDate(2020, 1, 1), QDate(2020, 1, 1)};
            exportTo(path03, nothing);
        }
        // Set back before the upload, which has to run as the operator of store 02.
        core::Session().OperatorDept = QStringLiteral("02");
        c.refuse();
        // Taken after the refusal is in place and before the upload; the upload and the receipt
        // are both measured against it.
        const QString before = dump();
        try {
            UploadBusinessData(store(), main(), request());
            ADD_FAILURE() << "not refused";
        } catch (const ActionFailure &e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_TRUE(e.reason().contains(QStringLiteral("write refused"))) << e.reason().toStdString();
        }
        EXPECT_UNCHANGED(before);
        // The connection goes on to be used by the receipt, so a transaction left open by the
        // failure would swallow the following work.
        EXPECT_FALSE(main().inTransaction());

        const StoreFilesReceipt r =
            receive({StoreFile{QStringLiteral("03"), QStringLiteral("三店"), path03}, storeTwo(m_path)});
        EXPECT_FALSE(r.everyStoreIn);
        // The opening line of 03 shows that the receipt went on after 02 had failed.
        EXPECT_TRUE(r.log.contains(QStringLiteral("接收<<03-三店>>数据开始==========")));
        const QString failure = r.log.value(1);
        // In a receipt the step's message and the database's reason are joined into one line; for
        // the upload above they are separate in the exception.
        EXPECT_TRUE(failure.startsWith(c.message + QStringLiteral("原因：")) && failure.contains(QStringLiteral("write refused")))
            << r.log.join(QLatin1Char('\n')).toStdString();
        EXPECT_UNCHANGED(before);

        // Drop the refusal for the next case.
        for (const char *t : {"BM_WLDW", "RKD_MX", "HY_CARD"}) {
            // Tries both name prefixes on each table, whichever case has just run; "if exists"
            // makes the misses harmless. A refusal left behind could stop the next case at an
            // earlier step, with the wrong message.
            for (const char *kind : {"refuse_", "refuse_insert_"}) {
                const QString name = QLatin1String(kind) + QLatin1String(t);
                if (main().engine() == db::Engine::SQLite) {
                    main().execute(QStringLiteral("drop trigger if exists %1").arg(name));
                } else {
                    // PostgreSQL names the table when dropping a trigger, and the trigger has to
                    // go first because it depends on the function.
                    main().execute(QStringLiteral("drop trigger if exists %1 on %2").arg(name, QLatin1String(t)));
                    main().execute(QStringLiteral("drop function if exists %1()").arg(name));
                }
            }
        }
    }
    // A collision is the booking's own refusal, not a database failure.
    put(main(), QStringLiteral("SKD_ZB"), {{"ID", "SK1"}, {"SH", "T"}, {"BMBM", "03"}, {"ZJE", 1}});
    const QString before = dump();
    try {
        UploadBusinessData(store(), main(), request());
        ADD_FAILURE() << "not refused";
    } catch (const core::BusinessError &e) {
        // SK1 exists at the head office for department 03 and arrives from 02. The plain business
        // message is expected here, without the name of a step.
        EXPECT_EQ(e.message(), DocumentCollisionMessage(QStringLiteral("SK1")));
    }
    EXPECT_UNCHANGED(before);
}

// Stores come in code order; a missing, a foreign and a damaged file are logged and skipped, the
// others still come in.
TEST_P(BusinessActionsTest, ReceiptSkipsStoresWhoseFileItCannotTake)
{
    storeDay();
    exportTo(m_path, request());
    const QString damaged = programFolder() + QStringLiteral("/BusinessData04.db");
    // A copy of a good file cut to half its size, so the damage is in the content and not in a
    // missing or empty file.
    QFile::copy(m_path, damaged);
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.resize(f.size() / 2);
    }
    // Listed from 05 down to 02 to show that the receipt sorts by code. Store 03 is given 02's
    // file, which is intact but belongs to another store.
    const QList<StoreFile> stores{
        StoreFile{QStringLiteral("05"), QStringLiteral("五店"), programFolder() + QStringLiteral("/none.db")},
        StoreFile{QStringLiteral("04"), QStringLiteral("四店"), damaged},
        StoreFile{QStringLiteral("03"), QStringLiteral("三店"), m_path},
        storeTwo(m_path),
    };
    const StoreFilesReceipt r = receive(stores);
    EXPECT_FALSE(r.everyStoreIn);
    // A file that is there but cannot be taken gives two lines, the store and then the reason. A
    // file that does not exist gives one.
    const QStringList expected{
        QStringLiteral("接收<<02-二店>>数据开始=========="),
        QStringLiteral("采购入库单: 1 条"),
        QStringLiteral("收款单: 1 条"),
        QStringLiteral("往来单位: 1 条"),
        QStringLiteral("会员卡: 1 条"),
        QStringLiteral("接收<<  二店>>数据结束=========="),
        QStringLiteral("<03-三店> 打开上传数据文件失败！"),
        NotThisStoreMessage(QStringLiteral("03-三店")),
        QStringLiteral("<04-四店> 打开上传数据文件失败！"),
        DamagedFileMessage(),
        QStringLiteral("<05-五店> 上传数据文件不存在！"),
    };
    EXPECT_EQ(r.log, expected) << r.log.join(QLatin1Char('\n')).toStdString();
    // 500 and not 1000, although the same file was offered for two stores.
    EXPECT_NEAR(figure(QStringLiteral("select YUSYE from BM_WLDW where BM='C1'")), 500, 0.001);
}

// A database failure while checking whose file it is stays that store's: logged, and the
// receipt goes on to the next store instead of ending.
TEST_P(BusinessActionsTest, AFailedDepartmentCheckIsLoggedForItsStore)
{
    storeDay();
    exportTo(m_path, request());
    // Without BM_BM the query for the departments fails in the database, which is a different path
    // from a file that is found to be foreign.
    main().execute(QStringLiteral("drop table BM_BM"));
    // Ticked as its parent "0", so the check must read the departments.
    const StoreFilesReceipt r = receive({StoreFile{QStringLiteral("0"), QStringLiteral("总部"), m_path},
                                         StoreFile{QStringLiteral("05"), QStringLiteral("五店"),
                                                   programFolder() + QStringLiteral("/none.db")}});
    EXPECT_FALSE(r.everyStoreIn);
    // Fatal on purpose: at() below must not be called with an index outside the list.
    ASSERT_EQ(r.log.size(), 3) << r.log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.log.at(0), QStringLiteral("<0-总部> 打开上传数据文件失败！"));
    // Just the prefix is compared, since the rest is the engine's own wording.
    EXPECT_TRUE(r.log.at(1).startsWith(QStringLiteral("原因：")));
    EXPECT_EQ(r.log.at(2), QStringLiteral("<05-五店> 上传数据文件不存在！"));
    // The sum with coalesce gives 0 where the balance is null, so the check holds for a partner
    // that has not been booked.
    EXPECT_NEAR(figure(QStringLiteral("select coalesce(sum(YUSYE),0) from BM_WLDW where BM='C1'")), 0, 0.001);
}

// The counter's nine kinds all travel with their lines and settlement rows.
TEST_P(BusinessActionsTest, TheCountersNineKindsTravel)
{
    QStringList tables, companions;
    // Nothing kept in stock: the copy alone is what this shows.
    const auto notInStock = [](const QString &table) {
        // CB is set to N in tables that have this column and left out elsewhere, as inserting an
        // unknown column would fail. It is used for headers and lines alike.
        QVariantMap values;
        if (schema::catalog().find(table)->column(QStringLiteral("CB")))
            values.insert(QStringLiteral("CB"), QStringLiteral("N"));
        return values;
    };
    for (const char *kind : {"XSD", "CFD", "XTD", "BHD", "CLD", "PDD", "CZD", "DFD", "JBD"}) {
        const QString header = QLatin1String(kind) + QStringLiteral("_ZB");
        tables << header;
        storeHeader(header, QLatin1String(kind) + QStringLiteral("-1"), at(20, 9), notInStock(header));
        // Not each kind has both companions, so the catalogue decides which rows are written and
        // later checked.
        for (const char *suffix : {"_MX", "_JS"}) {
            const QString rows = QLatin1String(kind) + QLatin1String(suffix);
            if (schema::catalog().find(rows)) {
                companions << rows;
                storeLine(rows, QLatin1String(kind) + QStringLiteral("-1"), 1, notInStock(rows));
            }
        }
    }
    BusinessExport r = request(tables);
    r.partnersAndCards = false;
    const StoreReceipt receipt = UploadBusinessData(store(), main(), r);
    EXPECT_EQ(receipt.tables.size(), 9);
    // Guards the loop below: if the catalogue lookups found nothing, companions would be empty and
    // the test would pass without checking a line.
    EXPECT_GE(companions.size(), 8);
    for (const QString &table : tables + companions) {
        SCOPED_TRACE(table.toStdString());
        // The first three letters are the kind, so XSD_MX looks for XSD-1, the ID its header was
        // given.
        const QString id = table.left(3) + QStringLiteral("-1");
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from %1 where ID=?").arg(table), {id}).toInt(), 1);
    }
}

// An upload racing the receipt of its own range's file books every document once, and neither
// fails.
TEST_P(BusinessActionsTest, UploadRacingItsFilesReceiptBooksOnce)
{
    storeDay();
    exportTo(m_path, request());
    // Copied before the threads start, so that neither has to touch the fixture's connection: a Qt
    // database connection may be used only in the thread that created it.
    const db::ConnectionParams headOffice = accountSet().params();
    const BusinessExport r = request();
    QStringList failures;
    std::mutex failed;
    // Both threads may report at once, and QStringList is not made for concurrent writes, hence
    // the lock.
    auto fail = [&](const QString &what) {
        std::lock_guard<std::mutex> lock(failed);
        failures << what;
    };
    std::thread upload([&] {
        // An exception leaving a thread function would end the whole program, so it is turned into
        // a recorded failure.
        try {
            std::unique_ptr<db::Connection> target = db::Connection::open(headOffice);
            std::unique_ptr<db::Connection> source = m_store->openAnother();
            UploadBusinessData(*source, *target, r);
        } catch (const std::exception &e) {
            fail(QString::fromStdString(e.what()));
        }
    });
    std::thread receipt([&] {
        try {
            std::unique_ptr<db::Connection> target = db::Connection::open(headOffice);
            const StoreFilesReceipt got = ReceiveStoreFiles(*target, {storeTwo(m_path)}, ticked({"SKD_ZB", "RKD_ZB"}),
                                                            true, m_key);
            // The receipt reports a failed store in its result and not by an exception, so this
            // has to be checked as well as the catch below.
            if (!got.everyStoreIn)
                fail(got.log.join(QLatin1Char('\n')));
        } catch (const std::exception &e) {
            fail(QString::fromStdString(e.what()));
        }
    });
    // Both threads must have ended before failures is read without the lock and the balances are
    // queried.
    upload.join();
    receipt.join();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    // A document booked by both sides would double these figures to 1000, 20 and 6.
    EXPECT_NEAR(figure(QStringLiteral("select YUSYE from BM_WLDW where BM='C1'")), 500, 0.001);
    EXPECT_NEAR(figure(QStringLiteral("select YINFYE from BM_WLDW where BM='G01'")), 10, 0.001);
    EXPECT_NEAR(figure(QStringLiteral("select KCSL from KC_KCDTB where YPBM='D1'")), 3, 0.001);
    // The counts cover rows that a balance does not show: a line or a member inserted twice.
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_MX where ID='RK1'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_WLDW where BM='HY0001'")), 1);
}

// Runs the tests above for the engines the macro supplies, which is why refuseInserts and the
// clean-up have a branch for each.
LUMORA_INSTANTIATE_ENGINES(BusinessActionsTest);

} // namespace
} // namespace lumora::exchange
