#include "insurance/office/distributor_drugs.h"

#include "core/session/document_data.h"
#include "core/pickers/choice_yp.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "purchasing/distributor/tests/distributor_fixture.h"
#include "testing/document_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::insurance {
namespace {

using purchasing::testing::httpOk;
using purchasing::testing::json;
using purchasing::testing::Received;
using purchasing::testing::requestOf;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

const QString kStored = QStringLiteral("select spid,spbh,spmch,lshj,bzqts,changjbh,jj,ypbm from SK_YPXX order by spid");

class DistributorDrugsTest : public purchasing::testing::DistributorTest
{
protected:
    void SetUp() override
    {
        DistributorTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
    }

    // The distributor's table of `rows` drugs S00.., served 10 a page by startRecord; `name`
    // tells the downloads apart.
    void serve(int rows, const QString &name, std::function<void(int request)> onRequest = {})
    {
        peer.answerer = [this, rows, name, onRequest](const Received &r) -> std::optional<QByteArray> {
            const QJsonObject request = requestOf(r);
            if (onRequest)
                onRequest(int(peer.received.size()));
            const int start = request.value("startRecord").toInt();
            QJsonArray page;
            for (int i = start; i < std::min(rows, start + request.value("maxRecords").toInt()); ++i)
                page.append(QJsonObject{{"spid", QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'))},
                                        {"spbh", QStringLiteral("B%1").arg(i)},
                                        {"spmch", name + QString::number(i)},
                                        {"lshj", i == 0 ? QJsonValue(QStringLiteral("12.5")) : QJsonValue(i + 0.5)},
                                        {"bzqts", 730}});
            return httpOk(json(QJsonObject{{"total", rows}, {"rows", page}}));
        };
    }

    void row(const char *spid, const char *name, const char *drug = nullptr)
    {
        insert(QStringLiteral("SK_YPXX"), {{"spid", spid}, {"spmch", u(name)}, {"ypbm", drug ? QVariant(drug) : QVariant()}});
    }
    void enabledDrug(const char *code, const char *initials, const char *distributorId = nullptr)
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code},
                                         {"MC", u("药品") + QString::fromLatin1(code)},
                                         {"JP", initials},
                                         {"LB", "01"},
                                         {"QY_FLAG", "T"},
                                         {"SKBM", distributorId ? QVariant(distributorId) : QVariant()}});
    }
    QString linkOf(const char *drug)
    {
        return main().scalar(QStringLiteral("select SKBM from BM_YP where BM=?"), {QString::fromLatin1(drug)}).toString();
    }
    int storedCount() { return main().scalar(QStringLiteral("select count(*) from SK_YPXX")).toInt(); }
    static bool locate(TFormSK_YPXX &form, const char *spid)
    {
        return form.SQL_SK.Locate(QStringLiteral("spid"), {QString::fromLatin1(spid)});
    }
};

