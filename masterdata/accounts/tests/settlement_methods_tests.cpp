/*
 * Exercises the settlement-method window through its own dataset and checks the result twice: in
 * the row being edited and, after a save, in BM_JSFS. The fixture adds two account levels below
 * 1002 so that an account path can be one, two or three codes deep. Both readers return the same
 * five account columns in the same order, so one form of expected list serves for the edited and
 * the stored row. Dialogs and messages are scripted before the call that raises them.
 */
#include "masterdata/accounts/settlement_methods.h"

#include "core/pickers/choice_account.h"
#include "masterdata/accounts/tests/admin_list_test.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QSqlQuery>

namespace lumora::masterdata {
namespace {

using ::lumora::testing::ScriptedResponder;
using masterdata::testing::AdminListTest;
using masterdata::testing::u;
using ui::Answer;

class SettlementMethodsTest : public AdminListTest
{
protected:
    void SetUp() override
    {
        AdminListTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before the inserts run.
        if (IsSkipped() || HasFatalFailure())
            return;
        account(QStringLiteral("1002,1002001"), QStringLiteral("1002001"), u("工商银行"), u("银行存款 - 工商银行"), 1);
        account(QStringLiteral("1002,1002001,1002001001"), QStringLiteral("1002001001"), u("基本户"),
                u("银行存款 - 工商银行 - 基本户"), 2);
    }

    // The id is the comma-separated path of codes from the top. FL is that path without its last
    // code: "1002,1002001,1002001001" is filed under "1002,1002001". The level is not derived from
    // the path, so the caller must keep the two in step.
    void account(const QString &id, const QString &code, const QString &name, const QString &fullName, int level)
    {
        insert(QStringLiteral("BM_KM"), {{QStringLiteral("ID"), id}, {QStringLiteral("BM"), code},
                                         {QStringLiteral("MC"), name}, {QStringLiteral("QC"), fullName},
                                         {QStringLiteral("FL"), id.section(QLatin1Char(','), 0, -2)},
                                         {QStringLiteral("CC"), level}, {QStringLiteral("FX"), u("借")}});
    }
    // KMBM, KMQC, KM1BM, KM2BM, KM3BM of the current row.
    static QStringList accountOf(db::Dataset &ds)
    {
        QStringList out;
        for (const char *column : {"KMBM", "KMQC", "KM1BM", "KM2BM", "KM3BM"})
            out << ds.FieldByName(QLatin1String(column)).AsString();
        return out;
    }
    // Gives an empty list when the code has no row, and five entries, empty for null columns, when
    // it has one. Comparing with five empty strings therefore also proves that the row exists.
    QStringList storedAccount(const QString &code)
    {
        QSqlQuery q = conn().query(QStringLiteral("select KMBM,KMQC,KM1BM,KM2BM,KM3BM from BM_JSFS where BM=?"), {code});
        QStringList out;
        if (q.next())
            for (int i = 0; i < 5; ++i)
                out << q.value(i).toString();
        return out;
    }
};

TEST_P(SettlementMethodsTest, TheAccountPathFillsTheLevelCodesAndAShorterOneLeavesNoneBehind)
{
    TFormZL_JSFS form;
    db::Dataset &list = form.List();
    // Accounts below the classes only, in code order, indented by level.
    EXPECT_FALSE(form.Accounts().Locate(QStringLiteral("BM"), {QStringLiteral("1")}));
    ASSERT_TRUE(form.Accounts().Locate(QStringLiteral("BM"), {QStringLiteral("1002001001")}));
    EXPECT_EQ(form.Accounts().FieldByName(QStringLiteral("XS")).AsString(), u("1002001001     基本户"));

    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("2")}));
    EXPECT_EQ(list.FieldByName(QStringLiteral("LXMC")).AsString(), u("存款"));
    // Only the code is entered; the full name and the code of each level on the path must follow
    // from it.
    list.FieldByName(QStringLiteral("KMBM")).SetText(QStringLiteral("1002001001"));
    EXPECT_EQ(accountOf(list), (QStringList{"1002001001", u("银行存款 - 工商银行 - 基本户"), "1002", "1002001", "1002001001"}));
    // 1001 has one level, so KM2BM and KM3BM must be cleared of the 1002001 and 1002001001 left by
    // the previous choice.
    list.FieldByName(QStringLiteral("KMBM")).SetText(QStringLiteral("1001"));
    EXPECT_EQ(accountOf(list), (QStringList{"1001", u("现金"), "1001", "", ""}));
    // This two-level account stays unsaved on row 2 while row 1 is edited; the single save further
    // down must write both.
    list.FieldByName(QStringLiteral("KMBM")).SetText(QStringLiteral("1002001"));

    // The picker's choice replaces the whole account, the code included.
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("1")}));
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("FormChoiceKM"), [](QDialog &dialog) {
        auto &picker = static_cast<core::TFormChoiceKM &>(dialog);
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("1002")}));
        picker.btOKClick();
        return dialog.result();
    });
    ASSERT_TRUE(form.GridDblClick());
    EXPECT_EQ(accountOf(list), (QStringList{"1002", u("银行存款"), "1002", "", ""}));
    // A cancelled picker must make the double click return false and leave the account chosen
    // before in place.
    responder.expectDialog(QStringLiteral("FormChoiceKM"), [](QDialog &dialog) {
        dialog.reject();
        return dialog.result();
    });
    EXPECT_FALSE(form.GridDblClick());
    EXPECT_EQ(accountOf(list).first(), QStringLiteral("1002"));

    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(storedAccount(QStringLiteral("2")), (QStringList{"1002001", u("银行存款 - 工商银行"), "1002", "1002001", ""}));
    EXPECT_EQ(storedAccount(QStringLiteral("1")), (QStringList{"1002", u("银行存款"), "1002", "", ""}));
}

