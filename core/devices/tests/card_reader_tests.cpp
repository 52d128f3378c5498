/*
 * Runs the member-card and ID-card functions against fake reader libraries that log the calls made
 * to them, and compares the call sequence, the messages shown and the value returned.
 * CardReaderTest links the fakes into the program folder; FakeCard loads the same file and so
 * steers and reads the state that the program's calls change. The reader models go through
 * runCases with tables of Case rows, while the later tests cover settings, missing libraries, a
 * terminal pair and the filling of dataset rows. That state outlives a FakeCard, so a run has to
 * start from a new one or from reset().
 */
#include "core/devices/card_reader.h"

#include "core/devices/tests/device_fixture.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/text/gbk.h"
#include "testing/prompter.h"
#include "testing/pty_pair.h"

#include <QDir>
#include <QFile>
#include <QLibrary>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace lumora::core {
namespace {

const QString kFakes = QStringLiteral(LUMORA_FAKE_CARD_READERS);

QString u(const char *text) { return QString::fromUtf8(text); }

// Call sequences built in a test outlive its table.
const char *keep(const QByteArray &text)
{
    // A deque does not move its elements on push_back, so pointers returned earlier stay valid. In
    // a vector a short string keeps its text inside the object and would move with it when the
    // vector grows.
    static std::deque<std::string> kept;
    kept.push_back(text.toStdString());
    return kept.back().c_str();
}

// A terminal that passes bytes as they are, as a serial line does.
void makeRaw(const QString &path)
{
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    // A terminal starts in line mode, which holds input back until a newline and echoes it. The
    // card data in these tests has no newline, and its zero bytes must pass unchanged.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    ::close(fd);
}

// The controls of one model's fake library, on the same file the program loads.
class FakeCard
{
public:
    // The system loader keeps one instance per file, even when it is reached through a symbolic
    // link, so the fake steered here is the one the program calls. Destroying a QLibrary does not
    // unload it, hence the reset() for whatever an earlier test left behind.
    explicit FakeCard(CardReaderType type)
        : m_lib(kFakes + QLatin1Char('/') + devices::CardReaderDefaultLibrary(type))
    {
        EXPECT_TRUE(m_lib.load()) << m_lib.errorString().toStdString();
        reset();
    }
    void reset() { call<void (*)()>("fakeCardReset")(); }
    void image(const QByteArray &bytes, int at = 0)
    {
        call<void (*)(const char *, int, int)>("fakeCardImage")(bytes.constData(), at, int(bytes.size()));
    }
    void fail(const char *entry) { call<void (*)(const char *)>("fakeCardFail")(entry); }
    QString log() { return QString::fromUtf8(call<const char *(*)()>("fakeCardLog")()); }
    // Copies n bytes by length, not up to a terminator, so zero padding on the card can be
    // compared too.
    QByteArray memory(int at, int n) { return QByteArray(call<const char *(*)()>("fakeCardMemory")() + at, n); }

private:
    // F is the full function pointer type and has to match the fake's own signature, as the cast
    // cannot check it. A symbol that does not resolve throws with its name, which gtest reports as
    // a failure of the running test.
    template <class F>
    F call(const char *symbol)
    {
        auto f = reinterpret_cast<F>(m_lib.resolve(symbol));
        if (!f)
            throw std::runtime_error(symbol);
        return f;
    }
    QLibrary m_lib;
};

// The fakes stand in the program folder under the makers' names, sub-folders kept.
class CardReaderTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // An ASSERT that fails in SetUp keeps the test body from running, so a fake that could not
        // be linked is not mistaken for a fault in the reader code.
        for (const char *entry : {"DKQ-116D", "DKQ-A16D", "libHCE300_Api.so", "libYLE300_Api.so", "libMWIC_32.so",
                                  "libJBC2900.so", "libmwrf32.so", "libSURE32WC.so"})
            ASSERT_TRUE(QFile::link(kFakes + QLatin1Char('/') + QLatin1String(entry),
                                    folder() + QLatin1Char('/') + QLatin1String(entry)));
        // No real serial device takes part unless a test names one.
        for (int n = 1; n <= 8; ++n)
            setPublic(QStringLiteral("COM%1").arg(n), folder() + QStringLiteral("/no-port"));
    }
    // The program reads these keys again at each try: AMissingLibraryIsReportedAtEveryTry changes
    // the library name between calls and expects the new one to be used.
    void setReader(const QString &key, const QString &value)
    {
        FormDM->DefaultIni->WriteString(QLatin1String(kCardReaderSection), key, value);
    }
};

