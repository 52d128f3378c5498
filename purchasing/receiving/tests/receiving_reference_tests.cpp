/*
 * Checks how a receiving note is filled from other documents: orders, acceptances, earlier notes,
 * and bills fetched from two outside services. The scripted picker chooses a document, the form
 * copies its lines and cites it in the header, and the save marks the source as taken in its YY
 * column. Dropping the citation or deleting the note gives the mark back. Both services are played
 * by one loopback server whose answerer a test or fixture sets before the bill is fetched.
 * Expected dialogs have to be queued before the menu handler is called.
 */
#include "purchasing/receiving/receiving_note.h"
#include "purchasing/distributor/tests/distributor_fixture.h"
#include "purchasing/receiving/tests/receiving_fixture.h"

#include "core/forms/form_routines.h"
#include "core/lists/lookups.h"
#include "core/trade/supervision.h"
#include "forms/lists/settlement_history.h"
#include "purchasing/distributor/upstream_bill_pickers.h"

#include <QAction>
#include <QDialog>
#include <QComboBox>
#include <QCheckBox>
#include <QDateEdit>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSet>
#include <QTextEdit>
#include <QToolButton>

using namespace lumora;
using namespace lumora::purchasing;
using namespace lumora::documents;
using lumora::purchasing::testing::httpOk;
using lumora::purchasing::testing::json;
using lumora::purchasing::testing::Received;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

using Source = TFormCG_RKD::DocumentSource;

