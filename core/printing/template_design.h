#pragma once

#include "core/printing/print_format.h"
#include "platform/report/designer/designer.h"

#include <QString>

#include <functional>

class QWidget;

// "设计[&D]" of the print-format screens: which editor a template file goes to, and what the
// designer offers for a family's row (datasets, fields, the preview over stored data).
namespace lumora::core {

enum class TemplateEditor { Designer, Receipt };

// Documents: ".frf" and ".rmf" the designer, anything else the receipt editor; business reports
// and GSP lists always the designer (letter case ignored).
TemplateEditor TemplateEditorFor(PrintFamily family, const QString &file);

// What a subsystem offers for the rows of a family; `shortName` is the row's ShortName and
// `edited` the template as loaded, whose own references should stay offered.
using DesignContextProvider =
    std::function<report::designer::DesignContext(const QString &shortName, const report::ReportTemplate &edited)>;
void SetDesignContextProvider(PrintFamily family, DesignContextProvider provider);

// The datasets and fields the template itself names ([DS."F"], SUM/COUNT, groups, image fields),
// each once, in order of appearance; the shared print variables. The default context of a row no
// provider knows: its preview lays the template out over empty datasets.
report::designer::DesignContext TemplateOwnContext(const report::ReportTemplate &tpl);
// Adds to `context` what the template names that it lacks.
void MergeTemplateReferences(report::designer::DesignContext &context, const report::ReportTemplate &tpl);
// The names ResolvePrintVariable answers, for the designer's expression list.
QStringList SharedPrintVariableNames();

// "设计[&D]" of a row: nothing for an empty file name; "<FullName>格式文件(<file>)不存在！" for a
// file that is not there; else the file's editor, modally. A template not in our format is
// refused with the engine's message.
void DesignPrintFormat(QWidget *owner, PrintFamily family, const QString &shortName, const QString &fullName,
                       const QString &file);

} // namespace lumora::core
