/*
 * Builds the dialogs that propose purchase order lines for one supplier, from stock limits, a
 * sales formula, recent sales or replenishment slips. The base dialog lays out the buttons, the
 * department and optional category choice and the read-only grid; derived constructors add their
 * own input rows beneath those choices. Pressing 生成 clears the old result, calls the derived
 * generate() with the current inputs, keeps the returned rows in m_rows and copies them into
 * m_list for display. Closing through done() first calls FormClose(), where the model and sales
 * dialogs store their inputs in the shared generator settings.
 */
#include "purchasing/order/order_generator_dialogs.h"

#include "core/dm.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/period_panel.h"
#include "core/session/session.h"
#include "platform/ui/data_grid.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace lumora::purchasing {

namespace {

// Shows nameField and keeps the BM value as item data, so callers read the choice with
// currentData() and never parse the text. The list is walked from its first record, wherever its
// cursor stood.
void fillCombo(QComboBox *combo, db::Dataset &list, const QString &nameField, const QString &preset)
{
    combo->clear();
    for (list.First(); !list.Eof(); list.Next())
        combo->addItem(list.FieldByName(nameField).AsString(), list.FieldByName(QStringLiteral("BM")).AsString());
    // findData() gives -1 when the preset is not in the list, and the first entry is then chosen.
    // With an empty list nothing is selected and currentData() converts to an empty string.
    const int at = combo->findData(preset);
    combo->setCurrentIndex(at >= 0 ? at : 0);
}

// One dataset field of the result list. Numeric fields carry size 0, as only strings need a
// length.
struct ListField
{
    const char *name;
    const char *caption; // empty: hidden
    db::FieldType type;
    int size;
};

// The list's columns before the generator's own figures, and after them.
const ListField kLeading[] = {
    {"YPBM", "药品编码", db::FieldType::String, 20},  {"YPTM", "药品条码", db::FieldType::String, 30},
    {"YPMC", "药品名称", db::FieldType::String, 50},  {"YPGG", "规格", db::FieldType::String, 50},
    {"JXMC", "剂型", db::FieldType::String, 10},      {"CDMC", "产地", db::FieldType::String, 50},
    {"SCCJ", "生产厂家", db::FieldType::String, 50},  {"PZWH", "批准文号", db::FieldType::String, 50},
    {"DWBM", "", db::FieldType::String, 15},          {"DWMC", "", db::FieldType::String, 50},
    {"YXQX", "", db::FieldType::Integer, 0},          {"JLDW", "单位", db::FieldType::String, 10},
    {"MJSL", "", db::FieldType::Float, 0},
};
// Unlike the leading fields, these are not turned into grid columns by a loop: the constructor
// adds DHSL and DHDJ by name. A caption given to another entry here would not make it visible.
const ListField kTrailing[] = {
    {"DHSL", "建议订货|数量", db::FieldType::Float, 0}, {"DHDJ", "建议订货|单价", db::FieldType::Float, 0},
    {"PFJ", "", db::FieldType::Float, 0},                {"LSJ", "", db::FieldType::Float, 0},
    {"HYJ", "", db::FieldType::Float, 0},                {"RT", "", db::FieldType::Float, 0},
    {"CB", "", db::FieldType::String, 1},
};

// Maps a column name to the matching member of the row, so each dialog can choose its figures by
// name. Every name passed as an own column must have an entry here: value() returns a null member
// pointer for an unknown name, and that must not be dereferenced.
double ownFigure(const ProposedRow &r, const QString &field)
{
    static const QHash<QString, double ProposedRow::*> figures{
        {QStringLiteral("MAXSL"), &ProposedRow::MAXSL},   {QStringLiteral("MINSL"), &ProposedRow::MINSL},
        {QStringLiteral("KCSL"), &ProposedRow::KCSL},     {QStringLiteral("XSDHSL"), &ProposedRow::XSDHSL},
        {QStringLiteral("XSCKSL"), &ProposedRow::XSCKSL}, {QStringLiteral("SJKCSL"), &ProposedRow::SJKCSL},
        {QStringLiteral("CGDHSL"), &ProposedRow::CGDHSL},
    };
    return r.*figures.value(field);
}

} // namespace

