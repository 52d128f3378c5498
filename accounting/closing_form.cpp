/*
 * Lets the user close the current month's profit and loss or take the last closing back; the
 * database work itself is done by CloseMonth and CancelLastClosing. The period row read when the
 * dialog opens is kept in m_period: both buttons hand it over and replace it with the row that
 * comes back, so the next action starts from the stored state. A success updates the settings
 * first and then the fields. A failure arrives as an exception and is shown as a message, with the
 * fields left as they were.
 */
#include "accounting/closing_form.h"

#include "accounting/closing.h"
#include "core/forms/form_frame.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::accounting {

namespace {

const QString kCaption = QStringLiteral("提示：");

// A row that fails this test has no usable date. ShowMsg then blanks the fields, and GetRQ leaves
// the date alone instead of building a QDate from, say, month 0.
bool validMonth(const PeriodRow &p)
{
    return p.month >= 1 && p.month <= 12 && p.year > 0;
}

} // namespace

TFormZW_JZ::TFormZW_JZ(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormZW_JZ"));
    setWindowTitle(QStringLiteral("月末结转损益"));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setPlainText(QStringLiteral(
        "操作说明：\n"
        "1、本模块用于结转损益类科目，并自动生成结转损益的记账凭证；\n"
        "2、期末将损益类科目的余额结转到[本年利润]科目，以反映本期的利润或亏损；\n"
        "3、结转前请先审核本期的全部凭证，否则结转的结果可能不正确；\n"
        "4、结转后账务进入下一个会计期间，已结转的期间不能再录入或修改凭证。"));

    ComboBox1 = new QComboBox(this);
    // Editable, so a word outside the four offered can be typed. It can also be left blank, which
    // is why BitBtn1Click tests it.
    ComboBox1->setEditable(true);
    ComboBox1->addItems({QStringLiteral("记"), QStringLiteral("收"), QStringLiteral("付"), QStringLiteral("转")});
    ComboBox1->setCurrentIndex(0);
    Edit1 = new QLineEdit(QStringLiteral("结转损益"), this);
    Edit2 = new QLineEdit(this);
    Edit2->setReadOnly(true);
    Edit3 = new QLineEdit(this);
    Edit3->setReadOnly(true);
    DateTimePicker1 = new QDateEdit(this);
    DateTimePicker1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Display only: GetRQ derives the date from the period, and ClosingInput carries no date.
    DateTimePicker1->setEnabled(false);

    auto *group = new QGroupBox(QStringLiteral("新生成结转损益凭证信息"), this);
    auto *form = new QFormLayout(group);
    form->addRow(QStringLiteral("凭 证 字："), ComboBox1);
    form->addRow(QStringLiteral("摘    要："), Edit1);
    form->addRow(QStringLiteral("会计年度："), Edit2);
    form->addRow(QStringLiteral("会计期间："), Edit3);
    form->addRow(QStringLiteral("结转日期："), DateTimePicker1);

    BitBtn1 = new QPushButton(QStringLiteral("开始结转本期损益"), this);
    BitBtn2 = new QPushButton(QStringLiteral("取消上期损益结转"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addWidget(group);
    layout->addLayout(buttons);
    resize(460, 420);

    connect(BitBtn1, &QPushButton::clicked, this, &TFormZW_JZ::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormZW_JZ::BitBtn2Click);
    // Must come last, as it fills the widgets created above.
    FormCreate();
}

void TFormZW_JZ::FormCreate()
{
    // The stored row, not the login's copy: another computer may have closed a month since.
    m_period = ReadPeriodRow(core::MainDb());
    // In a set that is not started both actions stay disabled, and ShowMsg leaves the texts given
    // in the constructor.
    BitBtn1->setEnabled(m_period.started);
    BitBtn2->setEnabled(m_period.started);
    ShowMsg();
    GetRQ(1);
}

void TFormZW_JZ::ShowMsg()
{
    if (!m_period.started)
        return;
    if (!validMonth(m_period)) {
        Edit1->clear();
        Edit2->clear();
        Edit3->clear();
        return;
    }
    Edit1->setText(DefaultClosingSummary(m_period.month));
    Edit2->setText(QString::number(m_period.year));
    Edit3->setText(QString::number(m_period.month));
}

void TFormZW_JZ::GetRQ(int flag)
{
    // The last day is found by stepping a month on and a day back, which copes with month lengths
    // and leap years: 2024-02-01 becomes 2024-03-01 and then 2024-02-29.
    if (flag == 1 && validMonth(m_period))
        DateTimePicker1->setDate(QDate(m_period.year, m_period.month, 1).addMonths(1).addDays(-1));
}

void TFormZW_JZ::BitBtn1Click()
{
    // A true result ends the action here, before anything is read or asked.
    if (core::CheckSpecialRight(this, QStringLiteral("JZSY")))
        return;
    if (ComboBox1->currentText().trimmed().isEmpty()) {
        core::ShowMsgBox(this, QStringLiteral("还没有填写[凭证字]呢！"), kCaption, core::MB_ICONWARNING);
        ComboBox1->setFocus();
        return;
    }
    if (Edit1->text().trimmed().isEmpty()) {
        core::ShowMsgBox(this, QStringLiteral("还没有填写[摘要]呢！"), kCaption, core::MB_ICONWARNING);
        Edit1->setFocus();
        return;
    }
    db::Connection &c = core::MainDb();
    // Asked before the question, so that the user does not confirm a closing that cannot run.
    // CloseMonth repeats the test under its lock, since the state may change while the question is
    // open.
    const QString refusal = ClosingRefusal(c, m_period);
    if (!refusal.isEmpty()) {
        core::ShowMsgBox(this, refusal, kCaption, core::MB_ICONWARNING);
        return;
    }
    // The note ends in a comma, so both parts read as one sentence; without unaudited vouchers
    // only the question remains.
    const QString question = UnauditedVoucherNote(c, m_period) + QStringLiteral("您确信要结转本期损益吗?");
    // The second button is the default, so a stray Enter does not start the closing.
    if (core::ShowMsgBox(this, question, kCaption, core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return;
    const ClosingInput input{ComboBox1->currentText().trimmed(), Edit1->text().trimmed(), core::Session().OperatorCode,
                             core::Session().OperatorName};
    // Carried out of the inner block so that the busy cursor has ended before a message box opens.
    QString failure;
    {
        core::BusyCursor busy;
        try {
            // When CloseMonth throws, the assignment does not take place and m_period still holds
            // the row read before.
            m_period = CloseMonth(c, m_period, input).period;
            ApplyPeriodToSettings(m_period);
        } catch (const std::exception &e) {
            failure = documents::ReasonOf(e);
        }
    }
    if (!failure.isEmpty()) {
        core::ShowMsgBox(this, QStringLiteral("结转损益失败！原因：") + failure, kCaption, core::MB_ICONWARNING);
        return;
    }
    ShowMsg();
    GetRQ(1);
    core::ShowMsgBox(this, QStringLiteral("结转损益成功！"), kCaption, core::MB_OK);
}

void TFormZW_JZ::BitBtn2Click()
{
    if (core::CheckSpecialRight(this, QStringLiteral("JZSY")))
        return;
    if (core::ShowMsgBox(this, QStringLiteral("您确信要取消上期结转损益吗?"), kCaption,
                         core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return;
    QString failure;
    {
        core::BusyCursor busy;
        try {
            // The row passed is the current period; the closing taken back is that of the month
            // before it. The returned row replaces m_period, so a second click would go back one
            // more month.
            m_period = CancelLastClosing(core::MainDb(), m_period);
            ApplyPeriodToSettings(m_period);
        } catch (const std::exception &e) {
            failure = documents::ReasonOf(e);
        }
    }
    if (!failure.isEmpty()) {
        core::ShowMsgBox(this, QStringLiteral("取消上期损益结转失败！原因：") + failure, kCaption,
                         core::MB_ICONWARNING);
        return;
    }
    ShowMsg();
    GetRQ(1);
    core::ShowMsgBox(this, QStringLiteral("取消上期损益结转成功！"), kCaption, core::MB_OK);
}

void TFormZW_JZ::keyPressEvent(QKeyEvent *event)
{
    // Enter moves between the controls first. Where that is declined, QDialog gets the key with
    // its usual handling, as it does for Escape.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && core::EnterToNextControl(this, *event, 0))
        return;
    QDialog::keyPressEvent(event);
}

QDialog *MakeClosingDialog(QWidget *owner)
{
    return new TFormZW_JZ(owner);
}

void RegisterClosing(forms::ModuleRegistry &modules)
{
    modules.addCommand({QStringLiteral("ZW_JZ"), {}, MakeClosingDialog});
}

} // namespace lumora::accounting
