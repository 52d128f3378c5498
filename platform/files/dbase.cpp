#include "platform/files/dbase.h"

#include "platform/text/gbk.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <shapefil.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace lumora::files {

DbfError::DbfError(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

int DbfTable::indexOf(const QString &name) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

namespace {

constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53
// Language driver 0x4D: simplified Chinese (code page 936), which readers of GBK files expect.
constexpr char kGbkCodePage[] = "LDID/77";

// shapelib swaps whatever extension it is given for .dbf, so any other name would touch a
// different file than the one asked for.
void requireDbfName(const QString &path, const QString &fail)
{
    if (!path.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive))
        throw DbfError(fail + QStringLiteral("文件名须以.dbf结尾"));
}

class DbfHandle
{
public:
    explicit DbfHandle(DBFHandle handle)
        : m_handle(handle)
    {
    }
    ~DbfHandle() { close(); }
    DbfHandle(const DbfHandle &) = delete;
    DbfHandle &operator=(const DbfHandle &) = delete;
    DbfHandle &operator=(DbfHandle &&other) noexcept
    {
        close();
        m_handle = other.m_handle;
        other.m_handle = nullptr;
        return *this;
    }

    DBFHandle get() const { return m_handle; }
    void close()
    {
        if (m_handle)
            DBFClose(m_handle);
        m_handle = nullptr;
    }

private:
    DBFHandle m_handle = nullptr;
};

QByteArray stripPadding(QByteArray bytes)
{
    qsizetype end = bytes.size();
    while (end > 0 && (bytes.at(end - 1) == ' ' || bytes.at(end - 1) == '\0'))
        --end;
    bytes.truncate(end);
    return bytes;
}

// --- writing

std::optional<double> numberOf(const QVariant &value)
{
    bool ok = false;
    double d = 0;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
        d = value.toString().trimmed().toDouble(&ok);
    else if (value.canConvert<double>() && value.typeId() != QMetaType::QDate && value.typeId() != QMetaType::QDateTime)
        d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<QDate> dateOf(const QVariant &value)
{
    QDate date;
    if (value.typeId() == QMetaType::QDate)
        date = value.toDate();
    else if (value.typeId() == QMetaType::QDateTime)
        date = value.toDateTime().date();
    else if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString text = value.toString().trimmed();
        date = QDate::fromString(text.left(10), Qt::ISODate);
        if (!date.isValid())
            date = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    }
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return std::nullopt;
    return date;
}

std::optional<bool> logicalOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        const QChar first = text.at(0).toUpper();
        if (first == QLatin1Char('T') || first == QLatin1Char('Y') || text == QLatin1String("1"))
            return true;
        if (first == QLatin1Char('F') || first == QLatin1Char('N') || text == QLatin1String("0"))
            return false;
        return std::nullopt;
    }
    if (const auto d = numberOf(value))
        return *d != 0;
    return std::nullopt;
}

QString textOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return value.toString();
}

