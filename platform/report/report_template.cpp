/*
 * Turns report templates from XML into ReportTemplate objects and back, and holds the name tables
 * for bands, paper sizes and barcode types. Loading goes from fromFile through fromBytes to
 * Parser::parse, which walks the elements in document order and throws TemplateError at the first
 * mistake. The parser's methods share one XML reader and one map of the current element's
 * attributes, so an element's attributes must be used before its children are read. Saving goes
 * through toBytes and Writer, which omits many values the parser would assume by itself, so a
 * default changed on one side must change on the other. saveFile parses its own output again
 * before it touches the disk.
 */
#include "platform/report/report_template.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>


namespace lumora::report {

// The text is kept twice: as a std::string for what(), and as the original QString, so that it can
// be put into another message without converting it back.
ReportError::ReportError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}

// The stored size stays upright and is turned on request: A4 is kept as 210 x 297 and gives 297 x
// 210 in landscape. Storing a turned size in portraitSize would turn it twice.
QSizeF PageSetup::paperSize() const
{
    return orientation == Orientation::Landscape ? portraitSize.transposed() : portraitSize;
}

// Returns the first band of this kind, or null when the template has none. The pointer goes into
// `bands`, so adding or removing bands can leave it dangling.
const Band *ReportTemplate::band(BandKind kind) const
{
    for (const Band &b : bands)
        if (b.kind == kind)
            return &b;
    return nullptr;
}

namespace {

// Read in both directions: readBand turns a name into a kind, bandKindName a kind into the name
// that Writer puts in the file. A kind without a row here could be neither loaded nor named.
const struct
{
    BandKind kind;
    const char *name;
} kBandNames[] = {
    {BandKind::ReportTitle, "ReportTitle"}, {BandKind::PageHeader, "PageHeader"},
    {BandKind::ColumnHeader, "ColumnHeader"}, {BandKind::GroupHeader, "GroupHeader"},
    {BandKind::MasterData, "MasterData"},   {BandKind::GroupFooter, "GroupFooter"},
    {BandKind::Summary, "Summary"},         {BandKind::PageFooter, "PageFooter"},
};

// Upright sizes in millimetres. The spelling here is the one stored in PageSetup::sizeName,
// whatever case the template used.
const struct
{
    const char *name;
    QSizeF size;
} kPaperSizes[] = {
    {"A3", {297, 420}}, {"A4", {210, 297}}, {"A5", {148, 210}}, {"B5", {176, 250}}, {"Letter", {215.9, 279.4}},
};

// Upper case because readBarcode upper-cases the type before it compares. Writer uses one index
// for this array and the next, so a new type needs an entry at the same place in both.
const char *const kSymbologies[] = {"CODE128", "EAN13", "EAN8", "UPCA", "CODE39", "CODE93", "ITF", "CODABAR", "QR"};
// As written in templates, in the order above.
const char *const kSymbologyNames[] = {"Code128", "EAN13", "EAN8", "UPCA", "Code39", "Code93", "ITF", "Codabar", "QR"};

// Reads one template; every mistake stops it with the line it was found on.
class Parser
{
public:
    Parser(const QByteArray &bytes, const QString &source) : m_xml(bytes), m_source(source) {}

    // Reads the root's attributes, then its children in any order. The read methods called here
    // return with the reader at the end of their own element, which is what lets
    // readNextStartElement find the next sibling.
    ReportTemplate parse()
    {
        ReportTemplate tpl;
        tpl.source = m_source;
        // Empty input or input that is not XML also ends here, because readNextStartElement
        // returns false when no root element can be read.
        if (!m_xml.readNextStartElement() || m_xml.name() != QLatin1String("LumoraReport"))
            throw TemplateError(QStringLiteral("文件[%1]不是本系统的报表模板").arg(m_source));

        readAttributes({"version", "title"});
        // A missing version comes back as an empty string and is refused like a wrong one.
        const QString version = attr("version");
        if (version != QLatin1String("1"))
            fail(QStringLiteral("不支持的模板版本[%1]").arg(version));
        tpl.title = attr("title");

        // Page may be absent; the template then keeps the values it was constructed with.
        bool pageSeen = false;
        while (m_xml.readNextStartElement()) {
            const auto name = m_xml.name();
            if (name == QLatin1String("Page")) {
                if (pageSeen)
                    fail(QStringLiteral("Page 只能有一个"));
                pageSeen = true;
                readPage(tpl);
            } else if (name == QLatin1String("Band")) {
                Band band = readBand();
                if (band.kind == BandKind::GroupHeader || band.kind == BandKind::GroupFooter)
                    fail(QStringLiteral("%1 只能放在 Group 里").arg(bandKindName(band.kind)));
                // Must be asked before the push_back, or the new band would find itself.
                if (tpl.band(band.kind))
                    fail(QStringLiteral("%1 只能有一个").arg(bandKindName(band.kind)));
                tpl.bands.push_back(std::move(band));
            } else if (name == QLatin1String("Group")) {
                tpl.groups.push_back(readGroup());
            } else {
                unexpected();
            }
        }
        // readNextStartElement returns false at the closing tag and also on broken XML. Without
        // this check a file cut off in the middle would pass as a shorter template.
        checkXml();
        // Can be judged only after the loop, since a Group may stand before the MasterData band in
        // the file.
        if (!tpl.groups.empty() && !tpl.band(BandKind::MasterData))
            throw TemplateError(QStringLiteral("报表模板[%1]有误：分组需要 MasterData").arg(m_source));
        return tpl;
    }

private:
    // The line is the reader's current position, so checks should run while the reader is still at
    // the element they concern. [[noreturn]] lets callers such as boolean() end in a fail()
    // without a return value.
    [[noreturn]] void fail(const QString &what)
    {
        throw TemplateError(QStringLiteral("报表模板[%1]第%2行有误：%3").arg(m_source).arg(m_xml.lineNumber()).arg(what));
    }

