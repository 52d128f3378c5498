#include "accounting/voucher_windows.h"

#include "accounting/voucher_form.h"
#include "core/forms/form_commands.h"

namespace lumora::accounting {

void RegisterVoucherWindows(forms::ModuleRegistry &modules)
{
    RegisterVoucherForm();
    modules.addCommand({QStringLiteral("ZW_JZPZ"), [](QWidget *o) { return core::MenuForm<TFormZW_Jzpz>(o); }, {}});
}

} // namespace lumora::accounting
