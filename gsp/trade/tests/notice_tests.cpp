/*
 * Drives stop and release notices through their engine, dialogs and list, and checks what they
 * leave in the database. Most tests make a notice with the notice helper, audit or cancel it with
 * post, and read the effect back with stopped and field, so the assertions rest on stored rows and
 * not on what an engine remembers. The state that links everything is the ZT flag on the KC_KCDTB
 * rows: audits set or clear it, and the batch picker, the slip audit and the stock poster react to
 * it. Dialog tests queue each message box with a ScriptedResponder before the call that raises it.
 * The expected quantities and warehouses all derive from the stock seeded in SetUp.
 */
#include "gsp/trade/notices.h"

#include "core/pickers/drug_pickers.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "forms/documents/stock_posting.h"
#include "platform/db/connection.h"
#include "sales/slip/tests/slip_fixture.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "testing/account_set.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>

namespace lumora::gsp {
namespace {

using namespace lumora::documents;
using lumora::core::Session;
using lumora::core::Settings;
using ::lumora::testing::ScriptedResponder;

// The Chinese literals are UTF-8 bytes. Read as Latin-1, each byte would become its own character
// and no comparison with stored or displayed text would match.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// The slip fixture's department 01 (drug Y1, batch P1 in 0101, kept by batch) with batch P1 also
// in 0102 and 0103, batch P2 in 0101, P1 in department 02, the clinic 0110 of 01, drug N1 kept
// without batches in two warehouses, and Z1 without stock.
class NoticeTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // A skip or a fatal assertion inside the base SetUp returns from that function alone, so
        // it has to be asked for here before anything is inserted.
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterNoticeKinds();
        Settings().ShowSuccessPrompt = false;
        // The dialog test counts on this: it expects Z1, which has no stock row, to be refused.
        Settings().AllowNegativeStock = false;
        insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", u("二店")}, {"FL", "*"}, {"LX", u("门店")}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_BM"), {{"BM", "0110"}, {"MC", u("内科")}, {"FL", "01"}, {"LX", u("科室")}, {"QY_FLAG", "T"}});
        // 0104 and 0105 get no stock rows here. They stay empty so that a later test can watch the
        // poster create the first rows in them.
        for (const char *w : {"0102", "0103", "0104", "0105"})
            insert(QStringLiteral("BM_CK"), {{"BM", w}, {"MC", w}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        // CB_FLAG M marks a drug kept without batches, where A marks one kept by batch. The
        // initials WSSC are what the search test finds with the fragment SSC.
        insert(QStringLiteral("BM_YP"), {{"BM", "N1"}, {"MC", u("维生素C片")}, {"JP", "WSSC"}, {"CB_FLAG", "M"},
                                         {"QY_FLAG", "T"}, {"JJ", 1}, {"LSJ", 2}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Z1"}, {"MC", u("无库存药")}, {"CB_FLAG", "A"}, {"QY_FLAG", "T"}});
        // With the 10 of batch P1 that the slip fixture puts in 0101, department 01 holds 10+5+0+4
        // = 19 of Y1 and 8+2 = 10 of N1. The row of quantity 0 in 0103 shows that flags and batch
        // offers do not depend on there being stock left.
        row("01", "0102", "Y1", "P1", 5);
        row("01", "0103", "Y1", "P1", 0);
        row("01", "0101", "Y1", "P2", 4);
        row("02", "0201", "Y1", "P1", 6);
        row("01", "0101", "N1", "", 8);
        row("01", "0102", "N1", "", 2);
    }

    void TearDown() override
    {
        // The engines were built on main(), so they are destroyed before the base fixture tears
        // down.
        m_notices.clear();
        SlipTest::TearDown();
    }

    // Adds a free stock row (ZT 0) at a unit price of 2, so a quantity of 5 is stored with a value
    // of 10. The supplier name in DWMC is the one the dialog test later finds on the notice as
    // GHQY.
    void row(const char *department, const char *warehouse, const char *drug, const char *batch, double quantity)
    {
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", department}, {"CKBM", warehouse}, {"CKMC", warehouse},
                                            {"YPBM", drug}, {"SCPH", batch}, {"DWMC", u("康宁医药")},
                                            {"KCSL", quantity}, {"KYSL", quantity},
                                            {"KCJE", quantity * 2}, {"CBJJ", 2}, {"ZT", 0}});
    }

    // A saved notice of the drug's batch in the department, its engine kept open.
    DocumentEngine &notice(const NoticeKind &kind, const char *drug, const char *batch,
                           const char *department = "01", const QVariantMap &extra = {})
    {
        // The engine is made on the heap because callers go on auditing and cancelling it after
        // this helper returns.
        auto engine = std::make_unique<DocumentEngine>(NoticeDocumentKind(kind), main());
        const QString number = core::NewDocumentNumber(kind.kind);
        engine->open(number);
        engine->create(number);
        // CB has to agree with the drug's CB_FLAG, since the save asks for a batch when the drug
        // is kept by batch. N1 is the one drug here without batches.
        QVariantMap values{{"BMBM", department}, {"BMMC", department}, {"YPBM", drug},
                           {"CB", QLatin1String(drug) == QLatin1String("N1") ? "M" : "A"}, {"SCPH", batch},
                           {"TSYY", u("抽检不合格")}};
        // Inserting a map replaces the values of keys already present, so a caller can blank a
        // default, as with an empty TSYY.
        values.insert(extra);
        // A name the header has no field for is passed over, which lets one set of values serve
        // both kinds of notice.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (db::Field *f = engine->header().FindField(it.key()))
                f->SetValue(it.value());
        // The edited header is posted first, so that the save checks and stores the values just
        // set.
        engine->header().Post();
        const Outcome saved = engine->save(SaveMode::Button);
        // A fatal assertion can't be used in a function that returns a value, so a failed save is
        // recorded here and the test runs on.
        EXPECT_TRUE(saved.done()) << saved.text.toStdString();
        // The vector holds pointers, so the reference returned stays valid when later notices make
        // it grow. Tests rely on this when they keep a stop and a release side by side.
        m_notices.push_back(std::move(engine));
        return *m_notices.back();
    }

    // Acts as the session's operator unless a name is given. Tests pass a name to tell apart who
    // is written to SHR by each step.
    static Outcome post(DocumentEngine &engine, AuditDirection direction, const QString &by = {})
    {
        PostingInput input = PostingInput::fromSession();
        if (!by.isEmpty())
            input.operatorName = by;
        return direction == AuditDirection::Audit ? engine.audit(input) : engine.cancel(input);
    }

    // "department/warehouse/drug/batch" of every stopped stock row.
    QStringList stopped()
    {
        QStringList rows;
        // The fixed order lets tests compare whole lists. A drug without batches gives an entry
        // that ends in a slash, such as 01/0101/N1/.
        QSqlQuery q = main().query(QStringLiteral("select BMBM,CKBM,YPBM,SCPH from KC_KCDTB where ZT=1 "
                                                  "order by BMBM,CKBM,YPBM,SCPH"));
        while (q.next())
            rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString()}
                        .join(QLatin1Char('/'));
        return rows;
    }

    // Reads one column of the stored notice. The column and table names are pasted into the
    // statement while the number is bound. A null comes back as an empty string.
    QString field(const NoticeKind &kind, const QString &number, const char *column)
    {
        return main()
            .scalar(QStringLiteral("select %1 from %2 where ID=?").arg(QLatin1String(column), kind.table), {number})
            .toString();
    }

    // Listed in the order of the query in stopped(), because the lists are compared element by
    // element. The 0103 row belongs here although its quantity is 0.
    const QStringList kP1Of01{"01/0101/Y1/P1", "01/0102/Y1/P1", "01/0103/Y1/P1"};

