#pragma once

#include "forms/documents/frame.h"
#include "forms/lists/list_window.h"

#include <QString>

class QPushButton;

// The two pickers of an upstream bill that a receiving document takes its lines from: the
// distributor's outbound bills (its web service) and the upstream enterprise's outbound bills
// as the regulator's supervision exchange reports them. Both are list windows over a period,
// filled by "汇总[&H]". TakeDistributorBill and TakeUpstreamBill run a picker and fill the
// chosen bill into a document form; what the form does after is its own business.
namespace lumora::purchasing {

// The two pickers' descriptions: their period and columns, filled from the services' answers.
forms::ListWindowDef DistributorBillWindow();
forms::ListWindowDef RegulatorBillWindow();

// What both share: "选中[&O]" (also a double click, or Ctrl+Enter in the grid) takes the current
// row and closes with OK only when it gave a bill; an empty list chooses nothing.
class UpstreamBillPicker : public forms::ListWindow
{
    Q_OBJECT

public:
    UpstreamBillPicker(QWidget *owner, forms::ListWindowDef def);

    // True when the dialog closed with OK.
    bool btOKClick();
    void DBGridEh1DblClick() override { btOKClick(); }
    void done(int result) override;

    QPushButton *btSearch = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btExit = nullptr;

protected:
    // Takes the choice from the current row; false when the row gives none.
    virtual bool takeChoice(db::Dataset &rows) = 0;
    virtual void clearChoice() = 0;
    // After the list was filled: the shared column formatting.
    virtual void formatGrid();
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// "参考时空软件上游企业出库单": the distributor's outbound bills to the department's customer
// number, listed as RQ "单据日期" and ID "单据号码".
class TFormCX_SK_CKD : public UpstreamBillPicker
{
    Q_OBJECT

public:
    TFormCX_SK_CKD(QWidget *owner, const QString &department);
    ~TFormCX_SK_CKD() override;

    // The chosen bill number; empty when none.
    QString ChosenBill() const { return m_chosen; }

    // "汇总[&H]": the bills of the period; a failed or empty answer leaves the list as it was.
    void tbHZClick() override;

protected:
    bool takeChoice(db::Dataset &rows) override;
    void clearChoice() override { m_chosen.clear(); }

private:
    QString m_department;
    QString m_chosen;
};

// "参考中国药品电子监管网上游企业出库单": the bills the supervision exchange lists for the
// supplier's enterprise number at the regulator.
class TFormCX_UperBill : public UpstreamBillPicker
{
    Q_OBJECT

public:
    TFormCX_UperBill(QWidget *owner, const QString &enterpriseNumber);
    ~TFormCX_UperBill() override;

    // The chosen bill's type (LX), number (ID) and shipping enterprise id (EntId); empty when none.
    QString ChosenType() const { return m_type; }
    QString ChosenBill() const { return m_bill; }
    QString ChosenEnterprise() const { return m_enterprise; }

    // "汇总[&H]": empties the list and asks the exchange for the period's bills.
    void tbHZClick() override;

protected:
    bool takeChoice(db::Dataset &rows) override;
    void clearChoice() override;
    void formatGrid() override;

private:
    QString m_enterpriseNumber;
    QString m_type, m_bill, m_enterprise;
};

// Runs the distributor's bill picker for the form's department, asks the service for the chosen
// bill's lines and fills them with `options`; true when lines came.
bool TakeDistributorBill(documents::TDocumentForm &form, const documents::UpstreamBillOptions &options);
// Runs the regulator's bill picker for the header partner's enterprise number (read on
// `connection`), asks the exchange for the bill's codes and fills them with `options`; a failed
// query is shown. True when lines came.
bool TakeUpstreamBill(documents::TDocumentForm &form, db::Connection &connection,
                      const documents::UpstreamBillOptions &options);

} // namespace lumora::purchasing
