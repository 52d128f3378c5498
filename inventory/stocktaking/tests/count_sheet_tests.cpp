/*
 * Exercises the preparation sheet against a database without its dialog: scans, typed lookups, the
 * device file, completion of imported rows, the save and the two missed lists. A sheet belongs to
 * one department and warehouse, and is opened before use so that its rows come from PDD_FB.
 * Changes collect in the sheet's dataset and reach the table on Save, so the tests look at both
 * sides. The missed lists read the tables instead, and a pending row does not affect them. Stock
 * is inserted before a row is filled, because the book quantity is taken then.
 */
#include "inventory/stocktaking/count_sheet.h"
#include "inventory/frame/tests/inventory_fixture.h"

#include "platform/db/error.h"
#include "testing/responder.h"
#include "testing/xls_file.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>

using namespace lumora;
using namespace lumora::inventory;
using lumora::testing::ScriptedResponder;

namespace {

// A counting device's .xls: Sheet1 with a heading row, then the rows.
void writeDeviceFile(const QString &path, const QList<QVariantList> &rows)
{
    lumora::testing::WriteXlsSheet(path, {QStringLiteral("条码"), QStringLiteral("数量")}, rows);
}

class CountSheetTest : public inventory::testing::InventoryTest
{
protected:
    // A drug with its own barcode (TM), category and location; `enabled` false is a disabled drug.
    void sheetDrug(const QString &code, const QString &barcode, bool enabled = true,
                   const QString &category = QStringLiteral("01"), const QString &initials = {})
    {
        // TM is the drug's own barcode; further ones live in YP_YPDM. The location H- plus the
        // code differs from the K locations given to stock, which tells the two apart in the
        // missed lists.
        insert(QStringLiteral("BM_YP"),
               {{"BM", code}, {"MC", QStringLiteral("药品") + code}, {"GG", "10mg"}, {"JLDW", "盒"}, {"TM", barcode},
                {"JP", initials.isEmpty() ? code : initials}, {"LB", category}, {"CB_FLAG", "A"}, {"YXQX", 720},
                {"JG_FLAG", "F"}, {"QY_FLAG", enabled ? "T" : "F"}, {"JJ", 1}, {"MJSL", 1}, {"HWBH", "H-" + code}});
    }

    // An additional barcode for a drug, which lookups must find as well as the one in BM_YP.
    void barcode(const QString &barcode, const QString &drug)
    {
        insert(QStringLiteral("YP_YPDM"), {{"YPTM", barcode}, {"YPBM", drug}});
    }

    // One batch row of stock. A drug may have several in a warehouse, and its book is their sum.
    void stockAt(const QString &drug, const QString &batch, double quantity, const QString &location,
                 const QString &warehouse = QStringLiteral("0101"))
    {
        insert(QStringLiteral("KC_KCDTB"),
               {{"BMBM", "01"}, {"CKBM", warehouse}, {"YPBM", drug}, {"SCPH", batch}, {"KCSL", quantity},
                {"KYSL", quantity}, {"KCJE", quantity * 2}, {"CBJJ", 2}, {"HWBH", location}, {"YDSL", 0},
                {"JCSL", 0}, {"JRSL", 0}, {"ZT", 0}});
    }

    // The rows of a sheet by drug: count and the book kept with it.
    static QMap<QString, QPair<double, double>> counts(db::Dataset &rows)
    {
        // Keyed by drug, so a later row of the same drug would hide an earlier one. Reading moves
        // the current row to the last; a test that goes on with a certain row has to locate it
        // again.
        QMap<QString, QPair<double, double>> out;
        for (int r = 1; r <= rows.RecordCount(); ++r) {
            rows.SetRecNo(r);
            out.insert(rows.FieldByName(QStringLiteral("YPBM")).AsString(),
                       {rows.FieldByName(QStringLiteral("SPSL")).AsFloat(),
                        rows.FieldByName(QStringLiteral("ZMSL")).AsFloat()});
        }
        return out;
    }

