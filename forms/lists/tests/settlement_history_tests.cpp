/*
 * Checks two document dialogs and the functions behind them against rows written straight to the
 * database. The first suite covers the settlement history of a document: BuildSettlementHistory
 * merges the payment made at entry with the lines of audited settlements and adds a total, and
 * TFormCX_JSLC offers the same rows through a dialog. The second covers TFormCX_CKDJ, which fills
 * a list owned by the caller with documents to cite. Its constructor already runs the search, so
 * settings and rows must be in place before a picker is created. The helpers that read a list move
 * its cursor to the end.
 */
#include "schema/catalog.h"
#include "forms/lists/settlement_history.h"

#include "core/dm.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace lumora::forms {
namespace {

using namespace lumora::core;

using ::lumora::testing::ScriptedResponder;

// Fixes all test dates in December 2026 at 09:30, so tests give just the day number, and two
// documents of the same day have equal timestamps.
QDateTime day(int d)
{
    return QDateTime(QDate(2026, 12, d), QTime(9, 30));
}

class SettlementHistoryTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
    }

    // Stores one settlement document: a header in the kind's _ZB table and its lines in the _MX
    // table. Each tuple holds the amount, then the kind and number of the document being settled.
    // That pair goes to DJLX and DJID, and both must match for a line to belong to a document's
    // history.
    void settlement(const QString &kind, const QString &id, const QDateTime &date, const QString &audited,
                    const QList<std::tuple<double, QString, QString>> &lines)
    {
        insert(kind + QStringLiteral("_ZB"), {{QStringLiteral("ID"), id},
                                              {QStringLiteral("RQ"), date},
                                              {QStringLiteral("JBRMC"), QStringLiteral("张三")},
                                              {QStringLiteral("BZ"), QStringLiteral("备注") + id},
                                              {QStringLiteral("SH"), audited}});
        // Lines are numbered from 1 within each document, since the increment comes before the
        // value is used.
        int xh = 0;
        for (const auto &[amount, docKind, docId] : lines) {
            QVariantMap line{{QStringLiteral("ID"), id},
                             {QStringLiteral("XH"), ++xh},
                             {QStringLiteral("XJS"), amount},
                             {QStringLiteral("DJLX"), docKind},
                             {QStringLiteral("DJID"), docId}};
            // A write-off numbers the lines of each of its two grids.
            if (kind == QLatin1String("HXD"))
                line.insert(QStringLiteral("POS"), 1);
            insert(kind + QStringLiteral("_MX"), line);
        }
    }

    // The open copy of a document header as a form holds it.
    void makeHeader(db::Dataset &header, const QString &id, const QDateTime &date, double paid)
    {
        // The fields have to be defined before CreateDataSet builds the in-memory dataset from
        // them. Post then completes the appended row, which stays current for the code that reads
        // the header. The dataset passed in must not have been set up before.
        header.AddField(QStringLiteral("ID"), db::FieldType::String, 16);
        header.AddField(QStringLiteral("RQ"), db::FieldType::DateTime);
        header.AddField(QStringLiteral("XJS"), db::FieldType::Float, 12, 2);
        header.CreateDataSet();
        header.Append();
        header.FieldByName(QStringLiteral("ID")).SetAsString(id);
        header.FieldByName(QStringLiteral("RQ")).SetAsDateTime(date);
        header.FieldByName(QStringLiteral("XJS")).SetAsFloat(paid);
        header.Post();
    }

    // A plain copy of one history row, so that assertions can use indexes without moving the
    // dataset. The flag dated is false where RQ is null, which marks the total row.
    struct Row
    {
        QString type, number;
        double amount;
        bool dated;
    };

    // Walks the dataset from first row to last and leaves it at the end, so a check of the current
    // position has to come before this call.
    static QList<Row> rowsOf(db::Dataset &rows)
    {
        QList<Row> out;
        auto field = [&rows](const char *name) -> db::Field & { return rows.FieldByName(QLatin1String(name)); };
        for (rows.First(); !rows.Eof(); rows.Next())
            out << Row{field("LX").AsString(), field("ID").AsString(), field("JE").AsFloat(), !field("RQ").IsNull()};
        return out;
    }
};

