/*
 * Runs a customer's return at the counter, from the first typed drug, scan or cited sale to the
 * posted document. load() comes first: it opens or creates the return, installs the line handlers
 * and sets the department, customer and price terms that later calls read from members. Edits that
 * move figures pause the line events, write the line and then recompute the totals. The hooks see
 * the current citation by reference and check it against the sale again while saving. audit()
 * saves, asks the cashier, reverses the insurance settlement, posts, and confirms the reversal
 * once the posting is done.
 */
#include "retail/counter/counter_return.h"

#include "core/dm.h"
#include "core/figures/line_arithmetic.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/form_routines.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/drug_pickers.h"
#include "core/session/errors.h"
#include "core/session/insurance.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "core/trade/supervision.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "sales/lines/dataset_helpers.h"
#include "sales/lines/line_entry.h"
#include "sales/lines/pricing.h"
#include "sales/return/return_hooks.h"
#include "sales/slip/slip_hooks.h"

#include <QScopeGuard>
#include <QSqlQuery>

namespace lumora::retail {

using namespace lumora::documents;
using namespace lumora::sales::detail;

namespace {

// Key of one batch of one drug in the hashes below. The separator keeps different pairs apart:
// drug "12" with batch "3" and drug "1" with batch "23" would both read "123" without it.
QString key(const QString &drug, const QString &batch)
{
    return drug + QChar(0x1f) + batch;
}

// The sales return's rules plus the cited sale's: a cited line within what is left to return,
// and, re-checked in the save transaction with the sale's header locked, the whole return too.
class CounterReturnHooks : public sales::ReturnSlipHooks
{
public:
    CounterReturnHooks(const QString &sale, const bool &needsSaleSlip) : m_sale(sale), m_needsSaleSlip(needsSaleSlip) {}

    Outcome checkHeader(DocumentEngine &engine, SaveMode mode) override
    {
        db::Dataset &header = engine.header();
        // A citation is held in m_sale first and reaches the header here, so the stored ID_XSD
        // follows the member and not an older value. Writing only on a difference leaves an
        // unchanged header out of edit state.
        if (!engine.audited() && text(header, "ID_XSD") != m_sale) {
            header.FieldByName(QStringLiteral("ID_XSD")).SetAsString(m_sale);
            postIfEditing(header);
        }
        return ReturnSlipHooks::checkHeader(engine, mode);
    }

    // The counter asks for its salesperson by the counter's word; the refund dialog gives the
    // method, so none is needed before it.
    QList<documents::HeaderPlace> requiredPlaces() const override
    {
        return {{QStringLiteral("DWBM"), {}, QStringLiteral("客户")},
                {QStringLiteral("BMBM"), {}, QStringLiteral("部门")},
                {QStringLiteral("JBRBM"), {}, QStringLiteral("营业员")}};
    }

    // The counter's own print-format name heads the summary.
    QString summaryKind(const DocumentKind &) const override { return kCounterReturnKind; }

