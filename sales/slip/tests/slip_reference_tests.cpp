/*
 * Drives a sales slip form through its click handlers and checks the lines, costs and totals they
 * leave in its datasets. Each test adds a new slip, scripts the answer to the next dialog or
 * message on a responder, then calls the handler that opens it, so the script has to be in place
 * first. The header and line datasets, SQL_ZB and SQL_MX, are then read back, mostly through one
 * text per line. Session and settings are reached through global accessors, so a test that changes
 * a setting affects the forms it creates afterwards.
 */
#include "sales/slip/slip_form.h"
#include "sales/slip/tests/slip_fixture.h"

#include "core/session/session.h"
#include "forms/lists/settlement_history.h"
#include "testing/responder.h"

#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QToolButton>

using namespace lumora;
using namespace lumora::sales;
using lumora::sales::testing::SlipLine;
using lumora::testing::ScriptedResponder;

namespace {

// The slip's references, import and purchase history through its handlers, on the fixture plus
// Y2, a batch-managed drug (LSJ 6) whose saleable batches are A (5, expires first) and B (20),
// and an audited sales order O1 of C01 with Y2 open 12 of 15.
class SlipReferenceTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // tested here before rows are inserted into a database that may not be ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Session().OperatorDept = QStringLiteral("01");
        core::Settings().DefaultCustomer = QStringLiteral("C01");
        core::Settings().ShowSuccessPrompt = false;
        // With no tax a line's HJ equals its JE, which keeps the expected totals plain products of
        // quantity and price.
        core::Settings().DefaultTaxRate = 0;
        core::Settings().DefaultSettlement = QStringLiteral("C0");
        // The figures differ on purpose of checking: LSJ 6 against PFJ 4 shows which price a line
        // took, and JJ 1 matches neither batch cost. MJSL 10 converts packs to units in the import
        // test.
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", "维生素C片"}, {"TM", "6900002"}, {"CB_FLAG", "A"},
                                         {"YXQX", 730}, {"JXQX", 30}, {"MJSL", 10}, {"QY_FLAG", "T"}, {"JJ", 1},
                                         {"PFJ", 4}, {"LSJ", 6}, {"DZ_FLAG", "T"}, {"JF_FLAG", "T"}});
        // The batches cost 2 and 3, so the cost printed for a line also tells which batch supplied
        // it.
        batch("A", 5, QDate(2027, 3, 31), 2);
        batch("B", 20, QDate(2027, 9, 30), 3);
        const QDateTime day(QDate(2026, 12, 21), QTime(9, 0));
        insert(QStringLiteral("XDD_ZB"), {{"ID", "O1"}, {"RQ", day}, {"SH", "T"}, {"BMBM", "01"}});
        insert(QStringLiteral("XDD_MX"), {{"ID", "O1"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y2"},
                                          {"YPMC", "维生素C片"}, {"CB", "A"}, {"SL", 15}, {"YFSL", 3}, {"WFSL", 12}, {"YJ", 6},
                                          {"YJ_HS", 6}, {"ZK", 100}, {"DJ", 6}, {"DJ_HS", 6}, {"RT", 0}, {"DJ_LSJ", 6}});
    }

    // Stock and available quantity start equal with nothing reserved, and the stock value follows
    // from the cost: A is 5 units at 2, so KCJE is 10.
    void batch(const char *code, double quantity, const QDate &expiry, double cost)
    {
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"YPBM", "Y2"},
                                            {"SCPH", code}, {"YXQX", 730}, {"YXQZ", QDateTime(expiry, QTime(0, 0))},
                                            {"KCSL", quantity}, {"KYSL", quantity}, {"YDSL", 0},
                                            {"KCJE", quantity * cost}, {"CBJJ", cost}, {"ZT", 0}});
    }

    // The picker finds `number` among the audited documents of December, or is closed.
    static void pick(ScriptedResponder &responder, const QString &number)
    {
        // This only registers the answer; the handler runs later, when the form opens the picker.
        // The number is therefore captured by value, as the caller's temporary is gone by then.
        responder.expectDialog(QStringLiteral("TFormCX_CKDJ"), [number](QDialog &d) {
            // The cast is unchecked and relies on the dialog name above belonging to this type.
            auto &picker = static_cast<forms::TFormCX_CKDJ &>(d);
            if (number.isEmpty())
                return int(QDialog::Rejected);
            picker.DateEdit1->setDate(QDate(2026, 12, 1));
            picker.DateEdit2->setDate(QDate(2026, 12, 31));
            picker.btSearchClick();
            // A number that is not found ends like a closed picker, so the mistake shows up in the
            // caller's later checks of the slip and not here.
            if (!picker.Rows().Locate(QStringLiteral("ID"), {number}))
                return int(QDialog::Rejected);
            picker.btOKClick();
            return picker.result();
        });
    }

    static QString field(const db::Dataset &ds, const char *name) { return ds.FieldByName(QLatin1String(name)).AsString(); }
    static double figure(const db::Dataset &ds, const char *name) { return ds.FieldByName(QLatin1String(name)).AsFloat(); }

    // The lines with a drug as drug:batch:XS/SL@DJ=JE (cost) in grid order.
    static QStringList lines(db::Dataset &mx)
    {
        QStringList out;
        for (int row = 1; row <= mx.RecordCount(); ++row) {
            // Reading a row makes it current, so the dataset is left on its last row. Check the
            // current line before calling this.
            mx.SetRecNo(row);
            if (field(mx, "YPBM").isEmpty())
                continue;
            // Two doses of 12 at 6 from batch A read "Y2:A:12/24@6=144 (2)"; a line without a
            // batch keeps both colons, as in "Y2::5/5@6=30 (0)".
            out << QStringLiteral("%1:%2:%3/%4@%5=%6 (%7)")
                       .arg(field(mx, "YPBM"), field(mx, "SCPH"))
                       .arg(figure(mx, "XS"))
                       .arg(figure(mx, "SL"))
                       .arg(figure(mx, "DJ"))
                       .arg(figure(mx, "JE"))
                       .arg(figure(mx, "CBJJ"));
        }
        return out;
    }
};

