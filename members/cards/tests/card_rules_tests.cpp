/*
 * Checks the member card rules at two levels. Plain tests cover the text helpers, while the
 * CardRulesTest cases insert members and cards, run a check or the joint save, and read the tables
 * back. The fixture seeds two members, and open() loads one of them with its cards into two cached
 * datasets, so edits stay in memory until SaveMemberWithCards writes them. Card lookups run
 * through main() and the read-back helpers through conn(), so an assertion on a table sees what
 * was really stored.
 */
#include "members/cards/card_rules.h"

#include "platform/db/dataset.h"
#include "testing/core_fixture.h"
#include "testing/document_fixture.h"

#include <gtest/gtest.h>

#include <QSqlQuery>

namespace lumora::members {
namespace {

// The sentinels come off only as a pair: ";8800766550?" loses both, but ";8800766550" keeps its
// semicolon and a lone "?" stays as it is. Surrounding blanks are trimmed.
TEST(CardRules, TrackSentinelsAreStripped)
{
    EXPECT_EQ(CardNumberFromTrack(QStringLiteral(";8800766550?")), QStringLiteral("8800766550"));
    EXPECT_EQ(CardNumberFromTrack(QStringLiteral(" 8800766550 ")), QStringLiteral("8800766550"));
    EXPECT_EQ(CardNumberFromTrack(QStringLiteral(";8800766550")), QStringLiteral(";8800766550"));
    EXPECT_EQ(CardNumberFromTrack(QStringLiteral("?")), QStringLiteral("?"));
}

// The history is one string whose items are joined by "、". Unticking must take one separator along
// with the item, whether it stands first, in the middle or last, and ticking appends at the end.
// Ticking an item that is already there changes nothing, as the last case shows.
TEST(CardRules, MedicalHistoryTicksInAndOut)
{
    const struct
    {
        const char *history, *item;
        bool ticked;
        const char *result;
    } cases[] = {
        {"糖尿病、高血压、心脏病", "高血压", false, "糖尿病、心脏病"},
        {"糖尿病、高血压、心脏病", "心脏病", false, "糖尿病、高血压"},
        {"糖尿病、高血压、心脏病", "糖尿病", false, "高血压、心脏病"},
        {"高血压", "高血压", false, ""},
        {"", "高血压", true, "高血压"},
        {"糖尿病", "高血压", true, "糖尿病、高血压"},
        {"糖尿病、高血压", "高血压", true, "糖尿病、高血压"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WithMedicalHistory(QString::fromUtf8(c.history), QString::fromUtf8(c.item), c.ticked),
                  QString::fromUtf8(c.result))
            << c.history << " " << c.item;
}

// Seeds members M01 and M02 for each test and offers helpers to store cards, read single values
// and stage dialog edits. A card may name a member that was never seeded, such as GONE, to create
// an orphan.
class CardRulesTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the inserts run.
        if (IsSkipped() || HasFatalFailure())
            return;
        member("M01", "张三");
        member("M02", "李四");
    }

    // LB is filled because the save refuses a member without it, as the last test shows.
    void member(const char *code, const char *name)
    {
        insert(QStringLiteral("BM_WLDW"), {{"BM", code}, {"MC", QString::fromUtf8(name)}, {"DWLX", 3}, {"LB", "01"},
                                           {"QY_FLAG", "T"}});
    }

    // Without a valid date the YXQZ field is left out of the row altogether, so the card has no
    // expiry.
    void card(const char *number, const char *member, const char *state = "在用", const QDate &expires = {})
    {
        QVariantMap row{{"CARD", number}, {"KHBM", member}, {"STATE", QString::fromUtf8(state)}};
        if (expires.isValid())
            row.insert(QStringLiteral("YXQZ"), QDateTime(expires, QTime(0, 0)));
        insert(QStringLiteral("HY_CARD"), row);
    }

    QString text(const QString &sql) { return conn().scalar(sql).toString().trimmed(); }
    int number(const QString &sql) { return conn().scalar(sql).toInt(); }

    // The placeholder "(none)" tells a missing card row apart from a row whose holder is empty.
    QString holderOf(const char *number)
    {
        QSqlQuery q = conn().query(QStringLiteral("select KHBM from HY_CARD where CARD=?"), {QLatin1String(number)});
        return q.next() ? q.value(0).toString() : QStringLiteral("(none)");
    }

