/*
 * Turns one decimal column of a dataset into a bar, pie or line chart inside a modal dialog. The
 * constructor collects the offered columns once through ChartFields and makes a radio button for
 * each; a click there or on a chart kind goes through rg1Click to draw. draw rebuilds title,
 * series and axes from nothing and takes its points from ChartPoints, which walks the dataset
 * through the caller's row filter. Button ids tie the parts together: they are ChartKind values in
 * one group and indexes into m_fields in the other.
 */
#include "reports/chart_window.h"

#include "core/lists/grid_layout.h"
#include "core/session/session.h"
#include "platform/db/field.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QLinearGradient>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QValueAxis>

namespace lumora::reports {

namespace {

const QString kTotalText = QStringLiteral("合计");

// A missing field counts as no match, so a dataset without the column keeps its rows.
bool fieldIs(const db::Dataset &ds, const QString &name, const QString &text)
{
    const db::Field *f = ds.FindField(name);
    return f && f->AsString() == text;
}

} // namespace

QString ChartKindCaption(ChartKind kind)
{
    switch (kind) {
    case ChartKind::Bar:
        return QStringLiteral("柱状");
    case ChartKind::Pie:
        return QStringLiteral("饼状");
    case ChartKind::Line:
        return QStringLiteral("曲线");
    }
    // Reached only by a value cast from outside the three enumerators; the title then merely lacks
    // its kind word.
    return {};
}

QString ChartTitle(const QString &title, ChartKind kind)
{
    return title + ChartKindCaption(kind) + QStringLiteral("图");
}

// One match is enough to drop a row. A dataset that has only one of the two columns is judged by
// that one alone.
RowFilter NotTotalByCodeAndName()
{
    return [](db::Dataset &ds) {
        return !fieldIs(ds, QStringLiteral("BM"), kTotalText) && !fieldIs(ds, QStringLiteral("MC"), kTotalText);
    };
}

RowFilter SortIsOne()
{
    return [](db::Dataset &ds) {
        const db::Field *f = ds.FindField(QStringLiteral("Sort"));
        // A row is also dropped when the dataset has no Sort field or the value is null.
        return f && !f->IsNull() && f->AsInteger() == 1;
    };
}

QList<ChartField> ChartFields(const db::Dataset &dataset, const QString &extraCostColumns)
{
    const bool costHidden = core::Settings().CostHidden;
    QList<ChartField> fields;
    for (int i = 0; i < dataset.FieldCount(); ++i) {
        const db::Field &f = dataset.Fields(i);
        if (f.DataType() != db::FieldType::Float)
            continue;
        if (costHidden && core::IsCostColumn(f.Name(), extraCostColumns))
            continue;
        // remove() edits in place, so it works on a copy and the field keeps its own label.
        fields.append({f.Name(), QString(f.DisplayLabel()).remove(QLatin1Char('|'))});
    }
    return fields;
}

QList<ChartPoint> ChartPoints(db::Dataset &dataset, const QString &labelField, const QString &valueField,
                              const RowFilter &filter, ChartKind kind)
{
    QList<ChartPoint> points;
    if (!dataset.Active() || dataset.IsEmpty())
        return points;
    const db::Field *label = dataset.FindField(labelField);
    const db::Field *value = dataset.FindField(valueField);
    // Without the value column there is nothing to draw. A missing label column is tolerated: its
    // points get an empty label.
    if (!value)
        return points;
    const int recNo = dataset.RecNo();
    for (dataset.First(); !dataset.Eof(); dataset.Next()) {
        if (filter && !filter(dataset))
            continue;
        const double v = value->IsNull() ? 0.0 : value->AsFloat();
        // Written as !(v > 0) so that NaN is left out along with zero and negatives. From the
        // values 5, 0 and -2 a pie gets one point, a bar or line chart three.
        if (kind == ChartKind::Pie && !(v > 0))
            continue;
        points.append({label ? label->DisplayText() : QString(), v});
    }
    dataset.SetRecNo(recNo);
    return points;
}

// The dataset is kept by reference and must outlive the window. The offered columns are fixed
// here, while the rows are read again on each draw.
TFormChart::TFormChart(QWidget *owner, const QString &title, const QString &labelField, const QString &valueField,
                       RowFilter filter, db::Dataset &dataset, const QString &extraCostColumns)
    : QDialog(owner)
    , m_dataset(dataset)
    , m_title(title)
    , m_labelField(labelField)
    , m_filter(std::move(filter))
{
    setObjectName(QStringLiteral("FormChart"));
    setWindowTitle(title + QStringLiteral("分析"));
    setModal(true);
    resize(707, 520);

    auto *chart = new QChart;
    chart->legend()->hide();
    // The gradient runs in units of the painted area, from its top (0) to its bottom (1), so it
    // follows a resize.
    QLinearGradient background(0, 0, 0, 1);
    background.setCoordinateMode(QGradient::ObjectBoundingMode);
    background.setColorAt(0, QColor(Qt::yellow));
    background.setColorAt(1, palette().color(QPalette::Midlight));
    chart->setBackgroundBrush(background);
    QFont titleFont(QStringLiteral("宋体"));
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    chart->setTitleFont(titleFont);
    chart->setTitleBrush(QColor(Qt::blue));
    m_view = new QChartView(chart, this);
    m_view->setRenderHint(QPainter::Antialiasing);

    m_kindBox = new QGroupBox(QStringLiteral("图表类型"), this);
    m_kinds = new QButtonGroup(this);
    auto *kindLayout = new QGridLayout(m_kindBox);
    for (ChartKind kind : {ChartKind::Bar, ChartKind::Pie, ChartKind::Line}) {
        auto *button = new QRadioButton(ChartKindCaption(kind), m_kindBox);
        m_kinds->addButton(button, int(kind));
        kindLayout->addWidget(button, 0, int(kind));
    }
    // Kind() casts the checked id, so one button has to be checked before the first draw.
    m_kinds->button(int(ChartKind::Bar))->setChecked(true);

    m_fieldBox = new QGroupBox(QStringLiteral("数据类型"), this);
    m_fieldButtons = new QButtonGroup(this);
    auto *fieldLayout = new QVBoxLayout(m_fieldBox);
    m_fields = ChartFields(dataset, extraCostColumns);
    for (int i = 0; i < m_fields.size(); ++i) {
        auto *button = new QRadioButton(m_fields[i].caption, m_fieldBox);
        m_fieldButtons->addButton(button, i);
        fieldLayout->addWidget(button);
    }
    fieldLayout->addStretch();

    m_exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    connect(m_exit, &QPushButton::clicked, this, &TFormChart::btExitClick);

    auto *panel = new QVBoxLayout;
    panel->addWidget(m_kindBox);
    panel->addWidget(m_fieldBox, 1);
    panel->addWidget(m_exit);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(panel);

    // idClicked reports user clicks but not setChecked(), which is why SelectField and SetKind
    // call rg1Click themselves.
    connect(m_kinds, &QButtonGroup::idClicked, this, [this] { rg1Click(); });
    connect(m_fieldButtons, &QButtonGroup::idClicked, this, [this] { rg1Click(); });

    // The caller's column first, or the first offered one when it is not offered.
    int first = 0;
    // With columns A, B and C offered and "b" asked for, first becomes 1; an unknown name leaves
    // it at 0.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(valueField, Qt::CaseInsensitive) == 0) {
            first = i;
            break;
        }
    if (!m_fields.isEmpty())
        SelectField(first);
}

