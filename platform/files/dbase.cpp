/*
 * Reads and writes dBASE tables through shapelib, converting between fixed-width field bytes and
 * QVariant values and reporting failures as DbfError. Opening a table settles its text encoding,
 * field offsets and memo file; next() then walks the records, skips deleted ones and cuts the raw
 * record into values. Writing goes to a temporary file beside the target: records are checked and
 * encoded one by one, and commit() closes the file, checks its size and renames it over the
 * target. A writer destroyed without a successful commit() removes its temporary file and leaves
 * the target as it was.
 */
#include "platform/files/dbase.h"

#include "platform/files/decimal_text.h"
#include "platform/text/gbk.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QtEndian>

#include <shapefil.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace lumora::files {

// The message is kept twice: as UTF-8 for what(), and as the QString it came from.
DbfError::DbfError(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

// Gives the first match, or -1. Case is ignored here just as checkedFields ignores it when it
// looks for duplicates.
int DbfTable::indexOf(const QString &name) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

namespace {

// From here on a double no longer holds every whole number, so decodeValue turns a number into an
// integer only below this limit.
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

// Sole owner of a shapelib table handle. close() may be called early and again, since it clears
// the pointer; commit() needs that, because DBFClose writes out what shapelib still holds.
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
        // The source is emptied so that its destructor does not close the table just taken over.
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

// Drops trailing spaces and zero bytes only; leading spaces belong to the value and stay.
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
        // The first ten characters are enough for an ISO date, so "2024-03-05 14:30:00" gives 5
        // March. If that fails, the whole text is tried as "20240305".
        date = QDate::fromString(text.left(10), Qt::ISODate);
        if (!date.isValid())
            date = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    }
    // The field has four digits for the year, so years outside 1 to 9999 are refused.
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
        // A letter is judged by the first character alone, so "true" and "Yes" both work, whereas
        // "1" and "0" must be the whole text: "10" is refused.
        const QChar first = text.at(0).toUpper();
        if (first == QLatin1Char('T') || first == QLatin1Char('Y') || text == QLatin1String("1"))
            return true;
        if (first == QLatin1Char('F') || first == QLatin1Char('N') || text == QLatin1String("0"))
            return false;
        return std::nullopt;
    }
    // For other types zero is false and any other number true.
    if (const auto d = numberOf(value))
        return *d != 0;
    return std::nullopt;
}

QString textOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime when = value.toDateTime();
        // Milliseconds are written out only when there are some, which keeps ordinary times short
        // enough for narrower fields.
        return when.toString(when.time().msec() ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                                : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    return value.toString();
}

// Null and whitespace-only text are blank; 0 and false are real values and are not.
bool isBlankValue(const QVariant &value)
{
    return value.isNull() || ((value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
                              && value.toString().trimmed().isEmpty());
}

// The field's bytes for one value, exactly `width` long; empty optional with `why` set on failure.
std::optional<QByteArray> encodeValue(const DbfField &field, const QVariant &value, QString &why)
{
    const int width = field.width;
    // Spaces stand for "no value" in N, D and L fields, and decodeValue reads them back as null. C
    // fields go on to the case below, where the length of the text is still checked.
    if (field.type != 'C' && isBlankValue(value))
        return QByteArray(width, ' ');
    QByteArray bytes;
    switch (field.type) {
    case 'C':
        bytes = value.isNull() ? QByteArray() : text::toGbk(textOf(value));
        // Width counts GBK bytes, not characters: three Chinese characters need six. Text that
        // does not fit is refused, since cutting it would lose data and could split a two-byte
        // character.
        if (bytes.size() > width) {
            why = QStringLiteral("“%1”长%2字节，超出宽度%3").arg(textOf(value)).arg(bytes.size()).arg(width);
            return std::nullopt;
        }
        return bytes + QByteArray(width - bytes.size(), ' ');
    case 'N': {
        // Decimal text keeps its digits, which a double would not all keep.
        QString text;
        if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
            text = withDecimals(value.toString(), field.decimals);
        // Reached with empty text for values that were not text, or for text withDecimals gave
        // nothing for; these go through a double instead.
        if (text.isEmpty()) {
            const auto number = numberOf(value);
            if (!number) {
                why = QStringLiteral("“%1”不是数字").arg(textOf(value));
                return std::nullopt;
            }
            text = QString::number(*number, 'f', field.decimals);
            // True when only zeros and a point follow the minus. -0.004 with two decimals gives
            // "-0.00": three zeros and one point make 4, the size 5 less 1, so the sign goes.
            // "-0.10" counts 3 and keeps it.
            if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) + text.count(QLatin1Char('.')) == text.size() - 1)
                text.remove(0, 1); // no "-0.00"
        }
        bytes = text.toLatin1();
        // Sign and point take up width too: "-123.45" needs 7 bytes. Numbers that fit are padded
        // on the left, text on the right.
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
        // One byte, matching the width of 1 that checkedFields forces on L fields.
        return QByteArray(*logical ? "T" : "F");
    }
    default:
        why = QStringLiteral("字段类型不受支持");
        return std::nullopt;
    }
}

