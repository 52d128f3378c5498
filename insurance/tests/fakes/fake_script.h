#pragma once

// The scripting our fake front ends share: a queue of answers (one per call, or one queue per key),
// the calls recorded, and "hang" holding a call until the test releases it. Header-only: each fake
// is its own loaded library with its own script.

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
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

} // namespace fakes

// The controls every fake exports under its own names.
#define FAKE_SCRIPT_CONTROLS(script, releaseName, hangingName, callsName, callName)                                    \
    FAKE_EXPORT void releaseName() { script.release(); }                                                             \
    FAKE_EXPORT int hangingName() { return script.hanging(); }                                                       \
    FAKE_EXPORT int callsName() { return script.calls(); }                                                           \
    FAKE_EXPORT const char *callName(int i) { return script.call(i); }
