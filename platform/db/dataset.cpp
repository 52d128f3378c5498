/*
 * Holds a query result or an in-memory table as rows that callers read and edit through fields at
 * a cursor, and writes changes back to one table. Open describes the result, rebuilds the fields
 * and fills m_rows, which owns the rows; computeView then filters and sorts pointers to them into
 * m_view, and the cursor is an index into that view. An edit runs through Edit or Insert,
 * setFieldValue and postCurrent, which writes at once, keeps a memory row or leaves the row marked
 * for ApplyUpdates. Navigation and changes of filter or sort post a pending edit first, and an
 * Abort thrown by a Before handler becomes a refused operation. Cached changes reach the database
 * through ApplyUpdates, and the row marks are settled by its commit argument or by CommitUpdates.
 */
#include "platform/db/dataset.h"

#include "platform/db/connection.h"

#include <QSet>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace lumora::db {

namespace {

// How a row differs from the database. Deletion is held apart in Row::deleted, because a deleted
// row must still tell whether it was Modified: ApplyUpdates then deletes it by its original
// values, as the current ones may hold a changed key.
enum class RowStatus { Clean, Modified, Inserted };

// One test for both forms of empty: the unset values that newRow leaves and the typed nulls a
// query may return.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Splits a semicolon list, trims the parts and drops empty ones, so "ID; Line;" gives ID and Line.
// A text without names gives an empty list, which SetKeyFields uses to return to the table's own
// key.
QStringList splitNames(const QString &names)
{
    QStringList out;
    for (const QString &part : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

// The single table of "select ... from <table> [[as] alias] [where|order|limit ...]", else empty.
// Quoted text and parenthesised parts are masked first so that only top-level words count.
QString detectTable(const QString &sql)
{
    // Masked copy of the statement: quoted text and bracketed parts become blanks with a "#"
    // standing for the whole. "select a from (select b from t) x" reads "select a from # x" once
    // simplified, so the inner table is not mistaken for the outer one.
    QString top;
    top.reserve(sql.size() + 16);
    int depth = 0;
    QChar quote;
    for (const QChar c : sql) {
        // A doubled quote inside a literal closes and reopens it here. That adds another mark but
        // keeps the text hidden, so 'it''s from x' exposes no keyword.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            top += QLatin1Char(' ');
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            top += depth == 0 ? QStringLiteral(" # ") : QStringLiteral(" ");
        } else if (c == QLatin1Char('(')) {
            top += depth++ == 0 ? QStringLiteral(" # ") : QStringLiteral(" ");
        } else if (c == QLatin1Char(')')) {
            // Held at zero, since at -1 the next opening bracket would bring the depth to 0 and
            // expose what it encloses.
            depth = qMax(0, depth - 1);
            top += QLatin1Char(' ');
        } else if (depth > 0) {
            top += QLatin1Char(' ');
        } else if (c == QLatin1Char(',') || c == QLatin1Char(';')) {
            // Commas and semicolons become words of their own, so a second table shows up as a ","
            // word after the first instead of sticking to its name.
            top += QLatin1Char(' ') + c + QLatin1Char(' ');
        } else {
            top += c;
        }
    }
    QStringList words = top.simplified().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Trailing semicolons are harmless and go. One left in the middle separates two statements and
    // is caught by the list below.
    while (!words.isEmpty() && words.last() == QLatin1String(";"))
        words.removeLast();
    if (words.isEmpty() || words.first() != QLatin1String("select"))
        return {};
    // With these words a result row need not stand for one row of one table, so no table is
    // detected. SetUpdateTable can still name one for such a query.
    static const QStringList notUpdatable = {
        QStringLiteral("union"), QStringLiteral("intersect"), QStringLiteral("except"),
        QStringLiteral("group"), QStringLiteral("having"), QStringLiteral("distinct"),
        QStringLiteral("join"), QStringLiteral(";")};
    for (const QString &w : notUpdatable) {
        if (words.contains(w))
            return {};
    }
    // The first "from" outside brackets; the one in "extract(year from d)" has been masked by now.
    const qsizetype from = words.indexOf(QStringLiteral("from"));
    if (from < 0 || from + 1 >= words.size())
        return {};
    static const QStringList clauses = {QStringLiteral("where"), QStringLiteral("order"),
                                        QStringLiteral("limit"), QStringLiteral("offset"),
                                        QStringLiteral("for"), QStringLiteral("window"),
                                        QStringLiteral("fetch")};
    // The table's own spelling, not the lower-cased copy.
    const QStringList original = top.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString table = original.value(from + 1);
    if (!Dialect::isValidIdentifier(table))
        return {};
    qsizetype next = from + 2;
    // After the table comes a clause, or an alias with or without "as". In "from orders o where
    // ..." next moves from o to where and passes; in "from orders o p" it stops at p, which is no
    // clause, and the statement is refused.
    if (next < words.size() && !clauses.contains(words.at(next))) {
        if (words.at(next) == QLatin1String("as"))
            ++next;
        if (next >= words.size() || !Dialect::isValidIdentifier(words.at(next)))
            return {};
        ++next;
    }
    if (next < words.size() && !clauses.contains(words.at(next)))
        return {};
    return table;
}

// Used by describe when no declared column type applies. Types without a case of their own,
// unknown ones included, become String.
FieldType typeOfMeta(int typeId)
{
    if (convert::isIntegralType(typeId))
        return FieldType::Integer;
    switch (typeId) {
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldType::Float;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return FieldType::DateTime;
    case QMetaType::QByteArray:
        return FieldType::Blob;
    default:
        return FieldType::String;
    }
}

// Maps a declared column type ("varchar(20)", "numeric(12,2)", "datetime" ...).
bool typeOfDeclared(const QString &declared, FieldType &type, int &size, int &scale)
{
    const QString d = declared.trimmed().toLower();
    const qsizetype open = d.indexOf(QLatin1Char('('));
    const QString base = (open < 0 ? d : d.left(open)).trimmed();
    size = 0;
    scale = 0;
    if (open >= 0) {
        // Reads the numbers in the brackets: "numeric(12,2)" gives size 12 and scale 2,
        // "varchar(20)" gives 20 and 0. Text that is no number, as in "varchar(max)", fails toInt
        // and leaves 0, which checkWidth takes as no limit.
        const QStringList args = d.mid(open + 1).section(QLatin1Char(')'), 0, 0).split(QLatin1Char(','));
        size = args.value(0).trimmed().toInt();
        scale = args.value(1).trimmed().toInt();
    }
    auto starts = [&base](const char *prefix) { return base.startsWith(QLatin1String(prefix)); };
    // The tests look at the lower-cased name without its brackets. Text types keep their size
    // because installFields turns it into the width that checkWidth enforces; integer, date and
    // blob types reset it.
    if (starts("varchar") || starts("nvarchar") || starts("char") || starts("nchar") || starts("text")
        || starts("character") || starts("clob")) {
        type = FieldType::String;
    } else if (starts("int") || base.endsWith(QLatin1String("int")) || starts("identity")) {
        // The suffix test is there for names such as "bigint" and "smallint", which do not begin
        // with "int".
        type = FieldType::Integer;
        size = scale = 0;
    } else if (starts("numeric") || starts("decimal") || starts("real") || starts("float")
               || starts("double") || starts("money")) {
        type = FieldType::Float;
    } else if (starts("datetime") || starts("timestamp") || starts("date") || starts("time")) {
        type = FieldType::DateTime;
        size = scale = 0;
    } else if (starts("blob") || starts("bytea") || starts("image") || starts("binary")
               || starts("varbinary")) {
        type = FieldType::Blob;
        size = scale = 0;
    } else {
        // The type is left untouched. describe then falls back to the driver's type and marks the
        // column for inference from its values.
        return false;
    }
    return true;
}

// Tests the shape alone: 19 characters such as "2000-01-02 03:04:05", digits with separators at
// positions 4, 7, 10, 13 and 16. A date without a time has 10 characters and stays text during
// inference.
bool looksLikeStoredDateTime(const QString &s)
{
    if (s.size() != 19)
        return false;
    for (int i = 0; i < 19; ++i) {
        const QChar c = s.at(i);
        switch (i) {
        case 4:
        case 7:
            if (c != QLatin1Char('-'))
                return false;
            break;
        case 10:
            if (c != QLatin1Char(' '))
                return false;
            break;
        case 13:
        case 16:
            if (c != QLatin1Char(':'))
                return false;
            break;
        default:
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
    }
    return true;
}

// A loaded value in the canonical storage type of its field.
QVariant canonical(const QVariant &v, FieldType type)
{
    // Typed nulls are reduced to an unset QVariant, so an empty cell has one form in storage.
    if (isNull(v))
        return {};
    const int t = v.typeId();
    switch (type) {
    case FieldType::String:
        // A value already in the storage type is returned as it is, which spares a conversion for
        // each cell loaded.
        return t == QMetaType::QString ? v : QVariant(convert::toText(v));
    case FieldType::Integer:
        if (t == QMetaType::LongLong)
            return v;
        return QVariant(qlonglong(convert::toInteger(v)));
    case FieldType::Float:
        return t == QMetaType::Double ? v : QVariant(convert::toFloat(v));
    case FieldType::DateTime: {
        const QDateTime dt = convert::toDateTime(v);
        // A value that gives no valid date becomes null rather than failing the whole load.
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    case FieldType::Blob:
        return t == QMetaType::QByteArray ? v : QVariant(convert::toText(v).toUtf8());
    }
    return v;
}

// The error for an update or delete that reached fewer rows than it should: the key it was read
// with no longer finds the record.
const QString &conflictText()
{
    static const QString text = QStringLiteral("记录已被其他用户修改或删除");
    return text;
}

// A function-local static, so the hook is constructed at first use, even if that happens during
// static initialisation. One hook serves the whole process.
ColumnInfoLookup &columnInfoLookup()
{
    static ColumnInfoLookup lookup;
    return lookup;
}

// Characters as both engines count them: a surrogate pair is one.
qsizetype characterCount(const QString &text)
{
    // A QChar is one UTF-16 unit. Three characters of which one lies outside the basic plane have
    // size 4 and one low surrogate, and 4 - 1 = 3.
    return text.size() - std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLowSurrogate(); });
}

} // namespace

// Installs the source of widths and captions that checkWidth asks first. Passing an empty function
// removes it, and the widths found by describe apply again.
void SetColumnInfoLookup(ColumnInfoLookup lookup)
{
    columnInfoLookup() = std::move(lookup);
}

// One record, with values addressed by Field::m_index. Lookup fields have a slot too, but
// fieldValue computes them instead of reading it. Rows are held by unique_ptr, so the raw pointers
// in m_view survive when m_rows grows or shifts.
struct Dataset::Row
{
    QList<QVariant> values;
    // The values as the database holds them, kept while the row has changes not yet applied.
    QList<QVariant> original;
    RowStatus status = RowStatus::Clean;
    // Set by Delete under cached updates. The row leaves the view but stays in m_rows until
    // commitCache frees it or CancelUpdates brings it back.
    bool deleted = false;
    // The key slot an uncommitted apply filled from the identity; a repeated apply leaves it out.
    int identityField = -1;
};

// What describe learned about one column. The list is used by position: index i is the same column
// in the query, in m_fields and in a row's values.
struct Dataset::ResultColumn
{
    QString name;
    FieldType type = FieldType::String;
    int size = 0;
    int scale = 0;
    // SQLite without a declared type: the type follows the values.
    bool infer = false;
};

// The statements of one write; the connection keeps them prepared from write to write.
struct Dataset::Statements
{
    explicit Statements(Connection &c) : conn(c) {}

