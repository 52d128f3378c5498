/*
 * Picks the editor for a print-format file and works out which datasets and fields the designer
 * offers for it. DesignPrintFormat checks the file, chooses by family and extension, then loads
 * the template and asks the provider registered for the family. Without a provider it scans the
 * template's own text for references. Providers sit in one map shared by the whole program, so one
 * registered after the designer has opened has no effect on that session.
 */
#include "core/printing/template_design.h"

#include "core/printing/receipts.h"
#include "core/session/messages.h"
#include "platform/ui/messages.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <map>

namespace lumora::core {

namespace {

// The function-local static is built on first use, so a registration made during static
// initialisation elsewhere still finds a constructed map.
std::map<PrintFamily, DesignContextProvider> &providers()
{
    static std::map<PrintFamily, DesignContextProvider> p;
    return p;
}

// Compares without letter case and keeps the first spelling, so DATA and then data give one entry.
// The reference points into context.datasets and may dangle once another dataset is appended, so
// use it at once.
report::designer::DatasetInfo &datasetNamed(report::designer::DesignContext &context, const QString &name)
{
    for (report::designer::DatasetInfo &d : context.datasets) {
        if (d.name.compare(name, Qt::CaseInsensitive) == 0)
            return d;
    }
    context.datasets.push_back({name, QString(), {}});
    return context.datasets.back();
}

void addField(report::designer::DesignContext &context, const QString &dataset, const QString &field)
{
    report::designer::DatasetInfo &d = datasetNamed(context, dataset);
    for (const report::designer::FieldInfo &f : d.fields) {
        if (f.name.compare(field, Qt::CaseInsensitive) == 0)
            return;
    }
    d.fields.push_back({field, QString()});
}

// DS."F" or DS.F inside a bracket, also as the argument of SUM and COUNT.
void addReferences(report::designer::DesignContext &context, const QString &text)
{
    // The dot is what marks a field: [SUM(DATA."A")] captures DATA and A, while [TITLE] and
    // [PAGE#] do not match and add nothing.
    static const QRegularExpression field(
        QStringLiteral(R"re(\[\s*(?:(?:SUM|COUNT)\s*\(\s*)?([A-Za-z_][A-Za-z0-9_]*)\s*\.\s*"?([^"\]\)\s]+)"?\s*\)?\s*\])re"),
        QRegularExpression::CaseInsensitiveOption);
    auto it = field.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        addField(context, m.captured(1), m.captured(2));
    }
}

void addImageField(report::designer::DesignContext &context, const QString &imageField)
{
    // Anchored at both ends, because an image field is one bare reference without brackets:
    // PIC."ZP" gives PIC and ZP. An unquoted name can capture trailing blanks, hence the trim
    // below.
    static const QRegularExpression field(QStringLiteral(R"re(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*\.\s*"?([^"]+)"?\s*$)re"));
    const QRegularExpressionMatch m = field.match(imageField);
    if (m.hasMatch())
        addField(context, m.captured(1), m.captured(2).trimmed());
}

void addBand(report::designer::DesignContext &context, const report::Band &band)
{
    // Registered even when no object names a field of it, and ahead of the datasets its objects
    // mention.
    if (!band.dataset.isEmpty())
        datasetNamed(context, band.dataset);
    for (const report::ReportObject &o : band.objects) {
        addReferences(context, o.text);
        if (!o.imageField.isEmpty())
            addImageField(context, o.imageField);
    }
}

} // namespace

TemplateEditor TemplateEditorFor(PrintFamily family, const QString &file)
{
    if (family != PrintFamily::DJ)
        return TemplateEditor::Designer;
    // The part after the last dot, without touching the disk; a name with no extension gives an
    // empty suffix and so the receipt editor.
    const QString suffix = QFileInfo(file).suffix();
    if (suffix.compare(QLatin1String("frf"), Qt::CaseInsensitive) == 0
        || suffix.compare(QLatin1String("rmf"), Qt::CaseInsensitive) == 0)
        return TemplateEditor::Designer;
    return TemplateEditor::Receipt;
}

void SetDesignContextProvider(PrintFamily family, DesignContextProvider provider)
{
    // A second registration replaces the first. An empty function is treated as no provider by
    // DesignPrintFormat.
    providers()[family] = std::move(provider);
}

QStringList SharedPrintVariableNames()
{
    return {QStringLiteral("TITLE"),     QStringLiteral("DXJE"),     QStringLiteral("DX"),
            QStringLiteral("JQH"),       QStringLiteral("NOW"),      QStringLiteral("CZYBM"),
            QStringLiteral("PJLX"),      QStringLiteral("ZQHJ"),     QStringLiteral("YJHJ"),
            QStringLiteral("LSJHJ"),     QStringLiteral("ZK_ADD_TJ"), QStringLiteral("QZ_ALL"),
            QStringLiteral("QZ_PRIOR"),  QStringLiteral("CZ_ALL"),   QStringLiteral("CZ_PRIOR"),
            QStringLiteral("HYKH"),      QStringLiteral("DWLB"),     QStringLiteral("HYJB"),
            QStringLiteral("RECORDCOUNT"), QStringLiteral("PMGG"),   QStringLiteral("YXQZ"),
            QStringLiteral("HY_ZKL"),    QStringLiteral("HY_ZKE"),   QStringLiteral("KCSL"),
            QStringLiteral("BZSL_JS"),   QStringLiteral("BZSL_SS"),  QStringLiteral("BZSL_DW"),
            QStringLiteral("BZSLHJ")};
}

void MergeTemplateReferences(report::designer::DesignContext &context, const report::ReportTemplate &tpl)
{
    // Lookups precede each insertion, so entries already in the context keep their place and
    // merging twice adds nothing.
    for (const report::Band &b : tpl.bands)
        addBand(context, b);
    for (const report::Group &g : tpl.groups) {
        addReferences(context, g.by);
        if (g.header)
            addBand(context, *g.header);
        if (g.footer)
            addBand(context, *g.footer);
    }
}

report::designer::DesignContext TemplateOwnContext(const report::ReportTemplate &tpl)
{
    report::designer::DesignContext context;
    context.variables = SharedPrintVariableNames();
    MergeTemplateReferences(context, tpl);
    return context;
}

void DesignPrintFormat(QWidget *owner, PrintFamily family, const QString &shortName, const QString &fullName,
                       const QString &file)
{
    if (file.trimmed().isEmpty())
        return;
    // Also true for a folder, which gets the same message.
    if (!QFileInfo(file).isFile()) {
        ShowMsgBox(owner, fullName + QStringLiteral("格式文件(") + file + QStringLiteral(")不存在！"),
                   QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    // Leaves before the template is parsed, since a receipt file need not be a report template.
    if (TemplateEditorFor(family, file) == TemplateEditor::Receipt) {
        TFormSetupXPFormat editor(owner, file);
        ui::runModal(editor);
        return;
    }
    try {
        const report::ReportTemplate loaded = report::ReportTemplate::fromFile(file);
        // find() is used because operator[] would insert an empty provider for the family.
        const auto provider = providers().find(family);
        report::designer::DesignContext context = provider != providers().end() && provider->second
                                                      ? provider->second(shortName, loaded)
                                                      : TemplateOwnContext(loaded);
        // The designer is given the path; the copy loaded above serves only to build the context.
        report::designer::TemplateDesigner designer(file, std::move(context), owner);
        ui::runModal(designer);
    } catch (const report::ReportError &e) {
        ShowMsgBox(owner, e.message(), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    }
}

} // namespace lumora::core
