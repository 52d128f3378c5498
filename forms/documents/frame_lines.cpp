// Line entry of the document frame: the field handlers and line arithmetic, drugs typed, picked,
// scanned or imported, supervision codes and the whole discount.
#include "forms/documents/frame.h"
#include "forms/documents/frame_private.h"
#include "forms/documents/settlement_amounts.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/session/date_format.h"
#include "core/session/texts.h"
#include "core/trade/supervision.h"
#include "forms/documents/fields.h"
#include "forms/documents/supervision_code_dialogs.h"
#include "forms/documents/supervision_codes.h"
#include "forms/lists/settlement_history.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QSqlQuery>

namespace lumora::documents {

using namespace lumora::core;

namespace {

// Line fields whose change runs the line arithmetic.
const QStringList &arithmeticFields()
{
    static const QStringList fields = QStringLiteral("SL,JS,SS,YJ,YJ_HS,ZK,DJ,DJ_HS,RT,JE,SE,HJ,SCRQ,YXQZ")
                                          .split(QLatin1Char(','));
    return fields;
}

void applyDecimals(db::Dataset &dataset, int unlistedDecimals = -1)
{
    clearScratchQuery();
    ApplyFieldDecimals(dataset, unlistedDecimals);
}

} // namespace

// ---- field handlers -------------------------------------------------------------------------

void TDocumentForm::InstallHeaderFieldHandlers()
{
    // The header's amounts are money: two decimals where no value kind says otherwise.
    applyDecimals(SQL_ZB, 2);
    // Takes over what typing into the field does: the trimmed text goes to PartnerEntered, and
    // nothing is written to the field here.
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("DWBM")))
        f->OnSetText = [this](db::Field &, const QString &text) { PartnerEntered(text.trimmed(), true); };
    if (db::Field *f = SQL_ZB.FindField(m_kind.departmentColumn()))
        f->OnChange = [this](db::Field &) { DepartmentChanged(true); };
    if (m_kind.header == HeaderSection::Transfer)
        if (db::Field *f = SQL_ZB.FindField(QStringLiteral("DRBMBM")))
            f->OnChange = [this](db::Field &) { ReceivingDepartmentChanged(true); };
    const struct
    {
        const char *code, *name;
        db::Dataset *list;
    } warehouses[] = {{"CKBM", "CKMC", &SQL_BM_CK}, {"DCCKBM", "DCCKMC", &SQL_BM_CK}, {"DRCKBM", "DRCKMC", &SQL_BM_DRCK}};
    // The three code and name pairs are tried on any header that is not a partner header; those
    // the header has no field for are skipped.
    if (m_kind.header != HeaderSection::Partner)
        for (const auto &w : warehouses)
            if (db::Field *f = SQL_ZB.FindField(QLatin1String(w.code))) {
                // Copied into locals because the handler outlives this function, while the table
                // of warehouses, and the reference w into it, end with it. The list pointer stays
                // good since it points at a dataset outside the table.
                const QString code = QLatin1String(w.code), name = QLatin1String(w.name);
                db::Dataset *list = w.list;
                f->OnChange = [this, code, name, list](db::Field &) { warehouseChanged(code, name, *list); };
            }
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("JBRBM")))
        f->OnChange = [this](db::Field &) { PersonChanged(); };
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("JSFSBM")))
        f->OnChange = [this](db::Field &) {
            if (!Audited())
                SettlementMethodChanged();
        };
    // A window without a label for the advance gets no handlers for YJS at all. The label is
    // captured by value and handed to SetDecimalFieldText together with the typed text.
    if (db::Field *f = m_window.advanceLabel.isEmpty() ? nullptr : SQL_ZB.FindField(QStringLiteral("YJS"))) {
        f->OnSetText = [label = m_window.advanceLabel](db::Field &field, const QString &t) {
            SetDecimalFieldText(field, t, label);
        };
        f->OnChange = [this](db::Field &) {
            // Spreading the advance needs settlement rows to write to, so a closed or empty SQL_JS
            // leaves the change without further effect.
            if (!Audited() && SQL_JS.Active() && !SQL_JS.IsEmpty())
                ApplyOrderSettlement(Connection(), SQL_ZB, SQL_JS);
        };
    }
    installSettlementHandlers();
}

