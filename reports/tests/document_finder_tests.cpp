/*
 * Drives the document finder, a window that lists documents of a chosen kind over a period and
 * narrows them by drug, category, partner, state and operator rights. A test inserts rows, picks a
 * kind through on(), fills the window's boxes, calls the search handler tbHZClick directly and
 * compares the IDs that listed() reads back. The helpers share one window, built on first use, so
 * rows and rights that it reads on opening must be in place before then. Messages and dialogs are
 * answered by a ScriptedResponder, whose expectations are queued before the click that raises
 * them.
 */
#include "reports/finder/document_finder.h"

#include "core/forms/form_commands.h"
#include "core/lists/query_conditions.h"
#include "core/session/rights.h"
#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"
#include "purchasing/receiving/receiving_note.h"
#include "purchasing/receiving/tests/receiving_fixture.h"
#include "sales/kinds.h"
#include "schema/catalog.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace lumora::reports {
namespace {

using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// A moment in December 2026, at midnight unless an hour is given: at(21, 23) is 23:00 on the 21st.
QDateTime at(int d, int hour = 0)
{
    return QDateTime(QDate(2026, 12, d), QTime(hour, 0));
}

// Adds to the receiving fixture what the finder needs: the sales kinds, the clerk's BM_YG row and
// ownership of the one finder window a test works with.
class FinderTest : public purchasing::testing::ReceivingTest
{
protected:
    void SetUp() override
    {
        ReceivingTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it is
        // tested again here before the inserts need a database.
        if (IsSkipped() || HasFatalFailure())
            return;
        sales::RegisterSalesKinds();
        // The same code, name and department that asClerk() logs in with.
        insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"BMBM", "01"}, {"QY_FLAG", "T"}, {"QX_CD", ""}});
    }

    void TearDown() override
    {
        m_finder.reset();
        // The form instance outlives the test body unless it is deleted here; a null data() makes
        // the delete do nothing.
        delete core::FormInstance<purchasing::TFormCG_RKD>().data();
        ReceivingTest::TearDown();
    }

    // Builds the window at the first call and hands out the same one afterwards. After
    // m_finder.reset() the next call builds a new window, and references taken before the reset
    // are dangling.
    TFormCX_FindDJ &finder()
    {
        if (!m_finder)
            m_finder = std::make_unique<TFormCX_FindDJ>();
        return *m_finder;
    }

    // The finder on a kind over the period of the 1st to the 21st.
    TFormCX_FindDJ &on(const char *table)
    {
        // Changing the kind keeps the window, so a reference from an earlier on() stays valid and
        // text typed into the boxes can carry over to the next kind. A refused kind is reported
        // but does not stop the test.
        TFormCX_FindDJ &f = finder();
        EXPECT_TRUE(f.SelectKind(QString::fromLatin1(table))) << table;
        f.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
        return f;
    }

    // The ID of each listed row in display order. Both an inactive dataset and one without rows
    // give an empty list.
    QStringList listed()
    {
        QStringList ids;
        db::Dataset &rows = finder().Rows();
        if (!rows.Active())
            return ids;
        for (int i = 0; i < rows.RecordCount(); ++i)
            ids << rows.ValueAt(i, rows.FieldByName(QStringLiteral("ID"))).toString();
        return ids;
    }

    void header(const char *table, const char *id, const QDateTime &rq, const char *sh, const QVariantMap &extra = {})
    {
        QVariantMap values{{"ID", id}, {"RQ", rq}, {"SH", sh}, {"BMBM", "01"}, {"BMMC", u("总部")}};
        // Extras replace defaults of the same name: passing BMBM "02" moves the document out of
        // the default department "01".
        values.insert(extra);
        insert(QString::fromLatin1(table), values);
    }

    void asClerk(const QString &docRights)
    {
        loginAs(QStringLiteral("0001"), QStringLiteral("01"), QStringLiteral("李四"), QStringLiteral("lisi"));
        // Both rights are comma-separated lists of quoted codes, such as 'XSD1','DBD1'. They are
        // set after loginAs so that they are what the session holds when the finder asks.
        core::Session().DocRights = docRights;
        core::Session().DeptRights = QStringLiteral("'01'");
    }

    std::unique_ptr<TFormCX_FindDJ> m_finder;
};

