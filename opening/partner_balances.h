#pragma once

// The opening partner-balance document (QCWLD) without a window: its kind, its line rules and the
// posting of its audit and cancel onto the partners' balances.
#include "forms/documents/engine.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

namespace lumora::opening {

inline const QString kOpeningPartnerKind = QStringLiteral("QCWLD");
// DJLX of the lines entered on the document itself (the year-end writes other kinds).
inline const QString kOwnLineKind = QStringLiteral("期初往来余额单");

// The kinds of balance, in the order the lines offer them.
const QStringList &PartnerBalanceKinds();

// Registers the kind with the document engine; later calls change nothing.
void RegisterOpeningPartnerKind();
const documents::DocumentKind &OpeningPartnerKind();

// The line just appended: ID, NB, XH, DJLX "期初往来余额单", DJID the document's number and
// DJRQ the business date.
void NumberNewOpeningLine(documents::DocumentEngine &engine);

// The partners a typed code finds (BM equal, or JP containing it), or a chosen code (BM alone);
// open, in code order.
void FindPartners(db::Dataset &partners, const QString &text, bool typed);
// The partner row current in `partners` goes onto the current line: DWBM, DWMC, the kind
// "应付账款" for a supplier (DWLX 1) else "应收账款" with its settle-by date, and JBRMC the name of
// the partner's employee (LLR). A closed or empty `partners` clears the line's partner, name and
// handler and gives it "应收账款".
void SetLinePartner(documents::DocumentEngine &engine, const db::Dataset &partners);
// A receivable or payable settles by the business date; any other kind has no such date.
void SetLineKind(documents::DocumentEngine &engine, const QString &kind);
// WJS := YJS − EJS on the current line.
void ApplyLineAmounts(documents::DocumentEngine &engine);

struct CodeAndName
{
    QString code, name;
};
// An enabled department by its typed code; none when it is not one.
std::optional<CodeAndName> FindDepartment(db::Connection &connection, const QString &code);
// An enabled employee of the department by the typed code; none when it is not one.
std::optional<CodeAndName> FindHandler(db::Connection &connection, const QString &department, const QString &code);

// "[DWMC]的[KXLX]在本单中有[n]条记录!…" for the first partner and kind that more than one of the
// lines entered here share; empty when none do.
QString DuplicateLineRefusal(const db::Dataset &lines);

} // namespace lumora::opening
