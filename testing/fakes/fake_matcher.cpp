// A stand-in for one of the fingerprint matchers; built once per matcher with the symbol's name
// in LUMORA_MATCH_SYMBOL. It answers the score the test set and counts its calls.
#include <cstring>

namespace {
int g_score = 0;
int g_calls = 0;
unsigned char g_stored[256];
} // namespace

extern "C" {

int LUMORA_MATCH_SYMBOL(unsigned char *, unsigned char *stored)
{
    ++g_calls;
    std::memcpy(g_stored, stored, sizeof g_stored);
    return g_score;
}

void fakeMatcherReset(int score)
{
    g_score = score;
    g_calls = 0;
    std::memset(g_stored, 0, sizeof g_stored);
}

int fakeMatcherCalls() { return g_calls; }
int fakeMatcherStoredByte(int index) { return g_stored[index]; }

} // extern "C"
