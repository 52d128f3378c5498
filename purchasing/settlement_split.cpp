#include "purchasing/settlement_split.h"

#include "core/dm.h"
#include "platform/ui/data_grid.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::purchasing {

namespace {

const QString kAmount = QStringLiteral("JSJE");

const QStringList &copiedMethodColumns()
{
    static const QStringList columns = QStringLiteral("BM,MC,KM1BM,KM2BM,KM3BM,KMBM,KMQC").split(QLatin1Char(','));
    return columns;
}

double amountOf(const db::Dataset &rows)
{
    return rows.FieldByName(kAmount).AsFloat();
}

} // namespace

TFormAssignJE1::TFormAssignJE1(QWidget *owner, db::Dataset &header, db::Dataset &rows, db::Dataset &methods,
                               const QString &kind)
    : QDialog(owner), m_header(header), m_rows(rows), m_methods(methods), m_kind(kind)
{
    setObjectName(QStringLiteral("TFormAssignJE1"));
    setWindowTitle(QStringLiteral("结算金额分配"));
    resize(591, 294);

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    Label_HJ = new QLabel(this);
    Label_YK = new QLabel(this);
    btOK = new QPushButton(QStringLiteral("确定(F1或+)"), this);
    btReset = new QPushButton(QStringLiteral("重置(F2)"), this);
    btReset->setVisible(false);
    for (QPushButton *b : {btOK, btReset})
        b->setAutoDefault(false);

    auto *strip = new QHBoxLayout;
    strip->addWidget(new QLabel(QStringLiteral("合计："), this));
    strip->addWidget(Label_HJ);
    strip->addSpacing(16);
    strip->addWidget(new QLabel(QStringLiteral("余款："), this));
    strip->addWidget(Label_YK);
    strip->addStretch();
    strip->addWidget(btReset);
    strip->addWidget(btOK);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBGridEh1, 1);
    layout->addLayout(strip);
    connect(btOK, &QPushButton::clicked, this, &TFormAssignJE1::btOKClick);
    connect(btReset, &QPushButton::clicked, this, &TFormAssignJE1::btResetClick);

    DBGridEh1->setDataset(&m_rows);
    DBGridEh1->addColumn(QStringLiteral("XH"), QStringLiteral("序号"), 50).setReadOnly(true);
    DBGridEh1->addColumn(QStringLiteral("MC"), QStringLiteral("结算方式"), 160).setReadOnly(true);
    ui::DataGridColumn &amount = DBGridEh1->addColumn(kAmount, QStringLiteral("结算金额"), 120);
    amount.setTitleColor(Qt::blue);
    amount.setDisplayFormat(QStringLiteral("0.00"));
    ui::DataGridColumn &bill = DBGridEh1->addColumn(QStringLiteral("PH"), QStringLiteral("票据号码"), 180);
    bill.setTitleColor(Qt::blue);
    DBGridEh1->installEventFilter(this);

    // Opening.
    m_due = m_header.FieldByName(QStringLiteral("YJS")).AsFloat();
    m_headerMethod = m_header.FieldByName(QStringLiteral("JSFSBM")).AsString();
    m_audited = m_header.FieldByName(QStringLiteral("SH")).AsBoolean();
    m_number = m_header.FieldByName(QStringLiteral("ID")).AsString();
    if (m_audited) {
        DBGridEh1->setReadOnly(true);
        refreshFooters();
        return;
    }
    const bool wasEmpty = m_rows.IsEmpty();
    if (wasEmpty)
        fillRows();
    else
        findMultiAccountMethod();
    SetSettlementRowsLocked(m_rows, true);
    if (wasEmpty) {
        if (!m_multiCode.isEmpty() && m_headerMethod == m_multiCode)
            m_headerMethod = core::Settings().DefaultSettlement;
        locateMethod(m_headerMethod);
    }
    recalculate();
    installHandlers();
    btReset->setVisible(true);
    DBGridEh1->setCurrentIndex(DBGridEh1->model()->index(qMax(0, m_rows.RecNo() - 1), 2));
}

TFormAssignJE1::~TFormAssignJE1()
{
    removeHandlers();
}

void TFormAssignJE1::findMultiAccountMethod()
{
    m_multiCode.clear();
    m_multiName.clear();
    if (!m_methods.Active())
        return;
    const QVariant found = m_methods.Lookup(QStringLiteral("LX"), {9}, QStringLiteral("BM;MC"));
    if (found.isNull())
        return;
    const QVariantList pair = found.toList();
    m_multiCode = db::convert::toText(pair.value(0));
    m_multiName = db::convert::toText(pair.value(1));
}

void TFormAssignJE1::fillRows()
{
    findMultiAccountMethod();
    if (!m_methods.Active())
        return;
    const int keep = m_methods.RecNo();
    const bool copyKind = m_kind.contains(QLatin1String("XTD"));
    int xh = 0;
    for (int row = 1; row <= m_methods.RecordCount(); ++row) {
        m_methods.SetRecNo(row);
        if (m_methods.FieldByName(QStringLiteral("LX")).AsInteger() == 9)
            continue;
        m_rows.Append();
        m_rows.FieldByName(QStringLiteral("ID")).SetAsString(m_number);
        m_rows.FieldByName(QStringLiteral("XH")).SetAsInteger(++xh);
        for (const QString &column : copiedMethodColumns())
            m_rows.FieldByName(column).SetValue(m_methods.FieldByName(column).Value());
        if (copyKind)
            m_rows.FieldByName(QStringLiteral("LX")).SetValue(m_methods.FieldByName(QStringLiteral("LX")).Value());
        m_rows.Post();
    }
    if (keep >= 1 && keep <= m_methods.RecordCount())
        m_methods.SetRecNo(keep);
}

