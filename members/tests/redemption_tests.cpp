#include "members/tests/member_fixture.h"

#include "platform/db/connection.h"

#include <QDateTime>

using namespace lumora;
using namespace lumora::members;
using namespace lumora::documents;

namespace {

class RedemptionTest : public members::testing::MemberTest
{
protected:
    QVariant header(const QString &number, const char *column) { return stored(QStringLiteral("DFD_ZB"), number, column); }
    QList<double> points() { return {member("LJJF"), member("DXJF"), member("SYJF")}; }
};

// 300 earned, 100 redeemed, 200 left: 250 is refused at entry; 150 audited leaves 250 and 50, the
// cancel gives them back; LJJF never moves.
TEST_P(RedemptionTest, TheAuditMovesThePointsAndItsCancelGivesThemBack)
{
    EXPECT_EQ(RedemptionEntryRefusal(250, member("SYJF")), kPointsAboveRemaining);
    EXPECT_TRUE(RedemptionEntryRefusal(200, member("SYJF")).isEmpty());
    // No member: nothing remains.
    EXPECT_EQ(RedemptionEntryRefusal(1, 0), kPointsAboveRemaining);

    core::Session().OperatorName = QStringLiteral("王芳");
    const QString id = newRedemption(150);
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    EXPECT_EQ(points(), (QList<double>{300, 250, 50}));
    EXPECT_EQ(header(id, "SH").toString(), QStringLiteral("T"));
    EXPECT_EQ(header(id, "SHR").toString(), QStringLiteral("王芳"));
    EXPECT_EQ(header(id, "ZY").toString(), QStringLiteral("兑现积分[张三]"));
    EXPECT_EQ(header(id, "DXNR").toString(), QStringLiteral("毛巾一条"));
    ASSERT_TRUE(doc().cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(points(), (QList<double>{300, 100, 200}));
    EXPECT_EQ(header(id, "SH").toString(), QStringLiteral("F"));
}

// The save's checks: the member, department and handler first, then points above 0.
TEST_P(RedemptionTest, TheSaveRefusesWithoutMemberOrPoints)
{
    const struct
    {
        QVariantMap header;
        double points;
        const char *text;
        const char *field;
    } cases[] = {
        {{{"DWBM", ""}}, 0, "请先填写[会员]！", "DWBM"},
        {{{"BMBM", ""}}, 10, "请先填写[部门]！", "BMBM"},
        {{{"JBRBM", ""}}, 10, "请先填写[经办人]！", "JBRBM"},
        {{}, 0, "[兑现积分]必须大于零！", "DXJF"},
        {{}, -5, "[兑现积分]必须大于零！", "DXJF"},
    };
    for (const auto &c : cases) {
        const QString id = newRedemption(c.points, c.header);
        const Outcome o = doc().audit(PostingInput::fromSession());
        EXPECT_EQ(o.text, QString::fromUtf8(c.text));
        EXPECT_EQ(o.field, QLatin1String(c.field)) << c.text;
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from DFD_ZB where ID=?"), {id}).toInt(), 0);
    }
    EXPECT_EQ(points(), (QList<double>{300, 100, 200}));
}

// Two tills redeem 150 of the 200 left at once: one lands, the other is refused on the points it
// finds under the member's lock, and nothing goes negative.
TEST_P(RedemptionTest, TwoRedemptionsOfTheSamePointsAtOnceOneLands)
{
    const QString first = newRedemption(150);
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    const QString second = newRedemption(150);
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    EXPECT_EQ(texts(race(RedemptionKind(), {first, second})), inAnyOrder(QStringList{QStringLiteral("done"), kPointsAboveRemaining}));
    EXPECT_EQ(points(), (QList<double>{300, 250, 50}));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from DFD_ZB where SH='T'")).toInt(), 1);
}

// A member row that cannot be written leaves the redemption unaudited and the points as they were.
TEST_P(RedemptionTest, AFailingMemberWriteChangesNothing)
{
    const QString id = newRedemption(50);
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    lumora::testing::RefuseUpdates(main(), QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("H001"));
    EXPECT_EQ(doc().post(AuditDirection::Audit, PostingInput::fromSession()).status, Outcome::Status::Failed);
    EXPECT_EQ(header(id, "SH").toString(), QStringLiteral("F"));
    EXPECT_EQ(points(), (QList<double>{300, 100, 200}));
}

// The history: a sale's 20 points as cash, a return's 5 back and a redemption of 100, by date,
// with the total; unaudited documents and other members are left out.
TEST_P(RedemptionTest, TheHistoryListsSalesReturnsAndRedemptionsWithTheirTotal)
{
    const auto at = [](int day) { return QDateTime(QDate(2026, 12, day), QTime(10, 0)); };
    insert(QStringLiteral("XSD_ZB"), {{"ID", "S1"}, {"RQ", at(3)}, {"DWBM", "H001"}, {"DXJF", 20}, {"SH", "T"},
                                      {"JBRMC", "王芳"}, {"BZ", "a"}});
    insert(QStringLiteral("XSD_ZB"), {{"ID", "S2"}, {"RQ", at(4)}, {"DWBM", "H001"}, {"DXJF", 9}, {"SH", "F"}});
    insert(QStringLiteral("XSD_ZB"), {{"ID", "S3"}, {"RQ", at(4)}, {"DWBM", "H002"}, {"DXJF", 9}, {"SH", "T"}});
    insert(QStringLiteral("XTD_ZB"), {{"ID", "T1"}, {"RQ", at(5)}, {"DWBM", "H001"}, {"DXJF", 5}, {"SH", "T"}});
    insert(QStringLiteral("DFD_ZB"), {{"ID", "D1"}, {"RQ", at(1)}, {"DWBM", "H001"}, {"DXJF", 100}, {"SH", "T"},
                                      {"DXNR", "毛巾一条"}});
    const QList<RedemptionRow> rows = RedemptionHistory(main(), QStringLiteral("H001"));
    QStringList shown;
    for (const RedemptionRow &r : rows)
        shown << QStringLiteral("%1|%2|%3|%4|%5").arg(r.date.toString(Qt::ISODate), r.kind, r.number,
                                                      QString::number(r.points), r.content);
    EXPECT_EQ(shown, (QStringList{"2026-12-01|兑现积分单|D1|100|毛巾一条", "2026-12-03|销售出库单|S1|20|用积分兑换现金",
                                  "2026-12-05|销售退货单|T1|-5|用积分兑换现金"}));
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(RedemptionTest);
