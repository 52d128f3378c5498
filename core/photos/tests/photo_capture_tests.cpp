/*
 * Drives photo capture from the device to its storage with fake cameras, so a run needs no
 * hardware. PhotoCaptureTest installs factories that hand out FakeWebcam and FakeScanControl; both
 * work on a state struct shared with the test, which sets failures there and reads back what the
 * dialogs did. The other two document cameras are reached through fake libraries named in the ini
 * file and kept mapped by PinnedLibrary. Dialogs and messages that the code opens itself are
 * answered by a ScriptedResponder, which has to exist before the call that opens them. Results are
 * checked in the dialogs, the files and the database.
 */
#include "core/photos/photo_capture.h"

#include "testing/core_fixture.h"
#include "platform/sys/program_folder.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <memory>

#include <dlfcn.h>

namespace lumora::core {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

QString u(const char *text) { return QString::fromUtf8(text); }

// The first value of the luminance quantisation table: 8 at quality 75, 16 at 50, 1 at 100.
int firstLuminanceQuantum(const QByteArray &jpeg)
{
    // A quantisation segment is FF DB, two length bytes, one byte with the precision in its high
    // half and the table number in its low half, then the values. So the byte at i + 4 must name
    // table 0, and i + 5 holds its first entry. The bound keeps these reads inside the array; an
    // empty array skips the loop and gives -1.
    for (qsizetype i = 0; i + 5 < jpeg.size(); ++i)
        if (uchar(jpeg[i]) == 0xFF && uchar(jpeg[i + 1]) == 0xDB && (uchar(jpeg[i + 4]) & 0x0F) == 0)
            return uchar(jpeg[i + 5]);
    return -1;
}

// Encoding and scaling cannot shift a picture of one colour, so a single pixel is enough to
// recognise it. The fakes use different sizes, which lets a test tell by the size alone where a
// photo came from.
QImage filled(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

TEST(PhotoJpegTest, EncodesAtQuality75)
{
    const QImage image = filled(40, 30, QColor(200, 40, 40));
    const QByteArray jpeg = EncodeJpeg(image);
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
    // The standard luminance table begins with 16. Quality 75 scales it by 200 - 2 * 75 = 50
    // percent, and (16 * 50 + 50) / 100 is 8 in integers; quality 50 scales by 100 percent and
    // leaves 16. EncodeJpeg called without a quality must therefore use 75.
    EXPECT_EQ(firstLuminanceQuantum(jpeg), 8);
    EXPECT_EQ(firstLuminanceQuantum(EncodeJpeg(image, 50)), 16);
    QImage back;
    ASSERT_TRUE(back.loadFromData(jpeg, "JPEG"));
    EXPECT_EQ(back.size(), image.size());
    // JPEG is lossy, so the decoded colour is compared within 6 steps instead of exactly.
    EXPECT_NEAR(back.pixelColor(20, 15).red(), 200, 6);
    // A null image must give an empty array, not a JPEG of no size.
    EXPECT_TRUE(EncodeJpeg(QImage()).isEmpty());
}

// ---- fakes ---------------------------------------------------------------------------------------

struct WebcamState
{
    // Set by connectDriver and cleared by disconnectDriver, so a test can see after closing
    // whether the camera was let go.
    bool connected = false;
    // Turned off, it makes saveFrame fail while the camera stays connected.
    bool frameWrites = true;
    int formatDialogs = 0;
};

// A webcam whose behaviour lives in WebcamState. The dialog gets a device of its own from the
// factory, while the shared state outlives it and can still be read once the dialog is gone.
class FakeWebcam : public WebcamDevice
{
public:
    explicit FakeWebcam(std::shared_ptr<WebcamState> state) : m_state(std::move(state)) {}
    QWidget *createPreview(QWidget *parent) override { return new QLabel(parent); }
    void setPreviewStretched(bool) override {}
    // Driver 0 is the one that exists; another index is refused.
    bool selectDriver(int index) override { return index == 0; }
    // The assignment is also the result: connecting marks the state and reports true.
    bool connectDriver() override { return m_state->connected = true; }
    void disconnectDriver() override { m_state->connected = false; }
    bool saveFrame(const QString &path) override
    {
        // The checks come before the save, so a refused frame leaves no file behind. A good frame
        // is a 4 by 3 bitmap, the size the stored JPEG is later checked for.
        return m_state->frameWrites && m_state->connected && filled(4, 3, Qt::red).save(path, "BMP");
    }
    void showFormatDialog(QWidget *) override { ++m_state->formatDialogs; }
    void showSourceDialog(QWidget *) override {}

private:
    std::shared_ptr<WebcamState> m_state;
};

struct ScanState
{
    bool failCount = false;
    int devices = 1;
    int sizes = 8;
    // Collects the size indexes the dialog selects, in the order of the calls.
    QList<int> chosenSizes;
    bool previewOpen = false;
};

// Stands in for the scanner control in the same way: the state is shared, so openPreview and
// closeDevice can be followed from the test through previewOpen.
class FakeScanControl : public ScanControl
{
public:
    explicit FakeScanControl(std::shared_ptr<ScanState> state) : m_state(std::move(state)) {}
    int deviceCount() override
    {
        // Throws instead of returning a number, because the dialog has to turn the exception's
        // text into the reason shown to the user.
        if (m_state->failCount)
            throw std::runtime_error("没有找到设备驱动");
        return m_state->devices;
    }
    QString deviceName(int index) override { return QStringLiteral("Scan %1").arg(index); }
    void selectDevice(int) override {}
    int resolutionCount() override { return 2; }
    // Index 0 is 2048 by 1536; with resolutionCount at 2, index 1 gives the second entry, 1024 by
    // 768.
    QSize resolution(int index) override { return index == 0 ? QSize(2048, 1536) : QSize(1024, 768); }
    void selectResolution(int) override {}
    int scanSizeCapability() override { return m_state->sizes; }
    void selectScanSize(int index) override { m_state->chosenSizes << index; }
    void openPreview(QWidget *) override { m_state->previewOpen = true; }
    void captureToFile(const QString &path) override { filled(5, 5, Qt::blue).save(path, "BMP"); }
    void closeDevice() override { m_state->previewOpen = false; }

private:
    std::shared_ptr<ScanState> m_state;
};

// Keeps a fake library mapped across the dialogs' own loading and unloading, so its state
// and the controls resolved from it stay valid.
class PinnedLibrary
{
public:
    // The loader counts references per library: opening the same path here and in the dialog gives
    // one mapping with one set of globals. When the dialog unloads its reference, this one keeps
    // the fake's counters in place until the test ends.
    explicit PinnedLibrary(const char *path) : m_handle(dlopen(path, RTLD_NOW)) {}
    ~PinnedLibrary()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    bool loaded() const { return m_handle != nullptr; }
    template <class F>
    F resolve(const char *symbol) const
    {
        // Gives null for an unknown symbol, so callers assert the pointers before using them.
        // Check loaded() first, as the lookup needs a valid handle.
        return reinterpret_cast<F>(dlsym(m_handle, symbol));
    }

private:
    void *m_handle;
};

QStringList itemsOf(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

class PhotoCaptureTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp returns here normally, so it has to be tested
        // for; the login below needs what the base has prepared.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_webcam = std::make_shared<WebcamState>();
        // The lambda holds its own shared pointer, so the devices it creates write to the same
        // state that the test reads through m_webcam.
        SetWebcamFactory([state = m_webcam] { return std::make_unique<FakeWebcam>(state); });
        m_scan = std::make_shared<ScanState>();
        SetScanControlFactory([state = m_scan] { return std::make_unique<FakeScanControl>(state); });
        loginAs(QStringLiteral("0001"), QStringLiteral("01"), u("张三"), QStringLiteral("zs"));
    }

    void TearDown() override
    {
        // The factories are set through free functions and would outlive the fixture, so they are
        // reset before the base class takes down its part. Otherwise a later test could be handed
        // a fake bound to this test's state.
        SetWebcamFactory(nullptr);
        SetScanControlFactory(nullptr);
        CoreTest::TearDown();
    }

    ini::IniFile &ini() { return *FormDM->DefaultIni; }
    // Asks the database itself, so rows that exist only in a dataset's cache are not counted.
    int count(const QString &sql, const QVariantList &params = {}) { return conn().scalar(sql, params).toInt(); }

    // The webcam dialog as a user drives it: shown, a photo taken (or not), kept.
    void expectWebcamSession(ScriptedResponder &responder, bool takePhoto)
    {
        // The handler runs in place of the user, so it calls FormShow itself; that is what
        // connects the camera, and a frame can be taken only after it. The cast relies on the
        // expected name belonging to a TFormCapture1. The result handed back is the one
        // btSaveClick left in the dialog.
        responder.expectDialog(QStringLiteral("FormCapture1"), [takePhoto](QDialog &d) {
            auto &dialog = static_cast<TFormCapture1 &>(d);
            dialog.FormShow();
            if (takePhoto)
                dialog.btCaptureClick();
            dialog.btSaveClick();
            return d.result();
        });
    }

    // The drug's picture rows, cached as the picture window keeps them.
    std::unique_ptr<db::Dataset> openPictures()
    {
        auto pictures = std::make_unique<db::Dataset>(&main());
        // With cached updates an appended row stays in memory until it is applied. The row
        // appended below is not even posted, so YP_PIC stays empty until the code under test saves
        // it.
        pictures->SetCachedUpdates(true);
        pictures->SetSQL(QStringLiteral("select * from YP_PIC where YPBM=?"));
        pictures->SetParams({QStringLiteral("Y1")});
        pictures->Open();
        pictures->Append();
        pictures->FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("Y1"));
        pictures->FieldByName(QStringLiteral("XH")).SetAsInteger(1);
        return pictures;
    }

