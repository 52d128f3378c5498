#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// Gift promotions, combination reductions, bundles and the drugs' points rules of a sales slip,
// without a window. The form runs them from its full totals with its line events paused; the
// return and the counter take the same points rule.
namespace lumora::sales {

// A row of BM_ZPCX.
struct PromotionScheme
{
    QString code;                 // BM
    bool combination = false;     // LX "1"; "0" single-item
    bool forOrdinary = true;      // PTKH not "0"
    bool forMembers = true;       // HYKH not "0"
    double quantityThreshold = 0; // MZSL
    double amountThreshold = 0;   // MZJE
    double giftQuantity = 0;      // ZSSL: the same drug given
    double amountOff = 0;         // ZSJE
    double rateOff = 0;           // ZSZK, a fraction
    bool wholeMultiples = false;  // YQFB: the rate off on whole multiples of the threshold
    QString giftDrug;             // ZPBM: another drug given
    double giftDrugQuantity = 0;  // ZPSL
    double tierAmount[3] = {0, 0, 0}; // JE1..JE3
    double tierOff[3] = {0, 0, 0};    // ZS1..ZS3

    bool excludes(bool member) const { return member ? !forMembers : !forOrdinary; }
};

// The schemes in force for the department at the server's `now`: its own or "ALL", enabled, and
// now between QSSJ and the day after JZSJ.
QList<PromotionScheme> SchemesInForce(const db::Connection &connection, const QString &department,
                                      const QDateTime &now);

// The scheme a drug's new line carries (YP_ZPCX): the department's row wins over "ALL".
QString DrugScheme(const db::Connection &connection, const QString &department, const QString &drug);

// What the promotion steps need of the slip besides its lines.
struct PromotionSlip
{
    const db::Connection *connection = nullptr;
    db::Dataset *header = nullptr;
    db::Dataset *lines = nullptr;
    // Appends a numbered line and leaves it in insert; false when refused.
    std::function<bool()> appendLine;
    QList<PromotionScheme> schemes;
    QString department;       // owning
    QDate date;               // the slip's, for the saleable batches
    bool member = false;
    QString priceColumn = QStringLiteral("LSJ");
    double customerDiscount = 100;
    double surcharge = 0;     // prescription surcharge, percent
    int doses = 1;
    bool lastPrice = false;   // "使用当前客户最近一次购买价格"
    // The warehouse a line without a batch row falls back to: the department's default, else the
    // drug's by storage condition, else the one last entered.
    QString defaultWarehouse, defaultWarehouseName;
    QString lastWarehouse, lastWarehouseName;
    bool allowNegativeStock = false;

    const PromotionScheme *scheme(const QString &code) const;
};

// The single-item promotion of the current line: when its drug's non-gift lines meet the
// threshold of its scheme, the gift line (the same drug free or at an amount or rate off, or
// another drug given, tied by SSYP) is added or updated; when they no longer meet it, the gift
// lines go. The cursor returns to the line.
void ApplySingleItemPromotion(PromotionSlip &slip);

// The single-item promotion of every non-gift line with a scheme (after the lines were priced
// again). The cursor returns to its line.
void ReapplySingleItemPromotions(PromotionSlip &slip);

// Deletes the gift lines of the current line's drug: its own code flagged gift and the other
// drug its scheme gives, tied by SSYP. Nothing for a gift line or a line without a scheme. The
// cursor returns to the line.
void RemoveGiftLines(PromotionSlip &slip);

// The reduction of the combination schemes over the lines: per scheme the highest tier the sum
// of JE of its lines reaches, all schemes added up; schemes excluding this kind of customer give
// nothing.
double CombinationReduction(const QList<PromotionScheme> &schemes, db::Dataset &lines, bool member);

// The bundle of the current line (KB "T" and rows in YP_KB): each bundle item's line, tied by
// SSYP, gets the master's quantity times KBSL at the bundle price unless a last price or a
// promotion price comes first.
void ApplyBundle(PromotionSlip &slip);

// A line's points rule JFGZ: "k-N" gives extra points of kind k (1: a point per N yuan of JE,
// 2: N per unit, 3: N percent of JE, 4: N percent of XSML); without "-" the line's amount joins
// the points base instead.
struct LinePoints
{
    bool ruled = false;  // the rule has a "-": the amount does not join the base
    double extra = 0;
};
LinePoints PointsOfRule(const QString &rule, double quantity, double amount, double margin, int pointsDecimals);

} // namespace lumora::sales
