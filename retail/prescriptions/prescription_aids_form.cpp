/*
 * Builds the helper controls around a prescription window's line grid and wires their signals to
 * the routines that do the data work. Header and lines belong to the window's record; handlers
 * that fill the lines do so through record(), so new lines come from the record's own appendLine.
 * The object keeps three datasets of its own: the template list, the library rows and a lookup of
 * catalogue drugs. The disease in the header selects the template list and the tree node selects
 * the library rows, so both are reloaded when those change. Handlers catch the exceptions of
 * template and library saves and show them as messages. ApplyState sets which controls are visible
 * and enabled.
 */
#include "retail/prescriptions/prescription_aids_form.h"

#include "core/session/texts.h"
#include "retail/prescriptions/prescription_aids.h"
#include "retail/prescriptions/prescription_form.h"
#include "retail/prescriptions/prescription_record.h"

#include "core/dm.h"
#include "core/figures/numbering.h"
#include "core/forms/form_routines.h"
#include "core/lists/lookups.h"
#include "core/lists/typed_lookups.h"
#include "core/lists/paging.h"
#include "core/photos/photo_capture.h"
#include "core/photos/picture_stamp.h"
#include "core/photos/picture_viewer.h"
#include "core/pickers/drug_pickers.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/field.h"
#include "platform/ini/ini_file.h"
#include "platform/sys/launcher.h"
#include "platform/sys/program_folder.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>

#include <exception>
#include <utility>

