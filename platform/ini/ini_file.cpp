#include "platform/ini/ini_file.h"

// The packaged library is built with ICU conversion; declare the same so the class matches.
#define SI_CONVERT_ICU
#include <SimpleIni.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace lumora::ini {
namespace {

// What identifies the file's content on disk without reading it. A save through QSaveFile
// renames a new file into place, so the inode changes with every save by any program.
struct Stamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const Stamp &o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
            && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

Stamp stampOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool isCommentLine(const QByteArray &trimmed)
{
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

// A line the parser cannot take (a NUL in it, no "=", an unclosed section) would otherwise be
// dropped, and a NUL would end the parse there: every key after it would vanish and the next
// save would delete them. Such a line travels through the parser as a comment of this form and
// is written back as it was.
constexpr char kKeptLine[] = ";\x01kept:";

bool parserTakes(const QByteArray &line)
{
    if (line.contains('\0') || line.contains('\r') || line.startsWith(kKeptLine))
        return false;
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || isCommentLine(trimmed))
        return true;
    if (trimmed.startsWith('['))
        return trimmed.contains(']');
    const qsizetype equals = trimmed.indexOf('=');
    return equals > 0 && !trimmed.left(equals).trimmed().isEmpty();
}

QByteArray shelterUntakenLines(const QByteArray &data)
{
    QList<QByteArray> lines = data.split('\n');
    bool changed = false;
    for (QByteArray &line : lines) {
        // Saving writes every line end as "\n" in any case.
        const QByteArray body = line.endsWith('\r') ? line.chopped(1) : line;
        if (parserTakes(body))
            continue;
        line = kKeptLine + body.toBase64();
        changed = true;
    }
    return changed ? lines.join('\n') : data;
}

QByteArray restoreUntakenLines(const QByteArray &data)
{
    if (!data.contains(kKeptLine))
        return data;
    QList<QByteArray> lines = data.split('\n');
    for (QByteArray &line : lines) {
        if (line.startsWith(kKeptLine))
            line = QByteArray::fromBase64(line.mid(qstrlen(kKeptLine)).trimmed());
    }
    return lines.join('\n');
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The parser trims a value, so outer blanks survive only inside quotes; any other value is kept as
// written, quotes included. Quotes are added when the value has outer blanks, or is itself such a
// quoted value, so that reading takes off exactly the quotes writing put on.
bool needsQuotes(QByteArrayView value)
{
    for (;;) {
        if (!value.isEmpty() && (isBlank(value.front()) || isBlank(value.back())))
            return true;
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            return false;
        value = value.sliced(1, value.size() - 2);
    }
}

QByteArray storedValue(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    return needsQuotes(bytes) ? '"' + bytes + '"' : bytes;
}

QString readValue(const char *stored)
{
    const QByteArrayView bytes(stored);
    if (bytes.size() >= 2 && bytes.front() == '"' && bytes.back() == '"' && needsQuotes(bytes.sliced(1, bytes.size() - 2)))
        return QString::fromUtf8(bytes.sliced(1, bytes.size() - 2));
    return QString::fromUtf8(bytes);
}

// SimpleIni keeps a comment only together with the section or key that follows it, so the
// comments after the last entry are cut off here and written back after everything else.
QByteArray takeTrailingComments(QByteArray &data)
{
    const QList<QByteArray> lines = data.split('\n');
    qsizetype lastEntry = -1;
    qsizetype lastComment = -1;
    for (qsizetype i = lines.size() - 1; i >= 0 && lastEntry < 0; --i) {
        const QByteArray trimmed = lines.at(i).trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!isCommentLine(trimmed))
            lastEntry = i;
        else if (lastComment < 0)
            lastComment = i;
    }
    // A file of comments alone is SimpleIni's file comment, which it keeps.
    if (lastEntry < 0 || lastComment < 0)
        return {};

    QByteArray trailing;
    for (qsizetype i = lastEntry + 1; i <= lastComment; ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        trailing += line + '\n';
    }
    data.truncate(0);
    for (qsizetype i = 0; i <= lastEntry; ++i)
        data += lines.at(i) + '\n';
    return trailing;
}

QByteArray nameOf(const QString &name)
{
    return name.trimmed().toUtf8();
}

std::optional<int> parseInteger(QString text)
{
    text = text.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        negative = text.startsWith(QLatin1Char('-'));
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith(QLatin1Char('$'))) {
        base = 16;
        text.remove(0, 1);
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    if (text.isEmpty())
        return std::nullopt;

    // Hexadecimal covers the full 32 bits ("$FFFFFFFF" is -1); decimal must fit an int.
    const qint64 limit = base == 16 ? qint64(0xFFFFFFFF)
                                    : qint64(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    qint64 value = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (base == 16 && u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
        if (value > limit)
            return std::nullopt;
    }
    if (base == 16)
        value = static_cast<qint32>(static_cast<quint32>(value));
    return static_cast<int>(negative ? -value : value);
}

void checkWritable(const QString &section, const QString &key, const QString *value)
{
    const auto hasLineBreak = [](const QString &s) {
        return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
    };
    const QString s = section.trimmed();
    const QString k = key.trimmed();
    if (s.isEmpty() || hasLineBreak(s) || s.contains(QLatin1Char(']')))
        throw IniError("invalid ini section name: " + section.toStdString());
    if (k.isEmpty() || hasLineBreak(k) || k.contains(QLatin1Char('=')) || k.startsWith(QLatin1Char('['))
        || k.startsWith(QLatin1Char(';')) || k.startsWith(QLatin1Char('#')))
        throw IniError("invalid ini key name: " + key.toStdString());
    if (value && hasLineBreak(*value))
        throw IniError("ini values hold one line: " + section.toStdString() + "/" + key.toStdString());
}

} // namespace

struct IniFile::Impl
{
    QString path;
    CSimpleIniA ini;
    QByteArray trailingComments;
    bool byteOrderMark = false;
    // A file that exists but could not be read is never overwritten.
    bool unreadable = false;
    Stamp stamp;

