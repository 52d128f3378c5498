#pragma once

#include "core/lists/paging.h"
#include "members/messages/bulk_sms.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::forms {
class ModuleRegistry;
}

namespace lumora::members {

// "短信群发": partners or members picked by category, level, birthday or card expiry, narrowed by
// conditions; their mobile numbers collected into the recipient list; the text sent through the
// gateway now or at a time, journalled so that a stopped send goes on with what was not sent.
class TFormSendSMS : public QWidget
{
    Q_OBJECT

public:
    explicit TFormSendSMS(QWidget *owner);
    ~TFormSendSMS() override;

    QPushButton *btOption = nullptr;    // 帐户设置[&S]
    QPushButton *btSentCount = nullptr; // 已发短信[&A]
    QPushButton *btBalance = nullptr;   // 短信余量[&C]
    QPushButton *btPassword = nullptr;  // 修改密码[&M]
    QPushButton *btExit = nullptr;      // 退出[&E]
    QTreeWidget *tv1 = nullptr;
    QLabel *lbTitle = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr;
    core::PagingFooter *Pager = nullptr;
    QComboBox *cbFilterColumn = nullptr;
    QLineEdit *edFilter = nullptr;
    QComboBox *cbItem[3] = {};
    QLineEdit *edValue[3] = {};
    QPushButton *btSum = nullptr;        // 汇总
    QPushButton *btSelectAll = nullptr;  // 全选
    QPushButton *btSelectNone = nullptr; // 全撤
    QPushButton *btAddPhones = nullptr;  // 添加电话到[接收短信号码列表]中
    QGroupBox *gbRecipients = nullptr;
    QListWidget *lbRecipients = nullptr;
    QLineEdit *edNumber = nullptr;
    QPushButton *btAdd = nullptr, *btDelete = nullptr, *btClear = nullptr;
    QPlainTextEdit *mmContent = nullptr;
    QPushButton *btSend = nullptr;      // 发送短信[&S]
    QPushButton *btContinue = nullptr;  // 继续发送
    QCheckBox *cbResendUnknown = nullptr;
    QPushButton *btChoose = nullptr;    // 选择短语
    QPushButton *btSavePhrase = nullptr;
    QPushButton *btClearContent = nullptr;
    QPushButton *btCheck = nullptr;     // 内容检查
    QCheckBox *cbTimed = nullptr;       // 定时发送：
    QDateEdit *dtDate = nullptr;
    QTimeEdit *dtTime = nullptr;

    // The rows of the page shown (members or cards, with XZ_FLAG).
    db::Dataset *Rows() const { return m_rows.get(); }
    QStringList Recipients() const;
    // The job of the last send, empty before one.
    QString CurrentJob() const { return m_job; }
    const core::PagingState &Paging() const { return m_paging; }

    void tv1Change(QTreeWidgetItem *node);
    void tv1Click(QTreeWidgetItem *node);
    void btSumClick();
    void btSelectAllClick(bool tick);
    void btAddPhonesClick();
    void btAddClick();
    void btDeleteClick();
    void btClearClick();
    void btSendClick();
    void btContinueClick();
    void btChooseClick();
    void btSavePhraseClick();
    void InsertText(const QString &text);
    void LoadPage(int pageNo);
    void SetPageSize(int size);
    void FormClose();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildTree();
    void updateRecipientCaption();
    void showTitle();
    void setupColumns();
    void guarded(const std::function<void()> &action);

    BulkSmsNode m_node;
    QString m_nodeCaption;
    bool m_nodeAllowed = false;
    bool m_seeSuppliers = false, m_seeMembers = false;
    int m_days = 0;
    QList<BulkSmsConditionRow> m_conditionRows;
    core::PagingState m_paging;
    std::unique_ptr<db::Dataset> m_rows;
    QString m_job;
    bool m_closed = false;
    bool m_cardColumns = false;
};

// "常用短语选择": phrases in categories; OK hands back the chosen text.
class TFormSendSMS_Choice : public QDialog
{
    Q_OBJECT

public:
    explicit TFormSendSMS_Choice(QWidget *owner);

    QTreeWidget *tvCategories = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr;
    QPlainTextEdit *mmPhrase = nullptr;
    QPushButton *btAddRow = nullptr, *btDeleteRow = nullptr; // the navigator
    QPushButton *btSave = nullptr;                           // 保存[&S]
    QLineEdit *edCategory = nullptr;
    QPushButton *btAddCategory = nullptr, *btDeleteCategory = nullptr;
    QCheckBox *cbCompany = nullptr; // 在短信中加入本公司名称.地址.电话
    QPushButton *btChoose = nullptr; // 选中[&O]
    QPushButton *btClose = nullptr;

    db::Dataset &Phrases() { return SQL_ZB; }
    QString ChosenText() const { return m_chosen; }
    QString CurrentCategory() const { return m_category; }

    void ShowCategory(const QString &category);
    void btAddRowClick();
    void btDeleteRowClick();
    bool btSaveClick();
    void btAddCategoryClick();
    void btDeleteCategoryClick();
    void btChooseClick();

protected:
    void done(int r) override;

private:
    void buildTree();
    bool pending() const;

    db::Dataset SQL_ZB;
    QString m_category;
    QString m_chosen;
    bool m_loadingMemo = false;
};

// FZ_SendSMS in the back office; the settings dialog and the notice sender in both programs.
void RegisterMessageWindows(forms::ModuleRegistry &modules);

} // namespace lumora::members
