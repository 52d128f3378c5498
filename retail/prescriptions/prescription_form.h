#pragma once

#include "retail/prescriptions/prescription_record.h"

#include <QDialog>
#include <QHash>

#include <functional>
#include <optional>

#include <memory>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace lumora::core {
class FieldBinder;
}
namespace lumora::ui {
class DataGrid;
}
namespace lumora::report {
struct LaidOutReport;
}

namespace lumora::retail {

// "处方单": one prescription entered, saved and submitted for review, over PrescriptionRecord.
// Modal; the caller frees it. Form mode 0 edits, 1 reviews (remote review only). OnSiteReview and
// OpinionReview run the pharmacist dialogs; a test may put its own in (then ApplyPrescriptionState
// again), and without one the review button stays hidden. The veterinary window is this one built
// over a veterinary record (TFormXS_CF_Add_SY); the controls it has no place for stay hidden.
class TFormXS_CF_Add : public QDialog
{
    Q_OBJECT

public:
    // `pairs` is the opener's incompatibility list (may be null: nothing is checked); an empty
    // number starts a new prescription under a new number, filled from the partner when given.
    static TFormXS_CF_Add *CreateForPrescription(QWidget *owner, const db::Dataset *pairs, const QString &partnerCode,
                                                 const QString &number, int formMode);
    ~TFormXS_CF_Add() override;

    struct ReviewDecision
    {
        QString decision; // "4" pass, "5" return
        QString opinion, pharmacist;
    };
    // On site: the pharmacist with the password, after the save. Remote, form mode 1: the opinion.
    std::function<std::optional<ReviewDecision>(TFormXS_CF_Add &)> OnSiteReview, OpinionReview;

    PrescriptionRecord &Record() { return *m_record; }
    int ReviewMode() const { return m_reviewMode; }

    QLineEdit *Edit_ID = nullptr;
    QComboBox *DBLookupComboboxEh_BM = nullptr; // item data: the department's code
    QLineEdit *Edit_KCSL = nullptr;
    QDateTimeEdit *DateTimePicker_RQ = nullptr;
    QLineEdit *DBEdit_XM = nullptr;
    QComboBox *DBComboBox_XB = nullptr;
    QLineEdit *DBEdit_SR = nullptr;
    QComboBox *DBComboBox_NL = nullptr;
    QLineEdit *DBEdit_DZ = nullptr;
    QLineEdit *DBEdit_DH = nullptr;
    QLineEdit *DBEdit_SFZH = nullptr;
    QComboBox *DBComboBox_CFLY = nullptr;
    QComboBox *DBComboBox_CFLX = nullptr;
    QComboBox *DBComboBox_CFYS = nullptr;
    QComboBox *DBComboBox_TPRY = nullptr;
    QLineEdit *DBEdit_SFYS = nullptr;
    QLineEdit *DBEdit_JBBM = nullptr;
    // Veterinary only (null otherwise): animal kind, weight, head count, scope, one-line diagnosis.
    QLineEdit *DBEdit_CB = nullptr;
    QLineEdit *DBEdit_TZ = nullptr;
    QLineEdit *DBEdit_SL = nullptr;
    QComboBox *DBComboBox_YYFW = nullptr;
    QLineEdit *DBEdit_ZDJG = nullptr;
    QPushButton *btChoiceJB = nullptr;   // the disease chooser
    QPushButton *btChoiceWLDW = nullptr; // the patient from a customer
    QPlainTextEdit *DBMemo_ZDJG = nullptr;
    QComboBox *DBComboBox_BZ = nullptr;
    QComboBox *DBComboBox_BL = nullptr;
    QCheckBox *DBCheckBox_YJ = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr;
    QPushButton *btSave1 = nullptr;   // 保存[&S]
    QPushButton *btSubmit = nullptr;  // 提交[&S] / 审方[&A] / 审批意见[&A]
    QPushButton *btDefault = nullptr; // 设为默认
    QPushButton *btCancel = nullptr;  // 取消默认
    QPushButton *btPrint = nullptr;   // 打印[&P]
    QPushButton *btFormat = nullptr;  // 打印格式
    QPushButton *btExit = nullptr;    // 退出[&E]
    QPushButton *btReadSFZ = nullptr; // [&1] 阅读身份证
    QPushButton *btReadHYK = nullptr; // [&2] 阅读会员卡
    // The lines' navigator: first, prior, next, last, insert, delete (no question).
    QWidget *DBNavigator1 = nullptr;
    QToolButton *btFirst = nullptr, *btPrior = nullptr, *btNext = nullptr, *btLast = nullptr, *btInsert = nullptr,
                *btDelete = nullptr;

