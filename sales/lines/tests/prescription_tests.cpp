/*
 * Checks the purchase limit, the linking of a prescription, the prescription record written at an
 * audit, and the form's entry checks, on a real database. The fixture seeds drugs, batches and a
 * template; a test then builds an unsaved slip with openSlip and calls the limit or link function
 * on it, stores a slip and runs its audit and cancel, or drives the form with scripted answers.
 * Settings, session and ini file are shared with whatever runs next, so tests and TearDown put
 * several of them back. A slip is closed before another is opened or a form loads it.
 */
#include "sales/lines/prescriptions.h"
#include "sales/slip/side_dialogs.h"
#include "sales/slip/slip_form.h"
#include "sales/slip/tests/slip_fixture.h"

#include "core/dm.h"
#include "core/session/session.h"
#include "platform/ini/ini_file.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSqlQuery>

using namespace lumora;
using namespace lumora::sales;
using namespace lumora::documents;
using lumora::sales::testing::SlipLine;
using lumora::testing::ScriptedResponder;

namespace {

// The identity number that ties a slip to earlier purchases: pastSale and openSlip both store it
// in SFZH unless told otherwise, so sales under another number show that the limit is kept per
// buyer.
const QString kBuyer = QStringLiteral("110101199001011234");

// The fixture plus ephedrine-type drugs E1 and E2 (no limit of their own), an ordinary drug L1
// limited to 10 a slip, prescription drugs R1 and R2 (R2 with batches B1 of 5 and B2 of 20) and
// a prescription template.
class PrescriptionTest : public sales::testing::SlipTest
{
protected:
    // The base fixture must come first, because the inserts below go into the database it
    // prepares. The drugs go in before the batches and prescriptions that refer to them.
    void SetUp() override
    {
        SlipTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone. Without this
        // check the inserts would still run, against a database that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        // With the success prompt off, the window test has just the one message it scripts to
        // answer during its audit.
        core::Settings().DefaultTaxRate = 0;
        core::Settings().ShowSuccessPrompt = false;
        // A second department, used to store a sale of today away from the slip's own department
        // 01.
        insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "二店"}, {"FL", "*"}, {"LX", "门店"}, {"QY_FLAG", "T"}});
        // E1 and E2 get the class but no XGSL, so the limit of 2 a day applies to them, and to
        // both together.
        drug("E1", "复方盐酸伪麻黄碱缓释胶囊", {{"TSFL", kEphedrineClass}});
        drug("E2", "氨酚伪麻美芬片", {{"TSFL", kEphedrineClass}});
        drug("L1", "板蓝根颗粒", {{"XGSL", 10}});
        drug("R1", "头孢克肟片", {{"YPLX", "处方药"}});
        drug("R2", "阿奇霉素片", {{"YPLX", "处方药"}, {"LSJ", 8}});
        // The smaller batch expires first. A quantity above 5 therefore has to run on into B2,
        // which shows both the order of the batches and the split.
        stockRow(QStringLiteral("B1"), 5, QDate(2027, 6, 30), QStringLiteral("R2"));
        stockRow(QStringLiteral("B2"), 20, QDate(2027, 9, 30), QStringLiteral("R2"));
        // The template is an ordinary CFD_ZB row without drug lines. Its CFLY, CFYS and SFYS come
        // back in the automatic record, where the audit test looks for them.
        prescription("TPL", {}, {{"CFLY", "门诊"}, {"CFLX", "普通"}, {"CFYS", "王医生"}, {"TPRY", "李调配"},
                                 {"SFYS", "赵药师"}});
        // The audit finds the template through this key and refuses when the key does not lead to
        // a stored row, so it must match the ID inserted above.
        ini().WriteString(QStringLiteral("CFD"), QStringLiteral("DefaultID"), QStringLiteral("TPL"));
        ini().WriteBool(QStringLiteral("GSP"), QStringLiteral("GenerateCFD_HT"), true);
        // Today is read from the database's clock. The sales dated from it then do not depend on
        // the clock or time zone of the machine running the tests.
        m_today = main().scalar(QStringLiteral("select ") + main().dialect().now()).toDateTime();
    }

    void TearDown() override
    {
        // TearDown also runs after a SetUp that stopped early, when the data module or its ini may
        // be missing. The keys are put back before the base takes its own parts down.
        if (core::FormDM && core::FormDM->DefaultIni) {
            ini().WriteBool(QStringLiteral("GSP"), QStringLiteral("GenerateCFD_HT"), false);
            ini().WriteString(QStringLiteral("CFD"), QStringLiteral("DefaultID"), QString());
        }
        SlipTest::TearDown();
    }

    static ini::IniFile &ini() { return *core::FormDM->DefaultIni; }

    // Stores a drug from a set of defaults overlaid with the caller's columns, so a test names
    // just what matters to it.
    void drug(const char *code, const char *name, const QVariantMap &extra)
    {
        QVariantMap row{{"BM", code},   {"MC", QString::fromUtf8(name)}, {"CB_FLAG", "A"}, {"YXQX", 730},
                        {"JXQX", 0},    {"QY_FLAG", "T"},                {"JJ", 1},         {"LSJ", 6},
                        {"JLDW", "盒"}, {"DZ_FLAG", "T"},                {"JF_FLAG", "T"}};
        // Inserting a key that is already there replaces its value: R2's LSJ of 8 takes the place
        // of the default 6, while a new key such as XGSL is added.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("BM_YP"), row);
    }

    // A genuine prescription with its drugs (code, quantity).
    void prescription(const char *id, const QList<QPair<QString, double>> &drugs, const QVariantMap &extra = {})
    {
        // SFZH is empty by default, which makes a link ask for the buyer when the prescription
        // holds an ephedrine-type drug. BL is the surcharge in percent, and 0 leaves prices alone.
        QVariantMap row{{"ID", id}, {"RQ", QDateTime(QDate(2026, 12, 21), QTime(9, 0))}, {"SH", "T"}, {"BL", 0},
                        {"XM", "李四"}, {"DZ", "西湖路1号"}, {"DH", "13800000000"}, {"SFZH", ""}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("CFD_ZB"), row);
        int nb = 0;
        // XH and NB take the same running number from 1. The name is looked up in BM_YP, so a drug
        // must be stored before a prescription that lists it.
        for (const auto &d : drugs) {
            ++nb;
            insert(QStringLiteral("CFD_MX"), {{"ID", id}, {"XH", nb}, {"NB", nb}, {"YPBM", d.first},
                                              {"YPMC", text(QStringLiteral("select MC from BM_YP where BM=?"), {d.first})},
                                              {"JLDW", "盒"}, {"ZL", d.second}});
        }
    }

    // An audited (or not) sale already stored, as the slip or the counter sale writes it.
    void pastSale(const char *id, const QDateTime &date, double quantity, const QString &audited = QStringLiteral("T"),
                  const QString &buyer = kBuyer, const char *department = "01", const char *drugCode = "E1")
    {
        // The header carries what decides whether a sale counts: buyer, date and audit flag. The
        // department is a parameter because a sale in another one must count as well.
        insert(QStringLiteral("XSD_ZB"), {{"ID", id}, {"RQ", date}, {"SFZH", buyer}, {"SH", audited},
                                          {"BMBM", department}, {"DWBM", "M01"}, {"LX", "零售"}});
        // The line is given the ephedrine class whatever drug code is passed, so its quantity goes
        // towards the daily total.
        insert(QStringLiteral("XSD_MX"), {{"ID", id}, {"XH", 1}, {"NB", 1}, {"YPBM", drugCode}, {"SL", quantity},
                                          {"TSFL", kEphedrineClass}});
    }

    // A new slip in the engine, not stored, with lines (drug, quantity); the last line is current.
    void openSlip(const QList<QPair<QString, double>> &slipLines, const QString &buyer = kBuyer)
    {
        // A fresh number for each call keeps several slips in one test apart.
        const QString number = core::NewDocumentNumber(kSalesSlipKind);
        slip().open(number);
        slip().create(number);
        const QVariantMap values{{"DWBM", "C01"}, {"DWMC", "C01"}, {"BMBM", "01"}, {"BMMC", "总部"},
                                 {"JBRBM", "0000"}, {"JSFSBM", "C0"}, {"SFZH", buyer}, {"LX", "零售"}, {"FS", 1}};
        // An empty buyer leaves SFZH blank, which the link tests use to see whether the identity
        // comes from the prescription or from the question.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            header().FieldByName(it.key()).SetValue(it.value());
        // The header is posted before the first line is appended, so the lines are added under a
        // complete header.
        header().Post();
        // The lines are all priced at 5. Each is posted in turn, so the cursor ends on the last
        // one, the line the limit check judges.
        for (const auto &l : slipLines)
            addLine(l.first, l.second, 5);
    }

    void addLine(const QString &code, double quantity, double price)
    {
        lines().Append();
        slip().numberNewLine(100);
        QSqlQuery d = conn().query(QStringLiteral("select MC,TSFL,YPLX,XGSL,JLDW from BM_YP where BM=?"), {code});
        // A fatal assertion leaves only this helper, not the test that called it. With an unknown
        // drug code the line stays in insert without its columns and the test goes on.
        ASSERT_TRUE(d.next());
        // The amounts are worked out here rather than left to a form's events: quantity 2 at price
        // 5 gives JE and HJ 10. XS equals SL because the slip is created with one dose.
        const QVariantMap line{{"YPBM", code}, {"YPMC", d.value(0)}, {"TSFL", d.value(1)}, {"YPLX", d.value(2)},
                               {"XGSL", d.value(3)}, {"JLDW", d.value(4)}, {"XS", quantity}, {"SL", quantity},
                               {"DJ", price}, {"DJ_HS", price}, {"ZK", 100}, {"JE", price * quantity},
                               {"HJ", price * quantity}, {"DZ", "T"}, {"JF", "T"}, {"CB", "A"}};
        for (auto it = line.cbegin(); it != line.cend(); ++it)
            lines().FieldByName(it.key()).SetValue(it.value());
        lines().Post();
    }

    // The lines as drug:batch:XS/SL@DJ.
    QStringList lineList()
    {
        // Rows count from 1, an empty dataset gives an empty list, and the cursor is left on the
        // last line. QString::number prints six significant digits, so a price a tiny rounding
        // error away from 8.8 still reads 8.8.
        QStringList out;
        for (int row = 1; row <= lines().RecordCount(); ++row) {
            lines().SetRecNo(row);
            out << lines().FieldByName(QStringLiteral("YPBM")).AsString() + QLatin1Char(':')
                    + lines().FieldByName(QStringLiteral("SCPH")).AsString() + QLatin1Char(':')
                    + QString::number(lines().FieldByName(QStringLiteral("XS")).AsFloat()) + QLatin1Char('/')
                    + QString::number(lines().FieldByName(QStringLiteral("SL")).AsFloat()) + QLatin1Char('@')
                    + QString::number(lines().FieldByName(QStringLiteral("DJ")).AsFloat());
        }
        return out;
    }

    // Links with a scripted buyer instead of a dialog. The caller owns the carried surcharges and
    // passes the same object again when it relinks, as the second link needs the first one's
    // percentages to take them off.
    LinkOutcome link(const QString &number, LineSurcharges &carried, int doses = 1, bool acceptBuyer = true)
    {
        PrescriptionLink request;
        request.number = number;
        request.owningDepartment = QStringLiteral("01");
        request.doses = doses;
        // A fixed date before both expiries of R2 in 2027, so that the batches remain saleable
        // whenever the tests run.
        request.businessDate = QDate(2026, 12, 21);
        // Returning false as the first member stands for a cancelled question, even though the
        // other details are filled in.
        request.askBuyer = [acceptBuyer](const QString &, const QString &) {
            return BuyerIdentity{acceptBuyer, QStringLiteral("王五"), kBuyer, QStringLiteral("13900000000"),
                                 QStringLiteral("湖滨路2号")};
        };
        return LinkPrescription(slip(), request, carried);
    }

    // The server's time at SetUp, the base for sales of today and yesterday.
    QDateTime m_today;
};

