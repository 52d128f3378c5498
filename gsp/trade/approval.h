#pragma once

#include "core/forms/field_binder.h"
#include "forms/lists/list_window.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <utility>

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora::report {
struct ReportTemplate;
struct LaidOutReport;
}

// The first-business approvals (suppliers, buyers, drugs) share one dialog and one list: an
// approval is data — its table, the master row it edits beside it, its certificates, the three
// signed opinions and the audit — and the dialog writes both rows (and the pictures) in one
// transaction, conditional on the audit state it showed.
namespace lumora::gsp {

// A column the dialog edits: of the master row (BM_WLDW, BM_YP) or of the approval row.
struct ApprovalField
{
    QString column;
    QString label;
    bool master = false;
    bool memo = false;
    bool readOnly = false; // shown only (建档日期)
    QStringList items;     // an editable combo offering these
    QString categoryKind;  // a drop-down list of FillCategoryDBCombo's kind ("经营范围分类")
};
// The fields as the kinds' descriptions write them: one of the master row, one of the approval row.
ApprovalField MasterField(const char *column, const char *label, bool readOnly = false);
ApprovalField OwnField(const char *column, const char *label, bool memo = false);

// One check of ValidateApproval, in its order; a Selected check of QYLX reads the type box.
struct ApprovalCheck
{
    enum Kind { Filled, Selected, Date };
    Kind kind = Filled;
    QString column;
    QString caption;
};

// Certificate n: ZHn and XQn with the picture set n of the picture table.
struct ApprovalCertificate
{
    int index = 0;
    QString label;
    QString pictureTitle;
    QString expiryCaption; // empty: its validity is not tested
};

struct ApprovalPrint
{
    QString name; // of the GSP print formats and of the print right's kind
    QString printCaption;
    QString formatCaption;
};

struct ApprovalListDef
{
    QString formName;
    QString caption;
    // "select …" and "from …", the approval's alias and the master's ("F", "W").
    QString select;
    QString joins;
    QString auditorColumn; // "F.SHR"
    QString categoryColumn; // "W.LB", compared by prefix with the tree's node
    QString departmentColumn; // empty: no department box, no data scope
    QString sort;
    // The tree: partner categories of this kind of BM_DWLB, or with kind 0 the codes of codeTable.
    QString treeRoot;
    int partnerKind = 0;
    QString codeTable;
    // The quick filter: the key column by prefix, these containing the text.
    QStringList filterColumns;
    QList<forms::ListColumn> columns;
};

struct ApprovalDef
{
    QString className;
    QString caption;
    QString table;     // GSP_FirstEnterprise
    QString keyColumn; // DWBM
    QString keyLabel;  // 企业编码
    int keyLength = 15;
    QString masterTable; // BM_WLDW
    QString masterKey;   // BM
    QList<ApprovalField> fields;
    QList<ApprovalCertificate> certificates;
    QString pictureTable; // empty: no certificate pictures
    bool enterpriseType = true; // the QYLX box, 1 生产企业 … 5 其他
    // Picture sets of the approval row itself: number and button caption.
    QList<std::pair<QString, QString>> templateSets;
    // The approval row's own picture set (TFormGSP_OfficialPic) behind a button of this caption;
    // empty: none.
    QString officialPictures;
    QList<ApprovalCheck> checks;
    QStringList roles;         // 采购员, 质管员, 负责人
    QStringList posts;         // of SignWithPassword
    QStringList auditCaptions; // YJ1, QZ1, YJ2, QZ2, YJ3, QZ3 as the audit names them
    QString defaultOpinion;
    QString rightKind;
    QList<ApprovalPrint> prints;
    QString masterPrintName = QStringLiteral("SQL_DW"); // the master row's dataset in the templates
    // The templates are resolved when the dialog opens and again after their format dialog, and
    // printing uses the last result; otherwise each print resolves its own.
    bool templatesAtOpening = false;
    QString chooserKind;      // ChoosePartner's filter
    QString notFoundMessage;  // a typed code that finds nothing
    QString emptyCodeMessage; // a save without a code; empty: nothing, silently
    ApprovalListDef list;
};

// The enterprise types of QYLX, type n + 1 at index n, as the type box offers them.
QStringList EnterpriseTypes();

// Certificates n with the labels of the partner approvals (their picture-set titles and the
// captions of the four validities the dialog tests).
ApprovalCertificate PartnerCertificate(int index);

// The approval dialog. A kind builds its description, constructs this and calls start(code).
class TFormGSP_Approval : public QDialog
{
    Q_OBJECT

public:
    TFormGSP_Approval(QWidget *owner, ApprovalDef def);
    ~TFormGSP_Approval() override;

    const ApprovalDef &Def() const { return m_def; }
    db::Dataset &Master() { return m_master; }
    db::Dataset &Approval() { return m_approval; }
    db::Dataset &Pictures() { return m_pictures; }

    QLineEdit *CodeEdit() const { return m_code; }
    QComboBox *TypeBox() const { return m_type; }
    QLabel *StateLabel() const { return m_state; }
    QWidget *Control(const QString &column) const { return m_controls.value(column.toUpper()); }
    QPushButton *SignButton(int opinion) const { return m_sign.value(opinion); }
    QPushButton *CaptureButton(int certificate) const { return m_capture.value(certificate); }
    QPushButton *TemplateButton(const QString &set) const { return m_templates.value(set); }
    QPushButton *OfficialButton() const { return m_official; }
    QPushButton *PrintButton(int index) const { return m_print.value(index); }
    QPushButton *FormatButton(int index) const { return m_format.value(index); }
    QPushButton *SaveButton() const { return m_save; }
    QPushButton *AuditButton() const { return m_audit; }
    QPushButton *CancelAuditButton() const { return m_cancelAudit; }
    QPushButton *DeleteButton() const { return m_delete; }
    QPushButton *ExitButton() const { return m_exit; }
    QPushButton *ChooserButton() const { return m_chooser; }
    QPushButton *ScopeButton() const { return m_scope; }

