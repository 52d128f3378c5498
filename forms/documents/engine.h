#pragma once

#include "core/session/errors.h"
#include "platform/db/dataset.h"

#include <QString>

#include <functional>

namespace lumora::db {
class Connection;
}

// The life cycle of a stored document, without a window.
namespace lumora::documents {

inline const QString kStateChangedMessage =
    QStringLiteral("当前单据的审核状态已经发生变化，不能再执行该操作，请重新打开单据或进入再试！");

// Raised inside a document transaction when another user changed the stored document; the
// action rolls back and the form shows kStateChangedMessage.
class DocumentStateChanged : public core::BusinessError
{
public:
    DocumentStateChanged() : core::BusinessError(kStateChangedMessage) {}
};

enum class AuditDirection { Audit, Cancel };
enum class SaveMode {
    Button,      // "保存[&S]": tells the user it is saved
    BeforeAudit, // the audit's save: the line checks of the audit apply
    Silent,      // before export and print
};

// Inside the caller's transaction: locks the stored header row of the kind and compares its SH
// (and PZH, where the table has it) with the open copy; DocumentStateChanged when they differ. A
// document no longer stored passes (its write then fails on its own).
void LockAndRecheckState(db::Connection &connection, const db::Dataset &header, const QString &kind);

// Inside the caller's transaction: SH "F" → "T" (audit) or "T" → "F" with no voucher number
// (cancel), SHR := the operator, by one conditional update; DocumentStateChanged when the stored
// row was not in the expected state (another user audited, cancelled, posted or deleted it).
void ChangeAuditState(db::Connection &connection, const QString &kind, const QString &number,
                      AuditDirection direction, const QString &operatorName);

// The save's pass over a document's lines, shared by the document forms and the window-free
// saves: lines without a drug (YPBM) are deleted; no line left is refused with
// "还没有填写药品明细呢！"; every other line, from the first, is made current and `checkLine`
// gives its refusal text (empty to accept it), and accepted lines are numbered NB 1, 2, 3 ….
// False when refused, with the text to show in *refusal (empty when a line's BeforePost aborted
// the post, which has spoken for itself); the refused line stays current.
bool PrepareDocumentLines(db::Dataset &lines, const std::function<QString()> &checkLine, QString *refusal);

// Sums over a document's lines; missing columns count 0. The discount adds each line's
// SL × YJ (as money) − JE where ZK is not 100 and that is above 0; sales are SL × PFJ, SL × LSJ
// and SL × HYJ, each line rounded to PriceDecimals.
struct DocumentLineSums
{
    double sl = 0, js = 0, ss = 0, je = 0, se = 0, hj = 0, discount = 0;
    double sales[3] = {0, 0, 0};
};
DocumentLineSums SumDocumentLines(const db::Dataset &lines);

// ZSL, ZJS, ZSS, ZJE, ZSE, ZHJ and ZZK of the header: the sums rounded as money, each written only
// when it differs from the stored value (or that is null). Columns the header lacks are skipped.
void WriteDocumentTotals(db::Dataset &header, const DocumentLineSums &sums);


} // namespace lumora::documents
