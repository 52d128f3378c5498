/*
 * Exercises the form that fills, shows, prints and empties the picture slots of one YSD_TP row,
 * where slot n is the column PICn. The fixture opens that row in a dataset with cached updates and
 * the forms under test work on that same dataset, so a click changes the dataset at once while the
 * table waits for ApplyUpdates. The tests therefore compare two views: pictures() for the pending
 * state and stored() for the saved one. Dialogs and messages are answered by a ScriptedResponder,
 * whose expectations must be queued before the click that raises them. The viewer dialog is also
 * tested on its own, for the size it remembers.
 */
#include "purchasing/arrival/check_pictures.h"

#include "core/photos/photo_capture.h"
#include "core/photos/picture_viewer.h"
#include "testing/account_set.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <memory>

using namespace lumora;
using namespace lumora::purchasing;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using lumora::core::TFormShowPic;
using lumora::ui::Answer;

namespace {

// Plain pictures of differing sizes: the tests tell them apart by width and height, which survive
// JPEG compression exactly, while colours may shift.
QImage filled(int w, int h, Qt::GlobalColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A webcam whose every frame is the same small picture.
class StillWebcam : public core::WebcamDevice
{
public:
    QWidget *createPreview(QWidget *parent) override { return new QWidget(parent); }
    void setPreviewStretched(bool) override {}
    bool selectDriver(int) override { return true; }
    bool connectDriver() override { return true; }
    void disconnectDriver() override {}
    // Writes a BMP, so a slot that holds JPEG data after a capture shows that the capture path
    // converted the frame.
    bool saveFrame(const QString &bitmapPath) override { return filled(16, 8, Qt::cyan).save(bitmapPath, "BMP"); }
    void showFormatDialog(QWidget *) override {}
    void showSourceDialog(QWidget *) override {}
};

// Row YS001/11 starts with pictures in slots 0 and 2 and none inserted for the others. The members
// m_slot1 and m_slot3 count from one, the PIC columns and the form's slot arguments from zero.
class CheckPicTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function, so it has to
        // be checked here before the database is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_slot1 = core::EncodeJpeg(filled(12, 9, Qt::red));
        m_slot3 = core::EncodeJpeg(filled(7, 5, Qt::blue));
        insert(QStringLiteral("YSD_TP"), {{"ID", "YS001"}, {"SN", 11}, {"PIC0", m_slot1}, {"PIC2", m_slot3}});
        m_pictures = std::make_unique<db::Dataset>(&main());
        // With cached updates an edit stays in the dataset. The update table and the key ID;SN
        // tell ApplyUpdates which row to write it back to.
        m_pictures->SetCachedUpdates(true);
        m_pictures->SetUpdateTable(QStringLiteral("YSD_TP"));
        m_pictures->SetKeyFields(QStringLiteral("ID;SN"));
        m_pictures->SetSQL(QStringLiteral("select * from YSD_TP where ID=?"));
        m_pictures->SetParams({QStringLiteral("YS001")});
        m_pictures->Open();
        // The form is handed no key, just the dataset, so the cursor must stand on the wanted row
        // before a form is built.
        ASSERT_TRUE(m_pictures->Locate(QStringLiteral("SN"), {11}));
    }

    void TearDown() override
    {
        // The factory is set through a free function and would outlive the test that installed it.
        core::SetWebcamFactory(nullptr);
        // The dataset was built on the connection from main(), so it goes before the base class
        // tears the account set down.
        m_pictures.reset();
        CoreTest::TearDown();
    }

    // Reads the table by a query of its own, past the dataset, so pending edits don't show. The
    // column name is spliced into the SQL text and must be a literal column name.
    QByteArray stored(const char *column)
    {
        return conn()
            .scalar(QStringLiteral("select %1 from YSD_TP where ID='YS001' and SN=11").arg(QLatin1String(column)))
            .toByteArray();
    }

