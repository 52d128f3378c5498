/*
 * Drives the rights window, the permission group list and the main window through their own
 * controls and handlers, and checks what reaches the database. A test picks an employee or group
 * in the subject tree, which loads four pages of rights, ticks some, saves, and reads the row back
 * on a second connection. Rights are stored as comma-separated quoted keys in the QX_ columns of
 * BM_YG and BM_QXZ. Message boxes and dialogs are answered by a ScriptedResponder, which has to be
 * given its expectation before the call that raises the box.
 */
#include "shell/admin/rights_setup.h"

#include "core/forms/form_commands.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/tree_view.h"
#include "shell/main/commands.h"
#include "shell/main/main_window.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

namespace lumora::shell {
namespace {

using core::Session;
using core::Settings;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using ui::Answer;
using ui::TMyTreeView;

// Returns the first node with the key, or null. Null is a result the menu test looks for; callers
// that pass the node straight to ToggleNode rely on the key being there.
QTreeWidgetItem *findNode(const TMyTreeView &tree, const QString &key)
{
    for (QTreeWidgetItem *node : tree.AllNodes())
        if (TMyTreeView::NodeKey(node) == key)
            return node;
    return nullptr;
}

// Lists the direct children only, in display order, so a comparison also checks their sequence.
QStringList childKeys(const QTreeWidgetItem *node)
{
    QStringList keys;
    for (int i = 0; i < node->childCount(); ++i)
        keys << TMyTreeView::NodeKey(node->child(i));
    return keys;
}

// Departments 01 总部 (0101 城东店, 0102 城西店 disabled) and 02 分部; employees 0101 张三 and
// the disabled 0102 李四 in 01, 0201 王五 and 0202 赵六 in 02 (both in group 01); the groups 01
// 采购组 and the disabled 02 停用组.
class RightsSetupTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The variable belongs to the process, so each set-up points it at the folder of its own
        // test before any window is built.
        qputenv("LUMORA_HOME", programFolder().toUtf8());
        loginAsAdmin();
        // Departments and employees that come with the fixture's set are removed, so the tests can
        // count nodes and use fixed codes. BM_QXZ is not cleared; the group list test expects just
        // the two groups added here.
        main().execute(QStringLiteral("delete from BM_BM"));
        main().execute(QStringLiteral("delete from BM_YG"));
        department("01", "总部", "*", "T");
        department("0101", "城东店", "01", "T");
        department("0102", "城西店", "01", "F");
        department("02", "分部", "*", "T");
        employee("0101", "张三", "01", "T", "");
        employee("0102", "李四", "01", "F", "");
        employee("0201", "王五", "02", "T", "01");
        employee("0202", "赵六", "02", "T", "01");
        group("01", "采购组", "T", "'YW','CG_RKD'", "'RKD1','RKD2'", "'02'", "'SEE_CB'");
        group("02", "停用组", "F", "'XT'", "", "", "");
        RegisterShellCommands();
    }

    // The main window goes before the base class takes down the account set it was working on.
    void TearDown() override
    {
        m_main.reset();
        CoreTest::TearDown();
    }

    // FL holds the code of the parent department, with * for one at the top level.
    void department(const char *bm, const char *mc, const char *fl, const char *enabled)
    {
        insert(QStringLiteral("BM_BM"), {{"BM", QString::fromUtf8(bm)}, {"MC", QString::fromUtf8(mc)},
                                         {"FL", QString::fromUtf8(fl)}, {"QY_FLAG", QString::fromUtf8(enabled)}});
    }
    // The login name DLMC is simply the code, QXZ is the code of the employee's group or empty,
    // and all four rights columns start empty.
    void employee(const char *bm, const char *mc, const char *dept, const char *enabled, const char *group)
    {
        insert(QStringLiteral("BM_YG"), {{"BM", QString::fromUtf8(bm)}, {"MC", QString::fromUtf8(mc)},
                                         {"BMBM", QString::fromUtf8(dept)}, {"DLMC", QString::fromUtf8(bm)},
                                         {"QY_FLAG", QString::fromUtf8(enabled)}, {"QXZ", QString::fromUtf8(group)},
                                         {"QX_CD", QString()}, {"QX_DJ", QString()}, {"QX_BM", QString()},
                                         {"QX_QT", QString()}});
    }
    // The rights are given in their stored form. In QX_DJ a key is the document kind followed by
    // the number of the right, so 'RKD1','RKD2' grants the first two rights on RKD.
    void group(const char *bm, const char *mc, const char *enabled, const char *cd, const char *dj, const char *dept,
               const char *qt)
    {
        insert(QStringLiteral("BM_QXZ"), {{"BM", QString::fromUtf8(bm)}, {"MC", QString::fromUtf8(mc)},
                                          {"QY_FLAG", QString::fromUtf8(enabled)}, {"QX_CD", QString::fromUtf8(cd)},
                                          {"QX_DJ", QString::fromUtf8(dj)}, {"QX_BM", QString::fromUtf8(dept)},
                                          {"QX_QT", QString::fromUtf8(qt)}});
    }

    // Built on first use and then shared, so a test can prepare menu rights or look at the state
    // without a main window before it calls this.
    TFormMain &window()
    {
        if (!m_main) {
            m_main = std::make_unique<TFormMain>();
            m_main->resize(1000, 700);
        }
        return *m_main;
    }

    // A column of a stored row, read on the other connection.
    QString stored(const char *table, const char *column, const char *code)
    {
        // Table and column names cannot be bound as parameters and are put into the text; the code
        // is bound. A row that does not exist reads as an empty string, so an empty result does
        // not prove that the row is there.
        return conn()
            .scalar(QStringLiteral("select %1 from %2 where BM=?").arg(QLatin1String(column), QLatin1String(table)),
                    {QString::fromUtf8(code)})
            .toString();
    }

