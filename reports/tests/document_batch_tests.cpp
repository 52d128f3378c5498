/*
 * Checks the finder's button that audits all listed documents, and RunDocumentBatch, which hands
 * the rows to an opener one after the other. The fixture stores real notes and orders, on() lists
 * one kind in the finder, and the tests then compare the SH state and the stock in the database.
 * Several tests pass their own opener to record the order, to throw, or to let a second connection
 * step in. Expected messages are registered with the responder before the call that raises them.
 * The success prompt setting is shared state that a batch switches off and must restore.
 */
#include "reports/finder/document_batch.h"
#include "reports/finder/document_finder.h"

#include "core/forms/form_commands.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"
#include "purchasing/order/order_form.h"
#include "purchasing/order/order_hooks.h"
#include "purchasing/receiving/receiving_note.h"
#include "purchasing/receiving/tests/receiving_fixture.h"
#include "sales/kinds.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <memory>
#include <stdexcept>

namespace lumora::reports {
namespace {

using ::lumora::testing::ScriptedResponder;
using purchasing::testing::LineRow;

const QString kAuditQuestion = QStringLiteral("您确信要执行全部审核通过吗?");

class BatchTest : public purchasing::testing::ReceivingTest
{
protected:
    void SetUp() override
    {
        ReceivingTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        sales::RegisterSalesKinds();
    }

    // Members would otherwise live until the fixture object is destroyed, which googletest does
    // after TearDown. The finder, the forms and the order engine work on the base fixture's
    // database, so they go before it.
    void TearDown() override
    {
        m_finder.reset();
        delete core::FormInstance<purchasing::TFormCG_RKD>().data();
        delete core::FormInstance<purchasing::TFormCG_DHD>().data();
        m_order.reset();
        ReceivingTest::TearDown();
    }

    // Makes the finder on first use and keeps it, so a reference from an earlier call stays valid
    // and shows the newly chosen kind. The search comes last because it depends on kind and
    // period.
    TFormCX_FindDJ &on(const char *table)
    {
        if (!m_finder)
            m_finder = std::make_unique<TFormCX_FindDJ>();
        EXPECT_TRUE(m_finder->SelectKind(QString::fromLatin1(table)));
        m_finder->Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
        m_finder->tbHZClick();
        return *m_finder;
    }

    // A note as its form stores it: the receipt kind filled in ("0"), which the form's header
    // otherwise fills on its own after a refused audit and then asks to keep.
    QString savedNote(const QList<LineRow> &noteLines)
    {
        const QString id = saveNewNote(noteLines);
        conn().execute(QStringLiteral("update RKD_ZB set PJLX=? where ID=?"), {QStringLiteral("0"), id});
        return id;
    }

    // A table name cannot be bound as a parameter, so it is put into the statement's text, while
    // the number is bound. The result is T for an audited document and F for an unaudited one.
    QString state(const char *table, const QString &id)
    {
        return text(QStringLiteral("select SH from %1 where ID=?").arg(QLatin1String(table)), {id});
    }

    // A purchase order saved through its engine.
    QString savedOrder()
    {
        m_order = std::make_unique<documents::DocumentEngine>(purchasing::PurchasingKind(purchasing::kOrderKind), main());
        documents::DocumentEngine &e = *m_order;
        const QString number = core::NewDocumentNumber(purchasing::kOrderKind);
        e.open(number);
        e.create(number);
        const QVariantMap header{{"DWBM", "G01"},     {"DWMC", "康宁医药"}, {"BMBM", "01"}, {"BMMC", "总部"},
                                 {"JBRBM", "0000"},   {"JBRMC", "管理员"},  {"JSFSBM", "1"}, {"JSFSMC", "现金"},
                                 {"RQ", day(20)}};
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            e.header().FieldByName(it.key()).SetValue(it.value());
        e.header().Post();
        e.lines().Append();
        e.numberNewLine(100);
        const QVariantMap line{{"YPBM", "Y1"}, {"YPMC", "阿莫西林胶囊"}, {"SL", 10}, {"DJ", 2}, {"JE", 20},
                               {"YJ", 2},      {"YJ_HS", 2},             {"DJ_HS", 2}, {"ZK", 100}, {"RT", 0},
                               {"SE", 0},      {"HJ", 20},               {"CKBM", "0101"}, {"CB", "M"}};
        // Names that the line dataset does not have are skipped, whereas the header fields above
        // are all expected to exist.
        for (auto it = line.cbegin(); it != line.cend(); ++it)
            if (db::Field *f = e.lines().FindField(it.key()))
                f->SetValue(it.value());
        e.lines().Post();
        const documents::Outcome saved = e.save(documents::SaveMode::Button);
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and
        // this function returns the number.
        EXPECT_TRUE(saved.done()) << saved.text.toStdString();
        return number;
    }

