/*
 * Runs the fetch of an online prescription against a loopback HTTP server and checks what ends up
 * in CFD_ZB and CFD_MX. A test first sets the server's answer, then scripts the message box the
 * operator would see, and then calls FetchOnlinePrescription, because the fetch asks the server
 * and shows its message within that one call. The result code, the recorded requests and the two
 * tables are compared afterwards. Refusals must leave both tables as they were. Two tests carry an
 * imported prescription further, into a save through PrescriptionRecord and into the link with a
 * sale.
 */
#include "retail/prescriptions/online_prescriptions.h"
#include "retail/prescriptions/prescription_record.h"

#include "core/session/session.h"
#include "masterdata/drugs/drug_upload.h"
#include "sales/lines/prescriptions.h"
#include "sales/slip/tests/slip_fixture.h"
#include "testing/loopback_http.h"
#include "testing/responder.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QUrlQuery>

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::HttpReceived;
using lumora::testing::LoopbackHttpServer;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using ui::Answer;

namespace {

// Takes the text at run time, so it also serves the const char* members of the case tables, which
// QStringLiteral cannot.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Holds the server that stands in for the prescription service, the reply builders and the table
// readers. The base fixture supplies the database and the sales slip.
class OnlinePrescriptionTest : public sales::testing::SlipTest
{
protected:
    // The base comes first, since the settings and the insert below build on what it sets up.
    void SetUp() override
    {
        SlipTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
        // asked for here before the database is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Comes back as company_id in the request that the first test inspects.
        core::Settings().ServiceAppId = QStringLiteral("C01");
        // Points the fetch at the loopback server; without it no request would arrive in
        // m_server.received.
        core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("ToviqueUrl"), m_server.url(QString()));
        // Name and department of the operator are expected in the stored header as ZDR and BMBM.
        core::Session().OperatorName = u("王芳");
        core::Session().OperatorDept = QStringLiteral("01");
        // Y2 is the drug with both a name and a unit. The expected lines show Y1 with a name but
        // no unit, and X9 with neither.
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", u("布洛芬片")}, {"GG", "0.1g*24"}, {"JXMC", u("片剂")},
                                         {"CDMC", u("浙江")}, {"SCCJ", u("某药厂")}, {"JLDW", u("盒")}, {"CB_FLAG", "A"},
                                         {"QY_FLAG", "T"}});
    }
    void TearDown() override
    {
        // The timeout is set through a free function and not held by the fixture, so a test's 300
        // or 60000 would otherwise carry over into the next test.
        masterdata::SetConsultationTimeout(0);
        SlipTest::TearDown();
    }

    // Answers any request with status 200 and this body until the answerer is replaced. The lambda
    // keeps its own copy of the body, because it runs long after this call has returned.
    void reply(const QByteArray &body)
    {
        m_server.answerer = [body](const HttpReceived &) -> std::optional<QByteArray> {
            return LoopbackHttpServer::answer("200 OK", body, {}, "application/json; charset=utf-8");
        };
    }
    // `drugs` is the bare inside of the drugList array, objects joined by commas. It is not
    // checked, so "1,2,3" gives a list of three numbers. The age is a JSON number, while the phone
    // is a string.
    static QByteArray prescription(const QByteArray &drugs)
    {
        return QByteArrayLiteral(R"({"retcode":1,"retmsg":"","retitem":{"custName":"李四","custSex":"男","custAge":36,)"
                                 R"("custPhone":"13800000000","pharmAdvice":"上呼吸道感染","pharName":"赵医生",)"
                                 R"("startTime":"2026-12-21 09:30:00","drugList":[)")
            + drugs + "]}}";
    }
    // A successful reply around any raw JSON value, so retitem can also be a string or an array.
    static QByteArray withItem(const QByteArray &retitem)
    {
        return R"({"retcode":1,"retmsg":"","retitem":)" + retitem + "}";
    }
    // drugList of `lines` copies of one drug.
    static QByteArray manyLines(int lines)
    {
        QByteArray drugs;
        // One drug takes 30 bytes and its comma one more, so 32 a line holds even 100000 lines
        // without growing the buffer again.
        drugs.reserve(lines * 32);
        for (int i = 0; i < lines; ++i)
            drugs += i ? R"(,{"drugErpNo":"Y2","drugNum":1})" : R"({"drugErpNo":"Y2","drugNum":1})";
        return prescription(drugs);
    }
    // One fetch that must fail with "操作失败，原因：" and the reason, leaving no record behind.
    void expectRefused(const QString &number, const QString &reason, MatchMode mode = MatchMode::Exact)
    {
        // The message has to be scripted before the fetch, which shows it before returning.
        ScriptedResponder responder;
        responder.expectMessage(u("操作失败，原因：") + reason, Answer::Ok, mode).withCaption(u("提示："));
        EXPECT_EQ(FetchOnlinePrescription(nullptr, main(), number), OnlineFetch::Failed);
        // Counts the whole tables, not this number's rows, so this helper fits only while both are
        // empty.
        EXPECT_EQ(count("CFD_ZB"), 0);
        EXPECT_EQ(count("CFD_MX"), 0);
    }
    int count(const char *table)
    {
        return int(number(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))));
    }
    // Lines as NB/XH:YPBM:YPMC:JLDW:ZL.
    QStringList lines(const QString &id)
    {
        // Sorted by NB, so the list compares in line order. A NULL name or unit reads as empty and
        // a NULL ZL as 0. The quantity is printed with six significant digits, so large values
        // appear rounded.
        QStringList out;
        QSqlQuery q = conn().query(QStringLiteral("select NB,XH,YPBM,YPMC,JLDW,ZL from CFD_MX where ID=? order by NB"), {id});
        while (q.next())
            out << QStringLiteral("%1/%2:%3:%4:%5:%6")
                       .arg(q.value(0).toInt())
                       .arg(q.value(1).toInt())
                       .arg(q.value(2).toString(), q.value(3).toString(), q.value(4).toString())
                       .arg(q.value(5).toDouble());
        return out;
    }

    LoopbackHttpServer m_server;
};

