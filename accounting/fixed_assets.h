#pragma once

#include "core/session/errors.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace lumora::db {
class Connection;
}

// The fixed-asset register without widgets: the card's figures and checks, its save and delete,
// the change voucher, the monthly depreciation with its audit and voucher. Each action is one
// transaction that takes its locks in one order: the period's depreciation rows or the change
// row first, then the cards by code, then the voucher rows. Refusals are core::BusinessError
// with the operator's text; nothing is shown here.
namespace lumora::accounting::assets {

inline const QString kNoDepreciation = QStringLiteral("不计提折旧");
inline const QString kStraightLine = QStringLiteral("平均年限法");
inline const QString kWorkload = QStringLiteral("工作量法");
inline const QString kInRegister = QStringLiteral("在册");
inline const QString kRetired = QStringLiteral("退役");
inline const QString kAddition = QStringLiteral("增加");
inline const QString kReduction = QStringLiteral("减少");
inline const QString kEditing = QStringLiteral("修改");

// ---- Card figures

struct CardFigures
{
    double orgValue = 0;
    double lastDepPerid = 0;
    double lastDepValue = 0;
    double accDepPerid = 0;
    double accDepValue = 0;
    double remainderValue = 0;
    double lifeSpan = 0;
    double netValue = 0;
    std::optional<double> netRate;
    std::optional<double> perValue;
    std::optional<double> perRate;
};

enum class CardFigure { LastDepPerid, LastDepValue, OrgValue, LifeSpan, NetValue };

// Recomputes what follows from the changed figure; `previous` is its value before the change.
// The figures before entry move the accumulated ones by their difference, so that depreciation
// audited since entry stays counted.
void RecomputeCard(CardFigures &figures, CardFigure changed, double previous = 0);

// ---- Card

// The card as the dialog edits it: FA_Info's columns by name, its attachments, and the
// accumulated figures it was loaded with (a save finding others stored is refused as stale).
struct CardEdit
{
    QString action;            // kAddition, kReduction or kEditing
    bool reductionMode = false; // a reduction, or the edit of a retired asset
    QVariantMap card;
    QList<QVariantMap> attachments;
    std::optional<double> loadedAccDepPerid;
    std::optional<double> loadedAccDepValue;
    QString lifeSpanCaption; // "从入账日期起预计使用期间数：" or the workload's
};

// Where a refused check sends the operator.
enum class CardPage { Basic = 0, Depreciation = 1, Attachments = 2 };
struct CardCheck
{
    QString message;
    CardPage page = CardPage::Basic;
    QString field; // the FA_Info column to focus, empty for none
};

// The save's checks in their order; nullopt when the card may be saved.
std::optional<CardCheck> CheckCard(const CardEdit &edit);

// Writes the card, its change row and (while in the register) its attachments in one
// transaction, after CheckCard. A retired card stores only its reduction date and mode.
void SaveCard(db::Connection &connection, const CardEdit &edit);

// The sequence number of a new attachment: one above the highest.
int NextAttachmentSn(const QList<QVariantMap> &attachments);

// Why the card (or only its reduction) may not be deleted, from what is stored; empty when it may.
QString CardDeleteRefusal(db::Connection &connection, const QString &code, bool reductionOnly);
// Deletes in one transaction, checking CardDeleteRefusal again under the locks.
void DeleteCard(db::Connection &connection, const QString &code, bool reductionOnly);

// ---- Change voucher (class 4)

struct ChangeVoucher
{
    QString number;
    bool audited = false; // already audited: only shown
};

// The voucher of the asset's addition or reduction row, written unaudited for the accountant to
// complete in the viewer: numbered once, and written again on the same lines (found by account)
// while it is not audited. `summary` is "固定资产" + action + ":" + the way.
ChangeVoucher MakeChangeVoucher(db::Connection &connection, const QString &code, bool reduction,
                                const QString &summary, const QDate &makeDate, const QString &operatorCode,
                                const QString &operatorName);

// ---- Depreciation

// "yyyymm".
QString PeriodText(int year, int month);
QDate PeriodFirstDay(const QString &period);

// Makes the period's rows in one transaction; refuses a period that has rows, also when another
// computer made them meanwhile. `fromMonthAfterEntry` takes only assets entered before the
// period's month, as the monthly run and the workload dialog do. Returns the rows made.
int GenerateDepreciation(db::Connection &connection, const QString &period, const QDate &makeDate,
                         bool fromMonthAfterEntry);

struct WorkloadFigures
{
    double accDepPerid = 0;
    double curDepValue = 0;
    double accDepValue = 0;
    double remainderValue = 0;
};
WorkloadFigures ComputeWorkload(double lastWork, double lastDepValue, double perValue, double orgValue,
                                double curWork);

struct WorkloadEntry
{
    QString faCode;
    std::optional<double> curWork;
    QString useDept;
};
// Stores the typed workloads of unaudited rows in one transaction; a row audited meanwhile
// refuses the whole save with the state-changed message.
void SaveWorkload(db::Connection &connection, const QString &period, const QList<WorkloadEntry> &entries);

// Refusals the forms show before asking; the actions check again inside.
QString DeletePeriodRefusal(db::Connection &connection, const QString &period);
QString AuditRefusal(db::Connection &connection, const QString &period);
QString CancelAuditRefusal(db::Connection &connection, const QString &period);
QString VoucherRefusal(db::Connection &connection, const QString &period);

void DeletePeriod(db::Connection &connection, const QString &period);
void DeleteRow(db::Connection &connection, const QString &period, const QString &faCode);
// Flip every row of the period and move the cards' accumulated figures, in one transaction.
void AuditPeriod(db::Connection &connection, const QString &period, const QString &auditorName);
void CancelAuditPeriod(db::Connection &connection, const QString &period);

// Writes the period's voucher unaudited and numbers its rows, in one transaction; returns the
// number. The caller shows it in the viewer and then calls SettleDepreciationVoucher.
QString MakeDepreciationVoucher(db::Connection &connection, const QString &period, const QDate &makeDate,
                                const QString &operatorCode, const QString &operatorName);
// After the viewer: an audited voucher stays; otherwise it and the rows' numbers go, in one
// transaction. Returns whether it stays.
bool SettleDepreciationVoucher(db::Connection &connection, const QString &period, const QString &number);

} // namespace lumora::accounting::assets
