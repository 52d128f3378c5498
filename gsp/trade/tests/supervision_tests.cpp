/*
 * Follows drug supervision codes through listing, upload as JSON bills, XML bill files, export,
 * purge and the query for a single code. A loopback HTTP server plays the service: it keeps each
 * body it receives and answers by bill number, so a test can script an acceptance, a refusal or an
 * empty reply. Scanned codes sit in JG_JGDTB, where the Upload column carries the state from one
 * run to the next. Tests insert headers and codes, list them, then click, and script each message
 * box before the click that raises it.
 */
#include "gsp/trade/supervision_query.h"
#include "gsp/trade/supervision_upload.h"

#include "core/session/data_module.h"
#include "core/session/session.h"
#include "core/trade/supervision.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "gsp/trade/tests/trade_fixture.h"
#include "testing/core_fixture.h"
#include "testing/fake_desktop_opener.h"
#include "testing/loopback_http.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QDateEdit>
#include <QSqlQuery>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

// Argument-dependent lookup finds PrintTo in the namespace of QString, which these macros open if
// Qt was built with one. Without it GoogleTest would fall back on a generic dump of the string,
// and a failed comparison of Chinese text would be hard to read.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << text.toStdString();
}
QT_END_NAMESPACE

using namespace lumora;
using namespace lumora::gsp;
using lumora::testing::HttpReceived;
using lumora::testing::LoopbackHttpServer;
using lumora::testing::ScriptedResponder;
using lumora::gsp::tradetest::column;

