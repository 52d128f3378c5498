/*
 * Fills a prescription's lines from saved templates, an operator's own drug library or an earlier
 * prescription, and keeps those templates and that library in the database. Data passes between
 * query results and datasets by column name, with one list of fourteen drug columns shared by the
 * line-copying paths. New lines come from a callback the caller hands in, which must leave the new
 * line current and ready to take values. Library edits collect in the dataset's cache from opening
 * until the save writes them in one transaction; template changes go straight to the database,
 * also in a transaction.
 */
#include "retail/prescriptions/prescription_aids.h"
#include "retail/prescriptions/prescription_record.h"

#include "core/dm.h"
#include "core/figures/numbering.h"
#include "core/photos/picture_stamp.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "sales/lines/dataset_helpers.h"

#include <QSqlQuery>

#include <stdexcept>

namespace lumora::retail {

using sales::detail::postIfEditing;
using sales::detail::text;

// These names must exist in CF_MBMX, which is written with all of them, and in an open library
// row, which is read by FieldByName. A prescription dataset may lack some, since writes to it go
// through FindField. NB and XH are left out on purpose: a copied line keeps the numbers its own
// creation gave it.
const char *const kPrescriptionLineColumns[14] = {"YPBM", "YPMC", "YPGG", "JXMC", "SCCJ", "CDMC", "JLDW",
                                                  "YL",   "DW",   "YF",   "PL",   "TS",   "JL",   "ZL"};

namespace {

// The columns a library row shares with a prescription line and the filter items' columns.
const char *const kFilterColumns[] = {"YPBM", "YPMC", "YPJP", "YPGG", "JXMC", "CDMC", "SCCJ"};
// The caption the user picks, in UTF-8, then the column it searches. A caption that is not listed
// here makes FilterDrugLibrary search all of kFilterColumns.
const std::pair<const char *, const char *> kFilterItems[] = {{"编码", "YPBM"}, {"名称", "YPMC"}, {"简拼", "YPJP"},
                                                              {"规格", "YPGG"}, {"剂型", "JXMC"}, {"产地", "CDMC"},
                                                              {"厂家", "SCCJ"}};

void deleteAll(db::Dataset &ds)
{
    ds.First();
    while (!ds.IsEmpty())
        ds.Delete();
}

// The current line when it holds no drug, else a new one.
void lineToFill(db::Dataset &lines, const NewPrescriptionLine &newLine)
{
    // A line already being edited or inserted without a drug is used as it stands; calling Edit is
    // needed only from Browse.
    if (lines.IsEmpty() || !text(lines, "YPBM").isEmpty())
        newLine(lines);
    else if (lines.State() == db::DatasetState::Browse)
        lines.Edit();
}

void copyLineColumns(const QSqlQuery &from, db::Dataset &to)
{
    // A column the target lacks is skipped. One the query lacks yields an invalid QVariant, which
    // is still set and so replaces what the field held.
    for (const char *column : kPrescriptionLineColumns)
        if (db::Field *field = to.FindField(QLatin1String(column)))
            field->SetValue(from.value(QLatin1String(column)));
}

// Lines read by `sql` (bound to `key`) in place of every present line.
void replaceLines(const db::Connection &connection, const QString &sql, const QString &key, db::Dataset &lines,
                  const NewPrescriptionLine &newLine)
{
    // The present lines go before the query runs, so a key that finds nothing leaves the
    // prescription without lines.
    deleteAll(lines);
    QSqlQuery q = connection.query(sql, {key});
    while (q.next()) {
        newLine(lines);
        // Copied after newLine, so a library or template value wins over a default that newLine
        // set in the same column.
        copyLineColumns(q, lines);
        postIfEditing(lines);
    }
    lines.First();
}

// Opens no transaction and moves the cursor through every line; the callers supply the transaction
// and restore the position.
void insertTemplateLines(db::Connection &connection, const QString &templateId, db::Dataset &lines)
{
    QStringList columns{QStringLiteral("ID"), QStringLiteral("XH")};
    for (const char *column : kPrescriptionLineColumns)
        columns << QLatin1String(column);
    // One placeholder per column: ID and XH plus the fourteen give sixteen, in the same order as
    // the values bound below.
    const QString sql = QStringLiteral("insert into CF_MBMX (") + columns.join(QLatin1Char(','))
        + QStringLiteral(") values (") + QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(','))
        + QLatin1Char(')');
    // A line still being typed is posted first, so it is stored with the others and moving the
    // cursor cannot disturb it.
    postIfEditing(lines);
    int xh = 0;
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        // XH is numbered afresh from 1 in the order of the rows, and ApplyTemplate reads the lines
        // back by it.
        QVariantList values{templateId, ++xh};
        for (const char *column : kPrescriptionLineColumns) {
            const db::Field *field = lines.FindField(QLatin1String(column));
            values << (field ? field->Value() : QVariant());
        }
        connection.execute(sql, values);
    }
}

} // namespace

