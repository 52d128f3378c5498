// A front-end library of our own for the tests: one trade entry point answering from a script,
// one entry per call, and the requests it got. Loaded by path, like a vendor's.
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
std::vector<std::string> g_requests;
bool g_release = false;
int g_hanging = 0;

} // namespace

extern "C" {

// Codes: 0 done, -1 refused, -2 the front end's own time-out; the answer text goes into `answer`.
__attribute__((visibility("default"))) int FakeTrade(const char *request, char *answer, int size)
{
    std::unique_lock lock(g_mutex);
    g_requests.emplace_back(request);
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
    std::strncpy(answer, s.answer.c_str(), size_t(size));
    if (size > 0)
        answer[size - 1] = '\0';
    if (s.mode == "refuse")
        return -1;
    if (s.mode == "timeout")
        return -2;
    return 0;
}

__attribute__((visibility("default"))) void fakeFrontEndReset()
{
    std::lock_guard lock(g_mutex);
    g_script.clear();
    g_requests.clear();
    g_release = false;
}

__attribute__((visibility("default"))) void fakeFrontEndScript(const char *mode, const char *answer)
{
    std::lock_guard lock(g_mutex);
    g_script.push_back({mode, answer});
}

// Lets the hanging call return with its scripted answer.
__attribute__((visibility("default"))) void fakeFrontEndRelease()
{
    {
        std::lock_guard lock(g_mutex);
        g_release = true;
    }
    g_released.notify_all();
}

__attribute__((visibility("default"))) int fakeFrontEndHanging()
{
    std::lock_guard lock(g_mutex);
    return g_hanging;
}

__attribute__((visibility("default"))) int fakeFrontEndCalls()
{
    std::lock_guard lock(g_mutex);
    return int(g_requests.size());
}

// The request bytes of call `i` (valid until the next call or reset).
__attribute__((visibility("default"))) const char *fakeFrontEndRequest(int i)
{
    std::lock_guard lock(g_mutex);
    return i >= 0 && i < int(g_requests.size()) ? g_requests[size_t(i)].c_str() : "";
}
}