    struct Ran
    {
        int affected = 0;
        QVariant insertId;
    };

    // The insert id is asked for only when wanted: on PostgreSQL it costs a statement of its own.
    Ran run(const QString &sql, const QVariantList &params, bool wantInsertId = false)
    {
        Ran out;
        const Connection::Written written = conn.write(sql, params, wantInsertId);
        out.affected = written.affected;
        out.insertId = written.insertId;
        return out;
    }

    // The first column of every row the statement returns, in order.
    QVariantList returned(const QString &sql, const QVariantList &params)
    {
        return conn.firstColumn(sql, params);
    }

    Connection &conn;
    // Width and caption of each written text field, looked up once per write.
    QHash<int, ColumnInfo> columns;
};

namespace {

// A Transaction for writing back. Inside a caller's transaction a failed write dooms that
// transaction (Transaction's joining rule), and on PostgreSQL the connection rolls the server's
// transaction back at the failed statement, so no savepoint of its own is needed: it would only
// add two round trips to every write under a posting.
class WriteTransaction
{
public:
    explicit WriteTransaction(Connection &conn) : m_tx(conn) {}

    void commit() { m_tx.commit(); }

private:
    Transaction m_tx;
};

} // namespace

// Points the fields at another row (filter, calculation, look-up) for one scope.
class Dataset::RowScope
{
public:
    // Remembers the previous scope row and restores it in the destructor, so scopes can nest and
    // are undone even when a handler throws. The const_cast lets const callers use it; the scope
    // pointer is the one thing changed.
    RowScope(const Dataset &ds, Row *row) : m_ds(const_cast<Dataset &>(ds)), m_saved(ds.m_scopeRow)
    {
        m_ds.m_scopeRow = row;
    }
    ~RowScope() { m_ds.m_scopeRow = m_saved; }
    RowScope(const RowScope &) = delete;
    RowScope &operator=(const RowScope &) = delete;

private:
    Dataset &m_ds;
    Row *m_saved;
};

Dataset::Dataset(Connection *conn, QObject *parent) : QObject(parent), m_conn(conn)
{
}

Dataset::~Dataset() = default;

// The close runs while m_conn is still the connection the rows came from. The table description is
// forgotten, as another database may define the same table differently.
void Dataset::SetConnection(Connection *conn)
{
    if (conn == m_conn)
        return;
    Close();
    m_conn = conn;
    m_tableInfoLoaded = false;
}

void Dataset::SetSQL(const QString &sql)
{
    Close();
    // New text, new parameters: values bound for the old statement must not leak into it
    // (shared scratch queries would otherwise fail with a parameter count mismatch).
    if (sql != m_sql)
        ClearParams();
    m_sql = sql;
    // The same table's columns and key hold for the new text: a look-up reopened with each search
    // does not describe its table again.
    const QString table = detectTable(sql);
    if (table.compare(m_detectedTable, Qt::CaseInsensitive) != 0)
        m_tableInfoLoaded = false;
    m_detectedTable = table;
}

// Names are stored without a leading colon, so ":id" and "id" fill the same slot and the later
// call wins.
void Dataset::SetParam(const QString &name, const QVariant &value)
{
    m_named.insert(name.startsWith(QLatin1Char(':')) ? name.mid(1) : name, value);
}

// Replaces the whole positional list. runQuery throws when named and positional values are both
// present, so changing from one style to the other needs ClearParams first.
void Dataset::SetParams(const QVariantList &values)
{
    m_positional = values;
}

void Dataset::ClearParams()
{
    m_named.clear();
    m_positional.clear();
}

// A table set by hand wins over the detected one, until SetUpdateTable is called with an empty
// name.
QString Dataset::UpdateTable() const
{
    return m_updateTableSet ? m_updateTable : m_detectedTable;
}

void Dataset::SetUpdateTable(const QString &table)
{
    if (!table.isEmpty())
        Dialect::quote(table); // refuses anything that is not a plain identifier
    m_updateTable = table;
    m_updateTableSet = !table.isEmpty();
    m_tableInfoLoaded = false;
}

// Keys set by hand are returned without asking the database; otherwise the table's primary key is
// loaded on demand. The list is empty when the table has no key or cannot be described, for
// example without an open connection.
QStringList Dataset::KeyFields() const
{
    if (!m_keyFieldsSet.isEmpty())
        return m_keyFieldsSet;
    loadTableInfo();
    return m_keyFields;
}

void Dataset::SetKeyFields(const QString &fields)
{
    m_keyFieldsSet = splitNames(fields);
}

void Dataset::loadTableInfo() const
{
    // The description is reused while the connection reports the same schema generation and is
    // read again once that number changes.
    if (m_tableInfoLoaded && m_conn && m_tableInfoGeneration == m_conn->schemaGeneration())
        return;
    m_tableColumns.clear();
    m_keyFields.clear();
    const QString table = UpdateTable();
    // Leaves the lists empty and does not mark the info as loaded, so a later call tries again
    // once there is an open connection and a table.
    if (!m_conn || table.isEmpty() || !m_conn->isOpen()) {
        applyTableColumns();
        return;
    }
    const Connection::TableInfo info = m_conn->tableInfo(table);
    m_tableColumns = info.columnTypes;
    m_keyFields = info.primaryKey;
    m_tableInfoLoaded = true;
    m_tableInfoGeneration = m_conn->schemaGeneration();
    applyTableColumns();
}

void Dataset::applyTableColumns() const
{
    // With no column list at hand the fields count as belonging to the table. Otherwise a result
    // column the table lacks, such as an expression, is marked as outside and isWritten skips it.
    for (const auto &f : m_fields)
        f->m_inTable = m_tableColumns.isEmpty() || m_tableColumns.contains(f->m_name.toLower());
}

// ---------------------------------------------------------------------------------------------
// Fields

Field &Dataset::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw DbError(QStringLiteral("字段序号%1超出范围").arg(index));
    return *m_fields[size_t(index)];
}

Field *Dataset::FindField(const QString &name) const
{
    // Names match without regard to case. An unknown name gives null here, while FieldByName
    // throws.
    return m_fieldByName.value(name.toLower(), nullptr);
}

Field &Dataset::FieldByName(const QString &name) const
{
    if (Field *f = FindField(name))
        return *f;
    throw DbError(QStringLiteral("字段[%1]不存在").arg(name));
}

QStringList Dataset::FieldNames() const
{
    QStringList names;
    names.reserve(FieldCount());
    for (const auto &f : m_fields)
        names << f->Name();
    return names;
}

// Shared by the public Add methods. The dataset must be closed, because loaded rows have one slot
// per existing field and would be too short for a new one.
Field &Dataset::addField(const QString &name, FieldType type, FieldKind kind)
{
    if (Active())
        throw DbError(QStringLiteral("数据集已打开，不能增加字段[%1]").arg(name));
    if (name.trimmed().isEmpty())
        throw DbError(QStringLiteral("字段名不能为空"));
    if (FindField(name))
        throw DbError(QStringLiteral("字段[%1]已存在").arg(name));
    m_fields.push_back(std::unique_ptr<Field>(new Field(this, name, type, kind)));
    reindexFields();
    return *m_fields.back();
}

Field &Dataset::AddField(const QString &name, FieldType type, int size, int scale)
{
    Field &f = addField(name, type, FieldKind::Data);
    f.m_size = size;
    f.m_scale = scale;
    return f;
}

Field &Dataset::AddCalculatedField(const QString &name, FieldType type, int size)
{
    Field &f = addField(name, type, FieldKind::Calculated);
    f.m_size = size;
    return f;
}

Field &Dataset::AddLookupField(const QString &name, const QString &keyFields, Dataset *lookupDataset,
                               const QString &lookupKeyFields, const QString &resultField)
{
    if (!lookupDataset)
        throw DbError(QStringLiteral("查找字段[%1]没有指定数据集").arg(name));
    // The number of names is compared here, but the names themselves are resolved when a value is
    // read, so the fields they refer to may be added later.
    if (splitNames(keyFields).size() != splitNames(lookupKeyFields).size())
        throw DbError(QStringLiteral("查找字段[%1]的关键字段个数不一致").arg(name));
    // Type, size and scale are copied if the result field exists by now. For a lookup dataset that
    // has no such field yet, the type is String.
    const Field *result = lookupDataset->FindField(resultField);
    Field &f = addField(name, result ? result->DataType() : FieldType::String, FieldKind::Lookup);
    f.m_keyFields = keyFields;
    f.m_lookupDataset = lookupDataset;
    f.m_lookupKeyFields = lookupKeyFields;
    f.m_lookupResultField = resultField;
    if (result) {
        f.m_size = result->Size();
        f.m_scale = result->Scale();
    }
    return f;
}

// Must run after m_fields changes: rows are addressed by m_index, and m_fieldByName holds raw
// pointers to the fields. If two names differ in case alone, the earlier field is the one found by
// name.
void Dataset::reindexFields()
{
    m_fieldByName.clear();
    for (size_t i = 0; i < m_fields.size(); ++i) {
        Field *f = m_fields[i].get();
        f->m_index = int(i);
        const QString key = f->m_name.toLower();
        if (!m_fieldByName.contains(key))
            m_fieldByName.insert(key, f);
    }
}

bool Dataset::hasCalculatedFields() const
{
    return std::any_of(m_fields.begin(), m_fields.end(),
                       [](const auto &f) { return f->m_kind == FieldKind::Calculated; });
}