TEST_P(OnlinePrescriptionTest, AFetchedPrescriptionIsStoredWithItsLinesFromZero)
{
    // The unknown X9 stands between two known drugs, and the quantities 2, 1 and 3 differ, so a
    // skipped or swapped line would show.
    reply(prescription(R"({"drugErpNo":"Y2","drugNum":2},{"drugErpNo":"X9","drugNum":1},{"drugErpNo":"Y1","drugNum":3})"));
    ScriptedResponder responder;
    responder.expectMessage(u("提取成功！"), Answer::Ok).withCaption(u("提示"));
    // The number goes encoded: a "&" or a space in it never splits the query.
    EXPECT_EQ(FetchOnlinePrescription(nullptr, main(), QStringLiteral(" A 1&2 ")), OnlineFetch::Imported);

    ASSERT_EQ(m_server.received.size(), 1);
    const HttpReceived &r = m_server.received.first();
    EXPECT_EQ(r.method, QByteArray("GET"));
    ASSERT_TRUE(r.path.startsWith("/api/tovique/GetPrescriptionInfo?")) << r.path.constData();
    // The blanks around the number are gone, while the inner one is sent as %20 and the "&" as
    // %26. The closing "&" in the pattern shows that the id ends there and another parameter
    // follows.
    EXPECT_TRUE(r.path.contains("id=A%201%262&")) << r.path.constData();
    const QUrlQuery query(QString::fromUtf8(r.path.mid(r.path.indexOf('?') + 1)));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded), QStringLiteral("A 1&2"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("company_id")), QStringLiteral("C01"));

    // The record's key is "tovique" followed by the trimmed number, unencoded.
    const QString id = QStringLiteral("toviqueA 1&2");
    QSqlQuery h = conn().query(QStringLiteral("select XM,XB,NL,DH,ZDJG,CFYS,RQ,SFZT,ZDR,BMBM,BMMC,YJ,SH,YY from CFD_ZB where ID=?"),
                               {id});
    ASSERT_TRUE(h.next());
    // In the order of the first six columns of the select; the loop pairs them by index, so both
    // must change together.
    const QStringList expected{u("李四"), u("男"),  QStringLiteral("36"), QStringLiteral("13800000000"), u("上呼吸道感染"),
                               u("赵医生")};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(h.value(i).toString(), expected[i]) << i;
    EXPECT_EQ(h.value(6).toDateTime(), QDateTime(QDate(2026, 12, 21), QTime(9, 30)));
    // Stored as recorded, which PrescriptionEditable accepts, so the record can be completed
    // below.
    EXPECT_EQ(h.value(7).toString(), QStringLiteral("1"));
    EXPECT_EQ(h.value(8).toString(), u("王芳"));
    EXPECT_EQ(h.value(9).toString(), QStringLiteral("01"));
    EXPECT_EQ(h.value(10).toString(), u("总部"));
    EXPECT_EQ(h.value(11).toString(), QStringLiteral("F"));
    EXPECT_EQ(h.value(12).toString(), QStringLiteral("F"));
    EXPECT_TRUE(h.value(13).toString().isEmpty() || h.value(13).toString() == QStringLiteral("F"));
    h.finish(); // an open read would keep SQLite's old snapshot on this connection
    // An unknown drug still gives its line, without names.
    EXPECT_EQ(lines(id), (QStringList{u("0/0:Y2:布洛芬片:盒:2"), QStringLiteral("1/1:X9:::1"),
                                      u("2/2:Y1:阿莫西林胶囊::3")}));

    // Completed and saved at the counter, the lines count from 1.
    {
        PrescriptionRecord record(main(), false);
        record.load(id);
        // A number that was not found would start a new record, and the save below would then
        // prove nothing about the imported one.
        ASSERT_FALSE(record.isNew());
        // The reply names neither source nor type, so both are entered here, as the operator would
        // do before a save that checks the required fields.
        record.header().Edit();
        record.header().FieldByName(QStringLiteral("CFLY")).SetAsString(u("门诊"));
        record.header().FieldByName(QStringLiteral("CFLX")).SetAsString(u("西药"));
        record.header().Post();
        const RecordOutcome saved = record.save(SavePurpose::Save);
        ASSERT_TRUE(saved.done) << saved.message.toStdString() << saved.reason.toStdString();
    }
    // The save renumbers NB from 1 but leaves XH alone: the first line goes from 0/0 to 1/0, the
    // last from 2/2 to 3/2.
    EXPECT_EQ(lines(id), (QStringList{u("1/0:Y2:布洛芬片:盒:2"), QStringLiteral("2/1:X9:::1"),
                                      u("3/2:Y1:阿莫西林胶囊::3")}));

    // Fetched again: refused before the service is asked.
    responder.expectMessage(u("该处方已存在！"), Answer::Ok);
    EXPECT_EQ(FetchOnlinePrescription(nullptr, main(), QStringLiteral("A 1&2")), OnlineFetch::Exists);
    // Still the one request from the first fetch.
    EXPECT_EQ(m_server.received.size(), 1);
}