// ---- the purchase limit --------------------------------------------------------------------------

TEST_P(PrescriptionTest, APurchaseOverItsLimitIsRefusedAndItsLineLosesItsQuantity)
{
    const QDateTime yesterday = m_today.addDays(-1);
    // Each case gives a slip, the earlier sales and the end of the expected message. The number
    // allowed is the limit less what was bought before: 2 less 1 bought today leaves 1, and 2 less
    // 2 leaves none. Lines of the slip add up too: E1 1 and E2 2 make 3 against 2, and L1 6 and 5
    // make 11 against 10.
    const struct
    {
        const char *name;
        QList<QPair<QString, double>> lines; // the last one is checked
        // Earlier sales: today audited in another department; or yesterday's and today's unaudited.
        double todayAudited = 0;
        // Adds two sales that must be ignored. Each is for 2, so counting either one would already
        // use up the day's limit.
        bool notCounted = false;
        const char *ending; // empty: within the limit
    } cases[] = {
        {"one bought today, two now", {{"E1", 2}}, 1, false, "本次最多允许购买1盒。"},
        {"two bought today", {{"E1", 1}}, 2, false, "本日已不能再购买该药品。"},
        {"two at the limit", {{"E1", 2}}, 0, false, ""},
        {"two ephedrine drugs count together", {{"E1", 1}, {"E2", 2}}, 0, false, "本次最多允许购买2盒。"},
        {"an ordinary drug over its own limit", {{"L1", 6}, {"L1", 5}}, 0, false, "本次最多允许购买10盒。"},
        {"an ordinary drug counts only itself", {{"E1", 1}, {"Y1", 9}, {"L1", 10}}, 0, false, ""},
        {"yesterday's and unaudited sales do not count", {{"E1", 2}}, 0, true, ""},
    };
    // Y1 of the fixture has no limit; L1 has 10.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier sales are cleared for each case, since they would add to the next total and the
        // fixed numbers such as OLD2 are inserted again.
        main().execute(QStringLiteral("delete from XSD_MX"));
        main().execute(QStringLiteral("delete from XSD_ZB"));
        if (c.todayAudited > 0)
            pastSale("OLD1", m_today, c.todayAudited, QStringLiteral("T"), kBuyer, "02");
        // Another buyer's purchase today never counts.
        pastSale("OLD2", m_today, 2, QStringLiteral("T"), QStringLiteral("330101198001010000"));
        if (c.notCounted) {
            // One sale fails on its date alone and the other on its audit flag alone, so each rule
            // is tested by itself.
            pastSale("OLD3", yesterday, 2);
            pastSale("OLD4", m_today, 2, QStringLiteral("F"));
        }
        openSlip(c.lines);
        // The check judges the current line, which openSlip left as the last one, and on refusal
        // changes that line itself.
        const QString refusal = ApplyPurchaseLimit(main(), header(), lines(), 1);
        if (QLatin1String(c.ending).isEmpty()) {
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
            // Within the limit the check must leave the quantity alone, not merely return no
            // message.
            EXPECT_DOUBLE_EQ(lines().FieldByName(QStringLiteral("SL")).AsFloat(), c.lines.last().second);
        } else {
            EXPECT_TRUE(refusal.endsWith(QString::fromUtf8(c.ending))) << refusal.toStdString();
            // The entered quantity becomes null, ready to be typed again, while the derived
            // quantity and amount become 0 so that totals stay numbers.
            EXPECT_TRUE(lines().FieldByName(QStringLiteral("XS")).IsNull());
            EXPECT_DOUBLE_EQ(lines().FieldByName(QStringLiteral("SL")).AsFloat(), 0);
            EXPECT_DOUBLE_EQ(lines().FieldByName(QStringLiteral("JE")).AsFloat(), 0);
        }
        // Closed in each round so that the next case opens a new slip with no lines left over.
        slip().close();
    }

    // The whole text once, and a counter sale of today counts like a slip.
    main().execute(QStringLiteral("delete from XSD_MX"));
    main().execute(QStringLiteral("delete from XSD_ZB"));
    pastSale("POS1", m_today, 1);
    openSlip({{"E1", 2}});
    // One bought today and two on the slip make 3 against 2, leaving 1. The parts are separated by
    // a bare carriage return, so the comparison is exact to the character.
    EXPECT_EQ(PurchaseLimitRefusal(main(), header(), lines()),
              QStringLiteral("[复方盐酸伪麻黄碱缓释胶囊]属于含麻黄碱类复方制剂,每日限购2盒，实际购买3盒。\r"
                             "其中：本日购买1盒，本次购买2盒。\r本次最多允许购买1盒。"));
    // Counts stored sales only: the 2 on the open slip are not in it. Without an identity number
    // there is no buyer to match, and the sum is 0.
    EXPECT_DOUBLE_EQ(TodaysEphedrineQuantity(conn(), kBuyer), 1);
    EXPECT_DOUBLE_EQ(TodaysEphedrineQuantity(conn(), QString()), 0);
}

