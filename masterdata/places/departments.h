#pragma once

#include "masterdata/lists/list_form.h"

#include <QHash>

class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;

namespace lumora::masterdata {

// Department types (LX of BM_BM).
inline const QString kHeadOffice = QStringLiteral("总部");
inline const QString kOwnStore = QStringLiteral("自营");
inline const QString kFranchiseStore = QStringLiteral("加盟");
inline const QString kClinic = QStringLiteral("科室");

// The save check of a department's type below a parent of type `parentType` ("*" for the top
// level): the row's message, or empty when the type may stand there. A head office, an own store
// and a franchise store stand at the top; below a head office stand stores and clinics; below a
// store only clinics. A parent of another type does not restrict its rows.
QString DepartmentTypeMessage(const QString &parentType, const QString &type);
// The type a new department gets below a parent of that type.
QString NewDepartmentType(const QString &parentType);

// "部门资料": the department tree BM_BM, edited level by level, with the GSP licences of the
// current department below the grid. A clinic holds no departments: selecting one closes the list.
class TFormZL_BM : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_BM(QWidget *parent = nullptr);
    ~TFormZL_BM() override;

    // The selected node's type: "*" at the root, "" for a department without one.
    const QString &ParentType() const { return m_parentType; }
    QTabWidget *DetailPages() const { return m_pages; }
    QLineEdit *DetailEdit(const QString &column) const;
    QPlainTextEdit *ScopeMemo() const { return m_scope; }
    QToolButton *ScopeButton() const { return m_scopeButton; }

    // The business-scope button: the picker's text replaces JYFW of the current row.
    void ScopeButtonClick();

protected:
    void OpenList() override;

private:
    void buildDetailPage();

    QString m_parentType = QStringLiteral("*");
    db::Dataset m_types;
    db::Dataset m_priceKinds;
    QTabWidget *m_pages = nullptr;
    QHash<QString, QLineEdit *> m_edits;
    QPlainTextEdit *m_scope = nullptr;
    QToolButton *m_scopeButton = nullptr;
};

} // namespace lumora::masterdata
