/*
 * Tests the month-end closing window: what it shows, what it asks, and what the database holds
 * after each button. The fixture starts the books in 2024 with May as the current month and adds
 * one audited sale, so a closing has an income amount to carry over. BitBtn1Click closes the month
 * and BitBtn2Click cancels the last closing. The tests follow both through success, refusal and
 * failure, comparing the window's fields, the closing vouchers and the current month.
 */
#include "accounting/closing_form.h"

#include "accounting/closing.h"
#include "testing/responder.h"
#include "testing/rules_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::accounting {
namespace {

using lumora::testing::ScriptedResponder;

// The bare question; when the month has unaudited vouchers the window puts their count in front of
// it.
const QString kQuestion = QStringLiteral("您确信要结转本期损益吗?");

class ClosingFormTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Without an account mapped to the profit entry a closing is refused, as the third case of
        // the refusal test shows.
        main().execute(QStringLiteral("update GG_KM set KMBM='3002' where KMMC=?"), {QString::fromUtf8(kProfitAccountName)});
        main().execute(QStringLiteral("update GG_XTBL set QYBJ='T',QYND=2024,QYYF=1,DQYF=5"));
        sale(QStringLiteral("H1"), true);
    }

    // A balanced voucher of 100 in May: debit on 1001, credit on the income account 5001. DJLX is
    // SG, which keeps it out of closings(), where only JZ counts.
    void sale(const QString &id, bool audited)
    {
        insert(QStringLiteral("JZPZ_ZB"), {{"ID", id}, {"RQ", QDateTime(QDate(2024, 5, 8), QTime(0, 0))}, {"PZZ", "记"},
                                           {"SH", audited ? "T" : "F"}, {"DJLX", "SG"}});
        insert(QStringLiteral("JZPZ_MX"), {{"ID", id}, {"XH", 1}, {"KM1BM", "1001"}, {"KMBM", "1001"}, {"JFJE", 100}});
        insert(QStringLiteral("JZPZ_MX"), {{"ID", id}, {"XH", 2}, {"KM1BM", "5001"}, {"KMBM", "5001"}, {"DFJE", 100}});
    }

    int closings() { return main().scalar(QStringLiteral("select count(*) from JZPZ_ZB where DJLX='JZ'")).toInt(); }

    // Joins summary, year, month and voucher date into one text, so that a single comparison shows
    // whether the whole window moved to another month.
    static QString shown(const TFormZW_JZ &d)
    {
        return QStringList{d.Edit1->text(), d.Edit2->text(), d.Edit3->text(),
                           d.DateTimePicker1->date().toString(QStringLiteral("yyyy-MM-dd"))}
            .join(QLatin1Char('|'));
    }
};

TEST_P(ClosingFormTest, ClosesAfterTheQuestionNamingUnauditedVouchersAndCancelsBack)
{
    // Only this voucher is unaudited, so the note says 1 although May holds two vouchers.
    sale(QStringLiteral("U1"), false);
    TFormZW_JZ d;
    EXPECT_TRUE(d.BitBtn1->isEnabled());
    EXPECT_EQ(d.ComboBox1->currentText(), QStringLiteral("记"));
    EXPECT_FALSE(d.DateTimePicker1->isEnabled());
    EXPECT_EQ(shown(d), QStringLiteral("结转5月份损益|2024|5|2024-05-31"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("本期还有[1]张凭证未审核，") + kQuestion, ui::Answer::No)
            .withCaption(QStringLiteral("提示："));
        // Answering No must leave the database as it was; the same window is then used again for
        // the Yes.
        d.BitBtn1Click();
    }
    EXPECT_EQ(closings(), 0);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("本期还有[1]张凭证未审核，") + kQuestion, ui::Answer::Yes);
        responder.expectMessage(QStringLiteral("结转损益成功！"), ui::Answer::Ok);
        d.BitBtn1Click();
    }
    // One voucher, since the only income or expense amount audited in May is the 100 on 5001.
    EXPECT_EQ(closings(), 1);
    EXPECT_EQ(main().scalar(QStringLiteral("select max(ZY) from JZPZ_MX M join JZPZ_ZB Z on Z.ID=M.ID where Z.DJLX='JZ'"))
                  .toString(),
              QStringLiteral("结转5月份损益-营业收入"));
    // The window has moved on by itself: the summary names June and the date is the last day of
    // that month, the 30th.
    EXPECT_EQ(shown(d), QStringLiteral("结转6月份损益|2024|6|2024-06-30"));
    EXPECT_EQ(core::Settings().CurrentPeriod, 6);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您确信要取消上期结转损益吗?"), ui::Answer::Yes);
        responder.expectMessage(QStringLiteral("取消上期损益结转成功！"), ui::Answer::Ok);
        d.BitBtn2Click();
    }
    EXPECT_EQ(closings(), 0);
    EXPECT_EQ(shown(d), QStringLiteral("结转5月份损益|2024|5|2024-05-31"));
    EXPECT_EQ(core::Settings().CurrentPeriod, 5);
}

