/*
 * Gathers the table declarations of the subsystems into one sorted, indexed catalogue, answers
 * lookups on it and checks declarations for faults. catalog() builds the single instance on first
 * use; the constructor sorts the tables and then maps lower-case names to positions. columnInfo
 * and isSecretColumn go through that instance, while validate works on whatever list it is given
 * and is not run by catalog(). The pointers handed out point into the catalogue's own list, so
 * they last as long as the Catalog does and the list must not change after construction.
 */
#include "schema/catalog.h"

#include "platform/db/dialect.h"
#include "schema/declarations.h"

#include <QSet>

#include <algorithm>

namespace lumora::schema {

namespace {

// Widths of the catalogue columns the declarations are written into.
constexpr int kNameWidth = 50;
constexpr int kDisplayNameWidth = 50;
constexpr int kBillNameWidth = 50;
constexpr int kUpDownFlagWidth = 5;
constexpr int kDefaultWidth = 100;
constexpr int kDescriptionWidth = 100;

// Appends a message for each broken rule and carries on, so one column can add several faults. The
// width limits match the catalogue columns these values are written into; a longer text would not
// fit there.
void checkColumn(const Table &t, const Column &c, QStringList &faults)
{
    const QString where = QStringLiteral("%1.%2").arg(t.name, c.name);
    if (!db::Dialect::isValidIdentifier(c.name) || c.name.size() > kNameWidth)
        faults << QStringLiteral("%1: the column name is not a valid identifier").arg(where);
    switch (c.type) {
    case ColumnType::Varchar:
        if (c.width <= 0)
            faults << QStringLiteral("%1: varchar needs a width").arg(where);
        if (c.scale != 0)
            faults << QStringLiteral("%1: varchar has no scale").arg(where);
        break;
    case ColumnType::Numeric:
        // Precision counts all digits, so the scale may equal it but not exceed it: numeric(18,4)
        // and numeric(4,4) pass, numeric(2,4) is a fault.
        if (c.width <= 0 || c.scale < 0 || c.width < c.scale)
            faults << QStringLiteral("%1: numeric(%2,%3) is not a valid precision and scale")
                          .arg(where)
                          .arg(c.width)
                          .arg(c.scale);
        break;
    default:
        if (c.width != 0 || c.scale != 0)
            faults << QStringLiteral("%1: only varchar and numeric have a width").arg(where);
        break;
    }
    if (c.type == ColumnType::Identity) {
        // The engines make an identity column not null, so it has to be a key column.
        if (!c.key)
            faults << QStringLiteral("%1: an identity column must be part of the key").arg(where);
        if (!c.defaultClause.isEmpty())
            faults << QStringLiteral("%1: an identity column takes no default").arg(where);
    }
    if (!c.defaultClause.isEmpty()) {
        // kCurrentDateTime is the one clause accepted without the "default " prefix, and only on a
        // datetime column. The prefix test ignores case but needs the trailing space.
        if (c.defaultClause == kCurrentDateTime) {
            if (c.type != ColumnType::DateTime)
                faults << QStringLiteral("%1: %2 needs a datetime column").arg(where, kCurrentDateTime);
        } else if (!c.defaultClause.startsWith(QLatin1String("default "), Qt::CaseInsensitive)) {
            faults << QStringLiteral("%1: the default clause must start with \"default \"").arg(where);
        }
    }
    if (c.defaultClause.size() > kDefaultWidth)
        faults << QStringLiteral("%1: the default clause is longer than %2").arg(where).arg(kDefaultWidth);
    if (c.description.size() > kDescriptionWidth)
        faults << QStringLiteral("%1: the description is longer than %2").arg(where).arg(kDescriptionWidth);
}

void checkTable(const Table &t, QStringList &faults)
{
    // The key constraint's name must be a valid identifier too, which bounds the table name.
    if (!db::Dialect::isValidIdentifier(t.keyName()) || t.name.size() > kNameWidth)
        faults << QStringLiteral("%1: the table name is not a valid identifier").arg(t.name);
    // Integer division leaves the thousands digit, which must equal the table's kind: id 2015
    // gives 2, so it is valid only for the kind whose value is 2.
    if (t.id < 1000 || t.id > 9999 || t.id / 1000 != int(t.kind))
        faults << QStringLiteral("%1: id %2 is outside the range of IsType %3")
                      .arg(t.name)
                      .arg(t.id)
                      .arg(t.isType());
    if (t.displayName.size() > kDisplayNameWidth)
        faults << QStringLiteral("%1: the display name is longer than %2").arg(t.name).arg(kDisplayNameWidth);
    if (t.billName.size() > kBillNameWidth)
        faults << QStringLiteral("%1: the bill name is longer than %2").arg(t.name).arg(kBillNameWidth);
    if (t.upDownFlag.size() > kUpDownFlagWidth)
        faults << QStringLiteral("%1: UpDownFlag is longer than %2").arg(t.name).arg(kUpDownFlagWidth);

    QSet<QString> names;
    int identities = 0;
    for (const Column &c : t.columns) {
        checkColumn(t, c, faults);
        // Names are compared in lower case, so ID and id count as the same column.
        if (names.contains(c.name.toLower()))
            faults << QStringLiteral("%1.%2: the column is declared twice").arg(t.name, c.name);
        names.insert(c.name.toLower());
        if (c.type == ColumnType::Identity)
            ++identities;
    }
    if (t.keyColumns().isEmpty())
        faults << QStringLiteral("%1: the table has no key column").arg(t.name);
    if (identities > 1)
        faults << QStringLiteral("%1: more than one identity column").arg(t.name);

    // A year-end date column is optional, but naming one requires both the isEnd mark and a
    // declared column of that name.
    if (!t.endDateColumn.isEmpty() && !t.isEnd)
        faults << QStringLiteral("%1: only a table the year-end clearing marks names its date column").arg(t.name);
    if (!t.endDateColumn.isEmpty() && !t.column(t.endDateColumn))
        faults << QStringLiteral("%1: the year-end date column %2 is not declared").arg(t.name, t.endDateColumn);

    for (const Index &ix : t.indexes) {
        if (ix.columns.isEmpty())
            faults << QStringLiteral("%1: index %2 has no columns").arg(t.name, ix.name);
        QSet<QString> seen;
        for (const QString &col : ix.columns) {
            if (!t.column(col))
                faults << QStringLiteral("%1: index %2 names the unknown column %3").arg(t.name, ix.name, col);
            if (seen.contains(col.toLower()))
                faults << QStringLiteral("%1: index %2 names %3 twice").arg(t.name, ix.name, col);
            seen.insert(col.toLower());
        }
    }
}

} // namespace

// columnRow stores this text in LX, so changing a word changes what is written to the catalogue
// tables. The switch has no default, which lets a compiler warn about an enumerator without a
// case; a value outside the enum yields an empty string.
QString typeName(ColumnType type)
{
    switch (type) {
    case ColumnType::Identity: return QStringLiteral("identity");
    case ColumnType::Varchar: return QStringLiteral("varchar");
    case ColumnType::Numeric: return QStringLiteral("numeric");
    case ColumnType::Int: return QStringLiteral("int");
    case ColumnType::DateTime: return QStringLiteral("datetime");
    case ColumnType::Image: return QStringLiteral("image");
    case ColumnType::Text: return QStringLiteral("text");
    case ColumnType::Float: return QStringLiteral("float");
    }
    return {};
}

// Runs checkTable on each table, then the checks that need the whole list. Names are compared
// across both scopes, ids only within one. A table declared twice is reported more than once,
// because its name also repeats as a relation name.
QStringList validate(const QList<Table> &tables)
{
    QStringList faults;
    QSet<QString> tableNames;
    // Tables, key constraints and indexes share one name space on PostgreSQL.
    QSet<QString> relationNames;
    // The scope is part of the key, so two tables may share an id when they belong to different
    // scopes.
    QSet<QPair<int, int>> ids;
    for (const Table &t : tables) {
        checkTable(t, faults);
        if (tableNames.contains(t.name.toLower()))
            faults << QStringLiteral("%1: the table is declared twice").arg(t.name);
        tableNames.insert(t.name.toLower());
        const QPair<int, int> id(int(t.scope), t.id);
        if (ids.contains(id))
            faults << QStringLiteral("%1: id %2 is taken by another table").arg(t.name).arg(t.id);
        ids.insert(id);

        // The table's own name and key constraint go in with its indexes, so an index named like
        // its own table is caught as well.
        QStringList relations{t.name, t.keyName()};
        for (const Index &ix : t.indexes) {
            if (!db::Dialect::isValidIdentifier(ix.name))
                faults << QStringLiteral("%1: the index name %2 is not a valid identifier").arg(t.name, ix.name);
            relations << ix.name;
        }
        for (const QString &r : relations) {
            if (relationNames.contains(r.toLower()))
                faults << QStringLiteral("%1: the name %2 is used twice").arg(t.name, r);
            relationNames.insert(r.toLower());
        }
    }
    return faults;
}

// The index stores positions, so it has to be filled after the sort. The stable sort keeps tables
// with equal scope and id in the order they were given. If a name occurs twice, the later position
// replaces the earlier one in the map.
Catalog::Catalog(QList<Table> tables) : m_tables(std::move(tables))
{
    std::stable_sort(m_tables.begin(), m_tables.end(), [](const Table &a, const Table &b) {
        if (a.scope != b.scope)
            return int(a.scope) < int(b.scope);
        return a.id < b.id;
    });
    for (qsizetype i = 0; i < m_tables.size(); ++i)
        m_byName.insert(m_tables.at(i).name.toLower(), i);
}

QList<const Table *> Catalog::tables(Scope scope) const
{
    QList<const Table *> out;
    // The loop must bind by reference: the address taken is that of the element in m_tables, and a
    // copy's address would dangle.
    for (const Table &t : m_tables)
        if (t.scope == scope)
            out << &t;
    return out;
}

// The name is lowered to match the keys stored by the constructor, and the pointer is into
// m_tables.
const Table *Catalog::find(const QString &name) const
{
    const auto it = m_byName.constFind(name.toLower());
    return it == m_byName.cend() ? nullptr : &m_tables.at(*it);
}

// The static local is initialised once, even when several threads call first. The declaration
// functions must not call catalog() themselves, since re-entering this initialisation is undefined
// behaviour. Their order here matters only for tables the sort finds equal, as the constructor
// orders the rest.
const Catalog &catalog()
{
    // Each subsystem file adds its line here; no self-registration, which static libraries drop.
    static const Catalog instance = [] {
        QList<Table> all;
        all += coreTables();
        all += shellTables();
        all += masterdataTables();
        all += openingTables();
        all += membersTables();
        all += membersMessageTables();
        all += gspTradeTables();
        all += purchasingTables();
        all += salesTables();
        all += settlementTables();
        all += retailTables();
        all += inventoryTables();
        all += gspQualityTables();
        all += insuranceTables();
        all += accountingTables();
        return Catalog(std::move(all));
    }();
    return instance;
}

db::ColumnInfo columnInfo(const QString &table, const QString &column)
{
    const Table *t = catalog().find(table);
    // A missing table leaves c null too, so the one test below covers both an unknown table and an
    // unknown column.
    const Column *c = t ? t->column(column) : nullptr;
    if (!c)
        return {};
    return {c->type == ColumnType::Varchar ? c->width : 0, c->description.isEmpty() ? c->name : c->description};
}

// A declared column answers for itself, even if another table has a secret column of the same
// name. Only when the table or the column is not found does control fall through to the search by
// name alone.
bool isSecretColumn(const QString &table, const QString &column)
{
    if (const Table *t = catalog().find(table)) {
        if (const Column *c = t->column(column))
            return c->isSecret;
    }
    // Collected once, on the first lookup that falls through. It cannot go stale, because the
    // catalogue does not change after it is built.
    static const QSet<QString> secretNames = [] {
        QSet<QString> names;
        for (const Table &t : catalog().all())
            for (const Column &c : t.columns)
                if (c.isSecret)
                    names.insert(c.name.toLower());
        return names;
    }();
    return secretNames.contains(column.toLower());
}

} // namespace lumora::schema