    std::shared_ptr<WebcamState> m_webcam;
    std::shared_ptr<ScanState> m_scan;
};

// ---- TCapture and StoreImage -------------------------------------------------------------------

TEST_P(PhotoCaptureTest, StoreImageIntoTheDataset)
{
    auto pictures = openPictures();

    // A device the installation does not know: no dialog, nothing stored.
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("CaptureDevice"), u("扫描仪"));
    {
        ScriptedResponder responder;
        // The constructor does the whole job: it picks the dialog from the CaptureDevice setting,
        // runs it and stores the photo. The checks can therefore follow as soon as the object is
        // gone.
        TCapture capture(nullptr, *pictures, CaptureIntoDataset, QString());
    }
    EXPECT_TRUE(pictures->FieldByName(QStringLiteral("PIC")).IsNull());

    // "保存" before any photo stores nothing and closes the dialog.
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("CaptureDevice"), u("普通摄像头"));
    {
        ScriptedResponder responder;
        expectWebcamSession(responder, false);
        TCapture capture(nullptr, *pictures, CaptureIntoDataset, QString());
    }
    // The row from openPictures is still pending: saving without a photo must not write it with an
    // empty picture.
    EXPECT_EQ(count(QStringLiteral("select count(*) from YP_PIC")), 0);

    // An empty suffix saves the row at once, as a JPEG.
    {
        ScriptedResponder responder;
        expectWebcamSession(responder, true);
        TCapture capture(nullptr, *pictures, CaptureIntoDataset, QString());
    }
    EXPECT_FALSE(m_webcam->connected) << "closing releases the camera";
    // Browse shows that the pending insert was posted, and the query below that it also reached
    // the database.
    EXPECT_EQ(pictures->State(), db::DatasetState::Browse);
    const QByteArray stored = conn().scalar(QStringLiteral("select PIC from YP_PIC where YPBM=? and XH=?"),
                                            {QStringLiteral("Y1"), 1}).toByteArray();
    // The camera delivered a bitmap, so the value 8 proves that the stored bytes were encoded at
    // the default quality on the way.
    EXPECT_EQ(firstLuminanceQuantum(stored), 8);
    QImage back;
    ASSERT_TRUE(back.loadFromData(stored, "JPEG"));
    EXPECT_EQ(back.size(), QSize(4, 3));

    // A suffix fills that column and leaves the row in edit for the caller's own save.
    db::Dataset record;
    // A dataset built in memory has no table behind it, so this part depends on the column name
    // and the row state alone. Suffix "1" has to lead to PIC1.
    record.AddField(QStringLiteral("ID"), db::FieldType::String, 10);
    record.AddField(QStringLiteral("PIC1"), db::FieldType::Blob);
    record.CreateDataSet();
    record.Append();
    record.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("CF1"));
    // Posting ends the insert, so the Edit state checked further down can only come from
    // StoreImage.
    record.Post();
    // The unknown device keeps the constructor from opening a dialog, which leaves StoreImage to
    // be called directly.
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("CaptureDevice"), u("扫描仪"));
    TCapture direct(nullptr, record, CaptureIntoDataset, QStringLiteral("1"));
    direct.StoreImage(filled(6, 6, Qt::green));
    EXPECT_EQ(record.State(), db::DatasetState::Edit);
    EXPECT_TRUE(record.FieldByName(QStringLiteral("PIC1")).AsBytes().startsWith("\xFF\xD8"));
}