    // The department is selected first because its employees are loaded only when it is opened.
    // The @@ prefix separates employee keys from department keys: here 0101 is both a shop and a
    // person. The assertions leave only this helper, not the calling test.
    static void selectEmployee(TFormSetupQX &form, const char *dept, const char *code)
    {
        QTreeWidgetItem *department = form.SubjectNode(QString::fromUtf8(dept));
        ASSERT_NE(department, nullptr) << dept;
        form.tv->setCurrentItem(department);
        QTreeWidgetItem *node = form.SubjectNode(QStringLiteral("@@") + QString::fromUtf8(code));
        ASSERT_NE(node, nullptr) << code;
        form.tv->setCurrentItem(node);
        ASSERT_EQ(form.SubjectKey(), QString::fromUtf8(code));
    }

    // The mode comes first, as it fills the tree with groups; their nodes are keyed by the plain
    // code.
    static void selectGroup(TFormSetupQX &form, const char *code)
    {
        form.SetMode(TFormSetupQX::Groups);
        QTreeWidgetItem *node = form.SubjectNode(QString::fromUtf8(code));
        ASSERT_NE(node, nullptr) << code;
        form.tv->setCurrentItem(node);
        ASSERT_EQ(form.SubjectKey(), QString::fromUtf8(code));
    }

    // Sets one document row's seven flags from a pattern such as "TFFFFFF".
    static void setDocumentFlags(TFormSetupQX &form, const char *kind, const char *flags)
    {
        // Flag n sits at index n-1 of the pattern. Writing QX1 may carry the whole row with it, so
        // the flags are written from 1 to 7 and the later ones have the last word: TFFFFFF ends
        // with the view right alone.
        db::Dataset &rows = form.ClientDataSet1;
        ASSERT_TRUE(rows.Locate(QStringLiteral("DJLX"), {QString::fromUtf8(kind)}));
        for (int digit = 1; digit <= 7; ++digit)
            rows.FieldByName(QStringLiteral("QX%1").arg(digit)).SetAsString(QString(QLatin1Char(flags[digit - 1])));
        rows.Post();
    }

    // A kind that is not listed gives the word missing, which cannot be confused with a row of
    // seven flags in a failed comparison.
    static QString documentFlags(TFormSetupQX &form, const char *kind)
    {
        db::Dataset &rows = form.ClientDataSet1;
        if (!rows.Locate(QStringLiteral("DJLX"), {QString::fromUtf8(kind)}))
            return QStringLiteral("missing");
        QString flags;
        for (int digit = 1; digit <= 7; ++digit)
            flags += rows.FieldByName(QStringLiteral("QX%1").arg(digit)).AsString();
        return flags;
    }

    // ZJF holds the key of the right and XZ its tick; the row is posted so that a following save
    // sees it.
    static void tickOther(TFormSetupQX &form, const char *key, bool tick)
    {
        ASSERT_TRUE(form.SQL_GG_QX.Locate(QStringLiteral("ZJF"), {QString::fromUtf8(key)}));
        form.SQL_GG_QX.FieldByName(QStringLiteral("XZ")).SetAsBoolean(tick);
        form.SQL_GG_QX.Post();
    }

    std::unique_ptr<TFormMain> m_main;
};

TEST_P(RightsSetupTest, TheMenuPageIsTheLiveMenuThenTheCounter)
{
    TFormMain &w = window();
    // Settles which insurance items are visible before the form is built, since the page is
    // expected to show the menu as it then stands.
    w.ShowInsuranceMenus(QStringLiteral("all"), false);
    // Stores a child without its menu: XT_Backup is granted, XT is not. The page must tick exactly
    // the stored keys, so XT is expected to stay unticked.
    main().execute(QStringLiteral("update BM_YG set QX_CD=? where BM='0101'"),
                   {QStringLiteral("'CG_RKD','XT_Backup','POS','QT_XS'")});
    TFormSetupQX form(&w);
    selectEmployee(form, "01", "0101");
    const TMyTreeView &tree = *form.MyTreeView1;

    const struct
    {
        const char *key;
        const char *text;   // nullptr: no node
        bool checked;
    } cases[] = {
        {"XT", "系统维护", false},        // the accelerator part goes
        {"CG_RKD", "采购入库单", true},
        {"ZQ_TCLE", "提成率(额)设置", false},
        {"XT_Backup", "数据备份", true},  // its window is not built, yet it can be granted
        {"YB_YPXX", nullptr, false},      // hidden
        {"YB_Yinhai_Summary", nullptr, false},
        {"WB_line_1", nullptr, false},    // a separator
        {"POS", "前台", true},
        {"QT_XS", "前台销售", true},
        {"QT_CSPZ", "参数配置", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        QTreeWidgetItem *node = findNode(tree, QLatin1String(c.key));
        // A null text marks an item that must have no node at all, so there is nothing further to
        // compare.
        if (!c.text) {
            EXPECT_EQ(node, nullptr);
            continue;
        }
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->text(0), QString::fromUtf8(c.text));
        EXPECT_EQ(TMyTreeView::IsNodeChecked(node), c.checked);
    }
    // Every shown item has its node under its own menu; the counter's branch comes last.
    int shown = 0;
    // Checks the rule for the whole registry and not just the samples above. Items without an
    // action or with a hidden one are passed over and not counted.
    for (const MenuItemDef &item : CommandRegistry::items()) {
        QAction *action = w.MenuItem(QLatin1String(item.name));
        if (!action || !action->isVisible())
            continue;
        ++shown;
        QTreeWidgetItem *node = findNode(tree, QLatin1String(item.name));
        ASSERT_NE(node, nullptr) << item.name;
        ASSERT_NE(node->parent(), nullptr) << item.name;
        EXPECT_EQ(TMyTreeView::NodeKey(node->parent()), QLatin1String(item.parent)) << item.name;
    }
    // Besides the shown items the tree holds one node per menu, the counter's head and its 8
    // entries. With 3 top-level nodes and 20 shown items that makes 20 + 3 - 1 + 1 + 8 = 31, so an
    // unexpected extra node is noticed.
    EXPECT_EQ(tree.AllNodes().size(), shown + tree.topLevelItemCount() - 1 + 1 + 8);
    QTreeWidgetItem *last = tree.topLevelItem(tree.topLevelItemCount() - 1);
    EXPECT_EQ(TMyTreeView::NodeKey(last), QStringLiteral("POS"));
    EXPECT_EQ(childKeys(last), (QStringList{"QT_XS", "QT_TH", "QT_JB", "QT_XSMX", "QT_HYGL", "QT_XGMM", "QT_SCXZ",
                                            "QT_CSPZ"}));

    // Only an accelerator in brackets at the end of a caption is cut off; one at the start, or a
    // bare & inside the text, stays.
    for (const auto &[caption, text] : std::initializer_list<std::pair<const char *, const char *>>{
             {"(&X)系统", "(&X)系统"}, {"采购(&R)", "采购"}, {"调拨&单", "调拨&单"}})
        EXPECT_EQ(MenuNodeText(QString::fromUtf8(caption)), QString::fromUtf8(text));
}

