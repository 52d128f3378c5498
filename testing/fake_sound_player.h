#pragma once

#include "platform/media/sound_player.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>

namespace lumora::testing {

// A player that holds every sound until the test finishes it, and remembers what it was asked
// to play and how many sounds were ever playing at the same time.
class FakeSoundPlayer : public media::SoundPlayer
{
public:
    bool playToEnd(const QString &path) override;

    // Waits until `count` plays have started; false after `timeoutMs`.
    bool waitForStarted(int count, int timeoutMs = 5000);
    // Ends the sound now playing (or the next one to start); its play returns `result`.
    void finishOne(bool result = true);
    // Ends every sound, now and later, at once.
    void finishAll();

    QStringList played() const;
    int mostAtOnce() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_played;
    int m_playing = 0;
    int m_mostAtOnce = 0;
    int m_finishes = 0;
    bool m_finishAll = false;
    bool m_result = true;
};

} // namespace lumora::testing
