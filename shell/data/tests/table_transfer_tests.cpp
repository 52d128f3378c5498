/*
 * Moves catalogue tables out to files and back in three formats and checks that the rows come home
 * as they left. Tests call the transfer functions directly or drive the dialog; either way an
 * export has to come before the import plan, because the plan is made from the files in the folder
 * and is then handed to the import. The fixture gives each test a logged-in session, a temporary
 * folder and sample rows, and many tests import into a second, fresh database. Tables are compared
 * as text rows read in key order, and dialog tests script the expected messages before they click.
 */
#include "shell/data/table_transfer.h"
#include "shell/data/table_transfer_form.h"
#include "shell/data/table_tick_list.h"

#include "core/dm.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"
#include "platform/ini/ini_file.h"
#include "platform/sys/secrets.h"
#include "schema/build.h"
#include "schema/catalog.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTemporaryDir>

namespace lumora::shell {
namespace {

using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using ui::Answer;

const char kAdminPassword[] = "InOut-7";
const QString kLines = QStringLiteral("RKD_MX");
const QString kPictures = QStringLiteral("YP_PIC");
const QString kBackups = QStringLiteral("GG_LOG_BF");

// Every row of the table in key order, each value as comparable text.
QList<QStringList> rowsOf(const db::Connection &c, const QString &table)
{
    // The name must be one the catalogue knows, since both the column list and the sort order come
    // from its entry.
    const schema::Table *t = schema::catalog().find(table);
    QStringList columns;
    for (const schema::Column &col : t->columns)
        columns << col.name;
    QList<QStringList> rows;
    // Sorting by the key makes two reads comparable row by row, however the rows were inserted.
    // Naming the columns in catalogue order keeps cell i the same column in both databases.
    QSqlQuery q = c.query(QStringLiteral("select %1 from %2 order by %3")
                              .arg(columns.join(QLatin1Char(',')), table, t->keyColumns().join(QLatin1Char(','))));
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant v = q.value(i);
            // Null is tested first, because a null value turned into text would look the same as
            // empty text.
            if (v.isNull())
                row << QStringLiteral("<null>");
            else if (v.typeId() == QMetaType::QByteArray)
                row << QString::fromLatin1(v.toByteArray().toHex());
            else if (v.typeId() == QMetaType::QDateTime)
                row << v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
            else
                row << v.toString();
        }
        rows << row;
    }
    return rows;
}

// Every value of the table in key order as exact text: numerics with all their digits, a
// date-time to the millisecond, null apart from empty text.
QList<QStringList> exactRowsOf(const db::Connection &c, const QString &table)
{
    const schema::Table *t = schema::catalog().find(table);
    QStringList columns;
    for (const schema::Column &col : t->columns)
        columns << col.name;
    QSqlQuery q(c.database());
    // The policy has to be set before the statement runs, so the query is built by hand here; with
    // high precision the driver can hand numerics over as text instead of rounding them to a
    // double.
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    // An ASSERT cannot be used in a function that returns a value. A failed query is recorded here
    // and the function goes on to return no rows.
    EXPECT_TRUE(q.exec(QStringLiteral("select %1 from %2 order by %3")
                           .arg(columns.join(QLatin1Char(',')), table, t->keyColumns().join(QLatin1Char(',')))));
    QList<QStringList> rows;
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant v = q.value(i);
            // Brackets make blanks at the ends visible: empty text shows as [] and B-01 with two
            // trailing blanks keeps both inside the brackets. A date-time gets none if the driver
            // returns it as such, but does if the driver returns it as text.
            if (v.isNull())
                row << QStringLiteral("<null>");
            else if (v.typeId() == QMetaType::QDateTime)
                row << v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
            else
                row << QLatin1Char('[') + v.toString() + QLatin1Char(']');
        }
        rows << row;
    }
    return rows;
}

// Rows as readable lines, for a comparison whose failure shows the values.
std::vector<std::string> shown(const QList<QStringList> &rows)
{
    std::vector<std::string> lines;
    for (const QStringList &row : rows)
        lines.push_back(row.join(QLatin1Char('|')).toStdString());
    return lines;
}

