/*
 * Checks supervision codes and maintains their rows, partly in open datasets and partly in the
 * table JG_JGDTB. The counting functions see only the rows a dataset currently shows, so a filter
 * narrows what they find. The SQL functions work on the connection they are given, and the SH flag
 * set by SetDocumentCodesAudited decides which rows CodesInStock counts.
 */
#include "forms/documents/supervision_codes.h"

#include "core/forms/form_routines.h"
#include "core/session/texts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QSqlQuery>

namespace lumora::documents {

namespace {

// The visible rows of `dataset` whose `column` is `value` (blanks around it ignored).
int countValue(const db::Dataset &dataset, const QString &column, const QString &value)
{
    // Without this test an empty UID would match every row that has none. The value must arrive
    // trimmed, as both callers see to.
    if (value.isEmpty() || !dataset.Active())
        return 0;
    const db::Field &field = dataset.FieldByName(column);
    int count = 0;
    for (int row = 0; row < dataset.RecordCount(); ++row)
        if (db::convert::toText(dataset.ValueAt(row, field)).trimmed() == value)
            ++count;
    return count;
}

} // namespace

QString SupervisionCodeRefusal(const QString &code)
{
    // Length is tested first, so 18 characters get the length message whatever they start with. An
    // empty result means the code is accepted.
    if (code.size() != 16 && code.size() != 20)
        return QStringLiteral("电子监管码必须是16位或20位，请重输！");
    if (code.size() == 16 && !code.startsWith(QLatin1Char('1')))
        return QStringLiteral("电子监管码是16位时第1位必须为1，请重输！");
    if (code.size() == 20 && !code.startsWith(QLatin1Char('8')))
        return QStringLiteral("电子监管码是20位时第1位必须为8，请重输！");
    return {};
}

QStringList CodesInStock(const db::Connection &connection, const QString &department, const QString &drug,
                         const QString &batch)
{
    // A code is in stock when its rows with ZT 1 outnumber those with ZT 2. Rows 1, 2, 1 give 2>1
    // and the code is listed; rows 1, 2 give 1>1 and it is not. The parameters are bound by
    // position.
    QSqlQuery q = connection.query(
        QStringLiteral("select CODE from JG_JGDTB where BMBM=? and YPBM=? and SCPH=? and SH=? "
                       "group by CODE "
                       "having sum(case when ZT=1 then 1 else 0 end)>sum(case when ZT=2 then 1 else 0 end) "
                       "order by CODE"),
        {department, drug, batch, QStringLiteral("T")});
    QStringList codes;
    while (q.next())
        codes << q.value(0).toString();
    return codes;
}

int CountLineCodes(const db::Dataset &codes, const QString &uid)
{
    return countValue(codes, QStringLiteral("UID"), uid.trimmed());
}

bool DocumentHasCode(const db::Dataset &codes, const QString &code)
{
    return countValue(codes, QStringLiteral("CODE"), code.trimmed()) > 0;
}

bool CheckDocumentCodeRepeated(QWidget *window, const db::Dataset &codes, const QString &code)
{
    return core::WarnIf(window, DocumentHasCode(codes, code), core::kSupervisionCodeScanned);
}

bool CheckLineDrugLocked(QWidget *window, const db::Dataset &lines, const db::Dataset &codes)
{
    // A line without a UID counts as having no codes, so it raises no warning.
    const QString uid = lines.FieldByName(QStringLiteral("UID")).AsString();
    return core::WarnIf(window, CountLineCodes(codes, uid) > 0,
                        core::kLineHasSupervisionCodes);
}

bool CheckLinesCoded(QWidget *window, db::Dataset &lines, bool required)
{
    if (!required || !lines.Active())
        return false;
    const db::Field &drug = lines.FieldByName(QStringLiteral("YPBM"));
    const db::Field &supervised = lines.FieldByName(QStringLiteral("JG"));
    const db::Field &uid = lines.FieldByName(QStringLiteral("UID"));
    for (int row = 0; row < lines.RecordCount(); ++row) {
        // Lines without a drug, lines not marked JG and lines that already have a UID pass.
        if (db::convert::toText(lines.ValueAt(row, drug)).trimmed().isEmpty()
            || !db::convert::toBoolean(lines.ValueAt(row, supervised))
            || !db::convert::toText(lines.ValueAt(row, uid)).trimmed().isEmpty())
            continue;
        // ValueAt counts rows from 0 and SetRecNo from 1, so row 2 becomes record 3. The dataset
        // is left on the first line that lacks codes.
        lines.SetRecNo(row + 1);
        return core::WarnIf(window, true, core::LineNotFilled(QStringLiteral("电子监管码")));
    }
    return false;
}

int DeleteDocumentCodes(const db::Connection &connection, const QString &kind, const QString &number)
{
    // Kind and number together identify the document, so an equal number under another kind is
    // untouched.
    return connection.execute(QStringLiteral("delete from JG_JGDTB where DJLX=? and DJID=?"), {kind, number});
}

int SetDocumentCodesAudited(const db::Connection &connection, const QString &kind, const QString &number,
                            bool audited)
{
    return connection.execute(QStringLiteral("update JG_JGDTB set SH=? where DJLX=? and DJID=?"),
                              {audited ? QStringLiteral("T") : QStringLiteral("F"), kind, number});
}

} // namespace lumora::documents