void TDocumentForm::InstallLineFieldHandlers()
{
    applyDecimals(SQL_MX);
    AttachBcdSetText(SQL_MX);
    for (int i = 0; i < DBGridEh1->columnCount(); ++i) {
        ui::DataGridColumn &column = DBGridEh1->column(i);
        // Only date columns with no format of their own receive the session's, so a format set
        // earlier for a column is kept.
        const db::Field *f = column.field();
        if (f && f->DataType() == db::FieldType::DateTime && column.displayFormat().isEmpty())
            column.setDisplayFormat(DateFormat());
    }
    // One handler serves all these fields; the name captured by value tells lineChanged which of
    // them was edited. A field this kind of document lacks is skipped.
    for (const QString &name : arithmeticFields())
        if (db::Field *f = SQL_MX.FindField(name))
            f->OnChange = [this, name](db::Field &) { lineChanged(name); };
    // Whole packs only for a drug with a pack size, checked as decimal text first.
    if (db::Field *f = SQL_MX.FindField(QStringLiteral("JS")))
        f->OnSetText = [this](db::Field &field, const QString &text) {
            // Without a positive pack size the typed text is dropped and the field keeps its
            // value. CheckDecimalText answers true when the text must not be taken.
            if (FieldNumber(SQL_MX, "MJSL") <= 0 || CheckDecimalText(field, text))
                return;
            SetDecimalFieldText(field, text);
        };
    // An expiry only for a drug with a shelf life.
    if (db::Field *f = SQL_MX.FindField(QStringLiteral("YXQZ")))
        f->OnSetText = [this](db::Field &field, const QString &text) {
            if (FieldNumber(SQL_MX, "YXQX") <= 0)
                return;
            field.SetAsString(text);
        };
    // The typed text is not stored as the code. It starts a search, and the line gets its code
    // later from the drug record in CopyDrugColumns. The order matters: the lock on a line that
    // already has codes comes first, then the test for a supervision code, and only what is left
    // is searched as a drug.
    if (db::Field *f = SQL_MX.FindField(QStringLiteral("YPBM")))
        f->OnSetText = [this](db::Field &, const QString &text) {
            const QString code = text.trimmed();
            if (code.isEmpty())
                return;
            if (m_hasCodes && SQL_JG_JGDTB.Active() && CheckLineDrugLocked(this, SQL_MX, SQL_JG_JGDTB))
                return;
            if ((m_hasCodes || m_window.codeLookup) && IsSupervisionCode(code)) {
                // The check for a repeated code needs the document's own code rows, so a window
                // that merely looks codes up goes straight to SupervisionCodeEntered.
                if (!m_hasCodes || !CheckDocumentCodeRepeated(this, SQL_JG_JGDTB, code))
                    SupervisionCodeEntered(code);
                return;
            }
            DrugCodeTyped(code);
        };
}

// Central reaction to an edited line field. Dates go to the shelf life calculation and stop there;
// the other fields update packs or amounts, then the line's discount, then the document's totals.
// Code that fills several fields itself pauses line events first, otherwise each assignment could
// set off this arithmetic on a half-filled line.
void TDocumentForm::lineChanged(const QString &field)
{
    if (field == QLatin1String("SCRQ") || field == QLatin1String("YXQZ")) {
        if (LineEvents())
            CompleteShelfLifeDates(SQL_MX, field);
        return;
    }
    // Lines without list prices and discounts (the inventory documents') only take the amount
    // from the quantity and the price.
    const bool plain = !SQL_MX.FindField(QStringLiteral("ZK"));
    auto recalc = [&] {
        if (!plain) {
            RecalcEditedLine(field, SQL_MX, m_engine->lineEventsFlag());
            return;
        }
        if (!LineEvents() || (field != QLatin1String("SL") && field != QLatin1String("DJ")))
            return;
        // JE is itself one of the watched fields, so writing it with events live would start the
        // arithmetic again. For a quantity of 3 at a price of 2.5, 7.5 goes to RoundMoney and the
        // result into JE.
        LineEventsPaused quiet(*m_engine);
        SQL_MX.FieldByName(QStringLiteral("JE"))
            .SetAsFloat(RoundMoney(QStringLiteral("金额"), FieldNumber(SQL_MX, "SL") * FieldNumber(SQL_MX, "DJ")));
    };
    // A new quantity updates the amounts first and the packs after. An edited JS or SS runs only
    // the pack conversion in its branch, and the remaining fields run only the amounts.
    if (field == QLatin1String("SL")) {
        recalc();
        SyncPackQuantities(field, SQL_MX);
    } else if (field == QLatin1String("JS") || field == QLatin1String("SS")) {
        SyncPackQuantities(field, SQL_MX);
    } else {
        recalc();
    }
    // With events paused the totals are not touched, which is why the bulk operations in this file
    // call RecalcTotals themselves when they finish.
    if (LineEvents()) {
        lineZkje();
        RecalcTotals();
    }
}

void TDocumentForm::lineZkje()
{
    LineEventsPaused off(*m_engine);
    ApplyLineDiscount(SQL_MX);
}

// Opens the lines of a generated document for the time of the callback, during which
// lineChangeRefused answers false. The former state is put back instead of a plain false, so a
// nested call does not close the lines under the outer one, and an exception restores it too
// before going on to the caller.
void TDocumentForm::GenerateLines(const std::function<void()> &generate)
{
    const bool was = m_generatingLines;
    m_generatingLines = true;
    try {
        generate();
    } catch (...) {
        m_generatingLines = was;
        throw;
    }
    m_generatingLines = was;
}

bool TDocumentForm::lineChangeRefused() const
{
    return m_kind.generatedLines && !m_generatingLines;
}

void TDocumentForm::lineAfterInsert()
{
    m_engine->numberNewLine(m_wholeDiscount);
    // Paused only after the line has been numbered; the defaults and whatever LineAdded fills in
    // then do not run the arithmetic field by field.
    LineEventsPaused quiet(*m_engine);
    reviewLineDefaults();
    LineAdded();
}

void TDocumentForm::refreshLineName()
{
    Label_YPMC->setText(LineText(QStringLiteral("YPMC")));
    refreshReviewPanel();
}

// ---- line entry -------------------------------------------------------------------------------