// Gives each test its own folder, a logged-in administrator and a known administrator password,
// and holds the sample rows whose counts the tests rely on: three lines and two pictures.
class TableTransferTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base set-up only ends that function, so it is checked
        // again here before anything uses the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        ASSERT_TRUE(m_dir.isValid());
        // The folder ends with a separator; tests append file names straight to it.
        folder = TransferFolder(m_dir.path());
        // Only the hash is stored. The replacing import in the dialog test types the plain
        // constant into the guard, so both must come from the same constant.
        main().execute(QStringLiteral("update GG_XTBL set AdminPassword=?"), {sys::hashPassword(QLatin1String(kAdminPassword))});
    }

    qint64 count(const db::Connection &c, const QString &table)
    {
        // The table name is joined into the statement because SQL parameters can stand for values
        // but not for table names.
        return c.scalar(QStringLiteral("select count(*) from ") + table).toLongLong();
    }

    // Lines that are hard for a file: quotes, a line break, Chinese, four decimals, a null date.
    void fillLines()
    {
        // Later tests depend on how these rows are spread: XH=2 matches one row and XH=1 matches
        // two, so deleting XH=2 leaves two. Codes such as 0001 and 0123 also show whether a format
        // turns text into numbers and drops the zeros.
        insert(kLines, {{"ID", "RK0001"}, {"XH", 1}, {"NB", 1}, {"YPBM", "0001"}, {"YPMC", QStringLiteral("阿莫西林\"胶囊\"'甲'")},
                        {"SCPH", "B-01"}, {"SCRQ", QDateTime(QDate(2026, 3, 1), QTime(8, 9, 10))}, {"YXQZ", QVariant()},
                        {"MJSL", 1.2345}, {"BZ", QStringLiteral("第一行\n第二行")}});
        insert(kLines, {{"ID", "RK0001"}, {"XH", 2}, {"NB", 2}, {"YPBM", "0002"}, {"YPMC", QStringLiteral("维生素C")},
                        {"SCPH", "B-02"}, {"YXQZ", QDateTime(QDate(2028, 12, 31), QTime(0, 0))}, {"MJSL", -98765.4321}});
        insert(kLines, {{"ID", "RK0002"}, {"XH", 1}, {"NB", 1}, {"YPBM", "00100"}, {"YPMC", QStringLiteral("板蓝根颗粒")},
                        {"SCPH", "0123"}, {"MJSL", 10}});
    }
    void fillPictures()
    {
        QByteArray picture("\x89PNG\r\n\x1a\n", 8);
        // The 300 added bytes run from 0 to 255 and then from 0 to 43, so every byte value occurs,
        // zero, quotes and line breaks among them. With the 8 bytes before them the picture has
        // 308.
        for (int i = 0; i < 300; ++i)
            picture += char(i % 256);
        insert(kPictures, {{"YPBM", "0001"}, {"XH", 1}, {"PIC", picture}, {"FileName", QStringLiteral("图片.png")}});
        // A row without a picture checks that null does not come back as an empty picture.
        insert(kPictures, {{"YPBM", "0002"}, {"XH", 1}, {"PIC", QVariant()}});
    }
    // Builds an empty account set on the same engine as the test. The caller owns it and has to
    // keep the pointer for as long as it uses the reference taken from connection().
    std::unique_ptr<lumora::testing::TestDatabase> freshSet()
    {
        auto set = lumora::testing::TestDatabase::create(engine());
        schema::buildAccountSet(set->connection());
        return set;
    }
    static void typeGuard(ScriptedResponder &responder, const QString &password)
    {
        // The password is captured by value because the handler runs later, when the dialog opens;
        // a temporary string passed by the caller is gone by then.
        responder.expectDialog(QStringLiteral("FormAdminGuard"), [password](QDialog &d) {
            auto *edit = d.findChild<QLineEdit *>(QStringLiteral("AdminPassword"));
            EXPECT_NE(edit, nullptr);
            // A missing field is recorded as a failure, yet the handler still returns, so the
            // dialog closes and the test can go on.
            if (edit)
                edit->setText(password);
            return int(QDialog::Accepted);
        });
    }
    // Hidden files are listed too, so a temporary file left behind under a hidden name would also
    // fail the checks on this list.
    QStringList filesInFolder() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QString folder;

