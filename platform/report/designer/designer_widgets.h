#pragma once

#include "platform/report/designer/designer_model.h"

#include <QTableWidget>
#include <QWidget>

#include <optional>

// The designer's page canvas and properties panel; both only show the model and send edits to it.
namespace lumora::report::designer {

// A band kind's Chinese name (页眉, 数据区, ...).
QString bandTitle(BandKind kind);

class DesignCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit DesignCanvas(DesignerModel &model, QWidget *parent = nullptr);

    // Pixels per millimetre.
    double scale() const { return m_scale; }
    // A band's printing area in widget pixels (its name strip sits just above).
    QRectF bandArea(const BandRef &band) const;
    // The widget pixel of a point in band coordinates (mm from the left margin and the band's top).
    QPoint pixelOf(const BandRef &band, QPointF mm) const;
    QSize sizeHint() const override;

signals:
    void bandClicked(lumora::report::designer::BandRef band);
    void bandDoubleClicked(lumora::report::designer::BandRef band);
    void objectDoubleClicked(lumora::report::designer::ObjectRef object);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Hit
    {
        std::optional<BandRef> band;      // the band under the point (area or name strip)
        bool strip = false;               // on the band's name strip
        bool bottomEdge = false;          // on the band's bottom edge: drags its height
        std::optional<ObjectRef> object;  // the topmost object under the point
        bool handle = false;              // on a selected object's resize handle
        QPointF mm;                       // band coordinates
    };
    enum class Drag { None, Move, Resize, BandHeight, Rubber };

    Hit hitTest(QPointF pixel) const;
    QRectF objectPixels(const BandRef &band, const ReportObject &o) const;
    void paintBand(QPainter &painter, const BandRef &ref, const Band &band, const QRectF &area);
    void relayout();

    DesignerModel &m_model;
    double m_scale = 4;
    Drag m_drag = Drag::None;
    QPointF m_pressPixel;
    QPoint m_lastPixel;
    BandRef m_dragBand;
    double m_originalHeight = 0;
    std::vector<std::pair<ObjectRef, QRectF>> m_originals;
};

class PropertiesPanel : public QTableWidget
{
    Q_OBJECT

public:
    explicit PropertiesPanel(DesignerModel &model, QWidget *parent = nullptr);

    // Rows for the properties that apply to a selected object, each showing the shared value.
    void refresh();
    // The row's editor (a QLineEdit, QCheckBox or QComboBox); null when the property is not shown.
    QWidget *editor(Property property) const;
    // Sets the property on the selection as the editor would; a refused value is shown, not thrown.
    void apply(Property property, const QVariant &value);

private:
    void scheduleRefresh();

    DesignerModel &m_model;
    std::vector<Property> m_rows;
    bool m_pending = false;
};

} // namespace lumora::report::designer
