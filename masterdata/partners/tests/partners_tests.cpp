/*
 * Runs the partner list, the category window and the business-scope forms against a real database,
 * with each test repeated per engine through TEST_P. The fixture clears and refills departments
 * and categories, then logs an operator in; a test adds its own partners and rights before it
 * builds a form. Forms are driven through the handlers a user would reach, while a
 * ScriptedResponder holds the expected messages and dialogs in order. Results are read in two
 * places: the form's dataset shows pending edits, and a direct query shows what was saved.
 */
#include "masterdata/partners/jyfw.h"
#include "masterdata/partners/partners.h"

#include "testing/core_fixture.h"
#include "masterdata/lists/tests/list_test_support.h"
#include "platform/files/spreadsheet.h"
#include "platform/ui/data_grid.h"
#include "testing/loopback_http.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace lumora::masterdata {
namespace {

using core::Session;
using core::Settings;
using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

// Chinese literals must come through here: fromLatin1 would turn each UTF-8 byte into a character
// of its own, and comparisons with captions and messages would fail.
QString u(const char *text) { return QString::fromUtf8(text); }

using testing::codesOf;
using testing::findNode;

// Reads the dataset's current row, so an unsaved edit is visible here; use stored() to see the
// saved value.
QString field(db::Dataset &ds, const char *name) { return ds.FieldByName(QString::fromLatin1(name)).AsString(); }

// The starting data gives each kind its own top category, whose first digit equals the kind (101,
// 201, 301, 401). Kind 1 also has two sub-categories. Tests rely on these exact codes when they
// predict the next generated one.
class PartnerTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function only, so without
        // this check the statements below would still run on a connection that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Leftover categories would shift the generated codes: the category test expects 102
        // because 101 is the single top-level code of kind 1.
        main().execute(QStringLiteral("delete from BM_DWLB"));
        main().execute(QStringLiteral("delete from BM_BM"));
        department(QStringLiteral("01"), u("总部"));
        department(QStringLiteral("02"), u("一店"));
        category(QStringLiteral("101"), u("药厂"), QStringLiteral("*"), 1);
        category(QStringLiteral("10101"), u("国产"), QStringLiteral("101"), 1);
        category(QStringLiteral("10102"), u("进口"), QStringLiteral("101"), 1);
        category(QStringLiteral("201"), u("批发"), QStringLiteral("*"), 2);
        category(QStringLiteral("301"), u("金卡"), QStringLiteral("*"), 3);
        category(QStringLiteral("401"), u("散客"), QStringLiteral("*"), 4);
        loginAs(QStringLiteral("0101"), QStringLiteral("A1"), u("张三"), QStringLiteral("zs"));
        // The operator belongs to department 01 and has rights to that one alone. DeptRights holds
        // quoted codes, so further departments would be added as '01','02'. Partners of department
        // 02 therefore serve as the ones out of reach.
        Session().OperatorDept = QStringLiteral("01");
        Session().DeptRights = QStringLiteral("'01'");
    }

    void department(const QString &bm, const QString &mc)
    {
        insert(QStringLiteral("BM_BM"), {{QStringLiteral("BM"), bm}, {QStringLiteral("MC"), mc}, {QStringLiteral("FL"), QStringLiteral("*")},
                                         {QStringLiteral("CC"), 0}, {QStringLiteral("LX"), u("自营")},
                                         {QStringLiteral("QY_FLAG"), QStringLiteral("T")}});
    }
    void category(const QString &bm, const QString &mc, const QString &fl, int kind)
    {
        // CC is the depth: 0 directly under the root, marked by FL "*", and 1 below that. The
        // helper knows these two levels only, so a third-level category would need its own insert.
        insert(QStringLiteral("BM_DWLB"), {{QStringLiteral("BM"), bm}, {QStringLiteral("MC"), mc}, {QStringLiteral("FL"), fl},
                                           {QStringLiteral("CC"), fl == QLatin1String("*") ? 0 : 1},
                                           {QStringLiteral("LX"), kind}, {QStringLiteral("QY_FLAG"), QStringLiteral("T")}});
    }
    // The category is a QVariant so that a test can pass a null one and get a partner without
    // category. The department defaults to 01, the one the operator has rights to.
    void partner(const QString &bm, const QString &mc, int kind, const QVariant &lb, const QString &dept = QStringLiteral("01"))
    {
        insert(QStringLiteral("BM_WLDW"), {{QStringLiteral("BM"), bm}, {QStringLiteral("MC"), mc}, {QStringLiteral("DWLX"), kind},
                                           {QStringLiteral("LB"), lb}, {QStringLiteral("LLBM"), dept},
                                           {QStringLiteral("QY_FLAG"), QStringLiteral("T")}});
    }
    // Replaces the whole list instead of adding to it, so a later call in the same test has to
    // repeat the rights it wants to keep.
    void grant(const QString &rights) { Session().OtherRights = rights; }
    QString stored(const QString &column, const QString &code, const QString &table = QStringLiteral("BM_WLDW"))
    {
        // Column and table names cannot be bound as parameters, so they are spliced into the text,
        // while the code is bound. A missing row and a NULL column both read as an empty string,
        // which the deletion test uses to see that a row is gone.
        return conn().scalar(QStringLiteral("select %1 from %2 where BM=?").arg(column, table), {code}).toString();
    }
    // Selects the node, its parents first (children come in as a node is selected).
    bool select(MasterListForm &form, const QStringList &path)
    {
        // Each code is looked up just after its parent was selected; finding all the nodes
        // beforehand would give null for the children. The path therefore runs from the top down,
        // such as 101 and then 10101.
        for (const QString &code : path)
            if (!form.SelectNode(findNode(form.Tree(), code)))
                return false;
        return true;
    }
};

