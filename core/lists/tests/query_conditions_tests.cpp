/*
 * Exercises the TFormCX_TJ condition dialog and its helpers MakeCondition and FixedListEntries
 * against a real database. A fixture replaces the rows of GG_CXXM, from which the dialog builds
 * its items, and remembered conditions sit in GG_CXTJ per operator and list code. A typical test
 * plants rows, opens the dialog, picks an item, fills its editor and presses the buttons by
 * calling their handlers. It then checks the shown text, the SQL with its bound parameters and the
 * rows kept. Settings and remembered rows are read at opening, so they have to be in place before
 * the dialog is constructed.
 */
#include "core/lists/query_conditions.h"

#include "core/lists/period_panel.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "schema/catalog.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

namespace lumora::core {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;

// The Chinese texts are plain char literals, so they have to be decoded as UTF-8; QLatin1String
// would turn each byte into a character of its own and is used here for ASCII text only.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

const QString kCode = QStringLiteral("GSP_ZYYPQDFHJL"); // longer than the old ten characters

// Gives each test the same known items, one for each kind of editor the tests drive, so that the
// expected columns and operators don't depend on shipped data. The helpers read and write through
// the main connection of FormDM, so they work only once SetUp has run.
class QueryConditionTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // asked for here before the login and the database are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Comes before the rows and dialogs because stored() and remember() key on
        // Session().OperatorCode.
        loginAsAdmin();
        const struct
        {
            int xh;
            const char *xm, *lx, *z1, *z2, *zd;
        } items[] = {
            {1, "供货商", "string", "", "", "Z.DWMC"},
            {2, "部门", "Lookup2", "BM_BM", "", "Z.BMBM"},
            {3, "数量", "numeric", "", "", "M.SL"},
            {4, "单据日期", "date", "", "", "Z.RQ"},
            // The last entry has no ";" and is no entry.
            {5, "审核", "Lookup1", "", "T-已审核;F-未审核;X-作废", "Z.SH"},
            {6, "往来单位", "choice1", "", "", "Z.DWBM"},
        };
        // These in place of the items the code ships with.
        main().execute(QStringLiteral("delete from GG_CXXM where BB=?"), {kCode});
        // Only XM and Z2 go through u(), as they alone hold Chinese text; a Chinese text put in
        // another column would need it too.
        for (const auto &i : items)
            insert(QStringLiteral("GG_CXXM"), {{"BB", kCode}, {"XH", i.xh}, {"XM", u(i.xm)}, {"LX", i.lx},
                                               {"Z1", i.z1}, {"Z2", u(i.z2)}, {"ZD", i.zd}});
        // Items shared by callers that pass a dataset: these in place of the shipped ones.
        main().execute(QStringLiteral("delete from GG_CXXM where BB=?"), {kPublicConditionCode});
        // Written under the literal "PUBLIC" while the delete above uses kPublicConditionCode, so
        // the two must stay equal or the dialog won't find these rows.
        insert(QStringLiteral("GG_CXXM"), {{"BB", "PUBLIC"}, {"XH", 1}, {"XM", u("药品名称")}, {"LX", "string"}, {"ZD", "Y.MC"}});
        // ZD is left empty on purpose: the dataset test relies on it to see the field name used as
        // the column.
        insert(QStringLiteral("GG_CXXM"), {{"BB", "PUBLIC"}, {"XH", 2}, {"XM", u("往来单位")}, {"LX", "string"}, {"ZD", ""}});
    }

    // The dialog takes its check box from this setting when it is constructed, so call this before
    // opening one.
    void setAutoSave(bool on) { FormDM->DefaultIni->WriteBool(QStringLiteral("CX_TJ"), QStringLiteral("AutoSave"), on); }

    // Counts only the rows of the current operator under kCode; rows of other operators or lists
    // don't show up here.
    int stored() const
    {
        return main().scalar(QStringLiteral("select count(*) from GG_CXTJ where CZYBM=? and BB=?"),
                             {Session().OperatorCode, kCode})
            .toInt();
    }

    // Plants a row as if an earlier search had kept it: fh is the operator, z1 the value as shown
    // and z2 the condition as text with its value written in. Nothing is checked here, so a test
    // can also plant rows the dialog has to drop.
    void remember(int xh, const char *xm, const char *fh, const QString &z1, const QString &z2)
    {
        insert(QStringLiteral("GG_CXTJ"), {{"CZYBM", Session().OperatorCode}, {"BB", kCode}, {"XH", xh}, {"XM", u(xm)},
                                           {"FH", u(fh)}, {"Z1", z1}, {"Z2", z2}});
    }

    // Looks an item up by name, so tests don't depend on its position. ASSERT macros can't be used
    // in a function that returns a value, hence ADD_FAILURE; the test goes on with -1 after it.
    static int itemIndex(const TFormCX_TJ &dialog, const char *name)
    {
        for (int i = 0; i < dialog.Items().size(); ++i)
            if (dialog.Items().at(i).name == u(name))
                return i;
        ADD_FAILURE() << "no item " << name;
        return -1;
    }

    // The text search is worded by the dialect, so the expected SQL is asked of it too and the
    // same test holds on each engine.
    QString like(const QString &column) const { return main().dialect().likeTest(column); }

    db::Connection &main() const { return *FormDM->MainConnection; }
};

