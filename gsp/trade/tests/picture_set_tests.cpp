/*
 * Checks the dialogs that keep pictures in numbered slots, where each slot stands for one column
 * of a row owned by the caller. The fixture holds three such rows open as cached datasets and
 * lends them to the forms, which edit the row but leave writing it to the caller's ApplyUpdates.
 * Tests therefore compare two views: the field in the dataset and the bytes that stored() reads
 * from the database. Whether a form allows changes depends on the audit state of the row, which
 * audit() sets and then reloads. File, camera and viewer dialogs are answered by a
 * ScriptedResponder that must be prepared before the click.
 */
#include "gsp/trade/picture_sets.h"

#include "core/photos/photo_capture.h"
#include "core/photos/picture_stamp.h"
#include "core/photos/picture_viewer.h"
#include "platform/db/field.h"
#include "platform/sys/program_folder.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace lumora;
using namespace lumora::gsp;
using lumora::core::TFormShowPic;
using lumora::testing::ScriptedResponder;
using lumora::ui::Answer;

namespace {

// A single flat colour lets one pixel tell whether something was drawn over the picture.
QImage filled(int w, int h, Qt::GlobalColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Written by Qt's own encoder, not the program's, so any re-compression would show.
QByteArray jpegOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named, since a buffer has no file name to take it from.
    image.save(&buffer, "JPG", 95);
    return bytes;
}

// Replaces the camera hardware: the calls that report a result succeed, and a frame is a 16 by 8
// bitmap. That size differs from the other pictures here, so the capture test can recognise where
// its photo came from.
class StillWebcam : public core::WebcamDevice
{
public:
    QWidget *createPreview(QWidget *parent) override { return new QWidget(parent); }
    void setPreviewStretched(bool) override {}
    bool selectDriver(int) override { return true; }
    bool connectDriver() override { return true; }
    void disconnectDriver() override {}
    bool saveFrame(const QString &bitmapPath) override { return filled(16, 8, Qt::cyan).save(bitmapPath, "BMP"); }
    void showFormatDialog(QWidget *) override {}
    void showSourceDialog(QWidget *) override {}
};

class PictureSetTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The base may have skipped or failed without ending this function, and the inserts below
        // need what it sets up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // 200 by 120 and white: the viewer helper checks this size, and a stamp shows against the
        // white.
        m_picture = jpegOf(filled(200, 120, Qt::white));
        // Each row starts with few filled slots, at different places: PIC1B is slot 1 of template
        // set 1, PIC11 slot 0 of certificate set 1, PIC103 slot 2 of certificate set 10, and PIC9
        // the last slot of the drug.
        insert(QStringLiteral("GSP_FirstEnterprise"), {{"DWBM", "S1"}, {"PIC1B", m_picture}});
        insert(QStringLiteral("GSP_FirstEnterprisePic"), {{"ID", "S1"}, {"PIC11", m_picture}, {"PIC103", m_picture}});
        insert(QStringLiteral("GSP_FirstMedicine"), {{"YPBM", "Y1"}, {"PIC9", m_picture}});
        m_approval = open(QStringLiteral("GSP_FirstEnterprise"), QStringLiteral("DWBM"), QStringLiteral("S1"));
        m_pictures = open(QStringLiteral("GSP_FirstEnterprisePic"), QStringLiteral("ID"), QStringLiteral("S1"));
        m_drug = open(QStringLiteral("GSP_FirstMedicine"), QStringLiteral("YPBM"), QStringLiteral("Y1"));
    }

    void TearDown() override
    {
        // The factory is global and would otherwise carry over into later tests.
        core::SetWebcamFactory(nullptr);
        // The datasets were opened on main(), so they go before the base fixture does.
        m_approval.reset();
        m_pictures.reset();
        m_drug.reset();
        CoreTest::TearDown();
    }

    // The row as an approval keeps it open: cached, written only by its own save.
    std::unique_ptr<db::Dataset> open(const QString &table, const QString &key, const QString &value)
    {
        auto rows = std::make_unique<db::Dataset>(&main());
        rows->SetCachedUpdates(true);
        // The update table and key tell ApplyUpdates which row to write back to.
        rows->SetUpdateTable(table);
        rows->SetKeyFields(key);
        rows->SetSQL(QStringLiteral("select * from %1 where %2=?").arg(table, key));
        rows->SetParams({value});
        rows->Open();
        return rows;
    }

    // Asks the database and not the dataset, so edits still cached are not seen. No key is needed,
    // because the fixture puts one row in each table.
    QByteArray stored(const QString &table, const QString &column)
    {
        return conn().scalar(QStringLiteral("select %1 from %2").arg(column, table)).toByteArray();
    }

    // Marks both records as audited by filling SHR. The open datasets still hold the old row, so
    // they are closed and reopened. The certificate pictures are left alone: their form takes the
    // audit state from the approval row passed beside them.
    void audit()
    {
        main().execute(QStringLiteral("update GSP_FirstEnterprise set SHR='Q1'"));
        main().execute(QStringLiteral("update GSP_FirstMedicine set SHR='Q1'"));
        m_approval->Close();
        m_approval->Open();
        m_drug->Close();
        m_drug->Open();
    }

    // The file is flushed and closed when it leaves scope, so it is complete on disk before a
    // dialog is pointed at it.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(programFolder()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Queues an answer that picks the file and accepts. The path is captured by value, since the
    // answer runs later, when the dialog opens.
    static void expectChosen(ScriptedResponder &responder, const QString &path)
    {
        responder.expectDialog(QStringLiteral("OpenDialog1"), [path](QDialog &d) {
            static_cast<QFileDialog &>(d).selectFile(path);
            return int(QDialog::Accepted);
        });
    }

    // The colour the viewer shows at a point of the picture.
    static void expectShown(ScriptedResponder &responder, QRgb *corner, QRgb *middle)
    {
        // The pixels are written when the viewer opens, so the caller's variables must live until
        // then. The size is checked because the points are absolute: (180, 100) lies in the lower
        // right, where the stamp goes, and (20, 20) near the upper left, clear of it.
        responder.expectDialog(QStringLiteral("FormShowPic"), [corner, middle](QDialog &d) {
            const QImage view = static_cast<TFormShowPic &>(d).Image1()->pixmap().toImage();
            EXPECT_EQ(view.size(), QSize(200, 120));
            *corner = view.pixel(180, 100);
            *middle = view.pixel(20, 20);
            return int(QDialog::Rejected);
        });
    }

    QByteArray m_picture;
    // The forms receive plain pointers to these and do not own them.
    std::unique_ptr<db::Dataset> m_approval, m_pictures, m_drug;
};

