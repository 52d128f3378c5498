/*
 * Connects the voucher windows to the program: it registers the entry form, installs the viewer
 * callback for the document windows, and adds two menu commands and one list window to the module
 * registry.
 */
#include "accounting/voucher_windows.h"

#include "accounting/voucher_form.h"
#include "accounting/voucher_list.h"
#include "core/forms/form_commands.h"
#include "forms/documents/voucher_viewer.h"
#include "platform/ui/messages.h"

namespace lumora::accounting {

void RegisterVoucherWindows(forms::ModuleRegistry &modules)
{
    RegisterVoucherForm();
    // The document windows' "调阅凭证(&L)" opens the viewer of the program that has accounting.
    documents::SetVoucherViewer([](QWidget *owner, const QString &voucherNumber) {
        // The pointer owns the viewer through the modal run and frees it on return.
        std::unique_ptr<TFormCX_JZPZ> viewer = TFormCX_JZPZ::CreateForVoucherNumber(owner, voucherNumber);
        ui::runModal(*viewer);
    });
    modules.addCommand({QStringLiteral("ZW_JZPZ"), [](QWidget *o) { return core::MenuForm<TFormZW_Jzpz>(o); }, {}});
    modules.addCommand({QStringLiteral("ZW_PZCX"), [](QWidget *o) { return core::MenuForm<TFormZW_JzpzQuery>(o); }, {}});
    modules.addListWindow({QStringLiteral("FormCX_JZPZ"), VoucherViewerDef, {}, {}});
}

} // namespace lumora::accounting
