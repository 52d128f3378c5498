#pragma once

#include <QDialog>

class QButtonGroup;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

namespace lumora::members {

inline const QString kDefaultRechargeTemplate = QStringLiteral(
    "尊敬的[会员姓氏][会员称谓]，您本次成功充值[充值金额]元，本次充值时间是[业务时间]，截止本次充值时间，您的充值余额为[充值余额]元。【[公司简称]】");
inline const QString kDefaultSaleTemplate = QStringLiteral(
    "尊敬的[会员姓氏][会员称谓]，您尾号为[卡号尾号]的会员卡于[业务时间]在[公司简称]消费[消费金额]元，预存余额为[充值余额]，本次积分为[本次积分]，剩余积分为[剩余积分]。");

// "短信帐户设置": the gateway account and the two notice templates of Default.ini [SMS]. There
// is no cancel: closing saves, the password sealed.
class TFormSendSMS_Option : public QDialog
{
    Q_OBJECT

public:
    explicit TFormSendSMS_Option(QWidget *owner);

    QLineEdit *UserIdEdit = nullptr;
    QLineEdit *UserNameEdit = nullptr;
    QLineEdit *PwdMsk = nullptr;
    QButtonGroup *rbProviderType = nullptr; // 0 A类, 1 B类
    QTextEdit *RichEdit1 = nullptr;         // recharge template
    QTextEdit *RichEdit2 = nullptr;         // sale template
    QButtonGroup *rbSendWay1 = nullptr;     // 0 从不发送, 1 直接发送, 2 确认后发送
    QButtonGroup *rbSendWay2 = nullptr;
    QListWidget *ListBox1 = nullptr;        // 插入模版变量(双击)
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *btExit = nullptr;

    void ListBox1DblClick(QListWidgetItem *item);
    // Writes every key back; a password that cannot be sealed is reported and not stored.
    void FormClose();

protected:
    void done(int r) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTextEdit *m_target = nullptr;
    bool m_saved = false;
};

// Installs the dialog behind OpenSmsAccountSettings.
void RegisterSmsSettingsDialog();

} // namespace lumora::members