void AppendPrescriptionLine(db::Dataset &lines)
{
    // Counted before Append, so the new row is not in the count: with three lines present the new
    // one gets NB 4.
    const int position = lines.RecordCount() + 1;
    lines.Append();
    lines.FieldByName(QStringLiteral("NB")).SetAsInteger(position);
    lines.FieldByName(QStringLiteral("XH")).SetAsInteger(core::MakeShortTimeId(position));
}

// ---- templates ----------------------------------------------------------------------------------

void OpenTemplateList(db::Dataset &list, const QString &disease)
{
    // Closed before the test, so a blank disease leaves no templates of the previous one on show.
    list.Close();
    if (disease.trimmed().isEmpty())
        return;
    list.SetSQL(QStringLiteral("select * from CF_MBZB where JBBM=? and YSBM=? order by MC"));
    list.SetParams({disease, core::Session().OperatorCode});
    list.Open();
}

void ApplyTemplate(const db::Connection &connection, const QString &templateId, db::Dataset &lines,
                   const NewPrescriptionLine &newLine)
{
    replaceLines(connection, QStringLiteral("select * from CF_MBMX where ID=? order by XH"), templateId, lines, newLine);
}

// Replaces the stored lines whole: the delete and the inserts share one transaction, and a throw
// between them never reaches the commit. The cursor is noted first because the inserts walk the
// dataset.
void SaveTemplateLines(db::Connection &connection, const QString &templateId, db::Dataset &lines)
{
    const int keep = lines.RecNo();
    db::Transaction tx(connection);
    connection.execute(QStringLiteral("delete from CF_MBMX where ID=?"), {templateId});
    insertTemplateLines(connection, templateId, lines);
    tx.commit();
    if (keep >= 1 && keep <= lines.RecordCount())
        lines.SetRecNo(keep);
}

// The CF_MBZB row and its lines are stored together, and the new ID is returned only after the
// commit. The template belongs to the session's operator, by whose code OpenTemplateList finds it.
QString SaveTemplateAs(db::Connection &connection, const QString &name, const QString &disease, db::Dataset &lines)
{
    const QString id = core::MakeTimeId(0);
    const int keep = lines.RecNo();
    db::Transaction tx(connection);
    connection.execute(QStringLiteral("insert into CF_MBZB (ID,MC,JBBM,YSBM) values (?,?,?,?)"),
                       {id, name, disease, core::Session().OperatorCode});
    insertTemplateLines(connection, id, lines);
    tx.commit();
    if (keep >= 1 && keep <= lines.RecordCount())
        lines.SetRecNo(keep);
    return id;
}

void DeleteTemplate(db::Connection &connection, const QString &templateId)
{
    db::Transaction tx(connection);
    connection.execute(QStringLiteral("delete from CF_MBMX where ID=?"), {templateId});
    connection.execute(QStringLiteral("delete from CF_MBZB where ID=?"), {templateId});
    tx.commit();
}

// ---- the drug library ---------------------------------------------------------------------------

void OpenDrugLibrary(db::Dataset &rows, const QString &category)
{
    rows.Close();
    // A filter left by FilterDrugLibrary would otherwise hide rows of the next category.
    rows.SetFilter({});
    rows.SetFiltered(false);
    if (category.isEmpty() || category == QLatin1String("*"))
        return;
    const db::Connection &c = *rows.GetConnection();
    rows.SetSQL(QStringLiteral("select * from CF_YPXX where ") + c.dialect().likeTest(QStringLiteral("CFLB"))
                + QStringLiteral(" and YSBM=? order by NB"));
    rows.SetParams({db::LikePrefix(category), core::Session().OperatorCode});
    // Table and key tell the cached updates where to write; until SaveDrugLibrary runs, edits and
    // deletions stay in the dataset.
    rows.SetUpdateTable(QStringLiteral("CF_YPXX"));
    rows.SetKeyFields(QStringLiteral("ID"));
    rows.SetCachedUpdates(true);
    rows.Open();
    // XZ is a column of the table and is saved with the rows, so ticks from an earlier session are
    // cleared on opening.
    TickAllLibraryRows(rows, false);
}

