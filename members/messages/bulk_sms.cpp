/*
 * Turns a tree node, three typed condition rows and a filter into one bound SQL condition, and
 * reads a page of partners or member cards into an in-memory list for ticking.
 * BulkSmsBaseCondition fixes which partners the node covers, BulkSmsConditions adds the typed
 * limits, and OpenBulkSmsPage joins both with the filter, runs the paged query and copies the
 * rows. Node 7 queries HY_CARD as C joined to BM_WLDW as B, so its conditions carry a table prefix
 * that the single-table pages leave out. The remaining functions supply captions, node rights,
 * recipient numbers and company text.
 */
#include "members/messages/bulk_sms.h"

#include "core/dm.h"
#include "core/text/lunar.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/ini/ini_file.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace lumora::members {

namespace {

db::Connection &mainDb()
{
    return *core::FormDM->MainConnection;
}

struct ConditionItem
{
    const char *caption;
    const char *column; // empty: the purchase condition
    bool date;
};

// The caption doubles as the lookup key: BulkSmsConditions finds the entry by comparing the chosen
// combo text with it.
const ConditionItem kConditionItems[] = {
    {"累计消费", "LJXF", false}, {"累计积分", "LJJF", false},          {"剩余积分", "SYJF", false},
    {"登记日期", "DJRQ", true},  {"最近一次消费日期", "ZJXFRQ", true}, {"曾经购买过的药品", "", false},
};

// Indexed by row position; the window labels its three condition rows in the same order, so both
// lists must change together.
const char *const kOperators[] = {"=", ">", "<"};

// The prefixes are the join aliases set in OpenBulkSmsPage. The window's card grid reads these
// fields by their bare names, so a column removed here leaves its grid column without a field.
const char *const kCardColumns[] = {"C.CARD", "B.BM", "B.MC",   "B.DZ",   "B.DH",    "B.SJ",   "B.XB",
                                    "B.SR",   "B.JWBS", "B.DJRQ", "C.FKRQ", "C.YXQZ", "B.ZJXFRQ"};

// Tries the formats in turn and takes the first that fits the whole text: "20240501" fails the
// four with separators and is read by the last. An invalid date comes back when none fits, and the
// caller then drops the condition.
QDate parseDate(const QString &text)
{
    for (const char *format : {"yyyy-MM-dd", "yyyy-M-d", "yyyy/MM/dd", "yyyy/M/d", "yyyyMMdd"}) {
        const QDate d = QDate::fromString(text.trimmed(), QLatin1String(format));
        if (d.isValid())
            return d;
    }
    return {};
}

// A copy of the page with the tick column; the page's own fields keep their types.
void copyWithTicks(db::Dataset &page, db::Dataset &rows)
{
    for (int i = 0; i < page.FieldCount(); ++i) {
        const db::Field &f = page.Fields(i);
        rows.AddField(f.Name(), f.DataType(), f.Size(), f.Scale());
    }
    // Added after the page's own fields, so that index i means the same column in both datasets
    // when the loop below copies by index.
    rows.AddField(QStringLiteral("XZ_FLAG"), db::FieldType::String, 1);
    rows.CreateDataSet();
    db::Field &tick = rows.FieldByName(QStringLiteral("XZ_FLAG"));
    for (page.First(); !page.Eof(); page.Next()) {
        rows.Append();
        for (int i = 0; i < page.FieldCount(); ++i)
            rows.Fields(i).SetValue(page.Fields(i).Value());
        tick.SetAsString(QStringLiteral("F"));
        rows.Post();
    }
    rows.First();
}

} // namespace

QString BulkSmsTopCaption(int kind, int days)
{
    switch (kind) {
    case 1: return QStringLiteral("供货商");
    case 2: return QStringLiteral("经销商");
    case 3: return QStringLiteral("VIP会员");
    case 4: return QStringLiteral("普通客户");
    case 5: return QStringLiteral("会员级别");
    case 6: return QStringLiteral("会员生日提醒") + QStringLiteral("(提前%1天)").arg(days);
    case 7: return QStringLiteral("会员卡到期提醒");
    default: return {};
    }
}

