#pragma once

#include "core/session/insurance.h"
#include "insurance/front_end.h"
#include "insurance/trade_journal.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// The "中软" module: its front end takes an operation code and "|"-separated fields in
// ";"-separated records. The payment dialog makes a trial charge ("YDYSF"); the counter posting
// charges ("YDSF") and a failed posting or an audited return reverses ("YDSFCX"), each a money step
// of the trade journal.
namespace lumora::insurance {

// What a charge request needs of the sale.
struct ChinaSoftLine
{
    QString YPBM, YPMC;
    double DJ_HS = 0, SL = 0, HJ = 0;
};
struct ChinaSoftSale
{
    QDate RQ;
    QList<ChinaSoftLine> lines;
};

class TFormYB_ChinaSoft : public core::InsuranceModule
{
    Q_OBJECT

public:
    explicit TFormYB_ChinaSoft(QObject *owner = nullptr);
    // Closes the front end when it was loaded.
    ~TFormYB_ChinaSoft() override;

    bool ReadCard(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo) override;
    // The payment dialog's trial charge ("YDYSF"); shows the reason on false.
    bool TrialSettle(QWidget *window, const ChinaSoftSale &sale, SettlementFigures &figures);
    // The posting's charge ("YDSF") of the sale `number`, through the journal; shows nothing.
    MoneyOutcome Charge(db::Connection &c, const QString &number, const ChinaSoftSale &sale);
    // "YDSFCX" of the settlement `row` (a YB_JSXX row of kind `kind`), through the journal.
    MoneyOutcome ReverseSettlement(db::Connection &c, const QString &kind, const QString &number,
                                   const QStringList &row);

    // The module of the current program, nullptr when "中软" is not the configured vendor's.
    static TFormYB_ChinaSoft *Current();
    // The request of a charge: the insured person's header, then a record per line.
    static QString ChargeRequest(db::Connection &c, const ChinaSoftSale &sale);
    // The answer's fields counted across its records, the first `count` kept.
    static QStringList AnswerFields(const QString &answer, int count);
    // The figures of a charge answer; false when an amount is not a number.
    static bool ChargeFigures(const QStringList &fields, SettlementFigures &figures);

private:
    // Loads and initialises the front end once; false with the reason.
    bool openInterface(QString *reason);
    struct Applied
    {
        bool answered = false;
        int code = 0;
        QString answer, error;
    };
    // A call that moves no money; false with the reason (the operation's `prefix` applied).
    bool apply(const QString &op, const QString &request, bool withAnswer, const QString &prefix, Applied &out,
               QString *reason);
    MoneyOutcome moneyStep(db::Connection &c, const TradeKey &key, const QString &request, bool withAnswer,
                           const QString &prefix);

    FrontEnd m_frontEnd;
    bool m_initialised = false;
};

// The 中软 readings of a sale: from the payment dialog's datasets, or from the saved slip.
ChinaSoftSale ChinaSoftSaleOf(db::Dataset &header, db::Dataset &lines);
ChinaSoftSale ChinaSoftSaleOf(db::Connection &c, const QString &number);
// The YB_JSXX row's columns a reversal sends, in its order (empty when there is no row).
QStringList ChinaSoftSettlementRow(db::Connection &c, const QString &kind, const QString &number);

// Registers the module, its payment operations, its settler and its reverser under "中软".
void RegisterChinaSoft();

} // namespace lumora::insurance
