#include "members/tests/member_fixture.h"

#include "core/figures/balances.h"
#include "core/session/session.h"
#include "core/trade/member_notices.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

using namespace lumora;
using namespace lumora::members;
using namespace lumora::documents;

namespace {

class RechargeTest : public members::testing::MemberTest
{
protected:
    QVariant header(const QString &number, const char *column) { return stored(QStringLiteral("CZD_ZB"), number, column); }

    // What the member's stored value shows: CZ, XF, YE, YUSYE, WLYE.
    QList<double> storedValue()
    {
        return {member("CARD_CZ"), member("CARD_XF"), member("CARD_YE"), member("YUSYE"), member("WLYE")};
    }

    // A counter sale (or its return) paid `amount` from the card, as the sales postings book it.
    void cardSale(double amount, bool sale)
    {
        db::Transaction tx(main());
        db::Dataset partner(&main());
        partner.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
        partner.SetUpdateTable(QStringLiteral("BM_WLDW"));
        partner.SetParams({QStringLiteral("H001")});
        partner.Open();
        db::Dataset slip;
        for (const char *f : {"YJS", "BCJF", "DXJF", "CZJE"})
            slip.AddField(QLatin1String(f), db::FieldType::Float);
        slip.CreateDataSet();
        slip.Append();
        slip.FieldByName(QStringLiteral("YJS")).SetAsFloat(amount);
        slip.FieldByName(QStringLiteral("CZJE")).SetAsFloat(amount);
        slip.Post();
        core::PostMemberSale(partner, slip, sale ? 1 : 0, QDate(2026, 12, 21), 0);
        partner.Post();
        ASSERT_TRUE(partner.ApplyUpdates(false));
        tx.commit();
    }
};

// The type's 500 with 50 on top: JE 500, ZS 50, HJ 550 credited, the cash row settles 500; the
// audit credits 550 to the stored value and the advance and names its auditor; its cancel takes
// the 550 back even after part of it was spent.
TEST_P(RechargeTest, TheAuditCreditsTheTotalAndItsCancelTakesItBack)
{
    const QString id = newRecharge(0);
    EXPECT_TRUE(ApplyRechargeType(main(), doc().header(), QStringLiteral("01")));
    doc().header().Post();
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    EXPECT_DOUBLE_EQ(header(id, "JE").toDouble(), 500);
    EXPECT_DOUBLE_EQ(header(id, "ZS").toDouble(), 50);
    EXPECT_DOUBLE_EQ(header(id, "HJ").toDouble(), 550);
    EXPECT_EQ(header(id, "LXMC").toString(), QStringLiteral("充500送50"));
    EXPECT_EQ(header(id, "JSFSMC").toString(), QStringLiteral("现金"));
    EXPECT_EQ(header(id, "ZY").toString(), QStringLiteral("充值[张三]"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from CZD_JS where ID=?"), {id}).toInt(), 1);
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select JSJE from CZD_JS where ID=? and XH=1"), {id}).toDouble(), 500);
    EXPECT_EQ(main().scalar(QStringLiteral("select LX from CZD_JS where ID=?"), {id}).toInt(), 0);
    EXPECT_EQ(main().scalar(QStringLiteral("select KMBM from CZD_JS where ID=?"), {id}).toString(), QStringLiteral("1001"));

    core::Session().OperatorCode = QStringLiteral("0001");
    core::Session().OperatorName = QStringLiteral("王芳");
    ASSERT_TRUE(PostRecharge(doc(), AuditDirection::Audit, PostingInput::fromSession()).done());
    EXPECT_EQ(storedValue(), (QList<double>{550, 0, 550, 550, -550}));
    EXPECT_EQ(header(id, "SH").toString(), QStringLiteral("T"));
    EXPECT_EQ(header(id, "SHR").toString(), QStringLiteral("王芳"));
    EXPECT_EQ(header(id, "SHRBM").toString(), QStringLiteral("0001"));

    cardSale(500, true);
    EXPECT_EQ(storedValue(), (QList<double>{550, 500, 50, 50, -50}));
    ASSERT_TRUE(PostRecharge(doc(), AuditDirection::Cancel, PostingInput::fromSession()).done());
    EXPECT_EQ(storedValue(), (QList<double>{0, 500, -500, -500, 500}));
    EXPECT_EQ(header(id, "SH").toString(), QStringLiteral("F"));
}

// What is credited is the stored header, not what the open copy was changed to since.
TEST_P(RechargeTest, TheAuditCreditsTheStoredAmount)
{
    const QString id = newRecharge(100, 10);
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    main().execute(QStringLiteral("update CZD_ZB set HJ=? where ID=?"), {120, id});
    ASSERT_TRUE(doc().post(AuditDirection::Audit, PostingInput::fromSession()).done());
    EXPECT_DOUBLE_EQ(member("CARD_CZ"), 120);
    EXPECT_DOUBLE_EQ(member("YUSYE"), 120);
}

// The save's checks in their order, each with its column; nothing is stored.
TEST_P(RechargeTest, TheSaveRefusesInOrder)
{
    const struct
    {
        QVariantMap header;
        const char *text;
        const char *field;
    } cases[] = {
        {{{"DWBM", ""}, {"JE", 0}}, "请先填写[会员]！", "DWBM"},
        {{{"JE", 0.004}, {"JSFSBM", ""}}, "[充值金额]不能为零！", "JE"},
        {{{"JSFSBM", ""}, {"BMBM", ""}}, "请先填写[结算方式]！", "JSFSBM"},
        {{{"BMBM", ""}, {"JBRBM", ""}}, "请先填写[部门]！", "BMBM"},
        {{{"JBRBM", ""}}, "请先填写[经办人]！", "JBRBM"},
    };
    for (const auto &c : cases) {
        const QVariantMap h = c.header;
        const QString id = newRecharge(h.value(QStringLiteral("JE"), 100).toDouble(), 0, h);
        const Outcome o = doc().save(SaveMode::Button);
        EXPECT_EQ(o.text, QString::fromUtf8(c.text));
        EXPECT_EQ(o.field, QLatin1String(c.field)) << c.text;
        EXPECT_EQ(PostRecharge(doc(), AuditDirection::Audit, PostingInput::fromSession()).text, QString::fromUtf8(c.text));
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from CZD_ZB where ID=?"), {id}).toInt(), 0) << c.text;
    }
    EXPECT_DOUBLE_EQ(member("CARD_CZ"), 0);
}

// A voucher made from the audited recharge meanwhile keeps its audit, on the open copy that does
// not know of it too; the member keeps the credit.
TEST_P(RechargeTest, AVoucherMadeMeanwhileRefusesTheCancel)
{
    const QString id = newRecharge(300);
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    main().execute(QStringLiteral("update CZD_ZB set PZH=? where ID=?"), {QStringLiteral("记-0001"), id});
    const Outcome o = PostRecharge(doc(), AuditDirection::Cancel, PostingInput::fromSession());
    EXPECT_EQ(o.text, QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"));
    EXPECT_EQ(header(id, "SH").toString(), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(member("CARD_YE"), 300);
}

// A member row that cannot be written rolls the audit back whole: the header stays unaudited.
TEST_P(RechargeTest, AFailingMemberWriteChangesNothing)
{
    const QString id = newRecharge(200);
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    lumora::testing::RefuseUpdates(main(), QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("H001"));
    const Outcome o = PostRecharge(doc(), AuditDirection::Audit, PostingInput::fromSession());
    EXPECT_EQ(o.status, Outcome::Status::Failed);
    EXPECT_TRUE(o.text.contains(QStringLiteral("write refused"))) << o.text.toStdString();
    EXPECT_EQ(header(id, "SH").toString(), QStringLiteral("F"));
    EXPECT_TRUE(header(id, "SHR").toString().isEmpty());
    EXPECT_EQ(storedValue(), (QList<double>{0, 0, 0, 0, 0}));
    EXPECT_FALSE(doc().audited());
}

// The member hears of an audit once it has committed, once, and of nothing that failed or was
// cancelled.
TEST_P(RechargeTest, TheNoticeFollowsTheCommittedAuditOnly)
{
    QList<core::MemberNotice> sent;
    bool inTransaction = false;
    core::SetMemberNoticeSender([&](const core::MemberNotice &n) {
        inTransaction = inTransaction || main().inTransaction();
        sent << n;
    });
    newRecharge(0);
    EXPECT_EQ(PostRecharge(doc(), AuditDirection::Audit, PostingInput::fromSession()).status, Outcome::Status::Refused);
    const QString id = newRecharge(500, 50);
    ASSERT_TRUE(PostRecharge(doc(), AuditDirection::Audit, PostingInput::fromSession()).done());
    EXPECT_FALSE(PostRecharge(doc(), AuditDirection::Audit, PostingInput::fromSession()).done()) << "audited already";
    ASSERT_TRUE(PostRecharge(doc(), AuditDirection::Cancel, PostingInput::fromSession()).done());
    lumora::testing::RefuseUpdates(main(), QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("H001"));
    EXPECT_EQ(PostRecharge(doc(), AuditDirection::Audit, PostingInput::fromSession()).status, Outcome::Status::Failed);
    core::SetMemberNoticeSender(nullptr);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].event, core::MemberNotice::Event::Recharge);
    EXPECT_EQ(sent[0].memberCode, QStringLiteral("H001"));
    EXPECT_EQ(sent[0].documentId, id);
    EXPECT_DOUBLE_EQ(sent[0].amount, 550);
    EXPECT_FALSE(inTransaction);
}

// Two offices audit the one recharge at once: it is credited once.
TEST_P(RechargeTest, ARechargeAuditedTwiceAtOnceIsCreditedOnce)
{
    const QString id = newRecharge(500, 50);
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    EXPECT_EQ(texts(race(RechargeKind(), {id, id})), inAnyOrder(QStringList{QStringLiteral("done"), kStateChangedMessage}));
    EXPECT_DOUBLE_EQ(member("CARD_CZ"), 550);
    EXPECT_DOUBLE_EQ(member("CARD_YE"), 550);
}

// Recharges, their cancels and card sales and returns in any order keep the stored value whole:
// the balance is what was credited less what was spent, and the credit what is audited now.
TEST_P(RechargeTest, MixedRechargesAndCardSalesKeepTheBalanceWhole)
{
    QStringList audited;
    const auto recharge = [&](double je, double zs) {
        const QString id = newRecharge(je, zs);
        EXPECT_TRUE(doc().audit(PostingInput::fromSession()).done());
        audited << id;
        return id;
    };
    recharge(100, 0);
    const QString second = recharge(500, 50);
    cardSale(120.5, true);
    recharge(30.25, 0);
    cardSale(20, false);
    ASSERT_TRUE(doc().cancel(PostingInput::fromSession()).done());
    audited.removeLast();
    cardSale(300, true);
    ASSERT_TRUE(doc().open(second));
    ASSERT_TRUE(doc().cancel(PostingInput::fromSession()).done());
    audited.removeOne(second);
    recharge(80, 8);

    const double cz = member("CARD_CZ"), xf = member("CARD_XF"), ye = member("CARD_YE");
    EXPECT_DOUBLE_EQ(ye, cz - xf);
    EXPECT_DOUBLE_EQ(cz, main().scalar(QStringLiteral("select sum(HJ) from CZD_ZB where SH='T'")).toDouble());
    EXPECT_DOUBLE_EQ(cz, 188);
    EXPECT_DOUBLE_EQ(xf, 400.5);
    EXPECT_DOUBLE_EQ(member("YUSYE"), ye);
    EXPECT_DOUBLE_EQ(member("WLYE"), -ye);
    EXPECT_EQ(audited.size(), 2);
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(RechargeTest);