TEST_P(OnlinePrescriptionTest, AFailedFetchStoresNothing)
{
    // Keeps the case without an answer short, since that fetch ends only when the timeout runs
    // out.
    masterdata::SetConsultationTimeout(300);
    // With retcode 0 the service's own retmsg becomes the reason, so the whole text is fixed. For
    // the other two only the opening words are compared.
    const struct
    {
        const char *name;
        std::optional<QByteArray> body; // none: never answered
        const char *message;
        MatchMode mode;
    } cases[] = {
        {"refused", QByteArrayLiteral(R"({"retcode":0,"retmsg":"处方不存在"})"), "操作失败，原因：处方不存在", MatchMode::Exact},
        {"unreadable", QByteArrayLiteral("<html>busy</html>"), "操作失败，原因：", MatchMode::Contains},
        {"no answer in time", std::nullopt, "操作失败，原因：", MatchMode::Contains},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> body = c.body;
        m_server.answerer = [body](const HttpReceived &) -> std::optional<QByteArray> {
            if (!body)
                return std::nullopt;
            return LoopbackHttpServer::answer("200 OK", *body, {}, "application/json; charset=utf-8");
        };
        // A fresh responder for each case, so its one expected message cannot be met by another
        // case.
        ScriptedResponder responder;
        responder.expectMessage(u(c.message), Answer::Ok, c.mode).withCaption(u("提示："));
        EXPECT_EQ(FetchOnlinePrescription(nullptr, main(), QStringLiteral("77")), OnlineFetch::Failed);
        EXPECT_EQ(count("CFD_ZB"), 0);
        EXPECT_EQ(count("CFD_MX"), 0);
    }
}

