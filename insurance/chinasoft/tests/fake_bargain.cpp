// A bargain-style front end of our own for the tests, with the three entry points in the 中软
// shape: the answers come from a script, one entry per apply, and every call is recorded.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Scripted
{
    std::string mode; // "ok", "refuse", "timeout" (the vendor's own), "hang" (until released)
    std::string answer;
};

std::mutex g_mutex;
std::condition_variable g_released;
std::deque<Scripted> g_script;
std::vector<std::string> g_calls; // "op\trequest" ("-" for no request)
int g_initResult = 0;
int g_inits = 0, g_closes = 0;
bool g_release = false;
int g_hanging = 0;

void copy(char *to, const std::string &text, size_t size)
{
    if (!to)
        return;
    std::strncpy(to, text.c_str(), size - 1);
}

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int f_UserBargaingInit(const char *institution, const char *password, char *error)
{
    std::lock_guard lock(g_mutex);
    ++g_inits;
    g_calls.push_back(std::string("init\t") + institution + "|" + password);
    if (g_initResult < 0)
        copy(error, "\xbb\xfa\xb9\xb9\xce\xb4\xb5\xc7\xbc\xc7", 1024); // 机构未登记 in GBK
    return g_initResult;
}

FAKE_EXPORT int f_UserBargaingApply(const char *op, const char *request, char *answer, char *error)
{
    std::unique_lock lock(g_mutex);
    g_calls.push_back(std::string(op) + "\t" + (request ? request : "-") + (answer ? "" : "\t(no answer buffer)"));
    Scripted s{"ok", ""};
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
    if (s.mode == "refuse" || s.mode == "timeout") {
        copy(error, s.answer, 1024);
        return s.mode == "refuse" ? -1 : -2;
    }
    copy(answer, s.answer, 1048576);
    return 0;
}

FAKE_EXPORT int f_UserBargaingClose(char *error)
{
    std::lock_guard lock(g_mutex);
    ++g_closes;
    copy(error, "", 1024);
    return 0;
}

FAKE_EXPORT void fakeBargainReset()
{
    std::lock_guard lock(g_mutex);
    g_script.clear();
    g_calls.clear();
    g_initResult = 0;
    g_inits = g_closes = 0;
    g_release = false;
}

FAKE_EXPORT void fakeBargainScript(const char *mode, const char *answer)
{
    std::lock_guard lock(g_mutex);
    g_script.push_back({mode, answer});
}

FAKE_EXPORT void fakeBargainInitResult(int result)
{
    std::lock_guard lock(g_mutex);
    g_initResult = result;
}

FAKE_EXPORT void fakeBargainRelease()
{
    {
        std::lock_guard lock(g_mutex);
        g_release = true;
    }
    g_released.notify_all();
}

FAKE_EXPORT int fakeBargainHanging()
{
    std::lock_guard lock(g_mutex);
    return g_hanging;
}

FAKE_EXPORT int fakeBargainInits()
{
    std::lock_guard lock(g_mutex);
    return g_inits;
}

FAKE_EXPORT int fakeBargainCloses()
{
    std::lock_guard lock(g_mutex);
    return g_closes;
}

FAKE_EXPORT int fakeBargainCalls()
{
    std::lock_guard lock(g_mutex);
    return int(g_calls.size());
}

// Call `i` as "op<TAB>request" in the front end's bytes (valid until the next call or reset).
FAKE_EXPORT const char *fakeBargainCall(int i)
{
    std::lock_guard lock(g_mutex);
    return i >= 0 && i < int(g_calls.size()) ? g_calls[size_t(i)].c_str() : "";
}