TEST_P(PhotoCaptureTest, StoreImageIntoAFile)
{
    auto pictures = openPictures();
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("CaptureDevice"), u("普通摄像头"));
    const QString target = QDir(PictureFolder()).filePath(QStringLiteral("Y1-1.jpg"));

    // Cancelling the file dialog stores nothing.
    ScriptedResponder responder;
    // The dialogs are queued for two captures: photo and cancelled file dialog, then photo and
    // accepted file dialog. The responder must live across both TCapture objects below.
    expectWebcamSession(responder, true);
    responder.expectDialog(QStringLiteral("SavePictureDialog1"), [](QDialog &) { return int(QDialog::Rejected); });
    expectWebcamSession(responder, true);
    responder.expectDialog(QStringLiteral("SavePictureDialog1"), [&](QDialog &d) {
        auto &dialog = static_cast<QFileDialog &>(d);
        EXPECT_EQ(dialog.windowTitle(), u("保存照片"));
        // It starts in the Picture folder on the value of the first column.
        EXPECT_EQ(QFileInfo(dialog.selectedFiles().value(0)).fileName(), QStringLiteral("Y1.jpg"));
        EXPECT_EQ(QFileInfo(dialog.selectedFiles().value(0)).absolutePath(), QFileInfo(PictureFolder()).absoluteFilePath());
        // The proposed name Y1.jpg is replaced by Y1-1.jpg, so the stored FileName has to follow
        // the user's choice and not the proposal.
        dialog.selectFile(target);
        return int(QDialog::Accepted);
    });
    {
        TCapture capture(nullptr, *pictures, CaptureIntoFile, QString());
    }
    // Cancelling leaves the row pending in the dataset, so the second capture can still use it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from YP_PIC")), 0);
    EXPECT_FALSE(QFile::exists(target));
    {
        TCapture capture(nullptr, *pictures, CaptureIntoFile, QString());
    }

    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(firstLuminanceQuantum(file.readAll()), 8);
    // An embedded database keeps the full path; a server database only the name, found later in
    // each computer's Picture folder.
    const QString expected = engine() == db::Engine::SQLite ? QFileInfo(target).absoluteFilePath() : QStringLiteral("Y1-1.jpg");
    EXPECT_EQ(conn().scalar(QStringLiteral("select FileName from YP_PIC where YPBM=?"), {QStringLiteral("Y1")}).toString(), expected);
    // Resolving the stored value must lead back to the same file, whether it is a full path or, as
    // with a server database, just Y1-1.jpg.
    EXPECT_EQ(DrugPictureFile(QStringLiteral("Y1"), 1, expected), target);
}

