// Cached updates written many rows to a statement, on both engines: what is written, how many
// statements it takes, and that a failure anywhere leaves the table and the cache as they were.
#include "platform/db/dataset.h"
#include "testing/database.h"

#include <QDateTime>
#include <QMap>
#include <QSet>

#include <functional>

using namespace lumora;
using db::Dataset;
using lumora::testing::EngineTest;

namespace {

// Compared for exact equality with DbError::driverText(), so a change of wording in the dataset
// must be made here too.
const QString kConflict = QStringLiteral("记录已被其他用户修改或删除");

// A document's lines as the dataset should leave them: (ID, XH) -> "SL|MC".
using Lines = QMap<QPair<QString, int>, QString>;

// Tests seed T_LINE through the connection, edit it through a cached Dataset, snapshot the cache
// with cached(), apply, and compare that snapshot with stored(), which reads the table without the
// Dataset. Both helpers render rows the same way, so two Lines values can be compared directly.
class DatasetBatchTest : public EngineTest
{
protected:
    // A skip raised in the base SetUp returns only from that call, so it is tested here before
    // conn() is used.
    void SetUp() override
    {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        // The constraints are there to be broken: a negative SL makes an update fail, and a
        // repeated (ID, XH) makes an insert fail. SL and MC accept null so that cleared and unset
        // fields can be written.
        conn().execute(QStringLiteral("create table T_LINE (ID varchar(16) not null, XH integer not null, "
                                      "SL numeric(18,4) null check (SL >= 0), MC varchar(20) null, "
                                      "constraint T_LINE_INDEX primary key (ID, XH))"));
        // The two engines spell a generated key differently; in both, an insert that leaves ID out
        // gets a number from the database.
        conn().execute(QStringLiteral("create table T_SEQ (ID %1, MC varchar(20) null)")
                           .arg(engine() == db::Engine::SQLite ? "integer primary key autoincrement"
                                                               : "integer generated always as identity primary key"));
    }

    // Lines XH 1..count of ten documents, SL = XH, MC "品n".
    void seed(int count)
    {
        // One transaction holds all the rows, so a seed that throws part way leaves none of them
        // behind.
        db::Transaction tx(conn());
        db::PreparedStatement insert(conn(), QStringLiteral("insert into T_LINE (ID,XH,SL,MC) values (?,?,?,?)"));
        for (int xh = 1; xh <= count; ++xh)
            insert.exec({docOf(xh), xh, xh, QStringLiteral("品%1").arg(xh)});
        tx.commit();
    }
    // The document follows from the line number alone, so a test can rebuild the full key: 21
    // gives D1 and 2680 gives D0. A test that changes XH must therefore change ID as well.
    static QString docOf(int xh) { return QStringLiteral("D%1").arg(xh % 10); }

