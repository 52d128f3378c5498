/*
 * Drives the price adjustment and promotion windows without a user and checks the grid lines, the
 * stored documents and the prices in force afterwards. A fixture seeds departments, categories and
 * drugs before each test; a test then opens a document, types drugs and prices, and may save,
 * audit and cancel it. Results are read from the line dataset, from the widgets or with SQL. A
 * ScriptedResponder supplies the answers to messages, so expectMessage has to come before the call
 * that raises the message.
 */
#include "inventory/prices/price_form.h"
#include "inventory/prices/price_hooks.h"
#include "inventory/prices/price_kinds.h"
#include "inventory/prices/promotion_form.h"
#include "testing/account_set.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/forms/hotkeys.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>

using namespace lumora;
using namespace lumora::inventory;
using namespace lumora::documents;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// Seeds the rows the tests count on. The figures are chosen so that a result names its source: D1
// costs 10 in the master and 11 in department 01, so reading 11 proves that the department's own
// row was used.
class PriceFormTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone; without
        // this check the inserts below would still run on a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterPriceKinds();
        core::Session().OperatorDept = QStringLiteral("01");
        core::Settings().ShowSuccessPrompt = false;
        // Two decimals decide the expected markup results, for instance 12.34 * 1.1 = 13.574
        // becoming 13.57.
        core::Settings().PriceDecimals = 2;
        // A clinic's prices are its parent department's.
        insert(QStringLiteral("BM_BM"), {{"BM", "0103"}, {"MC", "内科"}, {"FL", "01"}, {"LX", "科室"}, {"QY_FLAG", "T"}});
        for (const auto &[code, name, level] :
             {std::tuple{"01", "中成药", 1}, std::tuple{"0101", "感冒药", 2}, std::tuple{"02", "西药", 1}})
            insert(QStringLiteral("BM_YPLB"), {{"BM", code}, {"MC", QString::fromUtf8(name)}, {"CC", level},
                                               {"QY_FLAG", "T"}});
        // D1 and D3 of category 01 (D3 in its sub-category), D4 of 02, D5 not discountable; D2
        // without a purchase price. Department 01 has its own prices of D1.
        drug("D1", "01", 12.34, 10);
        // An invalid QVariant stands for no purchase price; the markup of D2 is therefore expected
        // to give 0.
        drug("D2", "01", QVariant(), 20);
        drug("D3", "0101", 3, 30);
        drug("D4", "02", 4, 40);
        drug("D5", "01", 5, 50, "F");
        QVariantMap own{{"BMBM", "01"}, {"YPBM", "D1"}};
        for (const QString &c : SalePriceColumns())
            own.insert(c, 11);
        insert(QStringLiteral("YP_PRICE"), own);
        insert(QStringLiteral("YP_YPDM"), {{"YPBM", "D2"}, {"YPTM", "6900000000022"}});
    }

    // Inserts one master row. Name and barcode are derived from the code, so D1 becomes 药品D1 with
    // barcode TMD1. The sale price columns share one price, hence HYJ of D1 is 10 just like its
    // LSJ.
    void drug(const char *code, const char *category, const QVariant &jj, double price, const char *discountable = "T")
    {
        QVariantMap row{{"BM", code},          {"MC", QStringLiteral("药品") + QLatin1String(code)},
                        {"LB", category},      {"DZ_FLAG", discountable},
                        {"QY_FLAG", "T"},      {"JJ", jj},
                        {"CB_FLAG", "M"},      {"JG_FLAG", "F"},
                        {"MJSL", 1},           {"TM", QStringLiteral("TM") + QLatin1String(code)}};
        for (const QString &c : SalePriceColumns())
            row.insert(c, price);
        insert(QStringLiteral("BM_YP"), row);
    }

    // Drug, new LSJ and old LSJ of each line, in order.
    static QStringList lines(db::Dataset &mx)
    {
        // Walking by record number moves the dataset's cursor, which ends on the last line. With
        // several lines, a caller that goes on to read or edit one has to position the dataset
        // again, as with First() or SetRecNo().
        QStringList out;
        for (int row = 1; row <= mx.RecordCount(); ++row) {
            mx.SetRecNo(row);
            out << QStringLiteral("%1:%2/%3")
                       .arg(mx.FieldByName(QStringLiteral("YPBM")).AsString())
                       .arg(mx.FieldByName(QStringLiteral("LSJ")).AsFloat())
                       .arg(mx.FieldByName(QStringLiteral("LSJ_OLD")).AsFloat());
        }
        return out;
    }

    // Reads one column of the first matching row straight from the database, past the form's
    // datasets. A missing row gives none while a price of zero gives 0, so a test can tell an
    // appended row from no row.
    QString price(const QString &table, const QString &where, const QVariantList &keys, const char *column = "LSJ")
    {
        QSqlQuery q = main().query(QStringLiteral("select %1 from %2 where %3").arg(QLatin1String(column), table, where),
                                   keys);
        return q.next() ? QString::number(db::convert::toFloat(q.value(0))) : QStringLiteral("none");
    }
    QString departmentPrice(const char *drugCode)
    {
        return price(QStringLiteral("YP_PRICE"), QStringLiteral("BMBM='01' and YPBM=?"), {QLatin1String(drugCode)});
    }
    QString masterPrice(const char *drugCode)
    {
        return price(QStringLiteral("BM_YP"), QStringLiteral("BM=?"), {QLatin1String(drugCode)});
    }
};

