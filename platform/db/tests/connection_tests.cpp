/*
 * Runs the connection layer against real databases: the parameterised tests go through the engines
 * instantiated near the end, and three plain tests cover SQLite alone. Tests build their own
 * tables, and several create the same T_TX, so each relies on starting without it. They follow
 * values from binding to reading back, transactions through commit, rollback and nesting, and kept
 * statements and catalogue data through schema changes. Where a rule is about what is sent rather
 * than what is stored, a StatementCounter is set up before the calls it measures.
 */
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/time_limit.h"
#include "platform/db/transaction_required.h"
#include "testing/database.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

using namespace lumora;
using lumora::testing::EngineTest;

namespace {

// Adds nothing to the fixture; it gives the suite a name of its own for TEST_P and the
// instantiation. conn(), database() and engine() come from EngineTest.
class ConnectionTest : public EngineTest
{
};

TEST_P(ConnectionTest, NamesAreFoundInAnyCase)
{
    // Two columns are quoted because their names are SQL keywords. Quoting also fixes their case
    // on PostgreSQL, which folds unquoted names to lower case, so YPBM and T_NAME are really
    // stored there as ypbm and t_name.
    conn().execute(QStringLiteral("create table T_NAME (YPBM varchar(20) not null, "
                                  "\"Default\" integer null, \"LIMIT\" numeric(12,2) null, "
                                  "constraint T_NAME_INDEX primary key (YPBM))"));
    conn().execute(QStringLiteral("insert into t_name(ypbm, \"Default\", \"LIMIT\") values(?,?,?)"),
                   {QStringLiteral("A1"), 1, 2.5});
    for (const char *spelling : {"YPBM", "ypbm", "YpBm"}) {
        auto q = conn().query(QStringLiteral("select %1 from T_NAME").arg(QLatin1String(spelling)));
        ASSERT_TRUE(q.next()) << spelling;
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("A1"));
    }
    // These two need quoting at every use: a bare LIMIT would be read as a keyword, and on
    // PostgreSQL an unquoted Default could not match the mixed-case column.
    auto q = conn().query(QStringLiteral("select %1, %2 from t_name")
                              .arg(db::Dialect::quote(QStringLiteral("Default")),
                                   db::Dialect::quote(QStringLiteral("LIMIT"))));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 2.5);
    EXPECT_TRUE(conn().tableExists(QStringLiteral("t_name")));
    EXPECT_TRUE(conn().columnExists(QStringLiteral("T_NAME"), QStringLiteral("ypbm")));
    EXPECT_FALSE(conn().columnExists(QStringLiteral("T_NAME"), QStringLiteral("nope")));
    // Upper-cased before comparing, since the engines may report the key column in different case.
    EXPECT_EQ(conn().primaryKey(QStringLiteral("T_NAME")).join(',').toUpper(), QStringLiteral("YPBM"));
}

TEST_P(ConnectionTest, ValuesRoundTrip)
{
    // PostgreSQL has no datetime or blob type, so the two type names are filled in by engine.
    conn().execute(QStringLiteral(
        "create table T_VAL (ID varchar(16) not null, JE numeric(12,2) null, SL numeric(18,4) null, "
        "SH varchar(1) null, RQ %1 null, MC varchar(50) null, PIC %2 null, "
        "constraint T_VAL_INDEX primary key (ID))")
                       .arg(engine() == db::Engine::SQLite ? "datetime" : "timestamp",
                            engine() == db::Engine::SQLite ? "blob" : "bytea"));
    // Holds each byte value from 0 to 255 once, so a binding that stops at a zero byte or passes
    // the data through a text encoding fails the comparison.
    QByteArray blob;
    for (int i = 0; i < 256; ++i)
        blob.append(char(i));
    const QDateTime when(QDate(2026, 3, 4), QTime(13, 14, 15));
    // The second number has 18 significant digits, more than a double holds. Doubles of that size
    // lie 1/512 apart, so the fourth decimal is lost before binding, and the check below compares
    // doubles within a few units in the last place.
    conn().execute(QStringLiteral("insert into T_VAL values(?,?,?,?,?,?,?)"),
                   {QStringLiteral("1"), 1234567890.12, 12345678901234.5678, QStringLiteral("T"), when,
                    QStringLiteral("阿莫西林胶囊（0.25g）"), blob});
    // Names only three columns, so the others stay null, and binds a QDate to a timestamp column
    // for the comparisons at the end.
    conn().execute(QStringLiteral("insert into T_VAL(ID, RQ, SH) values(?,?,?)"),
                   {QStringLiteral("2"), QDate(2026, 12, 31), QStringLiteral("F")});

    auto q = conn().query(QStringLiteral("select JE, SL, SH, RQ, MC, PIC from T_VAL where ID=?"),
                          {QStringLiteral("1")});
    ASSERT_TRUE(q.next());
    EXPECT_DOUBLE_EQ(q.value(0).toDouble(), 1234567890.12);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 12345678901234.5678);
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("T"));
    EXPECT_EQ(q.value(3).toDateTime(), when);
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("阿莫西林胶囊（0.25g）"));
    EXPECT_EQ(q.value(5).toByteArray(), blob);

    // A date bound without time compares equal to the same day at midnight.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_VAL where RQ=?"),
                            {QDateTime(QDate(2026, 12, 31), QTime(0, 0))}).toInt(), 1);
    // A half-open range finds a whole day whatever its time of day: the last day of 2026 is at or
    // after 12-31 and before 2027-01-01. The other row, from March, stays out.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_VAL where RQ>=? and RQ<?"),
                            {QDate(2026, 12, 31), QDate(2027, 1, 1)}).toInt(), 1);
}

