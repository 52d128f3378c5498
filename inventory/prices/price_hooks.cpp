#include "inventory/prices/price_hooks.h"

#include "forms/documents/fields.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

namespace lumora::inventory {

using documents::DocumentEngine;
using documents::HeaderPlace;
using documents::Outcome;
using documents::PostingContext;
using documents::SaveMode;

namespace {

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

QString assignments()
{
    QStringList set;
    for (const QString &c : SalePriceColumns())
        set << c + QStringLiteral("=?");
    return set.join(QLatin1Char(','));
}

} // namespace

const QStringList &SalePriceColumns()
{
    static const QStringList columns{QStringLiteral("PFJ"), QStringLiteral("LSJ"), QStringLiteral("HYJ"),
                                     QStringLiteral("P1"),  QStringLiteral("P2"),  QStringLiteral("P3"),
                                     QStringLiteral("P4"),  QStringLiteral("P5")};
    return columns;
}

struct PriceAdjustmentHooks::Statements
{
    bool department = false;
    QString priceDepartment;
    std::unique_ptr<db::PreparedStatement> ensureRow, update;
};

PriceAdjustmentHooks::PriceAdjustmentHooks() = default;
PriceAdjustmentHooks::~PriceAdjustmentHooks() = default;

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

void PriceAdjustmentHooks::beginPosting(PostingContext &context)
{
    db::Connection &c = context.connection();
    m_statements = std::make_unique<Statements>();
    Statements &s = *m_statements;
    s.department = documents::ColumnText(context.header(), "LX") == QLatin1String("1");
    if (s.department) {
        s.priceDepartment = context.owningDepartment();
        // A department without its own row for the drug gets one, which then stays.
        s.ensureRow = std::make_unique<db::PreparedStatement>(
            c, c.dialect().insertOrIgnore(QStringLiteral("YP_PRICE"), {QStringLiteral("BMBM"), QStringLiteral("YPBM")},
                                          {QStringLiteral("BMBM"), QStringLiteral("YPBM")}));
        s.update = std::make_unique<db::PreparedStatement>(
            c, QStringLiteral("update YP_PRICE set %1 where BMBM=? and YPBM=?").arg(assignments()));
    } else {
        // A drug no longer in the master is passed over.
        s.update = std::make_unique<db::PreparedStatement>(
            c, QStringLiteral("update BM_YP set %1 where BM=?").arg(assignments()));
    }
}

void PriceAdjustmentHooks::postLine(PostingContext &context)
{
    Statements &s = *m_statements;
    db::Dataset &line = context.lines();
    const QString drug = documents::ColumnText(line, "YPBM");
    const QString suffix = context.auditing() ? QString() : QStringLiteral("_OLD");
    QVariantList values;
    for (const QString &column : SalePriceColumns())
        values << line.FieldByName(column + suffix).Value();
    if (s.department) {
        s.ensureRow->exec({s.priceDepartment, drug});
        values << s.priceDepartment;
    }
    values << drug;
    s.update->exec(values);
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
