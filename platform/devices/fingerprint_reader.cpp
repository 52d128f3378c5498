/*
 * Drives a fingerprint module through function pointers resolved at run time from three libraries.
 * VendorFingerprintReader() builds one reader, has load() bind its functions and keeps it in a
 * static, so the other methods can call the pointers without testing them. open() obtains the
 * vendor's handle, which the password, image and feature calls pass on; matching and saving a
 * bitmap work on bytes alone and need no open device. A vendor result of 0 counts as success,
 * while a match result is handed back as the score.
 */
#include "platform/devices/fingerprint_reader.h"

#include <QFile>
#include <QLibrary>

#include <memory>
#include <vector>

#if defined(_WIN32)
// The calling convention is part of the function pointer types below. On 32-bit Windows a
// __stdcall function takes its own arguments off the stack, so a pointer type without it would
// upset the stack at the call.
#define LUMORA_VENDOR_CALL __stdcall
#else
#define LUMORA_VENDOR_CALL
#endif

namespace lumora::devices {

namespace {

// Room for the largest sensor image and feature record the vendor's modules hand out.
constexpr int kImageBufferSize = 512 * 512;
constexpr int kFeatureBufferSize = 1024;

using OpenDevice = int(LUMORA_VENDOR_CALL *)(void **handle, int type, int port, int baud, int package, int number);
using CloseDevice = int(LUMORA_VENDOR_CALL *)(void *handle);
using VerifyPassword = int(LUMORA_VENDOR_CALL *)(void *handle, int address, unsigned char *password);
using GetImage = int(LUMORA_VENDOR_CALL *)(void *handle, int address);
using UpImage = int(LUMORA_VENDOR_CALL *)(void *handle, int address, unsigned char *image, int *length);
using ImageToBmp = int(LUMORA_VENDOR_CALL *)(unsigned char *image, const char *file);
using GenChar = int(LUMORA_VENDOR_CALL *)(void *handle, int address, int buffer);
using UpChar = int(LUMORA_VENDOR_CALL *)(void *handle, int address, int buffer, unsigned char *features, int *length);
using Match = int(LUMORA_VENDOR_CALL *)(unsigned char *captured, unsigned char *stored);

// F is deduced from the member passed in, so the untyped address gets that member's signature. The
// compiler cannot check it against the library; the type aliases above must match the real
// functions.
template <class F>
bool bind(QLibrary &library, F &function, const char *symbol)
{
    function = reinterpret_cast<F>(library.resolve(symbol));
    return function != nullptr;
}

class VendorReader : public FingerprintReader
{
public:
    explicit VendorReader(FingerprintLibraries names) : m_names(std::move(names)) {}
    ~VendorReader() override { close(); }

    const FingerprintLibraries &names() const { return m_names; }

    // Must succeed before any vendor call. It loads the three files first and binds afterwards, so
    // a file that does not load is reported as such and not as a missing function.
    bool load(QString *error)
    {
        auto fail = [error](const QString &reason) {
            if (error)
                *error = reason;
            return false;
        };
        m_module.setFileName(m_names.module);
        m_first.setFileName(m_names.firstMatcher);
        m_second.setFileName(m_names.secondMatcher);
        for (QLibrary *library : {&m_module, &m_first, &m_second})
            if (!library->load())
                return fail(library->errorString());
        QString missing;
        // After the first missing function the later calls do nothing, so the message names the
        // first gap and the remaining pointers stay null.
        auto need = [&missing](QLibrary &library, auto &function, const char *symbol) {
            if (missing.isEmpty() && !bind(library, function, symbol))
                missing = library.fileName() + QStringLiteral(": function missing: ") + QLatin1String(symbol);
        };
        need(m_module, m_open, "ZAZOpenDeviceEx");
        need(m_module, m_close, "ZAZCloseDeviceEx");
        need(m_module, m_verify, "ZAZVfyPwd");
        need(m_module, m_getImage, "ZAZGetImage");
        need(m_module, m_upImage, "ZAZUpImage");
        need(m_module, m_toBmp, "ZAZImgData2BMP");
        need(m_module, m_genChar, "ZAZGenChar");
        need(m_module, m_upChar, "ZAZUpChar");
        need(m_first, m_firstMatch, "Match2Fp");
        need(m_second, m_secondMatch, "CharMatch");
        return missing.isEmpty() || fail(missing);
    }

    bool open(int deviceType, int port, int baudCode, int packageSize, int deviceNumber) override
    {
        // m_handle has room for one device, so an earlier one is given back before its handle is
        // overwritten. This also means that a failed open leaves the reader closed.
        close();
        void *handle = nullptr;
        if (m_open(&handle, deviceType, port, baudCode, packageSize, deviceNumber) != 0)
            return false;
        m_handle = handle;
        m_opened = true;
        return true;
    }

    bool isOpen() const override { return m_opened; }

    void close() override
    {
        // The flag makes a repeated close() do nothing, so open() and the destructor may call it
        // in any state, and a handle is not given back twice.
        if (m_opened && m_close)
            m_close(m_handle);
        m_opened = false;
        m_handle = nullptr;
    }

