/*
 * Keeps the books of carriers, their drivers and their vehicles, and the transport slips that name
 * them. Each book is a RegisterDef; TransportListWindow shows one and can add a carrier box whose
 * choice travels in the shared argument kCarrierArgument. A slip is a document kind that has to be
 * registered before it can be looked up, and TransportSlipForm edits its header dataset SQL_ZB.
 * Loading copies the header into the controls while m_showing is set; edits flow back through
 * storeTimes, CarrierChanged and applyPartner. An audited slip is refused for deletion, and the
 * form's own edit paths leave it alone.
 */
#include "gsp/quality/transport.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/lists/lookups.h"
#include "core/pickers/pickers.h"
#include "core/printing/print_format.h"
#include "core/session/date_format.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "forms/documents/fields.h"
#include "forms/documents/window_kinds.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QToolButton>

namespace lumora::gsp {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// Names the argument that ties the carrier box to the list filters. The driver, vehicle and slip
// registers declare a filter on it and TransportListWindow fills it, so both sides must use this
// one constant.
const QString kCarrierArgument = QStringLiteral("carrier");

// Every text column of a book from the first: the first matched as a prefix, the others anywhere.
void quickFilter(RegisterDef &r, const char *first, QStringList others)
{
    const QString field = QLatin1String(first);
    // The lambda runs after this function has returned, so it holds its own copies of the column
    // names. It takes the single adjust slot of the definition: a register that sets adjust again
    // after calling quickFilter loses the filter box settings.
    r.adjust = [field, others](forms::ListWindowDef &d) {
        d.filterLabel = QStringLiteral("过滤(F1)：");
        d.filterField = field;
        d.filterPrefix = true;
        d.filterAlso = others;
    };
}

// The books: no period, department, condition or right; the plain print without a header.
RegisterDef book(const char *formName, const char *caption, const char *table, const char *printName)
{
    // Only the parts common to the three books are set here. The caller still adds columns, the
    // quick filter and the entry form, and a select with its join where the carrier's name is
    // shown.
    RegisterDef r;
    r.formName = QLatin1String(formName);
    r.caption = QString::fromUtf8(caption);
    r.table = QLatin1String(table);
    r.printName = QLatin1String(printName);
    r.departmentColumn.clear();
    r.printPeriod = false;
    return r;
}

// Stores the carrier's key in DWID while the user picks from the carrier list. The driver and
// vehicle entry forms share it, and both also list DWID as required, so neither record is entered
// without a carrier.
EntryField carrierField()
{
    EntryField f = Field("DWID", "承运单位：", EntryControl::Lookup);
    f.list = [](db::Dataset &list) { OpenCarrierList(list, QString()); };
    return f;
}

// Checks of the slip document. A slip is a header alone, so the hooks for totals and summary have
// nothing to compute and give back empty results.
class TransportHooks : public DocumentHooks
{
public:
    // Returns an empty Outcome to accept, or a refusal with the message and the column at fault.
    // Only the first blank column in list order is reported. With BMBM filled, four columns are
    // checked: FHDZ, DWID, JSY and CPH. With BMBM blank there are six, so a slip that has FHDZ but
    // no DWBM is refused with 请先填写[收货单位]！ and the column DWBM. Text made of spaces counts as
    // blank.
    Outcome checkHeader(DocumentEngine &engine, SaveMode) override
    {
        // An audited slip can no longer be filled in, so it passes without being measured against
        // the required columns.
        if (engine.audited())
            return {};
        const db::Dataset &h = engine.header();
        QList<std::pair<const char *, const char *>> required{{"FHDZ", "发货地址"}};
        // A slip to an outside receiver names the partner and where it receives.
        if (FieldText(h, QStringLiteral("BMBM")).trimmed().isEmpty())
            required << std::pair{"DWBM", "收货单位"} << std::pair{"SHDZ", "收货地址"};
        required << std::pair{"DWID", "承运单位"} << std::pair{"JSY", "驾驶员"} << std::pair{"CPH", "车牌号"};
        for (const auto &[column, label] : required)
            if (FieldText(h, QLatin1String(column)).trimmed().isEmpty())
                return Outcome::refused(QStringLiteral("请先填写[") + QString::fromUtf8(label) + QStringLiteral("]！"),
                                        QLatin1String(column));
        return {};
    }
    void applyTotals(DocumentEngine &) override {}
    QList<LineTotal> lineTotals(const DocumentKind &) const override { return {}; }
    QString summarySource(DocumentEngine &) const override { return {}; }
};

// Opens one slip by its number, with no list behind it. Without list rows the form's walk returns
// at once, so there is no stepping to a neighbouring slip.
void openSlip(QWidget *owner, const QString &number)
{
    TransportSlipForm form(owner, nullptr, number);
    form.ShowModal();
}

} // namespace