    void btSave1Click();
    void btSubmitClick();
    void btDefaultClick();
    void btCancelClick();
    // Saved first; the resolved "CFD" template previewed or printed ("打印完成！").
    void btPrintClick();
    void btFormatClick();
    // The prescription's pages as btPrintClick prints them. Throws BusinessError without a
    // template, report errors for a template that does not lay out.
    report::LaidOutReport LayOutPrint();
    QString PrintFile() const { return m_printFile; }
    bool PrintPreview() const { return m_printPreview; }
    void btReadSFZClick();
    void btReadHYKClick();
    // Another number typed: the shown prescription's changes are dropped without asking.
    void Edit_IDExit();
    void ApplyPrescriptionState();
    // The department chosen in the box: its name, the staff lists and the owning department.
    void DBLookupComboboxEh_BMChange();
    // Text typed into the current line's drug code; true when a drug was taken.
    bool EnterDrugCode(const QString &text);
    // The drug code column's button: drugs chosen from the owning department's stock.
    void ChooseLineDrugs();
    QString OwningDepartment() const { return m_owningDepartment; }
    // Text typed into the disease code: one match is taken, else the chooser filtered by it.
    void DBEdit_JBBMExit();
    void btChoiceJBClick();
    void btChoiceWLDWClick();

protected:
    TFormXS_CF_Add(QWidget *owner, const db::Dataset *pairs, const QString &partnerCode, int formMode,
                   bool veterinary);
    // Puts the number (or a new one) in and loads it.
    void start(const QString &number);
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    void buildNavigator();
    // The grid on the current line's drug code.
    void focusDrugCode();
    void loadPrintTemplate();
    void load(const QString &number);
    bool focusRefused(const RecordOutcome &outcome);
    void takeDateAndFlag();
    bool hasPendingChanges() const;
    void fillStaffLists();
    void showStock();
    void takeDisease(const QString &code, const QString &name);

    std::unique_ptr<PrescriptionRecord> m_record;
    std::unique_ptr<core::FieldBinder> m_binder;
    QHash<QString, QWidget *> m_fieldControls;
    const db::Dataset *m_pairs = nullptr;
    QString m_partnerCode, m_owningDepartment;
    db::Dataset m_departments, m_drugs;
    QString m_printFile, m_printError;
    bool m_printPreview = false;
    int m_printCopies = 1;
    int m_formMode = 0;
    int m_reviewMode = 1;
    bool m_closing = false;
};

// "处方单" of a veterinary installation: the same window over a veterinary record, with the
// owner and the animal instead of the patient, lines of a typed quantity and usage text, and no
// disease, identity number or dose columns.
class TFormXS_CF_Add_SY : public TFormXS_CF_Add
{
    Q_OBJECT

public:
    static TFormXS_CF_Add_SY *CreateForPrescription(QWidget *owner, const db::Dataset *pairs,
                                                    const QString &partnerCode, const QString &number, int formMode);

    QPushButton *btSave = nullptr; // the save button (btSave1 of the base)
    void btSaveClick() { btSave1Click(); }

private:
    TFormXS_CF_Add_SY(QWidget *owner, const db::Dataset *pairs, const QString &partnerCode, int formMode);
};

// The prescription window with these arguments: the veterinary one when the installation is
// set up for veterinary drugs (Settings().VeterinaryMode). Every opener goes through it.
TFormXS_CF_Add *CreatePrescriptionWindow(QWidget *owner, const db::Dataset *pairs, const QString &partnerCode,
                                         const QString &number, int formMode);

// Makes this window the one the prescription picker and the review queue open; called once with
// the retail commands.
void RegisterPrescriptionWindow();

} // namespace lumora::retail
