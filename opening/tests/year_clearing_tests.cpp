/*
 * Seeds an account set, clears the year 2026 and checks which rows go, which stay and which later
 * postings are refused. The tests don't run the carry: markCarried writes its step records
 * straight into QC_JZJL, and this has to come before ClearYear, which refuses a year whose steps
 * are incomplete. ClearYear is called directly for the row rules and the rollback, RunYearClearing
 * for the questions put to the operator. The transfer, order and settlement fixtures post real
 * documents through their own modules and go on working with them after the clearing, so a row
 * removed too early shows up as a wrong quantity or balance.
 */
#include "opening/year_clearing.h"

#include "core/session/errors.h"
#include "forms/documents/year_end_refusals.h"
#include "opening/partner_balances.h"
#include "inventory/transfer/tests/transfer_fixture.h"
#include "opening/year_end_marks.h"
#include "sales/order/tests/order_fixture.h"
#include "schema/catalog.h"
#include "settlement/tests/settlement_fixture.h"
#include "testing/core_fixture.h"
#include "testing/prompter.h"

#include <QSqlQuery>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumora;
using namespace lumora::opening;
using lumora::inventory::testing::TransferLine;
using lumora::testing::ScriptedPrompter;

namespace {

// The year being cleared. Its cut-off is 1 January 2027 at midnight, and the seeded dates are
// placed on both sides of that instant.
constexpr int kYear = 2026;

// The time defaults to midnight, so at(2027, 1, 1) is the very first instant after the year and
// at(2026, 12, 31, 23, 59, 59) the last second inside it.
QDateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0) { return QDateTime(QDate(y, m, d), QTime(h, mi, s)); }

// Records every carry step of `year` as the carry does.
void markCarried(db::Connection &c, int year, int steps = 5)
{
    // mid(0, steps) takes the steps from the front of the carry's own order: 5 records the year as
    // complete, 4 leaves out the last step and so makes a year that is not carried whole.
    for (CarryStep step : CarrySteps().mid(0, steps))
        c.execute(QStringLiteral("insert into QC_JZJL (JZND,JZBZ) values (?,?)"), {year, CarryStepCode(step)});
}

// The table name and the condition are pasted into the statement, as a table name cannot be bound;
// values fill the question marks inside the condition in order. An empty condition counts the
// whole table.
qint64 rows(db::Connection &c, const QString &table, const QString &where = {}, const QVariantList &values = {})
{
    // Both texts go into one arg call, which replaces %1 and %2 together, so a percent sign inside
    // the condition is not taken for a further placeholder.
    return c.scalar(QStringLiteral("select count(*) from %1%2")
                        .arg(table, where.isEmpty() ? QString() : QStringLiteral(" where ") + where),
                    values)
        .toLongLong();
}

// Every row of every table the clearing may touch, table by table: what "as before" compares.
QMap<QString, qint64> snapshot(db::Connection &c)
{
    // Holds row counts by table name, not contents: two equal snapshots mean that no listed table
    // has gained or lost rows on balance.
    QMap<QString, qint64> counts;
    // The tables come from the schema catalogue, so a new year-end or opening table is covered
    // without a change here. KC_KCDTB is added by name to notice stock rows that disappear.
    for (const schema::Table &t : schema::catalog().all())
        if (t.scope == schema::Scope::AccountSet && (t.isEnd || t.kind == schema::TableKind::Opening
                                                     || t.name == QLatin1String("KC_KCDTB")))
            counts.insert(t.name, rows(c, t.name));
    return counts;
}

