#include "retail/counter/counter_frame.h"

#include "core/forms/form_frame.h"
#include "core/session/session.h"
#include "testing/core_fixture.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace lumora;
using namespace lumora::retail;

namespace {

// The smallest counter form: two boxes, a grid, a total and four buttons.
class TestCounter : public CounterFrame
{
public:
    explicit TestCounter(const QString &range) : CounterFrame(nullptr, range)
    {
        First = new QLineEdit(this);
        Second = new QLineEdit(this);
        Scanner = new QLineEdit(this);
        core::SetControlTag(Scanner, 8);
        Grid = new QTableWidget(3, 2, this);
        Body()->addWidget(First);
        Body()->addWidget(Second);
        Body()->addWidget(Scanner);
        Body()->addWidget(Grid, 1);
        auto *totals = new QGridLayout(FootTotals());
        totals->addWidget(new QLabel(QStringLiteral("合计"), FootTotals()), 0, 0);
        totals->addWidget(new QLineEdit(FootTotals()), 0, 1);
        for (const char *name : {"bt1", "bt2", "bt3", "bt4"})
            Buttons << AddFootButton(name, name);
        SetFootColumns(2);
        OpenFrame();
    }

    bool RunHotKey(int command) override
    {
        Commands << command;
        return command == 991;
    }

    QLineEdit *First, *Second, *Scanner;
    QTableWidget *Grid;
    QList<QPushButton *> Buttons;
    QList<int> Commands;
};

class CounterFrameTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Settings().CompanyName = QStringLiteral("康宁药房");
        // F8 belongs to the sale only, F9 to the return; whatever the shipped rows bind.
        main().execute(QStringLiteral("delete from GG_KEY_HOT where KEY_VALUE in (?,?)"), {0x77, 0x78});
        for (const auto &[xh, key, range] : {std::tuple{990, 0x77, "XSD_POS,"}, std::tuple{991, 0x78, "XTD_POS,"}})
            insert(QStringLiteral("GG_KEY_HOT"), {{"XH", xh}, {"ITEM", "测试"}, {"MOD_VALUE", 0}, {"KEY_VALUE", key},
                                                  {"RANGE", QString::fromLatin1(range)}});
    }

    // Sends a key where the cashier has the focus; false when the focus could not be placed.
    static bool press(TestCounter &form, QWidget *focus, Qt::Key key)
    {
        form.activateWindow();
        focus->setFocus();
        QApplication::processEvents();
        if (QApplication::focusWidget() != focus)
            return false;
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(focus, &event);
        return true;
    }
};

TEST_P(CounterFrameTest, TheTitleReadsTheWordsOrTheCompanyAndAFailureLeavesItEmpty)
{
    const struct
    {
        const char *words;
        QString title;
    } cases[] = {{"欢迎光临", QStringLiteral(" - 欢迎光临")}, {"", QStringLiteral(" - 康宁药房")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        main().execute(QStringLiteral("update GG_XTBL set Adv_Word=?,MSG=?"),
                       {QString::fromUtf8(c.words), QStringLiteral("今日特价")});
        TestCounter form(QStringLiteral("XTD_POS"));
        EXPECT_EQ(form.Label_Title->text(), c.title);
        EXPECT_EQ(form.Memo_MSG->toPlainText(), QStringLiteral("今日特价"));
        // A reload after the settings went missing takes the title away.
        main().execute(QStringLiteral("alter table GG_XTBL rename to GG_XTBL_GONE"));
        form.LoadTitlePanel();
        main().execute(QStringLiteral("alter table GG_XTBL_GONE rename to GG_XTBL"));
        EXPECT_TRUE(form.Label_Title->text().isEmpty());
    }
    core::Session().ProgramTitle = QStringLiteral("药店管理系统");
    EXPECT_EQ(CounterFrame::ProgramCaption(), QStringLiteral("药店管理系统 Ver20.0609 － 康宁药房专用"));
    // A set without a company name shows no dash and no "专用" after nothing.
    const QString company = core::Settings().CompanyName;
    core::Settings().CompanyName.clear();
    EXPECT_EQ(CounterFrame::ProgramCaption(), QStringLiteral("药店管理系统 Ver20.0609"));
    core::Settings().CompanyName = company;
}

TEST_P(CounterFrameTest, ANarrowScreenLosesTheMessageAndTheButtonsShareTheFoot)
{
    TestCounter form(QStringLiteral("XTD_POS"));
    form.show();
    form.ApplyScreenWidth(800);
    EXPECT_FALSE(form.Memo_MSG->isVisibleTo(&form));
    EXPECT_FALSE(form.Label_Info->isVisibleTo(&form));
    const int designed = form.width();
    form.ApplyScreenWidth(1600);
    EXPECT_TRUE(form.Memo_MSG->isVisibleTo(&form));
    EXPECT_TRUE(form.Label_Info->isVisibleTo(&form));
    EXPECT_NEAR(form.width(), designed * 1600 / 1024, 2);
    QApplication::processEvents();
    // Two to a row, one width, right of the totals, the second row under the first.
    const QList<QPushButton *> &b = form.Buttons;
    const int width = b[0]->width();
    EXPECT_EQ(width, std::max(75, (form.Panel_Foot->width() - b[0]->x() - 12 - 2 * 8) / 2));
    EXPECT_GT(b[0]->x(), form.findChild<QWidget *>(QStringLiteral("Panel_Totals"))->geometry().right());
    for (QPushButton *button : b)
        EXPECT_EQ(button->width(), width);
    EXPECT_EQ(b[1]->x(), b[0]->x() + width + 8);
    EXPECT_EQ(b[2]->x(), b[0]->x());
    EXPECT_EQ(b[2]->y(), b[0]->y() + b[0]->height() + 8);
    EXPECT_LE(b[3]->geometry().right(), form.Panel_Foot->width());
}

TEST_P(CounterFrameTest, AHotKeyOfTheRangeReachesTheFormFromTheGridAndEnterMovesOn)
{
    TestCounter form(QStringLiteral("XTD_POS"));
    form.show();
    // The return's F9 from inside the grid; the sale's F8 is no key of this form.
    ASSERT_TRUE(press(form, form.Grid, Qt::Key_F9));
    ASSERT_TRUE(press(form, form.Grid, Qt::Key_F8));
    EXPECT_EQ(form.Commands, QList<int>{991});
    EXPECT_EQ(core::LastHotKey, 0);

    // Enter leaves a plain box for the next; the scanner keeps it, and so does the grid.
    ASSERT_TRUE(press(form, form.First, Qt::Key_Return));
    EXPECT_EQ(QApplication::focusWidget(), form.Second);
    ASSERT_TRUE(press(form, form.Scanner, Qt::Key_Return));
    EXPECT_EQ(QApplication::focusWidget(), form.Scanner);
    ASSERT_TRUE(press(form, form.Grid, Qt::Key_Return));
    EXPECT_EQ(QApplication::focusWidget(), form.Grid);
}

LUMORA_INSTANTIATE_ENGINES(CounterFrameTest);

} // namespace
