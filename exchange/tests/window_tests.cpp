/*
 * Runs the exchange windows against a test account set and checks what they show, store and send.
 * A test first puts the account set's kind, the [JK] settings and its rows in place, because a
 * form picks its page and fills its widgets while it is being constructed. It then calls the click
 * handlers directly, with a ScriptedResponder already waiting for the message box or file dialog
 * that the click opens. Results are read back past the form: from GG_TB_ZB and the business tables
 * over the main connection, from the ini, or from the exported file. The link tests add a second
 * database that plays the head office.
 */
#include "exchange/exchange_file.h"
#include "exchange/link.h"
#include "exchange/windows/catalogue_list.h"
#include "exchange/windows/exchange_form.h"
#include "exchange/windows/link_dialog.h"
#include "exchange/windows/upload_download.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "schema/build.h"
#include "testing/core_fixture.h"
#include "testing/database.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <memory>

using namespace lumora;
using namespace lumora::exchange;
using lumora::testing::ScriptedResponder;
using lumora::core::FormDM;
using lumora::core::Session;

namespace {

// Gives each test a logged-in session for department 01 and helpers that read the catalogue both
// from the table and through the window's list. The two views are kept apart so that a test can
// tell a value shown in the grid from a value really stored.
class ExchangeWindowTest : public coretest::CoreTest
{
protected:
    // A head office's set on the PostgreSQL test server, with [JK] pointing the link at it.
    std::unique_ptr<lumora::testing::TestDatabase> linkedHeadOffice()
    {
        // The head office is on PostgreSQL whichever engine the test itself runs on, so callers
        // check postgresAvailable() first and skip without it. The caller owns the result and
        // keeps it for as long as the link is used.
        std::unique_ptr<lumora::testing::TestDatabase> office =
            lumora::testing::TestDatabase::create(db::Engine::PostgreSQL);
        // An upload books into the office's own tables, so the schema has to be there before a
        // window connects.
        schema::buildAccountSet(office->connection());
        const db::ConnectionParams p = office->params();
        // Host and port travel as one server text joined by a comma: host db1 with port 5432
        // becomes "db1,5432", the form a user types into the settings dialog.
        WriteLinkSettings(ini(), {p.host + QLatin1Char(',') + QString::number(p.port), p.user, p.password, p.database});
        return office;
    }
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so without
        // this check the login would run on a half-built fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Set after the login, so that it holds whatever the login leaves there. The tests count
        // on 01: it names the default business file and matches the BMBM of the inserted sales.
        Session().OperatorDept = QStringLiteral("01");
    }

    // The same object the windows reach through FormDM, so a value written here is seen by the
    // next form that opens.
    ini::IniFile &ini() { return *FormDM->DefaultIni; }

    QString catalogue(const QString &table, const char *column)
    {
        // A placeholder can stand for a value but not for a column name, so the column is spliced
        // into the text and the table name is bound. A NULL comes back as an empty string.
        return main()
            .scalar(QStringLiteral("select %1 from GG_TB_ZB where TableName=?").arg(QLatin1String(column)), {table})
            .toString();
    }

    static QStringList listed(CatalogueList &list)
    {
        QStringList out;
        db::Dataset &rows = list.Rows();
        // Walks the list's own dataset and leaves it past the last row, so a test has to Locate a
        // row before it edits a field.
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("TableName")).AsString().trimmed();
        return out;
    }

    static QStringList ticked(CatalogueList &list)
    {
        QStringList out;
        // Keeps the order in which ticked() gives the rows, since a test compares that order with
        // the list's.
        for (const TickedTable &t : list.ticked())
            out << t.table;
        return out;
    }

    static void close(QWidget &form)
    {
        // Runs the form's close handling, which has to happen before a test reads back what
        // closing stores.
        form.close();
    }
};

