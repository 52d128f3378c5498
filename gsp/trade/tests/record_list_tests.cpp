/*
 * Checks the record lists drawn from trade documents: which rows they show for a period,
 * department, attribute or condition, and how columns, print header and double clicks respond. The
 * helpers write the same small documents into the header and line tables of each source; a test
 * then sets the period and runs the query with search() and compares the rows as one string from
 * listed(). The prescription tests add prescriptions and staff on top of the same data. Settings()
 * and Session() are shared state that the windows obey, so tests set them before opening a window.
 */
#include "gsp/trade/record_lists.h"

#include "core/session/messages.h"
#include "core/session/session.h"
#include "gsp/quality/tests/gsp_fixture.h"
#include "platform/ui/data_grid.h"
#include "purchasing/arrival/check_pictures.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace lumora::gsp {
namespace {

using namespace gsptest;

// One source of documents: its header table, its line table and the header column that holds the
// department. Tests pick sources by position in kSources, 3 for YSD_ZB, 4 for XSD_ZB and 6 for
// DBD_ZB, so reordering that array changes what they test.
struct Tables
{
    const char *header, *lines, *department;
};

// The documents of every source, in the same shape: A audited on 5 December with one line of each
// drug, U the same unaudited, E and F audited in the afternoon and the last minute of the period's
// last day, O audited late the day before the period.
const Tables kSources[] = {{"DHD_ZB", "DHD_MX", "BMBM"}, {"SHD_ZB", "SHD_MX", "BMBM"}, {"THD_ZB", "THD_MX", "BMBM"},
                           {"YSD_ZB", "YSD_MX", "BMBM"}, {"XSD_ZB", "XSD_MX", "BMBM"}, {"XTD_ZB", "XTD_MX", "BMBM"},
                           {"DBD_ZB", "DBD_MX", "DRBMBM"}};

// D an ordinary drug, N a non-drug, C a herbal material, P herbal pieces, B a health product
// stored with its trailing blank, Q a device, X hidden.
const std::pair<const char *, const char *> kDrugs[] = {{"D", "一般药品"}, {"N", "非药品"},  {"C", "中药材"}, {"P", "中药饮片"},
                                                        {"B", "保健品 "},  {"Q", "医疗器械"}, {"X", "一般药品"}};

class RecordListTest : public GspTest
{
protected:
    void arrange() override
    {
        departments({"0101", "02"});
        // Reset before each test, because the cost test changes it and a failed ASSERT there
        // returns before its own reset.
        Settings().CostHidden = false;
        // Codes are a single letter, so looking at the first character is enough to mark X as
        // hidden through BJ.
        for (const auto &[code, attribute] : kDrugs)
            insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", u("药品") + QLatin1String(code)}, {"YSSX", u(attribute)},
                                             {"BJ", *code == 'X' ? "*" : ""}, {"JP", QLatin1String("JP") + QLatin1String(code)},
                                             {"QY_FLAG", "T"}});
    }

    // A document of the source with one line per drug; each line re-checked at the header's time.
    void document(const Tables &t, const char *id, const QDateTime &date, const char *audited,
                  std::initializer_list<const char *> drugs, const char *department = "01", const QVariantMap &extra = {})
    {
        QVariantMap header{{"ID", id}, {"RQ", date}, {"SH", audited}, {QLatin1String(t.department), department}};
        // A transfer names two departments: DCBMBM, which it leaves, fixed at 02, and DRBMBM,
        // which receives it and was filled from the parameter above.
        if (QLatin1String(t.header) == QLatin1String("DBD_ZB"))
            header.insert({{"DCBMBM", "02"}, {"DRBMMC", u("门店01")}, {"YSRQ", date}});
        // Must come last: inserting a map replaces the values of keys already present, which lets
        // a caller override a default, as T1 does with its YSRQ.
        header.insert(extra);
        insert(QLatin1String(t.header), header);
        int xh = 0;
        // Lines are numbered from 1 in the order given. The batch is the drug code followed by 1,
        // D1 for D, in each source that has one, so an acceptance and a transfer of the same drug
        // share their batch.
        for (const char *drug : drugs) {
            QVariantMap line{{"ID", id}, {"XH", ++xh}, {"YPBM", drug}, {"YPMC", u("药品") + QLatin1String(drug)},
                             {"SL", 2}, {"DJ", 1.5}, {"JE", 3}};
            // Differs from the SL of 2 on purpose, so that a list showing the accepted quantity
            // can be told from one showing SL.
            if (QLatin1String(t.lines) == QLatin1String("YSD_MX"))
                line.insert(QStringLiteral("HGSL"), 1);
            // An order names no batch.
            if (QLatin1String(t.lines) != QLatin1String("DHD_MX"))
                line.insert(QStringLiteral("SCPH"), QLatin1String(drug) + QLatin1String("1"));
            // These two sources feed the re-check list, which reads its time from the line.
            if (QLatin1String(t.lines) == QLatin1String("XSD_MX") || QLatin1String(t.lines) == QLatin1String("DBD_MX"))
                line.insert(QStringLiteral("FHRQ"), date);
            insert(QLatin1String(t.lines), line);
        }
    }

    // The IDs repeat in each source, so a list that joined the wrong tables would still find rows,
    // but with the wrong content. F at 23:59:30 catches an upper bound cut to the minute, and O
    // lies one minute before the period begins.
    void everySource()
    {
        for (const Tables &t : kSources) {
            document(t, "A", day(12, 5), "T", {"D", "N", "C", "P", "B", "Q", "X"});
            document(t, "U", day(12, 5), "F", {"D"});
            document(t, "E", day(12, 21, {15, 30}), "T", {"D"});
            document(t, "F", day(12, 21, {23, 59, 30}), "T", {"D"});
            document(t, "O", day(11, 30, {23, 59}), "T", {"D"});
        }
    }

    // A template, so a window of any type with these three members will do. A department,
    // condition or filter set beforehand stays in force; only the period is replaced.
    template <class Window>
    static void search(Window &window)
    {
        window.DateFrom()->setDate(QDate(2026, 12, 1));
        window.DateTo()->setDate(QDate(2026, 12, 21));
        window.tbHZClick();
    }

    // Gives for example "A:D,A:N": ID and field of each row, in the order of the list, so a
    // changed sort order fails too. The walk moves the current row; a test that needs a particular
    // one sets it again with First() or Last().
    static QString listed(forms::ListWindow &window, const char *field = "YPBM")
    {
        QStringList out;
        for (window.Rows().First(); !window.Rows().Eof(); window.Rows().Next())
            out << window.Rows().FieldByName(QLatin1String("ID")).AsString() + QLatin1Char(':')
                       + window.Rows().FieldByName(QLatin1String(field)).AsString();
        return out.join(QLatin1Char(','));
    }
};

