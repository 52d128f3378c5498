// A 银海 front end of our own for the tests: the adapter's six entry points answering from a
// script, one entry per call, and every call recorded as "method|trade|input".
#include "insurance/yinhai/yinhai_adapter.h"

#include "insurance/tests/fakes/fake_script.h"

#include <fstream>

namespace {

struct Scripted
{
    std::string mode; // "ok", "refuse", "timeout" (the vendor's own, code -2), "hang" (until released)
    std::string output, message;
};

fakes::Script<Scripted> g_script;
// A report file scripted for the next call naming an <outputfile>.
std::string g_file;
bool g_fileScripted = false;

// A demonstration answer "file:<text>" is written, not answered: into the request's <outputfile>,
// as the front end writes its report files.
void writeOutputFile(const std::string &input, const std::string &text)
{
    const size_t from = input.find("<outputfile>");
    const size_t to = input.find("</outputfile>");
    if (from == std::string::npos || to == std::string::npos || to < from)
        return;
    const std::string path = fakes::FromGbk(input.substr(from + 12, to - from - 12));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Records the call and answers it; `serial` gets "B<n>", `validation` "V<n>". `key` is the call's
// key in the demonstration book, `input` its request.
int answer(const std::string &call, const std::string &key, const std::string &input, char *output, int outputSize,
           char *message, int messageSize, char *serial = nullptr, int serialSize = 0, char *validation = nullptr,
           int validationSize = 0)
{
    auto lock = g_script.lock();
    const size_t calls = g_script.record(call);
    const std::string n = std::to_string(calls);
    Scripted s{"ok", "", ""};
    if (!g_script.scripted())
        if (auto demo = fakes::Demo().answer(key, calls, true)) {
            g_script.late(lock, demo->lateMs);
            s = {demo->mode, demo->output, demo->message};
            if (s.output.rfind("file:", 0) == 0) {
                writeOutputFile(input, s.output.substr(5));
                s.output.clear();
            }
        }
    s = g_script.next(lock, s);
    fakes::Fill(output, outputSize, s.output);
    fakes::Fill(message, messageSize, s.message);
    fakes::Fill(serial, serialSize, "B" + n);
    fakes::Fill(validation, validationSize, "V" + n);
    if (s.mode == "refuse")
        return -1;
    if (s.mode == "timeout")
        return -2;
    return 0;
}

std::string text(const char *s) { return s ? s : ""; }

void writeScriptedFile(const std::string &input, int code);

} // namespace

FAKE_EXPORT void yh_interface_init(int *code, char *message, int messageSize)
{
    *code = answer("init||", "init", {}, nullptr, 0, message, messageSize);
}

FAKE_EXPORT void yh_interface_call(const char *trade, const char *input, char *serial, int serialSize, char *validation,
                                   int validationSize, char *output, int outputSize, int *code, char *message,
                                   int messageSize)
{
    *code = answer("call|" + text(trade) + "|" + text(input), text(trade), text(input), output, outputSize, message,
                   messageSize, serial, serialSize, validation, validationSize);
    writeScriptedFile(text(input), *code);
}

FAKE_EXPORT void yh_interface_confirm(const char *serial, const char *validation, int *code, char *message,
                                      int messageSize)
{
    *code = answer("confirm|" + text(serial) + "|" + text(validation), "confirm", {}, nullptr, 0, message,
                   messageSize);
}

FAKE_EXPORT void yh_interface_cancel(const char *serial, int *code, char *message, int messageSize)
{
    *code = answer("cancel|" + text(serial) + "|", "cancel", {}, nullptr, 0, message, messageSize);
}

FAKE_EXPORT void yh_interface_getuncertaintytrade(const char *input, char *output, int outputSize, int *code,
                                                  char *message, int messageSize)
{
    *code = answer("uncertain||" + text(input), "uncertain", text(input), output, outputSize, message, messageSize);
}

FAKE_EXPORT void yh_interface_destroy(void)
{
    auto lock = g_script.lock();
    g_script.record("destroy||");
}

FAKE_EXPORT void fakeYinhaiReset() { g_script.reset([] { g_fileScripted = false; }); }

// The answer of the next call not yet scripted.
FAKE_EXPORT void fakeYinhaiScript(const char *mode, const char *output, const char *message)
{
    g_script.push({mode, output, message});
}

// fakeYinhaiCall(i): call `i` as "method|trade|input".
FAKE_SCRIPT_CONTROLS(g_script, fakeYinhaiRelease, fakeYinhaiHanging, fakeYinhaiCalls, fakeYinhaiCall)

// Files the front end writes, as a report trade does: the bytes scripted last are written to the
// request's <outputfile> by the next successful call naming one.
namespace {
void writeScriptedFile(const std::string &input, int code)
{
    auto lock = g_script.lock();
    if (code != 0 || !g_fileScripted || input.find("<outputfile>") == std::string::npos)
        return;
    writeOutputFile(input, g_file);
    g_fileScripted = false;
}
} // namespace

FAKE_EXPORT void fakeYinhaiScriptFile(const char *bytes, int size)
{
    auto lock = g_script.lock();
    g_file.assign(bytes, size_t(size));
    g_fileScripted = true;
}
