/*
 * Fetches a prescription from the online service by its number and stores it as a local one, a
 * header in CFD_ZB and its drugs in CFD_MX. FetchOnlinePrescription() ties the steps together: it
 * derives the local number, stops if that is already stored, asks the service, then passes the
 * JSON answer to the import. The import writes header and lines in one transaction and takes the
 * drug names from the local drug table, not from the answer.
 */
#include "retail/online_prescriptions.h"

#include "core/dm.h"
#include "core/lists/lookups.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "masterdata/drug_upload.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUrlQuery>

namespace lumora::retail {

using namespace lumora::core;

namespace {

const QString kHint = QStringLiteral("提示");

// A missing or null member becomes an empty string. Numbers go through the variant, so an age sent
// as 35 or as "35" reads the same.
QString text(const QJsonObject &object, const char *member)
{
    const QJsonValue v = object.value(QLatin1String(member));
    return v.isNull() || v.isUndefined() ? QString() : v.toVariant().toString().trimmed();
}

// The service writes its time as "yyyy-MM-dd hh:mm:ss"; a time it leaves out or garbles becomes
// the time of the fetch, so the record still shows in the day's list.
QDateTime startTime(const QJsonObject &item)
{
    const QString t = text(item, "startTime");
    // The full form is tried first; a date alone is accepted next and gets midnight as its time.
    QDateTime at = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!at.isValid())
        at = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd"));
    return at.isValid() ? at : QDateTime::currentDateTime();
}

} // namespace

// The prefix keeps online numbers apart from local ones, and the trim makes " 1024 " and "1024"
// give the same key, on which the check for an existing prescription relies.
QString OnlinePrescriptionNumber(const QString &onlineNumber)
{
    return QStringLiteral("tovique") + onlineNumber.trimmed();
}

// `item` is written only on success. The number is sent as given, so the caller trims it.
bool FetchPrescriptionInfo(QWidget *window, const QString &onlineNumber, QJsonObject &item)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), onlineNumber);
    QJsonObject answer;
    if (!masterdata::ConsultService(window, QStringLiteral("GetPrescriptionInfo"), query, false, answer))
        return false;
    item = answer.value(QStringLiteral("retitem")).toObject();
    return true;
}

bool ImportOnlinePrescription(QWidget *window, db::Connection &connection, const QString &localNumber,
                              const QJsonObject &item)
{
    const SessionVars &s = Session();
    const QJsonArray drugs = item.value(QStringLiteral("drugList")).toArray();
    try {
        db::Transaction tx(connection);
        connection.execute(
            QStringLiteral("insert into CFD_ZB (ID,RQ,XM,XB,NL,DH,ZDJG,CFYS,SFZT,ZDR,BMBM,BMMC,YJ,SH) "
                           "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
            {localNumber, startTime(item), text(item, "custName"), text(item, "custSex"), text(item, "custAge"),
             text(item, "custPhone"), text(item, "pharmAdvice"), text(item, "pharName"), QStringLiteral("1"),
             s.OperatorName, s.OperatorDept, CodeToName(QStringLiteral("BM_BM"), s.OperatorDept),
             QStringLiteral("F"), QStringLiteral("F")}); // not permanent, not passed
        for (int i = 0; i < drugs.size(); ++i) {
            const QJsonObject drug = drugs.at(i).toObject();
            const QString code = text(drug, "drugErpNo");
            // Six blanks stand in when the code is not in BM_YP, so the line is still stored with
            // its code and quantity. The selected columns must keep the order of YPMC to JLDW in
            // the insert below.
            QVariantList names(6, QString());
            QSqlQuery q = connection.query(
                QStringLiteral("select MC,GG,JXMC,CDMC,SCCJ,JLDW from BM_YP where BM=?"), {code});
            if (q.next())
                for (int c = 0; c < 6; ++c)
                    names[c] = q.value(c).toString();
            // NB and XH both take the index from 0, so the second drug gets 1 and 1. Four values
            // here, six names and the quantity make the eleven the insert expects.
            QVariantList values{localNumber, i, i, code};
            values += names;
            values << drug.value(QStringLiteral("drugNum")).toVariant().toDouble();
            connection.execute(QStringLiteral("insert into CFD_MX (ID,NB,XH,YPBM,YPMC,YPGG,JXMC,CDMC,SCCJ,JLDW,ZL) "
                                              "values (?,?,?,?,?,?,?,?,?,?,?)"),
                               values);
        }
        // Reached only when the header and all lines are in; a DbError in any statement skips it.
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
    // Checked before the service is asked, so a prescription already stored costs no request.
    if (connection.scalar(QStringLiteral("select ID from CFD_ZB where ID=?"), {local}).isValid()) {
        ShowMsgBox(window, QStringLiteral("该处方已存在！"), kHint, MB_OK | MB_ICONWARNING);
        return OnlineFetch::Exists;
    }
    QJsonObject item;
    if (!FetchPrescriptionInfo(window, number, item))
        return OnlineFetch::Failed;
    if (!ImportOnlinePrescription(window, connection, local, item))
        return OnlineFetch::Failed;
    ShowMsgBox(window, QStringLiteral("提取成功！"), kHint, MB_OK | MB_ICONWARNING);
    return OnlineFetch::Imported;
}

} // namespace lumora::retail
