/*
 * Runs a modal-style dialog that generates accounting vouchers for the ticked kinds of document,
 * or undoes the last generation for them. Opening it loads the business accounts, a make date, the
 * last make date and the kinds, whose order in m_kinds is also the row order of the grid. Both
 * commands first ask for a refusal on the period, then walk the ticked rows, showing progress and
 * each kind's failure as they go. Afterwards they read the last make date again, because the next
 * undo works on that date.
 */
#include "accounting/voucher_generation.h"

#include "core/forms/form_frame.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"

#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lumora::accounting {

namespace {

const QString kCaption = QStringLiteral("提示：");
constexpr int kTickColumn = 0;
constexpr int kNameColumn = 1;

// The date the dialog shows when generation has made no voucher yet.
const QDate kZeroDate(1899, 12, 30);

} // namespace

TFormZW_MakeJzpz::TFormZW_MakeJzpz(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormZW_MakeJzpz"));
    setWindowTitle(QStringLiteral("编制记账凭证"));

    DBGridEh1 = new QTableWidget(0, 2, this);
    DBGridEh1->setHorizontalHeaderLabels({QStringLiteral("选择"), QStringLiteral("单据名称")});
    // The tick is the one column to edit: its title is blue.
    DBGridEh1->horizontalHeaderItem(kTickColumn)->setForeground(Qt::blue);
    DBGridEh1->horizontalHeader()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    DBGridEh1->verticalHeader()->hide();
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);

    dtMake = new QDateEdit(this);
    dtMake->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtMake->setCalendarPopup(true);
    edLast = new QLineEdit(this);
    edLast->setReadOnly(true);
    BitBtn1 = new QPushButton(QStringLiteral("全选"), this);
    BitBtn2 = new QPushButton(QStringLiteral("全撤"), this);
    btJG = new QPushButton(QStringLiteral("编制[&B]"), this);
    btFJG = new QPushButton(QStringLiteral("反编制[&F]"), this);
    btExit = new QPushButton(QStringLiteral("退出[&E]"), this);
    lbStatus = new QLabel(this);

    auto *dates = new QHBoxLayout;
    dates->addWidget(new QLabel(QStringLiteral("编制日期："), this));
    dates->addWidget(dtMake);
    dates->addWidget(new QLabel(QStringLiteral("上次编制日期："), this));
    dates->addWidget(edLast);
    dates->addStretch();
    dates->addWidget(BitBtn1);
    dates->addWidget(BitBtn2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lbStatus, 1);
    buttons->addWidget(btJG);
    buttons->addWidget(btFJG);
    buttons->addWidget(btExit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBGridEh1, 1);
    layout->addLayout(dates);
    layout->addLayout(buttons);
    resize(520, 420);

    connect(btJG, &QPushButton::clicked, this, &TFormZW_MakeJzpz::btJGClick);
    connect(btFJG, &QPushButton::clicked, this, &TFormZW_MakeJzpz::btFJGClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TFormZW_MakeJzpz::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormZW_MakeJzpz::BitBtn2Click);
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);

    // Comes last because it fills dtMake, edLast and the grid, which must exist by then.
    FormCreate();
}

void TFormZW_MakeJzpz::FormCreate()
{
    db::Connection &c = core::MainDb();
    m_accounts = BusinessAccounts::read(c);
    QDate makeDate = core::Session().CurrentRQ;
    // A started set keeps the make date inside its current period, as stored now.
    const AccountingPeriod period = ReadAccountingPeriod(c);
    // The session date is moved to the nearest end of the period: with a period of 1 to 31 March,
    // 5 April becomes 31 March and 20 February becomes 1 March. This sets the starting value only;
    // dtMake gets no range, so btJGClick checks the date the operator finally picks.
    if (period.started && period.firstDay().isValid()) {
        if (makeDate < period.firstDay())
            makeDate = period.firstDay();
        else if (makeDate > period.lastDay())
            makeDate = period.lastDay();
    }
    dtMake->setDate(makeDate);
    readLastMakeDate();

    m_kinds = VoucherKinds(c);
    DBGridEh1->setRowCount(int(m_kinds.size()));
    for (int row = 0; row < m_kinds.size(); ++row) {
        auto *tick = new QTableWidgetItem;
        // The check box still toggles although the grid has no edit triggers, since those govern
        // opening an editor, not ticking.
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        tick->setCheckState(m_kinds.at(row).ticked ? Qt::Checked : Qt::Unchecked);
        DBGridEh1->setItem(row, kTickColumn, tick);
        auto *name = new QTableWidgetItem(m_kinds.at(row).name);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        DBGridEh1->setItem(row, kNameColumn, name);
    }
}

