#pragma once

#include "forms/documents/frame.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumora::opening {

class OpeningNumberBox;
struct TrialBalance;

// "期初会计科目余额单": the balance of every account at the start of the year and what it moved
// this year until the set starts. Amounts are typed on the lowest accounts and summed up the
// tree at once; the five business accounts take theirs from the approved opening documents.
class TFormQC_KMD : public documents::TDocumentForm
{
    Q_OBJECT

public:
    explicit TFormQC_KMD(QWidget *parent = nullptr);
    ~TFormQC_KMD() override;

    QComboBox *ComboBox1 = nullptr;     // 单号, mirrored into Edit_ID
    QTreeWidget *tv_km = nullptr;        // 会计科目快速定位
    QPushButton *btGetData = nullptr;    // 提取数据
    QPushButton *ButtonTest = nullptr;   // 试算平衡(&P)
    QLineEdit *Edit_ZC = nullptr, *Edit_FZ = nullptr, *Edit_QY = nullptr, *Edit_CE = nullptr;

    void ComboBox1Change() { Edit_IDChange(); }
    void ComboBox1Exit() { Edit_IDExit(); }
    // The stored numbers, by date and number.
    void FillNumberList();

    // An amount typed into one of the four columns of the current line.
    void AmountSetText(const QString &column, const QString &text);
    void btGetDataClick();
    void ButtonTestClick();
    void btOKClick() override;
    // A node of the tree: its children the first time, then its account's line.
    void tv_kmClick(QTreeWidgetItem *node);

protected:
    void InstallLineFieldHandlers() override;
    void DocumentLoaded() override;
    void DocumentClosed() override;
    void AfterSave(documents::SaveMode mode) override;
    void LineDeleting() override;

private:
    void buildTree();
    TrialBalance showTotals();
    void showExtraction();
    OpeningNumberBox *m_numbers = nullptr;
};

void RegisterOpeningAccountForm();

} // namespace lumora::opening
