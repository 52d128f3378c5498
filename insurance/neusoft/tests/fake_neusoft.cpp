// A front-end library of our own with the two entry points of the "东软" contract, answering each
// business code from its own script, and the requests and initialisations it got.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Scripted
{
    std::string mode; // "ok" (answer as given), "fail" (below 0), "hang" (until released)
    std::string answer;
};

constexpr int kAnswerSize = 1048576;

std::mutex g_mutex;
std::condition_variable g_released;
std::map<std::string, std::deque<Scripted>> g_script; // by business code
std::vector<std::string> g_requests;
int g_inits = 0;
int g_initResult = 0;
int g_dirty = 0; // answer buffers that were not zero-filled
bool g_release = false;
int g_hanging = 0;

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int INIT()
{
    std::lock_guard lock(g_mutex);
    ++g_inits;
    return g_initResult;
}

FAKE_EXPORT int BUSINESS_HANDLE(const char *request, char *answer)
{
    std::unique_lock lock(g_mutex);
    const std::string text(request);
    g_requests.push_back(text);
    for (int i = 0; i < kAnswerSize; ++i)
        if (answer[i] != '\0') {
            ++g_dirty;
            break;
        }
    Scripted s{"ok", "1|"};
    auto &queue = g_script[text.substr(0, 2)];
    if (!queue.empty()) {
        s = queue.front();
        queue.pop_front();
    }
    if (s.mode == "hang") {
        ++g_hanging;
        g_released.wait(lock, [] { return g_release; });
        g_release = false;
        --g_hanging;
    }
    std::strncpy(answer, s.answer.c_str(), kAnswerSize - 1);
    return s.mode == "fail" ? -1 : 0;
}

FAKE_EXPORT void fakeNeuReset()
{
    std::lock_guard lock(g_mutex);
    g_script.clear();
    g_requests.clear();
    g_inits = 0;
    g_initResult = 0;
    g_dirty = 0;
    g_release = false;
}

FAKE_EXPORT void fakeNeuScript(const char *code, const char *mode, const char *answer)
{
    std::lock_guard lock(g_mutex);
    g_script[code].push_back({mode, answer});
}

FAKE_EXPORT void fakeNeuInitResult(int result)
{
    std::lock_guard lock(g_mutex);
    g_initResult = result;
}

FAKE_EXPORT void fakeNeuRelease()
{
    {
        std::lock_guard lock(g_mutex);
        g_release = true;
    }
    g_released.notify_all();
}

FAKE_EXPORT int fakeNeuHanging()
{
    std::lock_guard lock(g_mutex);
    return g_hanging;
}

FAKE_EXPORT int fakeNeuInits()
{
    std::lock_guard lock(g_mutex);
    return g_inits;
}

FAKE_EXPORT int fakeNeuDirty()
{
    std::lock_guard lock(g_mutex);
    return g_dirty;
}

FAKE_EXPORT int fakeNeuCalls()
{
    std::lock_guard lock(g_mutex);
    return int(g_requests.size());
}

FAKE_EXPORT const char *fakeNeuRequest(int i)
{
    std::lock_guard lock(g_mutex);
    return i >= 0 && i < int(g_requests.size()) ? g_requests[size_t(i)].c_str() : "";
}