    // The member and its cards as the card issue dialog holds them.
    void open(db::Dataset &m, db::Dataset &cards, const QString &code)
    {
        // Cached updates must be on before the rows are edited, since the tests rely on typed
        // changes staying out of the tables until the save.
        m.SetCachedUpdates(true);
        m.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
        m.SetParams({code});
        m.Open();
        cards.SetCachedUpdates(true);
        cards.SetSQL(QStringLiteral("select * from HY_CARD where KHBM=? order by CARD"));
        cards.SetParams({code});
        cards.Open();
    }

    // Taken right after open() and before anything is typed, this is the set of numbers the member
    // already had, which the save receives next to the edited rows.
    static QSet<QString> numbers(db::Dataset &cards)
    {
        QSet<QString> out;
        for (int row = 0; row < cards.RecordCount(); ++row)
            out.insert(cards.ValueAt(row, cards.FieldByName(QStringLiteral("CARD"))).toString());
        return out;
    }

    // KHBM is left unset on purpose here: the save fills in the member, which the takeover test
    // proves by reading the holder afterwards.
    static void addCard(db::Dataset &cards, const char *number)
    {
        cards.Append();
        cards.FieldByName(QStringLiteral("CARD")).SetAsString(QLatin1String(number));
        cards.FieldByName(QStringLiteral("STATE")).SetAsString(kCardInUse);
        cards.Post();
    }
};

TEST_P(CardRulesTest, ACardIsUsableWhileInUseAndValidOnTheDate)
{
    // A fixed date keeps the expected messages independent of the clock.
    const QDate today(2026, 12, 21);
    card("A1", "M01", "在用", today);
    // The expiry day itself still counts as valid: A1 expires on 2026-12-21 and passes, while A2
    // expires on 2026-12-20 and is refused with that date in the message.
    card("A2", "M01", "在用", today.addDays(-1));
    card("A3", "M01", "挂失", today.addDays(30));
    card("A4", "M01", "停用");
    card("A5", "GONE");
    card("A6", "M02");
    const struct
    {
        const char *card, *refusal, *member;
    } cases[] = {
        {"A1", "", "M01"},
        {"A2", "该会员卡号已过期！\r\r有效期至：2026-12-20", ""},
        {"A3", "该会员卡号已挂失！", ""},
        {"A4", "该会员卡号已停用！", ""},
        {"A5", "该会员卡号对应的会员不存在！", ""},
        {"A6", "", "M02"},
        {"NONE", "该会员卡号不存在！", ""},
        // A number is matched as itself.
        {"A%", "该会员卡号不存在！", ""},
    };
    for (const auto &c : cases) {
        const CardCheck check = CheckCardForUse(main(), QLatin1String(c.card), today);
        EXPECT_EQ(check.refusal, QString::fromUtf8(c.refusal)) << c.card;
        EXPECT_EQ(check.member, QLatin1String(c.member)) << c.card;
    }
    // A1 and A2 both carry the in-use state, and the first of them is expected. A member without
    // cards yields an empty string.
    EXPECT_EQ(FirstCardInUse(main(), QStringLiteral("M01")), QStringLiteral("A1"));
    EXPECT_TRUE(FirstCardInUse(main(), QStringLiteral("NOBODY")).isEmpty());
}

// Three outcomes are told apart: B1 is held by an existing member, B2 is held but its member is
// gone, and B3 has no row at all.
TEST_P(CardRulesTest, AHeldNumberNamesItsMemberAndADeletedMembersCardIsAnOrphan)
{
    card("B1", "M02");
    card("B2", "GONE");
    const CardHolder held = HolderOfCard(main(), QStringLiteral("B1"));
    EXPECT_TRUE(held.held);
    EXPECT_FALSE(held.orphan);
    EXPECT_EQ(CardTakenText(held), QStringLiteral("该卡号已被[M02-李四]使用!"));
    const CardHolder orphan = HolderOfCard(main(), QStringLiteral("B2"));
    EXPECT_TRUE(orphan.held);
    EXPECT_TRUE(orphan.orphan);
    EXPECT_FALSE(HolderOfCard(main(), QStringLiteral("B3")).held);
}

TEST_P(CardRulesTest, TheSaveWritesMemberAndCardsTogetherAndTakesOverAnOrphanOnlyThen)
{
    card("B2", "GONE");
    db::Dataset m(&main()), cards(&main());
    open(m, cards, QStringLiteral("M01"));
    // Must be read before addCard, otherwise B2 would count as a number the member already owned.
    const QSet<QString> loaded = numbers(cards);
    addCard(cards, "B2");
    addCard(cards, "");
    EXPECT_EQ(holderOf("B2"), QStringLiteral("GONE")) << "typing the number frees nothing yet";
    m.Edit();
    m.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("张三丰"));
    const MemberSave saved = SaveMemberWithCards(main(), m, cards, loaded);
    ASSERT_TRUE(saved.ok()) << saved.refusal.toStdString() << saved.error.toStdString();
    EXPECT_EQ(holderOf("B2"), QStringLiteral("M01"));
    // The card row carries the name typed in this same edit, not the seeded one, so the cards are
    // written with the member's new values.
    EXPECT_EQ(text(QStringLiteral("select KHMC from HY_CARD where CARD='B2'")), QStringLiteral("张三丰"));
    EXPECT_EQ(text(QStringLiteral("select MC from BM_WLDW where BM='M01'")), QStringLiteral("张三丰"));
    EXPECT_EQ(number(QStringLiteral("select count(*) from HY_CARD where KHBM='M01'")), 1) << "the empty row is dropped";
}

