#pragma once

#include <QString>

class QJsonObject;
class QWidget;

namespace lumora::db {
class Connection;
}

// Prescriptions issued by the online consultation service, fetched by their number and stored
// as ordinary records of state "1" for the counter to complete.
namespace lumora::retail {

// The stored number of an online prescription: "tovique" + the service's number, trimmed.
QString OnlinePrescriptionNumber(const QString &onlineNumber);

// GetPrescriptionInfo for the number: true with the reply's retitem. A refusal, an unreadable
// reply or a failed request shows "操作失败，原因：" with the reason and gives false.
bool FetchPrescriptionInfo(QWidget *window, const QString &onlineNumber, QJsonObject &item);

// Writes the header (state "1", made by the operator in the operator's department) and one line
// per element of drugList (NB and XH from 0, names from BM_YP, empty for an unknown code) in one
// transaction. A failure rolls back both and shows "保存处方失败！" with the reason.
bool ImportOnlinePrescription(QWidget *window, db::Connection &connection, const QString &localNumber,
                              const QJsonObject &item);

enum class OnlineFetch { Exists, Failed, Imported };

// The whole fetch of a typed number: "该处方已存在！" for a number stored before (the service is not
// asked), otherwise the request and the import; "提取成功！" once stored.
OnlineFetch FetchOnlinePrescription(QWidget *window, db::Connection &connection, const QString &onlineNumber);

} // namespace lumora::retail
