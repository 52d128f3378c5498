/*
 * Drives several models of card reader through their makers' libraries, loaded at run time, behind
 * one CardReader interface. CardReaderFor finds the model in a table, makeReader loads the library
 * and resolves the names the model lists, and the reader's bind() takes the typed pointers it will
 * call; the finished pair is kept for the process. OpenCardReader prepares the port variable and
 * opens the device, and later card calls use the handle or port that open() stored. Return codes
 * from the libraries become a CardReaderResult, with either data or a message for the operator.
 */
#include "platform/devices/card_reader.h"

#include "platform/text/gbk.h"

#include <QDate>
#include <QFile>
#include <QLibrary>
#include <QRegularExpression>

#include <map>
#include <memory>
#include <vector>

#if defined(_WIN32)
// The calling convention is part of each pointer type below. On 32-bit Windows a pointer declared
// without it would leave the stack unbalanced after a call.
#define LUMORA_VENDOR_CALL __stdcall
#else
#define LUMORA_VENDOR_CALL
#endif

namespace lumora::devices {

namespace {

constexpr int kBaud = 9600;
// Room for whatever a reader hands back; what we read is cut from it.
constexpr int kBufferSize = 512;

// One row per model. The text is the key that CardReaderTypeOf compares with, and the file name
// appears in the message when loading fails. The default name has no suffix, since QLibrary adds
// the platform's own.
struct TypeInfo
{
    CardReaderType type;
    const char *text;
    const char *file;    // the maker's file name
    const char *library; // our default name, sub-folder kept
};

constexpr TypeInfo kTypes[] = {
    {CardReaderType::HCE300, "HCE300", "HCE300_Api.dll", "HCE300_Api"},
    {CardReaderType::YLE300, "YLE300", "YLE300_Api.dll", "YLE300_Api"},
    {CardReaderType::YLE4442, "YLE4442", "MWIC_32.dll", "MWIC_32"},
    {CardReaderType::DKQ116D, "DKQ-116D", "Syn_IDCardRead.dll", "DKQ-116D/Syn_IDCardRead"},
    {CardReaderType::DKQA16D, "DKQ-A16D", "SynIDCardAPI.dll", "DKQ-A16D/SynIDCardAPI"},
    {CardReaderType::JBC2900, "JBC2900", "JBC2900.dll", "JBC2900"},
    {CardReaderType::URFR330, "URF-R330", "mwrf32.dll", "mwrf32"},
    {CardReaderType::SURE7AS, "SURE_7AS", "SURE32WC.DLL", "SURE32WC"},
};

const TypeInfo *info(CardReaderType type)
{
    for (const TypeInfo &t : kTypes)
        if (t.type == type)
            return &t;
    // CardReaderType::None has no row, so callers must be ready for null.
    return nullptr;
}

CardReaderMessage say(const QString &text, const QString &caption = QStringLiteral("提示"), bool warning = false)
{
    return {text, caption, warning};
}
CardReaderMessage warn(const QString &text) { return say(text, QStringLiteral("提示："), true); }

CardReaderResult done() { return {true, {}, {}, {}}; }
// Called without an argument, it gives a failure with a caption but no text. Readers use that for
// operations they do not offer and for writes with nothing more specific to say.
CardReaderResult failed(CardReaderMessage message = {QString(), QStringLiteral("提示"), false})
{
    CardReaderResult r;
    r.message = std::move(message);
    return r;
}
CardReaderResult openFailed() { return failed(say(QStringLiteral("打开读卡器失败,请检查设备！"))); }
CardReaderResult readFailed() { return failed(say(QStringLiteral("读取会员卡号失败！"))); }

// The text of a buffer up to its first zero byte, at most `width` bytes.
QByteArray cString(const QByteArray &bytes, int from = 0, int width = kBufferSize)
{
    // mid() stops at the end of the buffer, so a buffer that is too short gives a short or empty
    // part and is not read past its end.
    QByteArray part = bytes.mid(from, width);
    const int zero = part.indexOf('\0');
    // A field filled to its full width has no zero byte and is taken whole.
    return zero < 0 ? part : part.left(zero);
}
QString cText(const QByteArray &bytes, int from = 0, int width = kBufferSize)
{
    // The cut is made on bytes before decoding, because the widths count GBK bytes and a Chinese
    // character takes two of them. Trimming then removes blanks used as padding.
    return text::fromGbk(cString(bytes, from, width)).trimmed();
}

// A zero-padded buffer of `size` bytes holding the text's GBK bytes, cut to fit.
QByteArray padded(const QString &value, int size)
{
    QByteArray bytes = text::toGbk(value).left(size);
    // Filling up with zeros gives the write a fixed length, so a shorter number also overwrites
    // what a longer one left behind. "AB12" padded to 20 is 4 bytes of text and 16 zeros.
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// Every function of a library, bound by name as soon as it is loaded.
class BoundLibrary
{
public:
    // Returns false at the first name the library does not export. A different library under the
    // expected name is therefore refused here and not when a card is first read.
    bool load(const QString &name, const std::vector<const char *> &symbols)
    {
        m_library.setFileName(name);
        if (!m_library.load())
            return false;
        for (const char *symbol : symbols) {
            QFunctionPointer f = m_library.resolve(symbol);
            if (!f)
                return false;
            // The map copies the name into a string, so the caller's pointers need not outlive the
            // call.
            m_functions[symbol] = f;
        }
        return true;
    }

    // The cast is unchecked: F must match the maker's signature exactly. A name that was not
    // passed to load() makes at() throw, so bind() may ask only for names its symbols() lists.
    template <class F>
    F get(const char *symbol) const
    {
        return reinterpret_cast<F>(m_functions.at(symbol));
    }

private:
    // QLibrary does not unload when it is destroyed, and nothing here calls unload(), so the
    // resolved addresses stay valid.
    QLibrary m_library;
    std::map<std::string, QFunctionPointer> m_functions;
};

// ---- magnetic stripe (HCE300, YLE300): the same fourteen functions under the model's prefix ----

class StripeReader : public CardReader
{
public:
    // Both models share this class; the prefix alone decides which functions are bound, for
    // example "HCE300_Open" or "YLE300_Open".
    StripeReader(CardReaderType type, QString prefix) : m_type(type), m_prefix(std::move(prefix)) {}

    // Returns owned strings because the names are put together here. The caller has to keep them
    // while it passes plain pointers on to load().
    static std::vector<std::string> symbols(const QString &prefix)
    {
        std::vector<std::string> out;
        for (const char *name : {"Open", "Close", "Reset", "Read", "Write", "GetLastStatus", "SetTrack2Density",
                                 "SetRecordFormat", "SetShowDialog", "Break", "SetDeviceType", "GetDeviceType",
                                 "GetTrack2Density", "GetRecordFormat"})
            out.push_back((prefix + QLatin1String(name)).toStdString());
        return out;
    }

    bool bind(BoundLibrary &lib)
    {
        auto f = [&](const char *name) { return (m_prefix + QLatin1String(name)).toStdString(); };
        // Named locals keep the strings alive while their c_str() pointers are used for the
        // lookups.
        const std::string open = f("Open"), close = f("Close"), read = f("Read"), write = f("Write"),
                          density = f("SetTrack2Density"), format = f("SetRecordFormat"), dialog = f("SetShowDialog");
        m_open = lib.get<IntFn>(open.c_str());
        m_close = lib.get<VoidFn>(close.c_str());
        m_read = lib.get<ReadFn>(read.c_str());
        m_write = lib.get<WriteFn>(write.c_str());
        m_density = lib.get<IntFn>(density.c_str());
        m_format = lib.get<IntFn>(format.c_str());
        m_dialog = lib.get<IntFn>(dialog.c_str());
        return true;
    }

    CardReaderType type() const override { return m_type; }

    CardReaderResult open(const CardReaderPort &port) override
    {
        // Cleared first and set only after the port opens, so close() after a failed open does not
        // call the library.
        m_isOpen = false;
        if (m_open(port.number) != 0)
            return openFailed();
        m_isOpen = true;
        // These settings are sent after each successful open, as they need an open device. Their
        // return values do not affect the result.
        m_density(0);
        m_format(0);
        m_dialog(1);
        return done();
    }

    void close() override
    {
        if (m_isOpen)
            m_close();
        m_isOpen = false;
    }

    CardReaderResult readCardNumber(const CardReaderKeys &) override
    {
        // The buffer starts as zeros, so the text ends correctly even if the library writes no
        // terminator of its own.
        QByteArray buffer(kBufferSize, '\0');
        if (m_read(kTrack2, buffer.data()) != 0)
            return readFailed();
        CardReaderResult r = done();
        r.cardNumber = cText(buffer);
        return r;
    }

    CardReaderResult writeCardNumber(const QString &number, const QString &, const CardReaderKeys &) override
    {
        // The encoded bytes are held in a local because the library gets only a pointer to them.
        // The second text is not used for stripe cards.
        const QByteArray data = text::toGbk(number);
        return m_write(kTrack2, data.constData()) == 0 ? done() : failed();
    }

    CardReaderResult readIdCard() override { return failed(); }

private:
    using IntFn = int(LUMORA_VENDOR_CALL *)(int);
    using VoidFn = int(LUMORA_VENDOR_CALL *)();
    using ReadFn = int(LUMORA_VENDOR_CALL *)(int, char *);
    using WriteFn = int(LUMORA_VENDOR_CALL *)(int, const char *);
    static constexpr int kTrack2 = 2;

    CardReaderType m_type;
    QString m_prefix;
    IntFn m_open = nullptr, m_density = nullptr, m_format = nullptr, m_dialog = nullptr;
    VoidFn m_close = nullptr;
    ReadFn m_read = nullptr;
    WriteFn m_write = nullptr;
    bool m_isOpen = false;
};

// ---- 4442 memory card (YLE4442 on MWIC_32) ----

class Chip4442Reader : public CardReader
{
public:
    static std::vector<std::string> symbols()
    {
        // load() requires each of these names, though bind() takes only the nine it calls. Adding
        // a call to bind() means its name must be here too.
        return {"swr_4442", "srd_4442", "prd_4442", "pwr_4442", "chk_4442", "csc_4442", "wsc_4442", "rsc_4442", "rsct_4442",
                "ic_init",  "auto_init", "ic_exit", "get_status", "cmp_dvsc", "setsc_md", "srd_dvsc", "swr_dvsc",
                "turn_off", "turn_on",  "auto_pull", "srd_ver",  "dv_beep",  "asc_hex",  "hex_asc", "ic_encrypt",
                "ic_decrypt"};
    }

    bool bind(BoundLibrary &lib)
    {
        m_autoInit = lib.get<AutoInit>("auto_init");
        m_exit = lib.get<DevFn>("ic_exit");
        m_status = lib.get<Status>("get_status");
        m_check = lib.get<DevFn>("chk_4442");
        m_ascHex = lib.get<AscHex>("asc_hex");
        m_checkCode = lib.get<CheckCode>("csc_4442");
        m_read = lib.get<Memory>("srd_4442");
        m_write = lib.get<Memory>("swr_4442");
        m_beep = lib.get<Beep>("dv_beep");
        return true;
    }

    CardReaderType type() const override { return CardReaderType::YLE4442; }

    CardReaderResult open(const CardReaderPort &port) override
    {
        // The library counts ports from 0, so COM1 is passed as 0. A positive result is the device
        // handle.
        m_handle = m_autoInit(port.number - 1, kBaud);
        if (m_handle <= 0) {
            // An error code is replaced by 0, the mark for "not open" that close() tests.
            m_handle = 0;
            return openFailed();
        }
        return done();
    }

    void close() override
    {
        if (m_handle > 0)
            m_exit(m_handle);
        m_handle = 0;
    }

    CardReaderResult readCardNumber(const CardReaderKeys &keys) override
    {
        // The card's code is presented anew before each read and each write, so a card swapped in
        // between is checked as well.
        CardReaderResult ready = unlock(keys);
        if (!ready.ok)
            return ready;
        QByteArray buffer(kBufferSize, '\0');
        if (m_read(m_handle, kAddress, kReadBytes, reinterpret_cast<unsigned char *>(buffer.data())) != 0)
            return readFailed();
        m_beep(m_handle, kBeep);
        CardReaderResult r = done();
        // The same width limits the read and the text, so the rest of the large buffer never
        // reaches the number.
        r.cardNumber = cText(buffer, 0, kReadBytes);
        return r;
    }

    CardReaderResult writeCardNumber(const QString &number, const QString &, const CardReaderKeys &keys) override
    {
        CardReaderResult ready = unlock(keys);
        if (!ready.ok)
            return ready;
        // The write takes a fixed count of bytes, so the number is brought to exactly that size
        // first.
        QByteArray data = padded(number, kWriteBytes);
        if (m_write(m_handle, kAddress, kWriteBytes, reinterpret_cast<unsigned char *>(data.data())) != 0)
            return failed();
        m_beep(m_handle, kBeep);
        return done();
    }

    CardReaderResult readIdCard() override { return failed(); }

private:
    using AutoInit = int(LUMORA_VENDOR_CALL *)(int, long);
    using DevFn = int(LUMORA_VENDOR_CALL *)(int);
    using Status = int(LUMORA_VENDOR_CALL *)(int, short *);
    using AscHex = int(LUMORA_VENDOR_CALL *)(const unsigned char *, unsigned char *, int);
    using CheckCode = int(LUMORA_VENDOR_CALL *)(int, int, unsigned char *);
    using Memory = int(LUMORA_VENDOR_CALL *)(int, int, int, unsigned char *);
    using Beep = int(LUMORA_VENDOR_CALL *)(int, unsigned int);
    // kCodeBytes counts binary bytes; as text the code is twice as long, six hex digits.
    static constexpr int kAddress = 32, kReadBytes = 15, kWriteBytes = 21, kBeep = 20, kCodeBytes = 3;

    // The checks run from general to specific: a card is present, it is of the right type, its
    // code matches. Each failure has its own warning, and a later step would mean nothing if an
    // earlier one failed.
    CardReaderResult unlock(const CardReaderKeys &keys)
    {
        // The library wants somewhere to put the state, but only the return code is used.
        short state = 0;
        if (m_status(m_handle, &state) != 0)
            return failed(warn(QStringLiteral("读卡器无卡！")));
        if (m_check(m_handle) != 0)
            return failed(warn(QStringLiteral("IC卡类型不正确!")));
        // The code is cut to six characters, or filled with "0" on the right when shorter: "12AB"
        // becomes "12AB00". asc_hex then turns the six characters into the three bytes that
        // csc_4442 takes.
        const QByteArray text = keys.chip4442.toLatin1().left(2 * kCodeBytes).leftJustified(2 * kCodeBytes, '0');
        unsigned char code[kCodeBytes] = {};
        m_ascHex(reinterpret_cast<const unsigned char *>(text.constData()), code, kCodeBytes);
        if (m_checkCode(m_handle, kCodeBytes, code) != 0)
            return failed(warn(QStringLiteral("密码错误！")));
        return done();
    }

    AutoInit m_autoInit = nullptr;
    DevFn m_exit = nullptr, m_check = nullptr;
    Status m_status = nullptr;
    AscHex m_ascHex = nullptr;
    CheckCode m_checkCode = nullptr;
    Memory m_read = nullptr, m_write = nullptr;
    Beep m_beep = nullptr;
    int m_handle = 0;
};

// ---- contactless card (URF-R330 on mwrf32) ----

class ContactlessReader : public CardReader
{
public:
    static std::vector<std::string> symbols()
    {
        // Unlike the 4442 list, every name here is also bound, so the two lists must change
        // together.
        return {"rf_init", "rf_exit", "rf_get_status", "rf_load_key_hex", "rf_card", "rf_authentication",
                "rf_write_hex", "rf_read_hex", "rf_beep"};
    }

    bool bind(BoundLibrary &lib)
    {
        m_init = lib.get<Init>("rf_init");
        m_exit = lib.get<DevFn>("rf_exit");
        m_status = lib.get<Status>("rf_get_status");
        m_loadKey = lib.get<LoadKey>("rf_load_key_hex");
        m_card = lib.get<Card>("rf_card");
        m_auth = lib.get<Auth>("rf_authentication");
        m_write = lib.get<WriteHex>("rf_write_hex");
        m_read = lib.get<ReadHex>("rf_read_hex");
        m_beep = lib.get<Beep>("rf_beep");
        return true;
    }

    CardReaderType type() const override { return CardReaderType::URFR330; }

    CardReaderResult open(const CardReaderPort &) override
    {
        // The configured port plays no part for this reader: rf_init is called with 0 whatever the
        // setting.
        m_handle = m_init(0, kBaud);
        if (m_handle <= 0) {
            // As with the 4442 reader, 0 stands for "not open", so close() does not pass an error
            // code to rf_exit.
            m_handle = 0;
            return openFailed();
        }
        return done();
    }

    void close() override
    {
        if (m_handle > 0)
            m_exit(m_handle);
        m_handle = 0;
    }

    CardReaderResult readCardNumber(const CardReaderKeys &keys) override
    {
        // Reading asks for the device status before it touches the card, so a reader that does not
        // respond gets its own message. Writing goes straight to unlock().
        unsigned char status[32] = {};
        if (m_status(m_handle, status) != 0)
            return failed(say(QStringLiteral("获取硬件版本号失败！")));
        CardReaderResult ready = unlock(keys);
        if (!ready.ok)
            return ready;
        QByteArray buffer(kBufferSize, '\0');
        if (m_read(m_handle, kBlock, buffer.data()) != 0)
            return readFailed();
        m_beep(m_handle, kBeep);
        // The block arrives as hex text, two characters per byte, and kBlockText limits it to 32.
        QByteArray hex = cString(buffer, 0, kBlockText);
        // Searching an upper-case copy finds the filler in either case, while the number keeps its
        // own case. "1234ffff…" gives "1234"; a block without any "F" is a number of full length.
        const int f = hex.toUpper().indexOf('F');
        CardReaderResult r = done();
        r.cardNumber = QString::fromLatin1(f < 0 ? hex : hex.left(f)).trimmed();
        return r;
    }

    CardReaderResult writeCardNumber(const QString &number, const QString &, const CardReaderKeys &keys) override
    {
        // The block is read back up to its first "F": any other number would not read as written.
        static const QRegularExpression hexWithoutF(QStringLiteral("^[0-9A-Ea-e]{1,32}$"));
        // Tested before unlock(), so a refused number never reaches the card. An empty number is
        // refused too.
        if (!hexWithoutF.match(number).hasMatch())
            return failed(say(QStringLiteral("非接触卡的卡号只能由数字和字母A～E组成，最长32位！")));
        CardReaderResult ready = unlock(keys);
        if (!ready.ok)
            return ready;
        // Appending 32 fillers and then cutting to 32 gives a full block for any permitted length:
        // "1234" is followed by 28 "f", and a number of 32 characters gets none.
        const QByteArray text = (number.toLatin1() + QByteArray(kBlockText, 'f')).left(kBlockText);
        if (m_write(m_handle, kBlock, text.constData()) != 0)
            return failed();
        m_beep(m_handle, kBeep);
        return done();
    }

    CardReaderResult readIdCard() override { return failed(); }

private:
    using Init = int(LUMORA_VENDOR_CALL *)(int, long);
    using DevFn = int(LUMORA_VENDOR_CALL *)(int);
    using Status = int(LUMORA_VENDOR_CALL *)(int, unsigned char *);
    using LoadKey = int(LUMORA_VENDOR_CALL *)(int, int, int, const char *);
    using Card = int(LUMORA_VENDOR_CALL *)(int, int, unsigned long *);
    using Auth = int(LUMORA_VENDOR_CALL *)(int, int, int);
    using WriteHex = int(LUMORA_VENDOR_CALL *)(int, int, const char *);
    using ReadHex = int(LUMORA_VENDOR_CALL *)(int, int, char *);
    using Beep = int(LUMORA_VENDOR_CALL *)(int, unsigned int);
    static constexpr int kSector = 1, kBlock = 4, kBlockText = 32, kBeep = 20;

    // The order matters: the key is loaded into the reader, the card in the field is then
    // selected, and only then can the sector be authenticated with that key. Reading and writing
    // the block both depend on this.
    CardReaderResult unlock(const CardReaderKeys &keys)
    {
        // A key is at most 12 hex characters, which is six bytes.
        const QByteArray key = keys.contactless.toLatin1().left(12);
        if (m_loadKey(m_handle, 0, kSector, key.constData()) != 0)
            return failed(say(QStringLiteral("加载密码失败！")));
        // The call has to deliver the serial number somewhere; here only its success counts.
        unsigned long serial = 0;
        if (m_card(m_handle, 1, &serial) != 0)
            return failed(say(QStringLiteral("获取IC卡系列号失败！")));
        if (m_auth(m_handle, 0, kSector) != 0)
            return failed(warn(QStringLiteral("验证IC卡密码失败！")));
        return done();
    }

    Init m_init = nullptr;
    DevFn m_exit = nullptr;
    Status m_status = nullptr;
    LoadKey m_loadKey = nullptr;
    Card m_card = nullptr;
    Auth m_auth = nullptr;
    WriteHex m_write = nullptr;
    ReadHex m_read = nullptr;
    Beep m_beep = nullptr;
    int m_handle = 0;
};

// ---- SURE contact chip (SURE_7AS on SURE32WC) ----

class SureReader : public CardReader
{
public:
    static std::vector<std::string> symbols()
    {
        // load() insists on all eleven names, while bind() keeps the seven that this class calls.
        return {"init_com", "sele_card", "power_on", "power_off", "close_com", "rd_asc",
                "wr_asc",   "rd_str",    "wr_str",   "chk_sc",    "wr_sc"};
    }

    bool bind(BoundLibrary &lib)
    {
        m_init = lib.get<IntFn>("init_com");
        m_select = lib.get<IntFn>("sele_card");
        m_powerOn = lib.get<VoidFn>("power_on");
        m_closeCom = lib.get<VoidFn>("close_com");
        m_read = lib.get<ReadStr>("rd_str");
        m_write = lib.get<WriteStr>("wr_str");
        m_check = lib.get<CheckCode>("chk_sc");
        return true;
    }

    CardReaderType type() const override { return CardReaderType::SURE7AS; }

    CardReaderResult open(const CardReaderPort &port) override
    {
        m_opened = false;
        // Here failure is one particular value and not anything other than 0, so the test must not
        // be changed to match the other readers. Ports count from 0, as COM1 is passed as 0.
        if (m_init(port.number - 1) == kInitFailed)
            return failed(warn(QStringLiteral("串口初始化错误！")));
        m_opened = true;
        return done();
    }

    void close() override
    {
        if (m_opened)
            m_closeCom();
        m_opened = false;
    }

    CardReaderResult readCardNumber(const CardReaderKeys &keys) override
    {
        // The caller supplies the message for a missing card because reading and writing show it
        // under different captions.
        CardReaderResult ready = unlock(keys, warn(QStringLiteral("读写器中无卡！")));
        if (!ready.ok)
            return ready;
        QByteArray buffer(kBufferSize, '\0');
        if (m_read(kZone, kAddress, kBytes, buffer.data()) != 0)
            return failed(demo(QStringLiteral("读卡错误！")));
        CardReaderResult r = done();
        // Reads the same address and width that writeCardNumber fills; the zeros used as padding
        // end the text.
        r.cardNumber = cText(buffer, 0, kBytes);
        return r;
    }

    CardReaderResult writeCardNumber(const QString &number, const QString &, const CardReaderKeys &keys) override
    {
        CardReaderResult ready = unlock(keys, demo(QStringLiteral("读写器中无卡！")));
        if (!ready.ok)
            return ready;
        // Padding to the full field clears the remains of a longer number, which a later read
        // would otherwise append to this one.
        const QByteArray data = padded(number, kBytes);
        if (m_write(kZone, kAddress, kBytes, data.constData()) != 0)
            return failed(demo(QStringLiteral("写卡错误！")));
        return done();
    }

    CardReaderResult readIdCard() override { return failed(); }

private:
    using IntFn = int(LUMORA_VENDOR_CALL *)(int);
    using VoidFn = int(LUMORA_VENDOR_CALL *)();
    using ReadStr = int(LUMORA_VENDOR_CALL *)(int, int, int, char *);
    using WriteStr = int(LUMORA_VENDOR_CALL *)(int, int, int, const char *);
    using CheckCode = int(LUMORA_VENDOR_CALL *)(int, int, const char *);
    static constexpr int kInitFailed = 4, kCardKind = 43, kZone = 1, kAddress = 120, kBytes = 20, kCodeBytes = 2;

    static CardReaderMessage demo(const QString &text) { return say(text, QStringLiteral("演示")); }

    // The kind of card is chosen before power is applied, and a failed power-on is taken as no
    // card in the reader. The code is checked last, since it needs a powered card.
    CardReaderResult unlock(const CardReaderKeys &keys, const CardReaderMessage &noCard)
    {
        m_select(kCardKind);
        if (m_powerOn() != 0)
            return failed(noCard);
        // Two bytes of code are passed as up to four characters of text. Unlike the 4442 reader,
        // nothing converts them to binary first.
        const QByteArray code = keys.sure.toLatin1().left(2 * kCodeBytes);
        if (m_check(0, kCodeBytes, code.constData()) != 0)
            return failed(demo(QStringLiteral("密码错误")));
        return done();
    }

    IntFn m_init = nullptr, m_select = nullptr;
    VoidFn m_powerOn = nullptr, m_closeCom = nullptr;
    ReadStr m_read = nullptr;
    WriteStr m_write = nullptr;
    CheckCode m_check = nullptr;
    bool m_opened = false;
};

// ---- resident ID cards (DKQ-116D, DKQ-A16D) ----

class IdCardReader : public CardReader
{
public:
    explicit IdCardReader(CardReaderType type) : m_type(type) {}

    // The two libraries share many function names but not all of them, so each model is held to
    // its own list. A common list would make one of the libraries fail to load.
    static std::vector<std::string> symbols(CardReaderType type)
    {
        if (type == CardReaderType::DKQ116D)
            return {"Syn_OpenPort", "Syn_ClosePort", "Syn_StartFindIDCard", "Syn_SelectIDCard", "Syn_ReadMsg",
                    "Syn_SendSound", "Syn_DelPhotoFile"};
        return {"Syn_SetMaxRFByte", "Syn_GetCOMBaud", "Syn_SetCOMBaud", "Syn_OpenPort", "Syn_ClosePort",
                "Syn_ResetSAM", "Syn_GetSAMStatus", "Syn_GetSAMID", "Syn_GetSAMIDToStr", "Syn_StartFindIDCard",
                "Syn_SelectIDCard", "Syn_ReadBaseMsg", "Syn_ReadIINSNDN", "Syn_ReadIINSNDNToASCII",
                "Syn_ReadBaseMsgToFile", "Syn_ReadNewAppMsg", "Syn_GetBmp", "Syn_ReadMsg", "Syn_FindReader",
                "Syn_SetPhotoPath", "Syn_SetPhotoType", "Syn_SetPhotoName", "Syn_SetSexType", "Syn_SetNationType",
                "Syn_SetBornType", "Syn_SetUserLifeBType", "Syn_SetUserLifeEType"};
    }

    bool bind(BoundLibrary &lib)
    {
        m_openPort = lib.get<IntFn>("Syn_OpenPort");
        m_closePort = lib.get<IntFn>("Syn_ClosePort");
        m_find = lib.get<IntFn>("Syn_StartFindIDCard");
        m_select = lib.get<IntFn>("Syn_SelectIDCard");
        m_readMsg = lib.get<ReadMsg>("Syn_ReadMsg");
        // Pointers that belong to the other model stay null. A call to one of them must be guarded
        // by the model, or by a null test as for m_sound.
        if (m_type == CardReaderType::DKQ116D) {
            m_sound = lib.get<IntFn>("Syn_SendSound");
        } else {
            m_findReader = lib.get<VoidFn>("Syn_FindReader");
            m_maxRf = lib.get<MaxRf>("Syn_SetMaxRFByte");
            m_sexType = lib.get<IntFn>("Syn_SetSexType");
            m_nationType = lib.get<IntFn>("Syn_SetNationType");
            m_bornType = lib.get<IntFn>("Syn_SetBornType");
            m_lifeB = lib.get<IntFn>("Syn_SetUserLifeBType");
            m_lifeE = lib.get<TwoInts>("Syn_SetUserLifeEType");
        }
        return true;
    }

    CardReaderType type() const override { return m_type; }

    CardReaderResult open(const CardReaderPort &port) override
    {
        m_port = 0;
        m_opened = false;
        int n = port.number;
        if (m_type == CardReaderType::DKQA16D) {
            // This model finds its own port and ignores the configured one; 0 means that no reader
            // was found.
            n = m_findReader();
            if (n == 0)
                return failed(say(QStringLiteral("没有找到读卡器,请检查设备！")));
        }
        // Every later call, closing included, needs the port that was really used, which may
        // differ from the configured one.
        m_port = n;
        if (m_openPort(n) != 0)
            return openFailed();
        m_opened = true;
        return done();
    }

    void close() override
    {
        if (m_opened)
            m_closePort(m_port);
        m_opened = false;
    }

    CardReaderResult readCardNumber(const CardReaderKeys &) override
    {
        CardReaderResult r = readIdCard();
        // An ID card has no separate member number, so the ID number serves as the card number.
        if (r.ok)
            r.cardNumber = r.idCard.idNumber;
        return r;
    }

    CardReaderResult writeCardNumber(const QString &, const QString &, const CardReaderKeys &) override
    {
        return failed();
    }

    CardReaderResult readIdCard() override
    {
        // The output settings exist only in this model's library and are sent before each read so
        // that they apply to the record about to be fetched.
        if (m_type == CardReaderType::DKQA16D) {
            m_sexType(1);
            m_nationType(1);
            m_bornType(2);
            m_lifeB(3);
            m_lifeE(4, 1);
            m_maxRf(m_port, 80, 0);
        }
        // The results of finding and selecting are not used; whether a card was read is judged
        // below by the record itself.
        m_find(m_port);
        m_select(m_port);
        QByteArray buffer(kBufferSize, '\0');
        const int read = m_readMsg(m_port, 0, buffer.data());
        // A failed read gives an empty record, so it ends in the same message as a record without
        // a valid ID number.
        const IdCardRecord record = read == 0 ? ParseIdCardRecord(buffer) : IdCardRecord();
        // A card that gave no ID number was not read, whatever the reader said.
        if (record.idNumber.isEmpty())
            return failed(say(QStringLiteral("读取会员身份证失败！")));
        // Bound for the DKQ-116D only, hence the null test. The sound comes after the check, so it
        // marks a card that was really read.
        if (m_sound)
            m_sound(0);
        CardReaderResult r = done();
        r.idCard = record;
        return r;
    }

private:
    using IntFn = int(LUMORA_VENDOR_CALL *)(int);
    using VoidFn = int(LUMORA_VENDOR_CALL *)();
    using TwoInts = int(LUMORA_VENDOR_CALL *)(int, int);
    using MaxRf = int(LUMORA_VENDOR_CALL *)(int, unsigned char, int);
    using ReadMsg = int(LUMORA_VENDOR_CALL *)(int, int, char *);

    CardReaderType m_type;
    IntFn m_openPort = nullptr, m_closePort = nullptr, m_find = nullptr, m_select = nullptr, m_sound = nullptr;
    IntFn m_sexType = nullptr, m_nationType = nullptr, m_bornType = nullptr, m_lifeB = nullptr;
    VoidFn m_findReader = nullptr;
    TwoInts m_lifeE = nullptr;
    MaxRf m_maxRf = nullptr;
    ReadMsg m_readMsg = nullptr;
    int m_port = 0;
    bool m_opened = false;
};

// ---- card clock (JBC2900) ----

class CardClock : public CardReader
{
public:
    static std::vector<std::string> symbols()
    {
        return {"Open_ComX",   "Close_ComX", "SearchAR",    "SetMode",  "SetMasterCard", "ReadMasterCard",
                "WriteCardIDRegister", "ReadRamOne", "StorageMode", "ClearRam"};
    }

    bool bind(BoundLibrary &lib)
    {
        m_openCom = lib.get<OpenCom>("Open_ComX");
        m_closeCom = lib.get<VoidFn>("Close_ComX");
        m_search = lib.get<IntFn>("SearchAR");
        m_setMode = lib.get<TwoInts>("SetMode");
        m_writeId = lib.get<WriteId>("WriteCardIDRegister");
        m_readRam = lib.get<ReadRam>("ReadRamOne");
        m_storage = lib.get<TwoInts>("StorageMode");
        m_clear = lib.get<IntFn>("ClearRam");
        return true;
    }

    CardReaderType type() const override { return CardReaderType::JBC2900; }

    CardReaderResult open(const CardReaderPort &port) override
    {
        m_device = 0;
        m_opened = false;
        // This library takes the port's name as text, such as "COM3", where the other readers use
        // a number or find the port themselves.
        const QByteArray name = port.text.toLatin1();
        if (m_openCom(name.constData(), kBaud) != 0)
            return openFailed();
        // Set before the search, because close() releases the port only when this flag is true.
        m_opened = true;
        // Tries the clock addresses 0 to 10 and keeps the first that answers; later calls pass it
        // as the device.
        for (int i = 0; i <= 10; ++i)
            if (m_search(i) == 0) {
                m_device = i;
                return done();
            }
        // The port was opened; a clock that is not found must not keep it.
        close();
        return failed(say(QStringLiteral("搜索卡钟失败,请检查设备！")));
    }

    void close() override
    {
        if (m_opened)
            m_closeCom();
        m_opened = false;
    }

    CardReaderResult readCardNumber(const CardReaderKeys &) override
    {
        m_storage(m_device, 0);
        QByteArray record(kBufferSize, '\0');
        if (m_readRam(m_device, record.data()) != 0)
            return failed(say(QStringLiteral("读取记录失败,请检查设备！")));
        // The clock's memory is cleared once the record has been fetched, so the next read does
        // not return it again. The order must stay: clearing first would lose the record.
        if (m_clear(m_device) != 0)
            return failed(say(QStringLiteral("清除卡钟数据失败,请检查设备！")));
        CardReaderResult r = done();
        // The number is the six characters at positions 19 to 24, counted from 0. The record is
        // cut at its first zero byte before that, so bytes after the terminator cannot get into
        // the number.
        r.cardNumber = QString::fromLatin1(cString(record, 0, kRecordSize).mid(19, 6)).trimmed();
        return r;
    }

    CardReaderResult writeCardNumber(const QString &number, const QString &clockText, const CardReaderKeys &) override
    {
        m_setMode(m_device, 1);
        // Both texts are kept in locals because the library gets pointers to them. This is the one
        // reader that uses the clock text.
        const QByteArray card = text::toGbk(number), clock = text::toGbk(clockText);
        return m_writeId(m_device, card.constData(), clock.constData(), "000000", "D", 1) == 0 ? done() : failed();
    }

    CardReaderResult readIdCard() override { return failed(); }

private:
    using OpenCom = int(LUMORA_VENDOR_CALL *)(const char *, int);
    using VoidFn = int(LUMORA_VENDOR_CALL *)();
    using IntFn = int(LUMORA_VENDOR_CALL *)(int);
    using TwoInts = int(LUMORA_VENDOR_CALL *)(int, int);
    using WriteId = int(LUMORA_VENDOR_CALL *)(int, const char *, const char *, const char *, const char *, int);
    using ReadRam = int(LUMORA_VENDOR_CALL *)(int, char *);
    static constexpr int kRecordSize = 251;

    OpenCom m_openCom = nullptr;
    VoidFn m_closeCom = nullptr;
    IntFn m_search = nullptr, m_clear = nullptr;
    TwoInts m_setMode = nullptr, m_storage = nullptr;
    WriteId m_writeId = nullptr;
    ReadRam m_readRam = nullptr;
    int m_device = 0;
    bool m_opened = false;
};

// Keeps a reader together with the library its function pointers came from. The reader is declared
// last and so is destroyed first.
struct Loaded
{
    std::unique_ptr<BoundLibrary> library;
    std::unique_ptr<CardReader> reader;
};

// Takes the concrete type because bind() is not virtual; the result is converted to the base
// pointer once the functions are in place.
template <class R>
std::unique_ptr<CardReader> bindReader(std::unique_ptr<R> reader, BoundLibrary &lib)
{
    if (!reader->bind(lib))
        return nullptr;
    return reader;
}

// Loads the library with the names of the given model, then creates and binds its reader. Null
// means that the library or one of its functions was not found, or that the type is None. A new
// model needs a case here and a row in kTypes.
std::unique_ptr<CardReader> makeReader(CardReaderType type, const QString &name, BoundLibrary &lib)
{
    auto load = [&](const std::vector<std::string> &symbols) {
        // These pointers refer to the strings in `symbols`, which live until the call ends; load()
        // copies what it keeps.
        std::vector<const char *> names;
        for (const std::string &s : symbols)
            names.push_back(s.c_str());
        return lib.load(name, names);
    };
    switch (type) {
    case CardReaderType::HCE300:
    case CardReaderType::YLE300: {
        // The same prefix must go to symbols() and to the reader, or bind() would ask for names
        // that were never loaded.
        const QString prefix = type == CardReaderType::HCE300 ? QStringLiteral("HCE300_") : QStringLiteral("YLE300_");
        if (!load(StripeReader::symbols(prefix)))
            return nullptr;
        return bindReader(std::make_unique<StripeReader>(type, prefix), lib);
    }
    case CardReaderType::YLE4442:
        return load(Chip4442Reader::symbols()) ? bindReader(std::make_unique<Chip4442Reader>(), lib) : nullptr;
    case CardReaderType::URFR330:
        return load(ContactlessReader::symbols()) ? bindReader(std::make_unique<ContactlessReader>(), lib) : nullptr;
    case CardReaderType::SURE7AS:
        return load(SureReader::symbols()) ? bindReader(std::make_unique<SureReader>(), lib) : nullptr;
    case CardReaderType::DKQ116D:
    case CardReaderType::DKQA16D:
        return load(IdCardReader::symbols(type)) ? bindReader(std::make_unique<IdCardReader>(type), lib) : nullptr;
    case CardReaderType::JBC2900:
        return load(CardClock::symbols()) ? bindReader(std::make_unique<CardClock>(), lib) : nullptr;
    case CardReaderType::None:
        break;
    }
    return nullptr;
}

// Digits of a birth date as the card gives it ("1984.11.23", "19841123", "1984年11月23日").
QString isoBirthDate(const QString &text)
{
    // Dropping all but the digits brings the different spellings together: "1984年11月23日" becomes
    // "19841123" and comes out as "1984-11-23".
    QString digits;
    for (QChar c : text)
        if (c.isDigit())
            digits += c;
    const QDate date = QDate::fromString(digits, QStringLiteral("yyyyMMdd"));
    // Anything but eight digits forming a real date gives an empty text; "19840231" is refused
    // because February has no 31st.
    return digits.size() == 8 && date.isValid() ? date.toString(Qt::ISODate) : QString();
}

} // namespace

CardReaderType CardReaderTypeOf(const QString &text)
{
    // The comparison is exact apart from blanks at the ends, so a different case or a missing
    // hyphen gives None.
    for (const TypeInfo &t : kTypes)
        if (text.trimmed() == QLatin1String(t.text))
            return t.type;
    return CardReaderType::None;
}

QString CardReaderTypeText(CardReaderType type)
{
    const TypeInfo *t = info(type);
    return t ? QString::fromLatin1(t->text) : QString();
}

bool IsIdCardReader(CardReaderType type)
{
    // These are the two models that makeReader serves with IdCardReader; the lists have to agree.
    return type == CardReaderType::DKQ116D || type == CardReaderType::DKQA16D;
}

QString CardReaderLibraryFile(CardReaderType type)
{
    const TypeInfo *t = info(type);
    return t ? QString::fromLatin1(t->file) : QString();
}

QString CardReaderDefaultLibrary(CardReaderType type)
{
    const TypeInfo *t = info(type);
    return t ? QString::fromLatin1(t->library) : QString();
}

bool ParseCardReaderPort(const QString &text, const PortSetting &setting, CardReaderPort *port)
{
    *port = CardReaderPort{text, 0, {}};
    if (text.isEmpty())
        return false;
    // A name that does not begin with "COM" in capitals is accepted as it stands, with number 0
    // and no device file.
    if (!text.startsWith(QLatin1String("COM")))
        return true;
    bool ok = false;
    port->number = text.mid(3).toInt(&ok);
    // "COM" with no number after it, or with other text, is refused.
    if (!ok)
        return false;
    // The name is rebuilt from the number, so "COM03" looks up the same device as "COM3".
    port->deviceFile = SerialDeviceFile(QStringLiteral("COM%1").arg(port->number), setting);
    return true;
}

IdCardRecord ParseIdCardRecord(const QByteArray &buffer)
{
    IdCardRecord r;
    // The record has fixed fields, given as start and width in bytes and lying end to end: the
    // name fills 0 to 31, the sex begins at 32, and the ID number occupies 148 to 185.
    r.name = cText(buffer, 0, 32);
    r.sex = cText(buffer, 32, 6);
    r.nation = cText(buffer, 38, 20);
    r.birthDate = isoBirthDate(cText(buffer, 58, 18).remove(QLatin1Char('.')));
    r.address = cText(buffer, 76, 72);
    const QString id = cText(buffer, 148, 38);
    // Accepts 17 digits followed by a digit or X, or the 15-digit form. Other text leaves the
    // number empty, which readIdCard treats as a card not read.
    static const QRegularExpression shape(QStringLiteral("^(\\d{17}[\\dXx]|\\d{15})$"));
    r.idNumber = shape.match(id).hasMatch() ? id.toUpper() : QString();
    return r;
}

// Returns the one reader for this pair of type and library, creating it on first use. The static
// map owns it, so callers must not delete it, and asking again gives the same object with its open
// state. Failures are not stored, so a later call tries to load again.
CardReader *CardReaderFor(CardReaderType type, const QString &library, CardReaderMessage *failure)
{
    // Kept for the run: a maker's library may still hold its port when asked to go.
    static std::map<std::pair<int, QString>, Loaded> loaded;
    const auto key = std::make_pair(int(type), library);
    if (auto it = loaded.find(key); it != loaded.end())
        return it->second.reader.get();
    const TypeInfo *t = info(type);
    // An unknown type gives an empty message, while a library that cannot be loaded gives one
    // naming the maker's file. The failure pointer may be null.
    if (!t) {
        if (failure)
            *failure = CardReaderMessage{};
        return nullptr;
    }
    auto lib = std::make_unique<BoundLibrary>();
    std::unique_ptr<CardReader> reader = makeReader(type, library, *lib);
    if (!reader) {
        if (failure)
            *failure = say(QStringLiteral("打开读卡器接口(%1)失败！").arg(QLatin1String(t->file)));
        return nullptr;
    }
    // The plain pointer is taken before the move empties the unique_ptr; moving does not change
    // the object's address.
    CardReader *out = reader.get();
    loaded[key] = Loaded{std::move(lib), std::move(reader)};
    return out;
}

CardReaderResult OpenCardReader(CardReader &reader, const CardReaderPort &port)
{
    // The variable belongs to the whole process, so it is set before the library opens the port
    // and removed when there is no device file. Otherwise a value from an earlier reader would
    // remain in force.
    if (port.deviceFile.isEmpty())
        qunsetenv(kCardPortVariable);
    else
        qputenv(kCardPortVariable, QFile::encodeName(port.deviceFile));
    return reader.open(port);
}

} // namespace lumora::devices