RegisterDef CarrierRegister()
{
    RegisterDef r = book("TFormGSP_CYDW_List", "承运单位管理", "GSP_CYDW", "CYDW");
    r.columns = {Column("DWMC", "单位名称"),        Column("FZR", "负责人"),
                 Column("DH", "电话"),              Column("DZ", "地址"),
                 Column("YSJYXKZ", "运输经营许可证"), Column("YSFWXYBH", "运输服务协议编号"),
                 Column("SWDJZ", "税务登记证"),      Column("YYZZ", "营业执照"),
                 Column("ZZJGDMZ", "组织机构代码证"), Column("TSYPYSZZ", "特殊药品运输资质"),
                 Column("CZY", "操作员"),            Column("SHR", "审核人"),
                 Column("BZ", "备注")};
    // The slips name their carrier's drivers and vehicles: a carrier that has any stays.
    r.keptBy = {QStringLiteral("select count(*) from GSP_SJXX where DWID=?"),
                QStringLiteral("select count(*) from GSP_CLXX where DWID=?")};
    r.keptMessage = kCarrierKeptMessage;
    quickFilter(r, "DWMC", {QStringLiteral("DZ"), QStringLiteral("DH"), QStringLiteral("FZR")});
    r.entry = {.className = QStringLiteral("TFormGSP_CYDW_Add"),
               .caption = QStringLiteral("承运单位"),
               .fields = {Field("DWMC", "单位名称："), Field("FZR", "负 责 人："), Field("DH", "电    话："),
                          Field("DZ", "地    址："), Field("YSJYXKZ", "运输经营许可证："),
                          Field("YSFWXYBH", "运输服务协议编号："), Field("SWDJZ", "税务登记证："),
                          Field("YYZZ", "营业执照："), Field("ZZJGDMZ", "组织机构代码证："),
                          Field("TSYPYSZZ", "特殊药品运输资质："), Field("BZ", "备    注：")},
               .required = {QStringLiteral("DWMC")}};
    return r;
}

// Lists drivers with the name of their carrier, and enters them with the carrier's key. The name
// DWMC is therefore a column of the list but not a field of the entry form, which asks for DWID
// instead.
RegisterDef DriverRegister()
{
    RegisterDef r = book("TFormGSP_SJXX_List", "司机信息管理", "GSP_SJXX", "SJXX");
    // Only DWMC is taken from the carrier. Both tables have ID, CZY, SHR and BZ, so selecting C.*
    // as well would bring those names in twice and blur whose value a column shows.
    r.select = QStringLiteral("select C.DWMC,S.* from GSP_SJXX S,GSP_CYDW C");
    // This condition pairs each driver with one carrier; without it the two tables in the from
    // clause would multiply. A driver whose DWID matches no carrier does not appear in the list.
    r.joins = QStringLiteral("S.DWID=C.ID");
    r.filters = {forms::ListFilter::equal(QStringLiteral("C.ID"), kCarrierArgument)};
    r.sort = QStringLiteral("order by S.ID");
    r.columns = {Column("DWMC", "承运单位"), Column("XM", "司机姓名"),   Column("XB", "司机性别"),
                 Column("SFZH", "身份证号"), Column("JSZH", "驾驶证号"), Column("JKZK", "健康状况"),
                 Column("PXQK", "培训情况"), Column("CZY", "操作员"),    Column("SHR", "审核人"),
                 Column("BZ", "备注")};
    quickFilter(r, "XM", {QStringLiteral("XB"), QStringLiteral("SFZH"), QStringLiteral("JSZH")});
    EntryField sex = SexField();
    sex.label = QStringLiteral("司机性别：");
    r.entry = {.className = QStringLiteral("TFormGSP_SJXX_Add"),
               .caption = QStringLiteral("司机信息"),
               .fields = {carrierField(), Field("XM", "司机姓名："), sex, Field("SFZH", "身份证号："),
                          Field("JSZH", "驾驶证号："), Field("JKZK", "健康状况："), Field("PXQK", "培训情况："),
                          Field("BZ", "备    注：")},
               .required = {QStringLiteral("DWID"), QStringLiteral("XM")}};
    return r;
}

// Built like the driver register: the carrier's name comes through the join, and the entry form
// stores DWID. The plate is required because the slip form offers a carrier's vehicles by CPH and
// leaves blank plates out.
RegisterDef VehicleRegister()
{
    RegisterDef r = book("TFormGSP_CLXX_List", "车辆信息管理", "GSP_CLXX", "CLXX");
    r.select = QStringLiteral("select C.DWMC,L.* from GSP_CLXX L,GSP_CYDW C");
    r.joins = QStringLiteral("L.DWID=C.ID");
    r.filters = {forms::ListFilter::equal(QStringLiteral("C.ID"), kCarrierArgument)};
    r.sort = QStringLiteral("order by L.ID");
    r.columns = {Column("DWMC", "承运单位"), Column("CLMC", "车辆名称"), Column("CPH", "车牌号"),
                 Column("CLLX", "车辆类型"), Column("CLZK", "车辆状况"), Column("BXQK", "保险情况"),
                 Column("CZY", "操作员"),    Column("SHR", "审核人"),    Column("BZ", "备注")};
    quickFilter(r, "CLMC", {QStringLiteral("CPH"), QStringLiteral("CLLX"), QStringLiteral("CLZK"), QStringLiteral("BXQK")});
    r.entry = {.className = QStringLiteral("TFormGSP_CLXX_Add"),
               .caption = QStringLiteral("车辆信息"),
               .fields = {carrierField(), Field("CLMC", "车辆名称："), Field("CPH", "车 牌 号："),
                          Field("CLLX", "车辆类型："), Field("CLZK", "车    况："), Field("BXQK", "保险情况："),
                          Field("BZ", "备    注：")},
               .required = {QStringLiteral("DWID"), QStringLiteral("CLMC"), QStringLiteral("CPH")}};
    return r;
}