// Returns a corrected copy rather than just a verdict: D and L get their fixed widths whatever the
// caller gave, and C, D and L lose any decimals. encodeValue relies on these widths.
QList<DbfField> checkedFields(const QList<DbfField> &fields, const QString &fail)
{
    if (fields.isEmpty())
        throw DbfError(fail + QStringLiteral("没有字段"));
    QList<DbfField> result;
    QSet<QString> names;
    for (DbfField field : fields) {
        const QString label = QStringLiteral("字段“%1”").arg(field.name);
        // The limit is on GBK bytes, so a name of five Chinese characters already fills all ten.
        const int nameBytes = int(text::toGbk(field.name).size());
        if (field.name.trimmed().isEmpty() || nameBytes > XBASE_FLDNAME_LEN_WRITE || field.name.contains(QLatin1Char(' ')))
            throw DbfError(fail + label + QStringLiteral("名称须为1至10字节且不含空格"));
        // Names differing only in case count as the same; indexOf could never find the second one.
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
            // Decimals need a digit and a point before them, hence the 2: a width of 5 allows at
            // most three, as in "9.999".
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

// A name in the target's own directory, so that commit() can rename within one file system.
// "sales.dbf" becomes something like ".sales.0a1b2c3d.dbf"; the random part keeps writers apart,
// and the .dbf ending is needed because shapelib would otherwise swap the extension.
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
    // Builds the exception for the caller to throw. Record numbers count from 0 in the code and
    // from 1 in the message.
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
        // With no decimals "12" becomes the integer 12. A field declared without decimals may
        // still hold "1.5", which the floor test leaves as a double.
        if (field.decimals == 0 && std::floor(d) == d && std::fabs(d) < kExactIntegerLimit)
            return qlonglong(d);
        // A number with more digits than a double keeps is handed over as text, not rounded.
        // encodeValue takes such text back through withDecimals.
        if (significantDigits(QString::fromLatin1(text)) > kExactDecimalDigits)
            return QString::fromLatin1(text);
        return d;
    }
    case 'D': {
        const QByteArray text = raw.trimmed();
        // Blank and all zeros both mean no date, so they give null and not an error.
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
        // Padding is cut from the bytes before they are decoded. A blank field gives an empty
        // string, not null.
        const QByteArray bytes = stripPadding(raw);
        return utf8 ? QString::fromUtf8(bytes) : text::fromGbk(bytes);
    }
    }
}

// Memo fields hold a block number into the memo file beside the table: ten ASCII digits, or in
// Visual FoxPro four little-endian bytes. M is text; G (OLE objects) and B (dBASE's binary
// memo) are bytes.
bool isMemoType(char type)
{
    return type == 'M' || type == 'G' || type == 'B';
}

bool isReadableField(const DbfField &field)
{
    switch (field.type) {
    case 'C':
    case 'N':
    case 'F':
    case 'D':
    case 'L':
        return true;
    default:
        // Visual FoxPro's B of width 8 is a binary double, not a memo.
        return isMemoType(field.type) && (field.width == 4 || field.width == 10);
    }
}

