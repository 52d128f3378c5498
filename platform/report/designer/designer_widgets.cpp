/*
 * Draws the report's bands as stacked strips of paper and turns mouse and keyboard input into
 * edits of the shared DesignerModel, and shows the selected objects' attributes in a table of
 * editors. Neither widget keeps a copy of the template: both read the model when they paint or
 * rebuild, and listen to its changed and selectionChanged signals. On the canvas, hitTest decides
 * what a press means, the press records the starting state, moves compute from that state, and the
 * release closes the step. The canvas works in pixels, the model in millimetres relative to a
 * band's content area, and m_scale converts between them.
 */
#include "platform/report/designer/designer_widgets.h"

#include "platform/report/render.h"
#include "platform/ui/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace lumora::report::designer {

namespace {

// These sizes are screen pixels and are not multiplied by m_scale, so strips and handles look the
// same at any scale. sizeHint, bandArea, hitTest and painting all rely on them.
constexpr double kStrip = 18; // px: a band's name strip
constexpr double kTop = 8;    // px above the first band
constexpr double kHandle = 6; // px: the resize handle's side

} // namespace

// A kind without an entry in the table falls back to its bandKindName.
QString bandTitle(BandKind kind)
{
    static const struct
    {
        BandKind kind;
        const char *caption;
    } captions[] = {
        {BandKind::ReportTitle, "报表标题"}, {BandKind::PageHeader, "页眉"},     {BandKind::ColumnHeader, "栏目标题"},
        {BandKind::GroupHeader, "分组头"},   {BandKind::MasterData, "数据区"},   {BandKind::GroupFooter, "分组尾"},
        {BandKind::Summary, "报表合计"},     {BandKind::PageFooter, "页脚"},
    };
    for (const auto &c : captions)
        if (c.kind == kind)
            return QString::fromUtf8(c.caption);
    return bandKindName(kind);
}

namespace {

// Adds the dataset for the master band and the grouping expression for a group's header or footer.
// The range check covers group -1, which marks bands outside groups and must not index tpl.groups.
QString bandCaption(const BandRef &ref, const Band &band, const ReportTemplate &tpl)
{
    QString text = bandTitle(band.kind) + QStringLiteral(" %1").arg(bandKindName(band.kind));
    if (band.kind == BandKind::MasterData)
        text += QStringLiteral("：%1").arg(band.dataset);
    if (ref.group >= 0 && ref.group < int(tpl.groups.size()))
        text += QStringLiteral("：%1").arg(tpl.groups[ref.group].by);
    text += QStringLiteral("  高%1mm").arg(band.height);
    return text;
}

// Projects p onto the line as a fraction t and clamps it to the segment, so beyond an end the
// distance is taken to that end. For a line from (0,0) to (10,0) and p at (13,4), t is 1.3,
// clamped to 1, and the result is 5. A line of zero length uses t = 0, which avoids dividing by
// zero.
double distanceToSegment(QPointF p, QLineF line)
{
    const QPointF d = line.p2() - line.p1();
    const double len2 = d.x() * d.x() + d.y() * d.y();
    double t = len2 == 0 ? 0 : ((p - line.p1()).x() * d.x() + (p - line.p1()).y() * d.y()) / len2;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF q = line.p1() + t * d;
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

} // namespace

// ---- canvas ----------------------------------------------------------------------------

DesignCanvas::DesignCanvas(DesignerModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("DesignCanvas"));
    // Lets the canvas take focus by click or Tab; without focus keyPressEvent would get no arrow
    // or Delete keys.
    setFocusPolicy(Qt::StrongFocus);
    // Move events must arrive with no button held, or the hover cursor would not follow what lies
    // under the mouse.
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xb0, 0xb0, 0xb0));
    setPalette(pal);
    connect(&m_model, &DesignerModel::changed, this, &DesignCanvas::relayout);
    connect(&m_model, &DesignerModel::selectionChanged, this, qOverload<>(&QWidget::update));
    relayout();
}

