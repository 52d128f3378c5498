/*
 * Exercises the catalogue check, the supplier list of a drug, the insurance code picker and the
 * paged catalogue upload. The first three work on rows that the tests insert themselves; the
 * upload talks to a loopback HTTP server whose answers each test sets and whose received requests
 * are examined afterwards. Message boxes are answered by a ScriptedResponder, so its expectations
 * have to be in place before the call that shows them. The tests are parameterised and run for the
 * engines instantiated at the end.
 */
#include "masterdata/drugs/drug_check.h"
#include "masterdata/drugs/drug_upload.h"
#include "masterdata/drugs/insurance_code_picker.h"

#include "masterdata/drugs/tests/drug_side_fixture.h"
#include "testing/loopback_http.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QTextEdit>
#include <QUrlQuery>

namespace lumora::masterdata {
namespace {

using ::lumora::testing::HttpReceived;
using ::lumora::testing::LoopbackHttpServer;
using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using testing::u;
using ui::Answer;

class DrugCheckTest : public testing::DrugSideTest
{
protected:
    // XH is 1 in every row, so the tests keep their lines apart by giving each an ID of its own.
    void line(const QString &table, const QString &id, const QString &drug, const QString &name)
    {
        insert(table, {{QStringLiteral("ID"), id}, {QStringLiteral("XH"), 1}, {QStringLiteral("YPBM"), drug},
                       {QStringLiteral("YPMC"), name}});
    }
    // The report heads its sections with these names, so the expected headings are built from the
    // same table instead of being spelled out.
    QString displayName(const QString &table)
    {
        return value(QStringLiteral("select DisplayName from GG_TB_ZB where TableName=?"), {table});
    }
};

TEST_P(DrugCheckTest, ReportsMissingCodesAndSharedBarcodes)
{
    // X9 is not in the catalogue and must be reported; 0001 on the next line is, and must not be.
    line(QStringLiteral("RKD_MX"), QStringLiteral("R1"), QStringLiteral("X9"), u("幽灵药"));
    line(QStringLiteral("RKD_MX"), QStringLiteral("R2"), QStringLiteral("0001"), u("阿莫西林胶囊"));
    // A line without a drug names nothing.
    line(QStringLiteral("RKD_MX"), QStringLiteral("R3"), QString::fromLatin1(""), QString());
    insert(QStringLiteral("KC_KCDTB"), {{QStringLiteral("BMBM"), QStringLiteral("01")}, {QStringLiteral("CKBM"), QStringLiteral("0101")},
                                        {QStringLiteral("YPBM"), QStringLiteral("X8")}, {QStringLiteral("SCPH"), QStringLiteral("B1")}});
    // Gives two drugs one barcode, the duplicate that the last section has to list.
    main().execute(QStringLiteral("update BM_YP set TM='6900' where BM in ('0001','0003')"));
    // Empty barcodes are shared by many drugs and are not reported.
    drug(QStringLiteral("0004"), u("维生素C片"), QStringLiteral("01"), {{QStringLiteral("TM"), QString::fromLatin1("")}});
    drug(QStringLiteral("0005"), u("复方甘草片"), QStringLiteral("01"), {{QStringLiteral("TM"), QString::fromLatin1("")}});

    QStringList report;
    int lastPosition = 0, tables = 0;
    // Positions must arrive as 1, 2, 3 and so on without a gap, and the last must equal the
    // announced number of tables.
    CheckDrugData(report, [&](int position, int count) {
        EXPECT_EQ(position, lastPosition + 1);
        lastPosition = position;
        tables = count;
    });
    EXPECT_GT(tables, 2);
    EXPECT_EQ(lastPosition, tables);

    const QString receiving = u("=>在[") + displayName(QStringLiteral("RKD_MX")) + u("]中有，在[药品编码表]中不存在的药品：");
    const QString stock = u("=>在[") + displayName(QStringLiteral("KC_KCDTB")) + u("]中有，在[药品编码表]中不存在的药品：");
    const qsizetype r = report.indexOf(receiving);
    // At least 1, not 0, because the next check reads the line before the heading, which must be
    // blank.
    ASSERT_GE(r, 1);
    EXPECT_TRUE(report.at(r - 1).isEmpty());
    EXPECT_EQ(report.value(r + 1), u("药品编码：X9  药品名称：幽灵药"));
    EXPECT_FALSE(report.contains(u("药品编码：  药品名称：")));
    const qsizetype s = report.indexOf(stock);
    ASSERT_GE(s, 0);
    // The stock table has no name column.
    EXPECT_EQ(report.value(s + 1), u("药品编码：X8"));

    const qsizetype b = report.indexOf(u("=>在[药品编码表]中[条码]重复的药品："));
    ASSERT_GE(b, 0);
    // Compares everything after the heading, so this section must close the report and hold
    // exactly these two drugs in the order of their codes.
    EXPECT_EQ(report.mid(b + 1),
              (QStringList{u("药品编码：0001  药品名称：阿莫西林胶囊  药品条码：6900"),
                           u("药品编码：0003  药品名称：板蓝根颗粒  药品条码：6900")}));
    // 0004 shares its empty barcode with 0005, yet must appear nowhere in the report.
    EXPECT_FALSE(report.join(QLatin1Char('\n')).contains(QStringLiteral("0004")));

    // The window runs the same check on the same data, so its text must equal the report joined
    // line by line.
    TFormCheckError form;
    ScriptedResponder responder;
    responder.expectMessage(u("检测完成！"), Answer::Ok).withCaption(u("提示："));
    form.btCheckClick();
    EXPECT_EQ(form.Report()->toPlainText(), report.join(QLatin1Char('\n')));
}

TEST_P(DrugCheckTest, SuppliersOfADrugAreDistinct)
{
    const struct
    {
        // Four notes give two rows for drug 0001: R1 and R2 share supplier S1 and count once, R3
        // adds S2, and R4 stays out because it delivered 0002.
        const char *id, *supplier, *name, *drug;
    } notes[] = {{"R1", "S1", "甲药业", "0001"}, {"R2", "S1", "甲药业", "0001"}, {"R3", "S2", "乙医药", "0001"},
                 {"R4", "S3", "丙公司", "0002"}};
    for (const auto &n : notes) {
        insert(QStringLiteral("RKD_ZB"), {{QStringLiteral("ID"), QString::fromLatin1(n.id)}, {QStringLiteral("DWBM"), QString::fromLatin1(n.supplier)},
                                          {QStringLiteral("DWMC"), u(n.name)}, {QStringLiteral("SH"), QStringLiteral("F")}});
        line(QStringLiteral("RKD_MX"), QString::fromLatin1(n.id), QString::fromLatin1(n.drug), QString());
    }
    TFormCX_GHS form(nullptr, QStringLiteral("0001"), u("阿莫西林胶囊"));
    EXPECT_EQ(form.windowTitle(), u("供货商 - 阿莫西林胶囊"));
    ASSERT_EQ(form.List().RecordCount(), 2);
    form.List().First();
    EXPECT_EQ(form.List().FieldByName(QStringLiteral("DWMC")).AsString(), u("甲药业"));
    form.List().Last();
    EXPECT_EQ(form.List().FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("S2"));
}

TEST_P(DrugCheckTest, InsurancePickerFiltersByTheDrugsName)
{
    const struct
    {
        // The searched name occurs in row 1 as the drug and in row 2 as part of the maker, while
        // row 3 has it in neither, so two rows remain.
        const char *id, *code, *name, *factory;
    } rows[] = {{"1", "A001", "阿莫西林胶囊", "甲药厂"}, {"2", "B002", "头孢", "阿莫西林制药"}, {"3", "C003", "布洛芬", "乙药厂"}};
    for (const auto &r : rows)
        insert(QStringLiteral("YB_YPXX"), {{QStringLiteral("ID"), QString::fromLatin1(r.id)}, {QStringLiteral("YbCode"), QString::fromLatin1(r.code)},
                                           {QStringLiteral("YbName"), u(r.name)}, {QStringLiteral("YbFactory"), u(r.factory)}});
    // The blanks around the text check that the picker trims it.
    TFormChoiceYbCode picker(nullptr, u(" 阿莫西林 "));
    EXPECT_EQ(picker.List().RecordCount(), 2);
    // The last match is B002, found through its maker; choosing it must still return the code.
    picker.List().Last();
    ASSERT_TRUE(picker.btOKClick());
    EXPECT_EQ(picker.ChosenCode(), QStringLiteral("B002"));

    TFormChoiceYbCode all(nullptr, QString());
    EXPECT_EQ(all.List().RecordCount(), 3);
}

class DrugUploadTest : public testing::DrugSideTest
{
protected:
    void SetUp() override
    {
        DrugSideTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so this one
        // has to stop by itself.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The blank in the id makes pages() also prove that the id is encoded properly in the
        // query.
        core::Settings().ServiceAppId = QStringLiteral("C 01");
        core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("ToviqueUrl"), m_server.url(QString()));
    }
    // The pages the service was asked for.
    QStringList pages() const
    {
        // Checks the method, path, page size and company id of each request while collecting, so a
        // test that compares the pages also covers these.
        QStringList out;
        for (const HttpReceived &r : m_server.received) {
            EXPECT_EQ(r.method, QByteArray("POST"));
            const QByteArray path = r.path;
            EXPECT_TRUE(path.startsWith("/api/tovique/UploadProduct?"));
            const QUrlQuery query(QString::fromUtf8(path.mid(path.indexOf('?') + 1)));
            EXPECT_EQ(query.queryItemValue(QStringLiteral("pageSize")), QStringLiteral("50"));
            EXPECT_EQ(query.queryItemValue(QStringLiteral("company_id"), QUrl::FullyDecoded), QStringLiteral("C 01"));
            out << query.queryItemValue(QStringLiteral("curPage"));
        }
        return out;
    }
    static QByteArray json(const char *body)
    {
        return LoopbackHttpServer::answer("200 OK", body, {}, "application/json; charset=utf-8");
    }

