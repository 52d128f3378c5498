#include "platform/ui/messages.h"

#include <QApplication>
#include <gtest/gtest.h>

// Test executables need a QApplication for widgets and message boxes (offscreen platform).
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lumora::ui::installScreenPrompter();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
