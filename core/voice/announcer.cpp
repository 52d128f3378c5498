/*
 * Turns an amount into a list of sound files and plays such lists on a worker thread. announce()
 * builds the list on the caller's thread and queues it; run() takes lists from the front and hands
 * their files to the player. m_mutex guards the queue and both flags, while m_changed wakes the
 * worker as well as waitUntilIdle(). The lock shared by all announcers is held for a whole list,
 * so lists of different announcers do not interleave.
 */
#include "core/voice/announcer.h"

#include "core/figures/numeric.h"
#include "platform/media/sound_player.h"
#include "platform/sys/program_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cmath>

namespace lumora::core {

namespace {

// Two announcers (two counter windows) still never speak over each other.
std::mutex &speakingLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

QString AnnouncementWord(Announcement kind)
{
    switch (kind) {
    case Announcement::Total:
        return QStringLiteral("总计");
    case Announcement::Received:
        return QStringLiteral("收款");
    case Announcement::Change:
        return QStringLiteral("找零");
    }
    return {};
}

QString SoundFolder()
{
    return sys::programPath(QStringLiteral("Sound/"));
}

QStringList AnnouncementFiles(const QString &folder, const QString &word, double amount)
{
    if (std::llround(amount * 100) == 0)
        return {};
    const QDir dir(folder);
    QStringList files{dir.filePath(word + QStringLiteral(".wav"))};
    const QString words = AmountInWords(amount);
    // Walking code points keeps a character stored as a surrogate pair in one file name.
    for (const char32_t c : words.toUcs4())
        files << dir.filePath(QString::fromUcs4(&c, 1) + QStringLiteral(".wav"));
    return files;
}

VoiceAnnouncer::VoiceAnnouncer(media::SoundPlayer &player, QString folder)
    : m_player(player), m_folder(std::move(folder))
{
    m_worker.reset(QThread::create([this] { run(); }));
    m_worker->start();
}

VoiceAnnouncer::~VoiceAnnouncer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // The worker uses the members until run() returns, so it must end before they are destroyed.
    m_worker->wait();
}

void VoiceAnnouncer::announce(Announcement kind, double amount)
{
    announce(AnnouncementWord(kind), amount);
}

void VoiceAnnouncer::announce(const QString &word, double amount)
{
    QStringList files = AnnouncementFiles(m_folder, word, amount);
    if (files.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(files));
    }
    // Worker and idle waiters share this condition; waking just one could leave the worker asleep.
    m_changed.notify_all();
}

void VoiceAnnouncer::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.empty() && !m_playing; });
}

void VoiceAnnouncer::run()
{
    for (;;) {
        QStringList files;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            // An empty queue here means stopping, so waiting lists are played first.
            if (m_waiting.empty())
                return;
            files = std::move(m_waiting.front());
            m_waiting.pop_front();
            // Set under the same lock as the pop, or waitUntilIdle() could return between the two.
            m_playing = true;
        }
        {
            std::lock_guard speaking(speakingLock());
            for (const QString &file : files) {
                if (QFileInfo(file).isFile())
                    m_player.playToEnd(file);
            }
        }
        {
            std::lock_guard lock(m_mutex);
            m_playing = false;
        }
        m_changed.notify_all();
    }
}

} // namespace lumora::core