TEST(FinderKinds, EveryKindIsADeclaredHeaderWithTheColumnsItShowsAndAnOpenerKey)
{
    EXPECT_EQ(FinderKinds().size(), 31);
    for (const FinderKind &k : FinderKinds()) {
        const schema::Table *t = schema::catalog().find(k.table);
        ASSERT_NE(t, nullptr) << k.table.toStdString();
        EXPECT_FALSE(t->billName.isEmpty()) << k.table.toStdString();
        const admin::OpenerKey *key = admin::FindOpenerKey(k.openerKey);
        ASSERT_NE(key, nullptr) << k.table.toStdString();
        // An opener key names the kind without the table suffix: kind "RKD" belongs to table
        // "RKD_ZB".
        EXPECT_EQ(key->kind + QStringLiteral("_ZB"), k.table);
        for (const FinderColumn &c : k.columns) {
            // A word column such as LXMC is made from a code column, so the schema is asked for
            // the word's source; other fields are looked up under their own name.
            const FinderWord *word = FindFinderWord(k.table, c.field);
            EXPECT_NE(t->column(word ? word->source : c.field), nullptr)
                << k.table.toStdString() << "." << c.field.toStdString();
        }
        // A cost column missing from the shown columns would be a name that hiding can never act
        // on.
        for (const QString &cost : k.costColumns)
            EXPECT_TRUE(std::any_of(k.columns.cbegin(), k.columns.cend(),
                                    [&](const FinderColumn &c) { return c.field == cost; }));
    }
    // The words the kinds share by name differ by kind.
    EXPECT_EQ(FindFinderWord(QStringLiteral("OCD_ZB"), QStringLiteral("LXMC"))->values.first().second, u("借出"));
    EXPECT_EQ(FindFinderWord(QStringLiteral("HXD_ZB"), QStringLiteral("LXMC"))->values.size(), 5);
    EXPECT_EQ(FindFinderWord(QStringLiteral("SKD_ZB"), QStringLiteral("PJLXMC")), nullptr);
}

TEST_P(FinderTest, TheKindListFollowsTheCatalogueAndNamesKindsWithoutAForm)
{
    TFormCX_FindDJ &f = finder();
    QStringList names;
    // SQL_DJ is the dataset behind the kind list. A kind whose form is not registered stays in it,
    // with a suffix added to its name.
    for (int i = 0; i < f.SQL_DJ.RecordCount(); ++i)
        names << f.SQL_DJ.ValueAt(i, f.SQL_DJ.FieldByName(QStringLiteral("BillName"))).toString();
    EXPECT_TRUE(names.contains(u("采购入库单"))) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(names.contains(u("处方单")));
    EXPECT_TRUE(names.contains(u("调拨单（未提供）"))) << "nobody registered the transfer's form here";
    // The list opens on its first kind, its columns ready for the condition dialog.
    EXPECT_FALSE(f.TableName().isEmpty());
    EXPECT_TRUE(f.Rows().Active());
}

TEST_P(FinderTest, ChoosingAKindSetsTheBoxesItHas)
{
    TFormCX_FindDJ &f = on("XSD_ZB");
    f.Edit_YPBM->setText(QStringLiteral("Y1"));
    f.stYPMC->setText(u("阿莫西林胶囊"));
    // Takes the last entry, so that when categories exist the later check for "%" sees a real
    // reset.
    f.DBLookupComboboxEh_LB->setCurrentIndex(f.DBLookupComboboxEh_LB->count() - 1);
    f.Edit_WLDW->setText(QStringLiteral("G01"));
    f.stWLDW->setText(u("康宁医药"));
    EXPECT_TRUE(f.Edit_YPBM->isEnabled());

    // A receipt has no drug lines: drug and category off and cleared; its partner stays.
    on("SKD_ZB");
    EXPECT_FALSE(f.Edit_YPBM->isEnabled());
    EXPECT_FALSE(f.btYPBM->isEnabled());
    EXPECT_FALSE(f.DBLookupComboboxEh_LB->isEnabled());
    EXPECT_TRUE(f.Edit_YPBM->text().isEmpty());
    EXPECT_TRUE(f.stYPMC->text().isEmpty());
    EXPECT_EQ(f.DBLookupComboboxEh_LB->currentData().toString(), QStringLiteral("%"));
    EXPECT_TRUE(f.Edit_WLDW->isEnabled());
    EXPECT_EQ(f.Edit_WLDW->text(), QStringLiteral("G01"));
    EXPECT_TRUE(f.lbBM2->isHidden());
    EXPECT_EQ(f.lbBM1->text(), u("部    门："));

    // A transfer: both departments.
    on("DBD_ZB");
    EXPECT_EQ(f.lbBM1->text(), u("调出部门："));
    EXPECT_FALSE(f.lbBM2->isHidden());
    EXPECT_FALSE(f.DBLookupComboboxEh_BM2->isHidden());
    EXPECT_TRUE(f.DBLookupComboboxEh_BM1->isEnabled());
    // No partner on a transfer: the box is off and cleared.
    EXPECT_FALSE(f.Edit_WLDW->isEnabled());
    EXPECT_TRUE(f.Edit_WLDW->text().isEmpty());

    // A shift handover has neither state nor partner.
    on("JBD_ZB");
    EXPECT_EQ(f.KindColumns().first().field, QStringLiteral("ID"));
    EXPECT_FALSE(f.Edit_WLDW->isEnabled());
}

