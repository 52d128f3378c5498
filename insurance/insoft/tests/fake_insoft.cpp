// A front end of our own for the tests with the three entry points in the 浙大网新 shape: it
// overwrites the answer area in place with "$$" + the scripted answer + "$$", and records every
// call with whether it was handed the answer area it expects.
#include "insurance/tests/fakes/fake_script.h"

namespace {

// Modes: "ok", "fail" (non-zero result), "unterminated", "hang" (until released). Calls are
// "function<TAB>request", "!area" appended when the area was wrong.
fakes::Script<fakes::Answer> g_script;
int g_initResult = 0, g_closeResult = 0;
int g_inits = 0, g_closes = 0;

bool areaAsExpected(const char *answer)
{
    const std::string area = "$$" + std::string(3000, ' ') + "$$";
    return std::memcmp(answer, area.data(), area.size()) == 0;
}

void put(char *answer, const std::string &text) { std::strcpy(answer, text.c_str()); }

} // namespace

FAKE_EXPORT int f_UserBargaingInit(const char *data, char *answer, const char *institution)
{
    auto lock = g_script.lock();
    ++g_inits;
    g_script.record(std::string("init\t") + data + "|" + institution + (areaAsExpected(answer) ? "" : "!area"));
    if (g_initResult != 0)
        put(answer, "\xbb\xfa\xb9\xb9\xce\xb4\xb5\xc7\xbc\xc7"); // 机构未登记 in GBK
    return g_initResult;
}

FAKE_EXPORT int f_UserBargaingApply(int function, int a, int b, const char *request, char *answer,
                                    const char *institution)
{
    auto lock = g_script.lock();
    const size_t n = g_script.record(
        std::to_string(function) + "\t" + request
        + (areaAsExpected(answer) && a == 0 && b == 0 && std::strlen(institution) > 0 ? "" : "!area"));
    fakes::Answer s{"ok", "0~"};
    if (!g_script.scripted())
        if (auto demo = fakes::Demo().answer(std::to_string(function), n, true)) {
            g_script.late(lock, demo->lateMs);
            // The front end's refusals and time-outs are both a non-zero result with its text.
            s = demo->mode == "ok" ? fakes::Answer{"ok", demo->output} : fakes::Answer{"fail", demo->message};
        }
    s = g_script.next(lock, s);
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
    auto lock = g_script.lock();
    ++g_closes;
    put(answer, "closed");
    return g_closeResult;
}

FAKE_EXPORT void fakeInSoftReset()
{
    g_script.reset([] {
        g_initResult = g_closeResult = 0;
        g_inits = g_closes = 0;
    });
}

FAKE_EXPORT void fakeInSoftScript(const char *mode, const char *answer) { g_script.push({mode, answer}); }

FAKE_EXPORT void fakeInSoftResults(int init, int close)
{
    auto lock = g_script.lock();
    g_initResult = init;
    g_closeResult = close;
}

FAKE_EXPORT int fakeInSoftInits() { return g_script.get(g_inits); }
FAKE_EXPORT int fakeInSoftCloses() { return g_script.get(g_closes); }

FAKE_SCRIPT_CONTROLS(g_script, fakeInSoftRelease, fakeInSoftHanging, fakeInSoftCalls, fakeInSoftCall)