// An edit can change band heights or the page width, so the size is worked out again. The explicit
// update is needed because a resize to the same size repaints nothing.
void DesignCanvas::relayout()
{
    resize(sizeHint());
    update();
}

// Must add up the bands the same way as bandArea. At 4 px per mm, bands of 10 and 20 mm give 8 +
// (18 + 40) + (18 + 80) = 164, plus 32 px of room below the last band.
QSize DesignCanvas::sizeHint() const
{
    double height = kTop;
    for (const BandRef &ref : m_model.bands())
        height += kStrip + m_model.band(ref)->height * m_scale;
    return QSize(int(m_model.reportTemplate().page.paperSize().width() * m_scale) + 2, int(height + kTop * 4));
}

// The band's content area in pixels, between the page margins and below its name strip. It is
// found by stacking the bands from the top: at 4 px per mm, a second band after one of 10 mm
// starts at y = 8 + 18 + 40 + 18 = 84. A band that is not in the template gives an empty
// rectangle.
QRectF DesignCanvas::bandArea(const BandRef &band) const
{
    const PageSetup &page = m_model.reportTemplate().page;
    double y = kTop;
    for (const BandRef &ref : m_model.bands()) {
        y += kStrip;
        const double h = m_model.band(ref)->height * m_scale;
        if (ref == band)
            return QRectF(page.marginLeft * m_scale, y, page.contentWidth() * m_scale, h);
        y += h;
    }
    return {};
}

QPoint DesignCanvas::pixelOf(const BandRef &band, QPointF mm) const
{
    const QRectF area = bandArea(band);
    return QPointF(area.left() + mm.x() * m_scale, area.top() + mm.y() * m_scale).toPoint();
}

QRectF DesignCanvas::objectPixels(const BandRef &band, const ReportObject &o) const
{
    const QRectF area = bandArea(band);
    return QRectF(area.left() + o.rect.x() * m_scale, area.top() + o.rect.y() * m_scale, o.rect.width() * m_scale,
                  o.rect.height() * m_scale);
}

// Tests in order of priority: handles of selected objects, then for each band its bottom edge, its
// strip and its content. An empty band in the result means nothing was hit. The mm position is
// filled in only for a hit in the content.
DesignCanvas::Hit DesignCanvas::hitTest(QPointF pixel) const
{
    Hit hit;
    // A selected object's handle wins over everything under it.
    for (const ObjectRef &ref : m_model.selection()) {
        const ReportObject *o = m_model.object(ref);
        // Lines have no resize handle; paintBand marks their ends instead.
        if (!o || o->kind == ObjectKind::Line)
            continue;
        const QRectF r = objectPixels(ref.band, *o);
        // The handle is centred on the corner, so half of it lies outside the object: a corner at
        // (100, 50) is grabbed from 97 to 103 and from 47 to 53. paintBand draws it with the same
        // formula, so change both together.
        const QRectF handle(r.bottomRight() - QPointF(kHandle / 2, kHandle / 2), QSizeF(kHandle, kHandle));
        if (handle.contains(pixel)) {
            hit.band = ref.band;
            hit.object = ref;
            hit.handle = true;
            return hit;
        }
    }
    for (const BandRef &ref : m_model.bands()) {
        const QRectF area = bandArea(ref);
        const QRectF strip(0, area.top() - kStrip, width(), kStrip);
        // The edge reaches 3 px to either side, so it also covers the top of the next band's
        // strip, and wins there because this band is tested first. The second condition keeps a
        // band of zero height from losing the lower part of its own strip to the edge.
        if (std::abs(pixel.y() - area.bottom()) <= 3 && pixel.y() >= area.top() + 1) {
            hit.band = ref;
            hit.bottomEdge = true;
            return hit;
        }
        if (strip.contains(pixel)) {
            hit.band = ref;
            hit.strip = true;
            return hit;
        }
        // Only y is checked, so a click in a page margin still belongs to the band. Its x in mm is
        // then outside the content, for example -5 when the click is 20 px left of the area at 4
        // px per mm.
        if (pixel.y() >= area.top() && pixel.y() < area.bottom()) {
            hit.band = ref;
            hit.mm = QPointF((pixel.x() - area.left()) / m_scale, (pixel.y() - area.top()) / m_scale);
            const Band *b = m_model.band(ref);
            // Searched from the end, so where objects overlap the later one in the band's list is
            // picked.
            for (int i = int(b->objects.size()) - 1; i >= 0; --i) {
                const ReportObject &o = b->objects[i];
                // A line is hit within 1 mm of its segment, since its box may have no width or
                // height to click on. The tolerance is in mm and so grows on screen with the
                // scale.
                const bool inside = o.kind == ObjectKind::Line ? distanceToSegment(hit.mm, o.line) <= 1.0
                                                               : o.rect.contains(hit.mm);
                if (inside) {
                    hit.object = ObjectRef{ref, i};
                    break;
                }
            }
            return hit;
        }
    }
    return hit;
}

