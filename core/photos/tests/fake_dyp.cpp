// A stand-in for the first document camera's library: the same functions, a scripted device.
#include "core/photos/tests/fake_bitmap.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Crosses the C boundary by pointer and is copied bytewise, so the caller's own declaration must
// have this layout.
struct Format
{
    char name[16];
    std::int32_t first;
    std::int32_t second;
};

const Format kFormats[] = {
    {"YUY2", 640, 480}, {"YUY2", 800, 600}, {"MJPG", 1024, 768},
    {"MJPG", 1280, 720}, {"MJPG", 1600, 1200}, {"MJPG", 2592, 1944},
};

int g_devices = 1;
int g_formats = 6;
bool g_open = false;
int g_closes = 0;
bool g_saveWrites = true;
std::string g_lastFormat;

} // namespace

extern "C" {

// ---- the vendor's functions ----
int dypListDevices() { return g_devices; }
const char *dypGetDeviceName(int index) { return index == 0 ? "Scanner A" : "Scanner B"; }
int dypOpenDevice(int, const Format *format)
{
    g_open = true;
    // Records the name and first number only, as in MJPG@1600.
    g_lastFormat = format ? std::string(format->name) + "@" + std::to_string(format->first) : "default";
    return 1;
}
int dypCloseDevice(int)
{
    g_open = false;
    ++g_closes;
    return 1;
}
int dypGetSupportedFormats(int, Format *formats)
{
    // A null array asks for the count alone. The count must not exceed the six rows of kFormats,
    // as the copy does not check it.
    if (formats)
        std::memcpy(formats, kFormats, sizeof(Format) * std::size_t(g_formats));
    return g_formats;
}
// A 2 x 2 frame, bottom row blue, top row red.
int dypGetWidth(int) { return 2; }
int dypGetHeight(int) { return 2; }
int dypGetSize(int) { return 16; }
int dypGetPreviewImage(int, unsigned char *buffer, int)
{
    // Pixels are blue, green, red. A row's 6 bytes are padded to 8, so the second row starts at
    // offset 8 and the frame fills 16 bytes.
    const unsigned char bottom[3] = {255, 0, 0}, top[3] = {0, 0, 255};
    std::memset(buffer, 0, 16);
    for (int x = 0; x < 2; ++x) {
        std::memcpy(buffer + 3 * x, bottom, 3);
        std::memcpy(buffer + 8 + 3 * x, top, 3);
    }
    return 1;
}
int dypSaveImage(int, const char *path, int)
{
    // Saved as 3 by 2, unlike the 2 by 2 preview, so a test can tell which became the photo.
    return g_saveWrites && lumora::fakes::writeBitmap(path, 3, 2, 0, 200, 0) ? 1 : 0;
}

// ---- the test's controls ----
void fakeDypSetup(int devices, int formats, bool saveWrites)
{
    g_devices = devices;
    g_formats = formats;
    g_saveWrites = saveWrites;
    g_open = false;
    g_closes = 0;
    g_lastFormat.clear();
}
const char *fakeDypLastFormat() { return g_lastFormat.c_str(); }
int fakeDypIsOpen() { return g_open ? 1 : 0; }
int fakeDypCloses() { return g_closes; }
}