// One bad value refuses the whole prescription, including the sound lines before it.
TEST_P(OnlinePrescriptionTest, AReplyThatIsNoSoundPrescriptionIsRefusedWhole)
{
    // Ends with a comma so that the faulty drug follows as the second one. The messages count
    // drugs from 1, hence 第2行, although stored lines count from 0.
    const QByteArray good = R"({"drugErpNo":"Y2","drugNum":2},)";
    const QByteArray longName(100000, 'a');
    const QByteArray longCode(10000, '7');
    // Several cases sit just past a limit whose accepted side is stored elsewhere: a quantity of
    // 0.00004 against 0.0001, 100000000000000 against 99999999999999.99, a doctor's name of 21
    // characters against a name of 20, and 201 lines against 200. A whole number is accepted as a
    // drug code, but 1.5 is not.
    const struct
    {
        const char *name;
        QByteArray body;
        const char *reason;
    } cases[] = {
        {"retitem missing", R"({"retcode":1})", "没有收到处方内容（retitem）"},
        {"retitem a string", withItem(R"("处方")"), "处方内容（retitem）不是对象"},
        {"retitem an array", withItem(R"([{"custName":"李四","drugList":[]}])"), "处方内容（retitem）不是对象"},
        {"drugList missing", withItem(R"({"custName":"李四"})"), "处方内容缺少药品列表（drugList）"},
        {"drugList an object", withItem(R"({"custName":"李四","drugList":{"drugErpNo":"Y2"}})"),
         "药品列表（drugList）不是数组"},
        {"lines that are no drug", prescription("1,2,3"), "药品第1行不是对象"},
        {"no drug code", prescription(good + R"({"drugNum":1})"), "药品第2行：缺少药品编码（drugErpNo）"},
        {"blank drug code", prescription(good + R"({"drugErpNo":"  ","drugNum":1})"), "药品第2行：缺少药品编码（drugErpNo）"},
        {"drug code an object", prescription(good + R"({"drugErpNo":{},"drugNum":1})"),
         "药品第2行：药品编码（drugErpNo）不是文字"},
        {"drug code a fraction", prescription(good + R"({"drugErpNo":1.5,"drugNum":1})"), "药品第2行：药品编码（drugErpNo）不是文字"},
        {"10 000-character drug code", prescription(good + R"({"drugErpNo":")" + longCode + R"(","drugNum":1})"),
         "药品第2行：药品编码（drugErpNo）超过20个字符"},
        {"negative quantity", prescription(good + R"({"drugErpNo":"Y1","drugNum":-5})"), "药品第2行：数量（drugNum）必须大于0"},
        {"zero quantity", prescription(good + R"({"drugErpNo":"Y1","drugNum":0})"), "药品第2行：数量（drugNum）必须大于0"},
        {"quantity rounding to zero", prescription(good + R"({"drugErpNo":"Y1","drugNum":0.00004})"), "药品第2行：数量（drugNum）必须大于0"},
        {"quantity NaN text", prescription(good + R"({"drugErpNo":"Y1","drugNum":"NaN"})"), "药品第2行：数量（drugNum）不是数字"},
        {"quantity an object", prescription(good + R"({"drugErpNo":"Y1","drugNum":{}})"), "药品第2行：数量（drugNum）不是数字"},
        {"quantity missing", prescription(good + R"({"drugErpNo":"Y1"})"), "药品第2行：数量（drugNum）不是数字"},
        {"quantity 1e308", prescription(good + R"({"drugErpNo":"Y1","drugNum":1e308})"), "药品第2行：数量（drugNum）超出范围"},
        {"quantity one past the column", prescription(good + R"({"drugErpNo":"Y1","drugNum":100000000000000})"),
         "药品第2行：数量（drugNum）超出范围"},
        {"100 000-character name", withItem(R"({"custName":")" + longName + R"(","drugList":[]})"),
         "姓名（custName）超过20个字符"},
        {"name an object", withItem(R"({"custName":{"x":1},"drugList":[]})"), "姓名（custName）不是文字"},
        {"age true", withItem(R"({"custAge":true,"drugList":[]})"), "年龄（custAge）不是文字"},
        {"doctor too long", withItem(R"({"pharName":"一二三四五六七八九十一二三四五六七八九十一","drugList":[]})"),
         "处方医师（pharName）超过20个字符"},
        {"time a figure", withItem(R"({"startTime":20261221,"drugList":[]})"), "开方时间（startTime）不是文字"},
        {"one line too many", manyLines(kMaxOnlinePrescriptionLines + 1), "处方的药品超过200行（共201行）"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reply(c.body);
        // The same number serves every case, because a refused fetch leaves no record that would
        // make the next one "已存在".
        expectRefused(QStringLiteral("66"), u(c.reason));
    }
}

TEST_P(OnlinePrescriptionTest, FiguresAndTextsAtTheirLimitsAreStoredAsSent)
{
    // Twenty characters outside the basic plane: forty UTF-16 units, still twenty characters.
    QString wide;
    for (int i = 0; i < 20; ++i)
        wide += QString::fromUcs4(U"\U00020000", 1);
    // Phone and second drug code come as JSON numbers and must be stored as plain digits;
    // 13800000000 is also too large for a 32-bit integer. The blanks around Y1 must go, or its
    // name would not be found.
    QByteArray item = R"({"custName":")" + wide.toUtf8() + R"(","custAge":36,"custPhone":13800000000,)"
                      R"("startTime":"not a time","drugList":[{"drugErpNo":"Y2","drugNum":2.5},)"
                      R"({"drugErpNo":10023,"drugNum":0.0001},{"drugErpNo":" Y1 ","drugNum":99999999999999.99}]})";
    reply(withItem(item));
    ScriptedResponder responder;
    responder.expectMessage(u("提取成功！"), Answer::Ok);
    // The second of slack allows for a stored time that has lost its fraction.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_EQ(FetchOnlinePrescription(nullptr, main(), QStringLiteral("55")), OnlineFetch::Imported);
    QSqlQuery h = conn().query(QStringLiteral("select XM,NL,DH,RQ from CFD_ZB where ID='tovique55'"));
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.value(0).toString(), wide);
    EXPECT_EQ(h.value(1).toString(), QStringLiteral("36"));
    EXPECT_EQ(h.value(2).toString(), QStringLiteral("13800000000"));
    EXPECT_GE(h.value(3).toDateTime(), before); // a garbled time is the time of the fetch
    h.finish();
    EXPECT_EQ(lines(QStringLiteral("tovique55")),
              (QStringList{u("0/0:Y2:布洛芬片:盒:2.5"), QStringLiteral("1/1:10023:::0.0001"),
                           u("2/2:Y1:阿莫西林胶囊::1e+14")}));
    // The list above shows this quantity rounded to 1e+14. Doubles of this size lie 1/64 apart, so
    // the exact comparison still tells it from 100000000000000.
    EXPECT_EQ(number(QStringLiteral("select ZL from CFD_MX where ID='tovique55' and NB=2")), 99999999999999.99);
}

