/*
 * Builds what the template designer shows for a document kind and lays a template out over a
 * stored document. DocumentDesignContext() gathers variables and catalogue datasets, adds the
 * template's own references, and attaches a preview callback that ends in
 * PreviewDocumentTemplate(). RegisterDocumentPrintDesign() hands that builder to the print
 * screens, so it has to run before they ask for a context.
 */
#include "forms/documents/print_design.h"

#include "core/dm.h"
#include "core/lists/lookups.h"
#include "core/printing/template_design.h"
#include "forms/documents/frame.h"
#include "platform/db/connection.h"

#include <QSqlQuery>

namespace lumora::documents {

namespace {

// A table with no rows in GG_TB_MX gives a dataset without fields, not an error; the settlement
// dataset is left out on that sign.
report::designer::DatasetInfo catalogueDataset(const QString &name, const QString &caption, const QString &table)
{
    report::designer::DatasetInfo dataset{name, caption, {}};
    QSqlQuery q = core::FormDM->MainConnection->query(
        QStringLiteral("select MC, SM from GG_TB_MX where TableName=? order by XH"), {table});
    while (q.next())
        dataset.fields.push_back({q.value(0).toString(), q.value(1).toString()});
    return dataset;
}

} // namespace

report::designer::DesignContext DocumentDesignContext(const QString &shortName, const report::ReportTemplate &edited)
{
    const DocumentKind *kind = FindDocumentKind(shortName);
    if (!kind)
        return core::TemplateOwnContext(edited);
    report::designer::DesignContext context;
    context.variables = core::SharedPrintVariableNames();
    context.datasets.push_back(catalogueDataset(QStringLiteral("SQL_ZB"), kind->caption + QStringLiteral("(表头)"),
                                                kind->headerTable()));
    context.datasets.push_back(catalogueDataset(QStringLiteral("SQL_MX"), kind->caption + QStringLiteral("(明细)"),
                                                kind->lineTable()));
    const report::designer::DatasetInfo settlement =
        catalogueDataset(QStringLiteral("SQL_JS"), kind->caption + QStringLiteral("(结算)"), kind->settlementTable());
    if (!settlement.fields.empty())
        context.datasets.push_back(settlement);
    core::MergeTemplateReferences(context, edited);
    if (WindowKindOf(kind->kind).makeForm) {
        // The callback copies the code and looks the kind up at each call, so it holds no pointer
        // to the kind however long the designer keeps it.
        const QString code = kind->kind;
        context.preview = [code](const report::ReportTemplate &tpl, QWidget *parent) -> std::optional<report::LaidOutReport> {
            const DocumentKind *k = FindDocumentKind(code);
            if (!k)
                return std::nullopt;
            return PreviewDocumentTemplate(*k, tpl, parent);
        };
    }
    return context;
}

std::optional<report::LaidOutReport> PreviewDocumentTemplate(const DocumentKind &kind, const report::ReportTemplate &tpl,
                                                             QWidget *parent, QString number)
{
    const DocumentWindowKind &window = WindowKindOf(kind.kind);
    if (!window.makeForm)
        return std::nullopt;
    // A given number such as " 12 " skips the question and is trimmed to "12" below; a cancelled
    // or blank answer ends the preview.
    if (number.trimmed().isEmpty()
        && (!core::InputText(QStringLiteral("预览"), QStringLiteral("请输入单据编号："), 0, number)
            || number.trimmed().isEmpty()))
        return std::nullopt;
    // The unique_ptr frees the form on every return, although `parent` is passed to it, so no
    // hidden form is left behind.
    std::unique_ptr<TDocumentForm> form = window.makeForm(parent);
    form->hide();
    if (!form->OpenStored(number.trimmed()))
        return std::nullopt;
    return form->LayOutPrint(tpl);
}

void RegisterDocumentPrintDesign()
{
    core::SetDesignContextProvider(core::PrintFamily::DJ, &DocumentDesignContext);
}

} // namespace lumora::documents
