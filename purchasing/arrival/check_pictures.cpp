#include "purchasing/arrival/check_pictures.h"

#include "core/dm.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "core/photos/photo_capture.h"
#include "core/photos/picture_viewer.h"
#include "core/pickers/picker.h"
#include "core/printing/print_format.h"
#include "core/session/messages.h"
#include "platform/report/render.h"
#include "platform/ui/messages.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora::purchasing {

using namespace lumora::core;

namespace {

const QString kCaption = QStringLiteral("提示：");
const QString kTemplate = QStringLiteral("CheckPic");
const QString kPictureObject = QStringLiteral("Picture1");

} // namespace

void ShowBatchAcceptancePictures(QWidget *owner, const QString &drug, const QString &batch)
{
    db::Connection &c = MainDb();
    QSqlQuery found = c.query(QStringLiteral("select Z.ID,Z.SH,M.XH from YSD_ZB Z join YSD_MX M on M.ID=Z.ID "
                                             "where M.YPBM=? and M.SCPH=? order by Z.RQ desc,Z.ID desc")
                                  + c.dialect().limit(1),
                              {drug, batch});
    if (!found.next()) {
        ShowMsgBox(owner, QStringLiteral("未找到该药品的验收记录！"), kCaption, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const QString id = db::convert::toText(found.value(0)), audited = db::convert::toText(found.value(1));
    const QVariant line = found.value(2);
    found.finish();
    db::Dataset pictures(&c);
    pictures.SetCachedUpdates(true);
    pictures.SetSQL(QStringLiteral("select * from YSD_TP where ID=? and SN=?"));
    pictures.SetParams({id, line});
    pictures.Open();
    TFormGSP_CheckPic dialog(owner, audited, pictures);
    ui::runModal(dialog);
}

bool IsJpegData(const QByteArray &bytes)
{
    // The start-of-image marker first: the decoder alone also takes some files of other kinds.
    return bytes.startsWith("\xFF\xD8\xFF") && !DecodeJpeg(bytes).isNull();
}

// ---------------------------------------------------------------------------------------------

TFormGSP_CheckPic::TFormGSP_CheckPic(QWidget *owner, const QString &auditFlag, db::Dataset &pictures)
    : QDialog(owner), m_pictures(pictures), m_readOnly(auditFlag == QStringLiteral("T"))
{
    setObjectName(QStringLiteral("FormGSP_CheckPic"));
    setWindowTitle(QStringLiteral("检验报告图片"));

    auto *root = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    for (int n = 0; n < kCheckPicSlots; ++n) {
        auto *box = new QGroupBox(QStringLiteral("  图片%1 ").arg(n + 1), this);
        auto *column = new QVBoxLayout(box);
        // Builds one button of a slot and ties it to a member function taking the slot. The click
        // lambda copies n, since the loop variable has moved on by the time the user clicks.
        const auto button = [&](const char *name, const QString &caption, void (TFormGSP_CheckPic::*handler)(int)) {
            auto *b = new QPushButton(caption, box);
            b->setObjectName(QLatin1String(name) + QString::number(n));
            b->setProperty("Tag", n);
            column->addWidget(b);
            connect(b, &QPushButton::clicked, this, [this, handler, n] {
                RunGuarded(this, [this, handler, n] { (this->*handler)(n); });
            });
            return b;
        };
        m_capture[n] = button("btCapture", QStringLiteral("拍照"), &TFormGSP_CheckPic::btCapture0Click);
        m_choice[n] = button("btChoice", QStringLiteral("选择"), &TFormGSP_CheckPic::btChoice0Click);
        m_delete[n] = button("btDelete", QStringLiteral("删除"), &TFormGSP_CheckPic::btDelete0Click);
        m_browse[n] = button("btBrowse", QStringLiteral("浏览"), &TFormGSP_CheckPic::btBrowse0Click);
        m_print[n] = button("btPrint", QStringLiteral("打印"), &TFormGSP_CheckPic::btPrint0Click);
        // Two rows of five: slot 7 goes to row 1, column 2. Its title reads 图片8 because captions
        // count from 1, while its field is PIC7.
        grid->addWidget(box, n / 5, n % 5);
    }
    root->addLayout(grid);

    auto *bar = new QHBoxLayout;
    m_design = new QPushButton(QStringLiteral("打印格式设计"), this);
    m_design->setObjectName(QStringLiteral("btDesign"));
    m_exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    m_exit->setObjectName(QStringLiteral("btExit"));
    bar->addStretch(1);
    bar->addWidget(m_design);
    bar->addWidget(m_exit);
    root->addLayout(bar);
    connect(m_design, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btDesignClick(); }); });
    connect(m_exit, &QPushButton::clicked, this, [this] { btExitClick(); });

    loadTemplate();
    // SetButtons touches the buttons of all ten slots, so it can run only after the loop above has
    // created them.
    SetButtons();
}

TFormGSP_CheckPic::~TFormGSP_CheckPic() = default;

QString TFormGSP_CheckPic::column(int slot) const
{
    return QStringLiteral("PIC") + QString::number(slot);
}

bool TFormGSP_CheckPic::slotFilled(int slot) const
{
    // A closed or empty dataset has no row to read, so the slot counts as empty before any field
    // is looked up.
    if (!m_pictures.Active() || m_pictures.IsEmpty())
        return false;
    return !m_pictures.FieldByName(column(slot)).IsNull();
}

