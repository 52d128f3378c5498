#pragma once

#include "platform/report/report_template.h"

#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace lumora::db {
class Dataset;
}

namespace lumora::report {

enum class ItemKind { Text, Line, Frame, Image, Barcode };

// One object as it prints: every expression evaluated, every position final.
struct PlacedItem
{
    ItemKind kind = ItemKind::Text;
    BandKind band = BandKind::MasterData;
    QString name;
    QRectF rect;      // mm from the paper's top-left corner
    QString text;     // Text: the final text; Barcode: the human-readable text
    int line = 0;     // the data line of a master row; 0 elsewhere and on blank filler rows
    bool filler = false;

    TextStyle style;
    Borders borders;
    double penWidth = 0.2;
    QColor penColor = Qt::black;
    QColor fill;

    QLineF lineMm;               // Line
    QImage image;                // Image (null: nothing to draw)
    bool keepAspect = true;
    std::vector<QRectF> modules; // Barcode: dark bars or modules, mm from the paper's corner
    QRectF textRect;             // Barcode: where its text prints
    QString error;               // Barcode: why the data could not be encoded (its text prints instead)
};

struct LaidOutPage
{
    int number = 0;     // 1-based
    int dataRows = 0;   // master rows with data
    int fillerRows = 0; // blank master rows padding the page
    std::vector<PlacedItem> items;

    // Texts of the page's text items, in placing order; optionally only those of one band.
    QStringList texts(std::optional<BandKind> band = std::nullopt) const;
    // The first item with the object name, or null.
    const PlacedItem *find(const QString &name) const;
    std::vector<const PlacedItem *> findAll(const QString &name) const;
};

// The pages of one run, computed once; paint them on any device (see render.h).
struct LaidOutReport
{
    QString title;
    PageSetup page;
    int copies = 1;
    std::vector<LaidOutPage> pages;
};

// The object at its place on the paper (mm from the paper's corner, `marginLeft` added) with its
// kind, style, borders and pen; texts and barcode data as written, no picture, no bars.
PlacedItem placeAsWritten(const ReportObject &object, BandKind band, double marginLeft);

using VariableResolver = std::function<std::optional<QString>(const QString &name)>;
// lineNo is 1-based; `first` is true for the first row. The master dataset is on that row.
using RowCallback = std::function<void(int lineNo, bool first)>;

// Asks each resolver in turn; the first that knows the name answers (a form's own names first,
// then the shared ones).
VariableResolver chainResolvers(std::vector<VariableResolver> resolvers);

// Lays a template out over the caller's datasets.
//
// Text expressions: [NAME."FIELD"] (or [NAME.FIELD]) reads the current row of a registered
// dataset; [SUM(NAME."FIELD")] and [COUNT(NAME."FIELD")] total the master rows of the current
// group in group bands, of the page in the page footer, and all rows elsewhere; [PAGE#],
// [TOTALPAGES#], [LINE#]. Any other bracketed name is asked of the variable resolver; when it
// answers std::nullopt the bracketed text stays as written.
//
// The row callback runs before each master row is laid out, after the page break for that row
// has been taken, so a page footer (evaluated after its page's last row) sees what the callback
// published up to that row. The master dataset's cursor is moved; it is put back afterwards.
class ReportEngine
{
public:
    explicit ReportEngine(ReportTemplate tpl);

    const ReportTemplate &reportTemplate() const { return m_template; }

    // Names are case-insensitive; the dataset must outlive layout().
    void registerDataset(const QString &name, db::Dataset *dataset);
    // The picture an Image object of that name prints instead of its file or field (names are
    // case-insensitive); a named Image without either prints nothing until it is given one.
    void setPicture(const QString &objectName, const QImage &picture);
    void setVariableResolver(VariableResolver resolver) { m_resolver = std::move(resolver); }
    void setBeforeMasterRow(RowCallback callback) { m_beforeRow = std::move(callback); }
    // The caller's rows per page: > 0 fixes each page at that many master rows, 0 fits as many
    // as the page holds. Without a call the template's allRows applies.
    void setRowsPerPage(int rows) { m_rowsPerPage = rows; }
    void setCopies(int copies) { m_copies = copies; }
    // A linear barcode whose data its own symbology cannot encode (a store's own code under an
    // EAN-13 object) prints in this one instead (CODE128 …) rather than as plain text.
    void setBarcodeFallback(const QString &symbology) { m_barcodeFallback = symbology; }

    // Throws ReportError for a dataset or field the template names that is not there, and for
    // rows per page or copies beyond kMaxRowsPerPage and kMaxCopies.
    LaidOutReport layout();

private:
    friend class Layouter;
    ReportTemplate m_template;
    std::vector<std::pair<QString, db::Dataset *>> m_datasets;
    std::vector<std::pair<QString, QImage>> m_pictures;
    VariableResolver m_resolver;
    RowCallback m_beforeRow;
    std::optional<int> m_rowsPerPage;
    std::optional<int> m_copies;
    QString m_barcodeFallback;
};

} // namespace lumora::report