TEST_P(SettlementMethodsTest, NewRowsAndTheSaveRules)
{
    TFormZL_JSFS form;
    db::Dataset &list = form.List();
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(list.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("4"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("LX")).AsInteger(), 0);
    EXPECT_EQ(list.FieldByName(QStringLiteral("QY_FLAG")).AsString(), QStringLiteral("T"));
    list.FieldByName(QStringLiteral("MC")).SetText(u("微信"));

    ScriptedResponder responder;
    // kind and code tell whether that column is filled. With both missing, the message names the
    // code.
    const struct
    {
        bool kind, code;
        const char *message;
    } cases[] = {
        {false, true, "当前行[结算方式类型]还没有填呢！"},
        {true, false, "当前行[编码]还没有填呢！"},
        {false, false, "当前行[编码]还没有填呢！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // Each refused save leaves the row editable, so every round sets both columns again
        // instead of relying on the last one.
        list.FieldByName(QStringLiteral("LX")).SetValue(c.kind ? QVariant(6) : QVariant());
        list.FieldByName(QStringLiteral("BM")).SetAsString(c.code ? QStringLiteral("4") : QString());
        responder.expectMessage(u(c.message), Answer::Ok).withCaption(u("提示："));
        EXPECT_FALSE(form.tbSaveClick());
    }
    // Still the three rows from before AppendRow: no refused save has written the new one.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from BM_JSFS")).toInt(), 3);

    // A method of several accounts keeps no account of its own.
    list.FieldByName(QStringLiteral("LX")).SetAsInteger(9);
    list.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("4"));
    // The account is entered although the type is already 9, so the empty stored columns show that
    // it does not survive the save.
    list.FieldByName(QStringLiteral("KMBM")).SetText(QStringLiteral("1002001001"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("LXMC")).AsString(), u("多帐户"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(storedAccount(QStringLiteral("4")), (QStringList{"", "", "", "", ""}));
    EXPECT_EQ(conn().scalar(QStringLiteral("select LX from BM_JSFS where BM='4'")).toInt(), 9);
}

LUMORA_INSTANTIATE_ENGINES(SettlementMethodsTest);

} // namespace
} // namespace lumora::masterdata