    std::unique_ptr<TFormCX_FindDJ> m_finder;
    std::unique_ptr<documents::DocumentEngine> m_order;
};

// The button asks the same question for both kinds, but the order is turned away with one message
// and stays F, while the note becomes T and brings its 10 units into stock.
TEST_P(BatchTest, UnderStrictGspTheOrderWaitsForReviewAndTheNoteIsAudited)
{
    const QString order = savedOrder();
    const QString note = savedNote({{QStringLiteral("Y1"), 10, 2}});
    core::Settings().StrictGspFlow = true;
    ScriptedResponder responder;

    TFormCX_FindDJ &f = on("DHD_ZB");
    responder.expectMessage(kAuditQuestion, ui::Answer::Yes).withCaption(QStringLiteral("提示："));
    responder.expectMessage(QStringLiteral("根据GSP要求，该单据只能在审批中心审核！"), ui::Answer::Ok);
    f.btAuditALLClick();
    EXPECT_EQ(state("DHD_ZB", order), QStringLiteral("F"));

    on("RKD_ZB");
    responder.expectMessage(kAuditQuestion, ui::Answer::Yes);
    f.btAuditALLClick();
    EXPECT_EQ(state("RKD_ZB", note), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcsl, 10);
    EXPECT_TRUE(core::Settings().ShowSuccessPrompt);
    EXPECT_EQ(f.Rows().FieldByName(QStringLiteral("SHMC")).AsString(), QStringLiteral("已审核")) << "the list is run again";
}

TEST_P(BatchTest, NotesAreAuditedNewestFirstWithoutSuccessBoxesAndARefusalStays)
{
    const QString first = savedNote({{QStringLiteral("Y1"), 10, 2}});
    // The last date, 2026-12-20, is what makes the form refuse this note as expired, between two
    // notes that go through.
    LineRow expired{QStringLiteral("Y2"), 1, 30, QStringLiteral("B9"), QStringLiteral("A"), 730, {}, QDate(2026, 12, 20)};
    const QString second = savedNote({expired});
    const QString third = savedNote({{QStringLiteral("Y3"), 5, 1}});
    ScriptedResponder responder;
    TFormCX_FindDJ &f = on("RKD_ZB");

    // No: nothing happens.
    responder.expectMessage(kAuditQuestion, ui::Answer::No);
    f.btAuditALLClick();
    EXPECT_EQ(state("RKD_ZB", third), QStringLiteral("F"));

    // The walk itself, recorded on the way to the opener.
    QStringList order;
    bool quiet = true;
    // Wraps the real opener, so the notes are really audited while the number and the setting are
    // recorded at each call.
    const DocumentOpener recording = [&](QWidget *owner, const QString &kind, const QString &number,
                                         admin::OpenMode mode) {
        order << number;
        quiet = quiet && !core::Settings().ShowSuccessPrompt;
        return admin::OpenDocumentForm(owner, kind, number, mode);
    };
    QList<BatchRow> rows;
    for (const QString &id : {first, second, third})
        rows << BatchRow{id, QStringLiteral("F")};
    // Only the expired line's form speaks; no "审核通过成功！" box.
    responder.expectMessage(QStringLiteral("当前行的药品已过期！！"), ui::Answer::Ok);
    // The result counts the documents handed to the opener, not those audited: it is 3 although
    // the second note is refused. The rows go in oldest first and are opened from the end.
    EXPECT_EQ(RunDocumentBatch(&f, QStringLiteral("RKD_ZB"), rows, admin::OpenMode::Audit, recording), 3);
    EXPECT_EQ(order, (QStringList{third, second, first}));
    EXPECT_TRUE(quiet);
    EXPECT_TRUE(core::Settings().ShowSuccessPrompt);
    EXPECT_EQ(state("RKD_ZB", first), QStringLiteral("T"));
    EXPECT_EQ(state("RKD_ZB", second), QStringLiteral("F"));
    EXPECT_EQ(state("RKD_ZB", third), QStringLiteral("T"));

    // Cancelling takes only the audited ones.
    order.clear();
    // The state that decides is the one in the row. The second note has F and is passed over,
    // which leaves 2 to open, and cancelling the first takes its 10 units out of stock again.
    rows = {{first, QStringLiteral("T")}, {second, QStringLiteral("F")}, {third, QStringLiteral("T")}};
    EXPECT_EQ(RunDocumentBatch(&f, QStringLiteral("RKD_ZB"), rows, admin::OpenMode::Cancel, recording), 2);
    EXPECT_EQ(order, (QStringList{third, first}));
    EXPECT_EQ(state("RKD_ZB", first), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcsl, 0);
}

// The exception leaves the batch at the first call, so the other row is not opened and calls stays
// 1. The setting must be back on after the throw, or later audits would run without their success
// boxes.
TEST_P(BatchTest, AFailingOpenerStillRestoresTheSuccessBoxes)
{
    const QList<BatchRow> rows{{QStringLiteral("RK1"), QStringLiteral("F")}, {QStringLiteral("RK2"), QStringLiteral("F")}};
    int calls = 0;
    const DocumentOpener failing = [&](QWidget *, const QString &, const QString &, admin::OpenMode) -> bool {
        EXPECT_FALSE(core::Settings().ShowSuccessPrompt);
        if (++calls == 1)
            throw std::runtime_error("broken");
        return true;
    };
    EXPECT_THROW(RunDocumentBatch(nullptr, QStringLiteral("RKD_ZB"), rows, admin::OpenMode::Audit, failing),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(core::Settings().ShowSuccessPrompt);
}

TEST_P(BatchTest, SkippedAndUnregisteredKindsHandNothingAndTheListIsRunAgain)
{
    int calls = 0;
    const DocumentOpener counting = [&](QWidget *, const QString &, const QString &, admin::OpenMode) {
        ++calls;
        return true;
    };
    const QList<BatchRow> rows{{QStringLiteral("X1"), QStringLiteral("F")}};
    // 调拨单's form is not registered here; the other four are left alone by the batch.
    for (const char *table : {"CZD_ZB", "ZZD_ZB", "BHD_ZB", "JBD_ZB", "DBD_ZB"})
        EXPECT_EQ(RunDocumentBatch(nullptr, QString::fromLatin1(table), rows, admin::OpenMode::Audit, counting), 0)
            << table;
    EXPECT_EQ(calls, 0);

    insert(QStringLiteral("CZD_ZB"), {{"ID", "CZ1"}, {"RQ", day(5)}, {"SH", "F"}, {"BMBM", "01"}});
    ScriptedResponder responder;
    TFormCX_FindDJ &f = on("CZD_ZB");
    ASSERT_EQ(f.Rows().RecordCount(), 1);
    // Stored after the search, so the grid can show two rows only if the button has run the search
    // again.
    insert(QStringLiteral("CZD_ZB"), {{"ID", "CZ2"}, {"RQ", day(6)}, {"SH", "F"}, {"BMBM", "01"}});
    responder.expectMessage(kAuditQuestion, ui::Answer::Yes);
    f.btAuditALLClick();
    EXPECT_EQ(f.Rows().RecordCount(), 2) << "only refreshed";
    EXPECT_EQ(state("CZD_ZB", QStringLiteral("CZ1")), QStringLiteral("F"));
}

TEST_P(BatchTest, TwoConnectionsAuditingTheSameNotesPostEachOnce)
{
    const QString a = savedNote({{QStringLiteral("Y1"), 10, 2}});
    const QString b = savedNote({{QStringLiteral("Y1"), 5, 2}});
    // Declared before the engine that is built on it, so that it is destroyed after it.
    std::unique_ptr<db::Connection> other = accountSet().openAnother();
    documents::DocumentEngine elsewhere(purchasing::PurchasingKind(purchasing::kReceivingKind), *other);
    ScriptedResponder responder;
    TFormCX_FindDJ &f = on("RKD_ZB");

    // The other computer's batch audits the newer note while this one's form holds it unaudited:
    // its form's conditional change is refused and posts nothing.
    const DocumentOpener racing = [&](QWidget *owner, const QString &kind, const QString &number,
                                      admin::OpenMode mode) {
        if (number != b)
            return admin::OpenDocumentForm(owner, kind, number, mode);
        admin::OpenDocumentForm(owner, kind, number, admin::OpenMode::Show);
        EXPECT_TRUE(elsewhere.open(number));
        EXPECT_TRUE(elsewhere.audit(input()).done());
        core::FormInstance<purchasing::TFormCG_RKD>().data()->btOKClick();
        return true;
    };
    responder.expectMessage(documents::kStateChangedMessage, ui::Answer::Ok);
    RunDocumentBatch(&f, QStringLiteral("RKD_ZB"), {{a, QStringLiteral("F")}, {b, QStringLiteral("F")}},
                     admin::OpenMode::Audit, racing);
    EXPECT_EQ(state("RKD_ZB", a), QStringLiteral("T"));
    EXPECT_EQ(state("RKD_ZB", b), QStringLiteral("T"));
    // 10 from a and 5 from b; posting b twice would make it 20.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcsl, 15) << "each note's stock once";

    // And a second batch over the same list, once both are audited, hands them over again and
    // their forms refuse: still once.
    responder.expectMessage(documents::kStateChangedMessage, ui::Answer::Ok);
    responder.expectMessage(documents::kStateChangedMessage, ui::Answer::Ok);
    // The rows still say F and the batch goes by them, not by the state in the database, so both
    // notes reach their form and each brings one refusal.
    RunDocumentBatch(&f, QStringLiteral("RKD_ZB"), {{a, QStringLiteral("F")}, {b, QStringLiteral("F")}},
                     admin::OpenMode::Audit);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcsl, 15);
}

// TEST_P cases do not run until their suite is instantiated, so this line has to stay with the
// class.
LUMORA_INSTANTIATE_ENGINES(BatchTest);

} // namespace
} // namespace lumora::reports