// The pages must be filled although nothing is ticked; otherwise empty strings would also come
// from pages that never loaded.
TEST_P(RightsSetupTest, AnEmployeeWithoutRightsSeesNothingTicked)
{
    TFormSetupQX form(&window());
    selectEmployee(form, "01", "0101");
    EXPECT_TRUE(form.MenuRightsShown().isEmpty());
    EXPECT_TRUE(form.DocumentRightsShown().isEmpty());
    EXPECT_TRUE(form.DepartmentRightsShown().isEmpty());
    EXPECT_TRUE(form.OtherRightsShown().isEmpty());
    EXPECT_FALSE(form.MyTreeView1->AllNodes().isEmpty());
    EXPECT_GT(form.ClientDataSet1.RecordCount(), 10);
    EXPECT_GT(form.SQL_GG_QX.RecordCount(), 0);
}

// Each case ticks rights, saves, and expects the same strings in the columns and in a newly opened
// form, so writing and reading are checked against each other.
TEST_P(RightsSetupTest, TheSavedStringsAreQuotedKeysInPageOrder)
{
    // The quote in the code must be doubled in the saved string, which turns 0'3 into '0''3'.
    department("0'3", "外联部", "02", "T");
    const struct
    {
        const char *name;
        std::function<void(TFormSetupQX &)> tick;
        const char *menu, *documents, *departments, *others;
    } cases[] = {
        {"one document right",
         [](TFormSetupQX &f) { setDocumentFlags(f, "RKD", "TFFFFFF"); }, "", "'RKD1'", "", ""},
        {"two, no trailing comma",
         [](TFormSetupQX &f) {
             // XSD is ticked before RKD, yet RKD is expected first: the order follows the page,
             // not the clicks. The sixth flag of XSD becomes the key XSD6.
             setDocumentFlags(f, "XSD", "FFFFFTF");
             setDocumentFlags(f, "RKD", "TTFFFFF");
         },
         "", "'RKD1','RKD2','XSD6'", "", ""},
        {"a menu item brings its menu, the counter comes last",
         [](TFormSetupQX &f) {
             // Ticks two items and no menu. Each brings in its parent, giving 'YW','CG_RKD' and
             // 'POS','QT_TH', with the counter last although it was ticked first.
             f.MyTreeView1->ToggleNode(findNode(*f.MyTreeView1, QStringLiteral("QT_TH")));
             f.MyTreeView1->ToggleNode(findNode(*f.MyTreeView1, QStringLiteral("CG_RKD")));
         },
         "'YW','CG_RKD','POS','QT_TH'", "", "", ""},
        {"a department code with a quote, other rights by BM",
         [](TFormSetupQX &f) {
             // The new department lies under 02, so ticking it also grants 02, which comes first
             // in the list.
             f.MyTreeView2->ToggleNode(findNode(*f.MyTreeView2, QStringLiteral("0'3")));
             tickOther(f, "SEE_CB", true);
             tickOther(f, "SEE_ALL_DJ", true);
         },
         "", "", "'02','0''3'", "'SEE_ALL_DJ','SEE_CB'"},
        {"everything cleared", [](TFormSetupQX &) {}, "", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The form lives in a block of its own, so it is gone before the saved strings are
            // read and a second form is opened.
            TFormSetupQX form(&window());
            selectEmployee(form, "01", "0101");
            // Start each case from nothing.
            for (int page = 0; page < 4; ++page) {
                // The button acts on the current page only, so all four are visited. This is
                // needed because every case works on the same employee, who still has the rights
                // saved by the case before.
                form.PageControl1->setCurrentIndex(page);
                form.btSelectALLClick(false);
            }
            c.tick(form);
            ScriptedResponder responder;
            responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok).withCaption(QStringLiteral("提示"));
            ASSERT_TRUE(form.tbSaveClick());
        }
        EXPECT_EQ(stored("BM_YG", "QX_CD", "0101"), QLatin1String(c.menu));
        EXPECT_EQ(stored("BM_YG", "QX_DJ", "0101"), QLatin1String(c.documents));
        EXPECT_EQ(stored("BM_YG", "QX_BM", "0101"), QLatin1String(c.departments));
        EXPECT_EQ(stored("BM_YG", "QX_QT", "0101"), QLatin1String(c.others));

        // What was saved shows again.
        TFormSetupQX again(&window());
        // Reads the pages back through a new form, so the ticks can come only from the stored row.
        selectEmployee(again, "01", "0101");
        EXPECT_EQ(again.MenuRightsShown(), QLatin1String(c.menu));
        EXPECT_EQ(again.DocumentRightsShown(), QLatin1String(c.documents));
        EXPECT_EQ(again.DepartmentRightsShown(), QLatin1String(c.departments));
        EXPECT_EQ(again.OtherRightsShown(), QLatin1String(c.others));
    }
}

