/*
 * Checks that receipt templates expand to the exact text and bytes expected, and that PrintTicket
 * delivers them or reports why it could not. The plain tests work in memory. The ReceiptTest cases
 * print to ports that the ini maps to an ordinary file, a missing path, a pipe or a fake lp
 * script, and read back what arrived. header() and lines() supply the datasets and receipt() the
 * template. The variable marks live in the shared session settings, so a test that changes them
 * has to reset them.
 */
#include "core/printing/receipts.h"

#include "core/session/errors.h"
#include "testing/core_fixture.h"
#include "platform/devices/device_file.h"
#include "platform/text/gbk.h"
#include "testing/named_pipe.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace lumora::core {
namespace {

using F = db::FieldType;

std::unique_ptr<db::Dataset> header()
{
    auto ds = std::make_unique<db::Dataset>();
    for (const char *n : {"ID", "DWBM", "DWMC", "BMBM"})
        ds->AddField(QString::fromLatin1(n), F::String);
    ds->AddField(QStringLiteral("RQ"), F::DateTime);
    ds->AddField(QStringLiteral("ZHJ"), F::Float);
    ds->AddField(QStringLiteral("WJS"), F::Float);
    ds->CreateDataSet();
    ds->Append();
    ds->FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("LS0001"));
    ds->FieldByName(QStringLiteral("DWBM")).SetAsString(QStringLiteral("D01"));
    ds->FieldByName(QStringLiteral("DWMC")).SetAsString(QStringLiteral("张三"));
    ds->FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
    ds->FieldByName(QStringLiteral("RQ")).SetAsDateTime(QDateTime(QDate(2026, 12, 21), QTime()));
    ds->FieldByName(QStringLiteral("ZHJ")).SetAsFloat(37.5);
    ds->FieldByName(QStringLiteral("WJS")).SetAsFloat(0);
    ds->Post();
    return ds;
}

// Builds the detail rows from (code, name, SL, JE). Values are set by field position, so the order
// of the AddField calls must stay in step with the Fields() indexes below.
std::unique_ptr<db::Dataset> lines(const std::vector<std::tuple<QString, QString, double, double>> &rows)
{
    auto ds = std::make_unique<db::Dataset>();
    ds->AddField(QStringLiteral("YPBM"), F::String);
    ds->AddField(QStringLiteral("YPMC"), F::String);
    ds->AddField(QStringLiteral("SL"), F::Float);
    ds->AddField(QStringLiteral("JE"), F::Float);
    ds->AddField(QStringLiteral("CKBM"), F::String);
    ds->CreateDataSet();
    for (const auto &[code, name, sl, je] : rows) {
        ds->Append();
        ds->Fields(0).SetAsString(code);
        ds->Fields(1).SetAsString(name);
        ds->Fields(2).SetAsFloat(sl);
        ds->Fields(3).SetAsFloat(je);
        ds->Fields(4).SetAsString(QStringLiteral("K1"));
        ds->Post();
    }
    // Appending leaves the cursor on the last row, but expanding a single line reads the current
    // row, and the tests expect that to be the first.
    ds->First();
    return ds;
}

QString expand(const db::Dataset *h, const db::Dataset *l, const QString &line)
{
    QString printed;
    ResolveTicketVariable(h, l, line, printed);
    return printed;
}