// The account set's kind decides the two pages; a stored page of the other side opens this
// side's first page, and each page lists its own tables under its own title.
TEST_P(ExchangeWindowTest, TheKindDecidesThePagesAndEachPageListsItsTables)
{
    struct Case
    {
        // The account set's kind, the page index left in the ini, and the page that must open.
        int kind, stored, shown;
    };
    // Kind 0 owns pages 0 and 1, kinds 1 and 2 own pages 2 and 3. So 0 with stored 3 falls back to
    // 0, 1 with stored 0 or 1 goes to 2, and 2 with stored 3 stays on 3.
    for (const Case c : {Case{0, 3, 0}, Case{0, 1, 1}, Case{0, 2, 0}, Case{1, 0, 2}, Case{2, 3, 3}, Case{1, 1, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.kind << "/" << c.stored);
        Session().AccountSetKind = c.kind;
        ini().WriteInteger(QStringLiteral("JK"), QStringLiteral("ActivePageIndex"), c.stored);
        auto form = std::make_unique<TFormZT_JK>();
        EXPECT_EQ(form->PageControl1->currentIndex(), c.shown);
        // A tab is visible when its side matches the kind's. For kind 1 and page 2 both
        // comparisons are false, hence equal, and the tab shows; for page 1 they differ and it is
        // hidden.
        for (int page = 0; page < 4; ++page)
            EXPECT_EQ(form->PageControl1->isTabVisible(page), (c.kind == 0) == (page < 2)) << page;
        EXPECT_EQ(form->Catalogue->Label_Title->text(),
                  QStringLiteral("<<") + form->PageControl1->tabText(c.shown) + QStringLiteral(">>功能相关表："));
        const QStringList tables = listed(*form->Catalogue);
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(tables.isEmpty());
        for (const QString &t : tables) {
            const QString type = catalogue(t, "IsType");
            // Pages 0 and 2 carry the business bills, type 2 with an UpDownFlag set; pages 1 and 3
            // carry types 1 and 3.
            if (c.shown % 2 == 0) {
                EXPECT_EQ(type, QStringLiteral("2")) << t.toStdString();
                EXPECT_FALSE(catalogue(t, "UpDownFlag").trimmed().isEmpty()) << t.toStdString();
            } else {
                EXPECT_TRUE(type == QLatin1String("1") || type == QLatin1String("3")) << t.toStdString();
            }
        }
        close(*form);
        // Closing writes the page that was shown, not the one that was stored: the first case
        // leaves 0 where 3 stood. The default of -1 makes a missing entry fail.
        EXPECT_EQ(ini().ReadInteger(QStringLiteral("JK"), QStringLiteral("ActivePageIndex"), -1), c.shown);
    }
}

// Opening a page stores an empty tick as "F" and a bill name as the description; a tick in the
// grid and "选中" are stored at once, and the ticked rows come in list order.
TEST_P(ExchangeWindowTest, TheCataloguesTicksAndBillNamesAreStoredAtOnce)
{
    Session().AccountSetKind = 1;
    ini().WriteInteger(QStringLiteral("JK"), QStringLiteral("ActivePageIndex"), 2);
    // NULL here and an empty string in the next update are the two forms of an empty tick, and
    // both must end as F. The old description differs from the bill name, so the overwrite can be
    // seen.
    main().execute(QStringLiteral("update GG_TB_ZB set IsExecute=NULL, BillName=?, DisplayName=? where TableName=?"),
                   {QStringLiteral("拆零单"), QStringLiteral("旧说明"), QStringLiteral("CLD_ZB")});
    main().execute(QStringLiteral("update GG_TB_ZB set IsExecute=? where TableName=?"),
                   {QStringLiteral(""), QStringLiteral("XSD_ZB")});
    // Constructing the form is the step under test: the three stored values below are checked
    // before anything is clicked.
    TFormZT_JK form;
    EXPECT_EQ(catalogue(QStringLiteral("CLD_ZB"), "IsExecute"), QStringLiteral("F"));
    EXPECT_EQ(catalogue(QStringLiteral("CLD_ZB"), "DisplayName"), QStringLiteral("拆零单"));
    EXPECT_EQ(catalogue(QStringLiteral("XSD_ZB"), "IsExecute"), QStringLiteral("F"));
    // The box starts checked although two rows have just been stored as F, so its state says
    // nothing about the rows.
    EXPECT_TRUE(form.Catalogue->CheckBox_All->isChecked());

    // Gives a known start with no row ticked. The handler takes the wanted state as its argument,
    // so the box itself is not toggled.
    form.Catalogue->checkAllClick(false);
    EXPECT_TRUE(ticked(*form.Catalogue).isEmpty());
    db::Dataset &rows = form.Catalogue->Rows();
    const QStringList tables = listed(*form.Catalogue);
    ASSERT_TRUE(tables.contains(QStringLiteral("CLD_ZB")) && tables.contains(QStringLiteral("XSD_ZB")));
    // Ticked from the bottom up, still listed top down.
    for (const QString &t : {QStringLiteral("CLD_ZB"), QStringLiteral("XSD_ZB")}) {
        // SetText writes to the current row, so the cursor has to be on the right table first;
        // listed() left it at the end.
        ASSERT_TRUE(rows.Locate(QStringLiteral("TableName"), {t}));
        // There is no Post here: the tick must reach GG_TB_ZB by the edit alone, which the next
        // line checks over the main connection.
        rows.FieldByName(QStringLiteral("IsExecute")).SetText(QStringLiteral("T"));
        EXPECT_EQ(catalogue(t, "IsExecute"), QStringLiteral("T")) << t.toStdString();
    }
    // The expected order is the full listing cut down to the two tables, so the test does not fix
    // which of them comes first.
    QStringList order = tables;
    order.removeIf([](const QString &t) { return t != QLatin1String("CLD_ZB") && t != QLatin1String("XSD_ZB"); });
    EXPECT_EQ(ticked(*form.Catalogue), order);
    // Held in one list so that both iterators below belong to the same object.
    const QList<TickedTable> named = form.Catalogue->ticked();
    const auto split = std::find_if(named.begin(), named.end(), [](const TickedTable &t) { return t.table == "CLD_ZB"; });
    ASSERT_NE(split, named.end());
    // The description handed on with a ticked table is the bill name stored at opening, not the
    // old text.
    EXPECT_EQ(split->displayName, QStringLiteral("拆零单"));

    form.Catalogue->checkAllClick(true);
    // Counts the rows of this page's list that are still not T, which must be 0. The coalesce
    // leaves out tables whose UpDownFlag is NULL as well as those where it is empty.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_TB_ZB where coalesce(UpDownFlag,'')<>'' and "
                                           "IsType=? and IsExecute<>?"),
                            {QStringLiteral("2"), QStringLiteral("T")})
                  .toInt(),
              0);
}