// Every line register over the same documents: audited only, never hidden, its attribute rule,
// the whole last day (a receipt at 15:30 and a sale at 23:59 alike).
TEST_P(RecordListTest, ListsAsOneTable)
{
    everySource();
    {
        struct Case
        {
            const char *command, *expected;
        };
        // GSP_YPCGJL takes 一般药品 and 非药品: document A gives D and N, while E and F add a D each. X
        // is hidden, U unaudited and O too early. Registers of a single attribute end with
        // document A, because E and F hold nothing but D.
        const Case cases[] = {
            {"GSP_YPCGJL", "A:D,A:N,E:D,F:D"},
            {"GSP_ZYCCGJL", "A:C"},
            {"GSP_ZYYPCGJL", "A:P"},
            {"GSP_LLYPDHJL", "A:D,A:N,A:C,A:P,A:B,A:Q,E:D,F:D"},
            {"GSP_GJYPTCJL", "A:D,A:N,A:C,A:P,A:B,A:Q,E:D,F:D"},
            {"GSP_GJYPYSJL", "A:D,A:N,E:D,F:D"},
            {"GSP_GJBJPYSJL", "A:B"},
            {"GSP_GJZYCYSJL", "A:C"},
            {"GSP_GJZYYPYSJL", "A:P"},
            {"GSP_GJQXYSJL", "A:Q"},
            {"GSP_DBYPYSJL", "A:D,A:N,A:C,A:P,A:B,A:Q,E:D,F:D"},
            {"GSP_YPXSJL", "A:D,A:N,A:C,A:P,A:B,A:Q,E:D,F:D"},
            {"GSP_XSTHJL", "A:D,A:N,A:C,A:P,A:B,A:Q,E:D,F:D"},
            {"GSP_YPCKFHJL", "A:D,A:N,A:C,A:P,A:B,A:Q,E:D,F:D"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.command);
            std::unique_ptr<TradeRecordWindow> window;
            // The re-check list has a class of its own; for the others the command given to
            // TradeRecordWindow selects the register. The base pointer lets the rest of the loop
            // treat both alike.
            if (QLatin1String(c.command) == QLatin1String("GSP_YPCKFHJL"))
                window = std::make_unique<TFormGSP_YPCKFHJL_List>();
            else
                window = std::make_unique<TradeRecordWindow>(nullptr, QLatin1String(c.command));
            // Accepts a closed dataset as well as an open empty one; Active() is asked first so
            // that a closed one is not counted.
            EXPECT_FALSE(window->Rows().Active() && window->Rows().RecordCount() > 0) << "nothing before 汇总";
            search(*window);
            EXPECT_EQ(listed(*window), QLatin1String(c.expected));
        }
        // A device shows its batch twice, as production and as sterilisation batch, and the
        // accepted quantity.
        TFormGSP_GJQXYSJL_List devices;
        search(devices);
        // Stops the test here if there is no row, since the field checks below read the current
        // one.
        ASSERT_EQ(devices.Rows().RecordCount(), 1);
        EXPECT_EQ(devices.Rows().FieldByName(QStringLiteral("MJPH")).AsString(), QStringLiteral("Q1"));
        EXPECT_EQ(devices.Rows().FieldByName(QStringLiteral("SCPH")).AsString(), QStringLiteral("Q1"));
        // document() wrote 2 into SL and 1 into HGSL, so the 1 shows that this column is filled
        // from HGSL.
        EXPECT_EQ(devices.Rows().FieldByName(QStringLiteral("SL")).AsFloat(), 1);
    }
}

