/*
 * playToEnd holds its calling thread until another thread grants a finish. One mutex guards the
 * counters and the list, and one condition variable carries news both ways: that a play has
 * started and that a play may end.
 */
#include "testing/fake_sound_player.h"

#include <algorithm>
#include <chrono>

namespace lumora::testing {

bool FakeSoundPlayer::playToEnd(const QString &path)
{
    std::unique_lock lock(m_mutex);
    m_played << path;
    ++m_playing;
    m_mostAtOnce = std::max(m_mostAtOnce, m_playing);
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_finishAll || m_finishes > 0; });
    // A grant releases a single play and is used up by it, so one given early waits for the next
    // play. After finishAll grants no longer count.
    if (!m_finishAll)
        --m_finishes;
    --m_playing;
    const bool result = m_result;
    m_changed.notify_all();
    return result;
}

bool FakeSoundPlayer::waitForStarted(int count, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_played.size() >= count; });
}

void FakeSoundPlayer::finishOne(bool result)
{
    std::lock_guard lock(m_mutex);
    ++m_finishes;
    m_result = result;
    m_changed.notify_all();
}

void FakeSoundPlayer::finishAll()
{
    std::lock_guard lock(m_mutex);
    m_finishAll = true;
    m_result = true;
    m_changed.notify_all();
}

QStringList FakeSoundPlayer::played() const
{
    std::lock_guard lock(m_mutex);
    return m_played;
}

int FakeSoundPlayer::mostAtOnce() const
{
    std::lock_guard lock(m_mutex);
    return m_mostAtOnce;
}

} // namespace lumora::testing
