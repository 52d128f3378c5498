/*
 * Shows the drugs of a category in a grid and lets the operator raise or lower their prices by
 * percentages and save them. The constructor builds the controls, fills the tree and loads the
 * first list; after that rows are loaded through tbHZClick, whether from its button, a tree node
 * or the department box. It gathers the controls into a PriceListRequest, and the text filter then
 * narrows the result. tbTJClick and tbSaveClick work on that same dataset, SQL_YP, so what is
 * loaded and filtered decides what they touch. Department and percentages are kept in the ini file
 * between sessions.
 */
#include "members/prices/price_manager.h"

#include "core/dm.h"
#include "members/prices/price_list.h"
#include "platform/ui/data_grid.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumora::members {

namespace {

const QString kFormName = QStringLiteral("FormPriceManager");
const QString kSection = QStringLiteral("PriceManager");
const QString kHint = QStringLiteral("提示：");
const QString kTreeTable = QStringLiteral("BM_YPLB");

// Null while the data module or its ini file is missing; build then uses its fallbacks and
// writeSettings stores nothing.
ini::IniFile *defaultIni() { return core::FormDM ? core::FormDM->DefaultIni.get() : nullptr; }

// Wraps work started by a signal, so that a standard exception ends in a message box and not in
// Qt's event loop. db::Abort is a silent cancel and shows nothing.
template <class Action>
void guarded(QWidget *window, Action action)
{
    try {
        action();
    } catch (const db::Abort &) {
    } catch (const std::exception &e) {
        core::ShowMsgBox(window, QString::fromUtf8(e.what()), kHint, core::MB_OK | core::MB_ICONWARNING);
    }
}

// The caption is shown and the column name travels as item data, which is what the request and the
// adjustment read. An unknown caption falls back to the first entry, since findText then gives -1.
QComboBox *priceBox(QWidget *parent, const QString &name, const QString &current)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    for (const PriceColumn &c : PriceColumns())
        box->addItem(c.caption, c.column);
    box->setCurrentIndex(qMax(0, box->findText(current)));
    return box;
}

} // namespace

// core::FormDM has to exist already, as both datasets take its connection. The controls come first
// because defineColumns needs the grid, and the tree is filled last because a node change may load
// the list.
TFormPriceManager::TFormPriceManager(QWidget *parent)
    : QWidget(parent), SQL_YP(core::FormDM->MainConnection.get()), m_departments(core::FormDM->MainConnection.get())
{
    setObjectName(kFormName);
    setWindowTitle(QStringLiteral("定价管理"));
    build();
    defineColumns();
    core::PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
    if (core::FindFormTab(this) < 0)
        core::AddFormTab(this);

    // The root's drugs, in the department last chosen.
    guarded(this, [this] {
        core::BuildCodeTree(TreeView1, core::kNodeAllRows, QStringLiteral("药品类别"), core::kNodeTopLevel, true, false,
                            kTreeTable);
        // nodeChanged ignores changes while the tree is being rebuilt, so the first load is asked
        // for here. Without a current node it does nothing.
        tbHZClick();
    });
}

// Covers a window destroyed without being closed; after a close, m_closed makes this a no-op. The
// child controls still exist here, since QWidget's destructor deletes them later.
TFormPriceManager::~TFormPriceManager()
{
    writeSettings();
}

