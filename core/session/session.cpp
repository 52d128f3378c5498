/*
 * Creates the program-wide session and settings on first use; a reset assigns over them, so
 * references stay valid.
 */
#include "core/session/session.h"

namespace lumora::core {

SessionVars &Session()
{
    static SessionVars vars;
    return vars;
}

SettingsVars &Settings()
{
    static SettingsVars vars;
    return vars;
}

void ResetSession()
{
    Session() = SessionVars{};
    Settings() = SettingsVars{};
}

} // namespace lumora::core
