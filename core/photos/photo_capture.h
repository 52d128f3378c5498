#pragma once

// Photos of drugs, prescriptions and records from the installation's camera: an ordinary webcam
// or one of three document cameras. TCapture runs the capture dialog of the configured device and
// stores the photo the user keeps as a JPEG of quality 75, in a picture column of the caller's
// dataset or as a file named in it. TFormShowPicture keeps up to five pictures of a drug.
//
// Every device sits behind a small interface: the webcam is Qt Multimedia, the two vendor
// libraries are loaded at run time by their configured names, and the scanner control has no
// implementation on this platform (its dialog reports that and stays usable only for closing).
// Tests replace the webcam and the scanner control through the factories below and load fake
// libraries with the vendors' symbols.

#include "platform/db/dataset.h"

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QVBoxLayout;
class QHBoxLayout;

namespace lumora::core {

// ---- JPEG ------------------------------------------------------------------------------------

inline constexpr int kPhotoJpegQuality = 75;

// The image as baseline JPEG data through libjpeg; empty for a null image. Throws
// std::runtime_error when the encoder fails.
QByteArray EncodeJpeg(const QImage &image, int quality = kPhotoJpegQuality);

// The open dialog for one JPG picture file; empty when cancelled.
QString ChooseJpegFile(QWidget *parent);

// ---- Devices ---------------------------------------------------------------------------------

// The webcam's capture control: a driver by index, connect and disconnect, a live preview, the
// current frame as a bitmap file, and the driver's format and source choices.
class WebcamDevice
{
public:
    virtual ~WebcamDevice() = default;
    // The widget that shows the live picture; owned by `parent`.
    virtual QWidget *createPreview(QWidget *parent) = 0;
    virtual void setPreviewStretched(bool stretched) = 0;
    // False when there is no such driver.
    virtual bool selectDriver(int index) = 0;
    // Connects the selected driver and starts the preview; false when it cannot.
    virtual bool connectDriver() = 0;
    virtual void disconnectDriver() = 0;
    // Writes the current frame as a bitmap; false when there is none to write.
    virtual bool saveFrame(const QString &bitmapPath) = 0;
    virtual void showFormatDialog(QWidget *owner) = 0;
    virtual void showSourceDialog(QWidget *owner) = 0;
};

// The scanning camera control of the second document camera. Every call throws
// std::runtime_error with the control's message when it fails.
class ScanControl
{
public:
    virtual ~ScanControl() = default;
    virtual int deviceCount() = 0;
    virtual QString deviceName(int index) = 0;
    virtual void selectDevice(int index) = 0;
    virtual int resolutionCount() = 0;
    virtual QSize resolution(int index) = 0;
    virtual void selectResolution(int index) = 0;
    // How many scan sizes the device offers; 8 means A3 is among them.
    virtual int scanSizeCapability() = 0;
    virtual void selectScanSize(int index) = 0;
    virtual void openPreview(QWidget *view) = 0;
    virtual void captureToFile(const QString &bitmapPath) = 0;
    virtual void closeDevice() = 0;
};

using WebcamFactory = std::function<std::unique_ptr<WebcamDevice>()>;
using ScanControlFactory = std::function<std::unique_ptr<ScanControl>()>;
// nullptr puts the real ones back.
void SetWebcamFactory(WebcamFactory factory);
void SetScanControlFactory(ScanControlFactory factory);

// ---- Capture dialogs -------------------------------------------------------------------------

using StoreImageCallback = std::function<void(const QImage &)>;

// "拍照": the common protocol of the four capture dialogs. Showing reads Capture_Stretch from the
// dialog's Default.ini section, shows the "视频" page and opens the device; "拍照(&C)" makes the
// device write its current frame to Capture.bmp in the program folder, loads and deletes the
// file and shows the photo on the "照片" page; "保存(&S)" hands the photo (null before any
// capture) to the callback and closes with OK; "退出(&E)" and Escape close without storing.
// Closing releases the device. "照片自动缩放" stretches the photo and is written at once.
class CaptureDialog : public QDialog
{
    Q_OBJECT

public:
    ~CaptureDialog() override;

    QTabWidget *Pages() const { return m_pages; }
    QPushButton *CaptureButton() const { return m_capture; }
    QPushButton *SaveButton() const { return m_save; }
    QPushButton *ExitButton() const { return m_exit; }
    QCheckBox *StretchBox() const { return m_stretch; }
    QLabel *PhotoView() const { return m_photo; }
    // The photo taken last (null before any).
    const QImage &Photo() const { return m_image; }
    bool DeviceOpen() const { return m_deviceOpen; }

    // The show handler (runs once, also when a test drives the dialog without showing it).
    void FormShow();
    void btCaptureClick();
    void btSaveClick();
    void btExitClick();
    void StretchClick();

