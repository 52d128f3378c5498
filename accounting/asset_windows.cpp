/*
 * Builds the fixed-asset windows: categories, the asset card, monthly workload, monthly
 * depreciation, the change list and the register, and adds the menu commands that open them. The
 * windows collect input, ask and report, while checks and writes are done by functions such as
 * CheckCard, SaveCard and GenerateDepreciation; writes run inside attempt, which turns an
 * exception into a message box. The card window works through m_fields, a map from column name to
 * control that loading, saving and layout walk, and keeps its amounts in m_figures. The list
 * windows hand their choices over as arguments before the base class searches.
 */
#include "accounting/asset_windows.h"

#include "accounting/voucher_form.h"
#include "accounting/vouchers.h"
#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "core/printing/export.h"
#include "core/lists/grid_layout.h"
#include "core/printing/print_variables.h"
#include "core/session/rights.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"
#include "platform/db/field.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

namespace lumora::accounting {

using namespace assets;

namespace {

const QString kCaption = QStringLiteral("提示：");
constexpr unsigned kWarning = core::MB_OK | core::MB_ICONWARNING;
// The second button, No, is the default, so pressing Enter by reflex doesn't confirm a deletion or
// an audit.
constexpr unsigned kQuestion = core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2;

// Holds the replacement viewer in a function-local static, which is created on first use. The
// reference lets the setter below change the same object that showVoucher reads.
AssetVoucherViewer &viewerSeam()
{
    static AssetVoucherViewer viewer;
    return viewer;
}

// A viewer that has been set takes the place of the real form entirely. Otherwise the voucher form
// runs modally and is destroyed on return, so the caller carries on after the user has closed it.
void showVoucher(QWidget *owner, const QString &number)
{
    if (viewerSeam()) {
        viewerSeam()(owner, number);
        return;
    }
    std::unique_ptr<TFormZW_JzpzShow> viewer = TFormZW_JzpzShow::CreateForVoucher(owner, number);
    viewer->ShowModal();
}

// Dereferences the shared data module without a test, so core::FormDM must exist before a window
// of this unit is created.
db::Connection &mainConnection()
{
    return *core::FormDM->MainConnection;
}

bool ask(QWidget *window, const QString &text)
{
    // Whatever is not an explicit Yes counts as a refusal.
    return core::ShowMsgBox(window, text, kCaption, kQuestion) == core::IDYES;
}

// Runs a database action and shows what refused it; true when it went through.
bool attempt(QWidget *window, const QString &failure, const std::function<void()> &action)
{
    // The two refusal types are caught ahead of std::exception and show their own message as it
    // stands. Other exceptions show the caller's failure text with what() as the reason.
    // Exceptions not derived from std::exception pass through to the caller.
    try {
        action();
        // Deferred messages are flushed on the way out of success and of each handler, and in the
        // handlers before the error box, so they appear ahead of it and none is left over for a
        // later action.
        core::FlushDeferredMessages();
        return true;
    } catch (const core::BusinessError &e) {
        core::FlushDeferredMessages();
        core::ShowMsgBox(window, e.message(), kCaption, kWarning);
    } catch (const VoucherRefused &e) {
        core::FlushDeferredMessages();
        core::ShowMsgBox(window, e.message(), kCaption, kWarning);
    } catch (const std::exception &e) {
        core::FlushDeferredMessages();
        core::ShowMsgBoxWithReason(window, failure, QString::fromUtf8(e.what()), kCaption, kWarning);
    }
    return false;
}

// Fixed notation with two decimals and no thousands separators, so parseNumber can read the text
// back: 1234.5 becomes "1234.50".
QString number2(double v)
{
    return QString::number(v, 'f', 2);
}

double parseNumber(const QString &text)
{
    return text.trimmed().isEmpty() ? 0.0 : text.trimmed().toDouble();
}

// Returns names, not codes, because the cards store the department by name. Only enabled
// departments with CC 0 are offered, in code order.
QStringList enabledDepartments()
{
    QStringList names;
    mainConnection().read(QStringLiteral("select MC from BM_BM where QY_FLAG=? and CC=0 order by BM"),
                          {QStringLiteral("T")}, [&](QSqlQuery &q) {
                              while (q.next())
                                  names << q.value(0).toString();
                          });
    return names;
}

// The enabled categories by code: "全部" (code "%") first where a list window asks for it.
void fillTypes(QComboBox *box, bool withAll)
{
    // The selected code is noted before clear() wipes it, so refilling the box after the category
    // window was open keeps the user's choice.
    const QString current = box->currentData().toString();
    box->clear();
    if (withAll)
        box->addItem(QStringLiteral("全部"), QStringLiteral("%"));
    mainConnection().read(QStringLiteral("select BM,MC from FA_Type where QY_FLAG=? order by BM"), {QStringLiteral("T")},
                          [&](QSqlQuery &q) {
                              while (q.next())
                                  box->addItem(q.value(1).toString(), q.value(0).toString());
                          });
    // The choice is found again by code, so a renamed category stays selected. If the code is
    // gone, a list window falls back to 全部 and the card to no selection.
    const int at = box->findData(current);
    box->setCurrentIndex(at >= 0 ? at : (withAll ? 0 : -1));
}

// Creates the button, stores it in the caller's pointer and puts it at the given position of the
// row, or at the end when at is negative.
void addHandlerButton(QHBoxLayout *row, QWidget *window, QPushButton *&button, const QString &caption,
               const std::function<void()> &handler, int at = -1)
{
    button = new QPushButton(caption, window);
    // Push buttons in a QDialog are auto-default, so Enter in an edit could press one; switched
    // off, because the windows here use Enter to move between controls.
    button->setAutoDefault(false);
    if (at < 0)
        row->addWidget(button);
    else
        row->insertWidget(at, button);
    // The handler is copied into the connection, so it may be a temporary of the caller. With
    // window as the context object the connection ends when the window is destroyed.
    QObject::connect(button, &QPushButton::clicked, window, [window, handler] { core::RunGuarded(window, handler); });
}

// Dates are stored with time 00:00, so a card's date carries no time of day.
QDateTime dayStart(const QDate &date)
{
    return QDateTime(date, QTime(0, 0));
}

} // namespace

void SetAssetVoucherViewerForTests(AssetVoucherViewer viewer)
{
    // Setting an empty viewer brings the real voucher form back, since showVoucher tests for one
    // before calling it.
    viewerSeam() = std::move(viewer);
}

// ---- 固定资产分类 -------------------------------------------------------------------------------

TFormFA_Type::TFormFA_Type(QWidget *parent)
    : MasterListForm(QStringLiteral("FormFA_Type"), QStringLiteral("固定资产分类"), true, parent)
{
    setTable(QStringLiteral("FA_Type"));
    Editor().CodePattern = QStringLiteral("01");
    Editor().ExitQuestion = QStringLiteral("数据没有保存，您确信要退出吗");
    // BM is the code by which the cards and the category boxes refer to a category, so a row can't
    // do without it.
    Editor().addRequired(QStringLiteral("BM"), QStringLiteral("编码"), core::kRowNotFilledShort);
    addToolButtons(masterdata::TB_SAVE | masterdata::TB_EXPORT | masterdata::TB_PRINT | masterdata::TB_EXIT);
    Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"), 60);
    Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"), 240);
    // The same T and F that fillTypes compares with: clearing the tick takes the category out of
    // the boxes without deleting its row.
    Grid()->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用"), 40)
        .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    resize(480, 420);
    // Comes last, after the table, the editing rules and the columns have been set.
    start();
}

// ---- 固定资产卡片 -------------------------------------------------------------------------------

namespace {

// Columns treated as amounts: their edits get a number check and trigger a recalculation, loading
// shows them with two decimals, and edited() skips their text and takes the values from m_figures
// instead. AccDepPerid is listed although the window has no control for it.
const QStringList kNumberColumns{"OrgValue",    "LastDepPerid", "LastDepValue", "LifeSpan",       "NetValue",
                                 "NetRate",     "PerRate",      "PerValue",     "AccDepValue",    "RemainderValue",
                                 "AccDepPerid"};
// Columns edited()) stores as a date value or null rather than as text. ProductionDate is not
// among them: it is a plain text field.
const QStringList kDateColumns{"InDate", "UseDate", "CutDate"};

} // namespace

// m_action is what the window was opened for and stays fixed, while m_saveAction says how the next
// save is to be treated and changes with the card. The controls are built first, because loadTypes
// and closeCard both use them.
TFormFA_Change::TFormFA_Change(QWidget *owner, const QString &action)
    : QDialog(owner), m_action(action), m_saveAction(action), m_attachments(&mainConnection())
{
    setObjectName(QStringLiteral("FormFA_Change"));
    setWindowTitle(QStringLiteral("固定资产") + action);
    build();
    loadTypes();
    closeCard();
}

TFormFA_Change::~TFormFA_Change() = default;

std::unique_ptr<TFormFA_Change> TFormFA_Change::CreateForAction(QWidget *owner, const QString &action,
                                                               const QString &code)
{
    auto form = std::make_unique<TFormFA_Change>(owner, action);
    // setText() from code raises neither textEdited nor editingFinished, so the load is called by
    // hand. A refused code still returns a window, with no card loaded.
    if (!code.isEmpty()) {
        form->Edit_Code->setText(code);
        form->Edit_CodeExit();
    }
    return form;
}

// The map key is the column name, and that is what ties a control to the database: loading,
// clearing and saving walk the map and need no list of their own. A control added under a wrong
// name would neither load nor save.
QWidget *TFormFA_Change::addField(const QString &column, QWidget *control)
{
    control->setObjectName(QStringLiteral("Edit_") + column);
    m_fields.insert(column, control);
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        // The recalculation waits for editingFinished, so half-typed numbers such as "12" on the
        // way to "12000" don't change the other figures.
        if (kNumberColumns.contains(column)) {
            edit->setValidator(new QDoubleValidator(-1e11, 1e11, 2, edit));
            connect(edit, &QLineEdit::editingFinished, this, [this, column] { FigureChanged(column); });
        }
    }
    return control;
}

