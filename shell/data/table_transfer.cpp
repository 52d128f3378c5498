/*
 * Copies account-set tables out to .dat, .xlsx or .dbf files, one file per table, and reads such
 * files back into the tables. The schema catalogue steers both directions: it gives the column
 * list, the key order and the types that decide whether a format can carry a table and how a value
 * read from a file must look. Export runs from a refusal check through a streamed select into a
 * file writer that is committed last. Import plans which files exist, then feeds each file's rows
 * through value conversion into prepared inserts inside a transaction. Spreadsheet and dBASE
 * failures met on the way are turned into DbError, so callers have one type to catch.
 */
#include "shell/data/table_transfer.h"

#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"
#include "platform/files/dbase.h"
#include "platform/files/decimal_text.h"
#include "platform/files/row_file.h"
#include "platform/files/spreadsheet.h"
#include "schema/catalog.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <memory>
#include <optional>

namespace lumora::shell {

namespace {

using schema::ColumnType;

// dBASE keeps at most this many bytes of text and of a field name.
constexpr int kDbfMaxText = 254;
constexpr int kDbfMaxName = 10;
// Counts the whole field, sign and decimal point included, which leaves 18 digits for a number
// with decimals.
constexpr int kDbfMaxNumber = 20;
// Room for "yyyy-MM-dd hh:mm:ss.zzz".
constexpr int kDateTimeText = 23;
// Excel's limit on the characters of one cell.
constexpr int kCellChars = 32767;

// Turns a table name from outside into the catalogue's own entry, and throws when there is none or
// it belongs to another scope. The SQL here is built from the entry's name, not from the caller's
// text. The result is a reference into the catalogue, not a copy.
const schema::Table &declaredTable(const QString &name)
{
    const schema::Table *t = schema::catalog().find(name);
    if (!t || t->scope != schema::Scope::AccountSet)
        throw db::DbError(QStringLiteral("未知的数据表：") + name);
    return *t;
}

QString extensionOf(TransferFormat format)
{
    switch (format) {
    case TransferFormat::Dbf:
        return QStringLiteral(".dbf");
    case TransferFormat::Xls:
        return QStringLiteral(".xlsx");
    case TransferFormat::Dat:
        break;
    }
    return QStringLiteral(".dat");
}

qint64 rowCount(const db::Connection &set, const schema::Table &t)
{
    return set.scalar(QStringLiteral("select count(*) from ") + db::Dialect::quote(t.name)).toLongLong();
}

// dBASE's field for a column; none when the column would not survive the trip.
std::optional<files::DbfField> dbfFieldOf(const schema::Column &c, QString &why)
{
    // The name must fit whole, because ImportTable matches the file's field names against the
    // column names; a shortened one would find no column on the way back.
    if (c.name.size() > kDbfMaxName) {
        why = QStringLiteral("列名%1超过%2个字符").arg(c.name).arg(kDbfMaxName);
        return std::nullopt;
    }
    files::DbfField f{c.name, 'C', 0, 0};
    switch (c.type) {
    case ColumnType::Varchar:
        // Only a declared width above 254 is refused outright. Below that the field gets two bytes
        // a character up to the cap: width 20 gives 40 bytes, width 200 would need 400 and gets
        // 254. Such a column passes here, yet a single value of more than 127 Chinese characters
        // does not fit.
        if (c.width > kDbfMaxText) {
            why = QStringLiteral("列%1的文字可长达%2个字符，超过%3字节").arg(c.name).arg(c.width).arg(kDbfMaxText);
            return std::nullopt;
        }
        // GBK takes two bytes a Chinese character; a longer value is refused as it is written.
        f.width = std::min(kDbfMaxText, std::max(1, 2 * c.width));
        return f;
    case ColumnType::Text:
        why = QStringLiteral("列%1是不限长度的文字，超过%2字节").arg(c.name).arg(kDbfMaxText);
        return std::nullopt;
    case ColumnType::Image:
        why = QStringLiteral("列%1是图片").arg(c.name);
        return std::nullopt;
    case ColumnType::Float:
        why = QStringLiteral("列%1是浮点数，无法不失精度地保存").arg(c.name);
        return std::nullopt;
    case ColumnType::Identity:
    case ColumnType::Int:
        f.type = 'N';
        // Exactly the length of "-2147483648", the longest 32-bit integer.
        f.width = 11;
        return f;
    case ColumnType::Numeric:
        f.type = 'N';
        // Sign and decimal point besides the digits.
        f.width = c.width + (c.scale > 0 ? 2 : 1);
        f.decimals = c.scale;
        // Width 18 with scale 2 gives 18 + 2 = 20 and passes; width 19 with scale 2 gives 21 and
        // is refused. Without decimals 19 digits still fit, since only the sign is added.
        if (f.width > kDbfMaxNumber) {
            why = QStringLiteral("列%1的数字位数超过%2").arg(c.name).arg(kDbfMaxNumber - 2);
            return std::nullopt;
        }
        return f;
    case ColumnType::DateTime:
        // Text, since a dBASE date has no time of day.
        f.width = kDateTimeText;
        return f;
    }
    why = QStringLiteral("列%1的类型不受支持").arg(c.name);
    return std::nullopt;
}

// Image columns fall to the default and become text cells, which matches ExportTable writing
// pictures as base64 text.
files::SheetColumn sheetColumnOf(const schema::Column &c)
{
    files::SheetColumn s;
    s.label = c.name;
    s.exact = true;
    switch (c.type) {
    case ColumnType::Identity:
    case ColumnType::Int:
        s.kind = files::SheetColumn::Number;
        s.decimals = 0;
        break;
    case ColumnType::Numeric:
        s.kind = files::SheetColumn::Number;
        s.decimals = c.scale;
        break;
    case ColumnType::Float:
        s.kind = files::SheetColumn::Number;
        s.decimals = -1;
        break;
    case ColumnType::DateTime:
        s.kind = files::SheetColumn::DateTime;
        break;
    default:
        s.kind = files::SheetColumn::Text;
        break;
    }
    return s;
}

// Streams the declared columns in key order; `row` hears each row's values.
void selectInKeyOrder(const db::Connection &set, const schema::Table &t, const std::function<void(const QVariantList &)> &row)
{
    // The select lists the columns in the order of t.columns, and the export code relies on it:
    // names, sheet columns, picture positions and dBASE fields are all matched to the values by
    // index alone.
    QStringList columns;
    for (const schema::Column &c : t.columns)
        columns << db::Dialect::quote(c.name);
    QStringList keys;
    for (const QString &k : t.keyColumns())
        keys << db::Dialect::quote(k);
    QString sql = QStringLiteral("select %1 from %2").arg(columns.join(QLatin1Char(',')), db::Dialect::quote(t.name));
    // A table without key columns is read in whatever order the engine gives.
    if (!keys.isEmpty())
        sql += QStringLiteral(" order by ") + keys.join(QLatin1Char(','));
    // Forward only, so that the rows come from the engine as they are read, never all at once;
    // numerics as the server's text, with every digit a double would not keep.
    QSqlQuery q(set.database());
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!q.exec(sql))
        throw db::DbError(q.lastError().text(), sql);
    const int n = int(t.columns.size());
    // One list is refilled for each row, so the callback must use or copy the values before it
    // returns.
    QVariantList values;
    values.resize(n);
    while (q.next()) {
        for (int i = 0; i < n; ++i)
            values[i] = q.value(i);
        row(values);
    }
    // next() returns false at the end of the rows and also when fetching fails. Without this test
    // a broken read would look like a complete one, and the caller would commit a cut-off file.
    if (q.lastError().isValid())
        throw db::DbError(q.lastError().text(), sql);
}

// ---- import ------------------------------------------------------------------------------------

// A date-time as stored, to the millisecond; binding a QDateTime would drop its milliseconds.
QString dateTimeText(const QDateTime &when)
{
    return when.toString(when.time().msec() ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                            : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Gives the text stored when a text column receives a typed value, and the text quoted in messages
// about refused values.
QString asText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return dateTimeText(v.toDateTime());
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Fifteen significant digits hide binary rounding: a cell holding 0.1 + 0.2 becomes "0.3",
        // and 1001.0 becomes "1001".
        return QString::number(d, 'g', 15);
    }
    default:
        return v.toString();
    }
}

