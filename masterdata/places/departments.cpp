/*
 * Edits the department table one tree level at a time, with a page of licence fields below the
 * grid that is bound to the current row. Selecting a node leads to OpenList, which stores that
 * node's type in m_parentType before the rows are opened. The defaults of a new row and the type
 * check on save both read this member when they run, so they follow the selection. The constructor
 * registers rules, columns and bound edits first and calls start() last.
 */
#include "masterdata/places/departments.h"

#include "core/dm.h"
#include "masterdata/partners/jyfw.h"
#include "masterdata/lists/list_helpers.h"
#include "platform/ui/data_grid.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::masterdata {

// Blanks are trimmed first, so a cell holding only spaces counts as empty, and this is tested
// before the parent is looked at: the type is compulsory below every parent. The comparison is
// with the whole word, so "科" below 总部 is refused.
QString DepartmentTypeMessage(const QString &parentType, const QString &type)
{
    const QString t = type.trimmed();
    if (t.isEmpty())
        return QStringLiteral("当前行[部门类型]还没有填呢！");
    if (parentType == core::kNodeTopLevel) {
        if (t != kHeadOffice && t != kOwnStore && t != kFranchiseStore)
            return QStringLiteral("当前行[部门类型]应该是[总部、自营或加盟]");
    } else if (parentType == kHeadOffice) {
        if (t != kOwnStore && t != kFranchiseStore && t != kClinic)
            return QStringLiteral("当前行[部门类型]应该是[自营、加盟或科室]");
    } else if (parentType == kOwnStore || parentType == kFranchiseStore) {
        if (t != kClinic)
            return QStringLiteral("当前行[部门类型]应该是[科室]");
    }
    return {};
}

QString NewDepartmentType(const QString &parentType)
{
    // Each result passes DepartmentTypeMessage for the same parent: 自营 may stand at the top and
    // below 总部, 科室 is the one type a store takes. A change to the rules there must keep this true,
    // or fresh rows would fail the save check.
    return parentType == kOwnStore || parentType == kFranchiseStore ? kClinic : kOwnStore;
}

TFormZL_BM::TFormZL_BM(QWidget *parent)
    : MasterListForm(QStringLiteral("FormZL_BM"), QStringLiteral("部门资料"), false, parent)
{
    setTable(QStringLiteral("BM_BM"));
    core::ListEditor &e = Editor();
    // Two digits a level: the first row below "01" gets "0101", the next one "0102".
    e.CodePattern = QStringLiteral("01");
    e.CodeFilterKind = QStringLiteral("fl");
    e.ExitQuestion = QStringLiteral("数据没有保存，您确信要退出吗？");
    // The lambda captures the form, not the type, so it reads m_parentType as it stands when the
    // row is added.
    e.NewRowDefaults = [this](db::Dataset &ds) {
        ds.FieldByName(QStringLiteral("LX")).SetAsString(NewDepartmentType(m_parentType));
        ds.FieldByName(QStringLiteral("DBJ")).SetAsString(QStringLiteral("成本价"));
    };
    e.RefuseDelete = [this](db::Dataset &ds) {
        return RefuseDeleteWithChildren(this, QStringLiteral("BM_BM"), ds.FieldByName(QStringLiteral("BM")).AsString(),
                                        QStringLiteral("请先删除该部门的下级部门！"));
    };
    e.addRule([this](db::Dataset &ds) {
        return DepartmentTypeMessage(m_parentType, ds.FieldByName(QStringLiteral("LX")).AsString());
    });
    // These rules are added after the type rule, and when several fail the last message is the one
    // shown. A row "0201" of type 总部 below "01" breaks both and reports its code prefix.
    addOwnTreeCodeRules();
    setTree(TreeMode::OwnTable, QStringLiteral("BM_BM"), QStringLiteral("部门资料"), false);
    addToolButtons(TB_SAVE | TB_EXPORT | TB_PRINT | TB_LAYOUT | TB_EXIT);

    // The grid columns below receive pointers to these two datasets, which is why they are members
    // of the form and not locals of the constructor.
    core::FillPickList(m_types, {kHeadOffice, kOwnStore, kFranchiseStore, kClinic});
    core::FillPickList(m_priceKinds, core::GetPriceKindNames(true).split(QLatin1Char(',')));
    {
        // The inner block ends the life of this update object before the detail page is built and
        // applyGridLayout runs.
        ui::DataGrid::LayoutUpdate update(*Grid());
        AddContactColumns(*Grid());
        Grid()->addColumn(QStringLiteral("LX"), QStringLiteral("部门类型"))
            .setPickList(&m_types, QStringLiteral("MC"), QStringLiteral("MC"));
        Grid()->addColumn(QStringLiteral("DBJ"), QStringLiteral("调拨价"))
            .setPickList(&m_priceKinds, QStringLiteral("MC"), QStringLiteral("MC"));
        Grid()->addColumn(QStringLiteral("JJFD"), QStringLiteral("加价幅度(%)"));
        Grid()->addColumn(QStringLiteral("DWBH")).setVisible(false);
        AddEnabledColumn(*Grid());
    }
    buildDetailPage();
    applyGridLayout();
    // Called from this constructor and not from the base's, so a virtual call made inside it
    // reaches the OpenList of this class. While the base constructor runs, such a call would stop
    // at the base version.
    start();
}