void Dataset::fieldDisplayChanged()
{
    emit fieldsChanged();
}

// ---------------------------------------------------------------------------------------------
// Values

Dataset::Row *Dataset::currentRow() const
{
    // The bounds test covers -1, the cursor of an empty or closed dataset, for which there is no
    // row.
    return m_cursor >= 0 && m_cursor < int(m_view.size()) ? m_view[size_t(m_cursor)] : nullptr;
}

Dataset::Row *Dataset::activeRow() const
{
    // Inside a RowScope the row being filtered or calculated stands in for the cursor's row, so
    // handlers can read fields of rows the cursor is not on.
    return m_scopeRow ? m_scopeRow : currentRow();
}

QVariant Dataset::fieldValue(const Field &field, const Row *row) const
{
    if (!row || field.m_dataset != this)
        return {};
    if (field.m_kind != FieldKind::Lookup)
        return row->values.value(field.m_index);
    // A lookup dataset that is missing or closed makes the field read as null, without an error.
    const Dataset *other = field.m_lookupDataset.data();
    if (!other || !other->Active())
        return {};
    QVariantList keys;
    for (const QString &name : splitNames(field.m_keyFields)) {
        // A key field may be a lookup itself; the recursion resolves it against the same row. One
        // null key part makes the result null without a search.
        const QVariant v = fieldValue(FieldByName(name), row);
        if (isNull(v))
            return {};
        keys << v;
    }
    return other->Lookup(field.m_lookupKeyFields, keys, field.m_lookupResultField);
}

// Reads by view position and leaves the cursor alone, so other rows can be shown during an edit. A
// position outside the view gives null.
QVariant Dataset::ValueAt(int row, const Field &field) const
{
    if (row < 0 || row >= int(m_view.size()))
        return {};
    return fieldValue(field, m_view[size_t(row)]);
}

QString Dataset::DisplayTextAt(int row, const Field &field) const
{
    return convert::displayText(ValueAt(row, field), field.DataType(), field.Scale());
}

// Lookup fields are refused, calculated fields are stored in the active row at once, and data
// fields go through Edit, validation, recalculation and the notifications, in that order.
void Dataset::setFieldValue(Field &field, const QVariant &value)
{
    checkActive();
    if (field.m_kind == FieldKind::Lookup)
        throw DbError(QStringLiteral("字段[%1]是只读的").arg(field.DisplayLabel()));
    // Converted before any state changes, so a value the field cannot hold throws without having
    // started an edit.
    QVariant stored = convert::toStored(value, field.DataType(), field.DisplayLabel());
    if (field.m_kind == FieldKind::Calculated) {
        // Calculated values are set by OnCalcFields and change neither state nor Modified.
        if (Row *row = activeRow())
            row->values[field.m_index] = std::move(stored);
        return;
    }
    // The scope row need not be the cursor's row, while the code below writes to the cursor's row.
    // A data change from inside a handler would therefore hit the wrong record.
    if (m_scopeRow)
        throw DbError(QStringLiteral("计算字段和过滤条件中不能修改字段[%1]").arg(field.DisplayLabel()));
    if (field.m_readOnly || m_readOnly)
        throw DbError(QStringLiteral("字段[%1]是只读的").arg(field.DisplayLabel()));
    // The first write starts the edit by itself. Edit reports a refusal as false, but this method
    // has no result, so the refusal goes on to the caller as Abort.
    if (m_state == DatasetState::Browse && !Edit())
        throw Abort();
    Row *row = currentRow();
    // The new value is in place while OnValidate runs, so the handler can read it through the
    // field. If it throws, the old value returns and m_modified is not set.
    QVariant old = std::exchange(row->values[field.m_index], std::move(stored));
    if (field.OnValidate) {
        try {
            field.OnValidate(field);
        } catch (...) {
            row->values[field.m_index] = std::move(old);
            throw;
        }
    }
    m_modified = true;
    // Calculated fields are refreshed before rowChanged, so listeners see them in step with the
    // new value. OnChange comes last and may set further fields.
    calculate(row);
    emit rowChanged(m_cursor);
    if (field.OnChange)
        field.OnChange(field);
}

void Dataset::calculate(Row *row)
{
    if (!OnCalcFields || !row || !hasCalculatedFields())
        return;
    // The scope points the fields at this row and also makes setFieldValue refuse data fields, so
    // the handler can store calculated values and nothing else through it.
    RowScope scope(*this, row);
    OnCalcFields(*this);
}

// Sized from m_fields as it is now, with unset values for null. Fields must therefore be installed
// before rows are created.
std::unique_ptr<Dataset::Row> Dataset::newRow() const
{
    auto row = std::make_unique<Row>();
    row->values.resize(qsizetype(m_fields.size()));
    return row;
}

// ---------------------------------------------------------------------------------------------
// Open and close

void Dataset::runQuery(const std::function<void(QSqlQuery &)> &read) const
{
    if (!m_positional.isEmpty() && !m_named.isEmpty())
        throw DbError(QStringLiteral("不能同时使用命名参数和位置参数"), m_sql);
    if (!m_named.isEmpty())
        m_conn->read(m_sql, m_named, read);
    else
        m_conn->read(m_sql, m_positional, read);
}

// Turns the result's columns into field descriptions. On SQLite a declared type of the update
// table decides where the name matches, and other columns are left for loadRows to infer; on the
// other engine the driver's type, length and precision are used.
std::vector<Dataset::ResultColumn> Dataset::describe(const QSqlQuery &query)
{
    const QSqlRecord record = query.record();
    const bool sqlite = m_conn->engine() == Engine::SQLite;
    std::vector<ResultColumn> columns;
    columns.reserve(size_t(record.count()));
    QSet<QString> used;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField f = record.field(i);
        ResultColumn c;
        c.name = f.name();
        // A repeated name (two tables' ID in a join) gets a suffix, so each field stays reachable.
        if (used.contains(c.name.toLower())) {
            // Three columns named ID become ID, ID_1 and ID_2. The loop also steps over a suffixed
            // name that an earlier column already has.
            int n = 1;
            while (used.contains(QStringLiteral("%1_%2").arg(c.name).arg(n).toLower()))
                ++n;
            c.name = QStringLiteral("%1_%2").arg(c.name).arg(n);
        }
        used.insert(c.name.toLower());
        // Looked up under the new name, so a joined table's second ID, now ID_1, does not take
        // over the type the update table declares for ID.
        const auto declared = m_tableColumns.constFind(c.name.toLower());
        const bool fromDeclared = sqlite && declared != m_tableColumns.cend()
                                  && typeOfDeclared(declared.value(), c.type, c.size, c.scale);
        if (!fromDeclared) {
            c.type = typeOfMeta(f.metaType().id());
            if (sqlite) {
                c.infer = true;
            } else if (c.type == FieldType::String && f.length() > 0) {
                c.size = f.length();
            } else if (c.type == FieldType::Float && f.precision() >= 0 && f.length() > 0) {
                c.size = f.length();
                c.scale = f.precision();
            }
        }
        columns.push_back(c);
    }
    return columns;
}

// Rebuilds m_fields with the query's columns first, in result order, and the calculated and lookup
// fields after them. loadRows depends on this, as it puts query column i into slot i.
void Dataset::installFields(const std::vector<ResultColumn> &columns)
{
    // Fields of the same name survive a reopen with their settings and handlers.
    std::unordered_map<QString, std::unique_ptr<Field>> oldData;
    std::vector<std::unique_ptr<Field>> others;
    for (auto &f : m_fields) {
        if (f->m_kind == FieldKind::Data)
            oldData.emplace(f->m_name.toLower(), std::move(f));
        else
            others.push_back(std::move(f));
    }
    std::vector<std::unique_ptr<Field>> fields;
    fields.reserve(columns.size() + others.size());
    for (const ResultColumn &c : columns) {
        auto it = oldData.find(c.name.toLower());
        if (it != oldData.end()) {
            std::unique_ptr<Field> f = std::move(it->second);
            oldData.erase(it);
            f->m_name = c.name;
            f->m_type = c.type;
            // Name, type and declared width follow the query, while m_size and m_scale keep what
            // they had. checkWidth falls back on m_declaredWidth, so a size set through AddField
            // does not limit what can be saved.
            f->m_declaredWidth = c.type == FieldType::String ? c.size : 0;
            fields.push_back(std::move(f));
        } else {
            auto f = std::unique_ptr<Field>(new Field(this, c.name, c.type, FieldKind::Data));
            f->m_size = c.size;
            f->m_scale = c.scale;
            f->m_declaredWidth = c.type == FieldType::String ? c.size : 0;
            fields.push_back(std::move(f));
        }
    }
    for (auto &f : others)
        fields.push_back(std::move(f));
    // Data fields that no column claimed are still in oldData and are destroyed on return. A
    // reference to a Field kept from an earlier opening is good only while the query still returns
    // its column.
    m_fields = std::move(fields);
    reindexFields();
    applyTableColumns();
}