namespace lumora::retail {

using namespace lumora::core;

namespace {

const QString kHint = QStringLiteral("提示：");
// BuildCodeTree and ExpandCodeTreeNode must both get this table, because a click on a node adds to
// the tree that buildLibrary began.
const QString kCategoryTable = QStringLiteral("BM_CFLB");
// VideoProgramPath reads this section and key and btVidioClick writes them, so both must go on
// using the same pair.
const QString kVideoSection = QStringLiteral("CFD");
const QString kVideoKey = QStringLiteral("VideoExe");

QPushButton *button(const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    // Inside a dialog an auto-default button reacts to Enter. Switching that off keeps Enter in an
    // edit or a grid from pressing one of these buttons.
    b->setAutoDefault(false);
    return b;
}

// Picture numbers start at 1: n = 1 gives "PIC1". Loops that count from 0 must add 1 first, as
// UpdatePhotoButtons does.
QString pictureColumn(int n)
{
    return QStringLiteral("PIC") + QString::number(n);
}

// Null when there is no FormDM or it holds no ini file; callers have to test the result. FormDM
// keeps ownership.
ini::IniFile *defaultIni()
{
    return FormDM ? FormDM->DefaultIni.get() : nullptr;
}

// A template replaces the lines without the drug code's own checks.
class QuietDrugCode
{
public:
    // Takes the OnChange handler off YPBM and keeps it. With closed lines or no such field m_field
    // is null and the guard does nothing. The field must outlive the guard, so the lines must not
    // lose their fields while it exists.
    explicit QuietDrugCode(db::Dataset &lines)
        : m_field(lines.Active() ? lines.FindField(QStringLiteral("YPBM")) : nullptr)
    {
        if (m_field)
            m_saved = std::exchange(m_field->OnChange, nullptr);
    }
    // Restoring in the destructor puts the handler back also when ApplyTemplate leaves by an
    // exception; otherwise later typed codes would go unchecked.
    ~QuietDrugCode()
    {
        if (m_field)
            m_field->OnChange = std::move(m_saved);
    }
    // A copy would hold the same field and write its saved handler back a second time, so copying
    // is ruled out.
    QuietDrugCode(const QuietDrugCode &) = delete;
    QuietDrugCode &operator=(const QuietDrugCode &) = delete;

private:
    db::Field *m_field;
    decltype(db::Field::OnChange) m_saved;
};

} // namespace

QString VideoProgramPath()
{
    const QString fallback = sys::programPath(QStringLiteral("Video/VideoChat.exe"));
    const ini::IniFile *ini = defaultIni();
    const QString path = ini ? ini->ReadString(kVideoSection, kVideoKey, fallback) : fallback;
    // A blank setting counts as none: a stored value of two spaces trims to empty and gives the
    // fallback. Any other value is returned as stored, and whether the file exists is for the
    // caller to test.
    return path.trimmed().isEmpty() ? fallback : path;
}

PrescriptionAids *AttachPrescriptionAids(TFormXS_CF_Add &form, QBoxLayout &layout)
{
    return new PrescriptionAids(form, layout);
}

PrescriptionAids *PrescriptionAidsOf(const QObject &form)
{
    // Works because the constructor makes the form the object's QObject parent. The result is null
    // for a form that has no aids attached.
    return form.findChild<PrescriptionAids *>(QString(), Qt::FindDirectChildrenOnly);
}

// The form is both parent and reference, so the object lives no longer than its window. The form's
// line grid must already sit in the given layout, since the template bar and the tabs are placed
// by it.
PrescriptionAids::PrescriptionAids(TFormXS_CF_Add &form, QBoxLayout &layout)
    : QObject(&form), m_form(form), m_templates(&MainDb()), m_library(&MainDb()), m_drugs(&MainDb())
{
    setObjectName(QStringLiteral("PrescriptionAids"));
    // This has to come before the tabs: the bar finds its place by the grid's index in the layout,
    // and replaceWidget below takes the grid out of it.
    buildTemplateBar(layout);

    PageControl1 = new QTabWidget(&form);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // replaceWidget hands the old layout item to the caller, which must delete it. That frees the
    // item alone; the grid widget lives on and becomes the first tab.
    if (QLayoutItem *old = layout.replaceWidget(form.DBGridEh1, PageControl1))
        delete old;
    PageControl1->addTab(form.DBGridEh1, QStringLiteral("处方明细"));
    QWidget *library = buildLibrary();
    PageControl1->addTab(library, QStringLiteral("自定义处方"));
    PageControl1->addTab(buildPictures(), QStringLiteral("处方图片"));
    // The veterinary window keeps no drug library and no repeat visits.
    if (form.Record().veterinary()) {
        // removeTab takes away the tab but does not delete the page. The library's widgets
        // therefore stay valid behind their member pointers, and the page keeps the parent that
        // addTab gave it; hide() keeps it off the screen.
        PageControl1->removeTab(PageControl1->indexOf(library));
        library->hide();
        btAgain->hide();
    }
}

PrescriptionAids::~PrescriptionAids() = default;

PrescriptionRecord &PrescriptionAids::record() const
{
    return m_form.Record();
}

bool PrescriptionAids::editable() const
{
    return record().editable();
}

// ---- templates ----------------------------------------------------------------------------------

void PrescriptionAids::buildTemplateBar(QBoxLayout &layout)
{
    QWidget *parent = &m_form;
    Label_MB = new QLabel(QStringLiteral("处方模版："), parent);
    DBLookupComboboxEh_MB = new QComboBox(parent);
    DBLookupComboboxEh_MB->setObjectName(QStringLiteral("DBLookupComboboxEh_MB"));
    DBLookupComboboxEh_MB->setMinimumContentsLength(20);
    DBLookupComboboxEh_MB->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    btSaveTemplate = button(QStringLiteral("保存模版"), parent);
    btSaveTemplateAs = button(QStringLiteral("另存模版"), parent);
    btDeleteTemplate = button(QStringLiteral("删除模版"), parent);
    btAgain = button(QStringLiteral("复诊[&A]"), parent);
    btVidio = button(QStringLiteral("[&3] 视频交流"), parent);

    auto *bar = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{Label_MB, DBLookupComboboxEh_MB, btSaveTemplate,
                                                       btSaveTemplateAs, btDeleteTemplate})
        bar->addWidget(w);
    bar->addStretch();
    bar->addWidget(btAgain);
    bar->addWidget(btVidio);
    const int at = layout.indexOf(m_form.DBGridEh1);
    // The bar goes directly above the line grid. If the grid is not in this layout, indexOf gives
    // -1 and the bar is appended at the end.
    layout.insertLayout(at < 0 ? layout.count() : at, bar);

    // The signal also comes when code changes the index, not just when the user chooses. The
    // m_loadingTemplates flag keeps a refill of the list from replacing the prescription's lines.
    connect(DBLookupComboboxEh_MB, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loadingTemplates)
            DBLookupComboboxEh_MBKeyValueChanged();
    });
    connect(btSaveTemplate, &QPushButton::clicked, this, [this] { btSaveTemplateClick(); });
    connect(btSaveTemplateAs, &QPushButton::clicked, this, [this] { btSaveTemplateAsClick(); });
    connect(btDeleteTemplate, &QPushButton::clicked, this, [this] { btDeleteTemplateClick(); });
    connect(btAgain, &QPushButton::clicked, this, [this] { btAgainClick(); });
    connect(btVidio, &QPushButton::clicked, this, [this] { btVidioClick(); });
}

