// A front-end library of our own with the two entry points of the "东软" contract, answering each
// business code from its own script, and the requests and initialisations it got.
#include "insurance/tests/fakes/fake_script.h"

namespace {

constexpr int kAnswerSize = 1048576;

// Modes: "ok" (answer as given), "fail" (below 0), "hang" (until released); queued by business code.
fakes::Script<fakes::Answer> g_script;
int g_inits = 0;
int g_initResult = 0;
int g_dirty = 0; // answer buffers that were not zero-filled

} // namespace

FAKE_EXPORT int INIT()
{
    auto lock = g_script.lock();
    ++g_inits;
    return g_initResult;
}

FAKE_EXPORT int BUSINESS_HANDLE(const char *request, char *answer)
{
    auto lock = g_script.lock();
    const std::string text(request);
    const size_t n = g_script.record(text);
    for (int i = 0; i < kAnswerSize; ++i)
        if (answer[i] != '\0') {
            ++g_dirty;
            break;
        }
    const std::string code = text.substr(0, 2);
    fakes::Answer s{"ok", "1|"};
    if (!g_script.scripted(code))
        if (auto demo = fakes::Demo().answer(code, n, true)) {
            g_script.late(lock, demo->lateMs);
            // Its refusals are answers ("0|reason"); a failed call is below 0.
            s = {demo->mode == "ok" ? "ok" : "fail", demo->mode == "ok" ? demo->output : demo->message};
        }
    s = g_script.next(lock, s, code);
    std::strncpy(answer, s.answer.c_str(), kAnswerSize - 1);
    return s.mode == "fail" ? -1 : 0;
}

FAKE_EXPORT void fakeNeuReset()
{
    g_script.reset([] {
        g_inits = 0;
        g_initResult = 0;
        g_dirty = 0;
    });
}

FAKE_EXPORT void fakeNeuScript(const char *code, const char *mode, const char *answer)
{
    g_script.push({mode, answer}, code);
}

FAKE_EXPORT void fakeNeuInitResult(int result) { g_script.set(g_initResult, result); }
FAKE_EXPORT int fakeNeuInits() { return g_script.get(g_inits); }
FAKE_EXPORT int fakeNeuDirty() { return g_script.get(g_dirty); }

FAKE_SCRIPT_CONTROLS(g_script, fakeNeuRelease, fakeNeuHanging, fakeNeuCalls, fakeNeuRequest)
