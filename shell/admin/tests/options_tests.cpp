/*
 * Drives the options dialog as a user would and checks where each choice ends up: in the ini file,
 * in the set's tables, in the settings the running program holds, or nowhere. A test fills widgets
 * or dataset fields, calls btnSaveClick or the handler in question, and lets a ScriptedResponder
 * answer the message it expects. The results are then read outside the form, from the ini file and
 * through a second connection, so a value that merely sits in the form does not count as saved.
 * Settings and the session are shared by the whole program, so tests set them before they build
 * the form that reads them.
 */
#include "shell/admin/options.h"

#include "core/dm.h"
#include "core/pickers/choice_partner.h"
#include "core/session/settings.h"
#include "platform/ui/data_grid.h"
#include "shell/main/main_window.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace lumora::shell {
namespace {

using core::Session;
using core::Settings;
using ui::Answer;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

TEST(OptionDecimals, OnlyAnIntegerFromZeroToFourOrNothing)
{
    // An empty refusal means the entry was accepted. Blank text is accepted too and gives a null
    // value, which is different from 0.
    const struct { const char *typed; const char *refusal; QVariant value; } cases[] = {
        {"0", "", 0},
        {"4", "", 4},
        {" 2 ", "", 2},
        {"", "", QVariant()},
        {"5", "[保留小数位位数]的值[5]超出允许范围[0 - 4]！", QVariant()},
        {"-1", "[保留小数位位数]的值[-1]超出允许范围[0 - 4]！", QVariant()},
        {"2.5", "[保留小数位位数]的值[2.5]不是合法的整数！", QVariant()},
        {"a", "[保留小数位位数]的值[a]不是合法的整数！", QVariant()},
    };
    for (const auto &c : cases) {
        // The marker is a text no entry can produce, so it shows that a refused entry leaves the
        // caller's value alone.
        QVariant value = QStringLiteral("untouched");
        const QString refusal = DecimalPlacesEntry(QString::fromUtf8(c.typed), value);
        EXPECT_EQ(refusal, QString::fromUtf8(c.refusal)) << c.typed;
        if (refusal.isEmpty())
            EXPECT_EQ(value, c.value) << c.typed;
        else
            EXPECT_EQ(value, QStringLiteral("untouched")) << c.typed;
    }
}

class OptionsTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // When the base SetUp skipped or failed there may be no set to log in to or to insert rows
        // into.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Two partners of kind 1, the suppliers, and one of kind 4, a customer. The initials HBYY
        // and HNYY both contain YY, while HX occurs in HXZS alone; the partner test relies on
        // these overlaps.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G01"}, {"MC", "华北医药"}, {"JP", "HBYY"}, {"DWLX", 1}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G02"}, {"MC", "华南医药"}, {"JP", "HNYY"}, {"DWLX", 1}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "K01"}, {"MC", "红星诊所"}, {"JP", "HXZS"}, {"DWLX", 4}, {"QY_FLAG", "T"}});
    }

    ini::IniFile &ini() { return *core::FormDM->DefaultIni; }
    QString stored(const char *section, const char *key)
    {
        // The default text tells a key that is missing from one that is stored empty.
        return ini().ReadString(QLatin1String(section), QLatin1String(key), QStringLiteral("<none>"));
    }
    // Finds a widget by the section and key it is bound to, so the tests do not depend on its
    // member name. A missing widget or one of another class gives null, reported with its section
    // and key.
    template <typename W> W *iniWidget(TFormZT_Option &form, const char *section, const char *key)
    {
        auto *w = qobject_cast<W *>(form.IniControl(QLatin1String(section), QLatin1String(key)));
        EXPECT_NE(w, nullptr) << section << "/" << key;
        return w;
    }
    // Reads through conn(), the connection these tests use as the other computer, so changes still
    // pending in the form's datasets do not show.
    QVariant onOther(const QString &sql) { return conn().scalar(sql); }
};