TEST_P(RecordListTest, AChosenDepartmentTakesItsSubDepartmentsAndAnOperatorWithoutScopeNothing)
{
    const Tables &sales = kSources[4];
    // Each ID carries its department, so the expected strings show directly which departments were
    // let through.
    document(sales, "S01", day(12, 5), "T", {"D"}, "01");
    document(sales, "S0101", day(12, 6), "T", {"D"}, "0101");
    document(sales, "S02", day(12, 7), "T", {"D"}, "02");
    TFormGSP_YPXSJL_List window;
    choose(window.DepartmentBox(), QStringLiteral("01"));
    search(window);
    EXPECT_EQ(listed(window), u("S01:D,S0101:D"));
    choose(window.DepartmentBox(), QStringLiteral("%"));
    search(window);
    EXPECT_EQ(listed(window), u("S01:D,S0101:D,S02:D"));

    loginAsClerk();
    // No rights means no rows, not an unlimited scope: the three sales are still in the table and
    // in the period.
    Session().DeptRights.clear();
    TFormGSP_YPXSJL_List clerk;
    search(clerk);
    EXPECT_EQ(clerk.Rows().RecordCount(), 0);
}

TEST_P(RecordListTest, CostColumnsAreHiddenWithoutTheCostRight)
{
    everySource();
    for (const bool hidden : {false, true}) {
        // Set before the window is built; each combination gets a new window, so nothing here
        // covers one that is already open when the setting changes.
        Settings().CostHidden = hidden;
        // The acceptance shows its price alone.
        for (const auto &[command, fields] : {std::pair{"GSP_YPCGJL", "DJ,JE"}, std::pair{"GSP_GJYPYSJL", "DJ"},
                                              std::pair{"GSP_GJYPTCJL", "DJ,JE"}, std::pair{"GSP_YPXSJL", "DJ,JE"},
                                              std::pair{"GSP_DBYPYSJL", "DJ"}}) {
            SCOPED_TRACE(std::string(command) + (hidden ? " hidden" : " shown"));
            TradeRecordWindow window(nullptr, QLatin1String(command));
            search(window);
            for (const QString &field : QString::fromLatin1(fields).split(QLatin1Char(','))) {
                ui::DataGridColumn *c = window.Grid()->columnByField(field);
                // The column has to exist even when hidden: it is switched off, not left out of
                // the grid.
                ASSERT_NE(c, nullptr);
                EXPECT_EQ(c->isShown(), !hidden) << field.toStdString();
            }
            // The counter-check: without the cost right, SL stays visible.
            EXPECT_TRUE(window.Grid()->columnByField(QStringLiteral("SL"))->isShown());
        }
    }
    Settings().CostHidden = false;
}

