#pragma once

#include "members/prices/price_list.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lumora::db {
class Connection;
class Dataset;
}

// What the gift-promotion windows write, without a window: the drugs assigned to a scheme per
// department key, and the whole-store discount of the settings row.
namespace lumora::members {

// The department key of schemes and assignments: the department boxes' "%" is stored as "ALL".
QString SchemeDepartmentKey(const QString &department);

// Opens the drugs of the request that are (inScheme) or are not in the scheme of the key, in
// LB, BM order, read-only.
void OpenSchemeDrugs(db::Dataset &list, const PriceListRequest &request, const QString &key,
                     const QString &scheme, bool inScheme);

// Each drug into the scheme, leaving any other scheme of the same key: one transaction for all
// of them. Throws the database's error with nothing written.
void AssignDrugs(db::Connection &connection, const QString &key, const QString &scheme, const QStringList &drugs);
// Each drug out of whatever scheme of the key it is in: one transaction.
void RemoveDrugs(db::Connection &connection, const QString &key, const QStringList &drugs);

// The whole-store discount of GG_XTBL.
struct WholeStoreDiscount
{
    bool on = false;           // QCDZ_QY
    double rate = 0;           // QCDZ_BL
    bool membersOnly = false;  // QCDZ_VIP
    double pointsPercent = 0;  // QCDZ_JFBS
    QStringList departments;   // SYBM, the codes without their quotes
    QString weekdays;          // SYRQ1: "1" … "6" Monday … Saturday, "0" Sunday
    QString monthDays;         // SYRQ2, as typed
};
WholeStoreDiscount ReadWholeStoreDiscount(const db::Connection &connection);

// SYBM's text: 'A01','A02'.
QString QuotedCodes(const QStringList &codes);
QStringList UnquotedCodes(const QString &text);
// SYRQ1 of the ticked boxes Monday … Sunday.
QString WeekdayDigits(const QList<bool> &mondayToSunday);
bool WeekdayTicked(const QString &digits, int mondayToSunday);

// Writes the row in one transaction. `departments` are the ticked ones of the list the operator
// saw (`visible`); codes the row held outside that list stay, since the operator could not untick
// them. Throws the database's error with nothing written.
void SaveWholeStoreDiscount(db::Connection &connection, const WholeStoreDiscount &discount,
                            const QStringList &visible);

} // namespace lumora::members
