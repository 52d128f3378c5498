/*
 * Decides from the database whether the year-end carry bars a stored document from losing its
 * audit or being deleted, and answers with the message to show or an empty string. Both checks
 * look at the carry's mark on the header row; cancelling goes on to compare the document's date
 * with a cut-off taken from QC_JZJL.
 */
#include "forms/documents/year_end_refusals.h"

#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/field.h"
#include "schema/catalog.h"

#include <QDateTime>
#include <QSqlQuery>

namespace lumora::documents {

namespace {

const QString kCarryYear = QStringLiteral("JZND");

bool carriedDocument(const db::Connection &connection, const schema::Table &header, const QString &id)
{
    // Selecting the column from a header table that lacks it would fail.
    if (!header.column(kCarryYear))
        return false;
    const QVariant year = connection.scalar(
        QStringLiteral("select JZND from %1 where ID=?").arg(db::Dialect::quote(header.name)), {id});
    return !year.isNull() && db::convert::toInteger(year) != 0;
}

} // namespace

QDate CarriedYearsCutOff(const db::Connection &connection)
{
    if (!schema::catalog().find(QStringLiteral("QC_JZJL")))
        return {};
    // max over an empty table gives null, which here means that no year is carried.
    const QVariant year = connection.scalar(QStringLiteral("select max(JZND) from QC_JZJL"));
    if (year.isNull())
        return {};
    // With 2023 as the last carried year the cut-off is 2024-01-01.
    return QDate(int(db::convert::toInteger(year)) + 1, 1, 1);
}

QString YearEndCancelRefusal(const db::Connection &connection, const schema::Table &header, const QString &id)
{
    if (carriedDocument(connection, header, id))
        return kCarriedDocumentRefusal;
    if (!header.column(QStringLiteral("RQ")))
        return {};
    const QDate cutOff = CarriedYearsCutOff(connection);
    if (cutOff.isNull())
        return {};
    // The comparison is strict and against midnight: 2023-12-31 23:59 is refused, 2024-01-01 00:00
    // is not.
    const QVariant before = connection.scalar(
        QStringLiteral("select count(*) from %1 where ID=? and RQ<?").arg(db::Dialect::quote(header.name)),
        {id, QDateTime(cutOff, QTime(0, 0))});
    return db::convert::toInteger(before) > 0 ? kCarriedYearRefusal : QString();
}

QString YearEndDeleteRefusal(const db::Connection &connection, const schema::Table &header, const QString &id)
{
    return carriedDocument(connection, header, id) ? kCarriedDocumentRefusal : QString();
}

} // namespace lumora::documents
