/*
 * Checks how CounterSlip::linkPrescription brings a stored prescription into an open counter slip.
 * A test writes prescription rows straight to the tables, scans some drugs, links, and then
 * compares the slip's lines as short strings. A successful link fills the head, swaps prescription
 * drugs entered by hand for the prescribed ones, picks their batches and applies the markup once.
 * A link that is refused or cancelled has to leave the slip as it was. The fixture's windows
 * object supplies the buyer's answer and collects the warnings.
 */
#include "retail/counter/counter_slip.h"
#include "retail/counter/tests/counter_fixture.h"

#include "core/session/session.h"
#include "sales/slip/slip_hooks.h"
#include "sales/slip/tests/slip_fixture.h"

using namespace lumora;
using namespace lumora::retail;

namespace {

// The same number goes on the earlier sale, on the prescription and into the buyer dialog's
// answer, so that the daily limit counts all of them for one person.
const QString kBuyer = QStringLiteral("110101199001011234");

// The sales fixture (Y1 at 6 with batch P1 of 10) with a counter slip; E1 an ephedrine-type
// drug, R2 a prescription drug at 20 with batches B1 of 3 and B2 of 5.
class CounterPrescriptionTest : public lumora::retail::testing::CounterTest
{
protected:
    void configure() override
    {
        core::Settings().PriceDecimals = 2;
        core::Settings().PrescriptionRequired = false;
        drug("E1", {{"TSFL", sales::kEphedrineClass}});
        drug("R2", {{"YPLX", "处方药"}, {"LSJ", 20}});
        drug("R3", {{"YPLX", "处方药"}});
        drug("O1", {});
        stockRow(QStringLiteral("B1"), 3, QDate(2027, 3, 31), QStringLiteral("R2"));
        stockRow(QStringLiteral("B2"), 5, QDate(2027, 9, 30), QStringLiteral("R2"));
        // Ten units are far more than the tests ask for, so a refusal of E1 comes from the daily
        // limit and not from a shortage.
        stockRow(QStringLiteral("E1"), 10, QDate(2027, 9, 30), QStringLiteral("E1"));
        stockRow(QStringLiteral("R3"), 10, QDate(2027, 9, 30), QStringLiteral("R3"));
        stockRow(QStringLiteral("O1"), 10, QDate(2027, 9, 30), QStringLiteral("O1"));
    }

    db::Dataset &head() { return counter().header(); }

    // Writes a prescription head and its lines, numbered from 1. By default it has no markup and
    // no buyer's identity number.
    void prescription(const char *id, const QList<QPair<const char *, double>> &drugs, const QVariantMap &extra = {})
    {
        QVariantMap row{{"ID", id}, {"RQ", QDateTime(QDate(2026, 12, 21), QTime(9, 0))}, {"SH", "T"}, {"SFZT", "4"},
                        {"BL", 0},  {"XM", "李四"}, {"DZ", "西湖路1号"}, {"DH", "13800000000"}, {"SFZH", ""}};
        // insert replaces a value under the same key, so an extra such as BL of 10 overrides the
        // default of 0.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("CFD_ZB"), row);
        int nb = 0;
        for (const auto &[code, quantity] : drugs) {
            ++nb;
            insert(QStringLiteral("CFD_MX"), {{"ID", id}, {"XH", nb}, {"NB", nb}, {"YPBM", code}, {"YPMC", code},
                                              {"JLDW", "盒"}, {"ZL", quantity}});
        }
    }

    // Stands for a cashier who picks the given number whatever the customer; an empty one means
    // that nothing was chosen.
    CounterSlip::PrescriptionResult link(const char *number)
    {
        return counter().linkPrescription([number](const QString &) { return QString::fromUtf8(number); });
    }

