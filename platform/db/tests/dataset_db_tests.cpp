// Dataset against both engines: loading, types, immediate and cached writes.
#include "platform/db/dataset.h"
#include "testing/database.h"

#include <QDateTime>

#include <functional>

using namespace lumora;
using db::Dataset;
using db::DatasetState;
using db::FieldType;
using lumora::testing::EngineTest;

namespace {

// Tests change T_YP or T_MX through a Dataset and then check the tables with dbValue(), rows() and
// keys(), which query the connection directly. This separates what was written from what the
// dataset merely holds in its cache.
class DatasetDbTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        const bool lite = engine() == db::Engine::SQLite;
        // The columns cover the field types the tests map: text, scaled numbers, a date, a blob
        // and an integer. "Default" and "LIMIT" are keywords and work only if quoted in every
        // statement.
        conn().execute(QStringLiteral(
            "create table T_YP (YPBM varchar(20) not null, MC varchar(50) null, JE numeric(12,2) null, "
            "SL numeric(18,4) null, SH varchar(1) null, RQ %1 null, PIC %2 null, \"Default\" int null, "
            "\"LIMIT\" numeric(12,2) null, constraint T_YP_INDEX primary key (YPBM))")
                           .arg(lite ? "datetime" : "timestamp", lite ? "blob" : "bytea"));
        conn().execute(QStringLiteral("create table T_MX (ID %1, YPBM varchar(20) null, SL numeric(18,4) null)")
                           .arg(lite ? "integer primary key autoincrement"
                                     : "integer generated always as identity primary key"));
        // Gives A1, A2 and A3 amounts of 1.5, 3 and 4.5; SL, RQ, PIC, "Default" and "LIMIT" stay
        // null.
        for (int i = 1; i <= 3; ++i)
            conn().execute(QStringLiteral("insert into T_YP(YPBM, MC, JE, SH) values(?,?,?,?)"),
                           {QStringLiteral("A%1").arg(i), QStringLiteral("药品%1").arg(i), i * 1.5,
                            QStringLiteral("F")});
    }

    // The column name becomes part of the statement text and is quoted, as the keyword columns
    // need; the key is bound as a parameter.
    QVariant dbValue(const QString &column, const QString &ypbm)
    {
        return conn().scalar(QStringLiteral("select %1 from T_YP where YPBM=?").arg(db::Dialect::quote(column)),
                             {ypbm});
    }
    int rows(const QString &table)
    {
        return conn().scalar(QStringLiteral("select count(*) from %1").arg(table)).toInt();
    }
    // Sorted and joined so that one comparison shows which rows exist; an empty table gives an
    // empty string.
    QString keys()
    {
        QStringList out;
        auto q = conn().query(QStringLiteral("select YPBM from T_YP order by YPBM"));
        while (q.next())
            out << q.value(0).toString();
        return out.join(QLatin1Char(','));
    }
    // Leaves the cursor on the first row, A1 in the seeded table, and many tests edit it without
    // moving. With cached false each Post or Delete writes at once; with true nothing is written
    // until ApplyUpdates.
    void openYp(Dataset &ds, bool cached)
    {
        ds.SetConnection(&conn());
        ds.SetCachedUpdates(cached);
        ds.SetSQL(QStringLiteral("select * from T_YP order by YPBM"));
        ds.Open();
    }
};

