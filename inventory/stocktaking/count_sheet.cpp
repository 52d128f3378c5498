/*
 * Holds a warehouse's stocktaking rows in a dataset with cached updates, fills them from typed,
 * scanned or imported drugs, and defines two list windows of stock that was not counted. Open
 * comes first: it loads the rows and attaches the handler through which a changed count stores the
 * drug's current book total beside it. Typed, picked and scanned input is narrowed to one drug and
 * ends in a shared routine that writes the row. The device import reads its look-ups in bulk and
 * writes rows itself. Edits stay pending in the dataset until Save checks the counts and applies
 * them together.
 */
#include "inventory/stocktaking/count_sheet.h"

#include "core/figures/numbering.h"
#include "core/figures/numeric.h"
#include "core/forms/form_routines.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/drug_pickers.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"
#include "platform/files/spreadsheet.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace lumora::inventory {

namespace {

using forms::ListColumn;
using forms::ListFilter;

// Database values and file cells are trimmed alike, so a code padded with blanks still matches as
// a hash key and an all-blank barcode counts as empty.
QString text(const QVariant &value)
{
    return db::convert::toText(value).trimmed();
}

// The sheet's drug columns and the BM_YP columns they come from (HWBH is the sheet's location).
const char *const kDrugColumns[][2] = {{"YPBM", "BM"},     {"YPTM", "TM"},     {"YPMC", "MC"},   {"YPGG", "GG"},
                                       {"JXMC", "JXMC"}, {"CDMC", "CDMC"}, {"SCCJ", "SCCJ"}, {"YXQX", "YXQX"},
                                       {"JLDW", "JLDW"}, {"CB", "CB_FLAG"}};

// A file's counted quantity: what is not a number (a "nan" among it), and 0, count as one. An
// infinity reads as a number, one the sheet cannot hold.
double deviceQuantity(const QVariant &cell)
{
    // For example, 12.5 stays 12.5 and -3 stays -3, while "abc", "0" and a missing cell each give
    // 1.
    bool ok = false;
    double n = 0;
    if (cell.typeId() == QMetaType::Double)
        n = cell.toDouble(), ok = true;
    else if (!cell.isNull())
        n = text(cell).toDouble(&ok);
    return ok && !std::isnan(n) && n != 0 ? n : 1;
}

// A device row the sheet cannot take, named by its row in the file as the operator sees it there.
QString deviceRowRefusal(int fileRow, const QString &barcode, const QString &refusal)
{
    // The refusal is appended after both arg calls, so a percent sign inside it is not taken for a
    // place marker.
    return QStringLiteral("第%1行(条码%2)：").arg(fileRow).arg(barcode) + refusal;
}

// Restores the single look-up once a bulk change ends, however it ends.
struct BookScope
{
    // A reference to the owner's pointer, not a copy of it, so the destructor clears the owner's
    // member itself.
    const QHash<QString, double> *&books;
    ~BookScope() { books = nullptr; }
};

// The size matters for text columns alone and becomes 0 for the others; a Float column gets two
// decimals whatever the caller passes.
ListColumn column(const char *field, const char *caption, db::FieldType type = db::FieldType::String, int size = 50,
                  const char *format = "")
{
    ListColumn c;
    c.field = QLatin1String(field);
    c.caption = QString::fromUtf8(caption);
    c.type = type;
    c.size = type == db::FieldType::String ? size : 0;
    c.scale = type == db::FieldType::Float ? 2 : 0;
    c.format = QString::fromUtf8(format);
    return c;
}

ListColumn amount(const char *field, const char *caption)
{
    return column(field, caption, db::FieldType::Float, 0, "0.00");
}

// The drug's category and every sub-category; the department and warehouse of the stock rows.
QList<ListFilter> stockFilters(const char *locationColumn)
{
    // The K and Y prefixes tie these filters to queries that name KC_KCDTB as K and BM_YP as Y.
    // Department and warehouse are also the arguments missedWindow requires; location and category
    // are not among them.
    return {ListFilter::exact(QStringLiteral("K.BMBM"), QStringLiteral("department")),
            ListFilter::exact(QStringLiteral("K.CKBM"), QStringLiteral("warehouse")),
            ListFilter::prefix(QLatin1String(locationColumn), QStringLiteral("location"), false),
            ListFilter::prefix(QStringLiteral("Y.LB"), QStringLiteral("category"), false)};
}

// Settings the two missed-item lists share. The columns, the queries and any cost columns are left
// to the caller.
forms::ListWindowDef missedWindow(const char *formName)
{
    forms::ListWindowDef w;
    w.formName = QLatin1String(formName);
    w.caption = QStringLiteral("漏盘药品明细表");
    w.size = QSize(1200, 640);
    w.searchAtOnce = false;
    w.sortByTitle = false;
    w.requiredArguments = {QStringLiteral("department"), QStringLiteral("warehouse")};
    w.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonExit;
    w.print.paper = 9;
    w.print.landscape = false;
    w.print.titleAlignment = 0;
    return w;
}

} // namespace

