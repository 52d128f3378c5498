/*
 * Builds a sales order straight in the document engine's header and line datasets, without a form,
 * so the order hooks can be tested on their own. A test describes its lines as plain values; these
 * are filled in, optionally saved, and the order's number is handed back as the key for later
 * queries. The stock table is then read by that number to see what an audit reserved. One engine
 * serves a whole test, and it works on the connection the slip fixture has opened.
 */
#pragma once

// Sales orders on the sales fixture: orders built through the engine's datasets as the order form
// holds them, and the reservation rows they leave in KC_KCDTB.

#include "core/figures/numbering.h"
#include "sales/order/order_hooks.h"
#include "sales/slip/tests/slip_fixture.h"

#include <memory>

namespace lumora::sales::testing {

// One line to order. The defaults give 3 × 5 = 15, so a test needs to name just the values it
// cares about.
struct OrderLine
{
    QString drug = QStringLiteral("Y1");
    double quantity = 3;
    double price = 5;
    QString costMethod = QStringLiteral("A");
};

// A reservation row's figures; `exists` false when there is none.
struct Reservation
{
    // Tells a missing row from one whose figures have gone back to 0, which the two numbers alone
    // could not.
    bool exists = false;
    double ydsl = 0, kysl = 0;
    QString warehouseName;
};

class OrderTest : public SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // A skip or fatal failure in the base set-up returns from that function alone, so it has
        // to be checked here before the database is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        insert(QStringLiteral("BM_BM"), {{"BM", "0102"}, {"MC", "内科"}, {"FL", "01"}, {"LX", "科室"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y3"}, {"MC", "煎药服务"}, {"CB_FLAG", "N"}, {"QY_FLAG", "T"},
                                         {"LSJ", 2}});
        m_order = makeEngine(main());
    }

    void TearDown() override
    {
        // The engine holds the connection by reference, so it goes before the base class tears its
        // side down.
        m_order.reset();
        SlipTest::TearDown();
    }

    // Dereferences the kind it looks up, so the "XDD" kind must be registered by then. Another
    // connection can be passed in to get a second, independent engine.
    static std::unique_ptr<documents::DocumentEngine> makeEngine(db::Connection &connection)
    {
        return std::make_unique<documents::DocumentEngine>(*documents::FindDocumentKind(kSalesOrderKind), connection);
    }

    // A new order of C01 in department 01 saved as the save button does; `header` overrides.
    QString saveOrder(const QList<OrderLine> &orderLines, const QVariantMap &header = {})
    {
        const QString number = fillOrder(orderLines, header);
        // A failed save is reported but does not stop the helper, so the caller still gets the
        // number.
        const documents::Outcome saved = order().save(documents::SaveMode::Button);
        EXPECT_TRUE(saved.done()) << saved.text.toStdString();
        return number;
    }

    // The same order in the engine's datasets, not yet saved.
    QString fillOrder(const QList<OrderLine> &orderLines, const QVariantMap &header = {})
    {
        documents::DocumentEngine &o = order();
        const QString number = core::NewDocumentNumber(kSalesOrderKind);
        o.open(number);
        o.create(number);
        QVariantMap values{{"DWBM", "C01"},  {"DWMC", "仁和药店"}, {"BMBM", "01"},   {"BMMC", "总部"},
                           {"JBRBM", "0000"}, {"JBRMC", "管理员"},  {"JSFSBM", "C0"}, {"JSFSMC", "现金"},
                           {"LX", "批发"},     {"YJS", 0}};
        // Inserting under an existing key replaces its value, so a caller's entry wins over the
        // default: {"YJS", 10} turns the advance of 0 into 10.
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            values.insert(it.key(), it.value());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            o.header().FieldByName(it.key()).SetValue(it.value());
        // The header is posted before the first line is appended.
        o.header().Post();
        for (const OrderLine &l : orderLines) {
            o.lines().Append();
            o.numberNewLine(100);
            // Discount is 100 and tax 0, so net and gross amounts are the same figure and the open
            // quantity WFSL equals the full quantity.
            const double amount = l.quantity * l.price;
            const QVariantMap line{{"YPBM", l.drug}, {"YPMC", l.drug}, {"CB", l.costMethod}, {"SL", l.quantity},
                                   {"SS", l.quantity}, {"YJ", l.price}, {"YJ_HS", l.price}, {"ZK", 100},
                                   {"DJ", l.price}, {"DJ_HS", l.price}, {"JE", amount}, {"RT", 0}, {"SE", 0},
                                   {"HJ", amount}, {"ZP", "F"}, {"DZ", "T"}, {"JF", "T"}, {"YFSL", 0},
                                   {"WFSL", l.quantity}};
            for (auto it = line.cbegin(); it != line.cend(); ++it)
                o.lines().FieldByName(it.key()).SetValue(it.value());
            o.lines().Post();
        }
        return number;
    }

    // Finds the row by the order's number in the batch column and the empty warehouse code, which
    // sets it apart from real stock of the same drug.
    Reservation reservation(const QString &order, const QString &drug = QStringLiteral("Y1"),
                            const QString &department = QStringLiteral("01"))
    {
        QSqlQuery q = conn().query(QStringLiteral("select YDSL,KYSL,CKMC from KC_KCDTB "
                                                  "where BMBM=? and CKBM='' and YPBM=? and SCPH=?"),
                                   {department, drug, order});
        if (!q.next())
            return {};
        return {true, q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toString()};
    }

    // The department's available stock of the drug, reservations included.
    double available(const QString &drug = QStringLiteral("Y1"))
    {
        return number(QStringLiteral("select sum(KYSL) from KC_KCDTB where BMBM='01' and YPBM=?"), {drug});
    }

    documents::DocumentEngine &order() { return *m_order; }

private:
    // Set from SetUp until TearDown; order() dereferences it without a check, so it must not be
    // called outside that span.
    std::unique_ptr<documents::DocumentEngine> m_order;
};

} // namespace lumora::sales::testing