TEST_P(DatasetDbTest, FieldsComeFromTheRecordAndTable)
{
    Dataset ds(&conn());
    ds.SetSQL(QStringLiteral("select * from T_YP where YPBM=:bm"));
    ds.SetParam(QStringLiteral("bm"), QStringLiteral("A2"));
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1);
    // Neither the table nor the key was given to the dataset; it worked both out for this
    // single-table query.
    EXPECT_EQ(ds.UpdateTable(), QStringLiteral("T_YP"));
    EXPECT_EQ(ds.KeyFields().join(',').toUpper(), QStringLiteral("YPBM"));
    for (const char *name : {"YPBM", "ypbm", "YpBm"})
        EXPECT_EQ(ds.FieldByName(QLatin1String(name)).AsString(), QStringLiteral("A2")) << name;

    // Size and scale are the declared ones: JE is numeric(12,2), so 12 and 2. SL, RQ, PIC,
    // "Default" and "LIMIT" are null in row A2, so their types cannot have been taken from the
    // values.
    const struct
    {
        const char *name;
        FieldType type;
        int size, scale;
    } fields[] = {{"YPBM", FieldType::String, 20, 0}, {"JE", FieldType::Float, 12, 2},
                  {"SL", FieldType::Float, 18, 4},    {"RQ", FieldType::DateTime, 0, 0},
                  {"PIC", FieldType::Blob, 0, 0},     {"Default", FieldType::Integer, 0, 0},
                  {"LIMIT", FieldType::Float, 12, 2}};
    for (const auto &f : fields) {
        const db::Field &field = ds.FieldByName(QLatin1String(f.name));
        EXPECT_EQ(field.DataType(), f.type) << f.name;
        EXPECT_EQ(field.Size(), f.size) << f.name;
        EXPECT_EQ(field.Scale(), f.scale) << f.name;
    }
    EXPECT_EQ(ds.FieldByName(QStringLiteral("JE")).AsFloat(), 3);

    // Positional parameters, an empty result and a reopen that keeps the field objects. New
    // text drops the named value bound for the old statement.
    db::Field *mc = &ds.FieldByName(QStringLiteral("MC"));
    // The label is set on the field object, so finding it after the reopen shows that the object
    // and its settings were kept.
    mc->SetDisplayLabel(QStringLiteral("品名"));
    ds.Close();
    ds.SetSQL(QStringLiteral("select * from T_YP where YPBM=? or YPBM=?"));
    ds.SetParams({QStringLiteral("none"), QStringLiteral("none2")});
    ds.Open();
    EXPECT_TRUE(ds.IsEmpty());
    // With no rows, both ends are true at once and the record number is 0, though record numbers
    // otherwise start at 1.
    EXPECT_TRUE(ds.Bof() && ds.Eof());
    EXPECT_EQ(ds.RecNo(), 0);
    // Compares addresses: code holding a Field pointer may go on using it after a change of SQL,
    // as long as the column is still there.
    EXPECT_EQ(&ds.FieldByName(QStringLiteral("mc")), mc);
    EXPECT_EQ(mc->DisplayLabel(), QStringLiteral("品名"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("RQ")).DataType(), FieldType::DateTime);
    EXPECT_TRUE(mc->IsNull());
}

TEST_P(DatasetDbTest, JoinsAndExpressionsAreTypedButNotWritten)
{
    conn().execute(QStringLiteral("update T_YP set RQ=? where YPBM='A1'"), {QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))});
    conn().execute(QStringLiteral("insert into T_MX(YPBM, SL) values('A1', 2.5)"));
    Dataset ds(&conn());
    ds.SetSQL(QStringLiteral("select a.YPBM, a.JE, a.RQ, b.SL as MXSL, a.JE*2 as JE2, b.ID "
                             "from T_YP a join T_MX b on b.YPBM=a.YPBM"));
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1);
    // An empty update table is how the dataset reports that it found no single table to write this
    // join to.
    EXPECT_EQ(ds.UpdateTable(), QString());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("JE")).DataType(), FieldType::Float);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("RQ")).DataType(), FieldType::DateTime);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("RQ")).AsDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("MXSL")).AsFloat(), 2.5);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("JE2")).AsFloat(), 3);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID")).DataType(), FieldType::Integer);

    // The edit itself is accepted; the refusal comes at Post. The row then stays in Edit state, so
    // Cancel is needed to drop the value.
    ds.FieldByName(QStringLiteral("JE")).SetAsFloat(9);
    EXPECT_THROW(ds.Post(), db::DbError);
    EXPECT_EQ(ds.State(), DatasetState::Edit);
    ds.Cancel();
    EXPECT_EQ(dbValue(QStringLiteral("JE"), QStringLiteral("A1")).toDouble(), 1.5);
}

