#pragma once

#include "core/session/insurance.h"
#include "insurance/front_end.h"
#include "insurance/trade_journal.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QLineEdit;

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// The "浙大网新" module: its front end takes a function number and "~"-separated fields (a list's
// items joined with "%%"), wrapped in "$$". The payment dialog pre-settles (29) and keeps the
// request; the counter posting settles exactly that request (30) and confirms it after the commit
// (49 "0") or takes it back after a failed posting (49 "-1"); an audited return refunds it (31).
namespace lumora::insurance {

// The diagnosis of a pre-settlement for a card with a special disease.
class TFormYB_InputDesease : public QDialog
{
    Q_OBJECT

public:
    TFormYB_InputDesease(QWidget *owner, const QString &diseaseCode);
    QString code() const;
    QString name() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_code = nullptr;
    QLineEdit *m_name = nullptr;
};

class TFormYB_InSoft : public core::InsuranceModule
{
    Q_OBJECT

public:
    explicit TFormYB_InSoft(QObject *owner = nullptr);
    // Closes the front end when it was initialised.
    ~TFormYB_InSoft() override;

    bool ReadCard(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo) override;
    // Function 29 on the payment dialog's sale; keeps the request for Settle. Shows the reason on
    // false.
    bool PreSettle(QWidget *window, db::Dataset &header, db::Dataset &lines, SettlementFigures &figures);
    // Function 30 with the kept request of the slip `number`, through the journal.
    MoneyOutcome Settle(db::Connection &c, const QString &number);
    // Function 49 with `flag` ("0" after the commit, "-1" after a failed posting), through the
    // journal.
    MoneyOutcome ConfirmTransaction(db::Connection &c, const QString &number, const QString &personNumber,
                                    const QString &serial, const QString &flag);
    // Function 31 of a return's YB_JSXX row, through the journal.
    MoneyOutcome Refund(db::Connection &c, const QString &kind, const QString &number, const QString &personNumber,
                        const QString &serial);

    static TFormYB_InSoft *Current();
    // The slip the kept request belongs to; empty before a pre-settlement.
    QString settledNumber() const { return m_requestNumber; }

private:
    bool openInterface(QString *reason);
    // A call that moves no money; false with the reason.
    bool call(int function, const QString &request, const QString &callPrefix, const QString &statePrefix,
              QStringList &header, QString *reason);
    MoneyOutcome moneyStep(db::Connection &c, const TradeKey &key, int function, const QString &request,
                           const QString &callPrefix, const QString &statePrefix,
                           std::function<TradeAnswer(const QStringList &header, const QString &answer)> read);
    QString buildSettlementRequest(db::Dataset &header, db::Dataset &lines, const QString &diseaseCode,
                                   const QString &diseaseName) const;

    FrontEnd m_frontEnd;
    bool m_initialised = false;
    QString m_request, m_requestNumber;
    QString m_specialFlag, m_specialCode;
    bool m_cardRead = false;
};

// A "%%"-joined structure field's items.
QStringList InSoftItems(const QString &field);

// Registers the module, its payment operations, its settler and its reverser under "浙大网新".
void RegisterInSoft();

} // namespace lumora::insurance