namespace {

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

QDateTime at(int month, int day, QTime time = {10, 0})
{
    return QDateTime(QDate(2026, month, day), time);
}

// Settings, service port, timeout, window probe and clock are process-wide and not members, so
// arrange() sets what the tests share and TearDown() puts the hooks back. Apart from the temporary
// folder, the members hold what the service received and how it is to answer.
class SupervisionTest : public tradetest::TradeTest
{
protected:
    void arrange() override
    {
        ASSERT_TRUE(m_service.listening());
        // The body is recorded before the reply is chosen, so m_bills also holds bills that are
        // refused or get an empty answer. A bill without an entry in m_replies gets the default
        // reply, and so does the service test, whose request has no BillID.
        m_service.answerer = [this](const HttpReceived &r) -> std::optional<QByteArray> {
            const QJsonObject bill = QJsonDocument::fromJson(r.body).object();
            const QString id = bill.value(QStringLiteral("BillID")).toString();
            m_bills << bill;
            const QByteArray reply = m_replies.value(id, m_defaultReply);
            return LoopbackHttpServer::answer("200 OK", reply, {}, "application/json; charset=utf-8");
        };
        core::Settings().DrugCodeServerAddr = QStringLiteral("127.0.0.1");
        core::Settings().DrugCodeInterface = QStringLiteral("1");
        core::SetSupervisionServicePortForTests(m_service.port());
        core::SetSupervisionTimeout(3000);
        ASSERT_TRUE(m_folder.isValid());
        core::Settings().DrugCodeInputFolder = m_folder.filePath(QStringLiteral("INPUT"));
        insert(QStringLiteral("BM_BM"), {{"BM", "91"}, {"MC", u("一店")}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_BM"), {{"BM", "92"}, {"MC", u("二店")}, {"QY_FLAG", "T"}});
        // W1 has a DWBH, W2 an empty one. The automatic upload rejects a purchase return for W2,
        // while the sales return's bill file falls back on the partner's BM and writes
        // FromCorpID=W2.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "W1"}, {"MC", u("甲医药")}, {"DWBH", "D0001"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "W2"}, {"MC", u("乙医药")}, {"DWBH", ""}});
    }
    // Runs even when an ASSERT ended the test early. That matters for the probe: one test installs
    // a lambda that refers to a local list, and the reference would dangle if the lambda stayed
    // installed.
    void TearDown() override
    {
        core::SetSupervisionServicePortForTests(0);
        core::SetSupervisionTimeout(0);
        SetSupervisionWindowProbeForTests(nullptr);
        core::SetClockForTests(nullptr);
        core::Settings().DrugCodeInputFolder.clear();
        core::Settings().DrugCodeToolProgram.clear();
        CoreTest::TearDown();
    }

    // A document header of the kind's table; audited unless told.
    void document(const char *kind, const char *number, const QDateTime &date, QVariantMap more = {})
    {
        // The kind decides the table, and DCD and DRD lead to the same DBD_ZB header. ASSERT_TRUE
        // in a helper returns from the helper only, not from the test that called it.
        const SupervisionKind *k = FindSupervisionKind(QLatin1String(kind));
        ASSERT_TRUE(k);
        more.insert(QStringLiteral("ID"), QLatin1String(number));
        more.insert(QStringLiteral("RQ"), date);
        if (!more.contains(QStringLiteral("SH")))
            more.insert(QStringLiteral("SH"), QStringLiteral("T"));
        if (k->header == QLatin1String("DBD_ZB")) {
            if (!more.contains(QStringLiteral("DCBMBM")))
                more.insert(QStringLiteral("DCBMBM"), QStringLiteral("91"));
            if (!more.contains(QStringLiteral("DRBMBM")))
                more.insert(QStringLiteral("DRBMBM"), QStringLiteral("92"));
        } else if (!more.contains(QStringLiteral("BMBM"))) {
            more.insert(QStringLiteral("BMBM"), QStringLiteral("91"));
        }
        insert(k->header, more);
    }
    // Adds one scanned code and needs no header, which the purge and query tests make use of. DJLX
    // and DJID tie it to a document, UID tells it apart within one. Department, drug and batch are
    // fixed, so a row that needs others is inserted directly.
    void code(const char *kind, const char *number, const char *uid, const char *value, int zt = 1, int upload = 0,
              const QDateTime &scanned = at(12, 21))
    {
        insert(QStringLiteral("JG_JGDTB"), {{"DJLX", QLatin1String(kind)},
                                            {"DJID", QLatin1String(number)},
                                            {"UID", QLatin1String(uid)},
                                            {"CODE", QLatin1String(value)},
                                            {"BMBM", "91"},
                                            {"YPBM", "Y1"},
                                            {"SCPH", "B1"},
                                            {"ZT", zt},
                                            {"SH", "T"},
                                            {"SJ", scanned},
                                            {"CZY", u("张三")},
                                            {"Upload", upload}});
    }
    // Selects by number alone and not by kind, so two documents of different kinds must not share
    // a number in a test that calls this.
    QStringList sent(const char *number)
    {
        QStringList codes;
        main().read(QStringLiteral("select CODE from JG_JGDTB where DJID=? and Upload=1 order by CODE"),
                    {QLatin1String(number)}, [&](QSqlQuery &q) {
                        while (q.next())
                            codes << q.value(0).toString();
                    });
        return codes;
    }
    QStringList billIds() const
    {
        QStringList ids;
        for (const QJsonObject &bill : m_bills)
            ids << bill.value(QStringLiteral("BillID")).toString();
        return ids;
    }
    // The window listed for the business date's month.
    std::unique_ptr<TFormGSP_Export> listed(const QString &kind = u("全部"))
    {
        auto w = std::make_unique<TFormGSP_Export>();
        w->DateFrom()->setDate(QDate(2026, 12, 1));
        w->DateTo()->setDate(QDate(2026, 12, 21));
        w->KindBox()->setCurrentText(kind);
        w->tbHZClick();
        return w;
    }

    LoopbackHttpServer m_service;
    QList<QJsonObject> m_bills;
    QHash<QString, QByteArray> m_replies;
    QByteArray m_defaultReply = QByteArrayLiteral("{\"code\":1,\"message\":\"ok\"}");
    QTemporaryDir m_folder;
};

// ---- listing -------------------------------------------------------------------------------

TEST_P(SupervisionTest, ListingTakesAuditedDocumentsWithUnsentCodesInKindOrder)
{
    // One of each kind on the same day, numbered against the kind order, plus what is never listed.
    document("XTD", "A1", at(12, 20));
    code("XTD", "A1", "1", "81000000000000000001");
    document("XSD", "A2", at(12, 20));
    code("XSD", "A2", "1", "81000000000000000002");
    document("DRD", "A3", at(12, 20));
    code("DRD", "A3", "1", "81000000000000000003");
    // One transfer header with a code for each side: it has to be listed twice, as DCD and as DRD,
    // both times under A3.
    code("DCD", "A3", "1", "81000000000000000003");
    document("THD", "A5", at(12, 20));
    code("THD", "A5", "1", "81000000000000000005");
    document("RKD", "A6", at(12, 20));
    code("RKD", "A6", "1", "81000000000000000006");
    document("QCKCD", "A7", at(12, 20));
    code("QCKCD", "A7", "1", "81000000000000000007");
    // The last day's evening is inside the period.
    document("RKD", "E1", at(12, 21, QTime(23, 59)));
    code("RKD", "E1", "1", "81000000000000000008");
    // Not audited, all sent, outside the period, no code: never.
    document("RKD", "N1", at(12, 20), {{"SH", "F"}});
    code("RKD", "N1", "1", "81000000000000000009");
    document("RKD", "N2", at(12, 20));
    code("RKD", "N2", "1", "81000000000000000010", 1, 1);
    document("RKD", "N3", at(12, 22));
    code("RKD", "N3", "1", "81000000000000000011");
    document("RKD", "N4", at(12, 20));

    auto w = listed();
    // The day ranks before the kind. E1 is an RKD of the 21st and comes after the XTD of the 20th,
    // while within the 20th the kinds run from QCKCD to XTD.
    EXPECT_EQ(column(w->Rows(), "DJLX").join(','), QStringLiteral("QCKCD,RKD,THD,DCD,DRD,XSD,XTD,RKD"));
    EXPECT_EQ(column(w->Rows(), "DJID").join(','), QStringLiteral("A7,A6,A5,A3,A3,A2,A1,E1"));
    // In the list SH is the row's tick and not the header's audit flag. Rows start ticked, and the
    // upload test sets one to F to have it skipped.
    EXPECT_EQ(column(w->Rows(), "SH").join(','), QStringLiteral("T,T,T,T,T,T,T,T"));
    EXPECT_EQ(column(w->Rows(), "DJMC").value(3), u("调拨单(调出)"));
    EXPECT_FALSE(w->Grid()->column(0).isReadOnly());

    // One kind; the transfers by their own side's department.
    w->KindBox()->setCurrentText(u("采购入库单"));
    w->tbHZClick();
    EXPECT_EQ(column(w->Rows(), "DJID").join(','), QStringLiteral("A6,E1"));
    w->KindBox()->setCurrentText(u("调拨单(调入)"));
    // A3 leaves department 91 and enters 92. With 92 chosen it is found as DRD, and the second
    // search, which keeps the department, finds no DCD.
    w->DepartmentBox()->setCurrentIndex(w->DepartmentBox()->findData(QStringLiteral("92")));
    w->tbHZClick();
    EXPECT_EQ(column(w->Rows(), "DJLX").join(','), QStringLiteral("DRD"));
    w->KindBox()->setCurrentText(u("调拨单(调出)"));
    w->tbHZClick();
    EXPECT_TRUE(column(w->Rows(), "DJLX").isEmpty());
}

// ---- automatic upload ----------------------------------------------------------------------

TEST_P(SupervisionTest, AutomaticUploadSendsMarksAndReportsEachDocument)
{
    document("RKD", "R1", at(12, 21), {{"DWBM", "W1"}, {"DWMC", u("甲医药")}});
    code("RKD", "R1", "1", "81000000000000000001", 1, 0, at(12, 21, QTime(9, 0)));
    // Both times lie before the default 10:00 of the third code. ActDate must come out as 09:05,
    // the later of the two codes sent, so the ZT 9 code counts neither in the list nor in the
    // time.
    code("RKD", "R1", "2", "81000000000000000002", 1, 0, at(12, 21, QTime(9, 5)));
    code("RKD", "R1", "3", "81000000000000000003", 9);
    // Only codes of ZT 9 or more: nothing to send, all marked.
    document("RKD", "R2", at(12, 21), {{"DWBM", "W1"}});
    code("RKD", "R2", "1", "81000000000000000004", 9);
    // No partner number: an error entry, nothing sent.
    document("THD", "H1", at(12, 21), {{"DWBM", "W2"}, {"DWMC", u("乙医药")}});
    code("THD", "H1", "1", "81000000000000000005", 2);
    // Sales with and without an ID card.
    document("XSD", "S1", at(12, 21));
    code("XSD", "S1", "1", "81000000000000000006", 2);
    document("XSD", "S2", at(12, 21), {{"SFZH", "110101199001011234"}});
    code("XSD", "S2", "1", "81000000000000000007", 2);
    // Refused by the service.
    document("XTD", "X1", at(12, 21));
    code("XTD", "X1", "1", "81000000000000000008");
    // Transfers and opening stock are never sent; an unticked row is skipped.
    document("DCD", "T1", at(12, 21));
    code("DCD", "T1", "1", "81000000000000000009", 2);
    document("QCKCD", "Q1", at(12, 21));
    code("QCKCD", "Q1", "1", "81000000000000000010");
    document("RKD", "R9", at(12, 21), {{"DWBM", "W1"}});
    code("RKD", "R9", "1", "81000000000000000011");

    // A code of 5 without a message still means accepted. Only the 0 of X1 is a refusal here, and
    // its message goes into the error text. The keys join a number for the kind, 102 or 103, with
    // the document's own.
    m_replies.insert(QStringLiteral("102_R1"), QByteArrayLiteral("{\"code\":5}"));
    m_replies.insert(QStringLiteral("103_X1"), u("{\"code\":0,\"message\":\"单据已存在\"}").toUtf8());
    auto w = listed();
    ASSERT_EQ(w->Rows().RecordCount(), 9);
    ASSERT_TRUE(w->Rows().Locate(QStringLiteral("DJID"), {QStringLiteral("R9")}));
    w->Rows().FieldByName(QStringLiteral("SH")).SetValue(QStringLiteral("F"));
    w->Rows().Post();

    ScriptedResponder responder;
    responder.expectMessage(u("上传完成！"), ui::Answer::Ok).withCaption(u("提示："));
    w->btAutoUploadClick();

    EXPECT_EQ(billIds().join(','), QStringLiteral("102_R1,321_S1,321_S2,103_X1"));
    // The ZT 9 code is marked together with the two that were sent. Left unmarked, it would bring
    // R1 back into the next listing.
    EXPECT_EQ(sent("R1").join(','), QStringLiteral("81000000000000000001,81000000000000000002,81000000000000000003"));
    EXPECT_EQ(sent("R2").join(','), QStringLiteral("81000000000000000004"));
    EXPECT_EQ(sent("S1").size() + sent("S2").size(), 2);
    for (const char *number : {"H1", "X1", "T1", "Q1", "R9"})
        EXPECT_TRUE(sent(number).isEmpty()) << number;
    // The first reason is found before any request is made, the second is the service's own
    // message. Neither stops the walk: the entries are collected here, each followed by an empty
    // line, and the codes stay unsent.
    EXPECT_EQ(w->Errors()->toPlainText(),
              u("采购退货单[H1]上传出错，原因：未在[往来单位]资料中填写该单据中往来单位的[单位编号]\n\n"
                "销售退货单[X1]上传出错，原因：单据已存在\n\n"));
    // Listed again: what was accepted is gone.
    EXPECT_EQ(column(w->Rows(), "DJID").join(','), QStringLiteral("Q1,R9,H1,T1,X1"));

    ASSERT_EQ(m_bills.size(), 4);
    const QJsonObject receipt{{"SoftType", "1"},
                              {"BillID", "102_R1"},
                              {"BillName", "102"},
                              {"FromCorpID", "D0001"},
                              {"FromCorpName", u("甲医药")},
                              {"CodeList", "81000000000000000001,81000000000000000002"},
                              {"ActDate", "2026-12-21 09:05:00"}};
    EXPECT_EQ(m_bills.at(0), receipt);
    const QJsonObject anonymous{{"SoftType", "1"},       {"BillID", "321_S1"},
                                {"BillName", "321"},     {"CustomerID", "1"},
                                {"CustomerIDType", "9"}, {"CodeList", "81000000000000000006"},
                                {"ActDate", "2026-12-21 10:00:00"}};
    EXPECT_EQ(m_bills.at(1), anonymous);
    EXPECT_EQ(m_bills.at(2).value(QStringLiteral("CustomerID")).toString(), QStringLiteral("110101199001011234"));
    EXPECT_EQ(m_bills.at(2).value(QStringLiteral("CustomerIDType")).toString(), QStringLiteral("1"));
    EXPECT_EQ(QStringList(m_bills.at(3).keys()).join(','),
              QStringLiteral("ActDate,BillID,BillName,CodeList,SoftType"));
}

TEST_P(SupervisionTest, AnInterruptedUploadResumesWithoutSendingTwice)
{
    for (const char *number : {"R1", "R2", "R3"}) {
        document("RKD", number, at(12, 21), {{"DWBM", "W1"}});
        code("RKD", number, "1", (QByteArray("8100000000000000000") + number[1]).constData());
    }
    // The second bill gets an empty reply: the walk stops there, the first stays marked.
    m_replies.insert(QStringLiteral("102_R2"), QByteArray());
    auto w = listed();
    ScriptedResponder responder;
    responder.expectMessage(u("网络不通或<<中国药品电子监管网数据交换平台>>未启动！"), ui::Answer::Ok);
    w->btAutoUploadClick();
    // R2 reached the server but got no usable answer, so it counts as unsent and will be posted
    // again; R3 is not tried at all. Marking goes document by document, so R1 keeps its mark.
    EXPECT_EQ(billIds().join(','), QStringLiteral("102_R1,102_R2"));
    EXPECT_EQ(sent("R1").size(), 1);
    EXPECT_TRUE(sent("R2").isEmpty());
    EXPECT_TRUE(sent("R3").isEmpty());
    EXPECT_TRUE(w->AutoUploadButton()->isEnabled());

    m_replies.clear();
    m_bills.clear();
    responder.expectMessage(u("上传完成！"), ui::Answer::Ok);
    // The same window carries on without a new search. R1 must not go out a second time; R2 and R3
    // now get the default reply, and the list ends up empty.
    w->btAutoUploadClick();
    EXPECT_EQ(billIds().join(','), QStringLiteral("102_R2,102_R3"));
    EXPECT_TRUE(column(w->Rows(), "DJID").isEmpty());
}

TEST_P(SupervisionTest, AFailingMarkStopsTheWalkAndNamesTheDocument)
{
    for (const char *number : {"R1", "R2"}) {
        document("RKD", number, at(12, 21), {{"DWBM", "W1"}});
        code("RKD", number, "1", (QByteArray("8100000000000000000") + number[1]).constData());
    }
    // The trigger lets inserts and reads through and refuses updates of R1's codes, so the failure
    // strikes only after the service has accepted the bill. SQLite takes the body inside the
    // trigger, while PostgreSQL needs a separate function for it.
    if (engine() == db::Engine::SQLite) {
        main().execute(QStringLiteral("create trigger JG_REFUSE before update on JG_JGDTB when old.DJID='R1' "
                                      "begin select raise(abort,'refused'); end"));
    } else {
        main().execute(QStringLiteral("create function jg_refuse() returns trigger language plpgsql as $$ begin "
                                      "if old.\"djid\"='R1' then raise exception 'refused'; end if; return new; end $$"));
        main().execute(QStringLiteral("create trigger jg_refuse before update on JG_JGDTB for each row "
                                      "execute function jg_refuse()"));
    }
    auto w = listed();
    ScriptedResponder responder;
    responder.expectMessage(u("采购入库单[R1]已上传，但标记上传状态失败："), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
    w->btAutoUploadClick();
    // R1 is accepted but stays unmarked, so the user has to learn its number. The walk ends there
    // and R2 is never posted.
    EXPECT_EQ(billIds().join(','), QStringLiteral("102_R1"));
    EXPECT_TRUE(sent("R1").isEmpty());
    EXPECT_TRUE(sent("R2").isEmpty());
}

TEST_P(SupervisionTest, ASecondUploaderIsRefused)
{
    document("RKD", "R1", at(12, 21), {{"DWBM", "W1"}});
    code("RKD", "R1", "1", "81000000000000000001");
    auto w = listed();
    SupervisionUploadLock other(main());
    ASSERT_TRUE(other.tryLock());
    ScriptedResponder responder;
    responder.expectMessage(kUploadBusyText, ui::Answer::Ok);
    w->btAutoUploadClick();
    EXPECT_TRUE(m_bills.isEmpty());

    // Another computer's session sees the lock too.
    if (engine() == db::Engine::SQLite) {
        // On SQLite the lock is a file beside the database, named after it with ".upload.lock"
        // added. The timeout of 0 makes a single attempt without waiting.
        QLockFile file(QFileInfo(main().params().file).absoluteFilePath() + QStringLiteral(".upload.lock"));
        EXPECT_FALSE(file.tryLock(0));
    } else {
        auto second = db::Connection::open(main().params());
        // On the other engine it is an advisory lock, tried here from a second session. The key
        // must equal the one the upload lock takes: with a different key this session would get
        // its lock and the check would fail.
        EXPECT_FALSE(second->scalar(second->dialect().tryAdvisoryLock(), {qint64(0x4A47444254)}).toBool());
    }
    other.unlock();
    responder.expectMessage(u("上传完成！"), ui::Answer::Ok);
    w->btAutoUploadClick();
    EXPECT_EQ(billIds().join(','), QStringLiteral("102_R1"));
}

TEST_P(SupervisionTest, RefusalsBeforeAnythingIsSent)
{
    TFormGSP_Export w;
    ScriptedResponder responder;
    responder.expectMessage(u("请先【汇总】！"), ui::Answer::Ok);
    w.btAutoUploadClick();
    w.DateFrom()->setDate(QDate(2026, 12, 1));
    w.tbHZClick();
    responder.expectMessage(u("不好意思，没有数据！"), ui::Answer::Ok);
    w.btAutoUploadClick();

    // A local address: the tool must exist, then the platform be open, else the tool is started.
    document("RKD", "R1", at(12, 21), {{"DWBM", "W1"}});
    code("RKD", "R1", "1", "81000000000000000001");
    w.tbHZClick();
    // The other automatic upload tests leave this box as it opens and meet no check of the tool.
    // Choosing the local entry turns the checks on.
    w.AddressBox()->setCurrentText(u("127.0.0.1(本机)"));
    EXPECT_TRUE(w.CreateToolButton()->isEnabled());
    core::Settings().DrugCodeToolProgram = m_folder.filePath(QStringLiteral("tool/missing"));
    responder.expectMessage(u("请先创建<<中国药品电子监管网数据交换平台>>！"), ui::Answer::Ok);
    w.btAutoUploadClick();
    ASSERT_TRUE(QDir().mkpath(m_folder.filePath(QStringLiteral("tool"))));
    const QString tool = m_folder.filePath(QStringLiteral("tool/DrugSupervise"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMORA_FAKES_DIR "/fake_supervision_tool.sh"), tool));
    core::Settings().DrugCodeToolProgram = tool;
    core::Settings().DrugCodeInterface = QStringLiteral("2");
    QStringList probed;
    SetSupervisionWindowProbeForTests([&](const QString &title) {
        probed << title;
        return false;
    });
    responder.expectMessage(u("请先登录<<中国药品电子监管网数据交换平台>>！"), ui::Answer::Ok);
    w.btAutoUploadClick();
    // Both titles are asked for, the platform's first and then its login window's. Neither is
    // open, so the tool is started and the user is told to log in.
    EXPECT_EQ(probed, QStringList({kSupervisionPlatform, kSupervisionPlatform + u(" - 登录")}));
    QFile started(m_folder.filePath(QStringLiteral("tool/started")));
    // The tool is a separate process and its file may appear late. The loop waits up to 100 times
    // 20 ms, 2 seconds in all, and stops as soon as the file exists.
    for (int i = 0; i < 100 && !started.exists(); ++i)
        QThread::msleep(20);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll(), QByteArray("2\n"));
    EXPECT_TRUE(m_bills.isEmpty());
    EXPECT_TRUE(w.AutoUploadButton()->isEnabled());

    // With the platform open the bills go to the local service.
    SetSupervisionWindowProbeForTests([](const QString &title) { return title == kSupervisionPlatform; });
    responder.expectMessage(u("上传完成！"), ui::Answer::Ok);
    w.btAutoUploadClick();
    EXPECT_EQ(billIds().join(','), QStringLiteral("102_R1"));

    w.AddressBox()->setCurrentText(u("无"));
    EXPECT_FALSE(w.AutoUploadButton()->isEnabled());
    EXPECT_FALSE(w.TestButton()->isEnabled());
    EXPECT_FALSE(w.CreateToolButton()->isEnabled());
}

TEST_P(SupervisionTest, ServiceTestAndToolCreation)
{
    TFormGSP_Export w;
    ScriptedResponder responder;
    // Any reply code but 0 is a failed test; 0 shows the service's message; no reply its own.
    m_defaultReply = u("{\"code\":0,\"message\":\"你好\"}").toUtf8();
    responder.expectMessage(u("你好"), ui::Answer::Ok).withCaption(u("提示："));
    // For this request the code reads the other way round than for a bill: 0 is success and shows
    // the service's message, while 1, which accepts a bill, is a failed test.
    w.spTestClick();
    ASSERT_EQ(m_bills.size(), 1);
    EXPECT_EQ(m_bills.first(), QJsonObject({{"SoftType", "1"}, {"action", "Get_Hello"}}));
    m_defaultReply = QByteArrayLiteral("{\"code\":1}");
    responder.expectMessage(u("通讯失败!"), ui::Answer::Ok);
    w.spTestClick();
    m_defaultReply.clear();
    responder.expectMessage(u("网络不通或<<中国药品电子监管网数据交换平台>>未启动！"), ui::Answer::Ok);
    w.spTestClick();

    // The tool is not made while the platform runs; without the packed tool it fails, after the
    // chosen interface's disclaimer, and the tool folder's files are gone.
    SetSupervisionWindowProbeForTests([](const QString &title) { return title.endsWith(u(" - 登录")); });
    responder.expectMessage(u("请先关闭<<中国药品电子监管网数据交换平台>>！"), ui::Answer::Ok).withCaption(u("提示"));
    // The probe answers true for the login title alone, so a platform still waiting for its login
    // blocks the creation too.
    w.btCreateToolClick();
    SetSupervisionWindowProbeForTests([](const QString &) { return false; });
    w.WholesaleInterface()->setChecked(true);
    QFile stale(QDir(SupervisionToolFolder()).filePath(QStringLiteral("stale.txt")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    responder.expectMessage(u("该功能使用的是《药商》软件中提供的接口。您因使用该功能、该接口导致的任何纠纷均与本软件无关。"
                              "您若使用该功能、该接口中的任何部分均表示您接受该约定。"),
                            ui::Answer::Ok)
        .withCaption(u("免责声明"));
    responder.expectMessage(u("创建失败！"), ui::Answer::Ok);
    w.btCreateToolClick();
    // Two effects remain although the creation failed: the old files are gone, and the chosen
    // interface, 2 for wholesale, is kept in the settings.
    EXPECT_FALSE(stale.exists());
    EXPECT_EQ(core::Settings().DrugCodeInterface, QStringLiteral("2"));
}

// ---- bill files ----------------------------------------------------------------------------

struct FileCase
{
    const char *kind;
    const char *name;
    const char *encoding;
    const char *event; // attribute=value
    const char *bill;  // further attributes, name=value;...
    const char *data;  // attributes of a Data element
};

QString attributes(const QXmlStreamAttributes &all, const QStringList &skip = {})
{
    QStringList out;
    // Keeps the attributes in the order they have in the file, so comparing the joined text checks
    // their order as well as their values.
    for (const QXmlStreamAttribute &a : all)
        if (!skip.contains(a.name().toString()))
            out << a.name().toString() + QLatin1Char('=') + a.value().toString();
    return out.join(QLatin1Char(';'));
}

TEST_P(SupervisionTest, BillFilesKeepTheirNamesAttributesAndEncodingTexts)
{
    // The irregular spellings are expected as they stand: the DCD file name has two underscores,
    // the THD event carries Name where the others carry ID, and the encoding is lower case for
    // some kinds and upper case for others.
    const FileCase cases[] = {
        {"RKD", "102_F1.XML", "utf-8", "ID=StockIn", "FromCorpID=D0001", "Code=81000000000000000001"},
        {"XTD", "103_F1.XML", "UTF-8", "ID=StockIn", "FromCorpID=W2;ReturnType=9;ReturnCase=其他",
         "Code=81000000000000000001;CustomerID=1;CustomerIDType=9"},
        {"DRD", "104_F1.XML", "utf-8", "ID=StockIn", "FromCorpID=K2", "Code=81000000000000000001"},
        {"THD", "202_F1.XML", "utf-8", "Name=StockOut",
         "UpperCorpOrderID=P7;ToCorpID=D0001;ReturnType=9;ReturnCase=其他", "Code=81000000000000000001"},
        {"DCD", "203__F1.XML", "UTF-8", "ID=StockOut", "", "Code=81000000000000000001"},
        {"XSD", "321_F1.XML", "UTF-8", "ID=StockOut", "",
         "Code=81000000000000000001;CustomerID=110101199001011234;CustomerIDType=1"},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.kind);
        const QString kind = QLatin1String(c.kind);
        if (kind == QLatin1String("DRD") || kind == QLatin1String("DCD")) {
            // Both transfer kinds read one header, inserted when DRD comes up. DRD therefore has
            // to stay before DCD in the table of cases, or DCD would find no F1.
            if (kind == QLatin1String("DRD"))
                document(c.kind, "F1", at(12, 21), {{"DCCKBM", "K1"}, {"DRCKBM", "K2"}});
        } else {
            QVariantMap more{{"DWBM", kind == QLatin1String("XTD") ? "W2" : "W1"}, {"PJHM", "P7"}};
            // A sale gets the ID card alone, without partner or PJHM. In a THD bill PJHM turns up
            // as UpperCorpOrderID=P7; RKD has it as well, but its bill does not show it.
            if (kind == QLatin1String("XSD"))
                more = {{"SFZH", "110101199001011234"}};
            if (kind == QLatin1String("XTD"))
                more.remove(QStringLiteral("PJHM"));
            document(c.kind, "F1", at(12, 21), more);
        }
        // The ten minutes between the codes show which time a file uses: ActDate is 08:30, the
        // earlier one, whereas the JSON bill takes the later.
        code(c.kind, "F1", "1", "81000000000000000001", 1, 0, at(12, 21, QTime(8, 30)));
        code(c.kind, "F1", "2", "81000000000000000002", 1, 0, at(12, 21, QTime(8, 40)));
        const std::optional<BillFile> file = SupervisionBillFile(main(), *FindSupervisionKind(kind), QStringLiteral("F1"));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->name, QLatin1String(c.name));
        EXPECT_TRUE(file->content.startsWith(QByteArray("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>"));

        QXmlStreamReader xml(file->content);
        QStringList path;
        QString event, bill, data;
        int codes = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            path << xml.name().toString();
            if (xml.name() == QLatin1String("Event"))
                event = attributes(xml.attributes());
            if (xml.name() == QLatin1String("Bill")) {
                bill = attributes(xml.attributes(), {"Name", "BillID", "CorpOrderID", "Actor", "ActDate"});
                // The placeholder is the first three characters of the file name. For DCD that is
                // 203, so BillID reads 203_F1 with one underscore although the file is called
                // 203__F1.XML. section() limits the check to the first five attributes, in this
                // order.
                EXPECT_EQ(attributes(xml.attributes()).section(';', 0, 4),
                          u("Name=%1;BillID=%1_F1;CorpOrderID=%1_F1;Actor=张三;ActDate=2026-12-21 08:30:00")
                              .arg(QString::fromLatin1(c.name).left(3)));
            }
            if (xml.name() == QLatin1String("Data") && codes++ == 0)
                data = attributes(xml.attributes());
        }
        // atEnd() is also true after a parse error, so this check is what tells a complete
        // document from a broken one.
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_EQ(path.join('/'), QStringLiteral("Document/Event/Bill/DataField/Data/Data"));
        EXPECT_EQ(event, QLatin1String(c.event));
        EXPECT_EQ(bill, QString::fromUtf8(c.bill));
        EXPECT_EQ(data, QString::fromUtf8(c.data));
        EXPECT_EQ(codes, 2);
    }
    // No code, or a number that is no plain file name: no file.
    document("RKD", "F2", at(12, 21), {{"DWBM", "W1"}});
    EXPECT_FALSE(SupervisionBillFile(main(), *FindSupervisionKind(QStringLiteral("RKD")), QStringLiteral("F2")));
    document("RKD", "../F3", at(12, 21), {{"DWBM", "W1"}});
    code("RKD", "../F3", "1", "81000000000000000003");
    QString error;
    // The number becomes part of the file name, and "../" would lead out of the folder. The reason
    // comes back through the error argument, which is optional, as the call for F2 shows.
    EXPECT_FALSE(SupervisionBillFile(main(), *FindSupervisionKind(QStringLiteral("RKD")), QStringLiteral("../F3"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_P(SupervisionTest, HandUploadWritesEveryListedRowAndLeavesCodesUnsent)
{
    document("RKD", "R1", at(12, 21), {{"DWBM", "W1"}});
    code("RKD", "R1", "1", "81000000000000000001");
    document("XSD", "S1", at(12, 21));
    code("XSD", "S1", "1", "81000000000000000002", 2);
    document("QCKCD", "Q1", at(12, 21));
    code("QCKCD", "Q1", "1", "81000000000000000003");
    ASSERT_TRUE(QDir().mkpath(m_folder.filePath(QStringLiteral("tool"))));
    const QString tool = m_folder.filePath(QStringLiteral("tool/DrugSupervise"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMORA_FAKES_DIR "/fake_supervision_tool.sh"), tool));
    core::Settings().DrugCodeToolProgram = tool;
    auto w = listed();
    // Unticks the rows, yet R1 and S1 still get their files: the hand upload goes by what is
    // listed and ignores the ticks.
    w->SelectAll(false);
    w->btHandUploadClick();
    const QDir input(m_folder.filePath(QStringLiteral("INPUT")));
    // Q1 is listed as well but yields no file, just as the automatic upload passes over opening
    // stock.
    EXPECT_EQ(input.entryList(QDir::Files, QDir::Name).join(','), QStringLiteral("102_R1.XML,321_S1.XML"));
    EXPECT_TRUE(sent("R1").isEmpty());
    EXPECT_TRUE(sent("S1").isEmpty());
}

// ---- export and purge ----------------------------------------------------------------------

TEST_P(SupervisionTest, ExportWritesOneWorkbookPerDocumentAndOpensTheFolder)
{
    document("RKD", "R1", at(12, 21), {{"DWBM", "W1"}});
    insert(QStringLiteral("RKD_MX"), {{"ID", "R1"}, {"XH", 1}, {"UID", "1"}, {"YPBM", "Y1"}, {"YPMC", u("阿莫西林")},
                                      {"SL", 2}, {"DJ", 1.5}, {"JE", 3}});
    code("RKD", "R1", "1", "81000000000000000001");
    document("QCKCD", "Q1", at(12, 21));
    code("QCKCD", "Q1", "1", "81000000000000000003");
    auto w = listed();
    // QCKCD comes before RKD, so the list runs Q1, R1 and row 2 is R1. The export has to leave the
    // cursor on this row.
    w->Rows().SetRecNo(2);
    lumora::testing::FakeDesktopOpener opener;
    w->btExportClick();
    ASSERT_EQ(opener.opened.size(), 1);
    const QDir folder(opener.opened.first());
    EXPECT_EQ(folder.dirName(), QStringLiteral("ExportFiles"));
    EXPECT_TRUE(folder.exists(u("采购入库单_R1.xlsx")));
    EXPECT_FALSE(folder.exists(u("期初库存单_Q1.xlsx")));
    EXPECT_EQ(w->Rows().RecNo(), 2);
    QFile::remove(folder.filePath(u("采购入库单_R1.xlsx")));
}

TEST_P(SupervisionTest, PurgeKeepsRecentAndUnsentCodes)
{
    core::SetClockForTests([] { return QDateTime(QDate(2026, 12, 29), QTime(9, 0)); });
    // 90 days before the 29th is 30 September.
    code("RKD", "R1", "1", "81000000000000000001", 1, 1, at(9, 30, QTime(23, 0)));
    // The limit falls between two days: 23:00 on 30 September still goes, 00:00 on 1 October
    // stays. The next two codes are both dated 1 January and differ in Upload, so age alone must
    // not delete a code.
    code("RKD", "R1", "2", "81000000000000000002", 1, 1, at(10, 1, QTime(0, 0)));
    code("RKD", "R1", "3", "81000000000000000003", 1, 0, at(1, 1));
    code("RKD", "R1", "4", "81000000000000000004", 1, 1, at(1, 1));
    TFormGSP_Export w;
    ScriptedResponder responder;
    responder.expectMessage(u("您确信要删除三个月前已上传监管码?"), ui::Answer::No);
    w.btDeleteClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from JG_JGDTB")).toInt(), 4);
    responder.expectMessage(u("您确信要删除三个月前已上传监管码?"), ui::Answer::Yes);
    w.btDeleteClick();
    QStringList left;
    main().read(QStringLiteral("select UID from JG_JGDTB order by UID"), QVariantList{}, [&](QSqlQuery &q) {
        while (q.next())
            left << q.value(0).toString();
    });
    EXPECT_EQ(left.join(','), QStringLiteral("2,3"));

    // Only the built-in administrator.
    loginAs(QStringLiteral("0007"), QStringLiteral("0007"), u("李四"), QStringLiteral("lisi"));
    TFormGSP_Export other;
    EXPECT_FALSE(other.DeleteButton()->isEnabled());
    // The handler is called directly, past the disabled button, and no question is scripted for
    // it, so it has to refuse by itself.
    other.btDeleteClick();
    EXPECT_EQ(left.size(), 2);
}

// ---- query ---------------------------------------------------------------------------------

TEST_P(SupervisionTest, QueryTracesACodeThroughEveryDocument)
{
    insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("阿莫西林")}, {"GG", "0.25g"}});
    insert(QStringLiteral("BM_YP"), {{"BM", "Y0"}, {"MC", u("布洛芬")}});
    // No headers are inserted in this test: the query works from the code rows, with drug and
    // department names looked up. The sale goes in first but has to come out after the receipt.
    code("XSD", "S1", "1", "81000000000000000001", 2, 0, at(12, 20));
    code("RKD", "R1", "1", "81000000000000000001", 1, 0, at(12, 1));
    // Another drug sorts first; a code that only begins the same, or a missing drug, never.
    insert(QStringLiteral("JG_JGDTB"), {{"DJLX", "BSD"}, {"DJID", "B1"}, {"UID", "1"}, {"CODE", "81000000000000000001"},
                                        {"BMBM", "92"}, {"YPBM", "Y0"}, {"SJ", at(12, 25)}});
    insert(QStringLiteral("JG_JGDTB"), {{"DJLX", "RKD"}, {"DJID", "R2"}, {"UID", "1"}, {"CODE", "81000000000000000001"},
                                        {"BMBM", "91"}, {"YPBM", "GONE"}, {"SJ", at(12, 2)}});
    code("RKD", "R3", "1", "81000000000000000012");

    TFormGSP_JgmQuery w;
    w.tbHZClick();
    // An empty box runs no query and leaves the dataset closed. The next search, for the code
    // without its last digit, does run and finds 0 rows, since only a whole code matches.
    EXPECT_FALSE(w.Rows().Active());
    w.CodeEdit()->setText(QStringLiteral("8100000000000000000"));
    w.tbHZClick();
    EXPECT_EQ(w.Rows().RecordCount(), 0);
    w.CodeEdit()->setText(QStringLiteral("81000000000000000001"));
    w.tbHZClick();
    // B1 leads although it is the latest, because its drug Y0 ranks before Y1. R2 carries the same
    // code but drops out, as BM_YP has no drug GONE.
    EXPECT_EQ(column(w.Rows(), "DJID").join(','), QStringLiteral("B1,R1,S1"));
    EXPECT_EQ(column(w.Rows(), "LXMC").join(','), u("报损单,采购入库单,销售出库单"));
    EXPECT_EQ(column(w.Rows(), "YPMC").join(','), u("布洛芬,阿莫西林,阿莫西林"));
    EXPECT_EQ(column(w.Rows(), "BMMC").join(','), u("二店,一店,一店"));
    EXPECT_EQ(w.PrintHeader(), u("电子监管码：81000000000000000001"));
    EXPECT_EQ(SupervisionCodeKindName(QStringLiteral("DRD")), u("调拨单(调入)"));
    EXPECT_EQ(SupervisionCodeKindName(QStringLiteral("ZZZ")), QString());
}

LUMORA_INSTANTIATE_ENGINES(SupervisionTest);

} // namespace