// Derived classes describe themselves through the arguments: categories decides whether a category
// box exists, and ownColumns lists field name and title of the figures between the leading and
// trailing fields. generate() cannot be called from here, because the derived object does not
// exist yet; the list therefore starts empty.
OrderGeneratorDialog::OrderGeneratorDialog(QWidget *parent, const QString &objectName, const QString &caption,
                                           const QString &supplier, const QString &department, bool categories,
                                           const QList<QPair<QString, QString>> &ownColumns)
    : QDialog(parent), m_supplier(supplier)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    auto *tools = new QHBoxLayout;
    auto *generate = new QPushButton(QStringLiteral("生成[&G]"), this);
    auto *ok = new QPushButton(QStringLiteral("确定[&O]"), this);
    auto *quit = new QPushButton(QStringLiteral("退出[&E]"), this);
    generate->setObjectName(QStringLiteral("tbGenerate"));
    ok->setObjectName(QStringLiteral("tbOK"));
    quit->setObjectName(QStringLiteral("tbExit"));
    tools->addWidget(generate);
    tools->addWidget(ok);
    tools->addWidget(quit);
    tools->addStretch();
    layout->addLayout(tools);
    connect(generate, &QPushButton::clicked, this, &OrderGeneratorDialog::tbGenerateClick);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);

    // This layout goes in above the grid and stays open for derived constructors, whose rows land
    // between the department row and the grid.
    m_inputs = new QVBoxLayout;
    auto *row = new QHBoxLayout;
    m_departmentLabel = new QLabel(QStringLiteral("部门："), this);
    m_department = new QComboBox(this);
    m_department->setObjectName(QStringLiteral("ComboBox_BM"));
    row->addWidget(m_departmentLabel);
    row->addWidget(m_department);
    core::OpenDepartmentList(m_departments, true, true, QStringLiteral("ALL"));
    fillCombo(m_department, m_departments, QStringLiteral("MC"), department);
    if (categories) {
        m_category = new QComboBox(this);
        m_category->setObjectName(QStringLiteral("ComboBox_LB"));
        m_categories.SetSQL(QStringLiteral("select * from BM_YPLB where QY_FLAG='T'  order by BM"));
        // The list is reshaped before the combo is filled, since fillCombo copies the names as
        // they stand at that moment.
        core::IndentTreeList(m_categories, QStringLiteral("ALL"));
        fillCombo(m_category, m_categories, QStringLiteral("MC"), QStringLiteral("%"));
        row->addWidget(new QLabel(QStringLiteral("类别："), this));
        row->addWidget(m_category);
    }
    row->addStretch();
    m_inputs->addLayout(row);
    layout->addLayout(m_inputs);

    QList<const ListField *> fields;
    for (const ListField &f : kLeading)
        m_list.AddField(QLatin1String(f.name), f.type, f.size).SetDisplayLabel(QString::fromUtf8(f.caption));
    for (const auto &[name, title] : ownColumns) {
        m_list.AddField(name, db::FieldType::Float).SetDisplayLabel(title);
        m_ownFields << name;
    }
    for (const ListField &f : kTrailing)
        m_list.AddField(QLatin1String(f.name), f.type, f.size).SetDisplayLabel(QString::fromUtf8(f.caption));
    // All fields are defined by now, in the order leading, own figures, trailing; the grid is
    // attached to the dataset only afterwards.
    m_list.CreateDataSet();

    m_grid = new ui::DataGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setDataset(&m_list);
    // Data flows one way, from m_rows to the list, so an edit made in the grid would never reach
    // the proposed rows.
    m_grid->setReadOnly(true);
    layout->addWidget(m_grid, 1);
    for (const ListField &f : kLeading)
        if (*f.caption)
            m_grid->addColumn(QLatin1String(f.name), QString::fromUtf8(f.caption));
    for (const auto &[name, title] : ownColumns)
        m_grid->addColumn(name, title);
    m_grid->addColumn(QStringLiteral("DHSL"), QStringLiteral("建议订货|数量"));
    // Hiding cost drops only the grid column. The price is still in m_list and m_rows.
    if (!core::Settings().CostHidden)
        m_grid->addColumn(QStringLiteral("DHDJ"), QStringLiteral("建议订货|单价"));
    resize(900, 560);
}

// Reads the boxes at the time of the call, so a changed choice counts from the next generation on.
// Without a category box the category keeps the default of GeneratorScope.
GeneratorScope OrderGeneratorDialog::scope() const
{
    GeneratorScope s;
    s.supplier = m_supplier;
    s.department = m_department->currentData().toString();
    if (m_category)
        s.category = m_category->currentData().toString();
    return s;
}

