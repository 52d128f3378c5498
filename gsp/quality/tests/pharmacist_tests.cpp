/*
 * Checks the pharmacist register and the on-duty service record that draws on it. Pharmacists are
 * rows of GSP_YSXX; entering a name in the service dialog copies sex, age and ID number from there
 * into a record of GSP_YSZGFWJL. The tests work on the dialog's record and its controls, then read
 * the table to see what was saved. The list tests cover the period filter, the print header and
 * the name column, which is shown on screen but left out of exports.
 */
#include "gsp/quality/pharmacists.h"

#include "core/printing/export.h"
#include "platform/ui/data_grid.h"
#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QTimeEdit>

namespace lumora::gsp {
namespace {

using namespace gsptest;

// Works in department 01, the one department set up, which new records are expected to take as
// their own.
class PharmacistTest : public GspTest
{
protected:
    void arrange() override
    {
        departments({"01"});
        Session().OperatorDept = QStringLiteral("01");
    }

    // Age is passed as text. The same name may be inserted more than once, which the test of
    // copied data makes use of.
    void pharmacist(const char *name, const char *sex, const char *age, const char *idNumber)
    {
        insert(QStringLiteral("GSP_YSXX"), {{"BMBM", "01"}, {"BMMC", u("门店01")}, {"XM", u(name)}, {"XB", u(sex)},
                                            {"NL", age}, {"SFZH", idNumber}, {"ZYZG", u("执业药师")}});
    }

    // Returns the labels of the sheet built for export. This can differ from the columns on
    // screen, so the two are checked apart.
    static QStringList exported(forms::ListWindow &window)
    {
        QStringList labels;
        for (const auto &c : SheetOfGrid(*window.Grid()).columns)
            labels << c.label;
        return labels;
    }