TEST_P(OptionsTest, DrawerTestKicksTheChoicesOnScreenAndWritesNothing)
{
    const QString device = programFolder() + QStringLiteral("/lpt2");
    // An ordinary file takes the place of the printer port: opening it for writing creates it
    // empty, and whatever the drawer test sends can be read back from it.
    QFile(device).open(QIODevice::WriteOnly);
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("LPT2"), device);
    // The stored port is LPT1 and the one picked on screen is LPT2. Bytes arriving in the LPT2
    // file therefore prove that the button uses the screen and not the saved setting.
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("QXFS"), QStringLiteral("LPT1"));
    core::LoadSystemSettings();
    const QString iniFile = programFolder() + QStringLiteral("/Default.ini");
    // An unreadable file gives a marker instead of nothing, so a missing file is not mistaken for
    // an empty one.
    auto bytes = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
    };
    const QByteArray before = bytes(iniFile);

    TFormZT_Option form;
    iniWidget<QComboBox>(form, "Public", "QXFS")->setCurrentText(QStringLiteral("LPT2"));
    iniWidget<QComboBox>(form, "Public", "QXSTR")->setCurrentIndex(0);
    // A click on a disabled button does nothing, so without this check a failure would only show
    // up as missing bytes.
    ASSERT_TRUE(form.btnTestDrawer->isEnabled());
    form.btnTestDrawer->click();
    EXPECT_EQ(bytes(device), QByteArray::fromHex("1b7007"));
    // The unsaved choice is the program's until the settings are read again; the file is as it was.
    EXPECT_EQ(core::Settings().DrawerPort, QStringLiteral("LPT2"));
    EXPECT_EQ(bytes(iniFile), before);
}

TEST_P(OptionsTest, ADayThatIsNoIntegerStopsTheSaveBeforeAnythingIsWritten)
{
    TFormZT_Option form;
    // Three valid changes, to an ini text, an ini check box and the settings row, go with one bad
    // day. If the save wrote anything before checking the days, one of them would be found
    // afterwards.
    iniWidget<QLineEdit>(form, "Public", "AppId")->setText(QStringLiteral("app-7"));
    iniWidget<QCheckBox>(form, "SMS", "msgCz")->setChecked(true);
    form.SQL_XTBL.FieldByName(QStringLiteral("DWMC")).SetAsString(QStringLiteral("改过的名称"));
    form.Edit_RepairPlanDay->setText(QStringLiteral("abc"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("[养护计划制作日期]不是合法的整数！"), Answer::Ok);
        // The handler returns false when it refuses to save. The message names the field at fault,
        // so the text also tells which of the days was checked.
        EXPECT_FALSE(form.btnSaveClick());
    }
    EXPECT_EQ(stored("Public", "AppId"), QStringLiteral("<none>"));
    EXPECT_EQ(stored("SMS", "msgCz"), QStringLiteral("<none>"));
    EXPECT_NE(onOther(QStringLiteral("select DWMC from GG_XTBL")).toString(), QStringLiteral("改过的名称"));

    // The fourth day is checked too; with all four right everything is written.
    form.Edit_RepairPlanDay->setText(QStringLiteral("3"));
    // The first day is right now and the last one wrong, so a check that stops after the first
    // field would let this save through.
    form.Edit_CheckDay->setText(QStringLiteral("x1"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("[陈列药品检查计划执行日期]不是合法的整数！"), Answer::Ok);
        EXPECT_FALSE(form.btnSaveClick());
    }
    form.Edit_CheckDay->setText(QStringLiteral("20"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        EXPECT_TRUE(form.btnSaveClick());
    }
    EXPECT_EQ(stored("Public", "AppId"), QStringLiteral("app-7"));
    EXPECT_EQ(stored("GSP", "RepairPlan_Alert_Days"), QStringLiteral("3"));
    EXPECT_EQ(stored("GSP", "Check_Alert_Days"), QStringLiteral("20"));
    // Compared as a boolean, which leaves the test free of how a ticked box is spelled in the
    // file.
    EXPECT_TRUE(ini().ReadBool(QStringLiteral("SMS"), QStringLiteral("msgCz"), false));
    EXPECT_EQ(onOther(QStringLiteral("select DWMC from GG_XTBL")).toString(), QStringLiteral("改过的名称"));
}

// With no days stored the boxes show 1 and 15 for both plans instead of staying empty. The check
// boxes have defaults of their own: POS/DH starts ticked and POS/BX does not.
TEST_P(OptionsTest, MissingDaysShowTheDaysTheRemindersUse)
{
    TFormZT_Option form;
    EXPECT_EQ(form.Edit_RepairPlanDay->text(), QStringLiteral("1"));
    EXPECT_EQ(form.Edit_RepairDay->text(), QStringLiteral("15"));
    EXPECT_EQ(form.Edit_CheckPlanDay->text(), QStringLiteral("1"));
    EXPECT_EQ(form.Edit_CheckDay->text(), QStringLiteral("15"));
    EXPECT_TRUE(iniWidget<QCheckBox>(form, "POS", "DH")->isChecked());
    EXPECT_FALSE(iniWidget<QCheckBox>(form, "POS", "BX")->isChecked());
    EXPECT_EQ(iniWidget<QLineEdit>(form, "Public", "CodeBarStorage")->text(), QStringLiteral("DB_Codebar.mdb"));
}

TEST_P(OptionsTest, DecimalPlacesTypedIntoTheGrid)
{
    TFormZT_Option form;
    ASSERT_FALSE(form.SQL_XS.IsEmpty());
    db::Field &places = form.SQL_XS.FieldByName(QStringLiteral("XSW"));
    // Kept to show that a refused entry puts the field back to what it held.
    const int before = places.AsInteger();
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("[保留小数位位数]的值[5]超出允许范围[0 - 4]！"), Answer::Ok)
            .withCaption(QStringLiteral("提示"));
        // SetText takes the path of typed input: the entry is checked, the message shown and Abort
        // thrown, which stops the edit without a second error message.
        EXPECT_THROW(places.SetText(QStringLiteral("5")), db::Abort);
    }
    EXPECT_EQ(places.AsInteger(), before);
    places.SetText(QString());
    EXPECT_TRUE(places.IsNull());
    places.SetText(QStringLiteral("3"));
    EXPECT_EQ(places.AsInteger(), 3);
}

