#pragma once

#include <QString>

class QJsonObject;
class QUrlQuery;
class QWidget;

// The upload of the drug catalogue to the online-consultation service Tovique.
namespace lumora::masterdata {

// The drugs one page carries.
inline constexpr int kUploadPageSize = 50;

// The service's base address: Default.ini [Public] ToviqueUrl when set, else the online service
// site of the account set's service line. Empty when neither is configured.
QString ConsultationServiceUrl();

// Requests of the service give up after this long.
inline constexpr int kConsultationTimeoutMs = 15000;
// Process-wide; 0 or less restores kConsultationTimeoutMs.
void SetConsultationTimeout(int timeoutMs);

// One request: the base address + "/api/tovique/" + method + "?" + the query (fully encoded), a
// GET unless `post`; the reply decoded from UTF-8. Throws core::HttpError on a transport failure
// or time-out, std::runtime_error when no address is configured.
void CallConsultationApi(const QString &method, const QUrlQuery &query, QString &reply, bool post = false);

// A request with company_id appended and the service's answer read: true with the reply object
// when its retcode is non-zero. A refusal (retmsg), a reply that is not JSON or a failed request
// shows "操作失败，原因：" with the reason (caption "提示：", warning) and gives false.
bool ConsultService(QWidget *window, const QString &method, QUrlQuery query, bool post, QJsonObject &answer);

// One page of the upload (pages count from 0): true when the service took it, `total` then being
// the service's number of drugs. A refusal, a transport failure or a reply that is not the
// service's JSON shows "操作失败，原因：" with the reason (caption "提示：", warning) and gives false.
bool UploadProductPage(QWidget *window, int page, int pageSize, int &total);

// "同步[&T]": after the question, pages 0, 1, 2 … until page × 50 reaches the total, then
// "同步完成！". A failing page ends it after its own message. True when every page went.
bool SyncDrugCatalogue(QWidget *window);

} // namespace lumora::masterdata