    // The reader does not throw: after an error its read calls just stop delivering elements. This
    // turns the stored error into an exception.
    void checkXml()
    {
        if (m_xml.hasError())
            fail(m_xml.errorString());
    }

    // Does not come back to the caller, because fail() throws. readGroup relies on that: it goes
    // straight on to readBand after this check.
    void unexpected() { fail(QStringLiteral("未知的元素 <%1>").arg(m_xml.name().toString())); }

    // Takes the current element's attributes, refusing any not in `allowed` so a misspelt
    // name is found when the template is loaded, not when someone wonders why it has no effect.
    void readAttributes(std::initializer_list<const char *> allowed)
    {
        // The map belongs to one element at a time. Reading a child replaces it, so a parent has
        // to fetch its own values before it descends.
        m_attrs.clear();
        QSet<QString> names;
        for (const char *a : allowed)
            names.insert(QString::fromLatin1(a));
        for (const QXmlStreamAttribute &a : m_xml.attributes()) {
            const QString name = a.name().toString();
            if (!names.contains(name))
                fail(QStringLiteral("<%1> 没有属性 %2").arg(m_xml.name().toString(), name));
            // Copied into strings because the reader's views do not stay valid once it moves on.
            m_attrs.insert(name, a.value().toString());
        }
    }

    bool has(const char *name) const { return m_attrs.contains(QString::fromLatin1(name)); }
    // The fallback stands in for a missing attribute, not for an empty one: a Page without size
    // becomes A4, while size="" is refused as an unknown paper.
    QString attr(const char *name, const QString &fallback = {}) const
    {
        return m_attrs.value(QString::fromLatin1(name), fallback);
    }

    // Accepts surrounding blanks and, whatever the system's locale, a point as decimal separator:
    // "0.5" is read, "0,5" is refused. Negative values need allowNegative, which box() passes for
    // positions but not for sizes. The fallback is returned unchecked.
    double number(const char *name, double fallback, bool allowNegative = false)
    {
        if (!has(name))
            return fallback;
        bool ok = false;
        const double v = attr(name).trimmed().toDouble(&ok);
        if (!ok || (!allowNegative && v < 0))
            fail(QStringLiteral("%1=\"%2\" 不是有效的数值").arg(QString::fromLatin1(name), attr(name)));
        return v;
    }

    // Both limits are inclusive. With a minimum of 1, "1" passes, while "0" and "2.5" are reported
    // as invalid; a value above the maximum gets a message of its own that names the limit.
    int integer(const char *name, int fallback, int minimum, int maximum)
    {
        if (!has(name))
            return fallback;
        bool ok = false;
        const int v = attr(name).trimmed().toInt(&ok);
        if (!ok || v < minimum)
            fail(QStringLiteral("%1=\"%2\" 不是有效的整数").arg(QString::fromLatin1(name), attr(name)));
        if (v > maximum)
            fail(QStringLiteral("%1=\"%2\" 超过上限%3").arg(QString::fromLatin1(name), attr(name)).arg(maximum));
        return v;
    }

    // Case does not matter, so "True" and "1" both give true. Words such as "yes" are refused
    // instead of counting as false.
    bool boolean(const char *name, bool fallback)
    {
        if (!has(name))
            return fallback;
        const QString v = attr(name).trimmed().toLower();
        if (v == QLatin1String("true") || v == QLatin1String("1"))
            return true;
        if (v == QLatin1String("false") || v == QLatin1String("0"))
            return false;
        fail(QStringLiteral("%1=\"%2\" 应为 true 或 false").arg(QString::fromLatin1(name), attr(name)));
    }

