/*
 * Drives the registers for handling, foreign matter, loss reports and shortages through their real
 * dialogs and list windows, then compares the stored rows. The fixture signs in, sets the working
 * department and adds one drug; each test scripts the messages and dialogs it expects before the
 * click that raises them. Session().OperatorName decides who may change a signed loss report, so
 * the order of the name changes matters. The last test reads just the schema catalog and needs no
 * database.
 */
#include "gsp/quality/drug_quality.h"

#include "core/session/session.h"
#include "core/signoff/sign_off.h"
#include "schema/catalog.h"
#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::gsp {
namespace {

using namespace gsptest;

class DrugQualityTest : public GspTest
{
protected:
    // The drug can be found by JP (BLGKL) or by TM (6901), and the tests use one each. Its pack,
    // supplier and approval number are filled so that the look-up has something to copy.
    void arrange() override
    {
        Session().OperatorDept = QStringLiteral("01");
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("板蓝根颗粒")}, {"JP", "BLGKL"}, {"TM", "6901"},
                                         {"GG", "10g"}, {"JXMC", u("颗粒剂")}, {"SCCJ", u("某药厂")}, {"JLDW", u("袋")},
                                         {"BZGG", u("20袋/箱")}, {"GHSMC", u("某公司")}, {"PZWH", "Z100"}, {"QY_FLAG", "T"}});
    }

    void signer(const char *code, const char *name)
    {
        insert(QStringLiteral("BM_YG"), {{"BM", code}, {"MC", u(name)}, {"BMBM", "01"}, {"GW", u("负责人")}, {"MM", ""},
                                         {"QY_FLAG", "T"}, {"DLMC", code}});
    }

    // One total goes into both BSZS and BSZE, so a report made with 0 fails the quantity check
    // and, once that is mended, the amount check too.
    void report(const char *fzr, double total)
    {
        insert(QStringLiteral("GSP_BHGYPBSSPB"), {{"BMBM", "01"}, {"BMMC", "01"}, {"BGRQ", QDateTime(QDate(2026, 12, 21), {})},
                                                  {"BSZS", total}, {"BSZE", total}, {"FZR", u(fzr)}});
    }
};

