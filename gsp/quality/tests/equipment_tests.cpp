/*
 * Checks the registers of devices and measuring instruments: the ledger with its filters and
 * record pages, the guarded deletion, the record lists and the dialogs that add records. Devices
 * are rows of GSP_SBXX, and use and repair records point to them by SBID, so much of what is
 * tested is how a window follows that link. Rows are inserted straight into the tables and a
 * window shows them after its search button is clicked. Messages and dialogs are answered from a
 * script set up before the click.
 */
#include "gsp/quality/equipment.h"

#include "core/lists/lookups.h"
#include "core/session/data_module.h"
#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>

namespace lumora::gsp {
namespace {

using namespace gsptest;

// Signs in to department 01 and offers 01, 0101 and 02. The code 0101 lies under 01, which the
// scope checks depend on.
class EquipmentTest : public GspTest
{
protected:
    void arrange() override
    {
        Session().OperatorDept = QStringLiteral("01");
        departments({"01", "0101", "02"});
    }

    // Returns the new row's ID by reading the highest one, which holds as long as IDs ascend and
    // nothing else inserts in between. Name and place derive from fixed texts: "A3" becomes 冰箱A3
    // in 库房.
    qint64 device(const char *sbbh, const char *bmbm, const char *state = "使用中")
    {
        insert(QStringLiteral("GSP_SBXX"), {{"SBBH", u(sbbh)}, {"SBMC", u("冰箱") + u(sbbh)}, {"BMBM", bmbm},
                                            {"BMMC", u("门店") + QLatin1String(bmbm)}, {"SYZT", u(state)},
                                            {"PZDD", u("库房")}});
        return main().scalar(QStringLiteral("select max(ID) from GSP_SBXX")).toLongLong();
    }

