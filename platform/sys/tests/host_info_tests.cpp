/*
 * Checks which host names and addresses count as this computer and that host lookup yields IPv4
 * addresses only. Fixed cases cover loopback forms and foreign hosts, while the machine's real
 * interfaces supply the rest. The lookup test relies on the system resolving "localhost" to
 * 127.0.0.1.
 */
#include "platform/sys/host_info.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkInterface>

namespace lumora::sys {
namespace {

TEST(HostInfoTest, IsThisComputer)
{
    const QString name = computerName();
    // Later cases are built from this name; an empty one would merely repeat the empty-host case.
    ASSERT_FALSE(name.isEmpty());
    // The foreign hosts use the reserved ".invalid" ending and address ranges set aside for
    // documentation, so no real machine should match them.
    const struct
    {
        QString host;
        bool expected;
    } cases[] = {
        {QStringLiteral("127.0.0.1"), true},
        {QStringLiteral("127.0.1.1"), true},
        {QStringLiteral("::1"), true},
        {QStringLiteral("[::1]"), true},
        {QStringLiteral("::ffff:127.0.0.1"), true},
        {QStringLiteral("localhost"), true},
        {QStringLiteral(" LocalHost "), true},
        {QString(), true},
        {name.toUpper(), true},
        {name.toLower(), true},
        {QStringLiteral("db-server.elsewhere.invalid"), false},
        {name + QStringLiteral("-other"), false},
        {QStringLiteral("192.0.2.10"), false},
        {QStringLiteral("2001:db8::10"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        EXPECT_EQ(isThisComputer(c.host), c.expected);
    }
}

TEST(HostInfoTest, OwnInterfaceAddressesAreThisComputer)
{
    // Counts the addresses tried, so a machine with loopback alone reports a skip instead of
    // passing without a check.
    int checked = 0;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback())
            continue;
        SCOPED_TRACE(address.toString().toStdString());
        EXPECT_TRUE(isThisComputer(address.toString()));
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "no network interface besides loopback";
}

TEST(HostInfoTest, HostAddressesAreIPv4Only)
{
    EXPECT_EQ(hostAddresses(QStringLiteral("127.0.0.1")), QStringList{QStringLiteral("127.0.0.1")});
    const QStringList local = hostAddresses(QStringLiteral("localhost"));
    EXPECT_TRUE(local.contains(QStringLiteral("127.0.0.1"))) << local.join(',').toStdString();
    for (const QString &address : local)
        EXPECT_EQ(QHostAddress(address).protocol(), QAbstractSocket::IPv4Protocol) << address.toStdString();
    // removeDuplicates edits the list and returns how many entries it dropped, so 0 means there
    // were no repeats.
    QStringList unique = local;
    EXPECT_EQ(unique.removeDuplicates(), 0);
    EXPECT_TRUE(hostAddresses(QStringLiteral("no-such-host.invalid")).isEmpty());
}

} // namespace
} // namespace lumora::sys