// Works in two passes: the engine's painter first draws what it can show as printed, then
// placeholders, outlines and selection marks go on top in widget pixels.
void DesignCanvas::paintBand(QPainter &painter, const BandRef &ref, const Band &band, const QRectF &area)
{
    const PageSetup &page = m_model.reportTemplate().page;
    // The band's objects as they print, expressions as written; the engine's painter draws them.
    LaidOutPage items;
    for (const ReportObject &o : band.objects) {
        // Pictures and barcodes are drawn as placeholders below.
        if (o.kind != ObjectKind::Image && o.kind != ObjectKind::Barcode)
            items.items.push_back(placeAsWritten(o, band.kind, page.marginLeft));
    }
    painter.save();
    // Only y is shifted: the left margin was already handed to placeAsWritten, whereas
    // objectPixels below gets it from bandArea.
    painter.translate(0, area.top());
    paintPage(painter, items, m_scale, m_scale);
    painter.restore();

    painter.save();
    for (int i = 0; i < int(band.objects.size()); ++i) {
        const ReportObject &o = band.objects[i];
        const QRectF r = objectPixels(ref, o);
        if (o.kind == ObjectKind::Image || o.kind == ObjectKind::Barcode) {
            painter.setPen(QPen(Qt::darkGray, 1));
            painter.fillRect(r, QColor(0xf4, 0xf4, 0xf4));
            painter.drawRect(r);
            QString label;
            if (o.kind == ObjectKind::Image) {
                // Labelled with the file if there is one, else the field, else the object's name.
                label = QStringLiteral("图片 ") + (!o.imageFile.isEmpty() ? o.imageFile : !o.imageField.isEmpty() ? o.imageField : o.name);
            } else {
                // The stripes only suggest a barcode and do not encode the text. The width is cut
                // into 3 px slots and every second one is filled, alternately 2 and 1 px wide: 30
                // px gives 10 slots and bars at offsets 1, 7, 13, 19 and 25.
                const int bars = std::max(1, int(r.width() / 3));
                for (int b = 0; b < bars; b += 2)
                    painter.fillRect(QRectF(r.left() + b * 3 + 1, r.top() + 2, (b % 4 == 0) ? 2 : 1, r.height() * 0.6), Qt::black);
                label = o.symbology + QLatin1Char(' ') + o.text;
            }
            painter.drawText(r.adjusted(2, 0, -2, -1), Qt::AlignBottom | Qt::AlignLeft | Qt::TextSingleLine, label);
        } else if (o.kind == ObjectKind::Text && !o.borders.any()) {
            // Text without borders gets a dotted outline, so that an empty or short one can still
            // be seen and grabbed.
            painter.setPen(QPen(QColor(0x99, 0x99, 0x99), 1, Qt::DotLine));
            painter.drawRect(r);
        }
        if (m_model.isSelected({ref, i})) {
            painter.setPen(QPen(QColor(0x1e, 0x64, 0xd0), 1, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            if (o.kind == ObjectKind::Line) {
                const QPointF p1 = pixelOf(ref, o.line.p1()), p2 = pixelOf(ref, o.line.p2());
                painter.drawRect(QRectF(p1 - QPointF(2, 2), QSizeF(4, 4)));
                painter.drawRect(QRectF(p2 - QPointF(2, 2), QSizeF(4, 4)));
            } else {
                painter.fillRect(r, QColor(0x1e, 0x64, 0xd0, 0x40));
                painter.drawRect(r.adjusted(-1, -1, 1, 1));
                painter.fillRect(QRectF(r.bottomRight() - QPointF(kHandle / 2, kHandle / 2), QSizeF(kHandle, kHandle)),
                                 QColor(0x1e, 0x64, 0xd0));
            }
        }
    }
    painter.restore();
}

// Repaints all bands from the model on each call. The order matters: the paper covers what is
// below it, the grid and margins go on the paper, and the objects over both.
void DesignCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ReportTemplate &tpl = m_model.reportTemplate();
    const double paperWidth = tpl.page.paperSize().width() * m_scale;
    for (const BandRef &ref : m_model.bands()) {
        const Band &band = *m_model.band(ref);
        const QRectF area = bandArea(ref);
        const QRectF strip(0, area.top() - kStrip, paperWidth, kStrip);
        painter.fillRect(strip, QColor(0xdd, 0xe6, 0xf0));
        painter.setPen(Qt::black);
        painter.drawText(strip.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, bandCaption(ref, band, tpl));
        painter.fillRect(QRectF(0, area.top(), paperWidth, area.height()), Qt::white);
        // The grid, where it is not too dense to see.
        const double step = m_model.gridStep() * m_scale;
        // Vertical lines only, starting at the left margin where band x is 0. At 4 px per mm a 1
        // mm grid is 4 px and stays hidden, while a 2 mm grid is 8 px and shows.
        if (step >= 8) {
            painter.setPen(QColor(0xe4, 0xe4, 0xe4));
            for (double x = area.left(); x <= area.right(); x += step)
                painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        }
        painter.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 1, Qt::DashLine));
        painter.drawLine(QPointF(area.left(), area.top()), QPointF(area.left(), area.bottom()));
        painter.drawLine(QPointF(area.right(), area.top()), QPointF(area.right(), area.bottom()));
        painter.save();
        // Objects may reach past their band; the clip stops them painting over the strips and
        // bands around it.
        painter.setClipRect(QRectF(0, area.top(), paperWidth, area.height() + 1));
        paintBand(painter, ref, band, area);
        painter.restore();
        painter.setPen(QPen(Qt::darkGray, 1));
        painter.drawLine(QPointF(0, area.bottom()), QPointF(paperWidth, area.bottom()));
    }
    if (m_drag == Drag::Rubber) {
        painter.setPen(QPen(QColor(0x1e, 0x64, 0xd0), 1, Qt::DotLine));
        // Normalized because the mouse may have gone up or left of the point where it was pressed.
        painter.drawRect(QRectF(m_pressPixel, QPointF(m_lastPixel)).normalized());
    }
}

