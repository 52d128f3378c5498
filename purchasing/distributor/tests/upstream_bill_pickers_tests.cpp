/*
 * Drives both bill pickers against a scripted peer and checks what they ask for, what they list
 * and what they choose. Each test sets peer.answerer before it clicks tbHZClick, then reads
 * peer.received for the request and picker.Rows() for the resulting list. The regulator tests also
 * point shared supervision settings at the peer's port and put them back through a local guard
 * object. The choice is read from the picker's getters after btOKClick, Ctrl+Enter or a cancelled
 * dialog.
 */
#include "purchasing/distributor/upstream_bill_pickers.h"
#include "purchasing/distributor/tests/distributor_fixture.h"

#include "core/trade/supervision.h"
#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <QApplication>
#include <QDateEdit>
#include <QJsonArray>
#include <QKeyEvent>

using namespace lumora;
using namespace lumora::purchasing;
using namespace lumora::purchasing::testing;
using lumora::testing::ScriptedResponder;
using lumora::ui::Answer;

namespace {

class UpstreamBillPickerTest : public DistributorTest
{
protected:
    // Walks the dataset with its own cursor and leaves it past the last row, so a test that
    // chooses a row afterwards has to call SetRecNo first.
    static QStringList column(db::Dataset &rows, const char *field)
    {
        QStringList values;
        for (rows.First(); !rows.Eof(); rows.Next())
            values << rows.FieldByName(QLatin1String(field)).AsString();
        return values;
    }

    // sendEvent delivers the key at once and through the grid's event filters, so the dialog's
    // result can be checked on the next line.
    static void ctrlEnter(QWidget *target)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
        QApplication::sendEvent(target, &press);
    }
};

TEST_P(UpstreamBillPickerTest, DistributorBillsListedSortedAndChosen)
{
    customerNumber(QStringLiteral("01"), QStringLiteral("KH-7"));
    QByteArray answer = json(QJsonArray{QJsonObject{{"djbh", "CK002"}, {"rq", "2026-12-20"}},
                                        QJsonObject{{"djbh", "CK001"}, {"rq", "2026-12-20"}},
                                        QJsonObject{{"djbh", "CK000"}, {"rq", "2026-12-19"}}});
    // The answer is captured by reference, so changing the variable between clicks changes the
    // next reply. A null array stands for a failed request, an empty but non-null one for a
    // successful reply without a body.
    peer.answerer = [&answer](const Received &) -> std::optional<QByteArray> {
        return answer.isNull() ? httpFailure() : httpOk(answer);
    };

    TFormCX_SK_CKD picker(nullptr, QStringLiteral("01"));
    EXPECT_EQ(picker.windowTitle(), u("参考时空软件上游企业出库单"));
    // Both ends start on the same day because the window definition asks for the period Today.
    EXPECT_EQ(picker.DateFrom()->date(), QDate(2026, 12, 21));
    EXPECT_EQ(picker.DateTo()->date(), QDate(2026, 12, 21));
    EXPECT_TRUE(peer.received.isEmpty()) << "nothing is asked before 汇总";

    // An empty list chooses nothing and keeps the dialog open.
    EXPECT_FALSE(picker.btOKClick());
    EXPECT_NE(picker.result(), QDialog::Accepted);
    EXPECT_TRUE(picker.ChosenBill().isEmpty());

    picker.DateFrom()->setDate(QDate(2026, 12, 1));
    picker.tbHZClick();
    ASSERT_EQ(peer.received.size(), 1);
    // The request carries the customer number KH-7 registered above for department 01, not the
    // department code. Only the start date was moved, so the period runs from the 1st to the 21st.
    EXPECT_EQ(requestOf(peer.received[0]).value("limit").toString(),
              QStringLiteral("dwbh='KH-7' and rq between '2026-12-01' and '2026-12-21'"));
    db::Dataset &rows = picker.Rows();
    // The peer sent CK002, CK001, CK000. Sorting by RQ and then ID puts CK000 of the 19th first
    // and orders the two bills of the 20th by number.
    EXPECT_EQ(column(rows, "ID"), (QStringList{"CK000", "CK001", "CK002"}));
    EXPECT_EQ(column(rows, "RQ"), (QStringList{"2026-12-19", "2026-12-20", "2026-12-20"}));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("ID")).DisplayLabel(), u("单据号码"));

    // A failed or empty answer leaves the list as it was.
    answer = QByteArray();
    picker.tbHZClick();
    // Assigning a literal gives a non-null empty array, so this click gets a successful reply with
    // no text, unlike the failed one before it.
    answer = "";
    picker.tbHZClick();
    EXPECT_EQ(rows.RecordCount(), 3);

    // Record numbers start at 1, so row 2 of the sorted list is CK001.
    rows.SetRecNo(2);
    ctrlEnter(picker.Grid());
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.ChosenBill(), QStringLiteral("CK001"));
}

TEST_P(UpstreamBillPickerTest, DistributorBillWithoutNumberIsNoChoiceAndEscapeChoosesNothing)
{
    // The bill has a date but no djbh. It is listed with an empty ID, and takeChoice has to refuse
    // it.
    peer.answerer = [](const Received &) -> std::optional<QByteArray> {
        return httpOk(json(QJsonArray{QJsonObject{{"rq", "2026-12-21"}}}));
    };
    TFormCX_SK_CKD picker(nullptr, QStringLiteral("01"));
    picker.tbHZClick();
    ASSERT_EQ(picker.Rows().RecordCount(), 1);
    EXPECT_FALSE(picker.btOKClick());
    EXPECT_NE(picker.result(), QDialog::Accepted);
    picker.reject();
    EXPECT_TRUE(picker.ChosenBill().isEmpty());
}

