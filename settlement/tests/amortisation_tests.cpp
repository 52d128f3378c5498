/*
 * Runs the amortisation of prepaid items against a real account set, partly on the document engine
 * alone and partly through the window's handlers. A test stores prepaid documents in FSD_ZB and
 * FSD_MX, starts an amortisation whose lines copy what is still open, types amounts into XTX and
 * approves or cancels. It then reads the prepaid rows back with SQL, so what counts is the stored
 * result and not the engine's own view. The fixture keeps one current engine, and the department
 * and expense account must stand in its header before the lines are filled. Remaining amounts are
 * checked again at approval, which the tests provoke by changing rows in between or by approving
 * from two threads.
 */
#include "settlement/amortisation.h"
#include "settlement/amortisation_form.h"
#include "settlement/amortisation_history.h"

#include "core/figures/numbering.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "forms/documents/kinds.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>

#include <barrier>
#include <thread>

using namespace lumora;
using namespace lumora::settlement;
using namespace lumora::documents;
using lumora::testing::ScriptedResponder;

namespace {

// A prepaid item: its document, account path and amounts.
struct Item
{
    const char *document;
    const char *path; // "1006" or "1006,100601"
    // Written to DTX, ETX and WTX exactly as given; nothing here derives one from the others, so a
    // test must pass a consistent set such as 100, 100, 0 for an item with nothing left.
    double due, amortised, remaining;
};

// The helpers share the connection main() and the engine m_doc. Amounts, lines and expected lists
// are matched by position, so the order in which the lines are filled is part of what the tests
// rely on.
class AmortisationTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before the database is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterAmortisationKind();
        // The window takes a new document's department from the session, and the window test
        // expects 01 there.
        core::Session().OperatorDept = QStringLiteral("01");
        core::Settings().ShowSuccessPrompt = false;
        // 管理费用 and 财务费用 are mapped, 营业费用 not; "50041" only begins with 5004's code.
        main().execute(QStringLiteral("delete from GG_KM"));
        main().execute(QStringLiteral("delete from BM_KM"));
        insert(QStringLiteral("GG_KM"), {{"ID", 1}, {"KMMC", "管理费用"}, {"KMBM", "5004"}});
        insert(QStringLiteral("GG_KM"), {{"ID", 2}, {"KMMC", "财务费用"}, {"KMBM", "5005"}});
        // ID holds the whole path and BM the account's own code. 500401 therefore belongs under
        // 5004 through its path "5004,500401", while 50041 has a path of its own and must not be
        // offered.
        for (const auto &[id, code, name, level] :
             {std::tuple{"5004", "5004", "管理费用", 1}, std::tuple{"5004,500401", "500401", "房租", 2},
              std::tuple{"50041", "50041", "其它", 1}, std::tuple{"5005", "5005", "财务费用", 1},
              std::tuple{"5003", "5003", "营业费用", 1}})
            insert(QStringLiteral("BM_KM"), {{"ID", id}, {"BM", code}, {"MC", QString::fromUtf8(name)},
                                             {"QC", QString::fromUtf8(name)}, {"CC", level}, {"QY_FLAG", "T"}});
    }

    void TearDown() override
    {
        // The engine works on the fixture's connection, so it goes before the base class tears
        // down.
        m_doc.reset();
        DocumentTest::TearDown();
    }

    // An FSD document of the department (approved unless said) with its items.
    void prepaid(const QString &id, const QDate &date, const QList<Item> &items, const QString &department = "01",
                 const QString &state = "T")
    {
        // ZY is built from the number, F1 giving "F1摘要", so a test can tell that a line copied the
        // text of its own document.
        insert(QStringLiteral("FSD_ZB"), {{"ID", id}, {"RQ", QDateTime(date, QTime(0, 0))}, {"BMBM", department},
                                          {"BMMC", "总部"}, {"JBRMC", "张三"}, {"ZDR", "李四"}, {"SHR", "王五"},
                                          {"ZY", id + QStringLiteral("摘要")}, {"SH", state}});
        // XH starts at 1 in the order of the list; the refused-approval cases update "XH=1" and so
        // mean the first item passed.
        int xh = 0;
        for (const Item &i : items) {
            // "1006,100601" gives KM1BM 1006 and KM2BM and KMBM 100601; plain "1006" gives KM1BM
            // and KMBM the same code. KMBM is thus the item's own, lowest account.
            const QStringList parts = QString::fromLatin1(i.path).split(QLatin1Char(','));
            QVariantMap row{{"ID", id}, {"XH", ++xh}, {"KM1BM", parts.value(0)}, {"KMBM", parts.last()},
                            {"KMQC", QStringLiteral("待摊费用") + parts.last()}, {"DTX", i.due}, {"ETX", i.amortised},
                            {"WTX", i.remaining}, {"BZ", QStringLiteral("项目") + QString::number(xh)}};
            // A level-1 item leaves the lower codes empty (NULL), as a typed line does.
            if (parts.size() > 1)
                row.insert(QStringLiteral("KM2BM"), parts[1]);
            // NB is filled only where the table has that column, so the helper works with either
            // layout.
            if (fieldExists(QStringLiteral("FSD_MX"), QStringLiteral("NB")))
                row.insert(QStringLiteral("NB"), xh);
            insert(QStringLiteral("FSD_MX"), row);
        }
    }

    bool fieldExists(const QString &table, const QString &column)
    {
        // The condition matches no row; only the column list of the result is wanted. The table
        // name goes in through arg because a name cannot be a bound value.
        QSqlQuery q = main().query(QStringLiteral("select * from %1 where 1=0").arg(table));
        return q.record().indexOf(column) >= 0 || q.record().indexOf(column.toLower()) >= 0;
    }

    // "ETX/WTX" of the item.
    QString item(const QString &document, const QString &code)
    {
        // KMBM is the lowest code, so "1006" finds the level-1 item alone and not its
        // sub-accounts.
        QSqlQuery q = main().query(QStringLiteral("select ETX,WTX from FSD_MX where ID=? and KMBM=?"), {document, code});
        // A missing item reads "none", which cannot be mistaken for an item at 0/0.
        if (!q.next())
            return QStringLiteral("none");
        return QStringLiteral("%1/%2").arg(db::convert::toFloat(q.value(0))).arg(db::convert::toFloat(q.value(1)));
    }

    // A new amortisation of department 01 charging the expense account 500401, its lines filled.
    DocumentEngine &newAmortisation(const QString &department = QStringLiteral("01"))
    {
        // Replaces the fixture's engine, so a reference returned by an earlier call is dead
        // afterwards. Tests copy the document number out before they ask for the next
        // amortisation.
        m_doc = std::make_unique<DocumentEngine>(AmortisationKind(), main());
        const QString number = core::NewDocumentNumber(kAmortisationKind);
        m_doc->open(number);
        m_doc->create(number);
        db::Dataset &h = m_doc->header();
        for (const auto &[column, value] : {std::pair{"BMBM", department}, std::pair{"BMMC", QStringLiteral("总部")},
                                            std::pair{"JBRBM", QStringLiteral("0000")},
                                            std::pair{"JBRMC", QStringLiteral("管理员")}})
            h.FieldByName(QLatin1String(column)).SetAsString(value);
        // The account is taken from the offered list and not typed, so the header gets its name
        // and path columns from the same entry the window would use.
        for (const LedgerAccount &a : ExpenseAccounts(main()))
            if (a.code == QLatin1String("500401"))
                SetAccountColumns(*m_doc, a, true);
        h.Post();
        // The lines come from the department's open items and the call is given only the engine,
        // so the header must be filled and posted first.
        FillAmortisationLines(*m_doc);
        return *m_doc;
    }

    // The lines' "DJID:KMBM" in order.
    static QStringList lines(db::Dataset &l)
    {
        // Record numbers start at 1. Walking them moves the dataset's current row and leaves it on
        // the last line, so a caller that needs a certain row sets it again.
        QStringList out;
        for (int row = 1; row <= l.RecordCount(); ++row) {
            l.SetRecNo(row);
            out << FieldText(l, "DJID") + QLatin1Char(':') + FieldText(l, "KMBM");
        }
        return out;
    }

    // The amounts typed into the lines in order.
    static void charge(db::Dataset &l, const QList<double> &amounts)
    {
        // The first amount goes to the first line and so on; a shorter list leaves the later lines
        // as they were, and a longer one would run past the last line.
        for (int row = 1; row <= amounts.size(); ++row) {
            l.SetRecNo(row);
            l.Edit();
            l.FieldByName(QStringLiteral("XTX")).SetAsFloat(amounts[row - 1]);
            l.Post();
        }
    }

    // Returns the refusal text in place of a plain false, so a failed comparison shows why. The
    // document need not be saved beforehand: the second amortisation of the sub-account test is
    // approved straight after its amounts are typed.
    QString approved(DocumentEngine &doc)
    {
        const Outcome out = doc.audit(PostingInput::fromSession());
        return out.done() ? QStringLiteral("done") : out.text;
    }

    QString stateOf(const QString &number)
    {
        // SH is "T" for an approved document and "F" once the approval has been cancelled.
        return main().scalar(QStringLiteral("select SH from TXD_ZB where ID=?"), {number}).toString();
    }

    // The history of the item: "ID:XTX" rows and the footer's sum.
    QStringList history(const QString &document, const QString &path)
    {
        // The history window is given an item as a dataset row, so a one-row dataset in memory
        // stands for the line selected in a grid.
        db::Dataset item(&main());
        item.AddField(QStringLiteral("ID"), db::FieldType::String, 16);
        for (const char *c : {"KM1BM", "KM2BM", "KM3BM"})
            item.AddField(QLatin1String(c), db::FieldType::String, 20);
        item.CreateDataSet();
        item.Append();
        item.FieldByName(QStringLiteral("ID")).SetAsString(document);
        const QStringList parts = path.split(QLatin1Char(','));
        // Only the levels in the path are set. For "1006" KM2BM and KM3BM stay empty, and that is
        // what separates the level-1 item from "1006,100601" in the result.
        for (int i = 0; i < parts.size(); ++i)
            item.FieldByName(QStringLiteral("KM%1BM").arg(i + 1)).SetAsString(parts[i]);
        item.Post();
        db::Dataset rows;
        forms::RunList(main(), AmortisationHistoryWindow(item), {}, {}, rows);
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << FieldText(rows, "ID") + QLatin1Char(':') + QString::number(FieldNumber(rows, "XTX"));
        return out;
    }

    // What picking the code's row in the box does.
    static void choose(QComboBox *box, const QString &code)
    {
        // The code is looked up in the entry's data, not in its visible text. A failed assertion
        // leaves only this helper, and the calling test goes on.
        const int index = box->findData(code);
        ASSERT_GE(index, 0) << code.toStdString();
        box->setCurrentIndex(index);
        // Qt emits activated for a user's choice and not for setCurrentIndex, so the handler would
        // not run without this signal.
        emit box->activated(index);
    }

    // Owns the engine that newAmortisation hands out by reference; it lives until the next such
    // call, a reset or TearDown.
    std::unique_ptr<DocumentEngine> m_doc;
};

