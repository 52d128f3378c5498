#include "platform/media/sound_player.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using lumora::media::QtSoundPlayer;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Files that cannot be sounds come back as failures at once instead of waiting for the limit.
TEST(QtSoundPlayer, RefusesWhatIsNotASoundWithoutWaiting)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("garbage.wav"), QByteArray("not a wave file at all"));
    QDir().mkpath(dir.filePath("folder.wav"));
    QtSoundPlayer player(20000);
    for (const QString name : {"missing.wav", "garbage.wav", "folder.wav"}) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(player.playToEnd(dir.filePath(name))) << name.toStdString();
        EXPECT_LT(timer.elapsed(), 10000) << name.toStdString();
    }
}

// A computer without a sound output (a counter with no speaker) must not hold the announcements
// up to the time limit on every file.
TEST(QtSoundPlayer, WithoutAnOutputAGoodSoundIsRefusedAtOnce)
{
    if (!QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "this computer has a sound output";
    QTemporaryDir dir;
    // 0.3 s of silence, 8 kHz mono 16-bit.
    const int samples = 2400;
    QByteArray wav("RIFF");
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    wav += le32(36 + samples * 2) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000)
           + le32(16000) + le16(2) + le16(16) + "data" + le32(samples * 2)
           + QByteArray(samples * 2, '\0');
    writeFile(dir.filePath("silence.wav"), wav);
    QtSoundPlayer player(20000);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(player.playToEnd(dir.filePath("silence.wav")));
    EXPECT_LT(timer.elapsed(), 5000);
}