// Holds the source documents, the loopback server and the helpers shared by the reference tests
// and the upstream bill tests derived from it.
class ReceivingReferenceTest : public purchasing::testing::ReceivingTest
{
protected:
    // Nothing may be inserted or redirected if the base set-up skipped or failed, hence the early
    // return.
    void SetUp() override
    {
        ReceivingTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Settings().DefaultSupplier = QStringLiteral("G01");
        core::Settings().DefaultSettlement = QStringLiteral("1");
        core::Settings().ShowSuccessPrompt = false;
        core::Settings().DrugCodeServerAddr = QStringLiteral("127.0.0.1");
        // Both services are pointed at the same local server, and short timeouts keep an
        // unanswered request from holding up the run.
        core::SetSupervisionServicePortForTests(peer.port());
        core::SetSupervisionTimeout(purchasing::testing::kTestTimeoutMs);
        SetDistributorPortForTests(peer.port());
        SetDistributorTimeout(purchasing::testing::kTestTimeoutMs);
        core::Settings().DistributorServerAddr = QStringLiteral("127.0.0.1");
        // An audited order of 30 Y1 at 1.50 and 10% off, and an audited acceptance of Y2.
        document("DHD", "D1", {});
        insert(QStringLiteral("DHD_MX"), {{"ID", "D1"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y1"}, {"YPMC", "阿莫西林胶囊"},
                                          {"SL", 30}, {"YDSL", 0}, {"WDSL", 30}, {"YJ", 1.5}, {"YJ_HS", 1.5},
                                          {"ZK", 90}, {"DJ", 1.35}, {"DJ_HS", 1.35}, {"RT", 0}, {"CB", "M"}});
        // A second order of the same supplier, so that a note can give up D1 and take another one.
        document("DHD", "D2", {});
        insert(QStringLiteral("DHD_MX"), {{"ID", "D2"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y3"}, {"SL", 5}, {"YDSL", 0},
                                          {"WDSL", 5}, {"YJ", 1}, {"ZK", 100}, {"DJ", 1}, {"RT", 0}, {"CB", "M"}});
        document("YSD", "A1", {});
        // Ten were delivered but only eight accepted (HGSL), so a fill that copied the wrong
        // column would show 10 instead of 8.
        insert(QStringLiteral("YSD_MX"),
               {{"ID", "A1"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y2"}, {"YPMC", "胰岛素注射液"}, {"SCPH", "B7"},
                {"SCRQ", day(1)}, {"YXQZ", QDateTime(QDate(2028, 12, 1), QTime(0, 0))}, {"YXQX", 730}, {"SL", 10},
                {"HGSL", 8}, {"YJ", 2}, {"ZK", 100}, {"DJ", 2}, {"DJ_HS", 2}, {"RT", 0}, {"CB", "A"}, {"PFJ", 5},
                {"LSJ", 6}, {"HYJ", 5.5}});
    }

    // Ports, timeouts and the service address are process-wide and would otherwise reach the next
    // test. They are reset before the base fixture is taken down.
    void TearDown() override
    {
        core::SetSupervisionServicePortForTests(0);
        core::SetSupervisionTimeout(0);
        SetDistributorServiceUrl({});
        SetDistributorPortForTests(0);
        SetDistributorTimeout(0);
        ReceivingTest::TearDown();
    }

    // Inserts an audited header of G01 dated with day(21). Inserting an existing key into a
    // QVariantMap replaces it, so a value in extra overrides the default of the same name.
    void document(const char *kind, const char *id, const QVariantMap &extra)
    {
        QVariantMap row{{"ID", QString::fromLatin1(id)}, {"RQ", day(21)}, {"SH", "T"}, {"DWBM", "G01"},
                        {"DWMC", "康宁医药"}, {"BMBM", "01"}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QLatin1String(kind) + QStringLiteral("_ZB"), row);
    }

    // The document picker answered with `number` chosen, or closed without a choice.
    static void pick(ScriptedResponder &responder, const QString &number)
    {
        // The callback runs later, when the dialog opens and pick has returned, so the number is
        // captured by value. The cast relies on the class name given here.
        responder.expectDialog(QStringLiteral("TFormCX_CKDJ"), [number](QDialog &d) {
            auto &picker = static_cast<forms::TFormCX_CKDJ &>(d);
            // The range must include the documents' own date, or the search would not list them.
            picker.DateEdit1->setDate(QDate(2026, 12, 1));
            picker.DateEdit2->setDate(QDate(2026, 12, 31));
            picker.btSearchClick();
            // Locate also moves the picker to the row found, and btOKClick then takes that current
            // row. An empty or unknown number closes the picker without a choice.
            if (number.isEmpty() || !picker.Rows().Locate(QStringLiteral("ID"), {number}))
                return int(QDialog::Rejected);
            picker.btOKClick();
            return picker.result();
        });
    }

    // Reads the mark of a source header. The tests meet three states: empty for a document never
    // cited, T while a saved note cites it, and F once it has been given back. A table name can't
    // be a bound parameter, so it is put into the text.
    QString cited(const char *table, const QString &id)
    {
        return text(QStringLiteral("select YY from %1 where ID=?").arg(QLatin1String(table)), {id});
    }

    // Reads the current line only; move SQL_MX to the wanted record first.
    static QString line(TFormCG_RKD &form, const char *field)
    {
        return form.SQL_MX.FieldByName(QLatin1String(field)).AsString();
    }
    static double figure(TFormCG_RKD &form, const char *field)
    {
        return form.SQL_MX.FieldByName(QLatin1String(field)).AsFloat();
    }

    // Queues the success message and requires the save to succeed, so a test can go on to the
    // marks without checking that again.
    static void save(TFormCG_RKD &form, ScriptedResponder &responder)
    {
        responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
        EXPECT_TRUE(form.Save(SaveMode::Button));
    }

    // A new note whose header cites `column` = `value`, saved through the engine.
    Outcome saveCiting(const QVariantMap &citations)
    {
        // The document is opened and created under a new number, and it is left open on return.
        // The caller can correct it and save again, or must close it.
        const QString number = core::NewDocumentNumber(kReceivingKind);
        note().open(number);
        note().create(number);
        for (const auto &[column, value] :
             QList<std::pair<QString, QVariant>>{{"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"BMBM", "01"},
                                                 {"JBRBM", "0000"}, {"JSFSBM", "1"}, {"JSFSMC", "现金"}})
            header().FieldByName(column).SetValue(value);
        // Applied after the defaults, so a citation map may also replace one of them.
        for (auto it = citations.cbegin(); it != citations.cend(); ++it)
            header().FieldByName(it.key()).SetValue(it.value());
        // Header and line edits are posted to their datasets before the save collects them.
        header().Post();
        lines().Append();
        note().numberNewLine(100);
        for (const auto &[column, value] : QList<std::pair<QString, QVariant>>{
                 {"YPBM", "Y1"}, {"SL", 1}, {"DJ", 1}, {"JE", 1}, {"HJ", 1}, {"CB", "M"}, {"CKBM", "0101"}})
            lines().FieldByName(column).SetValue(value);
        lines().Post();
        return note().save(SaveMode::Button);
    }

    // One server per test, as a member of the fixture, so it is listening before SetUp asks for
    // its port.
    lumora::testing::LoopbackHttpServer peer;
};

// Follows an order from the menu to the audit: choosing copies its open quantity, saving marks it
// as taken, and auditing moves the quantity from open to received.
TEST_P(ReceivingReferenceTest, AnOrdersOpenQuantityAndPricesComeInAndItsAuditReceivesThem)
{
    ScriptedResponder responder;
    TFormCG_RKD form;
    EXPECT_FALSE(form.tbCK->isEnabled()) << "no document is open";
    form.tbADDClick();
    EXPECT_TRUE(form.tbCK->isEnabled());
    QStringList captions;
    for (QAction *action : form.PopupMenu1->actions())
        captions << action->text();
    // The order of the items matters beyond the captions: other checks reach them by position, 0
    // for the order and 3 for the distributor's bill.
    EXPECT_EQ(captions, (QStringList{QStringLiteral("采购订货单(&D)"), QStringLiteral("采购验收单(&C)"),
                                     QStringLiteral("采购入库单(&R)"), QStringLiteral("时空软件上游企业出库单(&S)"),
                                     QStringLiteral("电子监管网上游企业出库单(&U)")}));

    pick(responder, QStringLiteral("D1"));
    form.PopupMenu1->actions().at(0)->trigger();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 1) << "the new note's empty line takes the order's line";
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ID_DHD")).AsString(), QStringLiteral("D1"));
    EXPECT_EQ(line(form, "YPBM"), QStringLiteral("Y1"));
    EXPECT_DOUBLE_EQ(figure(form, "SL"), 30);
    EXPECT_DOUBLE_EQ(figure(form, "ZK"), 90);
    EXPECT_DOUBLE_EQ(figure(form, "DJ"), 1.35);
    // The discounted price counts, not the list price: 1.50 × 90% = 1.35, and 30 × 1.35 = 40.5.
    EXPECT_DOUBLE_EQ(figure(form, "JE"), 40.5);
    EXPECT_DOUBLE_EQ(figure(form, "PFJ"), 2) << "the drug's sale prices";
    EXPECT_EQ(line(form, "CKBM"), QStringLiteral("0101"));
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZHJ")).AsFloat(), 40.5);
    EXPECT_TRUE(form.SalePricesMarked());
    EXPECT_TRUE(cited("DHD_ZB", QStringLiteral("D1")).isEmpty()) << "choosing alone takes no mark";

    save(form, responder);
    EXPECT_EQ(cited("DHD_ZB", QStringLiteral("D1")), QStringLiteral("T"));
    EXPECT_TRUE(form.AuditWorker(AuditDirection::Audit));
    // The audit shifts the whole line: YDSL goes from 0 to 30 and WDSL from 30 to 0.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select YDSL from DHD_MX where ID='D1'")), 30);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select WDSL from DHD_MX where ID='D1'")), 0);
    EXPECT_FALSE(form.tbCK->isEnabled()) << "an audited note takes no reference";
}

// Follows the mark of D1 and then D2 through closing unsaved, saving twice, a rival note, dropping
// the citation and deleting the note.
TEST_P(ReceivingReferenceTest, TheOrdersMarkFollowsTheNotesSaveAndDelete)
{
    ScriptedResponder responder;
    // Held by pointer so that the closed form can be replaced by a fresh one in the middle of the
    // test.
    auto form = std::make_unique<TFormCG_RKD>();
    form->tbADDClick();
    pick(responder, QStringLiteral("D1"));
    form->PopupMenu1_DHDClick(Source::Order);
    // Closed unsaved: the order is still free for the next note.
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::Yes);
    form->close();
    form = std::make_unique<TFormCG_RKD>();
    form->tbADDClick();
    pick(responder, QStringLiteral("D1"));
    form->PopupMenu1_DHDClick(Source::Order);
    ASSERT_EQ(form->SQL_ZB.FieldByName(QStringLiteral("ID_DHD")).AsString(), QStringLiteral("D1"));
    save(*form, responder);
    EXPECT_EQ(cited("DHD_ZB", QStringLiteral("D1")), QStringLiteral("T"));
    // A second save of the same citation keeps it.
    save(*form, responder);
    EXPECT_EQ(cited("DHD_ZB", QStringLiteral("D1")), QStringLiteral("T"));

    // Another note citing the taken order is refused whole.
    const Outcome refused = saveCiting({{"ID_DHD", "D1"}});
    EXPECT_EQ(refused.status, Outcome::Status::Refused);
    EXPECT_EQ(refused.text, QStringLiteral("该单据已被其他单据引用，请重新选择！"));
    // Refused whole means that no header row was left behind under the new number.
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB where ID=?"), {note().number()}), 0);
    note().close();

    // Nothing chosen drops the citation; the save gives the mark back. Another order then takes it.
    pick(responder, QString());
    // The picker closes without a choice, which empties the citation on the form. The table
    // changes only with the save that follows.
    form->PopupMenu1_DHDClick(Source::Order);
    EXPECT_TRUE(form->SQL_ZB.FieldByName(QStringLiteral("ID_DHD")).AsString().isEmpty());
    save(*form, responder);
    // The mark given back is F, not empty, so a check for a free order has to accept both.
    EXPECT_EQ(cited("DHD_ZB", QStringLiteral("D1")), QStringLiteral("F"));
    pick(responder, QStringLiteral("D2"));
    form->PopupMenu1_DHDClick(Source::Order);
    save(*form, responder);
    EXPECT_EQ(cited("DHD_ZB", QStringLiteral("D2")), QStringLiteral("T"));

    responder.expectMessage(QStringLiteral("您确信要删除该单吗?"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("删除成功！"), ui::Answer::Ok);
    form->tbDeleteClick();
    EXPECT_EQ(cited("DHD_ZB", QStringLiteral("D2")), QStringLiteral("F"));
    form->close();
}

// Two documents are cited and updating the second is made to fail. The mark on the order and the
// note itself must then both be missing.
TEST_P(ReceivingReferenceTest, AFailedSaveLeavesTheCitedMarksAsTheyWere)
{
    refuseUpdates(QStringLiteral("YSD_ZB"), QStringLiteral("ID"), QStringLiteral("A1"));
    const Outcome failed = saveCiting({{"ID_DHD", "D1"}, {"ID_YSD", "A1"}});
    EXPECT_EQ(failed.status, Outcome::Status::Failed);
    EXPECT_TRUE(cited("DHD_ZB", QStringLiteral("D1")).isEmpty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB")), 0);
    // The document stays as edited and saves once the acceptance is no longer cited.
    header().FieldByName(QStringLiteral("ID_YSD")).Clear();
    // The cleared citation is posted before the second save, on the same open document and under
    // the same number.
    header().Post();
    EXPECT_TRUE(note().save(SaveMode::Button).done());
    EXPECT_EQ(cited("DHD_ZB", QStringLiteral("D1")), QStringLiteral("T"));
}

// An acceptance is what the strict rule asks for: typing a drug is refused before it is referenced
// and allowed afterwards.
TEST_P(ReceivingReferenceTest, AnAcceptanceBringsItsBatchesAndPricesAndOpensEntryUnderStrictGsp)
{
    ScriptedResponder responder;
    TFormCG_RKD form;
    form.tbADDClick();
    // Switched on only after the new note is open, so the default supplier is not refused by the
    // same rule and the test stays with the lines.
    core::Settings().StrictGspFlow = true;
    const QString locked = QStringLiteral("根据GSP要求，必须先验收才能入库！");
    responder.expectMessage(locked, ui::Answer::Ok, MatchMode::Contains);
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
    EXPECT_TRUE(line(form, "YPBM").isEmpty());

    pick(responder, QStringLiteral("A1"));
    form.PopupMenu1_DHDClick(Source::Acceptance);
    EXPECT_TRUE(form.ReferenceUsed());
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ID_YSD")).AsString(), QStringLiteral("A1"));
    EXPECT_EQ(line(form, "YPBM"), QStringLiteral("Y2"));
    EXPECT_EQ(line(form, "SCPH"), QStringLiteral("B7"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("SCRQ")).AsDateTime().date(), QDate(2026, 12, 1));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2028, 12, 1));
    EXPECT_DOUBLE_EQ(figure(form, "SL"), 8) << "the accepted quantity";
    // 8 × 2 = 16, worked out from the accepted quantity and not from the 10 delivered.
    EXPECT_DOUBLE_EQ(figure(form, "JE"), 16);
    // The three sale prices come from the acceptance line, unlike those of an order, which are
    // taken from the drug.
    EXPECT_DOUBLE_EQ(figure(form, "PFJ"), 5);
    EXPECT_DOUBLE_EQ(figure(form, "LSJ"), 6);
    EXPECT_DOUBLE_EQ(figure(form, "HYJ"), 5.5);
    EXPECT_EQ(line(form, "JG"), QStringLiteral("T"));

    // More drugs by hand now, each on its own line after the referenced one.
    form.SQL_MX.Append();
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
    EXPECT_EQ(line(form, "YPBM"), QStringLiteral("Y1"));
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
    save(form, responder);
    EXPECT_EQ(cited("YSD_ZB", QStringLiteral("A1")), QStringLiteral("T"));

    // Another number forgets the reference.
    form.Edit_ID->setText(QStringLiteral("X1"));
    EXPECT_FALSE(form.ReferenceUsed());
}

// Two rules in one test: no reference without a department, and citing an earlier note clears the
// order cited before while the lines already filled in stay.
TEST_P(ReceivingReferenceTest, AReferenceNeedsADepartmentAndAnEarlierNoteDropsTheOrder)
{
    const QString earlier = saveNewNote({{.drug = QStringLiteral("Y3"), .quantity = 4, .price = 2.5}});
    note().close();
    // The audit flag is set straight in the table, so the earlier note can be picked without its
    // stock ever being posted.
    conn().execute(QStringLiteral("update RKD_ZB set SH='T' where ID=?"), {earlier});
    ScriptedResponder responder;
    TFormCG_RKD form;
    form.tbADDClick();
    form.SQL_ZB.FieldByName(QStringLiteral("BMBM")).Clear();
    // Only this message is queued and no picker, so the department has to be checked before the
    // picker opens.
    responder.expectMessage(QStringLiteral("请先填写[部门]！"), ui::Answer::Ok, MatchMode::Contains);
    form.PopupMenu1_DHDClick(Source::Order);
    form.SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));