// Columns of known type are converted as they arrive. Inferred ones keep the driver's value until
// the last row is in, then get a type and are converted in a second pass.
void Dataset::loadRows(QSqlQuery &query, const std::vector<ResultColumn> &columns)
{
    const int count = int(columns.size());
    std::vector<FieldType> types;
    bool anyInferred = false;
    for (const ResultColumn &c : columns) {
        types.push_back(c.type);
        anyInferred = anyInferred || c.infer;
    }
    std::vector<convert::DateTimeCache> dates(columns.size());
    while (query.next()) {
        auto row = newRow();
        for (int i = 0; i < count; ++i) {
            QVariant v = query.value(i);
            if (isNull(v))
                continue;
            const size_t c = size_t(i);
            if (columns[c].infer)
                row->values[i] = std::move(v);
            else if (types[c] == FieldType::DateTime) {
                const QDateTime dt = dates[c].get(v);
                row->values[i] = dt.isValid() ? QVariant(dt) : QVariant();
            } else
                row->values[i] = canonical(v, types[c]);
        }
        m_rows.push_back(std::move(row));
    }
    // next() returns false at the end and on an error alike. Without this test a read that broke
    // off would pass for a shorter result.
    if (query.lastError().isValid())
        m_conn->fail(query.lastError(), m_sql);
    if (!anyInferred)
        return;

    // SQLite reports no type for expressions and joined columns: decide from what came back.
    for (int i = 0; i < count; ++i) {
        if (!columns[size_t(i)].infer)
            continue;
        FieldType type = types[size_t(i)];
        // Float or Blob from the driver is taken as it stands. For other types the values decide,
        // leaving nulls aside.
        if (type != FieldType::Float && type != FieldType::Blob) {
            // The flags tell which types the values seen so far still allow. 1 and 2 give Integer;
            // 1 and 2.5 drop allInt but keep allNumber and give Float; 1 and "abc" clear all four,
            // end the scan and give String.
            bool any = false, allInt = true, allNumber = true, allDate = true, allBlob = true;
            for (const auto &row : m_rows) {
                const QVariant &v = row->values[i];
                if (isNull(v))
                    continue;
                any = true;
                const int t = v.typeId();
                if (convert::isIntegralType(t)) {
                    allDate = allBlob = false;
                } else if (t == QMetaType::Double) {
                    allInt = allDate = allBlob = false;
                } else if (t == QMetaType::QByteArray) {
                    allInt = allNumber = allDate = false;
                } else {
                    allInt = allNumber = allBlob = false;
                    allDate = allDate && looksLikeStoredDateTime(v.toString());
                }
                if (!allInt && !allNumber && !allDate && !allBlob)
                    break;
            }
            // A column of nothing but nulls keeps the type the driver gave.
            if (any) {
                type = allInt ? FieldType::Integer
                       : allNumber ? FieldType::Float
                       : allDate   ? FieldType::DateTime
                       : allBlob   ? FieldType::Blob
                                   : FieldType::String;
            }
        }
        m_fields[size_t(i)]->m_type = type;
        for (const auto &row : m_rows) {
            QVariant &v = row->values[i];
            if (!isNull(v))
                v = type == FieldType::DateTime ? dates[size_t(i)].get(v) : canonical(v, type);
        }
    }
}

// Does nothing when already open. An Abort from BeforeOpen leaves the dataset closed without an
// error, so a caller that needs rows must test Active afterwards, as Requery does.
void Dataset::Open()
{
    if (Active())
        return;
    if (!m_conn)
        throw DbError(QStringLiteral("数据集没有数据库连接"));
    if (m_sql.trimmed().isEmpty())
        throw DbError(QStringLiteral("数据集没有SQL语句"));
    if (BeforeOpen) {
        try {
            BeforeOpen(*this);
        } catch (const Abort &) {
            return;
        }
    }
    // SQLite results carry no declared types, so the update table's are read first; the main
    // query's rows are then read with no other statement in between.
    if (m_conn->engine() == Engine::SQLite)
        loadTableInfo();
    runQuery([&](QSqlQuery &query) {
        const std::vector<ResultColumn> columns = describe(query);

        // Announced before fields and rows change. The failure path below also sends rowsReset, so
        // listeners are not left waiting inside a reset.
        emit rowsAboutToBeReset();
        try {
            installFields(columns);
            m_rows.clear();
            m_view.clear();
            m_cursor = -1;
            loadRows(query, columns);
            query.finish();
            m_memory = false;
            // Set before the calculation below, because setFieldValue refuses an inactive dataset
            // and OnCalcFields could store nothing.
            m_state = DatasetState::Browse;
            m_modified = false;
            m_editBackup.reset();
            if (OnCalcFields && hasCalculatedFields()) {
                for (const auto &row : m_rows)
                    calculate(row.get());
            }
            // The view is computed after the calculated fields are filled, since filter and sort
            // may read them.
            m_view = computeView();
        } catch (...) {
            // A failure in the fields, the rows, a handler or the sort leaves the dataset closed
            // and empty instead of half loaded.
            m_rows.clear();
            m_view.clear();
            m_state = DatasetState::Inactive;
            m_cursor = -1;
            m_bof = m_eof = true;
            emit rowsReset();
            throw;
        }
    });
    m_cursor = m_view.empty() ? -1 : 0;
    // On an empty result Bof and Eof are both true, so a "while not Eof" loop does not start.
    m_bof = true;
    m_eof = m_view.empty();
    emit rowsReset();
    emit currentRowChanged(m_cursor);
    if (AfterOpen)
        AfterOpen(*this);
    if (!m_view.empty() && AfterScroll)
        AfterScroll(*this);
}

// A pending edit and cached changes not yet applied are dropped, not saved; a caller who wants an
// edit kept must post it first, as Requery does. The view is cleared before the rows because it
// points to them.
void Dataset::Close()
{
    if (!Active())
        return;
    if (BeforeClose) {
        try {
            BeforeClose(*this);
        } catch (const Abort &) {
            return;
        }
    }
    emit rowsAboutToBeReset();
    m_view.clear();
    m_rows.clear();
    m_editBackup.reset();
    m_cursor = -1;
    m_bof = m_eof = true;
    m_state = DatasetState::Inactive;
    m_modified = false;
    emit rowsReset();
    emit currentRowChanged(-1);
    if (AfterClose)
        AfterClose(*this);
}

// Posts the pending edit, reopens and returns to the same position, which need not be the same
// record. From row 8, with 5 rows left, the cursor goes to min(8, 5) = 5. If BeforeClose refuses,
// the dataset stays open and Open returns at once.
void Dataset::Requery()
{
    checkActive();
    if (m_memory)
        throw DbError(QStringLiteral("内存数据集不能重新查询"));
    if (!tryBrowse())
        return;
    const int recNo = RecNo();
    Close();
    Open();
    if (Active() && recNo > 1 && !IsEmpty())
        SetRecNo(qMin(recNo, RecordCount()));
}

// Opens the dataset over fields added beforehand, without a query. m_memory then keeps postCurrent
// and Delete away from the database and makes Requery throw.
void Dataset::CreateDataSet()
{
    Close();
    if (m_fields.empty())
        throw DbError(QStringLiteral("数据集没有定义字段"));
    emit rowsAboutToBeReset();
    m_rows.clear();
    m_view.clear();
    m_editBackup.reset();
    m_memory = true;
    m_state = DatasetState::Browse;
    m_modified = false;
    m_cursor = -1;
    m_bof = m_eof = true;
    emit rowsReset();
    emit currentRowChanged(-1);
    if (AfterOpen)
        AfterOpen(*this);
}

// Drops the rows in memory and stays open. Nothing is deleted from the database, and the delete
// handlers do not run.
void Dataset::EmptyDataSet()
{
    checkActive();
    emit rowsAboutToBeReset();
    m_view.clear();
    m_rows.clear();
    m_editBackup.reset();
    m_state = DatasetState::Browse;
    m_modified = false;
    m_cursor = -1;
    m_bof = m_eof = true;
    emit rowsReset();
    emit currentRowChanged(-1);
}

// ---------------------------------------------------------------------------------------------
// View: filter and sort

std::vector<std::pair<const Field *, bool>> Dataset::sortKeys() const
{
    // Reads "Name desc; City", or the same with commas, into fields and directions. An unknown
    // field or a second word other than asc or desc throws, and SetSort answers that by restoring
    // the previous order.
    std::vector<std::pair<const Field *, bool>> keys;
    QString sortText = m_sort;
    sortText.replace(QLatin1Char(','), QLatin1Char(';'));
    for (const QString &part : sortText.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const Field &f = FieldByName(words.first());
        bool descending = false;
        if (words.size() == 2 && words.at(1).compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0)
            descending = true;
        else if (words.size() > 2
                 || (words.size() == 2 && words.at(1).compare(QLatin1String("asc"), Qt::CaseInsensitive) != 0))
            throw DbError(QStringLiteral("排序方式“%1”无效").arg(part.trimmed()));
        keys.emplace_back(&f, descending);
    }
    return keys;
}

// Returns a new view and leaves m_view alone, so an error in the filter or sort can escape while
// the old view is still whole.
std::vector<Dataset::Row *> Dataset::computeView()
{
    const auto keys = sortKeys();
    std::vector<Row *> view;
    view.reserve(m_rows.size());
    const bool filtering = m_filtered && m_filter;
    for (const auto &row : m_rows) {
        if (row->deleted)
            continue;
        if (filtering) {
            RowScope scope(*this, row.get());
            if (!m_filter(*this))
                continue;
        }
        view.push_back(row.get());
    }
    if (!keys.empty()) {
        // Each row's sort values read once rather than at every comparison.
        const size_t width = keys.size();
        // One flat array, row after row. With 2 sort fields the keys of the row at index 3 lie at
        // 3 * 2 = 6 and at 7. Lookup fields are read through fieldValue, as their own slot is not
        // filled.
        std::vector<convert::SortKey> values;
        values.reserve(view.size() * width);
        for (const Row *row : view)
            for (const auto &[field, descending] : keys)
                values.push_back(convert::sortKey(field->m_kind == FieldKind::Lookup ? fieldValue(*field, row)
                                                                                      : row->values.at(field->m_index)));
        // Positions are sorted rather than rows, so the key array stays where it is. The stable
        // sort leaves rows with equal keys in the order of m_rows.
        std::vector<size_t> order(view.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            for (size_t k = 0; k < width; ++k) {
                // The first field that differs decides, and descending turns the test round. Rows
                // equal in every field give false, as a strict ordering demands.
                const int c = convert::compareKeys(values[a * width + k], values[b * width + k]);
                if (c != 0)
                    return keys[k].second ? c > 0 : c < 0;
            }
            return false;
        });
        std::vector<Row *> sorted;
        sorted.reserve(view.size());
        for (const size_t i : order)
            sorted.push_back(view[i]);
        view = std::move(sorted);
    }
    return view;
}

// keep is the row to stay on; if the new view lacks it, the cursor goes to the first row.
// computeView runs before the first signal, so when it throws, view, cursor and listeners are as
// before.
void Dataset::rebuildView(Row *keep)
{
    std::vector<Row *> view = computeView();
    emit rowsAboutToBeReset();
    m_view = std::move(view);
    const auto it = keep ? std::find(m_view.begin(), m_view.end(), keep) : m_view.end();
    if (it != m_view.end()) {
        m_cursor = int(it - m_view.begin());
        // Bof and Eof report that a move ran into an end, not that the cursor is on the first or
        // last row, so landing on a known row clears both.
        m_bof = m_eof = false;
    } else {
        m_cursor = m_view.empty() ? -1 : 0;
        m_bof = true;
        m_eof = m_view.empty();
    }
    emit rowsReset();
    emit currentRowChanged(m_cursor);
    if (!m_view.empty() && AfterScroll)
        AfterScroll(*this);
}

