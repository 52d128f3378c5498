/*
 * Sends the supervision codes scanned on audited documents to the platform, or writes them as XML
 * files, and marks what was sent. The kind table drives it all: it names each kind's tables and
 * its JSON and XML bill, an empty bill closing that way to the kind. The window lists documents
 * with unsent codes; the automatic upload takes the lock, passes each ticked row to
 * UploadSupervisionBill, and markSent sets Upload=1, so the document leaves the list.
 * SupervisionBillFile reads the same code rows but marks nothing. Marked rows stay until
 * PurgeSentCodes deletes them.
 */
#include "gsp/trade/supervision_upload.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/pickers/picker.h"
#include "core/printing/export.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/trade/supervision.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"
#include "platform/files/zip.h"
#include "platform/ini/ini_file.h"
#include "platform/sys/desktop_opener.h"
#include "platform/sys/launcher.h"
#include "platform/sys/program_folder.h"
#include "platform/ui/data_grid.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>
#include <QXmlStreamWriter>

namespace lumora::gsp {

using namespace lumora::core;

namespace {

const QString kCaption = QStringLiteral("提示：");
const QString kDrugCode = QStringLiteral("DrugCode");
const QString kKindArgument = QStringLiteral("kind");
const QString kDepartmentArgument = QStringLiteral("department");
const QString kAll = QStringLiteral("全部");
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// Both parts are UTF-8 literals set around the platform's name: 请先登录 and ！ give 请先登录<<name>>！.
QString platformText(const char *before, const char *after)
{
    return QString::fromUtf8(before) + QStringLiteral("<<") + kSupervisionPlatform + QStringLiteral(">>")
           + QString::fromUtf8(after);
}

QString unreachableText()
{
    return platformText("网络不通或", "未启动！");
}

// The function object lives in a local static, made at first use, and is handed out by reference
// so that the setter for tests can replace it. It starts out empty.
std::function<bool(const QString &)> &windowProbe()
{
    static std::function<bool(const QString &)> probe;
    return probe;
}

bool platformWindowOpen(const QString &title)
{
    // With no probe set the real desktop is asked; a probe that is set answers alone.
    return windowProbe() ? windowProbe()(title) : IsWindowOpen(title);
}

QString fromProgramFolder(const QString &path)
{
    // A relative path counts from the program folder and not from the current directory, which
    // depends on how the program was started. An absolute path is only cleaned of parts such as ..
    // and doubled slashes.
    return QDir::cleanPath(QDir::isRelativePath(path) ? QDir(sys::programFolder()).filePath(path) : path);
}

// A document number becomes part of a file name only when it is a plain name.
bool plainFileName(const QString &number)
{
    // The first character may not be a dot, and a slash or backslash fits nowhere, so a number
    // can't lead into another folder: RK-001.2 is accepted, while ../RK001, RK001/2 and an empty
    // number are refused.
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z_\\-][0-9A-Za-z_\\-.]*$"));
    return plain.match(number).hasMatch();
}

// The code rows one bill reads: their keys and what the bill takes from them.
struct CodeRow
{
    // uid and code together are the key by which markSent finds the row again.
    QString uid, code, batch, actor;
    QDateTime scanned;
};

// Header values of one document beside its codes. Only the fields that the kind's select asks for
// are filled, and they all stay empty when no code row is found, because header and codes come
// from the same joined rows.
struct BillRows
{
    QString partnerNumber, partnerCode, partnerName, idCard, invoice, warehouse;
    QList<CodeRow> codes;
};

// Narrower than the table's partner flag: XSD carries that flag for the name shown in the list,
// but its bill identifies the customer by ID card, so BM_WLDW is not joined for it.
bool partnerKind(const SupervisionKind &k)
{
    return k.kind == QLatin1String("RKD") || k.kind == QLatin1String("THD") || k.kind == QLatin1String("XTD");
}

// The document's code rows: for a JSON bill the unsent ones below ZT 9, for a file every one.
// Partners are joined from the left, so a partner row that is missing shows as a missing number
// instead of hiding the codes.
BillRows readBill(db::Connection &connection, const SupervisionKind &k, const QString &number, bool unsentOnly)
{
    // Five columns are common to all kinds; the optional ones follow in a fixed order, which the
    // reader below repeats with matching tests. A column added here needs its value(at++) at the
    // same place there, or the later fields shift.
    QString select = QStringLiteral("select J.UID,J.CODE,J.SCPH,J.CZY,J.SJ");
    QString from = QStringLiteral(" from ") + k.header + QStringLiteral(" Z join JG_JGDTB J on Z.ID=J.DJID");
    if (partnerKind(k)) {
        select += QStringLiteral(",Z.DWBM,W.DWBH,Z.DWMC");
        from += QStringLiteral(" left join BM_WLDW W on Z.DWBM=W.BM");
    }
    if (k.kind == QLatin1String("XSD"))
        select += QStringLiteral(",Z.SFZH");
    if (k.kind == QLatin1String("RKD") || k.kind == QLatin1String("THD"))
        select += QStringLiteral(",Z.PJHM");
    if (k.kind == QLatin1String("DRD"))
        select += QStringLiteral(",Z.DRCKBM");
    if (k.kind == QLatin1String("DCD"))
        select += QStringLiteral(",Z.DCCKBM");
    // DCD and DRD share the header table DBD_ZB, so DJLX is what separates the codes scanned at
    // the sending side from those of the receiving side.
    QString where = QStringLiteral(" where J.DJLX=? and Z.ID=?");
    // A null ZT counts as 0, so such a row is sent. Rows of ZT 9 or more are left out of the bill
    // and are only marked, by markSent.
    if (unsentOnly)
        where += QStringLiteral(" and J.Upload=0 and coalesce(J.ZT,0)<9");
    BillRows bill;
    // Ordering by scan time makes codes.first() the earliest scan and codes.last() the latest,
    // which the callers use for their dates. UID and CODE settle equal times, so the order is
    // repeatable.
    connection.read(select + from + where + QStringLiteral(" order by J.SJ,J.UID,J.CODE"), {k.kind, number},
                    [&](QSqlQuery &q) {
                        while (q.next()) {
                            bill.codes << CodeRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                                  q.value(3).toString(), q.value(4).toDateTime()};
                            // Columns 0 to 4 belong to the code row. For THD the rest are 5 DWBM,
                            // 6 DWBH, 7 DWMC and 8 PJHM; for DRD there is only 5, DRCKBM. The
                            // values come from one header, so each further row writes the same
                            // ones again.
                            int at = 5;
                            if (partnerKind(k)) {
                                bill.partnerCode = q.value(at++).toString();
                                bill.partnerNumber = q.value(at++).toString().trimmed();
                                bill.partnerName = q.value(at++).toString();
                            }
                            if (k.kind == QLatin1String("XSD"))
                                bill.idCard = q.value(at++).toString().trimmed();
                            if (k.kind == QLatin1String("RKD") || k.kind == QLatin1String("THD"))
                                bill.invoice = q.value(at++).toString();
                            if (k.kind == QLatin1String("DRD") || k.kind == QLatin1String("DCD"))
                                bill.warehouse = q.value(at++).toString();
                        }
                    });
    return bill;
}

