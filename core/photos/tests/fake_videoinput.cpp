// A stand-in for the third document camera's library: the same functions, a scripted device.
#include "core/photos/tests/fake_bitmap.h"

#include <cwchar>
#include <string>

namespace {

// Its address serves as the handle; the functions below ignore the handle they are passed.
int g_input = 0;
int g_devices = 2;
int g_opened = -1;
int g_playing = -1;
int g_releases = 0;
void *g_window = nullptr;

// The path as UTF-8 (the test's paths are plain ASCII).
std::string narrow(const wchar_t *path)
{
    std::string out;
    for (; *path; ++path)
        out += char(*path);
    return out;
}

} // namespace

extern "C" {

void *CreateVideoInput() { return &g_input; }
int SetPreviewWindow(void *, void *window)
{
    g_window = window;
    return 1;
}
int GetDeviceCount(void *) { return g_devices; }
int GetDeviceName(void *, int index, wchar_t *buffer, int size)
{
    // Names count from one while indexes count from zero: index 0 is "Camera 1".
    std::swprintf(buffer, std::size_t(size), L"Camera %d", index + 1);
    return 1;
}
int OpenDevice(void *, int index)
{
    g_opened = index;
    return 1;
}
int StartPlayDevice(void *, int index)
{
    g_playing = index;
    return 1;
}
int GrabToFile(void *, const wchar_t *path)
{
    // 2 wide and 3 high, so swapped dimensions would show in the photo's size.
    return lumora::fakes::writeBitmap(narrow(path).c_str(), 2, 3, 10, 20, 30) ? 1 : 0;
}
void ReleaseVideoInput(void *) { ++g_releases; }

void fakeVideoInputSetup(int devices)
{
    g_devices = devices;
    // -1 stands for no device, since 0 is a valid index. Resetting here matters because the state
    // lasts as long as the library stays mapped.
    g_opened = g_playing = -1;
    g_releases = 0;
    g_window = nullptr;
}
int fakeVideoInputPlaying() { return g_playing; }
int fakeVideoInputReleases() { return g_releases; }
int fakeVideoInputHasWindow() { return g_window ? 1 : 0; }
}
