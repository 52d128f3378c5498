/*
 * Checks the registration functions without a window: which sales are listed, what registering
 * writes to the sale and the prescription, and when a used prescription is refused. Helpers insert
 * sales and read columns straight back from the tables, while a lambda plays the picker and hands
 * a number to RegisterPrescription. The last test takes the other route to the same mark, posting
 * a counter slip that already carries its link. StrictGspFlow is shared by both routes and decides
 * whether a prescription with YY='T' may be taken again, so tests set it just before the step it
 * concerns.
 */
#include "retail/review/prescription_registration.h"

#include "retail/counter/counter_posting.h"

#include "core/session/session.h"
#include "platform/db/dataset.h"
#include "sales/slip/tests/slip_fixture.h"

using namespace lumora;
using namespace lumora::retail;
using lumora::documents::PostingInput;

namespace {

// Audited sales of December 2026 in departments 01 and 02 with prescription drug R1 and the
// ordinary drugs Y1 and O1; passed prescriptions CF1 and CF2.
struct Cashier : PostingQuestions
{
    // Agrees to whatever the posting asks, so a refusal seen in the test comes from the posting's
    // own rules and not from a declined question.
    bool ask(const QString &) override { return true; }
    std::optional<QString> cardPassword(const QString &) override { return std::nullopt; }
};

class RegistrationTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Settings().StrictGspFlow = false;
        // A second department lets the list be checked with and without a department filter.
        insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "二店"}, {"FL", "*"}, {"LX", "门店"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "R1"}, {"MC", "头孢克肟片"}, {"YPLX", "处方药"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "R2"}, {"MC", "阿奇霉素片"}, {"YPLX", "双轨制处方药"}, {"QY_FLAG", "T"}});
        // This type also ends in the characters 处方药, so a plain "contains" test on YPLX would take
        // the ordinary drug O1 for a prescription drug. Sale N1 relies on this.
        insert(QStringLiteral("BM_YP"), {{"BM", "O1"}, {"MC", "维生素C片"}, {"YPLX", "甲类非处方药"}, {"QY_FLAG", "T"}});
        for (const char *id : {"CF1", "CF2"})
            insert(QStringLiteral("CFD_ZB"), {{"ID", id}, {"RQ", QDateTime(QDate(2026, 12, 20), QTime(9, 0))},
                                              {"SH", "T"}, {"SFZT", "4"}, {"YY", "F"}, {"XM", "李四"}});
    }

    void TearDown() override
    {
        // Runs even after a failed ASSERT, so a test that stopped with the strict flow on does not
        // pass it to the next one.
        core::Settings().StrictGspFlow = false;
        SlipTest::TearDown();
    }

    // A sale with lines (drug, SL, batch); the first line is XH 1.
    void sale(const char *id, const QList<std::tuple<const char *, double, const char *>> &saleLines,
              const QVariantMap &extra = {})
    {
        QVariantMap row{{"ID", id},   {"RQ", QDateTime(QDate(2026, 12, 21), QTime(10, 0))}, {"SH", "T"},
                        {"BMBM", "01"}, {"BMMC", "总部"}, {"DWBM", "C01"}, {"DWMC", "C01"}, {"LX", "零售"}};
        // QVariantMap::insert replaces the value of an existing key, so extra overrides the
        // defaults above and can add columns such as ID_CFD.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("XSD_ZB"), row);
        int xh = 0;
        for (const auto &[drug, quantity, batchNo] : saleLines) {
            ++xh;
            // The name is looked up in BM_YP, so the drug has to be inserted before the sale. XH
            // and NB both count from 1 in the order given.
            insert(QStringLiteral("XSD_MX"),
                   {{"ID", id}, {"XH", xh}, {"NB", xh}, {"YPBM", drug},
                    {"YPMC", text(QStringLiteral("select MC from BM_YP where BM=?"), {QLatin1String(drug)})},
                    {"JLDW", "盒"}, {"SL", quantity}, {"SCPH", batchNo},
                    {"YXQZ", QDateTime(QDate(2027, 6, 30), QTime(0, 0))}});
        }
    }

    QStringList listed(RegistrationFilter filter = {})
    {
        // Only the start date is tested: a filter without one gets the whole of December 2026, and
        // a caller who sets from must set to as well.
        if (!filter.from.isValid()) {
            filter.from = QDate(2026, 12, 1);
            filter.to = QDate(2026, 12, 31);
        }
        db::Dataset list(&main());
        OpenRegistrationSales(list, filter);
        // The IDs keep the order of the dataset, so comparing the result also checks the sorting.
        QStringList out;
        for (list.First(); !list.Eof(); list.Next())
            out << list.FieldByName(QStringLiteral("ID")).AsString();
        return out;
    }

    QString saleColumn(const char *id, const char *column)
    {
        // A column name cannot be bound as a parameter and is put into the text, while the ID is
        // bound.
        return text(QStringLiteral("select %1 from XSD_ZB where ID=?").arg(QLatin1String(column)), {QLatin1String(id)});
    }
    QString used(const char *id) { return text(QStringLiteral("select YY from CFD_ZB where ID=?"), {QLatin1String(id)}); }

    static auto pick(const char *number, QString *customer = nullptr)
    {
        // The pointers are captured as they are: number is a literal in these tests, and customer
        // must outlive the returned function. An empty number stands for a cancelled picker.
        return [number, customer](const QString &c) {
            if (customer)
                *customer = c;
            return QString::fromUtf8(number);
        };
    }
};

