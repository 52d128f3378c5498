/*
 * Checks with files in a temporary folder that only real JPEG data is accepted and that a stamp
 * changes the returned picture but nothing on disk.
 */
#include "core/photos/picture_stamp.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace lumora::core {
namespace {

// A picture file must be a JPEG; the stamp lies over the lower right corner in memory only.
TEST(PictureStampTest, JpegFilesAndTheStamp)
{
    QTemporaryDir dir;
    QImage image(200, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString jpegPath = dir.filePath(QStringLiteral("p.jpg"));
    ASSERT_TRUE(image.save(jpegPath, "JPG"));
    QString error;
    const QByteArray jpeg = ReadJpegFile(jpegPath, &error);
    EXPECT_FALSE(jpeg.isEmpty()) << error.toStdString();

    const QString notJpeg = dir.filePath(QStringLiteral("x.jpg"));
    {
        // The block closes the file, so its bytes are written out before ReadJpegFile opens it.
        QFile f(notJpeg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    error.clear();
    EXPECT_TRUE(ReadJpegFile(notJpeg, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // Also covers the call without an error pointer.
    EXPECT_TRUE(ReadJpegFile(dir.filePath(QStringLiteral("none.jpg"))).isEmpty());

    QImage stamp(60, 60, QImage::Format_ARGB32);
    stamp.fill(QColor(200, 0, 0));
    const QString stampPath = dir.filePath(QStringLiteral("stamp.png"));
    ASSERT_TRUE(stamp.save(stampPath));
    // Listed after the stamp is saved, so the later comparison shows only what StampedPicture
    // itself might add.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    const QImage stamped = QImage::fromData(StampedPicture(jpeg, stampPath), "JPG");
    ASSERT_FALSE(stamped.isNull());
    EXPECT_EQ(stamped.size(), image.size());
    EXPECT_GT(qRed(stamped.pixel(180, 100)), 150);
    // White has a high red value too, so the low green is what proves the stamp is there.
    EXPECT_LT(qGreen(stamped.pixel(180, 100)), 80);
    EXPECT_GT(qGreen(stamped.pixel(10, 10)), 240);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before) << "no file written";

    // An unreadable stamp must return the very same bytes, not a new encoding.
    EXPECT_EQ(StampedPicture(jpeg, dir.filePath(QStringLiteral("missing.png"))), jpeg);
    EXPECT_TRUE(ReviewedStampPath().endsWith(QStringLiteral("Picture/已审核.png")));
}

} // namespace
} // namespace lumora::core