CountSheet::CountSheet(db::Connection &connection, const QString &department, const QString &warehouse)
    : m_connection(connection), m_department(department), m_warehouse(warehouse), m_rows(&connection)
{
    // Rows() hands the dataset out, so numbering hangs on the dataset's own event: a row the
    // dialog appends gets its NB and XH in the same way as one appended here.
    m_rows.AfterInsert = [this](db::Dataset &) { rowInserted(); };
}

void CountSheet::Open()
{
    m_rows.Close();
    m_rows.SetCachedUpdates(true);
    m_rows.SetSQL(QStringLiteral("select * from PDD_FB where CKBM=? order by NB"));
    m_rows.SetParams({m_warehouse});
    m_rows.Open();
    // Code that writes SPSL must have set YPBM in the row beforehand, because keepBook reads the
    // drug from the current row. With the order reversed, a new row would store a book total of 0.
    db::Field &count = m_rows.FieldByName(QStringLiteral("SPSL"));
    count.OnChange = [this](db::Field &) { keepBook(); };
    count.OnSetText = [](db::Field &f, const QString &typed) {
        core::SetDecimalFieldText(f, typed.trimmed(), QStringLiteral("实盘数量"));
    };
    // Built anew from the loaded XH values, so that rowInserted can test a new key in memory
    // without a query.
    m_keys.clear();
    const db::Field &key = m_rows.FieldByName(QStringLiteral("XH"));
    for (int row = 0; row < m_rows.RecordCount(); ++row)
        m_keys.insert(int(db::convert::toInteger(m_rows.ValueAt(row, key))));
}

// During a bulk change the total comes from the preloaded hash, where a drug without stock rows
// gives 0. Otherwise each call runs one statement, so calling this in a long loop costs a query
// per row.
double CountSheet::BookTotal(const QString &drug) const
{
    if (m_books)
        return m_books->value(drug);
    return db::convert::toFloat(
        m_connection.scalar(QStringLiteral("select sum(KCSL) from KC_KCDTB where BMBM=? and CKBM=? and YPBM=?"),
                            {m_department, m_warehouse, drug}));
}

// New rows are numbered after the last; the key is the short time id of the number, moved on
// when another row of the sheet holds it already.
void CountSheet::rowInserted()
{
    const int number = m_rows.RecordCount();
    m_rows.FieldByName(QStringLiteral("NB")).SetAsInteger(number);
    int key = core::MakeShortTimeId(number);
    // If the time id were 7001 and the set held 7001 and 7002, the row would get 7003. Clear does
    // not empty the set, so rows added after it also avoid the keys of stored rows whose deletion
    // is still pending.
    while (m_keys.contains(key))
        ++key;
    m_keys.insert(key);
    m_rows.FieldByName(QStringLiteral("XH")).SetAsInteger(key);
}

// A count keeps the drug's book total of the moment it changed: a stocktaking made from the
// sheet compares the count with that, so what moves after the count is not lost or doubled.
void CountSheet::keepBook()
{
    // A row without a drug gets a book total of 0 and no look-up. Runs from the count's OnChange,
    // and is called directly where the drug changes but the count does not.
    const QString drug = m_rows.FieldByName(QStringLiteral("YPBM")).AsString();
    m_rows.FieldByName(QStringLiteral("ZMSL")).SetAsFloat(drug.isEmpty() ? 0 : BookTotal(drug));
}

