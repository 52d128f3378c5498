/*
 * Exercises printing of a saved sales slip, from database rows to laid-out pages, raw receipt
 * bytes, preview dialogs and a PDF. Each test seeds its rows, print settings and template, saves a
 * slip, then loads it into a fresh form by filling Edit_ID and calling Edit_IDExit. From there it
 * either inspects the pages LayOutPrint returns or calls tbPrintClick with the dialog answers
 * scripted beforehand. Print settings live in shared state, the ini files on core::FormDM and the
 * session, so they are put in place before the form is built.
 */
#include "sales/slip/slip_form.h"
#include "sales/slip/tests/slip_fixture.h"

#include "core/dm.h"
#include "core/printing/receipts.h"
#include "platform/report/layout.h"
#include "platform/report/render.h"
#include "platform/ini/ini_file.h"
#include "platform/text/gbk.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>

using namespace lumora;
using namespace lumora::sales;
using lumora::sales::testing::SlipLine;

namespace {

// Adds print settings, template files and categorised drugs to the slip fixture. The helpers take
// effect at once in the database, the program folder or the shared session, so a test calls them
// before it builds its form.
class SlipPrintTest : public sales::testing::SlipTest
{
protected:
    static QString shippedTemplate()
    {
        // QFileInfo::dir() drops the last path component, so the template is looked up beside the
        // share data folder: /a/share leads to /a/PrintFormatDJ. A trailing slash on the folder
        // would keep the lookup inside it.
        return QFileInfo(lumora::testing::shareDataFolder())
            .dir()
            .filePath(QStringLiteral("PrintFormatDJ/销售出库单/销售出库单.frf"));
    }

    // An operator with a local print format: `file` with `copies`, printing and saving allowed.
    void useTemplate(const QString &file, int copies = 1)
    {
        insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
        loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
        // One string of quoted codes joined by commas. It is assigned after the login, so this
        // list stands whatever loginAs left in the session.
        core::Session().DocRights = QStringLiteral("'XSD1','XSD2','XSD5'");
        // Replacing the unique_ptr destroys the previous IniFile, so no pointer to the old one may
        // be kept across this call.
        core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
        core::FormDM->PrintFormatIni->WriteString(QStringLiteral("XSD"), QStringLiteral("FileName"), file);
        core::FormDM->PrintFormatIni->WriteString(QStringLiteral("XSD"), QStringLiteral("AllCopies"), QString::number(copies));
        // The copy count goes into GG_PZ as well as the ini file, so both places agree on it.
        main().execute(QStringLiteral("update GG_PZ set AllCopies=? where ShortName='XSD'"), {copies});
    }

    // Creates or truncates a file in the program folder and returns its path; empty bytes give an
    // empty file. The check is EXPECT because ASSERT cannot be used in a function that returns a
    // value, so the path comes back even when opening fails. The QFile destructor flushes and
    // closes the file before the caller uses it.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = programFolder() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // A top category keeps the default parent "*"; a child passes its parent's code, as 0101 does
    // with 01.
    void category(const char *code, const char *name, const char *parent = "*")
    {
        insert(QStringLiteral("BM_YPLB"), {{"BM", code}, {"MC", QString::fromUtf8(name)}, {"FL", parent}, {"QY_FLAG", "T"}});
    }

    // The code doubles as the drug's name. Stock of 50 is added along with the drug, more than the
    // slips here sell of it.
    void drug(const char *code, const char *category)
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", code}, {"LB", category}, {"CB_FLAG", "A"}, {"QY_FLAG", "T"}});
        stockRow(QStringLiteral("P1"), 50, QDate(2027, 12, 31), QLatin1String(code));
    }

    static QString pdfText(const QString &path)
    {
        QProcess process;
        process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        // False covers both a tool that did not start and one still running after 30 seconds. The
        // marker text returned then makes the caller's content checks fail and shows up in their
        // output.
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return QStringLiteral("<pdftotext failed>");
        return QString::fromUtf8(process.readAllStandardOutput());
    }
};

