/*
 * Takes photos with a webcam or one of three document cameras and stores them as JPEG in a dataset
 * row or a file. TCapture picks a dialog from the CaptureDevice setting, runs it modally and gets
 * the picture through a callback. CaptureDialog holds the common course: the first show opens the
 * device, a capture passes through a temporary bitmap into m_image, saving hands m_image to the
 * callback, and done closes the device. The TFormCapture classes supply the device steps and use
 * DeviceOpen to tell whether there is a device to work with. The functions at the end locate
 * pictures on disk.
 */
#include "core/photos/photo_capture.h"

#include "core/dm.h"
#include "core/session/errors.h"
#include "core/photos/photo_capture_devices.h"
#include "core/pickers/picker.h"
#include "platform/sys/program_folder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace lumora::core {

namespace {

// Without a settings object the fallback is returned, so callers need no null check of their own.
QString readSetting(const QString &section, const QString &key, const QString &fallback)
{
    ini::IniFile *ini = CaptureSettings();
    return ini ? ini->ReadString(section, key, fallback) : fallback;
}

// manager has to stay the first member: libjpeg hands back a pointer to it, and jpegFailed casts
// that pointer to the whole struct to reach jump and message.
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Stands in for libjpeg's default error_exit, which would end the process. An error_exit handler
// must not return to the library, so this one keeps the message text and jumps to the setjmp in
// EncodeJpeg.
[[noreturn]] void jpegFailed(j_common_ptr info)
{
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    (*info->err->format_message)(info, errors->message);
    // Destructors in the frames left by the jump are not run, so compress must hold no local that
    // needs one.
    std::longjmp(errors->jump, 1);
}

// The compressor's state lives apart from the function that may long-jump back into it.
struct JpegTarget
{
    jpeg_compress_struct info{};
    JpegErrors errors{};
    // A null buffer with size 0 makes jpeg_mem_dest allocate the output itself with malloc, which
    // is why EncodeJpeg releases it with std::free and not delete.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
};

void compress(JpegTarget &t, const QImage &rgb, int quality)
{
    // The order matters to libjpeg: destination, size and colour space come before
    // jpeg_set_defaults, which reads in_color_space, and the quality comes after it, since the
    // defaults would overwrite it.
    jpeg_create_compress(&t.info);
    jpeg_mem_dest(&t.info, &t.buffer, &t.size);
    t.info.image_width = JDIMENSION(rgb.width());
    t.info.image_height = JDIMENSION(rgb.height());
    t.info.input_components = 3;
    t.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&t.info);
    jpeg_set_quality(&t.info, quality, TRUE);
    jpeg_start_compress(&t.info, TRUE);
    while (t.info.next_scanline < t.info.image_height) {
        // Each row is looked up through constScanLine because QImage pads rows to four bytes: an
        // RGB888 image 5 pixels wide has 15 bytes of pixels in a 16-byte row, so stepping by width
        // * 3 would drift.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(t.info.next_scanline)));
        jpeg_write_scanlines(&t.info, &row, 1);
    }
    // Writes out what is still buffered; only after this do t.buffer and t.size describe the
    // complete image.
    jpeg_finish_compress(&t.info);
}

// The row is written at once: with cached updates every pending row goes with it.
void saveAtOnce(db::Dataset &dataset)
{
    // Post comes first, so that this row is among the pending ones when they are applied.
    dataset.Post();
    if (dataset.CachedUpdates())
        dataset.ApplyUpdates();
}

// A dataset already inserting or editing is left as it is, so values entered so far stay part of
// the same change.
void editRow(db::Dataset &dataset)
{
    if (dataset.State() == db::DatasetState::Browse)
        dataset.Edit();
}

} // namespace

// Null while FormDM or its DefaultIni does not exist, so the result has to be tested before use.
ini::IniFile *CaptureSettings()
{
    return FormDM && FormDM->DefaultIni ? FormDM->DefaultIni.get() : nullptr;
}

// The dataset's own connection decides; only a dataset without one falls back to the session's
// DatabaseKind, where any value but 0 counts as a server.
bool OnServerDatabase(const db::Dataset &dataset)
{
    if (const db::Connection *c = dataset.GetConnection())
        return c->engine() == db::Engine::PostgreSQL;
    return Session().DatabaseKind != 0;
}

