/*
 * Lets the user work out reorder proposals in a dialog and hands the accepted rows to the caller.
 * The constructor fills the two choice lists, presets the period and builds both the result table
 * and its grid from kResult. tbGenerateClick passes the chosen inputs to ProposeReplenishment and
 * refills ClientDataSet1 with the answer. Accepting and leaving both pass through done, which
 * closes the list datasets but keeps the result rows, so the caller checks the dialog's result and
 * reads them while the object still exists.
 */
#include "sales/replenishment/replenishment_generator_form.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/period_panel.h"
#include "core/session/rights.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "sales/replenishment/replenishment.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::sales {

namespace {

// Shows MC and keeps BM as the item's data, which is what tbGenerateClick reads back. A preset not
// in the list falls back to the first entry; with an empty list nothing is selected.
void fillCombo(QComboBox *combo, db::Dataset &list, const QString &preset)
{
    combo->clear();
    for (list.First(); !list.Eof(); list.Next())
        combo->addItem(list.FieldByName(QStringLiteral("MC")).AsString(), list.FieldByName(QStringLiteral("BM")).AsString());
    const int at = combo->findData(preset);
    combo->setCurrentIndex(at >= 0 ? at : 0);
}

// The result table: field, label (two-level with "|"), AddDataSetField type, size, width in
// characters, shown.
struct ResultField
{
    const char *name, *label;
    int type, size, width;
    bool shown;
};
// The names must cover the keys tbGenerateClick writes and the columns the slip copies. The order
// here is also the order of the grid's columns. MJSL is not shown but must stay, because the slip
// needs it to split quantities into packs.
const ResultField kResult[] = {
    {"YPBM", "药品编码", 1, 20, 13, true},      {"YPTM", "药品条码", 1, 30, 13, true},
    {"YPMC", "药品名称", 1, 50, 20, true},      {"YPGG", "规格", 1, 50, 10, true},
    {"JXMC", "剂型", 1, 10, 6, true},           {"CDMC", "产地", 1, 50, 10, true},
    {"SCCJ", "生产厂家", 1, 50, 20, true},      {"PZWH", "批准文号", 1, 50, 20, true},
    {"YXQX", "", 3, 0, 0, false},               {"JLDW", "单位", 1, 10, 4, true},
    {"MJSL", "", 8, 0, 0, false},               {"MAXSL", "库存数量|最高", 8, 0, 10, true},
    {"MINSL", "库存数量|最低", 8, 0, 10, true}, {"KCSL", "库存数量|当前", 8, 0, 10, true},
    {"BHSL", "建议补货|数量", 8, 0, 10, true},  {"BHDJ", "建议补货|单价", 8, 0, 10, true},
};

} // namespace

// The two list datasets work on the main connection. ClientDataSet1 is given none: its rows are
// put in by tbGenerateClick.
TFormXS_BHDGenerate::TFormXS_BHDGenerate(QWidget *owner, const QString &department)
    : QDialog(owner), m_departments(core::FormDM->MainConnection.get()),
      m_categories(core::FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("TFormXS_BHDGenerate"));
    setWindowTitle(QStringLiteral("根据库存设置生成补货单(在销售日期范围内必须有销售记录)"));
    auto *layout = new QVBoxLayout(this);
    auto *tools = new QHBoxLayout;
    const struct
    {
        const char *name, *caption;
        void (TFormXS_BHDGenerate::*handler)();
    } buttons[] = {{"tbGenerate", "生成[&G]", &TFormXS_BHDGenerate::tbGenerateClick},
                   {"tbOK", "确定[&O]", &TFormXS_BHDGenerate::tbOKClick},
                   {"tbExit", "退出[&E]", &TFormXS_BHDGenerate::tbExitClick}};
    for (const auto &b : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(b.caption), this);
        button->setObjectName(QLatin1String(b.name));
        tools->addWidget(button);
        connect(button, &QPushButton::clicked, this, b.handler);
    }
    tools->addStretch();
    layout->addLayout(tools);

    auto *inputs = new QHBoxLayout;
    DBLookupComboboxEh_BM = new QComboBox(this);
    DBLookupComboboxEh_BM->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    core::OpenDepartmentList(m_departments, false, true, QStringLiteral("ALL"));
    // Without a department the entry whose code is % is preset.
    fillCombo(DBLookupComboboxEh_BM, m_departments, department.isEmpty() ? QStringLiteral("%") : department);
    DBLookupComboboxEh_LB = new QComboBox(this);
    DBLookupComboboxEh_LB->setObjectName(QStringLiteral("DBLookupComboboxEh_LB"));
    m_categories.SetSQL(QStringLiteral("select * from BM_YPLB where QY_FLAG=? order by BM"));
    m_categories.SetParams({QStringLiteral("T")});
    core::IndentTreeList(m_categories, QStringLiteral("ALL"));
    fillCombo(DBLookupComboboxEh_LB, m_categories, QStringLiteral("%"));
    inputs->addWidget(new QLabel(QStringLiteral("部门："), this));
    inputs->addWidget(DBLookupComboboxEh_BM);
    inputs->addWidget(new QLabel(QStringLiteral("类别："), this));
    inputs->addWidget(DBLookupComboboxEh_LB);
    Period = new core::PeriodPanel(this, QStringLiteral("销售日期："));
    const QDate today = core::BusinessDate();
    // With a business date of 21 December 2026 the period runs from 1 to 21 December.
    Period->setPeriod(QDate(today.year(), today.month(), 1), today);
    inputs->addWidget(Period);
    inputs->addStretch();
    layout->addLayout(inputs);

    for (const ResultField &f : kResult)
        core::AddDataSetField(ClientDataSet1, QLatin1String(f.name), QString::fromUtf8(f.label), f.type, f.size,
                              f.width, f.shown);
    // The table is made from the fields added above, so this has to follow the loop.
    ClientDataSet1.CreateDataSet();

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataset(&ClientDataSet1);
    DBGridEh1->setReadOnly(true);
    // A true answer takes the suggested price out of the grid. BHDJ stays in the dataset, since
    // the slip copies it into the line's price.
    const bool costHidden = core::CheckSpecialRight(nullptr, QStringLiteral("SEE_CB"));
    for (const ResultField &f : kResult) {
        if (!f.shown || (costHidden && QLatin1String(f.name) == QLatin1String("BHDJ")))
            continue;
        // Widths in kResult are in characters, eight units each: 20 becomes 160.
        DBGridEh1->addColumn(QLatin1String(f.name), QString::fromUtf8(f.label), f.width * 8);
    }
    layout->addWidget(DBGridEh1, 1);
    resize(900, 560);
}

