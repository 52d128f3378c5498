#include "members/cards/card_issue.h"

#include "platform/ini/ini_file.h"
#include "testing/core_fixture.h"
#include "testing/grid_entry.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QSqlQuery>

namespace lumora::members {
namespace {

using ::lumora::testing::ScriptedResponder;

QString u(const char *text) { return QString::fromUtf8(text); }

class CardIssueTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_DWLB"), {{"BM", "01"}, {"MC", u("普通会员")}, {"LX", 3}, {"CC", 1}, {"QY_FLAG", "T"}});
        member("010001", "张三", u("糖尿病、高血压、心脏病"));
        member("010002", "李四");
        insert(QStringLiteral("HY_CARD"), {{"CARD", "K2"}, {"KHBM", "010002"}, {"STATE", u("在用")}});
        insert(QStringLiteral("HY_CARD"), {{"CARD", "K9"}, {"KHBM", "GONE"}, {"STATE", u("在用")}});
        core::FormDM->DefaultIni->WriteString(QStringLiteral("HY"), QStringLiteral("YXQX"), QStringLiteral("30"));
    }

    void member(const char *code, const char *name, const QString &history = {})
    {
        insert(QStringLiteral("BM_WLDW"), {{"BM", code}, {"MC", u(name)}, {"DWLX", 3}, {"LB", "01"}, {"QY_FLAG", "T"},
                                           {"JWBS", history}});
    }

    QString holderOf(const char *card)
    {
        QSqlQuery q = conn().query(QStringLiteral("select KHBM from HY_CARD where CARD=?"), {QLatin1String(card)});
        return q.next() ? q.value(0).toString() : QStringLiteral("(none)");
    }

    static void typeCard(TFormHY_Card_Sale &form, const char *number)
    {
        form.SQL_CARD.Edit();
        form.SQL_CARD.FieldByName(QStringLiteral("CARD")).SetText(QLatin1String(number));
        form.SQL_CARD.Post();
    }
};

TEST_P(CardIssueTest, AMemberWithoutCardsGetsOneNumberedWithItsCode)
{
    ScriptedResponder responder;
    auto form = TFormHY_Card_Sale::CreateForMember(nullptr, QStringLiteral("010001"));
    ASSERT_EQ(form->SQL_CARD.RecordCount(), 1);
    const db::Dataset &c = form->SQL_CARD;
    EXPECT_EQ(c.FieldByName(QStringLiteral("CARD")).AsString(), QStringLiteral("010001"));
    EXPECT_EQ(c.FieldByName(QStringLiteral("FKRQ")).AsDateTime().date(), core::Session().CurrentRQ);
    EXPECT_EQ(c.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), core::Session().CurrentRQ.addDays(30));
    EXPECT_EQ(c.FieldByName(QStringLiteral("STATE")).AsString(), u("在用"));
    EXPECT_FALSE(form->IsNewMember());
    // The history boxes show JWBS; unticking one takes it out.
    QCheckBox *pressure = form->HistoryBoxes.at(1);
    EXPECT_TRUE(pressure->isChecked());
    EXPECT_FALSE(form->HistoryBoxes.at(3)->isChecked());
    pressure->setChecked(false);
    form->HistoryBoxClick(pressure);
    EXPECT_EQ(form->SQL_HY.FieldByName(QStringLiteral("JWBS")).AsString(), u("糖尿病、心脏病"));

    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    form->tbSaveClick();
    EXPECT_EQ(holderOf("010001"), QStringLiteral("010001"));
    EXPECT_EQ(conn().scalar(QStringLiteral("select KHMC from HY_CARD where CARD='010001'")).toString(), u("张三"));
    EXPECT_EQ(conn().scalar(QStringLiteral("select JWBS from BM_WLDW where BM='010001'")).toString(), u("糖尿病、心脏病"));
}

TEST_P(CardIssueTest, AHeldNumberIsRefusedAndADeletedMembersNumberFreedOnlyBySaving)
{
    ScriptedResponder responder;
    auto form = TFormHY_Card_Sale::CreateForMember(nullptr, QStringLiteral("010001"));
    responder.expectMessage(u("该卡号已被[010002-李四]使用!"), ui::Answer::Ok).withCaption(u("提示："));
    typeCard(*form, "K2");
    EXPECT_EQ(form->SQL_CARD.FieldByName(QStringLiteral("CARD")).AsString(), QStringLiteral("010001")) << "kept";

    typeCard(*form, "K9");
    EXPECT_EQ(form->SQL_CARD.FieldByName(QStringLiteral("CARD")).AsString(), QStringLiteral("K9"));
    EXPECT_EQ(holderOf("K9"), QStringLiteral("GONE")) << "nothing is removed before the save";
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    form->tbSaveClick();
    EXPECT_EQ(holderOf("K9"), QStringLiteral("010001"));

    // The member's own number, typed on another row, is held too.
    form->SQL_CARD.Append();
    responder.expectMessage(u("该卡号已被[010001-张三]使用!"), ui::Answer::Ok);
    form->SQL_CARD.FieldByName(QStringLiteral("CARD")).SetText(QStringLiteral("K9"));
    EXPECT_TRUE(form->SQL_CARD.FieldByName(QStringLiteral("CARD")).AsString().isEmpty());
    form->SQL_CARD.Cancel();
    EXPECT_EQ(form->ValidDays(), 30);
    form->reject();
}

TEST_P(CardIssueTest, ANewMemberTakesItsCategorysNextCodeAndACardOfIt)
{
    ScriptedResponder responder;
    auto form = TFormHY_Card_Sale::CreateForMember(nullptr, QStringLiteral("NEW"));
    EXPECT_TRUE(form->IsNewMember());
    EXPECT_EQ(form->SQL_CARD.FieldByName(QStringLiteral("CARD")).AsString(), QStringLiteral("NEW"));
    form->SQL_HY.Edit();
    form->SQL_HY.FieldByName(QStringLiteral("LB")).SetAsString(QStringLiteral("01"));
    form->SQL_HY.Post();
    EXPECT_EQ(form->SQL_HY.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("010003"));
    EXPECT_EQ(form->SQL_CARD.FieldByName(QStringLiteral("CARD")).AsString(), QStringLiteral("010003"));

    responder.expectMessage(u("当前行的[会员名称]还没有填写呢！"), ui::Answer::Ok);
    form->tbSaveClick();
    EXPECT_EQ(holderOf("010003"), QStringLiteral("(none)"));
    form->SQL_HY.Edit();
    form->SQL_HY.FieldByName(QStringLiteral("MC")).SetAsString(u("王五"));
    form->SQL_HY.Post();
    EXPECT_EQ(form->SQL_HY.FieldByName(QStringLiteral("JP")).AsString(), QStringLiteral("WW"));
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    form->tbSaveClick();
    EXPECT_EQ(conn().scalar(QStringLiteral("select DWLX from BM_WLDW where BM='010003'")).toInt(), 3);
    EXPECT_EQ(holderOf("010003"), QStringLiteral("010003"));
}

LUMORA_INSTANTIATE_ENGINES(CardIssueTest);

} // namespace
} // namespace lumora::members
