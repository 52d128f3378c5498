#pragma once

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class QThread;

namespace lumora::media {
class SoundPlayer;
}

namespace lumora::core {

// What the counter announces: the due total when settling starts, then what was received and
// the change.
enum class Announcement { Total, Received, Change };

// The word of an announcement, which is also the name of its sound file.
QString AnnouncementWord(Announcement kind);
// The program's sound folder, "Sound/" in the program folder.
QString SoundFolder();
// The files of one announcement in playing order: the word, then one per character of the
// amount in capital numerals. Empty for an amount of 0 (in cents). Whether the files exist is
// not looked at here.
QStringList AnnouncementFiles(const QString &folder, const QString &word, double amount);

// Plays announcements on one worker thread of its own, in the order they were asked for, one at a
// time, so the counter never waits for a voice. Sound files that are missing are skipped.
class VoiceAnnouncer
{
public:
    explicit VoiceAnnouncer(media::SoundPlayer &player, QString folder = SoundFolder());
    // Plays what is still waiting before it goes: an announcement asked for is always heard.
    ~VoiceAnnouncer();
    VoiceAnnouncer(const VoiceAnnouncer &) = delete;
    VoiceAnnouncer &operator=(const VoiceAnnouncer &) = delete;

    void announce(Announcement kind, double amount);
    void announce(const QString &word, double amount);
    // Returns when nothing is waiting or playing.
    void waitUntilIdle();

private:
    void run();

    media::SoundPlayer &m_player;
    const QString m_folder;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QStringList> m_waiting;
    bool m_playing = false;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_worker;
};

} // namespace lumora::core