    // The fallback may be an invalid QColor, which is how `fill` expresses "no fill". A value that
    // is present must be a real colour, so leaving the attribute out is the way to get that state.
    QColor color(const char *name, const QColor &fallback)
    {
        if (!has(name))
            return fallback;
        const QColor c = QColor::fromString(attr(name).trimmed());
        if (!c.isValid())
            fail(QStringLiteral("%1=\"%2\" 不是有效的颜色").arg(QString::fromLatin1(name), attr(name)));
        return c;
    }

    // "left, bottom" sets those two sides. "all" and "none" count only as the whole value, so
    // "all,left" is refused, and so is "left," because the split leaves an empty part after the
    // comma.
    Borders borders(const char *name, Borders fallback)
    {
        if (!has(name))
            return fallback;
        const QString v = attr(name).trimmed().toLower();
        if (v == QLatin1String("all"))
            return Borders::all();
        Borders b;
        // An empty value means no borders, unlike a missing attribute, which gives the fallback.
        // For a Frame the difference shows: without `border` it has four sides, with border=""
        // none.
        if (v == QLatin1String("none") || v.isEmpty())
            return b;
        for (const QString &part : v.split(QLatin1Char(','))) {
            const QString side = part.trimmed();
            if (side == QLatin1String("left"))
                b.left = true;
            else if (side == QLatin1String("top"))
                b.top = true;
            else if (side == QLatin1String("right"))
                b.right = true;
            else if (side == QLatin1String("bottom"))
                b.bottom = true;
            else
                fail(QStringLiteral("%1=\"%2\" 应为 all、none 或 left,top,right,bottom").arg(QString::fromLatin1(name), attr(name)));
        }
        return b;
    }

    // The position defaults to 0 and may be negative. Width and height have to be given, though 0
    // is accepted, so the fallbacks passed for them below are not used.
    QRectF box()
    {
        for (const char *required : {"width", "height"})
            if (!has(required))
                fail(QStringLiteral("<%1> 缺少属性 %2").arg(m_xml.name().toString(), QString::fromLatin1(required)));
        return QRectF(number("x", 0, true), number("y", 0, true), number("width", 0), number("height", 0));
    }

    // Fills the template's page, row limit and copies. The order matters: size and orientation
    // must be settled before the margins can be compared with the paper.
    void readPage(ReportTemplate &tpl)
    {
        readAttributes({"size", "width", "height", "orientation", "marginLeft", "marginTop", "marginRight",
                        "marginBottom", "allRows", "copies"});
        PageSetup &page = tpl.page;
        const QString size = attr("size", QStringLiteral("A4")).trimmed();
        if (size.compare(QLatin1String("custom"), Qt::CaseInsensitive) == 0) {
            if (!has("width") || !has("height"))
                fail(QStringLiteral("自定义纸张需要 width 和 height"));
            page.sizeName = QStringLiteral("Custom");
            // Taken as the upright size whatever the proportions. Width 100 and height 50 with
            // orientation="landscape" therefore give paper 50 wide and 100 high.
            page.portraitSize = QSizeF(number("width", 0), number("height", 0));
            // isEmpty is true when either side is 0, so this catches a paper of 100 x 0 as well as
            // 0 x 0.
            if (page.portraitSize.isEmpty())
                fail(QStringLiteral("纸张尺寸不能为 0"));
        } else {
            bool known = false;
            for (const auto &p : kPaperSizes) {
                if (size.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) {
                    // Takes the table's spelling, so "a4" in a template is stored as "A4" and
                    // written back that way.
                    page.sizeName = QString::fromLatin1(p.name);
                    page.portraitSize = p.size;
                    known = true;
                }
            }
            if (!known)
                fail(QStringLiteral("未知的纸张 %1").arg(size));
            // Refused so that a width on a named paper does not go unnoticed without having any
            // effect.
            if (has("width") || has("height"))
                fail(QStringLiteral("只有 size=\"custom\" 才能给出 width 和 height"));
        }
        const QString orientation = attr("orientation", QStringLiteral("portrait")).trimmed().toLower();
        if (orientation == QLatin1String("landscape"))
            page.orientation = Orientation::Landscape;
        else if (orientation != QLatin1String("portrait"))
            fail(QStringLiteral("orientation 应为 portrait 或 landscape"));
        // The fallback is the value already in the page, so a missing margin keeps PageSetup's own
        // default.
        page.marginLeft = number("marginLeft", page.marginLeft);
        page.marginTop = number("marginTop", page.marginTop);
        page.marginRight = number("marginRight", page.marginRight);
        page.marginBottom = number("marginBottom", page.marginBottom);
        // The turned size: A4 landscape is 210 high, so top and bottom margins of 105 each are
        // refused. Equality fails too, because it would leave no room to print on.
        const QSizeF paper = page.paperSize();
        if (page.marginLeft + page.marginRight >= paper.width() || page.marginTop + page.marginBottom >= paper.height())
            fail(QStringLiteral("页边距超出了纸张"));
        tpl.allRows = integer("allRows", 0, 0, kMaxRowsPerPage);
        tpl.copies = integer("copies", 1, 1, kMaxCopies);
        // Moves to Page's end tag so that parse() goes on with the next sibling. Child elements
        // are passed over unread.
        m_xml.skipCurrentElement();
    }