TEST_P(RightsSetupTest, TheViewRightCarriesItsRow)
{
    TFormSetupQX form(&window());
    selectEmployee(form, "01", "0101");
    db::Dataset &rows = form.ClientDataSet1;
    ASSERT_TRUE(rows.Locate(QStringLiteral("DJLX"), {QStringLiteral("RKD")}));
    // The steps build on each other. Ticking QX1 sets all seven, clearing QX3 changes only itself,
    // clearing QX1 empties the row, and ticking QX6 does not bring QX1 along, which gives FFFFFTF.
    const struct
    {
        const char *field, *value, *after;
    } steps[] = {
        {"QX1", "T", "TTTTTTT"}, {"QX3", "F", "TTFTTTT"}, {"QX1", "F", "FFFFFFF"},
        {"QX6", "T", "FFFFFTF"}, {"QX1", "T", "TTTTTTT"},
    };
    // Ticked through the grid, as the user ticks them: column n is QXn.
    QAbstractItemModel *grid = form.DBGridEh1->model();
    // RecNo counts from 1 and grid rows from 0.
    const int row = rows.RecNo() - 1;
    // Makes sure that the computed row is the one for RKD before it is ticked.
    ASSERT_EQ(grid->index(row, 0).data().toString(), QStringLiteral("采购入库单"));
    for (const auto &s : steps) {
        // The column number is taken from the field name: QX3 without its first two characters is
        // 3, and column 0 holds the name of the document.
        const QModelIndex cell = grid->index(row, QString::fromLatin1(s.field).mid(2).toInt());
        ASSERT_TRUE(grid->setData(cell, int(*s.value == 'T' ? Qt::Checked : Qt::Unchecked), Qt::CheckStateRole));
        rows.Post();
        EXPECT_EQ(documentFlags(form, "RKD"), QLatin1String(s.after)) << s.field << "=" << s.value;
    }
    // "全选" and "全撤" on the document page go through the view right of every row.
    form.PageControl1->setCurrentWidget(form.DBGridEh1);
    // The page is cleared before everything is ticked, so the result for XSD cannot be left over
    // from the steps above.
    form.btSelectALLClick(false);
    EXPECT_TRUE(form.DocumentRightsShown().isEmpty());
    form.btSelectALLClick(true);
    EXPECT_EQ(documentFlags(form, "XSD"), QStringLiteral("TTTTTTT"));
    // The keys are counted by their commas, one fewer than there are keys. Two rows would give 14
    // keys and 13 commas.
    EXPECT_EQ(form.DocumentRightsShown().count(QLatin1Char(',')) + 1, rows.RecordCount() * 7);
}

// Checks the list behind the document page: each kind occurs once, names come with the kinds, and
// the catalogue's kinds stand before the fixed ones.
TEST_P(RightsSetupTest, TheDocumentListNamesEachKindOnce)
{
    const QList<DocumentKindRow> rows = DocumentKindRows(main());
    QStringList kinds;
    for (const DocumentKindRow &row : rows)
        kinds << row.kind;
    // The catalogue's kinds are the table names without "_ZB"; the fixed ones follow.
    EXPECT_EQ(kinds.count(QStringLiteral("QCKCD")), 1);
    EXPECT_FALSE(kinds.contains(QStringLiteral("QCK")));
    for (const char *kind : {"RKD", "DHD", "XSD", "SKD", "DBD", "QCKCD", "QCWLD", "JZPZ", "YPYSD"})
        EXPECT_TRUE(kinds.contains(QLatin1String(kind))) << kind;
    // Zero removed means no duplicates. It also leaves kinds in step with rows, which the
    // comparison of positions at the end of the test needs.
    EXPECT_EQ(kinds.removeDuplicates(), 0);
    EXPECT_EQ(rows.last().kind, QStringLiteral("YPYSD"));
    EXPECT_EQ(rows.last().name, QStringLiteral("药品运输单"));
    const auto rkd = std::find_if(rows.begin(), rows.end(), [](const DocumentKindRow &r) { return r.kind == "RKD"; });
    ASSERT_NE(rkd, rows.end());
    EXPECT_EQ(rkd->name, QStringLiteral("采购入库单"));
    // RKD comes from the catalogue and QCWLD from the fixed part, so their positions show that the
    // fixed part follows.
    EXPECT_LT(rkd - rows.begin(), kinds.indexOf(QStringLiteral("QCWLD")));
}