private:
    // Owns the engines behind the references that notice() hands out, until TearDown clears it.
    std::vector<std::unique_ptr<DocumentEngine>> m_notices;
};

// The stop flags follow the audits of both kinds and their cancels; SHR names who acted last.
TEST_P(NoticeTest, AuditsAndCancelsMoveTheBatchsFlagsInEveryWarehouseOfTheDepartment)
{
    DocumentEngine &stop = notice(StopNotice(), "Y1", "P1");
    ASSERT_TRUE(post(stop, AuditDirection::Audit).done());
    EXPECT_EQ(stopped(), kP1Of01) << "not P2, not department 02";
    EXPECT_EQ(field(StopNotice(), stop.number(), "SH"), QStringLiteral("T"));

    // The release is made while the batch is stopped, so the empty list after its audit is its own
    // doing.
    DocumentEngine &release = notice(ReleaseNotice(), "Y1", "P1");
    ASSERT_TRUE(post(release, AuditDirection::Audit).done());
    EXPECT_EQ(stopped(), QStringList());
    // A cancel puts back the state before the audit: the stop notice is still audited, so all
    // three rows are flagged again.
    ASSERT_TRUE(post(release, AuditDirection::Cancel, u("李四")).done());
    EXPECT_EQ(stopped(), kP1Of01) << "a cancelled release stops again";
    // Cancelling overwrites SHR with the canceller's name while SH goes back to F, so a filled SHR
    // does not by itself mean that a notice is audited.
    EXPECT_EQ(field(ReleaseNotice(), release.number(), "SHR"), u("李四"));
    EXPECT_EQ(field(ReleaseNotice(), release.number(), "SH"), QStringLiteral("F"));

    // The stop can free the rows now because the release above it has already been undone.
    ASSERT_TRUE(post(stop, AuditDirection::Cancel, u("王五")).done());
    EXPECT_EQ(stopped(), QStringList());
    EXPECT_EQ(field(StopNotice(), stop.number(), "SHR"), u("王五"));
}

