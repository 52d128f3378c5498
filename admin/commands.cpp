/*
 * Registers the approval centre: first its menu commands, then a list window for each of the six
 * kinds.
 */
#include "admin/commands.h"

#include "admin/check_center.h"

namespace lumora::admin {

void RegisterAdmin(forms::ModuleRegistry &modules)
{
    modules.addCommands(CheckCenterCommands());
    for (const char *kind : {"DHD", "THD", "XDD", "XSD", "XTD", "DBD"}) {
        const QString code = QString::fromLatin1(kind);
        // The code in the key, as in FormCheckCenter/DHD, keeps apart definitions that share one
        // form name.
        modules.addListWindow({QStringLiteral("FormCheckCenter/") + code,
                               [code] { return CheckCenterDef(code, code); },
                               {{QStringLiteral("department"), QStringLiteral("%")}},
                               {}});
    }
}

} // namespace lumora::admin