TEST_P(PrescriptionTest, TheAuditReChecksTheDailyLimitSoTwoSlipsOfOneBuyerCannotBothPass)
{
    // The class is set on the slip's line, not on the fixture's drug, so the audit has to judge by
    // what the line carries.
    const QVariantMap ephedrine{{"TSFL", kEphedrineClass}, {"JLDW", "盒"}};
    const QVariantMap today{{"RQ", m_today}, {"SFZH", kBuyer}, {"LX", "零售"}};
    const QString first = saveSlip({SlipLine{.quantity = 1, .columns = ephedrine}}, QStringLiteral("C01"), {}, today);
    // Both entered within the limit; the first audited, the second would make 3 today.
    const Outcome a = audit();
    ASSERT_TRUE(a.done()) << a.text.toStdString();
    // Saved while the first slip's 1 is already audited. Saving is not refused; the audit has to
    // add 1 and 2 and stop at 3.
    const QString other = saveSlip({SlipLine{.quantity = 2, .columns = ephedrine}}, QStringLiteral("C01"), {}, today);
    const Outcome b = audit();
    EXPECT_EQ(b.status, Outcome::Status::Refused);
    EXPECT_TRUE(b.text.endsWith(QStringLiteral("本次最多允许购买1盒。"))) << b.text.toStdString();
    // Read from the table by number, so it shows what was stored and not what the open slip holds.
    EXPECT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {other}), QStringLiteral("F"));
    // The batch starts at 10 and loses the first slip's 1. A refused audit that had already taken
    // its 2 would show 7.
    EXPECT_DOUBLE_EQ(stock().kcsl, 9) << "only the first slip left the stock";
    EXPECT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {first}), QStringLiteral("T"));
}