// Covers which kinds can be chosen and which one opens first. Customers are open to everybody
// here; suppliers need SEE_GHS, and distributors and members share HY_SEE. With HY_SEE alone the
// form opens on members (3), not on distributors (2), and the admin login gets all four with an
// empty rights list.
TEST_P(PartnerTest, KindButtonsFollowTheRights)
{
    const struct
    {
        const char *login;
        const char *rights;
        bool suppliers, members;
        int kind;
        const char *page;
    } cases[] = {
        {"zs", "", false, false, 4, "普通客户详细信息"},
        {"zs", "'SEE_GHS'", true, false, 1, "供货商详细信息"},
        {"zs", "'HY_SEE'", false, true, 3, "VIP会员详细信息"},
        {"admin", "", true, true, 1, "供货商详细信息"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rights);
        Session().LoginName = QString::fromLatin1(c.login);
        // Login and rights are set before the form is built, because the enabled buttons and the
        // opening kind are checked straight after construction.
        grant(QString::fromLatin1(c.rights));
        TFormZL_WLDW form;
        EXPECT_EQ(form.KindButton(1)->isEnabled(), c.suppliers);
        EXPECT_EQ(form.KindButton(2)->isEnabled(), c.members);
        EXPECT_EQ(form.KindButton(3)->isEnabled(), c.members);
        EXPECT_TRUE(form.KindButton(4)->isEnabled());
        EXPECT_EQ(form.Kind(), c.kind);
        EXPECT_TRUE(form.KindButton(c.kind)->isChecked());
        QTabWidget *pages = form.DetailPages();
        EXPECT_EQ(pages->tabText(pages->currentIndex()), u(c.page));
        EXPECT_EQ(form.Tree()->topLevelItem(0)->text(0), PartnerKindName(c.kind) + u("类别"));
    }
}

