// Loading a document by its number or starting a new one, the partner's entry, and the department,
// person and warehouses of the header.
#include "forms/documents/frame.h"
#include "forms/documents/frame_private.h"
#include "forms/documents/settlement_amounts.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "platform/ui/data_grid.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>

namespace lumora::documents {

using namespace lumora::core;

// ---- load or new ----------------------------------------------------------------------------

void TDocumentForm::Edit_IDChange()
{
    closeDocument();
    // Tag 1 means the number in the box has been edited but not yet opened. Edit_IDExit opens a
    // document only while it is 1.
    Edit_ID->setProperty("tag", 1);
}

// Puts the form back to its no-document state. It runs on every change of the number, so it must
// also work when nothing is open.
void TDocumentForm::closeDocument()
{
    m_referenceUsed = false;
    m_engine->close();
    SQL_BM_WLDW.Close();
    m_partnerScope.clear();
    // Only footers whose upper-cased field name is in m_frameFooters are removed; the grid's other
    // footers stay as they are. The keys of that set must therefore be in upper case.
    for (int i = 0; i < DBGridEh1->columnCount(); ++i)
        if (m_frameFooters.contains(DBGridEh1->column(i).fieldName().toUpper()))
            DBGridEh1->column(i).setFooter(ui::FooterKind::None);
    Label_YPMC->clear();
    settlementDocumentClosed();
    DocumentClosed();
    // The controls and locks come last, so that they reflect the closed engine and whatever the
    // two closing hooks above have changed.
    RefreshHeaderControls();
    ApplyAuditLocks();
}

// Opens the number when the box is left, but only if its text has changed since the last time.
// Tabbing through the box does not reload the document shown.
void TDocumentForm::Edit_IDExit()
{
    if (Edit_ID->property("tag").toInt() != 1)
        return;
    // Reset before the opening starts, so leaving the box again while a warning is up does not
    // open the same number twice.
    Edit_ID->setProperty("tag", 0);
    const QString number = Edit_ID->text().trimmed();
    if (number.isEmpty() || rightRefused(QStringLiteral("See")))
        return;
    try {
        openDocument(number);
    } catch (const std::exception &e) {
        WarnUser(this, ReasonOf(e));
        // Emptying the box counts as a change and sets the tag to 1 again. That is harmless,
        // because the next exit stops at the empty number.
        Edit_ID->clear();
    }
}

// Shows the stored document with this number, or starts a new one under it if the engine finds
// none. Exceptions are left to Edit_IDExit, which warns and empties the box.
void TDocumentForm::openDocument(const QString &number)
{
    const bool stored = m_engine->open(number);
    if (stored) {
        // The special right is asked for only when the window uses document rights and someone
        // else made the document. CheckSpecialRight returns true when the right is refused.
        if (HeaderText(m_kind.makerColumn) != Session().OperatorName
            && m_window.documentRights && CheckSpecialRight(this, QStringLiteral("SEE_ALL_DJ"))) {
            // Clearing the box is also what closes the document just opened, through
            // Edit_IDChange.
            Edit_ID->clear();
            return;
        }
    } else if (rightRefused(QStringLiteral("Add"))) {
        Edit_ID->clear();
        return;
    }

    if (!stored) {
        newDocument(number);
        documentShown();
        return;
    }
    storedDocumentShown();
}

// Opens a document by number from code instead of from the box. Unlike openDocument it never
// starts a new document: an unknown number gives a warning and false.
bool TDocumentForm::OpenStored(const QString &number)
{
    if (rightRefused(QStringLiteral("See")))
        return false;
    // Typing a number closes the document shown, so the box is set first.
    Edit_ID->setText(number);
    // Setting the text has marked the number as pending. Without this reset, leaving the box would
    // open the document a second time.
    Edit_ID->setProperty("tag", 0);
    if (!m_engine->open(number)) {
        m_engine->close();
        WarnUser(this, QStringLiteral("没有找到单据[") + number + QStringLiteral("]！"));
        return false;
    }
    if (HeaderText(m_kind.makerColumn) != Session().OperatorName
        && m_window.documentRights && CheckSpecialRight(this, QStringLiteral("SEE_ALL_DJ"))) {
        m_engine->close();
        return false;
    }
    storedDocumentShown();
    return true;
}

// Brings the form in line with a stored header. The partner row is reopened before its scope is
// read, and both department calls pass false so that loading does not rewrite stored names, the
// person or the lines.
void TDocumentForm::storedDocumentShown()
{
    DateTimePicker_RQ->setDate(SQL_ZB.FieldByName(QStringLiteral("RQ")).AsDateTime().date());
    const db::Field *discount = fieldOf(SQL_ZB, "ZDZK");
    // A missing or null discount counts as 100, the value a new document starts with. A stored 0
    // is kept as 0.
    m_wholeDiscount = discount && !discount->IsNull() ? discount->AsFloat() : 100;
    reopenHeaderPartner();
    m_partnerScope = SQL_BM_WLDW.IsEmpty() ? QString() : SQL_BM_WLDW.FieldByName(QStringLiteral("JYFW")).AsString();
    DepartmentChanged(false);
    if (m_kind.header == HeaderSection::Transfer)
        ReceivingDepartmentChanged(false);
    if (!SQL_MX.IsEmpty())
        RecalcTotals();
    // Puts the cursor on the first line before the display is refreshed, since refreshLineName
    // runs in documentShown.
    SQL_MX.First();
    documentShown();
}

// Common last step for new and stored documents. Settlement and the DocumentLoaded hook run first,
// so the controls and audit locks see the finished state.
void TDocumentForm::documentShown()
{
    settlementDocumentLoaded();
    DocumentLoaded();
    RefreshHeaderControls();
    refreshLineName();
    ApplyAuditLocks();
}

void TDocumentForm::newDocument(const QString &number)
{
    m_wholeDiscount = 100;
    // The header must exist before the default partner is entered, because PartnerEntered does
    // nothing without an open header.
    m_engine->create(number);
    EnterDefaultPartner();
    if (m_window.newDocumentLine)
        SQL_MX.Append();
    DateTimePicker_RQ->setDate(Session().CurrentRQ);
    // Typing goes straight into the first line's drug code.
    focusLineColumn(QStringLiteral("YPBM"));
    DBGridEh1->setFocus(Qt::OtherFocusReason);
}

void TDocumentForm::focusLineColumn(const QString &field)
{
    if (!SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    for (int i = 0; i < DBGridEh1->columnCount(); ++i) {
        if (DBGridEh1->column(i).fieldName().compare(field, Qt::CaseInsensitive) != 0)
            continue;
        // RecNo counts from 1 and model rows from 0, so record 1 is row 0.
        const QModelIndex index = DBGridEh1->model()->index(SQL_MX.RecNo() - 1, i);
        if (index.isValid()) {
            DBGridEh1->setCurrentIndex(index);
            DBGridEh1->scrollTo(index);
        }
        return;
    }
}

// Passes typed as false, so a default code that is empty or matches nothing raises no warning. A
// kind with any other partnerKind gets no default partner.
void TDocumentForm::EnterDefaultPartner()
{
    if (m_kind.partnerKind == QLatin1String("GHS"))
        PartnerEntered(Settings().DefaultSupplier, false);
    else if (m_kind.partnerKind == QLatin1String("KH"))
        PartnerEntered(Settings().DefaultCustomer, false);
}

// Finds the partner for a code, has it approved and writes it to the header. SQL_BM_WLDW serves
// both as the search result and as the header's partner row, so a path that gives up after the
// search must reopen the header's row or clear the partner.
void TDocumentForm::PartnerEntered(const QString &code, bool typed)
{
    const PartnerEntry &entry = m_window.partnerEntry;
    if (code.isEmpty() && typed && entry.emptyClears && HeaderOpen() && !Audited()) {
        m_partnerScope.clear();
        SQL_BM_WLDW.Close();
        SetTextIfDifferent(SQL_ZB, QStringLiteral("DWBM"), QString());
        SetTextIfDifferent(SQL_ZB, QStringLiteral("DWMC"), QString());
        ShowPartnerBalances();
        RefreshHeaderControls();
        PartnerCleared();
        return;
    }
    if (code.isEmpty() || !HeaderOpen() || Audited() || m_kind.partnerKind.isEmpty())
        return;
    db::Dataset &p = SQL_BM_WLDW;
    OpenPartnerRows(p, code, typed);
    if (p.IsEmpty()) {
        if (typed) {
            // A kind whose partner is not required names none of its own.
            const QString label = m_kind.partnerLabel.isEmpty() ? QStringLiteral("往来单位") : m_kind.partnerLabel;
            WarnUser(this, NoneMatching(label));
            Edit_DWBM->setFocus();
            if (entry.keepOnNoMatch)
                reopenHeaderPartner();
            else
                clearPartner();
            return;
        }
        // A default code without a usable row ends quietly here, unless the kind allows a fallback
        // partner. The fallback row then goes through the same approval check as any other.
        if (!entry.fallbackSupplier) {
            reopenHeaderPartner();
            return;
        }
        if (!OpenFallbackPartner(1, QStringLiteral("10001"), QStringLiteral("我的供货商"), QStringLiteral("WDGHS"))) {
            reopenHeaderPartner();
            return;
        }
    } else if (PickPartnerRow(p)) {
        Edit_DWBM->setFocus();
        // The choice was cancelled: the header keeps its partner, and its row, unless the kind
        // takes the row the list stood on.
        if (!entry.cancelTakesCurrentRow || p.IsEmpty()) {
            reopenHeaderPartner();
            return;
        }
    }
    // The type column may be absent from the row; the approval check then gets type 0.
    const db::Field *type = p.FindField(QStringLiteral("DWLX"));
    if (partnerApprovalRefused(p.FieldByName(QStringLiteral("BM")).AsString(), type ? type->AsInteger() : 0)) {
        reopenHeaderPartner();
        return;
    }
    applyPartner();
}

// Typed text is matched against code, initials, phone and mobile, so it can return several rows. A
// default code must equal BM exactly, and its row must have QY_FLAG set to T.
void TDocumentForm::OpenPartnerRows(db::Dataset &p, const QString &code, bool typed)
{
    p.Close();
    if (typed) {
        const SqlCondition q = TypedPartnerQuery(Connection().dialect(), code,
                                                 TypedCode | TypedInitials | TypedPhone | TypedMobile, true);
        p.SetSQL(q.sql);
        p.SetParams(q.params);
    } else {
        p.SetSQL(QStringLiteral("select * from BM_WLDW where BM=? and QY_FLAG=?"));
        p.SetParams({code, QStringLiteral("T")});
    }
    p.Open();
}

// Returns true when the partner must not be used. The check is made for the document's own date,
// RQ, not for today.
bool TDocumentForm::partnerApprovalRefused(const QString &code, int partnerType)
{
    const PartnerEntry &entry = m_window.partnerEntry;
    const QDate date = SQL_ZB.FieldByName(QStringLiteral("RQ")).AsDateTime().date();
    // A customer is checked by its own type (a member or walk-in customer needs no qualification).
    if (entry.approvalType == 2)
        return CheckCustomerApproval(code, partnerType, date);
    // Any approval type other than 0 and 2 goes to the supplier check with the kind's type; the
    // partner's own type is not used here.
    if (entry.approvalType != 0)
        return CheckSupplierApproval(code, entry.approvalType, date);
    return false;
}

// Takes the partner of the given type with the lowest BM. The code, name and initials passed in
// are used only if there is none: with 0005 and 10001 both of type 1, 0005 is taken.
bool TDocumentForm::OpenFallbackPartner(int type, const QString &code, const QString &name, const QString &initials)
{
    db::Dataset &p = SQL_BM_WLDW;
    p.Close();
    p.SetSQL(QStringLiteral("select * from BM_WLDW where DWLX=? order by BM") + Connection().dialect().limit(1));
    p.SetParams({type});
    p.Open();
    if (p.IsEmpty()) {
        // An account set without such partners gets one, outside any document; a second window
        // doing the same at once leaves the one row.
        try {
            const QStringList columns{QStringLiteral("BM"), QStringLiteral("MC"), QStringLiteral("JP"),
                                      QStringLiteral("LLBM"), QStringLiteral("DWLX"), QStringLiteral("QY_FLAG")};
            Connection().execute(Connection().dialect().insertOrIgnore(QStringLiteral("BM_WLDW"), columns,
                                                                       {QStringLiteral("BM")}),
                                 {code, name, initials, Session().OperatorDept, type, QStringLiteral("T")});
        } catch (const db::DbError &) {
            return false;
        }
        // Reads the row back, whichever window inserted it. If the code already belongs to a
        // partner of another type, the insert is ignored, the result stays empty and the method
        // returns false.
        p.Requery();
    }
    return !p.IsEmpty();
}

// Copies the current row of SQL_BM_WLDW into the header, so the caller must have left the cursor
// on the accepted partner. A column missing from the row reads as empty text.
void TDocumentForm::applyPartner()
{
    const db::Dataset &p = SQL_BM_WLDW;
    auto column = [&p](const char *name) {
        const db::Field *f = p.FindField(QLatin1String(name));
        return f ? f->AsString() : QString();
    };
    const PartnerEntry &entry = m_window.partnerEntry;
    m_partnerScope = column("JYFW");
    SetTextIfDifferent(SQL_ZB, QStringLiteral("DWBM"), column("BM"));
    SetTextIfDifferent(SQL_ZB, QStringLiteral("DWMC"), column("MC"));
    if (entry.fillsDepartmentAndPerson) {
        // The department first: choosing it clears the person.
        SetTextIfDifferent(SQL_ZB, QStringLiteral("BMBM"),
                           column("LLBM").isEmpty() ? Session().OperatorDept : column("LLBM"));
        SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRBM"),
                           column("LLR").isEmpty() ? Session().OperatorCode : column("LLR"));
    }
    if (entry.paymentTerm > 0)
        if (db::Field *f = fieldOf(SQL_ZB, "FKQX"))
            f->SetAsInteger(entry.paymentTerm);
    ShowPartnerBalances();
    PartnerApplied();
    RefreshHeaderControls();
}

void TDocumentForm::clearPartner()
{
    const PartnerEntry &entry = m_window.partnerEntry;
    // Under strict GSP a supplier's approval check refuses the empty partner and the header keeps
    // its own; a customer's checks the empty row's type, which needs no qualification.
    if (Settings().StrictGspFlow && entry.approvalType != 0 && partnerApprovalRefused(QString(), 0)) {
        reopenHeaderPartner();
        return;
    }
    m_partnerScope.clear();
    SetTextIfDifferent(SQL_ZB, QStringLiteral("DWBM"), QString());
    SetTextIfDifferent(SQL_ZB, QStringLiteral("DWMC"), QString());
    // Department before person here too, because a department change empties the person.
    if (entry.fillsDepartmentAndPerson) {
        SetTextIfDifferent(SQL_ZB, QStringLiteral("BMBM"), Session().OperatorDept);
        SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRBM"), Session().OperatorCode);
    }
    if (entry.paymentTerm > 0)
        if (db::Field *f = fieldOf(SQL_ZB, "FKQX"))
            f->SetAsInteger(entry.paymentTerm);
    ShowPartnerBalances();
    RefreshHeaderControls();
    PartnerCleared();
}

void TDocumentForm::reopenHeaderPartner()
{
    // The partner row stays the header's, so its balances and scope are not another one's.
    SQL_BM_WLDW.Close();
    SQL_BM_WLDW.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
    SQL_BM_WLDW.SetParams({HeaderText(QStringLiteral("DWBM"))});
    SQL_BM_WLDW.Open();
    ShowPartnerBalances();
}

// Goes the same way as typing: setting the text closes the current document and sets the tag,
// which Edit_IDExit needs to go on. The See and Add rights are therefore checked for a new number
// as well.
void TDocumentForm::tbADDClick()
{
    try {
        Edit_ID->setText(NewDocumentNumber(m_kind.numberKind()));
    } catch (const std::exception &e) {
        WarnUser(this, ReasonOf(e));
        return;
    }
    Edit_IDExit();
}

// ---- department and person --------------------------------------------------------------------

void TDocumentForm::DepartmentChanged(bool valueChanged)
{
    // Reloads all that depends on the header's department: owning department, scope, default
    // warehouse and the person and warehouse lists. Only a real change on an unaudited document
    // goes on to alter the header and the lines.
    if (!HeaderOpen())
        return;
    const QString column = m_kind.departmentColumn();
    const QString code = HeaderText(column);
    if (code.isEmpty())
        return;
    const bool audited = Audited();
    const bool located = SQL_BM_BM.Active() && SQL_BM_BM.Locate(QStringLiteral("BM"), {code});
    // Only a department chosen now renames it: loading a document leaves it as it was stored.
    if (valueChanged && !audited && located)
        for (const HeaderPlace &place : m_kind.headerPlaces())
            if (place.column == column)
                SetTextIfDifferent(SQL_ZB, place.nameColumn, SQL_BM_BM.FieldByName(QStringLiteral("MZ")).AsString());
    // Locate has placed SQL_BM_BM on this department, so its row can be reused. If it was not
    // found, null is passed, as the cursor may stand on another department.
    m_owningDept = GetOwningDepartment(code, located ? &SQL_BM_BM : nullptr);
    m_owningDeptName = CodeToName(QStringLiteral("BM_BM"), m_owningDept);
    m_deptScope = db::convert::toText(
        LookupValue(QStringLiteral("BM_BM"), QStringLiteral("JYFW"), QStringLiteral("BM"), m_owningDept));
    // Emptied first, so a window without warehouses does not keep the previous department's
    // default.
    m_defaultWhCode.clear();
    m_defaultWhName.clear();
    if (m_window.warehouses)
        GetDefaultWarehouse(m_defaultWhCode, m_defaultWhName, m_owningDept);
    // People are listed for the chosen department itself, warehouses for the department that owns
    // it.
    OpenEmployeeList(SQL_BM_YG, code, m_window.personPost, QString());
    if (m_kind.header != HeaderSection::Partner)
        OpenWarehouseList(SQL_BM_CK, m_owningDept, QString());
    RefreshHeaderControls();
    if (m_window.warehouses)
        ShowWarehouseColumns(*DBGridEh1, true);
    if (!valueChanged || audited)
        return;
    m_lastWhCode.clear();
    m_lastWhName.clear();
    // The old person belonged to the previous department's list, so code and name are both
    // emptied.
    SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRBM"), QString());
    SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRMC"), QString());
    if (m_window.warehouses && SQL_MX.Active()) {
        // Line events stay paused until the end of this block, so filling the warehouses does not
        // set off the handling of a user's edit on each line.
        LineEventsPaused off(*m_engine);
        FillLineWarehouses(SQL_MX, m_owningDept, m_defaultWhCode, m_defaultWhName);
    }
}

// The receiving side of a transfer. The warehouse list is loaded even for an audited document;
// only the name in the header is protected.
void TDocumentForm::ReceivingDepartmentChanged(bool valueChanged)
{
    const QString code = HeaderText(QStringLiteral("DRBMBM"));
    if (code.isEmpty())
        return;
    const bool located = SQL_BM_BM.Active() && SQL_BM_BM.Locate(QStringLiteral("BM"), {code});
    if (valueChanged && !Audited() && located)
        SetTextIfDifferent(SQL_ZB, QStringLiteral("DRBMMC"), SQL_BM_BM.FieldByName(QStringLiteral("MZ")).AsString());
    OpenWarehouseList(SQL_BM_DRCK, GetOwningDepartment(code, located ? &SQL_BM_BM : nullptr), QString());
    RefreshHeaderControls();
}

void TDocumentForm::warehouseChanged(const QString &field, const QString &nameField, db::Dataset &list)
{
    if (!HeaderOpen() || Audited())
        return;
    const QString code = HeaderText(field);
    // An empty code, or one not in the list, gives an empty name, so the header never keeps the
    // name of an earlier warehouse.
    const QVariant name =
        list.Active() && !code.isEmpty() ? list.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("MC")) : QVariant();
    SetTextIfDifferent(SQL_ZB, nameField, name.toString().trimmed());
}

