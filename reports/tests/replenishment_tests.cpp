/*
 * Checks the replenishment report from stored request documents to finished rows, and then through
 * its window. The fixture logs in and stores the drugs, each test adds the documents itself, and
 * the report reads both back from the database. The first test calls RunReport directly and
 * compares the dataset with a text table, changing the session's rights between runs. The second
 * drives TFormXS111, whose dialogs a ScriptedResponder answers.
 */
#include "reports/sales/replenishment.h"

#include "core/photos/photo_capture.h"
#include "core/session/session.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace lumora::reports {
namespace {

using namespace lumora::core;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

class ReplenishmentTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it is
        // checked here before anything is stored.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Inserted out of code order, so only a sort puts them in it.
        drug("Y3", "维C", "");
        drug("Y1", "感冒灵", "");
        drug("Y2", "阿莫西林", "");
        drug("Y4", "麻黄碱", "*");
    }

    // The mark goes into BJ. Y4 alone carries "*", so it is the one row that depends on who runs
    // the report.
    void drug(const char *code, const char *name, const char *mark)
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", u(name)}, {"GG", "10g"}, {"JXMC", u("颗粒")},
                                         {"SCCJ", u("甲药厂")}, {"JLDW", u("盒")}, {"BJ", mark}, {"QY_FLAG", "T"}});
    }

    // The trailing defaults make a document audited and of department 01. One that names its
    // department must spell out sh before it, as B7 does.
    struct Doc
    {
        const char *id;
        const char *rq;
        QList<std::tuple<const char *, double, double>> lines; // drug, quantity, amount
        const char *sh = "T";
        const char *department = "01";
    };

    void add(const Doc &d)
    {
        insert(QStringLiteral("BHD_ZB"), {{"ID", d.id}, {"RQ", d.rq}, {"SH", d.sh}, {"BMBM", d.department}});
        int xh = 0;
        for (const auto &[code, quantity, amount] : d.lines)
            insert(QStringLiteral("BHD_MX"), {{"ID", d.id}, {"XH", ++xh}, {"YPBM", code}, {"SL", quantity}, {"JE", amount}});
    }

    void someDocuments()
    {
        add({"B1", "2026-12-21 09:00:00", {{"Y3", 5, 15}, {"Y1", 2, 8}}});
        // Midnight at the start of the first day is already inside the period.
        add({"B2", "2026-12-20 00:00:00", {{"Y1", 3, 12}, {"Y2", 1, 0}, {"Y4", 7, 70}}});
        // 15:00 on the end date is inside the period.
        add({"B3", "2026-12-21 15:00:00", {{"Y2", 4, 20}}});
        // Unaudited, after the period or before it: never.
        add({"B4", "2026-12-21 10:00:00", {{"Y1", 100, 100}}, "F"});
        add({"B5", "2026-12-22 00:00:00", {{"Y1", 100, 100}}});
        add({"B6", "2026-12-19 23:59:59", {{"Y3", 100, 100}}});
        // Counts only where department 02 is in scope, and then lifts Y3 from 5 and 15 to 14 and
        // 24.
        add({"B7", "2026-12-21 11:00:00", {{"Y3", 9, 9}}, "T", "02"});
    }

    void run(db::Dataset &rows, const QString &department = QStringLiteral("%"))
    {
        // An empty message means the report ran. A failed assert leaves only this helper, so the
        // caller still goes on to compare its rows.
        ASSERT_EQ(RunReport(main(), ReplenishmentDef(), {{QStringLiteral("department"), department}},
                            {QDate(2026, 12, 20), QDate(2026, 12, 21), {}}, {}, rows),
                  QString());
    }
};