void TFormFA_Change::build()
{
    // Small factories that create a control and register it under its column. A width of 0 leaves
    // the length open; otherwise it is the greatest number of characters the edit takes.
    auto line = [this](const QString &column, int width = 0) {
        auto *e = new QLineEdit(this);
        if (width > 0)
            e->setMaxLength(width);
        return static_cast<QLineEdit *>(addField(column, e));
    };
    auto readOnly = [&](const QString &column) {
        QLineEdit *e = line(column);
        e->setReadOnly(true);
        return e;
    };
    auto combo = [this](const QString &column, const QStringList &items, bool editable) {
        auto *c = new QComboBox(this);
        c->setEditable(editable);
        c->addItems(items);
        // A combo box selects its first item when filled; -1 leaves it empty, so a value is there
        // only if the card or the user gave one.
        c->setCurrentIndex(-1);
        return static_cast<QComboBox *>(addField(column, c));
    };
    auto date = [this](const QString &column) {
        auto *d = new QDateEdit(this);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        return static_cast<QDateEdit *>(addField(column, d));
    };

    Edit_Code = new QLineEdit(this);
    Edit_Code->setObjectName(QStringLiteral("Edit_Code"));
    Edit_Code->setMaxLength(20);
    // textEdited is raised by typing alone, so the setText() and clear() calls of this class don't
    // close the card by accident. Leaving the field or pressing Enter then loads the code.
    connect(Edit_Code, &QLineEdit::textEdited, this, [this] { Edit_CodeChange(); });
    connect(Edit_Code, &QLineEdit::editingFinished, this, [this] { core::RunGuarded(this, [this] { Edit_CodeExit(); }); });

    PageControl1 = new QTabWidget(this);
    // 基本信息
    auto *basic = new QWidget(PageControl1);
    auto *b = new QGridLayout(basic);
    // Counts the grid rows. The entry that completes a row uses r++, so moving or adding a field
    // means checking where the increment sits.
    int r = 0;
    // Places the caption in the given column and the control in the next one, which is why the two
    // halves of a row start at columns 0 and 2.
    auto put = [&](QGridLayout *g, int row, int col, const QString &caption, QWidget *w) {
        g->addWidget(new QLabel(caption, w->parentWidget()), row, col);
        g->addWidget(w, row, col + 1);
    };
    put(b, r, 0, QStringLiteral("资产编号："), Edit_Code);
    put(b, r++, 2, QStringLiteral("资产名称："), line(QStringLiteral("Name"), 100));
    put(b, r, 0, QStringLiteral("型号规格："), line(QStringLiteral("Model"), 100));
    put(b, r++, 2, QStringLiteral("单    位："),
        combo(QStringLiteral("Unit"), {QStringLiteral("台"), QStringLiteral("辆"), QStringLiteral("间")}, true));
    put(b, r, 0, QStringLiteral("生产厂家："), line(QStringLiteral("Factory"), 50));
    put(b, r++, 2, QStringLiteral("生产日期："), line(QStringLiteral("ProductionDate"), 10));
    put(b, r, 0, QStringLiteral("用    途："), line(QStringLiteral("Uses"), 50));
    put(b, r++, 2, QStringLiteral("存放位置："), line(QStringLiteral("Locat"), 50));
    put(b, r, 0, QStringLiteral("备    注："), line(QStringLiteral("Remark"), 100));
    // Shows category names and carries the codes as item data, which is why FieldText and
    // SetFieldText treat TypeCode apart from other combo boxes. The object name set by addField is
    // replaced on purpose right after it.
    ComboBox_Type = new QComboBox(this);
    addField(QStringLiteral("TypeCode"), ComboBox_Type);
    ComboBox_Type->setObjectName(QStringLiteral("ComboBox_Type"));
    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(ComboBox_Type, 1);
    btEditType = new QPushButton(QStringLiteral("＋"), this);
    btEditType->setAutoDefault(false);
    typeRow->addWidget(btEditType);
    connect(btEditType, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btEditTypeClick(); }); });
    b->addWidget(new QLabel(QStringLiteral("资产类别："), basic), r, 2);
    b->addLayout(typeRow, r++, 3);
    put(b, r++, 0, QStringLiteral("在册状态："), readOnly(QStringLiteral("InState")));
    // One entry per account pair: caption, the code and name columns, the button's member and its
    // handler. Both edits are read-only, so code and name can change only together, through the
    // account picker.
    const struct
    {
        const char *caption, *code, *name;
        QPushButton **button;
        void (TFormFA_Change::*handler)();
    } accounts[] = {{"固定资产科目：", "FaSubCode", "FaSubName", &btChoice1, &TFormFA_Change::btChoice1Click},
                    {"累计折旧科目：", "AccDepSubCode", "AccDepSubName", &btChoice2, &TFormFA_Change::btChoice2Click},
                    {"折旧费用科目：", "DepExpSubCode", "DepExpSubName", &btChoice3, &TFormFA_Change::btChoice3Click}};
    for (const auto &a : accounts) {
        auto *row = new QHBoxLayout;
        row->addWidget(readOnly(QLatin1String(a.code)));
        row->addWidget(readOnly(QLatin1String(a.name)), 2);
        *a.button = new QPushButton(QStringLiteral("…"), this);
        (*a.button)->setAutoDefault(false);
        row->addWidget(*a.button);
        // Copied out of the table because the lambda runs long after accounts, a local of build(),
        // is gone.
        const auto handler = a.handler;
        connect(*a.button, &QPushButton::clicked, this, [this, handler] { core::RunGuarded(this, [this, handler] { (this->*handler)(); }); });
        b->addWidget(new QLabel(QString::fromUtf8(a.caption), basic), r, 0);
        b->addLayout(row, r++, 1, 1, 3);
    }
    // Page 0 is for additions and page 1 for reductions; applyLayout switches by these numbers, so
    // the order of the two addWidget calls below matters.
    ChangePages = new QStackedWidget(basic);
    auto *addPage = new QGroupBox(QStringLiteral("增加"), ChangePages);
    auto *ap = new QFormLayout(addPage);
    ap->addRow(QStringLiteral("增加方式："),
               combo(QStringLiteral("AddMode"),
                     {QStringLiteral("购入"), QStringLiteral("自建"), QStringLiteral("盘盈"), QStringLiteral("接受投资"),
                      QStringLiteral("接受捐赠"), QStringLiteral("融资租入"), QStringLiteral("其它方式")},
                     false));
    ap->addRow(QStringLiteral("入账日期："), date(QStringLiteral("InDate")));
    auto *cutPage = new QGroupBox(QStringLiteral("减少"), ChangePages);
    auto *cp = new QFormLayout(cutPage);
    cp->addRow(QStringLiteral("减少日期："), date(QStringLiteral("CutDate")));
    cp->addRow(QStringLiteral("减少方式："),
               combo(QStringLiteral("CutMode"),
                     {QStringLiteral("出售"), QStringLiteral("报废"), QStringLiteral("盘亏"), QStringLiteral("其它")}, false));
    ChangePages->addWidget(addPage);
    ChangePages->addWidget(cutPage);
    b->addWidget(ChangePages, r++, 0, 1, 4);
    PageControl1->addTab(basic, QStringLiteral("基本信息"));

    // 折旧信息
    auto *dep = new QWidget(PageControl1);
    auto *d = new QGridLayout(dep);
    r = 0;
    put(d, r, 0, QStringLiteral("使用情况："),
        combo(QStringLiteral("UseState"),
              {QStringLiteral("使用中"), QStringLiteral("未使用"), QStringLiteral("不需用"), QStringLiteral("经营性租出")}, true));
    put(d, r++, 2, QStringLiteral("使用部门："), combo(QStringLiteral("UseDept"), enabledDepartments(), false));
    put(d, r, 0, QStringLiteral("原    值："), line(QStringLiteral("OrgValue")));
    lbLastDepPerid = new QLabel(QStringLiteral("入账前已提折旧期间数："), dep);
    d->addWidget(lbLastDepPerid, r, 2);
    d->addWidget(line(QStringLiteral("LastDepPerid")), r++, 3);
    put(d, r, 0, QStringLiteral("入账前已提折旧金额："), line(QStringLiteral("LastDepValue")));
    // Not registered in m_fields, so it is never read into a card. showFigures fills it with a
    // calculated value.
    Edit_EntryNet = new QLineEdit(this);
    Edit_EntryNet->setObjectName(QStringLiteral("Edit_EntryNet"));
    Edit_EntryNet->setReadOnly(true);
    put(d, r++, 2, QStringLiteral("入账净值："), Edit_EntryNet);
    put(d, r, 0, QStringLiteral("开始使用日期："), date(QStringLiteral("UseDate")));
    put(d, r++, 2, QStringLiteral("折旧方法："), combo(QStringLiteral("DepMode"), {kNoDepreciation, kStraightLine, kWorkload}, false));
    lbLifeSpan = new QLabel(QStringLiteral("从入账日期起预计使用期间数："), dep);
    d->addWidget(lbLifeSpan, r, 0);
    d->addWidget(line(QStringLiteral("LifeSpan")), r, 1);
    put(d, r++, 2, QStringLiteral("工作量计量单位："), combo(QStringLiteral("WorkUnit"), {QStringLiteral("公里")}, true));
    put(d, r, 0, QStringLiteral("预计净残值："), line(QStringLiteral("NetValue")));
    put(d, r++, 2, QStringLiteral("净残值率(%)："), readOnly(QStringLiteral("NetRate")));
    lbPerRate = new QLabel(QStringLiteral("每期折旧率："), dep);
    d->addWidget(lbPerRate, r, 0);
    d->addWidget(readOnly(QStringLiteral("PerRate")), r, 1);
    lbPerValue = new QLabel(QStringLiteral("每期折旧额："), dep);
    d->addWidget(lbPerValue, r, 2);
    d->addWidget(readOnly(QStringLiteral("PerValue")), r++, 3);
    // The group repeats the card's present state next to the editable figures. CurInDate and
    // CurOrgValue are copies made for display and are skipped by edited() through their Cur
    // prefix; the other two are real columns.
    CurrentFigures = new QGroupBox(QStringLiteral("当前"), dep);
    auto *cf = new QFormLayout(CurrentFigures);
    for (const auto &[caption, column] : {std::pair{"入账日期：", "CurInDate"}, {"原    值：", "CurOrgValue"},
                                          {"累计折旧：", "AccDepValue"}, {"净    值：", "RemainderValue"}}) {
        auto *e = new QLineEdit(CurrentFigures);
        e->setReadOnly(true);
        addField(QLatin1String(column), e);
        cf->addRow(QString::fromUtf8(caption), e);
    }
    d->addWidget(CurrentFigures, r++, 0, 1, 4);
    PageControl1->addTab(dep, QStringLiteral("折旧信息"));

    // 附属设备
    auto *att = new QWidget(PageControl1);
    auto *a = new QVBoxLayout(att);
    DBGrid_Attachment = new ui::DataGrid(att);
    DBGrid_Attachment->setObjectName(QStringLiteral("DBGrid_Attachment"));
    a->addWidget(DBGrid_Attachment, 1);
    AttachmentNavigator = new QWidget(att);
    auto *nav = new QHBoxLayout(AttachmentNavigator);
    auto *insert = new QPushButton(QStringLiteral("增加"), AttachmentNavigator);
    auto *remove = new QPushButton(QStringLiteral("删除"), AttachmentNavigator);
    insert->setObjectName(QStringLiteral("btAttachmentInsert"));
    remove->setObjectName(QStringLiteral("btAttachmentDelete"));
    nav->addWidget(insert);
    nav->addWidget(remove);
    nav->addStretch();
    a->addWidget(AttachmentNavigator);
    // Before a card is loaded the dataset is closed, so both buttons check Active() first, and
    // deleting also needs a row to be there.
    connect(insert, &QPushButton::clicked, this, [this] {
        if (m_attachments.Active())
            m_attachments.Append();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        if (m_attachments.Active() && !m_attachments.IsEmpty())
            m_attachments.Delete();
    });
    // The insert and delete buttons belong to the third tab, so their visibility has to be worked
    // out again at each tab change.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { applyLayout(); });
    PageControl1->addTab(att, QStringLiteral("附属设备"));

    // Changes stay in memory: edited() collects the rows and SaveCard gets them together with the
    // card, so leaving the window without saving drops them.
    m_attachments.SetCachedUpdates(true);
    m_attachments.SetSQL(QStringLiteral("select * from FA_Attachment where FaCode=? order by SN"));
    // Gives a new row its number and its owner. The numbers already in the grid, unsaved ones
    // included, are passed to NextAttachmentSn, since the table alone wouldn't know rows added a
    // moment ago.
    m_attachments.OnNewRecord = [this](db::Dataset &ds) {
        QList<QVariantMap> rows;
        const db::Field &sn = ds.FieldByName(QStringLiteral("SN"));
        for (int i = 0; i < ds.RecordCount(); ++i)
            rows << QVariantMap{{QStringLiteral("SN"), ds.ValueAt(i, sn)}};
        ds.FieldByName(QStringLiteral("SN")).SetValue(NextAttachmentSn(rows));
        ds.FieldByName(QStringLiteral("FaCode")).SetValue(m_loadedCode);
    };
    DBGrid_Attachment->setDataset(&m_attachments);
    for (const auto &[field, caption] : {std::pair{"SN", "序号"}, {"Name", "设备名称"}, {"Model", "型号规格"},
                                         {"Unit", "单位"}, {"Amount", "数量"}, {"Moneys", "金额"}, {"Remark", "备注"}})
        DBGrid_Attachment->addColumn(QLatin1String(field), QString::fromUtf8(caption));

    // Changing the method changes captions and the unit field; the figures themselves are not
    // recalculated by it.
    connect(qobject_cast<QComboBox *>(m_fields.value(QStringLiteral("DepMode"))), &QComboBox::currentTextChanged, this,
            [this] { applyCaptions(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    addHandlerButton(buttons, this, btSave, QStringLiteral("保存[&S]"), [this] { btSaveClick(); });
    addHandlerButton(buttons, this, btVoucher, QStringLiteral("记账凭证[&S]"), [this] { btVoucherClick(); });
    addHandlerButton(buttons, this, btDelete, QStringLiteral("删除[&S]"), [this] { btDeleteClick(); });
    addHandlerButton(buttons, this, btExit, QStringLiteral("退出[&E]"), [this] { btExitClick(); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);
    resize(760, 520);
}

// The card offers no 全部 entry, because an asset belongs to one category.
void TFormFA_Change::loadTypes()
{
    fillTypes(ComboBox_Type, false);
}

// Reads a control by column as trimmed text, whichever kind it is. TypeCode is tested first: the
// general combo branch would return the category's name instead of its code. A column without a
// control gives empty text.
QString TFormFA_Change::FieldText(const QString &column) const
{
    QWidget *w = m_fields.value(column);
    if (column == QLatin1String("TypeCode"))
        return ComboBox_Type->currentData().toString();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text().trimmed();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText().trimmed();
    if (auto *d = qobject_cast<QDateEdit *>(w))
        return d->date().toString(QStringLiteral("yyyy-MM-dd"));
    return {};
}

// The counterpart of FieldText. An editable box takes any text, while a fixed list shows nothing
// when the text is not among its entries.
void TFormFA_Change::SetFieldText(const QString &column, const QString &text)
{
    QWidget *w = m_fields.value(column);
    if (column == QLatin1String("TypeCode")) {
        ComboBox_Type->setCurrentIndex(ComboBox_Type->findData(text));
    } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        e->setText(text);
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        if (c->isEditable())
            c->setEditText(text);
        else
            c->setCurrentIndex(c->findText(text));
    } else if (auto *d = qobject_cast<QDateEdit *>(w)) {
        // Uses the first ten characters, the yyyy-MM-dd part, so text with a time behind the date
        // works as well.
        d->setDate(QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd")));
    }
}

void TFormFA_Change::warn(const QString &text)
{
    core::ShowMsgBox(this, text, kCaption, kWarning);
}

void TFormFA_Change::Edit_CodeChange()
{
    // The fields belong to the code they were loaded by. Once the code is edited they are emptied,
    // so one asset's data can't be saved while another code stands in the box.
    if (m_loaded)
        closeCard();
}

void TFormFA_Change::closeCard()
{
    // Cleared first, because FigureChanged and the button handlers do nothing without a loaded
    // card.
    m_loaded = false;
    m_loadedCode.clear();
    m_card.clear();
    m_attachments.Close();
    // A save turns m_saveAction into editing; closing the card brings back the window's own action
    // for the next code.
    m_saveAction = m_action;
    m_reductionMode = m_action == kReduction;
    // The category is left standing while the other registered fields are cleared. The loop
    // changes the controls, not the map, so iterating meanwhile is fine.
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
        if (it.key() != QLatin1String("TypeCode"))
            SetFieldText(it.key(), QString());
    applyLayout();
}

void TFormFA_Change::Edit_CodeExit()
{
    const QString code = Edit_Code->text().trimmed();
    // editingFinished can come twice for one entry, on Enter and again on losing focus. Without
    // the second test the reload would throw away what has been typed into the card since.
    if (code.isEmpty() || (m_loaded && code == m_loadedCode))
        return;
    // The old card goes before the new one is looked up, so a refused code leaves an empty window
    // behind.
    closeCard();
    QVariantMap card;
    // Reads the whole record into a map. The keys are lower-cased so that later lookups don't
    // depend on how the database spells its column names.
    mainConnection().read(QStringLiteral("select * from FA_Info where Code=?"), {code}, [&](QSqlQuery &q) {
        if (!q.next())
            return;
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            card.insert(rec.fieldName(i).toLower(), q.value(i));
    });
    auto value = [&](const char *column) { return card.value(QString::fromLatin1(column).toLower()); };
    auto textOf = [&](const char *column) {
        const QVariant v = value(column);
        return v.isNull() ? QString() : db::convert::toText(v).trimmed();
    };
    const QDate today = core::Session().CurrentRQ;
    // A found row has at least its Code column in the map, so an empty map means there is no such
    // asset.
    if (card.isEmpty()) {
        // An unknown code is an error when reducing or editing, but exactly what an addition
        // needs.
        if (m_action != kAddition) {
            warn(QStringLiteral("该[固定资产编号]不存在！"));
            Edit_Code->clear();
            Edit_Code->setFocus();
            return;
        }
        // Prefills a new card with the usual choices. The category is the one saved last in this
        // window, which saves picking it again when several assets of a kind are entered in a row.
        m_reductionMode = false;
        SetFieldText(QStringLiteral("TypeCode"), m_lastType);
        SetFieldText(QStringLiteral("AddMode"), QStringLiteral("购入"));
        SetFieldText(QStringLiteral("UseState"), QStringLiteral("使用中"));
        SetFieldText(QStringLiteral("InState"), kInRegister);
        SetFieldText(QStringLiteral("DepMode"), kStraightLine);
        qobject_cast<QDateEdit *>(m_fields.value(QStringLiteral("InDate")))->setDate(today);
        qobject_cast<QDateEdit *>(m_fields.value(QStringLiteral("UseDate")))->setDate(today);
        // All figures start afresh, so nothing of a previously loaded asset remains in the new
        // card.
        m_figures = CardFigures();
        m_loadedAccDepPerid = m_loadedAccDepValue = 0.0;
        m_saveAction = kAddition;
    } else {
        // A filled CutMode marks an asset that has already been taken out.
        const bool retired = !textOf("CutMode").isEmpty();
        if (m_action == kAddition) {
            warn(QStringLiteral("该[固定资产编号]已存在！"));
            Edit_Code->clear();
            return;
        }
        // An asset can be reduced once. Its reduction can still be changed through the editing
        // window, which lets retired cards in.
        if (m_action == kReduction && retired) {
            warn(QStringLiteral("该[固定资产编号]已退役！"));
            Edit_Code->clear();
            return;
        }
        // Also set when an asset outside the register is opened for editing: only its reduction
        // fields can then be changed, and saving keeps the state it has.
        m_reductionMode = m_action == kReduction || textOf("InState") != kInRegister;
        m_saveAction = m_action;
        // Fills the controls whose name occurs in the record; the two Cur copies have no column
        // and are skipped here. Null becomes empty text, and amounts get two decimals.
        for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
            const QString key = it.key();
            if (!card.contains(key.toLower()))
                continue;
            const QVariant v = card.value(key.toLower());
            if (kNumberColumns.contains(key))
                SetFieldText(key, v.isNull() ? QString() : number2(db::convert::toFloat(v)));
            else if (kDateColumns.contains(key))
                SetFieldText(key, v.isNull() ? QString() : db::convert::toDateTime(v).date().toString(QStringLiteral("yyyy-MM-dd")));
            else
                SetFieldText(key, v.isNull() ? QString() : db::convert::toText(v));
        }
        // Set after the loop, so today's date replaces whatever was loaded, as the proposal for
        // the reduction date.
        if (m_action == kReduction)
            qobject_cast<QDateEdit *>(m_fields.value(QStringLiteral("CutDate")))->setDate(today);
        auto num = [&](const char *column) { return value(column).isNull() ? 0.0 : db::convert::toFloat(value(column)); };
        m_figures.orgValue = num("OrgValue");
        m_figures.lastDepPerid = num("LastDepPerid");
        m_figures.lastDepValue = num("LastDepValue");
        m_figures.accDepPerid = num("AccDepPerid");
        m_figures.accDepValue = num("AccDepValue");
        m_figures.remainderValue = num("RemainderValue");
        m_figures.lifeSpan = num("LifeSpan");
        m_figures.netValue = num("NetValue");
        // The two rates and the amount per period keep null apart from 0: null shows as an empty
        // field and is saved as null again, while 0 shows as 0.00.
        auto opt = [&](const char *column) {
            return value(column).isNull() ? std::optional<double>() : std::optional<double>(num(column));
        };
        m_figures.netRate = opt("NetRate");
        m_figures.perValue = opt("PerValue");
        m_figures.perRate = opt("PerRate");
        // Remembers the accumulated depreciation as stored. m_figures moves on with the user's
        // entries, and edited() passes both along, so that old and new can be compared.
        m_loadedAccDepPerid = m_figures.accDepPerid;
        m_loadedAccDepValue = m_figures.accDepValue;
        // Keeps the full record, including columns that have no control, so that edited() can
        // start from it and carry them along.
        for (auto it = card.cbegin(); it != card.cend(); ++it)
            m_card.insert(it.key(), it.value());
    }
    // Set once fields and figures are filled; from here on FigureChanged reacts to entries and the
    // buttons work.
    m_loaded = true;
    m_loadedCode = code;
    // The attachments belong to the code just accepted. For a new asset the query simply finds
    // none.
    m_attachments.SetParams({code});
    m_attachments.Open();
    showFigures();
    applyCaptions();
    applyLayout();
}

// Writes m_figures into the controls after a load or a recalculation. setText() doesn't raise
// editingFinished, so this can't set off another recalculation.
void TFormFA_Change::showFigures()
{
    auto set = [this](const char *column, double v) { SetFieldText(QLatin1String(column), number2(v)); };
    auto setOpt = [this](const char *column, const std::optional<double> &v) {
        SetFieldText(QLatin1String(column), v ? number2(*v) : QString());
    };
    set("OrgValue", m_figures.orgValue);
    set("LastDepPerid", m_figures.lastDepPerid);
    set("LastDepValue", m_figures.lastDepValue);
    set("LifeSpan", m_figures.lifeSpan);
    set("NetValue", m_figures.netValue);
    set("AccDepValue", m_figures.accDepValue);
    set("RemainderValue", m_figures.remainderValue);
    set("CurOrgValue", m_figures.orgValue);
    setOpt("NetRate", m_figures.netRate);
    setOpt("PerValue", m_figures.perValue);
    setOpt("PerRate", m_figures.perRate);
    SetFieldText(QStringLiteral("CurInDate"), FieldText(QStringLiteral("InDate")));
    // Original value less accumulated depreciation: 10000 and 2500 show as 7500.00.
    Edit_EntryNet->setText(number2(m_figures.orgValue - m_figures.accDepValue));
}

// Takes one finished entry into m_figures, lets RecomputeCard adjust the figures that depend on
// it, and shows them all again.
void TFormFA_Change::FigureChanged(const QString &column)
{
    if (!m_loaded)
        return;
    const double typed = core::RoundMoney(QString(), parseNumber(FieldText(column)));
    // Stays null for columns that are results and not entries, such as NetRate, and the method
    // then ends without doing anything. The initial value of which already fits OrgValue, so that
    // branch doesn't set it.
    double *target = nullptr;
    CardFigure which = CardFigure::OrgValue;
    if (column == QLatin1String("LastDepPerid")) {
        target = &m_figures.lastDepPerid;
        which = CardFigure::LastDepPerid;
    } else if (column == QLatin1String("LastDepValue")) {
        target = &m_figures.lastDepValue;
        which = CardFigure::LastDepValue;
    } else if (column == QLatin1String("OrgValue")) {
        target = &m_figures.orgValue;
    } else if (column == QLatin1String("LifeSpan")) {
        target = &m_figures.lifeSpan;
        which = CardFigure::LifeSpan;
    } else if (column == QLatin1String("NetValue")) {
        target = &m_figures.netValue;
        which = CardFigure::NetValue;
    }
    // editingFinished also comes when nothing was changed. Comparing to two decimals, the
    // precision shown, keeps a mere visit to the field from recalculating the card.
    if (!target || core::isZero(*target - typed, 2))
        return;
    // RecomputeCard is given the old value next to the new one: when 12000 is typed over 10000,
    // m_figures.orgValue is 12000 and previous is 10000.
    const double previous = *target;
    *target = typed;
    RecomputeCard(m_figures, which, previous);
    showFigures();
}

void TFormFA_Change::applyCaptions()
{
    // Workload depreciation counts units of work and the straight-line method counts periods, so
    // the same columns need different captions. With another or an empty method the captions stay
    // as they were. The life span caption also reaches CheckCard through edited().
    const QString mode = FieldText(QStringLiteral("DepMode"));
    QWidget *unit = m_fields.value(QStringLiteral("WorkUnit"));
    if (mode == kWorkload) {
        unit->setVisible(true);
        lbLifeSpan->setText(QStringLiteral("从入账日期起预计使用工作量："));
        lbPerRate->setText(QStringLiteral("单位工作量折旧率："));
        lbPerValue->setText(QStringLiteral("单位工作量折旧额："));
        lbLastDepPerid->setText(QStringLiteral("入账前已提折旧工作量："));
    } else if (mode == kStraightLine) {
        unit->setVisible(false);
        lbLifeSpan->setText(QStringLiteral("从入账日期起预计使用期间数："));
        lbPerRate->setText(QStringLiteral("每期折旧率："));
        lbPerValue->setText(QStringLiteral("每期折旧额："));
        lbLastDepPerid->setText(QStringLiteral("入账前已提折旧期间数："));
    }
}

// Derives what can be seen and edited from m_reductionMode, m_loaded, m_action and the current
// tab. Call it after changing one of them; nothing else brings the controls up to date.
void TFormFA_Change::applyLayout()
{
    const bool cut = m_reductionMode;
    ChangePages->setCurrentIndex(cut ? 1 : 0);
    CurrentFigures->setVisible(m_action != kAddition);
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
        const QString key = it.key();
        // In reduction mode only these two fields take input. Otherwise all are enabled, and these
        // two lie on the page that is not showing.
        const bool own = key == QLatin1String("CutDate") || key == QLatin1String("CutMode");
        it.value()->setEnabled(!cut || own);
    }
    for (QPushButton *b : {btChoice1, btChoice2, btChoice3, btEditType})
        b->setEnabled(!cut && m_loaded);
    DBGrid_Attachment->setReadOnly(cut);
    // 2 is the index of the attachment tab, so inserting a tab before it means changing this
    // number.
    AttachmentNavigator->setVisible(PageControl1->currentIndex() == 2 && !cut && m_loaded);
}

// Gathers everything a save needs without touching the database. Three sources are combined: the
// record as loaded, the text and date controls, and the amounts from m_figures.
CardEdit TFormFA_Change::edited()
{
    CardEdit e;
    e.action = m_saveAction;
    e.reductionMode = m_reductionMode;
    e.lifeSpanCaption = lbLifeSpan->text();
    e.loadedAccDepPerid = m_loadedAccDepPerid;
    e.loadedAccDepValue = m_loadedAccDepValue;
    // What was loaded (lower-case names), under the window's fields (the catalogue's spelling).
    e.card = m_card;
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
        const QString key = it.key();
        // Display copies have no column of their own, and the amounts are added further down from
        // m_figures, so that no value takes the detour through its two-decimal text.
        if (key.startsWith(QLatin1String("Cur")) || kNumberColumns.contains(key))
            continue;
        if (kDateColumns.contains(key)) {
            const QDate d = qobject_cast<QDateEdit *>(it.value())->date();
            // A QDateEdit shows some date at any time, so the reduction date counts only in
            // reduction mode; otherwise null is stored.
            const bool used = key != QLatin1String("CutDate") || m_reductionMode;
            e.card.insert(key, used && d.isValid() ? QVariant(dayStart(d)) : QVariant());
        } else {
            e.card.insert(key, FieldText(key));
        }
    }
    // Removes the lower-case entry that came with the loaded record before adding the new one; map
    // keys are case-sensitive, so both would remain otherwise.
    auto put = [&](const char *column, const QVariant &v) {
        e.card.remove(QString::fromLatin1(column).toLower());
        e.card.insert(QLatin1String(column), v);
    };
    auto opt = [](const std::optional<double> &v) { return v ? QVariant(*v) : QVariant(); };
    // The code the card was loaded under, not the present text of the code box.
    put("Code", m_loadedCode);
    // The category's name is stored beside its code, so it is refreshed from the box at each save.
    put("TypeName", ComboBox_Type->currentIndex() >= 0 ? ComboBox_Type->currentText() : QString());
    put("OrgValue", m_figures.orgValue);
    put("LastDepPerid", m_figures.lastDepPerid);
    put("LastDepValue", m_figures.lastDepValue);
    put("AccDepPerid", m_figures.accDepPerid);
    put("AccDepValue", m_figures.accDepValue);
    put("RemainderValue", m_figures.remainderValue);
    put("LifeSpan", m_figures.lifeSpan);
    put("NetValue", m_figures.netValue);
    put("NetRate", opt(m_figures.netRate));
    put("PerValue", opt(m_figures.perValue));
    put("PerRate", opt(m_figures.perRate));
    // Outside reduction mode the asset is in the register by definition, so traces of a reduction
    // are cleared.
    if (!m_reductionMode) {
        put("InState", kInRegister);
        put("CutDate", QVariant());
        put("CutMode", QVariant());
    }
    // A row still being typed is not yet part of the records; posting it first puts it among the
    // rows read below.
    m_attachments.Post();
    const db::Dataset &a = m_attachments;
    for (int i = 0; i < a.RecordCount(); ++i) {
        QVariantMap row;
        for (const char *c : {"SN", "Name", "Model", "Unit", "Amount", "Moneys", "Remark"})
            row.insert(QLatin1String(c), a.ValueAt(i, a.FieldByName(QLatin1String(c))));
        e.attachments << row;
    }
    return e;
}

