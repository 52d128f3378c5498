#pragma once

#include "platform/db/error.h"
#include "platform/db/field.h"

#include <QFlags>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class QSqlQuery;

namespace lumora::db {

class Connection;

// What the layer holding the schema knows of a table's column: its text width in characters
// (0: no sized text column, or not known) and the caption messages name it by (empty: its name).
struct ColumnInfo
{
    int width = 0;
    QString caption;
};
using ColumnInfoLookup = std::function<ColumnInfo(const QString &table, const QString &column)>;
// Installed once by the layer above; without it texts are checked against the width the
// database declares, under the column's name in upper case.
void SetColumnInfoLookup(ColumnInfoLookup lookup);

// The refusal of an update whose changed columns another user wrote since they were read.
inline const QString kStaleRecordText = QStringLiteral("该记录已被其他用户修改，请重新打开后再试！");

enum class DatasetState { Inactive, Browse, Edit, Insert };

enum class LocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(LocateOptions)

// A query's rows held in memory, with the record-at-a-time interface forms are written against
// (Delphi's dataset names and semantics): typed fields, navigation, locate, filter, sort, editing
// with states and events, calculated and look-up fields, and writing back to the update table.
//
// Writing back: without cached updates, Post and Delete write at once, each in a Transaction
// that joins an open one. With cached updates, changes stay in the cache until ApplyUpdates.
// Updates write only the columns that changed and find the row by its original key; a row the
// update or delete does not reach is a conflict ("记录已被其他用户修改或删除"). Inserts write the columns that
// are not null; a single integer key left null is read back from the identity. Calculated and
// look-up fields, and columns the update table does not have, are never written. A dataset with
// no update table (a join) can still be edited with cached updates that are never applied.
// A text wider than its column (counted in characters) is refused before its statement, with
// DbError "[caption]不能超过n个字符！", on both engines alike: SQLite would store it whole.
//
// Memory datasets (AddField + CreateDataSet) behave the same except that nothing is written.
//
// Filter and sort are applied when they are set and when the dataset opens; a posted row keeps
// its place until then. Every Before* handler may throw Abort: the operation returns false and
// nothing changes. Leaving a row in Edit or Insert state posts it; when that post is refused with
// Abort the cursor stays. Close discards an unposted edit.
class Dataset : public QObject
{
    Q_OBJECT

public:
    using Event = std::function<void(Dataset &)>;

    explicit Dataset(Connection *conn = nullptr, QObject *parent = nullptr);
    ~Dataset() override;

    void SetConnection(Connection *conn);
    Connection *GetConnection() const { return m_conn; }

    // SQL and parameters: named (:name) or positional (?), not both. SetSQL closes the dataset;
    // new text drops the parameters set for the old one.
    void SetSQL(const QString &sql);
    const QString &SQL() const { return m_sql; }
    void SetParam(const QString &name, const QVariant &value);
    void SetParams(const QVariantList &values);
    void ClearParams();

    // Loads every row. A BeforeOpen that throws Abort leaves the dataset closed.
    void Open();
    void Close();
    bool Active() const { return m_state != DatasetState::Inactive; }
    // Reopens with the same SQL and parameters and returns to the same RecNo where possible.
    // Unapplied cached changes are dropped.
    void Requery();

    // The table written back: detected from "select ... from <table> [alias] ..." (one table,
    // no join, grouping or union), or set explicitly. Empty when the dataset cannot be written.
    QString UpdateTable() const;
    void SetUpdateTable(const QString &table);
    // The update table's primary key unless set ("ID;XH").
    QStringList KeyFields() const;
    void SetKeyFields(const QString &fields);

    int FieldCount() const { return int(m_fields.size()); }
    Field &Fields(int index) const;
    // Case-insensitive; throws DbError "字段[NAME]不存在".
    Field &FieldByName(const QString &name) const;
    Field *FindField(const QString &name) const;
    QStringList FieldNames() const;