    // Number, drug and count in NB order, read from the table, so pending changes do not show.
    QStringList stored(const QString &warehouse = QStringLiteral("0101"))
    {
        QStringList out;
        QSqlQuery q = main().query(QStringLiteral("select NB,YPBM,SPSL from PDD_FB where CKBM=? order by NB"), {warehouse});
        while (q.next())
            out << QStringLiteral("%1 %2 %3").arg(q.value(0).toInt()).arg(q.value(1).toString()).arg(
                db::convert::toFloat(q.value(2)));
        return out;
    }

    // XH is given as seven times NB, so the two differ and a sheet's number cannot be mistaken for
    // the other key.
    void storeRow(const QString &drug, int number, double count, const QString &warehouse = QStringLiteral("0101"))
    {
        insert(QStringLiteral("PDD_FB"), {{"CKBM", warehouse}, {"XH", number * 7}, {"NB", number}, {"YPBM", drug},
                                          {"YPMC", QStringLiteral("药品") + drug}, {"SPSL", count}});
    }

    // Runs a list definition without its window. The category "%" stands for all of them and an
    // empty location does not narrow the list; `field` chooses whether location or batch is shown.
    QStringList missed(const forms::ListWindowDef &def, const QString &category = QStringLiteral("%"),
                       const QString &location = {}, const QString &field = QStringLiteral("HWBH"))
    {
        db::Dataset rows;
        forms::RunList(main(), def,
                       {{"department", "01"}, {"warehouse", "0101"}, {"category", category}, {"location", location}},
                       {}, rows);
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("BM")).AsString() + QLatin1Char(' ')
                       + rows.FieldByName(field).AsString() + QLatin1Char(' ')
                       + db::convert::floatText(rows.FieldByName(QStringLiteral("KCSL")).AsFloat());
        return out;
    }
};

TEST_P(CountSheetTest, ScansAddToTheDrugsRowAndTheQuantityBoxCorrectsTheLastScan)
{
    sheetDrug("A", "690001");
    sheetDrug("B", "690002");
    sheetDrug("X", "690009", false);
    barcode("B-A", "A");
    // This barcode belongs to a disabled drug, which has to be refused even though the code itself
    // is known.
    barcode("B-X", "X");
    stockAt("A", "P1", 7, "K1");
    stockAt("A", "P2", 5, "K1");
    // The 100 in another warehouse must stay out of the book, which is 7 + 5 = 12.
    stockAt("A", "P3", 100, "K1", "0102");
    CountSheet sheet(main(), "01", "0101");
    sheet.Open();
    // An empty last row is taken, not left behind.
    sheet.Rows().Append();
    sheet.Rows().Post();

    // Two scans by the additional barcode and one by the drug's own end up in the same row with
    // count 3.
    EXPECT_EQ(sheet.Scan("B-A"), SheetFound::Filled);
    EXPECT_EQ(sheet.Scan("B-A"), SheetFound::Filled);
    EXPECT_EQ(sheet.Scan("690001"), SheetFound::Filled) << "the drug's own barcode";
    ASSERT_EQ(sheet.Rows().RecordCount(), 1);
    EXPECT_EQ(counts(sheet.Rows()).value("A"), qMakePair(3.0, 12.0)) << "the book of this warehouse only";
    EXPECT_EQ(sheet.Rows().FieldByName("HWBH").AsString(), "H-A");
    EXPECT_EQ(sheet.Rows().FieldByName("CB").AsString(), "A");
    // Three sold before the count is corrected: the count keeps the book of its own moment.
    main().execute("update KC_KCDTB set KCSL=4 where YPBM='A' and SCPH='P1'");
    // The old quantity is taken off and the typed one put on: 3 - 1 + 4 = 6. The book is read
    // again at the same time and gives 4 + 5 = 9.
    EXPECT_TRUE(sheet.CorrectCount(1, "4"));
    EXPECT_EQ(counts(sheet.Rows()).value("A"), qMakePair(6.0, 9.0));

    // A scan then 5 typed counts 5; the scan's row is the current one.
    EXPECT_EQ(sheet.Scan("690002"), SheetFound::Filled);
    EXPECT_TRUE(sheet.CorrectCount(1, "5"));
    EXPECT_EQ(counts(sheet.Rows()).value("B").first, 5);
    {
        ScriptedResponder responder;
        responder.expectMessage("[数量]的值[abc]不是合法的数字！", ui::Answer::Ok);
        // counts() moved the current row, and CorrectCount works on the current one, so B is
        // located first. Text that is no number returns false and leaves the count at 5.
        sheet.Rows().Locate("YPBM", {"B"});
        EXPECT_FALSE(sheet.CorrectCount(5, "abc"));
    }
    EXPECT_EQ(counts(sheet.Rows()).value("B").first, 5);

    // A disabled drug is refused from a scan, by either barcode; an unknown code finds nothing.
    EXPECT_EQ(sheet.Scan("B-X"), SheetFound::NotFound);
    EXPECT_EQ(sheet.Scan("690009"), SheetFound::NotFound);
    EXPECT_EQ(sheet.Scan("nothing"), SheetFound::NotFound);
    EXPECT_EQ(sheet.Rows().RecordCount(), 2);
}

