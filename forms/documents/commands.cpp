/*
 * Passes registration on to the print design and touches no module registry.
 */
#include "forms/documents/commands.h"

#include "forms/documents/print_design.h"

namespace lumora::documents {

void RegisterDocuments(forms::ModuleRegistry &)
{
    RegisterDocumentPrintDesign();
}

} // namespace lumora::documents