TEST_P(RegistrationTest, TheListHoldsEachAuditedSaleWithAPrescriptionDrugOnce)
{
    sale("S1", {{"R1", 1, "B1"}, {"Y1", 2, "P1"}, {"O1", 3, "C9"}});
    // Holds two prescription drugs but must be listed once. Its time is the first moment of the
    // period, and being 批发 does not exclude it.
    sale("S2", {{"R2", 1, "B1"}, {"R1", 1, "B2"}}, {{"LX", "批发"}, {"RQ", QDateTime(QDate(2026, 12, 1), QTime(0, 0))}});
    // The last second of the end date still belongs to the period, while N3, one second later,
    // does not.
    sale("S3", {{"R1", 1, "B1"}}, {{"BMBM", "02"}, {"RQ", QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))}});
    sale("S4", {{"R1", 1, "B1"}}, {{"ID_CFD", "CF9"}});
    sale("N1", {{"Y1", 1, "P1"}, {"O1", 1, "C9"}});                            // no prescription drug
    sale("N2", {{"R1", 1, "B1"}}, {{"SH", "F"}});                              // not audited
    sale("N3", {{"R1", 1, "B1"}}, {{"RQ", QDateTime(QDate(2027, 1, 1), QTime(0, 0))}}); // after the period

    // The order is by time and not by ID: S2 is from the 1st, S1 from the 21st, S3 from the 31st.
    // S4 is left out because it already has a link.
    EXPECT_EQ(listed(), (QStringList{"S2", "S1", "S3"}));
    // With registered sales admitted S4 appears, right after S1, which has the same time.
    EXPECT_EQ(listed({.department = QStringLiteral("ALL"), .unregisteredOnly = false}),
              (QStringList{"S2", "S1", "S4", "S3"}));
    EXPECT_EQ(listed({.department = QStringLiteral("02")}), QStringList{"S3"});
    // A period whose two ends are the same day covers that whole day, so S3 at 23:59:59 is found.
    EXPECT_EQ(listed({.from = QDate(2026, 12, 31), .to = QDate(2026, 12, 31)}), QStringList{"S3"});

    db::Dataset lines(&main());
    OpenRegistrationLines(lines, QStringLiteral("S1"));
    // A sale qualifies by one prescription drug, but its lines are shown in full, including Y1 and
    // O1.
    EXPECT_EQ(lines.RecordCount(), 3);
    EXPECT_EQ(RegistrationCommand(QString()), QStringLiteral("登记处方[D]"));
    EXPECT_EQ(RegistrationCommand(QStringLiteral("CF9")), QStringLiteral("重选处方[C]"));
}