    // Needs no order by, since the map sorts by key. A null SL reads as 0 and a null MC as empty
    // text, so a row with neither comes out as "0|".
    Lines stored()
    {
        Lines out;
        auto q = conn().query(QStringLiteral("select ID, XH, SL, MC from T_LINE"));
        while (q.next())
            out.insert({q.value(0).toString(), q.value(1).toInt()},
                       QStringLiteral("%1|%2").arg(q.value(2).toDouble()).arg(q.value(3).toString()));
        return out;
    }
    // Walks the dataset's own cursor and leaves it at the end, so callers must position again
    // before editing. Rows sharing a key collapse into one entry, the later one winning; a cache
    // holding a duplicate key gives fewer entries than rows.
    static Lines cached(Dataset &ds)
    {
        Lines out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out.insert({ds.FieldByName(QStringLiteral("ID")).AsString(), int(ds.FieldByName(QStringLiteral("XH")).AsInteger())},
                       QStringLiteral("%1|%2").arg(ds.FieldByName(QStringLiteral("SL")).AsFloat())
                           .arg(ds.FieldByName(QStringLiteral("MC")).AsString()));
        return out;
    }
    // Ordering by XH makes RecNo equal XH on a freshly seeded table, which lets tests pick a row
    // of a given batch by its number.
    void open(Dataset &ds)
    {
        ds.SetConnection(&conn());
        ds.SetCachedUpdates(true);
        ds.SetSQL(QStringLiteral("select * from T_LINE order by XH"));
        ds.Open();
    }
    // A null mc leaves the field untouched instead of clearing it, so such a row is inserted with
    // a different set of columns. SL ends in .5 to tell an appended row from a seeded one with the
    // same number.
    void append(Dataset &ds, int xh, const QVariant &mc)
    {
        ds.Append();
        ds.FieldByName(QStringLiteral("ID")).SetAsString(docOf(xh));
        ds.FieldByName(QStringLiteral("XH")).SetAsInteger(xh);
        ds.FieldByName(QStringLiteral("SL")).SetAsFloat(xh + 0.5);
        if (!mc.isNull())
            ds.FieldByName(QStringLiteral("MC")).SetAsString(mc.toString());
        ds.Post();
    }
    // Statements one apply sends beyond its own: begin and commit, and on PostgreSQL the read of
    // the table's columns and key, which SQLite made when the dataset opened.
    int overhead() const { return engine() == db::Engine::PostgreSQL ? 4 : 2; }
};

// Rows can share a statement when they undergo the same kind of change to the same columns, so the
// expected count is worked out per group, with 500 rows as the limit of one statement.
TEST_P(DatasetBatchTest, MixedChangesGoInBoundedBatchesAndReadBack)
{
    seed(1200);
    Dataset ds;
    open(ds);
    // Even lines go (600: two deletes); odd lines change SL (540), every tenth of them
    // clears MC too (60); 700 new lines, the last 50 without MC (a shape of their own).
    for (ds.First(); !ds.Eof();) {
        const int xh = int(ds.FieldByName(QStringLiteral("XH")).AsInteger());
        if (xh % 2 == 0) {
            // Delete moves on to the row that followed, so there is no Next here; calling it would
            // skip a line.
            ds.Delete();
            continue;
        }
        ds.FieldByName(QStringLiteral("SL")).SetAsFloat(xh * 2 + 0.125);
        // Picks 1, 21, 41 up to 1181, which is 60 of the 600 odd lines. They change two columns
        // instead of one and so need an update of their own.
        if (xh % 20 == 1)
            ds.FieldByName(QStringLiteral("MC")).Clear();
        ds.Post();
        ds.Next();
    }
    for (int xh = 2001; xh <= 2700; ++xh)
        append(ds, xh, xh <= 2650 ? QVariant(QStringLiteral("新%1").arg(xh)) : QVariant());
    // Taken before the apply, so the table is compared with what the user saw and not with
    // anything the apply may have altered in the cache.
    const Lines expected = cached(ds);
    ASSERT_EQ(expected.size(), 600 + 700);

    // Reset after the edits and right before the apply, so that seeding and opening are not
    // counted.
    conn().resetStatementCount();
    ASSERT_TRUE(ds.ApplyUpdates());
    // Deletes 500+100, updates 500+40 and 60, inserts 500+150 and 50.
    EXPECT_EQ(conn().statementCount(), overhead() + 2 + 3 + 3);
    EXPECT_FALSE(ds.UpdatesPending());
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(stored().value({docOf(21), 21}), QStringLiteral("42.125|"));
    EXPECT_EQ(stored().value({docOf(2680), 2680}), QStringLiteral("2680.5|"));

    // Identity keys given to a batch of new rows come back to their own rows.
    Dataset seq(&conn());
    // ID is left empty in all 600 rows, so the database numbers them; at 500 to a statement that
    // takes two inserts.
    seq.SetCachedUpdates(true);
    seq.SetSQL(QStringLiteral("select * from T_SEQ"));
    seq.Open();
    for (int i = 0; i < 600; ++i) {
        seq.Append();
        seq.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("序%1").arg(i));
        seq.Post();
    }
    conn().resetStatementCount();
    ASSERT_TRUE(seq.ApplyUpdates());
    EXPECT_EQ(conn().statementCount(), overhead() + 2);
    QSet<qlonglong> ids;
    for (seq.First(); !seq.Eof(); seq.Next()) {
        const qlonglong id = seq.FieldByName(QStringLiteral("ID")).AsInteger();
        ids.insert(id);
        // Looks each ID up in the table and compares the text. Keys handed back in the wrong order
        // would still be distinct, so the size check below could not catch that alone.
        ASSERT_EQ(conn().scalar(QStringLiteral("select MC from T_SEQ where ID=?"), {id}).toString(),
                  seq.FieldByName(QStringLiteral("MC")).AsString());
    }
    EXPECT_EQ(ids.size(), 600);
}