// The layout knows PFJ, LSJ and HYJ but not the prices before, nor 售价一 to 售价五.
TEST_P(PriceFormTest, OldAndNewPricesShowTheAccountSetsPriceDecimals)
{
    // Three decimals instead of SetUp's two, so a grid that ignored the setting would show 12.50
    // and fail.
    core::Settings().PriceDecimals = 3;
    ScriptedResponder responder;
    TFormKC_TJD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    if (!form.SQL_MX.IsEmpty())
        form.SQL_MX.Edit();
    else
        form.SQL_MX.Append();
    form.SQL_MX.FieldByName(QStringLiteral("PFJ_OLD")).SetAsFloat(12.5);
    form.SQL_MX.FieldByName(QStringLiteral("PFJ")).SetAsFloat(13.75);
    form.SQL_MX.FieldByName(QStringLiteral("P1_OLD")).SetAsFloat(2);
    form.SQL_MX.Post();
    // Finds the column by field name, since its position is left to the layout, and reads the cell
    // as displayed. RecNo counts from 1 and model rows from 0, hence the minus one. A missing
    // column returns a text that no price equals, so the expectation fails instead of reading
    // another cell.
    const auto shown = [&](const char *field) {
        for (int c = 0; c < form.DBGridEh1->columnCount(); ++c)
            if (form.DBGridEh1->column(c).fieldName() == QLatin1String(field))
                return form.DBGridEh1->model()->index(form.SQL_MX.RecNo() - 1, c).data(Qt::DisplayRole).toString();
        return QStringLiteral("<no column>");
    };
    EXPECT_EQ(shown("PFJ_OLD"), QStringLiteral("12.500"));
    EXPECT_EQ(shown("PFJ"), QStringLiteral("13.750"));
    EXPECT_EQ(shown("P1_OLD"), QStringLiteral("2.000"));
    for (const char *field : {"LSJ_OLD", "LSJ", "HYJ_OLD", "HYJ", "P1", "P5_OLD", "P5"})
        EXPECT_EQ(form.DBGridEh1->columnByField(QLatin1String(field))->displayFormat(), QStringLiteral("0.000")) << field;
}

