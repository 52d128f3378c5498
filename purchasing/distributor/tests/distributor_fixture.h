#pragma once

// The distributor's web service faked on loopback: the client is pointed at the fake peer's port
// with a short time-out, and every request it receives is kept for the test to read.

#include "core/session/session.h"
#include "purchasing/distributor/distributor_service.h"
#include "testing/core_fixture.h"
#include "testing/loopback_http.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace lumora::purchasing::testing {

using Received = lumora::testing::HttpReceived;

inline QString u(const char *text)
{
    return QString::fromUtf8(text);
}

inline QByteArray httpOk(const QByteArray &body)
{
    return lumora::testing::LoopbackHttpServer::answer("200 OK", body, {}, "application/json; charset=utf-8");
}

inline QByteArray httpFailure()
{
    return lumora::testing::LoopbackHttpServer::answer("500 Internal Server Error", "error");
}

inline QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

inline QJsonObject requestOf(const Received &received)
{
    return QJsonDocument::fromJson(received.body).object();
}

// Short enough that a peer that never answers costs little, long enough for a loaded machine.
constexpr int kTestTimeoutMs = 400;

class DistributorTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(peer.listening());
        peer.answerer = [](const Received &) -> std::optional<QByteArray> { return httpOk({}); };
        SetDistributorPortForTests(peer.port());
        SetDistributorTimeout(kTestTimeoutMs);
        core::Settings().DistributorServerAddr = QStringLiteral("127.0.0.1");
        ASSERT_TRUE(LoadSKServerURL());
    }

    void TearDown() override
    {
        SetDistributorServiceUrl({});
        SetDistributorPortForTests(0);
        SetDistributorTimeout(0);
        CoreTest::TearDown();
    }

    void drug(const QString &code, const QString &distributorId)
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code},
                                         {"MC", u("药品") + code},
                                         {"CB_FLAG", "M"},
                                         {"SKBM", distributorId.isEmpty() ? QVariant() : QVariant(distributorId)}});
    }

    void customerNumber(const QString &department, const QString &number)
    {
        main().execute(QStringLiteral("update BM_BM set DWBH=? where BM=?"), {number, department});
    }

    lumora::testing::LoopbackHttpServer peer;
};

} // namespace lumora::purchasing::testing