TEST_P(UpstreamBillPickerTest, RegulatorBillsAskTheSupervisionExchange)
{
    core::Settings().DrugCodeServerAddr = QStringLiteral("127.0.0.1");
    core::SetSupervisionServicePortForTests(peer.port());
    core::SetSupervisionTimeout(kTestTimeoutMs);
    // A destructor does the reset because a failing ASSERT returns from the test early, and the
    // changed port and timeout would otherwise reach later tests.
    struct Reset
    {
        ~Reset()
        {
            core::SetSupervisionServicePortForTests(0);
            core::SetSupervisionTimeout(0);
        }
    } reset;

    // Both bills share a date and arrive with B-2 before B-1, so only the second sort key can put
    // them in order.
    const QJsonArray two{
        QJsonObject{{"billType", "101"}, {"billId", "B-2"}, {"storeInOutDate", "2026-12-20"},
                    {"entStoreInoutId", "CK-2"}, {"entSendName", u("康宁医药")}, {"refEntId", "E-9"}},
        QJsonObject{{"billType", "102"}, {"billId", "B-1"}, {"storeInOutDate", "2026-12-20"},
                    {"entStoreInoutId", "CK-1"}, {"entSendName", u("康宁医药")}, {"refEntId", "E-9"}},
    };
    QJsonArray bills = two;
    peer.answerer = [&bills](const Received &) -> std::optional<QByteArray> {
        // The exchange's message is JSON text inside a JSON string: the bills are serialised first
        // and then embedded as a plain value.
        const QString message = QString::fromUtf8(json(bills));
        return httpOk(json(QJsonObject{{"code", 0}, {"message", message}}));
    };

    TFormCX_UperBill picker(nullptr, QStringLiteral("ENT-001"));
    EXPECT_EQ(picker.windowTitle(), u("参考中国药品电子监管网上游企业出库单"));
    EXPECT_FALSE(picker.btOKClick()) << "an empty list chooses nothing";

    picker.tbHZClick();
    ASSERT_EQ(peer.received.size(), 1);
    EXPECT_EQ(peer.received[0].path, "/webService/Download");
    const QJsonObject request = requestOf(peer.received[0]);
    EXPECT_EQ(request.value("action").toString(), QStringLiteral("Get_UperEntChkOutList"));
    EXPECT_EQ(request.value("shippingEntId").toString(), QStringLiteral("ENT-001"));
    EXPECT_EQ(request.value("beginDate").toString(), QStringLiteral("2026-12-21"));

    db::Dataset &rows = picker.Rows();
    EXPECT_EQ(column(rows, "ID"), (QStringList{"B-1", "B-2"}));
    // ID has no caption in the definition and is expected hidden, while InoutId is the number the
    // user sees.
    EXPECT_FALSE(rows.FieldByName(QStringLiteral("ID")).Visible());
    ASSERT_NE(picker.Grid()->columnByField(QStringLiteral("InoutId")), nullptr);
    // The definition says 30; formatGrid narrows the column to 15.
    EXPECT_EQ(picker.Grid()->columnByField(QStringLiteral("InoutId"))->characters(), 15);

    // 汇总 starts from an empty list.
    bills = {two[0]};
    picker.tbHZClick();
    EXPECT_EQ(column(rows, "ID"), (QStringList{"B-2"}));
    bills = {};
    picker.tbHZClick();
    EXPECT_EQ(rows.RecordCount(), 0);
    EXPECT_FALSE(picker.btOKClick());

    bills = two;
    picker.tbHZClick();
    // After sorting, B-1 is row 1 and B-2 is row 2, so type 101 is expected with B-2.
    rows.SetRecNo(2);
    EXPECT_TRUE(picker.btOKClick());
    EXPECT_EQ(picker.ChosenType(), QStringLiteral("101"));
    EXPECT_EQ(picker.ChosenBill(), QStringLiteral("B-2"));
    EXPECT_EQ(picker.ChosenEnterprise(), QStringLiteral("E-9"));
}

TEST_P(UpstreamBillPickerTest, RegulatorUnreachableIsToldAndListsNothing)
{
    core::Settings().DrugCodeServerAddr = QStringLiteral("127.0.0.1");
    core::SetSupervisionServicePortForTests(peer.port());
    core::SetSupervisionTimeout(kTestTimeoutMs);
    struct Reset
    {
        ~Reset()
        {
            core::SetSupervisionServicePortForTests(0);
            core::SetSupervisionTimeout(0);
        }
    } reset;
    peer.answerer = [](const Received &) -> std::optional<QByteArray> { return httpFailure(); };

    TFormCX_UperBill picker(nullptr, QStringLiteral("ENT-001"));
    ScriptedResponder responder;
    // Matched by Contains because the reason that follows the fixed text depends on how the
    // request failed.
    responder.expectMessage(u("网络不通或<<中国药品电子监管网数据交换平台>>未启动！原因："), Answer::Ok,
                            lumora::testing::MatchMode::Contains);
    picker.tbHZClick();
    EXPECT_EQ(picker.Rows().RecordCount(), 0);
    EXPECT_FALSE(picker.btOKClick());
}

LUMORA_INSTANTIATE_ENGINES(UpstreamBillPickerTest);

} // namespace
