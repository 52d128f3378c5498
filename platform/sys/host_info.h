#pragma once

#include <QString>
#include <QStringList>

namespace lumora::sys {

// This computer's host name.
QString computerName();

// The IPv4 addresses a host name resolves to, in the resolver's order, without repeats.
// Blocks while the name is looked up; empty when it cannot be resolved.
QStringList hostAddresses(const QString &name);

// Whether a server host names this computer: empty (the local socket), "localhost", a loopback
// address, this computer's name (alone or with its domain) or one of its own addresses.
// Names compare case-insensitively. No name service is asked.
bool isThisComputer(const QString &host);

} // namespace lumora::sys