    // The lines with a drug as "drug:batch:SL@DJ".
    QStringList slipLines()
    {
        QStringList out;
        db::Dataset &l = counter().lines();
        // Record numbers start at 1. The walk moves the dataset's current line and leaves it on
        // the last one, which matters to code that works on the current line afterwards.
        for (int row = 1; row <= l.RecordCount(); ++row) {
            l.SetRecNo(row);
            if (l.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty())
                continue;
            out << QStringLiteral("%1:%2:%3@%4")
                       .arg(l.FieldByName(QStringLiteral("YPBM")).AsString(), l.FieldByName(QStringLiteral("SCPH")).AsString())
                       .arg(l.FieldByName(QStringLiteral("SL")).AsFloat())
                       .arg(l.FieldByName(QStringLiteral("DJ")).AsFloat());
        }
        return out;
    }

};

TEST_P(CounterPrescriptionTest, ALinkReplacesHandEnteredPrescriptionDrugsAndSpreadsOverBatches)
{
    prescription("CF1", {{"R2", 6}});
    newSlip();
    ASSERT_TRUE(counter().scan(QStringLiteral("Y1")));
    // R3 is a prescription drug and Y1 isn't, so the link should drop the first and keep the
    // second.
    ASSERT_TRUE(counter().scan(QStringLiteral("R3")));
    QString customer;
    ASSERT_EQ(counter().linkPrescription([&](const QString &c) {
        customer = c;
        return QStringLiteral("CF1");
    }),
              CounterSlip::PrescriptionResult::Linked);
    // The chooser is handed the slip's customer code, here the default C01.
    EXPECT_EQ(customer, QStringLiteral("C01"));
    EXPECT_EQ(head().FieldByName(QStringLiteral("ID_CFD")).AsString(), QStringLiteral("CF1"));
    EXPECT_EQ(head().FieldByName(QStringLiteral("DWMC")).AsString(), QStringLiteral("李四"));
    EXPECT_EQ(head().FieldByName(QStringLiteral("LXDZ")).AsString(), QStringLiteral("西湖路1号"));
    // R3 entered by hand gone; 6 of R2 over B1 (3, earliest expiry) and B2.
    EXPECT_EQ(slipLines(), (QStringList{"Y1:P1:1@6", "R2:B1:3@20", "R2:B2:3@20"}));
    // One Y1 at 6 and six R2 at 20 make 126, so the head's total has followed the replaced lines.
    EXPECT_DOUBLE_EQ(head().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 126);
    EXPECT_TRUE(windows.warnings.isEmpty()) << windows.warnings.join(QLatin1Char('|')).toStdString();
}

// The empty line the cashier stands on takes the first drug instead of staying behind.
TEST_P(CounterPrescriptionTest, TheEmptyCurrentLineTakesTheFirstDrug)
{
    prescription("CF1", {{"R2", 6}});
    newSlip();
    ASSERT_TRUE(counter().scan(QStringLiteral("Y1")));
    ASSERT_TRUE(counter().appendLine());
    ASSERT_EQ(link("CF1"), CounterSlip::PrescriptionResult::Linked);
    EXPECT_EQ(slipLines(), (QStringList{"Y1:P1:1@6", "R2:B1:3@20", "R2:B2:3@20"}));
    // slipLines() passes over lines without a drug, so only the record count would show an empty
    // line left behind as a fourth.
    EXPECT_EQ(counter().lines().RecordCount(), 3);
}

TEST_P(CounterPrescriptionTest, TheMarkupRaisesEveryLineOnceHoweverOftenLinked)
{
    prescription("CF1", {{"R2", 1}}, {{"BL", 10}});
    newSlip();
    ASSERT_TRUE(counter().scan(QStringLiteral("R3"))); // 10.00, replaced
    ASSERT_TRUE(counter().scan(QStringLiteral("Y1"))); // 6.00, kept
    ASSERT_EQ(link("CF1"), CounterSlip::PrescriptionResult::Linked);
    // A BL of 10 adds ten percent: 6 becomes 6.6 and 20 becomes 22.
    EXPECT_EQ(slipLines(), (QStringList{"Y1:P1:1@6.6", "R2:B1:1@22"}));
    // A line entered after the link takes the markup with its first price.
    ASSERT_TRUE(counter().scan(QStringLiteral("O1")));
    EXPECT_DOUBLE_EQ(counter().lines().FieldByName(QStringLiteral("DJ")).AsFloat(), 11);
    ASSERT_EQ(link("CF1"), CounterSlip::PrescriptionResult::Linked);
    // Linking again must not add the markup to prices that have it, or 6.6 would turn into 7.26.
    // The R2 line is taken out and entered anew, which is why it now comes after O1.
    EXPECT_EQ(slipLines(), (QStringList{"Y1:P1:1@6.6", "O1:O1:1@11", "R2:B1:1@22"}));

    // A stored linked slip reopened: its lines carry the markup already.
    head().Edit();
    head().FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0000"));
    head().FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("C0"));
    head().Post();
    const documents::Outcome saved = counter().engine().save(documents::SaveMode::Button);
    ASSERT_TRUE(saved.done()) << int(saved.status) << saved.text.toStdString();
    const QString number = head().FieldByName(QStringLiteral("ID")).AsString();
    ASSERT_EQ(counter().load(number, false, true), CounterSlip::Load::Stored);
    ASSERT_EQ(link("CF1"), CounterSlip::PrescriptionResult::Linked);
    // The reloaded slip gives the same lines and prices as before it was stored, so a link made
    // after loading doesn't raise them again either.
    EXPECT_EQ(slipLines(), (QStringList{"Y1:P1:1@6.6", "O1:O1:1@11", "R2:B1:1@22"}));
}

