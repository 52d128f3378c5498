#pragma once

#include "platform/report/layout.h"
#include "platform/report/report_template.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The template designer: edits a template of our format (see TEMPLATES.md) and saves it. It knows
// nothing of the program that prints: the caller names the datasets and fields a template may use
// and lays out the preview.
namespace lumora::report::designer {

struct FieldInfo
{
    QString name;    // the column, as written in [DATASET."NAME"]
    QString caption; // shown beside it; may be empty
};

struct DatasetInfo
{
    QString name;    // the name the program registers (SQL_ZB, SQL_MX, ...)
    QString caption; // shown in the field list; may be empty
    std::vector<FieldInfo> fields;
};

struct DesignContext
{
    std::vector<DatasetInfo> datasets;
    // The bracketed names the program answers besides fields ([ZDR], [DWMC], ...).
    QStringList variables;
    // Lays the template as edited out over data the caller chooses (asking the user as needed);
    // std::nullopt when the user cancelled. May throw ReportError, which the designer shows.
    // Unset: the preview lays the template out over empty datasets of the listed fields.
    std::function<std::optional<LaidOutReport>(const ReportTemplate &edited, QWidget *parent)> preview;
};

class DesignerModel;

// Modal. The constructor loads the file and throws TemplateError when it is not a template of our
// format. Saving writes the file atomically; a failed save keeps the old file and says why.
class TemplateDesigner : public QDialog
{
    Q_OBJECT

public:
    TemplateDesigner(const QString &path, DesignContext context, QWidget *parent = nullptr);
    ~TemplateDesigner() override;

    DesignerModel &model();
    // Writes the edited template to its file; false (after telling the user) when it could not.
    bool save();
};

} // namespace lumora::report::designer
