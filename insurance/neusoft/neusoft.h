#pragma once

#include "core/session/insurance.h"
#include "insurance/front_end.h"
#include "insurance/payment_step.h"
#include "insurance/trade_journal.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace lumora::db {
class Connection;
class Dataset;
}

// The "东软" front end: one library with INIT and BUSINESS_HANDLE; every business is a request
// text "code|field|…" answered "1|…" (done) or "0|reason". The same contract serves "万达" under
// a library key of its own, so the key, the file and the journal's vendor name are parameters.
namespace lumora::insurance {

class NeuSoftModule : public core::InsuranceModule
{
    Q_OBJECT

public:
    // `vendor`: the name the journal keeps; `libraryKey`: the [YB] key of the library's path;
    // `libraryFile`: the file used when the key is empty.
    NeuSoftModule(const QString &vendor, const QString &libraryKey, const QString &libraryFile,
                  QObject *owner = nullptr);

    const QString &vendor() const { return m_vendor; }
    FrontEnd &frontEnd() { return m_frontEnd; }

    bool ReadCard(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo) override;

    // The payment dialog's steps, in their order.
    bool RegisterVisit(QWidget *window, db::Dataset &header);
    bool UploadPrescription(QWidget *window, db::Dataset &header, db::Dataset &lines);
    bool PreSettle(QWidget *window, db::Dataset &header, db::Dataset &lines, SettlementFigures &figures);
    // The visit of the current sale, made by RegisterVisit.
    const QString &visitNumber() const { return m_visitNumber; }

    // The money steps, each through the trade journal on `c`. Settle: "05" of a stored slip on
    // its recorded visit; ReverseTransaction: "99" of a serial for the document step `key`.
    MoneyOutcome Settle(db::Connection &c, const QString &kind, const QString &number);
    MoneyOutcome ReverseTransaction(db::Connection &c, const QString &kind, const QString &number,
                                    const QString &serial, const QString &second);

    // One batch of the day's reconciliation ("15"): a row per item appended to `target`
    // (SettlementNumber, YBFYHJ, and VisitNumber where it has that column); `status` "finish" at
    // the last batch, else the serial the next batch goes on from; "error" on failure.
    void DownloadReconciliation(QWidget *window, const QString &checkKind, const QString &downloadKind,
                                const QDate &date, const QString &lastSerial, db::Dataset &target, QString &status);

    // A business call that moves no money: true with the answer, or false with the reason.
    bool CallBusiness(const QString &request, QString *answer);

    // The fields of a multi-record answer numbered across its records, `count` kept.
    static QStringList AnswerFields(const QString &answer, int count);

private:
    bool initialise(QString *reason);
    bool fail(QWidget *window, const QString &message, const QString &reason);
    MoneyOutcome moneyStep(db::Connection &c, const TradeKey &key, const QString &request, bool settlement);

    QString m_vendor;
    FrontEnd m_frontEnd;
    QString m_libraryFile;
    bool m_initialised = false;
    QString m_visitNumber;
};

// The module registered for a vendor on this contract; nullptr when it was not created.
NeuSoftModule *NeuSoftModuleOf(const QString &vendor);

// The payment dialog's operations over a module.
class NeuSoftPayment : public PaymentVendor
{
public:
    explicit NeuSoftPayment(NeuSoftModule &module) : m_module(module) {}
    bool registerVisit(QWidget *window, db::Dataset &header) override;
    bool uploadPrescription(QWidget *window, db::Dataset &header, db::Dataset &lines) override;
    bool settle(QWidget *window, db::Dataset &header, db::Dataset &lines, SettlementFigures &figures) override;

private:
    NeuSoftModule &m_module;
};

// The counter posting's settlement "05" and its undo "99" after a failed posting.
class NeuSoftSettler : public core::InsuranceSettler
{
public:
    NeuSoftSettler(NeuSoftModule &module, db::Connection &c) : m_module(module), m_connection(c) {}
    std::optional<QString> settle(const QString &kind, const QString &number, QString *reason) override;
    void confirm(const QString &serial) override;
    bool reverse(const QString &serial, QString *reason) override;

private:
    NeuSoftModule &m_module;
    db::Connection &m_connection;
    QString m_kind, m_number;
};

// The counter return's "99" of the sale's settlement, with an empty second value.
class NeuSoftReverser : public core::InsuranceReverser
{
public:
    NeuSoftReverser(NeuSoftModule &module, db::Connection &c) : m_module(module), m_connection(c) {}
    bool reverse(const QString &kind, const QString &number, QString *reason) override;
    void confirm(const QString &kind, const QString &number) override;

private:
    NeuSoftModule &m_module;
    db::Connection &m_connection;
};

// Registers a vendor on this contract: its module (a NeuSoftModule or a subclass), its payment
// operations, settler and reverser.
void RegisterNeuSoftContract(const QString &vendor, core::InsuranceFactory factory);
// Registers the "东软" module on it.
void RegisterNeuSoft();

} // namespace lumora::insurance