// Copies the drug columns and works out the location, but leaves SPSL and ZMSL alone. The caller
// therefore sets the count or calls keepBook afterwards, once YPBM holds the new drug.
void CountSheet::fillRow(const DrugValue &drug)
{
    for (const auto &c : kDrugColumns)
        m_rows.FieldByName(QLatin1String(c[0])).SetValue(drug(QLatin1String(c[1])));
    // The location is not a plain copy like the other columns: the drug's own HWBH goes in as one
    // input, and GetGoodsLocation decides for this department and warehouse.
    m_rows.FieldByName(QStringLiteral("HWBH"))
        .SetAsString(core::GetGoodsLocation(m_department, m_warehouse, text(drug(QStringLiteral("BM"))), QString(),
                                            text(drug(QStringLiteral("HWBH"))), 0));
}

// Picked and ScannedCode match the drug code alone; the other two modes also accept a barcode or
// initials. One match is taken at once, and several go to the picker, which leaves the dataset on
// the chosen row for fillFound to read.
SheetFound CountSheet::FindAndFillDrug(const QString &typed, SheetFind mode, const SheetDrugPicker &pick)
{
    const bool byCode = mode == SheetFind::Picked || mode == SheetFind::ScannedCode;
    const core::SqlCondition q = core::TypedDrugQuery(
        m_connection.dialect(), typed,
        byCode ? core::TypedCode : core::TypedCode | core::TypedBarcode | core::TypedInitials, true);
    db::Dataset found(&m_connection);
    found.SetSQL(q.sql);
    found.SetParams(q.params);
    found.Open();
    if (found.IsEmpty())
        return SheetFound::NotFound;
    if (found.RecordCount() > 1) {
        // PickDrugRow answers in the opposite sense to a SheetDrugPicker, hence the negation. A
        // picker that returns true but has closed the dataset still counts as cancelled, since
        // there would be no row to read.
        const bool chosen = pick ? pick(found) : !core::PickDrugRow(found);
        if (!chosen || !found.Active())
            return SheetFound::Cancelled;
    }
    return fillFound(found, mode);
}

// Reads the drug from the current row of `found`. Picked and Typed overwrite the sheet's current
// row and keep its count; the scan modes look for the drug's row in the whole sheet and add 1 to
// it.
SheetFound CountSheet::fillFound(db::Dataset &found, SheetFind mode)
{
    const DrugValue value = [&found](const QString &c) { return found.FieldByName(c).Value(); };
    db::Field &count = m_rows.FieldByName(QStringLiteral("SPSL"));
    if (mode == SheetFind::Picked || mode == SheetFind::Typed) {
        // A row the grid is editing stays in its hands; it posts when the row is left.
        const bool editing = m_rows.State() != db::DatasetState::Browse;
        if (m_rows.IsEmpty())
            m_rows.Append();
        else if (!editing)
            m_rows.Edit();
        fillRow(value);
        // The count now stands for this drug.
        keepBook();
        if (!editing)
            m_rows.Post();
        return SheetFound::Filled;
    }
    const QString drug = found.FieldByName(QStringLiteral("BM")).AsString();
    // An open edit is posted first, because the search below leaves the row being edited.
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Post();
    // A second scan of a drug adds to its row and makes no new one: a count of 4 becomes 5. The
    // write to the count also renews the book total.
    if (m_rows.Locate(QStringLiteral("YPBM"), {drug}, db::LocateOption::CaseInsensitive)) {
        m_rows.Edit();
        count.SetAsFloat(count.AsFloat() + 1);
        m_rows.Post();
        return SheetFound::Filled;
    }
    if (!m_rows.IsEmpty())
        m_rows.Last();
    // A blank last row, one without a drug code, is used up before a new row is appended, so
    // scanning does not leave a gap above the new drug.
    if (m_rows.IsEmpty() || !m_rows.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty())
        m_rows.Append();
    else
        m_rows.Edit();
    // The drug goes in before the count, so that the count's change handler looks up the book
    // total of this drug.
    fillRow(value);
    count.SetAsFloat(1);
    m_rows.Post();
    return SheetFound::Filled;
}

// A drug code from YP_YPDM is final: if no drug is found under it, the result is NotFound and the
// raw barcode is not tried as text.
SheetFound CountSheet::Scan(const QString &barcode, const SheetDrugPicker &pick)
{
    const QString drug = text(m_connection.scalar(QStringLiteral("select YPBM from YP_YPDM where YPTM=?"), {barcode}));
    if (!drug.isEmpty())
        return FindAndFillDrug(drug, SheetFind::ScannedCode, pick);
    return FindAndFillDrug(barcode, SheetFind::ScannedText, pick);
}

