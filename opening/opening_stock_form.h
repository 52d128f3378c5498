#pragma once

#include "forms/documents/frame.h"

class QComboBox;

namespace lumora::opening {

class OpeningNumberBox;

// "期初药品库存单": the stock a department holds when the account set starts, one line per drug,
// batch and warehouse. The number is chosen in the opening forms' number box; the form opens no
// document by itself.
class TFormQC_KCD : public documents::TDocumentForm
{
    Q_OBJECT

public:
    explicit TFormQC_KCD(QWidget *parent = nullptr);
    ~TFormQC_KCD() override;

    QComboBox *ComboBox1 = nullptr; // 单号, mirrored into Edit_ID

    void ComboBox1Change() { Edit_IDChange(); }
    void ComboBox1Exit() { Edit_IDExit(); }
    // The stored numbers, in number order.
    void FillNumberList();

    // A batch typed into a line: kept only on a batch-costed line, the last part of a scanned URL.
    void SQL_MXSCPHSetText(db::Field &field, const QString &text);

protected:
    void InstallLineFieldHandlers() override;
    void FillLineFromDrug(const db::Dataset &drug) override;
    void SupervisionCodeEntered(const QString &code) override;
    void ImportLines() override;
    void DocumentLoaded() override;
    void DocumentClosed() override;
    void AfterSave(documents::SaveMode mode) override;

private:
    OpeningNumberBox *m_numbers = nullptr;
};

// The kind reaches its form (the document opener, the template designer); later calls change nothing.
void RegisterOpeningStockForm();

} // namespace lumora::opening