TEST_P(OptionsTest, AFailedWriteOfTheSettingsRowKeepsTheOtherTwoUnwritten)
{
    TFormZT_Option form;
    // Used just to label a failure below with the row it concerns.
    const QString firstKind = form.SQL_XS.FieldByName(QStringLiteral("XM")).AsString();
    const QVariant placesBefore = onOther(QStringLiteral("select XSW from GG_TB_XS order by XH"));
    // The new value has to differ from the stored one, or the later check that nothing changed
    // would pass by chance: a stored 1 becomes 2, and anything else becomes 1.
    form.SQL_XS.FieldByName(QStringLiteral("XSW")).SetText(placesBefore.toInt() == 1 ? QStringLiteral("2") : QStringLiteral("1"));
    // Post ends the edit inside the dataset and leaves the change pending; it reaches the table
    // when the form is saved.
    form.SQL_XS.Post();
    form.SQL_KM.FieldByName(QStringLiteral("KMBM")).SetAsString(QStringLiteral("1001"));
    form.SQL_KM.Post();
    form.SQL_XTBL.FieldByName(QStringLiteral("DWMC")).SetAsString(QStringLiteral("新名称"));
    form.SQL_XTBL.Post();
    // Another computer took the settings row away meanwhile: its update finds nothing.
    conn().execute(QStringLiteral("delete from GG_XTBL"));
    {
        ScriptedResponder responder;
        // Matched by a part of the text, since the message goes on after these words.
        responder.expectMessage(QStringLiteral("保存失败！"), Answer::Ok, MatchMode::Contains).withCaption(QStringLiteral("提示："));
        EXPECT_FALSE(form.btnSaveClick());
    }
    // The first row by XH is the one edited above. It and the subject code have to be unchanged in
    // the tables, because the three datasets are saved together or not at all.
    EXPECT_EQ(onOther(QStringLiteral("select XSW from GG_TB_XS order by XH")), placesBefore) << firstKind.toStdString();
    EXPECT_EQ(onOther(QStringLiteral("select count(*) from GG_KM where KMBM='1001'")).toInt(), 0);
    // The changes stay pending: a second try after the row is back writes them all.
    EXPECT_EQ(form.SQL_KM.FieldByName(QStringLiteral("KMBM")).AsString(), QStringLiteral("1001"));
}