    // Reads the field to group by and up to one header and one footer, in either order. A group
    // without bands is accepted.
    Group readGroup()
    {
        readAttributes({"by"});
        Group group;
        // Has to be fetched before the loop, as readBand replaces the attribute map.
        group.by = attr("by").trimmed();
        if (group.by.isEmpty())
            fail(QStringLiteral("Group 缺少属性 by"));
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != QLatin1String("Band"))
                unexpected();
            Band band = readBand();
            // Points at the member of `group` that this band belongs in, so the check for
            // duplicates and the move are written once for header and footer.
            std::optional<Band> *slot = nullptr;
            if (band.kind == BandKind::GroupHeader)
                slot = &group.header;
            else if (band.kind == BandKind::GroupFooter)
                slot = &group.footer;
            else
                fail(QStringLiteral("Group 里只能有 GroupHeader 和 GroupFooter"));
            if (slot->has_value())
                fail(QStringLiteral("%1 在一个 Group 里只能有一个").arg(bandKindName(band.kind)));
            *slot = std::move(band);
        }
        return group;
    }

    // Reads a band with its objects. It accepts a known kind wherever it stands; whether the kind
    // is allowed there is for parse() and readGroup to decide.
    Band readBand()
    {
        readAttributes({"kind", "height", "dataset"});
        Band band;
        const QString kind = attr("kind").trimmed();
        bool known = false;
        for (const auto &k : kBandNames) {
            if (kind.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) {
                band.kind = k.kind;
                known = true;
            }
        }
        if (!known)
            fail(QStringLiteral("未知的区域 kind=\"%1\"").arg(kind));
        if (!has("height"))
            fail(QStringLiteral("Band 缺少属性 height"));
        // Height and dataset are taken before the loop below, since the first child object
        // overwrites the attributes.
        band.height = number("height", 0);
        band.dataset = attr("dataset").trimmed();
        // A dataset is required for MasterData and refused elsewhere. writeBand follows the same
        // rule and writes the attribute for MasterData alone.
        if (band.kind == BandKind::MasterData && band.dataset.isEmpty())
            fail(QStringLiteral("MasterData 需要属性 dataset"));
        if (band.kind != BandKind::MasterData && !band.dataset.isEmpty())
            fail(QStringLiteral("只有 MasterData 才有属性 dataset"));

        // Objects keep their order in the file, and Writer writes them back in that order. Broken
        // XML also ends this loop; parse() reports it afterwards through checkXml.
        while (m_xml.readNextStartElement()) {
            const auto name = m_xml.name();
            if (name == QLatin1String("Text"))
                band.objects.push_back(readText());
            else if (name == QLatin1String("Line"))
                band.objects.push_back(readLine());
            else if (name == QLatin1String("Frame"))
                band.objects.push_back(readFrame());
            else if (name == QLatin1String("Image"))
                band.objects.push_back(readImage());
            else if (name == QLatin1String("Barcode"))
                band.objects.push_back(readBarcode());
            else
                unexpected();
        }
        return band;
    }

    // What the style already holds serves as the default, so a caller wanting other defaults sets
    // them first, as readBarcode does with Arial at 8.
    void readFont(TextStyle &style)
    {
        style.fontName = attr("font", style.fontName).trimmed();
        style.size = number("size", style.size);
        // number() lets 0 through, so a zero size needs its own check.
        if (style.size <= 0)
            fail(QStringLiteral("字号必须大于 0"));
        style.bold = boolean("bold", style.bold);
        style.italic = boolean("italic", style.italic);
        style.underline = boolean("underline", style.underline);
    }

    ReportObject readText()
    {
        readAttributes({"name", "x", "y", "width", "height", "font", "size", "bold", "italic", "underline", "align",
                        "valign", "wrap", "stretch", "format", "padding", "color", "border", "borderWidth",
                        "borderColor", "fill"});
        ReportObject o;
        o.kind = ObjectKind::Text;
        o.name = attr("name");
        o.rect = box();
        readFont(o.style);

        // Horizontal and vertical alignment are parsed apart and joined below. Left and middle are
        // the defaults, and Writer leaves out just these two.
        Qt::Alignment h = Qt::AlignLeft;
        const QString align = attr("align", QStringLiteral("left")).trimmed().toLower();
        if (align == QLatin1String("center"))
            h = Qt::AlignHCenter;
        else if (align == QLatin1String("right"))
            h = Qt::AlignRight;
        else if (align == QLatin1String("justify"))
            h = Qt::AlignJustify;
        else if (align != QLatin1String("left"))
            fail(QStringLiteral("align 应为 left、center、right 或 justify"));
        Qt::Alignment v = Qt::AlignVCenter;
        const QString valign = attr("valign", QStringLiteral("middle")).trimmed().toLower();
        if (valign == QLatin1String("top"))
            v = Qt::AlignTop;
        else if (valign == QLatin1String("bottom"))
            v = Qt::AlignBottom;
        else if (valign != QLatin1String("middle"))
            fail(QStringLiteral("valign 应为 top、middle 或 bottom"));
        o.style.alignment = h | v;
        o.style.wrap = boolean("wrap", false);
        o.style.padding = number("padding", o.style.padding);
        o.style.color = color("color", o.style.color);
        o.stretch = boolean("stretch", false);
        o.format = attr("format");
        o.borders = borders("border", {});
        o.penWidth = number("borderWidth", o.penWidth);
        o.penColor = color("borderColor", o.penColor);
        o.fill = color("fill", QColor());
        // Takes the content as it stands, blanks included, and moves to the end tag. A nested
        // element makes the reader record an error, which checkXml then throws.
        o.text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        checkXml();
        return o;
    }

    // Here `width` is the thickness of the pen. The extent comes from the two end points, which
    // may be negative.
    ReportObject readLine()
    {
        readAttributes({"name", "x1", "y1", "x2", "y2", "width", "color", "stretch"});
        ReportObject o;
        o.kind = ObjectKind::Line;
        o.name = attr("name");
        o.line = QLineF(number("x1", 0, true), number("y1", 0, true), number("x2", 0, true), number("y2", 0, true));
        // A line may run in any direction, while the rectangle needs a size that is not negative:
        // from (50,10) to (20,10) gives x 20, y 10, width 30, height 0. `line` itself keeps its
        // direction.
        o.rect = QRectF(o.line.p1(), o.line.p2()).normalized();
        o.penWidth = number("width", o.penWidth);
        o.penColor = color("color", o.penColor);
        o.stretch = boolean("stretch", false);
        m_xml.skipCurrentElement();
        return o;
    }

    ReportObject readFrame()
    {
        readAttributes({"name", "x", "y", "width", "height", "border", "borderWidth", "borderColor", "fill", "stretch"});
        ReportObject o;
        o.kind = ObjectKind::Frame;
        o.name = attr("name");
        o.rect = box();
        // A Frame has borders on four sides unless told otherwise, whereas a Text has none. Writer
        // tests for the same two defaults.
        o.borders = borders("border", Borders::all());
        o.penWidth = number("borderWidth", o.penWidth);
        o.penColor = color("borderColor", o.penColor);
        o.fill = color("fill", QColor());
        o.stretch = boolean("stretch", false);
        m_xml.skipCurrentElement();
        return o;
    }

    ReportObject readImage()
    {
        readAttributes({"name", "x", "y", "width", "height", "file", "field", "keepAspect"});
        ReportObject o;
        o.kind = ObjectKind::Image;
        o.name = attr("name");
        o.rect = box();
        o.imageFile = attr("file").trimmed();
        o.imageField = attr("field").trimmed();
        // Neither: a picture the program hands over by the object's name before layout.
        if (!o.imageFile.isEmpty() && !o.imageField.isEmpty())
            fail(QStringLiteral("Image 只能有 file 或 field 之一"));
        // With neither file nor field, the name is the only handle by which a picture can be
        // supplied, so it must not be empty.
        if (o.imageFile.isEmpty() && o.imageField.isEmpty() && o.name.isEmpty())
            fail(QStringLiteral("Image 需要 file、field 或 name"));
        o.keepAspect = boolean("keepAspect", true);
        m_xml.skipCurrentElement();
        return o;
    }

    ReportObject readBarcode()
    {
        readAttributes({"name", "x", "y", "width", "height", "type", "data", "showText", "font", "size", "bold", "level"});
        ReportObject o;
        o.kind = ObjectKind::Barcode;
        o.name = attr("name");
        o.rect = box();
        // Stored in upper case, so later comparisons such as the one with "QR" below need no case
        // handling. Writer restores the template spelling.
        o.symbology = attr("type", QStringLiteral("Code128")).trimmed().toUpper();
        bool known = false;
        for (const char *s : kSymbologies)
            known = known || o.symbology == QLatin1String(s);
        if (!known)
            fail(QStringLiteral("未知的条码类型 %1").arg(attr("type")));
        o.text = attr("data");
        // Must be set before readFont, which uses the present values as defaults.
        o.style.fontName = QStringLiteral("Arial");
        o.style.size = 8;
        readFont(o.style);
        o.style.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
        // The default depends on the type: text is shown under a barcode but not under a QR code.
        // The symbology has to be known by now.
        o.showText = boolean("showText", o.symbology != QLatin1String("QR"));
        o.qrLevel = attr("level", QStringLiteral("M")).trimmed().toUpper();
        // The length check is needed because contains() looks for a substring: "LM" occurs in
        // "LMQH" and would pass. The level is checked for the other barcode types too.
        if (o.qrLevel.size() != 1 || !QStringLiteral("LMQH").contains(o.qrLevel))
            fail(QStringLiteral("level 应为 L、M、Q 或 H"));
        m_xml.skipCurrentElement();
        return o;
    }

    QXmlStreamReader m_xml;
    QString m_source;
    // Attributes of the element read last, replaced as a whole by readAttributes.
    QHash<QString, QString> m_attrs;
};