// ---- JPEG --------------------------------------------------------------------------------------

QByteArray EncodeJpeg(const QImage &image, int quality)
{
    // A null image gives an empty array, not an error.
    if (image.isNull())
        return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    JpegTarget target;
    target.info.err = jpeg_std_error(&target.errors.manager);
    // Set after jpeg_std_error, which fills in the whole manager and would put the default handler
    // back.
    target.errors.manager.error_exit = jpegFailed;
    // setjmp returns 0 on the first pass and 1 when jpegFailed jumps back, so this block runs only
    // after an error inside compress and turns it into a C++ exception.
    if (setjmp(target.errors.jump)) {
        const QString message = QString::fromLocal8Bit(target.errors.message);
        jpeg_destroy_compress(&target.info);
        std::free(target.buffer);
        throw std::runtime_error(("JPEG: " + message).toStdString());
    }
    compress(target, rgb, quality);
    // QByteArray copies the bytes, so the library's buffer can be released before the return.
    QByteArray out(reinterpret_cast<const char *>(target.buffer), qsizetype(target.size));
    jpeg_destroy_compress(&target.info);
    std::free(target.buffer);
    return out;
}

// ---- the capture dialogs' protocol -------------------------------------------------------------

CaptureDialog::CaptureDialog(QWidget *owner, const QString &formName, StoreImageCallback store)
    : QDialog(owner), m_store(std::move(store))
{
    setObjectName(formName);
    setWindowTitle(QStringLiteral("拍照"));
    resize(720, 580);

    auto *layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    auto *video = new QWidget(m_pages);
    auto *videoLayout = new QVBoxLayout(video);
    m_choices = new QHBoxLayout;
    videoLayout->addLayout(m_choices);
    m_videoArea = new QWidget(video);
    // The device dialogs add their preview through this area's layout, so it has to exist before
    // their constructors run.
    auto *area = new QVBoxLayout(m_videoArea);
    area->setContentsMargins(0, 0, 0, 0);
    videoLayout->addWidget(m_videoArea, 1);
    m_pages->addTab(video, QStringLiteral("视频"));
    m_photo = new QLabel(m_pages);
    m_photo->setAlignment(Qt::AlignCenter);
    m_photo->setMinimumSize(320, 240);
    m_pages->addTab(m_photo, QStringLiteral("照片"));
    layout->addWidget(m_pages, 1);

    auto *bottom = new QHBoxLayout;
    m_stretch = new QCheckBox(QStringLiteral("照片自动缩放"), this);
    bottom->addWidget(m_stretch);
    bottom->addStretch(1);
    m_buttons = new QHBoxLayout;
    bottom->addLayout(m_buttons);
    m_capture = new QPushButton(QStringLiteral("拍照(&C)"), this);
    m_save = new QPushButton(QStringLiteral("保存(&S)"), this);
    m_exit = new QPushButton(QStringLiteral("退出(&E)"), this);
    for (QPushButton *b : {m_capture, m_save, m_exit}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // trigger one of them.
        b->setAutoDefault(false);
        bottom->addWidget(b);
    }
    layout->addLayout(bottom);

    connect(m_capture, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btCaptureClick(); }); });
    connect(m_save, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btSaveClick(); }); });
    connect(m_exit, &QPushButton::clicked, this, [this] { btExitClick(); });
    // clicked is not emitted by setChecked, so restoring the box in code does not write the
    // setting back.
    connect(m_stretch, &QCheckBox::clicked, this, [this] { RunGuarded(this, [this] { StretchClick(); }); });
}

CaptureDialog::~CaptureDialog() = default;

void CaptureDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Does the one-time start: restores the stretch setting, selects the video page and opens the
// device. It runs from showEvent and not from the constructor, because there a virtual call would
// not yet reach the derived openDevice.
void CaptureDialog::FormShow()
{
    if (m_shown)
        return;
    // Set before the device is opened, so a further show event that arrives while openDevice runs
    // cannot start it a second time.
    m_shown = true;
    {
        const QSignalBlocker block(m_stretch);
        m_stretch->setChecked(CaptureSettings() && CaptureSettings()->ReadBool(section(), QStringLiteral("Capture_Stretch"), false));
    }
    m_photo->setScaledContents(m_stretch->isChecked());
    applyStretch(m_stretch->isChecked());
    m_pages->setCurrentIndex(0);
    try {
        // The returned value has the last word over anything openDevice set through setDeviceOpen
        // on the way.
        m_deviceOpen = openDevice();
    } catch (const std::exception &e) {
        // A device that throws leaves the dialog usable for leaving only: capture and save go
        // grey, and the exit button still works.
        m_deviceOpen = false;
        disableCapture();
        ShowMsgBox(this, QString::fromUtf8(e.what()), Session().ProgramTitle, MB_OK | MB_ICONERROR);
    }
}

// The exit button is never touched here. Null entries in the extra list are skipped.
void CaptureDialog::disableCapture(const QList<QPushButton *> &more)
{
    m_capture->setEnabled(false);
    m_save->setEnabled(false);
    for (QPushButton *b : more)
        if (b)
            b->setEnabled(false);
}

// Takes a shot by way of Capture.bmp in the program folder: the device writes the file, and this
// method loads it and deletes it again. If no readable picture results, m_image keeps the previous
// shot.
void CaptureDialog::btCaptureClick()
{
    const QString path = QDir(sys::programFolder()).filePath(QStringLiteral("Capture.bmp"));
    // A bitmap left from an earlier run would otherwise pass for the new frame if the device wrote
    // nothing.
    QFile::remove(path);
    // False ends the capture without a message here, so a grabFrame that wants the user told has
    // to do it itself, as the webcam's does.
    if (!grabFrame(path))
        return;
    // Two of the document cameras' grabFrame methods return true without a result from the device,
    // so the file itself is the proof that a frame was written.
    const bool written = QFile::exists(path);
    QImage frame;
    if (written)
        frame.load(path);
    QFile::remove(path);
    if (frame.isNull()) {
        ShowMsgBox(this, QStringLiteral("无法打开文件：") + QDir::toNativeSeparators(path), Session().ProgramTitle,
                   MB_OK | MB_ICONERROR);
        return;
    }
    m_image = frame;
    m_photo->setPixmap(QPixmap::fromImage(m_image));
    m_pages->setCurrentIndex(1);
}

void CaptureDialog::btSaveClick()
{
    // m_image is still null if nothing was captured; TCapture::StoreImage ignores such an image.
    // The store runs before accept, so an exception from it skips accept and the dialog is not
    // closed as saved.
    if (m_store)
        m_store(m_image);
    accept();
}

void CaptureDialog::btExitClick()
{
    reject();
}

void CaptureDialog::StretchClick()
{
    const bool stretched = m_stretch->isChecked();
    m_photo->setScaledContents(stretched);
    applyStretch(stretched);
    if (ini::IniFile *ini = CaptureSettings())
        ini->WriteBool(section(), QStringLiteral("Capture_Stretch"), stretched);
}

// accept and reject both end here, which makes it the one place where a finished dialog gives up
// its device. The derived object is still whole at this point; a base destructor could no longer
// reach its closeDevice.
void CaptureDialog::done(int result)
{
    if (!m_closed) {
        // Set before closing, so a second call to done does not close the device again.
        m_closed = true;
        try {
            closeDevice();
        } catch (const std::exception &) {
            // A device that fails to close has nothing left to give.
        }
        // Cleared only after closeDevice, because the derived versions still ask DeviceOpen. The
        // derived destructors then find it false and skip their own clean-up.
        m_deviceOpen = false;
    }
    QDialog::done(result);
}

// ---- webcam ------------------------------------------------------------------------------------

TFormCapture1::TFormCapture1(QWidget *owner, StoreImageCallback store)
    : CaptureDialog(owner, QStringLiteral("FormCapture1"), std::move(store)), m_device(MakeWebcam())
{
    VideoArea()->layout()->addWidget(m_device->createPreview(VideoArea()));
    m_open = new QPushButton(QStringLiteral("打开视频"), this);
    auto *format = new QPushButton(QStringLiteral("视频格式"), this);
    auto *source = new QPushButton(QStringLiteral("视频来源"), this);
    for (QPushButton *b : {m_open, format, source}) {
        b->setAutoDefault(false);
        ButtonBar()->addWidget(b);
    }
    connect(m_open, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btOpenClick(); }); });
    connect(format, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btFormatClick(); }); });
    connect(source, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btSourceClick(); }); });
}