TEST_P(ReplenishmentTest, AuditedRequestsPerDrugInCodeOrderToTheEndOfTheEndDay)
{
    someDocuments();
    db::Dataset rows;
    run(rows, QStringLiteral("01"));
    // Y1 is 2+3=5 for 8+12=20 from B1 and B2, Y2 is 1+4=5 for 0+20=20 from B2 and B3. The total
    // row closes the list without a code.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | YPMC     | YPGG | JXMC | SCCJ   | JLDW | BHSL | BHJE
        Y1   | 感冒灵   | 10g  | 颗粒 | 甲药厂 | 盒   | 5    | 20
        Y2   | 阿莫西林 | 10g  | 颗粒 | 甲药厂 | 盒   | 5    | 20
        Y3   | 维C      | 10g  | 颗粒 | 甲药厂 | 盒   | 5    | 15
        Y4   | 麻黄碱   | 10g  | 颗粒 | 甲药厂 | 盒   | 7    | 70
             | 合  计   |      |      |        |      | 22   | 125
    )")));

    // "全部" is the operator's scope; a marked drug is left out, from the total too.
    loginAs(QStringLiteral("0001"), QStringLiteral("02"), u("李四"), QStringLiteral("ls"));
    Session().DeptRights = QStringLiteral("'01','02'");
    run(rows);
    // Without Y4 the total is 5+5+14=24 and 20+20+24=64.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | YPMC   | BHSL | BHJE
        Y1   | 感冒灵 | 5    | 20
        Y2   | 阿莫西林 | 5  | 20
        Y3   | 维C    | 14   | 24
             | 合  计 | 24   | 64
    )")));
    // No department in scope: the total row alone, empty.
    Session().DeptRights = QString();
    run(rows);
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPMC   | BHSL | BHJE
        合  计 |      |
    )")));
}

TEST_P(ReplenishmentTest, TheWindowRunsExportsPrintsAndShowsTheDrugsPicture)
{
    someDocuments();
    ScriptedResponder responder;
    TFormXS111 form;
    EXPECT_EQ(form.windowTitle(), u("销售补货明细表"));
    EXPECT_EQ(form.DateFrom()->date(), QDate(2026, 12, 21));
    EXPECT_EQ(form.DateTo()->date(), QDate(2026, 12, 21));
    EXPECT_EQ(form.ConditionButton(), nullptr);
    EXPECT_EQ(form.ComboBox1, nullptr);
    EXPECT_EQ(form.RadioGroup1, nullptr);
    EXPECT_EQ(form.tbChart, nullptr);
    EXPECT_NE(form.FormatButton(), nullptr);
    EXPECT_EQ(form.Grid()->toolTip(), u("双击－显示药品图例(片)"));

    form.SearchButton()->click();
    // Both dates stand on the 21st, so B2 of the 20th drops out: Y1 keeps 2 of its 5, Y2 keeps 4,
    // and Y4 has no line left.
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        YPBM | YPMC     | BHSL | BHJE
        Y1   | 感冒灵   | 2    | 8
        Y2   | 阿莫西林 | 4    | 20
        Y3   | 维C      | 14   | 24
             | 合  计   | 20   | 52
    )")));

    QString shown;
    // Records the code asked for and returns null, so there is no picture window to show.
    SetDrugPictureWindowFactory([&shown](const QString &code, const QString &) -> QDialog * {
        shown = code;
        return nullptr;
    });
    // Declared after shown, so the usual factory is back before the string the lambda refers to is
    // destroyed.
    const auto restore = qScopeGuard([] { SetDrugPictureWindowFactory(NewDrugPictureWindow); });
    // The total row has no drug code, so a double click on it must leave shown empty.
    form.Rows().Last();
    form.DBGridEh1DblClick();
    EXPECT_EQ(shown, QString());
    form.Rows().First();
    form.Rows().Next();
    form.DBGridEh1DblClick();
    EXPECT_EQ(shown, QStringLiteral("Y2"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("replenishment.xlsx"));
    // Registered before the click, because the dialog runs inside it.
    responder.expectDialog(QStringLiteral("SaveDialog1"), [path](QDialog &d) {
        auto &fd = dynamic_cast<QFileDialog &>(d);
        EXPECT_EQ(QFileInfo(fd.selectedFiles().value(0)).completeBaseName(), u("销售补货明细表"));
        fd.selectFile(path);
        return int(QDialog::Accepted);
    });
    form.ExportButton()->click();
    EXPECT_TRUE(QFileInfo::exists(path));
    bool previewed = false;
    // Rejecting the preview closes it; the flag proves that it opened.
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&](QDialog &) {
        previewed = true;
        return int(QDialog::Rejected);
    });
    form.PrintButton()->click();
    EXPECT_TRUE(previewed);
}

LUMORA_INSTANTIATE_ENGINES(ReplenishmentTest);

} // namespace
} // namespace lumora::reports