TEST_P(FinderTest, ADrugTestsTheHeaderOfASplitAndTheLinesOfASlip)
{
    // CLD_ZB carries its drug on the header, so the drug box must be tested there; XSD_ZB has its
    // drugs in XSD_MX.
    header("CLD_ZB", "CL1", at(5), "F", {{"YPBM", "Y1"}, {"YPMC", u("阿莫西林胶囊")}});
    header("CLD_ZB", "CL2", at(6), "F", {{"YPBM", "Y3"}});
    header("XSD_ZB", "XS1", at(5), "F", {{"DWBM", "K1"}});
    header("XSD_ZB", "XS2", at(6), "F", {{"DWBM", "K1"}});
    insert(QStringLiteral("XSD_MX"), {{"ID", "XS1"}, {"XH", 1}, {"YPBM", "Y3"}});
    insert(QStringLiteral("XSD_MX"), {{"ID", "XS2"}, {"XH", 1}, {"YPBM", "Y1"}});
    // A second line with the same drug: a plain join to the lines would list XS2 twice.
    insert(QStringLiteral("XSD_MX"), {{"ID", "XS2"}, {"XH", 2}, {"YPBM", "Y1"}});
    // Puts Y3 into 0102, a sub-category of 01, so choosing 01 can find XS1 only by matching the
    // start of the code.
    conn().execute(QStringLiteral("update BM_YP set LB=? where BM=?"), {QStringLiteral("0102"), QStringLiteral("Y3")});
    insert(QStringLiteral("BM_YPLB"), {{"BM", "01"}, {"MC", u("西药")}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YPLB"), {{"BM", "0102"}, {"MC", u("片剂")}, {"QY_FLAG", "T"}});
    ScriptedResponder responder;

    TFormCX_FindDJ &f = on("CLD_ZB");
    f.Edit_YPBM->setText(QStringLiteral("Y1"));
    f.tbHZClick();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("CL1")});

    on("XSD_ZB");
    f.Edit_YPBM->setText(QStringLiteral("Y1"));
    f.tbHZClick();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("XS2")}) << "once, however many lines hold the drug";

    // The category box is filled when the window opens: a new finder sees the categories.
    m_finder.reset();
    TFormCX_FindDJ &g = on("XSD_ZB");
    g.DBLookupComboboxEh_LB->setCurrentIndex(g.DBLookupComboboxEh_LB->findData(QStringLiteral("01")));
    g.tbHZClick();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("XS1")}) << "a category takes its sub-categories";
}

TEST_P(FinderTest, PeriodStateAndPartnerLimitTheRowsAndTheWordsAreShown)
{
    header("RKD_ZB", "RK1", at(1), "T", {{"DWBM", "G01"}, {"ZJE", 10.5}, {"PJLX", "1"}});
    // The period ends on the 21st: 23:00 that day is still inside, while RK3 at midnight of the
    // 22nd is outside. Type code 9 has no word, so its PJLXMC stays blank like that of RK4, which
    // has no code.
    header("RKD_ZB", "RK2", at(21, 23), "F", {{"DWBM", "G01"}, {"ZJE", 20}, {"PJLX", "9"}});
    header("RKD_ZB", "RK3", at(22), "F", {{"DWBM", "G01"}, {"ZJE", 40}});
    header("RKD_ZB", "RK4", at(10), "F", {{"DWBM", "G02"}, {"ZJE", 80}});
    ScriptedResponder responder;
    TFormCX_FindDJ &f = on("RKD_ZB");
    f.tbHZClick();
    EXPECT_EQ(listed(), (QStringList{"RK1", "RK4", "RK2"})) << "the whole last day, in date order";
    EXPECT_TRUE(RowsMatch(f.Rows(), u("ID  | SHMC   | ZJE  | PJLXMC\n"
                                      "RK1 | 已审核 | 10.5 | 普通发票\n"
                                      "RK4 | 待审核 | 80   |\n"
                                      "RK2 | 待审核 | 20   |\n")));
    // 10.5 + 80 + 20 = 110.50; the 40 of RK3 lies outside the period.
    EXPECT_EQ(f.Grid()->footerText(f.Grid()->columnByField(QStringLiteral("ZJE"))->index()), QStringLiteral("110.50"));

    // State 0 lists both states, 1 the audited documents and 2 those not yet audited.
    f.SetStateIndex(2);
    f.tbHZClick();
    EXPECT_EQ(listed(), (QStringList{"RK4", "RK2"}));
    f.SetStateIndex(1);
    f.tbHZClick();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("RK1")});

    // Back to both states, so that the partner alone narrows the list to RK4.
    f.SetStateIndex(0);
    f.Edit_WLDW->setText(QStringLiteral("G02"));
    f.tbHZClick();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("RK4")});
}