// Checks, saves and then brings the window in line with what was stored. report is false when
// saving is just a step on the way to a voucher; refusals are shown in either case.
bool TFormFA_Change::btSaveClick(bool report)
{
    if (!m_loaded)
        return false;
    const CardEdit e = edited();
    // A refusal names the tab and the field, so the user is taken to the place to correct. The
    // page values have to match the order in which build() adds the tabs.
    if (const auto refused = CheckCard(e)) {
        warn(refused->message);
        PageControl1->setCurrentIndex(int(refused->page));
        if (QWidget *w = m_fields.value(refused->field))
            w->setFocus();
        return false;
    }
    const bool saved = attempt(this, core::kSaveFailed, [&] { SaveCard(mainConnection(), e); });
    if (!saved)
        return false;
    // Kept for the next new card. Reductions don't count, since the category can't be chosen
    // there.
    if (!m_reductionMode)
        m_lastType = FieldText(QStringLiteral("TypeCode"));
    // The card is this window's own now: a saved reduction is edited as a retired asset.
    m_saveAction = kEditing;
    // What has just been saved is the stored state now, so the next save has to measure its
    // changes from here.
    m_loadedAccDepPerid = m_figures.accDepPerid;
    m_loadedAccDepValue = m_figures.accDepValue;
    // The attachment rows went to the database through SaveCard. The cached changes are dropped,
    // so that they can't be applied a second time, and the stored rows are read back.
    m_attachments.CancelUpdates();
    m_attachments.Requery();
    if (report)
        warn(QStringLiteral("保存成功！"));
    return true;
}