TEST_P(DatasetDbTest, ValuesRoundTripThroughEditApplyAndReopen)
{
    QByteArray blob;
    for (int i = 0; i < 256; ++i)
        blob.append(char(i));
    const QDateTime when(QDate(2026, 3, 4), QTime(13, 14, 15));
    const QDateTime day(QDate(2026, 12, 31), QTime(0, 0));
    {
        Dataset ds;
        openYp(ds, true);
        ASSERT_TRUE(ds.Locate(QStringLiteral("YPBM"), {QStringLiteral("A1")}));
        ds.FieldByName(QStringLiteral("JE")).SetAsFloat(1234567890.12);
        // Eighteen digits are more than a double holds, so the literal is already rounded here.
        // What must survive the trip is that rounded double, compared below with the same literal.
        ds.FieldByName(QStringLiteral("SL")).SetAsFloat(12345678901234.5678);
        ds.FieldByName(QStringLiteral("SH")).SetAsString(QStringLiteral("T"));
        ds.FieldByName(QStringLiteral("RQ")).SetAsDateTime(when);
        ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("阿莫西林胶囊（0.25g）"));
        ds.FieldByName(QStringLiteral("PIC")).SetValue(blob);
        ds.FieldByName(QStringLiteral("Default")).SetAsInteger(7);
        ds.FieldByName(QStringLiteral("LIMIT")).SetAsString(QStringLiteral("99.5"));
        // The edit of A1 has not been posted yet; starting a new row posts it.
        ds.Append();
        ds.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("B1"));
        // A plain date goes into a date and time column and must come back as midnight. Its
        // display text then leaves the time out, unlike that of A1.
        ds.FieldByName(QStringLiteral("RQ")).SetValue(QDate(2026, 12, 31));
        ds.FieldByName(QStringLiteral("SL")).SetAsFloat(0.0001);
        ds.FieldByName(QStringLiteral("LIMIT")).SetAsFloat(-0.01);
        ds.Post();
        ASSERT_TRUE(ds.ApplyUpdates());
    }
    // A fresh dataset, so the values below come from the database and not from the cache that
    // wrote them.
    Dataset ds;
    openYp(ds, false);
    ASSERT_TRUE(ds.Locate(QStringLiteral("ypbm"), {QStringLiteral("A1")}));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("JE")).AsFloat(), 1234567890.12);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("SL")).AsFloat(), 12345678901234.5678);
    // SH is a one-character text column: "T" reads as true, while the null in B1 reads as false.
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("SH")).AsBoolean());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("RQ")).AsDateTime(), when);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("RQ")).DisplayText(), QStringLiteral("2026-03-04 13:14:15"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("阿莫西林胶囊（0.25g）"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("PIC")).AsBytes(), blob);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("Default")).AsInteger(), 7);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("LIMIT")).AsFloat(), 99.5);
    ASSERT_TRUE(ds.Locate(QStringLiteral("YPBM"), {QStringLiteral("B1")}));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("RQ")).AsDateTime(), day);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("RQ")).DisplayText(), QStringLiteral("2026-12-31"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("SL")).AsFloat(), 0.0001);
    // Written as a number and read back as text, it must keep its sign, leading zero and both
    // decimals on either engine.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("LIMIT")).AsString(), QStringLiteral("-0.01"));
    EXPECT_FALSE(ds.FieldByName(QStringLiteral("SH")).AsBoolean());
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("MC")).IsNull());
    // The database holds the same, not just the cache.
    EXPECT_EQ(dbValue(QStringLiteral("LIMIT"), QStringLiteral("A1")).toDouble(), 99.5);
    EXPECT_EQ(dbValue(QStringLiteral("Default"), QStringLiteral("A1")).toInt(), 7);
}