// Statements binding hundreds of values (multi-row writes) take another path on SQLite: they must
// store every value as a one-row statement does, count once and fail like any other.
TEST_P(ConnectionTest, WideStatementsStoreValuesAsNarrowOnesDo)
{
    conn().execute(QStringLiteral(
        "create table T_WIDE (ID integer not null, JE numeric(12,2) null, BIG numeric(18,0) null, "
        "SH varchar(1) null, RQ %1 null, MC varchar(50) null, PIC %2 null, "
        "constraint T_WIDE_INDEX primary key (ID))")
                       .arg(engine() == db::Engine::SQLite ? "datetime" : "timestamp",
                            engine() == db::Engine::SQLite ? "blob" : "bytea"));
    const QDateTime when(QDate(2026, 3, 4), QTime(13, 14, 15));
    // Builds four kinds of row by id % 4, so that ordinary values, nulls of several types and
    // empty but non-null values all pass through the wide statement. The same function feeds the
    // narrow inserts, which makes the two comparable.
    auto row = [&](int id) -> QVariantList {
        switch (id % 4) {
        case 0:
            // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. If just
            // one of the two paths went through a double, it would store ...992 and the comparison
            // would show it. The byte array starts with a zero, hence its explicit length.
            return {id, 12.34, qlonglong(9007199254740993LL), true, when, QStringLiteral("阿莫西林"),
                    QByteArray("\0\1\2", 3)};
        case 1:
            // Mixes untyped nulls with a null QString, and binds a date without time to the
            // timestamp column.
            return {id, QVariant(), QVariant(), false, QDate(2026, 12, 31), QString(), QVariant()};
        case 2:
            // A null that still carries a type, an empty string and a null byte array side by
            // side: each must be stored as the one-row statement stores it.
            return {id, -0.5, 7, QStringLiteral("T"), QVariant(QMetaType(QMetaType::QDateTime)),
                    QStringLiteral(""), QByteArray()};
        default:
            // The counterpart of the row above: here the byte array is empty but not null, the
            // string null is typed, and the date is an invalid QDateTime instead of a null
            // variant.
            return {id, 100, uint(5), QVariant(QMetaType(QMetaType::QString)), QDateTime(), QStringLiteral("x"),
                    QByteArray("")};
        }
    };
    constexpr int rows = 200; // 1 400 values
    QString sql = QStringLiteral("insert into T_WIDE values ");
    QVariantList params;
    // Placeholder groups and values grow together, seven per row, and the values must be appended
    // in column order. Only the first group goes without a comma before it.
    for (int id = 0; id < rows; ++id) {
        sql += (id ? QStringLiteral(",") : QString()) + QStringLiteral("(?,?,?,?,?,?,?)");
        params += row(id);
    }
    // Starts after the table is created, so it sees the insert alone. Splitting the 200 rows into
    // several statements would raise the count above 1.
    const db::StatementCounter counter(conn());
    EXPECT_EQ(conn().execute(sql, params), rows);
    EXPECT_EQ(counter.count(), 1);
    // One reference row for each kind, under keys 1000 to 1003, clear of the wide rows' 0 to 199.
    // The lambda is called on the spot and replaces just the key.
    for (int id = 0; id < 4; ++id)
        conn().execute(QStringLiteral("insert into T_WIDE values(?,?,?,?,?,?,?)"), [&] {
            QVariantList narrow = row(id);
            narrow[0] = 1000 + id;
            return narrow;
        }());
    for (int id = 0; id < rows; ++id) {
        const QString cols = QStringLiteral("JE, BIG, SH, RQ, MC, PIC");
        auto wide = conn().query(QStringLiteral("select %1 from T_WIDE where ID=?").arg(cols), {id});
        // Picks the reference row of the same kind: ID 6 is compared with 1002, because 6 % 4 is
        // 2.
        auto narrow = conn().query(QStringLiteral("select %1 from T_WIDE where ID=?").arg(cols), {1000 + id % 4});
        ASSERT_TRUE(wide.next() && narrow.next()) << id;
        for (int c = 0; c < 6; ++c) {
            // Null is checked apart from the text because a null and an empty string both read as
            // "" through toString().
            EXPECT_EQ(wide.value(c).isNull(), narrow.value(c).isNull()) << id << " column " << c;
            EXPECT_EQ(wide.value(c).toString(), narrow.value(c).toString()) << id << " column " << c;
        }
    }

    // A clash in a wide statement fails its transaction as a narrow one would.
    QVariantList clash = params;
    // The delete succeeds and the insert then clashes with the existing keys from 0 on. The
    // rollback has to undo the delete too, which is why the count afterwards is 204 and not 200.
    try {
        db::Transaction tx(conn());
        conn().execute(QStringLiteral("delete from T_WIDE where ID >= 1000"));
        conn().execute(sql, clash);
        tx.commit();
        FAIL() << "no error";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.sql(), sql);
        EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_WIDE")).toInt(), rows + 4);
    // Clears the 200 wide rows so that the same values can be inserted once more with a returning
    // clause; it also checks the affected-row count of a delete.
    EXPECT_EQ(conn().execute(QStringLiteral("delete from T_WIDE where ID < ?"), {rows}), rows);

    // The keys a wide insert returns, as an identity insert reads them.
    const QVariantList keys = conn().firstColumn(sql + QStringLiteral(" returning ID"), params);
    ASSERT_EQ(keys.size(), rows);
    QList<int> got;
    for (const QVariant &k : keys)
        got << k.toInt();
    // SQL promises no order for returned rows, so the keys are sorted before each is compared with
    // its index.
    std::sort(got.begin(), got.end());
    for (int id = 0; id < rows; ++id)
        EXPECT_EQ(got.at(id), id);
}