TEST_P(RecordListTest, TheDateTimeListsPrintTheirPeriodWithTimes)
{
    TFormGSP_YPXSJL_List sales;
    TFormGSP_YPCGJL_List orders;
    // The casts give both pointers one type, which the braced list needs. No query is run, so the
    // header must come from the date controls and not from loaded rows.
    for (forms::ListWindow *w : {static_cast<forms::ListWindow *>(&sales), static_cast<forms::ListWindow *>(&orders)}) {
        w->DateFrom()->setDate(QDate(2026, 12, 1));
        w->DateTo()->setDate(QDate(2026, 12, 21));
    }
    EXPECT_EQ(sales.PrintHeader(), u("日期范围:2026-12-01 00:00:00至2026-12-21 23:59:59"));
    EXPECT_EQ(orders.PrintHeader(), u("日期范围:2026-12-01至2026-12-21"));
}

// ---- transfers and their acceptance pictures ---------------------------------------------------

TEST_P(RecordListTest, ATransferRowShowsThePicturesOfTheNewestAcceptanceOfItsBatch)
{
    const Tables &acceptances = kSources[3], &transfers = kSources[6];
    // The newest by date, then by number, whichever department accepted it and audited or not.
    document(acceptances, "Y1", day(12, 1), "F", {"D"}, "01");
    // Y3 and Y2 share a date, so the higher number decides, although Y2 is inserted later. Y9 is
    // newer still but holds N, another batch. Y3 is the only audited one, which lets the test
    // recognise it by the read-only state of the picture dialog.
    document(acceptances, "Y3", day(12, 3), "T", {"D"}, "02");
    document(acceptances, "Y2", day(12, 3), "F", {"D"}, "01");
    document(acceptances, "Y9", day(12, 9), "F", {"N"}, "01");
    // Its transfer date counts, not its acceptance date.
    document(transfers, "T1", day(12, 10), "T", {"D", "C"}, "01", {{"YSRQ", day(10, 1)}});

    TFormGSP_DBYPYSJL_List window;
    search(window);
    ASSERT_EQ(listed(window), u("T1:D,T1:C"));
    // document() writes neither YSJL nor HGSL for a transfer, so the list supplies both: a fixed
    // result, and the whole SL of 2 as accepted.
    EXPECT_EQ(window.Rows().FieldByName(QStringLiteral("YSJL")).AsString(), u("合格"));
    EXPECT_EQ(window.Rows().FieldByName(QStringLiteral("HGSL")).AsFloat(), 2);

    ScriptedResponder responder;
    bool readOnly = false;
    // The state is read inside the handler, while the dialog surely exists, and checked after the
    // double click.
    responder.expectDialog(QStringLiteral("TFormGSP_CheckPic"), [&readOnly](QDialog &d) {
        readOnly = static_cast<purchasing::TFormGSP_CheckPic &>(d).ReadOnly();
        return int(QDialog::Rejected);
    });
    window.Rows().First();
    window.DBGridEh1DblClick();
    EXPECT_TRUE(readOnly) << "Y3, the audited one, is the newest";

    // C never passed an acceptance.
    responder.expectMessage(u("未找到该药品的验收记录！"), ui::Answer::Ok).withCaption(u("提示："));
    // The last row is T1:C. Its batch C1 appears in no acceptance, so a message is expected where
    // the first row opened a dialog.
    window.Rows().Last();
    window.DBGridEh1DblClick();
}