// Text is not a number here, even "12"; typedValue parses text on its own path. Other types,
// booleans among them, are refused for number columns.
bool isNumberType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// "yyyy-MM-dd hh:mm:ss", the form files almost always hold, read without the general parser.
std::optional<QDateTime> plainDateTime(const QString &text)
{
    // The length and the five separators are checked first, so the digit loop below can index the
    // text without further bounds tests.
    if (text.size() != 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-') || text.at(10) != QLatin1Char(' ')
        || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return std::nullopt;
    int parts[6] = {};
    const int starts[6] = {0, 5, 8, 11, 14, 17};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    for (int p = 0; p < 6; ++p)
        for (int i = starts[p]; i < starts[p] + widths[p]; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            // Builds each part digit by digit: "2024" goes 2, 20, 202, 2024.
            parts[p] = parts[p] * 10 + (c - u'0');
        }
    const QDate day(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    // Digits in the right places can still be no date, such as month 13 or 30 February. None here
    // only means the quick reading failed; dateTimeOf then tries its other forms.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time);
}

// Accepts date-times, dates and text. A bare number is never read as a date, so a numeric cell
// aimed at a date column is refused by typedValue.
std::optional<QDateTime> dateTimeOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    if (const auto plain = plainDateTime(v.toString()))
        return plain;
    // The quick reading above saw the untrimmed text, so padded values get their chance here,
    // which is why the plain form is in the list again.
    const QString text = v.toString().trimmed();
    for (const char *format : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm", "yyyy-MM-ddThh:mm:ss",
                               "yyyy-MM-ddThh:mm:ss.zzz"}) {
        const QDateTime when = QDateTime::fromString(text, QLatin1String(format));
        if (when.isValid())
            return when;
    }
    // A date alone counts as midnight of that day, the same as a QDate value above.
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid())
        return QDateTime(day, QTime(0, 0));
    return std::nullopt;
}

