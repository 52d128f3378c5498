/*
 * Runs a FrontEnd against the fake library and checks how calls are carried out and what happens
 * when one hangs. The fixture writes the fake's path into the settings, each test scripts answers,
 * and run() passes a closure that calls FakeTrade. One test follows two answered calls, the other
 * a call from time-out through refusal of a second to its late answer.
 */
#include "insurance/front_end.h"
#include "insurance/tests/insurance_fixture.h"

#include "platform/text/gbk.h"
#include "testing/core_fixture.h"

#include <QElapsedTimer>
#include <QThread>

using namespace lumora;
using namespace lumora::insurance;
using namespace lumora::insurance::testing;

namespace {

class FrontEndTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skipped or failed base set-up returns here normally, so the install, which needs
        // core::FormDM, must be held back.
        if (IsSkipped() || HasFatalFailure())
            return;
        FakeFrontEnd::install();
    }
    void TearDown() override
    {
        // Must come first: a test that stopped half way may have left a call waiting inside the
        // library.
        ReleaseHanging(fake);
        CoreTest::TearDown();
    }

    using Trade = int (*)(const char *, char *, int);

    FakeFrontEnd fake;
};

TEST_P(FrontEndTest, CallsRunOnTheFrontEndsOneThreadWithTheirTextInGbk)
{
    // "none" is no library, so a successful load shows the path came from the setting under
    // kLibraryKey.
    FrontEnd frontEnd(kLibraryKey, QStringLiteral("none"));
    QString reason;
    ASSERT_TRUE(frontEnd.load(&reason)) << reason.toStdString();
    const auto trade = frontEnd.entry<Trade>("FakeTrade");
    ASSERT_NE(trade, nullptr);
    EXPECT_EQ(frontEnd.entry<Trade>("NoSuchEntry"), nullptr);

    QList<QThread *> threads;
    QString answers;
    for (const QString &text : {QStringLiteral("张三|阿莫西林"), QStringLiteral("李四")}) {
        fake.script("ok", text + QStringLiteral("已结算"));
        // Shared buffers captured by value stay alive even if run() gives up before the call
        // returns.
        auto request = std::make_shared<QByteArray>(ToFrontEnd(text));
        auto answer = std::make_shared<QByteArray>(64, '\0');
        QThread *ran = nullptr;
        ASSERT_EQ(frontEnd.run([&, request, answer] {
            ran = QThread::currentThread();
            trade(request->constData(), answer->data(), int(answer->size()));
        }),
                  FrontEnd::End::Answered);
        threads << ran;
        answers += FromFrontEnd(answer->constData(), int(answer->size()));
    }
    EXPECT_NE(threads[0], QThread::currentThread());
    EXPECT_EQ(threads[0], threads[1]) << "one thread per front end";
    EXPECT_EQ(fake.request(0), text::toGbk(QStringLiteral("张三|阿莫西林")));
    EXPECT_EQ(answers, QStringLiteral("张三|阿莫西林已结算李四已结算"));
    EXPECT_FALSE(frontEnd.busy());

    FrontEnd missing(QStringLiteral("NoSuchKey"), QStringLiteral("/nonexistent/libfrontend.so"));
    EXPECT_FALSE(missing.load(&reason));
    EXPECT_TRUE(reason.startsWith(QStringLiteral("医保接口文件[/nonexistent/libfrontend.so]加载失败："))) << reason.toStdString();
}

TEST_P(FrontEndTest, AHungCallHasNoAnswerAfterTheTimeOutRefusesOthersAndAnswersLate)
{
    EXPECT_EQ(FrontEnd::callTimeoutSeconds(), 60);
    core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("CallTimeout"), QStringLiteral("1"));
    FrontEnd frontEnd(kLibraryKey, QStringLiteral("none"));
    ASSERT_TRUE(frontEnd.load(nullptr));
    const auto trade = frontEnd.entry<Trade>("FakeTrade");
    fake.script("hang", QStringLiteral("迟到的应答"));
    auto answer = std::make_shared<QByteArray>(64, '\0');
    QString late;
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(frontEnd.run([answer, trade] { trade("48", answer->data(), 64); },
                           [&, answer] { late = FromFrontEnd(answer->constData(), 64); }),
              FrontEnd::End::NoAnswer);
    // The limit is 1 s: 950 allows for timer slack, 4000 stays far below the default 60 s.
    EXPECT_GE(waited.elapsed(), 950);
    EXPECT_LT(waited.elapsed(), 4000);
    EXPECT_TRUE(frontEnd.busy());

    bool secondRan = false;
    EXPECT_EQ(frontEnd.run([&] { secondRan = true; }), FrontEnd::End::Busy);
    QCoreApplication::processEvents();
    EXPECT_FALSE(secondRan);
    // The fake records a call before it hangs and waits with its mutex free, so the count is
    // readable now.
    EXPECT_EQ(fake.calls(), 1);
    EXPECT_TRUE(late.isEmpty());

    fake.release();
    // WaitFor keeps the event loop turning, for at most 5 s, until the late handler has filled the
    // text.
    ASSERT_TRUE(WaitFor([&] { return !late.isEmpty(); }));
    EXPECT_EQ(late, QStringLiteral("迟到的应答"));
    EXPECT_FALSE(frontEnd.busy());
    EXPECT_EQ(frontEnd.run([&] { secondRan = true; }), FrontEnd::End::Answered);
    EXPECT_TRUE(secondRan);
}

LUMORA_INSTANTIATE_ENGINES(FrontEndTest);

} // namespace