TEST_P(DatasetBatchTest, EveryKindOfValueRoundTripsThroughABatch)
{
    const bool lite = engine() == db::Engine::SQLite;
    // "Default" and "LIMIT" are quoted because both are SQL keywords, and the mixed case of the
    // first would be folded by PostgreSQL without quotes. The dataset has to quote them in the
    // statements it builds.
    conn().execute(QStringLiteral(
        "create table T_ALL (YPBM varchar(20) not null, MC varchar(50) null, JE numeric(12,2) null, "
        "RQ %1 null, PIC %2 null, \"Default\" int null, \"LIMIT\" numeric(12,2) null, "
        "constraint T_ALL_INDEX primary key (YPBM))")
                       .arg(lite ? "datetime" : "timestamp", lite ? "blob" : "bytea"));
    // RQ, PIC and "LIMIT" stay null in these rows, so the updates below also cover going from null
    // to a value.
    for (int i = 1; i <= 3; ++i)
        conn().execute(QStringLiteral("insert into T_ALL(YPBM, MC, JE, \"Default\") values(?,?,?,?)"),
                       {QStringLiteral("A%1").arg(i), QStringLiteral("药品%1").arg(i), i * 1.5, i});
    // Holds each byte value once, including zero, so a blob cut at a terminator or passed through
    // a text encoding would show.
    QByteArray blob;
    for (int i = 0; i < 256; ++i)
        blob.append(char(i));
    const QDateTime when(QDate(2026, 3, 4), QTime(13, 14, 15));
    // Every value depends on i, so values landing in a neighbouring row of the batch are noticed.
    // Keep i to one digit: 10 would make "-0.010", three decimals in a column that keeps two.
    const auto fill = [&](Dataset &ds, int i) {
        ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("阿莫西林胶囊（0.25g）%1").arg(i));
        ds.FieldByName(QStringLiteral("JE")).SetAsFloat(1234567890.12 + i);
        ds.FieldByName(QStringLiteral("RQ")).SetAsDateTime(when.addDays(i));
        ds.FieldByName(QStringLiteral("PIC")).SetValue(blob + char(i));
        ds.FieldByName(QStringLiteral("Default")).SetAsInteger(70 + i);
        ds.FieldByName(QStringLiteral("LIMIT")).SetAsString(QStringLiteral("-0.0%1").arg(i));
    };
    Dataset ds(&conn());
    ds.SetCachedUpdates(true);
    ds.SetSQL(QStringLiteral("select * from T_ALL order by YPBM"));
    ds.Open();
    // There is no Post in the loop; moving to the next row posts the open edit. RecNo counts from
    // 1, so A1 to A3 are filled with 1 to 3.
    for (ds.First(); !ds.Eof(); ds.Next())
        fill(ds, ds.RecNo());
    for (int i = 4; i <= 6; ++i) {
        ds.Append();
        ds.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("B%1").arg(i));
        fill(ds, i);
    }
    ds.Post();
    conn().resetStatementCount();
    ASSERT_TRUE(ds.ApplyUpdates());
    // One update for the three A rows and one insert for the three B rows, as the rows in each
    // group set the same columns.
    EXPECT_EQ(conn().statementCount(), overhead() + 2);

    Dataset back(&conn());
    back.SetSQL(QStringLiteral("select * from T_ALL order by YPBM"));
    back.Open();
    ASSERT_EQ(back.RecordCount(), 6);
    for (back.First(); !back.Eof(); back.Next()) {
        // The keys sort as A1, A2, A3, B4, B5, B6, so the record number is again the i each row
        // was filled with.
        const int i = back.RecNo();
        SCOPED_TRACE(i);
        EXPECT_EQ(back.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("阿莫西林胶囊（0.25g）%1").arg(i));
        EXPECT_EQ(back.FieldByName(QStringLiteral("JE")).AsFloat(), 1234567890.12 + i);
        EXPECT_EQ(back.FieldByName(QStringLiteral("RQ")).AsDateTime(), when.addDays(i));
        EXPECT_EQ(back.FieldByName(QStringLiteral("PIC")).AsBytes(), blob + char(i));
        EXPECT_EQ(back.FieldByName(QStringLiteral("Default")).AsInteger(), 70 + i);
        EXPECT_EQ(back.FieldByName(QStringLiteral("LIMIT")).AsString(), QStringLiteral("-0.0%1").arg(i));
    }

    // Cleared values are written as nulls.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        // Edits the same dataset without reopening it, so the rows just updated and inserted must
        // also accept a further change after an apply.
        for (const char *name : {"MC", "JE", "RQ", "PIC", "Default", "LIMIT"})
            ds.FieldByName(QLatin1String(name)).Clear();
    }
    ds.Post();
    ASSERT_TRUE(ds.ApplyUpdates());
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from T_ALL where MC is null and JE is null and RQ is null "
                                           "and PIC is null and \"Default\" is null and \"LIMIT\" is null")).toInt(), 6);
}