// A type byte that does not print, or is a space, is shown in hex, such as 0x00, so the message
// stays readable.
QString typeText(char type)
{
    const uchar c = uchar(type);
    return c > 0x20 && c < 0x7F ? QString(QLatin1Char(type)) : QStringLiteral("0x%1").arg(c, 2, 16, QLatin1Char('0'));
}

// The block a memo field points to, 0 for none; empty when the field holds no block number.
std::optional<quint32> memoBlock(const QByteArray &raw)
{
    // A width of 4 means the binary form; the bytes must not be trimmed or parsed as digits.
    if (raw.size() == 4)
        return qFromLittleEndian<quint32>(raw.constData());
    const QByteArray digits = stripPadding(raw).trimmed();
    if (digits.isEmpty())
        return 0;
    // With anything but digits refused here, toUInt can fail only on overflow: ten digits reach
    // 9999999999, beyond the 4294967295 that 32 bits hold.
    for (const char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    bool ok = false;
    const uint block = digits.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return block;
}

// Version bytes of the FoxPro family, whose memos live in a .fpt file.
bool isFoxProVersion(uchar version)
{
    // This decides only which extension is looked for first. MemoFile takes its format from the
    // extension of the file actually found.
    return version == 0x30 || version == 0x31 || version == 0x32 || version == 0xF5 || version == 0xFB;
}

// The memo file of a table, read one memo at a time. A .dbt is dBASE's: in dBASE III 512-byte
// blocks holding text up to a 0x1A; in dBASE IV blocks of the header's size (bytes 20-21), each
// memo starting FF FF 08 00 and its length with these 8 bytes. A .fpt is FoxPro's: the block size
// in bytes 6-7 of the header and each memo starting with its type and length, all big-endian.
class MemoFile
{
public:
    MemoFile(const QString &path, bool dBase3, const QString &fail)
        : m_file(path)
        , m_foxPro(path.endsWith(QLatin1String(".fpt"), Qt::CaseInsensitive))
    {
        if (!m_file.open(QIODevice::ReadOnly))
            throw DbfError(fail + QStringLiteral("无法打开备注文件%1（%2）").arg(path, m_file.errorString()));
        m_size = m_file.size();
        const QByteArray header = m_file.read(kHeaderSize);
        // A file shorter than one header cannot be a memo file, and the reads at offsets 6 and 20
        // below need these bytes.
        if (header.size() < kHeaderSize)
            throw DbfError(fail + QStringLiteral("备注文件%1已损坏").arg(path));
        if (m_foxPro) {
            m_blockSize = qFromBigEndian<quint16>(header.constData() + 6);
            if (m_blockSize == 0)
                throw DbfError(fail + QStringLiteral("备注文件%1已损坏").arg(path));
        } else if (!dBase3) {
            // dBASE III tables skip this and keep the default of 512; a zero here falls back to
            // the same size. For a .fpt there is no such fallback.
            m_blockSize = qFromLittleEndian<quint16>(header.constData() + 20);
            if (m_blockSize == 0)
                m_blockSize = kHeaderSize;
        }
    }

    // The memo's bytes; empty with `why` set when the file does not hold it.
    std::optional<QByteArray> read(quint32 block, QString &why)
    {
        // Worked out in 64 bits, because a large block number times the block size passes 32 bits.
        // Block 0 is the file's own header and never a memo.
        const qint64 at = qint64(block) * m_blockSize;
        if (block == 0 || at >= m_size || !m_file.seek(at)) {
            why = QStringLiteral("的备注块%1不在备注文件中").arg(block);
            return std::nullopt;
        }
        // Set in advance for the failure returns below; a caller that gets bytes back ignores it.
        why = QStringLiteral("的备注块%1已损坏").arg(block);
        qint64 length = -1;
        if (m_foxPro) {
            const QByteArray head = m_file.read(8);
            if (head.size() == 8)
                length = qFromBigEndian<quint32>(head.constData() + 4);
        } else if (const QByteArray head = m_file.peek(8); head.startsWith(QByteArrayLiteral("\xFF\xFF\x08\x00"))) {
            // The peek left the position alone, so a memo without this mark is read from its first
            // byte. The stored length includes these 8 bytes: 20 means 12 bytes of memo, and less
            // than 8 turns negative and is refused below.
            if (head.size() == 8 && m_file.skip(8) == 8)
                length = qint64(qFromLittleEndian<quint32>(head.constData() + 4)) - 8;
        } else {
            // dBASE III: up to the first 0x1A, or the end of the file.
            QByteArray memo;
            while (!m_file.atEnd()) {
                const QByteArray chunk = m_file.read(kHeaderSize);
                if (chunk.isEmpty())
                    return std::nullopt;
                // A memo may run over several chunks: with the end mark at offset 700, the first
                // gives 512 bytes and the second its first 188.
                const qsizetype end = chunk.indexOf('\x1A');
                memo += end < 0 ? chunk : chunk.left(end);
                if (end >= 0)
                    break;
            }
            return memo;
        }
        // The length comes from the file, so it is held against what is left after the 8-byte head
        // before a buffer of that size is requested.
        if (length < 0 || length > m_size - at - 8)
            return std::nullopt;
        QByteArray bytes = m_file.read(length);
        if (bytes.size() != length)
            return std::nullopt;
        return bytes;
    }

private:
    static constexpr qint64 kHeaderSize = 512;
    QFile m_file;
    bool m_foxPro = false;
    qint64 m_size = 0;
    quint32 m_blockSize = kHeaderSize;
};

// The memo file beside the table, by the extension its version byte names first; empty when
// there is none.
QString memoFileOf(const QString &dbfPath, bool foxPro)
{
    // completeBaseName drops only the last extension, so "a.b.dbf" looks for "a.b.dbt". Lower case
    // is tried before upper case, and the other family's extension last.
    const QFileInfo info(dbfPath);
    const QString base = info.absoluteDir().filePath(info.completeBaseName());
    const QStringList extensions = foxPro ? QStringList{QStringLiteral(".fpt"), QStringLiteral(".dbt")}
                                          : QStringList{QStringLiteral(".dbt"), QStringLiteral(".fpt")};
    for (const QString &extension : extensions)
        for (const QString &candidate : {base + extension, base + extension.toUpper()})
            if (QFileInfo(candidate).isFile())
                return candidate;
    return {};
}

// A memo field's value: M text decoded as the table's text is, G and B their bytes. A field
// pointing nowhere is empty text, as a blank C field is, or null bytes.
QVariant memoValue(MemoFile &memo, const DbfField &field, const QByteArray &raw, bool utf8, int record,
                   const QString &fail)
{
    const auto refused = [&](const QString &why) {
        return DbfError(fail + QStringLiteral("第%1条记录字段“%2”").arg(record + 1).arg(field.name) + why);
    };
    const auto block = memoBlock(raw);
    if (!block)
        throw refused(QStringLiteral("的备注块号“%1”无效").arg(QString::fromLatin1(raw.trimmed())));
    const bool isText = field.type == 'M';
    // Text and binary differ here: M gives an empty string, G and B give null.
    if (*block == 0)
        return isText ? QVariant(QString()) : QVariant();
    QString why;
    std::optional<QByteArray> read = memo.read(*block, why);
    if (!read)
        throw refused(why);
    QByteArray bytes = std::move(*read);
    if (!isText)
        return bytes;
    // Unlike stripPadding this keeps trailing spaces, since a memo has no fixed width to pad; only
    // zero bytes and end marks go.
    qsizetype end = bytes.size();
    while (end > 0 && (bytes.at(end - 1) == '\0' || bytes.at(end - 1) == '\x1A'))
        --end;
    bytes.truncate(end);
    return utf8 ? QString::fromUtf8(bytes) : text::fromGbk(bytes);
}

} // namespace

