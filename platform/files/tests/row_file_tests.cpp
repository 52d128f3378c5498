/*
 * Checks files that hold one JSON object per line. The first fixture works on disk alone: rows go
 * out through the writer and come back through the reader, and hand-written bytes probe what the
 * reader accepts and which path, line and reason its errors carry. The second adds a database
 * table per engine and loads such files into it, checking that a failed load leaves no rows and
 * that an outer transaction stays in charge. Each fixture owns a temporary folder that lasts for
 * one test.
 */
#include "platform/files/row_file.h"
#include "testing/database.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtNumeric>

using namespace lumora;
using lumora::files::RowFileError;

namespace {

class RowFileTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Puts raw bytes on disk, so a test can give the reader content the writer would not produce.
    // The file is closed on return, before the caller reads it.
    QString writeText(const QString &name, const QByteArray &content) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path(name);
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(RowFileTest, RoundTripKeepsTextNumbersNullAndBytes)
{
    // The length is given because the data starts with a zero byte; taken as a C string it would
    // be empty.
    const QByteArray picture("\x00\xff\xd8 jpeg", 8);
    const QList<QVariantMap> rows{
        {{"BM", "01"}, {"MC", "阿莫西林胶囊 0.25g×24粒"}, {"SL", 12}, {"DJ", 3.1415}, {"ZK", -2.5},
         {"BZ", QVariant()}, {"PIC", picture}, {"FLAG", true}},
        {{"BM", "02"}, {"MC", "引号\"与\\反斜杠\t制表"}, {"RQ", QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9))},
         {"JZ", QDate(2026, 12, 31)}, {"BIG", qlonglong(1) << 40}},
        {},
    };
    const QString file = path("T.jsonl");
    files::writeRowFile(file, rows);

    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray content = raw.readAll();
    EXPECT_TRUE(content.contains(QStringLiteral("阿莫西林").toUtf8())) << "text is written as UTF-8";
    // One newline per row, the empty third row included.
    EXPECT_EQ(content.count('\n'), 3);

    const QList<QVariantMap> back = files::readRowFile(file);
    ASSERT_EQ(back.size(), 3);
    const QVariantMap &a = back.at(0);
    EXPECT_EQ(a.value("MC").toString(), QStringLiteral("阿莫西林胶囊 0.25g×24粒"));
    // The 12 went in as an int; whole numbers come back as long long.
    EXPECT_EQ(a.value("SL").typeId(), QMetaType::LongLong);
    EXPECT_EQ(a.value("SL").toLongLong(), 12);
    EXPECT_DOUBLE_EQ(a.value("DJ").toDouble(), 3.1415);
    EXPECT_DOUBLE_EQ(a.value("ZK").toDouble(), -2.5);
    // Looking up a missing key also gives a null variant, so the key itself must be checked first.
    EXPECT_TRUE(a.contains("BZ"));
    EXPECT_TRUE(a.value("BZ").isNull());
    EXPECT_EQ(a.value("PIC").toByteArray(), picture);
    EXPECT_EQ(a.value("FLAG"), QVariant(true));

    const QVariantMap &b = back.at(1);
    EXPECT_EQ(b.value("MC").toString(), QStringLiteral("引号\"与\\反斜杠\t制表"));
    // JSON has no date type: dates and times come back as text in this form.
    EXPECT_EQ(b.value("RQ").toString(), QStringLiteral("2026-03-01 08:05:09"));
    EXPECT_EQ(b.value("JZ").toString(), QStringLiteral("2026-12-31"));
    EXPECT_EQ(b.value("BIG").toLongLong(), qlonglong(1) << 40);
    EXPECT_TRUE(back.at(2).isEmpty());
}