// With no current item currentData() is an invalid QVariant, whose string is empty. An empty key
// thus means that no template is chosen, and the handlers test for that.
QString PrescriptionAids::templateKey() const
{
    return DBLookupComboboxEh_MB->currentData().toString();
}

// Shows a template as chosen without applying it, because the flag is up while the index changes.
// An empty id, or one that findData does not find (-1), leaves nothing chosen.
void PrescriptionAids::selectTemplate(const QString &id)
{
    m_loadingTemplates = true;
    DBLookupComboboxEh_MB->setCurrentIndex(id.isEmpty() ? -1 : DBLookupComboboxEh_MB->findData(id));
    m_loadingTemplates = false;
}

void PrescriptionAids::LoadTemplateList()
{
    // Adding the first item to an empty combo box makes it current and emits the signal. Without
    // the flag, opening the list would apply the disease's first template over the entered lines.
    m_loadingTemplates = true;
    DBLookupComboboxEh_MB->clear();
    OpenTemplateList(m_templates, record().header().FieldByName(QStringLiteral("JBBM")).AsString());
    if (m_templates.Active())
        for (m_templates.First(); !m_templates.Eof(); m_templates.Next())
            DBLookupComboboxEh_MB->addItem(m_templates.FieldByName(QStringLiteral("MC")).AsString(),
                                           m_templates.FieldByName(QStringLiteral("ID")).AsString());
    // The box ends with no choice, so a reload drops the earlier selection. A caller that wants
    // one calls selectTemplate afterwards, as btSaveTemplateAsClick does.
    DBLookupComboboxEh_MB->setCurrentIndex(-1);
    m_loadingTemplates = false;
}

void PrescriptionAids::DBLookupComboboxEh_MBKeyValueChanged()
{
    const QString id = templateKey();
    // Clearing the choice (every diagnosis change does) keeps what was entered.
    if (id.isEmpty() || !editable())
        return;
    db::Dataset &lines = record().lines();
    {
        // The guard's block ends before First(), so the drug code handler is back in place by the
        // time the user can edit the new lines.
        QuietDrugCode quiet(lines);
        ApplyTemplate(MainDb(), id, lines, [this](db::Dataset &) { record().appendLine(); });
    }
    lines.First();
}

void PrescriptionAids::btSaveTemplateClick()
{
    const QString id = templateKey();
    if (id.isEmpty()) {
        ShowMsgBox(&m_form, QStringLiteral("请选择模版！"), kHint, MB_OK | MB_ICONINFORMATION);
        return;
    }
    try {
        SaveTemplateLines(MainDb(), id, record().lines());
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(&m_form, kSaveFailed, QString::fromUtf8(e.what()), kHint,
                             MB_OK | MB_ICONERROR);
        return;
    }
    ShowMsgBox(&m_form, QStringLiteral("保存成功！"), kHint, MB_OK | MB_ICONINFORMATION);
}

void PrescriptionAids::btSaveTemplateAsClick()
{
    // The open list stands for a chosen disease: OpenTemplateList leaves it closed when the header
    // has none, and a new template needs a disease to belong to.
    if (!m_templates.Active()) {
        ShowMsgBox(&m_form, QStringLiteral("请先选择[诊断结果]！"), kHint, MB_OK | MB_ICONWARNING);
        return;
    }
    QString name;
    if (!InputText(QStringLiteral("另存模版"), QStringLiteral("请输入模版名称："), 2, name) || name.trimmed().isEmpty())
        return;
    QString id;
    try {
        id = SaveTemplateAs(MainDb(), name.trimmed(), record().header().FieldByName(QStringLiteral("JBBM")).AsString(),
                            record().lines());
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(&m_form, kSaveFailed, QString::fromUtf8(e.what()), kHint,
                             MB_OK | MB_ICONERROR);
        return;
    }
    // The new template is the chosen one; its lines are the prescription's already.
    LoadTemplateList();
    selectTemplate(id);
    ShowMsgBox(&m_form, QStringLiteral("保存成功！"), kHint, MB_OK | MB_ICONINFORMATION);
}

