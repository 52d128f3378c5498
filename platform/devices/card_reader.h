#pragma once

#include "platform/devices/serial_port.h"

#include <QByteArray>
#include <QString>

// Member-card and ID-card readers, each driven through its maker's library, loaded at run time by
// a configured name and bound by exported function name.
//
// A reader on a serial port gets the port number in its open call, as the makers' libraries
// take it; their Linux builds find the port's device file in the environment variable
// LUMORA_CARD_PORT, which is set for the operation ("COMn" through SerialDeviceFile) and removed
// for any other port.
namespace lumora::devices {

enum class CardReaderType
{
    None,
    HCE300,  // magnetic stripe
    YLE300,  // magnetic stripe
    YLE4442, // contact chip (4442 memory card)
    DKQ116D, // resident ID card
    DKQA16D, // resident ID card
    JBC2900, // card clock
    URFR330, // contactless
    SURE7AS, // contact chip
};

// "HCE300", "YLE300", "YLE4442", "DKQ-116D", "DKQ-A16D", "JBC2900", "URF-R330", "SURE_7AS";
// anything else is None.
CardReaderType CardReaderTypeOf(const QString &text);
QString CardReaderTypeText(CardReaderType type);
bool IsIdCardReader(CardReaderType type);
// The maker's file, as shops know it ("HCE300_Api.dll"), for the load-failure message.
QString CardReaderLibraryFile(CardReaderType type);
// The library's name when none is configured: the file's base name in the same sub-folder of
// the program folder ("DKQ-116D/Syn_IDCardRead"); the platform's prefix and suffix are found.
QString CardReaderDefaultLibrary(CardReaderType type);

inline constexpr char kCardPortVariable[] = "LUMORA_CARD_PORT";

// The port of one operation: "COMn" is N with its device file, anything else N = 0 without one.
struct CardReaderPort
{
    QString text;
    int number = 0;
    QString deviceFile;
};
// False (the operation then fails without a message) for an empty text and for "COM" followed
// by anything but an integer.
bool ParseCardReaderPort(const QString &text, const PortSetting &setting, CardReaderPort *port);

// The cards' factory keys: the 4442 security code (6 hexadecimal characters), the contactless
// card's key A of sector 1 (12 hexadecimal characters) and the SURE card's code (4 characters).
struct CardReaderKeys
{
    QString chip4442 = QStringLiteral("FFFFFF");
    QString contactless = QStringLiteral("FFFFFFFFFFFF");
    QString sure = QStringLiteral("FFFF");
};

// What the operator is told when a step fails; an empty text fails silently.
struct CardReaderMessage
{
    QString text;
    QString caption = QStringLiteral("提示");
    bool warning = false;
};

// A resident ID card's record: the fixed-width GBK fields of the maker's buffer, each ending at
// its first zero byte. Personal data: never logged.
struct IdCardRecord
{
    QString name;
    QString sex;
    QString nation;
    QString birthDate; // "yyyy-mm-dd"; empty when the card's date is not one
    QString address;
    QString idNumber;
};
inline constexpr int kIdCardRecordSize = 256;
// Empty idNumber when the buffer holds no 15- or 18-character ID number.
IdCardRecord ParseIdCardRecord(const QByteArray &buffer);

struct CardReaderResult
{
    bool ok = false;
    QString cardNumber;  // what readCardNumber read
    IdCardRecord idCard; // what readIdCard read
    CardReaderMessage message;
};

// One reader model over its library. open() resets the reader state and opens the port; after
// a failed open nothing stays open. Every other call needs an open reader.
class CardReader
{
public:
    virtual ~CardReader() = default;
    virtual CardReaderType type() const = 0;
    virtual CardReaderResult open(const CardReaderPort &port) = 0;
    virtual void close() = 0;
    virtual CardReaderResult readCardNumber(const CardReaderKeys &keys) = 0;
    // ok only when written; the message is then empty (the caller says "写卡成功！"). A failed
    // write with an empty message leaves "写卡失败！" to the caller.
    virtual CardReaderResult writeCardNumber(const QString &number, const QString &clockText, const CardReaderKeys &keys) = 0;
    // Only the ID-card models read one; the others fail silently.
    virtual CardReaderResult readIdCard() = 0;
};

// The reader of a model over the named library. A library is loaded and all its functions bound
// once, then kept for the run with its reader; a load that fails is tried again next time and
// gives nullptr with the model's load-failure message ("打开读卡器接口(MWIC_32.dll)失败！").
CardReader *CardReaderFor(CardReaderType type, const QString &library, CardReaderMessage *failure = nullptr);

// Opens the reader on the port with LUMORA_CARD_PORT set to the port's device file (or removed).
CardReaderResult OpenCardReader(CardReader &reader, const CardReaderPort &port);

} // namespace lumora::devices
