// A bargain-style front end of our own for the tests, with the three entry points in the 中软
// shape: the answers come from a script, one entry per apply, and every call is recorded.
#include "insurance/tests/fakes/fake_script.h"

namespace {

// Modes: "ok", "refuse", "timeout" (the vendor's own), "hang" (until released). Calls are
// "op\trequest" ("-" for no request).
fakes::Script<fakes::Answer> g_script;
int g_initResult = 0;
int g_inits = 0, g_closes = 0;

void copy(char *to, const std::string &text, size_t size)
{
    if (!to)
        return;
    std::strncpy(to, text.c_str(), size - 1);
}

} // namespace

FAKE_EXPORT int f_UserBargaingInit(const char *institution, const char *password, char *error)
{
    auto lock = g_script.lock();
    ++g_inits;
    g_script.record(std::string("init\t") + institution + "|" + password);
    if (g_initResult < 0)
        copy(error, "\xbb\xfa\xb9\xb9\xce\xb4\xb5\xc7\xbc\xc7", 1024); // 机构未登记 in GBK
    return g_initResult;
}

FAKE_EXPORT int f_UserBargaingApply(const char *op, const char *request, char *answer, char *error)
{
    auto lock = g_script.lock();
    const size_t n =
        g_script.record(std::string(op) + "\t" + (request ? request : "-") + (answer ? "" : "\t(no answer buffer)"));
    fakes::Answer s{"ok", ""};
    if (!g_script.scripted())
        if (auto demo = fakes::Demo().answer(op, n, true)) {
            g_script.late(lock, demo->lateMs);
            s = {demo->mode, demo->mode == "ok" ? demo->output : demo->message};
        }
    s = g_script.next(lock, s);
    if (s.mode == "refuse" || s.mode == "timeout") {
        copy(error, s.answer, 1024);
        return s.mode == "refuse" ? -1 : -2;
    }
    copy(answer, s.answer, 1048576);
    return 0;
}

FAKE_EXPORT int f_UserBargaingClose(char *error)
{
    auto lock = g_script.lock();
    ++g_closes;
    copy(error, "", 1024);
    return 0;
}

FAKE_EXPORT void fakeBargainReset()
{
    g_script.reset([] {
        g_initResult = 0;
        g_inits = g_closes = 0;
    });
}

FAKE_EXPORT void fakeBargainScript(const char *mode, const char *answer) { g_script.push({mode, answer}); }

FAKE_EXPORT void fakeBargainInitResult(int result) { g_script.set(g_initResult, result); }
FAKE_EXPORT int fakeBargainInits() { return g_script.get(g_inits); }
FAKE_EXPORT int fakeBargainCloses() { return g_script.get(g_closes); }

// fakeBargainCall(i): call `i` as "op<TAB>request" in the front end's bytes.
FAKE_SCRIPT_CONTROLS(g_script, fakeBargainRelease, fakeBargainHanging, fakeBargainCalls, fakeBargainCall)
