#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace lumora::ini {

// A settings file could not be read or written, or a name cannot be stored in one.
class IniError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A UTF-8 ini file read and written the way the forms expect of Windows ini files:
// section and key names are case-insensitive, a missing file reads as empty, and every write
// goes to disk at once (atomically) so other programs sharing the file see it. Order and
// comments are kept, and so is every line that is no section, key or comment (it is written back
// as it was). Values read as written, quotes included; only a value written with outer blanks is
// stored in quotes, which reading takes off again. Changes another program makes are picked up
// by the next call.
class IniFile
{
public:
    explicit IniFile(const QString &path);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;
    IniFile(IniFile &&) noexcept;
    IniFile &operator=(IniFile &&) noexcept;

    QString FileName() const;

    // A key that is present with an empty value reads as "", not as the default.
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    // Decimal with an optional sign, or hexadecimal as "$1F" / "0x1F"; anything else gives the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue = 0) const;
    // Stored as an integer: zero is false, any other integer true; other text gives the default.
    bool ReadBool(const QString &section, const QString &key, bool defaultValue = false) const;
    // "." is the decimal separator whatever the locale.
    double ReadFloat(const QString &section, const QString &key, double defaultValue = 0) const;

    // Writes throw IniError when the file cannot be saved.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);
    void WriteFloat(const QString &section, const QString &key, double value);

    // As with Windows ini files, a section exists only when it holds at least one key.
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    // Names in file order, spelled as in the file.
    QStringList ReadSections() const;
    QStringList ReadSection(const QString &section) const;

    void EraseSection(const QString &section);
    // Leaves the section in place, even when it becomes empty.
    void DeleteKey(const QString &section, const QString &key);

    // Reads the file again now (reads also do so by themselves when it has changed).
    void Reload();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace lumora::ini
