/*
 * Drives the mapping window TFormYB_YPXX, which ties local drugs (BM_YP) to entries of the
 * insurance catalogue (YB_YPXX) through BM_YP.YBBM. The fixture seeds the drug categories; a test
 * inserts the rows it needs before it builds the window, calls the window's handlers directly and
 * compares the datasets on screen with the tables. ScriptedResponder answers the message boxes and
 * the import dialog, so an expectation has to be queued before the click that opens its prompt.
 */
#include "insurance/office/catalogue_mapping.h"

#include "platform/db/error.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

namespace lumora::insurance {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

// Text with Chinese characters has to go through here: fromLatin1, used below for plain codes,
// would turn each UTF-8 byte into a character of its own.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

class CatalogueMappingTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // Leaving CoreTest::SetUp early does not end this method, so the state is asked here
        // before anything is written through the fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        category("01", "西药");
        category("02", "中药");
        // The disabled category exists for the tree check in the drug list test, which expects no
        // node "03".
        category("03", "停用类", "F");
    }

    void category(const char *bm, const char *mc, const char *enabled = "T")
    {
        insert(QStringLiteral("BM_YPLB"), {{"BM", bm}, {"MC", u(mc)}, {"FL", "*"}, {"QY_FLAG", enabled}});
    }
    // `more` is taken by value, so the caller's map stays as it was. BM, MC and LB overwrite what
    // it holds, while QY_FLAG is a default that a test may replace, as the drug "A6" does with
    // "F".
    void drug(const char *bm, const char *mc, const char *lb, QVariantMap more = {})
    {
        more.insert(QStringLiteral("BM"), QString::fromLatin1(bm));
        more.insert(QStringLiteral("MC"), u(mc));
        more.insert(QStringLiteral("LB"), QString::fromLatin1(lb));
        if (!more.contains(QStringLiteral("QY_FLAG")))
            more.insert(QStringLiteral("QY_FLAG"), QStringLiteral("T"));
        insert(QStringLiteral("BM_YP"), more);
    }
    // The code doubles as the row's ID, so seeded entries stay distinct as long as their codes
    // differ.
    void entry(const char *code, const char *name, const char *maker = "")
    {
        insert(QStringLiteral("YB_YPXX"), {{"ID", QString::fromLatin1(code)}, {"YbCode", QString::fromLatin1(code)},
                                           {"YbName", u(name)}, {"YbFactory", u(maker)}});
    }
    // Reads the table and not the grid, and returns the QVariant itself so that a test can tell a
    // null link from an empty one.
    QVariant stored(const char *drug)
    {
        return main().scalar(QStringLiteral("select YBBM from BM_YP where BM=?"), {QString::fromLatin1(drug)});
    }
    int catalogueCount() { return main().scalar(QStringLiteral("select count(*) from YB_YPXX")).toInt(); }

    // Chooses the tree node of the category ("%" the root), as a click on it would.
    static void choose(TFormYB_YPXX &form, const QString &code)
    {
        // Breadth-first walk: children are queued behind the nodes still waiting, so categories of
        // any depth are found without recursion.
        QList<QTreeWidgetItem *> pending;
        for (int i = 0; i < form.tv_lb->topLevelItemCount(); ++i)
            pending << form.tv_lb->topLevelItem(i);
        while (!pending.isEmpty()) {
            QTreeWidgetItem *node = pending.takeFirst();
            if (core::TreeNodeCode(node) == code) {
                // Qt emits no change signal when the current item is set again, so the handler is
                // called by hand. Without this, choosing the same category twice would not read
                // the list again.
                if (form.tv_lb->currentItem() == node)
                    form.tv_lbChange();
                else
                    form.tv_lb->setCurrentItem(node);
                return;
            }
            for (int i = 0; i < node->childCount(); ++i)
                pending << node->child(i);
        }
        // Adds a failure but does not stop the test; the checks after it then run against the
        // previous choice.
        ADD_FAILURE() << "no node " << code.toStdString();
    }

    // The import dialog filled as a sheet would fill it: one map of fields per sheet row.
    static void expectImport(ScriptedResponder &responder, TFormYB_YPXX &form, const QList<QVariantMap> &sheet)
    {
        // The handler runs later, inside the import click, when the window has its staging dataset
        // ready. The sheet is captured by copy for that reason, the form by reference, so the form
        // must still exist then.
        responder.expectDialog(QStringLiteral("FormImportData"), [&form, sheet](QDialog &) {
            for (const QVariantMap &row : sheet) {
                form.SQL_Import.Append();
                // Fields missing from the map are not touched. A sheet row without YbCode
                // therefore tests an unset code, which is a different case from YbCode "".
                for (auto it = row.cbegin(); it != row.cend(); ++it)
                    form.SQL_Import.FieldByName(it.key()).SetValue(it.value());
                form.SQL_Import.Post();
            }
            return int(QDialog::Accepted);
        });
    }
};