TEST_P(ConnectionTest, ErrorsCarryDriverText)
{
    try {
        conn().execute(QStringLiteral("select * from NO_SUCH_TABLE"));
        FAIL() << "no error";
    } catch (const db::DbError &e) {
        // The search ignores case because PostgreSQL names the table in lower case in its message,
        // as it folded it.
        EXPECT_TRUE(e.driverText().contains(QStringLiteral("no_such_table"), Qt::CaseInsensitive))
            << e.what();
        EXPECT_EQ(e.sql(), QStringLiteral("select * from NO_SUCH_TABLE"));
    }
    // The try form reports the same kind of failure as false and lets no exception out.
    EXPECT_FALSE(conn().tryExecute(QStringLiteral("drop table NO_SUCH_TABLE")));
}

TEST_P(ConnectionTest, TransactionRollsBackUnlessCommitted)
{
    conn().execute(QStringLiteral("create table T_TX (ID integer not null, constraint T_TX_INDEX primary key (ID))"));
    {
        // Leaving the block without commit() is the whole point here: the destructor has to roll
        // the row back.
        db::Transaction tx(conn());
        conn().execute(QStringLiteral("insert into T_TX values(1)"));
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_TX")).toInt(), 0);

    // The second insert throws before commit() is reached, and unwinding destroys tx, so the
    // rollback is already done when the handler runs. The handler therefore has nothing to clean
    // up, and the connection must be out of the transaction afterwards.
    try {
        db::Transaction tx(conn());
        conn().execute(QStringLiteral("insert into T_TX values(2)"));
        conn().execute(QStringLiteral("insert into T_TX values(2)")); // key violation
        tx.commit();
        FAIL() << "no error";
    } catch (const db::DbError &) {
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_TX")).toInt(), 0);
    EXPECT_FALSE(conn().inTransaction());

    {
        db::Transaction tx(conn());
        conn().execute(QStringLiteral("insert into T_TX values(3)"));
        tx.commit();
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_TX")).toInt(), 1);
}

TEST_P(ConnectionTest, InnerScopeThatFailsDoomsTheOuter)
{
    conn().execute(QStringLiteral("create table T_TX (ID integer not null, constraint T_TX_INDEX primary key (ID))"));
    db::Transaction outer(conn());
    conn().execute(QStringLiteral("insert into T_TX values(1)"));
    {
        // Joins the transaction already open instead of starting its own, so isOuter() is false.
        // It cannot undo its part alone: leaving without commit condemns the outer scope's row as
        // well.
        db::Transaction inner(conn());
        EXPECT_FALSE(inner.isOuter());
        conn().execute(QStringLiteral("insert into T_TX values(2)"));
        // leaves without commit
    }
    // commit() has to throw, or the caller would take lost rows for saved ones. It also ends the
    // transaction there and then: inTransaction() is false while outer is still in scope.
    EXPECT_THROW(outer.commit(), db::DbError);
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_TX")).toInt(), 0);
}

TEST_P(ConnectionTest, RequireTransactionPassesOnlyInsideATransactionOfItsConnection)
{
    auto other = database().openAnother();
    // Turns the check into a string to compare: empty when it passes, the exception's text when it
    // refuses.
    auto required = [](const db::Connection &c) {
        try {
            db::RequireTransaction(c, "StockPoster::post");
        } catch (const db::TransactionRequired &e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // The caller's name given to the check opens the message, so a refusal tells which operation
    // was called outside a transaction.
    const std::string refusal = "StockPoster::post needs an open transaction on its connection";
    EXPECT_EQ(required(conn()), refusal);
    {
        db::Transaction tx(conn());
        EXPECT_EQ(required(conn()), "");
        {
            // A nested scope counts as well, since the connection is still inside the outer
            // transaction.
            db::Transaction inner(conn());
            EXPECT_EQ(required(conn()), "");
        }
        // Another connection's transaction is not this one's.
        EXPECT_EQ(required(*other), refusal);
    }
    // With both scopes gone the check refuses again: it follows the connection's present state and
    // does not remember an earlier pass.
    EXPECT_EQ(required(conn()), refusal);
    // A logic error: nothing that maps business refusals or database failures catches it.
    EXPECT_THROW(db::RequireTransaction(conn(), "x"), std::logic_error);
}

TEST_P(ConnectionTest, OtherConnectionSeesOnlyCommittedRows)
{
    conn().execute(QStringLiteral("create table T_TX (ID integer not null, constraint T_TX_INDEX primary key (ID))"));
    auto other = database().openAnother();
    // Held open across the other connection's first read. That read must neither wait for the
    // writer nor see its row: 0 before the commit, 1 after it.
    db::Transaction tx(conn());
    conn().execute(QStringLiteral("insert into T_TX values(1)"));
    EXPECT_EQ(other->scalar(QStringLiteral("select count(*) from T_TX")).toInt(), 0);
    tx.commit();
    EXPECT_EQ(other->scalar(QStringLiteral("select count(*) from T_TX")).toInt(), 1);
}

TEST_P(ConnectionTest, NamedParameters)
{
    conn().execute(QStringLiteral("create table T_P (ID varchar(10) not null, MC varchar(10) null, constraint T_P_INDEX primary key (ID))"));
    // The map's keys are the placeholder names without the colon. The second statement writes both
    // placeholder and key in upper case.
    conn().execute(QStringLiteral("insert into T_P values(:id, :mc)"),
                   QVariantMap{{QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("mc"), QStringLiteral("甲")}});
    EXPECT_EQ(conn().scalar(QStringLiteral("select MC from T_P where ID=:ID"),
                            QVariantMap{{QStringLiteral("ID"), QStringLiteral("a")}}).toString(),
              QStringLiteral("甲"));
}

TEST_P(ConnectionTest, PreparedStatementRunsWithNewValuesEachTime)
{
    conn().execute(QStringLiteral("create table T_PS (ID integer not null, MC varchar(10) null, RQ %1 null, "
                                  "constraint T_PS_INDEX primary key (ID))")
                       .arg(engine() == db::Engine::SQLite ? "datetime" : "timestamp"));
    // Both statements are prepared once and then run repeatedly, the insert inside and outside
    // transactions and across a reopen.
    db::PreparedStatement insert(conn(), QStringLiteral("insert into T_PS (ID,MC,RQ) values (?,?,?)"));
    db::PreparedStatement read(conn(), QStringLiteral("select MC,RQ from T_PS where ID=?"));
    const QDateTime when(QDate(2026, 12, 21), QTime(8, 30, 0));
    // Only the second row has a null date. It sits between two rows with a date, so a value left
    // over from the run before would show up when the rows are read.
    for (int id = 1; id <= 3; ++id)
        EXPECT_EQ(insert.exec({id, QStringLiteral("药%1").arg(id), id == 2 ? QVariant() : QVariant(when)}), 1);

    // Read in another order than written, so each run must give the row of its own key rather than
    // the next one. The final next() being false proves that no second row came along.
    for (int id : {3, 1, 2}) {
        read.exec({id});
        ASSERT_TRUE(read.result().next()) << id;
        // The result is buffered: another statement may run while it is read.
        EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_PS")).toInt(), 3);
        EXPECT_EQ(read.result().value(0).toString(), QStringLiteral("药%1").arg(id));
        EXPECT_EQ(db::convert::toDateTime(read.result().value(1)), id == 2 ? QDateTime() : when) << id;
        EXPECT_FALSE(read.result().next());
    }

    // A failure throws with the statement's text, after the error handler saw it; the statement
    // still serves once the failed transaction is gone, and again after a reopen.
    int handled = 0;
    // Counts calls without throwing, so the exception still reaches the catch below. Of the two
    // inserts with key 4 only the second fails, so the handler runs once.
    conn().setErrorHandler([&handled](db::Connection &, const db::DbError &) { ++handled; });
    try {
        db::Transaction tx(conn());
        insert.exec({4, QStringLiteral("甲"), when});
        insert.exec({4, QStringLiteral("乙"), when});
        FAIL() << "no error";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.sql(), insert.sql());
    }
    EXPECT_EQ(handled, 1);
    // Removed before going on, because it captures a local variable by reference and the
    // connection may outlive this test's body.
    conn().setErrorHandler({});
    // Key 4 is free again only because the rollback also removed the first of the two rows
    // inserted with it.
    EXPECT_EQ(insert.exec({4, QStringLiteral("丙"), when}), 1);
    // A statement prepared on the server or in the library ends with its connection, so the next
    // exec() must prepare again by itself. The five rows counted last are 1 to 3, then 4 and 5
    // from either side of the reopen.
    conn().reopen();
    EXPECT_EQ(insert.exec({5, QStringLiteral("丁"), when}), 1);
    read.exec({4});
    ASSERT_TRUE(read.result().next());
    EXPECT_EQ(read.result().value(0).toString(), QStringLiteral("丙"));
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_PS")).toInt(), 5);
}

// Qt's warnings while the scope lives.
class WarningLog
{
public:
    // Clears the shared list before taking over as handler, so each log starts empty. One log may
    // live at a time: a nested one would wipe the lines of the outer.
    WarningLog() { s_lines.clear(); m_previous = qInstallMessageHandler(&WarningLog::handle); }
    // Puts the former handler back; without this, messages of later tests would still be collected
    // here and not printed.
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    // Static because Qt takes a plain function pointer, which has no object to reach; the lines
    // are static for the same reason. It keeps every message type and passes none on.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) { s_lines << message; }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

TEST_P(ConnectionTest, AFailedStatementLetsItsTransactionEndCleanly)
{
    conn().execute(QStringLiteral("create table T_TX (ID integer not null, constraint T_TX_INDEX primary key (ID))"));
    WarningLog log;
    {
        // Declared outside the try block, so the statement outlives the transaction it failed in
        // and is released after the rollback. PostgreSQL refuses other commands in a failed
        // transaction, so cleanup sent too early would appear as a warning in the log.
        db::PreparedStatement insert(conn(), QStringLiteral("insert into T_TX values(?)"));
        try {
            db::Transaction tx(conn());
            insert.exec({1});
            conn().execute(QStringLiteral("insert into T_TX values(?)"), {1}); // key violation
            tx.commit();
            FAIL() << "no error";
        } catch (const db::DbError &) {
        }
    }
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_TX")).toInt(), 0);

    // On PostgreSQL a caller that goes on after the failure still writes nothing: the
    // transaction is doomed.
    if (engine() == db::Engine::PostgreSQL) {
        db::Transaction tx(conn());
        conn().execute(QStringLiteral("insert into T_TX values(2)"));
        EXPECT_THROW(conn().execute(QStringLiteral("insert into T_TX values(2)")), db::DbError);
        // This insert has a free key and raises no error itself, yet it must not survive: commit()
        // still refuses because of the failure before it. Neither 2 nor 3 is in the table
        // afterwards, so the count stays 0.
        conn().execute(QStringLiteral("insert into T_TX values(3)"));
        EXPECT_THROW(tx.commit(), db::DbError);
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_TX")).toInt(), 0);
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_P(ConnectionTest, RepeatedStatementsAreKeptAndServeNewValues)
{
    conn().execute(QStringLiteral("create table T_SC (ID integer not null, MC varchar(10) null, "
                                  "constraint T_SC_INDEX primary key (ID))"));
    const QString insert = QStringLiteral("insert into T_SC (ID,MC) values (?,?)");
    const QString name = QStringLiteral("select MC from T_SC where ID=?");
    // Taken as a baseline, since setting up the connection may already have left statements in the
    // cache.
    const int before = conn().cachedStatementCount();
    for (int id = 1; id <= 5; ++id)
        EXPECT_EQ(conn().execute(insert, {id, QStringLiteral("药%1").arg(id)}), 1);
    for (int id : {4, 1, 5})
        EXPECT_EQ(conn().scalar(name, {id}).toString(), QStringLiteral("药%1").arg(id));
    // A query without rows gives an invalid variant, which callers can tell from any value found.
    EXPECT_FALSE(conn().scalar(name, {9}).isValid());
    // Nine runs of two different texts add exactly two entries: the cache goes by the statement's
    // text, not by the values bound.
    EXPECT_EQ(conn().cachedStatementCount(), before + 2);

    // The same text run while its result is still read gets a statement of its own.
    QStringList seen;
    // The outer loop is still reading IDs 1 to 3 when the same text runs with limit 2, which gives
    // just row 1. Sharing one statement would rebind it and break off the outer loop, and the list
    // below would come out short.
    conn().read(QStringLiteral("select ID from T_SC where ID<? order by ID"), {4}, [&](QSqlQuery &q) {
        while (q.next()) {
            seen << conn().scalar(name, {q.value(0)}).toString();
            conn().read(QStringLiteral("select ID from T_SC where ID<? order by ID"), {2}, [](QSqlQuery &inner) {
                ASSERT_TRUE(inner.next());
                EXPECT_FALSE(inner.next());
            });
        }
    });
    EXPECT_EQ(seen, (QStringList{QStringLiteral("药1"), QStringLiteral("药2"), QStringLiteral("药3")}));

    // A failed run leaves nothing half-used behind.
    EXPECT_THROW(conn().execute(insert, {1, QStringLiteral("重")}), db::DbError);
    EXPECT_EQ(conn().execute(insert, {6, QStringLiteral("药6")}), 1);
    EXPECT_EQ(conn().scalar(name, {6}).toString(), QStringLiteral("药6"));
}

// A kept statement must not outlive the tables it was prepared against: each way they change.
TEST_P(ConnectionTest, KeptStatementsFollowSchemaChanges)
{
    conn().execute(QStringLiteral("create table T_SD (ID integer not null, MC varchar(10) null, "
                                  "constraint T_SD_INDEX primary key (ID))"));
    conn().execute(QStringLiteral("insert into T_SD (ID,MC) values (?,?)"), {1, QStringLiteral("甲")});
    const QString all = QStringLiteral("select * from T_SD where ID=?");
    // Tells how many columns the kept "select *" delivers now. The -1 stays if no row is found,
    // because ASSERT_TRUE leaves only the inner lambda and not the test.
    auto columns = [&] {
        int n = -1;
        conn().read(all, {1}, [&n](QSqlQuery &q) {
            ASSERT_TRUE(q.next());
            n = q.record().count();
        });
        return n;
    };
    ASSERT_EQ(columns(), 2);

    conn().execute(QStringLiteral("alter table T_SD add JE numeric(12,2) null"));
    // Any schema change empties the whole cache, without working out which statements touch the
    // table.
    EXPECT_EQ(conn().cachedStatementCount(), 0);
    EXPECT_EQ(columns(), 3);

    // Rolled back with its transaction, the change takes the statements prepared on it along.
    {
        // Inside the transaction the count goes from 3 to 4. After the rollback the statement
        // prepared for four columns no longer fits the table, so it has to be prepared anew to
        // give 3.
        db::Transaction tx(conn());
        conn().execute(QStringLiteral("alter table T_SD add SL numeric(12,2) null"));
        EXPECT_EQ(columns(), 4);
    }
    EXPECT_EQ(columns(), 3);

    // Kept statements belong to the old session, so the cache must be empty after a reopen, not
    // filled with dead handles.
    conn().reopen();
    EXPECT_EQ(conn().cachedStatementCount(), 0);
    EXPECT_EQ(columns(), 3);

    // A dataset opened again on the changed table sees and writes the new column.
    db::Dataset d(&conn());
    // Opened and closed once before the change, so that column data remembered from this first
    // opening would make the later lookup or write of BZ fail.
    d.SetSQL(QStringLiteral("select * from T_SD where ID=1"));
    d.Open();
    d.Close();
    conn().execute(QStringLiteral("alter table T_SD add BZ varchar(20) null"));
    d.SetSQL(QStringLiteral("select * from T_SD where ID=1"));
    d.Open();
    d.Edit();
    d.FieldByName(QStringLiteral("BZ")).SetAsString(QStringLiteral("新列"));
    ASSERT_TRUE(d.Post());
    EXPECT_EQ(conn().scalar(QStringLiteral("select BZ from T_SD where ID=?"), {1}).toString(), QStringLiteral("新列"));
}

// A posting opens fresh datasets on the same tables every time: the catalogue is read for the
// first of them only, until a schema change (through this connection, even rolled back) drops it.
TEST_P(ConnectionTest, ATablesCatalogueIsReadOnceForAllItsDatasets)
{
    conn().execute(QStringLiteral("create table T_TI (ID integer not null, MC varchar(10) null, "
                                  "constraint T_TI_INDEX primary key (ID))"));
    conn().execute(QStringLiteral("insert into T_TI (ID,MC) values (?,?)"), {1, QStringLiteral("甲")});
    // Open, change one row, write it back: the statements a fresh dataset sends.
    auto editOnce = [&](const QString &name) {
        // Starts before the dataset exists, so it catches whatever the dataset sends from opening
        // to writing back.
        const db::StatementCounter sent(conn());
        db::Dataset ds(&conn());
        ds.SetSQL(QStringLiteral("select * from T_TI where ID=1"));
        ds.SetCachedUpdates(true);
        ds.Open();
        ds.Edit();
        ds.FieldByName(QStringLiteral("MC")).SetAsString(name);
        ds.Post();
        ds.ApplyUpdates();
        return sent.count();
    };
    // The first run pays for reading the catalogue and serves as the measure for the others, so
    // the test needs no fixed total, which may differ by engine.
    const qint64 first = editOnce(QStringLiteral("乙"));
    // The column types and the key: two catalogue queries fewer.
    EXPECT_EQ(editOnce(QStringLiteral("丙")), first - 2);
    EXPECT_EQ(conn().scalar(QStringLiteral("select MC from T_TI where ID=1")).toString(), QStringLiteral("丙"));

    // Asked in lower case although created in upper case. The keys of columnTypes are lower case
    // on both engines, which is why the lookups here use "mc", "sl" and "je"; the case of the key
    // column is left open.
    const db::Connection::TableInfo info = conn().tableInfo(QStringLiteral("t_ti"));
    EXPECT_EQ(QStringList(info.columnTypes.keys()).size(), 2);
    EXPECT_TRUE(info.columnTypes.contains(QStringLiteral("mc")));
    EXPECT_EQ(info.primaryKey.join(',').toUpper(), QStringLiteral("ID"));

    {
        // The new column must be visible inside the transaction and gone after it. Catalogue data
        // read in between describes a table that the rollback has undone, so it must be dropped
        // then as well.
        db::Transaction tx(conn());
        conn().execute(QStringLiteral("alter table T_TI add SL numeric(12,2) null"));
        EXPECT_TRUE(conn().tableInfo(QStringLiteral("T_TI")).columnTypes.contains(QStringLiteral("sl")));
    }
    EXPECT_FALSE(conn().tableInfo(QStringLiteral("T_TI")).columnTypes.contains(QStringLiteral("sl")));
    conn().execute(QStringLiteral("alter table T_TI add JE numeric(12,2) null"));
    EXPECT_TRUE(conn().tableInfo(QStringLiteral("T_TI")).columnTypes.contains(QStringLiteral("je")));
    // The tableInfo() call just before has read the catalogue again after the change, so this edit
    // again costs two queries less than the first.
    EXPECT_EQ(editOnce(QStringLiteral("丁")), first - 2);
    // A table the catalogue does not know is asked for again.
    EXPECT_TRUE(conn().tableInfo(QStringLiteral("T_NONE")).columnTypes.isEmpty());
    // The second request for the unknown table sends both catalogue queries again. Keeping the
    // empty answer would hide a table created later by another connection.
    const db::StatementCounter again(conn());
    conn().tableInfo(QStringLiteral("T_NONE"));
    EXPECT_EQ(again.count(), 2);
}

TEST_P(ConnectionTest, ExecuteSingleRunsOneStatementAndRefusesASecond)
{
    conn().execute(QStringLiteral("create table T_ONE (ID integer not null, constraint T_ONE_INDEX primary key (ID))"));
    conn().execute(QStringLiteral("insert into T_ONE values(1)"));
    conn().execute(QStringLiteral("insert into T_ONE values(2)"));
    // Each hides its second statement from a reader that takes a quote in a comment, a dollar
    // quote or an escaped quote for the start of a string.
    QStringList hidden{QStringLiteral("select 1; delete from T_ONE"),
                       QStringLiteral("select 1 -- '\n; delete from T_ONE; --'"),
                       QStringLiteral("select 1 /* ' */; delete from T_ONE; /* ' */")};
    // Dollar quotes and E'' strings are PostgreSQL syntax; SQLite would reject these texts as
    // malformed, which would prove nothing about a second statement.
    if (engine() == db::Engine::PostgreSQL)
        hidden << QStringLiteral("select $$'$$; delete from T_ONE; select $$'$$")
               << QStringLiteral("select E'\\''; delete from T_ONE; select ''''");
    // Throwing is not enough: both rows must still be there, which shows that the hidden delete
    // did not run before the refusal.
    for (const QString &text : hidden) {
        EXPECT_THROW(conn().executeSingle(text), db::DbError) << text.toStdString();
        EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_ONE")).toInt(), 2) << text.toStdString();
    }
    // A closing semicolon, even after a comment, does not make a second statement. IDs 1 and 2
    // become 11 and 12, so two rows are affected and the smallest is 11.
    EXPECT_EQ(conn().executeSingle(QStringLiteral("update T_ONE set ID = ID + 10 -- all of them\n;")), 2);
    EXPECT_EQ(conn().scalar(QStringLiteral("select min(ID) from T_ONE")).toInt(), 11);
    if (engine() == db::Engine::PostgreSQL) {
        // A COPY is ended at once and the connection goes on.
        EXPECT_THROW(conn().executeSingle(QStringLiteral("copy T_ONE to stdout")), db::DbError);
        EXPECT_THROW(conn().executeSingle(QStringLiteral("copy T_ONE from stdin")), db::DbError);
        EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_ONE")).toInt(), 2);
    }
}

TEST_P(ConnectionTest, EveryStatementSentIsCounted)
{
    const bool pg = engine() == db::Engine::PostgreSQL;
    conn().execute(QStringLiteral("create table T_CNT (ID integer not null, MC varchar(10) null, "
                                  "constraint T_CNT_INDEX primary key (ID))"));
    db::PreparedStatement insert(conn(), QStringLiteral("insert into T_CNT (ID,MC) values (?,?)"));
    db::Dataset ds(&conn());
    ds.SetSQL(QStringLiteral("select * from T_CNT order by ID"));
    ds.SetCachedUpdates(true);
    // The steps run in this order and build on each other: the first ones leave rows 1 to 5, the
    // failing inserts need row 1 to clash with, and the dataset has to be opened before it is
    // applied.
    const struct
    {
        const char *what;
        std::function<void()> run;
        int expected;
    } steps[] = {
        {"execute", [&] { conn().execute(QStringLiteral("insert into T_CNT values (1,'a')")); }, 1},
        {"execute, bound", [&] { conn().execute(QStringLiteral("insert into T_CNT values (?,?)"), {2, "b"}); }, 1},
        {"execute, kept", [&] { conn().execute(QStringLiteral("insert into T_CNT values (?,?)"), {3, "c"}); }, 1},
        {"scalar", [&] { conn().scalar(QStringLiteral("select count(*) from T_CNT where ID>?"), {0}); }, 1},
        {"query", [&] { conn().query(QStringLiteral("select * from T_CNT")); }, 1},
        {"named", [&] { conn().query(QStringLiteral("select * from T_CNT where ID=:id"), QVariantMap{{"id", 1}}); }, 1},
        {"read", [&] { conn().read(QStringLiteral("select MC from T_CNT where ID=?"), {1}, [](QSqlQuery &q) { q.next(); }); }, 1},
        {"single", [&] { conn().executeSingle(QStringLiteral("update T_CNT set MC='x' where ID=1")); }, 1},
        {"prepared x2", [&] { insert.exec({4, "d"}); insert.exec({5, "e"}); }, 2},
        {"failed try", [&] { conn().tryExecute(QStringLiteral("insert into T_CNT values (1,'a')")); }, 1},
        // begin, the statement, commit; on PostgreSQL the failed try runs under a savepoint.
        {"transaction",
         [&] {
             // SQLite sends begin, delete, the failing insert and commit, which makes 4.
             // PostgreSQL adds the savepoint and the return to it, which keeps the delete valid
             // after the failure, for 6.
             db::Transaction tx(conn());
             conn().execute(QStringLiteral("delete from T_CNT where ID=5"));
             conn().tryExecute(QStringLiteral("insert into T_CNT values (1,'a')"));
             tx.commit();
         },
         pg ? 6 : 4},
        // A failed statement inside a transaction, then the rollback; PostgreSQL also ends the
        // server's transaction at once and begins a fresh one.
        {"failed, rolled back",
         [&] {
             // Begin, the failed insert and the rollback make 3. On PostgreSQL the early rollback
             // and the fresh begin come between, for 5.
             db::Transaction tx(conn());
             EXPECT_THROW(conn().execute(QStringLiteral("insert into T_CNT values (?,?)"), {1, "a"}), db::DbError);
         },
         pg ? 5 : 3},
        // SQLite reads the table's columns and key before the rows.
        {"dataset open", [&] { ds.Open(); }, pg ? 1 : 3},
        // PostgreSQL reads the columns and key when first writing; one edit is one update.
        {"dataset apply",
         [&] {
             // The two statements more on PostgreSQL are the catalogue queries SQLite already sent
             // on opening, so opening and applying together come to 6 on either engine.
             ds.First();
             ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("y"));
             ds.ApplyUpdates();
         },
         pg ? 5 : 3},
    };
    for (const auto &step : steps) {
        // Reset for each step, so the connection's own total and the counter's difference must
        // both equal the expected number.
        conn().resetStatementCount();
        const db::StatementCounter counter(conn());
        step.run();
        EXPECT_EQ(conn().statementCount(), step.expected) << step.what;
        EXPECT_EQ(counter.count(), step.expected) << step.what;
    }
    // A counter counts from its start, the connection from its last reset.
    const db::StatementCounter outer(conn());
    conn().scalar(QStringLiteral("select 1"));
    {
        const db::StatementCounter inner(conn());
        conn().scalar(QStringLiteral("select 2"));
        EXPECT_EQ(inner.count(), 1);
    }
    // The inner counter saw one statement and the outer both, so counters may overlap without
    // taking statements from each other.
    EXPECT_EQ(outer.count(), 2);
    conn().resetStatementCount();
    EXPECT_EQ(conn().statementCount(), 0);
    // 65535 is the most PostgreSQL's protocol can number in 16 bits, and 999 is SQLite's
    // long-standing default. Only a lower bound is checked, since SQLite can be built with a
    // higher limit.
    EXPECT_GE(conn().parameterLimit(), pg ? 65535 : 999);
}

TEST_P(ConnectionTest, AReadOnlyConfinedConnectionChangesNothing)
{
    conn().execute(QStringLiteral("create table T_RO (ID integer not null, constraint T_RO_INDEX primary key (ID))"));
    conn().execute(QStringLiteral("insert into T_RO values(1)"));
    // Copies the test database's parameters, so the reader opens the same database and sees the
    // row just committed.
    db::ConnectionParams params = database().params();
    params.readOnly = true;
    params.confined = true;
    auto reader = db::Connection::open(params);
    EXPECT_EQ(reader->scalar(QStringLiteral("select count(*) from T_RO")).toInt(), 1);
    EXPECT_THROW(reader->execute(QStringLiteral("insert into T_RO values(2)")), db::DbError);
    EXPECT_THROW(reader->execute(QStringLiteral("delete from T_RO")), db::DbError);
    if (engine() == db::Engine::SQLite) {
        // Gives the attach and vacuum attempts a place that could be written to, so their failure
        // comes from the connection's limits and not from a bad path.
        QTemporaryDir dir;
        const QString other = dir.filePath(QStringLiteral("other.db"));
        const QString copy = dir.filePath(QStringLiteral("copy.db"));
        EXPECT_EQ(reader->scalar(QStringLiteral("pragma query_only")).toInt(), 1);
        // The file itself is open for reading: turning query_only off opens no way to write.
        reader->execute(QStringLiteral("pragma query_only=0"));
        EXPECT_THROW(reader->execute(QStringLiteral("insert into T_RO values(2)")), db::DbError);
        EXPECT_THROW(reader->execute(QStringLiteral("attach database '%1' as other").arg(other)), db::DbError);
        // Attaching the connection's own file must fail too, because an attachment is opened
        // separately and could bring back write access.
        EXPECT_THROW(reader->execute(QStringLiteral("attach database '%1' as other").arg(params.file)), db::DbError);
        EXPECT_THROW(reader->execute(QStringLiteral("vacuum into '%1'").arg(copy)), db::DbError);
        // A refusal that came after the target file was created would leave it behind, so the
        // folder must be empty.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
        // Confined alone still writes.
        params.readOnly = false;
        // The reader was opened with the earlier values and stays read-only; this change concerns
        // the writer alone. Its extra row is deleted again so that the last count is still 1.
        auto writer = db::Connection::open(params);
        EXPECT_EQ(writer->execute(QStringLiteral("insert into T_RO values(3)")), 1);
        EXPECT_THROW(writer->execute(QStringLiteral("vacuum into '%1'").arg(copy)), db::DbError);
        EXPECT_FALSE(QFileInfo::exists(copy));
        writer->execute(QStringLiteral("delete from T_RO where ID=3"));
    }
    // The limits must be set up again on reopening. On SQLite query_only was switched off above,
    // so reading 1 afterwards shows that it was applied afresh.
    reader->reopen();
    EXPECT_THROW(reader->execute(QStringLiteral("insert into T_RO values(2)")), db::DbError);
    if (engine() == db::Engine::SQLite) {
        EXPECT_EQ(reader->scalar(QStringLiteral("pragma query_only")).toInt(), 1);
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_RO")).toInt(), 1);
}

TEST_P(ConnectionTest, ATimeLimitStopsARunawayStatement)
{
    // The recursion has no end condition, so the statement never finishes by itself and only the
    // limit can end it.
    const QString runaway =
        QStringLiteral("with recursive r(n) as (select 1 union all select n + 1 from r) select count(*) from r");
    QElapsedTimer clock;
    clock.start();
    {
        db::StatementTimeLimit limit(conn(), std::chrono::milliseconds(300));
        try {
            conn().scalar(runaway);
            FAIL() << "no error";
        } catch (const db::DbError &e) {
            // stopped() tells the limit's own interruption from other failures. The 5 seconds
            // allowed for a 300 ms limit leave room for a slow machine.
            EXPECT_TRUE(limit.stopped(e)) << e.what();
        }
        EXPECT_LT(clock.elapsed(), 5000);
    }
    {
        // The limit is far off and the statement fails because of the missing table, so stopped()
        // must be false even though a limit is active. The connection then still answers within
        // the same scope.
        db::StatementTimeLimit limit(conn(), std::chrono::seconds(30));
        try {
            conn().scalar(QStringLiteral("select * from NO_SUCH_TABLE"));
            FAIL() << "no error";
        } catch (const db::DbError &e) {
            EXPECT_FALSE(limit.stopped(e));
        }
        EXPECT_EQ(conn().scalar(QStringLiteral("select 1")).toInt(), 1);
    }
    if (engine() == db::Engine::PostgreSQL) {
        // The limit must end with its scope: 0 means no timeout in PostgreSQL, and a leftover
        // value would cut off later statements on this connection.
        EXPECT_EQ(conn().scalar(QStringLiteral("show statement_timeout")).toString(), QStringLiteral("0"));
    }
}

// Supplies the engines that the TEST_P cases above run with. The tests below concern SQLite alone
// and are plain TESTs that make their own database.
LUMORA_INSTANTIATE_ENGINES(ConnectionTest);

TEST(SQLiteConnection, FileIsCreatedPrivate)
{
    auto db = lumora::testing::TestDatabase::create(db::Engine::SQLite);
    const QFileInfo info(db->params().file);
    ASSERT_TRUE(info.exists());
    // Masks out the owner's bits and requires that group and others can neither read nor write the
    // file.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    // In this mode readers go on while a write transaction is open, as the test with two
    // connections needs.
    EXPECT_EQ(db->connection().scalar(QStringLiteral("pragma journal_mode")).toString(), QStringLiteral("wal"));
}

// A report over a year of lines must not reread its pages through SQLite's 2 MB default cache;
// the size holds after a reopen too.
TEST(SQLiteConnection, PageCacheIsEnlarged)
{
    auto db = lumora::testing::TestDatabase::create(db::Engine::SQLite);
    db::Connection &c = db->connection();
    // SQLite takes a negative cache_size as KiB and not as pages: -65536 is 64 MiB whatever the
    // page size. The setting belongs to the connection and is not stored in the file, so reopening
    // has to make it again.
    EXPECT_EQ(c.scalar(QStringLiteral("pragma cache_size")).toInt(), -64 * 1024);
    c.reopen();
    EXPECT_EQ(c.scalar(QStringLiteral("pragma cache_size")).toInt(), -64 * 1024);
}

TEST(SQLiteConnection, MissingFileIsRefusedWhenNotCreating)
{
    // The refusal must come from open() itself as a DbError, so a caller never holds a connection
    // that would fail only at its first statement.
    db::ConnectionParams p;
    p.file = QStringLiteral("/tmp/lumora-no-such-dir-xyz/none.db");
    p.createIfMissing = false;
    EXPECT_THROW(db::Connection::open(p), db::DbError);
}

} // namespace