// Marks the rows read and the document's unsent rows of ZT 9 or more, in one statement while
// the keys fit the engine's parameter limit (otherwise in parts of one transaction).
int markSent(db::Connection &connection, const SupervisionKind &k, const QString &number, const QList<CodeRow> &rows)
{
    // Upload=0 leaves rows that were marked earlier untouched, so the number returned counts only
    // the rows changed now.
    const QString head = QStringLiteral("update JG_JGDTB set Upload=1 where DJLX=? and DJID=? and Upload=0 and (");
    // Two parameters go to DJLX and DJID and each key takes two more: a limit of 999 leaves (999 -
    // 2) / 2 = 498 keys to a statement. The lower bound of 1 matters because a step of 0 would
    // keep the loop below from ending.
    const int perStatement = std::max(1, (connection.parameterLimit() - 2) / 2);
    auto statement = [&](qsizetype from, qsizetype count, bool withHigh) {
        QStringList keys;
        QVariantList params{k.kind, number};
        for (qsizetype i = from; i < from + count; ++i) {
            // Only the keys that were read are named, so a code below ZT 9 scanned while the bill
            // was on its way stays unsent and goes with the next upload.
            keys << QStringLiteral("(?,?)");
            params << rows.at(i).uid << rows.at(i).code;
        }
        QStringList parts;
        // At least one of the two conditions must be present, or the bracket in the SQL would be
        // empty. A call without rows passes withHigh as true and so marks the rows of ZT 9 or more
        // alone.
        if (withHigh)
            parts << QStringLiteral("ZT>=9");
        if (!keys.isEmpty())
            parts << QStringLiteral("(UID,CODE) in (values ") + keys.join(QLatin1Char(',')) + QLatin1Char(')');
        return std::pair{head + parts.join(QStringLiteral(" or ")) + QLatin1Char(')'), params};
    };
    if (rows.size() <= perStatement) {
        const auto [sql, params] = statement(0, rows.size(), true);
        return connection.execute(sql, params);
    }
    db::Transaction tx(connection);
    int marked = 0;
    for (qsizetype from = 0; from < rows.size(); from += perStatement) {
        // The ZT condition is needed once, so it goes with the first part. With 498 keys to a
        // statement, 1000 rows are split at 0, 498 and 996, the last part holding 4 keys.
        const auto [sql, params] = statement(from, std::min<qsizetype>(perStatement, rows.size() - from), from == 0);
        marked += connection.execute(sql, params);
    }
    tx.commit();
    return marked;
}

QString documentName(const SupervisionKind &k, const QString &number)
{
    return k.listName + QLatin1Char('[') + number + QLatin1Char(']');
}

// The customer of a sale: the ID card when one is given, else the anonymous customer.
std::pair<QString, QString> customer(const QString &idCard)
{
    if (idCard.isEmpty())
        return {QStringLiteral("1"), QStringLiteral("9")};
    return {idCard, QStringLiteral("1")};
}

} // namespace

// ---- the kinds -----------------------------------------------------------------------------

const QList<SupervisionKind> &SupervisionKinds()
{
    // Built once and constant from then on, because FindSupervisionKind hands out pointers into
    // it. The order of the entries matters too: their index becomes DJXH, which sorts the kinds in
    // the list of unsent documents.
    static const QList<SupervisionKind> kinds = [] {
        auto kind = [](const char *code, const char *name, const char *header, const char *department,
                       const char *departmentName, bool partner, const char *lines, const char *json,
                       const char *xml, const char *prefix, const char *encoding) {
            // The values are matched by position, so they must stand in the order of the struct's
            // fields.
            return SupervisionKind{QLatin1String(code),  QString::fromUtf8(name),  QLatin1String(header),
                                   QLatin1String(department), QLatin1String(departmentName), partner,
                                   QLatin1String(lines), QLatin1String(json), QLatin1String(xml),
                                   QLatin1String(prefix), QLatin1String(encoding)};
        };
        // After the names come the partner flag, line table, JSON bill, XML bill, file prefix and
        // declared encoding. QCKCD has no lines and no bills, so it is listed but neither
        // uploaded, written as a file nor exported. DCD and DRD have no JSON bill, so they leave
        // only as files.
        return QList<SupervisionKind>{
            kind("QCKCD", "期初库存单", "QCKCD_ZB", "BMBM", "BMMC", false, "", "", "", "", ""),
            kind("RKD", "采购入库单", "RKD_ZB", "BMBM", "BMMC", true, "RKD_MX", "102", "102", "102_", "utf-8"),
            kind("THD", "采购退货单", "THD_ZB", "BMBM", "BMMC", true, "THD_MX", "202", "202", "202_", "utf-8"),
            kind("DCD", "调拨单(调出)", "DBD_ZB", "DCBMBM", "DCBMMC", false, "DBD_MX", "", "203", "203__", "UTF-8"),
            kind("DRD", "调拨单(调入)", "DBD_ZB", "DRBMBM", "DRBMMC", false, "DBD_MX", "", "104", "104_", "utf-8"),
            kind("XSD", "销售出库单", "XSD_ZB", "BMBM", "BMMC", true, "XSD_MX", "321", "321", "321_", "UTF-8"),
            kind("XTD", "销售退货单", "XTD_ZB", "BMBM", "BMMC", true, "XTD_MX", "103", "103", "103_", "UTF-8"),
        };
    }();
    return kinds;
}

const SupervisionKind *FindSupervisionKind(const QString &kind)
{
    // The match is exact, including case. The pointer stays valid for the life of the program; a
    // kind outside the table gives null, so a kind read from data has to be tested before use.
    for (const SupervisionKind &k : SupervisionKinds())
        if (k.kind == kind)
            return &k;
    return nullptr;
}

QStringList SupervisionKindChoices()
{
    // QCKCD is not offered by itself and appears only under 全部. The lookup below is used without a
    // null test, so each code named there must be in the table.
    QStringList items{kAll};
    for (const char *code : {"RKD", "THD", "XSD", "XTD", "DCD", "DRD"})
        items << FindSupervisionKind(QLatin1String(code))->listName;
    return items;
}

