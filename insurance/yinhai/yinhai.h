#pragma once

#include "core/session/insurance.h"
#include "insurance/payment_step.h"
#include "insurance/trade_journal.h"

#include <QDateTime>
#include <QString>

#include <optional>

class QWidget;

namespace lumora::db {
class Dataset;
}

// The "银海" module. Its front end (yinhai_adapter.h) is program-wide: loaded at the first
// operation from [YB] YinhaiLibrary and initialised once; the sub-centre code comes from the
// front end's own settings file, whose path is [YB] YinhaiIni. Money-moving calls ("48", "42",
// confirm and cancel of a serial) go through the trade journal.
namespace lumora::insurance::yinhai {

inline const QString kVendor = QStringLiteral("银海");
inline const QString kLibraryKey = QStringLiteral("YinhaiLibrary");
inline const QString kIniKey = QStringLiteral("YinhaiIni");
inline const QString kSelfPaidCode = QStringLiteral("1240000000000000000");
inline const QString kSelfPaidName = QStringLiteral("自费药品");
inline const QString kTotalChanged = QStringLiteral("医保已结算，金额已变化，是否撤销原结算后重新结算？");

// The journal steps besides the trade codes.
inline const QString kConfirmStep = QStringLiteral("confirm");
inline const QString kCancelStep = QStringLiteral("cancel");

// A "42" of a settlement: what it cancels and who cancels it when.
struct Cancellation
{
    QString visitNumber, personCode, settlementNumber;
    QString operatorCode, operatorName;
    QDateTime time;
};

// The module's requests, as sent (before GBK).
QString CardRequest();
// `header`: XSD_ZB; `lines`: its XSD_MX rows (the current row is put back).
QString SettlementRequest(db::Dataset &header, db::Dataset &lines, const QString &personCode, const QString &centre);
QString CancellationRequest(const Cancellation &c, const QString &centre);
QString DetailRequest(const QString &begin, const QString &end, const QString &centre, const QString &personCode,
                      const QString &file);
QString SummaryRequest(const QString &begin, const QString &end, const QString &centre, const QString &file);

// The figures of a "48" answer; nullopt when an amount is absent or not a number, or the XML is bad.
std::optional<SettlementFigures> ReadSettlementAnswer(const QString &xml);
// The text of the root's child `name` ("" when absent); nullopt for bad XML.
std::optional<QString> AnswerValue(const QString &xml, const QString &name);

class TFormYB_Yinhai : public core::InsuranceModule
{
    Q_OBJECT

public:
    explicit TFormYB_Yinhai(QObject *owner = nullptr);
    // Closes the front end for every instance.
    ~TFormYB_Yinhai() override;

    bool ReadCard(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo) override;

    // "48" for the sale; a settlement done before and not undone gives its recorded figures, and
    // asks kTotalChanged first when the sale's total is no longer the one settled.
    static bool Settle(QWidget *window, db::Dataset &header, db::Dataset &lines, SettlementFigures &figures);
    // "42" of the settlement of document (kind, number); on true `trade` holds its serial and
    // validation code.
    static bool CancelSettlement(const QString &kind, const QString &number, const Cancellation &c, Trade *trade,
                                 QString *reason);
    // Confirms the live "42" of a document (nothing when there is none); false with the reason.
    static bool ConfirmCancellation(const QString &kind, const QString &number, QString *reason);

    // The reports' trades: the front end writes the file named; false after the message.
    static bool DownloadSettlementDetail(QWidget *window, const QString &begin, const QString &end,
                                         const QString &personCode, QString &fileName);
    static bool DownloadSettlementSummary(QWidget *window, const QString &begin, const QString &end, QString &fileName);
    // "yke014|yke015" per trade, joined with ","; `list` stays as it was when the call fails.
    static void GetUncertainTrades(QWidget *window, const QString &input, QString &list);
    // A serial outside any document (the handling of uncertain trades).
    static bool ConfirmTransaction(QWidget *window, const QString &serial, const QString &validation);
    static bool CancelTransaction(QWidget *window, const QString &serial);

    // Destroys the front end: the next operation loads, initialises and reads the sub-centre anew.
    static void Close();
};

// The payment dialog's "银海" settlement.
class YinhaiPayment : public PaymentVendor
{
public:
    bool settle(QWidget *window, db::Dataset &header, db::Dataset &lines, SettlementFigures &figures) override;
};

// The counter return's reversal: "42" with the sale's numbers before the audit's transaction,
// its confirmation after the commit.
class YinhaiReverser : public core::InsuranceReverser
{
public:
    bool reverse(const QString &kind, const QString &number, QString *reason) override;
    void confirm(const QString &kind, const QString &number) override;
};

// Registers the module, its payment and its reverser.
void RegisterYinhai();

} // namespace lumora::insurance::yinhai