int BulkSmsCategoryKind(int kind)
{
    if (kind >= 1 && kind <= 4)
        return kind;
    return kind == 6 || kind == 7 ? 3 : 0;
}

bool BulkSmsNodeAllowed(int kind, bool seeSuppliers, bool seeMembers)
{
    return kind == 1 ? seeSuppliers : seeMembers;
}

int BirthdayAlertDays()
{
    // Without the data module or its ini the lead time is 0, and the birthday node then looks at
    // the business date itself.
    if (!core::FormDM || !core::FormDM->DefaultIni)
        return 0;
    bool ok = false;
    const int days = core::FormDM->DefaultIni->ReadString(QStringLiteral("Public"), QStringLiteral("Birthdy_Alert_Days"),
                                                          QStringLiteral("0"))
                         .trimmed()
                         .toInt(&ok);
    return ok ? days : 0;
}

core::SqlCondition BulkSmsBaseCondition(const BulkSmsNode &node, const QDate &businessDate, int days)
{
    const db::Dialect &d = mainDb().dialect();
    const QString alias = node.cardPage() ? QStringLiteral("B.") : QString();
    // Nodes 5, 6 and 7 are different views of the members, so they share partner kind 3 with node
    // 3.
    const int partnerKind = node.kind >= 5 ? 3 : node.kind;
    core::SqlCondition c(alias + QStringLiteral("DWLX=?"), {partnerKind});
    // Below a top node a level code must match exactly, while a category code matches as a prefix,
    // so "01" also takes in a partner filed under "0102".
    if (!node.top()) {
        if (node.kind == 5)
            c.andAlso(QStringLiteral("HYJB=?"), {node.code});
        else
            c.andAlso(d.likeTest(alias + QStringLiteral("LB")), {db::LikePrefix(node.code)});
    }
    // SR is compared by its ending, which leaves the birth year out. With business date 2024-12-30
    // and 3 days the target is 2025-01-02, and the solar pattern ends in "01-02". SR needs no
    // alias because node 6 is a single-table page.
    if (node.kind == 6) {
        const QDate target = businessDate.addDays(days);
        const QString lunar = core::LunarDateText(target).right(4);
        const QString solar = target.toString(QStringLiteral("yyyy-MM-dd")).right(5);
        // A day outside the lunar table matches on the solar form only (an empty lunar pattern
        // would match everyone).
        if (lunar.size() == 4)
            c.andAlso(d.likeTest(QStringLiteral("SR")) + QStringLiteral(" or ") + d.likeTest(QStringLiteral("SR")),
                      {QStringLiteral("%") + db::LikeEscaped(lunar), QStringLiteral("%") + db::LikeEscaped(solar)});
        else
            c.andAlso(d.likeTest(QStringLiteral("SR")), {QStringLiteral("%") + db::LikeEscaped(solar)});
    }
    // The bound is midnight at the start of the business date, so a card valid until that very day
    // is not listed yet.
    if (node.kind == 7)
        c.andAlso(QStringLiteral("C.YXQZ<?"), {QDateTime(businessDate, QTime(0, 0))});
    return c;
}

QStringList BulkSmsConditionItems()
{
    QStringList items;
    for (const ConditionItem &i : kConditionItems)
        items << QString::fromUtf8(i.caption);
    return items;
}