TEST_P(OptionsTest, TypedDefaultPartnersOfTheFieldsKindOnly)
{
    TFormZT_Option form;
    db::Field &supplier = form.SQL_XTBL.FieldByName(QStringLiteral("DEFAULT_GHS"));
    db::Field &customer = form.SQL_XTBL.FieldByName(QStringLiteral("DEFAULT_KH"));

    // One match, in any letter case, by code.
    form.Edit_GHS->setText(QStringLiteral("g01"));
    {
        ScriptedResponder responder;
        // True looks up the supplier box and false the customer box. The handler takes the text
        // from the box and sets both the dataset field and the label beside it.
        form.PartnerEntered(true);
        // A single match is taken without a question, so no message and no list may have appeared.
        EXPECT_TRUE(responder.prompts().isEmpty());
    }
    EXPECT_EQ(supplier.AsString(), QStringLiteral("G01"));
    EXPECT_EQ(form.Label_GHS->text(), QStringLiteral("华北医药"));

    // A customer's code is no supplier: the message, and the default is cleared.
    form.Edit_GHS->setText(QStringLiteral("K01"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("无符合条件的供货商！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        form.PartnerEntered(true);
    }
    // G01 was set a moment ago, so an empty field shows that a failed search removes the earlier
    // default and does not keep it.
    EXPECT_EQ(supplier.AsString(), QString());
    EXPECT_EQ(form.Label_GHS->text(), QString());

    // Two by pinyin initials: the list chooses.
    form.Edit_GHS->setText(QStringLiteral("yy"));
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormShowWLDW"), [](QDialog &d) {
            auto &list = static_cast<core::TFormShowWLDW &>(d);
            EXPECT_EQ(list.List().RecordCount(), 2);
            // Moves to the second of the two matches and presses Enter in the grid, which closes
            // the list with that row chosen. The result G02 depends on the list being ordered by
            // code.
            list.List().SetRecNo(2);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(list.Grid(), &enter);
            return d.result();
        });
        form.PartnerEntered(true);
    }
    EXPECT_EQ(supplier.AsString(), QStringLiteral("G02"));

    // A pattern character is matched as itself; the customer field finds customers.
    form.Edit_KH->setText(QStringLiteral("%"));
    {
        ScriptedResponder responder;
        // Were the percent sign a wildcard it would match K01, and this message would not come.
        responder.expectMessage(QStringLiteral("无符合条件的客户！"), Answer::Ok);
        form.PartnerEntered(false);
    }
    // The box takes 15 characters, a stored default (SQLite keeps any length) more: a text longer
    // than any code finds nobody, rather than making a pattern the driver refuses.
    for (const QChar c : {QChar(u'6'), QChar(u'%'), QChar(u'华')}) {
        db::Dataset found(&main());
        // Called directly, because the box would cut the text short. The three characters stand
        // for a plain digit, a pattern character that needs escaping and a letter of three bytes,
        // which makes 300000 bytes of the last text.
        OpenDefaultPartnerQuery(found, QString(100000, c), false);
        EXPECT_TRUE(found.IsEmpty());
    }
    form.Edit_KH->setText(QStringLiteral("hx"));
    // The letters hx match the start of HXZS whatever their case, and one match sets the default
    // without a list.
    form.PartnerEntered(false);
    EXPECT_EQ(customer.AsString(), QStringLiteral("K01"));
    // Clearing the field clears the default, without a message.
    form.Edit_KH->clear();
    {
        ScriptedResponder responder;
        form.PartnerEntered(false);
        EXPECT_TRUE(responder.prompts().isEmpty());
    }
    EXPECT_EQ(customer.AsString(), QString());
}

TEST_P(OptionsTest, SecretKeysAreStoredSealedAndMasked)
{
    // Written straight to the ini file as clear text, the way an older value would look, so that
    // the form has to read it unsealed.
    ini().WriteString(QStringLiteral("YB"), QStringLiteral("Password"), QStringLiteral("old-clear"));
    {
        TFormZT_Option form;
        auto *key = iniWidget<QLineEdit>(form, "Public", "AppKey");
        auto *password = iniWidget<QLineEdit>(form, "YB", "Password");
        EXPECT_EQ(key->echoMode(), QLineEdit::Password);
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_EQ(password->text(), QStringLiteral("old-clear")) << "a value written before sealing still reads";
        // The password is left as it was read. Saving has to seal it all the same, so a clear
        // value disappears from the file at the first save.
        key->setText(QStringLiteral("key-秘密-1"));
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        EXPECT_TRUE(form.btnSaveClick());
    }
    for (const char *k : {"Public/AppKey", "YB/Password"}) {
        // The name is split at the slash into section and key. The pointers refer to temporary
        // arrays, which last until the call to stored() returns; keeping them in variables would
        // leave them dangling.
        const QString raw = stored(QByteArray(k).split('/')[0].constData(), QByteArray(k).split('/')[1].constData());
        EXPECT_TRUE(raw.startsWith(QLatin1String("S1:"))) << k;
        // Looks for pieces of both clear texts, since a prefix alone does not prove that the rest
        // was sealed.
        EXPECT_FALSE(raw.contains(QLatin1String("key-")) || raw.contains(QLatin1String("old-clear"))) << k;
    }
    // A new form has to read the values from the file, so this shows that what was sealed can be
    // opened again.
    TFormZT_Option again;
    EXPECT_EQ(iniWidget<QLineEdit>(again, "Public", "AppKey")->text(), QStringLiteral("key-秘密-1"));
    EXPECT_EQ(iniWidget<QLineEdit>(again, "YB", "Password")->text(), QStringLiteral("old-clear"));
    core::LoadSystemSettings();
    EXPECT_EQ(Settings().ServiceAppKey, QStringLiteral("key-秘密-1"));
}