// Disconnects only when the dialog is destroyed without passing through done, which clears the
// flag.
TFormCapture1::~TFormCapture1()
{
    if (!DeviceOpen())
        return;
    m_device->disconnectDriver();
}

// Connecting is tried only if the first driver, number 0, could be selected.
bool TFormCapture1::openDevice()
{
    return m_device->selectDriver(0) && m_device->connectDriver();
}

// Lets the user try again after a failed start; the result replaces the old state, so a failed
// attempt marks the device as closed.
void TFormCapture1::btOpenClick()
{
    setDeviceOpen(openDevice());
}

void TFormCapture1::btFormatClick()
{
    m_device->showFormatDialog(this);
}

void TFormCapture1::btSourceClick()
{
    m_device->showSourceDialog(this);
}

bool TFormCapture1::grabFrame(const QString &bitmapPath)
{
    if (m_device->saveFrame(bitmapPath))
        return true;
    ShowMsgBox(this, QStringLiteral("拍照片失败"), QStringLiteral("提示"), MB_OK);
    return false;
}

void TFormCapture1::closeDevice()
{
    m_device->disconnectDriver();
}

void TFormCapture1::applyStretch(bool stretched)
{
    m_device->setPreviewStretched(stretched);
}

// ---- document camera (1) -----------------------------------------------------------------------

namespace {

// The fifth format is the vendor's recommended one; a device with fewer gets its last.
int preferredFormat(int count)
{
    // For example, 8 formats give index 4, 3 formats give index 2, and none gives -1, which leaves
    // a combo box without a selection.
    return count <= 0 ? -1 : std::min(4, count - 1);
}

QComboBox *addChoice(QHBoxLayout *bar, QWidget *parent, const QString &caption, const QString &name)
{
    bar->addWidget(new QLabel(caption, parent));
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    // The box gets the stretch, so it takes up the spare width and the caption keeps its own.
    bar->addWidget(box, 1);
    return box;
}

} // namespace

TFormCapture2::TFormCapture2(QWidget *owner, StoreImageCallback store)
    : CaptureDialog(owner, QStringLiteral("FormCapture2"), std::move(store)), m_lib(std::make_unique<DypLibrary>())
{
    m_deviceBox = addChoice(ChoiceBar(), this, QStringLiteral("设备："), QStringLiteral("ComboBox_Device"));
    m_formatBox = addChoice(ChoiceBar(), this, QStringLiteral("格式："), QStringLiteral("ComboBox_Format"));
    m_preview = new QLabel(VideoArea());
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setScaledContents(true);
    VideoArea()->layout()->addWidget(m_preview);
    m_timer = new QTimer(this);
    // The preview is polled at one frame a second. The timer is started in openDevice, not here.
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { PreviewTick(); });
    connect(m_deviceBox, &QComboBox::currentIndexChanged, this, [this] { RunGuarded(this, [this] { DeviceChange(); }); });
    connect(m_formatBox, &QComboBox::currentIndexChanged, this, [this] { RunGuarded(this, [this] { FormatChange(); }); });
}

TFormCapture2::~TFormCapture2()
{
    m_timer->stop();
    // Matters only for a dialog destroyed without done; otherwise closeDevice has already closed
    // the device and unloaded the library.
    if (m_lib->loaded() && DeviceOpen())
        m_lib->close(m_device);
}