// Chooses which drag begins and stores what the move handler needs for it. Each branch that calls
// beginGesture also sets m_drag, which is how the release knows to call endGesture.
void DesignCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus();
    const Hit hit = hitTest(event->position());
    // Stays fixed for the whole drag: moves measure the total offset from here, not the step since
    // the last event.
    m_pressPixel = event->position();
    m_lastPixel = event->position().toPoint();
    m_drag = Drag::None;
    if (!hit.band)
        return;
    emit bandClicked(*hit.band);
    const bool adding = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    if (hit.bottomEdge) {
        m_drag = Drag::BandHeight;
        m_dragBand = *hit.band;
        m_originalHeight = m_model.band(m_dragBand)->height;
        m_model.beginGesture();
        return;
    }
    if (hit.object) {
        // The handle comes before the modifier test, so pressing it with Shift or Ctrl still
        // resizes.
        if (hit.handle) {
            m_drag = Drag::Resize;
        } else if (adding) {
            // Returns with m_drag at None, so adding or removing an object does not also start a
            // move.
            m_model.toggle(*hit.object);
            return;
        } else {
            // Pressing an object that is already selected keeps the whole selection, so several
            // objects can be dragged together.
            if (!m_model.isSelected(*hit.object))
                m_model.select(*hit.object);
            m_drag = Drag::Move;
        }
        // Each move recomputes geometry from these rectangles, so rounding to the grid does not
        // add up over the many events of one drag.
        m_originals.clear();
        for (const ObjectRef &ref : m_model.selection())
            m_originals.emplace_back(ref, m_model.object(ref)->rect);
        m_model.beginGesture();
        return;
    }
    // A plain press on a strip or on empty paper drops the selection. With Shift or Ctrl it stays,
    // so a rubber band can add to it.
    if (!adding)
        m_model.clearSelection();
    if (!hit.strip) {
        m_drag = Drag::Rubber;
        m_dragBand = *hit.band;
    }
}

void DesignCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drag == Drag::None) {
        const Hit hit = hitTest(event->position());
        // The handle is tested before the object because a hit on a handle sets both.
        setCursor(hit.bottomEdge ? Qt::SizeVerCursor : hit.handle ? Qt::SizeFDiagCursor : hit.object ? Qt::SizeAllCursor : Qt::ArrowCursor);
        return;
    }
    m_lastPixel = event->position().toPoint();
    const bool noSnap = event->modifiers() & Qt::AltModifier;
    const QPointF delta = (event->position() - m_pressPixel) / m_scale;
    switch (m_drag) {
    case Drag::BandHeight:
        m_model.setBandHeight(m_dragBand, m_originalHeight + delta.y(), noSnap);
        break;
    case Drag::Move: {
        if (m_originals.empty())
            break;
        // The first object lands on the grid; the others keep their distance to it.
        const QRectF first = m_originals.front().second;
        // One shift is worked out from the first object and used for all. On a 1 mm grid, with the
        // first at x = 3.3 and the mouse moved 1.5, 4.8 snaps to 5 and the shift is 1.7, so
        // another object at 10.2 goes to 11.9.
        const QPointF shift(m_model.snap(first.x() + delta.x(), noSnap) - first.x(),
                            m_model.snap(first.y() + delta.y(), noSnap) - first.y());
        // Passes noSnap because the shift already holds the snapping; snapping each object by
        // itself would change the distances between them.
        for (const auto &[ref, rect] : m_originals)
            m_model.setGeometry(ref, rect.translated(shift), true);
        break;
    }
    case Drag::Resize:
        // All selected objects except lines change by the same amount. A size never drops below
        // one grid step, even with Alt: with a 5 mm grid, a width of 12 dragged by -10 ends at 5.
        for (const auto &[ref, rect] : m_originals) {
            const ReportObject *o = m_model.object(ref);
            // Only the size snaps: an object off the grid stays where it is.
            if (o && o->kind != ObjectKind::Line)
                m_model.setGeometry(ref,
                                    QRectF(rect.topLeft(), QSizeF(std::max(m_model.gridStep(), m_model.snap(rect.width() + delta.x(), noSnap)),
                                                                  std::max(m_model.gridStep(), m_model.snap(rect.height() + delta.y(), noSnap)))),
                                    true);
        }
        break;
    case Drag::Rubber:
        // Only the rectangle is redrawn while dragging; the selection is made on release.
        update();
        break;
    case Drag::None:
        break;
    }
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_drag == Drag::Rubber) {
        // The pixel rectangle is converted to the coordinates of the band where the drag began, so
        // only that band's objects can be picked, even if the mouse ended over another.
        const QRectF area = bandArea(m_dragBand);
        const QRectF px = QRectF(m_pressPixel, event->position()).normalized();
        const QRectF mm((px.left() - area.left()) / m_scale, (px.top() - area.top()) / m_scale, px.width() / m_scale,
                        px.height() / m_scale);
        // With Shift or Ctrl the new objects join the current selection, and the search below
        // keeps those already in it from being listed twice.
        std::vector<ObjectRef> refs = (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) ? m_model.selection()
                                                                                                        : std::vector<ObjectRef>{};
        for (const ObjectRef &r : m_model.objectsIn(m_dragBand, mm))
            if (std::find(refs.begin(), refs.end(), r) == refs.end())
                refs.push_back(r);
        // A rectangle of at most 2 px each way counts as a click, which the press has already
        // dealt with.
        if (px.width() > 2 || px.height() > 2)
            m_model.setSelection(refs);
    } else if (m_drag != Drag::None) {
        m_model.endGesture();
    }
    m_drag = Drag::None;
    m_originals.clear();
    // Clears the rubber band from the screen, even when the selection did not change.
    update();
}