// ---- linking a prescription ----------------------------------------------------------------------

TEST_P(PrescriptionTest, ALinkReplacesPrescriptionLinesAndSurchargesEveryLineOnce)
{
    // Both prescriptions carry the buyer's number, so linking takes it from there. Their
    // surcharges differ so that a relink can be told from a second addition.
    prescription("CF1", {{QStringLiteral("R2"), 12}}, {{"BL", 10}, {"SFZH", kBuyer}});
    prescription("CF2", {{QStringLiteral("R2"), 3}}, {{"BL", 20}, {"SFZH", kBuyer}});
    // Y1 is an ordinary drug and its line must survive the link; R1 is a prescription drug and its
    // line must go. The slip has no buyer yet.
    openSlip({{"Y1", 2}, {"R1", 1}}, QString());
    LineSurcharges carried;
    LinkOutcome linked = link(QStringLiteral("CF1"), carried);
    ASSERT_TRUE(linked.linked) << linked.refusal.toStdString();
    EXPECT_DOUBLE_EQ(linked.surcharge, 10);
    EXPECT_EQ(header().FieldByName(QStringLiteral("ID_CFD")).AsString(), QStringLiteral("CF1"));
    EXPECT_EQ(header().FieldByName(QStringLiteral("DWMC")).AsString(), QStringLiteral("李四"));
    EXPECT_EQ(header().FieldByName(QStringLiteral("SFZH")).AsString(), kBuyer);
    // R1 replaced; 12 of R2 over B1 (5) and B2 (7), first expiry first, at LSJ 8 + 10 %.
    EXPECT_EQ(lineList(), (QStringList{QStringLiteral("Y1::2/2@5.5"), QStringLiteral("R2:B1:5/5@8.8"),
                                       QStringLiteral("R2:B2:7/7@8.8")}));
    // Two of Y1 at 5.5 make 11 and twelve of R2 at 8.8 make 105.6, so the header's total follows
    // both the new lines and the repriced one.
    EXPECT_DOUBLE_EQ(header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 11 + 105.6);

    // Relinked: the kept line takes 20 % of its own price, not 20 % on top of the 10 %.
    linked = link(QStringLiteral("CF2"), carried);
    ASSERT_TRUE(linked.linked);
    // Y1 goes back to 5 and then takes 20 percent, giving 6; on top of the first surcharge it
    // would be 6.6. R2 is 8 plus 20 percent, 9.6, and its 3 fit into B1.
    EXPECT_EQ(lineList(), (QStringList{QStringLiteral("Y1::2/2@6"), QStringLiteral("R2:B1:3/3@9.6")}));

    // Doses above 1: every drug on one line with its whole quantity.
    slip().close();
    openSlip({{"Y1", 2}}, kBuyer);
    // The carried percentages belong to the lines of the slip just closed. Kept, they would be
    // taken off lines that never had them.
    carried.clear();
    linked = link(QStringLiteral("CF1"), carried, 2);
    ASSERT_TRUE(linked.linked);
    // Twelve per dose times 2 doses is 24. The line stays whole on B1 although that batch holds 5,
    // where a single dose would have been split.
    EXPECT_EQ(lineList(), (QStringList{QStringLiteral("Y1::2/2@5.5"), QStringLiteral("R2:B1:12/24@8.8")}));
}

TEST_P(PrescriptionTest, APrescriptionOverTheDailyLimitOrWithoutABuyerIsNotLinked)
{
    // E1 2 and E2 1 add up to 3 against the daily 2, and R2 does not count. CF4 stays within the
    // limit, so it gets as far as asking for the buyer.
    prescription("CF3", {{QStringLiteral("E1"), 2}, {QStringLiteral("E2"), 1}, {QStringLiteral("R2"), 1}});
    prescription("CF4", {{QStringLiteral("E1"), 2}});
    const struct
    {
        // Three ways not to link: over the limit, the buyer's question cancelled, and a number
        // with no prescription. The last two must return no message.
        const char *prescription;
        bool acceptBuyer;
        const char *ending; // empty: cancelled silently
    } cases[] = {
        {"CF3", true, "本次最多允许购买2盒。"},
        {"CF4", false, ""},
        {"NONE", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prescription);
        openSlip({{"Y1", 2}, {"R1", 1}}, QString());
        LineSurcharges carried;
        const LinkOutcome linked = link(QLatin1String(c.prescription), carried, 1, c.acceptBuyer);
        EXPECT_FALSE(linked.linked);
        if (QLatin1String(c.ending).isEmpty())
            EXPECT_TRUE(linked.refusal.isEmpty()) << linked.refusal.toStdString();
        else
            EXPECT_TRUE(linked.refusal.endsWith(QString::fromUtf8(c.ending))) << linked.refusal.toStdString();
        // A link that does not happen must leave no trace: no prescription number, no buyer, the
        // R1 line still there and the prices still 5. Clearing lines before the checks have passed
        // would show up here.
        EXPECT_TRUE(header().FieldByName(QStringLiteral("ID_CFD")).AsString().isEmpty());
        EXPECT_TRUE(header().FieldByName(QStringLiteral("SFZH")).AsString().isEmpty());
        EXPECT_EQ(lineList(), (QStringList{QStringLiteral("Y1::2/2@5"), QStringLiteral("R1::1/1@5")}));
        slip().close();
    }
    // Within the limit the buyer's identity is asked for and taken, the address with it rather
    // than the patient's.
    openSlip({}, QString());
    LineSurcharges carried;
    // No identity on the slip or on the prescription, so the scripted buyer is asked. His name,
    // number and address then go into the header together.
    ASSERT_TRUE(link(QStringLiteral("CF4"), carried).linked);
    EXPECT_EQ(header().FieldByName(QStringLiteral("SFZH")).AsString(), kBuyer);
    EXPECT_EQ(header().FieldByName(QStringLiteral("DWMC")).AsString(), QStringLiteral("王五"));
    EXPECT_EQ(header().FieldByName(QStringLiteral("LXDZ")).AsString(), QStringLiteral("湖滨路2号"));
}

