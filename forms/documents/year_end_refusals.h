#pragma once

// What the year-end carry forbids on documents: a document of a carried year keeps its audit,
// since its stock and balances are already in the next year's opening documents; a document the
// carry wrote keeps its audit and stays, since it put nothing into stock or balances to take out.
#include <QDate>
#include <QString>

namespace lumora::db {
class Connection;
} // namespace lumora::db

namespace lumora::schema {
struct Table;
} // namespace lumora::schema

namespace lumora::documents {

inline const QString kCarriedYearRefusal = QStringLiteral("该单据所属年度已经结转，不能取消审核！");
inline const QString kCarriedDocumentRefusal = QStringLiteral("该单据由年终结转生成，不能取消审核或删除！");

// 1 January after the last year the carry ran any step for; null while no year is carried.
QDate CarriedYearsCutOff(const db::Connection &connection);

// Why the stored document `id` of `header` may not have its audit cancelled: the carry's mark
// (JZND) on it, or its date (RQ) before the cut-off of the carried years; empty when it may.
QString YearEndCancelRefusal(const db::Connection &connection, const schema::Table &header, const QString &id);
// Why it may not be deleted: the carry's mark on it; empty when it may.
QString YearEndDeleteRefusal(const db::Connection &connection, const schema::Table &header, const QString &id);

} // namespace lumora::documents
