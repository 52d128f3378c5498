#pragma once

#include "platform/db/dataset.h"

#include <QDialog>
#include <QSet>
#include <QString>
#include <QVariant>

class QKeyEvent;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::documents {

// What the two "[电子监管码]输入窗口" dialogs share: the codes of one document line, shown from
// the document's code dataset filtered on the line's UID, the scan box, the navigator and
// "全部删除(&D)". The dialogs only change the caller's datasets (the line and its code rows);
// the document's save writes them. On an audited document they are viewers.
//
// Header fields read: ID, SH, and BMBM (DCBMBM for a transfer "DCD"). Line fields: YPBM, SCPH,
// UID, and what each dialog sets when it closes. Code rows are JG_JGDTB rows. When the dialog
// closes (any way) the line gets its UID, empty without codes, and with codes the quantity; the
// code dataset's filter is removed.
class SupervisionCodeDialog : public QDialog
{
    Q_OBJECT

public:
    ~SupervisionCodeDialog() override;

    QWidget *Panel_Input = nullptr;
    QLineEdit *Edit_Code = nullptr; // 扫描输入(F1)
    ui::DataGrid *DBGrid1 = nullptr;
    QWidget *DBNavigator1 = nullptr;
    QToolButton *btPrior = nullptr;
    QToolButton *btNext = nullptr;
    QToolButton *btDelete = nullptr;
    QPushButton *btDeleteAll = nullptr; // 全部删除(&D)

    bool Audited() const { return m_audited; }
    // The line link the dialog works with; empty until the line has a code.
    QString Uid() const { return m_uid; }
    int CodeCount() const;

    // Enter in the scan box: empty moves on; otherwise the shape checks, then the dialog's own
    // acceptance. A code taken clears the box.
    void Edit_CodeReturn();
    // Deletes all of the line's codes, last to first, and empties the line's UID.
    void btDeleteAllClick();

    void done(int result) override;

protected:
    SupervisionCodeDialog(QWidget *owner, db::Dataset &header, db::Dataset &lines, db::Dataset &codes,
                          const QString &kind, const QString &direction);

    // Builds the dialog around its second input (the list under `secondLabel`, its buttons beside
    // it) and applies the read-only view; called once by the subclass constructor.
    void buildLayout(const QString &secondLabel, QWidget *secondInput, QLayout *secondButtons,
                     const QString &gridHint);

    // A scanned code whose shape is right; true when it was added.
    virtual bool acceptScanned(const QString &code) = 0;
    // The line's quantity and whatever else follows from its `count` codes (count > 0).
    virtual void finishLine(int count) = 0;
    virtual void focusSecondInput() = 0;
    // Before the filter goes (the dialog's own hooks come off here).
    virtual void closing() {}

    // Appends the code to the line with `batch` as its SCPH; false after "电子监管码[…]已存在，
    // 请重输！" when the line already has it, or when the datasets refuse the row.
    bool addCode(const QString &code, const QString &batch);
    void warn(const QString &text);
    // Sets a line field unless it already holds the value.
    void setLineValue(const QString &field, const QVariant &value);

    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    db::Dataset &m_header;
    db::Dataset &m_lines;
    db::Dataset &m_codes;
    QString m_kind;
    QString m_number;
    QString m_department;
    QString m_direction;
    bool m_audited = false;

private:
    void refilter();

    QString m_uid;
    bool m_closed = false;
};

// Codes of goods coming in ("RKD", "XTD", "QCKCD"), scanned one by one with the batch asked of
// the e-supervision service under the upload type, or pasted as a list. Closing with codes sets
// the line's SL to their number and SCPH, SCRQ, YXQZ to the batch and dates the codes carry.
class TFormInputJGBM1 : public SupervisionCodeDialog
{
    Q_OBJECT

public:
    TFormInputJGBM1(QWidget *owner, db::Dataset &header, db::Dataset &lines, db::Dataset &codes,
                    const QString &kind, const QString &uploadType);

    QPlainTextEdit *Memo_Codes = nullptr; // 批量输入(F2)
    QPushButton *btImport = nullptr;      // <<  导入(&I)

    // The batch and dates the line will carry.
    QString Batch() const { return m_batch; }

    // Adds the memo's codes in order, without checks of shape and without the service; stops at
    // the first refused one, leaving it and those after it in the memo.
    void btImportClick();

protected:
    bool acceptScanned(const QString &code) override;
    void finishLine(int count) override;
    void focusSecondInput() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_uploadType;
    QString m_batch;
    QVariant m_productionDate;
    QVariant m_expiryDate;
};

// Codes of goods going out ("THD", "XSD", "DCD"): scanned, or picked from the codes in stock
// for the department, drug and batch (less those already on the line). A code removed from the
// line while the dialog is open goes back to the list, unticked, when it is in stock. Closing
// with codes sets the line's quantity to their number: XS for a sales slip, SL otherwise.
class TFormInputJGBM2 : public SupervisionCodeDialog
{
    Q_OBJECT

public:
    TFormInputJGBM2(QWidget *owner, db::Dataset &header, db::Dataset &lines, db::Dataset &codes,
                    const QString &kind);
    ~TFormInputJGBM2() override;

    ui::DataGrid *DBGrid_KC = nullptr; // 选择输入(F2): the codes in stock
    QPushButton *btAddChecked = nullptr;
    QPushButton *btAddAll = nullptr;
    // The stock list: ZT "1" ticked, "2" not; CODE.
    db::Dataset &StockList() { return m_stock; }

    void btAddCheckedClick();
    void btAddAllClick();
    // Double clicks: a list entry joins the line, a code of the line leaves it.
    void DBGrid_KCDblClick();
    void DBGrid1DblClick();

protected:
    bool acceptScanned(const QString &code) override;
    void finishLine(int count) override;
    void focusSecondInput() override;
    void closing() override;

private:
    // Adds list entries from the first: every one, or the ticked ones; stops at a refusal.
    void addFromList(bool tickedOnly);
    bool addListEntry();
    void returnToList(const QString &code);
    void removeFromList(const QString &code);

    db::Dataset m_stock;
    QSet<QString> m_inStock;
    QString m_batch;
    db::Dataset::Event m_previousBeforeDelete;
    bool m_hooked = false;
    bool m_filling = false;
};

} // namespace lumora::documents