// The store grid: levels indent the names, a file fills the tick and an empty one clears it,
// and on closing only the non-empty paths are written.
TEST_P(ExchangeWindowTest, TheStoreGridTicksByFileAndClosingStoresOnlyFilledPaths)
{
    // S1 is a top-level store with a file already stored; S101 lies one level below it and has
    // none.
    insert(QStringLiteral("BM_BM"), {{"BM", "S1"}, {"MC", QStringLiteral("一店")}, {"FL", "*"}, {"CC", 1},
                                     {"DataFile", "/old/S1.db"}});
    insert(QStringLiteral("BM_BM"), {{"BM", "S101"}, {"MC", QStringLiteral("一店药房")}, {"FL", "S1"}, {"CC", 2}});
    Session().AccountSetKind = 0;
    ini().WriteInteger(QStringLiteral("JK"), QStringLiteral("ActivePageIndex"), 0);
    {
        TFormZT_JK form;
        db::Dataset &stores = form.SQL_BM;
        const auto at = [&stores](const char *code) {
            EXPECT_TRUE(stores.Locate(QStringLiteral("BM"), {QLatin1String(code)}));
        };
        at("S101");
        // Level 2 puts eight spaces before the name in the grid. The indent is for display and
        // must not reach BM_BM, which is checked after closing.
        EXPECT_EQ(stores.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("        一店药房"));
        EXPECT_EQ(stores.FieldByName(QStringLiteral("XZ")).AsString(), QStringLiteral("F"));
        // The file button goes through the shared file dialog.
        const QString chosen = QDir(programFolder()).filePath(QStringLiteral("Backup/BusinessDataS101.db"));
        {
            ScriptedResponder responder;
            // Set up before the click, because the dialog needs its answer while the click handler
            // is still running. The dialog is recognised by its object name.
            responder.expectDialog(QStringLiteral("OpenDialog1"), [this, &chosen](QDialog &d) {
                auto &files = static_cast<QFileDialog &>(d);
                EXPECT_EQ(files.windowTitle(), QStringLiteral("选择文件"));
                EXPECT_EQ(files.defaultSuffix(), QStringLiteral("db"));
                // Both sides are made canonical, so a symbolic link in the test folder's path
                // cannot make equal folders look different.
                EXPECT_EQ(QDir(files.directory()).canonicalPath(),
                          QDir(programFolder() + QStringLiteral("/Backup")).canonicalPath());
                files.selectFile(chosen);
                return int(QDialog::Accepted);
            });
            // Works on the grid's current row, which is S101 since the last Locate.
            form.DBGridEh_BMEditButtonClick();
        }
        // The field may hold native separators, backslashes on Windows, while the chosen path uses
        // slashes, so it is converted before comparing.
        EXPECT_EQ(QDir::fromNativeSeparators(stores.FieldByName(QStringLiteral("DataFile")).AsString()), chosen);
        EXPECT_EQ(stores.FieldByName(QStringLiteral("XZ")).AsString(), QStringLiteral("T"));
        at("S1");
        stores.FieldByName(QStringLiteral("DataFile")).SetText(QString());
        stores.Post();
        EXPECT_EQ(stores.FieldByName(QStringLiteral("XZ")).AsString(), QStringLiteral("F"));
        // Ticking all takes in S1 too, although its path has just been emptied: the box does not
        // look at the files.
        form.CheckBox_StoresClick(true);
        for (stores.First(); !stores.Eof(); stores.Next())
            EXPECT_EQ(stores.FieldByName(QStringLiteral("XZ")).AsString(), QStringLiteral("T"));
        form.close();
        const auto stored = [this](const char *code) {
            return QDir::fromNativeSeparators(
                main().scalar(QStringLiteral("select DataFile from BM_BM where BM=?"), {QLatin1String(code)}).toString());
        };
        // The path was emptied in the grid, yet the table keeps the old one, because closing skips
        // empty paths. S101's new path is written.
        EXPECT_EQ(stored("S1"), QStringLiteral("/old/S1.db"));
        EXPECT_EQ(stored("S101"), chosen);
        EXPECT_EQ(main().scalar(QStringLiteral("select MC from BM_BM where BM=?"), {QStringLiteral("S101")}).toString(),
                  QStringLiteral("一店药房"));
    }
}