void PrescriptionAids::btDeleteTemplateClick()
{
    const QString id = templateKey();
    if (id.isEmpty()) {
        ShowMsgBox(&m_form, QStringLiteral("请选择模版！"), kHint, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The second button, No, is the default, so pressing Enter without reading deletes nothing.
    if (ShowMsgBox(&m_form, QStringLiteral("您确信要删除该模版吗?"), kHint, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    try {
        DeleteTemplate(MainDb(), id);
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(&m_form, kDeleteFailed, QString::fromUtf8(e.what()), kHint,
                             MB_OK | MB_ICONERROR);
        return;
    }
    // The reload removes the deleted entry and leaves no template chosen. The prescription's lines
    // stay, even if they came from that template.
    LoadTemplateList();
    ShowMsgBox(&m_form, QStringLiteral("删除成功！"), kHint, MB_OK | MB_ICONINFORMATION);
}

// ---- the drug library ---------------------------------------------------------------------------

QWidget *PrescriptionAids::buildLibrary()
{
    // The splitter has no parent yet; addTab in the constructor gives it one. Its children are
    // created under it and are released with it.
    auto *page = new QSplitter(Qt::Horizontal);
    tv_lb = new QTreeWidget(page);
    tv_lb->setObjectName(QStringLiteral("tv_lb"));
    tv_lb->setHeaderHidden(true);
    tv_lb->setMinimumWidth(150);

    auto *right = new QWidget(page);
    btSave2 = button(QStringLiteral("保存"), right);
    btCopy = button(QStringLiteral("整行复制"), right);
    btPase = button(QStringLiteral("整行粘贴"), right);
    btPase->setEnabled(false);
    btAll = button(QStringLiteral("全选"), right);
    btNone = button(QStringLiteral("全撤"), right);
    btChoice = button(QStringLiteral("选中"), right);
    ComboBox_FilterItems = new QComboBox(right);
    ComboBox_FilterItems->addItems({QStringLiteral("全部"), QStringLiteral("编码"), QStringLiteral("名称"),
                                    QStringLiteral("简拼"), QStringLiteral("规格"), QStringLiteral("剂型"),
                                    QStringLiteral("产地"), QStringLiteral("厂家")});
    ComboBox_FilterItems->setCurrentIndex(0);
    Edit_FilterContent = new QLineEdit(right);
    auto *tools = new QHBoxLayout;
    tools->addWidget(new QLabel(QStringLiteral("过滤："), right));
    tools->addWidget(ComboBox_FilterItems);
    tools->addWidget(Edit_FilterContent, 1);
    for (QPushButton *b : {btSave2, btCopy, btPase, btAll, btNone, btChoice})
        tools->addWidget(b);

    DBGridEh2 = new ui::DataGrid(right);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    DBGridEh2->setDataset(&m_library);
    // Pairs of field name and caption, in display order. The captions are plain narrow literals,
    // hence fromUtf8 below, while the field names are ASCII.
    const char *const columns[][2] = {{"XZ", "选择"},   {"YPBM", "药品编码"}, {"YPMC", "药品名称"}, {"YPGG", "规格"},
                                      {"JXMC", "剂型"}, {"CDMC", "产地"},     {"SCCJ", "生产厂家"}, {"PZWH", "批准文号"},
                                      {"JLDW", "单位"}, {"YL", "一次用量"},   {"DW", "用量单位"},   {"YF", "用法"},
                                      {"PL", "频率"},   {"TS", "天数"},       {"JL", "计量"},       {"ZL", "总量"},
                                      {"BZ", "备注"}};
    for (const auto &col : columns)
        DBGridEh2->addColumn(QLatin1String(col[0]), QString::fromUtf8(col[1]));
    DBGridEh2->columnByField(QStringLiteral("XZ"))->setCheckValues(QStringLiteral("1"), QStringLiteral("0"));
    DBGridEh2->columnByField(QStringLiteral("YPBM"))->setAlwaysShowEditButton(true);
    DBGridEh2->columnByField(QStringLiteral("PZWH"))->setVisible(false);
    for (const char *list : {"DW", "YF", "PL"})
        DBGridEh2->columnByField(QLatin1String(list))->setPickItems(PrescriptionOptions(MainDb(), QLatin1String(list)));

    btPrior2 = button(QStringLiteral("上一条"), right);
    btNext2 = button(QStringLiteral("下一条"), right);
    btAppend2 = button(QStringLiteral("新增"), right);
    btDelete2 = button(QStringLiteral("删除"), right);
    auto *navigator = new QHBoxLayout;
    for (QPushButton *b : {btPrior2, btNext2, btAppend2, btDelete2})
        navigator->addWidget(b);
    navigator->addStretch();

    auto *column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(tools);
    column->addWidget(DBGridEh2, 1);
    column->addLayout(navigator);
    page->setStretchFactor(1, 1);

    // The tree is filled before its signals are connected, so a current item set during the build
    // does not open the library.
    BuildCodeTree(tv_lb, kNodeTopLevel, QStringLiteral("处方类别"), kNodeTopLevel, false, false, kCategoryTable);

    connect(tv_lb, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *node) { tv_lbChange(node); });
    connect(tv_lb, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) { tv_lbClick(node); });
    connect(DBGridEh2, &ui::DataGrid::editButtonClicked, this, [this](int, int column) {
        if (DBGridEh2->column(column).fieldName().compare(QLatin1String("YPBM"), Qt::CaseInsensitive) == 0)
            ChooseLibraryDrugs();
    });
    connect(DBGridEh2, &QAbstractItemView::doubleClicked, this, [this] { DBGridEh2DblClick(); });
    connect(DBGridEh2, &ui::DataGrid::insertKeyPressed, this, [this] { AppendLibraryRow(); });
    connect(DBGridEh2, &ui::DataGrid::enterPastLastRow, this, [this] { AppendLibraryRow(); });
    connect(btSave2, &QPushButton::clicked, this, [this] { btSave2Click(); });
    connect(btCopy, &QPushButton::clicked, this, [this] { btCopyClick(); });
    connect(btPase, &QPushButton::clicked, this, [this] { btPaseClick(); });
    connect(btAll, &QPushButton::clicked, this, [this] { btAllClick(); });
    connect(btNone, &QPushButton::clicked, this, [this] { btNoneClick(); });
    connect(btChoice, &QPushButton::clicked, this, [this] { btChoiceClick(); });
    connect(Edit_FilterContent, &QLineEdit::textChanged, this, [this] { Edit_FilterContentChange(); });
    // A change of the filter item refilters with the text already typed, through the same handler
    // as the text box.
    connect(ComboBox_FilterItems, &QComboBox::currentIndexChanged, this, [this] { Edit_FilterContentChange(); });
    connect(btPrior2, &QPushButton::clicked, this, [this] {
        if (m_library.Active())
            m_library.Prior();
    });
    connect(btNext2, &QPushButton::clicked, this, [this] {
        if (m_library.Active())
            m_library.Next();
    });
    connect(btAppend2, &QPushButton::clicked, this, [this] { AppendLibraryRow(); });
    connect(btDelete2, &QPushButton::clicked, this, [this] {
        if (m_library.Active() && !m_library.IsEmpty())
            m_library.Delete();
    });

    // The row's total follows its doses and its tick; its drug code is typed or chosen.
    m_library.AfterOpen = [this](db::Dataset &d) {
        for (const char *name : {"YL", "PL", "TS", "JL", "XZ"})
            d.FieldByName(QLatin1String(name)).OnChange = [this](db::Field &) { RecalcLibraryRowTotal(m_library); };
        // Typed text is a search term, not the value to store: EnterLibraryDrug writes the code of
        // the drug found. If nothing is found or picked, the field keeps its old value. Blank text
        // is stored directly, which lets the user empty the code.
        d.FieldByName(QStringLiteral("YPBM")).OnSetText = [this](db::Field &f, const QString &text) {
            if (text.trimmed().isEmpty())
                f.SetAsString(text);
            else
                EnterLibraryDrug(text.trimmed());
        };
    };
    return page;
}

void PrescriptionAids::tv_lbChange(QTreeWidgetItem *node)
{
    // The current item also changes while the tree is being rebuilt, and becomes null when it
    // empties. Neither is a choice of category.
    if (!node || TreeRebuilding(tv_lb))
        return;
    // Kept as a member because AppendLibraryRow and ChooseLibraryDrugs put their new rows into
    // this category.
    m_category = TreeNodeCode(node);
    m_library.Close();
    {
        // The old filter text must not stay above the unfiltered rows of the new category.
        // Blocking the signal keeps the clearing from running the filter handler.
        const QSignalBlocker block(Edit_FilterContent);
        Edit_FilterContent->clear();
    }
    try {
        OpenDrugLibrary(m_library, m_category);
    } catch (const std::exception &e) {
        ShowMsgBox(&m_form, QString::fromUtf8(e.what()), kHint, MB_OK | MB_ICONERROR);
    }
}

// A click extends the tree, while tv_lbChange loads the rows. They are separate because clicking
// the node that is already current emits itemClicked but no currentItemChanged.
void PrescriptionAids::tv_lbClick(QTreeWidgetItem *node)
{
    if (node)
        ExpandCodeTreeNode(tv_lb, tv_lb, TreeNodeCode(node), false, kCategoryTable);
}

void PrescriptionAids::AppendLibraryRow()
{
    if (m_library.Active())
        StartLibraryRow(m_library, m_category);
}

// Looks the text up as code, barcode or initials and copies the picked drug into the current row.
// False means that there was no row, no match or no pick; in all three cases the row is unchanged.
bool PrescriptionAids::EnterLibraryDrug(const QString &text)
{
    if (!m_library.Active() || m_library.IsEmpty())
        return false;
    // Any active drug of the catalogue: the library is no sale, stock does not matter.
    const SqlCondition found = TypedDrugQuery(MainDb().dialect(), text, TypedCode | TypedBarcode | TypedInitials, true);
    m_drugs.Close();
    m_drugs.SetSQL(found.sql);
    m_drugs.ClearParams();
    m_drugs.SetParams(found.params);
    m_drugs.Open();
    if (m_drugs.IsEmpty()) {
        ShowMsgBox(&m_form, NoneMatching(QStringLiteral("药品")), kHint, MB_OK | MB_ICONWARNING);
        return false;
    }
    // A true result means that no row was picked, so the entry ends here without touching the
    // library.
    if (PickDrugRow(m_drugs))
        return false;
    // Library field first, catalogue column second. YPBM takes BM, so initials typed for a drug
    // with code 1001 end up as 1001. Dose, frequency and days are not in the list and keep their
    // values.
    static const char *const copied[][2] = {{"YPBM", "BM"},   {"YPMC", "MC"},   {"YPJP", "JP"},   {"YPGG", "GG"},
                                            {"JXMC", "JXMC"}, {"CDMC", "CDMC"}, {"SCCJ", "SCCJ"}, {"JLDW", "JLDW"}};
    // A row just inserted or already being edited must stay in that state; Edit() is called only
    // from Browse.
    if (m_library.State() == db::DatasetState::Browse)
        m_library.Edit();
    for (const auto &c : copied)
        m_library.FieldByName(QLatin1String(c[0])).SetValue(m_drugs.FieldByName(QLatin1String(c[1])).Value());
    return true;
}

void PrescriptionAids::ChooseLibraryDrugs()
{
    if (!m_library.Active())
        return;
    QStringList codes;
    if (!ChooseDrugs(codes))
        return;
    for (int i = 0; i < codes.size(); ++i) {
        // The first code goes into the current row, replacing its drug, and each further one gets
        // a new row. Three codes thus add two rows, or three when the library is empty.
        if (i > 0 || m_library.IsEmpty())
            StartLibraryRow(m_library, m_category);
        if (m_library.State() == db::DatasetState::Browse)
            m_library.Edit();
        // SetText rather than SetValue, so that the OnSetText handler runs and fills name,
        // specification and the other drug fields as if the code had been typed.
        m_library.FieldByName(QStringLiteral("YPBM")).SetText(codes[i]);
    }
}

void PrescriptionAids::btSave2Click()
{
    if (!m_library.Active())
        return;
    try {
        SaveDrugLibrary(MainDb(), m_library);
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(&m_form, kSaveFailed, QString::fromUtf8(e.what()), kHint,
                             MB_OK | MB_ICONERROR);
        return;
    }
    ShowMsgBox(&m_form, QStringLiteral("保存成功！"), kHint, MB_OK | MB_ICONINFORMATION);
}

void PrescriptionAids::btCopyClick()
{
    if (!m_library.Active() || m_library.IsEmpty())
        return;
    // The copy holds values, not a reference to the row, so it can still be pasted after the user
    // moves on or opens another category. The paste button is off until a first copy exists.
    m_copied = CopyLibraryRow(m_library);
    btPase->setEnabled(true);
}

void PrescriptionAids::btPaseClick()
{
    if (m_library.Active())
        PasteLibraryRow(m_library, m_copied);
}

void PrescriptionAids::btAllClick()
{
    TickAllLibraryRows(m_library, true);
}

void PrescriptionAids::btNoneClick()
{
    TickAllLibraryRows(m_library, false);
}

void PrescriptionAids::Edit_FilterContentChange()
{
    if (m_library.Active())
        FilterDrugLibrary(m_library, ComboBox_FilterItems->currentText(), Edit_FilterContent->text());
}

void PrescriptionAids::takeLibraryRows(bool tickedOnly)
{
    // Ticking and editing the library does not depend on the prescription, but taking rows changes
    // its lines and so needs it to be editable.
    if (!editable() || !m_library.Active())
        return;
    TakeLibraryRows(m_library, record().lines(), tickedOnly, [this](db::Dataset &) { record().appendLine(); });
}

void PrescriptionAids::btChoiceClick()
{
    takeLibraryRows(true);
}

void PrescriptionAids::DBGridEh2DblClick()
{
    takeLibraryRows(false);
}

// ---- the repeat visit ---------------------------------------------------------------------------

void PrescriptionAids::diseaseCopied()
{
    m_form.DBEdit_JBBM->setText(record().header().FieldByName(QStringLiteral("JBBM")).AsString());
    LoadTemplateList();
}

void PrescriptionAids::btAgainClick()
{
    QString source;
    if (record().isNew()) {
        db::Dataset &h = record().header();
        const QString member = h.FieldByName(QStringLiteral("BM")).AsString();
        // A true result means that no member is chosen; the cursor then goes to the name field.
        // This return and the next come before anything is copied, so the prescription is
        // unchanged.
        if (CheckSelected(&m_form, member, QStringLiteral("会员"))) {
            m_form.DBEdit_XM->setFocus();
            return;
        }
        // The prescription's own ID is passed as the one to leave out, so that it cannot become
        // its own source.
        source = LatestPassedPrescription(MainDb(), member, h.FieldByName(QStringLiteral("ID")).AsString());
        if (source.isEmpty()) {
            ShowMsgBox(&m_form, kNoEarlierPrescription, kHint, MB_OK | MB_ICONINFORMATION);
            return;
        }
        CopyRepeatDiagnosis(MainDb(), source, h);
    } else {
        // The stored one stays as it is: a new prescription under a new number repeats it.
        source = record().header().FieldByName(QStringLiteral("ID")).AsString();
        m_form.Edit_ID->setText(NewDocumentNumber(QStringLiteral("CFD")));
        // Setting the text by code does not move the focus, so the exit handler is called directly
        // to make the window take the new number before the patient is copied into the header.
        m_form.Edit_IDExit();
        CopyRepeatPatient(MainDb(), source, record().header());
    }
    diseaseCopied();
    CopyRepeatLines(MainDb(), source, record().lines(), [this](db::Dataset &) { record().appendLine(); });
    record().lines().First();
}

// ---- pictures -----------------------------------------------------------------------------------

QWidget *PrescriptionAids::buildPictures()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    for (int i = 0; i < kPrescriptionPictures; ++i) {
        // Arrays use i from 0; captions, object names and columns use n from 1. For i = 0 the box
        // is 图片1, its buttons end in 1 and its column is PIC1. The lambdas capture n by value
        // because it ends with each pass.
        const int n = i + 1;
        auto *box = new QGroupBox(QStringLiteral("图片") + QString::number(n), page);
        auto *row = new QVBoxLayout(box);
        btCapture[i] = button(QStringLiteral("拍照"), box);
        btChoicePic[i] = button(QStringLiteral("选择"), box);
        btDeletePic[i] = button(QStringLiteral("删除"), box);
        btBrowse[i] = button(QStringLiteral("浏览"), box);
        // The buttons carry their picture's number last.
        btCapture[i]->setObjectName(QStringLiteral("btCapture") + QString::number(n));
        btChoicePic[i]->setObjectName(QStringLiteral("btChoice") + QString::number(n));
        btDeletePic[i]->setObjectName(QStringLiteral("btDelete") + QString::number(n));
        btBrowse[i]->setObjectName(QStringLiteral("btBrowse") + QString::number(n));
        for (QPushButton *b : {btCapture[i], btChoicePic[i], btDeletePic[i], btBrowse[i]})
            row->addWidget(b);
        row->addStretch();
        grid->addWidget(box, 0, i);
        connect(btCapture[i], &QPushButton::clicked, this, [this, n] { btCapture1Click(n); });
        connect(btChoicePic[i], &QPushButton::clicked, this, [this, n] { btChoice1Click(n); });
        connect(btDeletePic[i], &QPushButton::clicked, this, [this, n] { btDelete1Click(n); });
        connect(btBrowse[i], &QPushButton::clicked, this, [this, n] { btBrowse1Click(n); });
    }
    // The boxes are all in row 0; the stretch on the empty row 1 takes the spare height and keeps
    // them at the top.
    grid->setRowStretch(1, 1);
    return page;
}

void PrescriptionAids::btCapture1Click(int n)
{
    if (!editable())
        return;
    // The capture dialog stores the JPEG into PICn and leaves the header for the window's save.
    TCapture capture(&m_form, record().header(), CaptureIntoDataset, QString::number(n));
    UpdatePhotoButtons();
}

void PrescriptionAids::btChoice1Click(int n)
{
    if (!editable())
        return;
    const QString path = ChooseJpegFile(&m_form);
    if (path.isEmpty())
        return;
    const QByteArray jpeg = ReadJpegFile(path);
    // An empty result is treated as not a JPEG, and the header has not been put into edit yet, so
    // a stored picture survives a wrong choice.
    if (jpeg.isEmpty()) {
        ShowMsgBox(&m_form, QStringLiteral("所选文件不是JPEG格式的图片！"), kHint, MB_OK | MB_ICONWARNING);
        return;
    }
    db::Dataset &h = record().header();
    // A new prescription's header may be in insert state already, so Edit() is called from Browse
    // alone. The picture goes into the open header; this method does not post it.
    if (h.State() == db::DatasetState::Browse)
        h.Edit();
    h.FieldByName(pictureColumn(n)).SetValue(jpeg);
    UpdatePhotoButtons();
}

void PrescriptionAids::btDelete1Click(int n)
{
    if (!editable())
        return;
    db::Dataset &h = record().header();
    if (h.State() == db::DatasetState::Browse)
        h.Edit();
    h.FieldByName(pictureColumn(n)).Clear();
    UpdatePhotoButtons();
}

// There is no test for editable() here, so pictures can also be viewed on a prescription that can
// no longer be changed.
void PrescriptionAids::btBrowse1Click(int n)
{
    const db::Dataset &h = record().header();
    const QByteArray jpeg = h.FieldByName(pictureColumn(n)).AsBytes();
    if (jpeg.isEmpty())
        return;
    // A veterinary prescription's picture is never stamped.
    TFormShowPic viewer(&m_form, record().veterinary()
                                     ? jpeg
                                     : PictureToShow(jpeg, h.FieldByName(QStringLiteral("SH")).AsString()));
    ui::runModal(viewer);
}

void PrescriptionAids::UpdatePhotoButtons()
{
    const db::Dataset &h = record().header();
    const bool open = h.Active() && !h.IsEmpty();
    const bool canEdit = open && editable();
    for (int i = 0; i < kPrescriptionPictures; ++i) {
        // The test of open comes first, so no field is read from a closed or empty header. On a
        // locked prescription with just PIC2 filled, the second browse button is the single
        // enabled one; with editing allowed its delete button and all capture and choice buttons
        // join it.
        const bool stored = open && !h.FieldByName(pictureColumn(i + 1)).AsBytes().isEmpty();
        btBrowse[i]->setEnabled(stored);
        btDeletePic[i]->setEnabled(stored && canEdit);
        btCapture[i]->setEnabled(canEdit);
        btChoicePic[i]->setEnabled(canEdit);
    }
}

// ---- video --------------------------------------------------------------------------------------

void PrescriptionAids::btVidioClick()
{
    QString program = VideoProgramPath();
    // The user is asked for the program only when the configured file is missing. Cancelling
    // starts nothing and leaves the setting as it was.
    if (!QFileInfo::exists(program)) {
        QFileDialog dialog(&m_form, QStringLiteral("选择视频交流执行文件"), sys::programFolder());
        dialog.setObjectName(QStringLiteral("OpenDialogVideo"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QStringLiteral("视频交流(*.exe)"));
        dialog.setDefaultSuffix(QStringLiteral("exe"));
        if (ui::runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().value(0).isEmpty())
            return;
        program = dialog.selectedFiles().value(0);
        // The choice is remembered so that the next click finds it. Without an ini file it serves
        // for this start alone.
        if (ini::IniFile *ini = defaultIni())
            ini->WriteString(kVideoSection, kVideoKey, program);
    }
    QString error;
    if (!sys::launchDetached(program, {}, sys::programFolder(), &error))
        ShowMsgBox(&m_form, error, kHint, MB_OK | MB_ICONWARNING);
}

// ---- the window's state -------------------------------------------------------------------------

void PrescriptionAids::ApplyState()
{
    // The veterinary window keeps no templates.
    const bool canEdit = editable();
    const bool templates = canEdit && !record().veterinary();
    for (QWidget *w : std::initializer_list<QWidget *>{Label_MB, DBLookupComboboxEh_MB, btSaveTemplate,
                                                       btSaveTemplateAs, btDeleteTemplate})
        w->setVisible(templates);
    if (templates)
        LoadTemplateList();
    UpdatePhotoButtons();
}

} // namespace lumora::retail
