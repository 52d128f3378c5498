#pragma once

// The look-ups of a text typed (or scanned) into a code cell: drugs by code, barcode, pinyin
// initials, name or approval number; partners by code, initials or telephone numbers. Codes and
// barcodes match the whole text; the other columns match it anywhere in them. Every comparison
// goes through the dialect's case-insensitive LIKE with an escaped, bound pattern, so initials
// typed in lower case find the drug on either engine and a typed "%" or "_" matches only itself.

#include "core/lists/paging.h"

#include <QString>

namespace lumora::db {
class Dialect;
}

namespace lumora::core {

// The columns a typed text is tried against; combine with |.
enum TypedColumn : unsigned {
    TypedCode = 1u << 0,     // BM, the whole text
    TypedBarcode = 1u << 1,  // TM, the whole text
    TypedInitials = 1u << 2, // JP
    TypedName = 1u << 3,     // MC
    TypedApproval = 1u << 4, // PZWH
    TypedPhone = 1u << 5,    // DH
    TypedMobile = 1u << 6,   // SJ
};

// "(BM=? or TM=? or JP like ? escape '!' ...)" in the order of the enumeration, with its values;
// `alias` ("M.") goes before every column. Empty without columns. A column is left out when the
// text is longer than the catalogue lets that column be in any table, and a text too long for
// every column gives "(1=0)": a scanned run of any length finds nothing, never a driver error.
SqlCondition TypedTextCondition(const db::Dialect &dialect, const QString &text, unsigned columns,
                                const QString &alias = {});

// Whether a typed text can be, begin or lie inside a value of the column of that name (an alias
// before it, "K.HWBH", is skipped): no longer, in characters, than the catalogue lets that column
// be in any table. Columns of unbounded text, and names the catalogue does not know, take up to
// kMaxFilterText characters, so no text that fits makes a pattern the driver refuses.
bool TypedTextFits(const QString &text, const QString &column);

// "<column> like ? escape '!'" for the values that begin with the typed text, or hold it
// anywhere; "(1=0)" for a text that does not fit the column.
SqlCondition TypedPrefixCondition(const db::Dialect &dialect, const QString &column, const QString &text);
SqlCondition TypedContainsCondition(const db::Dialect &dialect, const QString &column, const QString &text);

// A typed or scanned text as a message repeats it: the first 40 characters, then "…" when there
// are more, so a scanner run on makes no box wider than the screen.
QString ShownTypedText(const QString &text);

// "select * from BM_YP where <typed> [and QY_FLAG=?] order by LB,BM": the drugs the text names,
// only enabled ones with `enabledOnly`.
SqlCondition TypedDrugQuery(const db::Dialect &dialect, const QString &text, unsigned columns, bool enabledOnly);

// "select * from BM_WLDW where <typed> [and QY_FLAG=?] order by BM": the partners the text names.
SqlCondition TypedPartnerQuery(const db::Dialect &dialect, const QString &text, unsigned columns, bool enabledOnly);

// Before a grid of drug rows is saved: rows without a drug (`YPBM`) go, the rest are numbered
// 1…n in `orderColumn` and stamped with `owner` in `ownerColumn`, touching only rows that change.
// The cursor is left at the end.
void RenumberDrugRows(db::Dataset &rows, const QString &orderColumn, const QString &ownerColumn, const QString &owner);

} // namespace lumora::core