TEST_P(OptionsTest, PagesShownByTheSetsStartAndTheLogin)
{
    // The accounts page follows whether the set is started, and the GSP page follows the login,
    // with admin matched in any letter case. The four rows keep the two rules apart: a started set
    // with login zs shows accounts and hides GSP.
    const struct { bool started; const char *login; bool accounts; bool gsp; } cases[] = {
        {false, "admin", false, true}, {true, "ADMIN", true, true}, {true, "zs", true, false}, {false, "zs", false, false}};
    for (const auto &c : cases) {
        // Set before the form is built, as the pages are checked right after construction with no
        // further call.
        Settings().AccountSetEnabled = c.started;
        Session().LoginName = QString::fromLatin1(c.login);
        TFormZT_Option form;
        // The title is checked with the index, so a page moved to another place fails here and is
        // not tested under the wrong name.
        EXPECT_EQ(form.PageControl1->tabText(2), QStringLiteral("会计科目"));
        EXPECT_EQ(form.PageControl1->isTabVisible(2), c.accounts) << c.login << c.started;
        EXPECT_EQ(form.PageControl1->tabText(5), QStringLiteral("GSP"));
        EXPECT_EQ(form.PageControl1->isTabVisible(5), c.gsp) << c.login << c.started;
        EXPECT_EQ(form.PageControl1->currentIndex(), 0);
    }
}

TEST_P(OptionsTest, AfterTheDialogTheFrameFollowsTheSavedSettings)
{
    qputenv("LUMORA_HOME", programFolder().toUtf8());
    loginAs(QStringLiteral("0001"), QStringLiteral("01"), QStringLiteral("张三"), QStringLiteral("zs"));
    // The rights are a list of quoted menu codes. This one grants KC_DRSH and leaves out KC_DRYS,
    // which the last checks need.
    Session().MenuRights = QStringLiteral("'KC_DRSH'");
    Session().ProgramTitle = QStringLiteral("药店管理系统");
    TFormMain w;
    Settings().TransferNeedsReceipt = false;
    w.ApplyMenuRights();
    // The right alone does not enable the item: it stays off while transfers need no receipt.
    // Without this check, finding it enabled later would prove nothing.
    ASSERT_FALSE(w.ItemEnabled(QStringLiteral("KC_DRSH")));

    // Changes the table and the ini file behind the program's back, as a saved dialog would.
    // Nothing here reloads the settings, so AfterOptions has to read both again itself.
    main().execute(QStringLiteral("update GG_XTBL set DWMC=?, QR_DBD=?"), {QStringLiteral("新药房"), QStringLiteral("T")});
    ini().WriteString(QStringLiteral("YB"), QStringLiteral("InterfaceType"), QStringLiteral("东软"));
    AfterOptions(w);
    EXPECT_TRUE(w.ItemEnabled(QStringLiteral("KC_DRSH")));
    EXPECT_FALSE(w.ItemEnabled(QStringLiteral("KC_DRYS"))) << "rights stay as they were";
    // The last part of the title is the name just stored in DWMC, which shows that the title was
    // rebuilt as well.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("药店管理系统 Ver20.0609 － 新药房"));
    // The interface type picks which vendor's menu items are visible, so one item has to appear
    // and the other stay hidden.
    EXPECT_TRUE(w.MenuItem(QStringLiteral("YB_NeuSoft_Check"))->isVisible());
    EXPECT_FALSE(w.MenuItem(QStringLiteral("YB_Yinhai_Detail"))->isVisible());
}

LUMORA_INSTANTIATE_ENGINES(OptionsTest);

} // namespace
} // namespace lumora::shell