// The value as the column takes it; none with `why` set when it does not fit. `blankIsNull`:
// the format cannot tell empty text from none, so blank text is none unless the column is a key,
// which is never null.
std::optional<QVariant> typedValue(const schema::Column &c, const QVariant &v, bool blankIsNull, QString &why)
{
    // Two kinds of nothing leave this function: an optional holding an empty QVariant means "store
    // null", while an empty optional means "refused, see why". Callers must test the optional, not
    // the value in it.
    if (v.isNull() || !v.isValid())
        return QVariant();
    const bool text = v.typeId() == QMetaType::QString;
    // Empty text becomes null for every column that is not text. For text columns it stays ""
    // unless the format blurs the two and the column is no key. Text made only of spaces is not
    // empty, so on a number column it goes on to the number check and is refused.
    if (text && v.toString().isEmpty()
        && ((blankIsNull && !c.key) || (c.type != ColumnType::Varchar && c.type != ColumnType::Text)))
        return QVariant();
    switch (c.type) {
    case ColumnType::Varchar:
    case ColumnType::Text: {
        QString s = asText(v);
        // A null QString is bound as no value.
        if (s.isNull())
            s = QStringLiteral("");
        // Compared in characters, not bytes, and refused rather than cut. The message quotes at
        // most the first 40 characters.
        if (c.type == ColumnType::Varchar && s.size() > c.width) {
            why = QStringLiteral("“%1”长%2个字符，超过%3").arg(s.left(40)).arg(s.size()).arg(c.width);
            return std::nullopt;
        }
        return s;
    }
    case ColumnType::Identity:
    case ColumnType::Int: {
        bool ok = false;
        qlonglong n = 0;
        if (text) {
            n = v.toString().trimmed().toLongLong(&ok);
        } else if (isNumberType(v)) {
            // A whole number stored as a double passes, so 3.0 goes in as 3 while 3.5 is refused.
            // NaN is refused too, as it does not equal itself.
            const double d = v.toDouble();
            ok = std::floor(d) == d;
            n = v.toLongLong();
        }
        // The parse is 64-bit, so text such as "3000000000" reads well and is stopped only by this
        // 32-bit range.
        if (!ok || n > 2147483647LL || n < -2147483648LL) {
            why = QStringLiteral("“%1”不是整数").arg(asText(v));
            return std::nullopt;
        }
        return n;
    }
    case ColumnType::Numeric:
    case ColumnType::Float: {
        bool ok = false;
        double d = 0;
        if (text)
            d = v.toString().trimmed().toDouble(&ok);
        else if (isNumberType(v))
            d = v.toDouble(&ok);
        // QString's parser accepts "inf" and "nan" as numbers, so a successful parse alone is not
        // enough.
        if (!ok || !std::isfinite(d)) {
            why = QStringLiteral("“%1”不是数字").arg(asText(v));
            return std::nullopt;
        }
        // Decimal text is measured by its digits, which a double may round up past the limit.
        const int wholeDigits = text ? files::integerDigits(v.toString()) : -1;
        // With width 10 and scale 2 there is room for 8 whole digits: a double of 99999999.99
        // passes, 100000000 does not. Values that are not text, and text for which the digit count
        // comes back negative, are judged by the double.
        const bool tooWide = wholeDigits >= 0 ? wholeDigits > c.width - c.scale
                                              : std::fabs(d) >= std::pow(10.0, c.width - c.scale);
        // The limit applies to Numeric alone; a Float column, or a Numeric without a declared
        // width, takes any finite number.
        if (c.type == ColumnType::Numeric && c.width > 0 && tooWide) {
            why = QStringLiteral("%1超出%2位整数").arg(asText(v)).arg(c.width - c.scale);
            return std::nullopt;
        }
        // Decimal text goes in as written, so no digit is lost on the way.
        if (text)
            return v.toString().trimmed();
        return d;
    }
    case ColumnType::DateTime: {
        const auto when = dateTimeOf(v);
        if (!when) {
            why = QStringLiteral("“%1”不是日期").arg(asText(v));
            return std::nullopt;
        }
        if (when->time().msec())
            return dateTimeText(*when);
        return *when;
    }
    case ColumnType::Image: {
        if (v.typeId() == QMetaType::QByteArray)
            return v;
        // Text is read as base64, the form ExportTable puts into spreadsheet cells. The abort
        // option turns a stray character into a refusal, where the default decoding would skip it
        // and yield different bytes.
        if (text) {
            const auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                return *decoded;
        }
        why = QStringLiteral("不是图片数据");
        return std::nullopt;
    }
    }
    why = QStringLiteral("类型不受支持");
    return std::nullopt;
}

