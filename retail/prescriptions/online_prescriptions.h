#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

class QJsonValue;
class QWidget;

namespace lumora::db {
class Connection;
}

// Prescriptions issued by the online consultation service, fetched by their number and stored
// as ordinary records of state "1" for the counter to complete.
namespace lumora::retail {

// The stored number of an online prescription: "tovique" + the service's number, trimmed.
QString OnlinePrescriptionNumber(const QString &onlineNumber);

// The most drug lines one fetched prescription may carry.
inline constexpr int kMaxOnlinePrescriptionLines = 200;

// A reply's retitem as it will be stored: every text fits its CFD_ZB or CFD_MX column, every
// line has a drug code and a positive quantity within ZL's range (rounded to its decimals).
struct OnlinePrescription
{
    struct Line
    {
        QString drug;
        double quantity = 0;
    };

    QDateTime issued;
    QString patient;
    QString sex;
    QString age;
    QString phone;
    QString diagnosis;
    QString doctor;
    QList<Line> lines;
};

// Checks a retitem whole before anything of it is used: empty and `prescription` filled when it
// may be stored, else the reason in Chinese, naming the member (and line) that is wrong. Texts
// may come as strings or whole numbers; a missing or null member is empty. A startTime that is
// not a time becomes the time of the fetch. drugList must be there; it may be empty.
QString ReadOnlinePrescription(const QJsonValue &item, OnlinePrescription &prescription);

// GetPrescriptionInfo for the number: true with the reply's prescription, checked. A refusal, an
// unreadable or malformed reply or a failed request shows "操作失败，原因：" with the reason and
// gives false.
bool FetchPrescriptionInfo(QWidget *window, const QString &onlineNumber, OnlinePrescription &prescription);

// Writes the header (state "1", made by the operator in the operator's department) and one line
// per drug (NB and XH from 0, names from BM_YP, empty for an unknown code) in one transaction,
// the lines in one batched statement. A failure rolls back both and shows "保存处方失败！" with
// the reason.
bool ImportOnlinePrescription(QWidget *window, db::Connection &connection, const QString &localNumber,
                              const OnlinePrescription &prescription);

enum class OnlineFetch { Exists, Failed, Imported };

// The whole fetch of a typed number: "该处方已存在！" for a number stored before (the service is not
// asked), otherwise the request and the import; "提取成功！" once stored.
OnlineFetch FetchOnlinePrescription(QWidget *window, db::Connection &connection, const QString &onlineNumber);

} // namespace lumora::retail