    pick(responder, QStringLiteral("D1"));
    form.PopupMenu1_DHDClick(Source::Order);
    pick(responder, earlier);
    form.PopupMenu1_DHDClick(Source::ReceivingNote);
    EXPECT_TRUE(form.SQL_ZB.FieldByName(QStringLiteral("ID_DHD")).AsString().isEmpty());
    // One line from D1 and one from the earlier note: the second fill adds to the first instead of
    // replacing it.
    ASSERT_EQ(form.SQL_MX.RecordCount(), 2);
    EXPECT_EQ(form.SQL_MX.RecNo(), 1) << "the first line is current after a fill";
    form.SQL_MX.Last();
    EXPECT_EQ(line(form, "YPBM"), QStringLiteral("Y3"));
    EXPECT_DOUBLE_EQ(figure(form, "SL"), 4);
    EXPECT_DOUBLE_EQ(figure(form, "DJ"), 2.5);
}

// The bill names its drugs by spid, which is matched to BM_YP.SKBM. Of three lines two have a
// match, and the third is passed over without stopping the fill.
TEST_P(ReceivingReferenceTest, ADistributorBillFillsLinesOfTheDrugsItMaps)
{
    main().execute(QStringLiteral("update BM_YP set SKBM='SK2' where BM='Y2'"));
    main().execute(QStringLiteral("update BM_YP set SKBM='SK1' where BM='Y1'"));
    main().execute(QStringLiteral("update BM_BM set DWBH='KH-7' where BM='01'"));
    const QJsonArray bills{QJsonObject{{"djbh", "CK1"}, {"rq", "2026-12-21"}}};
    const QJsonArray billLines{
        QJsonObject{{"spid", "SK2"}, {"pihao", "P9"}, {"baozhiqi", "2026-06-01"}, {"sxrq", "2028-06-01"},
                    {"shl", "12"}, {"dj", "3.5"}},
        QJsonObject{{"spid", "NOPE"}, {"shl", "1"}, {"dj", "1"}},
        QJsonObject{{"spid", "SK1"}, {"pihao", "P1"}, {"shl", "4"}, {"dj", "2"}},
    };
    // One answerer serves both requests and tells them apart by the table asked for: pf_ckhz gets
    // the bill list, anything else the lines. It refers to local arrays, so no request may come
    // after this test body ends.
    peer.answerer = [&](const Received &r) -> std::optional<QByteArray> {
        const QString table = purchasing::testing::requestOf(r).value("table").toString();
        return httpOk(json(table == QLatin1String("pf_ckhz") ? bills : billLines));
    };
    // Loads the service address, on which the menu item below depends.
    ASSERT_TRUE(LoadSKServerURL());
    ScriptedResponder responder;
    TFormCG_RKD form;
    form.tbADDClick();
    // The menu is never opened here, so its signal is raised by hand to have the items switched on
    // or off.
    form.PopupMenu1->aboutToShow();
    EXPECT_TRUE(form.PopupMenu1->actions().at(3)->isEnabled());
    responder.expectDialog(QStringLiteral("TFormCX_SK_CKD"), [](QDialog &d) {
        auto &picker = static_cast<TFormCX_SK_CKD &>(d);
        picker.tbHZClick();
        picker.btOKClick();
        return picker.result();
    });
    form.PopupMenu1_SK_CKDClick();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 2) << "the unknown spid is passed over";
    EXPECT_EQ(line(form, "YPBM"), QStringLiteral("Y2"));
    EXPECT_EQ(line(form, "SCPH"), QStringLiteral("P9"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2028, 6, 1));
    EXPECT_DOUBLE_EQ(figure(form, "SL"), 12);
    EXPECT_DOUBLE_EQ(figure(form, "DJ"), 3.5);
    // 12 × 3.5 = 42, and 4 × 2 = 8 for the second line, which makes the header total of 50.
    EXPECT_DOUBLE_EQ(figure(form, "JE"), 42);
    // The bill carries no sale price, so this one does not come from it.
    EXPECT_DOUBLE_EQ(figure(form, "LSJ"), 3);
    form.SQL_MX.Next();
    EXPECT_EQ(line(form, "YPBM"), QStringLiteral("Y1"));
    EXPECT_TRUE(line(form, "SCPH").isEmpty()) << "Y1 keeps no batches";
    EXPECT_DOUBLE_EQ(figure(form, "JE"), 8);
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZHJ")).AsFloat(), 50);
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("G01"));

    // A reply that is no array changes nothing.
    EXPECT_FALSE(form.FillDistributorBill(QStringLiteral("{\"rows\":[]}"), {}));
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);

    // Without an address the item is off.
    SetDistributorServiceUrl({});
    form.PopupMenu1->aboutToShow();
    EXPECT_FALSE(form.PopupMenu1->actions().at(3)->isEnabled());
}