private:
    QTemporaryDir m_dir;
};

TEST_P(TableTransferTest, EachFormatCarriesHardValuesIntoAFreshSetUnchanged)
{
    fillLines();
    fillPictures();
    const auto fresh = freshSet();
    db::Connection &target = fresh->connection();
    // Rows already in the fresh set go in a replacing import.
    target.execute(QStringLiteral("insert into RKD_MX(ID,XH) values('OLD',1)"));
    const QList<QStringList> lines = rowsOf(main(), kLines);
    ASSERT_EQ(lines.size(), 3);
    // All three formats import into the same target with replacement on. The first pass has to
    // remove the OLD row, and each later pass replaces the three rows of the pass before.
    for (const TransferFormat format : {TransferFormat::Dat, TransferFormat::Xls, TransferFormat::Dbf}) {
        SCOPED_TRACE(int(format));
        // The picture table travels only in the Dat pass, which is why that pass counts 5 rows, 3
        // lines and 2 pictures, and the others count 3.
        QStringList tables{kLines};
        if (format == TransferFormat::Dat)
            tables << kPictures;
        EXPECT_EQ(ExportTables(main(), tables, folder, format), format == TransferFormat::Dat ? 5 : 3);
        const QList<ImportItem> items = PlanImport(target, tables, folder, format);
        ASSERT_EQ(items.size(), tables.size());
        // The plan keeps the order of the names asked for, so the first item is the lines table.
        EXPECT_EQ(items.at(0).fileRows, 3);
        EXPECT_EQ(ImportTables(target, items, format, true), format == TransferFormat::Dat ? 5 : 3);
        EXPECT_EQ(rowsOf(target, kLines), lines);
        if (format == TransferFormat::Dat) {
            EXPECT_EQ(rowsOf(target, kPictures), rowsOf(main(), kPictures));
        }
    }
    // Only the finished files are left, under their tables' names.
    EXPECT_EQ(filesInFolder(), (QStringList{"RKD_MX.dat", "RKD_MX.dbf", "RKD_MX.xlsx", "YP_PIC.dat"}));
}

