/*
 * Describes two registers as data, supplier staff and supplier varieties, and builds the list
 * windows and entry dialogs that run on them. A list hands the codes of its filter boxes to
 * SetArgument before the base search runs, and the bound filters of the description pick them up
 * by the same argument names. The dialogs write into the record held by RegisterDialog and set
 * themselves up again when recordLoaded fires. Staff rows can be audited: a non-empty SHR locks
 * the row, and delete, save and the audit itself test the stored value again. The staff names in
 * GSP_RYZZ also fill the staff combo of the variety dialog.
 */
#include "gsp/trade/supplier_staff.h"

#include "core/dm.h"
#include "core/lists/lookups.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/pickers.h"
#include "core/session/errors.h"
#include "core/session/texts.h"
#include "forms/documents/engine.h"
#include "masterdata/drugs/drug_entry.h"
#include "platform/db/error.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace lumora::gsp {

using namespace core;

namespace {

// These names tie the bound filters of the descriptions to the SetArgument calls of the lists.
// Both sides have to use the same constant, or a typed code would not reach its filter.
const QString kSupplierArgument = QStringLiteral("supplier");
const QString kDrugArgument = QStringLiteral("drug");
// Both delete refusals use this text, so the operator reads the same reason whether the list or
// the statement noticed the audit.
const QString kAudited = QStringLiteral("该记录已审核，不能删除！");

// Any non-empty auditor text counts as audited; the SQL below draws the same line with (SHR is
// null or SHR='').
bool audited(const QVariant &auditor)
{
    return !db::convert::toText(auditor).isEmpty();
}

QPushButton *choiceButton(QWidget *owner, const char *name, const QString &caption = QStringLiteral("..."))
{
    auto *b = new QPushButton(caption, owner);
    b->setObjectName(QLatin1String(name));
    // Qt makes a push button inside a dialog auto-default unless told otherwise, and Enter in a
    // field could then press this chooser.
    b->setAutoDefault(false);
    // Only the bare dots button is kept narrow; a caption such as 选择 keeps the width it needs.
    if (caption == QLatin1String("..."))
        b->setMaximumWidth(30);
    return b;
}

// The row of a field in the entry grid: fields take one row each, in their order.
int fieldRow(const RegisterDef &def, const QString &field)
{
    // The index in entry.fields is the grid row: in the staff register DWBM gives 0, DWMC 1 and XM
    // 2.
    for (int i = 0; i < def.entry.fields.size(); ++i)
        if (def.entry.fields[i].field == field)
            return i;
    // addChoice passes the result on to the grid unchecked, so the field names it is called with
    // must stay in step with the description.
    return -1;
}

// For fields that are filled by code, such as the supplier name. The staff dialog reads the flag
// again in shown(), so unlocking a record does not open such a field for typing.
EntryField readOnlyField(const char *name, const char *label)
{
    EntryField f = Field(name, label);
    f.readOnly = true;
    return f;
}

// Partners found by a typed text or a chosen code; several are offered for a choice.
CodeFilter::Found findPartner(QWidget *window, const QString &text, unsigned columns, bool enabledOnly,
                              const QString &notFound)
{
    const SqlCondition q = TypedPartnerQuery(MainDb().dialect(), text, columns, enabledOnly);
    db::Dataset found(&MainDb());
    found.SetSQL(q.sql);
    found.SetParams(q.params);
    found.Open();
    // An empty notFound makes a miss silent, which TakeSupplier uses for a code that came from the
    // chooser.
    if (found.IsEmpty()) {
        if (!notFound.isEmpty())
            ShowMsgBox(window, notFound, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return {};
    }
    // A true result from PickPartnerRow ends the search without a partner, and so does a dataset
    // that is closed or empty afterwards. The caller gets an empty code in these cases, the same
    // as after a miss.
    if (PickPartnerRow(found) || !found.Active() || found.IsEmpty())
        return {};
    return {found.FieldByName(QStringLiteral("BM")).AsString(), found.FieldByName(QStringLiteral("MC")).AsString()};
}

// What may be typed for a supplier in both entry dialogs and in the filter of the variety list.
// The filter of the staff list takes only code and initials.
constexpr unsigned kSupplierColumns = TypedCode | TypedInitials | TypedPhone | TypedMobile;

// Gives ChoosePartner the shape of CodeFilter::Choose, so both lists can pass it as their chooser.
bool chooseSupplier(CodeFilter::Found &found)
{
    return ChoosePartner(found.code, found.name, QStringLiteral("GHS"));
}

} // namespace

// ---- the descriptions ------------------------------------------------------------------------

RegisterDef SupplierStaffRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_RYZZ_List");
    r.caption = QStringLiteral("供货方人员资质");
    r.table = QStringLiteral("GSP_RYZZ");
    r.departmentColumn.clear();
    r.name = {.label = QStringLiteral("姓名："), .column = QStringLiteral("XM"), .contains = true};
    // The placeholder is filled from the argument that the list's tbHZClick sets from its supplier
    // box.
    r.filters = {forms::ListFilter::bound(QStringLiteral("DWBM=?"), kSupplierArgument)};
    r.editCaption = QStringLiteral("编辑[&M]");
    const QString day = QStringLiteral("YYYY-MM-DD");
    // SHR and SHRQ are more than display columns: deleteRefusal, showAuditCaption and btAuditClick
    // read SHR from the list's rows, and showStored writes both back.
    r.columns = {Column("DWBM", "供应商编码"),   Column("DWMC", "供应商名称"), Column("XM", "人员姓名"),
                 Column("ZW", "人员职务"),       Column("SFZH", "身份证号"),   Column("ZGZH", "资格证号"),
                 Column("SQQY", "授权区域"),     Column("SQQSRQ", "授权起始日期"), Column("SQJSRQ", "授权结束日期"),
                 Column("BAJSRQ", "备案结束日期"), Column("SQR", "授权人"),     Column("CXHSR", "查询核实人"),
                 Column("HSRQ", "核实日期"),     Column("HSBZ", "核实备注"),   Column("SHR", "审核人"),
                 Column("SHRQ", "审核日期", db::FieldType::DateTime, day)};
    // The audit locks the record: refused here already when the list shows it audited, and in
    // the statement itself when it was audited meanwhile.
    r.deleteRefusal = [](db::Dataset &row) {
        // An empty text means no objection, here and in remove below; any other text is the reason
        // for refusing.
        return audited(row.FieldByName(QStringLiteral("SHR")).Value()) ? kAudited : QString();
    };
    r.remove = [](const QVariant &key) {
        db::Connection &c = MainDb();
        if (c.execute(QStringLiteral("delete from GSP_RYZZ where ID=? and (SHR is null or SHR='')"), {key}) > 0)
            return QString();
        // No deleted row has two possible reasons, and the count tells them apart. A row that is
        // still there was kept by its audit and gives the refusal; a row that somebody else has
        // already deleted gives the empty text, since the wanted result is reached.
        return c.scalar(QStringLiteral("select count(*) from GSP_RYZZ where ID=?"), {key}).toInt() > 0 ? kAudited
                                                                                                    : QString();
    };
    // The order of the fields sets the grid rows that fieldRow computes for the chooser buttons.
    // DWMC is read-only because TakeSupplier fills it together with DWBM.
    r.entry = {.className = QStringLiteral("TFormGSP_RYZZ_Add"),
               .caption = QStringLiteral("供货方人员资质"),
               .fields = {Field("DWBM", "供 应 商："), readOnlyField("DWMC", "供应商名称："), Field("XM", "人员姓名："),
                          Field("ZW", "人员职务："), Field("RYBZ", "人员备注："), Field("SFZH", "身份证号："),
                          Field("ZGZH", "资格证号："), Field("SQR", "授 权 人："), Field("SQQY", "授权区域："),
                          Field("SQQSRQ", "授权起始日期："), Field("SQJSRQ", "授权结束日期："),
                          Field("BAJSRQ", "备案结束日期："), Field("SQSPFW", "授权商品范围：", EntryControl::Memo),
                          Field("TSYPJYQ", "特殊药品经营权：", EntryControl::Memo),
                          Field("YPJYFWKZ", "药品经营范围控制：", EntryControl::Memo), Field("CXHSR", "查询核实人："),
                          Field("HSRQ", "核实日期："), Field("HSBZ", "备      注：")},
               .required = {QStringLiteral("DWBM"), QStringLiteral("XM")}};
    return r;
}