TEST_P(OnlinePrescriptionTest, TheMostLinesAreStoredAndAHundredThousandAreRefusedQuickly)
{
    reply(manyLines(kMaxOnlinePrescriptionLines));
    {
        // The block ends this responder before expectRefused sets up its own.
        ScriptedResponder responder;
        responder.expectMessage(u("提取成功！"), Answer::Ok);
        ASSERT_EQ(FetchOnlinePrescription(nullptr, main(), QStringLiteral("200")), OnlineFetch::Imported);
    }
    EXPECT_EQ(count("CFD_MX"), kMaxOnlinePrescriptionLines);
    // Every line must have found its drug name, and NB must equal XH throughout.
    EXPECT_EQ(number(QStringLiteral("select count(*) from CFD_MX where ID='tovique200' and YPMC=? and NB=XH"),
                     {u("布洛芬片")}),
              kMaxOnlinePrescriptionLines);
    // Counting starts at 0, so 200 lines end at 199.
    EXPECT_EQ(number(QStringLiteral("select max(NB) from CFD_MX")), kMaxOnlinePrescriptionLines - 1);
    // expectRefused wants both tables empty, so the imported prescription has to go first.
    main().execute(QStringLiteral("delete from CFD_MX"));
    main().execute(QStringLiteral("delete from CFD_ZB"));

    // About 3 MB of sound JSON. The refusal names the full count of 100000, so it is the number of
    // lines that stops it, not the size of the reply.
    reply(manyLines(100000));
    QElapsedTimer clock;
    clock.start();
    expectRefused(QStringLiteral("100000"), u("处方的药品超过200行（共100000行）"));
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_P(OnlinePrescriptionTest, AHugeReplyIsCutOffEarly)
{
    // Set far above the time allowed below, so that the size limit and not the timeout has to end
    // the fetch.
    masterdata::SetConsultationTimeout(60000);
    // Widened before the shift: 512 * 2^20 is 536870912 bytes.
    constexpr qint64 k512Mb = qint64(512) << 20;
    // The filler runs inside the custName string, which is never closed, so no complete
    // prescription can be read from it.
    m_server.stream("/api/tovique/GetPrescriptionInfo",
                    LoopbackHttpServer::head("200 OK", -1, "application/json; charset=utf-8")
                        + R"({"retcode":1,"retitem":{"custName":")",
                    k512Mb, 'a');
    QElapsedTimer clock;
    clock.start();
    expectRefused(QStringLiteral("512"), u("服务器返回的内容超过"), MatchMode::Contains);
    EXPECT_LT(clock.elapsed(), 5000);
    // Counted on the server's side: at most an eighth of the 512 MB offered may have been sent
    // when the fetch gives up.
    EXPECT_LT(m_server.streamedBytes(), qint64(64) << 20);
}

