/*
 * Lays a report template out into pages of placed items, positioned in millimetres. ReportEngine
 * holds the template, datasets, pictures and hooks, and layout() hands them to a Layouter for one
 * run. prescan() reads the master rows for totals and group bounds, then lay() walks them again
 * and sends bands through flow(), which prepares a band at its own origin and moves it to the
 * cursor m_y on the last page. Field texts come from a dataset's current record, so the master
 * must stand on a row before that row's bands are prepared. The page count is filled in at the
 * end.
 */
#include "platform/report/layout.h"

#include "platform/db/dataset.h"
#include "platform/report/barcode.h"
#include "platform/report/display_format.h"
#include "platform/report/fonts.h"
#include "platform/report/text_expression.h"
#include "platform/report/text_metrics.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <unordered_map>

namespace lumora::report {

// Barcode captions also live in item.text but are left out here. Without a band the texts of all
// bands come back, in the order they were placed.
QStringList LaidOutPage::texts(std::optional<BandKind> band) const
{
    QStringList out;
    for (const PlacedItem &item : items)
        if (item.kind == ItemKind::Text && (!band || item.band == *band))
            out << item.text;
    return out;
}

// Names compare case-sensitively, and the first match in placing order wins; an object in a data
// band occurs once per row, which is what findAll() is for. The pointer leads into this page's
// items and is good only while that vector is unchanged.
const PlacedItem *LaidOutPage::find(const QString &name) const
{
    for (const PlacedItem &item : items)
        if (item.name == name)
            return &item;
    return nullptr;
}

std::vector<const PlacedItem *> LaidOutPage::findAll(const QString &name) const
{
    std::vector<const PlacedItem *> out;
    for (const PlacedItem &item : items)
        if (item.name == name)
            out.push_back(&item);
    return out;
}

// Only x is moved to paper coordinates; y stays relative to the band's top until place() adds the
// band's position. The text is still the raw template text, which prepare() replaces with the
// evaluated one.
PlacedItem placeAsWritten(const ReportObject &o, BandKind band, double marginLeft)
{
    PlacedItem item;
    item.band = band;
    item.name = o.name;
    item.rect = o.rect.translated(marginLeft, 0);
    item.style = o.style;
    item.borders = o.borders;
    item.penWidth = o.penWidth;
    item.penColor = o.penColor;
    item.fill = o.fill;
    switch (o.kind) {
    case ObjectKind::Text:
        item.kind = ItemKind::Text;
        item.text = o.text;
        break;
    case ObjectKind::Line:
        item.kind = ItemKind::Line;
        item.lineMm = o.line.translated(marginLeft, 0);
        break;
    case ObjectKind::Frame:
        item.kind = ItemKind::Frame;
        break;
    case ObjectKind::Image:
        item.kind = ItemKind::Image;
        item.keepAspect = o.keepAspect;
        break;
    case ObjectKind::Barcode:
        item.kind = ItemKind::Barcode;
        item.text = o.text;
        break;
    }
    return item;
}

// The first resolver that returns a value wins, even if the value is an empty string, so the order
// of the vector is the priority. Empty resolvers are skipped.
VariableResolver chainResolvers(std::vector<VariableResolver> resolvers)
{
    return [resolvers = std::move(resolvers)](const QString &name) -> std::optional<QString> {
        for (const VariableResolver &resolve : resolvers) {
            if (!resolve)
                continue;
            if (std::optional<QString> value = resolve(name))
                return value;
        }
        return std::nullopt;
    };
}

ReportEngine::ReportEngine(ReportTemplate tpl) : m_template(std::move(tpl)) {}

// Names match without regard to case, and registering a name again replaces its dataset. The
// dataset must still exist when layout() runs, because it is read only then.
void ReportEngine::registerDataset(const QString &name, db::Dataset *dataset)
{
    for (auto &entry : m_datasets) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = dataset;
            return;
        }
    }
    m_datasets.emplace_back(name, dataset);
}

