/*
 * Exercises the recall and retrieval dialogs through their record, named controls and save
 * handler, then reads the stored tables back. The tests fix the order in which a save asks for
 * missing values, what an entered drug code copies into the record, and how stored rows are shown
 * and left. Message boxes are answered by a ScriptedResponder, so each expected message has to be
 * queued before the call that raises it.
 */
#include "gsp/quality/recalls.h"

#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>

namespace lumora::gsp {
namespace {

using namespace gsptest;

class RecallTest : public GspTest
{
protected:
    void arrange() override
    {
        Session().OperatorDept = QStringLiteral("01");
        departments({"01"});
    }
};

TEST_P(RecallTest, ARecallNeedsItsEnterpriseARetrievalDoesNot)
{
    ScriptedResponder responder;
    // Each pass saves one row into its own table, so the unfiltered selects at the end have a
    // single row to read.
    for (const bool recall : {true, false}) {
        SCOPED_TRACE(recall);
        RecallDialog dialog(nullptr, recall ? RecallRegister() : RetrievalRegister(), nullptr);
        EXPECT_EQ(static_cast<QComboBox *>(dialog.Control(QStringLiteral("SFZCYLSG")))->currentText(), u("否"));
        fill(dialog, {{"YPBM", "Y1"}, {"YPMC", "阿莫西林"}, {"TYMC", "阿莫西林"}, {"PZWH", "国药准字H1"},
                      {"ZHYY", "质量问题"}, {"XSRQ", "十二月初"}});
        // The look-up leaves a missing packing size empty: the save asks for it.
        responder.expectMessage(u("请先填写[包装规格]！"), ui::Answer::Ok);
        EXPECT_FALSE(dialog.btSaveClick());
        fill(dialog, {{"BZGG", "0.25g*24"}});
        // A save reports one missing value at a time: packing size, then quantity, then, for a
        // recall only, the recalling enterprise.
        responder.expectMessage(recall ? u("[召回数量]不能为零！") : u("[追回数量]不能为零！"), ui::Answer::Ok);
        EXPECT_FALSE(dialog.btSaveClick());
        fill(dialog, {{"SL", "3"}});
        if (recall) {
            responder.expectMessage(u("请先填写[召回企业]！"), ui::Answer::Ok);
            EXPECT_FALSE(dialog.btSaveClick());
            fill(dialog, {{"ZHQY", "某药厂"}});
        }
        dialog.ExpiryEdit()->setDate(QDate(2028, 6, 30));
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        EXPECT_TRUE(dialog.btSaveClick());
    }
    for (const char *table : {"GSP_YPZHJL", "GSP_YPZHJL2"}) {
        SCOPED_TRACE(table);
        // The two-argument arg() replaces both markers in one pass, so the inserted "%1" survives
        // as a marker for the column: "select %1 from GSP_YPZHJL" becomes "select YXQZ from
        // GSP_YPZHJL" below.
        const QString sql = QStringLiteral("select %1 from %2").arg(QStringLiteral("%1"), QLatin1String(table));
        EXPECT_EQ(main().scalar(sql.arg(QStringLiteral("YXQZ"))).toDateTime().date(), QDate(2028, 6, 30));
        // The test never enters ZHRQ, so this date is the one the dialog supplied itself.
        EXPECT_EQ(main().scalar(sql.arg(QStringLiteral("ZHRQ"))).toDateTime().date(), QDate(2026, 12, 21));
        EXPECT_EQ(main().scalar(sql.arg(QStringLiteral("XSRQ"))).toString(), u("十二月初")); // free text as typed
    }
}

TEST_P(RecallTest, TheCodeBoxCopiesWhatARecallNamesAndStartsAtOne)
{
    insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("阿莫西林胶囊")}, {"TYMC", u("阿莫西林")}, {"BZGG", "24"},
                                     {"PZWH", u("国药准字H1")}, {"SCCJ", u("某药厂")}, {"JLDW", u("盒")}, {"LB", "1"}});
    ScriptedResponder responder;
    RecallDialog dialog(nullptr, RecallRegister(), nullptr);
    db::Dataset &r = dialog.Record();
    // No approval-number alternative here.
    responder.expectMessage(u("无符合条件的药品！"), ui::Answer::Ok);
    // 准字H1 is part of the stored approval number 国药准字H1, so a search that also tried that column
    // would find the drug.
    r.FieldByName(QStringLiteral("YPBM")).SetText(u("准字H1"));
    EXPECT_TRUE(r.FieldByName(QStringLiteral("YPMC")).AsString().isEmpty());
    // The 7 makes the later check meaningful: finding 1 shows that taking over a drug resets the
    // quantity.
    r.FieldByName(QStringLiteral("SL")).SetAsFloat(7);
    r.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
    QStringList got;
    for (const char *c : {"YPBM", "YPMC", "TYMC", "BZGG", "PZWH", "SCCJ", "JLDW"})
        got << r.FieldByName(QLatin1String(c)).AsString();
    EXPECT_EQ(got, QStringList({QStringLiteral("Y1"), u("阿莫西林胶囊"), u("阿莫西林"), QStringLiteral("24"), u("国药准字H1"),
                                u("某药厂"), u("盒")}));
    EXPECT_DOUBLE_EQ(r.FieldByName(QStringLiteral("SL")).AsFloat(), 1);
}

TEST_P(RecallTest, AStoredRecallShowsItsExpiryAndClosesUnasked)
{
    insert(QStringLiteral("GSP_YPZHJL"), {{"BMBM", "01"}, {"YPMC", u("甲")}, {"ZHRQ", QDateTime(QDate(2026, 12, 21), QTime())},
                                          {"YXQZ", QDateTime(QDate(2027, 3, 1), QTime())}});
    insert(QStringLiteral("GSP_YPZHJL"), {{"BMBM", "01"}, {"YPMC", u("乙")}, {"ZHRQ", QDateTime(QDate(2026, 12, 21), QTime())}});
    TFormGSP_YPZHJL_List window;
    window.tbHZClick();
    ASSERT_EQ(window.Rows().RecordCount(), 2);
    ScriptedResponder responder;
    RecallDialog dialog(nullptr, RecallRegister(), &window.Rows());
    EXPECT_EQ(dialog.ExpiryEdit()->date(), QDate(2027, 3, 1));
    dialog.btNextClick();
    // None stored: the business date is offered.
    EXPECT_EQ(dialog.ExpiryEdit()->date(), QDate(2026, 12, 21));
    // Offering the business date for an empty expiry must not count as an edit, or this close
    // would ask a question.
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(responder.prompts().isEmpty());
}

} // namespace

// TEST_P bodies run only for an instantiated suite; without this line none of the tests above
// would execute.
LUMORA_INSTANTIATE_ENGINES(RecallTest);

} // namespace lumora::gsp