TEST_P(FinderTest, TheConditionIsGoneAfterAnotherKindAndEveryValueIsBound)
{
    header("RKD_ZB", "RK1", at(3), "F", {{"DWBM", "G01"}});
    header("RKD_ZB", "RK2", at(4), "F", {{"DWBM", "G01"}, {"BZ", "x' or '1'='1"}});
    ScriptedResponder responder;
    TFormCX_FindDJ &f = on("RKD_ZB");
    // The condition reaches the header through the alias Z, and its value travels beside the text
    // as a parameter.
    f.SetCondition(core::SqlCondition(QStringLiteral("Z.ID=?"), {QStringLiteral("RK2")}));
    f.tbHZClick();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("RK2")});

    // Going to another kind and back must drop the condition, since it names columns of the kind
    // it was made for.
    on("THD_ZB");
    on("RKD_ZB");
    EXPECT_TRUE(f.Condition().isEmpty());

    // The dialog offers the kind's columns, not the words made of them.
    QStringList columns;
    responder.expectDialog(QStringLiteral("FormCX_TJ"), [&](QDialog &d) {
        for (const core::QueryItem &item : static_cast<core::TFormCX_TJ &>(d).Items())
            columns << item.column;
        return int(QDialog::Rejected);
    });
    f.tbTJClick();
    EXPECT_TRUE(columns.contains(QStringLiteral("Z.DWMC"))) << columns.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(columns.contains(QStringLiteral("SHMC")));
    EXPECT_FALSE(columns.contains(QStringLiteral("Z.SHMC")));
    EXPECT_TRUE(f.Condition().isEmpty()) << "cancelled";
    // A partner code that is SQL text only matches itself.
    f.Edit_WLDW->setText(QStringLiteral("G01' or '1'='1"));
    f.tbHZClick();
    EXPECT_TRUE(listed().isEmpty());
    f.Edit_WLDW->clear();
    f.tbHZClick();
    EXPECT_EQ(listed(), (QStringList{"RK1", "RK2"}));
}

