/*
 * Exercises the dialog TFormAssignJE1, which splits a receiving note's payment over several
 * accounts, on a note with 110.00 due. Each test hands the dialog the note's live header and
 * settlement datasets, types amounts straight into the settlement rows, and reads the results back
 * from both datasets. The dialog and the test share one cursor and one set of rows, so what is
 * typed must show at once in the header's XJS, EJS and WJS. Confirming, resetting, escaping and
 * viewing an audited note are each followed through to the rows they leave behind.
 */
#include "purchasing/receiving/settlement_split.h"
#include "purchasing/receiving/tests/receiving_fixture.h"

#include "platform/ui/data_grid.h"

#include <QLabel>
#include <QPushButton>

using namespace lumora;
using namespace lumora::purchasing;
using namespace lumora::documents;
using lumora::testing::ScriptedResponder;

namespace {

// The note starts with JSFSBM 3 and no settlement rows, so a dialog opened on it has to create the
// rows itself unless a test adds one first.
class ReceivingSplitTest : public purchasing::testing::ReceivingTest
{
protected:
    void SetUp() override
    {
        ReceivingTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so this one
        // has to stop by itself before it touches the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Code 4 has LX 1 and passes the filter below, so it must get a settlement row. Code 5 has
        // LX 2 and must not.
        insert(QStringLiteral("BM_JSFS"), {{"BM", "4"}, {"MC", "支票"}, {"LX", 1}, {"KMBM", "1002"}, {"QY_FLAG", "T"}});
        // Receiving notes pay only in cash, deposit or over several accounts.
        insert(QStringLiteral("BM_JSFS"), {{"BM", "5"}, {"MC", "储值卡"}, {"LX", 2}, {"QY_FLAG", "T"}});
        methods.SetConnection(&main());
        methods.SetSQL(QStringLiteral("select * from BM_JSFS where QY_FLAG=? and LX in (0,1,9) order by BM"));
        methods.SetParams({QStringLiteral("T")});
        methods.Open();
        // 110.00 due, settled over several accounts, nothing split yet.
        saveNewNote({{QStringLiteral("Y1"), 10, 11}});
        header().FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("3"));
        header().Post();
        // The freshly saved note already has a settlement row. It is deleted so that the dialog
        // meets an empty set.
        settlement().First();
        settlement().Delete();
    }

    void TearDown() override
    {
        // Closed first, because the dataset is open on a connection the base fixture provides.
        methods.Close();
        ReceivingTest::TearDown();
    }

    double headerValue(const char *field) { return header().FieldByName(QLatin1String(field)).AsFloat(); }

    // Goes through SetText, so the amount arrives as text and a bad one such as "3x" can be
    // refused. Rows count from 1.
    void type(int row, const QString &amount)
    {
        settlement().SetRecNo(row);
        settlement().FieldByName(QStringLiteral("JSJE")).SetText(amount);
        settlement().Post();
    }

    // Renders each row as XH:BM:JSJE, so "2:4:50.5" is row number 2, method 4, amount 50.5. The
    // cursor is left on the last row, so position it again before reading a field.
    QStringList rows()
    {
        QStringList out;
        for (int row = 1; row <= settlement().RecordCount(); ++row) {
            settlement().SetRecNo(row);
            out << QStringLiteral("%1:%2:%3")
                       .arg(settlement().FieldByName(QStringLiteral("XH")).AsInteger())
                       .arg(settlement().FieldByName(QStringLiteral("BM")).AsString())
                       .arg(settlement().FieldByName(QStringLiteral("JSJE")).AsFloat());
        }
        return out;
    }

    db::Dataset methods;
};

