/*
 * Checks what reaches the paper and the customer display when the counter settles a sale. The
 * receipt tests save a slip, choose a print format through ini settings, load a CounterReceipt and
 * compare its laid-out pages or the bytes written to a file that plays the printer port. The
 * display tests set a model and a port, then open, send and destroy a CounterDisplay against a
 * pseudo terminal or a fake port that logs its calls. In both groups the settings must be in place
 * before load or open is called. Prompts are answered by a ScriptedResponder, so a test that
 * provokes a message registers it first.
 */
#include "retail/counter/counter_output.h"
#include "retail/counter/tests/receipt_support.h"

#include "core/devices/tests/device_fixture.h"
#include "core/dm.h"
#include "core/printing/print_format.h"
#include "core/printing/receipts.h"
#include "platform/ini/ini_file.h"
#include "platform/text/gbk.h"
#include "sales/slip/tests/slip_fixture.h"
#include "testing/fake_serial_port.h"
#include "testing/pty_pair.h"
#include "testing/responder.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace lumora;
using lumora::sales::testing::SlipLine;
using lumora::sales::testing::SlipPayment;

namespace {

// Holds the set-up the receipt tests share: files in the program folder, the choice of format and
// the port. header() and lines() are the datasets of the slip last saved, so saveSlip has to run
// before either is printed.
class CounterReceiptTest : public sales::testing::SlipTest
{
protected:
    // Returns the full path, which the callers put into the ini settings. The open is checked with
    // EXPECT because ASSERT cannot be used in a function that returns a value. The file closes
    // when f goes out of scope, so the bytes are on disk before the caller uses the path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = programFolder() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // An operator choosing the counter's format locally: `file`, `copies` a print.
    void useFormat(const QString &file, int copies = 1)
    {
        insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
        loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
        // Replaces whatever ini object was there after the login, so the values below go to a
        // PrintFormat.ini in the test's own program folder.
        core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
        core::FormDM->PrintFormatIni->WriteString(QStringLiteral("XSD_POS"), QStringLiteral("FileName"), file);
        core::FormDM->PrintFormatIni->WriteString(QStringLiteral("XSD_POS"), QStringLiteral("AllCopies"),
                                                  QString::number(copies));
    }

    // LPT1 as a plain file the test reads back.
    QString receiptPort()
    {
        // Created empty, so that reading it before or after a print gives exactly the bytes
        // printed.
        const QString port = writeFile(QStringLiteral("lp-file"), {});
        core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("LPT1"), port);
        return port;
    }

    static QByteArray readAll(const QString &path)
    {
        // The marker keeps a port file that cannot be read apart from one that is merely empty.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    static QString report(const QString &bands)
    {
        return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<LumoraReport version="1" title="零售出库单">
<Page />
%1
</LumoraReport>
)")
            .arg(bands);
    }
};