// Both checks run before the row is put into edit, which is why a refusal leaves it untouched. An
// empty sheet has nothing to correct and returns true.
bool CountSheet::CorrectCount(double remembered, const QString &typed)
{
    if (m_rows.IsEmpty())
        return true;
    db::Field &count = m_rows.FieldByName(QStringLiteral("SPSL"));
    double number = 0;
    if (core::ParseDecimalText(count, typed.trimmed(), QStringLiteral("数量"), number))
        return false;
    // With a count of 12 of which 1 was remembered, typing 5 gives 12 - 1 + 5 = 16. The result is
    // checked again because a valid entry can still push the sum out of the column's range.
    const double next = count.AsFloat() - remembered + number;
    if (core::CheckDecimalText(count, db::convert::floatText(next), QStringLiteral("数量")))
        return false;
    if (m_rows.State() == db::DatasetState::Browse)
        m_rows.Edit();
    count.SetAsFloat(next);
    m_rows.Post();
    return true;
}

// Works in a fixed order: post the open edit, renumber, check each count, then write. A refused
// count throws before ApplyUpdates, so nothing has been stored by then, though the pending rows
// are already renumbered.
void CountSheet::Save()
{
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Post();
    const int at = m_rows.RecNo();
    core::RenumberDrugRows(m_rows, QStringLiteral("NB"), QStringLiteral("CKBM"), m_warehouse);
    // A count the column cannot hold is refused here, naming its row, rather than stored as null
    // or over-wide by SQLite or refused by PostgreSQL in its own words.
    const db::Field &count = m_rows.FieldByName(QStringLiteral("SPSL"));
    const core::FigureRange range = core::FieldFigureRange(count);
    // ValueAt takes a row index from 0 and does not need the cursor moved, while SetRecNo counts
    // from 1, hence row + 1. A row without a count passes the check.
    for (int row = 0; row < m_rows.RecordCount(); ++row) {
        const QVariant value = m_rows.ValueAt(row, count);
        if (value.isNull())
            continue;
        if (const QString refusal = core::FigureRefusal(value.toDouble(), QStringLiteral("实盘数量"), range);
            !refusal.isEmpty()) {
            // The cursor is left on the refused row, so the operator lands where the correction is
            // needed.
            m_rows.SetRecNo(row + 1);
            throw db::DbError(QStringLiteral("第%1行：").arg(row + 1) + refusal);
        }
    }
    // One transaction: deletes, updates and inserts, all or nothing.
    m_rows.ApplyUpdates();
    // Renumbering may have dropped rows, so the old position is clamped: position 8 with 5 rows
    // left becomes 5. The empty sheet is kept out because qBound needs an upper limit of at least
    // 1.
    if (!m_rows.IsEmpty())
        m_rows.SetRecNo(qBound(1, at, m_rows.RecordCount()));
}

void CountSheet::Clear()
{
    // An open edit is cancelled and not posted, as its row is about to be deleted anyway.
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Cancel();
    while (!m_rows.IsEmpty()) {
        m_rows.Last();
        m_rows.Delete();
    }
}