void TFormFA_Change::btVoucherClick()
{
    // The voucher is made from the card's code alone, so entries not yet saved would be missing
    // from it. If saving is refused, no voucher is made.
    if (!m_loaded || !btSaveClick(false))
        return;
    // The reason for the change closes the voucher's summary, after the action and a colon; for a
    // bought asset it is 购入.
    const QString way = m_reductionMode ? FieldText(QStringLiteral("CutMode")) : FieldText(QStringLiteral("AddMode"));
    const core::SessionVars &s = core::Session();
    ChangeVoucher voucher;
    if (!attempt(this, QStringLiteral("生成记账凭证失败！"), [&] {
            voucher = MakeChangeVoucher(mainConnection(), m_loadedCode, m_reductionMode,
                                        QStringLiteral("固定资产") + m_action + QLatin1Char(':') + way, s.CurrentRQ,
                                        s.OperatorCode, s.OperatorName);
        }))
        return;
    showVoucher(this, voucher.number);
}

void TFormFA_Change::btDeleteClick()
{
    if (!m_loaded)
        return;
    // Decided by the purpose of the window: opened for reductions it removes the reduction alone,
    // otherwise the whole card.
    const bool reductionOnly = m_action == kReduction;
    // The refusal comes before the question, so the user isn't asked to confirm something that
    // can't be done.
    if (const QString refused = CardDeleteRefusal(mainConnection(), m_loadedCode, reductionOnly); !refused.isEmpty()) {
        warn(refused);
        return;
    }
    if (!ask(this, reductionOnly ? QStringLiteral("您确信要删除该固定资产的减少记录吗?")
                                 : QStringLiteral("您确信要删除该固定资产吗?")))
        return;
    if (!attempt(this, core::kDeleteFailed, [&] { DeleteCard(mainConnection(), m_loadedCode, reductionOnly); }))
        return;
    // clear() doesn't raise textEdited, so the card has to be closed explicitly.
    Edit_Code->clear();
    closeCard();
    warn(QStringLiteral("删除成功！"));
}

