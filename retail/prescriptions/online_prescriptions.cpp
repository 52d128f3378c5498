/*
 * Takes a typed number through three stages: turn away what cannot or need not be fetched, ask the
 * service and check its reply, then write header and lines. FetchOnlinePrescription drives this;
 * the functions it calls show their own failure messages, so it only maps them to a result. The
 * whole reply is checked into an OnlinePrescription before anything is written, with widths and
 * ranges taken from the schema catalogue. The readers return an empty string for success, and the
 * first reason found ends the reading.
 */
#include "retail/prescriptions/online_prescriptions.h"

#include "core/dm.h"
#include "core/lists/lookups.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "masterdata/drugs/drug_upload.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"
#include "schema/catalog.h"

#include <QHash>
#include <QJsonArray>
#include <QStringList>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lumora::retail {

using namespace lumora::core;

namespace {

const QString kHint = QStringLiteral("提示");

// One member of the reply and the column it is stored in, whose declared width bounds it.
struct TextMember
{
    const char *member;
    const char *table;
    const char *column;
    const char *label;
    QString OnlinePrescription::*target;
};

// Read in this order, so a reply with several bad texts is reported for the first one listed.
// `target` lets one loop fill every field.
const TextMember kHeaderTexts[] = {
    {"custName", "CFD_ZB", "XM", "姓名", &OnlinePrescription::patient},
    {"custSex", "CFD_ZB", "XB", "性别", &OnlinePrescription::sex},
    {"custAge", "CFD_ZB", "NL", "年龄", &OnlinePrescription::age},
    {"custPhone", "CFD_ZB", "DH", "电话", &OnlinePrescription::phone},
    {"pharmAdvice", "CFD_ZB", "ZDJG", "诊断结果", &OnlinePrescription::diagnosis},
    {"pharName", "CFD_ZB", "CFYS", "处方医师", &OnlinePrescription::doctor},
};

// Puts the service's own member name behind the label, e.g. 姓名（custName）, so a message can be
// matched to the raw reply.
QString named(const char *label, const char *member)
{
    return QStringLiteral("%1（%2）").arg(QString::fromUtf8(label), QLatin1String(member));
}

// Characters as both engines count them: a surrogate pair is one.
qsizetype characterCount(const QString &text)
{
    return text.toUcs4().size();
}

// A text member: a string, a whole number (services send ages and phone numbers as figures), or
// nothing. Empty when it is fine, else the reason.
QString readText(const QJsonObject &object, const char *member, const char *label, const char *table,
                 const char *column, QString &out)
{
    const QJsonValue v = object.value(QLatin1String(member));
    out.clear();
    if (v.isString()) {
        out = v.toString().trimmed();
    } else if (v.isDouble()) {
        const double d = v.toDouble();
        // Below 1e15 a double holds whole numbers exactly, so the cast and the printed digits are
        // exact. 35 becomes "35", while 35.5 is refused instead of being cut.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 1e15)
            return named(label, member) + QStringLiteral("不是文字");
        out = QString::number(qint64(d));
    } else if (!v.isNull() && !v.isUndefined()) {
        return named(label, member) + QStringLiteral("不是文字");
    }
    // Measured after trimming, so outer blanks do not count. A width of 0 or less sets no limit.
    const int width = schema::columnInfo(QLatin1String(table), QLatin1String(column)).width;
    if (width > 0 && characterCount(out) > width)
        return named(label, member) + QStringLiteral("超过%1个字符").arg(width);
    return {};
}

// The largest magnitude a numeric column holds, and its decimals.
struct NumericRange
{
    double below = 0;
    int scale = 0;
};

NumericRange numericRange(const char *table, const char *column)
{
    const schema::Table *t = schema::catalog().find(QLatin1String(table));
    // A column that is missing or not numeric is a mismatch between code and schema, not a bad
    // reply, so it throws instead of giving a reason.
    const schema::Column *c = t ? t->column(QLatin1String(column)) : nullptr;
    if (!c || c->type != schema::ColumnType::Numeric)
        throw std::logic_error("numeric column expected");
    // `below` is exclusive. Width counts all digits: width 10 and scale 2 give 10^8, so
    // 99999999.99 is the largest value that fits.
    return {std::pow(10.0, c->width - c->scale), c->scale};
}

QString readLine(const QJsonValue &value, int row, OnlinePrescription::Line &line)
{
    const QString where = QStringLiteral("药品第%1行").arg(row);
    if (!value.isObject())
        return where + QStringLiteral("不是对象");
    const QJsonObject drug = value.toObject();
    if (const QString error = readText(drug, "drugErpNo", "药品编码", "CFD_MX", "YPBM", line.drug); !error.isEmpty())
        return where + QStringLiteral("：") + error;
    if (line.drug.isEmpty())
        return where + QStringLiteral("：缺少") + named("药品编码", "drugErpNo");

    const QString quantity = named("数量", "drugNum");
    const QJsonValue number = drug.value(QStringLiteral("drugNum"));
    if (!number.isDouble() || !std::isfinite(number.toDouble()))
        return where + QStringLiteral("：") + quantity + QStringLiteral("不是数字");
    static const NumericRange range = numericRange("CFD_MX", "ZL");
    const double factor = std::pow(10.0, range.scale);
    // Rounded before both tests, so that they judge the value as stored. With width 10 and scale
    // 2, 0.004 becomes 0 and is refused as not positive, and 99999999.996 becomes 100000000 and is
    // refused as out of range. A product that overflows to infinity fails the range test too.
    const double rounded = std::round(number.toDouble() * factor) / factor;
    if (!(rounded < range.below))
        return where + QStringLiteral("：") + quantity + QStringLiteral("超出范围");
    if (!(rounded > 0))
        return where + QStringLiteral("：") + quantity + QStringLiteral("必须大于0");
    line.quantity = rounded;
    return {};
}

// The service writes its time as "yyyy-MM-dd hh:mm:ss"; a time it leaves out or garbles becomes
// the time of the fetch, so the record still shows in the day's list.
QDateTime startTime(const QString &t)
{
    QDateTime at = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!at.isValid())
        at = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd"));
    return at.isValid() ? at : QDateTime::currentDateTime();
}