// Nine equal lines are enough to force a page break: seven rows on the first page and two on the
// second, which lets page subtotals be told apart from slip totals.
TEST_P(SlipPrintTest, TheShippedTemplateLaysOutAnAuditedSlipSevenLinesAPage)
{
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder())
                                .dir()
                                .filePath(QStringLiteral("PrintFormatDJ/销售出库单/销售出库单.frf"));
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    // The shipped row names the file the account set stores as the global format.
    EXPECT_EQ(text(QStringLiteral("select FileName from GG_PZ where ShortName='XSD'")), QFileInfo(shipped).fileName());

    // An operator with a local print format, the shipped template, makes and audits the slip.
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'XSD1','XSD2'");
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("XSD"), QStringLiteral("FileName"), shipped);

    // Nine lines of 3 at 5.00: 135.00, received 150.00 with 15.00 change.
    const QString id = saveSlip(QList<SlipLine>(9, SlipLine{}), QStringLiteral("C01"), {},
                                {{"DWMC", "仁和药店"}, {"JSFSMC", "现金"}, {"JBRMC", "周晓燕"}});
    main().execute(QStringLiteral("update XSD_ZB set SK=150,ZL=15 where ID=?"), {id});
    // Only the first line gets these details, because the table below reads the first item of each
    // name on the page.
    main().execute(QStringLiteral("update XSD_MX set YPGG='0.25g*24粒',JXMC='胶囊剂',SCCJ='康元制药',JLDW='盒' "
                                  "where ID=? and NB=1"),
                   {id});
    // The nine lines take 9 × 3 = 27 from P1, which 50 covers.
    main().execute(QStringLiteral("update KC_KCDTB set KCSL=50,KYSL=50,KCJE=100 where SCPH='P1'"));
    // The audit comes before the form loads the slip, since the printed page must already name the
    // auditor.
    const documents::Outcome audited = audit();
    ASSERT_TRUE(audited.done()) << audited.text.toStdString();

    lumora::testing::ScriptedResponder responder;
    TFormXS_XSD form;
    form.Edit_ID->setText(id);
    // Setting the text from code moves no focus, so the exit handler is called by hand. The record
    // count check then proves that the lines were loaded.
    form.Edit_IDExit();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 9);
    const report::LaidOutReport laidOut = form.LayOutPrint();
    // An ASSERT, because the code below indexes pages 0 and 1 directly.
    ASSERT_EQ(laidOut.pages.size(), 2u);
    EXPECT_EQ(laidOut.pages[0].dataRows, 7);
    EXPECT_EQ(laidOut.pages[1].dataRows, 2);

    // Returns the nth item of that name on the page. An absent item yields a marker, so the
    // comparison fails with a readable message instead of reading past the list.
    const auto textOf = [&](int page, const char *name, int nth = 0) {
        const auto items = laidOut.pages[page].findAll(QLatin1String(name));
        return nth < items.size() ? items[nth]->text : QStringLiteral("<missing>");
    };
    // Each line is worth 3 × 5.00 = 15.00, so the page subtotals are 7 × 15 = 105.00 and 2 × 15 =
    // 30.00, while the slip totals on the last page cover all nine lines. A null text stands for
    // the slip number, known only at run time.
    const struct
    {
        int page;
        const char *item;
        const char *text;
    } cases[] = {
        {0, "Title", "销售出库单"},
        {0, "ID", nullptr},
        {0, "RQ", "日期：2026-12-21"},
        {0, "DWMC", "客户：仁和药店"},
        {0, "BMMC", "部门：总部"},
        {0, "JBRMC", "业务员：周晓燕"},
        {0, "JSFS", "结算方式：现金"},
        {0, "XH", "1"},
        {0, "YPBM", "Y1"},
        {0, "YPMC", "阿莫西林胶囊"},
        {0, "YPGG", "0.25g*24粒"},
        {0, "JXMC", "胶囊剂"},
        {0, "SCCJ", "康元制药"},
        {0, "SCPH", "P1"},
        {0, "YXQZ", "2027-12-31"},
        {0, "JLDW", "盒"},
        {0, "SL", "3"},
        {0, "DJ", "5.00"},
        {0, "JE", "15.00"},
        {0, "XJ", "本页小计：105.00"},
        {0, "ZDR", "制单人：李四"},
        {0, "SHR", "审核人：李四"},
        {1, "XJ", "本页小计：30.00"},
        {1, "ZSL", "合计数量：27"},
        {1, "HJ_SUM", "合计金额：135.00"},
        {1, "YJS", "应收：135.00"},
        {1, "SK", "收款：150.00"},
        {1, "ZL", "找零：15.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        const QString expected = c.text ? QString::fromUtf8(c.text) : QStringLiteral("单号：") + id;
        EXPECT_EQ(textOf(c.page, c.item), expected);
    }
    // The line numbers run on over the page break; the amount in words is the amount due.
    EXPECT_EQ(textOf(1, "XH", 1), QStringLiteral("9"));
    EXPECT_TRUE(textOf(1, "ZHJ").contains(QStringLiteral("壹佰叁拾伍元整"))) << textOf(1, "ZHJ").toStdString();
}

