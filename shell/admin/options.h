#pragma once

#include "core/forms/field_binder.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariant>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace lumora::ini {
class IniFile;
}
namespace lumora::ui {
class DataGrid;
}

namespace lumora::shell {

class TFormMain;

// ---- the rules the dialog applies, without widgets ------------------------------------------

// The decimal places of a value kind as typed: an integer from 0 to 4, or empty for none (a null
// value). Returns the refusal ("[保留小数位位数]的值[…]…"); empty when `value` took the entry.
QString DecimalPlacesEntry(const QString &text, QVariant &value);

// The partners a typed default supplier or customer finds: the code (any letter case) or the
// pinyin initials, among the enabled partners of the kinds the field's picker offers (suppliers;
// distributors, members and ordinary customers). An empty entry finds none.
void OpenDefaultPartnerQuery(db::Dataset &query, const QString &entry, bool supplier);

// Writes the pending changes of the datasets, in their order, in one transaction; on failure
// none is written and their changes stay pending. Throws DbError.
void ApplyTogether(db::Connection &conn, const QList<db::Dataset *> &datasets);

// ---- the dialog ------------------------------------------------------------------------------

// "账套选项": the account set's settings row, its decimal places and business-item accounts, and
// the installation's Default.ini keys. Sealed keys ([Public] AppKey, [YB] Password) are typed
// into masked fields and written sealed.
class TFormZT_Option : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZT_Option(QWidget *owner = nullptr);
    ~TFormZT_Option() override;

    // "保存[&S]": the day fields are checked first, then the Default.ini keys and the three tables
    // are written. True when everything was saved.
    bool btnSaveClick();
    // A code typed into the customer (false) or supplier (true) field.
    void PartnerEntered(bool supplier);
    // The picker button beside it.
    void PartnerButtonClick(bool supplier);
    // The account picker of a GG_KM row.
    void AccountButtonClick();
    void btnBarcodeFileClick();
    // "测试钱箱": the drawer choices on screen, saved or not, become the program's and kick it.
    void TestDrawerClick();

    // The control of a Default.ini key (nullptr when there is none).
    QWidget *IniControl(const QString &section, const QString &key) const;

    db::Dataset SQL_XTBL;
    db::Dataset SQL_XS;
    db::Dataset SQL_KM;
    db::Dataset SQL_GZFS;
    db::Dataset SQL_JSFS;

    QTabWidget *PageControl1 = nullptr;
    QLineEdit *Edit_KH = nullptr;
    QLineEdit *Edit_GHS = nullptr;
    QLabel *Label_KH = nullptr;
    QLabel *Label_GHS = nullptr;
    QComboBox *ComboBox_Font = nullptr;
    QComboBox *ComboBox_Color = nullptr;
    QPlainTextEdit *DBMemo_Adv = nullptr;
    QLineEdit *Edit_RepairPlanDay = nullptr;
    QLineEdit *Edit_RepairDay = nullptr;
    QLineEdit *Edit_CheckPlanDay = nullptr;
    QLineEdit *Edit_CheckDay = nullptr;
    ui::DataGrid *DBGrid_KM = nullptr;
    ui::DataGrid *DBGrid_XS = nullptr;
    QPushButton *btnTestDrawer = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Kind { Text, Secret, Flag, Index, Choice, Code };
    struct IniBinding
    {
        QString section, key;
        Kind kind;
        QWidget *widget;
        QString fallback;
    };

    void openData();
    QWidget *buildGeneralPage();
    QWidget *buildCounterPage();
    QWidget *buildAccountsPage();
    QWidget *buildDecimalsPage();
    QWidget *buildPagingPage();
    QWidget *buildGspPage();
    QWidget *buildWeChatPage();
    QWidget *buildInsurancePage();
    QWidget *buildOtherPage();
    QWidget *iniControl(QWidget *owner, const QString &section, const QString &key, Kind kind,
                        const QString &caption = {}, const QStringList &items = {}, const QString &fallback = {});
    void fillIniControls();
    void writeIniKeys(const QStringList &keys);
    void showPartner(bool supplier, const QString &code);
    void updatePreview();

    core::FieldBinder m_binder;
    QList<IniBinding> m_ini;
    QLineEdit *m_fontSize = nullptr;
    ini::IniFile *m_defaultIni = nullptr;
};

// What the main window does after the options dialog closed: the settings loaded again, the
// transfer receipt items re-checked, the caption, the insurance module and its menus.
void AfterOptions(TFormMain &main);

// A colour as the options store it (a Delphi colour name such as "clGreen", "$00BBGGRR" or
// "#RRGGBB"); an unknown text gives black.
QColor OptionColor(const QString &text);

} // namespace lumora::shell