TEST_P(RightsSetupTest, TheSubjectTreeListsEnabledSubjectsInTheOperatorsScope)
{
    loginAs(QStringLiteral("0201"), QString(), QStringLiteral("王五"), QStringLiteral("0201"));
    // The scope is set before the form is built. It leaves out 02, the operator's own department,
    // so 总部 must be the only node at the top.
    Session().DeptRights = QStringLiteral("'01','0101'");
    TFormSetupQX form(&window());
    ASSERT_EQ(form.tv->topLevelItemCount(), 1);
    QTreeWidgetItem *head = form.tv->topLevelItem(0);
    EXPECT_EQ(head->text(0), QStringLiteral("总部"));
    // Before it is opened a department shows that it can be; opening it loads its children.
    EXPECT_EQ(head->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    head->setExpanded(true);
    // Of the two departments and two employees in 01, one of each is disabled, which leaves two
    // children. The shop and the employee share the code 0101 but are separate nodes.
    EXPECT_EQ(head->childCount(), 2);
    form.tv->setCurrentItem(head);
    // The disabled department and the disabled employee are left out; children come once.
    EXPECT_EQ(head->childCount(), 2);
    EXPECT_EQ(head->child(0)->text(0), QStringLiteral("0101.城东店"));
    EXPECT_EQ(head->child(1)->text(0), QStringLiteral("0101.张三"));
    form.tv->setCurrentItem(head->child(0));
    // A department without children of its own stops showing the indicator once opened.
    head->child(0)->setExpanded(true);
    EXPECT_EQ(head->child(0)->childCount(), 0);
    EXPECT_EQ(head->child(0)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    form.tv->setCurrentItem(head);
    EXPECT_EQ(head->childCount(), 2);
    // A department is no subject: nothing to save.
    EXPECT_TRUE(form.SubjectKey().isEmpty());
    // No responder is set up here: without a subject the save returns false and no message is
    // expected.
    EXPECT_FALSE(form.tbSaveClick());

    // The department page lists every department, enabled or not, whatever the scope.
    form.tv->setCurrentItem(head->child(1));
    EXPECT_EQ(form.SubjectKey(), QStringLiteral("0101"));
    for (const char *code : {"01", "0101", "0102", "02"})
        EXPECT_NE(findNode(*form.MyTreeView2, QLatin1String(code)), nullptr) << code;

    // Groups mode: the enabled groups; the pages are cleared.
    form.SetMode(TFormSetupQX::Groups);
    EXPECT_TRUE(form.SubjectKey().isEmpty());
    EXPECT_TRUE(form.MyTreeView1->AllNodes().isEmpty());
    ASSERT_EQ(form.tv->topLevelItemCount(), 1);
    EXPECT_EQ(form.tv->topLevelItem(0)->text(0), QStringLiteral("采购组"));
    // The form is never shown, so isVisible would be false for every control. isVisibleTo tells
    // whether the control would appear together with the form.
    EXPECT_TRUE(form.btUpdate->isVisibleTo(&form));
    EXPECT_FALSE(form.DBLookupComboboxEh_QXZ->isVisibleTo(&form));
}

// CheckBox1 decides whether the group's departments are copied as well. Starting from '01', group
// 01 leaves '01' without the box and gives '02' with it. Choosing no group keeps the present
// rights and only empties the group code.
TEST_P(RightsSetupTest, ChoosingAGroupCopiesItsRights)
{
    const struct
    {
        const char *choice;
        bool withDepartments;
        const char *menu, *departments, *groupCode;
    } cases[] = {
        {"采购组", false, "'YW','CG_RKD'", "'01'", "01"},
        {"采购组", true, "'YW','CG_RKD'", "'02'", "01"},
        {"未分配权限组", false, "'XT'", "'01'", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.choice) + (c.withDepartments ? " with departments" : ""));
        // The row is put back for each case because the previous one saved over it. It starts in
        // the disabled group 02, which the combo does not offer.
        main().execute(QStringLiteral("update BM_YG set QX_CD=?,QX_DJ='',QX_BM=?,QX_QT='',QXZ='02' where BM='0101'"),
                       {QStringLiteral("'XT'"), QStringLiteral("'01'")});
        TFormSetupQX form(&window());
        selectEmployee(form, "01", "0101");
        QComboBox *combo = form.DBLookupComboboxEh_QXZ;
        EXPECT_TRUE(combo->isEnabled());
        // The disabled group 02 is not offered: the combo shows nothing for it.
        EXPECT_EQ(combo->currentIndex(), -1);
        EXPECT_EQ(combo->findText(QStringLiteral("停用组")), -1);
        form.CheckBox1->setChecked(c.withDepartments);
        const int index = combo->findText(QString::fromUtf8(c.choice));
        ASSERT_GE(index, 0);
        combo->setCurrentIndex(index);
        // The handler is called directly with the new index, so the test does not depend on
        // setCurrentIndex to trigger it.
        form.DBLookupComboboxEh_QXZKeyValueChanged(index);
        // The copied rights are on the pages at this point; the row is expected to follow after
        // the save below.
        EXPECT_EQ(form.MenuRightsShown(), QLatin1String(c.menu));
        EXPECT_EQ(form.DepartmentRightsShown(), QLatin1String(c.departments));

        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        ASSERT_TRUE(form.tbSaveClick());
        EXPECT_EQ(stored("BM_YG", "QX_CD", "0101"), QLatin1String(c.menu));
        EXPECT_EQ(stored("BM_YG", "QX_BM", "0101"), QLatin1String(c.departments));
        EXPECT_EQ(stored("BM_YG", "QXZ", "0101"), QLatin1String(c.groupCode));
        // Both remaining columns are copied from the group, so they are compared only when a group
        // was chosen.
        if (*c.groupCode) {
            EXPECT_EQ(stored("BM_YG", "QX_DJ", "0101"), QStringLiteral("'RKD1','RKD2'"));
            EXPECT_EQ(stored("BM_YG", "QX_QT", "0101"), QStringLiteral("'SEE_CB'"));
        }
    }
}

// The update takes the rights from the group's stored row, not from the ticks on screen.
// Departments are copied only when CheckBox1 is set.
TEST_P(RightsSetupTest, UpdatingMembersCopiesTheGroupsStoredRights)
{
    for (bool withDepartments : {false, true}) {
        SCOPED_TRACE(withDepartments ? "with departments" : "without");
        // Resets every employee, including those in no group. The code '09' belongs to no
        // department here, so finding it afterwards proves that the department column was left
        // alone.
        main().execute(QStringLiteral("update BM_YG set QX_CD='',QX_DJ='',QX_BM=?,QX_QT=''"), {QStringLiteral("'09'")});
        TFormSetupQX form(&window());
        selectGroup(form, "01");
        // A tick not saved is not copied.
        form.MyTreeView1->ToggleNode(findNode(*form.MyTreeView1, QStringLiteral("XT_QX")));
        form.CheckBox1->setChecked(withDepartments);
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("更新成功！"), Answer::Ok).withCaption(QStringLiteral("提示"));
        ASSERT_TRUE(form.btUpdateClick());
        for (const char *member : {"0201", "0202"}) {
            EXPECT_EQ(stored("BM_YG", "QX_CD", member), QStringLiteral("'YW','CG_RKD'")) << member;
            EXPECT_EQ(stored("BM_YG", "QX_DJ", member), QStringLiteral("'RKD1','RKD2'")) << member;
            EXPECT_EQ(stored("BM_YG", "QX_QT", member), QStringLiteral("'SEE_CB'")) << member;
            EXPECT_EQ(stored("BM_YG", "QX_BM", member), withDepartments ? QStringLiteral("'02'") : QStringLiteral("'09'"))
                << member;
        }
        // Employee 0101 is in no group and must stay untouched. The group's own row must not have
        // picked up the unsaved tick either.
        EXPECT_EQ(stored("BM_YG", "QX_CD", "0101"), QString());
        EXPECT_EQ(stored("BM_QXZ", "QX_CD", "01"), QStringLiteral("'YW','CG_RKD'"));
    }

    // Once the group is saved, its members take the new rights.
    TFormSetupQX form(&window());
    selectGroup(form, "01");
    // This time the tick is saved before the update. XT comes in with its item and stands before
    // YW, as on the page, and the members must then receive that longer string.
    form.MyTreeView1->ToggleNode(findNode(*form.MyTreeView1, QStringLiteral("XT_QX")));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored("BM_QXZ", "QX_CD", "01"), QStringLiteral("'XT','XT_QX','YW','CG_RKD'"));
    EXPECT_EQ(stored("BM_QXZ", "QX_DJ", "01"), QStringLiteral("'RKD1','RKD2'"));
    responder.expectMessage(QStringLiteral("更新成功！"), Answer::Ok);
    ASSERT_TRUE(form.btUpdateClick());
    EXPECT_EQ(stored("BM_YG", "QX_CD", "0202"), QStringLiteral("'XT','XT_QX','YW','CG_RKD'"));
}