TEST_P(CountSheetTest, TypedTextFillsTheCurrentRowAndSeveralDrugsAreChosenFrom)
{
    // The initials share the beginning ASP, so "asp" matches both enabled drugs and also shows
    // that case does not matter.
    sheetDrug("A1", "1001", true, "01", "ASPL");
    sheetDrug("A2", "1002", true, "01", "ASPK");
    sheetDrug("X", "1009", false, "01", "ASPX");
    CountSheet sheet(main(), "01", "0101");
    sheet.Open();
    sheet.Rows().Append();

    int offered = 0;
    // The chooser picks by leaving the found dataset on the wanted row and returning true.
    // Returning false cancels and leaves the sheet's row as it was.
    const auto second = [&offered](db::Dataset &found) {
        offered = found.RecordCount();
        found.Last();
        return true;
    };
    EXPECT_EQ(sheet.FindAndFillDrug("asp", SheetFind::Typed, second), SheetFound::Filled);
    EXPECT_EQ(offered, 2) << "the disabled drug is not offered";
    EXPECT_EQ(sheet.Rows().FieldByName("YPBM").AsString(), "A2");
    EXPECT_EQ(sheet.FindAndFillDrug("asp", SheetFind::Typed, [](db::Dataset &) { return false; }),
              SheetFound::Cancelled);
    EXPECT_EQ(sheet.Rows().FieldByName("YPBM").AsString(), "A2");
    // A disabled drug is refused both when its barcode is typed and when its code comes from a
    // pick.
    EXPECT_EQ(sheet.FindAndFillDrug("1009", SheetFind::Typed), SheetFound::NotFound);
    EXPECT_EQ(sheet.FindAndFillDrug("X", SheetFind::Picked), SheetFound::NotFound);
    // A typed "%" or "_" is only itself, and a scanner run on finds nothing rather than making a
    // pattern the driver refuses.
    const auto none = [](db::Dataset &) { return false; };
    for (const QString &text : {QStringLiteral("%"), QStringLiteral("_"), QString(100000, u'6'), QString(100000, u'%'),
                                QString(100000, u'药')}) {
        // Traces the first ten characters alone, as the long inputs would flood a failure report.
        SCOPED_TRACE(text.left(10).toStdString());
        EXPECT_EQ(sheet.FindAndFillDrug(text, SheetFind::Typed, none), SheetFound::NotFound);
        EXPECT_EQ(sheet.Scan(text, none), SheetFound::NotFound);
    }

    // Hand entry keeps duplicates as rows of their own.
    sheet.Rows().Append();
    EXPECT_EQ(sheet.FindAndFillDrug("A2", SheetFind::Picked), SheetFound::Filled);
    EXPECT_EQ(sheet.Rows().RecordCount(), 2);
    EXPECT_EQ(sheet.Rows().FieldByName("YPBM").AsString(), "A2");
}