// ---- prescriptions ---------------------------------------------------------------------------

class PrescriptionListTest : public RecordListTest
{
protected:
    void arrange() override
    {
        // Runs first, since the sales and staff below refer to the drugs and departments it
        // creates.
        RecordListTest::arrange();
        const Tables &sales = kSources[4];
        // C1 and C2 differ in name, address, phone and doctor, so a filter on any one of these
        // must leave exactly one sale.
        prescription("C1", "张三丰", "杭州市西湖区", "13800001111", "王医生");
        prescription("C2", "李四", "宁波市", "13900002222", "赵医生");
        // S1 has two lines: still one row. S3 carries no prescription.
        document(sales, "S1", day(12, 5, {9, 0}), "T", {"D", "N"}, "01", {{"ID_CFD", "C1"}, {"YJS", 12.5}, {"NR", u("药品D等")}});
        document(sales, "S2", day(12, 6, {9, 0}), "T", {"N"}, "01", {{"ID_CFD", "C2"}, {"YJS", 7}});
        document(sales, "S3", day(12, 7), "T", {"D"}, "01");
        // Unaudited, with an amount large enough to stand out in the footer total if it were
        // counted.
        document(sales, "S4", day(12, 8), "F", {"D"}, "01", {{"ID_CFD", "C2"}, {"YJS", 100}});
        // Staff by post and department.
        employee("E1", "01", "甲医生", "处方开据岗,处方审核岗");
        // GW holds the posts as a comma-separated list. E1 has two and belongs in two staff
        // combos; E2 shares one of them but works in department 02.
        employee("E2", "02", "乙医生", "处方开据岗");
        employee("E0", "01", "丙药师", "处方调配岗");
    }

    void prescription(const char *id, const char *name, const char *address, const char *phone, const char *doctor)
    {
        insert(QStringLiteral("CFD_ZB"), {{"ID", id}, {"RQ", day(12, 5)}, {"BMBM", "01"}, {"XM", u(name)}, {"DZ", u(address)},
                                          {"DH", phone}, {"CFYS", u(doctor)}, {"SH", "T"}});
    }

    void employee(const char *code, const char *department, const char *name, const char *posts)
    {
        insert(QStringLiteral("BM_YG"), {{"BM", code}, {"MC", u(name)}, {"BMBM", department}, {"GW", u(posts)}, {"QY_FLAG", "T"}});
    }
};