// Works in three stages: collect the file's rows, read their look-ups in bulk, then write the
// sheet in file order. Rows of one drug are merged, so quantities 3 and 4 give one sheet row of 7,
// while result.rows counts 2.
DeviceImportResult CountSheet::ImportDeviceFile(const QString &path)
{
    DeviceImportResult result;
    // The old rows go before the file is read, so after a read error the sheet is empty too. Like
    // other edits, this is pending until Save.
    Clear();
    QString error;
    const QList<QVariantList> sheet = files::readSheet(path, QStringLiteral("Sheet1"), &error);
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    // The file's rows after the heading that have a barcode.
    struct Counted
    {
        QString barcode;
        double quantity;
        int fileRow;
    };
    QList<Counted> counted;
    // Index 0 is the heading. Index 1 is row 2 of the file, hence r + 1. Rows without a barcode
    // are skipped but still counted in the numbering, so a later message names the right row.
    for (qsizetype r = 1; r < sheet.size(); ++r) {
        const QString barcode = text(sheet.at(r).value(0));
        if (!barcode.isEmpty())
            counted.append({barcode, deviceQuantity(sheet.at(r).value(1)), int(r + 1)});
    }

    // Everything the rows look up is read in a few statements rather than a few per row: the
    // barcodes, the drugs, their locations in the warehouse and their book totals.
    QHash<QString, QString> drugOfBarcode;
    QStringList barcodes;
    for (const Counted &row : std::as_const(counted))
        barcodes << row.barcode;
    // Repeats are removed for the queries alone; `counted` keeps each file row, because repeated
    // barcodes add up.
    barcodes.removeDuplicates();
    // When YP_YPDM lists a barcode more than once, the first row read wins.
    readIn(QStringLiteral("select YPTM,YPBM from YP_YPDM where YPTM in (%1)"), barcodes, [&](QSqlQuery &q) {
        const QString barcode = text(q.value(0));
        if (!drugOfBarcode.contains(barcode))
            drugOfBarcode.insert(barcode, text(q.value(1)));
    });
    // Barcodes with a drug code in YP_YPDM are looked up by BM, the rest by the drug's own barcode
    // TM. This mirrors the two paths of Scan, but without its search by initials.
    QStringList byCode, byBarcode;
    for (const QString &barcode : std::as_const(barcodes)) {
        const QString drug = drugOfBarcode.value(barcode);
        if (drug.isEmpty())
            byBarcode << barcode;
        else
            byCode << drug;
    }
    byCode.removeDuplicates();
    QHash<QString, QSqlRecord> drugs, drugsByBarcode;
    // No enabled-drug condition: the device counts what is on the shelf.
    readIn(QStringLiteral("select * from BM_YP where BM in (%1)"), byCode, [&](QSqlQuery &q) {
        drugs.insert(text(q.value(QStringLiteral("BM"))), q.record());
    });
    // The order by BM makes the choice repeatable when several drugs share a barcode: the first
    // code wins. As the barcodes are distinct, all the drugs of one barcode come from the same
    // statement, so splitting the list does not upset this.
    readIn(QStringLiteral("select * from BM_YP where TM in (%1) order by BM"), byBarcode, [&](QSqlQuery &q) {
        const QString barcode = text(q.value(QStringLiteral("TM")));
        if (!drugsByBarcode.contains(barcode))
            drugsByBarcode.insert(barcode, q.record());
    });
    // The drug's location in this warehouse (YP_HWBH), else its own, as GetGoodsLocation's mode 0.
    QHash<QString, QString> locations;
    // Empty locations are left out of the hash, so that the look-up further down falls back to the
    // drug's own HWBH.
    m_connection.read(QStringLiteral("select YPBM,HWBH from YP_HWBH where BMBM=? and CKBM=?"),
                      {m_department, m_warehouse}, [&locations](QSqlQuery &q) {
                          while (q.next())
                              if (const QString at = text(q.value(1)); !at.isEmpty())
                                  locations.insert(text(q.value(0)), at);
                      });
    QHash<QString, double> books;
    m_connection.read(QStringLiteral("select YPBM,sum(KCSL) from KC_KCDTB where BMBM=? and CKBM=? group by YPBM"),
                      {m_department, m_warehouse}, [&books](QSqlQuery &q) {
                          // Adds rather than assigns, because codes that differ only in outer
                          // blanks are separate groups in the result but one key after trimming.
                          while (q.next())
                              books[text(q.value(0))] += db::convert::toFloat(q.value(1));
                      });
    // From here each count written below finds its book total in this local hash. The scope object
    // is declared after the hash and so is destroyed first, which clears the pointer before the
    // hash is gone.
    m_books = &books;
    const BookScope scope{m_books};

    // Rows of the sheet by lower-case drug code and barcode.
    QHash<QString, int> rowOfDrug, rowOfBarcode;
    db::Field &count = m_rows.FieldByName(QStringLiteral("SPSL"));
    db::Field &location = m_rows.FieldByName(QStringLiteral("HWBH"));
    const core::FigureRange range = core::FieldFigureRange(count);
    for (const auto &[barcode, quantity, fileRow] : std::as_const(counted)) {
        // A count the sheet cannot hold stops the import there, as an unknown barcode does.
        if (const QString refusal = core::FigureRefusal(quantity, QStringLiteral("数量"), range); !refusal.isEmpty()) {
            result.stop = deviceRowRefusal(fileRow, barcode, refusal);
            break;
        }
        const QString drug = drugOfBarcode.value(barcode);
        // Record numbers start at 1, so the 0 that value() gives for a missing key means the drug
        // has no row yet. New rows enter both maps, so a drug first met by its own barcode is
        // found again when a later barcode leads to its code.
        const int at = drug.isEmpty() ? rowOfBarcode.value(barcode.toLower()) : rowOfDrug.value(drug.toLower());
        if (at > 0) {
            m_rows.SetRecNo(at);
            // The sum is checked as well as the single quantity, since two counts that fit may not
            // fit together. The check comes before Edit, so the row keeps its earlier sum when the
            // import stops.
            const double sum = count.AsFloat() + quantity;
            if (const QString refusal = core::FigureRefusal(sum, QStringLiteral("实盘数量"), range);
                !refusal.isEmpty()) {
                result.stop = deviceRowRefusal(fileRow, barcode, refusal);
                break;
            }
            m_rows.Edit();
            count.SetAsFloat(sum);
            m_rows.Post();
            ++result.rows;
            continue;
        }
        const auto found = drug.isEmpty() ? drugsByBarcode.constFind(barcode) : drugs.constFind(drug);
        // The iterator must be compared with the end of the same hash it came from, hence the
        // repeated condition.
        if (found == (drug.isEmpty() ? drugsByBarcode.cend() : drugs.cend())) {
            result.stop =
                QStringLiteral("该条码(") + core::ShownTypedText(barcode) + QStringLiteral(")无符合条件的药品与之对应！");
            break;
        }
        const QSqlRecord &record = found.value();
        // Append numbers the row through rowInserted. The count is written after the drug columns,
        // so that keepBook sees the new YPBM.
        m_rows.Append();
        for (const auto &c : kDrugColumns)
            m_rows.FieldByName(QLatin1String(c[0])).SetValue(record.value(QLatin1String(c[1])));
        const QString code = text(record.value(QStringLiteral("BM")));
        location.SetAsString(locations.value(code, text(record.value(QStringLiteral("HWBH")))));
        count.SetAsFloat(quantity);
        m_rows.Post();
        rowOfDrug.insert(code.toLower(), m_rows.RecNo());
        rowOfBarcode.insert(text(record.value(QStringLiteral("TM"))).toLower(), m_rows.RecNo());
        ++result.rows;
    }
    if (!m_rows.IsEmpty())
        m_rows.First();
    return result;
}