TFormZL_BM::~TFormZL_BM() = default;

// Each widget made here gets a Qt parent, the page or the tab widget, so the form deletes them
// all; the member pointers and m_edits do not own anything.
void TFormZL_BM::buildDetailPage()
{
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    auto *page = new QWidget(m_pages);
    auto *grid = new QGridLayout(page);

    m_scope = new QPlainTextEdit(page);
    m_scope->setObjectName(QStringLiteral("DBMemo_JYFW"));
    m_scope->setMaximumHeight(48);
    m_scopeButton = new QToolButton(page);
    m_scopeButton->setObjectName(QStringLiteral("Button_JYFW"));
    m_scopeButton->setText(QStringLiteral("..."));
    connect(m_scopeButton, &QToolButton::clicked, this, [this] { ScopeButtonClick(); });
    grid->addWidget(new QLabel(QStringLiteral("经营范围"), page), 0, 0);
    auto *scopeRow = new QHBoxLayout;
    scopeRow->addWidget(m_scope, 1);
    scopeRow->addWidget(m_scopeButton);
    // Spans columns 1 to 3, the width of the two label and edit pairs in the lines below.
    grid->addLayout(scopeRow, 0, 1, 1, 3);
    bindField(m_scope, QStringLiteral("JYFW"));

    struct EditField
    {
        const char *label;
        const char *column;
        int maxLength;
    };
    // Two edits a line; FRXM takes fewer characters than its column holds.
    static const EditField kEdits[] = {
        {"药品经营许可证", "ZH1", 50}, {"有效期限", "XQ1", 10},   {"GSP认证证书", "ZH2", 50},
        {"有效期限", "XQ2", 10},       {"工商营业执照", "ZH3", 50}, {"有效期限", "XQ3", 10},
        {"质量负责人", "ZLFZR", 10},   {"法人姓名", "FRXM", 10},    {"法人证件号码", "FRZJHM", 50},
        {"执业许可证号", "ZYXKZH", 50},
    };
    int index = 0;
    for (const EditField &entry : kEdits) {
        const QString column = QString::fromLatin1(entry.column);
        auto *edit = new QLineEdit(page);
        edit->setObjectName(QStringLiteral("DBEdit_") + column);
        edit->setMaxLength(entry.maxLength);
        const int row = 1 + index / 2;
        const int col = (index % 2) * 2;
        grid->addWidget(new QLabel(QString::fromUtf8(entry.label), page), row, col);
        grid->addWidget(edit, row, col + 1);
        m_edits.insert(column, edit);
        bindField(edit, column);
        ++index;
    }
    m_pages->addTab(page, QStringLiteral("GSP属性"));
    DetailArea()->addWidget(m_pages);
}

QLineEdit *TFormZL_BM::DetailEdit(const QString &column) const
{
    // The keys are the upper-case names from kEdits, so raising the argument makes the lookup
    // ignore case. An unknown column gives a null pointer.
    return m_edits.value(column.toUpper());
}

void TFormZL_BM::ScopeButtonClick()
{
    db::Dataset &list = List();
    if (!list.Active() || list.IsEmpty())
        return;
    // The picker works on a local copy, and the row is written only when it reports true, so a
    // refused choice leaves JYFW as it was.
    QString scope = list.FieldByName(QStringLiteral("JYFW")).AsString();
    if (ChooseBusinessScope(this, scope))
        list.FieldByName(QStringLiteral("JYFW")).SetAsString(scope);
}

void TFormZL_BM::OpenList()
{
    // Set before the list is opened or closed, because the row rules depend on it. Below the root
    // it is the LX of the BM_BM row whose BM equals the node's code.
    m_parentType = AtRoot() ? core::kNodeTopLevel
                            : core::LookupValue(QStringLiteral("BM_BM"), QStringLiteral("LX"), QStringLiteral("BM"),
                                                NodeCode())
                                  .toString();
    // A clinic has no sub-departments: its list stays closed, so nothing can be added there.
    if (m_parentType == kClinic) {
        List().Close();
        // With the list closed there is no current row, so the bound edits have to be brought in
        // line here; the return skips the base version, which would open the list.
        refreshBoundFields();
        return;
    }
    MasterListForm::OpenList();
}

} // namespace lumora::masterdata