void TDocumentForm::DBGridEh1Columns1EditButtonClick()
{
    if (!HeaderOpen() || Audited() || DrugPickerRefused())
        return;
    QStringList list;
    if (m_window.stockDrugPicker) {
        TChoiceYP_KC choice;
        choice.Department = DrugPickerDepartment();
        choice.Warehouse = DrugPickerWarehouse();
        choice.DocumentKind = m_kind.kind;
        choice.PriceColumn = DrugPriceColumn();
        if (!ChooseStockDrugs(choice, list))
            return;
    } else {
        // The list carries values both ways: it goes in with the partner, given only for the
        // partner kind GHS, and a flag, and comes back holding the chosen drug codes.
        list = {m_kind.partnerKind == QLatin1String("GHS") ? HeaderText(QStringLiteral("DWBM")) : QString(),
                QStringLiteral("1")};
        if (!ChooseDrugs(list))
            return;
    }
    bool first = true;
    for (const QString &code : std::as_const(list)) {
        if (code.isEmpty())
            continue;
        // The first drug goes into the current line, replacing what is there, and the following
        // ones ask for a new line. Choosing A, B and C on a line therefore puts A into it and B
        // and C below. Should A be refused on an empty line, B still takes that line, as placeDrug
        // adds none while the current one has no drug.
        SetLineDrug(code, !first);
        first = false;
    }
    RecalcTotals();
    // Back to the line being entered, in view.
    focusLineColumn(QStringLiteral("YPBM"));
    DBGridEh1->setFocus(Qt::OtherFocusReason);
}

bool TDocumentForm::InsertLineAfterCurrent()
{
    if (!SQL_MX.Active())
        return false;
    // On the last row, or with no rows, the new line goes to the end. Elsewhere the cursor first
    // moves on and the line is inserted before the row it reaches: from row 2 of 5 the new line
    // becomes row 3 and the old row 3 moves down.
    if (SQL_MX.IsEmpty() || SQL_MX.RecNo() == SQL_MX.RecordCount())
        return SQL_MX.Append();
    SQL_MX.Next();
    return SQL_MX.Insert();
}

void TDocumentForm::DrugCodeTyped(const QString &text)
{
    AddDrugLine(text, DrugLookup::Typed);
}

// The search modes differ in how exact they are. A drug already identified is sought by its code
// alone, a supervision code by part of its text, and typed or scanned text by code, barcode,
// initials or approval number together.
SqlCondition TDocumentForm::DrugLookupStatement(DrugLookup mode, const QString &text) const
{
    const db::Dialect &dialect = Connection().dialect();
    switch (mode) {
    case DrugLookup::Chosen:
    case DrugLookup::AlternativeBarcode:
    case DrugLookup::SupervisionCodeInStock:
        return TypedDrugQuery(dialect, text, TypedCode, true);
    case DrugLookup::SupervisionCode:
        // Only the first seven characters of the supervision code are compared, anywhere within
        // the ID column, so 81234567890123456789 searches for %8123456%. Several drugs may match,
        // and findDrug then leaves the choice to PickDrugRow.
        return SqlCondition(QStringLiteral("select * from BM_YP where %1 and QY_FLAG=? order by LB,BM")
                                .arg(dialect.likeTest(QStringLiteral("ID"))),
                            {QLatin1Char('%') + LikeEscaped(text.left(7)) + QLatin1Char('%'), QStringLiteral("T")});
    case DrugLookup::Typed:
    case DrugLookup::Scanned:
        break;
    }
    return TypedDrugQuery(dialect, text, TypedCode | TypedBarcode | TypedInitials | TypedApproval, true);
}