// A clinic's notice acts on its parent's stock; a drug without batches on its rows of the empty
// batch.
TEST_P(NoticeTest, ClinicsActOnTheirParentAndDrugsWithoutBatchesOnTheEmptyBatch)
{
    // The notice names 0110, whose FL is 01, and no stock row carries 0110. The flags must
    // therefore land on the rows of 01.
    ASSERT_TRUE(post(notice(StopNotice(), "Y1", "P1", "0110"), AuditDirection::Audit).done());
    EXPECT_EQ(stopped(), kP1Of01);
    ASSERT_TRUE(post(notice(StopNotice(), "N1", ""), AuditDirection::Audit).done());
    // The second audit adds to the first, so the P1 rows are still listed. In each warehouse N1
    // sorts before Y1, which interleaves the two drugs.
    EXPECT_EQ(stopped(),
              (QStringList{"01/0101/N1/", "01/0101/Y1/P1", "01/0102/N1/", "01/0102/Y1/P1", "01/0103/Y1/P1"}));
}

TEST_P(NoticeTest, TheSaveChecksInOrderAndStoresNothingRefused)
{
    // Each case overrides some of the valid values set below. Where two are blanked, the message
    // tells which check comes first: the batch case also lacks a reason, yet the batch is what
    // gets reported.
    const struct
    {
        const char *name;
        const NoticeKind &kind;
        QVariantMap header;
        const char *refusal;
    } cases[] = {
        {"department", StopNotice(), {{"BMBM", QString()}}, "请先填写[部门]！"},
        {"drug", StopNotice(), {{"YPBM", QString()}, {"SCPH", QString()}}, "请先填写[停售药品]！"},
        {"release drug", ReleaseNotice(), {{"YPBM", QString()}}, "请先填写[解停药品]！"},
        {"batch of a batch drug", StopNotice(), {{"SCPH", QString()}, {"TSYY", QString()}}, "还没有选择[生产批号]呢！"},
        {"reason", StopNotice(), {{"TSYY", QString()}}, "请先填写[停售原因]！"},
    };
    for (const auto &c : cases) {
        // The engine is built by hand because the notice helper expects its save to succeed.
        DocumentEngine engine(NoticeDocumentKind(c.kind), main());
        const QString number = core::NewDocumentNumber(c.kind.kind);
        engine.open(number);
        engine.create(number);
        QVariantMap values{{"BMBM", "01"}, {"YPBM", "Y1"}, {"CB", "A"}, {"SCPH", "P1"}, {"TSYY", u("召回")}};
        values.insert(c.header);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (db::Field *f = engine.header().FindField(it.key()))
                f->SetValue(it.value());
        engine.header().Post();
        EXPECT_EQ(engine.save(SaveMode::Button).text, u(c.refusal)) << c.name;
        // No case may store a row, so the count stays 0 from one case to the next and a single
        // leak would show.
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from ") + c.kind.table).toInt(), 0) << c.name;
    }
    // A drug without batches needs none; a release gives no reason.
    notice(StopNotice(), "N1", "");
    // The check lies in the helper, which fails the test if the save is refused.
    notice(ReleaseNotice(), "Y1", "P1", "01", {{"TSYY", QString()}});
}