void Dataset::SetFilter(std::function<bool(Dataset &)> filter)
{
    // The edit is posted first, since the new view may hide the row being edited. If BeforePost
    // refuses, the old filter stays in force.
    if (Active() && m_filtered && !tryBrowse())
        return;
    // The old filter is kept until the new view exists, so one that throws can be taken out again.
    // While filtering is off or the dataset is closed, the new one is stored and used later.
    auto previous = std::exchange(m_filter, std::move(filter));
    if (!Active() || !m_filtered)
        return;
    try {
        rebuildView(currentRow());
    } catch (...) {
        m_filter = std::move(previous);
        throw;
    }
}

void Dataset::SetFiltered(bool filtered)
{
    if (filtered == m_filtered)
        return;
    if (Active() && !tryBrowse())
        return;
    // Set before the rebuild because computeView reads it, and turned back below if the filter
    // throws.
    m_filtered = filtered;
    if (!Active())
        return;
    try {
        rebuildView(currentRow());
    } catch (...) {
        m_filtered = !filtered;
        throw;
    }
}

// An order given while the dataset is closed is stored unchecked. A wrong field name in it then
// makes Open fail, where the view is first computed.
void Dataset::SetSort(const QString &sort)
{
    if (Active() && !tryBrowse())
        return;
    const QString previous = std::exchange(m_sort, sort.trimmed());
    if (!Active()) {
        return;
    }
    try {
        rebuildView(currentRow());
    } catch (...) {
        m_sort = previous;
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// Navigation

void Dataset::checkActive() const
{
    if (!Active())
        throw DbError(QStringLiteral("数据集未打开"));
}

void Dataset::checkWritable() const
{
    if (m_readOnly)
        throw DbError(QStringLiteral("数据集是只读的，不能修改"));
}

// Saves an open edit or insertion. Unlike tryBrowse it lets an Abort through, which insertRow
// needs to treat a refused post like a refused insertion.
void Dataset::checkBrowseMode()
{
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        postCurrent();
}

// False means that BeforePost refused and the caller must give up what it was about to do. Other
// errors, such as an empty required field or a failed write, go on as exceptions.
bool Dataset::tryBrowse()
{
    try {
        checkBrowseMode();
        return true;
    } catch (const Abort &) {
        return false;
    }
}

void Dataset::scrolled()
{
    emit currentRowChanged(m_cursor);
    if (AfterScroll)
        AfterScroll(*this);
}

// Sets Bof at once, unlike Prior, which can land on row 0 and leave it false until a further step.
void Dataset::First()
{
    checkActive();
    if (!tryBrowse())
        return;
    m_cursor = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    scrolled();
}

void Dataset::Last()
{
    checkActive();
    if (!tryBrowse())
        return;
    // An empty view gives 0 - 1 = -1, the cursor for no row.
    m_cursor = int(m_view.size()) - 1;
    m_eof = true;
    m_bof = m_view.empty();
    scrolled();
}

void Dataset::Next()
{
    MoveBy(1);
}

void Dataset::Prior()
{
    MoveBy(-1);
}

// Returns the distance really moved. With 5 rows and the cursor at index 3, MoveBy(4) aims at 7,
// stops at 4, sets Eof and returns 1. Landing exactly on the last row does not set Eof, so a
// "while not Eof ... Next" loop still handles that row.
int Dataset::MoveBy(int distance)
{
    checkActive();
    if (distance == 0 || !tryBrowse())
        return 0;
    if (m_view.empty()) {
        m_bof = m_eof = true;
        return 0;
    }
    const int last = int(m_view.size()) - 1;
    int target = m_cursor;
    if (distance > 0) {
        if (m_eof)
            return 0;
        m_bof = false;
        target = m_cursor + distance;
        if (target > last || target < m_cursor) {
            target = last;
            m_eof = true;
        }
    } else {
        if (m_bof)
            return 0;
        m_eof = false;
        target = m_cursor + distance;
        if (target < 0 || target > m_cursor) {
            target = 0;
            m_bof = true;
        }
    }
    const int moved = target - m_cursor;
    m_cursor = target;
    // A step from the last row sets Eof but moves by 0. The current row is the same, so neither
    // the signal nor AfterScroll is sent.
    if (moved != 0)
        scrolled();
    return moved;
}

// Takes a position counted from 1 and clamps it: with 10 rows, 0 means the first and 99 the tenth.
// If that row is already current, nothing happens and a pending edit stays open.
void Dataset::SetRecNo(int recNo)
{
    checkActive();
    if (m_view.empty())
        return;
    const int target = std::clamp(recNo, 1, int(m_view.size())) - 1;
    if (target == m_cursor || !tryBrowse())
        return;
    m_cursor = target;
    m_bof = m_eof = false;
    scrolled();
}

// Searches the view from top to bottom, so filtered and deleted rows are not found and the first
// match in sort order wins.
int Dataset::findIndex(const QString &fields, const QVariantList &values, LocateOptions options) const
{
    const QStringList names = splitNames(fields);
    if (names.isEmpty() || names.size() != values.size())
        throw DbError(QStringLiteral("查找的字段[%1]与值的个数不一致").arg(fields));
    struct Key
    {
        const Field *field;
        QVariant target;
        bool text;
    };
    std::vector<Key> keys;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const Field &f = FieldByName(names.at(i));
        const FieldType type = f.DataType();
        Key key{&f, {}, type == FieldType::String};
        try {
            // Targets are converted once to the field's storage type, before the loop over the
            // rows.
            key.target = convert::toStored(values.at(i), type, f.DisplayLabel());
        } catch (const DbError &) {
            return -1; // a value the field cannot hold matches no row
        }
        keys.push_back(key);
    }
    const Qt::CaseSensitivity cs = options.testFlag(LocateOption::CaseInsensitive) ? Qt::CaseInsensitive
                                                                                  : Qt::CaseSensitive;
    const bool partial = options.testFlag(LocateOption::PartialKey);
    for (size_t r = 0; r < m_view.size(); ++r) {
        const Row *row = m_view[r];
        bool match = true;
        for (const Key &k : keys) {
            const QVariant v = fieldValue(*k.field, row);
            // A null target matches null cells and nothing else, and a null cell does not match a
            // target that has a value.
            if (isNull(k.target)) {
                match = isNull(v);
            } else if (isNull(v)) {
                match = false;
            } else if (k.text) {
                // The options affect text fields; other types are compared as values. With
                // PartialKey the cell must begin with the target, so "Lum" finds "Lumen".
                const QString a = convert::toText(v), b = k.target.toString();
                match = partial ? a.startsWith(b, cs) : a.compare(b, cs) == 0;
            } else {
                match = convert::sameValue(v, k.target);
            }
            if (!match)
                break;
        }
        if (match)
            return int(r);
    }
    return -1;
}

// When nothing matches the cursor stays where it was, though a pending edit has been posted by
// then.
bool Dataset::Locate(const QString &fields, const QVariantList &values, LocateOptions options)
{
    checkActive();
    if (!tryBrowse())
        return false;
    const int index = findIndex(fields, values, options);
    if (index < 0)
        return false;
    m_cursor = index;
    m_bof = m_eof = false;
    scrolled();
    return true;
}

// Reads from the matching row without moving the cursor or posting, which is what lets lookup
// fields use it while another dataset is being displayed. Several result names give a list in
// their order; one name gives the plain value.
QVariant Dataset::Lookup(const QString &fields, const QVariantList &values, const QString &resultField) const
{
    if (!Active())
        return {};
    const int index = findIndex(fields, values, {});
    const QStringList results = splitNames(resultField);
    if (results.size() > 1) {
        if (index < 0)
            return {};
        QVariantList out;
        for (const QString &name : results)
            out << fieldValue(FieldByName(name), m_view[size_t(index)]);
        return out;
    }
    // Resolved before the index is tested, so a wrong field name throws even when no row matches.
    const Field &result = FieldByName(resultField);
    return index < 0 ? QVariant() : fieldValue(result, m_view[size_t(index)]);
}

// ---------------------------------------------------------------------------------------------
// Editing

bool Dataset::Edit()
{
    checkActive();
    checkWritable();
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        return true;
    // An empty view has no row to edit, so the edit becomes an append.
    if (m_view.empty())
        return insertRow(true);
    try {
        if (BeforeEdit)
            BeforeEdit(*this);
    } catch (const Abort &) {
        return false;
    }
    // A copy of the whole row, its status included. Cancel puts it back, and postCurrent takes
    // from it the values the database still holds.
    m_editBackup = std::make_unique<Row>(*currentRow());
    m_state = DatasetState::Edit;
    m_modified = false;
    if (AfterEdit)
        AfterEdit(*this);
    return true;
}

bool Dataset::Append()
{
    return insertRow(true);
}

bool Dataset::Insert()
{
    return insertRow(false);
}

// The new row goes into m_rows and the view at once and becomes current in Insert state. Giving it
// up must go through discardInsert, which takes it out of both.
bool Dataset::insertRow(bool append)
{
    checkActive();
    checkWritable();
    try {
        checkBrowseMode();
        if (BeforeInsert)
            BeforeInsert(*this);
    } catch (const Abort &) {
        return false;
    }
    std::unique_ptr<Row> row = newRow();
    row->status = RowStatus::Inserted;
    Row *raw = row.get();
    // With the cursor on 2, Insert takes position 2 and pushes the old row to 3; Append takes the
    // size of the view.
    const int at = append || m_cursor < 0 ? int(m_view.size()) : m_cursor;
    auto base = m_rows.end();
    if (!append && m_cursor >= 0) {
        const Row *anchor = m_view[size_t(m_cursor)];
        // Filter and sort make view positions differ from those in m_rows, so the place there is
        // found through the row itself.
        base = std::find_if(m_rows.begin(), m_rows.end(), [anchor](const auto &r) { return r.get() == anchor; });
    }
    m_rows.insert(base, std::move(row));
    emit rowAboutToBeInserted(at);
    m_view.insert(m_view.begin() + at, raw);
    // Kept so that discardInsert can return to the row that was current before.
    m_cursorBeforeInsert = m_cursor;
    m_cursor = at;
    m_bof = m_eof = false;
    m_state = DatasetState::Insert;
    m_modified = false;
    m_editBackup.reset();
    emit rowInserted(at);
    emit currentRowChanged(m_cursor);
    try {
        // The handler can set defaults through the fields because the state is already Insert. If
        // it throws, the new row is taken out again; Abort ends as false, other errors go on.
        if (OnNewRecord)
            OnNewRecord(*this);
        calculate(raw);
    } catch (const Abort &) {
        discardInsert();
        return false;
    } catch (...) {
        discardInsert();
        throw;
    }
    // Defaults do not count as changes. The row is still saved on Post, as postCurrent writes an
    // insertion whether modified or not.
    m_modified = false;
    if (AfterInsert)
        AfterInsert(*this);
    if (AfterScroll)
        AfterScroll(*this);
    return true;
}

// With destroy the row is freed; without it the row stays in m_rows for ApplyUpdates. The cursor
// is not adjusted, so callers must set it before anyone reads the current row.
void Dataset::removeFromView(int index, bool destroy)
{
    emit rowAboutToBeRemoved(index);
    Row *row = m_view[size_t(index)];
    m_view.erase(m_view.begin() + index);
    if (destroy) {
        auto it = std::find_if(m_rows.begin(), m_rows.end(), [row](const auto &r) { return r.get() == row; });
        if (it != m_rows.end())
            m_rows.erase(it);
    }
    emit rowRemoved(index);
}

void Dataset::discardInsert()
{
    removeFromView(m_cursor, true);
    m_state = DatasetState::Browse;
    m_modified = false;
    // After an Insert at 2 the old row slides back from 3 to 2 and is current again. The clamp
    // covers a remembered position beyond the end of the view.
    m_cursor = m_view.empty() ? -1 : std::clamp(m_cursorBeforeInsert, 0, int(m_view.size()) - 1);
    m_bof = m_eof = m_view.empty();
    scrolled();
}

// True also when there is nothing to post. False means that BeforePost refused and the edit is
// still open.
bool Dataset::Post()
{
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        return true;
    try {
        postCurrent();
    } catch (const Abort &) {
        return false;
    }
    return true;
}

// The state changes after the checks and the write have succeeded. A failed post therefore keeps
// the input in Edit or Insert, to be corrected or cancelled.
void Dataset::postCurrent()
{
    if (BeforePost)
        BeforePost(*this);
    Row *row = currentRow();
    // Checked after BeforePost, so the handler can still fill required fields.
    for (const auto &f : m_fields) {
        if (f->m_kind == FieldKind::Data && f->m_required && isNull(row->values[f->m_index]))
            throw DbError(QStringLiteral("[%1]不能为空").arg(f->DisplayLabel()));
    }
    const bool inserting = m_state == DatasetState::Insert;
    if (!m_cached && !m_memory) {
        // An edit that changed nothing costs no statement, while an insertion is written even if
        // no field was set.
        if (inserting || m_modified)
            writeNow(row, inserting);
        row->status = RowStatus::Clean;
        row->original.clear();
    } else if (!m_cached) {
        row->status = RowStatus::Clean;
    } else if (!inserting && m_modified && row->status == RowStatus::Clean) {
        // The first posted change of a clean row saves the values as loaded. Later edits find
        // Modified and leave them: a value changed from 1 to 2 and then to 3 still has 1 as its
        // original. Inserted rows keep their status and need no originals.
        row->original = m_editBackup->values;
        row->status = RowStatus::Modified;
    }
    m_state = DatasetState::Browse;
    m_modified = false;
    m_editBackup.reset();
    if (AfterPost)
        AfterPost(*this);
}

bool Dataset::Cancel()
{
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        return true;
    try {
        if (BeforeCancel)
            BeforeCancel(*this);
    } catch (const Abort &) {
        return false;
    }
    // An insertion is removed altogether. An edit is undone by copying the backup into the same
    // Row object, so the pointer in the view stays valid.
    if (m_state == DatasetState::Insert) {
        discardInsert();
    } else {
        *currentRow() = *m_editBackup;
        m_editBackup.reset();
        m_state = DatasetState::Browse;
        m_modified = false;
        emit rowChanged(m_cursor);
    }
    if (AfterCancel)
        AfterCancel(*this);
    return true;
}

bool Dataset::Delete()
{
    checkActive();
    checkWritable();
    // A row not yet posted is just cancelled, and neither BeforeDelete nor AfterDelete runs for
    // it.
    if (m_state == DatasetState::Insert)
        return Cancel();
    if (m_view.empty())
        throw DbError(QStringLiteral("数据集为空，不能删除"));
    try {
        if (BeforeDelete)
            BeforeDelete(*this);
    } catch (const Abort &) {
        return false;
    }
    Row *row = currentRow();
    // Unposted changes are undone first, so the delete looks for the key that was read and not for
    // one typed since.
    if (m_state == DatasetState::Edit) {
        *row = *m_editBackup;
        m_editBackup.reset();
        m_state = DatasetState::Browse;
        m_modified = false;
        emit rowChanged(m_cursor);
    }
    bool destroy = true;
    if (!m_cached && !m_memory) {
        requireWriteTarget();
        Statements statements(*m_conn);
        WriteTransaction tx(*m_conn);
        // The database comes first: if this throws, the row is still in the view.
        writeDelete(statements, row->values);
        tx.commit();
    } else if (m_cached && row->status != RowStatus::Inserted) {
        row->deleted = true;
        destroy = false;
    }
    const int at = m_cursor;
    const bool wasLast = at == int(m_view.size()) - 1;
    removeFromView(at, destroy);
    if (m_view.empty()) {
        m_cursor = -1;
        m_bof = m_eof = true;
    } else {
        // The next row moves into the freed index. Of rows 0 to 4, deleting 2 leaves the cursor on
        // 2, and deleting 4 moves it to 3.
        m_cursor = qMin(at, int(m_view.size()) - 1);
        m_bof = false;
        // Deleting the last row ends a "while not Eof: delete or Next" loop.
        m_eof = wasLast;
    }
    emit currentRowChanged(m_cursor);
    if (AfterDelete)
        AfterDelete(*this);
    if (!m_view.empty() && AfterScroll)
        AfterScroll(*this);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing back

void Dataset::requireWriteTarget() const
{
    if (!m_conn)
        throw DbError(QStringLiteral("数据集没有数据库连接，不能保存"));
    if (UpdateTable().isEmpty())
        throw DbError(QStringLiteral("数据集没有指定更新表，不能保存"));
    // Sets m_inTable on the fields, so isWritten gives the right answer when the statements are
    // built.
    loadTableInfo();
}

// Positions of the key fields in a row. A table without a key, or a key the dataset does not
// contain, stops the write, as no condition could single out the record.
std::vector<int> Dataset::keyIndexes() const
{
    const QStringList keys = KeyFields();
    if (keys.isEmpty())
        throw DbError(QStringLiteral("表[%1]没有主键，不能保存修改").arg(UpdateTable()));
    std::vector<int> indexes;
    for (const QString &k : keys) {
        const Field *f = FindField(k);
        if (!f || f->m_kind != FieldKind::Data)
            throw DbError(QStringLiteral("主键字段[%1]不在数据集中").arg(k));
        indexes.push_back(f->m_index);
    }
    return indexes;
}

// Builds the condition from the values passed as original, not from edited ones, and appends its
// parameters to params. The placeholders are positional, so parameters that stand earlier in the
// statement must be in the list already.
QString Dataset::keyCondition(const QList<QVariant> &original, QVariantList &params) const
{
    QStringList parts;
    for (const int i : keyIndexes()) {
        const QString column = Dialect::quote(m_fields[size_t(i)]->m_name);
        // In SQL "=" does not match null, so a null key part becomes "is null" and takes no
        // parameter. A null first part and 7 in the second add the single parameter 7.
        if (isNull(original.value(i))) {
            parts << column + QStringLiteral(" is null");
        } else {
            parts << column + QStringLiteral("=?");
            params << original.value(i);
        }
    }
    return parts.join(QStringLiteral(" and "));
}

// Calculated and lookup fields, and result columns the update table does not have, stay out of
// updates and inserts.
bool Dataset::isWritten(const Field &f) const
{
    return f.m_kind == FieldKind::Data && f.m_inTable;
}

// Refuses text that is too long before a statement is sent, with the field's caption in the
// message. The width comes from the installed lookup or else from describe; 0 means no limit.
void Dataset::checkWidth(Statements &st, const Field &field, const QVariant &value) const
{
    if (value.typeId() != QMetaType::QString)
        return;
    auto it = st.columns.find(field.m_index);
    if (it == st.columns.end()) {
        ColumnInfo info;
        if (const ColumnInfoLookup &lookup = columnInfoLookup())
            info = lookup(UpdateTable(), field.m_name);
        if (info.width <= 0)
            info.width = field.m_declaredWidth;
        // PostgreSQL reports names in lower case; the message reads the same on both engines.
        if (info.caption.isEmpty())
            info.caption = field.m_name.toUpper();
        it = st.columns.insert(field.m_index, info);
    }
    const int width = it->width;
    // Reads the string in place without copying it, which is valid because the type was tested at
    // the top.
    const QString &text = *static_cast<const QString *>(value.constData());
    // The size in UTF-16 units is never below the number of characters, so counting is needed just
    // for text that may be too long. With width 4, five units that include one surrogate pair
    // count as 4 and pass.
    if (width > 0 && text.size() > width && characterCount(text) > width)
        throw DbError(QStringLiteral("[%1]不能超过%2个字符！").arg(it->caption).arg(width));
}

void Dataset::writeUpdate(Statements &st, const Row &row, const QList<QVariant> &original)
{
    QStringList sets;
    QVariantList params;
    for (const auto &f : m_fields) {
        const int i = f->m_index;
        // Unchanged columns are not named in the statement, so another user's change to them
        // survives.
        if (!isWritten(*f) || convert::sameValue(row.values.value(i), original.value(i)))
            continue;
        checkWidth(st, *f, row.values.value(i));
        sets << Dialect::quote(f->m_name) + QStringLiteral("=?");
        params << row.values.value(i);
    }
    if (sets.isEmpty())
        return;
    QString where = keyCondition(original, params);
    // The changed columns must also still hold what was read. A quantity read as 5 and set to 7
    // gives "set qty=? where id=? and qty=?" with 7, the key and 5.
    if (m_checkRead) {
        for (const auto &f : m_fields) {
            const int i = f->m_index;
            if (!isWritten(*f) || convert::sameValue(row.values.value(i), original.value(i)))
                continue;
            const QString column = Dialect::quote(f->m_name);
            if (isNull(original.value(i))) {
                where += QStringLiteral(" and ") + column + QStringLiteral(" is null");
            } else {
                where += QStringLiteral(" and ") + column + QStringLiteral("=?");
                params << original.value(i);
            }
        }
    }
    const QString sql = QStringLiteral("update %1 set %2 where %3")
                            .arg(Dialect::quote(UpdateTable()), sets.join(QLatin1Char(',')), where);
    // No row reached means that the key is gone or, with m_checkRead, that a value differs from
    // what was read. The throw keeps the caller from reaching its commit.
    if (st.run(sql, params).affected == 0)
        throw DbError(m_checkRead ? kStaleRecordText : conflictText(), sql);
}

void Dataset::writeDelete(Statements &st, const QList<QVariant> &original)
{
    QVariantList params;
    const QString sql = QStringLiteral("delete from %1 where %2")
                            .arg(Dialect::quote(UpdateTable()), keyCondition(original, params));
    if (st.run(sql, params).affected == 0)
        throw DbError(conflictText(), sql);
}

// Inserts one row and reports in identityIndex the slot its new id belongs to, or -1. The row is
// not changed here: callers store the id after their commit, so a failed write does not leave an
// id in it.
QVariant Dataset::writeInsert(Statements &st, const Row &row, int *identityIndex)
{
    *identityIndex = -1;
    QStringList columns, marks;
    QVariantList params;
    for (const auto &f : m_fields) {
        const int i = f->m_index;
        // Null fields are not named, so the column defaults of the database apply to them.
        if (!isWritten(*f) || i == row.identityField || isNull(row.values.value(i)))
            continue;
        checkWidth(st, *f, row.values.value(i));
        columns << Dialect::quote(f->m_name);
        marks << QStringLiteral("?");
        params << row.values.value(i);
    }
    const QString table = Dialect::quote(UpdateTable());
    // A row with no values still needs a statement, and "default values" is the form both engines
    // accept for it.
    const QString sql = columns.isEmpty()
                            ? QStringLiteral("insert into %1 default values").arg(table)
                            : QStringLiteral("insert into %1(%2) values(%3)")
                                  .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    // An integer key left empty is an identity: fetch the value the database gave it.
    const Field *key = nullptr;
    if (const QStringList keys = KeyFields(); keys.size() == 1)
        key = FindField(keys.first());
    // A key that is no integer, or that has a value of its own, is not an identity. A value in the
    // slot named by identityField came from an earlier apply and does not count as the row's own.
    if (key && (key->DataType() != FieldType::Integer
                || (!isNull(row.values.value(key->m_index)) && row.identityField != key->m_index)))
        key = nullptr;
    const Statements::Ran ran = st.run(sql, params, key != nullptr);
    if (!key)
        return {};
    const QVariant &id = ran.insertId;
    if (isNull(id))
        return {};
    *identityIndex = key->m_index;
    return QVariant(qlonglong(id.toLongLong()));
}

// Writes the posted row in one transaction. The inner braces end it and release the statements
// before the row takes its id and handlers run.
void Dataset::writeNow(Row *row, bool inserting)
{
    requireWriteTarget();
    int identity = -1;
    QVariant id;
    {
        Statements statements(*m_conn);
        WriteTransaction tx(*m_conn);
        if (inserting)
            id = writeInsert(statements, *row, &identity);
        else
            writeUpdate(statements, *row, m_editBackup->values);
        tx.commit();
    }
    // Calculated fields may depend on the new id, so they are computed again before the row is
    // announced.
    if (identity >= 0) {
        row->values[identity] = id;
        calculate(row);
        emit rowChanged(m_cursor);
    }
}

// Switching caching off is refused while changes wait, because ApplyUpdates treats a dataset
// without caching as having none pending and would not write them.
void Dataset::SetCachedUpdates(bool cached)
{
    if (cached == m_cached)
        return;
    if (!cached && UpdatesPending())
        throw DbError(QStringLiteral("还有未保存的修改，不能取消缓存更新"));
    m_cached = cached;
}

// An open insertion counts even when untouched, since posting it would add a row. An open edit
// counts once a field has changed.
bool Dataset::UpdatesPending() const
{
    if (!Active() || !m_cached)
        return false;
    if (m_state == DatasetState::Insert || (m_state == DatasetState::Edit && m_modified))
        return true;
    return std::any_of(m_rows.begin(), m_rows.end(), [](const auto &r) {
        return r->deleted || r->status != RowStatus::Clean;
    });
}

namespace {

// Rows one statement writes at most: a few statements for a large apply, and well within both
// engines' limits on bound parameters.
constexpr int kBatchRows = 500;
// Update shapes (sets of changed columns) collected at once before they are written.
constexpr size_t kBatchShapes = 32;

} // namespace

// Cached changes written many rows to a statement. Deletes go first, then updates and inserts
// in row order, as one row at a time would write them, except that the updates between two
// inserts are grouped by the columns they change (they touch distinct rows and leave every key
// as it is, so their order cannot matter). A batch of updates or deletes must reach every one of
// its rows, else one of them was changed or deleted by another: the conflict a single row's
// statement reports. What a batch cannot carry takes the single-row statement, after everything
// before it is written: a key that changes or is null, a key that is not the table's primary key,
// a type the dialect cannot name, a row that is alone in its batch.
class Dataset::Batch
{
public:
    // An id the database gave to a row. It is held back here until ApplyUpdates has committed and
    // can store it.
    struct Filled
    {
        Row *row;
        int field;
        QVariant value;
    };

    Batch(Dataset &ds, Statements &st) : m_ds(ds), m_st(st), m_dialect(ds.m_conn->dialect())
    {
        m_limit = qMax(1, ds.m_conn->parameterLimit());
        m_marks.resize(ds.m_fields.size());
        for (const auto &f : ds.m_fields) {
            if (ds.isWritten(*f))
                m_marks[size_t(f->m_index)] = m_dialect.typedParameter(ds.m_tableColumns.value(f->m_name.toLower()));
        }
        const QStringList keys = ds.KeyFields();
        QStringList primary;
        for (const QString &k : ds.m_keyFields)
            primary << k.toLower();
        // A batch is matched by key and judged by the number of rows it reached, so the key in use
        // must be the table's primary key: the same number of fields here, and each of them found
        // in it below.
        m_keyed = !keys.isEmpty() && keys.size() == primary.size();
        for (const QString &k : keys) {
            const Field *f = ds.FindField(k);
            if (!f || f->m_kind != FieldKind::Data || !primary.contains(k.toLower())
                || m_marks[size_t(f->m_index)].isEmpty()) {
                m_keyed = false;
                break;
            }
            m_keys.push_back(f->m_index);
            m_keyNames << f->m_name;
            m_keyMarks << m_marks[size_t(f->m_index)];
        }
        if (keys.size() == 1) {
            const Field *f = ds.FindField(keys.first());
            if (f && f->DataType() == FieldType::Integer)
                m_identity = f->m_index;
        }
    }

    // A row whose key changed is written as a delete and an insert, so that keys shifted among
    // the rows (lines renumbered by position) never meet a key another row still holds.
    bool movesKey(const Row &row) const
    {
        // With a single integer key m_identity is set, and a changed key is written as an ordinary
        // update instead.
        if (!m_keyed || m_identity >= 0 || nullKey(row.original))
            return false;
        for (const int k : m_keys)
            if (!convert::sameValue(row.values.value(k), row.original.value(k)))
                return true;
        return false;
    }

    // The batch keeps a pointer to values until it is flushed, so the list must live that long.
    // ApplyUpdates passes lists owned by rows that stay in m_rows meanwhile.
    void remove(const QList<QVariant> &values)
    {
        if (!m_keyed || nullKey(values)) {
            flushDeletes();
            m_ds.writeDelete(m_st, values);
            return;
        }
        if (!admit(m_deletes, values)) {
            flushDeletes();
            admit(m_deletes, values);
        }
        for (const int k : m_keys)
            m_deletes.params << values.value(k);
        m_deletes.deleted.push_back(&values);
        if (int(m_deletes.deleted.size()) >= rowsPerBatch(int(m_keys.size())))
            flushDeletes();
    }

    void update(Row &row)
    {
        std::vector<int> columns;
        // Checked rows take the single-row statement, which compares what was read.
        bool alone = !m_keyed || nullKey(row.original) || m_ds.m_checkRead;
        for (const auto &f : m_ds.m_fields) {
            const int i = f->m_index;
            if (!m_ds.isWritten(*f) || convert::sameValue(row.values.value(i), row.original.value(i)))
                continue;
            columns.push_back(i);
            if (m_marks[size_t(i)].isEmpty() || std::find(m_keys.begin(), m_keys.end(), i) != m_keys.end())
                alone = true;
        }
        if (columns.empty())
            return;
        if (alone) {
            flush();
            m_ds.writeUpdate(m_st, row, row.original);
            return;
        }
        // Earlier insertions go out before this update, and insert flushes the updates in the same
        // way. Updates and insertions are therefore not pending together, and row order is kept
        // between them.
        flushInserts();
        auto group = std::find_if(m_updates.begin(), m_updates.end(),
                                  [&columns](const Pending &p) { return p.columns == columns; });
        if (group == m_updates.end()) {
            // Flushing empties m_updates and push_back may move it, so group is set again only
            // after both.
            if (m_updates.size() >= kBatchShapes)
                flushUpdates();
            m_updates.push_back(Pending{});
            group = m_updates.end() - 1;
            group->columns = columns;
        }
        for (const int i : columns)
            m_ds.checkWidth(m_st, *m_ds.m_fields[size_t(i)], row.values.value(i));
        // Two rows with the same key would count twice in n but might reach one record, which
        // would look like a conflict. The group is written first; flushUpdate clears its keys but
        // leaves its columns, so the row can then be admitted.
        if (!admit(*group, row.original)) {
            flushUpdate(*group);
            admit(*group, row.original);
        }
        // Per row the key comes first and the changed columns follow, the order in which
        // flushUpdate lists the marks.
        for (const int k : m_keys)
            group->params << row.original.value(k);
        for (const int i : columns)
            group->params << row.values.value(i);
        group->rows.push_back(&row);
        if (int(group->rows.size()) >= rowsPerBatch(int(m_keys.size() + columns.size())))
            flushUpdate(*group);
    }

    void insert(Row &row)
    {
        flushUpdates();
        std::vector<int> columns;
        for (const auto &f : m_ds.m_fields) {
            const int i = f->m_index;
            if (m_ds.isWritten(*f) && i != row.identityField && !isNull(row.values.value(i)))
                columns.push_back(i);
        }
        // An integer key left empty is an identity, read back for the row.
        const bool identity = m_identity >= 0
                              && (isNull(row.values.value(m_identity)) || row.identityField == m_identity);
        // One statement has one list of columns. Rows that set (a, b), (a, b) and (a) go out as a
        // batch of two, and the third starts another. A row that needs its id read back is kept
        // apart from those that do not.
        if (!m_inserts.rows.empty() && (m_inserts.columns != columns || m_inserts.identity != identity))
            flushInserts();
        // A row with nothing to write takes the single-row statement. Earlier insertions are
        // already out by now, as their column list is not empty and so differed above.
        if (columns.empty()) {
            insertAlone(row);
            return;
        }
        for (const int i : columns)
            m_ds.checkWidth(m_st, *m_ds.m_fields[size_t(i)], row.values.value(i));
        m_inserts.columns = columns;
        m_inserts.identity = identity;
        for (const int i : columns)
            m_inserts.params << row.values.value(i);
        m_inserts.rows.push_back(&row);
        if (int(m_inserts.rows.size()) >= rowsPerBatch(int(columns.size())))
            flushInserts();
    }

    // Must be called before the batch goes out of scope: the destructor writes nothing, and rows
    // still collected would be lost without an error.
    void flush()
    {
        flushDeletes();
        flushUpdates();
        flushInserts();
    }

    std::vector<Filled> filled;

private:
    struct Pending
    {
        std::vector<int> columns;
        QVariantList params;
        std::vector<Row *> rows;
        std::vector<const QList<QVariant> *> deleted;
        // The keys in the batch: a row met twice (a query that repeats it) goes to the next one.
        QSet<QString> keys;
        bool identity = false;

        // columns and identity stay, so a flushed update group can take more rows of the same
        // shape; insert sets both again for itself.
        void clear()
        {
            params.clear();
            rows.clear();
            deleted.clear();
            keys.clear();
        }
    };

    // With a limit of 999 and 4 parameters a row, 999 / 4 gives 249 rows; with 1 parameter
    // kBatchRows caps it at 500. At least one row is allowed, however many columns it has.
    int rowsPerBatch(int paramsPerRow) const
    {
        return qBound(1, m_limit / qMax(1, paramsPerRow), kBatchRows);
    }

    // Such rows go to the single-row statement, whose condition can say "is null".
    bool nullKey(const QList<QVariant> &values) const
    {
        return std::any_of(m_keys.begin(), m_keys.end(), [&values](int k) { return isNull(values.value(k)); });
    }

    // Notes the row's key in the batch; false when it is there already.
    bool admit(Pending &p, const QList<QVariant> &values) const
    {
        // The separator keeps composite keys apart: without it (1, 23) and (12, 3) would both read
        // 123.
        QString key;
        for (const int k : m_keys) {
            key += values.value(k).toString();
            key += QChar(0x1f);
        }
        if (p.keys.contains(key))
            return false;
        p.keys.insert(key);
        return true;
    }

    QStringList names(const std::vector<int> &fields) const
    {
        QStringList out;
        for (const int i : fields)
            out << m_ds.m_fields[size_t(i)]->m_name;
        return out;
    }

    void insertAlone(Row &row)
    {
        int field = -1;
        QVariant id = m_ds.writeInsert(m_st, row, &field);
        if (field >= 0)
            filled.push_back({&row, field, id});
    }

    void flushDeletes()
    {
        const int n = int(m_deletes.deleted.size());
        if (n == 1) {
            m_ds.writeDelete(m_st, *m_deletes.deleted.front());
        } else if (n > 1) {
            // The statement cannot tell which key was not found, only that fewer than n rows were
            // reached. That is enough, as the throw comes before the commit.
            const QString sql = m_dialect.deleteRows(m_ds.UpdateTable(), m_keyNames, m_keyMarks, n);
            if (m_st.run(sql, m_deletes.params).affected < n)
                throw DbError(conflictText(), sql);
        }
        m_deletes.clear();
    }

    void flushUpdate(Pending &p)
    {
        const int n = int(p.rows.size());
        if (n == 1) {
            m_ds.writeUpdate(m_st, *p.rows.front(), p.rows.front()->original);
        } else if (n > 1) {
            QStringList marks = m_keyMarks;
            for (const int i : p.columns)
                marks << m_marks[size_t(i)];
            const QString sql = m_dialect.updateRows(m_ds.UpdateTable(), m_keyNames, names(p.columns), marks, n);
            if (m_st.run(sql, p.params).affected < n)
                throw DbError(conflictText(), sql);
        }
        p.clear();
    }

    void flushUpdates()
    {
        for (Pending &p : m_updates)
            flushUpdate(p);
        m_updates.clear();
    }

    void flushInserts()
    {
        const int n = int(m_inserts.rows.size());
        if (n == 1) {
            insertAlone(*m_inserts.rows.front());
        } else if (n > 1) {
            const QString table = m_ds.UpdateTable();
            const QStringList columns = names(m_inserts.columns);
            if (!m_inserts.identity) {
                m_st.run(m_dialect.insertRows(table, columns, n), m_inserts.params);
            } else {
                const QString key = m_ds.m_fields[size_t(m_identity)]->m_name;
                const QVariantList ids = m_st.returned(m_dialect.insertRows(table, columns, n, key), m_inserts.params);
                // Pairs id r with row r, so it relies on the ids coming back in the order of the
                // inserted rows. The two bounds cover a list that is shorter or longer than the
                // batch.
                for (qsizetype r = 0; r < ids.size() && r < n; ++r) {
                    if (!isNull(ids.at(r)))
                        filled.push_back({m_inserts.rows[size_t(r)], m_identity, QVariant(qlonglong(ids.at(r).toLongLong()))});
                }
            }
        }
        m_inserts.clear();
    }

    Dataset &m_ds;
    Statements &m_st;
    const Dialect &m_dialect;
    int m_limit = 1;
    // Each written field's placeholder in a values list; empty where it cannot be batched.
    std::vector<QString> m_marks;
    bool m_keyed = false;
    std::vector<int> m_keys;
    QStringList m_keyNames;
    QStringList m_keyMarks;
    // Stays -1 unless the key is one integer field, the case in which the database may assign the
    // value.
    int m_identity = -1;
    Pending m_deletes;
    std::vector<Pending> m_updates;
    Pending m_inserts;
};

// Writes the cached changes in one transaction. With commit false the row marks stay, so a caller
// whose surrounding transaction fails can apply again or cancel, and one that succeeds calls
// CommitUpdates.
bool Dataset::ApplyUpdates(bool commit)
{
    checkActive();
    if (!tryBrowse())
        return false;
    // Tested before the other checks, so a memory dataset with nothing pending gives true instead
    // of an error.
    if (!UpdatesPending())
        return true;
    if (m_memory)
        throw DbError(QStringLiteral("内存数据集不能保存到数据库"));
    requireWriteTarget();

    std::vector<Batch::Filled> filled;
    {
        // Declared before the transaction so that statements are released after the rollback.
        Statements statements(*m_conn);
        WriteTransaction tx(*m_conn);
        Batch batch(*this, statements);
        for (const auto &row : m_rows) {
            // Deleted rows are found by the key as loaded. A row that moves its key is deleted
            // here under the old one and inserted in the second pass under the new one.
            if (row->deleted)
                batch.remove(row->status == RowStatus::Modified ? row->original : row->values);
            else if (row->status == RowStatus::Modified && batch.movesKey(*row))
                batch.remove(row->original);
        }
        // The deletes must be out before the second pass, where an insertion may use a key they
        // have released.
        batch.flush();
        for (const auto &row : m_rows) {
            if (row->deleted)
                continue;
            // Gives the same answer as in the first pass, because no row is changed before the
            // commit. Otherwise a row could be deleted and not inserted again.
            if (row->status == RowStatus::Modified && batch.movesKey(*row))
                batch.insert(*row);
            else if (row->status == RowStatus::Modified)
                batch.update(*row);
            else if (row->status == RowStatus::Inserted)
                batch.insert(*row);
        }
        batch.flush();
        filled = std::move(batch.filled);
        tx.commit();
    }

    if (!filled.empty()) {
        // View positions are collected once instead of searching for each row. A row hidden by the
        // filter has none, so it receives its id without a signal.
        QHash<const Row *, int> visible;
        for (size_t i = 0; i < m_view.size(); ++i)
            visible.insert(m_view[i], int(i));
        for (const Batch::Filled &f : filled) {
            f.row->values[f.field] = f.value;
            // Marks the value as given under a transaction that may still fail. commitCache or
            // CancelUpdates clears the mark.
            f.row->identityField = f.field;
            calculate(f.row);
            if (const auto it = visible.constFind(f.row); it != visible.cend())
                emit rowChanged(it.value());
        }
    }
    if (commit)
        commitCache();
    return true;
}

// Accepts the current values as those of the database. Deleted rows have left m_view already, so
// freeing them leaves no pointer to them there.
void Dataset::commitCache()
{
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), [](const auto &r) { return r->deleted; }),
                 m_rows.end());
    for (const auto &row : m_rows) {
        // A row still being entered has not been written and must keep its Inserted mark.
        if (m_state == DatasetState::Insert && row.get() == currentRow())
            continue;
        row->status = RowStatus::Clean;
        row->original.clear();
        row->identityField = -1;
    }
}