TEST(TicketVariables, WidthsAlignmentAndMarks)
{
    ResetSession();
    auto h = header();
    auto l = lines({{"P1", QStringLiteral("复方氨酚烷胺胶囊"), 2, 12.5}, {"P2", "VC", 1, 0}});
    // Widths count GBK bytes, two for a Chinese character: [ypmc,10] keeps five characters and
    // [dwmc,6] adds two blanks to 张三. Text is aligned left and cut at its end; figures are aligned
    // right and cut at their start, so 12.50 in width 2 leaves 50. An unknown name prints without
    // its marks, while an unclosed opening mark or a stray closing one stays as text.
    struct Case
    {
        const char *line;
        const char *expected;
    } cases[] = {
        {"[ypmc,10]|", "复方氨酚烷|"},
        {"[je,8]|", "   12.50|"},
        {"[ dwmc , 6 ]|", "dwmc  |"}, // the name keeps its blank: an unknown name prints bare
        {"[dwmc,6]|[id]", "张三  |LS0001"},
        {"[rq]", "2026-12-21"},
        {"[zhj,6]", " 37.50"},
        {"单号[foo]结束", "单号foo结束"},
        {"[je,2]", "50"},
        {"[id", "[id"},
        {"a]b[id]", "a]bLS0001"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expand(h.get(), l.get(), QString::fromUtf8(c.line)), QString::fromUtf8(c.expected)) << c.line;

    // The second row has JE 0, which prints as nothing, yet a width still yields its four blanks
    // so that the columns after it stay in line.
    l->Next();
    EXPECT_EQ(expand(h.get(), l.get(), QStringLiteral("[je]")), QString());
    EXPECT_EQ(expand(h.get(), l.get(), QStringLiteral("[je,4]")), QStringLiteral("    "));

    Settings().PrintVarOpen = QStringLiteral("{");
    Settings().PrintVarClose = QStringLiteral("}");
    EXPECT_EQ(expand(h.get(), l.get(), QStringLiteral("[{id}] {ypmc,4}{dwmc}")), QStringLiteral("[LS0001] VC  张三"));
    // Brings back the square brackets, which the last check needs: with the braces still set,
    // [je,8.5] would be plain text and nothing would throw.
    ResetSession();

    EXPECT_THROW(expand(h.get(), l.get(), QStringLiteral("[je,8.5]")), BusinessError);
}

TEST(TicketTemplateFile, OversizedCountsAndWidthsAreRefused)
{
    auto h = header();
    auto l = lines({{"P1", "A", 1, 1}});
    const auto bytesOf = [&](const QString &text) {
        return TicketBytes(h.get(), l.get(), TicketTemplate::fromBytes(text.toUtf8()));
    };
    const QString largest = QStringLiteral("[Public]\nKH_BT=1000\nKH_BW=999\n[Title]\nCount=1000\n[Data]\nCount=1\nD0=[ypmc,1000]\n");
    // The terms follow the output: one break in the opening bytes plus KH_BT=1000, then 1000 title
    // lines that are empty because no T key exists, one data line, and KH_BW+1=1000 at the end.
    EXPECT_EQ(bytesOf(largest).count("\r\n"), 1001 + 1000 + 1 + 1000);

    // KH_BW=2147483647 is the largest 32-bit int, so adding the extra closing break to it would
    // overflow; the limit must be applied before that sum. Count=1001 is the first value refused.
    // A count is reported with its section and key, a width only by its number.
    const struct
    {
        QString text;
        const char *expected;
    } cases[] = {
        {QStringLiteral("[Public]\nKH_BT=2000000000\n"), "小票打印格式[Public]KH_BT=2000000000超过上限1000"},
        {QStringLiteral("[Public]\nKH_BW=2147483647\n"), "小票打印格式[Public]KH_BW=2147483647超过上限1000"},
        {QStringLiteral("[Data]\nCount=2000000000\n"), "小票打印格式[Data]Count=2000000000超过上限1000"},
        {QStringLiteral("[Footer]\nCount=1001\n"), "小票打印格式[Footer]Count=1001超过上限1000"},
        {QStringLiteral("[Title]\nCount=1\nT0=[dwmc,2000000000]\n"), "宽度2000000000超过上限1000"},
    };
    for (const auto &c : cases) {
        try {
            bytesOf(c.text);
            ADD_FAILURE() << "accepted " << c.text.toStdString();
        } catch (const BusinessError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.expected));
        }
    }
}

TEST(TicketTemplateFile, GbkAndUtf8TextAndQuotedBlanks)
{
    // The quotes protect the blanks around the text: ReadString drops the quotes and keeps the
    // blanks, while toBytes() must return the quotes too. Looking up title and t0 shows that case
    // does not matter.
    const QByteArray gbk = text::toGbk(QStringLiteral("[Title]\r\nCount=1\r\nT0=\"  欢迎光临  \"\r\n"));
    TicketTemplate t = TicketTemplate::fromBytes(gbk);
    EXPECT_FALSE(t.IsUtf8());
    EXPECT_EQ(t.ReadString(QStringLiteral("title"), QStringLiteral("t0")), QStringLiteral("  欢迎光临  "));
    EXPECT_EQ(t.ReadInteger(QStringLiteral("Title"), QStringLiteral("Count")), 1);
    EXPECT_EQ(t.toBytes(), gbk);

    const QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + QStringLiteral("[Public]\nXPPort=驱动\n").toUtf8();
    TicketTemplate u = TicketTemplate::fromBytes(utf8);
    EXPECT_TRUE(u.IsUtf8());
    EXPECT_EQ(u.ReadString(QStringLiteral("Public"), QStringLiteral("XPPort")), QStringLiteral("驱动"));
    EXPECT_EQ(u.ReadInteger(QStringLiteral("Public"), QStringLiteral("XPPort"), 7), 7);
}