bool isBlankValue(const QVariant &value)
{
    return value.isNull() || ((value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
                              && value.toString().trimmed().isEmpty());
}

// The field's bytes for one value, exactly `width` long; empty optional with `why` set on failure.
std::optional<QByteArray> encodeValue(const DbfField &field, const QVariant &value, QString &why)
{
    const int width = field.width;
    if (field.type != 'C' && isBlankValue(value))
        return QByteArray(width, ' ');
    QByteArray bytes;
    switch (field.type) {
    case 'C':
        bytes = value.isNull() ? QByteArray() : text::toGbk(textOf(value));
        if (bytes.size() > width) {
            why = QStringLiteral("“%1”长%2字节，超出宽度%3").arg(textOf(value)).arg(bytes.size()).arg(width);
            return std::nullopt;
        }
        return bytes + QByteArray(width - bytes.size(), ' ');
    case 'N': {
        const auto number = numberOf(value);
        if (!number) {
            why = QStringLiteral("“%1”不是数字").arg(textOf(value));
            return std::nullopt;
        }
        QString text = QString::number(*number, 'f', field.decimals);
        if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) + text.count(QLatin1Char('.')) == text.size() - 1)
            text.remove(0, 1); // no "-0.00"
        bytes = text.toLatin1();
        if (bytes.size() > width) {
            why = QStringLiteral("%1超出宽度%2").arg(text).arg(width);
            return std::nullopt;
        }
        return QByteArray(width - bytes.size(), ' ') + bytes;
    }
    case 'D': {
        const auto date = dateOf(value);
        if (!date) {
            why = QStringLiteral("“%1”不是日期").arg(textOf(value));
            return std::nullopt;
        }
        return date->toString(QStringLiteral("yyyyMMdd")).rightJustified(8, QLatin1Char('0')).toLatin1();
    }
    case 'L': {
        const auto logical = logicalOf(value);
        if (!logical) {
            why = QStringLiteral("“%1”不是逻辑值").arg(textOf(value));
            return std::nullopt;
        }
        return QByteArray(*logical ? "T" : "F");
    }
    default:
        why = QStringLiteral("字段类型不受支持");
        return std::nullopt;
    }
}

QList<DbfField> checkedFields(const QList<DbfField> &fields, const QString &fail)
{
    if (fields.isEmpty())
        throw DbfError(fail + QStringLiteral("没有字段"));
    QList<DbfField> result;
    QSet<QString> names;
    for (DbfField field : fields) {
        const QString label = QStringLiteral("字段“%1”").arg(field.name);
        const int nameBytes = int(text::toGbk(field.name).size());
        if (field.name.trimmed().isEmpty() || nameBytes > XBASE_FLDNAME_LEN_WRITE || field.name.contains(QLatin1Char(' ')))
            throw DbfError(fail + label + QStringLiteral("名称须为1至10字节且不含空格"));
        if (names.contains(field.name.toUpper()))
            throw DbfError(fail + label + QStringLiteral("重复"));
        names.insert(field.name.toUpper());
        switch (field.type) {
        case 'C':
            if (field.width < 1 || field.width > 254)
                throw DbfError(fail + label + QStringLiteral("的宽度须为1至254"));
            field.decimals = 0;
            break;
        case 'N':
            if (field.width < 1 || field.width > 20)
                throw DbfError(fail + label + QStringLiteral("的宽度须为1至20"));
            if (field.decimals < 0 || field.decimals > 15 || (field.decimals > 0 && field.decimals > field.width - 2))
                throw DbfError(fail + label + QStringLiteral("的小数位数与宽度不符"));
            break;
        case 'D':
            field.width = 8;
            field.decimals = 0;
            break;
        case 'L':
            field.width = 1;
            field.decimals = 0;
            break;
        default:
            throw DbfError(fail + label + QStringLiteral("的类型须为C、N、D或L"));
        }
        result << field;
    }
    return result;
}

QString temporarySibling(const QString &path)
{
    const QFileInfo info(path);
    return info.absoluteDir().filePath(QStringLiteral(".%1.%2.dbf")
                                           .arg(info.completeBaseName())
                                           .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
}

// --- reading

QVariant decodeValue(const DbfField &field, const QByteArray &raw, bool utf8, int record, const QString &path)
{
    const auto bad = [&](const QString &what) {
        return DbfError(QStringLiteral("读取dBASE文件%1失败：第%2条记录字段“%3”的值“%4”%5")
                            .arg(path).arg(record + 1).arg(field.name, QString::fromLatin1(raw.trimmed()), what));
    };
    switch (field.type) {
    case 'N':
    case 'F': {
        const QByteArray text = raw.trimmed();
        // Blank, or the stars some writers leave for a value too wide for its field.
        if (text.isEmpty() || text.count('*') == text.size())
            return {};
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (!ok)
            throw bad(QStringLiteral("不是数字"));
        if (field.decimals == 0 && std::floor(d) == d && std::fabs(d) < kExactIntegerLimit)
            return qlonglong(d);
        return d;
    }
    case 'D': {
        const QByteArray text = raw.trimmed();
        if (text.isEmpty() || text == "00000000")
            return {};
        const QDate date = QDate::fromString(QString::fromLatin1(text), QStringLiteral("yyyyMMdd"));
        if (!date.isValid())
            throw bad(QStringLiteral("不是日期"));
        return date;
    }
    case 'L': {
        const QByteArray text = raw.trimmed().toUpper();
        if (text == "T" || text == "Y")
            return true;
        if (text == "F" || text == "N")
            return false;
        return {}; // blank or "?"
    }
    default: {
        const QByteArray bytes = stripPadding(raw);
        return utf8 ? QString::fromUtf8(bytes) : text::fromGbk(bytes);
    }
    }
}

} // namespace

