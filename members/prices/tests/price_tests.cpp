/*
 * Checks the price list, the percentage adjustment and the save against a real database, first
 * through the free functions and then through the window that joins them. A test fills a dataset
 * with OpenPriceList, changes it by AdjustPrices or by typing, stores it with SavePrices and reads
 * the tables back by SQL, so the result does not rest on the dataset itself. The key given to open
 * and save picks the target: "%" is the catalogue BM_YP, a department code its rows in YP_PRICE.
 * The expected figures are worked out from the drugs the fixture inserts.
 */
#include "members/prices/price_list.h"
#include "members/prices/price_manager.h"

#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace lumora::members {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

// Three enabled drugs of category 0101, one of 02, a hidden one and a disabled one; department 02
// has its own prices for D1.
class PriceTest : public coretest::CoreTest
{
protected:
    // Seeds the rows whose numbers the tests reckon with: D1 holds JJ 10, PFJ 11, LSJ 20 and HYJ
    // 19, D2 holds 5, 6, 8 and 7. A figure changed here shifts expected values further down.
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp ends just that function, so it has to be asked
        // for here before anything is inserted.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        core::Settings().PriceDecimals = 2;
        insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "城东店"}, {"FL", "*"}, {"CC", 0}, {"LX", "自营"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "01"}, {"MC", "西药"}, {"FL", "*"}, {"CC", 1}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "0101"}, {"MC", "抗生素"}, {"FL", "01"}, {"CC", 2}, {"QY_FLAG", "T"}});
        drug("D1", "0101", 10, 20, {{"TM", "6900001"}, {"YXFL", "处方药"}});
        drug("D2", "0101", 5, 8);
        drug("D3", "0101", 7, 12, {{"BJ", "*"}});
        drug("D4", "0101", 7, 12, {{"QY_FLAG", "F"}});
        drug("D5", "02", 30, 50);
        // The underscore in 01_1 is a LIKE wildcard for one character. A search for 01_ that did
        // not escape it would also bring in the drugs of 0101.
        drug("D6", "01_1", 1, 2);
        insert(QStringLiteral("YP_PRICE"), {{"BMBM", "02"}, {"YPBM", "D1"}, {"PFJ", 21}, {"LSJ", 25}, {"HYJ", 24}});
    }

    // Two figures fix all four prices: 5 and 8 give JJ 5, PFJ 6, LSJ 8 and HYJ 7. Entries in more
    // come last and replace defaults, as QY_FLAG does for D4.
    void drug(const char *code, const char *category, double jj, double lsj, const QVariantMap &more = {})
    {
        QVariantMap row{{"BM", code}, {"MC", QStringLiteral("药品") + code}, {"LB", category}, {"JJ", jj},
                        {"PFJ", jj + 1}, {"LSJ", lsj}, {"HYJ", lsj - 1}, {"QY_FLAG", "T"}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("BM_YP"), row);
    }

    // Returns the codes in list order, so a comparison checks the sorting as well as the
    // selection. The walk leaves the dataset at its end; a test must Locate a row before reading
    // its fields.
    static QStringList codes(db::Dataset &list)
    {
        QStringList out;
        for (list.First(); !list.Eof(); list.Next())
            out << list.FieldByName(QStringLiteral("BM")).AsString();
        return out;
    }

    // Reads the first row as trimmed text, with an invalid QVariant for null and an empty list
    // when there is no row. Numbers become text too, hence the comparison of HYJ with "19".
    QVariantList stored(const QString &sql, const QVariantList &params)
    {
        QSqlQuery q = conn().query(sql, params);
        QVariantList out;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                out << (q.value(i).isNull() ? QVariant() : QVariant(q.value(i).toString().trimmed()));
        return out;
    }
    // Reads one stored price past the dataset. A column name cannot be bound as a parameter, so
    // arg puts it into the text. The department matters for YP_PRICE alone.
    double price(const QString &table, const QString &column, const QString &drug, const QString &department = {})
    {
        return table == QStringLiteral("YP_PRICE")
                   ? conn().scalar(QStringLiteral("select %1 from YP_PRICE where BMBM=? and YPBM=?").arg(column),
                                   {department, drug}).toDouble()
                   : conn().scalar(QStringLiteral("select %1 from BM_YP where BM=?").arg(column), {drug}).toDouble();
    }
};

