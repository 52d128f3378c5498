#pragma once

// The hand-entered voucher (JZPZ) as a document kind of the engine, without a window: its lines
// keyed by the account and ordered by XH, saved only when they balance, audited and cancelled
// through DocumentEngine::post. A voucher another maker wrote (a document kind, the closing,
// wages) keeps its audit; none dated in a closed period changes.
#include <QString>

namespace lumora::documents {
struct DocumentKind;
class DocumentHooks;
} // namespace lumora::documents

#include <memory>

namespace lumora::accounting {

inline const QString kVoucherKind = QStringLiteral("JZPZ");

inline const QString kMadeElsewhereRefusal = QStringLiteral("该凭证是机制凭证,不能在此取消审核！");
inline const QString kVoucherNoLines = QStringLiteral("还没有填写记帐凭证明细呢！");

// How the save words a missing voucher word: the entry form's "请先填写[凭证字]！" or the
// voucher dialog's "还没有填写[凭证字]呢！".
enum class VoucherWordRefusal { Required, NotFilled };

std::unique_ptr<documents::DocumentHooks> MakeVoucherHooks(VoucherWordRefusal word = VoucherWordRefusal::Required);

// Registers the kind; later calls change nothing.
void RegisterVoucherKind();
const documents::DocumentKind &VoucherKind();

// The refusal of a voucher line as the save tests it, empty when it passes; when several tests
// fail the last one's text is given.
QString VoucherLineRefusal(double debit, double credit, const QString &summary);

} // namespace lumora::accounting
