#pragma once

#include <QByteArray>
#include <QFunctionPointer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLibrary;
class QThread;

// A vendor's front-end library and the one thread its calls run on. Only the raw library call
// runs there; the caller reads and writes data, shows messages and runs SQL on its own (the user
// interface) thread, which waits behind a wait box meanwhile.
namespace lumora::insurance {

class FrontEnd : public QObject
{
    Q_OBJECT

public:
    // `key`: the Default.ini [YB] key that holds the library's path; `fallback`: the file used
    // when the key is empty. A relative path lies in the program folder.
    FrontEnd(const QString &key, const QString &fallback, QObject *parent = nullptr);
    // The library stays loaded; a call that never returned keeps its thread to the end of the
    // program.
    ~FrontEnd() override;

    QString libraryPath() const;
    // Loads the library at the first use; false with the reason when it cannot be loaded.
    bool load(QString *reason);
    // An entry point of the loaded library; nullptr when it has none (or nothing is loaded).
    QFunctionPointer entry(const char *symbol) const;
    template <class F>
    F entry(const char *symbol) const
    {
        return reinterpret_cast<F>(entry(symbol));
    }

    enum class End {
        Answered, // the call returned within the time-out
        NoAnswer, // [YB] CallTimeout ran out; the call may still return: then `late` runs
        Busy,     // an earlier call has not returned; nothing was called
    };
    // Runs `call` on the front end's thread and waits for it up to [YB] CallTimeout seconds
    // (default 60). `call` must touch nothing but the buffers it fills. A call that returns after
    // the time-out runs `late` on this object's thread, once its event loop gets there. `call`
    // must own what it fills (capture it shared): it may outlive the wait.
    End run(std::function<void()> call, std::function<void()> late = {});
    // A call is in flight (answered or not).
    bool busy() const { return m_busy; }

    // [YB] CallTimeout in seconds; 60 when missing or not positive.
    static int callTimeoutSeconds();

private:
    struct Shared;
    struct Pending;
    void finished(const std::shared_ptr<Pending> &pending);

    QString m_key, m_fallback;
    QLibrary *m_library = nullptr;
    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr;
    std::shared_ptr<Shared> m_shared;
    bool m_busy = false;
};

// How the front ends' entry points are called: the standard calling convention on Windows.
#if defined(_WIN32)
#define LUMORA_FRONT_END_CALL __stdcall
#else
#define LUMORA_FRONT_END_CALL
#endif

// The messages of the front-end calls.
inline const QString kFrontEndBusy = QStringLiteral("医保接口正忙，请稍后再试！");
inline const QString kNoAnswerUncertain =
    QStringLiteral("医保接口无响应，交易结果不确定，请在[不确定交易处理]中处理！");

// Text to and from the front ends, which speak GBK; an answer ends at its first NUL.
QByteArray ToFrontEnd(const QString &text);
QString FromFrontEnd(const char *buffer, int size);

} // namespace lumora::insurance