TEST_P(TableTransferTest, ARoundTripThroughEachFormatKeepsWhatTheFormatCanHoldAndWarnsOfTheRest)
{
    // Date-times and numerics go in as text, since a bound QDateTime or double would already
    // lose what the files must keep.
    const QString insertSql = QStringLiteral(
        "insert into RKD_MX(ID,XH,NB,YPBM,YPTM,YPMC,YPGG,CDMC,SCPH,SCRQ,YXQX,YXQZ,MJSL,SL,DJ,BZ) "
        "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // The values sit at the edges of their types. The smallest 32-bit integer is written as a
    // subtraction because 2147483648 does not fit an int. _x0041_ is the form in which xlsx files
    // escape the letter A, so it must come back as those seven characters. Blanks stand at both
    // ends of texts, and the numerics use four decimals.
    const QVariantList rows[] = {
        {"RT01", 1, -2147483647 - 1, QStringLiteral("  0001"), QStringLiteral("_x0041_"), QString(QLatin1String("")), QVariant(),
         QStringLiteral("阿莫西林胶囊 "), QStringLiteral("B-01  "), QStringLiteral("2026-03-01 08:09:10.123"), 2147483647,
         QStringLiteral("2028-12-31 23:59:59.999"), QStringLiteral("12345678901234.5678"), QStringLiteral("-98765432109876.5432"),
         QStringLiteral("-0.0001"), QStringLiteral("第一行\n第二行")},
        // An empty key, and text of blanks only.
        {QString(QLatin1String("")), 2, 0, QStringLiteral("0002"), QVariant(), QStringLiteral("   "), QVariant(), QVariant(),
         QVariant(), QStringLiteral("2026-03-01 00:00:00"), QVariant(), QVariant(), QStringLiteral("0.1"), QStringLiteral("3"),
         QVariant(), QVariant()},
        {"RT02", 1, 1, QStringLiteral("00100"), QVariant(), QStringLiteral("板蓝根颗粒"), QStringLiteral("10g*20袋"), QVariant(),
         QStringLiteral("0123"), QStringLiteral("2025-12-31 23:59:59"), 730, QVariant(), QStringLiteral("1.2345"),
         // The widest figure; SQLite keeps it as a double, 1e14, which no figure column takes.
         engine() == db::Engine::PostgreSQL ? QStringLiteral("99999999999999.9999") : QStringLiteral("999999.9999"),
         QStringLiteral("12.5"), QVariant()},
    };
    for (const QVariantList &row : rows)
        main().execute(insertSql, row);
    fillPictures();
    // Read back from the database rather than taken from the list above, so the comparison starts
    // from what the engine really stored.
    const QList<QStringList> source = exactRowsOf(main(), kLines);
    ASSERT_EQ(source.size(), 3);
    // The row with the empty key sorts first, which puts RT01 at index 1. These checks make sure
    // the source still holds the difficult values; without them a loss on the way in would go
    // unnoticed.
    ASSERT_TRUE(source.at(1).contains(QStringLiteral("[]"))) << "the source holds empty text";
    ASSERT_TRUE(source.at(1).contains(QStringLiteral("[2026-03-01 08:09:10.123]"))
                || source.at(1).contains(QStringLiteral("2026-03-01 08:09:10.123")))
        << qPrintable(source.at(1).join(QLatin1Char('|')));

    // dBASE pads text with blanks: what comes back is the text without its trailing blanks, and
    // none for empty text outside the key.
    const schema::Table *lines = schema::catalog().find(kLines);
    // The expected dBASE result is worked out from the source rows, so the two differ only by the
    // padding rule.
    QList<QStringList> padded = source;
    for (QStringList &row : padded)
        for (int i = 0; i < row.size(); ++i) {
            // Cell i belongs to catalogue column i because exactRowsOf selects the columns in that
            // order.
            const schema::Column &c = lines->columns.at(i);
            if (c.type != schema::ColumnType::Varchar || row[i] == QStringLiteral("<null>"))
                continue;
            // Takes off the brackets that exactRowsOf added, so that trailing blanks are really at
            // the end of the text.
            QString text = row[i].mid(1, row[i].size() - 2);
            while (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
            // Three examples: B-01 with two trailing blanks becomes [B-01], the text of three
            // blanks becomes null, and the empty key stays []. Leading blanks are kept, so the
            // code with two blanks before 0001 does not change.
            row[i] = text.isEmpty() && !c.key ? QStringLiteral("<null>") : QLatin1Char('[') + text + QLatin1Char(']');
        }
    // If the rule changed nothing, the dBASE pass would expect the same as the others and prove
    // nothing about padding.
    ASSERT_NE(padded, source);

    const auto fresh = freshSet();
    db::Connection &target = fresh->connection();
    for (const TransferFormat format : {TransferFormat::Dat, TransferFormat::Xls, TransferFormat::Dbf}) {
        SCOPED_TRACE(int(format));
        // Both tables are asked about, but the warning may name only the one that holds such text.
        const QString loss = TransferLoss(main(), {kPictures, kLines}, format);
        if (format == TransferFormat::Dbf) {
            EXPECT_EQ(loss, QStringLiteral("dBASE格式不能保存空文字和文字末尾的空格（数据表RKD_MX），导入后空文字成为空值，"
                                           "末尾的空格被去掉。完整备份请用Dat格式！"));
            // Nothing to say of a table that holds no such text.
            EXPECT_EQ(TransferLoss(main(), {kPictures}, format), QString());
        } else {
            EXPECT_EQ(loss, QString());
        }
        ExportTables(main(), {kLines}, folder, format);
        ImportTables(target, PlanImport(target, {kLines}, folder, format), format, true);
        // Dat and Xls must return the source exactly; only dBASE is measured against the padded
        // rows.
        EXPECT_EQ(shown(exactRowsOf(target, kLines)), shown(format == TransferFormat::Dbf ? padded : source));
    }
}

TEST_P(TableTransferTest, DialogWarnsBeforeADbfExportThatWouldLoseText)
{
    fillLines();
    // The sample rows hold no text with trailing blanks, so this update, which touches the two
    // rows with XH=1, is what brings on the warning.
    main().execute(QStringLiteral("update RKD_MX set SCPH='B-01 ' where XH=1"));
    TFormZT_InOut dialog;
    dialog.edtPath->setText(folder);
    dialog.setFormat(TransferFormat::Dbf);
    dialog.Tables->setTicked(dialog.Tables->rowOf(kLines), true);
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("dBASE格式不能保存空文字和文字末尾的空格（数据表RKD_MX）"), Answer::Ok, MatchMode::Contains)
        .withCaption(QStringLiteral("提示："));
    // Answering No after the warning shows that the warning alone starts nothing: the click
    // returns false and the folder stays empty.
    responder.expectMessage(QStringLiteral("您确信要导出吗?"), Answer::No);
    EXPECT_FALSE(dialog.btnStartClick());
    EXPECT_TRUE(filesInFolder().isEmpty());
}

TEST_P(TableTransferTest, AppendingAddsToTheRowsThereAndAnXlsStandsInForAMissingXlsx)
{
    fillLines();
    ExportTables(main(), {kLines}, folder, TransferFormat::Xls);
    main().execute(QStringLiteral("delete from RKD_MX where XH=2"));
    // The export writes an .xlsx file. Renaming it leaves only the .xls name to be found, with the
    // same contents.
    QFile::rename(folder + QStringLiteral("RKD_MX.xlsx"), folder + QStringLiteral("RKD_MX.xls"));
    EXPECT_EQ(ImportFileName(folder, kLines, TransferFormat::Xls), folder + QStringLiteral("RKD_MX.xls"));
    // The rows still there clash on their keys: nothing of the file goes in.
    EXPECT_THROW(ImportTables(main(), PlanImport(main(), {kLines}, folder, TransferFormat::Xls), TransferFormat::Xls, false),
                 db::DbError);
    // The file's row with XH=2 clashes with nothing, so an import that kept part of its rows could
    // leave three here. Two means the failed append left no trace.
    EXPECT_EQ(count(main(), kLines), 2);
    main().execute(QStringLiteral("delete from RKD_MX"));
    // With the table emptied the same file goes in whole, which shows that the keys, not the
    // renamed file, caused the failure above.
    EXPECT_EQ(ImportTables(main(), PlanImport(main(), {kLines}, folder, TransferFormat::Xls), TransferFormat::Xls, false), 3);
    EXPECT_EQ(count(main(), kLines), 3);
}

TEST_P(TableTransferTest, DbfRefusesWhatItCannotHoldBeforeAnyFileIsWritten)
{
    fillLines();
    fillPictures();
    try {
        // The lines table could be exported and is named first, so checking each table just before
        // writing it would leave RKD_MX.dbf behind. The empty folder below shows that all tables
        // are checked beforehand.
        ExportTables(main(), {kLines, kPictures}, folder, TransferFormat::Dbf);
        ADD_FAILURE() << "a picture went into a dBASE file";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.driverText().contains(QStringLiteral("YP_PIC"))) << qPrintable(e.driverText());
        EXPECT_TRUE(e.driverText().contains(QStringLiteral("图片"))) << qPrintable(e.driverText());
    }
    EXPECT_TRUE(filesInFolder().isEmpty()) << qPrintable(filesInFolder().join(QLatin1Char(',')));
    // Long names, unbounded text and text wider than a field are refused from the declared columns.
    const std::pair<const char *, const char *> refused[] = {
        {"GG_XTBL", "列名SoftVersion超过10个字符"},
        {"BM_YG", "列GW的文字可长达255个字符"},
        {"BM_QXZ", "列QX_CD是不限长度的文字"},
    };
    for (const auto &[table, why] : refused)
        EXPECT_TRUE(TransferRefusal(main(), QLatin1String(table), TransferFormat::Dbf).contains(QString::fromUtf8(why))) << table;
    // The same picture table is accepted by the other two formats, so the refusal belongs to dBASE
    // and not to the table.
    EXPECT_TRUE(TransferRefusal(main(), kPictures, TransferFormat::Dat).isEmpty());
    EXPECT_TRUE(TransferRefusal(main(), kPictures, TransferFormat::Xls).isEmpty());
}