// The port name is mapped to an ordinary file, so the raw bytes sent to the printer can be read
// back and compared.
TEST_P(SlipPrintTest, AReceiptTemplatePrintsItsCopiesRawThenTellsItIsDone)
{
    const QString port = writeFile(QStringLiteral("lp-file"), {});
    core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("LPT1"), port);
    const QString receipt = writeFile(
        QStringLiteral("销售小票.qtf"),
        text::toGbk(QStringLiteral("[Public]\r\nXPPort=LPT1\r\nKH_BT=0\r\nKH_BW=0\r\nQZ_Auto=0\r\n[Title]\r\nCount=1\r\n"
                                   "T0=单号[id]\r\n[Data]\r\nCount=1\r\nD0=[ypmc][sl,4]\r\n[Footer]\r\nCount=1\r\nF0=合计[zhj]\r\n")));
    useTemplate(receipt, 2);
    const QString id = saveSlip({SlipLine{}, SlipLine{QStringLiteral("Y1"), 2}});

    lumora::testing::ScriptedResponder responder;
    TFormXS_XSD form;
    form.Edit_ID->setText(id);
    form.Edit_IDExit();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 2);
    // The expected bytes come from the form's own loaded datasets. Checking that they contain the
    // slip number matters, because an empty ticket would also equal two empty copies.
    const QByteArray once = core::TicketBytes(&form.SQL_ZB, &form.SQL_MX, core::TicketTemplate(receipt));
    ASSERT_TRUE(once.contains(text::toGbk(QStringLiteral("单号") + id)));
    // Scripted before the click, since the message appears while tbPrintClick is still running.
    responder.expectMessage(QStringLiteral("打印完成！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    form.tbPrintClick();
    QFile printed(port);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_EQ(printed.readAll(), once + once);
    // Closed so that the same QFile can be opened again after the second print.
    printed.close();

    // A port that cannot be opened is told once: no further copy and no completion.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("LPT1"),
                                          programFolder() + QStringLiteral("/missing/lp"));
    responder.expectMessage(QStringLiteral("打印失败！原因：未能打开LPT1端口！"), ui::Answer::Ok);
    form.tbPrintClick();
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    // The first port's file still holds just the two earlier copies, so the failed run added
    // nothing to it.
    EXPECT_EQ(printed.readAll(), once + once);
}

// Drug 0101001 sits in child category 0101, yet the question names its top category 西药: lines are
// grouped by top category. Y1 is counted under neither category asked about, which is why each
// preview shows one line of the slip's three.
TEST_P(SlipPrintTest, PrintByCategoryAsksForEachCategoryWithLinesAndCancelStops)
{
    category("01", "西药");
    category("02", "中成药");
    category("03", "器械");
    category("0101", "抗生素", "01");
    drug("0101001", "0101");
    drug("0301001", "03");
    useTemplate(shippedTemplate());
    const QString id = saveSlip({SlipLine{QStringLiteral("0101001")}, SlipLine{QStringLiteral("0301001")},
                                 SlipLine{QStringLiteral("Y1")}});
    const QString ask = QStringLiteral("您确认要打印【%1】类药品吗?\r\r是->打印 ; 否->打印下一类 ; 取消->退出打印");
    // Yes prints and moves on, No skips to the next category, and Cancel ends the run but keeps
    // what was already printed. So Yes then Cancel gives one preview, and Cancel first gives none
    // and no second question.
    const struct
    {
        ui::Answer first;
        std::optional<ui::Answer> second; // none: no second question
        int printed;
    } cases[] = {
        {ui::Answer::Yes, ui::Answer::Yes, 2},
        {ui::Answer::No, ui::Answer::Yes, 1},
        {ui::Answer::Yes, ui::Answer::Cancel, 1},
        {ui::Answer::Cancel, std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.first));
        lumora::testing::ScriptedResponder responder;
        TFormXS_XSD form;
        form.Edit_ID->setText(id);
        form.Edit_IDExit();
        form.CheckBox_Class->setChecked(true);
        int previews = 0;
        QList<int> linesShown;
        // Counts the lines while the preview is open, which is when the category filter is in
        // force; after the click the filter is gone.
        const auto preview = [&](QDialog &) {
            ++previews;
            linesShown << form.SQL_MX.RecordCount();
            return int(QDialog::Accepted);
        };
        responder.expectMessage(ask.arg(QStringLiteral("西药")), c.first)
            .withCaption(QStringLiteral("提示："))
            .withButtons(ui::Buttons::YesNoCancel);
        // Expectations are queued in the order the user meets them: question, its preview if
        // answered Yes, next question.
        if (c.first == ui::Answer::Yes)
            responder.expectDialog(QStringLiteral("PrintPreview"), preview);
        if (c.second) {
            // 02 has no lines: no question for it.
            responder.expectMessage(ask.arg(QStringLiteral("器械")), *c.second);
            if (*c.second == ui::Answer::Yes)
                responder.expectDialog(QStringLiteral("PrintPreview"), preview);
        }
        form.tbPrintClick();
        EXPECT_EQ(previews, c.printed);
        EXPECT_TRUE(linesShown.size() == 0 || linesShown == QList<int>(linesShown.size(), 1)) << "one line a category";
        // The filter has to be lifted however the run ended, Cancel included, so the form shows
        // all three lines again.
        EXPECT_FALSE(form.SQL_MX.Filtered());
        EXPECT_EQ(form.SQL_MX.RecordCount(), 3);
    }
}

