#pragma once

// The fake front end's controls and a trade made on it as a vendor module makes one: the request
// in GBK, the answer "TCZF=60;GRZF=30;ZFZF=10;SN=S1" read into figures. Then what the vendor
// modules' tests share: loading their fakes, and a counter slip with a catalogue to pay for.

#include "core/session/data_module.h"
#include "core/session/insurance.h"
#include "core/session/session.h"
#include "insurance/front_end.h"
#include "insurance/tests/fake_library.h"
#include "insurance/payment_step.h"
#include "insurance/trade_journal.h"
#include "platform/db/field.h"
#include "retail/counter/counter_posting.h"
#include "sales/slip/tests/slip_fixture.h"


#include <gtest/gtest.h>

#include <memory>

namespace lumora::insurance::testing {

inline const QString kLibraryKey = QStringLiteral("TestLibrary");

#ifdef LUMORA_FAKE_FRONT_END
class FakeFrontEnd : public FakeLibrary
{
public:
    FakeFrontEnd() : FakeLibrary(QStringLiteral(LUMORA_FAKE_FRONT_END)) { reset(); }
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
};
#endif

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

// A vendor module's tests at the counter: Y1 of the slip fixture, and what they pay and post.
class VendorSlipTest : public sales::testing::SlipTest
{
protected:
    // The [YB] key the module finds its front end by.
    static void installLibrary(const QString &key, const QString &path)
    {
        core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), key, path);
    }
    // Y1 mapped to YB001 in the catalogue; Y2 (`y2Name`, 10 in stock at 6) not mapped.
    void mapY1AddY2(const QString &y2Name)
    {
        main().execute(QStringLiteral("update BM_YP set YBBM='YB001' where BM='Y1'"));
        insert(QStringLiteral("YB_YPXX"), {{"ID", 1}, {"YbCode", "YB001"}, {"YbName", "阿莫西林(医保)"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", y2Name}, {"CB_FLAG", "A"}, {"YXQX", 730}, {"JXQX", 90},
                                         {"QY_FLAG", "T"}, {"JJ", 1}, {"LSJ", 6}});
        stockRow(QStringLiteral("P1"), 10, QDate(2027, 12, 31), QStringLiteral("Y2"));
    }
    // What registering the vendor's module put in core and in the payment step, taken out again.
    static void unregisterVendor(const QString &vendor)
    {
        core::RegisterInsuranceVendor(vendor, {});
        RegisterPaymentVendor(vendor, {});
        core::RegisterInsuranceSettler(vendor, {});
        core::RegisterInsuranceReverser(vendor, {});
    }

    documents::Outcome post()
    {
        return retail::PostCounterSlip(slip(), documents::PostingInput::fromSession(), {.allowArrears = true},
                                       cashier);
    }
    // The slip's posting state (SH).
    QString posted(const QString &id) { return text(QStringLiteral("select SH from XSD_ZB where ID=?"), {id}); }
    QString slipDate(const QString &id)
    {
        return db::convert::toDateTime(value(QStringLiteral("select RQ from XSD_ZB where ID=?"), {id}))
            .toString(QStringLiteral("yyyyMMdd"));
    }

    // Says yes; the card password it gives (nullopt: cancelled).
    struct Cashier : retail::PostingQuestions
    {
        std::optional<QString> password = QString();
        bool ask(const QString &) override { return true; }
        std::optional<QString> cardPassword(const QString &) override { return password; }
    } cashier;
};

} // namespace lumora::insurance::testing