// A picture set here takes precedence in image() over the object's own file or field.
void ReportEngine::setPicture(const QString &objectName, const QImage &picture)
{
    for (auto &entry : m_pictures) {
        if (entry.first.compare(objectName, Qt::CaseInsensitive) == 0) {
            entry.second = picture;
            return;
        }
    }
    m_pictures.emplace_back(objectName, picture);
}

namespace {

// Stands in for the page count until the last page is known; private-use characters never
// occur in data.
const QString kTotalPagesMarker = QStringLiteral("\uE000\uE001\uE002");

// Zero-based rows, half open: the fourth to sixth rows are {3, 6}. Record numbers of a dataset
// start at 1, hence the row + 1 passed to SetRecNo().
struct Range
{
    int begin = 0;
    int end = 0; // exclusive
};

// What a band's texts are evaluated against. range limits SUM and COUNT over the master, line is
// the one-based row number, with 0 printing nothing, and filler marks a blank row that only fills
// up a page.
struct Context
{
    BandKind kind = BandKind::ReportTitle;
    Range range;
    int line = 0;
    bool filler = false;
};

struct Prepared
{
    double height = 0;
    std::vector<PlacedItem> items; // x from the paper's edge, y from the band's top
};

} // namespace

// State of a single layout run. run() moves m_out away at its end, so an instance is used once.
class Layouter
{
public:
    explicit Layouter(ReportEngine &engine)
        : m_engine(engine), m_tpl(engine.m_template), m_paper(m_tpl.page.paperSize())
    {
        // The engine's setting wins over the template's. Above zero it is a fixed number of data
        // rows per page; zero or less lets rows flow until the page is full.
        m_rowsPerPage = engine.m_rowsPerPage.value_or(m_tpl.allRows);
        if (m_rowsPerPage < 0)
            m_rowsPerPage = 0;
    }

    LaidOutReport run()
    {
        if (m_rowsPerPage > kMaxRowsPerPage)
            fail(QStringLiteral("每页行数%1超过上限%2").arg(m_rowsPerPage).arg(kMaxRowsPerPage));
        const int copies = m_engine.m_copies.value_or(m_tpl.copies);
        if (copies > kMaxCopies)
            fail(QStringLiteral("打印份数%1超过上限%2").arg(copies).arg(kMaxCopies));
        m_out.title = m_tpl.title;
        m_out.page = m_tpl.page;
        m_out.copies = std::max(1, copies);

        const Band *masterBand = m_tpl.band(BandKind::MasterData);
        if (masterBand) {
            m_master = dataset(masterBand->dataset);
            if (!m_master)
                fail(QStringLiteral("数据集[%1]未注册").arg(masterBand->dataset));
            if (!m_master->Active())
                fail(QStringLiteral("数据集[%1]未打开").arg(masterBand->dataset));
            m_rows = m_master->RecordCount();
        }
        const int keepRecNo = m_master ? m_master->RecNo() : 0;
        // An exception from fail(), a resolver or the row callback must still put the master back
        // on the record the caller had selected.
        try {
            prescan();
            lay(masterBand);
        } catch (...) {
            restoreCursor(keepRecNo);
            throw;
        }
        restoreCursor(keepRecNo);

        // Only now is the count known. Stretching text was measured with the marker in place, so
        // the replacement no longer changes a height.
        const QString total = QString::number(m_out.pages.size());
        for (LaidOutPage &page : m_out.pages)
            for (PlacedItem &item : page.items)
                item.text.replace(kTotalPagesMarker, total);
        return std::move(m_out);
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        throw ReportError(QStringLiteral("报表[%1]：%2").arg(m_tpl.source, what));
    }

    // Also runs while an exception is passing, so it moves the cursor only to a record that exists
    // and leaves a closed dataset alone.
    void restoreCursor(int recNo)
    {
        if (m_master && m_master->Active() && recNo > 0 && recNo <= m_master->RecordCount())
            m_master->SetRecNo(recNo);
    }

