#pragma once

#include "shell/data/table_transfer.h"

#include <QDialog>

class QLineEdit;
class QProgressBar;
class QRadioButton;
class QTableWidget;

namespace lumora::shell {

class TableTickList;

// "数据导入导出"
class TFormZT_InOut : public QDialog
{
public:
    explicit TFormZT_InOut(QWidget *owner = nullptr);

    // "开始[&K]": the chosen operation over the ticked tables. True when it ran to the end.
    bool btnStartClick();
    // The folder picture: a folder choice that fills the folder field.
    void btnPathClick();

    TransferFormat format() const;
    void setFormat(TransferFormat format);
    enum class Operation { Append, Replace, Export };
    Operation operation() const;
    void setOperation(Operation operation);

    // The folder field is written back to the settings however the dialog closes.
    void done(int result) override;

    TableTickList *Tables = nullptr;
    QTableWidget *Grid = nullptr;
    QLineEdit *edtPath = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QRadioButton *rbDbf = nullptr, *rbXls = nullptr, *rbDat = nullptr;
    QRadioButton *rbAppend = nullptr, *rbReplace = nullptr, *rbExport = nullptr;

private:
    bool runExport(const QString &folder, const QStringList &tables);
    bool runImport(const QString &folder, const QStringList &tables, bool replace);
    void showPosition(const QString &table);
};

} // namespace lumora::shell
