/*
 * Checks the clearing of an account set's tables and the purge of disabled drugs, partly through
 * the TFormZT_Clear dialog and partly by calling the functions under it. The fixture logs in,
 * stores a known administrator password and offers helpers that insert rows, tick tables and count
 * what is left. A test queues the messages and dialogs it expects on a ScriptedResponder before
 * the click that raises them, then compares row counts. Failures halfway are forced with triggers,
 * to show that a clearing or purge goes through whole or not at all.
 */
#include "shell/data/data_clearing.h"

#include "core/dm.h"
#include "core/session/settings.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"
#include "platform/sys/secrets.h"
#include "shell/main/commands.h"
#include "shell/login/login.h"
#include "shell/main/main_window.h"
#include "shell/main/startup.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>

namespace lumora::shell {
namespace {

using core::Session;
using core::Settings;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using ui::Answer;

// SetUp stores the hash of this text and typeGuard types the text itself, so both must use the
// same constant.
const char kAdminPassword[] = "Clear-9";
const QString kCaption = QStringLiteral("提示：");

// Makes every delete from `table` fail from now on (a trigger), on either engine.
void RefuseDeletes(db::Connection &connection, const QString &table)
{
    // Both triggers fire per row, so the table must hold a row the delete reaches; deleting from
    // an empty table would still succeed.
    if (connection.engine() == db::Engine::SQLite) {
        connection.execute(QStringLiteral("create trigger refuse_del_%1 before delete on %1 "
                                          "begin select raise(abort, 'delete refused'); end")
                               .arg(table));
    } else {
        // The other branch speaks PostgreSQL, where a trigger can only call a function, so the
        // function has to be created first.
        connection.execute(QStringLiteral("create function refuse_del_%1() returns trigger language plpgsql as $$ "
                                          "begin raise exception 'delete refused'; end $$")
                               .arg(table));
        connection.execute(QStringLiteral("create trigger refuse_del_%1 before delete on %1 for each row "
                                          "execute function refuse_del_%1()")
                               .arg(table));
    }
}

// Starts each test as a logged-in administrator on an account set whose administrator password is
// known.
class DataClearingTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so without
        // this check the lines below would run without a usable database.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        Session().AccountSetName = QStringLiteral("测试账套");
        // The update has no condition, so whatever rows GG_XTBL holds get the password, as a hash.
        main().execute(QStringLiteral("update GG_XTBL set AdminPassword=?"), {sys::hashPassword(QLatin1String(kAdminPassword))});
    }

    // A table name cannot be bound as a parameter, so it is joined into the text; callers pass
    // fixed names.
    qint64 rows(const QString &table)
    {
        return main().scalar(QStringLiteral("select count(*) from ") + table).toLongLong();
    }
    // Only the code is bound; table and column go into the text. With one row per drug the answer
    // is 1 for kept and 0 for gone.
    int rowsOfDrug(const QString &table, const QString &column, const QString &code)
    {
        return main().scalar(QStringLiteral("select count(*) from %1 where %2=?").arg(table, column), {code}).toInt();
    }
    // QY_FLAG takes the letters T and F, not a number or a boolean. The purge tests below turn on
    // this flag.
    void drug(const QString &code, bool enabled)
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", QStringLiteral("药品") + code}, {"QY_FLAG", enabled ? "T" : "F"}});
    }
    // XH tells apart the lines under one ID, so callers give each line its own.
    void line(const QString &table, const QString &id, int xh, const QString &drugCode)
    {
        insert(table, {{"ID", id}, {"XH", xh}, {"YPBM", drugCode}});
    }
    // All but the drug code is fixed, so two calls with the same code would insert identical
    // values.
    void stock(const QString &drugCode)
    {
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "01"}, {"YPBM", drugCode}, {"SCPH", "B1"}});
    }
    // Rows in three tables of three kinds: BM_YP 2, RKD_MX 3, KC_KCDTB 1.
    void fillThreeTables()
    {
        // The sum, 2 + 3 + 1 = 6, is written out in the question and success texts the tests
        // expect, so a row added here changes those too.
        drug(QStringLiteral("D1"), true);
        drug(QStringLiteral("D2"), true);
        for (int i = 1; i <= 3; ++i)
            line(QStringLiteral("RKD_MX"), QStringLiteral("R1"), i, QStringLiteral("D1"));
        stock(QStringLiteral("D2"));
    }
    // Column 1 holds the table name, column 0 the tick box. A table that is not listed gives -1.
    static int rowOf(const TFormZT_Clear &dialog, const QString &table)
    {
        for (int row = 0; row < dialog.Grid->rowCount(); ++row)
            if (dialog.Grid->item(row, 1)->text() == table)
                return row;
        return -1;
    }
    // Ticks by name, since a table's row depends on what else the list holds.
    static void tick(TFormZT_Clear &dialog, const QStringList &tables)
    {
        for (const QString &t : tables)
            dialog.setTicked(rowOf(dialog, t), true);
    }
    // Queues the answer to the password dialog, so it must be called before the click that opens
    // it. It accepts whatever the password is; judging it is left to the code under test.
    static void typeGuard(ScriptedResponder &responder, const QString &password)
    {
        responder.expectDialog(QStringLiteral("FormAdminGuard"), [password](QDialog &d) {
            auto *edit = d.findChild<QLineEdit *>(QStringLiteral("AdminPassword"));
            // An ASSERT would return without a value, which a lambda returning int does not allow,
            // so the null case is reported here and then stepped over.
            EXPECT_NE(edit, nullptr);
            if (edit)
                edit->setText(password);
            return int(QDialog::Accepted);
        });
    }
};