// Qt sends this in place of the second press, so no drag starts and the release after it has
// nothing to finish.
void DesignCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    const Hit hit = hitTest(event->position());
    if (hit.object && !hit.handle)
        emit objectDoubleClicked(*hit.object);
    else if (hit.band && hit.strip)
        emit bandDoubleClicked(*hit.band);
}

// Ctrl with an arrow moves the selection and Shift with an arrow resizes it; with both held, Ctrl
// wins. Plain arrows and other keys go to the base class, which leaves them for the parent widget.
void DesignCanvas::keyPressEvent(QKeyEvent *event)
{
    int dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    case Qt::Key_Delete:
        m_model.deleteSelection();
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // One grid step; with Alt a tenth of a millimetre off the grid.
    const bool fine = event->modifiers() & Qt::AltModifier;
    // The fine flag is also passed on as noSnap, otherwise a step of 0.1 mm would be rounded back
    // to the grid.
    const double step = fine ? 0.1 : m_model.gridStep();
    if (event->modifiers() & Qt::ControlModifier)
        m_model.moveSelection(dx * step, dy * step, fine);
    else if (event->modifiers() & Qt::ShiftModifier)
        m_model.resizeSelection(dx * step, dy * step, fine);
    else
        QWidget::keyPressEvent(event);
}

// ---- properties ------------------------------------------------------------------------

PropertiesPanel::PropertiesPanel(DesignerModel &model, QWidget *parent) : QTableWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("PropertiesPanel"));
    setColumnCount(2);
    setHorizontalHeaderLabels({QStringLiteral("属性"), QStringLiteral("值")});
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Values are edited in the cell widgets that refresh puts in the second column, so the table's
    // own editing stays off.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    connect(&m_model, &DesignerModel::changed, this, &PropertiesPanel::scheduleRefresh);
    connect(&m_model, &DesignerModel::selectionChanged, this, &PropertiesPanel::scheduleRefresh);
    refresh();
}

// The flag merges the signals of one edit, such as changed followed by selectionChanged, into a
// single rebuild once control is back in the event loop.
void PropertiesPanel::scheduleRefresh()
{
    // Editors are rebuilt later: the one whose signal made the change is still running.
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, &PropertiesPanel::refresh);
}

// Null when the property has no row for the current selection. The widget belongs to the table and
// is replaced on the next refresh, so don't hold on to it.
QWidget *PropertiesPanel::editor(Property property) const
{
    for (int row = 0; row < int(m_rows.size()); ++row)
        if (m_rows[row] == property)
            return cellWidget(row, 1);
    return nullptr;
}

// When the model refuses the value, the user is told why and the rebuild puts the model's value
// back into the editor.
void PropertiesPanel::apply(Property property, const QVariant &value)
{
    try {
        m_model.setProperty(property, value);
    } catch (const ReportError &e) {
        ui::warning(e.message(), QStringLiteral("提示"), this);
        scheduleRefresh();
    }
}