    // Field definitions, while the dataset is closed. Data fields of a query come from its record;
    // AddField defines the columns of a memory dataset.
    Field &AddField(const QString &name, FieldType type, int size = 0, int scale = 0);
    // Filled by OnCalcFields; never written to the database.
    Field &AddCalculatedField(const QString &name, FieldType type, int size = 0);
    // Value = lookupDataset->Lookup(lookupKeyFields, values of keyFields, resultField); read-only.
    Field &AddLookupField(const QString &name, const QString &keyFields, Dataset *lookupDataset,
                          const QString &lookupKeyFields, const QString &resultField);
    // Opens a memory dataset over the defined fields, empty.
    void CreateDataSet();
    // Drops every row from the cache (nothing is written).
    void EmptyDataSet();

    // Navigation. RecNo is 1-based within the rows the filter lets through; 0 when empty.
    void First();
    void Next();
    void Prior();
    void Last();
    int MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    int RecNo() const { return m_cursor + 1; }
    void SetRecNo(int recNo);
    int RecordCount() const { return int(m_view.size()); }
    bool IsEmpty() const { return m_view.empty(); }

    // fields "A;B" with one value each; moves to the first match among the visible rows.
    bool Locate(const QString &fields, const QVariantList &values, LocateOptions options = {});
    // The result field ("A;B" gives a QVariantList) of the first match, without moving; null when
    // nothing matches.
    QVariant Lookup(const QString &fields, const QVariantList &values, const QString &resultField) const;

    // The predicate reads the row being tested through the dataset's fields.
    void SetFilter(std::function<bool(Dataset &)> filter);
    void SetFiltered(bool filtered);
    bool Filtered() const { return m_filtered; }
    // "A;B DESC": stable, numbers numerically, text by code point, null lowest. Empty: loaded order.
    void SetSort(const QString &sort);
    const QString &Sort() const { return m_sort; }

    // Editing. Setting a field's value in Browse state calls Edit() itself (Delphi raises there).
    // Edit on an empty dataset appends; Delete in Insert state cancels the new row and in Edit
    // state discards the edit before deleting. A failed write leaves the row in its state.
    DatasetState State() const { return m_state; }
    bool Edit();
    bool Append();
    bool Insert();
    bool Delete();
    bool Post();
    bool Cancel();
    bool Modified() const { return m_modified; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }

    void SetCachedUpdates(bool cached);
    bool CachedUpdates() const { return m_cached; }
    // Changes not yet applied, including a modified row not yet posted.
    bool UpdatesPending() const;
    // Writes deletes, then updates and inserts in row order, in one transaction (joining an open
    // one), many rows to a statement (see Batch in the source). On failure everything is rolled
    // back and the pending changes stay as they were.
    // With commitCache=false the changes stay pending until CommitUpdates(), so a caller can
    // commit its own outer transaction first. Returns false when posting the current row was
    // refused with Abort.
    // Without cached updates it only posts the current row.
    bool ApplyUpdates(bool commitCache = true);
    void CommitUpdates();
    // A record edited in a dialog: an update also requires that every column it changes still
    // holds the value read, so that an edit saved meanwhile by another is never overwritten.
    // A row that no longer does is refused with kStaleRecordText and nothing is written.
    void SetCheckReadValues(bool check) { m_checkRead = check; }
    bool CheckReadValues() const { return m_checkRead; }
    // Restores the original values, drops inserted rows and brings back deleted ones.
    void CancelUpdates();

    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    // Row-indexed reads for views (row is 0-based, as RecNo() - 1); the cursor does not move.
    QVariant ValueAt(int row, const Field &field) const;
    QString DisplayTextAt(int row, const Field &field) const;