// What the list takes of a category, its conditions, the marketing class and the hidden drugs.
TEST_P(PriceTest, ListSelectsByCategoryConditionsClassAndRight)
{
    struct Case
    {
        const char *name;
        PriceListRequest request;
        QStringList expected;
    };
    // The order is by category, then code, which puts D6 of 01_1 before D5 of 02. Disabled D4 is
    // in none of the lists. For LSJ > 10 the prices 20, 12 and 50 pass, 8 and 2 do not.
    const Case cases[] = {
        {"root", {}, {"D1", "D2", "D3", "D6", "D5"}},
        {"category and below", {.category = "01"}, {"D1", "D2", "D3", "D6"}},
        {"a category's _ is itself", {.category = "01_"}, {"D6"}},
        {"a price above", {.conditions = {{"LSJ", ">", "10"}}}, {"D1", "D3", "D5"}},
        {"a condition that is no number is left out", {.conditions = {{"LSJ", "=", "abc"}, {"JJ", "<", "6"}}},
         {"D2", "D6"}},
        {"an unknown column is left out", {.conditions = {{"BM", "=", "1"}}}, {"D1", "D2", "D3", "D6", "D5"}},
        {"marketing class", {.marketingClass = "处方药"}, {"D1"}},
        {"全部 is every class", {.marketingClass = "全部"}, {"D1", "D2", "D3", "D6", "D5"}},
    };
    db::Dataset list(&main());
    for (const Case &c : cases) {
        PriceListRequest request = c.request;
        // With hidden drugs admitted, D3 belongs in the lists. The request after the loop keeps
        // the flag's default and must lose exactly D3.
        request.seeHidden = true;
        OpenPriceList(list, request, QStringLiteral("%"));
        EXPECT_EQ(codes(list), c.expected) << c.name;
    }
    PriceListRequest hidden;
    OpenPriceList(list, hidden, QStringLiteral("%"));
    EXPECT_EQ(codes(list), (QStringList{"D1", "D2", "D6", "D5"}));
}