// Covers both ways to end with nothing remembered. With auto-save off, OK applies the loaded
// condition but deletes its row; after Clear, OK yields an empty condition as well.
TEST_P(QueryConditionTest, AnEmptyListGivesNoConditionAndForgetsTheRememberedOnesWithoutAutoSave)
{
    remember(1, "供货商", "包含", u("甲"), u("Z.DWMC like '%甲%'"));
    setAutoSave(false);
    {
        TFormCX_TJ dialog(nullptr, nullptr, kCode);
        EXPECT_EQ(dialog.windowTitle(), u("设置查询.检索.汇总条件"));
        EXPECT_FALSE(dialog.CheckBox_AutoSave->isChecked());
        ASSERT_EQ(dialog.Conditions().size(), 1);
        // Without auto-save the condition still counts for this search, but is not kept.
        dialog.btOKClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Condition().sql, like(QStringLiteral("Z.DWMC")));
        EXPECT_EQ(stored(), 0);
    }
    // The first OK removed the row, so it is planted again; otherwise the final count of 0 would
    // prove nothing about Clear.
    remember(1, "供货商", "包含", u("甲"), u("Z.DWMC like '%甲%'"));
    TFormCX_TJ dialog(nullptr, nullptr, kCode);
    dialog.btClearClick();
    dialog.btOKClick();
    EXPECT_TRUE(dialog.Condition().isEmpty());
    EXPECT_TRUE(dialog.Condition().params.isEmpty());
    EXPECT_EQ(stored(), 0);
}