TEST_P(TableTransferTest, ATableWithoutItsFileIsSkippedBeforeItsDelete)
{
    fillLines();
    fillPictures();
    ExportTables(main(), {kLines}, folder, TransferFormat::Dat);
    const QList<ImportItem> items = PlanImport(main(), {kPictures, kLines}, folder, TransferFormat::Dat);
    // The picture table is asked for first but has no file, so the plan leaves it out and holds
    // one item.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.at(0).table, kLines);
    EXPECT_EQ(items.at(0).fileRows, 3);
    // fileRows counts the rows in the file and tableRows those now in the target, which a
    // replacing import would delete.
    EXPECT_EQ(items.at(0).tableRows, 3);
    ImportTables(main(), items, TransferFormat::Dat, true);
    // Replacement deletes only from planned tables; both pictures are still there although nothing
    // could have restored them.
    EXPECT_EQ(count(main(), kPictures), 2);
    EXPECT_EQ(count(main(), kLines), 3);
}

TEST_P(TableTransferTest, AValueThatDoesNotFitNamesWhereAndImportsNothing)
{
    fillLines();
    fillPictures();
    // The good table is put before the one that will be spoiled, so the failure comes after a
    // table that could already have been worked on. The comparisons at the end of each case catch
    // either table being left emptied or half filled.
    ExportTables(main(), {kPictures, kLines}, folder, TransferFormat::Dat);
    const QList<QStringList> pictures = rowsOf(main(), kPictures);
    const QList<QStringList> lines = rowsOf(main(), kLines);
    struct Case
    {
        // The field to overwrite in the row. Each case sets one value its column cannot take: text
        // for a number, 21 characters for a code, month 13, and a figure of 1e20.
        const char *field;
        // Raw JSON, so texts carry their own quotes while 1e20 goes in as a number.
        QByteArray value;
        const char *column;
    } const cases[] = {
        {"XH", "\"二\"", "XH"},
        {"YPBM", "\"" + QByteArray(21, '9') + "\"", "YPBM"},
        {"SCRQ", "\"2026-13-45\"", "SCRQ"},
        {"MJSL", "1e20", "MJSL"},
    };
    QFile file(folder + QStringLiteral("RKD_MX.dat"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A Dat file holds one JSON object per line, so splitting at line breaks gives the rows.
    const QList<QByteArray> original = file.readAll().split('\n');
    file.close();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        // Each case starts again from the untouched lines, so only one value is wrong at a time.
        QList<QByteArray> changed = original;
        QJsonObject row = QJsonDocument::fromJson(changed[1]).object();
        // The value is wrapped in an array because a JSON document has an object or an array at
        // its top; the first element is then taken out.
        row.insert(QLatin1String(c.field), QJsonDocument::fromJson("[" + c.value + "]").array().at(0));
        // Index 1 is the second line, which the error message reports as row 2. The compact form
        // keeps the object on one line; an indented one would spread over several and break the
        // file's layout.
        changed[1] = QJsonDocument(row).toJson(QJsonDocument::Compact);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(changed.join('\n'));
        // Closing writes out the buffered text before the import opens the same path.
        file.close();
        try {
            ImportTables(main(), PlanImport(main(), {kPictures, kLines}, folder, TransferFormat::Dat), TransferFormat::Dat, true);
            ADD_FAILURE() << "the bad row went in";
        } catch (const db::DbError &e) {
            const QString text = e.driverText();
            EXPECT_TRUE(text.contains(QStringLiteral("数据表RKD_MX"))) << qPrintable(text);
            EXPECT_TRUE(text.contains(QStringLiteral("第2行列") + QLatin1String(c.column))) << qPrintable(text);
        }
        EXPECT_EQ(rowsOf(main(), kPictures), pictures);
        EXPECT_EQ(rowsOf(main(), kLines), lines);
    }
}

TEST_P(TableTransferTest, AnIdentityContinuesPastTheImportedValues)
{
    for (int i = 0; i < 3; ++i)
        main().execute(QStringLiteral("insert into GG_LOG_BF(BF_FILE,CZY) values(?,?)"), {QStringLiteral("备份%1.bak").arg(i), "admin"});
    // Deleting the first row leaves a gap at the start. If the IDs were 1, 2 and 3, the file
    // carries 2 and 3, so rows renumbered on import would end at 2 and the next insert would not
    // get 4.
    main().execute(QStringLiteral("delete from GG_LOG_BF where BF_FILE=?"), {QStringLiteral("备份0.bak")});
    const qint64 last = main().scalar(QStringLiteral("select max(ID) from GG_LOG_BF")).toLongLong();
    ExportTables(main(), {kBackups}, folder, TransferFormat::Dat);
    const auto fresh = freshSet();
    db::Connection &target = fresh->connection();
    ImportTables(target, PlanImport(target, {kBackups}, folder, TransferFormat::Dat), TransferFormat::Dat, false);
    // No ID is given, so the database has to hand one out. It must follow the highest imported
    // value, or it could later collide with an imported row.
    target.execute(QStringLiteral("insert into GG_LOG_BF(BF_FILE,CZY) values(?,?)"), {QStringLiteral("新.bak"), "admin"});
    EXPECT_EQ(target.scalar(QStringLiteral("select ID from GG_LOG_BF where BF_FILE=?"), {QStringLiteral("新.bak")}).toLongLong(),
              last + 1);
    // Two imported rows and the one inserted afterwards.
    EXPECT_EQ(count(target, kBackups), 3);
}

TEST_P(TableTransferTest, DialogExportsThenImportsBackUnchangedAndKeepsItsFolder)
{
    fillLines();
    const QList<QStringList> lines = rowsOf(main(), kLines);
    TFormZT_InOut dialog;
    const int row = dialog.Tables->rowOf(kLines);
    ASSERT_GE(row, 0);
    // The list is the catalogue in id order, GSP records too.
    EXPECT_GE(dialog.Tables->rowOf(QStringLiteral("GG_TB_ZB")), 0);
    EXPECT_EQ(dialog.format(), TransferFormat::Dat);
    EXPECT_EQ(dialog.operation(), TFormZT_InOut::Operation::Export);
    {
        // The folder picture starts at the field and fills it with the folder chosen.
        ScriptedResponder responder;
        // Filled in by the handler while the folder dialog is open and checked once the click has
        // returned.
        QString title, start;
        responder.expectDialog(QStringLiteral("FolderDialog"), [&](QDialog &d) {
            auto &chooser = static_cast<QFileDialog &>(d);
            title = chooser.windowTitle();
            start = chooser.directory().absolutePath();
            // Cleaning the path drops the closing separator; with it the file name would be empty
            // and there would be nothing to select in the parent folder.
            const QFileInfo chosen(QDir::cleanPath(folder));
            chooser.setDirectory(chosen.absolutePath());
            chooser.selectFile(chosen.fileName());
            return int(QDialog::Accepted);
        });
        // The field starts on a folder other than the one to be chosen, so the starting point and
        // the result can be told apart.
        dialog.edtPath->setText(programFolder());
        dialog.btnPathClick();
        EXPECT_EQ(title, QStringLiteral("选择文件存放位置"));
        EXPECT_EQ(start, QDir(programFolder()).absolutePath());
        EXPECT_EQ(dialog.edtPath->text().toStdString(), folder.toStdString());
    }
    QString typed = folder;
    // Removes the closing separator, as a user might type the path; after the export the field
    // must show it again.
    typed.chop(1);
    dialog.edtPath->setText(typed);
    dialog.Tables->setTicked(row, true);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您确信要导出吗?"), Answer::Yes).withCaption(QStringLiteral("提示"));
        responder.expectMessage(QStringLiteral("导出成功！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        EXPECT_TRUE(dialog.btnStartClick());
    }
    EXPECT_EQ(dialog.edtPath->text(), folder);
    // The bar ends at the table's place in the whole list, not at the number of ticked tables: a
    // table at row 5 would leave it at 6.
    EXPECT_EQ(dialog.ProgressBar1->value(), row + 1);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("RKD_MX.dat")));

    main().execute(QStringLiteral("delete from RKD_MX where XH=2"));
    // One row is missing and the other two are altered, so the import has to put back a row as
    // well as old values. The question below therefore speaks of 3 rows in the file and 2 to
    // delete.
    main().execute(QStringLiteral("update RKD_MX set YPMC='改' where XH=1"));
    dialog.setOperation(TFormZT_InOut::Operation::Replace);
    {
        ScriptedResponder responder;
        // The guard is scripted ahead of the question, since replacing asks for the administrator
        // password first.
        typeGuard(responder, QLatin1String(kAdminPassword));
        responder.expectMessage(QStringLiteral("将导入以下数据表：\rRKD_MX：文件中3条，删除现有2条\r\r您确信要导入吗?"), Answer::Yes)
            .withCaption(QStringLiteral("提示"))
            .withButtons(ui::Buttons::YesNo);
        responder.expectMessage(QStringLiteral("导入成功！"), Answer::Ok);
        EXPECT_TRUE(dialog.btnStartClick());
    }
    EXPECT_EQ(rowsOf(main(), kLines), lines);
    {
        // A wrong password replaces nothing.
        main().execute(QStringLiteral("delete from RKD_MX where XH=2"));
        ScriptedResponder responder;
        typeGuard(responder, QStringLiteral("wrong"));
        // No question is scripted after this message; the click has to stop at the wrong password,
        // leaving the two rows.
        responder.expectMessage(QStringLiteral("管理员密码不正确，不能导入(替换)数据！"), Answer::Ok);
        EXPECT_FALSE(dialog.btnStartClick());
        EXPECT_EQ(count(main(), kLines), 2);
    }
    dialog.reject();
    // Closing the dialog stores the folder in the settings, and the dialog created next reads it
    // from there.
    EXPECT_EQ(core::FormDM->DefaultIni->ReadString(QStringLiteral("Public"), QStringLiteral("InOutPath")), folder);
    TFormZT_InOut again;
    EXPECT_EQ(again.edtPath->text(), folder);
}

