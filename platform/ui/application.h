#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

#include <exception>

namespace lumora::ui {

// The application object of both programs. An exception that escapes an event handler, a slot
// or a timer ends in the program's error box (caption "错误", through the prompter) instead of
// unwinding the event loop: the program and its windows stay open, and an unsaved document with
// them. An Abort (a silent refusal) shows nothing.
//
// The box comes after the event that failed has been left, so it never opens inside a half-run
// handler; the same text already waiting or shown is not shown twice (a failing paint would
// otherwise stack boxes).
class LumoraApplication : public QApplication
{
    Q_OBJECT

public:
    LumoraApplication(int &argc, char **argv);
    ~LumoraApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // The text the box shows for an exception: its what(), "未知错误" for anything else, and
    // nothing for an Abort.
    static QString ErrorText(const std::exception_ptr &error);
    // Shows the error box now (for main's own failures, outside any handler).
    static void ShowError(const QString &text);

private:
    void queueError(const QString &text);
    void showQueued();

    QStringList m_queued;
    QString m_showing;
    bool m_scheduled = false;
};

// Loads Qt's own Chinese texts (file dialogs, standard buttons, context menus) from the Qt
// translations folder. False when none is installed; the dialogs then stay in English.
bool InstallQtTranslations(const QString &locale = QStringLiteral("zh_CN"));

// The windows' icon for the whole application, from a picture file; false when it cannot be read.
bool SetProgramIcon(const QString &file);

} // namespace lumora::ui