void TFormFA_Change::btEditTypeClick()
{
    TFormFA_Type types(this);
    ui::runModal(types);
    // Categories may have been added, renamed or disabled meanwhile. The refill keeps the card's
    // choice as long as its code is still enabled.
    loadTypes();
}

// Common part of the three account buttons: opens the picker with an account class and a starting
// text, and writes code and name together. When the picker returns false both fields stay as they
// were.
void TFormFA_Change::chooseAccount(const QString &accountClass, const QString &start, const QString &codeColumn,
                                   const QString &nameColumn)
{
    if (!m_loaded)
        return;
    QString code, name;
    if (!core::ChooseAccount(accountClass, start, code, name))
        return;
    SetFieldText(codeColumn, code);
    SetFieldText(nameColumn, name);
}

void TFormFA_Change::btChoice1Click()
{
    chooseAccount(QStringLiteral("1"), QStringLiteral("固定资产"), QStringLiteral("FaSubCode"), QStringLiteral("FaSubName"));
}

void TFormFA_Change::btChoice2Click()
{
    chooseAccount(QStringLiteral("1"), QStringLiteral("累计折旧"), QStringLiteral("AccDepSubCode"),
                  QStringLiteral("AccDepSubName"));
}

void TFormFA_Change::btChoice3Click()
{
    chooseAccount(QStringLiteral("5"), QStringLiteral("营业费用"), QStringLiteral("DepExpSubCode"),
                  QStringLiteral("DepExpSubName"));
}

void TFormFA_Change::btExitClick()
{
    reject();
}

void TFormFA_Change::keyPressEvent(QKeyEvent *event)
{
    // Enter goes to the next control instead of reaching QDialog, which would look for a default
    // button. When there is no move to make, the event takes its usual way.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && core::EnterToNextControl(this, *event, 0))
        return;
    QDialog::keyPressEvent(event);
}

// ---- 月工作量输入 -------------------------------------------------------------------------------

namespace {

QSpinBox *periodBox(QWidget *parent, int minimum, int maximum, int value, const char *name)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // 0 stands for an empty edit.
    box->setRange(minimum - 1, maximum);
    box->setMinimum(0);
    // Qt shows this text in place of the number when the box stands at its minimum, so with a
    // minimum of 0 the value 0 looks blank. It is a space because an empty text would switch the
    // feature off.
    box->setSpecialValueText(QStringLiteral(" "));
    box->setWrapping(false);
    box->setValue(value);
    return box;
}

} // namespace

// Sets up the controls and the rules of the dataset, then loads the session's month. That load may
// itself create depreciation rows, so opening this window can write to the database.
TFormFA_InputWork::TFormFA_InputWork(QWidget *owner) : QDialog(owner), m_rows(&mainConnection())
{
    setObjectName(QStringLiteral("FormFA_InputWork"));
    setWindowTitle(QStringLiteral("月工作量输入"));
    const QDate today = core::Session().CurrentRQ;
    Edit_Year = periodBox(this, 1900, 9999, today.year(), "Edit_Year");
    Edit_Month = periodBox(this, 1, 12, today.month(), "Edit_Month");
    Edit_Filter = new QLineEdit(this);
    Edit_Filter->setObjectName(QStringLiteral("Edit_Filter"));
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("年度："), this));
    top->addWidget(Edit_Year);
    top->addWidget(new QLabel(QStringLiteral("月份："), this));
    top->addWidget(Edit_Month);
    top->addWidget(new QLabel(QStringLiteral("过滤(F1)："), this));
    top->addWidget(Edit_Filter);
    QPushButton *save = nullptr, *dc = nullptr, *print = nullptr, *exit = nullptr;
    addHandlerButton(top, this, save, QStringLiteral("保存[&S]"), [this] { tbSaveClick(); });
    addHandlerButton(top, this, dc, QStringLiteral("导出[&O]"), [this] { tbDCClick(); });
    addHandlerButton(top, this, print, QStringLiteral("打印[&P]"), [this] { tbPrintClick(); });
    addHandlerButton(top, this, exit, QStringLiteral("退出[&E]"), [this] { reject(); });
    // Both boxes lead to the same load, which does nothing when the month is unchanged, so tabbing
    // through them costs nothing.
    for (QSpinBox *box : {Edit_Year, Edit_Month})
        connect(box, &QSpinBox::editingFinished, this, [this] { core::RunGuarded(this, [this] { LoadPeriod(); }); });
    connect(Edit_Filter, &QLineEdit::textChanged, this, [this] { Edit_FilterChange(); });

    m_rows.SetCachedUpdates(true);
    // Only assets depreciated by workload need an entry, hence the second condition. Parameters
    // are the period and the method, in that order.
    m_rows.SetSQL(QStringLiteral("select * from FA_Depreciation where Period=? and DepMode=? order by UseDept,FaCode"));
    // Aborting cancels the step: rows come from the monthly generation, and here they can neither
    // be added nor removed.
    m_rows.BeforeInsert = [](db::Dataset &) { throw db::Abort(); };
    m_rows.BeforeDelete = [](db::Dataset &) { throw db::Abort(); };
    // An audited row is final, so editing it is stopped before it starts; tbSaveClick leaves such
    // rows out as well.
    m_rows.BeforeEdit = [](db::Dataset &ds) {
        if (ds.FieldByName(QStringLiteral("Audit")).AsString() == QLatin1String("T"))
            throw db::Abort();
    };
    DBGrid1 = new ui::DataGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setDataset(&m_rows);
    for (const auto &[field, caption] : {std::pair{"Period", "会计期间"}, {"FaCode", "资产编号"}, {"FaName", "资产名称"},
                                         {"Model", "型号规格"}, {"Factory", "生产厂家"}, {"WorkUnit", "工作量单位"},
                                         {"CurWork", "本期工作量"}, {"UseDept", "使用部门"}, {"VoucherNumber", "记账凭证号"}}) {
        ui::DataGridColumn &c = DBGrid1->addColumn(QLatin1String(field), QString::fromUtf8(caption));
        // Of all columns these two are open for input, and they are also the two values that
        // tbSaveClick passes on.
        const bool editable = QLatin1String(field) == QLatin1String("CurWork") || QLatin1String(field) == QLatin1String("UseDept");
        c.setReadOnly(!editable);
        if (QLatin1String(field) == QLatin1String("CurWork"))
            c.setTitleColor(Qt::blue);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(DBGrid1, 1);
    resize(820, 480);
    // Last, because it needs the boxes, the query and the event handlers to be in place.
    LoadPeriod();
}

TFormFA_InputWork::~TFormFA_InputWork() = default;

QString TFormFA_InputWork::Period() const
{
    // The month whose rows are loaded, which can differ from the boxes while the user is still
    // typing there.
    return m_period;
}

void TFormFA_InputWork::LoadPeriod()
{
    // A blank box, value 0, is an unfinished entry: the rows on screen stay as they are, without a
    // message.
    if (Edit_Year->value() == 0 || Edit_Month->value() == 0)
        return;
    const QString period = assets::PeriodText(Edit_Year->value(), Edit_Month->value());
    // Keeps unsaved entries: reloading the same month would discard them.
    if (period == m_period && m_rows.Active())
        return;
    db::Connection &c = mainConnection();
    // A period without rows gets them here, by the monthly run's rule: which window opens a
    // month first must not decide which assets it depreciates.
    if (c.scalar(QStringLiteral("select count(*) from FA_Depreciation where Period=?"), {period}).toInt() == 0)
        attempt(this, core::kSaveFailed, [&] { GenerateDepreciation(c, period, core::Session().CurrentRQ, true); });
    m_period = period;
    m_rows.Close();
    m_rows.SetParams({period, kWorkload});
    m_rows.Open();
}

// Collects the unaudited rows as entries and hands them to SaveWorkload in one go. The result
// tells the export and print handlers whether they may continue.
bool TFormFA_InputWork::tbSaveClick(bool report)
{
    if (!m_rows.Active())
        return false;
    // Ends the edit of the current row, whose value would otherwise not be among those read below.
    m_rows.Post();
    QList<WorkloadEntry> entries;
    const db::Field &code = m_rows.FieldByName(QStringLiteral("FaCode"));
    const db::Field &work = m_rows.FieldByName(QStringLiteral("CurWork"));
    const db::Field &dept = m_rows.FieldByName(QStringLiteral("UseDept"));
    const db::Field &audit = m_rows.FieldByName(QStringLiteral("Audit"));
    for (int i = 0; i < m_rows.RecordCount(); ++i) {
        if (m_rows.ValueAt(i, audit).toString() == QLatin1String("T"))
            continue;
        const QVariant w = m_rows.ValueAt(i, work);
        // An empty workload stays empty instead of turning into 0, so a month not yet entered can
        // be told from a month without work.
        entries << WorkloadEntry{m_rows.ValueAt(i, code).toString(),
                                 w.isNull() || w.toString().isEmpty() ? std::optional<double>()
                                                                      : std::optional<double>(db::convert::toFloat(w)),
                                 m_rows.ValueAt(i, dept).toString()};
    }
    // Saves under the loaded period, not under the one in the boxes, which may already show
    // another month.
    if (!attempt(this, core::kSaveFailed, [&] { SaveWorkload(mainConnection(), m_period, entries); }))
        return false;
    // The values were written by SaveWorkload, so the grid's own pending changes are dropped and
    // the stored rows read again.
    m_rows.CancelUpdates();
    m_rows.Requery();
    if (report)
        core::ShowMsgBox(this, QStringLiteral("保存成功！"), kCaption, kWarning);
    return true;
}

QString TFormFA_InputWork::title() const
{
    // Year 2024 and month 5 give 2024年5月固定资产工作量记录; the month has no leading zero.
    return QStringLiteral("%1年%2月固定资产工作量记录").arg(Edit_Year->value()).arg(Edit_Month->value());
}