// Of the six sheet rows two are added: YB02 at its first appearance and YB03 after its blanks are
// trimmed. YB01 is known, the second YB02 is a repeat, and the last two have an empty or unset
// code. With the seeded YB01 that makes 3 entries.
TEST_P(CatalogueMappingTest, ImportAddsNewCodesOnceAndSkipsKnownRepeatedAndBlankCodes)
{
    entry("YB01", "旧阿莫西林");
    ScriptedResponder responder;
    TFormYB_YPXX form;
    const QList<QVariantMap> sheet{
        {{"YbCode", "YB01"}, {"YbName", u("阿莫西林")}},
        {{"YbCode", "YB02"}, {"YbName", u("布洛芬")}, {"YbForm", u("胶囊")}, {"YbUnit", u("盒")}, {"YbPackage", "0.3g*20"},
         {"YbFactory", u("甲药厂")}, {"YbType", u("甲类")}, {"YbSpell", "BLF"}, {"YbPrice", 12.5}, {"YbContent", "0.3g"}},
        {{"YbCode", "YB02"}, {"YbName", u("布洛芬重复")}},
        {{"YbCode", ""}, {"YbName", u("无编码")}},
        {{"YbName", u("空编码")}},
        {{"YbCode", " YB03 "}, {"YbName", u("板蓝根")}},
    };
    expectImport(responder, form, sheet);
    form.tbImportClick();

    // YB01 keeps its old name, so a known code is skipped and not updated. The price and content
    // columns are expected blank even for YB02, whose sheet row gives 12.5 and 0.3g.
    EXPECT_TRUE(RowsMatch(main(),
                          QStringLiteral("select YbCode,YbName,YbForm,YbUnit,YbPackage,YbFactory,YbType,YbSpell,YbPrice,YbContent "
                                         "from YB_YPXX order by YbCode"),
                          {},
                          u("YbCode | YbName     | YbForm | YbUnit | YbPackage | YbFactory | YbType | YbSpell | YbPrice | YbContent\n"
                            "YB01   | 旧阿莫西林 |        |        |           |           |        |         |         |\n"
                            "YB02   | 布洛芬     | 胶囊   | 盒     | 0.3g*20   | 甲药厂    | 甲类   | BLF     |         |\n"
                            "YB03   | 板蓝根     |        |        |           |           |        |         |         |")));
    // count(distinct) ignores nulls and merges equal values, so 3 proves that both imported rows
    // got an ID of their own.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(distinct ID) from YB_YPXX")).toInt(), 3);
    EXPECT_EQ(form.SQL_YBYP.RecordCount(), 3) << "the catalogue is read again";
    EXPECT_FALSE(form.SQL_Import.Active());

    // The same file again adds nothing.
    expectImport(responder, form, sheet);
    form.tbImportClick();
    EXPECT_EQ(catalogueCount(), 3);
}

// The first row is valid and the second has a name of 201 characters that the database refuses. A
// count of 0 instead of 1 shows that the import is one unit: the valid row does not survive the
// failure of a later one.
TEST_P(CatalogueMappingTest, ARefusedImportRowAddsNothingAtAll)
{
    ScriptedResponder responder;
    TFormYB_YPXX form;
    expectImport(responder, form,
                 {{{"YbCode", "YB01"}, {"YbName", u("阿莫西林")}}, {{"YbCode", "YB02"}, {"YbName", QString(201, QLatin1Char('x'))}}});
    EXPECT_THROW(form.tbImportClick(), db::DbError);
    EXPECT_EQ(catalogueCount(), 0);
    // The staging dataset has to be closed on the way out of the exception too, not just after a
    // successful import.
    EXPECT_FALSE(form.SQL_Import.Active());
}

