#pragma once

#include "core/forms/form_commands.h"

namespace lumora::inventory {

// The transfer's menu commands (KC_DBD, KC_DRSH, KC_DRYS); the transfer's kind gets its forms
// first, so that the approval centre finds its review.
core::FormCommands TransferCommands();

} // namespace lumora::inventory