// Old rows and list records go before generate() runs, so a failed generation cannot leave an
// earlier proposal standing as if it matched the new inputs.
void OrderGeneratorDialog::tbGenerateClick()
{
    m_rows.clear();
    m_list.EmptyDataSet();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor resets the wait cursor on every way out, including an exception from
    // generate().
    struct Restore
    {
        ~Restore() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    m_rows = generate();
    fillList();
    core::ApplyGridLayout(*m_grid, objectName(), QStringLiteral("DHDJ"));
}

// Appends one record per proposed row and relies on the caller having emptied m_list. Fields
// common to all dialogs come from the map, the dialog's own figures from ownFigure(). A field
// added to the leading or trailing table stays unset unless it is added to the map too.
void OrderGeneratorDialog::fillList()
{
    for (const ProposedRow &r : m_rows) {
        m_list.Append();
        const QVariantMap values{
            {"YPBM", r.YPBM}, {"YPTM", r.YPTM}, {"YPMC", r.YPMC}, {"YPGG", r.YPGG}, {"JXMC", r.JXMC},
            {"CDMC", r.CDMC}, {"SCCJ", r.SCCJ}, {"PZWH", r.PZWH}, {"DWBM", r.DWBM}, {"DWMC", r.DWMC},
            {"YXQX", r.YXQX}, {"JLDW", r.JLDW}, {"MJSL", r.MJSL}, {"DHSL", r.DHSL}, {"DHDJ", r.DHDJ},
            {"PFJ", r.PFJ},   {"LSJ", r.LSJ},   {"HYJ", r.HYJ},   {"RT", r.RT},     {"CB", r.CB}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            m_list.FieldByName(it.key()).SetValue(it.value());
        for (const QString &field : m_ownFields)
            m_list.FieldByName(field).SetAsFloat(ownFigure(r, field));
        m_list.Post();
    }
    m_list.First();
}

// QDialog sends accept() and reject() through here, and closing the window or pressing Escape ends
// in reject(). FormClose() therefore runs for 退出 as well as 确定, and inputs are remembered even
// when the proposal is dropped.
void OrderGeneratorDialog::done(int r)
{
    FormClose();
    QDialog::done(r);
}

// ---- stock limits

TFormCG_DHD_ReferKC::TFormCG_DHD_ReferKC(QWidget *parent, const QString &supplier, const QString &department)
    : OrderGeneratorDialog(parent, QStringLiteral("FormCG_DHD_ReferKC"), QStringLiteral("根据最高与最低库存设置生成订单"),
                           supplier, department, true,
                           {{QStringLiteral("MAXSL"), QStringLiteral("库存数量|最高")},
                            {QStringLiteral("MINSL"), QStringLiteral("库存数量|最低")},
                            {QStringLiteral("KCSL"), QStringLiteral("库存数量|当前")}})
{
}

QList<ProposedRow> TFormCG_DHD_ReferKC::generate()
{
    return GenerateFromStockLimits(*core::FormDM->MainConnection, scope());
}

// ---- model

TFormCG_DHD_ReferMX::TFormCG_DHD_ReferMX(QWidget *parent, const QString &supplier, const QString &department)
    : OrderGeneratorDialog(parent, QStringLiteral("FormCG_DHD_ReferMX"), QStringLiteral("根据数学模型生成订单"), supplier,
                           department, true,
                           {{QStringLiteral("XSDHSL"), QStringLiteral("期间销售订货数量")},
                            {QStringLiteral("XSCKSL"), QStringLiteral("期间销售出库数量")},
                            {QStringLiteral("SJKCSL"), QStringLiteral("当前实际库存数量")},
                            {QStringLiteral("CGDHSL"), QStringLiteral("在途采购订货数量")}})
{
    auto *row = new QHBoxLayout;
    m_period = new core::PeriodPanel(this);
    const QDate today = core::BusinessDate();
    // From the first of the month to the business date: on the 17th the period is the 1st to the
    // 17th, on the 1st a single day.
    m_period->setPeriod(QDate(today.year(), today.month(), 1), today);
    m_coefficient = new QLineEdit(ReadGeneratorSettings().XS, this);
    m_coefficient->setObjectName(QStringLiteral("Edit_XS"));
    row->addWidget(m_period);
    row->addWidget(new QLabel(QStringLiteral("系数"), this));
    row->addWidget(m_coefficient);
    row->addStretch();
    inputs()->addLayout(row);
    auto *status = new QStatusBar(this);
    // Without a timeout the text is not cleared by a timer. By this formula, 30 ordered and 50
    // issued with coefficient 1.5, 40 in stock and 20 on the way suggest (30+50)×1.5-40-20 = 60.
    status->showMessage(
        QStringLiteral("数学模型：建议订货数量=(期间销售订货数量+期间销售出库数量)×系数-当前实际库存数量-在途采购订货数量"));
    layout()->addWidget(status);
}

void TFormCG_DHD_ReferMX::ComboBox_sdChange()
{
    m_period->ComboBox_sdChange();
}

// The settings are read afresh and only XS is replaced, because the sales dialog keeps Days2 and
// KCSL in the same record and writing a blank one would lose them.
void TFormCG_DHD_ReferMX::FormClose()
{
    GeneratorSettings s = ReadGeneratorSettings();
    s.XS = m_coefficient->text();
    WriteGeneratorSettings(s);
}

QList<ProposedRow> TFormCG_DHD_ReferMX::generate()
{
    return GenerateFromModel(*core::FormDM->MainConnection, {scope(), m_period->from(), m_period->to(), m_coefficient->text()});
}

// ---- sales

TFormCG_DHD_ReferXS::TFormCG_DHD_ReferXS(QWidget *parent, const QString &supplier, const QString &department)
    : OrderGeneratorDialog(parent, QStringLiteral("FormCG_DHD_ReferXS"), QStringLiteral("根据期间销售数量生成订单"),
                           supplier, department, true, {})
{
    const GeneratorSettings s = ReadGeneratorSettings();
    auto *row = new QHBoxLayout;
    m_days = new QLineEdit(s.Days2, this);
    m_days->setObjectName(QStringLiteral("Edit_Days"));
    m_ceiling = new QLineEdit(s.KCSL, this);
    m_ceiling->setObjectName(QStringLiteral("Edit_KCSL"));
    row->addWidget(new QLabel(QStringLiteral("根 据 近"), this));
    row->addWidget(m_days);
    row->addWidget(new QLabel(QStringLiteral("天销售数量生成"), this));
    row->addWidget(new QLabel(QStringLiteral("库存数量<"), this));
    row->addWidget(m_ceiling);
    row->addWidget(new QLabel(QStringLiteral("值为空时不限制"), this));
    row->addStretch();
    inputs()->addLayout(row);
}

// Replaces only its two values in a fresh copy, so the model dialog's XS survives. The text is
// stored as it stands, normalised only if a generation ran since the last edit.
void TFormCG_DHD_ReferXS::FormClose()
{
    GeneratorSettings s = ReadGeneratorSettings();
    s.Days2 = m_days->text();
    s.KCSL = m_ceiling->text();
    WriteGeneratorSettings(s);
}

QList<ProposedRow> TFormCG_DHD_ReferXS::generate()
{
    SalesInputs in{scope(), m_days->text(), m_ceiling->text()};
    // The inputs are normalised before the query and written back to the boxes, so the user sees
    // the values the rows were generated with, and FormClose() later stores those.
    NormaliseSalesInputs(in);
    m_days->setText(in.days);
    m_ceiling->setText(in.ceiling);
    return GenerateFromSales(*core::FormDM->MainConnection, in);
}

// ---- replenishment

TFormCG_DHD_ReferBH::TFormCG_DHD_ReferBH(QWidget *parent, const QString &supplier, const QString &department)
    : OrderGeneratorDialog(parent, QStringLiteral("FormCG_DHD_ReferBH"), QStringLiteral("根据补货数量生成订单"), supplier,
                           department, false, {})
{
    m_period = new core::PeriodPanel(this);
    const QDate today = core::BusinessDate();
    m_period->setPeriod(today, today);
    m_rb1 = new QRadioButton(QStringLiteral("每个补货单中补货数量小于本单补货部门库存数量的药品忽略不计"), this);
    m_rb2 = new QRadioButton(QStringLiteral("所有补货单中补货数量合计小于采购部门库存数量的药品忽略不计"), this);
    m_rb1->setObjectName(QStringLiteral("rb1"));
    m_rb2->setObjectName(QStringLiteral("rb2"));
    m_rb1->setChecked(true);
    // The handlers hang on clicked, which a user's click emits but setChecked() does not.
    connect(m_rb1, &QRadioButton::clicked, this, &TFormCG_DHD_ReferBH::rb1Click);
    connect(m_rb2, &QRadioButton::clicked, this, &TFormCG_DHD_ReferBH::rb2Click);
    inputs()->addWidget(m_period);
    inputs()->addWidget(m_rb1);
    inputs()->addWidget(m_rb2);
    // Called directly since checking the button in code emits no clicked signal; without it the
    // label would keep the base dialog's 部门： until the first click.
    rb1Click();
}

// Checking the button here keeps choice and label together when the method is called directly. The
// buttons share a parent, so checking one unchecks the other.
void TFormCG_DHD_ReferBH::rb1Click()
{
    m_rb1->setChecked(true);
    DepartmentLabel()->setText(QStringLiteral("补货部门："));
}

// Only the label changes: the same department box now names the purchasing department, and its
// selection is kept.
void TFormCG_DHD_ReferBH::rb2Click()
{
    m_rb2->setChecked(true);
    DepartmentLabel()->setText(QStringLiteral("采购部门："));
}

QList<ProposedRow> TFormCG_DHD_ReferBH::generate()
{
    // The flag is true for the per-slip comparison and false for the comparison of totals. As the
    // button texts put it, slips of 4 and 5 against a purchasing stock of 10 are ignored in the
    // second mode, since 9 is less than 10, while 5 and 8 make 13 and stay.
    return GenerateFromReplenishment(*core::FormDM->MainConnection,
                                     {scope(), m_period->from(), m_period->to(), m_rb1->isChecked()});
}

} // namespace lumora::purchasing
