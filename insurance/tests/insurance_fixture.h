#pragma once

// The fake front end's controls and a trade made on it as a vendor module makes one: the request
// in GBK, the answer "TCZF=60;GRZF=30;ZFZF=10;SN=S1" read into figures.

#include "core/session/data_module.h"
#include "insurance/front_end.h"
#include "insurance/trade_journal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace lumora::insurance::testing {

inline const QString kLibraryKey = QStringLiteral("TestLibrary");

class FakeFrontEnd
{
public:
    FakeFrontEnd() : m_lib(QStringLiteral(LUMORA_FAKE_FRONT_END))
    {
        EXPECT_TRUE(m_lib.load()) << m_lib.errorString().toStdString();
        reset();
    }
    void reset() { fn<void (*)()>("fakeFrontEndReset")(); }
    // One call's answer: "ok", "refuse", "timeout" (the vendor's own) or "hang" (until released).
    void script(const char *mode, const QString &answer = {})
    {
        fn<void (*)(const char *, const char *)>("fakeFrontEndScript")(mode, toFrontEnd(answer).constData());
    }
    void release() { fn<void (*)()>("fakeFrontEndRelease")(); }
    int hanging() { return fn<int (*)()>("fakeFrontEndHanging")(); }
    int calls() { return fn<int (*)()>("fakeFrontEndCalls")(); }
    QByteArray request(int i) { return QByteArray(fn<const char *(*)(int)>("fakeFrontEndRequest")(i)); }
    // The [YB] key the program finds the fake by.
    static void install()
    {
        core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), kLibraryKey, QStringLiteral(LUMORA_FAKE_FRONT_END));
    }

private:
    static QByteArray toFrontEnd(const QString &text) { return ToFrontEnd(text); }
    template <class F>
    F fn(const char *symbol)
    {
        auto f = reinterpret_cast<F>(m_lib.resolve(symbol));
        if (!f)
            throw std::runtime_error(symbol);
        return f;
    }
    QLibrary m_lib;
};

// The answer of FakeTrade read as a vendor reads its own.
inline TradeAnswer ReadFakeAnswer(int code, const QString &answer)
{
    if (code == -1)
        return TradeAnswer::refused(answer, answer);
    if (code == -2)
        return TradeAnswer::refused(QStringLiteral("医保前端超时：") + answer, answer);
    SettlementFigures f;
    QString serial;
    for (const QString &part : answer.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.section(QLatin1Char('='), 0, 0);
        const QString value = part.section(QLatin1Char('='), 1);
        if (name == QLatin1String("SN")) {
            serial = value;
            continue;
        }
        bool ok = false;
        const double amount = value.toDouble(&ok);
        if (!ok)
            return TradeAnswer::unreadable(answer);
        if (name == QLatin1String("TCZF"))
            f.TCZF = amount;
        else if (name == QLatin1String("GRZF"))
            f.GRZF = amount;
        else if (name == QLatin1String("ZFZF"))
            f.ZFZF = amount;
    }
    if (serial.isEmpty())
        return TradeAnswer::unreadable(answer);
    f.SettlementNumber = serial;
    return TradeAnswer::done(f, serial, answer);
}

// A money step on the fake: the request goes out in GBK, the buffers outlive a late return.
inline MoneyOutcome FakeMoneyStep(FrontEnd &frontEnd, db::Connection &c, const TradeKey &key, const QString &request)
{
    QString reason;
    if (!frontEnd.load(&reason))
        return {MoneyOutcome::Kind::Refused, reason, {}};
    using Trade = int (*)(const char *, char *, int);
    const auto trade = frontEnd.entry<Trade>("FakeTrade");
    struct Buffers
    {
        QByteArray request, answer = QByteArray(1024, '\0');
        int code = 0;
    };
    auto b = std::make_shared<Buffers>();
    b->request = ToFrontEnd(request);
    return RunMoneyStep(
        frontEnd, c, key, request, [b, trade] { b->code = trade(b->request.constData(), b->answer.data(), 1024); },
        [b] { return ReadFakeAnswer(b->code, FromFrontEnd(b->answer.constData(), int(b->answer.size()))); });
}

// Runs the event loop until `done` or 5 s have passed.
template <class Pred>
bool WaitFor(Pred done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace lumora::insurance::testing