// Describes the list of slips. Unlike the three books it has a date column for its period and a
// text key, the slip number. Editing and deleting go through TransportSlipForm and
// DeleteTransportSlip instead of the generic entry form.
RegisterDef TransportRegister()
{
    // The kind is registered along with the list, so it is known before any slip is opened from
    // here.
    RegisterTransportKind();
    const auto kDate = db::FieldType::DateTime;
    const QString day = QStringLiteral("YYYY-MM-DD");
    // Dispatch and receipt are listed to the minute, while the slip form edits them to the second.
    // Two slips that look alike in the list may still differ by seconds.
    const QString time = QStringLiteral("YYYY-MM-DD hh:mm");
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_YSD_List");
    r.caption = QStringLiteral("药品运输记录");
    r.table = QStringLiteral("GSP_YSD");
    r.dateColumn = QStringLiteral("RQ");
    r.dateLabel = QStringLiteral("开单日期：");
    r.printName = QStringLiteral("YPYSJL");
    r.printPeriod = false;
    r.filters = {forms::ListFilter::equal(QStringLiteral("DWID"), kCarrierArgument)};
    r.columns = {Column("ID", "运输单号"),          Column("RQ", "开单日期", kDate, day),
                 Column("YPJS", "药品件数", db::FieldType::Integer), Column("YSFS", "运输方式"),
                 Column("FHRQ", "发货时间", kDate, time), Column("FHDZ", "发货地址"),
                 Column("BMMC", "收货部门"),        Column("SHDW", "收货单位"),
                 Column("SHDZ", "收货地址"),        Column("SHRQ", "收货时间", kDate, time),
                 Column("JBR", "委托经办人"),       Column("CYDW", "承运单位"),
                 Column("CPH", "车牌号"),           Column("JSY", "驾驶员"),
                 Column("CZY", "操作员"),           Column("SHR", "审核人"),
                 Column("BZ", "备注")};
    r.keyType = db::FieldType::String;
    r.doubleClickEdits = false;
    // The form gets the list's own dataset, not a copy, so stepping through slips in the form
    // moves the list's current row too. The form lives on the stack and is gone when ShowModal
    // returns, so it never outlives the rows it points to.
    r.openEntry = [](QWidget *owner, db::Dataset *rows) {
        TransportSlipForm form(owner, rows);
        form.ShowModal();
    };
    r.remove = [](const QVariant &key) { return DeleteTransportSlip(MainDb(), key.toString()); };
    r.adjust = [](forms::ListWindowDef &d) { d.department.label = QStringLiteral("收货部门："); };
    return r;
}

// May be called any number of times. The initialiser of the function's static runs once, on the
// first call, and later calls find the kind already registered.
void RegisterTransportKind()
{
    static const bool registered = [] {
        DocumentKind k;
        k.kind = kTransportKind;
        k.table = QStringLiteral("GSP_YSD");
        k.formClass = QStringLiteral("TFormGSP_YSD_Add");
        k.caption = QStringLiteral("药品运输单");
        k.header = HeaderSection::Department;
        k.makerColumn = QStringLiteral("CZY");
        // Two windows on one slip never audit it twice.
        k.stateRecheck = true;
        k.noLinesRefusal.clear();
        // A factory, so each call hands over a fresh hooks object that the receiver owns.
        // TransportHooks holds no state of its own and works from the engine passed to it.
        k.hooks = [] { return std::make_unique<TransportHooks>(); };
        DocumentWindowKind w;
        w.modal = true;
        w.barcodeBox = false;
        w.newDocumentLine = false;
        w.reportsAuditAlways = true;
        w.gspPrintName = kTransportKind;
        w.openModal = [](QWidget *owner, const QString &number) { openSlip(owner, number); };
        RegisterDocumentKind(k, w);
        return true;
    }();
    (void)registered;
}

// The result of the lookup is dereferenced without a test, which holds only because the
// registration just before it has put the kind in place.
const DocumentKind &TransportDocumentKind()
{
    RegisterTransportKind();
    return *FindDocumentKind(kTransportKind);
}

