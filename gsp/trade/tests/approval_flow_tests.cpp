/*
 * Tests that an audited approval lets a receiving note take the supplier, and that an expired
 * certificate stops it. The fixture adds the supplier G02 and three employees whose posts match
 * the three signatures. The test signs and audits G01 in the approval dialog, then types partner
 * codes into a receiving note and checks which code stays. In between it moves one validity back
 * in the table, so the second half depends on the approval stored by the first.
 */
#include "gsp/trade/supplier_approval.h"

#include "core/session/session.h"
#include "core/signoff/sign_off.h"
#include "gsp/trade/tests/trade_fixture.h"
#include "purchasing/receiving/receiving_note.h"
#include "purchasing/receiving/tests/receiving_fixture.h"

#include <QComboBox>

using namespace lumora;
using lumora::testing::ScriptedResponder;

namespace {

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// A supplier approved through the dialog, then given to a receiving note as the operator does.
class ApprovalFlowTest : public purchasing::testing::ReceivingTest
{
protected:
    void SetUp() override
    {
        ReceivingTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns, so without this check the
        // inserts would run on an unprepared fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Settings().DefaultSupplier = QStringLiteral("G02");
        core::Settings().DefaultSettlement = QStringLiteral("1");
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G02"}, {"MC", u("华北制药")}, {"DWLX", 1}, {"LLBM", "01"}, {"QY_FLAG", "T"}});
        int n = 0;
        // n ties code and post to the name: the second name becomes E1 with the post 质管岗.
        for (const char *name : {"张三", "李四", "王五"}) {
            const char *posts[] = {"采购岗", "质管岗", "负责人"};
            insert(QStringLiteral("BM_YG"), {{"BM", QStringLiteral("E%1").arg(n)}, {"MC", u(name)}, {"BMBM", "01"},
                                             {"GW", u(posts[n])}, {"MM", ""}, {"QY_FLAG", "T"}});
            ++n;
        }
    }

    static void signAs(ScriptedResponder &responder, const QString &name)
    {
        gsp::tradetest::ExpectSignature(responder, name);
    }
};

TEST_P(ApprovalFlowTest, AnAuditedApprovalAdmitsTheSupplierUntilACertificateExpires)
{
    ScriptedResponder responder;
    {
        gsp::TFormGSP_FirstEnterPrise dialog(nullptr, QStringLiteral("G01"));
        dialog.Master().FieldByName(QStringLiteral("DZ")).SetAsString(u("杭州"));
        dialog.Master().FieldByName(QStringLiteral("JYFW")).SetAsString(u("中成药"));
        // XQ3 is given with slashes and without a leading zero on purpose; the check after the
        // audit expects it stored as 2027-06-30.
        for (const auto &[column, text] : {std::pair{"ZD7", "良好"}, std::pair{"ZD9", "GSP"}, std::pair{"ZD10", "中成药"},
                                           std::pair{"XQ1", "长期"}, std::pair{"XQ3", "2027/6/30"}, std::pair{"XQ6", "-"},
                                           std::pair{"XQ7", "长期"}})
            dialog.Approval().FieldByName(QLatin1String(column)).SetAsString(u(text));
        signAs(responder, u("张三"));
        dialog.SignOpinion(1);
        signAs(responder, u("李四"));
        dialog.SignOpinion(2);
        signAs(responder, u("王五"));
        dialog.SignOpinion(3);
        // Has to be announced before btOKClick, which opens the message.
        responder.expectMessage(u("审核成功！"), ui::Answer::Ok);
        dialog.btOKClick();
    }
    EXPECT_EQ(main().scalar(QStringLiteral("select XQ3 from GSP_FirstEnterprise where DWBM='G01'")).toString(),
              QStringLiteral("2027-06-30"));

    purchasing::TFormCG_RKD form;
    form.tbADDClick();
    db::Field &partner = form.SQL_ZB.FieldByName(QStringLiteral("DWBM"));
    type(form.SQL_ZB, "DWBM", QStringLiteral("G02"));
    ASSERT_EQ(partner.AsString(), QStringLiteral("G02"));
    type(form.SQL_ZB, "DWBM", QStringLiteral("G01"));
    EXPECT_EQ(partner.AsString(), QStringLiteral("G01"));

    main().execute(QStringLiteral("update GSP_FirstEnterprise set XQ3='2026-12-20' where DWBM='G01'"));
    // Back to G02 first, so that typing G01 is a change again and the refusal has another code to
    // fall back to.
    type(form.SQL_ZB, "DWBM", QStringLiteral("G02"));
    responder.expectMessage(u("该单位的[工商营业执照]已经过期！"), ui::Answer::Ok);
    type(form.SQL_ZB, "DWBM", QStringLiteral("G01"));
    // The refused code must not stay in the note; the partner is still the one typed before.
    EXPECT_EQ(partner.AsString(), QStringLiteral("G02"));
}

LUMORA_INSTANTIATE_ENGINES(ApprovalFlowTest);

} // namespace