void TFormGSP_CheckPic::loadTemplate()
{
    // The old template and error go first, so a failed reload cannot leave an outdated template to
    // print with. Afterwards a filled m_templateError means the template is broken, and an empty
    // m_report without an error means there is no format file.
    m_report.reset();
    m_templateError.clear();
    report::ReportTemplate tpl;
    // A broken template must not keep the pictures from being shown; it is named when printing.
    try {
        ResolveGspPrintFormat(m_printFile, m_printPreview, kTemplate, &tpl);
    } catch (const report::ReportError &e) {
        m_templateError = e.message();
        return;
    }
    if (!m_printFile.isEmpty())
        m_report = std::move(tpl);
}

// Browsing and printing need only a picture, so they stay available on an audited document.
// Capturing and choosing need only write access, because a filled slot may be replaced; deleting
// needs both.
void TFormGSP_CheckPic::SetButtons()
{
    for (int n = 0; n < kCheckPicSlots; ++n) {
        const bool filled = slotFilled(n);
        m_capture[n]->setEnabled(!m_readOnly);
        m_choice[n]->setEnabled(!m_readOnly);
        m_browse[n]->setEnabled(filled);
        m_print[n]->setEnabled(filled);
        m_delete[n]->setEnabled(filled && !m_readOnly);
    }
}

void TFormGSP_CheckPic::storeBytes(int slot, const QByteArray &bytes)
{
    // Edit is called only from Browse. A row already being edited or inserted keeps its state, so
    // changes to several slots gather in one pending edit.
    if (m_pictures.State() == db::DatasetState::Browse)
        m_pictures.Edit();
    m_pictures.FieldByName(column(slot)).SetValue(bytes);
}

void TFormGSP_CheckPic::btCapture0Click(int slot)
{
    if (m_readOnly || !m_pictures.Active())
        return;
    // The capture dialog stores the photo itself and leaves the row in edit for the caller.
    TCapture capture(this, m_pictures, CaptureIntoDataset, QString::number(slot));
    SetButtons();
}

void TFormGSP_CheckPic::btChoice0Click(int slot)
{
    if (m_readOnly || !m_pictures.Active())
        return;
    const QString path = ChooseJpegFile(this);
    if (path.isEmpty())
        return;
    QFile file(path);
    // A file that cannot be opened yields empty bytes, which fail the JPEG test below, so the user
    // gets the same message as for a wrong format.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // The file's own JPEG data is kept, never re-compressed; anything else leaves the slot as it was.
    if (!IsJpegData(bytes)) {
        ShowMsgBox(this, QStringLiteral("所选文件不是JPEG格式的图片！"), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    storeBytes(slot, bytes);
    SetButtons();
}

void TFormGSP_CheckPic::btDelete0Click(int slot)
{
    if (m_readOnly || !m_pictures.Active() || m_pictures.IsEmpty())
        return;
    if (m_pictures.State() == db::DatasetState::Browse)
        m_pictures.Edit();
    // Clear makes the field null, which is what slotFilled tests, so SetButtons then turns off
    // browsing, printing and deleting for this slot.
    m_pictures.FieldByName(column(slot)).Clear();
    SetButtons();
}

void TFormGSP_CheckPic::btBrowse0Click(int slot)
{
    if (!slotFilled(slot))
        return;
    TFormShowPic viewer(this, m_pictures.FieldByName(column(slot)).AsBytes());
    ui::runModal(viewer);
}

void TFormGSP_CheckPic::frReport1BeforePrint(report::ReportEngine &engine)
{
    // m_printSlot is -1 until the first layout. With no slot chosen, an empty slot or bytes that
    // do not decode, the template's own picture object is left alone.
    if (m_printSlot < 0 || !slotFilled(m_printSlot))
        return;
    const QImage picture = DecodeJpeg(m_pictures.FieldByName(column(m_printSlot)).AsBytes());
    if (!picture.isNull())
        engine.setPicture(kPictureObject, picture);
}

// Needs a loaded template, as m_report is dereferenced without a test; btPrint0Click checks it
// first. The slot must be set before frReport1BeforePrint reads it, and the picture must be in the
// engine before layout() runs.
report::LaidOutReport TFormGSP_CheckPic::LayOutPrint(int slot)
{
    m_printSlot = slot;
    report::ReportEngine engine(*m_report);
    engine.registerDataset(QStringLiteral("SQL_TP"), &m_pictures);
    frReport1BeforePrint(engine);
    return engine.layout();
}

void TFormGSP_CheckPic::btPrint0Click(int slot)
{
    // A broken template is reported with its own message before the missing-file case, since both
    // leave m_report empty.
    if (!m_templateError.isEmpty()) {
        ShowMsgBox(this, m_templateError, kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    if (m_printFile.isEmpty() || !m_report) {
        ShowMsgBox(this, QStringLiteral("打印格式文件不存在！"), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    const report::LaidOutReport laidOut = LayOutPrint(slot);
    QPrinter printer;
    // Without any printer installed the preview stands in: it prints to a file or to a printer
    // added later.
    if (m_printPreview || QPrinterInfo::availablePrinters().isEmpty()) {
        std::unique_ptr<QPrintPreviewDialog> dialog = report::createPreview(laidOut, printer, this);
        dialog->setObjectName(QStringLiteral("PrintPreview"));
        ui::runModal(*dialog);
        return;
    }
    QString error;
    if (!report::printReport(laidOut, printer, &error)) {
        ShowMsgBox(this, error, kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    ShowMsgBox(this, QStringLiteral("打印完成！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

void TFormGSP_CheckPic::btDesignClick()
{
    OpenPrintFormatSetup(QStringLiteral("GSP"), kTemplate, this);
    // The setup window may have changed the format, so it is resolved again; otherwise printing
    // would go on with the template held in memory.
    loadTemplate();
}

void TFormGSP_CheckPic::btExitClick()
{
    // The dialog always ends with reject, so its result says nothing about changes. The caller has
    // to look at the dataset.
    reject();
}

} // namespace lumora::purchasing
