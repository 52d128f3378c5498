/*
 * Keeps exceptions from leaving the event loop and shows their texts one box at a time. notify()
 * catches, queueError() moves the text to the application's thread and drops repeats, and
 * showQueued() empties the queue from a later event. Two helpers load Qt's translations and the
 * window icon.
 */
#include "platform/ui/application.h"

#include "platform/db/dataset.h"
#include "platform/ui/messages.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QThread>
#include <QTranslator>

namespace lumora::ui {

LumoraApplication::LumoraApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    installScreenPrompter();
}

LumoraApplication::~LumoraApplication() = default;

bool LumoraApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The box is only queued here, since the failing handler's callers are still on the stack.
        queueError(ErrorText(std::current_exception()));
    }
    return false;
}

QString LumoraApplication::ErrorText(const std::exception_ptr &error)
{
    const QString unknown = QStringLiteral("未知错误");
    // Rethrowing is the way to learn the type held by an exception_ptr. Abort is caught first, so
    // that no broader handler can give it a text.
    try {
        std::rethrow_exception(error);
    } catch (const db::Abort &) {
        return {};
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        return text.isEmpty() ? unknown : text;
    } catch (...) {
        return unknown;
    }
}

void LumoraApplication::ShowError(const QString &text)
{
    ui::error(text, QStringLiteral("错误"), QApplication::activeWindow());
}

void LumoraApplication::queueError(const QString &text)
{
    if (text.isEmpty())
        return;
    // Boxes belong to the thread of the windows.
    if (QThread::currentThread() != thread()) {
        // The lambda carries its own copy of the text and runs this method again on the right
        // thread. The queue is therefore touched on that thread only and needs no lock.
        QMetaObject::invokeMethod(this, [this, text] { queueError(text); }, Qt::QueuedConnection);
        return;
    }
    if (text == m_showing || m_queued.contains(text))
        return;
    m_queued << text;
    // The flag stays set until showQueued() has emptied the queue, so an error raised while a box
    // is open is just appended and the running loop picks it up.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, [this] { showQueued(); }, Qt::QueuedConnection);
}

void LumoraApplication::showQueued()
{
    // One box at a time: what fails while a box is open waits for it to close.
    while (!m_queued.isEmpty()) {
        // Remembered while the box is open, because its event loop can deliver the same failure
        // again; clearing it afterwards lets a later repeat be shown.
        m_showing = m_queued.takeFirst();
        try {
            ShowError(m_showing);
        } catch (...) {
            // Nothing is left to report a failing box to.
        }
        m_showing.clear();
    }
    m_scheduled = false;
}

bool InstallQtTranslations(const QString &locale)
{
    // Only success is remembered: a call that found no catalogue may be repeated, while after a
    // success further calls return at once, whatever their locale.
    static bool installed = false;
    if (installed)
        return true;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool any = false;
    // qtbase holds the dialogs and widgets; the others add what their modules show.
    for (const char *catalogue : {"qtbase", "qtmultimedia", "qtserialport"}) {
        // A loaded translator must outlive this function, so the application object owns it and
        // has to exist by now.
        auto *translator = new QTranslator(qApp);
        if (translator->load(QLatin1String(catalogue) + QLatin1Char('_') + locale, folder)) {
            QCoreApplication::installTranslator(translator);
            any = true;
        } else {
            delete translator;
        }
    }
    installed = any;
    return any;
}

bool SetProgramIcon(const QString &file)
{
    const QPixmap picture(file);
    if (picture.isNull())
        return false;
    QApplication::setWindowIcon(QIcon(picture));
    return true;
}

} // namespace lumora::ui
