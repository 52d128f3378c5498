/*
 * Switches the account set between its opening stage and its started state. Two functions each
 * make the change in a transaction of their own, and the dialog collects the year and month, asks
 * for confirmation and calls one of them. The dialog's m_period holds the row last read and is
 * passed along as the expected state, so a change by another user is refused instead of
 * overwritten. The row returned then replaces it and is applied to the settings.
 */
#include "opening/start.h"

#include "accounting/closing.h"
#include "core/forms/form_frame.h"
#include "core/session/data_module.h"
#include "core/session/errors.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumora::opening {

using accounting::PeriodCondition;
using accounting::PeriodRow;

namespace {

const QString kCaption = QStringLiteral("提示：");

} // namespace

// Checks year and month itself, so a caller without the window gets the same refusals. Starting in
// 2024 at month 3 stores 3 as both the start month and the current month.
PeriodRow StartAccountSet(db::Connection &connection, const PeriodRow &read, int year, int month)
{
    const QString refusal = accounting::StartPeriodRefusal(year, month);
    if (!refusal.isEmpty())
        throw core::BusinessError(refusal);
    const PeriodRow to{true, year, month, month};
    db::Transaction tx(connection);
    accounting::MovePeriod(connection, read, to, PeriodCondition::Flag);
    tx.commit();
    return to;
}

PeriodRow UnstartAccountSet(db::Connection &connection, const PeriodRow &read)
{
    db::Transaction tx(connection);
    // The row first, as every mover of the period takes it; then no closing can land meanwhile.
    if (accounting::LockPeriodRow(connection) != read)
        throw core::BusinessError(accounting::PeriodChangedMessage());
    // Asked again inside the transaction, although the window asked before its question: a month
    // may have been closed while the question stood open.
    const QString refusal = accounting::UnstartRefusal(connection);
    if (!refusal.isEmpty())
        throw core::BusinessError(refusal);
    // Year and start month are kept, so a start month of 3 with a current month of 5 becomes 3 and
    // 3.
    const PeriodRow to{false, read.year, read.startMonth, read.startMonth};
    accounting::MovePeriod(connection, read, to, PeriodCondition::Flag);
    tx.commit();
    return to;
}