// ---- the capture dialogs -----------------------------------------------------------------------

TEST_P(PhotoCaptureTest, WebcamDialogKeepsItsStretchAndReportsAFailedFrame)
{
    ini().WriteBool(QStringLiteral("FormCapture1"), QStringLiteral("Capture_Stretch"), true);
    QImage kept;
    // The callback receives the photo on saving. It writes to a variable declared before the
    // dialog, so it stays valid for the dialog's whole life.
    TFormCapture1 dialog(nullptr, [&](const QImage &image) { kept = image; });
    dialog.FormShow();
    EXPECT_TRUE(dialog.StretchBox()->isChecked());
    EXPECT_TRUE(dialog.PhotoView()->hasScaledContents());
    EXPECT_EQ(dialog.Pages()->currentIndex(), 0);
    EXPECT_TRUE(m_webcam->connected);

    dialog.StretchBox()->setChecked(false);
    // setChecked emits toggled but not clicked, so the click handler is called by hand to get the
    // setting written.
    dialog.StretchClick();
    // The default passed here is true, so false can only come from a value really stored in the
    // ini file.
    EXPECT_FALSE(ini().ReadBool(QStringLiteral("FormCapture1"), QStringLiteral("Capture_Stretch"), true));

    m_webcam->frameWrites = false;
    {
        ScriptedResponder responder;
        responder.expectMessage(u("拍照片失败"), Answer::Ok).withCaption(u("提示"));
        dialog.btCaptureClick();
    }
    // After a failed frame there must be no photo, or the next save would store a stale or empty
    // picture.
    EXPECT_TRUE(dialog.Photo().isNull());
    m_webcam->frameWrites = true;
    dialog.btCaptureClick();
    EXPECT_EQ(dialog.Pages()->currentIndex(), 1);
    // The camera writes its frame to a file; once the photo is loaded, no Capture.bmp may be left
    // in the program folder.
    EXPECT_FALSE(QFile::exists(QDir(sys::programFolder()).filePath(QStringLiteral("Capture.bmp"))));
    dialog.btExitClick();
    EXPECT_TRUE(kept.isNull()) << "leaving stores nothing";
    EXPECT_FALSE(m_webcam->connected);
}