enum class Op { Read, Write };

// One run of a read or a write. failing names the library functions that are to fail, and log is
// the exact list of calls expected, in order and separated by blanks, so an extra, missing or
// reordered call fails the row. Without a message the run must be silent. The defaults let a row
// stop after its last value that differs.
struct Case
{
    const char *what;
    const char *port;
    Op op;
    std::vector<const char *> failing;
    const char *log;
    const char *result = "";       // the number read
    const char *message = nullptr; // the one message shown, if any
    const char *caption = "提示";
    bool warning = false;
};

// Runs all rows against one fake, with image placed at byte address at of its memory before each
// run. What a reader ought to return is cut from that image, so image, at and the expected result
// have to be changed together.
void runCases(CardReaderType type, const std::vector<Case> &cases, const QByteArray &image, int at)
{
    FakeCard fake(type);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A failure switched on for one row must be gone in the next, and the log has to start
        // empty because it is compared as a whole.
        fake.reset();
        fake.image(image, at);
        for (const char *entry : c.failing)
            fake.fail(entry);
        QList<lumora::testing::ScriptedPrompter::Prompt> prompts;
        QString read;
        {
            lumora::testing::ScriptedPrompter prompter;
            if (c.message)
                prompter.expectMessage(u(c.message), ui::Answer::Ok)
                    .withCaption(u(c.caption))
                    .withIcon(c.warning ? ui::Icon::Warning : ui::Icon::None);
            const CardReaderSetup setup{CardReaderTypeText(type), QString::fromLatin1(c.port)};
            // The write is expected to return true only if the row's message is the success text;
            // a row with another message or none expects false. The numbers 5678 and 000123 are
            // fixed, so they are what a write log shows.
            if (c.op == Op::Read)
                read = ReadMemberCardNumber(nullptr, setup);
            else
                EXPECT_EQ(WriteMemberCard(nullptr, QStringLiteral("5678"), QStringLiteral("000123"), setup),
                          c.message && u(c.message) == u("写卡成功！"));
            // Copied out because the prompter ends with this block while the count is checked
            // after it.
            prompts = prompter.prompts();
        }
        // Checks the count as well as the text, so a second message after the expected one fails
        // the row.
        EXPECT_EQ(prompts.size(), c.message ? 1 : 0);
        EXPECT_EQ(fake.log(), QString::fromLatin1(c.log));
        EXPECT_EQ(read, QString::fromLatin1(c.result));
    }
}

// After a successful Open, Close follows even when the read or write fails; after a failed Open
// nothing more is called. A port without a usable number, COMx or an empty one, touches no library
// function and shows nothing, hence the empty logs.
TEST_F(CardReaderTest, MagneticStripe)
{
    const char *open = "Open(3) SetTrack2Density(0) SetRecordFormat(0) SetShowDialog(1)";
    // The calls shared by the rows go in front of the part that differs. keep() is needed because
    // a Case holds bare pointers and the joined text is a temporary.
    auto seq = [&](const char *rest) { return keep((QByteArray(open) + ' ' + rest).constData()); };
    runCases(CardReaderType::HCE300,
             {
                 {"read", "COM3", Op::Read, {}, seq("Read(2) Close"), "8800766550"},
                 {"read fails", "COM3", Op::Read, {"Read"}, seq("Read(2) Close"), "", "读取会员卡号失败！"},
                 {"open fails", "COM3", Op::Read, {"Open"}, "Open(3)", "", "打开读卡器失败,请检查设备！"},
                 {"write", "COM3", Op::Write, {}, seq("Write(2,5678) Close"), "", "写卡成功！"},
                 {"write fails", "COM3", Op::Write, {"Write"}, seq("Write(2,5678) Close"), "", "写卡失败！"},
                 {"COM with letters", "COMx", Op::Read, {}, ""},
                 {"no port", "", Op::Read, {}, ""},
             },
             "8800766550", 0);
    // COM3 was opened as 3 above, while USB has no number and is opened as 0.
    runCases(CardReaderType::YLE300,
             {{"USB is port 0", "USB", Op::Read, {},
               "Open(0) SetTrack2Density(0) SetRecordFormat(0) SetShowDialog(1) Read(2) Close", "8800766550"}},
             "8800766550", 0);
    // No message is scripted, so these two must stay silent: HCE-300 with a hyphen is not a known
    // type text, and an empty type means that no reader is set up.
    lumora::testing::ScriptedPrompter silent;
    EXPECT_EQ(ReadMemberCardNumber(nullptr, {QStringLiteral("HCE-300"), QStringLiteral("COM1")}), QString());
    EXPECT_FALSE(WriteMemberCard(nullptr, QStringLiteral("1"), {}, {QString(), QStringLiteral("COM1")}));
    EXPECT_TRUE(silent.prompts().isEmpty());
}