    void done(int result) override;

protected:
    CaptureDialog(QWidget *owner, const QString &formName, StoreImageCallback store);

    // The "视频" page's area for the live picture, and the rows for the dialog's own controls.
    QWidget *VideoArea() const { return m_videoArea; }
    QHBoxLayout *ChoiceBar() const { return m_choices; }
    QHBoxLayout *ButtonBar() const { return m_buttons; }

    // Opens the device; false leaves it closed (the dialog has said why).
    virtual bool openDevice() = 0;
    // Writes the current frame; false when nothing was written and the dialog has said so.
    virtual bool grabFrame(const QString &bitmapPath) = 0;
    virtual void closeDevice() = 0;
    virtual void applyStretch(bool) {}

    // Capture and save (and the dialog's own buttons) off: only closing is left.
    void disableCapture(const QList<QPushButton *> &more = {});
    void setDeviceOpen(bool open) { m_deviceOpen = open; }
    QString section() const { return objectName(); }
    void showEvent(QShowEvent *event) override;

private:
    StoreImageCallback m_store;
    QTabWidget *m_pages = nullptr;
    QWidget *m_videoArea = nullptr;
    QLabel *m_photo = nullptr;
    QHBoxLayout *m_choices = nullptr;
    QHBoxLayout *m_buttons = nullptr;
    QPushButton *m_capture = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_exit = nullptr;
    QCheckBox *m_stretch = nullptr;
    QImage m_image;
    bool m_shown = false;
    bool m_closed = false;
    bool m_deviceOpen = false;
};

// The webcam: driver 0 connected with its preview; "打开视频" connects again, "视频格式" and
// "视频来源" open the driver's choices. A frame that cannot be written says "拍照片失败".
class TFormCapture1 : public CaptureDialog
{
    Q_OBJECT

public:
    TFormCapture1(QWidget *owner, StoreImageCallback store);
    ~TFormCapture1() override;

    WebcamDevice &Device() const { return *m_device; }
    QPushButton *OpenButton() const { return m_open; }
    void btOpenClick();
    void btFormatClick();
    void btSourceClick();

protected:
    bool openDevice() override;
    bool grabFrame(const QString &bitmapPath) override;
    void closeDevice() override;
    void applyStretch(bool stretched) override;

private:
    std::unique_ptr<WebcamDevice> m_device;
    QPushButton *m_open = nullptr;
};

class DypLibrary;

// Document camera (1) through its vendor library (Default.ini [FormCapture2] Library, "dyp" by
// default): the devices are listed, the first opened, its formats listed ("name @ a * b") and
// the fifth (the last when there are fewer) chosen, which reopens the device with it. A timer
// draws a preview frame every second.
class TFormCapture2 : public CaptureDialog
{
    Q_OBJECT

public:
    TFormCapture2(QWidget *owner, StoreImageCallback store);
    ~TFormCapture2() override;

    QComboBox *DeviceBox() const { return m_deviceBox; }
    QComboBox *FormatBox() const { return m_formatBox; }
    QLabel *PreviewView() const { return m_preview; }
    QTimer *PreviewTimer() const { return m_timer; }
    void DeviceChange();
    void FormatChange();
    // One preview frame (the timer's tick).
    void PreviewTick();

protected:
    bool openDevice() override;
    bool grabFrame(const QString &bitmapPath) override;
    void closeDevice() override;

private:
    bool reopen(int device, int format);
    void listFormats(int device);

    std::unique_ptr<DypLibrary> m_lib;
    QComboBox *m_deviceBox = nullptr;
    QComboBox *m_formatBox = nullptr;
    QLabel *m_preview = nullptr;
    QTimer *m_timer = nullptr;
    int m_device = -1;
    bool m_listing = false;
};

// Document camera (2) through its scanner control: device, resolution ("w*h") and scan-size
// lists, then the preview.
class TFormCapture3 : public CaptureDialog
{
    Q_OBJECT

public:
    TFormCapture3(QWidget *owner, StoreImageCallback store);
    ~TFormCapture3() override;

    QComboBox *DeviceBox() const { return m_deviceBox; }
    QComboBox *ResolutionBox() const { return m_resolutionBox; }
    QComboBox *SizeBox() const { return m_sizeBox; }
    void DeviceChange();
    void ResolutionChange();
    void SizeChange();

protected:
    bool openDevice() override;
    bool grabFrame(const QString &bitmapPath) override;
    void closeDevice() override;

private:
    void listDevice(int index);
    std::unique_ptr<ScanControl> m_control;
    QComboBox *m_deviceBox = nullptr;
    QComboBox *m_resolutionBox = nullptr;
    QComboBox *m_sizeBox = nullptr;
    bool m_listing = false;
};

class VideoInputLibrary;

// Document camera (3) through its vendor library (Default.ini [FormCapture4] Library,
// "VideoInput" by default): the preview on the "视频" page, the device kept as DeviceIndex.
class TFormCapture4 : public CaptureDialog
{
    Q_OBJECT

public:
    TFormCapture4(QWidget *owner, StoreImageCallback store);
    ~TFormCapture4() override;

