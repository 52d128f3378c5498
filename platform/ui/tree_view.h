#pragma once

#include <QString>
#include <QTreeWidget>

#include <functional>

class QKeyEvent;
class QMouseEvent;

namespace lumora::ui {

// A tree whose nodes carry check boxes that act as a hierarchy: a press on a node's box (or
// Space on the current node) toggles it, tells OnCheckCilck, then the immediate parent follows
// (checked with any checked child, unchecked when none is left) and every descendant takes the
// node's state. Setting a state from code (SetNodeChecked) changes that node only.
class TMyTreeView : public QTreeWidget
{
    Q_OBJECT

public:
    using TCheckClickEvent = std::function<void(QTreeWidgetItem *node, bool checked)>;

    explicit TMyTreeView(QWidget *parent = nullptr);

    // A new unchecked node under `parent` (top level for nullptr), keyed for the caller.
    QTreeWidgetItem *AddNode(QTreeWidgetItem *parent, const QString &text, const QString &key);
    static QString NodeKey(const QTreeWidgetItem *node);

    // False for no node.
    static bool IsNodeChecked(const QTreeWidgetItem *node);
    // No node: nothing.
    static void SetNodeChecked(QTreeWidgetItem *node, bool flag);
    // Every node, depth first: each before its children.
    QList<QTreeWidgetItem *> AllNodes() const;

    // What a press on the node's box does.
    void ToggleNode(QTreeWidgetItem *node);
    // The node's check box in viewport coordinates (empty when the node is not shown).
    QRect CheckBoxRect(QTreeWidgetItem *node) const;

    TCheckClickEvent OnCheckCilck;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The node whose box is under the point, or nullptr.
    QTreeWidgetItem *boxAt(const QPoint &point) const;
};

} // namespace lumora::ui
