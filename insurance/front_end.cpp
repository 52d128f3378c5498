/*
 * Runs blocking vendor calls on one worker thread while the calling thread sits in a local event
 * loop, so windows still repaint but take no input. run() posts the call to the worker; its return
 * is posted back to finished(), which ends the loop, or runs the late handler when the wait has
 * already ended. The busy flag spans from the post to finished(), not just the wait, so at most
 * one call is in flight. Loading the library and looking up entries stay on the caller's side.
 */
#include "insurance/front_end.h"

#include "core/session/data_module.h"
#include "platform/sys/program_folder.h"
#include "platform/text/gbk.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLibrary>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace lumora::insurance {

namespace {

const QString kSection = QStringLiteral("YB");

} // namespace

// What the front end's thread shares with the owner: the owner may be gone when a call returns.
struct FrontEnd::Shared
{
    QMutex mutex;
    FrontEnd *owner = nullptr;
};

// One call, seen from the user-interface thread only.
struct FrontEnd::Pending
{
    QEventLoop *loop = nullptr; // set while the caller waits
    bool answered = false;
    std::function<void()> late;
};

FrontEnd::FrontEnd(const QString &key, const QString &fallback, QObject *parent)
    : QObject(parent), m_key(key), m_fallback(fallback), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

FrontEnd::~FrontEnd()
{
    {
        // The worker posts to the owner under this same mutex, so it has either posted before this
        // point, and the posting dies with the object, or it sees null and posts nothing.
        QMutexLocker lock(&m_shared->mutex);
        m_shared->owner = nullptr;
    }
    if (m_thread) {
        m_thread->quit();
        // Quitting takes effect only once the worker is back in its event loop, so a call still
        // running lets the 3000 ms pass.
        if (!m_thread->wait(3000))
            return; // still inside the library: thread, worker and library stay as they are
        delete m_worker;
        delete m_thread;
    }
    // Never unloaded: front ends keep state of their own, and their unloading is not ours to trust.
    delete m_library;
}

QString FrontEnd::libraryPath() const
{
    QString path;
    if (core::FormDM && core::FormDM->DefaultIni)
        path = core::FormDM->DefaultIni->ReadString(kSection, m_key).trimmed();
    if (path.isEmpty())
        path = m_fallback;
    return sys::programPath(path);
}

bool FrontEnd::load(QString *reason)
{
    if (m_library && m_library->isLoaded())
        return true;
    const QString path = libraryPath();
    if (!m_library)
        m_library = new QLibrary;
    // The path is read and set again after a failed load, so the next attempt follows a changed
    // setting.
    m_library->setFileName(path);
    if (m_library->load())
        return true;
    if (reason)
        *reason = QStringLiteral("医保接口文件[") + QDir::toNativeSeparators(path) + QStringLiteral("]加载失败：")
                  + m_library->errorString();
    return false;
}

QFunctionPointer FrontEnd::entry(const char *symbol) const
{
    return m_library && m_library->isLoaded() ? m_library->resolve(symbol) : nullptr;
}

int FrontEnd::callTimeoutSeconds()
{
    int seconds = 0;
    if (core::FormDM && core::FormDM->DefaultIni)
        seconds = core::FormDM->DefaultIni->ReadInteger(kSection, QStringLiteral("CallTimeout"), 60);
    return seconds > 0 ? seconds : 60;
}

FrontEnd::End FrontEnd::run(std::function<void()> call, std::function<void()> late)
{
    if (m_busy)
        return End::Busy;
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("insurance:") + m_key);
        m_worker = new QObject;
        m_worker->moveToThread(m_thread);
        m_thread->start();
    }
    // Stays set after a time-out: with the 60 seconds gone and the library still working, the next
    // run() gets Busy until finished() clears it.
    m_busy = true;
    auto pending = std::make_shared<Pending>();
    pending->late = std::move(late);
    QEventLoop loop;
    pending->loop = &loop;
    std::shared_ptr<Shared> shared = m_shared;
    QMetaObject::invokeMethod(
        m_worker,
        [call = std::move(call), shared, pending] {
            call();
            QMutexLocker lock(&shared->mutex);
            if (FrontEnd *owner = shared->owner)
                QMetaObject::invokeMethod(owner, [owner, pending] { owner->finished(pending); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);

    // The wait box holds the window while the front end works; input waits until the end.
    std::unique_ptr<QLabel> box;
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        box = std::make_unique<QLabel>(QStringLiteral("正在等待医保接口应答，请稍候……"));
        box->setObjectName(QStringLiteral("InsuranceWaitBox"));
        box->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        box->setWindowModality(Qt::ApplicationModal);
        box->setMargin(24);
        box->show();
    }
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(callTimeoutSeconds() * 1000);
    if (!pending->answered)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // From here finished() finds no loop and takes the late path; the pointer must not outlive the
    // local loop it names.
    pending->loop = nullptr;
    return pending->answered ? End::Answered : End::NoAnswer;
}

void FrontEnd::finished(const std::shared_ptr<Pending> &pending)
{
    // Cleared before the late handler runs, so that handler may start a call of its own.
    m_busy = false;
    if (pending->loop) {
        pending->answered = true;
        pending->loop->quit();
        return;
    }
    if (pending->late)
        pending->late();
}

QByteArray ToFrontEnd(const QString &text) { return text::toGbk(text); }

QString FromFrontEnd(const char *buffer, int size)
{
    // The size bounds the search for the NUL, so a buffer filled to its end is read whole and
    // never past it.
    const QByteArray bytes(buffer, int(qstrnlen(buffer, size_t(size))));
    return text::fromGbk(bytes);
}

} // namespace lumora::insurance
