#include "platform/ui/tree_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

using lumora::ui::TMyTreeView;

namespace {

// A menu and a second one:
//   M1 ─ A ─ A1, A2
//      └ B
//   M2 ─ C
class TreeViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m1 = tree.AddNode(nullptr, QStringLiteral("菜单一"), QStringLiteral("M1"));
        a = tree.AddNode(m1, QStringLiteral("甲"), QStringLiteral("A"));
        a1 = tree.AddNode(a, QStringLiteral("甲一"), QStringLiteral("A1"));
        a2 = tree.AddNode(a, QStringLiteral("甲二"), QStringLiteral("A2"));
        b = tree.AddNode(m1, QStringLiteral("乙"), QStringLiteral("B"));
        m2 = tree.AddNode(nullptr, QStringLiteral("菜单二"), QStringLiteral("M2"));
        c = tree.AddNode(m2, QStringLiteral("丙"), QStringLiteral("C"));
        tree.expandAll();
        tree.resize(300, 400);
        tree.show();
        QApplication::processEvents();
    }

    QTreeWidgetItem *node(const QString &key) const
    {
        for (QTreeWidgetItem *n : tree.AllNodes())
            if (TMyTreeView::NodeKey(n) == key)
                return n;
        return nullptr;
    }

    QString checkedKeys() const
    {
        QStringList keys;
        for (QTreeWidgetItem *n : tree.AllNodes())
            if (TMyTreeView::IsNodeChecked(n))
                keys << TMyTreeView::NodeKey(n);
        return keys.join(QLatin1Char(','));
    }

    void press(QTreeWidgetItem *n, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(tree.viewport(), button, {}, tree.CheckBoxRect(n).center());
        QTest::mouseRelease(tree.viewport(), button, {}, tree.CheckBoxRect(n).center());
    }

    TMyTreeView tree;
    QTreeWidgetItem *m1, *a, *a1, *a2, *b, *m2, *c;
};

TEST_F(TreeViewTest, APressOnABoxMovesTheParentAndTheSubtree)
{
    // Each step starts from the ticks given and presses one box.
    const struct
    {
        const char *before, *pressed, *after;
    } cases[] = {
        {"", "A1", "A,A1"},                  // a child ticks its parent, only the immediate one
        {"A,A1,A2", "A1", "A,A2"},           // a sibling still ticked keeps the parent
        {"A,A2", "A2", ""},                  // the last child unticks the parent; the grandparent stays
        {"M1,A,A2", "A2", "M1"},
        {"", "M1", "M1,A,A1,A2,B"},          // every descendant follows
        {"M1,A,A1,A2,B", "A", "M1,B"},
        {"A1", "M2", "A1,M2,C"},
        {"M2,C", "C", ""},
    };
    for (const auto &step : cases) {
        SCOPED_TRACE(std::string(step.before) + " / " + step.pressed);
        const QStringList before = QString::fromLatin1(step.before).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QTreeWidgetItem *n : tree.AllNodes())
            TMyTreeView::SetNodeChecked(n, before.contains(TMyTreeView::NodeKey(n)));
        press(node(QLatin1String(step.pressed)));
        EXPECT_EQ(checkedKeys(), QLatin1String(step.after));
    }
}

TEST_F(TreeViewTest, OnlyALeftPressOnTheBoxCountsAndTheHandlerSeesTheNewState)
{
    QList<std::pair<QString, bool>> calls;
    tree.OnCheckCilck = [&](QTreeWidgetItem *n, bool checked) { calls << std::make_pair(TMyTreeView::NodeKey(n), checked); };

    // The text, a right press and a press beside the rows toggle nothing.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(b).center() + QPoint(20, 0));
    EXPECT_EQ(checkedKeys(), QString());
    press(b, Qt::RightButton);
    EXPECT_EQ(checkedKeys(), QString());
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(5, tree.viewport()->height() - 3));
    EXPECT_EQ(checkedKeys(), QString());
    EXPECT_TRUE(calls.isEmpty());

    press(b);
    press(b);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0], std::make_pair(QStringLiteral("B"), true));
    EXPECT_EQ(calls[1], std::make_pair(QStringLiteral("B"), false));

    // A double click on the box (a press, then the double-click event) is two presses; Space
    // toggles the current node.
    press(c);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, tree.CheckBoxRect(c).center());
    EXPECT_EQ(checkedKeys(), QString());
    tree.setCurrentItem(c);
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_EQ(checkedKeys(), QStringLiteral("M2,C"));
}

TEST_F(TreeViewTest, SettingFromCodeChangesOneNodeAndNullNodesAreIgnored)
{
    TMyTreeView::SetNodeChecked(a1, true);
    EXPECT_EQ(checkedKeys(), QStringLiteral("A1"));
    TMyTreeView::SetNodeChecked(nullptr, true);
    EXPECT_FALSE(TMyTreeView::IsNodeChecked(nullptr));
    tree.ToggleNode(nullptr);
    EXPECT_EQ(checkedKeys(), QStringLiteral("A1"));
}

} // namespace