// The supplier belongs to department 02 and is still listed, since the restriction does not touch
// kind 1. Of the three members, 3010001 passes through its department 01, 3010003 through "%", and
// 3010002 of department 02 is hidden.
TEST_P(PartnerTest, MembersRestrictedLimitsCustomersButNotSuppliers)
{
    partner(QStringLiteral("10101001"), u("药厂甲"), 1, QStringLiteral("10101"), QStringLiteral("02"));
    partner(QStringLiteral("3010001"), u("会员甲"), 3, QStringLiteral("301"), QStringLiteral("01"));
    partner(QStringLiteral("3010002"), u("会员乙"), 3, QStringLiteral("301"), QStringLiteral("02"));
    partner(QStringLiteral("3010003"), u("会员丙"), 3, QStringLiteral("301"), QStringLiteral("%"));
    grant(QStringLiteral("'SEE_GHS','HY_SEE'"));
    Settings().MembersRestricted = true;

    TFormZL_WLDW form;
    EXPECT_EQ(codesOf(form.List()), QStringList{QStringLiteral("10101001")});
    ASSERT_TRUE(form.RBClick(3));
    EXPECT_EQ(codesOf(form.List()), (QStringList{QStringLiteral("3010001"), QStringLiteral("3010003")}));

    Settings().MembersRestricted = false;
    // Changing the setting does not requery an open list; the reload brings in the third member.
    ASSERT_TRUE(form.Reload());
    EXPECT_EQ(codesOf(form.List()).size(), 3);

    // A department chosen in the filter lists its own partners only.
    QComboBox *departments = form.DepartmentFilter();
    EXPECT_EQ(departments->currentData().toString(), QStringLiteral("%"));
    // Setting the index is enough to refilter, with no call to the handler. Unlike the restriction
    // above, the filter matches the department exactly, so the "%" member drops out and one of the
    // three rows is left.
    departments->setCurrentIndex(departments->findData(QStringLiteral("01")));
    EXPECT_EQ(codesOf(form.List()), QStringList{QStringLiteral("3010001")});
}

// A new partner code is the category code plus a four-digit number, one above the highest in that
// category: 101010007 under 10101 leads to 101010008, and the empty 10102 starts at 101020001.
TEST_P(PartnerTest, NewPartnerCodesAndTheDefaultsOfEachKind)
{
    partner(QStringLiteral("101010007"), u("药厂甲"), 1, QStringLiteral("10101"));
    // The member level has to exist before the form is built, as the form reads it once. Its
    // values differ from the general defaults (95 against 100, "T" against "F"), so the member
    // checks below show where each value came from.
    insert(QStringLiteral("BM_HYJB"), {{QStringLiteral("BM"), QStringLiteral("01")}, {QStringLiteral("JG"), u("会员价")},
                                       {QStringLiteral("ZK"), 95}, {QStringLiteral("SB_FLAG"), QStringLiteral("T")},
                                       {QStringLiteral("SJ_FLAG"), QStringLiteral("F")}});
    loginAsAdmin();
    TFormZL_WLDW form;
    db::Dataset &list = form.List();

    ASSERT_TRUE(select(form, {QStringLiteral("101"), QStringLiteral("10101")}));
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "BM"), QStringLiteral("101010008"));
    EXPECT_EQ(field(list, "LB"), QStringLiteral("10101"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("DWLX")).AsInteger(), 1);
    EXPECT_EQ(list.FieldByName(QStringLiteral("XYTS")).AsInteger(), 360);
    // The expected day is a literal, so the form has to take it from a fixed clock and not from
    // today's date.
    EXPECT_EQ(list.FieldByName(QStringLiteral("DJRQ")).AsDateTime().date(), QDate(2026, 12, 21));
    EXPECT_EQ(field(list, "LLBM"), QStringLiteral("01"));
    EXPECT_EQ(field(list, "SB_FLAG"), QStringLiteral("F"));
    EXPECT_EQ(field(list, "SJ_FLAG"), QStringLiteral("F"));
    EXPECT_EQ(field(list, "QY_FLAG"), QStringLiteral("T"));
    // Drops the new row so that no pending change is left when the next category or kind is
    // selected.
    list.Cancel();

    // No path is needed here, because selecting 101 earlier already brought in both of its
    // children.
    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("10102"))));
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "BM"), QStringLiteral("101020001"));
    list.Cancel();

    ASSERT_TRUE(form.RBClick(4));
    ASSERT_TRUE(select(form, {QStringLiteral("401")}));
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "BM"), QStringLiteral("4010001"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("SYZK")).AsFloat(), 100);
    EXPECT_EQ(field(list, "SYJG"), u("零售价"));
    list.Cancel();

    ASSERT_TRUE(form.RBClick(3));
    ASSERT_TRUE(select(form, {QStringLiteral("301")}));
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "HYJB"), QStringLiteral("01"));
    EXPECT_EQ(field(list, "SYJG"), u("会员价"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("SYZK")).AsFloat(), 95);
    EXPECT_EQ(field(list, "SB_FLAG"), QStringLiteral("T"));
    EXPECT_EQ(field(list, "SJ_FLAG"), QStringLiteral("F"));
    // Entering the name also fills JP with the initials of its pinyin, here L and S.
    list.FieldByName(QStringLiteral("MC")).SetText(u("李四"));
    EXPECT_EQ(field(list, "JP"), QStringLiteral("LS"));

    ScriptedResponder responder;
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored(QStringLiteral("HYJB"), QStringLiteral("3010001")), QStringLiteral("01"));
}