// Base for the tests that write documents directly into the tables. The rows skip the document
// engine, so a test can set up states such as a negative remaining amount without posting
// anything.
class ClearingTest : public coretest::CoreTest
{
protected:
    // A document of `kind` with one line and, where the kind has them, one settlement row.
    void document(const QString &kind, const QString &id, const QDateTime &date, const QVariantMap &header = {},
                  const QVariantMap &line = {})
    {
        // Defaults go in first and the caller's values after them. Inserting an existing key into
        // a QVariantMap replaces its value, so {"SH", "F"} turns the audited default into an
        // unaudited document.
        QVariantMap h{{"ID", id}, {"RQ", date}, {"SH", "T"}};
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            h.insert(it.key(), it.value());
        insert(kind + QStringLiteral("_ZB"), h);
        QVariantMap l{{"ID", id}, {"XH", 1}};
        for (auto it = line.cbegin(); it != line.cend(); ++it)
            l.insert(it.key(), it.value());
        insert(kind + QStringLiteral("_MX"), l);
        // Kinds without a _JS table get two rows, the others three. The expected counts in the
        // tests follow from this: 3 for an XSD or FSD document, 2 for a JZPZ or QCKCD one.
        if (schema::catalog().find(kind + QStringLiteral("_JS")))
            insert(kind + QStringLiteral("_JS"), {{"ID", id}, {"XH", 1}, {"JSJE", 10}});
    }
    // A code is tied to its document by kind and number together, since two kinds may use the same
    // number. With uploaded 0 the code counts as not yet sent, with 1 as sent.
    void code(const QString &kind, const QString &id, const QString &code, int uploaded)
    {
        insert(QStringLiteral("JG_JGDTB"), {{"DJLX", kind}, {"DJID", id}, {"UID", "U1"}, {"CODE", code}, {"ZT", 2},
                                            {"SH", "T"}, {"Upload", uploaded}});
    }
    // Adds up header, line and settlement rows, so 0 means the document went whole. Lines left
    // behind without their header would still be counted.
    qint64 documentRows(const QString &kind, const QString &id)
    {
        qint64 n = 0;
        for (const char *suffix : {"_ZB", "_MX", "_JS"})
            if (schema::catalog().find(kind + QLatin1String(suffix)))
                n += rows(main(), kind + QLatin1String(suffix), QStringLiteral("ID=?"), {id});
        return n;
    }
    // Looks at the number alone and ignores the kind. Where two kinds share a number, as S-SENT
    // does below, the count has to be made by DJLX instead.
    qint64 codes(const QString &id) { return rows(main(), QStringLiteral("JG_JGDTB"), QStringLiteral("DJID=?"), {id}); }

    // A year of business and what the clearing does to each of its rows.
    void seedYear()
    {
        // Three slips around the cut-off: one in mid-year, one in the last second of 2026 and one
        // at midnight of 1 January 2027. An off-by-one in the date comparison would take the third
        // or leave the second.
        document("XSD", "S-OLD", at(2026, 6, 1));
        document("XSD", "S-LAST", at(2026, 12, 31, 23, 59, 59));
        document("XSD", "S-NEW", at(2027, 1, 1));
        code("XSD", "S-OLD", "81000000000000000001", 1);
        code("XSD", "S-NEW", "81000000000000000002", 1);
        // Neither the older year nor the missing audit protects a document: everything before the
        // cut-off is meant, not just the documents dated in 2026.
        document("RKD", "R-OLD", at(2025, 3, 1), {{"SH", "F"}});
        // All three have the same date, so only WTX tells them apart. F-OPEN has 120 - 70 = 50
        // left and stays, F-DONE has 120 - 120 = 0 and goes, F-NEG has -30 and goes too: the test
        // is greater than zero, not different from zero.
        document("FSD", "F-OPEN", at(2026, 2, 1), {}, {{"DTX", 120}, {"ETX", 70}, {"WTX", 50}});
        document("FSD", "F-DONE", at(2026, 2, 1), {}, {{"DTX", 120}, {"ETX", 120}, {"WTX", 0}});
        document("FSD", "F-NEG", at(2026, 2, 1), {}, {{"DTX", -30}, {"WTX", -30}});
        document("JZPZ", "V-OLD", at(2026, 12, 31), {}, {{"JFJE", 5}});
        document("JZPZ", "V-NEW", at(2027, 1, 3), {}, {{"JFJE", 5}});
        // A voucher template has no date and has to outlive the vouchers that are cleared around
        // it.
        insert(QStringLiteral("BM_PZMB"), {{"BM", "001"}, {"MC", "模板"}});
        // Dated inside the year and audited like the slips, yet expected to stay: a price
        // promotion is not bound to the year in which it was entered.
        document("CXD", "P-OLD", at(2026, 1, 1));
        // Two kinds whose tables share their first segment: each plan's lines go with its own header.
        document("GSP_YHJH", "YH-OLD", at(2026, 5, 1));
        document("GSP_YHJH", "YH-NEW", at(2027, 1, 2));
        document("GSP_JCJH", "JC-OLD", at(2026, 5, 1));
        // QC-OLD opened the year that is now closed and goes. QC-CARRIED bears the year and step
        // of the carry and the first date of the new year; it is the opening stock of 2027 and
        // must survive.
        document("QCKCD", "QC-OLD", at(2026, 1, 1));
        document("QCKCD", "QC-CARRIED", at(2027, 1, 1), {{"JZND", kYear}, {"JZBZ", "kcye"}});
        document("QCWLD", "QW-OLDER", at(2024, 1, 1), {}, {{"WJS", 9}});
        // The two logs keep their time in differently named columns, SJ and BF_TIME, so both get a
        // row on either side of the cut-off.
        insert(QStringLiteral("GG_LOG"), {{"ID", "L-OLD"}, {"SJ", at(2026, 12, 31, 8)}});
        insert(QStringLiteral("GG_LOG"), {{"ID", "L-NEW"}, {"SJ", at(2027, 1, 2)}});
        insert(QStringLiteral("GG_LOG_BF"), {{"BF_TIME", at(2026, 4, 1)}, {"BF_FILE", "old.bak"}});
        insert(QStringLiteral("GG_LOG_BF"), {{"BF_TIME", at(2027, 1, 1, 9)}, {"BF_FILE", "new.bak"}});
        // This row has nothing to compare with the cut-off. It goes because the first test ticks
        // its table in GG_TB_ZB, and then without regard to its age.
        insert(QStringLiteral("PDD_FB"), {{"CKBM", "0101"}, {"XH", 1}, {"YPBM", "Y1"}});
        // Current stock belongs to no year; losing this row would lose the goods themselves.
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "Y1"}, {"SCPH", "B1"},
                                            {"KCSL", 5}, {"KYSL", 5}, {"KCJE", 10}});
    }
};

