/*
 * Drives the capture hardware for the dialogs: a webcam through Qt Multimedia, a scanner control
 * that refuses everything except closing, and wrappers round two vendor libraries loaded at run
 * time. The Make functions return what the factory set last produces, or the real class when that
 * factory is empty. A library wrapper must load before its other calls have any effect, and the
 * second one also needs create(), whose handle goes into each later call. Until then the calls do
 * nothing and return zero, false or an empty value.
 */
#include "core/photos/photo_capture_devices.h"

#include "platform/ui/messages.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QEventLoop>
#include <QFile>
#include <QImageCapture>
#include <QInputDialog>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <QVideoWidget>

#include <stdexcept>
#include <vector>

namespace lumora::core {

namespace {

// A frame asked of the camera arrives asynchronously; this long is waited for it.
constexpr int kFrameTimeoutMs = 5000;

// The webcam through Qt Multimedia.
class QtWebcam : public WebcamDevice
{
public:
    QWidget *createPreview(QWidget *parent) override
    {
        // The parent owns the widget and may destroy it first, so only a QPointer is kept, which
        // then turns null by itself.
        m_view = new QVideoWidget(parent);
        m_session.setVideoOutput(m_view.data());
        return m_view;
    }

    void setPreviewStretched(bool stretched) override
    {
        if (m_view)
            m_view->setAspectRatioMode(stretched ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio);
    }

    bool selectDriver(int index) override
    {
        // The list is read afresh, so a camera plugged in since the last call is found. With two
        // cameras 0 and 1 are accepted; 2 and -1 give false and leave m_index as it was.
        m_devices = QMediaDevices::videoInputs();
        if (index < 0 || index >= m_devices.size())
            return false;
        m_index = index;
        return true;
    }

    bool connectDriver() override
    {
        // The format and source dialogs call this while a camera runs, so the old one is released
        // first.
        disconnectDriver();
        if (m_index < 0 || m_index >= m_devices.size())
            return false;
        m_camera = std::make_unique<QCamera>(m_devices.at(m_index));
        if (m_format.isNull() == false)
            m_camera->setCameraFormat(m_format);
        m_session.setCamera(m_camera.get());
        m_session.setImageCapture(&m_capture);
        m_camera->start();
        return m_camera->error() == QCamera::NoError;
    }

    void disconnectDriver() override
    {
        if (!m_camera)
            return;
        m_camera->stop();
        // The session holds a plain pointer to the camera and has to let go of it before the
        // camera is destroyed.
        m_session.setCamera(nullptr);
        m_camera.reset();
    }

    bool saveFrame(const QString &bitmapPath) override
    {
        if (!m_camera || !m_camera->isActive())
            return false;
        // The asynchronous capture is turned into a blocking call: the local loop runs until an
        // image, an error or the timeout quits it. The last two leave frame null, which ends as
        // false.
        QImage frame;
        QEventLoop loop;
        // Connected before capture() so that no answer is missed. The loop is the context object,
        // so the early return below ends both connections and the timer with it.
        const auto captured = QObject::connect(&m_capture, &QImageCapture::imageCaptured, &loop,
                                               [&](int, const QImage &image) {
                                                   frame = image;
                                                   loop.quit();
                                               });
        const auto failed = QObject::connect(&m_capture, &QImageCapture::errorOccurred, &loop, [&] { loop.quit(); });
        QTimer::singleShot(kFrameTimeoutMs, &loop, &QEventLoop::quit);
        if (m_capture.capture() < 0)
            return false;
        loop.exec();
        QObject::disconnect(captured);
        QObject::disconnect(failed);
        return !frame.isNull() && frame.save(bitmapPath, "BMP");
    }

    void showFormatDialog(QWidget *owner) override
    {
        if (m_index < 0 || m_index >= m_devices.size())
            return;
        const QList<QCameraFormat> formats = m_devices.at(m_index).videoFormats();
        QStringList items;
        for (const QCameraFormat &f : formats)
            items << QStringLiteral("%1 x %2  %3 fps")
                         .arg(f.resolution().width())
                         .arg(f.resolution().height())
                         .arg(f.maxFrameRate());
        const int chosen = choose(owner, QStringLiteral("FormVideoFormat"), QStringLiteral("视频格式"), items);
        if (chosen < 0)
            return;
        m_format = formats.at(chosen);
        connectDriver();
    }

