/*
 * Holds the table of carry steps and reads from the database which steps a year has had and
 * whether the carry wrote a given document. Codes, captions, running order and the number of steps
 * all come from kSteps. The marks are only read here, from QC_JZJL and the JZND column of the
 * opening headers.
 */
#include "opening/year_end_marks.h"

#include "platform/db/connection.h"

#include <QSqlQuery>

namespace lumora::opening {

namespace {

struct StepInfo
{
    CarryStep step;
    const char *code;
    const char *caption;
};

// Row order is running order. The codes are compared with those stored in JZBZ, so a changed code
// would no longer match marks already written.
constexpr StepInfo kSteps[] = {
    {CarryStep::Stock, "kcye", "库存结存"},        {CarryStep::Accounts, "kmye", "科目余额结转"},
    {CarryStep::OpenItems, "ysyf", "应收应付结转"}, {CarryStep::Members, "wlye", "往来余额结转"},
    {CarryStep::Period, "kjqj", "重置会计期间"},
};

const StepInfo &info(CarryStep step)
{
    for (const StepInfo &s : kSteps)
        if (s.step == step)
            return s;
    return kSteps[0];
}

} // namespace

const QList<CarryStep> &CarrySteps()
{
    static const QList<CarryStep> steps = [] {
        QList<CarryStep> all;
        for (const StepInfo &s : kSteps)
            all << s.step;
        return all;
    }();
    return steps;
}

QString CarryStepCode(CarryStep step) { return QLatin1String(info(step).code); }

QString CarryStepCaption(CarryStep step) { return QString::fromUtf8(info(step).caption); }

bool CarryStepFromCode(const QString &code, CarryStep &step)
{
    for (const StepInfo &s : kSteps)
        if (code.trimmed().compare(QLatin1String(s.code), Qt::CaseInsensitive) == 0) {
            step = s.step;
            return true;
        }
    return false;
}

QList<CarryStep> CarriedSteps(db::Connection &connection, int year)
{
    QStringList codes;
    connection.read(QStringLiteral("select JZBZ from QC_JZJL where JZND=?"), {year},
                    [&](QSqlQuery &q) {
                        // Padding and case are levelled, so a stored "KMYE " counts as kmye.
                        while (q.next())
                            codes << q.value(0).toString().trimmed().toLower();
                    });
    QList<CarryStep> carried;
    // Walking kSteps rather than the rows gives running order, counts a repeated mark once and
    // drops unknown codes. IsYearCarried compares sizes and depends on that.
    for (const StepInfo &s : kSteps)
        if (codes.contains(QLatin1String(s.code)))
            carried << s.step;
    return carried;
}

bool IsYearCarried(db::Connection &connection, int year)
{
    return CarriedSteps(connection, year).size() == CarrySteps().size();
}

bool IsCarriedDocument(db::Connection &connection, const QString &table, const QString &id)
{
    // The table name picks one of three fixed statements; nothing else reaches the SQL text.
    static const QStringList tables{QStringLiteral("QCKCD_ZB"), QStringLiteral("QCKMD_ZB"), QStringLiteral("QCWLD_ZB")};
    const qsizetype at = tables.indexOf(table.trimmed().toUpper());
    if (at < 0)
        return false;
    const QVariant year =
        connection.scalar(QStringLiteral("select JZND from %1 where ID=?").arg(tables.at(at)), {id});
    // A missing row, a null and a 0 all mean the carry did not write the document.
    return !year.isNull() && year.toInt() != 0;
}

} // namespace lumora::opening
