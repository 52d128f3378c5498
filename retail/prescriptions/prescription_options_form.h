#pragma once

#include "platform/db/dataset.h"
#include "retail/prescriptions/prescription_record.h"

#include <QDialog>
#include <QString>

#include <memory>

class QButtonGroup;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace lumora::core {
class FieldBinder;
}
namespace lumora::ui {
class DataGrid;
}

namespace lumora::retail {

// "选项配置": the option lists behind the prescription window's boxes, one at a time, and the
// installation's prescription settings. Modal; the caller frees it.
class TFormZL_CF : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZL_CF(QWidget *owner = nullptr);
    ~TFormZL_CF() override;

    db::Dataset SQL_List;

    QButtonGroup *RadioGroup_BM = nullptr; // "  资料类型  ", ids 0..7 in the order of kOptionLists
    QComboBox *ComboBox_CaptureDevice = nullptr;
    QComboBox *ComboBox_Fingerprint = nullptr;
    QComboBox *ComboBox_DK = nullptr;
    QComboBox *ComboBox_XH = nullptr;
    QButtonGroup *RadioGroup_SFLX = nullptr; // 0 远程审方, 1 现场审方
    QButtonGroup *RadioGroup_YZLX = nullptr; // 0 指纹验证, 1 密码验证
    QLineEdit *Edit_JGSJ = nullptr;
    QLineEdit *Edit_Sound = nullptr;
    QPushButton *spBrowse = nullptr; // 浏览...
    ui::DataGrid *DBGridEh1 = nullptr;
    QToolButton *btFirst = nullptr, *btPrior = nullptr, *btNext = nullptr, *btLast = nullptr;
    QToolButton *btInsert = nullptr, *btDelete = nullptr;
    QPushButton *tbSave = nullptr;  // 保存[&S]
    QPushButton *tbDC = nullptr;    // 导出[&O]
    QPushButton *tbPrint = nullptr; // 打印[&P]
    QPushButton *tbExit = nullptr;  // 退出[&E]

    // The code of the list shown ("LY" .. "BZ").
    QString ListCode() const;
    // Shows the list of the radio item.
    void RadioGroup_BMClick(int index);
    void tbSaveClick();
    void tbDCClick();
    void tbPrintClick();
    void spBrowseClick();

protected:
    void done(int result) override;

private:
    QString listName() const;
    PrescriptionSettings settingsFromControls() const;
};

// "处方标题信息编辑": the patient and staff of a stored prescription in any state. Modal; the
// caller frees it.
class TFormXS_CF_Edit : public QDialog
{
    Q_OBJECT

public:
    static TFormXS_CF_Edit *CreateForPrescription(QWidget *owner, const QString &number);
    ~TFormXS_CF_Edit() override;

    PrescriptionHeaderEdit &Edit() { return *m_edit; }

    QLineEdit *Edit_ID = nullptr;
    QLineEdit *DBEdit_XM = nullptr;
    QPushButton *btChoiceWLDW = nullptr;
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
    QComboBox *DBComboBox_SFYS = nullptr;
    QPushButton *btSave = nullptr; // 保存[&S]
    QPushButton *btExit = nullptr; // 退出[&E]

    void btSaveClick();
    void btChoiceWLDWClick();

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TFormXS_CF_Edit(QWidget *owner, const QString &number);

    std::unique_ptr<PrescriptionHeaderEdit> m_edit;
    std::unique_ptr<core::FieldBinder> m_binder;
};

// Makes these the windows the review queue opens for its options and its header edit; called
// once with the retail commands.
void RegisterPrescriptionOptionWindows();

} // namespace lumora::retail