TEST_P(SettlementHistoryTest, ListsPaymentAtEntryAndAuditedSettlementsInDateOrderWithTotal)
{
    // Against document XSD X1, four of these lines must be dropped or kept apart: 99 settles X2,
    // 70 belongs to an unaudited receipt, and 8 has the number X1 but the kind RKD. What remains
    // is 30 and 20 from S1, 10 from F1 and 5.25 from H1.
    settlement(QStringLiteral("SKD"), QStringLiteral("S1"), day(5), QStringLiteral("T"),
               {{30, QStringLiteral("XSD"), QStringLiteral("X1")}, {20, QStringLiteral("XSD"), QStringLiteral("X1")},
                {99, QStringLiteral("XSD"), QStringLiteral("X2")}});
    settlement(QStringLiteral("SKD"), QStringLiteral("S2"), day(4), QStringLiteral("F"),
               {{70, QStringLiteral("XSD"), QStringLiteral("X1")}});
    settlement(QStringLiteral("FKD"), QStringLiteral("F1"), day(3), QStringLiteral("T"),
               {{10, QStringLiteral("XSD"), QStringLiteral("X1")}, {8, QStringLiteral("RKD"), QStringLiteral("X1")}});
    settlement(QStringLiteral("HXD"), QStringLiteral("H1"), day(5), QStringLiteral("T"),
               {{5.25, QStringLiteral("XSD"), QStringLiteral("X1")}});

    db::Dataset header;
    makeHeader(header, QStringLiteral("X1"), day(1), 50);
    db::Dataset rows;
    BuildSettlementHistory(main(), QStringLiteral("XSD"), header, rows);
    // The finished history must stand on its first row. This is checked before rowsOf, which moves
    // the cursor.
    EXPECT_EQ(rows.RecNo(), 1);

    const QList<Row> got = rowsOf(rows);
    ASSERT_EQ(got.size(), 6);
    EXPECT_EQ(got[0].type, QStringLiteral("现结算"));
    EXPECT_EQ(got[0].number, QStringLiteral("X1"));
    EXPECT_DOUBLE_EQ(got[0].amount, 50);
    EXPECT_EQ(got[1].type, QStringLiteral("付款单"));
    EXPECT_DOUBLE_EQ(got[1].amount, 10);
    // Two lines of one receipt give two rows with the same number; the unaudited receipt is left out.
    EXPECT_EQ(got[2].type, QStringLiteral("收款单"));
    EXPECT_EQ(got[3].type, QStringLiteral("收款单"));
    EXPECT_EQ(got[2].number, QStringLiteral("S1"));
    EXPECT_EQ(got[3].number, QStringLiteral("S1"));
    // Both lines carry the date and number of S1, so their order is left open and just the sum 30
    // + 20 is checked.
    EXPECT_DOUBLE_EQ(got[2].amount + got[3].amount, 50);
    EXPECT_EQ(got[4].type, QStringLiteral("核销单"));
    EXPECT_EQ(got[5].type, QStringLiteral("合  计"));
    EXPECT_FALSE(got[5].dated);
    // 50 paid at entry + 10 + 30 + 20 + 5.25 = 115.25. Any of the excluded amounts 99, 70 or 8
    // would change it.
    EXPECT_DOUBLE_EQ(got[5].amount, 115.25);
    // SORT is part of the dataset but must stay hidden from a grid that shows it.
    EXPECT_FALSE(rows.FieldByName(QStringLiteral("SORT")).Visible());
}