// Returns an empty text on success and the refusal text for an audited slip. An SH that is null,
// or a number with no row, does not read as T, so the deletes run; for an unknown number they
// simply match nothing and the result is still success.
QString DeleteTransportSlip(db::Connection &connection, const QString &number)
{
    db::Transaction t(connection);
    // Read under the row's lock, so that an audit cannot slip in before the delete.
    const QVariant state = connection.scalar(
        QStringLiteral("select SH from GSP_YSD where ID=?") + connection.dialect().forUpdate(), {number});
    // Leaves before either delete has run and without a commit, so an audited slip and its
    // GSP_YSZT rows stay as they were.
    if (state.toString().trimmed() == QLatin1String("T"))
        return kAuditedSlipRefusal;
    // Both deletes share the transaction that holds the lock. If the second one fails, the commit
    // is not reached, so the rows of GSP_YSZT are not lost while the slip remains.
    connection.execute(QStringLiteral("delete from GSP_YSZT where ID=?"), {number});
    connection.execute(QStringLiteral("delete from GSP_YSD where ID=?"), {number});
    t.commit();
    return {};
}

// ---- the lists -------------------------------------------------------------------------------

TransportListWindow::TransportListWindow(QWidget *owner, RegisterDef def, bool carrierFilter)
    : RegisterWindow(owner, std::move(def)), m_carriers(&MainDb())
{
    // Wanted only for registers that declare a filter on kCarrierArgument; the carrier book itself
    // has none.
    if (carrierFilter) {
        m_carrier = new QComboBox(Panel());
        m_carrier->setObjectName(QStringLiteral("ComboBox_CYDW"));
        OpenCarrierList(m_carriers, QStringLiteral("ALL"));
        for (m_carriers.First(); !m_carriers.Eof(); m_carriers.Next())
            m_carrier->addItem(m_carriers.FieldByName(QStringLiteral("MC")).AsString(),
                               m_carriers.FieldByName(QStringLiteral("BM")).AsString());
        // Preselects the entry coded %, the same code the argument starts with. If the list has no
        // such entry, findData gives -1 and max turns it into 0, the first entry. In an empty box
        // the index stays -1, which tbHZClick reads as % again.
        m_carrier->setCurrentIndex(std::max(0, m_carrier->findData(QStringLiteral("%"))));
        // Places the label and the box before the item that stands just ahead of the search
        // button. With the button at index 6, at is 5: the label goes to 5, the box to 6, the
        // former item 5 moves to 7 and the button to 8. A change to the panel's layout shifts this
        // spot.
        const int at = PanelRow()->indexOf(SearchButton()) - 1;
        PanelRow()->insertWidget(at, new QLabel(QStringLiteral("承运单位："), Panel()));
        PanelRow()->insertWidget(at + 1, m_carrier);
        SetArgument(kCarrierArgument, QStringLiteral("%"));
    }
    if (FilterEdit()) {
        auto *focus = new QShortcut(QKeySequence(Qt::Key_F1), this);
        // Limits F1 to this window and its children, so that several open lists do not compete for
        // the key.
        focus->setContext(Qt::WidgetWithChildrenShortcut);
        connect(focus, &QShortcut::activated, this, [this] { FilterEdit()->setFocus(); });
    }
}

void TransportListWindow::tbHZClick()
{
    // The carrier chosen counts from the search on.
    if (m_carrier)
        SetArgument(kCarrierArgument, m_carrier->currentIndex() < 0 ? QStringLiteral("%") : m_carrier->currentData().toString());
    RegisterWindow::tbHZClick();
}

// ---- the slip --------------------------------------------------------------------------------

