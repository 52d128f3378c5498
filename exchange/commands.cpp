/*
 * Registers one menu command per call, chosen by backOffice(); the two entries fill different
 * slots of the command, and a window is created only when its callback runs.
 */
#include "exchange/commands.h"

#include "exchange/windows/exchange_form.h"
#include "exchange/windows/upload_download.h"

namespace lumora::exchange {

void RegisterExchange(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommand({QStringLiteral("XT_JK"), [](QWidget *o) { return core::MenuForm<TFormZT_JK>(o); }, {}});
    else
        modules.addCommand({QStringLiteral("QT_SCXZ"), {}, [](QWidget *owner) -> QDialog * {
                                return new TFormZT_Up_DownData(owner);
                            }});
}

} // namespace lumora::exchange