// Offsets run parallel to the fields and say where each one starts in the raw record. The current
// index counts from 0 and is -1 until next() is first called.
struct DbfReader::State
{
    QString path;
    QString fail;
    DbfHandle dbf{nullptr};
    std::unique_ptr<MemoFile> memo;
    bool utf8 = false;
    QList<DbfField> fields;
    QList<int> offsets;
    int recordCount = 0;
    int current = -1;
};

// If a check below throws, the State is already built and is destroyed with the exception, which
// closes the table and the memo file.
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
    // Anything not named as UTF-8, including a table without a code page, is decoded as GBK.
    d->utf8 = codePage.contains(QLatin1String("UTF-8"), Qt::CaseInsensitive)
        || codePage.contains(QLatin1String("UTF8"), Qt::CaseInsensitive) || codePage == QLatin1String("65001");

    // Widths of 10 and 8 give offsets 1 and 11 and a record of 19 bytes.
    int offset = 1; // each record starts with its deletion flag
    const int fieldCount = DBFGetFieldCount(d->dbf.get());
    for (int i = 0; i < fieldCount; ++i) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        DbfField field;
        DBFGetFieldInfo(d->dbf.get(), i, name, &field.width, &field.decimals);
        // The native letter is needed because shapelib's own field types report a memo as a plain
        // string.
        field.type = DBFGetNativeFieldType(d->dbf.get(), i);
        field.name = text::fromGbk(stripPadding(QByteArray(name)));
        d->fields << field;
        d->offsets << offset;
        offset += field.width;
    }
    d->recordCount = DBFGetRecordCount(d->dbf.get());

    // Stays 0 if the file cannot be read, which then counts as neither FoxPro nor dBASE III.
    uchar version = 0;
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            file.getChar(reinterpret_cast<char *>(&version));
    }
    // Refused here, before any record: a field read as raw text would import its block number
    // or binary bytes as if they were the value.
    bool hasMemo = false;
    for (const DbfField &field : std::as_const(d->fields)) {
        if (!isReadableField(field))
            throw DbfError(d->fail + QStringLiteral("字段“%1”的类型%2无法读取").arg(field.name, typeText(field.type)));
        // One memo file serves the whole table, so it is opened at the first memo field. A table
        // without such fields needs none.
        if (isMemoType(field.type) && !hasMemo) {
            hasMemo = true;
            const bool foxPro = isFoxProVersion(version);
            const QString memoPath = memoFileOf(path, foxPro);
            if (memoPath.isEmpty()) {
                const QFileInfo info(path);
                const QString expected = info.absoluteDir().filePath(info.completeBaseName()
                                                                     + (foxPro ? QStringLiteral(".fpt") : QStringLiteral(".dbt")));
                throw DbfError(d->fail + QStringLiteral("字段“%1”是备注字段，找不到备注文件%2").arg(field.name, expected));
            }
            d->memo = std::make_unique<MemoFile>(memoPath, version == 0x83, d->fail);
        }
    }
}