// ---- the automatic prescription record -------------------------------------------------------------

class AutomaticPrescriptionTest : public PrescriptionTest
{
protected:
    // Stores a slip whose one line is marked as a prescription drug, which is what leads a retail
    // audit to write a record. The line is for Y1, from the fixture's batch of 10.
    QString retailSlip(const QString &kind = QStringLiteral("零售"), double quantity = 3)
    {
        return saveSlip({SlipLine{.quantity = quantity, .columns = {{"YPLX", "单轨制处方药"}, {"JLDW", "盒"}}}},
                        QStringLiteral("C01"), {}, {{"LX", kind}});
    }
    // Counts record headers under one number; 0 and 1 tell a removed record from one written
    // again.
    int records(const QString &id)
    {
        return int(number(QStringLiteral("select count(*) from CFD_ZB where ID=?"), {id}));
    }
};

TEST_P(AutomaticPrescriptionTest, ARetailAuditWritesTheRecordAndItsCancelRemovesIt)
{
    // Fills in the customer's personal details first, as the record copies them at the audit.
    main().execute(QStringLiteral("update BM_WLDW set XB='男',DZ='湖滨路2号',DH='0571-1',SJ='139',SFZ=?,SR='1980-05-01' "
                                  "where BM='C01'"),
                   {kBuyer});
    const QString id = retailSlip();
    const Outcome audited = audit();
    ASSERT_TRUE(audited.done()) << audited.text.toStdString();
    EXPECT_TRUE(audited.warnings.isEmpty()) << audited.warnings.join(QLatin1Char('|')).toStdString();
    QSqlQuery h = conn().query(QStringLiteral("select XM,XB,DH,SFZH,CFLY,CFYS,SFYS,SFZT,SH,ZDSC,BM,SR,YJ from CFD_ZB where ID=?"),
                               {id});
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.value(0).toString(), QStringLiteral("仁和药店"));
    EXPECT_EQ(h.value(1).toString(), QStringLiteral("男"));
    // The customer's DH and SJ are joined by a space into the record's one telephone column.
    EXPECT_EQ(h.value(2).toString(), QStringLiteral("0571-1 139"));
    EXPECT_EQ(h.value(3).toString(), kBuyer);
    // From here the values come from two places: CFLY, CFYS and SFYS from the template, and the
    // customer code and birth date from the slip's customer.
    EXPECT_EQ(h.value(4).toString(), QStringLiteral("门诊"));
    EXPECT_EQ(h.value(5).toString(), QStringLiteral("王医生"));
    EXPECT_EQ(h.value(6).toString(), QStringLiteral("赵药师"));
    EXPECT_EQ(h.value(7).toString(), QStringLiteral("4"));
    EXPECT_EQ(h.value(8).toString(), QStringLiteral("T"));
    EXPECT_EQ(h.value(9).toString(), QStringLiteral("T"));
    EXPECT_EQ(h.value(10).toString(), QStringLiteral("C01"));
    EXPECT_EQ(h.value(11).toString(), QStringLiteral("1980-05-01"));
    EXPECT_EQ(h.value(12).toString(), QStringLiteral("F"));
    // Releases the result set before further statements and the cancel run on the same connection.
    h.finish();
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZL from CFD_MX where ID=?"), {id}), 3);
    EXPECT_EQ(text(QStringLiteral("select YPBM from CFD_MX where ID=?"), {id}), QStringLiteral("Y1"));
    // The record takes the slip's own number when that is free, and the slip points to it through
    // ID_CFD. A cancel needs this link to find the record.
    EXPECT_EQ(text(QStringLiteral("select ID_CFD from XSD_ZB where ID=?"), {id}), id);
    EXPECT_EQ(text(QStringLiteral("select NR from XSD_ZB where ID=?"), {id}),
              QStringLiteral("阿莫西林胶囊 3盒 P1 2027-12-31"));

    const Outcome cancelled = slip().cancel(PostingInput::fromSession());
    ASSERT_TRUE(cancelled.done()) << cancelled.text.toStdString();
    // The cancel removes header and drug lines and clears the slip's link; a link left behind
    // would name a record that no longer exists.
    EXPECT_EQ(records(id), 0);
    EXPECT_EQ(number(QStringLiteral("select count(*) from CFD_MX where ID=?"), {id}), 0);
    EXPECT_TRUE(text(QStringLiteral("select ID_CFD from XSD_ZB where ID=?"), {id}).isEmpty());

    // Audited again: one record again, not two.
    ASSERT_TRUE(audit().done());
    EXPECT_EQ(records(id), 1);
    EXPECT_EQ(number(QStringLiteral("select count(*) from CFD_MX where ID=?"), {id}), 1);
}