using FakeDypSetup = void (*)(int, int, bool);

TEST_P(PhotoCaptureTest, FirstDocumentCameraThroughItsLibrary)
{
    // Pinned before the dialog loads the same path, so that setup and the dialog work on one copy
    // of the library's state.
    const PinnedLibrary fake(LUMORA_FAKE_DYP);
    ASSERT_TRUE(fake.loaded()) << dlerror();
    auto setup = fake.resolve<FakeDypSetup>("fakeDypSetup");
    auto lastFormat = fake.resolve<const char *(*)()>("fakeDypLastFormat");
    auto isOpen = fake.resolve<int (*)()>("fakeDypIsOpen");
    ASSERT_TRUE(setup && lastFormat && isOpen);
    ini().WriteString(QStringLiteral("FormCapture2"), QStringLiteral("Library"), QStringLiteral(LUMORA_FAKE_DYP));

    // Six formats: the fifth is chosen and the device reopened with it; fewer: the last.
    const struct
    {
        int formats, chosen;
        const char *opened;
    } cases[] = {{6, 4, "MJPG@1600"}, {3, 2, "MJPG@1024"}};
    // Both cases fit the smaller of 4 and the last index: six formats give min(4, 5) = 4, three
    // give min(4, 2) = 2.
    for (const auto &c : cases) {
        setup(1, c.formats, true);
        QImage kept;
        {
            TFormCapture2 dialog(nullptr, [&](const QImage &image) { kept = image; });
            dialog.FormShow();
            EXPECT_EQ(itemsOf(dialog.DeviceBox()), QStringList{"Scanner A"});
            ASSERT_EQ(dialog.FormatBox()->count(), c.formats);
            EXPECT_EQ(dialog.FormatBox()->currentIndex(), c.chosen);
            EXPECT_EQ(dialog.FormatBox()->itemText(0), QStringLiteral("YUY2 @ 640 * 480"));
            EXPECT_STREQ(lastFormat(), c.opened);
            EXPECT_TRUE(dialog.PreviewTimer()->isActive());

            // The preview's rows come bottom-up: the last row of the buffer is the top one.
            dialog.PreviewTick();
            const QImage preview = dialog.PreviewView()->pixmap().toImage();
            ASSERT_EQ(preview.size(), QSize(2, 2));
            EXPECT_EQ(preview.pixelColor(0, 0), QColor(Qt::red));
            EXPECT_EQ(preview.pixelColor(1, 1), QColor(Qt::blue));

            dialog.btCaptureClick();
            // The photo is 3 by 2 and the preview 2 by 2, so the photo must come from the frame
            // the library wrote and not from the preview.
            EXPECT_EQ(dialog.Photo().size(), QSize(3, 2));
            dialog.btSaveClick();
            EXPECT_FALSE(dialog.PreviewTimer()->isActive());
        }
        EXPECT_EQ(kept.size(), QSize(3, 2));
        EXPECT_EQ(isOpen(), 0) << "closing closes the device";
    }

    // A frame the library did not write is an error and keeps no photo.
    setup(1, 6, false);
    {
        TFormCapture2 dialog(nullptr, {});
        dialog.FormShow();
        ScriptedResponder responder;
        responder.expectMessage(u("无法打开文件："), Answer::Ok, MatchMode::Contains).withIcon(ui::Icon::Critical);
        dialog.btCaptureClick();
        EXPECT_TRUE(dialog.Photo().isNull());
    }

    // Without its library the dialog is only good for closing.
    ini().WriteString(QStringLiteral("FormCapture2"), QStringLiteral("Library"), QStringLiteral("/nonexistent/libdyp.so"));
    TFormCapture2 dialog(nullptr, {});
    {
        ScriptedResponder responder;
        responder.expectMessage(u("打开【远程审方专用高拍仪(1)】接口(dyp.dll)失败！"), Answer::Ok).withCaption(u("提示"));
        dialog.FormShow();
    }
    EXPECT_FALSE(dialog.CaptureButton()->isEnabled());
    EXPECT_FALSE(dialog.SaveButton()->isEnabled());
    EXPECT_TRUE(dialog.ExitButton()->isEnabled());
}