TEST_P(QueryConditionTest, FixedListsShowOnlyTerminatedEntries)
{
    // A code ends at the first "-", so "1-a-b;" gives code "1" with text "a-b". Text without a ";"
    // gives no entry at all, and neither does an empty list.
    const struct
    {
        const char *list;
        QList<QPair<QString, QString>> entries;
    } cases[] = {
        {"T-已审核;F-未审核;X-作废", {{"T", u("已审核")}, {"F", u("未审核")}}},
        {"1-a-b;", {{"1", "a-b"}}},
        {"", {}},
        {"no entry", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FixedListEntries(u(c.list)), c.entries) << c.list;

    TFormCX_TJ dialog(nullptr, nullptr, kCode);
    dialog.SelectItem(itemIndex(dialog, "审核"));
    EXPECT_EQ(dialog.Label_Item->text(), u("审核："));
    ASSERT_EQ(dialog.ComboBox_Lookup->count(), 2);
    // Index 1 is the entry "F-未审核": the list shows its text, while the bound parameter is the code
    // "F".
    dialog.ComboBox_Lookup->setCurrentIndex(1);
    dialog.btAddClick();
    ASSERT_EQ(dialog.Conditions().size(), 1);
    EXPECT_EQ(dialog.Conditions().first().shown, u("未审核"));
    EXPECT_EQ(dialog.Conditions().first().condition.sql, QStringLiteral("Z.SH = ?"));
    EXPECT_EQ(dialog.Conditions().first().condition.params, QVariantList{QStringLiteral("F")});
}

TEST_P(QueryConditionTest, ADateItemAddsTwoConditionsThatComeBackAtTheNextOpening)
{
    // The three rows probe the edges of the period: R1 lies on its first second, R2 on the last
    // second of its last day and R3 one second later. With both ends inclusive the search below
    // must count 2.
    insert(QStringLiteral("RKD_ZB"), {{"ID", "R1"}, {"RQ", "2026-12-01 00:00:00"}, {"SH", "T"}});
    insert(QStringLiteral("RKD_ZB"), {{"ID", "R2"}, {"RQ", "2026-12-21 23:59:59"}, {"SH", "T"}});
    insert(QStringLiteral("RKD_ZB"), {{"ID", "R3"}, {"RQ", "2026-12-22 00:00:00"}, {"SH", "T"}});
    setAutoSave(true);
    {
        TFormCX_TJ dialog(nullptr, nullptr, kCode);
        EXPECT_TRUE(dialog.CheckBox_AutoSave->isChecked());
        dialog.SelectItem(itemIndex(dialog, "单据日期"));
        // The period box moves both pickers.
        dialog.Period->PeriodBox()->setCurrentText(u("本月"));
        EXPECT_EQ(dialog.Period->from(), QDate(2026, 12, 1));
        EXPECT_EQ(dialog.Period->to(), QDate(2026, 12, 21));
        dialog.btAddClick();
        ASSERT_EQ(dialog.Conditions().size(), 2);
        EXPECT_EQ(dialog.Conditions().at(0).op, QStringLiteral(">="));
        EXPECT_EQ(dialog.Conditions().at(0).shown, QStringLiteral("2026-12-01 00:00:00"));
        EXPECT_EQ(dialog.Conditions().at(1).op, QStringLiteral("<="));
        EXPECT_EQ(dialog.Conditions().at(1).shown, QStringLiteral("2026-12-21 23:59:59"));
        dialog.btOKClick();
    }
    EXPECT_EQ(stored(), 2);

    // A second dialog has nothing but the saved rows to work from, so it shows that both
    // conditions survive being written as text and read back as bound parameters.
    TFormCX_TJ again(nullptr, nullptr, kCode);
    ASSERT_EQ(again.Conditions().size(), 2);
    again.btOKClick();
    const SqlCondition &c = again.Condition();
    EXPECT_EQ(c.sql, QStringLiteral("Z.RQ >= ? and Z.RQ <= ?"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from RKD_ZB Z where ") + c.sql, c.params).toInt(), 2);
    // Saving replaces the remembered rows. Were they appended, the second OK would leave 4.
    EXPECT_EQ(stored(), 2);
}

// With an empty list code the dialog falls back to the public items and offers those whose name
// matches a field's label. Four fields leave two items: the unit is excluded, and "数量" has no
// public item, although kCode has one of that name.
TEST_P(QueryConditionTest, ADatasetOffersItsFieldsThroughThePublicItemsButNeverTheUnit)
{
    // Declared before the dialog that gets its address, so it is destroyed after it.
    db::Dataset fields;
    fields.AddField(QStringLiteral("YPMC"), db::FieldType::String, 50).SetDisplayLabel(u("药品名称"));
    // "往来单位" contains the label, yet a unit is never an item.
    fields.AddField(QStringLiteral("JLDW"), db::FieldType::String, 10).SetDisplayLabel(u("单位"));
    fields.AddField(QStringLiteral("DWMC"), db::FieldType::String, 50).SetDisplayLabel(u("往来单位"));
    fields.AddField(QStringLiteral("SL"), db::FieldType::Float).SetDisplayLabel(u("数量"));
    fields.CreateDataSet();

    TFormCX_TJ dialog(nullptr, &fields, QString());
    EXPECT_EQ(dialog.Code(), kPublicConditionCode);
    EXPECT_FALSE(dialog.CheckBox_AutoSave->isEnabled());
    ASSERT_EQ(dialog.Items().size(), 2);
    EXPECT_EQ(dialog.Items().at(0).name, u("药品名称"));
    // The item's own ZD wins over the name of the matched field, YPMC.
    EXPECT_EQ(dialog.Items().at(0).column, QStringLiteral("Y.MC"));
    // An item without a column of its own tests the field.
    EXPECT_EQ(dialog.Items().at(1).name, u("往来单位"));
    EXPECT_EQ(dialog.Items().at(1).column, QStringLiteral("DWMC"));

    db::Dataset unmatched;
    unmatched.AddField(QStringLiteral("BZ"), db::FieldType::String, 50).SetDisplayLabel(u("备注"));
    unmatched.CreateDataSet();
    TFormCX_TJ none(nullptr, &unmatched, QString());
    EXPECT_TRUE(none.Items().isEmpty());
    EXPECT_EQ(none.CurrentItem(), -1);
}

TEST_P(QueryConditionTest, TheNumberEditTakesDigitsAndOnePointOnly)
{
    TFormCX_TJ dialog(nullptr, nullptr, kCode);
    dialog.SelectItem(itemIndex(dialog, "数量"));
    // Sent key by key because characters are refused as they are typed. From "-1a2.5.0" the minus,
    // the letter and the second point are dropped, which leaves "12.50".
    QTest::keyClicks(dialog.Edit_Number, QStringLiteral("-1a2.5.0"));
    EXPECT_EQ(dialog.Edit_Number->text(), QStringLiteral("12.50"));
    dialog.RadioButton_GT->setChecked(true);
    dialog.btAddClick();
    ASSERT_EQ(dialog.Conditions().size(), 1);
    // The remembered text keeps the digits as typed, 12.50, while the search binds the number
    // 12.5.
    EXPECT_EQ(dialog.Conditions().first().stored, QStringLiteral("M.SL>12.50"));
    EXPECT_EQ(dialog.Conditions().first().condition.sql, QStringLiteral("M.SL>?"));
    EXPECT_EQ(dialog.Conditions().first().condition.params, QVariantList{12.5});

    // Calls MakeCondition directly, since the edit would not let such text through. "1e3" is
    // refused although it reads as a number, and "." because it has no digit.
    const QueryItem number{u("数量"), QStringLiteral("numeric"), {}, {}, QStringLiteral("M.SL")};
    for (const char *refused : {"-1", "1e3", "", "."})
        EXPECT_FALSE(MakeCondition(number, main().dialect(), QLatin1String(refused), {}, QStringLiteral("<"))) << refused;
}

// Typed text must reach the database as a value, with quotes and wildcards standing for
// themselves.
TEST_P(QueryConditionTest, TypedTextIsBoundAndLooksForItselfOnly)
{
    TFormCX_TJ dialog(nullptr, nullptr, kCode);
    dialog.SelectItem(itemIndex(dialog, "供货商"));
    // Nothing is added for an empty value.
    dialog.btAddClick();
    EXPECT_TRUE(dialog.Conditions().isEmpty());
    dialog.Edit_Text->setText(QStringLiteral("x' or '1'='1%_"));
    dialog.btAddClick();
    ASSERT_EQ(dialog.Conditions().size(), 1);
    const QueryCondition &c = dialog.Conditions().first();
    EXPECT_EQ(c.op, u("包含"));
    EXPECT_EQ(c.condition.sql, like(QStringLiteral("Z.DWMC")));
    // "!" is the escape character: the typed "%" and "_" become "!%" and "!_", and the outer "%"
    // signs make it a search for contained text.
    EXPECT_EQ(c.condition.params, QVariantList{QStringLiteral("%x' or '1'='1!%!_%")});
    // The remembered form is written out as a literal, so its quotes are doubled; its wildcards
    // stay unescaped, unlike in the bound pattern.
    EXPECT_EQ(c.stored, QStringLiteral("Z.DWMC like '%x'' or ''1''=''1%_%'"));

    insert(QStringLiteral("RKD_ZB"), {{"ID", "R1"}, {"DWMC", "x' or '1'='1%_"}});
    // Ends in "ab" where the typed text has "%_". If those acted as wildcards, this row would
    // match too and the count would be 2.
    insert(QStringLiteral("RKD_ZB"), {{"ID", "R2"}, {"DWMC", "x' or '1'='1ab"}});
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from RKD_ZB Z where ") + c.condition.sql, c.condition.params).toInt(), 1);
}

// The limit is the width of GG_CXTJ.Z1: text of exactly that length makes a condition, longer text
// makes none.
TEST_P(QueryConditionTest, NoTextLongerThanWhatIsRememberedOfItMakesACondition)
{
    // A longer text would make a pattern the driver refuses: it is no condition, the box takes
    // no more, and a longer one remembered (SQLite keeps text of any length) is dropped.
    const int width = schema::columnInfo(QStringLiteral("GG_CXTJ"), QStringLiteral("Z1")).width;
    ASSERT_GT(width, 0);
    const QueryItem item{u("供货商"), QStringLiteral("string"), {}, {}, QStringLiteral("Z.DWMC")};
    insert(QStringLiteral("RKD_ZB"), {{"ID", "R1"}, {"DWMC", u("甲乙医药")}});
    // A plain character, one that the pattern has to escape and so doubles in length, and one that
    // takes three bytes in UTF-8. Running each query shows that the longest accepted pattern still
    // works, and the 0 for "%" that it isn't taken as a wildcard.
    for (const QChar c : {QChar(u'6'), QChar(u'%'), QChar(u'甲')}) {
        const QString typed(100000, c);
        EXPECT_FALSE(MakeCondition(item, main().dialect(), typed, {}));
        const std::optional<QueryCondition> fits = MakeCondition(item, main().dialect(), typed.left(width), {});
        ASSERT_TRUE(fits);
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from RKD_ZB Z where ") + fits->condition.sql,
                                fits->condition.params)
                      .toInt(),
                  0);
    }
    TFormCX_TJ dialog(nullptr, nullptr, kCode);
    dialog.SelectItem(itemIndex(dialog, "供货商"));
    dialog.Edit_Text->setText(QString(100000, u'甲'));
    EXPECT_EQ(dialog.Edit_Text->text(), QString(width, u'甲'));

    if (main().dialect().isSQLite()) {
        const QString typed(100000, u'甲');
        // Operator, column and value all agree here, so the length is the only reason left to drop
        // the row.
        remember(1, "供货商", "包含", typed, QStringLiteral("Z.DWMC like ") + db::Dialect::literal(u("%") + typed + u("%")));
        TFormCX_TJ again(nullptr, nullptr, kCode);
        EXPECT_TRUE(again.Conditions().isEmpty());
    }
}

// Of the six planted rows the 1st, 3rd and 6th come back. A row counts only if its item is still
// offered and its operator and text fit that item; the SQL is then built anew from the item, with
// the value bound.
TEST_P(QueryConditionTest, RememberedRowsAreRebuiltOnTheirItemsAndNeverRun)
{
    remember(1, "供货商", "包含", u("甲"), u("Z.DWMC like '%甲%'"));
    // Its text names another column than the item's: never taken.
    remember(2, "供货商", "包含", u("甲"), QStringLiteral("1=1) or (1=1"));
    // The rebuilt parameter is the code 01 from Z2, not the shown name in Z1.
    remember(3, "部门", "=", u("门店"), QStringLiteral("Z.BMBM = '01'"));
    // An item the window no longer offers.
    remember(4, "经办人", "包含", u("李"), u("Z.JBRMC like '%李%'"));
    // Another kind's operator for the item.
    remember(5, "数量", "包含", QStringLiteral("5"), QStringLiteral("M.SL>5"));
    remember(6, "数量", "<", QStringLiteral("5"), QStringLiteral("M.SL<5"));
    setAutoSave(true);

    TFormCX_TJ dialog(nullptr, nullptr, kCode);
    ASSERT_EQ(dialog.Conditions().size(), 3);
    EXPECT_EQ(dialog.ConditionGrid->dataset()->RecordCount(), 3);
    dialog.btOKClick();
    EXPECT_EQ(dialog.Condition().sql, like(QStringLiteral("Z.DWMC")) + QStringLiteral(" and Z.BMBM = ? and M.SL<?"));
    EXPECT_EQ(dialog.Condition().params, (QVariantList{u("%甲%"), QStringLiteral("01"), 5.0}));
    // What was kept is what the items write again.
    EXPECT_EQ(stored(), 3);
    // Saving numbers the rows afresh: the department condition was planted as 3 and is now 2, as
    // the dropped row no longer counts.
    EXPECT_EQ(main().scalar(QStringLiteral("select Z2 from GG_CXTJ where CZYBM=? and BB=? and XH=2"),
                            {Session().OperatorCode, kCode}),
              QVariant(QStringLiteral("Z.BMBM = '01'")));
}

// The exit handlers are called directly in place of moving the focus. They turn typed initials
// into a code in the edit and a name in the label, and the condition then binds the code and shows
// the name.
TEST_P(QueryConditionTest, TheLookupsAndTheDeleteButtonBuildTheList)
{
    insert(QStringLiteral("BM_WLDW"), {{"BM", "G1"}, {"MC", u("甲医药")}, {"JP", "JYY"}, {"DWLX", 1}});
    TFormCX_TJ dialog(nullptr, nullptr, kCode);
    dialog.SelectItem(itemIndex(dialog, "往来单位"));
    {
        // Lives in its own block, so the expected message belongs to the failed lookup alone and
        // not to the successful one after it.
        ScriptedResponder responder;
        responder.expectMessage(u("无符合条件的往来单位！"), ui::Answer::Ok).withCaption(u("提示："));
        dialog.Edit_WLDW->setText(QStringLiteral("zz"));
        dialog.Edit_WLDWExit();
    }
    // Lower-case "jy" finds the unit through its initials "JYY".
    dialog.Edit_WLDW->setText(QStringLiteral("jy"));
    dialog.Edit_WLDWExit();
    EXPECT_EQ(dialog.Edit_WLDW->text(), QStringLiteral("G1"));
    EXPECT_EQ(dialog.Label_WLDW->text(), u("甲医药"));
    dialog.btAddClick();

    dialog.SelectItem(itemIndex(dialog, "部门"));
    // The test adds no department itself; it relies on rows already in BM_BM and stops here if
    // there are none.
    ASSERT_GT(dialog.ComboBox_Lookup->count(), 0);
    dialog.ComboBox_Lookup->setCurrentIndex(0);
    dialog.btAddClick();
    ASSERT_EQ(dialog.Conditions().size(), 2);
    EXPECT_EQ(dialog.Conditions().at(0).condition.params, QVariantList{QStringLiteral("G1")});
    EXPECT_EQ(dialog.Conditions().at(0).shown, u("甲医药"));

    // Delete acts on the grid's current row, so the cursor is put on the first condition; the
    // department must be the one that remains.
    dialog.ConditionGrid->dataset()->First();
    dialog.btDeleteClick();
    ASSERT_EQ(dialog.Conditions().size(), 1);
    EXPECT_EQ(dialog.Conditions().first().item, u("部门"));
}

TEST_P(QueryConditionTest, TheDrugPageFindsInitialsInAnyCaseAndTakesAWildcardLiterally)
{
    // Added before the dialog is constructed, because the fixture has no drug item and the items
    // are read at opening.
    insert(QStringLiteral("GG_CXXM"), {{"BB", kCode}, {"XH", 7}, {"XM", u("药品")}, {"LX", "choice2"}, {"ZD", "M.YPBM"}});
    insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("阿莫西林")}, {"JP", "AMXL"}, {"QY_FLAG", "T"}});
    TFormCX_TJ dialog(nullptr, nullptr, kCode);
    dialog.SelectItem(itemIndex(dialog, "药品"));
    // Taken as wildcards, both would find the drug: "%" matches everything, and the "_" in "a_xl"
    // would stand for the M of AMXL. Each must report no match instead.
    for (const char *typed : {"%", "a_xl"}) {
        SCOPED_TRACE(typed);
        ScriptedResponder responder;
        responder.expectMessage(u("无符合条件的药品！"), ui::Answer::Ok).withCaption(u("提示："));
        dialog.Edit_YPBM->setText(QLatin1String(typed));
        dialog.Edit_YPBMExit();
    }
    dialog.Edit_YPBM->setText(QStringLiteral("amxl"));
    dialog.Edit_YPBMExit();
    EXPECT_EQ(dialog.Edit_YPBM->text(), QStringLiteral("Y1"));
    EXPECT_EQ(dialog.Label_YPBM->text(), u("阿莫西林"));
    dialog.btAddClick();
    ASSERT_EQ(dialog.Conditions().size(), 1);
    EXPECT_EQ(dialog.Conditions().first().condition.params, QVariantList{QStringLiteral("Y1")});
}