    void showSourceDialog(QWidget *owner) override
    {
        m_devices = QMediaDevices::videoInputs();
        QStringList items;
        for (const QCameraDevice &d : m_devices)
            items << d.description();
        const int chosen = choose(owner, QStringLiteral("FormVideoSource"), QStringLiteral("视频来源"), items);
        if (chosen < 0)
            return;
        m_index = chosen;
        // The chosen format belongs to the previous camera; a null one lets connectDriver keep the
        // new camera's default.
        m_format = {};
        connectDriver();
    }

private:
    static int choose(QWidget *owner, const QString &name, const QString &caption, const QStringList &items)
    {
        if (items.isEmpty())
            return -1;
        QInputDialog dialog(owner);
        dialog.setObjectName(name);
        dialog.setWindowTitle(caption);
        dialog.setLabelText(caption + QStringLiteral("："));
        dialog.setComboBoxItems(items);
        // Typed text could be missing from items and give no usable index, so only listed entries
        // can be picked.
        dialog.setComboBoxEditable(false);
        if (ui::runModal(dialog) != QDialog::Accepted)
            return -1;
        return int(items.indexOf(dialog.textValue()));
    }

    QList<QCameraDevice> m_devices;
    int m_index = -1;
    QCameraFormat m_format;
    std::unique_ptr<QCamera> m_camera;
    QMediaCaptureSession m_session;
    QImageCapture m_capture;
    QPointer<QVideoWidget> m_view;
};

// The scanner control is a Windows component; nothing here can drive it.
class UnavailableScanControl : public ScanControl
{
public:
    [[noreturn]] static void unavailable() { throw std::runtime_error("本系统不支持该高拍仪的扫描控件"); }
    int deviceCount() override { unavailable(); }
    QString deviceName(int) override { unavailable(); }
    void selectDevice(int) override { unavailable(); }
    int resolutionCount() override { unavailable(); }
    QSize resolution(int) override { unavailable(); }
    void selectResolution(int) override { unavailable(); }
    int scanSizeCapability() override { unavailable(); }
    void selectScanSize(int) override { unavailable(); }
    void openPreview(QWidget *) override { unavailable(); }
    void captureToFile(const QString &) override { unavailable(); }
    // Does nothing instead of throwing, so that a dialog can close its device even when nothing
    // was opened.
    void closeDevice() override {}
};

WebcamFactory &webcamFactory()
{
    // Built on first use, so setting a factory does not depend on the order of static
    // initialisation. An empty function stands for the real device.
    static WebcamFactory factory;
    return factory;
}

ScanControlFactory &scanControlFactory()
{
    static ScanControlFactory factory;
    return factory;
}

template <class F>
bool resolve(QLibrary &library, F &function, const char *symbol)
{
    // The cast is unchecked: the function types in the header must match the library's signatures
    // and calling convention exactly.
    function = reinterpret_cast<F>(library.resolve(symbol));
    return function != nullptr;
}

// A path as the vendor's wide-character functions take it.
std::vector<wchar_t> widePath(const QString &path)
{
    // toWCharArray writes no terminator, hence the extra element. For a path of 5 characters the
    // buffer starts with 11 elements, 5 are written, and it shrinks to 6 with the last one zero.
    std::vector<wchar_t> text(size_t(path.size()) * 2 + 1, L'\0');
    text.resize(size_t(path.toWCharArray(text.data())) + 1);
    text.back() = L'\0';
    return text;
}

} // namespace

void SetWebcamFactory(WebcamFactory factory)
{
    webcamFactory() = std::move(factory);
}

void SetScanControlFactory(ScanControlFactory factory)
{
    scanControlFactory() = std::move(factory);
}

std::unique_ptr<WebcamDevice> MakeWebcam()
{
    if (webcamFactory())
        return webcamFactory()();
    return std::make_unique<QtWebcam>();
}

std::unique_ptr<ScanControl> MakeScanControl()
{
    if (scanControlFactory())
        return scanControlFactory()();
    return std::make_unique<UnavailableScanControl>();
}

// ---- first document camera ---------------------------------------------------------------------

bool DypLibrary::load(const QString &name)
{
    unload();
    m_library.setFileName(name);
    if (!m_library.load())
        return false;
    // All ten functions are required; the chain stops at the first one missing. Pointers resolved
    // before that stay set although the library is unloaded again, so the other methods test
    // m_loaded and not the pointers.
    m_loaded = resolve(m_library, m_listDevices, "dypListDevices") && resolve(m_library, m_deviceName, "dypGetDeviceName")
               && resolve(m_library, m_open, "dypOpenDevice") && resolve(m_library, m_close, "dypCloseDevice")
               && resolve(m_library, m_formats, "dypGetSupportedFormats") && resolve(m_library, m_width, "dypGetWidth")
               && resolve(m_library, m_height, "dypGetHeight") && resolve(m_library, m_size, "dypGetSize")
               && resolve(m_library, m_preview, "dypGetPreviewImage") && resolve(m_library, m_save, "dypSaveImage");
    if (!m_loaded)
        m_library.unload();
    return m_loaded;
}

void DypLibrary::unload()
{
    // Only our own load: another user of the same library keeps it.
    if (m_loaded)
        m_library.unload();
    m_loaded = false;
}

int DypLibrary::deviceCount()
{
    return m_loaded ? m_listDevices() : 0;
}

QString DypLibrary::deviceName(int index)
{
    const char *name = m_loaded ? m_deviceName(index) : nullptr;
    return name ? QString::fromLocal8Bit(name) : QString();
}

bool DypLibrary::open(int index, const DypFormat *format)
{
    // Only a result of exactly 1 counts as opened.
    return m_loaded && m_open(index, format) == 1;
}

void DypLibrary::close(int index)
{
    if (m_loaded)
        m_close(index);
}

QList<DypFormat> DypLibrary::formats(int index)
{
    if (!m_loaded)
        return {};
    // The first call, without an array, gives the number of records; the second fills an array of
    // that size. Its answer is clamped: with 8 announced, 6 leaves 6 records, 9 leaves 8 and -1
    // leaves none.
    const int count = m_formats(index, nullptr);
    if (count <= 0)
        return {};
    QList<DypFormat> out(count);
    const int filled = m_formats(index, out.data());
    out.resize(qBound(0, filled, count));
    return out;
}

QImage DypLibrary::previewFrame(int index)
{
    if (!m_loaded)
        return {};
    // The buffer gets the size the device reports, so a size too small for three bytes a pixel is
    // refused before the library writes into it: 640 by 480 needs at least 921600.
    const int width = m_width(index), height = m_height(index), size = m_size(index);
    if (width <= 0 || height <= 0 || size < width * height * 3)
        return {};
    QByteArray buffer(size, '\0');
    m_preview(index, reinterpret_cast<unsigned char *>(buffer.data()), 1);
    // Rows come bottom-up, each padded to four bytes as in a bitmap, pixels in B, G, R order.
    const int stride = size / height;
    if (stride < width * 3)
        return {};
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        // For 3 by 2 pixels a row has 9 bytes padded to 12, so size is 24 and stride 12. Image row
        // 0 then reads from offset 12 and row 1 from offset 0.
        const auto *src = reinterpret_cast<const uchar *>(buffer.constData()) + qsizetype(height - 1 - y) * stride;
        uchar *dst = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return image;
}

void DypLibrary::saveImage(int index, const QString &bitmapPath)
{
    // The library's result is dropped, so a caller learns only from the file itself whether it was
    // written.
    if (m_loaded)
        m_save(index, QFile::encodeName(bitmapPath).constData(), 0);
}

// ---- third document camera ---------------------------------------------------------------------

bool VideoInputLibrary::load(const QString &name)
{
    unload();
    m_library.setFileName(name);
    if (!m_library.load())
        return false;
    m_loaded = resolve(m_library, m_create, "CreateVideoInput") && resolve(m_library, m_setPreview, "SetPreviewWindow")
               && resolve(m_library, m_count, "GetDeviceCount") && resolve(m_library, m_name, "GetDeviceName")
               && resolve(m_library, m_openDevice, "OpenDevice") && resolve(m_library, m_startPlay, "StartPlayDevice")
               && resolve(m_library, m_grab, "GrabToFile") && resolve(m_library, m_release, "ReleaseVideoInput");
    if (!m_loaded)
        m_library.unload();
    return m_loaded;
}

void VideoInputLibrary::unload()
{
    // The video input is freed by a function inside the library, so this has to come before the
    // unload.
    release();
    // Only our own load: another user of the same library keeps it.
    if (m_loaded)
        m_library.unload();
    m_loaded = false;
}

bool VideoInputLibrary::create()
{
    if (!m_loaded)
        return false;
    // A second create() without a release() keeps the existing handle instead of losing it.
    if (!m_handle)
        m_handle = m_create();
    return m_handle != nullptr;
}

void VideoInputLibrary::release()
{
    if (m_loaded && m_handle)
        m_release(m_handle);
    // With the handle cleared a second release does nothing, and the calls below have no effect
    // until create() runs again.
    m_handle = nullptr;
}

void VideoInputLibrary::setPreviewWindow(quintptr window)
{
    if (m_handle)
        m_setPreview(m_handle, reinterpret_cast<void *>(window));
}

int VideoInputLibrary::deviceCount()
{
    return m_handle ? m_count(m_handle) : 0;
}

QString VideoInputLibrary::deviceName(int index)
{
    if (!m_handle)
        return {};
    // The library is offered 255 of the 256 elements and the last one is set to zero afterwards,
    // so the conversion finds an end even when the name fills all the room.
    wchar_t buffer[256] = {};
    m_name(m_handle, index, buffer, 255);
    buffer[255] = L'\0';
    return QString::fromWCharArray(buffer);
}

void VideoInputLibrary::open(int index)
{
    if (m_handle)
        m_openDevice(m_handle, index);
}

void VideoInputLibrary::startPlay(int index)
{
    if (m_handle)
        m_startPlay(m_handle, index);
}

void VideoInputLibrary::grabToFile(const QString &bitmapPath)
{
    if (m_handle) {
        const std::vector<wchar_t> path = widePath(bitmapPath);
        m_grab(m_handle, path.data());
    }
}

} // namespace lumora::core