// On true the dataset is open on the drug to use. On false the user has been told or has declined,
// so callers give no message of their own.
bool TDocumentForm::findDrug(const QString &text, DrugLookup mode, db::Dataset &drug)
{
    drug.SetConnection(&Connection());
    const SqlCondition q = DrugLookupStatement(mode, text);
    drug.SetSQL(q.sql);
    drug.SetParams(q.params);
    drug.Open();
    DrugLookupOpened(drug);
    // DrugLookupOpened has run by now, so emptiness is judged on whatever that hook left in the
    // dataset. Windows that do not offer a new drug end here with a warning.
    if (drug.IsEmpty() && !m_window.offerNewDrug) {
        ShowMsgBox(this,
                   m_window.noDrugNamesText ? NoDrugMatching(ShownTypedText(text))
                                          : NoneMatching(QStringLiteral("药品")),
                   kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    if (drug.IsEmpty()) {
        if (ShowMsgBox(this, QStringLiteral("无符合条件的药品,您打算现在添加吗?"), QStringLiteral("提示"),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
            != IDYES)
            return false;
        QStringList list{kAddNewDrugMarker, QStringLiteral("0")};
        if (!ChooseDrugs(list) || list.value(0).isEmpty())
            return false;
        // The added drug is looked up again by its code.
        drug.Close();
        // The user's original text may not find the new drug, so the second search uses the code
        // the dialog returned, and its result is final: no second offer follows if it finds
        // nothing.
        const SqlCondition added = DrugLookupStatement(DrugLookup::Chosen, list.value(0));
        drug.SetSQL(added.sql);
        drug.SetParams(added.params);
        drug.Open();
        return !drug.IsEmpty();
    }
    // PickDrugRow answers true when no row was taken, hence the negation.
    return !PickDrugRow(drug, DrugPriceColumn());
}

// True means refused, with the reason already shown for the checks made here. The checks run from
// the business scopes through the approval's date to CheckDrugApproval, and the first failure ends
// them.
bool TDocumentForm::gspDrugRefused(const db::Dataset &drug)
{
    const db::Field *category = drug.FindField(QStringLiteral("JYFL"));
    const QString scope = category ? category->AsString() : QString();
    // A drug without a category passes both scope checks, and so does any drug against a scope
    // that is empty.
    if (!scope.isEmpty()) {
        if (!m_deptScope.isEmpty() && !m_deptScope.contains(scope)) {
            WarnUser(this, QStringLiteral("该药品不属于本企业的经营范围！"));
            return true;
        }
        if (!m_partnerScope.isEmpty() && !m_partnerScope.contains(scope)) {
            WarnUser(this, QStringLiteral("该药品不属于当前供货商的经营范围！"));
            return true;
        }
    }
    // A date that cannot be read restricts nothing.
    if (const db::Field *valid = drug.FindField(QStringLiteral("PWXQ"))) {
        const QDate until = db::convert::toDateTime(valid->Value()).date();
        // The last day still counts: an approval valid until the current date is accepted, and one
        // that ended the day before is refused.
        if (until.isValid() && until < Session().CurrentRQ) {
            WarnUser(this, QStringLiteral("该药品批准文件的效期已过！"));
            return true;
        }
    }
    const db::Field *enforce = drug.FindField(QStringLiteral("SY_FLAG"));
    return CheckDrugApproval(drug.FieldByName(QStringLiteral("BM")).AsString(),
                             enforce && enforce->AsString() == QLatin1String("T"));
}

bool TDocumentForm::placeDrug(const db::Dataset &drug, bool newLine)
{
    // Checked before any line is added, so that a refused drug leaves the lines as they were.
    if (m_window.gspDrugChecks && gspDrugRefused(drug))
        return false;
    if (DrugRefused(drug))
        return false;
    // A line is added only if the current one already holds a drug, so a blank line waiting for
    // entry is filled instead of being left behind.
    if (newLine && !LineText(QStringLiteral("YPBM")).isEmpty() && !InsertLineAfterCurrent())
        return false;
    FillLineFromDrug(drug);
    return true;
}

// The common way in for typed, chosen and scanned drugs: find the drug, check and place it, then
// record the supervision code if one led to it. It returns false without filling a line when any
// step before that refuses. Totals and posting are left to the caller.
bool TDocumentForm::AddDrugLine(const QString &text, DrugLookup mode, bool appendLine)
{
    auto refused = [&] {
        if (mode == DrugLookup::Typed)
            SendKeyChord(0x10, 0x09); // Shift+Tab: back to the code cell
        return false;
    };
    if (!HeaderOpen() || Audited() || LineEntryRefused())
        return refused();
    db::Dataset drug;
    if (!findDrug(text, mode, drug))
        return refused();
    // Scans and supervision codes ask for a line of their own. A typed or chosen drug stays in the
    // current line unless the caller passes appendLine.
    const bool newLine = appendLine || (mode != DrugLookup::Chosen && mode != DrugLookup::Typed);
    if (!placeDrug(drug, newLine))
        return refused();
    // Has to follow placeDrug, because the code is recorded against the line that was just filled.
    // Here text is the supervision code itself, not a drug code.
    if ((mode == DrugLookup::SupervisionCode || mode == DrugLookup::SupervisionCodeInStock) && m_hasCodes)
        AddSupervisionCode(SQL_ZB, SQL_MX, SQL_JG_JGDTB, m_kind.codesKind(), HeaderText(QStringLiteral("ID")),
                           HeaderText(m_kind.departmentColumn()), text, m_kind.codeDirection);
    return true;
}

QString TDocumentForm::ChooseReferenceDocument(const QString &headerTable, const QString &caption, int mode,
                                              bool anyPartner)
{
    db::Dataset list;
    forms::TFormCX_CKDJ picker(this, m_owningDept, anyPartner ? QString() : HeaderText(QStringLiteral("DWBM")),
                               headerTable, caption, list, mode);
    ui::runModal(picker);
    return picker.ChosenNumber();
}

// The line is added before the batch is asked for, so a failed or empty answer still leaves a
// usable line whose batch and dates can be typed by hand.
void TDocumentForm::EnterInboundCode(const QString &code, const QString &dataType)
{
    if (!AddDrugLine(code, DrugLookup::SupervisionCode))
        return;
    QString batch, made, expires;
    bool answered = false;
    try {
        answered = QuerySupervisionBatch(code, dataType, batch, made, expires);
    } catch (const HttpError &e) {
        WarnUser(this, e.message());
    }
    if (answered) {
        // SCRQ and YXQZ are watched fields. With events live, setting the first would let
        // CompleteShelfLifeDates work on the other; paused, both dates stand as they were
        // answered.
        LineEventsPaused quiet(*m_engine);
        SetFieldText(SQL_MX, "SCPH", batch);
        SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetAsString(made);
        SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetAsString(expires);
        if (SQL_JG_JGDTB.Locate(QStringLiteral("CODE"), {code}))
            SetFieldText(SQL_JG_JGDTB, "SCPH", batch);
    }
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
    RecalcTotals();
}

bool TDocumentForm::DepartmentMissing()
{
    // CheckFilled reports true when the value is missing, so a true result here means the caller
    // has to stop.
    if (!CheckFilled(this, HeaderText(m_kind.departmentColumn()), QStringLiteral("部门")))
        return false;
    if (DBLookupComboboxEh_BM)
        DBLookupComboboxEh_BM->setFocus();
    return true;
}

// Builds a drug search that carries the department's available stock as SL. The parameters are
// positional and must be added in the order their marks appear in the text: department, warehouse
// if given, the search value or values, the enabled flag and finally the batch flag. A new
// condition needs its parameter at the matching place.
SqlCondition StockDrugCondition(const db::Dialect &dialect, const QString &owningDepartment, DrugLookup mode,
                                const QString &typed, bool unreservedOnly, const QString &scannedDrug, bool codesOnly,
                                const QString &warehouse)
{
    const bool negative = Settings().AllowNegativeStock;
    // The stock sum per found drug through the stock rows' drug index, so that a scan never
    // groups the department's whole stock.
    QString sql = QStringLiteral("select * from (select Y.*,(select sum(K.KYSL) from KC_KCDTB K where K.YPBM=Y.BM"
                                 " and K.BMBM=?");
    QVariantList params{owningDepartment};
    if (!warehouse.isEmpty()) {
        sql += QStringLiteral(" and K.CKBM=?");
        params << warehouse;
    }
    // When negative stock is allowed no row is filtered by quantity, and unreservedOnly then has
    // no effect either.
    if (!negative)
        sql += unreservedOnly ? QStringLiteral(" and K.KYSL>0 and (K.YDSL=0 or K.YDSL is null)")
                              : QStringLiteral(" and K.KYSL>0");
    sql += QStringLiteral(") as SL from BM_YP Y where ");
    switch (mode) {
    case DrugLookup::Chosen:
    case DrugLookup::AlternativeBarcode:
        sql += QStringLiteral("Y.BM=?");
        params << typed;
        break;
    // The typed text is a supervision code in this mode, so the comparison uses the drug that the
    // caller had already found for it.
    case DrugLookup::SupervisionCodeInStock:
        sql += QStringLiteral("Y.BM=?");
        params << scannedDrug;
        break;
    case DrugLookup::SupervisionCode:
        sql += dialect.likeTest(QStringLiteral("Y.ID"));
        params << QLatin1Char('%') + LikeEscaped(typed.left(7)) + QLatin1Char('%');
        break;
    case DrugLookup::Typed:
    case DrugLookup::Scanned: {
        // The shared typed look-up, which also finds nothing for a text longer than the columns.
        const unsigned columns = codesOnly ? unsigned(TypedCode | TypedBarcode)
                                           : unsigned(TypedCode | TypedBarcode | TypedInitials | TypedApproval);
        // The columns are qualified with the alias of the drug table. With codesOnly, initials and
        // approval numbers are left out of the search.
        const SqlCondition found = TypedTextCondition(dialect, typed, columns, QStringLiteral("Y."));
        sql += found.sql;
        params << found.params;
        break;
    }
    }
    sql += QStringLiteral(" and Y.QY_FLAG=?) Y");
    params << QStringLiteral("T");
    // A drug with no matching stock rows has a null sum, which fails the comparison with 0. It is
    // still listed if its CB_FLAG is N, so a drug with SL null and flag N stays while one with SL
    // null and any other flag drops out.
    if (!negative) {
        sql += QStringLiteral(" where (Y.SL>0 or Y.CB_FLAG=?)");
        params << QStringLiteral("N");
    }
    sql += QStringLiteral(" order by Y.LB,Y.BM");
    return SqlCondition(sql, params);
}

SqlCondition TDocumentForm::StockDrugStatement(DrugLookup mode, const QString &typed, bool unreservedOnly) const
{
    return StockDrugCondition(Connection().dialect(), m_owningDept, mode, typed, unreservedOnly, m_scanDrug);
}

// Prefers what the stock records know about the code. If an audited row with state 1 exists, it
// names drug and batch exactly; otherwise the drug is sought by part of the code and the batch is
// asked from the service.
void TDocumentForm::EnterStockCode(const QString &code, const QString &dataType)
{
    QSqlQuery q = Connection().query(QStringLiteral("select YPBM,SCPH from JG_JGDTB where CODE=? and ZT=1 and SH=?")
                                         + Connection().dialect().limit(1),
                                     {code, QStringLiteral("T")});
    DrugLookup mode = DrugLookup::SupervisionCode;
    if (q.next()) {
        mode = DrugLookup::SupervisionCodeInStock;
        // Set before AddDrugLine runs, since StockDrugStatement takes no drug argument and reads
        // this member.
        m_scanDrug = q.value(0).toString();
        m_scanBatch = q.value(1).toString();
    } else {
        QString batch, made, expires;
        try {
            if (QuerySupervisionBatch(code, dataType, batch, made, expires))
                m_scanBatch = batch;
        } catch (const HttpError &e) {
            WarnUser(this, e.message());
        }
    }
    // Both values have been copied out by now, so the result can be released before AddDrugLine
    // runs statements of its own.
    q.finish();
    const bool added = AddDrugLine(code, mode);
    // Cleared before the result is tested, so that a refused drug does not leave its code and
    // batch behind for the next scan.
    m_scanDrug.clear();
    m_scanBatch.clear();
    if (!added)
        return;
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
    RecalcTotals();
}

bool TDocumentForm::SetLineDrug(const QString &code, bool newLine)
{
    return AddDrugLine(code, DrugLookup::Chosen, newLine);
}

// Turns the current line into a fresh line for the drug: master data, tax rate, a quantity of 1
// with matching packs, and a warehouse. Events stay paused for the whole of it, so anything that
// normally follows from an edit has to be called explicitly.
void TDocumentForm::FillLineFromDrug(const db::Dataset &drug)
{
    if (!SQL_MX.Active())
        return;
    LineEventsPaused off(*m_engine);
    CopyDrugColumns(drug);
    double rate = drug.FindField(QStringLiteral("RT")) ? drug.FieldByName(QStringLiteral("RT")).AsFloat() : 0;
    // A rate of 0 counts as not given. With a default of 13 a drug whose RT is 0 gets 13, while a
    // drug with 9 keeps 9.
    if (sameValue(rate, 0) && Settings().DefaultTaxRate > 0)
        rate = Settings().DefaultTaxRate;
    if (db::Field *f = fieldOf(SQL_MX, "RT"))
        f->SetAsFloat(rate);
    if (db::Field *f = fieldOf(SQL_MX, "SL"))
        f->SetAsFloat(1);
    // Needed because the assignment of SL above happens with events paused and cannot be relied on
    // to bring the packs along.
    SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    if (m_window.warehouses && fieldOf(SQL_MX, "CKBM")) {
        // The warehouse comes from the first source that has one: the form's default, then the one
        // found for the department and the drug's CCTJ, then the last one used. If all are empty
        // the field is set to empty.
        QString code = m_defaultWhCode, name = m_defaultWhName;
        if (code.isEmpty()) {
            const db::Field *condition = drug.FindField(QStringLiteral("CCTJ"));
            GetDefaultWarehouse(code, name, m_owningDept, condition ? condition->AsString() : QString());
        }
        if (code.isEmpty()) {
            code = m_lastWhCode;
            name = m_lastWhName;
        }
        SQL_MX.FieldByName(QStringLiteral("CKBM")).SetAsString(code);
        if (db::Field *f = fieldOf(SQL_MX, "CKMC"))
            f->SetAsString(name);
    }
    refreshLineName();
}

void TDocumentForm::SetLineWarehouse(const QString &code, const QString &name)
{
    SetFieldText(SQL_MX, "CKBM", code);
    SetFieldText(SQL_MX, "CKMC", name);
}

void TDocumentForm::LineWarehouseTyped(const QString &typed)
{
    // A warehouse is accepted only on a line that has a drug. A typed text that matches no enabled
    // warehouse opens the chooser, and cancelling that leaves the line as it was.
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    QString code, name;
    if (FindEnabledWarehouse(m_owningDept, typed, code, name) || ChooseWarehouse(code, name, m_owningDept))
        SetLineWarehouse(code, name);
}

// Runs an import and completes its lines with events paused, then totals once. The inner block
// matters: it ends the pause before the final RecalcTotals.
void TDocumentForm::ImportDocumentLines(const std::function<void()> &runImport, double discount)
{
    if (!HeaderOpen() || Audited())
        return;
    const int before = SQL_MX.RecordCount();
    {
        LineEventsPaused quiet(*m_engine);
        try {
            // An exception is shown but does not end the work, since rows that arrived before it
            // still have to be completed. Whether anything arrived is judged by the row count
            // alone.
            runImport();
        } catch (const std::exception &e) {
            WarnUser(this, QString::fromUtf8(e.what()));
        }
        if (SQL_MX.RecordCount() == before) {
            RecalcTotals();
            return;
        }
        BusyCursor wait;
        const int current = SQL_MX.RecNo();
        // Walks the whole table, including lines that were there before the import. Those are
        // mostly unaffected, because completion fills in what is missing. Rows with neither code
        // nor barcode cannot be looked up and are passed over.
        for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
            SQL_MX.SetRecNo(row);
            if (!FieldText(SQL_MX, "YPBM").isEmpty() || !FieldText(SQL_MX, "YPTM").isEmpty())
                completeImportedLine(discount);
        }
        if (current > 0)
            SQL_MX.SetRecNo(current);
    }
    RecalcTotals();
}

void TDocumentForm::completeImportedLine(double discount)
{
    db::Dataset drug(&Connection());
    // The code takes precedence, and the barcode is used only on a line without one. If no drug is
    // found, the line still goes through CompleteImportedLine with an empty drug dataset.
    const bool byCode = !FieldText(SQL_MX, "YPBM").isEmpty();
    drug.SetSQL(byCode ? QStringLiteral("select * from BM_YP where BM=?") : QStringLiteral("select * from BM_YP where TM=?"));
    drug.SetParams({byCode ? FieldText(SQL_MX, "YPBM") : FieldText(SQL_MX, "YPTM")});
    drug.Open();
    bool packSizeTaken = false;
    if (!drug.IsEmpty()) {
        const struct
        {
            const char *line;
            const char *column;
        } copied[] = {{"YPBM", "BM"}, {"YPTM", "TM"},   {"YPMC", "MC"},   {"YPGG", "GG"},   {"JXMC", "JXMC"},
                      {"CDMC", "CDMC"}, {"SCCJ", "SCCJ"}, {"PZWH", "PZWH"}, {"YXFL", "YXFL"}, {"YXQX", "YXQX"},
                      {"JLDW", "JLDW"}, {"MJSL", "MJSL"}, {"CB", "CB_FLAG"}, {"JG", "JG_FLAG"}};
        for (const auto &c : copied) {
            db::Field *target = fieldOf(SQL_MX, c.line);
            // A figure the import left at 0 (a pack size, a shelf life) is as missing as an empty text.
            const bool missing = target && (target->IsNull() || target->AsString().isEmpty()
                                            || (target->DataType() != db::FieldType::String && isZero(target->AsFloat(), 4)));
            // Values that came with the import win over the drug record. A line with MJSL 0 takes
            // 20 from a drug with pack size 20, but one imported with 10 keeps 10.
            if (missing) {
                target->SetValue(drug.FieldByName(QLatin1String(c.column)).Value());
                // Remembered because packs imported without a pack size cannot be relied on; the
                // next step then derives them again from the quantity.
                packSizeTaken = packSizeTaken || qstrcmp(c.line, "MJSL") == 0;
            }
        }
    }
    CompleteImportedLine(drug, packSizeTaken, discount);
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
}

void TDocumentForm::CompleteImportedLine(const db::Dataset &drug, bool packSizeTaken, double discount)
{
    if (m_window.warehouses && fieldOf(SQL_MX, "CKBM")) {
        if (FieldText(SQL_MX, "CKBM").isEmpty()) {
            QString code = m_defaultWhCode, name = m_defaultWhName;
            if (code.isEmpty())
                GetDefaultWarehouse(code, name, m_owningDept, FieldText(drug, "CCTJ"));
            if (code.isEmpty()) {
                code = m_lastWhCode;
                name = m_lastWhName;
            }
            SetFieldText(SQL_MX, "CKBM", code);
            if (fieldOf(SQL_MX, "CKMC"))
                SetFieldText(SQL_MX, "CKMC", name);
        }
        // Looked up after the warehouse has been settled, since the location depends on it. A
        // location that came with the line is kept.
        if (fieldOf(SQL_MX, "HWBH") && FieldText(SQL_MX, "HWBH").isEmpty())
            SetFieldText(SQL_MX, "HWBH",
                         GetGoodsLocation(m_owningDept, FieldText(SQL_MX, "CKBM"), FieldText(SQL_MX, "YPBM"), QString(),
                                          FieldText(drug, "HWBH"), 1));
    }
    // Packs follow the quantity when none came or the pack size came only now; the quantity
    // follows the packs when only they came.
    const double packs = FieldNumber(SQL_MX, "JS") + FieldNumber(SQL_MX, "SS");
    // With SL 40, no packs and a pack size of 20, the packs are derived from the 40. With SL 0 and
    // JS 2, the quantity is derived from the packs. If both came along with a pack size, neither
    // is changed.
    if (FieldNumber(SQL_MX, "SL") > 0 && (isZero(packs, 4) || packSizeTaken))
        SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    else if (isZero(FieldNumber(SQL_MX, "SL"), 4) && packs > 0)
        SyncPackQuantities(QStringLiteral("SS"), SQL_MX);
    const auto reprice = [&] {
        RecalcLinePrices(QStringLiteral("JJ"), SQL_MX, true, discount, Settings().DefaultTaxRate);
    };
    if (isZero(SQL_MX.FieldByName(TrackedPriceColumn()).AsFloat(), 4)) {
        // GZJ is preferred and JJ is used when it is 0. The price is written with events paused by
        // the import, so the repricing has to be started by hand.
        double price = FieldNumber(drug, "GZJ");
        if (isZero(price, 4))
            price = FieldNumber(drug, "JJ");
        SQL_MX.FieldByName(TrackedPriceColumn()).SetAsFloat(price);
        reprice();
    }
    // An imported amount is kept and only its missing total is added: JE 100 and SE 13 give HJ
    // 113. A line without an amount is calculated from its price instead.
    if (!isZero(FieldNumber(SQL_MX, "JE"), 4) && isZero(FieldNumber(SQL_MX, "HJ"), 4))
        SQL_MX.FieldByName(QStringLiteral("HJ"))
            .SetAsFloat(RoundMoney(QStringLiteral("价税合计"), FieldNumber(SQL_MX, "JE") + FieldNumber(SQL_MX, "SE")));
    else if (isZero(FieldNumber(SQL_MX, "JE"), 4))
        reprice();
}

void TDocumentForm::CopyDrugColumns(const db::Dataset &drug)
{
    LineEventsPaused off(*m_engine);
    auto copy = [&](const char *line, const char *column) {
        // Line tables differ between document kinds, so a pair is copied only if both sides have
        // the field.
        db::Field *target = fieldOf(SQL_MX, line);
        const db::Field *source = drug.FindField(QLatin1String(column));
        if (target && source)
            target->SetValue(source->Value());
    };
    copy("YPBM", "BM");
    copy("YPTM", "TM");
    copy("YPMC", "MC");
    copy("YPGG", "GG");
    for (const char *same : {"JXMC", "CDMC", "SCCJ", "PZWH", "YXFL", "YXQX", "JLDW", "MJSL"})
        copy(same, same);
    copy("CB", "CB_FLAG");
    copy("JG", "JG_FLAG");
    // Batch and dates belonged to whatever drug stood in the line before and would be wrong for
    // the new one.
    for (const char *cleared : {"SCPH", "SCRQ", "YXQZ"})
        if (db::Field *f = fieldOf(SQL_MX, cleared))
            f->Clear();
}

// One box takes several kinds of input, told apart by trying them in a fixed order: a plus sign
// with a number, a price, a settlement method's short code, a supervision code, and last a drug.
// Moving a branch changes what an ambiguous text means.
void TDocumentForm::Edit_CodebarKeyPress()
{
    if (!m_window.barcodeBox || !HeaderOpen())
        return;
    const QString text = Edit_Codebar->text().trimmed();
    if (text.isEmpty()) {
        focusNextChild();
        return;
    }
    // Emptied before the text is handled, so the box is ready for the next scan even if this one
    // fails or opens a dialog.
    Edit_Codebar->clear();
    // A price only where the operator may type one; elsewhere a decimal is scanned as a barcode.
    const ui::DataGridColumn *price = DBGridEh1->columnByField(QStringLiteral("DJ"));
    // A grid without a DJ column counts as one where a price may be typed.
    const bool priceTyped = IsDecimalText(text) && !(price && price->isReadOnly());
    try {
        if (IsPlusNumber(text)) {
            // Plus input changes the current line: +5 passes 5 to PlusQuantityEntered. With no
            // lines the input is used up without effect, as is a price.
            if (!SQL_MX.IsEmpty())
                PlusQuantityEntered(text.mid(1));
        } else if (priceTyped) {
            if (!SQL_MX.IsEmpty())
                SQL_MX.FieldByName(QStringLiteral("DJ")).SetText(text);
        } else if (m_kind.settlementRows && SQL_BM_JSFS.Active() && LocateShortCode(text, SQL_BM_JSFS)) {
            SQL_ZB.FieldByName(QStringLiteral("JSFSBM"))
                .SetAsString(SQL_BM_JSFS.FieldByName(QStringLiteral("BM")).AsString());
        } else if ((m_hasCodes || m_window.codeLookup) && IsSupervisionCode(text)) {
            if (!m_hasCodes || !CheckDocumentCodeRepeated(this, SQL_JG_JGDTB, text)) {
                // Tells the code handling that the entry came from this box; the former value
                // returns when the block is left, also by an exception.
                const QScopedValueRollback<bool> box(m_codeFromBarcodeBox, true);
                SupervisionCodeEntered(text);
            }
        } else {
            // The drug is found first: a scan that finds none, or a drug refused, adds no line.
            const QVariant alternative =
                Connection().scalar(QStringLiteral("select YPBM from YP_YPDM where YPTM=?"), {text});
            // A barcode listed in YP_YPDM stands for another drug code, so from here the search
            // goes by that code and not by the scanned text.
            if (!alternative.isNull() && !alternative.toString().isEmpty())
                AddDrugLine(alternative.toString(), DrugLookup::AlternativeBarcode);
            else
                AddDrugLine(text, DrugLookup::Scanned);
            RecalcTotals();
        }
    } catch (const db::Abort &) {
    } catch (const std::exception &e) {
        WarnUser(this, ReasonOf(e));
    }
}

void TDocumentForm::PlusQuantityEntered(const QString &quantity)
{
    SQL_MX.FieldByName(m_window.typedQuantity).SetText(quantity);
}

void TDocumentForm::DeleteLine()
{
    if (!SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    try {
        SQL_MX.Delete();
    } catch (const std::exception &e) {
        WarnUser(this, ReasonOf(e));
    }
}

void TDocumentForm::DBGridEh1DblClick()
{
    if (HeaderOpen())
        ShowDrugPicture(LineText(QStringLiteral("YPBM")), m_owningDept);
}

void TDocumentForm::EditLineCodes()
{
    if (!m_hasCodes || !SQL_JG_JGDTB.Active() || SQL_MX.IsEmpty() || LineText(QStringLiteral("YPBM")).isEmpty())
        return;
    // In direction 2 only a line whose JG field is true has codes to edit, and one with CB equal
    // to A must have its batch number before the dialog opens.
    if (m_kind.codeDirection == QLatin1String("2")) {
        const db::Field *supervised = fieldOf(SQL_MX, "JG");
        if (!supervised || !supervised->AsBoolean())
            return;
        if (LineText(QStringLiteral("CB")) == QLatin1String("A") && LineText(QStringLiteral("SCPH")).isEmpty()) {
            WarnUser(this, QStringLiteral("请先输入[生产批号]！"));
            return;
        }
    }
    if (m_kind.codeDirection == QLatin1String("1")) {
        TFormInputJGBM1 dialog(this, SQL_ZB, SQL_MX, SQL_JG_JGDTB, m_kind.codesKind(), m_kind.codeDataType);
        ui::runModal(dialog);
    } else {
        TFormInputJGBM2 dialog(this, SQL_ZB, SQL_MX, SQL_JG_JGDTB, m_kind.codesKind());
        ui::runModal(dialog);
    }
    // Runs after either dialog however it was closed, as the codes edited there can affect the
    // lines.
    RecalcTotals();
}

void TDocumentForm::ApplyWholeDiscount(double discount)
{
    if (!SQL_MX.Active())
        return;
    {
        // Paused so that setting ZK does not run the arithmetic and the totals for each row. The
        // loop calls the two steps it needs itself, and the totals follow once at the end.
        LineEventsPaused off(*m_engine);
        const int current = SQL_MX.RecNo();
        for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
            SQL_MX.SetRecNo(row);
            if (LineText(QStringLiteral("YPBM")).isEmpty())
                continue;
            SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(discount);
            RecalcLinePrices(QStringLiteral("ZK"), SQL_MX, false, 0, 0);
            lineZkje();
        }
        // The loop moves the dataset's cursor, so the operator's row is restored; a row number of
        // 0 means there was none to go back to.
        if (current > 0)
            SQL_MX.SetRecNo(current);
    }
    RecalcTotals();
}

} // namespace lumora::documents