TEST_P(DatasetDbTest, CachedUpdatesApplyTogether)
{
    Dataset ds;
    openYp(ds, true);
    ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("改"));
    // Posts the edit of A1 on the way to A2, which the next line deletes.
    ds.Next();
    ds.Delete();
    ds.Append();
    ds.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("C1"));
    ds.Post();
    EXPECT_TRUE(ds.UpdatesPending());
    EXPECT_EQ(keys(), QStringLiteral("A1,A2,A3")); // nothing written yet
    ASSERT_TRUE(ds.ApplyUpdates());
    EXPECT_FALSE(ds.UpdatesPending());
    EXPECT_EQ(keys(), QStringLiteral("A1,A3,C1"));
    EXPECT_EQ(dbValue(QStringLiteral("MC"), QStringLiteral("A1")).toString(), QStringLiteral("改"));
    EXPECT_TRUE(dbValue(QStringLiteral("MC"), QStringLiteral("C1")).isNull());

    // After the apply the rows are clean: a second apply writes nothing, a new edit works.
    ASSERT_TRUE(ds.ApplyUpdates());
    ds.First();
    // Changes JE alone, so the check that MC is still the earlier text shows that the second round
    // did not put an old value back.
    ds.FieldByName(QStringLiteral("JE")).SetAsFloat(8);
    ds.Post();
    ds.ApplyUpdates();
    EXPECT_EQ(dbValue(QStringLiteral("JE"), QStringLiteral("A1")).toDouble(), 8);
    EXPECT_EQ(dbValue(QStringLiteral("MC"), QStringLiteral("A1")).toString(), QStringLiteral("改"));
}

TEST_P(DatasetDbTest, FailedApplyRollsBackAndKeepsChanges)
{
    Dataset ds;
    openYp(ds, true);
    ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("改"));
    ds.Next();
    ds.Delete();
    ds.Append();
    // A3 is already stored. The update of A1 and the delete of A2 are valid, so their absence from
    // the table afterwards proves that they were undone.
    ds.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("A3")); // key violation
    ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("新"));
    ds.Post();
    EXPECT_THROW(ds.ApplyUpdates(), db::DbError);
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(keys(), QStringLiteral("A1,A2,A3"));
    EXPECT_EQ(dbValue(QStringLiteral("MC"), QStringLiteral("A1")).toString(), QStringLiteral("药品1"));

    EXPECT_TRUE(ds.UpdatesPending());
    // The cache still shows the user's view: A1, the stored A3 and the new row that is also called
    // A3. The deleted A2 must not reappear.
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_FALSE(ds.Locate(QStringLiteral("YPBM"), {QStringLiteral("A2")}));
    ASSERT_TRUE(ds.Locate(QStringLiteral("YPBM"), {QStringLiteral("A1")}));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("改"));

    // Inside a caller's transaction the failure dooms that transaction.
    {
        // Passing false uses the caller's transaction, so the dataset cannot roll it back alone.
        // It is marked as failed instead, and commit throws where it would otherwise keep half of
        // the changes.
        db::Transaction outer(conn());
        EXPECT_THROW(ds.ApplyUpdates(false), db::DbError);
        EXPECT_THROW(outer.commit(), db::DbError);
    }
    EXPECT_EQ(keys(), QStringLiteral("A1,A2,A3"));
    EXPECT_TRUE(ds.UpdatesPending());

    // Searches by MC because two cached rows have the key A3 at this point.
    ASSERT_TRUE(ds.Locate(QStringLiteral("MC"), {QStringLiteral("新")}));
    ds.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("A4"));
    ASSERT_TRUE(ds.ApplyUpdates()); // posts the correction first
    EXPECT_EQ(keys(), QStringLiteral("A1,A3,A4"));
    EXPECT_EQ(dbValue(QStringLiteral("MC"), QStringLiteral("A1")).toString(), QStringLiteral("改"));
    EXPECT_EQ(dbValue(QStringLiteral("MC"), QStringLiteral("A4")).toString(), QStringLiteral("新"));
    EXPECT_FALSE(ds.UpdatesPending());
}