TEST_P(SettlementHistoryTest, OrdersAndSettlementDocumentsHaveNoPaymentAtEntry)
{
    for (const char *kind : {"DHD", "XDD", "SKD", "FKD"})
        EXPECT_FALSE(PaidAtEntry(QString::fromLatin1(kind))) << kind;
    for (const char *kind : {"RKD", "THD", "XSD", "XTD", "SRD"})
        EXPECT_TRUE(PaidAtEntry(QString::fromLatin1(kind))) << kind;

    // Here a receipt is itself the document being settled, so SKD appears both as the settling
    // kind and as the kind in the line.
    settlement(QStringLiteral("SKD"), QStringLiteral("S9"), day(7), QStringLiteral("T"),
               {{12, QStringLiteral("SKD"), QStringLiteral("S1")}});
    // A settlement kind the account set does not hold contributes nothing.
    main().execute(QStringLiteral("drop table HXD_MX"));
    db::Dataset header;
    // The header claims 500 paid, yet SKD is a kind without payment at entry, so the amount must
    // not show up. The expected rows are the one settlement of 12 and a total of 12.
    makeHeader(header, QStringLiteral("S1"), day(2), 500);
    TFormCX_JSLC dialog(nullptr, QStringLiteral("SKD"), header);
    const QList<Row> got = rowsOf(dialog.Rows());
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].type, QStringLiteral("收款单"));
    EXPECT_DOUBLE_EQ(got[0].amount, 12);
    EXPECT_DOUBLE_EQ(got[1].amount, 12);
}

LUMORA_INSTANTIATE_ENGINES(SettlementHistoryTest);

// ---- source-document picker --------------------------------------------------------------------

class CitationPickerTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Number, day, audited, department, partner, referenced.
        note("R1", 21, "T", "0101", "S1", QVariant());
        note("R2", 21, "T", "02", "S2", QStringLiteral("F"));
        note("R3", 21, "F", "01", "S1", QVariant());
        note("R4", 20, "T", "01", "S1", QVariant());
        note("R5", 21, "T", "01", "S1", QStringLiteral("T"));
    }

    // The date is a day number for day(). An empty QVariant for referenced stores a null in YY,
    // which is a different stored state from F.
    void note(const char *id, int date, const char *audited, const char *dept, const char *partner,
              const QVariant &referenced)
    {
        insert(QStringLiteral("RKD_ZB"), {{QStringLiteral("ID"), QString::fromLatin1(id)},
                                          {QStringLiteral("RQ"), day(date)},
                                          {QStringLiteral("SH"), QString::fromLatin1(audited)},
                                          {QStringLiteral("BMBM"), QString::fromLatin1(dept)},
                                          {QStringLiteral("DWBM"), QString::fromLatin1(partner)},
                                          {QStringLiteral("YY"), referenced}});
    }

    // A closed list and an open one without rows both give an empty result, so a test that cares
    // about closing has to check Active itself. On an open list the cursor ends up past the last
    // row.
    static QStringList numbers(db::Dataset &list)
    {
        QStringList out;
        if (!list.Active())
            return out;
        for (list.First(); !list.Eof(); list.Next())
            out << list.FieldByName(QStringLiteral("ID")).AsString();
        return out;
    }

    // Reads the mark from the database and not from the picker's list. A null comes back as an
    // empty string.
    QString referenced(const QString &id)
    {
        return main().scalar(QStringLiteral("select YY from RKD_ZB where ID=?"), {id}).toString();
    }
};

TEST_P(CitationPickerTest, ListsAuditedDocumentsOfThePeriodDepartmentAndPartner)
{
    struct Case
    {
        const char *department;
        const char *partner;
        bool limitPartner;
        QStringList expected;
    };
    const Case cases[] = {
        {"", "", false, {QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("R5")}},
        // A department lists its sections too.
        {"01", "", false, {QStringLiteral("R1"), QStringLiteral("R5")}},
        {"", "S2", true, {QStringLiteral("R2")}},
        {"", "S2", false, {QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("R5")}},
    };
    for (const Case &c : cases) {
        // The partner limit is a stored setting that the picker picks up when it is created, so it
        // must be written first. With partner S2 the limit leaves R2 alone; with the limit off the
        // same partner narrows nothing.
        FormDM->DefaultIni->WriteBool(QStringLiteral("Public"), QStringLiteral("LIMIT_WLDW"), c.limitPartner);
        // Declared before the picker, so it is destroyed after it. The picker works on this list
        // and closes it on leaving.
        db::Dataset list;
        TFormCX_CKDJ picker(nullptr, QString::fromLatin1(c.department), QString::fromLatin1(c.partner),
                            QStringLiteral("RKD_ZB"), QStringLiteral("采购入库单"), list, 0);
        EXPECT_EQ(picker.windowTitle(), QStringLiteral("参考单据 - 采购入库单"));
        EXPECT_EQ(numbers(list), c.expected) << c.department << "/" << c.partner;
        // The dialog is never shown here, so isVisible would be false for every child. isVisibleTo
        // asks whether the box would appear once its dialog does. The partner box makes sense only
        // with a partner given.
        EXPECT_EQ(picker.CheckBox_WLDW->isVisibleTo(&picker), !QString::fromLatin1(c.partner).isEmpty());
        EXPECT_FALSE(picker.CheckBox_WYY->isVisibleTo(&picker));
    }
}