// Each set's slots name the columns of its table: a file chosen into the first and last slot is
// written there by the caller's save, and nowhere before.
TEST_P(PictureSetTest, EachSetFillsTheColumnsOfItsTable)
{
    // Differs from the picture already stored, so a slot that was filled from the start can't pass
    // for a newly written one.
    const QByteArray file = jpegOf(filled(20, 10, Qt::green));
    // Any letter case and either extension: the content decides.
    const QString path = writeFile(QStringLiteral("chosen.Jpeg"), file);
    // The form is built by a function, so each one is made inside the loop and sees the row as the
    // earlier cases left it.
    struct Case
    {
        std::function<std::unique_ptr<TFormGSP_PictureSet>()> make;
        db::Dataset *row;
        QString table, caption, first, last;
        int slotCount;
    };
    // A column is PIC, the set, then the slot. Certificates count slots from 1, so set 1 gives
    // PIC11 to PIC15 and set 10 gives PIC101 to PIC105. Templates use the letters A to E, and the
    // drug has no set, just PIC0 to PIC9.
    const std::vector<Case> cases{
        {[&] { return std::make_unique<TFormGSP_CertificatesPic>(nullptr, "1", m_pictures.get(), m_approval.get()); },
         m_pictures.get(), "GSP_FirstEnterprisePic", QStringLiteral("[药品经营许可证]图片"), "PIC11", "PIC15", 5},
        {[&] { return std::make_unique<TFormGSP_CertificatesPic>(nullptr, "10", m_pictures.get(), m_approval.get()); },
         m_pictures.get(), "GSP_FirstEnterprisePic", QStringLiteral("[企业年度报告]图片"), "PIC101", "PIC105", 5},
        {[&] { return std::make_unique<TFormGSP_CertificatesPic>(nullptr, "0", m_pictures.get(), m_approval.get()); },
         m_pictures.get(), "GSP_FirstEnterprisePic", QStringLiteral("[食品流通许可证]图片"), "PIC01", "PIC05", 5},
        {[&] { return std::make_unique<TFormGSP_TemplatePic>(nullptr, "0", m_approval.get()); },
         m_approval.get(), "GSP_FirstEnterprise", QStringLiteral("[随货同行单模板]图片"), "PIC0A", "PIC0E", 5},
        {[&] { return std::make_unique<TFormGSP_TemplatePic>(nullptr, "1", m_approval.get()); },
         m_approval.get(), "GSP_FirstEnterprise", QStringLiteral("[印章印模签模板]图片"), "PIC1A", "PIC1E", 5},
        {[&] { return std::make_unique<TFormGSP_OfficialPic>(nullptr, m_drug.get()); },
         m_drug.get(), "GSP_FirstMedicine", QStringLiteral("批文图片"), "PIC0", "PIC9", 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        auto form = c.make();
        EXPECT_EQ(form->windowTitle(), c.caption);
        ASSERT_EQ(form->SlotCount(), c.slotCount);
        EXPECT_EQ(form->Column(0), c.first);
        EXPECT_EQ(form->Column(c.slotCount - 1), c.last);
        {
            ScriptedResponder responder;
            expectChosen(responder, path);
            form->ChoiceButton(0)->click();
            expectChosen(responder, path);
            form->ChoiceButton(c.slotCount - 1)->click();
        }
        // The choice has put the row into edit, which is how the caller can know that there is
        // something to save.
        EXPECT_NE(c.row->State(), db::DatasetState::Browse);
        EXPECT_TRUE(form->BrowseButton(c.slotCount - 1)->isEnabled());
        EXPECT_TRUE(form->DeleteButton(0)->isEnabled());
        EXPECT_NE(stored(c.table, c.first), file) << "nothing written by the dialog";
        // Stands for the caller's save. The comparison after it is byte for byte, so the file must
        // arrive without being encoded again.
        ASSERT_TRUE(c.row->ApplyUpdates());
        EXPECT_EQ(stored(c.table, c.first), file);
        EXPECT_EQ(stored(c.table, c.last), file);
    }
    // A set that does not exist is refused in the constructor, before any column name could be
    // built from it.
    EXPECT_THROW(TFormGSP_CertificatesPic(nullptr, "11", m_pictures.get(), m_approval.get()), std::invalid_argument);
    EXPECT_THROW(TFormGSP_TemplatePic(nullptr, "2", m_approval.get()), std::invalid_argument);
}

// Audited: only 浏览 is left, and it shows the stamp laid over the picture in memory.
TEST_P(PictureSetTest, AnAuditedSetIsOnlyBrowsedWithTheStamp)
{
    const QString stampPath = core::ReviewedStampPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(stampPath).absolutePath()));
    // Opaque red over white: where the stamp lies, green falls from near 255 to near 0 while red
    // stays high.
    QImage stamp(60, 60, QImage::Format_ARGB32);
    stamp.fill(Qt::red);
    ASSERT_TRUE(stamp.save(stampPath, "PNG"));

    QRgb corner = 0, middle = 0;
    {
        // Pending: the stored picture as it is, every slot open to changes.
        TFormGSP_CertificatesPic form(nullptr, QStringLiteral("1"), m_pictures.get(), m_approval.get());
        EXPECT_FALSE(form.Audited());
        for (int n = 0; n < 5; ++n) {
            EXPECT_TRUE(form.CaptureButton(n)->isEnabled());
            EXPECT_TRUE(form.ChoiceButton(n)->isEnabled());
        }
        ScriptedResponder responder;
        expectShown(responder, &corner, &middle);
        form.BrowseButton(0)->click();
        // A limit rather than an exact value, since JPEG does not promise to return 255 for white.
        EXPECT_GT(qGreen(corner), 240) << "unstamped";
    }

    audit();
    // Listed before any stamped viewing, to compare with the folder afterwards.
    const QStringList filesBefore = QDir(QFileInfo(stampPath).absolutePath()).entryList(QDir::Files);
    // Filled by a lambda because an initializer list would have to copy the unique pointers. The
    // number beside each form is the one slot that holds a picture.
    const std::vector<std::pair<std::unique_ptr<TFormGSP_PictureSet>, int>> forms = [&] {
        std::vector<std::pair<std::unique_ptr<TFormGSP_PictureSet>, int>> out;
        out.emplace_back(std::make_unique<TFormGSP_CertificatesPic>(nullptr, "1", m_pictures.get(), m_approval.get()), 0);
        out.emplace_back(std::make_unique<TFormGSP_TemplatePic>(nullptr, "1", m_approval.get()), 1);
        out.emplace_back(std::make_unique<TFormGSP_OfficialPic>(nullptr, m_drug.get()), 9);
        return out;
    }();
    for (const auto &[form, filledSlot] : forms) {
        SCOPED_TRACE(form->objectName().toStdString());
        EXPECT_TRUE(form->Audited());
        for (int n = 0; n < form->SlotCount(); ++n) {
            EXPECT_FALSE(form->CaptureButton(n)->isEnabled());
            EXPECT_FALSE(form->ChoiceButton(n)->isEnabled());
            EXPECT_FALSE(form->DeleteButton(n)->isEnabled());
            // Even for viewing, an empty slot stays disabled: for the drug, only slot 9 is
            // enabled.
            EXPECT_EQ(form->BrowseButton(n)->isEnabled(), n == filledSlot);
        }
        // The handlers refuse too: any dialog would be unexpected.
        ScriptedResponder responder;
        // Called directly because click() does nothing on a disabled button, so the guard inside
        // the handler would go untested.
        form->btCaptureClick(filledSlot);
        form->btChoiceClick(filledSlot);
        form->btDeleteClick(filledSlot);

        expectShown(responder, &corner, &middle);
        form->BrowseButton(filledSlot)->click();
        EXPECT_GT(qRed(corner), 150);
        EXPECT_LT(qGreen(corner), 80) << "stamped in the lower right";
        // The stamp covers just a part, and away from it the picture stays white.
        EXPECT_GT(qGreen(middle), 240);
    }
    // The fields still hold the original bytes, so the stamp was laid on a copy.
    EXPECT_EQ(m_pictures->FieldByName(QStringLiteral("PIC11")).AsBytes(), m_picture);
    EXPECT_EQ(m_approval->FieldByName(QStringLiteral("PIC1B")).AsBytes(), m_picture);
    EXPECT_EQ(m_drug->FieldByName(QStringLiteral("PIC9")).AsBytes(), m_picture);
    for (db::Dataset *row : {m_pictures.get(), m_approval.get(), m_drug.get()})
        EXPECT_EQ(row->State(), db::DatasetState::Browse);
    EXPECT_EQ(stored(QStringLiteral("GSP_FirstEnterprisePic"), QStringLiteral("PIC11")), m_picture);
    EXPECT_EQ(QDir(QFileInfo(stampPath).absolutePath()).entryList(QDir::Files), filesBefore) << "no temporary file";

    // Without the stamp picture the photo shows unstamped.
    ASSERT_TRUE(QFile::remove(stampPath));
    ScriptedResponder responder;
    expectShown(responder, &corner, &middle);
    // The same form that showed the stamp before now shows none, so the stamp file is looked up at
    // each viewing and not kept from the first.
    forms.front().first->BrowseButton(0)->click();
    EXPECT_GT(qGreen(corner), 240);
}