TransportSlipForm::TransportSlipForm(QWidget *owner, db::Dataset *rows, const QString &number)
    : ModalHeaderForm(TransportDocumentKind(), owner, QSize(820, 460)), m_rows(rows), m_carriers(&MainDb())
{
    // The base constructor has already received TransportDocumentKind(), which registers the kind
    // on the way. The rest of the constructor builds all controls first, then connects them, and
    // opens a slip last.
    setObjectName(QStringLiteral("TFormGSP_YSD_Add"));
    setWindowTitle(QStringLiteral("药品运输单"));
    Edit_ID->setMaxLength(16);
    btJSLC->hide();
    btDYPZ->hide();

    // Builds a text box bound to one header column. The read-only ones show values that the form
    // fills in itself, such as the partner's name, and are left out of the focus order.
    const auto edit = [this](const char *name, const QString &field, bool readOnly = false) {
        auto *e = new QLineEdit(Panel_Header);
        e->setObjectName(QLatin1String(name));
        if (readOnly) {
            e->setReadOnly(true);
            e->setFocusPolicy(Qt::NoFocus);
        } else {
            SetControlTag(e, 9);
        }
        BindHeaderEdit(e, field);
        return e;
    };
    // The pointers are passed by reference, so this sets the form's members while the layout is
    // being filled. storeTimes reads all four pickers, and the second pair is created further down
    // than the first, so no header may be opened until both pairs exist.
    const auto picker = [this](const char *dateName, const char *timeName, QDateEdit *&date, QTimeEdit *&time) {
        date = new QDateEdit(Panel_Header);
        date->setObjectName(QLatin1String(dateName));
        date->setDisplayFormat(DateFormat());
        date->setCalendarPopup(true);
        time = new QTimeEdit(Panel_Header);
        time->setObjectName(QLatin1String(timeName));
        time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        SetControlTag(date, 9);
        SetControlTag(time, 9);
        connect(date, &QDateEdit::dateChanged, this, [this] { storeTimes(); });
        connect(time, &QTimeEdit::timeChanged, this, [this] { storeTimes(); });
        auto *row = new QHBoxLayout;
        row->addWidget(date, 1);
        row->addWidget(time, 1);
        return row;
    };
    DBEdit_YSSX = edit("DBEdit_YSSX", QStringLiteral("YSSX"));
    DBEdit_YPJS = edit("DBEdit_YPJS", QStringLiteral("YPJS"));
    DBEdit_YSFS = edit("DBEdit_YSFS", QStringLiteral("YSFS"));
    DBEdit_FHDZ = edit("DBEdit_FHDZ", QStringLiteral("FHDZ"));
    DBEdit_SHDW = edit("DBEdit_SHDW", QStringLiteral("SHDW"), true);
    DBEdit_SHDZ = edit("DBEdit_SHDZ", QStringLiteral("SHDZ"));
    DBEdit_JBR = edit("DBEdit_JBR", QStringLiteral("JBR"));
    DBEdit_CZY = edit("DBEdit_CZY", QStringLiteral("CZY"), true);
    DBEdit_SHR = edit("DBEdit_SHR", QStringLiteral("SHR"), true);
    Edit_SHDWBM = new QLineEdit(Panel_Header);
    Edit_SHDWBM->setObjectName(QStringLiteral("DBEdit_DWBM"));
    SetControlTag(Edit_SHDWBM, 9);
    btSHDW = new QToolButton(Panel_Header);
    btSHDW->setObjectName(QStringLiteral("btSHDW"));
    btSHDW->setText(QStringLiteral("..."));
    SetControlTag(btSHDW, 9);
    DBLookupComboboxEh_CYDW = new QComboBox(Panel_Header);
    DBLookupComboboxEh_CYDW->setObjectName(QStringLiteral("DBLookupComboboxEh_CYDW"));
    SetControlTag(DBLookupComboboxEh_CYDW, 9);
    // The carriers are opened before the box is bound to them. The dataset stays a member because
    // CarrierChanged later looks up the carrier's name in the same rows.
    OpenCarrierList(m_carriers, QString());
    BindHeaderCombo(DBLookupComboboxEh_CYDW, QStringLiteral("DWID"), &m_carriers, QStringLiteral("BM"), QStringLiteral("MC"));
    ComboBox_JSY = new QComboBox(Panel_Header);
    ComboBox_JSY->setObjectName(QStringLiteral("ComboBox_JSY"));
    ComboBox_CPH = new QComboBox(Panel_Header);
    ComboBox_CPH->setObjectName(QStringLiteral("ComboBox_CPH"));
    for (QComboBox *box : {ComboBox_JSY, ComboBox_CPH}) {
        // Both boxes take free text, so a driver or vehicle that is not in the carrier's books can
        // still be put on a slip.
        box->setEditable(true);
        SetControlTag(box, 9);
    }
    BindHeaderChoice(ComboBox_JSY, QStringLiteral("JSY"));
    BindHeaderChoice(ComboBox_CPH, QStringLiteral("CPH"));

    QGridLayout *g = HeaderLayout();
    // The frame's department is the receiving one.
    if (QLayoutItem *item = g->itemAtPosition(0, 0))
        if (auto *caption = qobject_cast<QLabel *>(item->widget()))
            caption->setText(QStringLiteral("收货部门："));
    const auto label = [this](const char *text) { return new QLabel(QString::fromUtf8(text), Panel_Header); };
    g->addWidget(label("运输时限："), 1, 0);
    g->addWidget(DBEdit_YSSX, 1, 1);
    g->addWidget(label("药品件数："), 1, 2);
    g->addWidget(DBEdit_YPJS, 1, 3);
    g->addWidget(label("运输方式："), 1, 4);
    g->addWidget(DBEdit_YSFS, 1, 5, 1, 3);
    g->addWidget(label("发货时间："), 2, 0);
    g->addLayout(picker("DateTimePicker_FHRQ", "TimePicker_FHRQ", DateTimePicker_FHRQ, TimePicker_FHRQ), 2, 1, 1, 3);
    g->addWidget(label("发货地址："), 2, 4);
    g->addWidget(DBEdit_FHDZ, 2, 5, 1, 3);
    auto *partner = new QHBoxLayout;
    partner->addWidget(Edit_SHDWBM, 1);
    partner->addWidget(btSHDW);
    g->addWidget(label("收货单位："), 3, 0);
    g->addLayout(partner, 3, 1);
    g->addWidget(DBEdit_SHDW, 3, 2, 1, 2);
    g->addWidget(label("收货地址："), 3, 4);
    g->addWidget(DBEdit_SHDZ, 3, 5, 1, 3);
    g->addWidget(label("委托经办人："), 4, 0);
    g->addWidget(DBEdit_JBR, 4, 1, 1, 3);
    g->addWidget(label("承运单位："), 4, 4);
    g->addWidget(DBLookupComboboxEh_CYDW, 4, 5, 1, 3);
    g->addWidget(label("驾 驶 员："), 5, 0);
    g->addWidget(ComboBox_JSY, 5, 1, 1, 3);
    g->addWidget(label("车 牌 号："), 5, 4);
    g->addWidget(ComboBox_CPH, 5, 5, 1, 3);
    g->addWidget(label("拟定收货时间："), 6, 0);
    g->addLayout(picker("DateTimePicker_SHRQ", "TimePicker_SHRQ", DateTimePicker_SHRQ, TimePicker_SHRQ), 6, 1, 1, 3);
    g->addWidget(label("操 作 员："), 7, 0);
    g->addWidget(DBEdit_CZY, 7, 1);
    g->addWidget(label("审 核 人："), 7, 2);
    g->addWidget(DBEdit_SHR, 7, 3);

    btUp = new QPushButton(QStringLiteral("上    移(&U)"), this);
    btUp->setObjectName(QStringLiteral("btUp"));
    btDown = new QPushButton(QStringLiteral("下    移(&D)"), this);
    btDown->setObjectName(QStringLiteral("btDown"));
    btFormat = new QPushButton(QStringLiteral("格    式(&F)"), this);
    btFormat->setObjectName(QStringLiteral("btFormat"));
    auto *moves = new QHBoxLayout;
    moves->addWidget(btUp);
    moves->addWidget(btDown);
    moves->addWidget(btFormat);
    moves->addStretch();
    g->addLayout(moves, 8, 0, 1, 8);
    // A slip is added and deleted from its list only.
    ShowToolButton(tbADD, false);
    ShowToolButton(tbDelete, false);

    connect(Edit_SHDWBM, &QLineEdit::editingFinished, this, [this] {
        RunGuarded(this, [this] {
            // The signal also comes when the focus merely leaves the box, so an unchanged code is
            // not looked up again. When PartnerTyped returns false the focus goes back to the box
            // for another try.
            if (Edit_SHDWBM->text() != HeaderText(QStringLiteral("DWBM")) && !PartnerTyped(Edit_SHDWBM->text()))
                Edit_SHDWBM->setFocus();
        });
    });
    connect(btSHDW, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { btSHDWClick(); }); });
    connect(btFormat, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btFormatClick(); }); });
    connect(btUp, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btUpClick(); }); });
    connect(btDown, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btDownClick(); }); });
    // Comes after all controls and connections, because opening a slip leads to HeaderLoaded,
    // which writes to the partner box, the pickers, the two choice boxes and the step buttons.
    FormCreate();
    // A number passed in wins over the list's current row. The row's ID is read only when the
    // dataset is there, active and not empty.
    if (!number.isEmpty() || !m_rows || !m_rows->Active() || m_rows->IsEmpty())
        OpenNumber(number);
    else
        OpenNumber(m_rows->FieldByName(QStringLiteral("ID")).AsString());
    NavigateRecord(btUp, btDown, m_rows, QString());
}

