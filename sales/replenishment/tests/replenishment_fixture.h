#pragma once

// The sales fixture plus what replenishment needs: a store 02 (门店), drugs with barcodes and
// pack sizes, audited orders with their reservation rows, stock rows and sales slips written
// directly, so that each case shows its figures.

#include "sales/replenishment/replenishment.h"
#include "sales/slip/tests/slip_fixture.h"

#include "core/session/session.h"

#include <QDateTime>

namespace lumora::sales::testing {

class ReplenishmentTest : public SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Session().OperatorDept = QStringLiteral("01");
        core::Settings().ShowSuccessPrompt = false;
        insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "二店"}, {"FL", "*"}, {"LX", "门店"}, {"QY_FLAG", "T"}});
        m_bhd = std::make_unique<documents::DocumentEngine>(*documents::FindDocumentKind(QStringLiteral("BHD")), main());
    }

    void TearDown() override
    {
        m_bhd.reset();
        SlipTest::TearDown();
    }

    // An enabled drug: barcode "69" + code, 10 to a pack, retail price `lsj`, stock limits.
    void drug(const QString &code, double lsj = 8, double minKc = 0, double maxKc = 0, const QString &category = QStringLiteral("01"))
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"TM", QStringLiteral("69") + code}, {"MC", QStringLiteral("药品") + code},
                                         {"JP", QStringLiteral("YP") + code}, {"LB", category}, {"CB_FLAG", "M"},
                                         {"MJSL", 10}, {"JLDW", "盒"}, {"QY_FLAG", "T"}, {"JJ", 1}, {"LSJ", lsj},
                                         {"MIN_KC", minKc}, {"MAX_KC", maxKc}});
    }

    void stock(const QString &dept, const QString &code, double quantity, const QString &batch = QStringLiteral("B1"))
    {
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", dept}, {"CKBM", dept + QStringLiteral("01")}, {"CKMC", "仓库"},
                                            {"YPBM", code}, {"SCPH", batch}, {"KCSL", quantity}, {"KYSL", quantity},
                                            {"YDSL", 0}, {"KCJE", quantity * 2}, {"CBJJ", 2}, {"ZT", 0}});
    }

    // What an audited order leaves on the stock table for one of its lines.
    void reservation(const QString &dept, const QString &order, const QString &code, double quantity)
    {
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", dept}, {"CKBM", ""}, {"CKMC", "预定"}, {"YPBM", code},
                                            {"SCPH", order}, {"KCSL", 0}, {"YDSL", quantity}, {"KYSL", -quantity},
                                            {"KCJE", 0}, {"CBJJ", 0}, {"ZT", 0}});
    }

    struct OrderLine
    {
        QString drug;
        double quantity;
        double retail = 8;
    };

    // An audited order of `dept` with its reservation rows.
    void order(const QString &number, const QString &dept, const QList<OrderLine> &orderLines)
    {
        insert(QStringLiteral("XDD_ZB"), {{"ID", number}, {"RQ", QDateTime(QDate(2026, 12, 20), QTime(9, 0))},
                                          {"BMBM", dept}, {"DWBM", "C01"}, {"DWMC", "仁和药店"}, {"SH", "T"}});
        int nb = 0;
        for (const OrderLine &l : orderLines) {
            ++nb;
            insert(QStringLiteral("XDD_MX"), {{"ID", number}, {"XH", nb}, {"NB", nb}, {"YPBM", l.drug},
                                              {"YPTM", QStringLiteral("69") + l.drug}, {"YPMC", QStringLiteral("药品") + l.drug},
                                              {"JLDW", "盒"}, {"MJSL", 10}, {"SL", l.quantity}, {"DJ_LSJ", l.retail}});
            reservation(dept, number, l.drug, l.quantity);
        }
    }

    // A sales slip of one line, audited or not.
    void sale(const QString &number, const QString &dept, const QString &code, double quantity, const QDateTime &when,
              bool audited = true)
    {
        insert(QStringLiteral("XSD_ZB"), {{"ID", number}, {"RQ", when}, {"BMBM", dept}, {"SH", audited ? "T" : "F"}});
        insert(QStringLiteral("XSD_MX"), {{"ID", number}, {"XH", 1}, {"NB", 1}, {"YPBM", code}, {"SL", quantity}});
    }

    documents::DocumentEngine &bhd() { return *m_bhd; }

private:
    std::unique_ptr<documents::DocumentEngine> m_bhd;
};

} // namespace lumora::sales::testing