TEST_P(DatasetBatchTest, AFailureInALaterBatchLeavesTableAndCacheAsTheyWere)
{
    seed(1200);
    const Lines before = stored();
    // Each case pairs an edit that fails in the second batch with the smallest correction that
    // lets the same pending changes go through.
    const struct
    {
        const char *what;
        std::function<void(Dataset &)> edit;
        std::function<void(Dataset &)> correct;
    } cases[] = {
        {"an update breaks the check in the second batch",
         [](Dataset &ds) {
             // Record 700 lies among rows 501 to 1000, the second batch, so 500 good updates have
             // already been sent when -1 breaks the check.
             for (ds.First(); !ds.Eof(); ds.Next())
                 ds.FieldByName(QStringLiteral("SL")).SetAsFloat(ds.RecNo() == 700 ? -1 : ds.RecNo() + 0.25);
         },
         [](Dataset &ds) {
             ds.SetRecNo(700);
             ds.FieldByName(QStringLiteral("SL")).SetAsFloat(7);
         }},
        {"an insert repeats a key in the second batch",
         [this](Dataset &ds) {
             for (int xh = 1201; xh <= 2400; ++xh)
                 append(ds, xh == 1900 ? 5 : xh, QStringLiteral("新"));
         },
         [](Dataset &ds) {
             // The faulty insert was the 700th of its kind and shares key (D5, 5) with a seeded
             // line. Its SL of 5.5, against the seeded 5, is what singles it out.
             ASSERT_TRUE(ds.Locate(QStringLiteral("XH;SL"), {5, 5.5}));
             ds.FieldByName(QStringLiteral("XH")).SetAsInteger(1900);
             ds.FieldByName(QStringLiteral("ID")).SetAsString(docOf(1900));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Dataset ds;
        open(ds);
        c.edit(ds);
        ds.Post();
        const Lines edited = cached(ds);
        EXPECT_THROW(ds.ApplyUpdates(), db::DbError);
        // ApplyUpdates opened this transaction itself, so it must also have ended it before the
        // exception got out.
        EXPECT_FALSE(conn().inTransaction());
        EXPECT_EQ(stored(), before);
        EXPECT_TRUE(ds.UpdatesPending());
        EXPECT_EQ(cached(ds), edited);

        // Inside a caller's transaction the failure dooms it whole.
        {
            db::Transaction outer(conn());
            conn().execute(QStringLiteral("delete from T_LINE where XH=1"));
            EXPECT_THROW(ds.ApplyUpdates(false), db::DbError);
            EXPECT_THROW(outer.commit(), db::DbError);
        }
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(cached(ds), edited);

        c.correct(ds);
        ds.Post();
        const Lines corrected = cached(ds);
        // The batch that succeeded the first time was rolled back, so it has to be sent again
        // along with the corrected row.
        ASSERT_TRUE(ds.ApplyUpdates());
        EXPECT_EQ(stored(), corrected);
        // The expected content was read once, before the loop, so each case must hand the next one
        // the same 1200 lines.
        conn().execute(QStringLiteral("delete from T_LINE"));
        seed(1200);
    }
}

TEST_P(DatasetBatchTest, ARowAnotherChangedOrDeletedIsStillAConflict)
{
    seed(1200);
    auto other = database().openAnother();
    const struct
    {
        const char *what;
        bool deleting;
    } cases[] = {{"updates", false}, {"deletes", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Lines before = stored();
        Dataset ds;
        open(ds);
        for (ds.First(); !ds.Eof();) {
            if (c.deleting) {
                ds.Delete();
                continue;
            }
            ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("改"));
            ds.Next();
        }
        // Row 800 falls in the second batch, after the first was written.
        other->execute(QStringLiteral("delete from T_LINE where XH=800"));
        // The other connection's delete is already committed and must survive; otherwise the table
        // has to look untouched, with the first 500 rows rolled back as well.
        Lines gone = before;
        gone.remove({docOf(800), 800});
        try {
            ds.ApplyUpdates();
            FAIL() << "no conflict";
        } catch (const db::DbError &e) {
            EXPECT_EQ(e.driverText(), kConflict);
        }
        EXPECT_EQ(stored(), gone);
        EXPECT_TRUE(ds.UpdatesPending());
        conn().execute(QStringLiteral("delete from T_LINE"));
        seed(1200);
    }
}

TEST_P(DatasetBatchTest, KeyChangesAndRepeatedRowsKeepTheirOneRowMeaning)
{
    seed(600);
    // Renumbering after a deleted line: each line takes the number the one before it freed,
    // which only works in row order.
    Dataset ds;
    open(ds);
    ds.First();
    ds.Delete();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const int xh = int(ds.FieldByName(QStringLiteral("XH")).AsInteger());
        ds.FieldByName(QStringLiteral("XH")).SetAsInteger(xh - 1);
        ds.FieldByName(QStringLiteral("ID")).SetAsString(docOf(xh - 1));
    }
    ds.Post();
    Lines expected = cached(ds);
    ASSERT_TRUE(ds.ApplyUpdates());
    EXPECT_EQ(stored(), expected);
    EXPECT_TRUE(stored().contains({docOf(1), 1}));
    EXPECT_FALSE(stored().contains({docOf(600), 600}));

    // A query that meets a row twice writes it twice, as one row at a time did, without a
    // false conflict.
    conn().execute(QStringLiteral("create table T_TWICE (N integer not null)"));
    conn().execute(QStringLiteral("insert into T_TWICE values (1)"));
    conn().execute(QStringLiteral("insert into T_TWICE values (2)"));
    Dataset twice(&conn());
    twice.SetCachedUpdates(true);
    twice.SetSQL(QStringLiteral("select a.ID, a.XH, a.SL, a.MC from T_LINE a, T_TWICE b order by a.XH, b.N"));
    // The query reads two tables, so the one to write has to be named.
    twice.SetUpdateTable(QStringLiteral("T_LINE"));
    twice.Open();
    ASSERT_EQ(twice.RecordCount(), 2 * 599);
    // Both copies of a line get the same change: 599 lines times two T_TWICE rows make 1198
    // pending updates for 599 stored lines.
    for (twice.First(); !twice.Eof(); twice.Next())
        twice.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("两次"));
    twice.Post();
    ASSERT_TRUE(twice.ApplyUpdates());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        it.value() = it.value().section(QLatin1Char('|'), 0, 0) + QStringLiteral("|两次");
    EXPECT_EQ(stored(), expected);
}