TEST_P(AutomaticPrescriptionTest, NoRecordForAWholesaleSlipAndNoAuditWithoutTheTemplate)
{
    {
        // A wholesale slip with the same prescription line is audited without a record, so the
        // kind of sale matters and not just the drug.
        const QString id = retailSlip(QStringLiteral("批发"));
        ASSERT_TRUE(audit().done());
        EXPECT_EQ(records(id), 0);
        EXPECT_TRUE(text(QStringLiteral("select ID_CFD from XSD_ZB where ID=?"), {id}).isEmpty());
    }
    // A key that is not set and a key naming no stored prescription are refused alike, before the
    // slip or the stock changes.
    for (const char *templateId : {"", "GONE"}) {
        SCOPED_TRACE(templateId);
        ini().WriteString(QStringLiteral("CFD"), QStringLiteral("DefaultID"), QLatin1String(templateId));
        const QString id = retailSlip();
        const Outcome refused = audit();
        EXPECT_EQ(refused.status, Outcome::Status::Refused);
        EXPECT_EQ(refused.text, kMissingPrescriptionTemplate);
        EXPECT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {id}), QStringLiteral("F"));
        EXPECT_EQ(records(id), 0);
    }
    // Ten less the wholesale slip's 3 is 7. The two refused slips, 3 each, took nothing.
    EXPECT_DOUBLE_EQ(stock().kcsl, 7) << "only the wholesale slip left the stock";
}

TEST_P(AutomaticPrescriptionTest, AGenuinePrescriptionOfTheSlipsNumberStandsAndTheRecordTakesTheNextNumber)
{
    const QString id = retailSlip();
    // Puts a genuine prescription on the number the record would use. The temporary byte array
    // lives until the end of the statement, so the pointer holds for the whole call.
    prescription(id.toUtf8().constData(), {{QStringLiteral("R2"), 1}}, {{"XM", "真处方"}});
    const Outcome audited = audit();
    ASSERT_TRUE(audited.done()) << audited.text.toStdString();
    const QString next = text(QStringLiteral("select ID_CFD from XSD_ZB where ID=?"), {id});
    EXPECT_NE(next, id);
    // The last four characters are the running part of the number. What stands before them must
    // not change when the next one is taken.
    EXPECT_EQ(next.left(id.size() - 4), id.left(id.size() - 4));
    // Told after the audit, not taken silently.
    EXPECT_EQ(audited.warnings,
              QStringList{QStringLiteral("处方单号[") + id + QStringLiteral("]已被使用，已改为[") + next + QStringLiteral("]")});
    EXPECT_EQ(text(QStringLiteral("select ZDSC from CFD_ZB where ID=?"), {next}), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZL from CFD_MX where ID=?"), {next}), 3);
    // Run before and after the cancel: neither writing the record nor removing it may touch the
    // prescription that holds the slip's number.
    auto genuineIntact = [&] {
        EXPECT_EQ(text(QStringLiteral("select XM from CFD_ZB where ID=?"), {id}), QStringLiteral("真处方"));
        EXPECT_EQ(text(QStringLiteral("select YPBM from CFD_MX where ID=?"), {id}), QStringLiteral("R2"));
    };
    genuineIntact();

    // The cancel has to delete by the number in ID_CFD. Deleting by the slip's own number would
    // remove the genuine prescription and leave the record behind.
    ASSERT_TRUE(slip().cancel(PostingInput::fromSession()).done());
    genuineIntact();
    EXPECT_EQ(records(next), 0);
    EXPECT_EQ(number(QStringLiteral("select count(*) from CFD_MX where ID=?"), {next}), 0);
}

TEST_P(AutomaticPrescriptionTest, TheWindowTellsOfTheRenumberedRecordAfterTheAudit)
{
    core::Session().OperatorDept = QStringLiteral("01");
    const QString id = retailSlip();
    // The slip was opened by saveSlip; it is closed here so that the form loads it from the
    // database itself.
    slip().close();
    prescription(id.toUtf8().constData(), {{QStringLiteral("R2"), 1}});
    // The expected number is the last four digits plus one, padded with zeros to four again: 0007
    // becomes 0008.
    const QString next = id.left(id.size() - 4) + QStringLiteral("%1").arg(id.right(4).toInt() + 1, 4, 10, QLatin1Char('0'));
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.Edit_ID->setText(id);
    form.Edit_IDExit();
    ASSERT_TRUE(form.HeaderOpen());
    // Scripted before the click, because the message appears and must be answered while btOKClick
    // is still running.
    responder.expectMessage(QStringLiteral("处方单号[") + id + QStringLiteral("]已被使用，已改为[") + next + QStringLiteral("]"),
                            ui::Answer::Ok)
        .withCaption(QStringLiteral("提示："));
    form.btOKClick();
    EXPECT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {id}), QStringLiteral("T"));
    EXPECT_EQ(text(QStringLiteral("select ID_CFD from XSD_ZB where ID=?"), {id}), next);
}

TEST_P(AutomaticPrescriptionTest, ALinkedGenuinePrescriptionIsMarkedUsedAndNoRecordIsMade)
{
    prescription("CF9", {{QStringLiteral("Y1"), 3}});
    // The line is marked as a prescription drug just as in the other tests, so the link already in
    // ID_CFD is the one reason for no record.
    const QString id = saveSlip({SlipLine{.columns = {{"YPLX", "单轨制处方药"}}}}, QStringLiteral("C01"), {},
                                {{"LX", "零售"}, {"ID_CFD", "CF9"}});
    ASSERT_TRUE(audit().done());
    // The audit sets YY on the linked prescription instead of writing a record of its own.
    EXPECT_EQ(text(QStringLiteral("select YY from CFD_ZB where ID='CF9'")), QStringLiteral("T"));
    EXPECT_EQ(records(id), 0);
    EXPECT_EQ(text(QStringLiteral("select ID_CFD from XSD_ZB where ID=?"), {id}), QStringLiteral("CF9"));
    ASSERT_TRUE(slip().cancel(PostingInput::fromSession()).done());
    // A cancel treats a genuine prescription unlike an automatic record: the prescription, its YY
    // mark and the slip's link all stay.
    EXPECT_EQ(text(QStringLiteral("select ID_CFD from XSD_ZB where ID=?"), {id}), QStringLiteral("CF9"));
    EXPECT_EQ(text(QStringLiteral("select YY from CFD_ZB where ID='CF9'")), QStringLiteral("T"));
}

