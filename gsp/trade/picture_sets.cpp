/*
 * Builds the definitions of the certificate, template and official picture sets and runs the one
 * dialog that shows them. A factory turns an index or number into column suffixes and labels, and
 * the constructor makes a group of four buttons for each suffix. From then on the slot number ties
 * everything together: it picks the button, the suffix and, through `Column`, the blob field.
 * Capture, choice and deletion check the audit state and the row again, change the field in the
 * open row, then call `SetButtons`, which reads the states back from the rows. Browsing changes
 * nothing.
 */
#include "gsp/trade/picture_sets.h"

#include "core/photos/photo_capture.h"
#include "core/photos/picture_stamp.h"
#include "core/photos/picture_viewer.h"
#include "core/pickers/picker.h"
#include "core/session/messages.h"
#include "platform/db/field.h"
#include "platform/ui/messages.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

namespace lumora::gsp {

using namespace lumora::core;

namespace {

const QString kCaption = QStringLiteral("提示：");
constexpr int kSlotsPerRow = 5;

// The position is the index callers pass, and the certificate factory puts that index into the
// column suffixes. Reordering or inserting a name would show stored pictures under another
// certificate; new names belong at the end.
const char *const kCertificateNames[] = {
    "食品流通许可证",     "药品经营许可证",   "GSP/GMP认证证书",   "工商营业执照",
    "消毒产品生产企业卫生许可证", "食品生产许可证", "质量保证协议书", "法人授权委托书",
    "医疗器械经营许可证", "蛋白同化制剂、肽类激素批发经营批准文件", "企业年度报告",
};

const char *const kTemplateNames[] = {"随货同行单模板", "印章印模签模板"};

// The index text as a position in names; -1 for anything else ("01", "1 " and "x" included).
template <std::size_t N>
int position(const QString &text, const char *const (&)[N])
{
    bool ok = false;
    const int n = text.toInt(&ok);
    // Converting back must give the same text, because the factories append the text itself to the
    // suffix. "01" parses as 1, but would lead to column PIC011 instead of PIC11.
    if (!ok || n < 0 || n >= int(N) || QString::number(n) != text)
        return -1;
    return n;
}

QString bracketed(const QString &name)
{
    return QLatin1Char('[') + name + QStringLiteral("]图片");
}

} // namespace

QString CertificatePictureName(const QString &index)
{
    const int n = position(index, kCertificateNames);
    return n < 0 ? QString() : QString::fromUtf8(kCertificateNames[n]);
}

QString TemplatePictureName(const QString &number)
{
    const int n = position(number, kTemplateNames);
    return n < 0 ? QString() : QString::fromUtf8(kTemplateNames[n]);
}

PictureSetDef CertificatePictureSet(const QString &index)
{
    // Index "0" is valid, so the test is on the name found, not on the number.
    if (CertificatePictureName(index).isEmpty())
        throw std::invalid_argument("no such certificate picture set: " + index.toStdString());
    PictureSetDef def{QStringLiteral("FormGSP_CertificatesPic"),
                      bracketed(CertificatePictureName(index)), {}, {}};
    // Index "3" gives suffixes 31 to 35, and index "10" gives 101 to 105, so no two certificates
    // share a column.
    for (int k = 1; k <= 5; ++k) {
        def.suffixes << index + QString::number(k);
        def.labels << QString::number(k);
    }
    return def;
}

PictureSetDef TemplatePictureSet(const QString &number)
{
    if (TemplatePictureName(number).isEmpty())
        throw std::invalid_argument("no such template picture set: " + number.toStdString());
    PictureSetDef def{QStringLiteral("FormGSP_TemplatePic"),
                      bracketed(TemplatePictureName(number)), {}, {}};
    // Number "1" gives suffixes 1A to 1E, hence columns PIC1A to PIC1E; the letter keeps them
    // apart from the all-digit suffixes of the other sets.
    for (char k = 'A'; k <= 'E'; ++k) {
        def.suffixes << number + QLatin1Char(k);
        def.labels << QString(QLatin1Char(k));
    }
    return def;
}

PictureSetDef OfficialPictureSet()
{
    PictureSetDef def{QStringLiteral("FormGSP_OfficialPic"), QStringLiteral("批文图片"), {}, {}};
    // Suffixes count from 0 but labels from 1: the picture labelled 10 is kept in PIC9.
    for (int k = 0; k <= 9; ++k) {
        def.suffixes << QString::number(k);
        def.labels << QString::number(k + 1);
    }
    return def;
}

// ---------------------------------------------------------------------------------------------

TFormGSP_PictureSet::TFormGSP_PictureSet(QWidget *owner, PictureSetDef def, db::Dataset *pictureRow,
                                         db::Dataset *decidingRow)
    : QDialog(owner), m_def(std::move(def)), m_pictures(pictureRow), m_deciding(decidingRow)
{
    setObjectName(m_def.objectName);
    setWindowTitle(m_def.caption);

    auto *root = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    for (int n = 0; n < SlotCount(); ++n) {
        auto *box = new QGroupBox(QStringLiteral("  图片") + m_def.labels.value(n) + QLatin1Char(' '), this);
        auto *column = new QVBoxLayout(box);
        // The slot number is captured by value in the click handler, since the loop variable is
        // gone by the time a button is pressed.
        const auto button = [&](const char *name, const QString &caption, void (TFormGSP_PictureSet::*handler)(int)) {
            auto *b = new QPushButton(caption, box);
            b->setObjectName(QLatin1String(name) + m_def.suffixes.at(n));
            b->setProperty("Tag", n);
            column->addWidget(b);
            connect(b, &QPushButton::clicked, this, [this, handler, n] {
                RunGuarded(this, [this, handler, n] { (this->*handler)(n); });
            });
            return b;
        };
        // Each list grows by one button per pass, so its position equals the slot; `SetButtons`
        // and the button getters index by that.
        m_capture << button("btCapture", QStringLiteral("拍照"), &TFormGSP_PictureSet::btCaptureClick);
        m_choice << button("btChoice", QStringLiteral("选择"), &TFormGSP_PictureSet::btChoiceClick);
        m_browse << button("btBrowse", QStringLiteral("浏览"), &TFormGSP_PictureSet::btBrowseClick);
        m_delete << button("btDelete", QStringLiteral("删除"), &TFormGSP_PictureSet::btDeleteClick);
        // With five groups to a row, slot 7 lands in row 1, column 2.
        grid->addWidget(box, n / kSlotsPerRow, n % kSlotsPerRow);
    }
    root->addLayout(grid);

    auto *bar = new QHBoxLayout;
    auto *exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    exit->setObjectName(QStringLiteral("btExit"));
    bar->addStretch(1);
    bar->addWidget(exit);
    root->addLayout(bar);
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);

