/*
 * Paints laid-out pages on a painter, a PDF file, a printer or a preview dialog. The outputs share
 * one path: paintPages opens the painter, derives the scale from the device's resolution and calls
 * paintPage for each page, which maps millimetres to device units through Mapper. Page layout has
 * to be set on the device before painting begins, and the PDF text fix can run only after painting
 * has ended.
 */
#include "platform/report/render.h"

#include "platform/report/fonts.h"
#include "platform/report/pdf_text_map.h"
#include "platform/report/text_metrics.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace lumora::report {
namespace {

// Scales millimetres to device units, with a factor for each axis because a printer's horizontal
// and vertical resolution may differ. At 1200 dpi the factor is 1200 / 25.4, about 47.24, so 10 mm
// become about 472 units.
class Mapper
{
public:
    Mapper(double dx, double dy) : m_dx(dx), m_dy(dy) {}
    QRectF rect(const QRectF &mm) const { return QRectF(mm.x() * m_dx, mm.y() * m_dy, mm.width() * m_dx, mm.height() * m_dy); }
    QPointF point(const QPointF &mm) const { return QPointF(mm.x() * m_dx, mm.y() * m_dy); }
    // A pen has a single width, so it takes the mean of the two factors.
    double width(double mm) const { return mm * (m_dx + m_dy) / 2; }

private:
    double m_dx;
    double m_dy;
};

// Keeps lines at least one device unit wide: 0.1 mm at 8 dots per mm would be 0.8 and becomes 1.
// The flat cap ends a line exactly at its end points, where Qt's default square cap would run past
// them.
QPen pen(const Mapper &map, const QColor &color, double widthMm)
{
    QPen p(color, std::max(1.0, map.width(widthMm)));
    p.setCapStyle(Qt::FlatCap);
    return p;
}

void drawBorders(QPainter &painter, const Mapper &map, const PlacedItem &item)
{
    const QRectF r = map.rect(item.rect);
    // The fill goes first so that it cannot cover the borders; an invalid colour means no fill.
    if (item.fill.isValid())
        painter.fillRect(r, item.fill);
    if (!item.borders.any())
        return;
    painter.setPen(pen(map, item.penColor, item.penWidth));
    if (item.borders.left)
        painter.drawLine(r.topLeft(), r.bottomLeft());
    if (item.borders.top)
        painter.drawLine(r.topLeft(), r.topRight());
    if (item.borders.right)
        painter.drawLine(r.topRight(), r.bottomRight());
    if (item.borders.bottom)
        painter.drawLine(r.bottomLeft(), r.bottomRight());
}

void drawText(QPainter &painter, const Mapper &map, const QRectF &rectMm, const TextStyle &style, const QString &text)
{
    if (text.isEmpty())
        return;
    const QRectF outer = map.rect(rectMm);
    const QRectF inner = map.rect(rectMm.adjusted(style.padding, style.padding, -style.padding, -style.padding));
    painter.save();
    // Clips to the full cell rather than the padded one, so text too large for the inner area may
    // run into the padding but not into neighbouring items. The save and restore around it keep
    // the clip from affecting later items.
    painter.setClipRect(outer, Qt::IntersectClip);
    painter.setFont(makeFont(style));
    painter.setPen(style.color);
    painter.drawText(inner, textFlags(style), text);
    painter.restore();
}

QPageSize pageSize(const PageSetup &page)
{
    const struct
    {
        const char *name;
        QPageSize::PageSizeId id;
    } named[] = {{"A3", QPageSize::A3}, {"A4", QPageSize::A4}, {"A5", QPageSize::A5}, {"B5", QPageSize::B5}, {"Letter", QPageSize::Letter}};
    for (const auto &n : named)
        if (page.sizeName == QLatin1String(n.name))
            return QPageSize(n.id);
    // ExactMatch keeps a custom size as given instead of snapping it to a similar standard one.
    // The size stays in portrait form; pageLayout applies the orientation.
    return QPageSize(page.portraitSize, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}

} // namespace

// Margins are zero because item positions already count from the paper's corner.
QPageLayout pageLayout(const LaidOutReport &report)
{
    return QPageLayout(pageSize(report.page),
                       report.page.orientation == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void paintPage(QPainter &painter, const LaidOutPage &page, double dotsPerMmX, double dotsPerMmY)
{
    const Mapper map(dotsPerMmX, dotsPerMmY);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Items paint in list order, so a later one covers an earlier one where they overlap.
    for (const PlacedItem &item : page.items) {
        switch (item.kind) {
        case ItemKind::Text:
            drawBorders(painter, map, item);
            drawText(painter, map, item.rect, item.style, item.text);
            break;
        case ItemKind::Frame:
            drawBorders(painter, map, item);
            break;
        case ItemKind::Line:
            painter.setPen(pen(map, item.penColor, item.penWidth));
            painter.drawLine(map.point(item.lineMm.p1()), map.point(item.lineMm.p2()));
            break;
        case ItemKind::Image: {
            if (item.image.isNull())
                break;
            QRectF target = map.rect(item.rect);
            if (item.keepAspect) {
                // A 200x100 picture in a 40x40 target scales to 40x20 and is centred, leaving 10
                // units free above and below.
                const QSizeF fitted = QSizeF(item.image.size()).scaled(target.size(), Qt::KeepAspectRatio);
                target = QRectF(target.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            }
            painter.drawImage(target, item.image);
            break;
        }
        case ItemKind::Barcode:
            for (const QRectF &m : item.modules)
                painter.fillRect(map.rect(m), Qt::black);
            drawText(painter, map, item.error.isEmpty() ? item.textRect : item.rect, item.style, item.text);
            break;
        }
    }
    painter.restore();
}

namespace {

// Checks only the upper limit; zero or a negative count passes, and paintPages then paints one
// copy.
bool copiesAllowed(int copies, QString *error)
{
    if (copies <= kMaxCopies)
        return true;
    if (error)
        *error = QStringLiteral("打印份数%1超过上限%2").arg(copies).arg(kMaxCopies);
    return false;
}

} // namespace

bool paintPages(const LaidOutReport &report, QPagedPaintDevice &device, int copies, QString *error)
{
    if (!copiesAllowed(copies, error))
        return false;
    QPainter painter;
    if (!painter.begin(&device)) {
        if (error)
            *error = QStringLiteral("无法在输出设备上绘制报表");
        return false;
    }
    const double dx = device.logicalDpiX() / 25.4;
    const double dy = device.logicalDpiY() / 25.4;
    bool first = true;
    for (int copy = 0; copy < std::max(1, copies); ++copy) {
        for (const LaidOutPage &page : report.pages) {
            // A new page is requested only between pages, as the device starts with one open. The
            // flag spans copies: two copies of three pages print as 1 2 3 1 2 3 with five page
            // changes.
            if (!first && !device.newPage()) {
                if (error)
                    *error = QStringLiteral("输出设备无法换页");
                return false;
            }
            first = false;
            paintPage(painter, page, dx, dy);
        }
    }
    // Ending explicitly completes the document and lets a failure be reported, which the painter's
    // destructor could not do.
    if (!painter.end()) {
        if (error)
            *error = QStringLiteral("报表输出未能完成");
        return false;
    }
    return true;
}

void writePdf(const LaidOutReport &report, const QString &path)
{
    QPdfWriter writer(path);
    writer.setResolution(1200);
    writer.setPageLayout(pageLayout(report));
    writer.setTitle(report.title);
    writer.setCreator(QStringLiteral("Lumora"));
    QString error;
    if (!paintPages(report, writer, report.copies, &error))
        throw ReportError(QStringLiteral("无法写入 PDF 文件[%1]：%2").arg(path, error));
    // Runs after paintPages has ended the painter, because it rereads the file from disk.
    if (!fixPdfTextMapping(path, &error))
        throw ReportError(QStringLiteral("无法写入 PDF 文件[%1]：%2").arg(path, error));
}

bool printReport(const LaidOutReport &report, QPrinter &printer, QString *error)
{
    QString why;
    if (!copiesAllowed(report.copies, &why)) {
        if (error)
            *error = QStringLiteral("打印失败[%1]：%2").arg(printer.printerName(), why);
        return false;
    }
    // Puts the origin at the paper's corner rather than that of the printable area, to match the
    // item coordinates.
    printer.setFullPage(true);
    printer.setPageLayout(pageLayout(report));
    printer.setDocName(report.title);
    printer.setCopyCount(report.copies);
    // Some drivers accept a copy count and print one; only a printer that says so makes copies.
    const int paintedCopies = printer.supportsMultipleCopies() ? 1 : report.copies;
    // The copies are painted here, so the printer's count returns to 1; otherwise three copies
    // could come out as nine.
    if (paintedCopies > 1)
        printer.setCopyCount(1);
    if (!paintPages(report, printer, paintedCopies, &why)
        || (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()
            && !fixPdfTextMapping(printer.outputFileName(), &why))) {
        if (error)
            *error = QStringLiteral("打印失败[%1]：%2").arg(printer.printerName(), why);
        return false;
    }
    return true;
}

// The dialog keeps using both the printer and the report by reference, so the caller must keep
// them alive as long as the dialog.
std::unique_ptr<QPrintPreviewDialog> createPreview(const LaidOutReport &report, QPrinter &printer, QWidget *parent)
{
    printer.setFullPage(true);
    printer.setPageLayout(pageLayout(report));
    printer.setDocName(report.title);
    auto dialog = std::make_unique<QPrintPreviewDialog>(&printer, parent);
    dialog->setWindowTitle(report.title.isEmpty() ? QStringLiteral("打印预览") : QStringLiteral("打印预览 - %1").arg(report.title));
    // Each paint request runs printReport over the pages already laid out. The signal has no way
    // to return an error, so a failure is only logged.
    QObject::connect(dialog.get(), &QPrintPreviewDialog::paintRequested, dialog.get(),
                     [&report](QPrinter *target) {
                         QString error;
                         if (!printReport(report, *target, &error))
                             qWarning("%s", qUtf8Printable(error));
                     });
    return dialog;
}

int preview(const LaidOutReport &report, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    // Declared after the printer, so it is destroyed before the printer it uses.
    auto dialog = createPreview(report, printer, parent);
    return dialog->exec();
}

} // namespace lumora::report
