/*
 * Prints a counter slip's receipt from the resolved format and drives the pole display. load()
 * must come before print(): it keeps either a ticket or a report template, or the reason it
 * failed. print() hands a ticket to PrintTicket, while a report is first laid out by layOut(),
 * with its template variables answered through variable(). The display part tells a failure to
 * open at once but stores a failure to send until reportStopped() is called.
 */
#include "retail/counter/counter_output.h"

#include "core/dm.h"
#include "core/printing/print_format.h"
#include "core/session/errors.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/report/report_template.h"
#include "sales/slip/slip_print.h"

#include <QFileInfo>

namespace lumora::retail {

namespace {

const QString kCaption = QStringLiteral("提示：");

bool is(const QString &name, const char *variable)
{
    return name.compare(QLatin1String(variable), Qt::CaseInsensitive) == 0;
}

QString money(double value)
{
    return QString::number(value, 'f', 2);
}

// A missing field, a closed dataset or an empty one gives 0, so a figure built on it comes out as
// zero rather than failing.
double headerNumber(const db::Dataset &header, const char *field)
{
    const db::Field *f = header.FindField(QLatin1String(field));
    return f && header.Active() && !header.IsEmpty() ? f->AsFloat() : 0.0;
}

QString slipNumber(const db::Dataset &header)
{
    const db::Field *f = header.FindField(QStringLiteral("ID"));
    return f && header.Active() && !header.IsEmpty() ? f->AsString().trimmed() : QString();
}

// Decides by the file's ending alone, in upper or lower case; whatever is not frf or rmf is loaded
// as a ticket template.
bool isReportTemplate(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare(QLatin1String("frf"), Qt::CaseInsensitive) == 0
        || suffix.compare(QLatin1String("rmf"), Qt::CaseInsensitive) == 0;
}

void warn(QWidget *window, const QString &text)
{
    core::ShowMsgBox(window, text, kCaption, core::MB_OK | core::MB_ICONWARNING);
}

// The stored rows of the slip a template may ask for beyond its header and lines.
struct SlipRows
{
    db::Dataset settlement{&core::MainDb()};
    db::Dataset insurance{&core::MainDb()};