    LoopbackHttpServer m_server;
};

TEST_P(DrugUploadTest, PagesRunUntilTheTotalIsReached)
{
    const struct
    {
        // With 50 drugs to a page, 120 needs pages 0, 1 and 2; 100 ends after page 1 with no extra
        // empty page; 0 still takes one request, because the total is known only from a reply.
        int total;
        QStringList pages;
    } cases[] = {
        {120, {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}},
        {100, {QStringLiteral("0"), QStringLiteral("1")}},
        {0, {QStringLiteral("0")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.total);
        // The server lives through all the cases, so requests of the previous one must not be
        // counted again.
        m_server.received.clear();
        const QByteArray reply = QByteArrayLiteral(R"({"retcode":1,"retmsg":"","retval":)") + QByteArray::number(c.total) + '}';
        // The reply is captured by value, because the server keeps the answerer after this pass of
        // the loop has ended.
        m_server.answerer = [reply](const HttpReceived &) -> std::optional<QByteArray> { return json(reply.constData()); };
        ScriptedResponder responder;
        responder.expectMessage(u("您确信要同步药品资料至\"Tovique\"软件中吗?"), Answer::Yes).withCaption(u("提示："));
        responder.expectMessage(u("同步完成！"), Answer::Ok);
        EXPECT_TRUE(SyncDrugCatalogue(nullptr));
        EXPECT_EQ(pages(), c.pages);
    }
    // No answers the question: nothing is sent.
    m_server.received.clear();
    ScriptedResponder responder;
    responder.expectMessage(u("您确信要同步药品资料至\"Tovique\"软件中吗?"), Answer::No);
    EXPECT_FALSE(SyncDrugCatalogue(nullptr));
    EXPECT_TRUE(m_server.received.isEmpty());
}

TEST_P(DrugUploadTest, AFailingPageEndsTheUpload)
{
    // Page 0 reports 120 drugs, so more pages are due; page 1 is refused with retcode 0, and page
    // 2 must then never be requested.
    m_server.answerer = [](const HttpReceived &r) -> std::optional<QByteArray> {
        if (r.path.contains("curPage=1"))
            return json(R"({"retcode":0,"retmsg":"账号无效"})");
        return json(R"({"retcode":1,"retval":120})");
    };
    ScriptedResponder responder;
    responder.expectMessage(u("您确信要同步药品资料至\"Tovique\"软件中吗?"), Answer::Yes);
    // The service's own retmsg has to reach the user as the reason.
    responder.expectMessage(u("操作失败，原因：账号无效"), Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(SyncDrugCatalogue(nullptr));
    EXPECT_EQ(pages(), (QStringList{QStringLiteral("0"), QStringLiteral("1")}));

    // A reply that is not the service's JSON fails the same way.
    m_server.answerer = [](const HttpReceived &) -> std::optional<QByteArray> { return json("<html>"); };
    // Starts at a value no reply here supplies, to show that a failed page leaves the total
    // untouched.
    int total = -1;
    // Only the beginning of the message is fixed here; the reason after it is left open.
    responder.expectMessage(u("操作失败，原因："), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(UploadProductPage(nullptr, 0, 50, total));
    EXPECT_EQ(total, -1);
}

// Tests written with TEST_P run only through an instantiation, so each fixture needs its own line.
LUMORA_INSTANTIATE_ENGINES(DrugCheckTest);
LUMORA_INSTANTIATE_ENGINES(DrugUploadTest);

} // namespace
} // namespace lumora::masterdata
