// A stand-in for the fingerprint module's vendor library: the same functions over a scripted
// module, and controls the tests call to script it and read what was asked of it.
#include "core/photos/tests/fake_bitmap.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The script the test sets and the marks the calls leave, in one object so that
// fakeFingerprintReset can renew both together.
struct Module
{
    int openType = -1, openPort = -1; // the one way the module opens
    std::string attempts;             // "type/port/baud/package/number;" per open call
    unsigned password = 0;
    std::string passwordSeen;
    int imageAfter = 1;               // the poll that finds a finger; 0 never
    int polls = 0;
    bool upImageFails = false, bitmapFails = false, upCharFails = false;
    std::vector<unsigned char> features;
    int genCharBuffer = 0, upCharBuffer = 0;
    int opened = 0, closes = 0;
};

Module g;
int g_handle = 42;

} // namespace

extern "C" {

int ZAZOpenDeviceEx(void **handle, int type, int port, int baud, int package, int number)
{
    // Noted before the check, so a search through types and ports shows its failed tries too, in
    // order, as in "0/1/6/2/0;1/1/6/2/0;".
    g.attempts += std::to_string(type) + "/" + std::to_string(port) + "/" + std::to_string(baud) + "/"
                  + std::to_string(package) + "/" + std::to_string(number) + ";";
    if (type != g.openType || port != g.openPort)
        return -1;
    *handle = &g_handle;
    ++g.opened;
    return 0;
}

int ZAZCloseDeviceEx(void *handle)
{
    // Counts only the handle ZAZOpenDeviceEx gave out; another one still gets 0.
    if (handle == &g_handle)
        ++g.closes;
    return 0;
}

int ZAZVfyPwd(void *, int address, unsigned char *password)
{
    // The first byte is the highest: 00 00 01 02 gives 258. The casts keep a first byte of 0x80 or
    // more from being shifted into an int's sign bit.
    const unsigned given = unsigned(password[0]) << 24 | unsigned(password[1]) << 16 | unsigned(password[2]) << 8
                           | unsigned(password[3]);
    g.passwordSeen = std::to_string(address) + ":" + std::to_string(given);
    return given == g.password ? 0 : 1;
}

int ZAZGetImage(void *, int)
{
    ++g.polls;
    // With imageAfter 3 the first two polls answer 2, and the third and all later ones 0. Polls
    // count on until a reset.
    return g.imageAfter > 0 && g.polls >= g.imageAfter ? 0 : 2;
}

int ZAZUpImage(void *, int, unsigned char *image, int *length)
{
    if (g.upImageFails)
        return 1;
    // image needs room for 256 bytes.
    std::memset(image, 0x80, 256);
    *length = 256;
    return 0;
}

int ZAZImgData2BMP(unsigned char *, const char *file)
{
    // The image data is not used. bitmapFails is tested first, so no file is written when it is
    // set.
    return !g.bitmapFails && lumora::fakes::writeBitmap(file, 4, 4, 200, 200, 200) ? 0 : 1;
}

int ZAZGenChar(void *, int, int buffer)
{
    g.genCharBuffer = buffer;
    return 0;
}

int ZAZUpChar(void *, int, int buffer, unsigned char *features, int *length)
{
    // Noted before the failure check, so a refused call shows its buffer too.
    g.upCharBuffer = buffer;
    if (g.upCharFails)
        return 1;
    // The caller's buffer must hold the whole scripted record, 512 bytes after a reset; length is
    // only written.
    std::memcpy(features, g.features.data(), g.features.size());
    *length = int(g.features.size());
    return 0;
}

// ---- the tests' controls ----

void fakeFingerprintReset(int openType, int openPort, unsigned password, int imageAfter)
{
    // Drops failures and features set earlier, so those calls belong after the reset.
    g = Module();
    g.openType = openType;
    g.openPort = openPort;
    g.password = password;
    g.imageAfter = imageAfter;
    // A 512-byte record whose first 256 bytes count up from 0x03.
    g.features.assign(512, 0xEE);
    // From i = 253 the sum passes 255 and the cast wraps it: the last three bytes are 0, 1 and 2.
    for (int i = 0; i < 256; ++i)
        g.features[std::size_t(i)] = static_cast<unsigned char>(i + 3);
}

void fakeFingerprintFailures(bool upImage, bool bitmap, bool upChar)
{
    g.upImageFails = upImage;
    g.bitmapFails = bitmap;
    g.upCharFails = upChar;
}

void fakeFingerprintFeatures(const unsigned char *bytes, int length)
{
    g.features.assign(bytes, bytes + length);
}

const char *fakeFingerprintAttempts() { return g.attempts.c_str(); }
const char *fakeFingerprintPasswordSeen() { return g.passwordSeen.c_str(); }
int fakeFingerprintPolls() { return g.polls; }
int fakeFingerprintCloses() { return g.closes; }
int fakeFingerprintOpened() { return g.opened; }
// Buffer 1 for ZAZGenChar and 2 for ZAZUpChar give 12.
int fakeFingerprintBuffers() { return g.genCharBuffer * 10 + g.upCharBuffer; }

} // extern "C"
