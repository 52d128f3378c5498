/*
 * Checks the card list first as a query and then as a window. The query tests call OpenCardList on
 * a bare dataset with conditions from CardListCondition and CardListFilter, and compare the rows,
 * page count and record total it gives back. The window tests open TFormHY_Card_List and work its
 * pager, navigator, grid and save. All expected counts come from the fixture's 45 cards, split
 * between two members. Tests that rely on a page of 20 set that size and reload the first page
 * before they touch a row.
 */
#include "members/cards/card_list.h"

#include "core/lists/paging.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSqlQuery>
#include <QToolButton>

namespace lumora::members {
namespace {

using ::lumora::testing::ScriptedResponder;

// Cards K001 to K045 go by odd number to M01, which gets 23, and by even number to M02, which gets
// 22. The 22 expected in several tests is M02's share.
class CardListTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The base SetUp may have skipped or failed without ending this function, so the seeding
        // must not go on.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        member("M01", "张三", "01");
        member("M02", "李四", "02");
        member("M03", "无卡会员", "01");
        // Numbers compared as text: "K010" sorts before "K02".
        for (int i = 1; i <= 45; ++i)
            card(QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0')), i % 2 ? "M01" : "M02");
        // Sorts after K045. If this card were listed, the total would be 46 and the third page of
        // 20 would end with a sixth row.
        card(QStringLiteral("K999"), "GONE");
    }

    // The department goes into LLBM. The test of the restricted operator relies on M02 being the
    // only member in 02.
    void member(const char *code, const char *name, const char *department)
    {
        insert(QStringLiteral("BM_WLDW"), {{"BM", code}, {"MC", QString::fromUtf8(name)}, {"DWLX", 3},
                                           {"LLBM", department}, {"QY_FLAG", "T"}});
    }
    void card(const QString &number, const char *member)
    {
        insert(QStringLiteral("HY_CARD"), {{"CARD", number}, {"KHBM", member}, {"STATE", QStringLiteral("在用")}});
    }

