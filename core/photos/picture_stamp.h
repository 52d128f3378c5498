#pragma once

#include <QByteArray>
#include <QString>

namespace lumora::core {

// The JPEG file's bytes; empty (with the reason) when it is not a readable JPEG picture.
QByteArray ReadJpegFile(const QString &path, QString *error = nullptr);
// The picture with the stamp image laid over it, as a JPEG; the picture itself when the stamp
// cannot be read. Nothing touches the disk.
QByteArray StampedPicture(const QByteArray &jpeg, const QString &stampPath);
// The shipped stamp: Picture/已审核.png of the program folder.
QString ReviewedStampPath();

} // namespace lumora::core