TEST_P(ClearingTest, RemovesWhatTheCarriedYearsLeaveAndKeepsWhatIsStillOpen)
{
    // Order matters here: the rows and the tick in GG_TB_ZB have to be in place, and the carry
    // recorded, before ClearYear decides what to remove.
    seedYear();
    // The set's own catalogue decides: a table ticked there that carries no date is emptied whole.
    main().execute(QStringLiteral("update GG_TB_ZB set IsEnd='T' where TableName='PDD_FB'"));
    markCarried(main(), kYear);
    ClearYear(main(), {.year = kYear});

    // The counts are queried while this array is being built, so it has to stand after ClearYear.
    // Built earlier, it would hold the figures from before the clearing.
    const struct
    {
        const char *what;
        qint64 left;
        qint64 expected;
    } cases[] = {
        {"a slip of the year with its line and settlement row", documentRows("XSD", "S-OLD"), 0},
        {"its code", codes("S-OLD"), 0},
        {"a slip of the last second of the year", documentRows("XSD", "S-LAST"), 0},
        {"a slip dated the cut-off day", documentRows("XSD", "S-NEW"), 3},
        {"its code", codes("S-NEW"), 1},
        {"an unaudited receipt of an older year", documentRows("RKD", "R-OLD"), 0},
        {"a prepaid expense with something left to amortise", documentRows("FSD", "F-OPEN"), 3},
        {"a prepaid expense amortised whole", documentRows("FSD", "F-DONE"), 0},
        {"a prepaid expense whose remaining amount is negative", documentRows("FSD", "F-NEG"), 0},
        {"a voucher of the year", documentRows("JZPZ", "V-OLD"), 0},
        {"a voucher of the new year", documentRows("JZPZ", "V-NEW"), 2},
        {"the voucher templates", rows(main(), "BM_PZMB"), 1},
        {"a price promotion", documentRows("CXD", "P-OLD"), 2},
        {"a maintenance plan of the year with its lines", documentRows("GSP_YHJH", "YH-OLD"), 0},
        {"a maintenance plan of the new year", documentRows("GSP_YHJH", "YH-NEW"), 2},
        {"an inspection plan of the year with its lines", documentRows("GSP_JCJH", "JC-OLD"), 0},
        {"an opening document of the year", documentRows("QCKCD", "QC-OLD"), 0},
        {"the carried opening document", documentRows("QCKCD", "QC-CARRIED"), 2},
        {"an opening document of an older year", documentRows("QCWLD", "QW-OLDER"), 0},
        {"the log by its time", rows(main(), "GG_LOG"), 1},
        {"the backup log by its time", rows(main(), "GG_LOG_BF", "BF_FILE='new.bak'"), 1},
        {"the old backup log", rows(main(), "GG_LOG_BF", "BF_FILE='old.bak'"), 0},
        {"a ticked table without a date", rows(main(), "PDD_FB"), 0},
        {"the stock", rows(main(), "KC_KCDTB"), 1},
    };
    // EXPECT rather than ASSERT, so one wrong rule does not hide the result of the rules after it.
    for (const auto &c : cases)
        EXPECT_EQ(c.left, c.expected) << c.what;
}