// Rebuilds all rows from the selection. m_rows maps a row to its property and must be filled
// before the loop that creates the editors.
void PropertiesPanel::refresh()
{
    m_pending = false;
    m_rows.clear();
    for (const PropertyInfo &info : properties()) {
        bool shown = false;
        // A property is listed if it applies to at least one selected object; setProperty leaves
        // out those it does not apply to.
        for (const ObjectRef &ref : m_model.selection())
            if (const ReportObject *o = m_model.object(ref))
                shown = shown || appliesTo(info.property, o->kind);
        if (shown)
            m_rows.push_back(info.property);
    }
    clearContents();
    setRowCount(int(m_rows.size()));
    for (int row = 0; row < int(m_rows.size()); ++row) {
        const Property p = m_rows[row];
        const PropertyInfo &info = propertyInfo(p);
        setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(info.caption)));
        // Invalid when the selected objects differ; each editor below has its own way of showing
        // that.
        const QVariant value = m_model.commonValue(p);
        switch (info.type) {
        case PropertyType::Flag: {
            auto *box = new QCheckBox(this);
            box->setTristate(!value.isValid());
            box->setCheckState(!value.isValid() ? Qt::PartiallyChecked : value.toBool() ? Qt::Checked : Qt::Unchecked);
            // clicked comes only from the user, so setting the state above does not write to the
            // model. Clicking a mixed box checks it, which turns the flag on for all objects it
            // applies to.
            connect(box, &QCheckBox::clicked, this, [this, p, box] {
                box->setTristate(false);
                apply(p, box->isChecked());
            });
            setCellWidget(row, 1, box);
            break;
        }
        case PropertyType::Choice: {
            auto *combo = new QComboBox(this);
            // The blank first entry stands for differing values. It has no data, so choosing it
            // changes nothing.
            if (!value.isValid())
                combo->addItem(QString());
            // The list shows the label, or the raw value if there is none, while the item's data
            // holds the value the model takes.
            for (int i = 0; i < info.choices.size(); ++i)
                combo->addItem(i < info.labels.size() ? info.labels[i] : info.choices[i], info.choices[i]);
            combo->setCurrentIndex(value.isValid() ? combo->findData(value.toString()) : 0);
            connect(combo, &QComboBox::activated, this, [this, p, combo] {
                if (!combo->currentData().toString().isEmpty())
                    apply(p, combo->currentData().toString());
            });
            setCellWidget(row, 1, combo);
            break;
        }
        case PropertyType::Text:
        case PropertyType::Number:
        case PropertyType::Colour: {
            auto *edit = new QLineEdit(this);
            if (info.type == PropertyType::Colour)
                edit->setText(value.isValid() && value.value<QColor>().isValid() ? value.value<QColor>().name() : QString());
            else if (value.isValid())
                edit->setText(value.toString());
            // Different values show as empty; leaving the field empty keeps them.
            const QString shown = edit->text();
            // editingFinished also fires when the field merely loses focus. Comparing with the
            // text shown at creation keeps that from writing an unchanged value.
            connect(edit, &QLineEdit::editingFinished, this, [this, p, edit, shown, type = info.type] {
                const QString text = edit->text();
                if (text == shown)
                    return;
                if (type == PropertyType::Number) {
                    bool ok = false;
                    const double v = text.trimmed().toDouble(&ok);
                    if (!ok) {
                        ui::warning(QStringLiteral("[%1]不是有效的数值").arg(text), QStringLiteral("提示"), this);
                        scheduleRefresh();
                        return;
                    }
                    apply(p, v);
                } else if (type == PropertyType::Colour) {
                    // An emptied field is passed on as an invalid QColor, which is also what an
                    // empty field stands for when the objects share one value.
                    apply(p, text.trimmed().isEmpty() ? QColor() : QColor::fromString(text.trimmed()));
                } else {
                    apply(p, text);
                }
            });
            setCellWidget(row, 1, edit);
            break;
        }
        }
    }
}

} // namespace lumora::report::designer
