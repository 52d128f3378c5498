/*
 * Checks which sound files an amount leads to, and how announcers order and separate their
 * playing. The playing tests create empty files in a temporary folder and use a fake player whose
 * sounds last until the test releases them. That lets a test hold the first sound, see that no
 * other starts, then release the rest and compare the names played.
 */
#include "core/voice/announcer.h"
#include "testing/fake_sound_player.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using lumora::core::Announcement;
using lumora::core::AnnouncementFiles;
using lumora::core::AnnouncementWord;
using lumora::core::VoiceAnnouncer;
using lumora::testing::FakeSoundPlayer;

namespace {

QStringList names(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths)
        result << QFileInfo(path).completeBaseName();
    return result;
}

QStringList split(const char *words)
{
    // Skipping empty parts makes "" an empty list, which the zero amounts are compared with.
    return QString::fromUtf8(words).split(' ', Qt::SkipEmptyParts);
}

// A sound folder holding a file for each name given.
struct SoundFolder
{
    explicit SoundFolder(const QStringList &names)
    {
        for (const QString &name : names) {
            QFile file(dir.filePath(name + ".wav"));
            // Opening for writing creates an empty file, which is enough because the announcer
            // itself only tests that the file exists.
            file.open(QIODevice::WriteOnly);
        }
    }
    QString path() const { return dir.path(); }
    // The directory is deleted with this object, so it has to outlive the announcers that look
    // into it.
    QTemporaryDir dir;
};

const char *const kAllSounds = "总计 收款 找零 零 壹 贰 叁 肆 伍 陆 柒 捌 玖 拾 佰 仟 万 亿 元 角 分 整 负";

} // namespace

TEST(AnnouncementFiles, WordThenOneFilePerCharacterOfTheAmount)
{
    struct Case
    {
        Announcement kind;
        double amount;
        const char *files;
    };
    // An amount ending in 角 closes with 整 and one ending in 分 does not: 12.50 against 0.05. 0.004
    // rounds to zero cents and gives no files, just as 0 does.
    const Case cases[] = {
        {Announcement::Total, 12.50, "总计 壹 拾 贰 元 伍 角 整"},
        {Announcement::Received, 20, "收款 贰 拾 元 整"},
        {Announcement::Change, 0.05, "找零 伍 分"},
        {Announcement::Change, -3, "找零 负 叁 元 整"},
        {Announcement::Total, 0, ""},
        {Announcement::Total, 0.004, ""},
    };
    for (const Case &c : cases) {
        const QStringList files = AnnouncementFiles("/sounds", AnnouncementWord(c.kind), c.amount);
        EXPECT_EQ(names(files), split(c.files)) << c.amount;
        for (const QString &file : files)
            EXPECT_TRUE(file.startsWith("/sounds/") && file.endsWith(".wav")) << file.toStdString();
    }
}

// Announcements wait for the one playing, come out in the order asked for, and a sound file that
// is missing is left out without stopping the rest.
TEST(VoiceAnnouncer, PlaysOneAtATimeInArrivalOrderSkippingMissingFiles)
{
    QStringList present = split(kAllSounds);
    // Without 找零 and 角, a change of 7.50 shrinks from 找零 柒 元 伍 角 整 to 柒 元 伍 整.
    present.removeAll(QString::fromUtf8("找零"));
    present.removeAll(QString::fromUtf8("角"));
    const SoundFolder folder(present);
    FakeSoundPlayer player;
    {
        VoiceAnnouncer announcer(player, folder.path());
        announcer.announce(Announcement::Total, 12.50);
        // A zero amount queues nothing, so no 收款 is expected for it.
        announcer.announce(Announcement::Received, 0);
        announcer.announce(Announcement::Received, 20);
        announcer.announce(Announcement::Change, 7.50);

        ASSERT_TRUE(player.waitForStarted(1));
        // Nothing else starts while the first sound is still playing.
        EXPECT_FALSE(player.waitForStarted(2, 200));
        player.finishOne();
        ASSERT_TRUE(player.waitForStarted(2));
        EXPECT_FALSE(player.waitForStarted(3, 100));
        // The sounds must be released before waitUntilIdle(), which otherwise blocks on the held
        // one.
        player.finishAll();
        announcer.waitUntilIdle();
    }
    EXPECT_EQ(names(player.played()), split("总计 壹 拾 贰 元 伍 整 收款 贰 拾 元 整 柒 元 伍 整"));
    EXPECT_EQ(player.mostAtOnce(), 1);
}

// Two counter windows with an announcer each still never speak over each other, and an
// announcer going away first plays what was asked of it.
TEST(VoiceAnnouncer, TwoAnnouncersNeverSpeakAtOnceAndNothingAskedIsDropped)
{
    const SoundFolder folder(split(kAllSounds));
    FakeSoundPlayer player;
    auto first = std::make_unique<VoiceAnnouncer>(player, folder.path());
    auto second = std::make_unique<VoiceAnnouncer>(player, folder.path());
    first->announce(Announcement::Total, 1);
    second->announce(Announcement::Change, 2);

    ASSERT_TRUE(player.waitForStarted(1));
    EXPECT_FALSE(player.waitForStarted(2, 200));
    player.finishAll();
    first.reset();
    second.reset();

    const QStringList played = names(player.played());
    const QStringList one = split("总计 壹 元 整");
    const QStringList two = split("找零 贰 元 整");
    // Either worker may get the speaking lock first, so both orders pass, but a mix of the two
    // lists fails.
    EXPECT_TRUE(played == one + two || played == two + one) << played.join(' ').toStdString();
    EXPECT_EQ(player.mostAtOnce(), 1);
}
