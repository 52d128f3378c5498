#pragma once

#include "accounting/rules.h"

#include <QDate>
#include <QList>
#include <QString>

namespace lumora::db {
class Connection;
}

// Voucher generation from audited documents and its undo, one kind at a time, each kind in a
// transaction of its own. Window-free: the generation dialog, tests and the benchmark run it; a
// caller shows the texts it returns once no transaction is open.
namespace lumora::accounting {

// A GG_PZ row offered for generation (IsVoucher "T"), in ID order.
struct VoucherKind
{
    QString code;   // ShortName
    QString name;   // FullName
    bool ticked = false; // IsMake
};
QList<VoucherKind> VoucherKinds(db::Connection &connection);

struct GenerationInput
{
    QDate makeDate;
    QString operatorCode;
    QString operatorName;
    BusinessAccounts accounts;
};

// A document left without a voucher, and why.
struct PendingDocument
{
    QString kindName;
    QString number;
    QString reason;
};

struct KindOutcome
{
    int documents = 0; // documents that got their vouchers
    int vouchers = 0;
    QList<PendingDocument> pending;
    // "根据[…]编制记帐凭证失败！原因：…" or "…反制作记帐凭证失败！原因：…"; nothing of the kind
    // was stored.
    QString failure;
};

// The make date's refusal for a started set whose current period (as stored now) does not hold
// it: the period message naming "编制日期"; empty when the run may go on.
QString GenerationPeriodRefusal(db::Connection &connection, const QDate &makeDate);
// The same for the undo of the last make date ("上次编制日期").
QString UndoPeriodRefusal(db::Connection &connection, const QDate &lastMakeDate);

// The largest RQ of the vouchers generation made (DJLX none of "SG", "JZ", "JTGZ", "ZFGZ");
// invalid when there is none.
QDate LastMakeDate(db::Connection &connection);

// Every pending document of the kind (audited, PZH empty, dated up to the end of the make date,
// the kind's own condition): its vouchers are numbered (class 9) and stored with the documents'
// PZH in one transaction. A document is claimed by a conditional update, so one another run or a
// cancel took meanwhile is left alone. A document whose vouchers do not balance or post a line
// without an account stays pending and is listed. A kind whose rule needs an unmapped business
// account, or whose tables cannot be read, fails whole. A kind without a rule does nothing.
KindOutcome GenerateKind(db::Connection &connection, const GenerationInput &input, const QString &kind,
                         const QString &kindName);

// "以下单据未编制记帐凭证：" and one line per document: kind, number, reason. Empty for none.
QString PendingMessage(const QList<PendingDocument> &pending);

// Takes back the kind's generated vouchers of the date, whoever made them: under their lock it
// reads their numbers, clears exactly those documents' PZH and deletes exactly those vouchers, in
// one transaction.
KindOutcome UndoKind(db::Connection &connection, const QDate &date, const QString &kind, const QString &kindName);

} // namespace lumora::accounting