TEST_P(DatasetDbTest, TextsWiderThanTheirColumnAreRefusedAlike)
{
    // Returns the driver text of the error, or an empty string when the write goes through, so a
    // missing refusal fails the comparison with the expected message.
    const auto refusal = [](const std::function<void()> &write) {
        try {
            write();
        } catch (const db::DbError &e) {
            return e.driverText();
        }
        return QString();
    };

    // SQLite would store the whole text; the dataset refuses it before PostgreSQL can.
    Dataset ds;
    openYp(ds, true);
    // A valid change to another row, pending in the same apply; it must stay unwritten when the
    // long text is refused.
    ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("改"));
    ds.Append();
    ds.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("C1"));
    ds.FieldByName(QStringLiteral("MC")).SetAsString(QString(51, QLatin1Char('x')));
    ds.Post();
    EXPECT_EQ(refusal([&] { ds.ApplyUpdates(); }), QStringLiteral("[MC]不能超过50个字符！"));
    EXPECT_EQ(keys(), QStringLiteral("A1,A2,A3"));
    EXPECT_EQ(dbValue(QStringLiteral("MC"), QStringLiteral("A1")).toString(), QStringLiteral("药品1"));
    EXPECT_TRUE(ds.UpdatesPending());

    // Widths count characters: fifty emoji fit varchar(50).
    QString emoji;
    // Each of these emoji takes two UTF-16 units, so the QString has a length of 100. A check
    // based on QString::size() would wrongly refuse it.
    for (int i = 0; i < 50; ++i)
        emoji += QString::fromUtf8("😀");
    ds.FieldByName(QStringLiteral("MC")).SetAsString(emoji);
    ASSERT_TRUE(ds.ApplyUpdates());
    EXPECT_EQ(dbValue(QStringLiteral("MC"), QStringLiteral("C1")).toString(), emoji);

    // An immediate post, and the caption and width the schema's layer gives.
    Dataset now;
    openYp(now, false);
    now.Append();
    now.FieldByName(QStringLiteral("YPBM")).SetAsString(QString(21, QLatin1Char('9')));
    EXPECT_EQ(refusal([&] { now.Post(); }), QStringLiteral("[YPBM]不能超过20个字符！"));
    // Drops the refused row; leaving it open would make the later move to the first row try to
    // post it again.
    now.Cancel();
    // The lookup is set for the whole process, not for one dataset. For this column it narrows the
    // limit from the declared 50 to 5 and replaces the column name in the message; other columns
    // get an empty ColumnInfo.
    db::SetColumnInfoLookup([](const QString &table, const QString &column) {
        return table == QLatin1String("T_YP") && column.compare(QLatin1String("MC"), Qt::CaseInsensitive) == 0
                   ? db::ColumnInfo{5, QStringLiteral("品名")}
                   : db::ColumnInfo{};
    });
    now.First();
    now.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("六个字的品名"));
    EXPECT_EQ(refusal([&] { now.Post(); }), QStringLiteral("[品名]不能超过5个字符！"));
    // Reset before the test ends, because later tests in the same process would otherwise see the
    // narrower limit.
    db::SetColumnInfoLookup({});
    EXPECT_EQ(dbValue(QStringLiteral("MC"), QStringLiteral("A1")).toString(), QStringLiteral("改"));
}

TEST_P(DatasetDbTest, OnlyChangedColumnsAreWritten)
{
    // The rule must hold for a direct Post and for an apply alike. In the uncached pass Post has
    // already written the row, and the ApplyUpdates after it finds nothing to do.
    for (const bool cached : {false, true}) {
        Dataset ds;
        openYp(ds, cached);
        auto other = database().openAnother();
        // Changes MC after the dataset has read the old text. An update that listed every column
        // would write the old text back and lose this change.
        other->execute(QStringLiteral("update T_YP set MC=? where YPBM='A1'"), {QStringLiteral("别处")});
        // Differs between the passes: with the same amount in both, the second would find it
        // already stored and prove nothing.
        ds.FieldByName(QStringLiteral("JE")).SetAsFloat(cached ? 20 : 10);
        ds.Post();
        ds.ApplyUpdates();
        EXPECT_EQ(dbValue(QStringLiteral("MC"), QStringLiteral("A1")).toString(), QStringLiteral("别处")) << cached;
        EXPECT_EQ(dbValue(QStringLiteral("JE"), QStringLiteral("A1")).toDouble(), cached ? 20 : 10);
        conn().execute(QStringLiteral("update T_YP set MC='药品1' where YPBM='A1'"));
    }
}

