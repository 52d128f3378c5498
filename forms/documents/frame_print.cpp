// Print and export of the document frame.
#include "forms/documents/frame.h"
#include "forms/documents/frame_private.h"

#include "core/dm.h"
#include "core/printing/print_format.h"
#include "core/printing/receipts.h"
#include "forms/documents/fields.h"
#include "platform/report/layout.h"
#include "platform/ui/data_grid.h"

#include <QFileInfo>

#include <optional>

namespace lumora::documents {

using namespace lumora::core;

// ---- print and export ---------------------------------------------------------------------------

void TDocumentForm::loadPrintTemplate()
{
    // The GSP name picks the branch. A GSP template gets one copy and leaves m_printRows as it
    // was, while other kinds take rows and copies from DocPrintRows and DocPrintCopies. An
    // exception ends here with m_printFile empty, which is the state LayOutPrint and tbPrintClick
    // test before they raise their error.
    try {
        if (!m_window.gspPrintName.isEmpty()) {
            ResolveGspPrintFormat(m_printFile, m_printPreview, m_window.gspPrintName, nullptr);
            m_printCopies = 1;
        } else {
            ResolveDocPrintFormat(m_printFile, m_printPreview, m_kind.kind);
            m_printRows = DocPrintRows();
            m_printCopies = DocPrintCopies();
        }
    } catch (const std::exception &) {
        // A template that cannot be made ready is reported when the user prints.
        m_printFile.clear();
    }
    // Runs after both branches and after a failed load, so the row count is positive from here on:
    // 0 becomes 7.
    if (m_printRows <= 0)
        m_printRows = 7;
}

double TDocumentForm::PrintAmount() const
{
    return FieldNumber(SQL_ZB, "YJS");
}

QString TDocumentForm::PrintTitle() const
{
    return m_kind.caption;
}

report::LaidOutReport TDocumentForm::LayOutPrint()
{
    // The template is looked up on first need, and a name already resolved is used again. The
    // second test catches a load that has just failed, because loadPrintTemplate does not throw
    // for it.
    if (m_printFile.isEmpty())
        loadPrintTemplate();
    if (m_printFile.isEmpty())
        throw BusinessError(QStringLiteral("没有找到[") + m_kind.caption + QStringLiteral("]的打印格式文件！"));
    return LayOutPrint(report::ReportTemplate::fromFile(m_printFile));
}

report::LaidOutReport TDocumentForm::LayOutPrint(report::ReportTemplate tpl)
{
    // Datasets, row callback and resolvers are all registered before layout(), the step that
    // produces the pages.
    report::ReportEngine engine(std::move(tpl));
    engine.registerDataset(QStringLiteral("SQL_ZB"), &SQL_ZB);
    engine.registerDataset(QStringLiteral("SQL_MX"), &SQL_MX);
    // The settlement rows are offered to the template just when the kind has them and their
    // dataset is open.
    if (m_engine->hasSettlementRows() && SQL_JS.Active())
        engine.registerDataset(QStringLiteral("SQL_JS"), &SQL_JS);
    const int rows = m_printRows > 0 ? m_printRows : 7;
    // A GSP template flows its lines over the pages as it lays them out itself.
    if (m_window.gspPrintName.isEmpty())
        engine.setRowsPerPage(rows);
    engine.setCopies(std::max(1, m_printCopies));
    // Made anew for each layout, so sums of an earlier print do not run into this one.
    m_pageSubtotal = PageSubtotal(rows, SQL_MX.RecordCount());
    // The page subtotal of HJ; of JE on lines without tax (a transfer's).
    const char *subtotal = SQL_MX.FindField(QStringLiteral("HJ")) ? "HJ" : "JE";
    // The amount is read from the current row of SQL_MX, so it belongs to the line the dataset
    // stands on when the engine calls.
    engine.setBeforeMasterRow([this, subtotal](int lineNo, bool first) {
        m_pageSubtotal.addLine(lineNo, first, FieldNumber(SQL_MX, subtotal));
    });
    report::VariableResolver own = [this, rows](const QString &name) -> std::optional<QString> {
        if (name.compare(QLatin1String("AllRows"), Qt::CaseInsensitive) == 0)
            return QString::number(rows);
        if (name.compare(QLatin1String("CurrentXJ"), Qt::CaseInsensitive) == 0)
            return m_pageSubtotal.text();
        // No value means that the name is not one of these two, as opposed to an empty text, which
        // would be an answer.
        return std::nullopt;
    };
    report::VariableResolver kinds = [this](const QString &name) { return PrintVariable(name); };
    engine.setVariableResolver(
        report::chainResolvers({own, kinds, PrintVariableResolver(&SQL_ZB, &SQL_MX, PrintTitle(), PrintAmount())}));
    report::LaidOutReport laidOut = engine.layout();
    // The line cursor ends on the first line after a layout, whichever line was current before.
    SQL_MX.First();
    return laidOut;
}

bool TDocumentForm::ReceiptTemplate() const
{
    // Every suffix except frf and rmf counts as a receipt, case ignored: "a.FRF" gives false,
    // "a.txt" gives true, and so does a name without a suffix. tbPrintClick therefore rules out an
    // empty name first.
    const QString suffix = QFileInfo(m_printFile).suffix();
    return suffix.compare(QLatin1String("frf"), Qt::CaseInsensitive) != 0
        && suffix.compare(QLatin1String("rmf"), Qt::CaseInsensitive) != 0;
}

void TDocumentForm::PrintLaidOut(bool announce)
{
    // Lays out and shows without the save, the right check and the catch of tbPrintClick, so an
    // exception reaches the caller.
    showPrinted(LayOutPrint(), announce);
}

void TDocumentForm::printReceipt()
{
    // A port that cannot be opened has been reported.
    if (!PrintTicket(&SQL_ZB, &SQL_MX, TicketTemplate(m_printFile), this, PrintCopies()))
        return;
    ShowMsgBox(this, QStringLiteral("打印完成！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

void TDocumentForm::showPrinted(const report::LaidOutReport &report, bool announce)
{
    // The message needs both a report that was really printed and a caller that wants it
    // announced; any other outcome stays silent.
    if (ShowOrPrintReport(report, m_printPreview, this) == ReportOutput::Printed && announce)
        ShowMsgBox(this, QStringLiteral("打印完成！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

void TDocumentForm::tbPrintClick()
{
    // The tests run from left to right: the document is saved only once the header is open and the
    // right is granted, and a failed save stops the print.
    if (!HeaderOpen() || rightRefused(QStringLiteral("Print")) || !Save(SaveMode::Silent))
        return;
    try {
        if (m_printFile.isEmpty())
            loadPrintTemplate();
        if (m_printFile.isEmpty())
            throw BusinessError(QStringLiteral("没有找到[") + m_kind.caption + QStringLiteral("]的打印格式文件！"));
        // Asked after the template is ready, so a missing template is reported even for a kind
        // that prints in its own way.
        if (PrintOwnWay())
            return;
        if (ReceiptTemplate())
            printReceipt();
        else
            showPrinted(LayOutPrint());
    } catch (const std::exception &e) {
        WarnUser(this, ReasonOf(e));
    }
}

void TDocumentForm::tbDCClick()
{
    if (!HeaderOpen() || rightRefused(QStringLiteral("Export")) || !Save(SaveMode::Silent))
        return;
    QString title = windowTitle();
    // With caption "A" and partner "B" the title becomes "A-B"; the company name goes in front of
    // it below.
    if (m_window.exportTitle == ExportTitle::CaptionAndPartner)
        title = m_kind.caption + QStringLiteral("-") + SQL_ZB.FieldByName(QStringLiteral("DWMC")).AsString();
    ExportToExcel(*DBGridEh1, Settings().CompanyName + title, QStringLiteral("黑体"), 18, this);
}

} // namespace lumora::documents
