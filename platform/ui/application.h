#pragma once

#include <QString>

namespace lumora::ui {

// Loads Qt's own Chinese texts (file dialogs, standard buttons, context menus) from the Qt
// translations folder. False when none is installed; the dialogs then stay in English.
bool InstallQtTranslations(const QString &locale = QStringLiteral("zh_CN"));

// The windows' icon for the whole application, from a picture file; false when it cannot be read.
bool SetProgramIcon(const QString &file);

} // namespace lumora::ui
