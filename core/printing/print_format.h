#pragma once

#include <QDateTime>
#include <QString>

class QWidget;

namespace lumora::db {
class Connection;
} // namespace lumora::db
namespace lumora::report {
struct ReportTemplate;
} // namespace lumora::report

// Which template file a print uses: the operator's own local choice (PrintFormat.ini) or the
// global format stored in the database and cached as a file, per document kind, business report
// and GSP record list.
namespace lumora::core {

enum class PrintFamily { DJ, BB, GSP };

struct PrintFamilyInfo
{
    PrintFamily family;
    QString code;           // "DJ", "BB", "GSP"
    QString table;          // GG_PZ, GG_BB, GSP_BB
    QString folderName;     // PrintFormatDJ, ...
    QString operatorColumn; // the mode column of BM_YG
    QString label;          // the family's name in messages
};

const PrintFamilyInfo &PrintFamilyOf(PrintFamily family);
// "DJ", "BB" or "GSP" (letter case ignored); throws std::invalid_argument for anything else.
PrintFamily PrintFamilyFromCode(const QString &code);

// Folders under the program folder, each ending in "/".
QString PrintFamilyFolder(PrintFamily family);
QString PrintCustomFolder(PrintFamily family); // family folder + "自定义打印格式/"
QString PrintGlobalFolder(PrintFamily family); // family folder + "全局打印格式/"

// A stored FullName or Attribute made safe as one path component: separators, characters
// that no file system takes and control characters become "_", and "." / ".." do too.
QString PlainPathName(const QString &text);
// A stored file name with "\" read as "/".
QString StoredFileName(const QString &fileName);
// Whether the (normalised) file name names a folder too, so it is used as it is.
bool HoldsFolder(const QString &fileName);

// Documents with a rows-per-page setting, and those that also have a copies setting.
bool IsFixedRowKind(const QString &shortName);
bool HasCopiesSetting(const QString &shortName);

// The operator's mode for the family: "2" for the administrator (login name "admin" in any
// letter case), else the family's column of the operator's BM_YG row as text ("" without a row).
// Runs on SQL_DM_1.
QString PrintFormatMode(PrintFamily family);

// 0 creation, 1 last write, 2 last access: local time at the two-second resolution of the DOS
// date-time form. An invalid date-time when the file does not exist (or the time is unknown).
QDateTime GetFileTimeOf(const QString &fileName, int kind);
// A date-time at the same two-second resolution, so a stored AddDate compares with a file time.
QDateTime ToDosResolution(const QDateTime &value);

// On return `path` is the template to use, or empty. The kind's GG_PZ row stays open in
// FormDM->SQL_1 (cached updates on: rows and copies of the custom mode are edited into it and
// never written); read them with DocPrintRows / DocPrintCopies right after the call.
// Throws DbError, and std::runtime_error when the global cache file cannot be written.
void ResolveDocPrintFormat(QString &path, bool &preview, const QString &shortName);
// AllRows of the row left in SQL_1 (0 or below, or no row: 7) and AllCopies (0 or below, or no row: 1).
int DocPrintRows();
int DocPrintCopies();

// The same over GG_BB and GSP_BB, on SQL_DM_1; an existing file is loaded into `report` (when
// given), whatever its extension. Template errors (report::TemplateError) reach the caller.
void ResolveReportPrintFormat(QString &path, bool &preview, const QString &shortName,
                              report::ReportTemplate *report);
void ResolveGspPrintFormat(QString &path, bool &preview, const QString &shortName,
                           report::ReportTemplate *report);

// Stores the templates the program ships (family folder + FullName + "/" + FileName in the
// program folder) as the global formats of a new account set: every row of GG_PZ, GG_BB and
// GSP_BB that names a file and holds none gets the file's bytes and today as AddDate, in one
// transaction. Returns how many rows got a template; database errors reach the caller.
int StoreShippedPrintFormats(db::Connection &accountSet);

// The per-kind format dialog, modally, unless the operator is bound to the global format (then
// a notice). `family` is "DJ", "BB" or "GSP". The caller resolves the format again afterwards.
void OpenPrintFormatSetup(const QString &family, const QString &shortName, QWidget *parent = nullptr);

// True for the built-in administrator's login name.
bool IsAdminLogin();

} // namespace lumora::core