// Fixture in which LPT1 is an ordinary file and LPT2 a path that does not exist, so a test chooses
// success or failure through the template's XPPort. Tests can also remap a port in the ini before
// they print.
class ReceiptTest : public testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it must be
        // checked here before anything the base prepares is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_port = programFolder() + QStringLiteral("/lp-file");
        QFile f(m_port);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("LPT1"), m_port);
        FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("LPT2"), programFolder() + QStringLiteral("/missing"));
    }

    QByteArray printed() const
    {
        // An unreadable file gives a non-empty text, because an empty array would satisfy the
        // tests that expect nothing to be printed.
        QFile f(m_port);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
    }

    static TicketTemplate receipt(const QString &dataLine0)
    {
        return TicketTemplate::fromBytes(text::toGbk(QStringLiteral("[Public]\r\nXPPort=LPT1\r\nKH_BT=0\r\nKH_BW=2\r\nQZ_Auto=1\r\n"
                                                                    "[Title]\r\nCount=1\r\nT0=客户:[dwmc]\r\n"
                                                                    "[Data]\r\nCount=2\r\nD0=%1\r\nD1=[sl,3]\r\n"
                                                                    "[Footer]\r\nCount=1\r\nF0=合计[zhj]\r\n")
                                                         .arg(dataLine0)));
    }

    QString m_port;
};

TEST_P(ReceiptTest, PrintTicketWritesTheReceiptBytes)
{
    auto h = header();
    auto l = lines({{"P1", QStringLiteral("阿莫西林"), 2, 12.5}, {"P2", "VC", 1, 3}, {"P3", QStringLiteral("维生素"), 10, 22}});
    // Starts from the last row to show that printing covers all rows wherever the cursor was;
    // afterwards it stands on row 1.
    l->Last();
    ASSERT_TRUE(PrintTicket(h.get(), l.get(), receipt(QStringLiteral("[ypmc,8][je,6]"))));

    QByteArray expected("\x1C\x26\r\n", 4);
    // Each detail row gives D0, then D1. 阿莫西林 fills its eight bytes and 12.50 gets one leading
    // blank to reach six. VC is padded with six blanks and 3.00 brings two more, hence eight
    // between them. SL prints without decimals, JE with two.
    expected += text::toGbk(QStringLiteral("客户:张三\r\n"
                                           "阿莫西林 12.50\r\n  2\r\n"
                                           "VC        3.00\r\n  1\r\n"
                                           "维生素   22.00\r\n 10\r\n"
                                           "合计37.50\r\n"));
    expected += QByteArray("\r\n\r\n\r\n\x1B\x69\x1C\x2E", 10);
    EXPECT_EQ(printed(), expected);
    EXPECT_EQ(l->RecNo(), 1);
}

TEST_P(ReceiptTest, BadWidthOrMissingPortPrintsNothing)
{
    auto h = header();
    auto l = lines({{"P1", "A", 1, 1}, {"P2", "B", 1, 1}});
    // The title line ahead of the bad width is valid, yet nothing reaches the file: the receipt
    // must be expanded completely before the first byte is sent.
    EXPECT_THROW(PrintTicket(h.get(), l.get(), receipt(QStringLiteral("[ypmc,x]"))), BusinessError);
    EXPECT_TRUE(printed().isEmpty());

    TicketTemplate lpt2 = receipt(QStringLiteral("[ypmc]"));
    lpt2.WriteString(QStringLiteral("Public"), QStringLiteral("XPPort"), QStringLiteral("LPT2"));
    lumora::testing::ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("打印失败！原因：未能打开LPT2端口！"), ui::Answer::Ok).withCaption(QStringLiteral("提示"));
    EXPECT_FALSE(PrintTicket(h.get(), l.get(), lpt2));
    EXPECT_TRUE(printed().isEmpty());
}

