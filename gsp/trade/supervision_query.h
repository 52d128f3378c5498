#pragma once

#include "forms/lists/list_window.h"

#include <QString>

class QLineEdit;

namespace lumora::db {
class Dialect;
}

namespace lumora::gsp {

// The kind name the query lists a code row's document kind under; empty for another kind.
QString SupervisionCodeKindName(const QString &kind);

// The query's statement for one code, as the window runs it.
forms::BoundStatement SupervisionCodeStatement(const db::Dialect &dialect, const QString &code);

// "电子监管码查询": every document line that scanned one supervision code, by drug and scan time.
class TFormGSP_JgmQuery : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_JgmQuery(QWidget *owner = nullptr);

    QLineEdit *CodeEdit() const { return m_code; }

    // Nothing while the code is empty; the code must match exactly.
    void tbHZClick() override;
    QString PrintHeader() const override;

private:
    QLineEdit *m_code = nullptr;
    QString m_searched;
};

} // namespace lumora::gsp
