#pragma once

#include <QString>
#include <QToolButton>

namespace lumora::shell {

// A text-only tool button of the administration windows, named for the tests and the layouts.
inline QToolButton *textToolButton(QWidget *parent, const QString &caption, const char *name)
{
    auto *b = new QToolButton(parent);
    b->setText(caption);
    b->setObjectName(QLatin1String(name));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

} // namespace lumora::shell
