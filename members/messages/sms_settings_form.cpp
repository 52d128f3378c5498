/*
 * Lets the operator edit the gateway account, the two notice templates and how each notice is
 * sent, and writes them to the ini file when the dialog closes. The constructor builds the
 * controls and fills them from the ini file, and done saves through FormClose whichever way the
 * dialog ends. The event filter remembers the template last in focus, and a double click in the
 * variable list inserts there. RegisterSmsSettingsDialog hands the dialog to the gateway code,
 * which reloads the account after it closes.
 */
#include "members/messages/sms_settings_form.h"

#include "core/dm.h"
#include "members/messages/sms_gateway.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/messages.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <stdexcept>

namespace lumora::members {

namespace {

// A double click puts these texts into the template as they stand, brackets included, so a changed
// spelling here changes what new templates contain.
const char *const kPlaceholders[] = {"[会员姓名]", "[会员姓氏]", "[会员称谓]", "[会员卡号]", "[卡号尾号]",
                                     "[业务时间]", "[充值金额]", "[消费金额]", "[充值余额]", "[本次积分]",
                                     "[累计积分]", "[剩余积分]", "[公司简称]"};

const char kRules[] =
    "短信使用规则：\n"
    "1.短信内容请以“尊敬的会员：”或“尊敬的客户：”开头，以“【您公司的简称】”形式的签名结尾。\n"
    "2.各运营商屏蔽的敏感词不尽相同，新的短信内容请先发送到自己的手机上测试，确认能收到后再群发。\n"
    "3.只允许发送会员通知、节日问候、促销信息等正常业务内容，禁止发送违法、欺诈、骚扰及其他违规内容。\n"
    "4.不符合以上规则的短信可能被运营商拦截，由此产生的费用不予退还，短信平台也不承担相应责任。";

// A button's id is its place in the list, and that id is what the ini file stores. Reordering the
// items would change the meaning of saved settings: for the sending ways 0 is never, 1 is send and
// 2 is ask first.
QButtonGroup *radioGroup(QWidget *owner, const QString &title, const QStringList &items, QGroupBox *&box)
{
    box = new QGroupBox(title, owner);
    auto *row = new QHBoxLayout(box);
    auto *group = new QButtonGroup(owner);
    for (int i = 0; i < items.size(); ++i) {
        auto *r = new QRadioButton(items.at(i), box);
        group->addButton(r, i);
        row->addWidget(r);
    }
    return group;
}

// A stored number without a button, such as 7, selects the first one, so the group never starts
// without a choice.
void check(QButtonGroup *group, int id)
{
    if (QAbstractButton *b = group->button(id))
        b->setChecked(true);
    else if (QAbstractButton *first = group->button(0))
        first->setChecked(true);
}

// Templates are single-line values: line breaks become blanks.
QString templateText(const QTextEdit *edit)
{
    QString t = edit->toPlainText();
    // The pair is replaced first, so a Windows line break becomes one blank; the other order would
    // leave two.
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return t.trimmed();
}

void openDialog()
{
    TFormSendSMS_Option dialog(nullptr);
    // Returns after the dialog has closed and saved, so the reload in OpenSmsAccountSettings reads
    // the new values.
    ui::runModal(dialog);
}

} // namespace

TFormSendSMS_Option::TFormSendSMS_Option(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormSendSMS_Option"));
    setWindowTitle(QStringLiteral("短信帐户设置"));

    auto *account = new QGroupBox(QStringLiteral("短信帐户设置"), this);
    auto *grid = new QGridLayout(account);
    UserIdEdit = new QLineEdit(account);
    UserNameEdit = new QLineEdit(account);
    PwdMsk = new QLineEdit(account);
    PwdMsk->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(QStringLiteral("企业ID号："), account), 0, 0);
    grid->addWidget(UserIdEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("账号："), account), 1, 0);
    grid->addWidget(UserNameEdit, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("密码："), account), 2, 0);
    grid->addWidget(PwdMsk, 2, 1);
    QGroupBox *providerBox = nullptr;
    rbProviderType = radioGroup(this, QStringLiteral("供应商"), {QStringLiteral("A类"), QStringLiteral("B类")}, providerBox);
    grid->addWidget(providerBox, 3, 0, 1, 2);

    const QStringList ways{QStringLiteral("从不发送"), QStringLiteral("直接发送"), QStringLiteral("确认后发送")};
    // The edit and the button group are passed by reference, so one call fills both members for
    // its template. Both must be set before the code below names, fills and checks them.
    const auto templateGroup = [&](const QString &title, QTextEdit *&edit, QButtonGroup *&way) {
        auto *box = new QGroupBox(title, this);
        auto *col = new QVBoxLayout(box);
        edit = new QTextEdit(box);
        // Pasted text loses its formatting, as only plain text is saved.
        edit->setAcceptRichText(false);
        edit->installEventFilter(this);
        QGroupBox *wayBox = nullptr;
        way = radioGroup(this, QStringLiteral("发送方式"), ways, wayBox);
        col->addWidget(edit);
        col->addWidget(wayBox);
        return box;
    };
    QGroupBox *recharge = templateGroup(QStringLiteral("充值短信模版"), RichEdit1, rbSendWay1);
    QGroupBox *sale = templateGroup(QStringLiteral("消费短信模版"), RichEdit2, rbSendWay2);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit2->setObjectName(QStringLiteral("RichEdit2"));

    auto *listBox = new QGroupBox(QStringLiteral("插入模版变量(双击)"), this);
    auto *listCol = new QVBoxLayout(listBox);
    ListBox1 = new QListWidget(listBox);
    for (const char *p : kPlaceholders)
        ListBox1->addItem(QString::fromUtf8(p));
    listCol->addWidget(ListBox1);

    Memo1 = new QPlainTextEdit(QString::fromUtf8(kRules), this);
    Memo1->setReadOnly(true);
    btExit = new QPushButton(QStringLiteral("退出[&E]"), this);
    // Otherwise Enter in an input field could press this button, which would save and close the
    // dialog.
    btExit->setAutoDefault(false);

    auto *left = new QVBoxLayout;
    left->addWidget(account);
    left->addWidget(recharge);
    left->addWidget(sale);
    auto *right = new QVBoxLayout;
    right->addWidget(listBox, 1);
    right->addWidget(Memo1, 1);
    right->addWidget(btExit, 0, Qt::AlignRight);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    layout->addLayout(right, 2);
    resize(900, 700);

    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TFormSendSMS_Option::ListBox1DblClick);
    connect(btExit, &QPushButton::clicked, this, [this] { accept(); });
    for (QWidget *w : {static_cast<QWidget *>(UserIdEdit), static_cast<QWidget *>(UserNameEdit),
                       static_cast<QWidget *>(PwdMsk)})
        w->installEventFilter(this);

    // The fields come from the ini file and not from SmsSession, whose password is already hashed
    // for type B and whose ways may be -1, a value without a button.
    const ini::IniFile *ini = core::FormDM ? core::FormDM->DefaultIni.get() : nullptr;
    const auto read = [ini](const char *key) {
        return ini ? ini->ReadString(kSmsSection, QLatin1String(key), QString()) : QString();
    };
    const auto number = [ini](const char *key) {
        return ini ? ini->ReadInteger(kSmsSection, QLatin1String(key), 0) : 0;
    };
    UserIdEdit->setText(read("UserId"));
    UserNameEdit->setText(read("UserName"));
    PwdMsk->setText(ReadSmsPassword());
    check(rbProviderType, number("ProviderType"));
    const QString content1 = read("Content1"), content2 = read("Content2");
    // An empty stored template shows the default text. Closing the dialog then saves that text, so
    // an empty entry does not stay empty unless the operator clears the field.
    RichEdit1->setPlainText(content1.isEmpty() ? kDefaultRechargeTemplate : content1);
    RichEdit2->setPlainText(content2.isEmpty() ? kDefaultSaleTemplate : content2);
    check(rbSendWay1, number("SendWay1"));
    check(rbSendWay2, number("SendWay2"));
    // Gives the variable list a target before either template has had the focus.
    m_target = RichEdit1;
}