void TDocumentForm::PersonChanged()
{
    if (!HeaderOpen() || Audited())
        return;
    const QString code = HeaderText(QStringLiteral("JBRBM"));
    QString name;
    if (!code.isEmpty()) {
        const QVariant listed =
            SQL_BM_YG.Active() ? SQL_BM_YG.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("MC")) : QVariant();
        // The list holds only the people loaded for the department. Someone outside it, such as an
        // operator filled in with the partner, is looked up by code in BM_YG.
        name = listed.isNull() ? CodeToName(QStringLiteral("BM_YG"), code) : listed.toString().trimmed();
    }
    SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRMC"), name);
}

void TDocumentForm::SettlementMethodChanged()
{
    const QString code = HeaderText(QStringLiteral("JSFSBM"));
    const QVariant name = SQL_BM_JSFS.Active() ? SQL_BM_JSFS.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("MC"))
                                               : QVariant();
    SetTextIfDifferent(SQL_ZB, QStringLiteral("JSFSMC"), name.toString());
    // Runs after the method's name is in the header, and before any order settlement is applied to
    // the rows.
    settlementRowsFollowMethod();
    // Order settlement applies only to windows with an advance label, and only while the header is
    // open, unaudited and has a method.
    if (!m_window.advanceLabel.isEmpty() && HeaderOpen() && !Audited() && !code.isEmpty())
        ApplyOrderSettlement(Connection(), SQL_ZB, SQL_JS);
}

} // namespace lumora::documents
