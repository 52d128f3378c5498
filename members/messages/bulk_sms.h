#pragma once

#include "core/lists/paging.h"
#include "core/session/sql_condition.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>

namespace lumora::db {
class Dataset;
}

// The selection behind the bulk message window: which partners or member cards a tree node
// lists, the three condition rows, and the recipients' numbers. Every value is bound; columns
// and operators come from the fixed lists below.
namespace lumora::members {

// The tree's top nodes 1-7 and the code under one ("*" for the top node itself).
struct BulkSmsNode
{
    int kind = 1;
    QString code = QStringLiteral("*");
    bool top() const { return code == QLatin1String("*"); }
    // Nodes 1-6 list partners; node 7 lists member cards.
    bool cardPage() const { return kind == 7; }
};

// The captions of the top nodes (node 6 with its days ahead).
QString BulkSmsTopCaption(int kind, int birthdayDays);
// The category kind (BM_DWLB.LX) under a top node: its digit for 1-4, members for 6 and 7, none
// for 5 (member levels).
int BulkSmsCategoryKind(int kind);
// Node 1 needs SEE_GHS, the others HY_SEE.
bool BulkSmsNodeAllowed(int kind, bool seeSuppliers, bool seeMembers);

// Public/Birthdy_Alert_Days; not a number counts as 0.
int BirthdayAlertDays();

// The node's base condition. The birthday node matches the day `days` after the business date in
// either calendar; the card node lists cards expired before the business date.
core::SqlCondition BulkSmsBaseCondition(const BulkSmsNode &node, const QDate &businessDate, int days);

// One condition row: a caption of BulkSmsConditionItems() and the typed value.
struct BulkSmsConditionRow
{
    QString item;
    QString value;
};
QStringList BulkSmsConditionItems();
// The three rows compare by "=", ">" and "<" in order; a value that does not parse for its
// column is left out. The purchase condition lists partners who bought a drug whose name holds
// the value.
core::SqlCondition BulkSmsConditions(const QList<BulkSmsConditionRow> &rows, bool cardPage);

// Opens one page of the node: members from BM_WLDW (every column) or cards joined to their
// members, enabled partners only, with the typed filter. The rows come as a memory copy with the
// tick column XZ_FLAG "F" (the ticks never reach the database).
std::unique_ptr<db::Dataset> OpenBulkSmsPage(const BulkSmsNode &node, const core::SqlCondition &base,
                     const core::SqlCondition &conditions, const core::SqlCondition &filter, core::PagingState &paging);

// The card page's columns, in order.
QStringList BulkSmsCardColumns();

// The mobile number among a partner's mobile and telephone texts: the first piece (cut at blanks
// and "|") whose first two characters are 13 to 19; empty when there is none.
QString RecipientMobile(const QString &mobile, const QString &phone);

// The text the phrase book and the pop-up add: " " + short name, " 地址：" + address,
// " 电话：" + telephone.
QString CompanyNameText();
QString CompanyAddressText();
QString CompanyPhoneText();

} // namespace lumora::members