TEST_P(OnlinePrescriptionTest, ARedirectToAnotherHostIsNotFollowed)
{
    LoopbackHttpServer elsewhere;
    // If this server were not listening, its empty request list at the end would prove nothing.
    ASSERT_TRUE(elsewhere.listening());
    // Would answer with a valid prescription, so a followed redirect would show up as an import.
    elsewhere.answerer = [](const HttpReceived &) -> std::optional<QByteArray> {
        return LoopbackHttpServer::answer("200 OK", prescription(R"({"drugErpNo":"Y2","drugNum":9})"), {},
                                          "application/json; charset=utf-8");
    };
    const QByteArray target = "http://localhost:" + QByteArray::number(elsewhere.port());
    // Path and query are kept, so following the redirect would also hand the prescription number
    // to the other host.
    m_server.answerer = [target](const HttpReceived &r) -> std::optional<QByteArray> {
        return LoopbackHttpServer::answer("302 Found", {}, "Location: " + target + r.path + "\r\n");
    };
    expectRefused(QStringLiteral("99"), u("服务器要求转到其他主机"), MatchMode::Contains);
    EXPECT_TRUE(elsewhere.received.isEmpty());
}

TEST_P(OnlinePrescriptionTest, ANumberTooLongForTheRecordIsRefusedBeforeTheServiceIsAsked)
{
    // A good reply is ready, so the first refusal can only come from the length of the number.
    reply(prescription(R"({"drugErpNo":"Y2","drugNum":1})"));
    ScriptedResponder responder;
    responder.expectMessage(u("处方编号不能超过23个字符！"), Answer::Ok);
    EXPECT_EQ(FetchOnlinePrescription(nullptr, main(), QString(24, QLatin1Char('1'))), OnlineFetch::Failed);
    EXPECT_TRUE(m_server.received.isEmpty());
    EXPECT_EQ(count("CFD_ZB"), 0);

    responder.expectMessage(u("提取成功！"), Answer::Ok);
    // The longest accepted number: 23 characters and the prefix of 7 make a key of 30.
    EXPECT_EQ(FetchOnlinePrescription(nullptr, main(), QString(23, QLatin1Char('1'))), OnlineFetch::Imported);
}