    // Returns null for an unregistered name; the caller decides whether that is an error or, as
    // for a field in evaluate(), a reason to try a variable.
    db::Dataset *dataset(const QString &name) const
    {
        for (const auto &[registered, ds] : m_engine.m_datasets)
            if (registered.compare(name, Qt::CaseInsensitive) == 0)
                return ds;
        return nullptr;
    }

    bool isMaster(const QString &name) const
    {
        const Band *band = m_tpl.band(BandKind::MasterData);
        return m_master && band && band->dataset.compare(name, Qt::CaseInsensitive) == 0;
    }

    db::Field &field(db::Dataset &ds, const QString &dsName, const QString &fieldName) const
    {
        db::Field *f = ds.FindField(fieldName);
        if (!f)
            fail(QStringLiteral("数据集[%1]没有字段[%2]").arg(dsName, fieldName));
        return *f;
    }

    // Each distinct text is parsed once per run, since the same template text is evaluated again
    // for every row.
    const std::vector<TextPart> &parts(const QString &text)
    {
        auto it = m_parsed.find(text);
        if (it == m_parsed.end())
            it = m_parsed.emplace(text, parseText(text)).first;
        return it->second;
    }

    std::vector<const Band *> allBands() const
    {
        std::vector<const Band *> out;
        for (const Band &b : m_tpl.bands)
            out.push_back(&b);
        for (const Group &g : m_tpl.groups) {
            if (g.header)
                out.push_back(&*g.header);
            if (g.footer)
                out.push_back(&*g.footer);
        }
        return out;
    }

    // The master values every SUM and COUNT needs, and where each group begins and ends, read
    // once before anything is laid out; so a group header can show its group's total.
    void prescan()
    {
        // Must run before lay(), which looks up m_groupRanges for each row. It leaves the master
        // on its last row, so lay() sets the cursor again for every row.
        if (!m_master)
            return;
        for (const Band *band : allBands()) {
            for (const ReportObject &o : band->objects) {
                if (o.kind != ObjectKind::Text)
                    continue;
                for (const TextPart &p : parts(o.text)) {
                    if (p.kind != TextPart::Kind::Sum && p.kind != TextPart::Kind::Count)
                        continue;
                    // Other datasets are not cached; aggregate() reads them directly.
                    if (!isMaster(p.dataset))
                        continue;
                    // The lower-case key lets "Amount" and "amount" share one column, and
                    // aggregate() must build its key the same way.
                    const QString key = p.field.toLower();
                    if (m_columns.contains(key))
                        continue;
                    db::Field &f = field(*m_master, p.dataset, p.field);
                    // A null stays empty instead of becoming 0, because COUNT counts only the rows
                    // that have a value.
                    std::vector<std::optional<double>> values(m_rows);
                    for (int row = 0; row < m_rows; ++row) {
                        const QVariant v = m_master->ValueAt(row, f);
                        if (v.isValid() && !v.isNull())
                            values[row] = db::convert::toFloat(v);
                    }
                    m_columns.insert(key, std::move(values));
                }
            }
        }

        const int levels = int(m_tpl.groups.size());
        m_groupRanges.assign(levels, std::vector<Range>(m_rows));
        std::vector<QString> previous(levels);
        std::vector<int> start(levels, 0);
        for (int row = 0; row < m_rows; ++row) {
            m_master->SetRecNo(row + 1);
            bool outerChanged = row == 0;
            for (int level = 0; level < levels; ++level) {
                const QString key = evaluate(m_tpl.groups[level].by, QString(), Context{BandKind::GroupHeader, {0, m_rows}, row + 1});
                // A change at an outer level also ends the inner groups, even if their own key
                // stays the same. With groups by city and shop and the rows (A,1), (A,1), (B,1),
                // the third row starts a new shop group too, giving {0,2} and {2,3} at both
                // levels.
                const bool changed = outerChanged || key != previous[level];
                if (changed && row > 0)
                    closeGroup(level, start[level], row);
                if (changed)
                    start[level] = row;
                previous[level] = key;
                outerChanged = changed;
            }
        }
        // No later key change closes the groups still open after the last row, so they are closed
        // here.
        for (int level = 0; level < levels && m_rows > 0; ++level)
            closeGroup(level, start[level], m_rows);
    }