// Looks at the protection from three sides: the list, the tick boxes, and ClearTables called
// without a window.
TEST_P(DataClearingTest, ListLeavesOutGspRecordsAndProtectsTheTablesTheProgramNeeds)
{
    // Without records of kind 5 in the set, their absence from the list would prove nothing.
    ASSERT_GT(main().scalar(QStringLiteral("select count(*) from GG_TB_ZB where IsType='5'")).toInt(), 0);
    ScriptedResponder responder;
    TFormZT_Clear dialog;
    ASSERT_GT(dialog.Grid->rowCount(), 0);
    QStringList kinds;
    for (const ClearableTable &t : ClearableTables(main()))
        kinds << t.kind;
    EXPECT_FALSE(kinds.contains(QStringLiteral("5")));
    // The kinds are collected in list order, so this shows that the list comes grouped by kind.
    EXPECT_TRUE(std::is_sorted(kinds.cbegin(), kinds.cend()));

    // Every kind box at once: no GSP record and no protected table gets a tick.
    responder.expectMessage(QStringLiteral("建议非特殊情况不要选择[基础数据]项,否则会大大增加您建账的工作量！"), Answer::Ok)
        .withCaption(kCaption);
    // Seven kinds are switched on but one message is queued, so just one of them may warn.
    for (const char *kind : {"1", "2", "3", "4", "6", "7", "8"})
        dialog.kindToggled(QLatin1String(kind), true);
    const QStringList ticked = dialog.tickedTables();
    // These two show that the boxes really ticked something; on an empty list the loop below would
    // pass without checking anything.
    EXPECT_TRUE(ticked.contains(QStringLiteral("BM_YP")));
    EXPECT_TRUE(ticked.contains(QStringLiteral("RKD_MX")));
    for (const QString &t : ticked)
        EXPECT_FALSE(IsProtectedTable(t)) << t.toStdString();

    // Each table must be listed, ignore a tick set from code, and have a box the user cannot check
    // either.
    for (const char *needed : {"GG_XTBL", "GG_TB_ZB", "GG_TB_MX", "GG_TB_XS", "GG_KM", "GG_QX", "GG_JGGZFS", "GG_PZ", "GG_BB", "GSP_BB"}) {
        const int row = rowOf(dialog, QLatin1String(needed));
        ASSERT_GE(row, 0) << needed;
        dialog.setTicked(row, true);
        EXPECT_FALSE(dialog.isTicked(row)) << needed;
        EXPECT_FALSE(dialog.Grid->item(row, 0)->flags() & Qt::ItemIsUserCheckable) << needed;
    }
    EXPECT_TRUE(IsProtectedTable(QStringLiteral("GG_KEY_RKD")));

    // Nor does the window-free clearing take them, or a GSP record.
    const qint64 settings = rows(QStringLiteral("GG_XTBL"));
    // One table that may be cleared stands beside one that may not: the call must throw, not skip
    // the protected one.
    EXPECT_THROW(ClearTables(main(), {QStringLiteral("BM_YP"), QStringLiteral("GG_XTBL")}), db::DbError);
    const QString gspTable = main().scalar(QStringLiteral("select TableName from GG_TB_ZB where IsType='5'")).toString();
    EXPECT_THROW(ClearTables(main(), {gspTable}), db::DbError);
    EXPECT_EQ(rows(QStringLiteral("GG_XTBL")), settings);
}