TEST_P(CounterReceiptTest, PageSubtotalOfJeIsPublishedAtTheSeventhAndTheLastLine)
{
    const QString file = writeFile(QStringLiteral("小计.frf"), report(QStringLiteral(R"(
<Band kind="MasterData" dataset="SQL_MX" height="6">
  <Text name="JE" width="30" height="6">[SQL_MX."JE"]</Text>
</Band>
<Band kind="PageFooter" height="6">
  <Text name="XJ" width="40" height="6">[CurrentXJ]/[AllRows]</Text>
</Band>)"))
                                                                   .toUtf8());
    useFormat(file);
    // Line i sells 1 at i, its HJ doubled so that a subtotal of HJ would show.
    QList<SlipLine> slipLines;
    for (int i = 1; i <= 10; ++i)
        slipLines << SlipLine{.quantity = 1, .price = double(i), .columns = {{"HJ", 2.0 * i}}};
    saveSlip(slipLines);

    retail::CounterReceipt receipt;
    receipt.load();
    ASSERT_TRUE(receipt.hasFormat());
    EXPECT_FALSE(receipt.isTicket());
    // The test sets no row count, so seven lines a page is what the receipt uses by itself. Ten
    // lines therefore split into 7 and 3.
    EXPECT_EQ(receipt.rows(), 7);
    const report::LaidOutReport laidOut = receipt.layOut(header(), lines(), {});
    ASSERT_EQ(laidOut.pages.size(), 2u);
    EXPECT_EQ(laidOut.pages[0].dataRows, 7);
    EXPECT_EQ(laidOut.pages[1].dataRows, 3);
    const auto footer = [&](int page) {
        const auto items = laidOut.pages[page].findAll(QLatin1String("XJ"));
        return items.empty() ? QStringLiteral("<missing>") : items[0]->text;
    };
    // The figure after the slash is 7 on both pages, although the second holds three lines and the
    // slip ten: AllRows gives the lines a page takes, not the lines present.
    EXPECT_EQ(footer(0), QStringLiteral("28.00/7"));
    EXPECT_EQ(footer(1), QStringLiteral("27.00/7"));
    // The layout shares this dataset with its caller and must leave it on the first line.
    EXPECT_EQ(lines().RecNo(), 1);

    // A format asking for the preview shows it, offscreen as anywhere.
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("XSD_POS"), QStringLiteral("Preview"), QStringLiteral("T"));
    // The preview flag was written after the first load, so the receipt is loaded again before it
    // is asked.
    receipt.load();
    EXPECT_TRUE(receipt.preview());
    lumora::testing::ScriptedResponder responder;
    int previews = 0;
    // The dialog is dismissed with Rejected, yet print below still returns true: closing the
    // preview does not count as a failed print.
    responder.expectDialog(QStringLiteral("PrintPreview"), [&](QDialog &) {
        ++previews;
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(receipt.print(nullptr, header(), lines(), {}));
    EXPECT_EQ(previews, 1);
}

TEST_P(CounterReceiptTest, AnUnknownExtensionPrintsARawTicketPerCopy)
{
    const QString port = receiptPort();
    // The extension selects the raw ticket path, while the .frf files of the other tests go
    // through the page layout. XPPort names LPT1, which receiptPort has pointed at the plain file.
    const QString file = writeFile(
        QStringLiteral("小票.txt"),
        text::toGbk(QStringLiteral("[Public]\r\nXPPort=LPT1\r\nKH_BT=0\r\nKH_BW=0\r\nQZ_Auto=0\r\n[Title]\r\nCount=1\r\n"
                                   "T0=单号[id]\r\n[Data]\r\nCount=1\r\nD0=[ypmc][sl,4]\r\n[Footer]\r\nCount=1\r\nF0=合计[zhj]\r\n")));
    useFormat(file, 2);
    const QString id = saveSlip({SlipLine{}, SlipLine{.quantity = 2}});

    lumora::testing::ScriptedResponder responder;
    retail::CounterReceipt receipt;
    receipt.load();
    ASSERT_TRUE(receipt.isTicket());
    EXPECT_EQ(receipt.copies(), 2);
    // The expected bytes come from the same renderer, so the two checks below first make sure that
    // they hold real content. The total is 3 × 5 for the default line plus 2 × 5 for the second,
    // 25.00.
    const QByteArray once = core::TicketBytes(&header(), &lines(), core::TicketTemplate(file));
    ASSERT_TRUE(once.contains(text::toGbk(QStringLiteral("单号") + id)));
    ASSERT_TRUE(once.contains(text::toGbk(QStringLiteral("合计25.00"))));
    EXPECT_TRUE(receipt.print(nullptr, header(), lines(), {}));
    // Two copies are the same ticket twice in a row, with nothing between them and the first not
    // overwritten.
    EXPECT_EQ(readAll(port), once + once);

    // A port that does not open is told once and stops the copies.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("LPT1"),
                                          programFolder() + QStringLiteral("/missing/lp"));
    // One message is expected although the format asks for two copies.
    responder.expectMessage(QStringLiteral("打印失败！原因：未能打开LPT1端口！"), ui::Answer::Ok);
    EXPECT_FALSE(receipt.print(nullptr, header(), lines(), {}));
    EXPECT_EQ(readAll(port), once + once);
}

TEST_P(CounterReceiptTest, NoFormatOrABrokenTemplatePrintsNothing)
{
    saveSlip({SlipLine{}});
    lumora::testing::ScriptedResponder responder;
    {
        // The shipped row names a file this program folder does not hold.
        useFormat(QString());
        retail::CounterReceipt receipt;
        receipt.load();
        EXPECT_FALSE(receipt.hasFormat());
        EXPECT_FALSE(receipt.print(nullptr, header(), lines(), {}));
        // Laying out without a format names the kind's own format.
        retail::CounterReceipt returns(retail::ReceiptKind{QStringLiteral("XTD_POS"), QStringLiteral("销售退货单"), {}});
        returns.load();
        // Catching by hand lets the message be compared, and ADD_FAILURE keeps the test from
        // passing when nothing is thrown.
        try {
            returns.layOut(header(), lines(), {});
            ADD_FAILURE() << "no format laid out";
        } catch (const core::BusinessError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("没有找到[零售退货单]的打印格式文件！"));
        }
    }
    // The file exists but its XML breaks off inside the first tag. It therefore counts as a format
    // after load, and the failure comes only when print has to read it.
    const QString broken = writeFile(QStringLiteral("坏.frf"), "<LumoraReport");
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("XSD_POS"), QStringLiteral("FileName"), broken);
    retail::CounterReceipt receipt;
    receipt.load();
    EXPECT_TRUE(receipt.hasFormat());
    // Only the file name is matched, so the rest of the wording may vary.
    responder.expectMessage(QStringLiteral("坏.frf"), ui::Answer::Ok, lumora::testing::MatchMode::Contains)
        .withCaption(QStringLiteral("提示："));
    EXPECT_FALSE(receipt.print(nullptr, header(), lines(), {}));
}