void TFormPriceManager::build()
{
    ini::IniFile *ini = defaultIni();
    const auto read = [ini](const QString &key, const QString &fallback) {
        return ini ? ini->ReadString(kSection, key, fallback) : fallback;
    };

    // Base price and the percentages.
    auto *adjust = new QGroupBox(QStringLiteral("在[基准价格]基础上的调价幅度(%)"), this);
    auto *adjustLayout = new QGridLayout(adjust);
    const QStringList &columns = AdjustablePriceColumns();
    for (int i = 0; i < columns.size(); ++i) {
        auto *edit = new QLineEdit(adjust);
        edit->setObjectName(QStringLiteral("Edit_") + columns.at(i));
        edit->setMaximumWidth(60);
        edit->setText(read(columns.at(i), QString()));
        // Percentage, tbTJClick and writeSettings find an edit by its position, so this list must
        // follow AdjustablePriceColumns.
        m_percentages << edit;
        adjustLayout->addWidget(new QLabel(PriceCaptionOfColumn(columns.at(i)) + QStringLiteral("："), adjust), i / 4,
                                (i % 4) * 2);
        adjustLayout->addWidget(edit, i / 4, (i % 4) * 2 + 1);
    }
    auto *clear = new QPushButton(QStringLiteral("清空幅度[&C]"), adjust);
    clear->setObjectName(QStringLiteral("bt_Clear"));
    adjustLayout->addWidget(clear, 0, 8, 2, 1);
    connect(clear, &QPushButton::clicked, this, [this] { btClearClick(); });

    ComboBox_JZ = priceBox(this, QStringLiteral("ComboBox_JZ"), QStringLiteral("进价"));

    // Department: the operator's departments without clinics, and "%" for the catalogue.
    core::OpenDepartmentList(m_departments, true, true, QStringLiteral("ALL"));
    DBLookupComboboxEh_BM = new QComboBox(this);
    DBLookupComboboxEh_BM->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
        DBLookupComboboxEh_BM->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(),
                                       m_departments.FieldByName(QStringLiteral("BM")).AsString());
    // The stored department is chosen before the signal below is connected, so restoring it starts
    // no load; the tree doesn't exist yet either.
    SelectDepartment(read(QStringLiteral("MRBM"), QStringLiteral("%")));
    connect(DBLookupComboboxEh_BM, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [this] { tbHZClick(); }); });

    auto *conditions = new QGroupBox(QStringLiteral("汇总条件"), this);
    auto *conditionLayout = new QGridLayout(conditions);
    // These captions stand for the "=", ">" and "<" that tbHZClick assigns by row, so both arrays
    // must keep the same order.
    const char *const comparisons[] = {"等于", "大于", "小于"};
    for (int row = 0; row < 3; ++row) {
        QComboBox *box = priceBox(conditions, QStringLiteral("ComboBox_JG%1").arg(row + 1), QStringLiteral("零售价"));
        auto *value = new QLineEdit(conditions);
        value->setObjectName(QStringLiteral("Edit_JG%1").arg(row + 1));
        value->setMaximumWidth(80);
        m_conditionPrice << box;
        m_conditionValue << value;
        conditionLayout->addWidget(box, row, 0);
        conditionLayout->addWidget(new QLabel(QString::fromUtf8(comparisons[row]), conditions), row, 1);
        conditionLayout->addWidget(value, row, 2);
        connect(box, &QComboBox::currentIndexChanged, this, [this] { Edit_Filter->clear(); });
    }

    ComboBox_Filter = new QComboBox(this);
    ComboBox_Filter->setObjectName(QStringLiteral("ComboBox_Filter"));
    core::FillDrugFilterColumns(ComboBox_Filter);
    Edit_Filter = new QLineEdit(this);
    Edit_Filter->setObjectName(QStringLiteral("Edit_Filter"));
    connect(ComboBox_Filter, &QComboBox::currentIndexChanged, this, [this] { Edit_Filter->clear(); });
    connect(Edit_Filter, &QLineEdit::textChanged, this, [this] { guarded(this, [this] { applyFilter(); }); });

    ComboBox_YXFL = new QComboBox(this);
    ComboBox_YXFL->setObjectName(QStringLiteral("ComboBox_YXFL"));
    ComboBox_YXFL->addItem(QStringLiteral("全部"));
    // If the classes can't be read, the window still opens with 全部 alone. That entry must stay
    // first, as tbHZClick takes index 0 for no restriction.
    guarded(this, [this] {
        core::FormDM->MainConnection->read(QStringLiteral("select MC from BM_YXFL where QY_FLAG=? order by BM"),
                                           {QStringLiteral("T")}, [this](QSqlQuery &q) {
                                               while (q.next())
                                                   ComboBox_YXFL->addItem(db::convert::toText(q.value(0)));
                                           });
    });

    auto *buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char *caption, const char *name, const std::function<void()> &handler) {
        auto *b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, handler] { guarded(this, handler); });
    };
    button("汇总[&H]", "tb_HZ", [this] { tbHZClick(); });
    button("调价[&T]", "tb_TJ", [this] { tbTJClick(); });
    button("保存[&S]", "tb_Save", [this] { tbSaveClick(); });
    button("表栏[&B]", "tb_BL", [this] { tbBLClick(); });
    button("退出[&E]", "tb_Exit", [this] { tbExitClick(); });
    buttons->addStretch();

    auto *first = new QHBoxLayout;
    first->addWidget(new QLabel(QStringLiteral("基准价格："), this));
    first->addWidget(ComboBox_JZ);
    first->addWidget(adjust);
    first->addStretch();

    auto *second = new QHBoxLayout;
    second->addWidget(new QLabel(QStringLiteral("部门(F1)："), this));
    second->addWidget(DBLookupComboboxEh_BM);
    second->addWidget(conditions);
    auto *filters = new QGridLayout;
    filters->addWidget(new QLabel(QStringLiteral("过滤(F2)："), this), 0, 0);
    filters->addWidget(ComboBox_Filter, 0, 1);
    filters->addWidget(Edit_Filter, 0, 2);
    filters->addWidget(new QLabel(QStringLiteral("营销分类："), this), 1, 0);
    filters->addWidget(ComboBox_YXFL, 1, 1, 1, 2);
    second->addLayout(filters);
    second->addStretch();

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] { guarded(this, [this] { nodeChanged(); }); });

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataset(&SQL_YP);
    // The list is the catalogue's drugs: prices change here, drugs are neither added nor removed.
    SQL_YP.BeforeInsert = [](db::Dataset &) { throw db::Abort(); };
    SQL_YP.BeforeDelete = [](db::Dataset &) { throw db::Abort(); };

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(TreeView1);
    splitter->addWidget(DBGridEh1);
    splitter->setStretchFactor(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(first);
    layout->addLayout(second);
    layout->addWidget(splitter, 1);
}