// The switches and files are read when the form opens and written when it closes.
TEST_P(ExchangeWindowTest, TheFormsSettingsAreReadAtOpeningAndWrittenAtClosing)
{
    Session().AccountSetKind = 1;
    // These two keys are stored before opening and must show up in the widgets. The partner switch
    // and File3 are not written here, so the checks on them see the defaults.
    ini().WriteString(QStringLiteral("JK"), QStringLiteral("File4"), QStringLiteral("/media/BaseData.db"));
    ini().WriteBool(QStringLiteral("JK"), QStringLiteral("cxd_import"), false);
    {
        TFormZT_JK form;
        EXPECT_EQ(form.Edit_File4->text(), QStringLiteral("/media/BaseData.db"));
        EXPECT_FALSE(form.CheckBox_cxd_import->isChecked());
        EXPECT_TRUE(form.CheckBox_wldw_export->isChecked());
        // Without a stored File3 the path is built from the operator's department, here 01.
        EXPECT_EQ(form.Edit_File3->text(), DefaultBusinessDataFile(QStringLiteral("01")));
        // Both ends of the range start on the session's business date, so an untouched form covers
        // that one day.
        EXPECT_EQ(form.DateEdit1->date(), QDate(2026, 12, 21));
        EXPECT_EQ(form.DateEdit2->date(), QDate(2026, 12, 21));
        form.CheckBox_wldw_export->setChecked(false);
        form.Edit_File3->setText(QStringLiteral("/media/up.db"));
        // The page is changed as well, to show that the index is taken at closing and not at
        // opening.
        form.PageControl1->setCurrentIndex(3);
        form.close();
    }
    // Read after the form is gone, so the values can only come from the ini. cxdImport was never
    // touched in the form and must survive the round trip.
    const ExchangeSettings s = ReadExchangeSettings(ini(), QStringLiteral("01"));
    EXPECT_FALSE(s.wldwExport);
    EXPECT_FALSE(s.cxdImport);
    EXPECT_EQ(s.file3, QStringLiteral("/media/up.db"));
    EXPECT_EQ(s.activePageIndex, 3);
}