// The adjustment: the base as the row holds it when each column is computed, empty percentages
// leave their column, and a percentage that is no number changes nothing.
TEST_P(PriceTest, AdjustmentFollowsBaseAndOrder)
{
    db::Dataset list(&main());
    PriceListRequest request{.category = "0101"};
    OpenPriceList(list, request, QStringLiteral("%"));
    ASSERT_EQ(codes(list), (QStringList{"D1", "D2"}));

    struct Case
    {
        const char *name;
        const char *base;
        QMap<QString, QString> percentages;
        QVariantList d1; // PFJ, LSJ, HYJ after it
    };
    // First case: LSJ becomes 20 * 1.10 = 22, then HYJ 22 * 0.95 = 20.9; taken from the old retail
    // price it would be 19. Second: PFJ becomes 10 * 1.15 = 11.5. Third: 10 * 1.0005 = 10.005 is
    // rounded up to 10.01.
    const Case cases[] = {
        {"retail +10 %, member -5 % of the new retail", "LSJ", {{"LSJ", "10"}, {"HYJ", "-5"}}, {11.0, 22.0, 20.9}},
        {"empty retail percentage leaves retail", "JJ", {{"LSJ", ""}, {"PFJ", "15"}}, {11.5, 20.0, 19.0}},
        {"rounded half away from zero", "JJ", {{"PFJ", "0.05"}}, {10.01, 20.0, 19.0}},
    };
    for (const Case &c : cases) {
        // Puts the fetched prices back; otherwise one case's percentages would build on the
        // results of the one before.
        list.CancelUpdates();
        ASSERT_TRUE(AdjustPrices(list, QLatin1String(c.base), c.percentages, 2)) << c.name;
        ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("D1")}));
        EXPECT_EQ((QVariantList{list.FieldByName("PFJ").AsFloat(), list.FieldByName("LSJ").AsFloat(),
                                list.FieldByName("HYJ").AsFloat()}),
                  c.d1)
            << c.name;
    }

    list.CancelUpdates();
    QString reason;
    // The LSJ percentage ends in the letter O, not a zero. PFJ's 10 is valid by itself but must
    // not be applied either, so no change may be pending.
    EXPECT_FALSE(AdjustPrices(list, QStringLiteral("JJ"), {{"PFJ", "10"}, {"LSJ", "1O"}}, 2, &reason));
    EXPECT_EQ(reason, QStringLiteral("[调价幅度]在转换成数值时出错。"));
    EXPECT_FALSE(list.UpdatesPending());

    // Only the rows the filter shows.
    list.SetFilter([](db::Dataset &ds) { return ds.FieldByName(QStringLiteral("BM")).AsString() == QStringLiteral("D2"); });
    // D2's LSJ becomes 5 * 2 = 10 from its JJ, while D1 keeps 20 because the filter hid it during
    // the adjustment.
    list.SetFiltered(true);
    ASSERT_TRUE(AdjustPrices(list, QStringLiteral("JJ"), {{"LSJ", "100"}}, 2));
    list.SetFiltered(false);
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("D1")}));
    EXPECT_DOUBLE_EQ(list.FieldByName(QStringLiteral("LSJ")).AsFloat(), 20);
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("D2")}));
    EXPECT_DOUBLE_EQ(list.FieldByName(QStringLiteral("LSJ")).AsFloat(), 10);
}

// "%" writes only what changed into the catalogue, barcode and flags included; a column another
// computer changed meanwhile keeps its value.
TEST_P(PriceTest, CatalogueSaveWritesChangedColumns)
{
    db::Dataset list(&main());
    OpenPriceList(list, PriceListRequest{.category = "0101"}, QStringLiteral("%"));
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("D1")}));
    type(list, "TM", QStringLiteral("6900009"));
    type(list, "LSJ", QStringLiteral("23.5"));
    list.FieldByName(QStringLiteral("ZP_FLAG")).SetAsString(QStringLiteral("T"));
    list.Post();
    // Changes HYJ from 19 to 18 behind the list, which still holds 19. A save that wrote whole
    // rows would put 19 back.
    conn().execute(QStringLiteral("update BM_YP set HYJ=18 where BM='D1'"));
    SavePrices(list, QStringLiteral("%"));
    EXPECT_FALSE(list.UpdatesPending());
    EXPECT_EQ(stored(QStringLiteral("select TM,ZP_FLAG from BM_YP where BM=?"), {QStringLiteral("D1")}),
              (QVariantList{"6900009", "T"}));
    EXPECT_DOUBLE_EQ(price("BM_YP", "LSJ", "D1"), 23.5);
    EXPECT_DOUBLE_EQ(price("BM_YP", "HYJ", "D1"), 18);
    EXPECT_DOUBLE_EQ(price("BM_YP", "LSJ", "D2"), 8);
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from YP_PRICE")).toInt(), 1);
}