TEST_P(CatalogueMappingTest, TheDrugListByCategoryLinkStateStockAndHiddenMark)
{
    // The drugs differ in one respect each. YBBM is a code, empty, blanks or unset, and the last
    // three must count as not linked. A2 sits in the subcategory "0101", which has to appear under
    // "01"; A5 carries the hidden mark and A6 is disabled.
    drug("A1", "阿莫西林胶囊", "01", {{"YBBM", "YB01"}});
    drug("A2", "阿司匹林", "0101", {{"YBBM", ""}});
    drug("A3", "氨茶碱", "01", {{"YBBM", "   "}});
    drug("A4", "安乃近", "01");
    drug("A5", "隐藏药", "01", {{"BJ", "*"}, {"YBBM", "YB05"}});
    drug("A6", "停用药", "01", {{"QY_FLAG", "F"}});
    drug("B1", "板蓝根", "02", {{"YBBM", "YB09"}});
    drug("N1", "无类别药", "");
    // A1 has 3 in stock and A4 has a stock row with 0, so the stock filter must look at the
    // quantity and not at the mere existence of a row.
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "A1"}, {"SCPH", "P1"}, {"KCSL", 3}});
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "A4"}, {"SCPH", "P1"}, {"KCSL", 0}});

    ScriptedResponder responder;
    TFormYB_YPXX form;
    EXPECT_FALSE(form.Rows().Active()) << "nothing is listed before a category is chosen";
    for (int i = 0; i < form.tv_lb->topLevelItem(0)->childCount(); ++i)
        EXPECT_NE(core::TreeNodeCode(form.tv_lb->topLevelItem(0)->child(i)), QStringLiteral("03"))
            << "a disabled category has no node";

    // The radio button is a pointer to member, bound to the form in the loop. For "01"
    // RadioButton1 gives five drugs, RadioButton2 the linked A1 and A5, RadioButton3 the unlinked
    // A3, A4 and A2. A2 comes last although its code is smaller than A3, which fits an order by
    // category before code.
    const struct
    {
        const char *category;
        QRadioButton *TFormYB_YPXX::*radio;
        bool inStock, seeAll;
        const char *expected;
    } cases[] = {
        {"01", &TFormYB_YPXX::RadioButton1, false, true, "A1 A3 A4 A5 A2"},
        {"01", &TFormYB_YPXX::RadioButton2, false, true, "A1 A5"},
        {"01", &TFormYB_YPXX::RadioButton3, false, true, "A3 A4 A2"},
        {"01", &TFormYB_YPXX::RadioButton1, true, true, "A1"},
        {"01", &TFormYB_YPXX::RadioButton1, false, false, "A1 A3 A4 A2"},
        {"01", &TFormYB_YPXX::RadioButton2, false, false, "A1"},
        {"02", &TFormYB_YPXX::RadioButton1, false, true, "B1"},
        {"%", &TFormYB_YPXX::RadioButton2, false, true, "A1 A5 B1"},
    };
    for (const auto &c : cases) {
        // An operator of a department sees hidden drugs only with the right.
        if (c.seeAll) {
            loginAsAdmin();
        } else {
            loginAs(QStringLiteral("E9"), QString(), QStringLiteral("E9"), QStringLiteral("E9"));
            // Clears whatever rights the session holds, so that A5 must vanish: "A1 A3 A4 A5 A2"
            // becomes "A1 A3 A4 A2".
            core::Session().OtherRights.clear();
        }
        form.CheckBox1->setChecked(c.inStock);
        (form.*c.radio)->setChecked(true);
        // Comes after the login, the stock box and the radio button, so the list is read with all
        // of this case's settings in place. Neighbouring cases often share a category, which is
        // where choose() calls the handler itself.
        choose(form, QString::fromLatin1(c.category));
        QStringList shown;
        for (form.Rows().First(); !form.Rows().Eof(); form.Rows().Next())
            shown << form.Rows().FieldByName(QStringLiteral("BM")).AsString();
        EXPECT_EQ(shown.join(QLatin1Char(' ')).toStdString(), std::string(c.expected))
            << c.category << " " << (form.*c.radio)->text().toStdString() << " stock " << c.inStock << " all " << c.seeAll;
    }
    loginAs(QStringLiteral("E9"), QString(), QStringLiteral("E9"), QStringLiteral("E9"));
    // The right is held with its single quotes, as an item of a quoted list. The same operator now
    // gets the five drugs an administrator sees, A5 among them.
    core::Session().OtherRights = QStringLiteral("'SEE_ALL_YP'");
    form.RadioButton1->setChecked(true);
    form.CheckBox1->setChecked(false);
    choose(form, QStringLiteral("01"));
    EXPECT_EQ(form.Rows().RecordCount(), 5) << "the right shows hidden drugs";
}