// Inserts the rows of one file, a prepared statement per set of source columns.
class Inserter
{
public:
    // Keeps references to the connection and the table, so both must outlive the inserter. The
    // file name serves only for messages.
    Inserter(db::Connection &set, const schema::Table &t, const QString &file, bool blankIsNull)
        : m_set(set), m_table(t), m_file(file), m_blankIsNull(blankIsNull)
    {
    }

    // For files with one header for all rows: the names stay the same, so the statement is
    // prepared once, at the first row.
    void insert(int line, const QStringList &names, const QVariantList &values)
    {
        if (!m_statement || names != m_names)
            prepare(names, line);
        m_bound.resize(m_map.size());
        for (qsizetype i = 0; i < m_map.size(); ++i) {
            const auto &[source, column] = m_map.at(i);
            // A row shorter than the header gives null for the columns it does not reach; cells
            // beyond the header are never looked at.
            bind(i, line, *column, source < values.size() ? values.at(source) : QVariant());
        }
        exec(line);
    }

    // A row file's row, whose keys are mostly those of the row before.
    void insert(int line, const QVariantMap &row)
    {
        // Here each row brings its own keys, and a row that leaves some out needs a different
        // column list, hence a new statement whenever the keys change.
        if (!m_statement || !sameKeys(row))
            prepare(row.keys(), line);
        m_bound.resize(m_map.size());
        // Walks the row and the column map side by side, which works because both follow the
        // sorted key order. With keys A, B, X and no column B, the map holds positions 0 and 2: A
        // is bound, B is passed over, X is bound.
        qsizetype i = 0;
        int source = 0;
        for (auto it = row.cbegin(); it != row.cend() && i < m_map.size(); ++it, ++source)
            if (m_map.at(i).first == source) {
                bind(i, line, *m_map.at(i).second, it.value());
                ++i;
            }
        exec(line);
    }