// The row is left unposted for the user to fill in. Its CFLB and YSBM are what OpenDrugLibrary
// selects by, so without them the saved row would not be found again.
void StartLibraryRow(db::Dataset &rows, const QString &category)
{
    const int position = rows.RecordCount() + 1;
    rows.Append();
    rows.FieldByName(QStringLiteral("ID")).SetAsString(core::MakeTimeId(position));
    rows.FieldByName(QStringLiteral("NB")).SetAsInteger(position);
    rows.FieldByName(QStringLiteral("XZ")).SetAsInteger(0);
    rows.FieldByName(QStringLiteral("CFLB")).SetAsString(category);
    rows.FieldByName(QStringLiteral("YSBM")).SetAsString(core::Session().OperatorCode);
}

void SaveDrugLibrary(db::Connection &connection, db::Dataset &rows)
{
    postIfEditing(rows);
    // From the last row up, so that a deletion does not shift rows still to be visited. A row
    // without a drug code counts as unused and is dropped.
    for (int row = rows.RecordCount(); row >= 1; --row) {
        rows.SetRecNo(row);
        if (text(rows, "YPBM").isEmpty())
            rows.Delete();
    }
    for (int row = 1; row <= rows.RecordCount(); ++row) {
        rows.SetRecNo(row);
        // Closes the gaps in NB: after the second of four rows is dropped, 1, 3, 4 becomes 1, 2,
        // 3. Rows already numbered right are not edited and so add no update.
        if (rows.FieldByName(QStringLiteral("NB")).AsInteger() != row) {
            rows.Edit();
            rows.FieldByName(QStringLiteral("NB")).SetAsInteger(row);
            rows.Post();
        }
    }
    db::Transaction tx(connection);
    // Kept in the cache until the commit: a failure leaves the rows as entered.
    if (!rows.ApplyUpdates(false))
        throw std::runtime_error("the drug library could not be written");
    tx.commit();
    rows.CommitUpdates();
    rows.First();
}

// Without a computable total ZL keeps its value. Otherwise the row is left in edit state, and
// posting is up to the caller.
void RecalcLibraryRowTotal(db::Dataset &rows)
{
    const auto value = [&rows](const char *column) { return rows.FieldByName(QLatin1String(column)).Value(); };
    const std::optional<double> total = CalcTotalQuantity(value("YL"), value("PL"), value("TS"), value("JL"));
    if (!total)
        return;
    if (rows.State() == db::DatasetState::Browse)
        rows.Edit();
    rows.FieldByName(QStringLiteral("ZL")).SetAsFloat(*total);
}

QHash<QString, QVariant> CopyLibraryRow(const db::Dataset &rows)
{
    QHash<QString, QVariant> values;
    for (int i = 0; i < rows.FieldCount(); ++i) {
        const db::Field &field = rows.Fields(i);
        const QString name = field.Name().toUpper();
        // ID and NB stay behind so that a paste keeps the target row's identity and place.
        // Everything else travels, CFLB, YSBM and XZ included.
        if (name != QLatin1String("ID") && name != QLatin1String("NB"))
            values.insert(name, field.Value());
    }
    return values;
}

// Overwrites the current row rather than adding one, and posts it; with no row or nothing copied
// it does nothing.
void PasteLibraryRow(db::Dataset &rows, const QHash<QString, QVariant> &values)
{
    if (rows.IsEmpty() || values.isEmpty())
        return;
    if (rows.State() == db::DatasetState::Browse)
        rows.Edit();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (db::Field *field = rows.FindField(it.key()))
            field->SetValue(it.value());
    rows.Post();
}

void TickAllLibraryRows(db::Dataset &rows, bool ticked)
{
    if (!rows.Active())
        return;
    postIfEditing(rows);
    const int keep = rows.RecNo();
    for (int row = 1; row <= rows.RecordCount(); ++row) {
        rows.SetRecNo(row);
        // Only rows whose tick differs are edited, which keeps unchanged rows out of the cached
        // updates.
        if (rows.FieldByName(QStringLiteral("XZ")).AsInteger() != int(ticked)) {
            rows.Edit();
            rows.FieldByName(QStringLiteral("XZ")).SetAsInteger(ticked ? 1 : 0);
            rows.Post();
        }
    }
    if (keep >= 1 && keep <= rows.RecordCount())
        rows.SetRecNo(keep);
}

void FilterDrugLibrary(db::Dataset &rows, const QString &item, const QString &text)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty()) {
        rows.SetFiltered(false);
        rows.SetFilter({});
        return;
    }
    QStringList columns;
    for (const auto &[caption, column] : kFilterItems)
        if (item == QString::fromUtf8(caption))
            columns << QLatin1String(column);
    if (columns.isEmpty())
        for (const char *column : kFilterColumns)
            columns << QLatin1String(column);
    // The columns and the text are captured by value because the dataset runs the predicate after
    // this function has returned. One matching column is enough: "amx" under 简拼 finds a YPJP of
    // "AMXL".
    rows.SetFilter([columns, wanted](db::Dataset &row) {
        for (const QString &column : columns)
            if (row.FieldByName(column).AsString().contains(wanted, Qt::CaseInsensitive))
                return true;
        return false;
    });
    rows.SetFiltered(true);
}