// A write that fails after some flags are written takes them back with the notice's audit.
TEST_P(NoticeTest, AFailureAmongTheFlagsRollsTheWholeAuditBack)
{
    DocumentEngine &stop = notice(StopNotice(), "Y1", "P1");
    // Only the 0103 row refuses its update, while those in 0101 and 0102 can be written. An empty
    // list afterwards therefore shows that no partial set of flags survives.
    lumora::testing::RefuseUpdates(main(), QStringLiteral("KC_KCDTB"), QStringLiteral("CKBM"), QStringLiteral("0103"));
    const Outcome out = post(stop, AuditDirection::Audit);
    EXPECT_EQ(out.status, Outcome::Status::Failed);
    // The database's own message has to reach the outcome, so the operator sees why the audit
    // failed.
    EXPECT_NE(out.text.indexOf(QStringLiteral("write refused")), -1) << out.text.toStdString();
    EXPECT_EQ(stopped(), QStringList());
    EXPECT_EQ(field(StopNotice(), stop.number(), "SH"), QStringLiteral("F"));
}

// Two windows on one notice: the second audit finds it audited and changes nothing; an audited
// notice is not deleted, an unaudited one is.
TEST_P(NoticeTest, TwoWindowsAuditOnceAndAnAuditedNoticeIsKept)
{
    DocumentEngine &first = notice(StopNotice(), "Y1", "P1");
    DocumentEngine second(NoticeDocumentKind(StopNotice()), main());
    // Opened before the first audit, so this engine still holds the notice as unaudited. Opening
    // it later would not exercise the stale state.
    ASSERT_TRUE(second.open(first.number()));
    ASSERT_TRUE(post(first, AuditDirection::Audit, u("张三")).done());
    const Outcome again = post(second, AuditDirection::Audit, u("李四"));
    EXPECT_FALSE(again.done());
    EXPECT_EQ(again.status, Outcome::Status::StateChanged);
    // SHR still names the first auditor, which shows that the refused attempt wrote nothing to the
    // notice.
    EXPECT_EQ(field(StopNotice(), first.number(), "SHR"), u("张三"));
    EXPECT_EQ(stopped(), kP1Of01);

    EXPECT_EQ(DeleteNotice(main(), StopNotice(), first.number()), kAuditedNoticeRefusal);
    EXPECT_EQ(field(StopNotice(), first.number(), "SH"), QStringLiteral("T"));
    DocumentEngine &pending = notice(StopNotice(), "Y1", "P2");
    // An empty string means that the notice was deleted; otherwise the result is the refusal to
    // show.
    EXPECT_EQ(DeleteNotice(main(), StopNotice(), pending.number()), QString());
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_TSTZD")).toInt(), 1);
}

