#pragma once

#include "shell/tools/sql_console_core.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QPlainTextEdit;
class QToolButton;

namespace lumora::shell {

// "迷你分析器": one MDI instance running typed statements on a read-only connection of its own.
class TFormFxq : public QWidget
{
    Q_OBJECT

public:
    explicit TFormFxq(QWidget *owner = nullptr);
    ~TFormFxq() override;

    // "执行[&R]"
    void btnRunClick();
    // "打开[&O]", "保存[&S]": with an empty name the file dialog asks.
    void btnOpenClick(const QString &file = {});
    void btnSaveClick(const QString &file = {});
    // "删除[&D]"
    void btnDeleteClick();

    QPlainTextEdit *Memo_SQL = nullptr;
    QPlainTextEdit *Memo_Result = nullptr;
    QCheckBox *CheckBox_Write = nullptr; // "允许修改数据"
    QToolButton *btnOpen = nullptr;
    QToolButton *btnSave = nullptr;
    QToolButton *btnRun = nullptr;
    QToolButton *btnDelete = nullptr;
    QToolButton *btnExit = nullptr;
    const QString &FileName() const { return m_file; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void writeToggled(bool on);
    std::unique_ptr<SqlConsole> m_console;
    QString m_file;
    QWidget *m_lastFocus = nullptr;
};

} // namespace lumora::shell