TEST_P(SlipPrintTest, TheSlipsOwnVariablesAreResolvedAndPrintToPdf)
{
    category("01", "西药");
    category("02", "中成药");
    category("0101", "抗生素", "01");
    // Read as a LIKE pattern, 0_ would also match 01, 0101 and 02 and total 10 + 15 + 4 = 29.00
    // instead of 0.00.
    category("0_", "其他");
    drug("D1", "01");
    drug("D2", "0101");
    drug("D3", "02");
    // Only D1 is linked to an insurance code, so D2 and D3 must print a blank class.
    main().execute(QStringLiteral("update BM_YP set YBBM='YB01' where BM='D1'"));
    insert(QStringLiteral("YB_YPXX"), {{"ID", "1"}, {"YbCode", "YB01"}, {"YbType", "甲类"}});
    // K002 is inserted first but K001 is expected, so insertion order must not decide which of the
    // member's cards is printed.
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K002"}, {"KHBM", "M01"}});
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K001"}, {"KHBM", "M01"}});
    const QString templateFile = programFolder() + QStringLiteral("/变量.frf");
    useTemplate(templateFile);
    // D1 2 × 5 = 10 not to be discounted, D2 3 × 5 = 15, D3 1 × 4 = 4; paid 20 cash and 9 stored value.
    const QString id = saveSlip({SlipLine{QStringLiteral("D1"), 2}, SlipLine{QStringLiteral("D2")},
                                 SlipLine{QStringLiteral("D3"), 1, 4}},
                                QStringLiteral("M01"), {{QStringLiteral("C0"), kCash, 20}, {QStringLiteral("C2"), kStoredValue, 9}});
    // Marks D1 as not discountable, splitting the slip into 10.00 and 15 + 4 = 19.00.
    main().execute(QStringLiteral("update XSD_MX set DZ='F' where ID=? and YPBM='D1'"), {id});
    // Inserted after saving because the row is tied to the slip by its id.
    insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XSD"}, {"DJID", id}, {"PersonName", "王五"}});

    // The title band holds values for the whole slip, while the MasterData band repeats for each
    // row of SQL_MX. [JSFS#C2]/[JSFS#C4] pairs a method that was used with one that was not: 9.00
    // stored value, then nothing after the slash. [sfxm] is in lower case, so variable names must
    // match regardless of case.
    const QString bands = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<LumoraReport version="1" title="销售出库单">
<Page />
<Band kind="ReportTitle" height="60">
  <Text name="BDZ" width="90" height="6">不打折[BDZ]</Text>
  <Text name="KDZ" y="6" width="90" height="6">可打折[KDZ]</Text>
  <Text name="HYKH" y="12" width="90" height="6">卡号[HYKH]</Text>
  <Text name="SFXM_JE" y="18" width="190" height="6">[SFXM#JE]</Text>
  <Text name="SFXM_HH" y="24" width="90" height="6">[SFXM#HH]</Text>
  <Text name="SFXM" y="30" width="90" height="6">[sfxm]</Text>
  <Text name="HJ01" y="36" width="90" height="6">[HJ#01]</Text>
  <Text name="HJ0101" y="42" width="90" height="6">[HJ#0101]</Text>
  <Text name="HJ0_" y="48" width="40" height="6">[HJ#0_]</Text>
  <Text name="JSFS" x="90" width="90" height="6">[JSFS#C2]/[JSFS#C4]</Text>
  <Text name="YB" x="90" y="6" width="90" height="6">[YB#PersonName]</Text>
</Band>
<Band kind="MasterData" dataset="SQL_MX" height="6">
  <Text name="YPBM" width="40" height="6">[SQL_MX."YPBM"]</Text>
  <Text name="YBFL" x="40" width="40" height="6">[YB#FL]</Text>
</Band>
</LumoraReport>
)");
    // The name must match the path given to useTemplate above, and the file must exist before
    // LayOutPrint runs.
    writeFile(QStringLiteral("变量.frf"), bands.toUtf8());
    lumora::testing::ScriptedResponder responder;
    TFormXS_XSD form;
    form.Edit_ID->setText(id);
    form.Edit_IDExit();
    const report::LaidOutReport laidOut = form.LayOutPrint();
    ASSERT_FALSE(laidOut.pages.empty());
    const auto texts = [&](const char *name) {
        QStringList out;
        for (const auto *item : laidOut.pages[0].findAll(QLatin1String(name)))
            out << item->text;
        return out;
    };
    // 西药 gets two spaces to fill the width of the three-character 中成药. A space, the amount
    // right-aligned in 12 places and a carriage return follow, so the rows line up in a
    // fixed-width font.
    const QString row01 = QStringLiteral("西药  ") + QStringLiteral(" ") + QString::asprintf("%12.2f", 10.0) + QStringLiteral("\r");
    const QString row0101 = QStringLiteral("西药  ") + QStringLiteral(" ") + QString::asprintf("%12.2f", 15.0) + QStringLiteral("\r");
    const QString row02 = QStringLiteral("中成药") + QStringLiteral(" ") + QString::asprintf("%12.2f", 4.0) + QStringLiteral("\r");
    // Category sums go by code prefix: HJ#01 takes in 0101 and gives 10 + 15 = 25.00, while
    // HJ#0101 gives 15.00 alone.
    const struct
    {
        const char *item;
        QString text;
    } cases[] = {
        {"BDZ", QStringLiteral("不打折10.00")},
        {"KDZ", QStringLiteral("可打折19.00")},
        {"HYKH", QStringLiteral("卡号K001")},
        // The top category 01 once for each of its summed categories 01 and 0101.
        {"SFXM_JE", row01 + row0101 + row02},
        {"SFXM_HH", QStringLiteral("西药 \r西药 \r中成药 \r")},
        {"SFXM", QStringLiteral("西药 西药 中成药 ")},
        {"HJ01", QStringLiteral("25.00")},
        {"HJ0101", QStringLiteral("15.00")},
        // "_" is no wildcard: no category begins with "0_".
        {"HJ0_", QStringLiteral("0.00")},
        {"JSFS", QStringLiteral("9.00/")},
        {"YB", QStringLiteral("王五")},
    };
    // Comparing with a one-element list also proves that each title item appears exactly once on
    // the page.
    for (const auto &c : cases)
        EXPECT_EQ(texts(c.item), QStringList{c.text}) << c.item;
    // The insurance class follows the line being printed.
    // (The page is padded to seven rows.)
    EXPECT_EQ(texts("YPBM").mid(0, 3), (QStringList{QStringLiteral("D1"), QStringLiteral("D2"), QStringLiteral("D3")}));
    EXPECT_EQ(texts("YBFL").mid(0, 3), (QStringList{QStringLiteral("甲类"), QString(), QString()}));

    const QString pdf = programFolder() + QStringLiteral("/slip.pdf");
    report::writePdf(laidOut, pdf);
    // Reading the PDF back as text checks that the resolved values, Chinese ones included, can be
    // extracted as characters.
    const QString printed = pdfText(pdf);
    for (const char *expected : {"不打折10.00", "可打折19.00", "王五", "25.00", "甲类"})
        EXPECT_TRUE(printed.contains(QString::fromUtf8(expected))) << expected << "\n" << printed.toStdString();
}

// TEST_P only defines the tests; without an instantiation for this fixture none of them would run.
LUMORA_INSTANTIATE_ENGINES(SlipPrintTest);

} // namespace