// Opens device 0 twice: first with no format, then, once its formats are listed, again through
// reopen with the preferred one.
bool TFormCapture2::openDevice()
{
    const QString library = readSetting(section(), QStringLiteral("Library"), QStringLiteral("dyp"));
    if (!m_lib->load(library)) {
        ShowMsgBox(this, QStringLiteral("打开【远程审方专用高拍仪(1)】接口(dyp.dll)失败！"), QStringLiteral("提示"), MB_OK);
        disableCapture();
        return false;
    }
    const int count = m_lib->deviceCount();
    {
        // The first item added to an empty combo box becomes current and signals it; unblocked,
        // that would run DeviceChange while the list is still being filled.
        const QSignalBlocker block(m_deviceBox);
        for (int i = 0; i < count; ++i)
            m_deviceBox->addItem(m_lib->deviceName(i));
        m_deviceBox->setCurrentIndex(count > 0 ? 0 : -1);
    }
    if (count <= 0) {
        disableCapture();
        return false;
    }
    if (!m_lib->open(0, nullptr)) {
        disableCapture();
        return false;
    }
    // Has to be set before reopen, which closes the device named here before opening it with a
    // format.
    m_device = 0;
    listFormats(0);
    const bool open = reopen(0, m_formatBox->currentIndex());
    // Started even if reopen failed: PreviewTick does nothing while no device is open, and a later
    // format change that succeeds brings the preview up without further steps.
    m_timer->start();
    return open;
}

void TFormCapture2::listFormats(int device)
{
    // Blocked to the end of the method, so neither filling nor selecting reaches FormatChange.
    // Callers follow up with a single reopen of their own.
    const QSignalBlocker block(m_formatBox);
    m_formatBox->clear();
    const QList<DypFormat> formats = m_lib->formats(device);
    // qstrnlen stops at the size of the array, so a name that fills it without a terminator is not
    // read past its end.
    for (const DypFormat &f : formats)
        m_formatBox->addItem(QString::fromLocal8Bit(f.name, int(qstrnlen(f.name, sizeof f.name))) + QStringLiteral(" @ ")
                             + QString::number(f.first) + QStringLiteral(" * ") + QString::number(f.second));
    m_formatBox->setCurrentIndex(preferredFormat(int(formats.size())));
}

// Switches device or format by closing the current device and opening the wanted one. The outcome
// goes to setDeviceOpen, so preview and capture stop if the opening fails.
bool TFormCapture2::reopen(int device, int format)
{
    if (m_device >= 0)
        m_lib->close(m_device);
    const QList<DypFormat> formats = m_lib->formats(device);
    // Points into the local list, which therefore has to live until open returns. An index outside
    // the list, such as -1 for a device without formats, gives null and so no chosen format.
    const DypFormat *chosen = format >= 0 && format < formats.size() ? &formats.at(format) : nullptr;
    m_device = device;
    const bool open = m_lib->open(device, chosen);
    setDeviceOpen(open);
    return open;
}

void TFormCapture2::DeviceChange()
{
    const int device = m_deviceBox->currentIndex();
    if (device < 0 || !m_lib->loaded())
        return;
    listFormats(device);
    reopen(device, m_formatBox->currentIndex());
}

void TFormCapture2::FormatChange()
{
    if (m_device >= 0 && m_lib->loaded())
        reopen(m_device, m_formatBox->currentIndex());
}

void TFormCapture2::PreviewTick()
{
    if (!DeviceOpen())
        return;
    const QImage frame = m_lib->previewFrame(m_device);
    // A tick without a frame leaves the last picture standing.
    if (!frame.isNull())
        m_preview->setPixmap(QPixmap::fromImage(frame));
}

bool TFormCapture2::grabFrame(const QString &bitmapPath)
{
    if (!DeviceOpen())
        return false;
    m_lib->saveImage(m_device, bitmapPath);
    return true;
}

void TFormCapture2::closeDevice()
{
    // The order counts: the timer stops first so no tick asks for a frame, then the device is
    // closed, and the library is unloaded last because closing still needs it.
    m_timer->stop();
    if (m_lib->loaded() && m_device >= 0 && DeviceOpen())
        m_lib->close(m_device);
    // Makes FormatChange ignore any later signal from the box.
    m_device = -1;
    m_lib->unload();
}

// ---- document camera (2) -----------------------------------------------------------------------

