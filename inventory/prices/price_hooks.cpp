/*
 * Checks the header of a price document and, for a price adjustment, writes the prices of its
 * lines to the database. Posting has to run in the order beginPosting, postLine for each line,
 * postDocument, because the three share m_statements: the first creates it, the second collects
 * prices in memory and the last writes them. LX "1" sends the prices to the department's rows in
 * YP_PRICE, anything else to the drug master BM_YP. An audit writes the new prices, a cancel the
 * _OLD ones. PromotionHooks has only the header check here.
 */
#include "inventory/prices/price_hooks.h"

#include "forms/documents/fields.h"
#include "forms/documents/row_writes.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>

namespace lumora::inventory {

using documents::DocumentEngine;
using documents::HeaderPlace;
using documents::Outcome;
using documents::PostingContext;
using documents::SaveMode;

namespace {

// Adds the person to the places the document kind already requires and returns the first failure
// unchanged. The header is posted only after the check passes, so an incomplete one stays in edit.
Outcome requireDepartmentAndPerson(DocumentEngine &engine)
{
    db::Dataset &header = engine.header();
    QList<HeaderPlace> places = engine.kind().headerPlaces();
    places << HeaderPlace{QStringLiteral("JBRBM"), QStringLiteral("JBRMC"), engine.kind().personLabel};
    const Outcome missing = documents::RequireHeaderPlaces(header, places);
    if (!missing.done())
        return missing;
    if (header.State() != db::DatasetState::Browse)
        header.Post();
    return {};
}

} // namespace

// The order is part of the contract: postLine stores values in this order and postDocument pairs
// them with the columns by index.
const QStringList &SalePriceColumns()
{
    static const QStringList columns{QStringLiteral("PFJ"), QStringLiteral("LSJ"), QStringLiteral("HYJ"),
                                     QStringLiteral("P1"),  QStringLiteral("P2"),  QStringLiteral("P3"),
                                     QStringLiteral("P4"),  QStringLiteral("P5")};
    return columns;
}

// The prices a posting sets, written at its end in a few multi-row statements: a document of
// any length costs the same round trips.
struct PriceAdjustmentHooks::Statements
{
    bool department = false;
    // Set only when department is true; the master rows are keyed by the drug alone.
    QString priceDepartment;
    QStringList drugs; // in the order first met
    QHash<QString, QVariantList> prices; // by drug; a later line replaces an earlier one
};

PriceAdjustmentHooks::PriceAdjustmentHooks() = default;
PriceAdjustmentHooks::~PriceAdjustmentHooks() = default;

// An empty LX becomes "0", the drug master, before the shared check, so that the check's Post
// stores it with the rest of the header.
Outcome PriceAdjustmentHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    db::Dataset &header = engine.header();
    if (documents::ColumnText(header, "LX").trimmed().isEmpty())
        header.FieldByName(QStringLiteral("LX")).SetAsString(QStringLiteral("0"));
    return requireDepartmentAndPerson(engine);
}

QString PriceAdjustmentHooks::checkLine(DocumentEngine &, SaveMode)
{
    return {};
}

// Starts with a fresh Statements each time, so prices collected by an earlier posting cannot leak
// into this one.
void PriceAdjustmentHooks::beginPosting(PostingContext &context)
{
    m_statements = std::make_unique<Statements>();
    Statements &s = *m_statements;
    s.department = documents::ColumnText(context.header(), "LX") == QLatin1String("1");
    if (s.department)
        s.priceDepartment = context.owningDepartment();
}

void PriceAdjustmentHooks::postLine(PostingContext &context)
{
    Statements &s = *m_statements;
    db::Dataset &line = context.lines();
    const QString drug = documents::ColumnText(line, "YPBM");
    // For the price PFJ an audit reads the field PFJ and a cancel reads PFJ_OLD.
    const QString suffix = context.auditing() ? QString() : QStringLiteral("_OLD");
    QVariantList values;
    for (const QString &column : SalePriceColumns())
        values << line.FieldByName(column + suffix).Value();
    // A repeated drug keeps its single place in the list while its prices are replaced: lines A at
    // 5, B at 7 and A at 6 leave the drugs A, B, with A at 6.
    if (!s.prices.contains(drug))
        s.drugs << drug;
    s.prices.insert(drug, values);
}

// Makes sure of the rows first, then updates them by key. A document without lines writes nothing.
void PriceAdjustmentHooks::postDocument(PostingContext &context)
{
    Statements &s = *m_statements;
    if (s.drugs.isEmpty())
        return;
    db::Connection &c = context.connection();
    const int chunk = 500;
    QStringList drugs = s.drugs;
    std::sort(drugs.begin(), drugs.end());
    if (s.department) {
        // A department without its own row for the drug gets one, which then stays.
        QList<QVariantList> missing;
        for (const QString &drug : drugs)
            missing << QVariantList{s.priceDepartment, drug};
        documents::InsertMissingRows(c, QStringLiteral("YP_PRICE"), {QStringLiteral("BMBM"), QStringLiteral("YPBM")},
                                     missing);
    } else {
        // A drug no longer in the master is passed over.
        QStringList present;
        // Keeps each IN list to at most 500 placeholders: 1200 drugs take three queries, of 500,
        // 500 and 200 codes.
        for (qsizetype at = 0; at < drugs.size(); at += chunk) {
            const QStringList part = drugs.mid(at, chunk);
            QVariantList params(part.cbegin(), part.cend());
            QStringList marks(part.size(), QStringLiteral("?"));
            QSqlQuery q = c.query(QStringLiteral("select BM from BM_YP where BM in (%1)").arg(marks.join(QLatin1Char(','))),
                                  params);
            while (q.next())
                present << q.value(0).toString();
        }
        drugs = present;
    }
    documents::RowUpdates updates(s.department ? QStringLiteral("YP_PRICE") : QStringLiteral("BM_YP"));
    for (const QString &drug : drugs) {
        // The key parts stand in the order BMBM, YPBM, as in the insert above.
        const QVariantList key = s.department ? QVariantList{s.priceDepartment, drug} : QVariantList{drug};
        const QVariantList &values = s.prices.value(drug);
        for (qsizetype i = 0; i < SalePriceColumns().size(); ++i)
            updates.set(key, SalePriceColumns().at(i), values.at(i));
    }
    // The loop only gathers values in updates; they go to the database here, so leaving this call
    // out would lose them.
    updates.flush(c);
}

Outcome PromotionHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    return requireDepartmentAndPerson(engine);
}

QString PromotionHooks::checkLine(DocumentEngine &, SaveMode)
{
    return {};
}

} // namespace lumora::inventory
