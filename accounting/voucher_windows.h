#pragma once

#include "forms/lists/module_registry.h"

// The voucher windows by menu command: the entry form, the voucher list, and the viewer the
// document windows' "调阅凭证(&L)" opens.
namespace lumora::accounting {

void RegisterVoucherWindows(forms::ModuleRegistry &modules);

} // namespace lumora::accounting
