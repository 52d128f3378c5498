/*
 * Gives both slips one window, which keeps the totals current while the operator types. A changed
 * line leads to WriteHeaderTotals and a changed amount received or paid now to settledNowChanged;
 * both end in the same open and settled amounts, and in the settlement row. The flag
 * m_recalcSettlement is set once a document is loaded and cleared when it is closed, so that
 * loading does not overwrite stored amounts. The two concrete forms differ only in the kind they
 * pass.
 */
#include "settlement/income_expense_form.h"
#include "settlement/prepaid_expense.h"

#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/forms/hotkeys.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "forms/documents/kinds.h"
#include "forms/documents/settlement_amounts.h"
#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace lumora::settlement {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

constexpr int kHeaderTag = 9;

QString settledLabel(bool income)
{
    return income ? QStringLiteral("本次现收") : QStringLiteral("本次现付");
}

} // namespace

// The base is constructed first, so Kind() can already be asked when m_income is set. FormCreate
// comes last because the edits, labels and columns have to exist by then.
TIncomeExpenseForm::TIncomeExpenseForm(const QString &kind, QWidget *parent)
    : TDocumentForm(IncomeExpenseKind(kind), parent), m_income(Kind().kind == kIncomeKind)
{
    // Dropping the first five characters turns "TFormJS_SRD" into "JS_SRD", which makes the object
    // name "FormJS_SRD".
    setObjectName(QStringLiteral("Form") + Kind().formClass.mid(5));
    setWindowTitle(Kind().caption);
    m_accounts = SlipAccounts(Connection(), Kind().kind);

    QGridLayout *header = HeaderLayout();
    DBEdit_XS = new QLineEdit(Panel_Header);
    DBEdit_XS->setObjectName(m_income ? QStringLiteral("DBEdit_XS") : QStringLiteral("DBEdit_XF"));
    SetControlTag(DBEdit_XS, kHeaderTag);
    header->addWidget(new QLabel(settledLabel(m_income) + QStringLiteral("："), Panel_Header), 3, 0);
    header->addWidget(DBEdit_XS, 3, 1);
    BindHeaderEdit(DBEdit_XS, QStringLiteral("XJS"));
    RegisterHotKeyControl(m_income ? HotKey::FocusReceivedNow : HotKey::FocusPaidNow, DBEdit_XS);
    QLabel **labels[] = {&Label_YUSYE, &Label_YUFYE, &Label_YINSYE, &Label_YINFYE};
    for (int i = 0; i < 4; ++i) {
        *labels[i] = new QLabel(Panel_Header);
        // The labels land in grid columns 1, 3, 5 and 7 of row 4.
        header->addWidget(*labels[i], 4, 1 + 2 * i);
    }

    const QString item = m_income ? QStringLiteral("收入项目") : QStringLiteral("支出项目");
    AddLineColumn(QStringLiteral("NB"), QStringLiteral("序号"), 40, false);
    AddLineColumn(QStringLiteral("KMBM"), item, 90, true);
    AddLineColumn(QStringLiteral("KMQC"), item + QStringLiteral("名称"), 200, false);
    AddLineColumn(QStringLiteral("JE"), QStringLiteral("金额"), 90, true);
    AddLineColumn(QStringLiteral("BZ"), QStringLiteral("备注"), 160, true);
    QStringList picks;
    // The list comes from m_accounts, read once in this constructor, and SQL_MXKMBMSetText
    // searches the same list, so each item picked can be found again.
    for (const SlipAccount &a : std::as_const(m_accounts))
        picks << a.code + QLatin1Char(';') + a.name;
    DBGridEh1->columnByField(QStringLiteral("KMBM"))->setPickItems(picks);
    DBGridEh1->columnByField(QStringLiteral("NB"))->setFooter(ui::FooterKind::Text, QStringLiteral("合  计"));
    FormCreate();
}

TIncomeExpenseForm::~TIncomeExpenseForm() = default;

QString TIncomeExpenseForm::SettlementMethodSql() const
{
    // Cash and bank only: the slips settle with one method.
    return QStringLiteral("select * from BM_JSFS where QY_FLAG='T' and LX in (0,1) order by BM");
}

