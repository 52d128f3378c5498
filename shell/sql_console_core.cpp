/*
 * Takes one typed text, decides what sort of statement it is, and either refuses it or runs it in
 * a transaction on the console's own connection, giving back a message or a fixed-pitch text
 * table. run makes the checks and writes the log line. execute does the work between begin and
 * end, and turns any database error into one Failed outcome. Write access is opened by begin and
 * closed again by end, so the two must stay paired. The table and log helpers need no connection,
 * only the values passed to them.
 */
#include "shell/sql_console_core.h"

#include "core/figures/numbering.h"
#include "core/session/session.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlField>
#include <QSqlRecord>

namespace lumora::shell {

namespace {

const char kNotAdmin[] = "您不是[系统管理员]，不能执行此项操作！";
const char kTwoStatements[] = "一次只能执行一条语句！";
const char kReadOnly[] = "当前只能查询数据，要修改数据请先选中“允许修改数据”！";
const char kFailed[] = "命令有误！";
const char kNoRows[] = "无符合条件的数据！";
// Limit for the whole log line in QString characters, with the head that ConsoleLogLine puts
// before the statement included.
constexpr int kLogContentWidth = 250;

bool isWide(char32_t c)
{
    // Half-width forms from 0xFF61 to 0xFFDC fall between two of these ranges on purpose: they
    // take one column, unlike the full-width forms around them.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

QString valueText(const QVariant &v)
{
    // A null and an empty string look the same in the table: both give a blank cell.
    if (v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QByteArray:
        return QStringLiteral("(二进制)");
    default:
        return v.toString();
    }
}

QString dashes(int n) { return QString(n, QLatin1Char('-')); }

QString joinPadded(const QList<ConsoleColumn> &columns, const QStringList &values)
{
    // values.value(i) gives an empty string past the end of the list, so a short row is filled
    // with blank cells and the later columns keep their place.
    QString line;
    for (int i = 0; i < columns.size(); ++i)
        line += PadToWidth(values.value(i), columns[i].width);
    return line;
}

} // namespace

ConsoleStatementKind ClassifyConsoleStatement(const QString &text)
{
    // Only the start of the trimmed, lower-cased text counts: "  UPDATE t ..." is a Command, while
    // "1+2" matches no word and becomes an Expression that execute runs as "select 1+2".
    const QString t = text.trimmed().toLower();
    for (const char *word : {"update", "delete", "insert", "alter", "drop"})
        if (t.startsWith(QLatin1String(word)))
            return ConsoleStatementKind::Command;
    if (t.startsWith(QLatin1String("select")))
        return ConsoleStatementKind::Query;
    return ConsoleStatementKind::Expression;
}

bool HasSecondStatement(const QString &text)
{
    // A null QChar means outside quotes. A doubled quote, as in 'it''s', closes and at once
    // reopens the literal, so the state after it is right without a special case.
    QChar quote;
    bool ended = false;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char(';')) {
            ended = true;
            continue;
        }
        if (c.isSpace())
            continue;
        // Tested before a quote can open, so a quote character after the ";" already counts as a
        // second statement. "select ';' ; " gives false, "select 1; x" gives true at the x.
        if (ended)
            return true;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            quote = c;
    }
    return false;
}

int TextWidth(const QString &text)
{
    int width = 0;
    // UCS-4 joins surrogate pairs, so an ideograph beyond the basic plane is measured once as a
    // wide character and not as two halves.
    for (const char32_t c : text.toUcs4())
        width += isWide(c) ? 2 : 1;
    return width;
}

QString PadToWidth(const QString &value, int width)
{
    // The extra 1 is the gap between columns. With width 5, "数据" measures 4 and gets 5 + 1 - 4 = 2
    // blanks; a value exactly 5 wide still gets one.
    const int blanks = width + 1 - TextWidth(value);
    return blanks > 0 ? value + QString(blanks, QLatin1Char(' ')) : value;
}