TEST_F(RowFileTest, StreamingWriterReplacesTheFileOnlyOnCommitAndTheReaderCountsLines)
{
    const QString file = path("t.dat");
    files::writeRowFile(file, {{{"A", 1}}});
    {
        files::RowFileWriter writer(file);
        writer.write({"A", "B"}, {2, QStringLiteral("二")});
        // Dropped uncommitted, as when a later row fails.
    }
    EXPECT_EQ(files::readRowFile(file), (QList<QVariantMap>{{{"A", 1}}}));
    // Hidden files are listed too, so a temporary file with a leading dot would show up.
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.dat"});
    {
        files::RowFileWriter writer(file);
        writer.write({"A", "B"}, {2, QStringLiteral("二")});
        writer.write(QVariantMap{{"A", 3}});
        writer.commit();
        EXPECT_EQ(writer.rows(), 2);
    }
    EXPECT_EQ(files::readRowFile(file).size(), 2);
    writeText("t.dat", "{\"A\":2}\n\n{\"A\":3}\n");
    files::RowFileReader reader(file);
    QVariantMap row;
    QList<int> lines;
    while (reader.next(row))
        lines << reader.line();
    EXPECT_EQ(lines, (QList<int>{1, 3}));
    // At the end of the file next() returns false and leaves the last row in place.
    EXPECT_EQ(row.value("A"), QVariant(3LL));
}

TEST_F(RowFileTest, ToleratesByteOrderMarkCarriageReturnsAndBlankLines)
{
    // Covers a byte order mark, CRLF endings, a line of spaces and a last line without a newline.
    const QString file = writeText("B.jsonl", "\xEF\xBB\xBF{\"BM\":\"01\"}\r\n\r\n   \n{\"BM\":\"02\"}");
    const QList<QVariantMap> rows = files::readRowFile(file);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).value("BM").toString(), "01");
    EXPECT_EQ(rows.at(1).value("BM").toString(), "02");
}

TEST_F(RowFileTest, FaultsNameTheFileAndLine)
{
    struct Case
    {
        const char *label;
        QByteArray content;
        int line;
        const char *reason;
    };
    const Case cases[] = {
        {"broken object after a blank line", "{\"BM\":\"01\"}\n\n{\"BM\":\"02\",}\n", 3, "JSON格式错误"},
        {"unclosed string", "{\"BM\":\"01}\n", 1, "JSON格式错误"},
        {"not an object", "{\"BM\":\"01\"}\n[1,2]\n", 2, "JSON对象"},
        {"nested list value", "{\"BM\":[1]}\n", 1, "列BM"},
        {"object that is not binary", "{\"BM\":{\"x\":1}}\n", 1, "列BM"},
        {"bad base64", "{\"A\":1}\n{\"A\":1}\n{\"PIC\":{\"base64\":\"@@@\"}}\n", 3, "base64"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = writeText("bad.jsonl", c.content);
        try {
            files::readRowFile(file);
            ADD_FAILURE() << "no error";
        } catch (const RowFileError &e) {
            EXPECT_EQ(e.line(), c.line);
            EXPECT_EQ(e.path(), file);
            EXPECT_TRUE(e.reason().contains(QString::fromUtf8(c.reason))) << e.what();
            const QString what = QString::fromUtf8(e.what());
            EXPECT_TRUE(what.contains(file)) << e.what();
            EXPECT_TRUE(what.contains(QStringLiteral("第%1行").arg(c.line))) << e.what();
        }
    }

    try {
        files::readRowFile(path("missing.jsonl"));
        ADD_FAILURE() << "no error for a missing file";
    } catch (const RowFileError &e) {
        EXPECT_EQ(e.line(), 0);
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path("missing.jsonl"))) << e.what();
    }

    // JSON cannot express NaN, so the writer throws.
    EXPECT_THROW(files::writeRowFile(path("nan.jsonl"), {{{"X", qQNaN()}}}), RowFileError);
    EXPECT_THROW(files::writeRowFile(path("no/such/folder/x.jsonl"), {{{"X", 1}}}), RowFileError);
}

class RowFileLoadTest : public lumora::testing::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it must be
        // checked before the connection is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        conn().execute("create table RF_DRUG (BM varchar(10) not null, MC varchar(50) null, "
                       "SL numeric(18,4) null, N integer null, constraint RF_DRUG_INDEX primary key (BM))");
    }

    // The name is fixed and opening truncates, so each call replaces the previous content; load
    // one file before writing the next.
    QString writeText(const QByteArray &content)
    {
        const QString file = m_dir.filePath("RF_DRUG.jsonl");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return file;
    }

    int count() { return conn().scalar("select count(*) from RF_DRUG").toInt(); }

private:
    QTemporaryDir m_dir;
};