void TFormPriceManager::defineColumns()
{
    struct Column
    {
        const char *field;
        const char *title;
        int width;
        bool readOnly;
        bool visible;
    };
    // TM is the one drug column in this table that can be edited. Such an edit reaches the
    // database only when the catalogue is saved, because a department save writes prices alone.
    const Column columns[] = {
        {"BM", "药品编码", 80, true, true},    {"TM", "药品条码", 110, false, true}, {"MC", "药品名称", 140, true, true},
        {"GG", "规格", 90, true, true},        {"JXMC", "剂型", 50, true, true},     {"CDMC", "产地", 50, true, true},
        {"SCCJ", "生产厂家", 150, true, true}, {"PZWH", "批准文号", 120, true, false}, {"JLDW", "单位", 40, true, true},
    };
    for (const Column &c : columns) {
        ui::DataGridColumn &column = DBGridEh1->addColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);
        column.setReadOnly(c.readOnly);
        column.setVisible(c.visible);
    }
    for (const PriceColumn &p : PriceColumns()) {
        // Two characters starting with P match just P1 to P5: PFJ has three, and JJ starts with
        // another letter.
        ui::DataGridColumn &column = DBGridEh1->addColumn(p.column, p.caption, 60);
        // 售价一 … 售价五 only when the operator shows them.
        column.setVisible(!(p.column.size() == 2 && p.column.startsWith(QLatin1Char('P'))));
    }
    DBGridEh1->addColumn(QStringLiteral("GZJ"), QStringLiteral("跟踪价"), 60).setReadOnly(true);
    DBGridEh1->columnByField(QStringLiteral("GZJ"))->setVisible(false);
    const std::pair<const char *, const char *> flags[] = {{"ZP_FLAG", "赠品"}, {"DZ_FLAG", "打折"}, {"JF_FLAG", "积分"}};
    for (const auto &[field, title] : flags)
        DBGridEh1->addColumn(QLatin1String(field), QString::fromUtf8(title), 40)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    core::ApplyGridLayout(*DBGridEh1, kFormName);
}

// Null for JJ, which is a base only, and for any other name not in the list; the match is
// case-sensitive.
QLineEdit *TFormPriceManager::Percentage(const QString &column) const
{
    const qsizetype at = AdjustablePriceColumns().indexOf(column);
    return at < 0 ? nullptr : m_percentages.at(at);
}

QString TFormPriceManager::DepartmentCode() const
{
    const QString code = DBLookupComboboxEh_BM->currentData().toString();
    return code.isEmpty() ? QStringLiteral("%") : code;
}

// A code no longer offered falls back to "%", and to the first entry if that is absent too. Once
// build has connected the box, a change of index also reloads the list.
void TFormPriceManager::SelectDepartment(const QString &code)
{
    const int at = DBLookupComboboxEh_BM->findData(code);
    DBLookupComboboxEh_BM->setCurrentIndex(at >= 0 ? at : qMax(0, DBLookupComboboxEh_BM->findData(QStringLiteral("%"))));
}

// Turns the controls into a request, opens the list and applies the text filter again. Reopening
// discards whatever was adjusted but not saved, also when the call comes from the department box
// or the tree.
bool TFormPriceManager::tbHZClick()
{
    QTreeWidgetItem *node = TreeView1 ? TreeView1->currentItem() : nullptr;
    if (!node)
        return false;
    PriceListRequest request;
    request.category = core::TreeNodeCode(node);
    const char *const comparisons[] = {"=", ">", "<"};
    // The comparison is fixed by row: 10 in the second and 20 in the third, both on 零售价, select
    // drugs with LSJ above 10 and below 20. Empty values are passed on and dropped in
    // DrugListCondition.
    for (int row = 0; row < 3; ++row)
        request.conditions << PriceCondition{m_conditionPrice.at(row)->currentData().toString(),
                                             QLatin1String(comparisons[row]), m_conditionValue.at(row)->text()};
    request.marketingClass = ComboBox_YXFL->currentIndex() > 0 ? ComboBox_YXFL->currentText() : QString();
    request.seeHidden = !core::CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_YP"));
    core::BusyCursor busy;
    OpenPriceList(SQL_YP, request, DepartmentCode());
    core::AttachBcdSetText(SQL_YP);
    core::ApplyColumnFormats(*DBGridEh1);
    // The filter text outlives the reload, so the new rows have to be filtered as well.
    applyFilter();
    SQL_YP.First();
    return true;
}

