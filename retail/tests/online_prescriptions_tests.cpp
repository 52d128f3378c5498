/*
 * Runs the fetch of an online prescription end to end, with a loopback HTTP server in the place of
 * the service and a scripted responder answering the message boxes. A test first sets the server's
 * reply, then calls FetchOnlinePrescription, and reads the header (CFD_ZB) and lines (CFD_MX) back
 * from the database. Besides the plain import it covers a repeated number, failed answers, a
 * failure halfway through storing, and the later link from a sale to the fetched prescription.
 */
#include "retail/online_prescriptions.h"
#include "retail/prescription_record.h"

#include "core/session/session.h"
#include "masterdata/drug_upload.h"
#include "sales/prescriptions.h"
#include "sales/tests/slip_fixture.h"
#include "testing/loopback_http.h"
#include "testing/responder.h"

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

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

class OnlinePrescriptionTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // A skip or a fatal failure in the base ends only the base's function, so without this
        // check the set-up would go on with a half-prepared fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Settings().ServiceAppId = QStringLiteral("C01");
        // The service address comes from the ini file, so it has to point at the loopback server
        // before the first fetch.
        core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("ToviqueUrl"), m_server.url(QString()));
        core::Session().OperatorName = u("王芳");
        core::Session().OperatorDept = QStringLiteral("01");
        // Y2 has both a name and a unit, so a fetched line can show that the two are filled in
        // from the drug table.
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", u("布洛芬片")}, {"GG", "0.1g*24"}, {"JXMC", u("片剂")},
                                         {"CDMC", u("浙江")}, {"SCCJ", u("某药厂")}, {"JLDW", u("盒")}, {"CB_FLAG", "A"},
                                         {"QY_FLAG", "T"}});
    }
    void TearDown() override
    {
        // The timeout is held outside the fixture, and one test sets it to 300; without this reset
        // that value would carry over into later tests.
        masterdata::SetConsultationTimeout(0);
        SlipTest::TearDown();
    }

    void reply(const QByteArray &body)
    {
        // The body is captured by value because the server calls the answerer later, when the
        // argument may be gone.
        m_server.answerer = [body](const HttpReceived &) -> std::optional<QByteArray> {
            return LoopbackHttpServer::answer("200 OK", body, {}, "application/json; charset=utf-8");
        };
    }
    // Takes the drugs as bare JSON objects separated by commas, without brackets; the tail closes
    // the drug list, the item and the whole answer.
    static QByteArray prescription(const QByteArray &drugs)
    {
        return QByteArrayLiteral(R"({"retcode":1,"retmsg":"","retitem":{"custName":"李四","custSex":"男","custAge":36,)"
                                 R"("custPhone":"13800000000","pharmAdvice":"上呼吸道感染","pharName":"赵医生",)"
                                 R"("startTime":"2026-12-21 09:30:00","drugList":[)")
            + drugs + "]}}";
    }
    int count(const char *table)
    {
        // A table name cannot be a bound value, so it is put into the text; pass only literals.
        return int(number(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))));
    }
    // Lines as NB/XH:YPBM:YPMC:JLDW:ZL.
    QStringList lines(const QString &id)
    {
        // A row with NB 1, XH 0, Y2, its name, its unit and quantity 2 gives "1/0:Y2:布洛芬片:盒:2". A
        // null text comes out empty and a null quantity as 0, so missing values show in the
        // comparison.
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

    // Each test gets a new fixture and so a new server, which lets the tests count received
    // requests from zero.
    LoopbackHttpServer m_server;
};

