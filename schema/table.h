#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace lumora::schema {

enum class ColumnType { Identity, Varchar, Numeric, Int, DateTime, Image, Text, Float };

// One column as the catalogue describes it. A column is either nullable, or not null and part of
// the primary key; there is no third case.
struct Column
{
    QString name;
    ColumnType type = ColumnType::Varchar;
    int width = 0; // varchar width or numeric precision
    int scale = 0; // numeric decimals
    bool key = false;
    QString defaultClause; // the catalogue's MR: "default 'F'", or "@@datetime" for the current time
    QString description;   // the catalogue's SM
    // A password hash, an encrypted login or a fingerprint: no list export, print variable or
    // printed table shows it.
    bool isSecret = false;

    // Chained while declaring: varchar("SH", 1).mr("default 'F'").sm("审核")
    Column mr(const QString &clause) const
    {
        Column c = *this;
        c.defaultClause = clause;
        return c;
    }
    Column sm(const QString &text) const
    {
        Column c = *this;
        c.description = text;
        return c;
    }
    Column secret() const
    {
        Column c = *this;
        c.isSecret = true;
        return c;
    }
};

// The default clause that stands for "the current local date and time" on either engine.
inline const QString kCurrentDateTime = QStringLiteral("@@datetime");

inline Column identity(const QString &name) { return {name, ColumnType::Identity}; }
inline Column varchar(const QString &name, int width) { return {name, ColumnType::Varchar, width}; }
inline Column numeric(const QString &name, int precision, int scale)
{
    return {name, ColumnType::Numeric, precision, scale};
}
inline Column integer(const QString &name) { return {name, ColumnType::Int}; }
inline Column datetime(const QString &name) { return {name, ColumnType::DateTime}; }
inline Column image(const QString &name) { return {name, ColumnType::Image}; }
inline Column text(const QString &name) { return {name, ColumnType::Text}; }
inline Column real(const QString &name) { return {name, ColumnType::Float}; }
inline Column key(Column c)
{
    c.key = true;
    return c;
}

struct Index
{
    QString name;
    QStringList columns;
    bool unique = false;
};

// The catalogue's IsType digit; table ids fall in the matching thousand (1xxx master data, ...).
enum class TableKind {
    MasterData = 1,
    Document = 2,
    Stock = 3,
    Accounting = 4,
    Gsp = 5,
    FixedAssets = 6,
    Wages = 7,
    Opening = 8,
    System = 9,
};

// Registry tables live in data/zt.db only; account-set tables in every account-set database.
enum class Scope { Registry, AccountSet };

// A table declaration, written with designated initialisers in the owning subsystem's file.
struct Table
{
    int id = 0; // creation order within its kind's thousand
    QString name;
    QString displayName;
    TableKind kind = TableKind::System;
    Scope scope = Scope::AccountSet;
    bool isEnd = false; // the year-end clearing removes its old rows
    // The column that dates a marked table's rows when it is not RQ: a date, or a year number.
    QString endDateColumn;
    QString upDownFlag;
    QString billName; // document name of a document header table
    QList<Column> columns;
    QList<Index> indexes;

    QString isType() const { return QString::number(int(kind)); }
    // Name of the primary-key constraint.
    QString keyName() const { return name + QStringLiteral("_INDEX"); }
    QStringList keyColumns() const
    {
        QStringList keys;
        for (const Column &c : columns)
            if (c.key)
                keys << c.name;
        return keys;
    }
    const Column *column(const QString &columnName) const
    {
        for (const Column &c : columns)
            if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
                return &c;
        return nullptr;
    }
    const Column *identityColumn() const
    {
        for (const Column &c : columns)
            if (c.type == ColumnType::Identity)
                return &c;
        return nullptr;
    }
};

} // namespace lumora::schema