    bool savesExtras() const override { return true; }
    void saveExtras(DocumentEngine &engine, db::Connection &c) override
    {
        // A return without a citation has no sale to be measured against, and an audited one is no
        // longer changed, so neither takes the lock.
        if (m_sale.isEmpty() || engine.audited())
            return;
        const QString number = engine.number();
        // Two tills returning one sale queue here.
        c.scalar(QStringLiteral("select ID from XSD_ZB where ID=?") + c.dialect().forUpdate(), {m_sale});
        // citeSale() asks the same when the sale is chosen, but another till may have stored its
        // return since then. The return's own number is left out, or saving it a second time would
        // refuse itself.
        if (m_needsSaleSlip
            && !c.scalar(QStringLiteral("select ID from XTD_ZB where ID_XSD=? and ID<>?"), {m_sale, number}).isNull())
            throw core::BusinessError(kSaleAlreadyReturned);
        // Adds up instead of overwriting, so groups that end in the same text key count together.
        QHash<QString, double> left;
        for (const ReturnableLine &r : ReturnableLines(c, m_sale, number))
            left.insert(key(r.drug, r.batch), left.value(key(r.drug, r.batch)) + r.left());
        // XSSL is filled on lines copied from the sale and null on lines entered by hand, so the
        // latter are not counted. Summing by batch catches what a check of single lines misses:
        // with 6 left, lines of 4 and 3 pass one by one but make 7 together.
        QSqlQuery q = c.query(QStringLiteral("select YPBM,SCPH,sum(SL) from XTD_MX where ID=? and XSSL is not null "
                                             "group by YPBM,SCPH"),
                              {number});
        while (q.next()) {
            const QString k = key(db::convert::toText(q.value(0)), db::convert::toText(q.value(1)));
            const double taken = q.value(2).toDouble();
            // A batch the sale never had reads as 0 left and is refused too. The isZero() test
            // lets through a difference that vanishes at four decimals. The exception leaves the
            // save unfinished.
            if (taken > left.value(k) && !core::isZero(taken - left.value(k), 4))
                throw core::BusinessError(kReturnAboveSold);
        }
    }

private:
    // References into the owning CounterReturn, not copies: load() and citeSale() change the
    // members after the hooks are made, and the next save must see the new values. The owner
    // therefore has to outlive the engine's use of the hooks.
    const QString &m_sale;
    const bool &m_needsSaleSlip;
};

// Reads a flag column: "T" or "t", with blanks around it or not, is on, and other text is off.
bool flagOn(const QVariant &value)
{
    return db::convert::toText(value).trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Sums the sale by drug and batch and sets against it what other returns citing the sale took
// back. Returns count as soon as they are stored, audited or not. Leaving out exceptReturn keeps a
// stored return from using up its own allowance when it is saved again. Sold 10 with 3 on another
// return gives a row of 10 sold, 3 returned.
QList<ReturnableLine> ReturnableLines(const db::Connection &c, const QString &sale, const QString &exceptReturn)
{
    QList<ReturnableLine> rows;
    // Holds row positions rather than pointers, because the list still grows while it is filled.
    QHash<QString, int> at;
    QSqlQuery sold = c.query(QStringLiteral("select YPBM,SCPH,sum(SL) from XSD_MX where ID=? group by YPBM,SCPH"), {sale});
    while (sold.next()) {
        const QString drug = db::convert::toText(sold.value(0)), batch = db::convert::toText(sold.value(1));
        at.insert(key(drug, batch), int(rows.size()));
        rows << ReturnableLine{drug, batch, sold.value(2).toDouble(), 0};
    }
    QSqlQuery back = c.query(QStringLiteral("select M.YPBM,M.SCPH,sum(M.SL) from XTD_MX M,XTD_ZB Z where M.ID=Z.ID "
                                            "and Z.ID_XSD=? and Z.ID<>? group by M.YPBM,M.SCPH"),
                             {sale, exceptReturn});
    while (back.next()) {
        // A returned batch that is not among the sold ones has no row and is passed over: the
        // result lists what was sold and nothing else.
        const auto found = at.constFind(key(db::convert::toText(back.value(0)), db::convert::toText(back.value(1))));
        if (found != at.cend())
            rows[*found].returned += back.value(2).toDouble();
    }
    return rows;
}

CounterReturn::CounterReturn(db::Connection &connection)
    : m_connection(connection), m_customer(&connection)
{
    // The hooks take m_citedSale and m_needsSaleSlip by reference, so both belong to this object
    // for as long as the engine may call them.
    m_engine = std::make_unique<DocumentEngine>(*FindDocumentKind(sales::kSalesReturnKind), connection,
                                                std::make_unique<CounterReturnHooks>(m_citedSale, m_needsSaleSlip));
    db::Dataset &insurance =
        m_engine->addDocumentDataset(QStringLiteral("YB_JSXX"), QStringLiteral("DJID"), QStringLiteral("DJLX"));
    // The placeholders are the kind, then the number; load() sets its parameters in that order.
    insurance.SetSQL(QStringLiteral("select * from YB_JSXX where DJLX=? and DJID=?"));
    insurance.SetUpdateTable(QStringLiteral("YB_JSXX"));
}

CounterReturn::~CounterReturn() = default;

// Opens the stored return of this number or, when there is none, creates it. seeAll lets an
// operator open a return made by another one, and canAdd is needed just for creating. A refusal
// closes the engine again, so the setters below then do nothing. Nothing is the answer to an empty
// number.
CounterReturn::Load CounterReturn::load(const QString &number, bool canAdd, bool seeAll)
{
    m_citedSale.clear();
    m_engine->close();
    // Read again on each load. When it is on, lines can come from a cited sale alone and a sale
    // can be returned by one document; addLine(), the insert handler, citeSale() and the save hook
    // follow it.
    m_needsSaleSlip = flagOn(m_connection.scalar(QStringLiteral("select LIMIT_XSD from GG_XTBL")));
    if (number.trimmed().isEmpty())
        return Load::Nothing;
    const bool stored = m_engine->open(number);
    db::Dataset &insurance = m_engine->documentDataset(QStringLiteral("YB_JSXX"));
    insurance.SetParams({sales::kSalesReturnKind, number});
    insurance.Open();
    if (stored) {
        if (text(header(), "ZDR") != core::Session().OperatorName && !seeAll) {
            m_engine->close();
            return Load::Refused;
        }
        // The link survives a reopen, and with it the insurance reversal.
        m_citedSale = text(header(), "ID_XSD");
        installLineHandlers();
        // A stored FS below 1 counts as one dose, because the quantities are worked out with it as
        // a factor.
        m_doses = std::max(1.0, sales::detail::number(header(), "FS"));
        departmentTerms(text(header(), "BMBM"));
        openCustomerRow(text(header(), "DWBM"));
        // A stored return keeps the prices it was made with.
        applyCustomerPricing(false);
        // Must follow applyCustomerPricing(), which has just put the customer's present discount
        // into m_discount. The discount stored on the return wins, and a null means 100, the full
        // price.
        m_discount = header().FieldByName(QStringLiteral("ZDZK")).IsNull() ? 100 : sales::detail::number(header(), "ZDZK");
        if (!lines().IsEmpty())
            recalcTotals();
        return Load::Stored;
    }
    // Reached when no return is stored under the number, so this is where the right to add is
    // checked.
    if (!canAdd) {
        m_engine->close();
        return Load::Refused;
    }
    m_engine->create(number);
    installLineHandlers();
    m_discount = 100;
    m_doses = 1;
    m_customer.Close();
    m_member = m_doublePoints = false;
    m_memberCard.clear();
    const core::SessionVars &s = core::Session();
    const core::SettingsVars &settings = core::Settings();
    db::Dataset &h = header();
    // m_department still holds the department of the document loaded before, so a cashier who
    // changed it stays there for the next return; the operator's own is the first choice.
    const QString department = m_department.isEmpty() ? s.OperatorDept : m_department;
    departmentTerms(department);
    h.FieldByName(QStringLiteral("BMBM")).SetAsString(department);
    h.FieldByName(QStringLiteral("BMMC"))
        .SetValue(m_connection.scalar(QStringLiteral("select MC from BM_BM where BM=?"), {department}));
    // With noSalesperson set the fields stay empty, and save() with checks refuses the return
    // until someone is entered.
    if (!noSalesperson) {
        QString code, name;
        NewSlipSalesperson(m_connection, department, code, name);
        h.FieldByName(QStringLiteral("JBRBM")).SetAsString(code);
        h.FieldByName(QStringLiteral("JBRMC")).SetAsString(name);
    }
    h.FieldByName(QStringLiteral("JSFSBM")).SetAsString(settings.DefaultSettlement);
    h.FieldByName(QStringLiteral("JSFSMC"))
        .SetValue(m_connection.scalar(QStringLiteral("select MC from BM_JSFS where BM=?"), {settings.DefaultSettlement}));
    h.FieldByName(QStringLiteral("JQH")).SetAsString(s.ComputerName);
    // setSaleType() stores its choice in saleType, so the type carries over to the next new
    // return.
    h.FieldByName(QStringLiteral("LX")).SetAsString(saleType.isEmpty() ? kRetailSaleType : saleType);
    h.FieldByName(QStringLiteral("FS")).SetAsFloat(1);
    h.FieldByName(QStringLiteral("FKQX")).SetAsInteger(1);
    h.Post();
    // Comes after LX is written, since the price column is chosen from the customer's terms and LX
    // together. A default customer that is empty or not found is passed over quietly, because the
    // entry is not marked as typed.
    enterCustomer(settings.DefaultCustomer, false);
    // The cashier types the first drug into an empty line; a return needing a sale slip waits
    // for the citation.
    if (!m_needsSaleSlip)
        appendLine();
    return Load::New;
}

// ---- customer, department, pricing ----------------------------------------------------------------

void CounterReturn::openCustomerRow(const QString &code)
{
    // Brings the customer row and the two flags taken from it into step. An empty code or an
    // unknown customer leaves an empty dataset and both flags off, so no earlier customer's
    // membership lingers.
    m_customer.Close();
    m_customer.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
    m_customer.SetParams({code});
    m_customer.Open();
    m_member = !m_customer.IsEmpty() && int(number(m_customer, "DWLX")) == 3;
    m_doublePoints = !m_customer.IsEmpty() && flagOn(m_customer.FieldByName(QStringLiteral("SB_FLAG")).Value());
}

// Sets the customer and reprices the lines. `typed` tells the cashier's text from a code the
// program supplies: a typed miss clears the customer and sets a refusal, a supplied miss changes
// nothing on the header. False with an empty refusal means there is nothing to show, such as a
// cancelled choice.
bool CounterReturn::enterCustomer(const QString &typedText, bool typed, QString *refusal)
{
    if (refusal)
        refusal->clear();
    const QString code = typedText.trimmed();
    if (code.isEmpty() || !m_engine->isOpen() || m_engine->audited())
        return false;
    // The card belongs to the customer entered before. It goes before the lookup, so a cancelled
    // choice and a plain reprice drop it as well.
    m_memberCard.clear();
    db::Dataset &h = header();
    // "Recalculate" is a word of command and not a customer: it skips the lookup, keeps the
    // header's customer and goes straight to the repricing. setSaleType() uses it.
    if (code != QLatin1String("Recalculate")) {
        db::Dataset found(&m_connection);
        sales::OpenCustomerEntry(found, code, typed);
        if (found.IsEmpty()) {
            if (!typed)
                return false;
            if (refusal)
                *refusal = core::NoneMatching(QStringLiteral("客户"));
            // The cashier goes on without a customer.
            SetTextIfDifferent(h, QStringLiteral("DWBM"), QString());
            SetTextIfDifferent(h, QStringLiteral("DWMC"), QString());
            postIfEditing(h);
            m_customer.Close();
            m_member = m_doublePoints = false;
            applyCustomerPricing(true);
            return false;
        }
        // Several matches need pickCustomer, which must leave the dataset on the chosen row,
        // because the lines below read the current one. Without the callback, or after a cancel,
        // the header keeps its customer.
        if (found.RecordCount() > 1 && !(pickCustomer && pickCustomer(found)))
            return false;
        SetTextIfDifferent(h, QStringLiteral("DWBM"), text(found, "BM"));
        SetTextIfDifferent(h, QStringLiteral("DWMC"), text(found, "MC"));
        setFigure(h, "FKQX", 1, 0);
        postIfEditing(h);
        openCustomerRow(text(found, "BM"));
    } else if (!m_customer.Active() || text(m_customer, "BM") != text(h, "DWBM")) {
        // The header's customer can have changed without passing through here, so the row is
        // opened again when its code differs from DWBM.
        openCustomerRow(text(h, "DWBM"));
    }
    applyCustomerPricing(true);
    return true;
}

// Takes the price column and the discount from the header's customer and sale type. Passing false
// sets them for lines still to come and leaves the present prices alone, as stored and cited
// returns need. m_discount is overwritten in both cases.
void CounterReturn::applyCustomerPricing(bool repriceLines)
{
    if (!m_engine->isOpen())
        return;
    // The customer's own terms only: a return knows no storewide discount.
    const sales::CustomerTerms terms = sales::ReadCustomerTerms(m_connection, text(header(), "DWBM"));
    m_priceColumn = sales::CustomerPriceColumn(terms, text(header(), "LX"));
    m_discount = sales::CustomerDiscount(terms, sales::Storewide{});
    if (!repriceLines || m_engine->audited() || lines().IsEmpty())
        return;
    {
        // Repricing writes price fields whose change handlers would recompute the line and the
        // totals on each write. The pause ends with this block, and the totals are then computed
        // once.
        LineEventsPaused paused(*m_engine);
        sales::PromotionSlip slip = pricingSlip();
        sales::RepriceSaleLines(slip);
    }
    recalcTotals();
}

// Gathers what the pricing routines need: pointers to the live datasets and copies of the terms
// held in members. The copies go stale, so build a new one for each use, after the department,
// customer and doses are settled.
sales::PromotionSlip CounterReturn::pricingSlip()
{
    sales::PromotionSlip slip;
    slip.connection = &m_connection;
    slip.header = &header();
    slip.lines = &lines();
    slip.department = m_owning;
    slip.date = core::Session().CurrentRQ;
    slip.member = m_member;
    slip.priceColumn = m_priceColumn;
    slip.customerDiscount = m_discount;
    // Pricing takes whole doses, and the conversion cuts off the fraction: 2.5 goes in as 2.
    slip.doses = int(m_doses);
    slip.lastPrice = lastPrice;
    slip.defaultWarehouse = m_defaultWarehouse;
    slip.defaultWarehouseName = m_defaultWarehouseName;
    slip.lastWarehouse = m_lastWarehouse;
    slip.lastWarehouseName = m_lastWarehouseName;
    return slip;
}

// Sets the department with its owning department and default warehouse, which belong together. The
// old defaults are cleared first, so a department without an owning one does not inherit the
// former warehouse. It does not touch the header; the callers write that.
void CounterReturn::departmentTerms(const QString &code)
{
    m_department = code.trimmed();
    m_owning = m_department.isEmpty() ? QString() : core::GetOwningDepartment(m_department);
    m_defaultWarehouse.clear();
    m_defaultWarehouseName.clear();
    if (!m_owning.isEmpty())
        core::GetDefaultWarehouse(m_defaultWarehouse, m_defaultWarehouseName, m_owning);
}

void CounterReturn::syncDepartment()
{
    // The header's department may have been written directly (a citation, a load).
    if (text(header(), "BMBM").trimmed() != m_department)
        departmentTerms(text(header(), "BMBM"));
}

// Changes the department on the header and on the lines. Entering the present department again
// refreshes its terms but keeps the salesperson, the last warehouse and the lines' warehouses.
void CounterReturn::setDepartment(const QString &code)
{
    if (!m_engine->isOpen() || m_engine->audited() || code.trimmed().isEmpty())
        return;
    db::Dataset &h = header();
    // Compared before the header is overwritten below; afterwards the two would be equal every
    // time.
    const bool changed = text(h, "BMBM").trimmed() != code.trimmed();
    departmentTerms(code);
    SetTextIfDifferent(h, QStringLiteral("BMBM"), m_department);
    SetTextIfDifferent(h, QStringLiteral("BMMC"),
                       db::convert::toText(m_connection.scalar(QStringLiteral("select MC from BM_BM where BM=?"),
                                                               {m_department})));
    if (changed) {
        // The last warehouse and the salesperson were those of the old department. save() with
        // checks then asks for a new salesperson.
        m_lastWarehouse.clear();
        m_lastWarehouseName.clear();
        SetTextIfDifferent(h, QStringLiteral("JBRBM"), QString());
        SetTextIfDifferent(h, QStringLiteral("JBRMC"), QString());
        if (!lines().IsEmpty()) {
            LineEventsPaused paused(*m_engine);
            // Works with the owning department and default warehouse that departmentTerms() has
            // just replaced, hence the order above.
            core::FillLineWarehouses(lines(), m_owning, m_defaultWarehouse, m_defaultWarehouseName);
        }
    }
    postIfEditing(h);
}

void CounterReturn::setSaleType(const QString &type)
{
    if (!m_engine->isOpen() || m_engine->audited())
        return;
    saleType = type;
    SetTextIfDifferent(header(), QStringLiteral("LX"), type);
    postIfEditing(header());
    // The price column depends on LX, so the lines are priced again. The header must already hold
    // the new type, because the pricing reads it from there.
    enterCustomer(QStringLiteral("Recalculate"), false);
}

void CounterReturn::setDoses(double doses)
{
    if (!m_engine->isOpen() || m_engine->audited())
        return;
    // Fewer than one dose is raised to one: 0 and 0.5 both become 1.
    m_doses = doses < 1 ? 1 : doses;
    setFigure(header(), "FS", m_doses, 2);
    postIfEditing(header());
    {
        LineEventsPaused paused(*m_engine);
        ApplyDosesToLines(lines(), m_doses);
    }
    recalcTotals();
}

// Returns the text to show, or an empty one when the figure was taken or the return cannot be
// edited. The range comes from the ZDZK column, so a figure it cannot hold is refused before it is
// written.
QString CounterReturn::typeWholeDiscount(const QString &text)
{
    if (!m_engine->isOpen() || m_engine->audited())
        return {};
    const core::TypedFigure typed =
        core::ReadWholeDiscount(text, core::FieldFigureRange(header().FieldByName(QStringLiteral("ZDZK"))));
    if (typed.value)
        setWholeDiscount(*typed.value);
    return typed.refusal;
}

QString CounterReturn::typeDoses(const QString &text)
{
    if (!m_engine->isOpen() || m_engine->audited())
        return {};
    const core::TypedFigure typed = core::ReadDoses(text);
    if (typed.value)
        setDoses(*typed.value);
    return typed.refusal;
}

QString CounterReturn::typeReduction(const QString &text)
{
    // Empty text leaves the reduction as it stands instead of clearing it.
    if (!m_engine->isOpen() || m_engine->audited() || text.trimmed().isEmpty())
        return {};
    db::Field &reduction = header().FieldByName(QStringLiteral("TJE"));
    const core::TypedFigure typed =
        core::ReadTypedFigure(text, QStringLiteral("调减"), core::FieldFigureRange(reduction));
    if (!typed.value)
        return typed.refusal;
    if (header().State() == db::DatasetState::Browse)
        header().Edit();
    reduction.SetAsFloat(*typed.value);
    header().Post();
    recalcTotals();
    return {};
}

void CounterReturn::setWholeDiscount(double percent)
{
    if (!m_engine->isOpen() || m_engine->audited())
        return;
    setFigure(header(), "ZDZK", percent, 2);
    postIfEditing(header());
    {
        LineEventsPaused paused(*m_engine);
        // Uses the figure read back from the header instead of the argument, so the lines,
        // m_discount and the stored ZDZK agree even if the field changed it while storing. Lines
        // appended later start with m_discount.
        sales::ApplyDiscountToLines(lines(), number(header(), "ZDZK"));
        m_discount = number(header(), "ZDZK");
    }
    recalcTotals();
}

QString CounterReturn::quantityLabel() const
{
    return DoseQuantityLabel(m_doses);
}

// Copies the sale's customer, department, salesperson and lines still to be returned. The text
// returned is the refusal; an empty one also comes back when the return is closed or the sale is
// not found, so it is no proof that lines were copied. Lines already holding a drug stay, and the
// sale's are added after them.
QString CounterReturn::citeSale(const QString &sale)
{
    if (!m_engine->isOpen() || m_engine->audited() || sale.isEmpty())
        return {};
    // Asked here to tell the cashier at once; saveExtras() repeats it with the sale's header
    // locked.
    if (m_needsSaleSlip
        && !m_connection.scalar(QStringLiteral("select ID from XTD_ZB where ID_XSD=? and ID<>?"), {sale, m_engine->number()})
                .isNull())
        return kSaleAlreadyReturned;
    // Takes a slip with SH 'T' only. Another number leaves the header and the lines as they were.
    QSqlQuery slip = m_connection.query(QStringLiteral("select DWBM,BMBM,BMMC,JBRBM,JBRMC from XSD_ZB where ID=? and SH='T'"),
                                        {sale});
    if (!slip.next())
        return {};
    QSqlQuery customer = m_connection.query(QStringLiteral("select MC from BM_WLDW where BM=?"), {slip.value(0)});
    db::Dataset &h = header();
    const char *columns[] = {"DWBM", "BMBM", "BMMC", "JBRBM", "JBRMC"};
    for (int i = 0; i < 5; ++i)
        h.FieldByName(QLatin1String(columns[i])).SetValue(slip.value(i));
    if (!customer.next()) {
        // The customer is gone from BM_WLDW: the old name is cleared, and no line is copied and no
        // citation recorded.
        h.FieldByName(QStringLiteral("DWMC")).SetValue(QVariant());
        postIfEditing(h);
        return kCitedCustomerMissing;
    }
    h.FieldByName(QStringLiteral("DWMC")).SetValue(customer.value(0));
    postIfEditing(h);
    // The header was written directly, past setDepartment(), so the terms must follow here. Going
    // through setDepartment() would have emptied the salesperson just taken from the sale.
    departmentTerms(text(h, "BMBM"));
    openCustomerRow(text(h, "DWBM"));
    // The sale's prices stand.
    applyCustomerPricing(false);
    // The stock the sale took its goods from, compared below with this department's own.
    const QString saleStock = core::GetOwningDepartment(db::convert::toText(slip.value(1)));

    QHash<QString, double> left;
    for (const ReturnableLine &r : ReturnableLines(m_connection, sale, m_engine->number()))
        left.insert(key(r.drug, r.batch), r.left());
    // XS, SL, XSSL, JE, SE and HJ are missing from the list on purpose: they depend on how much is
    // left to return and are set further down.
    static const char *copied[] = {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "SCPH",
                                   "SCRQ", "YXQX", "YXQZ", "JLDW", "MJSL", "JFGZ", "JS",   "SS",   "YJ",
                                   "YJ_HS", "ZK",  "DJ",   "DJ_HS", "RT",  "CBJJ", "ZP",   "DZ",   "JF",
                                   "CB",   "CKBM", "CKMC", "HWBH"};
    // The drug's own HWBH gets another name, as M.* already brings the sale line's HWBH and a
    // lookup by name must find that one. The join leaves out lines whose drug is no longer in
    // BM_YP.
    QSqlQuery q = m_connection.query(QStringLiteral("select M.*,Y.CCTJ,Y.HWBH as PositionNumbers from XSD_MX M,BM_YP Y "
                                                    "where M.ID=? and M.YPBM=Y.BM order by M.XH"),
                                     {sale});
    LineEventsPaused paused(*m_engine);
    LineFillNumbering numbering(*m_engine);
    // Opens the insert handler, which otherwise refuses new lines when a sale slip is needed. The
    // scope guard closes it on the way out, after an exception too.
    m_citing = true;
    const auto citingDone = qScopeGuard([this] { m_citing = false; });
    db::Dataset &l = lines();
    // Empty lines the window left make room for the sale's.
    for (int row = l.RecordCount(); row >= 1; --row) {
        // Goes from the last row to the first, so a deletion does not shift the rows still to be
        // visited.
        l.SetRecNo(row);
        if (text(l, "YPBM").trimmed().isEmpty())
            l.Delete();
    }
    while (q.next()) {
        const QString k = key(q.value(QStringLiteral("YPBM")).toString(), q.value(QStringLiteral("SCPH")).toString());
        // Another line of the same batch or an earlier return may have taken it all.
        const double quantity = std::min(q.value(QStringLiteral("SL")).toDouble(), left.value(k));
        // Nothing of this batch is left for the line, so it is not copied. If this holds for the
        // whole sale, the citation is recorded without adding a line.
        if (quantity <= 0 || core::isZero(quantity, 4))
            continue;
        // What is left is shared between lines of one batch. Sold as 6 and 4 with 3 returned
        // earlier, 7 are left: the first line takes 6 and the second the last 1.
        left[k] -= quantity;
        l.Append();
        m_engine->numberNewLine(100);
        for (const char *column : copied)
            l.FieldByName(QLatin1String(column)).SetValue(q.value(QLatin1String(column)));
        // Back into this department's stock: its default warehouse, else by storage condition
        // when the sale left another stock, else where the sale took it from.
        QString warehouse = m_defaultWarehouse, warehouseName = m_defaultWarehouseName;
        if (warehouse.isEmpty() && saleStock != m_owning)
            core::GetDefaultWarehouse(warehouse, warehouseName, m_owning, q.value(QStringLiteral("CCTJ")).toString());
        // With no warehouse found, or with CB 'N', the line keeps the warehouse and position
        // copied from the sale.
        if (!warehouse.isEmpty() && text(l, "CB").compare(QLatin1String("N"), Qt::CaseInsensitive) != 0) {
            l.FieldByName(QStringLiteral("CKBM")).SetAsString(warehouse);
            l.FieldByName(QStringLiteral("CKMC")).SetAsString(warehouseName);
            l.FieldByName(QStringLiteral("HWBH"))
                .SetAsString(core::GetGoodsLocation(m_owning, warehouse, text(l, "YPBM"), text(l, "SCPH"),
                                                    q.value(QStringLiteral("PositionNumbers")).toString(), 1));
        }
        l.FieldByName(QStringLiteral("XS")).SetAsFloat(quantity);
        l.FieldByName(QStringLiteral("SL")).SetAsFloat(quantity);
        // XSSL becomes the line's ceiling: setQuantity() and the pack handler refuse more, and a
        // filled XSSL makes the save hook count the line.
        l.FieldByName(QStringLiteral("XSSL")).SetAsFloat(quantity);
        // A whole line comes back at what it was sold for; a part left by an earlier return at its
        // price, and a gift, sold for nothing, for nothing.
        if (core::isZero(quantity - q.value(QStringLiteral("SL")).toDouble(), 4)) {
            // Taken over and not computed again, so the refund equals the sale's figures even
            // where those had been rounded or adjusted.
            for (const char *column : {"JE", "SE", "HJ"})
                l.FieldByName(QLatin1String(column)).SetValue(q.value(QLatin1String(column)));
        } else {
            const double price = flagOn(q.value(QStringLiteral("ZP"))) ? 0 : q.value(QStringLiteral("DJ")).toDouble();
            // With DJ 10, RT 13 and 3 left, the amount is 30, the tax 13 * 30 / 100 = 3.9 and the
            // total 33.9, each passed through RoundMoney(). The tax starts from the rounded amount
            // and the total from both rounded parts, so the printed figures add up.
            const double amount = core::RoundMoney(QStringLiteral("金额"), price * quantity);
            const double tax =
                core::RoundMoney(QStringLiteral("税额"), q.value(QStringLiteral("RT")).toDouble() * amount / 100);
            l.FieldByName(QStringLiteral("JE")).SetAsFloat(amount);
            l.FieldByName(QStringLiteral("SE")).SetAsFloat(tax);
            l.FieldByName(QStringLiteral("HJ")).SetAsFloat(core::RoundMoney(QStringLiteral("价税合计"), amount + tax));
        }
        for (const char *accepted : {"BZQK", "ZLZK", "YSJL"})
            l.FieldByName(QLatin1String(accepted)).SetAsString(QStringLiteral("合格"));
        l.FieldByName(QStringLiteral("YSRQ")).SetAsDateTime(QDateTime(core::Session().CurrentRQ, QTime(0, 0)));
        l.Post();
    }
    // Recorded last, once the lines are in. The header gets it as ID_XSD in checkHeader(), when
    // the return is saved.
    m_citedSale = sale;
    if (l.RecordCount() > 0)
        l.SetRecNo(1);
    recalcTotals();
    return {};
}

// Finds the drug in the way `mode` asks for, then either adds one to a line that already has it or
// fills a line. False with an empty refusal means there is nothing to show: a cancelled choice, a
// closed or audited return, or one that takes its lines from a sale slip.
bool CounterReturn::addLine(const QString &typed, EntryMode mode, QString *refusal)
{
    auto refuse = [refusal](const QString &why) {
        if (refusal)
            *refusal = why;
        return false;
    };
    if (!m_engine->isOpen() || m_engine->audited() || m_needsSaleSlip)
        return refuse({});
    if (text(header(), "BMBM").trimmed().isEmpty())
        return refuse(core::FillInFirst(QStringLiteral("部门")));
    syncDepartment();
    const QString t = typed.trimmed();
    db::Dataset drugs(&m_connection);
    switch (mode) {
    // Both modes bring an exact drug code, so no pattern is used.
    case EntryMode::Chosen:
    case EntryMode::FurtherBarcode:
        drugs.SetSQL(QStringLiteral("select * from BM_YP where BM=? and QY_FLAG='T' order by LB,BM"));
        drugs.SetParams({t});
        break;
    // A supervision code finds its drug by its first seven characters, looked for anywhere in
    // BM_YP.ID: a code starting 12345678 searches for 1234567. Escaping makes a "%" or "_" in the
    // text match itself.
    case EntryMode::NewCode:
    case EntryMode::KnownCode:
        drugs.SetSQL(QStringLiteral("select * from BM_YP where ") + m_connection.dialect().likeTest(QStringLiteral("ID"))
                     + QStringLiteral(" and QY_FLAG='T' order by LB,BM"));
        drugs.SetParams({QLatin1Char('%') + db::LikeEscaped(t.left(7)) + QLatin1Char('%')});
        break;
    default: {
        // As the sale looks it up: a typed "%" is itself, and a text longer than the columns
        // finds nothing.
        const core::SqlCondition found = core::TypedDrugQuery(
            m_connection.dialect(), t, core::TypedCode | core::TypedBarcode | core::TypedInitials | core::TypedApproval,
            true);
        drugs.SetSQL(found.sql);
        drugs.SetParams(found.params);
    }
    }
    drugs.Open();
    // One match is taken at once, and several need pickDrug, which must leave the dataset on the
    // chosen row because fillLine() reads the current one.
    const bool found = !drugs.IsEmpty() && (drugs.RecordCount() == 1 || (pickDrug && pickDrug(drugs)));
    // Tells the YPBM handler that typed text led to no drug, so it can step back in the grid.
    // Scans and chosen codes do not set it.
    m_typedMissed = !found && mode == EntryMode::Typed;
    if (drugs.IsEmpty())
        return refuse(core::NoDrugMatching(core::ShownTypedText(t)));
    if (!found)
        return refuse({});
    db::Dataset &l = lines();
    const bool scanned = mode == EntryMode::Scanned || mode == EntryMode::FurtherBarcode || mode == EntryMode::NewCode
        || mode == EntryMode::KnownCode;
    // With accumulate on, a repeated scan raises the first line of the same drug, whatever its
    // batch: XS 2 becomes 3. Over the line's ceiling the scan is refused, and no other line is
    // tried.
    if (scanned && accumulate) {
        const QString drug = text(drugs, "BM");
        for (int row = 1; row <= l.RecordCount(); ++row) {
            l.SetRecNo(row);
            if (text(l, "YPBM") != drug)
                continue;
            if (const QString why = setQuantity(number(l, "XS") + 1); !why.isEmpty())
                return refuse(why);
            if (refusal)
                refusal->clear();
            return true;
        }
    }
    // A scan must not overwrite a filled line, so it gets a new one. Typed and chosen drugs
    // replace what the current line holds, and an empty grid needs a line in either case.
    if ((l.IsEmpty() || (scanned && !text(l, "YPBM").trimmed().isEmpty())) && !appendLine())
        return refuse({});
    fillLine(drugs);
    recalcTotals();
    if (refusal)
        refusal->clear();
    return true;
}

// Sorts the scanned text, and the order matters: a plus number is a quantity, a supervision code
// has to be recorded as well, and a further barcode from YP_YPDM leads to an exact drug code. What
// remains goes to the general drug lookup.
bool CounterReturn::scan(const QString &typed, QString *refusal)
{
    const QString code = typed.trimmed();
    if (refusal)
        refusal->clear();
    if (code.isEmpty() || !m_engine->isOpen() || m_engine->audited())
        return false;
    if (core::IsPlusNumber(code)) {
        // Sets the current line's quantity and does not add to it: "+3" on a line of 5 gives 3.
        const QString why = setQuantity(code.mid(1).toDouble());
        if (refusal)
            *refusal = why;
        return why.isEmpty();
    }
    if (core::IsSupervisionCode(code))
        return scanCode(code, QStringLiteral("ReturnWareHouseIn"), refusal);
    const QVariant further = m_connection.scalar(QStringLiteral("select YPBM from YP_YPDM where YPTM=?"), {code});
    if (!further.isNull())
        return addLine(further.toString(), EntryMode::FurtherBarcode, refusal);
    return addLine(code, EntryMode::Scanned, refusal);
}

// Adds a line for a supervision code, records the code against it and takes over the batch if the
// query for it answers. When it does not, the scan still succeeds and the batch is left to be
// entered by hand.
bool CounterReturn::scanCode(const QString &code, const QString &uploadType, QString *refusal)
{
    db::Dataset &codes = m_engine->codes();
    // ValueAt() counts rows from 0, unlike SetRecNo(), which counts from 1. The check comes before
    // addLine(), so a code scanned twice does not raise the quantity.
    for (int row = 0; codes.Active() && row < codes.RecordCount(); ++row)
        if (codes.ValueAt(row, codes.FieldByName(QStringLiteral("CODE"))).toString() == code) {
            if (refusal)
                *refusal = core::kSupervisionCodeScanned;
            return false;
        }
    if (!addLine(code, EntryMode::NewCode, refusal))
        return false;
    // Needs the current line that addLine() has just left, since the code is recorded against it.
    core::AddSupervisionCode(header(), lines(), codes, sales::kSalesReturnKind, m_engine->number(),
                             text(header(), "BMBM"), code, QStringLiteral("1"));
    QString batch, made, expires;
    if (core::QuerySupervisionBatch(code, uploadType, batch, made, expires) && !batch.isEmpty()) {
        LineEventsPaused paused(*m_engine);
        db::Dataset &l = lines();
        if (l.State() == db::DatasetState::Browse)
            l.Edit();
        l.FieldByName(QStringLiteral("SCPH")).SetAsString(batch);
        for (const auto &[column, value] : {std::pair{"SCRQ", made}, {"YXQZ", expires}}) {
            // Keeps the date part alone, so "2024-05-01 08:30:00" reads as 2024-05-01. Text that
            // is no date leaves the column as it is.
            const QDate date = QDate::fromString(value.left(10), Qt::ISODate);
            if (date.isValid())
                l.FieldByName(QLatin1String(column)).SetAsDateTime(QDateTime(date, QTime(0, 0)));
        }
        // Edits the current row of codes, so AddSupervisionCode() has to leave the new code's row
        // current.
        codes.Edit();
        codes.FieldByName(QStringLiteral("SCPH")).SetAsString(batch);
        codes.Post();
    }
    postIfEditing(lines());
    return true;
}

// Puts the drug on the current line with one unit per dose and then prices it. The line may have
// held another drug, so what belonged to that one is replaced or cleared.
void CounterReturn::fillLine(const db::Dataset &drug)
{
    db::Dataset &l = lines();
    LineEventsPaused paused(*m_engine);
    if (l.State() == db::DatasetState::Browse)
        l.Edit();
    const struct
    {
        const char *line, *drug;
    } copied[] = {{"YPBM", "BM"},     {"YPTM", "TM"},     {"YPMC", "MC"},     {"YPGG", "GG"},     {"CDMC", "CDMC"},
                  {"JXMC", "JXMC"},   {"PZWH", "PZWH"},   {"SCCJ", "SCCJ"},   {"YXQX", "YXQX"},   {"JLDW", "JLDW"},
                  {"MJSL", "MJSL"},   {"JFGZ", "JFGZ"},   {"JF", "JF_FLAG"},  {"ZP", "ZP_FLAG"},  {"DZ", "DZ_FLAG"},
                  {"CB", "CB_FLAG"},  {"JG", "JG_FLAG"},  {"CBJJ", "JJ"}};
    // A column the drug row does not have is skipped, and the line keeps its value there.
    for (const auto &c : copied)
        if (const db::Field *f = drug.FindField(QLatin1String(c.drug)))
            l.FieldByName(QLatin1String(c.line)).SetValue(f->Value());
    // Batch, dates and the YJ prices were the former drug's. A null XSSL means no ceiling: a line
    // entered by hand is not tied to a sold quantity.
    for (const char *column : {"SCPH", "SCRQ", "YXQZ", "YJ", "YJ_HS", "XSSL"})
        l.FieldByName(QLatin1String(column)).SetValue(QVariant());
    double rate = number(drug, "RT");
    // A drug without a rate of its own takes the default one, provided that is above zero.
    if (core::isZero(rate, 4) && core::Settings().DefaultTaxRate > 0)
        rate = core::Settings().DefaultTaxRate;
    setFigure(l, "RT", rate);
    const int doses = std::max(1, int(number(header(), "FS")));
    // XS is the quantity per dose and SL the one for all doses: with FS 3 a new line starts with
    // XS 1 and SL 3.
    setFigure(l, "XS", 1);
    setFigure(l, "SL", doses);
    for (const char *accepted : {"BZQK", "ZLZK", "YSJL"})
        l.FieldByName(QLatin1String(accepted)).SetAsString(QStringLiteral("合格"));
    l.FieldByName(QStringLiteral("YSRQ")).SetAsDateTime(QDateTime(core::Session().CurrentRQ, QTime(0, 0)));
    // The first warehouse found counts: the department's default, then one by the drug's storage
    // condition, then the last one used. Lines with CB 'N' get none.
    if (text(l, "CB").trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) != 0) {
        QString code = m_defaultWarehouse, name = m_defaultWarehouseName;
        if (code.isEmpty())
            core::GetDefaultWarehouse(code, name, m_owning, text(drug, "CCTJ"));
        if (code.isEmpty()) {
            code = m_lastWarehouse;
            name = m_lastWarehouseName;
        }
        l.FieldByName(QStringLiteral("CKBM")).SetAsString(code);
        l.FieldByName(QStringLiteral("CKMC")).SetAsString(name);
        l.FieldByName(QStringLiteral("HWBH"))
            .SetAsString(core::GetGoodsLocation(m_owning, code, text(l, "YPBM"), QString(), text(drug, "HWBH"), 1));
    }
    // Priced last, when the drug, rate, quantity and warehouse are all on the line for the pricing
    // to read.
    sales::PromotionSlip slip = pricingSlip();
    sales::RepriceSaleLine(slip, core::Session().CurrentRQ);
    postIfEditing(l);
}

bool CounterReturn::lineOpen() const
{
    return m_engine->isOpen() && !m_engine->audited() && m_engine->lines().Active();
}

// Ties the grid's columns to this class. OnSetText handlers receive typed text and decide what is
// stored, while OnChange handlers react to a stored value and mostly stand back while line events
// are paused. load() calls this for stored and new returns; a column the dataset lacks is skipped.
void CounterReturn::installLineHandlers()
{
    db::Dataset &l = lines();
    // Comes first, so that a handler assigned below wins where both serve the same field.
    AttachLineFigureEntry(l);
    // An audited return takes no line and loses none; one that needs a sale slip takes lines
    // only from the citation.
    l.BeforeInsert = [this](db::Dataset &) {
        if (m_engine->audited() || (m_needsSaleSlip && !m_citing))
            throw db::Abort();
    };
    l.BeforeDelete = [this](db::Dataset &) {
        if (m_engine->audited())
            throw db::Abort();
    };
    const auto say = [this](const QString &why) {
        if (!why.isEmpty() && warn)
            warn(why);
    };
    const auto onText = [&l](const char *name, std::function<void(db::Field &, const QString &)> handler) {
        if (db::Field *f = l.FindField(QLatin1String(name)))
            f->OnSetText = std::move(handler);
    };
    onText("YPBM", [this, say](db::Field &, const QString &t) {
        QString why;
        // typeDrugCode() can return before addLine() sets the mark, and an old one would then step
        // back without reason.
        m_typedMissed = false;
        typeDrugCode(t, &why);
        say(why);
        // After the warning, so the step back reaches the grid and not the message.
        if (m_typedMissed && stepBack)
            stepBack();
    });
    // Not a number counts as 0, a number must fit the column; the cap is setQuantity's.
    onText("XS", [this, say](db::Field &f, const QString &t) {
        if (!core::IsNumber(t.trimmed())) {
            say(setQuantity(0));
            return;
        }
        const core::TypedFigure typed = core::ReadTypedFigure(t, QStringLiteral("数量"), core::FieldFigureRange(f));
        say(typed.value ? setQuantity(*typed.value) : typed.refusal);
    });
    onText("SCPH", [this](db::Field &, const QString &t) { setBatch(t); });
    onText("CKBM", [this](db::Field &, const QString &t) { setWarehouse(t); });
    onText("ZK", [this, say](db::Field &f, const QString &t) {
        // Only a line whose DZ flag is on takes a typed discount; otherwise the text is dropped
        // with a message.
        if (!flagOn(lines().FieldByName(QStringLiteral("DZ")).Value())) {
            say(core::kNoDiscountAllowed);
            return;
        }
        core::SetDecimalFieldText(f, t, QStringLiteral("折扣"));
    });
    onText("JS", [this](db::Field &f, const QString &t) {
        // Without a pack size there is nothing to convert, so a typed pack count is dropped
        // without a message.
        if (number(lines(), "MJSL") > 0)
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
    onChange("CKMC", [this](db::Field &) {
        db::Dataset &line = lines();
        // Stands before the lineEvents() check, so a warehouse written during a pause is
        // remembered too. It reads CKBM, so code that sets both must write CKBM before CKMC.
        if (!text(line, "CKMC").isEmpty()) {
            m_lastWarehouse = text(line, "CKBM");
            m_lastWarehouseName = text(line, "CKMC");
        }
        if (!m_engine->lineEvents() || !lineOpen())
            return;
        LineEventsPaused paused(*m_engine);
        line.FieldByName(QStringLiteral("HWBH"))
            .SetAsString(core::GetGoodsLocation(m_owning, text(line, "CKBM"), text(line, "YPBM"), text(line, "SCPH"),
                                                QString(), 3));
    });
    for (const char *name : {"SCRQ", "YXQZ"})
        onChange(name, [this, column = QString::fromLatin1(name)](db::Field &) {
            if (!m_engine->lineEvents() || !lineOpen())
                return;
            // Completing one date writes to the same line, and without the pause the other date's
            // handler would answer in turn.
            LineEventsPaused paused(*m_engine);
            core::CompleteShelfLifeDates(lines(), column);
        });
    // Packs typed move the quantity, within what was sold like every other path.
    for (const char *name : {"JS", "SS"})
        onChange(name, [this, column = QString::fromLatin1(name)](db::Field &) {
            if (!m_engine->lineEvents() || !lineOpen())
                return;
            db::Dataset &line = lines();
            bool over = false;
            {
                LineEventsPaused paused(*m_engine);
                // Kept for going back: if the ceiling is 15 and the packs bring XS to 20, XS
                // returns to this value and the pack figures are worked out from it again.
                const double before = number(line, "XS");
                core::SyncDosePackQuantities(column, line, int(m_doses));
                const db::Field &cap = line.FieldByName(QStringLiteral("XSSL"));
                const double after = number(line, "XS");
                over = !cap.IsNull() && after > cap.AsFloat() && !core::isZero(after - cap.AsFloat(), 4);
                if (over) {
                    setFigure(line, "XS", before);
                    core::SyncDosePackQuantities(QStringLiteral("XS"), line, int(m_doses));
                }
                // A local flag stands in for the engine's, whose events are already paused here.
                bool on = true;
                core::RecalcPrescriptionLine(QStringLiteral("XS"), line, on, int(m_doses));
            }
            recalcTotals();
            // The message waits until the line is restored and the totals are right again, so the
            // window shows valid figures behind it.
            if (over && warn)
                warn(kReturnAboveSold);
        });
    // A typed price, rate or amount recomputes its line, then the totals.
    for (const char *name : {"XS", "ZP", "YJ", "YJ_HS", "ZK", "DJ", "DJ_HS", "JE", "RT", "SE", "HJ", "JF"})
        onChange(name, [this, column = QString::fromLatin1(name)](db::Field &) {
            if (!m_engine->lineEvents() || !lineOpen())
                return;
            // JF enters the totals alone, so the line itself needs no recomputing.
            if (column != QLatin1String("JF")) {
                // A change of ZP or XS is worked out from the quantity with the doses, and the
                // packs follow. The other columns are worked out from themselves, with 0 passed
                // for the doses.
                const bool quantity = column == QLatin1String("ZP") || column == QLatin1String("XS");
                core::RecalcPrescriptionLine(quantity ? QStringLiteral("XS") : column, lines(),
                                             m_engine->lineEventsFlag(), quantity ? int(m_doses) : 0);
                if (quantity) {
                    LineEventsPaused paused(*m_engine);
                    core::SyncDosePackQuantities(QStringLiteral("XS"), lines(), int(m_doses));
                }
            }
            recalcTotals();
        });
}

bool CounterReturn::typeDrugCode(const QString &typed, QString *refusal)
{
    if (refusal)
        refusal->clear();
    if (!lineOpen() || lines().IsEmpty())
        return false;
    // A filled UID means supervision codes are recorded on this line; another drug would leave
    // them on the wrong goods.
    if (!text(lines(), "UID").isEmpty()) {
        if (refusal)
            *refusal = core::kLineHasSupervisionCodes;
        return false;
    }
    const QString t = typed.trimmed();
    if (core::IsSupervisionCode(t))
        return scanCode(t, QStringLiteral("PurchaseWareHouseIn"), refusal);
    return addLine(t, EntryMode::Typed, refusal);
}

// Enters several drugs in turn and gives true if at least one went in. A later success clears the
// refusal of an earlier code, so the text speaks for the last one tried.
bool CounterReturn::enterChosenDrugs(const QStringList &codes, QString *refusal)
{
    bool any = false;
    for (int i = 0; i < codes.size(); ++i) {
        // A new line between two chosen drugs; the first fills the current one when empty.
        if ((i > 0 || (!lines().IsEmpty() && !text(lines(), "YPBM").isEmpty())) && !appendLine())
            break;
        // addLine() stands first because || stops at the first true: the other way round, nothing
        // would be entered after the first success.
        any = addLine(codes[i], EntryMode::Chosen, refusal) || any;
    }
    return any;
}

// Takes a typed batch and prices the line by it. Lines with CB other than "A", and lines without a
// drug, take no batch and give false.
bool CounterReturn::setBatch(const QString &typed)
{
    if (!lineOpen() || lines().IsEmpty() || text(lines(), "YPBM").isEmpty() || text(lines(), "CB") != QLatin1String("A"))
        return false;
    syncDepartment();
    {
        LineEventsPaused paused(*m_engine);
        sales::PromotionSlip slip = pricingSlip();
        sales::TakeTypedBatch(slip, typed, core::Session().CurrentRQ, true);
        postIfEditing(lines());
    }
    recalcTotals();
    return true;
}

// Takes a batch picked from the list, which brings its own dates, warehouse and cost, so no lookup
// is needed and the selling price stays.
bool CounterReturn::takeBatch(const core::TChoiceSCPH &choice)
{
    if (!lineOpen() || lines().IsEmpty() || text(lines(), "YPBM").isEmpty() || text(lines(), "CB") != QLatin1String("A"))
        return false;
    db::Dataset &l = lines();
    {
        LineEventsPaused paused(*m_engine);
        if (l.State() == db::DatasetState::Browse)
            l.Edit();
        l.FieldByName(QStringLiteral("SCPH")).SetAsString(choice.SCPH);
        for (const auto &[column, value] : {std::pair{"SCRQ", choice.SCRQ}, {"YXQZ", choice.YXQZ}}) {
            const QDate date = QDate::fromString(value.left(10), Qt::ISODate);
            // A missing or unreadable date clears the column, so the dates of the batch chosen
            // before do not stay with the new one.
            l.FieldByName(QLatin1String(column)).SetValue(date.isValid() ? QVariant(QDateTime(date, QTime(0, 0))) : QVariant());
        }
        l.FieldByName(QStringLiteral("CKBM")).SetAsString(choice.CKBM);
        l.FieldByName(QStringLiteral("CKMC")).SetAsString(choice.CKMC);
        // A choice without a position keeps the line's own.
        if (!choice.HWBH.isEmpty())
            l.FieldByName(QStringLiteral("HWBH")).SetAsString(choice.HWBH);
        l.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(choice.CBJJ);
        postIfEditing(l);
    }
    if (!choice.CKMC.isEmpty()) {
        m_lastWarehouse = choice.CKBM;
        m_lastWarehouseName = choice.CKMC;
    }
    recalcTotals();
    return true;
}

bool CounterReturn::setWarehouse(const QString &typed)
{
    if (!lineOpen() || lines().IsEmpty())
        return false;
    if (text(lines(), "YPBM").isEmpty()) {
        if (warn)
            warn(core::FillInFirst(QStringLiteral("药品编码")));
        return false;
    }
    syncDepartment();
    QString code, name;
    // Without the callback the choice counts as cancelled, and the line keeps its warehouse.
    const auto choose = [this](QString &c, QString &n) { return chooseWarehouse && chooseWarehouse(m_owning, c, n); };
    if (!ResolveTypedWarehouse(m_owning, typed, choose, code, name))
        return false;
    PutLineWarehouse(lines(), code, name);
    return true;
}

bool CounterReturn::appendLine()
{
    // Lines of a return that needs a sale slip come only from the citation.
    if (!lineOpen())
        return false;
    db::Dataset &l = lines();
    postIfEditing(l);
    if (!l.Append())
        return false;
    // The new line starts with the return's present discount, the customer's or the one typed for
    // the whole return.
    m_engine->numberNewLine(m_discount);
    for (const char *accepted : {"BZQK", "ZLZK", "YSJL"})
        l.FieldByName(QLatin1String(accepted)).SetAsString(QStringLiteral("合格"));
    l.FieldByName(QStringLiteral("YSRQ")).SetAsDateTime(QDateTime(core::Session().CurrentRQ, QTime(0, 0)));
    return true;
}

bool CounterReturn::deleteLine(bool canDelete)
{
    if (!lineOpen() || lines().IsEmpty())
        return false;
    db::Dataset &l = lines();
    // An empty line may go without the right to delete; one with a drug needs it.
    if (!text(l, "YPBM").isEmpty() && !canDelete)
        return false;
    // Done while the line still exists, because its codes are found through it.
    core::DeleteLineSupervisionCodes(l, m_engine->codes());
    l.Delete();
    recalcTotals();
    return true;
}

// Sets XS on the current line and works out the amounts and packs from it. Returns the refusal, or
// an empty text, which is also what an empty or closed return gives.
QString CounterReturn::setQuantity(double quantity)
{
    db::Dataset &l = lines();
    if (!m_engine->isOpen() || m_engine->audited() || l.IsEmpty())
        return {};
    const db::Field &cap = l.FieldByName(QStringLiteral("XSSL"));
    // A null ceiling allows any quantity. With XSSL 5, a quantity of 5.00001 passes as equal at
    // four decimals, and 6 is refused.
    if (!cap.IsNull() && quantity > cap.AsFloat() && !core::isZero(quantity - cap.AsFloat(), 4))
        return kReturnAboveSold;
    const int doses = std::max(1, int(number(header(), "FS")));
    {
        LineEventsPaused paused(*m_engine);
        if (l.State() == db::DatasetState::Browse)
            l.Edit();
        setFigure(l, "XS", quantity);
        bool enabled = true;
        core::RecalcPrescriptionLine(QStringLiteral("XS"), l, enabled, doses);
        core::SyncDosePackQuantities(QStringLiteral("XS"), l, doses);
        postIfEditing(l);
    }
    recalcTotals();
    return {};
}

void CounterReturn::recalcTotals()
{
    // The order matters: the header's sums come from the lines first, and the refund amounts are
    // then derived from the header.
    sales::RecalcReturnTotals(header(), lines());
    sales::ApplyReturnAmounts(header());
}

// skipChecks saves as it stands, without a new date or a look at the required fields. Otherwise
// the first empty one of customer, department and salesperson stops the save, and the refusal
// names its column so that the window can go there.
Outcome CounterReturn::save(bool skipChecks)
{
    if (!m_engine->isOpen())
        return Outcome::aborted();
    // A stored return may have been changed at another till since it was opened; a new one has
    // nothing stored to compare.
    if (!m_engine->isNew() && m_engine->storedStateChanged())
        return Outcome::stateChanged();
    if (!skipChecks) {
        db::Dataset &h = header();
        // The date comes from the database server, so tills with differing clocks date their
        // returns alike.
        h.FieldByName(QStringLiteral("RQ")).SetAsDateTime(core::GetServerDate());
        h.FieldByName(QStringLiteral("PJLX")).SetAsString(QStringLiteral("0"));
        postIfEditing(h);
        for (const auto &[column, label] : {std::pair{"DWBM", "客户"}, {"BMBM", "部门"}, {"JBRBM", "营业员"}})
            if (text(h, column).trimmed().isEmpty())
                return Outcome::refused(core::FillInFirst(QString::fromUtf8(label)),
                                        QLatin1String(column));
    }
    return m_engine->save(skipChecks ? SaveMode::Silent : SaveMode::Button);
}

// Undoes the insurance settlement of a return that cites a sale. It needs the stored YB_JSXX row,
// so the return must be saved first. The vendor's call lies outside the posting transaction and is
// not rolled back with it; Status "1" records it for the next try.
Outcome CounterReturn::reverseInsurance()
{
    if (m_citedSale.isEmpty())
        return {};
    const QString number = m_engine->number();
    const QVariant status = m_connection.scalar(QStringLiteral("select Status from YB_JSXX where DJLX=? and DJID=?"),
                                                {sales::kSalesReturnKind, number});
    // No row: nothing was insured; "1": reversed by an earlier try.
    if (status.isNull() || db::convert::toText(status).trimmed() == QLatin1String("1"))
        return {};
    const QString vendor = core::Settings().YbInterfaceType;
    std::unique_ptr<core::InsuranceReverser> reverser = core::MakeInsuranceReverser(vendor);
    if (!reverser)
        return Outcome::refused(QStringLiteral("医保接口[") + vendor + QStringLiteral("]不能冲销结算，不能审核！"));
    QString reason;
    if (!reverser->reverse(sales::kSalesReturnKind, number, &reason))
        return Outcome::refused(reason);
    // Written at once: a later failure of the audit must not reverse it again.
    m_connection.execute(QStringLiteral("update YB_JSXX set Status=?,SettlementDate=? where DJLX=? and DJID=?"),
                         {QStringLiteral("1"), core::GetServerDate(), sales::kSalesReturnKind, number});
    return {};
}

// Posts the return: what can be refused early, then the save, the questions, the insurance
// reversal and the posting. From the save on the return stays stored, so a "No" or a wrong
// password ends the posting and not the document.
Outcome CounterReturn::audit(const PostingInput &posting, PostingQuestions &questions, const QString &memberCard)
{
    if (!m_engine->isOpen() || m_engine->audited())
        return Outcome::aborted();
    // An insured sale under an interface that cannot reverse it is refused before anything.
    if (!m_citedSale.isEmpty()
        && !m_connection.scalar(QStringLiteral("select DJID from YB_JSXX where DJLX='XSD' and DJID=?"), {m_citedSale})
                .isNull()
        && !core::MakeInsuranceReverser(core::Settings().YbInterfaceType))
        return Outcome::refused(QStringLiteral("医保接口[") + core::Settings().YbInterfaceType
                                + QStringLiteral("]不能冲销结算，不能审核！"));
    if (const Outcome saved = save(false); !saved.done())
        return saved;
    db::Dataset &h = header();
    // A return that pays nothing back is allowed, but the cashier has to confirm it.
    if (core::isZero(number(h, "XJS"), 2) && !questions.ask(kZeroRefundQuestion))
        return Outcome::aborted();
    for (const sales::PreAuditStep &step :
         sales::MemberCardChecks(m_connection, h, memberCard, posting.businessDate)) {
        if (step.kind == sales::PreAuditStep::Kind::Refusal)
            return Outcome::refused(step.text);
        if (step.kind == sales::PreAuditStep::Kind::CardPassword) {
            const std::optional<QString> typed = questions.cardPassword(step.text);
            if (!typed)
                return Outcome::aborted();
            if (!sales::CardPasswordMatches(m_connection, step.card, *typed))
                return Outcome::refused(core::kWrongCardPassword);
        }
    }
    // Comes after the last question, because a reversal made outside cannot be taken back here. If
    // the posting then fails, the next audit finds the row marked and goes on without a second
    // reversal.
    if (const Outcome reversed = reverseInsurance(); !reversed.done())
        return reversed;
    const bool wasReview = m_engine->reviewMode();
    m_engine->setReviewMode(true);
    const Outcome posted = m_engine->post(AuditDirection::Audit, posting);
    // The mode is set just for this posting and put back before the result is looked at, so a
    // failed posting does not leave it switched on.
    m_engine->setReviewMode(wasReview);
    if (posted.done())
        confirmInsurance();
    return posted;
}

void CounterReturn::confirmInsurance()
{
    if (m_citedSale.isEmpty())
        return;
    const QString number = m_engine->number();
    // The row exists only when the cited sale was insured; without it there is nothing to confirm.
    if (m_connection.scalar(QStringLiteral("select DJID from YB_JSXX where DJLX=? and DJID=?"),
                            {sales::kSalesReturnKind, number})
            .isNull())
        return;
    // After the commit: a confirmation the vendor missed is taken up at day end, not here.
    if (std::unique_ptr<core::InsuranceReverser> reverser = core::MakeInsuranceReverser(core::Settings().YbInterfaceType))
        reverser->confirm(sales::kSalesReturnKind, number);
}

} // namespace lumora::retail
