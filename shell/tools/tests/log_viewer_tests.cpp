/*
 * Checks a log window against eight fixed log rows: loading a date range, filtering the loaded
 * rows, exporting, printing and emptying the log. Rows appear only after tbHZClick has run with
 * both dates set; the filter then narrows that loaded set without another search. Dialogs and
 * confirmations are scripted through a ScriptedResponder before the handler that opens them is
 * called.
 */
#include "shell/tools/log_viewer.h"

#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace lumora::shell {
namespace {

using lumora::testing::ScriptedResponder;
using ui::Answer;

class LogViewerTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Rows 1 and 8 lie one second outside the searched day, and rows 2 and 7 sit exactly on
        // its first and last second. Rows 2 to 7 carry "adm" in different columns and positions,
        // so each filter case picks out its own subset; changing a row changes the expected lists
        // below.
        const struct { const char *id, *sj, *bm, *mc, *content, *name, *ip; } rows[] = {
            {"1", "2020-05-31 23:59:59", "admin", "管理员", "前一天", "PC1", "10.0.0.1"},
            {"2", "2020-06-01 00:00:00", "admin", "管理员", "登录", "PC1", "10.0.0.1"},
            {"3", "2020-06-01 12:00:00", "xadm", "张三", "入库", "PC2", "10.0.0.2"},
            {"4", "2020-06-01 13:00:00", "0002", "李admin", "出库", "PC2", "10.0.0.2"},
            {"5", "2020-06-01 14:00:00", "0002", "李四", "删除adm表", "PC2", "10.0.0.2"},
            {"6", "2020-06-01 15:00:00", "0003", "王五", "查询", "ADM-PC", "10.0.0.3"},
            {"7", "2020-06-01 23:59:59", "0003", "王五", "退出", "PC3", "adm.local"},
            {"8", "2020-06-02 00:00:00", "admin", "管理员", "次日", "PC1", "10.0.0.1"},
        };
        for (const auto &r : rows)
            insert(QStringLiteral("GG_LOG"),
                   {{"ID", r.id}, {"SJ", QDateTime::fromString(QString::fromLatin1(r.sj), QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
                    {"BM", QString::fromUtf8(r.bm)}, {"MC", QString::fromUtf8(r.mc)},
                    {"CONTENT", QString::fromUtf8(r.content)}, {"COMPUTER_NAME", r.name}, {"COMPUTER_IP", r.ip}});
    }

    // Walks the dataset as it is currently filtered and ordered. The result is compared as a list,
    // so the order counts too, and the cursor is left at the end.
    QStringList ids(TFormSystemLog &form)
    {
        QStringList out;
        db::Dataset &rows = form.Rows();
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("ID")).AsString();
        return out;
    }
    void search(TFormSystemLog &form)
    {
        // Both ends are the same date, so the upper bound has to cover that whole day: comparing
        // with its midnight would keep row 2 and lose rows 3 to 7.
        form.DateFrom()->setDate(QDate(2020, 6, 1));
        form.DateTo()->setDate(QDate(2020, 6, 1));
        form.tbHZClick();
    }
};

TEST_P(LogViewerTest, OneDayRunsThroughItsLastSecondAndFiltersOnTheLoadedRows)
{
    TFormSystemLog form;
    EXPECT_FALSE(form.Rows().Active()); // empty until "汇总"
    search(form);
    EXPECT_EQ(ids(form), QStringList({"2", "3", "4", "5", "6", "7"}));

    // For "全部" and "adm": row 2 matches by the start of its code, rows 4 and 5 by text inside the
    // name and the content, row 6 by "ADM-PC" regardless of case, row 7 by its address. An empty
    // text lets all six loaded rows through.
    const struct { const char *field, *text; QStringList expected; } cases[] = {
        {"全部", "adm", {"2", "4", "5", "6", "7"}}, // "xadm" is no code starting with it
        {"员工编码", "ad", {"2"}},
        {"员工名称", "admin", {"4"}},
        {"计算机IP", "10.0.0.2", {"3", "4", "5"}},
        {"操作内容", "", {"2", "3", "4", "5", "6", "7"}},
    };
    for (const auto &c : cases) {
        // The field is set before the text, because changing the field empties the text.
        form.ComboBox_Field->setCurrentText(QString::fromUtf8(c.field));
        form.Edit_Filter->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(ids(form), c.expected) << c.field << "/" << c.text;
    }
    // Another field empties the text and so the filter.
    form.ComboBox_Field->setCurrentText(QStringLiteral("员工编码"));
    // This narrows the list to rows 4 and 5, so the six rows counted below show that the filter
    // really went away.
    form.Edit_Filter->setText(QStringLiteral("0002"));
    form.ComboBox_Field->setCurrentText(QStringLiteral("全部"));
    EXPECT_TRUE(form.Edit_Filter->text().isEmpty());
    EXPECT_EQ(ids(form).size(), 6);
}

TEST_P(LogViewerTest, PrintAndExportCarryTheDatedCaption)
{
    TFormSystemLog form;
    search(form);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.xlsx"));
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("SaveDialog1"), [path](QDialog &d) {
        auto &fd = dynamic_cast<QFileDialog &>(d);
        // The suggested name is checked before the selection is replaced by a path in the
        // temporary directory, which is removed together with its contents when the test ends.
        EXPECT_EQ(QFileInfo(fd.selectedFiles().value(0)).completeBaseName(), QStringLiteral("系统日志-20261221"));
        fd.selectFile(path);
        return int(QDialog::Accepted);
    });
    form.tbDCClick();
    EXPECT_TRUE(QFileInfo::exists(path));
    // Set inside the callback, so the check after printing proves that the preview was really
    // opened.
    bool previewed = false;
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&](QDialog &) {
        previewed = true;
        return int(QDialog::Rejected);
    });
    form.tbPrintClick();
    EXPECT_TRUE(previewed);
    EXPECT_EQ(form.Def().title, QStringLiteral("系统日志-20261221"));
    EXPECT_EQ(form.Def().print.periodHeader, QStringLiteral("日期范围:"));
}

TEST_P(LogViewerTest, OnlyTheAdministratorEmptiesTheLogLeavingOneLine)
{
    {
        // The login comes before the form is built, so that the form is set up for this user.
        loginAs(QStringLiteral("0002"), QString(), QStringLiteral("李四"), QStringLiteral("ls"));
        TFormSystemLog form;
        EXPECT_TRUE(form.btnClear->isHidden());
        // Called although the button is hidden: the handler has to refuse by itself, and the eight
        // seeded rows must remain.
        form.btnClearClick();
        EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from GG_LOG")).toInt(), 8);
    }
    loginAsAdmin();
    TFormSystemLog form;
    EXPECT_FALSE(form.btnClear->isHidden());
    ScriptedResponder responder;
    // Answering No must leave the rows alone; the same question is then answered Yes.
    responder.expectMessage(QStringLiteral("您确信要清空日志吗(日志被清空后将不能再恢复)?"), Answer::No);
    form.btnClearClick();
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from GG_LOG")).toInt(), 8);
    responder.expectMessage(QStringLiteral("您确信要清空日志吗(日志被清空后将不能再恢复)?"), Answer::Yes);
    form.btnClearClick();
    // The line recording the clearing names the eight rows removed and is the only one left, so it
    // has to outlive the deletion it reports.
    EXPECT_EQ(conn().scalar(QStringLiteral("select CONTENT from GG_LOG")).toString(), QStringLiteral("清空系统日志(8条)"));
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from GG_LOG")).toInt(), 1);
}

LUMORA_INSTANTIATE_ENGINES(LogViewerTest);

} // namespace
} // namespace lumora::shell