RegisterDef SupplierVarietyRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_JYPZ_List");
    r.caption = QStringLiteral("供货方品种管理");
    r.table = QStringLiteral("GSP_JYPZ");
    r.departmentColumn.clear();
    // Each placeholder has an argument of its own, so the supplier and the drug code are set
    // independently of each other.
    r.filters = {forms::ListFilter::bound(QStringLiteral("DWBM=?"), kSupplierArgument),
                 forms::ListFilter::bound(QStringLiteral("YPBM=?"), kDrugArgument)};
    r.editCaption = QStringLiteral("编辑[&M]");
    r.columns = {Column("DWBM", "供应商编码"), Column("DWMC", "供应商名称"), Column("GHRY", "业务员"),
                 Column("YPBM", "药品编码"),   Column("YPMC", "药品名称"),   Column("TYMC", "通用名称"),
                 Column("YPGG", "规格"),       Column("JXMC", "剂型"),       Column("CDMC", "产地"),
                 Column("SCCJ", "生产企业"),   Column("CZY", "维护人"),      Column("BZ", "备注")};
    // Prepared apart from the field list, which takes a copy: changes made to drug after r.entry
    // is filled would not reach the register.
    EntryField drug = Field("YPBM", "药品编码：", EntryControl::Drug);
    drug.drug.columns = TypedCode | TypedBarcode | TypedInitials | TypedName | TypedApproval;
    drug.drug.copies = DrugDescriptionCopies();
    // The entry below has no YXQX field, so that pair is taken out of what a chosen drug copies
    // into the record.
    drug.drug.copies.removeIf([](const auto &copy) { return copy.first == QLatin1String("YXQX"); });
    // GHRY is an editable combo: fillStaff offers the recorded names, but another name can still
    // be typed.
    r.entry = {.className = QStringLiteral("TFormGSP_JYPZ_Add"),
               .caption = QStringLiteral("供货方品种管理"),
               .fields = {Field("DWBM", "供 应 商："), readOnlyField("DWMC", "供应商名称："),
                          Field("GHRY", "供方人员：", EntryControl::EditableCombo), drug, Field("YPMC", "药品名称："),
                          Field("TYMC", "通用名称："), Field("YPGG", "药品规格："), Field("JXMC", "药品剂型："),
                          Field("CDMC", "产    地："), Field("SCCJ", "生产厂家："), Field("BZ", "备    注：")},
               .required = {QStringLiteral("DWBM"), QStringLiteral("YPBM"), QStringLiteral("YPMC")}};
    return r;
}