    qint64 rows() const { return m_rows; }

private:
    void bind(qsizetype i, int line, const schema::Column &column, const QVariant &raw)
    {
        QString why;
        auto value = typedValue(column, raw, m_blankIsNull, why);
        if (!value)
            throw fault(line, column.name, why);
        m_bound[i] = std::move(*value);
    }

    void exec(int line)
    {
        try {
            m_statement->exec(m_bound);
        } catch (const db::DbError &e) {
            // The engine rejects the row as a whole, so the message names the line but no column.
            throw fault(line, QString(), e.driverText());
        }
        ++m_rows;
    }

    // Comparing position by position is enough, since a QMap yields its keys sorted and m_names
    // was filled from such a list.
    bool sameKeys(const QVariantMap &row) const
    {
        if (row.size() != m_names.size())
            return false;
        qsizetype i = 0;
        for (auto it = row.keyBegin(); it != row.keyEnd(); ++it, ++i)
            if (*it != m_names.at(i))
                return false;
        return true;
    }

    db::DbError fault(int line, const QString &column, const QString &why) const
    {
        QString where = QStringLiteral("数据表%1，文件%2第%3行").arg(m_table.name, QDir::toNativeSeparators(m_file)).arg(line);
        if (!column.isEmpty())
            where += QStringLiteral("列%1").arg(column);
        return db::DbError(where + QStringLiteral("：") + why);
    }