TEST_P(CounterPrescriptionTest, TheDailyLimitOrACancelLeavesTheSlipUnlinked)
{
    // The buyer bought one unit today in an audited sale.
    const QDateTime now = main().scalar(QStringLiteral("select ") + main().dialect().now()).toDateTime();
    insert(QStringLiteral("XSD_ZB"), {{"ID", "OLD1"}, {"RQ", now}, {"SFZH", kBuyer}, {"SH", "T"}, {"BMBM", "01"}});
    insert(QStringLiteral("XSD_MX"), {{"ID", "OLD1"}, {"XH", 1}, {"YPBM", "E1"}, {"SL", 1},
                                      {"TSFL", sales::kEphedrineClass}});
    // With the one unit already bought, the 2 prescribed make 3 against a daily limit of 2, which
    // leaves 1 still allowed. The R2 on the same prescription must not get in alone. CF2 carries
    // no identity number, so there the buyer has to be asked for.
    prescription("CF1", {{"E1", 2}, {"R2", 1}}, {{"SFZH", kBuyer}});
    prescription("CF2", {{"E1", 1}});
    const struct
    {
        const char *name, *number;
        bool buyerGiven;
        CounterSlip::PrescriptionResult result;
        const char *warning; // the ending of the one warning, or none
    } cases[] = {
        {"over the daily limit", "CF1", true, CounterSlip::PrescriptionResult::Refused, "本次最多允许购买1盒。"},
        {"no buyer given", "CF2", false, CounterSlip::PrescriptionResult::Cancelled, nullptr},
        {"no prescription chosen", "", true, CounterSlip::PrescriptionResult::Cancelled, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        windows.warnings.clear();
        windows.buyer = {c.buyerGiven, QStringLiteral("王五"), kBuyer, QStringLiteral("139")};
        // A new slip for each case, with R3 as the line a successful link would have removed.
        // Finding it still there shows that the old lines aren't dropped before the link is
        // certain.
        newSlip();
        ASSERT_TRUE(counter().scan(QStringLiteral("R3")));
        EXPECT_EQ(link(c.number), c.result);
        if (c.warning) {
            ASSERT_EQ(windows.warnings.size(), 1);
            EXPECT_TRUE(windows.warnings.first().startsWith(QStringLiteral("[E1]属于含麻黄碱类复方制剂,每日限购2盒，实际购买3盒。")))
                << windows.warnings.first().toStdString();
            EXPECT_TRUE(windows.warnings.first().endsWith(QString::fromUtf8(c.warning)));
        } else {
            EXPECT_TRUE(windows.warnings.isEmpty());
        }
        EXPECT_TRUE(head().FieldByName(QStringLiteral("ID_CFD")).AsString().isEmpty());
        EXPECT_EQ(slipLines(), QStringList{"R3:R3:1@10"});
        EXPECT_EQ(text(QStringLiteral("select YY from CFD_ZB where ID='CF1'")), QStringLiteral("F"));
    }

    // Without a department nothing is asked.
    windows.warnings.clear();
    newSlip();
    head().Edit();
    head().FieldByName(QStringLiteral("BMBM")).SetAsString(QString());
    // Proves that the department is checked before the chooser is called, since the result alone
    // would also fit a refusal that came after it.
    bool asked = false;
    EXPECT_EQ(counter().linkPrescription([&](const QString &) {
        asked = true;
        return QStringLiteral("CF2");
    }),
              CounterSlip::PrescriptionResult::Refused);
    EXPECT_FALSE(asked);
    EXPECT_EQ(windows.warnings.value(0), QStringLiteral("请先填写[部门]！"));
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(CounterPrescriptionTest);