TEST_P(RegistrationTest, RegisteringLinksTheSaleWithItsWholeContentsAndMarksThePrescription)
{
    sale("S1", {{"R1", 1, "B1"}, {"Y1", 2, "P1"}, {"O1", 3, "C9"}});
    sale("S2", {{"R1", 1, "B2"}});

    // Cancelled in the picker: nothing changes.
    QString customer;
    // The picker is given the customer of the sale, from DWBM, even when nothing is chosen
    // afterwards.
    EXPECT_EQ(RegisterPrescription(main(), QStringLiteral("S1"), pick("", &customer)).status,
              RegistrationOutcome::Status::Cancelled);
    EXPECT_EQ(customer, QStringLiteral("C01"));
    EXPECT_TRUE(saleColumn("S1", "ID_CFD").isEmpty());
    EXPECT_EQ(used("CF1"), QStringLiteral("F"));

    const RegistrationOutcome done = RegisterPrescription(main(), QStringLiteral("S1"), pick("CF1"));
    ASSERT_EQ(done.status, RegistrationOutcome::Status::Registered) << done.reason.toStdString();
    EXPECT_EQ(saleColumn("S1", "ID_CFD"), QStringLiteral("CF1"));
    // The contents cover the ordinary drugs too, in line order. A line is built as name, quantity
    // with unit, batch and expiry date, with a semicolon between lines and none at the end; the
    // quantity 1.0 is written as 1.
    EXPECT_EQ(saleColumn("S1", "NR"), QStringLiteral("头孢克肟片 1盒 B1 2027-06-30;阿莫西林胶囊 2盒 P1 2027-06-30;"
                                                     "维生素C片 3盒 C9 2027-06-30"));
    EXPECT_EQ(used("CF1"), QStringLiteral("T"));

    // Chosen again: the link and the text replaced, the earlier prescription keeps its mark.
    ASSERT_EQ(RegisterPrescription(main(), QStringLiteral("S1"), pick("CF2")).status,
              RegistrationOutcome::Status::Registered);
    EXPECT_EQ(saleColumn("S1", "ID_CFD"), QStringLiteral("CF2"));
    EXPECT_EQ(used("CF1"), QStringLiteral("T"));
    EXPECT_EQ(used("CF2"), QStringLiteral("T"));

    // Without the strict flow a used prescription may serve another sale (the picker asked).
    ASSERT_EQ(RegisterPrescription(main(), QStringLiteral("S2"), pick("CF1")).status,
              RegistrationOutcome::Status::Registered);
    EXPECT_EQ(saleColumn("S2", "ID_CFD"), QStringLiteral("CF1"));
}