void TFormFA_InputWork::tbDCClick()
{
    // Saved first without a message, so the exported sheet matches the stored data; a failed save
    // stops the export.
    if (tbSaveClick(false))
        core::ExportToExcel(*DBGrid1, title(), QStringLiteral("黑体"), 18, this);
}

void TFormFA_InputWork::tbPrintClick()
{
    // The same rule as for the export: what is printed has been stored.
    if (tbSaveClick(false))
        core::PrintDataSet(title(), QString(), QStringLiteral("制表日期：") + core::Session().CurrentRQ.toString(QStringLiteral("yyyy-MM-dd")),
                           m_rows, 9, true, 1, 0, this);
}

void TFormFA_InputWork::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        Edit_Filter->setFocus();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && core::EnterToNextControl(this, *event, 0))
        return;
    QDialog::keyPressEvent(event);
}

void TFormFA_InputWork::Edit_FilterChange()
{
    // Narrows the rows already loaded by asset code and name, so typing in the box sends no query.
    core::FilterLoadedRows(m_rows, {{QStringLiteral("FaCode")}, {QStringLiteral("FaName")}}, Edit_Filter->text().trimmed());
}

// ---- 固定资产折旧 -------------------------------------------------------------------------------

namespace {

// A hidden column the list filter reads: code and name together.
const QString kFilterColumn = QStringLiteral("GLNR");
// In SQL joining a null to a text gives null, so without coalesce an asset lacking a name would
// have no filter text at all, not even its code.
const QString kFilterSelect = QStringLiteral("coalesce(FaCode,'')||' '||coalesce(FaName,'') as GLNR");

// Column definitions for amounts. The designated initializers have to keep the order in which
// ListColumn declares its members.
forms::ListColumn money(const char *field, const char *caption)
{
    return {.field = QLatin1String(field), .caption = QString::fromUtf8(caption), .type = db::FieldType::Float,
            .size = 12, .scale = 2, .format = QStringLiteral("0.00")};
}

forms::ListColumn textColumn(const char *field, const char *caption, int size = 20)
{
    return {.field = QLatin1String(field), .caption = QString::fromUtf8(caption), .size = size};
}

forms::ListColumn dateColumn(const char *field, const char *caption)
{
    return {.field = QLatin1String(field), .caption = QString::fromUtf8(caption), .type = db::FieldType::DateTime,
            .format = QStringLiteral("YYYY-MM-DD")};
}

// The account columns the three lists share. With a band the caption becomes, for example,
// 变动后|累计折旧科目, the same form as the captions written out in AssetChangesDef. The asset account
// itself is added only where withAsset asks for it.
QList<forms::ListColumn> accountColumns(bool withAsset, const QString &band = {})
{
    QList<forms::ListColumn> c;
    auto add = [&](const char *field, const char *caption, int size) {
        forms::ListColumn column = textColumn(field, caption, size);
        if (!band.isEmpty())
            column.caption = band + QLatin1Char('|') + column.caption;
        c << column;
    };
    if (withAsset) {
        add("FaSubCode", "固定资产科目编码", 20);
        add("FaSubName", "固定资产科目", 50);
    }
    add("AccDepSubCode", "累计折旧科目编码", 20);
    add("AccDepSubName", "累计折旧科目", 50);
    add("DepExpSubCode", "折旧费用科目编码", 20);
    add("DepExpSubName", "折旧费用科目", 50);
    return c;
}

} // namespace

// Describes the depreciation list: its columns, the query and the filter. The field names must
// match columns of FA_Depreciation, apart from GLNR, which the select adds.
forms::ListWindowDef AssetDepreciationDef()
{
    forms::ListWindowDef w;
    w.formName = QStringLiteral("FormFA_Depreciation");
    w.caption = QStringLiteral("固定资产折旧");
    w.modal = false;
    w.columns = {textColumn("Period", "会计期间", 6),
                 textColumn("Audit", "已审核", 1),
                 textColumn("TypeName", "资产类别", 50),
                 textColumn("FaCode", "资产编号"),
                 textColumn("FaName", "资产名称", 100),
                 textColumn("Model", "型号规格", 100),
                 textColumn("Factory", "生产厂家", 50),
                 textColumn("Unit", "单位", 10),
                 textColumn("UseDept", "使用部门", 50),
                 textColumn("DepMode", "折旧类型", 16),
                 money("OrgValue", "原值"),
                 money("LifeSpan", "预计使用期间或工作量"),
                 money("PerRate", "每期或单位工作量折旧率"),
                 money("PerValue", "每期或单位工作量折旧额"),
                 textColumn("WorkUnit", "工作量单位", 10),
                 money("CurWork", "本期工作量"),
                 money("AccDepPerid", "累计工作量"),
                 money("CurDepValue", "本期折旧"),
                 money("AccDepValue", "累计折旧"),
                 money("RemainderValue", "净值"),
                 money("NetValue", "净残值")};
    w.columns << accountColumns(false);
    // The last four have no caption; GLNR among them must stay in the list, since the filter box
    // works on it.
    w.columns << dateColumn("AddDate", "生成日期") << textColumn("AuditMan", "审核人", 10)
              << textColumn("VoucherWord", "记账凭证字", 10) << textColumn("VoucherNumber", "记账凭证号")
              << textColumn("UseState", "", 10) << textColumn("Locat", "", 50) << textColumn("Remark", "", 100)
              << textColumn("GLNR", "", 200);
    forms::ListQuery q;
    q.select = QStringLiteral("select *,") + kFilterSelect + QStringLiteral(" from FA_Depreciation");
    // Ties the query to one month. The window supplies the argument in LoadPeriod, and the list
    // names it as required below.
    q.filters = {forms::ListFilter::exact(QStringLiteral("Period"), QStringLiteral("period"))};
    q.tail = QStringLiteral("order by UseDept,FaCode");
    w.queries = {q};
    w.requiredArguments = {QStringLiteral("period")};
    w.sortByTitle = false;
    // The first search is started by the window's constructor, once the period boxes exist and can
    // supply the argument.
    w.searchAtOnce = false;
    w.filterLabel = QStringLiteral("过滤(F1)：");
    w.filterField = kFilterColumn;
    w.layoutName = w.formName;
    w.print.landscape = true;
    // Export and print carry the period in their title: the window's own buttons.
    w.buttons = forms::ButtonExit;
    return w;
}

TFormFA_Depreciation::TFormFA_Depreciation(QWidget *owner) : ListWindow(owner, AssetDepreciationDef())
{
    setObjectName(QStringLiteral("FormFA_Depreciation"));
    const QDate today = core::Session().CurrentRQ;
    Edit_Year = periodBox(Panel(), 1900, 9999, today.year(), "Edit_Year");
    Edit_Month = periodBox(Panel(), 1, 12, today.month(), "Edit_Month");
    // Counts up from the left edge, so the period boxes stand before everything the base class has
    // put into the row.
    int at = 0;
    PanelRow()->insertWidget(at++, new QLabel(QStringLiteral("年度："), Panel()));
    PanelRow()->insertWidget(at++, Edit_Year);
    PanelRow()->insertWidget(at++, new QLabel(QStringLiteral("月份："), Panel()));
    PanelRow()->insertWidget(at++, Edit_Month);
    for (QSpinBox *box : {Edit_Year, Edit_Month})
        connect(box, &QSpinBox::editingFinished, this, [this] {
            // Leaving a blank box is passed over quietly here, because LoadPeriod would answer it
            // with a warning while the user is still entering the period.
            core::RunGuarded(this, [this] {
                if (Edit_Year->value() && Edit_Month->value())
                    LoadPeriod();
            });
        });
    const struct
    {
        const char *caption, *name;
        void (TFormFA_Depreciation::*handler)();
    } buttons[] = {{"删除", "btDeleteRow", &TFormFA_Depreciation::DeleteCurrentRow},
                   {"生成折旧", "tbGenerate", &TFormFA_Depreciation::tbGenerateClick},
                   {"全部删除", "tbDelete", &TFormFA_Depreciation::tbDeleteClick},
                   {"审核通过", "tbAduit", &TFormFA_Depreciation::tbAduitClick},
                   {"取消审核", "tbNotAudit", &TFormFA_Depreciation::tbNotAuditClick},
                   {"生成凭证", "btCreate", &TFormFA_Depreciation::btCreateClick},
                   {"导出[&D]", "tbExport", &TFormFA_Depreciation::tbExportClick},
                   {"打印[&P]", "tbPrint", &TFormFA_Depreciation::tbPrintClick},
                   {"表栏[&B]", "btColumn", &TFormFA_Depreciation::btColumnClick}};
    // Starts at the exit button's place and moves on with each insertion, so the buttons appear in
    // table order and the exit button stays to their right.
    at = PanelRow()->indexOf(ExitButton());
    for (const auto &b : buttons) {
        QPushButton *button = nullptr;
        const auto handler = b.handler;
        addHandlerButton(PanelRow(), this, button, QString::fromUtf8(b.caption), [this, handler] { (this->*handler)(); }, at++);
        button->setObjectName(QLatin1String(b.name));
    }
    Grid()->setReadOnly(true);
    Grid()->setFrozenColumnCount(4);
    // The lookup can come back null, so the column is used only if it was found; the same goes for
    // the voucher number below.
    if (ui::DataGridColumn *audited = Grid()->columnByField(QStringLiteral("Audit")))
        audited->setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    // The grid is read-only, but this cell keeps its button, which opens the voucher of the row.
    if (ui::DataGridColumn *number = Grid()->columnByField(QStringLiteral("VoucherNumber")))
        number->setAlwaysShowEditButton(true);
    connect(Grid(), &ui::DataGrid::editButtonClicked, this, [this](int, int) { core::RunGuarded(this, [this] { ShowRowVoucher(); }); });
    // The session's month is shown at once, so a month already made is seen before 生成折旧 is pressed.
    LoadPeriod();
}

void TFormFA_Depreciation::keyPressEvent(QKeyEvent *event)
{
    // F1 goes to the filter box if the list has one; otherwise the base class handles the key.
    if (event->key() == Qt::Key_F1 && FilterEdit()) {
        FilterEdit()->setFocus();
        return;
    }
    ListWindow::keyPressEvent(event);
}

void TFormFA_Depreciation::warn(const QString &text)
{
    core::ShowMsgBox(this, text, kCaption, kWarning);
}

QString TFormFA_Depreciation::PeriodText() const
{
    return assets::PeriodText(Edit_Year->value(), Edit_Month->value());
}

// Each action on a month starts with this test. A blank box gets a warning and the focus, year
// before month.
bool TFormFA_Depreciation::periodChosen()
{
    if (Edit_Year->value() == 0) {
        warn(QStringLiteral("请输入年度！"));
        Edit_Year->setFocus();
        return false;
    }
    if (Edit_Month->value() == 0) {
        warn(QStringLiteral("请输入月份！"));
        Edit_Month->setFocus();
        return false;
    }
    return true;
}

