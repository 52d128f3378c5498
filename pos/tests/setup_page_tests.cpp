/*
 * Drives the counter's setup page through its own widgets and compares three places with one
 * another: the screen, the Settings() in memory and Default.ini on disk. The tests prepare the ini
 * file or the settings first and build the page afterwards, since the page is expected to show
 * what it finds at that moment. Saving must write the screen to the file, closing must load the
 * settings from the file again, and the drawer test must use the screen's values without touching
 * the file.
 */
#include "pos/setup_page.h"

#include "core/session/settings.h"
#include "platform/ini/ini_file.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lumora::pos {
namespace {

using lumora::testing::ScriptedResponder;
using ui::Answer;

// A file that cannot be opened gives the text "missing" instead of an empty array, so an absent
// file never compares equal to an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

// Signs in as administrator and replaces the settlement methods with three known rows before each
// test.
class SetupPageTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // The rows go in as 02, 01, 03 with 03 switched off, so a list that is unsorted or
        // unfiltered differs from the expected 01, 02.
        main().execute(QStringLiteral("delete from BM_JSFS"));
        for (const auto &[bm, mc, enabled] : {std::tuple{"02", "银行卡", "T"}, std::tuple{"01", "现金", "T"},
                                              std::tuple{"03", "支票", "F"}})
            insert(QStringLiteral("BM_JSFS"), {{QStringLiteral("BM"), QLatin1String(bm)}, {QStringLiteral("MC"), QString::fromUtf8(mc)},
                                               {QStringLiteral("QY_FLAG"), QLatin1String(enabled)}});
    }
    // The program's own open ini object; the tests write through it so that the page and the
    // settings loader see the change.
    ini::IniFile &ini() { return *core::FormDM->DefaultIni; }
    QString iniPath() const { return programFolder() + QStringLiteral("/Default.ini"); }
};

TEST_P(SetupPageTest, SwitchesShowTheirDefaultsOrTheirSection)
{
    // With no POS section, the page has to fall back on its defaults: DH on, the other four off.
    ini().EraseSection(QStringLiteral("POS"));
    {
        TFormSetupPosCS page;
        EXPECT_TRUE(page.CheckBox_DH->isChecked());
        for (QCheckBox *box : {page.CheckBox_QX, page.CheckBox_DY, page.CheckBox_LJ, page.CheckBox_BX})
            EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    }
    // Each value is the opposite of its default, so a page that ignored the section would fail. QX
    // stays unwritten and must still show its default.
    ini().WriteString(QStringLiteral("POS"), QStringLiteral("DH"), QStringLiteral("0"));
    ini().WriteString(QStringLiteral("POS"), QStringLiteral("LJ"), QStringLiteral("1"));
    TFormSetupPosCS page;
    EXPECT_FALSE(page.CheckBox_DH->isChecked());
    EXPECT_TRUE(page.CheckBox_LJ->isChecked());
    EXPECT_FALSE(page.CheckBox_QX->isChecked());
}

