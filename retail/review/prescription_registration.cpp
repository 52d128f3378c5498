/*
 * Lists posted sales that hold prescription drugs, lists one sale's lines, and ties a chosen
 * prescription to a sale. The two Open functions refill a dataset the caller owns.
 * RegisterPrescription reads the sale, asks the caller's picker for a number, builds the
 * prescription text from the sale's lines, and then writes the sale and the prescription in one
 * transaction. Database and business errors raised during the writing come back in the outcome
 * instead of being thrown.
 */
#include "retail/review/prescription_registration.h"

#include "core/session/errors.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"
#include "sales/lines/prescriptions.h"

#include <QDateTime>
#include <QSqlQuery>

namespace lumora::retail {

namespace {

const QString kUsed = QStringLiteral("T");

// The code is trimmed and "ALL" is matched in either case, so "  " and "all" both count as no
// particular department.
bool allDepartments(const QString &code)
{
    const QString c = code.trimmed();
    return c.isEmpty() || c == QStringLiteral("%") || c.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0;
}

} // namespace

void OpenRegistrationSales(db::Dataset &dataset, const RegistrationFilter &filter)
{
    const db::Dialect &dialect = dataset.GetConnection()->dialect();
    // A sale with several prescription-drug lines is one row: the lines are tested, not joined.
    QString sql = QStringLiteral("select Z.ID,Z.RQ,Z.BMBM,Z.BMMC,Z.DWBM,Z.DWMC,Z.ZSL,Z.ZJE,Z.ID_CFD,Z.ZDR,Z.SHR,Z.BZ,Z.NR "
                                 "from XSD_ZB Z where Z.SH=?");
    // Values are bound by position, so every piece of SQL below is appended in step with its
    // values: the audited mark, the department or scope, the three drug types, the optional empty
    // link, and last the two dates.
    QVariantList params{QStringLiteral("T")};
    if (!allDepartments(filter.department)) {
        sql += QStringLiteral(" and ") + dialect.likeTest(QStringLiteral("Z.BMBM"));
        params << db::LikePrefix(filter.department.trimmed());
    } else if (const core::SqlCondition scope = core::DataScopeCondition(QStringLiteral("Z.BMBM")); !scope.sql.isEmpty()) {
        sql += QStringLiteral(" and ") + scope.sql;
        params += scope.params;
    }
    sql += QStringLiteral(" and exists (select 1 from XSD_MX M,BM_YP Y where M.ID=Z.ID and Y.BM=M.YPBM "
                          "and Y.YPLX in (?,?,?))");
    params << QStringLiteral("处方药") << QStringLiteral("单轨制处方药") << QStringLiteral("双轨制处方药");
    if (filter.unregisteredOnly) {
        // An equality test does not match null, so a sale whose ID_CFD was never filled needs the
        // second test.
        sql += QStringLiteral(" and (Z.ID_CFD=? or Z.ID_CFD is null)");
        params << QString::fromLatin1("");
    }
    sql += QStringLiteral(" and Z.RQ between ? and ? order by Z.RQ,Z.ID");
    // Both ends are inclusive. With from and to on the same day the range runs from 00:00:00 to
    // 23:59:59 of that day.
    params << QDateTime(filter.from, QTime(0, 0)) << QDateTime(filter.to, QTime(23, 59, 59));
    dataset.Close();
    dataset.SetSQL(sql);
    dataset.SetParams(params);
    dataset.Open();
}

void OpenRegistrationLines(db::Dataset &dataset, const QString &sale)
{
    dataset.Close();
    dataset.SetSQL(QStringLiteral("select * from XSD_MX where ID=? order by XH"));
    dataset.SetParams({sale});
    dataset.Open();
}

QString RegistrationCommand(const QString &linkedPrescription)
{
    // A number made only of spaces counts as no link.
    return linkedPrescription.trimmed().isEmpty() ? QStringLiteral("登记处方[D]") : QStringLiteral("重选处方[C]");
}

RegistrationOutcome RegisterPrescription(db::Connection &connection, const QString &sale,
                                         const std::function<QString(const QString &customer)> &choose)
{
    RegistrationOutcome outcome;
    QString customer, linked;
    {
        // The query lives in its own block so that it is gone before the picker opens and waits
        // for the user. A sale that is not found returns the default outcome, Cancelled, the same
        // as an empty choice.
        QSqlQuery q = connection.query(QStringLiteral("select DWBM,ID_CFD from XSD_ZB where ID=?"), {sale});
        if (!q.next())
            return outcome;
        customer = db::convert::toText(q.value(0));
        linked = db::convert::toText(q.value(1)).trimmed();
    }
    // A missing picker acts like a cancelled one. Both numbers are trimmed, so padding cannot make
    // the sale's own prescription look like a different one further down.
    const QString chosen = choose ? choose(customer).trimmed() : QString();
    if (chosen.isEmpty())
        return outcome;

    db::Dataset lines(&connection);
    OpenRegistrationLines(lines, sale);
    const QString contents = sales::PrescriptionContents(lines);
    lines.Close();

    try {
        db::Transaction transaction(connection);
        // SH is tested again because the sale may have changed while the picker was open. Any
        // count other than 1 throws before commit() is reached.
        if (connection.execute(QStringLiteral("update XSD_ZB set ID_CFD=?,NR=? where ID=? and SH=?"),
                               {chosen, contents, sale, QStringLiteral("T")})
            != 1)
            throw core::BusinessError(QStringLiteral("该单据已不是已审核的销售单！"));
        // Two sales never share one prescription under the strict flow: the mark is taken only
        // from an unused one (the same sale choosing its own again excepted).
        const bool strict = core::Settings().StrictGspFlow && chosen != linked;
        // The strict update tests and takes the mark in one statement, so of two sales after the
        // same prescription only one gets a count of 1. YY needs the null test because YY<>'T' is
        // not true for null. When the sale picks its linked number again, strict is false and the
        // already marked row still counts as 1.
        const int marked = strict
            ? connection.execute(QStringLiteral("update CFD_ZB set YY=? where ID=? and (YY is null or YY<>?)"),
                                 {kUsed, chosen, kUsed})
            : connection.execute(QStringLiteral("update CFD_ZB set YY=? where ID=?"), {kUsed, chosen});
        // No updated row can mean a used prescription or an unknown number; the count only decides
        // which message is given.
        if (marked != 1) {
            const bool exists =
                connection.scalar(QStringLiteral("select count(*) from CFD_ZB where ID=?"), {chosen}).toInt() > 0;
            throw core::BusinessError(exists ? core::kPrescriptionCitedBefore
                                             : QStringLiteral("该处方不存在！"));
        }
        transaction.commit();
        // Set after commit(), so an error thrown by the commit itself is still reported as Failed.
        outcome.status = RegistrationOutcome::Status::Registered;
    } catch (const db::DbError &e) {
        outcome.status = RegistrationOutcome::Status::Failed;
        // The driver's own text is preferred; what() fills in when there is none.
        outcome.reason = e.driverText().isEmpty() ? QString::fromUtf8(e.what()) : e.driverText();
    } catch (const core::BusinessError &e) {
        outcome.status = RegistrationOutcome::Status::Failed;
        outcome.reason = QString::fromUtf8(e.what());
    }
    return outcome;
}

} // namespace lumora::retail