TEST_P(DatasetDbTest, ImmediatePostAndDeleteJoinAnOpenTransaction)
{
    Dataset ds;
    openYp(ds, false);
    ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("即时"));
    ds.Post();
    EXPECT_EQ(dbValue(QStringLiteral("MC"), QStringLiteral("A1")).toString(), QStringLiteral("即时"));
    ds.Append();
    ds.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("D1"));
    ds.Post();
    ds.Locate(QStringLiteral("YPBM"), {QStringLiteral("A2")});
    ds.Delete();
    EXPECT_EQ(keys(), QStringLiteral("A1,A3,D1"));
    EXPECT_FALSE(ds.UpdatesPending());

    {
        // The immediate writes below join this transaction and do not commit on their own, so
        // leaving the block undoes both of them.
        db::Transaction outer(conn());
        ds.Locate(QStringLiteral("YPBM"), {QStringLiteral("A3")});
        ds.Delete();
        ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("回滚"));
        ds.Post();
        // outer goes out of scope uncommitted
    }
    EXPECT_EQ(keys(), QStringLiteral("A1,A3,D1"));
    EXPECT_EQ(dbValue(QStringLiteral("MC"), QStringLiteral("A1")).toString(), QStringLiteral("即时"));

    // A failed insert leaves the row in Insert state to be corrected.
    ds.Append();
    ds.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("A1"));
    EXPECT_THROW(ds.Post(), db::DbError);
    EXPECT_EQ(ds.State(), DatasetState::Insert);
    ds.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("E1"));
    EXPECT_TRUE(ds.Post());
    // A1, A3 and D1 survived the rollback, and E1 was added by the corrected insert, which makes
    // four.
    EXPECT_EQ(rows(QStringLiteral("T_YP")), 4);

    // An identity key left empty is read back.
    Dataset mx(&conn());
    mx.SetSQL(QStringLiteral("select * from T_MX"));
    mx.Open();
    // Two rows, so that the second must receive its own key and not the one read back for the
    // first.
    for (const char *ypbm : {"A1", "A3"}) {
        mx.Append();
        mx.FieldByName(QStringLiteral("YPBM")).SetAsString(QLatin1String(ypbm));
        mx.Post();
        EXPECT_EQ(mx.FieldByName(QStringLiteral("ID")).AsInteger(),
                  conn().scalar(QStringLiteral("select ID from T_MX where YPBM=?"), {QLatin1String(ypbm)}).toInt());
    }
    // An empty ID reads as 0, and so would a lookup that finds nothing, so the equality above
    // could hold without any key.
    EXPECT_NE(mx.FieldByName(QStringLiteral("ID")).AsInteger(), 0);
}

TEST_P(DatasetDbTest, VanishedRowIsAConflict)
{
    auto other = database().openAnother();
    const QString conflict = QStringLiteral("记录已被其他用户修改或删除");
    {
        Dataset ds;
        openYp(ds, false);
        // The dataset has A1 and A2 in its cache already and cannot see that they are gone until
        // it writes.
        other->execute(QStringLiteral("delete from T_YP where YPBM in ('A1','A2')"));
        ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("x"));
        try {
            ds.Post();
            FAIL() << "no conflict";
        } catch (const db::DbError &e) {
            EXPECT_EQ(e.driverText(), conflict);
        }
        EXPECT_EQ(ds.State(), DatasetState::Edit);
        // Needed before moving: Next would post the failed edit again and throw.
        ds.Cancel();
        ds.Next();
        EXPECT_THROW(ds.Delete(), db::DbError);
        // A refused delete keeps the row in the cache; all three are still there, although two no
        // longer exist in the table.
        EXPECT_EQ(ds.RecordCount(), 3);
    }
    Dataset ds;
    openYp(ds, true);
    other->execute(QStringLiteral("delete from T_YP where YPBM='A3'"));
    // The insert comes first in row order and is rolled back with the failing update.
    ds.First();
    // Insert places the new row before the current one, so F1 comes ahead of A3.
    ds.Insert();
    ds.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("F1"));
    ds.Post();
    ASSERT_TRUE(ds.Locate(QStringLiteral("YPBM"), {QStringLiteral("A3")}));
    ds.FieldByName(QStringLiteral("JE")).SetAsFloat(1);
    ds.Post();
    try {
        ds.ApplyUpdates();
        FAIL() << "no conflict";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.driverText(), conflict);
    }
    // A1 and A2 went in the first half and A3 just now, so an empty table means that F1 was rolled
    // back.
    EXPECT_EQ(keys(), QStringLiteral(""));
    EXPECT_TRUE(ds.UpdatesPending());
}