    // Must come after the loop, as it indexes all four button lists for every slot.
    SetButtons();
}

TFormGSP_PictureSet::~TFormGSP_PictureSet() = default;

// Slot 2 of certificate "10" gives "PIC103". The slot must be below `SlotCount()`.
QString TFormGSP_PictureSet::Column(int slot) const
{
    return QStringLiteral("PIC") + m_def.suffixes.at(slot);
}

// A missing, closed or empty deciding row counts as not audited, and so does an SHR holding only
// blanks.
bool TFormGSP_PictureSet::Audited() const
{
    if (!m_deciding || !m_deciding->Active() || m_deciding->IsEmpty())
        return false;
    return !m_deciding->FieldByName(QStringLiteral("SHR")).AsString().trimmed().isEmpty();
}

bool TFormGSP_PictureSet::rowOpen() const
{
    return m_pictures && m_pictures->Active() && !m_pictures->IsEmpty();
}

// Filled means the field is not NULL; the picture data itself is not looked at.
bool TFormGSP_PictureSet::SlotFilled(int slot) const
{
    return rowOpen() && !m_pictures->FieldByName(Column(slot)).IsNull();
}

// Only a browsing row is switched to edit. One already being edited or inserted stays as it is, so
// several slots can be changed in a row before the caller saves.
void TFormGSP_PictureSet::editRow()
{
    if (m_pictures->State() == db::DatasetState::Browse)
        m_pictures->Edit();
}

