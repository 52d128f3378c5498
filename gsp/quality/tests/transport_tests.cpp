/*
 * Tests the books of carriers, drivers and vehicles and the transport slip that draws on them. The
 * books are checked for their filters and for refusing to delete a carrier still in use; the slip
 * is taken through entry, saving, audit, cancelling, printing and deletion. Windows and forms work
 * on the same database that the tests read back through main(), mostly after the form has gone out
 * of scope. Rights and operator are session state, set before the step that needs them.
 */
#include "gsp/quality/transport.h"

#include "forms/documents/fields.h"
#include "gsp/quality/tests/gsp_fixture.h"
#include "platform/db/connection.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "testing/account_set.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace lumora::gsp {
namespace {

using namespace gsptest;
using namespace lumora::documents;

// Two carriers: 顺达 with drivers and a vehicle, 安心 with one driver; department 01 works.
class TransportTest : public GspDocumentTest
{
protected:
    void arrange() override
    {
        // Runs before a test body, since the bodies number and open slips of this kind.
        RegisterTransportKind();
        // Comes back as the default sending address of a new slip.
        Settings().CompanyAddress = u("杭州市文一路1号");
        insert(QStringLiteral("GSP_CYDW"), {{"DWMC", u("顺达物流")}, {"DZ", u("张家港")}, {"DH", "0571-1"}});
        insert(QStringLiteral("GSP_CYDW"), {{"DWMC", u("安心冷链")}, {"FZR", u("张三")}, {"DH", "0571-2"}});
        // The database assigns the IDs, so they are looked up by telephone number, which is unique
        // here.
        shunda = main().scalar(QStringLiteral("select ID from GSP_CYDW where DH='0571-1'")).toLongLong();
        anxin = main().scalar(QStringLiteral("select ID from GSP_CYDW where DH='0571-2'")).toLongLong();
        // 张 is spread over the columns on purpose: it begins the name of 张伟, sits in the card of
        // 李强 and in the permit of 王芳, and only ends the name of 赵张.
        driver(shunda, "张伟", "男", "330101", "J1");
        driver(shunda, "李强", "男", "33张01", "J2");
        driver(shunda, "王芳", "女", "330103", "J张3");
        driver(anxin, "赵张", "男", "330104", "J4");
        driver(shunda, "", "男", "330105", "J5"); // no name: never offered
        insert(QStringLiteral("GSP_CLXX"), {{"DWID", shunda}, {"CLMC", u("厢式货车")}, {"CPH", u("浙A12345")}});
        insert(QStringLiteral("GSP_CLXX"), {{"DWID", anxin}, {"CLMC", u("冷藏车")}, {"CPH", u("浙B88888")}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "K01"}, {"MC", u("仁心诊所")}, {"JP", "RXZS"}, {"DZ", u("西湖区1号")},
                                           {"DWLX", 2}, {"QY_FLAG", "T"}});
    }

    void driver(qint64 carrier, const char *name, const char *sex, const char *card, const char *permit)
    {
        insert(QStringLiteral("GSP_SJXX"),
               {{"DWID", carrier}, {"XM", u(name)}, {"XB", u(sex)}, {"SFZH", u(card)}, {"JSZH", u(permit)}});
    }

    // A stored slip to department 01 by the given carrier, its engine kept open.
    QString slip(qint64 carrier, const QVariantMap &extra = {})
    {
        // The engine is local to this helper; a test that wants the slip opens it again by the
        // returned number.
        DocumentEngine engine(TransportDocumentKind(), main());
        const QString number = core::NewDocumentNumber(kTransportKind);
        engine.open(number);
        engine.create(number);
        QVariantMap values{{"BMBM", "01"}, {"BMMC", u("总店")}, {"FHDZ", u("仓库")}, {"DWID", carrier},
                           {"CYDW", u("承运")}, {"JSY", u("张伟")}, {"CPH", u("浙A12345")}};
        // Inserting a map replaces the values of keys already present, so a test can add a field
        // or override one of the defaults.
        values.insert(extra);
        // The map is walked in key order, so the fields are set as BMBM, BMMC, CPH, CYDW, DWID and
        // so on, not as written above.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            engine.header().FieldByName(it.key()).SetValue(it.value());
        engine.header().Post();
        const Outcome saved = engine.save(SaveMode::Button);
        // ASSERT_TRUE cannot be used in a function that returns a value. A failed save is reported
        // here, and the caller still gets the number.
        EXPECT_TRUE(saved.done()) << saved.text.toStdString();
        return number;
    }