    // The code box left after typing (Edit_BMExit): the typed text looked up.
    void Edit_BMExit();
    // Loads what the text names: typed (also by initials) or given (the exact code only).
    void LookUp(const QString &text, bool typed);

    void ShowApprovalState();
    bool ValidateApproval();
    void SignOpinion(int opinion);
    // 0 save, 1 audit, 2 cancel the audit, 3 silent save before printing. True when written.
    bool SaveApproval(int mode);

    void btSaveClick() { SaveApproval(0); }
    void btOKClick();
    void btNotOKClick();
    void btDeleteClick();
    void btTSClick();
    void btChoiceJyfwClick();
    void btCaptureClick(int certificate);
    void btTemplateClick(const QString &set);
    void btOfficialPicClick();
    void btPrintClick(int index);
    void btFormatClick(int index);
    // The approval laid out on a template: its row as SQL_SP, the master's as masterPrintName, and the
    // state, dates and type as variables.
    report::LaidOutReport LayOutPrint(const report::ReportTemplate &tpl);
    // Whether anything shown differs from what was read or last saved (pictures included).
    bool Pending();
    void reject() override;

protected:
    // After the subclass is built (its hooks then answer): the constructor's code, exact only.
    void start(const QString &code);

    // The rows the text names (typed: the kind's wider search; several: the picker). False when
    // the operator cancelled the picker: nothing is loaded.
    virtual bool findRows(db::Dataset &found, const QString &text, bool typed);
    // The chooser button's choice.
    virtual bool choose(QString &code);
    // A new approval row after its key, type and opinions are set.
    virtual void fillNewApproval() {}
    // Rows of the kind's own beside the two (opened at loading, written inside the save's
    // transaction before the master row, counted by Pending).
    virtual void openSideRows(const QString &) {}
    virtual void closeSideRows() {}
    virtual void writeSideRows() {}
    virtual void commitSideRows() {}
    virtual bool sideRowsPending() { return false; }
    // The template of a print; empty path: none. By default resolved when printing.
    virtual void resolvePrint(const ApprovalPrint &print, QString &path, bool &preview, report::ReportTemplate &tpl);
    virtual QVariantMap printVariables();

    void keyPressEvent(QKeyEvent *event) override;

    // Values of a row as read, to tell an edit from a row left alone.
    static QVariantList Snapshot(db::Dataset &rows);

private:
    void build();
    void closeAll();
    void load(const QString &code);
    void takeSnapshots();
    QString text(db::Dataset &rows, const QString &column) const;
    db::Dataset &rowsOf(const QString &column);
    void setText(db::Dataset &rows, const QString &column, const QString &value);
    void normaliseDates();
    bool loaded() const;
    bool stored() const;
    void focusOn(const QString &column);
    void openPictures();
    void resolveTemplates();

    ApprovalDef m_def;
    db::Dataset m_master, m_approval, m_pictures;
    core::FieldBinder m_masterBinder, m_approvalBinder;
    QLineEdit *m_code = nullptr;
    QComboBox *m_type = nullptr;
    QLabel *m_state = nullptr;
    QHash<QString, QWidget *> m_controls;
    QList<QWidget *> m_editable;
    QHash<int, QPushButton *> m_sign, m_capture, m_print, m_format;
    QHash<QString, QPushButton *> m_templates;
    QPushButton *m_save = nullptr, *m_audit = nullptr, *m_cancelAudit = nullptr, *m_delete = nullptr,
                *m_exit = nullptr, *m_chooser = nullptr, *m_scope = nullptr, *m_official = nullptr;
    QString m_loadedCode;
    bool m_codeChanged = false;
    // Whether the approval row is in the table, and the auditor it held when read or saved.
    bool m_stored = false;
    QString m_shownAuditor;
    int m_loadedType = -1;
    QVariantList m_masterSnap, m_approvalSnap, m_picturesSnap;
    // Per print, with templatesAtOpening: the template's path and preview flag.
    QList<std::pair<QString, bool>> m_resolved;
};

// The approvals' list: a category tree, the state buttons, the quick filter and the dialog.
class TFormGSP_ApprovalList : public forms::ListWindow
{
    Q_OBJECT

public:
    TFormGSP_ApprovalList(QWidget *owner, const ApprovalDef &def);

    QPushButton *AddButton() const { return m_add; }
    QPushButton *EditButton() const { return m_edit; }
    QLineEdit *QuickFilter() const { return m_quick; }
    // 0 全部, 1 已审核, 2 待审核: the list again at once.
    void SetState(int state);

    void tbAddClick();
    void tbEditClick();
    void DBGridEh1DblClick() override { tbEditClick(); }
    void applyQuickFilter(const QString &text);

protected:
    // The kind's dialog on the code (empty: a new approval), modal.
    virtual void runEntry(const QString &code) = 0;

private:
    QString m_rightKind, m_keyColumn;
    QStringList m_filterColumns;
    QPushButton *m_add = nullptr, *m_edit = nullptr;
    QLineEdit *m_quick = nullptr;
    QList<QPushButton *> m_states;
};

} // namespace lumora::gsp