QString FormatConsoleTable(const QList<ConsoleColumn> &columns, const QList<QStringList> &rows, qint64 total,
                           qint64 seconds)
{
    QStringList labels;
    for (const ConsoleColumn &c : columns)
        labels << c.label;
    const QString header = joinPadded(columns, labels);
    QStringList lines{dashes(TextWidth(header)), header, dashes(TextWidth(header))};
    // With no rows this stays the header, so the closing dash line still has a length to follow.
    QString last = header;
    for (const QStringList &row : rows) {
        last = joinPadded(columns, row);
        lines << last;
    }
    lines << dashes(TextWidth(last));
    QString summary = QStringLiteral("本次查询耗时%1秒,共%2条记录").arg(seconds).arg(total);
    if (total > rows.size())
        summary += QStringLiteral("(只显示前%1条)").arg(rows.size());
    lines << summary;
    return lines.join(QLatin1Char('\n'));
}

QString AppendConsoleBlock(const QString &pane, const QString &block)
{
    if (pane.isEmpty())
        return block;
    return pane + (pane.endsWith(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral("\n\n")) + block;
}

SqlConsole::SqlConsole(const db::ConnectionParams &params, int maxRows)
    : m_conn(db::Connection::open(params))
    , m_maxRows(maxRows > 0 ? maxRows : DefaultConsoleMaxRows)
{
    if (m_conn->engine() == db::Engine::SQLite)
        m_conn->execute(QStringLiteral("pragma query_only = ON"));
}

SqlConsole::~SqlConsole() = default;

void SqlConsole::begin(bool write)
{
    QSqlDatabase db = m_conn->database();
    QSqlQuery q(db);
    if (m_conn->engine() == db::Engine::SQLite) {
        // The ban on writing has to be lifted before the command runs; end puts it back.
        if (write)
            q.exec(QStringLiteral("pragma query_only = OFF"));
        if (!q.exec(QStringLiteral("begin")))
            throw db::DbError(q.lastError().text());
        return;
    }
    if (!q.exec(write ? QStringLiteral("begin") : QStringLiteral("begin transaction read only")))
        throw db::DbError(q.lastError().text());
    // "set local" lasts only until the transaction ends, so it is sent again in each begin. The
    // server counts in milliseconds: 30 s becomes 30000.
    q.exec(QStringLiteral("set local statement_timeout = %1").arg(ConsoleStatementTimeoutSec * 1000));
}

void SqlConsole::end(bool commit)
{
    QSqlQuery q(m_conn->database());
    const bool ok = q.exec(commit ? QStringLiteral("commit") : QStringLiteral("rollback"));
    // Done whether or not the commit worked, and before the throw below. It uses a query object of
    // its own so that q keeps the error text of the failed statement.
    if (m_conn->engine() == db::Engine::SQLite)
        QSqlQuery(m_conn->database()).exec(QStringLiteral("pragma query_only = ON"));
    if (!ok)
        throw db::DbError(q.lastError().text());
}

ConsoleOutcome SqlConsole::run(const QString &text, bool allowWrite)
{
    if (text.trimmed().isEmpty())
        return {};
    ConsoleOutcome outcome;
    const ConsoleStatementKind kind = ClassifyConsoleStatement(text);
    // The first check that fails names the refusal: the login, then a second statement, then a
    // command without leave to write. Refused texts reach the log line below as well.
    if (core::Session().LoginName.toLower() != QLatin1String("admin")) {
        outcome.kind = ConsoleOutcome::NotAdmin;
        outcome.message = QString::fromUtf8(kNotAdmin);
    } else if (HasSecondStatement(text)) {
        outcome.kind = ConsoleOutcome::TwoStatements;
        outcome.message = QString::fromUtf8(kTwoStatements);
    } else if (kind == ConsoleStatementKind::Command && !allowWrite) {
        outcome.kind = ConsoleOutcome::ReadOnly;
        outcome.message = QString::fromUtf8(kReadOnly);
    } else {
        outcome = execute(text, kind, allowWrite);
    }
    core::WriteSystemLog(ConsoleLogLine(text, outcome));
    return outcome;
}

ConsoleOutcome SqlConsole::execute(const QString &text, ConsoleStatementKind kind, bool allowWrite)
{
    ConsoleOutcome outcome;
    QElapsedTimer clock;
    clock.start();
    // Leave to write is not enough by itself: a query or an expression runs read-only even when
    // allowWrite is set.
    const bool write = allowWrite && kind == ConsoleStatementKind::Command;
    // Tells the catch block whether a transaction is left to roll back. It is cleared only after
    // end has returned, so a failed commit is still followed by a rollback.
    bool open = false;
    try {
        begin(write);
        open = true;
        QSqlQuery q(m_conn->database());
        q.setForwardOnly(true);
        const QString sql = kind == ConsoleStatementKind::Expression ? QStringLiteral("select ") + text : text;
        if (!q.exec(sql))
            throw db::DbError(q.lastError().text());
        if (kind == ConsoleStatementKind::Command) {
            outcome.rows = q.numRowsAffected();
            q.finish();
            end(true);
            open = false;
            outcome.kind = ConsoleOutcome::Done;
            outcome.message = QStringLiteral("操作成功(耗时%1秒)！影响%2行").arg(clock.elapsed() / 1000).arg(outcome.rows);
            return outcome;
        }
        if (kind == ConsoleStatementKind::Expression) {
            // An expression must give at least one row; "1 where 1=0" gives none and ends as
            // Failed. Only the first column of the first row is shown.
            if (!q.next())
                throw db::DbError(QStringLiteral("no value"));
            outcome.kind = ConsoleOutcome::Value;
            outcome.text = text.trimmed() + QLatin1Char('=') + valueText(q.value(0));
            outcome.rows = 1;
        } else {
            const QSqlRecord record = q.record();
            QList<ConsoleColumn> columns;
            for (int i = 0; i < record.count(); ++i) {
                const QSqlField f = record.field(i);
                // Only text columns with a known length widen the column. Others take the label's
                // width, and longer values run over it uncut.
                const int declared = f.metaType().id() == QMetaType::QString && f.length() > 0 ? f.length() : 0;
                columns << ConsoleColumn{f.name(), std::max(TextWidth(f.name()), declared)};
            }
            QList<QStringList> rows;
            qint64 total = 0;
            while (q.next()) {
                // Rows past the cap are still fetched so that the total is true: with a cap of
                // 1000, row 1001 is counted but not kept.
                if (++total > m_maxRows)
                    continue;
                QStringList row;
                for (int i = 0; i < record.count(); ++i)
                    row << valueText(q.value(i));
                rows << row;
            }
            outcome.rows = total;
            if (total == 0) {
                outcome.kind = ConsoleOutcome::NoRows;
                outcome.message = QString::fromUtf8(kNoRows);
            } else {
                outcome.kind = ConsoleOutcome::Table;
                outcome.text = FormatConsoleTable(columns, rows, total, clock.elapsed() / 1000);
            }
        }
        q.finish();
        end(false);
        open = false;
    } catch (const db::DbError &) {
        if (open) {
            try {
                end(false);
            } catch (const db::DbError &) {
                // The connection's own rollback failed too; the next begin reports it.
            }
        }
        // Drops what was filled in before the error, such as the affected rows of a command whose
        // commit failed.
        outcome = {};
        outcome.kind = ConsoleOutcome::Failed;
        outcome.message = QString::fromUtf8(kFailed);
    }
    return outcome;
}

QString ConsoleLogLine(const QString &text, const ConsoleOutcome &outcome)
{
    QString result;
    switch (outcome.kind) {
    case ConsoleOutcome::Done:
    case ConsoleOutcome::Table:
    case ConsoleOutcome::Value:
    case ConsoleOutcome::NoRows:
        result = QStringLiteral("成功,%1行").arg(outcome.rows);
        break;
    case ConsoleOutcome::Failed:
        result = QStringLiteral("失败");
        break;
    default:
        result = QStringLiteral("拒绝");
        break;
    }
    const QString head = QStringLiteral("迷你分析器(") + result + QStringLiteral(")：");
    QString statement = text.simplified();
    // For "成功,1行" the head has 13 characters, which leaves 237. A longer statement is cut to 234
    // plus "...", and the line is exactly 250.
    const int room = kLogContentWidth - head.size();
    if (statement.size() > room)
        statement = statement.left(room - 3) + QStringLiteral("...");
    return head + statement;
}

} // namespace lumora::shell