TEST_P(CounterReceiptTest, TheCountersOwnVariablesOnASmallSlip)
{
    // The parent defaults to "*", which marks a top category in this test's data.
    const auto category = [this](const char *code, const char *name, const char *parent = "*") {
        insert(QStringLiteral("BM_YPLB"), {{"BM", code}, {"MC", QString::fromUtf8(name)}, {"FL", parent}, {"QY_FLAG", "T"}});
    };
    const auto drug = [this](const char *code, const char *lb) {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", code}, {"LB", lb}, {"CB_FLAG", "A"}, {"QY_FLAG", "T"}});
        stockRow(QStringLiteral("P1"), 50, QDate(2027, 12, 31), QLatin1String(code));
    };
    category("01", "西药");
    category("02", "中成药");
    // D1 hangs under this child category, so its 15.00 must be carried up to 01 for both SFXM#JE
    // and HJ#01.
    category("0101", "抗生素", "01");
    drug("D1", "0101");
    drug("D2", "02");
    // K002 goes in before K001, so expecting K001 shows that the order of insertion does not
    // decide which card is printed.
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K002"}, {"KHBM", "M01"}});
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K001"}, {"KHBM", "M01"}});
    const QString file = writeFile(QStringLiteral("变量.frf"), report(QStringLiteral(R"(
<Band kind="ReportTitle" height="60">
  <Text name="SFXM_JE" width="190" height="6">[SFXM#JE]</Text>
  <Text name="HJ01" y="6" width="40" height="6">[HJ#01]</Text>
  <Text name="HJ02" y="12" width="40" height="6">[HJ#02]</Text>
  <Text name="JSFS" y="18" width="90" height="6">[JSFS#C0]/[JSFS#C2]/[JSFS#C4]</Text>
  <Text name="HYKH" y="24" width="90" height="6">[HYKH]</Text>
  <Text name="BDZ" y="30" width="90" height="6">[BDZ]/[KDZ]</Text>
  <Text name="ZB" y="36" width="90" height="6">[SQL_ZB."ID"] [未知]</Text>
  <Text name="YB" y="42" width="90" height="6">[YB#PersonName] [YB#GRZHXFQYE]</Text>
</Band>)"))
                                                                      .toUtf8());
    useFormat(file);
    // D1 3 × 5 = 15, D2 2 × 4 = 8; 20 cash and 3 stored value.
    const QString id = saveSlip({SlipLine{QStringLiteral("D1")}, SlipLine{QStringLiteral("D2"), 2, 4}}, QStringLiteral("M01"),
                                {{QStringLiteral("C0"), sales::kCash, 20}, {QStringLiteral("C2"), sales::kStoredValue, 3}});
    // The two amounts add up to the 112.50 expected of YB#GRZHXFQYE: 100 + 12.5.
    insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XSD"}, {"DJID", id}, {"PersonName", "王五"}, {"GRZHYE", 100},
                                       {"GRZF", 12.5}});

    retail::CounterReceipt receipt;
    receipt.load();
    const struct
    {
        // A card handed to the layout wins over the member's stored cards and is trimmed; without
        // one the stored K001 is printed.
        QString card;
        QString hykh;
    } cards[] = {{QString(), QStringLiteral("K001")}, {QStringLiteral(" K900 "), QStringLiteral("K900")}};
    for (const auto &c : cards) {
        SCOPED_TRACE(c.card.toStdString());
        // BDZ prints the 8 passed here and KDZ the remainder of the slip, 23 - 8 = 15.
        const report::LaidOutReport laidOut = receipt.layOut(header(), lines(), {.nonDiscountable = 8, .memberCard = c.card});
        ASSERT_FALSE(laidOut.pages.empty());
        const auto textOf = [&](const char *name) {
            const auto items = laidOut.pages[0].findAll(QLatin1String(name));
            return items.empty() ? QStringLiteral("<missing>") : items[0]->text;
        };
        // Names are padded to six GBK bytes, so the two-character name gets two spaces and the
        // three-character one none. The amount is right-aligned in 12 places, and each row ends in
        // a bare carriage return.
        const QString row = QStringLiteral("%1 %2\r");
        const struct
        {
            const char *item;
            QString text;
        } cases[] = {
            {"SFXM_JE", row.arg(QStringLiteral("西药  "), QString::asprintf("%12.2f", 15.0))
                            + row.arg(QStringLiteral("中成药"), QString::asprintf("%12.2f", 8.0))},
            {"HJ01", QStringLiteral("15.00")},
            {"HJ02", QStringLiteral("8.00")},
            // A method the slip was not settled by prints 0.
            {"JSFS", QStringLiteral("20.00/3.00/0.00")},
            {"HYKH", c.hykh},
            {"BDZ", QStringLiteral("8.00/15.00")},
            {"ZB", id + QStringLiteral(" [未知]")},
            {"YB", QStringLiteral("王五 112.50")},
        };
        for (const auto &v : cases)
            EXPECT_EQ(textOf(v.item), v.text) << v.item;
    }
}

TEST_P(CounterReceiptTest, TheShippedReceiptIsWhatAFreshSetPrintsOn58mm)
{
    const QString shipped = retail::testing::ShippedCounterReceipt();
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    // The settings row holds the bare file name, so it is compared without the folder.
    EXPECT_EQ(text(QStringLiteral("select FileName from GG_PZ where ShortName='XSD_POS'")), QFileInfo(shipped).fileName());
    bool shippedOk = false;
    const QString port = retail::testing::ShipCounterReceipt(main(), &shippedOk);
    ASSERT_TRUE(shippedOk);

    const QString id = saveSlip({SlipLine{}}, QStringLiteral("C01"), {{QStringLiteral("C0"), sales::kCash, 20}},
                                {{"JSFSMC", "现金"}});
    // The cash received and the change are written straight to the table after the save, so the
    // slip has to be opened again before header() shows them. The default line costs 15, which
    // leaves 5 from 20.
    main().execute(QStringLiteral("update XSD_ZB set SK=20,ZL=5 where ID=?"), {id});
    slip().open(id);

    lumora::testing::ScriptedResponder responder;
    retail::CounterReceipt receipt;
    receipt.load();
    ASSERT_TRUE(receipt.isTicket()) << receipt.path().toStdString();
    ASSERT_TRUE(receipt.print(nullptr, header(), lines(), {}));
    const QByteArray printed = readAll(port);
    // The receipt prints the time to the second, which may have moved on by the second rendering.
    const auto withoutTime = [](const QByteArray &bytes) {
        // The pattern stops before the line break, so only the time is dropped and the line
        // structure is still compared.
        return text::fromGbk(bytes).remove(QRegularExpression(QStringLiteral("时间:[^\r\n]*")));
    };
    EXPECT_EQ(withoutTime(printed), withoutTime(core::TicketBytes(&header(), &lines(), core::TicketTemplate(shipped))));
    const QString body = text::fromGbk(printed);
    for (const QString &expected : {QStringLiteral("零售小票"), QStringLiteral("单号:") + id, QStringLiteral("阿莫西林胶囊"),
                                    QStringLiteral("谢谢惠顾")})
        EXPECT_TRUE(body.contains(expected)) << expected.toStdString() << "\n" << body.toStdString();
    const QList<QByteArray> rows = printed.split('\n');
    // Finds a line by its label and trims the trailing carriage return; the marker makes an absent
    // line visible in the failure text.
    const auto rowWith = [&](const QString &label) {
        for (const QByteArray &r : rows)
            if (text::fromGbk(r).startsWith(label))
                return text::fromGbk(r).trimmed();
        return QStringLiteral("<missing>");
    };
    // The label takes 5 GBK bytes, the gap 22 and the amount 5, which fills the 32 columns
    // exactly. The change line has a shorter amount and so one more space: 5 + 23 + 4.
    EXPECT_EQ(rowWith(QStringLiteral("应收:")), QStringLiteral("应收:") + QString(22, QLatin1Char(' ')) + QStringLiteral("15.00"));
    EXPECT_EQ(rowWith(QStringLiteral("找零:")), QStringLiteral("找零:") + QString(23, QLatin1Char(' ')) + QStringLiteral("5.00"));
    // A 58 mm head prints 32 characters of 12 dots a line.
    for (const QByteArray &r : rows) {
        // The size is taken in GBK bytes, where a Chinese character counts two, just as it fills
        // two columns on paper. The carriage return takes no column and is cut off first.
        const QByteArray line = r.endsWith('\r') ? r.chopped(1) : r;
        EXPECT_LE(line.size(), 32) << text::fromGbk(line).toStdString();
    }
}

// Parameterised tests run only once they are instantiated; this runs the receipt tests for each
// engine. The display tests below are plain TEST_F and need no such line.
LUMORA_INSTANTIATE_ENGINES(CounterReceiptTest);

// Sets the display model and port in the shared settings. The tests do this before they open a
// display, since open takes both from there.
class CounterDisplayTest : public core::DeviceTest
{
protected:
    void configure(const char *model, const char *port)
    {
        core::Settings().DisplayType = QString::fromUtf8(model);
        core::Settings().DisplayPort = QString::fromUtf8(port);
    }
};

TEST_F(CounterDisplayTest, OpensTheConfiguredPortSendsTheModelsBytesAndResetsWhenItGoes)
{
    // The display opens the slave end as its port, and the test reads what was sent from the other
    // end.
    lumora::testing::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    setPublic(QStringLiteral("COM3"), pty.slavePath());
    configure("HK-VC110", "COM3");
    const int before = pty.speed();
    // If the terminal already ran at 9600, neither the change of speed nor its return at the end
    // would prove anything.
    ASSERT_NE(before, 9600);
    {
        lumora::testing::ScriptedResponder responder;
        retail::CounterDisplay display(nullptr);
        display.open();
        ASSERT_TRUE(display.isOpen());
        EXPECT_EQ(pty.speed(), 9600);
        display.send(2, 2345.6);
        // The length of 14 leaves out the literal's closing zero byte. The amount 2345.6 goes out
        // with two decimals between the command bytes and the carriage return.
        const QByteArray total("\x1BQA2345.60\r\x1Bs2", 14);
        EXPECT_EQ(pty.read(total.size()).toHex(' '), total.toHex(' '));
        display.send(5, 0);
        EXPECT_EQ(pty.read(1).toHex(), QByteArray("0c"));
    }
    // The port's settings are put back when the form's display goes.
    EXPECT_EQ(pty.speed(), before);

    lumora::testing::FakeSerialPorts ports;
    {
        retail::CounterDisplay display(nullptr);
        display.open();
        display.open();
    }
    // The second open does nothing while the port is open, and the destructor accounts for the
    // single close. Model and port are still those configured above.
    EXPECT_EQ(ports.log().calls, (QStringList{QStringLiteral("open COM3 9600"), QStringLiteral("close")}));
}

TEST_F(CounterDisplayTest, APortThatDoesNotOpenWarnsOnceAndSendsNothing)
{
    lumora::testing::FakeSerialPorts ports;
    ports.log().refuseOpen = true;
    configure("DIY PD-LED8", "COM4");
    lumora::testing::ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("打开COM4端口(顾显)失败！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    retail::CounterDisplay display(nullptr);
    display.open();
    EXPECT_FALSE(display.isOpen());
    for (int mode : {2, 3, 4, 5})
        display.send(mode, 12);
    // The refused attempt is logged, the later sends do not try again, and a port that did not
    // open is not closed either. This model runs at 2400, unlike the 9600 of the other one.
    EXPECT_EQ(ports.log().calls, QStringList{QStringLiteral("open COM4 2400")});
    EXPECT_TRUE(ports.log().written.isEmpty());
}

TEST_F(CounterDisplayTest, ADisplayThatStopsAnsweringIsReportedOnceWhenTheCounterAsks)
{
    lumora::testing::FakeSerialPorts ports;
    configure("HK-VC110", "COM2");
    lumora::testing::ScriptedResponder responder;
    retail::CounterDisplay display(nullptr);
    display.open();
    ASSERT_TRUE(display.isOpen());
    display.reportStopped(); // nothing to tell yet
    // Writes fail only from here on, after a successful open, as with a display unplugged during
    // the day.
    ports.log().refuseWrite = true;
    // The first failed write closes the port without a prompt; the later sends find it closed and
    // do nothing.
    for (int mode : {2, 3, 4})
        display.send(mode, 12);
    EXPECT_FALSE(display.isOpen());
    EXPECT_TRUE(responder.prompts().isEmpty()) << "not in the middle of the sale";
    responder.expectMessage(QStringLiteral("COM2端口(顾显)没有响应！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    display.reportStopped();
    // Sending again after the report must not arm a second message.
    display.send(5, 0);
    display.reportStopped();
    EXPECT_EQ(responder.prompts().size(), 1);
    // The display object is still alive here, so the close in the log comes from the failed write
    // and not from the destructor.
    EXPECT_EQ(ports.log().calls, (QStringList{QStringLiteral("open COM2 9600"), QStringLiteral("close")}));
}

TEST_F(CounterDisplayTest, NoModelOrNoPortOpensNothing)
{
    // The fake logs refused opens as well, so an empty log at the end means that no open was even
    // tried.
    lumora::testing::FakeSerialPorts ports;
    lumora::testing::ScriptedResponder responder;
    for (const auto &[model, port] : {std::pair{"", "COM1"}, std::pair{"HK-VC110", ""}}) {
        configure(model, port);
        retail::CounterDisplay display(nullptr);
        display.open();
        // Sending to a display that was not opened must be harmless, because nothing here checks
        // isOpen first.
        display.send(2, 1);
        EXPECT_FALSE(display.isOpen());
    }
    EXPECT_TRUE(ports.log().calls.isEmpty());
}

} // namespace