// Writes what the parser reads, attributes in a fixed order, leaving out what equals the
// parser's default.
class Writer
{
public:
    // Output goes directly into `out`, which has to outlive the writer.
    explicit Writer(QByteArray *out) : m_xml(out)
    {
        m_xml.setAutoFormatting(true);
        m_xml.setAutoFormattingIndent(2);
    }

    // Bands come before groups here whatever the order in the loaded file was; parse() accepts
    // both orders and keeps the two in separate lists.
    void write(const ReportTemplate &tpl)
    {
        m_xml.writeStartDocument();
        m_xml.writeStartElement(QStringLiteral("LumoraReport"));
        m_xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
        if (!tpl.title.isEmpty())
            m_xml.writeAttribute(QStringLiteral("title"), tpl.title);
        writePage(tpl);
        for (const Band &band : tpl.bands)
            writeBand(band);
        for (const Group &group : tpl.groups) {
            m_xml.writeStartElement(QStringLiteral("Group"));
            m_xml.writeAttribute(QStringLiteral("by"), group.by);
            if (group.header)
                writeBand(*group.header);
            if (group.footer)
                writeBand(*group.footer);
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
        m_xml.writeEndDocument();
    }

private:
    // Gives the fewest digits that read back as the same double, so 215.9 is written as "215.9"
    // and repeated loading and saving does not shift positions.
    static QString number(double v)
    {
        if (v == 0)
            v = 0; // no "-0"
        return QString::number(v, 'g', QLocale::FloatingPointShortest);
    }

    // Opaque colours become #rrggbb, others #aarrggbb with the alpha in front. QColor::fromString,
    // which the parser uses, reads both.
    static QString colorText(const QColor &c)
    {
        return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
    }

    // Yields a form that Parser::borders understands: "all", "none", or a list such as "left,top".
    static QString bordersText(const Borders &b)
    {
        if (b == Borders::all())
            return QStringLiteral("all");
        if (!b.any())
            return QStringLiteral("none");
        QStringList sides;
        if (b.left)
            sides << QStringLiteral("left");
        if (b.top)
            sides << QStringLiteral("top");
        if (b.right)
            sides << QStringLiteral("right");
        if (b.bottom)
            sides << QStringLiteral("bottom");
        return sides.join(QLatin1Char(','));
    }

    void attr(const char *name, const QString &value) { m_xml.writeAttribute(QString::fromLatin1(name), value); }
    void num(const char *name, double value) { attr(name, number(value)); }
    // The fallback must be exactly what the parser assumes when the attribute is missing;
    // otherwise a value left out here would come back as a different one.
    void numUnless(const char *name, double value, double fallback)
    {
        if (value != fallback)
            num(name, value);
    }
    void textUnless(const char *name, const QString &value, const QString &fallback = {})
    {
        if (value != fallback)
            attr(name, value);
    }
    void flagUnless(const char *name, bool value, bool fallback)
    {
        if (value != fallback)
            attr(name, value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    void colorUnless(const char *name, const QColor &value, const QColor &fallback)
    {
        // An invalid colour has no text of its own: QColor would name it #000000, and "no fill"
        // would come back as black.
        if (value != fallback && value.isValid())
            attr(name, colorText(value));
    }

    void writePage(const ReportTemplate &tpl)
    {
        const PageSetup &page = tpl.page;
        m_xml.writeEmptyElement(QStringLiteral("Page"));
        // "Custom" is the spelling readPage stores. For a named paper the size is left out,
        // because readPage refuses width and height there.
        if (page.sizeName == QLatin1String("Custom")) {
            attr("size", QStringLiteral("custom"));
            // Writes the upright size and not paperSize(), since the orientation is written
            // separately and would otherwise be applied twice.
            num("width", page.portraitSize.width());
            num("height", page.portraitSize.height());
        } else {
            attr("size", page.sizeName);
        }
        attr("orientation", page.orientation == Orientation::Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
        // Margins, rows and copies are written even when they equal the defaults, so a saved
        // template keeps them if those defaults change.
        num("marginLeft", page.marginLeft);
        num("marginTop", page.marginTop);
        num("marginRight", page.marginRight);
        num("marginBottom", page.marginBottom);
        attr("allRows", QString::number(tpl.allRows));
        attr("copies", QString::number(tpl.copies));
    }

    void writeBand(const Band &band)
    {
        m_xml.writeStartElement(QStringLiteral("Band"));
        attr("kind", bandKindName(band.kind));
        num("height", band.height);
        if (band.kind == BandKind::MasterData)
            attr("dataset", band.dataset);
        for (const ReportObject &o : band.objects)
            writeObject(o);
        m_xml.writeEndElement();
    }

    void box(const ReportObject &o)
    {
        textUnless("name", o.name);
        num("x", o.rect.x());
        num("y", o.rect.y());
        num("width", o.rect.width());
        num("height", o.rect.height());
    }

    // The default font and size are parameters because Text starts from TextStyle's own values and
    // Barcode from Arial at 8.
    void font(const TextStyle &style, const QString &fontName, double size)
    {
        textUnless("font", style.fontName, fontName);
        numUnless("size", style.size, size);
        flagUnless("bold", style.bold, false);
        flagUnless("italic", style.italic, false);
        flagUnless("underline", style.underline, false);
    }

    void writeObject(const ReportObject &o)
    {
        // A fresh style supplies the same defaults readText starts from, so the two cannot drift
        // apart.
        const TextStyle defaults;
        switch (o.kind) {
        case ObjectKind::Text: {
            m_xml.writeStartElement(QStringLiteral("Text"));
            box(o);
            font(o.style, defaults.fontName, defaults.size);
            // The masks undo the `h | v` of readText so that each direction can be compared alone.
            // Left and middle fall through unwritten.
            const Qt::Alignment h = o.style.alignment & Qt::AlignHorizontal_Mask;
            const Qt::Alignment v = o.style.alignment & Qt::AlignVertical_Mask;
            if (h == Qt::AlignHCenter)
                attr("align", QStringLiteral("center"));
            else if (h == Qt::AlignRight)
                attr("align", QStringLiteral("right"));
            else if (h == Qt::AlignJustify)
                attr("align", QStringLiteral("justify"));
            if (v == Qt::AlignTop)
                attr("valign", QStringLiteral("top"));
            else if (v == Qt::AlignBottom)
                attr("valign", QStringLiteral("bottom"));
            flagUnless("wrap", o.style.wrap, false);
            flagUnless("stretch", o.stretch, false);
            textUnless("format", o.format);
            numUnless("padding", o.style.padding, defaults.padding);
            colorUnless("color", o.style.color, defaults.color);
            if (o.borders.any())
                attr("border", bordersText(o.borders));
            // This 0.2 and the black below have to match the pen of a newly made ReportObject,
            // which is what the parser falls back on. The same holds for Line and Frame.
            numUnless("borderWidth", o.penWidth, 0.2);
            colorUnless("borderColor", o.penColor, Qt::black);
            colorUnless("fill", o.fill, QColor());
            if (!o.text.isEmpty())
                m_xml.writeCharacters(o.text);
            m_xml.writeEndElement();
            break;
        }
        case ObjectKind::Line:
            m_xml.writeEmptyElement(QStringLiteral("Line"));
            textUnless("name", o.name);
            // The end points are enough: readLine works out the rectangle from them, and they keep
            // the line's direction.
            num("x1", o.line.x1());
            num("y1", o.line.y1());
            num("x2", o.line.x2());
            num("y2", o.line.y2());
            numUnless("width", o.penWidth, 0.2);
            colorUnless("color", o.penColor, Qt::black);
            flagUnless("stretch", o.stretch, false);
            break;
        case ObjectKind::Frame:
            m_xml.writeEmptyElement(QStringLiteral("Frame"));
            box(o);
            // The reverse of Text: four sides are left out, and a frame without borders must say
            // "none", or it would be loaded with all of them.
            if (o.borders != Borders::all())
                attr("border", bordersText(o.borders));
            numUnless("borderWidth", o.penWidth, 0.2);
            colorUnless("borderColor", o.penColor, Qt::black);
            colorUnless("fill", o.fill, QColor());
            flagUnless("stretch", o.stretch, false);
            break;
        case ObjectKind::Image:
            m_xml.writeEmptyElement(QStringLiteral("Image"));
            box(o);
            textUnless("file", o.imageFile);
            textUnless("field", o.imageField);
            flagUnless("keepAspect", o.keepAspect, true);
            break;
        case ObjectKind::Barcode: {
            m_xml.writeEmptyElement(QStringLiteral("Barcode"));
            box(o);
            QString type = o.symbology;
            // Looks up the template spelling at the same index, so CODE128 is written as
            // "Code128". A type not in the table is written unchanged.
            for (std::size_t i = 0; i < std::size(kSymbologies); ++i)
                if (o.symbology.compare(QLatin1String(kSymbologies[i]), Qt::CaseInsensitive) == 0)
                    type = QString::fromLatin1(kSymbologyNames[i]);
            attr("type", type);
            textUnless("data", o.text);
            // Repeats the default of readBarcode: showText="false" is written for a Code128 but
            // left out for a QR code.
            flagUnless("showText", o.showText, o.symbology.compare(QLatin1String("QR"), Qt::CaseInsensitive) != 0);
            font(o.style, QStringLiteral("Arial"), 8);
            textUnless("level", o.qrLevel, QStringLiteral("M"));
            break;
        }
        }
    }

    QXmlStreamWriter m_xml;
};

} // namespace

// `source` and `baseDir` are left out of the comparison, so the same template loaded from two
// places is equal.
bool ReportTemplate::operator==(const ReportTemplate &other) const
{
    return title == other.title && page == other.page && allRows == other.allRows && copies == other.copies
           && bands == other.bands && groups == other.groups;
}

// Writes what the object holds without checking it; saveFile does the checking.
QByteArray ReportTemplate::toBytes() const
{
    QByteArray out;
    Writer(&out).write(*this);
    return out;
}

// Checks the limits, builds the bytes, parses them as a trial and only then opens the file. A
// template refused on the way leaves an existing file untouched.
void ReportTemplate::saveFile(const QString &path) const
{
    const QString name = QFileInfo(path).fileName();
    // The trial parse would refuse these values too, but its message would speak of a line in a
    // file the user has not got yet.
    if (allRows < 0 || allRows > kMaxRowsPerPage)
        throw ReportError(QStringLiteral("报表模板[%1]无法保存：每页行数必须在0到%2之间").arg(name).arg(kMaxRowsPerPage));
    if (copies < 1 || copies > kMaxCopies)
        throw ReportError(QStringLiteral("报表模板[%1]无法保存：打印份数必须在1到%2之间").arg(name).arg(kMaxCopies));
    const QByteArray bytes = toBytes();
    // Never write a file that could not be loaded again.
    try {
        // The result is dropped; what counts is whether parsing throws. This applies the parser's
        // rules to templates built in code, such as the need for MasterData when there are groups.
        fromBytes(bytes, name);
    } catch (const TemplateError &e) {
        throw ReportError(QStringLiteral("报表模板[%1]无法保存：%2").arg(name, e.message()));
    }
    // QSaveFile writes to a temporary file and replaces the target on commit(), so a failed write
    // keeps the previous template.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(QStringLiteral("无法保存报表模板[%1]：%2").arg(path, file.errorString()));
    // A short write counts as failure, and commit() is then not reached.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw ReportError(QStringLiteral("无法保存报表模板[%1]：%2").arg(path, file.errorString()));
}

// Gives the spellings used in templates. They are accepted for `type` because readBarcode ignores
// case.
QStringList barcodeTypes()
{
    QStringList out;
    for (const char *name : kSymbologyNames)
        out << QString::fromLatin1(name);
    return out;
}

// Named papers only; "custom", which readPage also accepts, is not among them.
QStringList paperSizeNames()
{
    QStringList out;
    for (const auto &p : kPaperSizes)
        out << QString::fromLatin1(p.name);
    return out;
}

// The upright size, matched without regard to case. Names not in the table, "custom" among them,
// give nullopt; blanks around the name are not trimmed here.
std::optional<QSizeF> namedPaperSize(const QString &name)
{
    for (const auto &p : kPaperSizes)
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
            return p.size;
    return std::nullopt;
}

// Gives the spelling used in templates, or an empty string for a kind that has no row in the
// table.
QString bandKindName(BandKind kind)
{
    for (const auto &k : kBandNames)
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    return {};
}

// The path as given becomes the source named in error messages, while baseDir gets the file's
// folder as an absolute path, which does not depend on the working directory later on.
ReportTemplate ReportTemplate::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TemplateError(QStringLiteral("无法打开报表模板[%1]：%2").arg(path, file.errorString()));
    return fromBytes(file.readAll(), path, QFileInfo(path).absolutePath());
}

// The parser knows nothing of folders, so baseDir is set after it succeeds. TemplateError passes
// through to the caller, and no half-read template is returned.
ReportTemplate ReportTemplate::fromBytes(const QByteArray &bytes, const QString &sourceName, const QString &baseDir)
{
    ReportTemplate tpl = Parser(bytes, sourceName).parse();
    tpl.baseDir = baseDir;
    return tpl;
}

} // namespace lumora::report