// Every bound value of one statement must stay within what SQLite (32766 since 3.32) and
// PostgreSQL (65535) take.
constexpr int kMaxBoundValues = 32766;
// Must equal the number of columns and of question marks in the CFD_MX insert below; the batch
// size is worked out from it.
constexpr int kLineColumns = 11;

} // namespace

QString OnlinePrescriptionNumber(const QString &onlineNumber)
{
    return QStringLiteral("tovique") + onlineNumber.trimmed();
}

// Reads into a local copy and moves it out only after the last check, so a refusal leaves the
// caller's `prescription` as it was. Lines keep the service's order, and a drug listed twice stays
// two lines.
QString ReadOnlinePrescription(const QJsonValue &item, OnlinePrescription &prescription)
{
    if (item.isNull() || item.isUndefined())
        return QStringLiteral("没有收到处方内容（retitem）");
    if (!item.isObject())
        return QStringLiteral("处方内容（retitem）不是对象");
    const QJsonObject object = item.toObject();

    OnlinePrescription read;
    for (const TextMember &m : kHeaderTexts)
        if (const QString error = readText(object, m.member, m.label, m.table, m.column, read.*m.target);
            !error.isEmpty())
            return error;
    // A time of the wrong type is refused. Null and undefined pass, give an empty string below and
    // so end as the present time.
    const QJsonValue time = object.value(QStringLiteral("startTime"));
    if (!time.isString() && !time.isNull() && !time.isUndefined())
        return named("开方时间", "startTime") + QStringLiteral("不是文字");
    read.issued = startTime(time.toString().trimmed());

    // An empty list is the service's own word (the counter adds the drugs); a missing one is no
    // prescription at all.
    const QJsonValue list = object.value(QStringLiteral("drugList"));
    if (list.isNull() || list.isUndefined())
        return QStringLiteral("处方内容缺少") + named("药品列表", "drugList");
    if (!list.isArray())
        return named("药品列表", "drugList") + QStringLiteral("不是数组");
    const QJsonArray drugs = list.toArray();
    if (drugs.size() > kMaxOnlinePrescriptionLines)
        return QStringLiteral("处方的药品超过%1行（共%2行）").arg(kMaxOnlinePrescriptionLines).arg(drugs.size());
    read.lines.resize(drugs.size());
    for (int i = 0; i < drugs.size(); ++i)
        if (const QString error = readLine(drugs.at(i), i + 1, read.lines[i]); !error.isEmpty())
            return error;
    prescription = std::move(read);
    return {};
}

