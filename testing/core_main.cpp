#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests of what needs no widget run under a QCoreApplication, so they link no Qt Widgets.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