TEST_P(OnlinePrescriptionTest, AFetchedPrescriptionIsStoredWithItsLinesFromZero)
{
    // The three drugs stand for three cases: Y2 with name and unit, X9 unknown to the drug table,
    // and Y1 with a name but no unit.
    reply(prescription(R"({"drugErpNo":"Y2","drugNum":2},{"drugErpNo":"X9","drugNum":1},{"drugErpNo":"Y1","drugNum":3})"));
    ScriptedResponder responder;
    responder.expectMessage(u("提取成功！"), Answer::Ok).withCaption(u("提示"));
    // The number goes encoded: a "&" or a space in it never splits the query.
    EXPECT_EQ(FetchOnlinePrescription(nullptr, main(), QStringLiteral(" A 1&2 ")), OnlineFetch::Imported);

    ASSERT_EQ(m_server.received.size(), 1);
    const HttpReceived &r = m_server.received.first();
    EXPECT_EQ(r.method, QByteArray("GET"));
    ASSERT_TRUE(r.path.startsWith("/api/tovique/GetPrescriptionInfo?")) << r.path.constData();
    // The outer blanks are trimmed, the inner one becomes %20 and the "&" becomes %26. The bare
    // "&" at the end of the expected text shows that the number stops there and the next parameter
    // begins.
    EXPECT_TRUE(r.path.contains("id=A%201%262&")) << r.path.constData();
    const QUrlQuery query(QString::fromUtf8(r.path.mid(r.path.indexOf('?') + 1)));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded), QStringLiteral("A 1&2"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("company_id")), QStringLiteral("C01"));

    // The stored key is "tovique" followed by the trimmed number, decoded again.
    const QString id = QStringLiteral("toviqueA 1&2");
    QSqlQuery h = conn().query(QStringLiteral("select XM,XB,NL,DH,ZDJG,CFYS,RQ,SFZT,ZDR,BMBM,BMMC,YJ,SH,YY from CFD_ZB where ID=?"),
                               {id});
    ASSERT_TRUE(h.next());
    const QStringList expected{u("李四"), u("男"),  QStringLiteral("36"), QStringLiteral("13800000000"), u("上呼吸道感染"),
                               u("赵医生")};
    // The first six columns of the select stand in the same order as the expected list; the index
    // in the message tells which one differs.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(h.value(i).toString(), expected[i]) << i;
    EXPECT_EQ(h.value(6).toDateTime(), QDateTime(QDate(2026, 12, 21), QTime(9, 30)));
    EXPECT_EQ(h.value(7).toString(), QStringLiteral("1"));
    EXPECT_EQ(h.value(8).toString(), u("王芳"));
    EXPECT_EQ(h.value(9).toString(), QStringLiteral("01"));
    EXPECT_EQ(h.value(10).toString(), u("总部"));
    EXPECT_EQ(h.value(11).toString(), QStringLiteral("F"));
    EXPECT_EQ(h.value(12).toString(), QStringLiteral("F"));
    // Null, empty and "F" all count as not set here.
    EXPECT_TRUE(h.value(13).toString().isEmpty() || h.value(13).toString() == QStringLiteral("F"));
    h.finish(); // an open read would keep SQLite's old snapshot on this connection
    // An unknown drug still gives its line, without names.
    EXPECT_EQ(lines(id), (QStringList{u("0/0:Y2:布洛芬片:盒:2"), QStringLiteral("1/1:X9:::1"),
                                      u("2/2:Y1:阿莫西林胶囊::3")}));

    // Completed and saved at the counter, the lines count from 1.
    {
        PrescriptionRecord record(main(), false);
        record.load(id);
        ASSERT_FALSE(record.isNew());
        record.header().Edit();
        record.header().FieldByName(QStringLiteral("CFLY")).SetAsString(u("门诊"));
        record.header().FieldByName(QStringLiteral("CFLX")).SetAsString(u("西药"));
        record.header().Post();
        const RecordOutcome saved = record.save(SavePurpose::Save);
        ASSERT_TRUE(saved.done) << saved.message.toStdString() << saved.reason.toStdString();
    }
    // Saving moves NB from 0, 1, 2 to 1, 2, 3, while XH keeps the values the fetch gave it.
    EXPECT_EQ(lines(id), (QStringList{u("1/0:Y2:布洛芬片:盒:2"), QStringLiteral("2/1:X9:::1"),
                                      u("3/2:Y1:阿莫西林胶囊::3")}));

    // Fetched again: refused before the service is asked.
    responder.expectMessage(u("该处方已存在！"), Answer::Ok);
    // Without the outer blanks the number still leads to the same key, so it counts as a
    // duplicate. The request count staying at 1 shows that the check comes before the call.
    EXPECT_EQ(FetchOnlinePrescription(nullptr, main(), QStringLiteral("A 1&2")), OnlineFetch::Exists);
    EXPECT_EQ(m_server.received.size(), 1);
}

