#include "apps/celdor/program.h"

#include "core/session/settings.h"
#include "pos/menu.h"
#include "shell/commands.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace lumora::app {
namespace {

using lumora::testing::ScriptedResponder;

class PointOfSaleProgramTest : public core::testing::CoreTest
{
protected:
    void TearDown() override
    {
        for (const char *name : {"QT_XS", "FZ_XS"})
            shell::CommandRegistry::instance().unregister(QLatin1String(name));
        CoreTest::TearDown();
    }
};

// Key 1 of the menu reaches the real counter sale through what the program registers.
TEST_P(PointOfSaleProgramTest, KeyOneOpensTheCounterSale)
{
    loginAsAdmin();
    core::LoadSystemSettings();
    shell::RegisterCommands(PointOfSaleCommands());
    ASSERT_TRUE(shell::CommandRegistry::instance().isAvailable(QStringLiteral("QT_XS")));

    pos::TFormPosMain menu;
    QString caption;
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormXS_XSD_POS"), [&caption](QDialog &d) {
            caption = d.windowTitle();
            return int(QDialog::Rejected);
        });
        QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::KeypadModifier);
        QApplication::sendEvent(&menu, &one);
    }
    EXPECT_FALSE(caption.isEmpty());
}

LUMORA_INSTANTIATE_ENGINES(PointOfSaleProgramTest);

} // namespace
} // namespace lumora::app