// ---- the class chooser -----------------------------------------------------------------------

TFormChoiceTsyp::TFormChoiceTsyp(QWidget *owner, const QString &classes)
    : masterdata::NameTickChooser(owner, QStringLiteral("BM_TSFL"), QStringLiteral("特殊药品分类"), classes)
{
    setObjectName(QStringLiteral("TFormChoiceTsyp"));
    setWindowTitle(QStringLiteral("<<特殊药品分类>>选择"));
}

// ---- the filter panel's code boxes -----------------------------------------------------------

CodeFilter::CodeFilter(QWidget *panel, const QString &label, const QString &name, LookUp lookUp, Choose choose)
    : QObject(panel), m_lookUp(std::move(lookUp)), m_choose(std::move(choose))
{
    m_label = new QLabel(label, panel);
    m_edit = new QLineEdit(panel);
    // The object names are built from name: WLDW gives Edit_WLDW, bt_WLDW and Label_WLDW.
    m_edit->setObjectName(QStringLiteral("Edit_") + name);
    m_edit->setMaximumWidth(100);
    m_button = choiceButton(panel, "btChoice");
    // Replaces the fixed name given by choiceButton, so that two filters on one panel have buttons
    // with different names.
    m_button->setObjectName(QStringLiteral("bt_") + name);
    m_name = new QLabel(panel);
    m_name->setObjectName(QStringLiteral("Label_") + name);
    m_name->setMinimumWidth(120);
    // textEdited fires for typing but not for setText, so the codes that EditExit and
    // btChoiceClick put into the edit neither set m_typed nor clear the name.
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        m_typed = true;
        m_name->clear();
    });
    connect(m_edit, &QLineEdit::editingFinished, this, [this] { RunGuarded(m_edit->window(), [this] { EditExit(); }); });
    connect(m_button, &QPushButton::clicked, this, [this] { RunGuarded(m_edit->window(), [this] { btChoiceClick(); }); });
}