// A row the poster creates later for a stopped batch of the department starts stopped, by either
// way of creating it; other batches and departments start free.
TEST_P(NoticeTest, RowsMadeLaterForAStoppedBatchStartStopped)
{
    ASSERT_TRUE(post(notice(StopNotice(), "Y1", "P1"), AuditDirection::Audit).done());
    {
        // Both ways of creating a row run in one transaction, which is committed before the stored
        // flags are read back.
        db::Transaction tx(main());
        StockPoster poster(main());
        // A receipt's way: the row created by its posting.
        StockPosting in{.key = {QStringLiteral("01"), QStringLiteral("0104"), QStringLiteral("Y1"), QStringLiteral("P1")},
                        .quantity = 2, .value = 4, .action = AuditActionName(AuditDirection::Audit)};
        ASSERT_TRUE(poster.post(in));
        // The engine's way: the rows created by the locks taken first.
        const StockKey transferred{QStringLiteral("01"), QStringLiteral("0105"), QStringLiteral("Y1"), QStringLiteral("P1")};
        const StockKey otherBatch{QStringLiteral("01"), QStringLiteral("0105"), QStringLiteral("Y1"), QStringLiteral("P3")};
        const StockKey otherStore{QStringLiteral("02"), QStringLiteral("0202"), QStringLiteral("Y1"), QStringLiteral("P1")};
        // None of these three rows exists yet. Each key differs from the stopped batch in a
        // different way: another warehouse, another batch, another department.
        poster.lock({{transferred, {}}, {otherBatch, {}}, {otherStore, {}}});
        EXPECT_TRUE(poster.lockedRowStopped(transferred));
        EXPECT_FALSE(poster.lockedRowStopped(otherBatch));
        EXPECT_FALSE(poster.lockedRowStopped(otherStore));
        tx.commit();
    }
    // 0104 and 0105 sort after 0103, so appending them keeps the order of the query. The P3 row
    // and the row of department 02 must be absent.
    EXPECT_EQ(stopped(), kP1Of01 + QStringList({"01/0104/Y1/P1", "01/0105/Y1/P1"}));
}

// What the sales then do with a stopped batch: the batch picker refuses it for a sales kind and
// the slip's audit is refused; a release lets the slip through.
TEST_P(NoticeTest, SalesRefuseAStoppedBatchUntilItIsReleased)
{
    ASSERT_TRUE(post(notice(StopNotice(), "Y1", "P1"), AuditDirection::Audit).done());
    db::Dataset batches(&main());
    // Picks the single row of P1 in 0101, with its stop flag and the two further columns handed to
    // the refusal check.
    batches.SetSQL(QStringLiteral("select ZT,YXQX,YXQZ from KC_KCDTB where BMBM='01' and CKBM='0101' and YPBM='Y1' "
                                  "and SCPH='P1'"));
    batches.Open();
    // The date is passed in as a constant, so the answer does not hang on the day the test runs.
    EXPECT_EQ(core::BatchRefusal(batches, QStringLiteral("XSD"), QDate(2026, 12, 21)), u("当前行的药品已禁售！"));

    saveSlip({sales::testing::SlipLine{}});
    EXPECT_EQ(audit().text, kStoppedRowMessage);
    ASSERT_TRUE(post(notice(ReleaseNotice(), "Y1", "P1"), AuditDirection::Audit).done());
    // The same saved slip is audited again: the refusal left it unaudited and open to another try.
    EXPECT_TRUE(audit().done());
}