    // Uses EXPECT_TRUE because gtest's ASSERT macros can't be used in a function that returns a
    // value. The QFile closes on return, so the bytes are on disk before the form reads the path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(programFolder()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static void expectChosen(ScriptedResponder &responder, const QString &path)
    {
        responder.expectDialog(QStringLiteral("OpenDialog1"), [path](QDialog &d) {
            static_cast<QFileDialog &>(d).selectFile(path);
            return int(QDialog::Accepted);
        });
    }

    db::Dataset &pictures() { return *m_pictures; }

    QByteArray m_slot1, m_slot3;
    std::unique_ptr<db::Dataset> m_pictures;
};

// Browse and print depend on the slot being filled, capture and choice on the audit flag, and
// delete on both. For flag T, slot 0 can thus be browsed and printed but not deleted.
TEST_P(CheckPicTest, ButtonsFollowTheFilledSlotsAndTheAuditFlag)
{
    for (const char *flag : {"F", "T"}) {
        SCOPED_TRACE(flag);
        TFormGSP_CheckPic form(nullptr, QString::fromLatin1(flag), pictures());
        const bool readOnly = QLatin1String(flag) == QLatin1String("T");
        EXPECT_EQ(form.ReadOnly(), readOnly);
        for (int n = 0; n < kCheckPicSlots; ++n) {
            SCOPED_TRACE(n);
            const bool filled = n == 0 || n == 2;
            EXPECT_EQ(form.CaptureButton(n)->isEnabled(), !readOnly);
            EXPECT_EQ(form.ChoiceButton(n)->isEnabled(), !readOnly);
            EXPECT_EQ(form.BrowseButton(n)->isEnabled(), filled);
            EXPECT_EQ(form.PrintButton(n)->isEnabled(), filled);
            EXPECT_EQ(form.DeleteButton(n)->isEnabled(), filled && !readOnly);
        }
        EXPECT_EQ(form.ChoiceButton(9)->text(), QStringLiteral("选择"));
    }

    // Read-only: the handlers themselves refuse too (an unexpected dialog would fail the test).
    ScriptedResponder responder;
    TFormGSP_CheckPic viewer(nullptr, QStringLiteral("T"), pictures());
    viewer.btChoice0Click(1);
    viewer.btCapture0Click(1);
    viewer.btDelete0Click(0);
    EXPECT_EQ(pictures().FieldByName(QStringLiteral("PIC0")).AsBytes(), m_slot1);
    // Still in Browse state: the refused handlers did not even start an edit on the shared row,
    // which comparing the bytes of PIC0 would not reveal.
    EXPECT_EQ(pictures().State(), db::DatasetState::Browse);
}

TEST_P(CheckPicTest, ChosenFilesAreStoredAsTheyAreAndOthersRefused)
{
    // Written by another encoder than the program's, so a re-compression would show.
    QByteArray a, b;
    {
        QBuffer buffer(&a);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(filled(20, 10, Qt::green).save(&buffer, "JPG", 95));
    }
    b = core::EncodeJpeg(filled(30, 16, Qt::yellow));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(filled(4, 4, Qt::black).save(&buffer, "PNG"));
    }
    const QString fileA = writeFile(QStringLiteral("a.JPG"), a);
    const QString fileB = writeFile(QStringLiteral("b.JPG"), b);
    // PNG bytes under a .JPG name, so the refusal below has to come from the content and not from
    // the extension.
    const QString fake = writeFile(QStringLiteral("c.JPG"), png);

    TFormGSP_CheckPic form(nullptr, QStringLiteral("F"), pictures());
    ScriptedResponder responder;
    expectChosen(responder, fileA);
    form.btChoice0Click(1);
    // The second choice goes over a filled slot. No question is scripted, so the replacement must
    // happen silently.
    expectChosen(responder, fileB);
    form.btChoice0Click(1);
    EXPECT_EQ(pictures().FieldByName(QStringLiteral("PIC1")).AsBytes(), b);
    EXPECT_TRUE(form.BrowseButton(1)->isEnabled());
    EXPECT_TRUE(form.DeleteButton(1)->isEnabled());

    expectChosen(responder, fake);
    responder.expectMessage(QStringLiteral("所选文件不是JPEG格式的图片！"), Answer::Ok).withCaption(QStringLiteral("提示："));
    form.btChoice0Click(1);
    EXPECT_EQ(pictures().FieldByName(QStringLiteral("PIC1")).AsBytes(), b) << "the slot keeps its picture";

    // Browsing shows the slot's picture.
    responder.expectDialog(QStringLiteral("FormShowPic"), [](QDialog &d) {
        // 30 by 16 is the size of the second file; 20 by 10 would mean that the replaced picture
        // is still shown.
        EXPECT_EQ(static_cast<TFormShowPic &>(d).Image1()->pixmap().size(), QSize(30, 16));
        return int(QDialog::Rejected);
    });
    form.btBrowse0Click(1);

    // Nothing reaches the database until the caller saves.
    EXPECT_TRUE(stored("PIC1").isEmpty());
    ASSERT_TRUE(pictures().ApplyUpdates());
    EXPECT_EQ(stored("PIC1"), b);
}