TEST_P(PriceFormTest, TheDepartmentsPricesAreEnteredExtractedMarkedUpAuditedAndRestoredByTheCancel)
{
    ScriptedResponder responder;
    TFormKC_TJD form;
    form.RB2->setChecked(true);
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_EQ(FieldText(form.SQL_ZB, "LX"), QStringLiteral("1"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "BMBM"), QStringLiteral("01"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "JBRBM"), QStringLiteral("0000"));

    // The code cell and the barcode box (an alternative barcode appends a line).
    type(form.SQL_MX, "YPBM", QStringLiteral("D1"));
    form.Edit_Codebar->setText(QStringLiteral("6900000000022"));
    form.Edit_CodebarKeyPress();
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("D1:11/11"), QStringLiteral("D2:20/20")}))
        << "the department's own row where it has one";
    form.SQL_MX.First();
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("JJ")).AsFloat(), 12.34) << "the master's purchase price";

    // A category brings its sub-categories' discountable drugs, also those already on the document.
    form.DBLookupComboboxEh_LB->setCurrentIndex(form.DBLookupComboboxEh_LB->findData(QStringLiteral("01")));
    responder.expectMessage(QStringLiteral("您确信要提取选中类别中的全部药品吗?"), ui::Answer::Yes);
    form.BitBtn1Click();
    // Three lines join the two already present: D1 and D2 of category 01 and D3 of 0101. D4
    // belongs to 02 and D5 is flagged F, so both stay out.
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("D1:11/11"), QStringLiteral("D2:20/20"),
                                               QStringLiteral("D1:11/11"), QStringLiteral("D2:20/20"),
                                               QStringLiteral("D3:30/30")}));

    form.Edit_ZK->setText(QStringLiteral("10"));
    // Adds 10 percent to the purchase price and overwrites the new price alone: D1 gives 12.34 *
    // 1.1 = 13.57, D3 gives 3 * 1.1 = 3.3, and D2 without a purchase price gives 0. The old prices
    // after the slash do not move.
    form.BitBtn2Click();
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("D1:13.57/11"), QStringLiteral("D2:0/20"),
                                               QStringLiteral("D1:13.57/11"), QStringLiteral("D2:0/20"),
                                               QStringLiteral("D3:3.3/30")}));
    // The lower line of D1 differs: the uppermost one wins.
    form.SQL_MX.SetRecNo(3);
    type(form.SQL_MX, "LSJ", QStringLiteral("15"));

    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    EXPECT_EQ(departmentPrice("D1"), QStringLiteral("13.57"));
    // Before the audit this query would have returned none, as SetUp gives department 01 a row for
    // D1 alone.
    EXPECT_EQ(departmentPrice("D2"), QStringLiteral("0")) << "a row appended for the department";
    EXPECT_EQ(departmentPrice("D3"), QStringLiteral("3.3"));
    EXPECT_EQ(masterPrice("D1"), QStringLiteral("10")) << "the master keeps its prices";
    EXPECT_FALSE(form.RB1->isEnabled()) << "the target is locked on an audited document";
    EXPECT_FALSE(form.DBLookupComboboxEh_LB->isEnabled());
    const int lineCount = form.SQL_MX.RecordCount();
    form.BitBtn2Click();
    EXPECT_EQ(form.SQL_MX.RecordCount(), lineCount);

    // Hot key 502 cancels the audit and returns true when it did so. The prices return to the old
    // ones on the lines: 13.57 to 11 for D1, 0 to 20 for D2 and 3.3 to 30 for D3.
    ASSERT_TRUE(form.HotKey(502));
    EXPECT_FALSE(form.Audited());
    EXPECT_EQ(departmentPrice("D1"), QStringLiteral("11"));
    EXPECT_EQ(departmentPrice("D2"), QStringLiteral("20")) << "the appended row stays with the old prices";
    EXPECT_EQ(departmentPrice("D3"), QStringLiteral("30"));
    EXPECT_FALSE(form.HotKey(502)) << "nothing to cancel on an unaudited document";
    form.FormClose();
}