// Two saves meet changes from another connection: one to columns the form does not edit, which
// must survive, and one that removes the row, which must make the save fail as a whole.
TEST_P(RightsSetupTest, ASaveWritesOnlyTheRightsAndFailsWhole)
{
    // Puts the employee in a group, so the check after the save can show that saving rights keeps
    // the group code.
    main().execute(QStringLiteral("update BM_YG set QXZ='01' where BM='0101'"));
    {
        TFormSetupQX form(&window());
        selectEmployee(form, "01", "0101");
        // Another computer renames the employee while the rights are being ticked.
        conn().execute(QStringLiteral("update BM_YG set MC=?,DLMC=? where BM='0101'"),
                       {QStringLiteral("张三丰"), QStringLiteral("ZSF")});
        tickOther(form, "JETJ", true);
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        ASSERT_TRUE(form.tbSaveClick());
    }
    EXPECT_EQ(stored("BM_YG", "MC", "0101"), QStringLiteral("张三丰"));
    EXPECT_EQ(stored("BM_YG", "DLMC", "0101"), QStringLiteral("ZSF"));
    EXPECT_EQ(stored("BM_YG", "QX_QT", "0101"), QStringLiteral("'JETJ'"));
    EXPECT_EQ(stored("BM_YG", "QXZ", "0101"), QStringLiteral("01"));

    // The employee is gone by the time of the save: nothing is written, the ticks stay.
    TFormSetupQX form(&window());
    selectEmployee(form, "01", "0101");
    tickOther(form, "SJTZ", true);
    // Deleted after the form has loaded the employee, so the save finds no row to update.
    conn().execute(QStringLiteral("delete from BM_YG where BM='0101'"));
    {
        ScriptedResponder responder;
        // Matched by its opening words only, since the reason that follows is not fixed.
        responder.expectMessage(QStringLiteral("保存失败！原因："), Answer::Ok, MatchMode::Contains);
        EXPECT_FALSE(form.tbSaveClick());
    }
    // The failed save must not bring the deleted employee back as a new row.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from BM_YG where BM='0101'")).toInt(), 0);
    // JETJ was loaded from the first save and SJTZ is the unsaved tick; both must still be on the
    // page.
    EXPECT_EQ(form.OtherRightsShown(), QStringLiteral("'JETJ','SJTZ'"));
}