void TIncomeExpenseForm::InstallHeaderFieldHandlers()
{
    TDocumentForm::InstallHeaderFieldHandlers();
    db::Field &now = SQL_ZB.FieldByName(QStringLiteral("XJS"));
    const QString label = settledLabel(m_income);
    // The label is captured by value because the handler runs long after this method has returned.
    now.OnSetText = [label](db::Field &f, const QString &t) { SetDecimalFieldText(f, t, label); };
    now.OnChange = [this](db::Field &) { settledNowChanged(); };
}

void TIncomeExpenseForm::InstallLineFieldHandlers()
{
    TDocumentForm::InstallLineFieldHandlers();
    SQL_MX.FieldByName(QStringLiteral("KMBM")).OnSetText = [this](db::Field &, const QString &t) {
        SQL_MXKMBMSetText(t);
    };
}

// Takes typed or picked text as an account. Text that matches no offered account changes nothing,
// so the line keeps the account it had.
void TIncomeExpenseForm::SQL_MXKMBMSetText(const QString &text)
{
    if (!HeaderOpen() || Audited() || !SQL_MX.Active())
        return;
    // A pick item reads "code;name".
    const QString code = text.section(QLatin1Char(';'), 0, 0).trimmed();
    if (code.isEmpty())
        return;
    // Either the account's own code or its whole path is accepted. Where several accounts share a
    // code, the first in the list wins; typing the path, such as "5101,01", names one of them
    // exactly.
    for (const SlipAccount &a : std::as_const(m_accounts))
        if (a.code == code || a.id == code) {
            SetLineAccount(Engine(), a);
            // An amount typed before its account counts from now on.
            RecalcTotals();
            return;
        }
}

// Ignores the sums handed in and adds up the lines itself, because only those with an account may
// count.
void TIncomeExpenseForm::WriteHeaderTotals(const DocumentLineSums &)
{
    // Lines without an account count for nothing; the save drops them.
    const double sum = AccountLinesSum(SQL_MX, QStringLiteral("JE"));
    const double total = RoundMoney(m_income ? QStringLiteral("应收金额") : QStringLiteral("应付金额"), sum);
    SetFieldIfDifferent(SQL_ZB, "ZJE", total);
    // On an approved slip only the total is refreshed; the split between settled and open stays as
    // it was approved.
    if (Audited())
        return;
    // An edited line takes everything as received now again; a stored slip keeps its amount.
    if (m_recalcSettlement)
        SetFieldIfDifferent(SQL_ZB, "XJS", total);
    // Called directly because an unchanged XJS is not written and so raises no change. If a total
    // goes from 150 to 200 while XJS stays 30, WJS must still become 170.
    settledNowChanged();
}

// Recomputes the open rest and the settled amount from ZJE and XJS, then carries XJS into the
// settlement row. It reads ZJE from the header, so WriteHeaderTotals has to store the new total
// before calling it.
void TIncomeExpenseForm::settledNowChanged()
{
    if (!HeaderOpen() || Audited())
        return;
    const double now = roundHalfAway(FieldNumber(SQL_ZB, "XJS"), 2);
    SetFieldIfDifferent(SQL_ZB, "WJS", roundHalfAway(FieldNumber(SQL_ZB, "ZJE") - now, 2));
    SetFieldIfDifferent(SQL_ZB, "EJS", now);
    // While a document is being loaded the flag is still false, and the stored settlement row with
    // its bill number is left alone.
    if (!m_recalcSettlement || !SQL_JS.Active() || SQL_JS.IsEmpty())
        return;
    // The one row settles what is received now; a changed amount drops the bill number.
    SQL_JS.First();
    // Only a difference at two places counts as a change, so retyping the same amount keeps the
    // bill number.
    if (!isZero(FieldNumber(SQL_JS, "JSJE") - now, 2)) {
        SetFieldIfDifferent(SQL_JS, "JSJE", now);
        SetFieldIfDifferent(SQL_JS, "PH", QString());
        if (SQL_JS.State() != db::DatasetState::Browse)
            SQL_JS.Post();
    }
}

