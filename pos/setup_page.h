#pragma once

#include "platform/db/dataset.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace lumora::pos {

// The input methods this computer offers Qt programs (the platform input-context plugins).
QStringList InstalledInputMethods();

// "参数配置": the counter's own settings in Default.ini — drawer, pole display, card reader, input
// method, default settlement, insurance interface and the five [POS] switches. The drawer can be
// tried with what is on screen; closing reloads the settings, so a tried value that was not saved
// is gone again.
class TFormSetupPosCS : public QDialog
{
    Q_OBJECT

public:
    explicit TFormSetupPosCS(QWidget *owner = nullptr);
    ~TFormSetupPosCS() override;

    // "保存[&O]", "测试钱箱", a new settlement method chosen.
    void BitBtn1Click();
    void BitBtn_TestClick();
    void DBLookupComboboxEh_JSFSKeyValueChanged();

    QComboBox *ComboBox_SRF = nullptr;
    QComboBox *ComboBox_QXFS = nullptr;
    QComboBox *ComboBox_QXBTL = nullptr;
    QComboBox *ComboBox_QXSTR = nullptr;
    QComboBox *ComboBox_GXType = nullptr;
    QComboBox *ComboBox_GXPort = nullptr;
    QComboBox *ComboBox_CardType = nullptr;
    QComboBox *ComboBox_CardPort = nullptr;
    QComboBox *DBLookupComboboxEh_JSFS = nullptr;
    QLabel *StaticText_JSFS = nullptr;
    QComboBox *ComboBox_YB = nullptr;
    QCheckBox *CheckBox_DH = nullptr;
    QCheckBox *CheckBox_QX = nullptr;
    QCheckBox *CheckBox_DY = nullptr;
    QCheckBox *CheckBox_LJ = nullptr;
    QCheckBox *CheckBox_BX = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn_Test = nullptr;
    QPushButton *BitBtn2 = nullptr;

    db::Dataset SQL_BM_JSFS;

    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QComboBox *combo(const QString &name, const QStringList &items, const QString &shown);
    bool m_closed = false;
};

} // namespace lumora::pos
