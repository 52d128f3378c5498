/*
 * Follows one take-back record from a new dialog to the list: the defaults, the drug lookup, the
 * check on the quantity, the save and the search by date. The dialog lives in an inner block and
 * is gone before the list window opens, so the list can show the record only from the table.
 */
#include "gsp/quality/take_back.h"

#include "core/pickers/choice_yp.h"
#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>

namespace lumora::gsp {
namespace {

using namespace gsptest;

class TakeBackTest : public GspTest
{
protected:
    void arrange() override
    {
        departments({"01"});
        Session().OperatorDept = QStringLiteral("01");
        // The two drugs share the short code GML and differ in code and name, so a search by short
        // code has to ask which one is meant.
        for (const char *code : {"Y1", "Y2"})
            insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", u("感冒灵") + QLatin1String(code)}, {"JP", "GML"},
                                             {"TYMC", u("感冒灵颗粒")}, {"GG", "10g"}, {"JXMC", u("颗粒剂")},
                                             {"SCCJ", u("某药厂")}, {"JLDW", u("袋")}, {"QY_FLAG", "T"}});
    }
};

TEST_P(TakeBackTest, ADrugTakenSetsOneAndZeroIsRefused)
{
    ScriptedResponder responder;
    {
        RegisterDialog dialog(nullptr, TakeBackRegister(), nullptr);
        db::Dataset &record = dialog.Record();
        EXPECT_TRUE(RowsMatch(record, u(R"(
            BMBM | HSRQ                | YXQZ
            01   | 2026-12-21          | 2026-12-21
        )")));
        EXPECT_EQ(items(static_cast<QComboBox *>(dialog.Control(QStringLiteral("ZSFS")))),
                  QStringList({u("现金结算"), u("药品兑换"), QString()}));
        // Nothing found leaves the drug as it was; of two found the operator picks one.
        responder.expectMessage(u("无符合条件的药品！"), ui::Answer::Ok);
        typeInto(dialog.Control(QStringLiteral("YPBM")), QStringLiteral("Y9"));
        EXPECT_EQ(record.FieldByName(QStringLiteral("YPBM")).AsString(), QString());
        // Set to zero first, so the 1 seen after the pick is known to come from the pick.
        record.FieldByName(QStringLiteral("SL")).SetAsFloat(0);
        responder.expectDialog(QStringLiteral("FormShowYP"), [](QDialog &d) {
            auto &picker = static_cast<TFormShowYP &>(d);
            // The last row is Y2; taking the first would not show that the operator's choice is
            // followed.
            picker.List().Last();
            picker.btOKClick();
            return d.result();
        });
        // Typed in lower case, it still finds the stored GML.
        typeInto(dialog.Control(QStringLiteral("YPBM")), QStringLiteral("gml"));
        EXPECT_TRUE(RowsMatch(record, u(R"(
            YPBM | YPMC      | TYMC       | YPGG | JXMC   | SCCJ   | JLDW | SL
            Y2   | 感冒灵Y2  | 感冒灵颗粒 | 10g  | 颗粒剂 | 某药厂 | 袋   | 1
        )")));
        // Picking a drug replaced the zero, so it is entered again to reach the check on saving.
        record.FieldByName(QStringLiteral("SL")).SetAsFloat(0);
        responder.expectMessage(u("[数量]不能为零！"), ui::Answer::Ok);
        EXPECT_FALSE(dialog.btSaveClick());
        // 以旧换新 is not among the offered values, yet it is stored as given.
        fill(dialog, {{"SL", "2"}, {"SCPH", "P7"}, {"ZSFS", "以旧换新"}});
        // The two dates are set months apart, so the search below shows which of them it uses.
        static_cast<QDateEdit *>(dialog.Control(QStringLiteral("HSRQ")))->setDate(QDate(2026, 12, 20));
        static_cast<QDateEdit *>(dialog.Control(QStringLiteral("YXQZ")))->setDate(QDate(2026, 6, 30));
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        EXPECT_TRUE(dialog.btSaveClick());
    }
    // Listed by the take-back date, whatever the expiry.
    TFormGSP_GQYPHSDJB_List window;
    window.DateFrom()->setDate(QDate(2026, 12, 20));
    window.DateTo()->setDate(QDate(2026, 12, 20));
    window.tbHZClick();
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        YPBM | SCPH | SL | ZSFS     | HSRQ                | YXQZ                | CZY
        Y2   | P7   | 2  | 以旧换新 | 2026-12-20          | 2026-06-30          | 管理员
    )")));
    // The day that both dates started with: the record must not turn up there after its date was
    // changed.
    window.DateFrom()->setDate(QDate(2026, 12, 21));
    window.DateTo()->setDate(QDate(2026, 12, 21));
    window.tbHZClick();
    EXPECT_EQ(window.Rows().RecordCount(), 0);
}

LUMORA_INSTANTIATE_ENGINES(TakeBackTest);

} // namespace
} // namespace lumora::gsp
