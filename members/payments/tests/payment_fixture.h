#pragma once

// A counter sale of 100.00 due in the settlement dialog, with every payment method, the real
// settings row, this module's payment steps registered and the fake payment program in place.

#include "core/figures/numbering.h"
#include "core/lists/lookups.h"
#include "core/session/session.h"
#include "members/payments/online_payment.h"
#include "members/payments/payment_steps.h"
#include "members/payments/wechat_card.h"
#include "sales/slip/settlement_split.h"
#include "sales/slip/tests/slip_fixture.h"
#include "testing/responder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>

#include <memory>

namespace lumora::members::testing {

using lumora::testing::ScriptedResponder;

class PaymentTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        method("C5", "支付宝", sales::kAlipay);
        method("C6", "微信", sales::kWeChatPay);
        core::Settings().DefaultSettlement = QStringLiteral("C0");
        core::Session().OperatorCode = QStringLiteral("0007");
        RegisterPaymentSteps();
        ForgetUnknownPayments();
        ASSERT_TRUE(QDir().mkpath(folder()));
        const QString program = folder() + QStringLiteral("/Ali_Wx_Pay.exe");
        ASSERT_TRUE(QFile::copy(QStringLiteral(LUMORA_FAKES_DIR "/fake_pay_program.sh"), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        openMethods();
        number = core::NewDocumentNumber(sales::kSalesSlipKind);
        slip().open(number);
        slip().create(number);
        header().FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("C0"));
        header().FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
        header().FieldByName(QStringLiteral("ZY")).SetAsString(QStringLiteral("门店零售"));
        setDue(100);
    }

    void TearDown() override
    {
        m_dialog.reset();
        methods.Close();
        settings.Close();
        ForgetUnknownPayments();
        SlipTest::TearDown();
    }

    void openMethods()
    {
        methods.Close();
        methods.SetConnection(&main());
        methods.SetSQL(QStringLiteral("select * from BM_JSFS where QY_FLAG=? order by BM"));
        methods.SetParams({QStringLiteral("T")});
        methods.Open();
    }

    void setDue(double due)
    {
        for (const char *column : {"YJS", "WJS", "ZJE"})
            header().FieldByName(QLatin1String(column)).SetAsFloat(due);
        header().Post();
    }

    // The settings row as the counter reads it, after `update` (bound values) changed it.
    void setSettings(const QString &update = {}, const QVariantList &values = {})
    {
        if (!update.isEmpty())
            main().execute(update, values);
        settings.Close();
        settings.SetConnection(&main());
        settings.SetSQL(QStringLiteral("select * from GG_XTBL"));
        settings.Open();
    }

    sales::TFormAssignJE2 &open(bool member = false)
    {
        if (!settings.Active())
            setSettings();
        m_dialog.reset();
        m_dialog = std::make_unique<sales::TFormAssignJE2>(nullptr, header(), lines(), settlement(), nullptr, methods,
                                                           &settings);
        m_dialog->IsMember = member;
        m_dialog->FormShow();
        return *m_dialog;
    }

    static void press(QWidget &widget, int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }

    // The number or code typed into the input box the step asks with.
    static void expectInput(ScriptedResponder &responder, const QString &typed)
    {
        responder.expectDialog(QStringLiteral("TFormInputQuery"), [typed](QDialog &d) {
            static_cast<core::TFormInputQuery &>(d).Edit()->setText(typed);
            return int(QDialog::Accepted);
        });
    }

    void type(const char *method, const QString &amount)
    {
        ASSERT_TRUE(settlement().Locate(QStringLiteral("BM"), {QLatin1String(method)})) << method;
        settlement().FieldByName(QStringLiteral("SK")).SetText(amount);
        if (settlement().State() != db::DatasetState::Browse)
            settlement().Post();
    }

    QString row(const char *method, const char *column)
    {
        if (!settlement().Locate(QStringLiteral("BM"), {QLatin1String(method)}))
            return QStringLiteral("<none>");
        return settlement().FieldByName(QLatin1String(column)).AsString();
    }

    double figure(const char *column) { return header().FieldByName(QLatin1String(column)).AsFloat(); }

    QString folder() const { return programFolder() + QStringLiteral("/Ali_Wx_Pay"); }

    db::Dataset methods;
    db::Dataset settings;
    QString number;

private:
    std::unique_ptr<sales::TFormAssignJE2> m_dialog;
};

} // namespace lumora::members::testing