    // The date passed in goes to JLRQ alone. Start and stop are fixed at 08:00 and 09:00 on
    // 2026-12-01, whatever the record date, and the dialog test reads them back.
    void use(qint64 sbid, const char *reason, const QDateTime &on)
    {
        insert(QStringLiteral("GSP_SBSYJL"), {{"SBID", sbid}, {"JLRQ", on}, {"SYYY", u(reason)},
                                              {"KSSJ", "2026-12-01 08:00:00"}, {"TZSJ", "2026-12-01 09:00:00"}});
    }
};

TEST_P(EquipmentTest, TheLedgerFiltersByDepartmentScopeNumberAndState)
{
    // The percent sign in the number is deliberate: it lets one case tell a literal search from a
    // wildcard.
    device("A%1", "01");
    device("A21", "0101", "未使用");
    device("B01", "02");
    struct Case
    {
        // An empty string differs from nullptr: it signs in a clerk with no department rights, who
        // must see nothing even when all departments are chosen.
        const char *rights; // nullptr: the administrator
        // Department "01" also takes in 0101, so A21 is listed. In the department box "%" stands
        // for all, but typed as a number it must match A%1 alone; as a wildcard it would find all
        // three.
        const char *department, *number, *state, *expected;
    } cases[] = {
        {nullptr, "%", "", "全部", "A%1,A21,B01"},
        {nullptr, "01", "", "全部", "A%1,A21"},
        {"02", "%", "", "全部", "B01"},
        {"", "%", "", "全部", ""},
        {nullptr, "%", "%", "全部", "A%1"}, // a typed "%" is itself
        {nullptr, "%", "", "未使用", "A21"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.department) + " " + c.number + " " + c.state);
        if (c.rights) {
            loginAsClerk();
            Session().DeptRights = *c.rights ? JoinRightsKeys({QLatin1String(c.rights)}) : QString();
        } else {
            loginAsAdmin();
        }
        // Built anew for each case and after the sign-in, so the window starts under the rights
        // being tested and carries no filter over from the case before.
        TFormGSP_SBXX_List window;
        choose(window.DepartmentBox(), QLatin1String(c.department));
        static_cast<QLineEdit *>(window.TextFilter(0))->setText(u(c.number));
        auto *state = static_cast<QComboBox *>(window.TextFilter(2));
        state->setCurrentIndex(state->findText(u(c.state)));
        window.tbHZClick();
        EXPECT_EQ(column(window.Rows(), "SBBH").join(QLatin1Char(',')), u(c.expected));
    }
}

TEST_P(EquipmentTest, LedgerPagesFollowTheDeviceOnTheirLastRecord)
{
    // Three kinds of device: A1 has two use records, A2 one use and one repair, A3 none.
    const qint64 first = device("A1", "01");
    const qint64 second = device("A2", "01");
    device("A3", "01");
    use(first, "一", day(12, 1));
    use(first, "二", day(12, 2));
    use(second, "三", day(12, 3));
    insert(QStringLiteral("GSP_SBJXWHJL"), {{"SBID", second}, {"WXRQ", day(12, 4)}, {"WXYY", u("坏了")}});
    TFormGSP_SBXX_List window;
    RecordPages *pages = window.Pages();
    // An empty ledger shows empty pages and adds nothing.
    ScriptedResponder responder;
    pages->addClick(0);
    // The ledger has not been searched yet, so there is no device to add a record to. The click
    // must neither open the page's dataset nor raise a dialog.
    EXPECT_FALSE(pages->Records(0).Active());
    EXPECT_TRUE(responder.prompts().isEmpty());

    window.tbHZClick();
    struct Case
    {
        int row;
        // The last column is the record the page stands on once the device is selected. For A1
        // with 一 on 1 December and 二 on 2 December, that is 二.
        const char *uses, *repairs, *current;
    } cases[] = {{1, "一,二", "", "二"}, {2, "三", "坏了", "三"}, {3, "", "", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        window.Rows().SetRecNo(c.row);
        db::Dataset &uses = pages->Records(0);
        // Read before column() goes over the rows, so the check does not depend on where that call
        // leaves the dataset.
        const QString current = uses.IsEmpty() ? QString() : uses.FieldByName(QStringLiteral("SYYY")).AsString();
        EXPECT_EQ(current, u(c.current));
        EXPECT_EQ(column(uses, "SYYY").join(QLatin1Char(',')), u(c.uses));
        EXPECT_EQ(column(pages->Records(1), "WXYY").join(QLatin1Char(',')), u(c.repairs));
    }

    // Added from the page: the device's department and the device are chosen, the new record
    // is the page's current one.
    window.Rows().SetRecNo(3);
    responder.expectDialog(QStringLiteral("TFormGSP_SBSYJL_Add"), [](QDialog &d) {
        auto &dialog = static_cast<DeviceRecordDialog &>(d);
        EXPECT_EQ(dialog.DepartmentBox()->currentData().toString(), QStringLiteral("01"));
        EXPECT_EQ(dialog.DeviceBox()->currentText(), QStringLiteral("A3"));
        EXPECT_EQ(dialog.Shown(0)->text(), u("冰箱A3"));
        EXPECT_EQ(dialog.Shown(3)->text(), u("库房"));
        // The times alone are set; the days keep the values the dialog began with. The stored
        // moments are therefore compared with the server's date further down.
        dialog.StartTime()->setTime(QTime(8, 30));
        dialog.StopTime()->setTime(QTime(17, 45));
        EXPECT_TRUE(dialog.btSaveClick());
        return int(QDialog::Accepted);
    });
    // Saving happens inside the dialog's handler, so this message is raised while the dialog is
    // still open; it must be in the script before addClick.
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    pages->addClick(0);
    EXPECT_EQ(pages->Records(0).RecordCount(), 1);
    const QString dayText = GetServerDate().date().toString(QStringLiteral("yyyy-MM-dd"));
    db::Dataset stored(&main());
    stored.SetSQL(QStringLiteral("select SBID,KSSJ,TZSJ,JLRQ,CZY from GSP_SBSYJL where SBID=?"));
    stored.SetParams({window.Rows().FieldByName(QStringLiteral("ID")).Value()});
    stored.Open();
    // Two calendars meet in this row: start and stop carry the database server's day, while JLRQ
    // carries the business date 2026-12-21.
    EXPECT_TRUE(RowsMatch(stored, QStringLiteral(R"(
        KSSJ                   | TZSJ                   | JLRQ       | CZY
        %1 08:30:00 | %1 17:45:00 | 2026-12-21 | %2
    )").arg(dayText, u("管理员"))));
}

TEST_P(EquipmentTest, ADeviceOrInstrumentWithRecordsIsNotDeleted)
{
    const qint64 used = device("A1", "01");
    const qint64 repaired = device("A2", "01");
    device("A3", "01");
    // A1 gets a use record and A2 a repair record, so each kind is shown to block the deletion
    // without the other.
    use(used, "一", day(12, 1));
    insert(QStringLiteral("GSP_SBJXWHJL"), {{"SBID", repaired}, {"WXRQ", day(12, 4)}});
    insert(QStringLiteral("GSP_JLQJ"), {{"QJBH", "Q1"}, {"QJMC", u("温度计")}, {"BMBM", "01"}});
    insert(QStringLiteral("GSP_JLQJ"), {{"QJBH", "Q2"}, {"QJMC", u("湿度计")}, {"BMBM", "01"}});
    insert(QStringLiteral("GSP_JLQJJDJL"),
           {{"QJID", main().scalar(QStringLiteral("select ID from GSP_JLQJ where QJBH='Q1'"))}, {"JDRQ", day(12, 1)}});
    ScriptedResponder responder;
    {
        TFormGSP_SBXX_List window;
        window.tbHZClick();
        for (int row : {1, 2}) {
            window.Rows().SetRecNo(row);
            // The refusal replaces the question. If the question came first, the script would not
            // match.
            responder.expectMessage(u("该设备还有使用或检修维护记录，不能删除！"), ui::Answer::Ok).withCaption(u("提示："));
            window.tbDeleteClick();
        }
        window.Rows().SetRecNo(3);
        responder.expectMessage(u("您确信要删除当前行吗?"), ui::Answer::Yes);
        window.tbDeleteClick();
        EXPECT_EQ(column(window.Rows(), "SBBH").join(QLatin1Char(',')), QStringLiteral("A1,A2"));
    }
    TFormGSP_JLQJ_List instruments;
    instruments.tbHZClick();
    responder.expectMessage(u("该计量器具还有检定记录，不能删除！"), ui::Answer::Ok);
    // Q1, the instrument with a calibration record, is the first row after the search and so the
    // current one.
    instruments.tbDeleteClick();
    instruments.Rows().SetRecNo(2);
    responder.expectMessage(u("您确信要删除当前行吗?"), ui::Answer::Yes);
    instruments.tbDeleteClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_SBXX")).toInt(), 2);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_SBSYJL")).toInt(), 1);
    EXPECT_EQ(main().scalar(QStringLiteral("select QJBH from GSP_JLQJ")).toString(), QStringLiteral("Q1"));
    // Three refusals and two questions make five; a successful deletion adds no message of its
    // own.
    EXPECT_EQ(responder.prompts().size(), 5);
}

TEST_P(EquipmentTest, RecordListsJoinTheDevicesCurrentDepartment)
{
    const qint64 a = device("A1", "01");
    const qint64 b = device("B1", "02");
    use(a, "本月", day(12, 1));
    // One day before the month begins, so the default period must leave it out.
    use(a, "上月", day(11, 30));
    use(b, "外店", day(12, 21));
    TFormGSP_SBSYJL_List window;
    // The month of the business date.
    EXPECT_EQ(window.DateFrom()->date(), QDate(2026, 12, 1));
    choose(window.DepartmentBox(), QStringLiteral("01"));
    window.tbHZClick();
    EXPECT_EQ(column(window.Rows(), "SYYY").join(QLatin1Char(',')), u("本月"));
    // Moved to another department, a device takes its records along.
    main().execute(QStringLiteral("update GSP_SBXX set BMBM='0101',BMMC=? where ID=?"), {u("门店0101"), b});
    window.tbHZClick();
    EXPECT_EQ(column(window.Rows(), "SYYY").join(QLatin1Char(',')), u("本月,外店"));
    EXPECT_EQ(column(window.Rows(), "BMMC").join(QLatin1Char(',')), u("门店01,门店0101"));
}

TEST_P(EquipmentTest, ARecordDialogNeedsADeviceAndAStoredOneClosesUnasked)
{
    const qint64 a = device("A1", "01");
    device("B1", "02");
    use(a, "一", day(12, 1));
    ScriptedResponder responder;
    {
        // From a record list: the operator's department, no device yet.
        DeviceRecordDialog dialog(nullptr, UseRecordRegister(), UseRecordDevice(), QString(), nullptr);
        EXPECT_EQ(dialog.DepartmentBox()->currentData().toString(), QStringLiteral("01"));
        EXPECT_EQ(dialog.DeviceBox()->currentIndex(), -1);
        responder.expectMessage(u("请先选择[设备]！"), ui::Answer::Ok);
        EXPECT_FALSE(dialog.btSaveClick());
        // Another department offers only its devices.
        choose(dialog.DepartmentBox(), QStringLiteral("02"));
        EXPECT_EQ(dialog.DeviceBox()->count(), 1);
        choose(dialog.DeviceBox(), dialog.DeviceBox()->itemData(0).toString());
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        EXPECT_TRUE(dialog.btSaveClick());
        // Joining through SBID proves that the record was tied to the device picked in the box,
        // not merely that some record was saved.
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_SBSYJL S,GSP_SBXX T where T.ID=S.SBID and T.SBBH='B1'")).toInt(), 1);
    }
    TFormGSP_SBSYJL_List window;
    window.tbHZClick();
    // The record inserted for A1 and the one just saved for B1. The dialog below walks from the
    // first to the second, so the test stops here if either is missing.
    ASSERT_EQ(window.Rows().RecordCount(), 2);
    DeviceRecordDialog stored(nullptr, UseRecordRegister(), UseRecordDevice(), QString(), &window.Rows());
    EXPECT_EQ(stored.DeviceBox()->currentText(), QStringLiteral("A1"));
    EXPECT_EQ(stored.StartTime()->time(), QTime(8, 0));
    EXPECT_EQ(stored.StopDate()->date(), QDate(2026, 12, 1));
    // Moves on through the list's own rows; the device and department boxes have to follow the new
    // record.
    stored.btNextClick();
    EXPECT_EQ(stored.DeviceBox()->currentText(), QStringLiteral("B1"));
    EXPECT_EQ(stored.DepartmentBox()->currentData().toString(), QStringLiteral("02"));
    stored.reject();
    EXPECT_EQ(stored.result(), QDialog::Rejected);
    // The missing device and the successful save account for both prompts, so walking and closing
    // the stored record asked nothing.
    EXPECT_EQ(responder.prompts().size(), 2);

    // An instrument names its department "部门" however its box is labelled.
    RegisterDialog instrument(nullptr, InstrumentRegister(), nullptr);
    // Emptied on purpose to reach the first check. With the department back in place, the next
    // save stops at the number, which shows the order of the checks.
    instrument.Record().FieldByName(QStringLiteral("BMBM")).SetAsString(QString());
    responder.expectMessage(u("请先选择[部门]！"), ui::Answer::Ok);
    EXPECT_FALSE(instrument.btSaveClick());
    instrument.Record().FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
    responder.expectMessage(u("请先填写[器具编号]！"), ui::Answer::Ok);
    EXPECT_FALSE(instrument.btSaveClick());
}

} // namespace

// Runs the tests above once for each engine the macro names, so the expected texts must hold for
// all of them.
LUMORA_INSTANTIATE_ENGINES(EquipmentTest);

} // namespace lumora::gsp