QString CodeFilter::Code() const
{
    return m_edit->text().trimmed();
}

void CodeFilter::Place(QHBoxLayout *row, int at)
{
    // at moves on with each insert, so label, edit, button and name land at at, at + 1, at + 2 and
    // at + 3, and a filter placed directly behind starts at at + 4.
    for (QWidget *w : {static_cast<QWidget *>(m_label), static_cast<QWidget *>(m_edit),
                       static_cast<QWidget *>(m_button), static_cast<QWidget *>(m_name)})
        row->insertWidget(at++, w);
}

void CodeFilter::EditExit()
{
    // editingFinished also comes when the edit is left unchanged, or a second time when Enter is
    // followed by leaving it. Without new typing there is nothing to look up.
    if (!m_typed)
        return;
    // Cleared before the look-up, because that may open a message or a picker which takes the
    // focus from the edit and emits editingFinished again. With the flag already false, the nested
    // call returns at once.
    m_typed = false;
    const QString text = Code();
    // An erased code needs neither a look-up nor a message; typing has already cleared the name.
    if (text.isEmpty())
        return;
    const Found found = m_lookUp(text);
    // Typed initials are replaced by the code they found. After a miss found.code is empty, so the
    // text that matched nothing does not stay in the edit to be searched for.
    m_edit->setText(found.code);
    m_name->setText(found.name);
}

void CodeFilter::btChoiceClick()
{
    Found found;
    // Cancelling leaves the edit, the name and m_typed as they were.
    if (!m_choose(found))
        return;
    // The chosen row replaces whatever was typed; without this reset, leaving the edit would look
    // the chosen code up again.
    m_typed = false;
    m_edit->setText(found.code);
    m_name->setText(found.name);
}

// ---- the entry dialogs -----------------------------------------------------------------------

bool TakeSupplier(QWidget *window, const QString &text, bool typed, db::Dataset &record)
{
    // A blank text takes nothing and leaves the supplier of the record as it was.
    if (text.trimmed().isEmpty())
        return false;
    // typed decides both the reach and the voice of the search. Typed text is matched against all
    // of kSupplierColumns and a miss is reported; a code from the chooser is matched as a code
    // only and a miss stays silent.
    const CodeFilter::Found found = findPartner(window, text.trimmed(), typed ? kSupplierColumns : unsigned(TypedCode), true,
                                                typed ? NoneMatching(QStringLiteral("供货商")) : QString());
    if (found.code.isEmpty())
        return false;
    // Code and name are written together, so the read-only name keeps matching the code.
    record.FieldByName(QStringLiteral("DWBM")).SetAsString(found.code);
    record.FieldByName(QStringLiteral("DWMC")).SetAsString(found.name);
    return true;
}