// The user starts without rights, and each block lifts one obstacle to reach the next: set in use,
// missing right, wrong password.
TEST_P(DataClearingTest, StartedSetIsRefusedBeforeTheRightThenTheRightAndThePassword)
{
    fillThreeTables();
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"));
    Session().OtherRights.clear();
    TFormZT_Clear dialog;
    tick(dialog, {QStringLiteral("BM_YP")});
    {
        ScriptedResponder responder;
        // The right is missing here as well, yet only the message about the started set is
        // expected, which fixes the order of the two checks.
        Settings().AccountSetEnabled = true;
        responder.expectMessage(QStringLiteral("该账套已启用，不能再执行数据清理操作！"), Answer::Ok).withCaption(kCaption);
        EXPECT_FALSE(dialog.btnStartClick());
    }
    {
        ScriptedResponder responder;
        // With the set no longer started the right is what stops both buttons, the clearing and
        // the drug purge.
        Settings().AccountSetEnabled = false;
        responder.expectMessage(QStringLiteral("对不起，您没有["), Answer::Ok, MatchMode::Contains);
        EXPECT_FALSE(dialog.btnStartClick());
        responder.expectMessage(QStringLiteral("对不起，您没有["), Answer::Ok, MatchMode::Contains);
        EXPECT_FALSE(dialog.btnDeleteDrugsClick());
    }
    {
        // With the right, a wrong administrator password still clears nothing.
        ScriptedResponder responder;
        // The rights are text with each code in single quotes.
        Session().OtherRights = QStringLiteral("'SJQL'");
        typeGuard(responder, QStringLiteral("wrong"));
        responder.expectMessage(QStringLiteral("管理员密码不正确，不能清理账套数据！"), Answer::Ok);
        EXPECT_FALSE(dialog.btnStartClick());
    }
    // Checked once at the end, so it covers all the refused attempts above.
    EXPECT_EQ(rows(QStringLiteral("BM_YP")), 2);
}

TEST_P(DataClearingTest, QuestionCountsEachTableAndTheTotalAndSuccessStatesTheRows)
{
    fillThreeTables();
    TFormZT_Clear dialog;
    // Ticked in a different order from the question, which must follow the list: BM_YP, RKD_MX,
    // KC_KCDTB.
    tick(dialog, {QStringLiteral("KC_KCDTB"), QStringLiteral("BM_YP"), QStringLiteral("RKD_MX")});
    const QString question = QStringLiteral("将清理以下数据表：\rBM_YP(2条)\rRKD_MX(3条)\rKC_KCDTB(1条)\r共6条记录。\r\r您确信要清理吗?");
    {
        ScriptedResponder responder;
        typeGuard(responder, QLatin1String(kAdminPassword));
        // Answering No must leave the rows, even though the password was right.
        responder.expectMessage(question, Answer::No).withCaption(kCaption).withButtons(ui::Buttons::YesNo);
        EXPECT_FALSE(dialog.btnStartClick());
        EXPECT_EQ(rows(QStringLiteral("RKD_MX")), 3);
    }
    ScriptedResponder responder;
    // The password is expected again: the one given before the refused question does not carry
    // over.
    typeGuard(responder, QLatin1String(kAdminPassword));
    responder.expectMessage(question, Answer::Yes);
    responder.expectMessage(QStringLiteral("账套数据清理成功！共清理6条记录。"), Answer::Ok).withCaption(kCaption);
    EXPECT_TRUE(dialog.btnStartClick());
    // The bar stops at the last table cleared, at its place in the whole list, counted from 1.
    EXPECT_EQ(dialog.ProgressBar1->value(), rowOf(dialog, QStringLiteral("KC_KCDTB")) + 1);
    for (const char *t : {"BM_YP", "RKD_MX", "KC_KCDTB"})
        EXPECT_EQ(rows(QLatin1String(t)), 0) << t;
}