// LPT3 is mapped to no device here and its usual one (/dev/lp1) is missing: no receipt printer.
// The receipts are kept as text in the program folder, every copy in one file, and the cashier is
// told where once; 0 copies or fewer print one.
TEST_P(ReceiptTest, WithoutAReceiptPrinterTheReceiptsAreKeptInTheProgramFolder)
{
    if (QFileInfo::exists(QStringLiteral("/dev/lp1")))
        GTEST_SKIP() << "this computer has a printer on LPT3";
    auto h = header();
    auto l = lines({{"P1", QStringLiteral("阿莫西林"), 2, 12.5}, {"P2", "VC", 1, 3}});
    TicketTemplate tpl = receipt(QStringLiteral("[ypmc,8][je,6]"));
    tpl.WriteString(QStringLiteral("Public"), QStringLiteral("XPPort"), QStringLiteral("LPT3"));
    const QString file = programFolder() + QStringLiteral("/小票/LS0001.txt");
    EXPECT_EQ(TicketFilePath(h.get()), file);
    const QString one = TicketText(h.get(), l.get(), tpl);
    ASSERT_TRUE(one.contains(QStringLiteral("合计37.50")));
    const struct
    {
        // All cases print to the same file, so the exact comparison also proves that a print
        // replaces the earlier content: appending would leave two receipts after the second case.
        int copies, kept;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {2, 2}};
    for (const auto &c : cases) {
        lumora::testing::ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("没有找到小票打印机(LPT3)，小票已保存到文件：\n") + file, ui::Answer::Ok)
            .withCaption(QStringLiteral("提示"));
        EXPECT_TRUE(PrintTicket(h.get(), l.get(), tpl, nullptr, c.copies)) << c.copies;
        QFile kept(file);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(kept.readAll()), one.repeated(c.kept)) << c.copies;
    }
    EXPECT_TRUE(printed().isEmpty());

    // A port mapped to a device that is not there is an error, not a missing printer.
    FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("LPT3"), programFolder() + QStringLiteral("/gone"));
    // The loop left this file behind; unless it is removed, the last check could not tell whether
    // the failed print wrote one.
    QFile::remove(file);
    lumora::testing::ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("打印失败！原因：未能打开LPT3端口！"), ui::Answer::Ok);
    EXPECT_FALSE(PrintTicket(h.get(), l.get(), tpl));
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_P(ReceiptTest, APrinterPortThatDoesNotAnswerIsReportedOnceAndAReadOneGetsTheReceipt)
{
    lumora::testing::NamedPipe unread, read;
    ASSERT_TRUE(unread.ok() && read.ok());
    auto h = header();
    auto l = lines({{"P1", "A", 1, 1}});
    const TicketTemplate tpl = receipt(QStringLiteral("[ypmc]"));

    // Nobody has opened this pipe for reading. That must be reported as a port that does not
    // respond, not as one that cannot be opened.
    FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("LPT1"), unread.path());
    {
        lumora::testing::ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("打印失败！原因：LPT1端口没有响应！"), ui::Answer::Ok).withCaption(QStringLiteral("提示"));
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(PrintTicket(h.get(), l.get(), tpl));
        EXPECT_LT(t.elapsed(), devices::kDeviceWriteTimeoutMs);
        EXPECT_EQ(responder.prompts().size(), 1);
    }

    // The reading end must be open before printing, or this pipe would be in the same state as the
    // first.
    read.openReader();
    FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("LPT1"), read.path());
    lumora::testing::ScriptedResponder responder;
    ASSERT_TRUE(PrintTicket(h.get(), l.get(), tpl));
    EXPECT_EQ(read.read(), TicketBytes(h.get(), l.get(), tpl));
}