forms::BoundStatement UnsentDocumentsStatement(const db::Dialect &, const QDate &from, const QDate &to,
                                               const QString &department, const QString &kindChoice)
{
    QStringList selects;
    QVariantList params;
    for (qsizetype order = 0; order < SupervisionKinds().size(); ++order) {
        const SupervisionKind &k = SupervisionKinds().at(order);
        // The choice is looked for inside the text 全部,<kind name>. So 全部 and an empty choice fit
        // each kind, while 采购入库单 fits RKD alone.
        if (!(kAll + QLatin1Char(',') + k.listName).contains(kindChoice))
            continue;
        // One row per audited document that still has an unsent code.
        QString sql = QStringLiteral("select Z.RQ,'%1' as DJLX,'%2' as DJMC,Z.ID as DJID,Z.%3 as BMMC,%4 as DWMC,"
                                     "Z.ZDR,Z.SHR,Z.BZ,Z.SH,%6 as DJXH from %5 Z where Z.SH=? and Z.RQ>=? and Z.RQ<?"
                                     " and exists (select 1 from JG_JGDTB J where J.DJLX=? and J.DJID=Z.ID"
                                     " and J.Upload=0)")
                          .arg(k.kind, k.listName, k.departmentName,
                               k.partner ? QStringLiteral("Z.DWMC") : QStringLiteral("''"), k.header)
                          .arg(order);
        // The parameters must follow the order of the question marks: SH, the two dates, the kind
        // inside exists, and the department last. The upper bound is midnight after the last day
        // and is excluded, so a one-day period takes in documents of any hour of that day.
        params << QStringLiteral("T") << QDateTime(from, QTime(0, 0)) << QDateTime(to.addDays(1), QTime(0, 0))
               << k.kind;
        // A transfer has two departments: DCD is matched by DCBMBM and DRD by DRBMBM, so one
        // document can be listed once for each side, each with its own codes.
        const QString column = QStringLiteral("Z.") + k.department;
        // The value % stands for all departments and is not compared; the data scope condition
        // then narrows the select when there is one.
        if (department != QLatin1String("%")) {
            sql += QStringLiteral(" and ") + column + QStringLiteral("=?");
            params << department;
        } else if (const SqlCondition scope = DataScopeCondition(column); !scope.isEmpty()) {
            sql += QStringLiteral(" and (") + scope.sql + QLatin1Char(')');
            params << scope.params;
        }
        selects << sql;
    }
    // A choice that fits no kind gives an empty statement, which the window's source answers with
    // no rows.
    if (selects.isEmpty())
        return {};
    // DJXH puts documents of the same RQ in the order of the kind table, and DJID makes the order
    // complete within a kind.
    return {selects.join(QStringLiteral(" union all ")) + QStringLiteral(" order by RQ,DJXH,DJID"), params};
}

// ---- the lock ------------------------------------------------------------------------------

namespace {
// The keys locked by this program, shared by all its lock objects.
QSet<QString> &heldLocks()
{
    static QSet<QString> held;
    return held;
}
// The session lock's number: one for the upload of every account set (each its own database).
constexpr qint64 kUploadLockKey = 0x4A47444254;
} // namespace

SupervisionUploadLock::SupervisionUploadLock(db::Connection &connection) : m_connection(connection)
{
    const db::ConnectionParams &p = connection.params();
    // The key names the database and not the connection, so two connections to one database meet
    // on the same key. For SQLite it is the absolute file path, which also puts the lock file
    // beside the database; otherwise it has the form host:port/database.
    m_key = p.engine == db::Engine::SQLite ? QFileInfo(p.file).absoluteFilePath()
                                           : p.host + QLatin1Char(':') + QString::number(p.port) + QLatin1Char('/')
                                                 + p.database;
}

SupervisionUploadLock::~SupervisionUploadLock()
{
    // Gives the lock back on each way out of the owner's scope, by return or by exception.
    unlock();
}

bool SupervisionUploadLock::tryLock()
{
    // Asking again while holding the lock succeeds without taking it twice, so one unlock is
    // enough.
    if (m_locked)
        return true;
    // The program's own set is asked before the file or the database, so two lock objects on one
    // database can't both succeed here.
    if (heldLocks().contains(m_key))
        return false;
    if (m_connection.engine() == db::Engine::SQLite) {
        m_file = std::make_unique<QLockFile>(m_key + QStringLiteral(".upload.lock"));
        // A lock left by a program that ended is taken over; a live holder never goes stale.
        m_file->setStaleLockTime(0);
        // A timeout of 0 tries once without waiting, so the user is told at once that another
        // upload is running.
        if (!m_file->tryLock(0)) {
            m_file.reset();
            return false;
        }
    } else if (!m_connection.scalar(m_connection.dialect().tryAdvisoryLock(), {kUploadLockKey}).toBool()) {
        return false;
    }
    // Recorded only when the file or the database has granted the lock, so a failed try leaves
    // nothing to undo.
    heldLocks().insert(m_key);
    m_locked = true;
    return true;
}

void SupervisionUploadLock::unlock()
{
    // Makes a second call do nothing: the upload unlocks by hand and the destructor calls this
    // again.
    if (!m_locked)
        return;
    // The state is cleared before the release, so a release that fails is not repeated by the
    // destructor.
    m_locked = false;
    heldLocks().remove(m_key);
    // m_file is set only for SQLite, so it tells which of the two locks has to be released.
    if (m_file) {
        m_file->unlock();
        m_file.reset();
    } else {
        // The destructor comes through here as well, and an exception leaving a destructor would
        // end the program.
        try {
            m_connection.scalar(m_connection.dialect().advisoryUnlock(), {kUploadLockKey});
        } catch (const db::DbError &) {
            // A lost connection has released its session locks already.
        }
    }
}

// ---- one bill ------------------------------------------------------------------------------

