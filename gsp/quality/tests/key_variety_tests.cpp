/*
 * Checks the key-variety register and the reminder settings. One test generates declarations from
 * the drugs' maintenance type and reads the table back, another drives the drug code box through
 * barcode, initials, both pickers and the required fields. The last test works on the shared ini
 * file and proves that a refused save leaves it untouched. Nested dialogs are scripted as handlers
 * that run while the click that opened them is still in progress, so their expectations must be in
 * place before that click.
 */
#include "gsp/quality/key_varieties.h"

#include "core/dm.h"
#include "core/pickers/choice_yp.h"
#include "core/session/session.h"
#include "platform/ini/ini_file.h"
#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::gsp {
namespace {

using namespace gsptest;

class KeyVarietyTest : public GspTest
{
protected:
    void arrange() override
    {
        departments({"0101", "0102"});
        // K1 and K2 are marked 重点养护 and have initials starting with A, which serves both the
        // generation and the ambiguous look-up. N1 is neither, so generation must pass it over.
        drug("K1", "阿莫西林胶囊", "AMXLJN", "6901", "重点养护");
        drug("K2", "阿奇霉素片", "AQMSP", "6902", "重点养护");
        drug("N1", "维生素C片", "WSSCP", "6903", "一般养护");
    }

    void drug(const char *bm, const char *mc, const char *jp, const char *tm, const char *byfs)
    {
        insert(QStringLiteral("BM_YP"), {{"BM", bm}, {"MC", u(mc)}, {"JP", jp}, {"TM", tm}, {"BYFS", u(byfs)},
                                         {"TYMC", u(mc)}, {"GG", "10s"}, {"SCCJ", u("某药厂")}, {"PZWH", "H100"},
                                         {"CCTJ", u("阴凉")}, {"YXQX", "24"}, {"LB", "0101"}, {"QY_FLAG", "T"}});
    }

    // Reads the table itself and not the window's rows. The department is compared whole, so a
    // declaration under 0101 does not show up for 01.
    QStringList declared(const char *department)
    {
        QStringList out;
        db::Dataset rows(&main());
        rows.SetSQL(QStringLiteral("select YPBM from GSP_ZDYHPZ where BMBM=? order by YPBM"));
        rows.SetParams({QLatin1String(department)});
        rows.Open();
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("YPBM")).AsString();
        return out;
    }
};

TEST_P(KeyVarietyTest, GenerationDeclaresEachKeyDrugOnceUnderTheChosenDepartment)
{
    insert(QStringLiteral("GSP_ZDYHPZ"), {{"BMBM", "0101"}, {"YPBM", "K2"}});
    Session().OperatorName = u("张三");
    TFormGSP_ZDYHPZ_List window;
    ScriptedResponder responder;
    const QString question = u("您确信要根据药品资料中设置的【养护类型】自动生成重点养护品种吗?");

    // With "%" no single department is chosen, so the refusal comes before the question is asked.
    choose(window.DepartmentBox(), QStringLiteral("%"));
    responder.expectMessage(u("请先选择具体的[部门]！"), ui::Answer::Ok).withCaption(u("提示："));
    window.btGenerateClick();
    choose(window.DepartmentBox(), QStringLiteral("01"));
    // Answering No must leave the table without a row for 01.
    responder.expectMessage(question, ui::Answer::No).withCaption(u("提示："));
    window.btGenerateClick();
    EXPECT_EQ(declared("01"), QStringList());

    // K2, declared for a section of "01", is skipped for "01" too; the second run adds nothing.
    for (int run = 0; run < 2; ++run) {
        // The question and the success message appear on the second run as well, although it has
        // nothing left to insert.
        responder.expectMessage(question, ui::Answer::Yes);
        responder.expectMessage(u("生成成功！"), ui::Answer::Ok).withCaption(u("提示："));
        window.btGenerateClick();
        EXPECT_EQ(declared("01"), QStringList{QStringLiteral("K1")});
    }
    // No 汇总 click is needed after generating. K2 is not among the rows because its declaration
    // belongs to 0101.
    EXPECT_EQ(window.Rows().RecordCount(), 1);
    db::Dataset &row = window.Rows();
    EXPECT_EQ(row.FieldByName(QStringLiteral("YPMC")).AsString(), u("阿莫西林胶囊"));
    EXPECT_EQ(row.FieldByName(QStringLiteral("PZWH")).AsString(), QStringLiteral("H100"));
    EXPECT_EQ(row.FieldByName(QStringLiteral("CCTJ")).AsString(), u("阴凉"));
    EXPECT_EQ(row.FieldByName(QStringLiteral("BMMC")).AsString(),
              main().scalar(QStringLiteral("select MC from BM_BM where BM='01'")).toString());
    // Maintainer, reviewer and operator all start as the person who ran the generation.
    for (const char *who : {"YHR", "SHR", "CZY"})
        EXPECT_EQ(row.FieldByName(QLatin1String(who)).AsString(), u("张三")) << who;
    EXPECT_EQ(row.FieldByName(QStringLiteral("QDRQ")).AsDateTime().date(), QDate(2026, 12, 21));
    EXPECT_EQ(row.FieldByName(QStringLiteral("QDLY")).AsString(), QString());

    // A generated row lacks its reason: the dialog refuses to save it so.
    responder.expectDialog(QStringLiteral("TFormGSP_ZDYHPZ_Add"), [&](QDialog &d) {
        // This expectation is queued inside the handler because the message appears while the edit
        // dialog is open.
        auto &dialog = static_cast<RegisterDialog &>(d);
        responder.expectMessage(u("请先填写[确定理由]！"), ui::Answer::Ok);
        EXPECT_FALSE(dialog.btSaveClick());
        dialog.Record().CancelUpdates();
        return int(QDialog::Rejected);
    });
    window.tbEditClick();
}