TEST_P(PriceFormTest, TheTargetFollowsTheSettingAndTheStoredDocumentAndTheMarkupAndSearchRefuse)
{
    // What the ini key chooses when a window starts: no key and 0 select RB1, while 1 and the
    // meaningless x select RB2.
    const struct
    {
        const char *stored; // nullptr: no key
        bool master;
    } settings[] = {{nullptr, true}, {"0", true}, {"1", false}, {"x", false}};
    for (const auto &s : settings) {
        // A window closed in the round before leaves its choice in this section, so the section is
        // erased before each start.
        core::FormDM->DefaultIni->EraseSection(QStringLiteral("TJD"));
        if (s.stored)
            core::FormDM->DefaultIni->WriteString(QStringLiteral("TJD"), QStringLiteral("LX"), QLatin1String(s.stored));
        TFormKC_TJD form;
        EXPECT_EQ(form.RB1->isChecked(), s.master) << (s.stored ? s.stored : "missing");
        EXPECT_EQ(form.RB2->isChecked(), !s.master);
        form.FormClose();
    }
    // The last round started from x; after closing, the key holds 1, the value for RB2.
    EXPECT_EQ(core::FormDM->DefaultIni->ReadString(QStringLiteral("TJD"), QStringLiteral("LX")), QStringLiteral("1"));

    ScriptedResponder responder;
    TFormKC_TJD form;
    form.RB1->setChecked(true);
    form.tbADDClick();
    // A clinic's price department is its parent.
    form.SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("0103"));
    EXPECT_EQ(form.PriceDepartment(), QStringLiteral("01"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "BMMC"), QStringLiteral("内科"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "JBRBM"), QString()) << "a department change empties the adjuster";
    // Filled in again because the department change emptied it, and a save is refused while it is
    // empty.
    form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0000"));
    type(form.SQL_MX, "YPBM", QStringLiteral("D1"));
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("D1:10/10")}) << "the master's prices under RB1";
    responder.expectMessage(QStringLiteral("无符合条件的药品！"), ui::Answer::Ok);
    type(form.SQL_MX, "YPBM", QStringLiteral("NOPE"));
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("D1:10/10")});

    for (const char *typed : {"", "1.2.3"}) {
        form.Edit_ZK->setText(QLatin1String(typed));
        responder.expectMessage(*typed ? QStringLiteral("[零售价生成幅度]不是合法的小数！")
                                       : QStringLiteral("请先填写[零售价生成幅度]！"),
                                ui::Answer::Ok);
        form.BitBtn2Click();
    }
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("D1:10/10")});
    responder.expectMessage(QStringLiteral("您确信要提取选中类别中的全部药品吗?"), ui::Answer::No);
    form.BitBtn1Click();
    EXPECT_EQ(form.SQL_MX.RecordCount(), 1);

    // Stored with target "1" and opened under RB1: RB2, and its audit writes no master price.
    form.RB2->setChecked(true);
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    const QString number = form.Edit_ID->text();
    EXPECT_EQ(main().scalar(QStringLiteral("select LX from TJD_ZB where ID=?"), {number}).toString(),
              QStringLiteral("1"));
    // With RB1 set first, finding RB2 after opening can come from the stored LX alone.
    form.RB1->setChecked(true);
    ASSERT_TRUE(form.OpenStored(number));
    EXPECT_TRUE(form.RB2->isChecked());
    form.SQL_MX.First();
    type(form.SQL_MX, "LSJ", QStringLiteral("9"));
    // A refused silent save stops the audit before any price is written.
    form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(QString());
    responder.expectMessage(QStringLiteral("请先填写[调价人]！"), ui::Answer::Ok);
    // The audit saves first, and that save is refused for the empty adjuster, so YP_PRICE still
    // holds 11 although the line asks for 9.
    form.btOKClick();
    EXPECT_FALSE(form.Audited());
    EXPECT_EQ(departmentPrice("D1"), QStringLiteral("11"));
    form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0000"));
    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    EXPECT_EQ(masterPrice("D1"), QStringLiteral("10"));
    EXPECT_EQ(departmentPrice("D1"), QStringLiteral("9"));
    form.FormClose();
}