TEST_P(DatasetDbTest, CheckedUpdatesRefuseWhatAnotherWroteSinceTheRead)
{
    auto other = database().openAnother();
    // Gives RQ and SL values to be compared later; PIC stays null, so that changing it covers the
    // comparison with a null.
    conn().execute(QStringLiteral("update T_YP set RQ=?, SL=? where YPBM='A1'"),
                   {QDateTime(QDate(2026, 12, 21), QTime(8, 30)), 2.5});
    Dataset ds;
    // Turns on the comparison of each edited column with the value that was read; without it, an
    // update needs the row to exist but does not notice another user's change to the same column.
    ds.SetCheckReadValues(true);
    openYp(ds, true);
    // Each changed column (text, amount, date, a null one) is compared with what was read.
    ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("甲"));
    ds.FieldByName(QStringLiteral("JE")).SetAsFloat(9);
    ds.FieldByName(QStringLiteral("RQ")).SetAsDateTime(QDateTime(QDate(2026, 12, 22), QTime()));
    ds.FieldByName(QStringLiteral("PIC")).SetValue(QByteArray("x"));
    ds.Post();
    // What another wrote to a column this edit leaves alone is no conflict.
    other->execute(QStringLiteral("update T_YP set SH='T' where YPBM='A1'"));
    ASSERT_TRUE(ds.ApplyUpdates());
    EXPECT_EQ(dbValue(QStringLiteral("MC"), QStringLiteral("A1")).toString(), QStringLiteral("甲"));
    EXPECT_EQ(dbValue(QStringLiteral("SH"), QStringLiteral("A1")).toString(), QStringLiteral("T"));

    struct Case { const char *column; QVariant mine, theirs; };
    // Each pair holds two different new values for one column, and neither is the one stored at
    // that point, so the other connection's write really does change what was read.
    const Case cases[] = {{"MC", QStringLiteral("丙"), QStringLiteral("乙")},
                          {"JE", 1.0, 7.0},
                          {"SL", 1.0, 3.0},
                          {"RQ", QDateTime(QDate(2026, 12, 23), QTime()), QDateTime(QDate(2026, 12, 24), QTime())},
                          {"PIC", QByteArray("z"), QByteArray("y")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        // Opened afresh for each case, so that it has read what the previous case left behind and
        // the only difference is the one made below.
        Dataset mine;
        mine.SetCheckReadValues(true);
        openYp(mine, true);
        mine.FieldByName(QString::fromLatin1(c.column)).SetValue(c.mine);
        // Nobody else touches SH, so it is no conflict by itself. It shows that a refused row is
        // refused whole: the table must keep the T written earlier.
        mine.FieldByName(QStringLiteral("SH")).SetAsString(QStringLiteral("F"));
        mine.Post();
        other->execute(QStringLiteral("update T_YP set %1=? where YPBM='A1'").arg(QString::fromLatin1(c.column)), {c.theirs});
        try {
            mine.ApplyUpdates();
            FAIL() << "no conflict";
        } catch (const db::DbError &e) {
            EXPECT_EQ(e.driverText(), db::kStaleRecordText);
        }
        // Nothing of the refused row is written, and it stays pending.
        EXPECT_EQ(dbValue(QStringLiteral("SH"), QStringLiteral("A1")).toString(), QStringLiteral("T"));
        EXPECT_TRUE(mine.UpdatesPending());
    }
}