DbfReader::~DbfReader() = default;

const QList<DbfField> &DbfReader::fields() const
{
    return d->fields;
}

// The position in the file counted from 1, deleted records included, so it can run ahead of the
// number of records returned. It is 0 before the first next().
int DbfReader::recordNumber() const
{
    return d->current + 1;
}

// Fills the record and returns true, or returns false at the end and leaves the caller's list
// untouched.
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
            // Copies the bytes out, because the tuple points into shapelib's buffer, which the
            // next read overwrites.
            const QByteArray raw(tuple + d->offsets.at(f), field.width);
            if (isMemoType(field.type))
                record << memoValue(*d->memo, field, raw, d->utf8, r, d->fail);
            else
                record << decodeValue(field, raw, d->utf8, r, d->path);
        }
        return true;
    }
    // Pulls the index back after the loop stepped past the end, so further calls keep returning
    // false and the index does not grow.
    d->current = d->recordCount;
    return false;
}

// Holds the whole table in memory; DbfReader gives one record at a time instead. An unreadable
// value anywhere throws, so no partial table is returned.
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

// The record count doubles as the index of the next record to write.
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
    // Fields and directory are checked before anything is created, so a bad request leaves nothing
    // on disk.
    d->fields = checkedFields(fieldsGiven, d->fail);
    const QFileInfo target(path);
    if (!target.absoluteDir().exists())
        throw DbfError(d->fail + QStringLiteral("目录%1不存在").arg(target.absolutePath()));
    d->tempPath = temporarySibling(path);
    d->dbf = DbfHandle(DBFCreateEx(QFile::encodeName(d->tempPath).constData(), kGbkCodePage));
    if (!d->dbf.get()) {
        // Taken before the remove below, which may change errno.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(d->tempPath);
        throw DbfError(d->fail + QStringLiteral("无法创建文件（%1）").arg(why));
    }
    for (const DbfField &field : std::as_const(d->fields))
        if (DBFAddNativeFieldType(d->dbf.get(), text::toGbk(field.name).constData(), field.type, field.width, field.decimals) < 0) {
            // The destructor does not run when a constructor throws, so the temporary file has to
            // be closed and removed by hand.
            d->dbf.close();
            QFile::remove(d->tempPath);
            throw DbfError(d->fail + QStringLiteral("无法添加字段“%1”").arg(field.name));
        }
    const QDate today = QDate::currentDate();
    // shapelib takes the year as an offset from 1900, so 2024 is passed as 124.
    DBFSetLastModifiedDate(d->dbf.get(), today.year() - 1900, today.month(), today.day());
}