TEST_P(SlipReferenceTest, AnOrdersOpenQuantityIsSpreadOverTheBatchesAndTheSlipDeliversAgainstIt)
{
    // Traced by hand, 12 open takes all 5 of A and 7 of B, while 30 takes 5 and 20 and leaves 5
    // without a batch. With two doses 12 becomes 24 units on A alone, although A holds only 5.
    const struct
    {
        int doses;
        bool negativeStock;
        double open;
        QStringList expected;
    } cases[] = {
        // 12 open over batches of 5 and 20, at the order's price.
        {1, false, 12, {QStringLiteral("Y2:A:5/5@6=30 (2)"), QStringLiteral("Y2:B:7/7@6=42 (3)")}},
        // Beyond the stock the rest goes without batch, at no cost or the drug's JJ with negative stock.
        {1, false, 30, {QStringLiteral("Y2:A:5/5@6=30 (2)"), QStringLiteral("Y2:B:20/20@6=120 (3)"),
                        QStringLiteral("Y2::5/5@6=30 (0)")}},
        {1, true, 30, {QStringLiteral("Y2:A:5/5@6=30 (2)"), QStringLiteral("Y2:B:20/20@6=120 (3)"),
                       QStringLiteral("Y2::5/5@6=30 (1)")}},
        // Doses above 1: one line, the whole open quantity a dose, on the first batch.
        {2, false, 12, {QStringLiteral("Y2:A:12/24@6=144 (2)")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.join(QLatin1Char(' ')).toStdString());
        core::Settings().AllowNegativeStock = c.negativeStock;
        // Only WFSL changes and the ordered SL stays 15, yet 30 units are expected, so the open
        // quantity alone decides how much is copied.
        main().execute(QStringLiteral("update XDD_MX set WFSL=? where ID='O1'"), {c.open});
        ScriptedResponder responder;
        TFormXS_XSD form;
        form.tbADDClick();
        ASSERT_TRUE(form.HeaderOpen());
        // The doses are entered before the order is picked because they decide whether the
        // quantity is spread over batches or kept on one line.
        form.SQL_ZB.FieldByName(QStringLiteral("FS")).SetAsInteger(c.doses);
        pick(responder, QStringLiteral("O1"));
        form.PopupMenu1_DHDClick(TFormXS_XSD::SlipReference::Order);
        EXPECT_EQ(form.SQL_MX.RecNo(), 1) << "the first line is current";
        EXPECT_EQ(lines(form.SQL_MX), c.expected);
        EXPECT_EQ(field(form.SQL_ZB, "ID_DHD"), QStringLiteral("O1"));
        double total = 0;
        // No row is skipped here, unlike in lines(), so a blank line left on the slip would fail
        // the name check. The warehouse is also expected on the line without a batch.
        for (int row = 1; row <= form.SQL_MX.RecordCount(); ++row) {
            form.SQL_MX.SetRecNo(row);
            total += figure(form.SQL_MX, "HJ");
            EXPECT_EQ(field(form.SQL_MX, "YPMC"), QStringLiteral("维生素C片"));
            EXPECT_EQ(field(form.SQL_MX, "CKBM"), QStringLiteral("0101"));
            EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "MJSL"), 10);
        }
        EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), total);
    }
    // SetUp in this class does not set this flag, so the test leaves it switched off itself.
    core::Settings().AllowNegativeStock = false;
}

