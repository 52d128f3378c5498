#pragma once

#include "platform/db/dataset.h"
#include "retail/review/prescription_review.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace lumora::retail {

// "药师审方" for the remote decision, taken by the logged-in operator. OK only through
// btSureClick; the opener reads Decision and Opinion.
class TFormXS_CF_Audit0 : public QDialog
{
    Q_OBJECT

public:
    // Verification mode as YZLX: 0 fingerprint, 1 password.
    static TFormXS_CF_Audit0 *CreateForCheck(QWidget *owner, int verification);

    QString Decision; // "4" passed, "5" returned
    QString Opinion;
    // The fingerprint reader; tests put their own in.
    FingerprintCheck Verify;

    QRadioButton *RadioButton_TG = nullptr; // 通过
    QRadioButton *RadioButton_TH = nullptr; // 退回
    QLineEdit *Edit_PZ = nullptr;
    QPushButton *btSure = nullptr;
    QPushButton *btCancel = nullptr;

    void btSureClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TFormXS_CF_Audit0(QWidget *owner, int verification);
    bool m_fingerprint;
};

// "药师审方" at the counter: a pharmacist of the prescription's department picks their name and
// proves it. The opener reads Pharmacist, Decision and Opinion after OK.
class TFormXS_CF_Audit1 : public QDialog
{
    Q_OBJECT

public:
    static TFormXS_CF_Audit1 *CreateForDepartment(QWidget *owner, const QString &department,
                                                  const QString &prescriptionType, int verification);

    QString Pharmacist; // name
    QString Decision;
    QString Opinion;
    FingerprintCheck Verify;

    QComboBox *ComboBox_SFYS = nullptr; // item data: the employee's code
    QLabel *Label_Password = nullptr;
    QLineEdit *Edit_Password = nullptr;
    QRadioButton *RadioButton_TG = nullptr;
    QRadioButton *RadioButton_TH = nullptr;
    QLineEdit *Edit_PZ = nullptr;
    QPushButton *btSure = nullptr;
    QPushButton *btCancel = nullptr;

    void btSureClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TFormXS_CF_Audit1(QWidget *owner, const QString &department, const QString &prescriptionType, int verification);
    QString m_type;
    bool m_fingerprint;
};

} // namespace lumora::retail

class QButtonGroup;

namespace lumora::core {
class PeriodPanel;
}
namespace lumora::ui {
class DataGrid;
}

namespace lumora::retail {

// "远程审方": the prescriptions of a period by state, where a pharmacist takes a submitted one
// and decides, or the counter submits; it polls for newly submitted ones. The windows it opens
// on a prescription (the record, its header edit and the options) come from the program.
class TFormXS_CF_Manager : public QWidget
{
    Q_OBJECT

public:
    // The prescription window on a number (empty: a new one) in edit (0) or review (1) mode.
    using RecordOpener = std::function<void(QWidget *owner, const QString &number, int formMode)>;
    // The header edit on a number, or the options (an empty number).
    using Opener = std::function<void(QWidget *owner, const QString &number)>;
    static void SetRecordOpener(RecordOpener opener);
    static void SetHeaderEditOpener(Opener opener);
    static void SetOptionsOpener(Opener opener);

    // `player` plays the alert; nullptr for the program's own.
    explicit TFormXS_CF_Manager(QWidget *owner = nullptr, media::SoundPlayer *player = nullptr);
    ~TFormXS_CF_Manager() override;

    db::Dataset SQL_List;
    db::Dataset SQL_BM;
    db::Dataset SQL_States; // BM, MC: the state names the grid shows
    core::PeriodPanel *Period = nullptr;
    QComboBox *DBLookupComboboxEh_BM = nullptr; // item data: the code, "%" for every one
    QButtonGroup *RadioGroup_SFZT = nullptr;    // ids 0 (全部状态) .. 5
    QLineEdit *Edit_ID = nullptr;
    QLineEdit *Edit_XM = nullptr;
    QLineEdit *Edit_DZ = nullptr;
    QLineEdit *Edit_DH = nullptr;
    QLineEdit *Edit_Filter = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr;
    QPushButton *tbAdd = nullptr;     // 新增[&N]
    QPushButton *tbSubmit = nullptr;  // 提交[&S]
    QPushButton *tbAccept = nullptr;  // 接收[&J]
    QPushButton *tbReview = nullptr;  // 审方[&A]
    QPushButton *tbEdit = nullptr;    // 编辑[&M] / 调阅[&L]
    QPushButton *tbDelete = nullptr;  // 删除[&D]
    QPushButton *tbExit = nullptr;    // 退出[&E]
    QPushButton *tbQuery = nullptr;   // 查询[&R]
    QPushButton *tbConfig = nullptr;  // 配置[&O]

    ReviewPoller &Poller() { return *m_poller; }
    const ReviewSettings &QueueSettings() const { return m_settings; }

    void LoadQueueSettings();
    // Queries and goes to `number` when given, else to the last row.
    void tbQueryClick(const QString &number = {});
    void tbAddClick();
    void tbEditClick();
    void tbSubmitClick();
    void tbAcceptClick();
    void tbReviewClick();
    void tbDeleteClick();
    void tbConfigClick();
    void DBGridEh1DblClick();
    // Follows the current row's state.
    void UpdateButtons();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString currentNumber() const;
    QString currentState() const;

    ReviewSettings m_settings;
    std::unique_ptr<media::SoundPlayer> m_ownPlayer;
    std::unique_ptr<ReviewPoller> m_poller;
    QString m_title, m_posts; // the operator's, read once
    bool m_headerEdit = false;
};

} // namespace lumora::retail