TEST_P(CountSheetTest, TheSaveDropsRowsWithoutDrugRenumbersAndIsAllOrNothing)
{
    sheetDrug("A", "1");
    sheetDrug("B", "2");
    sheetDrug("C", "3");
    storeRow("A", 1, 4);
    storeRow("B", 2, 6);
    // Number 1 is used in both warehouses, so a save that ignored the warehouse would disturb this
    // row.
    storeRow("C", 1, 1, "0102");
    {
        CountSheet sheet(main(), "01", "0101");
        sheet.Open();
        ASSERT_EQ(sheet.Rows().RecordCount(), 2);
        sheet.Rows().First();
        // Deletes A, then adds a row without a drug and a row for C. The save has to drop the
        // empty one and close the gap: B moves from 2 to 1 and C becomes 2 with count 0.
        sheet.Rows().Delete();
        sheet.Rows().Append();
        sheet.Rows().Post();
        sheet.Rows().Append();
        ASSERT_EQ(sheet.FindAndFillDrug("C", SheetFind::Picked), SheetFound::Filled);
        EXPECT_EQ(stored(), (QStringList{"1 A 4", "2 B 6"})) << "nothing is stored before the save";
        sheet.Save();
        EXPECT_EQ(stored(), (QStringList{"1 B 6", "2 C 0"}));
        EXPECT_EQ(stored("0102"), QStringList{"1 C 1"}) << "another warehouse's sheet";

        // A row the database refuses rolls every change back; the pending rows stay.
        sheet.Rows().First();
        // The deletion of B goes in the same save as the refused row. B still being stored
        // afterwards shows that the deletion was rolled back too.
        sheet.Rows().Delete();
        sheet.Rows().Append();
        sheet.Rows().FieldByName("YPBM").SetAsString("A");
        // Sixty characters are more than the name column takes, which makes the database itself
        // refuse the row.
        sheet.Rows().FieldByName("YPMC").SetAsString(QString(60, QChar(u'药')));
        sheet.Rows().Post();
        EXPECT_THROW(sheet.Save(), db::DbError);
        EXPECT_EQ(stored(), (QStringList{"1 B 6", "2 C 0"}));
        EXPECT_TRUE(sheet.Rows().UpdatesPending());
    }
    // A new sheet starts from the stored rows, free of the changes left pending by the failed
    // save.
    CountSheet again(main(), "01", "0101");
    again.Open();
    again.Clear();
    EXPECT_EQ(stored().size(), 2) << "clearing waits for the save";
    again.Save();
    EXPECT_TRUE(stored().isEmpty());
}