// The values are bound, never pasted into the SQL: 1200 values run as statements of 500, 500 and
// 200. An empty list runs nothing, which avoids an invalid "in ()". An order by in the statement
// holds within one part, not across parts.
void CountSheet::readIn(const QString &sql, const QStringList &values, const std::function<void(QSqlQuery &)> &row) const
{
    // Well below every engine's limit of bound values.
    constexpr qsizetype kChunk = 500;
    for (qsizetype from = 0; from < values.size(); from += kChunk) {
        const QStringList part = values.mid(from, kChunk);
        QStringList marks;
        QVariantList params;
        for (const QString &v : part) {
            marks << QStringLiteral("?");
            params << v;
        }
        m_connection.read(sql.arg(marks.join(QLatin1Char(','))), params, [&row](QSqlQuery &q) {
            while (q.next())
                row(q);
        });
    }
}

// Unlike the device import, a row whose drug is not found is left as it is and the loop goes on.
// The counts themselves are not changed.
void CountSheet::CompleteImportedRows(int before)
{
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Post();
    db::Dataset found(&m_connection);
    for (int row = 1; row <= m_rows.RecordCount(); ++row) {
        m_rows.SetRecNo(row);
        const QString drug = m_rows.FieldByName(QStringLiteral("YPBM")).AsString().trimmed();
        const QString barcode = m_rows.FieldByName(QStringLiteral("YPTM")).AsString().trimmed();
        if (drug.isEmpty() && barcode.isEmpty())
            continue;
        found.Close();
        // The drug code takes precedence; the barcode serves rows that have no code.
        found.SetSQL(drug.isEmpty() ? QStringLiteral("select * from BM_YP where TM=?")
                                    : QStringLiteral("select * from BM_YP where BM=?"));
        found.SetParams({drug.isEmpty() ? barcode : drug});
        found.Open();
        if (found.IsEmpty())
            continue;
        m_rows.Edit();
        fillRow([&found](const QString &c) { return found.FieldByName(c).Value(); });
        // With 10 rows before the import, row 11 is the first to get a new book total, while rows
        // 1 to 10 keep the one stored with their count. This follows fillRow, which supplies the
        // code when the row came with just a barcode.
        if (row > before)
            keepBook();
        m_rows.Post();
    }
    if (!m_rows.IsEmpty())
        m_rows.First();
}

