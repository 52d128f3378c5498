/*
 * Moves partner balances and member totals, looks up account codes and opening dates, merges
 * opening documents into an account list, and checks supplier, customer and drug approvals. Both
 * posting routines round money through money() and then rederive WLYE, so the net figure follows
 * its four parts. The approval checks, the member-level look-up and the opening lines all read
 * through ScratchQuery, which wraps one shared dataset: two of them must not be alive at once, and
 * no caller may pass that dataset in. Postings refuse by throwing, while approval checks show a
 * warning and return true.
 */
#include "core/figures/balances.h"

#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/session/errors.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"
#include "platform/db/transaction_required.h"
#include "platform/ui/prompts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <QRegularExpression>

#include <array>
#include <stdexcept>

namespace lumora::core {

namespace {

const QString kCaption = QStringLiteral("提示");

// Balance and stored-value columns hold yuan and fen; rounding every sum keeps binary noise out
// of the stored row, so a move and its reversal give back the values they started from.
double money(double value)
{
    // The empty label keeps RoundMoney silent, so a sum outside its range comes back as 0 without
    // a message.
    return RoundMoney(QString(), value);
}

// Closes whatever the last user left open before the connection is set, so the dataset never
// switches connection while it still holds rows.
db::Dataset &scratch()
{
    db::Connection &conn = MainDb();
    db::Dataset &ds = FormDM->SQL_DM_1;
    ds.Close();
    ds.SetConnection(&conn);
    return ds;
}

// The shared scratch query, opened on the main connection and closed again when the routine
// returns, so it never carries rows from one routine into the next.
class ScratchQuery
{
public:
    // If Open throws, the destructor does not run; the next call of scratch() then closes the
    // dataset.
    ScratchQuery(const QString &sql, const QVariantList &params) : m_ds(scratch())
    {
        m_ds.SetSQL(sql);
        m_ds.SetParams(params);
        m_ds.Open();
    }
    ~ScratchQuery()
    {
        m_ds.Close();
        m_ds.ClearParams();
    }
    // A copy would close the shared dataset in its own destructor while the original is still
    // reading from it.
    ScratchQuery(const ScratchQuery &) = delete;
    ScratchQuery &operator=(const ScratchQuery &) = delete;