TEST_P(DrugQualityTest, TheLookUpFillsTheDrugAndResetsTheQuantityWhereThereIsOne)
{
    ScriptedResponder responder;
    {
        RegisterDialog dialog(nullptr, HandlingRegister(), nullptr);
        db::Dataset &record = dialog.Record();
        EXPECT_EQ(record.FieldByName(QStringLiteral("GJRQ")).AsDateTime(), QDateTime(QDate(2026, 12, 21), {}));
        // Set to a value other than 1 first, so that the 1 expected below can only come from the
        // look-up resetting it.
        record.FieldByName(QStringLiteral("SL")).SetAsFloat(5);
        // Lower case and incomplete on purpose: "blg" must still find the drug whose JP is BLGKL.
        // The drug's BZGG arrives in CPBZ and its GHSMC in GHDW.
        typeInto(dialog.Control(QStringLiteral("YPBM")), QStringLiteral("blg"));
        EXPECT_TRUE(RowsMatch(record, u(R"(
            YPBM | YPMC       | CPBZ     | GHDW   | PZWH | JLDW | SL
            Y1   | 板蓝根颗粒 | 20袋/箱  | 某公司 | Z100 | 袋   | 1
        )")));
        record.FieldByName(QStringLiteral("SL")).SetAsFloat(0);
        // An expected message is queued before the call that shows it, because btSaveClick does
        // not return until the message is answered.
        responder.expectMessage(u("[数量]不能为零！"), ui::Answer::Ok);
        EXPECT_FALSE(dialog.btSaveClick());
        record.FieldByName(QStringLiteral("SL")).SetAsFloat(2);
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        EXPECT_TRUE(dialog.btSaveClick());
    }
    {
        // A foreign matter check has no quantity and copies no common name.
        RegisterDialog dialog(nullptr, ForeignMatterRegister(), nullptr);
        typeInto(dialog.Control(QStringLiteral("YPBM")), QStringLiteral("6901"));
        EXPECT_EQ(dialog.Record().FieldByName(QStringLiteral("YPMC")).AsString(), u("板蓝根颗粒"));
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        EXPECT_TRUE(dialog.btSaveClick());
    }
    // A single row with quantity 2 shows that the save refused at quantity 0 left nothing behind.
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select YPBM,SL from GSP_BHGYPCLJL"), {}, "YPBM | SL\nY1 | 2"));
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select YPBM,JLDW from GSP_KJYWJCJL"), {}, u("YPBM | JLDW\nY1 | 袋")));
}

TEST_P(DrugQualityTest, ALossReportIsSignedAndThenLockedForAllButItsSigner)
{
    // Makes 王主任 an employee of department 01, so that the sign-off dialog further down can find
    // the name in its box.
    signer("F1", "王主任");
    report("", 0);
    report("李经理", 3);
    report("", 4);
    // 张三 is neither of the two signers, so to this operator a signed report is somebody else's.
    Session().OperatorName = u("张三");
    TFormGSP_BHGYPBSSPB_List window;
    window.tbHZClick();
    ASSERT_EQ(window.Rows().RecordCount(), 3);

    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("TFormGSP_BHGYPBSSPB_Add"), [&](QDialog &d) {
        auto &dialog = static_cast<RegisterDialog &>(d);
        // The button is kept for the whole walk: the same one is checked again after each move to
        // see it close and open.
        QPushButton *sign = dialog.Button(QStringLiteral("btSign"));
        EXPECT_TRUE(sign->isEnabled());
        // The quantity is checked before the amount.
        responder.expectMessage(u("[报损总数]不能为零！"), ui::Answer::Ok);
        EXPECT_FALSE(dialog.btSaveClick());
        dialog.Record().FieldByName(QStringLiteral("BSZS")).SetAsFloat(2);
        responder.expectMessage(u("[报损总额]不能为零！"), ui::Answer::Ok);
        EXPECT_FALSE(dialog.btSaveClick());
        dialog.Record().FieldByName(QStringLiteral("BSZE")).SetAsFloat(9.5);
        responder.expectDialog(QStringLiteral("FormSign"), [](QDialog &s) {
            auto &form = static_cast<TFormSign &>(s);
            form.ComboBox_Name->setCurrentIndex(form.ComboBox_Name->findText(u("王主任")));
            form.BitBtn1Click();
            return form.result();
        });
        // Runs the sign-off dialog scripted just above and puts the chosen name in FZR. The report
        // can still be saved afterwards although 张三 is not 王主任, so signing does not lock the
        // record already being edited.
        sign->click();
        EXPECT_EQ(dialog.Record().FieldByName(QStringLiteral("FZR")).AsString(), u("王主任"));
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        EXPECT_TRUE(dialog.btSaveClick());

        // Signed by another: everything but the walk is closed; an unsigned report opens again.
        dialog.btNextClick();
        EXPECT_FALSE(dialog.SaveButton()->isEnabled());
        EXPECT_FALSE(sign->isEnabled());
        EXPECT_FALSE(dialog.Control(QStringLiteral("BSZS"))->isEnabled());
        EXPECT_TRUE(dialog.NextButton()->isEnabled());
        dialog.btNextClick();
        EXPECT_TRUE(dialog.SaveButton()->isEnabled());
        EXPECT_TRUE(sign->isEnabled());
        EXPECT_TRUE(dialog.Control(QStringLiteral("BSZS"))->isEnabled());
        // Closing with Rejected undoes nothing: the first report was stored by its own save, as
        // the query below shows.
        return int(QDialog::Rejected);
    });
    window.Rows().First();
    window.tbEditClick();
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select BSZS,BSZE,FZR from GSP_BHGYPBSSPB order by ID"), {}, u(R"(
        BSZS | BSZE | FZR
        2    | 9.5  | 王主任
        3    | 3    | 李经理
        4    | 4    |
    )")));

    // Only the signer deletes a signed report.
    window.Rows().SetRecNo(2);
    // The operator is still 张三 and row 2 belongs to 李经理, so the refusal comes in place of the
    // confirmation and the count stays 3.
    responder.expectMessage(u("该报损审批表已签字，只有签字人才能删除！"), ui::Answer::Ok);
    window.tbDeleteClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_BHGYPBSSPB")).toInt(), 3);
    // With the signer's own name the same row gets the usual confirmation, and the count falls
    // from 3 to 2.
    Session().OperatorName = u("李经理");
    responder.expectMessage(u("您确信要删除当前行吗?"), ui::Answer::Yes);
    window.tbDeleteClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_BHGYPBSSPB")).toInt(), 2);

    // The responsible person's box finds part of a name, a typed "%" only itself.
    for (const auto &[typed, count] : {std::pair{"主任", 1}, std::pair{"", 2}, std::pair{"%", 0}}) {
        // Two reports are left, one signed by 王主任 and one unsigned. "主任" finds the first and an
        // empty box finds both; "%" must find none, where an unescaped wildcard would bring rows
        // back.
        window.NameEdit()->setText(u(typed));
        window.tbHZClick();
        EXPECT_EQ(window.Rows().RecordCount(), count) << typed;
    }
}

TEST_P(DrugQualityTest, TheShortageListShowsTheLinesOfAuditedSlipsOnly)
{
    // Two slips alike but for SH: both have lines of 10 and 20, so the two rows expected below
    // must come from slip 1.
    for (const auto &[id, audited] : {std::pair{1, "T"}, std::pair{2, "F"}}) {
        insert(QStringLiteral("BHD_ZB"), {{"ID", id}, {"RQ", QDateTime(QDate(2026, 12, 21), QTime(16, 0))}, {"BMBM", "01"},
                                          {"BMMC", u("总店")}, {"SH", audited}});
        for (int line = 1; line <= 2; ++line)
            insert(QStringLiteral("BHD_MX"), {{"ID", id}, {"XH", line}, {"YPBM", "Y1"}, {"YPMC", u("板蓝根颗粒")},
                                              {"SL", line * 10}});
    }
    TFormGSP_QHDJJL_List window;
    // This list offers no adding, and the pointer is null rather than a disabled button.
    EXPECT_EQ(window.AddButton(), nullptr);
    window.tbHZClick();
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        ID | BMMC | YPBM | SL
        1  | 总店 | Y1   | 10
        1  | 总店 | Y1   | 20
    )")));
}

// A plain TEST, since the catalog is the same for each database engine.
TEST(DrugQualityTables, AreClearedAtYearEnd)
{
    for (const char *name : {"GSP_BFYPXHB", "GSP_BHGYPBSSPB", "GSP_BHGYPCLJL", "GSP_KJYWJCJL"}) {
        const schema::Table *t = schema::catalog().find(QLatin1String(name));
        // Stops here when the table is unknown, before the pointer is used.
        ASSERT_NE(t, nullptr) << name;
        EXPECT_TRUE(t->isEnd) << name;
    }
    // The counter-example: GSP_ZDYHPZ is kept, so the flag cannot simply be set for the whole GSP_
    // family.
    EXPECT_FALSE(schema::catalog().find(QStringLiteral("GSP_ZDYHPZ"))->isEnd);
}

// Supplies the parameters of the TEST_P cases above; without it they would have nothing to run
// with.
LUMORA_INSTANTIATE_ENGINES(DrugQualityTest);

} // namespace
} // namespace lumora::gsp