// Two operators issue one number: the second save is refused with the holder and writes nothing.
TEST_P(CardRulesTest, ANumberIssuedMeanwhileRefusesTheSecondSaveWhole)
{
    card("B2", "GONE");
    db::Dataset m(&main()), cards(&main());
    open(m, cards, QStringLiteral("M01"));
    const QSet<QString> loaded = numbers(cards);
    addCard(cards, "B2");
    m.Edit();
    m.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("张三丰"));

    // The second operator works through conn() while the first one's edits wait unsaved on main().
    // This save takes over the orphan, so by the time the first save runs B2 belongs to M02.
    db::Dataset other(&conn()), otherCards(&conn());
    other.SetCachedUpdates(true);
    other.SetSQL(QStringLiteral("select * from BM_WLDW where BM='M02'"));
    other.Open();
    otherCards.SetCachedUpdates(true);
    otherCards.SetSQL(QStringLiteral("select * from HY_CARD where KHBM='M02'"));
    otherCards.Open();
    addCard(otherCards, "B2");
    ASSERT_TRUE(SaveMemberWithCards(conn(), other, otherCards, {}).ok());

    const MemberSave saved = SaveMemberWithCards(main(), m, cards, loaded);
    EXPECT_EQ(saved.refusal, QStringLiteral("该卡号已被[M02-李四]使用!"));
    EXPECT_EQ(saved.focusField, QStringLiteral("CARD"));
    EXPECT_EQ(holderOf("B2"), QStringLiteral("M02"));
    EXPECT_EQ(text(QStringLiteral("select MC from BM_WLDW where BM='M01'")), QStringLiteral("张三")) << "nothing written";
    EXPECT_TRUE(cards.UpdatesPending()) << "the dialog keeps the edits";
}

TEST_P(CardRulesTest, AFailingMemberWriteLeavesTheCardsUnwritten)
{
    db::Dataset m(&main()), cards(&main());
    open(m, cards, QStringLiteral("M01"));
    addCard(cards, "C1");
    m.Edit();
    m.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("张三丰"));
    // With updates of M01 refused, the save must report through error rather than refusal, and the
    // new card C1 must not remain behind.
    lumora::testing::RefuseUpdates(main(), QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("M01"));
    const MemberSave saved = SaveMemberWithCards(main(), m, cards, {});
    EXPECT_FALSE(saved.error.isEmpty());
    EXPECT_TRUE(saved.refusal.isEmpty());
    EXPECT_EQ(holderOf("C1"), QStringLiteral("(none)"));
}

TEST_P(CardRulesTest, AMemberWithoutCategoryCodeOrNameIsRefusedBeforeAnyWrite)
{
    const struct
    {
        const char *field, *refusal;
    } cases[] = {
        {"LB", "当前行的[会员类别]还没有填写呢！"},
        {"BM", "当前行的[会员编码]还没有填写呢！"},
        {"MC", "当前行的[会员名称]还没有填写呢！"},
    };
    for (const auto &c : cases) {
        // Fresh datasets for each round drop the cached edits of the previous case, so exactly one
        // field is empty each time.
        db::Dataset m(&main()), cards(&main());
        open(m, cards, QStringLiteral("M01"));
        addCard(cards, "C1");
        m.Edit();
        m.FieldByName(QLatin1String(c.field)).SetAsString(QString());
        const MemberSave saved = SaveMemberWithCards(main(), m, cards, {});
        EXPECT_EQ(saved.refusal, QString::fromUtf8(c.refusal));
        EXPECT_EQ(saved.focusField, QLatin1String(c.field));
        EXPECT_EQ(holderOf("C1"), QStringLiteral("(none)"));
    }
}

// TEST_P bodies run only once their suite is instantiated with parameters, which this line does.
LUMORA_INSTANTIATE_ENGINES(CardRulesTest);

} // namespace
} // namespace lumora::members
