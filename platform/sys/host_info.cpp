/*
 * Answers questions about host names through Qt: this computer's name, the IPv4 addresses behind a
 * name, and whether a host setting points here.
 */
#include "platform/sys/host_info.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

namespace lumora::sys {

QString computerName()
{
    return QHostInfo::localHostName();
}

QStringList hostAddresses(const QString &name)
{
    QStringList result;
    const QHostInfo info = QHostInfo::fromName(name.trimmed());
    if (info.error() != QHostInfo::NoError)
        return result;
    for (const QHostAddress &address : info.addresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QString text = address.toString();
        if (!result.contains(text))
            result.append(text);
    }
    return result;
}

bool isThisComputer(const QString &host)
{
    QString name = host.trimmed();
    // IPv6 addresses may come in brackets, so [::1] is compared as ::1.
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty() || name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;

    const QHostAddress address(name);
    // The address is null when the text is a name and not a numeric address; the name checks
    // further down then decide.
    if (!address.isNull()) {
        if (address.isLoopback())
            return true;
        for (const QHostAddress &own : QNetworkInterface::allAddresses()) {
            // The tolerant comparison also matches an IPv4 address with its IPv4-mapped IPv6 form.
            if (own.isEqual(address, QHostAddress::TolerantConversion))
                return true;
        }
        // A numeric address that is not ours is final; it is not tried as a name.
        return false;
    }

    const QString computer = computerName();
    if (computer.isEmpty())
        return false;
    if (name.compare(computer, Qt::CaseInsensitive) == 0)
        return true;
    const QString domain = QHostInfo::localDomainName();
    return !domain.isEmpty()
        && name.compare(computer + QLatin1Char('.') + domain, Qt::CaseInsensitive) == 0;
}

} // namespace lumora::sys
