#pragma once

#include "core/session/sql_condition.h"
#include "forms/documents/modal_header_form.h"
#include "gsp/frame/register.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace lumora::db {
class Connection;
class Dialect;
} // namespace lumora::db

// The stop-sale and release notices: one drug batch of a department per notice, a header alone.
// Their audit sets or clears the stop flag ZT on the batch's stock rows in every warehouse of the
// department's stock, which the sales refuse and the batch allocation skips.
namespace lumora::gsp {

inline const QString kAuditedNoticeRefusal = QStringLiteral("该记录已审核，不能删除！");
inline const QString kNoNoticeDrug = QStringLiteral("无符合条件的药品！");
inline const QString kNoticeBatchMissing = QStringLiteral("还没有选择[生产批号]呢！");

struct NoticeKind
{
    QString kind;      // the engine's kind and the rights' code: "TSTZD"
    QString table;     // "GSP_TSTZD"
    QString caption;   // the list's
    QString title;     // the dialog's and the print's
    QString listClass, formClass;
    QString drugLabel; // the save's check of the drug
    bool stops = true; // its audit stops the batch; a release's frees it

    // ZT the audit (or, reversed, the cancel) writes.
    bool stopsOn(bool auditing) const { return stops == auditing; }
};

const NoticeKind &StopNotice();
const NoticeKind &ReleaseNotice();
// Both kinds with the document engine and the opener; later calls change nothing.
void RegisterNoticeKinds();
const documents::DocumentKind &NoticeDocumentKind(const NoticeKind &notice);

// The enabled drugs the text (barcode, code, initials or approval number fragment) or, when
// `code` is given, that code names, with their available quantity SL in the stock department:
// only those with stock there unless negative stock is allowed.
core::SqlCondition NoticeDrugStatement(const db::Dialect &dialect, const QString &stockDepartment,
                                       const QString &typed, const QString &code, bool allowNegativeStock);
// SCPH, SCRQ, YXQZ, DWMC, KCSL of the drug's rows in the stock department a notice may name: free
// ones for a stop, stopped ones for a release; a batch held in several warehouses comes once per
// row.
core::SqlCondition NoticeBatchStatement(const NoticeKind &notice, const QString &stockDepartment,
                                        const QString &drug);
// SCRQ, YXQZ, DWMC, KCSL of the batch's rows in the stock department.
core::SqlCondition BatchDetailsStatement(const QString &stockDepartment, const QString &drug, const QString &batch);
// Deletes a stored notice that is not audited, in one transaction; otherwise its refusal.
QString DeleteNotice(db::Connection &connection, const NoticeKind &notice, const QString &number);

RegisterDef NoticeRegister(const NoticeKind &notice);

// The notice's dialog: department, drug and batch, the reason of a stop, save, audit, cancel,
// print and format.
class NoticeForm : public documents::ModalHeaderForm
{
    Q_OBJECT

public:
    // On the stored (or new) `number`, else on the current row of the list's `rows`, else on a new
    // notice under a number drawn now. With the rows 上移/下移 walk them.
    NoticeForm(const NoticeKind &notice, QWidget *owner, db::Dataset *rows = nullptr, const QString &number = {});
    ~NoticeForm() override;

    const NoticeKind &Notice() const { return m_notice; }

    QLineEdit *Edit_YPBM = nullptr;
    QToolButton *btYP = nullptr;
    QLineEdit *DBEdit_YPMC = nullptr, *DBEdit_TYMC = nullptr, *DBEdit_YPGG = nullptr, *DBEdit_JXMC = nullptr,
              *DBEdit_SCCJ = nullptr, *DBEdit_PZWH = nullptr, *DBEdit_JLDW = nullptr, *DBEdit_GHQY = nullptr,
              *DBEdit_SCRQ = nullptr, *DBEdit_YXQZ = nullptr, *DBEdit_SL = nullptr;
    QComboBox *ComboBox_SCPH = nullptr;
    QComboBox *ComboBox_TSYY = nullptr; // stop-sale notices only
    QPushButton *btUp = nullptr, *btDown = nullptr, *btFormat = nullptr;

    // The department whose stock the notice reads and acts on: the header's, or its parent for
    // a clinic.
    QString StockDepartment() const { return m_stockDepartment; }

    // A drug typed into the code box (or, with `picked`, a code the chooser gave): the notice takes
    // it and the batches it may name; false when nothing changed.
    bool DrugEntered(const QString &text, bool picked);
    void btYPClick();
    // A batch chosen or typed into the batch box.
    void BatchEntered(const QString &batch);
    void btFormatClick();
    void btUpClick() { walk(-1); }
    void btDownClick() { walk(1); }

protected:
    void InstallHeaderFieldHandlers() override;
    void HeaderLoaded() override;
    void PrepareHeader(documents::SaveMode) override;
    void AfterAudit(documents::AuditDirection, bool) override { showState(); }
    double PrintAmount() const override { return 0; }
    QString PrintTitle() const override { return m_notice.title; }

private:
    void departmentChosen();
    void fillBatches();
    void applyBatchRow(const db::Dataset &row);
    void showState();
    void walk(int step);

    const NoticeKind &m_notice;
    db::Dataset *m_rows;
    QString m_stockDepartment;
    bool m_filling = false;
};

// "药品停售通知".
class TFormGSP_TSTZ_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_TSTZ_List(QWidget *owner = nullptr) : RegisterWindow(owner, NoticeRegister(StopNotice())) {}
};

// "药品解除停售通知".
class TFormGSP_JTTZ_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_JTTZ_List(QWidget *owner = nullptr) : RegisterWindow(owner, NoticeRegister(ReleaseNotice())) {}
};

} // namespace lumora::gsp
