#pragma once

#include "masterdata/lists/list_form.h"

#include <QStringList>

class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QToolButton;

namespace lumora::masterdata {

// The thirteen posts as the post list shows them; the stored name is the text before "(".
const QStringList &EmployeePosts();
// "采购岗(采购人)" → "采购岗".
QString StoredPostName(const QString &listItem);

// "员工资料": the employees (who are also the operators) of the selected department and the
// departments below it, with their posts beside the grid. Passwords, fingerprints and rights
// are never loaded here: they are changed by their own windows and never shown.
class TFormZL_YG : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_YG(QWidget *parent = nullptr);

    QGroupBox *PostPanel() const { return m_postPanel; }
    QListWidget *PostList() const { return m_posts; }
    QToolButton *RightsButton() const { return m_rightsButton; }
    QToolButton *FingerprintButton() const { return m_fingerprintButton; }

    // "权限[&Q]": what the menu item "权限设置" does, through the main window's command hook;
    // without one it says the window is not available.
    void tbQXClick();
    // "指纹[&F]": registers the current employee's fingerprint and writes the template at once,
    // for a saved row only.
    void tbFingerprintClick();

protected:
    core::SqlCondition ListCondition() const override;
    void OpenList() override;
    void AfterLoad() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showPosts();
    void postTicked(QListWidgetItem *item);
    void installFieldRules();

    QGroupBox *m_postPanel = nullptr;
    QListWidget *m_posts = nullptr;
    QToolButton *m_rightsButton = nullptr;
    QToolButton *m_fingerprintButton = nullptr;
    bool m_showingPosts = false;
    bool m_fieldRules = false;
};

} // namespace lumora::masterdata
