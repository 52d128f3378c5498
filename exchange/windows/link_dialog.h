#pragma once

#include <QDialog>

class QKeyEvent;
class QLineEdit;
class QPushButton;

namespace lumora::exchange {

// "总店数据库服务器(SQLServer)配置": the head-office link of Default.ini [JK] and the chain's
// exchange key. Modal; both exchange windows open it.
class TFormZT_JK_Database : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZT_JK_Database(QWidget *owner = nullptr);

    // "保存[&S]": the four link keys and the key, the password and the key sealed.
    void btSaveClick();

    QLineEdit *Edit_Server = nullptr;
    QLineEdit *Edit_User = nullptr;
    QLineEdit *Edit_Password = nullptr;
    QLineEdit *Edit_Dbname = nullptr;
    QLineEdit *Edit_Key = nullptr;
    QPushButton *btSave = nullptr;
    QPushButton *btExit = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// Opens the dialog modally over `owner`.
void ShowLinkSettings(QWidget *owner);

} // namespace lumora::exchange