BillOutcome UploadSupervisionBill(db::Connection &connection, const QString &baseUrl, const SupervisionKind &k,
                                  const QString &number, QString &errors)
{
    // Two channels carry messages: a refusal is appended to errors and concerns this bill alone,
    // while Unreachable and MarkFailed put their text into out.message and make the caller stop.
    BillOutcome out;
    // The audit flag is read afresh because the list may be old: a document whose audit was taken
    // back in the meantime is passed over, without a request and without a mark.
    const QString audited =
        connection.scalar(QStringLiteral("select SH from ") + k.header + QStringLiteral(" where ID=?"), {number})
            .toString();
    if (audited != QLatin1String("T"))
        return out;
    const BillRows bill = readBill(connection, k, number, true);
    // Turns a database failure into an outcome instead of an exception. It is reported apart from
    // a refusal because the platform may have the codes already while the rows still have
    // Upload=0, and the next upload would then send them again.
    auto mark = [&](const QList<CodeRow> &rows) {
        try {
            out.marked = markSent(connection, k, number, rows);
        } catch (const db::DbError &e) {
            out.result = BillResult::MarkFailed;
            out.message = documentName(k, number) + QStringLiteral("已上传，但标记上传状态失败：") + e.driverText();
        }
    };
    // What is left unsent, if anything, has ZT 9 or more. Those rows are marked without a request
    // to the platform, so the document doesn't stay in the list for good.
    if (bill.codes.isEmpty()) {
        mark({});
        return out;
    }
    // Both requests name the partner by DWBH, so one without it is refused before anything is sent
    // and its codes stay unsent. XTD is not tested, since its request carries no partner.
    const bool purchase = k.kind == QLatin1String("RKD") || k.kind == QLatin1String("THD");
    if (purchase && bill.partnerNumber.isEmpty()) {
        errors += documentName(k, number)
                  + QStringLiteral("上传出错，原因：未在[往来单位]资料中填写该单据中往来单位的[单位编号]\n\n");
        out.result = BillResult::Refused;
        return out;
    }
    // BillID joins the kind's bill and the document number: RKD document 0007 goes out as
    // 102_0007.
    QJsonObject request{
        {QStringLiteral("SoftType"), Settings().DrugCodeInterface},
        {QStringLiteral("BillID"), k.jsonBill + QLatin1Char('_') + number},
        {QStringLiteral("BillName"), k.jsonBill},
    };
    // The other side depends on the direction: goods come from the partner for RKD, go to the
    // partner for THD and to a customer for XSD. XTD goes out without such fields.
    if (k.kind == QLatin1String("RKD")) {
        request.insert(QStringLiteral("FromCorpID"), bill.partnerNumber);
        request.insert(QStringLiteral("FromCorpName"), bill.partnerName);
    } else if (k.kind == QLatin1String("THD")) {
        request.insert(QStringLiteral("ToCorpID"), bill.partnerNumber);
        request.insert(QStringLiteral("ToCorpName"), bill.partnerName);
    } else if (k.kind == QLatin1String("XSD")) {
        const auto [id, idType] = customer(bill.idCard);
        request.insert(QStringLiteral("CustomerID"), id);
        request.insert(QStringLiteral("CustomerIDType"), idType);
    }
    QStringList codes;
    for (const CodeRow &row : bill.codes)
        codes << row.code;
    request.insert(QStringLiteral("CodeList"), codes.join(QLatin1Char(',')));
    // The rows are ordered by scan time, so this is the time of the latest scan.
    request.insert(QStringLiteral("ActDate"), bill.codes.last().scanned.toString(kTimeFormat));

    QString reply;
    // A failed request is treated like an empty reply. Clearing the text drops any part that had
    // arrived, so it can't be read as an answer.
    try {
        PostSupervisionUpload(baseUrl, QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Indented)),
                              reply);
    } catch (const HttpError &) {
        reply.clear();
    }
    if (reply.trimmed().isEmpty()) {
        out.result = BillResult::Unreachable;
        out.message = unreachableText();
        return out;
    }
    // Text that is not a JSON object gives an empty object, whose code reads as 0 and so counts as
    // a refusal, with the raw reply as the reason. Going through a variant accepts the code as a
    // number or as text: 1 and "1" both pass.
    const QJsonObject answer = QJsonDocument::fromJson(reply.toUtf8()).object();
    const int code = answer.value(QStringLiteral("code")).toVariant().toInt();
    if (code == 0) {
        const QString reason = answer.isEmpty() ? reply.trimmed() : answer.value(QStringLiteral("message")).toString();
        errors += documentName(k, number) + QStringLiteral("上传出错，原因：") + reason + QStringLiteral("\n\n");
        out.result = BillResult::Refused;
        return out;
    }
    // Reached only after the platform has accepted the bill, and given the very rows that were
    // sent.
    mark(bill.codes);
    return out;
}

// ---- one file ------------------------------------------------------------------------------

std::optional<BillFile> SupervisionBillFile(db::Connection &connection, const SupervisionKind &k,
                                            const QString &number, QString *error)
{
    // An empty result has a message only when the number can't be a file name. A kind without an
    // XML bill and a document without codes return nothing silently, and the caller skips them.
    if (k.xmlBill.isEmpty())
        return std::nullopt;
    if (!plainFileName(number)) {
        if (error)
            *error = QStringLiteral("单据编号[%1]不能用作文件名！").arg(number);
        return std::nullopt;
    }
    // A file takes all codes of the document, sent ones too, so it is complete even after part of
    // them went out by the automatic upload.
    const BillRows bill = readBill(connection, k, number, false);
    if (bill.codes.isEmpty())
        return std::nullopt;
    // The earliest scan supplies Actor and ActDate of the file, whereas the JSON bill is dated by
    // the latest one.
    const CodeRow &first = bill.codes.first();
    // A file falls back to the partner's code DWBM when DWBH is blank, a case in which the JSON
    // bill for RKD or THD is refused.
    const QString partner = bill.partnerNumber.isEmpty() ? bill.partnerCode : bill.partnerNumber;
    const QString billId = k.xmlBill + QLatin1Char('_') + number;

    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartElement(QStringLiteral("Document"));
    xml.writeStartElement(QStringLiteral("Event"));
    // Receipts, customer returns and incoming transfers add to the stock; the other kinds with a
    // file take from it.
    const bool in = k.kind == QLatin1String("RKD") || k.kind == QLatin1String("XTD") || k.kind == QLatin1String("DRD");
    // THD writes this attribute as Name where the other kinds write ID.
    xml.writeAttribute(k.kind == QLatin1String("THD") ? QStringLiteral("Name") : QStringLiteral("ID"),
                       in ? QStringLiteral("StockIn") : QStringLiteral("StockOut"));
    xml.writeStartElement(QStringLiteral("Bill"));
    xml.writeAttribute(QStringLiteral("Name"), k.xmlBill);
    xml.writeAttribute(QStringLiteral("BillID"), billId);
    xml.writeAttribute(QStringLiteral("CorpOrderID"), billId);
    xml.writeAttribute(QStringLiteral("Actor"), first.actor);
    xml.writeAttribute(QStringLiteral("ActDate"), first.scanned.toString(kTimeFormat));
    if (k.kind == QLatin1String("RKD") || k.kind == QLatin1String("XTD"))
        xml.writeAttribute(QStringLiteral("FromCorpID"), partner);
    if (k.kind == QLatin1String("DRD"))
        xml.writeAttribute(QStringLiteral("FromCorpID"), bill.warehouse);
    if (k.kind == QLatin1String("THD")) {
        xml.writeAttribute(QStringLiteral("UpperCorpOrderID"), bill.invoice);
        xml.writeAttribute(QStringLiteral("ToCorpID"), partner);
    }
    if (k.kind == QLatin1String("THD") || k.kind == QLatin1String("XTD")) {
        xml.writeAttribute(QStringLiteral("ReturnType"), QStringLiteral("9"));
        xml.writeAttribute(QStringLiteral("ReturnCase"), QStringLiteral("其他"));
    }
    xml.writeStartElement(QStringLiteral("DataField"));
    const bool withCustomer = k.kind == QLatin1String("XTD") || k.kind == QLatin1String("XSD");
    // An ID card is read for XSD only, so an XTD file carries the anonymous customer, 1 with type
    // 9, as does a sale without a card. For the remaining kinds the pair is computed but not
    // written.
    const auto [customerId, customerType] = customer(k.kind == QLatin1String("XSD") ? bill.idCard : QString());
    for (const CodeRow &row : bill.codes) {
        xml.writeStartElement(QStringLiteral("Data"));
        xml.writeAttribute(QStringLiteral("Code"), row.code);
        if (withCustomer) {
            xml.writeAttribute(QStringLiteral("CustomerID"), customerId);
            xml.writeAttribute(QStringLiteral("CustomerIDType"), customerType);
        }
        xml.writeEndElement();
    }
    xml.writeEndElement(); // DataField
    xml.writeEndElement(); // Bill
    xml.writeEndElement(); // Event
    xml.writeEndElement(); // Document
    // The declaration is written by hand: the writer's own always says "UTF-8".
    bytes.prepend(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"") + k.encoding.toLatin1()
                  + QByteArrayLiteral("\"?>"));
    bytes += '\n';
    // The prefix brings its own underscore and is joined directly: RKD document 0007 becomes
    // 102_0007.XML.
    return BillFile{k.filePrefix + number + QStringLiteral(".XML"), bytes};
}