namespace {

// The supplier edit of a dialog: what is typed is looked up, never stored as it stands.
void bindSupplier(RegisterDialog &dialog, const std::function<void()> &taken)
{
    // On a hit TakeSupplier writes both supplier fields. On a miss nothing is written, the earlier
    // supplier stays in the record, and the focus returns to the edit for another try.
    dialog.Record().FieldByName(QStringLiteral("DWBM")).OnSetText = [&dialog, taken](db::Field &, const QString &text) {
        if (TakeSupplier(&dialog, text, true, dialog.Record())) {
            // Empty for the staff dialog, where no other field depends on the supplier; the
            // variety dialog refills its staff combo here.
            if (taken)
                taken();
        } else if (QWidget *edit = dialog.Control(QStringLiteral("DWBM"))) {
            edit->setFocus();
        }
    };
}

QPushButton *addChoice(RegisterDialog &dialog, const RegisterDef &def, const QString &field, const char *name,
                       const QString &caption = QStringLiteral("..."))
{
    QPushButton *b = choiceButton(&dialog, name, caption);
    dialog.FieldsGrid()->addWidget(b, fieldRow(def, field), 2);
    return b;
}

} // namespace

TFormGSP_RYZZ_Add::TFormGSP_RYZZ_Add(QWidget *owner, db::Dataset *rows)
    : RegisterDialog(owner, SupplierStaffRegister(), rows)
{
    // The same description the base class was given; here it only serves to find the rows for the
    // buttons.
    const RegisterDef def = SupplierStaffRegister();
    m_supplier = addChoice(*this, def, QStringLiteral("DWBM"), "btSupplier");
    m_classes = addChoice(*this, def, QStringLiteral("TSYPJYQ"), "btTsyp", QStringLiteral("选择"));
    m_scope = addChoice(*this, def, QStringLiteral("YPJYFWKZ"), "btJyfw", QStringLiteral("选择"));
    connect(m_supplier, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btSupplierClick(); }); });
    connect(m_classes, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btClassesClick(); }); });
    connect(m_scope, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btScopeClick(); }); });
    // Serves the records loaded later. For the one present now shown() is called directly, since a
    // signal sent during the base constructor would have come before this connection.
    connect(this, &RegisterDialog::recordLoaded, this, [this] { shown(); });
    shown();
}

void TFormGSP_RYZZ_Add::shown()
{
    bindSupplier(*this, {});
    // An audited record is shown, never edited, until its audit is cancelled.
    m_locked = audited(Record().FieldByName(QStringLiteral("SHR")).Value());
    // Edits and memos become read-only instead of disabled, so their text can still be selected
    // and copied; other controls are disabled. A field marked readOnly in the description stays so
    // on an unlocked record too.
    for (const EntryField &f : SupplierStaffRegister().entry.fields) {
        QWidget *control = Control(f.field);
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            edit->setReadOnly(m_locked || f.readOnly);
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
            memo->setReadOnly(m_locked);
        else if (control)
            control->setEnabled(!m_locked);
    }
    // The save button goes with the choosers, and checkRecord refuses a locked record as well,
    // should a save be started another way.
    for (QPushButton *b : {m_supplier, m_classes, m_scope, SaveButton()})
        b->setEnabled(!m_locked);
}

void TFormGSP_RYZZ_Add::btSupplierClick()
{
    QString code, name;
    // The lock is tested although the button is disabled then, because this method is public and
    // can be called without the button.
    if (m_locked || !ChoosePartner(code, name, QStringLiteral("GHS")))
        return;
    // The result can be ignored here, as nothing else in a staff record follows from the supplier;
    // compare the variety dialog.
    TakeSupplier(this, code, false, Record());
}

