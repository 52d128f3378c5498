#pragma once

#include "forms/documents/frame.h"
#include "platform/db/dataset.h"

class QComboBox;
class QLabel;

namespace lumora::opening {

class OpeningNumberBox;

// "期初往来余额单": the opening receivables, payables, advances and member balances of the
// partners, one line per partner and kind. The number is chosen in a combo box listing the stored
// numbers, which hands the number to the frame's number box, so changing the text closes the document and
// leaving the box opens the typed number or starts a new one under it.
class TFormQC_WLD : public documents::TDocumentForm
{
    Q_OBJECT

public:
    explicit TFormQC_WLD(QWidget *parent = nullptr);
    ~TFormQC_WLD() override;

    QComboBox *ComboBox1 = nullptr; // 单号, mirrored into Edit_ID
    QLabel *Label_Note = nullptr;   // what YJS, EJS and WJS mean for the member kinds

    void ComboBox1Change() { Edit_IDChange(); }
    void ComboBox1Exit() { Edit_IDExit(); }
    // The stored numbers, by date and number.
    void FillNumberList();

    // A partner code typed into a line: by code or initials; several rows are offered and the one
    // the list closes on is taken; none clears the line's partner after a warning.
    void SQL_MXDWBMSetText(const QString &text);
    // The partner cell's ellipsis (hot key 401): the partner picker on the suppliers.
    void PickLinePartner();
    // A typed department code: the enabled department of the code, else the department picker.
    void SQL_MXBMBMSetText(const QString &text);
    // A typed handler code of the line's department, else the employee picker.
    void SQL_MXJBRMCSetText(const QString &text);
    void PickLineDepartment();
    void PickLineHandler();

    // The form's hot keys: the number box (101), the line's partner column (361) and picker (401)
    // here, the rest as the frame runs them.
    bool RunHotKey(int command);

protected:
    void InstallLineFieldHandlers() override;
    void LineAdded() override;
    void GridEditButtonClicked(const QString &field) override;
    void DocumentLoaded() override;
    void DocumentClosed() override;
    void AfterSave(documents::SaveMode mode) override;
    double PrintAmount() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showFooters();
    void setLineDepartment(const QString &code, const QString &name);
    db::Dataset m_partners;
    OpeningNumberBox *m_numbers = nullptr;
};

// The kind reaches its form (the document opener, the template designer); later calls change nothing.
void RegisterOpeningPartnerForm();

} // namespace lumora::opening