void TFormSendSMS_Option::ListBox1DblClick(QListWidgetItem *item)
{
    if (!item || !m_target)
        return;
    QTextCursor cursor = m_target->textCursor();
    QString text = item->text();
    while (!text.isEmpty() && text.at(0).isSpace())
        text.remove(0, 1);
    // Inserting replaces any selected text. The cursor is a copy, so it is set back on the edit to
    // leave the caret behind the inserted variable.
    cursor.insertText(text);
    m_target->setTextCursor(cursor);
}

void TFormSendSMS_Option::FormClose()
{
    if (m_saved)
        return;
    // Set before anything is written, so a second call does nothing, even one that arrives while
    // the message box below is open.
    m_saved = true;
    ini::IniFile *ini = core::FormDM ? core::FormDM->DefaultIni.get() : nullptr;
    if (!ini)
        return;
    ini->WriteString(kSmsSection, QStringLiteral("UserId"), UserIdEdit->text());
    ini->WriteString(kSmsSection, QStringLiteral("UserName"), UserNameEdit->text());
    // Sealing the password can throw. The failure is shown and the remaining settings are still
    // saved, leaving the stored password as it was.
    try {
        WriteSmsPassword(PwdMsk->text());
    } catch (const std::runtime_error &e) {
        core::ShowMsgBox(this, QStringLiteral("密码保存失败！原因：") + QString::fromUtf8(e.what()), kSmsHint,
                         core::MB_OK | core::MB_ICONWARNING);
    }
    // With no button checked the id is -1, which is stored as 0.
    ini->WriteInteger(kSmsSection, QStringLiteral("ProviderType"), qMax(0, rbProviderType->checkedId()));
    ini->WriteString(kSmsSection, QStringLiteral("Content1"), templateText(RichEdit1));
    ini->WriteString(kSmsSection, QStringLiteral("Content2"), templateText(RichEdit2));
    ini->WriteInteger(kSmsSection, QStringLiteral("SendWay1"), qMax(0, rbSendWay1->checkedId()));
    ini->WriteInteger(kSmsSection, QStringLiteral("SendWay2"), qMax(0, rbSendWay2->checkedId()));
}

void TFormSendSMS_Option::done(int r)
{
    // Accepting, rejecting, Escape and the window's close button all end in this method, so each
    // of them saves; the dialog has no way to discard changes.
    FormClose();
    QDialog::done(r);
}

bool TFormSendSMS_Option::eventFilter(QObject *watched, QEvent *event)
{
    // Only the two templates move the target. A click in the variable list takes the focus but
    // leaves the target, so the insertion still goes to the template used last.
    if (event->type() == QEvent::FocusIn) {
        if (watched == RichEdit1)
            m_target = RichEdit1;
        else if (watched == RichEdit2)
            m_target = RichEdit2;
    }
    // In the account fields Enter goes on to the next control. The templates are left out, so
    // there it starts a new line, which templateText turns into a blank on saving.
    if (event->type() == QEvent::KeyPress && watched != RichEdit1 && watched != RichEdit2) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return core::EnterToNextControl(this, *key, 0);
    }
    return QDialog::eventFilter(watched, event);
}

void RegisterSmsSettingsDialog()
{
    // Until this has run, OpenSmsAccountSettings shows no dialog and only reloads the account.
    SetSmsSettingsOpener(&openDialog);
}

} // namespace lumora::members