TEST_P(DataClearingTest, FailingThirdTableLeavesAllThreeFull)
{
    fillThreeTables();
    // KC_KCDTB comes last in clearing order, so the other two have already been emptied when it
    // fails and must get their rows back.
    RefuseDeletes(main(), QStringLiteral("KC_KCDTB"));
    TFormZT_Clear dialog;
    tick(dialog, {QStringLiteral("BM_YP"), QStringLiteral("RKD_MX"), QStringLiteral("KC_KCDTB")});
    ScriptedResponder responder;
    typeGuard(responder, QLatin1String(kAdminPassword));
    responder.expectMessage(QStringLiteral("您确信要清理吗?"), Answer::Yes, MatchMode::Contains);
    responder.expectMessage(QStringLiteral("账套数据清理失败！原因："), Answer::Ok, MatchMode::Contains).withCaption(kCaption);
    EXPECT_FALSE(dialog.btnStartClick());
    EXPECT_EQ(rows(QStringLiteral("BM_YP")), 2);
    EXPECT_EQ(rows(QStringLiteral("RKD_MX")), 3);
    EXPECT_EQ(rows(QStringLiteral("KC_KCDTB")), 1);
}

// One drug per reason to keep or delete. A1 and A2 go; A3 to A5 are disabled but in use, and A6 is
// unused but enabled.
TEST_P(DataClearingTest, DrugPurgeDeletesOnlyDisabledDrugsNoLineOrStockKeeps)
{
    struct Case
    {
        const char *code;
        bool enabled;
        const char *usedIn; // "" unused
        bool goes;
    } cases[] = {
        {"A1", false, "", true},
        {"A2", false, "JG_JGDTB", true}, // a table without lines keeps no drug
        {"A3", false, "KC_KCDTB", false},
        {"A4", false, "RKD_MX", false},
        {"A5", false, "XSD_MX", false},
        {"A6", true, "", false},
    };
    for (const Case &c : cases) {
        const QString code = QLatin1String(c.code);
        drug(code, c.enabled);
        const QString used = QLatin1String(c.usedIn);
        // Each table needs its own columns filled, hence the branches. For lines the position in
        // the array serves as XH: 3 for A4 and 4 for A5.
        if (used == QLatin1String("KC_KCDTB"))
            stock(code);
        else if (used == QLatin1String("JG_JGDTB"))
            insert(used, {{"DJLX", "RKD"}, {"DJID", "R1"}, {"UID", code}, {"CODE", code}, {"YPBM", code}});
        else if (!used.isEmpty())
            line(used, QStringLiteral("L1"), int(&c - cases), code);
        // Each drug gets one row in each of four side tables, kept ones too, so the test sees both
        // that side rows go with their drug and that the others stay.
        insert(QStringLiteral("YP_FB"), {{"YPBM", code}});
        insert(QStringLiteral("YP_PRICE"), {{"BMBM", "01"}, {"YPBM", code}});
        insert(QStringLiteral("YP_HWBH"), {{"BMBM", "01"}, {"CKBM", "01"}, {"YPBM", code}});
        insert(QStringLiteral("YP_PIC"), {{"YPBM", code}, {"XH", 1}});
    }
    // A1 and A2, the same 2 that the question and the success message name.
    EXPECT_EQ(UnusedDisabledDrugCount(main()), 2);

    TFormZT_Clear dialog;
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("将删除2种未启用且未在业务单据中使用的药品资料。\r\r您确信要删除吗?"), Answer::No)
            .withCaption(kCaption).withButtons(ui::Buttons::YesNo);
        EXPECT_FALSE(dialog.btnDeleteDrugsClick());
        EXPECT_EQ(rows(QStringLiteral("BM_YP")), 6);
    }
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("您确信要删除吗?"), Answer::Yes, MatchMode::Contains);
    responder.expectMessage(QStringLiteral("删除成功！共删除2种药品资料。"), Answer::Ok).withCaption(kCaption);
    EXPECT_TRUE(dialog.btnDeleteDrugsClick());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // One figure serves the drug and its side rows alike, as there is one of each per drug.
        const int kept = c.goes ? 0 : 1;
        EXPECT_EQ(rowsOfDrug(QStringLiteral("BM_YP"), QStringLiteral("BM"), QLatin1String(c.code)), kept);
        for (const char *side : {"YP_FB", "YP_PRICE", "YP_HWBH", "YP_PIC"})
            EXPECT_EQ(rowsOfDrug(QLatin1String(side), QStringLiteral("YPBM"), QLatin1String(c.code)), kept) << side;
    }
    EXPECT_EQ(UnusedDisabledDrugCount(main()), 0);
}

