/*
 * Builds the texts of the exchange's refusals and holds two small rules of an export: which target
 * is acceptable and how many headers go out. CheckExportTarget looks at the folder that would hold
 * the file, not at the file itself, and creates nothing.
 */
#include "exchange/actions.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace lumora::exchange {

QString EmptyExportPathMessage()
{
    return QStringLiteral("[导出数据文件]还没有填写！");
}

QString MissingExportFolderMessage(const QString &dir)
{
    return QStringLiteral("导出数据文件位置[") + dir + QStringLiteral("]不存在。请重新设置！");
}

QString EmptyReceivePathMessage()
{
    return QStringLiteral("[接收数据文件]还没有填写！");
}

QString MissingReceiveFileMessage()
{
    return QStringLiteral("[接收数据文件]不存在。请重新设置！");
}

QString NoDepartmentDownloadMessage(const QString &displayName)
{
    return QStringLiteral("您没有任何部门的数据权限，不能下载[") + displayName + QStringLiteral("]！");
}

QString ChangedRepeatsClosingMessage()
{
    return QStringLiteral("接收完成，部分单据未重新接收，请查看接收信息！");
}

void CheckExportTarget(const QString &path, const QByteArray &key)
{
    if (path.trimmed().isEmpty())
        throw ExchangeError(EmptyExportPathMessage());
    const QString dir = QFileInfo(path).absolutePath();
    if (!QFileInfo(dir).isDir())
        throw ExchangeError(MissingExportFolderMessage(QDir::toNativeSeparators(dir)));
    if (key.isEmpty())
        throw ExchangeError(NoExchangeKeyMessage());
}

int HeadersToExport(double fraction, int count)
{
    // Negated on purpose: a NaN fraction fails the comparison too and so takes all headers.
    if (!(fraction < 1))
        return count;
    const int n = static_cast<int>(std::trunc(fraction * count));
    // With 5 headers, 0.5 gives 2 (2.5 truncated), while 0.1 gives 0 and therefore all 5; a
    // negative result also falls back to all.
    return n > 0 ? n : count;
}

QString StoreFile::label() const
{
    return code + QLatin1Char('-') + name.trimmed();
}

} // namespace lumora::exchange
