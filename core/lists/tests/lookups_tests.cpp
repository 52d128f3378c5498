/*
 * Checks the helpers that fill pick lists and period boxes, ask for a text, copy files and look up
 * single values. The first tests need no database; those on LookupsTest insert their own rows and
 * open lists from them. Several helpers read shared state and not just their arguments:
 * ApplyPeriod takes its day from Session(), the employee list its limits from Settings(), and the
 * department list the user's rights from Session(), where it may also fill in the operator's
 * department. Rows added for choosing everything exist in the opened list and must not reach the
 * tables.
 */
#include "core/lists/lookups.h"

#include "core/dm.h"
#include "testing/core_fixture.h"
#include "platform/db/dataset.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <stdexcept>
#include <vector>

namespace lumora::core {
namespace {

using ::lumora::testing::ScriptedResponder;

// --- Periods -------------------------------------------------------------------------------

struct PeriodCase
{
    // UTF-8 text, turned into a QString when it is passed to PeriodRange.
    const char *name;
    // today is the input; from and to are the expected ends, both of them part of the range.
    QDate today, from, to;
};

// Week, month and year so far end on the given day: 本月 on 21 December runs from the 1st to the
// 21st. Finished periods run to their calendar end, as 上月 does on 29 February 2024. The thirds of
// a month ignore the day, so 下旬 asked for on 3 February still means the 21st to the month's last
// day.
TEST(Periods, RangesFollowTheCalendar)
{
    // Weeks start on Monday. Sunday 20 December therefore still belongs to the week of the 14th,
    // and 上周 gives the 7th to the 13th. 近一个月 goes back 30 days and not one calendar month, which
    // takes 1 March 2026 to 30 January.
    const std::vector<PeriodCase> cases = {
        {"今天", QDate(2026, 12, 21), QDate(2026, 12, 21), QDate(2026, 12, 21)},
        {"昨天", QDate(2026, 3, 1), QDate(2026, 2, 28), QDate(2026, 2, 28)},
        {"前天", QDate(2026, 1, 1), QDate(2025, 12, 30), QDate(2025, 12, 30)},
        // 2026-12-20 is a Sunday, 2026-12-21 a Monday.
        {"本周", QDate(2026, 12, 20), QDate(2026, 12, 14), QDate(2026, 12, 20)},
        {"本周", QDate(2026, 12, 21), QDate(2026, 12, 21), QDate(2026, 12, 21)},
        {"上周", QDate(2026, 12, 20), QDate(2026, 12, 7), QDate(2026, 12, 13)},
        {"本月", QDate(2026, 12, 21), QDate(2026, 12, 1), QDate(2026, 12, 21)},
        {"上月", QDate(2026, 1, 15), QDate(2025, 12, 1), QDate(2025, 12, 31)},
        {"上月", QDate(2024, 3, 31), QDate(2024, 2, 1), QDate(2024, 2, 29)},
        {"上旬", QDate(2026, 12, 21), QDate(2026, 12, 1), QDate(2026, 12, 10)},
        {"中旬", QDate(2026, 12, 21), QDate(2026, 12, 11), QDate(2026, 12, 20)},
        {"下旬", QDate(2024, 2, 3), QDate(2024, 2, 21), QDate(2024, 2, 29)},
        {"下旬", QDate(2026, 2, 3), QDate(2026, 2, 21), QDate(2026, 2, 28)},
        {"下旬", QDate(2026, 12, 3), QDate(2026, 12, 21), QDate(2026, 12, 31)},
        {"近七天", QDate(2026, 12, 21), QDate(2026, 12, 14), QDate(2026, 12, 21)},
        {"近一个月", QDate(2026, 3, 1), QDate(2026, 1, 30), QDate(2026, 3, 1)},
        {"今年", QDate(2026, 12, 21), QDate(2026, 1, 1), QDate(2026, 12, 21)},
        {"去年", QDate(2026, 12, 21), QDate(2025, 1, 1), QDate(2025, 12, 31)},
    };
    for (const PeriodCase &c : cases) {
        QDate from, to;
        // An ASSERT, since from and to mean nothing when the name is not recognised.
        ASSERT_TRUE(PeriodRange(QString::fromUtf8(c.name), c.today, from, to)) << c.name;
        EXPECT_EQ(from, c.from) << c.name << " " << c.today.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(to, c.to) << c.name << " " << c.today.toString(Qt::ISODate).toStdString();
    }
    // Seven days back plus today itself: from the 14th to the 21st are 7 steps, hence 8 days.
    EXPECT_EQ(QDate(2026, 12, 14).daysTo(QDate(2026, 12, 21)) + 1, 8) << "近七天 covers eight days";
}

TEST(Periods, ComboAndPickers)
{
    QComboBox combo;
    FillPeriodCombo(&combo);
    // The 14 periods tested above plus the title in first place, which is not a period.
    ASSERT_EQ(combo.count(), 15);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("时段选择"));
    EXPECT_EQ(combo.itemText(14), QStringLiteral("去年"));
    EXPECT_EQ(combo.maxVisibleItems(), 20);