core::SqlCondition BulkSmsConditions(const QList<BulkSmsConditionRow> &rows, bool cardPage)
{
    const db::Dialect &d = mainDb().dialect();
    const QString alias = cardPage ? QStringLiteral("B.") : QString();
    core::SqlCondition out;
    // The limit of 3 keeps r inside kOperators. The operator follows the row's position, not the
    // number of conditions kept: when row 0 is blank, row 1 still compares with ">".
    for (qsizetype r = 0; r < rows.size() && r < 3; ++r) {
        const QString value = rows.at(r).value.trimmed();
        if (value.isEmpty())
            continue;
        const ConditionItem *item = nullptr;
        for (const ConditionItem &i : kConditionItems)
            if (rows.at(r).item == QString::fromUtf8(i.caption))
                item = &i;
        if (!item)
            continue;
        const QString column = alias + QLatin1String(item->column);
        const QString op = QLatin1String(kOperators[r]);
        // An empty column marks the purchase condition, which matches part of a drug name and
        // ignores the row's operator.
        if (!*item->column) {
            // Uncorrelated, so the server reads the matching buyers once for the whole page.
            out.andAlso(alias + QStringLiteral("BM in (select Z.DWBM from XSD_ZB Z,XSD_MX M where Z.ID=M.ID and ")
                            + d.likeTest(QStringLiteral("M.YPMC")) + QLatin1Char(')'),
                        {QStringLiteral("%") + db::LikeEscaped(value) + QStringLiteral("%")});
        } else if (item->date) {
            // The typed day is bound as midnight, so ">" with 2024-05-01 also holds for 2024-05-01
            // 09:00.
            const QDate date = parseDate(value);
            if (date.isValid())
                out.andAlso(column + op + QLatin1Char('?'), {QDateTime(date, QTime(0, 0))});
        } else {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (ok && std::isfinite(number))
                out.andAlso(column + op + QLatin1Char('?'), {number});
        }
    }
    return out;
}

QStringList BulkSmsCardColumns()
{
    QStringList out;
    for (const char *c : kCardColumns)
        out << QString::fromLatin1(c);
    return out;
}

std::unique_ptr<db::Dataset> OpenBulkSmsPage(const BulkSmsNode &node, const core::SqlCondition &base,
                     const core::SqlCondition &conditions, const core::SqlCondition &filter, core::PagingState &paging)
{
    // Works on a copy, so the caller's base condition stays unchanged. Empty parts are skipped
    // rather than joined as blank conditions.
    core::SqlCondition where = base;
    if (!conditions.isEmpty())
        where.andAlso(conditions);
    where.andAlso(node.cardPage() ? QStringLiteral("B.QY_FLAG=?") : QStringLiteral("QY_FLAG=?"), {QStringLiteral("T")});
    if (!filter.isEmpty())
        where.andAlso(filter);
    db::Dataset page(&mainDb());
    page.SetReadOnly(true);
    if (node.cardPage()) {
        const core::PagedJoin join{{{QStringLiteral("HY_CARD"), QStringLiteral("C")}, {QStringLiteral("BM_WLDW"), QStringLiteral("B")}},
                                   QStringLiteral("C.KHBM=B.BM"),
                                   QStringLiteral("C.CARD")};
        core::OpenPagedQuery(page, join, BulkSmsCardColumns().join(QLatin1Char(',')), where, paging.pageSize,
                             paging.pageNo, paging.pageCount, paging.recordCount);
    } else {
        core::OpenPagedQuery(page, QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("*"), where,
                             paging.pageSize, paging.pageNo, paging.pageCount, paging.recordCount);
    }
    // The queried page ends with this function, so the caller gets an independent copy, created
    // without a connection.
    auto rows = std::make_unique<db::Dataset>();
    copyWithTicks(page, *rows);
    return rows;
}

QString RecipientMobile(const QString &mobile, const QString &phone)
{
    static const QRegularExpression cut(QStringLiteral("[ |]"));
    // The blank keeps the last piece of the mobile text apart from the first piece of the
    // telephone text. Mobile pieces come first and therefore win when both texts hold a suitable
    // number.
    const QString joined = mobile + QLatin1Char(' ') + phone;
    for (const QString &raw : joined.split(cut, Qt::SkipEmptyParts)) {
        const QString piece = raw.trimmed();
        if (piece.size() >= 2 && piece.at(0) == QLatin1Char('1') && piece.at(1) >= QLatin1Char('3')
            && piece.at(1) <= QLatin1Char('9'))
            return piece;
    }
    return {};
}

QString CompanyNameText()
{
    return QStringLiteral(" ") + core::Settings().CompanyShortName;
}

QString CompanyAddressText()
{
    return QStringLiteral(" 地址：") + core::Settings().CompanyAddress;
}

QString CompanyPhoneText()
{
    return QStringLiteral(" 电话：") + core::Settings().CompanyPhone;
}

} // namespace lumora::members