int PurgeSentCodes(db::Connection &connection, const QDate &today)
{
    // Unsent codes are kept however old they are. The bound is the last second of the day 90 days
    // back, so scans of that day are deleted as well, except those in its final second.
    return connection.execute(QStringLiteral("delete from JG_JGDTB where SJ<? and Upload=1"),
                              {QDateTime(today.addDays(-90), QTime(23, 59, 59))});
}

// ---- settings ------------------------------------------------------------------------------

QString SupervisionInputFolder()
{
    // A blank setting falls back to the INPUT folder under the tool's own folder.
    const QString folder = Settings().DrugCodeInputFolder.trimmed();
    return fromProgramFolder(folder.isEmpty() ? QStringLiteral("DrugSupervise/INPUT") : folder);
}

QString SupervisionToolFolder()
{
    return fromProgramFolder(QStringLiteral("DrugSupervise"));
}

QString SupervisionToolProgram()
{
    // A blank setting means the program DrugSupervise inside the folder of the same name. A path
    // from the setting may be relative, and then counts from the program folder as well.
    const QString program = Settings().DrugCodeToolProgram.trimmed();
    return fromProgramFolder(program.isEmpty() ? QStringLiteral("DrugSupervise/DrugSupervise") : program);
}

void SetSupervisionWindowProbeForTests(std::function<bool(const QString &title)> probe)
{
    // Passing an empty function brings the real window test back.
    windowProbe() = std::move(probe);
}

// ---- the window ----------------------------------------------------------------------------

namespace {

forms::ListWindowDef exportDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormGSP_Export");
    d.caption = QStringLiteral("电子监管码上传");
    d.size = QSize(1000, 600);
    d.modal = false;
    d.searchAtOnce = false;
    d.sortByTitle = false;
    d.period = forms::ListPeriod::Today;
    d.periodLabel = QStringLiteral("开单日期：");
    d.department.shown = true;
    d.department.noClinics = false;
    d.buttons = forms::ButtonSearch | forms::ButtonExit;
    using db::FieldType;
    d.columns = {
        forms::LiteralColumn("SH", "选择"),
        forms::LiteralColumn("RQ", "单据日期", FieldType::DateTime, QStringLiteral("yyyy-MM-dd")),
        forms::LiteralColumn("DJMC", "单据类型"),
        forms::LiteralColumn("DJID", "单据编号"),
        forms::LiteralColumn("BMMC", "部门"),
        forms::LiteralColumn("DWMC", "往来单位"),
        forms::LiteralColumn("ZDR", "制单人"),
        forms::LiteralColumn("SHR", "审核人"),
        forms::LiteralColumn("BZ", "备注"),
        forms::LiteralColumn("DJLX", ""),
    };
    // The rows come from this function and not from a query text, because the statement is put
    // together from the chosen kinds. An argument that is not set means no limit: % for the
    // department and 全部 for the kind.
    d.source = [](const forms::ListArguments &arguments, const forms::ListRun &run) {
        db::Connection &connection = MainDb();
        const forms::BoundStatement statement =
            UnsentDocumentsStatement(connection.dialect(), run.from, run.to, arguments.value(kDepartmentArgument, QStringLiteral("%")),
                                     arguments.value(kKindArgument, kAll));
        QList<QVariantMap> rows;
        if (statement.sql.isEmpty())
            return rows;
        connection.read(statement.sql, statement.params, [&](QSqlQuery &q) {
            // The names are upper-cased because an engine may report them in lower case. The copy
            // stops one column short to leave out DJXH, so that one must stay last in the select.
            const QSqlRecord record = q.record();
            while (q.next()) {
                QVariantMap row;
                // DJXH only orders the kinds.
                for (int i = 0; i < record.count() - 1; ++i)
                    row.insert(record.fieldName(i).toUpper(), q.value(i));
                rows << std::move(row);
            }
        });
        return rows;
    };
    // Only the tick can change.
    d.afterSearch = [](forms::ListWindow &w) {
        // SH arrives as the audit flag, which is T for each document the statement returns, so the
        // rows start out ticked. From then on the field serves as the tick.
        ui::DataGrid &grid = *w.Grid();
        grid.setReadOnly(false);
        for (int i = 0; i < grid.columnCount(); ++i)
            grid.column(i).setReadOnly(grid.column(i).fieldName().compare(QLatin1String("SH"), Qt::CaseInsensitive) != 0);
        if (ui::DataGridColumn *tick = grid.columnByField(QStringLiteral("SH")))
            tick->setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    };
    return d;
}

QString field(db::Dataset &rows, const char *name)
{
    return rows.FieldByName(QLatin1String(name)).AsString();
}

QString toolMissingText()
{
    return platformText("请先创建", "！");
}

} // namespace

