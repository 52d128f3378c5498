#pragma once

// The two document-camera libraries, loaded at run time by their configured names, and the small
// helpers the capture dialogs and the picture window share. Used only by core/photo_capture*.cpp.

#include "core/photos/photo_capture.h"

#include <QByteArray>
#include <QLibrary>
#include <QList>
#include <QString>

#include <cstdint>

#if defined(_WIN32)
#define LUMORA_VENDOR_CALL __stdcall
#else
#define LUMORA_VENDOR_CALL
#endif

namespace lumora::ini {
class IniFile;
}

namespace lumora::core {

// The program's Default.ini; nullptr before the data module has one.
ini::IniFile *CaptureSettings();
// Whether the dataset's rows live on a server database (pictures are then named, not pathed).
bool OnServerDatabase(const db::Dataset &dataset);

// A format record of the first document camera: a name of 16 characters and two numbers.
struct DypFormat
{
    char name[16];
    std::int32_t first;
    std::int32_t second;
};
static_assert(sizeof(DypFormat) == 24, "the library fills 24-byte records");

class DypLibrary
{
public:
    // False when the library or one of its functions is missing.
    bool load(const QString &name);
    void unload();
    bool loaded() const { return m_loaded; }

    int deviceCount();
    QString deviceName(int index);
    // Opens with the format, or the device's own when null; true when opened.
    bool open(int index, const DypFormat *format);
    void close(int index);
    QList<DypFormat> formats(int index);
    // One preview frame as a 24-bit bitmap (rows bottom-up); null when the device gives none.
    QImage previewFrame(int index);
    void saveImage(int index, const QString &bitmapPath);

private:
    using ListDevices = int(LUMORA_VENDOR_CALL *)();
    using GetDeviceName = const char *(LUMORA_VENDOR_CALL *)(int);
    using OpenDevice = int(LUMORA_VENDOR_CALL *)(int, const DypFormat *);
    using CloseDevice = int(LUMORA_VENDOR_CALL *)(int);
    using GetSupportedFormats = int(LUMORA_VENDOR_CALL *)(int, DypFormat *);
    using GetNumber = int(LUMORA_VENDOR_CALL *)(int);
    using GetPreviewImage = int(LUMORA_VENDOR_CALL *)(int, unsigned char *, int);
    using SaveImage = int(LUMORA_VENDOR_CALL *)(int, const char *, int);

    QLibrary m_library;
    bool m_loaded = false;
    ListDevices m_listDevices = nullptr;
    GetDeviceName m_deviceName = nullptr;
    OpenDevice m_open = nullptr;
    CloseDevice m_close = nullptr;
    GetSupportedFormats m_formats = nullptr;
    GetNumber m_width = nullptr, m_height = nullptr, m_size = nullptr;
    GetPreviewImage m_preview = nullptr;
    SaveImage m_save = nullptr;
};

class VideoInputLibrary
{
public:
    bool load(const QString &name);
    // Releases the video input first.
    void unload();
    bool loaded() const { return m_loaded; }

    // The library's video input; false when it gives none.
    bool create();
    void release();
    void setPreviewWindow(quintptr window);
    int deviceCount();
    QString deviceName(int index);
    void open(int index);
    void startPlay(int index);
    void grabToFile(const QString &bitmapPath);

private:
    using Create = void *(LUMORA_VENDOR_CALL *)();
    using SetPreview = int(LUMORA_VENDOR_CALL *)(void *, void *);
    using Count = int(LUMORA_VENDOR_CALL *)(void *);
    using Name = int(LUMORA_VENDOR_CALL *)(void *, int, wchar_t *, int);
    using Device = int(LUMORA_VENDOR_CALL *)(void *, int);
    using Grab = int(LUMORA_VENDOR_CALL *)(void *, const wchar_t *);
    using Release = void(LUMORA_VENDOR_CALL *)(void *);

    QLibrary m_library;
    bool m_loaded = false;
    void *m_handle = nullptr;
    Create m_create = nullptr;
    SetPreview m_setPreview = nullptr;
    Count m_count = nullptr;
    Name m_name = nullptr;
    Device m_openDevice = nullptr, m_startPlay = nullptr;
    Grab m_grab = nullptr;
    Release m_release = nullptr;
};

// The factories' products (the real webcam, or the test's replacement).
std::unique_ptr<WebcamDevice> MakeWebcam();
std::unique_ptr<ScanControl> MakeScanControl();

} // namespace lumora::core