TEST_P(DistributorDrugsTest, ASecondDownloadUpdatesBySpidAndKeepsWhatTheDownloadDoesNotFill)
{
    insert(QStringLiteral("SK_YPXX"),
           {{"spid", "S03"}, {"spmch", u("旧名")}, {"changjbh", "C9"}, {"jj", 4}, {"ypbm", "D1"}, {"bzqts", 1}});
    ScriptedResponder responder;
    TFormSK_YPXX form;
    EXPECT_TRUE(form.btStart->isEnabled());
    EXPECT_FALSE(form.btStop->isEnabled());
    EXPECT_TRUE(form.lbProgress->isHidden());

    serve(12, u("甲"));
    form.btStartClick();
    ASSERT_EQ(peer.received.size(), 2);
    const QJsonObject first = requestOf(peer.received.at(0));
    EXPECT_EQ(first.value("orderFields").toString(), QStringLiteral("spid"));
    EXPECT_EQ(requestOf(peer.received.at(1)).value("startRecord").toInt(), 10);
    EXPECT_EQ(form.lbProgress->text(), u("下载进度：100%"));
    EXPECT_TRUE(form.btStart->isEnabled());
    EXPECT_FALSE(form.btStop->isEnabled());
    EXPECT_EQ(form.SQL_SK.RecordCount(), 12) << "the table is read again";

    // Seven rows of the second are new: only they are added.
    serve(19, u("乙"));
    peer.received.clear();
    form.btStartClick();
    EXPECT_EQ(storedCount(), 19);
    EXPECT_TRUE(RowsMatch(main(), kStored + QStringLiteral(" limit 4"), {},
                          u("spid | spbh | spmch | lshj | bzqts | changjbh | jj | ypbm\n"
                            "S00  | B0   | 乙0   | 12.5 | 730   |          |    |\n"
                            "S01  | B1   | 乙1   | 1.5  | 730   |          |    |\n"
                            "S02  | B2   | 乙2   | 2.5  | 730   |          |    |\n"
                            "S03  | B3   | 乙3   | 3.5  | 730   | C9       | 4  | D1")));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from SK_YPXX where spmch like ?"), {u("乙%")}).toInt(), 19);

    // The address saved here is the one the next download goes to.
    form.Edit_ServerAddr->setText(QStringLiteral("10.0.0.9"));
    responder.expectMessage(u("保存成功！"), Answer::Ok).withCaption(u("提示："));
    form.btSaveClick();
    EXPECT_EQ(core::Settings().DistributorServerAddr, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(purchasing::DistributorServiceUrl(), QStringLiteral("http://10.0.0.9:%1/").arg(peer.port()));
}

TEST_P(DistributorDrugsTest, StoppingAndFailingPagesEndTheDownloadKeepingTheRowsWritten)
{
    ScriptedResponder responder;
    TFormSK_YPXX form;

    // 停止下载 pressed while the second page is asked for: the first page stays.
    serve(25, u("甲"), [&form](int request) {
        if (request == 2)
            form.btStopClick();
    });
    form.btStartClick();
    EXPECT_EQ(storedCount(), 10);
    EXPECT_EQ(form.lbProgress->text(), u("下载进度：40%"));
    EXPECT_TRUE(form.btStart->isEnabled());

    // A page that comes back empty while rows are due: asked four times, then the reading's message.
    main().execute(QStringLiteral("delete from SK_YPXX"));
    peer.received.clear();
    serve(25, u("乙"));
    const auto full = peer.answerer;
    peer.answerer = [&full](const Received &r) -> std::optional<QByteArray> {
        if (requestOf(r).value("startRecord").toInt() >= 10)
            return httpOk(R"({"total":25,"rows":[]})");
        return full(r);
    };
    responder.expectMessage(u("网络不通，已接收10条（共25条），下载中止！"), Answer::Ok).withCaption(u("提示："));
    form.btStartClick();
    EXPECT_EQ(peer.received.size(), 5);
    EXPECT_EQ(storedCount(), 10);
    EXPECT_EQ(form.SQL_SK.RecordCount(), 10);

    // No service at all.
    peer.answerer = [](const Received &) -> std::optional<QByteArray> { return httpOk({}); };
    responder.expectMessage(u("网络不通"), Answer::Ok);
    form.btStartClick();
    EXPECT_EQ(storedCount(), 10);
    EXPECT_TRUE(form.btStart->isEnabled());
}

TEST_P(DistributorDrugsTest, WithoutAnAddressTheDownloadIsOff)
{
    core::Settings().DistributorServerAddr.clear();
    TFormSK_YPXX form;
    EXPECT_FALSE(form.btStart->isEnabled());
}

TEST_P(DistributorDrugsTest, ALinkIsWrittenWithTheSaveAndTakesTheSpidFromItsFormerDrug)
{
    row("S1", "阿莫西林");
    row("S2", "布洛芬");
    enabledDrug("D1", "AMXL");
    enabledDrug("D2", "AMQ");
    enabledDrug("D9", "XX", "S1");
    insert(QStringLiteral("BM_YP"), {{"BM", "D3"}, {"MC", "停用"}, {"JP", "TY"}, {"QY_FLAG", "F"}});
    ScriptedResponder responder;
    TFormSK_YPXX form;
    db::Field &drug = form.SQL_SK.FieldByName(QStringLiteral("ypbm"));

    ASSERT_TRUE(locate(form, "S1"));
    responder.expectMessage(u("无符合条件的药品！"), Answer::Ok).withCaption(u("提示："));
    drug.SetText(QStringLiteral("D3"));
    EXPECT_TRUE(drug.IsNull()) << "a disabled drug is not found";
    drug.SetText(QString());
    EXPECT_TRUE(form.PendingLinks().isEmpty()) << "empty text does nothing";

    // Two by initials: the user picks the second.
    responder.expectDialog(QStringLiteral("FormShowYP"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormShowYP &>(d);
        picker.List().Last();
        picker.btOKClick();
        return d.result();
    });
    drug.SetText(QStringLiteral("am"));
    EXPECT_EQ(drug.AsString(), QStringLiteral("D2"));
    drug.SetText(QStringLiteral("D1"));
    EXPECT_EQ(drug.AsString(), QStringLiteral("D1"));
    // The column's button: the picker's drug.
    ASSERT_TRUE(locate(form, "S2"));
    responder.expectDialog(QStringLiteral("FormChoiceYP"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceYP &>(d);
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("D2")}));
        picker.btOKClick();
        return d.result();
    });
    form.ypbmButtonClick();
    EXPECT_EQ(drug.AsString(), QStringLiteral("D2"));
    EXPECT_EQ(form.PendingLinks(), (QStringList{QStringLiteral("S1"), QStringLiteral("S2")}));
    EXPECT_EQ(linkOf("D1"), QString()) << "nothing is written before the save";
    EXPECT_EQ(linkOf("D9"), QStringLiteral("S1"));

    responder.expectMessage(u("保存成功！"), Answer::Ok);
    form.tbSaveClick();
    EXPECT_EQ(linkOf("D1"), QStringLiteral("S1"));
    EXPECT_EQ(linkOf("D2"), QStringLiteral("S2"));
    EXPECT_EQ(linkOf("D9"), QString()) << "the former holder of the spid loses it";
    EXPECT_EQ(main().scalar(QStringLiteral("select ypbm from SK_YPXX where spid=?"), {"S1"}).toString(), QStringLiteral("D1"));
    EXPECT_FALSE(core::HasPendingChanges(form.SQL_SK));

    // Clearing keeps the links.
    responder.expectMessage(u("您确信要清空时空药品信息吗?"), Answer::No);
    form.tbClearClick();
    EXPECT_EQ(storedCount(), 2);
    responder.expectMessage(u("您确信要清空时空药品信息吗?"), Answer::Yes);
    responder.expectMessage(u("清空成功！"), Answer::Ok);
    form.tbClearClick();
    EXPECT_EQ(storedCount(), 0);
    EXPECT_TRUE(form.SQL_SK.IsEmpty());
    EXPECT_EQ(linkOf("D1"), QStringLiteral("S1"));
}