// The tree mixes categories with special nodes: one lists partners whose category is NULL, the
// others act as commands. SelectNode returns false for the two commands tried here, even for the
// refresh answered with Yes, because the form ends up at the root and not on the chosen node.
TEST_P(PartnerTest, UnclassifiedNodeListsPartnersWithoutCategoryAndTakesNoNewRows)
{
    partner(QStringLiteral("9001"), u("无类别"), 1, QVariant());
    partner(QStringLiteral("9002"), u("有类别"), 1, QStringLiteral("10101"));
    grant(QStringLiteral("'SEE_GHS'"));
    TFormZL_WLDW form;
    QTreeWidgetItem *node = findNode(form.Tree(), core::kNodeNoCategory);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(0), u("??.请归类"));
    ASSERT_TRUE(form.SelectNode(node));
    EXPECT_EQ(codesOf(form.List()), QStringList{QStringLiteral("9001")});

    ScriptedResponder responder;
    responder.expectMessage(u("请先在左侧窗口中选择具体的[供货商类别]！"), Answer::Ok);
    EXPECT_FALSE(form.InsertRow());

    // "刷新列表" rebuilds the tree under its root caption.
    responder.expectMessage(u("您确信要刷新列表吗?"), Answer::Yes);
    EXPECT_FALSE(form.SelectNode(findNode(form.Tree(), core::kNodeRefreshTree)));
    EXPECT_EQ(form.Tree()->topLevelItem(0)->text(0), u("供货商类别"));
    EXPECT_TRUE(form.AtRoot());
    // Back at the root the category no longer limits the list, so the partners with and without a
    // category both appear.
    EXPECT_EQ(codesOf(form.List()).size(), 2);

    // "新增类别" opens the one category window, whoever asks for it.
    responder.expectMessage(u("您确信要新增类别吗?"), Answer::No);
    EXPECT_FALSE(form.SelectNode(findNode(form.Tree(), core::kNodeAddCategory)));
    EXPECT_TRUE(FormInstance<TFormZL_DWLB>().isNull());
    responder.expectMessage(u("您确信要新增类别吗?"), Answer::Yes);
    form.SelectNode(findNode(form.Tree(), core::kNodeAddCategory));
    QPointer<TFormZL_DWLB> categories = FormInstance<TFormZL_DWLB>();
    ASSERT_FALSE(categories.isNull());
    EXPECT_TRUE(form.AtRoot());
    // While the window is open, MenuForm returns null and ShowForm hands back the existing window,
    // so a second instance is never made.
    EXPECT_EQ(MenuForm<TFormZL_DWLB>(nullptr), nullptr);
    EXPECT_EQ(ShowForm<TFormZL_DWLB>(), categories.data());
    // The window was opened by the form and not by a local variable, so the test deletes it
    // itself; FormInstance must then read null again.
    delete categories.data();
    EXPECT_TRUE(FormInstance<TFormZL_DWLB>().isNull());
}