    // Stores the same range on every row of the group, so lay() can tell a group's first and last
    // row by comparing the row with begin and end.
    void closeGroup(int level, int begin, int end)
    {
        for (int row = begin; row < end; ++row)
            m_groupRanges[level][row] = Range{begin, end};
    }

    // The range applies only to the master; another dataset is always taken over all its records,
    // whatever band asks. Nulls count for neither result, and with no values both are 0.
    double aggregate(const TextPart &p, const Range &range, bool count)
    {
        double sum = 0;
        int n = 0;
        if (isMaster(p.dataset)) {
            const auto &values = m_columns[p.field.toLower()];
            for (int row = range.begin; row < range.end; ++row) {
                if (values[row]) {
                    sum += *values[row];
                    ++n;
                }
            }
        } else {
            db::Dataset *ds = dataset(p.dataset);
            if (!ds)
                fail(QStringLiteral("数据集[%1]未注册").arg(p.dataset));
            if (!ds->Active())
                fail(QStringLiteral("数据集[%1]未打开").arg(p.dataset));
            db::Field &f = field(*ds, p.dataset, p.field);
            for (int row = 0; row < ds->RecordCount(); ++row) {
                const QVariant v = ds->ValueAt(row, f);
                if (v.isValid() && !v.isNull()) {
                    sum += db::convert::toFloat(v);
                    ++n;
                }
            }
        }
        return count ? n : sum;
    }

    QString evaluate(const QString &text, const QString &format, const Context &ctx)
    {
        QString out;
        for (const TextPart &p : parts(text)) {
            switch (p.kind) {
            case TextPart::Kind::Literal:
                out += p.text;
                break;
            case TextPart::Kind::Page:
                // startPage() appends the page before it evaluates a band, so the size is the
                // current page's number.
                out += QString::number(m_out.pages.size());
                break;
            case TextPart::Kind::TotalPages:
                // run() replaces the marker once all pages exist.
                out += kTotalPagesMarker;
                break;
            case TextPart::Kind::Line:
                if (ctx.line > 0)
                    out += QString::number(ctx.line);
                break;
            case TextPart::Kind::Sum: {
                const double v = aggregate(p, ctx.range, false);
                // Without a format, rounding to ten decimals removes the noise of binary addition:
                // 0.1 + 0.2 prints as 0.3, not 0.30000000000000004.
                out += format.isEmpty() ? db::convert::floatText(roundHalfAway(v, 10)) : formatValue(v, format, db::convert::floatText(v));
                break;
            }
            case TextPart::Kind::Count: {
                const double v = aggregate(p, ctx.range, true);
                out += formatValue(v, format, QString::number(qint64(v)));
                break;
            }
            case TextPart::Kind::Field:
                // A field whose dataset is not registered falls through and is tried as a
                // variable. Once the dataset is known, a closed dataset or a missing field stops
                // the report instead.
                if (db::Dataset *ds = dataset(p.dataset)) {
                    if (!ds->Active())
                        fail(QStringLiteral("数据集[%1]未打开").arg(p.dataset));
                    db::Field &f = field(*ds, p.dataset, p.field);
                    // An empty dataset has no current record to read, so the field prints nothing.
                    if (!ds->IsEmpty())
                        out += formatValue(f.Value(), format, f.DisplayText());
                    break;
                }
                [[fallthrough]];
            case TextPart::Kind::Variable: {
                std::optional<QString> value;
                if (!p.name.isEmpty() && m_engine.m_resolver)
                    value = m_engine.m_resolver(p.name);
                // A resolved value is text, so a number or date format takes effect only if the
                // text reads as one. An unresolved name leaves the part's own text in the output.
                out += value ? formatValue(*value, format, *value) : p.text;
                break;
            }
            }
        }
        return out;
    }

