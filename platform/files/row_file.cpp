/*
 * Reads and writes rows as one JSON object per line and loads such files into a database table.
 * Writing builds each line as bytes in a reused buffer and hands it to a QSaveFile, so the target
 * changes only on commit(). Reading takes one line at a time, parses it and turns its members into
 * QVariants; a bad line raises a RowFileError with its number. loadRowFile() drives the reader
 * inside one transaction, matches keys to the table's columns and builds an insert for each row
 * from the columns it names.
 */
#include "platform/files/row_file.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>
#include <QSaveFile>
#include <QSqlQuery>
#include <QStringList>
#include <QTime>

#include <cmath>

namespace lumora::files {

namespace {

const QString kBinaryKey = QStringLiteral("base64");

// Integers beyond this lose digits in a JSON number; they are rare enough to refuse.
constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53

QString describe(const QString &path, int line, const QString &reason)
{
    if (line > 0)
        return QStringLiteral("行文件%1第%2行：%3").arg(path).arg(line).arg(reason);
    return QStringLiteral("行文件%1：%2").arg(path, reason);
}

// Maps one JSON value to a QVariant; null becomes an invalid one. An array, or an object other
// than the binary form, falls out of the switch to the throw at the end.
QVariant fromJson(const QJsonValue &value, const QString &key, const QString &path, int line)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // JSON has a single number type, so whole numbers come back as integers: 3.0 gives 3,
        // while 0.5 and anything from 2^53 up stay doubles.
        if (std::floor(d) == d && std::fabs(d) < kExactIntegerLimit)
            return qlonglong(d);
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Object: {
        const QJsonObject o = value.toObject();
        // Only an object whose sole member is a base64 string counts as binary; bad base64 is an
        // error rather than a shortened value.
        if (o.size() == 1 && o.value(kBinaryKey).isString()) {
            const auto decoded = QByteArray::fromBase64Encoding(o.value(kBinaryKey).toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                return *decoded;
            throw RowFileError(path, line, QStringLiteral("列%1的base64数据无效").arg(key));
        }
        break;
    }
    case QJsonValue::Array:
        break;
    }
    throw RowFileError(path, line, QStringLiteral("列%1的值不是文本、数字、逻辑值或空值").arg(key));
}

void appendString(QByteArray &out, const QString &text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    // Works on UTF-8 bytes: those of multi-byte characters are 0x80 or above and pass through
    // unchanged. The cast to unsigned matters, since a negative char would pass the test for
    // control characters.
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// The value as JSON text, written straight into the line: a row is never built as a JSON object.
void appendJson(QByteArray &out, const QVariant &value, const QString &key, const QString &path, int line)
{
    if (!value.isValid() || value.isNull()) {
        out += "null";
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: {
        const qlonglong n = value.toLongLong();
        // Leaves the switch for the throw below, so an integer that JSON readers could round is
        // refused: 2^53 fails, 2^53 - 1 is written.
        if (double(std::llabs(n)) >= kExactIntegerLimit)
            break;
        out += QByteArray::number(n);
        return;
    }
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        if (double(value.toULongLong()) >= kExactIntegerLimit)
            break;
        out += QByteArray::number(value.toULongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            break;
        out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        return;
    }
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        appendString(out, when.toString(when.time().msec() ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                                           : QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        return;
    }
    case QMetaType::QDate:
        appendString(out, value.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        return;
    case QMetaType::QTime:
        appendString(out, value.toTime().toString(QStringLiteral("hh:mm:ss")));
        return;
    case QMetaType::QByteArray:
        // Base64 text holds no quote or backslash, so it goes in without escaping.
        out += "{\"" + kBinaryKey.toLatin1() + "\":\"" + value.toByteArray().toBase64() + "\"}";
        return;
    case QMetaType::QString:
        appendString(out, value.toString());
        return;
    default:
        if (value.canConvert<QString>()) {
            appendString(out, value.toString());
            return;
        }
        break;
    }
    throw RowFileError(path, line, QStringLiteral("列%1的值无法写入行文件").arg(key));
}

QVariantMap parseLine(const QByteArray &line, int lineNo, const QString &path)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError)
        throw RowFileError(path, lineNo,
                           QStringLiteral("JSON格式错误，位置%1：%2").arg(error.offset + 1).arg(error.errorString()));
    if (!doc.isObject())
        throw RowFileError(path, lineNo, QStringLiteral("每行必须是一个JSON对象"));
    QVariantMap values;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it)
        values.insert(it.key(), fromJson(it.value(), it.key(), path, lineNo));
    return values;
}

// The table's column names as the engine reports them, keyed by their lower-case form.
QHash<QString, QString> columnsOf(const db::Connection &conn, const QString &table)
{
    QHash<QString, QString> columns;
    QSqlQuery q = conn.query(conn.dialect().columnTypesQuery(), {table});
    while (q.next()) {
        const QString name = q.value(0).toString();
        columns.insert(name.toLower(), name);
    }
    // A table without columns is taken as unknown, and the load stops before its transaction
    // opens.
    if (columns.isEmpty())
        throw db::DbError(QStringLiteral("数据表%1不存在").arg(table));
    return columns;
}

} // namespace