// HY_SEE opens the distributor list but does not allow saving. A reload drops the edit without a
// question, and an explicit save is refused with a message.
TEST_P(PartnerTest, DistributorsWithoutEditRightAreNeitherOfferedNorSaved)
{
    partner(QStringLiteral("2010001"), u("经销甲"), 2, QStringLiteral("201"));
    grant(QStringLiteral("'HY_SEE'"));
    TFormZL_WLDW form;
    ASSERT_TRUE(form.RBClick(2));
    db::Dataset &list = form.List();
    list.First();
    list.FieldByName(QStringLiteral("MC")).SetText(u("改名"));

    ScriptedResponder responder; // the reload asks nothing and drops the change
    ASSERT_TRUE(select(form, {QStringLiteral("201")}));
    EXPECT_EQ(field(list, "MC"), u("经销甲"));

    list.FieldByName(QStringLiteral("MC")).SetText(u("再改"));
    responder.expectMessage(u("对不起，您没有[编辑经销商及会员权]"), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(form.tbSaveClick());
    EXPECT_EQ(stored(QStringLiteral("MC"), QStringLiteral("2010001")), u("经销甲"));

    // The refused save left the edit in the dataset, and the right is looked up at the time of
    // saving, so the same form can now store the name without typing it again.
    grant(QStringLiteral("'HY_SEE','HY_BJ'"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored(QStringLiteral("MC"), QStringLiteral("2010001")), u("再改"));
}

// Two separate refusals: a partner still referred to in another table cannot go, and distributors
// need HY_Delete in addition to HY_BJ.
TEST_P(PartnerTest, DeleteRefusals)
{
    partner(QStringLiteral("10101001"), u("药厂甲"), 1, QStringLiteral("10101"));
    partner(QStringLiteral("2010001"), u("经销甲"), 2, QStringLiteral("201"));
    // This row points to the supplier through DWBM, which is what makes the deletion below fail.
    insert(QStringLiteral("KC_KCDTB"), {{QStringLiteral("BMBM"), QStringLiteral("01")}, {QStringLiteral("CKBM"), QStringLiteral("0101")},
                                        {QStringLiteral("YPBM"), QStringLiteral("Y1")}, {QStringLiteral("SCPH"), QStringLiteral("P1")},
                                        {QStringLiteral("DWBM"), QStringLiteral("10101001")}});
    grant(QStringLiteral("'SEE_GHS','HY_SEE','HY_BJ'"));
    TFormZL_WLDW form;
    ScriptedResponder responder;
    form.List().First();
    responder.expectMessage(u("该[往来单位]在["), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(form.DeleteRow());
    EXPECT_EQ(form.List().RecordCount(), 1);

    ASSERT_TRUE(form.RBClick(2));
    form.List().First();
    responder.expectMessage(u("对不起，您没有[删除经销商及会员权]"), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(form.DeleteRow());
    // The form stays open while the rights change, so DeleteRow has to check them on each call.
    grant(QStringLiteral("'SEE_GHS','HY_SEE','HY_BJ','HY_Delete'"));
    EXPECT_TRUE(form.DeleteRow());
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    EXPECT_TRUE(stored(QStringLiteral("BM"), QStringLiteral("2010001")).isEmpty());
}

// The lookup has two preconditions, tested in turn: a configured service address and a partner
// name. After that the "message" of a reply with code 0 becomes the row's DWBH.
TEST_P(PartnerTest, SupervisionUnitNumber)
{
    partner(QStringLiteral("10101001"), u("康宁医药"), 1, QStringLiteral("10101"));
    grant(QStringLiteral("'SEE_GHS'"));
    TFormZL_WLDW form;
    db::Dataset &list = form.List();
    list.First();
    ScriptedResponder responder;

    Settings().DrugCodeServerAddr = u("无");
    responder.expectMessage(u("请在[GSP管理->电子监管码上传]中设置[<<中国药品电子监管网数据交换平台>>服务地址]"), Answer::Ok)
        .withIcon(ui::Icon::Warning);
    form.btDWBHClick();

    lumora::testing::LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    // Every request gets the same answer, so the check on server.received is what shows that an
    // empty name sends nothing.
    server.answerer = [](const lumora::testing::HttpReceived &) -> std::optional<QByteArray> {
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("message"), QStringLiteral("JG0001")}})
                                    .toJson(QJsonDocument::Compact);
        return lumora::testing::LoopbackHttpServer::answer("200 OK", body, {}, "application/json; charset=utf-8");
    };
    core::SetSupervisionServicePortForTests(server.port());
    Settings().DrugCodeServerAddr = QStringLiteral("127.0.0.1");
    Settings().DrugCodeInterface = QStringLiteral("2");

    list.FieldByName(QStringLiteral("MC")).SetText(QString());
    responder.expectMessage(u("请先填写[往来单位名称]！"), Answer::Ok);
    form.btDWBHClick();
    EXPECT_TRUE(server.received.isEmpty());

    list.FieldByName(QStringLiteral("MC")).SetText(u("康宁医药"));
    form.btDWBHClick();
    // The port override outlives this test unless it is put back to 0. No ASSERT may stand between
    // setting and resetting it, since a failing one would return early and leave later tests on a
    // closed port.
    core::SetSupervisionServicePortForTests(0);
    EXPECT_EQ(field(list, "DWBH"), QStringLiteral("JG0001"));
    EXPECT_EQ(stored(QStringLiteral("DWBH"), QStringLiteral("10101001")), QString()); // saved with the row only
}

// Imported rows skip the defaults of a typed-in row: no code is generated and XYTS stays null
// instead of 360. The form adds the selected category, the kind and the flag.
TEST_P(PartnerTest, ImportedRowsGetOnlyCategoryKindAndFlag)
{
    grant(QStringLiteral("'SEE_GHS'"));
    TFormZL_WLDW form;
    ASSERT_TRUE(select(form, {QStringLiteral("101")}));
    ScriptedResponder responder;
    // Stands in for the import dialog by adding a row with just a name to the form's own list, so
    // whatever else the row holds afterwards was filled in by the form.
    responder.expectDialog(QStringLiteral("FormImportData"), [&form](QDialog &) {
        db::Dataset &list = form.List();
        list.Append();
        list.FieldByName(QStringLiteral("MC")).SetAsString(u("导入的厂"));
        list.Post();
        return int(QDialog::Accepted);
    });
    form.tbImportClick();
    db::Dataset &list = form.List();
    list.Last();
    EXPECT_TRUE(list.FieldByName(QStringLiteral("BM")).IsNull());
    EXPECT_EQ(field(list, "LB"), QStringLiteral("101"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("DWLX")).AsInteger(), 1);
    EXPECT_EQ(field(list, "QY_FLAG"), QStringLiteral("T"));
    EXPECT_TRUE(list.FieldByName(QStringLiteral("XYTS")).IsNull());
}

TEST_P(PartnerTest, ExportIsTitledWithTheKind)
{
    partner(QStringLiteral("10101001"), u("药厂甲"), 1, QStringLiteral("10101"));
    grant(QStringLiteral("'SEE_GHS'"));
    TFormZL_WLDW form;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("SaveDialog1"), [path](QDialog &d) {
        auto &fd = dynamic_cast<QFileDialog &>(d);
        // The suggested name is checked before selectFile replaces it with the temporary path;
        // completeBaseName leaves the extension out of the comparison.
        EXPECT_EQ(QFileInfo(fd.selectedFiles().value(0)).completeBaseName(), u("往来单位-供货商"));
        fd.selectFile(path);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(form.tbExportClick());
    EXPECT_TRUE(QFileInfo::exists(path));
}

// On screen the five balance columns carry short captions under a common band. In the exported
// sheet each title becomes "band|caption", so that a column can still be told apart without the
// band.
TEST_P(PartnerTest, TheBalancesShareOneBandAndExportUnderTheirWholeTitles)
{
    partner(QStringLiteral("10101001"), u("药厂甲"), 1, QStringLiteral("10101"));
    grant(QStringLiteral("'SEE_GHS'"));
    TFormZL_WLDW form;
    ui::DataGrid *grid = form.Grid();
    const int first = grid->columnByField(QStringLiteral("YUSYE"))->index();
    const int last = grid->columnByField(QStringLiteral("WLYE"))->index();
    ASSERT_TRUE(grid->hasBandedTitles());
    for (const char *field : {"YUSYE", "YUFYE", "YINSYE", "YINFYE", "WLYE"}) {
        const ui::DataGridColumn &c = *grid->columnByField(QLatin1String(field));
        EXPECT_EQ(c.band(), u("往来余额")) << field;
        // Each of the five columns must report the same range, from YUSYE to WLYE; a foreign
        // column moved in between or a column moved out would split the band.
        EXPECT_EQ(grid->titleBandColumns(c.index()), std::make_pair(first, last)) << field;
    }
    EXPECT_EQ(grid->columnByField(QStringLiteral("YUSYE"))->caption(), u("预收账款"));
    EXPECT_EQ(grid->columnByField(QStringLiteral("WLYE"))->caption(), u("合计"));
    EXPECT_TRUE(grid->titleBandRect(grid->columnByField(QStringLiteral("MC"))->index()).isEmpty());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("SaveDialog1"), [path](QDialog &d) {
        dynamic_cast<QFileDialog &>(d).selectFile(path);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(form.tbExportClick());
    // The cells are gathered into one flat list because the test cares that the titles are there,
    // not in which row or column.
    QStringList cells;
    for (const QVariantList &row : files::readSheet(path, QString()))
        for (const QVariant &cell : row)
            cells << cell.toString();
    EXPECT_TRUE(cells.contains(u("往来余额|预收账款")));
    EXPECT_TRUE(cells.contains(u("往来余额|合计")));
}

TEST_P(PartnerTest, WindowSettingsAreWrittenOnCloseAndReadBack)
{
    grant(QStringLiteral("'SEE_GHS'"));
    {
        // The inner block closes and destroys the first form before the settings are read, so the
        // second form can take its state from nowhere but the ini file.
        TFormZL_WLDW form;
        EXPECT_TRUE(form.MorePropertyBox()->isChecked());
        EXPECT_FALSE(form.ShowSumBox()->isChecked());
        form.MorePropertyBox()->setChecked(false);
        // setChecked does not emit clicked(), so the handler is called by hand after it.
        form.cbMorePropertyClick();
        form.ShowSumBox()->setChecked(true);
        form.cbShowSumClick();
        EXPECT_TRUE(form.Grid()->footerVisible());
        form.Pager()->setPageSize(25);
        EXPECT_TRUE(form.close());
    }
    const QString section = QStringLiteral("FormZL_WLDW");
    ini::IniFile *ini = core::FormDM->DefaultIni.get();
    // The defaults given here are the opposite of the expected values, so a key that was never
    // written makes the check fail.
    EXPECT_FALSE(ini->ReadBool(section, QStringLiteral("MoreProperty"), true));
    EXPECT_TRUE(ini->ReadBool(section, QStringLiteral("ShowSum"), false));
    EXPECT_EQ(ini->ReadInteger(section, QStringLiteral("PageSize")), 25);
    TFormZL_WLDW again;
    // isHidden is used because the form is never shown: isVisible would be false for the pages
    // whatever the setting.
    EXPECT_TRUE(again.DetailPages()->isHidden());
    EXPECT_TRUE(again.Grid()->footerVisible());
    EXPECT_EQ(again.Pager()->pageSize(), 25);
}

// Category codes grow by two digits per level and must begin with the parent's code. The list
// shows the direct children of the selected node, so at the root it holds 101 but not 10101.
TEST_P(PartnerTest, CategoryWindowCodesLevelsAndRefusals)
{
    TFormZL_DWLB form;
    EXPECT_EQ(form.Tree()->topLevelItem(0)->text(0), u("供货商类别"));
    EXPECT_EQ(codesOf(form.List()), QStringList{QStringLiteral("101")});
    db::Dataset &list = form.List();

    // Under the root the code continues the kind's top-level codes.
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "BM"), QStringLiteral("102"));
    EXPECT_EQ(field(list, "FL"), QStringLiteral("*"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("LX")).AsInteger(), 1);
    list.Cancel();

    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("101"))));
    EXPECT_EQ(codesOf(list), (QStringList{QStringLiteral("10101"), QStringLiteral("10102")}));
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(field(list, "BM"), QStringLiteral("10103"));
    list.FieldByName(QStringLiteral("MC")).SetText(u("合资"));
    // Breaks the prefix rule on purpose: under 101 the first three characters must be 101, and
    // 20103 starts with 201.
    list.FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("20103"));

    ScriptedResponder responder;
    responder.expectMessage(u("当前行[编码]的前3位必须是[101]！"), Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(form.tbSaveClick());
    list.FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("10103"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    // The depth is one more than that of the parent: 101 has 0, so 10103 is stored with 1.
    EXPECT_EQ(stored(QStringLiteral("CC"), QStringLiteral("10103"), QStringLiteral("BM_DWLB")), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("FL"), QStringLiteral("10103"), QStringLiteral("BM_DWLB")), QStringLiteral("101"));
    EXPECT_NE(findNode(form.Tree(), QStringLiteral("10103")), nullptr);

    // A category with sub-categories stays.
    ASSERT_TRUE(form.SelectNode(form.Tree()->topLevelItem(0)));
    list.First();
    responder.expectMessage(u("请先删除该类别的下级类别！"), Answer::Ok);
    EXPECT_FALSE(form.DeleteRow());

    ASSERT_TRUE(form.TabChange(1));
    EXPECT_EQ(form.Kind(), 2);
    EXPECT_EQ(form.Tree()->topLevelItem(0)->text(0), u("经销商类别"));
    EXPECT_EQ(codesOf(list), QStringList{QStringLiteral("201")});
}

