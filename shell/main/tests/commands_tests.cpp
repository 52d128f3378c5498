/*
 * Checks that the command tables agree with each other and with the navigator's HTML pages. Menu
 * items are the centre: navigator links, tool buttons, shortcuts and reminders must each lead to
 * an item that can run, and the pages and the link table are compared in both directions. The
 * remaining tests pin down single rules by example: parsing of link addresses, exemption from the
 * rights test, instance slots, the commands the shell registers and the block inserted into a
 * page.
 */
#include "shell/main/commands.h"
#include "shell/main/navigator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace lumora::shell {
namespace {

QString name(const char *n)
{
    return QString::fromLatin1(n);
}

// A command reachable from elsewhere must be a menu item with something to run.
void expectRunnable(const QString &command)
{
    // A failed ASSERT leaves only this helper, not the calling test. It keeps a null item from
    // being dereferenced, and the caller's loop goes on with the next command.
    const MenuItemDef *item = CommandRegistry::find(command);
    ASSERT_NE(item, nullptr) << command.toStdString();
    EXPECT_NE(item->kind, CommandKind::Menu) << command.toStdString();
    EXPECT_NE(item->kind, CommandKind::NoCommand) << command.toStdString();
}

TEST(CommandRegistryTest, ItemNamesAreUniqueAndParentsExist)
{
    QSet<QString> seen;
    for (const MenuItemDef &item : CommandRegistry::items()) {
        EXPECT_FALSE(seen.contains(name(item.name))) << item.name;
        seen.insert(name(item.name));
        // An empty parent marks a top-level item, which has nothing to look up. Any other parent
        // must exist and be a menu, not a command.
        if (*item.parent) {
            const MenuItemDef *parent = CommandRegistry::find(name(item.parent));
            ASSERT_NE(parent, nullptr) << item.name;
            EXPECT_EQ(parent->kind, CommandKind::Menu) << item.name;
        }
        // Items that open a window have to name its class; for the other kinds the name is not
        // checked.
        if (item.kind == CommandKind::Mdi || item.kind == CommandKind::Modal) {
            EXPECT_STRNE(item.formClass, "") << item.name;
        }
    }
}

TEST(CommandRegistryTest, EveryWayInResolvesToARegisteredCommand)
{
    // The exact count makes a lost or added row fail even when the rows left are valid, so it has
    // to change together with the table.
    EXPECT_EQ(CommandRegistry::navigatorLinks().size(), 158);
    for (const NavigatorLink &link : CommandRegistry::navigatorLinks())
        expectRunnable(name(link.command));
    EXPECT_EQ(CommandRegistry::toolButtons().size(), 14);
    for (const ToolButtonDef &button : CommandRegistry::toolButtons())
        expectRunnable(name(button.command));
    for (const ShortcutDef &shortcut : CommandRegistry::shortcuts())
        expectRunnable(name(shortcut.command));
    for (const char *reminder : {"Help_OperationGuide", "FZ_Remind", "GSP_YHJH", "GSP_YHJL", "GSP_JCJH", "GSP_JCJL"})
        expectRunnable(name(reminder));
}

TEST(CommandRegistryTest, NavigatorPagesLinkOnlyKnownCodesAndCoverTheTable)
{
    const QDir dir(QStringLiteral(LUMORA_NAVIGATOR_DIR));
    // Captures the address from "ShowForm" up to the closing quote; LinkCode then turns it into
    // the number.
    const QRegularExpression showForm(QStringLiteral("href=\"(ShowForm[^\"]*)\""));
    QSet<int> onPages;
    for (const QString &file : dir.entryList({QStringLiteral("*.htm")})) {
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        const QString html = QString::fromUtf8(f.readAll());
        for (auto it = showForm.globalMatch(html); it.hasNext();) {
            const int code = TFormNavigator::LinkCode(it.next().captured(1));
            EXPECT_FALSE(CommandRegistry::commandForNavigatorCode(code).isEmpty()) << file.toStdString() << code;
            onPages.insert(code);
        }
    }
    // The opposite direction: a code in the table that no page links to fails as well. Without it,
    // a link dropped from a page would go unnoticed.
    for (const NavigatorLink &link : CommandRegistry::navigatorLinks()) {
        if (link.code != 999) { // added by the program, not on the pages
            EXPECT_TRUE(onPages.contains(link.code)) << link.code;
        }
    }
    EXPECT_FALSE(onPages.contains(999));
}

TEST(CommandRegistryTest, LinkCodesAndRightsExemptions)
{
    // Any path before "ShowForm" is ignored and leading zeros drop out, so ShowForm0100 gives 100.
    // Three digits or letters give 0, which stands for no code.
    const struct { const char *address; int code; } cases[] = {
        {"ShowForm1203", 1203}, {"file:///x/ShowForm0100", 100}, {"ShowForm203", 0}, {"ShowFormabcd", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(TFormNavigator::LinkCode(name(c.address)), c.code) << c.address;
    EXPECT_EQ(CommandRegistry::commandForNavigatorCode(1203), QStringLiteral("CG_RKD"));
    EXPECT_EQ(CommandRegistry::commandForNavigatorCode(4805), QStringLiteral("JS_YSYFKFXB"));
    // A code without a link gives an empty command, not a neighbouring one: 1203 is known and 1204
    // is not.
    EXPECT_TRUE(CommandRegistry::commandForNavigatorCode(1204).isEmpty());

    for (const char *free : {"Help_Help", "XT_ReLogin", "FZ_LOG", "FZ_JSQ", "XT_PrinterSetup", "TB_Exit"})
        EXPECT_FALSE(CommandRegistry::needsRightsTest(name(free))) << free;
    for (const char *tested : {"CG_RKD", "XT_LockScreen", "XT_Backup", "FZ_Remind"})
        EXPECT_TRUE(CommandRegistry::needsRightsTest(name(tested))) << tested;
}

TEST(CommandRegistryTest, InstanceSlotsAreTheClassExceptPerItemWindows)
{
    // CG_RKD takes its slot from its form class, while SP_DHD and ZQ_HWBH keep a slot under their
    // own item names.
    EXPECT_EQ(CommandRegistry::instanceKey(QStringLiteral("CG_RKD")), QStringLiteral("TFormCG_RKD"));
    EXPECT_EQ(CommandRegistry::instanceKey(QStringLiteral("SP_DHD")), QStringLiteral("SP_DHD"));
    EXPECT_EQ(CommandRegistry::instanceKey(QStringLiteral("ZQ_HWBH")), QStringLiteral("ZQ_HWBH"));
    EXPECT_EQ(CommandRegistry::shortcutOf(QStringLiteral("CG_RKD")), QKeyCombination(Qt::CTRL | Qt::ALT | Qt::Key_R));
}

TEST(CommandRegistryTest, ShellCommandsThatExistAreAvailable)
{
    // The registry is one shared instance, so what is registered here stays for the tests that run
    // later in the same process.
    RegisterShellCommands();
    const CommandRegistry &r = CommandRegistry::instance();
    for (const char *available : {"XT_UpdateDB", "XT_DJGS", "XT_BBGS", "GSP_Printformat", "XT_PrinterSetup", "TB_Exit",
                                  "XT_ReLogin", "XT_ChangeZT", "XT_ChangePass", "XT_LockScreen",
                                  "XT_Option", "XT_Backup", "XT_Restore", "ZT_Clear", "FZ_LOG", "FZ_FXQ", "FZ_MSG",
                                  "Help_About", "Help_Rjyl", "Help_OperationGuide", "XT_InOut"})
        EXPECT_TRUE(r.isAvailable(name(available))) << available;
    // These items are in the menu, but RegisterShellCommands gives them nothing to run.
    // Registering them in the same process before this test would make it fail.
    for (const char *later : {"CG_THD", "XT_JZ", "SP_DHD"})
        EXPECT_FALSE(r.isAvailable(name(later))) << later;
}

TEST(NavigatorTest, BulkMessageBlockGoesIntoItsElementOnly)
{
    // The old content goes, while the closing tag and the text after it stay. The inserted link
    // has code 999, the one the page test leaves out.
    const QString filled = TFormNavigator::FillOnlineWaitor(
        QStringLiteral("<p>a</p><div id=\"onlineWaitor\" style=\"width:142px\">old</div><p>b</p>"));
    EXPECT_TRUE(filled.contains(QStringLiteral("<a href='ShowForm0999'>&lt;&lt;短信群发&gt;&gt;</a>")));
    EXPECT_FALSE(filled.contains(QStringLiteral("old")));
    EXPECT_TRUE(filled.endsWith(QStringLiteral("</div><p>b</p>")));
    // A page without the element comes back unchanged.
    const QString without = QStringLiteral("<p>no block here</p>");
    EXPECT_EQ(TFormNavigator::FillOnlineWaitor(without), without);
}

} // namespace
} // namespace lumora::shell