    // Sources are tried in order: a picture set on the engine, then the file, then the dataset
    // field. An object with none of them gets an empty image, while a file that cannot be read
    // stops the report.
    QImage image(const ReportObject &o)
    {
        for (const auto &[name, picture] : m_engine.m_pictures)
            if (!o.name.isEmpty() && name.compare(o.name, Qt::CaseInsensitive) == 0)
                return picture;
        if (o.imageFile.isEmpty() && o.imageField.isEmpty())
            return {};
        if (!o.imageFile.isEmpty()) {
            const QString path = QFileInfo(o.imageFile).isAbsolute() ? o.imageFile : QDir(m_tpl.baseDir).filePath(o.imageFile);
            auto it = m_images.find(path);
            // Cached by full path, so an image in a data band is loaded once per run and not once
            // per row.
            if (it == m_images.end()) {
                QImage img(path);
                if (img.isNull())
                    fail(QStringLiteral("图片[%1]无法读取").arg(path));
                it = m_images.insert(path, img);
            }
            return *it;
        }
        // The brackets turn the bare field reference into a text expression, so the ordinary
        // parser can read it. Anything but exactly one field part is rejected.
        const std::vector<TextPart> &ref = parts(QLatin1Char('[') + o.imageField + QLatin1Char(']'));
        if (ref.size() != 1 || ref[0].kind != TextPart::Kind::Field)
            fail(QStringLiteral("图片字段[%1]应写成 数据集.\"字段\"").arg(o.imageField));
        db::Dataset *ds = dataset(ref[0].dataset);
        if (!ds)
            fail(QStringLiteral("数据集[%1]未注册").arg(ref[0].dataset));
        if (!ds->Active())
            fail(QStringLiteral("数据集[%1]未打开").arg(ref[0].dataset));
        db::Field &f = field(*ds, ref[0].dataset, ref[0].field);
        if (ds->IsEmpty() || f.IsNull())
            return {};
        return QImage::fromData(f.AsBytes());
    }

    // Needs the item's final rectangle, since the modules are scaled to it. Empty data leaves the
    // item without bars or caption.
    void placeBarcode(PlacedItem &item, const ReportObject &o, const QString &data)
    {
        if (data.isEmpty())
            return;
        EncodedSymbol symbol = encodeBarcode(o.symbology, data, o.qrLevel);
        // The fallback symbology is tried only after the object's own has failed, and it replaces
        // the result only if it succeeds. If both fail, the first error is the one reported, and
        // the raw data is shown across the whole rectangle.
        if (!symbol.error.isEmpty() && !m_engine.m_barcodeFallback.isEmpty()) {
            EncodedSymbol fallback = encodeBarcode(m_engine.m_barcodeFallback, data, o.qrLevel);
            if (fallback.error.isEmpty())
                symbol = std::move(fallback);
        }
        if (!symbol.error.isEmpty()) {
            item.error = symbol.error;
            item.text = data;
            item.textRect = item.rect;
            return;
        }
        QRectF bars = item.rect;
        if (o.showText) {
            item.text = symbol.text;
            // The caption takes one line from the bottom and the bars keep the rest. In a
            // rectangle no higher than that line nothing is left for bars, and the check below
            // returns with the caption alone.
            const double textHeight = std::min(bars.height(), lineHeightMm(o.style));
            item.textRect = QRectF(bars.left(), bars.bottom() - textHeight, bars.width(), textHeight);
            bars.setBottom(item.textRect.top());
        }
        if (symbol.size.isEmpty() || bars.isEmpty())
            return;
        double sx = bars.width() / symbol.size.width();
        double sy = bars.height() / symbol.size.height();
        QPointF origin = bars.topLeft();
        if (symbol.square) {
            // A square symbol keeps its proportions and is centred. A 21 by 21 symbol in a 30 by
            // 20 mm box is scaled by 20/21 to 20 by 20 mm and shifted 5 mm to the right; other
            // symbols fill the box in both directions.
            sx = sy = std::min(sx, sy);
            origin += QPointF((bars.width() - sx * symbol.size.width()) / 2, (bars.height() - sy * symbol.size.height()) / 2);
        }
        for (const QRectF &m : symbol.modules)
            item.modules.emplace_back(origin.x() + m.x() * sx, origin.y() + m.y() * sy, m.width() * sx, m.height() * sy);
    }