TEST_P(PriceFormTest, APromotionForEveryDepartmentAppliesOnceAuditedAndStopsWhenCancelled)
{
    const QDate today = core::Session().CurrentRQ;
    ScriptedResponder responder;
    TFormKC_CXD form;
    EXPECT_EQ(form.DateTimePicker1->date(), today);
    EXPECT_EQ(form.DateTimePicker2->date(), today.addDays(30));
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    // A percent sign in place of a code means every department: the name becomes 全部 and the prices
    // come from the master, so D1 enters at 10 and not at department 01's 11.
    form.SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("%"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "BMMC"), QStringLiteral("全部"));
    EXPECT_EQ(form.PriceDepartment(), QStringLiteral("%"));
    form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0000"));
    type(form.SQL_MX, "YPBM", QStringLiteral("D1"));
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("D1:10/10")}) << "every department: the master's prices";
    type(form.SQL_MX, "LSJ", QStringLiteral("8"));
    // From yesterday to tomorrow, today lies inside the period and today plus two outside, as the
    // price queries below rely on.
    form.DateTimePicker1->setDate(today.addDays(-1));
    form.DateTimePicker2->setDate(today.addDays(1));
    EXPECT_TRUE(form.HotKey(core::HotKey::FocusPeriod));

    // Without the audit right the document is still saved first.
    const QString login = core::Session().LoginName;
    core::Session().LoginName = QStringLiteral("lisi");
    core::Session().DocRights = QStringLiteral("'CXD1','CXD2'");
    responder.expectMessage(QStringLiteral("审核权"), ui::Answer::Ok, MatchMode::Contains);
    form.btOK->click();
    const QString number = form.Edit_ID->text();
    // The audit was refused but the document is stored with SH F, and an unaudited promotion
    // yields 0, the answer for no promotion price.
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from CXD_ZB where ID=?"), {number}).toString(), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(core::GetPromotionPrice(QStringLiteral("02"), QStringLiteral("D1"), QStringLiteral("LSJ"), today), 0);
    // The login name alone goes back; DocRights keeps the shortened list, and the audit below
    // succeeds with it.
    core::Session().LoginName = login;

    form.btOK->click();
    ASSERT_TRUE(form.Audited());
    EXPECT_FALSE(form.DateTimePicker1->isEnabled());
    EXPECT_FALSE(form.HotKey(core::HotKey::FocusPeriod)) << "not on an audited document";
    EXPECT_EQ(main().scalar(QStringLiteral("select ZY from CXD_ZB where ID=?"), {number}).toString(),
              QStringLiteral("促销[药品D1]"));
    EXPECT_EQ(main().scalar(QStringLiteral("select SSSJ2 from CXD_ZB where ID=?"), {number}).toDateTime().date(),
              today.addDays(1));
    // The document does not name department 02; it gets the price of 8 through the percent sign.
    EXPECT_DOUBLE_EQ(core::GetPromotionPrice(QStringLiteral("02"), QStringLiteral("D1"), QStringLiteral("LSJ"), today), 8);
    EXPECT_DOUBLE_EQ(
        core::GetPromotionPrice(QStringLiteral("02"), QStringLiteral("D1"), QStringLiteral("LSJ"), today.addDays(2)), 0);
    EXPECT_DOUBLE_EQ(core::GetPromotionPrice(QStringLiteral("02"), QStringLiteral("D1"), QStringLiteral("HYJ"), today), 10)
        << "an unchanged price is the one in force when the line was filled";
    EXPECT_EQ(masterPrice("D1"), QStringLiteral("10"));

    // A stored document shows its period, which a new one then keeps.
    form.DateTimePicker1->setDate(today.addDays(5));
    // The start was moved to today plus 5 just before, so reading yesterday again shows that
    // opening replaced it.
    ASSERT_TRUE(form.OpenStored(number));
    EXPECT_EQ(form.DateTimePicker1->date(), today.addDays(-1));
    ASSERT_TRUE(form.HotKey(502));
    EXPECT_FALSE(form.Audited());
    EXPECT_DOUBLE_EQ(core::GetPromotionPrice(QStringLiteral("02"), QStringLiteral("D1"), QStringLiteral("LSJ"), today), 0);
    form.tbADDClick();
    // The end stays at tomorrow, taken over from the stored document; a fresh window offers today
    // plus 30.
    EXPECT_EQ(form.DateTimePicker2->date(), today.addDays(1));
    form.FormClose();
}

TEST_P(PriceFormTest, TheShippedTemplatesPrintEachLinesOldAndNewPriceUnderTheKindsTitle)
{
    // The caption decides three things in a round: the window class, the template's path and the
    // end of the expected title.
    for (const QString &caption : {QStringLiteral("调价单"), QStringLiteral("促销单")}) {
        ScriptedResponder responder;
        std::unique_ptr<PriceDocumentForm> form;
        if (caption == QStringLiteral("调价单"))
            form = std::make_unique<TFormKC_TJD>();
        else
            form = std::make_unique<TFormKC_CXD>();
        form->tbADDClick();
        type(form->SQL_MX, "YPBM", QStringLiteral("D3"));
        type(form->SQL_MX, "LSJ", QStringLiteral("33"));
        // Both %1 places are filled, so the first round reads PrintFormatDJ/调价单/调价单.frf.
        const QString file = QFileInfo(lumora::testing::shareDataFolder())
                                 .dir()
                                 .filePath(QStringLiteral("PrintFormatDJ/%1/%1.frf").arg(caption));
        ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        const report::LaidOutReport laidOut = form->LayOutPrint(report::ReportTemplate::fromFile(file));
        ASSERT_EQ(laidOut.pages.size(), 1u) << caption.toStdString();
        EXPECT_TRUE(laidOut.pages[0].find(QStringLiteral("Title"))->text.endsWith(caption))
            << laidOut.pages[0].find(QStringLiteral("Title"))->text.toStdString();
        EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("LSJ_OLD"))->text, QStringLiteral("30.00"));
        EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("LSJ"))->text, QStringLiteral("33.00"));
        form->FormClose();
    }
}

// Parameterised tests run only once they are instantiated; this supplies the suite's parameters.
LUMORA_INSTANTIATE_ENGINES(PriceFormTest);

} // namespace