// The argument has to be set before tbHZClick, which runs the search with it. Also called after
// each action on the month, so that the grid shows what the database now holds.
bool TFormFA_Depreciation::LoadPeriod()
{
    if (!periodChosen())
        return false;
    SetArgument(QStringLiteral("period"), PeriodText());
    tbHZClick();
    return true;
}

void TFormFA_Depreciation::tbGenerateClick()
{
    if (!periodChosen())
        return;
    const QString period = PeriodText();
    attempt(this, core::kSaveFailed, [&] { GenerateDepreciation(mainConnection(), period, core::Session().CurrentRQ, true); });
    // Reloads whether or not the generation went through, so the grid shows the stored rows in
    // both cases.
    LoadPeriod();
}

void TFormFA_Depreciation::tbDeleteClick()
{
    if (!periodChosen())
        return;
    // Read once and kept, so that the check, the question and the deletion all concern the same
    // month. The other month actions follow this pattern: refusal, question, action, reload.
    const QString period = PeriodText();
    if (const QString refused = DeletePeriodRefusal(mainConnection(), period); !refused.isEmpty()) {
        warn(refused);
        return;
    }
    if (!ask(this, QStringLiteral("您确信要删除本期固定资产折旧记录吗?")))
        return;
    attempt(this, core::kDeleteFailed, [&] { DeletePeriod(mainConnection(), period); });
    LoadPeriod();
}

void TFormFA_Depreciation::DeleteCurrentRow()
{
    db::Dataset &rows = Rows();
    if (!rows.Active() || rows.IsEmpty())
        return;
    // The key is taken from the row itself, not from the period boxes, which may have been changed
    // since the rows were loaded. It is copied before the question is asked.
    const QString code = rows.FieldByName(QStringLiteral("FaCode")).AsString();
    const QString period = rows.FieldByName(QStringLiteral("Period")).AsString();
    // The flag comes from the loaded row, and the answer comes before the question, as elsewhere
    // in this window.
    if (rows.FieldByName(QStringLiteral("Audit")).AsString() == QLatin1String("T")) {
        warn(QStringLiteral("当前行固定资产折旧记录已审核，不能删除！"));
        return;
    }
    if (!ask(this, QStringLiteral("您确信要删除当前行固定资产折旧记录吗?")))
        return;
    attempt(this, core::kDeleteFailed, [&] { DeleteRow(mainConnection(), period, code); });
    LoadPeriod();
}

void TFormFA_Depreciation::tbAduitClick()
{
    if (!periodChosen())
        return;
    const QString period = PeriodText();
    // AuditRefusal returns a reason or an empty text; only an empty one leads on to the question.
    if (const QString refused = AuditRefusal(mainConnection(), period); !refused.isEmpty()) {
        warn(refused);
        return;
    }
    if (!ask(this, QStringLiteral("您确信要审核通过本期的固定资产折旧记录吗?")))
        return;
    // The operator's name goes along, so the audit can be tied to the person who made it.
    attempt(this, QStringLiteral("审核通过失败！"),
            [&] { AuditPeriod(mainConnection(), period, core::Session().OperatorName); });
    LoadPeriod();
}

void TFormFA_Depreciation::tbNotAuditClick()
{
    if (!periodChosen())
        return;
    const QString period = PeriodText();
    // Cancelling has its own conditions, separate from those for auditing, and its question is
    // likewise asked only once they are met.
    if (const QString refused = CancelAuditRefusal(mainConnection(), period); !refused.isEmpty()) {
        warn(refused);
        return;
    }
    if (!ask(this, QStringLiteral("您确信要取消审核本期的固定资产折旧记录吗?")))
        return;
    attempt(this, QStringLiteral("取消审核失败！"), [&] { CancelAuditPeriod(mainConnection(), period); });
    LoadPeriod();
}

// Runs in three steps: make the voucher, show it, settle it. If the first fails, nothing is shown
// and nothing is settled.
void TFormFA_Depreciation::btCreateClick()
{
    if (!periodChosen())
        return;
    const QString period = PeriodText();
    if (const QString refused = VoucherRefusal(mainConnection(), period); !refused.isEmpty()) {
        warn(refused);
        return;
    }
    const core::SessionVars &s = core::Session();
    QString number;
    if (!attempt(this, QStringLiteral("生成记账凭证失败！"), [&] {
            number = MakeDepreciationVoucher(mainConnection(), period, s.CurrentRQ, s.OperatorCode, s.OperatorName);
        }))
        return;
    // The real form is modal, so the settling step below runs after the user has closed it and
    // finds the voucher as it was left there.
    showVoucher(this, number);
    attempt(this, QStringLiteral("生成记账凭证失败！"), [&] { SettleDepreciationVoucher(mainConnection(), period, number); });
    LoadPeriod();
}

QString TFormFA_Depreciation::Title() const
{
    return QStringLiteral("%1年%2月固定资产折旧记录").arg(Edit_Year->value()).arg(Edit_Month->value());
}

void TFormFA_Depreciation::tbExportClick()
{
    // Before the first successful load there are no rows to export, and the button does nothing.
    if (Rows().Active())
        core::ExportToExcel(*Grid(), Title(), QStringLiteral("黑体"), 18, this);
}

void TFormFA_Depreciation::tbPrintClick()
{
    if (Rows().Active())
        core::PrintDataSet(Title(), QString(),
                           QStringLiteral("制表日期：") + core::Session().CurrentRQ.toString(QStringLiteral("yyyy-MM-dd")),
                           Rows(), 9, true, 1, 0, this);
}

void TFormFA_Depreciation::btColumnClick()
{
    // Passes the form name, which AssetDepreciationDef also sets as layoutName, so the edited
    // columns belong to this window's layout.
    if (Rows().Active())
        core::EditGridColumns(*Grid(), Def().formName);
}

void TFormFA_Depreciation::ShowRowVoucher()
{
    db::Dataset &rows = Rows();
    if (!rows.Active() || rows.IsEmpty())
        return;
    // A row not yet booked has no number, or only blanks, and then there is no voucher to open.
    const QString number = rows.FieldByName(QStringLiteral("VoucherNumber")).AsString().trimmed();
    if (number.isEmpty())
        return;
    showVoucher(this, number);
}

// ---- 固定资产变动情况 / 固定资产清单 ---------------------------------------------------------------

namespace {

// Opens the card modally and destroys it on return. An empty code opens it without a card, ready
// for one to be typed.
void showCard(QWidget *owner, const QString &action, const QString &code)
{
    std::unique_ptr<TFormFA_Change> card = TFormFA_Change::CreateForAction(owner, action, code);
    ui::runModal(*card);
}

} // namespace

// Describes the list of changes. Its search covers a date range on ChangeDate, starting from the
// beginning of the year by default, and its filter text includes the kind of change as well as
// code and name.
forms::ListWindowDef AssetChangesDef()
{
    forms::ListWindowDef w;
    w.formName = QStringLiteral("FormFA_Changes");
    w.caption = QStringLiteral("固定资产变动情况");
    w.modal = false;
    w.period = forms::ListPeriod::YearStart;
    w.columns = {dateColumn("ChangeDate", "变动日期"),
                 textColumn("ChangeType", "变动方式"),
                 textColumn("VoucherWord", "记账凭证字", 10),
                 textColumn("VoucherNumber", "记账凭证号"),
                 textColumn("FaCode", "资产编号"),
                 textColumn("FaName", "资产名称", 100),
                 textColumn("Model", "型号规格", 100),
                 textColumn("Factory", "生产厂家", 50),
                 textColumn("Remark", "备注", 100),
                 money("OrgValueDedit", "原值|借方"),
                 money("OrgValueCredit", "原值|贷方"),
                 money("AccDepDedit", "累计折旧|借方"),
                 money("AccDepCredit", "累计折旧|贷方"),
                 money("LifeSpan", "预计使用期间或工作量"),
                 money("NetValue", "预计净残值"),
                 textColumn("DepMode", "变动后|折旧类型", 16),
                 textColumn("UseState", "变动后|使用状态", 10),
                 textColumn("UseDept", "变动后|使用部门", 50),
                 textColumn("Locat", "变动后|存放位置", 50)};
    w.columns << accountColumns(true, QStringLiteral("变动后")) << textColumn("GLNR", "", 200);
    forms::ListQuery q;
    q.select = QStringLiteral("select *,coalesce(FaCode,'')||' '||coalesce(FaName,'')||' '||coalesce(ChangeType,'') "
                              "as GLNR from FA_Change");
    // The second filter takes no value of its own: it is tied to the unbooked argument, which the
    // window sets to T or leaves empty. Null and empty text both mean that a change has no voucher
    // yet.
    q.filters = {forms::ListFilter::equal(QStringLiteral("TypeCode"), QStringLiteral("type")),
                 forms::ListFilter::fixed(QStringLiteral("(VoucherNumber='' or VoucherNumber is null)"), {},
                                          QStringLiteral("unbooked"))};
    q.period = QStringLiteral("ChangeDate");
    q.tail = QStringLiteral("order by ChangeDate,FaCode");
    w.queries = {q};
    w.searchAtOnce = false;
    w.filterLabel = QStringLiteral("过滤：");
    w.filterField = kFilterColumn;
    w.layoutName = w.formName;
    w.print.landscape = true;
    return w;
}

TFormFA_Changes::TFormFA_Changes(QWidget *owner) : ListWindow(owner, AssetChangesDef())
{
    setObjectName(QStringLiteral("FormFA_Changes"));
    ComboBox_Type = new QComboBox(Panel());
    ComboBox_Type->setObjectName(QStringLiteral("ComboBox_Type"));
    fillTypes(ComboBox_Type, true);
    CheckBox_Unbooked = new QCheckBox(QStringLiteral("未记账"), Panel());
    CheckBox_Unbooked->setObjectName(QStringLiteral("CheckBox_Unbooked"));
    // Counting on from the search button's place puts the label, the category box and the tick box
    // to its left.
    int at = PanelRow()->indexOf(SearchButton());
    PanelRow()->insertWidget(at++, new QLabel(QStringLiteral("资产类别："), Panel()));
    PanelRow()->insertWidget(at++, ComboBox_Type);
    PanelRow()->insertWidget(at++, CheckBox_Unbooked);
    const struct
    {
        const char *caption, *name;
        void (TFormFA_Changes::*handler)();
    } buttons[] = {{"增加[&A]", "tbAdd", &TFormFA_Changes::tbAddClick},
                   {"减少[&C]", "tbCut", &TFormFA_Changes::tbCutClick},
                   {"修改[&M]", "tbEdit", &TFormFA_Changes::tbEditClick},
                   {"表栏[&B]", "btColumn", &TFormFA_Changes::btColumnClick}};
    // The exit button's index is looked up anew for each button. It grows by one with each
    // insertion, so the buttons still come out in table order.
    for (const auto &b : buttons) {
        QPushButton *button = nullptr;
        const auto handler = b.handler;
        addHandlerButton(PanelRow(), this, button, QString::fromUtf8(b.caption), [this, handler] { (this->*handler)(); },
                  PanelRow()->indexOf(ExitButton()));
        button->setObjectName(QLatin1String(b.name));
    }
    Grid()->setReadOnly(true);
}