TEST_P(PrescriptionListTest, OneRowPerSaleFilteredByEachControl)
{
    TFormGSP_CFYXSJL_List window;
    EXPECT_FALSE(window.ConditionButton());
    EXPECT_FALSE(window.ColumnsButton()->isVisible());
    struct Case
    {
        // At most one of the two controls is set in a case; with neither, the search runs
        // unfiltered. They point into the window, which must outlive the cases.
        QLineEdit *edit;
        QComboBox *combo;
        const char *text, *expected;
    };
    // Name, address and phone match any part, as 三 inside 张三丰 does, but the prescription number
    // must be whole: "C" finds nothing, "C2" finds S2. A typed % is an ordinary character, not a
    // wildcard. Drug D finds S1 alone, as S3 sells it without a prescription.
    const Case cases[] = {
        {nullptr, nullptr, "", "S1:C1,S2:C2"},
        {window.Edit_CustomerName, nullptr, "三", "S1:C1"},
        {window.Edit_Addr, nullptr, "西湖", "S1:C1"},
        {window.Edit_Tele, nullptr, "0002", "S2:C2"},
        {window.Edit_BillNo, nullptr, "C", ""},
        {window.Edit_BillNo, nullptr, "C2", "S2:C2"},
        {window.Edit_CustomerName, nullptr, "%", ""},
        {window.Edit_YPBM, nullptr, "D", "S1:C1"},
        {nullptr, window.ComboBox_CFYS, "赵医生", "S2:C2"},
    };
    // All the filters are emptied first; otherwise the text of the previous case would narrow this
    // one as well.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        for (QLineEdit *e : {window.Edit_CustomerName, window.Edit_Addr, window.Edit_Tele, window.Edit_BillNo, window.Edit_YPBM})
            e->clear();
        window.ComboBox_CFYS->setEditText(QString());
        if (c.edit)
            c.edit->setText(u(c.text));
        if (c.combo)
            c.combo->setEditText(u(c.text));
        search(window);
        QStringList rows;
        // The name is mapped back to a prescription, C1 for 张三丰 and C2 for any other, so each
        // entry shows that the sale was joined to the right one.
        for (window.Rows().First(); !window.Rows().Eof(); window.Rows().Next())
            rows << window.Rows().FieldByName(QStringLiteral("ID")).AsString() + QLatin1Char(':')
                        + (window.Rows().FieldByName(QStringLiteral("XM")).AsString() == u("张三丰") ? u("C1") : u("C2"));
        EXPECT_EQ(rows.join(QLatin1Char(',')), u(c.expected));
    }
    // The last case leaves 赵医生 in the combo, which would limit the total to S2.
    window.Edit_BillNo->clear();
    window.ComboBox_CFYS->setEditText(QString());
    search(window);
    // 12.5 of S1 plus 7 of S2. Counting S1 once per line would give 32, and letting in the
    // unaudited S4 would add 100.
    EXPECT_EQ(window.Grid()->footerText(window.Grid()->columnByField(QStringLiteral("YJS"))->index()).toDouble(), 19.5);
}

TEST_P(PrescriptionListTest, TheStaffCombosFollowTheDepartmentAndTheDrugFieldItsLookUp)
{
    TFormGSP_CFYXSJL_List window;
    // With no department chosen, staff of both departments appear, each combo holding those with
    // its own post: E1 and E2 for 处方开据岗, E1 for 处方审核岗, E0 for 处方调配岗.
    EXPECT_EQ(items(window.ComboBox_CFYS), (QStringList{u("甲医生"), u("乙医生")}));
    EXPECT_EQ(items(window.ComboBox_SFYS), (QStringList{u("甲医生")}));
    EXPECT_EQ(items(window.ComboBox_TPRY), (QStringList{u("丙药师")}));
    // No search is run: the combos must refill as soon as the department changes. In 02 there is
    // only E2, so the second combo ends up empty.
    choose(window.DepartmentBox(), QStringLiteral("02"));
    EXPECT_EQ(items(window.ComboBox_CFYS), (QStringList{u("乙医生")}));
    EXPECT_TRUE(items(window.ComboBox_SFYS).isEmpty());

    ScriptedResponder responder;
    responder.expectMessage(u("无符合条件的药品！"), ui::Answer::Ok).withCaption(u("提示："));
    typeInto(window.Edit_YPBM, QStringLiteral("ZZ"));
    EXPECT_EQ(window.Edit_YPBM->text(), QStringLiteral("ZZ")) << "the text stays, used as typed";
    // By pinyin initials: one drug, taken with its name.
    typeInto(window.Edit_YPBM, QStringLiteral("JPD"));
    // The code replaces the typed initials, so the field then holds the same kind of value as the
    // "D" used for filtering above.
    EXPECT_EQ(window.Edit_YPBM->text(), QStringLiteral("D"));
    EXPECT_EQ(window.stYPMC->text(), u("药品D"));
}

// ---- re-check --------------------------------------------------------------------------------