TEST_P(KeyVarietyTest, TheDrugCodeBoxLooksTheTypedTextUp)
{
    // The new record takes its department from the operator; the keepers offered and the saved row
    // both depend on it.
    Session().OperatorDept = QStringLiteral("01");
    insert(QStringLiteral("BM_YG"), {{"BM", "G1"}, {"MC", u("库管甲")}, {"BMBM", "01"}, {"GW", u("库管岗")}, {"QY_FLAG", "T"}});
    ScriptedResponder responder;
    RegisterDialog dialog(nullptr, KeyVarietyRegister(), nullptr);
    // The department's keepers are offered as maintainer and reviewer.
    for (const char *who : {"YHR", "SHR"})
        EXPECT_GE(static_cast<QComboBox *>(dialog.Control(QLatin1String(who)))->findText(u("库管甲")), 0) << who;
    db::Dataset &record = dialog.Record();
    const auto drugOf = [&record] { return record.FieldByName(QStringLiteral("YPBM")).AsString(); };

    // The barcode is replaced by the code it belongs to, in the record and in the box, and the
    // drug's other fields are copied along.
    typeInto(dialog.Control(QStringLiteral("YPBM")), QStringLiteral("6902")); // a barcode
    EXPECT_EQ(drugOf(), QStringLiteral("K2"));
    EXPECT_EQ(record.FieldByName(QStringLiteral("YPMC")).AsString(), u("阿奇霉素片"));
    EXPECT_EQ(record.FieldByName(QStringLiteral("SCCJ")).AsString(), u("某药厂"));
    EXPECT_EQ(record.FieldByName(QStringLiteral("YXQX")).AsString(), QStringLiteral("24"));
    EXPECT_EQ(static_cast<QLineEdit *>(dialog.Control(QStringLiteral("YPBM")))->text(), QStringLiteral("K2"));

    // Nothing found, or nothing typed: the drug stays.
    responder.expectMessage(u("无符合条件的药品！"), ui::Answer::Ok).withCaption(u("提示："));
    typeInto(dialog.Control(QStringLiteral("YPBM")), QStringLiteral("zz%"));
    EXPECT_EQ(drugOf(), QStringLiteral("K2"));
    // Empty input is ignored quietly: no message is queued for it, unlike for the text that finds
    // nothing.
    typeInto(dialog.Control(QStringLiteral("YPBM")), QString());
    EXPECT_EQ(drugOf(), QStringLiteral("K2"));

    // "A" begins the initials of two drugs: the operator picks; cancelling keeps the drug.
    responder.expectDialog(QStringLiteral("TFormShowYP"), [](QDialog &) { return int(QDialog::Rejected); });
    // A small letter matches as well: "a" fits both AMXLJN and AQMSP, so the choice goes to a
    // picker.
    typeInto(dialog.Control(QStringLiteral("YPBM")), QStringLiteral("a"));
    EXPECT_EQ(drugOf(), QStringLiteral("K2"));
    responder.expectDialog(QStringLiteral("TFormShowYP"), [](QDialog &d) {
        auto &picker = static_cast<PickerDialog &>(d);
        EXPECT_EQ(picker.List().RecordCount(), 2);
        // The handler moves to the first row and accepts; the dialog then takes that row, K1.
        picker.List().First();
        return int(QDialog::Accepted);
    });
    typeInto(dialog.Control(QStringLiteral("YPBM")), QStringLiteral("a"));
    EXPECT_EQ(drugOf(), QStringLiteral("K1"));

    // The picker's code is matched whole.
    responder.expectDialog(QStringLiteral("FormChoiceYP"), [](QDialog &d) {
        auto &picker = static_cast<TFormChoiceYP &>(d);
        // N1 is not marked 重点养护, yet it may be declared by hand; the marking matters to generation
        // alone.
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("N1")}, {}));
        picker.btOKClick();
        return d.result();
    });
    dialog.ChoiceButton(QStringLiteral("YPBM"))->click();
    EXPECT_EQ(drugOf(), QStringLiteral("N1"));

    // Required in order: the reason, then what to watch.
    responder.expectMessage(u("请先填写[确定理由]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    // The reason goes into both the box and the record, so that the next refusal can concern 养护重点
    // alone.
    static_cast<QComboBox *>(dialog.Control(QStringLiteral("QDLY")))->setCurrentText(u("易变质药品"));
    record.FieldByName(QStringLiteral("QDLY")).SetAsString(u("易变质药品"));
    responder.expectMessage(u("请先填写[养护重点]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    record.FieldByName(QStringLiteral("YHZD")).SetAsString(u("防潮"));
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(dialog.btSaveClick());
    // One row is stored, under the operator's department, with the drug picked last.
    EXPECT_EQ(declared("01"), QStringList{QStringLiteral("N1")});
}

TEST_P(KeyVarietyTest, ReminderSettingsShowTheSharedDefaultsAndWriteNothingForABadDay)
{
    ini::IniFile &ini = *FormDM->DefaultIni;
    const QString gsp = QStringLiteral("GSP");
    // Values left in the shared ini file would hide the defaults, so the four day keys are removed
    // first.
    for (const char *key : {"RepairPlan_Alert_Days", "Repair_Alert_Days", "CheckPlan_Alert_Days", "Check_Alert_Days"})
        ini.DeleteKey(gsp, QLatin1String(key));
    ini.WriteString(gsp, QStringLiteral("ExecuteRepair"), QStringLiteral("1"));
    {
        TFormGSP_Conifg dialog;
        EXPECT_EQ(dialog.windowTitle(), u("GSP提醒设置"));
        EXPECT_EQ(dialog.Day(QStringLiteral("RepairPlan_Alert_Days"))->text(), QStringLiteral("1"));
        EXPECT_EQ(dialog.Day(QStringLiteral("Repair_Alert_Days"))->text(), QStringLiteral("15"));
        EXPECT_EQ(dialog.Day(QStringLiteral("CheckPlan_Alert_Days"))->text(), QStringLiteral("1"));
        EXPECT_EQ(dialog.Day(QStringLiteral("Check_Alert_Days"))->text(), QStringLiteral("15"));
        EXPECT_TRUE(dialog.Flag(QStringLiteral("ExecuteRepair"))->isChecked());
        EXPECT_FALSE(dialog.Flag(QStringLiteral("RepairCommon"))->isChecked());

        dialog.Flag(QStringLiteral("RepairCommon"))->setChecked(true);
        // A valid day and a ticked flag are changed along with two bad days, so a save that wrote
        // as it went would leave traces in the file.
        dialog.Day(QStringLiteral("Check_Alert_Days"))->setText(QStringLiteral("20"));
        dialog.Day(QStringLiteral("RepairPlan_Alert_Days"))->setText(QStringLiteral("abc"));
        dialog.Day(QStringLiteral("Repair_Alert_Days"))->setText(QStringLiteral("x"));
        ScriptedResponder responder;
        // The first bad day in the dialog's order is named.
        responder.expectMessage(u("[养护计划制作日期]不是合法的整数！"), ui::Answer::Ok);
        EXPECT_FALSE(dialog.btOKClick());
        // Neither good value has been written: the days are checked before anything is stored.
        EXPECT_FALSE(ini.ValueExists(gsp, QStringLiteral("RepairCommon")));
        EXPECT_FALSE(ini.ValueExists(gsp, QStringLiteral("Check_Alert_Days")));

        // With the first day corrected, the next bad one is named, still without closing the
        // dialog.
        dialog.Day(QStringLiteral("RepairPlan_Alert_Days"))->setText(QStringLiteral("3"));
        responder.expectMessage(u("[养护计划执行日期]不是合法的整数！"), ui::Answer::Ok);
        EXPECT_FALSE(dialog.btOKClick());
        dialog.Day(QStringLiteral("Repair_Alert_Days"))->setText(QStringLiteral("15"));
        EXPECT_TRUE(dialog.btOKClick());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(ini.ReadBool(gsp, QStringLiteral("RepairCommon"), false));
    EXPECT_TRUE(ini.ReadBool(gsp, QStringLiteral("ExecuteRepair"), false));
    // The fallback is true, so a false result has to come from the file: an unticked flag is
    // stored as a value.
    EXPECT_FALSE(ini.ReadBool(gsp, QStringLiteral("ExecuteCheck"), true));
    EXPECT_EQ(ini.ReadString(gsp, QStringLiteral("RepairPlan_Alert_Days")), QStringLiteral("3"));
    EXPECT_EQ(ini.ReadString(gsp, QStringLiteral("Check_Alert_Days")), QStringLiteral("20"));
}

LUMORA_INSTANTIATE_ENGINES(KeyVarietyTest);

} // namespace
} // namespace lumora::gsp