TEST_P(AutomaticPrescriptionTest, AFailedAuditOrCancelLeavesTheRecordsAsTheyWere)
{
    // 20 of a batch of 10: the negative-stock refusal comes after the lines are walked.
    const QString id = retailSlip(QStringLiteral("零售"), 20);
    const Outcome failed = audit();
    // Failed, not Refused: the audit broke off after work had begun, so what it had written must
    // be undone.
    EXPECT_EQ(failed.status, Outcome::Status::Failed);
    EXPECT_EQ(records(id), 0);
    // Counts the whole table, which works because the template has no drug lines and this test
    // stores no other prescription.
    EXPECT_EQ(number(QStringLiteral("select count(*) from CFD_MX")), 0);
    EXPECT_TRUE(text(QStringLiteral("select ID_CFD from XSD_ZB where ID=?"), {id}).isEmpty());
    EXPECT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {id}), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);

    // A cancel failing after the record was deleted, at the supervision codes written last.
    const QString other = retailSlip();
    ASSERT_TRUE(audit().done());
    // Gives the cancel a supervision code row to update. Without one the refusal set up next would
    // have nothing to act on.
    main().execute(QStringLiteral("insert into JG_JGDTB (DJLX,DJID,UID,CODE,SH) values (?,?,?,?,?)"),
                   {kSalesSlipKind, other, QStringLiteral("U1"), QStringLiteral("81000000000000000001"), QStringLiteral("T")});
    lumora::testing::RefuseUpdates(main(), QStringLiteral("JG_JGDTB"), QStringLiteral("DJID"), other);
    EXPECT_EQ(slip().cancel(PostingInput::fromSession()).status, Outcome::Status::Failed);
    // Record, drug line, link, audit flag and stock must all read as after the audit. If the
    // record were deleted outside the cancel's transaction, it would be gone here.
    EXPECT_EQ(records(other), 1);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZL from CFD_MX where ID=?"), {other}), 3);
    EXPECT_EQ(text(QStringLiteral("select ID_CFD from XSD_ZB where ID=?"), {other}), other);
    EXPECT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {other}), QStringLiteral("T"));
    // Still 7, the 10 less this slip's 3, so the stock was not given back by the failed cancel.
    EXPECT_DOUBLE_EQ(stock().kcsl, 7);
}

// ---- the form -------------------------------------------------------------------------------------

TEST_P(PrescriptionTest, TheFormEmptiesAQuantityOverTheLimitWithTheMessage)
{
    core::Session().OperatorDept = QStringLiteral("01");
    core::Settings().DefaultCustomer = QStringLiteral("C01");
    core::Settings().DefaultSettlement = QStringLiteral("C0");
    // Lowers the drug's own limit to 3, so that an entry of 5 is over it with no earlier sale.
    main().execute(QStringLiteral("update BM_YP set XGSL=3,CB_FLAG='M' where BM='L1'"));
    stockRow(QStringLiteral("L"), 10, QDate(2027, 12, 31), QStringLiteral("L1"));
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("L1"));
    responder.expectMessage(QStringLiteral("[板蓝根颗粒]限购3盒，实际购买5盒。\r其中：本日购买0盒，本次购买5盒。\r"
                                           "本次最多允许购买3盒。"),
                            ui::Answer::Ok);
    form.SQL_MX.FieldByName(QStringLiteral("XS")).SetText(QStringLiteral("5"));
    // The refusal acts within the entry itself: right after SetText the quantity is already empty,
    // and the slip's total is back at 0.
    EXPECT_TRUE(form.SQL_MX.FieldByName(QStringLiteral("XS")).IsNull());
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("SL")).AsFloat(), 0);
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZHJ")).AsFloat(), 0);
    // Within the limit the quantity stays.
    form.SQL_MX.FieldByName(QStringLiteral("XS")).SetText(QStringLiteral("3"));
    // The same line accepts a new quantity afterwards, so a refusal does not block it.
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("SL")).AsFloat(), 3);
}

TEST_P(PrescriptionTest, AStoredLinkedSlipPricesItsNewLinesWithThePrescriptionsSurcharge)
{
    core::Session().OperatorDept = QStringLiteral("01");
    core::Settings().DefaultSettlement = QStringLiteral("C0");
    prescription("CF1", {{QStringLiteral("R2"), 1}}, {{"BL", 10}});
    // The two slips differ in ID_CFD alone, so any difference in price comes from the linked
    // prescription's surcharge.
    const QString linked = saveSlip({SlipLine{}}, QStringLiteral("C01"), {}, {{"LX", "零售"}, {"ID_CFD", "CF1"}});
    const QString plain = saveSlip({SlipLine{}}, QStringLiteral("C01"), {}, {{"LX", "零售"}});
    slip().close();
    // R2's 8 plus 10 percent is 8.8, and 8 without a link. Both prices must be written as doubles:
    // with a plain 8 the pairs would differ in type and the list could not be deduced.
    for (const auto &[id, price] : {std::pair{linked, 8.8}, std::pair{plain, 8.0}}) {
        SCOPED_TRACE(id.toStdString());
        ScriptedResponder responder;
        TFormXS_XSD form;
        form.Edit_ID->setText(id);
        form.Edit_IDExit();
        ASSERT_TRUE(form.HeaderOpen());
        // The link was made before the form opened, so the surcharge has to be read again from the
        // stored prescription.
        form.SQL_MX.Append();
        form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("R2"));
        EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("DJ")).AsFloat(), price);
    }
}

