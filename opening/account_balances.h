#pragma once

// The opening account-balance document (QCKMD) without a window: its kind, the chart lines of a
// new document, each line's opening balance, the roll-up of an amount to the parent accounts, the
// extraction from the approved opening partner and stock documents and the trial balance.
#include "forms/documents/engine.h"

#include <QString>

#include <optional>

namespace lumora::opening {

inline const QString kOpeningAccountKind = QStringLiteral("QCKMD");

// Registers the kind with the document engine; later calls change nothing.
void RegisterOpeningAccountKind();
const documents::DocumentKind &OpeningAccountKind();

// The four amounts typed on a line, with the labels the roll-up's rounding names.
struct AmountColumn
{
    const char *column;
    const char *label;
};
const AmountColumn (&OpeningAmountColumns())[4];

// A new document of the number on the engine: the summary "期初会计科目余额" and one line per
// enabled account of the chart, in ID order; nothing is stored.
void StartOpeningAccountDocument(documents::DocumentEngine &engine, const QString &number);
// The same onto a new document the engine has created already.
void FillNewOpeningAccountDocument(documents::DocumentEngine &engine);
// The chart's account of the ID appended as a line and made current; false when the chart has
// none (or the document has it already, which is then current).
bool AppendChartLine(documents::DocumentEngine &engine, const QString &id);
// Whether the account has sub-accounts in the chart: its lines take no typed amounts.
bool AccountHasChildren(db::Connection &connection, const QString &id);

// YE_JF or YE_DF of the current line from its four amounts and its side FX; the other is empty.
void ComputeLineBalance(db::Dataset &lines);
// The changed column of the current line summed up the account tree to its class line, every
// line on the way getting its balance again; a parent missing from the document is appended from
// the chart first. The current line stays current.
void RollUpAccountColumn(documents::DocumentEngine &engine, const QString &column);
// Sets the column of the current line (null for 0) and rolls it up.
void SetLineAmount(documents::DocumentEngine &engine, const QString &column, double amount);
// The current line's amounts set to 0 and rolled up, then the line removed.
void DeleteAccountLine(documents::DocumentEngine &engine);

// Assets, liabilities and equity of the class lines 1, 2, 3 and what is left of them.
struct TrialBalance
{
    double assets = 0, liabilities = 0, equity = 0, difference = 0;
    // At cents: −0.01 is as far off as 0.01.
    bool balanced() const;
};
TrialBalance ComputeTrialBalance(const db::Dataset &lines);
inline const QString kUnbalancedMessage = QStringLiteral("期初会计科目余额不平,请认真核对！");
inline const QString kBalancedMessage = QStringLiteral("恭喜您，期初会计科目余额平衡！");
inline const QString kUnbalancedApprovalQuestion = QStringLiteral("期初余额不平,您确信要审核通过吗?");
inline const QString kParentAccountRefusal = QStringLiteral("非末级科目，不能直接填写数字！");

// What a line whose plain name is one of the five business accounts takes its amounts from.
struct Extraction
{
    QString account;   // "应收账款"
    QString column;    // the column filled: NC_JF or NC_DF
    bool stock = false; // from the opening stock (库存商品), else the opening partner balances
    QString caption;   // the button's caption
};
std::optional<Extraction> ExtractionFor(const QString &lineName);
// Fills the sub-lines of the business account from the approved documents, replacing what they
// held, and rolls the column up; the account's line is current afterwards. False when the account
// is not mapped or not in the chart, or is kept neither per partner nor per department.
bool RunExtraction(documents::DocumentEngine &engine, const Extraction &extraction);

} // namespace lumora::opening