RowFileError::RowFileError(const QString &path, int line, const QString &reason)
    : db::DbError(describe(path, line, reason)), m_path(path), m_line(line), m_reason(reason)
{
}

RowFileWriter::RowFileWriter(const QString &path)
    : m_path(path), m_file(std::make_unique<QSaveFile>(path))
{
    if (!m_file->open(QIODevice::WriteOnly))
        throw RowFileError(path, 0, QStringLiteral("无法写入（%1）").arg(m_file->errorString()));
}

RowFileWriter::~RowFileWriter()
{
    if (m_file && m_file->isOpen())
        m_file->cancelWriting();
}

void RowFileWriter::write(const QVariantMap &row)
{
    // keys() and values() of a map come in the same order, so name i still belongs to value i;
    // columns are written sorted by key.
    write(row.keys(), row.values());
}

void RowFileWriter::write(const QStringList &columns, const QVariantList &values)
{
    const int line = int(m_rows) + 1;
    m_line.resize(0); // keeps its room for the next row
    m_line += '{';
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0)
            m_line += ',';
        appendString(m_line, columns.at(i));
        m_line += ':';
        // A column beyond the end of the values is written as null, so the line still holds every
        // column name given.
        appendJson(m_line, i < values.size() ? values.at(i) : QVariant(), columns.at(i), m_path, line);
    }
    m_line += "}\n";
    // The line goes out whole: when a value is refused above, nothing of that row has reached the
    // file and the count has not moved.
    if (m_file->write(m_line) != m_line.size())
        throw RowFileError(m_path, 0, QStringLiteral("无法写入（%1）").arg(m_file->errorString()));
    ++m_rows;
}

void RowFileWriter::commit()
{
    if (!m_file->commit())
        throw RowFileError(m_path, 0, QStringLiteral("无法写入（%1）").arg(m_file->errorString()));
}

RowFileReader::RowFileReader(const QString &path)
    : m_path(path), m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw RowFileError(path, 0, QStringLiteral("无法打开（%1）").arg(m_file.errorString()));
}

bool RowFileReader::next(QVariantMap &row)
{
    while (!m_file.atEnd()) {
        QByteArray line = m_file.readLine();
        if (m_file.error() != QFileDevice::NoError)
            throw RowFileError(m_path, 0, QStringLiteral("无法读取（%1）").arg(m_file.errorString()));
        // Blank lines count too, so line() matches what a text editor shows.
        ++m_line;
        // Some editors begin a UTF-8 file with a byte order mark; it can stand only at the start
        // of the first line.
        if (m_line == 1 && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        // Also takes off the carriage return left by Windows line ends.
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        row = parseLine(line, m_line, m_path);
        return true;
    }
    return false;
}

QList<QVariantMap> readRowFile(const QString &path)
{
    QList<QVariantMap> rows;
    RowFileReader reader(path);
    QVariantMap row;
    while (reader.next(row))
        rows << row;
    return rows;
}

void writeRowFile(const QString &path, const QList<QVariantMap> &rows)
{
    RowFileWriter writer(path);
    for (const QVariantMap &row : rows)
        writer.write(row);
    writer.commit();
}

int loadRowFile(db::Connection &conn, const QString &table, const QString &path)
{
    RowFileReader reader(path);
    const QString quotedTable = db::Dialect::quote(table);
    const QHash<QString, QString> columns = columnsOf(conn, table);

    // Opened after the file and the table were found; an exception from here on leaves before the
    // commit() at the end.
    db::Transaction tx(conn);
    int count = 0;
    QVariantMap values;
    while (reader.next(values)) {
        QStringList names;
        QStringList marks;
        QVariantList bound;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            const auto column = columns.constFind(it.key().toLower());
            if (column == columns.cend())
                continue;
            const QString quoted = db::Dialect::quote(*column);
            // JSON keys are case-sensitive but columns are matched without case, so "Id" and "id"
            // in one row would name the same column twice.
            if (names.contains(quoted))
                throw RowFileError(path, reader.line(), QStringLiteral("列%1出现了两次").arg(*column));
            names << quoted;
            marks << QStringLiteral("?");
            bound << it.value();
        }
        if (names.isEmpty())
            throw RowFileError(path, reader.line(), QStringLiteral("没有数据表%1的列").arg(table));
        // Built per row because rows may carry different keys. One arg() call fills all three
        // places, so a "%1" inside a name is left alone.
        const QString sql = QStringLiteral("insert into %1(%2) values(%3)")
                                .arg(quotedTable, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        // Adds the file and line to the database's own message; errors of the reader arise outside
        // this block and keep theirs.
        try {
            conn.execute(sql, bound);
        } catch (const db::DbError &e) {
            throw RowFileError(path, reader.line(), QStringLiteral("写入数据表%1失败：%2").arg(table, e.driverText()));
        }
        ++count;
    }
    tx.commit();
    return count;
}

} // namespace lumora::files
