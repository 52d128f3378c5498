// A 银海 front end of our own for the tests: the adapter's six entry points answering from a
// script, one entry per call, and every call recorded as "method|trade|input".
#include "insurance/yinhai/yinhai_adapter.h"

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT __attribute__((visibility("default")))

namespace {

struct Scripted
{
    std::string mode; // "ok", "refuse", "timeout" (the vendor's own, code -2), "hang" (until released)
    std::string output, message;
};

std::mutex g_mutex;
std::condition_variable g_released;
std::deque<Scripted> g_script;
std::vector<std::string> g_calls;
bool g_release = false;
int g_hanging = 0;

void fill(char *buffer, int size, const std::string &text)
{
    if (!buffer || size <= 0)
        return;
    std::strncpy(buffer, text.c_str(), size_t(size));
    buffer[size - 1] = '\0';
}

// Records the call and answers it; `serial` gets "B<n>", `validation` "V<n>".
int answer(const std::string &call, char *output, int outputSize, char *message, int messageSize, char *serial = nullptr,
           int serialSize = 0, char *validation = nullptr, int validationSize = 0)
{
    std::unique_lock lock(g_mutex);
    g_calls.push_back(call);
    const std::string n = std::to_string(g_calls.size());
    Scripted s{"ok", "", ""};
    if (!g_script.empty()) {
        s = g_script.front();
        g_script.pop_front();
    }
    if (s.mode == "hang") {
        ++g_hanging;
        g_released.wait(lock, [] { return g_release; });
        g_release = false;
        --g_hanging;
    }
    fill(output, outputSize, s.output);
    fill(message, messageSize, s.message);
    fill(serial, serialSize, "B" + n);
    fill(validation, validationSize, "V" + n);
    if (s.mode == "refuse")
        return -1;
    if (s.mode == "timeout")
        return -2;
    return 0;
}

std::string text(const char *s) { return s ? s : ""; }

void writeScriptedFile(const std::string &input, int code);

} // namespace

extern "C" {

FAKE_EXPORT void yh_interface_init(int *code, char *message, int messageSize)
{
    *code = answer("init||", nullptr, 0, message, messageSize);
}

FAKE_EXPORT void yh_interface_call(const char *trade, const char *input, char *serial, int serialSize, char *validation,
                                   int validationSize, char *output, int outputSize, int *code, char *message,
                                   int messageSize)
{
    *code = answer("call|" + text(trade) + "|" + text(input), output, outputSize, message, messageSize, serial,
                   serialSize, validation, validationSize);
    writeScriptedFile(text(input), *code);
}

FAKE_EXPORT void yh_interface_confirm(const char *serial, const char *validation, int *code, char *message,
                                      int messageSize)
{
    *code = answer("confirm|" + text(serial) + "|" + text(validation), nullptr, 0, message, messageSize);
}

FAKE_EXPORT void yh_interface_cancel(const char *serial, int *code, char *message, int messageSize)
{
    *code = answer("cancel|" + text(serial) + "|", nullptr, 0, message, messageSize);
}

FAKE_EXPORT void yh_interface_getuncertaintytrade(const char *input, char *output, int outputSize, int *code,
                                                  char *message, int messageSize)
{
    *code = answer("uncertain||" + text(input), output, outputSize, message, messageSize);
}

FAKE_EXPORT void yh_interface_destroy(void)
{
    std::lock_guard lock(g_mutex);
    g_calls.push_back("destroy||");
}

FAKE_EXPORT void fakeYinhaiReset()
{
    std::lock_guard lock(g_mutex);
    g_script.clear();
    g_calls.clear();
    g_release = false;
}

// The answer of the next call not yet scripted.
FAKE_EXPORT void fakeYinhaiScript(const char *mode, const char *output, const char *message)
{
    std::lock_guard lock(g_mutex);
    g_script.push_back({mode, output, message});
}

FAKE_EXPORT void fakeYinhaiRelease()
{
    {
        std::lock_guard lock(g_mutex);
        g_release = true;
    }
    g_released.notify_all();
}

FAKE_EXPORT int fakeYinhaiHanging()
{
    std::lock_guard lock(g_mutex);
    return g_hanging;
}

FAKE_EXPORT int fakeYinhaiCalls()
{
    std::lock_guard lock(g_mutex);
    return int(g_calls.size());
}

// Call `i` as "method|trade|input" (valid until the next call or reset).
FAKE_EXPORT const char *fakeYinhaiCall(int i)
{
    std::lock_guard lock(g_mutex);
    return i >= 0 && i < int(g_calls.size()) ? g_calls[size_t(i)].c_str() : "";
}
}

// Files the front end writes, as a report trade does: the bytes scripted last are written to the
// request's <outputfile> by the next successful call naming one.
namespace {
std::string g_file;
bool g_fileScripted = false;

void writeScriptedFile(const std::string &input, int code)
{
    std::lock_guard lock(g_mutex);
    const std::string open = "<outputfile>", close = "</outputfile>";
    const size_t begin = input.find(open);
    const size_t end = begin == std::string::npos ? begin : input.find(close, begin);
    if (code != 0 || !g_fileScripted || end == std::string::npos)
        return;
    std::ofstream(input.substr(begin + open.size(), end - begin - open.size()), std::ios::binary | std::ios::trunc)
        << g_file;
    g_fileScripted = false;
}
} // namespace

extern "C" {

FAKE_EXPORT void fakeYinhaiScriptFile(const char *bytes, int size)
{
    std::lock_guard lock(g_mutex);
    g_file.assign(bytes, size_t(size));
    g_fileScripted = true;
}
}