// The link's dialog keeps the password and the exchange key sealed in Default.ini.
TEST_P(ExchangeWindowTest, TheSettingsDialogSavesTheLinkAndTheKeySealed)
{
    TFormZT_JK_Database dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("总店数据库服务器(SQLServer)配置"));
    EXPECT_EQ(dialog.Edit_Password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.Edit_Key->echoMode(), QLineEdit::Password);
    dialog.Edit_Server->setText(QStringLiteral("hq.example,5432"));
    dialog.Edit_User->setText(QStringLiteral("storeMD5"));
    // The password and the key contain non-ASCII characters, so the comparison after reading back
    // also proves that the encoding survives the sealing.
    dialog.Edit_Password->setText(QStringLiteral("秘密pw"));
    dialog.Edit_Dbname->setText(QStringLiteral("hq"));
    dialog.Edit_Key->setText(QStringLiteral("连锁交换密钥"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        dialog.btSaveClick();
    }
    // Read as raw strings, past ReadLinkSettings and ReadExchangeKey, to see the text as it lies
    // in the ini.
    const QString rawPassword = ini().ReadString(QStringLiteral("JK"), QStringLiteral("Password"), QString());
    const QString rawKey = ini().ReadString(QStringLiteral("JK"), QStringLiteral("ExchangeKey"), QString());
    // An empty string would also pass the "does not contain" check, so it is ruled out first.
    EXPECT_FALSE(rawPassword.isEmpty());
    EXPECT_FALSE(rawPassword.contains(QStringLiteral("秘密pw")));
    EXPECT_FALSE(rawKey.contains(QStringLiteral("连锁交换密钥")));
    const LinkSettings s = ReadLinkSettings(ini());
    EXPECT_EQ(s.server, QStringLiteral("hq.example,5432"));
    EXPECT_EQ(s.user, QStringLiteral("storeMD5"));
    EXPECT_EQ(s.password, QStringLiteral("秘密pw"));
    EXPECT_EQ(s.dbname, QStringLiteral("hq"));
    EXPECT_EQ(ReadExchangeKey(ini()), QStringLiteral("连锁交换密钥"));
    // A second opening shows what was saved.
    TFormZT_JK_Database again;
    EXPECT_EQ(again.Edit_Password->text(), QStringLiteral("秘密pw"));
    EXPECT_EQ(again.Edit_Key->text(), QStringLiteral("连锁交换密钥"));
}

// The counter's upload lists exactly its nine kinds; the download the base and stock tables.
TEST_P(ExchangeWindowTest, TheCounterUploadListsItsNineKindsAndTheDownloadTheBaseTables)
{
    Session().AccountSetKind = 1;
    // Differs from the default, so the unchecked box below shows that the key was read; the
    // partner box has no key here and starts checked.
    ini().WriteBool(QStringLiteral("JK"), QStringLiteral("cxd_download"), false);
    TFormZT_Up_DownData form;
    EXPECT_EQ(form.PageControl1->currentIndex(), 0);
    EXPECT_FALSE(form.CheckBox_cxd->isChecked());
    EXPECT_TRUE(form.CheckBox_wldw->isChecked());
    EXPECT_EQ(form.Catalogue->Label_Title->text(), QStringLiteral("<<1.门店上传业务数据>>功能相关表："));
    QStringList up = listed(*form.Catalogue);
    // The list's order is not the point here, so it is sorted to match the sorted literal.
    std::sort(up.begin(), up.end());
    EXPECT_EQ(up, (QStringList{"BHD_ZB", "CFD_ZB", "CLD_ZB", "CZD_ZB", "DFD_ZB", "JBD_ZB", "PDD_ZB", "XSD_ZB", "XTD_ZB"}));

    // The two pages share one catalogue list, which is refilled when the page changes.
    form.PageControl1->setCurrentIndex(1);
    const QStringList down = listed(*form.Catalogue);
    ASSERT_FALSE(down.isEmpty());
    for (const QString &t : down) {
        const QString type = catalogue(t, "IsType");
        EXPECT_TRUE(type == QLatin1String("1") || type == QLatin1String("3")) << t.toStdString();
    }
    form.CheckBox_wldw->setChecked(false);
    form.CheckBox_cxd->setChecked(true);
    form.reject();
    // The fallback passed to each read is the opposite of the expected value, so a key that
    // reject() failed to write shows up as a failure.
    EXPECT_FALSE(ini().ReadBool(QStringLiteral("JK"), QStringLiteral("wldw_upload"), true));
    EXPECT_TRUE(ini().ReadBool(QStringLiteral("JK"), QStringLiteral("cxd_download"), false));
}