// An empty slot can only be filled; a deletion lives in the caller's row until its save, and
// closing without saving keeps the stored picture.
TEST_P(PictureSetTest, EmptySlotsAndDeletionsStayInTheCallersRow)
{
    TFormGSP_CertificatesPic form(nullptr, QStringLiteral("10"), m_pictures.get(), m_approval.get());
    // Slot 2, which is PIC103, is the filled one and is left out of the loop.
    for (int n : {0, 1, 3, 4}) {
        EXPECT_FALSE(form.BrowseButton(n)->isEnabled());
        EXPECT_FALSE(form.DeleteButton(n)->isEnabled());
    }
    {
        ScriptedResponder responder;
        // The handlers are called past their disabled buttons. No dialog is queued, and the row
        // must not even enter edit.
        form.btBrowseClick(0);
        form.btDeleteClick(0);
    }
    EXPECT_EQ(m_pictures->State(), db::DatasetState::Browse);

    ASSERT_TRUE(form.DeleteButton(2)->isEnabled());
    form.DeleteButton(2)->click();
    // Deleting sets the column to null in the cached row, and the buttons follow at once.
    EXPECT_TRUE(m_pictures->FieldByName(QStringLiteral("PIC103")).IsNull());
    EXPECT_NE(m_pictures->State(), db::DatasetState::Browse);
    EXPECT_FALSE(form.BrowseButton(2)->isEnabled());
    EXPECT_FALSE(form.DeleteButton(2)->isEnabled());

    // The approval closed without saving.
    m_pictures->CancelUpdates();
    EXPECT_EQ(stored(QStringLiteral("GSP_FirstEnterprisePic"), QStringLiteral("PIC103")), m_picture);
    // Loads the row afresh, as the next opening of the approval would.
    m_pictures = open(QStringLiteral("GSP_FirstEnterprisePic"), QStringLiteral("ID"), QStringLiteral("S1"));
    TFormGSP_CertificatesPic again(nullptr, QStringLiteral("10"), m_pictures.get(), m_approval.get());
    EXPECT_TRUE(again.BrowseButton(2)->isEnabled());
}