// The drug search and the batches a notice may name.
TEST_P(NoticeTest, TheDrugSearchAndTheBatchesOffered)
{
    // Returns each drug found as code=quantity. A missing quantity gives nothing after the sign,
    // so Z1= (no stock row) can be told from a drug whose stock adds up to 0.
    const auto found = [this](const char *typed, const char *code, bool negative) {
        const core::SqlCondition q = NoticeDrugStatement(main().dialect(), QStringLiteral("01"), QLatin1String(typed),
                                                         QLatin1String(code), negative);
        QStringList drugs;
        main().read(q.sql, q.params, [&](QSqlQuery &r) {
            while (r.next())
                drugs << r.value(QStringLiteral("BM")).toString() + QLatin1Char('=')
                             + (r.value(QStringLiteral("SL")).isNull() ? QString()
                                                                        : QString::number(r.value(QStringLiteral("SL")).toDouble()));
        });
        return drugs;
    };
    // The 6 held by department 02 must not be counted, or the sum would be 25.
    EXPECT_EQ(found("", "Y1", false), QStringList{"Y1=19"}) << "P1 10+5+0, P2 4";
    EXPECT_EQ(found("", "Z1", false), QStringList()) << "no stock, no negative stock";
    EXPECT_EQ(found("", "Z1", true), QStringList{"Z1="});
    EXPECT_EQ(found("SSC", "", false), QStringList{"N1=10"}) << "an initials fragment";
    // Negative stock is allowed in the search that follows, so a lack of stock can't be what hides
    // the drug.
    main().execute(QStringLiteral("update BM_YP set QY_FLAG='F' where BM='N1'"));
    EXPECT_EQ(found("SSC", "", true), QStringList()) << "disabled";

    const auto offered = [this](const NoticeKind &kind) {
        const core::SqlCondition q = NoticeBatchStatement(kind, QStringLiteral("01"), QStringLiteral("Y1"));
        QStringList out;
        main().read(q.sql, q.params, [&](QSqlQuery &r) {
            while (r.next())
                out << r.value(0).toString();
        });
        return out;
    };
    // The flags are set directly, without notices, so that the three cases stand side by side: P2
    // stopped, P1 in 0103 null, and the other P1 rows of the department 0.
    main().execute(QStringLiteral("update KC_KCDTB set ZT=1 where SCPH='P2'"));
    main().execute(QStringLiteral("update KC_KCDTB set ZT=null where CKBM='0103'"));
    EXPECT_EQ(offered(StopNotice()), (QStringList{"P1", "P1", "P1"})) << "free or empty, one per warehouse";
    EXPECT_EQ(offered(ReleaseNotice()), QStringList{"P2"});
}

// The dialogs as the operator uses them: the drug typed, the free batches offered, saved and
// audited; the release dialog then offers only the stopped batch.
TEST_P(NoticeTest, TheDialogsStopAndReleaseABatch)
{
    ScriptedResponder responder;
    QString number;
    {
        // The form lives in its own block, so it is closed before the stored result is read and
        // the release dialog opens.
        NoticeForm form(StopNotice(), nullptr);
        ASSERT_TRUE(form.HeaderOpen());
        EXPECT_EQ(FieldText(form.SQL_ZB, "BMBM"), QStringLiteral("01"));
        EXPECT_EQ(form.Edit_ID->maxLength(), 16);
        responder.expectMessage(u("无符合条件的药品！"), ui::Answer::Ok);
        EXPECT_FALSE(form.DrugEntered(QStringLiteral("Z1"), false)) << "no stock";
        ASSERT_TRUE(form.DrugEntered(QStringLiteral("Y1"), false));
        EXPECT_EQ(FieldText(form.SQL_ZB, "YPMC"), u("阿莫西林胶囊"));
        EXPECT_EQ(FieldText(form.SQL_ZB, "CB"), QStringLiteral("A"));
        QStringList items;
        for (int i = 0; i < form.ComboBox_SCPH->count(); ++i)
            items << form.ComboBox_SCPH->itemText(i);
        // One entry per stock row, in warehouse order: P1 and P2 from 0101, then P1 from 0102 and
        // from 0103. The same batch name may therefore appear more than once.
        EXPECT_EQ(items, (QStringList{"P1", "P2", "P1", "P1"}));
        EXPECT_TRUE(form.ComboBox_SCPH->isEnabled());
        form.BatchEntered(QStringLiteral("P2"));
        EXPECT_EQ(FieldText(form.SQL_ZB, "SCPH"), QStringLiteral("P2"));
        // The quantity follows the batch: 4 is what was seeded for P2 in 0101.
        EXPECT_EQ(FieldNumber(form.SQL_ZB, "SL"), 4);
        form.ComboBox_TSYY->setEditText(u("质量问题"));
        responder.expectMessage(u("审核通过成功！"), ui::Answer::Ok);
        // Nothing was saved before this call, yet the notice is read from its table below, so
        // auditing from the form also stores it.
        ASSERT_TRUE(form.AuditWorker(AuditDirection::Audit));
        // The number is copied out because the form ends with this block.
        number = FieldText(form.SQL_ZB, "ID");
        EXPECT_FALSE(form.btYP->isEnabled()) << "an audited notice is locked";
    }
    EXPECT_EQ(stopped(), QStringList{"01/0101/Y1/P2"});
    EXPECT_EQ(field(StopNotice(), number, "TSYY"), u("质量问题"));
    EXPECT_EQ(field(StopNotice(), number, "JBRMC"), Session().OperatorName);
    EXPECT_EQ(field(StopNotice(), number, "GHQY"), u("康宁医药"));

    NoticeForm release(ReleaseNotice(), nullptr);
    ASSERT_TRUE(release.DrugEntered(QStringLiteral("Y1"), true));
    EXPECT_EQ(release.ComboBox_SCPH->count(), 1);
    // With a single batch on offer it is filled in at once; BatchEntered was not called.
    EXPECT_EQ(FieldText(release.SQL_ZB, "SCPH"), QStringLiteral("P2"));
    responder.expectMessage(u("审核通过成功！"), ui::Answer::Ok);
    ASSERT_TRUE(release.AuditWorker(AuditDirection::Audit));
    EXPECT_EQ(stopped(), QStringList());

    // The shipped template prints the notice's header.
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder())
                                .dir()
                                .filePath(u("PrintFormatGSP/药品解除停售通知单/JTTZD.frf"));
    const report::LaidOutReport printed = release.LayOutPrint(report::ReportTemplate::fromFile(shipped));
    // Fatal, because the next line reads the first page.
    ASSERT_FALSE(printed.pages.empty());
    const auto batches = printed.pages[0].findAll(QStringLiteral("SCPH"));
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]->text, QStringLiteral("P2"));
}

