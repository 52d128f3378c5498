#pragma once

#include "platform/db/connection.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The SQL console without widgets: how a typed text is taken, run on a connection of its own
// and written as a text table.
namespace lumora::shell {

enum class ConsoleStatementKind {
    Command,    // update, delete, insert, alter, drop
    Query,      // select
    Expression, // anything else, evaluated as "select " + text
};

ConsoleStatementKind ClassifyConsoleStatement(const QString &text);
// True when a second statement follows a ";" outside quotes (trailing ";" and blanks are fine).
bool HasSecondStatement(const QString &text);

// Width on a fixed-pitch pane: wide (CJK) characters count two.
int TextWidth(const QString &text);
// The value followed by blanks up to `width` + 1; a longer value is not cut.
QString PadToWidth(const QString &value, int width);

struct ConsoleColumn
{
    QString label;
    int width = 0; // the display width
};
// The text table of a query: dash line, header, dash line, rows, dash line as long as the last
// row, and the time and row count line. `total` may exceed rows.size() when rows were capped.
QString FormatConsoleTable(const QList<ConsoleColumn> &columns, const QList<QStringList> &rows, qint64 total,
                           qint64 seconds);

// The result pane after a block: an empty line first when it already holds text.
QString AppendConsoleBlock(const QString &pane, const QString &block);

inline constexpr int DefaultConsoleMaxRows = 1000;
inline constexpr int ConsoleStatementTimeoutSec = 30;

struct ConsoleOutcome
{
    enum Kind {
        Empty,        // nothing typed: nothing happens
        NotAdmin,
        TwoStatements,
        ReadOnly,     // a command while writing is not allowed
        Failed,       // "命令有误！"
        Done,         // a command ran
        NoRows,
        Table,        // a query's text table in `text`
        Value,        // an expression's line in `text`
    };
    Kind kind = Empty;
    QString message; // the box to show, when any
    QString text;    // the block for the result pane, when any
    qint64 rows = 0; // rows returned or affected
};

// Runs typed statements on its own connection to the account set. The connection reads only:
// SQLite with query_only, PostgreSQL each statement in a read-only transaction with a statement
// time-out. With writing allowed a command runs in a transaction of its own that commits. Every
// run is checked for the administrator and written to the operation log.
class SqlConsole
{
public:
    explicit SqlConsole(const db::ConnectionParams &params, int maxRows = DefaultConsoleMaxRows);
    ~SqlConsole();

    ConsoleOutcome run(const QString &text, bool allowWrite);
    db::Connection &connection() { return *m_conn; }

private:
    ConsoleOutcome execute(const QString &text, ConsoleStatementKind kind, bool allowWrite);
    void begin(bool write);
    void end(bool commit);

    std::unique_ptr<db::Connection> m_conn;
    int m_maxRows;
};

// "迷你分析器：" + the text, cut so the log line with its outcome fits GG_LOG.CONTENT.
QString ConsoleLogLine(const QString &text, const ConsoleOutcome &outcome);

} // namespace lumora::shell