void TFormGSP_RYZZ_Add::btClassesClick()
{
    if (m_locked)
        return;
    // The chooser starts from the text already in the record. An accepted but empty result leaves
    // the field unchanged; to clear it, the memo itself is edited.
    TFormChoiceTsyp chooser(this, Record().FieldByName(QStringLiteral("TSYPJYQ")).AsString());
    if (ui::runModal(chooser) == QDialog::Accepted && !chooser.ResultText().isEmpty())
        Record().FieldByName(QStringLiteral("TSYPJYQ")).SetAsString(chooser.ResultText());
}

void TFormGSP_RYZZ_Add::btScopeClick()
{
    if (m_locked)
        return;
    // Works like btClassesClick, on YPJYFWKZ: cancelled or empty results change nothing.
    masterdata::TFormChoiceJyfw chooser(this, Record().FieldByName(QStringLiteral("YPJYFWKZ")).AsString());
    if (ui::runModal(chooser) == QDialog::Accepted && !chooser.ResultText().isEmpty())
        Record().FieldByName(QStringLiteral("YPJYFWKZ")).SetAsString(chooser.ResultText());
}

bool TFormGSP_RYZZ_Add::checkRecord()
{
    if (m_locked)
        return false;
    // Audited by someone else since this dialog read it: the audit holds.
    const QVariant id = Record().FieldByName(QStringLiteral("ID")).Value();
    // A new record has a null ID and no stored audit to ask for. For the others the table is
    // asked, because m_locked only reflects the moment of loading.
    if (!id.isNull() && audited(MainDb().scalar(QStringLiteral("select SHR from GSP_RYZZ where ID=?"), {id}))) {
        ShowMsgBox(this, documents::kStateChangedMessage, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

TFormGSP_JYPZ_Add::TFormGSP_JYPZ_Add(QWidget *owner, db::Dataset *rows)
    : RegisterDialog(owner, SupplierVarietyRegister(), rows)
{
    m_supplier = addChoice(*this, SupplierVarietyRegister(), QStringLiteral("DWBM"), "btSupplier");
    connect(m_supplier, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btSupplierClick(); }); });
    connect(this, &RegisterDialog::recordLoaded, this, [this] { shown(); });
    shown();
}

void TFormGSP_JYPZ_Add::shown()
{
    // The callback refills the staff combo after a supplier was typed; the call below does it for
    // the record just loaded.
    bindSupplier(*this, [this] { fillStaff(); });
    fillStaff();
}

void TFormGSP_JYPZ_Add::btSupplierClick()
{
    QString code, name;
    if (!ChoosePartner(code, name, QStringLiteral("GHS")))
        return;
    // Refilled only when a supplier was taken; otherwise the record and the names on offer still
    // belong together.
    if (TakeSupplier(this, code, false, Record()))
        fillStaff();
}

void TFormGSP_JYPZ_Add::fillStaff()
{
    auto *combo = qobject_cast<QComboBox *>(Control(QStringLiteral("GHRY")));
    if (!combo)
        return;
    // clear() and the refill change the combo's current text, and whatever listens to its signals
    // could take that for a choice made by the operator.
    const QSignalBlocker quiet(combo);
    const QString supplier = Record().FieldByName(QStringLiteral("DWBM")).AsString();
    combo->clear();
    // Without a supplier the combo stays empty instead of offering the staff of all suppliers.
    if (!supplier.isEmpty())
        FillDistinctCombo(QStringLiteral("GSP_RYZZ"), QStringLiteral("XM"), combo, QString(),
                          SqlCondition(QStringLiteral("DWBM=?"), {supplier}));
    // clear() has dropped the text on display, so the name in the record is put back. The combo is
    // editable and can show a name that is not among its items.
    combo->setCurrentText(Record().FieldByName(QStringLiteral("GHRY")).AsString());
}

// ---- the lists -------------------------------------------------------------------------------

