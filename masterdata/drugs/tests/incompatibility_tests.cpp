/*
 * Tests drug pairs stored in GG_PWJJ from two sides: the lookup and warning for a drug entered on
 * a prescription, and the editor form that lists and saves the pairs. The warning test loads the
 * pairs once and checks several small prescriptions against them, while the form tests work
 * through its tree, rows and save call. Dialogs are answered by a ScriptedResponder, so a message
 * has to be registered before the call that shows it.
 */
#include "core/trade/incompatibility.h"
#include "masterdata/drugs/incompatibility_editor.h"

#include "masterdata/drugs/tests/drug_side_fixture.h"
#include "masterdata/lists/tests/list_test_support.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

namespace lumora::masterdata {
namespace {

using ::lumora::testing::ScriptedResponder;
using testing::u;
using ui::Answer;

class IncompatibilityTest : public testing::DrugSideTest
{
protected:
    // Stores a pair in one direction, the first drug in the YP columns and the second in the JP
    // columns. The name columns are not written, so a test that reads names must get them another
    // way.
    void pair(const QString &first, const QString &firstCategory, const QString &second, const QString &secondCategory,
              const QString &level)
    {
        insert(QStringLiteral("GG_PWJJ"), {{QStringLiteral("YPBM"), first}, {QStringLiteral("YPLB"), firstCategory},
                                           {QStringLiteral("JPBM"), second}, {QStringLiteral("JPLB"), secondCategory},
                                           {QStringLiteral("JJJB"), level}});
    }
    // Lines of a prescription: drug code and name.
    void fillLines(db::Dataset &lines, const QList<QPair<QString, QString>> &drugs)
    {
        lines.Close();
        // One dataset is refilled for case after case, so the fields are added on the first call
        // and reused afterwards.
        if (!lines.FindField(QStringLiteral("YPBM"))) {
            lines.AddField(QStringLiteral("YPBM"), db::FieldType::String, 20);
            lines.AddField(QStringLiteral("YPMC"), db::FieldType::String, 50);
        }
        lines.CreateDataSet();
        for (const auto &d : drugs) {
            lines.Append();
            lines.FieldByName(QStringLiteral("YPBM")).SetAsString(d.first);
            lines.FieldByName(QStringLiteral("YPMC")).SetAsString(d.second);
            lines.Post();
        }
    }
};

TEST_P(IncompatibilityTest, PairIsFoundFromEitherDrugAndEveryLevelOnlyWarns)
{
    // 0001 and 0002 each pair with 0003 but not with one another, which gives the checks below
    // both a hit and a miss.
    pair(QStringLiteral("0001"), QStringLiteral("01"), QStringLiteral("0003"), QStringLiteral("02"), u("绝对禁止"));
    pair(QStringLiteral("0002"), QStringLiteral("01"), QStringLiteral("0003"), QStringLiteral("02"), u("提示"));
    db::Dataset pairs;
    core::OpenIncompatibilityList(pairs);
    // Asked in the opposite order to the stored row, where 0001 comes first.
    EXPECT_EQ(core::IncompatibilityLevel(pairs, QStringLiteral("0003"), QStringLiteral("0001")).toString(), u("绝对禁止"));
    // No pair is an invalid value, not an empty level.
    EXPECT_FALSE(core::IncompatibilityLevel(pairs, QStringLiteral("0001"), QStringLiteral("0002")).isValid());

    const struct
    {
        QList<QPair<QString, QString>> lines;
        const char *entered;
        // Index from 0 of the line to leave out, -1 for none. In the case with 0, the 0001 line is
        // dropped and the remaining 0003 does not pair with itself, so no warning is due.
        int skipRow;
        const char *warning; // nullptr: none
    } cases[] = {
        {{{QStringLiteral("0003"), u("板蓝根颗粒")}}, "0001", -1, "0003 | 板蓝根颗粒 | 绝对禁止"},
        {{{QStringLiteral("0001"), u("阿莫西林胶囊")}}, "0003", -1, "0001 | 阿莫西林胶囊 | 绝对禁止"},
        // The first line that pairs is named.
        {{{QStringLiteral("0002"), u("布洛芬缓释胶囊")}, {QStringLiteral("0001"), u("阿莫西林胶囊")}}, "0003", -1,
         "0002 | 布洛芬缓释胶囊 | 提示"},
        // The entered line itself is left out.
        {{{QStringLiteral("0001"), u("阿莫西林胶囊")}, {QStringLiteral("0003"), u("板蓝根颗粒")}}, "0003", 0, nullptr},
        {{{QStringLiteral("0002"), u("布洛芬缓释胶囊")}}, "0001", -1, nullptr},
    };
    db::Dataset lines;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entered);
        fillLines(lines, c.lines);
        // Created anew for each case, so no expectation carries over to the next.
        ScriptedResponder responder;
        if (c.warning)
            responder.expectMessage(u("该药品与以下药品有配伍禁忌，请注意！\n") + u(c.warning), Answer::Ok).withCaption(u("提示："));
        // The result tells whether a warning was shown.
        EXPECT_EQ(core::WarnIncompatibleDrug(nullptr, pairs, lines, QString::fromLatin1(c.entered), c.skipRow),
                  c.warning != nullptr);
        // Even 绝对禁止 leaves the prescription's lines as they were.
        EXPECT_EQ(lines.RecordCount(), int(c.lines.size()));
    }
}