TEST_P(ClosingFormTest, EveryRefusalComesBeforeTheQuestion)
{
    // An empty setUp means that no statement is run. The summary of one space in the second case
    // shows that blanks count as not filled in.
    struct Case
    {
        const char *word, *summary, *setUp, *refusal;
    } cases[] = {
        {"", "结转损益", "", "还没有填写[凭证字]呢！"},
        {"记", " ", "", "还没有填写[摘要]呢！"},
        {"记", "结转损益", "update GG_KM set KMBM='' where KMMC='本年利润'", "[本年利润]没有对照会计科目，不能结转损益！"},
        {"记", "结转损益", "insert into JZPZ_ZB(ID,RQ,SH,DJLX,SSNY) values ('J1','2024-05-31','T','JZ','20245')",
         "[2024]年[5]月的损益已经结转，不能重复结转！"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusal);
        // Run before each case, because the third one empties this mapping and the fourth needs it
        // back to get as far as its own refusal.
        main().execute(QStringLiteral("update GG_KM set KMBM='3002' where KMMC=?"), {QString::fromUtf8(kProfitAccountName)});
        if (*c.setUp)
            main().execute(QString::fromUtf8(c.setUp));
        // Opened after the set-up statement, so the window starts from the changed data. Only the
        // refusal is scripted, not the closing question.
        TFormZW_JZ d;
        d.ComboBox1->setEditText(QString::fromUtf8(c.word));
        d.Edit1->setText(QString::fromUtf8(c.summary));
        {
            ScriptedResponder responder;
            responder.expectMessage(QString::fromUtf8(c.refusal), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
            d.BitBtn1Click();
        }
        EXPECT_EQ(main().scalar(QStringLiteral("select DQYF from GG_XTBL")).toInt(), 5);
    }
    EXPECT_EQ(closings(), 1); // the one the last case put there

    // An operator without the right is told so and nothing is asked.
    loginAs(QStringLiteral("0002"), QStringLiteral("0002"), QStringLiteral("李会计"), QStringLiteral("li"));
    // Cleared after the login, so that no right is left whatever the login granted.
    core::Session().OtherRights.clear();
    TFormZW_JZ d;
    // May still counts as closed through the last case's voucher, yet the message is about the
    // right: that check comes first.
    for (auto click : {&TFormZW_JZ::BitBtn1Click, &TFormZW_JZ::BitBtn2Click}) {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("对不起，您没有[结转损益权]！\n\n请在[系统维护->权限设置->其它]中设置！"),
                                ui::Answer::Ok);
        (d.*click)();
    }
    EXPECT_EQ(main().scalar(QStringLiteral("select DQYF from GG_XTBL")).toInt(), 5);
}

TEST_P(ClosingFormTest, ANotStartedSetOffersNothingAndAPeriodMovedMeanwhileFailsWhole)
{
    main().execute(QStringLiteral("update GG_XTBL set QYBJ='F'"));
    {
        TFormZW_JZ d;
        EXPECT_FALSE(d.BitBtn1->isEnabled());
        EXPECT_FALSE(d.BitBtn2->isEnabled());
    }
    main().execute(QStringLiteral("update GG_XTBL set QYBJ='T'"));
    TFormZW_JZ d;
    // Another computer closed May after this window opened.
    conn().execute(QStringLiteral("update GG_XTBL set DQYF=6"));
    // The element named answer holds the question expected; the reply is Yes both times. Since the
    // sale is audited, the question comes without a note in front.
    for (auto [click, answer, failure] :
         {std::tuple{&TFormZW_JZ::BitBtn1Click, kQuestion, "结转损益失败！原因："},
          std::tuple{&TFormZW_JZ::BitBtn2Click, QStringLiteral("您确信要取消上期结转损益吗?"), "取消上期损益结转失败！原因："}}) {
        ScriptedResponder responder;
        responder.expectMessage(answer, ui::Answer::Yes);
        responder.expectMessage(QString::fromUtf8(failure) + PeriodChangedMessage(), ui::Answer::Ok);
        (d.*click)();
    }
    EXPECT_EQ(closings(), 0);
    EXPECT_EQ(main().scalar(QStringLiteral("select DQYF from GG_XTBL")).toInt(), 6);
    // A failed click does not reload the window: it still shows May although the table says June.
    EXPECT_EQ(shown(d), QStringLiteral("结转5月份损益|2024|5|2024-05-31"));
}

LUMORA_INSTANTIATE_ENGINES(ClosingFormTest);

} // namespace
} // namespace lumora::accounting