TransportSlipForm::~TransportSlipForm() = default;

void TransportSlipForm::InstallHeaderFieldHandlers()
{
    // The frame's handlers go in first, so that the one on DWID can be picked up and wrapped. In
    // the reverse order the frame's handler would not be in the chain.
    TDocumentForm::InstallHeaderFieldHandlers();
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("DWID"))) {
        auto frame = f->OnChange;
        // Calls the frame's handler, if there is one, before the form's own step. While
        // HeaderLoaded is running the own step is skipped, since that method fills the choices
        // itself once all fields are in place.
        f->OnChange = [this, frame](db::Field &field) {
            if (frame)
                frame(field);
            if (!m_showing)
                CarrierChanged();
        };
    }
}

void TransportSlipForm::HeaderLoaded()
{
    // Keeps storeTimes and the DWID handler quiet while the fields and controls are being filled;
    // otherwise merely showing a slip could write back to it.
    m_showing = true;
    if (IsNewDocument()) {
        const SessionVars &s = Session();
        SetTextIfDifferent(SQL_ZB, QStringLiteral("FHDZ"), Settings().CompanyAddress);
        // A department already on the new slip is kept. Once the operator's department is filled
        // in, checkHeader does not ask for a partner; that begins when BMBM is blank.
        if (HeaderText(QStringLiteral("BMBM")).isEmpty()) {
            SetTextIfDifferent(SQL_ZB, QStringLiteral("BMBM"), s.OperatorDept);
            // The frame names the department chosen; a department set here is named here.
            const QVariant name = MainDb().scalar(QStringLiteral("select MC from BM_BM where BM=?"), {s.OperatorDept});
            SetTextIfDifferent(SQL_ZB, QStringLiteral("BMMC"), name.toString().trimmed());
        }
        SetTextIfDifferent(SQL_ZB, QStringLiteral("CZY"), s.OperatorName);
        // Both times of a new slip start at midnight of the session's working date, which need not
        // be the computer's own date.
        const QDateTime today(s.CurrentRQ, QTime(0, 0));
        SQL_ZB.FieldByName(QStringLiteral("FHRQ")).SetAsDateTime(today);
        SQL_ZB.FieldByName(QStringLiteral("SHRQ")).SetAsDateTime(today);
    }
    // This box is not bound to DWBM, because what is typed in it may be a search text rather than
    // a code. It is therefore set by hand here and in applyPartner.
    Edit_SHDWBM->setText(HeaderText(QStringLiteral("DWBM")));
    fillCarrierChoices();
    showTimes();
    RefreshHeaderControls();
    m_showing = false;
    showState();
    NavigateRecord(btUp, btDown, m_rows, QString());
}