TEST_P(RegistrationTest, ARefusedMarkRollsTheSaleBack)
{
    // S1 has no link and S2 already has one, so both an empty and a filled sale must survive the
    // refusal.
    sale("S1", {{"R1", 1, "B1"}});
    sale("S2", {{"R1", 1, "B2"}}, {{"ID_CFD", "CF2"}, {"NR", "旧内容"}});
    // CF1 is marked as used although neither sale is linked to it, which under the strict flow
    // means that it belongs to someone else.
    main().execute(QStringLiteral("update CFD_ZB set YY='T' where ID='CF1'"));
    core::Settings().StrictGspFlow = true;
    const struct
    {
        const char *sale, *prescription, *reason;
    } cases[] = {
        {"S1", "CF1", "该处方已被引用过，不能重复引用！"},
        {"S2", "CF1", "该处方已被引用过，不能重复引用！"},
        {"S1", "NONE", "该处方不存在！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sale) + " " + c.prescription);
        const RegistrationOutcome failed = RegisterPrescription(main(), QLatin1String(c.sale), pick(c.prescription));
        EXPECT_EQ(failed.status, RegistrationOutcome::Status::Failed);
        EXPECT_EQ(failed.reason, QString::fromUtf8(c.reason));
    }
    // After the three refusals both sales stand as inserted. A link or text written before the
    // refusal and not undone would show here.
    EXPECT_TRUE(saleColumn("S1", "ID_CFD").isEmpty());
    EXPECT_TRUE(saleColumn("S1", "NR").isEmpty());
    EXPECT_EQ(saleColumn("S2", "ID_CFD"), QStringLiteral("CF2"));
    EXPECT_EQ(saleColumn("S2", "NR"), QStringLiteral("旧内容"));

    // The sale's own prescription chosen again stands under the strict flow.
    main().execute(QStringLiteral("update CFD_ZB set YY='T' where ID='CF2'"));
    const RegistrationOutcome again = RegisterPrescription(main(), QStringLiteral("S2"), pick("CF2"));
    EXPECT_EQ(again.status, RegistrationOutcome::Status::Registered) << again.reason.toStdString();
    // Choosing the same prescription still rebuilds the text from the lines, so 旧内容 is replaced.
    EXPECT_EQ(saleColumn("S2", "NR"), QStringLiteral("头孢克肟片 1盒 B2 2027-06-30"));
}

// The counter's posting of a linked slip marks the prescription as the registration does.
TEST_P(RegistrationTest, UnderTheStrictFlowAPostingNeverTakesAPrescriptionAnotherSaleUsed)
{
    // The counter's hooks are set on the slip before the first posting.
    useHooks(MakeCounterHooks());
    Cashier cashier;
    // Posts whatever slip the fixture holds at the moment, so saveSlip or slip().open has to come
    // first.
    const auto post = [&] { return PostCounterSlip(slip(), documents::PostingInput::fromSession(), {.allowArrears = true}, cashier); };
    core::Settings().StrictGspFlow = true;
    // Both slips are saved with the same prescription, so the second meets the mark set by posting
    // the first.
    const QVariantMap linked{{"ID_CFD", "CF1"}, {"LX", "零售"}};
    const QString first = saveSlip({{.quantity = 1}}, QStringLiteral("C01"), {}, linked);
    const documents::Outcome posted = post();
    ASSERT_TRUE(posted.done()) << posted.text.toStdString();
    EXPECT_EQ(used("CF1"), QStringLiteral("T"));
    const QString other = saveSlip({{.quantity = 1}}, QStringLiteral("C01"), {}, linked);
    const documents::Outcome refused = post();
    EXPECT_NE(refused.status, documents::Outcome::Status::Done);
    EXPECT_TRUE(refused.text.contains(QStringLiteral("该处方已被引用过，不能重复引用！"))) << refused.text.toStdString();
    // The refused slip stays unaudited and can be posted later, as the end of this test does.
    EXPECT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {other}), QStringLiteral("F"));
    // Each slip sells 1, so a second one taken from stock would have left 8.
    EXPECT_DOUBLE_EQ(stock().kcsl, 9) << "only the first slip left the stock";

    // The first slip cancelled and posted again keeps its own prescription.
    core::Settings().StrictGspFlow = false;
    // The fixture still holds the refused slip, so the first one has to be opened before it is
    // cancelled.
    ASSERT_TRUE(slip().open(first));
    const documents::Outcome cancelled = slip().cancel(PostingInput::fromSession());
    ASSERT_TRUE(cancelled.done()) << cancelled.text.toStdString();
    core::Settings().StrictGspFlow = true;
    const documents::Outcome again = post();
    EXPECT_TRUE(again.done()) << again.text.toStdString();

    // Without the strict flow the second sale may use it too.
    core::Settings().StrictGspFlow = false;
    // This is the slip refused above, unchanged; the setting alone makes the difference.
    ASSERT_TRUE(slip().open(other));
    EXPECT_TRUE(post().done());
}

} // namespace

// TEST_P bodies run only when their suite is instantiated with parameters.
LUMORA_INSTANTIATE_ENGINES(RegistrationTest);
