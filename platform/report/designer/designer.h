#pragma once

#include "platform/report/designer/designer_model.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"

#include <QDialog>
#include <QLabel>
#include <QToolBar>
#include <QTreeWidget>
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

class DesignCanvas;
class PropertiesPanel;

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

    // The tool bar's and the panels' handlers, public so the window can be driven without a mouse.
    QString path() const { return m_path; }
    DesignCanvas *canvas() const { return m_canvas; }
    QTreeWidget *fieldList() const { return m_fields; }
    PropertiesPanel *propertiesPanel() const { return m_properties; }
    QAction *action(const QString &objectName) const;
    // The band inserts go into: the one last clicked, else the selection's, else the master band.
    std::optional<BandRef> currentBand() const;
    void setCurrentBand(const BandRef &band);
    void insertField(const QString &dataset, const QString &field);
    void insertExpression();
    void insertImage();
    void editObject(const ObjectRef &ref);
    void editBand(const BandRef &band);
    void addBand(BandKind kind);
    void removeCurrentBand();
    void addGroup();
    void pageSetup();
    void showPreview();
    void reject() override;

private:
    void buildToolBar(QToolBar *bar);
    void fillFieldList();
    void refreshTitle();
    // Runs an edit, showing a ReportError instead of letting it escape.
    void guarded(const std::function<void()> &edit);
    std::optional<LaidOutReport> layoutForPreview();

    QString m_path;
    DesignContext m_context;
    std::unique_ptr<DesignerModel> m_model;
    DesignCanvas *m_canvas = nullptr;
    QTreeWidget *m_fields = nullptr;
    PropertiesPanel *m_properties = nullptr;
    QLabel *m_status = nullptr;
    std::optional<BandRef> m_currentBand;
};

} // namespace lumora::report::designer