TFormGSP_Export::TFormGSP_Export(QWidget *owner) : forms::ListWindow(owner, exportDef())
{
    SearchButton()->setText(QStringLiteral("汇总[&S]"));
    auto button = [this](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromUtf8(caption), Panel());
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    m_kind = new QComboBox(Panel());
    m_kind->setObjectName(QStringLiteral("ComboBox_DJLX"));
    m_kind->addItems(SupervisionKindChoices());
    // The position is taken once: the label goes in at it and the choice right behind, pushing the
    // search button to their right.
    const int at = PanelRow()->indexOf(SearchButton());
    PanelRow()->insertWidget(at, new QLabel(QStringLiteral("单据类型："), Panel()));
    PanelRow()->insertWidget(at + 1, m_kind);
    m_exportFiles = button("btExport", "导出[&O]");
    m_auto = button("btAutoUpload", "自动上传[&A]");
    m_hand = button("btHandUpload", "手动上传[&H]");
    m_delete = button("btDelete", "删除三个月前已上传监管码[&D]");
    m_delete->setEnabled(IsBuiltInAdministrator());
    // The exit button moves with each insertion, so its index is looked up anew; the four buttons
    // end up before it in the order given here.
    for (QPushButton *b : {m_exportFiles, m_auto, m_hand, m_delete})
        PanelRow()->insertWidget(PanelRow()->indexOf(ExitButton()), b);

    auto *footer = new QWidget(this);
    auto *rows = new QVBoxLayout(footer);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *first = new QHBoxLayout;
    m_all = button("btSelectAll", "全选(&C)");
    m_none = button("btSelectNone", "全撤(&R)");
    m_progressLabel = new QLabel(QStringLiteral("上传进度："), footer);
    m_progress = new QProgressBar(footer);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressLabel->hide();
    m_progress->hide();
    first->addWidget(m_all);
    first->addWidget(m_none);
    first->addWidget(m_progressLabel);
    first->addWidget(m_progress, 1);
    first->addStretch();
    rows->addLayout(first);
    m_errors = new QPlainTextEdit(footer);
    m_errors->setObjectName(QStringLiteral("Memo_Error"));
    m_errors->setPlaceholderText(QStringLiteral("上传错误提示"));
    m_errors->setReadOnly(true);
    m_errors->setMaximumHeight(90);
    rows->addWidget(m_errors);
    auto *second = new QHBoxLayout;
    m_retail = new QRadioButton(QStringLiteral("《药品监管系统-零售客户端》数据交接口"), footer);
    m_retail->setObjectName(QStringLiteral("rbInterface1"));
    m_wholesale = new QRadioButton(QStringLiteral("《药商》数据交接口"), footer);
    m_wholesale->setObjectName(QStringLiteral("rbInterface2"));
    (Settings().DrugCodeInterface == QLatin1String("2") ? m_wholesale : m_retail)->setChecked(true);
    second->addWidget(m_retail);
    second->addWidget(m_wholesale);
    second->addWidget(new QLabel(QStringLiteral("<<") + kSupervisionPlatform + QStringLiteral(">>服务地址："), footer));
    m_address = new QComboBox(footer);
    m_address->setObjectName(QStringLiteral("ComboBox_ServerAddr"));
    m_address->setEditable(true);
    m_address->addItems({QStringLiteral("无"), QStringLiteral("localhost(本机)"), QStringLiteral("127.0.0.1(本机)")});
    m_address->setCurrentText(Settings().DrugCodeServerAddr);
    second->addWidget(m_address, 1);
    m_test = button("spTest", "测试(&T)");
    m_create = button("btCreateTool", "");
    m_create->setText(QStringLiteral("创建<<") + kSupervisionPlatform + QStringLiteral(">>"));
    second->addWidget(m_test);
    second->addWidget(m_create);
    rows->addLayout(second);
    auto *third = new QHBoxLayout;
    m_retailLink = new QLabel(QStringLiteral("<a href=\"1\">下载《药品监管系统-零售客户端》</a>"), footer);
    m_wholesaleLink = new QLabel(QStringLiteral("<a href=\"2\">下载《药商》</a>"), footer);
    for (QLabel *link : {m_retailLink, m_wholesaleLink}) {
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        third->addWidget(link);
        connect(link, &QLabel::linkActivated, this,
                [this](const QString &which) { RunGuarded(this, [=, this] { OpenDownloadPage(which.toInt()); }); });
    }
    third->addStretch();
    rows->addLayout(third);
    // Relies on the base window having a QVBoxLayout; with another layout the cast gives null and
    // the call would crash.
    qobject_cast<QVBoxLayout *>(layout())->addWidget(footer);

    connect(m_exportFiles, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btExportClick(); }); });
    connect(m_auto, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btAutoUploadClick(); }); });
    connect(m_hand, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btHandUploadClick(); }); });
    connect(m_delete, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btDeleteClick(); }); });
    connect(m_test, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { spTestClick(); }); });
    connect(m_create, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btCreateToolClick(); }); });
    connect(m_all, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { SelectAll(true); }); });
    connect(m_none, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { SelectAll(false); }); });
    connect(m_address, &QComboBox::currentTextChanged, this, [this] { RunGuarded(this, [this] { AddressChange(); }); });
    // The two radio buttons share a parent and exclude each other, so this one's change tells both
    // choices. The connection comes after the first setChecked, so opening the window doesn't
    // rewrite the setting.
    connect(m_retail, &QRadioButton::toggled, this, [this](bool on) {
        Settings().DrugCodeInterface = on ? QStringLiteral("1") : QStringLiteral("2");
    });
    // The address was put in before its signal was connected, so the buttons are brought in line
    // with it by hand.
    AddressChange();
    // The folders the window writes to.
    QDir().mkpath(SupervisionToolFolder() + QStringLiteral("/CustomConfig"));
    QDir().mkpath(SupervisionInputFolder());
    QDir().mkpath(QDir(sys::programFolder()).filePath(QStringLiteral("ExportFiles")));
}

TFormGSP_Export::~TFormGSP_Export() = default;

bool TFormGSP_Export::local() const
{
    // The mark 本机 in the text decides, not the host: localhost(本机) is local, while localhost typed
    // alone is treated as a remote service and needs no tool on this computer.
    return m_address->currentText().contains(QStringLiteral("本机"));
}

// Runs on each keystroke too, as the box is editable. The setting follows at once, and closeEvent
// writes it to the INI file. An empty text or 无 means no service, which turns off the automatic
// upload and the test; the manual upload works without an address.
void TFormGSP_Export::AddressChange()
{
    const QString text = m_address->currentText().trimmed();
    Settings().DrugCodeServerAddr = text;
    m_create->setEnabled(local());
    const bool used = !text.isEmpty() && text != QStringLiteral("无");
    m_auto->setEnabled(used);
    m_test->setEnabled(used);
}

void TFormGSP_Export::tbHZClick()
{
    // Cleared here and not in list(), so that the reload after an upload leaves its errors on
    // screen.
    m_errors->clear();
    list();
}

void TFormGSP_Export::list()
{
    // The source reads the kind from this argument, so it must be set before the search.
    SetArgument(kKindArgument, m_kind->currentText());
    forms::ListWindow::tbHZClick();
}

void TFormGSP_Export::SelectAll(bool ticked)
{
    db::Dataset &rows = Rows();
    if (!rows.Active())
        return;
    // The walk moves the current row, so the position is kept and restored at the end.
    const int at = rows.RecNo();
    for (rows.First(); !rows.Eof(); rows.Next()) {
        rows.Edit();
        rows.FieldByName(QStringLiteral("SH")).SetValue(ticked ? QStringLiteral("T") : QStringLiteral("F"));
        rows.Post();
    }
    rows.SetRecNo(at);
}

