/*
 * Enters the list windows into the module registry, each with a form name, a function that builds
 * its definition when called, and a set of arguments. The drug history factory is installed first;
 * the source-document picker is then entered once for every catalogue table that looks like a
 * document header.
 */
#include "forms/lists/commands.h"

#include "forms/lists/drug_history.h"
#include "forms/lists/settlement_history.h"
#include "platform/db/dataset.h"
#include "schema/catalog.h"

namespace lumora::forms {

void RegisterLists(ModuleRegistry &modules)
{
    InstallDrugHistoryWindows();

    DrugHistoryScope scope;
    scope.drug = QStringLiteral("Y1");
    // Has to follow the assignment above, since the arguments take the scope's values as they are
    // now.
    const ListArguments drug = scope.Arguments();
    // The definition is built here just to read its form name. The lambda builds it again when
    // called and captures by value, because these locals are gone by then.
    for (const DocumentHistoryKind kind : {DocumentHistoryKind::Purchase, DocumentHistoryKind::Sales})
        modules.addListWindow({DocumentHistoryWindow(kind, scope).formName,
                               [kind, scope] { return DocumentHistoryWindow(kind, scope); }, drug, {}});
    for (const LoanHistoryKind kind : {LoanHistoryKind::BorrowedIn, LoanHistoryKind::LentOut})
        modules.addListWindow({LoanHistoryWindow(kind, scope).formName,
                               [kind, scope] { return LoanHistoryWindow(kind, scope); }, drug, {}});
    modules.addListWindow({QStringLiteral("FormKc006"), [] { return StockDistributionWindow(true); },
                           {{QStringLiteral("department"), QStringLiteral("%")}, {QStringLiteral("drug"), scope.drug}},
                           {}});

    modules.addListWindow({QStringLiteral("FormCX_JSLC"),
                           [] { return SettlementHistoryWindow(QStringLiteral("RKD"), db::Dataset()); },
                           {{QStringLiteral("kind"), QStringLiteral("RKD")}, {QStringLiteral("number"), QStringLiteral("R1")}},
                           {}});
    // The picker serves every document header table; each is a window of its own statement.
    for (const schema::Table &table : schema::catalog().all()) {
        // The suffix alone is not enough: the table also needs SH and RQ. Detail tables such as
        // RKD_MX fail on the suffix.
        if (!table.name.endsWith(QLatin1String("_ZB")) || !table.column(QStringLiteral("SH"))
            || !table.column(QStringLiteral("RQ")))
            continue;
        // A copy the lambda can own; appended to the form name it also keeps the entries apart, as
        // in FormCX_CKDJ/RKD_ZB.
        const QString name = table.name;
        modules.addListWindow({QStringLiteral("FormCX_CKDJ/") + name,
                               [name] { return ReferenceDocumentWindow(name, name); },
                               {{QStringLiteral("department"), QStringLiteral("%")},
                                {QStringLiteral("partner"), QStringLiteral("G01")},
                                {QStringLiteral("unreferenced"), QStringLiteral("T")}},
                               {}});
    }
}

} // namespace lumora::forms