TFormChart::~TFormChart() = default;

QChart &TFormChart::Chart() const
{
    return *m_view->chart();
}

int TFormChart::SelectedField() const
{
    return m_fieldButtons->checkedId();
}

void TFormChart::SelectField(int index)
{
    // An index without a button is ignored, and the present choice and drawing stay.
    if (QAbstractButton *button = m_fieldButtons->button(index)) {
        button->setChecked(true);
        rg1Click();
    }
}

ChartKind TFormChart::Kind() const
{
    return ChartKind(m_kinds->checkedId());
}

void TFormChart::SetKind(ChartKind kind)
{
    m_kinds->button(int(kind))->setChecked(true);
    rg1Click();
}

void TFormChart::rg1Click()
{
    const int field = SelectedField();
    // checkedId() is -1 while no column is chosen; draw then gets an empty name and leaves a
    // titled but empty chart.
    draw(Kind(), field >= 0 ? m_fields[field].name : QString());
}

void TFormChart::btExitClick()
{
    reject();
}

void TFormChart::draw(ChartKind kind, const QString &valueField)
{
    if (!m_dataset.Active())
        return;
    QChart &chart = Chart();
    chart.removeAllSeries();
    // The series go first, then the axes they were attached to. removeAxis hands ownership back,
    // so each axis must be deleted here or it would leak on every redraw.
    for (QAbstractAxis *axis : chart.axes()) {
        chart.removeAxis(axis);
        delete axis;
    }
    m_points.clear();
    chart.setTitle(ChartTitle(m_title, kind));
    if (valueField.isEmpty())
        return;
    m_points = ChartPoints(m_dataset, m_labelField, valueField, m_filter, kind);

    QStringList labels;
    for (const ChartPoint &p : m_points)
        labels.append(p.label);
    if (kind == ChartKind::Pie) {
        auto *series = new QPieSeries;
        series->setPieSize(0.6); // room for the slice labels
        for (const ChartPoint &p : m_points)
            series->append(p.label, p.value);
        // A share is known only once all slices are in, hence the second loop. Slices A with 30
        // and B with 10 become "A 75.0%" and "B 25.0%".
        for (QPieSlice *slice : series->slices()) {
            slice->setLabel(QStringLiteral("%1 %2%").arg(slice->label()).arg(slice->percentage() * 100, 0, 'f', 1));
            slice->setLabelVisible(true);
        }
        chart.addSeries(series);
        return;
    }

    auto *categories = new QBarCategoryAxis;
    categories->append(labels);
    auto *values = new QValueAxis;
    values->setGridLinePen(QPen(Qt::gray, 1, Qt::DotLine));
    chart.addAxis(categories, Qt::AlignBottom);
    chart.addAxis(values, Qt::AlignLeft);
    QAbstractSeries *series = nullptr;
    if (kind == ChartKind::Bar) {
        auto *set = new QBarSet(m_fields.value(SelectedField()).caption);
        set->setColor(Qt::red);
        for (const ChartPoint &p : m_points)
            set->append(p.value);
        auto *bars = new QBarSeries;
        bars->append(set);
        bars->setLabelsVisible(true);
        series = bars;
    } else {
        auto *line = new QLineSeries;
        line->setColor(Qt::red);
        // A category axis places its first category at 0, the next at 1 and so on, so the point's
        // index is its x value.
        for (int i = 0; i < m_points.size(); ++i)
            line->append(i, m_points[i].value);
        line->setPointLabelsVisible(true);
        line->setPointLabelsFormat(QStringLiteral("@yPoint"));
        series = line;
    }
    // The series must belong to the chart before attachAxis can bind it to the chart's axes.
    chart.addSeries(series);
    series->attachAxis(categories);
    series->attachAxis(values);
}

} // namespace lumora::reports
