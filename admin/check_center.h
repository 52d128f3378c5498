#pragma once

#include "core/forms/form_commands.h"
#include "forms/lists/list_window.h"

class QPushButton;

// The approval centre: the pending documents of one kind over a period and department, each
// opened in its kind's review form so that a reviewer audits it.
namespace lumora::admin {

// SP_DHD, SP_THD, SP_XDD, SP_XSD and SP_XTD: one window per kind whose review is registered.
core::FormCommands CheckCenterCommands();

// The kinds it serves ("DHD", "THD", "XDD", "XSD", "XTD", "DBD").
bool IsCheckCenterKind(const QString &kind);
// The window's description for a kind: its columns, its statement and its review.
forms::ListWindowDef CheckCenterDef(const QString &kind, const QString &caption);

class TFormCheckCenter : public forms::ListWindow
{
    Q_OBJECT

public:
    // An MDI child; the main window keeps one per kind.
    static TFormCheckCenter *CreateForKind(QWidget *owner, const QString &kind, const QString &caption,
                                           const QString &checkCaption);

    QPushButton *btCheck = nullptr;
    // The current document in its kind's review form, modally; then the list again, so that an
    // audited document drops out. Nothing with an empty list.
    void btCheckClick();
    void DBGridEh1DblClick() override { btCheckClick(); }

    const QString &KindCode() const { return m_kind; }

private:
    TFormCheckCenter(QWidget *owner, const QString &kind, const QString &caption, const QString &checkCaption);
    QString m_kind;
};

} // namespace lumora::admin