TEST_P(DatasetDbTest, SeveralDatasetsInOneOuterTransaction)
{
    Dataset head, lines;
    openYp(head, true);
    lines.SetConnection(&conn());
    lines.SetCachedUpdates(true);
    lines.SetSQL(QStringLiteral("select ID, YPBM, SL from T_MX"));
    lines.Open();
    // Not posted here; ApplyUpdates does that before it writes.
    head.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("单据"));
    for (const char *ypbm : {"A1", "A2"}) {
        lines.Append();
        lines.FieldByName(QStringLiteral("YPBM")).SetAsString(QLatin1String(ypbm));
        lines.FieldByName(QStringLiteral("SL")).SetAsFloat(1.25);
        lines.Post();
    }
    {
        db::Transaction tx(conn());
        // With false the dataset keeps its changes pending even after success, because it cannot
        // know whether the caller's transaction will be committed.
        ASSERT_TRUE(head.ApplyUpdates(false));
        ASSERT_TRUE(lines.ApplyUpdates(false));
        // The new keys can be read inside the transaction, before the commit, so a caller could
        // already use them in related rows.
        EXPECT_NE(lines.FieldByName(QStringLiteral("ID")).AsInteger(), 0);
        tx.rollback(); // as a failed commit would
    }
    EXPECT_EQ(rows(QStringLiteral("T_MX")), 0);
    EXPECT_EQ(dbValue(QStringLiteral("MC"), QStringLiteral("A1")).toString(), QStringLiteral("药品1"));
    EXPECT_TRUE(head.UpdatesPending());
    EXPECT_TRUE(lines.UpdatesPending());

    {
        db::Transaction tx(conn());
        // Sends the same pending changes a second time. The inserts must run as inserts again,
        // although the rows already received IDs in the round that was rolled back.
        ASSERT_TRUE(head.ApplyUpdates(false));
        ASSERT_TRUE(lines.ApplyUpdates(false));
        tx.commit();
    }
    // Marks the changes as written. It has to follow the commit: called earlier, a failed commit
    // would leave the datasets clean while the table lacks their rows.
    head.CommitUpdates();
    lines.CommitUpdates();
    EXPECT_FALSE(head.UpdatesPending());
    EXPECT_FALSE(lines.UpdatesPending());
    EXPECT_EQ(rows(QStringLiteral("T_MX")), 2);
    EXPECT_EQ(dbValue(QStringLiteral("MC"), QStringLiteral("A1")).toString(), QStringLiteral("单据"));
    // Finds each row by the ID its dataset holds. PostgreSQL does not take identity values back on
    // rollback, so keys kept from the first round would match no row here.
    for (lines.First(); !lines.Eof(); lines.Next())
        EXPECT_EQ(conn().scalar(QStringLiteral("select YPBM from T_MX where ID=?"),
                                {lines.FieldByName(QStringLiteral("ID")).AsInteger()}).toString(),
                  lines.FieldByName(QStringLiteral("YPBM")).AsString());
}

TEST_P(DatasetDbTest, RequeryAndCancelUpdates)
{
    Dataset ds;
    openYp(ds, true);
    // Record 2 is A2. Together with the delete of the last row this leaves one edit and one delete
    // to be taken back.
    ds.SetRecNo(2);
    ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("暂存"));
    ds.Post();
    ds.Last();
    ds.Delete();
    // Restores the rows as they were read, without asking the database; the deleted A3 returns and
    // the edit of A2 is gone.
    ds.CancelUpdates();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_FALSE(ds.UpdatesPending());
    ds.SetRecNo(2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("药品2"));

    conn().execute(QStringLiteral("update T_YP set MC='外部' where YPBM='A2'"));
    // Runs the query again: the cursor stays on record 2, while the text written directly to the
    // table replaces the cached one.
    ds.Requery();
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("外部"));
}

// TEST_P only defines the tests; without this line none of them would run on either engine.
LUMORA_INSTANTIATE_ENGINES(DatasetDbTest);

} // namespace
