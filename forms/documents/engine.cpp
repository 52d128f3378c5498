/*
 * Carries a document from its open copy to the database: it loads header, lines and attached rows
 * into cached datasets, checks and totals them, saves them, and audits, cancels or deletes the
 * document. DocumentEngine runs the fixed sequence, DocumentHooks supplies what differs by kind,
 * and PostingContext holds the stored rows, locks and stock writes of one audit or cancel. An
 * audit saves first and then posts in a second transaction. Checks made before a transaction are
 * repeated under the header's lock or built into a conditional update. Exceptions raised on the
 * way become an Outcome through CaughtOutcome.
 */
#include "forms/documents/engine.h"

#include "core/figures/balances.h"
#include "core/figures/numbering.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/trade/line_lookups.h"
#include "core/session/document_data.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "forms/documents/stock_posting.h"
#include "forms/documents/supervision_codes.h"
#include "forms/documents/year_end_refusals.h"
#include "platform/db/connection.h"
#include "platform/db/transaction_required.h"
#include "schema/catalog.h"

#include <QMap>
#include <QSqlQuery>

#include <stdexcept>

namespace lumora::documents {

using namespace lumora::core;

namespace {

// A static inside the function is built at its first use, so followers can register at any time,
// even during static initialisation. As a QMap it hands the followers to save() in the order of
// their names.
QMap<QString, RenumberFollower> &renumberFollowers()
{
    static QMap<QString, RenumberFollower> followers;
    return followers;
}

// Every table name that quoted() puts into a statement passes through here, so a name the schema
// catalogue does not know raises an error before any SQL is sent.
const schema::Table &declared(const QString &table)
{
    const schema::Table *t = schema::catalog().find(table);
    if (!t)
        throw db::DbError(QStringLiteral("表[%1]不存在").arg(table));
    return *t;
}

QString quoted(const QString &table)
{
    return db::Dialect::quote(declared(table).name);
}

// Gives null for a closed dataset as well as for a column the table does not have. That lets the
// same code serve kinds with different columns, as long as callers test the result.
db::Field *fieldOf(const db::Dataset &dataset, const char *name)
{
    return dataset.Active() ? dataset.FindField(QLatin1String(name)) : nullptr;
}

// Sets a field only when the value differs, so that recomputing an unchanged document leaves
// nothing to save.
void setIfDifferent(db::Dataset &dataset, const char *name, double value)
{
    // Null counts as different, so a total of 0 is written into an empty field once. Otherwise
    // values equal to four decimals are left alone.
    db::Field *f = fieldOf(dataset, name);
    if (f && (f->IsNull() || !sameValue(f->AsFloat(), value, 4)))
        f->SetAsFloat(value);
}

// Raised inside the save's transaction when a document it would cite is cited by another one.
class CitedElsewhere : public BusinessError
{
public:
    CitedElsewhere() : BusinessError(kCitedElsewhereMessage) {}
};

// The numbers the stored header cites, one per citation of the kind; empty for a document not
// stored. Read inside the action's transaction, before its rows are written.
QStringList storedCitations(db::Connection &connection, const DocumentKind &kind, const QString &number)
{
    // The result is either empty or as long as kind.citations, and the position ties a number to
    // its citation. markCitations and releaseCitations rely on that order.
    QStringList numbers;
    if (kind.citations.isEmpty())
        return numbers;
    QStringList columns;
    for (const Citation &c : kind.citations)
        columns << db::Dialect::quote(c.column);
    connection.read(
        QStringLiteral("select %1 from %2 where ID=?").arg(columns.join(QLatin1Char(',')), quoted(kind.headerTable())),
        {number}, [&](QSqlQuery &q) {
            const bool stored = q.next();
            for (int i = 0; i < kind.citations.size(); ++i)
                numbers << (stored ? db::convert::toText(q.value(i)).trimmed() : QString());
        });
    return numbers;
}

// The cited documents follow the header: a dropped or changed citation gives its mark back, a
// new one takes the mark only where nobody holds it. Updates of the cited headers, so that they
// take those rows' locks in this transaction.
void markCitations(db::Connection &connection, const DocumentKind &kind, const QStringList &before,
                   const db::Dataset &header)
{
    // `before` is empty for a new document, and value(i) then gives an empty text, so there is no
    // mark to give back. Example: a citation changed from A1 to B2 sets A1's YY to F, then B2's to
    // T. If B2 is already marked T, the second update changes 0 rows and CitedElsewhere is thrown,
    // which rolls back the release of A1 too.
    db::RequireTransaction(connection, "the citation marking");
    for (int i = 0; i < kind.citations.size(); ++i) {
        const Citation &c = kind.citations[i];
        const QString table = quoted(c.table);
        const QString previous = before.value(i);
        const QString current = FieldText(header, c.column).trimmed();
        if (previous == current)
            continue;
        if (!previous.isEmpty())
            connection.execute(QStringLiteral("update %1 set YY=? where ID=?").arg(table),
                               {QStringLiteral("F"), previous});
        if (!current.isEmpty()
            && connection.execute(QStringLiteral("update %1 set YY=? where ID=? and (YY is null or YY=?)").arg(table),
                                  {QStringLiteral("T"), current, QStringLiteral("F")})
                   != 1)
            throw CitedElsewhere();
    }
}

// Used by a delete with the numbers read before the header row went, since the citing columns
// disappear with it. Unlike the marking, it does not ask how many rows changed: a cited document
// that no longer exists does not stop the delete.
void releaseCitations(db::Connection &connection, const DocumentKind &kind, const QStringList &cited)
{
    db::RequireTransaction(connection, "the citation marking");
    for (int i = 0; i < kind.citations.size(); ++i)
        if (!cited.value(i).isEmpty())
            connection.execute(QStringLiteral("update %1 set YY=? where ID=?").arg(quoted(kind.citations[i].table)),
                               {QStringLiteral("F"), cited.value(i)});
}

// The books found wrong at the commit: a fault of a posting, rolled back like any failure.
class BooksOutOfBalance : public std::runtime_error
{
public:
    explicit BooksOutOfBalance(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// The stored header's totals against the sum of the stored lines, and the stock rows the
// postings moved, read back inside the action's transaction before it commits.
void checkBooks(PostingContext &context, const QList<LineTotal> &totals)
{
    // Runs after the stock writes are flushed and before the commit, on the same connection, so it
    // sees what this action wrote. Throwing here undoes the whole audit or cancel, including the
    // change of SH.
    const DocumentKind &kind = context.kind();
    const QString number = FieldText(context.header(), QStringLiteral("ID"));
    db::Connection &connection = context.connection();
    const schema::Table *header = schema::catalog().find(kind.headerTable());
    const schema::Table *lines = schema::catalog().find(kind.lineTable());
    QList<LineTotal> checked;
    for (const LineTotal &t : totals)
        if (header && lines && header->column(t.header) && lines->column(t.line))
            checked << t;
    // One statement fetches all pairs: column 2*i is the header's total and column 2*i+1 the sum
    // over the lines. The inner select has no grouping, so it returns one row even for a document
    // without lines, and the header row is still found.
    if (!checked.isEmpty()) {
        QStringList stored, sums;
        for (int i = 0; i < checked.size(); ++i) {
            stored << QStringLiteral("H.%1,L.S%2").arg(db::Dialect::quote(checked[i].header)).arg(i);
            sums << QStringLiteral("sum(%1) S%2").arg(db::Dialect::quote(checked[i].line)).arg(i);
        }
        QString wrong;
        connection.read(QStringLiteral("select %1 from %2 H,(select %3 from %4 where ID=?) L where H.ID=?")
                            .arg(stored.join(QLatin1Char(',')), db::Dialect::quote(header->name),
                                 sums.join(QLatin1Char(',')), db::Dialect::quote(lines->name)),
                        {number, number}, [&](QSqlQuery &q) {
                            if (!q.next())
                                return;
                            for (int i = 0; wrong.isEmpty() && i < checked.size(); ++i) {
                                // Totals are written rounded as money.
                                const double total = db::convert::toFloat(q.value(2 * i));
                                // The sum gets the same two decimals as the written total before
                                // they are compared. Lines of 1.234 and 1.234 add up to 2.468,
                                // which becomes 2.47 and matches a stored total of 2.47. The first
                                // pair that differs sets `wrong` and ends the loop.
                                const double sum = roundHalfAway(db::convert::toFloat(q.value(2 * i + 1)), 2);
                                if (!sameValue(total, sum, 2))
                                    wrong = QStringLiteral("单据[%1]的[%2](%3)与明细合计(%4)不符，不能%5！")
                                                .arg(number, checked[i].label, db::convert::floatText(total),
                                                     db::convert::floatText(sum), context.action());
                            }
                        });
        if (!wrong.isEmpty())
            throw BooksOutOfBalance(wrong);
    }
    // The first negative row is enough to fail the action; its department, warehouse, drug and
    // batch are named in the message.
    const QList<StockPoster::NegativeRow> negative = context.stock().negativeRows();
    if (!negative.isEmpty()) {
        const StockPoster::NegativeRow &row = negative.first();
        throw BooksOutOfBalance(QStringLiteral("单据[%1]%2后，库存记录[%3/%4/%5/%6]的可用库存数量(%7)为负数！")
                                    .arg(number, context.action(), row.key.department, row.key.warehouse,
                                         row.key.drug, row.key.batch, db::convert::floatText(row.available)));
    }
}

// A kind without a declared line table (the fund transfer) is a header alone: an empty memory
// dataset stands in for its lines and nothing of them is read or written.
bool hasLineTable(const DocumentKind &kind)
{
    return schema::catalog().find(kind.lineTable()) != nullptr;
}

} // namespace

QString AuditActionName(AuditDirection direction)
{
    return direction == AuditDirection::Audit ? QStringLiteral("审核通过") : QStringLiteral("取消审核");
}

// ---- posting input ----------------------------------------------------------------------------

PostingInput PostingInput::fromSession()
{
    // The values are copied, so a later change of session or settings does not reach an input
    // already made. An empty price track becomes DJ, the same fallback TrackedPriceColumn uses;
    // the two must stay in step.
    const SessionVars &session = Session();
    const SettingsVars &settings = Settings();
    PostingInput input;
    input.operatorCode = session.OperatorCode;
    input.operatorName = session.OperatorName;
    input.businessDate = session.CurrentRQ;
    input.priceDecimals = settings.PriceDecimals;
    input.quantityDecimals = settings.QtyDecimals;
    input.amountDecimals = settings.AmountDecimals;
    input.pointsDecimals = settings.PointsDecimals;
    input.allowNegativeStock = settings.AllowNegativeStock;
    input.purchasePriceTrack = settings.PurchasePriceTrack.trimmed().isEmpty() ? QStringLiteral("DJ")
                                                                               : settings.PurchasePriceTrack.trimmed();
    input.autoSalePrice = settings.AutoSalePrice;
    input.transferNeedsReceipt = settings.TransferNeedsReceipt;
    input.strictGspFlow = settings.StrictGspFlow;
    return input;
}

StockRules PostingInput::stockRules() const
{
    return StockRules{.priceDecimals = priceDecimals, .allowNegativeStock = allowNegativeStock};
}

// ---- outcomes ---------------------------------------------------------------------------------

Outcome Outcome::refused(const QString &text, const QString &field)
{
    Outcome o;
    o.status = Status::Refused;
    o.text = text;
    o.field = field;
    return o;
}

Outcome Outcome::stateChanged()
{
    Outcome o;
    o.status = Status::StateChanged;
    o.text = kStateChangedMessage;
    return o;
}

Outcome Outcome::failed(const QString &reason)
{
    Outcome o;
    o.status = Status::Failed;
    o.text = reason;
    return o;
}

Outcome Outcome::aborted()
{
    Outcome o;
    o.status = Status::Aborted;
    return o;
}

// ---- hooks ------------------------------------------------------------------------------------

DocumentHooks::~DocumentHooks() = default;

// Places are tried in the order of the list and the first blank one is reported. The outcome
// carries its column, so that the caller can tell which field is meant. A text of spaces counts as
// blank.
Outcome RequireHeaderPlaces(const db::Dataset &header, const QList<HeaderPlace> &places)
{
    for (const HeaderPlace &place : places)
        if (FieldText(header, place.column).trimmed().isEmpty())
            return Outcome::refused(FillInFirst(place.label), place.column);
    return {};
}

Outcome DocumentHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    return RequireHeaderPlaces(engine.header(), engine.kind().headerPlaces());
}

QString DocumentHooks::checkLine(DocumentEngine &engine, SaveMode)
{
    // Looks at the line the dataset stands on; PrepareDocumentLines moves it from row to row. A
    // quantity of 0 is refused unless the line's CB is "N".
    const db::Dataset &lines = engine.lines();
    if (FieldText(lines, QStringLiteral("CB")) != QLatin1String("N") && sameValue(FieldNumber(lines, "SL"), 0))
        return LineNotFilled(QStringLiteral("数量"));
    return {};
}

bool DocumentHooks::prepareLines(DocumentEngine &engine, SaveMode mode, QString *refusal)
{
    // The discount is worked out only for a line that passed its check. A refused line ends the
    // walk with its text, and the lines after it are neither checked nor renumbered.
    db::Dataset &lines = engine.lines();
    return PrepareDocumentLines(lines, [&] {
        const QString text = checkLine(engine, mode);
        if (text.isEmpty())
            ApplyLineDiscount(lines);
        return text;
    }, refusal, engine.kind().lineKeyColumn, engine.kind().noLinesRefusal);
}

void DocumentHooks::applyTotals(DocumentEngine &engine)
{
    WriteDocumentTotals(engine.header(), SumDocumentLines(engine.lines()));
}

QList<LineTotal> DocumentHooks::lineTotals(const DocumentKind &) const
{
    // Each entry names the header column, the line column it sums and the label for the message.
    // checkBooks skips pairs the schema does not have, but the rest must match what applyTotals
    // writes: a hook that totals differently has to give its own list, or its postings fail as out
    // of balance.
    return {{QStringLiteral("ZSL"), QStringLiteral("SL"), QStringLiteral("总数量")},
            {QStringLiteral("ZJS"), QStringLiteral("JS"), QStringLiteral("总件数")},
            {QStringLiteral("ZSS"), QStringLiteral("SS"), QStringLiteral("总散数")},
            {QStringLiteral("ZJE"), QStringLiteral("JE"), QStringLiteral("总金额")},
            {QStringLiteral("ZSE"), QStringLiteral("SE"), QStringLiteral("总税额")},
            {QStringLiteral("ZHJ"), QStringLiteral("HJ"), QStringLiteral("总合计")}};
}

QString DocumentHooks::summaryKind(const DocumentKind &kind) const
{
    return kind.kind;
}

QString DocumentHooks::summarySource(DocumentEngine &engine) const
{
    return FieldText(engine.lines(), QStringLiteral("YPMC"));
}

QString DocumentHooks::cancelRefusal(const DocumentKind &kind, const db::Dataset &header, const PostingInput &)
{
    // A kind with settlement rows may be cancelled only while EJS and XJS agree to two decimals.
    // With EJS 100.00 and XJS 60.00 the cancel is refused. When either column is absent there is
    // nothing to compare and no refusal.
    if (!kind.settlementRows || !fieldOf(header, "EJS") || !fieldOf(header, "XJS"))
        return {};
    if (sameValue(FieldNumber(header, "EJS"), FieldNumber(header, "XJS"), 2))
        return {};
    return kOtherSettlementsMessage;
}

// ---- posting context --------------------------------------------------------------------------

PostingContext::PostingContext(DocumentEngine &engine, AuditDirection direction, const PostingInput &input)
    : m_engine(engine), m_direction(direction), m_input(input), m_header(&engine.connection()),
      m_lines(&engine.connection()), m_locks(std::make_unique<LockPlan>()),
      m_stock(std::make_unique<StockPoster>(engine.connection(), input.stockRules()))
{
    // Built inside post()'s transaction after the audit state was changed, so the header read here
    // already carries the new SH and its row is held by this transaction. These datasets are
    // separate from the engine's open copy; postings work on what is stored, not on what the
    // window shows.
    const DocumentKind &kind = engine.kind();
    const QString number = engine.number();
    m_header.SetSQL(QStringLiteral("select * from %1 where ID=?").arg(quoted(kind.headerTable())));
    m_header.SetParams({number});
    m_header.Open();
    if (m_header.IsEmpty())
        throw DocumentStateChanged();
    // XH is added as a second key when lines are ordered by NB, so that lines with equal NB still
    // come in a fixed order. Without a line table m_lines stays closed, and post() then walks no
    // lines.
    if (hasLineTable(kind)) {
        m_lines.SetSQL(QStringLiteral("select * from %1 where ID=? order by %2")
                           .arg(quoted(kind.lineTable()), kind.lineOrderColumn == QLatin1String("NB")
                                                              ? QStringLiteral("NB,XH")
                                                              : kind.lineOrderColumn));
        m_lines.SetParams({number});
        m_lines.Open();
    }

    // Stock belongs to the owning department, which can differ from the one on the document. When
    // the lookup gives none, the document's own department is used.
    const QString department = FieldText(m_header, kind.departmentColumn());
    db::Dataset departments(&engine.connection());
    departments.SetSQL(QStringLiteral("select * from BM_BM where BM=?"));
    departments.SetParams({department});
    departments.Open();
    m_owning = GetOwningDepartment(department, &departments);
    if (m_owning.isEmpty())
        m_owning = department;
}

PostingContext::~PostingContext() = default;

// Changes three places: the stored row, this context's header, and the list that post() replays
// onto the open copy after the commit. A direct update that skips this method would leave the open
// copy with the old value.
void PostingContext::setStoredHeader(const QString &column, const QVariant &value)
{
    const schema::Table &table = declared(kind().headerTable());
    if (!table.column(column))
        throw db::DbError(QStringLiteral("列[%1]不存在").arg(column));
    m_engine.connection().execute(
        QStringLiteral("update %1 set %2=? where ID=?").arg(db::Dialect::quote(table.name), db::Dialect::quote(column)),
        {value, m_engine.number()});
    m_header.FieldByName(column).SetValue(value);
    m_headerChanges.append({column, value});
}

db::Connection &PostingContext::connection() const
{
    return m_engine.connection();
}

const DocumentKind &PostingContext::kind() const
{
    return m_engine.kind();
}

QStringList PostingContext::warnings() const
{
    return m_warnings + m_stock->warnings();
}

// ---- the engine -------------------------------------------------------------------------------

DocumentEngine::DocumentEngine(const DocumentKind &kind, db::Connection &connection,
                               std::unique_ptr<DocumentHooks> hooks)
    : m_kind(kind), m_connection(connection), m_hooks(std::move(hooks))
{
    // Hooks passed in by the caller win, then the kind's own factory, then the plain
    // DocumentHooks. After this m_hooks is not null, and the other methods use it without a test.
    if (!m_hooks && m_kind.hooks)
        m_hooks = m_kind.hooks();
    if (!m_hooks)
        m_hooks = std::make_unique<DocumentHooks>();
    m_hasSettlementRows = m_kind.settlementRows && schema::catalog().find(m_kind.settlementTable());
    m_hasCodes = !m_kind.codeDirection.isEmpty();
    // With cached updates an edit stays in the open copy until ApplyUpdates writes it inside a
    // transaction of save() or post(). cancelChanges can therefore drop it without touching the
    // database.
    for (db::Dataset *d : {&m_header, &m_lines, &m_settlement, &m_codes}) {
        d->SetConnection(&m_connection);
        d->SetCachedUpdates(true);
    }
    m_header.SetSQL(QStringLiteral("select * from %1 where ID=?").arg(quoted(m_kind.headerTable())));
    if (hasLineTable(m_kind)) {
        m_lines.SetSQL(QStringLiteral("select * from %1 where ID=? order by %2")
                           .arg(quoted(m_kind.lineTable()), m_kind.lineOrderColumn));
    } else {
        // An empty memory dataset stands in for the lines, so that the frame's grid has one.
        m_lines.SetCachedUpdates(false);
        m_lines.AddField(QStringLiteral("ID"), db::FieldType::String, 30);
        m_lines.AddField(QStringLiteral("XH"), db::FieldType::Integer);
        m_lines.AddField(QStringLiteral("NB"), db::FieldType::Integer);
    }
    if (m_hasSettlementRows)
        m_settlement.SetSQL(QStringLiteral("select * from %1 where ID=? order by XH").arg(quoted(m_kind.settlementTable())));
    if (m_hasCodes)
        m_codes.SetSQL(QStringLiteral("select * from JG_JGDTB where DJLX=? and DJID=?"));
}

DocumentEngine::~DocumentEngine()
{
    close();
}

QList<db::Dataset *> DocumentEngine::documentDatasets()
{
    QList<db::Dataset *> list{&m_header};
    if (hasLineTable(m_kind))
        list << &m_lines;
    if (m_hasSettlementRows)
        list << &m_settlement;
    if (m_hasCodes)
        list << &m_codes;
    for (const ExtraDataset &extra : m_extras)
        list << extra.dataset.get();
    return list;
}

// The returned reference stays good when more datasets are added, because each is held by its own
// pointer in m_extras. The dataset comes back without SQL and open() does not load it, so the
// caller has to set its statement and open it. From then on it is saved, cancelled, renumbered,
// deleted and closed with the document.
db::Dataset &DocumentEngine::addDocumentDataset(const QString &table, const QString &numberColumn,
                                                const QString &kindColumn)
{
    declared(table);
    auto dataset = std::make_unique<db::Dataset>(&m_connection);
    dataset->SetCachedUpdates(true);
    m_extras.push_back({std::move(dataset), table, numberColumn, kindColumn});
    return *m_extras.back().dataset;
}

db::Dataset &DocumentEngine::documentDataset(const QString &table)
{
    for (const ExtraDataset &extra : m_extras)
        if (extra.table.compare(table, Qt::CaseInsensitive) == 0)
            return *extra.dataset;
    throw std::out_of_range("no document dataset of " + table.toStdString());
}

// Returns false when no header with this number is stored. The datasets are then open but empty,
// and isOpen() is false as well. The header is fetched before its dependent rows, all by the same
// number.
bool DocumentEngine::open(const QString &number)
{
    LineEventsPaused quiet(*this);
    m_header.Close();
    m_header.SetParams({number});
    m_header.Open();
    m_lines.Close();
    if (hasLineTable(m_kind)) {
        m_lines.SetParams({number});
        m_lines.Open();
    } else {
        m_lines.CreateDataSet();
    }
    if (m_hasSettlementRows) {
        m_settlement.Close();
        m_settlement.SetParams({number});
        m_settlement.Open();
    }
    if (m_hasCodes) {
        m_codes.Close();
        m_codes.SetParams({m_kind.codesKind(), number});
        m_codes.Open();
    }
    m_new = false;
    return !m_header.IsEmpty();
}

// Registering a second follower under the same name replaces the first, and an empty one removes
// the entry. Followers run inside the save's transaction, so one that throws undoes the save.
void RegisterRenumberFollower(const QString &name, RenumberFollower follower)
{
    if (follower)
        renumberFollowers().insert(name, std::move(follower));
    else
        renumberFollowers().remove(name);
}

// Appends the header to the open copy; nothing is stored until save(). The number given here is
// kept apart in m_createdNumber, because the first save may have to move the document to another
// one, and the followers need both.
void DocumentEngine::create(const QString &number)
{
    m_new = true;
    m_createdNumber = number;
    m_header.Append();
    m_header.FieldByName(QStringLiteral("ID")).SetAsString(number);
    m_header.FieldByName(QStringLiteral("RQ")).SetAsDateTime(QDateTime(Session().CurrentRQ, QTime(0, 0)));
    m_header.FieldByName(m_kind.makerColumn).SetAsString(Session().OperatorName);
    // Where the kind keeps the maker's code too: two employees may share a name.
    if (db::Field *f = fieldOf(m_header, "ZDRBM"))
        f->SetAsString(Session().OperatorCode);
    if (db::Field *f = fieldOf(m_header, "ZDZK"))
        f->SetAsFloat(100);
    if (db::Field *f = fieldOf(m_header, "JSFSBM"))
        f->SetAsString(Settings().DefaultSettlement);
    SetTextIfDifferent(m_header, QStringLiteral("ZY"), QString());
    SetTextIfDifferent(m_header, QStringLiteral("BZ"), QString());
    m_header.FieldByName(QStringLiteral("SH")).SetAsString(QStringLiteral("F"));
}

void DocumentEngine::close()
{
    for (db::Dataset *d : {&m_header, &m_lines, &m_settlement, &m_codes})
        d->Close();
    for (const ExtraDataset &extra : m_extras)
        extra.dataset->Close();
    m_new = false;
}

bool DocumentEngine::isOpen() const
{
    return m_header.Active() && !m_header.IsEmpty();
}

bool DocumentEngine::audited() const
{
    const db::Field *f = isOpen() ? m_header.FindField(QStringLiteral("SH")) : nullptr;
    return f && f->AsBoolean();
}

QString DocumentEngine::number() const
{
    return FieldText(m_header, QStringLiteral("ID"));
}

// Fills the current line's keys, so the new line must already be the current one. Kinds ordered by
// another column than NB get their position as key and leave early: neither XH nor the
// whole-document discount is set for them.
void DocumentEngine::numberNewLine(double wholeDiscount)
{
    LineEventsPaused quiet(*this);
    const int nb = m_lines.RecordCount();
    m_lines.FieldByName(QStringLiteral("ID")).SetAsString(number());
    // Lines numbered by their position: that is their key as well.
    if (m_kind.lineOrderColumn != QLatin1String("NB")) {
        m_lines.FieldByName(m_kind.lineOrderColumn).SetAsInteger(nb);
        return;
    }
    m_lines.FieldByName(QStringLiteral("NB")).SetAsInteger(nb);
    // The key must stay unique within the document, also when a line of the same number was
    // added in the same second before.
    int xh = MakeShortTimeId(nb);
    // During a fill the used keys are kept in a set, which spares a scan of all lines for each
    // added one. With 100 and 101 taken, a candidate of 100 moves on to 102, and 102 is remembered
    // for the next line.
    const db::Field &key = m_lines.FieldByName(QStringLiteral("XH"));
    if (m_fillKeys) {
        while (m_fillKeys->contains(xh))
            ++xh;
        m_fillKeys->insert(xh);
    }
    // Outside a fill the lines themselves are searched, again from the start after every step,
    // since a raised key may hit a line passed before. ValueAt counts rows from 0 while RecNo
    // counts from 1; the RecNo() - 1 keeps the line from colliding with itself.
    for (bool taken = !m_fillKeys; taken;) {
        taken = false;
        for (int row = 0; row < m_lines.RecordCount(); ++row)
            if (row != m_lines.RecNo() - 1 && m_lines.ValueAt(row, key).toLongLong() == xh) {
                taken = true;
                ++xh;
                break;
            }
    }
    m_lines.FieldByName(QStringLiteral("XH")).SetAsInteger(xh);
    if (db::Field *zk = fieldOf(m_lines, "ZK"); zk && m_kind.wholeDiscount)
        zk->SetAsFloat(wholeDiscount);
}

// True means that this call started the fill; false means one is already running, whose key set
// stays in use. Keys of existing lines are collected first, so that filled lines cannot repeat
// them.
bool DocumentEngine::beginLineFill()
{
    if (m_fillKeys)
        return false;
    QSet<qint64> taken;
    if (m_lines.Active()) {
        const db::Field &key = m_lines.FieldByName(QStringLiteral("XH"));
        for (int row = 0; row < m_lines.RecordCount(); ++row)
            taken.insert(m_lines.ValueAt(row, key).toLongLong());
    }
    m_fillKeys = std::move(taken);
    return true;
}

bool DocumentEngine::hasPendingChanges()
{
    bool pending = false;
    // The call stands before the "||" so that it runs for every active dataset, not just up to the
    // first one with changes.
    for (db::Dataset *d : documentDatasets())
        pending = (d->Active() && HasPendingChanges(*d)) || pending;
    return pending;
}

void DocumentEngine::cancelChanges()
{
    LineEventsPaused quiet(*this);
    for (db::Dataset *d : documentDatasets())
        if (d->Active())
            d->CancelUpdates();
}

// To be called only after the transaction has committed: it makes the cached edits count as
// stored. Called earlier, a rolled back save would leave the open copy believing its changes were
// written.
void DocumentEngine::commitCaches()
{
    for (db::Dataset *d : documentDatasets())
        if (d->Active())
            d->CommitUpdates();
}

// Compares the stored SH, and PZH where both the table and the copy have it, with the open copy.
// It takes no lock, so it serves for an early message; save() and post() make sure again inside
// their transactions. A number that finds no stored row gives false.
bool DocumentEngine::storedStateChanged() const
{
    if (!isOpen())
        return false;
    const schema::Table &table = declared(m_kind.headerTable());
    const bool voucher = table.column(QStringLiteral("PZH")) && m_header.FindField(QStringLiteral("PZH"));
    // A statement the connection keeps prepared: every save, audit and cancel asks it.
    bool changed = false;
    m_connection.read(QStringLiteral("select SH%1 from %2 where ID=?")
                          .arg(voucher ? QStringLiteral(",PZH") : QString(), db::Dialect::quote(table.name)),
                      {number()}, [&](QSqlQuery &q) {
                          changed = q.next()
                                    && (db::convert::toText(q.value(0)) != FieldText(m_header, QStringLiteral("SH"))
                                        || (voucher
                                            && db::convert::toText(q.value(1))
                                                   != FieldText(m_header, QStringLiteral("PZH"))));
                      });
    return changed;
}

// Rewrites the number in the open copy alone. Every dependent row must follow the header, or the
// rows would be stored under a number that has no header; codes keep theirs in DJID and extras in
// the column they were added with.
void DocumentEngine::renumber(const QString &number)
{
    LineEventsPaused quiet(*this);
    m_header.FieldByName(QStringLiteral("ID")).SetAsString(number);
    m_header.Post();
    QList<QPair<db::Dataset *, QString>> keyed{
        {&m_lines, QStringLiteral("ID")}, {&m_settlement, QStringLiteral("ID")}, {&m_codes, QStringLiteral("DJID")}};
    for (const ExtraDataset &extra : m_extras)
        keyed.append({extra.dataset.get(), extra.numberColumn});
    for (const auto &[d, column] : keyed) {
        if (!d->Active())
            continue;
        for (int row = 1; row <= d->RecordCount(); ++row) {
            d->SetRecNo(row);
            SetTextIfDifferent(*d, column, number);
        }
        if (d->State() != db::DatasetState::Browse)
            d->Post();
    }
}

// Checks and completes the document in the open copy first; its rows are written by `write`,
// inside one transaction. A refusal therefore leaves the stored document as it was, though lines
// may already be rounded, renumbered or rid of blank rows in the copy.
Outcome DocumentEngine::save(SaveMode mode)
{
    if (!isOpen())
        return Outcome::aborted();
    try {
        if (!m_new && m_kind.stateRecheck && storedStateChanged())
            return Outcome::stateChanged();
        const Outcome header = m_hooks->checkHeader(*this, mode);
        if (!header.done())
            return header;
        {
            LineEventsPaused quiet(*this);
            // An audited document may still be saved, for fields that stay open to edits, but its
            // lines are not rounded and its totals not worked out again, because they have been
            // posted. For an unaudited one, rounding comes before the hook and the checks, so that
            // totals are summed from the figures that get stored.
            if (!audited()) {
                if (m_kind.roundLines)
                    RoundDocumentLines(m_lines);
                m_hooks->beforeLines(*this, mode);
            }
            if (hasLineTable(m_kind)) {
                QString refusal;
                // False with an empty refusal means that a post of the lines was stopped, which
                // ends as aborted without a message of its own.
                if (!m_hooks->prepareLines(*this, mode, &refusal))
                    return refusal.isEmpty() ? Outcome::aborted() : Outcome::refused(refusal);
            }
            if (!audited())
                m_hooks->applyTotals(*this);
            if (m_lines.Active())
                m_lines.First();
            // Kinds without a summary column (the goods receipt, the acceptance) keep none.
            if (fieldOf(m_header, "ZY"))
                FillDocumentSummary(m_hooks->summaryKind(m_kind), m_header, m_hooks->summarySource(*this));
        }
        if (m_header.State() != db::DatasetState::Browse && !m_header.Post())
            return Outcome::aborted();

        // A stored document with nothing new goes to its audit without a save of its own: the
        // audit's conditional state change stops it if someone moved the stored state meanwhile.
        if (mode == SaveMode::BeforeAudit && !m_new && !m_hooks->savesExtras()) {
            bool pending = false;
            for (db::Dataset *d : documentDatasets())
                pending = pending || (d->Active() && d->UpdatesPending());
            if (!pending)
                return {};
        }

        QString saved = number();
        const bool isNew = m_new;
        // May run more than once for a new document, with another number each time, so it leaves
        // the members that tell a new document from a stored one untouched. They change after it
        // has succeeded.
        auto write = [&](const QString &n) {
            // A number another computer stored meanwhile moves the whole document to the next one.
            if (n != number())
                renumber(n);
            db::Transaction tx(m_connection);
            // The check at the start of save() ran without a lock. Here the header row is locked
            // and compared again, so that nobody can audit the document between the comparison and
            // the writing.
            if (!isNew)
                LockAndRecheckState(m_connection, m_header, m_kind.kind);
            // Read before ApplyUpdates overwrites the header, as these are the old citations that
            // markCitations compares with the new ones.
            const QStringList cited = isNew ? QStringList() : storedCitations(m_connection, m_kind, n);
            for (db::Dataset *d : documentDatasets())
                if (d->Active() && !d->ApplyUpdates(false))
                    throw db::Abort();
            markCitations(m_connection, m_kind, cited, m_header);
            // Runs only when the first save ended on another number than create() gave. If
            // create() gave 0007 and 0008 was free, the followers get 0007 as the old number and
            // 0008 as the new one.
            if (isNew && !m_createdNumber.isEmpty() && n != m_createdNumber)
                for (const RenumberFollower &follow : renumberFollowers())
                    follow(m_connection, m_kind.kind, m_createdNumber, n);
            m_hooks->saveExtras(*this, m_connection);
            // The counter moves with the first save of the document, in the same transaction.
            if (isNew)
                SaveDocumentNumber(m_connection, m_kind.numberKind(), n);
            tx.commit();
        };
        if (isNew)
            SaveNewDocument(m_connection, m_kind.kind, saved, write, m_kind.numberKind());
        else
            write(saved);
        // Reached only when the commit went through; on an exception the caches, m_new and
        // m_createdNumber stay as they are and the save can be tried again.
        commitCaches();
        m_new = false;
        m_createdNumber.clear();
    } catch (...) {
        return CaughtOutcome();
    }
    return {};
}

// Changes nothing, so a window can ask it before it puts the question to the user. The stored
// state and the year-end refusal are skipped for a document never saved, which has no stored row
// to ask about.
Outcome DocumentEngine::checkDelete() const
{
    if (!isOpen())
        return Outcome::aborted();
    try {
        if (!m_new && m_kind.stateRecheck && storedStateChanged())
            return Outcome::stateChanged();
    } catch (...) {
        return CaughtOutcome();
    }
    try {
        if (!m_new)
            if (const QString yearEnd = YearEndDeleteRefusal(m_connection, declared(m_kind.headerTable()), number());
                !yearEnd.isEmpty())
                return Outcome::refused(yearEnd);
    } catch (...) {
        return CaughtOutcome();
    }
    if (audited())
        return Outcome::refused(kAuditedNotDeletable);
    if (const QString refusal = m_hooks->deleteRefusal(*this); !refusal.isEmpty())
        return Outcome::refused(refusal);
    return {};
}

Outcome DocumentEngine::remove()
{
    // The checks are repeated here, because time may have passed since the caller asked. A
    // document that was never saved has no rows to delete, so it is simply closed.
    const Outcome check = checkDelete();
    if (!check.done())
        return check;
    if (!m_new) {
        const QString id = number();
        try {
            db::Transaction tx(m_connection);
            // The citations are read first, because they stand in the header row that is deleted
            // below.
            const QStringList cited = storedCitations(m_connection, m_kind, id);
            for (const ExtraDataset &extra : m_extras) {
                // Extra tables that several kinds share also need the kind in the condition;
                // without it the rows of another kind with the same number would go too. If the
                // header's delete then fails, the rollback brings these rows back.
                if (extra.kindColumn.isEmpty())
                    m_connection.execute(QStringLiteral("delete from %1 where %2=?")
                                             .arg(quoted(extra.table), extra.numberColumn),
                                         {id});
                else
                    m_connection.execute(QStringLiteral("delete from %1 where %2=? and %3=?")
                                             .arg(quoted(extra.table), extra.numberColumn, extra.kindColumn),
                                         {id, m_kind.kind});
            }
            // The header goes first of the kind's tables and only while unaudited: that locks it, and
            // an audit by someone else in the meantime stops the delete.
            if (m_connection.execute(
                    QStringLiteral("delete from %1 where ID=? and (SH is null or SH=?)").arg(quoted(m_kind.headerTable())),
                    {id, QStringLiteral("F")})
                != 1)
                throw DocumentStateChanged();
            if (m_hasCodes)
                DeleteDocumentCodes(m_connection, m_kind.codesKind(), id);
            if (m_hasSettlementRows)
                m_connection.execute(QStringLiteral("delete from %1 where ID=?").arg(quoted(m_kind.settlementTable())),
                                     {id});
            if (hasLineTable(m_kind))
                m_connection.execute(QStringLiteral("delete from %1 where ID=?").arg(quoted(m_kind.lineTable())), {id});
            releaseCitations(m_connection, m_kind, cited);
            tx.commit();
        } catch (...) {
            return CaughtOutcome();
        }
    }
    close();
    return {};
}

Outcome DocumentEngine::checkCancel(const PostingInput &input) const
{
    // Goes from refusals that need no database to those that do, and compares the stored state
    // last. No lock is taken: post() asks the year-end and settlement questions again under one,
    // and ChangeAuditState repeats the voucher condition in its update.
    if (!isOpen() || !m_kind.cancelAudit)
        return Outcome::aborted();
    if (const QString first = m_hooks->cancelFirstRefusal(*this); !first.isEmpty())
        return Outcome::refused(first);
    try {
        if (const QString yearEnd = YearEndCancelRefusal(m_connection, declared(m_kind.headerTable()), number());
            !yearEnd.isEmpty())
            return Outcome::refused(yearEnd);
    } catch (...) {
        return CaughtOutcome();
    }
    // The stored number, not the open copy's: a voucher made since the document was opened
    // refuses the cancel as well.
    QString voucher = FieldText(m_header, QStringLiteral("PZH"));
    try {
        const schema::Table &table = declared(m_kind.headerTable());
        if (table.column(QStringLiteral("PZH")))
            voucher = db::convert::toText(m_connection.scalar(
                QStringLiteral("select PZH from %1 where ID=?").arg(db::Dialect::quote(table.name)), {number()}));
    } catch (...) {
        return CaughtOutcome();
    }
    if (!voucher.trimmed().isEmpty())
        return Outcome::refused(QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"));
    const QString refusal = m_hooks->cancelRefusal(m_kind, m_header, input);
    if (!refusal.isEmpty())
        return Outcome::refused(refusal);
    try {
        if (storedStateChanged())
            return Outcome::stateChanged();
    } catch (...) {
        return CaughtOutcome();
    }
    return {};
}

Outcome DocumentEngine::checkAudit() const
{
    if (m_kind.auditsOnlyInReview() && !m_reviewMode)
        return Outcome::refused(m_kind.reviewOnlyRefusal);
    return {};
}

Outcome DocumentEngine::post(AuditDirection direction, const PostingInput &input)
{
    // Carries out an audit or a cancel in one transaction: state, pending edits, locks, lines,
    // document, then the check of the books. Any exception on the way rolls all of it back and
    // leaves the open copy's audit fields unchanged, as they are set after the commit.
    if (!isOpen())
        return Outcome::aborted();
    const bool auditing = direction == AuditDirection::Audit;
    if (auditing)
        if (const Outcome refused = checkAudit(); !refused.done())
            return refused;
    QList<QPair<QString, QVariant>> headerChanges;
    const QString &operatorName = input.operatorName;
    Outcome out;
    LineEventsPaused quiet(*this);
    try {
        db::Transaction tx(m_connection);
        // SH first, by a conditional update: a second audit of the document waits here for the
        // first, then finds nothing to change.
        ChangeAuditState(m_connection, m_kind.kind, number(), direction, operatorName, input.operatorCode);
        // Edits the open copy still holds (an audited note's invoice number) go with the action.
        for (db::Dataset *d : documentDatasets())
            if (d->Active() && d->UpdatesPending() && !d->ApplyUpdates(false))
                throw db::Abort();
        // The context reads the rows anew, so it has to come after ApplyUpdates; built earlier, it
        // would post from figures without the pending edits.
        PostingContext context(*this, direction, input);
        if (!auditing) {
            // Asked again under the header's lock: a carry may have landed since the check.
            const QString yearEnd = YearEndCancelRefusal(m_connection, declared(m_kind.headerTable()), number());
            if (!yearEnd.isEmpty())
                throw BusinessError(yearEnd);
            // A payment may have settled the document since it was opened; its row is locked now.
            const QString refusal = m_hooks->cancelRefusal(m_kind, context.header(), input);
            if (!refusal.isEmpty())
                throw BusinessError(refusal);
        }
        // The hook names the rows it will touch before the first of them is locked, so that
        // acquire can take them together in one order. Locks taken line by line would follow the
        // order of each document, and two documents could wait for each other.
        m_hooks->declareLocks(context);
        context.locks().acquire(m_connection, context.stock());
        // The lines' stock writes go in a few statements once every line has posted, in key
        // order as the rows were locked; what the document's own hook posts follows it.
        context.stock().deferWrites();
        m_hooks->beginPosting(context);
        db::Dataset &lines = context.lines();
        // From the last line to the first: three lines are posted as 3, 2, 1. The hook finds its
        // line through the dataset's position, so SetRecNo must come before postLine. Closed lines
        // count as none.
        for (int row = lines.Active() ? lines.RecordCount() : 0; row >= 1; --row) {
            lines.SetRecNo(row);
            m_hooks->postLine(context);
        }
        context.stock().flush();
        m_hooks->postDocument(context);
        // Flushed a second time so that nothing postDocument left waiting is missing when the
        // books are checked.
        context.stock().flush();
        if (m_hasCodes)
            SetDocumentCodesAudited(m_connection, m_kind.codesKind(), number(), auditing);
        checkBooks(context, m_hooks->lineTotals(m_kind));
        tx.commit();
        out.warnings = context.warnings();
        // Copied out because the context ends with the try block, while the changes are applied to
        // the open copy after it.
        headerChanges = context.storedHeaderChanges();
    } catch (...) {
        return CaughtOutcome();
    }
    // The open copy follows what is stored now.
    const QString flag = auditing ? QStringLiteral("T") : QStringLiteral("F");
    // SHR takes the operator's name for a cancel too, as ChangeAuditState stores it in both
    // directions.
    m_header.FieldByName(QStringLiteral("SHR")).SetAsString(operatorName);
    m_header.FieldByName(QStringLiteral("SH")).SetAsString(flag);
    for (const auto &[column, value] : std::as_const(headerChanges))
        m_header.FieldByName(column).SetValue(value);
    if (m_hasCodes && m_codes.Active())
        for (int row = 1; row <= m_codes.RecordCount(); ++row) {
            m_codes.SetRecNo(row);
            SetTextIfDifferent(m_codes, QStringLiteral("SH"), flag);
        }
    for (db::Dataset *d : documentDatasets())
        if (d->Active() && d->State() != db::DatasetState::Browse)
            d->Post();
    // These rows already hold what the transaction stored. Without the commit of the caches, the
    // SH and SHR set above would count as edits still to be saved.
    commitCaches();
    if (m_lines.Active() && !m_lines.IsEmpty())
        m_lines.First();
    return out;
}

Outcome DocumentEngine::audit(const PostingInput &input)
{
    // Asked before the save, so that an audit refused outright does not store the edits first;
    // post() asks once more for callers that go there directly. The save has its own transaction:
    // if the posting then fails, the saved document stays, unaudited.
    if (const Outcome refused = checkAudit(); !refused.done())
        return refused;
    const Outcome saved = save(SaveMode::BeforeAudit);
    if (!saved.done())
        return saved;
    return post(AuditDirection::Audit, input);
}

Outcome DocumentEngine::cancel(const PostingInput &input)
{
    const Outcome check = checkCancel(input);
    if (!check.done())
        return check;
    return post(AuditDirection::Cancel, input);
}

// ---- state changes -----------------------------------------------------------------------------

void PartnerBalancePosting::post(db::Connection &connection, const QString &partner, const QString &column,
                                 bool add, double amount)
{
    db::RequireTransaction(connection, "PartnerBalancePosting::post");
    // The four balances and their sign in the net balance WLYE.
    static const struct
    {
        const char *column;
        const char *sign;
    } balances[] = {{"YINSYE", "+"}, {"YUSYE", "-"}, {"YINFYE", "-"}, {"YUFYE", "+"}};
    bool known = false;
    // The column name goes into the statement as text, so only one of the four balances is
    // accepted; any other name raises an error before the database is touched.
    for (const auto &b : balances)
        known = known || column == QLatin1String(b.column);
    if (!known)
        throw std::logic_error("PartnerBalancePosting::post: not a balance column of BM_WLDW");
    const double move = core::RoundMoney(QString(), add ? amount : -amount);
    if (move == 0)
        return;
    // One statement that locks and moves the row: the moved column is written rounded as money,
    // and WLYE is worked out from the balances as they stand after the move.
    const QString moved = QStringLiteral("round(coalesce(%1,0)+cast(? as numeric),2)").arg(column);
    // The moved column enters the net balance as its new value, because an SQL update reads the
    // old values on its right-hand side. Adding 50 to YUSYE, whose sign is minus, lowers WLYE by
    // 50. The moved expression occurs twice, once for the column and once in the net, hence `move`
    // is bound twice before the partner.
    QString net;
    for (const auto &b : balances) {
        const QString name = QLatin1String(b.column);
        net += QLatin1String(b.sign) + (name == column ? moved : QStringLiteral("coalesce(%1,0)").arg(name));
    }
    connection.execute(QStringLiteral("update BM_WLDW set %1=%2, WLYE=round(%3,2) where BM=?").arg(column, moved, net),
                       {move, move, partner});
}

void LockAndRecheckState(db::Connection &connection, const db::Dataset &header, const QString &kind)
{
    // Works like storedStateChanged but inside the transaction and with the dialect's locking
    // clause, so the answer holds until the commit. The exception ends the save, and CaughtOutcome
    // turns it into the state-changed outcome.
    db::RequireTransaction(connection, "LockAndRecheckState");
    const schema::Table &table = declared(HeaderTableOf(kind));
    const bool voucher = table.column(QStringLiteral("PZH")) && header.FindField(QStringLiteral("PZH"));
    const QString sql = QStringLiteral("select SH%1 from %2 where ID=?")
                            .arg(voucher ? QStringLiteral(",PZH") : QString(), db::Dialect::quote(table.name))
                        + connection.dialect().forUpdate();
    bool changed = false;
    connection.read(sql, {header.FieldByName(QStringLiteral("ID")).AsString()}, [&](QSqlQuery &q) {
        changed = q.next()
                  && (db::convert::toText(q.value(0)) != header.FieldByName(QStringLiteral("SH")).AsString()
                      || (voucher
                          && db::convert::toText(q.value(1)) != header.FieldByName(QStringLiteral("PZH")).AsString()));
    });
    if (changed)
        throw DocumentStateChanged();
}

// The old state is part of the update's condition, so test and change are one step. Of two
// operators who audit the same document, the first changes 1 row; the second waits, then changes 0
// and gets DocumentStateChanged.
void ChangeAuditState(db::Connection &connection, const QString &kind, const QString &number,
                      AuditDirection direction, const QString &operatorName, const QString &operatorCode,
                      const QList<QPair<QString, QVariant>> &also)
{
    db::RequireTransaction(connection, "ChangeAuditState");
    const schema::Table &table = declared(HeaderTableOf(kind));
    const bool audit = direction == AuditDirection::Audit;
    QString condition = audit ? QStringLiteral("(SH is null or SH=?)") : QStringLiteral("SH=?");
    const bool hasCode = table.column(QStringLiteral("SHRBM")) != nullptr;
    QString assignments = hasCode ? QStringLiteral(", SHRBM=?") : QString();
    // The values must be added in the order of the placeholders. For an audit of a table with
    // SHRBM these are T, the name, the code, then the values of `also`, the number and the old
    // state F; a cancel of a table with PZH adds the empty voucher text at the end.
    QVariantList params{audit ? QStringLiteral("T") : QStringLiteral("F"), operatorName};
    if (hasCode)
        params << operatorCode;
    for (const auto &[column, value] : also) {
        // Only the catalogue's columns are named in the statement.
        const schema::Column *declaredColumn = table.column(column);
        if (!declaredColumn)
            throw std::logic_error("ChangeAuditState: a column the header table does not have");
        assignments += QStringLiteral(", %1=?").arg(declaredColumn->name);
        params << value;
    }
    params << number << (audit ? QStringLiteral("F") : QStringLiteral("T"));
    // A posted document keeps its audit. "No voucher" is stored as null or as the empty text; a
    // null QString would bind null, which equals nothing.
    if (!audit && table.column(QStringLiteral("PZH"))) {
        condition += QStringLiteral(" and (PZH is null or PZH=?)");
        params << QString::fromLatin1("");
    }
    const int changed = connection.execute(
        QStringLiteral("update %1 set SH=?, SHR=?%2 where ID=? and %3")
            .arg(db::Dialect::quote(table.name), assignments, condition),
        params);
    if (changed != 1)
        throw DocumentStateChanged();
}

// ---- lines and totals --------------------------------------------------------------------------

bool PrepareDocumentLines(db::Dataset &lines, const std::function<QString()> &checkLine, QString *refusal,
                          const QString &keyColumn, const QString &noLines)
{
    // Expects checkLine to look at the current line and return an empty text when it is in order.
    // Returning false with an empty refusal means that the dataset would not post; with a text it
    // means a line, or the lack of lines, was refused.
    refusal->clear();
    if (lines.State() != db::DatasetState::Browse && !lines.Post())
        return false;
    // Walks backwards, because deleting a row moves the later ones up. Going forwards, the row
    // after a deleted one would be skipped. Rows with a blank key go before the checks, so they
    // cannot cause a refusal.
    for (int row = lines.RecordCount(); row >= 1; --row) {
        lines.SetRecNo(row);
        if (lines.FieldByName(keyColumn).AsString().trimmed().isEmpty())
            lines.Delete();
    }
    // An empty noLines text allows a document without lines.
    if (lines.IsEmpty() && !noLines.isEmpty()) {
        *refusal = noLines;
        return false;
    }
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        *refusal = checkLine();
        if (!refusal->isEmpty())
            return false;
        // NB is closed up to 1, 2, 3 after the deletions: lines numbered 1, 3, 4 become 1, 2, 3.
        // It is written only where it differs, which keeps unchanged lines out of the save.
        if (lines.FieldByName(QStringLiteral("NB")).AsInteger() != row)
            lines.FieldByName(QStringLiteral("NB")).SetAsInteger(row);
    }
    return lines.State() == db::DatasetState::Browse || lines.Post();
}

void ApplyLineDiscount(db::Dataset &lines)
{
    db::Field *zkje = fieldOf(lines, "ZKJE");
    if (!zkje || lines.IsEmpty())
        return;
    // The discount is the amount at the original price less the line's amount. With SL 3, YJ 10.00
    // and JE 27.00 it is 3.00. It is kept only when ZK differs from 100 and the result is above 0;
    // otherwise ZKJE is cleared to null, not set to 0. SumDocumentLines applies the same rule and
    // must change with it.
    const double discount = RoundMoney(QString(), FieldNumber(lines, "SL") * FieldNumber(lines, "YJ")) - FieldNumber(lines, "JE");
    const bool kept = !sameValue(FieldNumber(lines, "ZK"), 100, 4) && discount > 0;
    if (!kept) {
        if (!zkje->IsNull())
            zkje->Clear();
    } else if (zkje->IsNull() || !sameValue(zkje->AsFloat(), discount, 4)) {
        zkje->SetAsFloat(discount);
    }
}

// Rounds the stored figures one by one and does not work amounts out again from quantity and
// price. Columns the lines do not have are passed over, and so are nulls, which stay null. The
// decimals come from the settings, except for RT and the money columns, which have two.
void RoundDocumentLines(db::Dataset &lines)
{
    const core::SettingsVars &st = core::Settings();
    const struct
    {
        const char *column;
        int decimals;
    } figures[] = {
        {"SL", st.QtyDecimals},     {"JS", st.QtyDecimals},      {"SS", st.QtyDecimals},
        {"YJ", st.PriceDecimals},   {"YJ_HS", st.PriceDecimals}, {"DJ", st.PriceDecimals},
        {"DJ_HS", st.PriceDecimals}, {"PFJ", st.PriceDecimals},  {"LSJ", st.PriceDecimals},
        {"HYJ", st.PriceDecimals},  {"ZK", st.DiscountDecimals}, {"RT", 2},
        {"JE", 2},                  {"SE", 2},                   {"HJ", 2},
        {"ZKJE", 2},
    };
    const int current = lines.RecNo();
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        for (const auto &f : figures) {
            db::Field *field = fieldOf(lines, f.column);
            if (!field || field->IsNull())
                continue;
            const double rounded = core::roundHalfAway(field->AsFloat(), f.decimals);
            // Writing only a changed value keeps lines that are already round out of the pending
            // edits. A JE of 12.346 becomes 12.35, and the next run leaves it alone.
            if (rounded != field->AsFloat())
                field->SetAsFloat(rounded);
        }
    }
    if (lines.State() != db::DatasetState::Browse)
        lines.Post();
    // The walk moved the current line, so the position from before is restored where it still
    // exists.
    if (current > 0 && current <= lines.RecordCount())
        lines.SetRecNo(current);
}


// Reads through ValueAt and so does not move the current line, which is why a const dataset is
// enough. A missing column adds 0, which lets kinds without packages or tax use the same sums.
DocumentLineSums SumDocumentLines(const db::Dataset &lines)
{
    auto at = [&lines](int row, const char *name) {
        const db::Field *f = lines.FindField(QLatin1String(name));
        return f ? db::convert::toFloat(lines.ValueAt(row, *f)) : 0.0;
    };
    const char *salePrices[] = {"PFJ", "LSJ", "HYJ"};
    const int priceDecimals = Settings().PriceDecimals;
    DocumentLineSums sums;
    for (int row = 0; row < lines.RecordCount(); ++row) {
        sums.sl += at(row, "SL");
        sums.js += at(row, "JS");
        sums.ss += at(row, "SS");
        sums.je += at(row, "JE");
        sums.se += at(row, "SE");
        sums.hj += at(row, "HJ");
        const double lineDiscount = RoundMoney(QString(), at(row, "SL") * at(row, "YJ")) - at(row, "JE");
        if (!sameValue(at(row, "ZK"), 100, 4) && lineDiscount > 0)
            sums.discount += lineDiscount;
        // Rounds the line's sale value before adding it, so the total equals the sum of rounded
        // lines. With two decimals, two lines of 3 at 1.234 give 3.70 each and 7.40 together,
        // where rounding the sum would also give 7.40, but three lines give 11.10 against 11.11.
        for (int i = 0; i < 3; ++i)
            sums.sales[i] += roundHalfAway(at(row, "SL") * at(row, salePrices[i]), priceDecimals);
    }
    return sums;
}

void WriteDocumentTotals(db::Dataset &header, const DocumentLineSums &sums)
{
    const struct
    {
        const char *column;
        const char *label;
        double sum;
    } totals[] = {
        {"ZSL", "总数量", sums.sl}, {"ZJS", "总件数", sums.js}, {"ZSS", "总散数", sums.ss},
        {"ZJE", "总金额", sums.je}, {"ZSE", "总税额", sums.se}, {"ZHJ", "总合计", sums.hj},
        {"ZZK", "总折扣", sums.discount},
    };
    // Totals are rounded as money here, and checkBooks rounds the sum of the lines to the same two
    // decimals later. Header columns the kind lacks are skipped by setIfDifferent.
    for (const auto &t : totals)
        setIfDifferent(header, t.column, RoundMoney(QString::fromUtf8(t.label), t.sum));
}

void SetTextIfDifferent(db::Dataset &dataset, const QString &name, const QString &value)
{
    // Does nothing on a closed dataset or a missing column. Leaving equal texts alone keeps the
    // row out of the pending edits, which save() counts before an audit.
    db::Field *f = dataset.Active() ? dataset.FindField(name) : nullptr;
    if (f && f->AsString() != value)
        f->SetAsString(value);
}

QString TrackedPriceColumn()
{
    const QString column = Settings().PurchasePriceTrack.trimmed();
    return column.isEmpty() ? QStringLiteral("DJ") : column;
}

// Must be called from inside a catch block: the bare throw raises the current exception again, and
// without one the program would be terminated. Handlers are tried from top to bottom, so the
// specific types have to stand before std::exception, which takes the rest as failed.
Outcome CaughtOutcome()
{
    try {
        throw;
    } catch (const DocumentStateChanged &e) {
        Outcome out = Outcome::stateChanged();
        out.text = e.message();
        return out;
    } catch (const CitedElsewhere &e) {
        return Outcome::refused(e.message());
    } catch (const PostingRefused &e) {
        return Outcome::refused(e.message());
    } catch (const db::Abort &) {
        return Outcome::aborted();
    } catch (const std::exception &e) {
        return Outcome::failed(ReasonOf(e));
    }
}

QString ReasonOf(const std::exception &e)
{
    // Prefers the texts the program's own exceptions carry: the message of a business error, the
    // driver's text of a database error. For others what() is read as UTF-8, which fits
    // BooksOutOfBalance, whose text is stored through toStdString.
    if (const auto *business = dynamic_cast<const BusinessError *>(&e))
        return business->message();
    if (const auto *database = dynamic_cast<const db::DbError *>(&e))
        return database->driverText();
    return QString::fromUtf8(e.what());
}

} // namespace lumora::documents