// 选择 refuses what is no JPEG and leaves the slot; a cancelled dialog changes nothing.
TEST_P(PictureSetTest, AFileThatIsNoJpegIsRefused)
{
    // PNG content under a .JPG name gets past the dialog's filter, so only a look at the bytes can
    // refuse it.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(filled(4, 4, Qt::black).save(&buffer, "PNG"));
    }
    const QString fake = writeFile(QStringLiteral("fake.JPG"), png);
    TFormGSP_OfficialPic form(nullptr, m_drug.get());
    ScriptedResponder responder;
    expectChosen(responder, fake);
    responder.expectMessage(QStringLiteral("所选文件不是JPEG格式的图片！"), Answer::Ok).withCaption(QStringLiteral("提示："));
    // Slot 9 already holds a picture, which the refused file must not replace. Slot 0, used for
    // the cancelled dialog, is empty and must stay null.
    form.btChoiceClick(9);
    responder.expectDialog(QStringLiteral("OpenDialog1"), [](QDialog &) { return int(QDialog::Rejected); });
    form.btChoiceClick(0);
    EXPECT_EQ(m_drug->FieldByName(QStringLiteral("PIC9")).AsBytes(), m_picture);
    EXPECT_TRUE(m_drug->FieldByName(QStringLiteral("PIC0")).IsNull());
    // The row never left browse, so a refused choice gives the caller nothing to save.
    EXPECT_EQ(m_drug->State(), db::DatasetState::Browse);
}