void TIncomeExpenseForm::SettlementMethodChanged()
{
    TDocumentForm::SettlementMethodChanged();
    if (!HeaderOpen() || Audited() || !SQL_JS.Active())
        return;
    const QString method = FieldText(SQL_ZB, "JSFSBM");
    // With no method chosen the existing settlement rows are left as they are.
    if (method.isEmpty())
        return;
    // The rows are built anew for the method, so the amount received or paid now has to be entered
    // again in the first of them.
    RebuildSettlementRows(SQL_JS, FieldText(SQL_ZB, "ID"), SQL_BM_JSFS, method);
    if (!SQL_JS.IsEmpty()) {
        SQL_JS.First();
        SetFieldIfDifferent(SQL_JS, "JSJE", FieldNumber(SQL_ZB, "XJS"));
        if (SQL_JS.State() != db::DatasetState::Browse)
            SQL_JS.Post();
    }
}

void TIncomeExpenseForm::ShowPartnerBalances()
{
    const struct
    {
        QLabel *label;
        const char *column, *caption;
    } balances[] = {{Label_YUSYE, "YUSYE", "预收余额："}, {Label_YUFYE, "YUFYE", "预付余额："},
                    {Label_YINSYE, "YINSYE", "应收余额："}, {Label_YINFYE, "YINFYE", "应付余额："}};
    // Balances are shown only for an open document that names a partner, and only when the partner
    // dataset has a row to read. Otherwise each value counts as zero and each label is emptied,
    // which also removes the figures of a former partner.
    const bool partner = HeaderOpen() && !FieldText(SQL_ZB, "DWBM").isEmpty() && SQL_BM_WLDW.Active()
                         && !SQL_BM_WLDW.IsEmpty();
    for (const auto &b : balances) {
        const double value = partner ? FieldNumber(SQL_BM_WLDW, b.column) : 0;
        b.label->setText(!isZero(value, 2) ? QString::fromUtf8(b.caption) + FormatNumber(12, 2, false, value) : QString());
    }
}

void TIncomeExpenseForm::DocumentClosed()
{
    // Cleared here so that the next document loads without its amounts being recomputed;
    // DocumentLoaded sets it again.
    m_recalcSettlement = false;
    for (QLabel *l : {Label_YUSYE, Label_YUFYE, Label_YINSYE, Label_YINFYE})
        l->clear();
}

void TIncomeExpenseForm::DocumentLoaded()
{
    m_recalcSettlement = true;
    ShowPartnerBalances();
}

double TIncomeExpenseForm::PrintAmount() const
{
    // The printed amount is the whole total, not just the part settled now.
    return FieldNumber(SQL_ZB, "ZJE");
}

TFormJS_SRD::TFormJS_SRD(QWidget *parent) : TIncomeExpenseForm(kIncomeKind, parent) {}
TFormJS_ZCD::TFormJS_ZCD(QWidget *parent) : TIncomeExpenseForm(kExpenseKind, parent) {}

void RegisterIncomeExpenseForms()
{
    static const bool registered = [] {
        // The kinds must be registered first: their window settings are copied below, given the
        // two ways of opening the form, and registered again under the same code. Starting from an
        // empty DocumentWindowKind would lose what slipKind had set.
        RegisterIncomeExpenseKinds();
        const QString incomeCode = IncomeExpenseKind(kIncomeKind).kind;
        DocumentWindowKind income = WindowKindOf(incomeCode);
        income.openForm = [] { return ShowForm<TFormJS_SRD>(); };
        income.makeForm = [](QWidget *owner) -> std::unique_ptr<TDocumentForm> { return std::make_unique<TFormJS_SRD>(owner); };
        const QString expenseCode = IncomeExpenseKind(kExpenseKind).kind;
        DocumentWindowKind expense = WindowKindOf(expenseCode);
        expense.openForm = [] { return ShowForm<TFormJS_ZCD>(); };
        expense.makeForm = [](QWidget *owner) -> std::unique_ptr<TDocumentForm> { return std::make_unique<TFormJS_ZCD>(owner); };
        RegisterDocumentWindowKind(incomeCode, income);
        RegisterDocumentWindowKind(expenseCode, expense);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::settlement