// Adds what the regulator's bill needs: drugs with an ID that their codes begin with, suppliers
// with an enterprise number, and a server that answers both requests. It is a suite of its own, so
// the tests of the base fixture are not repeated in it.
class UpstreamBillTest : public ReceivingReferenceTest
{
protected:
    void SetUp() override
    {
        ReceivingReferenceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The first seven characters of a code are matched to this ID: 81000010000001 begins with
        // 8100001 and so belongs to Y1.
        main().execute(QStringLiteral("update BM_YP set ID='8100001' where BM='Y1'"));
        main().execute(QStringLiteral("update BM_YP set ID='8200002' where BM='Y2'"));
        main().execute(QStringLiteral("update BM_WLDW set DWBH='ENT-1' where BM='G01'"));
        // The sender named in the bill, known here by the number E-9. After a fill the note's
        // supplier changes from G01 to this one.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G02"}, {"MC", "华康药业"}, {"DWLX", 1}, {"QY_FLAG", "T"},
                                           {"DWBH", "E-9"}});
        // Reads the codes member when a request arrives, not when the lambda is made, so a test
        // may set or change the list between two fills.
        peer.answerer = [this](const Received &r) -> std::optional<QByteArray> {
            const QJsonObject request = purchasing::testing::requestOf(r);
            const bool list = request.value("action").toString() == QLatin1String("Get_UperEntChkOutList");
            // Only the list request tells which enterprise was asked for, so the later request for
            // codes must not overwrite the number kept.
            if (list)
                shippingEnterprise = request.value("shippingEntId").toString();
            const QJsonArray bills{QJsonObject{{"billType", "101"}, {"billId", "B-1"}, {"storeInOutDate", "2026-12-21"},
                                               {"entStoreInoutId", "CK-1"}, {"entSendName", "华康药业"},
                                               {"refEntId", "E-9"}}};
            // The payload is JSON packed as a string into the message field, so the receiver has
            // to parse twice.
            return httpOk(json(QJsonObject{{"code", 0}, {"message", QString::fromUtf8(json(list ? bills : codes))}}));
        };
    }

    // Builds one code record. Name and dates are the same pattern throughout, so only the code and
    // its batch set records apart.
    static QJsonObject code(const char *value, const char *batch = "PH1")
    {
        return QJsonObject{{"code", value}, {"prodName", QStringLiteral("品名") + QLatin1String(value)},
                           {"produceBatchNo", batch}, {"produceDate", "2026-01-01"}, {"validEndDate", "2027-12-31"}};
    }

    // The bill picker answered with the exchange's one bill; `then` expects what follows it.
    void takeBill(TFormCG_RKD &form, ScriptedResponder &responder, const std::function<void()> &then = {})
    {
        // Expectations are answered in order: the picker comes first, then whatever the callback
        // queues, and only then is the handler run.
        responder.expectDialog(QStringLiteral("TFormCX_UperBill"), [](QDialog &d) {
            auto &picker = static_cast<TFormCX_UperBill &>(d);
            picker.tbHZClick();
            picker.btOKClick();
            return picker.result();
        });
        if (then)
            then();
        form.PopupMenu1_UP_CKDClick();
    }

    // Shared with the answerer: a test fills codes before a bill is taken and reads
    // shippingEnterprise afterwards.
    QJsonArray codes;
    QString shippingEnterprise;
};

