#pragma once

#include "insurance/front_end.h"
#include "insurance/neusoft/neusoft.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// The "万达" front end: a card-reader library with iReadCardBas and a transaction service taking
// JSON messages by HTTP POST. Its settlement speaks the "东软" contract through a library of its
// own, so the module is a NeuSoftModule whose card read goes through the reader and the service.
namespace lumora::insurance {

class TFormYB_Wonders : public NeuSoftModule
{
    Q_OBJECT

public:
    explicit TFormYB_Wonders(QObject *owner = nullptr);

    bool ReadCard(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo) override;

    // One member of a message body; a secret one is masked wherever the message is shown.
    struct Member
    {
        QString name, value;
        bool secret = false;
    };
    // The message of transaction `code` with `body`, as indented JSON in the service's member
    // order: `sent` as posted, `shown` with "******" in place of the secret members.
    struct Message
    {
        QString sent, shown;
    };
    Message BuildMessage(const QString &code, const QList<Member> &body) const;
    // Posts the message to the service and shows "入参：" + its shown text and "出参：" + the
    // reply. True when the service answered "00000000", with its transBody in `body`; `reason` is
    // the service's message, "网络不通" when no reply came, or why the reply does not parse.
    bool PostTransaction(QWidget *window, const Message &message, QString &reason, QJsonObject &body);

    // The serial number of a transaction made at `now` with the random digit `digit` (0-8).
    static QString SerialNumber(const QString &institution, const QDateTime &now, int digit);
    // The service's transaction address: [YB] WondersUrl + the path.
    static QString TransactionUrl();

    const QString &serialNumber() const { return m_serial; }

private:
    bool openReader(QWidget *window);

    FrontEnd m_reader;
    bool m_readerOpen = false;
    QString m_serial, m_cardArea, m_verifyCode, m_certificate, m_transVersion, m_extendDeviceId;
};

// Registers the "万达" module with the "东软" contract's payment, settler and reverser.
void RegisterWonders();

} // namespace lumora::insurance