    Event BeforeOpen;
    Event AfterOpen;
    Event BeforeClose;
    Event AfterClose;
    Event OnNewRecord;
    Event BeforeInsert;
    Event AfterInsert;
    Event BeforeEdit;
    Event AfterEdit;
    Event BeforePost;
    Event AfterPost;
    Event BeforeDelete;
    Event AfterDelete;
    Event BeforeCancel;
    Event AfterCancel;
    Event AfterScroll;
    Event OnCalcFields;

signals:
    void rowsAboutToBeReset();
    void rowsReset();
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void currentRowChanged(int row);
    // Visible, DisplayLabel or Scale of a field changed.
    void fieldsChanged();

private:
    friend class Field;
    struct Row;
    struct Statements;
    struct ResultColumn;
    class Batch;
    class RowScope;

    Row *currentRow() const;
    Row *activeRow() const;
    QVariant fieldValue(const Field &field, const Row *row) const;
    void setFieldValue(Field &field, const QVariant &value);
    void fieldDisplayChanged();

    void checkActive() const;
    void checkWritable() const;
    void checkBrowseMode();
    bool tryBrowse();
    void postCurrent();
    bool insertRow(bool append);
    void removeFromView(int index, bool destroy);
    void discardInsert();
    void calculate(Row *row);
    bool hasCalculatedFields() const;
    std::unique_ptr<Row> newRow() const;
    void scrolled();

    void runQuery(const std::function<void(QSqlQuery &)> &read) const;
    void loadTableInfo() const;
    void applyTableColumns() const;
    std::vector<ResultColumn> describe(const QSqlQuery &query);
    void installFields(const std::vector<ResultColumn> &columns);
    void reindexFields();
    Field &addField(const QString &name, FieldType type, FieldKind kind);
    void loadRows(QSqlQuery &query, const std::vector<ResultColumn> &columns);
    std::vector<Row *> computeView();
    void rebuildView(Row *keep);
    std::vector<std::pair<const Field *, bool>> sortKeys() const;
    int findIndex(const QString &fields, const QVariantList &values, LocateOptions options) const;

    void requireWriteTarget() const;
    std::vector<int> keyIndexes() const;
    QString keyCondition(const QList<QVariant> &original, QVariantList &params) const;
    bool isWritten(const Field &field) const;
    void checkWidth(Statements &st, const Field &field, const QVariant &value) const;
    void writeNow(Row *row, bool inserting);
    void writeUpdate(Statements &st, const Row &row, const QList<QVariant> &original);
    void writeDelete(Statements &st, const QList<QVariant> &original);
    QVariant writeInsert(Statements &st, const Row &row, int *identityIndex);
    void commitCache();

    Connection *m_conn = nullptr;
    QString m_sql;
    QVariantMap m_named;
    QVariantList m_positional;

    QString m_detectedTable;
    QString m_updateTable;
    bool m_updateTableSet = false;
    QStringList m_keyFieldsSet;
    // The update table's columns (lower-case name -> declared type) and primary key, read from
    // the catalogue once per SQL: on Open for SQLite (types), when first needed for PostgreSQL.
    mutable QHash<QString, QString> m_tableColumns;
    mutable QStringList m_keyFields;
    mutable bool m_tableInfoLoaded = false;
    mutable int m_tableInfoGeneration = 0;

    std::vector<std::unique_ptr<Field>> m_fields;
    QHash<QString, Field *> m_fieldByName; // lower-case name

    std::vector<std::unique_ptr<Row>> m_rows; // loaded order, cached deletions included
    std::vector<Row *> m_view;                // visible rows in filter and sort order
    int m_cursor = -1;
    bool m_bof = true;
    bool m_eof = true;

    DatasetState m_state = DatasetState::Inactive;
    bool m_modified = false;
    bool m_memory = false;
    bool m_readOnly = false;
    bool m_cached = false;
    bool m_checkRead = false;
    std::unique_ptr<Row> m_editBackup;
    int m_cursorBeforeInsert = -1;
    Row *m_scopeRow = nullptr;

    std::function<bool(Dataset &)> m_filter;
    bool m_filtered = false;
    QString m_sort;
    int m_tag = 0;
};

} // namespace lumora::db
