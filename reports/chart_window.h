#pragma once

#include "platform/db/dataset.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QChart;
class QChartView;
class QGroupBox;
class QPushButton;

namespace lumora::reports {

// The kinds in the order of the chart window's "图表类型" choices.
enum class ChartKind { Bar = 0, Pie = 1, Line = 2 };

// "柱状", "饼状" or "曲线".
QString ChartKindCaption(ChartKind kind);
// The chart's title: the report's title, the kind and "图"
// (采购订货情况柱状图).
QString ChartTitle(const QString &title, ChartKind kind);

// The caller's row filter; it reads the row under test through the dataset's
// fields.
using RowFilter = std::function<bool(db::Dataset &)>;
// Rows whose code (BM) and name (MC) are both other than "合计": the order
// reports' total row.
RowFilter NotTotalByCodeAndName();
// Rows whose Sort is 1: the sales reports mark their total row with another
// value.
RowFilter SortIsOne();

struct ChartField {
    QString name;
    QString caption; // the display label without its band separators ("订货|金额"
                     // → "订货金额")
};

// The value columns a chart offers, in field order: decimal fields only.
// Without the cost right the cost columns (the shared ones and the caller's
// extra ones, "[XX][YY]") are left out, as the grid hides them.
QList<ChartField> ChartFields(const db::Dataset &dataset, const QString &extraCostColumns = {});

struct ChartPoint {
    QString label;
    double value = 0;

    bool operator==(const ChartPoint &) const = default;
};

// One point per shown row the filter keeps, in the dataset's current order; a
// null value counts as zero. A pie has no slice for a value that is not
// positive. The dataset's cursor is kept.
QList<ChartPoint> ChartPoints(db::Dataset &dataset, const QString &labelField, const QString &valueField,
                              const RowFilter &filter, ChartKind kind);

// "分析图": one value column of a report's rows as a bar, pie or line chart.
// The rows stay the caller's; the window reads them through the filter and
// never changes the dataset's own filter, so the report grid keeps all its
// rows.
class TFormChart : public QDialog {
    Q_OBJECT

public:
    TFormChart(QWidget *owner, const QString &title, const QString &labelField, const QString &valueField,
               RowFilter filter, db::Dataset &dataset, const QString &extraCostColumns = {});
    ~TFormChart() override;

    // The offered value columns, one per "数据类型" choice, and the chosen one
    // (-1: none).
    const QList<ChartField> &OfferedFields() const { return m_fields; }
    int SelectedField() const;
    void SelectField(int index);
    ChartKind Kind() const;
    void SetKind(ChartKind kind);
    // The points drawn now.
    const QList<ChartPoint> &Points() const { return m_points; }

    QChart &Chart() const;
    QGroupBox &KindGroup() const { return *m_kindBox; }
    QGroupBox &FieldGroup() const { return *m_fieldBox; }
    QPushButton &ExitButton() const { return *m_exit; }

    // Redraws the chart from the chosen kind and value column.
    void rg1Click();
    void btExitClick();

private:
    void draw(ChartKind kind, const QString &valueField);

    db::Dataset &m_dataset;
    QString m_title;
    QString m_labelField;
    RowFilter m_filter;
    QList<ChartField> m_fields;
    QList<ChartPoint> m_points;
    QChartView *m_view = nullptr;
    QGroupBox *m_kindBox = nullptr;
    QGroupBox *m_fieldBox = nullptr;
    QButtonGroup *m_kinds = nullptr;
    QButtonGroup *m_fieldButtons = nullptr;
    QPushButton *m_exit = nullptr;
};

} // namespace lumora::reports