// The business file of a store through the window: BL takes the first N of the range's headers,
// and a fraction whose N comes to 0 takes them all.
TEST_P(ExchangeWindowTest, TheStoresExportWritesTheShareOfHeadersThatBLGives)
{
    Session().AccountSetKind = 1;
    // The exported file is opened further down with ConfiguredExchangeKey(), so a key must be in
    // the ini before the first export.
    WriteExchangeKey(ini(), QStringLiteral("连锁交换密钥"));
    // Five audited sales on the business date, at 9 to 13 o'clock. Since both date boxes stand on
    // that day, the range has to reach to the end of its last day to find them.
    for (int i = 1; i <= 5; ++i)
        insert(QStringLiteral("XSD_ZB"), {{"ID", QStringLiteral("XS000%1").arg(i)},
                                         {"RQ", QDateTime(QDate(2026, 12, 21), QTime(8 + i, 0))}, {"SH", "T"},
                                         {"BMBM", "01"}, {"YJS", 10}});
    // Outside the range, and not audited.
    insert(QStringLiteral("XSD_ZB"), {{"ID", "XS0010"}, {"RQ", QDate(2026, 12, 22)}, {"SH", "T"}, {"BMBM", "01"}});
    insert(QStringLiteral("XSD_ZB"), {{"ID", "XS0011"}, {"RQ", QDate(2026, 12, 21)}, {"SH", "F"}, {"BMBM", "01"}});
    const QString path = QDir(programFolder()).filePath(QStringLiteral("BusinessData01.db"));
    {
        TFormZT_JK form;
        // Clearing the box removes the default path, and the export must stop with its message.
        form.Edit_File3->clear();
        ScriptedResponder responder;
        responder.expectMessage(EmptyExportPathMessage(), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        form.BitBtn31Click();
    }
    struct Case
    {
        double bl;
        int written;
    };
    // With 5 headers, 0.5 gives 2.5 and writes 2; 0.1 gives 0.5, which comes to 0 and so writes
    // all 5; 1 writes all 5.
    for (const Case c : {Case{0.5, 2}, Case{0.1, 5}, Case{1, 5}}) {
        SCOPED_TRACE(c.bl);
        ini().WriteFloat(QStringLiteral("JK"), QStringLiteral("BL"), c.bl);
        TFormZT_JK form;
        // XSD_ZB has to be in the catalogue list for the steps below, and that list belongs to
        // this page.
        ASSERT_EQ(form.PageControl1->currentIndex(), 2);
        form.Catalogue->checkAllClick(false);
        db::Dataset &rows = form.Catalogue->Rows();
        ASSERT_TRUE(rows.Locate(QStringLiteral("TableName"), {QStringLiteral("XSD_ZB")}));
        rows.FieldByName(QStringLiteral("IsExecute")).SetText(QStringLiteral("T"));
        // Partners are governed by this switch and not by the list, so unticking the tables leaves
        // them on.
        form.CheckBox_wldw_export->setChecked(false);
        // The same path serves every round, so a later export has to replace the file of the round
        // before.
        form.Edit_File3->setText(path);
        {
            ScriptedResponder responder;
            responder.expectMessage(QStringLiteral("导出成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
            form.BitBtn31Click();
        }
        EXPECT_TRUE(form.Memo3->toPlainText().contains(QStringLiteral(": %1 条").arg(c.written)))
            << form.Memo3->toPlainText().toStdString();
        QString error;
        std::unique_ptr<ReceivedFile> file =
            ReceivedFile::open(path, FileKind::BusinessData, ConfiguredExchangeKey(), error);
        ASSERT_TRUE(file) << error.toStdString();
        // Counted inside the file itself, so the number does not rest on the log line alone.
        EXPECT_EQ(file->connection().scalar(QStringLiteral("select count(*) from XSD_ZB")).toInt(), c.written);
        // Lets go of the file before the next round exports to the same path.
        file.reset();
        form.close();
    }
}

// The head office takes the ticked stores in code order; a store whose file is missing is logged
// and skipped, and the closing message says not every store came in.
TEST_P(ExchangeWindowTest, TheHeadOfficeReceivesTheTickedStoresInCodeOrder)
{
    // Inserted out of code order, all pointing at a file that does not exist. S3 has a path like
    // the others but is left unticked.
    for (const char *code : {"S2", "S1", "S3"})
        insert(QStringLiteral("BM_BM"), {{"BM", code}, {"MC", QStringLiteral("门店") + QLatin1String(code)}, {"FL", "*"},
                                         {"CC", 1}, {"DataFile", programFolder() + QStringLiteral("/none.db")}});
    Session().AccountSetKind = 0;
    WriteExchangeKey(ini(), QStringLiteral("连锁交换密钥"));
    TFormZT_JK form;
    ASSERT_EQ(form.PageControl1->currentIndex(), 0);
    db::Dataset &stores = form.SQL_BM;
    // Ticked as S2, then S1, so the order S1, S2 in the log cannot come from the order of ticking.
    for (const char *code : {"S2", "S1"}) {
        ASSERT_TRUE(stores.Locate(QStringLiteral("BM"), {QLatin1String(code)}));
        stores.FieldByName(QStringLiteral("XZ")).SetText(QStringLiteral("T"));
    }
    {
        ScriptedResponder responder;
        // Two stores fail but one box appears, at the end: a missing file is noted in the log and
        // the run goes on to the next store.
        responder.expectMessage(QStringLiteral("部分门店数据接收失败，请查看接收信息！"), ui::Answer::Ok)
            .withCaption(QStringLiteral("提示："));
        form.BitBtn11Click();
    }
    const QString log = form.Memo1->toPlainText();
    const qsizetype first = log.indexOf(QStringLiteral("<S1-门店S1>"));
    const qsizetype second = log.indexOf(QStringLiteral("<S2-门店S2>"));
    // indexOf gives -1 for a text not found, so this check keeps the order check below from
    // passing when S1 is absent.
    EXPECT_GE(first, 0) << log.toStdString();
    EXPECT_GT(second, first) << log.toStdString();
    // A stored path does not tick a store at opening, or S3 would appear here.
    EXPECT_FALSE(log.contains(QStringLiteral("S3"))) << log.toStdString();
}

// A store's file written through page 2 is taken at the head office through page 0: the store
// named by its file, each document it already holds passed over, and "接收成功！".
TEST_P(ExchangeWindowTest, AStoresFileFromPageTwoIsReceivedOnPageZero)
{
    WriteExchangeKey(ini(), QStringLiteral("连锁交换密钥"));
    // Store and head office share this one account set, so the receipt later meets a sale that is
    // already there.
    insert(QStringLiteral("XSD_ZB"), {{"ID", "XS0001"}, {"RQ", QDate(2026, 12, 21)}, {"SH", "T"}, {"BMBM", "01"},
                                     {"YJS", 10}});
    const QString path = QDir(programFolder()).filePath(QStringLiteral("BusinessData01.db"));
    Session().AccountSetKind = 1;
    {
        TFormZT_JK store;
        store.Catalogue->checkAllClick(false);
        ASSERT_TRUE(store.Catalogue->Rows().Locate(QStringLiteral("TableName"), {QStringLiteral("XSD_ZB")}));
        store.Catalogue->Rows().FieldByName(QStringLiteral("IsExecute")).SetText(QStringLiteral("T"));
        store.Edit_File3->setText(path);
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("导出成功！"), ui::Answer::Ok);
        store.BitBtn31Click();
    }
    // The kind is switched between the two forms, because it is read when a form opens. Page 0 is
    // stored along with it.
    Session().AccountSetKind = 0;
    ini().WriteInteger(QStringLiteral("JK"), QStringLiteral("ActivePageIndex"), 0);
    TFormZT_JK office;
    db::Dataset &stores = office.SQL_BM;
    ASSERT_TRUE(stores.Locate(QStringLiteral("BM"), {QStringLiteral("01")}));
    // Filling in the path also ticks the row, so XZ is not set here.
    stores.FieldByName(QStringLiteral("DataFile")).SetText(path);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("接收成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        office.BitBtn11Click();
    }
    const QString log = office.Memo1->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("接收<<01-"))) << log.toStdString();
    // Still one header: the sale was passed over and not added a second time.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from XSD_ZB")).toInt(), 1);
}