TEST_P(RecordListTest, TheRecheckListSwitchesToTransfersAndRefusesAPartnerConditionThen)
{
    document(kSources[4], "S1", day(12, 5), "T", {"D"}, "01", {{"DWMC", u("客户甲")}});
    // A transfer leaving 02 for 01.
    document(kSources[6], "T1", day(12, 6), "T", {"N"}, "01");

    TFormGSP_YPCKFHJL_List window;
    EXPECT_FALSE(window.CheckBox1->isChecked());
    search(window);
    // T1 lies in the period too, but while the box is unchecked only sales are read.
    EXPECT_EQ(listed(window, "DWMC"), u("S1:客户甲"));

    // click() behaves like the user's click and emits clicked as well as toggled; setChecked()
    // would emit only the latter.
    window.CheckBox1->click();
    EXPECT_EQ(window.Grid()->columnByField(QStringLiteral("DWMC"))->title(), u("配送门店"));
    EXPECT_EQ(listed(window, "DWMC"), u("S1:客户甲")) << "the switch alone runs nothing";
    // T1 went from 02 to 01 and is found under 02, so for transfers this list compares the
    // department that sent the goods.
    choose(window.DepartmentBox(), QStringLiteral("02"));
    search(window);
    EXPECT_EQ(listed(window, "DWMC"), u("T1:门店01"));
    // document() stores neither BZQK nor ZLZK, so both texts are supplied by the list.
    EXPECT_EQ(window.Rows().FieldByName(QStringLiteral("BZQK")).AsString(), u("无异常"));
    EXPECT_EQ(window.Rows().FieldByName(QStringLiteral("ZLZK")).AsString(), u("合格"));

    // A double click opens the row's document by its kind: here a transfer (no form in this program).
    ScriptedResponder responder;
    responder.expectMessage(UnavailableFeatureText(u("调拨单")), ui::Answer::Ok);
    window.DBGridEh1DblClick();

    // A value naming the field is only a value; a condition on the partner refuses and keeps the rows.
    window.SetCondition(SqlCondition(QStringLiteral("Y.TYMC like ?"), {QStringLiteral("%DWBM%")}));
    search(window);
    // Zero rows prove that the query ran: a refusal would have kept T1 on display.
    EXPECT_EQ(window.Rows().RecordCount(), 0);
    window.SetCondition(SqlCondition());
    search(window);
    // The row has to be back before the refused search, or there would be nothing to show that the
    // old rows are kept.
    ASSERT_EQ(window.Rows().RecordCount(), 1);
    window.SetCondition(SqlCondition(QStringLiteral("Z.DWBM=?"), {QStringLiteral("K1")}));
    responder.expectMessage(u("按调拨单汇总时，查询条件中不能有[往来单位]的限制条件！"), ui::Answer::Ok).withCaption(u("提示："));
    search(window);
    EXPECT_EQ(listed(window, "DWMC"), u("T1:门店01"));

    window.CheckBox1->click();
    EXPECT_EQ(window.Grid()->columnByField(QStringLiteral("DWMC"))->title(), u("购货单位"));
    // The department was still 02, while S1 was sold in 01. The partner condition is also still
    // set and now allowed, so the empty result comes from that condition alone.
    choose(window.DepartmentBox(), QStringLiteral("%"));
    search(window);
    EXPECT_EQ(window.Rows().RecordCount(), 0) << "no sale to partner K1";
    window.SetCondition(SqlCondition());
    search(window);
    ASSERT_EQ(window.Rows().RecordCount(), 1);
    // The same double click now names the sales document, because the current row is a sale again.
    responder.expectMessage(UnavailableFeatureText(u("销售出库单")), ui::Answer::Ok);
    window.DBGridEh1DblClick();
}

// Tests belong to the fixture they name: deriving PrescriptionListTest does not run those of
// RecordListTest a second time, and each of the two needs its own instantiation.
LUMORA_INSTANTIATE_ENGINES(RecordListTest);
LUMORA_INSTANTIATE_ENGINES(PrescriptionListTest);

} // namespace
} // namespace lumora::gsp