TEST_F(CardReaderTest, ContactChip4442)
{
    // Here the port counts from zero, so COM3 becomes 2. Once auto_init has given handle 7, every
    // path ends in ic_exit(7), and dv_beep is called only after success. The image holds 21 digits
    // at address 32, of which a read takes the first 15.
    const char *unlock = "auto_init(2,9600) get_status chk_4442 asc_hex(FFFFFF) csc_4442(3,FFFFFF)";
    auto seq = [&](const char *rest) { return keep((QByteArray(unlock) + ' ' + rest).constData()); };
    runCases(CardReaderType::YLE4442,
             {
                 {"read", "COM3", Op::Read, {}, seq("srd_4442(32,15) dv_beep(20) ic_exit(7)"), "880076655012345"},
                 {"no card", "COM3", Op::Read, {"get_status"}, "auto_init(2,9600) get_status ic_exit(7)", "",
                  "读卡器无卡！", "提示：", true},
                 {"wrong card", "COM3", Op::Write, {"chk_4442"}, "auto_init(2,9600) get_status chk_4442 ic_exit(7)", "",
                  "IC卡类型不正确!", "提示：", true},
                 {"wrong code", "COM3", Op::Read, {"csc_4442"}, seq("ic_exit(7)"), "", "密码错误！", "提示：", true},
                 {"read fails", "COM3", Op::Read, {"srd_4442"}, seq("srd_4442(32,15) ic_exit(7)"), "", "读取会员卡号失败！"},
                 {"write", "COM3", Op::Write, {}, seq("swr_4442(32,21) dv_beep(20) ic_exit(7)"), "", "写卡成功！"},
                 {"write fails", "COM3", Op::Write, {"swr_4442"}, seq("swr_4442(32,21) ic_exit(7)"), "", "写卡失败！"},
                 {"no handle", "COM3", Op::Read, {"auto_init"}, "auto_init(2,9600)", "", "打开读卡器失败,请检查设备！"},
             },
             "880076655012345678901", 32);
}

TEST_F(CardReaderTest, ContactChip4442WritesTwentyOneBytesAndReadsFifteen)
{
    FakeCard fake(CardReaderType::YLE4442);
    // Filled with x so that a write outside its range would show on either side.
    fake.image(QByteArray(64, 'x'));
    const CardReaderSetup setup{QStringLiteral("YLE4442"), QStringLiteral("COM1")};
    {
        lumora::testing::ScriptedPrompter prompter;
        prompter.expectMessage(u("写卡成功！"), ui::Answer::Ok);
        ASSERT_TRUE(WriteMemberCard(nullptr, QStringLiteral("88007665501234567"), {}, setup));
    }
    // The number, zero-padded to 21 bytes from address 32; nothing around it touched.
    EXPECT_EQ(fake.memory(31, 23), QByteArray("x88007665501234567\0\0\0\0x", 23));
    // Reading asks for 15 bytes only, so the last two of the 17 digits do not come back.
    EXPECT_EQ(ReadMemberCardNumber(nullptr, setup), QStringLiteral("880076655012345"));
}