TEST_P(CountSheetTest, TheDeviceFileReplacesTheSheetAndStopsAtAnUnknownBarcode)
{
    for (const char *code : {"A", "B", "C", "E", "F", "G", "H"})
        sheetDrug(code, QStringLiteral("69") + QLatin1String(code));
    // D is disabled. A scan would refuse it, but the device file takes it.
    sheetDrug("D", "69D", false);
    barcode("E-1", "E");
    stockAt("A", "P1", 8, "K1");
    stockAt("E", "P1", 3, "K1");
    // An earlier stored sheet, there to show that the import replaces the pending rows while the
    // table keeps H until the save.
    storeRow("H", 1, 9);
    QTemporaryDir dir;
    const QString path = dir.filePath("device.xls");
    // Nine rows come before the unknown code and one of them has no barcode, so 8 are counted as
    // read. A adds up to 2 + 3 = 5, and E to 1 + 2 = 3 over its two barcodes. G stands after the
    // stop and must not appear.
    writeDeviceFile(path, {{"69A", 2},
                           {"69A", 3},
                           {"69B", 0},
                           {"69C", QVariant()},
                           {QVariant(), 7},
                           {"69D", 4},
                           {"E-1", 1},
                           {"69E", 2},
                           {"69F", -2},
                           {"unknown", 1},
                           {"69G", 1}});
    CountSheet sheet(main(), "01", "0101");
    sheet.Open();
    const DeviceImportResult result = sheet.ImportDeviceFile(path);
    EXPECT_EQ(result.stop, "该条码(unknown)无符合条件的药品与之对应！");
    // `stop` reports a row that ended the import, with the rows before it kept; `error` reports a
    // file that could not be read.
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(result.rows, 8) << "the row without barcode is skipped";
    const auto rows = counts(sheet.Rows());
    EXPECT_EQ(rows.keys(), (QStringList{"A", "B", "C", "D", "E", "F"})) << "the earlier sheet is gone";
    EXPECT_EQ(rows.value("A"), qMakePair(5.0, 8.0));
    EXPECT_EQ(rows.value("B").first, 1) << "0 counts one";
    EXPECT_EQ(rows.value("C").first, 1) << "an empty quantity counts one";
    EXPECT_EQ(rows.value("D").first, 4) << "a disabled drug is taken from the file";
    EXPECT_EQ(rows.value("E"), qMakePair(3.0, 3.0)) << "YP_YPDM's barcode and the drug's own add up";
    EXPECT_EQ(rows.value("F").first, -2);
    EXPECT_EQ(stored(), QStringList{"1 H 9"}) << "the stored sheet changes only on the save";
    sheet.Save();
    // The save numbers the rows from 1 in the order in which the drugs first appeared in the file.
    EXPECT_EQ(stored(), (QStringList{"1 A 5", "2 B 1", "3 C 1", "4 D 4", "5 E 3", "6 F -2"}));

    // A file that is no workbook empties the sheet and says why.
    QFile junk(dir.filePath("junk.xls"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a workbook");
    junk.close();
    const DeviceImportResult broken = sheet.ImportDeviceFile(junk.fileName());
    EXPECT_FALSE(broken.error.isEmpty());
    EXPECT_TRUE(sheet.Rows().IsEmpty());

    // A run-on barcode is named by its beginning only.
    const QString runOn(1000, QLatin1Char('6'));
    writeDeviceFile(path, {{runOn, 1}});
    EXPECT_EQ(sheet.ImportDeviceFile(path).stop,
              QStringLiteral("该条码(") + runOn.left(40) + QStringLiteral("…)无符合条件的药品与之对应！"));
}

TEST_P(CountSheetTest, AFileLongerThanOneLookUpFindsEveryDrug)
{
    constexpr int kDrugs = 1203;
    QList<QVariantList> file;
    {
        // One transaction around the inserts spares a commit for each of the many rows.
        db::Transaction tx(main());
        for (int n = 0; n < kDrugs; ++n) {
            // Four digits with leading zeros make the codes sort by number; the last is D1202.
            const QString code = QStringLiteral("D%1").arg(n, 4, 10, QLatin1Char('0'));
            insert("BM_YP", {{"BM", code}, {"MC", code}, {"TM", "T" + code}, {"CB_FLAG", "M"}, {"QY_FLAG", "T"}});
            // Even numbers appear in the file under an additional barcode and odd ones under the
            // drug's own, so both kinds are needed throughout the file. The counts run from 1 to
            // 5.
            if (n % 2 == 0)
                barcode("P" + code, code);
            file.append({n % 2 == 0 ? "P" + code : "T" + code, n % 5 + 1});
        }
        tx.commit();
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("long.xls");
    writeDeviceFile(path, file);
    CountSheet sheet(main(), "01", "0101");
    sheet.Open();
    const DeviceImportResult result = sheet.ImportDeviceFile(path);
    EXPECT_TRUE(result.stop.isEmpty()) << result.stop.toStdString();
    EXPECT_EQ(result.rows, kDrugs);
    ASSERT_EQ(sheet.Rows().RecordCount(), kDrugs);
    // The last drug has an even number and is found by PD1202; its count is 1202 % 5 + 1 = 3.
    // Checking the last row shows that the look-up reached the end of the file.
    sheet.Rows().Last();
    EXPECT_EQ(sheet.Rows().FieldByName("YPBM").AsString(), "D1202");
    EXPECT_EQ(sheet.Rows().FieldByName("SPSL").AsFloat(), 1202 % 5 + 1);
}

// A device count that is no number counts as one; a count the sheet cannot hold, or a drug's
// counts adding up beyond it, stops the import at that file row, naming it, with the rows read
// before kept. The save stores what was kept, and refuses a count beyond the column however it
// came in, naming its row, with nothing written.
TEST_P(CountSheetTest, DeviceCountsBeyondTheSheetStopTheImportAndAreNeverStored)
{
    sheetDrug("A", "69A");
    sheetDrug("B", "69B");
    storeRow("A", 1, 9);
    // Eighteen digits with four after the point leave fourteen before it.
    const double nines = 99999999999999.0; // the most whole units numeric(18,4) holds
    // An empty `stop` means the whole file is read; `kept` is what the sheet must hold afterwards.
    // In the first case B gets 1 for "abc" and then -3, which makes -2. In the last, A would reach
    // 60000000000000 + 50000000000000, beyond the column, so it keeps its first count.
    const struct
    {
        const char *what;
        QList<QVariantList> file;
        const char *stop;
        QMap<QString, double> kept;
    } cases[] = {
        {"no number", {{"69A", "nan"}, {"69B", "abc"}, {"69B", -3}}, "", {{"A", 1}, {"B", -2}}},
        {"the largest count", {{"69A", nines}}, "", {{"A", nines}}},
        {"1e308", {{"69A", 2}, {"69B", 1e308}}, "第3行(条码69B)：[数量]的值[1e+308]超出允许范围！", {{"A", 2}}},
        {"-1e308", {{"69A", -1e308}}, "第2行(条码69A)：[数量]的值[-1e+308]超出允许范围！", {}},
        {"inf", {{"69B", 1}, {"69A", "inf"}}, "第3行(条码69A)：[数量]的值[inf]超出允许范围！", {{"B", 1}}},
        {"1e300 twice", {{"69A", 1e300}, {"69A", 1e300}}, "第2行(条码69A)：[数量]的值[1e+300]超出允许范围！", {}},
        {"twenty nines", {{"69A", "99999999999999999999"}}, "第2行(条码69A)：[数量]的值[1e+20]超出允许范围！", {}},
        {"a sum beyond",
         {{"69A", 60000000000000.0}, {"69B", 1}, {"69A", 50000000000000.0}},
         "第4行(条码69A)：[实盘数量]的值[110000000000000]超出允许范围！",
         {{"A", 60000000000000.0}, {"B", 1}}},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("device.xls"));
        writeDeviceFile(path, c.file);
        // The sheet opens with the rows saved by the case before, which the import has to replace.
        CountSheet sheet(main(), "01", "0101");
        sheet.Open();
        const DeviceImportResult result = sheet.ImportDeviceFile(path);
        // Row numbers in the message are those of the file, heading included: the first data row
        // is 第2行. A single bad quantity is named 数量, a sum that grows too large 实盘数量.
        EXPECT_EQ(result.stop, QString::fromUtf8(c.stop)) << c.what;
        QMap<QString, double> kept;
        for (auto [drug, count] : counts(sheet.Rows()).asKeyValueRange())
            kept.insert(drug, count.first);
        EXPECT_EQ(kept, c.kept) << c.what;
        sheet.Save();
        QStringList expected;
        int n = 0;
        // The map yields A before B, which is also their order in the files, so numbering from 1
        // matches the saved sheet.
        for (auto [drug, count] : c.kept.asKeyValueRange())
            expected << QStringLiteral("%1 %2 %3").arg(++n).arg(drug).arg(count);
        EXPECT_EQ(stored(), expected) << c.what;
    }

    // However a count got into the sheet, one beyond the column is not saved.
    const QStringList before = stored();
    CountSheet sheet(main(), "01", "0101");
    sheet.Open();
    sheet.Clear();
    sheet.Rows().Append();
    ASSERT_EQ(sheet.FindAndFillDrug("B", SheetFind::Picked), SheetFound::Filled);
    // SetAsFloat puts the value in without the check on typed text, so Save has to catch it. NaN
    // needs its own attention because a comparison with either limit is false.
    for (const double beyond : {1e20, std::nan("")}) {
        sheet.Rows().Edit();
        sheet.Rows().FieldByName("SPSL").SetAsFloat(beyond);
        sheet.Rows().Post();
        try {
            sheet.Save();
            // Reached only when Save returns without throwing, which would mean the bad count was
            // stored.
            ADD_FAILURE() << "saved " << beyond;
        } catch (const db::DbError &e) {
            // The row number here is the sheet's own, starting at 1, not that of a file. Fifteen
            // significant digits turn 1e20 into "1e+20".
            EXPECT_EQ(e.driverText(), QStringLiteral("第1行：[实盘数量]的值[%1]超出允许范围！")
                                          .arg(QString::number(beyond, 'g', 15)));
        }
        EXPECT_EQ(stored(), before) << "the previous sheet stays";
    }
    // Typed into the grid, it is refused there.
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("[实盘数量]的值[nan]不是合法的数字！"), ui::Answer::Ok);
    // The field still holds the NaN from the loop. Finding it unchanged at the end shows that
    // neither refused text was written.
    sheet.Rows().FieldByName("SPSL").SetText(QStringLiteral("nan"));
    responder.expectMessage(QStringLiteral("对于[实盘数量]的值[99999999999999999999],其整数部分超出允许范围！"),
                            ui::Answer::Ok);
    sheet.Rows().FieldByName("SPSL").SetText(QStringLiteral("99999999999999999999"));
    EXPECT_TRUE(std::isnan(sheet.Rows().FieldByName("SPSL").AsFloat())) << "the count keeps its value";
}

TEST_P(CountSheetTest, TheGenericImportsRowsAreCompletedByCodeOrBarcode)
{
    sheetDrug("A", "69A");
    sheetDrug("D", "69D", false);
    stockAt("D", "P1", 4, "K1");
    storeRow("A", 1, 2);
    CountSheet sheet(main(), "01", "0101");
    sheet.Open();
    // The number of rows before the import marks the boundary: completion starts after it and
    // leaves the stored row for A alone.
    const int before = sheet.Rows().RecordCount();
    // Drug code and barcode of three imported rows: one known by barcode, one by code, and one
    // whose barcode matches nothing.
    const QList<QPair<QString, QString>> imported{{"", "69D"}, {"A", ""}, {"", "none"}};
    for (const auto &[drug, code] : imported) {
        sheet.Rows().Append();
        sheet.Rows().FieldByName("SPSL").SetAsFloat(6);
        sheet.Rows().FieldByName("YPBM").SetAsString(drug);
        sheet.Rows().FieldByName("YPTM").SetAsString(code);
        sheet.Rows().Post();
    }
    sheet.CompleteImportedRows(before);
    // Row 1 is the stored one, so the imported rows are 2 to 4. The first gains its code, name and
    // book of 4 while the imported count of 6 is kept.
    sheet.Rows().SetRecNo(2);
    EXPECT_EQ(sheet.Rows().FieldByName("YPBM").AsString(), "D") << "a disabled drug is taken by its barcode";
    EXPECT_EQ(sheet.Rows().FieldByName("YPMC").AsString(), "药品D");
    EXPECT_EQ(sheet.Rows().FieldByName("ZMSL").AsFloat(), 4) << "the book of the drug now known";
    EXPECT_EQ(sheet.Rows().FieldByName("SPSL").AsFloat(), 6);
    sheet.Rows().SetRecNo(3);
    // Completion works the other way too: a row that came with a code receives the drug's barcode.
    EXPECT_EQ(sheet.Rows().FieldByName("YPTM").AsString(), "69A");
    sheet.Rows().SetRecNo(4);
    EXPECT_EQ(sheet.Rows().FieldByName("YPMC").AsString(), "") << "left as imported";
}

TEST_P(CountSheetTest, TheMissedListsLeaveOutWhatTheStoredSheetAndCountCover)
{
    sheetDrug("A", "1", true, "01");
    sheetDrug("B", "2", true, "0102");
    sheetDrug("C", "3", true, "02");
    sheetDrug("D", "4", true, "01");
    stockAt("A", "P1", 3, "K1");
    stockAt("A", "P2", 4, "K2");
    // A row at zero is left out of the drug list but appears in the batch list; B's negative row
    // appears in both.
    stockAt("A", "P3", 0, "K1");
    stockAt("B", "P1", -1, "K1");
    stockAt("C", "P1", 5, "K3");
    stockAt("D", "P1", 2, "K1");
    stockAt("C", "P9", 5, "K3", "0102");
    // D is on the stored sheet with count 0. Being there is enough to cover the drug, whatever its
    // count.
    storeRow("D", 1, 0);
    // A row on the sheet not yet saved covers nothing.
    CountSheet sheet(main(), "01", "0101");
    sheet.Open();
    sheet.Rows().Append();
    // C is pending and has to stay in the missed list, since that compares with the table.
    ASSERT_EQ(sheet.FindAndFillDrug("C", SheetFind::Picked), SheetFound::Filled);

    const forms::ListWindowDef drugs = MissedDrugsList("0101");
    EXPECT_EQ(missed(drugs), (QStringList{"A K1 3", "A K2 4", "B K1 -1", "C K3 5"}));
    EXPECT_EQ(missed(drugs, "01"), (QStringList{"A K1 3", "A K2 4", "B K1 -1"})) << "with sub-categories";
    EXPECT_EQ(missed(drugs, "0102"), QStringList{"B K1 -1"});
    // Here the location is that of the stock row, so A's batch at K2 is found and its batch at K1
    // is not.
    EXPECT_EQ(missed(drugs, "%", "K2"), QStringList{"A K2 4"});
    EXPECT_EQ(missed(drugs, "%", "K%"), QStringList{}) << "the location is a prefix, not a pattern";
    // A location run on begins none, rather than making a pattern the driver refuses.
    for (const QChar c : {QChar(u'K'), QChar(u'%'), QChar(u'架')})
        EXPECT_EQ(missed(drugs, "%", QString(100000, c)), QStringList{});

    // PD1 counts batch P1 of A and batch P8 of C, which is not in stock. B's line belongs to PD2
    // and must not cover B for PD1.
    insert("PDD_MX", {{"ID", "PD1"}, {"XH", 1}, {"NB", 1}, {"YPBM", "A"}, {"SCPH", "P1"}});
    insert("PDD_MX", {{"ID", "PD1"}, {"XH", 2}, {"NB", 2}, {"YPBM", "C"}, {"SCPH", "P8"}});
    insert("PDD_MX", {{"ID", "PD2"}, {"XH", 1}, {"NB", 1}, {"YPBM", "B"}, {"SCPH", "P1"}});
    const forms::ListWindowDef batches = MissedBatchesList("PD1");
    // Rows come by category and then drug: A and D in 01, B in 0102, C in 02. D is listed although
    // it is on the preparation sheet, because this list compares with the lines of the document.
    EXPECT_EQ(missed(batches, "%", {}, "SCPH"), (QStringList{"A P2 4", "A P3 0", "D P1 2", "B P1 -1", "C P1 5"}))
        << "another batch of a counted drug is missed; rows at zero are listed";
    EXPECT_EQ(missed(batches, "01", "H-A", "SCPH"), (QStringList{"A P2 4", "A P3 0"}))
        << "the location is the drug's own";
}

// Runs the parameterised tests above once for each configured database engine.
LUMORA_INSTANTIATE_ENGINES(CountSheetTest);

} // namespace