TEST_P(PartnerTest, BusinessScopeListAndPicker)
{
    {
        // The block ends before the scopes are inserted, so the refused row goes away with its
        // form and the table is still empty when codes 01 to 04 are added.
        TFormZL_Jyfw list;
        ASSERT_TRUE(list.AppendRow());
        EXPECT_EQ(field(list.List(), "BM"), QStringLiteral("01"));
        list.List().FieldByName(QStringLiteral("BM")).SetText(QString());
        ScriptedResponder responder;
        responder.expectMessage(u("当前行[编码]还没有填呢！"), Answer::Ok);
        EXPECT_FALSE(list.tbSaveClick());
    }
    const char *const names[] = {"中成药", "中药饮片", "化学药制剂", "化学药"};
    for (int i = 0; i < 4; ++i)
        insert(QStringLiteral("BM_JYFW"), {{QStringLiteral("BM"), QStringLiteral("0%1").arg(i + 1)}, {QStringLiteral("MC"), u(names[i])}});

    TFormChoiceJyfw picker(nullptr, u("中成药、化学药制剂"));
    QStringList ticks;
    db::Dataset &scopes = picker.Scopes();
    for (scopes.First(); !scopes.Eof(); scopes.Next())
        ticks << field(scopes, "XZ");
    // "化学药" is inside "化学药制剂", so it is ticked too.
    EXPECT_EQ(ticks, (QStringList{QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("T"), QStringLiteral("T")}));
    // The picker's rows are fixed: ticks can change, but scopes can be neither added nor removed.
    EXPECT_FALSE(scopes.Append());
    EXPECT_FALSE(scopes.Delete());
    EXPECT_TRUE(picker.btOKClick());
    // The result is rebuilt from the ticked rows in list order, not copied from the text passed
    // in, so the scope ticked through the substring match is added as a third entry.
    EXPECT_EQ(picker.ResultText(), u("中成药、化学药制剂、化学药"));
    EXPECT_EQ(picker.result(), int(QDialog::Accepted));

    // With nothing ticked, OK is refused and the dialog is not accepted.
    TFormChoiceJyfw none(nullptr, QString());
    EXPECT_FALSE(none.btOKClick());
    EXPECT_NE(none.result(), int(QDialog::Accepted));
    // XZ carries the ticks in the picker's dataset only; confirming the choice must leave the
    // column in the table untouched.
    EXPECT_TRUE(conn().scalar(QStringLiteral("select count(*) from BM_JYFW where XZ is not null")).toInt() == 0);

    // The partner list puts the picker's text into the row's scope.
    partner(QStringLiteral("10101001"), u("药厂甲"), 1, QStringLiteral("10101"));
    grant(QStringLiteral("'SEE_GHS'"));
    TFormZL_WLDW form;
    form.List().First();
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("FormChoiceJyfw"), [](QDialog &d) {
        // The partner has no scope yet, so no row starts ticked and the text written to JYFW is
        // the name of scope 02 alone.
        auto &p = dynamic_cast<TFormChoiceJyfw &>(d);
        p.Scopes().Locate(QStringLiteral("BM"), {QStringLiteral("02")});
        p.Scopes().FieldByName(QStringLiteral("XZ")).SetAsString(QStringLiteral("T"));
        return p.btOKClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    form.btJYFWClick();
    EXPECT_EQ(field(form.List(), "JYFW"), u("中药饮片"));
}

// TEST_P bodies do not run until they are instantiated; this line creates the tests for the
// database engines.
LUMORA_INSTANTIATE_ENGINES(PartnerTest);

} // namespace
} // namespace lumora::masterdata