TEST_P(AmortisationTest, TheExpenseAccountsAreTheMappedItemsWithTheirSubtrees)
{
    QStringList offered;
    for (const LedgerAccount &a : ExpenseAccounts(main()))
        offered << a.id + QLatin1Char('|') + a.name;
    // The names are indented by two blanks a level, four for the level-2 account. 5003 is missing
    // because it is not mapped, and 50041 because a common beginning of the code is not enough.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("5004|  管理费用"), QStringLiteral("5004,500401|    房租"),
                                    QStringLiteral("5005|  财务费用")}));
    DocumentEngine &doc = newAmortisation();
    // The header gets the plain name, without the indent the list shows.
    EXPECT_EQ(FieldText(doc.header(), "KMQC"), QStringLiteral("房租"));
    EXPECT_EQ(FieldText(doc.header(), "KM1BM"), QStringLiteral("5004"));
    EXPECT_EQ(FieldText(doc.header(), "KM2BM"), QStringLiteral("500401"));
    EXPECT_EQ(FieldText(doc.header(), "KM3BM"), QString());
}

// A level-1 item and its sub-account's item of one prepaid document are two items, in the lines,
// the posting and the history; cancels restore each item exactly.
TEST_P(AmortisationTest, ALevelOneAndASubAccountItemOfOneDocument)
{
    prepaid(QStringLiteral("F2"), QDate(2026, 3, 1), {{"F2", "1006,100602", 300, 0, 300}});
    // The third item has 0 left and must not be offered, although its document is approved and in
    // the right department.
    prepaid(QStringLiteral("F1"), QDate(2026, 5, 1),
            {{"F1", "1006", 1200, 0, 1200}, {"F1", "1006,100601", 600, 0, 600}, {"F1", "1006,100603", 100, 100, 0}});
    // F3 fails on its state alone and F4 below on its department alone; both are older than the
    // rest and would come first if they slipped through.
    prepaid(QStringLiteral("F3"), QDate(2026, 1, 1), {{"F3", "1006,100604", 50, 0, 50}}, QStringLiteral("01"),
            QStringLiteral("F"));
    prepaid(QStringLiteral("F4"), QDate(2026, 1, 1), {{"F4", "1006,100605", 50, 0, 50}}, QStringLiteral("02"));

    // Approved items of the department with something left, oldest document first.
    DocumentEngine &first = newAmortisation();
    // F2 precedes F1 because of its earlier date; by number the order would be the reverse.
    ASSERT_EQ(lines(first.lines()), (QStringList{QStringLiteral("F2:100602"), QStringLiteral("F1:1006"),
                                                 QStringLiteral("F1:100601")}));
    first.lines().SetRecNo(2);
    EXPECT_EQ(FieldText(first.lines(), "ZY"), QStringLiteral("F1摘要"));
    EXPECT_EQ(FieldText(first.lines(), "SHR"), QStringLiteral("王五"));
    EXPECT_DOUBLE_EQ(FieldNumber(first.lines(), "WTX"), 1200);
    charge(first.lines(), {0, 100, 50});
    ASSERT_TRUE(first.save(SaveMode::Button).done());
    const QString one = first.number();
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from TXD_MX where ID=?"), {one}).toInt(), 3)
        << "a line at 0 stays until the approval";
    // 0 + 100 + 50 = 150.
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select ZJE from TXD_ZB where ID=?"), {one}).toDouble(), 150);

    ASSERT_EQ(approved(first), QStringLiteral("done"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from TXD_MX where ID=?"), {one}).toInt(), 2);
    // The amount moves from WTX to ETX: 0 + 100 and 1200 - 100. The sub-account's 50 must not show
    // up here.
    EXPECT_EQ(item("F1", "1006"), QStringLiteral("100/1100"));
    EXPECT_EQ(item("F1", "100601"), QStringLiteral("50/550"));
    EXPECT_EQ(item("F2", "100602"), QStringLiteral("0/300"));

    // Another approval in between, the whole remainder of the sub-account item and a negative
    // amount on the level-1 item.
    DocumentEngine &second = newAmortisation();
    // The positions are the same as before, since all three items still have something left: 0 for
    // F2, -20 for 1006 and 550 for 100601.
    charge(second.lines(), {0, -20, 550});
    ASSERT_EQ(approved(second), QStringLiteral("done"));
    const QString two = second.number();
    // A negative amount moves back: ETX 100 - 20 = 80 and WTX 1100 + 20 = 1120.
    EXPECT_EQ(item("F1", "1006"), QStringLiteral("80/1120"));
    EXPECT_EQ(item("F1", "100601"), QStringLiteral("600/0"));
    EXPECT_EQ(history("F1", "1006"), (QStringList{one + QStringLiteral(":100"), two + QStringLiteral(":-20")}))
        << "the sub-account's lines are not the level-1 item's";
    EXPECT_EQ(history("F1", "1006,100601"), (QStringList{one + QStringLiteral(":50"), two + QStringLiteral(":550")}));
    EXPECT_EQ(lines(newAmortisation().lines()), (QStringList{QStringLiteral("F2:100602"), QStringLiteral("F1:1006")}))
        << "an item with nothing left is no longer offered";

    // Cancelling the first gives back exactly its amounts.
    DocumentEngine earlier(AmortisationKind(), main());
    // A separate engine loads the stored document, as the fixture's engine now holds a newer one.
    ASSERT_TRUE(earlier.open(one));
    ASSERT_TRUE(earlier.cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(stateOf(one), QStringLiteral("F"));
    // The cancel subtracts the first document's own 100 and does not restore an earlier balance:
    // 80 - 100 = -20 and 1120 + 100 = 1220. ETX may fall below zero while the later -20 stands.
    EXPECT_EQ(item("F1", "1006"), QStringLiteral("-20/1220"));
    EXPECT_EQ(item("F1", "100601"), QStringLiteral("550/50"));
    // The history leaves out the cancelled document.
    EXPECT_EQ(history("F1", "1006"), (QStringList{two + QStringLiteral(":-20")}));
}

// What stops an approval: nothing of it stays written.
TEST_P(AmortisationTest, ARefusedOrFailedApprovalChangesNoItem)
{
    struct Case
    {
        const char *name;
        // By line: first the level-1 item with 1200 left, then the sub-account's item with 600
        // left.
        QList<double> amounts;
        // Done to the stored rows after the lines were filled.
        std::function<void(db::Connection &)> meanwhile;
        QString message;
    } cases[] = {
        {"above the remaining amount copied", {0, 1201}, {}, kAmortisationExceedsMessage},
        {"the item lowered meanwhile",
         {100, 60},
         [](db::Connection &c) { c.execute(QStringLiteral("update FSD_MX set WTX=50 where ID='F1' and XH=1")); },
         AmortisationShortMessage(QStringLiteral("F1"))},
        {"its document cancelled meanwhile",
         {100, 60},
         [](db::Connection &c) { c.execute(QStringLiteral("update FSD_ZB set SH='F' where ID='F1'")); },
         AmortisationItemGoneMessage(QStringLiteral("F1"))},
        {"the item's account changed meanwhile",
         {100, 60},
         [](db::Connection &c) { c.execute(QStringLiteral("update FSD_MX set KM2BM='100609' where ID='F1' and XH=1")); },
         AmortisationItemGoneMessage(QStringLiteral("F1"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from fresh prepaid rows, since the one before may have changed them.
        main().execute(QStringLiteral("delete from FSD_ZB"));
        main().execute(QStringLiteral("delete from FSD_MX"));
        prepaid(QStringLiteral("F1"), QDate(2026, 5, 1), {{"F1", "1006", 1200, 0, 1200}, {"F1", "1006,100601", 600, 0, 600}});
        DocumentEngine &doc = newAmortisation();
        charge(doc.lines(), c.amounts);
        if (c.meanwhile) {
            // Saving first puts the change between the copy in the lines and the approval. With
            // WTX lowered to 50, the typed 100 still fits the copied 1200 but no longer the stored
            // item.
            ASSERT_TRUE(doc.save(SaveMode::Button).done());
            c.meanwhile(main());
        }
        // Read after the change, so the comparison covers what the approval itself did: in the
        // lowered case 1006 must stay at 0/50.
        const QStringList stored{item("F1", "1006"), item("F1", "100601")};
        // The second line, posted first, passes; the first one fails and takes it back.
        EXPECT_EQ(approved(doc), c.message);
        // Only "T" is ruled out, because the first case never saves the document itself before the
        // approval.
        EXPECT_NE(stateOf(doc.number()), QStringLiteral("T"));
        EXPECT_EQ((QStringList{item("F1", "1006"), item("F1", "100601")}), stored);
        EXPECT_FALSE(doc.audited());
        // Holds for the first case alone: its zero line is dropped before the amount check refuses
        // the approval, and the refusal does not bring it back.
        if (c.amounts.first() == 0) {
            EXPECT_EQ(doc.lines().RecordCount(), 1) << "the line at 0 stays dropped";
        }
    }
}

TEST_P(AmortisationTest, HeaderChecksVoucherAndTheEmptyDepartment)
{
    DocumentEngine &doc = newAmortisation();
    // Each check is provoked by emptying one field, which is then filled again so that the next
    // refusal has a single cause.
    SetFieldIfDifferent(doc.header(), "KMBM", QString());
    EXPECT_EQ(doc.save(SaveMode::Button).text, QStringLiteral("请先填写[摊销帐户]！"));
    SetFieldIfDifferent(doc.header(), "KMBM", QStringLiteral("500401"));
    SetFieldIfDifferent(doc.header(), "JBRBM", QString());
    EXPECT_EQ(doc.save(SaveMode::Button).text, QStringLiteral("请先填写[经办人]！"));
    SetFieldIfDifferent(doc.header(), "JBRBM", QStringLiteral("0000"));

    // Department 01 has no open items: a document without lines is saved and approved.
    ASSERT_EQ(doc.lines().RecordCount(), 0);
    ASSERT_EQ(approved(doc), QStringLiteral("done"));
    EXPECT_EQ(stateOf(doc.number()), QStringLiteral("T"));
    main().execute(QStringLiteral("update TXD_ZB set PZH='V1' where ID=?"), {doc.number()});
    // A new engine reads the header again and so sees the PZH that was written past the first
    // engine.
    DocumentEngine stored(AmortisationKind(), main());
    ASSERT_TRUE(stored.open(doc.number()));
    EXPECT_EQ(stored.cancel(PostingInput::fromSession()).text, QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"));
    EXPECT_EQ(stateOf(doc.number()), QStringLiteral("T"));
}

// Two computers amortise one item together: never more than it has left.
TEST_P(AmortisationTest, TwoAmortisationsOverOneItemNeverBothLand)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers; row locks are PostgreSQL's question";
    prepaid(QStringLiteral("F1"), QDate(2026, 5, 1), {{"F1", "1006", 100, 0, 100}});
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // Each round starts again from 0/100, whatever the round before has posted.
        main().execute(QStringLiteral("update FSD_MX set ETX=0,WTX=100"));
        QStringList numbers;
        for (int i = 0; i < 2; ++i) {
            DocumentEngine &doc = newAmortisation();
            // Either 70 fits into 100, both together would be 140. Both documents are filled
            // before any approval, so each has copied the full 100.
            charge(doc.lines(), {70});
            ASSERT_TRUE(doc.save(SaveMode::Button).done());
            numbers << doc.number();
        }
        m_doc.reset();
        // Sized before the threads start, so each writes its own element and no lock is needed.
        std::vector<Outcome> outcomes(2);
        std::barrier start(2);
        const db::ConnectionParams params = accountSet().params();
        std::vector<std::thread> offices;
        for (int i = 0; i < 2; ++i)
            offices.emplace_back([&, i] {
                // A Qt SQL connection may be used only in the thread that made it, so each office
                // opens its own.
                std::unique_ptr<db::Connection> own = db::Connection::open(params);
                DocumentEngine doc(AmortisationKind(), *own);
                doc.open(numbers[i]);
                // Both documents are loaded before either is posted; otherwise one could finish
                // before the other had read its lines.
                start.arrive_and_wait();
                outcomes[i] = doc.post(AuditDirection::Audit, PostingInput::fromSession());
            });
        // The outcomes may be read only after both threads have ended.
        for (std::thread &t : offices)
            t.join();
        // Unequal results mean exactly one approval went through; two successes and two refusals
        // both fail here.
        ASSERT_NE(outcomes[0].done(), outcomes[1].done());
        EXPECT_EQ((outcomes[0].done() ? outcomes[1] : outcomes[0]).text, AmortisationShortMessage(QStringLiteral("F1")));
        EXPECT_EQ(item("F1", "1006"), QStringLiteral("70/30"));
    }
}

// The window through its handlers: a new document lists the operator's department's items,
// another department replaces them, the account fills the header, the amounts the total.
TEST_P(AmortisationTest, TheWindowFillsSavesApprovesAndCancels)
{
    prepaid(QStringLiteral("F1"), QDate(2026, 5, 1), {{"F1", "1006", 1200, 0, 1200}, {"F1", "1006,100601", 600, 0, 600}});
    prepaid(QStringLiteral("F2"), QDate(2026, 5, 2), {{"F2", "1006,100602", 90, 0, 90}}, QStringLiteral("02"));
    ScriptedResponder responder;
    TFormJS_TXD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    // The new document takes its department from the session set in SetUp.
    EXPECT_EQ(FieldText(form.SQL_ZB, "BMBM"), QStringLiteral("01"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "JBRBM"), QStringLiteral("0000"));
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("F1:1006"), QStringLiteral("F1:100601")}));

    choose(form.DBLookupComboboxEh_BM, QStringLiteral("02"));
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("F2:100602")}));
    EXPECT_EQ(FieldText(form.SQL_ZB, "JBRBM"), QString()) << "the handler belongs to the department";
    // Going back lists the items of 01 again but does not bring back the handler, which is why the
    // first save below is refused.
    choose(form.DBLookupComboboxEh_BM, QStringLiteral("01"));
    ASSERT_EQ(form.SQL_MX.RecordCount(), 2);

    choose(form.DBLookupComboboxEh_KM, QStringLiteral("500401"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "KMQC"), QStringLiteral("房租"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "KM2BM"), QStringLiteral("500401"));
    // The answer is scripted before the click, because the message comes up while the handler
    // runs.
    responder.expectMessage(QStringLiteral("请先填写[经办人]！"), ui::Answer::Ok);
    form.tbSaveClick();
    form.SQL_ZB.Edit();
    form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0000"));
    form.SQL_ZB.Post();

    // Hot key 361 goes to the one column typed into; the drug commands are not the form's.
    ASSERT_TRUE(form.HotKey(361));
    EXPECT_EQ(form.DBGridEh1->column(form.DBGridEh1->currentIndex().column()).fieldName(), QStringLiteral("XTX"));
    EXPECT_FALSE(form.HotKey(402));
    form.SQL_MX.First();
    form.SQL_MX.Edit();
    type(form.SQL_MX, "XTX", QStringLiteral("120.5"));
    form.SQL_MX.Post();
    // The total follows as soon as the line is posted, before anything is saved.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "ZJE"), 120.5);
    // Lines are never added by hand; one may be dropped.
    EXPECT_FALSE(form.SQL_MX.Append());
    // The last line is F1:100601, which has no amount; the line with 120.5 stays.
    form.SQL_MX.Last();
    form.DeleteLine();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 1);

    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    const QString number = form.Edit_ID->text();
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from TXD_MX where ID=?"), {number}).toInt(), 1);

    form.btOKClick();
    EXPECT_EQ(stateOf(number), QStringLiteral("T"));
    // 0 + 120.5 and 1200 - 120.5 = 1079.5.
    EXPECT_EQ(item("F1", "1006"), QStringLiteral("120.5/1079.5"));
    EXPECT_FALSE(form.btOK->isEnabled());
    EXPECT_TRUE(form.btNotOK->isEnabled());
    EXPECT_FALSE(form.HotKey(141)) << "an approved document changes nothing";

    // Opened again by its number, then cancelled.
    form.Edit_ID->setText(number);
    // Setting the text from code does not count as a user leaving the field, so the test calls the
    // change and exit handlers itself, in the order they follow when typing.
    form.Edit_IDChange();
    form.Edit_IDExit();
    ASSERT_TRUE(form.Audited());
    form.btNotOKClick();
    EXPECT_EQ(stateOf(number), QStringLiteral("F"));
    EXPECT_EQ(item("F1", "1006"), QStringLiteral("0/1200"));
}

// GoogleTest runs TEST_P bodies only for an instantiated suite; the parameter is the database
// engine that engine() reports.
LUMORA_INSTANTIATE_ENGINES(AmortisationTest);

} // namespace