TEST_P(RowFileLoadTest, InsertsByColumnNameAndSkipsUnknownKeys)
{
    // Keys match columns in any letter case, NO_SUCH is dropped, and the number given as text "3"
    // still reaches the numeric column. The quote and semicolons in the last row must be stored as
    // text.
    const QString file = writeText("{\"bm\":\"01\",\"Mc\":\"板蓝根颗粒\",\"SL\":2.5,\"N\":7,\"NO_SUCH\":\"x\"}\n"
                                   "{\"BM\":\"02\",\"MC\":null,\"SL\":\"3\"}\n"
                                   "{\"BM\":\"03\",\"mc\":\"'; drop table RF_DRUG; --\"}\n");
    EXPECT_EQ(files::loadRowFile(conn(), "rf_drug", file), 3);
    EXPECT_EQ(count(), 3);
    QSqlQuery q = conn().query("select BM, MC, SL, N from RF_DRUG order by BM");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("板蓝根颗粒"));
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 2.5);
    EXPECT_EQ(q.value(3).toInt(), 7);
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.value(1).isNull());
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 3);
    EXPECT_TRUE(q.value(3).isNull());
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("'; drop table RF_DRUG; --"));

    EXPECT_EQ(files::loadRowFile(conn(), "RF_DRUG", writeText("\n")), 0);
    EXPECT_EQ(count(), 3);
}

TEST_P(RowFileLoadTest, AnyFaultLeavesTheTableUntouched)
{
    // The row that has to survive each failed load; the count of 1 below is this row.
    conn().execute("insert into RF_DRUG(BM, MC) values('00', '原有')");
    struct Case
    {
        const char *label;
        QByteArray content;
        int line;
        const char *reason;
    };
    // In the first case two rows are accepted before the third repeats key 01, so the count shows
    // whether they were taken back. Unknown keys are skipped elsewhere, but a row with no matching
    // column at all is an error.
    const Case cases[] = {
        {"duplicate key on the third line",
         "{\"BM\":\"01\"}\n{\"BM\":\"02\"}\n{\"BM\":\"01\"}\n", 3, "写入数据表RF_DRUG失败"},
        {"missing key column", "{\"BM\":\"01\"}\n{\"MC\":\"无编码\"}\n", 2, "写入数据表RF_DRUG失败"},
        {"row without a column of the table", "{\"BM\":\"01\"}\n{\"X\":1,\"Y\":2}\n", 2, "没有数据表RF_DRUG的列"},
        {"one column twice", "{\"BM\":\"01\",\"bm\":\"02\"}\n", 1, "出现了两次"},
        {"malformed line after good rows", "{\"BM\":\"01\"}\n{\"BM\":\"02\"\n", 2, "JSON格式错误"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        try {
            files::loadRowFile(conn(), "RF_DRUG", writeText(c.content));
            ADD_FAILURE() << "no error";
        } catch (const RowFileError &e) {
            EXPECT_EQ(e.line(), c.line);
            EXPECT_TRUE(e.reason().contains(QString::fromUtf8(c.reason))) << e.what();
        }
        EXPECT_EQ(count(), 1);
        // A failed load must also end the transaction it opened.
        EXPECT_FALSE(conn().inTransaction());
    }

    // A wrong table name is not tied to a row, so it surfaces as a database error instead of a
    // RowFileError.
    EXPECT_THROW(files::loadRowFile(conn(), "NO_SUCH_TABLE", writeText("{\"BM\":\"01\"}\n")), db::DbError);
    EXPECT_THROW(files::loadRowFile(conn(), "RF_DRUG;", writeText("{\"BM\":\"01\"}\n")), db::DbError);
    EXPECT_EQ(count(), 1);
}

TEST_P(RowFileLoadTest, JoinsTheCallersTransaction)
{
    {
        // Had the load committed on its own, the rollback would come too late and one row would
        // remain.
        db::Transaction outer(conn());
        EXPECT_EQ(files::loadRowFile(conn(), "RF_DRUG", writeText("{\"BM\":\"01\"}\n")), 1);
        outer.rollback();
    }
    EXPECT_EQ(count(), 0);
}

LUMORA_INSTANTIATE_ENGINES(RowFileLoadTest);

} // namespace