// Consecutive codes of one drug are gathered into one line, and the line's UID is written to each
// of its codes so the two can be matched later.
TEST_P(UpstreamBillTest, RunsOfOneDrugBecomeOneLineEachWithTheirLinkedCodes)
{
    codes = {code("81000010000001", "PA"), code("81000010000002"), code("81000010000003"),
             code("82000020000001", "PB"), code("82000020000002")};
    ScriptedResponder responder;
    TFormCG_RKD form;
    form.tbADDClick();
    takeBill(form, responder);
    EXPECT_EQ(shippingEnterprise, QStringLiteral("ENT-1")) << "the supplier's number at the regulator";
    ASSERT_EQ(form.SQL_MX.RecordCount(), 2);
    EXPECT_EQ(line(form, "YPBM"), QStringLiteral("Y1"));
    EXPECT_DOUBLE_EQ(figure(form, "SL"), 3);
    // Three codes at a price of 1 make 3.
    EXPECT_DOUBLE_EQ(figure(form, "JE"), 3) << "no last price: the drug's JJ";
    const QString first = line(form, "UID");
    form.SQL_MX.Next();
    EXPECT_EQ(line(form, "YPBM"), QStringLiteral("Y2"));
    EXPECT_DOUBLE_EQ(figure(form, "SL"), 2);
    // The second code of this run has batch PH1, so the batch is taken from the first code and a
    // change within the run starts no new line.
    EXPECT_EQ(line(form, "SCPH"), QStringLiteral("PB")) << "the batch of the run's first code";
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2027, 12, 31));
    const QString second = line(form, "UID");
    EXPECT_EQ(first.size(), 10);
    // The last four characters are the same for both lines here, so the difference between them
    // lies in the first six.
    EXPECT_EQ(first.right(4), QStringLiteral("0000"));
    EXPECT_NE(first, second);

    db::Dataset &rows = form.SQL_JG_JGDTB;
    ASSERT_EQ(rows.RecordCount(), 5);
    QStringList links;
    // The codes keep the bill's order, which the list of links below depends on: three of the
    // first line, then two of the second.
    for (rows.First(); !rows.Eof(); rows.Next()) {
        links << rows.FieldByName(QStringLiteral("UID")).AsString();
        EXPECT_EQ(rows.FieldByName(QStringLiteral("DJLX")).AsString(), QStringLiteral("RKD"));
        EXPECT_EQ(rows.FieldByName(QStringLiteral("ZT")).AsString(), QStringLiteral("1"));
    }
    EXPECT_EQ(links, (QStringList{first, first, first, second, second}));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("G02"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("DWMC")).AsString(), QStringLiteral("华康药业"));

    // The same bill again adds no code twice; new codes get links of their own.
    codes.prepend(code("81000010000009"));
    takeBill(form, responder);
    // Five known codes and one new one leave 6 rows. The new code is for Y1, which already has a
    // line, yet it gets a third line with its own UID.
    EXPECT_EQ(rows.RecordCount(), 6);
    EXPECT_EQ(form.SQL_MX.RecordCount(), 3);
    QSet<QString> distinct;
    for (form.SQL_MX.First(); !form.SQL_MX.Eof(); form.SQL_MX.Next())
        distinct.insert(line(form, "UID"));
    EXPECT_EQ(distinct.size(), 3);

    save(form, responder);
    // Saving the note also writes its codes, tied to it by its number in DJID.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JG_JGDTB where DJID=?"), {form.Edit_ID->text()}), 6);
}

