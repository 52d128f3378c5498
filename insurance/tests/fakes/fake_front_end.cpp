// A front-end library of our own for the tests: one trade entry point answering from a script,
// one entry per call, and the requests it got. Loaded by path, like a vendor's.
#include "insurance/tests/fakes/fake_script.h"

namespace {

// Modes: "ok", "refuse", "timeout" (the vendor's own), "hang" (until released).
fakes::Script<fakes::Answer> g_script;

} // namespace

// Codes: 0 done, -1 refused, -2 the front end's own time-out; the answer text goes into `answer`.
FAKE_EXPORT int FakeTrade(const char *request, char *answer, int size)
{
    auto lock = g_script.lock();
    const size_t n = g_script.record(request);
    fakes::Answer s{"ok", ""};
    // The demonstration book knows a call by the request's first field.
    const std::string text(request);
    if (!g_script.scripted())
        if (auto demo = fakes::Demo().answer(text.substr(0, text.find('|')), n, true)) {
            g_script.late(lock, demo->lateMs);
            s = {demo->mode, demo->output};
        }
    s = g_script.next(lock, s);
    fakes::Fill(answer, size, s.answer);
    if (s.mode == "refuse")
        return -1;
    if (s.mode == "timeout")
        return -2;
    return 0;
}

FAKE_EXPORT void fakeFrontEndReset() { g_script.reset(); }

FAKE_EXPORT void fakeFrontEndScript(const char *mode, const char *answer) { g_script.push({mode, answer}); }

// The request bytes of call `i` (valid until the next call or reset) from fakeFrontEndRequest.
FAKE_SCRIPT_CONTROLS(g_script, fakeFrontEndRelease, fakeFrontEndHanging, fakeFrontEndCalls, fakeFrontEndRequest)