    // A kind without settlement rows opens nothing.
    SlipRows(const QString &kind, const QString &number)
    {
        if (kind.isEmpty())
            return;
        // The kind becomes part of the table name, which a query parameter can't supply; the slip
        // number is bound.
        settlement.SetSQL(QStringLiteral("select * from %1_JS where ID=? order by XH").arg(kind));
        settlement.SetParams({number});
        settlement.Open();
        insurance.SetSQL(QStringLiteral("select * from YB_JSXX where DJLX=? and DJID=?"));
        insurance.SetParams({kind, number});
        insurance.Open();
    }
};

} // namespace

// ---- receipt --------------------------------------------------------------------------------------

void CounterReceipt::load()
{
    // Clears the former format first, so a load that fails or finds no format leaves neither the
    // old template nor the old error behind. The 7 rows and 1 copy stay in force if resolving the
    // format throws.
    m_path.clear();
    m_preview = false;
    m_rows = 7;
    m_copies = 1;
    m_loadError.clear();
    m_ticket.reset();
    m_report.reset();
    QString path;
    try {
        bool preview = false;
        core::ResolveDocPrintFormat(path, preview, m_kind.shortName);
        m_rows = core::DocPrintRows();
        m_copies = core::DocPrintCopies();
        m_preview = preview;
        if (path.isEmpty())
            return;
        if (isReportTemplate(path))
            m_report = report::ReportTemplate::fromFile(path);
        else
            m_ticket = std::make_unique<core::TicketTemplate>(path);
    } catch (const std::exception &e) {
        m_loadError = documents::ReasonOf(e);
    }
    m_path = path;
}

std::optional<QString> CounterReceipt::variable(db::Dataset &header, db::Dataset &lines, const ReceiptValues &values,
                                                const db::Dataset *settlement, const db::Dataset *insurance,
                                                const QString &name) const
{
    // The order is the precedence: the kind's own variables win over any later name, then come the
    // row count and page subtotal, the slip's variables and last the general ones. An empty
    // optional passes the name on; an empty string is an answer.
    if (m_kind.variables) {
        if (std::optional<QString> own = m_kind.variables(header, lines, name))
            return own;
    }
    if (is(name, "AllRows"))
        return QString::number(m_rows);
    if (is(name, "CurrentXJ"))
        return m_pageSubtotal.text();
    if (!m_kind.slipKind.isEmpty()) {
        if (std::optional<QString> slip = slipVariable(header, lines, values, settlement, insurance, name))
            return slip;
    }
    QString value;
    core::ResolvePrintVariable(&header, &lines, name, m_kind.title, headerNumber(header, "YJS"), value);
    // The resolver marks an unknown name with a special value; it is turned into no answer here so
    // the marker isn't returned as text.
    if (value == core::kUnknownPrintVariable)
        return std::nullopt;
    return value;
}

std::optional<QString> CounterReceipt::slipVariable(db::Dataset &header, db::Dataset &lines, const ReceiptValues &values,
                                                    const db::Dataset *settlement, const db::Dataset *insurance,
                                                    const QString &name)
{
    // The counter knows which of its lines may not be discounted.
    if (is(name, "BDZ"))
        return money(values.nonDiscountable);
    // With a ZJE of 100 and 30 not discountable, BDZ gives 30.00 and KDZ 70.00.
    if (is(name, "KDZ"))
        return money(headerNumber(header, "ZJE") - values.nonDiscountable);

    sales::SlipPrintSources sources;
    sources.header = &header;
    sources.lines = &lines;
    sources.settlement = settlement;
    sources.insurance = insurance;
    sources.memberCard = values.memberCard.trimmed();
    if (std::optional<QString> own = sales::SlipPrintVariable(core::MainDb(), sources, name)) {
        // A method the slip was not settled by was paid nothing.
        if (name.startsWith(QLatin1String("JSFS#"), Qt::CaseInsensitive) && own->isEmpty())
            return money(0);
        return own;
    }
    return std::nullopt;
}

report::LaidOutReport CounterReceipt::layOut(db::Dataset &header, db::Dataset &lines, const ReceiptValues &values)
{
    if (!m_report) {
        // The format's own name, as the format setup lists it.
        QString name = db::convert::toText(core::MainDb().scalar(
            QStringLiteral("select FullName from GG_PZ where ShortName=?"), {m_kind.shortName}));
        if (name.isEmpty())
            name = m_kind.title;
        throw core::BusinessError(QStringLiteral("没有找到[") + name + QStringLiteral("]的打印格式文件！"));
    }
    // Declared before the engine, which is handed a pointer to the settlement rows, so the rows
    // are destroyed after it and stay valid through layout().
    SlipRows rows(m_kind.slipKind, slipNumber(header));
    report::ReportEngine engine(*m_report);
    engine.registerDataset(QStringLiteral("SQL_ZB"), &header);
    engine.registerDataset(QStringLiteral("SQL_MX"), &lines);
    const bool slipRows = !m_kind.slipKind.isEmpty();
    if (slipRows)
        engine.registerDataset(QStringLiteral("SQL_JS"), &rows.settlement);
    engine.setRowsPerPage(m_rows);
    engine.setCopies(m_copies);
    // Starts a fresh subtotal for this layout. The row callback adds the current line's JE and
    // CurrentXJ reads the result, so both must be set up before layout().
    m_pageSubtotal = core::PageSubtotal(m_rows, lines.RecordCount());
    if (const db::Field *amount = lines.FindField(QStringLiteral("JE")))
        engine.setBeforeMasterRow([this, amount](int lineNo, bool first) { m_pageSubtotal.addLine(lineNo, first, amount->AsFloat()); });
    // Captures locals by reference, so the resolver is valid only while this method runs.
    engine.setVariableResolver([&](const QString &name) {
        return variable(header, lines, values, slipRows ? &rows.settlement : nullptr,
                        slipRows ? &rows.insurance : nullptr, name);
    });
    report::LaidOutReport laidOut = engine.layout();
    // Laying out moves through the lines; they are left at the first row again.
    lines.First();
    return laidOut;
}

bool CounterReceipt::print(QWidget *window, db::Dataset &header, db::Dataset &lines, const ReceiptValues &values)
{
    // Checked before the empty path, because a failed load may also have left no path and the
    // cashier has to see the reason.
    if (!m_loadError.isEmpty()) {
        warn(window, m_loadError);
        return false;
    }
    // Having no format counts as not printed, with no message from here.
    if (m_path.isEmpty())
        return false;
    try {
        // PrintTicket has told why the port did not open, or where the receipt was kept.
        if (m_ticket)
            return core::PrintTicket(&header, &lines, *m_ticket, window, m_copies);
        // From the preview the cashier prints or not; either way the receipt was offered.
        return core::ShowOrPrintReport(layOut(header, lines, values), m_preview, window) != core::ReportOutput::Failed;
    } catch (const std::exception &e) {
        warn(window, documents::ReasonOf(e));
        return false;
    }
}

// ---- pole display ---------------------------------------------------------------------------------

CounterDisplay::CounterDisplay(QWidget *window) : m_window(window) {}

CounterDisplay::~CounterDisplay()
{
    m_display.reset();
}

void CounterDisplay::open()
{
    QString error;
    if (!m_display.open(core::Settings().DisplayType, core::Settings().DisplayPort, &error))
        warn(m_window, error);
}

void CounterDisplay::send(int mode, double amount)
{
    QString error;
    // Stored, not shown, so sending an amount doesn't hold up the caller with a message box. A
    // newer failure replaces the older one, leaving a single text for reportStopped().
    if (!m_display.send(mode, amount, &error))
        m_stopped = error;
}

void CounterDisplay::reportStopped()
{
    if (m_stopped.isEmpty())
        return;
    warn(m_window, m_stopped);
    // Cleared so that the same failure is told once.
    m_stopped.clear();
}

} // namespace lumora::retail
