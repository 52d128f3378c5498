#pragma once

#include <QByteArray>
#include <QColor>
#include <QLineF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace lumora::report {

// Everything the engine refuses: a bad template, an unknown dataset or field, an output that
// cannot be written. what() is the user-visible text (UTF-8).
class ReportError : public std::runtime_error
{
public:
    explicit ReportError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A template that cannot be used: not our format, or our format with a mistake in it. The
// message names the file (or the name the bytes were loaded under).
class TemplateError : public ReportError
{
public:
    using ReportError::ReportError;
};

enum class BandKind { ReportTitle, PageHeader, ColumnHeader, GroupHeader, MasterData, GroupFooter, Summary, PageFooter };
enum class ObjectKind { Text, Line, Frame, Image, Barcode };
enum class Orientation { Portrait, Landscape };

struct Borders
{
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;

    bool any() const { return left || top || right || bottom; }
    static Borders all() { return {true, true, true, true}; }
    bool operator==(const Borders &) const = default;
};

struct TextStyle
{
    QString fontName = QStringLiteral("宋体");
    double size = 9; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool wrap = false;
    QColor color = Qt::black;
    double padding = 0.5; // mm on every side, inside the object

    bool operator==(const TextStyle &) const = default;
};

// One object of a band. Coordinates in mm: x from the left margin, y from the band's top.
struct ReportObject
{
    ObjectKind kind = ObjectKind::Text;
    QString name;
    QRectF rect;
    // Text: the text with its [expressions]. Barcode: the data, expressions allowed.
    QString text;
    TextStyle style;
    // Text that does not fit is clipped; a stretch object grows with its band, and a stretch
    // text makes the band grow to its word-wrapped height.
    bool stretch = false;
    QString format;

    Borders borders;
    double penWidth = 0.2; // mm
    QColor penColor = Qt::black;
    QColor fill;           // invalid: no fill

    QLineF line;           // Line, band coordinates

    QString imageFile;     // Image: relative to the template's folder
    QString imageField;    // Image: DATASET."FIELD" holding the picture's bytes
    bool keepAspect = true;

    QString symbology;     // Barcode: Code128, EAN13, ..., QR (normalised upper case)
    bool showText = true;
    QString qrLevel = QStringLiteral("M");

    bool operator==(const ReportObject &) const = default;
};

struct Band
{
    BandKind kind = BandKind::MasterData;
    double height = 0;
    QString dataset; // MasterData: the registered dataset it repeats over
    std::vector<ReportObject> objects;

    bool operator==(const Band &) const = default;
};

// Rows whose `by` text is equal and adjacent form a group. Groups nest in declaration order.
struct Group
{
    QString by;
    std::optional<Band> header;
    std::optional<Band> footer;

    bool operator==(const Group &) const = default;
};

struct PageSetup
{
    QString sizeName = QStringLiteral("A4"); // A3, A4, A5, B5, Letter or Custom
    QSizeF portraitSize{210, 297};           // mm, width < height as named
    Orientation orientation = Orientation::Portrait;
    double marginLeft = 10;
    double marginTop = 10;
    double marginRight = 10;
    double marginBottom = 10;

    // The paper as laid out, orientation applied.
    QSizeF paperSize() const;
    double contentWidth() const { return paperSize().width() - marginLeft - marginRight; }

    bool operator==(const PageSetup &) const = default;
};

// Beyond these a layout is refused: blank rows padding a page, and copies, are held or painted
// one by one, so a mistyped count would fill memory or the printer.
constexpr int kMaxRowsPerPage = 1000;
constexpr int kMaxCopies = 99;

struct ReportTemplate
{
    QString title;
    PageSetup page;
    // > 0: every page holds exactly this many master rows, the last padded with blank rows.
    int allRows = 0; // at most kMaxRowsPerPage
    int copies = 1;  // at most kMaxCopies
    std::vector<Band> bands; // every band outside groups, one per kind
    std::vector<Group> groups;
    // Where it was loaded from: named in errors; images are looked up in `baseDir`.
    QString source;
    QString baseDir;

    const Band *band(BandKind kind) const;

    // The same content; where it was loaded from does not count.
    bool operator==(const ReportTemplate &other) const;

    // Throws TemplateError naming the file.
    static ReportTemplate fromFile(const QString &path);
    // The same bytes a global format stores. `sourceName` names it in errors.
    static ReportTemplate fromBytes(const QByteArray &bytes, const QString &sourceName, const QString &baseDir = {});

    // The template in our format, attributes in a fixed order and defaults left out, so saving
    // an unchanged template gives the same bytes every time.
    QByteArray toBytes() const;
    // Writes toBytes() atomically: a failed write keeps the old file. Throws ReportError when the
    // file cannot be written and for a template that could not be loaded back (rows per page or
    // copies out of bounds, a master band without its dataset, ...).
    void saveFile(const QString &path) const;
};

QString bandKindName(BandKind kind);

// The barcode types as templates write them (Code128, EAN13, ..., QR).
QStringList barcodeTypes();
// The named paper sizes (A3, A4, A5, B5, Letter), and one's portrait size in mm.
QStringList paperSizeNames();
std::optional<QSizeF> namedPaperSize(const QString &name);

} // namespace lumora::report
