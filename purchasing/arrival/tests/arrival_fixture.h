#pragma once

// The receiving account set with what the goods receipt and the acceptance read besides: audited
// orders and receipts to reference, the supervision service and the distributor faked on loopback.

#include "core/trade/supervision.h"
#include "forms/lists/settlement_history.h"
#include "purchasing/distributor/distributor_service.h"
#include "purchasing/distributor/tests/distributor_fixture.h"
#include "purchasing/receiving/tests/receiving_fixture.h"
#include "purchasing/distributor/upstream_bill_pickers.h"

#include <QDateEdit>
#include <QDialog>
#include <QJsonArray>

namespace lumora::purchasing::testing {

class ArrivalTest : public ReceivingTest
{
protected:
    void SetUp() override
    {
        ReceivingTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Settings().DefaultSupplier = QStringLiteral("G01");
        core::Settings().ShowSuccessPrompt = false;
        core::Settings().DrugCodeServerAddr = QStringLiteral("127.0.0.1");
        core::SetSupervisionServicePortForTests(peer.port());
        core::SetSupervisionTimeout(kTestTimeoutMs);
        SetDistributorPortForTests(peer.port());
        SetDistributorTimeout(kTestTimeoutMs);
        core::Settings().DistributorServerAddr = QStringLiteral("127.0.0.1");
        // A batch-tracked drug without a shelf life.
        drug(QStringLiteral("Y4"), QStringLiteral("板蓝根颗粒"), QStringLiteral("A"), 0, false);
    }

    void TearDown() override
    {
        core::SetSupervisionServicePortForTests(0);
        core::SetSupervisionTimeout(0);
        SetDistributorServiceUrl({});
        SetDistributorPortForTests(0);
        SetDistributorTimeout(0);
        ReceivingTest::TearDown();
    }

    // An audited header of `kind` (DHD, SHD) of the fixture's supplier and department.
    void audited(const char *kind, const char *id, int dayOfMonth)
    {
        insert(QLatin1String(kind) + QStringLiteral("_ZB"),
               {{"ID", QString::fromLatin1(id)}, {"RQ", day(dayOfMonth)}, {"SH", "T"}, {"DWBM", "G01"},
                {"DWMC", "康宁医药"}, {"BMBM", "01"}});
    }

    // The document picker answered with `number` chosen, or closed without a choice.
    static void pick(lumora::testing::ScriptedResponder &responder, const QString &number)
    {
        responder.expectDialog(QStringLiteral("TFormCX_CKDJ"), [number](QDialog &d) {
            auto &picker = static_cast<forms::TFormCX_CKDJ &>(d);
            picker.DateEdit1->setDate(QDate(2026, 12, 1));
            picker.DateEdit2->setDate(QDate(2026, 12, 31));
            picker.btSearchClick();
            if (number.isEmpty() || !picker.Rows().Locate(QStringLiteral("ID"), {number}))
                return int(QDialog::Rejected);
            picker.btOKClick();
            return picker.result();
        });
    }

    // The supervision service knows the batch of every code it is asked about.
    void answerBatches(const QString &batch, const QString &made, const QString &expires)
    {
        peer.answerer = [=](const Received &) -> std::optional<QByteArray> {
            const QJsonObject drugInfo{{"scph", batch}, {"scrq", made}, {"yxqz", expires}};
            return httpOk(json(QJsonObject{{"code", 0}, {"message", QString::fromUtf8(json(drugInfo))}}));
        };
    }

    static QString line(const db::Dataset &lines, const char *field)
    {
        return lines.FieldByName(QLatin1String(field)).AsString();
    }
    static double figure(const db::Dataset &lines, const char *field)
    {
        return lines.FieldByName(QLatin1String(field)).AsFloat();
    }
    // Values straight into the current line, past the line entry's handlers.
    static void setLine(db::Dataset &lines, const QVariantMap &values)
    {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            lines.FieldByName(it.key()).SetValue(it.value());
        if (lines.State() != db::DatasetState::Browse)
            lines.Post();
    }

    lumora::testing::LoopbackHttpServer peer;
};

} // namespace lumora::purchasing::testing
