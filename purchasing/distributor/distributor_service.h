#pragma once

// The client of a distributor's web service (the outside ERP of section [SK]): JSON requests
// POSTed to <base>webService/<operation>. Window-free; every failure of the transport is an
// empty reply, which each routine turns into its own "nothing" result.

#include <QJsonArray>
#include <QString>

#include <functional>

namespace lumora::db {
class Dataset;
}

namespace lumora::purchasing {

// The service's fixed port.
constexpr quint16 kDistributorPort = 9119;
constexpr int kDistributorTimeoutMs = 15000;

// "" for an empty address; otherwise the address ("http://" put in front unless it begins with
// "http://" or "https://", in any letter case) + ":9119/".
QString BuildDistributorServiceUrl(const QString &address);
// Builds the program's base address from [SK] ServerAddr; true when the link is on.
bool LoadSKServerURL();
// The base address LoadSKServerURL built ("" while the link is off).
const QString &DistributorServiceUrl();
// Replaces the base address (the drug-code mapping form's own setting, and tests).
void SetDistributorServiceUrl(const QString &url);

// DWBH of BM_BM: the department's customer number at the distributor; "" when none.
QString SKDeptCustomerCode(const QString &department);

// Sends the order (DHD_ZB row, DHD_MX rows) as "Save_SK_DHD", with one row per line whose drug
// has an SKBM, in line order; the cursors of both datasets stay where they are. True when the service answered code 1. `message` is the service's message,
// "网络不通" without an answer, or the parser's error for a reply that is not JSON.
bool SKSaveOrder(const db::Dataset &header, const db::Dataset &lines, QString &message);
// SKSaveOrder with its outcome shown: "提交成功！", or "提交失败！" with the reason.
bool SKSubmitOrder(const db::Dataset &header, const db::Dataset &lines);

// The distributor's stock of a drug: -1 when the drug has no SKBM (no call is made), 0 when the
// reply is empty or not a number. `transportFailed` (when given) tells an empty reply apart, so a
// caller walking many lines can stop calling a service that is not there.
double SKGetUpstreamStock(const QString &drugCode, bool *transportFailed = nullptr);

// Outbound bills of the department's customer number in a date range ("yyyy-MM-dd"): the
// reply's JSON array text, "" on failure.
void SKGetOutboundBills(const QString &department, const QString &from, const QString &to, QString &reply);
// The lines of one outbound bill, ordered by dj_sort; "" on failure.
void SKGetOutboundLines(const QString &billNumber, QString &reply);
// One "GetAll_Table" call: the reply text unchanged ("" on failure).
void SKGetAllTable(const QString &table, const QString &limit, const QString &listFields,
                   const QString &orderFields, QString &reply);
// One "GetPage_Table" call: `rows` is emptied first, then the reply's rows array as JSON text
// and `total` its total; an empty or unreadable reply leaves `total` unchanged.
void SKGetPageTable(const QString &table, const QString &limit, const QString &listFields,
                    const QString &orderFields, int startRecord, int maxRecords, int &total, QString &rows);

// A text value inside a filter condition (`limit`): quoted, its own quotes doubled.
QString SKQuoted(const QString &value);

// How a paged reading ended.
struct SKPagedReading
{
    enum class End {
        Complete,    // every row of the total was received
        Stopped,     // the row handler asked to stop
        NoAnswer,    // the first page gave nothing
        PageFailed,  // a later page failed on every try
    };
    End end = End::NoAnswer;
    int received = 0;
    int total = 0;
    // For NoAnswer and PageFailed: what to tell the user.
    QString message;
};

// Reads a whole table page by page ("spkfk" ordered by "spid", 10 rows a page, for the drug-code
// mapping): each page's rows go to `rows` with the table's total, which returns false to stop. A later page that fails
// (no answer, or no rows while rows are still due) is asked again at most three more times.
SKPagedReading SKReadPages(const QString &table, const QString &orderFields, int pageSize,
                           const std::function<bool(const QJsonArray &rows, int total)> &rows);

// Tests point the service elsewhere (0 restores 9119) and shorten the time-out (0 or less
// restores 15 s). Process-wide; the port applies to base addresses built afterwards.
void SetDistributorPortForTests(quint16 port);
void SetDistributorTimeout(int timeoutMs);

} // namespace lumora::purchasing