// A save that fails must cost neither the search nor the earlier rows. Since saving replaces the
// rows, whatever it removed before the refused insert has to be rolled back.
TEST_P(QueryConditionTest, AFailedSaveIsReportedAndKeepsWhatWasRemembered)
{
    remember(1, "供货商", "包含", u("甲"), u("Z.DWMC like '%甲%'"));
    setAutoSave(true);
    TFormCX_TJ dialog(nullptr, nullptr, kCode);
    dialog.SelectItem(itemIndex(dialog, "供货商"));
    dialog.Edit_Text->setText(u("乙"));
    dialog.btAddClick();
    // Another computer refuses new conditions while the dialog is open.
    if (engine() == db::Engine::SQLite) {
        // Created only now, since remember() itself inserts into GG_CXTJ and would be refused too.
        // In SQLite, raise(abort) undoes just the failing statement and leaves an open transaction
        // open, so the rollback is up to the caller.
        conn().execute(QStringLiteral("create trigger refuse_cxtj before insert on GG_CXTJ "
                                      "begin select raise(abort, 'refused'); end"));
    } else {
        // A PostgreSQL trigger can only call a function, so the function has to be created first.
        conn().execute(QStringLiteral("create function refuse_cxtj() returns trigger language plpgsql as "
                                      "$$ begin raise exception 'refused'; end $$"));
        conn().execute(QStringLiteral("create trigger refuse_cxtj before insert on GG_CXTJ "
                                      "for each row execute function refuse_cxtj()"));
    }
    ScriptedResponder responder;
    // Compared by part only, because the engine's own reason follows the fixed text and differs
    // between engines.
    responder.expectMessage(u("保存查询条件失败！原因："), ui::Answer::Ok, MatchMode::Contains).withCaption(u("提示："));
    dialog.btOKClick();
    // The conditions still count for this search; the remembered one stays as it was.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // One parameter from the remembered condition and one from the condition just added.
    EXPECT_EQ(dialog.Condition().params.size(), 2);
    EXPECT_EQ(stored(), 1);
}

// TEST_P bodies don't run until the suite is instantiated; this runs them per engine, which is why
// the tests above ask for the dialect or the engine where the two differ.
LUMORA_INSTANTIATE_ENGINES(QueryConditionTest);

} // namespace
} // namespace lumora::core
