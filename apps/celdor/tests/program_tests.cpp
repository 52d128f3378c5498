#include "apps/celdor/program.h"

#include "core/session/settings.h"
#include "platform/sys/secrets.h"
#include "pos/menu.h"
#include "retail/counter/counter_form.h"
#include "retail/counter/counter_slip.h"
#include "retail/shift/shift_handover_form.h"
#include "shell/main/commands.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMenu>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

namespace lumora::app {
namespace {

using lumora::testing::ScriptedResponder;

class PointOfSaleProgramTest : public core::testing::CoreTest
{
protected:
    void TearDown() override
    {
        for (const char *name : {"QT_XS", "FZ_XS", "QT_JB", "FZ_JB", "QT_XSMX", "QT_SCXZ"})
            shell::CommandRegistry::instance().unregister(QLatin1String(name));
        CoreTest::TearDown();
    }
};

// The point of sale offers the counter's windows alone; the modules below it give it their kinds
// and the split slip, not their menu windows.
TEST(PointOfSaleCommands, TheCounterWindowsAloneOnceEach)
{
    QStringList got;
    for (const core::FormCommand &c : PointOfSaleCommands())
        got << c.command;
    EXPECT_EQ(got.join(u' ').toStdString(), "FZ_XS QT_XS FZ_TH QT_TH FZ_JB QT_JB QT_XSMX FZ_YCSF FZ_BDCF QT_HYGL QT_SCXZ");
}

// Key 1 of the menu reaches the real counter sale through what the program registers. The
// administrator has no department of his own: the new slip presets the first one he may sell
// from, as the back office's counter does, so the first scan needs no department chosen.
TEST_P(PointOfSaleProgramTest, KeyOneOpensTheCounterSaleWithTheOperatorsDepartment)
{
    loginAsAdmin();
    core::Session().OperatorDept.clear();
    core::LoadSystemSettings();
    shell::RegisterCommands(PointOfSaleCommands());
    ASSERT_TRUE(shell::CommandRegistry::instance().isAvailable(QStringLiteral("QT_XS")));

    pos::TFormPosMain menu;
    QString caption, department, shown;
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormXS_XSD_POS"), [&](QDialog &d) {
            auto &counter = dynamic_cast<retail::TFormXS_XSD_POS &>(d);
            caption = d.windowTitle();
            d.show();
            department = counter.Slip().header().FieldByName(QStringLiteral("BMBM")).AsString();
            shown = counter.DBLookupComboboxEh_BM->currentText().trimmed();
            return int(QDialog::Rejected);
        });
        QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::KeypadModifier);
        QApplication::sendEvent(&menu, &one);
    }
    EXPECT_FALSE(caption.isEmpty());
    EXPECT_EQ(department, QStringLiteral("01"));
    EXPECT_EQ(shown, QStringLiteral("总部"));
    EXPECT_EQ(core::Session().OperatorDept, QStringLiteral("01"));
}