TEST_P(OnlinePrescriptionTest, AFailingLineTakesTheHeaderBackWithIt)
{
    // A line left behind under the number makes the second line's key collide.
    insert(QStringLiteral("CFD_MX"), {{"ID", "tovique88"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y9"}});
    // The first line is numbered 0 and goes in without conflict; the second gets 1, which is
    // taken. By then there is already a header and a line to undo.
    reply(prescription(R"({"drugErpNo":"Y2","drugNum":2},{"drugErpNo":"Y1","drugNum":1})"));
    ScriptedResponder responder;
    responder.expectMessage(u("保存处方失败！原因："), Answer::Ok, MatchMode::Contains);
    EXPECT_EQ(FetchOnlinePrescription(nullptr, main(), QStringLiteral("88")), OnlineFetch::Failed);
    EXPECT_EQ(count("CFD_ZB"), 0);
    // Only the older row remains, so the first new line was undone too. Its ZL was never set and
    // reads as 0.
    EXPECT_EQ(lines(QStringLiteral("tovique88")), QStringList{QStringLiteral("1/1:Y9:::0")});
}

TEST_P(OnlinePrescriptionTest, ALongOnlineNumberLinksToASale)
{
    reply(prescription(R"({"drugErpNo":"Y1","drugNum":2})"));
    ScriptedResponder responder;
    responder.expectMessage(u("提取成功！"), Answer::Ok);
    ASSERT_EQ(FetchOnlinePrescription(nullptr, main(), QStringLiteral("202612270001")), OnlineFetch::Imported);
    const QString id = QStringLiteral("tovique202612270001");
    // Sets directly the state and the SH flag that a passing review decision stores.
    main().execute(QStringLiteral("update CFD_ZB set SFZT='4',SH='T' where ID=?"), {id});

    // The slip stays open after this save, so the link and the second save below work on the same
    // sale.
    const QString sale = saveSlip({sales::testing::SlipLine{.quantity = 1}});
    sales::PrescriptionLink request;
    request.number = id;
    // The department under which the fetch stored the prescription, taken from the operator.
    request.owningDepartment = QStringLiteral("01");
    request.businessDate = QDate(2026, 12, 21);
    sales::LineSurcharges carried;
    ASSERT_TRUE(sales::LinkPrescription(slip(), request, carried).linked);
    // The link is read back from the database, so the slip has to be saved again first.
    const documents::Outcome saved = slip().save(documents::SaveMode::Button);
    ASSERT_TRUE(saved.done()) << saved.text.toStdString();
    // The key of 19 characters must arrive in the sale uncut.
    EXPECT_EQ(text(QStringLiteral("select ID_CFD from XSD_ZB where ID=?"), {sale}), id);
}

// Parameterized tests run only once they are instantiated; this does it for the database engines.
LUMORA_INSTANTIATE_ENGINES(OnlinePrescriptionTest);

} // namespace