TFormGSP_RYZZ_List::TFormGSP_RYZZ_List(QWidget *owner) : RegisterWindow(owner, SupplierStaffRegister())
{
    m_supplier = new CodeFilter(
        Panel(), QStringLiteral("供应商："), QStringLiteral("WLDW"),
        [this](const QString &text) {
            // enabledOnly is false here, so the staff of a disabled supplier can still be listed;
            // the variety list passes true.
            return findPartner(this, text, TypedCode | TypedInitials, false, NoneMatching(QStringLiteral("往来单位")));
        },
        chooseSupplier);
    // The minus one puts the four widgets ahead of the item just before the name edit, so that
    // item stays next to its edit.
    m_supplier->Place(PanelRow(), PanelRow()->indexOf(NameEdit()) - 1);

    m_audit = new QPushButton(QStringLiteral("审核[S]"), Panel());
    m_audit->setObjectName(QStringLiteral("btAudit"));
    m_audit->setAutoDefault(false);
    PanelRow()->insertWidget(PanelRow()->indexOf(ExportButton()), m_audit);
    connect(m_audit, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btAuditClick(); }); });
    // The caption speaks of the current row, so it has to follow a move to another row as well as
    // a reset of all rows. When only the row's content changes, btAuditClick refreshes it.
    connect(&Rows(), &db::Dataset::currentRowChanged, this, [this](int) { showAuditCaption(); });
    connect(&Rows(), &db::Dataset::rowsReset, this, [this] { showAuditCaption(); });
}

void TFormGSP_RYZZ_List::tbHZClick()
{
    // Set before the base search, which uses it, and also when the box is empty, so that an erased
    // code replaces the one from the previous search.
    SetArgument(kSupplierArgument, m_supplier->Code());
    RegisterWindow::tbHZClick();
    showAuditCaption();
}

void TFormGSP_RYZZ_List::runEntry(db::Dataset *rows)
{
    TFormGSP_RYZZ_Add dialog(this, rows);
    ui::runModal(dialog);
}

void TFormGSP_RYZZ_List::showAuditCaption()
{
    // Before the first search, or with no rows found, SHR is not read and the button offers 审核.
    const bool on = Rows().Active() && !Rows().IsEmpty() && audited(Rows().FieldByName(QStringLiteral("SHR")).Value());
    m_audit->setText(on ? QStringLiteral("取消审核[Q]") : QStringLiteral("审核[S]"));
}

void TFormGSP_RYZZ_List::showStored(const QVariant &id)
{
    // The list's rows are its own copy: the row shows the audit as stored now.
    db::Dataset stored(&MainDb());
    // Read back instead of assuming the attempted values: after a refused write the row then shows
    // the audit that somebody else stored.
    stored.SetSQL(QStringLiteral("select SHR,SHRQ from GSP_RYZZ where ID=?"));
    stored.SetParams({id});
    stored.Open();
    // A row that was deleted meanwhile, or is no longer in the list, is left alone. Locate also
    // makes the row current, so the values below land in the right one.
    if (stored.IsEmpty() || !Rows().Locate(QStringLiteral("ID"), {id}))
        return;
    for (const QString &name : {QStringLiteral("SHR"), QStringLiteral("SHRQ")})
        Rows().FieldByName(name).SetValue(stored.FieldByName(name).Value());
    Rows().Post();
}