// More than a matter of display: AdjustPrices walks the filtered rows, and a department save
// writes just those.
void TFormPriceManager::applyFilter()
{
    core::SearchDrugs(ComboBox_Filter->currentText(), Edit_Filter->text(), SQL_YP, 1);
}

void TFormPriceManager::nodeChanged()
{
    QTreeWidgetItem *node = TreeView1->currentItem();
    // A cleared tree has no current item, and a rebuild may change it several times; neither
    // should load a list.
    if (!node || core::TreeRebuilding(TreeView1))
        return;
    core::ExpandCodeTreeNode(TreeView1, TreeView1, core::TreeNodeCode(node), true, kTreeTable);
    tbHZClick();
}

// Changes the list in memory; nothing is stored until tbSaveClick. Repeating it compounds when the
// base column is itself adjusted: 10 at +10 becomes 11, then 12.1.
bool TFormPriceManager::tbTJClick()
{
    QMap<QString, QString> percentages;
    for (int i = 0; i < m_percentages.size(); ++i)
        percentages.insert(AdjustablePriceColumns().at(i), m_percentages.at(i)->text());
    QString reason;
    if (!AdjustPrices(SQL_YP, ComboBox_JZ->currentData().toString(), percentages, core::Settings().PriceDecimals,
                      &reason)) {
        core::ShowMsgBoxWithReason(this, QStringLiteral("调价失败！"), reason, kHint, core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    core::ShowMsgBox(this, QStringLiteral("调价成功！"), kHint, core::MB_OK | core::MB_ICONINFORMATION);
    return true;
}

// Catches errors itself, although the button is guarded, because the caller needs the false result
// and the message needs its own heading.
bool TFormPriceManager::tbSaveClick()
{
    if (!SQL_YP.Active())
        return false;
    try {
        core::BusyCursor busy;
        SavePrices(SQL_YP, DepartmentCode());
    } catch (const db::Abort &) {
        return false;
    } catch (const std::exception &e) {
        core::ShowMsgBoxWithReason(this, core::kSaveFailed, QString::fromUtf8(e.what()), kHint,
                                   core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    core::ShowMsgBox(this, QStringLiteral("保存成功！"), kHint, core::MB_OK | core::MB_ICONINFORMATION);
    return true;
}

// Empties the boxes only; prices already adjusted stay as they are.
void TFormPriceManager::btClearClick()
{
    for (QLineEdit *edit : m_percentages)
        edit->clear();
}

void TFormPriceManager::tbBLClick()
{
    core::EditGridColumns(*DBGridEh1, kFormName);
}

void TFormPriceManager::tbExitClick()
{
    close();
}

// Esc closes the window, and F1 and F2 go to the controls whose labels name them. Other keys are
// offered to EnterToNextControl first and reach QWidget only if it declines.
void TFormPriceManager::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_F1:
        DBLookupComboboxEh_BM->setFocus();
        return;
    case Qt::Key_F2:
        Edit_Filter->setFocus();
        return;
    default:
        break;
    }
    if (!core::EnterToNextControl(this, *event, 0))
        QWidget::keyPressEvent(event);
}

void TFormPriceManager::closeEvent(QCloseEvent *event)
{
    // Unsaved prices are dropped without a question.
    writeSettings();
    SQL_YP.Close();
    core::RemoveFormTab(this);
    event->accept();
}

// Takes effect once per window: after closeEvent has run it, the destructor finds m_closed set.
void TFormPriceManager::writeSettings()
{
    if (m_closed)
        return;
    m_closed = true;
    ini::IniFile *ini = defaultIni();
    if (!ini)
        return;
    ini->WriteString(kSection, QStringLiteral("MRBM"), DepartmentCode());
    // Stored as typed, without a check for numbers; build puts the same texts back, and
    // AdjustPrices does the checking.
    for (int i = 0; i < m_percentages.size(); ++i)
        ini->WriteString(kSection, AdjustablePriceColumns().at(i), m_percentages.at(i)->text());
}

// Outside the back office the command isn't registered at all. The window is made when the command
// runs, not here.
void RegisterPriceManager(forms::ModuleRegistry &modules)
{
    if (!modules.backOffice())
        return;
    modules.addCommand({QStringLiteral("FZ_PriceManager"),
                        [](QWidget *owner) { return core::MenuForm<TFormPriceManager>(owner); }, {}});
}

} // namespace lumora::members
