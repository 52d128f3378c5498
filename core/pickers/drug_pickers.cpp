// The launchers of the drug and batch pickers.
#include "core/pickers/drug_pickers.h"

#include "core/pickers/choice_scph.h"
#include "core/pickers/choice_yp.h"
#include "core/lists/grid_layout.h"
#include "core/session/messages.h"
#include "core/session/session.h"

#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"

#include <QApplication>
#include <QStyledItemDelegate>

namespace lumora::core {

namespace {

// Paints rows in their own font colour by handing every call to the grid's own delegate (which
// keeps editing as it was) with the colour put into the style option.
class RowColorDelegate : public QStyledItemDelegate
{
public:
    RowColorDelegate(QAbstractItemDelegate *inner, std::function<QColor(int)> color, QObject *parent)
        : QStyledItemDelegate(parent), m_inner(inner), m_color(std::move(color))
    {
        // The view listens only to the delegate it was given. Editors come from the inner
        // delegate, so without this relay its commit and close signals would no longer reach the
        // view.
        connect(inner, &QAbstractItemDelegate::commitData, this, &QAbstractItemDelegate::commitData);
        connect(inner, &QAbstractItemDelegate::closeEditor, this, &QAbstractItemDelegate::closeEditor);
        connect(inner, &QAbstractItemDelegate::sizeHintChanged, this, &QAbstractItemDelegate::sizeHintChanged);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem colored(option);
        // The rule is asked again at each paint with the model's row number, so it must be cheap.
        // An empty function counts as no colour.
        const QColor c = m_color ? m_color(index.row()) : QColor();
        if (c.isValid())
            colored.palette.setColor(QPalette::Text, c);
        m_inner->paint(painter, colored, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return m_inner->sizeHint(option, index);
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return m_inner->createEditor(parent, option, index);
    }
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        m_inner->destroyEditor(editor, index);
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        m_inner->setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        m_inner->setModelData(editor, model, index);
    }
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        m_inner->updateEditorGeometry(editor, option, index);
    }
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        return m_inner->editorEvent(event, model, option, index);
    }
    QAbstractItemDelegate *inner() const { return m_inner; }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        return m_inner->helpEvent(event, view, option, index);
    }

protected:
    // The view filters its editors through this delegate; the grid's own delegate keeps the keys.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Called through QObject, where eventFilter is public; the virtual call still lands in the
        // inner delegate's override.
        return static_cast<QObject *>(m_inner)->eventFilter(object, event);
    }

private:
    // Not owned. It has to outlive the wrapper, since painting and editing go straight to it.
    QAbstractItemDelegate *m_inner;
    std::function<QColor(int)> m_color;
};

// Wraps the view's present delegate, or only swaps the colour rule when it is wrapped already.
// setItemDelegate takes no ownership, so the view is also made the wrapper's parent and deletes it
// in the end.
void colorView(QAbstractItemView *view, const std::function<QColor(int)> &color)
{
    if (!view)
        return;
    QAbstractItemDelegate *inner = view->itemDelegate();
    // Without this unwrapping a second call would stack wrappers, and the older rule, setting its
    // colour last, would win.
    if (auto *mine = dynamic_cast<RowColorDelegate *>(inner)) {
        // Already coloured: replace the rule, keep the grid's own delegate underneath.
        inner = mine->inner();
        // The old wrapper is still the view's delegate at this point, so its deletion waits for
        // the event loop.
        mine->deleteLater();
    }
    view->setItemDelegate(new RowColorDelegate(inner, color, view));
}

} // namespace

void SetPickerRowColors(ui::DataGrid &grid, std::function<QColor(int row)> color)
{
    colorView(&grid, color);
    // The frozen part is a view of its own, so it needs its own wrapper for a row to keep one
    // colour across both.
    colorView(grid.frozenView(), color);
}

bool ChooseDrugs(QStringList &list)
{
    return RunPicker<TFormChoiceYP>(std::make_unique<TFormChoiceYP>(PickerOwner(), list));
}

bool ChooseStockDrugs(TChoiceYP_KC choice, QStringList &list)
{
    return RunPicker<TFormChoiceYP_KC>(std::make_unique<TFormChoiceYP_KC>(PickerOwner(), choice, list));
}

bool ChooseBatch(TChoiceSCPH &choice, const QString &department, const QString &drug, const QString &kind,
                 const QDate &referenceDate, bool showStock)
{
    // CKBM is read while the dialog is built, before the callback can overwrite it. The callback
    // replaces the whole record, so nothing a caller put in the other fields survives a choice.
    return RunPicker<TFormChoiceSCPH>(
        std::make_unique<TFormChoiceSCPH>(PickerOwner(), department, choice.CKBM, drug, kind, referenceDate, showStock),
        [&choice](TFormChoiceSCPH &dialog) { choice = dialog.Result(); });
}

void ShowBatches(db::Dataset &query, const QString &kind, bool showStock, const QDate &referenceDate)
{
    // The outcome is dropped: callers get no sign of a cancel and read the choice from the query's
    // current row.
    RunPicker<TFormChoiceSCPH>(std::make_unique<TFormChoiceSCPH>(PickerOwner(), query, kind, referenceDate, showStock));
}

bool PickDrugRow(db::Dataset &query, const QString &priceColumns)
{
    // False also covers a closed or empty query, so callers cannot take it as proof that there is
    // a row.
    if (!query.Active() || query.RecordCount() < 2)
        return false;
    db::Field *code = query.FindField(QStringLiteral("BM"));
    // A label equal to the field name means that none has been set. The loop below turns it into
    // 药品编码, so the next call on the same fields skips this block and keeps their visibility as it
    // is then.
    if (code && code->DisplayLabel().compare(QLatin1String("BM"), Qt::CaseInsensitive) == 0) {
        // The first time this query is shown: its own labels, seven fields and no others.
        const struct
        {
            const char *field;
            const char *label;
        } shown[] = {{"BM", "药品编码"}, {"MC", "药品名称"}, {"GG", "规格"},    {"JXMC", "剂型"},
                     {"CDMC", "产地"},   {"SCCJ", "生产厂家"}, {"JLDW", "单位"}};
        for (int i = 0; i < query.FieldCount(); ++i)
            query.Fields(i).SetVisible(false);
        for (const auto &s : shown)
            if (db::Field *f = query.FindField(QString::fromLatin1(s.field))) {
                f->SetDisplayLabel(QString::fromUtf8(s.label));
                f->SetVisible(true);
            }
    }
    if (Settings().AllowBeep)
        QApplication::beep();
    // Has to follow the loop that hides all fields. A priceColumns of "PFJ" is passed on as
    // "PFJ,LSJ".
    if (!priceColumns.isEmpty())
        ShowPriceFields(query, priceColumns + QStringLiteral(",LSJ"));
    const bool chosen = RunPicker<TFormShowYP>(std::make_unique<TFormShowYP>(PickerOwner(), query));
    if (chosen)
        return false;
    query.Close();
    return true;
}

void ShowDrugSearch(db::Dataset &lines, int mode)
{
    RunPicker<TFormSearchYP>(std::make_unique<TFormSearchYP>(PickerOwner(), lines, mode));
}

} // namespace lumora::core
