#pragma once

#include "core/session/insurance.h"

#include <QByteArray>
#include <QString>

// Alipay and WeChat Pay barcode payments through the outside payment program in the folder
// Ali_Wx_Pay/ of the program folder: a request file is written, the program run with " Ali" or
// " Wx" and waited for without a time-out, its reply file read.
namespace lumora::members {

enum class Wallet { Alipay, WeChat };

struct PaymentOrder
{
    QString tradeNo;  // the slip number: a retry names the same trade
    QString authCode; // the customer's payment code; never shown
    double amount = 0;
    QString body, operatorCode, storeCode;
};

// AliPayIn.xml / WxPayIn.xml.
QByteArray PaymentRequestXml(Wallet wallet, const PaymentOrder &order);

struct PaymentResult
{
    enum class Status { Paid, Declined, Unknown };
    Status status = Status::Unknown;
    QString message; // Declined: the program's retMessage; Unknown: why the outcome is not known
};

// Paid only for a readable reply with retMessage and a non-empty retCode other than "1"; "1" is
// declined; a missing, unreadable or incomplete reply leaves the outcome unknown.
PaymentResult ReadPaymentReply(const QString &path);

// The folder of the exchange files and its program Ali_Wx_Pay.exe.
QString PaymentFolder();
QString PaymentProgram();

// The request file, readable by this user only; false with the message when it cannot be written.
bool WritePaymentRequest(Wallet wallet, const PaymentOrder &order, QString *error);
// An old reply deleted, the program run and waited for, its reply read.
PaymentResult RunPaymentProgram(Wallet wallet);

// The settlement dialog's "微信支付(F5)" / "支付宝支付(F6)".
void OnlinePaymentStep(Wallet wallet, core::PaymentStepContext &context);

// Forgets the unknown outcomes remembered so far (tests).
void ForgetUnknownPayments();

} // namespace lumora::members
