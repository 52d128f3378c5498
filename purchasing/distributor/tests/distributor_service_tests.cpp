/*
 * Runs the distributor client against a fake peer on loopback and checks both halves of each call:
 * the request the peer received and the result handed to the caller. The address test is a plain
 * TEST without the peer; the others share a fixture that prepares a customer number, three drugs
 * and an order header. A test sets peer.answerer, calls the client, then reads peer.received,
 * which grows through the test unless it is cleared. The base address, port and time-out are
 * process-wide, so a test that changes the port must build the address again.
 */
#include "purchasing/distributor/tests/distributor_fixture.h"

#include "platform/db/dataset.h"
#include "testing/responder.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpServer>

using namespace lumora;
using namespace lumora::purchasing;
using namespace lumora::purchasing::testing;
using lumora::db::Dataset;
using lumora::db::FieldType;
using lumora::testing::ScriptedResponder;
using lumora::ui::Answer;

namespace {

// ---- the base address ---------------------------------------------------------------------------

TEST(DistributorAddress, SchemeAndPort)
{
    struct Case
    {
        const char *address, *url;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"192.168.1.20", "http://192.168.1.20:9119/"},
        {" erp.example.com ", "http://erp.example.com:9119/"},
        {"http://erp.example.com", "http://erp.example.com:9119/"},
        {"HTTP://Erp.Example.com", "HTTP://Erp.Example.com:9119/"},
        {"https://erp.example.com", "https://erp.example.com:9119/"},
        {"Https://erp.example.com", "Https://erp.example.com:9119/"},
        // Only a leading scheme counts.
        {"erp/http://x", "http://erp/http://x:9119/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BuildDistributorServiceUrl(QString::fromUtf8(c.address)), QString::fromUtf8(c.url)) << c.address;

    // Settings and the built address outlive this test, so both are set here and cleared again at
    // the end. With an empty ServerAddr the load returns false and leaves the base address empty
    // as well.
    core::Settings().DistributorServerAddr.clear();
    EXPECT_FALSE(LoadSKServerURL());
    EXPECT_TRUE(DistributorServiceUrl().isEmpty());
    core::Settings().DistributorServerAddr = QStringLiteral("10.0.0.8");
    EXPECT_TRUE(LoadSKServerURL());
    EXPECT_EQ(DistributorServiceUrl(), QStringLiteral("http://10.0.0.8:9119/"));
    SetDistributorServiceUrl({});
    core::Settings().DistributorServerAddr.clear();
}

// ---- the order ----------------------------------------------------------------------------------

class DistributorServiceTest : public DistributorTest
{
protected:
    void SetUp() override
    {
        DistributorTest::SetUp();
        // A skip or a failed ASSERT in the base SetUp returns only from that function, so it has
        // to be asked again here; without the check the inserts below would run on a fixture that
        // is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Department 01 is the one the header names, and KH-7 has to come back as dwbh in
        // requests. Y2 is stored with a null SKBM, which makes it the unmapped drug between two
        // mapped ones.
        customerNumber(QStringLiteral("01"), QStringLiteral("KH-7"));
        drug(QStringLiteral("Y1"), QStringLiteral("SP01"));
        drug(QStringLiteral("Y2"), {});
        drug(QStringLiteral("Y3"), QStringLiteral("SP03"));

        for (const char *name : {"ID", "BMBM", "BMMC", "JBRBM", "JBRMC", "ZDR"})
            header.AddField(QLatin1String(name), FieldType::String, 30);
        header.AddField(QStringLiteral("RQ"), FieldType::DateTime);
        header.CreateDataSet();
        header.Append();
        header.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("DHD0001"));
        header.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
        header.FieldByName(QStringLiteral("BMMC")).SetAsString(u("总部"));
        header.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0007"));
        header.FieldByName(QStringLiteral("JBRMC")).SetAsString(u("李采购"));
        header.FieldByName(QStringLiteral("ZDR")).SetAsString(u("王制单"));
        // A null QTime beside a valid date becomes midnight; the request carries only the day,
        // "2026-12-21".
        header.FieldByName(QStringLiteral("RQ")).SetAsDateTime(QDateTime(QDate(2026, 12, 21), QTime()));
        header.Post();

        lines.AddField(QStringLiteral("XH"), FieldType::Integer);
        lines.AddField(QStringLiteral("YPBM"), FieldType::String, 20);
        lines.AddField(QStringLiteral("SL"), FieldType::Float, 12, 4);
        lines.CreateDataSet();
    }

    // The key goes into XH, which the service later sees as both dj_sn and dj_sort.
    void line(int key, const QString &drugCode, double quantity)
    {
        lines.Append();
        lines.FieldByName(QStringLiteral("XH")).SetAsInteger(key);
        lines.FieldByName(QStringLiteral("YPBM")).SetAsString(drugCode);
        lines.FieldByName(QStringLiteral("SL")).SetAsFloat(quantity);
        lines.Post();
    }

    // GoogleTest builds a new fixture object for each test, so every test starts with one header
    // row and no lines.
    Dataset header, lines;
};

TEST_P(DistributorServiceTest, OrderRequestCarriesTheHeaderAndOnlyMappedLines)
{
    // The keys have gaps so that a row number cannot pass for XH: Y3 is the second row sent but
    // must carry 8.
    line(3, QStringLiteral("Y1"), 10);
    line(5, QStringLiteral("Y2"), 4);
    line(8, QStringLiteral("Y3"), 2.5);
    // Gives the cursor a known place before the call. The save has to walk all lines, and the
    // RecNo check afterwards shows that it went back.
    lines.SetRecNo(2);
    peer.answerer = [](const Received &) -> std::optional<QByteArray> {
        return httpOk(json(QJsonObject{{"code", 1}, {"message", "ok"}}));
    };
    QString message;
    ASSERT_TRUE(SKSaveOrder(header, lines, message));
    EXPECT_EQ(message, QStringLiteral("ok"));
    EXPECT_EQ(lines.RecNo(), 2) << "the caller's line stays current";

    ASSERT_EQ(peer.received.size(), 1);
    const Received &sent = peer.received[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/webService/ExecSave");
    // Indented, with Chinese text as it is.
    EXPECT_TRUE(sent.body.contains("\n    \"")) << sent.body.constData();
    EXPECT_TRUE(sent.body.contains(u("\"否\"").toUtf8()));
    const QJsonObject request = requestOf(sent);
    // Several keys repeat one header field: duifbsh, bendian and ywbmid are BMBM, while rq and
    // ydhrq are both RQ. dwbh is not in the header; it is looked up in BM_BM through the
    // department.
    const QJsonObject expected{
        {"action", "Save_SK_DHD"}, {"djbh", "DHD0001"},  {"duifbsh", "01"},     {"rq", "2026-12-21"},
        {"bm", u("总部")},          {"ywy", u("李采购")},   {"username", u("王制单")}, {"ydhrq", "2026-12-21"},
        {"bendian", "01"},         {"ywbmid", "01"},      {"ywyid", "0007"},    {"is_zx", u("否")},
        {"dwbh", "KH-7"},
    };
    // Walks the expected keys only, so further keys of the request, such as rows, do not fail the
    // comparison.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(request.value(it.key()), it.value()) << it.key().toStdString();
    const QJsonArray rows = request.value("rows").toArray();
    ASSERT_EQ(rows.size(), 2);
    // Rows are compared as whole objects, so an extra key would fail. Numbers travel as text
    // without padding: 10 is sent as "10" and 2.5 as "2.5".
    EXPECT_EQ(rows[0].toObject(), (QJsonObject{{"djbh", "DHD0001"}, {"dj_sn", "3"}, {"spid", "SP01"}, {"shl", "10"},
                                               {"dj_sort", "3"}}));
    EXPECT_EQ(rows[1].toObject(), (QJsonObject{{"djbh", "DHD0001"}, {"dj_sn", "8"}, {"spid", "SP03"}, {"shl", "2.5"},
                                               {"dj_sort", "8"}}));

    // An order of unmapped drugs alone still goes, with no rows.
    lines.First();
    // Y1 and Y3 must be gone before Y2 is added, or their rows would be sent again and the list
    // would not be empty.
    while (!lines.IsEmpty())
        lines.Delete();
    line(1, QStringLiteral("Y2"), 1);
    ASSERT_TRUE(SKSaveOrder(header, lines, message));
    ASSERT_EQ(peer.received.size(), 2);
    // toArray() gives an empty array for a missing value too, so isArray() is what proves that
    // rows was really sent.
    EXPECT_TRUE(requestOf(peer.received[1]).value("rows").isArray());
    EXPECT_TRUE(requestOf(peer.received[1]).value("rows").toArray().isEmpty());
}

TEST_P(DistributorServiceTest, SubmissionOutcomes)
{
    line(1, QStringLiteral("Y1"), 10);
    struct Case
    {
        const char *name;
        std::optional<QByteArray> answer; // nullopt: the peer never answers
        bool saved;
        QString shown;
        // Contains is used for the reply that is not JSON, where the text after the prefix is the
        // parser's own.
        lumora::testing::MatchMode mode = lumora::testing::MatchMode::Exact;
    };
    // A code of "1" as text is accepted like the number 1, even with an empty message. An error
    // status and a peer that stays silent end in the same text, because both reach the caller as
    // an empty reply.
    const std::vector<Case> cases = {
        {"saved", httpOk(json(QJsonObject{{"code", 1}, {"message", u("保存成功")}})), true, u("提交成功！")},
        {"refused", httpOk(json(QJsonObject{{"code", 0}, {"message", u("客户资料未审核")}})), false,
         u("提交失败！原因：客户资料未审核")},
        {"code as text", httpOk(R"({"code":"1","message":""})"), true, u("提交成功！")},
        {"not JSON", httpOk("<html>busy</html>"), false, u("提交失败！原因："), lumora::testing::MatchMode::Contains},
        {"error status", httpFailure(), false, u("提交失败！原因：网络不通")},
        {"no answer", std::nullopt, false, u("提交失败！原因：网络不通")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.answerer = [&c](const Received &) { return c.answer; };
        ScriptedResponder responder;
        responder.expectMessage(c.shown, Answer::Ok, c.mode).withCaption(u("提示："));
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(SKSubmitOrder(header, lines), c.saved);
        // With the 400 ms time-out the limit is 2400 ms, well under the 15 s default, so the
        // silent peer also shows that the shortened time-out is in force.
        EXPECT_LT(clock.elapsed(), kTestTimeoutMs + 2000);
    }
    // The parser's reason is not left empty.
    peer.answerer = [](const Received &) { return std::optional<QByteArray>(httpOk("<html>busy</html>")); };
    QString message;
    EXPECT_FALSE(SKSaveOrder(header, lines, message));
    EXPECT_FALSE(message.isEmpty());

    // No server at all.
    QTcpServer closed;
    // Listening without a port number lets the system choose a free one; closing the server then
    // leaves a port on which nobody answers.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    SetDistributorPortForTests(port);
    // The port only enters addresses built after it is set. Without this second load the request
    // would still go to the fake peer.
    ASSERT_TRUE(LoadSKServerURL());
    EXPECT_FALSE(SKSaveOrder(header, lines, message));
    EXPECT_EQ(message, u("网络不通"));
    // And with the link off nothing is sent.
    const auto before = peer.received.size();
    SetDistributorServiceUrl({});
    EXPECT_FALSE(SKSaveOrder(header, lines, message));
    EXPECT_EQ(message, u("网络不通"));
    EXPECT_EQ(peer.received.size(), before);
}

// ---- the distributor's stock --------------------------------------------------------------------

TEST_P(DistributorServiceTest, UpstreamStock)
{
    drug(QStringLiteral("Y4"), QStringLiteral("O'K"));
    // The handler holds this by reference, so each later assignment changes the next reply. A null
    // array means no answer at all, whereas an empty one that is not null would be sent as an
    // empty body.
    QByteArray answer = "25";
    peer.answerer = [&answer](const Received &) -> std::optional<QByteArray> {
        if (answer.isNull())
            return std::nullopt;
        return httpOk(answer);
    };
    // Starts as true so that the next check proves the flag is written even when no call is made.
    bool failed = true;
    EXPECT_EQ(SKGetUpstreamStock(QStringLiteral("Y2"), &failed), -1);
    EXPECT_FALSE(failed);
    // NONE has no row in BM_YP, while Y2 has one without SKBM; both give -1. The flag pointer may
    // be left out.
    EXPECT_EQ(SKGetUpstreamStock(QStringLiteral("NONE")), -1);
    EXPECT_TRUE(peer.received.isEmpty()) << "an unmapped drug never reaches the service";

    EXPECT_EQ(SKGetUpstreamStock(QStringLiteral("Y1"), &failed), 25);
    EXPECT_FALSE(failed);
    ASSERT_EQ(peer.received.size(), 1);
    EXPECT_EQ(peer.received[0].path, "/webService/GetString");
    EXPECT_EQ(requestOf(peer.received[0]),
              (QJsonObject{{"action", "Get_Table_Recorders"}, {"table", "hwspgx"}, {"limit", "spid='SP01'"}}));

    // A quote inside the id cannot end the peer's text value.
    answer = " 7.5\r\n";
    // Blanks and line ends around the number are tolerated: " 7.5\r\n" is read as 7.5.
    EXPECT_EQ(SKGetUpstreamStock(QStringLiteral("Y4")), 7.5);
    EXPECT_EQ(requestOf(peer.received.last()).value("limit").toString(), QStringLiteral("spid='O''K'"));

    // Text that is no number and a missing answer both return 0; only the flag tells them apart,
    // false here and true for the null answer below.
    answer = "n/a";
    EXPECT_EQ(SKGetUpstreamStock(QStringLiteral("Y1"), &failed), 0);
    EXPECT_FALSE(failed);
    answer = QByteArray();
    EXPECT_EQ(SKGetUpstreamStock(QStringLiteral("Y1"), &failed), 0);
    EXPECT_TRUE(failed);
}

// ---- bills and tables ---------------------------------------------------------------------------

TEST_P(DistributorServiceTest, BillsAndBillLinesAskForTheirFilters)
{
    const QByteArray bills = R"([{"djbh":"CK01","rq":"2026-12-20"}])";
    peer.answerer = [&bills](const Received &) -> std::optional<QByteArray> { return httpOk(bills); };
    // Filled beforehand so that a routine which left the caller's string alone would be noticed.
    QString reply = QStringLiteral("stale");
    SKGetOutboundBills(QStringLiteral("01"), QStringLiteral("2026-12-01"), QStringLiteral("2026-12-21"), reply);
    EXPECT_EQ(reply, QString::fromUtf8(bills)) << "handed back as the peer sent it";
    ASSERT_EQ(peer.received.size(), 1);
    EXPECT_EQ(peer.received[0].path, "/webService/GetAll");
    EXPECT_EQ(requestOf(peer.received[0]),
              (QJsonObject{{"action", "GetAll_Table"},
                           {"table", "pf_ckhz"},
                           {"limit", "dwbh='KH-7' and rq between '2026-12-01' and '2026-12-21'"},
                           {"listFields", "djbh,rq"},
                           {"orderFields", ""}}));

    // A department without a customer number asks for an empty one.
    insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", u("门店")}});
    // An unset customer number still produces a request, with dwbh='' in the filter. Equal dates
    // are passed through as a range of one day.
    SKGetOutboundBills(QStringLiteral("02"), QStringLiteral("2026-12-01"), QStringLiteral("2026-12-01"), reply);
    EXPECT_EQ(requestOf(peer.received.last()).value("limit").toString(),
              QStringLiteral("dwbh='' and rq between '2026-12-01' and '2026-12-01'"));

    SKGetOutboundLines(QStringLiteral("CK'01"), reply);
    EXPECT_EQ(requestOf(peer.received.last()),
              (QJsonObject{{"action", "GetAll_Table"},
                           {"table", "pf_ckmx"},
                           {"limit", "djbh='CK''01'"},
                           {"listFields", "spid,pihao,baozhiqi,sxrq,shl,dj,hshj,koul,je,shlv,she,hsje"},
                           {"orderFields", "dj_sort"}}));

    peer.answerer = [](const Received &) -> std::optional<QByteArray> { return httpFailure(); };
    // reply still holds the text of the call before, so the check shows that a failure empties it.
    SKGetOutboundLines(QStringLiteral("CK01"), reply);
    EXPECT_TRUE(reply.isEmpty());
}

TEST_P(DistributorServiceTest, OnePage)
{
    QByteArray answer = R"({"total":23,"rows":[{"spid":"S1"},{"spid":"S2"}]})";
    peer.answerer = [&answer](const Received &) -> std::optional<QByteArray> { return httpOk(answer); };
    // A value the peer never sends, so 23 can only have come from the reply. It is the table's
    // total, not the count of the two rows on this page.
    int total = -5;
    QString rows = QStringLiteral("stale");
    SKGetPageTable(QStringLiteral("spkfk"), {}, {}, QStringLiteral("spid"), 20, 10, total, rows);
    EXPECT_EQ(total, 23);
    // Compared after parsing, so the spacing of the JSON text handed back does not matter.
    EXPECT_EQ(QJsonDocument::fromJson(rows.toUtf8()).array(),
              (QJsonArray{QJsonObject{{"spid", "S1"}}, QJsonObject{{"spid", "S2"}}}));
    EXPECT_EQ(peer.received[0].path, "/webService/GetPage");
    EXPECT_EQ(requestOf(peer.received[0]),
              (QJsonObject{{"action", "GetPage_Table"},
                           {"table", "spkfk"},
                           {"limit", ""},
                           {"listFields", ""},
                           {"orderFields", "spid"},
                           {"startRecord", 20},
                           {"maxRecords", 10}}));

    // Covers an unreadable and an empty reply: total keeps the caller's 23, while the stale rows
    // text is cleared.
    for (const QByteArray &failing : {QByteArray("not json"), QByteArray()}) {
        answer = failing;
        total = 23;
        rows = QStringLiteral("stale");
        SKGetPageTable(QStringLiteral("spkfk"), {}, {}, QStringLiteral("spid"), 0, 10, total, rows);
        EXPECT_EQ(total, 23);
        EXPECT_TRUE(rows.isEmpty());
    }
}

// ---- the paged reading --------------------------------------------------------------------------

TEST_P(DistributorServiceTest, PagedReading)
{
    // With 10 rows a page, 23 rows make pages starting at 0, 10 and 20 that hold 10, 10 and 3
    // rows.
    constexpr int kRows = 23;
    struct Case
    {
        const char *name;
        int failingStart;   // the page that fails, -1 none
        int failures;       // how often it fails before it answers
        int stopAfterPages; // the handler stops after this many pages, 0 never
        SKPagedReading::End end;
        int received;
        int requests;
    };
    // Requests include the repeats. Three failures on the second page cost 3 pages + 3 repeats =
    // 6; when it keeps failing, the count is the first page, one try and three repeats = 5. The
    // first page is not asked again, so its failure costs a single request.
    const Case cases[] = {
        {"all pages", -1, 0, 0, SKPagedReading::End::Complete, 23, 3},
        {"a page failing three times is still read", 10, 3, 0, SKPagedReading::End::Complete, 23, 6},
        {"a page failing four times stops the reading", 10, 100, 0, SKPagedReading::End::PageFailed, 10, 5},
        {"an empty first answer ends at once", 0, 100, 0, SKPagedReading::End::NoAnswer, 0, 1},
        {"the handler stops", -1, 0, 1, SKPagedReading::End::Stopped, 10, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The peer is shared by all cases, so its list is emptied to count the requests of this
        // case alone.
        peer.received.clear();
        int failuresLeft = c.failures;
        // Captures locals of this loop pass by reference, so the handler must be replaced before
        // any request after the pass; the next case and the empty-table check below both do so.
        peer.answerer = [&](const Received &r) -> std::optional<QByteArray> {
            const QJsonObject request = requestOf(r);
            const int start = request.value("startRecord").toInt();
            if (start == c.failingStart && failuresLeft > 0) {
                --failuresLeft;
                return httpFailure();
            }
            QJsonArray rows;
            // The upper bound cuts the last page short: from 20 it ends at 23 rather than 30,
            // giving S20 to S22.
            for (int i = start; i < std::min(kRows, start + request.value("maxRecords").toInt()); ++i)
                rows.append(QJsonObject{{"spid", QStringLiteral("S%1").arg(i)}});
            return httpOk(json(QJsonObject{{"total", kRows}, {"rows", rows}}));
        };
        QStringList ids;
        int pages = 0;
        const SKPagedReading reading =
            SKReadPages(QStringLiteral("spkfk"), QStringLiteral("spid"), 10, [&](const QJsonArray &rows, int) {
                for (const QJsonValue &row : rows)
                    ids << row.toObject().value("spid").toString();
                // Zero short-circuits and always goes on. With 1, pages becomes 1, 1 < 1 is false,
                // and the reading stops after its first page.
                return c.stopAfterPages == 0 || ++pages < c.stopAfterPages;
            });
        EXPECT_EQ(reading.end, c.end);
        EXPECT_EQ(reading.received, c.received);
        // Also holds for the stopped case: the page on which the handler says stop has been
        // delivered and counts as received.
        EXPECT_EQ(int(ids.size()), c.received);
        EXPECT_EQ(int(peer.received.size()), c.requests);
        // Ids run from S0, so 23 rows end in S22 and 10 rows in S9. The guard is needed because
        // last() must not be called on an empty list.
        if (c.received > 0)
            EXPECT_EQ(ids.last(), QStringLiteral("S%1").arg(c.received - 1)) << "no page read twice";
        const bool failed = c.end == SKPagedReading::End::PageFailed || c.end == SKPagedReading::End::NoAnswer;
        EXPECT_EQ(reading.message.isEmpty(), !failed);
    }

    // A table without rows is complete at once.
    peer.answerer = [](const Received &) -> std::optional<QByteArray> { return httpOk(R"({"total":0,"rows":[]})"); };
    int calls = 0;
    const SKPagedReading empty = SKReadPages(QStringLiteral("spkfk"), QStringLiteral("spid"), 10, [&](const QJsonArray &, int) {
        ++calls;
        return true;
    });
    // A total of 0 in a readable reply is Complete, not NoAnswer, and the row handler is not
    // called for it.
    EXPECT_EQ(empty.end, SKPagedReading::End::Complete);
    EXPECT_EQ(calls, 0);
}

// TEST_P bodies run only for parameters that an instantiation supplies, so a new TEST_P fixture in
// this suite needs one of its own.
LUMORA_INSTANTIATE_ENGINES(DistributorServiceTest);

} // namespace
