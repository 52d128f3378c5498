#pragma once

// The data module with an SMS account on a loopback gateway, and helpers to read what it got.

#include "members/messages/sms_gateway.h"
#include "platform/ini/ini_file.h"
#include "testing/core_fixture.h"
#include "testing/loopback_http.h"

#include <QUrlQuery>

#include <optional>

namespace lumora::members::testing {

using lumora::testing::HttpReceived;
using lumora::testing::LoopbackHttpServer;

inline QString u(const char *text)
{
    return QString::fromUtf8(text);
}

class SmsTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        SmsSession() = SmsSettings();
        SetSmsSettingsOpener(nullptr);
    }
    void TearDown() override
    {
        SetSmsTimeoutForTests(0);
        SmsSession() = SmsSettings();
        CoreTest::TearDown();
    }

    ini::IniFile &ini() { return *core::FormDM->DefaultIni; }
    void setIni(const char *key, const QString &value) { ini().WriteString(kSmsSection, QLatin1String(key), value); }

    // An account on the loopback gateway of the type, loaded into the session.
    void account(int type, const QString &password = QStringLiteral("p1"))
    {
        setIni("UserId", QStringLiteral("c1"));
        setIni("UserName", QStringLiteral("u1"));
        WriteSmsPassword(password);
        setIni("ProviderType", QString::number(type));
        setIni("BaseUrlA", m_server.url(QString()));
        setIni("BaseUrlB", m_server.url(QString()));
        LoadSmsSettings(false);
    }
    // Every request answered with the body (GBK as the gateways write).
    void reply(const QByteArray &body)
    {
        m_server.answerer = [body](const HttpReceived &) -> std::optional<QByteArray> {
            return LoopbackHttpServer::answer("200 OK", body, {}, "text/plain; charset=gbk");
        };
    }
    // The numbers each request carried, in order.
    QList<int> batchSizes(const char *mobileKey) const
    {
        QList<int> sizes;
        for (const HttpReceived &r : m_server.received) {
            const QByteArray marker = QByteArray("&") + mobileKey + "=";
            const qsizetype at = r.path.indexOf(marker);
            sizes << (at < 0 ? 0 : int(r.path.mid(at + marker.size()).split(',').size()));
        }
        return sizes;
    }
    static QStringList numbers(int count, int from = 0)
    {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << QStringLiteral("139%1").arg(from + i, 8, 10, QLatin1Char('0'));
        return out;
    }

    LoopbackHttpServer m_server;
};

} // namespace lumora::members::testing
