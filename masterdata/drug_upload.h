#pragma once

#include <QString>

class QWidget;

// The upload of the drug catalogue to the online-consultation service Tovique.
namespace lumora::masterdata {

// The drugs one page carries.
inline constexpr int kUploadPageSize = 50;

// The service's base address: Default.ini [Public] ToviqueUrl when set, else the online service
// site of the account set's service line. Empty when neither is configured.
QString ConsultationServiceUrl();

// One page of the upload (pages count from 0): true when the service took it, `total` then being
// the service's number of drugs. A refusal, a transport failure or a reply that is not the
// service's JSON shows "操作失败，原因：" with the reason (caption "提示：", warning) and gives false.
bool UploadProductPage(QWidget *window, int page, int pageSize, int &total);

// "同步[&T]": after the question, pages 0, 1, 2 … until page × 50 reaches the total, then
// "同步完成！". A failing page ends it after its own message. True when every page went.
bool SyncDrugCatalogue(QWidget *window);

} // namespace lumora::masterdata
