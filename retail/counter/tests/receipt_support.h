#pragma once

#include "core/dm.h"
#include "core/printing/print_format.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "testing/account_set.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumora::retail::testing {

// A counter receipt as it ships: the sale's, or the return's with its name.
inline QString ShippedCounterReceipt(const QString &name = QStringLiteral("零售出库单"))
{
    return QFileInfo(::lumora::testing::shareDataFolder())
        .dir()
        .filePath(QStringLiteral("PrintFormatDJ/%1/%1.qtf").arg(name));
}

// The account set holds the shipped receipt as a fresh set does (the program folder seeded with it,
// the global format stored), and LPT1 is a plain file: the counter then prints offscreen, without a
// printer or a dialog. Returns the file the receipts go to; false in `ok` when a step failed.
inline QString ShipCounterReceipt(db::Connection &accountSet, bool *ok = nullptr,
                                  const QString &name = QStringLiteral("零售出库单"))
{
    const QString folder = core::PrintFamilyFolder(core::PrintFamily::DJ) + name;
    const QString copy = folder + QLatin1Char('/') + name + QStringLiteral(".qtf");
    bool done = QDir().mkpath(folder) && (QFileInfo::exists(copy) || QFile::copy(ShippedCounterReceipt(name), copy))
        && core::StoreShippedPrintFormats(accountSet) >= 1;
    const QString port = QDir::cleanPath(core::PrintFamilyFolder(core::PrintFamily::DJ) + QStringLiteral("../receipt-port"));
    QFile file(port);
    done = done && file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("LPT1"), port);
    if (ok)
        *ok = done;
    return port;
}

} // namespace lumora::retail::testing
