/*
 * Reads JPEG files into memory, checking that they decode, and draws a stamp image onto JPEG
 * bytes, encoding the result anew.
 */
#include "core/photos/picture_stamp.h"

#include "platform/sys/program_folder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace lumora::core {

QByteArray ReadJpegFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "jpeg");
    // The decoded image serves only as a test; the bytes go back exactly as stored, with no second
    // compression.
    if (reader.read().isNull()) {
        if (error)
            *error = reader.errorString();
        return {};
    }
    return bytes;
}

QByteArray StampedPicture(const QByteArray &jpeg, const QString &stampPath)
{
    QImage picture = QImage::fromData(jpeg, "JPG");
    const QImage stamp(stampPath);
    // If either image cannot be loaded, the caller gets its own bytes back unstamped.
    if (picture.isNull() || stamp.isNull())
        return jpeg;
    picture = picture.convertToFormat(QImage::Format_RGB32);
    // A third of the shorter side, in the lower right corner, as a hand stamp would sit.
    const int side = std::max(24, std::min(picture.width(), picture.height()) / 3);
    const QImage scaled = stamp.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
        QPainter painter(&picture);
        // A 1200 by 900 picture gives side 300 and margin 37, so a square stamp starts at 863,
        // 563. The side never falls below 24.
        const int margin = side / 8;
        painter.drawImage(picture.width() - scaled.width() - margin, picture.height() - scaled.height() - margin, scaled);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 90);
    return out;
}

QString ReviewedStampPath()
{
    return sys::programPath(QStringLiteral("Picture/已审核.png"));
}

} // namespace lumora::core
