/*
 * Keeps one counter sale slip open in a document engine and carries each entry from typed or
 * scanned text to line figures and header totals. Entry comes in through the slip's own methods
 * and through text and change handlers put on the line fields; both work on the same current line
 * and then recompute the totals. Steps that write several line columns do so with line events
 * paused, so that their own writes do not start the handlers again. The department, customer
 * terms, doses and schemes are held as members and handed to the sales functions in a freshly
 * built PromotionSlip. A slip has to be loaded first, and entry methods such as setQuantity and
 * enterLine return without effect when none is open or it is already posted.
 */
#include "retail/counter/counter_slip.h"

#include "core/figures/line_arithmetic.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/form_routines.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/typed_lookups.h"
#include "core/printing/print_format.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/session/texts.h"
#include "core/trade/incompatibility.h"
#include "core/pickers/pickers.h"
#include "core/trade/supervision.h"
#include "forms/documents/frame.h"
#include "forms/documents/kinds.h"
#include "platform/db/connection.h"
#include "schema/catalog.h"
#include "sales/lines/dataset_helpers.h"
#include "sales/slip/payment.h"
#include "sales/slip/slip_hooks.h"

#include <QSqlQuery>

namespace lumora::retail {

using namespace sales::detail;
using core::Session;
using core::Settings;

namespace {

const QString kEphedrine = sales::kEphedrineClass;

// Trims both codes and ignores case, so " ab1" equals "AB1 "; two blank codes are equal as well.
bool sameCode(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// The cast goes by number, so the enumerators of EntryMode and DrugLookup must keep matching
// values; adding or moving one on a single side would silently change how findDrug searches.
documents::DrugLookup lookupOf(EntryMode mode)
{
    return static_cast<documents::DrugLookup>(static_cast<int>(mode));
}

} // namespace

// The core picker takes code, name and then department, while this method has the department
// first; three strings in the wrong order would still compile.
bool CounterWindows::chooseWarehouse(const QString &department, QString &code, QString &name)
{
    return core::ChooseWarehouse(code, name, department);
}

// The customer, pair and drug datasets are given the connection's address, so the connection must
// outlive the slip. FindDocumentKind's result is dereferenced at once, which makes a registered
// sales slip kind a precondition.
CounterSlip::CounterSlip(db::Connection &connection, std::unique_ptr<documents::DocumentHooks> hooks,
                         CounterWindows &windows)
    : m_connection(connection),
      m_windows(windows),
      m_engine(std::make_unique<documents::DocumentEngine>(*documents::FindDocumentKind(sales::kSalesSlipKind),
                                                           connection, std::move(hooks))),
      m_customer(&connection),
      m_pairs(&connection),
      m_drugs(&connection)
{
    core::OpenIncompatibilityList(m_pairs);
    // The insurance record becomes a further dataset of the document, keyed by DJID and DJLX. Just
    // its query and update table are set here; openInsuranceRecord binds the number and opens it
    // once a slip is known.
    db::Dataset &insurance =
        m_engine->addDocumentDataset(QStringLiteral("YB_JSXX"), QStringLiteral("DJID"), QStringLiteral("DJLX"));
    insurance.SetSQL(QStringLiteral("select * from YB_JSXX where DJLX=? and DJID=?"));
    insurance.SetUpdateTable(QStringLiteral("YB_JSXX"));
}

void CounterSlip::openInsuranceRecord(const QString &number)
{
    db::Dataset &insurance = m_engine->documentDataset(QStringLiteral("YB_JSXX"));
    insurance.Close();
    // The values follow the order of the marks in the query, DJLX first and DJID second, which is
    // the reverse of the key names given to addDocumentDataset.
    insurance.SetParams({sales::kSalesSlipKind, number});
    insurance.Open();
}

CounterSlip::~CounterSlip() = default;

// Built anew before each use, because doses, customer terms or the last warehouse may have changed
// since the last one. It points at this slip's connection, header and lines, and its appendLine
// calls back into this object, so it must not be kept longer than the slip. Its department is the
// owning one, not the code on the header.
sales::PromotionSlip CounterSlip::promotionSlip()
{
    sales::PromotionSlip s;
    s.connection = &m_connection;
    s.header = &header();
    s.lines = &lines();
    s.appendLine = [this] { return appendLine(); };
    s.schemes = m_schemes;
    s.department = m_owning;
    s.date = Session().CurrentRQ;
    s.member = m_member;
    s.priceColumn = m_priceColumn;
    s.customerDiscount = m_defaultDiscount;
    s.surcharge = m_surcharge;
    s.doses = m_doses;
    s.lastPrice = m_options.lastPrice;
    s.defaultWarehouse = m_defaultWarehouse;
    s.defaultWarehouseName = m_defaultWarehouseName;
    s.lastWarehouse = m_lastWarehouse;
    s.lastWarehouseName = m_lastWarehouseName;
    s.allowNegativeStock = Settings().AllowNegativeStock;
    return s;
}

// One dose gives the plain word; 7 doses give the word, a carriage return and "(7付)", so the dose
// count stands apart from the caption.
QString DoseQuantityLabel(double doses)
{
    if (doses == 1)
        return QStringLiteral("数量");
    return QStringLiteral("数量\r(") + QString::number(doses) + QStringLiteral("付)");
}

// Recomputes the lines from the quantity per dose XS, which itself stays as it is. With XS 2,
// price DJ 10, tax rate RT 13 and 3 doses, SL becomes 6, JE 60, SE 7.8 and HJ 67.8. Totals are not
// touched here, so the caller recomputes them, as setDoses does.
void ApplyDosesToLines(db::Dataset &lines, double doses)
{
    // The loop moves the cursor over the rows, so the current row is kept for the user's place in
    // the grid.
    KeepRecNo keep(lines);
    const int quantityDecimals = Settings().QtyDecimals;
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        db::Dataset &l = lines;
        const double sl =
            core::RoundValue(quantityDecimals, QStringLiteral("实际数量(数量×付数)"), number(l, "XS") * doses);
        // The amount is taken from the already rounded quantity and the tax from the already
        // rounded amount, so the figures stored on a line agree with one another.
        const double je = core::RoundValue(Settings().AmountDecimals, QStringLiteral("金额"), number(l, "DJ") * sl);
        const double se = core::RoundMoney(QStringLiteral("税额"), number(l, "RT") * je / 100);
        setFigure(l, "SL", sl);
        setFigure(l, "JE", je, 2);
        setFigure(l, "SE", se, 2);
        setFigure(l, "HJ", core::RoundMoney(QStringLiteral("价税合计"), se + je), 2);
        postIfEditing(l);
    }
}

// Gives the decimal fields a handler that reads typed text as a figure and names the field by its
// schema caption, so that a message can use the caption rather than the column name.
void AttachLineFigureEntry(db::Dataset &lines)
{
    core::AttachBcdSetText(
        lines,
        [](db::Field &f, const QString &t) {
            core::SetDecimalFieldText(f, t, schema::columnInfo(f.DataSet().UpdateTable(), f.Name()).caption);
        },
        nullptr);
}

// The chooser opens just when the typed text finds no enabled warehouse of the department. An
// empty chooser or a cancelled choice gives false, and callers then leave the line alone.
bool ResolveTypedWarehouse(const QString &department, const QString &typed,
                           const std::function<bool(QString &, QString &)> &choose, QString &code, QString &name)
{
    return core::FindEnabledWarehouse(department, typed, code, name) || (choose && choose(code, name));
}

void PutLineWarehouse(db::Dataset &l, const QString &code, const QString &name)
{
    if (l.State() == db::DatasetState::Browse)
        l.Edit();
    // The code must be written before the name: writing CKMC starts warehouseChosen, which reads
    // both columns. In the other order the new name would be remembered together with the former
    // code.
    l.FieldByName(QStringLiteral("CKBM")).SetAsString(code);
    l.FieldByName(QStringLiteral("CKMC")).SetAsString(name);
    postIfEditing(l);
}

// Code and name are overwritten in each case, so a caller's earlier values do not survive. The
// administrator's login ends with both blank when the department is empty or has nobody in that
// post.
void NewSlipSalesperson(db::Connection &connection, const QString &department, QString &code, QString &name)
{
    code = Session().OperatorCode;
    name = Session().OperatorName;
    if (!core::IsAdminLogin())
        return;
    // The built-in administrator sells for nobody: the department's first salesperson.
    code.clear();
    name.clear();
    if (department.isEmpty())
        return;
    db::Dataset people(&connection);
    core::OpenEmployeeList(people, department, QStringLiteral("销售岗"), QString());
    if (!people.IsEmpty()) {
        people.First();
        code = people.FieldByName(QStringLiteral("BM")).AsString();
        name = people.FieldByName(QStringLiteral("MC")).AsString();
    }
}

QString CounterSlip::quantityLabel() const
{
    return DoseQuantityLabel(m_doses);
}

// ---- loading ------------------------------------------------------------------------------------

CounterSlip::Load CounterSlip::load(const QString &slipNumber, bool canAdd, bool seeAll)
{
    // The former slip's state goes before anything is looked up, so a blank or refused number
    // leaves no member flag, card, scope or totals behind.
    m_engine->close();
    m_customer.Close();
    m_member = m_doublePoints = false;
    m_memberCard.clear();
    m_scope.clear();
    m_totals = {};
    if (slipNumber.trimmed().isEmpty())
        return Load::Nothing;
    // A true answer means the number is stored. A number that is not found falls through to the
    // part that creates a new slip.
    if (m_engine->open(slipNumber.trimmed())) {
        // The operator's name can be compared with ZDR just after the header is open, hence the
        // open first and the close on refusal. Without seeAll, an operator gets back none but the
        // slips made under the same name.
        if (!seeAll && text(header(), "ZDR") != Session().OperatorName) {
            m_engine->close();
            return Load::Refused;
        }
        openInsuranceRecord(slipNumber.trimmed());
        m_defaultDiscount = header().FieldByName(QStringLiteral("ZDZK")).IsNull() ? 100 : number(header(), "ZDZK");
        // At least one dose: a blank or zero FS would otherwise turn the quantities to 0 as soon
        // as they are multiplied by it.
        m_doses = std::max(1, int(number(header(), "FS")));
        m_surcharge = 0;
        m_lineSurcharges.clear();
        if (!text(header(), "ID_CFD").isEmpty())
            m_surcharge = db::convert::toFloat(
                m_connection.scalar(QStringLiteral("select BL from CFD_ZB where ID=?"), {text(header(), "ID_CFD")}));
        // A stored linked slip's lines carry its prescription's surcharge.
        if (m_surcharge > 0) {
            KeepRecNo keep(lines());
            for (int row = 1; row <= lines().RecordCount(); ++row) {
                lines().SetRecNo(row);
                // Keyed by the line's own number XH and not by its row, since rows shift when
                // lines are inserted or deleted.
                m_lineSurcharges.insert(lines().FieldByName(QStringLiteral("XH")).AsInteger(), m_surcharge);
            }
        }
        installLineHandlers();
        // The department's terms come before the customer's, because applyCustomerDiscount uses
        // the storewide terms read here. departmentTerms is called rather than setDepartment,
        // which would refuse a posted slip and may write to the header.
        departmentTerms(text(header(), "BMBM"));
        openCustomerRow(text(header(), "DWBM"));
        applyCustomerDiscount();
        // The rules are skipped, so merely opening a stored slip does not run its promotions and
        // purchase limit again.
        if (!lines().IsEmpty())
            recalcTotals(true);
        return Load::Stored;
    }
    // Nothing is stored under this number, and the caller may not add a slip, so the answer is the
    // same as for a slip the operator may not see.
    if (!canAdd) {
        m_engine->close();
        return Load::Refused;
    }
    newHeader(slipNumber.trimmed());
    return Load::New;
}

// Fills a new slip in a fixed order: the engine's row and the plain header fields, then
// department, salesperson, customer, and last an empty line to type into. The handlers are
// installed early, so the steps after them already run with the handlers in place.
void CounterSlip::newHeader(const QString &number)
{
    m_engine->create(number);
    openInsuranceRecord(number);
    installLineHandlers();
    m_defaultDiscount = 100;
    m_surcharge = 0;
    m_lineSurcharges.clear();
    m_doses = 1;
    db::Dataset &h = header();
    if (h.State() == db::DatasetState::Browse)
        h.Edit();
    h.FieldByName(QStringLiteral("ZDR")).SetAsString(Session().OperatorName);
    h.FieldByName(QStringLiteral("ZDZK")).SetAsFloat(100);
    h.FieldByName(QStringLiteral("JQH")).SetAsString(Session().ComputerName);
    // Held slips carry a method too; a member paying from the card gets the stored value's.
    h.FieldByName(QStringLiteral("JSFSBM")).SetAsString(Settings().DefaultSettlement);
    h.FieldByName(QStringLiteral("JSFSMC"))
        .SetValue(m_connection.scalar(QStringLiteral("select MC from BM_JSFS where BM=?"), {Settings().DefaultSettlement}));
    h.FieldByName(QStringLiteral("LX")).SetAsString(m_options.saleType);
    h.FieldByName(QStringLiteral("FS")).SetAsInteger(1);
    h.FieldByName(QStringLiteral("SH")).SetAsString(QStringLiteral("F"));
    h.FieldByName(QStringLiteral("ZY")).SetAsString(QString());
    h.FieldByName(QStringLiteral("BZ")).SetAsString(QString());
    h.Post();
    // A department used on the former slip carries over; otherwise the operator's own is taken.
    // This has to come before the salesperson, because a changed department clears JBRBM and
    // JBRMC, and before the customer, whose discount depends on the department's storewide terms.
    // If both codes are blank the slip has no department, and enterLine asks for one.
    setDepartment(m_department.isEmpty() ? Session().OperatorDept : m_department);
    if (!m_options.noSalesperson) {
        QString code, name;
        NewSlipSalesperson(m_connection, m_department, code, name);
        h.FieldByName(QStringLiteral("JBRBM")).SetAsString(code);
        h.FieldByName(QStringLiteral("JBRMC")).SetAsString(name);
        h.Post();
    }
    // Passed as not typed, so a default customer that is not found brings no warning but the
    // walk-in customer. A blank default returns at once and leaves the slip without a customer.
    enterCustomer(Settings().DefaultCustomer, false);
    appendLine();
}

// Installs two kinds of handlers on the line fields. OnSetText takes the place of the plain store
// for typed text, and OnChange follows a value that has been written. Both load and newHeader call
// this after the engine has its dataset ready. A column the dataset lacks is passed over.
void CounterSlip::installLineHandlers()
{
    db::Dataset &l = lines();
    // Comes first because the handlers assigned below replace it on the fields that need more than
    // reading a figure, such as XS and ZK.
    AttachLineFigureEntry(l);
    const auto onText = [&l](const char *name, std::function<void(db::Field &, const QString &)> handler) {
        if (db::Field *f = l.FindField(QLatin1String(name)))
            f->OnSetText = std::move(handler);
    };
    // The typed text is not stored as it stands: it is a search text, and enterLine writes the
    // code of the drug that was found.
    onText("YPBM", [this](db::Field &, const QString &t) { typeDrugCode(t); });
    onText("XS", [this](db::Field &, const QString &t) { setQuantity(t); });
    onText("SCPH", [this](db::Field &, const QString &t) { setBatch(t); });
    onText("ZK", [this](db::Field &f, const QString &t) {
        // A line without the DZ flag keeps its former discount; the typed text is dropped after
        // the warning.
        if (!flag(lines(), "DZ")) {
            m_windows.warn(core::kNoDiscountAllowed);
            return;
        }
        core::SetDecimalFieldText(f, t, QStringLiteral("折扣"));
    });
    onText("CKBM", [this](db::Field &, const QString &t) { setWarehouse(t); });
    // Whole packs only for a drug with a pack size; an expiry only for a drug with a shelf life.
    onText("JS", [this](db::Field &f, const QString &t) {
        if (number(lines(), "MJSL") <= 0 || core::CheckDecimalText(f, t, QStringLiteral("整件数")))
            return;
        core::SetDecimalFieldText(f, t, QStringLiteral("整件数"));
    });
    onText("YXQZ", [this](db::Field &f, const QString &t) {
        if (number(lines(), "YXQX") > 0)
            f.SetAsString(t);
    });
    const auto onChange = [&l](const char *name, std::function<void(db::Field &)> handler) {
        if (db::Field *f = l.FindField(QLatin1String(name)))
            f->OnChange = std::move(handler);
    };
    // The name column is the signal for a chosen warehouse, since PutLineWarehouse writes it last,
    // when both columns hold the new one.
    onChange("CKMC", [this](db::Field &) { warehouseChosen(); });
    for (const char *name : {"SCRQ", "YXQZ"})
        onChange(name, [this, column = QString::fromLatin1(name)](db::Field &) {
            // Line events are off while the slip writes lines itself, and that code does its own
            // follow-up; a posted slip must not be changed at all.
            if (!m_engine->lineEvents() || posted())
                return;
            // Completing one of the two dates may write the other, which has this same handler;
            // without the pause the handlers would answer each other.
            documents::LineEventsPaused quiet(*m_engine);
            core::CompleteShelfLifeDates(lines(), column);
        });
    for (const char *name : {"JS", "SS"})
        onChange(name, [this, column = QString::fromLatin1(name)](db::Field &) {
            if (!m_engine->lineEvents() || posted())
                return;
            {
                documents::LineEventsPaused quiet(*m_engine);
                // The recalculation wants a flag for its events. The engine's own is already held
                // off by the pause, so a local one is passed.
                bool on = true;
                // The changed column is first carried over to the other quantities, and the line
                // is then computed from XS; the reverse order would compute it from the former
                // quantity.
                core::SyncDosePackQuantities(column, lines(), m_doses);
                core::RecalcPrescriptionLine(QStringLiteral("XS"), lines(), on, m_doses);
            }
            recalcTotals();
        });
    // A typed quantity, price, rate or amount recomputes its line, then the totals with the rules.
    for (const char *name : {"XS", "ZP", "DJ", "DJ_HS", "YJ", "YJ_HS", "ZK", "RT", "JE", "SE", "HJ", "JF"})
        if (db::Field *f = l.FindField(QLatin1String(name)))
            f->OnChange = [this, column = QString::fromLatin1(name)](db::Field &) {
                if (!m_engine->lineEvents() || posted())
                    return;
                // JF feeds the totals but no other figure of its line, so it goes straight to
                // recalcTotals.
                if (column != QLatin1String("JF")) {
                    // A change of ZP, the gift mark, is computed like a change of quantity: from
                    // XS and with the doses. The other columns are computed from themselves and
                    // pass 0 for the doses.
                    const bool quantity = column == QLatin1String("ZP") || column == QLatin1String("XS");
                    core::RecalcPrescriptionLine(quantity ? QStringLiteral("XS") : column, lines(),
                                                 m_engine->lineEventsFlag(), quantity ? m_doses : 0);
                    if (quantity) {
                        // Writing the pack quantities would start the JS and SS handlers, each
                        // with a recalculation of its own, hence the pause.
                        documents::LineEventsPaused quiet(*m_engine);
                        core::SyncDosePackQuantities(QStringLiteral("XS"), lines(), m_doses);
                    }
                }
                recalcTotals();
            };
}

// ---- customer -----------------------------------------------------------------------------------

void CounterSlip::openCustomerRow(const QString &code)
{
    // A code that matches nobody leaves the dataset open but empty, and showPartnerBalances then
    // resets the member state.
    m_customer.Close();
    m_customer.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
    m_customer.SetParams({code});
    m_customer.Open();
    showPartnerBalances();
}

// Derives the member mark, double points and business scope from the open customer row; customer
// type DWLX 3 is a member. With no row all three fall back to false or blank, which enterCustomer
// relies on after closing the dataset.
void CounterSlip::showPartnerBalances()
{
    m_member = !m_customer.IsEmpty() && int(number(m_customer, "DWLX")) == 3;
    m_doublePoints = !m_customer.IsEmpty() && flag(m_customer, "SB_FLAG");
    m_scope = m_customer.IsEmpty() ? QString() : text(m_customer, "JYFW");
    // A member with money on the card pays from it unless told otherwise.
    if (m_member && !core::isZero(number(m_customer, "YUSYE"), 2) && !posted()) {
        QSqlQuery q = m_connection.query(QStringLiteral("select BM,MC from BM_JSFS where LX=? and QY_FLAG=? order by BM"),
                                         {sales::kStoredValue, QStringLiteral("T")});
        // The first enabled method by code is taken. If no stored value method is enabled, the
        // header keeps the method it has.
        if (q.next()) {
            documents::SetTextIfDifferent(header(), QStringLiteral("JSFSBM"), q.value(0).toString());
            documents::SetTextIfDifferent(header(), QStringLiteral("JSFSMC"), q.value(1).toString());
            postIfEditing(header());
        }
    }
}

// Finds one customer, writes it to the header, then applies the terms and reprices the lines. The
// word "Recalculate" skips the search and refreshes the terms of the customer already on the
// header, which is how setSaleType uses it. The typed flag tells a user's entry, where a miss or a
// cancelled choice ends the call, from a default set by the program.
bool CounterSlip::enterCustomer(const QString &typedText, bool typed)
{
    const QString code = typedText.trimmed();
    if (code.isEmpty() || !isOpen() || posted())
        return false;
    m_memberCard.clear();
    if (code != QLatin1String("Recalculate")) {
        db::Dataset found(&m_connection);
        sales::OpenCustomerEntry(found, code, typed);
        // A typed miss takes the former customer off the header and reprices the lines without
        // one, so the slip does not go on under a customer the user meant to replace.
        if (found.IsEmpty() && typed) {
            m_windows.warn(core::NoneMatching(QStringLiteral("客户")));
            for (const char *f : {"DWBM", "DWMC", "LXDH"})
                documents::SetTextIfDifferent(header(), QLatin1String(f), QString());
            setFigure(header(), "SKQX", 0, 0);
            postIfEditing(header());
            m_customer.Close();
            showPartnerBalances();
            applyCustomerDiscount();
            reprice();
            return false;
        }
        if (found.IsEmpty() && !walkInCustomer(found))
            return false;
        // The picker opens for both kinds of entry. Cancelling it stops a typed entry, while a
        // default goes on with the row the dataset stands on.
        if (found.RecordCount() > 1 && !m_windows.pickCustomer(found) && typed)
            return false;
        const QString chosen = text(found, "BM");
        const int type = int(number(found, "DWLX"));
        // Asked before the header is written, so a refusal leaves the former customer there. Types
        // from 4 up, walk-in customers among them, are not asked about.
        if (type < 4 && !m_windows.customerAccepted(chosen, text(found, "MC"), type, Session().CurrentRQ))
            return false;
        db::Dataset &h = header();
        documents::SetTextIfDifferent(h, QStringLiteral("DWBM"), chosen);
        documents::SetTextIfDifferent(h, QStringLiteral("DWMC"), text(found, "MC"));
        documents::SetTextIfDifferent(h, QStringLiteral("LXDH"), text(found, "DH"));
        setFigure(h, "SKQX", number(found, "XYTS"), 0);
        postIfEditing(h);
        openCustomerRow(chosen);
    }
    applyCustomerDiscount();
    reprice();
    return true;
}

// Points the dataset at the first customer of type 4 by code, and adds one when there is none.
// False means that no such customer could be had, and enterCustomer then gives up.
bool CounterSlip::walkInCustomer(db::Dataset &found)
{
    found.Close();
    found.SetSQL(QStringLiteral("select * from BM_WLDW where DWLX=? order by BM") + m_connection.dialect().limit(1));
    found.SetParams({4});
    found.Open();
    if (!found.IsEmpty())
        return true;
    // An account set without walk-in customers gets one; two tills doing it at once leave one.
    try {
        // The insert is keyed on BM, so a row that already has this code is left as it is. The
        // same query is then run again and decides the answer: if that row is of another type, the
        // result is still empty and the method returns false.
        m_connection.execute(
            m_connection.dialect().insertOrIgnore(QStringLiteral("BM_WLDW"),
                                                  {QStringLiteral("BM"), QStringLiteral("MC"), QStringLiteral("JP"),
                                                   QStringLiteral("LLBM"), QStringLiteral("DWLX"), QStringLiteral("QY_FLAG")},
                                                  {QStringLiteral("BM")}),
            {QStringLiteral("40001"), QStringLiteral("零散客户"), QStringLiteral("LSKH"), Session().OperatorDept, 4,
             QStringLiteral("T")});
    } catch (const db::DbError &) {
        return false;
    }
    found.Requery();
    return !found.IsEmpty();
}

// Sets the price column and the discount for lines to come, using the storewide terms last read by
// departmentTerms. Existing lines keep their prices until reprice runs, so callers that need new
// prices call it next.
void CounterSlip::applyCustomerDiscount()
{
    if (!isOpen())
        return;
    const sales::CustomerTerms terms = sales::ReadCustomerTerms(m_connection, text(header(), "DWBM"));
    m_priceColumn = sales::CustomerPriceColumn(terms, text(header(), "LX"));
    m_defaultDiscount = sales::CustomerDiscount(terms, m_storewide);
}

void CounterSlip::reprice()
{
    if (!isOpen() || posted() || lines().IsEmpty())
        return;
    {
        documents::LineEventsPaused quiet(*m_engine);
        sales::PromotionSlip slip = promotionSlip();
        // A line that the repricing reports by its number XH loses its remembered surcharge, so
        // the map holds just the lines that still carry one.
        sales::RepriceSaleLines(slip, [this](int xh) { m_lineSurcharges.remove(xh); });
    }
    recalcTotals(true);
}

// ---- department, sale type, discounts, doses, due ------------------------------------------------

void CounterSlip::departmentTerms(const QString &code)
{
    // Gathers what hangs on the department: the owning department, default warehouse, schemes and
    // storewide terms. It changes members and never the header, so load can use it on a posted
    // slip too. A blank code leaves the owning department and default warehouse blank.
    m_department = code;
    m_owning = code.isEmpty() ? QString() : core::GetOwningDepartment(code);
    m_defaultWarehouse.clear();
    m_defaultWarehouseName.clear();
    if (!m_owning.isEmpty())
        core::GetDefaultWarehouse(m_defaultWarehouse, m_defaultWarehouseName, m_owning, QString());
    readSchemes();
    m_storewide = sales::ReadStorewide(m_connection, m_owning, Session().CurrentRQ);
}

void CounterSlip::readSchemes()
{
    // The server's clock, read without moving the business date as GetServerDate would.
    const QDateTime now =
        m_connection.scalar(QStringLiteral("select ") + m_connection.dialect().now()).toDateTime();
    // If the server's answer does not convert to a valid date and time, this machine's clock
    // decides which schemes are in force.
    m_schemes = sales::SchemesInForce(m_connection, m_owning, now.isValid() ? now : QDateTime::currentDateTime());
}

void CounterSlip::setDepartment(const QString &code)
{
    if (!isOpen() || posted() || code.trimmed().isEmpty())
        return;
    // Taken from the header before it is overwritten, and without regard to case, so typing the
    // same code again keeps the salesperson and the warehouses.
    const bool changed = !sameCode(text(header(), "BMBM"), code);
    departmentTerms(code.trimmed());
    db::Dataset &h = header();
    documents::SetTextIfDifferent(h, QStringLiteral("BMBM"), m_department);
    documents::SetTextIfDifferent(
        h, QStringLiteral("BMMC"),
        db::convert::toText(m_connection.scalar(QStringLiteral("select MC from BM_BM where BM=?"), {m_department})));
    if (changed) {
        m_lastWarehouse.clear();
        m_lastWarehouseName.clear();
        documents::SetTextIfDifferent(h, QStringLiteral("JBRBM"), QString());
        documents::SetTextIfDifferent(h, QStringLiteral("JBRMC"), QString());
        if (!lines().IsEmpty()) {
            // Without the pause, each warehouse written would make warehouseChosen work out its
            // line and the totals again, once per line.
            documents::LineEventsPaused quiet(*m_engine);
            core::FillLineWarehouses(lines(), m_owning, m_defaultWarehouse, m_defaultWarehouseName);
        }
    }
    postIfEditing(h);
    // On a new slip no customer is open yet, so the terms wait for enterCustomer. Here the
    // discount is refreshed for the department's storewide terms, while lines already entered keep
    // their prices.
    if (!m_customer.IsEmpty() && m_customer.Active())
        applyCustomerDiscount();
}

void CounterSlip::setSaleType(const QString &type)
{
    if (!isOpen() || posted())
        return;
    // Also kept in the options, from which newHeader gives the next slip the same type. The header
    // must be written before the customer is recalculated, because the price column is chosen by
    // its LX.
    m_options.saleType = type;
    documents::SetTextIfDifferent(header(), QStringLiteral("LX"), type);
    postIfEditing(header());
    if (!text(header(), "DWBM").isEmpty())
        enterCustomer(QStringLiteral("Recalculate"), false);
}

void CounterSlip::setWholeDiscount(double percent)
{
    if (!isOpen() || posted())
        return;
    setFigure(header(), "ZDZK", percent, 2);
    postIfEditing(header());
    {
        documents::LineEventsPaused quiet(*m_engine);
        // Takes the percentage from the header, which is why ZDZK is posted first. The value
        // returned becomes the discount that later lines start from.
        m_defaultDiscount = sales::ApplyWholeDiscount(header(), lines());
    }
    recalcTotals(true);
}

void CounterSlip::setDoses(int doses)
{
    if (!isOpen() || posted())
        return;
    // Zero or negative doses count as one. With XS 2, going from 1 to 7 doses turns the line's SL
    // from 2 into 14.
    m_doses = std::max(1, doses);
    setFigure(header(), "FS", m_doses, 0);
    postIfEditing(header());
    {
        documents::LineEventsPaused quiet(*m_engine);
        ApplyDosesToLines(lines(), m_doses);
    }
    // The rules run here, unlike after a whole discount, since the quantities have changed and the
    // purchase limit is worked out with the doses.
    recalcTotals(false);
}

// The amount holds until recalcTotals next runs the rules, which write TJE themselves. Just the
// amount due is worked out again, as the lines do not depend on the reduction.
void CounterSlip::setReduction(double amount)
{
    if (!isOpen() || posted())
        return;
    setFigure(header(), "TJE", amount, 2);
    postIfEditing(header());
    dueFollows();
}

// Stores the due amount as a reduction. With a total ZHJ of 105.60, a due of 100 gives TJE 5.60,
// and a due of 110 gives -4.40, an addition.
void CounterSlip::setDue(double amount)
{
    if (!isOpen() || posted())
        return;
    setFigure(header(), "TJE", number(header(), "ZHJ") - amount, 2);
    postIfEditing(header());
    dueFollows();
}

bool CounterSlip::typeWholeDiscount(const QString &text)
{
    if (!isOpen() || posted())
        return false;
    // The range comes from the ZDZK field itself, so a figure the column cannot hold is refused
    // with a message before the header is touched.
    const core::TypedFigure typed =
        core::ReadWholeDiscount(text, core::FieldFigureRange(header().FieldByName(QStringLiteral("ZDZK"))));
    if (!typed.value) {
        m_windows.warn(typed.refusal);
        return false;
    }
    setWholeDiscount(*typed.value);
    return true;
}

bool CounterSlip::typeDoses(const QString &text)
{
    if (!isOpen() || posted())
        return false;
    const core::TypedFigure typed = core::ReadDoses(text);
    if (!typed.value) {
        m_windows.warn(typed.refusal);
        return false;
    }
    setDoses(int(*typed.value));
    return true;
}

bool CounterSlip::typeReduction(const QString &text)
{
    // Blank text is passed over without a warning, so leaving an empty box does not turn the
    // reduction into 0.
    if (!isOpen() || posted() || text.trimmed().isEmpty())
        return false;
    const core::TypedFigure typed = core::ReadTypedFigure(
        text, QStringLiteral("调减"), core::FieldFigureRange(header().FieldByName(QStringLiteral("TJE"))));
    if (!typed.value) {
        m_windows.warn(typed.refusal);
        return false;
    }
    setReduction(*typed.value);
    return true;
}

bool CounterSlip::typeDue(const QString &text)
{
    if (!isOpen() || posted() || text.trimmed().isEmpty())
        return false;
    const core::TypedFigure typed = core::ReadTypedFigure(
        text, QStringLiteral("应收"), core::FieldFigureRange(header().FieldByName(QStringLiteral("YJS"))));
    // The reduction takes the difference, which must fit its own column too.
    const QString refusal = typed.value
        ? core::FigureRefusal(number(header(), "ZHJ") - *typed.value, QStringLiteral("调减"),
                              core::FieldFigureRange(header().FieldByName(QStringLiteral("TJE"))))
        : typed.refusal;
    // An empty refusal means that both the typed due and the derived reduction fit their columns.
    // It also means that a value is present for the call below, which relies on ReadTypedFigure
    // giving a reason whenever it gives no value.
    if (!refusal.isEmpty()) {
        m_windows.warn(refusal);
        return false;
    }
    setDue(*typed.value);
    return true;
}

void CounterSlip::dueFollows()
{
    if (!isOpen() || posted())
        return;
    // Must follow any change of ZHJ or TJE, since the amount due is worked out from the header as
    // it stands.
    sales::ApplyAmountDue(header(), m_engine->settlement());
    postIfEditing(header());
}

// ---- totals -------------------------------------------------------------------------------------

bool CounterSlip::recalcTotals(bool skipRules)
{
    if (!isOpen())
        return false;
    // Callers that skip the rules, such as reprice or setBatch, get plain totals. Otherwise the
    // single item promotion comes first, the combination reduction is read from the lines before
    // ApplyBundle works on them, and the purchase limit comes last, so that it judges the lines as
    // the promotions left them.
    if (!skipRules && !posted() && !lines().IsEmpty()) {
        double reduction = 0;
        QString refusal;
        {
            documents::LineEventsPaused quiet(*m_engine);
            sales::PromotionSlip slip = promotionSlip();
            sales::ApplySingleItemPromotion(slip);
            reduction = sales::CombinationReduction(m_schemes, lines(), m_member);
            sales::ApplyBundle(slip);
            // Written even when it is 0, so that a combination that no longer holds does not leave
            // its reduction on the header.
            setFigure(header(), "TJE", reduction, 2);
            postIfEditing(header());
            refusal = sales::ApplyPurchaseLimit(m_connection, header(), lines(), m_doses);
            postIfEditing(lines());
        }
        if (!refusal.isEmpty()) {
            // The totals are brought in line with the lines before the warning opens, so the
            // figures are right while it shows. The refusal is passed on by the false result.
            m_totals = sales::RecalcSlipTotals(header(), lines());
            dueFollows();
            m_windows.warn(refusal);
            return false;
        }
    }
    m_totals = sales::RecalcSlipTotals(header(), lines());
    dueFollows();
    return true;
}

// ---- lines --------------------------------------------------------------------------------------

bool CounterSlip::appendLine()
{
    if (!isOpen() || posted())
        return false;
    db::Dataset &l = lines();
    postIfEditing(l);
    if (!l.Append())
        return false;
    numberLine();
    return true;
}

// Insert places a row before the cursor, so the cursor moves on first: from row 2 of 4 it goes to
// row 3, and the new line becomes row 3. The last row has no next one, so a line is appended
// instead. The middle case does not check for a posted slip itself; setQuantity does that before
// its spreading calls this.
bool CounterSlip::insertLineAfterCurrent()
{
    db::Dataset &l = lines();
    postIfEditing(l);
    if (l.IsEmpty() || l.RecNo() == l.RecordCount())
        return appendLine();
    l.Next();
    if (!l.Insert())
        return false;
    numberLine();
    return true;
}

void CounterSlip::numberLine()
{
    db::Dataset &l = lines();
    m_engine->numberNewLine(100);
    for (const char *f : {"BZQK", "ZLZK", "FHJL"})
        l.FieldByName(QLatin1String(f)).SetAsString(QStringLiteral("合格"));
    // The review date is the business date at midnight, not the time on the clock.
    l.FieldByName(QStringLiteral("FHRQ")).SetValue(QDateTime(Session().CurrentRQ, QTime(0, 0)));
}

bool CounterSlip::deleteLine(bool canDelete)
{
    if (!isOpen() || posted() || lines().IsEmpty())
        return false;
    db::Dataset &l = lines();
    const bool withDrug = !text(l, "YPBM").isEmpty();
    // The right to delete is asked for just when the line holds a drug; an empty line may go
    // without it.
    if (withDrug && !canDelete)
        return false;
    // The supervision codes go while their line is still current; after the delete the cursor
    // stands on another line.
    core::DeleteLineSupervisionCodes(l, m_engine->codes());
    if (withDrug) {
        documents::LineEventsPaused quiet(*m_engine);
        postIfEditing(l);
        // Gift lines are removed before the line itself, while the line the promotion belongs to
        // can still be read.
        sales::PromotionSlip slip = promotionSlip();
        sales::RemoveGiftLines(slip);
    }
    l.Delete();
    recalcTotals(true);
    return true;
}

// A filled UID marks a line that has supervision codes. Such a line may not change its drug in
// typeDrugCode, and addToExistingLine counts it differently.
bool CounterSlip::lineHasCodes()
{
    return !text(lines(), "UID").isEmpty();
}

// Tries the meanings of the text in a fixed order, and the first that fits wins. "+3" sets the
// current line's quantity to 3, and "12.50" sets its price if prices may be edited and is
// otherwise searched like a code. After that come a supervision code, a further barcode from
// YP_YPDM and last the general search.
bool CounterSlip::scan(const QString &typedText, bool priceEditable)
{
    const QString code = typedText.trimmed();
    if (code.isEmpty() || !isOpen() || posted())
        return false;
    if (core::IsPlusNumber(code))
        return setQuantity(code.mid(1));
    if (core::IsDecimalText(code) && priceEditable) {
        // A figure with no drug on the line is refused and not searched as a code.
        if (text(lines(), "YPBM").isEmpty())
            return false;
        {
            documents::LineEventsPaused quiet(*m_engine);
            lines().Edit();
            lines().FieldByName(QStringLiteral("DJ")).SetAsFloat(code.toDouble());
            bool on = true;
            core::RecalcPrescriptionLine(QStringLiteral("DJ"), lines(), on, 0);
            lines().Post();
        }
        return recalcTotals();
    }
    if (core::IsSupervisionCode(code))
        return scanSupervisionCode(code);
    // An invalid answer means that no row has this barcode. When one does, the search goes on with
    // the drug code found instead of the scanned text.
    const QVariant further = m_connection.scalar(QStringLiteral("select YPBM from YP_YPDM where YPTM=?"), {code});
    if (further.isValid())
        return enterLine(further.toString(), EntryMode::FurtherBarcode);
    return enterLine(code, EntryMode::Scanned);
}

bool CounterSlip::scanSupervisionCode(const QString &code)
{
    db::Dataset &codes = m_engine->codes();
    // Looks through the codes of the whole slip, not just the current line, so one code cannot be
    // entered twice under different lines. Rows count from 0 here, while SetRecNo counts from 1.
    for (int row = 0; codes.Active() && row < codes.RecordCount(); ++row)
        if (codes.ValueAt(row, codes.FieldByName(QStringLiteral("CODE"))).toString() == code) {
            m_windows.warn(core::kSupervisionCodeScanned);
            return false;
        }
    // Carries the code through enterLine to addScannedCode without another parameter. It is
    // cleared below whether or not a line was entered, so that a later entry cannot pick it up.
    m_scannedCode = code;
    QSqlQuery q = m_connection.query(QStringLiteral("select YPBM,SCPH from JG_JGDTB where CODE=? and ZT=1 and SH=?")
                                         + m_connection.dialect().limit(1),
                                     {code, QStringLiteral("T")});
    bool entered = false;
    if (q.next()) {
        const QString drug = q.value(0).toString(), batch = q.value(1).toString();
        // The query is finished before enterLine, which runs queries of its own on the same
        // connection.
        q.finish();
        entered = enterLine(drug, EntryMode::KnownCode, batch);
    } else {
        q.finish();
        QString batch, made, expires;
        // A failed enquiry is no reason to refuse the scan: the batch is blanked and the line is
        // entered by the code alone.
        if (!core::QuerySupervisionBatch(code, QStringLiteral("SalesWareHouseOut"), batch, made, expires))
            batch.clear();
        entered = enterLine(code, EntryMode::NewCode, batch);
    }
    m_scannedCode.clear();
    return entered;
}

bool CounterSlip::typeDrugCode(const QString &typedText)
{
    if (!isOpen() || posted())
        return false;
    // The codes were recorded for the drug on this line, so the drug may not be replaced under
    // them.
    if (lineHasCodes()) {
        m_windows.warn(core::kLineHasSupervisionCodes);
        return false;
    }
    if (core::IsSupervisionCode(typedText.trimmed()))
        return scanSupervisionCode(typedText.trimmed());
    return enterLine(typedText.trimmed(), EntryMode::Typed);
}

// On success m_drugs stands on the chosen drug, which enterLine then reads. A single match is
// taken without asking and several open the picker; cancelling it gives false without a warning,
// since the user already knows.
bool CounterSlip::findDrug(const QString &typedText, EntryMode mode)
{
    const core::SqlCondition c = documents::StockDrugCondition(m_connection.dialect(), m_owning, lookupOf(mode),
                                                               typedText, true, typedText, m_options.searchFast);
    m_drugs.Close();
    m_drugs.SetSQL(c.sql);
    m_drugs.SetParams(c.params);
    m_drugs.Open();
    if (m_drugs.IsEmpty()) {
        m_windows.warn(core::NoDrugMatching(core::ShownTypedText(typedText)));
        return false;
    }
    return m_drugs.RecordCount() == 1 || m_windows.pickDrug(m_drugs, m_priceColumn);
}

bool CounterSlip::drugRefused(const db::Dataset &drug)
{
    const QString category = text(drug, "JYFL");
    // Checked just when both the drug's category and the customer's scope are filled in; a blank
    // on either side lets the drug through. The category has to occur in the scope text.
    if (!category.isEmpty() && !m_scope.isEmpty() && !m_scope.contains(category)) {
        m_windows.warn(core::kOutsideCustomerScope);
        return true;
    }
    const QString type = text(drug, "YPLX");
    if (type == QStringLiteral("单轨制处方药"))
        m_windows.inform(QStringLiteral("此药为单轨制处方药，必须凭处方销售！"));
    else if (type == QStringLiteral("双轨制处方药"))
        m_windows.inform(QStringLiteral("此药为双轨制处方药，请凭处方或在执业药师指导下使用！"));
    // The two types above bring a notice and the entry goes on. This type stops it, if the setting
    // asks for prescriptions and the header has no ID_CFD.
    if (Settings().PrescriptionRequired && type == QStringLiteral("处方药") && text(header(), "ID_CFD").isEmpty()) {
        m_windows.warn(QStringLiteral("该药为处方药,必须凭处方才可调配、购买和使用！"));
        return true;
    }
    // The buyer is asked for while SFZH is blank, so once a number is on the header further drugs
    // of this class do not ask again. An answer counts just when it was accepted and has a name;
    // otherwise the drug is refused and the header stays as it was.
    if (text(drug, "TSFL") == kEphedrine && text(header(), "SFZH").isEmpty()) {
        // The limit the buyer is held to: a drug without its own has the daily one.
        const double limit = number(drug, "XGSL") > 0 ? number(drug, "XGSL") : sales::kEphedrineDailyLimit;
        const sales::BuyerIdentity buyer = m_windows.buyerIdentity(text(header(), "DWBM"), text(drug, "MC"),
                                                                   db::convert::floatText(limit) + text(drug, "JLDW"));
        if (!buyer.accepted || buyer.name.trimmed().isEmpty())
            return true;
        db::Dataset &h = header();
        documents::SetTextIfDifferent(h, QStringLiteral("DWMC"), buyer.name);
        documents::SetTextIfDifferent(h, QStringLiteral("SFZH"), buyer.idNumber);
        documents::SetTextIfDifferent(h, QStringLiteral("LXDH"), buyer.phone);
        documents::SetTextIfDifferent(h, QStringLiteral("LXDZ"), buyer.address);
        postIfEditing(h);
    }
    return false;
}

// Adds a scan to a line that already has the drug. With a batch, the line's batch must match: a
// line with codes goes from 3 to 4, and one without becomes 1, as this is its first code. Without
// a batch, lines with codes are passed over and others gain 1. The cursor stays on the line that
// was found; if none is, it stands on the last line, which enterLine then checks for being empty.
bool CounterSlip::addToExistingLine(const QString &drug, const QString &batch)
{
    db::Dataset &l = lines();
    postIfEditing(l);
    for (int row = 1; row <= l.RecordCount(); ++row) {
        l.SetRecNo(row);
        // A gift line is the promotion's, never the one a scan adds to.
        if (!sameCode(text(l, "YPBM"), drug) || flag(l, "ZP"))
            continue;
        const bool coded = lineHasCodes();
        double quantity = 0;
        if (!batch.isEmpty()) {
            if (!sameCode(text(l, "SCPH"), batch))
                continue;
            quantity = coded ? number(l, "XS") + 1 : 1;
        } else {
            if (coded)
                continue;
            quantity = number(l, "XS") + 1;
        }
        takeQuantity(quantity);
        if (!batch.isEmpty())
            addScannedCode();
        recalcTotals();
        return true;
    }
    return false;
}

// Writes the quantity per dose and the figures that follow from it on the current line, and posts
// it. Totals are left to the caller, so addToExistingLine can record its code before they are
// computed once.
void CounterSlip::takeQuantity(double quantity)
{
    documents::LineEventsPaused quiet(*m_engine);
    db::Dataset &l = lines();
    if (l.State() == db::DatasetState::Browse)
        l.Edit();
    l.FieldByName(QStringLiteral("XS")).SetAsFloat(quantity);
    bool on = true;
    core::RecalcPrescriptionLine(QStringLiteral("XS"), l, on, m_doses);
    core::SyncDosePackQuantities(QStringLiteral("XS"), l, m_doses);
    l.Post();
}

void CounterSlip::addScannedCode()
{
    // Blank outside a supervision code scan, so callers need not know how the entry began. The
    // code goes to the current line, which must therefore be filled already.
    if (m_scannedCode.isEmpty())
        return;
    core::AddSupervisionCode(header(), lines(), m_engine->codes(), sales::kSalesSlipKind, m_engine->number(), m_owning,
                             m_scannedCode, QStringLiteral("2"));
    postIfEditing(lines());
}

// The path for picked, typed and scanned drugs alike: find the drug, check it, add to an existing
// line or fill one, price it, then compute the totals. The checks come before any line is added,
// so a refused drug leaves no empty line behind.
bool CounterSlip::enterLine(const QString &typedText, EntryMode mode, const QString &batch)
{
    if (!isOpen() || posted())
        return false;
    if (m_department.isEmpty()) {
        m_windows.warn(core::FillInFirst(QStringLiteral("部门")));
        return false;
    }
    if (!findDrug(typedText, mode)) {
        // Typed text came from the code cell, so after a miss the window is told to step back; the
        // other modes have no cell to return to.
        if (mode == EntryMode::Typed)
            m_windows.stepBack();
        return false;
    }
    if (drugRefused(m_drugs))
        return false;
    const QString code = text(m_drugs, "BM");
    // Named by exclusion, so a new EntryMode counts as a scan unless it is added here.
    const bool scanned = mode != EntryMode::Chosen && mode != EntryMode::Typed;
    if (scanned && m_options.accumulate && addToExistingLine(code, batch))
        return true;
    db::Dataset &l = lines();
    postIfEditing(l);
    // A scan starts a new line unless the current one is still empty; the picker and the code
    // cell fill the line the cursor is on.
    if (l.IsEmpty() || (scanned && !text(l, "YPBM").isEmpty()))
        if (!appendLine())
            return false;
    {
        documents::LineEventsPaused quiet(*m_engine);
        if (l.State() == db::DatasetState::Browse)
            l.Edit();
        sales::PromotionSlip slip = promotionSlip();
        sales::FillSaleLineFromDrug(slip, m_drugs, batch,
                                    [this](const QList<documents::BatchRow> &rows) { return m_windows.chooseBatch(rows); });
        const int xh = l.FieldByName(QStringLiteral("XH")).AsInteger();
        // A true answer notes the surcharge for this line number. A false one removes the entry
        // that the line's former drug may have left.
        if (sales::PriceNewSaleLine(slip))
            m_lineSurcharges.insert(xh, m_surcharge);
        else
            m_lineSurcharges.remove(xh);
        l.Post();
    }
    if (mode == EntryMode::NewCode || mode == EntryMode::KnownCode)
        addScannedCode();
    // The result is not used: when the purchase limit refuses, its warning is shown but the line
    // stays and the entry still counts as made.
    recalcTotals();
    // The row is passed counting from 0, so the third line goes in as 2. The check comes last,
    // when the new drug is on its line.
    core::WarnIncompatibleDrug(m_windows.owner(), m_pairs, l, code, l.RecNo() - 1);
    return true;
}

bool CounterSlip::enterChosenDrugs(const QStringList &codes)
{
    bool any = false;
    for (int i = 0; i < codes.size(); ++i) {
        // A new line between two chosen drugs; the first fills the current one when empty.
        if (i > 0 || (!lines().IsEmpty() && !text(lines(), "YPBM").isEmpty()))
            if (!appendLine())
                break;
        // enterLine stands to the left of the "||" so that it runs for each code, even after an
        // earlier one has succeeded. The result is true if at least one drug was entered.
        any = enterLine(codes[i], EntryMode::Chosen) || any;
    }
    return any;
}

bool CounterSlip::setQuantity(const QString &typedText)
{
    if (!isOpen() || posted() || lines().IsEmpty())
        return false;
    // The figure is checked against the range of the XS field before the line is looked at, so
    // text that is no valid quantity is reported first, even on a line without a drug.
    const core::TypedFigure typed = core::ReadTypedFigure(typedText, QStringLiteral("数量"),
                                                          core::FieldFigureRange(lines().FieldByName(QStringLiteral("XS"))));
    if (!typed.value) {
        m_windows.warn(typed.refusal);
        return false;
    }
    if (text(lines(), "YPBM").isEmpty()) {
        m_windows.warn(core::FillInFirst(QStringLiteral("药品编码")));
        return false;
    }
    const double quantity = *typed.value;
    bool spread = false;
    {
        documents::LineEventsPaused quiet(*m_engine);
        sales::PromotionSlip slip = promotionSlip();
        // The spreading gets its extra rows from insertLineAfterCurrent, so they follow the line
        // they came from. When it has spread the quantity, takeQuantity must not run, as it would
        // put the whole amount back on one line.
        spread = sales::SpreadSaleLineQuantity(slip, quantity, [this] { return insertLineAfterCurrent(); });
    }
    if (!spread)
        takeQuantity(quantity);
    return recalcTotals();
}

bool CounterSlip::setBatch(const QString &typedText)
{
    if (!isOpen() || posted() || lines().IsEmpty())
        return false;
    if (text(lines(), "YPBM").isEmpty()) {
        m_windows.warn(core::FillInFirst(QStringLiteral("药品编码")));
        return false;
    }
    // Only a line whose CB is "A" takes a typed batch; on others the text is dropped without a
    // message.
    if (text(lines(), "CB") != QLatin1String("A"))
        return false;
    QString refusal;
    {
        documents::LineEventsPaused quiet(*m_engine);
        sales::PromotionSlip slip = promotionSlip();
        refusal = sales::TakeTypedBatch(slip, typedText, Session().CurrentRQ);
        // Posted before the refusal is looked at, so the line is not left in editing while the
        // warning is open.
        postIfEditing(lines());
    }
    if (!refusal.isEmpty()) {
        m_windows.warn(refusal);
        return false;
    }
    return recalcTotals(true);
}

// ---- warehouse and codes -------------------------------------------------------------------------

bool CounterSlip::lineEditable(bool warnWithoutDrug)
{
    // Shared test for the warehouse and code entries: an open, unposted slip and a line that holds
    // a drug. setWarehouse has the missing drug reported, since the user typed something;
    // pickWarehouse and codeEntry just get false.
    if (!isOpen() || posted() || lines().IsEmpty())
        return false;
    if (text(lines(), "YPBM").isEmpty()) {
        if (warnWithoutDrug)
            m_windows.warn(core::FillInFirst(QStringLiteral("药品编码")));
        return false;
    }
    return true;
}

// Neither caller recalculates after this: writing the name starts warehouseChosen, which brings
// the line and the totals up to date.
void CounterSlip::takeWarehouse(const QString &code, const QString &name)
{
    PutLineWarehouse(lines(), code, name);
}

bool CounterSlip::setWarehouse(const QString &typed)
{
    if (!lineEditable(true))
        return false;
    QString code, name;
    if (!ResolveTypedWarehouse(m_owning, typed,
                               [this](QString &c, QString &n) { return m_windows.chooseWarehouse(m_owning, c, n); },
                               code, name))
        return false;
    takeWarehouse(code, name);
    return true;
}

bool CounterSlip::pickWarehouse()
{
    if (!lineEditable(false))
        return false;
    QString code, name;
    if (!m_windows.chooseWarehouse(m_owning, code, name))
        return false;
    takeWarehouse(code, name);
    return true;
}

void CounterSlip::warehouseChosen()
{
    const QString code = text(lines(), "CKBM");
    const QString name = text(lines(), "CKMC");
    // Remembered before the line events are checked, so a warehouse filled in by the slip itself
    // also becomes the last one offered to new lines. A blank name does not erase the one
    // remembered.
    if (!name.isEmpty()) {
        m_lastWarehouse = code;
        m_lastWarehouseName = name;
    }
    if (!m_engine->lineEvents() || posted())
        return;
    {
        documents::LineEventsPaused quiet(*m_engine);
        sales::PromotionSlip slip = promotionSlip();
        sales::TakeLineWarehouse(slip);
    }
    recalcTotals(true);
}

// Tells the caller how to treat a request for supervision codes. A line without a drug or without
// the JG flag takes none. A line whose CB is "A" needs its batch first, and the remaining lines
// are open for codes.
CounterSlip::CodeEntry CounterSlip::codeEntry()
{
    if (!lineEditable(false) || !flag(lines(), "JG"))
        return CodeEntry::Not;
    if (text(lines(), "CB") == QLatin1String("A") && text(lines(), "SCPH").isEmpty())
        return CodeEntry::NeedsBatch;
    return CodeEntry::Open;
}

} // namespace lumora::retail