    db::Dataset &operator*() { return m_ds; }
    db::Dataset *operator->() { return &m_ds; }

private:
    db::Dataset &m_ds;
};

double value(const db::Dataset &ds, const char *name)
{
    return ds.FieldByName(QLatin1String(name)).AsFloat();
}

void setValue(db::Dataset &ds, const char *name, double v)
{
    ds.FieldByName(QLatin1String(name)).SetAsFloat(v);
}

void addMoney(db::Dataset &ds, const char *name, double amount)
{
    setValue(ds, name, money(value(ds, name) + amount));
}

// WLYE = YINSYE - YUSYE - YINFYE + YUFYE, computed afresh from the four columns instead of being
// moved by the amount. With 100, 30, 50 and 20 it becomes 40. Call it after changing any of the
// four.
void updateNetBalance(db::Dataset &partner)
{
    setValue(partner, "WLYE",
             money(value(partner, "YINSYE") - value(partner, "YUSYE") - value(partner, "YINFYE")
                   + value(partner, "YUFYE")));
}

// A balance read, moved and written outside one transaction could lose another computer's move.
void requireTransaction(const db::Dataset &partner, const char *what)
{
    // A dataset without a connection, such as a memory list, has no transaction to ask for and
    // passes.
    if (const db::Connection *connection = partner.GetConnection())
        db::RequireTransaction(*connection, what);
}

void editRow(db::Dataset &ds)
{
    // A refused edit must not let a balance move go missing silently.
    if (!ds.Edit())
        throw db::Abort();
}

// The message is shown by whoever rolls back; a busy cursor would hide that it is waiting.
void restoreNormalCursor()
{
    if (ui::BusyIndicator *busy = ui::busyIndicator())
        busy->clear();
}

// Throws with the partner's name and code in front of the reason, as "MC(BM)reason". The row stays
// in edit state with the values already moved, so the caller must not post it after this.
[[noreturn]] void refuse(const db::Dataset &partner, const QString &what)
{
    restoreNormalCursor();
    throw BusinessError(partner.FieldByName(QStringLiteral("MC")).AsString() + QLatin1Char('(')
                        + partner.FieldByName(QStringLiteral("BM")).AsString() + QLatin1Char(')')
                        + what);
}

void warn(const QString &text)
{
    ShowMsgBox(nullptr, text, kCaption, MB_OK | MB_ICONWARNING);
}

// Certificate expiries are free text; dates come as typed ("2026-01-05", "2026/1/5",
// "2026.01.05", "20260105"), possibly with a time after them.
QDate certificateDate(const QString &text)
{
    // Cuts the text at the first blank or "T", so "2026-01-05 08:00" and "2026-01-05T08:00" both
    // leave "2026-01-05".
    const QString day = text.trimmed().section(QRegularExpression(QStringLiteral("[ T]")), 0, 0);
    static const QRegularExpression parts(QStringLiteral("^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})$"));
    static const QRegularExpression compact(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    QRegularExpressionMatch m = parts.match(day);
    if (!m.hasMatch())
        m = compact.match(day);
    if (!m.hasMatch())
        return {};
    // Digits that fit the pattern but name no real day, such as "2026-02-30", also give an invalid
    // date, so callers test isValid() before they compare.
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

struct Certificate
{
    const char *column;
    const char *name;
    bool customer; // also held by buyers
};

// The order matters when several certificates have expired: the check stops at the first one and
// names only that.
const std::array<Certificate, 10> kCertificates = {{
    {"XQ0", "食品流通许可证", true},
    {"XQ1", "药品生产/经营许可证", true},
    {"XQ2", "药品GSP/GMP认证证书", true},
    {"XQ3", "工商营业执照", true},
    {"XQ4", "消毒产品生产企业卫生许可证", false},
    {"XQ5", "食品生产许可证", false},
    {"XQ6", "质量保证协议书", true},
    {"XQ7", "法人授权委托书", true},
    {"XQ8", "医疗器械生产/经营许可证", true},
    {"XQ9", "蛋白同化制剂、肽类激素批发经营批准文件", true},
}};

// What sets the supplier check apart from the customer check; checkPartnerApproval holds the logic
// they share.
struct PartnerApproval
{
    const char *table;
    int strictType; // the partner type a missing approval refuses under the strict GSP flow
    bool customer;
    const char *missingText;
    const char *unapprovedText;
};

// Returns true to refuse. A partner without an approval row is refused only under the strict flow
// and only when its type is the one this check covers. Once a row exists, a blank SHR or an
// expired certificate refuses whatever the settings or the type.
bool checkPartnerApproval(const PartnerApproval &kind, const QString &code, int partnerType,
                          const QDate &referenceDate)
{
    ScratchQuery q(QStringLiteral("select XQ0,XQ1,XQ2,XQ3,XQ4,XQ5,XQ6,XQ7,XQ8,XQ9,SHR from ")
                       + db::Dialect::quote(QLatin1String(kind.table)) + QStringLiteral(" where DWBM=?"),
                   {code});
    if (q->IsEmpty()) {
        if (Settings().StrictGspFlow && partnerType == kind.strictType) {
            warn(QString::fromUtf8(kind.missingText));
            return true;
        }
        return false;
    }
    if (q->FieldByName(QStringLiteral("SHR")).AsString().trimmed().isEmpty()) {
        warn(QString::fromUtf8(kind.unapprovedText));
        return true;
    }
    for (const Certificate &c : kCertificates) {
        if (kind.customer && !c.customer)
            continue;
        // An empty text, "长期" (long-term) and "-" carry no expiry date to compare.
        const QString text = q->FieldByName(QLatin1String(c.column)).AsString().trimmed();
        if (text.isEmpty() || text == QStringLiteral("长期") || text == QStringLiteral("-"))
            continue;
        const QDate expiry = certificateDate(text);
        // The expiry day itself still counts as valid: "2026-01-05" passes for reference date
        // 2026-01-05 and refuses for 2026-01-06. Text that certificateDate cannot read does not
        // refuse.
        if (expiry.isValid() && expiry < referenceDate) {
            warn(QStringLiteral("该单位的[") + QString::fromUtf8(c.name) + QStringLiteral("]已经过期！"));
            return true;
        }
    }
    return false;
}

} // namespace

void AdjustPartnerBalance(db::Dataset &partner, const QString &column, bool add, double amount,
                          bool keepOpen)
{
    requireTransaction(partner, "AdjustPartnerBalance");
    // Pass keepOpen when the row already carries unposted moves of the same audit; reading it
    // again would start from the stored values. The reread comes before the test for 0, so an
    // amount of 0 still refreshes the row.
    if (!keepOpen) {
        partner.Close();
        partner.Open();
    }
    if (amount == 0 || !partner.Active() || partner.IsEmpty())
        return;
    editRow(partner);
    db::Field &balance = partner.FieldByName(column);
    // The column should be one of the four that updateNetBalance reads, or WLYE will not reflect
    // the move. Taking 25 from 100 writes 75.
    balance.SetAsFloat(money(balance.AsFloat() + (add ? amount : -amount)));
    updateNetBalance(partner);
}

void PostMemberSale(db::Dataset &partner, db::Dataset &header, int apply, const QDate &saleDate, int pointsDecimals)
{
    requireTransaction(partner, "PostMemberSale");
    if (!partner.Active() || partner.IsEmpty()
        || partner.FieldByName(QStringLiteral("DWLX")).AsInteger() != 3)
        return;
    // Two separate questions: applying sets the direction of the move, refusing says whether a
    // shortage stops it. Taking a sale back has applying false but refusing true.
    const bool applying = apply == 1 || apply == kMemberSaleApplyBooked;
    const bool refusing = apply != kMemberSaleApplyBooked;
    const double sale = value(header, "YJS");
    const double earned = value(header, "BCJF");
    const double redeemed = value(header, "DXJF");
    const double stored = value(header, "CZJE");
    // One sign serves both directions, so booking a sale and taking it back run through the same
    // lines and cancel out.
    const double sign = applying ? 1 : -1;

    editRow(partner);
    addMoney(partner, "LJXF", sign * sale);
    setValue(partner, "LJJF", value(partner, "LJJF") + sign * earned);
    setValue(partner, "DXJF", value(partner, "DXJF") + sign * redeemed);
    // Only booking writes the date; taking a sale back leaves ZJXFRQ as it stands.
    if (applying)
        partner.FieldByName(QStringLiteral("ZJXFRQ")).SetAsDateTime(QDateTime(saleDate, QTime(0, 0)));

    // Uses the totals just moved. With LJJF 500 and DXJF 100, a sale that earns 20 and redeems 450
    // gives 520 - 550 = -30 and is refused below.
    const double remaining =
        RoundValue(pointsDecimals, QString(), value(partner, "LJJF") - value(partner, "DXJF"));
    setValue(partner, "SYJF", remaining);
    // Tested in both directions, but only for a sale that redeemed points; one that merely earned
    // them is not refused here.
    if (refusing && redeemed > 0 && remaining < 0)
        refuse(partner, QStringLiteral("没有足够的[剩余积分]兑现！"));

    db::Field &points = partner.FieldByName(QStringLiteral("LJJF"));
    // The level follows the accumulated points after this move, not the remaining ones, so taking
    // a sale back can lower it. SX is the inclusive lower bound and XX the exclusive upper one,
    // with XX 0 meaning no upper bound: for SX 1000 and XX 5000, a total of 1000 fits and 5000
    // does not. Rows with both at 0 are passed over.
    if (!points.IsNull() && partner.FieldByName(QStringLiteral("SJ_FLAG")).AsBoolean()) {
        db::Connection &conn = MainDb();
        const double total = points.AsFloat();
        // Levels that overlap are taken in code order, which PostgreSQL keeps only when asked.
        ScratchQuery level(QStringLiteral("select * from BM_HYJB where SX+XX>0 and SX<=? and (XX>? or XX=0) "
                                          "order by BM")
                               + conn.dialect().limit(1),
                           {total, total});
        // When no level fits, the member keeps the present level, price and discount.
        if (!level->IsEmpty()) {
            partner.FieldByName(QStringLiteral("HYJB")).SetValue(level->FieldByName(QStringLiteral("BM")).Value());
            partner.FieldByName(QStringLiteral("SYJG")).SetValue(level->FieldByName(QStringLiteral("JG")).Value());
            partner.FieldByName(QStringLiteral("SYZK")).SetValue(level->FieldByName(QStringLiteral("ZK")).Value());
        }
    }

    // Paying 80 from a card holding 200 leaves CARD_YE at 120 and lowers YUSYE by 80; since YUSYE
    // counts against WLYE, WLYE rises by 80.
    if (stored > 0) {
        addMoney(partner, "CARD_XF", sign * stored);
        addMoney(partner, "CARD_YE", -sign * stored);
        addMoney(partner, "YUSYE", -sign * stored);
        updateNetBalance(partner);
        // A card emptied to exactly 0 is accepted. Only apply 1 can be refused here.
        if (applying && refusing && value(partner, "CARD_YE") < 0)
            refuse(partner, QStringLiteral("的卡中没有足够的金额支付！"));
    }
}

QString AccountCodeByName(const QString &name)
{
    return AccountCodeByName(MainDb(), name);
}

QString AccountCodeByName(db::Connection &conn, const QString &name)
{
    // The items are kept in ID order; PostgreSQL would otherwise return an item that was
    // edited last after the others.
    const QVariant code = conn.scalar(QStringLiteral("select KMBM from GG_KM where ")
                                          + conn.dialect().likeTest(QStringLiteral("KMMC"))
                                          + QStringLiteral(" order by ID") + conn.dialect().limit(1),
                                      {QLatin1Char('%') + db::LikeEscaped(name)});
    // No matching row and a row whose KMBM is null both end as an empty string, so callers cannot
    // tell them apart.
    return code.isNull() ? QString() : code.toString();
}

void AccountCodeByName(const QString &name, QString &code)
{
    code = AccountCodeByName(name);
}

QDate OpeningYearStart(db::Connection &connection, const QString &table, int year)
{
    // The table name is spliced into the SQL text, where a parameter cannot stand, so only these
    // exact spellings are let through. The test comes before the year is looked at, so a wrong
    // table throws even with an invalid year.
    static const QStringList tables{QStringLiteral("QCKCD_ZB"), QStringLiteral("QCKMD_ZB"), QStringLiteral("QCWLD_ZB")};
    if (!tables.contains(table))
        throw std::invalid_argument("not an opening document table: " + table.toStdString());
    const QDate first(year, 1, 1);
    if (!first.isValid())
        return QDate(1899, 1, 1);
    // A range on RQ rather than a year function, so an index on the date serves it.
    // One row is enough to know; the count of them is not needed.
    const QVariant found = connection.scalar(
        QStringLiteral("select 1 from %1 where RQ>=? and RQ<? and SH='T'").arg(table) + connection.dialect().limit(1),
        {QDateTime(first, QTime(0, 0)), QDateTime(first.addYears(1), QTime(0, 0))});
    return found.isValid() && !found.isNull() ? first : QDate(1899, 1, 1);
}

// Runs in a fixed order: reread, indent, then merge, so accounts appended by the merge keep their
// plain names. A memory list still holds what an earlier call added, so it has to come in with
// fresh rows or names are indented and amounts added a second time.
void LoadAccountOpeningBalances(db::Dataset &list, const QString &mode, const QString &year)
{
    // A memory list has nothing to read again; a query list is read again, and its edits are
    // kept in the cache so the indented names and merged amounts never reach its table.
    if (!list.SQL().trimmed().isEmpty()) {
        list.Close();
        list.SetCachedUpdates(true);
        list.Open();
    }

    if (mode == QStringLiteral("fc")) {
        for (list.First(); !list.Eof(); list.Next()) {
            db::Field &name = list.FieldByName(QStringLiteral("MC"));
            const int level = list.FieldByName(QStringLiteral("CC")).AsInteger();
            editRow(list);
            // Two blanks for each level: CC 2 puts four in front of the name. A negative level
            // counts as 0.
            name.SetAsString(QString(2 * qMax(level, 0), QLatin1Char(' ')) + name.AsString());
            list.Post();
        }
    }

    if (!year.trimmed().isEmpty()) {
        db::Connection &conn = MainDb();
        // In document order, so that where several documents name an account the later one's
        // opening and balance win.
        ScratchQuery lines(QStringLiteral("select M.* from QCKMD_ZB Z,QCKMD_MX M where Z.ID=M.ID and ")
                               + conn.dialect().year(QStringLiteral("Z.RQ"))
                               + QStringLiteral("=? and Z.SH=? order by Z.RQ,Z.ID,M.KMID"),
                           {year.trimmed().toInt(), QStringLiteral("T")});
        auto text = [&lines](const char *name) {
            return lines->FieldByName(QLatin1String(name)).AsString();
        };
        for (lines->First(); !lines->Eof(); lines->Next()) {
            if (text("FL") == QStringLiteral("*"))
                continue;
            const QString accountId = text("KMID");
            // The list may hold the account already or get it now; either branch leaves the row in
            // an editing state, so the writes and the Post below serve both.
            if (!list.Locate(QStringLiteral("ID"), {accountId}, db::LocateOption::CaseInsensitive)) {
                list.Append();
                list.FieldByName(QStringLiteral("FX")).SetAsString(text("FX"));
                list.FieldByName(QStringLiteral("FL")).SetAsString(text("FL"));
                list.FieldByName(QStringLiteral("ID")).SetAsString(accountId);
                list.FieldByName(QStringLiteral("BM")).SetAsString(text("KMBM"));
                list.FieldByName(QStringLiteral("MC")).SetAsString(text("KMMC"));
                // An appended account takes its three flags from whether this line names a DWBM,
                // BMBM or YGBM; an account already in the list keeps its own.
                list.FieldByName(QStringLiteral("FZ_DW")).SetAsBoolean(!text("DWBM").isEmpty());
                list.FieldByName(QStringLiteral("FZ_BM")).SetAsBoolean(!text("BMBM").isEmpty());
                list.FieldByName(QStringLiteral("FZ_YG")).SetAsBoolean(!text("YGBM").isEmpty());
            } else {
                editRow(list);
            }
            // These four add up over all lines of an account, while NC and YE below are replaced:
            // openings of 100 and then 50 in NC_JF leave 150 there, but NC comes from the later
            // line.
            for (const char *column : {"NC_JF", "NC_DF", "LJ_JF", "LJ_DF"})
                addMoney(list, column, value(*lines, column));

            // NC and YE are positive on the account's own side. A line whose FX is not "借"
            // (debit), with NC_JF 20 and NC_DF 120, gives -(20 - 120) = 100.
            const bool debit = text("FX") == QStringLiteral("借");
            const double sign = debit ? 1 : -1;
            const double opening = money(sign * (value(*lines, "NC_JF") - value(*lines, "NC_DF")));
            const double balance = money(sign * (value(*lines, "YE_JF") - value(*lines, "YE_DF")));
            // A zero result does not overwrite, so a figure from the list itself or from an
            // earlier line stays.
            if (opening != 0)
                setValue(list, "NC", opening);
            if (balance != 0)
                setValue(list, "YE", balance);
            list.Post();
        }
    }

    list.First();
}

bool CheckSupplierApproval(const QString &code, int partnerType, const QDate &referenceDate)
{
    // Type 1 with all ten certificates. A partner of another type without a row in this table
    // passes, even under the strict flow.
    static const PartnerApproval kind{"GSP_FirstEnterprise", 1, false,
                                      "该单位还没有进行首营企业审批！",
                                      "该单位在首营企业审批表中还没有审核通过！"};
    return checkPartnerApproval(kind, code, partnerType, referenceDate);
}

bool CheckCustomerApproval(const QString &code, int partnerType, const QDate &referenceDate)
{
    // Type 2, leaving out the certificates not marked as held by buyers.
    static const PartnerApproval kind{"GSP_Customer", 2, true,
                                      "该单位还没有进行购货方资质审批！",
                                      "该单位在购货方资质审批表中还没有审核通过！"};
    return checkPartnerApproval(kind, code, partnerType, referenceDate);
}

bool CheckDrugApproval(const QString &code, bool enforce)
{
    ScratchQuery q(QStringLiteral("select SHR from GSP_FirstMedicine where YPBM=?"), {code});
    if (q->IsEmpty()) {
        // A missing row refuses only when the caller asks for it and the strict flow is on; a row
        // with a blank SHR refuses regardless of both. No certificate dates are read for drugs.
        if (enforce && Settings().StrictGspFlow) {
            warn(QStringLiteral("该药品还没有进行首营品种审批！"));
            return true;
        }
        return false;
    }
    if (q->FieldByName(QStringLiteral("SHR")).AsString().trimmed().isEmpty()) {
        warn(QStringLiteral("该药品在首营品种审批表中还没有审核通过！"));
        return true;
    }
    return false;
}

} // namespace lumora::core