TEST_P(PhotoCaptureTest, SecondDocumentCameraListsItsSizes)
{
    const struct
    {
        int sizes;
        QStringList items;
    } cases[] = {
        {8, {u("全部"), "A3", "A4", "A5", "A6", "A7", u("名片"), u("身份证"), u("自定义")}},
        {7, {u("全部"), "A4", "A5", "A6", "A7", u("名片"), u("身份证"), u("自定义")}},
        {1, {u("全部"), u("自定义")}},
    };
    // The list is one longer than the reported capability: 8 gives nine entries, 7 gives eight by
    // dropping A3, and 1 leaves the first and last. The fake's value has to be set before
    // FormShow, which fills the box.
    for (const auto &c : cases) {
        m_scan->sizes = c.sizes;
        TFormCapture3 dialog(nullptr, {});
        dialog.FormShow();
        EXPECT_EQ(itemsOf(dialog.SizeBox()), c.items) << c.sizes;
        EXPECT_EQ(itemsOf(dialog.ResolutionBox()), (QStringList{"2048*1536", "1024*768"}));
        EXPECT_TRUE(m_scan->previewOpen);
        dialog.btCaptureClick();
        EXPECT_EQ(dialog.Photo().size(), QSize(5, 5));
        dialog.btExitClick();
        // The dialog still exists at this point, so it is btExitClick that closes the device and
        // not the destructor.
        EXPECT_FALSE(m_scan->previewOpen);
    }

    // The control's error while counting devices is reported with its reason.
    m_scan->failCount = true;
    TFormCapture3 dialog(nullptr, {});
    {
        ScriptedResponder responder;
        // The text after the colon is the fake's exception message, unchanged.
        responder.expectMessage(u("打开【远程审方专用高拍仪(2)】失败！原因：没有找到设备驱动"), Answer::Ok)
            .withCaption(u("提示："))
            .withIcon(ui::Icon::Warning);
        dialog.FormShow();
    }
    EXPECT_FALSE(dialog.CaptureButton()->isEnabled());
    EXPECT_FALSE(dialog.SaveButton()->isEnabled());

    // This platform has no such control: the dialog says so instead of failing.
    SetScanControlFactory(nullptr);
    TFormCapture3 real(nullptr, {});
    ScriptedResponder responder;
    responder.expectMessage(u("打开【远程审方专用高拍仪(2)】失败！原因："), Answer::Ok, MatchMode::Contains);
    real.FormShow();
    EXPECT_FALSE(real.CaptureButton()->isEnabled());
}

TEST_P(PhotoCaptureTest, ThirdDocumentCameraRemembersItsDevice)
{
    const PinnedLibrary fake(LUMORA_FAKE_VIDEOINPUT);
    ASSERT_TRUE(fake.loaded()) << dlerror();
    auto setup = fake.resolve<void (*)(int)>("fakeVideoInputSetup");
    auto playing = fake.resolve<int (*)()>("fakeVideoInputPlaying");
    auto releases = fake.resolve<int (*)()>("fakeVideoInputReleases");
    auto hasWindow = fake.resolve<int (*)()>("fakeVideoInputHasWindow");
    ASSERT_TRUE(setup && playing && releases && hasWindow);
    ini().WriteString(QStringLiteral("FormCapture4"), QStringLiteral("Library"), QStringLiteral(LUMORA_FAKE_VIDEOINPUT));

    // A stored device that is not there any more falls back to the first.
    const struct
    {
        int stored, started;
    } cases[] = {{1, 1}, {5, 0}};
    // Two devices have the indexes 0 and 1: a stored 1 is started as it is, a stored 5 is out of
    // range and becomes 0.
    for (const auto &c : cases) {
        setup(2);
        ini().WriteInteger(QStringLiteral("FormCapture4"), QStringLiteral("DeviceIndex"), c.stored);
        {
            TFormCapture4 dialog(nullptr, {});
            dialog.FormShow();
            EXPECT_EQ(itemsOf(dialog.DeviceBox()), (QStringList{"Camera 1", "Camera 2"}));
            EXPECT_EQ(playing(), c.started);
            EXPECT_EQ(hasWindow(), 1);
            dialog.btCaptureClick();
            EXPECT_EQ(dialog.Photo().size(), QSize(2, 3));
            dialog.btExitClick();
        }
        // Asked after the dialog is destroyed: exit and destruction together may release the
        // device only once. The same count is expected in both rounds, so setup has to start it
        // afresh.
        EXPECT_EQ(releases(), 1);
        // The index in use is written back, so the invalid 5 is replaced by 0. The default -1
        // would reveal that nothing was stored.
        EXPECT_EQ(ini().ReadInteger(QStringLiteral("FormCapture4"), QStringLiteral("DeviceIndex"), -1), c.started);
    }

    ini().WriteString(QStringLiteral("FormCapture4"), QStringLiteral("Library"), QStringLiteral("/nonexistent/libVideoInput.so"));
    TFormCapture4 dialog(nullptr, {});
    {
        ScriptedResponder responder;
        responder.expectMessage(u("打开【远程审方专用高拍仪(3)】接口(VideoInput.dll)失败！"), Answer::Ok).withCaption(u("提示"));
        dialog.FormShow();
    }
    EXPECT_FALSE(dialog.CaptureButton()->isEnabled());
    EXPECT_FALSE(dialog.OpenButton()->isEnabled());
}