TEST_P(ReceiptTest, DriverPortSendsOneRawJobThroughLp)
{
    // The script takes the place of lp. It saves its arguments and copies the file named by the
    // last one, so the job can be compared even if the caller deletes its own file afterwards.
    const QString script = programFolder() + QStringLiteral("/fake-lp");
    const QString out = programFolder() + QStringLiteral("/job");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1.args'\nfor a; do last=$a; done\ncp \"$last\" '%1'\n").arg(out).toUtf8());
        // Closing writes out buffered content, and Linux refuses to run a file that is still open
        // for writing. A newly created file is not executable, hence the added permission.
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("LpProgram"), script);
    TicketTemplate tpl = receipt(QStringLiteral("[ypmc]"));
    tpl.WriteString(QStringLiteral("Public"), QStringLiteral("XPPort"), QStringLiteral("驱动"));
    tpl.WriteString(QStringLiteral("Public"), QStringLiteral("XPPrinter"), QStringLiteral("POS58"));
    auto h = header();
    auto l = lines({{"P1", "A", 1, 1}});
    ASSERT_TRUE(PrintTicket(h.get(), l.get(), tpl));
    QFile job(out), args(out + QStringLiteral(".args"));
    ASSERT_TRUE(job.open(QIODevice::ReadOnly));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(job.readAll(), TicketBytes(h.get(), l.get(), tpl));
    EXPECT_TRUE(args.readAll().startsWith("-d POS58 -o raw "));
    EXPECT_TRUE(printed().isEmpty());
}

TEST_P(ReceiptTest, EditorLoadsAndSavesTheTemplate)
{
    const QString path = programFolder() + QStringLiteral("/销售小票.qtf");
    {
        // KH_BT, QZ_Auto and the footer are left out to show what the editor falls back to.
        // Count=2 makes T5 a leftover that is neither shown nor kept on saving.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text::toGbk(QStringLiteral("[Public]\r\nXPPort=驱动\r\nXPPrinter=POS58\r\nKH_BW=2\r\n"
                                           "[Title]\r\nCount=2\r\nT0=欢迎\r\nT1=[dwmc]\r\nT5=stale\r\n[Data]\r\nCount=1\r\nD0=[ypmc]\r\n")));
    }
    TFormSetupXPFormat editor(nullptr, path);
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("小票打印格式设计 - ") + path);
    EXPECT_EQ(editor.PortBox()->currentText(), QStringLiteral("驱动"));
    EXPECT_EQ(editor.BlankBeforeEdit()->text(), QStringLiteral("0"));
    EXPECT_EQ(editor.BlankAfterEdit()->text(), QStringLiteral("2"));
    EXPECT_FALSE(editor.CutBox()->isChecked());
    EXPECT_EQ(editor.TitleMemo()->toPlainText(), QStringLiteral("欢迎\n[dwmc]"));
    EXPECT_EQ(editor.DataMemo()->toPlainText(), QStringLiteral("[ypmc]"));
    EXPECT_TRUE(editor.FooterMemo()->toPlainText().isEmpty());

    editor.PortBox()->setCurrentText(QStringLiteral("LPT2"));
    editor.CutBox()->setChecked(true);
    // The final line break must not add a fourth line, so Count becomes 3, and the blanks before 二
    // have to survive saving.
    editor.TitleMemo()->setPlainText(QStringLiteral("一\n  二\n三\n"));
    {
        lumora::testing::ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        editor.tbSaveClick();
    }
    const TicketTemplate saved(path);
    EXPECT_FALSE(saved.IsUtf8());
    // The printer name belongs to the driver port, so saving with LPT2 removes the key instead of
    // leaving POS58 behind.
    EXPECT_FALSE(saved.ValueExists(QStringLiteral("Public"), QStringLiteral("XPPrinter")));
    EXPECT_EQ(saved.ReadString(QStringLiteral("Public"), QStringLiteral("XPPort")), QStringLiteral("LPT2"));
    EXPECT_EQ(saved.ReadString(QStringLiteral("Public"), QStringLiteral("QZ_Auto")), QStringLiteral("1"));
    EXPECT_EQ(saved.ReadSection(QStringLiteral("Title")), QStringList({"Count", "T0", "T1", "T2"}));
    EXPECT_EQ(saved.ReadString(QStringLiteral("Title"), QStringLiteral("Count")), QStringLiteral("3"));
    EXPECT_EQ(saved.ReadString(QStringLiteral("Title"), QStringLiteral("T1")), QStringLiteral("  二"));
    EXPECT_EQ(saved.ReadSection(QStringLiteral("Footer")), QStringList({"Count"}));
    EXPECT_EQ(saved.ReadString(QStringLiteral("Data"), QStringLiteral("D0")), QStringLiteral("[ypmc]"));
}

// The TEST_P cases run only through an instantiation such as this one; the plain TEST cases above
// do not depend on it.
LUMORA_INSTANTIATE_ENGINES(ReceiptTest);

} // namespace
} // namespace lumora::core
