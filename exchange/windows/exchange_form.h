#pragma once

#include "exchange/link.h"
#include "platform/db/dataset.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QCloseEvent;
class QDateEdit;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::exchange {

class CatalogueList;

// "帐套数据接口": the head office receives its stores' business files and exports its base data
// (pages 0 and 1); a store exports or uploads its business data and receives or downloads the
// base data (pages 2 and 3). The account set's kind decides which two pages are shown. An MDI
// child that fills the client area; XT_JK and TB_JK open it once.
class TFormZT_JK : public QWidget
{
    Q_OBJECT

public:
    explicit TFormZT_JK(QWidget *parent = nullptr);

    // The page shown: titles and refills the catalogue list.
    void PageControl1Change();

    // Page 0: the ticked stores' files received at the head office.
    void BitBtn11Click();
    // Page 1: the base-data file.
    void BitBtn21Click();
    // Page 2: the business-data file, and the upload over the link.
    void BitBtn31Click();
    void BitBtn32Click();
    // Page 3: the base-data file received, and the download over the link.
    void BitBtn41Click();
    void BitBtn42Click();
    // "全选(门店)".
    void CheckBox_StoresClick(bool checked);
    // A store row's file button.
    void DBGridEh_BMEditButtonClick();

    CatalogueList *Catalogue = nullptr;
    QTabWidget *PageControl1 = nullptr;

    // Page 0.
    ui::DataGrid *DBGridEh_BM = nullptr;
    db::Dataset SQL_BM;
    QCheckBox *CheckBox_Stores = nullptr;
    QCheckBox *CheckBox_wldw_import = nullptr;
    QPushButton *BitBtn11 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    // Page 1.
    QLineEdit *Edit_File2 = nullptr;
    QPushButton *Button_File2 = nullptr;
    QPushButton *BitBtn21 = nullptr;
    QCheckBox *CheckBox_cxd_export = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    // Page 2.
    QDateEdit *DateEdit1 = nullptr;
    QDateEdit *DateEdit2 = nullptr;
    QLineEdit *Edit_File3 = nullptr;
    QPushButton *Button_File3 = nullptr;
    QPushButton *BitBtn31 = nullptr;
    QPushButton *BitBtn32 = nullptr;
    QCheckBox *CheckBox_wldw_export = nullptr;
    QPushButton *BitBtn33 = nullptr;
    QPlainTextEdit *Memo3 = nullptr;
    // Page 3.
    QLineEdit *Edit_File4 = nullptr;
    QPushButton *Button_File4 = nullptr;
    QPushButton *BitBtn41 = nullptr;
    QPushButton *BitBtn42 = nullptr;
    QPushButton *BitBtn43 = nullptr;
    QCheckBox *CheckBox_cxd_import = nullptr;
    QPlainTextEdit *Memo4 = nullptr;
    // The head office's "交换密钥[&K]" of pages 0 and 1.
    QPushButton *Button_Key0 = nullptr;
    QPushButton *Button_Key1 = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    QWidget *buildStoreReceipt();
    QWidget *buildBaseExport();
    QWidget *buildBusinessExport();
    QWidget *buildBaseReceipt();
    void openStores();
    void chooseFile(QLineEdit *edit, const QString &proposed);
    // The path the operator chose, empty when the dialog was cancelled.
    QString askFile(const QString &current, const QString &proposed);
    void saveSettings();

    ExchangeSettings m_settings;
    bool m_headOffice = true;
    bool m_closed = false;
};

} // namespace lumora::exchange
