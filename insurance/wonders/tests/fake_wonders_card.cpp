// A card-reader library of our own with the reader's entry point, answering from a script, one
// entry per read, and the inputs it got. Loaded by path, like a vendor's. Unscripted reads answer
// from the demonstration book under the key "iReadCardBas".
#include "insurance/tests/fakes/fake_script.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Scripted
{
    int result = 0;
    std::string answer;
};

constexpr int kAnswerSize = 1024;

std::mutex g_mutex;
std::deque<Scripted> g_script;
std::vector<std::string> g_inputs;
std::vector<int> g_kinds;

} // namespace

FAKE_EXPORT int iReadCardBas(int kind, const char *input, char *output)
{
    std::lock_guard lock(g_mutex);
    g_inputs.emplace_back(input);
    g_kinds.push_back(kind);
    Scripted s;
    if (!g_script.empty()) {
        s = g_script.front();
        g_script.pop_front();
    } else if (auto demo = fakes::Demo().answer("iReadCardBas", g_inputs.size(), true)) {
        s = {demo->mode == "ok" ? 0 : -1, demo->output};
    }
    std::strncpy(output, s.answer.c_str(), kAnswerSize - 1);
    output[kAnswerSize - 1] = '\0';
    return s.result;
}

FAKE_EXPORT void fakeCardReset()
{
    std::lock_guard lock(g_mutex);
    g_script.clear();
    g_inputs.clear();
    g_kinds.clear();
}

FAKE_EXPORT void fakeCardScript(int result, const char *answer)
{
    std::lock_guard lock(g_mutex);
    g_script.push_back({result, answer});
}

FAKE_EXPORT int fakeCardCalls()
{
    std::lock_guard lock(g_mutex);
    return int(g_inputs.size());
}

FAKE_EXPORT const char *fakeCardInput(int i)
{
    std::lock_guard lock(g_mutex);
    return i >= 0 && i < int(g_inputs.size()) ? g_inputs[size_t(i)].c_str() : "";
}

FAKE_EXPORT int fakeCardKind(int i)
{
    std::lock_guard lock(g_mutex);
    return i >= 0 && i < int(g_kinds.size()) ? g_kinds[size_t(i)] : -1;
}