// Key 3 opens the handover. An incoming cashier who cannot sell at the counter is refused before
// anything is handed over; one who can takes over, the status line names them, and key 1 opens
// the counter for them.
TEST_P(PointOfSaleProgramTest, KeyThreeHandsOverOnlyToACashierWhoCanSellAndTheStatusLineNamesThem)
{
    loginAsAdmin();
    core::LoadSystemSettings();
    insert(QStringLiteral("BM_YG"), {{"BM", "0007"}, {"ID", "0007"}, {"MC", QStringLiteral("李强")}, {"DLMC", "lq"},
                                     {"MM", sys::hashPassword(QStringLiteral("77"))}, {"QY_FLAG", "T"},
                                     {"QX_CD", "'QT_JB','QT_XSMX'"}, {"QX_DJ", "'XSD1','XSD2','XSD6'"}});
    shell::RegisterCommands(PointOfSaleCommands());
    ASSERT_TRUE(shell::CommandRegistry::instance().isAvailable(QStringLiteral("QT_JB")));

    pos::TFormPosMain menu;
    const QString computer = menu.StatusPanel(2)->text();
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormXS_JBD"), [this, &responder](QDialog &d) {
            auto &form = dynamic_cast<retail::TFormXS_JBD &>(d);
            form.DBLookupComboboxEh_GBR->setCurrentIndex(form.DBLookupComboboxEh_GBR->findData(QStringLiteral("0007")));
            form.Edit_MM->setText(QStringLiteral("77"));
            responder.expectMessage(QStringLiteral("接班人[李强]没有[前台销售]权，不能接班！"), ui::Answer::Ok);
            form.btJBClick();
            EXPECT_FALSE(form.Confirmed());
            main().execute(QStringLiteral("update BM_YG set QX_CD=? where BM='0007'"),
                           {QStringLiteral("'QT_XS','QT_JB','QT_XSMX'")});
            responder.expectMessage(QStringLiteral("您确信要交班吗？"), ui::Answer::Yes);
            responder.expectMessage(QStringLiteral("交(接)班成功！"), ui::Answer::Ok);
            form.btJBClick();
            static_cast<QDialog &>(form).done(QDialog::Rejected);
            return form.result();
        });
        QKeyEvent three(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier);
        QApplication::sendEvent(&menu, &three);
    }
    EXPECT_EQ(core::Session().OperatorCode, QStringLiteral("0007"));
    EXPECT_EQ(menu.StatusPanel(0)->text(), QStringLiteral("收银员：李强"));
    EXPECT_EQ(menu.StatusPanel(1)->text(), QStringLiteral("李强"));
    EXPECT_EQ(menu.StatusPanel(2)->text(), computer);

    ScriptedResponder responder;
    bool opened = false;
    responder.expectDialog(QStringLiteral("TFormXS_XSD_POS"), [&opened](QDialog &) {
        opened = true;
        return int(QDialog::Rejected);
    });
    QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier);
    QApplication::sendEvent(&menu, &one);
    EXPECT_TRUE(opened);
}

// Key 4 pops up its two lists under the mouse; the one chosen opens, none chosen opens nothing.
TEST_P(PointOfSaleProgramTest, KeyFourPopsUpTheShiftLists)
{
    loginAsAdmin();
    core::LoadSystemSettings();
    shell::RegisterCommands(PointOfSaleCommands());
    ASSERT_TRUE(shell::CommandRegistry::instance().isAvailable(QStringLiteral("QT_XSMX")));

    pos::TFormPosMain menu;
    struct Case
    {
        Qt::Key key;
        const char *window; // nullptr: the pop-up is closed
    };
    for (const Case &c : {Case{Qt::Key_D, "TFormXS202"}, Case{Qt::Key_S, "TFormXS203"}, Case{Qt::Key_Escape, nullptr}}) {
        QStringList entries;
        // The pop-up runs its own loop: answer it from inside.
        QTimer::singleShot(0, [&entries, c] {
            QMenu *popup = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible())
                    popup = m;
            ASSERT_NE(popup, nullptr);
            for (const QAction *a : popup->actions())
                entries << a->text();
            // A mnemonic is matched on the key's text.
            const QString text = c.key == Qt::Key_Escape ? QString() : QKeySequence(c.key).toString().toLower();
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, text);
            QApplication::sendEvent(popup, &press);
        });
        ScriptedResponder responder;
        if (c.window)
            responder.expectDialog(QLatin1String(c.window), [](QDialog &) { return int(QDialog::Rejected); });
        QKeyEvent four(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier);
        QApplication::sendEvent(&menu, &four);
        EXPECT_EQ(entries, QStringList({QStringLiteral("单据明细表(&D)"), QStringLiteral("药品明细表(&S)")}));
        EXPECT_EQ(responder.prompts().size(), c.window ? 1 : 0);
    }
}

// Key 7 on a store set opens the upload and download; a head-office set is still refused.
TEST_P(PointOfSaleProgramTest, KeySevenOpensTheUploadAndDownloadOnAStoreSet)
{
    loginAsAdmin();
    core::LoadSystemSettings();
    core::Session().AccountSetKind = 1;
    shell::RegisterCommands(PointOfSaleCommands());
    ASSERT_TRUE(shell::CommandRegistry::instance().isAvailable(QStringLiteral("QT_SCXZ")));

    pos::TFormPosMain menu;
    QString caption;
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormZT_Up_DownData"), [&caption](QDialog &d) {
            caption = d.windowTitle();
            return int(QDialog::Rejected);
        });
        QKeyEvent seven(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier);
        QApplication::sendEvent(&menu, &seven);
    }
    EXPECT_EQ(caption, QStringLiteral("门店上传.下载数据"));
}

LUMORA_INSTANTIATE_ENGINES(PointOfSaleProgramTest);

} // namespace
} // namespace lumora::app
