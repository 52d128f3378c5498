#pragma once

#include "exchange/exchange_file.h"
#include "exchange/store_posting.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace lumora::db {
class Connection;
} // namespace lumora::db

// The four actions of the exchange, window-free: a store's business data up (by file or over the
// link), the head office's base data down (by file or over the link), and the head office's
// receipt of its stores' files. Each action on a receiving set is one transaction there: it
// lands whole or not at all. The windows read the catalogue, tick, and show what these return.
namespace lumora::exchange {

// "业务日期范围": the first day from 00:00:00 to the last day at 23:59:59, both included.
struct DateRange
{
    QDate from, to;
    QString lowText() const { return from.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"); }
    QString highText() const { return to.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59"); }
};

// A ticked catalogue row (GG_TB_ZB, IsExecute "T"), in list order.
struct TickedTable
{
    QString table;
    QString displayName;
};

// A failure with the text to show and the driver's or file's reason beside it
// (ShowMsgBoxWithReason). Nothing of the action was applied.
class ActionFailure : public ExchangeError
{
public:
    ActionFailure(const QString &message, const QString &reason) : ExchangeError(message), m_reason(reason) {}
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

// Refusals before anything is written (thrown as ExchangeError):
QString EmptyExportPathMessage();                       // "[导出数据文件]还没有填写！"
QString MissingExportFolderMessage(const QString &dir); // "导出数据文件位置[" + dir + "]不存在。请重新设置！"
QString EmptyReceivePathMessage();                      // "[接收数据文件]还没有填写！"
QString MissingReceiveFileMessage();                    // "[接收数据文件]不存在。请重新设置！"
// "您没有任何部门的数据权限，不能下载[" + displayName + "]！"
QString NoDepartmentDownloadMessage(const QString &displayName);
// Shown instead of the action's "…成功！" when repeats that changed at the store were left as
// they are: "接收完成，部分单据未重新接收，请查看接收信息！"
QString ChangedRepeatsClosingMessage();

// Before an export writes anything: the path's two messages, then NoExchangeKeyMessage() for an
// empty key (each thrown as ExchangeError).
void CheckExportTarget(const QString &path, const QByteArray &key);

// The headers to write of `count` in range: all of them for a fraction of 1 or more, else
// truncate(fraction × count), and all of them again when that is 0.
int HeadersToExport(double fraction, int count);

// ---- store: business data up ------------------------------------------------------------------

struct BusinessExport
{
    DateRange range;
    QList<TickedTable> tables;     // travelling headers; lines and settlement rows by their flags
    bool partnersAndCards = true;  // BM_WLDW by DJRQ, HY_CARD by FKRQ in the range
    double fraction = 1;           // [JK] BL; the file export only, the first N by RQ, ID
};

// "导出[&O]" on the store's page: writes `path` (Backup/BusinessData<dept>.db) from the store's
// audited headers in range under the configured key. Checks the path first (the two path
// messages), then the key (NoExchangeKeyMessage). Returns the log lines: DisplayName + ": " + N +
// " 条" per table, "往来单位: " and "会员卡: " counts. A failure leaves the old file as it was.
QStringList ExportBusinessData(db::Connection &store, const QString &path, const BusinessExport &request,
                               const QByteArray &key);

// "自动上传[&A]": the same selection (fraction ignored) written to a temporary file under a
// temporary key, then applied over the open link as a received file (ApplyStoreDocuments), in one
// transaction at the head office. Throws ActionFailure("上传" + DisplayName + "失败！", reason) for
// a database failure inside a table, ("上传往来单位资料失败！" / "上传会员卡资料失败！") inside the
// partners or cards, core::BusinessError for a collision.
StoreReceipt UploadBusinessData(db::Connection &store, db::Connection &headOffice, const BusinessExport &request);

// ---- head office: stores' files --------------------------------------------------------------

struct StoreFile
{
    QString code;  // BM_BM.BM
    QString name;  // MC as the grid shows it (indented)
    QString path;  // DataFile
    QString label() const; // BM + "-" + the trimmed name
};

struct StoreFilesReceipt
{
    QStringList log;
    bool everyStoreIn = true;   // false when a store was skipped or failed
    bool changedRepeats = false;
};

// "接收[&R]": each store in code order, each its own transaction. Logs "<" + label + "> 上传数据
// 文件不存在！", the refusal of a damaged or foreign file, "接收<<" + label + ">>数据开始==========",
// the receipt's lines, a failure's message and reason, "接收<<" + name + ">>数据结束==========".
StoreFilesReceipt ReceiveStoreFiles(db::Connection &headOffice, const QList<StoreFile> &stores,
                                    const QList<TickedTable> &tables, bool partnersAndCards,
                                    const QByteArray &key);

// ---- base data down --------------------------------------------------------------------------

struct BaseTransfer
{
    QList<TickedTable> tables;  // base and stock tables, whole
    bool promotions = true;     // audited CXD_ZB (with CXD_MX) of the business date's last 7 days
    QDate businessDate;         // CurrentRQ
};

// "导出[&O]" on the head office's page: the base-data file under the configured key.
QStringList ExportBaseData(db::Connection &headOffice, const QString &path, const BaseTransfer &request,
                           const QByteArray &key);

// "接收[&I]": the received base-data file applied at the store in one transaction: every ticked
// table the file has is replaced, but the store's own BM_WLDW and HY_CARD rows whose code the
// file lacks stay, and stock rows keep the store's ZT; promotions the store lacks are added. A
// store partner or card the file holds for another registration refuses the whole receipt with
// the upload's clash message (core::BusinessError).
QStringList ReceiveBaseData(db::Connection &store, ReceivedFile &file, const BaseTransfer &request);

// "自动下载[&A]": the head office's rows (department-scoped where the head office's table has
// BMBM; an operator without departments is refused, NoDepartmentDownloadMessage, before anything
// is read) copied into a temporary file, the link closed (reset), then the file received as above.
QStringList DownloadBaseData(db::Connection &store, std::unique_ptr<db::Connection> &link,
                             const BaseTransfer &request);

} // namespace lumora::exchange