TEST_P(SlipReferenceTest, AnEarlierSlipOrAClosedPickerClearsTheOrderNumber)
{
    // An audited slip: Y1 3 at 5.00 from P1, and Y2 4 at 4.50 (a price of its own) from B.
    const QString earlier = saveSlip({SlipLine{}, SlipLine{QStringLiteral("Y2"), 4, 4.5, QStringLiteral("B")}});
    // The picker offers audited documents, so the slip has to be audited before it can be found.
    ASSERT_TRUE(audit().done());

    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    pick(responder, QStringLiteral("O1"));
    form.PopupMenu1_DHDClick(TFormXS_XSD::SlipReference::Order);
    ASSERT_EQ(field(form.SQL_ZB, "ID_DHD"), QStringLiteral("O1"));
    // Counted from the grid instead of written as a number, so the later checks look only at what
    // the second pick adds.
    const int fromOrder = form.SQL_MX.RecordCount();

    // The earlier slip's lines are added after the current line, the order's last, with their own
    // prices; the slip no longer delivers against the order.
    form.SQL_MX.Last();
    pick(responder, earlier);
    form.PopupMenu1_DHDClick(TFormXS_XSD::SlipReference::Slip);
    EXPECT_TRUE(field(form.SQL_ZB, "ID_DHD").isEmpty());
    const QStringList all = lines(form.SQL_MX);
    ASSERT_EQ(all.size(), fromOrder + 2);
    // Y2 was sold from B but arrives on A at cost 2: the price of 4.5 is kept while the batch is
    // chosen anew. The 5 units of A already on the order's line do not prevent this.
    EXPECT_EQ(all.mid(fromOrder), (QStringList{QStringLiteral("Y1:P1:3/3@5=15 (2)"), QStringLiteral("Y2:A:4/4@4.5=18 (2)")}));

    // Choosing the order item and closing the picker copies nothing and clears a number set.
    pick(responder, QStringLiteral("O1"));
    form.PopupMenu1_DHDClick(TFormXS_XSD::SlipReference::Order);
    ASSERT_EQ(field(form.SQL_ZB, "ID_DHD"), QStringLiteral("O1"));
    // Taken after the second copy of the order, so the comparison below shows that closing the
    // picker removes no lines either, only the order number.
    const int before = form.SQL_MX.RecordCount();
    pick(responder, QString());
    form.PopupMenu1_DHDClick(TFormXS_XSD::SlipReference::Order);
    EXPECT_TRUE(field(form.SQL_ZB, "ID_DHD").isEmpty());
    EXPECT_EQ(form.SQL_MX.RecordCount(), before);
}