bool TFormGSP_Export::serviceReady()
{
    // A local service needs the tool present and logged in. If its main window is not open, the
    // tool is started, unless its login window is up already. The answer is false in both cases:
    // the user logs in and presses the button again.
    if (local()) {
        if (!QFileInfo::exists(SupervisionToolProgram())) {
            ShowMsgBox(this, toolMissingText(), kCaption, MB_OK | MB_ICONWARNING);
            return false;
        }
        if (!platformWindowOpen(kSupervisionPlatform)) {
            ShowMsgBox(this, platformText("请先登录", "！"), kCaption, MB_OK | MB_ICONWARNING);
            if (!platformWindowOpen(kSupervisionPlatform + QStringLiteral(" - 登录"))) {
                QString error;
                if (!sys::launchDetached(SupervisionToolProgram(), {Settings().DrugCodeInterface},
                                         QFileInfo(SupervisionToolProgram()).absolutePath(), &error))
                    ShowMsgBox(this, error, kCaption, MB_OK | MB_ICONWARNING);
            }
            return false;
        }
        return true;
    }
    // Works on a copy, so the box keeps the text the user chose. Callers resolve the name again
    // for their own request.
    QString host = m_address->currentText();
    if (ResolveServerHost(host) != 0) {
        ShowMsgBox(this, QStringLiteral("无法解析服务地址：") + host, kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

void TFormGSP_Export::btAutoUploadClick()
{
    db::Dataset &rows = Rows();
    if (!rows.Active()) {
        ShowMsgBox(this, QStringLiteral("请先【汇总】！"), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    if (rows.RecordCount() == 0) {
        ShowMsgBox(this, QStringLiteral("不好意思，没有数据！"), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    // Keeps a second click out while the upload runs. The destructor below enables the button
    // again on each way out, by return or by exception.
    m_auto->setEnabled(false);
    struct Enable
    {
        QPushButton *button;
        ~Enable() { button->setEnabled(true); }
    } enable{m_auto};
    if (!serviceReady())
        return;
    db::Connection &connection = MainDb();
    // Keeps two uploads on one database from sending the same codes. It is taken after
    // serviceReady, so others are not blocked while its messages wait for the user.
    SupervisionUploadLock lock(connection);
    if (!lock.tryLock()) {
        ShowMsgBox(this, kUploadBusyText, kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    QString host = m_address->currentText().trimmed();
    if (!local())
        ResolveServerHost(host);
    QString base;
    GetSupervisionServiceUrl(host, base);

    m_errors->clear();
    m_progress->setRange(0, rows.RecordCount());
    m_progress->setValue(0);
    m_progressLabel->show();
    m_progress->show();
    QString stopped;
    QString errors;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const SupervisionKind *k = FindSupervisionKind(field(rows, "DJLX"));
        // Passes over unticked rows and kinds without a JSON bill, which are the transfers and
        // QCKCD.
        if (field(rows, "SH") == QLatin1String("T") && k && !k->jsonBill.isEmpty()) {
            const BillOutcome out = UploadSupervisionBill(connection, base, *k, field(rows, "DJID"), errors);
            // Moved to the memo after each bill, so refusals show while the upload still runs;
            // emptying the text keeps it from being added twice.
            if (!errors.isEmpty()) {
                m_errors->setPlainText(m_errors->toPlainText() + errors);
                errors.clear();
            }
            // A refusal concerns one document, so the loop goes on after it. An unreachable
            // platform or a failed mark would probably meet the next bill too, so these end the
            // run.
            if (out.result == BillResult::Unreachable || out.result == BillResult::MarkFailed) {
                stopped = out.message;
                break;
            }
        }
        m_progress->setValue(rows.RecNo());
        // Lets the progress bar repaint while clicks and keys wait, so the user can't start
        // another search and change the rows under the loop.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Released before the closing messages, which may stay open for long, so that another computer
    // can upload meanwhile.
    lock.unlock();
    m_progressLabel->hide();
    m_progress->hide();
    if (!stopped.isEmpty()) {
        ShowMsgBox(this, stopped, kCaption, MB_OK | MB_ICONWARNING);
        list();
        return;
    }
    // The reload drops the documents whose codes are all marked by now; refused ones stay in the
    // list with their reasons in the memo.
    list();
    ShowMsgBox(this, QStringLiteral("上传完成！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

// Writes an XML file into the input folder for each listed document that has one, whether ticked
// or not. It doesn't set Upload, so the documents stay in the list.
void TFormGSP_Export::btHandUploadClick()
{
    db::Dataset &rows = Rows();
    if (!rows.Active()) {
        ShowMsgBox(this, QStringLiteral("请先【汇总】！"), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    if (!QFileInfo::exists(SupervisionToolProgram())) {
        ShowMsgBox(this, toolMissingText(), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    QString error;
    // A failed start is reported but doesn't end the work: the files are written all the same.
    if (!sys::launchDetached(SupervisionToolProgram(), {QStringLiteral("0")},
                             QFileInfo(SupervisionToolProgram()).absolutePath(), &error))
        ShowMsgBox(this, error, kCaption, MB_OK | MB_ICONWARNING);
    m_hand->setEnabled(false);
    struct Enable
    {
        QPushButton *button;
        ~Enable() { button->setEnabled(true); }
    } enable{m_hand};
    const QDir folder(SupervisionInputFolder());
    QDir().mkpath(folder.path());
    QStringList problems;
    for (int recNo = rows.RecordCount(); recNo >= 1; --recNo) {
        rows.SetRecNo(recNo);
        const SupervisionKind *k = FindSupervisionKind(field(rows, "DJLX"));
        if (!k || k->xmlBill.isEmpty())
            continue;
        QString refusal;
        const std::optional<BillFile> file = SupervisionBillFile(MainDb(), *k, field(rows, "DJID"), &refusal);
        if (!refusal.isEmpty())
            problems << refusal;
        if (!file)
            continue;
        // QSaveFile writes to a temporary file and renames it on commit, so a program reading the
        // folder doesn't see half a bill, and a failed write leaves an earlier file of that name
        // as it was.
        QSaveFile out(folder.filePath(file->name));
        if (!out.open(QIODevice::WriteOnly) || out.write(file->content) != file->content.size() || !out.commit())
            problems << QStringLiteral("无法写入文件%1：%2").arg(QDir::toNativeSeparators(out.fileName()), out.errorString());
    }
    if (!problems.isEmpty())
        m_errors->setPlainText(m_errors->toPlainText() + problems.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n"));
}

// Makes one workbook for each listed document with a line table, ticked or not, and then opens the
// folder. Problems are gathered and shown once at the end, so one document doesn't hold up the
// others.
void TFormGSP_Export::btExportClick()
{
    db::Dataset &rows = Rows();
    if (!rows.Active()) {
        ShowMsgBox(this, QStringLiteral("请先【汇总】！"), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    const QDir folder(QDir(sys::programFolder()).filePath(QStringLiteral("ExportFiles")));
    QDir().mkpath(folder.path());
    const int current = rows.RecNo();
    const char *labels[][2] = {{"YPBM", "药品编码"}, {"YPMC", "药品名称"}, {"YPGG", "规格"},  {"JXMC", "剂型"},
                               {"CDMC", "产地"},     {"SCCJ", "生产厂家"}, {"SCPH", "生产批号"}, {"CODE", "电子监管码"},
                               {"YXQZ", "有效期至"}, {"JLDW", "单位"},     {"SL", "数量"},      {"DJ", "单价"},
                               {"JE", "金额"}};
    QStringList problems;
    for (int recNo = rows.RecordCount(); recNo >= 1; --recNo) {
        rows.SetRecNo(recNo);
        const SupervisionKind *k = FindSupervisionKind(field(rows, "DJLX"));
        const QString number = field(rows, "DJID");
        if (!k || k->lines.isEmpty())
            continue;
        const QString title = field(rows, "DJMC") + QLatin1Char('_') + number;
        if (!plainFileName(number)) {
            problems << QStringLiteral("单据编号[%1]不能用作文件名！").arg(number);
            continue;
        }
        db::Dataset lines;
        lines.SetConnection(&MainDb());
        // One row comes out for each code, so a line with 3 codes gives three rows that repeat its
        // quantity and amount; lines without a code are missing. Upload is not tested, so sent
        // codes are included. The fields must cover the labels above, which are looked up by name.
        lines.SetSQL(QStringLiteral("select M.YPBM,M.YPMC,M.YPGG,M.JXMC,M.CDMC,M.SCCJ,M.SCPH,J.CODE,M.YXQZ,M.JLDW,"
                                    "M.SL,M.DJ,M.JE from ")
                     + k->lines
                     + QStringLiteral(" M,JG_JGDTB J where M.ID=J.DJID and M.UID=J.UID and J.DJLX=? and M.ID=?"
                                      " order by M.YPBM,J.CODE"));
        lines.SetParams({k->kind, number});
        lines.Open();
        for (const auto &[name, label] : labels)
            lines.FieldByName(QLatin1String(name)).SetDisplayLabel(QString::fromUtf8(label));
        TCovExcel excel;
        excel.FileName = folder.filePath(title + QStringLiteral(".xlsx"));
        excel.DataSet = &lines;
        excel.Title = title;
        excel.TitleFont = QFont(QStringLiteral("黑体"), 18);
        // Catches the failure of a single workbook, such as a file that can't be written, and goes
        // on with the next document.
        try {
            excel.WriteWorkbook();
        } catch (const std::exception &e) {
            problems << title + QStringLiteral("：") + QString::fromUtf8(e.what());
        }
    }
    rows.SetRecNo(current);
    if (!problems.isEmpty())
        ShowMsgBox(this, problems.join(QLatin1Char('\n')), kCaption, MB_OK | MB_ICONWARNING);
    QString error;
    if (!sys::OpenWithDesktop(folder.path(), &error))
        ShowMsgBox(this, error, kCaption, MB_OK | MB_ICONWARNING);
}

void TFormGSP_Export::btCreateToolClick()
{
    // The tool must be closed first, at its main or its login window, since files in use may
    // resist being deleted or replaced.
    if (platformWindowOpen(kSupervisionPlatform) || platformWindowOpen(kSupervisionPlatform + QStringLiteral(" - 登录"))) {
        ShowMsgBox(this, platformText("请先关闭", "！"), QStringLiteral("提示"), MB_OK | MB_ICONWARNING);
        return;
    }
    const QString disclaimer =
        Settings().DrugCodeInterface == QLatin1String("1")
            ? QStringLiteral("该功能使用的是《药品监管系统-零售客户端》软件中提供的接口，您因使用该功能、该接口导致的任何纠纷均与本软件无关。您若使用该功能、该接口中的任何部分均表示您接受该约定。")
            : QStringLiteral("该功能使用的是《药商》软件中提供的接口。您因使用该功能、该接口导致的任何纠纷均与本软件无关。您若使用该功能、该接口中的任何部分均表示您接受该约定。");
    ShowMsgBox(this, disclaimer, QStringLiteral("免责声明"), MB_OK | MB_ICONINFORMATION);
    const QDir folder(SupervisionToolFolder());
    QDir().mkpath(folder.path());
    // Deletes only the files directly in the folder. Subfolders stay, so CustomConfig and the
    // default INPUT folder survive a new creation.
    for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(file.absoluteFilePath());
    const QString zip = folder.filePath(QStringLiteral("temp.zip"));
    const bool written = SaveDllResourceToFile(QStringLiteral("MyRes"), QStringLiteral("DrugSupervise"), zip);
    // Unpacking is tried only when the archive was written. The temporary archive is removed
    // afterwards in either case, so it doesn't remain among the tool's files.
    const bool unpacked = written && files::unzipToFolder(zip, folder.path());
    QFile::remove(zip);
    ShowMsgBox(this, unpacked ? QStringLiteral("创建成功！") : QStringLiteral("创建失败！"), kCaption,
               MB_OK | (unpacked ? MB_ICONINFORMATION : MB_ICONWARNING));
}

void TFormGSP_Export::spTestClick()
{
    // Has the same conditions as an upload, so a local tool that isn't running is started or
    // reported before any request.
    if (!serviceReady())
        return;
    QString host = m_address->currentText().trimmed();
    if (!local())
        ResolveServerHost(host);
    QString base;
    GetSupervisionServiceUrl(host, base);
    // Carries no bill and goes through the download call, so testing sends no codes and marks
    // nothing.
    const QJsonObject hello{{QStringLiteral("SoftType"), Settings().DrugCodeInterface},
                            {QStringLiteral("action"), QStringLiteral("Get_Hello")}};
    QString reply;
    try {
        PostSupervisionDownload(base, QString::fromUtf8(QJsonDocument(hello).toJson(QJsonDocument::Indented)), reply);
    } catch (const HttpError &) {
        reply.clear();
    }
    if (reply.trimmed().isEmpty()) {
        ShowMsgBox(this, unreachableText(), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    const QJsonObject answer = QJsonDocument::fromJson(reply.toUtf8()).object();
    if (answer.value(QStringLiteral("code")).toVariant().toInt() == 0)
        ShowMsgBox(this, answer.value(QStringLiteral("message")).toString(), kCaption, MB_OK | MB_ICONINFORMATION);
    else
        ShowMsgBox(this, QStringLiteral("通讯失败!"), kCaption, MB_OK | MB_ICONWARNING);
}

void TFormGSP_Export::btDeleteClick()
{
    // Tested again although the button is disabled for others, so the deletion doesn't depend on
    // the state of the button.
    if (!IsBuiltInAdministrator())
        return;
    // MB_DEFBUTTON2 puts the focus on No, so pressing Enter without reading deletes nothing.
    if (ShowMsgBox(this, QStringLiteral("您确信要删除三个月前已上传监管码?"), kCaption,
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    try {
        PurgeSentCodes(MainDb(), ComputerNow().date());
    } catch (const db::DbError &e) {
        ShowMsgBox(this, QStringLiteral("删除失败：") + e.driverText(), kCaption, MB_OK | MB_ICONWARNING);
    }
}

void TFormGSP_Export::OpenDownloadPage(int which)
{
    const ini::IniFile *ini = FormDM ? FormDM->DefaultIni.get() : nullptr;
    // The argument is the href of the clicked link: 2 opens the wholesale page, any other value
    // the retail one. The page comes from the INI file; a missing file or a blank entry ends in
    // the message below.
    const QString key = which == 2 ? QStringLiteral("WholesaleClientPage") : QStringLiteral("RetailClientPage");
    const QString page = ini ? ini->ReadString(kDrugCode, key).trimmed() : QString();
    if (page.isEmpty()) {
        ShowMsgBox(this, QStringLiteral("未设置下载地址！"), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    QString error;
    if (!sys::OpenWithDesktop(page, &error))
        ShowMsgBox(this, error, kCaption, MB_OK | MB_ICONWARNING);
}

void TFormGSP_Export::closeEvent(QCloseEvent *event)
{
    // The address and the interface change in memory while the window is open and reach the INI
    // file only here. Without the data module or its INI file they last until the program ends.
    if (FormDM && FormDM->DefaultIni) {
        FormDM->DefaultIni->WriteString(kDrugCode, QStringLiteral("ServerAddr"), Settings().DrugCodeServerAddr);
        FormDM->DefaultIni->WriteString(kDrugCode, QStringLiteral("InterfaceType"), Settings().DrugCodeInterface);
    }
    forms::ListWindow::closeEvent(event);
}

} // namespace lumora::gsp