TEST_P(PrescriptionTest, TheEntryChecksRefuseOrInformInTheirOrder)
{
    core::Session().OperatorDept = QStringLiteral("01");
    core::Settings().DefaultCustomer = QStringLiteral("C01");
    core::Settings().DefaultSettlement = QStringLiteral("C0");
    core::Settings().PrescriptionRequired = true;
    // The customer may buy classes 01 and 02. L1 is put into 09 below to fall outside them.
    main().execute(QStringLiteral("update BM_WLDW set JYFW='01,02' where BM='C01'"));
    drug("D1", "罗红霉素胶囊", {{"YPLX", "单轨制处方药"}});
    drug("D2", "布洛芬缓释胶囊", {{"YPLX", "双轨制处方药"}});
    main().execute(QStringLiteral("update BM_YP set JYFL='09' where BM='L1'"));
    // Each drug gets stock, so that a refusal comes from the check under test and not from an
    // empty warehouse.
    for (const char *code : {"L1", "R1", "D1", "D2", "E1"}) {
        main().execute(QStringLiteral("update BM_YP set CB_FLAG='M' where BM=?"), {QLatin1String(code)});
        stockRow(QStringLiteral("S"), 10, QDate(2027, 12, 31), QLatin1String(code));
    }
    // Builds the answer to the identity dialog, accepting or cancelling it. The flag is captured
    // by value because the answer runs later, during the entry.
    auto buyer = [](bool accept) {
        return [accept](QDialog &d) {
            // The cast relies on the class name given to expectDialog, which is what selects the
            // dialog this handler receives.
            auto &identity = static_cast<TFormXS_InputSFZH &>(d);
            // A drug without a limit of its own is held to the daily one.
            EXPECT_TRUE(identity.Label_Msg->text().contains(QStringLiteral("限购2"))) << identity.Label_Msg->text().toStdString();
            if (!accept)
                return int(QDialog::Rejected);
            identity.BuyerName = QStringLiteral("王五");
            identity.BuyerIdNumber = kBuyer;
            identity.BuyerPhone = QStringLiteral("139");
            identity.BuyerAddress = QStringLiteral("湖滨路2号");
            return int(QDialog::Accepted);
        };
    };
    // The first two drugs are refused and the field is emptied, D1 and D2 are entered after a
    // message, and E1 depends on the identity: cancelled empties the field, given keeps the drug.
    const struct
    {
        const char *drug;
        const char *message; // empty: no message
        int identity;        // 0 none, 1 cancelled, 2 given
        bool entered;
    } cases[] = {
        {"L1", "该药品不属于当前客户的经营范围！", 0, false},
        {"R1", "[头孢克肟片]为处方药,必须凭处方才可调配、购买和使用！", 0, false},
        {"D1", "此药为单轨制处方药，必须凭处方销售！", 0, true},
        {"D2", "此药为双轨制处方药，请凭处方或在执业药师指导下使用！", 0, true},
        {"E1", "", 1, false},
        {"E1", "", 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.drug);
        ScriptedResponder responder;
        // A new form and responder for each case, so no identity or expectation carries over to
        // the next one.
        TFormXS_XSD form;
        form.tbADDClick();
        if (*c.message)
            responder.expectMessage(QString::fromUtf8(c.message), ui::Answer::Ok);
        if (c.identity)
            responder.expectDialog(QStringLiteral("TFormXS_InputSFZH"), buyer(c.identity == 2));
        // Messages and dialogs come up inside this call, which is why they are scripted above it.
        form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QLatin1String(c.drug));
        EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString(),
                  c.entered ? QLatin1String(c.drug) : QLatin1String(""));
        if (c.identity == 2) {
            // The whole identity reaches the header, the address included, and the buyer's name
            // replaces the default customer's.
            EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("SFZH")).AsString(), kBuyer);
            EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("DWMC")).AsString(), QStringLiteral("王五"));
            EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("LXDZ")).AsString(), QStringLiteral("湖滨路2号"));
        }
    }
    // The setting is shared beyond this test. The checks above do not stop the test when they
    // fail, so this line is still reached.
    core::Settings().PrescriptionRequired = false;
}

// The slip's prescription button asks the buyer of an ephedrine-type prescription drug and keeps
// the whole identity, the address included, as the counter does.
TEST_P(PrescriptionTest, TheSlipsLinkKeepsTheBuyersAddress)
{
    core::Session().OperatorDept = QStringLiteral("01");
    core::Settings().DefaultCustomer = QStringLiteral("C01");
    core::Settings().DefaultSettlement = QStringLiteral("C0");
    // Two of E1 are just within the daily limit, and the prescription has no identity number, so
    // the button has to ask for the buyer.
    prescription("CF4", {{QStringLiteral("E1"), 2}});
    PrescriptionWindows windows;
    // Replaces the window for picking a prescription with a fixed choice, so that no further
    // dialog opens.
    windows.choose = [](QWidget *, const QString &) { return QStringLiteral("CF4"); };
    windows.show = [](QWidget *, const QString &) {};
    SetPrescriptionWindows(windows);
    // The windows are set for the whole program, so they are cleared on any way out of the test, a
    // fatal assertion included.
    const auto forget = qScopeGuard([] { SetPrescriptionWindows({}); });

    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    responder.expectDialog(QStringLiteral("TFormXS_InputSFZH"), [](QDialog &d) {
        auto &identity = static_cast<TFormXS_InputSFZH &>(d);
        identity.BuyerName = QStringLiteral("王五");
        identity.BuyerIdNumber = kBuyer;
        identity.BuyerPhone = QStringLiteral("139");
        identity.BuyerAddress = QStringLiteral("湖滨路2号");
        return int(QDialog::Accepted);
    });
    form.tbCFClick();
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ID_CFD")).AsString(), QStringLiteral("CF4"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("SFZH")).AsString(), kBuyer);
    // The prescription carries a different address, so this value can only have come from the
    // dialog.
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("LXDZ")).AsString(), QStringLiteral("湖滨路2号"));
}

// GoogleTest instantiates parameterised tests per suite. The derived suite needs its own line, as
// the base's does not cover its tests.
LUMORA_INSTANTIATE_ENGINES(PrescriptionTest);
LUMORA_INSTANTIATE_ENGINES(AutomaticPrescriptionTest);

} // namespace