TEST_P(CitationPickerTest, UnreferencedModeListsFreeDocumentsAndChoosingMarksNothing)
{
    db::Dataset list;
    // The last argument selects the mode. Mode 4 starts with the unreferenced box ticked, so R5
    // drops out of the list that mode 0 gives.
    TFormCX_CKDJ picker(nullptr, QString(), QString(), QStringLiteral("RKD_ZB"), QStringLiteral("采购入库单"), list, 4);
    ASSERT_TRUE(picker.CheckBox_WYY->isChecked());
    EXPECT_EQ(numbers(list), (QStringList{QStringLiteral("R1"), QStringLiteral("R2")}));
    // Columns under the catalogue's captions, not their names.
    EXPECT_EQ(list.FieldByName(QStringLiteral("DWMC")).DisplayLabel(),
              schema::catalog().find(QStringLiteral("RKD_ZB"))->column(QStringLiteral("DWMC"))->description);
    EXPECT_NE(list.FieldByName(QStringLiteral("DWMC")).DisplayLabel(), QStringLiteral("DWMC"));
    // numbers() has left the cursor at the end, so a row has to be made current again before OK
    // can choose it.
    ASSERT_TRUE(list.Locate(QStringLiteral("ID"), {QStringLiteral("R1")}));
    picker.btOKClick();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.ChosenNumber(), QStringLiteral("R1"));
    // The citing document's save takes the mark, not the choice.
    EXPECT_EQ(referenced(QStringLiteral("R1")), QString());
    // The caller's list stays on the chosen row.
    EXPECT_EQ(list.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("R1"));

    // Once both are cited nothing is listed, and an empty list keeps the dialog open.
    ASSERT_EQ(conn().execute(QStringLiteral("update RKD_ZB set YY='T' where ID in ('R1','R2')")), 2);
    // The second picker refills the same list, and the two rows just marked T no longer qualify.
    // With no current row, OK must neither return a number nor accept the dialog.
    TFormCX_CKDJ none(nullptr, QString(), QString(), QStringLiteral("RKD_ZB"), QStringLiteral("采购入库单"), list, 4);
    EXPECT_TRUE(numbers(list).isEmpty());
    none.btOKClick();
    EXPECT_TRUE(none.ChosenNumber().isEmpty());
    EXPECT_NE(none.result(), QDialog::Accepted);
}

TEST_P(CitationPickerTest, DocumentsGeneratedByAReceivingNoteAreNeverOffered)
{
    // The deciding column for YSD_ZB is ZDSC. A null and F both leave a document on offer, and T
    // removes it, so A2 is the one to disappear.
    const auto acceptance = [this](const char *id, const QVariant &generated) {
        insert(QStringLiteral("YSD_ZB"), {{QStringLiteral("ID"), QString::fromLatin1(id)},
                                          {QStringLiteral("RQ"), day(21)},
                                          {QStringLiteral("SH"), QStringLiteral("T")},
                                          {QStringLiteral("BMBM"), QStringLiteral("01")},
                                          {QStringLiteral("ZDSC"), generated}});
    };
    acceptance("A1", QVariant());
    acceptance("A2", QStringLiteral("T"));
    acceptance("A3", QStringLiteral("F"));
    db::Dataset list;
    TFormCX_CKDJ picker(nullptr, QString(), QString(), QStringLiteral("YSD_ZB"), QStringLiteral("采购验收单"), list, 4);
    EXPECT_EQ(numbers(list), (QStringList{QStringLiteral("A1"), QStringLiteral("A3")}));
    // Setting the text moves no focus, so the exit handler that starts the number search is called
    // directly. Searching by number must leave A2 out just as the first listing did.
    picker.Edit_ID->setText(QStringLiteral("A"));
    picker.Edit_IDExit();
    EXPECT_EQ(numbers(list), (QStringList{QStringLiteral("A1"), QStringLiteral("A3")}));
}