// Without tickedOnly just the current library row is taken. With it, three ticked rows and a blank
// current line give one filled line and two new ones, since each posted line then holds a drug and
// lineToFill asks for another.
void TakeLibraryRows(db::Dataset &rows, db::Dataset &lines, bool tickedOnly, const NewPrescriptionLine &newLine)
{
    if (!rows.Active() || rows.IsEmpty())
        return;
    postIfEditing(rows);
    const int keep = rows.RecNo();
    const auto take = [&] {
        lineToFill(lines, newLine);
        for (const char *column : kPrescriptionLineColumns)
            if (db::Field *field = lines.FindField(QLatin1String(column)))
                field->SetValue(rows.FieldByName(QLatin1String(column)).Value());
        postIfEditing(lines);
    };
    if (!tickedOnly) {
        take();
        return;
    }
    for (int row = 1; row <= rows.RecordCount(); ++row) {
        rows.SetRecNo(row);
        if (rows.FieldByName(QStringLiteral("XZ")).AsInteger() == 1)
            take();
    }
    rows.SetRecNo(keep);
}

// ---- the repeat visit ---------------------------------------------------------------------------

QString LatestPassedPrescription(const db::Connection &connection, const QString &member, const QString &except)
{
    // SH "T" restricts the search to passed prescriptions, and `except` keeps the one being
    // written from serving as its own source. Equal RQ values have no further order.
    return db::convert::toText(
        connection.scalar(QStringLiteral("select ID from CFD_ZB where BM=? and ID<>? and SH=? order by RQ desc")
                              + connection.dialect().limit(1),
                          {member, except, QStringLiteral("T")}));
}

namespace {

// The column names are joined into the statement text, so they must be fixed names from the code,
// never input. Values are matched by position, and an unknown source leaves the header untouched.
void copyHeaderColumns(const db::Connection &connection, const QString &source, db::Dataset &header,
                       const QStringList &columns)
{
    QSqlQuery q = connection.query(QStringLiteral("select ") + columns.join(QLatin1Char(','))
                                       + QStringLiteral(" from CFD_ZB where ID=?"),
                                   {source});
    if (!q.next())
        return;
    if (header.State() == db::DatasetState::Browse)
        header.Edit();
    for (int i = 0; i < columns.size(); ++i)
        header.FieldByName(columns.at(i)).SetValue(q.value(i));
    postIfEditing(header);
}

} // namespace

void CopyRepeatDiagnosis(const db::Connection &connection, const QString &source, db::Dataset &header)
{
    copyHeaderColumns(connection, source, header, {QStringLiteral("JBBM"), QStringLiteral("ZDJG"), QStringLiteral("BZ")});
}

// Includes the three diagnosis columns of CopyRepeatDiagnosis, so that call is not needed as well.
void CopyRepeatPatient(const db::Connection &connection, const QString &source, db::Dataset &header)
{
    copyHeaderColumns(connection, source, header,
                      {QStringLiteral("BM"), QStringLiteral("XM"), QStringLiteral("XB"), QStringLiteral("SR"),
                       QStringLiteral("NL"), QStringLiteral("DZ"), QStringLiteral("DH"), QStringLiteral("SFZH"),
                       QStringLiteral("CFLY"), QStringLiteral("CFLX"), QStringLiteral("CFYS"), QStringLiteral("TPRY"),
                       QStringLiteral("JBBM"), QStringLiteral("ZDJG"), QStringLiteral("BZ")});
}

void CopyRepeatLines(const db::Connection &connection, const QString &source, db::Dataset &lines,
                     const NewPrescriptionLine &newLine)
{
    // Read in NB order, but the old NB is not copied; newLine numbers the lines for the new
    // prescription.
    replaceLines(connection, QStringLiteral("select * from CFD_MX where ID=? order by NB"), source, lines, newLine);
}

// ---- pictures -----------------------------------------------------------------------------------

QByteArray PictureToShow(const QByteArray &jpeg, const QString &sh)
{
    // Only exactly "F" suppresses the stamp; any other state, an empty one included, gets it.
    if (jpeg.isEmpty() || sh == QLatin1String("F"))
        return jpeg;
    return core::StampedPicture(jpeg, core::ReviewedStampPath());
}

} // namespace lumora::retail