// Passes the window's choices on as arguments and then lets the base class search. They must be
// set first, or the search would run with the previous ones.
void TFormFA_Changes::tbHZClick()
{
    SetArgument(QStringLiteral("type"), ComboBox_Type->currentData().toString());
    SetArgument(QStringLiteral("unbooked"), CheckBox_Unbooked->isChecked() ? QStringLiteral("T") : QString());
    ListWindow::tbHZClick();
}

void TFormFA_Changes::btColumnClick()
{
    if (Rows().Active())
        core::EditGridColumns(*Grid(), Def().formName);
}

void TFormFA_Changes::DBGridEh1DblClick()
{
    tbEditClick();
}

void TFormFA_Changes::tbAddClick()
{
    showCard(this, kAddition, {});
}

void TFormFA_Changes::tbCutClick()
{
    showCard(this, kReduction, {});
}

void TFormFA_Changes::tbEditClick()
{
    // Without a current row the editing window opens empty, and the code can be entered there.
    const bool loaded = Rows().Active() && !Rows().IsEmpty();
    showCard(this, kEditing, loaded ? Rows().FieldByName(QStringLiteral("FaCode")).AsString() : QString());
}

// Describes the register, one row per card in FA_Info. The four filters take their values from
// arguments that TFormFA_List::tbHZClick sets before each search.
forms::ListWindowDef AssetRegisterDef()
{
    forms::ListWindowDef w;
    w.formName = QStringLiteral("FormFA_List");
    w.caption = QStringLiteral("固定资产清单");
    w.modal = false;
    w.columns = {textColumn("InState", "在册状态", 4),
                 textColumn("TypeName", "资产类别", 50),
                 textColumn("Code", "资产编号"),
                 textColumn("Name", "资产名称", 100),
                 textColumn("Model", "型号规格", 100),
                 textColumn("Factory", "生产厂家", 50),
                 textColumn("ProductionDate", "生产日期", 10),
                 textColumn("Uses", "用途", 50),
                 textColumn("Locat", "存放位置", 50),
                 textColumn("UseState", "使用状态", 10),
                 textColumn("UseDept", "使用部门", 50),
                 textColumn("Remark", "备注", 100),
                 textColumn("AddMode", "增加方式"),
                 textColumn("DepMode", "折旧类型", 16),
                 money("OrgValue", "原值"),
                 money("AccDepValue", "累计折旧"),
                 money("RemainderValue", "净值"),
                 money("NetRate", "净残值率"),
                 money("NetValue", "净残值"),
                 money("LifeSpan", "预计使用期间或工作量"),
                 textColumn("WorkUnit", "工作量计量单位", 10),
                 money("LastDepPerid", "入账前已折旧期间或工作量"),
                 money("LastDepValue", "入账前已计提折旧"),
                 money("AccDepPerid", "累计折旧期间或工作量"),
                 money("PerRate", "每期或单位工作量折旧率"),
                 money("PerValue", "每期或单位工作量折旧额")};
    w.columns << accountColumns(true) << textColumn("GLNR", "", 200);
    forms::ListQuery q;
    // The card table calls its columns Code and Name, so the shared filter expression of the
    // depreciation list can't be used here.
    q.select = QStringLiteral("select *,coalesce(Code,'')||' '||coalesce(Name,'') as GLNR from FA_Info");
    q.filters = {forms::ListFilter::equal(QStringLiteral("TypeCode"), QStringLiteral("type")),
                 forms::ListFilter::equal(QStringLiteral("UseState"), QStringLiteral("useState")),
                 forms::ListFilter::equal(QStringLiteral("UseDept"), QStringLiteral("useDept")),
                 forms::ListFilter::equal(QStringLiteral("InState"), QStringLiteral("inState"))};
    q.tail = QStringLiteral("order by Code");
    w.queries = {q};
    w.searchAtOnce = false;
    w.filterLabel = QStringLiteral("过    滤：");
    w.filterField = kFilterColumn;
    w.layoutName = w.formName;
    w.print.landscape = true;
    return w;
}

TFormFA_List::TFormFA_List(QWidget *owner) : ListWindow(owner, AssetRegisterDef())
{
    setObjectName(QStringLiteral("FormFA_List"));
    ComboBox_Type = new QComboBox(Panel());
    ComboBox_Type->setObjectName(QStringLiteral("ComboBox_Type"));
    fillTypes(ComboBox_Type, true);
    ComboBox_UseState = new QComboBox(Panel());
    ComboBox_UseState->setObjectName(QStringLiteral("ComboBox_UseState"));
    ComboBox_UseState->addItems({QStringLiteral("全部"), QStringLiteral("使用中"), QStringLiteral("未使用"),
                                 QStringLiteral("不需用"), QStringLiteral("经营性租出")});
    ComboBox_UseDept = new QComboBox(Panel());
    ComboBox_UseDept->setObjectName(QStringLiteral("ComboBox_UseDept"));
    // Departments are offered by name and searched by name; the entry 全部 must stay first, because
    // tbHZClick recognises it by index 0.
    ComboBox_UseDept->addItem(QStringLiteral("全部"));
    ComboBox_UseDept->addItems(enabledDepartments());
    // Captions and stored values are the same constants, so the tick boxes can't drift apart from
    // the InState values they search for.
    CheckBox_In = new QCheckBox(kInRegister, Panel());
    CheckBox_In->setObjectName(QStringLiteral("CheckBox_In"));
    // The list starts with the assets still in the register; retired ones appear when the user
    // asks for them.
    CheckBox_In->setChecked(true);
    CheckBox_Out = new QCheckBox(kRetired, Panel());
    CheckBox_Out->setObjectName(QStringLiteral("CheckBox_Out"));
    int at = PanelRow()->indexOf(SearchButton());
    for (const auto &[caption, box] : {std::pair{"资产类别：", ComboBox_Type}, {"使用情况：", ComboBox_UseState},
                                       {"使用部门：", ComboBox_UseDept}}) {
        PanelRow()->insertWidget(at++, new QLabel(QString::fromUtf8(caption), Panel()));
        PanelRow()->insertWidget(at++, box);
    }
    PanelRow()->insertWidget(at++, CheckBox_In);
    PanelRow()->insertWidget(at++, CheckBox_Out);
    const struct
    {
        const char *caption, *name;
        void (TFormFA_List::*handler)();
    } buttons[] = {{"增加[&A]", "tbAdd", &TFormFA_List::tbAddClick},
                   {"减少[&C]", "tbCut", &TFormFA_List::tbCutClick},
                   {"修改[&M]", "tbEdit", &TFormFA_List::tbEditClick},
                   {"表栏[&B]", "btColumn", &TFormFA_List::btColumnClick}};
    for (const auto &b : buttons) {
        QPushButton *button = nullptr;
        const auto handler = b.handler;
        addHandlerButton(PanelRow(), this, button, QString::fromUtf8(b.caption), [this, handler] { (this->*handler)(); },
                  PanelRow()->indexOf(ExitButton()));
        button->setObjectName(QLatin1String(b.name));
    }
    Grid()->setReadOnly(true);
}

// Turns boxes and ticks into arguments, adds the operator's department scope and starts the
// search.
void TFormFA_List::tbHZClick()
{
    // 全部 becomes %, the same mark that the category box carries as data for its own entry of that
    // name.
    auto all = [](QComboBox *box) {
        const QString text = box->currentText();
        return text == QStringLiteral("全部") ? QStringLiteral("%") : text;
    };
    SetArgument(QStringLiteral("type"), ComboBox_Type->currentData().toString());
    SetArgument(QStringLiteral("useState"), all(ComboBox_UseState));
    SetArgument(QStringLiteral("useDept"), all(ComboBox_UseDept));
    const bool in = CheckBox_In->isChecked(), out = CheckBox_Out->isChecked();
    // Both ticked or neither ticked means no restriction. With only the first ticked the search
    // takes kInRegister, with only the second kRetired.
    SetArgument(QStringLiteral("inState"), in == out ? QStringLiteral("%") : (in ? kInRegister : kRetired));
    // Cards name their department: "全部" is every department the operator may see.
    core::SqlCondition scope;
    if (ComboBox_UseDept->currentIndex() == 0) {
        // The scope is expressed in department codes while cards hold names, so the subquery
        // translates one into the other. Its parameters travel with the text.
        const core::SqlCondition departments = core::DataScopeCondition(QStringLiteral("BM"));
        if (!departments.isEmpty())
            scope = core::SqlCondition(QStringLiteral("UseDept in (select MC from BM_BM where ") + departments.sql
                                           + QLatin1Char(')'),
                                       departments.params);
    }
    // Called with an empty condition too, which removes the scope left by an earlier search.
    SetCondition(scope);
    ListWindow::tbHZClick();
}

void TFormFA_List::btColumnClick()
{
    if (Rows().Active())
        core::EditGridColumns(*Grid(), Def().formName);
}

void TFormFA_List::DBGridEh1DblClick()
{
    tbEditClick();
}

void TFormFA_List::tbAddClick()
{
    showCard(this, kAddition, {});
}

void TFormFA_List::tbCutClick()
{
    showCard(this, kReduction, {});
}

void TFormFA_List::tbEditClick()
{
    // FieldByName is reached only with rows present; otherwise the editing window opens without a
    // code.
    const bool loaded = Rows().Active() && !Rows().IsEmpty();
    showCard(this, kEditing, loaded ? Rows().FieldByName(QStringLiteral("Code")).AsString() : QString());
}

// ---- registration ----------------------------------------------------------------------------

void RegisterFixedAssets(forms::ModuleRegistry &modules)
{
    // Builds the opener for a card command. The action is copied into the inner lambda, which is
    // stored and runs long after this function has returned; release() hands the new dialog over
    // to whoever called it.
    auto card = [](const QString &action) {
        return [action](QWidget *owner) -> QDialog * { return TFormFA_Change::CreateForAction(owner, action).release(); };
    };
    modules.addCommand({QStringLiteral("FA_Add"), {}, card(kAddition)});
    modules.addCommand({QStringLiteral("FA_Cut"), {}, card(kReduction)});
    modules.addCommand({QStringLiteral("FA_Edit"), {}, card(kEditing)});
    // Dialogs stand in the third place of a command and the list windows in the second, where
    // MenuForm creates them; the place not used stays empty.
    modules.addCommand({QStringLiteral("FA_InputWork"), {}, [](QWidget *o) -> QDialog * { return new TFormFA_InputWork(o); }});
    modules.addCommand({QStringLiteral("FA_Depreciation"), [](QWidget *o) { return core::MenuForm<TFormFA_Depreciation>(o); }, {}});
    modules.addCommand({QStringLiteral("FA_List"), [](QWidget *o) { return core::MenuForm<TFormFA_List>(o); }, {}});
    modules.addCommand({QStringLiteral("FA_Changes"), [](QWidget *o) { return core::MenuForm<TFormFA_Changes>(o); }, {}});
}

} // namespace lumora::accounting
