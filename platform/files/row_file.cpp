#include "platform/files/row_file.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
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
        if (std::floor(d) == d && std::fabs(d) < kExactIntegerLimit)
            return qlonglong(d);
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Object: {
        const QJsonObject o = value.toObject();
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

QJsonValue toJson(const QVariant &value, const QString &key, const QString &path, int line)
{
    if (!value.isValid() || value.isNull())
        return QJsonValue::Null;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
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
        if (double(std::llabs(n)) >= kExactIntegerLimit)
            break;
        return QJsonValue(n);
    }
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        if (double(value.toULongLong()) >= kExactIntegerLimit)
            break;
        return QJsonValue(qint64(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            break;
        return d;
    }
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        return when.toString(when.time().msec() ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QByteArray:
        return QJsonObject{{kBinaryKey, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QString:
        return value.toString();
    default:
        if (value.canConvert<QString>())
            return value.toString();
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
    QJsonObject o;
    const int line = int(m_rows) + 1;
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        o.insert(it.key(), toJson(it.value(), it.key(), m_path, line));
    QByteArray content = QJsonDocument(o).toJson(QJsonDocument::Compact);
    content += '\n';
    if (m_file->write(content) != content.size())
        throw RowFileError(m_path, 0, QStringLiteral("无法写入（%1）").arg(m_file->errorString()));
    ++m_rows;
}

void RowFileWriter::write(const QStringList &columns, const QVariantList &values)
{
    QJsonObject o;
    const int line = int(m_rows) + 1;
    for (qsizetype i = 0; i < columns.size(); ++i)
        o.insert(columns.at(i), toJson(i < values.size() ? values.at(i) : QVariant(), columns.at(i), m_path, line));
    QByteArray content = QJsonDocument(o).toJson(QJsonDocument::Compact);
    content += '\n';
    if (m_file->write(content) != content.size())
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
        ++m_line;
        if (m_line == 1 && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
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
            if (names.contains(quoted))
                throw RowFileError(path, reader.line(), QStringLiteral("列%1出现了两次").arg(*column));
            names << quoted;
            marks << QStringLiteral("?");
            bound << it.value();
        }
        if (names.isEmpty())
            throw RowFileError(path, reader.line(), QStringLiteral("没有数据表%1的列").arg(table));
        const QString sql = QStringLiteral("insert into %1(%2) values(%3)")
                                .arg(quotedTable, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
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