// Known and unknown codes alternate. Lines stop at the first unknown one, while the message still
// names both unknown codes.
TEST_P(UpstreamBillTest, ACodeWithoutADrugStopsTheFillAndIsListed)
{
    codes = {code("81000010000001"), code("99999990000001"), code("81000010000002"), code("99999990000002")};
    ScriptedResponder responder;
    TFormCG_RKD form;
    form.tbADDClick();
    QString listed;
    takeBill(form, responder, [&] {
        // Queued through the callback, so this dialog is expected after the picker, in the order
        // the form shows them.
        responder.expectDialog(QStringLiteral("TFormShowMessage"), [&listed](QDialog &d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("提示："));
            auto &dialog = static_cast<core::TFormShowMessage &>(d);
            EXPECT_EQ(dialog.Prompt()->text(), QStringLiteral("未在[药品资料]中找到以下电子监管码对应的药品信息："));
            listed = dialog.Body()->toPlainText();
            return int(QDialog::Accepted);
        });
    });
    // Only the code before the first unknown one was taken. The third code has a drug, but it
    // comes after the stop, so it is neither filled in nor listed.
    ASSERT_EQ(form.SQL_MX.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(figure(form, "SL"), 1);
    EXPECT_EQ(form.SQL_JG_JGDTB.RecordCount(), 1);
    EXPECT_TRUE(listed.contains(QStringLiteral("电子监管码：99999990000001")));
    EXPECT_TRUE(listed.contains(QStringLiteral("药品信息：品名99999990000002")));
    EXPECT_FALSE(listed.contains(QStringLiteral("81000010000002")));

    // A reply that is no array changes nothing.
    EXPECT_FALSE(form.FillUpstreamCodes(QStringLiteral("not json"), QStringLiteral("E-9"), {.keepCodes = true}));
    EXPECT_EQ(form.SQL_MX.RecordCount(), 1);
}

// Each suite needs its own instantiation. The derived fixture does not take over the one of its
// base.
LUMORA_INSTANTIATE_ENGINES(ReceivingReferenceTest);
LUMORA_INSTANTIATE_ENGINES(UpstreamBillTest);

} // namespace