TEST_P(DistributorDrugsTest, AFailingSaveRollsBackLinkAndRowAndKeepsThemPending)
{
    row("S1", "阿莫西林");
    row("S2", "布洛芬");
    enabledDrug("D1", "A1", "S9");
    enabledDrug("D2", "A2");
    enabledDrug("D8", "A8", "S1");
    testing::RefuseUpdates(main(), QStringLiteral("BM_YP"), QStringLiteral("SKBM"), QStringLiteral("S2"));
    ScriptedResponder responder;
    TFormSK_YPXX form;
    db::Field &drug = form.SQL_SK.FieldByName(QStringLiteral("ypbm"));
    ASSERT_TRUE(locate(form, "S1"));
    drug.SetText(QStringLiteral("D1"));
    form.SQL_SK.FieldByName(QStringLiteral("spmch")).SetAsString(u("新名"));
    ASSERT_TRUE(locate(form, "S2"));
    drug.SetText(QStringLiteral("D2"));

    responder.expectMessage(u("保存失败！原因："), Answer::Ok, testing::MatchMode::Contains);
    form.tbSaveClick();
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select spid,spmch,ypbm from SK_YPXX order by spid"), {},
                          u("spid | spmch    | ypbm\n"
                            "S1   | 阿莫西林 |\n"
                            "S2   | 布洛芬   |")));
    EXPECT_EQ(linkOf("D1"), QStringLiteral("S9"));
    EXPECT_EQ(linkOf("D8"), QStringLiteral("S1"));
    EXPECT_TRUE(core::HasPendingChanges(form.SQL_SK));
    EXPECT_EQ(form.PendingLinks(), (QStringList{QStringLiteral("S1"), QStringLiteral("S2")}));

    // Closing with the changes pending asks; No keeps the window.
    responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), Answer::No).withCaption(u("提示"));
    EXPECT_FALSE(form.close());
    responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), Answer::Yes);
    EXPECT_TRUE(form.close());
}

