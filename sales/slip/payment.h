#pragma once

#include <QString>
#include <QStringList>

namespace lumora::db {
class Dataset;
}

// Payment of the sales slip without a window: the amount due, the amount received and change,
// the settlement rows of a method, and the save's settlement check with the points the slip
// earns.
namespace lumora::sales {

// LX of BM_JSFS and of the settlement rows.
enum PaymentKind {
    kCash = 0,
    kDeposit = 1,
    kStoredValue = 2,
    kInsuranceCard = 3,
    kVoucher = 4,
    kAlipay = 5,
    kWeChatPay = 6,
    kPointsToCash = 8,
    kMultiAccount = 9,
};

// ZHJ or TJE changed on an unaudited slip: YJS := ZHJ − TJE; when it moved, a received amount
// returns to 0 (re-splitting the rows), otherwise XJS and EJS are 0 and WJS the whole amount due.
void ApplyAmountDue(db::Dataset &header, db::Dataset &settlement);

// Why a typed received amount is refused with the current method's kind, empty when it is not.
QString ReceivedRefusal(int methodKind, double received, double due);

// SK changed: change := SK − YJS (not below 0); XJS, EJS, WJS and ZL follow; every settlement row
// loses PH, SK, ZL, JSJE and DXJF and the first row takes the received amount, the change and
// the settled amount.
void ApplyReceived(db::Dataset &header, db::Dataset &settlement);

// The points settings the check uses.
struct PointsRules
{
    double pointsPerYuan = 0;  // PointsPerYuan
    double yuanPerPoint = 1;   // YuanPerPoint
    int pointsDecimals = 0;
    bool voucherEarnsPoints = false;

    static PointsRules fromSettings();
};

// Who pays and what the slip's lines earn.
struct SettlementInput
{
    bool member = false;
    bool insured = false;          // SB_FLAG
    double pointsMultiple = 1;     // the storewide multiple of the day
    double pointsBase = 0;         // LinePointsBase: JE of the lines that earn points
    double extraPoints = 0;        // the lines' own points rules
};

struct SettlementResult
{
    QString refusal;       // the first failing rule's message; empty when the save may go on
    QStringList vouchers;  // the voucher numbers of the kind-4 rows
};

// The save's settlement check over the rows in XH order (rows of JSJE 0 skipped); when every row
// passes, CZJE, DXJF and BCJF of the header are written (a row's DXJF derived from its amount
// where it has none).
SettlementResult CheckSettlement(db::Dataset &header, db::Dataset &settlement, const SettlementInput &input,
                                 const PointsRules &rules = PointsRules::fromSettings());

// The voucher numbers of the kind-4 rows of the dataset (PH, joined with ",").
QStringList VoucherNumbers(db::Dataset &settlement);

} // namespace lumora::sales
