/*
 * Tests card reader port names, the decoding of ID card records, the model names and the loading
 * of reader libraries. The first three work on tables and built-up records; the last loads a
 * library from the folder LUMORA_FAKE_CARD_READERS, so that macro must be defined by the build.
 */
#include "platform/devices/card_reader.h"

#include "platform/text/gbk.h"

#include <gtest/gtest.h>

namespace lumora::devices {
namespace {

// The literals hold Chinese text in UTF-8, which QLatin1String would turn into one wrong character
// per byte.
QString u(const char *text) { return QString::fromUtf8(text); }

TEST(CardReaderPortTest, ComGivesItsNumberAndDeviceFile)
{
    // Only COM3 is configured, so COM1 shows the fallback to /dev/ttyS0.
    const PortSetting setting = [](const QString &key) {
        return key == QLatin1String("COM3") ? QStringLiteral("/dev/ttyUSB1") : QString();
    };
    struct
    {
        const char *text;
        bool ok;
        int number;
        const char *file;
    } cases[] = {
        {"COM3", true, 3, "/dev/ttyUSB1"}, {"COM1", true, 1, "/dev/ttyS0"}, {"USB", true, 0, ""},
        {"COMx", false, 0, ""},            {"COM", false, 0, ""},           {"", false, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        CardReaderPort port;
        EXPECT_EQ(ParseCardReaderPort(QLatin1String(c.text), setting, &port), c.ok);
        // For refused names just the result is checked; the 0 and "" in those rows are fillers.
        if (!c.ok)
            continue;
        EXPECT_EQ(port.text, QLatin1String(c.text));
        EXPECT_EQ(port.number, c.number);
        EXPECT_EQ(port.deviceFile, QLatin1String(c.file));
    }
}

// Builds a record the way the parser expects it: GBK text at fixed byte offsets in a zero-filled
// block. The four characters of the name take bytes 0 to 7, and the zero at byte 8 ends the field.
QByteArray record(const QString &id, const QString &birth)
{
    QByteArray r(kIdCardRecordSize, '\0');
    auto put = [&](int at, const QString &text) {
        const QByteArray b = text::toGbk(text);
        // As many bytes are replaced as are put in, so the record keeps its size and later offsets
        // do not shift.
        r.replace(at, b.size(), b);
    };
    put(0, u("欧阳娜娜"));
    put(32, u("女"));
    put(38, u("汉"));
    put(58, birth);
    put(76, u("上海市黄浦区南京东路1号"));
    put(148, id);
    return r;
}

TEST(IdCardRecordTest, FieldsEndAtTheirFirstZeroByteAndTheBirthDateIsIso)
{
    // The rows cover an 18-character number whose x becomes a capital, a 15-digit one with spaces
    // around it, and 16 and 19 characters, which give an empty number. 30 February gives an empty
    // date. A bad number does not spoil the date, nor a bad date the number.
    struct
    {
        const char *id;
        const char *birth;
        const char *wantId;
        const char *wantBirth;
    } cases[] = {
        {"31010119900307002x", "19900307", "31010119900307002X", "1990-03-07"},
        {" 310101900307002 ", "1990.03.07", "310101900307002", "1990-03-07"},
        {"31010119900307002X", "1990-02-30", "31010119900307002X", ""},
        {"3101011990030700", "19900307", "", "1990-03-07"},
        {"31010119900307002X9", "19900307", "", "1990-03-07"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const IdCardRecord r = ParseIdCardRecord(record(QLatin1String(c.id), QLatin1String(c.birth)));
        EXPECT_EQ(r.name, u("欧阳娜娜"));
        EXPECT_EQ(r.sex, u("女"));
        EXPECT_EQ(r.nation, u("汉"));
        EXPECT_EQ(r.address, u("上海市黄浦区南京东路1号"));
        EXPECT_EQ(r.idNumber, QLatin1String(c.wantId));
        EXPECT_EQ(r.birthDate, QLatin1String(c.wantBirth));
    }
}

TEST(CardReaderTypeTest, TheSettingNamesEightModels)
{
    int known = 0;
    for (const char *text : {"HCE300", "YLE300", "YLE4442", "DKQ-116D", "DKQ-A16D", "JBC2900", "URF-R330", "SURE_7AS"}) {
        const CardReaderType type = CardReaderTypeOf(QLatin1String(text));
        EXPECT_NE(type, CardReaderType::None) << text;
        EXPECT_EQ(CardReaderTypeText(type), QLatin1String(text));
        known += type != CardReaderType::None;
    }
    EXPECT_EQ(known, 8);
    // The names are matched with their case, so the lower-case spelling is no model.
    EXPECT_EQ(CardReaderTypeOf(QStringLiteral("hce300")), CardReaderType::None);
    EXPECT_EQ(CardReaderTypeOf(QString()), CardReaderType::None);
    CardReaderMessage failure{QStringLiteral("x")};
    // Asking for no model gives nullptr but is not an error: the message stays empty even though a
    // library was named.
    EXPECT_EQ(CardReaderFor(CardReaderType::None, QStringLiteral("HCE300_Api"), &failure), nullptr);
    EXPECT_TRUE(failure.text.isEmpty());
}

TEST(CardReaderTypeTest, ALibraryLoadsOnceAndStays)
{
    const QString name = QStringLiteral(LUMORA_FAKE_CARD_READERS "/DKQ-116D/Syn_IDCardRead");
    CardReader *reader = CardReaderFor(CardReaderType::DKQ116D, name);
    // ASSERT leaves the test on a null reader, which the next line would otherwise dereference.
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->type(), CardReaderType::DKQ116D);
    // The same pointer shows that the reader was kept and not built again.
    EXPECT_EQ(CardReaderFor(CardReaderType::DKQ116D, name), reader);
    // The other ID-card model's functions are not all there.
    CardReaderMessage failure;
    // The same file is asked for as another model, so the kept reader must not be returned. The
    // message names SynIDCardAPI.dll, not the library name passed in.
    EXPECT_EQ(CardReaderFor(CardReaderType::DKQA16D, name, &failure), nullptr);
    EXPECT_EQ(failure.text, u("打开读卡器接口(SynIDCardAPI.dll)失败！"));
    EXPECT_EQ(failure.caption, u("提示"));
}

} // namespace
} // namespace lumora::devices