    void prepare(const QStringList &names, int line)
    {
        // Remembers the names as given, unknown ones included, because the next row is compared
        // with the full list and not with the matched columns.
        m_names = names;
        m_map.clear();
        QStringList columns, marks;
        for (qsizetype i = 0; i < names.size(); ++i) {
            // Names that match no column are skipped, so a file may hold extra ones. Columns the
            // file does not name stay out of the insert and get the database's default.
            const schema::Column *c = m_table.column(names.at(i).trimmed());
            if (!c)
                continue;
            // Names are trimmed before the lookup, so "ID" and "ID " are different headings for
            // the same column. An insert cannot list a column twice, and choosing one would drop
            // data unseen.
            for (const auto &[source, seen] : std::as_const(m_map))
                if (seen == c)
                    throw fault(line, c->name, QStringLiteral("出现了两次"));
            m_map.append({int(i), c});
            columns << db::Dialect::quote(c->name);
            marks << QStringLiteral("?");
        }
        // With no known column there is nothing to insert; most likely the file belongs to another
        // table or lacks its heading row.
        if (m_map.isEmpty())
            throw fault(line, QString(), QStringLiteral("没有该表的列"));
        m_statement = std::make_unique<db::PreparedStatement>(
            m_set, QStringLiteral("insert into %1(%2) values(%3)")
                       .arg(db::Dialect::quote(m_table.name), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    }

    db::Connection &m_set;
    const schema::Table &m_table;
    QString m_file;
    bool m_blankIsNull;
    QStringList m_names;
    // Position in the source row, paired with the table column it fills. Kept in ascending order
    // of position, which the keyed insert depends on.
    QList<std::pair<int, const schema::Column *>> m_map;
    QVariantList m_bound;
    std::unique_ptr<db::PreparedStatement> m_statement;
    qint64 m_rows = 0;
};

// PostgreSQL does not move an identity past values given to it; SQLite's autoincrement does.
void continueIdentity(db::Connection &set, const schema::Table &t)
{
    // Imported rows bring their own ids. If ids up to 50 were inserted and the counter still stood
    // at its start, the next ordinary insert could be handed an id already taken.
    const schema::Column *id = t.identityColumn();
    if (!id)
        return;
    // An empty statement means the engine needs no help.
    const QString sql = set.dialect().continueIdentity(t.name, id->name);
    if (!sql.isEmpty())
        set.scalar(sql, {t.name.toLower(), id->name.toLower()});
}

QString sheetError(const QString &error)
{
    return error.isEmpty() ? QStringLiteral("读取Excel文件失败") : error;
}

} // namespace

QList<TickTable> TransferTables(const db::Connection &set)
{
    QList<TickTable> tables;
    QSqlQuery q = set.query(QStringLiteral("select TableName,DisplayName,IsType from GG_TB_ZB order by ID"));
    while (q.next()) {
        // The stored name is only used for the lookup; the list carries the catalogue's spelling.
        // Rows naming unknown tables or those of another scope are left out, so each listed table
        // passes declaredTable.
        const schema::Table *t = schema::catalog().find(q.value(0).toString().trimmed());
        if (!t || t->scope != schema::Scope::AccountSet)
            continue;
        tables << TickTable{t->name, q.value(1).toString(), q.value(2).toString().trimmed(), false};
    }
    return tables;
}

// An empty folder stays empty, which makes the file names relative to the working directory
// instead of the root.
QString TransferFolder(const QString &folder)
{
    QString f = folder.trimmed();
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/')) && !f.endsWith(QDir::separator()))
        f += QLatin1Char('/');
    return f;
}

QString ExportFileName(const QString &folder, const QString &table, TransferFormat format)
{
    return TransferFolder(folder) + table + extensionOf(format);
}

QString ImportFileName(const QString &folder, const QString &table, TransferFormat format)
{
    const QString file = ExportFileName(folder, table, format);
    // The file export would write is preferred; the older .xls is tried only when no .xlsx exists.
    // An empty result means there is nothing to import for this table.
    if (QFileInfo(file).isFile())
        return file;
    if (format == TransferFormat::Xls) {
        const QString old = TransferFolder(folder) + table + QStringLiteral(".xls");
        if (QFileInfo(old).isFile())
            return old;
    }
    return {};
}

// Answers with a message instead of throwing, empty when the export may go ahead. For dBASE the
// declaration alone decides; for Excel the rows are counted now, so the answer holds only for the
// present contents.
QString TransferRefusal(const db::Connection &set, const QString &table, TransferFormat format)
{
    const schema::Table *t = schema::catalog().find(table);
    if (!t || t->scope != schema::Scope::AccountSet)
        return QStringLiteral("未知的数据表：") + table;
    switch (format) {
    case TransferFormat::Dbf:
        for (const schema::Column &c : t->columns) {
            QString why;
            if (!dbfFieldOf(c, why))
                return QStringLiteral("数据表%1不能导出为DBF文件：%2").arg(t->name, why);
        }
        break;
    case TransferFormat::Xls: {
        const qint64 rows = rowCount(set, *t);
        // The limit is asked for with titleRow off, as ExportTable writes its sheets; the two must
        // agree or the count would be wrong.
        if (rows > files::XlsxWriter::maxRecords(files::XlsxOptions{.titleRow = false}))
            return QStringLiteral("数据表%1有%2行，超过Excel文件的上限%3行")
                .arg(t->name)
                .arg(rows)
                .arg(files::XlsxWriter::maxRecords(files::XlsxOptions{.titleRow = false}));
        break;
    }
    case TransferFormat::Dat:
        break;
    }
    return {};
}

// A warning, not a refusal: the export works, but the values named here would not come back as
// they were.
QString TransferLoss(const db::Connection &set, const QStringList &tables, TransferFormat format)
{
    // The .dat and .xlsx files hold every value as it is.
    if (format != TransferFormat::Dbf)
        return {};
    QStringList losing;
    for (const QString &table : tables) {
        const schema::Table &t = declaredTable(table);
        QStringList tests;
        for (const schema::Column &c : t.columns) {
            if (c.type != ColumnType::Varchar && c.type != ColumnType::Text)
                continue;
            const QString column = db::Dialect::quote(c.name);
            // Matches any value ending in a space. A nullable column "A" contributes the two tests
            // "A" like '% ' and "A"='', all of them joined with "or".
            tests << column + QStringLiteral(" like '% '");
            // A key column is never null, so its blank comes back as empty text.
            if (!c.key)
                tests << column + QStringLiteral("=''");
        }
        // Without a text column there is nothing to lose, and the query would end in an empty
        // "where".
        if (tests.isEmpty())
            continue;
        const QString sql = QStringLiteral("select 1 from %1 where %2")
                                .arg(db::Dialect::quote(t.name), tests.join(QStringLiteral(" or ")))
            + set.dialect().limit(1);
        // One hit settles the table, so the query stops at a single row; null means that no row
        // matched.
        if (!set.scalar(sql).isNull())
            losing << t.name;
    }
    if (losing.isEmpty())
        return {};
    return QStringLiteral("dBASE格式不能保存空文字和文字末尾的空格（数据表%1），导入后空文字成为空值，末尾的空格被去掉。完整备份请用Dat格式！")
        .arg(losing.join(QStringLiteral("、")));
}

qint64 ExportTable(const db::Connection &set, const QString &table, const QString &folder, TransferFormat format)
{
    // Checked before any writer exists, so a refused table leaves no file. The dBASE branch below
    // also depends on it.
    if (const QString refusal = TransferRefusal(set, table, format); !refusal.isEmpty())
        throw db::DbError(refusal);
    const schema::Table &t = declaredTable(table);
    const QString file = ExportFileName(folder, t.name, format);
    QStringList names;
    for (const schema::Column &c : t.columns)
        names << c.name;
    qint64 rows = 0;
    try {
        switch (format) {
        case TransferFormat::Dat: {
            files::RowFileWriter writer(file);
            selectInKeyOrder(set, t, [&](const QVariantList &values) { writer.write(names, values); });
            // Reached only when every row was read and written; an exception from the select skips
            // it.
            writer.commit();
            rows = writer.rows();
            break;
        }
        case TransferFormat::Xls: {
            QList<files::SheetColumn> columns;
            QList<int> pictures;
            for (int i = 0; i < t.columns.size(); ++i) {
                columns << sheetColumnOf(t.columns.at(i));
                if (t.columns.at(i).type == ColumnType::Image)
                    pictures << i;
            }
            files::XlsxOptions options;
            options.titleRow = false;
            files::XlsxWriter writer(file, t.displayName, columns, options);
            selectInKeyOrder(set, t, [&](const QVariantList &values) {
                if (pictures.isEmpty()) {
                    writer.write(values);
                } else {
                    QVariantList cells = values;
                    for (const int i : std::as_const(pictures)) {
                        // A missing picture stays null; encoding it would leave empty text in the
                        // cell.
                        if (cells.at(i).isNull())
                            continue;
                        const QString text = QString::fromLatin1(cells.at(i).toByteArray().toBase64());
                        // Base64 turns 3 bytes into 4 characters, so 24573 bytes give 32764 and
                        // fit, while 24574 give 32768 and are refused. The row in the message
                        // counts data rows in key order, without the heading.
                        if (text.size() > kCellChars)
                            throw db::DbError(QStringLiteral("数据表%1第%2行列%3的图片超过Excel单元格的容量")
                                                  .arg(t.name).arg(rows + 1).arg(t.columns.at(i).name));
                        cells[i] = text;
                    }
                    writer.write(cells);
                }
                ++rows;
            });
            writer.commit();
            break;
        }
        case TransferFormat::Dbf: {
            QList<files::DbfField> fields;
            for (const schema::Column &c : t.columns) {
                QString why;
                // Dereferenced without a test because TransferRefusal has already found a field
                // for every column of this table.
                fields << *dbfFieldOf(c, why);
            }
            files::DbfWriter writer(file, fields);
            selectInKeyOrder(set, t, [&](const QVariantList &values) {
                writer.write(values);
                ++rows;
            });
            writer.commit();
            break;
        }
        }
    } catch (const files::SpreadsheetError &e) {
        throw db::DbError(e.message());
    } catch (const files::DbfError &e) {
        throw db::DbError(e.message());
    }
    return rows;
}

qint64 ExportTables(const db::Connection &set, const QStringList &tables, const QString &folder, TransferFormat format,
                    const std::function<void(int)> &written)
{
    // All tables are checked before the first file is written, so one unsuitable table stops the
    // whole run at the start. A failure later on leaves the files already finished in place.
    for (const QString &t : tables)
        if (const QString refusal = TransferRefusal(set, t, format); !refusal.isEmpty())
            throw db::DbError(refusal);
    qint64 rows = 0;
    for (int i = 0; i < tables.size(); ++i) {
        rows += ExportTable(set, tables.at(i), folder, format);
        // Called with the position in the list once that table's file is complete.
        if (written)
            written(i);
    }
    return rows;
}

qint64 FileRowCount(const QString &file, TransferFormat format)
{
    qint64 rows = 0;
    try {
        switch (format) {
        case TransferFormat::Dat: {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                throw db::DbError(QStringLiteral("无法打开文件%1（%2）").arg(file, f.errorString()));
            // A row takes one line in this format, and blank lines do not count, so the file need
            // not be parsed.
            while (!f.atEnd())
                if (!f.readLine().trimmed().isEmpty())
                    ++rows;
            break;
        }
        case TransferFormat::Xls: {
            QString error;
            // The first row holds the column names, as in ImportTable, so a sheet with nothing but
            // headings counts as 0 rows.
            bool header = true;
            if (!files::readSheetRows(file, QString(), [&](int, const QVariantList &) {
                    if (header)
                        header = false;
                    else
                        ++rows;
                    return true;
                }, &error))
                throw db::DbError(sheetError(error));
            break;
        }
        case TransferFormat::Dbf: {
            files::DbfReader reader(file);
            QVariantList record;
            while (reader.next(record))
                ++rows;
            break;
        }
        }
    } catch (const files::DbfError &e) {
        throw db::DbError(e.message());
    }
    return rows;
}

QList<ImportItem> PlanImport(const db::Connection &set, const QStringList &tables, const QString &folder,
                             TransferFormat format)
{
    QList<ImportItem> items;
    for (const QString &table : tables) {
        const schema::Table &t = declaredTable(table);
        const QString file = ImportFileName(folder, t.name, format);
        // Tables without a file are dropped, so the plan can be shorter than the list asked for,
        // and positions in the two do not correspond.
        if (file.isEmpty())
            continue;
        // Holds the rows waiting in the file and those now in the table, both counted at planning
        // time.
        items << ImportItem{t.name, file, FileRowCount(file, format), rowCount(set, t)};
    }
    return items;
}

// With replace the table is emptied first; otherwise the rows are added to those present, and an
// id or key that is already there makes the engine refuse the row.
qint64 ImportTable(db::Connection &set, const ImportItem &item, TransferFormat format, bool replace)
{
    const schema::Table &t = declaredTable(item.table);
    db::Transaction tx(set);
    if (replace)
        set.execute(QStringLiteral("delete from ") + db::Dialect::quote(t.name));
    // Only dBASE cannot tell empty text from none; the other two formats keep "" as it was.
    Inserter inserter(set, t, item.file, format == TransferFormat::Dbf);
    try {
        switch (format) {
        case TransferFormat::Dat: {
            files::RowFileReader reader(item.file);
            QVariantMap row;
            while (reader.next(row))
                inserter.insert(reader.line(), row);
            break;
        }
        case TransferFormat::Xls: {
            QString error;
            QStringList names;
            bool header = true;
            if (!files::readSheetRows(item.file, QString(), [&](int sheetRow, const QVariantList &cells) {
                    // The first row supplies the column names for all later ones and is not
                    // inserted itself.
                    if (header) {
                        for (const QVariant &cell : cells)
                            names << cell.toString().trimmed();
                        header = false;
                    } else {
                        inserter.insert(sheetRow + 1, names, cells);
                    }
                    return true;
                }, &error))
                throw db::DbError(sheetError(error));
            break;
        }
        case TransferFormat::Dbf: {
            files::DbfReader reader(item.file);
            QStringList names;
            // The field names equal the column names, since export refuses any column whose name
            // would have to be shortened.
            for (const files::DbfField &f : reader.fields())
                names << f.name;
            QVariantList record;
            while (reader.next(record))
                inserter.insert(reader.recordNumber(), names, record);
            break;
        }
        }
    } catch (const files::DbfError &e) {
        throw db::DbError(e.message());
    }
    // Must follow the last insert, as the counter is to continue after the highest id that came
    // in.
    continueIdentity(set, t);
    tx.commit();
    return inserter.rows();
}

qint64 ImportTables(db::Connection &set, const QList<ImportItem> &items, TransferFormat format, bool replace,
                    const std::function<void(int)> &imported)
{
    qint64 rows = 0;
    // Spans all the tables, while ImportTable opens its own transaction inside it. An exception
    // from any table leaves before the commit below, so the run is not confirmed in part.
    db::Transaction tx(set);
    for (int i = 0; i < items.size(); ++i) {
        rows += ImportTable(set, items.at(i), format, replace);
        // Heard before the outer commit: it reports progress, not that the table's rows are
        // already kept.
        if (imported)
            imported(i);
    }
    tx.commit();
    return rows;
}

} // namespace lumora::shell