// Brings into the header what so far stands only in the controls, so that the slip is checked and
// saved with the values on the screen.
void TransportSlipForm::PrepareHeader(SaveMode)
{
    if (Audited())
        return;
    // What is typed in the driver and plate boxes counts as entered.
    SetTextIfDifferent(SQL_ZB, QStringLiteral("JSY"), ComboBox_JSY->currentText().trimmed());
    SetTextIfDifferent(SQL_ZB, QStringLiteral("CPH"), ComboBox_CPH->currentText().trimmed());
    storeTimes();
}

// Shows both times; a null column appears as midnight of the session's date. Showing alone does
// not fill the column: it stays null until storeTimes next runs.
void TransportSlipForm::showTimes()
{
    // Date and time are set one after the other, and each would signal a change. A store between
    // the two would join the new day with the old time: going from day 1 00:00 to day 3 14:30
    // would pass through day 3 00:00.
    const QSignalBlocker a(DateTimePicker_FHRQ), b(TimePicker_FHRQ), c(DateTimePicker_SHRQ), d(TimePicker_SHRQ);
    const auto show = [this](const char *column, QDateEdit *date, QTimeEdit *time) {
        const db::Field *f = SQL_ZB.FindField(QLatin1String(column));
        const QDateTime at = f && !f->IsNull() ? f->AsDateTime() : QDateTime(Session().CurrentRQ, QTime(0, 0));
        date->setDate(at.date());
        time->setTime(at.time());
    };
    show("FHRQ", DateTimePicker_FHRQ, TimePicker_FHRQ);
    show("SHRQ", DateTimePicker_SHRQ, TimePicker_SHRQ);
}

// A change in any of the four pickers checks both pairs, and PrepareHeader calls this too. A
// column that was null thus receives the value its pickers show, even if the user never touched
// them.
void TransportSlipForm::storeTimes()
{
    if (m_showing || !HeaderOpen() || Audited())
        return;
    // The time beside each date is kept with it.
    const auto store = [this](const char *column, QDateEdit *date, QTimeEdit *time) {
        const QDateTime at(date->date(), time->time());
        db::Field &f = SQL_ZB.FieldByName(QLatin1String(column));
        // Writes only on a real difference, and enters edit mode only then, so that a slip whose
        // times are unchanged is not turned into one with pending changes.
        if (f.IsNull() || f.AsDateTime() != at) {
            if (SQL_ZB.State() == db::DatasetState::Browse)
                SQL_ZB.Edit();
            f.SetAsDateTime(at);
        }
    };
    store("FHRQ", DateTimePicker_FHRQ, TimePicker_FHRQ);
    store("SHRQ", DateTimePicker_SHRQ, TimePicker_SHRQ);
}

// The partner's code box and its button are not bound to a header column, so the form itself opens
// or closes them for editing.
void TransportSlipForm::showState()
{
    const bool editable = HeaderOpen() && !Audited();
    Edit_SHDWBM->setReadOnly(!editable);
    btSHDW->setEnabled(editable);
}

// Refills the driver and plate boxes with the entries of the slip's carrier, in the order they
// were recorded, without blanks. With no carrier the lists are empty, but the slip's own driver
// and plate still show.
void TransportSlipForm::fillCarrierChoices()
{
    const QString carrier = HeaderText(QStringLiteral("DWID"));
    for (const auto &[box, sql, column] :
         {std::tuple{ComboBox_JSY, "select XM from GSP_SJXX where DWID=? order by ID", "JSY"},
          std::tuple{ComboBox_CPH, "select CPH from GSP_CLXX where DWID=? order by ID", "CPH"}}) {
        // Clearing and refilling changes the selection several times; the block keeps the box from
        // announcing those steps as if the user had chosen something.
        const QSignalBlocker block(box);
        box->clear();
        if (!carrier.isEmpty())
            MainDb().read(QLatin1String(sql), {carrier.toLongLong()}, [box](QSqlQuery &q) {
                while (q.next())
                    if (const QString value = db::convert::toText(q.value(0)).trimmed(); !value.isEmpty())
                        box->addItem(value);
            });
        // Offered names only: what the slip holds stays in the box.
        box->setCurrentIndex(-1);
        box->setEditText(HeaderText(QLatin1String(column)));
    }
}