    static QStringList cards(db::Dataset &ds)
    {
        QStringList out;
        for (int row = 0; row < ds.RecordCount(); ++row)
            out << ds.ValueAt(row, ds.FieldByName(QStringLiteral("CARD"))).toString();
        return out;
    }
    // Includes both ends and pads to three digits as SetUp does, so range(41, 45) gives K041 to
    // K045.
    static QStringList range(int from, int to)
    {
        QStringList out;
        for (int i = from; i <= to; ++i)
            out << QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0'));
        return out;
    }
};

TEST_P(CardListTest, PagesFollowTheCardNumberAndOnlyCardsOfExistingMembersShow)
{
    db::Dataset list(&main());
    int pages = 0, records = 0;
    // 45 cards at 20 a page make pages of 20, 20 and 5, so page 3 holds the last five. The page
    // count and the total come back through the last two arguments.
    OpenCardList(list, CardListCondition({}), 20, 3, pages, records);
    EXPECT_EQ(cards(list), range(41, 45));
    EXPECT_EQ(records, 45) << "the orphan K999 and the member without cards are not listed";
    EXPECT_EQ(pages, 3);
    OpenCardList(list, CardListCondition({}), 20, 2, pages, records);
    EXPECT_EQ(cards(list), range(21, 40));
    // A page size of 0 turns paging off and gives all 45 rows at once. The first is K001, an odd
    // number, so its member is M01.
    OpenCardList(list, CardListCondition({}), 0, 1, pages, records);
    EXPECT_EQ(list.RecordCount(), 45);
    EXPECT_EQ(list.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("张三"));

    // The caller's condition and the filter box, bound.
    OpenCardList(list, CardListCondition(core::SqlCondition(QStringLiteral("B.BM=?"), {QStringLiteral("M02")})), 10,
                 1, pages, records);
    EXPECT_EQ(records, 22);
    core::SqlCondition byCard = CardListCondition({});
    // K04 matches K040 to K045. The filter is added to the base condition and does not replace it,
    // so the rule that a card needs an existing member still holds.
    byCard.andAlso(CardListFilter(QStringLiteral("卡号"), QStringLiteral("K04")));
    OpenCardList(list, byCard, 0, 1, pages, records);
    EXPECT_EQ(cards(list), range(40, 45));
    core::SqlCondition byName = CardListCondition({});
    // Under 全部 the text is also matched against the member's name. No card number contains 李, so
    // the 22 rows are found through M02's name.
    byName.andAlso(CardListFilter(QStringLiteral("全部"), QStringLiteral("李")));
    OpenCardList(list, byName, 100, 1, pages, records);
    EXPECT_EQ(records, 22);
}

TEST_P(CardListTest, ARestrictedOperatorSeesOnlyHisDepartmentsMembersCards)
{
    loginAs(QStringLiteral("0102"), QString(), QStringLiteral("收银员"), QStringLiteral("cashier"));
    // The quotes are part of the value: the rights are kept as a list of quoted department codes.
    core::Session().DeptRights = QStringLiteral("'02'");
    core::Settings().MembersRestricted = true;
    db::Dataset list(&main());
    int pages = 0, records = 0;
    OpenCardList(list, CardListCondition({}), 5, 1, pages, records);
    EXPECT_EQ(records, 22);
    // 22 cards at 5 a page fill four pages and leave two cards, so the count is rounded up to 5.
    EXPECT_EQ(pages, 5);
    EXPECT_EQ(list.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("M02"));
    // Put back so that the restriction cannot carry over into a test that expects all 45 cards.
    core::Settings().MembersRestricted = false;
}

TEST_P(CardListTest, DeletedCardsGoOnlyWithTheSaveAndTheirMembersStay)
{
    ScriptedResponder responder;
    auto form = TFormHY_Card_List::CreateForCondition(nullptr, {});
    form->Panel_Page->pageSizeEdit()->setText(QStringLiteral("20"));
    // Setting the edit's text from code does not count as typing and emits no textEdited() or
    // editingFinished(), so the pager is given the size directly.
    form->Pager().setPageSize(20);
    form->Pager().reloadFirstPage();
    EXPECT_EQ(form->Panel_Page->pageLabel()->text(), QStringLiteral("第1页 共3页 记录总数：45"));
    form->Cards.First();
    form->DeleteCard();
    EXPECT_EQ(form->PendingDeletes(), QStringList{QStringLiteral("K001")});
    // The deletion is only noted in the form so far; the table still has the row.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from HY_CARD where CARD='K001'")).toInt(), 1);
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form->tbSaveClick();
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from HY_CARD where CARD='K001'")).toInt(), 0);
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from BM_WLDW where BM='M01'")).toInt(), 1);

    // Without "HY_Delete" the row stays.
    loginAs(QStringLiteral("0102"), QString(), QStringLiteral("收银员"), QStringLiteral("cashier"));
    // The window opened by the administrator is still in use, so the right is checked at each
    // delete and not just when the window opens. Only the start of the message is compared.
    responder.expectMessage(QStringLiteral("对不起，您没有["), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
    form->Cards.First();
    form->DeleteCard();
    EXPECT_TRUE(form->PendingDeletes().isEmpty());
}

// The navigator walks the page and deletes; the footer counts the page's cards; the window opens
// with room for its seventeen columns.
TEST_P(CardListTest, TheNavigatorWalksThePageUnderACountingFooterInAReadableWindow)
{
    ScriptedResponder responder;
    auto form = TFormHY_Card_List::CreateForCondition(nullptr, {});
    form->Panel_Page->pageSizeEdit()->setText(QStringLiteral("20"));
    form->Pager().setPageSize(20);
    form->Pager().reloadFirstPage();
    const auto current = [&] { return form->Cards.FieldByName(QStringLiteral("CARD")).AsString(); };
    // The order matters, because each step starts from the row the one before it reached: last row
    // K020, back to K019, first row K001, on to K002. The last button stops at the end of the page
    // and not at K045. K002 is then the row that btDelete takes.
    const struct
    {
        QToolButton *button;
        const char *card;
    } steps[] = {{form->btLast, "K020"}, {form->btPrior, "K019"}, {form->btFirst, "K001"}, {form->btNext, "K002"}};
    for (const auto &step : steps) {
        ASSERT_NE(step.button, nullptr);
        // click() goes through the button's own signal, so this also proves that the button is
        // connected.
        step.button->click();
        EXPECT_EQ(current(), QLatin1String(step.card)) << step.button->objectName().toStdString();
    }
    form->btDelete->click();
    EXPECT_EQ(form->PendingDeletes(), QStringList{QStringLiteral("K002")});

    EXPECT_TRUE(form->DBGridEh1->footerVisible());
    // The page had 20 cards and K002 has just been deleted, so 19 are left. Neither the save nor
    // the full total of 45 plays a part.
    EXPECT_EQ(form->DBGridEh1->footerText(0), QStringLiteral("合计(记录:19)"));

    const QSize screen = form->screen()->availableGeometry().size();
    // The smaller of the fixed size and 80 percent of the screen is required, so the check also
    // holds on a small screen: a width of 1920 asks for 1000, a width of 1024 for 819.
    EXPECT_GE(form->width(), std::min(1000, screen.width() * 8 / 10));
    EXPECT_GE(form->height(), std::min(600, screen.height() * 8 / 10));
    EXPECT_LE(form->width(), screen.width());
    EXPECT_LE(form->height(), screen.height());
}

TEST_P(CardListTest, TheGridShowsItsDatesWithSlashes)
{
    main().execute(QStringLiteral("update HY_CARD set FKRQ=?, YXQZ=? where CARD='K001'"),
                   {QDateTime(QDate(2026, 12, 1), QTime(0, 0)), QDateTime(QDate(2027, 11, 30), QTime(0, 0))});
    // Stored with a time of day, which must not show in the grid; the two card dates are stored at
    // midnight.
    main().execute(QStringLiteral("update BM_WLDW set ZJXFRQ=? where BM='M01'"), {QDateTime(QDate(2026, 12, 20), QTime(15, 30))});
    ScriptedResponder responder;
    auto form = TFormHY_Card_List::CreateForCondition(nullptr, {});
    ASSERT_TRUE(form->Cards.Locate(QStringLiteral("CARD"), {QStringLiteral("K001")}));
    // RecNo counts from 1, the grid model's rows from 0.
    const int row = form->Cards.RecNo() - 1;
    QStringList shown;
    // Finds the columns by field name, so their position in the grid does not matter. A field
    // without a column adds nothing, which leaves the list too short and fails the comparison.
    for (const char *field : {"ZJXFRQ", "FKRQ", "YXQZ"})
        for (int i = 0; i < form->DBGridEh1->columnCount(); ++i)
            if (form->DBGridEh1->column(i).fieldName() == QLatin1String(field))
                shown << form->DBGridEh1->model()->index(row, i).data().toString();
    EXPECT_EQ(shown, (QStringList{"2026/12/20", "2026/12/01", "2027/11/30"}));
}

LUMORA_INSTANTIATE_ENGINES(CardListTest);

} // namespace
} // namespace lumora::members