TEST_P(RightsSetupTest, ClosingAppliesTheOperatorsOwnRightsAtOnce)
{
    // The operator is the very employee whose rights are edited. Session and stored row are given
    // the same rights, so a later difference can come only from this window.
    loginAs(QStringLiteral("0101"), QString(), QStringLiteral("张三"), QStringLiteral("0101"));
    Session().MenuRights = QStringLiteral("'XT','XT_QX'");
    Session().DeptRights = QStringLiteral("'01'");
    main().execute(QStringLiteral("update BM_YG set QX_CD=?,QX_BM=? where BM='0101'"),
                   {Session().MenuRights, Session().DeptRights});
    // Starts out hidden, so that granting SEE_CB has something to change when the window closes.
    Settings().CostHidden = true;
    TFormMain &w = window();
    w.ApplyMenuRights();
    // The starting point: without this check the item being enabled at the end would prove
    // nothing.
    ASSERT_FALSE(w.ItemEnabled(QStringLiteral("CG_RKD")));

    // Opened the way the menu opens it.
    w.RunCommand(QStringLiteral("XT_QX"));
    auto *form = qobject_cast<TFormSetupQX *>(w.Instance(QStringLiteral("TFormSetupQX")));
    ASSERT_NE(form, nullptr);
    selectEmployee(*form, "01", "0101");
    form->MyTreeView1->ToggleNode(findNode(*form->MyTreeView1, QStringLiteral("CG_RKD")));
    tickOther(*form, "SEE_CB", true);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        ASSERT_TRUE(form->tbSaveClick());
    }
    // Saving alone does not change the running session; the new rights are expected to take effect
    // when the window is closed.
    EXPECT_FALSE(w.ItemEnabled(QStringLiteral("CG_RKD")));
    form->tbExit->click();
    QApplication::processEvents();
    // processEvents does not by itself carry out deletions requested with deleteLater, so they are
    // sent explicitly; otherwise the closed window could still be found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.Instance(QStringLiteral("TFormSetupQX")), nullptr);
    EXPECT_TRUE(core::RightsContain(Session().MenuRights, QStringLiteral("CG_RKD")));
    EXPECT_EQ(Session().OtherRights, QStringLiteral("'SEE_CB'"));
    EXPECT_TRUE(w.ItemEnabled(QStringLiteral("CG_RKD")));
    // An item that was not granted must stay disabled, so the rights were applied anew and not
    // simply opened up.
    EXPECT_FALSE(w.ItemEnabled(QStringLiteral("XS_XSD")));
    EXPECT_FALSE(Settings().CostHidden);
}

TEST_P(RightsSetupTest, TheMainWindowRunsTheRightsCommandForWindowsBelowIt)
{
    // Has to stand before the first call of window(), which creates the main window that makes the
    // command available.
    EXPECT_FALSE(core::IsCommandAvailable(QStringLiteral("XT_QX")));
    TFormMain &w = window();
    EXPECT_TRUE(core::IsCommandAvailable(QStringLiteral("XT_QX")));
    EXPECT_FALSE(core::IsCommandAvailable(QStringLiteral("CG_THD")));

    // The menu's rights test comes with it.
    loginAs(QStringLiteral("0101"), QString(), QStringLiteral("张三"), QStringLiteral("0101"));
    Session().MenuRights = QStringLiteral("'XT'");
    w.ApplyMenuRights();
    // The command reports true although no window opens: the result says that a main window took
    // the command, not that the operator may use it.
    EXPECT_TRUE(core::RunMenuCommand(QStringLiteral("XT_QX")));
    EXPECT_EQ(w.Instance(QStringLiteral("TFormSetupQX")), nullptr);

    loginAsAdmin();
    w.ApplyMenuRights();
    EXPECT_TRUE(core::RunMenuCommand(QStringLiteral("XT_QX")));
    QWidget *form = w.Instance(QStringLiteral("TFormSetupQX"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("操作权限设置"));
    // Running the command a second time must return to the window already open and not create
    // another.
    EXPECT_TRUE(core::RunMenuCommand(QStringLiteral("XT_QX")));
    EXPECT_EQ(w.Instance(QStringLiteral("TFormSetupQX")), form);

    // Once the main window is destroyed the command must be withdrawn, so a later call returns
    // false instead of reaching a window that is gone.
    m_main.reset();
    EXPECT_FALSE(core::IsCommandAvailable(QStringLiteral("XT_QX")));
    EXPECT_FALSE(core::RunMenuCommand(QStringLiteral("XT_QX")));
}

// Follows one editing session through a refused code, an empty code, a clash with another computer
// and a successful save. The changes stay in the list across each failure, so every step depends
// on the rows left by the one before.
TEST_P(RightsSetupTest, TheGroupListNumbersChecksAndSavesInOneGo)
{
    {
        TFormZL_QXZ list;
        db::Dataset &rows = list.SQL_ZB;
        ASSERT_EQ(rows.RecordCount(), 2);
        // Goes to the last group, 02, before inserting; the new row is then expected to be
        // numbered 03.
        rows.Last();
        list.InsertButton()->click();
        EXPECT_EQ(rows.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("03"));
        EXPECT_EQ(rows.FieldByName(QStringLiteral("QY_FLAG")).AsString(), QStringLiteral("T"));
        rows.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("销售组"));
        {
            ScriptedResponder responder;
            responder.expectMessage(QStringLiteral("该编码已存在!"), Answer::Ok, MatchMode::Contains);
            // A code already in use is turned away on entry: db::Abort is thrown after the message
            // and the field must keep 03.
            EXPECT_THROW(rows.FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("01")), db::Abort);
        }
        EXPECT_EQ(rows.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("03"));
        rows.Post();
        list.InsertButton()->click();
        // Empties the code that numbering filled in, to reach the check made at the time of
        // saving.
        rows.FieldByName(QStringLiteral("BM")).SetAsString(QString());
        rows.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("无编码"));
        {
            ScriptedResponder responder;
            responder.expectMessage(QStringLiteral("当前行[编码]还没有填呢！"), Answer::Ok)
                .withCaption(QStringLiteral("提示："))
                .withIcon(ui::Icon::Warning);
            EXPECT_FALSE(list.tbSaveClick());
        }
        // Read on the other connection: the valid group 03 must not have been written ahead of the
        // refused row.
        EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from BM_QXZ")).toInt(), 2);
        rows.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("04"));
        rows.Post();
        // Another computer takes code 04 first: neither new group is written.
        conn().execute(QStringLiteral("insert into BM_QXZ (BM,MC,QY_FLAG) values ('04','别处','T')"));
        {
            ScriptedResponder responder;
            responder.expectMessage(QStringLiteral("保存失败！原因："), Answer::Ok, MatchMode::Contains)
                .withCaption(QStringLiteral("提示："));
            EXPECT_FALSE(list.tbSaveClick());
        }
        // Group 03 clashes with nothing, but it was part of the same save as 04 and must not be in
        // the table.
        EXPECT_EQ(stored("BM_QXZ", "MC", "03"), QString());
        EXPECT_EQ(stored("BM_QXZ", "MC", "04"), QStringLiteral("别处"));

        // Moving to a free code is enough to save again; both new rows are still waiting in the
        // list.
        rows.FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("05"));
        rows.Post();
        // Deleting a group asks nothing and leaves its employees alone.
        ASSERT_TRUE(rows.Locate(QStringLiteral("BM"), {QStringLiteral("01")}));
        {
            ScriptedResponder responder;
            // Clicked before any message is expected, because deleting is not supposed to ask. The
            // row leaves the table with the save below.
            list.DeleteButton()->click();
            responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok).withCaption(QStringLiteral("提示："));
            EXPECT_TRUE(list.tbSaveClick());
        }
        EXPECT_EQ(stored("BM_QXZ", "MC", "03"), QStringLiteral("销售组"));
        EXPECT_EQ(stored("BM_QXZ", "MC", "05"), QStringLiteral("无编码"));
        EXPECT_EQ(stored("BM_QXZ", "QY_FLAG", "05"), QStringLiteral("T"));
        EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from BM_QXZ where BM='01'")).toInt(), 0);
        // The employee keeps the code of a group that no longer exists.
        EXPECT_EQ(stored("BM_YG", "QXZ", "0201"), QStringLiteral("01"));

        // Leaving with changes asks first; No stays.
        rows.Last();
        // The new name is not posted, and this alone must count as an unsaved change.
        rows.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("改名"));
        // Shown for real, so the visibility checks below can tell staying open from closing.
        list.show();
        {
            ScriptedResponder responder;
            responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), Answer::No);
            list.tbExitClick();
        }
        EXPECT_TRUE(list.isVisible());
        {
            ScriptedResponder responder;
            responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), Answer::Yes);
            // Closing the dialog by reject must ask the same question as the exit button; Yes
            // closes both the window and its dataset.
            list.reject();
        }
        EXPECT_FALSE(list.isVisible());
        EXPECT_FALSE(rows.Active());
    }
    // Checked after the list is gone: the name typed before leaving was dropped and not written.
    EXPECT_EQ(stored("BM_QXZ", "MC", "05"), QStringLiteral("无编码"));
}