    // Works in two passes, because how far a band grows is known only after all its texts are
    // measured. The first evaluates the objects and finds the largest growth, the second gives
    // that growth to every stretching object. Two 5 mm texts that need 9 and 7 mm both become 9 mm
    // high, and the band grows by 4. Growth starts at 0, so a short text never shrinks a band.
    Prepared prepare(const Band &band, const Context &ctx)
    {
        Prepared out;
        double growth = 0;
        for (const ReportObject &o : band.objects) {
            // A blank row keeps its lines, frames and empty text boxes, so its ruling matches the
            // data rows.
            if (ctx.filler && (o.kind == ObjectKind::Image || o.kind == ObjectKind::Barcode))
                continue;
            PlacedItem item = placeAsWritten(o, band.kind, m_tpl.page.marginLeft);
            item.line = ctx.filler || band.kind != BandKind::MasterData ? 0 : ctx.line;
            item.filler = ctx.filler;
            switch (o.kind) {
            case ObjectKind::Text:
                item.text = ctx.filler ? QString() : evaluate(o.text, o.format, ctx);
                if (o.stretch && !item.text.isEmpty())
                    growth = std::max(growth, textHeightMm(o.style, o.rect.width(), item.text) - o.rect.height());
                break;
            case ObjectKind::Line:
            case ObjectKind::Frame:
                break;
            case ObjectKind::Image:
                item.image = image(o);
                break;
            case ObjectKind::Barcode:
                item.text = evaluate(o.text, QString(), ctx);
                break;
            }
            out.items.push_back(std::move(item));
        }

        out.height = band.height + growth;
        size_t index = 0;
        for (const ReportObject &o : band.objects) {
            if (ctx.filler && (o.kind == ObjectKind::Image || o.kind == ObjectKind::Barcode))
                continue;
            // index pairs objects with items, so this loop must skip exactly the objects the first
            // one skipped.
            PlacedItem &item = out.items[index++];
            if (o.stretch && growth > 0) {
                item.rect.setHeight(item.rect.height() + growth);
                if (o.kind == ObjectKind::Line) {
                    // A rule across the band stays at its bottom; an upright one reaches it.
                    QLineF &l = item.lineMm;
                    if (qFuzzyCompare(l.y1(), l.y2()))
                        l.translate(0, growth);
                    else if (l.y1() > l.y2())
                        l.setP1(l.p1() + QPointF(0, growth));
                    else
                        l.setP2(l.p2() + QPointF(0, growth));
                }
            }
            if (o.kind == ObjectKind::Barcode) {
                // Barcodes wait for the second pass so that their bars fit the grown rectangle.
                // Until here item.text carried the data to encode; placeBarcode() sets the text to
                // be shown.
                const QString data = item.text;
                item.text.clear();
                placeBarcode(item, o, data);
            }
        }
        return out;
    }

    // Turns band coordinates into page coordinates and moves the items to the last page. Every
    // part with a position has to be shifted here: rectangle, caption, line and barcode modules.
    void place(Prepared &&band, double top)
    {
        LaidOutPage &page = m_out.pages.back();
        for (PlacedItem &item : band.items) {
            item.rect.translate(0, top);
            item.textRect.translate(0, top);
            item.lineMm.translate(0, top);
            for (QRectF &m : item.modules)
                m.translate(0, top);
            page.items.push_back(std::move(item));
        }
    }