    ResetSession();
    // ApplyPeriod has no parameter for the day and goes by this session date, so the result does
    // not depend on the clock of the machine. From Sunday the 20th, 上周 is the 7th to the 13th.
    Session().CurrentRQ = QDate(2026, 12, 20);
    QDateEdit from(QDate(2000, 1, 1)), to(QDate(2000, 1, 2));
    // The title entry stands for no choice, so both pickers must keep their dates.
    ApplyPeriod(QStringLiteral("时段选择"), &from, &to);
    EXPECT_EQ(from.date(), QDate(2000, 1, 1));
    EXPECT_EQ(to.date(), QDate(2000, 1, 2));
    ApplyPeriod(QStringLiteral("上周"), &from, &to);
    EXPECT_EQ(from.date(), QDate(2026, 12, 7));
    EXPECT_EQ(to.date(), QDate(2026, 12, 13));
    // Clears the session date so that it does not carry over into later tests.
    ResetSession();
}

// --- Dialogs -------------------------------------------------------------------------------

void press(QWidget *target, int key)
{
    // sendEvent delivers the key straight to the widget, whatever has the focus, and returns after
    // it was handled, so the effect can be checked on the next line.
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &down);
}

// Pressing Enter in the edit confirms the dialog once there is text. With an empty edit it must
// neither close the dialog nor return an empty answer.
TEST(InputQuery, EnterConfirmsOnlyWithText)
{
    TFormInputQuery dialog(QStringLiteral("付(副)数"), QStringLiteral("请输入付(副)数："), {}, 0);
    dialog.show();
    press(dialog.Edit(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible()) << "Enter with an empty edit does nothing";
    dialog.Edit()->setText(QStringLiteral("3"));
    press(dialog.Edit(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Mode 1 masks the input and can still be left with Escape. Mode 2 forces an answer: its Cancel
// button is hidden and Escape is ignored.
TEST(InputQuery, ModesMaskAndForbidCancelling)
{
    TFormInputQuery masked(QStringLiteral("密码"), QStringLiteral("请输入密码："), QStringLiteral("x"), 1);
    EXPECT_EQ(masked.Edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(masked.Edit()->text(), QStringLiteral("x"));
    EXPECT_EQ(masked.OkButton()->text(), QStringLiteral("确定[&O]"));
    EXPECT_EQ(masked.CancelButton()->text(), QStringLiteral("取消[&C]"));
    masked.show();
    press(&masked, Qt::Key_Escape);
    EXPECT_FALSE(masked.isVisible()) << "Escape cancels outside mode 2";

    TFormInputQuery forced(QStringLiteral("会员卡"), QStringLiteral("请刷卡："), {}, 2);
    // Child widgets count as visible only while their window is shown, so show has to come before
    // the checks on the buttons.
    forced.show();
    EXPECT_FALSE(forced.CancelButton()->isVisible());
    EXPECT_TRUE(forced.OkButton()->isVisible());
    // Tab must lead from the edit straight to OK, without a stop at the hidden Cancel button.
    EXPECT_EQ(forced.Edit()->nextInFocusChain(), forced.OkButton());
    press(&forced, Qt::Key_Escape);
    EXPECT_TRUE(forced.isVisible()) << "mode 2 cannot be cancelled";
}

// Two dialogs are scripted in the order of the two calls. The first changes 1 to 2 and is
// accepted, so value becomes 2. The second types 9 but is rejected, so InputText returns false and
// value stays 2.
TEST(InputQuery, InputTextReturnsTheConfirmedValue)
{
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("TFormInputQuery"), [](QDialog &d) {
        // The responder hands over a plain QDialog. The cast holds because the expectation is for
        // this very dialog class.
        auto &query = static_cast<TFormInputQuery &>(d);
        EXPECT_EQ(query.windowTitle(), QStringLiteral("付(副)数"));
        EXPECT_EQ(query.Edit()->text(), QStringLiteral("1"));
        query.Edit()->setText(QStringLiteral("2"));
        return int(QDialog::Accepted);
    });
    responder.expectDialog(QStringLiteral("TFormInputQuery"), [](QDialog &d) {
        static_cast<TFormInputQuery &>(d).Edit()->setText(QStringLiteral("9"));
        return int(QDialog::Rejected);
    });
    QString value = QStringLiteral("1");
    EXPECT_TRUE(InputText(QStringLiteral("付(副)数"), QStringLiteral("请输入付(副)数："), 0, value));
    EXPECT_EQ(value, QStringLiteral("2"));
    EXPECT_FALSE(InputText(QStringLiteral("付(副)数"), QStringLiteral("请输入付(副)数："), 0, value));
    EXPECT_EQ(value, QStringLiteral("2"));
}

// An empty prompt falls back to 提示：. The body is shown as plain text, so the < is not taken for
// markup and the line break stays.
TEST(ShowMessage, ShowsTheBodyAsWritten)
{
    TFormShowMessage dialog(QStringLiteral("错误"), {}, QStringLiteral("a < b\n第二行"));
    EXPECT_EQ(dialog.Prompt()->text(), QStringLiteral("提示："));
    EXPECT_TRUE(dialog.Body()->isReadOnly());
    EXPECT_EQ(dialog.Body()->toPlainText(), QStringLiteral("a < b\n第二行"));
}

// --- Files ---------------------------------------------------------------------------------

TEST(CopyFileIfMissing, NeverOverwrites)
{
    // The directory and the files in it are removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.txt"));
    const QString target = dir.filePath(QStringLiteral("target.txt"));
    {
        // The inner block closes the file, so its content is written out before it is copied.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("new");
    }
    EXPECT_TRUE(CopyFileIfMissing(source, target));
    QFile copied(target);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("new"));
    // An open QFile cannot be opened a second time, so it is closed before each change of mode.
    copied.close();

    ASSERT_TRUE(copied.open(QIODevice::WriteOnly | QIODevice::Truncate));
    copied.write("user's");
    copied.close();
    // An existing target is no error: the call returns false and leaves the user's content alone.
    EXPECT_FALSE(CopyFileIfMissing(source, target));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("user's"));

    // A missing source does raise an error, and it must not leave an empty target behind, which a
    // later call would take for a finished copy.
    EXPECT_THROW(CopyFileIfMissing(dir.filePath(QStringLiteral("none")), dir.filePath(QStringLiteral("t2"))),
                 std::runtime_error);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("t2"))));
}

