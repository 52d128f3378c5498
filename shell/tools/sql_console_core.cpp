/*
 * Takes one typed SQL text, decides what sort of statement it is and whether it may run, runs it,
 * and hands back an outcome with a message or a text block for the result pane. run() drives this:
 * it classifies the text, checks the login and the write permission, has the text lexed into
 * words, screens those words, and passes the text on to query() or command(). The scan is used
 * twice, first by screen() before anything runs and then by failure() to explain an error. Queries
 * and expressions share the connection opened in the constructor, while commands use a second one
 * opened when first needed. A text that is not blank ends in a log line, whether it ran or was
 * refused.
 */
#include "shell/tools/sql_console_core.h"

#include "core/figures/numbering.h"
#include "core/session/session.h"
#include "platform/db/time_limit.h"
#include "schema/catalog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QSqlField>
#include <QSqlRecord>

namespace lumora::shell {

namespace {

const char kNotAdmin[] = "您不是[系统管理员]，不能执行此项操作！";
const char kTwoStatements[] = "一次只能执行一条语句！";
const char kReadOnly[] = "当前只能查询数据，要修改数据请先选中“允许修改数据”！";
const char kOutside[] = "迷你分析器不能读写数据库以外的文件、程序或数据库！";
const char kSettings[] = "迷你分析器不能改变数据库连接的设置！";
const char kFailed[] = "命令有误！";
const char kNoRows[] = "无符合条件的数据！";
// Counted in QString characters and covering the whole log line, heading included, not just the
// statement.
constexpr int kLogContentWidth = 250;
// The cursor a PostgreSQL query is read through.
const char kCursor[] = "lumora_console";

// Statements that write, end or change the read-only transaction, or change the session: refused
// while writing is not allowed, whatever they begin with.
const QSet<QString> &readOnlyWords()
{
    // Looked up with the first token only, which the lexer has lower-cased, so entries must be
    // lower case. A column called "comment" further on in a query is not affected.
    static const QSet<QString> words{
        QStringLiteral("update"),     QStringLiteral("delete"),   QStringLiteral("insert"),
        QStringLiteral("alter"),      QStringLiteral("drop"),     QStringLiteral("merge"),
        QStringLiteral("truncate"),   QStringLiteral("create"),
        QStringLiteral("commit"),     QStringLiteral("end"),      QStringLiteral("rollback"),
        QStringLiteral("abort"),      QStringLiteral("begin"),    QStringLiteral("start"),
        QStringLiteral("savepoint"),  QStringLiteral("release"),  QStringLiteral("prepare"),
        QStringLiteral("execute"),    QStringLiteral("deallocate"), QStringLiteral("declare"),
        QStringLiteral("fetch"),      QStringLiteral("move"),     QStringLiteral("close"),
        QStringLiteral("set"),        QStringLiteral("reset"),    QStringLiteral("discard"),
        QStringLiteral("do"),         QStringLiteral("call"),     QStringLiteral("copy"),
        QStringLiteral("vacuum"),     QStringLiteral("analyze"),  QStringLiteral("analyse"),
        QStringLiteral("cluster"),    QStringLiteral("reindex"),  QStringLiteral("checkpoint"),
        QStringLiteral("listen"),     QStringLiteral("notify"),   QStringLiteral("unlisten"),
        QStringLiteral("lock"),       QStringLiteral("grant"),    QStringLiteral("revoke"),
        QStringLiteral("comment"),    QStringLiteral("security"), QStringLiteral("refresh"),
        QStringLiteral("import"),     QStringLiteral("load"),     QStringLiteral("reassign"),
        QStringLiteral("attach"),     QStringLiteral("detach"),   QStringLiteral("pragma"),
    };
    return words;
}

// Statements refused with writing allowed too.
const QSet<QString> &outsideStatements()
{
    // While writing is not allowed, screen() answers "copy", "vacuum" and the others here from
    // readOnlyWords() first; this set decides only once writing is allowed.
    static const QSet<QString> words{QStringLiteral("copy"), QStringLiteral("attach"), QStringLiteral("detach"),
                                     QStringLiteral("vacuum"), QStringLiteral("load")};
    return words;
}
const QSet<QString> &settingStatements()
{
    static const QSet<QString> words{QStringLiteral("set"), QStringLiteral("reset"), QStringLiteral("discard"),
                                     QStringLiteral("pragma")};
    return words;
}

// Functions that reach the server's files and programs, other databases or the server itself, or
// write large objects (which a read-only transaction does not stop), those that run a query given
// as text, which could spell any of them, and settings that load or run code on the server.
bool reachesOutside(const QString &word)
{
    // Compared with every word of the text, not just the first, and with quoted names too. A table
    // or column that happens to bear one of these names is therefore refused as well, while the
    // same name inside a string literal is not seen.
    static const QSet<QString> names{
        QStringLiteral("pg_read_file"),     QStringLiteral("pg_read_binary_file"), QStringLiteral("pg_stat_file"),
        QStringLiteral("pg_logdir_ls"),     QStringLiteral("pg_reload_conf"),      QStringLiteral("pg_rotate_logfile"),
        QStringLiteral("pg_promote"),       QStringLiteral("pg_terminate_backend"), QStringLiteral("pg_cancel_backend"),
        QStringLiteral("pg_notify"),        QStringLiteral("pg_switch_wal"),       QStringLiteral("lowrite"),
        QStringLiteral("loread"),           QStringLiteral("query_to_xml"),        QStringLiteral("query_to_xmlschema"),
        QStringLiteral("query_to_xml_and_xmlschema"), QStringLiteral("cursor_to_xml"),
        QStringLiteral("cursor_to_xmlschema"), QStringLiteral("ts_stat"),          QStringLiteral("ts_rewrite"),
        QStringLiteral("load_extension"),
        // Settings that make the server load libraries or run commands.
        QStringLiteral("session_preload_libraries"), QStringLiteral("local_preload_libraries"),
        QStringLiteral("shared_preload_libraries"), QStringLiteral("dynamic_library_path"),
        QStringLiteral("archive_command"),  QStringLiteral("restore_command"),
    };
    if (names.contains(word))
        return true;
    // Whole families are matched by their beginning: "lo_" covers lo_import and lo_export, but
    // also a user's own table named lo_items.
    for (const char *prefix : {"lo_", "pg_ls_", "pg_file_", "dblink"})
        if (word.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}
bool changesSettings(const QString &word)
{
    // On PostgreSQL this function does from within a select what a "set" statement does, so a
    // check of the first word alone would miss it.
    return word == QLatin1String("set_config");
}

bool isWide(char32_t c)
{
    // Takes a full code point, because the last range lies beyond 16 bits. Halfwidth katakana,
    // from 0xFF61, fall between the ranges and count as one column.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

QString valueText(const QVariant &v)
{
    // A null shows as blank, so in the table it looks the same as an empty string.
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

// A text column's declared width. SQLite's driver reports none, so a column read straight from a
// table takes the width the schema catalogue declares for it.
int declaredWidth(const QSqlField &f)
{
    // Zero means that no width is known; query() then falls back on the width of the column's
    // label. Numbers and dates take this way.
    if (f.metaType().id() != QMetaType::QString)
        return 0;
    if (f.length() > 0)
        return f.length();
    return f.tableName().isEmpty() ? 0 : schema::columnInfo(f.tableName(), f.name()).width;
}

QString dashes(int n) { return QString(n, QLatin1Char('-')); }

QString joinPadded(const QList<ConsoleColumn> &columns, const QStringList &values)
{
    QString line;
    // value(i) yields an empty string when a row has fewer values than there are columns, so the
    // padding still keeps the line's shape.
    for (int i = 0; i < columns.size(); ++i)
        line += PadToWidth(values.value(i), columns[i].width);
    return line;
}

ConsoleOutcome outcomeWith(ConsoleOutcome::Kind kind, const char *message)
{
    ConsoleOutcome outcome;
    outcome.kind = kind;
    outcome.message = QString::fromUtf8(message);
    return outcome;
}

// The engines' lexical rules, as far as the guards need them.
class Lexer
{
public:
    // The text is held by reference, so it must outlive the lexer. ScanConsoleText() uses the
    // lexer as a temporary within one expression, which keeps to that.
    Lexer(const QString &text, db::Engine engine, bool standardStrings)
        : m_text(text), m_pg(engine == db::Engine::PostgreSQL), m_standard(standardStrings)
    {
    }

    // Walks the text once, skipping blanks and comments and handing the rest to token(), which
    // must return a position beyond the one it got or the loop would not end. A ";" counts as the
    // start of a second statement only when a token follows it: "select 1; -- done" and "select
    // 1;;" have one statement, "select 1; x" has two.
    ConsoleScan scan()
    {
        ConsoleScan result;
        bool ended = false; // a ";" was passed
        bool seen = false;  // a token was passed
        qsizetype i = 0;
        while (i < n()) {
            const QChar c = at(i);
            if (isBlank(c)) {
                ++i;
                continue;
            }
            if (c == QLatin1Char('-') && at(i + 1) == QLatin1Char('-')) {
                i = lineCommentEnd(i + 2);
                continue;
            }
            if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
                i = blockCommentEnd(i + 2);
                continue;
            }
            if (c == QLatin1Char(';')) {
                ended = true;
                ++i;
                continue;
            }
            if (ended)
                result.secondStatement = true;
            // The word count before and after tells whether the first token was a word. For
            // "(select 1)" the first token is "(", so `first` stays empty even though "select" is
            // added to the words next.
            const qsizetype words = result.words.size();
            const bool atStart = !seen;
            seen = true;
            i = token(i, result);
            if (atStart && result.words.size() > words)
                result.first = result.words.last();
        }
        return result;
    }

private:
    qsizetype n() const { return m_text.size(); }
    // Past the end this gives a null character, which is no digit, letter, quote or blank. The
    // look-aheads such as at(i + 1) and the digit loops rely on that instead of testing bounds
    // themselves.
    QChar at(qsizetype i) const { return i < n() ? m_text.at(i) : QChar(); }
    static bool isAsciiLetter(QChar c)
    {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    }
    static bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
    // Both engines take every character past ASCII for part of a name.
    static bool nameStart(QChar c) { return isAsciiLetter(c) || c == QLatin1Char('_') || c.unicode() >= 0x80; }
    // "$" may continue a name but not start one. So a$b$ is one word on PostgreSQL, and its "$"
    // does not open a dollar-quoted string.
    static bool namePart(QChar c) { return nameStart(c) || isDigit(c) || c == QLatin1Char('$'); }
    // Spelt out rather than left to QChar::isSpace(), which also accepts blanks past ASCII; here
    // those belong to names, as nameStart() has it.
    static bool isBlank(QChar c)
    {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
            || c == QLatin1Char('\f') || c == QLatin1Char('\v');
    }

    qsizetype lineCommentEnd(qsizetype i) const
    {
        // PostgreSQL ends a line comment at either line break, SQLite only at a line feed.
        while (i < n() && at(i) != QLatin1Char('\n') && !(m_pg && at(i) == QLatin1Char('\r')))
            ++i;
        // Stops on the line break itself, which scan() then skips as a blank.
        return i;
    }

    qsizetype blockCommentEnd(qsizetype i) const
    {
        // PostgreSQL nests block comments, SQLite does not.
        int depth = 1;
        while (i < n()) {
            if (at(i) == QLatin1Char('*') && at(i + 1) == QLatin1Char('/')) {
                i += 2;
                if (--depth == 0)
                    return i;
            } else if (m_pg && at(i) == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
                i += 2;
                ++depth;
            } else {
                ++i;
            }
        }
        return i;
    }

    // From the opening quote at i to past the closing one; a doubled quote stays inside.
    qsizetype quotedEnd(qsizetype i, QChar quote, bool backslash) const
    {
        // For 'it''s' starting at 0 the doubled quote is stepped over as a pair and the result is
        // 7. An unclosed quote runs to the end, and a backslash as the very last character leaves
        // the result one past it, so callers must compare with "<" and not with "!=".
        ++i;
        while (i < n()) {
            const QChar c = at(i);
            if (backslash && c == QLatin1Char('\\')) {
                i += 2;
            } else if (c == quote) {
                if (at(i + 1) != quote)
                    return i + 1;
                i += 2;
            } else {
                ++i;
            }
        }
        return i;
    }

    QString quotedName(qsizetype from, qsizetype to, QChar quote) const
    {
        // The slice leaves out the opening quote but still holds the closing one, if there is one,
        // hence the chop. Then doubled quotes are halved: "a""B" becomes a"b. Lower-casing lets
        // the name be compared with the guards' lists in whatever case it was typed.
        QString name = m_text.mid(from + 1, to - from - 1);
        if (name.endsWith(quote))
            name.chop(1);
        return name.replace(QString(2, quote), QString(quote)).toLower();
    }

    // Passes one token starting at i, adds it to the words if it is a name or key word, and
    // returns the position after it. Strings, numbers, parameters and punctuation add nothing.
    qsizetype token(qsizetype i, ConsoleScan &result) const
    {
        const QChar c = at(i);
        // Backslashes count in a plain string only on PostgreSQL with standard strings off. Taking
        // the wrong rule would misplace the end of a text such as 'a\' and turn what follows from
        // code into string, or the reverse.
        if (c == QLatin1Char('\''))
            return quotedEnd(i, c, m_pg && !m_standard);
        if (c == QLatin1Char('"') || (!m_pg && c == QLatin1Char('`'))) {
            const qsizetype end = quotedEnd(i, c, false);
            result.words << quotedName(i, end, c);
            return end;
        }
        // On PostgreSQL "[" is passed over as a single character instead, so names within a
        // subscript are still read as words of their own.
        if (!m_pg && c == QLatin1Char('[')) {
            qsizetype end = m_text.indexOf(QLatin1Char(']'), i + 1);
            end = end < 0 ? n() : end + 1;
            result.words << m_text.mid(i + 1, end - i - 2).toLower();
            return end;
        }
        if (c == QLatin1Char('$') && m_pg)
            return dollar(i);
        if (!m_pg && (c == QLatin1Char('$') || c == QLatin1Char('@') || c == QLatin1Char(':') || c == QLatin1Char('#')))
            return sqliteParameter(i);
        if (nameStart(c)) {
            qsizetype end = i;
            while (end < n() && namePart(at(end)))
                ++end;
            const QString word = m_text.mid(i, end - i).toLower();
            // The prefix counts only when the quote follows directly. With a blank between, as in
            // "e 'x'", the letter is an ordinary word and the string is read by the plain rule.
            if (m_pg && at(end) == QLatin1Char('\'')) {
                // E'…' takes backslash escapes; B'…' and X'…' take none; N'…' is a plain string.
                if (word == QLatin1String("e"))
                    return quotedEnd(end, QLatin1Char('\''), true);
                if (word == QLatin1String("b") || word == QLatin1String("x"))
                    return quotedEnd(end, QLatin1Char('\''), false);
            }
            // The name is passed over without being added to the words, since its escapes are not
            // decoded here. The flag makes screen() turn the whole text down.
            if (m_pg && word == QLatin1String("u") && at(end) == QLatin1Char('&') && at(end + 1) == QLatin1Char('"')) {
                result.opaque = true;
                return quotedEnd(end + 1, QLatin1Char('"'), false);
            }
            result.words << word;
            return end;
        }
        if (isDigit(c) || (c == QLatin1Char('.') && isDigit(at(i + 1))))
            return number(i);
        // Operators, brackets and commas go one character at a time. The comment openers were
        // already tested in scan(), so a "-" or "/" that arrives here is a plain operator.
        return i + 1;
    }

    // A number as both engines read it; letters after it start a token of their own ("1e'…'" is
    // 1 followed by an E string on PostgreSQL).
    qsizetype number(qsizetype i) const
    {
        while (isDigit(at(i)))
            ++i;
        if (at(i) == QLatin1Char('.')) {
            ++i;
            while (isDigit(at(i)))
                ++i;
        }
        // The exponent is taken only if a digit follows it: "2e+3" is read whole, but for "2e+x"
        // the position stays after the 2 and "e" is read as a word next.
        if (at(i) == QLatin1Char('e') || at(i) == QLatin1Char('E')) {
            qsizetype j = i + 1;
            if (at(j) == QLatin1Char('+') || at(j) == QLatin1Char('-'))
                ++j;
            if (isDigit(at(j))) {
                i = j;
                while (isDigit(at(i)))
                    ++i;
            }
        }
        return i;
    }

    // PostgreSQL: $1 is a parameter, $tag$ … $tag$ a string; a lone $ is a token of its own.
    qsizetype dollar(qsizetype i) const
    {
        // A parameter ends with its digits, so "$1$" is the parameter $1 followed by a separate
        // "$".
        if (isDigit(at(i + 1))) {
            qsizetype j = i + 1;
            while (isDigit(at(j)))
                ++j;
            return j;
        }
        qsizetype j = i + 1;
        if (nameStart(at(j))) {
            // namePart() would not do here, as it accepts "$" and would run over the end of the
            // tag.
            while (j < n() && (nameStart(at(j)) || isDigit(at(j))))
                ++j;
        }
        if (at(j) != QLatin1Char('$'))
            return i + 1;
        // Holds both dollar signs, "$$" when there is no tag. The search is case-sensitive, so $A$
        // does not close $a$, and anything in between, quotes and ";" included, belongs to the
        // string.
        const QString delimiter = m_text.mid(i, j - i + 1);
        const qsizetype close = m_text.indexOf(delimiter, j + 1);
        return close < 0 ? n() : close + delimiter.size();
    }

    // SQLite: $name, :name, @name, #name, where a name may go on with "::" and end in "(…)" up to
    // the first blank or ")".
    qsizetype sqliteParameter(qsizetype i) const
    {
        qsizetype j = i + 1;
        int named = 0;
        // "$a::b(c)" is passed as one parameter, so a, b and c do not reach the words. A "(" is
        // taken only after at least one name character; a lone "$" returns the next position.
        while (j < n()) {
            const QChar c = at(j);
            if (namePart(c)) {
                ++named;
                ++j;
            } else if (c == QLatin1Char('(') && named > 0) {
                ++j;
                while (j < n() && !isBlank(at(j)) && at(j) != QLatin1Char(')'))
                    ++j;
                if (at(j) == QLatin1Char(')'))
                    ++j;
                break;
            } else if (c == QLatin1Char(':') && at(j + 1) == QLatin1Char(':')) {
                j += 2;
            } else {
                break;
            }
        }
        return j;
    }

    const QString &m_text;
    bool m_pg;
    bool m_standard;
};

} // namespace

ConsoleStatementKind ClassifyConsoleStatement(const QString &text)
{
    // Tests only how the trimmed text begins, with no check that the word ends there, so
    // "selected" counts as a Query. Text that opens with a comment or with "with" falls through to
    // Expression and gets "select " put before it.
    const QString t = text.trimmed().toLower();
    for (const char *word : {"update", "delete", "insert", "alter", "drop"})
        if (t.startsWith(QLatin1String(word)))
            return ConsoleStatementKind::Command;
    if (t.startsWith(QLatin1String("select")))
        return ConsoleStatementKind::Query;
    return ConsoleStatementKind::Expression;
}

ConsoleScan ScanConsoleText(const QString &text, db::Engine engine, bool standardStrings)
{
    return Lexer(text, engine, standardStrings).scan();
}

int TextWidth(const QString &text)
{
    int width = 0;
    // toUcs4() joins surrogate pairs, so a character beyond 16 bits is measured once instead of as
    // two halves.
    for (const char32_t c : text.toUcs4())
        width += isWide(c) ? 2 : 1;
    return width;
}

QString PadToWidth(const QString &value, int width)
{
    // The extra column separates neighbours: at width 5, "数a" measures 3 and gets 3 blanks. A
    // value measuring 6 or more gets none, and the next column starts right against it.
    const int blanks = width + 1 - TextWidth(value);
    return blanks > 0 ? value + QString(blanks, QLatin1Char(' ')) : value;
}

QString FormatConsoleTable(const QList<ConsoleColumn> &columns, const QList<QStringList> &rows, bool more,
                           qint64 seconds)
{
    QStringList labels;
    for (const ConsoleColumn &c : columns)
        labels << c.label;
    // The header is padded before it is measured, so the dash lines also span the trailing blanks
    // of the last column.
    const QString header = joinPadded(columns, labels);
    QStringList lines{dashes(TextWidth(header)), header, dashes(TextWidth(header))};
    // Starts as the header so that the closing dash line still has a length when there are no
    // rows.
    QString last = header;
    for (const QStringList &row : rows) {
        last = joinPadded(columns, row);
        lines << last;
    }
    lines << dashes(TextWidth(last));
    if (more)
        lines << QStringLiteral("本次查询耗时%1秒,只显示前%2条记录(还有更多记录)").arg(seconds).arg(rows.size());
    else
        lines << QStringLiteral("本次查询耗时%1秒,共%2条记录").arg(seconds).arg(rows.size());
    return lines.join(QLatin1Char('\n'));
}

QString AppendConsoleBlock(const QString &pane, const QString &block)
{
    if (pane.isEmpty())
        return block;
    // Leaves one empty line between blocks whether or not the pane already ends in a line break.
    return pane + (pane.endsWith(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral("\n\n")) + block;
}

// A row limit of zero or less means the default. The read connection is opened here and kept,
// since query() and connection() use m_read without testing it.
SqlConsole::SqlConsole(const db::ConnectionParams &params, int maxRows, std::chrono::milliseconds timeLimit)
    : m_params(params)
    , m_maxRows(maxRows > 0 ? maxRows : DefaultConsoleMaxRows)
    , m_limit(timeLimit)
{
    m_params.createIfMissing = false;
    m_params.confined = true;
    // Copied after the two settings above, so both connections get them. readOnly goes on the copy
    // alone; m_params must stay writable because writer() opens from it.
    db::ConnectionParams reading = m_params;
    reading.readOnly = true;
    m_read = db::Connection::open(reading);
}

SqlConsole::~SqlConsole() = default;

db::Connection &SqlConsole::writer()
{
    // Opens the connection at the first command and replaces it if it has since closed. A
    // reference returned earlier does not outlast such a replacement.
    if (!m_write || !m_write->isOpen())
        m_write = db::Connection::open(m_params);
    return *m_write;
}

ConsoleOutcome SqlConsole::run(const QString &text, bool allowWrite)
{
    // Blank text returns before the log call, so it leaves no entry.
    if (text.trimmed().isEmpty())
        return {};
    ConsoleOutcome outcome;
    const ConsoleStatementKind kind = ClassifyConsoleStatement(text);
    // The login and the write permission are checked before any connection is used, so a refused
    // command does not open the writing connection.
    if (core::Session().LoginName.toLower() != QLatin1String("admin")) {
        outcome = outcomeWith(ConsoleOutcome::NotAdmin, kNotAdmin);
    } else if (kind == ConsoleStatementKind::Command && !allowWrite) {
        outcome = outcomeWith(ConsoleOutcome::ReadOnly, kReadOnly);
    } else {
        try {
            // The connection follows from the statement's kind, not from allowWrite: ticking the
            // box does not move queries and expressions off the read connection.
            const bool write = kind == ConsoleStatementKind::Command;
            // Must be the connection the text will run on, because the string setting asked for
            // below belongs to a session. On SQLite the "||" stops early and that PostgreSQL query
            // is not sent.
            db::Connection &conn = write ? writer() : *m_read;
            // How the server reads plain strings decides where they end.
            const bool standard = conn.engine() == db::Engine::SQLite
                || conn.scalar(QStringLiteral("select current_setting('standard_conforming_strings')")).toString()
                    != QLatin1String("off");
            const ConsoleScan scan = ScanConsoleText(text, conn.engine(), standard);
            outcome = screen(scan, allowWrite);
            // Empty is what screen() returns for a text with no objection; it does not reach the
            // caller from here.
            if (outcome.kind == ConsoleOutcome::Empty)
                outcome = write ? command(text, scan) : query(text, kind, scan);
        } catch (const db::DbError &) {
            outcome = outcomeWith(ConsoleOutcome::Failed, kFailed);
        }
    }
    core::WriteSystemLog(ConsoleLogLine(text, outcome));
    return outcome;
}

// The order of the tests picks the message. "copy" with writing off is answered by the hint to
// tick the box, and with writing on by the refusal for reaching outside.
ConsoleOutcome SqlConsole::screen(const ConsoleScan &scan, bool allowWrite) const
{
    const QString &first = scan.first;
    if (!allowWrite && readOnlyWords().contains(first))
        return outcomeWith(ConsoleOutcome::ReadOnly, kReadOnly);
    if (outsideStatements().contains(first))
        return outcomeWith(ConsoleOutcome::Refused, kOutside);
    if (settingStatements().contains(first))
        return outcomeWith(ConsoleOutcome::Refused, kSettings);
    for (const QString &word : scan.words) {
        if (reachesOutside(word))
            return outcomeWith(ConsoleOutcome::Refused, kOutside);
        if (changesSettings(word))
            return outcomeWith(ConsoleOutcome::Refused, kSettings);
    }
    if (scan.opaque)
        return outcomeWith(ConsoleOutcome::Failed, kFailed);
    return {};
}

ConsoleOutcome SqlConsole::failure(bool timedOut, const ConsoleScan &scan) const
{
    if (timedOut) {
        ConsoleOutcome outcome;
        outcome.kind = ConsoleOutcome::TimedOut;
        // Rounds up, so a limit of 1500 ms is reported as 2 seconds and one below a second does
        // not show as 0.
        const qint64 seconds = (m_limit.count() + 999) / 1000;
        outcome.message = QStringLiteral("命令有误(执行超过%1秒，已中止)！").arg(seconds);
        return outcome;
    }
    // The engine refused the text; a second statement is the likely reason when one is seen.
    if (scan.secondStatement)
        return outcomeWith(ConsoleOutcome::TwoStatements, kTwoStatements);
    return outcomeWith(ConsoleOutcome::Failed, kFailed);
}

// Reads up to m_maxRows rows on the read connection and shapes them by kind. Database errors are
// caught here and turned into an outcome, so that the rollback at the end is reached on PostgreSQL
// whether or not the query worked.
ConsoleOutcome SqlConsole::query(const QString &text, ConsoleStatementKind kind, const ConsoleScan &scan)
{
    db::Connection &conn = *m_read;
    const bool pg = conn.engine() == db::Engine::PostgreSQL;
    const QString sql = kind == ConsoleStatementKind::Expression ? QStringLiteral("select ") + text : text;
    QElapsedTimer clock;
    clock.start();
    // Declared outside the try block because the handler asks it whether the error came from the
    // time limit.
    db::StatementTimeLimit limit(conn, m_limit);
    bool open = false;
    ConsoleOutcome outcome;
    try {
        if (pg) {
            conn.execute(QStringLiteral("begin transaction read only"));
            // Set only once "begin" has succeeded, so that no rollback is sent without a
            // transaction. The cursor needs that transaction, as PostgreSQL closes it when the
            // transaction ends.
            open = true;
        }
        QSqlQuery q(conn.database());
        q.setForwardOnly(true);
        if (pg) {
            // Read through a cursor, so the server makes no more rows than are read; the
            // declaration goes as one statement, so the server refuses a second.
            conn.executeSingle(QStringLiteral("declare %1 no scroll cursor for ").arg(QLatin1String(kCursor)) + sql);
            // Asks for one row more than is shown. With a limit of 100000 it fetches 100001, and
            // the arrival of the last one sets `more` below.
            const QString fetch =
                QStringLiteral("fetch forward %1 from %2").arg(m_maxRows + 1).arg(QLatin1String(kCursor));
            if (!q.exec(fetch))
                conn.fail(q.lastError(), fetch);
        } else if (!q.exec(sql)) {
            // The driver refuses a text with a second statement.
            conn.fail(q.lastError(), sql);
        }
        // Taken while the query is still active; the column names and widths are needed after
        // finish().
        const QSqlRecord record = q.record();
        QList<QStringList> rows;
        bool more = false;
        while (q.next()) {
            if (rows.size() == m_maxRows) {
                more = true;
                break;
            }
            QStringList row;
            for (int i = 0; i < record.count(); ++i)
                row << valueText(q.value(i));
            rows << row;
        }
        // next() returns false on an error as well as at the end of the rows. Without this test a
        // query broken off halfway would pass for a complete, shorter result.
        if (q.lastError().isValid())
            conn.fail(q.lastError(), sql);
        q.finish();
        if (kind == ConsoleStatementKind::Expression) {
            // An expression can still return nothing, as "1 where 1=0" does. The throw sends it
            // through the same handler as an engine error.
            if (rows.isEmpty())
                throw db::DbError(QStringLiteral("no value"), sql);
            outcome.kind = ConsoleOutcome::Value;
            // Only the first column of the first row is shown: "1+2" gives "1+2=3", and "1, 2"
            // gives "1, 2=1".
            outcome.text = text.trimmed() + QLatin1Char('=') + rows.first().value(0);
            outcome.rows = 1;
        } else if (rows.isEmpty()) {
            outcome = outcomeWith(ConsoleOutcome::NoRows, kNoRows);
        } else {
            QList<ConsoleColumn> columns;
            for (int i = 0; i < record.count(); ++i) {
                const QSqlField f = record.field(i);
                // The label's width is the minimum, so the header is not pushed out of line by a
                // narrow column: label "名称" with declared width 2 gets 4.
                columns << ConsoleColumn{f.name(), std::max(TextWidth(f.name()), declaredWidth(f))};
            }
            outcome.kind = ConsoleOutcome::Table;
            outcome.rows = rows.size();
            // The time includes reading the rows and is cut to whole seconds, so 1999 ms shows as
            // 1.
            outcome.text = FormatConsoleTable(columns, rows, more, clock.elapsed() / 1000);
        }
    } catch (const db::DbError &e) {
        outcome = failure(limit.stopped(e), scan);
    }
    // Sent after success too, as there is nothing to keep; it also ends a transaction that an
    // error has left unusable. The query object went out of scope with the try block, before this.
    if (open)
        conn.tryExecute(QStringLiteral("rollback"));
    return outcome;
}

ConsoleOutcome SqlConsole::command(const QString &text, const ConsoleScan &scan)
{
    db::Connection &conn = writer();
    QElapsedTimer clock;
    clock.start();
    db::StatementTimeLimit limit(conn, m_limit);
    try {
        db::Transaction tx(conn);
        // The text goes as typed, in one call that takes a single statement. If it throws,
        // commit() is skipped and the handler builds the outcome.
        const int rows = conn.executeSingle(text);
        tx.commit();
        ConsoleOutcome outcome;
        outcome.kind = ConsoleOutcome::Done;
        outcome.rows = rows;
        outcome.message = QStringLiteral("操作成功(耗时%1秒)！影响%2行").arg(clock.elapsed() / 1000).arg(rows);
        return outcome;
    } catch (const db::DbError &e) {
        return failure(limit.stopped(e), scan);
    }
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
    case ConsoleOutcome::TimedOut:
        result = QStringLiteral("超时");
        break;
    // Takes in everything turned away, including TwoStatements, which is logged as refused
    // although the engine was asked.
    default:
        result = QStringLiteral("拒绝");
        break;
    }
    const QString head = QStringLiteral("迷你分析器(") + result + QStringLiteral(")：");
    // Folds line breaks and runs of blanks into single blanks, within string literals too, so the
    // entry stays on one line and may differ from what was typed.
    QString statement = text.simplified();
    // The room depends on the result's wording. For a failure the heading takes 10 characters and
    // leaves 240, so a 300-character statement keeps 237 plus the three dots, 250 in all.
    const int room = kLogContentWidth - head.size();
    if (statement.size() > room)
        statement = statement.left(room - 3) + QStringLiteral("...");
    return head + statement;
}

} // namespace lumora::shell