TEST_P(SetupPageTest, SaveWritesWhatIsOnScreenInItsOrder)
{
    // The sections start empty, so the key order read back further down is the order in which
    // saving wrote them, not one left from before.
    for (const char *section : {"Public", "POS", "YB"})
        ini().EraseSection(QLatin1String(section));
    // Set before the page is built, because the expectations below are about what it picks up at
    // that point.
    core::Settings().DefaultSettlement = QStringLiteral("02");
    core::Settings().YbInterfaceType = QStringLiteral("东软");
    core::Settings().DrawerPort = QStringLiteral("COM2");

    TFormSetupPosCS page;
    page.show();
    // Enabled methods only, by code; the chosen one's name beside the box.
    ASSERT_EQ(page.DBLookupComboboxEh_JSFS->count(), 2);
    EXPECT_EQ(page.DBLookupComboboxEh_JSFS->itemText(0), QStringLiteral("01"));
    EXPECT_EQ(page.DBLookupComboboxEh_JSFS->currentText(), QStringLiteral("02"));
    EXPECT_EQ(page.StaticText_JSFS->text(), QStringLiteral("银行卡"));
    // Index 0 is code 01, the first in code order, so the name beside the box must change with it.
    page.DBLookupComboboxEh_JSFS->setCurrentIndex(0);
    EXPECT_EQ(page.StaticText_JSFS->text(), QStringLiteral("现金"));
    // A vendor outside the page's list is shown and kept.
    EXPECT_EQ(page.ComboBox_YB->currentText(), QStringLiteral("东软"));
    EXPECT_EQ(page.ComboBox_QXFS->currentText(), QStringLiteral("COM2"));
    EXPECT_EQ(page.ComboBox_QXBTL->currentText(), QStringLiteral("9600"));
    EXPECT_TRUE(page.ComboBox_SRF->isEditable());

    page.ComboBox_SRF->setEditText(QStringLiteral("fcitx5"));
    page.ComboBox_QXFS->setCurrentText(QStringLiteral("LPT2"));
    // Index 2 is the entry whose text starts with "03:", as the saved value below shows.
    page.ComboBox_QXSTR->setCurrentIndex(2);
    page.ComboBox_GXType->setCurrentText(QStringLiteral("LANPOS IC-851"));
    page.ComboBox_GXPort->setEditText(QStringLiteral("COM9")); // typed, not listed
    page.ComboBox_CardPort->setEditText(QString());
    page.CheckBox_DH->setChecked(false);
    page.CheckBox_BX->setChecked(true);
    {
        // The responder lives just for the save, so its one expected message belongs to this
        // click.
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        page.BitBtn1Click();
    }
    EXPECT_TRUE(page.isVisible());

    // A new reader on the path checks what reached the disk, independent of the ini object the
    // page works with.
    ini::IniFile written(iniPath());
    EXPECT_EQ(written.ReadSection(QStringLiteral("Public")),
              QStringList({"SRF", "QXFS", "QXBTL", "QXSTR", "GXType", "GXPort", "CardType", "CardPort", "JSFS"}));
    EXPECT_EQ(written.ReadSection(QStringLiteral("POS")), QStringList({"DH", "QX", "DY", "LJ", "BX"}));
    const std::pair<const char *, const char *> values[] = {
        {"SRF", "fcitx5"},  {"QXFS", "LPT2"},   {"QXBTL", "9600"}, {"QXSTR", "03:Chr(27)+'p'+Chr(0)+Chr(5)+Chr(255)"},
        {"GXType", "LANPOS IC-851"}, {"GXPort", "COM9"}, {"CardPort", ""}, {"JSFS", "01"},
    };
    for (const auto &[key, value] : values)
        EXPECT_EQ(written.ReadString(QStringLiteral("Public"), QLatin1String(key), QStringLiteral("<none>")),
                  QString::fromUtf8(value))
            << key;
    // The vendor was in the settings alone, since the YB section had been erased, so this value
    // proves that saving wrote it.
    EXPECT_EQ(written.ReadString(QStringLiteral("YB"), QStringLiteral("InterfaceType")), QStringLiteral("东软"));
    EXPECT_EQ(written.ReadString(QStringLiteral("POS"), QStringLiteral("DH")), QStringLiteral("0"));
    EXPECT_EQ(written.ReadString(QStringLiteral("POS"), QStringLiteral("BX")), QStringLiteral("1"));

    // Closing loads what was saved.
    page.BitBtn2->click();
    EXPECT_EQ(core::Settings().DrawerPort, QStringLiteral("LPT2"));
    EXPECT_EQ(core::Settings().DisplayPort, QStringLiteral("COM9"));
    EXPECT_EQ(core::Settings().DefaultSettlement, QStringLiteral("01"));
}

TEST_P(SetupPageTest, DrawerTestUsesTheScreenAndLeavesDefaultIniAlone)
{
    // A plain file plays the printer port: the Public key LPT2 maps the port name to this path,
    // and the bytes sent can be read back.
    const QString device = programFolder() + QStringLiteral("/lpt2");
    // The temporary QFile creates the file empty and closes it at the end of the statement.
    QFile(device).open(QIODevice::WriteOnly);
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("LPT2"), device);
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("QXFS"), QStringLiteral("LPT1"));
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("QXSTR"), QStringLiteral("01:chr(27)+'p'+chr(7)"));
    // Loads LPT1 and code 01 into the settings, so that the screen values chosen below differ from
    // the stored ones.
    core::LoadSystemSettings();
    // Taken after the last setup write, so any later difference comes from the page.
    const QByteArray before = fileBytes(iniPath());

    TFormSetupPosCS page;
    page.show();
    page.ComboBox_QXFS->setEditText(QStringLiteral("LPT2"));
    page.ComboBox_QXSTR->setCurrentIndex(2);
    page.BitBtn_Test->click();
    // Entry 03 is Chr(27), 'p', Chr(0), Chr(5), Chr(255), which gives the bytes 1b 70 00 05 ff.
    // The stored code 01 would have ended in 07 after 'p'.
    EXPECT_EQ(fileBytes(device), QByteArray::fromHex("1b700005ff"));
    // Testing puts the screen's port into the settings in memory, although nothing has been saved.
    EXPECT_EQ(core::Settings().DrawerPort, QStringLiteral("LPT2"));

    // A port that cannot be opened is the drawer's own message.
    page.ComboBox_QXFS->setEditText(QStringLiteral("LPT3"));
    {
        ScriptedResponder responder;
        // Matched by its opening words, because the reason that follows depends on the system.
        responder.expectMessage(QStringLiteral("弹出钱箱失败！原因："), Answer::Ok, lumora::testing::MatchMode::Contains);
        page.BitBtn_Test->click();
    }
    page.close();
    // The file is unchanged byte for byte, and closing has put its LPT1 and code 01 back over the
    // values used for testing.
    EXPECT_EQ(fileBytes(iniPath()), before);
    EXPECT_EQ(core::Settings().DrawerPort, QStringLiteral("LPT1"));
    EXPECT_EQ(core::Settings().DrawerCode, QStringLiteral("01:chr(27)+'p'+chr(7)"));
}

// Without this the tests above would be compiled but not run.
LUMORA_INSTANTIATE_ENGINES(SetupPageTest);

} // namespace
} // namespace lumora::pos
