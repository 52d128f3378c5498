#include "exchange/windows/link_dialog.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/session/messages.h"
#include "exchange/link.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/messages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace lumora::exchange {

namespace {

QLineEdit *edit(QWidget *parent, const char *name, bool masked)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (masked)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

} // namespace

TFormZT_JK_Database::TFormZT_JK_Database(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormZT_JK_Database"));
    setWindowTitle(QStringLiteral("总店数据库服务器(SQLServer)配置"));
    auto *grid = new QGridLayout(this);
    Edit_Server = edit(this, "Edit_Server", false);
    Edit_User = edit(this, "Edit_User", false);
    Edit_Password = edit(this, "Edit_Password", true);
    Edit_Dbname = edit(this, "Edit_Dbname", false);
    Edit_Key = edit(this, "Edit_Key", true);
    int row = 0;
    const auto line = [&](const QString &caption, QLineEdit *e) {
        auto *label = new QLabel(caption, this);
        label->setBuddy(e);
        grid->addWidget(label, row, 0);
        grid->addWidget(e, row, 1);
        ++row;
    };
    line(QStringLiteral("服务器："), Edit_Server);
    grid->addWidget(new QLabel(QStringLiteral("-> 请填服务器名称、IP或IP伺服器帐号"), this), 0, 2);
    line(QStringLiteral("用户名："), Edit_User);
    line(QStringLiteral("密  码："), Edit_Password);
    line(QStringLiteral("数据库："), Edit_Dbname);
    line(QStringLiteral("交换密钥："), Edit_Key);
    auto *buttons = new QHBoxLayout;
    btSave = new QPushButton(QStringLiteral("保存[&S]"), this);
    btSave->setObjectName(QStringLiteral("btSave"));
    btExit = new QPushButton(QStringLiteral("退出[&E]"), this);
    btExit->setObjectName(QStringLiteral("btExit"));
    for (QPushButton *b : {btSave, btExit}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    grid->addLayout(buttons, row, 0, 1, 3);
    connect(btSave, &QPushButton::clicked, this, &TFormZT_JK_Database::btSaveClick);
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);

    if (core::FormDM && core::FormDM->DefaultIni) {
        const LinkSettings s = ReadLinkSettings(*core::FormDM->DefaultIni);
        Edit_Server->setText(s.server);
        Edit_User->setText(s.user);
        Edit_Password->setText(s.password);
        Edit_Dbname->setText(s.dbname);
        Edit_Key->setText(ReadExchangeKey(*core::FormDM->DefaultIni));
    }
}

void TFormZT_JK_Database::btSaveClick()
{
    if (!core::FormDM || !core::FormDM->DefaultIni)
        return;
    ini::IniFile &ini = *core::FormDM->DefaultIni;
    try {
        WriteLinkSettings(ini, {Edit_Server->text().trimmed(), Edit_User->text().trimmed(), Edit_Password->text(),
                                Edit_Dbname->text().trimmed()});
        WriteExchangeKey(ini, Edit_Key->text());
    } catch (const std::exception &e) {
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), QStringLiteral("提示："), core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    core::ShowMsgBox(this, QStringLiteral("保存成功！"), QStringLiteral("提示："), core::MB_OK | core::MB_ICONINFORMATION);
}

void TFormZT_JK_Database::keyPressEvent(QKeyEvent *event)
{
    if (core::ListDialogKey(this, *event))
        return;
    QDialog::keyPressEvent(event);
}

void ShowLinkSettings(QWidget *owner)
{
    TFormZT_JK_Database dialog(owner);
    ui::runModal(dialog);
}

} // namespace lumora::exchange