TEST_P(CheckPicTest, CaptureFillsTheSlotOfItsButton)
{
    core::SetWebcamFactory([] { return std::make_unique<StillWebcam>(); });
    TFormGSP_CheckPic form(nullptr, QStringLiteral("F"), pictures());
    ScriptedResponder responder;
    // The pass without a photo must come first: the slot is expected to be null after it, which
    // could not hold once the other pass had filled it.
    for (bool takePhoto : {false, true}) {
        responder.expectDialog(QStringLiteral("FormCapture1"), [takePhoto](QDialog &d) {
            auto &capture = static_cast<core::CaptureDialog &>(d);
            capture.FormShow();
            if (takePhoto)
                capture.btCaptureClick();
            capture.btSaveClick();
            return d.result();
        });
        form.btCapture0Click(4);
        EXPECT_EQ(pictures().FieldByName(QStringLiteral("PIC4")).IsNull(), !takePhoto) << "no photo, slot unchanged";
    }
    EXPECT_TRUE(IsJpegData(pictures().FieldByName(QStringLiteral("PIC4")).AsBytes()));
    EXPECT_TRUE(form.BrowseButton(4)->isEnabled());
    // The neighbouring slot stays empty, which catches a button wired to the wrong index.
    EXPECT_TRUE(pictures().FieldByName(QStringLiteral("PIC3")).IsNull());
    EXPECT_TRUE(stored("PIC4").isEmpty()) << "the caller saves";
}

// Deleting clears the column in the dataset and refreshes the buttons of that slot at once, while
// slot 2 keeps its own. The table is untouched, so CancelUpdates can bring the original bytes
// back.
TEST_P(CheckPicTest, DeletingIsUndoneWhenTheCallerDropsItsChanges)
{
    TFormGSP_CheckPic form(nullptr, QStringLiteral("F"), pictures());
    form.btDelete0Click(0);
    EXPECT_TRUE(pictures().FieldByName(QStringLiteral("PIC0")).IsNull());
    EXPECT_FALSE(form.BrowseButton(0)->isEnabled());
    EXPECT_FALSE(form.PrintButton(0)->isEnabled());
    EXPECT_FALSE(form.DeleteButton(0)->isEnabled());
    EXPECT_TRUE(form.BrowseButton(2)->isEnabled());

    pictures().CancelUpdates();
    EXPECT_EQ(stored("PIC0"), m_slot1);
    EXPECT_EQ(pictures().FieldByName(QStringLiteral("PIC0")).AsBytes(), m_slot1);
}