TEST(DrugPicture, UnavailableUntilInstalled)
{
    // The data module installs the picture window; without one the routine says so.
    SetDrugPictureWindowFactory(nullptr);
    ScriptedResponder responder;
    // Without a drug code nothing happens at all. No message is queued yet, although no window is
    // installed either.
    ShowDrugPicture({}, {});
    responder.expectMessage(QStringLiteral("药品图片窗口暂未提供！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    ShowDrugPicture(QStringLiteral("0001"), {});

    QString seen;
    // The factory is passed both codes unchanged. The object name it sets is the one the
    // expectation below asks for.
    SetDrugPictureWindowFactory([&](const QString &drug, const QString &department) {
        seen = drug + QLatin1Char('/') + department;
        auto *d = new QDialog;
        d->setObjectName(QStringLiteral("TFormShowPicture"));
        return d;
    });
    responder.expectDialog(QStringLiteral("TFormShowPicture"), [](QDialog &) { return int(QDialog::Accepted); });
    ShowDrugPicture(QStringLiteral("0001"), QStringLiteral("01"));
    EXPECT_EQ(seen, QStringLiteral("0001/01"));
    // The installed function refers to the local seen, so it has to be removed before the test
    // returns.
    SetDrugPictureWindowFactory(nullptr);
}

// --- Database look-ups ---------------------------------------------------------------------

class LookupsTest : public testing::CoreTest
{
protected:
    // The base SetUp may skip or fail without leaving this function, so main() is touched only
    // after it went through.
    void SetUp() override
    {
        CoreTest::SetUp();
        // Each test builds its own department tree, without the shipped head office.
        if (!IsSkipped() && !HasFatalFailure())
            main().execute(QStringLiteral("delete from BM_BM"));
    }

    // Inserts a department row as given. The tests pass 0, 1 and 2 in cc for the three depths of
    // their tree, and F in enabled for a department that must not be offered.
    void department(const QString &bm, const QString &mc, int cc, const QString &fl, const QString &lx = {},
                    const QString &enabled = QStringLiteral("T"))
    {
        insert(QStringLiteral("BM_BM"), {{"BM", bm}, {"MC", mc}, {"CC", cc}, {"FL", fl}, {"LX", lx}, {"QY_FLAG", enabled}});
    }

    // posts may hold several posts separated by commas. The name is made from the code, so a row
    // can be told apart without a further argument.
    void employee(const QString &bm, const QString &dept, const QString &posts, const QString &enabled = QStringLiteral("T"))
    {
        insert(QStringLiteral("BM_YG"), {{"BM", bm}, {"MC", QStringLiteral("员工") + bm}, {"BMBM", dept},
                                         {"GW", posts}, {"QY_FLAG", enabled}});
    }

    // Walks the whole list and leaves it at the end. Checks on RecNo or on the current row have to
    // come before it, or call First again.
    static QStringList column(db::Dataset &ds, const QString &name)
    {
        QStringList values;
        for (ds.First(); !ds.Eof(); ds.Next())
            values << ds.FieldByName(name).AsString();
        return values;
    }

    // Counts the stored rows, disabled ones included, past any open list. A table name cannot be
    // bound as a parameter, so it is joined into the text; the tests pass fixed names.
    int count(const QString &table)
    {
        return conn().scalar(QStringLiteral("select count(*) from ") + table).toInt();
    }
};

// Without the limits, department and posts are ignored and the four enabled employees appear. With
// both on, department 01 takes in 0101 below it, and one matching post is enough: 001 has 销售岗
// among its two and 003 has 收银岗, while 002 has neither and 004 belongs to 02.
TEST_P(LookupsTest, EmployeeListHonoursDepartmentAndPostLimits)
{
    employee(QStringLiteral("003"), QStringLiteral("0101"), QStringLiteral("收银岗"));
    employee(QStringLiteral("001"), QStringLiteral("01"), QStringLiteral("销售岗,复核岗"));
    employee(QStringLiteral("002"), QStringLiteral("01"), QStringLiteral("库管岗"));
    employee(QStringLiteral("004"), QStringLiteral("02"), QStringLiteral("销售岗"));
    employee(QStringLiteral("005"), QStringLiteral("01"), QStringLiteral("销售岗"), QStringLiteral("F"));

    db::Dataset list(&main());
    OpenEmployeeList(list, QStringLiteral("01"), QStringLiteral("销售岗,收银岗"), {});
    EXPECT_EQ(column(list, QStringLiteral("BM")), QStringList({"001", "002", "003", "004"}))
        << "without the limits every enabled employee, by department and code";

    Settings().LimitEmployeesByDept = true;
    Settings().LimitEmployeesByPost = true;
    OpenEmployeeList(list, QStringLiteral("01"), QStringLiteral("销售岗,收银岗"), {});
    EXPECT_EQ(column(list, QStringLiteral("BM")), QStringList({"001", "003"}));

    // The department % means no restriction, so the post alone decides and leaves 002. ALL puts a
    // row with code % on top of it.
    OpenEmployeeList(list, QStringLiteral("%"), QStringLiteral("库管岗"), QStringLiteral("ALL"));
    EXPECT_EQ(column(list, QStringLiteral("BM")), QStringList({"%", "002"}));
    list.First();
    EXPECT_EQ(list.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("全部"));
    // The added row must not count as an edit, or a later save of this list would try to store it.
    EXPECT_FALSE(list.UpdatesPending());
    EXPECT_EQ(count(QStringLiteral("BM_YG")), 5) << "the all-row is never written";

    // A post text carrying a quote is a bound value, not SQL.
    OpenEmployeeList(list, {}, QStringLiteral("x' or '1'='1"), {});
    EXPECT_TRUE(list.IsEmpty());
}

// Opens the list once limited to the user's rights and once in full. The rows passed with 0, 1 and
// 2 in cc come back with 0, 4 and 8 leading blanks in MC, while MZ has the name without them. The
// disabled 03 appears in neither list.
TEST_P(LookupsTest, DepartmentListIndentsAndAppliesScope)
{
    department(QStringLiteral("01"), QStringLiteral("总部"), 0, QStringLiteral("*"), QStringLiteral("总部"));
    department(QStringLiteral("0101"), QStringLiteral("一店"), 1, QStringLiteral("01"), QStringLiteral("自营"));
    department(QStringLiteral("010101"), QStringLiteral("内科"), 2, QStringLiteral("0101"), QStringLiteral("科室"));
    department(QStringLiteral("02"), QStringLiteral("二店"), 0, QStringLiteral("*"), QStringLiteral("加盟"));
    department(QStringLiteral("03"), QStringLiteral("停用"), 0, QStringLiteral("*"), {}, QStringLiteral("F"));

    loginAs(QStringLiteral("001"), QStringLiteral("0001"), QStringLiteral("张三"), QStringLiteral("zs"));
    // The rights are a ready list of quoted codes. 02 is not among them and so is missing from the
    // first list.
    Session().DeptRights = QStringLiteral("'01','0101','010101'");
    db::Dataset list(&main());
    OpenDepartmentList(list, false, true, {});
    EXPECT_EQ(column(list, QStringLiteral("BM")), QStringList({"01", "0101", "010101"}));
    EXPECT_EQ(column(list, QStringLiteral("MC")), QStringList({"总部", "    一店", "        内科"}));
    EXPECT_EQ(column(list, QStringLiteral("MZ")), QStringList({"总部", "一店", "内科"}));
    EXPECT_EQ(Session().OperatorDept, QStringLiteral("01")) << "an empty operator department takes the first";

    // A department that is already set has to survive opening the list; the first code is taken
    // just for an empty one.
    Session().OperatorDept = QStringLiteral("02");
    OpenDepartmentList(list, true, false, QStringLiteral("ALL"));
    // Asked before column walks the list, to show that it opens on the row for everything.
    EXPECT_EQ(list.RecNo(), 1);
    EXPECT_EQ(list.FieldByName(QStringLiteral("MZ")).AsString(), QStringLiteral("全部"));
    EXPECT_EQ(column(list, QStringLiteral("BM")), QStringList({"%", "01", "0101", "02"}));
    EXPECT_EQ(Session().OperatorDept, QStringLiteral("02"));
    EXPECT_EQ(conn().scalar(QStringLiteral("select MC from BM_BM where BM='0101'")).toString(), QStringLiteral("一店"))
        << "indentation is for display only";
    EXPECT_EQ(count(QStringLiteral("BM_BM")), 5);
}

// With no warehouse stored, the list offers a single made-up row, so there is still something to
// choose, and the table stays empty. Once department 02 has its own, these are listed by code,
// without the disabled 0203 and without the one of another department.
TEST_P(LookupsTest, WarehouseListFallsBackToTheDefaultWarehouse)
{
    db::Dataset list(&main());
    OpenWarehouseList(list, QStringLiteral("01"), {});
    ASSERT_EQ(list.RecordCount(), 1);
    EXPECT_EQ(list.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("0101"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("默认仓库"));
    EXPECT_EQ(count(QStringLiteral("BM_CK")), 0);

    insert(QStringLiteral("BM_CK"), {{"BM", "0202"}, {"MC", "冷库"}, {"BMBM", "02"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_CK"), {{"BM", "0201"}, {"MC", "常温库"}, {"BMBM", "02"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_CK"), {{"BM", "0203"}, {"MC", "停用库"}, {"BMBM", "02"}, {"QY_FLAG", "F"}});
    insert(QStringLiteral("BM_CK"), {{"BM", "0101"}, {"MC", "别人的"}, {"BMBM", "01x"}, {"QY_FLAG", "T"}});
    OpenWarehouseList(list, QStringLiteral("02"), QStringLiteral("ALL"));
    EXPECT_EQ(list.RecNo(), 1);
    EXPECT_EQ(column(list, QStringLiteral("BM")), QStringList({"%", "0201", "0202"}));
}

// Member levels come in code order, not in the order they were inserted. For carriers the ID is
// assigned by the database, so the test reads the IDs first and compares the codes with them.
TEST_P(LookupsTest, TreeCarrierAndMemberLevelLists)
{
    insert(QStringLiteral("BM_HYJB"), {{"BM", "02"}, {"MC", "金卡"}});
    insert(QStringLiteral("BM_HYJB"), {{"BM", "01"}, {"MC", "普通"}});
    db::Dataset levels(&main());
    OpenMemberLevelList(levels, QStringLiteral("ALL"));
    EXPECT_EQ(column(levels, QStringLiteral("MC")), QStringList({"全部", "普通", "金卡"}));

    insert(QStringLiteral("GSP_CYDW"), {{"DWMC", "顺达物流"}, {"DH", "0571-1"}});
    insert(QStringLiteral("GSP_CYDW"), {{"DWMC", "安心冷链"}, {"DH", "0571-2"}});
    db::Dataset carriers(&main());
    OpenCarrierList(carriers, QStringLiteral("ALL"));
    const QStringList ids = column(carriers, QStringLiteral("ID"));
    // The comparison below uses positions 1 and 2, so the size has to be certain before it.
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(column(carriers, QStringLiteral("BM")), QStringList({"%", ids[1], ids[2]}))
        << "a carrier's code is its ID";
    EXPECT_EQ(column(carriers, QStringLiteral("MC")), QStringList({"全部", "顺达物流", "安心冷链"}));
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from GSP_CYDW where DH like '0571%'")).toInt(), 2);

    department(QStringLiteral("01"), QStringLiteral("总部"), 0, QStringLiteral("*"));
    department(QStringLiteral("0101"), QStringLiteral("一店"), 1, QStringLiteral("01"));
    db::Dataset tree(&main());
    // IndentTreeList works on a query its caller has prepared, including bound parameters. No row
    // has x in FL, so the condition keeps both departments.
    tree.SetSQL(QStringLiteral("select BM,MC,CC from BM_BM where FL<>:fl order by BM"));
    tree.SetParam(QStringLiteral("fl"), QStringLiteral("x"));
    IndentTreeList(tree, {});
    EXPECT_EQ(column(tree, QStringLiteral("MC")), QStringList({"总部", "    一店"}));
}

// Values are bound, so a quote in a code is plain data. Failures are treated differently:
// CodeToName gives an empty name for a missing row, a null code and even an unknown table, whereas
// RowExists and LookupValue throw on table or column names they do not accept.
TEST_P(LookupsTest, SingleRowLookUpsBindTheirValues)
{
    insert(QStringLiteral("BM_HYJB"), {{"BM", "0'"}, {"MC", "引号级"}, {"ZK", 95}});
    EXPECT_EQ(CodeToName(QStringLiteral("BM_HYJB"), QStringLiteral("0'")), QStringLiteral("引号级"));
    EXPECT_EQ(CodeToName(QStringLiteral("BM_HYJB"), QStringLiteral("99")), QString());
    EXPECT_EQ(CodeToName(QStringLiteral("BM_HYJB"), QVariant()), QString());
    EXPECT_EQ(CodeToName(QStringLiteral("NO_SUCH_TABLE"), QStringLiteral("0'")), QString()) << "errors are swallowed";

    EXPECT_DOUBLE_EQ(LookupValue(QStringLiteral("BM_HYJB"), QStringLiteral("ZK"), QStringLiteral("MC"),
                                 QStringLiteral("引号级"))
                         .toDouble(),
                     95.0);
    // An invalid QVariant marks a missing row, which keeps it apart from a stored zero or empty
    // text.
    EXPECT_FALSE(LookupValue(QStringLiteral("BM_HYJB"), QStringLiteral("ZK"), QStringLiteral("BM"),
                             QStringLiteral("99"))
                     .isValid());
    EXPECT_TRUE(RowExists(QStringLiteral("BM_HYJB"), QStringLiteral("BM"), QStringLiteral("0'")));
    // Pasted into the statement this text would match rows; as a bound value it equals no code.
    EXPECT_FALSE(RowExists(QStringLiteral("BM_HYJB"), QStringLiteral("BM"), QStringLiteral("' or ''='")));
    // Column names cannot be bound, so one that is not a plain column is refused with an error
    // before it can change the condition.
    EXPECT_THROW(RowExists(QStringLiteral("BM_HYJB"), QStringLiteral("BM=BM or 1"), QStringLiteral("x")), db::DbError);
    EXPECT_THROW(LookupValue(QStringLiteral("sqlite_master"), QStringLiteral("name"), QStringLiteral("type"),
                             QStringLiteral("table")),
                 db::DbError)
        << "only catalogued tables";
}

// A free code returns false without a prompt. The message is queued after that first call, so just
// the taken code 01 can use it.
TEST_P(LookupsTest, CodeExistsWarnsOnlyForATakenCode)
{
    insert(QStringLiteral("BM_HYJB"), {{"BM", "01"}, {"MC", "普通"}});
    ScriptedResponder responder;
    EXPECT_FALSE(CodeExists(nullptr, QStringLiteral("BM_HYJB"), QStringLiteral("02")));
    responder.expectMessage(QStringLiteral("该编码已存在!"), ui::Answer::Ok)
        .withCaption(QStringLiteral("提示："))
        .withIcon(ui::Icon::Warning);
    EXPECT_TRUE(CodeExists(nullptr, QStringLiteral("BM_HYJB"), QStringLiteral("01")));
}

// The two equal values give one entry, and the empty and the null value give none. With the row
// for everything that makes two, and the old item is gone.
TEST_P(LookupsTest, DistinctCombosSkipEmptyValues)
{
    insert(QStringLiteral("BM_CK"), {{"BM", "1"}, {"MC", "a"}, {"CCTJ", "阴凉"}});
    insert(QStringLiteral("BM_CK"), {{"BM", "2"}, {"MC", "b"}, {"CCTJ", "阴凉"}});
    insert(QStringLiteral("BM_CK"), {{"BM", "3"}, {"MC", "c"}, {"CCTJ", ""}});
    insert(QStringLiteral("BM_CK"), {{"BM", "4"}, {"MC", "d"}});
    QComboBox combo;
    combo.addItem(QStringLiteral("旧"));
    FillDistinctCombo(QStringLiteral("BM_CK"), QStringLiteral("CCTJ"), &combo, QStringLiteral("ALL"));
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("全部"));
    EXPECT_EQ(combo.itemText(1), QStringLiteral("阴凉"));

    QComboBox bound;
    bound.setEditable(true);
    // This text is not among the stored values, so refilling the box could easily lose it. It must
    // stay, as it is what the user's field holds.
    bound.setEditText(QStringLiteral("冷藏"));
    FillDistinctDBCombo(QStringLiteral("BM_CK"), QStringLiteral("CCTJ"), &bound);
    ASSERT_EQ(bound.count(), 1);
    EXPECT_EQ(bound.currentText(), QStringLiteral("冷藏")) << "a data-aware box keeps its field's text";
    // The column name carries a piece of SQL and is refused, because it would otherwise become
    // part of the statement.
    EXPECT_THROW(FillDistinctCombo(QStringLiteral("BM_CK"), QStringLiteral("CCTJ from BM_YG --"), &combo, {}),
                 db::DbError);

    // Only the rows the condition keeps; the typed text stays.
    insert(QStringLiteral("BM_CK"), {{"BM", "5"}, {"MC", "e"}, {"CCTJ", "常温"}});
    // The condition brings its own bound value and leaves row 5 alone, so 常温 is the single entry.
    // The plain fill keeps the typed text of an editable box as well.
    FillDistinctCombo(QStringLiteral("BM_CK"), QStringLiteral("CCTJ"), &bound, {},
                      SqlCondition(QStringLiteral("BM=?"), {QStringLiteral("5")}));
    ASSERT_EQ(bound.count(), 1);
    EXPECT_EQ(bound.itemText(0), QStringLiteral("常温"));
    EXPECT_EQ(bound.currentText(), QStringLiteral("冷藏"));
}

// Runs the LookupsTest cases on the database engines; without an instantiation their bodies would
// not be executed.
LUMORA_INSTANTIATE_ENGINES(LookupsTest);

} // namespace
} // namespace lumora::core