    QComboBox *DeviceBox() const { return m_deviceBox; }
    QPushButton *OpenButton() const { return m_open; }
    // "打开视频": opens and starts the selected device.
    void btOpenClick();

protected:
    bool openDevice() override;
    bool grabFrame(const QString &bitmapPath) override;
    void closeDevice() override;

private:
    std::unique_ptr<VideoInputLibrary> m_lib;
    QComboBox *m_deviceBox = nullptr;
    QPushButton *m_open = nullptr;
    QWidget *m_view = nullptr;
};

// ---- TCapture --------------------------------------------------------------------------------

// Where a captured photo goes.
enum CaptureMode { CaptureIntoDataset = 0, CaptureIntoFile = 1 };

// Runs the capture dialog of Default.ini [Public] CaptureDevice ("普通摄像头", the default, or
// "远程审方专用高拍仪(1)" to "(3)"; any other value shows nothing) modally before the constructor
// returns and stores what the user keeps:
//  - CaptureIntoDataset: the dataset's current row gets the JPEG in "PIC" + suffix; with an empty
//    suffix the row is saved at once (all pending rows of a cached dataset), otherwise it stays
//    in edit for the caller to save with its document.
//  - CaptureIntoFile: the picture save dialog ("保存照片") starts in the program folder's Picture
//    folder on `fileName` (default: the value of the dataset's first column); the JPEG is written
//    there, FileName gets the bare name on a server database or the full path on an embedded one,
//    and the row is saved at once.
// Database errors of the save reach the caller of StoreImage.
class TCapture
{
public:
    TCapture(QWidget *owner, db::Dataset &dataset, int mode, const QString &suffix, const QString &fileName = {});

    // Nothing for a null image.
    void StoreImage(const QImage &image);

    // The dialog the device setting names, or nullptr for an unknown device.
    static std::unique_ptr<CaptureDialog> CreateDialog(QWidget *owner, const QString &device, StoreImageCallback store);

private:
    db::Dataset &m_dataset;
    int m_mode;
    QString m_suffix;
    QString m_fileName;
    QWidget *m_owner;
};

// ---- Drug pictures ---------------------------------------------------------------------------

// The program folder's Picture folder (created when missing).
QString PictureFolder();
// The file of a YP_PIC row: FileName, a bare name inside the Picture folder, or drug + "-" + XH
// + ".JPG" there when it is empty.
QString DrugPictureFile(const QString &drug, int number, const QString &fileName);

// "药品图片(例)": pictures 1 to 5 of a drug (YP_PIC) and its indications (YT of YP_FB). A number
// with a picture shows its caption in blue. Taking, choosing and deleting need the special right
// YPTZ; rows are written only when a picture is stored or deleted. With a department and the
// right POS_SEE_KCSL the caption shows the drug's stock there.
class TFormShowPicture : public QDialog
{
    Q_OBJECT

public:
    TFormShowPicture(QWidget *owner, const QString &drug, const QString &department);
    ~TFormShowPicture() override;

    db::Dataset &Pictures() { return m_pictures; }
    db::Dataset &SideRecord() { return m_side; }
    QRadioButton *PictureButton(int number) const;
    QLabel *PictureView() const { return m_view; }
    QPlainTextEdit *IndicationsEdit() const { return m_indications; }
    int CurrentNumber() const { return m_number; }
    // Whether the number has a picture (a non-empty PIC or an existing file).
    bool HasPicture(int number);

    // Selecting a number.
    void ShowPicture(int number);
    // "拍摄图片[&F]", "选择图片[&C]", "删除图片[&D]", "退出[&E]".
    void btCaptureClick();
    void btChooseClick();
    void btDeleteClick();
    void btExitClick();
    // At close: an edited side record is saved, a size the user changed is kept.
    void FormClose();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool locate(int number);
    void markPictures();
    QImage pictureOf(int number);
    bool filesMode() const;
    QString storedName(const QString &path) const;
    void saveRow();

    QString m_drug;
    int m_number = 1;
    db::Dataset m_pictures;
    db::Dataset m_side;
    QRadioButton *m_buttons[5] = {};
    QLabel *m_view = nullptr;
    QPlainTextEdit *m_indications = nullptr;
    bool m_sideEdited = false;
    bool m_shown = false;
    bool m_resized = false;
    bool m_closed = false;
};

// TFormShowPicture for ShowDrugPicture (core/lists/lookups.h), its window unless replaced.
QDialog *NewDrugPictureWindow(const QString &drug, const QString &department);

} // namespace lumora::core