// The open dialog offers .jpg and .jpeg files in any letter case, and nothing else.
TEST_P(PictureSetTest, TheFileDialogOffersJpegFilesInAnyLetterCase)
{
    const QString folder = QDir(programFolder()).filePath(QStringLiteral("offered"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The files are empty: only their names matter to the filter. The last name begins like .jpg
    // but goes on, so a loose pattern would let it in.
    for (const char *name : {"a.jpg", "b.JPG", "c.Jpeg", "d.JPEG", "e.png", "f.jpgx"})
        QFile(QDir(folder).filePath(QLatin1String(name))).open(QIODevice::WriteOnly);
    TFormGSP_OfficialPic form(nullptr, m_drug.get());
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("OpenDialog1"), [&](QDialog &d) {
        auto &files = static_cast<QFileDialog &>(d);
        const QString filter = files.selectedNameFilter();
        // Takes the patterns out of the filter's text: what follows the first bracket, less the
        // closing one, split at spaces. A filter ending in (*.jpg *.jpeg) gives *.jpg and *.jpeg.
        const QStringList patterns = filter.section(QLatin1Char('('), 1).chopped(1).split(QLatin1Char(' '));
        // The dialog's own filter flags are passed on, since they may include case sensitivity and
        // so decide whether b.JPG matches.
        EXPECT_EQ(QDir(folder).entryList(patterns, files.filter() | QDir::Files),
                  QStringList({"a.jpg", "b.JPG", "c.Jpeg", "d.JPEG"}));
        return int(QDialog::Rejected);
    });
    form.btChoiceClick(0);
}

// 拍照 runs the configured camera and keeps the photo in the slot's column, unsaved.
TEST_P(PictureSetTest, CaptureFillsTheSlotOfItsButton)
{
    core::SetWebcamFactory([] { return std::make_unique<StillWebcam>(); });
    TFormGSP_TemplatePic form(nullptr, QStringLiteral("0"), m_approval.get());
    ScriptedResponder responder;
    // Plays the operator's part in order: show, take the frame, save. The result is read from the
    // dialog, so it is the save that decides whether the photo is accepted.
    responder.expectDialog(QStringLiteral("FormCapture1"), [](QDialog &d) {
        auto &capture = static_cast<core::CaptureDialog &>(d);
        capture.FormShow();
        capture.btCaptureClick();
        capture.btSaveClick();
        return d.result();
    });
    form.CaptureButton(2)->click();
    // The camera wrote a bitmap, yet the column decodes as a JPEG of the same 16 by 8, so the
    // photo was converted on the way. Button 2 maps to the third letter, PIC0C.
    EXPECT_EQ(core::DecodeJpeg(m_approval->FieldByName(QStringLiteral("PIC0C")).AsBytes()).size(), QSize(16, 8));
    EXPECT_TRUE(form.BrowseButton(2)->isEnabled());
    // The neighbouring slot stays empty, so the photo went to the slot of the button clicked.
    EXPECT_TRUE(m_approval->FieldByName(QStringLiteral("PIC0B")).IsNull());
    EXPECT_TRUE(stored(QStringLiteral("GSP_FirstEnterprise"), QStringLiteral("PIC0C")).isEmpty()) << "the caller saves";
}

// Supplies the parameters for the TEST_P cases above, which would otherwise not run.
LUMORA_INSTANTIATE_ENGINES(PictureSetTest);

} // namespace
