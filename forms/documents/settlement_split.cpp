/*
 * Lets the operator divide a document's settlement over several methods, editing the caller's
 * header and rows in place. openRows() fills or adopts the rows, locks them against the user and
 * hooks the dataset's events, so that a change in the amount column runs the derived class's
 * recalculate(). btOKClick() drops rows without an amount, renumbers the rest and lets
 * finishConfirm() update the header; any other way of closing goes through done() and removes the
 * split. The hooks capture the dialog, so they are taken out on both ways and, at the latest, in
 * the destructor.
 */
#include "forms/documents/settlement_split.h"

#include "core/dm.h"
#include "platform/ui/data_grid.h"

#include <QKeyEvent>
#include <QPushButton>

namespace lumora::documents {

namespace {

// "多帐户": the header method standing for several methods; it gets no row.
constexpr int kMultiAccountKind = 9;

const QStringList &copiedMethodColumns()
{
    // Both the methods and the settlement rows must have these columns, as fillRows() copies them
    // by name without testing for them first.
    static const QStringList columns = QStringLiteral("BM,MC,KM1BM,KM2BM,KM3BM,KMBM,KMQC").split(QLatin1Char(','));
    return columns;
}

} // namespace

SettlementSplitDialog::SettlementSplitDialog(QWidget *owner, db::Dataset &header, db::Dataset &rows,
                                             db::Dataset &methods, const Setup &setup)
    : QDialog(owner), m_header(header), m_rows(rows), m_methods(methods), m_amountColumn(setup.amountColumn),
      m_zeroDecimals(setup.zeroDecimals), m_copyKind(setup.copyKind)
{
    setObjectName(setup.objectName);
    setWindowTitle(QStringLiteral("结算金额分配"));

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    btOK = new QPushButton(QStringLiteral("确定(F1或+)"), this);
    btReset = new QPushButton(QStringLiteral("重置(F2)"), this);
    btReset->setVisible(false);
    // QDialog presses an auto-default button on Enter. Here Enter is used for moving through the
    // rows, so it must not confirm by itself.
    for (QPushButton *b : {btOK, btReset})
        b->setAutoDefault(false);
    connect(btOK, &QPushButton::clicked, this, &SettlementSplitDialog::btOKClick);
    connect(btReset, &QPushButton::clicked, this, &SettlementSplitDialog::btResetClick);
    DBGridEh1->setDataset(&m_rows);
    DBGridEh1->installEventFilter(this);

    m_due = m_header.FieldByName(QStringLiteral("YJS")).AsFloat();
    m_headerMethod = m_header.FieldByName(QStringLiteral("JSFSBM")).AsString();
    m_audited = m_header.FieldByName(QStringLiteral("SH")).AsBoolean();
    m_number = m_header.FieldByName(QStringLiteral("ID")).AsString();
}

SettlementSplitDialog::~SettlementSplitDialog()
{
    // The datasets belong to the caller and can outlive the dialog, so handlers that capture
    // `this` must not stay on them. After an earlier removal this does nothing.
    removeHandlers();
}

void SettlementSplitDialog::openRows()
{
    // Remembered before filling, because only a fresh split gets a preset amount or has its cursor
    // moved; a split that already has rows keeps them.
    const bool wasEmpty = m_rows.IsEmpty();
    if (wasEmpty)
        fillRows();
    else
        findMultiAccountMethod();
    SetSettlementRowsLocked(m_rows, true);
    if (wasEmpty && !putPresetAmount()) {
        // The kind-9 method has no row of its own, so the cursor goes to the default method's row
        // instead.
        if (!m_multiCode.isEmpty() && m_headerMethod == m_multiCode)
            m_headerMethod = core::Settings().DefaultSettlement;
        locateHeaderMethod();
    }
    // This and putPresetAmount() are virtual, and recalculate() is pure here. openRows() therefore
    // has to run from the derived constructor, when the derived overrides are in force, and not
    // from the base constructor.
    recalculate();
    installHandlers();
}

void SettlementSplitDialog::setTextHandler(const QString &column,
                                           std::function<void(db::Field &, const QString &)> handler)
{
    m_textHandlers.push_back({column, std::move(handler), {}});
}

void SettlementSplitDialog::selectAmountColumn()
{
    // Record numbers count from 1 and model rows from 0; qMax keeps the row at 0 when there is no
    // current record.
    DBGridEh1->setCurrentIndex(DBGridEh1->model()->index(qMax(0, m_rows.RecNo() - 1), 2));
}

void SettlementSplitDialog::findMultiAccountMethod()
{
    // Cleared first, so a failed lookup does not leave the code and name of an earlier one.
    m_multiCode.clear();
    m_multiName.clear();
    if (!m_methods.Active())
        return;
    const QVariant found = m_methods.Lookup(QStringLiteral("LX"), {kMultiAccountKind}, QStringLiteral("BM;MC"));
    if (found.isNull())
        return;
    const QVariantList pair = found.toList();
    m_multiCode = db::convert::toText(pair.value(0));
    m_multiName = db::convert::toText(pair.value(1));
}

void SettlementSplitDialog::fillRows()
{
    findMultiAccountMethod();
    if (!m_methods.Active())
        return;
    // The loop walks the shared methods dataset with its own cursor, so the caller's position is
    // kept and put back below.
    const int keep = m_methods.RecNo();
    int xh = 0;
    for (int row = 1; row <= m_methods.RecordCount(); ++row) {
        m_methods.SetRecNo(row);
        if (m_methods.FieldByName(QStringLiteral("LX")).AsInteger() == kMultiAccountKind)
            continue;
        m_rows.Append();
        m_rows.FieldByName(QStringLiteral("ID")).SetAsString(m_number);
        // XH counts the rows appended and not the methods read, so skipping the kind-9 method
        // leaves no gap.
        m_rows.FieldByName(QStringLiteral("XH")).SetAsInteger(++xh);
        for (const QString &column : copiedMethodColumns())
            m_rows.FieldByName(column).SetValue(m_methods.FieldByName(column).Value());
        if (m_copyKind)
            m_rows.FieldByName(QStringLiteral("LX")).SetValue(m_methods.FieldByName(QStringLiteral("LX")).Value());
        m_rows.Post();
    }
    if (keep >= 1 && keep <= m_methods.RecordCount())
        m_methods.SetRecNo(keep);
}

void SettlementSplitDialog::locateHeaderMethod()
{
    if (m_rows.IsEmpty())
        return;
    // A header without a method, or with one that has no row, puts the cursor on the first row.
    if (m_headerMethod.isEmpty() || !m_rows.Locate(QStringLiteral("BM"), {m_headerMethod}))
        m_rows.First();
}

void SettlementSplitDialog::installHandlers()
{
    // A second installation would save the dialog's own handlers as the previous ones, and
    // BeforeInsert would then call itself without end.
    if (m_installed)
        return;
    m_installed = true;
    m_previousBeforeInsert = m_rows.BeforeInsert;
    m_previousBeforeDelete = m_rows.BeforeDelete;
    // The user's insert and delete; the dialog clears the flag while it changes rows itself.
    m_rows.BeforeInsert = [this](db::Dataset &rows) {
        if (SettlementRowsLocked(rows))
            throw db::Abort();
        if (m_previousBeforeInsert)
            m_previousBeforeInsert(rows);
    };
    m_rows.BeforeDelete = [this](db::Dataset &rows) {
        if (SettlementRowsLocked(rows))
            throw db::Abort();
        if (m_previousBeforeDelete)
            m_previousBeforeDelete(rows);
    };
    for (TextHandler &text : m_textHandlers) {
        db::Field &field = m_rows.FieldByName(text.column);
        text.previous = field.OnSetText;
        field.OnSetText = text.handler;
    }
    db::Field &amount = m_rows.FieldByName(m_amountColumn);
    m_previousChange = amount.OnChange;
    // While the dialog is open this replaces the caller's handler and does not call it.
    // m_recalcEnabled keeps the dialog's own changes to the rows from starting a recalculation for
    // each of them.
    amount.OnChange = [this](db::Field &) {
        if (m_recalcEnabled)
            recalculate();
    };
}

void SettlementSplitDialog::removeHandlers()
{
    if (!m_installed)
        return;
    m_installed = false;
    m_rows.BeforeInsert = m_previousBeforeInsert;
    m_rows.BeforeDelete = m_previousBeforeDelete;
    for (TextHandler &text : m_textHandlers) {
        if (db::Field *field = m_rows.FindField(text.column))
            field->OnSetText = text.previous;
    }
    if (db::Field *amount = m_rows.FindField(m_amountColumn))
        amount->OnChange = m_previousChange;
}

// Unlocks the rows and deletes them, last to first, with the recalculation off.
void SettlementSplitDialog::removeAllRows()
{
    SetSettlementRowsLocked(m_rows, false);
    const bool keep = m_recalcEnabled;
    m_recalcEnabled = false;
    // An edit or insert under way is dropped, not posted, since its row is about to go. The lock
    // stays off afterwards; a caller that keeps the dialog open has to set it again, as
    // btResetClick() does.
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Cancel();
    for (int row = m_rows.RecordCount(); row >= 1; --row) {
        m_rows.SetRecNo(row);
        m_rows.Delete();
    }
    m_recalcEnabled = keep;
}

void SettlementSplitDialog::btResetClick()
{
    // F2 arrives here from keyPressEvent() whether or not the button is shown, so the hidden state
    // is tested as well.
    if (m_audited || btReset->isHidden())
        return;
    removeAllRows();
    fillRows();
    SetSettlementRowsLocked(m_rows, true);
    if (!putPresetAmount())
        locateHeaderMethod();
    recalculate();
    DBGridEh1->setFocus();
}

void SettlementSplitDialog::btOKClick()
{
    if (m_audited) {
        m_confirmed = true;
        m_finished = true;
        QDialog::done(QDialog::Accepted);
        return;
    }
    // Posted first, so that confirmAllowed() and the loop below see the amount still being typed.
    // A refusal by confirmAllowed() leaves the rows as they are and the dialog open.
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Post();
    if (!confirmAllowed())
        return;
    SetSettlementRowsLocked(m_rows, false);
    m_recalcEnabled = false;
    int xh = 0;
    int row = 1;
    // After a delete the next row moves into the same position, so `row` advances only past rows
    // that stay. Amounts 10, 0 and 5 with XH 1, 2 and 3 end as 10 and 5 with XH 1 and 2.
    while (row <= m_rows.RecordCount()) {
        m_rows.SetRecNo(row);
        if (core::isZero(m_rows.FieldByName(m_amountColumn).AsFloat(), m_zeroDecimals)) {
            m_rows.Delete();
            continue;
        }
        if (m_rows.FieldByName(QStringLiteral("XH")).AsInteger() != ++xh)
            m_rows.FieldByName(QStringLiteral("XH")).SetAsInteger(xh);
        if (m_rows.State() != db::DatasetState::Browse)
            m_rows.Post();
        ++row;
    }
    m_recalcEnabled = true;
    // Locked again while the header's amounts follow the rows: the caller's handlers of those
    // amounts would otherwise write the rows back, and the rows the amounts again.
    SetSettlementRowsLocked(m_rows, true);
    finishConfirm();
    m_confirmed = true;
    m_finished = true;
    removeHandlers();
    SetSettlementRowsLocked(m_rows, false);
    QDialog::done(QDialog::Accepted);
}

void SettlementSplitDialog::done(int result)
{
    // Confirming sets m_finished beforehand, so a call of done() after that only closes and does
    // not take the rows away. Escape and the window's close button come here through
    // QDialog::reject().
    if (m_finished) {
        QDialog::done(result);
        return;
    }
    m_finished = true;
    if (!m_audited) {
        // Abandoned: the whole split goes, nothing is paid now.
        DBGridEh1->setDataset(nullptr);
        removeAllRows();
        // removeAllRows() keeps the recalculation off, so it is run once here for the figures to
        // follow the emptied split.
        recalculate();
        removeHandlers();
    }
    QDialog::done(result);
}

void SettlementSplitDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
    case Qt::Key_Plus:
        btOKClick();
        return;
    case Qt::Key_F2:
        btResetClick();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool SettlementSplitDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGridEh1 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // While a cell is being edited, plus and Enter are left to the grid and its editor.
        // Otherwise returning true keeps the key from reaching keyPressEvent() a second time.
        if (key->key() == Qt::Key_Plus && !DBGridEh1->isEditing()) {
            btOKClick();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !DBGridEh1->isEditing()) {
            if (enterGoesToConfirm()) {
                btOK->setFocus();
                return true;
            }
            // Down a row; on the last row a second Enter goes back to the first.
            if (m_rows.RecNo() < m_rows.RecordCount()) {
                m_enterOnLastRow = false;
                m_rows.Next();
            } else if (m_enterOnLastRow) {
                m_enterOnLastRow = false;
                m_rows.First();
            } else {
                m_enterOnLastRow = true;
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace lumora::documents