TEST_P(CitationPickerTest, NumberSearchIgnoresPeriodDepartmentAndPartnerButNotTheAudit)
{
    FormDM->DefaultIni->WriteBool(QStringLiteral("Public"), QStringLiteral("LIMIT_WLDW"), true);
    db::Dataset list;
    TFormCX_CKDJ picker(nullptr, QStringLiteral("02"), QStringLiteral("S2"), QStringLiteral("RKD_ZB"),
                        QStringLiteral("采购入库单"), list, 0);
    // The starting point is the narrowest list: department 02, partner S2 and the default period
    // leave R2. The search for R below then has to bring back R4 from the day before and R1 and R5
    // from another department and partner, while the unaudited R3 stays out.
    ASSERT_EQ(numbers(list), QStringList{QStringLiteral("R2")});
    picker.Edit_ID->setText(QStringLiteral("R"));
    picker.Edit_IDExit();
    EXPECT_EQ(numbers(list), (QStringList{QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("R4"),
                                          QStringLiteral("R5")}));
    // A number pasted on and on (as much as the box holds) begins none, rather than making a
    // pattern the driver refuses.
    for (const QChar c : {QChar(u'R'), QChar(u'%'), QChar(u'单')}) {
        // The three characters test different things: R begins real numbers but never this many
        // times, a percent sign taken as a wildcard would match every number, and the Chinese
        // character needs several bytes in UTF-8, so the text is longer in bytes than in
        // characters.
        picker.Edit_ID->setText(QString(100000, c));
        picker.Edit_IDExit();
        EXPECT_TRUE(numbers(list).isEmpty());
    }
    // The ordinary search clears the number box and applies period, department and partner again,
    // which brings the list back to R2.
    picker.btSearchClick();
    EXPECT_TRUE(picker.Edit_ID->text().isEmpty());
    EXPECT_EQ(numbers(list), QStringList{QStringLiteral("R2")});

    // Leaving writes the partner limit back and closes the list.
    picker.CheckBox_WLDW->setChecked(false);
    picker.reject();
    EXPECT_FALSE(list.Active());
    // The default passed is true, so a missing key would fail the check. The result is false only
    // if reject really stored the unticked box.
    EXPECT_FALSE(FormDM->DefaultIni->ReadBool(QStringLiteral("Public"), QStringLiteral("LIMIT_WLDW"), true));
}

TEST_P(CitationPickerTest, ModeTwoHidesTheSearchPanelAndRefusesUndeclaredTables)
{
    db::Dataset list;
    TFormCX_CKDJ picker(nullptr, QString(), QStringLiteral("S1"), QStringLiteral("RKD_ZB"), QStringLiteral("采购入库单"),
                        list, 2);
    // A partner is given here, which in mode 0 would show the partner box. Mode 2 hides it
    // together with the panel.
    EXPECT_FALSE(picker.Panel_Top->isVisibleTo(&picker));
    EXPECT_FALSE(picker.CheckBox_WLDW->isVisibleTo(&picker));
    // The table name is checked during construction, so a bad one throws from the constructor and
    // no picker comes into being.
    EXPECT_THROW(TFormCX_CKDJ(nullptr, QString(), QString(), QStringLiteral("RKD_ZB;drop"), QString(), list, 0),
                 db::DbError);
}

LUMORA_INSTANTIATE_ENGINES(CitationPickerTest);

} // namespace
} // namespace lumora::forms