TEST_F(CardReaderTest, Contactless)
{
    // COM3 gives port 0 here, and so does USB in the tests below, unlike the contact chip reader
    // where COM3 gives 2.
    const char *unlock = "rf_init(0,9600) rf_get_status rf_load_key_hex(0,1,FFFFFFFFFFFF) rf_card(1) rf_authentication(0,1)";
    auto seq = [&](const char *rest) { return keep((QByteArray(unlock) + ' ' + rest).constData()); };
    // A block is written as 32 hex digits with f as filler: 5678 takes four and 28 follow. The
    // read has to drop the filler again to return 5678. The fake keeps block 4 at offset 4 * 32 =
    // 128, where the image is placed.
    const QByteArray written = "5678" + QByteArray(28, 'f');
    runCases(CardReaderType::URFR330,
             {
                 {"read", "COM3", Op::Read, {}, seq("rf_read_hex(4) rf_beep(20) rf_exit(9)"), "5678"},
                 {"no version", "COM3", Op::Read, {"rf_get_status"}, "rf_init(0,9600) rf_get_status rf_exit(9)", "",
                  "获取硬件版本号失败！"},
                 {"key refused", "COM3", Op::Read, {"rf_load_key_hex"},
                  "rf_init(0,9600) rf_get_status rf_load_key_hex(0,1,FFFFFFFFFFFF) rf_exit(9)", "", "加载密码失败！"},
                 {"no serial", "COM3", Op::Read, {"rf_card"},
                  "rf_init(0,9600) rf_get_status rf_load_key_hex(0,1,FFFFFFFFFFFF) rf_card(1) rf_exit(9)", "",
                  "获取IC卡系列号失败！"},
                 {"not authenticated", "COM3", Op::Read, {"rf_authentication"}, seq("rf_exit(9)"), "",
                  "验证IC卡密码失败！", "提示：", true},
                 {"read fails", "COM3", Op::Read, {"rf_read_hex"}, seq("rf_read_hex(4) rf_exit(9)"), "", "读取会员卡号失败！"},
                 // Writing does not ask for the version.
                 {"write", "COM3", Op::Write, {},
                  keep(("rf_init(0,9600) rf_load_key_hex(0,1,FFFFFFFFFFFF) rf_card(1) rf_authentication(0,1) "
                          "rf_write_hex(4," + written + ") rf_beep(20) rf_exit(9)").constData()),
                  "", "写卡成功！"},
                 {"no handle", "COM3", Op::Write, {"rf_init"}, "rf_init(0,9600)", "", "打开读卡器失败,请检查设备！"},
             },
             written, 4 * 32);
}

TEST_F(CardReaderTest, ContactlessCardWrittenWith5678ReadsBack5678)
{
    FakeCard fake(CardReaderType::URFR330);
    const CardReaderSetup setup{QStringLiteral("URF-R330"), QStringLiteral("USB")};
    {
        lumora::testing::ScriptedPrompter prompter;
        prompter.expectMessage(u("写卡成功！"), ui::Answer::Ok);
        ASSERT_TRUE(WriteMemberCard(nullptr, QStringLiteral("5678"), {}, setup));
    }
    EXPECT_EQ(fake.memory(4 * 32, 32), "5678" + QByteArray(28, 'f'));
    EXPECT_EQ(ReadMemberCardNumber(nullptr, setup), QStringLiteral("5678"));
}

TEST_F(CardReaderTest, AContactlessCardTakesOnlyNumbersThatReadBackAsWritten)
{
    FakeCard fake(CardReaderType::URFR330);
    const CardReaderSetup setup{QStringLiteral("URF-R330"), QStringLiteral("USB")};
    // One number for each reason to refuse: F is the filler digit and could not be told from
    // padding, the hyphen is no hex digit, and 33 digits do not fit the 32 of a block.
    for (const QString &number : {QStringLiteral("56F8"), QStringLiteral("88-01"), QString(33, QLatin1Char('1'))}) {
        SCOPED_TRACE(number.toStdString());
        fake.reset();
        lumora::testing::ScriptedPrompter prompter;
        prompter.expectMessage(u("非接触卡的卡号只能由数字和字母A～E组成，最长32位！"), ui::Answer::Ok);
        EXPECT_FALSE(WriteMemberCard(nullptr, number, {}, setup));
        // The reader is opened before the number is checked, so it has to be released again, but
        // no command for the card is sent.
        EXPECT_EQ(fake.log(), QStringLiteral("rf_init(0,9600) rf_exit(9)"));
    }
}

