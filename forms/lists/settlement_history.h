#pragma once

#include "forms/lists/list_window.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora::db {
class Connection;
}

// Two small dialogs of the document forms, both list windows: how one document was paid (the
// settlement history), and the picker of the audited document a new one is based on (the
// source-document picker).
namespace lumora::forms {

// The kinds whose first history row is the amount paid at entry ("现结算"); the others (orders,
// and receipts and payments themselves) start with the settlement documents.
bool PaidAtEntry(const QString &kind);

// The settlement history of the document on the header's current row (ID, RQ, XJS): the amount
// paid at entry, then one row per line of an audited receipt (SORT 1), payment (2) or write-off
// (3) that settled it, in date, sort and number order, and last the total row "合  计" (no date).
// Fields SORT (hidden), RQ, LX, ID, JE, JBRMC, BZ. Settlement tables the account set does not
// hold contribute nothing.
ListWindowDef SettlementHistoryWindow(const QString &kind, const db::Dataset &header);
void BuildSettlementHistory(db::Connection &connection, const QString &kind, const db::Dataset &header,
                            db::Dataset &rows);

// "结算历程": the list of BuildSettlementHistory, built when the dialog is created; shown modally
// and freed by the caller.
class TFormCX_JSLC : public ListWindow
{
    Q_OBJECT

public:
    TFormCX_JSLC(QWidget *owner, const QString &kind, const db::Dataset &header);
    ~TFormCX_JSLC() override;

    ui::DataGrid *DBGrid1 = nullptr;
    QPushButton *btExit = nullptr;
};

// The source-document picker's description over a declared document header table ("DHD_ZB");
// anything else throws DbError. Arguments "department", "partner" and "unreferenced" ("T").
ListWindowDef ReferenceDocumentWindow(const QString &table, const QString &captionSuffix);

// "参考单据 - <suffix>": lists audited headers of one document table in a period, of a department,
// optionally of one partner and only those not yet referenced, in the caller's dataset; the
// chosen number is read after the dialog closed. The caller's dataset stays on the chosen row.
//
// Modes: 2 hides the partner limit and the panel with period, department and buttons; 4 shows
// and ticks "仅显示未引用单据". Choosing marks nothing: the citing document's save takes the
// referenced mark (YY) in its own transaction. Documents a receiving note generated (ZDSC "T")
// are never listed.
class TFormCX_CKDJ : public ListWindow
{
    Q_OBJECT

public:
    // `table` is a declared document header table ("DHD_ZB"); anything else throws DbError.
    TFormCX_CKDJ(QWidget *owner, const QString &department, const QString &partner, const QString &table,
                 const QString &captionSuffix, db::Dataset &list, int mode);
    ~TFormCX_CKDJ() override;

    // Empty when nothing was chosen.
    QString ChosenNumber() const { return m_chosen; }

    // "汇总[&H]": the list for the period, department, partner and reference limits.
    void tbHZClick() override;
    void btSearchClick() { tbHZClick(); }
    // Leaving the number edit with text: the audited documents whose number begins with it, whatever
    // the period, department and partner.
    void Edit_IDExit();
    // "选中[&O]", a double click or Ctrl+Enter in the grid; an empty list keeps the dialog open.
    void btOKClick();
    void DBGridEh1DblClick() override { btOKClick(); }

    void done(int result) override;

    QComboBox *ComboBox_BM = nullptr;
    QLabel *Label_BM = nullptr;
    QComboBox *ComboBox_SD = nullptr;
    QDateEdit *DateEdit1 = nullptr;
    QDateEdit *DateEdit2 = nullptr;
    QCheckBox *CheckBox_WLDW = nullptr; // 限制往来单位
    QCheckBox *CheckBox_WYY = nullptr;  // 仅显示未引用单据
    QLineEdit *Edit_ID = nullptr;
    QWidget *Panel_Top = nullptr;
    QPushButton *btSearch = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btExit = nullptr;
    ui::DataGrid *DBGrid1 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_table;
    QString m_partner;
    QString m_chosen;
    bool m_closing = false;
};

} // namespace lumora::forms