void TFormZW_MakeJzpz::readLastMakeDate()
{
    m_lastMakeDate = LastMakeDate(core::MainDb());
    // With no last date the box shows 1899-12-30, while m_lastMakeDate itself stays invalid;
    // btFJGClick makes the same substitution for itself.
    edLast->setText((m_lastMakeDate.isValid() ? m_lastMakeDate : kZeroDate).toString(QStringLiteral("yyyy-MM-dd")));
}

bool TFormZW_MakeJzpz::ticked(int row) const
{
    const QTableWidgetItem *item = DBGridEh1->item(row, kTickColumn);
    // A row without a tick item counts as not ticked.
    return item && item->checkState() == Qt::Checked;
}

void TFormZW_MakeJzpz::tickAll(bool on)
{
    for (int row = DBGridEh1->rowCount() - 1; row >= 0; --row)
        if (QTableWidgetItem *item = DBGridEh1->item(row, kTickColumn))
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void TFormZW_MakeJzpz::BitBtn1Click()
{
    tickAll(true);
}

void TFormZW_MakeJzpz::BitBtn2Click()
{
    tickAll(false);
}

void TFormZW_MakeJzpz::showStatus(const QString &text)
{
    lbStatus->setText(text);
    // The generation loops hold the GUI thread, so pending events are handled here to let the new
    // text paint before the next kind starts.
    QApplication::processEvents();
}

void TFormZW_MakeJzpz::btJGClick()
{
    db::Connection &c = core::MainDb();
    const QDate makeDate = dtMake->date();
    const QString refusal = GenerationPeriodRefusal(c, makeDate);
    // An empty refusal means the date is accepted; otherwise nothing has been generated yet and
    // the dialog stays open.
    if (!refusal.isEmpty()) {
        core::ShowMsgBox(this, refusal, kCaption, core::MB_ICONWARNING);
        return;
    }
    // Built once, so every kind in this run gets the same date and operator. The accounts are
    // those read when the dialog was created.
    const GenerationInput input{makeDate, core::Session().OperatorCode, core::Session().OperatorName, m_accounts};
    QList<PendingDocument> pending;
    {
        // The inner block ends this object's life before the closing message about pending
        // documents is shown.
        core::BusyCursor busy;
        for (int row = 0; row < m_kinds.size(); ++row) {
            if (!ticked(row))
                continue;
            const VoucherKind &kind = m_kinds.at(row);
            showStatus(QStringLiteral("正在编制%1...").arg(kind.name));
            // Each kind's transaction has ended when it returns; its failure is shown at once.
            const KindOutcome out = GenerateKind(c, input, kind.code, kind.name);
            // A failure does not end the loop: later kinds still run, and the pending documents of
            // this one are still collected.
            if (!out.failure.isEmpty())
                core::ShowMsgBox(this, out.failure, kCaption, core::MB_ICONWARNING);
            pending << out.pending;
        }
        readLastMakeDate();
    }
    showStatus(QStringLiteral("完成！！"));
    if (!pending.isEmpty())
        core::ShowMsgBox(this, PendingMessage(pending), kCaption, core::MB_ICONWARNING);
}

// Undoes the ticked kinds for the last make date, not for the date in dtMake. Without a last date,
// kZeroDate goes to the period check, which decides whether to go on.
void TFormZW_MakeJzpz::btFJGClick()
{
    db::Connection &c = core::MainDb();
    const QDate date = m_lastMakeDate.isValid() ? m_lastMakeDate : kZeroDate;
    const QString refusal = UndoPeriodRefusal(c, date);
    if (!refusal.isEmpty()) {
        core::ShowMsgBox(this, refusal, kCaption, core::MB_ICONWARNING);
        return;
    }
    {
        core::BusyCursor busy;
        for (int row = 0; row < m_kinds.size(); ++row) {
            if (!ticked(row))
                continue;
            const VoucherKind &kind = m_kinds.at(row);
            showStatus(QStringLiteral("正在反编制%1...").arg(kind.name));
            const KindOutcome out = UndoKind(c, date, kind.code, kind.name);
            if (!out.failure.isEmpty())
                core::ShowMsgBox(this, out.failure, kCaption, core::MB_ICONWARNING);
        }
        // The undo may have changed the last make date, so a second click must start from the
        // stored value.
        readLastMakeDate();
    }
    showStatus(QStringLiteral("完成！！"));
}

void TFormZW_MakeJzpz::keyPressEvent(QKeyEvent *event)
{
    // Enter is swallowed only when the focus helper reports that it handled the key; otherwise
    // QDialog gets it, where Enter can press the default button and Escape rejects.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && core::EnterToNextControl(this, *event, 0))
        return;
    QDialog::keyPressEvent(event);
}

QDialog *MakeVoucherGenerationDialog(QWidget *owner)
{
    // The dialog is neither shown nor set to delete itself on close, so it lives until its owner
    // is destroyed or the caller deletes it.
    return new TFormZW_MakeJzpz(owner);
}

} // namespace lumora::accounting