// Covers a dialog destroyed without having been closed; after done has run, the call returns at
// once.
TFormXS_BHDGenerate::~TFormXS_BHDGenerate()
{
    FormClose();
}

std::unique_ptr<TFormXS_BHDGenerate> TFormXS_BHDGenerate::CreateForDepartment(QWidget *owner, const QString &department)
{
    return std::unique_ptr<TFormXS_BHDGenerate>(new TFormXS_BHDGenerate(owner, department));
}

void TFormXS_BHDGenerate::tbGenerateClick()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // A destructor puts the cursor back, so it also happens when the query below throws.
    struct Restore
    {
        ~Restore() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    // Emptied before the query: pressing the button again replaces the proposals and does not add
    // to them, and a failed query leaves no old rows behind.
    ClientDataSet1.EmptyDataSet();
    ReplenishmentInputs in;
    in.department = DBLookupComboboxEh_BM->currentData().toString();
    in.category = DBLookupComboboxEh_LB->currentData().toString();
    in.from = Period->from();
    in.to = Period->to();
    // The condition is written for the alias Z, which the query it goes into has to use for the
    // table holding BMBM.
    in.operatorScope = core::DataScopeCondition(QStringLiteral("Z.BMBM"));
    const QList<ReplenishmentProposal> rows = ProposeReplenishment(*core::FormDM->MainConnection, in);
    for (const ReplenishmentProposal &r : rows) {
        ClientDataSet1.Append();
        const QVariantMap values{{"YPBM", r.YPBM},   {"YPTM", r.YPTM},   {"YPMC", r.YPMC},   {"YPGG", r.YPGG},
                                 {"JXMC", r.JXMC},   {"CDMC", r.CDMC},   {"SCCJ", r.SCCJ},   {"PZWH", r.PZWH},
                                 {"YXQX", r.YXQX},   {"JLDW", r.JLDW},   {"MJSL", r.MJSL},   {"MAXSL", r.MAXSL},
                                 {"MINSL", r.MINSL}, {"KCSL", r.KCSL},   {"BHSL", r.BHSL},   {"BHDJ", r.BHDJ}};
        // Each key must be a field listed in kResult; a new value needs an entry there as well.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ClientDataSet1.FieldByName(it.key()).SetValue(it.value());
        ClientDataSet1.Post();
    }
    // The appends leave the last row current; this returns the grid to the top.
    ClientDataSet1.First();
    core::ApplyGridLayout(*DBGridEh1, objectName(), QStringLiteral("BHDJ"));
}

void TFormXS_BHDGenerate::tbOKClick()
{
    // Accepts even when nothing has been generated; the caller then finds an empty table.
    accept();
}

void TFormXS_BHDGenerate::tbExitClick()
{
    reject();
}

void TFormXS_BHDGenerate::ComboBox_sdChange()
{
    Period->ComboBox_sdChange();
}

void TFormXS_BHDGenerate::FormClose()
{
    // Normally reached twice, from done and again from the destructor. The combo boxes hold copies
    // of the entries, so closing the lists does not empty them.
    if (m_closed)
        return;
    m_closed = true;
    m_departments.Close();
    m_categories.Close();
}

// QDialog brings accept, reject and closing the window together here, so the lists are released
// whichever way the user leaves.
void TFormXS_BHDGenerate::done(int r)
{
    FormClose();
    QDialog::done(r);
}

} // namespace lumora::sales