// A missing card is reported differently by direction: reading shows a warning icon and the
// caption 提示：, writing shows no icon and the caption 演示. The rows hold both forms, so merging the
// two paths would fail here. The image has 22 characters from address 120, and the final xx must
// stay out of the 20 that are read.
TEST_F(CardReaderTest, SureChip)
{
    const char *unlock = "init_com(2) sele_card(43) power_on chk_sc(0,2,FFFF)";
    auto seq = [&](const char *rest) { return keep((QByteArray(unlock) + ' ' + rest).constData()); };
    runCases(CardReaderType::SURE7AS,
             {
                 {"read", "COM3", Op::Read, {}, seq("rd_str(1,120,20) close_com"), "88007665501234567890"},
                 {"no card on read", "COM3", Op::Read, {"power_on"}, "init_com(2) sele_card(43) power_on close_com", "",
                  "读写器中无卡！", "提示：", true},
                 {"no card on write", "COM3", Op::Write, {"power_on"}, "init_com(2) sele_card(43) power_on close_com", "",
                  "读写器中无卡！", "演示"},
                 {"wrong code", "COM3", Op::Read, {"chk_sc"}, seq("close_com"), "", "密码错误", "演示"},
                 {"read fails", "COM3", Op::Read, {"rd_str"}, seq("rd_str(1,120,20) close_com"), "", "读卡错误！", "演示"},
                 {"write", "COM3", Op::Write, {}, seq("wr_str(1,120,20) close_com"), "", "写卡成功！"},
                 {"write fails", "COM3", Op::Write, {"wr_str"}, seq("wr_str(1,120,20) close_com"), "", "写卡错误！", "演示"},
                 {"port refused", "COM3", Op::Read, {"init_com"}, "init_com(2)", "", "串口初始化错误！", "提示：", true},
             },
             "88007665501234567890xx", 120);
}

// Builds the 256-byte text record of an ID card, with each field at a fixed byte offset and zeros
// between fields. The text goes in as GBK, two bytes for a Chinese character, so offsets count
// bytes and not characters.
QByteArray idRecord(const char *birth)
{
    QByteArray r(256, '\0');
    auto put = [&](int at, const QString &text) {
        const QByteArray b = text::toGbk(text);
        // Replaces as many bytes as it puts in, so the record keeps its length and later offsets
        // stay right.
        r.replace(at, b.size(), b);
    };
    put(0, u("张三"));
    put(32, u("男"));
    put(38, u("汉"));
    put(58, QString::fromLatin1(birth));
    put(76, u("北京市东城区一号"));
    // The blanks and the small x are there on purpose: the tests expect 11010519841123001X,
    // trimmed and in capitals.
    put(148, QStringLiteral("  11010519841123001x  "));
    return r;
}

TEST_F(CardReaderTest, IdCardReaders)
{
    // COM2 is port 2 for this reader, with no shift to zero. Syn_SendSound follows only a
    // successful read, and Syn_ClosePort follows every port that was opened.
    const char *find116 = "Syn_OpenPort(2) Syn_StartFindIDCard(2) Syn_SelectIDCard(2) Syn_ReadMsg(2,0)";
    runCases(CardReaderType::DKQ116D,
             {
                 {"read", "COM2", Op::Read, {},
                  keep((QByteArray(find116) + " Syn_SendSound(0) Syn_ClosePort(2)").constData()), "11010519841123001X"},
                 {"read fails", "COM2", Op::Read, {"Syn_ReadMsg"},
                  keep((QByteArray(find116) + " Syn_ClosePort(2)").constData()), "", "读取会员身份证失败！"},
                 {"open fails", "COM2", Op::Read, {"Syn_OpenPort"}, "Syn_OpenPort(2)", "", "打开读卡器失败,请检查设备！"},
                 {"writes nothing", "COM2", Op::Write, {}, "Syn_OpenPort(2) Syn_ClosePort(2)", "", "写卡失败！"},
             },
             idRecord("19841123"), 0);
    // This model asks Syn_FindReader for its port and uses the 4 it gets, whether the setup says
    // COM2 or USB. Both ID-card models answer a write by opening and closing the port and
    // reporting failure, since they have no write call.
    runCases(CardReaderType::DKQA16D,
             {
                 {"read on the port found", "COM2", Op::Read, {},
                  "Syn_FindReader Syn_OpenPort(4) Syn_SetSexType(1) Syn_SetNationType(1) Syn_SetBornType(2) "
                  "Syn_SetUserLifeBType(3) Syn_SetUserLifeEType(4,1) Syn_SetMaxRFByte(4,80,0) Syn_StartFindIDCard(4) "
                  "Syn_SelectIDCard(4) Syn_ReadMsg(4,0) Syn_ClosePort(4)",
                  "11010519841123001X"},
                 {"no reader", "COM2", Op::Read, {"Syn_FindReader"}, "Syn_FindReader", "", "没有找到读卡器,请检查设备！"},
                 {"writes nothing", "USB", Op::Write, {}, "Syn_FindReader Syn_OpenPort(4) Syn_ClosePort(4)", "",
                  "写卡失败！"},
             },
             idRecord("1984.11.23"), 0);
}