TEST_P(ClearingTest, AYearNotCarriedWholeIsRefusedBeforeAnythingGoes)
{
    seedYear();
    // Four steps of 2026 and all five of 2025: a check that merely counted records, or accepted a
    // complete set of some other year, would let 2026 through.
    markCarried(main(), kYear, 4);
    markCarried(main(), kYear - 1);
    const auto before = snapshot(main());
    // The try block is used instead of EXPECT_THROW because the message has to be compared as
    // well; ADD_FAILURE catches the case where nothing is thrown.
    try {
        ClearYear(main(), {.year = kYear});
        ADD_FAILURE() << "cleared a year not carried";
    } catch (const core::BusinessError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("[2026]年还没有结转完成，不能清理！"));
    }
    EXPECT_EQ(snapshot(main()), before);

    // The dialog's step says so and asks nothing.
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("[2026]年还没有结转完成，不能清理！"), ui::Answer::Ok);
    // Through the dialog's step the same refusal arrives as a message and a false result, not as
    // an exception, and the set stays untouched here too.
    EXPECT_FALSE(RunYearClearing(nullptr, main(), kYear));
    EXPECT_EQ(snapshot(main()), before);
}

TEST_P(ClearingTest, DocumentsWithCodesNotYetSentAreClearedOnlyWhenTheOperatorSaysSo)
{
    const struct
    {
        ui::Answer answer;
        // After No the unsent slip keeps its 3 document rows and both its codes, the sent one
        // included: a document stays or goes together with all its codes. The slip whose own codes
        // are all sent goes under either answer.
        qint64 unsentLeft, sentLeft;
    } cases[] = {{ui::Answer::No, 3 + 2, 0}, {ui::Answer::Yes, 0, 0}};
    for (const auto &c : cases) {
        // The second round records the same steps again, so the first round's records have to go
        // first.
        main().execute(QStringLiteral("delete from QC_JZJL"));
        document("XSD", "S-UNSENT", at(2026, 5, 1));
        code("XSD", "S-UNSENT", "81000000000000000011", 0);
        code("XSD", "S-UNSENT", "81000000000000000012", 1);
        document("XSD", "S-SENT", at(2026, 5, 2));
        code("XSD", "S-SENT", "81000000000000000013", 1);
        // Codes of another kind under the same number are not the slip's.
        code("THD", "S-SENT", "81000000000000000014", 0);
        // The return shares its number with the sold slip but is dated after the cut-off, so it
        // and its unsent code have to survive both answers.
        document("THD", "S-SENT", at(2027, 2, 1));
        markCarried(main(), kYear);
        // Documents are counted, not codes, and matched by kind as well as number. S-UNSENT has
        // one code sent and one not and counts once; matching on the number alone would add S-SENT
        // through the return's code and give 2. The question below shows this same figure.
        EXPECT_EQ(UnsentCodeDocumentCount(main(), kYear), 1);

        ScriptedPrompter prompter;
        prompter.expectMessage(QStringLiteral("为确保数据安全，在清理2026年数据前，请您确认已经结转成功，继续吗？"),
                               ui::Answer::Yes)
            .withCaption(QStringLiteral("提示"));
        prompter.expectMessage(QStringLiteral("[2026]年还有[1]张单据的电子监管码没有上传，是否一并清理？"), c.answer)
            .withCaption(QStringLiteral("提示"));
        prompter.expectMessage(QStringLiteral("帐套清理成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        EXPECT_TRUE(RunYearClearing(nullptr, main(), kYear));

        // The answer is printed on failure because both rounds run through the same lines.
        EXPECT_EQ(documentRows("XSD", "S-UNSENT") + codes("S-UNSENT"), c.unsentLeft) << int(c.answer);
        EXPECT_EQ(documentRows("XSD", "S-SENT"), c.sentLeft) << int(c.answer);
        EXPECT_EQ(rows(main(), "JG_JGDTB", "DJLX='THD'"), 1) << int(c.answer);
        // The next round inserts the same document numbers, so the tables it uses are emptied
        // here.
        for (const char *t : {"XSD_ZB", "XSD_MX", "XSD_JS", "JG_JGDTB", "THD_ZB", "THD_MX", "THD_JS"})
            main().execute(QStringLiteral("delete from %1").arg(QLatin1String(t)));
    }
}

TEST_P(ClearingTest, NoAtTheConfirmationClearsNothing)
{
    seedYear();
    markCarried(main(), kYear);
    const auto before = snapshot(main());
    ScriptedPrompter prompter;
    prompter.expectMessage(QStringLiteral("为确保数据安全，在清理2026年数据前，请您确认已经结转成功，继续吗？"),
                           ui::Answer::No);
    // A year that could be cleared, so the false result and the unchanged counts come from the
    // operator's No and not from the carry check.
    EXPECT_FALSE(RunYearClearing(nullptr, main(), kYear));
    EXPECT_EQ(snapshot(main()), before);
}

TEST_P(ClearingTest, AFailureOrAKilledProgramInsideTheClearingLeavesTheSetExactlyAsBefore)
{
    seedYear();
    markCarried(main(), kYear);
    const auto before = snapshot(main());

    // A failure after some tables went.
    int seen = 0;
    // afterTable is called with a table's name once that table has been dealt with. Throwing on
    // the third call leaves earlier deletions pending, which the rollback has to bring back.
    const auto failAtThird = [&](const QString &) {
        if (++seen == 3)
            throw std::runtime_error("late failure");
    };
    EXPECT_THROW(ClearYear(main(), {.year = kYear, .afterTable = failAtThird}), std::runtime_error);
    EXPECT_EQ(snapshot(main()), before);

    // The program killed inside the transaction, early and late.
    for (const QString &stopAt : {QStringLiteral("XSD_MX"), QStringLiteral("GG_LOG_BF")}) {
        // Read before the fork, so that the child needs nothing from the parent's connection.
        const db::ConnectionParams params = accountSet().params();
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The child opens a connection of its own. Using the inherited one would have two
            // processes talking over the same handle and could upset the parent's session.
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            // SIGKILL cannot be caught and no destructor runs, so no rollback is sent by the
            // program. The database itself has to discard the unfinished transaction.
            ClearYear(*own, {.year = kYear, .afterTable = [&](const QString &table) {
                              if (table == stopAt)
                                  std::raise(SIGKILL);
                          }});
            // Reached if the clearing ends without meeting stopAt. Leaving with _exit skips the
            // cleanup of objects copied from the parent, and the plain exit status makes the
            // signal check below fail.
            _exit(3);
        }
        int status = 0;
        // Waiting for the child makes sure that it is dead, and no zombie left, before the counts
        // are compared.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << stopAt.toStdString() << " " << status;
        EXPECT_EQ(snapshot(main()), before) << stopAt.toStdString();
    }

    // Run whole, it clears.
    EXPECT_GT(ClearYear(main(), {.year = kYear}), 0);
    EXPECT_EQ(documentRows("XSD", "S-OLD"), 0);
}

// A transfer on its way at the year end: sent and posted out of the sending side, not yet in the
// receiving stock. It stays, so that its acceptance still brings the goods in.
class ClearingTransferTest : public inventory::testing::TransferTest
{
protected:
    // Goods in both stocks plus those between them. The sum has to stay the same whichever stage a
    // transfer is in, so goods lost by the clearing show up at once.
    double everywhere()
    {
        return sending().kcsl + receiving().kcsl
               + inventory::InTransitQuantity(main(), {QStringLiteral("02"), QStringLiteral("0201"),
                                                       QStringLiteral("Y1"), QStringLiteral("B1")});
    }
    // One header, one line and one code make 3 for a transfer that has a sending code; one without
    // codes has 2.
    qint64 transferRows(const QString &number)
    {
        return rows(main(), "DBD_ZB", "ID=?", {number}) + rows(main(), "DBD_MX", "ID=?", {number})
               + rows(main(), "JG_JGDTB", "DJID=?", {number});
    }
};

TEST_P(ClearingTransferTest, ATransferInTransitStaysAndIsAcceptedAfterTheClearing)
{
    // With no receipt needed the audit finishes the transfer at once. The setting is switched back
    // before the next one, which therefore stops halfway: out of the sending stock and not yet in
    // the receiving one.
    core::Settings().TransferNeedsReceipt = false;
    const QString done = saveTransfer({TransferLine{.quantity = 2}});
    ASSERT_TRUE(doc().audit(documents::PostingInput::fromSession()).done());
    core::Settings().TransferNeedsReceipt = true;
    const QString onItsWay = saveTransfer({TransferLine{}});
    addSendingCode(onItsWay, QStringLiteral("U1"), QStringLiteral("81000000000000000001"));
    doc().open(onItsWay);
    ASSERT_TRUE(doc().audit(documents::PostingInput::fromSession()).done());
    const QString draft = saveTransfer({TransferLine{.quantity = 1}});
    // Of the 20 pieces 2 have arrived, 8 are on their way and 10 remain with the sender. The draft
    // of 1 is not posted and moves nothing.
    ASSERT_EQ(everywhere(), 20);
    EXPECT_EQ(transferRows(onItsWay), 3);

    markCarried(main(), 2026);
    ClearYear(main(), {.year = 2026});
    EXPECT_EQ(transferRows(done), 0);
    EXPECT_EQ(transferRows(draft), 0);
    // Date and audit are no different from those of the finished transfer; what keeps this one,
    // code included, is that its goods have not arrived.
    EXPECT_EQ(transferRows(onItsWay), 3);
    EXPECT_EQ(everywhere(), 20);

    auto received = listed(main(), onItsWay);
    ASSERT_TRUE(inventory::ConfirmTransferReceipt(main(), documents::PostingInput::fromSession(), *received.header,
                                                  received.lines.get(), std::nullopt)
                    .done());
    // Listed again after the receipt, so that the acceptance works on the transfer as the receipt
    // left it.
    auto accepted = listed(main(), onItsWay);
    inventory::ApplyAcceptanceDefaults(*accepted.lines);
    const documents::Outcome in = inventory::ConfirmTransferAcceptance(main(), documents::PostingInput::fromSession(),
                                                                       *accepted.header, accepted.lines.get());
    ASSERT_TRUE(in.done()) << in.text.toStdString();
    EXPECT_EQ(flags(onItsWay), QStringLiteral("TTT"));
    // The 2 of the finished transfer and the 8 just accepted. The finished one's documents are
    // gone, but the stock it moved is not.
    EXPECT_DOUBLE_EQ(receiving().kcsl, 2 + 8);
    EXPECT_DOUBLE_EQ(everywhere(), 20);

    // Its audit belongs to the carried year.
    doc().open(onItsWay);
    // Accepting the goods in the new year does not reopen the old audit: the transfer stayed to be
    // completed, not to be undone.
    EXPECT_EQ(doc().cancel(documents::PostingInput::fromSession()).text, documents::kCarriedYearRefusal);
    EXPECT_EQ(flags(onItsWay), QStringLiteral("TTT"));
}

// A sales order partly delivered at the year end: its open quantity stays reserved, so the
// delivery after the clearing still releases the reservation.
class ClearingOrderTest : public sales::testing::OrderTest
{
protected:
    // One row each in header, lines and settlement, so 3 is a whole order and 0 one that is wholly
    // gone.
    qint64 orderRows(const QString &number)
    {
        return rows(main(), "XDD_ZB", "ID=?", {number}) + rows(main(), "XDD_MX", "ID=?", {number})
               + rows(main(), "XDD_JS", "ID=?", {number});
    }
};

TEST_P(ClearingOrderTest, APartlyDeliveredOrderStaysAndItsLastDeliveryReleasesTheReservation)
{
    const documents::PostingInput input = documents::PostingInput::fromSession();
    const QString open = saveOrder({sales::testing::OrderLine{.quantity = 5}});
    ASSERT_TRUE(order().audit(input).done());
    // ID_DHD ties the slip to its order. The default slip line delivers 3 of the 5 ordered, which
    // leaves 5 - 3 = 2 reserved.
    saveSlip({sales::testing::SlipLine{}}, QStringLiteral("C01"), {}, {{"ID_DHD", open}});
    ASSERT_TRUE(audit().done());
    const QString delivered = saveOrder({sales::testing::OrderLine{.quantity = 2}});
    ASSERT_TRUE(order().audit(input).done());
    const QString slip = saveSlip({sales::testing::SlipLine{.quantity = 2}}, QStringLiteral("C01"), {},
                                  {{"ID_DHD", delivered}});
    ASSERT_TRUE(audit().done());
    const QString unaudited = saveOrder({sales::testing::OrderLine{.quantity = 1}});
    ASSERT_DOUBLE_EQ(reservation(open).ydsl, 2);

    markCarried(main(), 2026);
    ClearYear(main(), {.year = 2026});
    // Three orders of the same year with three fates: 2 pieces still to deliver keeps the first,
    // the second is delivered in full, and the third was never audited and so reserves nothing.
    EXPECT_EQ(orderRows(open), 3);
    EXPECT_EQ(orderRows(delivered), 0);
    EXPECT_EQ(orderRows(unaudited), 0);
    EXPECT_EQ(rows(main(), "XSD_ZB", "ID=?", {slip}), 0);

    // Delivers the last 2 pieces, dated in the new year. Without the kept order line there would
    // be no open quantity to reduce and the reservation of 2 would stay for good.
    saveSlip({sales::testing::SlipLine{.quantity = 2}}, QStringLiteral("C01"), {},
             {{"ID_DHD", open}, {"RQ", at(2027, 1, 5, 9)}});
    const documents::Outcome last = audit();
    ASSERT_TRUE(last.done()) << last.text.toStdString();
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select WFSL from XDD_MX where ID=?"), {open}), 0);
    EXPECT_DOUBLE_EQ(reservation(open).ydsl, 0);
    EXPECT_DOUBLE_EQ(reservation(open).kysl, 0);
    EXPECT_EQ(rows(main(), "KC_KCDTB", "KYSL<0"), 0);
    // 10 at the start, less 3 and 2 delivered in the old year and 2 in the new one. The cleared
    // slips are not given back to the stock.
    EXPECT_DOUBLE_EQ(available(), 10 - 3 - 2 - 2);
}

TEST_P(ClearingOrderTest, ADocumentOfACarriedYearKeepsItsAuditAndOneOfTheNewYearDoesNot)
{
    const documents::PostingInput input = documents::PostingInput::fromSession();
    const QString open = saveOrder({sales::testing::OrderLine{.quantity = 5}});
    ASSERT_TRUE(order().audit(input).done());
    // Clearing right after the carry keeps this order, since all 5 pieces are still open. It is
    // therefore a document of a closed year that can still be opened.
    markCarried(main(), 2026);
    ClearYear(main(), {.year = 2026});

    order().open(open);
    EXPECT_EQ(order().checkCancel(input).text, documents::kCarriedYearRefusal);
    EXPECT_EQ(order().cancel(input).text, documents::kCarriedYearRefusal);
    // Past the checks, the posting itself refuses it.
    order().open(open);
    // post is called without checkCancel before it, so this refusal comes from the posting and
    // holds for callers that skip the check.
    EXPECT_EQ(order().post(documents::AuditDirection::Cancel, input).text, documents::kCarriedYearRefusal);
    EXPECT_EQ(text(QStringLiteral("select SH from XDD_ZB where ID=?"), {open}), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(reservation(open).ydsl, 5);

    // A slip of the new year against it is cancelled as ever, and its share is reserved again.
    saveSlip({sales::testing::SlipLine{}}, QStringLiteral("C01"), {}, {{"ID_DHD", open}, {"RQ", at(2027, 1, 1)}});
    ASSERT_TRUE(audit().done());
    EXPECT_DOUBLE_EQ(reservation(open).ydsl, 2);
    const documents::Outcome back = slip().cancel(input);
    ASSERT_TRUE(back.done()) << back.text.toStdString();
    EXPECT_DOUBLE_EQ(reservation(open).ydsl, 5);
}

// Money I's settlement service cancels through the same engine: an advance of the carried year
// keeps its audit and the customer's balance.
class ClearingSettlementTest : public settlement::testing::SettlementTest
{
};

TEST_P(ClearingSettlementTest, TheSettlementServiceRefusesToCancelADocumentOfACarriedYear)
{
    source("SKD", "K-OLD", day(11, 3), 40, 40);
    // The advance is written without being posted, so the customer's figures are set by hand to
    // match its 40. A cancel that got through would move YUSYE away from 40.
    main().execute(QStringLiteral("update BM_WLDW set YUSYE=40,WLYE=-40 where BM=?"), {settlement::testing::kPartner});
    markCarried(main(), 2026);
    const auto refused = postOn(main(), settlement::SettlingKind::Receipt, QStringLiteral("K-OLD"),
                                documents::AuditDirection::Cancel);
    EXPECT_EQ(refused.text, documents::kCarriedYearRefusal);
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from SKD_ZB where ID='K-OLD'")).toString(), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(partnerFigure("YUSYE"), 40);

    // One of the new year is not the carry's business.
    source("SKD", "K-NEW", day(1, 4, 2027), 40, 40);
    // Only the carried-year refusal is ruled out; the cancel may still end in another way, and
    // that is not this test's concern.
    EXPECT_NE(postOn(main(), settlement::SettlingKind::Receipt, QStringLiteral("K-NEW"),
                     documents::AuditDirection::Cancel)
                  .text,
              documents::kCarriedYearRefusal);
}

TEST_P(ClearingTest, ADocumentTheCarryWroteKeepsItsAuditAndCannotBeDeleted)
{
    loginAsAdmin();
    // The kind has to be registered before FindDocumentKind is dereferenced for the engine below.
    RegisterOpeningPartnerKind();
    // Dated 1 January 2027, so the document lies outside the carried year. Its JZND and JZBZ marks
    // are what protect it, hence kCarriedDocumentRefusal and not kCarriedYearRefusal.
    document("QCWLD", "QW-CARRIED", at(2027, 1, 1), {{"JZND", kYear}, {"JZBZ", "ysyf"}},
             {{"KXLX", "应收账款"}, {"DWBM", "C01"}, {"YJS", 10}, {"WJS", 10}});
    document("QCWLD", "QW-HAND", at(2027, 1, 1), {{"SH", "F"}}, {{"KXLX", "应收账款"}, {"DWBM", "C01"}});
    markCarried(main(), kYear);
    documents::DocumentEngine engine(*documents::FindDocumentKind(kOpeningPartnerKind), main());

    ASSERT_TRUE(engine.open(QStringLiteral("QW-CARRIED")));
    EXPECT_EQ(engine.cancel(documents::PostingInput::fromSession()).text, documents::kCarriedDocumentRefusal);
    EXPECT_EQ(engine.checkDelete().text, documents::kCarriedDocumentRefusal);
    // remove is called although checkDelete has just refused, to show that the deletion keeps the
    // rule itself; both rows have to be there afterwards.
    EXPECT_EQ(engine.remove().text, documents::kCarriedDocumentRefusal);
    EXPECT_EQ(documentRows("QCWLD", "QW-CARRIED"), 2);
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from QCWLD_ZB where ID='QW-CARRIED'")).toString(),
              QStringLiteral("T"));

    // A document entered by hand on the same day is the operator's.
    ASSERT_TRUE(engine.open(QStringLiteral("QW-HAND")));
    const documents::Outcome removed = engine.remove();
    EXPECT_TRUE(removed.done()) << removed.text.toStdString();
    EXPECT_EQ(documentRows("QCWLD", "QW-HAND"), 0);
}

} // namespace

// A TEST_P suite runs no case until it is instantiated, so a fixture added above needs its own
// line here.
LUMORA_INSTANTIATE_ENGINES(ClearingTest);
LUMORA_INSTANTIATE_ENGINES(ClearingTransferTest);
LUMORA_INSTANTIATE_ENGINES(ClearingOrderTest);
LUMORA_INSTANTIATE_ENGINES(ClearingSettlementTest);