    QString stored(const QString &number, const char *column)
    {
        // A column name cannot be bound as a parameter, so it is put into the text. Null and empty
        // both come back as an empty string.
        return main().scalar(QStringLiteral("select %1 from GSP_YSD where ID=?").arg(QLatin1String(column)), {number}).toString();
    }

    qint64 shunda = 0, anxin = 0;
};

// The quick filter: the name as a prefix, the other columns anywhere, over the rows already
// read; the carrier chosen counts only from the next 汇总.
TEST_P(TransportTest, TheBooksFilterByCarrierAtSearchAndQuicklyOverTheirRows)
{
    TFormGSP_SJXX_List drivers;
    auto *filter = drivers.FilterEdit();
    ASSERT_TRUE(filter);
    filter->setText(u("张"));
    EXPECT_FALSE(drivers.Rows().Active()) << "nothing before the first search";
    // Neither typing in the filter nor choosing a carrier may start the first search. The choice
    // is then put back to "%", so the search lists both carriers.
    choose(drivers.CarrierBox(), QString::number(shunda));
    filter->clear();
    EXPECT_FALSE(drivers.Rows().Active());
    choose(drivers.CarrierBox(), QStringLiteral("%"));
    drivers.tbHZClick();
    // The comma at the end stands for the fifth driver, stored without a name.
    EXPECT_EQ(column(drivers.Rows(), "XM").join(QLatin1Char(',')), u("张伟,李强,王芳,赵张,"));
    EXPECT_EQ(column(drivers.Rows(), "DWMC").first(), u("顺达物流"));

    // 张 finds three drivers, by name, card and permit in turn. 男 leaves out 王芳, and J is in all
    // five permits; an empty text brings the five rows back.
    const struct
    {
        const char *text, *expected;
    } cases[] = {
        {"张", "张伟,李强,王芳"}, // 赵张: the name only as a prefix
        {"男", "张伟,李强,赵张,"},
        {"J", "张伟,李强,王芳,赵张,"},
        {"", "张伟,李强,王芳,赵张,"},
    };
    for (const auto &c : cases) {
        filter->setText(u(c.text));
        EXPECT_EQ(column(drivers.Rows(), "XM").join(QLatin1Char(',')), u(c.expected)) << c.text;
    }

    choose(drivers.CarrierBox(), QString::number(anxin));
    // The last case cleared the quick filter, so five is the full set of the earlier search.
    EXPECT_EQ(drivers.Rows().RecordCount(), 5) << "not before 汇总";
    drivers.tbHZClick();
    EXPECT_EQ(column(drivers.Rows(), "XM"), QStringList{u("赵张")});

    // A carrier's quick filter reads its address, telephone and head anywhere.
    TFormGSP_CYDW_List carriers;
    EXPECT_FALSE(carriers.CarrierBox());
    carriers.tbHZClick();
    // 顺达物流 matches by its address and 安心冷链 by its head; neither name begins with 张.
    carriers.FilterEdit()->setText(u("张"));
    EXPECT_EQ(column(carriers.Rows(), "DWMC").join(QLatin1Char(',')), u("顺达物流,安心冷链"));
    carriers.FilterEdit()->setText(u("物流"));
    EXPECT_EQ(column(carriers.Rows(), "DWMC").join(QLatin1Char(',')), QString()) << "the name as a prefix";

    // Drivers and vehicles of a carrier no longer stored are not listed.
    main().execute(QStringLiteral("delete from GSP_CYDW where ID=?"), {anxin});
    // The direct delete skips the window's check and leaves the vehicle 浙B88888 without a carrier.
    // It is still in its table, but the list drops it.
    TFormGSP_CLXX_List vehicles;
    vehicles.tbHZClick();
    EXPECT_EQ(column(vehicles.Rows(), "CPH"), QStringList{u("浙A12345")});
}