TFormZT_QY::TFormZT_QY(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormZT_QY"));
    setWindowTitle(QStringLiteral("账套启用状态设置"));

    MemoStart = new QPlainTextEdit(this);
    MemoStart->setReadOnly(true);
    MemoStart->setPlainText(QStringLiteral(
        "账套启用标志着期初工作的结束，启用后各项财务数据才有意义。\n"
        "启用前，请先清除期初单据以外的全部单据，并核对期初库存、期初应收应付与相应科目的期初余额是否一致。"));
    MemoUnstart = new QPlainTextEdit(this);
    MemoUnstart->setReadOnly(true);
    MemoUnstart->setPlainText(QStringLiteral(
        "需要重建期初余额时（例如清除数据之后），可以取消账套启用；取消后可以重新录入期初库存、期初应收应付和"
        "期初科目余额。\n非必要时请不要使用本功能。"));

    EditQYND = new QLineEdit(this);
    EditQYND->setMaxLength(4);
    EditQYYF = new QLineEdit(this);
    EditQYYF->setMaxLength(2);
    EditDQYF = new QLineEdit(this);
    EditDQYF->setReadOnly(true);
    LabelState = new QLabel(this);
    BitBtn1 = new QPushButton(this);
    BitBtn2 = new QPushButton(QStringLiteral("退出(&E)"), this);

    // The panel moves onto whichever tab is shown.
    m_panel = new QWidget(this);
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("启用年度"), EditQYND);
    fields->addRow(QStringLiteral("启用月份"), EditQYYF);
    fields->addRow(QStringLiteral("当前月份"), EditDQYF);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(LabelState, 1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->addLayout(fields);
    panelLayout->addLayout(buttons);

    PageControl1 = new QTabWidget(this);
    m_startPage = new QWidget;
    (new QVBoxLayout(m_startPage))->addWidget(MemoStart, 1);
    m_unstartPage = new QWidget;
    (new QVBoxLayout(m_unstartPage))->addWidget(MemoUnstart, 1);
    PageControl1->addTab(m_startPage, QStringLiteral("账套启用"));
    PageControl1->addTab(m_unstartPage, QStringLiteral("账套取消启用"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    resize(460, 340);

    connect(BitBtn1, &QPushButton::clicked, this, &TFormZT_QY::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Comes last, because showState reads m_period and writes to the widgets made above.
    m_period = accounting::ReadPeriodRow(core::MainDb());
    showState();
}

void TFormZT_QY::showState()
{
    const bool started = m_period.started;
    QWidget *page = started ? m_unstartPage : m_startPage;
    // Adding the panel to this page's layout also makes the page its parent and takes it out of
    // the other page, so one set of fields serves both tabs.
    page->layout()->addWidget(m_panel);
    PageControl1->setTabVisible(0, !started);
    PageControl1->setTabVisible(1, started);
    PageControl1->setCurrentWidget(page);
    // A year or month of 0 leaves its field empty; month 3 shows as 03 in EditQYYF but as 3 in
    // EditDQYF.
    EditQYND->setText(m_period.year > 0 ? QString::number(m_period.year) : QString());
    EditQYYF->setText(m_period.startMonth > 0 ? QStringLiteral("%1").arg(m_period.startMonth, 2, 10, QLatin1Char('0'))
                                              : QString());
    EditDQYF->setText(m_period.month > 0 ? QString::number(m_period.month) : QString());
    EditQYND->setReadOnly(started);
    EditQYYF->setReadOnly(started);
    LabelState->setText(started ? QStringLiteral("账套已启用") : QStringLiteral("账套未启用"));
    BitBtn1->setText(started ? QStringLiteral("账套取消启用") : QStringLiteral("账套启用"));
}

void TFormZT_QY::BitBtn1Click()
{
    const bool starting = !m_period.started;
    if (core::CheckSpecialRight(this, starting ? QStringLiteral("ZTQY") : QStringLiteral("ZTQXQY")))
        return;
    db::Connection &c = core::MainDb();
    int year = m_period.year, month = m_period.startMonth;
    // For a start, the two texts are read into year and month, so 2024 and 03 give 2024 and 3; an
    // un-start leaves both unused, since the row supplies them.
    const QString refusal = starting ? accounting::StartPeriodRefusal(EditQYND->text(), EditQYYF->text(), year, month)
                                     : accounting::UnstartRefusal(c);
    if (!refusal.isEmpty()) {
        core::ShowMsgBox(this, refusal, kCaption, core::MB_ICONWARNING);
        return;
    }
    // Taken before the change, because showState gives the button the name of the opposite action
    // while the success message must still name this one.
    const QString caption = BitBtn1->text();
    // MB_DEFBUTTON2 makes No the default, so a stray Enter changes nothing.
    if (core::ShowMsgBox(this, QStringLiteral("您确信要[") + caption + QStringLiteral("]吗?"), kCaption,
                         core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return;
    // The reason is kept until the block ends, so that the busy cursor is gone before the message
    // box opens.
    QString failure;
    {
        core::BusyCursor busy;
        try {
            // m_period changes only when the call returns, after its commit. After a refusal it
            // still holds the row read earlier, so a row changed by another user is refused again
            // until the window is opened anew.
            m_period = starting ? StartAccountSet(c, m_period, year, month) : UnstartAccountSet(c, m_period);
            accounting::ApplyPeriodToSettings(m_period);
        } catch (const std::exception &e) {
            failure = documents::ReasonOf(e);
        }
    }
    if (!failure.isEmpty()) {
        core::ShowMsgBox(this, caption + QStringLiteral("失败！原因：") + failure, kCaption, core::MB_ICONWARNING);
        return;
    }
    showState();
    core::ShowMsgBox(this, caption + QStringLiteral("成功！"), kCaption, core::MB_OK);
}

// Enter moves to the next control where it can; otherwise QDialog gets the key and may click its
// default button.
void TFormZT_QY::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && core::EnterToNextControl(this, *event, 0))
        return;
    QDialog::keyPressEvent(event);
}

void RegisterAccountSetStart(forms::ModuleRegistry &modules)
{
    // Every call makes a new dialog, so the period row is read afresh at each opening.
    modules.addCommand({QStringLiteral("XT_ZTQY"), {}, [](QWidget *owner) -> QDialog * { return new TFormZT_QY(owner); }});
}

} // namespace lumora::opening
