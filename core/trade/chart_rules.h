#pragma once

#include <QString>
#include <QStringList>
#include <Qt>

#include <array>

class QTreeWidgetItem;

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// The rules of the chart of accounts (BM_KM) and of the settlement methods' accounts (BM_JSFS),
// shared by the chart's list and the account picker so both editors apply the same ones.
//
// An account's ID is its path: the codes from its top-level account down to itself, joined with
// ",". A tree node carries an ID; the class rows carry their digit.
namespace lumora::core {

struct AccountClass
{
    const char *digit;
    const char *name; // "资产类"
    const char *side; // "借" or "贷"
    const char *tab;  // "&1.资产类"
};

const std::array<AccountClass, 5> &AccountClasses();

// The account types offered for a top-level account.
QStringList AccountTypes();

// Writes the class rows the chart lacks, in one transaction; returns how many were written.
int EnsureAccountClasses(db::Connection &conn);

// True for a class digit or a run of them in ascending order ("2", "23", "345"): such a code
// would pass for a class.
bool IsClassDigitRun(const QString &code);

// A path of at most three codes.
QStringList AccountPathCodes(const QString &id);

// The node the grid lists the sub-accounts of.
struct AccountNode
{
    QString id;       // the class digit, or the account's path
    QString code;     // BM of the node's row
    QString fullName; // QC of the node's row (empty for a class)
    QString side;     // FX of the node's row
    int level = 0;    // 0 class, 1 top-level account, 2 second level, 3 third level
    bool isClass() const { return level == 0; }
};

// Reads the node's row; a node without a row keeps only its id and level.
AccountNode ReadAccountNode(db::Connection &conn, const QString &id);

// The auxiliary accounting flags of an account: 往来单位 FZ_DW, 部门 FZ_BM, 员工 FZ_YG.
const std::array<QString, 3> &AuxiliaryColumns();
// Keeps at most one of them "T" on the open dataset's rows: ticking one clears the others.
void InstallOneAuxiliaryKind(db::Dataset &rows);
// "DW", "BM" or "YG" for the row's ticked flag; empty for none.
QString AuxiliaryKind(db::Dataset &row);

// Adds a tree node "BM.MC" for every account whose parent FL is parentId, carrying its ID
// (kNodeCodeRole), the account images and its plain name (kAccountNameRole).
inline constexpr int kAccountNameRole = Qt::UserRole + 3;
void AddAccountNodes(QTreeWidgetItem *parent, db::Connection &conn, const QString &parentId);

// The one message of the save check of a row under the node (the last rule that applies), or
// empty when the row passes.
QString AccountRowProblem(const AccountNode &node, const QString &side, const QString &code);

// ID, QC and CC of the current row of `rows` for a row under the node that passed the check.
void CompleteAccountRow(db::Dataset &rows, const AccountNode &node);

// "科目编码不能超过三级！" for a node at the third level, where no account may be added, typed or
// drawn; empty elsewhere.
QString AccountInsertRefusal(const AccountNode &node);

// The refusal of deleting the account (opening balances, then sub-accounts), or empty.
QString AccountDeleteRefusal(db::Connection &conn, const QString &id);

// The tables sub-accounts are drawn from, with the name the confirmation uses.
enum class AccountSource { Warehouses, Suppliers, Customers, Departments, Employees };
QString AccountSourceName(AccountSource source);

// Appends one sub-account under the node for every enabled source row whose code (node code +
// source code) the listed rows do not hold yet; returns how many were appended. Nothing is
// written to the database. The caller keeps its own new-row rules (next code, level limit) out
// of these appends.
int DrawSubAccounts(db::Dataset &rows, const AccountNode &node, AccountSource source);

// Sets the settlement method's account on the current row of `methods`: KMQC the full name,
// KM1BM..KM3BM the path's codes (levels the path lacks are cleared, so a shorter path leaves no
// codes of the one it replaces) and, with setCode, KMBM the path's last code.
void SetSettlementAccount(db::Dataset &methods, const QString &path, const QString &fullName, bool setCode);
// Clears the account of the current row (KMBM, KMQC, KM1BM..KM3BM).
void ClearSettlementAccount(db::Dataset &methods);

} // namespace lumora::core