TEST_P(CatalogueMappingTest, LinkAndUnlinkAreStoredAndAFailureIsReportedWithTheGridAsStored)
{
    drug("A1", "阿莫西林胶囊", "01");
    drug("A2", "阿司匹林", "01");
    entry("YB01", "阿莫西林");
    entry("YB02", "阿司匹林");
    ScriptedResponder responder;
    TFormYB_YPXX form;
    choose(form, QStringLiteral("01"));
    // A link joins the current rows of two datasets, so both cursors have to be placed before the
    // click: the drug here, the catalogue entry next.
    ASSERT_TRUE(form.Rows().Locate(QStringLiteral("BM"), {QStringLiteral("A1")}));
    ASSERT_TRUE(form.SQL_YBYP.Locate(QStringLiteral("YbCode"), {QStringLiteral("YB02")}));
    form.tbMatchClick();
    EXPECT_EQ(stored("A1").toString(), QStringLiteral("YB02"));
    EXPECT_EQ(form.Rows().FieldByName(QStringLiteral("YBBM")).AsString(), QStringLiteral("YB02"));

    // Another link replaces it; the double click on the drug removes it.
    ASSERT_TRUE(form.SQL_YBYP.Locate(QStringLiteral("YbCode"), {QStringLiteral("YB01")}));
    form.tbMatchClick();
    EXPECT_EQ(stored("A1").toString(), QStringLiteral("YB01"));
    form.DBGridEh1DblClick();
    // Unlinking must write null, not an empty string, in the table as well as in the grid.
    EXPECT_TRUE(stored("A1").isNull());
    EXPECT_TRUE(form.Rows().FieldByName(QStringLiteral("YBBM")).IsNull());

    // The drug went away behind the window: the link is reported and the grid keeps what was read.
    ASSERT_TRUE(form.Rows().Locate(QStringLiteral("BM"), {QStringLiteral("A2")}));
    // Deletes the row directly, so the window still shows A2 while its update no longer finds a
    // row to change.
    main().execute(QStringLiteral("delete from BM_YP where BM='A2'"));
    responder.expectMessage(u("对码失败！原因："), Answer::Ok, MatchMode::Contains).withCaption(u("提示："));
    form.tbMatchClick();
    EXPECT_TRUE(form.Rows().FieldByName(QStringLiteral("YBBM")).IsNull());
    // A failed link must not leave the dataset in edit state, where the unsaved code would still
    // be pending on the row.
    EXPECT_EQ(form.Rows().State(), db::DatasetState::Browse);
    // A1 was unlinked above and A2 is gone, so any count but 0 would mean that the failed link
    // landed on another drug.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_YP where YBBM is not null")).toInt(), 0);
}

TEST_P(CatalogueMappingTest, ClearingAsksFirstAndKeepsTheDrugsLinks)
{
    drug("A1", "阿莫西林胶囊", "01", {{"YBBM", "YB01"}});
    entry("YB01", "阿莫西林");
    entry("YB02", "阿司匹林");
    ScriptedResponder responder;
    TFormYB_YPXX form;
    // After No the two entries must still be there; the question is queued again below for the
    // second click.
    responder.expectMessage(u("您确信要清空医保药品信息吗?"), Answer::No).withCaption(u("提示：")).withButtons(ui::Buttons::YesNo);
    form.tbClearClick();
    EXPECT_EQ(catalogueCount(), 2);

    responder.expectMessage(u("您确信要清空医保药品信息吗?"), Answer::Yes);
    responder.expectMessage(u("清空成功！"), Answer::Ok);
    form.tbClearClick();
    EXPECT_EQ(catalogueCount(), 0);
    EXPECT_EQ(form.SQL_YBYP.RecordCount(), 0);
    // The link is a plain code in BM_YP, so it outlives the catalogue row it names.
    EXPECT_EQ(stored("A1").toString(), QStringLiteral("YB01"));
}

