/*
 * Builds the window that sets one attribute for the drugs of a category, and the two attribute
 * pages shown with a drug list. The attribute given to the constructor decides the mode: price
 * margins and commissions are edited in place on a page bound to the list, while for other
 * attributes the current row goes to a dialog or to the picture function. ListCondition supplies
 * the filter for the base form's list, and AfterLoad prepares the loaded fields for editing.
 */
#include "masterdata/drugs/drug_relation.h"

#include "core/dm.h"
#include "masterdata/drugs/drug_settings.h"
#include "platform/ui/data_grid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::masterdata {

namespace {

QString u(const char *text) { return QString::fromUtf8(text); }

} // namespace

QWidget *MakePriceMarginPage(QWidget *parent, core::FieldBinder &binder)
{
    const struct
    {
        const char *field;
        const char *label;
    } margins[] = {{"FD_PFJ", "批发价："}, {"FD_LSJ", "零售价："}, {"FD_HYJ", "会员价："}, {"FD1", "售价一："},
                   {"FD2", "售价二："},    {"FD3", "售价三："},    {"FD4", "售价四："},    {"FD5", "售价五："}};
    auto *page = new QWidget(parent);
    auto *grid = new QGridLayout(page);
    core::LabelledFields fields(grid, page, &binder);
    int i = 0;
    for (const auto &m : margins) {
        // Four pairs of label and edit go in a row, each pair taking two grid columns: FD3 has i =
        // 5 and lands in row 1, column 2.
        fields.edit(i / 4, (i % 4) * 2, u(m.label), QString::fromLatin1(m.field));
        ++i;
    }
    // The eight fields fill rows 0 and 1, so the empty row 2 takes the spare height.
    grid->setRowStretch(2, 1);
    return page;
}

QWidget *MakeCommissionPage(QWidget *parent, core::FieldBinder &binder)
{
    const struct
    {
        const char *before;
        const char *field;
        const char *after;
    } lines[] = {{"1.按药品销售毛利的", "TCL_LR", "% 提成"},
                 {"2.按药品销售金额的", "TCL_JE", "% 提成"},
                 {"3.每销售一件(以实际计量单位为准)药品提", "TCL_SL", "元"}};
    auto *page = new QWidget(parent);
    auto *grid = new QGridLayout(page);
    core::LabelledFields fields(grid, page, &binder);
    int row = 0;
    for (const auto &l : lines) {
        fields.edit(row, 0, u(l.before), QString::fromLatin1(l.field));
        // Label and edit take columns 0 and 1, which leaves column 2 for the unit. The empty
        // column 3 and the row after the last line take the spare space.
        grid->addWidget(new QLabel(u(l.after), page), row, 2);
        ++row;
    }
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(row, 1);
    return page;
}

TFormYP_Relation::TFormYP_Relation(QWidget *parent, const QString &attribute)
    : MasterListForm(QStringLiteral("FormYP_Relation"), attribute, false, parent), m_attribute(attribute)
{
    // Settled first, because the layout below, AfterLoad and btSettingClick all branch on it.
    m_editsDrugs = attribute == kAttributePriceMargins || attribute == kAttributeCommissions;
    setTable(QStringLiteral("BM_YP"));
    core::ListEditor &e = Editor();
    // Drugs are only edited here, never added or removed.
    e.RefuseExistingCode = false;
    e.RefuseInsert = [] { return true; };
    e.RefuseDelete = [](db::Dataset &) { return true; };

    setTree(TreeMode::Rows, QStringLiteral("BM_YPLB"), u("药品类别"), true);
    e.RequireLeafNode = false;
    e.ParentColumn.clear();
    enablePaging(core::Settings().ListPageSize[1], [](QComboBox *combo) { core::FillDrugFilterColumns(combo); },
                 [](const QString &caption, const QString &text) { return core::BuildDrugFilter(caption, text); });
    InsertButton()->hide();
    DeleteButton()->hide();

    if (m_editsDrugs) {
        addToolButtons(TB_SAVE);
        m_pages = new QTabWidget(this);
        m_pages->setObjectName(QStringLiteral("PC"));
        if (attribute == kAttributePriceMargins)
            m_pages->addTab(MakePriceMarginPage(m_pages, Binder()), u("价格生成幅度(%)"));
        else
            m_pages->addTab(MakeCommissionPage(m_pages, Binder()), u("提成率(额)"));
        DetailArea()->addWidget(m_pages);
    } else {
        m_setting = addToolButton(u("设置[&S]"), [this] { btSettingClick(); });
        connect(Grid(), &QAbstractItemView::doubleClicked, this, [this] { btSettingClick(); });
    }
    addToolButton(u("查询[&Q]"), [this] { btQueryClick(); });
    addToolButtons(TB_EXIT);

    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        const struct
        {
            const char *field;
            const char *title;
            int width;
        } columns[] = {{"BM", "药品编码", 90},   {"TM", "药品条码", 110}, {"MC", "药品名称", 150},
                       {"GG", "规格", 90},       {"JXMC", "剂型", 60},    {"CDMC", "产地", 90},
                       {"SCCJ", "生产厂家", 150}, {"PZWH", "批准文号", 130}, {"JLDW", "单位", 40}};
        for (const auto &c : columns)
            Grid()->addColumn(QString::fromLatin1(c.field), u(c.title), c.width);
    }
    Grid()->setReadOnly(true);
    Grid()->setToolTip(u("双击 -> 弹出设置窗口"));
    // Comes last, when rules, paging, pages and columns are in place. The base constructor has
    // finished by now, so virtual calls made from here reach the overrides of this class.
    start();
}

core::SqlCondition TFormYP_Relation::ListCondition() const
{
    core::SqlCondition c = core::CategoryCondition(NodeCode(), QStringLiteral("LB"));
    // Null is tested apart because in SQL a null BJ does not satisfy BJ<>'*', and such drugs would
    // drop out of the list.
    if (core::CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_YP")))
        c.andAlso(QStringLiteral("BJ is null or BJ<>?"), {QStringLiteral("*")});
    return c;
}

void TFormYP_Relation::AfterLoad()
{
    // The flag keeps later reloads from attaching the handlers again.
    if (m_editsDrugs && !m_bcdAttached && List().Active()) {
        core::AttachBcdSetText(List());
        m_bcdAttached = true;
    }
}

void TFormYP_Relation::btSettingClick()
{
    if (m_editsDrugs || !List().Active() || List().IsEmpty())
        return;
    const QString code = List().FieldByName(QStringLiteral("BM")).AsString();
    if (code.isEmpty())
        return;
    // The picture has no rows dialog, so it branches off before RunDrugSettingDialog, which knows
    // no such attribute.
    if (m_attribute == kAttributePicture) {
        core::ShowDrugPicture(code, QString());
        return;
    }
    QString mainBarcode;
    // The barcode dialog writes the main barcode into the drug here; the list shows it then.
    RunDrugSettingDialog(m_attribute, List(), &mainBarcode, true);
    // The text stays empty unless the barcode dialog ran and reported a main barcode, so other
    // attributes cause no second query.
    if (!mainBarcode.isEmpty() && List().Active())
        List().Requery();
}

void TFormYP_Relation::btQueryClick()
{
    Reload();
}

void TFormYP_Relation::keyPressEvent(QKeyEvent *event)
{
    // F1 jumps to the filter with its text selected, ready to be typed over; without a filter box
    // the key goes to the base form.
    if (event->key() == Qt::Key_F1 && FilterText()) {
        FilterText()->setFocus();
        FilterText()->selectAll();
        return;
    }
    MasterListForm::keyPressEvent(event);
}

} // namespace lumora::masterdata
