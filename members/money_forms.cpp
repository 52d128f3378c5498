/*
 * Builds the member query behind the recharge and redemption windows and registers both windows
 * with the document opener. The query joins a code or initials match with the operator's data
 * scope, and each condition brings its own bound parameters. Registration takes each document
 * kind, adds its hot keys and a function that opens the window, and stores it again.
 */
#include "members/money_forms.h"

#include "core/forms/hotkeys.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/window_kinds.h"
#include "members/recharge.h"
#include "members/recharge_form.h"
#include "members/redemption.h"
#include "members/redemption_form.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"

namespace lumora::members {

using namespace lumora::documents;
using namespace lumora::core;

void OpenMemberRows(db::Dataset &members, const QString &text)
{
    db::Connection *c = members.GetConnection();
    // The brackets hold the two alternatives together; without them a match on the initials would
    // bypass the QY_FLAG test and the department scope.
    QString sql = QStringLiteral("select * from BM_WLDW where QY_FLAG=? and (BM=? or ")
                  + c->dialect().likeTest(QStringLiteral("JP")) + QLatin1Char(')');
    // Values follow the order of the placeholders, and the scope's come last because its clause is
    // appended last. Typing "zs" binds "zs" for the code and "%zs%" for the initials, with
    // wildcards in the typed text escaped.
    QVariantList params{QStringLiteral("T"), text, QLatin1Char('%') + db::LikeEscaped(text) + QLatin1Char('%')};
    if (Settings().MembersRestricted) {
        const core::SqlCondition scope = core::DataScopeCondition(QStringLiteral("LLBM"));
        // An empty scope must be skipped, or the statement would end in a dangling "and".
        if (!scope.isEmpty()) {
            sql += QStringLiteral(" and ") + scope.sql;
            params += scope.params;
        }
    }
    members.Close();
    members.SetSQL(sql + QStringLiteral(" order by BM"));
    members.SetParams(params);
    members.Open();
}

void RegisterMoneyForms()
{
    // The static's initialiser runs once per process, which makes repeated calls harmless.
    static const bool registered = [] {
        // Both kinds are registered before WindowKindOf reads them back for extension.
        RegisterRechargeKind();
        RegisterRedemptionKind();
        // The commands each window answers; the focus and audit commands only while unaudited.
        DocumentWindowKind recharge = WindowKindOf(kRechargeKind);
        recharge.hotKeys.commands = {HotKey::FocusNumber,      HotKey::PrintFormatSetup, HotKey::PriorDocument,
                                     HotKey::NextDocument,     HotKey::FocusDate,        HotKey::FocusDepartment,
                                     HotKey::FocusPartner,     HotKey::FocusPerson,      HotKey::FocusRechargeType,
                                     HotKey::FocusRechargeAmount, HotKey::FocusSettlement, HotKey::FocusRemark,
                                     HotKey::PickPartner,      HotKey::Audit,            HotKey::CancelAudit};
        recharge.openModal = [](QWidget *owner, const QString &number) {
            TFormJS_CZD::CreateForDocument(owner, number)->ShowModal();
        };
        RegisterDocumentWindowKind(kRechargeKind, recharge);
        DocumentWindowKind redemption = WindowKindOf(kRedemptionKind);
        // The same commands as for a recharge, less its type, amount and settlement fields.
        redemption.hotKeys.commands = {HotKey::FocusNumber,  HotKey::PrintFormatSetup, HotKey::PriorDocument,
                                       HotKey::NextDocument, HotKey::FocusDate,        HotKey::FocusDepartment,
                                       HotKey::FocusPartner, HotKey::FocusPerson,      HotKey::FocusRemark,
                                       HotKey::PickPartner,  HotKey::Audit,            HotKey::CancelAudit};
        redemption.openModal = [](QWidget *owner, const QString &number) {
            TFormHY_DFD::CreateForDocument(owner, number)->ShowModal();
        };
        RegisterDocumentWindowKind(kRedemptionKind, redemption);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::members