void TFormGSP_PictureSet::SetButtons()
{
    const bool audited = Audited();
    for (int n = 0; n < SlotCount(); ++n) {
        const bool filled = SlotFilled(n);
        m_capture[n]->setEnabled(!audited);
        m_choice[n]->setEnabled(!audited);
        m_browse[n]->setEnabled(filled);
        m_delete[n]->setEnabled(filled && !audited);
    }
}

void TFormGSP_PictureSet::btCaptureClick(int slot)
{
    // The handlers are public and can be called without their button, so the disabled state alone
    // does not protect an audited set.
    if (Audited() || !rowOpen())
        return;
    // The capture dialog stores the JPEG in PIC + suffix and leaves the row in edit.
    TCapture capture(this, *m_pictures, CaptureIntoDataset, m_def.suffixes.at(slot));
    SetButtons();
}

void TFormGSP_PictureSet::btChoiceClick(int slot)
{
    if (Audited() || !rowOpen())
        return;
    const QString path = ChooseJpegFile(this);
    if (path.isEmpty())
        return;
    // The file's own JPEG data, never re-compressed; anything else leaves the slot as it was.
    const QByteArray jpeg = ReadJpegFile(path);
    // Tested before `editRow`, so a rejected file does not leave the row in edit.
    if (jpeg.isEmpty()) {
        ShowMsgBox(this, QStringLiteral("所选文件不是JPEG格式的图片！"), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    editRow();
    m_pictures->FieldByName(Column(slot)).SetValue(jpeg);
    SetButtons();
}

void TFormGSP_PictureSet::btBrowseClick(int slot)
{
    // Only an empty slot is turned away; the audit state merely decides whether the picture is
    // stamped.
    if (!SlotFilled(slot))
        return;
    const QByteArray stored = m_pictures->FieldByName(Column(slot)).AsBytes();
    // The audited mark is laid over a copy in memory; the stored picture stays as it is.
    TFormShowPic viewer(this, Audited() ? StampedPicture(stored, ReviewedStampPath()) : stored);
    ui::runModal(viewer);
}

void TFormGSP_PictureSet::btDeleteClick(int slot)
{
    if (Audited() || !SlotFilled(slot))
        return;
    editRow();
    // Clearing makes the field NULL, which is what `SlotFilled` tests, so the slot's browse and
    // delete buttons go grey on the refresh.
    m_pictures->FieldByName(Column(slot)).Clear();
    SetButtons();
}

// ---------------------------------------------------------------------------------------------

TFormGSP_CertificatesPic::TFormGSP_CertificatesPic(QWidget *owner, const QString &index, db::Dataset *pictureRow,
                                                   db::Dataset *approvalRow)
    : TFormGSP_PictureSet(owner, CertificatePictureSet(index), pictureRow, approvalRow)
{
}

// The same row holds the pictures and decides the audit, unlike the certificates, which take a
// separate row for each.
TFormGSP_TemplatePic::TFormGSP_TemplatePic(QWidget *owner, const QString &number, db::Dataset *approvalRow)
    : TFormGSP_PictureSet(owner, TemplatePictureSet(number), approvalRow, approvalRow)
{
}

TFormGSP_OfficialPic::TFormGSP_OfficialPic(QWidget *owner, db::Dataset *approvalRow)
    : TFormGSP_PictureSet(owner, OfficialPictureSet(), approvalRow, approvalRow)
{
}

} // namespace lumora::gsp
