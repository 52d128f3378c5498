/*
 * Resolves typed text to a summary phrase by exact code or by part of its initials, and opens the
 * picker only when several phrases match.
 */
#include "accounting/summaries.h"

#include "core/pickers/pickers.h"
#include "platform/db/dataset.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/field.h"

#include <QSqlQuery>
#include <QStringList>

namespace lumora::accounting {

bool LookUpSummary(db::Connection &connection, const QString &typed, QString &summary)
{
    QSqlQuery q = connection.query(
        QStringLiteral("select MC from BM_ZY where BM=? or ") + connection.dialect().likeTest(QStringLiteral("JP")),
        {typed, QLatin1Char('%') + db::LikeEscaped(typed) + QLatin1Char('%')});
    // Two rows are enough to tell a single match from several, so reading stops there.
    QStringList found;
    while (q.next() && found.size() < 2)
        found << db::convert::toText(q.value(0));
    if (found.size() == 1) {
        summary = found.first();
        return true;
    }
    if (found.isEmpty()) {
        summary = typed;
        return true;
    }
    QString code, name;
    // The picker starts from the typed text; on cancel, summary has not been touched.
    if (!core::ChooseCode(code, name, QStringLiteral("摘要"), QStringLiteral("BM_ZY"), typed))
        return false;
    summary = name;
    return true;
}

} // namespace lumora::accounting