// The list reads the period's notices with their drugs; its delete needs the kind's right and
// keeps an audited notice.
TEST_P(NoticeTest, TheListShowsTheNoticesAndGuardsItsDelete)
{
    DocumentEngine &audited = notice(StopNotice(), "Y1", "P1");
    ASSERT_TRUE(post(audited, AuditDirection::Audit).done());
    const QString pending = notice(StopNotice(), "Y1", "P2").number();
    // A notice of the other kind, which must not appear in the list: the count expected below is
    // 2, not 3.
    notice(ReleaseNotice(), "Y1", "P1");

    ScriptedResponder responder;
    TFormGSP_TSTZ_List list;
    list.tbHZClick();
    ASSERT_EQ(list.Rows().RecordCount(), 2);
    EXPECT_NE(list.Rows().FindField(QStringLiteral("TSYY")), nullptr);
    EXPECT_EQ(FieldText(list.Rows(), "SHR"), Session().OperatorName) << "the audited notice first";

    ASSERT_TRUE(list.Rows().Locate(QStringLiteral("ID"), {audited.number()}));
    // The question comes before the refusal, so the audited state is looked at only after the
    // operator has confirmed.
    responder.expectMessage(u("您确信要删除当前行吗?"), ui::Answer::Yes);
    responder.expectMessage(kAuditedNoticeRefusal, ui::Answer::Ok);
    list.tbDeleteClick();

    loginAs(QStringLiteral("0001"), QString(), u("张三"), QStringLiteral("zhang"));
    // Cleared after the login, so that the new operator holds no document rights.
    Session().DocRights.clear();
    ASSERT_TRUE(list.Rows().Locate(QStringLiteral("ID"), {pending}));
    // No confirmation is queued here: the right is checked before the question is asked.
    responder.expectMessage(u("删除权"), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
    list.tbDeleteClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_TSTZD")).toInt(), 2);

    Session().DocRights = QStringLiteral("TSTZD3");
    responder.expectMessage(u("您确信要删除当前行吗?"), ui::Answer::Yes);
    // The refused attempt left the list on the pending row, so no new search is needed.
    list.tbDeleteClick();
    // The notice that remains is the audited one.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_TSTZD")).toInt(), 1);
    // Without the kind's export right nothing is exported.
    responder.expectMessage(u("导出权"), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
    list.ExportButton()->click();
}

// Tests written with TEST_P run only when their suite is instantiated, so this line is what makes
// the ones above run.
LUMORA_INSTANTIATE_ENGINES(NoticeTest);

} // namespace
} // namespace lumora::gsp
