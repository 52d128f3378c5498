/*
 * Renders laid-out reports to PDF files, a QPrinter, a preview dialog and an image, and inspects
 * the results. The PDF cases read the files back with the external programs pdfinfo and pdftotext,
 * which must be installed, so page count, paper and text are judged independently of the renderer.
 * A fixture lays out the same delivery note for them, varying only the page attributes. Painting a
 * single page is tested without the engine, on hand-built items whose pixels are examined.
 */
#include "platform/report/render.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace lumora::report {
namespace {

using db::FieldType;
using testing::makeTemplate;
using testing::memoryDataset;
using testing::numberedLines;

// Failure comes back as text in angle brackets, so it shows up in the failing expectation instead
// of looking like empty output. A program that cannot start, runs past 30 seconds or exits with a
// nonzero code ends there.
QString run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Pages count from 1, and 0 means the whole document. The final dash sends the text to standard
// output, where run collects it.
QString pdfText(const QString &path, int page = 0)
{
    QStringList args;
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    return run(QStringLiteral("pdftotext"), args << path << QStringLiteral("-"));
}

QString pdfInfo(const QString &path, const QString &key)
{
    // Multiline mode lets the anchors match at each line of the output. The key goes into the
    // pattern unescaped, so it must not contain special characters. A key that is not found gives
    // an empty string.
    const QRegularExpression line(QStringLiteral("^%1:\\s*(.*)$").arg(key), QRegularExpression::MultilineOption);
    return line.match(run(QStringLiteral("pdfinfo"), {path})).captured(1).trimmed();
}

// A delivery note of 40 lines: on A4, 31 lines on the first page and the rest with the total on the second.
class RenderedReport : public ::testing::Test
{
protected:
    LaidOutReport layout(const QString &pageAttributes = {})
    {
        ReportEngine engine(makeTemplate(pageAttributes, QStringLiteral(R"(
<Band kind="ReportTitle" height="12"><Text width="190" height="12" font="黑体" size="16" align="center">销售出库单</Text></Band>
<Band kind="PageHeader" height="8"><Text width="190" height="8" font="宋体">购货单位：[SQL_ZB."DWMC"]</Text></Band>
<Band kind="MasterData" dataset="SQL_MX" height="8">
  <Text width="20" height="8" border="all">[LINE#]</Text>
  <Text x="20" width="80" height="8" border="all" font="宋体">[SQL_MX."YPMC"]</Text>
  <Text x="100" width="40" height="8" border="all" font="Arial" align="right" format="#,##0.00">[SQL_MX."JE"]</Text>
</Band>
<Band kind="Summary" height="10"><Text width="190" height="10" font="黑体" format="#,##0.00">合计金额：[SUM(SQL_MX."JE")]</Text></Band>
<Band kind="PageFooter" height="8"><Text width="190" height="8" font="楷体" align="center">第[PAGE#]页 共[TOTALPAGES#]页</Text></Band>)")));
        // The names must match those used in the template, and registration must precede the
        // layout. The engine gets plain pointers while the fixture keeps ownership, so a test can
        // lay out the same data more than once.
        engine.registerDataset(QStringLiteral("SQL_ZB"), m_header.get());
        engine.registerDataset(QStringLiteral("SQL_MX"), m_lines.get());
        return engine.layout();
    }

    std::unique_ptr<db::Dataset> m_header = memoryDataset({{"DWMC", FieldType::String}}, {{QStringLiteral("甲市人民医院")}});
    // The expectations rely on line n carrying the amount n: 1.00 first, 40.00 last, and 40 * 41 /
    // 2 = 820.00 in total.
    std::unique_ptr<db::Dataset> m_lines = numberedLines(40);
    QTemporaryDir m_dir;
};

TEST_F(RenderedReport, PdfHoldsTheHeaderLinesAndTotal)
{
    const LaidOutReport report = layout();
    ASSERT_EQ(report.pages.size(), 2u);
    const QString path = m_dir.filePath(QStringLiteral("出库单.pdf"));
    writePdf(report, path);

    EXPECT_EQ(pdfInfo(path, QStringLiteral("Pages")), QStringLiteral("2"));
    // 210 x 297 mm at 72 points to the inch. Only the start is compared because pdfinfo adds the
    // unit after the numbers.
    EXPECT_TRUE(pdfInfo(path, QStringLiteral("Page size")).startsWith(QStringLiteral("595 x 842"))) << "A4";
    const QString first = pdfText(path, 1);
    for (const QString &expected : {QStringLiteral("销售出库单"), QStringLiteral("购货单位：甲市人民医院"),
                                    QStringLiteral("药品1"), QStringLiteral("1.00"), QStringLiteral("第1页 共2页")})
        EXPECT_TRUE(first.contains(expected)) << expected.toStdString() << " not in:\n" << first.toStdString();
    const QString second = pdfText(path, 2);
    for (const QString &expected : {QStringLiteral("购货单位：甲市人民医院"), QStringLiteral("药品40"), QStringLiteral("40.00"),
                                    QStringLiteral("合计金额：820.00"), QStringLiteral("第2页 共2页")})
        EXPECT_TRUE(second.contains(expected)) << expected.toStdString() << " not in:\n" << second.toStdString();
    // The summary follows the last line, so it must not appear on a page that is not the last.
    EXPECT_FALSE(first.contains(QStringLiteral("合计金额")));
}

TEST_F(RenderedReport, PaperAndCopiesReachThePdf)
{
    const struct
    {
        const char *page;
        // In points: A5 on its side is 210 x 148 mm, or 595 x 420, and 241 x 140 mm gives 683 x
        // 397.
        const char *size;
        int copies;
    } cases[] = {
        {"size=\"A5\" orientation=\"landscape\" copies=\"2\"", "595 x 420", 2},
        {"size=\"custom\" width=\"241\" height=\"140\" marginLeft=\"5\" marginRight=\"5\"", "683 x 397", 1},
    };
    for (const auto &c : cases) {
        const LaidOutReport report = layout(QString::fromLatin1(c.page));
        const int pages = int(report.pages.size());
        // Both papers are lower than A4, where the note takes two pages. More pages here show that
        // the size reached the layout and not just the PDF.
        ASSERT_GT(pages, 2) << c.page;
        const QString path = m_dir.filePath(QStringLiteral("copies.pdf"));
        writePdf(report, path);
        EXPECT_TRUE(pdfInfo(path, QStringLiteral("Page size")).startsWith(QString::fromLatin1(c.size)))
            << c.page << ": " << pdfInfo(path, QStringLiteral("Page size")).toStdString();
        EXPECT_EQ(pdfInfo(path, QStringLiteral("Pages")), QString::number(pages * c.copies)) << c.page;
        if (c.copies > 1) {
            // Copies follow each other as whole sets, so the second starts right after the last
            // page of the first. Its numbering restarts, and the total counts the pages of one
            // copy.
            const QString firstAgain = pdfText(path, pages + 1);
            EXPECT_TRUE(firstAgain.contains(QStringLiteral("第1页 共%1页").arg(pages))) << firstAgain.toStdString();
            EXPECT_TRUE(firstAgain.contains(QStringLiteral("销售出库单"))) << "the title is on each copy's first page";
        }
    }
}

TEST_F(RenderedReport, PrinterGetsThePagesAndCopies)
{
    LaidOutReport report = layout();
    report.copies = 2;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString path = m_dir.filePath(QStringLiteral("printer.pdf"));
    printer.setOutputFileName(path);
    QString error;
    ASSERT_TRUE(printReport(report, printer, &error)) << error.toStdString();
    EXPECT_EQ(pdfInfo(path, QStringLiteral("Pages")), QStringLiteral("4")) << "a PDF printer makes no copies itself";
    // Page 4 is the second page of the second copy, so it carries the total again.
    EXPECT_TRUE(pdfText(path, 4).contains(QStringLiteral("合计金额：820.00")));

    // Beyond the bound nothing is painted, sent or written.
    ASSERT_TRUE(QFile::remove(path));
    report.copies = 1000000000;
    EXPECT_FALSE(printReport(report, printer, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("打印份数1000000000超过上限99"))) << error.toStdString();
    // The file of the successful print was removed above, so finding one here would mean the
    // refused job had started.
    EXPECT_FALSE(QFile::exists(path));
    error.clear();
    // The count is an argument of its own here: the message must name 100, the first value past
    // the bound, and not the number still held in the report.
    EXPECT_FALSE(paintPages(report, printer, 100, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("打印份数100超过上限99"))) << error.toStdString();
    // This path takes the count from the report and signals refusal by exception, not by a return
    // value.
    EXPECT_THROW(writePdf(report, m_dir.filePath(QStringLiteral("copies.pdf"))), ReportError);
}

TEST_F(RenderedReport, UnwritablePdfIsAnError)
{
    const QString path = m_dir.filePath(QStringLiteral("无此目录/出库单.pdf"));
    try {
        writePdf(layout(), path);
        FAIL() << "wrote to a missing folder";
    } catch (const ReportError &e) {
        EXPECT_TRUE(e.message().contains(path)) << e.what();
    }
}

TEST_F(RenderedReport, PreviewShowsEveryPage)
{
    // Report and printer are declared ahead of the dialog and stay alive for as long as it is used
    // here.
    const LaidOutReport report = layout();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    auto dialog = createPreview(report, printer);
    dialog->show();
    // No event loop runs in the test, so pending events have to be processed by hand.
    QCoreApplication::processEvents();
    auto *widget = dialog->findChild<QPrintPreviewWidget *>();
    ASSERT_NE(widget, nullptr);
    // Makes the widget request its pages again, so the count below reflects a finished pass.
    widget->updatePreview();
    QCoreApplication::processEvents();
    EXPECT_EQ(widget->pageCount(), 2);
    dialog->close();
}

// Bottom and right of a QRect are the last row and column inside it, hence the inclusive loops.
// The area must lie within the image. Pixels lighter than mid grey, such as faint smoothed edges,
// do not count.
bool anyDark(const QImage &image, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return true;
    return false;
}

// At 10 dots per mm: a text too long for its object stops at the object's edge.
TEST(PaintPage, TextIsClippedToItsObjectAndFramesAndBarsAreDrawn)
{
    LaidOutPage page;
    PlacedItem text;
    text.kind = ItemKind::Text;
    text.rect = QRectF(10, 10, 20, 8);
    // Eighteen characters in a width of 20 leave about 1.1 for each, far too little at this size.
    text.text = QStringLiteral("阿莫西林胶囊阿莫西林胶囊阿莫西林胶囊");
    text.style.size = 12;
    page.items.push_back(text);
    PlacedItem frame;
    frame.kind = ItemKind::Frame;
    frame.rect = QRectF(10, 30, 20, 10);
    // The first flag is the left side, the only one the pixel checks expect to find.
    frame.borders = Borders{true, false, false, false};
    frame.penWidth = 0.5;
    page.items.push_back(frame);
    PlacedItem bars;
    bars.kind = ItemKind::Barcode;
    bars.rect = QRectF(40, 10, 10, 10);
    // Modules are given in page coordinates, not relative to the barcode's own rectangle.
    bars.modules = {QRectF(40, 10, 1, 10)};
    page.items.push_back(bars);

    // At 10 dots per mm this is 60 x 50 mm, enough for the items and the space checked around
    // them.
    QImage image(600, 500, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintPage(painter, page, 10, 10);
    painter.end();

    EXPECT_TRUE(anyDark(image, QRect(100, 100, 200, 80))) << "the text inside its object";
    // Starts just past the object's edge at pixel 300 and ends before the bar at 400, so only
    // overflowing text could darken it.
    EXPECT_FALSE(anyDark(image, QRect(301, 95, 95, 90))) << "nothing past the object's right edge";
    EXPECT_TRUE(anyDark(image, QRect(98, 300, 5, 100))) << "the frame's left side";
    // Begins clear of the left line and crosses y = 300 and y = 400, where the top and bottom
    // lines would run.
    EXPECT_FALSE(anyDark(image, QRect(110, 295, 190, 110))) << "only the side asked for";
    EXPECT_TRUE(anyDark(image, QRect(401, 101, 8, 98)));
    // The bar covers pixels 400 to 409. The rest of the barcode's rectangle must stay white, since
    // only its modules are filled.
    EXPECT_FALSE(anyDark(image, QRect(412, 101, 80, 98)));
}

} // namespace
} // namespace lumora::report