TEST_F(CardReaderTest, CardClock)
{
    // The card number is six characters at offset 19 of a 251-character record; the zeros around
    // it show that nothing else is taken in.
    QByteArray record(251, '0');
    record.replace(19, 6, "000123");
    const char *open = "Open_ComX(COM3,9600) SearchAR(0) SearchAR(1) SearchAR(2)";
    auto seq = [&](const char *rest) { return keep((QByteArray(open) + ' ' + rest).constData()); };
    // Clock numbers are tried from 0 and the search stops at the first that answers, 2 in this
    // fake, which the later calls then carry. If none answers, 0 to 10 are tried, eleven calls,
    // and the port is closed.
    QByteArray searched = "Open_ComX(COM3,9600)";
    for (int i = 0; i <= 10; ++i)
        searched += " SearchAR(" + QByteArray::number(i) + ")";
    // A read takes the record and then clears it from the clock; if clearing fails, no number is
    // returned although the record was read. The write log is the one place where the second
    // number, 000123, reaches a library.
    runCases(CardReaderType::JBC2900,
             {
                 {"read", "COM3", Op::Read, {}, seq("StorageMode(2,0) ReadRamOne(2) ClearRam(2) Close_ComX"), "000123"},
                 {"no record", "COM3", Op::Read, {"ReadRamOne"}, seq("StorageMode(2,0) ReadRamOne(2) Close_ComX"), "",
                  "读取记录失败,请检查设备！"},
                 {"not cleared", "COM3", Op::Read, {"ClearRam"},
                  seq("StorageMode(2,0) ReadRamOne(2) ClearRam(2) Close_ComX"), "", "清除卡钟数据失败,请检查设备！"},
                 {"write", "COM3", Op::Write, {},
                  seq("SetMode(2,1) WriteCardIDRegister(2,5678,000123,000000,D,1) Close_ComX"), "", "写卡成功！"},
                 {"no clock", "COM3", Op::Read, {"SearchAR"}, keep((searched + " Close_ComX").constData()), "",
                  "搜索卡钟失败,请检查设备！"},
                 {"port refused", "COM3", Op::Read, {"Open_ComX"}, "Open_ComX(COM3,9600)", "", "打开读卡器失败,请检查设备！"},
             },
             record, 0);
}