TEST_P(CatalogueMappingTest, FiltersOfBothGridsAndTheAutomaticCatalogueFilter)
{
    drug("A1", "阿莫西林胶囊", "01", {{"JP", "AMXLJN"}, {"SCCJ", u("甲药厂")}});
    drug("A2", "布洛芬", "01", {{"JP", "BLF"}, {"SCCJ", u("乙药厂")}});
    // The name starts with another drug's code on purpose, to separate a match by name from a
    // match by code.
    drug("B1", "A1制剂", "01", {{"JP", "ZJ"}});
    entry("YB01", "阿莫西林胶囊", "甲药厂");
    entry("YB02", "阿莫西林胶囊", "乙药厂");
    entry("YB03", "布洛芬", "乙药厂");
    entry("YB04", "100%纯", "丙厂");
    ScriptedResponder responder;
    TFormYB_YPXX form;
    choose(form, QStringLiteral("01"));
    // Walks the dataset through its current filter and leaves the cursor at the end, so a step
    // that needs a certain row must locate it afterwards.
    const auto shown = [](db::Dataset &rows, const char *field) {
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QString::fromLatin1(field)).AsString();
        return out.join(QLatin1Char(' '));
    };

    // The drug filter: the code from its start, the name and the initials anywhere.
    const std::pair<const char *, const char *> drugCases[] = {
        {"a1", "A1 B1"}, {"A", "A1 A2 B1"}, {"莫西", "A1"}, {"lf", "A2"}, {"1", "B1"}, {"", "A1 A2 B1"}, {"q", ""}};
    // "1" finds B1 through its name "A1制剂" but not A1 or A2's neighbours by code, since a code
    // counts from its start. "a1" finds A1 by code and B1 by name, whatever the case of the
    // letters; "lf" finds A2 inside its initials BLF.
    for (const auto &[typed, expected] : drugCases) {
        form.Edit_FilterContent->setText(u(typed));
        EXPECT_EQ(shown(form.Rows(), "BM").toStdString(), std::string(expected)) << typed;
    }
    form.Edit_FilterContent->setText(u("布"));
    choose(form, QStringLiteral("01"));
    EXPECT_EQ(shown(form.Rows(), "BM"), QStringLiteral("A2")) << "a new choice keeps the filter";
    // Otherwise the drug list would stay narrowed to A2 for the automatic part below.
    form.Edit_FilterContent->clear();

    const struct
    {
        const char *name, *maker, *expected;
    } catalogueCases[] = {
        {"莫西", "", "YB01 YB02"}, {"", "乙", "YB02 YB03"}, {"阿莫", "乙", "YB02"}, {"", "", "YB01 YB02 YB03 YB04"},
        {"100%", "", "YB04"},      {"丙", "丁", ""},
    };
    // Name and maker must both match: "阿莫" alone would give YB01 and YB02, and "乙" leaves YB02.
    // The last case leaves both boxes filled, which gives the clearing check below something to
    // clear.
    for (const auto &c : catalogueCases) {
        form.Edit_FilterContent1->setText(u(c.name));
        form.Edit_FilterContent2->setText(u(c.maker));
        EXPECT_EQ(shown(form.SQL_YBYP, "YbCode").toStdString(), std::string(c.expected)) << c.name << "/" << c.maker;
    }

    // Automatic: moving to a drug filters the catalogue by its name and maker; toggling clears both.
    form.CheckBox2->click();
    EXPECT_TRUE(form.Edit_FilterContent1->text().isEmpty());
    EXPECT_TRUE(form.Edit_FilterContent2->text().isEmpty());
    ASSERT_TRUE(form.Rows().Locate(QStringLiteral("BM"), {QStringLiteral("A2")}));
    EXPECT_EQ(form.Edit_FilterContent1->text(), u("布洛芬"));
    EXPECT_EQ(form.Edit_FilterContent2->text(), u("乙药厂"));
    // Name and maker of A2 were put into the boxes by the cursor move alone, and the pair fits
    // YB03.
    EXPECT_EQ(shown(form.SQL_YBYP, "YbCode"), QStringLiteral("YB03"));
    form.CheckBox2->click();
    EXPECT_TRUE(form.Edit_FilterContent1->text().isEmpty());
    EXPECT_EQ(form.SQL_YBYP.RecordCount(), 4);
}

// Supplies the parameters of the TEST_P bodies above; GoogleTest runs none of them without an
// instantiation.
LUMORA_INSTANTIATE_ENGINES(CatalogueMappingTest);

} // namespace
} // namespace lumora::insurance
