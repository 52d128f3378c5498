// A stand-in for the USB port library: every call is appended as a line to the file named by
// LUMORA_FAKE_PORTAPI_LOG; the printer on "USB3" never answers, every other one does.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void note(const char *call, const char *port, const unsigned char *data = nullptr, int count = -1)
{
    const char *path = std::getenv("LUMORA_FAKE_PORTAPI_LOG");
    if (!path)
        return;
    FILE *f = std::fopen(path, "a");
    if (!f)
        return;
    std::fprintf(f, "%s", call);
    if (port)
        std::fprintf(f, " %s", port);
    for (int i = 0; data && i < count; ++i)
        std::fprintf(f, " %02X", data[i]);
    std::fprintf(f, "\n");
    std::fclose(f);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int GetUSBPort()
{
    note("GetUSBPort", nullptr);
    return 1;
}

__attribute__((visibility("default"))) int IsConnect(const char *port)
{
    note("IsConnect", port);
    return std::strcmp(port, "USB3") != 0;
}

__attribute__((visibility("default"))) int SendData(const char *port, const char *data, int count)
{
    note("SendData", port, reinterpret_cast<const unsigned char *>(data), count);
    return 1;
}
}