// ---- the drug picture window -------------------------------------------------------------------

TEST_P(PhotoCaptureTest, PictureWindowMarksShowsAndDeletesPictures)
{
    // The rights are a list of quoted codes, so the quotes belong to the value.
    Session().OtherRights = QStringLiteral("'YPTZ'");
    Settings().PictureStorage = 1;
    // Picture 1 in the database, picture 3 as a file under its default name.
    insert(QStringLiteral("YP_PIC"), {{"YPBM", "Y1"}, {"XH", 1}, {"PIC", EncodeJpeg(filled(8, 8, Qt::red))}});
    // This row has neither picture data nor a file name, so the window can find the picture only
    // under the name DrugPictureFile gives for an empty one.
    insert(QStringLiteral("YP_PIC"), {{"YPBM", "Y1"}, {"XH", 3}});
    const QString third = DrugPictureFile(QStringLiteral("Y1"), 3, QString());
    ASSERT_TRUE(filled(8, 8, Qt::blue).save(third, "JPG"));

    TFormShowPicture window(nullptr, QStringLiteral("Y1"), QString());
    EXPECT_EQ(window.windowTitle(), u("药品图片(例)")) << "no department, no stock";
    EXPECT_EQ(window.CurrentNumber(), 1);
    EXPECT_FALSE(window.PictureView()->pixmap().isNull());
    for (int n = 1; n <= 5; ++n) {
        const bool has = n == 1 || n == 3;
        EXPECT_EQ(window.HasPicture(n), has) << n;
        // Comparing the two truths checks both directions: numbers 1 and 3 must be blue, and 2, 4
        // and 5 must not.
        EXPECT_EQ(window.PictureButton(n)->palette().color(QPalette::WindowText) == QColor(Qt::blue), has) << n;
    }

    // Deleting picture 3 removes its row and its file and selects picture 2.
    window.ShowPicture(3);
    {
        ScriptedResponder responder;
        responder.expectMessage(u("您确信要删除该图片吗?"), Answer::Yes)
            .withCaption(u("提示："))
            .withButtons(ui::Buttons::YesNo);
        window.btDeleteClick();
    }
    EXPECT_EQ(window.CurrentNumber(), 2);
    EXPECT_TRUE(window.PictureButton(2)->isChecked());
    EXPECT_FALSE(QFile::exists(third));
    // One row is left, picture 1, so the deletion went by number and not by drug.
    EXPECT_EQ(count(QStringLiteral("select count(*) from YP_PIC where YPBM=?"), {QStringLiteral("Y1")}), 1);
    EXPECT_FALSE(window.PictureButton(3)->palette().color(QPalette::WindowText) == QColor(Qt::blue));

    // An empty number has nothing to delete: no question.
    {
        ScriptedResponder responder;
        window.btDeleteClick();
    }
    window.btExitClick();
    // Closing saves the side record only when it was edited; the next test changes its text and
    // expects the row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from YP_FB")), 0) << "an untouched side record is not written";
}