// The second half of ApplyUpdates(false), for a caller that commits the surrounding transaction
// itself. It writes nothing.
void Dataset::CommitUpdates()
{
    if (Active())
        commitCache();
}

void Dataset::CancelUpdates()
{
    if (!Active())
        return;
    // The open edit or insertion is undone first, so the loop deals with posted rows. If
    // BeforeCancel refuses, the cached changes stay too.
    if (!Cancel())
        return;
    Row *keep = currentRow();
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        Row &row = **it;
        // Rows added since the load have nothing to return to and are freed. If the current row is
        // one of them, keep is cleared and the cursor goes to the first row.
        if (row.status == RowStatus::Inserted) {
            if (it->get() == keep)
                keep = nullptr;
            it = m_rows.erase(it);
            continue;
        }
        // Originals exist for Modified rows; for others the list is empty, and copying it would
        // wipe the values. A row that was merely deleted keeps its values and loses the mark
        // below.
        if (row.status == RowStatus::Modified)
            row.values = row.original;
        row.original.clear();
        row.status = RowStatus::Clean;
        row.deleted = false;
        row.identityField = -1;
        calculate(&row);
        ++it;
    }
    try {
        rebuildView(keep);
    } catch (...) {
        // The old view may hold dropped rows: show every row rather than keep it.
        emit rowsAboutToBeReset();
        m_view.clear();
        for (const auto &row : m_rows)
            m_view.push_back(row.get());
        m_cursor = m_view.empty() ? -1 : 0;
        m_bof = true;
        m_eof = m_view.empty();
        emit rowsReset();
        emit currentRowChanged(m_cursor);
        throw;
    }
}

} // namespace lumora::db