struct DbfReader::State
{
    QString path;
    QString fail;
    DbfHandle dbf{nullptr};
    bool utf8 = false;
    QList<DbfField> fields;
    QList<int> offsets;
    int recordCount = 0;
    int current = -1;
};

DbfReader::DbfReader(const QString &path)
    : d(std::make_unique<State>())
{
    d->path = path;
    d->fail = QStringLiteral("读取dBASE文件%1失败：").arg(path);
    requireDbfName(path, d->fail);
    if (!QFileInfo(path).isFile())
        throw DbfError(d->fail + QStringLiteral("文件不存在"));
    d->dbf = DbfHandle(DBFOpen(QFile::encodeName(path).constData(), "rb"));
    if (!d->dbf.get())
        throw DbfError(d->fail + QStringLiteral("无法打开，或不是dBASE文件"));

    const QString codePage = QString::fromLatin1(DBFGetCodePage(d->dbf.get())).trimmed();
    d->utf8 = codePage.contains(QLatin1String("UTF-8"), Qt::CaseInsensitive)
        || codePage.contains(QLatin1String("UTF8"), Qt::CaseInsensitive) || codePage == QLatin1String("65001");

    int offset = 1; // each record starts with its deletion flag
    const int fieldCount = DBFGetFieldCount(d->dbf.get());
    for (int i = 0; i < fieldCount; ++i) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        DbfField field;
        DBFGetFieldInfo(d->dbf.get(), i, name, &field.width, &field.decimals);
        field.type = DBFGetNativeFieldType(d->dbf.get(), i);
        field.name = text::fromGbk(stripPadding(QByteArray(name)));
        d->fields << field;
        d->offsets << offset;
        offset += field.width;
    }
    d->recordCount = DBFGetRecordCount(d->dbf.get());
}

DbfReader::~DbfReader() = default;

const QList<DbfField> &DbfReader::fields() const
{
    return d->fields;
}

int DbfReader::recordNumber() const
{
    return d->current + 1;
}

bool DbfReader::next(QVariantList &record)
{
    while (++d->current < d->recordCount) {
        const int r = d->current;
        if (DBFIsRecordDeleted(d->dbf.get(), r))
            continue;
        const char *tuple = DBFReadTuple(d->dbf.get(), r);
        if (!tuple)
            throw DbfError(d->fail + QStringLiteral("第%1条记录无法读取，文件可能已损坏").arg(r + 1));
        record.clear();
        record.reserve(d->fields.size());
        for (int f = 0; f < d->fields.size(); ++f) {
            const DbfField &field = d->fields.at(f);
            record << decodeValue(field, QByteArray(tuple + d->offsets.at(f), field.width), d->utf8, r, d->path);
        }
        return true;
    }
    d->current = d->recordCount;
    return false;
}

DbfTable readDbf(const QString &path)
{
    DbfReader reader(path);
    DbfTable table;
    table.fields = reader.fields();
    QVariantList record;
    while (reader.next(record))
        table.records << record;
    return table;
}

struct DbfWriter::State
{
    QString path;
    QString fail;
    QString tempPath;
    QList<DbfField> fields;
    DbfHandle dbf{nullptr};
    int records = 0;
    bool committed = false;
};