// Each chip reader has its own key setting, and the value must reach the library call in place of
// the default seen in the logs above.
TEST_F(CardReaderTest, ChipKeysAreSettings)
{
    setReader(QStringLiteral("Key4442"), QStringLiteral("A1B2C3"));
    setReader(QStringLiteral("KeyContactless"), QStringLiteral("0123456789AB"));
    setReader(QStringLiteral("KeySure"), QStringLiteral("1234"));
    struct
    {
        CardReaderType type;
        const char *seen;
    } cases[] = {{CardReaderType::YLE4442, "csc_4442(3,A1B2C3)"},
                 {CardReaderType::URFR330, "rf_load_key_hex(0,1,0123456789AB)"},
                 {CardReaderType::SURE7AS, "chk_sc(0,2,1234)"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(CardReaderTypeText(c.type).toStdString());
        FakeCard fake(c.type);
        // 512 digits cover the addresses that all three models read, so each read succeeds and
        // shows no message.
        fake.image(QByteArray(512, '1'));
        ReadMemberCardNumber(nullptr, {CardReaderTypeText(c.type), QStringLiteral("COM1")});
        EXPECT_TRUE(fake.log().contains(QLatin1String(c.seen))) << fake.log().toStdString();
    }
}

TEST_F(CardReaderTest, AMissingLibraryIsReportedAtEveryTry)
{
    const CardReaderSetup setup{QStringLiteral("HCE300"), QStringLiteral("COM1")};
    FakeCard fake(CardReaderType::HCE300);
    fake.image("42");
    // A library lacking one of the functions counts as missing, as does no file at all.
    for (const QString &name : {kFakes + QStringLiteral("/partial/HCE300_Api"), QStringLiteral("nowhere/HCE300_Api")}) {
        setReader(QStringLiteral("HCE300"), name);
        lumora::testing::ScriptedPrompter prompter;
        // Two messages, one for the read and one for the write below: a failure reported once is
        // reported again at the next try.
        for (int i = 0; i < 2; ++i)
            prompter.expectMessage(u("打开读卡器接口(HCE300_Api.dll)失败！"), ui::Answer::Ok).withCaption(u("提示"));
        EXPECT_EQ(ReadMemberCardNumber(nullptr, setup), QString());
        EXPECT_FALSE(WriteMemberCard(nullptr, QStringLiteral("1"), {}, setup));
    }
    // The complete fake was loaded all along, so the empty log shows that the program did not fall
    // back to it.
    EXPECT_EQ(fake.log(), QString());
    // Nothing is kept of the failures: the right name loads at the next try.
    setReader(QStringLiteral("HCE300"), kFakes + QStringLiteral("/HCE300_Api"));
    EXPECT_EQ(ReadMemberCardNumber(nullptr, setup), QStringLiteral("42"));
}

TEST_F(CardReaderTest, SerialReadersWorkOverTheConfiguredPortsDeviceFile)
{
    lumora::testing::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Must come before any card data is sent, since the terminal would treat it as typed lines
    // otherwise.
    makeRaw(pty.slavePath());
    setPublic(QStringLiteral("COM3"), pty.slavePath());
    const CardReaderSetup setup{QStringLiteral("YLE4442"), QStringLiteral("COM3")};
    FakeCard fake(CardReaderType::YLE4442);

    // The card's memory as the reader sends it, from address 0.
    ASSERT_TRUE(pty.write(QByteArray(32, '\0') + "880076655012345"));
    // The data was sent beforehand and waits in the terminal, as the read blocks this thread. The
    // 32 zeros stand for addresses 0 to 31, so the 15 digits begin at address 32, where the number
    // is read.
    EXPECT_EQ(ReadMemberCardNumber(nullptr, setup), QStringLiteral("880076655012345"));
    EXPECT_EQ(pty.speed(), 9600);

    {
        lumora::testing::ScriptedPrompter prompter;
        prompter.expectMessage(u("写卡成功！"), ui::Answer::Ok);
        EXPECT_TRUE(WriteMemberCard(nullptr, QStringLiteral("5678"), {}, setup));
    }
    // The number arrives padded to the same 21 bytes as on a card: 4 digits and 17 zeros.
    EXPECT_EQ(pty.read(21), QByteArray("5678") + QByteArray(17, '\0'));

    // A reader that sends nothing.
    lumora::testing::ScriptedPrompter prompter;
    prompter.expectMessage(u("读取会员卡号失败！"), ui::Answer::Ok).withCaption(u("提示"));
    EXPECT_EQ(ReadMemberCardNumber(nullptr, setup), QString());
    // The log has grown over all three operations, so only its end is compared. No dv_beep stands
    // between the read and ic_exit, as after any failed read.
    EXPECT_TRUE(fake.log().endsWith(QLatin1String("srd_4442(32,15) ic_exit(7)"))) << fake.log().toStdString();
}

// One dataset row with the columns a caller's table may have.
std::unique_ptr<db::Dataset> row(const QStringList &columns)
{
    auto ds = std::make_unique<db::Dataset>();
    for (const QString &c : columns)
        ds->AddField(c, db::FieldType::String, 80);
    // The fields have to be defined before the dataset is created. Append and Post then leave one
    // row of empty values to be filled.
    ds->CreateDataSet();
    ds->Append();
    ds->Post();
    return ds;
}

// Empty columns are left out, so an expected text also states which columns must stay blank.
QString filled(db::Dataset &ds)
{
    QStringList out;
    for (const QString &name : ds.FieldNames())
        if (!ds.FieldByName(name).AsString().isEmpty())
            out << name + QLatin1Char('=') + ds.FieldByName(name).AsString();
    return out.join(QLatin1Char(' '));
}

// The columns filled depend on the model as well as the mode. In member mode XM and SFZ stay blank
// for both models; in prescription mode DKQ-A16D leaves SFZH blank, and in customer mode XB and
// SR. The table pins these differences, so a shared mapping for both models would fail.
TEST_F(CardReaderTest, AReadIdCardFillsTheColumnsOfItsModeAndModel)
{
    const QString all = u("MC=张三 XB=男 SR=1984-11-23 DZ=北京市东城区一号");
    struct
    {
        CardReaderType type;
        IdCardMode mode;
        QStringList columns;
        QString person;
    } cases[] = {
        {CardReaderType::DKQ116D, IdCardMode::Member, {"MC", "XM", "SFZ", "XB", "SR", "DZ"}, all},
        {CardReaderType::DKQA16D, IdCardMode::Member, {"MC", "XM", "SFZ", "XB", "SR", "DZ"}, all},
        {CardReaderType::DKQ116D, IdCardMode::Prescription, {"XM", "SFZH", "XB", "SR", "DZ"},
         u("XM=张三 SFZH=11010519841123001X XB=男 SR=1984-11-23 DZ=北京市东城区一号")},
        {CardReaderType::DKQA16D, IdCardMode::Prescription, {"XM", "SFZH", "XB", "SR", "DZ"},
         u("XM=张三 XB=男 SR=1984-11-23 DZ=北京市东城区一号")},
        {CardReaderType::DKQ116D, IdCardMode::Customer, {"MC", "SFZ", "XB", "SR", "DZ"},
         u("MC=张三 SFZ=11010519841123001X XB=男 SR=1984-11-23 DZ=北京市东城区一号")},
        {CardReaderType::DKQA16D, IdCardMode::Customer, {"MC", "SFZ", "XB", "SR", "DZ"},
         u("MC=张三 SFZ=11010519841123001X DZ=北京市东城区一号")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((CardReaderTypeText(c.type) + QString::number(int(c.mode))).toStdString());
        // Both spellings of the birth date have to end up as 1984-11-23, whichever model delivers
        // them.
        for (const char *birth : {"19841123", "1984.11.23"}) {
            FakeCard fake(c.type);
            fake.image(idRecord(birth));
            auto person = row(c.columns);
            auto card = row({QStringLiteral("CARD"), QStringLiteral("KHBM")});
            ASSERT_TRUE(ReadIdCardInto(nullptr, *person, card.get(), c.mode, {CardReaderTypeText(c.type), QStringLiteral("COM1")}));
            // The row is left in Edit, not posted, so the caller still decides whether to post or
            // cancel.
            EXPECT_EQ(person->State(), db::DatasetState::Edit);
            EXPECT_EQ(filled(*person), c.person);
            // KHBM is offered too but must stay blank; only CARD takes the ID number.
            EXPECT_EQ(filled(*card), QStringLiteral("CARD=11010519841123001X"));
        }
    }
}

// A row that already holds a name must keep it, and must still be in Browse, after each kind of
// failure. A record without an ID number counts as a failed read although the reader reported
// success, while a model that reads no ID cards returns false without a message.
TEST_F(CardReaderTest, AFailedIdCardReadChangesNothing)
{
    auto person = row({QStringLiteral("MC"), QStringLiteral("SFZ")});
    person->FieldByName(QStringLiteral("MC")).SetAsString(u("李四"));
    person->Post();
    struct
    {
        const char *what;
        QByteArray image;
        const char *failing;
        const char *type;
        const char *message;
    } cases[] = {
        {"the reader fails", idRecord("19841123"), "Syn_ReadMsg", "DKQ-116D", "读取会员身份证失败！"},
        {"no ID number on it", QByteArray(256, '\0'), nullptr, "DKQ-116D", "读取会员身份证失败！"},
        {"not an ID-card reader", idRecord("19841123"), nullptr, "HCE300", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeCard fake(CardReaderTypeOf(QLatin1String(c.type)));
        fake.image(c.image);
        if (c.failing)
            fake.fail(c.failing);
        lumora::testing::ScriptedPrompter prompter;
        if (c.message)
            prompter.expectMessage(u(c.message), ui::Answer::Ok).withCaption(u("提示"));
        EXPECT_FALSE(ReadIdCardInto(nullptr, *person, nullptr, IdCardMode::Customer,
                                    {QLatin1String(c.type), QStringLiteral("COM1")}));
        EXPECT_EQ(person->State(), db::DatasetState::Browse);
        EXPECT_EQ(filled(*person), u("MC=李四"));
    }
}

} // namespace
} // namespace lumora::core
