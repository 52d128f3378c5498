#pragma once

// The scripting our fake front ends share: a queue of answers (one per call, or one queue per key),
// the calls recorded, and "hang" holding a call until the test releases it. Header-only: each fake
// is its own loaded library with its own script.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iconv.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace fakes {

// `Entry` has a `mode`; "hang" waits for release().
template <class Entry>
class Script
{
public:
    using Lock = std::unique_lock<std::mutex>;

    // Held around every call, and around the fake's own counters.
    Lock lock() { return Lock(m_mutex); }

    // Both under lock(): record a call (returns the number of calls so far) and take its answer,
    // `fallback` when none is scripted; a "hang" answer returns only once released.
    size_t record(std::string call)
    {
        m_calls.push_back(std::move(call));
        return m_calls.size();
    }
    Entry next(Lock &held, Entry fallback, const std::string &key = {})
    {
        auto &queue = m_queues[key];
        if (!queue.empty()) {
            fallback = queue.front();
            queue.pop_front();
        }
        if (fallback.mode == "hang") {
            ++m_hanging;
            m_released.wait(held, [this] { return m_release; });
            m_release = false;
            --m_hanging;
        }
        return fallback;
    }

    // Under lock(): whether a call of `key` has a scripted answer waiting.
    bool scripted(const std::string &key = {})
    {
        const auto it = m_queues.find(key);
        return it != m_queues.end() && !it->second.empty();
    }
    // Under lock(): a call that answers `ms` late; the lock is free meanwhile, release() ends it early.
    void late(Lock &held, int ms)
    {
        ++m_hanging;
        m_released.wait_for(held, std::chrono::milliseconds(ms), [this] { return m_release; });
        m_release = false;
        --m_hanging;
    }

    // A fake's own counter or setting, read or set under the lock.
    template <class T>
    T get(const T &value)
    {
        Lock held(m_mutex);
        return value;
    }
    template <class T>
    void set(T &value, T to)
    {
        Lock held(m_mutex);
        value = to;
    }

    void push(Entry entry, const std::string &key = {})
    {
        Lock held(m_mutex);
        m_queues[key].push_back(std::move(entry));
    }
    // Clears the script and the calls; `also` resets the fake's own state under the same lock.
    template <class Also>
    void reset(Also also)
    {
        Lock held(m_mutex);
        m_queues.clear();
        m_calls.clear();
        m_release = false;
        also();
    }
    void reset()
    {
        reset([] {});
    }
    // Lets the hanging call return with its scripted answer.
    void release()
    {
        {
            Lock held(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
    }
    int hanging()
    {
        Lock held(m_mutex);
        return m_hanging;
    }
    int calls()
    {
        Lock held(m_mutex);
        return int(m_calls.size());
    }
    // Call `i` (valid until the next call or reset).
    const char *call(int i)
    {
        Lock held(m_mutex);
        return i >= 0 && i < int(m_calls.size()) ? m_calls[size_t(i)].c_str() : "";
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<std::string, std::deque<Entry>> m_queues;
    std::vector<std::string> m_calls;
    bool m_release = false;
    int m_hanging = 0;
};

// The usual entry: a mode and one answer text.
struct Answer
{
    std::string mode;
    std::string answer;
};

// `text` into a buffer of `size`, always terminated; nothing for a missing buffer.
inline void Fill(char *buffer, int size, const std::string &text)
{
    if (!buffer || size <= 0)
        return;
    std::strncpy(buffer, text.c_str(), size_t(size));
    buffer[size - 1] = '\0';
}

// Text between encodings through iconv (the fakes link no Qt); the input unchanged when it fails.
inline std::string Convert(const std::string &text, const char *to, const char *from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return text;
    std::string out(text.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char *o = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == size_t(-1))
        return text;
    out.resize(out.size() - outLeft);
    return out;
}
inline std::string ToGbk(const std::string &utf8) { return Convert(utf8, "GBK", "UTF-8"); }
inline std::string FromGbk(const std::string &gbk) { return Convert(gbk, "UTF-8", "GBK"); }

// The demonstration answer book: with LUMORA_FAKE_INSURANCE_DEMO naming a file, a call nothing
// scripted answers from it. Lines "key[@N]<TAB>mode<TAB>output<TAB>message" (UTF-8, '#' comments);
// the first line for the call's key answers, "@N" lines serve N calls and then give way. Modes "ok",
// "refuse", "timeout" (the vendor's own) and "late:<ms>" (ok, that long after). In the texts "{n}" is
// the call's number and "\t", "\n", "\\" are escapes.
struct DemoAnswer
{
    std::string mode; // "ok", "refuse" or "timeout"
    std::string output, message;
    int lateMs = 0;
};

class DemoBook
{
public:
    // Under the fake's lock. The book is read again only when the variable names another file.
    std::optional<DemoAnswer> answer(const std::string &key, size_t call, bool gbk)
    {
        const char *path = std::getenv("LUMORA_FAKE_INSURANCE_DEMO");
        if (!path || !*path)
            return std::nullopt;
        if (path != m_path)
            load(path);
        for (Line &line : m_lines) {
            if (line.key != key || line.left == 0)
                continue;
            if (line.left > 0)
                --line.left;
            DemoAnswer a;
            a.mode = line.mode;
            if (a.mode.rfind("late:", 0) == 0) {
                a.lateMs = std::atoi(a.mode.c_str() + 5);
                a.mode = "ok";
            }
            a.output = expand(line.output, call, gbk);
            a.message = expand(line.message, call, gbk);
            return a;
        }
        return std::nullopt;
    }

private:
    struct Line
    {
        std::string key, mode, output, message;
        int left = -1; // calls still served; -1 all
    };

    void load(const std::string &path)
    {
        m_path = path;
        m_lines.clear();
        std::ifstream in(path);
        std::string text;
        while (std::getline(in, text)) {
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            if (text.empty() || text[0] == '#')
                continue;
            std::vector<std::string> f;
            size_t from = 0;
            for (size_t tab; (tab = text.find('\t', from)) != std::string::npos; from = tab + 1)
                f.push_back(text.substr(from, tab - from));
            f.push_back(text.substr(from));
            f.resize(4);
            Line line{f[0], f[1].empty() ? "ok" : f[1], f[2], f[3]};
            if (const size_t at = line.key.find('@'); at != std::string::npos) {
                line.left = std::atoi(line.key.c_str() + at + 1);
                line.key.resize(at);
            }
            m_lines.push_back(std::move(line));
        }
    }

    static std::string expand(const std::string &text, size_t call, bool gbk)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 3, "{n}") == 0) {
                out += std::to_string(call);
                i += 2;
            } else if (text[i] == '\\' && i + 1 < text.size()) {
                const char c = text[++i];
                out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
            } else {
                out += text[i];
            }
        }
        return gbk ? ToGbk(out) : out;
    }

    std::string m_path;
    std::vector<Line> m_lines;
};

// The fake's one book (each fake is its own library).
inline DemoBook &Demo()
{
    static DemoBook book;
    return book;
}

} // namespace fakes

// The controls every fake exports under its own names.
#define FAKE_SCRIPT_CONTROLS(script, releaseName, hangingName, callsName, callName)                                    \
    FAKE_EXPORT void releaseName() { script.release(); }                                                             \
    FAKE_EXPORT int hangingName() { return script.hanging(); }                                                       \
    FAKE_EXPORT int callsName() { return script.calls(); }                                                           \
    FAKE_EXPORT const char *callName(int i) { return script.call(i); }