    // Places a band at the cursor; a band that does not fit below what the page holds already
    // goes to a new page.
    void flow(const Band &band, const Context &ctx, bool mayBreak = true)
    {
        // The band is prepared again after a break, because its page number may have changed.
        // Without m_bodyStarted a band taller than the page would cause a break even on a fresh
        // page and leave a page with nothing but headings. The small tolerance keeps rounding
        // error from pushing out a band that fits exactly.
        Prepared prepared = prepare(band, ctx);
        if (mayBreak && m_bodyStarted && m_y + prepared.height > m_limit + 1e-6) {
            newPage();
            prepared = prepare(band, ctx);
        }
        // Saved first, because place() takes over the prepared band.
        const double height = prepared.height;
        place(std::move(prepared), m_y);
        m_y += height;
    }

    // An empty range stands for all master rows, so titles, headings and the summary total the
    // whole report. A caller that means "no rows" has to build its Context directly, as endPage()
    // does.
    Context context(BandKind kind, Range range = {}) const
    {
        return Context{kind, range.end > range.begin ? range : Range{0, m_rows}, m_lastLine, false};
    }

    // The page is appended first because evaluate() reads the page number from the page count and
    // place() writes to the last page. The bands placed here may not break, so startPage() cannot
    // re-enter itself through flow().
    void startPage()
    {
        m_out.pages.emplace_back();
        LaidOutPage &page = m_out.pages.back();
        page.number = int(m_out.pages.size());
        m_y = m_tpl.page.marginTop;
        const Band *footer = m_tpl.band(BandKind::PageFooter);
        m_limit = m_paper.height() - m_tpl.page.marginBottom - (footer ? footer->height : 0);
        // Starts empty at the next row to be printed and grows as lay() places rows. With ten rows
        // per page the second page begins as {10, 10} and ends as {10, 20}.
        m_pageRange = Range{m_nextRow, m_nextRow};
        m_bodyStarted = false;
        if (page.number == 1)
            if (const Band *title = m_tpl.band(BandKind::ReportTitle))
                flow(*title, context(BandKind::ReportTitle), false);
        for (BandKind kind : {BandKind::PageHeader, BandKind::ColumnHeader})
            if (const Band *band = m_tpl.band(kind))
                flow(*band, context(kind), false);
    }

    void endPage()
    {
        const Band *footer = m_tpl.band(BandKind::PageFooter);
        if (!footer)
            return;
        // The page's own rows, or none at all on a page that holds only a summary.
        Context ctx{BandKind::PageFooter, m_pageRange, m_lastLine, false};
        Prepared prepared = prepare(*footer, ctx);
        // Measured up from the bottom margin, so a footer that has grown extends upwards.
        const double top = m_paper.height() - m_tpl.page.marginBottom - prepared.height;
        place(std::move(prepared), top);
    }

    void newPage()
    {
        endPage();
        startPage();
    }

    // Evaluates the row only if one of its objects can stretch; otherwise the height written in
    // the template already holds.
    double rowHeight(const Band &band, const Context &ctx)
    {
        for (const ReportObject &o : band.objects)
            if (o.stretch)
                return prepare(band, ctx).height;
        return band.height;
    }

