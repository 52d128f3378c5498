#pragma once

#include <QString>

#include <memory>

namespace lumora::media {

// Plays one sound file to its end. Callers run it on a worker thread of their own, since a play
// blocks until the sound is over.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // Returns when the sound has finished; false when it could not be played at all.
    virtual bool playToEnd(const QString &path) = 0;
};

// The program's player over Qt Multimedia. Safe to call from any thread: each play builds its
// own effect and event loop on the calling thread.
class QtSoundPlayer : public SoundPlayer
{
public:
    // A sound still playing after `limitMs` is stopped, so a stuck device cannot hold the
    // announcements behind it forever.
    explicit QtSoundPlayer(int limitMs = 30000);
    bool playToEnd(const QString &path) override;

private:
    int m_limitMs;
};

} // namespace lumora::media
