/*
 * Checks the staff health-check screens: a list that will not run without a name, a summary that
 * remembers its chosen condition, and the dialog for a new record. The rows set up in arrange feed
 * the tests, which read columns back as comma-joined text. Messages and dialogs are answered by a
 * ScriptedResponder, so an expectation is queued before the click that raises it. The default
 * periods end on 21 December 2026, and the rows are dated around that.
 */
#include "gsp/quality/health.h"

#include "core/lists/query_conditions.h"
#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>

namespace lumora::gsp {
namespace {

using namespace gsptest;

class HealthTest : public GspTest
{
protected:
    void arrange() override
    {
        check("张三", "01", 3, "体检", "市医院");
        check("张三", "02", 6, "复查", "区医院");
        check("张三丰", "01", 9, "体检", "市医院");
        check("李四", "01", 12, "体检", "市医院");
        // Last year's row has no JCXM. The list leaves it out because its period starts on 1
        // January 2026, and the dialog's offers gain no blank entry from it.
        insert(QStringLiteral("GSP_YGJKJCJL"), {{"XM", u("张三")}, {"BMBM", "01"}, {"JCRQ", QDateTime(QDate(2025, 12, 30), QTime())}});
    }

    void check(const char *xm, const char *bmbm, int month, const char *jcxm, const char *jcjg)
    {
        insert(QStringLiteral("GSP_YGJKJCJL"), {{"XM", u(xm)}, {"BMBM", bmbm}, {"JCXM", u(jcxm)}, {"JCJG", u(jcjg)},
                                               {"JCRQ", QDateTime(QDate(2026, month, month == 12 ? 21 : 1), QTime(10, 0))}});
    }

    static QString joined(db::Dataset &rows, const char *field) { return column(rows, field).join(QLatin1Char(',')); }
};

TEST_P(HealthTest, TheHealthFileListsOneExactNameFromEveryDepartmentThisYear)
{
    ScriptedResponder responder;
    TFormGSP_YGJKDA_List file;
    EXPECT_EQ(file.DateFrom()->date(), QDate(2026, 1, 1));
    EXPECT_EQ(file.DateTo()->date(), QDate(2026, 12, 21));
    EXPECT_EQ(file.DepartmentBox(), nullptr);
    EXPECT_EQ(file.ConditionButton(), nullptr);
    responder.expectMessage(u("请先填写[姓名]！"), ui::Answer::Ok);
    file.tbHZClick();
    EXPECT_FALSE(file.Rows().Active() && file.Rows().RecordCount() > 0);

    // March and June belong to 张三; 张三丰 in September stays out because the name is matched whole.
    file.NameEdit()->setText(u("张三"));
    file.tbHZClick();
    EXPECT_EQ(joined(file.Rows(), "JCXM"), u("体检,复查"));
    EXPECT_EQ(joined(file.Rows(), "JCJG"), u("市医院,区医院"));
    // Empty again: refused, the grid as it was.
    file.NameEdit()->clear();
    responder.expectMessage(u("请先填写[姓名]！"), ui::Answer::Ok);
    file.tbHZClick();
    EXPECT_EQ(file.Rows().RecordCount(), 2);
}

TEST_P(HealthTest, TheSummaryKeepsItsConditionUntilAnotherIsChosen)
{
    TFormGSP_YGJKJC_List summary;
    EXPECT_EQ(summary.DateFrom()->date(), QDate(2026, 12, 21));
    summary.DateFrom()->setDate(QDate(2026, 1, 1));
    // The responder lives for one call, so each call scripts one opening of the dialog. Clearing
    // before adding makes the new text the whole condition.
    const auto chooseCondition = [&summary](const QString &text, bool cancel) {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormCX_TJ"), [text, cancel](QDialog &d) {
            if (cancel)
                return int(QDialog::Rejected);
            auto &dialog = static_cast<TFormCX_TJ &>(d);
            dialog.btClearClick();
            dialog.SelectItem(0); // 姓名
            dialog.Edit_Text->setText(text);
            dialog.btAddClick();
            dialog.btOKClick();
            return d.result();
        });
        summary.tbTJClick();
    };
    chooseCondition(u("张三丰"), false);
    EXPECT_EQ(summary.Rows().RecordCount(), 0); // nothing until 汇总
    summary.tbHZClick();
    EXPECT_EQ(joined(summary.Rows(), "XM"), u("张三丰"));
    chooseCondition(QString(), true);
    summary.tbHZClick();
    EXPECT_EQ(joined(summary.Rows(), "XM"), u("张三丰"));
    // Part of the name is enough here, unlike in the list: 李 finds 李四, whose check was at 10:00 on
    // the closing day.
    chooseCondition(u("李"), false);
    summary.tbHZClick();
    // The period's last day counts whole.
    EXPECT_EQ(joined(summary.Rows(), "XM"), u("李四"));
}

TEST_P(HealthTest, TheDialogOffersStoredValuesAndStartsAsMale)
{
    ScriptedResponder responder;
    RegisterDialog dialog(nullptr, HealthCheckRegister(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), u("员工健康检查记录－新增"));
    EXPECT_EQ(dialog.Record().FieldByName(QStringLiteral("XB")).AsString(), u("男"));
    QStringList offered = items(static_cast<QComboBox *>(dialog.Control(QStringLiteral("JCXM"))));
    // Both sides are sorted because the order of the offers is not under test; 体检, stored three
    // times, is offered once.
    offered.sort();
    QStringList expected{u("体检"), u("复查")};
    expected.sort();
    EXPECT_EQ(offered, expected);
    auto *sex = static_cast<QComboBox *>(dialog.Control(QStringLiteral("XB")));
    EXPECT_FALSE(sex->isEditable());
    EXPECT_EQ(sex->count(), 2);
}

LUMORA_INSTANTIATE_ENGINES(HealthTest);

} // namespace
} // namespace lumora::gsp