// When ConsultService gives false, nothing more is shown here; only a retitem that fails its check
// is reported by this function. The number goes into the query as it is, so the caller trims it.
bool FetchPrescriptionInfo(QWidget *window, const QString &onlineNumber, OnlinePrescription &prescription)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), onlineNumber);
    QJsonObject answer;
    if (!masterdata::ConsultService(window, QStringLiteral("GetPrescriptionInfo"), query, false, answer))
        return false;
    if (const QString error = ReadOnlinePrescription(answer.value(QStringLiteral("retitem")), prescription);
        !error.isEmpty()) {
        ShowMsgBoxWithReason(window, QStringLiteral("操作失败，"), error, QStringLiteral("提示："),
                             MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

bool ImportOnlinePrescription(QWidget *window, db::Connection &connection, const QString &localNumber,
                              const OnlinePrescription &prescription)
{
    const SessionVars &s = Session();
    const QList<OnlinePrescription::Line> &lines = prescription.lines;
    try {
        // Header and lines share this transaction. When a statement throws, unwinding destroys tx
        // before the catch body runs, so the rollback does not wait for the user to close the
        // message. Exceptions other than DbError go on to the caller.
        db::Transaction tx(connection);
        connection.execute(
            QStringLiteral("insert into CFD_ZB (ID,RQ,XM,XB,NL,DH,ZDJG,CFYS,SFZT,ZDR,BMBM,BMMC,YJ,SH) "
                           "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
            {localNumber, prescription.issued, prescription.patient, prescription.sex, prescription.age,
             prescription.phone, prescription.diagnosis, prescription.doctor, QStringLiteral("1"), s.OperatorName,
             s.OperatorDept, CodeToName(QStringLiteral("BM_BM"), s.OperatorDept),
             QStringLiteral("F"), QStringLiteral("F")}); // not permanent, not passed

        // The names of all the lines' drugs in one read: the lines never cost a statement each.
        QHash<QString, QVariantList> names;
        QVariantList codes;
        for (const OnlinePrescription::Line &line : lines)
            if (!codes.contains(line.drug))
                codes << line.drug;
        // Without codes the text would be `in ()`, which PostgreSQL rejects. A prescription
        // without drugs stores its header alone.
        if (!codes.isEmpty()) {
            QSqlQuery found = connection.query(
                QStringLiteral("select BM,MC,GG,JXMC,CDMC,SCCJ,JLDW from BM_YP where BM in (%1)")
                    .arg(QStringList(codes.size(), QStringLiteral("?")).join(QLatin1Char(','))),
                codes);
            while (found.next()) {
                QVariantList row;
                // These six are appended whole to a line's values below and land by position in
                // YPMC, YPGG, JXMC, CDMC, SCCJ and JLDW, so both column lists must keep the same
                // order.
                for (int c = 1; c <= 6; ++c)
                    row << found.value(c).toString();
                names.insert(found.value(0).toString(), row);
            }
            found.finish();
        }

        const QVariantList unknown(6, QString());
        // 32766 / 11 gives 2978 whole rows per statement. The reader lets through at most 200
        // lines, or 2200 values, so the loop runs once, and not at all without lines.
        constexpr int rowsPerStatement = kMaxBoundValues / kLineColumns;
        for (int from = 0; from < lines.size(); from += rowsPerStatement) {
            const int count = std::min<int>(rowsPerStatement, lines.size() - from);
            QVariantList values;
            values.reserve(count * kLineColumns);
            for (int i = from; i < from + count; ++i) {
                // `i` counts over the whole list, not the batch, so NB and XH would run on across
                // statements.
                values << localNumber << i << i << lines[i].drug;
                values += names.value(lines[i].drug, unknown);
                values << lines[i].quantity;
            }
            const QStringList rows(count, QStringLiteral("(?,?,?,?,?,?,?,?,?,?,?)"));
            connection.query(QStringLiteral("insert into CFD_MX (ID,NB,XH,YPBM,YPMC,YPGG,JXMC,CDMC,SCCJ,JLDW,ZL) "
                                            "values %1")
                                 .arg(rows.join(QLatin1Char(','))),
                             values);
        }
        tx.commit();
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(window, QStringLiteral("保存处方失败！"), e.driverText(), kHint, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

OnlineFetch FetchOnlinePrescription(QWidget *window, db::Connection &connection, const QString &onlineNumber)
{
    const QString number = onlineNumber.trimmed();
    const QString local = OnlinePrescriptionNumber(number);
    // A number too long for the record's key could never be stored; the service is not asked.
    const int width = schema::columnInfo(QStringLiteral("CFD_ZB"), QStringLiteral("ID")).width;
    if (characterCount(local) > width) {
        // The user types only the part after the prefix, so its 7 characters are taken off the
        // limit shown: a width of 20 is reported as 13.
        ShowMsgBox(window,
                   QStringLiteral("处方编号不能超过%1个字符！").arg(width - (local.size() - number.size())),
                   kHint, MB_OK | MB_ICONWARNING);
        return OnlineFetch::Failed;
    }
    // A valid value means that a row came back. The stored record is left as it is, not refreshed
    // from the service.
    if (connection.scalar(QStringLiteral("select ID from CFD_ZB where ID=?"), {local}).isValid()) {
        ShowMsgBox(window, QStringLiteral("该处方已存在！"), kHint, MB_OK | MB_ICONWARNING);
        return OnlineFetch::Exists;
    }
    OnlinePrescription prescription;
    if (!FetchPrescriptionInfo(window, number, prescription))
        return OnlineFetch::Failed;
    if (!ImportOnlinePrescription(window, connection, local, prescription))
        return OnlineFetch::Failed;
    ShowMsgBox(window, QStringLiteral("提取成功！"), kHint, MB_OK | MB_ICONWARNING);
    return OnlineFetch::Imported;
}

} // namespace lumora::retail
