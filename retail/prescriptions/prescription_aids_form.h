#pragma once

#include "platform/db/dataset.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::retail {

class PrescriptionRecord;
class TFormXS_CF_Add;

inline constexpr int kPrescriptionPictures = 5;

// The prescription window's aids over its open record: the doctor's templates for the diagnosis,
// the doctor's drug library by prescription category, the repeat visit, the five pictures of the
// paper prescription and the video consultation program. Only templates and the library write by
// themselves; everything else waits for the window's save. A child of the window.
class PrescriptionAids : public QObject
{
    Q_OBJECT

public:
    // The template bar goes above the window's lines; the lines, the library and the pictures
    // share tabs in the lines' place of `layout`.
    PrescriptionAids(TFormXS_CF_Add &form, QBoxLayout &layout);
    ~PrescriptionAids() override;

    db::Dataset &Templates() { return m_templates; }
    db::Dataset &Library() { return m_library; }
    QString Category() const { return m_category; }

    // ---- templates ----
    QLabel *Label_MB = nullptr;
    QComboBox *DBLookupComboboxEh_MB = nullptr; // item data: the template's ID
    QPushButton *btSaveTemplate = nullptr;
    QPushButton *btSaveTemplateAs = nullptr;
    QPushButton *btDeleteTemplate = nullptr;
    // The operator's templates for the header's disease, nothing chosen.
    void LoadTemplateList();
    // A chosen template replaces every line; a cleared choice leaves them.
    void DBLookupComboboxEh_MBKeyValueChanged();
    void btSaveTemplateClick();
    void btSaveTemplateAsClick();
    void btDeleteTemplateClick();

    // ---- the drug library ----
    QTabWidget *PageControl1 = nullptr;
    QTreeWidget *tv_lb = nullptr;
    ui::DataGrid *DBGridEh2 = nullptr;
    QPushButton *btAppend2 = nullptr, *btDelete2 = nullptr, *btPrior2 = nullptr, *btNext2 = nullptr; // navigator
    QPushButton *btSave2 = nullptr, *btCopy = nullptr, *btPase = nullptr, *btAll = nullptr, *btNone = nullptr,
                *btChoice = nullptr;
    QComboBox *ComboBox_FilterItems = nullptr;
    QLineEdit *Edit_FilterContent = nullptr;
    void tv_lbChange(QTreeWidgetItem *node);
    void tv_lbClick(QTreeWidgetItem *node);
    // A new row of the selected category (none under the root).
    void AppendLibraryRow();
    // Text typed into a row's drug code: any active drug, one taken, several offered.
    bool EnterLibraryDrug(const QString &text);
    // The drug code's button: catalogue drugs, one row each.
    void ChooseLibraryDrugs();
    void btSave2Click();
    void btCopyClick();
    void btPaseClick();
    void btAllClick();
    void btNoneClick();
    void btChoiceClick();
    void Edit_FilterContentChange();
    void DBGridEh2DblClick();

    // ---- repeat visit, pictures, video ----
    QPushButton *btAgain = nullptr;
    QPushButton *btVidio = nullptr;
    QPushButton *btCapture[kPrescriptionPictures] = {};
    QPushButton *btChoicePic[kPrescriptionPictures] = {};
    QPushButton *btDeletePic[kPrescriptionPictures] = {};
    QPushButton *btBrowse[kPrescriptionPictures] = {};
    void btAgainClick();
    // Picture n = 1 … 5.
    void btCapture1Click(int n);
    void btChoice1Click(int n);
    void btDelete1Click(int n);
    void btBrowse1Click(int n);
    void UpdatePhotoButtons();
    void btVidioClick();

    // The window's state shown: template controls only while editable and not veterinary (their
    // list reloaded then), the picture buttons.
    void ApplyState();

private:
    PrescriptionRecord &record() const;
    bool editable() const;
    QString templateKey() const;
    void selectTemplate(const QString &id);
    void diseaseCopied();
    void buildTemplateBar(QBoxLayout &layout);
    QWidget *buildLibrary();
    QWidget *buildPictures();
    void takeLibraryRows(bool tickedOnly);

    TFormXS_CF_Add &m_form;
    db::Dataset m_templates, m_library, m_drugs;
    QString m_category;
    QHash<QString, QVariant> m_copied;
    bool m_loadingTemplates = false;
};

// Attaches the aids to the window; its child, found again by PrescriptionAidsOf.
PrescriptionAids *AttachPrescriptionAids(TFormXS_CF_Add &form, QBoxLayout &layout);
PrescriptionAids *PrescriptionAidsOf(const QObject &form);

// The video consultation program: [CFD] VideoExe, by default Video/VideoChat.exe of the program
// folder.
QString VideoProgramPath();

} // namespace lumora::retail