    bool verifyPassword(int address, quint32 password) override
    {
        // Shifting fixes the byte order whatever the processor's own is: 0x12345678 becomes 12 34
        // 56 78.
        unsigned char bytes[4] = {static_cast<unsigned char>(password >> 24), static_cast<unsigned char>(password >> 16),
                                  static_cast<unsigned char>(password >> 8), static_cast<unsigned char>(password)};
        return m_verify(m_handle, address, bytes) == 0;
    }

    bool takeImage(int address) override { return m_getImage(m_handle, address) == 0; }

    bool readImage(int address, QByteArray &image) override
    {
        image.fill('\0', kImageBufferSize);
        // Goes in as the room in the buffer and is read afterwards as the length the library
        // reports.
        int length = kImageBufferSize;
        if (m_upImage(m_handle, address, reinterpret_cast<unsigned char *>(image.data()), &length) != 0)
            return false;
        // A reported length of 0, below 0 or beyond the buffer leaves the full 262144 bytes in
        // place; 1000 would cut the image to 1000 bytes.
        if (length > 0 && length < kImageBufferSize)
            image.truncate(length);
        return true;
    }

    bool saveBitmap(const QByteArray &image, const QString &file) override
    {
        // The library reads the whole sensor image from the buffer, whatever length it reported.
        QByteArray buffer = image;
        // An image cut to 1000 bytes gets 261144 zeros back here. The work is done on a copy, so
        // the caller's image keeps its length.
        if (buffer.size() < kImageBufferSize)
            buffer.append(QByteArray(kImageBufferSize - buffer.size(), '\0'));
        const QByteArray path = QFile::encodeName(file);
        return m_toBmp(reinterpret_cast<unsigned char *>(buffer.data()), path.constData()) == 0;
    }

    // The vendor's result is dropped, so a caller learns of trouble at the earliest from
    // readFeatures() on the same buffer.
    void generateFeatures(int address, int buffer) override { m_genChar(m_handle, address, buffer); }

    bool readFeatures(int address, int buffer, QByteArray &features) override
    {
        // Works as readImage() does, with 1024 bytes of room: the length goes in as capacity and
        // shortens the record when it comes back between 1 and 1023.
        features.fill('\0', kFeatureBufferSize);
        int length = kFeatureBufferSize;
        if (m_upChar(m_handle, address, buffer, reinterpret_cast<unsigned char *>(features.data()), &length) != 0)
            return false;
        if (length > 0 && length < kFeatureBufferSize)
            features.truncate(length);
        return true;
    }

    int matchScore(const QByteArray &captured, const QByteArray &stored) override
    {
        // The matchers get bare pointers without a length, so both records are brought to exactly
        // 256 bytes: 300 bytes lose the last 44, 200 bytes gain 56 zeros. An empty record becomes
        // all zeros, which keeps a.at(0) valid and leads to the second matcher.
        QByteArray a = captured.left(MatchRecordSize), b = stored.left(MatchRecordSize);
        a.append(QByteArray(MatchRecordSize - a.size(), '\0'));
        b.append(QByteArray(MatchRecordSize - b.size(), '\0'));
        const Match match = static_cast<unsigned char>(a.at(0)) == 3 ? m_firstMatch : m_secondMatch;
        return match(reinterpret_cast<unsigned char *>(a.data()), reinterpret_cast<unsigned char *>(b.data()));
    }

private:
    FingerprintLibraries m_names;
    // Destroying a QLibrary does not unload its file, and the destructor's close() runs before
    // these members go, so m_close can still be called there.
    QLibrary m_module, m_first, m_second;
    OpenDevice m_open = nullptr;
    CloseDevice m_close = nullptr;
    VerifyPassword m_verify = nullptr;
    GetImage m_getImage = nullptr;
    UpImage m_upImage = nullptr;
    ImageToBmp m_toBmp = nullptr;
    GenChar m_genChar = nullptr;
    UpChar m_upChar = nullptr;
    Match m_firstMatch = nullptr;
    Match m_secondMatch = nullptr;
    void *m_handle = nullptr;
    bool m_opened = false;
};

// The names are compared as text, so two spellings of the same file count as different libraries
// and cause a new load.
bool sameNames(const FingerprintLibraries &a, const FingerprintLibraries &b)
{
    return a.module == b.module && a.firstMatcher == b.firstMatcher && a.secondMatcher == b.secondMatcher;
}

} // namespace

// The static keeps ownership: callers must not delete the result, nor use it after a later call
// with other names has succeeded. On success *error is left untouched.
FingerprintReader *VendorFingerprintReader(const FingerprintLibraries &names, QString *error)
{
    // Loaded once and kept: unloading a vendor library while it may still hold the port is unsafe.
    static std::unique_ptr<VendorReader> reader;
    if (reader && sameNames(reader->names(), names))
        return reader.get();
    auto fresh = std::make_unique<VendorReader>(names);
    // A failed load drops only the new reader; the one already kept stays in place, with its
    // device still open if it was.
    if (!fresh->load(error))
        return nullptr;
    // The assignment destroys the former reader, whose destructor closes its device.
    reader = std::move(fresh);
    return reader.get();
}

} // namespace lumora::devices