TEST_P(DistributorDrugsTest, AFailingClearDeletesNothing)
{
    row("S1", "阿莫西林");
    row("S2", "布洛芬");
    if (main().engine() == db::Engine::SQLite) {
        main().execute(QStringLiteral("create trigger refuse_clear before delete on SK_YPXX when OLD.spid='S2' "
                                      "begin select raise(abort, 'delete refused'); end"));
    } else {
        main().execute(QStringLiteral("create function refuse_clear() returns trigger language plpgsql as $$ "
                                      "begin if old.spid = 'S2' then raise exception 'delete refused'; end if; "
                                      "return old; end $$"));
        main().execute(QStringLiteral("create trigger refuse_clear before delete on SK_YPXX for each row "
                                      "execute function refuse_clear()"));
    }
    ScriptedResponder responder;
    TFormSK_YPXX form;
    responder.expectMessage(u("您确信要清空时空药品信息吗?"), Answer::Yes);
    responder.expectMessage(u("清空失败！原因："), Answer::Ok, testing::MatchMode::Contains);
    form.tbClearClick();
    EXPECT_EQ(storedCount(), 2);
    EXPECT_EQ(form.SQL_SK.RecordCount(), 2);
}

TEST_P(DistributorDrugsTest, TheSaveNamesTheFirstRowMissingAValueAndWritesNothing)
{
    row("S1", "阿莫西林");
    row("S2", "布洛芬");
    ScriptedResponder responder;
    TFormSK_YPXX form;
    const struct
    {
        const char *spid, *name, *missing;
    } cases[] = {
        {"S3", "", "商品名称"},
        {"", "感冒灵", "商品内码"},
        {"", "", "商品名称"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.missing);
        form.SQL_SK.CancelUpdates();
        ASSERT_TRUE(locate(form, "S1"));
        form.SQL_SK.FieldByName(QStringLiteral("spmch")).SetAsString(u("改名"));
        form.SQL_SK.Append();
        form.SQL_SK.FieldByName(QStringLiteral("spid")).SetAsString(QString::fromLatin1(c.spid));
        form.SQL_SK.FieldByName(QStringLiteral("spmch")).SetAsString(u(c.name));
        form.SQL_SK.Post();
        // The filter hides the row; the save brings it back to stand on it.
        form.Edit_Filter->setText(QStringLiteral("S1"));
        ASSERT_EQ(form.SQL_SK.RecordCount(), 1);
        responder.expectMessage(u("当前行[") + u(c.missing) + u("]还没有填呢！"), Answer::Ok).withCaption(u("提示："));
        form.tbSaveClick();
        EXPECT_EQ(form.SQL_SK.FieldByName(QStringLiteral("spid")).AsString(), QString::fromLatin1(c.spid));
        EXPECT_EQ(form.SQL_SK.RecordCount(), 3);
        EXPECT_EQ(storedCount(), 2);
        EXPECT_EQ(main().scalar(QStringLiteral("select spmch from SK_YPXX where spid=?"), {"S1"}).toString(), u("阿莫西林"));
    }
}

TEST_P(DistributorDrugsTest, TheFilterMatchesTheSpidFromItsStartAndTheOtherColumnsAnywhere)
{
    insert(QStringLiteral("SK_YPXX"), {{"spid", "AB1"}, {"spbh", "X1"}, {"spmch", u("甲")}});
    insert(QStringLiteral("SK_YPXX"), {{"spid", "ZAB"}, {"spbh", "X2"}, {"spmch", u("乙")}});
    insert(QStringLiteral("SK_YPXX"), {{"spid", "Q1"}, {"spbh", "QAB"}, {"spmch", u("丙")}});
    insert(QStringLiteral("SK_YPXX"), {{"spid", "Q2"}, {"sptm", "69AB"}, {"spmch", u("丁")}});
    insert(QStringLiteral("SK_YPXX"), {{"spid", "Q3"}, {"spmch", u("感冒AB片")}});
    insert(QStringLiteral("SK_YPXX"), {{"spid", "Q4"}, {"zjm", "gmab"}, {"spmch", u("戊")}});
    TFormSK_YPXX form;
    const struct
    {
        const char *typed, *shown;
    } cases[] = {{"ab", "AB1 Q1 Q2 Q3 Q4"}, {"Z", "ZAB"}, {"1", "AB1"}, {"q", "Q1 Q2 Q3 Q4"}, {"", "AB1 Q1 Q2 Q3 Q4 ZAB"}};
    for (const auto &c : cases) {
        form.Edit_Filter->setText(QString::fromLatin1(c.typed));
        QStringList shown;
        for (form.SQL_SK.First(); !form.SQL_SK.Eof(); form.SQL_SK.Next())
            shown << form.SQL_SK.FieldByName(QStringLiteral("spid")).AsString();
        shown.sort();
        EXPECT_EQ(shown.join(QLatin1Char(' ')), QString::fromLatin1(c.shown)) << c.typed;
    }
}

LUMORA_INSTANTIATE_ENGINES(DistributorDrugsTest);

} // namespace
} // namespace lumora::insurance