void TFormAssignJE1::locateMethod(const QString &code)
{
    if (m_rows.IsEmpty())
        return;
    if (code.isEmpty() || !m_rows.Locate(QStringLiteral("BM"), {code}))
        m_rows.First();
}

void TFormAssignJE1::recalculate()
{
    double paid = 0;
    {
        const int keep = m_rows.RecNo();
        for (int row = 1; row <= m_rows.RecordCount(); ++row) {
            m_rows.SetRecNo(row);
            paid += amountOf(m_rows);
        }
        if (keep >= 1 && keep <= m_rows.RecordCount())
            m_rows.SetRecNo(keep);
    }
    paid = core::RoundMoney(QString(), paid);
    m_header.FieldByName(QStringLiteral("XJS")).SetAsFloat(paid);
    m_header.FieldByName(QStringLiteral("EJS")).SetAsFloat(paid);
    m_header.FieldByName(QStringLiteral("WJS")).SetAsFloat(core::RoundMoney(QString(), m_due - paid));
    if (m_header.State() != db::DatasetState::Browse)
        m_header.Post();
    refreshFooters();
}

void TFormAssignJE1::refreshFooters()
{
    Label_HJ->setText(core::FormatNumber(12, 2, false, m_header.FieldByName(QStringLiteral("XJS")).AsFloat()));
    Label_YK->setText(core::FormatNumber(12, 2, false, m_header.FieldByName(QStringLiteral("WJS")).AsFloat()));
}

void TFormAssignJE1::installHandlers()
{
    if (m_installed)
        return;
    m_installed = true;
    m_previousBeforeInsert = m_rows.BeforeInsert;
    m_previousBeforeDelete = m_rows.BeforeDelete;
    // The user's insert and delete; the dialog clears the flag while it changes rows itself.
    auto guard = [](db::Dataset &rows) {
        if (SettlementRowsLocked(rows))
            throw db::Abort();
    };
    m_rows.BeforeInsert = [this, guard](db::Dataset &rows) {
        guard(rows);
        if (m_previousBeforeInsert)
            m_previousBeforeInsert(rows);
    };
    m_rows.BeforeDelete = [this, guard](db::Dataset &rows) {
        guard(rows);
        if (m_previousBeforeDelete)
            m_previousBeforeDelete(rows);
    };
    db::Field &amount = m_rows.FieldByName(kAmount);
    m_previousSetText = amount.OnSetText;
    m_previousChange = amount.OnChange;
    amount.OnSetText = [](db::Field &field, const QString &text) {
        if (core::CheckDecimalText(field, text, QStringLiteral("结算金额")))
            return;
        if (text.trimmed().isEmpty())
            field.Clear();
        else
            field.SetAsString(text.trimmed());
    };
    amount.OnChange = [this](db::Field &) {
        if (m_recalcEnabled)
            recalculate();
    };
}

void TFormAssignJE1::removeHandlers()
{
    if (!m_installed)
        return;
    m_installed = false;
    m_rows.BeforeInsert = m_previousBeforeInsert;
    m_rows.BeforeDelete = m_previousBeforeDelete;
    if (db::Field *amount = m_rows.FindField(kAmount)) {
        amount->OnSetText = m_previousSetText;
        amount->OnChange = m_previousChange;
    }
}

// Unlocks the rows and deletes them, last to first, with the recalculation off.
void TFormAssignJE1::removeAllRows()
{
    SetSettlementRowsLocked(m_rows, false);
    m_recalcEnabled = false;
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Cancel();
    for (int row = m_rows.RecordCount(); row >= 1; --row) {
        m_rows.SetRecNo(row);
        m_rows.Delete();
    }
}

void TFormAssignJE1::btResetClick()
{
    if (m_audited || btReset->isHidden())
        return;
    removeAllRows();
    fillRows();
    SetSettlementRowsLocked(m_rows, true);
    m_recalcEnabled = true;
    locateMethod(m_headerMethod);
    recalculate();
    DBGridEh1->setFocus();
}

void TFormAssignJE1::btOKClick()
{
    if (m_audited) {
        m_confirmed = true;
        m_finished = true;
        QDialog::done(QDialog::Accepted);
        return;
    }
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Post();
    SetSettlementRowsLocked(m_rows, false);
    m_recalcEnabled = false;
    int xh = 0;
    int row = 1;
    while (row <= m_rows.RecordCount()) {
        m_rows.SetRecNo(row);
        if (core::isZero(amountOf(m_rows), 2)) {
            m_rows.Delete();
            continue;
        }
        ++xh;
        if (m_rows.FieldByName(QStringLiteral("XH")).AsInteger() != xh)
            m_rows.FieldByName(QStringLiteral("XH")).SetAsInteger(xh);
        ++row;
    }
    if (m_rows.State() != db::DatasetState::Browse)
        m_rows.Post();
    m_recalcEnabled = true;
    recalculate();
    m_confirmed = true;
    m_finished = true;
    removeHandlers();
    QDialog::done(QDialog::Accepted);
}

void TFormAssignJE1::done(int result)
{
    if (m_finished) {
        QDialog::done(result);
        return;
    }
    m_finished = true;
    if (!m_audited) {
        // Abandoned: nothing is paid now.
        DBGridEh1->setDataset(nullptr);
        removeAllRows();
        m_recalcEnabled = true;
        recalculate();
        removeHandlers();
    }
    QDialog::done(result);
}

void TFormAssignJE1::keyPressEvent(QKeyEvent *event)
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

bool TFormAssignJE1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGridEh1 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Plus && !DBGridEh1->isEditing()) {
            btOKClick();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !DBGridEh1->isEditing()) {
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

} // namespace lumora::purchasing