// Runs through three states of the template: no file named, the shipped file in place, and a file
// with unreadable content. Each state gets a newly built form, so none carries over what an
// earlier one loaded.
TEST_P(CheckPicTest, PrintNeedsTheTemplateAndHandsItTheSlotsPicture)
{
    main().execute(QStringLiteral("update GSP_BB set FileName='' where ShortName='CheckPic'"));
    {
        TFormGSP_CheckPic form(nullptr, QStringLiteral("T"), pictures());
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("打印格式文件不存在！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        form.btPrint0Click(0);
    }

    // The shipped template, through the operator's own print formats.
    main().execute(QStringLiteral("update GSP_BB set FileName='CheckPic.frf', Preview='T' where ShortName='CheckPic'"));
    // The employee row must exist before the login, and the template is then copied under
    // PrintFormatGSP, where the form looks for this operator's formats.
    insert(QStringLiteral("BM_YG"), {{"BM", "1001"}, {"MC", "张三"}, {"PrintFormatGSP", "1"}});
    loginAs(QStringLiteral("1001"), QString(), QStringLiteral("张三"), QStringLiteral("zhangsan"));
    const QString folder = programFolder() + QStringLiteral("/PrintFormatGSP/药品检验报告图片");
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::copy(::lumora::testing::shareDataFolder()
                                + QStringLiteral("/../PrintFormatGSP/药品检验报告图片/CheckPic.frf"),
                            folder + QStringLiteral("/CheckPic.frf")));

    TFormGSP_CheckPic form(nullptr, QStringLiteral("T"), pictures());
    ASSERT_FALSE(form.PrintFile().isEmpty());
    const report::LaidOutReport third = form.LayOutPrint(2);
    const report::PlacedItem *picture = third.pages.at(0).find(QStringLiteral("Picture1"));
    ASSERT_NE(picture, nullptr);
    // LayOutPrint takes the zero-based slot: 2 is PIC2, the 7 by 5 picture, and not the 12 by 9
    // one of slot 0.
    EXPECT_EQ(picture->image.size(), QSize(7, 5));
    EXPECT_TRUE(third.pages.at(0).texts().contains(QStringLiteral("验收单号：YS001")));
    EXPECT_TRUE(form.LayOutPrint(1).pages.at(0).find(QStringLiteral("Picture1"))->image.isNull())
        << "an empty slot leaves the object as the template has it";

    ScriptedResponder responder;
    // With Preview set to T the click opens the preview dialog; rejecting it ends the printing
    // there.
    responder.expectDialog(QStringLiteral("PrintPreview"), [](QDialog &) { return int(QDialog::Rejected); });
    form.btPrint0Click(0);

    // A broken template still lets the pictures be seen; printing names the fault.
    QFile broken(folder + QStringLiteral("/CheckPic.frf"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a template");
    broken.close();
    // No message is queued yet, so building the form on the broken template must stay silent. The
    // fault is reported by the print click.
    TFormGSP_CheckPic again(nullptr, QStringLiteral("T"), pictures());
    EXPECT_TRUE(again.BrowseButton(0)->isEnabled());
    responder.expectMessage(QStringLiteral("不是本系统的报表模板"), Answer::Ok, MatchMode::Contains);
    again.btPrint0Click(0);
}

// Closing a viewer stores its size and the next one opens with it: 800 by 600 comes back after the
// resize.
TEST_P(CheckPicTest, ViewerKeepsItsSizeAboveTheMinimum)
{
    const QByteArray jpeg = core::EncodeJpeg(filled(40, 30, Qt::red));
    {
        TFormShowPic viewer(nullptr, jpeg);
        EXPECT_EQ(viewer.size(), QSize(512, 445));
        EXPECT_EQ(viewer.windowTitle(), QStringLiteral("图像"));
        EXPECT_TRUE(viewer.Image1()->hasScaledContents());
        viewer.resize(800, 600);
        viewer.reject();
    }
    {
        TFormShowPic viewer(nullptr, jpeg);
        EXPECT_EQ(viewer.size(), QSize(800, 600));
    }
    // Lowers the stored width alone. The next viewer raises 300 to 512 but keeps the remembered
    // height of 600, so each dimension is limited by itself.
    core::FormDM->DefaultIni->WriteInteger(QStringLiteral("FormShowPic"), QStringLiteral("width"), 300);
    TFormShowPic viewer(nullptr, jpeg);
    EXPECT_EQ(viewer.size(), QSize(512, 600));
}

// TEST_P bodies run only through an instantiation; a new fixture needs a line of this kind too.
LUMORA_INSTANTIATE_ENGINES(CheckPicTest);

} // namespace
