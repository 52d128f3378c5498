/*
 * Helpers for the text and codes typed into master data: pinyin initials, duplicate checks with
 * filling from a SQLite barcode library, the default member level, ID-card checks and a delayed
 * call. Initials come from a character's GBK code first and from table GG_HZ when the code does
 * not decide. A typed barcode or approval number is first compared with the other rows of its
 * table, then looked up in the library, which is built from row files on first use. The database
 * work goes through the shared main connection or the caller's dataset, while the library is
 * opened separately for each look-up.
 */
#include "core/text/codes.h"

#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/session/messages.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/error.h"
#include "platform/files/row_file.h"
#include "platform/sys/program_folder.h"
#include "platform/text/gbk.h"
#include "schema/catalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <algorithm>
#include <array>

namespace lumora::core {

namespace {

#include "core/text/pinyin_table.inc"

const QString kQuestionCaption = QStringLiteral("提示");
const QString kResultCaption = QStringLiteral("提示：");

// GB2312 level 1 is ordered by reading, so each initial covers one range of codes.
struct InitialRange
{
    // Both ends belong to the range.
    unsigned from;
    unsigned to;
    char letter;
};

// The ranges are plain number intervals, so they also span codes whose trail byte lies below 0xA1,
// such as 0xB140 inside 'B'. I, U and V are absent because no pinyin syllable begins with them.
constexpr std::array<InitialRange, 23> kLevel1Ranges = {{
    {0xB0A1, 0xB0C4, 'A'}, {0xB0C5, 0xB2C0, 'B'}, {0xB2C1, 0xB4ED, 'C'}, {0xB4EE, 0xB6E9, 'D'},
    {0xB6EA, 0xB7A1, 'E'}, {0xB7A2, 0xB8C0, 'F'}, {0xB8C1, 0xB9FD, 'G'}, {0xB9FE, 0xBBF6, 'H'},
    {0xBBF7, 0xBFA5, 'J'}, {0xBFA6, 0xC0AB, 'K'}, {0xC0AC, 0xC2E7, 'L'}, {0xC2E8, 0xC4C2, 'M'},
    {0xC4C3, 0xC5B5, 'N'}, {0xC5B6, 0xC5BD, 'O'}, {0xC5BE, 0xC6D9, 'P'}, {0xC6DA, 0xC8BA, 'Q'},
    {0xC8BB, 0xC8F5, 'R'}, {0xC8F6, 0xCBF9, 'S'}, {0xCBFA, 0xCDD9, 'T'}, {0xCDDA, 0xCEF3, 'W'},
    {0xCEF4, 0xD1B8, 'X'}, {0xD1B9, 0xD4D0, 'Y'}, {0xD4D1, 0xD7FE, 'Z'},
}};

// 参 is read "shen" in 人参, 党参 and 丹参, the names it occurs in.
constexpr unsigned kShenCode = 0xB2CE;

char level1Letter(unsigned code)
{
    for (const InitialRange &r : kLevel1Ranges)
        if (code >= r.from && code <= r.to)
            return r.letter;
    return 0;
}

bool standardTrail(unsigned char trail)
{
    return trail >= 0xA1 && trail <= 0xFE;
}

// What the GBK code alone says: a letter, 0 for "no initial", or -1 when the character is not
// covered and GG_HZ decides.
int builtInInitial(unsigned char lead, unsigned char trail)
{
    if (lead >= 0xB0 && lead <= 0xD7) {
        const unsigned code = (unsigned(lead) << 8) | trail;
        // Has to come before the range look-up, which would give 'C', as 0xB2CE lies between
        // 0xB2C1 and 0xB4ED.
        if (code == kShenCode)
            return 'S';
        // Compares the letters at both ends of the lead byte's row. For 0xB1 both are 'B', so the
        // row has one answer; for 0xB0 they are 'A' and 'B', so the trail byte has to decide.
        const char first = level1Letter((unsigned(lead) << 8) | 0xA1);
        const char last = level1Letter((unsigned(lead) << 8) | 0xFE);
        if (first == last)
            return first;
        return standardTrail(trail) ? level1Letter(code) : 0;
    }
    // The trail test also guards the table index: lead 0xD8 to 0xF7 gives rows 0 to 31, trail 0xA1
    // to 0xFE gives columns 0 to 93.
    if (lead >= 0xD8 && lead <= 0xF7 && standardTrail(trail)) {
        const char letter = kLevel2Initials[lead - 0xD8][trail - 0xA1];
        return letter == ' ' ? 0 : letter;
    }
    return -1;
}

// The account set's own initial of a character: the first character of its SZM.
QString tableInitial(const QString &character)
{
    // Initials can be asked for before the data module exists or while it is disconnected; the
    // character then simply has none.
    if (!FormDM || !FormDM->MainConnection || !FormDM->MainConnection->isOpen())
        return {};
    try {
        const QString szm = FormDM->MainConnection
                                ->scalar(QStringLiteral("select SZM from GG_HZ where HZ=?"), {character})
                                .toString();
        return szm.left(1);
    } catch (const db::DbError &) {
        // Initials are a search aid; a failed look-up must not stop the edit that asked for them.
        return {};
    }
}

// The initial of one non-ASCII character.
QString initialOf(const QString &character)
{
    const QByteArray gbk = text::toGbk(character);
    // Characters that do not encode to exactly two bytes skip the built-in tables and go straight
    // to GG_HZ.
    if (gbk.size() == 2) {
        const int letter = builtInInitial(static_cast<unsigned char>(gbk.at(0)), static_cast<unsigned char>(gbk.at(1)));
        if (letter > 0)
            return QString(QChar(letter));
        // Zero is a final answer, so GG_HZ is not asked; only -1 falls through to it.
        if (letter == 0)
            return {};
    }
    // Outside GB2312, or not in GBK at all: the users' own table may know it.
    return tableInitial(character);
}

// A numeric 0 is not empty, since its text is "0"; filling from the library therefore leaves it
// alone.
bool isEmptyValue(const db::Field &field)
{
    return field.IsNull() || field.AsString().isEmpty();
}

// Another row of `table` with the same value in `column`: asks whether the entry is right.
// True when the user says it is not.
bool declinedDuplicate(db::Dataset &drug, const QString &table, const QString &column, const QString &value,
                       const QString &what, QWidget *window)
{
    // The row's own code is what keeps it from being reported as its own duplicate, so without a
    // code no question is asked.
    const db::Field *codeField = drug.FindField(QStringLiteral("BM"));
    if (!codeField || isEmptyValue(*codeField) || value.isEmpty())
        return false;
    const QString code = codeField->AsString();
    db::Connection &conn = MainDb();
    // Identifiers cannot be bound as parameters, so they are quoted into the text while the two
    // values are bound. Of several duplicates, the one with the lowest BM is shown.
    QSqlQuery q = conn.query(QStringLiteral("select BM,MC from %1 where %2=? and BM<>? order by BM%3")
                                 .arg(db::Dialect::quote(table), db::Dialect::quote(column), conn.dialect().limit(1)),
                             {value, code});
    if (!q.next())
        return false;
    const QString text = QStringLiteral("该%1已被[%2(%3)]使用，您确信输入正确吗?")
                             .arg(what, q.value(1).toString(), q.value(0).toString());
    // The values are already copied into `text`, so the query is released before the message box
    // waits for the user.
    q.finish();
    // Any answer other than Yes counts as declining, and No is the default button.
    return ShowMsgBox(window, text, kResultCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES;
}

// Copies the library row of `value` into the empty columns of the drug row. Every fault of the
// library (missing, unreadable, without the table) just means no fill.
bool fillFromLibrary(db::Dataset &drug, const QString &libraryTable, const QString &column, const QString &value)
{
    const QString path = BarcodeLibraryPath();
    if (path.isEmpty() || !EnsureBarcodeLibrary(path))
        return false;
    std::unique_ptr<db::Connection> library;
    try {
        db::ConnectionParams params;
        params.engine = db::Engine::SQLite;
        params.file = path;
        // Opening must not create an empty file: EnsureBarcodeLibrary would find it from then on
        // and never build the real library.
        params.createIfMissing = false;
        library = db::Connection::open(params);
    } catch (const std::exception &) {
        return false;
    }
    try {
        // Table and column names are literals from the two public callers; only the typed value
        // comes from outside, and it is bound.
        QSqlQuery q = library->query(QStringLiteral("select * from %1 where %2=?").arg(libraryTable, column), {value});
        if (!q.next())
            return false;
        const QSqlRecord row = q.record();
        for (int i = 0; i < row.count(); ++i) {
            db::Field *field = drug.FindField(row.fieldName(i));
            // Skips columns the drug dataset lacks, fields that are not plain writable data,
            // fields that already have a value, and library nulls, so the user's entries are never
            // overwritten.
            if (!field || field->Kind() != db::FieldKind::Data || field->ReadOnly() || !isEmptyValue(*field)
                || row.isNull(i))
                continue;
            try {
                field->SetValue(row.value(i));
            } catch (const std::exception &) {
                // A library value the drug column cannot take is left out; the others still fill.
            }
        }
        // True means a library row was found, even if it had nothing to add.
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool checkAndFill(db::Dataset &drug, const QString &table, const QString &column, const QString &value,
                  const QString &what, const QString &libraryTable, bool (*consultLibrary)(const QString &),
                  QWidget *window)
{
    // The duplicate question comes first, so a declined value never reaches the library. The
    // caller gets true for both a declined value and a filled row and cannot tell them apart.
    if (declinedDuplicate(drug, table, column, value, what, window))
        return true;
    if (!consultLibrary(value))
        return false;
    return fillFromLibrary(drug, libraryTable, column, value);
}

// Lengths count GBK bytes, as the library's keys were sized: "国药准字H20000001" is 17.
bool isLibraryBarcode(const QString &barcode)
{
    return text::gbkWidth(barcode) == 13;
}

bool isLibraryApprovalNo(const QString &number)
{
    // The sample number has 13 characters but 17 bytes, as its four Chinese characters take two
    // each; counting characters would turn it away.
    return text::gbkWidth(number) > 14;
}

// Strings get a text column, because SQLite's numeric affinity would turn "0123" into 123 and lose
// the leading zero of a code.
QString sqlType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return QStringLiteral("numeric");
    default:
        return QStringLiteral("text");
    }
}

// Accepts ASCII digits only, which the `unicode() - '0'` arithmetic of the check digit relies on;
// QChar::isDigit would let other scripts' digits through. An empty text passes, so callers check
// the length first.
bool allDigits(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

bool leapYear(int year)
{
    // 2000 is a leap year through the last term, while 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    switch (month) {
    case 2:
        return leapYear(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    // Also answers 31 for a month outside 1 to 12, so the month must be checked beforehand.
    default:
        return 31;
    }
}

} // namespace

// Works through the text one code point at a time. "人参A1" gives "RSA1": 人 falls in the 'R' range,
// 参 is the special case, and ASCII is copied. The result can be shorter than the text, so
// positions in the two do not correspond.
QString GetPinyinInitials(const QString &text)
{
    QString initials;
    initials.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            initials += c;
            continue;
        }
        qsizetype length = 1;
        // A surrogate pair is looked up as one character, and the loop then steps over its second
        // half. A lone surrogate is passed on by itself.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            length = 2;
        initials += initialOf(text.mid(i, length));
        i += length - 1;
    }
    return initials;
}

QString GetPinyinInitials(const QString &text, QString &initials)
{
    // The result is complete before it is assigned, so `text` and `initials` may be the same
    // string.
    initials = GetPinyinInitials(text);
    return initials;
}

QString GetPinyinInitialOfChar(const QString &character)
{
    if (character.isEmpty())
        return {};
    // Unlike the whole-text function, which copies ASCII, this one gives nothing for it.
    if (character.at(0).unicode() < 0x80)
        return {};
    return initialOf(character);
}

// The initials of a long name outgrow their column (a partner's MC holds 50 characters, its JP
// 10); the start of them is what a search types. The declared width rules; the field's size
// serves a table the catalogue does not know.
QString FitColumnWidth(const QString &text, const QString &table, const db::Field &field)
{
    // Starts from the field's size and lets a declared Varchar width above zero replace it. With
    // width 10, twelve initials keep their first ten; a width of zero or less leaves the text
    // uncut.
    int width = field.Size();
    if (const schema::Table *declared = table.isEmpty() ? nullptr : schema::catalog().find(table))
        if (const schema::Column *column = declared->column(field.Name());
            column && column->type == schema::ColumnType::Varchar && column->width > 0)
            width = column->width;
    return width > 0 && text.size() > width ? text.left(width) : text;
}

bool RegeneratePinyinInitials(const QString &nameColumn, const QString &initialsColumn, db::Dataset &dataset,
                              QWidget *window)
{
    if (ShowMsgBox(window, QStringLiteral("您确信要重新生成简拼吗？"), kQuestionCaption,
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return false;

    QString failure;
    bool failed = false;
    {
        // The inner block ends the busy cursor before either result message is shown.
        BusyCursor wait;
        // Without cached updates every row would be written on its own; caching them makes the
        // save one batch that fails or succeeds whole.
        const bool wasCached = dataset.CachedUpdates();
        try {
            db::Field &name = dataset.FieldByName(nameColumn);
            db::Field &initials = dataset.FieldByName(initialsColumn);
            if (!wasCached)
                dataset.SetCachedUpdates(true);
            for (int recNo = dataset.RecordCount(); recNo >= 1; --recNo) {
                dataset.SetRecNo(recNo);
                // If the move did not arrive at `recNo`, the run stops, and the message names the
                // row the dataset is actually on.
                if (dataset.RecNo() != recNo)
                    throw db::DbError(QStringLiteral("第%1行不能保存").arg(dataset.RecNo()));
                const QString value = FitColumnWidth(GetPinyinInitials(name.AsString()), dataset.UpdateTable(), initials);
                // Rows whose initials are already right are not assigned to, so they add no change
                // to the batch.
                if (initials.AsString() != value)
                    initials.SetAsString(value);
            }
            // A false result is turned into an exception so that it takes the same clean-up path
            // as any other fault.
            if (!dataset.ApplyUpdates())
                throw db::DbError(QStringLiteral("第%1行不能保存").arg(dataset.RecNo()));
            if (!wasCached)
                dataset.SetCachedUpdates(false);
        } catch (const std::exception &e) {
            failed = true;
            failure = QString::fromUtf8(e.what());
            // Undone only when caching was switched on here: first the open edit, then the cached
            // changes, then the mode itself. A dataset that was already caching keeps its pending
            // changes, which may include the caller's own.
            if (!wasCached && dataset.Active()) {
                dataset.Cancel();
                dataset.CancelUpdates();
                dataset.SetCachedUpdates(false);
            }
        }
    }
    if (failed) {
        ShowMsgBoxWithReason(window, QStringLiteral("生成简拼失败！"), failure, kResultCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    ShowMsgBox(window, QStringLiteral("生成简拼成功！"), kResultCaption, MB_OK);
    return true;
}

bool CheckBarcodeAndFill(db::Dataset &drug, const QString &table, const QString &barcode, QWidget *window)
{
    // The typed value is matched against TM both in `table` and in the library's CodeBar table.
    return checkAndFill(drug, table, QStringLiteral("TM"), barcode, QStringLiteral("条码"), QStringLiteral("CodeBar"),
                        isLibraryBarcode, window);
}

bool CheckApprovalNoAndFill(db::Dataset &drug, const QString &table, const QString &approvalNo, QWidget *window)
{
    return checkAndFill(drug, table, QStringLiteral("PZWH"), approvalNo, QStringLiteral("批准文号"),
                        QStringLiteral("BWM"), isLibraryApprovalNo, window);
}

QString BarcodeLibraryPath()
{
    const QString fallback = QStringLiteral("DB_Codebar.db");
    QString value = FormDM && FormDM->DefaultIni
                        ? FormDM->DefaultIni->ReadString(QStringLiteral("Public"), QStringLiteral("CodeBarStorage"), fallback)
                        : fallback;
    value = value.trimmed();
    // A setting that is present but blank switches the library off; the default name applies only
    // when there is no setting to read.
    if (value.isEmpty())
        return {};
    // A bare name is placed under DATA, so "Codes.MDB" becomes "DATA/Codes.MDB" here and
    // "DATA/Codes.db" below.
    if (!value.contains(QLatin1Char('\\')) && !value.contains(QLatin1Char('/')))
        value = QStringLiteral("DATA/") + value;
    // Backslashes are changed only in this copy, to isolate the file name; a dot in a folder name
    // must not pass for an extension.
    const QString fileName = QFileInfo(QString(value).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (!fileName.contains(QLatin1Char('.')))
        value += QStringLiteral(".db");
    else if (fileName.endsWith(QStringLiteral(".mdb"), Qt::CaseInsensitive))
        value = value.chopped(4) + QStringLiteral(".db");
    return sys::programPath(value);
}

bool EnsureBarcodeLibrary(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo file(path);
    if (file.exists())
        return true;
    // For DATA/DB_Codebar.db the row files are looked for in DATA/DB_Codebar.
    const QDir rows(file.dir().filePath(file.completeBaseName()));
    if (rows.entryList({QStringLiteral("*.jsonl")}, QDir::Files).isEmpty())
        return false;
    // The result is ignored on purpose: what counts is whether the file exists afterwards, whoever
    // built it.
    BuildBarcodeLibrary(rows.path(), path);
    // Another program may have built it at the same time.
    return QFileInfo::exists(path);
}

bool BuildBarcodeLibrary(const QString &rowFolder, const QString &dbPath, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QDir folder(rowFolder);
    const QStringList files = folder.entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return fail(QStringLiteral("%1 中没有条码库的数据文件").arg(rowFolder));
    if (!QDir().mkpath(QFileInfo(dbPath).path()))
        return fail(QStringLiteral("不能创建文件夹 %1").arg(QFileInfo(dbPath).path()));

    // Building beside the target keeps the final rename within one folder, and a leftover of an
    // interrupted run is removed so that its tables do not collide with the new ones.
    const QString partial = dbPath + QStringLiteral(".part");
    QFile::remove(partial);
    try {
        db::ConnectionParams params;
        params.engine = db::Engine::SQLite;
        params.file = partial;
        auto conn = db::Connection::open(params);
        // Declared after the connection and therefore destroyed before it. When something throws,
        // both are gone by the time the handler deletes the partial file, which Windows would
        // refuse while it is open.
        db::Transaction tx(*conn);
        for (const QString &name : files) {
            const QString path = folder.filePath(name);
            const QString tableName = QFileInfo(name).completeBaseName();
            const QString table = db::Dialect::quote(tableName);
            // Columns in the order they first appear, typed by their first non-null value.
            QStringList columns;
            QHash<QString, QString> types;
            // Reads the file once just to learn its columns; loadRowFile goes through it again to
            // insert the rows, after the table exists.
            for (const QVariantMap &row : files::readRowFile(path)) {
                for (auto it = row.cbegin(); it != row.cend(); ++it) {
                    // Upper-casing merges "tm" and "TM" into one column and lets the index check
                    // below find its keys.
                    const QString key = it.key().toUpper();
                    // A key is registered with an empty type even when its value is null, which
                    // fixes its position. If the first row has a null and the second a number, the
                    // column becomes numeric; if all are null, it becomes text.
                    if (!types.contains(key)) {
                        columns << key;
                        types.insert(key, QString());
                    }
                    if (types.value(key).isEmpty() && !it.value().isNull())
                        types[key] = sqlType(it.value());
                }
            }
            // A file without any keys gives no table, since SQLite cannot create one without
            // columns.
            if (columns.isEmpty())
                continue;
            QStringList definitions;
            for (const QString &c : columns)
                definitions << db::Dialect::quote(c) + QLatin1Char(' ')
                                   + (types.value(c).isEmpty() ? QStringLiteral("text") : types.value(c));
            conn->execute(QStringLiteral("create table %1 (%2)").arg(table, definitions.join(QLatin1Char(','))));
            // These are the columns the fill looks rows up by. The table name goes into the index
            // name, as in CodeBar_TM, because index names are unique across a SQLite database.
            for (const QString &key : {QStringLiteral("TM"), QStringLiteral("PZWH")})
                if (types.contains(key))
                    conn->execute(QStringLiteral("create index %1 on %2(%3)")
                                      .arg(db::Dialect::quote(tableName + QLatin1Char('_') + key), table, key));
            files::loadRowFile(*conn, table, path);
        }
        tx.commit();
        // Closed before the rename below, since Windows does not rename an open database file.
        conn->close();
    } catch (const std::exception &e) {
        QFile::remove(partial);
        return fail(QString::fromUtf8(e.what()));
    }
    // QFile::rename does not overwrite, so a library that has appeared at `dbPath` meanwhile stays
    // as it is and this build reports failure.
    if (!QFile::rename(partial, dbPath)) {
        QFile::remove(partial);
        return fail(QStringLiteral("不能创建 %1").arg(dbPath));
    }
    return true;
}

void GetDefaultMemberLevel(QString &levelCode, QString &priceKind, QString &doublePoints, QString &autoUpgrade,
                           double &discount)
{
    db::Connection &conn = MainDb();
    // A level without a discount percentage sorts last on both engines.
    QSqlQuery q = conn.query(QStringLiteral("select BM,JG,ZK,SB_FLAG,SJ_FLAG from BM_HYJB "
                                            "order by case when ZK is null then 1 else 0 end,ZK desc,BM")
                             + conn.dialect().limit(1));
    // Only two outputs are set here, so the caller must initialise the other three itself.
    if (!q.next()) {
        priceKind = QStringLiteral("零售价");
        discount = 100;
        return;
    }
    levelCode = db::convert::toText(q.value(0));
    priceKind = db::convert::toText(q.value(1));
    // Because nulls sort last, a null ZK is read here only if no level has a percentage.
    discount = db::convert::toFloat(q.value(2));
    doublePoints = db::convert::toText(q.value(3));
    autoUpgrade = db::convert::toText(q.value(4));
}

QString GetIdCardCheckDigit(const QString &number)
{
    // Each weight is a power of two modulo 11, from 2^17 (7) down to 2^1 (2).
    static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static const QString kCheckChars = QStringLiteral("10X98765432");
    // Longer input is accepted and only its first 17 characters count, so the validator can pass
    // the whole number.
    if (number.size() < 17 || !allDigits(number.left(17)))
        return {};
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (number.at(i).unicode() - '0') * kWeights[i];
    // The remainder picks the character: seventeen ones give the sum 100, 100 % 11 is 1, and the
    // character at index 1 is "0".
    return kCheckChars.mid(sum % 11, 1);
}

bool ValidateIdCardNumber(const QString &number, QString &error)
{
    error.clear();
    const qsizetype length = number.size();
    if (length != 15 && length != 18) {
        error = QStringLiteral("身份证号不是15位或18位(%1, 实际位数:%2)").arg(number).arg(length);
        return false;
    }
    const bool long18 = length == 18;
    // The 18th character is left out because it may be "X"; it is compared at the end, where a
    // lower-case "x" does not match.
    if (!allDigits(number.left(long18 ? 17 : 15))) {
        error = QStringLiteral("身份证号码无效:除校验位外只能是数字(%1)").arg(number);
        return false;
    }
    // A 15-digit number has a two-digit year, which is read as 19xx.
    QString century = QStringLiteral("19");
    if (long18) {
        century = number.mid(6, 2);
        const int c = century.toInt();
        if (c < 18 || c > 20) {
            error = QStringLiteral("身份证号码无效:18位证号的年份前两位必须在18-20之间(%1)").arg(century);
            return false;
        }
    }
    // Start of the two-digit year: in the long form the century takes positions 6 and 7, so year,
    // month and day start at 8, 10 and 12 instead of 6, 8 and 10.
    const int offset = long18 ? 8 : 6;
    const int year = (century + number.mid(offset, 2)).toInt();
    const QString monthText = number.mid(offset + 2, 2);
    const QString dayText = number.mid(offset + 4, 2);
    const int month = monthText.toInt();
    if (month < 1 || month > 12) {
        error = QStringLiteral("身份证号码无效:月份必须在01-12之间(%1)").arg(monthText);
        return false;
    }
    const int day = dayText.toInt();
    // Depends on the year: 000229 in a 15-digit number means 29 February 1900 and is refused, as
    // that month has 28 days.
    if (day < 1 || day > daysInMonth(year, month)) {
        error = QStringLiteral("身份证号码无效:日期无效,不能为零或超出当月最大值(%1)").arg(dayText);
        return false;
    }
    if (long18 && number.mid(17, 1) != GetIdCardCheckDigit(number)) {
        error = QStringLiteral("身份证号码无效:校验位(第18位)错:(%1)").arg(number);
        return false;
    }
    return true;
}

void StartCallBackThread(int delayMs, QObject *receiver, CallBack callback)
{
    // Calling an empty std::function would throw later, inside the event loop, so nothing is
    // scheduled for one.
    if (!callback)
        return;
    // Without a receiver or an application object there is no event loop to use, and the call is
    // dropped silently.
    QObject *context = receiver ? receiver : QCoreApplication::instance();
    if (!context)
        return;
    // The context's thread runs the callback, so with no receiver it is the application's.
    QTimer::singleShot(std::max(0, delayMs), context, [callback = std::move(callback)] { callback(nullptr); });
}

} // namespace lumora::core
