#pragma once

#include "forms/documents/kinds.h"
#include "platform/report/designer/designer.h"

#include <optional>

class QWidget;

// What the template designer offers for a document kind: its header, lines and settlement rows
// with the catalogue's captions, and the preview of a stored document through the kind's own form.
namespace lumora::documents {

// Registers the document family's design context with the print-format screens.
void RegisterDocumentPrintDesign();

// SQL_ZB, SQL_MX (and SQL_JS where the kind has settlement rows) with their columns and captions,
// the fields the template names beside them, the shared print variables, and for a kind with a
// form the preview below. A kind nobody registered gets the template's own references.
report::designer::DesignContext DocumentDesignContext(const QString &shortName, const report::ReportTemplate &edited);

// Asks for a stored document's number ("预览" … "请输入单据编号：") unless one is given, opens it in
// a hidden instance of the kind's form and lays `tpl` out exactly as that form prints. std::nullopt
// when cancelled, or when the document was not found or the rights refuse (said).
std::optional<report::LaidOutReport> PreviewDocumentTemplate(const DocumentKind &kind, const report::ReportTemplate &tpl,
                                                             QWidget *parent, QString number = {});

} // namespace lumora::documents