TFormCapture3::TFormCapture3(QWidget *owner, StoreImageCallback store)
    : CaptureDialog(owner, QStringLiteral("FormCapture3"), std::move(store)), m_control(MakeScanControl())
{
    m_deviceBox = addChoice(ChoiceBar(), this, QStringLiteral("设备："), QStringLiteral("ComboBox_Device"));
    m_resolutionBox = addChoice(ChoiceBar(), this, QStringLiteral("分辨率："), QStringLiteral("ComboBox_Resolution"));
    m_sizeBox = addChoice(ChoiceBar(), this, QStringLiteral("扫描尺寸："), QStringLiteral("ComboBox_Size"));
    connect(m_deviceBox, &QComboBox::currentIndexChanged, this, [this] { RunGuarded(this, [this] { DeviceChange(); }); });
    connect(m_resolutionBox, &QComboBox::currentIndexChanged, this, [this] { RunGuarded(this, [this] { ResolutionChange(); }); });
    connect(m_sizeBox, &QComboBox::currentIndexChanged, this, [this] { RunGuarded(this, [this] { SizeChange(); }); });
}

TFormCapture3::~TFormCapture3() = default;

bool TFormCapture3::openDevice()
{
    int count = 0;
    // Counting the devices is the first call to the control, so a control that cannot be used
    // shows itself here and gets its own message.
    try {
        count = m_control->deviceCount();
    } catch (const std::exception &e) {
        ShowMsgBox(this, QStringLiteral("打开【远程审方专用高拍仪(2)】失败！原因：") + QString::fromUtf8(e.what()),
                   QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        disableCapture();
        m_deviceBox->setEnabled(false);
        return false;
    }
    if (count <= 0) {
        disableCapture();
        m_deviceBox->setEnabled(false);
        return false;
    }
    // While m_listing is set, the three change handlers return at once; adding the first item
    // alone would otherwise run DeviceChange.
    m_listing = true;
    for (int i = 0; i < count; ++i)
        m_deviceBox->addItem(m_control->deviceName(i));
    m_deviceBox->setCurrentIndex(0);
    m_listing = false;
    listDevice(0);
    // Opened after listDevice has selected the device, its resolution and its scan size.
    m_control->openPreview(VideoArea());
    return true;
}

// Selects the device and rebuilds the resolution and size lists from what it reports, then applies
// the first entry of each.
void TFormCapture3::listDevice(int index)
{
    m_listing = true;
    m_control->selectDevice(index);
    m_resolutionBox->clear();
    const int resolutions = m_control->resolutionCount();
    for (int i = 0; i < resolutions; ++i) {
        const QSize size = m_control->resolution(i);
        m_resolutionBox->addItem(QString::number(size.width()) + QLatin1Char('*') + QString::number(size.height()));
    }
    m_sizeBox->clear();
    m_sizeBox->addItem(QStringLiteral("全部"));
    const int sizes = m_control->scanSizeCapability();
    if (sizes > 1) {
        // The position in this box is what selectScanSize receives, so the order of entries
        // matters. With a capability of 8, A3 takes index 1 and A4 moves to 2; with another value
        // above 1, A4 is at 1; with 1 or less, only the first and last entries exist.
        if (sizes == 8)
            m_sizeBox->addItem(QStringLiteral("A3"));
        for (const char *name : {"A4", "A5", "A6", "A7", "名片", "身份证"})
            m_sizeBox->addItem(QString::fromUtf8(name));
    }
    m_sizeBox->addItem(QStringLiteral("自定义"));
    m_listing = false;
    if (resolutions > 0) {
        m_resolutionBox->setCurrentIndex(0);
        // The first item added already made index 0 current, so setCurrentIndex(0) sends no signal
        // and the control has to be told directly. The same goes for the scan size below.
        m_control->selectResolution(0);
    }
    m_sizeBox->setCurrentIndex(0);
    m_control->selectScanSize(0);
}

void TFormCapture3::DeviceChange()
{
    if (!m_listing && m_deviceBox->currentIndex() >= 0)
        listDevice(m_deviceBox->currentIndex());
}

// An empty box has index -1, which is never passed on to the control.
void TFormCapture3::ResolutionChange()
{
    if (!m_listing && m_resolutionBox->currentIndex() >= 0)
        m_control->selectResolution(m_resolutionBox->currentIndex());
}

void TFormCapture3::SizeChange()
{
    if (!m_listing && m_sizeBox->currentIndex() >= 0)
        m_control->selectScanSize(m_sizeBox->currentIndex());
}

bool TFormCapture3::grabFrame(const QString &bitmapPath)
{
    if (!DeviceOpen())
        return false;
    m_control->captureToFile(bitmapPath);
    return true;
}

void TFormCapture3::closeDevice()
{
    if (DeviceOpen())
        m_control->closeDevice();
}

// ---- document camera (3) -----------------------------------------------------------------------

TFormCapture4::TFormCapture4(QWidget *owner, StoreImageCallback store)
    : CaptureDialog(owner, QStringLiteral("FormCapture4"), std::move(store)), m_lib(std::make_unique<VideoInputLibrary>())
{
    m_deviceBox = addChoice(ChoiceBar(), this, QStringLiteral("设备："), QStringLiteral("ComboBox_Device"));
    m_open = new QPushButton(QStringLiteral("打开视频"), this);
    m_open->setAutoDefault(false);
    ButtonBar()->addWidget(m_open);
    m_view = new QWidget(VideoArea());
    m_view->setMinimumSize(320, 240);
    VideoArea()->layout()->addWidget(m_view);
    connect(m_open, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btOpenClick(); }); });
}