    // A name typed into the editable name box and left.
    static void typeName(RegisterDialog &dialog, const QString &name)
    {
        auto *combo = static_cast<QComboBox *>(dialog.Control(QStringLiteral("XM")));
        combo->setEditText(name);
        // Qt emits this signal on Enter or when the box loses focus, not when code sets the text,
        // so it is sent by hand to set off the lookup of the name.
        emit combo->lineEdit()->editingFinished();
    }
};

TEST_P(PharmacistTest, ANewPharmacistIsValidForAYearAndNeedsAnyIdNumber)
{
    ScriptedResponder responder;
    PharmacistDialog dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.windowTitle(), u("药师信息－新增"));
    // The validity date is one year after the business date: 2026-12-21 gives 2027-12-21.
    EXPECT_TRUE(RowsMatch(dialog.Record(), u(R"(
        BMBM | XB | SFGP | YXQ
        01   | 男 | 是   | 2027-12-21
    )")));
    EXPECT_EQ(items(static_cast<QComboBox *>(dialog.Control(QStringLiteral("ZYZG")))),
              QStringList({u("执业药师"), u("临床执业、助理医师"), u("口腔执业药师"), u("中医师")}));

    // Name, then ID number, then qualification; any text stands as an ID number.
    responder.expectMessage(u("请先填写[姓名]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    // fill() writes to the record's fields directly and passes the controls by, so the required
    // checks are seen to work on the record itself.
    fill(dialog, {{"XM", "李药师"}});
    responder.expectMessage(u("请先填写[身份证号]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    fill(dialog, {{"SFZH", "x-1"}});
    responder.expectMessage(u("请先填写[职业资格]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    fill(dialog, {{"ZYZG", "中医师"}});
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(dialog.btSaveClick());
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select BMBM,XM,SFZH,ZYZG,YXQ,CZY from GSP_YSXX"), {}, u(R"(
        BMBM | XM     | SFZH | ZYZG   | YXQ                 | CZY
        01   | 李药师 | x-1  | 中医师 | 2027-12-21          | 管理员
    )")));
}

TEST_P(PharmacistTest, TheListHasNoPeriodAndExportsNoName)
{
    pharmacist("王药师", "女", "40", "330101");
    pharmacist("赵药师", "男", "35", "330102");
    TFormGSP_YSXX_List window;
    // A null pointer here means that the list has no period boxes, and the empty print header
    // below agrees with that.
    EXPECT_EQ(window.DateFrom(), nullptr);
    window.tbHZClick();
    EXPECT_EQ(column(window.Rows(), "XM").join(QLatin1Char(',')), u("王药师,赵药师"));
    // The name is visible in the grid, so its absence from the export below is not merely the
    // effect of a hidden column.
    EXPECT_TRUE(window.Grid()->columnByField(QStringLiteral("XM"))->isShown());
    const QStringList labels = exported(window);
    EXPECT_FALSE(labels.contains(u("姓名")));
    EXPECT_TRUE(labels.contains(u("身份证号")));
    EXPECT_EQ(window.PrintHeader(), QString());
}

TEST_P(PharmacistTest, TheServiceRecordCopiesTheFirstPharmacistOfTheName)
{
    pharmacist("王药师", "女", "40", "330101");
    // Same name, other data: the copied row must be the earlier one with 女, 40 and 330101. The
    // name box still offers two entries for the three rows.
    pharmacist("王药师", "男", "52", "330199");
    pharmacist("赵药师", "男", "35", "330102");
    ScriptedResponder responder;
    OnDutyDialog dialog(nullptr, nullptr);
    db::Dataset &record = dialog.Record();
    auto *names = static_cast<QComboBox *>(dialog.Control(QStringLiteral("XM")));
    EXPECT_EQ(items(names).size(), 2);
    EXPECT_EQ(record.FieldByName(QStringLiteral("FWLX")).AsString(), u("到岗"));
    // A new record starts at the server's moment, to the minute.
    const QDateTime started = record.FieldByName(QStringLiteral("FWSJ")).AsDateTime();
    // The start is cut to the full minute, which alone can put it up to 59 seconds behind; the
    // rest of the 120 allows for the time the dialog takes to open.
    EXPECT_LE(qAbs(started.secsTo(GetServerDate())), 120);
    EXPECT_EQ(started.time().second(), 0);
    EXPECT_EQ(dialog.TimeEdit()->time(), started.time());

    // Set before the name, so the copy must overwrite 99 with 40. The value 41 entered after the
    // name stays, because the copy runs when a name is entered and not on later changes.
    fill(dialog, {{"NL", "99"}});
    typeName(dialog, u("王药师"));
    EXPECT_TRUE(RowsMatch(record, u("XM | XB | NL | SFZH\n王药师 | 女 | 40 | 330101")));
    // Typed after the name, a value stays; an unknown name empties the three.
    fill(dialog, {{"NL", "41"}});
    EXPECT_EQ(record.FieldByName(QStringLiteral("NL")).AsString(), QStringLiteral("41"));
    // No pharmacist has this name. The name itself is kept, but the data copied from the previous
    // one must not remain beside it.
    typeName(dialog, u("钱某"));
    EXPECT_TRUE(RowsMatch(record, u("XM | XB | NL | SFZH\n钱某 |  |  | ")));

    // The day of the picker at the time of the time picker.
    typeName(dialog, u("赵药师"));
    // Date and time come from two controls but end up in the one field FWSJ, here as 2026-12-21
    // 08:30:00.
    static_cast<QDateEdit *>(dialog.Control(QStringLiteral("FWSJ")))->setDate(QDate(2026, 12, 21));
    dialog.TimeEdit()->setTime(QTime(8, 30));
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(dialog.btSaveClick());
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select XM,XB,NL,SFZH,FWSJ,FWLX from GSP_YSZGFWJL"), {}, u(R"(
        XM     | XB | NL | SFZH   | FWSJ                | FWLX
        赵药师 | 男 | 35 | 330102 | 2026-12-21 08:30:00 | 到岗
    )")));
}

TEST_P(PharmacistTest, TheServiceListCoversTheWholeLastDay)
{
    // 23:59:30 lies in the last minute of the final day and would be lost if the period ended at
    // midnight or at 23:59:00.
    for (const auto &[name, at] : {std::pair{"早", QTime(8, 30)}, std::pair{"晚", QTime(23, 59, 30)}})
        insert(QStringLiteral("GSP_YSZGFWJL"), {{"BMBM", "01"}, {"XM", u(name)}, {"FWLX", u("到岗")},
                                                 {"FWSJ", QDateTime(QDate(2026, 12, 21), at)}});
    // Without a valid time QDateTime takes midnight, so this row sits on the first moment after
    // the period and must stay out.
    insert(QStringLiteral("GSP_YSZGFWJL"), {{"BMBM", "01"}, {"XM", u("次日")}, {"FWSJ", QDateTime(QDate(2026, 12, 22), {})}});
    TFormGSP_YSZGFWJL_List window;
    window.DateFrom()->setDate(QDate(2026, 12, 20));
    window.DateTo()->setDate(QDate(2026, 12, 21));
    window.tbHZClick();
    EXPECT_EQ(column(window.Rows(), "XM").join(QLatin1Char(',')), u("早,晚"));
    EXPECT_EQ(window.PrintHeader(), u("日期范围:2026-12-20 00:00:00至2026-12-21 23:59:59"));
    EXPECT_FALSE(exported(window).contains(u("姓名")));

    // Walking to a stored record shows its moment in both pickers.
    window.Rows().Last();
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("TFormGSP_YSZGFWJL_Add"), [](QDialog &d) {
        auto &dialog = static_cast<OnDutyDialog &>(d);
        // The seconds must survive loading: the cut to the minute applies to the start of a new
        // record, not to a stored one.
        EXPECT_EQ(dialog.TimeEdit()->time(), QTime(23, 59, 30));
        dialog.btPriorClick();
        EXPECT_EQ(dialog.TimeEdit()->time(), QTime(8, 30));
        EXPECT_EQ(static_cast<QDateEdit *>(dialog.Control(QStringLiteral("FWSJ")))->date(), QDate(2026, 12, 21));
        return int(QDialog::Rejected);
    });
    window.tbEditClick();
}

// Supplies the database engines as the parameter of the tests above; a TEST_P suite without such a
// line has nothing to run with.
LUMORA_INSTANTIATE_ENGINES(PharmacistTest);

} // namespace
} // namespace lumora::gsp
