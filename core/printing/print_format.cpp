/*
 * Settles which template file a print uses and whether it is previewed first. Each resolution
 * reads the operator's mode, copies the kind's row into a RowValues and hands both to resolve():
 * mode "1" takes the name from the ini or the row and looks in the local folders, mode "2" uses a
 * file extracted from the row's FileData. The file's modification time is compared with the row's
 * AddDate to tell whether that copy is still current. The queries share the datasets of FormDM, so
 * their order matters: what a later step needs is copied out before the dataset is reused.
 */
#include "core/printing/print_format.h"

#include "core/dm.h"
#include "core/session/errors.h"
#include "core/printing/print_format_managers.h"
#include "platform/db/connection.h"
#include "platform/report/report_template.h"
#include "platform/sys/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <stdexcept>

namespace lumora::core {

namespace {

// Indexed by the enum value in PrintFamilyOf, so the entries must stand in the order of
// PrintFamily: DJ, BB, GSP. A new family needs its entry at the matching place.
const PrintFamilyInfo kFamilies[] = {
    {PrintFamily::DJ, QStringLiteral("DJ"), QStringLiteral("GG_PZ"), QStringLiteral("PrintFormatDJ"),
     QStringLiteral("PrintFormatDJ"), QStringLiteral("单据打印格式")},
    {PrintFamily::BB, QStringLiteral("BB"), QStringLiteral("GG_BB"), QStringLiteral("PrintFormatBB"),
     QStringLiteral("PrintFormatBB"), QStringLiteral("业务报表打印格式")},
    {PrintFamily::GSP, QStringLiteral("GSP"), QStringLiteral("GSP_BB"), QStringLiteral("PrintFormatGSP"),
     QStringLiteral("PrintFormatGSP"), QStringLiteral("GSP报表打印格式")},
};

bool isFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Reads both spellings of the flag, the row's "T" and the ini's "1", plus "true". Everything else,
// an empty value included, means no preview.
bool previewOf(const QString &stored)
{
    const QString v = stored.trimmed();
    return v.compare(QStringLiteral("T"), Qt::CaseInsensitive) == 0 || v == QStringLiteral("1")
        || v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

// The ini's Preview ("1"/"0") when the section has it, else the row's ("T"/"F").
bool iniPreview(const QString &section, const QString &rowValue)
{
    ini::IniFile *ini = FormDM->PrintFormatIni.get();
    if (ini && ini->ValueExists(section, QStringLiteral("Preview")))
        return previewOf(ini->ReadString(section, QStringLiteral("Preview")));
    return previewOf(rowValue);
}

// The row's value comes in as the default, so it is used both when there is no ini and when the
// section lacks the key.
QString iniString(const QString &section, const QString &key, const QString &defaultValue)
{
    ini::IniFile *ini = FormDM->PrintFormatIni.get();
    return ini ? ini->ReadString(section, key, defaultValue) : defaultValue;
}

// Writes the row's FileData to the cache file and dates it with the row's AddDate, so the next
// resolution keeps it until the format is stored again.
void extractGlobalFormat(const PrintFamilyInfo &info, const QString &shortName, const QString &path,
                         const QDateTime &addDate)
{
    db::Dataset &q = FormDM->SQL_DM_1;
    q.Close();
    q.SetSQL(QStringLiteral("select FileData from %1 where ShortName=?").arg(db::Dialect::quote(info.table)));
    q.SetParams({shortName});
    q.Open();
    // A null FileData or a missing row counts as no stored format, while an empty but non-null
    // blob would still be written as an empty file.
    const bool hasData = !q.IsEmpty() && !q.FieldByName(QStringLiteral("FileData")).IsNull();
    const QByteArray bytes = hasData ? q.FieldByName(QStringLiteral("FileData")).AsBytes() : QByteArray();
    q.Close();
    // Nothing is written, so the file check at the end of resolve() finds no file and hands back
    // an empty path.
    if (!hasData)
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw BusinessError(QStringLiteral("无法写入打印格式文件：") + path);
    // Flushed first: a later flush would date the file again.
    file.flush();
    // Without a valid AddDate the file keeps its real write time, and resolve() then accepts it as
    // current for as long as the row has no date.
    if (addDate.isValid())
        file.setFileTime(addDate, QFileDevice::FileModificationTime);
    file.close();
}

// A copy of the row's columns that outlives the dataset's next query. An unset addDate means that
// the column was null.
struct RowValues
{
    bool found = false;
    QString fullName, attribute, fileName, preview;
    QDateTime addDate;
};

// withAttribute must be false for a query whose select list leaves Attribute out, as the one of
// the reports does. An empty dataset gives found == false and blank values.
RowValues readRow(db::Dataset &q, bool withAttribute)
{
    RowValues row;
    if (q.IsEmpty())
        return row;
    row.found = true;
    row.fullName = q.FieldByName(QStringLiteral("FullName")).AsString();
    if (withAttribute)
        row.attribute = q.FieldByName(QStringLiteral("Attribute")).AsString();
    row.fileName = q.FieldByName(QStringLiteral("FileName")).AsString();
    row.preview = q.FieldByName(QStringLiteral("Preview")).AsString();
    const db::Field &added = q.FieldByName(QStringLiteral("AddDate"));
    if (!added.IsNull())
        row.addDate = added.AsDateTime();
    return row;
}

// The steps shared by the three families once the row is read. `row` is read before the mode's
// own queries run, since the reports' row and blob share SQL_DM_1.
void resolve(const PrintFamilyInfo &info, const QString &mode, const RowValues &row, QString &path,
             bool &preview, const QString &shortName, bool isDocument)
{
    if (mode == QStringLiteral("1")) {
        // A kind without a row has no template. The caller's preview flag is left as it was.
        if (!row.found) {
            path.clear();
            return;
        }
        // The ini section is named after the ShortName, and its FileName wins over the row's.
        path = StoredFileName(iniString(shortName, QStringLiteral("FileName"), row.fileName));
        preview = iniPreview(shortName, row.preview);
        if (!HoldsFolder(path)) {
            const QString rowFolder = PlainPathName(row.fullName) + QLatin1Char('/');
            // The operator's own folder is tried before the family's. For the family DJ, a
            // FullName of 销售单 and the file a.frf, that is PrintFormatDJ/自定义打印格式/销售单/a.frf, then
            // PrintFormatDJ/销售单/a.frf.
            const QString custom = PrintCustomFolder(info.family) + rowFolder + path;
            path = isFile(custom) ? custom : PrintFamilyFolder(info.family) + rowFolder + path;
        }
    } else if (mode == QStringLiteral("2")) {
        if (!row.found) {
            path.clear();
            return;
        }
        // The global mode takes the flag from the row alone; a local Preview in the ini has no say
        // here.
        preview = previewOf(row.preview);
        const QString globalFolder = PrintGlobalFolder(info.family);
        // One level only: a missing family folder is left to fail when the file is written.
        QDir().mkdir(globalFolder);
        if (isDocument) {
            // Only the extension of the stored name is kept. A row with FullName 销售单, Attribute A
            // and FileName x.qtf is cached as 销售单打印格式A.qtf, so rows that differ only in Attribute
            // get separate files.
            const QString suffix = QFileInfo(StoredFileName(row.fileName)).suffix();
            path = globalFolder + PlainPathName(row.fullName) + QStringLiteral("打印格式")
                + PlainPathName(row.attribute) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        } else {
            path = globalFolder + PlainPathName(row.fullName) + QStringLiteral("打印格式.frf");
        }
        bool current = false;
        if (isFile(path)) {
            const QDateTime written = GetFileTimeOf(path, 1);
            // Both sides are cut to even seconds before they are compared. A file dated from an
            // AddDate of 10:00:05 reads back as 10:00:04; against the uncut 10:00:05 it would look
            // old and be extracted again at each print.
            current = written.isValid() && (!row.addDate.isValid() || written >= ToDosResolution(row.addDate));
            if (!current)
                QFile::remove(path);
        }
        // The outdated file is already gone by now, so when the row holds no FileData the result
        // is an empty path and not the old template.
        if (!current) {
            extractGlobalFormat(info, shortName, path, row.addDate);
            if (isDocument)
                QCoreApplication::processEvents();
        }
    }
    // Applies to each mode that gets this far. With a mode other than "1" or "2" neither branch
    // runs, and the path the caller passed in survives if it names an existing file.
    if (!isFile(path))
        path.clear();
}

void resolveReport(PrintFamily family, QString &path, bool &preview, const QString &shortName,
                   report::ReportTemplate *report)
{
    const PrintFamilyInfo &info = PrintFamilyOf(family);
    // Asked before the row's query, because for an ordinary operator PrintFormatMode runs its own
    // query on the same SQL_DM_1.
    const QString mode = PrintFormatMode(family);
    db::Dataset &q = FormDM->SQL_DM_1;
    q.Close();
    q.SetSQL(QStringLiteral("select FullName,FileName,Preview,AddDate from %1 where ShortName=?")
                 .arg(db::Dialect::quote(info.table)));
    q.SetParams({shortName});
    q.Open();
    const RowValues row = readRow(q, false);
    q.Close();
    resolve(info, mode, row, path, preview, shortName, false);
    // With an empty path the caller's report is left untouched, so the path is what tells whether
    // a template was loaded.
    if (report && !path.isEmpty())
        *report = report::ReportTemplate::fromFile(path);
}

} // namespace

const PrintFamilyInfo &PrintFamilyOf(PrintFamily family)
{
    return kFamilies[int(family)];
}

PrintFamily PrintFamilyFromCode(const QString &code)
{
    for (const PrintFamilyInfo &info : kFamilies)
        if (info.code.compare(code.trimmed(), Qt::CaseInsensitive) == 0)
            return info.family;
    throw std::invalid_argument("unknown print-format family: " + code.toStdString());
}

QString PrintFamilyFolder(PrintFamily family)
{
    return sys::programPath(PrintFamilyOf(family).folderName) + QLatin1Char('/');
}

QString PrintCustomFolder(PrintFamily family)
{
    return PrintFamilyFolder(family) + QStringLiteral("自定义打印格式/");
}

QString PrintGlobalFolder(PrintFamily family)
{
    return PrintFamilyFolder(family) + QStringLiteral("全局打印格式/");
}

QString PlainPathName(const QString &text)
{
    // Each forbidden character is replaced one for one, so A/B:C becomes A_B_C. Different names
    // can therefore end up as the same component.
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString plain = text.trimmed();
    for (QChar &c : plain)
        if (c.unicode() < 0x20 || forbidden.contains(c))
            c = QLatin1Char('_');
    // Dots pass the character test above, but as a whole component they would mean the current or
    // the parent folder. The test comes after trimming, so " .. " is caught too and becomes "__".
    if (plain == QStringLiteral(".") || plain == QStringLiteral(".."))
        plain.fill(QLatin1Char('_'));
    return plain;
}

QString StoredFileName(const QString &fileName)
{
    QString name = fileName.trimmed();
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name;
}

bool HoldsFolder(const QString &fileName)
{
    // Normalises the name itself, so it can be given a raw one: sub\a.frf holds a folder, a.frf
    // does not.
    return StoredFileName(fileName).contains(QLatin1Char('/'));
}

bool IsFixedRowKind(const QString &shortName)
{
    // The empty name is ruled out first, since contains() is true for an empty string.
    return !shortName.isEmpty()
        && QStringLiteral("DHD,RKD,SHD,YSD,THD,DBD,DHD,XTD,XTD_POS,XSD,XSD_POS").contains(shortName);
}

bool HasCopiesSetting(const QString &shortName)
{
    return !shortName.isEmpty() && QStringLiteral("XSD,XSD_POS").contains(shortName);
}

bool IsAdminLogin()
{
    return Session().LoginName.compare(QStringLiteral("admin"), Qt::CaseInsensitive) == 0;
}

QString PrintFormatMode(PrintFamily family)
{
    // The administrator is answered without a query, which leaves SQL_DM_1 as it was.
    if (IsAdminLogin())
        return QStringLiteral("2");
    db::Dataset &q = FormDM->SQL_DM_1;
    q.Close();
    q.SetSQL(QStringLiteral("select %1 from BM_YG where BM=?")
                 .arg(db::Dialect::quote(PrintFamilyOf(family).operatorColumn)));
    q.SetParams({Session().OperatorCode});
    q.Open();
    const QString mode = q.IsEmpty() ? QString() : q.Fields(0).AsString().trimmed();
    q.Close();
    return mode;
}

QDateTime ToDosResolution(const QDateTime &value)
{
    if (!value.isValid())
        return value;
    const QDateTime local = value.toLocalTime();
    const QTime t = local.time();
    // Milliseconds are dropped and odd seconds go down to the even one: 10:20:31.750 becomes
    // 10:20:30.
    return QDateTime(local.date(), QTime(t.hour(), t.minute(), t.second() - t.second() % 2));
}

QDateTime GetFileTimeOf(const QString &fileName, int kind)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return {};
    QDateTime time;
    switch (kind) {
    case 0:
        time = info.birthTime();
        // Not every file system keeps a creation time; the status change is the nearest.
        if (!time.isValid())
            time = info.metadataChangeTime();
        break;
    case 1:
        time = info.lastModified();
        break;
    case 2:
        time = info.lastRead();
        break;
    default:
        return {};
    }
    return ToDosResolution(time);
}

void ResolveDocPrintFormat(QString &path, bool &preview, const QString &shortName)
{
    const PrintFamilyInfo &info = PrintFamilyOf(PrintFamily::DJ);
    const QString mode = PrintFormatMode(PrintFamily::DJ);
    // The row lives in SQL_1 and not in SQL_DM_1, because the global mode reads the blob through
    // SQL_DM_1 while this row has to stay open for DocPrintRows and DocPrintCopies.
    db::Dataset &q = FormDM->SQL_1;
    q.Close();
    q.SetCachedUpdates(true);
    q.SetSQL(QStringLiteral("select FullName,Attribute,FileName,Preview,AllRows,AllCopies,AddDate from GG_PZ "
                            "where ShortName=?"));
    q.SetParams({shortName});
    q.Open();
    const RowValues row = readRow(q, true);

    if (mode == QStringLiteral("1") && row.found && IsFixedRowKind(shortName)) {
        try {
            // Text that is not a number turns into 0 here, which DocPrintRows later reads as 7
            // rows and DocPrintCopies as one copy.
            const int rows = iniString(shortName, QStringLiteral("AllRows"),
                                       q.FieldByName(QStringLiteral("AllRows")).AsString())
                                 .toInt();
            const int copies = iniString(shortName, QStringLiteral("AllCopies"),
                                         q.FieldByName(QStringLiteral("AllCopies")).AsString())
                                   .toInt();
            // There is no Post: the numbers stay in the row being edited, where the two getters
            // read them.
            q.Edit();
            q.FieldByName(QStringLiteral("AllRows")).SetAsInteger(rows);
            q.FieldByName(QStringLiteral("AllCopies")).SetAsInteger(copies);
        } catch (const std::exception &) {
            // The row keeps its stored values.
        }
    }
    resolve(info, mode, row, path, preview, shortName, true);
}

int DocPrintRows()
{
    db::Dataset &q = FormDM->SQL_1;
    // Active is tested first, so a closed dataset gives the default without its row or fields
    // being touched.
    const int rows = q.Active() && !q.IsEmpty() ? q.FieldByName(QStringLiteral("AllRows")).AsInteger() : 0;
    return rows <= 0 ? 7 : rows;
}

int DocPrintCopies()
{
    db::Dataset &q = FormDM->SQL_1;
    const int copies = q.Active() && !q.IsEmpty() ? q.FieldByName(QStringLiteral("AllCopies")).AsInteger() : 0;
    // Nobody asks for no receipt by typing 0 or less: it prints one, as 0 always did.
    return copies <= 0 ? 1 : copies;
}

void ResolveReportPrintFormat(QString &path, bool &preview, const QString &shortName,
                              report::ReportTemplate *report)
{
    resolveReport(PrintFamily::BB, path, preview, shortName, report);
}

void ResolveGspPrintFormat(QString &path, bool &preview, const QString &shortName,
                           report::ReportTemplate *report)
{
    resolveReport(PrintFamily::GSP, path, preview, shortName, report);
}

int StoreShippedPrintFormats(db::Connection &accountSet)
{
    struct Shipped
    {
        QString table, shortName;
        QByteArray bytes;
    };
    // The files are all read before the transaction starts, so it spans nothing but the updates.
    QList<Shipped> found;
    for (const PrintFamilyInfo &info : kFamilies) {
        QSqlQuery q = accountSet.query(
            QStringLiteral("select ShortName,FullName,FileName from %1 where FileName<>'' and FileData is null")
                .arg(db::Dialect::quote(info.table)));
        while (q.next()) {
            const QString fileName = StoredFileName(q.value(2).toString());
            // The query drops empty names only, so blank ones are caught here. A name with a
            // folder does not point into the shipped layout and is passed over.
            if (fileName.isEmpty() || HoldsFolder(fileName))
                continue;
            QFile file(PrintFamilyFolder(info.family) + PlainPathName(q.value(1).toString()) + QLatin1Char('/')
                       + fileName);
            // A file that is missing or cannot be opened is skipped without a message, and its row
            // stays as it is.
            if (file.open(QIODevice::ReadOnly))
                found.append({info.table, q.value(0).toString(), file.readAll()});
        }
    }
    if (found.isEmpty())
        return 0;
    // One date for the whole batch, already at the resolution that the cache check compares with.
    const QDateTime now = ToDosResolution(QDateTime::currentDateTime());
    db::Transaction tx(accountSet);
    for (const Shipped &s : found)
        accountSet.execute(QStringLiteral("update %1 set FileData=?, AddDate=? where ShortName=?")
                               .arg(db::Dialect::quote(s.table)),
                           {s.bytes, now, s.shortName});
    // Comes after the last update, so an exception from any of them skips the commit.
    tx.commit();
    return int(found.size());
}

void OpenPrintFormatSetup(const QString &family, const QString &shortName, QWidget *parent)
{
    const PrintFamily fam = PrintFamilyFromCode(family);
    // The administrator's mode is "2" as well, so the login is tested first; otherwise the one who
    // maintains the global format would be turned away.
    if (!IsAdminLogin() && PrintFormatMode(fam) == QStringLiteral("2")) {
        ShowMsgBox(parent,
                   QStringLiteral("您在[基础资料->员工资料->") + PrintFamilyOf(fam).label
                       + QStringLiteral("]中设置的是使用[全局打印格式]。\n\n您无权进行[打印格式设置(即自定义格式)]操作！"),
                   QStringLiteral("提示"), MB_OK);
        return;
    }
    // The dialog opens its own query on SQL_1 and closes it at the end, so a row left there by
    // ResolveDocPrintFormat is gone afterwards.
    TFormPrintFormat_ALL dialog(parent, shortName, fam);
    dialog.Execute();
}

} // namespace lumora::core