// No clean-up is written here; closeDevice, run from done, unloads the library.
TFormCapture4::~TFormCapture4() = default;

bool TFormCapture4::openDevice()
{
    const QString library = readSetting(section(), QStringLiteral("Library"), QStringLiteral("VideoInput"));
    if (!m_lib->load(library) || !m_lib->create()) {
        // create may have failed after a successful load, so the library is unloaded before giving
        // up.
        m_lib->unload();
        ShowMsgBox(this, QStringLiteral("打开【远程审方专用高拍仪(3)】接口(VideoInput.dll)失败！"), QStringLiteral("提示"),
                   MB_OK);
        disableCapture({m_open});
        return false;
    }
    // winId makes Qt create a native window for the widget if it has none yet, giving the library
    // a handle to draw into.
    m_lib->setPreviewWindow(quintptr(m_view->winId()));
    const int count = m_lib->deviceCount();
    for (int i = 0; i < count; ++i)
        m_deviceBox->addItem(m_lib->deviceName(i));
    if (count <= 0) {
        disableCapture({m_open});
        return false;
    }
    int index = CaptureSettings() ? CaptureSettings()->ReadInteger(section(), QStringLiteral("DeviceIndex"), 0) : 0;
    // The saved index may come from a time with more cameras: a saved 2 with only one device
    // present falls back to 0.
    if (index < 0 || index >= count)
        index = 0;
    m_deviceBox->setCurrentIndex(index);
    btOpenClick();
    return true;
}

// Runs from the button and once from openDevice. The device box has no change handler in this
// dialog, so another choice takes effect only when this method runs again.
void TFormCapture4::btOpenClick()
{
    const int index = m_deviceBox->currentIndex();
    if (index < 0 || !m_lib->loaded())
        return;
    m_lib->open(index);
    m_lib->startPlay(index);
    setDeviceOpen(true);
}

bool TFormCapture4::grabFrame(const QString &bitmapPath)
{
    if (!DeviceOpen())
        return false;
    m_lib->grabToFile(bitmapPath);
    return true;
}

void TFormCapture4::closeDevice()
{
    // Remembers the chosen device for the next start. An index of -1, as when no device was found,
    // is not written, so the earlier setting stays.
    if (m_lib->loaded() && m_deviceBox->currentIndex() >= 0) {
        if (ini::IniFile *ini = CaptureSettings())
            ini->WriteInteger(section(), QStringLiteral("DeviceIndex"), m_deviceBox->currentIndex());
    }
    m_lib->unload();
}

// ---- TCapture ----------------------------------------------------------------------------------

std::unique_ptr<CaptureDialog> TCapture::CreateDialog(QWidget *owner, const QString &device, StoreImageCallback store)
{
    // The setting is compared with the full text, so an unknown or differently spelled name ends
    // in null.
    if (device == QStringLiteral("普通摄像头"))
        return std::make_unique<TFormCapture1>(owner, std::move(store));
    if (device == QStringLiteral("远程审方专用高拍仪(1)"))
        return std::make_unique<TFormCapture2>(owner, std::move(store));
    if (device == QStringLiteral("远程审方专用高拍仪(2)"))
        return std::make_unique<TFormCapture3>(owner, std::move(store));
    if (device == QStringLiteral("远程审方专用高拍仪(3)"))
        return std::make_unique<TFormCapture4>(owner, std::move(store));
    return nullptr;
}