// The `warehouse` given here picks the stored sheet to compare with, while the window's
// "warehouse" argument filters the stock rows. They need to name the same warehouse for the list
// to make sense.
forms::ListWindowDef MissedDrugsList(const QString &warehouse)
{
    forms::ListWindowDef w = missedWindow("FormKC_LPMX1");
    w.columns = {column("LB", "", db::FieldType::String, 20), column("BM", "药品编码", db::FieldType::String, 20),
                 column("MC", "药品名称"), column("GG", "规格"), column("JXMC", "剂型", db::FieldType::String, 10),
                 column("SCCJ", "生产厂家"), column("JLDW", "单位", db::FieldType::String, 10),
                 amount("KCSL", "库存数量"), column("HWBH", "货位编号", db::FieldType::String, 15)};
    forms::ListQuery q;
    q.select = QStringLiteral("select Y.LB,Y.BM,Y.MC,Y.GG,Y.JXMC,Y.SCCJ,Y.JLDW,K.HWBH,sum(K.KCSL) as KCSL from BM_YP Y,KC_KCDTB K");
    q.joins = QStringLiteral("Y.BM=K.YPBM");
    q.filters = stockFilters("K.HWBH");
    // Only what the stored sheet holds counts: rows not yet saved do not.
    q.filters << ListFilter::fixed(QStringLiteral("not exists(select 1 from PDD_FB where CKBM=? and YPBM=K.YPBM)"),
                                   {warehouse});
    // Stock rows of one drug and location are summed: 5 and 3 at one place and 2 at another show
    // as two lines, 8 and 2. A column added to the select without an aggregate must be added here
    // too.
    q.tail = QStringLiteral("group by Y.LB,Y.BM,Y.MC,Y.GG,Y.JXMC,Y.SCCJ,Y.JLDW,K.HWBH order by Y.LB,Y.BM,K.HWBH");
    w.queries = {q};
    return w;
}

forms::ListWindowDef MissedBatchesList(const QString &number)
{
    forms::ListWindowDef w = missedWindow("FormKC_LPMX2");
    // Names the cost price and stock value columns defined below; the field names must stay in
    // step with them.
    w.costColumns = QStringLiteral("[CBJJ][KCJE]");
    w.columns = {column("LB", "", db::FieldType::String, 20), column("BM", "药品编码", db::FieldType::String, 20),
                 column("MC", "药品名称"), column("GG", "规格"), column("JXMC", "剂型", db::FieldType::String, 10),
                 column("SCCJ", "生产厂家"), column("SCPH", "生产批号", db::FieldType::String, 20),
                 column("YXQZ", "有效期至", db::FieldType::DateTime, 0, "yyyy/MM/dd"),
                 column("JLDW", "单位", db::FieldType::String, 10), amount("KCSL", "库存数量"),
                 amount("CBJJ", "成本均价"), amount("KCJE", "库存金额"),
                 column("HWBH", "货位编号", db::FieldType::String, 15),
                 column("SCRQ", "", db::FieldType::DateTime, 0)};
    forms::ListQuery q;
    // There is no sum or grouping here, so each stock row keeps its own line with its batch, dates
    // and cost.
    q.select = QStringLiteral("select Y.LB,Y.BM,Y.MC,Y.GG,Y.JXMC,Y.SCCJ,Y.JLDW,K.SCPH,K.SCRQ,K.YXQZ,K.KCSL,K.CBJJ,K.KCJE,K.HWBH"
                              " from BM_YP Y,KC_KCDTB K");
    q.joins = QStringLiteral("Y.BM=K.YPBM");
    // The location narrows by the drug's own location, not the stock row's.
    q.filters = stockFilters("Y.HWBH");
    // Drug and batch must both match, so a drug counted under one batch still shows its other
    // batches.
    q.filters << ListFilter::fixed(
        QStringLiteral("not exists(select 1 from PDD_MX where ID=? and YPBM=K.YPBM and SCPH=K.SCPH)"), {number});
    q.tail = QStringLiteral("order by Y.LB,Y.BM,K.SCPH");
    w.queries = {q};
    return w;
}

} // namespace lumora::inventory
