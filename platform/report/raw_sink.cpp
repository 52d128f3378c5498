/*
 * Delivers raw printer bytes to a device file, a plain file or a print queue. Each send returns
 * through failed or succeeded, which keeps the result and the optional error text in step. The
 * device sink turns the status of WriteDeviceFile into a message, while the other two write
 * through writeAll, the queue sink into a temporary file that it then hands to lp.
 */
#include "platform/report/raw_sink.h"

#include "platform/sys/launcher.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryFile>

namespace lumora::report {
namespace {

bool failed(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Clears the text so that a message from an earlier send does not outlive a success.
bool succeeded(QString *error)
{
    if (error)
        error->clear();
    return true;
}

// A device may take only part of the bytes, so the rest is offered again from done. A result of 0
// counts as failure, or the loop could spin; empty input succeeds without a write.
bool writeAll(QIODevice &device, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = device.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool DeviceSink::send(const QByteArray &bytes, QString *error)
{
    // Reset before the first return, so a timeout in an earlier send is not reported for this one.
    m_notAnswering = false;
    if (m_path.trimmed().isEmpty())
        return failed(error, QStringLiteral("未设置打印设备"));
    const devices::DeviceWriteResult r = devices::WriteDeviceFile(m_path, bytes, m_timeoutMs);
    switch (r.status) {
    case devices::DeviceWriteStatus::Written:
        return succeeded(error);
    case devices::DeviceWriteStatus::Missing:
        return failed(error, QStringLiteral("打印设备[%1]不存在").arg(m_path));
    case devices::DeviceWriteStatus::OpenFailed:
        return failed(error, QStringLiteral("无法打开打印设备[%1]：%2").arg(m_path, r.reason));
    case devices::DeviceWriteStatus::NotAnswering:
        m_notAnswering = true;
        return failed(error, QStringLiteral("打印设备[%1]没有响应").arg(m_path));
    case devices::DeviceWriteStatus::WriteFailed:
        break;
    }
    return failed(error, QStringLiteral("写入打印设备[%1]失败：%2").arg(m_path, r.reason));
}

bool FileSink::send(const QByteArray &bytes, QString *error)
{
    if (m_path.trimmed().isEmpty())
        return failed(error, QStringLiteral("未设置输出文件"));
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(error, QStringLiteral("无法写入文件[%1]：%2").arg(m_path, file.errorString()));
    if (!writeAll(file, bytes) || !file.commit())
        return failed(error, QStringLiteral("写入文件[%1]失败：%2").arg(m_path, file.errorString()));
    return succeeded(error);
}

QString CupsRawSink::target() const
{
    return m_queue.isEmpty() ? QStringLiteral("默认打印队列") : QStringLiteral("打印队列 %1").arg(m_queue);
}

bool CupsRawSink::send(const QByteArray &bytes, QString *error)
{
    // lp copies the file into the spooler before it exits, so the file can go afterwards.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/lumora-raw-XXXXXX.bin"));
    // The flush matters because lp is a separate process reading the file by name and would miss
    // bytes still buffered here.
    if (!file.open() || !writeAll(file, bytes) || !file.flush())
        return failed(error, QStringLiteral("无法写入临时文件：%1").arg(file.errorString()));
    // Closing keeps the file on disk; QTemporaryFile removes it when send returns, so the object
    // must outlive the lp run.
    file.close();

    QStringList args;
    if (!m_queue.isEmpty())
        args << QStringLiteral("-d") << m_queue;
    args << QStringLiteral("-o") << QStringLiteral("raw") << file.fileName();
    QString output;
    QString why;
    const int code = sys::runAndWait(m_lp, args, m_timeoutMs, &output, &why);
    if (code != 0) {
        const QString reason = why.trimmed().isEmpty() ? QStringLiteral("lp 退出码 %1").arg(code) : why.trimmed();
        return failed(error, QStringLiteral("发送到%1失败：%2").arg(target(), reason));
    }
    return succeeded(error);
}

} // namespace lumora::report
