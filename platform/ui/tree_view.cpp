/*
 * Implements a tree whose check boxes are toggled by its own mouse and key handling instead of the
 * view's. Presses are matched against the box rectangle computed from the style, and both they and
 * Space end in ToggleNode, which calls the handler and then carries the tick to the parent and the
 * subtree. Setting a node from code changes that node alone and calls no handler.
 */
#include "platform/ui/tree_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace lumora::ui {

namespace {

constexpr int kKeyRole = Qt::UserRole + 1;

// Sets the descendants at every depth but not `node` itself.
void setSubtree(QTreeWidgetItem *node, bool checked)
{
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem *child = node->child(i);
        TMyTreeView::SetNodeChecked(child, checked);
        setSubtree(child, checked);
    }
}

bool anyChildChecked(const QTreeWidgetItem *node)
{
    for (int i = 0; i < node->childCount(); ++i)
        if (TMyTreeView::IsNodeChecked(node->child(i)))
            return true;
    return false;
}

// Depth first with each node ahead of its children, so AllNodes lists nodes as they read from top
// to bottom.
void collect(QTreeWidgetItem *node, QList<QTreeWidgetItem *> &out)
{
    out << node;
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), out);
}

} // namespace

TMyTreeView::TMyTreeView(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
}

QTreeWidgetItem *TMyTreeView::AddNode(QTreeWidgetItem *parent, const QString &text, const QString &key)
{
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    node->setText(0, text);
    node->setData(0, kKeyRole, key);
    // Not user-checkable: the view would toggle on release as well; the box is ours alone.
    node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // An item shows a box only once it has a check state, so even an unticked node needs one set.
    node->setCheckState(0, Qt::Unchecked);
    return node;
}

QString TMyTreeView::NodeKey(const QTreeWidgetItem *node)
{
    return node ? node->data(0, kKeyRole).toString() : QString();
}

bool TMyTreeView::IsNodeChecked(const QTreeWidgetItem *node)
{
    return node && node->checkState(0) == Qt::Checked;
}

void TMyTreeView::SetNodeChecked(QTreeWidgetItem *node, bool flag)
{
    if (node)
        node->setCheckState(0, flag ? Qt::Checked : Qt::Unchecked);
}

QList<QTreeWidgetItem *> TMyTreeView::AllNodes() const
{
    QList<QTreeWidgetItem *> nodes;
    for (int i = 0; i < topLevelItemCount(); ++i)
        collect(topLevelItem(i), nodes);
    return nodes;
}

// The handler runs when the node has its new state but its parent and subtree still have the old
// one. It must not delete the node, which is used afterwards.
void TMyTreeView::ToggleNode(QTreeWidgetItem *node)
{
    if (!node)
        return;
    const bool checked = !IsNodeChecked(node);
    SetNodeChecked(node, checked);
    if (OnCheckCilck)
        OnCheckCilck(node, checked);
    // Looks one level up and no further. With M1, A and A2 ticked, unticking A2 leaves A without a
    // ticked child, so A is unticked too, while M1 above it stays ticked.
    if (QTreeWidgetItem *parent = node->parent()) {
        if (checked)
            SetNodeChecked(parent, true);
        else if (!anyChildChecked(parent))
            SetNodeChecked(parent, false);
    }
    setSubtree(node, checked);
}

// Returns an empty rectangle, which contains no point, for a null node or one without a visible
// row, such as a child of a collapsed node.
QRect TMyTreeView::CheckBoxRect(QTreeWidgetItem *node) const
{
    if (!node)
        return {};
    const QModelIndex index = indexFromItem(node, 0);
    const QRect cell = visualRect(index);
    if (cell.isEmpty())
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = cell;
    option.index = index;
    // The style lays out box, icon and text together, so the option must describe what the row
    // really holds for the rectangle to match the drawn box.
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.checkState = node->checkState(0);
    option.text = node->text(0);
    option.icon = node->icon(0);
    if (!option.icon.isNull())
        option.features |= QStyleOptionViewItem::HasDecoration;
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

QTreeWidgetItem *TMyTreeView::boxAt(const QPoint &point) const
{
    QTreeWidgetItem *node = itemAt(point);
    if (!node)
        return nullptr;
    return CheckBoxRect(node).contains(point) ? node : nullptr;
}

void TMyTreeView::mousePressEvent(QMouseEvent *event)
{
    // The base class goes first, so selection and current item are up to date when the handler
    // runs. A press off the box gives ToggleNode a null node, which it ignores.
    QTreeWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    ToggleNode(boxAt(event->position().toPoint()));
}

void TMyTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click on a box is a press of its own, not an expand.
    if (event->button() == Qt::LeftButton) {
        if (QTreeWidgetItem *node = boxAt(event->position().toPoint())) {
            ToggleNode(node);
            return;
        }
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

void TMyTreeView::keyPressEvent(QKeyEvent *event)
{
    // Handled here because nodes lack the user-checkable flag, without which the view does not
    // toggle them on Space.
    if (event->key() == Qt::Key_Space && currentItem()) {
        ToggleNode(currentItem());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

} // namespace lumora::ui