// Lines renumbered by position: a line put in front takes the first number while the stored
// lines move up, and two lines swap their numbers, all in one apply.
TEST_P(DatasetBatchTest, KeysShiftedAmongRowsAreWrittenWithoutMeetingEachOther)
{
    conn().execute(QStringLiteral("insert into T_LINE (ID,XH,SL,MC) values ('V',1,1,'甲'),('V',2,2,'乙'),('W',1,1,'丙'),('W',2,2,'丁')"));
    Dataset ds;
    ds.SetConnection(&conn());
    ds.SetCachedUpdates(true);
    ds.SetSQL(QStringLiteral("select * from T_LINE order by ID, XH"));
    ds.Open();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const QString id = ds.FieldByName(QStringLiteral("ID")).AsString();
        const qint64 xh = ds.FieldByName(QStringLiteral("XH")).AsInteger();
        ds.Edit();
        // For V, 1 becomes 2 while the stored 2 still holds that key. For W, 3 - xh swaps 1 and 2,
        // which no order of direct single-row updates can do, since whichever goes first meets the
        // other.
        ds.FieldByName(QStringLiteral("XH")).SetAsInteger(id == QLatin1String("V") ? xh + 1 : 3 - xh);
        ds.Post();
    }
    // Appended last, yet it needs (V, 1), which a stored line holds until its own move is written.
    // SL stays unset and so shows as 0 in the expected lines.
    ds.Append();
    ds.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("V"));
    ds.FieldByName(QStringLiteral("XH")).SetAsInteger(1);
    ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("新"));
    ds.Post();

    ASSERT_TRUE(ds.ApplyUpdates());
    const Lines expected{{{"V", 1}, "0|新"}, {{"V", 2}, "1|甲"}, {{"V", 3}, "2|乙"}, {{"W", 1}, "2|丁"}, {{"W", 2}, "1|丙"}};
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(cached(ds), expected);
    EXPECT_FALSE(ds.UpdatesPending());
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(DatasetBatchTest);
