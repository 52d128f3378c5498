// A front end of our own for the tests with the three entry points in the 浙大网新 shape: it
// overwrites the answer area in place with "$$" + the scripted answer + "$$", and records every
// call with whether it was handed the answer area it expects.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Scripted
{
    std::string mode; // "ok", "fail" (non-zero result), "unterminated", "hang" (until released)
    std::string answer;
};

std::mutex g_mutex;
std::condition_variable g_released;
std::deque<Scripted> g_script;
std::vector<std::string> g_calls; // "function<TAB>request", "!area" appended when the area was wrong
int g_initResult = 0, g_closeResult = 0;
int g_inits = 0, g_closes = 0;
bool g_release = false;
int g_hanging = 0;

bool areaAsExpected(const char *answer)
{
    const std::string area = "$$" + std::string(3000, ' ') + "$$";
    return std::memcmp(answer, area.data(), area.size()) == 0;
}

void put(char *answer, const std::string &text) { std::strcpy(answer, text.c_str()); }

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int f_UserBargaingInit(const char *data, char *answer, const char *institution)
{
    std::lock_guard lock(g_mutex);
    ++g_inits;
    g_calls.push_back(std::string("init\t") + data + "|" + institution + (areaAsExpected(answer) ? "" : "!area"));
    if (g_initResult != 0)
        put(answer, "\xbb\xfa\xb9\xb9\xce\xb4\xb5\xc7\xbc\xc7"); // 机构未登记 in GBK
    return g_initResult;
}

FAKE_EXPORT int f_UserBargaingApply(int function, int a, int b, const char *request, char *answer,
                                    const char *institution)
{
    std::unique_lock lock(g_mutex);
    g_calls.push_back(std::to_string(function) + "\t" + request
                      + (areaAsExpected(answer) && a == 0 && b == 0 && std::strlen(institution) > 0 ? "" : "!area"));
    Scripted s{"ok", "0~"};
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
    if (s.mode == "unterminated") {
        std::memset(answer, 'x', 1048576);
        return 0;
    }
    if (s.mode == "fail") {
        put(answer, s.answer);
        return -1;
    }
    put(answer, "$$" + s.answer + "$$");
    return 0;
}

FAKE_EXPORT int f_UserBargaingClose(const char *, char *answer, const char *)
{
    std::lock_guard lock(g_mutex);
    ++g_closes;
    put(answer, "closed");
    return g_closeResult;
}

FAKE_EXPORT void fakeInSoftReset()
{
    std::lock_guard lock(g_mutex);
    g_script.clear();
    g_calls.clear();
    g_initResult = g_closeResult = 0;
    g_inits = g_closes = 0;
    g_release = false;
}

FAKE_EXPORT void fakeInSoftScript(const char *mode, const char *answer)
{
    std::lock_guard lock(g_mutex);
    g_script.push_back({mode, answer});
}

FAKE_EXPORT void fakeInSoftResults(int init, int close)
{
    std::lock_guard lock(g_mutex);
    g_initResult = init;
    g_closeResult = close;
}

FAKE_EXPORT void fakeInSoftRelease()
{
    {
        std::lock_guard lock(g_mutex);
        g_release = true;
    }
    g_released.notify_all();
}

FAKE_EXPORT int fakeInSoftHanging()
{
    std::lock_guard lock(g_mutex);
    return g_hanging;
}

FAKE_EXPORT int fakeInSoftInits()
{
    std::lock_guard lock(g_mutex);
    return g_inits;
}

FAKE_EXPORT int fakeInSoftCloses()
{
    std::lock_guard lock(g_mutex);
    return g_closes;
}

FAKE_EXPORT int fakeInSoftCalls()
{
    std::lock_guard lock(g_mutex);
    return int(g_calls.size());
}

FAKE_EXPORT const char *fakeInSoftCall(int i)
{
    std::lock_guard lock(g_mutex);
    return i >= 0 && i < int(g_calls.size()) ? g_calls[size_t(i)].c_str() : "";
}