TEST_P(SlipReferenceTest, ImportedLinesAreCompletedWithDosesTheFirstSaleableBatchAndPrices)
{
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    form.SQL_ZB.FieldByName(QStringLiteral("FS")).SetAsInteger(2);
    // The handler stands in for the import dialog by writing raw rows into the form's own lines.
    // Capturing the form by reference works because the handler runs inside tbImportClick, while
    // the form is alive.
    responder.expectDialog(QStringLiteral("FormImportData"), [&form](QDialog &) {
        // As the sheet gives them: by code with a quantity; by barcode with packs and a price; a
        // batch named; an amount of its own.
        const QList<QVariantMap> rows{
            {{"YPBM", "Y2"}, {"XS", 4}},
            {{"YPTM", "6900002"}, {"JS", 1}, {"SS", 2}, {"DJ", 7}},
            {{"YPBM", "Y2"}, {"XS", 1}, {"SCPH", "B"}, {"JE", 10}},
        };
        for (const QVariantMap &row : rows) {
            form.SQL_MX.Append();
            for (auto it = row.cbegin(); it != row.cend(); ++it)
                form.SQL_MX.FieldByName(it.key()).SetValue(it.value());
            form.SQL_MX.Post();
        }
        return int(QDialog::Accepted);
    });
    form.tbImportClick();
    // With two doses, XS 4 gives 8 units at LSJ 6, or 48. One pack of 10 plus 2 loose is 12 units,
    // so 6 a dose, and 12 at 7 is 84. The third line keeps its amount of 10 and its price stays 0;
    // none is derived from 10 over 2 units.
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("Y2:A:4/8@6=48 (2)"), QStringLiteral("Y2:A:6/12@7=84 (2)"),
                                               QStringLiteral("Y2:B:1/2@0=10 (3)")}));
    for (int row = 1; row <= form.SQL_MX.RecordCount(); ++row) {
        form.SQL_MX.SetRecNo(row);
        if (field(form.SQL_MX, "YPBM").isEmpty())
            continue;
        // The rows supplied none of these four columns, so they must come from the drug and its
        // batch, also for the row known only by barcode.
        EXPECT_EQ(field(form.SQL_MX, "YPMC"), QStringLiteral("维生素C片"));
        EXPECT_EQ(field(form.SQL_MX, "CKBM"), QStringLiteral("0101"));
        EXPECT_EQ(field(form.SQL_MX, "DZ"), QStringLiteral("T"));
        EXPECT_EQ(field(form.SQL_MX, "CB"), QStringLiteral("A"));
    }
    form.SQL_MX.Last();
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "HJ"), 10) << "an amount of its own gets its total";
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 48 + 84 + 10);
}

TEST_P(SlipReferenceTest, ThePurchaseHistoryNeedsACustomer)
{
    {
        ScriptedResponder responder;
        TFormXS_XSD form;
        form.tbADDClick();
        bool shown = false;
        responder.expectDialog(QStringLiteral("TFormCX_XFJL"), [&shown](QDialog &) {
            shown = true;
            return int(QDialog::Accepted);
        });
        // Clicking the button itself also covers its connection to the handler, which the direct
        // call further down bypasses.
        form.tbXF->click();
        EXPECT_TRUE(shown);
    }
    // Cleared before the second form adds its slip, since a new slip takes its customer from this
    // setting.
    core::Settings().DefaultCustomer.clear();
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    responder.expectMessage(QStringLiteral("请先填写[客户]！"), ui::Answer::Ok)
        .withCaption(QStringLiteral("提示："))
        .withIcon(ui::Icon::Warning);
    form.tbXFClick();
}

// TEST_P bodies need an instantiation to supply their parameter; here that is the database engine.
LUMORA_INSTANTIATE_ENGINES(SlipReferenceTest);

} // namespace
