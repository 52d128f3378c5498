/*
 * Builds the dialog that splits a settled amount over settlement methods, and keeps the header's
 * totals in step with the rows. The base class supplies the grid, the buttons and the datasets;
 * this class lays them out, checks typed amounts and overrides the recalculation. Amounts flow
 * from the rows into the header, and the labels are then read back from the header.
 */
#include "purchasing/settlement_split.h"

#include "core/dm.h"
#include "platform/ui/data_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::purchasing {

namespace {

// The options passed to the base, the grid column, the text handler and the sum all have to name
// the same field.
const QString kAmount = QStringLiteral("JSJE");

} // namespace

TFormAssignJE1::TFormAssignJE1(QWidget *owner, db::Dataset &header, db::Dataset &rows, db::Dataset &methods,
                               const QString &kind)
    : SettlementSplitDialog(owner, header, rows, methods,
                            {.objectName = QStringLiteral("TFormAssignJE1"),
                             .amountColumn = kAmount,
                             .zeroDecimals = 2,
                             .copyKind = kind.contains(QLatin1String("XTD"))})
{
    resize(591, 294);

    Label_HJ = new QLabel(this);
    Label_YK = new QLabel(this);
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

    DBGridEh1->addColumn(QStringLiteral("XH"), QStringLiteral("序号"), 50).setReadOnly(true);
    DBGridEh1->addColumn(QStringLiteral("MC"), QStringLiteral("结算方式"), 160).setReadOnly(true);
    ui::DataGridColumn &amount = DBGridEh1->addColumn(kAmount, QStringLiteral("结算金额"), 120);
    amount.setTitleColor(Qt::blue);
    amount.setDisplayFormat(QStringLiteral("0.00"));
    ui::DataGridColumn &bill = DBGridEh1->addColumn(QStringLiteral("PH"), QStringLiteral("票据号码"), 180);
    bill.setTitleColor(Qt::blue);

    // An audited document is shown as it stands: the labels take the header's stored amounts, and
    // neither the text handler nor openRows is reached.
    if (m_audited) {
        DBGridEh1->setReadOnly(true);
        refreshFooters();
        return;
    }
    setTextHandler(kAmount, [](db::Field &field, const QString &text) {
        // A true result ends the entry before the field is written here. Otherwise blank text
        // clears the field instead of storing 0.
        if (core::CheckDecimalText(field, text, QStringLiteral("结算金额")))
            return;
        if (text.trimmed().isEmpty())
            field.Clear();
        else
            field.SetAsString(text.trimmed());
    });
    openRows();
    btReset->setVisible(true);
    selectAmountColumn();
}

void TFormAssignJE1::recalculate()
{
    // Sums the rows and then restores the cursor, so the user's current row does not jump; the
    // range check covers an empty list. With 100 due and rows of 30 and 20, XJS and EJS become 50
    // and WJS 50. Nothing caps the sum, so rows of 120 would give a WJS of -20.
    double paid = 0;
    {
        const int keep = m_rows.RecNo();
        for (int row = 1; row <= m_rows.RecordCount(); ++row) {
            m_rows.SetRecNo(row);
            paid += m_rows.FieldByName(kAmount).AsFloat();
        }
        if (keep >= 1 && keep <= m_rows.RecordCount())
            m_rows.SetRecNo(keep);
    }
    paid = core::RoundMoney(QString(), paid);
    m_header.FieldByName(QStringLiteral("XJS")).SetAsFloat(paid);
    m_header.FieldByName(QStringLiteral("EJS")).SetAsFloat(paid);
    m_header.FieldByName(QStringLiteral("WJS")).SetAsFloat(core::RoundMoney(QString(), m_due - paid));
    // Post is called when the header is being edited or inserted, not while it is merely browsing.
    if (m_header.State() != db::DatasetState::Browse)
        m_header.Post();
    refreshFooters();
}

void TFormAssignJE1::finishConfirm()
{
    // Totals are taken once more on confirming, so the header matches the rows the caller gets
    // back.
    recalculate();
}

void TFormAssignJE1::refreshFooters()
{
    Label_HJ->setText(core::FormatNumber(12, 2, false, m_header.FieldByName(QStringLiteral("XJS")).AsFloat()));
    Label_YK->setText(core::FormatNumber(12, 2, false, m_header.FieldByName(QStringLiteral("WJS")).AsFloat()));
}

} // namespace lumora::purchasing
