#pragma once

#include "platform/report/report_template.h"

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

// The template being designed, without any window: every edit goes through here as one undoable
// step, so the window and the tests drive the same code.
namespace lumora::report::designer {

// A band: outside groups (group -1, one per kind) or a group's header or footer.
struct BandRef
{
    int group = -1;
    BandKind kind = BandKind::MasterData;
    bool operator==(const BandRef &) const = default;
};

struct ObjectRef
{
    BandRef band;
    int index = 0;
    bool operator==(const ObjectRef &) const = default;
};

// Every attribute the properties panel shows. Which apply to an object depends on its kind.
enum class Property {
    Name, X, Y, Width, Height, X1, Y1, X2, Y2, Text, Font, Size, Bold, Italic, Underline, Align, VAlign, Wrap,
    Stretch, Format, Padding, BorderLeft, BorderTop, BorderRight, BorderBottom, PenWidth, BorderColor, Fill, Color, ImageFile, ImageField, KeepAspect,
    BarcodeType, ShowText, Level
};

enum class PropertyType { Text, Number, Flag, Colour, Choice };

struct PropertyInfo
{
    Property property;
    const char *caption; // UTF-8, as the panel shows it
    PropertyType type;
    QStringList choices; // Choice: the values as the model takes them
    QStringList labels;  // Choice: what the panel shows for each
};

// In the order the panel lists them.
const std::vector<PropertyInfo> &properties();
const PropertyInfo &propertyInfo(Property property);
bool appliesTo(Property property, ObjectKind kind);

// The page dialog's values.
struct PageValues
{
    QString title;
    PageSetup page;
    int allRows = 0;
    int copies = 1;
};

class DesignerModel : public QObject
{
    Q_OBJECT

public:
    explicit DesignerModel(ReportTemplate tpl, QObject *parent = nullptr);

    const ReportTemplate &reportTemplate() const { return m_tpl; }
    // Unsaved: the template would not save to the bytes last loaded or saved.
    bool isDirty() const;
    void markSaved();

    // ---- page ----
    PageValues pageValues() const;
    // Throws ReportError for rows per page, copies, paper or margins out of bounds.
    void setPageValues(const PageValues &values);

    // ---- bands ----
    // Top to bottom as the page prints them: title, headers, group headers outermost first,
    // the master band, group footers innermost first, summary, page footer.
    std::vector<BandRef> bands() const;
    const Band *band(BandRef ref) const;
    // Throws ReportError for a kind already there, a group kind, or a master band without dataset.
    BandRef addBand(BandKind kind, const QString &dataset = {});
    // Throws ReportError when the master band would go while groups need it.
    void removeBand(BandRef ref);
    void setBandHeight(BandRef ref, double height, bool noSnap = false);
    void setMasterDataset(const QString &dataset);
    // A group with a header and a footer; throws ReportError without a master band or `by`.
    int addGroup(const QString &by);
    // Gives a group back the header or footer it lacks; throws ReportError when it has one.
    BandRef addGroupBand(int group, BandKind kind);
    void setGroupBy(int group, const QString &by);
    void removeGroup(int group);

    // ---- objects ----
    const ReportObject *object(ObjectRef ref) const;
    // Inserts at `pos` (band coordinates, snapped) and selects it alone.
    ObjectRef insertObject(BandRef band, ReportObject object);
    ObjectRef insertText(BandRef band, QPointF pos, const QString &text);
    ObjectRef insertField(BandRef band, QPointF pos, const QString &dataset, const QString &field);
    // `expression` without brackets: SUM(DS."F"), COUNT(DS."F"), PAGE#, TOTALPAGES#, LINE#, a variable.
    ObjectRef insertExpression(BandRef band, QPointF pos, const QString &expression);
    ObjectRef insertLine(BandRef band, QPointF pos);
    ObjectRef insertFrame(BandRef band, QPointF pos);
    // `field` as DS."F"; with neither a file nor a field the picture is named for the program.
    ObjectRef insertImage(BandRef band, QPointF pos, const QString &file, const QString &field);
    ObjectRef insertBarcode(BandRef band, QPointF pos, const QString &type, const QString &data);
    // Where the next inserted object goes when no place was pointed at: right of the band's objects.
    QPointF freePlace(BandRef band, double width) const;

    static QString fieldExpression(const QString &dataset, const QString &field);
    static QString sumExpression(const QString &dataset, const QString &field);
    static QString countExpression(const QString &dataset, const QString &field);

    // ---- selection ----
    const std::vector<ObjectRef> &selection() const { return m_selection; }
    bool isSelected(ObjectRef ref) const;
    void select(ObjectRef ref, bool add = false);
    void toggle(ObjectRef ref);
    void setSelection(std::vector<ObjectRef> refs);
    void clearSelection();
    // The objects of a band whose boxes meet `rect` (band coordinates).
    std::vector<ObjectRef> objectsIn(BandRef band, const QRectF &rect) const;

    // ---- geometry ----
    // 0.5, 1, 2 or 5 mm.
    void setGridStep(double mm);
    double gridStep() const { return m_grid; }
    // To the grid; with `noSnap` (Alt held) only to 0.01 mm.
    double snap(double value, bool noSnap = false) const;
    // Moves every selected object by the offset, the result snapped.
    void moveSelection(double dx, double dy, bool noSnap = false);
    void resizeSelection(double dw, double dh, bool noSnap = false);
    void setGeometry(ObjectRef ref, const QRectF &rect, bool noSnap = false);

    // A gesture (a mouse drag) is one step to undo however many edits it makes.
    void beginGesture();
    void endGesture();

    // ---- properties ----
    QVariant propertyValue(ObjectRef ref, Property property) const;
    // The value every selected object it applies to shares; invalid when they differ or none has it.
    QVariant commonValue(Property property) const;
    // Sets it on every selected object it applies to. Throws ReportError for a value out of bounds.
    void setProperty(Property property, const QVariant &value);
    void setObjectText(ObjectRef ref, const QString &text);

    // ---- clipboard ----
    void copy();
    void cut();
    bool canPaste() const { return !m_clipboard.empty(); }
    // Into `band`; into the band copied from, shifted by a grid step so the copy shows.
    void paste(BandRef band);
    void deleteSelection();

    // ---- undo ----
    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    void undo();
    void redo();

signals:
    void changed();
    void selectionChanged();

private:
    struct State
    {
        ReportTemplate tpl;
        std::vector<ObjectRef> selection;
    };

    Band *mutableBand(ReportTemplate &tpl, BandRef ref) const;
    // Applies `edit` to a copy of the template as one undoable step (none when nothing changed).
    void edit(const std::function<void(ReportTemplate &)> &change);
    QString uniqueName(const QString &stem) const;
    QPointF snapPoint(QPointF p) const;

    ReportTemplate m_tpl;
    QByteArray m_saved;
    std::vector<ObjectRef> m_selection;
    std::vector<State> m_undo;
    std::vector<State> m_redo;
    bool m_gesture = false;
    bool m_gestureStepTaken = false;
    double m_grid = 1;
    std::vector<ReportObject> m_clipboard;
    std::optional<BandRef> m_clipboardBand;
};

} // namespace lumora::report::designer