// The constructor does the whole job: it returns after the dialog has closed and the picture, if
// any, has been stored. That is why the callback can hold this. An unknown device name shows no
// dialog at all.
TCapture::TCapture(QWidget *owner, db::Dataset &dataset, int mode, const QString &suffix, const QString &fileName)
    : m_dataset(dataset), m_mode(mode), m_suffix(suffix), m_fileName(fileName), m_owner(owner)
{
    const QString device = readSetting(QStringLiteral("Public"), QStringLiteral("CaptureDevice"), QStringLiteral("普通摄像头"));
    std::unique_ptr<CaptureDialog> dialog = CreateDialog(owner, device, [this](const QImage &image) { StoreImage(image); });
    if (dialog)
        ui::runModal(*dialog);
}

void TCapture::StoreImage(const QImage &image)
{
    if (image.isNull())
        return;
    const QByteArray jpeg = EncodeJpeg(image, kPhotoJpegQuality);

    if (m_mode != CaptureIntoFile) {
        editRow(m_dataset);
        // The suffix picks the column: an empty one means PIC, and "2" would mean PIC2.
        m_dataset.FieldByName(QStringLiteral("PIC") + m_suffix).SetValue(jpeg);
        // With a suffix the row is left in edit state, and posting it is up to the caller.
        if (m_suffix.isEmpty())
            saveAtOnce(m_dataset);
        return;
    }

    QFileDialog dialog(m_owner, QStringLiteral("保存照片"));
    dialog.setObjectName(QStringLiteral("SavePictureDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    dialog.setNameFilters({QStringLiteral("JPEG Image File (*.jpg)"), QStringLiteral("Bitmaps (*.bmp)")});
    dialog.setDirectory(PictureFolder());
    // Without a given name, the value of the row's first field is suggested.
    const QString name = m_fileName.isEmpty() && m_dataset.FieldCount() > 0 ? m_dataset.Fields(0).AsString() : m_fileName;
    dialog.selectFile(QDir(PictureFolder()).filePath(name));
    // Cancelling ends here, before the row is touched.
    if (ui::runModal(dialog) != QDialog::Accepted)
        return;
    const QString path = dialog.selectedFiles().value(0);
    if (path.isEmpty())
        return;
    QFile file(path);
    // A short write counts as a failure as well. The exception comes before the row is edited, so
    // FileName keeps its old value.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(jpeg) != jpeg.size())
        throw BusinessError(QStringLiteral("保存照片失败：") + file.errorString());
    file.close();
    editRow(m_dataset);
    // A server database gets the bare name, for example A1.jpg, while a local one gets the
    // absolute path.
    m_dataset.FieldByName(QStringLiteral("FileName"))
        .SetAsString(OnServerDatabase(m_dataset) ? QFileInfo(path).fileName() : QFileInfo(path).absoluteFilePath());
    saveAtOnce(m_dataset);
}

// ---- pictures ----------------------------------------------------------------------------------

QString PictureFolder()
{
    const QString folder = QDir(sys::programFolder()).filePath(QStringLiteral("Picture"));
    // Asked for on each call; mkpath also succeeds when the folder already exists.
    QDir().mkpath(folder);
    return folder;
}

QString DrugPictureFile(const QString &drug, int number, const QString &fileName)
{
    QString name = fileName.trimmed();
    // With no stored name the file is derived from the drug and the number: drug D01 with number 2
    // gives D01-2.JPG in the picture folder.
    if (name.isEmpty())
        return QDir(PictureFolder()).filePath(drug + QLatin1Char('-') + QString::number(number) + QStringLiteral(".JPG"));
    // Names written by the Windows programs use backslashes.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A name with a folder part is returned as it stands, so D:\pics\a.jpg becomes D:/pics/a.jpg;
    // only a bare name is looked for in the picture folder.
    if (name.contains(QLatin1Char('/')))
        return name;
    return QDir(PictureFolder()).filePath(name);
}

QDialog *NewDrugPictureWindow(const QString &drug, const QString &department)
{
    return new TFormShowPicture(PickerOwner(), drug, department);
}

} // namespace lumora::core