// A department: its own row laid over the list, a row for every listed drug on save (those
// without one take the central prices), the catalogue untouched, barcode edits dropped.
TEST_P(PriceTest, DepartmentSaveUpsertsEveryListedDrug)
{
    db::Dataset list(&main());
    OpenPriceList(list, PriceListRequest{.category = "0101"}, QStringLiteral("02"));
    // Laying the department's prices over the list must not count as an edit, or a list just
    // opened would look changed.
    EXPECT_FALSE(list.UpdatesPending());
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("D1")}));
    EXPECT_DOUBLE_EQ(list.FieldByName(QStringLiteral("LSJ")).AsFloat(), 25);
    type(list, "TM", QStringLiteral("6900009"));
    list.Post();
    // The base is the retail price shown: D1 gets 25 * 0.90 = 22.5 from its department price, D2
    // gets 8 * 0.90 = 7.2 from the central one.
    ASSERT_TRUE(AdjustPrices(list, QStringLiteral("LSJ"), {{"HYJ", "-10"}}, 2));

    SavePrices(list, QStringLiteral("02"));
    EXPECT_DOUBLE_EQ(price("YP_PRICE", "LSJ", "D1", "02"), 25);
    EXPECT_DOUBLE_EQ(price("YP_PRICE", "HYJ", "D1", "02"), 22.5);
    EXPECT_DOUBLE_EQ(price("YP_PRICE", "PFJ", "D2", "02"), 6);
    EXPECT_DOUBLE_EQ(price("YP_PRICE", "LSJ", "D2", "02"), 8);
    EXPECT_DOUBLE_EQ(price("YP_PRICE", "HYJ", "D2", "02"), 7.2);
    // Two rows, not three: D1's existing row is updated in place and one is added for D2.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from YP_PRICE")).toInt(), 2);
    EXPECT_EQ(stored(QStringLiteral("select TM,HYJ from BM_YP where BM=?"), {QStringLiteral("D1")}),
              (QVariantList{"6900001", "19"}));
}

// A failing save writes nothing and keeps the list's changes, in both modes.
TEST_P(PriceTest, FailedSaveRollsBackWhole)
{
    // Makes two equal retail prices within a department an error, so that the save can fail after
    // its first row.
    main().execute(QStringLiteral("create unique index YP_PRICE_TEST on YP_PRICE (BMBM,LSJ)"));
    db::Dataset list(&main());
    OpenPriceList(list, PriceListRequest{.category = "0101"}, QStringLiteral("02"));
    // D2 would take D1's retail price: the second row clashes with the first.
    ASSERT_TRUE(AdjustPrices(list, QStringLiteral("JJ"), {{"LSJ", "0"}, {"PFJ", "50"}}, 2));
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("D2")}));
    // The 0 % on JJ gave D1 a retail price of 10 and D2 one of 5; typing 10 for D2 produces the
    // clash.
    type(list, "LSJ", QStringLiteral("10"));
    list.Post();
    EXPECT_THROW(SavePrices(list, QStringLiteral("02")), db::DbError);
    // D1's PFJ would read 10 * 1.50 = 15 if its row had been kept; 21 shows it was undone.
    EXPECT_DOUBLE_EQ(price("YP_PRICE", "PFJ", "D1", "02"), 21);
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from YP_PRICE")).toInt(), 1);

    main().execute(QStringLiteral("create unique index BM_YP_TEST on BM_YP (TM)"));
    OpenPriceList(list, PriceListRequest{.category = "0101"}, QStringLiteral("%"));
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("D1")}));
    type(list, "LSJ", QStringLiteral("99"));
    list.Post();
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("D2")}));
    // D2 takes D1's barcode and breaks the second index. D1's own change to 99 is valid, yet has
    // to be undone along with it.
    type(list, "TM", QStringLiteral("6900001"));
    list.Post();
    EXPECT_THROW(SavePrices(list, QStringLiteral("%")), db::DbError);
    EXPECT_TRUE(list.UpdatesPending());
    EXPECT_DOUBLE_EQ(price("BM_YP", "LSJ", "D1"), 20);
}

