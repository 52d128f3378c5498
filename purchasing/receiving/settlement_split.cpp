/*
 * Divides the sum a document settles now among several settlement methods and keeps the document's
 * header totals in step with the rows. The constructor finds out whether a cited sale had an
 * insured part, lays out the grid and, unless the document is audited, installs the amount handler
 * before opening the rows. Amounts flow from the rows through recalculate into the header, and the
 * footers read them back from there. The other overrides preset the insured amount, check the
 * split before it is confirmed and finish it afterwards, when a counter return also gets its
 * header method and insurance row.
 */
#include "purchasing/receiving/settlement_split.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/session/insurance.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace lumora::purchasing {

namespace {

const QString kAmount = QStringLiteral("JSJE");
constexpr int kInsuranceMethod = 3;

// The insurance row's columns a return copies from its sale's.
const char *kInsuranceCopied[] = {"PersonCode", "PersonName", "PersonSex", "PersonAge", "PersonNumber", "PersonType",
                                  "PersonUnit", "AreaCode", "VisitNumber", "SettlementNumber", "PayType",
                                  "InsuranceType", "JBTC", "DETC", "TCZF", "GWYBZ", "JGDZ", "GRZF", "ZFZF", "GRZHYE",
                                  "HJ"};

} // namespace

// copyKind holds for any kind containing XTD, so XTD_POS is included, while the insurance handling
// below needs exactly XTD_POS.
TFormAssignJE1::TFormAssignJE1(QWidget *owner, db::Dataset &header, db::Dataset &rows, db::Dataset &methods,
                               const QString &kind, db::Dataset *insurance, const QString &sourceSale)
    : SettlementSplitDialog(owner, header, rows, methods,
                            {.objectName = QStringLiteral("TFormAssignJE1"),
                             .amountColumn = kAmount,
                             .zeroDecimals = 2,
                             .copyKind = kind.contains(QLatin1String("XTD"))})
{
    resize(591, 294);
    m_counterReturn = kind == QLatin1String("XTD_POS");
    m_insurance = insurance;
    m_sourceSale = sourceSale;
    if (m_counterReturn && !sourceSale.isEmpty()) {
        const QString vendor = core::Settings().YbInterfaceType;
        const QStringList columns = core::InsurancePartColumns(vendor);
        QSqlQuery q = header.GetConnection()->query(
            QStringLiteral("select %1 from YB_JSXX where DJLX='XSD' and DJID=?").arg(columns.join(QLatin1Char(','))),
            {sourceSale});
        // A sale without a YB_JSXX row had no insured part, and its return is split without the
        // insurance rules. The part is rounded as money here because putPresetAmount writes it
        // into a row unchanged.
        if (q.next()) {
            m_insured = true;
            m_insuredAmount = core::RoundMoney(
                QString(), core::InsurancePart(vendor, [&](const QString &column) { return q.value(column).toDouble(); }));
        }
    }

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

    // An audited document is shown read-only with its stored totals; the constructor leaves before
    // the amount handler is installed or openRows runs.
    if (m_audited) {
        DBGridEh1->setReadOnly(true);
        refreshFooters();
        return;
    }
    setTextHandler(kAmount, [this](db::Field &field, const QString &text) {
        // The insured part goes back the way it came, at the sale's amount.
        if (m_insured && m_rows.FieldByName(QStringLiteral("LX")).AsInteger() == kInsuranceMethod) {
            core::WarnIf(this, true, QStringLiteral("当前结算方式不能修改[结算金额]！"));
            return;
        }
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
    double paid = 0;
    {
        // Summing moves the dataset's cursor, so the user's row is remembered and restored; the
        // range check covers an empty set, which has no row to return to.
        const int keep = m_rows.RecNo();
        for (int row = 1; row <= m_rows.RecordCount(); ++row) {
            m_rows.SetRecNo(row);
            paid += m_rows.FieldByName(kAmount).AsFloat();
        }
        if (keep >= 1 && keep <= m_rows.RecordCount())
            m_rows.SetRecNo(keep);
    }
    // Rounding the sum keeps floating-point residue out of the totals. With 100 due and rows of 30
    // and 20.50, XJS and EJS become 50.50 and WJS 49.50.
    paid = core::RoundMoney(QString(), paid);
    m_header.FieldByName(QStringLiteral("XJS")).SetAsFloat(paid);
    m_header.FieldByName(QStringLiteral("EJS")).SetAsFloat(paid);
    m_header.FieldByName(QStringLiteral("WJS")).SetAsFloat(core::RoundMoney(QString(), m_due - paid));
    if (m_header.State() != db::DatasetState::Browse)
        m_header.Post();
    refreshFooters();
}

void TFormAssignJE1::finishConfirm()
{
    recalculate();
    if (!m_counterReturn)
        return;
    takeHeaderMethod();
    fillInsuranceRow();
}

bool TFormAssignJE1::putPresetAmount()
{
    if (!m_insured)
        return false;
    // The first row of kind 3 takes the insured amount and stays current. False means nothing was
    // preset, because there is no insured part or no such row.
    for (int row = 1; row <= m_rows.RecordCount(); ++row) {
        m_rows.SetRecNo(row);
        if (m_rows.FieldByName(QStringLiteral("LX")).AsInteger() != kInsuranceMethod)
            continue;
        m_rows.Edit();
        m_rows.FieldByName(kAmount).SetAsFloat(m_insuredAmount);
        m_rows.Post();
        return true;
    }
    return false;
}

bool TFormAssignJE1::confirmAllowed()
{
    if (!m_counterReturn)
        return true;
    double sum = 0;
    for (int row = 1; row <= m_rows.RecordCount(); ++row) {
        m_rows.SetRecNo(row);
        sum += m_rows.FieldByName(kAmount).AsFloat();
    }
    // A difference that is zero at two decimals passes. With 80 payable, rows of 50 and 31 are 1
    // over and refused, while 50 and 20 pass, since paying less is allowed.
    const double over = core::RoundMoney(QString(), sum) - m_header.FieldByName(QStringLiteral("YJS")).AsFloat();
    return !core::WarnIf(this, over > 0 && !core::isZero(over, 2), QStringLiteral("[结算金额]合计不能大于[应付]！"));
}

void TFormAssignJE1::takeHeaderMethod()
{
    QString code, name;
    // The choice goes by the number of rows, not their amounts, so a second row holding zero still
    // selects the multi-account entry.
    if (m_rows.RecordCount() >= 2) {
        code = m_multiCode;
        name = m_multiName;
    } else if (m_rows.RecordCount() == 1) {
        m_rows.SetRecNo(1);
        code = m_rows.FieldByName(QStringLiteral("BM")).AsString();
        name = m_rows.FieldByName(QStringLiteral("MC")).AsString();
    } else {
        code = core::Settings().DefaultSettlement;
        name = m_header.GetConnection()->scalar(QStringLiteral("select MC from BM_JSFS where BM=?"), {code}).toString();
    }
    // recalculate may have posted the header just before, so it has to be put back into edit
    // state.
    if (m_header.State() == db::DatasetState::Browse)
        m_header.Edit();
    m_header.FieldByName(QStringLiteral("JSFSBM")).SetAsString(code);
    m_header.FieldByName(QStringLiteral("JSFSMC")).SetAsString(name);
    m_header.Post();
}

void TFormAssignJE1::fillInsuranceRow()
{
    if (!m_insured || !m_insurance || !m_insurance->Active())
        return;
    QSqlQuery sale = m_header.GetConnection()->query(QStringLiteral("select * from YB_JSXX where DJLX='XSD' and DJID=?"),
                                                  {m_sourceSale});
    if (!sale.next())
        return;
    // Confirming again edits the existing insurance row instead of adding a second one. DJLX and
    // DJID then tie it to this return, while the copied columns come from the sale.
    if (m_insurance->IsEmpty())
        m_insurance->Append();
    else
        m_insurance->Edit();
    m_insurance->FieldByName(QStringLiteral("DJLX")).SetAsString(QStringLiteral("XTD"));
    m_insurance->FieldByName(QStringLiteral("DJID")).SetAsString(m_header.FieldByName(QStringLiteral("ID")).AsString());
    for (const char *column : kInsuranceCopied)
        m_insurance->FieldByName(QLatin1String(column)).SetValue(sale.value(QLatin1String(column)));
    m_insurance->FieldByName(QStringLiteral("Status")).SetAsString(QStringLiteral("0"));
    m_insurance->Post();
}

void TFormAssignJE1::refreshFooters()
{
    Label_HJ->setText(core::FormatNumber(12, 2, false, m_header.FieldByName(QStringLiteral("XJS")).AsFloat()));
    Label_YK->setText(core::FormatNumber(12, 2, false, m_header.FieldByName(QStringLiteral("WJS")).AsFloat()));
}

} // namespace lumora::purchasing