TEST_P(OnlinePrescriptionTest, AFailedFetchStoresNothing)
{
    // Shortened so that the case without an answer ends quickly.
    masterdata::SetConsultationTimeout(300);
    const struct
    {
        // The text is compared exactly only where the service itself gives the reason; for the
        // other two the wording after the prefix is left open.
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
        // The answerer lives in the server, which outlasts the case table, so it needs a copy of
        // its own.
        const std::optional<QByteArray> body = c.body;
        m_server.answerer = [body](const HttpReceived &) -> std::optional<QByteArray> {
            if (!body)
                return std::nullopt;
            return LoopbackHttpServer::answer("200 OK", *body, {}, "application/json; charset=utf-8");
        };
        ScriptedResponder responder;
        // The caption ends in a full-width colon here, unlike the one after a successful fetch.
        responder.expectMessage(u(c.message), Answer::Ok, c.mode).withCaption(u("提示："));
        EXPECT_EQ(FetchOnlinePrescription(nullptr, main(), QStringLiteral("77")), OnlineFetch::Failed);
        EXPECT_EQ(count("CFD_ZB"), 0);
        EXPECT_EQ(count("CFD_MX"), 0);
    }
}

TEST_P(OnlinePrescriptionTest, AFailingLineTakesTheHeaderBackWithIt)
{
    // A line left behind under the number makes the second line's key collide.
    insert(QStringLiteral("CFD_MX"), {{"ID", "tovique88"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y9"}});
    reply(prescription(R"({"drugErpNo":"Y2","drugNum":2},{"drugErpNo":"Y1","drugNum":1})"));
    ScriptedResponder responder;
    responder.expectMessage(u("保存处方失败！原因："), Answer::Ok, MatchMode::Contains);
    EXPECT_EQ(FetchOnlinePrescription(nullptr, main(), QStringLiteral("88")), OnlineFetch::Failed);
    EXPECT_EQ(count("CFD_ZB"), 0);
    // The older row survives untouched and the new Y2 line is gone with the header.
    EXPECT_EQ(lines(QStringLiteral("tovique88")), QStringList{QStringLiteral("1/1:Y9:::0")});
}

TEST_P(OnlinePrescriptionTest, ALongOnlineNumberLinksToASale)
{
    reply(prescription(R"({"drugErpNo":"Y1","drugNum":2})"));
    ScriptedResponder responder;
    responder.expectMessage(u("提取成功！"), Answer::Ok);
    ASSERT_EQ(FetchOnlinePrescription(nullptr, main(), QStringLiteral("202612270001")), OnlineFetch::Imported);
    // With its prefix the key is 7 + 12 = 19 characters long, and it has to fit both the
    // prescription and the sale.
    const QString id = QStringLiteral("tovique202612270001");
    // Sets the reviewed state directly, the same "4" and "T" that a pharmacist's pass stores, so
    // that the link can be tried without the review.
    main().execute(QStringLiteral("update CFD_ZB set SFZT='4',SH='T' where ID=?"), {id});

    const QString sale = saveSlip({sales::testing::SlipLine{.quantity = 1}});
    sales::PrescriptionLink request;
    request.number = id;
    request.owningDepartment = QStringLiteral("01");
    request.businessDate = QDate(2026, 12, 21);
    sales::LineSurcharges carried;
    // The link works on the open slip; the sale's row is checked after the slip is saved again.
    ASSERT_TRUE(sales::LinkPrescription(slip(), request, carried).linked);
    const documents::Outcome saved = slip().save(documents::SaveMode::Button);
    ASSERT_TRUE(saved.done()) << saved.text.toStdString();
    // Comparing the whole key shows that nothing of it was cut off on the way.
    EXPECT_EQ(text(QStringLiteral("select ID_CFD from XSD_ZB where ID=?"), {sale}), id);
}

LUMORA_INSTANTIATE_ENGINES(OnlinePrescriptionTest);

} // namespace