TEST_P(FinderTest, RightsDecideWhatIsListedAndShown)
{
    header("RKD_ZB", "RK1", at(3), "F", {{"ZJE", 10}});
    header("XSD_ZB", "XS1", at(3), "F", {{"ZJE", 10}, {"ZCB", 6}, {"ZML", 4}});
    header("XSD_ZB", "XS2", at(3), "F", {{"BMBM", "02"}});
    // Inserted directly because header() would write BMBM and BMMC, while a transfer keeps its two
    // departments in DCBMBM and DRBMBM.
    insert(QStringLiteral("DBD_ZB"), {{"ID", "DB1"}, {"RQ", at(3)}, {"SH", "F"}, {"DCBMBM", "01"}, {"DRBMBM", "02"},
                                      {"ZJE", 10}, {"ZCE", 1}});
    ScriptedResponder responder;
    // View rights for slips and transfers but none for receipts, and no print or export right for
    // any of them.
    asClerk(QStringLiteral("'XSD1','DBD1'"));
    core::Session().OtherRights.clear();
    responder.expectMessage(u("对不起，您没有该单据的[查看权]！\n\n请在[系统维护->权限设置->单据]中设置！"), ui::Answer::Ok);
    TFormCX_FindDJ &f = on("RKD_ZB");
    f.tbHZClick();
    EXPECT_TRUE(listed().isEmpty());
    // One prompt in total: choosing the kind asks nothing, and the refused search speaks once.
    EXPECT_EQ(responder.prompts().size(), 1);
    EXPECT_FALSE(f.btAuditALL->isEnabled());
    EXPECT_FALSE(f.btCancelALL->isEnabled());
    // Printing and exporting ask for their own rights.
    on("XSD_ZB");
    responder.expectMessage(u("对不起，您没有该单据的[打印权]！\n\n请在[系统维护->权限设置->单据]中设置！"), ui::Answer::Ok);
    f.tbPrintClick();
    responder.expectMessage(u("对不起，您没有该单据的[导出权]！\n\n请在[系统维护->权限设置->单据]中设置！"), ui::Answer::Ok);
    f.tbDCClick();

    // Without the cost right the slip's cost and margin are left out, of print and export too.
    core::Settings().CostHidden = true;
    // The kind is chosen again after the setting changed, and the search that follows leaves ZCB
    // and ZML out of the dataset itself, not just out of the grid.
    on("XSD_ZB");
    f.tbHZClick();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("XS1")}) << "within the operator's departments";
    EXPECT_EQ(f.Rows().FindField(QStringLiteral("ZCB")), nullptr);
    EXPECT_EQ(f.Rows().FindField(QStringLiteral("ZML")), nullptr);
    EXPECT_NE(f.Grid()->columnByField(QStringLiteral("ZJE")), nullptr);
    // SH stays in the dataset for the program's use but is hidden, as the reader sees the word in
    // SHMC.
    EXPECT_FALSE(f.Rows().FieldByName(QStringLiteral("SH")).Visible());

    // The transfer's amounts with the cost right; its difference only with "SEE_CE".
    core::Settings().CostHidden = false;
    on("DBD_ZB");
    f.tbHZClick();
    EXPECT_NE(f.Grid()->columnByField(QStringLiteral("ZJE")), nullptr);
    EXPECT_EQ(f.Grid()->columnByField(QStringLiteral("ZCE")), nullptr);
    // The new right is tested on a new window. From here f is dangling, hence the calls through
    // finder().
    m_finder.reset();
    core::Session().OtherRights = QStringLiteral("'SEE_CE'");
    on("DBD_ZB");
    finder().tbHZClick();
    EXPECT_NE(finder().Grid()->columnByField(QStringLiteral("ZCE")), nullptr);
}

TEST_P(FinderTest, TheAdministratorHasTheBatchAndADoubleClickOpensTheDocument)
{
    const QString id = saveNewNote({{QStringLiteral("Y1"), 10, 2}});
    ScriptedResponder responder;
    TFormCX_FindDJ &f = on("RKD_ZB");
    EXPECT_TRUE(f.btAuditALL->isEnabled());
    EXPECT_TRUE(f.btCancelALL->isEnabled());
    f.tbHZClick();
    ASSERT_EQ(listed(), QStringList{id});
    // Opens the current row, which is the first and only one after the search.
    f.DBGridEh2DblClick();
    purchasing::TFormCG_RKD *note = core::FormInstance<purchasing::TFormCG_RKD>().data();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->Edit_ID->text(), id);
    EXPECT_TRUE(note->HeaderOpen());

    // A kind without a form lists its rows; opening one says it is not available yet.
    insert(QStringLiteral("DBD_ZB"), {{"ID", "DB1"}, {"RQ", at(3)}, {"SH", "F"}, {"DCBMBM", "01"}});
    // The window is unchanged, so f still refers to it and the double click below acts on the
    // transfer.
    on("DBD_ZB").tbHZClick();
    ASSERT_EQ(listed(), QStringList{QStringLiteral("DB1")});
    responder.expectMessage(u("[调拨单]功能尚未提供，请等待后续版本。"), ui::Answer::Ok);
    f.DBGridEh2DblClick();
}

TEST_P(FinderTest, AKindTheFinderDoesNotKnowShowsTheCommonColumnsItHas)
{
    // This table has no entry of its own in FinderKinds(), so the columns come from a common set,
    // reduced to those the table can supply.
    insert(QStringLiteral("QCWLD_ZB"), {{"ID", "QC1"}, {"RQ", at(2)}, {"SH", "T"}});
    ScriptedResponder responder;
    TFormCX_FindDJ &f = on("QCWLD_ZB");
    QStringList fields;
    for (const FinderColumn &c : f.KindColumns())
        fields << c.field;
    EXPECT_EQ(fields.mid(0, 3), (QStringList{"RQ", "ID", "SHMC"}));
    EXPECT_FALSE(fields.contains(QStringLiteral("DWMC"))) << "the opening document names no partner on its header";
    f.tbHZClick();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("QC1")});
}

LUMORA_INSTANTIATE_ENGINES(FinderTest);

} // namespace
} // namespace lumora::reports
