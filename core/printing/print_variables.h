#pragma once

#include "platform/report/layout.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class QWidget;

namespace lumora::db {
class Dataset;
} // namespace lumora::db

namespace lumora::core {

// The answer of ResolvePrintVariable for a name it does not know: the caller leaves the
// engine's value alone.
inline const QString kUnknownPrintVariable = QStringLiteral("empty");

// The shared answers to a template's variables (company, amount in words, balances, stock on
// hand, pack counts ...). `name` is matched in any letter case. A qualified name TABLE."FIELD"
// reads one column of the row the table part names; its field must be a column of that table in
// the catalogue, else DbError "字段[FIELD]不存在" before any query. A look-up on a table that is
// not declared, or that finds no row, gives empty text; so does a secret column (a password
// hash). Names whose dataset was not passed
// (a label asking for a header field, a header-only document asking for line values) are not
// answered. `line` must be on the line being printed; BZSLHJ walks it and puts it back.
void ResolvePrintVariable(const db::Dataset *header, db::Dataset *line, const QString &name,
                          const QString &title, double amount, QString &value);

// ResolvePrintVariable as the report engine's resolver (std::nullopt for "empty"); the datasets
// must outlive it. Chain it behind a form's own names with report::chainResolvers.
report::VariableResolver PrintVariableResolver(const db::Dataset *header, db::Dataset *line,
                                               const QString &title, double amount);

// The page subtotal a template shows as "CurrentXJ": the running sum of one amount per printed
// line, published at each page's last line and at the last line, then started again.
class PageSubtotal
{
public:
    PageSubtotal() = default;
    PageSubtotal(int rowsPerPage, int lineCount) : m_rows(rowsPerPage > 0 ? rowsPerPage : 7), m_lines(lineCount) {}
    // Before line `lineNo` (1-based) is laid out; `first` starts the run.
    void addLine(int lineNo, bool first, double amount);
    double published() const { return m_published; }
    // Rounded to cents, as printed.
    QString text() const;

private:
    int m_rows = 7, m_lines = 0;
    double m_running = 0, m_published = 0;
};

// A laid-out document in the preview (object name "PrintPreview") when `preview` asks for it or
// no printer is installed, printed otherwise. A printer error is shown (caption "提示：").
enum class ReportOutput { Previewed, Printed, Failed };
ReportOutput ShowOrPrintReport(const report::LaidOutReport &report, bool preview, QWidget *parent);

// Alignments of PrintDataSet: 0 left, 1 centred, anything else right.
// Paper codes: 9 A4, 8 A3, 11 A5, 13 B5, 1 Letter; any other code prints on A4.
struct TablePrintRequest
{
    QString title;
    QString pageHeader; // empty: no page header
    QString pageFooter; // followed by "    第[PAGE#]页"; empty: the page text alone
    int paperSize = 9;
    bool landscape = false;
    int titleAlignment = 0;
    int headerAlignment = 0;
};

// The dataset's visible fields (secret columns left out), labelled with their display labels, as
// a ruled table over every row of its current view: title on the first page, page header, column
// titles and page footer on every page. The dataset ends on its first record. Throws report::ReportError.
report::LaidOutReport LayOutTable(const TablePrintRequest &request, db::Dataset &dataset);

// Lays the dataset out as LayOutTable does and shows the preview (object name
// "PrintDataSetPreview") from which the user prints. Errors are shown (caption "提示").
void PrintDataSet(const QString &title, const QString &pageHeader, const QString &pageFooter,
                  db::Dataset &dataset, int paperSize, bool landscape, int titleAlignment,
                  int headerAlignment, QWidget *parent = nullptr);

namespace printing {

// Whether the catalogue declares the table and, when given, each of the columns.
bool Declared(const QString &table, const QStringList &columns = {});
// The first column of the first row as text on the scratch query SQL_DM_1, or empty text when
// there is no row or one of `tables` is not declared (nothing is queried then).
QString LookupText(const QStringList &tables, const QString &sql, const QVariantList &params);

} // namespace printing

} // namespace lumora::core
