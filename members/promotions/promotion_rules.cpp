/*
 * Holds the database side of promotions: which drugs belong to a scheme, and the discount for the
 * whole store. Scheme membership is a row in YP_ZPCX keyed by department key and drug, so a drug
 * has at most one scheme per key; OpenSchemeDrugs reads these rows, AssignDrugs and RemoveDrugs
 * write them in one transaction per call. The discount sits in GG_XTBL, with departments and
 * weekdays packed into text by the small converters here.
 */
#include "members/promotions/promotion_rules.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QSqlQuery>

namespace lumora::members {

namespace {

const QString kAllKey = QStringLiteral("ALL");

bool isTrue(const QVariant &value)
{
    return db::convert::toText(value).trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
}

QString flag(bool on) { return on ? QStringLiteral("T") : QStringLiteral("F"); }

} // namespace

QString SchemeDepartmentKey(const QString &department)
{
    return department.isEmpty() || department == QStringLiteral("%") ? kAllKey : department;
}

// Opens the drugs that satisfy the request and are in the scheme, or are not. The second list
// includes drugs in another scheme of the same key; assigning one moves it. Parameters are
// positional, so key and scheme must follow the order of their placeholders.
void OpenSchemeDrugs(db::Dataset &list, const PriceListRequest &request, const QString &key,
                     const QString &scheme, bool inScheme)
{
    core::SqlCondition condition = DrugListCondition(request, QStringLiteral("Y"));
    condition.andAlso(QStringLiteral("%1 (select 1 from YP_ZPCX Z where Z.BMBM=? and Z.YPBM=Y.BM and Z.ZPCX=?)")
                          .arg(inScheme ? QStringLiteral("exists") : QStringLiteral("not exists")),
                      {key, scheme});
    list.Close();
    list.SetReadOnly(true);
    list.SetSQL(QStringLiteral("select Y.* from BM_YP Y where ") + condition.sql + QStringLiteral(" order by Y.LB,Y.BM"));
    list.ClearParams();
    list.SetParams(condition.params);
    list.Open();
}

void AssignDrugs(db::Connection &connection, const QString &key, const QString &scheme, const QStringList &drugs)
{
    if (drugs.isEmpty())
        return;
    // One row per key and drug: the drug's other scheme of the key gives way.
    db::Transaction tx(connection);
    // The conflict columns leave out ZPCX: if D1 is in scheme 01 and is assigned to 02, its row is
    // changed to 02 instead of a second one being added.
    db::PreparedStatement assign(
        connection, connection.dialect().upsert(QStringLiteral("YP_ZPCX"),
                                                {QStringLiteral("BMBM"), QStringLiteral("YPBM"), QStringLiteral("ZPCX")},
                                                {QStringLiteral("BMBM"), QStringLiteral("YPBM")}));
    for (const QString &drug : drugs)
        assign.exec({key, drug, scheme});
    tx.commit();
}

void RemoveDrugs(db::Connection &connection, const QString &key, const QStringList &drugs)
{
    if (drugs.isEmpty())
        return;
    db::Transaction tx(connection);
    // No scheme is needed here, because key and drug already identify the one row.
    db::PreparedStatement remove(connection, QStringLiteral("delete from YP_ZPCX where BMBM=? and YPBM=?"));
    for (const QString &drug : drugs)
        remove.exec({key, drug});
    tx.commit();
}

WholeStoreDiscount ReadWholeStoreDiscount(const db::Connection &connection)
{
    WholeStoreDiscount d;
    connection.read(QStringLiteral("select QCDZ_QY,QCDZ_BL,QCDZ_VIP,QCDZ_JFBS,SYBM,SYRQ1,SYRQ2 from GG_XTBL"), QVariantList{},
                    [&d](QSqlQuery &q) {
                        // Without a settings row the struct keeps its default values.
                        if (!q.next())
                            return;
                        d.on = isTrue(q.value(0));
                        d.rate = db::convert::toFloat(q.value(1));
                        d.membersOnly = isTrue(q.value(2));
                        d.pointsPercent = db::convert::toFloat(q.value(3));
                        d.departments = UnquotedCodes(db::convert::toText(q.value(4)));
                        d.weekdays = db::convert::toText(q.value(5)).trimmed();
                        d.monthDays = db::convert::toText(q.value(6)).trimmed();
                    });
    return d;
}

QString QuotedCodes(const QStringList &codes)
{
    QStringList quoted;
    for (const QString &code : codes)
        quoted << QLatin1Char('\'') + code + QLatin1Char('\'');
    return quoted.join(QLatin1Char(','));
}

QStringList UnquotedCodes(const QString &text)
{
    QStringList codes;
    // Accepts quoted and bare codes and drops blanks and repeats: '01', 02,'',01 gives 01 and 02.
    // The size check keeps a lone quote from being taken as both opening and closing.
    for (QString part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        part = part.trimmed();
        if (part.size() >= 2 && part.startsWith(QLatin1Char('\'')) && part.endsWith(QLatin1Char('\'')))
            part = part.mid(1, part.size() - 2);
        if (!part.isEmpty() && !codes.contains(part))
            codes << part;
    }
    return codes;
}

QString WeekdayDigits(const QList<bool> &mondayToSunday)
{
    QString digits;
    // Monday to Saturday become 1 to 6, and Sunday, index 6, becomes 7 % 7 = 0. Monday and Sunday
    // ticked give "10".
    for (int day = 0; day < mondayToSunday.size() && day < 7; ++day)
        if (mondayToSunday.at(day))
            digits += QString::number((day + 1) % 7);
    return digits;
}

bool WeekdayTicked(const QString &digits, int mondayToSunday)
{
    return digits.contains(QString::number((mondayToSunday + 1) % 7));
}

void SaveWholeStoreDiscount(db::Connection &connection, const WholeStoreDiscount &discount,
                            const QStringList &visible)
{
    // Departments outside visible keep their setting, as the operator could not see them. With 01
    // and 03 stored, 01 and 02 visible and 02 chosen, the result is 03, 02. The stored list is
    // read with the dialect's locking clause in the same transaction as the update, so the merge
    // rests on current data.
    db::Transaction tx(connection);
    const QStringList stored = UnquotedCodes(db::convert::toText(
        connection.scalar(QStringLiteral("select SYBM from GG_XTBL") + connection.dialect().forUpdate())));
    QStringList departments;
    for (const QString &code : stored)
        if (!visible.contains(code))
            departments << code;
    for (const QString &code : discount.departments)
        if (visible.contains(code) && !departments.contains(code))
            departments << code;
    connection.execute(QStringLiteral("update GG_XTBL set QCDZ_QY=?,QCDZ_BL=?,QCDZ_VIP=?,QCDZ_JFBS=?,SYBM=?,SYRQ1=?,"
                                      "SYRQ2=?"),
                       {flag(discount.on), discount.rate, flag(discount.membersOnly), discount.pointsPercent,
                        QuotedCodes(departments), discount.weekdays, discount.monthDays.trimmed()});
    tx.commit();
}

} // namespace lumora::members