void TFormGSP_RYZZ_List::btAuditClick()
{
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    const QVariant id = Rows().FieldByName(QStringLiteral("ID")).Value();
    const QString auditor = Rows().FieldByName(QStringLiteral("SHR")).AsString();
    // The list decides the direction, not the table, so the button does what its caption promised.
    // A stored value that differs is caught by the where clause of the update.
    const bool cancel = !auditor.isEmpty();
    const QString caption = cancel ? QStringLiteral("取消审核[Q]") : QStringLiteral("审核[S]");
    // Only cancelling asks, with No as the default button, so a stray Enter keeps the audit.
    if (cancel
        && ShowMsgBox(this, QStringLiteral("您确信要取消审核吗?"), QStringLiteral("提示："), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return;
    bool landed = false;
    try {
        // Qt reads an invalid QTime() beside a valid date as midnight, so SHRQ holds the business
        // day without a time.
        db::Connection &c = MainDb();
        db::Transaction tx(c);
        // Only over the state the list showed: two audits land once, a cancel clears only the
        // auditor it named.
        const int written =
            cancel ? c.execute(QStringLiteral("update GSP_RYZZ set SHR=null,SHRQ=null where ID=? and SHR=?"), {id, auditor})
                   : c.execute(QStringLiteral("update GSP_RYZZ set SHR=?,SHRQ=? where ID=? and (SHR is null or SHR='')"),
                               {Session().OperatorName, QDateTime(BusinessDate(), QTime()), id});
        // If the list shows no auditor but another operator has signed meanwhile, the update
        // matches no row: written is 0, landed stays false and the transaction ends without a
        // commit.
        landed = written > 0;
        if (landed)
            tx.commit();
    } catch (const std::exception &e) {
        ShowMsgBox(this, FailureReason(e), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    // Done after both outcomes and before the message, so the list behind the box already shows
    // the stored audit.
    showStored(id);
    // section() cuts the caption at its bracket: 取消审核[Q] gives 取消审核, and the message reads 取消审核成功！
    if (landed)
        ShowMsgBox(this, caption.section(QLatin1Char('['), 0, 0) + QStringLiteral("成功！"), QStringLiteral("提示："),
                   MB_OK | MB_ICONINFORMATION);
    else
        ShowMsgBox(this, documents::kStateChangedMessage, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    showAuditCaption();
}

TFormGSP_JYPZ_List::TFormGSP_JYPZ_List(QWidget *owner) : RegisterWindow(owner, SupplierVarietyRegister())
{
    m_supplier = new CodeFilter(
        Panel(), QStringLiteral("供应商："), QStringLiteral("WLDW"),
        [this](const QString &text) {
            return findPartner(this, text, kSupplierColumns, true, NoneMatching(QStringLiteral("往来单位")));
        },
        chooseSupplier);
    m_drug = new CodeFilter(
        Panel(), QStringLiteral("品种："), QStringLiteral("YPBM"),
        [this](const QString &text) -> CodeFilter::Found {
            // Approval numbers are not searched here, unlike in the drug field of the entry
            // dialog.
            const SqlCondition q =
                TypedDrugQuery(MainDb().dialect(), text, TypedCode | TypedBarcode | TypedInitials | TypedName, false);
            db::Dataset found(&MainDb());
            // An empty result makes CodeFilter clear its edit, the same as for a supplier that was
            // not found.
            if (!masterdata::FindTypedDrug(this, found, q.sql, q.params))
                return {};
            return {found.FieldByName(QStringLiteral("BM")).AsString(), found.FieldByName(QStringLiteral("MC")).AsString()};
        },
        [](CodeFilter::Found &chosen) {
            db::Dataset found(&MainDb());
            if (!masterdata::ChooseOneDrug(found))
                return false;
            chosen = {found.FieldByName(QStringLiteral("BM")).AsString(), found.FieldByName(QStringLiteral("MC")).AsString()};
            return true;
        });
    const int at = PanelRow()->indexOf(SearchButton()) - 1; // before the stretch
    m_supplier->Place(PanelRow(), at);
    // The supplier filter has filled four places from at on, so this one starts behind its name
    // label.
    m_drug->Place(PanelRow(), at + 4);
}

void TFormGSP_JYPZ_List::tbHZClick()
{
    // Both arguments are set at each search, empty ones included, so no code is left over from an
    // earlier search.
    SetArgument(kSupplierArgument, m_supplier->Code());
    SetArgument(kDrugArgument, m_drug->Code());
    RegisterWindow::tbHZClick();
}

void TFormGSP_JYPZ_List::runEntry(db::Dataset *rows)
{
    TFormGSP_JYPZ_Add dialog(this, rows);
    ui::runModal(dialog);
}

} // namespace lumora::gsp
