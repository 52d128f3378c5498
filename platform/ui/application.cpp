#include "platform/ui/application.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QTranslator>

namespace lumora::ui {

bool InstallQtTranslations(const QString &locale)
{
    static bool installed = false;
    if (installed)
        return true;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool any = false;
    // qtbase holds the dialogs and widgets; the others add what their modules show.
    for (const char *catalogue : {"qtbase", "qtmultimedia", "qtserialport"}) {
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