TEST_P(IncompatibilityTest, PairIsListedUnderBothCategories)
{
    pair(QStringLiteral("0001"), QStringLiteral("01"), QStringLiteral("0003"), QStringLiteral("02"), u("提示"));
    // Both drugs are in category 01, yet the row must count once there: node 01 gives 2 rows in
    // all, not 3.
    pair(QStringLiteral("0001"), QStringLiteral("01"), QStringLiteral("0002"), QStringLiteral("01"), u("提示"));
    TFormPwjj form;
    EXPECT_EQ(form.List().RecordCount(), 2);
    ASSERT_TRUE(form.SelectNode(testing::findNode(form.Tree(), QStringLiteral("02"))));
    ASSERT_EQ(form.List().RecordCount(), 1);
    // Category 02 stands in JPLB here, so the node's filter has to look at the second drug as well
    // as the first.
    EXPECT_EQ(form.List().FieldByName(QStringLiteral("JPBM")).AsString(), QStringLiteral("0003"));
    ASSERT_TRUE(form.SelectNode(testing::findNode(form.Tree(), QStringLiteral("01"))));
    EXPECT_EQ(form.List().RecordCount(), 2);
}

TEST_P(IncompatibilityTest, SaveDropsEmptyPairsAndNamesTheMissingColumn)
{
    TFormPwjj form;
    db::Dataset &rows = form.List();
    ASSERT_TRUE(form.AppendRow()); // both drugs empty: dropped without a word
    ASSERT_TRUE(form.AppendRow());
    // Typed initials fill the drug's columns, the category included.
    rows.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("amx"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("0001"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("YPMC")).AsString(), u("阿莫西林胶囊"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("YPLB")).AsString(), QStringLiteral("01"));

    ScriptedResponder responder;
    responder.expectMessage(u("当前行的[配伍禁忌药品编码]还没有填呢！"), Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(form.tbSaveClick());
    // The refused save has already removed the wholly empty row, leaving one of the two.
    EXPECT_EQ(rows.RecordCount(), 1);
    rows.FieldByName(QStringLiteral("JPBM")).SetText(QStringLiteral("0003"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("JPLB")).AsString(), QStringLiteral("02"));
    responder.expectMessage(u("当前行的[禁忌警告级别]还没有填呢！"), Answer::Ok);
    EXPECT_FALSE(form.tbSaveClick());
    // Neither refused save may have written a row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from GG_PWJJ")), 0);

    rows.FieldByName(QStringLiteral("JJJB")).SetText(u("严重警告"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    // Read back by SQL, because the form's own dataset would not prove that the row reached the
    // table.
    EXPECT_EQ(value(QStringLiteral("select JJJB from GG_PWJJ where YPBM='0001' and JPBM='0003'")), u("严重警告"));
    EXPECT_EQ(value(QStringLiteral("select JPMC from GG_PWJJ")), u("板蓝根颗粒"));
}

// GoogleTest runs TEST_P bodies only for an instantiated suite.
LUMORA_INSTANTIATE_ENGINES(IncompatibilityTest);

} // namespace
} // namespace lumora::masterdata
