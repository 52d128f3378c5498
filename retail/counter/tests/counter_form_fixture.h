#pragma once

#include "core/dm.h"
#include "core/session/session.h"
#include "platform/ini/ini_file.h"
#include "retail/counter/counter_form.h"
#include "sales/slip/settlement_split.h"
#include "sales/slip/tests/slip_fixture.h"

#include <QLineEdit>

#include <functional>

// The counter sale window over the sales fixture: department 01 with two salespeople, the walk-in
// customer C01, cash C0, drug Y1 scanned as 6900001, and no sound.
namespace lumora::retail::testing {

class CounterFormTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Session().OperatorDept = QStringLiteral("01");
        core::Settings().DefaultCustomer = QStringLiteral("C01");
        core::Settings().DefaultSettlement = QStringLiteral("C0");
        core::Settings().DefaultTaxRate = 0;
        core::Settings().SalePriceTrack.clear();
        core::Settings().DisplayType.clear();
        main().execute(QStringLiteral("update BM_YP set TM='6900001',DZ_FLAG='T',JF_FLAG='T' where BM='Y1'"));
        // The administrator's slips take the department's first salesperson.
        insert(QStringLiteral("BM_YG"), {{"BM", "0101"}, {"MC", "周红"}, {"BMBM", "01"}, {"GW", "销售岗"}, {"QY_FLAG", "T"}});
        core::FormDM->DefaultIni->WriteBool(QStringLiteral("XSD_POS"), QStringLiteral("Sound"), false);
        // The administrator's slips sell for the department's first salesperson.
        insert(QStringLiteral("BM_YG"), {{"BM", "0102"}, {"MC", "吴刚"}, {"BMBM", "01"}, {"GW", "销售岗"}, {"QY_FLAG", "T"}});
    }

    void scan(TFormXS_XSD_POS &form, const QString &text)
    {
        form.Edit_Codebar->setText(text);
        form.Edit_CodebarKeyPress();
    }

    QString stored(const QString &number, const char *column)
    {
        return text(QStringLiteral("select %1 from XSD_ZB where ID=?").arg(QLatin1String(column)), {number});
    }

    // The settlement dialog paid in cash with `cash`.
    static std::function<int(QDialog &)> payCash(TFormXS_XSD_POS &form, double cash)
    {
        return [&form, cash](QDialog &d) {
            auto &split = dynamic_cast<sales::TFormAssignJE2 &>(d);
            db::Dataset &rows = form.Slip().engine().settlement();
            EXPECT_TRUE(rows.Locate(QStringLiteral("BM"), {QStringLiteral("C0")}));
            rows.FieldByName(QStringLiteral("SK")).SetText(QString::number(cash));
            if (rows.State() != db::DatasetState::Browse)
                rows.Post();
            split.btOKClick();
            return d.result();
        };
    }
};

} // namespace lumora::retail::testing