// A receipt's path is checked before the file is opened, and a damaged file is refused with the
// file's own message.
TEST_P(ExchangeWindowTest, TheBaseReceiptChecksItsPathAndRefusesADamagedFile)
{
    Session().AccountSetKind = 1;
    WriteExchangeKey(ini(), QStringLiteral("连锁交换密钥"));
    const QString damaged = QDir(programFolder()).filePath(QStringLiteral("BaseData.db"));
    {
        // The block closes the file, so its content is on disk before the form reads it.
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database");
    }
    TFormZT_JK form;
    struct Case
    {
        QString path, message;
    };
    // One form goes through all three cases, so a refused receipt must leave it ready for the next
    // click.
    for (const Case &c : {Case{QString(), EmptyReceivePathMessage()},
                          Case{damaged + QStringLiteral(".missing"), MissingReceiveFileMessage()},
                          Case{damaged, DamagedFileMessage()}}) {
        SCOPED_TRACE(c.path.toStdString());
        form.Edit_File4->setText(c.path);
        ScriptedResponder responder;
        responder.expectMessage(c.message, ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        form.BitBtn41Click();
    }
}

// The counter's upload over the link to a head office on the test server: with every table
// unticked and the partners ticked, the store's new member goes up and the window says so.
TEST_P(ExchangeWindowTest, TheCountersUploadWithOnlyPartnersTickedSendsTheNewMember)
{
    if (!lumora::testing::TestDatabase::postgresAvailable())
        GTEST_SKIP() << "the head office needs the PostgreSQL test server";
    const std::unique_ptr<lumora::testing::TestDatabase> office = linkedHeadOffice();
    Session().AccountSetKind = 1;
    insert(QStringLiteral("BM_WLDW"), {{"BM", "HY0101"}, {"MC", QStringLiteral("新会员")}, {"LLBM", "01"},
                                      {"DJRQ", QDate(2026, 12, 21)}, {"YINSYE", 0}, {"CARD_YE", 0}});
    // This sale is audited and in range, so the unticked table is what keeps it from going up; the
    // count of 0 at the head office checks that.
    insert(QStringLiteral("XSD_ZB"), {{"ID", "XS0001"}, {"RQ", QDate(2026, 12, 21)}, {"SH", "T"}, {"BMBM", "01"},
                                     {"YJS", 10}});
    TFormZT_Up_DownData form;
    form.Catalogue->checkAllClick(false);
    form.CheckBox_wldw->setChecked(true);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("上传成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        form.BitBtn11Click();
    }
    // The whole text is compared, so a line for any other table would fail the test.
    EXPECT_EQ(form.Memo1->toPlainText(), QStringLiteral("往来单位: 1 条\n"));
    // The office's own connection is used, so the check does not depend on the link the window
    // opened.
    db::Connection &hq = office->connection();
    EXPECT_EQ(hq.scalar(QStringLiteral("select MC from BM_WLDW where BM=?"), {QStringLiteral("HY0101")}).toString(),
              QStringLiteral("新会员"));
    EXPECT_EQ(hq.scalar(QStringLiteral("select count(*) from XSD_ZB")).toInt(), 0);
    form.reject();
}

// The store's page over the link: 自动上传 books the ticked sale at the head office, 自动下载
// brings the head office's partner down; the counter's download says "下载成功！".
TEST_P(ExchangeWindowTest, TheStoresLinkButtonsUploadAndDownload)
{
    if (!lumora::testing::TestDatabase::postgresAvailable())
        GTEST_SKIP() << "the head office needs the PostgreSQL test server";
    const std::unique_ptr<lumora::testing::TestDatabase> office = linkedHeadOffice();
    db::Connection &hq = office->connection();
    hq.execute(QStringLiteral("insert into BM_WLDW(BM,MC,LLBM,DJRQ) values(?,?,?,?)"),
               {QStringLiteral("2010009"), QStringLiteral("总店客户"), QStringLiteral("01"), QDate(2026, 12, 1)});
    Session().AccountSetKind = 1;
    insert(QStringLiteral("XSD_ZB"), {{"ID", "XS0001"}, {"RQ", QDate(2026, 12, 21)}, {"SH", "T"}, {"BMBM", "01"},
                                     {"YJS", 10}});
    // Clears every tick before setting one, so the ticks stored by an earlier form do not carry
    // over. The ASSERT leaves this lambda, not the test.
    const auto tickOnly = [](CatalogueList *list, const QString &table) {
        list->checkAllClick(false);
        db::Dataset &rows = list->Rows();
        ASSERT_TRUE(rows.Locate(QStringLiteral("TableName"), {table}));
        rows.FieldByName(QStringLiteral("IsExecute")).SetText(QStringLiteral("T"));
    };
    {
        TFormZT_JK form;
        tickOnly(form.Catalogue, QStringLiteral("XSD_ZB"));
        // Without this the log could hold a partner line as well, and the exact comparison below
        // would fail.
        form.CheckBox_wldw_export->setChecked(false);
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("自动上传成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        form.BitBtn32Click();
        EXPECT_EQ(form.Memo3->toPlainText(), QStringLiteral("销售出库单: 1 条\n"));
    }
    EXPECT_EQ(hq.scalar(QStringLiteral("select count(*) from XSD_ZB where ID='XS0001'")).toInt(), 1);
    {
        TFormZT_JK form;
        // Changing the page refills the list, so it has to come before tickOnly looks for BM_WLDW.
        form.PageControl1->setCurrentIndex(3);
        tickOnly(form.Catalogue, QStringLiteral("BM_WLDW"));
        form.CheckBox_cxd_import->setChecked(false);
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("自动下载成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        form.BitBtn42Click();
    }
    EXPECT_EQ(main().scalar(QStringLiteral("select MC from BM_WLDW where BM='2010009'")).toString(), QStringLiteral("总店客户"));
    {
        TFormZT_Up_DownData form;
        form.PageControl1->setCurrentIndex(1);
        tickOnly(form.Catalogue, QStringLiteral("BM_WLDW"));
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("下载成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        form.BitBtn21Click();
        form.reject();
    }
    // The partner already came down through the store's page, so this second download must find it
    // and not add another row.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_WLDW where BM='2010009'")).toInt(), 1);
}

} // namespace

// TEST_P bodies run once they are instantiated with parameter values, here the database engines.
LUMORA_INSTANTIATE_ENGINES(ExchangeWindowTest);
