#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The fingerprint module and its matchers behind a small interface; the real one drives the
// vendor's libraries, loaded at run time by their configured names.
namespace lumora::devices {

class FingerprintReader
{
public:
    virtual ~FingerprintReader() = default;

    // Opens the module with the vendor's device type, port, baud code, package size and device
    // number (their meaning is the vendor's). True when it opened.
    virtual bool open(int deviceType, int port, int baudCode, int packageSize, int deviceNumber) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // Unlocks the module at `address` with its 4-byte password (most significant byte first).
    virtual bool verifyPassword(int address, quint32 password) = 0;
    // True when a finger lies on the sensor and an image was taken.
    virtual bool takeImage(int address) = 0;
    virtual bool readImage(int address, QByteArray &image) = 0;
    // Writes the image as a bitmap file.
    virtual bool saveBitmap(const QByteArray &image, const QString &file) = 0;
    // Computes the features of the image into the module's buffer; the module says nothing.
    virtual void generateFeatures(int address, int buffer) = 0;
    virtual bool readFeatures(int address, int buffer, QByteArray &features) = 0;
    // The match score of two feature records of MatchRecordSize bytes: a captured record whose
    // first byte is 3 goes to the first matcher, any other to the second.
    virtual int matchScore(const QByteArray &captured, const QByteArray &stored) = 0;
};

inline constexpr int MatchRecordSize = 256;

// The three libraries by name; a name without a suffix finds the platform's library file.
struct FingerprintLibraries
{
    QString module;        // the module's own library
    QString firstMatcher;  // for records beginning with 3
    QString secondMatcher; // for all others
};

// The vendor reader on the named libraries: loaded on first use and kept for the rest of the
// run (other names load those instead). nullptr, with the reason in *error, when a library or
// one of the functions used is missing.
FingerprintReader *VendorFingerprintReader(const FingerprintLibraries &names, QString *error = nullptr);

} // namespace lumora::devices