TEST_P(TableTransferTest, DialogRefusesWithoutTheRightAndAMissingFolder)
{
    fillLines();
    TFormZT_InOut dialog;
    dialog.Tables->setTicked(dialog.Tables->rowOf(kLines), true);
    dialog.edtPath->setText(folder + QStringLiteral("nowhere"));
    {
        ScriptedResponder responder;
        // The path was typed without a closing separator, but the message shows it with one, so
        // the folder is completed before it is looked for.
        responder.expectMessage(QStringLiteral("文件存放位置[") + folder + QStringLiteral("nowhere/]不存在。请重新设置！"), Answer::Ok)
            .withCaption(QStringLiteral("提示："));
        EXPECT_FALSE(dialog.btnStartClick());
    }
    dialog.edtPath->setText(folder);
    // An ordinary user takes over from the administrator here, so the rights set below decide what
    // is allowed.
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"));
    // The dialog is still set to export, and this right alone does not permit it. Further down the
    // roles are swapped: the other right does not permit an import.
    core::Session().OtherRights = QStringLiteral("'SJIN'");
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("对不起，您没有["), Answer::Ok, MatchMode::Contains);
        EXPECT_FALSE(dialog.btnStartClick());
    }
    EXPECT_TRUE(filesInFolder().isEmpty());
    core::Session().OtherRights = QStringLiteral("'SJOUT'");
    dialog.setOperation(TFormZT_InOut::Operation::Append);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("对不起，您没有["), Answer::Ok, MatchMode::Contains);
        EXPECT_FALSE(dialog.btnStartClick());
    }
    // A refused format says why before the question.
    core::Session().OtherRights = QStringLiteral("'SJOUT'");
    dialog.setOperation(TFormZT_InOut::Operation::Export);
    dialog.setFormat(TransferFormat::Dbf);
    // Added to the lines table, which is still ticked, so one table that cannot be exported stops
    // the whole export and no file is written for the other.
    dialog.Tables->setTicked(dialog.Tables->rowOf(kPictures), true);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("导出失败！原因：数据表YP_PIC不能导出为DBF文件"), Answer::Ok, MatchMode::Contains);
        EXPECT_FALSE(dialog.btnStartClick());
    }
    EXPECT_TRUE(filesInFolder().isEmpty());
}

// Parameterised tests run only for the values their suite is instantiated with, so this line is
// what makes every test above run on the engines.
LUMORA_INSTANTIATE_ENGINES(TableTransferTest);

} // namespace
} // namespace lumora::shell