TEST_P(ReceivingSplitTest, AMultiAccountNoteGetsOneRowPerOtherMethodAndConfirmingKeepsThosePaid)
{
    TFormAssignJE1 dialog(nullptr, header(), settlement(), methods, QStringLiteral("RKD"));
    EXPECT_EQ(dialog.MultiAccountCode(), QStringLiteral("3"));
    // Methods 1, 2 and 4 get a row with amount 0. Code 3 is the multi-account method itself and
    // gets none.
    EXPECT_EQ(rows(), (QStringList{"1:1:0", "2:2:0", "3:4:0"}));
    settlement().First();
    EXPECT_EQ(settlement().FieldByName(QStringLiteral("KMBM")).AsString(), QStringLiteral("1001"));
    EXPECT_EQ(settlement().FieldByName(QStringLiteral("KMQC")).AsString(), QStringLiteral("现金"));
    EXPECT_TRUE(dialog.btReset->isVisibleTo(&dialog));

    // The rows are the dialog's while it is open.
    EXPECT_FALSE(settlement().Append());
    EXPECT_FALSE(settlement().Delete());
    EXPECT_EQ(settlement().RecordCount(), 3);

    type(2, QStringLiteral("30"));
    type(3, QStringLiteral("50.5"));
    // 30 + 50.5 = 80.5 is paid, and 110 - 80.5 = 29.5 stays open.
    EXPECT_DOUBLE_EQ(headerValue("XJS"), 80.5);
    EXPECT_DOUBLE_EQ(headerValue("EJS"), 80.5);
    EXPECT_DOUBLE_EQ(headerValue("WJS"), 29.5);
    EXPECT_EQ(dialog.Label_YK->text(), QStringLiteral("29.50"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("不是合法的数字"), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
        type(2, QStringLiteral("3x"));
    }
    EXPECT_EQ(rows(), (QStringList{"1:1:0", "2:2:30", "3:4:50.5"}));

    // Row 1 still has amount 0, so confirming drops it and renumbers the others from 1.
    dialog.btOKClick();
    EXPECT_TRUE(dialog.Confirmed());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(rows(), (QStringList{"1:2:30", "2:4:50.5"}));
    EXPECT_FALSE(SettlementRowsLocked(settlement()));
    // Stored with the note's next save.
    ASSERT_TRUE(note().save(SaveMode::Button).done());
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_JS where ID=?"), {note().number()}), 2);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select WJS from RKD_ZB where ID=?"), {note().number()}), 29.5);
}

TEST_P(ReceivingSplitTest, EscapeAfterTypingLeavesNothingPaidAndResetStartsOver)
{
    {
        TFormAssignJE1 dialog(nullptr, header(), settlement(), methods, QStringLiteral("RKD"));
        type(1, QStringLiteral("10"));
        dialog.btResetClick();
        EXPECT_EQ(rows(), (QStringList{"1:1:0", "2:2:0", "3:4:0"}));
        EXPECT_DOUBLE_EQ(headerValue("XJS"), 0);
        // An amount is pending when the dialog is rejected, so the checks below prove that both
        // the rows and the header figures are taken back.
        type(1, QStringLiteral("60"));
        dialog.reject();
        EXPECT_FALSE(dialog.Confirmed());
    }
    EXPECT_EQ(settlement().RecordCount(), 0);
    EXPECT_DOUBLE_EQ(headerValue("XJS"), 0);
    EXPECT_DOUBLE_EQ(headerValue("EJS"), 0);
    EXPECT_DOUBLE_EQ(headerValue("WJS"), 110);
    // The guards went with the dialog.
    EXPECT_TRUE(settlement().Append());
    settlement().Cancel();
}

TEST_P(ReceivingSplitTest, RowsAlreadyThereAreKeptAndAnAuditedNoteIsOnlyShown)
{
    // A row that exists before the dialog opens suppresses the row per method, and its 40 counts
    // as paid: 110 - 40 = 70.
    settlement().Append();
    settlement().FieldByName(QStringLiteral("ID")).SetAsString(note().number());
    settlement().FieldByName(QStringLiteral("XH")).SetAsInteger(1);
    settlement().FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("2"));
    settlement().FieldByName(QStringLiteral("JSJE")).SetAsFloat(40);
    settlement().Post();
    {
        TFormAssignJE1 dialog(nullptr, header(), settlement(), methods, QStringLiteral("RKD"));
        EXPECT_EQ(rows(), QStringList{"1:2:40"});
        EXPECT_DOUBLE_EQ(headerValue("WJS"), 70);
        dialog.btOKClick();
    }
    EXPECT_EQ(rows(), QStringList{"1:2:40"});

    // SH is set directly on the header without running an audit, since the flag alone is what
    // turns the dialog into a viewer.
    header().FieldByName(QStringLiteral("SH")).SetAsString(QStringLiteral("T"));
    header().Post();
    TFormAssignJE1 viewer(nullptr, header(), settlement(), methods, QStringLiteral("RKD"));
    EXPECT_FALSE(viewer.btReset->isVisibleTo(&viewer));
    EXPECT_TRUE(viewer.DBGridEh1->isReadOnly());
    // Neither resetting nor rejecting may touch the rows of an audited note, unlike in the escape
    // test above.
    viewer.btResetClick();
    viewer.reject();
    EXPECT_EQ(rows(), QStringList{"1:2:40"});
    EXPECT_DOUBLE_EQ(headerValue("XJS"), 40);
}

LUMORA_INSTANTIATE_ENGINES(ReceivingSplitTest);

} // namespace
