/*
 * Plays a sound on the calling thread by spinning a local event loop around one effect. The file
 * and the output device are checked before anything is built. Loading then leads to Ready, Ready
 * to play, and the end of playing, an error or the limit timer ends the loop.
 */
#include "platform/media/sound_player.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace lumora::media {

QtSoundPlayer::QtSoundPlayer(int limitMs) : m_limitMs(limitMs) {}

bool QtSoundPlayer::playToEnd(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    // Without an output the effect would sit "playing" until the limit.
    if (QMediaDevices::defaultAudioOutput().isNull())
        return false;
    QSoundEffect effect;
    QEventLoop loop;
    bool started = false;
    bool failed = false;
    QObject::connect(&effect, &QSoundEffect::statusChanged, &loop, [&] {
        if (effect.status() == QSoundEffect::Error) {
            failed = true;
            loop.quit();
        } else if (effect.status() == QSoundEffect::Ready && !started) {
            started = true;
            effect.play();
        }
    });
    // This also fires when playing begins, so only the change to not playing ends the loop.
    QObject::connect(&effect, &QSoundEffect::playingChanged, &loop, [&] {
        if (!effect.isPlaying() && started)
            loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(m_limitMs);
    effect.setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    // A source already loaded reports Ready before the connection could see it.
    if (effect.status() == QSoundEffect::Ready && !started) {
        started = true;
        effect.play();
    } else if (effect.status() == QSoundEffect::Error) {
        failed = true;
    }
    // A quit() before exec() is lost, so an error already known must skip the loop.
    if (!failed)
        loop.exec();
    effect.stop();
    return started && !failed;
}

} // namespace lumora::media