    // Without a master band the loop is skipped, and the report consists of title, headings,
    // summary and footer. For each row the order is page break, group headers, row callback, the
    // row itself, then group footers.
    void lay(const Band *masterBand)
    {
        startPage();
        const int levels = int(m_tpl.groups.size());
        for (int row = 0; masterBand && row < m_rows; ++row) {
            m_master->SetRecNo(row + 1);
            const Context rowCtx{BandKind::MasterData, {0, m_rows}, row + 1, false};

            // The outermost group that begins on this row. Inner groups begin wherever an outer
            // one does, so every level from here inwards needs its header; the value levels means
            // none does.
            int firstHeader = levels;
            for (int level = levels - 1; level >= 0; --level)
                if (m_groupRanges[level][row].begin == row)
                    firstHeader = level;

            if (m_rowsPerPage > 0) {
                // With a fixed number of rows the break depends on the count alone, and the height
                // left on the page is not consulted.
                if (m_out.pages.back().dataRows == m_rowsPerPage)
                    newPage();
            } else if (m_bodyStarted) {
                // The row and all headers opening on it must fit together, or a header would be
                // stranded at the foot of a page. With the cursor at 250, the limit at 270, a
                // header of 8 and a row of 15, the sum is 273 and both go to a new page.
                double needed = rowHeight(*masterBand, rowCtx);
                for (int level = firstHeader; level < levels; ++level)
                    if (const auto &header = m_tpl.groups[level].header)
                        needed += prepare(*header, context(BandKind::GroupHeader, m_groupRanges[level][row])).height;
                if (m_y + needed > m_limit + 1e-6)
                    newPage();
            }

            for (int level = firstHeader; level < levels; ++level) {
                if (const auto &header = m_tpl.groups[level].header) {
                    // No break is allowed here, because the decision above already covered the
                    // headers together with their row.
                    flow(*header, context(BandKind::GroupHeader, m_groupRanges[level][row]), false);
                    m_bodyStarted = true;
                }
            }

            // Called with the one-based row number and whether it is the first row. The group
            // headers are already placed, so anything the callback changes shows from the row's
            // own texts onwards.
            if (m_engine.m_beforeRow)
                m_engine.m_beforeRow(row + 1, row == 0);
            m_master->SetRecNo(row + 1); // the callback may have moved it

            flow(*masterBand, rowCtx, false);
            m_out.pages.back().dataRows++;
            // Updated only after the row is placed, so a page closed to make room for this row
            // does not count it in its footer totals.
            m_pageRange.end = row + 1;
            m_nextRow = row + 1;
            m_lastLine = row + 1;
            m_bodyStarted = true;

            // Footers run from the innermost group outwards, the reverse of the headers. Unlike
            // headers they may move to a new page on their own.
            for (int level = levels - 1; level >= 0; --level) {
                const Range group = m_groupRanges[level][row];
                if (group.end == row + 1)
                    if (const auto &footer = m_tpl.groups[level].footer)
                        flow(*footer, context(BandKind::GroupFooter, group));
            }
        }

        if (masterBand && m_rowsPerPage > 0) {
            // 23 rows at 10 per page leave 3 on the last page and give 7 blanks, while 20 rows
            // give none. No rows at all needs its own case, since the remainder would be 0 there
            // as well and the form would come out without any rows.
            const int blanks = m_rows == 0 ? m_rowsPerPage : (m_rowsPerPage - m_rows % m_rowsPerPage) % m_rowsPerPage;
            for (int i = 0; i < blanks; ++i) {
                flow(*masterBand, Context{BandKind::MasterData, {0, m_rows}, 0, true}, false);
                m_out.pages.back().fillerRows++;
            }
        }

        if (const Band *summary = m_tpl.band(BandKind::Summary))
            flow(*summary, context(BandKind::Summary));
        // newPage() closes the earlier pages; the last one has no successor and is closed here.
        endPage();
    }

    ReportEngine &m_engine;
    const ReportTemplate &m_tpl;
    // Initialised from m_tpl, so it has to stay declared after it.
    const QSizeF m_paper;
    int m_rowsPerPage = 0;
    LaidOutReport m_out;

    db::Dataset *m_master = nullptr;
    int m_rows = 0;
    QHash<QString, std::vector<std::optional<double>>> m_columns; // lower-case master field
    std::vector<std::vector<Range>> m_groupRanges;                // [level][row]
    // A node-based map on purpose of reference stability: parts() returns references to its
    // values, and these stay valid when later texts are added.
    std::unordered_map<QString, std::vector<TextPart>> m_parsed;
    QHash<QString, QImage> m_images;

    double m_y = 0;
    double m_limit = 0;
    Range m_pageRange;
    // First row not yet printed, zero-based; it tells startPage() where the new page's range
    // begins.
    int m_nextRow = 0;
    int m_lastLine = 0;
    // Cleared by startPage() and set by the first group header or data row. While it is false a
    // break would gain no room.
    bool m_bodyStarted = false;
};

// Each call uses a new Layouter, so parsed texts, loaded images and totals are not carried from
// one layout to the next.
LaidOutReport ReportEngine::layout()
{
    return Layouter(*this).run();
}

} // namespace lumora::report
