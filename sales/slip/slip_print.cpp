/*
 * Turns the name of a print variable into the text printed for a sales slip. Exact names are tried
 * first, then prefixed families whose remainder picks a category, settlement method or column.
 * Some answers come from the datasets handed in, others from queries keyed by the header's ID or
 * the current line's drug, and those see only what the database holds.
 */
#include "sales/slip/slip_print.h"

#include "core/figures/numeric.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/text/gbk.h"

#include <QSqlQuery>

namespace lumora::sales {

namespace {

bool startsWith(const QString &name, const char *prefix)
{
    return name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

bool endsWith(const QString &name, const char *suffix)
{
    return name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

QString money(double value)
{
    return QString::number(value, 'f', 2);
}

// A null, closed or empty dataset and a column it lacks all give an empty string, so callers pass
// optional sources without testing them first.
QString text(const db::Dataset *ds, const char *field)
{
    if (!ds || !ds->Active() || ds->IsEmpty())
        return {};
    const db::Field *f = ds->FindField(QLatin1String(field));
    return f ? f->AsString().trimmed() : QString();
}

// The amounts of the slip's stored lines by drug category.
QList<QPair<QString, double>> categoryAmounts(const db::Connection &c, const QString &number)
{
    QList<QPair<QString, double>> out;
    QSqlQuery q = c.query(QStringLiteral("select Y.LB,sum(M.HJ) as JE from XSD_MX M,BM_YP Y"
                                         " where M.ID=? and M.YPBM=Y.BM group by Y.LB order by Y.LB"),
                          {number});
    while (q.next())
        out.append({db::convert::toText(q.value(0)).trimmed(), db::convert::toFloat(q.value(1))});
    return out;
}

// A category falls under a top category when its code begins with the top one's, so with a top
// code "01" an amount stored for "0102" is taken. Top categories without a match add nothing.
QString categorySummary(const db::Connection &c, const QString &number, const QString &name)
{
    const QList<TopCategory> tops = TopDrugCategories(c);
    const QList<QPair<QString, double>> amounts = categoryAmounts(c, number);
    const bool rows = endsWith(name, "#JE");
    // Width is counted in GBK bytes, where a Chinese character takes two and an ASCII letter one:
    // "中药" measures 4. The longest top category name sets it, even when that category has no
    // amounts on the slip.
    int width = 0;
    for (const TopCategory &top : tops)
        width = std::max(width, int(text::toGbk(top.name).size()));
    QString out;
    for (const TopCategory &top : tops) {
        for (const auto &[category, amount] : amounts) {
            if (!category.startsWith(top.code))
                continue;
            if (rows) {
                out += core::PadText(top.name, width, QStringLiteral("L")) + QLatin1Char(' ')
                    + QString::asprintf("%12.2f", amount) + QLatin1Char('\r');
            } else {
                out += top.name.trimmed() + QLatin1Char(' ');
                if (endsWith(name, "#HH"))
                    out += QLatin1Char('\r');
            }
        }
    }
    return out;
}

} // namespace

// Codes are trimmed because categorySummary uses them as prefixes, and trailing blanks would stop
// them matching.
QList<TopCategory> TopDrugCategories(const db::Connection &connection)
{
    QList<TopCategory> out;
    QSqlQuery q = connection.query(QStringLiteral("select BM,MC from BM_YPLB where FL=? order by BM"), {QStringLiteral("*")});
    while (q.next())
        out.append({db::convert::toText(q.value(0)).trimmed(), db::convert::toText(q.value(1)).trimmed()});
    return out;
}

// An empty string means the name is known but has no value here; nullopt means it belongs to none
// of these families, so the two must stay distinct for the caller.
std::optional<QString> SlipPrintVariable(const db::Connection &connection, const SlipPrintSources &sources,
                                         const QString &name)
{
    const QString number = text(sources.header, "ID");
    if (name.compare(QLatin1String("BDZ"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("KDZ"), Qt::CaseInsensitive) == 0) {
        // Lines are read by row index, which leaves the dataset on the line being printed. With
        // ZJE 100 and one "F" line of JE 30, BDZ gives "30.00" and KDZ "70.00"; without open lines
        // KDZ is the whole of ZJE.
        double fixed = 0;
        if (const db::Dataset *lines = sources.lines; lines && lines->Active()) {
            const db::Field &je = lines->FieldByName(QStringLiteral("JE"));
            const db::Field &dz = lines->FieldByName(QStringLiteral("DZ"));
            for (int row = 0; row < lines->RecordCount(); ++row)
                if (lines->ValueAt(row, dz).toString().trimmed().compare(QLatin1String("F"), Qt::CaseInsensitive) == 0)
                    fixed += lines->ValueAt(row, je).toDouble();
        }
        if (name.compare(QLatin1String("BDZ"), Qt::CaseInsensitive) == 0)
            return money(fixed);
        return money(text(sources.header, "ZJE").toDouble() - fixed);
    }
    if (name.compare(QLatin1String("HYKH"), Qt::CaseInsensitive) == 0) {
        if (!sources.memberCard.isEmpty())
            return sources.memberCard;
        QSqlQuery q = connection.query(QStringLiteral("select CARD from HY_CARD where KHBM=? order by CARD"),
                                       {text(sources.header, "DWBM")});
        return q.next() ? db::convert::toText(q.value(0)).trimmed() : QString();
    }
    if (startsWith(name, "SFXM"))
        return categorySummary(connection, number, name);
    if (startsWith(name, "HJ#")) {
        const QVariant sum = connection.scalar(
            QStringLiteral("select sum(M.HJ) from XSD_MX M,BM_YP Y where M.ID=? and M.YPBM=Y.BM and ")
                + connection.dialect().likeTest(QStringLiteral("Y.LB")),
            {number, db::LikePrefix(name.mid(3))});
        return money(db::convert::toFloat(sum));
    }
    if (startsWith(name, "JSFS#")) {
        const db::Dataset *rows = sources.settlement;
        if (!rows || !rows->Active())
            return QString();
        // A method without a settlement row prints blank, not "0.00"; a row that holds 0 does
        // print "0.00".
        const QVariant amount = rows->Lookup(QStringLiteral("BM"), {name.mid(5)}, QStringLiteral("JSJE"));
        return amount.isNull() ? QString() : money(amount.toDouble());
    }
    if (startsWith(name, "YB#")) {
        const QString rest = name.mid(3);
        // Tested before the insurance record is looked at, because the class hangs on the line's
        // drug alone and is answered for slips without such a record.
        if (rest.compare(QLatin1String("FL"), Qt::CaseInsensitive) == 0) {
            const QVariant type = connection.scalar(
                QStringLiteral("select YbType from YB_YPXX where exists(select 1 from BM_YP where BM=? and YBBM=YB_YPXX.YbCode)"),
                {text(sources.lines, "YPBM")});
            return db::convert::toText(type).trimmed();
        }
        // The remaining names need the slip's insurance record and print blank without one. The
        // balance adds the payment back: GRZHYE 80 and GRZF 20 give "100.00".
        const db::Dataset *record = sources.insurance;
        if (!record || !record->Active() || record->IsEmpty())
            return QString();
        // The account balance before the sale.
        if (rest.compare(QLatin1String("GRZHXFQYE"), Qt::CaseInsensitive) == 0)
            return money(record->FieldByName(QStringLiteral("GRZHYE")).AsFloat()
                         + record->FieldByName(QStringLiteral("GRZF")).AsFloat());
        const db::Field *f = record->FindField(rest);
        return f ? f->AsString() : QString();
    }
    return std::nullopt;
}

} // namespace lumora::sales