DbfWriter::DbfWriter(const QString &path, const QList<DbfField> &fieldsGiven)
    : d(std::make_unique<State>())
{
    d->path = path;
    d->fail = QStringLiteral("写入dBASE文件%1失败：").arg(path);
    requireDbfName(path, d->fail);
    d->fields = checkedFields(fieldsGiven, d->fail);
    const QFileInfo target(path);
    if (!target.absoluteDir().exists())
        throw DbfError(d->fail + QStringLiteral("目录%1不存在").arg(target.absolutePath()));
    d->tempPath = temporarySibling(path);
    d->dbf = DbfHandle(DBFCreateEx(QFile::encodeName(d->tempPath).constData(), kGbkCodePage));
    if (!d->dbf.get()) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(d->tempPath);
        throw DbfError(d->fail + QStringLiteral("无法创建文件（%1）").arg(why));
    }
    for (const DbfField &field : std::as_const(d->fields))
        if (DBFAddNativeFieldType(d->dbf.get(), text::toGbk(field.name).constData(), field.type, field.width, field.decimals) < 0) {
            d->dbf.close();
            QFile::remove(d->tempPath);
            throw DbfError(d->fail + QStringLiteral("无法添加字段“%1”").arg(field.name));
        }
    const QDate today = QDate::currentDate();
    DBFSetLastModifiedDate(d->dbf.get(), today.year() - 1900, today.month(), today.day());
}

DbfWriter::~DbfWriter()
{
    if (!d->committed) {
        d->dbf.close();
        QFile::remove(d->tempPath);
    }
}

const QList<DbfField> &DbfWriter::fields() const
{
    return d->fields;
}

void DbfWriter::write(const QVariantList &record)
{
    const int r = d->records;
    if (record.size() > d->fields.size())
        throw DbfError(d->fail + QStringLiteral("第%1条记录有%2个值，多于%3个字段").arg(r + 1).arg(record.size()).arg(d->fields.size()));
    // The whole record is encoded before any of it is written.
    QList<QByteArray> cells;
    cells.reserve(d->fields.size());
    for (int f = 0; f < d->fields.size(); ++f) {
        QString why;
        const auto bytes = encodeValue(d->fields.at(f), f < record.size() ? record.at(f) : QVariant(), why);
        if (!bytes)
            throw DbfError(d->fail + QStringLiteral("第%1条记录字段“%2”：%3").arg(r + 1).arg(d->fields.at(f).name, why));
        cells << *bytes;
    }
    for (int f = 0; f < d->fields.size(); ++f)
        if (!DBFWriteAttributeDirectly(d->dbf.get(), r, f, cells[f].data()))
            throw DbfError(d->fail + QStringLiteral("第%1条记录无法写入").arg(r + 1));
    ++d->records;
}

void DbfWriter::commit()
{
    const qint64 expectedSize = qint64(d->dbf.get()->nHeaderLength) + qint64(d->dbf.get()->nRecordLength) * d->records;
    d->dbf.close();
    // DBFClose reports nothing; a short file means the disk refused part of it.
    if (QFileInfo(d->tempPath).size() < expectedSize)
        throw DbfError(d->fail + QStringLiteral("文件未能完整写入（磁盘已满？）"));
    if (std::rename(QFile::encodeName(d->tempPath).constData(), QFile::encodeName(d->path).constData()) != 0)
        throw DbfError(d->fail + QStringLiteral("无法替换文件（%1）").arg(QString::fromLocal8Bit(std::strerror(errno))));
    d->committed = true;
    const QFileInfo target(d->path);
    const QString base = target.absoluteDir().filePath(target.completeBaseName());
    QFile::remove(base + QStringLiteral(".cpg"));
    QFile::remove(base + QStringLiteral(".CPG"));
}

void writeDbf(const QString &path, const QList<DbfField> &fields, const QList<QVariantList> &records)
{
    DbfWriter writer(path, fields);
    for (const QVariantList &record : records)
        writer.write(record);
    writer.commit();
}

} // namespace lumora::files
