/*
 * Registers the transfer's forms, then puts the transfer document's command and those of the
 * receiving windows into one menu list.
 */
#include "inventory/transfer_commands.h"

#include "inventory/transfer_form.h"
#include "inventory/transfer_lists.h"

namespace lumora::inventory {

core::FormCommands TransferCommands()
{
    RegisterTransferForms();
    core::FormCommands commands{{QStringLiteral("KC_DBD"), core::MenuForm<TFormKC_DBD>, {}}};
    for (core::FormCommand &c : TransferSideCommands())
        commands.push_back(std::move(c));
    return commands;
}

} // namespace lumora::inventory
