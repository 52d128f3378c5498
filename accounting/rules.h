#pragma once

#include "accounting/vouchers.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace lumora::db {
class Connection;
}

// The voucher rules of the document kinds as one table (kind -> vouchers -> lines), and the one
// routine that walks it for a document. Window-free: the generation run, tests and the benchmark
// call it.
namespace lumora::accounting {

// The 21 business accounts the rules name, in the order they are resolved.
extern const QStringList kBusinessAccountNames;

// Business account name -> the account code GG_KM maps it to (empty when unmapped).
class BusinessAccounts
{
public:
    BusinessAccounts() = default;
    explicit BusinessAccounts(QHash<QString, QString> codes) : m_codes(std::move(codes)) {}
    // Each name through AccountCodeByName, once.
    static BusinessAccounts read(db::Connection &connection);
    QString code(const QString &name) const { return m_codes.value(name); }

private:
    QHash<QString, QString> m_codes;
};

enum class Side { Debit, Credit };

// How a line names its account (see the line columns each form fills in rules.cpp).
enum class LineForm {
    Partner,          // account + the document's partner
    Department,       // 库存商品 + a department
    Warehouse,        // 库存商品 + the document's warehouse
    Fixed,            // one account
    TwoLevel,         // an account and one of its sub-accounts, with a fixed text
    Vat,              // 应交税金 - 增值税 - a third name when it is mapped
    Settlement,       // one line per settlement row with an amount
    HeaderAccount,    // the account columns of the header (with a prefix)
    LineAccounts,     // one line per document line, its account and amount
    DepartmentGroups, // one line per department of the document's lines, 库存商品 of it
};

// A header figure: plus - minus, negated when asked. Columns are the kind's own.
struct Amount
{
    const char *plus = nullptr;
    const char *minus = nullptr;
    bool negate = false;
};

enum class Test { Always, NonZero, Positive, NotPositive, Flag, NotFlagNonZero, Equals };

struct Condition
{
    Test test = Test::Always;
    Amount value;               // NonZero, Positive, NotPositive, NotFlagNonZero
    const char *column = nullptr; // Flag, NotFlagNonZero, Equals
    int number = 0;               // Equals: the column read as a number
};

// Whose department a department line posts to.
enum class DepartmentOf { Header, Receiving, Sending };

struct LineRule
{
    Condition when;
    Side side = Side::Debit;
    LineForm form = LineForm::Fixed;
    const char *account = nullptr; // business name A
    const char *second = nullptr;  // B of a two-level line, the third name of a VAT line
    const char *text = nullptr;    // KMQC of a two-level line
    Amount amount;
    const char *prefix = nullptr;  // HeaderAccount: "ZR_", "ZC_", ""
    DepartmentOf department = DepartmentOf::Header;
    int order = 0; // a fixed XH; 0 numbers the line in turn
};

struct VoucherRule
{
    const char *suffix = ""; // "", "-1", "-2"
    Condition when;
    QList<LineRule> lines;
};

// Which headers are pending besides audited, without PZH and dated up to the make date.
enum class ExtraCondition { None, Confirmed, WriteOffKind };

struct KindRule
{
    QString kind;
    QString word; // PZZ
    QString header;
    QString settlement; // the _JS table, when the rule has settlement lines
    QString lines;      // the line table of LineAccounts or DepartmentGroups
    QString lineAmount; // its amount column
    QString departmentColumn; // the header's department every line carries; empty for none
    ExtraCondition extra = ExtraCondition::None;
    QStringList columns; // header columns read besides ID, RQ, ZY and the department
    QList<VoucherRule> vouchers;

    // The business names a document of the kind may post to, without the optional VAT names.
    QStringList requiredAccounts() const;
};

// The 29 kinds, in the order of the rule table.
const QList<KindRule> &KindRules();
const KindRule *FindKindRule(const QString &kind);

// What a rule reads of one document: its header (column -> value, upper-case names), its
// settlement rows and its lines (or department groups), each a map of the same kind.
struct SourceDocument
{
    QVariantMap header;
    QList<QVariantMap> settlement;
    QList<QVariantMap> lines;
};

// The fixed part of a generated voucher's header.
struct VoucherStamp
{
    QDate makeDate;
    QString operatorName;
    QString kindName; // DJMC
};

// The vouchers of one document under `number` (the "-1"/"-2" pair for the two-voucher kinds),
// lines in rule order.
QList<Voucher> BuildDocumentVouchers(const KindRule &rule, const BusinessAccounts &accounts,
                                     const SourceDocument &source, const QString &number, const VoucherStamp &stamp);

// Why the document's vouchers may not be stored, empty when they may: "借贷不平(差额n.nn)" or a
// line without an account.
QString DocumentRefusal(const QList<Voucher> &vouchers);

} // namespace lumora::accounting