TEST_P(DataClearingTest, DrugPurgeKeepsADrugUsedAfterTheCountAndFailsWhole)
{
    drug(QStringLiteral("B1"), false);
    drug(QStringLiteral("B2"), false);
    insert(QStringLiteral("YP_FB"), {{"YPBM", "B1"}});
    // Both drugs count as unused at this point, so the difference after the insert comes from the
    // new line alone.
    ASSERT_EQ(UnusedDisabledDrugCount(main()), 2);
    // Another computer saves a line with B1 between the question and the delete.
    db::Connection &other = conn();
    other.execute(QStringLiteral("insert into RKD_MX (ID,XH,YPBM) values (?,?,?)"), {QStringLiteral("R9"), 1, QStringLiteral("B1")});
    // Only B2 goes. The purge has to look at usage again when it deletes, not rely on the earlier
    // count.
    EXPECT_EQ(PurgeUnusedDisabledDrugs(main()), 1);
    EXPECT_EQ(rowsOfDrug(QStringLiteral("BM_YP"), QStringLiteral("BM"), QStringLiteral("B1")), 1);
    // The side row must stay with its drug; losing it would leave B1 half deleted.
    EXPECT_EQ(rowsOfDrug(QStringLiteral("YP_FB"), QStringLiteral("YPBM"), QStringLiteral("B1")), 1);

    // A side table that refuses: no drug goes.
    drug(QStringLiteral("B3"), false);
    // B3 has no side row and B4 has one that refuses to go, so B3 could be deleted by itself.
    // Finding it afterwards shows that the purge was undone as a whole.
    drug(QStringLiteral("B4"), false);
    insert(QStringLiteral("YP_FB"), {{"YPBM", "B4"}});
    RefuseDeletes(main(), QStringLiteral("YP_FB"));
    EXPECT_THROW(PurgeUnusedDisabledDrugs(main()), db::DbError);
    EXPECT_EQ(rowsOfDrug(QStringLiteral("BM_YP"), QStringLiteral("BM"), QStringLiteral("B3")), 1);
    EXPECT_EQ(rowsOfDrug(QStringLiteral("BM_YP"), QStringLiteral("BM"), QStringLiteral("B4")), 1);
}

TEST_P(DataClearingTest, ClearedSetStillStarts)
{
    registerAccountSet(1, QStringLiteral("测试账套"), 1, 0);
    main().execute(QStringLiteral("update GG_XTBL set AdminPassword=?"), {QString()});
    QStringList all;
    // Takes all that may be cleared, the hardest case for a start afterwards: what remains is the
    // protected tables and those the list leaves out.
    for (const ClearableTable &t : ClearableTables(main()))
        if (!t.protectedTable)
            all << t.name;
    ClearTables(main(), all);

    ScriptedResponder responder;
    // Queued before start.run(), which opens the login and waits for its result.
    responder.expectDialog(QStringLiteral("FormLogin"), [](QDialog &d) {
        auto &login = static_cast<TFormLogin &>(d);
        login.DBLookupComboboxEh_LoginName->setEditText(QStringLiteral("admin"));
        login.Edit_Password->setText(QStringLiteral("804"));
        // The click decides the dialog's result, which is handed on unchanged, so a failed login
        // shows up in the outcome checked below.
        login.btnLoginClick();
        return login.result();
    });
    BackOfficeStart start({});
    ASSERT_EQ(start.run(), ProgramStart::Outcome::LoggedIn);
    TFormMain *window = start.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The menu item opens the clearing over the cleared set.
    RegisterShellCommands();
    // Set only inside the handler, so it stays false if the command opens no dialog. The handler
    // holds a reference to it.
    bool opened = false;
    responder.expectDialog(QStringLiteral("FormZT_Clear"), [&opened](QDialog &d) {
        auto &clear = static_cast<TFormZT_Clear &>(d);
        opened = d.isVisible() && clear.Grid->rowCount() > 0;
        return int(QDialog::Rejected);
    });
    window->RunCommand(QStringLiteral("ZT_Clear"));
    EXPECT_TRUE(opened);
    // Closing the main window asks about a backup, so the answer must be waiting before close() is
    // called.
    responder.expectMessage(QStringLiteral("退出时备份数据吗"), Answer::No, MatchMode::Contains);
    EXPECT_TRUE(window->close());
}

// TEST_P only defines the tests; this line gives them the engines to run on.
LUMORA_INSTANTIATE_ENGINES(DataClearingTest);

} // namespace
} // namespace lumora::shell
