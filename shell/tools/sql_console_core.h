#pragma once

#include "platform/db/connection.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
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

// What the console's guards read of a typed text, lexed as the engine lexes it: comments, string
// literals (E'…' and dollar quotes on PostgreSQL; plain ones with backslash escapes when the server's
// standard_conforming_strings is off) and parameters are passed over.
struct ConsoleScan
{
    QStringList words;            // names and key words, lower-cased, quoted names without their quotes
    QString first;                // the text's first token, when it is a word
    bool secondStatement = false; // something follows a ";"
    bool opaque = false;          // a name spelt in escapes (U&"…"), which the guards cannot read
};
ConsoleScan ScanConsoleText(const QString &text, db::Engine engine, bool standardStrings = true);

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
// row, and the time and row count line, which says so when more rows exist than were read.
QString FormatConsoleTable(const QList<ConsoleColumn> &columns, const QList<QStringList> &rows, bool more,
                           qint64 seconds);

// The result pane after a block: an empty line first when it already holds text.
QString AppendConsoleBlock(const QString &pane, const QString &block);

// The most rows a query reads; a note says when there are more.
inline constexpr int DefaultConsoleMaxRows = 100000;
inline constexpr std::chrono::milliseconds ConsoleTimeLimit{30000};

struct ConsoleOutcome
{
    enum Kind {
        Empty,        // nothing typed: nothing happens
        NotAdmin,
        TwoStatements,
        ReadOnly,     // a statement that writes or ends the read-only transaction, while writing is not allowed
        Refused,      // reaches past the account set (files, programs, other databases) or the connection's settings
        Failed,       // "命令有误！"
        TimedOut,     // stopped at the time limit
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

// Runs typed statements, one at a time as the engine counts them, on connections of its own to the
// account set. Queries and expressions go to a connection that reads only (SQLite: the file opened
// read-only with query_only on; PostgreSQL: read-only transactions), reading at most maxRows rows.
// With writing allowed a command runs on a second connection, in a transaction of its own that
// commits. Neither connection attaches other files. Whatever runs is stopped at the time limit.
// Every run is checked for the administrator and written to the operation log.
class SqlConsole
{
public:
    explicit SqlConsole(const db::ConnectionParams &params, int maxRows = DefaultConsoleMaxRows,
                        std::chrono::milliseconds timeLimit = ConsoleTimeLimit);
    ~SqlConsole();

    ConsoleOutcome run(const QString &text, bool allowWrite);
    // The connection queries run on.
    db::Connection &connection() { return *m_read; }

private:
    ConsoleOutcome screen(const ConsoleScan &scan, bool allowWrite) const;
    ConsoleOutcome query(const QString &text, ConsoleStatementKind kind, const ConsoleScan &scan);
    ConsoleOutcome command(const QString &text, const ConsoleScan &scan);
    ConsoleOutcome failure(bool timedOut, const ConsoleScan &scan) const;
    db::Connection &writer();

    db::ConnectionParams m_params;
    std::unique_ptr<db::Connection> m_read;
    std::unique_ptr<db::Connection> m_write;
    int m_maxRows;
    std::chrono::milliseconds m_limit;
};

// "迷你分析器：" + the text, cut so the log line with its outcome fits GG_LOG.CONTENT.
QString ConsoleLogLine(const QString &text, const ConsoleOutcome &outcome);

} // namespace lumora::shell