DbfWriter::~DbfWriter()
{
    // Also runs after a commit() that threw. The table may be closed by then, which close() allows
    // for.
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
    // Too many values are an error, but a short record is accepted: the missing ones are encoded
    // as null and so become blanks.
    if (record.size() > d->fields.size())
        throw DbfError(d->fail + QStringLiteral("第%1条记录有%2个值，多于%3个字段").arg(r + 1).arg(record.size()).arg(d->fields.size()));
    // The whole record is encoded before any of it is written.
    QList<QByteArray> cells;
    // If a value is refused, neither the table nor the count has changed, and the caller may write
    // a corrected record in its place.
    cells.reserve(d->fields.size());
    for (int f = 0; f < d->fields.size(); ++f) {
        QString why;
        const auto bytes = encodeValue(d->fields.at(f), f < record.size() ? record.at(f) : QVariant(), why);
        if (!bytes)
            throw DbfError(d->fail + QStringLiteral("第%1条记录字段“%2”：%3").arg(r + 1).arg(d->fields.at(f).name, why));
        cells << *bytes;
    }
    // The index is one past the last record, which makes shapelib append a new one.
    for (int f = 0; f < d->fields.size(); ++f)
        if (!DBFWriteAttributeDirectly(d->dbf.get(), r, f, cells[f].data()))
            throw DbfError(d->fail + QStringLiteral("第%1条记录无法写入").arg(r + 1));
    ++d->records;
}

void DbfWriter::commit()
{
    // Read before the close, which frees the handle. A 97-byte header and ten records of 19 bytes
    // give 287; the file may be longer, as an end marker can follow, so only a shorter one is
    // refused.
    const qint64 expectedSize = qint64(d->dbf.get()->nHeaderLength) + qint64(d->dbf.get()->nRecordLength) * d->records;
    d->dbf.close();
    // DBFClose reports nothing; a short file means the disk refused part of it.
    if (QFileInfo(d->tempPath).size() < expectedSize)
        throw DbfError(d->fail + QStringLiteral("文件未能完整写入（磁盘已满？）"));
    // The rename replaces an existing target in one step. Until it succeeds the old table is
    // untouched.
    if (std::rename(QFile::encodeName(d->tempPath).constData(), QFile::encodeName(d->path).constData()) != 0)
        throw DbfError(d->fail + QStringLiteral("无法替换文件（%1）").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Set only now, so that a failure above still has the destructor remove the temporary file.
    d->committed = true;
    const QFileInfo target(d->path);
    const QString base = target.absoluteDir().filePath(target.completeBaseName());
    // shapelib prefers a .cpg file beside the table to the code page in its header, so one left
    // from an earlier table would make the GBK text decode wrongly.
    QFile::remove(base + QStringLiteral(".cpg"));
    QFile::remove(base + QStringLiteral(".CPG"));
}

// If a record is refused, the writer is destroyed without a commit and an existing file at the
// path stays as it was.
void writeDbf(const QString &path, const QList<DbfField> &fields, const QList<QVariantList> &records)
{
    DbfWriter writer(path, fields);
    for (const QVariantList &record : records)
        writer.write(record);
    writer.commit();
}

} // namespace lumora::files