    void load()
    {
        // Taken before reading: a change made meanwhile then shows as a change next time.
        stamp = stampOf(path);
        ini.Reset();
        trailingComments.clear();
        byteOrderMark = false;
        unreadable = false;
        if (!stamp.exists)
            return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            unreadable = true;
            return;
        }
        QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            unreadable = true;
            return;
        }
        byteOrderMark = data.startsWith("\xEF\xBB\xBF");
        if (byteOrderMark)
            data.remove(0, 3);
        data = shelterUntakenLines(data);
        trailingComments = takeTrailingComments(data);
        if (ini.LoadData(data.constData(), static_cast<size_t>(data.size())) < 0)
            unreadable = true;
    }

    void refresh()
    {
        if (!(stampOf(path) == stamp))
            load();
    }

    void beginWrite()
    {
        refresh();
        if (unreadable)
            throw IniError("cannot read " + QFile::encodeName(path).toStdString());
    }

    void save()
    {
        std::string text;
        if (ini.Save(text, byteOrderMark) < 0)
            throw IniError("cannot format " + QFile::encodeName(path).toStdString());
        QByteArray bytes = QByteArray::fromStdString(text);
        if (!trailingComments.isEmpty()) {
            if (!bytes.isEmpty() && !bytes.endsWith('\n'))
                bytes += '\n';
            bytes += trailingComments;
        }
        bytes = restoreUntakenLines(bytes);

        const QString folder = QFileInfo(path).absolutePath();
        QSaveFile file(path);
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
            || !file.commit())
            throw IniError("cannot write " + QFile::encodeName(path).toStdString() + ": "
                           + file.errorString().toStdString());
        stamp = stampOf(path);
    }

    const char *value(const QString &section, const QString &key)
    {
        refresh();
        return ini.GetValue(nameOf(section).constData(), nameOf(key).constData(), nullptr);
    }

    void write(const QString &section, const QString &key, const QString &value)
    {
        checkWritable(section, key, &value);
        beginWrite();
        const QByteArray s = nameOf(section);
        const QByteArray k = nameOf(key);
        const QByteArray v = storedValue(value);
        const char *current = ini.GetValue(s.constData(), k.constData(), nullptr);
        if (current && v == current && stamp.exists)
            return;
        if (ini.SetValue(s.constData(), k.constData(), v.constData()) < 0)
            throw IniError("out of memory writing " + QFile::encodeName(path).toStdString());
        save();
    }
};

IniFile::IniFile(const QString &path)
    : d(std::make_unique<Impl>())
{
    d->path = path;
    d->ini.SetUnicode(true);
    d->ini.SetSpaces(false);
    // Quotes are ours to handle (see storedValue): the parser would take them off every value.
    d->ini.SetQuotes(false);
    d->load();
}

IniFile::~IniFile() = default;
IniFile::IniFile(IniFile &&) noexcept = default;
IniFile &IniFile::operator=(IniFile &&) noexcept = default;

QString IniFile::FileName() const
{
    return d->path;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const char *value = d->value(section, key);
    return value ? readValue(value) : defaultValue;
}

int IniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const char *value = d->value(section, key);
    if (!value)
        return defaultValue;
    return parseInteger(readValue(value)).value_or(defaultValue);
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const QString &section, const QString &key, double defaultValue) const
{
    const char *value = d->value(section, key);
    if (!value)
        return defaultValue;
    bool ok = false;
    const double result = readValue(value).toDouble(&ok);
    return ok && std::isfinite(result) ? result : defaultValue;
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    d->write(section, key, value);
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    d->write(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    d->write(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    d->write(section, key, QString::number(value, 'g', 15));
}

bool IniFile::SectionExists(const QString &section) const
{
    d->refresh();
    return d->ini.GetSectionSize(nameOf(section).constData()) > 0;
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    return d->value(section, key) != nullptr;
}

QStringList IniFile::ReadSections() const
{
    d->refresh();
    CSimpleIniA::TNamesDepend sections;
    d->ini.GetAllSections(sections);
    sections.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList names;
    for (const auto &entry : sections) {
        // Keys above the first section header belong to no section.
        if (*entry.pItem)
            names << QString::fromUtf8(entry.pItem);
    }
    return names;
}

QStringList IniFile::ReadSection(const QString &section) const
{
    d->refresh();
    CSimpleIniA::TNamesDepend keys;
    d->ini.GetAllKeys(nameOf(section).constData(), keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList names;
    for (const auto &entry : keys)
        names << QString::fromUtf8(entry.pItem);
    return names;
}

void IniFile::EraseSection(const QString &section)
{
    d->beginWrite();
    if (d->ini.Delete(nameOf(section).constData(), nullptr))
        d->save();
}

void IniFile::DeleteKey(const QString &section, const QString &key)
{
    d->beginWrite();
    if (d->ini.Delete(nameOf(section).constData(), nameOf(key).constData(), false))
        d->save();
}

void IniFile::Reload()
{
    d->load();
}

} // namespace lumora::ini