// The save dialog must propose the list's caption as file name. The test then points it to a
// temporary folder, so the export leaves nothing behind.
TEST_P(RightsSetupTest, TheGroupListExportsUnderItsCaption)
{
    TFormZL_QXZ list;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("groups.xlsx"));
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("SaveDialog1"), [path](QDialog &d) {
        // A cast to a reference throws if the dialog is of another kind, so a wrong dialog cannot
        // be taken for the expected one.
        auto &fd = dynamic_cast<QFileDialog &>(d);
        EXPECT_EQ(QFileInfo(fd.selectedFiles().value(0)).completeBaseName(), QStringLiteral("权限组定义"));
        fd.selectFile(path);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(list.tbExportClick());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_P(RightsSetupTest, TheGroupListRefreshesTheGroupsOffered)
{
    TFormSetupQX form(&window());
    selectGroup(form, "01");
    ScriptedResponder responder;
    // The group list is operated inside the callback while tbQXZClick waits for it. Only the name
    // is filled in, as inserting supplies the code.
    responder.expectDialog(QStringLiteral("FormZL_QXZ"), [](QDialog &dialog) {
        auto &list = static_cast<TFormZL_QXZ &>(dialog);
        list.InsertButton()->click();
        list.SQL_ZB.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("门店组"));
        // A second responder answers the message raised within the dialog that the outer one is
        // still handling.
        ScriptedResponder inner;
        inner.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        list.tbSaveClick();
        // The list is left as rejected although it has saved; the groups must be refreshed all the
        // same.
        return int(QDialog::Rejected);
    });
    form.tbQXZClick();
    QStringList groups;
    for (int i = 0; i < form.tv->topLevelItemCount(); ++i)
        groups << form.tv->topLevelItem(i)->text(0);
    // The disabled group 02 is still left out, and the new one shows at once because it is enabled
    // from the start.
    EXPECT_EQ(groups, (QStringList{QStringLiteral("采购组"), QStringLiteral("门店组")}));
    EXPECT_TRUE(form.SubjectKey().isEmpty());
    // Until the next mode change the combo offers no "未分配权限组".
    EXPECT_EQ(form.DBLookupComboboxEh_QXZ->findText(QStringLiteral("未分配权限组")), -1);
    EXPECT_GE(form.DBLookupComboboxEh_QXZ->findText(QStringLiteral("门店组")), 0);
    // Going back to employees fills the combo again, this time with the entry for no group.
    form.SetMode(TFormSetupQX::Employees);
    EXPECT_GE(form.DBLookupComboboxEh_QXZ->findText(QStringLiteral("未分配权限组")), 0);
}

// Without this the parameterized tests above would have no engine to run on.
LUMORA_INSTANTIATE_ENGINES(RightsSetupTest);

} // namespace
} // namespace lumora::shell