TEST_P(PhotoCaptureTest, PictureWindowTakesAndChoosesPicturesUnderItsRight)
{
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("CaptureDevice"), u("普通摄像头"));
    // Stock for department 01 only: the window opened for 01 shows 12 without decimals, the one
    // for 02 finds no row and shows the word for none.
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "Y1"}, {"SCPH", "B1"}, {"KCSL", 12.0}});

    // Without YPTZ nothing is taken.
    Session().OtherRights = QStringLiteral("'POS_SEE_KCSL'");
    {
        TFormShowPicture window(nullptr, QStringLiteral("Y1"), QStringLiteral("01"));
        EXPECT_TRUE(window.windowTitle().startsWith(u("药品图片(例) - 库存数量:12")));
        ScriptedResponder responder;
        // The refusal must come before a capture dialog opens, as the responder expects nothing
        // but this message.
        responder.expectMessage(u("对不起，您没有["), Answer::Ok, MatchMode::Contains);
        window.btCaptureClick();
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from YP_PIC")), 0);
    {
        TFormShowPicture window(nullptr, QStringLiteral("Y1"), QStringLiteral("02"));
        EXPECT_EQ(window.windowTitle(), u("药品图片(例) - 库存数量:无"));
    }

    Session().OtherRights = QStringLiteral("'YPTZ'");
    Settings().PictureStorage = 0;
    const QString chosen = QDir(programFolder()).filePath(QStringLiteral("photo.JPG"));
    ASSERT_TRUE(filled(10, 10, Qt::green).save(chosen, "JPG"));
    QFile chosenFile(chosen);
    ASSERT_TRUE(chosenFile.open(QIODevice::ReadOnly));
    // Read before the file is chosen, so the later comparison is with the exact original bytes.
    // Encoding the picture again would hardly give the same ones.
    const QByteArray chosenBytes = chosenFile.readAll();
    {
        TFormShowPicture window(nullptr, QStringLiteral("Y1"), QString());
        // A capture the user leaves writes no row.
        {
            ScriptedResponder responder;
            responder.expectDialog(QStringLiteral("FormCapture1"), [](QDialog &d) {
                static_cast<CaptureDialog &>(d).btExitClick();
                return d.result();
            });
            window.btCaptureClick();
        }
        EXPECT_EQ(count(QStringLiteral("select count(*) from YP_PIC")), 0);
        {
            ScriptedResponder responder;
            expectWebcamSession(responder, true);
            // A capture goes to the selected number, so picture 2 is selected first; 4 is selected
            // in the same way before a file is chosen.
            window.ShowPicture(2);
            window.btCaptureClick();
        }
        EXPECT_TRUE(window.HasPicture(2));
        EXPECT_FALSE(window.PictureView()->pixmap().isNull());
        {
            ScriptedResponder responder;
            responder.expectDialog(QStringLiteral("OpenDialog1"), [&](QDialog &d) {
                static_cast<QFileDialog &>(d).selectFile(chosen);
                return int(QDialog::Accepted);
            });
            window.ShowPicture(4);
            window.btChooseClick();
        }
        window.IndicationsEdit()->setPlainText(u("清热解毒"));
        // Leaving the window is what writes the edited text to YP_FB, so the query for it has to
        // come afterwards.
        window.btExitClick();
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from YP_PIC where YPBM=? and XH in (2,4)"), {QStringLiteral("Y1")}), 2);
    // A chosen file's data go in as they are.
    EXPECT_EQ(conn().scalar(QStringLiteral("select PIC from YP_PIC where XH=4")).toByteArray(), chosenBytes);
    EXPECT_EQ(conn().scalar(QStringLiteral("select YT from YP_FB where YPBM=?"), {QStringLiteral("Y1")}).toString(), u("清热解毒"));
}

TEST_P(PhotoCaptureTest, ShowDrugPictureOpensTheWindow)
{
    // The data module installed the window when it was created.
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("FormShowPicture"), [](QDialog &d) {
        // A checked cast, unlike the static casts above: the type of the window is the very thing
        // under test, and a wrong one gives null.
        EXPECT_NE(dynamic_cast<TFormShowPicture *>(&d), nullptr);
        return int(QDialog::Rejected);
    });
    ShowDrugPicture(QStringLiteral("Y1"), QString());
    SetDrugPictureWindowFactory(NewDrugPictureWindow);
}

// TEST_P bodies run only through an instantiation; this one repeats them per database engine,
// which is why the expected FileName above depends on engine().
LUMORA_INSTANTIATE_ENGINES(PhotoCaptureTest);

} // namespace
} // namespace lumora::core
