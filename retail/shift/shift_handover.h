#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumora::db {
class Connection;
}

// The shift handover without a window: what the outgoing cashier audited since the last handover
// (sales slips, sales returns, recharge slips), the drawer's cash, the takings per method, and the
// confirmation that marks those documents, moves the cash float and stores the slip. Amounts are
// held in cents so that every sum equals the stored rows to the cent.
namespace lumora::retail {

enum ShiftKind { ShiftSales = 0, ShiftReturns = 1, ShiftRecharges = 2 };

// One kind of the shift: the documents summed (their numbers, kept for the marking) and sums.
struct ShiftKindSums
{
    QStringList ids;
    qint64 yjs = 0, ejs = 0, wjs = 0, tje = 0, zzk = 0; // cents; recharges have none
    qint64 cash = 0;                                    // payment rows of kind 0
};

struct ShiftMethodLine
{
    QString bm, mc;
    qint64 sk = 0, tk = 0; // cents
    qint64 ye() const { return sk - tk; }
};

struct ShiftHandover
{
    QString number;
    QDate rq;
    QString outgoingCode, outgoingName, department, departmentName;
    ShiftKindSums kinds[3];
    QList<ShiftMethodLine> methods; // in order of first appearance: sales, returns, recharges
    qint64 storedInitialCash = 0;   // BM_YG.CSJE of the outgoing cashier at opening

    qint64 businessCash() const { return kinds[ShiftSales].cash - kinds[ShiftReturns].cash + kinds[ShiftRecharges].cash; }
    // The initial cash can be typed only when none is stored.
    bool initialCashEditable() const { return storedInitialCash == 0; }
};

// The shift of the session's operator (documents with SH "T", SHRBM = the operator's code and no
// handover number), summed from the stored rows, with a free handover number: the kind's new
// number, its last four digits counted up past numbers already stored; the counter stays.
ShiftHandover OpenShiftHandover(db::Connection &connection);

struct HandoverConfirmation
{
    QString incomingCode;            // BM of BM_YG
    QString password;                // typed
    qint64 initialCash = 0;          // CSJE, cents
    std::optional<qint64> cashLeft;  // BBYE, cents; empty: the incoming cashier's CSJE stays
    QString remark;
    // The menu right the incoming cashier needs to sell at the counter ("QT_XS" in the counter
    // program, "FZ_XS" in the back office), asked with the sales slip's See, Add and OK rights
    // (XSD1, XSD2, XSD6); empty: none asked.
    QString counterRight = QStringLiteral("QT_XS");
};

struct HandoverOutcome
{
    bool done = false;
    QString message; // refusal or failure text
    QString reason;  // with "交(接)班失败！": why
    QString number;  // done: the number stored, the next free one when the shown one was taken
};

// Why the confirmation is refused ("请先填写[接班人]！", "[密码]错,请重新填写!", and for an incoming
// cashier without the counter right "接班人[name]没有[前台销售]权，不能接班！"), empty when the
// incoming cashier, the password and the right fit; the window asks its question only after this.
QString CheckIncomingCashier(db::Connection &connection, const ShiftHandover &handover,
                             const HandoverConfirmation &confirmation, QString *incomingName = nullptr);

// Checks the incoming cashier and the password (as the login compares it), then in one
// transaction takes the number (the shown one, or the next free one when another till of the
// cashier stored it meanwhile), marks exactly the documents summed (ID_JBD empty → the number;
// one marked meanwhile fails the whole), clears the outgoing cashier's CSJE, sets the incoming
// cashier's to the cash left, and stores the header (SJ the server's time) and the method lines.
HandoverOutcome ConfirmShiftHandover(db::Connection &connection, const ShiftHandover &handover,
                                     const HandoverConfirmation &confirmation);

// The incoming cashier becomes the session's operator through the login's take-over, with the
// derived flags; the log says "退出[label]-交班" under the outgoing and "进入[label]-接班" under the
// incoming operator.
void SwitchToIncomingCashier(db::Connection &connection, const QString &incomingCode, const QString &password,
                             const QString &programLabel);

// Deletes every held slip the operator (by code) made, any date, with its lines, settlement rows,
// codes and insurance row, in one transaction. Returns how many were deleted.
int DeleteOperatorHeldSlips(db::Connection &connection, const QString &operatorCode);

// Cents as the decimal stored in a money column.
inline double CentsToMoney(qint64 cents) { return static_cast<double>(cents) / 100.0; }

} // namespace lumora::retail