// The window: the department remembered, the adjustment and its refusal, the save, the barcode
// kept only in "%" mode, the hidden drug for an operator without the right.
TEST_P(PriceTest, WindowAdjustsAndSaves)
{
    ScriptedResponder responder;
    {
        // The first window has its own block so that it is closed and destroyed before another is
        // built to show what was remembered.
        TFormPriceManager form;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("定价管理"));
        EXPECT_EQ(form.DepartmentCode(), QStringLiteral("%"));
        EXPECT_EQ(form.BasePrice()->currentText(), QStringLiteral("进价"));
        EXPECT_EQ(form.ConditionPrice(0)->currentText(), QStringLiteral("零售价"));
        EXPECT_EQ(form.List().RecordCount(), 5);
        EXPECT_FALSE(form.List().Append());
        EXPECT_EQ(form.List().RecordCount(), 5);

        form.BasePrice()->setCurrentIndex(form.BasePrice()->findText(QStringLiteral("零售价")));
        form.Percentage("LSJ")->setText(QStringLiteral("10"));
        form.Percentage("HYJ")->setText(QStringLiteral("x"));
        // The answer is scripted before the click because the message comes up inside the call.
        responder.expectMessage(QStringLiteral("调价失败！原因：[调价幅度]在转换成数值时出错。"), Answer::Ok)
            .withCaption(QStringLiteral("提示："));
        EXPECT_FALSE(form.tbTJClick());

        form.Percentage("HYJ")->setText(QStringLiteral("-5"));
        form.FilterText()->setText(QStringLiteral("D1"));
        EXPECT_EQ(form.List().RecordCount(), 1);
        responder.expectMessage(QStringLiteral("调价成功！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        // D1 goes to 20 * 1.10 = 22 and 22 * 0.95 = 20.9. Had the refused attempt left its retail
        // change behind, LSJ would be 24.2.
        EXPECT_TRUE(form.tbTJClick());
        form.List().FieldByName(QStringLiteral("TM")).SetText(QStringLiteral("6900007"));
        form.List().Post();
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        EXPECT_TRUE(form.tbSaveClick());
        EXPECT_DOUBLE_EQ(price("BM_YP", "LSJ", "D1"), 22);
        EXPECT_DOUBLE_EQ(price("BM_YP", "HYJ", "D1"), 20.9);
        EXPECT_DOUBLE_EQ(price("BM_YP", "LSJ", "D2"), 8);
        EXPECT_EQ(stored(QStringLiteral("select TM from BM_YP where BM=?"), {QStringLiteral("D1")}),
                  QVariantList{"6900007"});

        // A department: the list is refilled with its prices; the barcode edit is not stored.
        form.SelectDepartment(QStringLiteral("02"));
        form.FilterText()->clear();
        ASSERT_TRUE(form.List().Locate(QStringLiteral("BM"), {QStringLiteral("D1")}));
        EXPECT_DOUBLE_EQ(form.List().FieldByName(QStringLiteral("LSJ")).AsFloat(), 25);
        form.List().FieldByName(QStringLiteral("TM")).SetText(QStringLiteral("6900008"));
        form.List().Post();
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        EXPECT_TRUE(form.tbSaveClick());
        // All five listed drugs now have a row for department 02, where D1 alone had one before.
        EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from YP_PRICE where BMBM='02'")).toInt(), 5);
        EXPECT_EQ(stored(QStringLiteral("select TM from BM_YP where BM=?"), {QStringLiteral("D1")}),
                  QVariantList{"6900007"});
        form.close();
    }
    // The department and the percentages come back.
    loginAs(QStringLiteral("0001"), QString(), QStringLiteral("王芳"), QStringLiteral("wf"));
    core::Session().DeptRights = QStringLiteral("'01','02'");
    TFormPriceManager again;
    EXPECT_EQ(again.DepartmentCode(), QStringLiteral("02"));
    EXPECT_EQ(again.Percentage("LSJ")->text(), QStringLiteral("10"));
    EXPECT_FALSE(again.List().Locate(QStringLiteral("BM"), {QStringLiteral("D3")}));
    EXPECT_EQ(again.List().RecordCount(), 4);
    again.btClearClick();
    EXPECT_TRUE(again.Percentage("LSJ")->text().isEmpty());
}

// GoogleTest runs TEST_P bodies for instantiated parameters; without this line the tests above
// would not run.
LUMORA_INSTANTIATE_ENGINES(PriceTest);

} // namespace
} // namespace lumora::members