// The slip stores the carrier's name in CYDW beside the key, and the list of slips shows that
// column without a join. The name therefore has to follow each change of DWID.
void TransportSlipForm::CarrierChanged()
{
    if (!HeaderOpen())
        return;
    const QString carrier = HeaderText(QStringLiteral("DWID"));
    if (!Audited() && !carrier.isEmpty())
        SetTextIfDifferent(SQL_ZB, QStringLiteral("CYDW"),
                           m_carriers.Lookup(QStringLiteral("BM"), {carrier}, QStringLiteral("MC")).toString());
    fillCarrierChoices();
}

// Copies the partner's BM, MC and DZ into DWBM, SHDW and SHDZ, replacing an address typed before.
// A dataset that is closed or empty blanks all three, which is how PartnerTyped removes the
// partner. Callers make sure that the header is open and not audited.
void TransportSlipForm::applyPartner(const db::Dataset &partner)
{
    if (SQL_ZB.State() == db::DatasetState::Browse)
        SQL_ZB.Edit();
    const bool found = partner.Active() && !partner.IsEmpty();
    for (const auto &[slip, source] : {std::pair{"DWBM", "BM"}, {"SHDW", "MC"}, {"SHDZ", "DZ"}})
        SetTextIfDifferent(SQL_ZB, QLatin1String(slip), found ? partner.FieldByName(QLatin1String(source)).AsString() : QString());
    Edit_SHDWBM->setText(HeaderText(QStringLiteral("DWBM")));
    RefreshHeaderControls();
}

// Finds the partner for a typed text and returns true when the box may be left. An empty text
// removes the partner and returns true. No match also removes it, but shows a message and returns
// false. A single match is applied directly, and several go to the picker first.
bool TransportSlipForm::PartnerTyped(const QString &text)
{
    if (!HeaderOpen() || Audited())
        return false;
    const QString typed = text.trimmed();
    db::Dataset partners(&Connection());
    // Escaping makes a typed % or _ stand for itself. For the text 138 the query takes BM equal to
    // 138, or JP, DH or SJ containing 138, and in each case only rows whose QY_FLAG is T. The
    // parameters follow the order of the tests.
    const QString pattern = QLatin1Char('%') + db::LikeEscaped(typed) + QLatin1Char('%');
    const db::Dialect &d = Connection().dialect();
    partners.SetSQL(QStringLiteral("select * from BM_WLDW where (BM=? or ") + d.likeTest(QStringLiteral("JP"))
                    + QStringLiteral(" or ") + d.likeTest(QStringLiteral("DH")) + QStringLiteral(" or ")
                    + d.likeTest(QStringLiteral("SJ")) + QStringLiteral(") and QY_FLAG=? order by BM"));
    partners.SetParams({typed, pattern, pattern, pattern, QStringLiteral("T")});
    partners.Open();
    // The empty text is tested apart from the row count: its pattern is %%, which matches any
    // value that is not null, so rows would be found although nothing was asked for.
    if (typed.isEmpty() || partners.IsEmpty()) {
        applyPartner(db::Dataset(&Connection()));
        if (!typed.isEmpty())
            ShowMsgBox(this, QStringLiteral("无符合条件的[收货单位]！"), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return typed.isEmpty();
    }
    // When the picker returns true nothing is applied: the box goes back to the code on the slip,
    // and false keeps the focus there. Otherwise the dataset's current row is the one applied
    // below.
    if (partners.RecordCount() > 1 && PickPartnerRow(partners)) {
        Edit_SHDWBM->setText(HeaderText(QStringLiteral("DWBM")));
        return false;
    }
    applyPartner(partners);
    return true;
}

void TransportSlipForm::btSHDWClick()
{
    if (!HeaderOpen() || Audited())
        return;
    QString code, name;
    if (!ChoosePartner(code, name, QStringLiteral("KH")))
        return;
    // The picker hands back only code and name, but the slip also needs the address, so the row is
    // read again by its code. If no row with QY_FLAG T has that code, applyPartner blanks the
    // partner fields.
    db::Dataset partners(&Connection());
    partners.SetSQL(QStringLiteral("select * from BM_WLDW where BM=? and QY_FLAG=?"));
    partners.SetParams({code, QStringLiteral("T")});
    partners.Open();
    applyPartner(partners);
}

void TransportSlipForm::btFormatClick()
{
    OpenPrintFormatSetup(QStringLiteral("GSP"), kTransportKind, this);
}

// Moves to the neighbouring slip of the list: a negative step goes with P, any other with N.
// Unsaved changes are given up only after the user agrees, and the preselected answer is No, so a
// hasty Enter keeps them.
void TransportSlipForm::walk(int step)
{
    if (!m_rows)
        return;
    if (HeaderOpen() && !Audited() && Engine().hasPendingChanges()
        && ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要放弃修改吗？"), QStringLiteral("提示："),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return;
    // The order matters: pending changes are dropped first, then the list's row moves, and only
    // then is its ID read. Reading the ID before the move would open the same slip again.
    Engine().cancelChanges();
    NavigateRecord(btUp, btDown, m_rows, step < 0 ? QStringLiteral("P") : QStringLiteral("N"));
    OpenNumber(m_rows->FieldByName(QStringLiteral("ID")).AsString());
}

} // namespace lumora::gsp