TEST_P(TransportTest, ACarrierWithDriversOrVehiclesIsKeptAndANewDriverIsMale)
{
    insert(QStringLiteral("GSP_CYDW"), {{"DWMC", u("只有车")}});
    // max(ID) is the carrier inserted just before, so this has to come ahead of the next insert.
    insert(QStringLiteral("GSP_CLXX"), {{"DWID", main().scalar(QStringLiteral("select max(ID) from GSP_CYDW"))},
                                        {"CLMC", u("面包车")}, {"CPH", u("浙C1")}});
    insert(QStringLiteral("GSP_CYDW"), {{"DWMC", u("空的")}});
    ScriptedResponder responder;
    TFormGSP_CYDW_List window;
    window.tbHZClick();
    // Rows 1 and 2 have drivers and a vehicle, row 3 only a vehicle. The refusal comes instead of
    // the question, so no answer to a question is queued.
    for (int row : {1, 2, 3}) {
        window.Rows().SetRecNo(row);
        responder.expectMessage(kCarrierKeptMessage, ui::Answer::Ok).withCaption(u("提示："));
        window.tbDeleteClick();
    }
    window.Rows().SetRecNo(4);
    responder.expectMessage(u("您确信要删除当前行吗?"), ui::Answer::Yes);
    window.tbDeleteClick();
    // Four carriers less the empty one; the five drivers are untouched.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_CYDW")).toInt(), 3);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_SJXX")).toInt(), 5);

    // A new driver: the carrier first, then the name; saved as 男 with the operator.
    RegisterDialog dialog(nullptr, DriverRegister(), nullptr);
    responder.expectMessage(u("请先选择[承运单位]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    auto *carrier = qobject_cast<QComboBox *>(dialog.Control(QStringLiteral("DWID")));
    ASSERT_TRUE(carrier);
    // A driver must belong to one carrier, so the entry for all of them is absent here. 空的 is
    // missing because it was just deleted.
    EXPECT_EQ(items(carrier), (QStringList{u("顺达物流"), u("安心冷链"), u("只有车")})) << "no 全部";
    choose(carrier, QString::number(anxin));
    responder.expectMessage(u("请先填写[司机姓名]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    fill(dialog, {{"XM", "孙七"}});
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(dialog.btSaveClick());
    db::Dataset saved(&main());
    saved.SetSQL(QStringLiteral("select DWID,XM,XB,CZY from GSP_SJXX where XM=?"));
    saved.SetParams({u("孙七")});
    saved.Open();
    // Only carrier and name were entered; the sex and the operator were filled in by the dialog.
    EXPECT_TRUE(RowsMatch(saved, QStringLiteral("DWID | XM | XB | CZY\n%1 | 孙七 | 男 | %2").arg(anxin).arg(Session().OperatorName)));
}

// A new slip's defaults, the checks of the save in their order, the carrier's drivers and plates
// offered, a typed driver and the edited times stored.
TEST_P(TransportTest, TheSlipIsFilledCheckedAndStoredAsEntered)
{
    ScriptedResponder responder;
    // Declared outside the block, because the row is read by this number after the form is gone.
    QString number;
    {
        TransportSlipForm form(nullptr);
        ASSERT_TRUE(form.HeaderOpen());
        number = FieldText(form.SQL_ZB, "ID");
        EXPECT_EQ(form.Edit_ID->maxLength(), 16);
        EXPECT_EQ(FieldText(form.SQL_ZB, "FHDZ"), u("杭州市文一路1号"));
        EXPECT_EQ(FieldText(form.SQL_ZB, "BMBM"), QStringLiteral("01"));
        EXPECT_EQ(FieldText(form.SQL_ZB, "CZY"), Session().OperatorName);
        EXPECT_EQ(FieldText(form.SQL_ZB, "SH"), QStringLiteral("F"));
        EXPECT_EQ(form.DateTimePicker_FHRQ->date(), QDate(2026, 12, 21));

        // An outside receiver: the partner and its address become required.
        SetTextIfDifferent(form.SQL_ZB, QStringLiteral("BMBM"), QString());
        SetTextIfDifferent(form.SQL_ZB, QStringLiteral("FHDZ"), QString());
        // The first pass meets the empty address and then fills it, so the second pass gets as far
        // as the missing receiver. The order of the messages is thus the order of the checks.
        for (const char *refusal : {"请先填写[发货地址]！", "请先填写[收货单位]！"}) {
            responder.expectMessage(u(refusal), ui::Answer::Ok);
            EXPECT_FALSE(form.Save(SaveMode::Button));
            SetTextIfDifferent(form.SQL_ZB, QStringLiteral("FHDZ"), u("仓库"));
        }
        responder.expectMessage(u("无符合条件的[收货单位]！"), ui::Answer::Ok);
        EXPECT_FALSE(form.PartnerTyped(QStringLiteral("XYZ")));
        // "rxz" is the start of the short code RXZS in lower case. The one match supplies both the
        // partner's code and its name.
        ASSERT_TRUE(form.PartnerTyped(QStringLiteral("rxz")));
        EXPECT_EQ(FieldText(form.SQL_ZB, "DWBM"), QStringLiteral("K01"));
        EXPECT_EQ(FieldText(form.SQL_ZB, "SHDW"), u("仁心诊所"));
        // Emptied again, so that the check on the receiving address has something to refuse; the
        // loop then moves on to the carrier as above.
        SetTextIfDifferent(form.SQL_ZB, QStringLiteral("SHDZ"), QString());
        for (const char *refusal : {"请先填写[收货地址]！", "请先填写[承运单位]！"}) {
            responder.expectMessage(u(refusal), ui::Answer::Ok);
            EXPECT_FALSE(form.Save(SaveMode::Button));
            SetTextIfDifferent(form.SQL_ZB, QStringLiteral("SHDZ"), u("西湖区1号"));
        }

        choose(form.DBLookupComboboxEh_CYDW, QString::number(shunda));
        EXPECT_EQ(FieldText(form.SQL_ZB, "CYDW"), u("顺达物流"));
        // The driver without a name is left out, though the book of drivers lists him.
        EXPECT_EQ(items(form.ComboBox_JSY), (QStringList{u("张伟"), u("李强"), u("王芳")}));
        EXPECT_EQ(items(form.ComboBox_CPH), QStringList{u("浙A12345")});
        // Changing the carrier must replace both lists, or drivers and plates of the former one
        // would stay on offer.
        choose(form.DBLookupComboboxEh_CYDW, QString::number(anxin));
        EXPECT_EQ(items(form.ComboBox_JSY), QStringList{u("赵张")});
        responder.expectMessage(u("请先填写[驾驶员]！"), ui::Answer::Ok);
        EXPECT_FALSE(form.Save(SaveMode::Button));
        // This driver is not in the carrier's list; the slip takes the typed name all the same.
        typeInto(form.ComboBox_JSY->lineEdit(), u("临时司机"));
        form.ComboBox_CPH->setCurrentIndex(0);
        // Qt emits activated for a user's choice and not for setCurrentIndex, so the signal is
        // sent by hand for the form to take up the plate.
        emit form.ComboBox_CPH->activated(0);
        // Only the time is changed. It joins the default date as 2026-12-21 08:30:00, while the
        // arrival below takes both its date and its time from the pickers.
        form.TimePicker_FHRQ->setTime(QTime(8, 30, 0));
        form.DateTimePicker_SHRQ->setDate(QDate(2026, 12, 22));
        form.TimePicker_SHRQ->setTime(QTime(17, 45, 0));
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        ASSERT_TRUE(form.Save(SaveMode::Button));
    }
    db::Dataset row(&main());
    row.SetSQL(QStringLiteral("select BMBM,DWBM,SHDW,SHDZ,DWID,CYDW,JSY,CPH,FHRQ,SHRQ,SH from GSP_YSD where ID=?"));
    row.SetParams({number});
    row.Open();
    EXPECT_TRUE(RowsMatch(row, QStringLiteral(R"(
        BMBM | DWBM | SHDW     | SHDZ      | DWID | CYDW     | JSY      | CPH      | FHRQ                | SHRQ                | SH
             | K01  | 仁心诊所 | 西湖区1号 | %1   | 安心冷链 | 临时司机 | 浙B88888 | 2026-12-21 08:30:00 | 2026-12-22 17:45:00 | F
    )").arg(anxin)));

    // Loaded again, the pickers show the stored times; a department needs no partner.
    TransportSlipForm again(nullptr, nullptr, number);
    EXPECT_EQ(again.TimePicker_SHRQ->time(), QTime(17, 45));
    EXPECT_EQ(again.ComboBox_JSY->currentText(), u("临时司机"));
    SetTextIfDifferent(again.SQL_ZB, QStringLiteral("BMBM"), QStringLiteral("01"));
    SetTextIfDifferent(again.SQL_ZB, QStringLiteral("DWBM"), QString());
    SetTextIfDifferent(again.SQL_ZB, QStringLiteral("SHDZ"), QString());
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(again.Save(SaveMode::Button));
    EXPECT_EQ(stored(number, "DWBM"), QString());
}

// An audited slip is locked; 取消审核 needs its own right and stores nothing pending; two
// windows audit once.
TEST_P(TransportTest, AuditLocksTheSlipAndCancellingNeedsItsRight)
{
    // The time is given so that the print has something other than midnight to show.
    const QString number = slip(shunda, {{"FHRQ", QDateTime(QDate(2026, 12, 21), QTime(9, 15))}});
    ScriptedResponder responder;
    {
        TransportSlipForm first(nullptr, nullptr, number);
        // Opened before the audit, so this window still takes the slip for unaudited when it tries
        // its own.
        TransportSlipForm second(nullptr, nullptr, number);
        responder.expectMessage(u("审核通过成功！"), ui::Answer::Ok);
        ASSERT_TRUE(first.AuditWorker(AuditDirection::Audit));
        EXPECT_TRUE(first.Edit_SHDWBM->isReadOnly());
        // Either way of locking passes: the check fails only for a field that is both enabled and
        // writable.
        EXPECT_FALSE(first.DBEdit_FHDZ->isEnabled() && !first.DBEdit_FHDZ->isReadOnly());
        EXPECT_FALSE(first.btOK->isEnabled());
        EXPECT_TRUE(first.btNotOK->isEnabled());
        responder.expectMessage(kStateChangedMessage, ui::Answer::Ok);
        EXPECT_FALSE(second.AuditWorker(AuditDirection::Audit));

        // The shipped template prints the slip with its times.
        const QString shipped = QFileInfo(lumora::testing::shareDataFolder())
                                    .dir()
                                    .filePath(u("PrintFormatGSP/药品运输单/YPYSD.frf"));
        const report::LaidOutReport printed = first.LayOutPrint(report::ReportTemplate::fromFile(shipped));
        // These two stop the test, because the lines after them index into the page list and the
        // found items.
        ASSERT_FALSE(printed.pages.empty());
        const auto drivers = printed.pages[0].findAll(QStringLiteral("JSY"));
        ASSERT_EQ(drivers.size(), 1u);
        EXPECT_EQ(drivers[0]->text, u("张伟"));
        // The time is printed to the minute, without seconds.
        EXPECT_EQ(printed.pages[0].findAll(QStringLiteral("FHRQ"))[0]->text, QStringLiteral("2026-12-21 09:15"));
    }
    EXPECT_EQ(stored(number, "SH"), QStringLiteral("T"));
    EXPECT_EQ(stored(number, "SHR"), Session().OperatorName);

    // A slip its save would now refuse: the cancel stores no save.
    main().execute(QStringLiteral("update GSP_YSD set FHDZ=null where ID=?"), {number});
    // Another operator from here on; the rights are set after the login, so that they hold for
    // this session.
    loginAs(QStringLiteral("0001"), QStringLiteral("01"), u("李四"), QStringLiteral("li"));
    Session().OtherRights = JoinRightsKeys({QStringLiteral("SEE_ALL_DJ")});
    // The list has the entries 1 to 6 of this document kind. The one ending in 7 is missing, and
    // it is the one cancelling asks for.
    Session().DocRights = QStringLiteral("'YPYSD1','YPYSD2','YPYSD3','YPYSD4','YPYSD5','YPYSD6'");
    {
        TransportSlipForm form(nullptr, nullptr, number);
        ASSERT_TRUE(form.HeaderOpen());
        responder.expectMessage(u("对不起，您没有该单据的[反审权(取消审核权)]！\n\n请在[系统维护->权限设置->单据]中设置！"),
                                ui::Answer::Ok);
        form.btNotOKClick();
        EXPECT_EQ(stored(number, "SH"), QStringLiteral("T"));
        // Granted while the form is open, and the next click succeeds, so the right is read at the
        // click and not when the form opens.
        Session().DocRights += QStringLiteral(",'YPYSD7'");
        responder.expectMessage(u("取消审核成功！"), ui::Answer::Ok);
        form.btNotOKClick();
    }
    EXPECT_EQ(stored(number, "SH"), QStringLiteral("F"));
    // The column names whoever acted last: after the cancel it holds 李四, not the operator who
    // audited and not a blank.
    EXPECT_EQ(stored(number, "SHR"), u("李四"));
    // The address is still empty, so the cancel changed the audit state without passing through
    // the checks of a save.
    EXPECT_EQ(stored(number, "FHDZ"), QString());
}

// Deleting a slip takes its status rows in the same transaction; an audited one stays.
TEST_P(TransportTest, DeletingASlipRemovesItsStatusRowsOrNothing)
{
    const QString kept = slip(shunda);
    const QString audited = slip(anxin);
    for (const QString &number : {kept, audited})
        for (int xh : {1, 2})
            insert(QStringLiteral("GSP_YSZT"), {{"ID", number}, {"XH", xh}, {"ZT", u("在途")}});
    main().execute(QStringLiteral("update GSP_YSD set SH='T' where ID=?"), {audited});
    const auto count = [this](const char *table, const QString &number) {
        return main().scalar(QStringLiteral("select count(*) from %1 where ID=?").arg(QLatin1String(table)), {number}).toInt();
    };
    // An audited slip is refused by a returned text, whereas a database failure, further down, is
    // thrown.
    EXPECT_EQ(DeleteTransportSlip(main(), audited), kAuditedSlipRefusal);
    EXPECT_EQ(count("GSP_YSZT", audited), 2);

    // A failing delete of the slip keeps its status rows.
    if (main().engine() == db::Engine::SQLite) {
        // The trigger sits on the slips and not on the status rows. If those are deleted first,
        // only the rollback of a shared transaction can bring them back.
        main().execute(QStringLiteral("create trigger keep_ysd before delete on GSP_YSD "
                                      "begin select raise(abort, 'delete refused'); end"));
    } else {
        // PostgreSQL runs a trigger through a function, which has to exist before the trigger is
        // created.
        main().execute(QStringLiteral("create function keep_ysd() returns trigger language plpgsql as $$ "
                                      "begin raise exception 'delete refused'; end $$"));
        main().execute(QStringLiteral("create trigger keep_ysd before delete on GSP_YSD for each row "
                                      "execute function keep_ysd()"));
    }
    EXPECT_ANY_THROW(DeleteTransportSlip(main(), kept));
    EXPECT_EQ(count("GSP_YSZT", kept), 2);
    EXPECT_EQ(count("GSP_YSD", kept), 1);
    // Removed again so that the delete from the list can succeed; PostgreSQL also wants the table
    // named here.
    main().execute(QStringLiteral("drop trigger keep_ysd") +
                   (main().engine() == db::Engine::SQLite ? QString() : QStringLiteral(" on GSP_YSD")));

    // From the list: the carrier filter, then the delete.
    ScriptedResponder responder;
    TFormGSP_YSD_List window;
    choose(window.CarrierBox(), QString::number(shunda));
    window.tbHZClick();
    // The audited slip belongs to the other carrier. The test stops here on a mismatch, since the
    // delete acts on the current row.
    ASSERT_EQ(column(window.Rows(), "ID"), QStringList{kept});
    responder.expectMessage(u("您确信要删除当前行吗?"), ui::Answer::Yes);
    window.tbDeleteClick();
    EXPECT_EQ(count("GSP_YSZT", kept), 0);
    EXPECT_EQ(count("GSP_YSD", kept), 0);
    EXPECT_EQ(window.Rows().RecordCount(), 0);
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(TransportTest);

} // namespace lumora::gsp
