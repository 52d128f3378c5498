/*
 * Lets an operator edit an amortisation document: a grid of prepaid items in which XTX is entered,
 * and a header with the expense account. The work runs through field events: a changed department
 * refills the lines, a changed XTX recalculates the total, and a changed account code copies that
 * account's columns to the header. Filling and summing are left to the functions the engine side
 * uses, so the window and the save arrive at the same total. Registration adds this window to the
 * kind already registered.
 */
#include "settlement/amortisation_form.h"

#include "core/figures/numeric.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "settlement/amortisation_history.h"
#include "settlement/prepaid_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace lumora::settlement {

using namespace lumora::core;
using namespace lumora::documents;

TFormJS_TXD::TFormJS_TXD(QWidget *parent) : TDocumentForm(AmortisationKind(), parent)
{
    setObjectName(QStringLiteral("FormJS_TXD"));
    AddLineColumns({
        {"NB", "序号", 40, false, true},
        {"DJID", "单据编号", 110, false, true},
        {"DJRQ", "开单日期", 80, false, true},
        {"ZY", "摘要", 140, false, true},
        {"KMBM", "费用(科目)编码", 90, false, true},
        {"KMQC", "费用(科目)全称", 160, false, true},
        {"DTX", "待摊销金额", 90, false, true},
        {"ETX", "已摊销金额", 90, false, true},
        {"WTX", "未摊销金额", 90, false, true},
        {"XTX", "本次摊销金额", 90, true, true},
        {"JBRMC", "经办人", 70, false, true},
        {"ZDR", "制单人", 70, false, true},
        {"SHR", "审核人", 70, false, true},
        {"BZ", "备注", 160, false, true},
    });

    // Read once per window: the combo's list and the look-up in SQL_ZBKMBMChange both rest on this
    // copy.
    m_accounts = ExpenseAccounts(Connection());
    m_accountList.AddField(QStringLiteral("ID"), db::FieldType::String, 100);
    m_accountList.AddField(QStringLiteral("BM"), db::FieldType::String, 20);
    m_accountList.AddField(QStringLiteral("MC"), db::FieldType::String, 100);
    m_accountList.AddField(QStringLiteral("QC"), db::FieldType::String, 100);
    // The fields have to be declared before the dataset is created, and rows can be appended only
    // after that.
    m_accountList.CreateDataSet();
    for (const LedgerAccount &a : std::as_const(m_accounts)) {
        m_accountList.Append();
        m_accountList.FieldByName(QStringLiteral("ID")).SetAsString(a.id);
        m_accountList.FieldByName(QStringLiteral("BM")).SetAsString(a.code);
        m_accountList.FieldByName(QStringLiteral("MC")).SetAsString(a.name);
        m_accountList.FieldByName(QStringLiteral("QC")).SetAsString(a.fullName);
        m_accountList.Post();
    }
    DBLookupComboboxEh_KM = new QComboBox(Panel_Header);
    DBLookupComboboxEh_KM->setObjectName(QStringLiteral("DBLookupComboboxEh_KM"));
    SetControlTag(DBLookupComboboxEh_KM, 9);
    Edit_KMQC = new QLineEdit(Panel_Header);
    Edit_KMQC->setObjectName(QStringLiteral("Edit_KMQC"));
    Edit_KMQC->setReadOnly(true);
    Edit_KMQC->setFocusPolicy(Qt::NoFocus);
    HeaderLayout()->addWidget(new QLabel(QStringLiteral("摊销帐户："), Panel_Header), 1, 0);
    HeaderLayout()->addWidget(DBLookupComboboxEh_KM, 1, 1, 1, 3);
    HeaderLayout()->addWidget(Edit_KMQC, 1, 4, 1, 4);
    // The header keeps the code (BM) while the list shows the name (MC); the KMBM handler finds
    // the account again by that code.
    BindHeaderCombo(DBLookupComboboxEh_KM, QStringLiteral("KMBM"), &m_accountList, QStringLiteral("BM"),
                    QStringLiteral("MC"));
    BindHeaderEdit(Edit_KMQC, QStringLiteral("KMQC"));
    RegisterHotKeyControl(HotKey::FocusExpenseAccount, DBLookupComboboxEh_KM);

    // No drugs: neither export, import, reference nor barcode.
    ShowToolButton(tbDC, false);
    ShowToolButton(tbImport, false);
    ShowToolButton(tbCK, false);
    if (ui::DataGridColumn *first = DBGridEh1->columnByField(QStringLiteral("NB")))
        first->setFooter(ui::FooterKind::Text, QStringLiteral("合  计"));
    if (ui::DataGridColumn *amount = DBGridEh1->columnByField(QStringLiteral("XTX")))
        amount->setFooter(ui::FooterKind::MoneySum);
    // Comes last, once the columns, the combo and the account list exist. From this body virtual
    // calls reach this class's own overrides; during the base constructor they would not.
    FormCreate();
}

TFormJS_TXD::~TFormJS_TXD() = default;

void TFormJS_TXD::InstallHeaderFieldHandlers()
{
    TDocumentForm::InstallHeaderFieldHandlers();
    db::Field &department = SQL_ZB.FieldByName(QStringLiteral("BMBM"));
    // Assigning OnChange replaces the handler the base class has just installed, so that one is
    // kept and run first. Installing the base handlers after this would lose the refill.
    auto frame = department.OnChange;
    department.OnChange = [this, frame](db::Field &field) {
        if (frame)
            frame(field);
        FillLines();
    };
    SQL_ZB.FieldByName(QStringLiteral("KMBM")).OnChange = [this](db::Field &) { SQL_ZBKMBMChange(); };
}

void TFormJS_TXD::InstallLineFieldHandlers()
{
    TDocumentForm::InstallLineFieldHandlers();
    db::Field &amount = SQL_MX.FieldByName(QStringLiteral("XTX"));
    amount.OnSetText = [](db::Field &field, const QString &text) {
        SetDecimalFieldText(field, text, QStringLiteral("本次摊销金额"));
    };
    // Silent while line events are paused, as during a fill; FillLines recalculates once at its
    // end.
    amount.OnChange = [this](db::Field &) {
        if (LineEvents())
            RecalcTotals();
    };
}

void TFormJS_TXD::FillLines()
{
    // FillAmortisationLines makes the same test, but here it also keeps GenerateLines and the
    // totals from running.
    if (!HeaderOpen() || Audited() || !SQL_MX.Active())
        return;
    GenerateLines([this] { FillAmortisationLines(Engine()); });
    RecalcTotals();
}

void TFormJS_TXD::SQL_ZBKMBMChange()
{
    if (!HeaderOpen() || Audited())
        return;
    // Taken from the header, not from the combo, so a code set by the program works as well.
    const QString code = HeaderText(QStringLiteral("KMBM"));
    for (const LedgerAccount &a : std::as_const(m_accounts))
        if (a.code == code) {
            SetAccountColumns(Engine(), a, true);
            break;
        }
    RefreshHeaderControls();
}

void TFormJS_TXD::DocumentLoaded()
{
    TDocumentForm::DocumentLoaded();
    // Only a new document gets defaults; a saved one keeps its department, person and lines.
    // Writing BMBM raises its OnChange, which fills the lines, so FillLines is not called here.
    if (!IsNewDocument() || Audited())
        return;
    // The operator's department brings its open items; its person is the handler.
    SetTextIfDifferent(SQL_ZB, QStringLiteral("BMBM"), Session().OperatorDept);
    SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRBM"), Session().OperatorCode);
    RefreshHeaderControls();
}

void TFormJS_TXD::WriteHeaderTotals(const DocumentLineSums &)
{
    // Sums XTX itself and ignores the line sums passed in. An approved document's ZJE is left as
    // it was.
    const double total = AmortisationTotal(SQL_MX);
    if (!Audited())
        SetFieldIfDifferent(SQL_ZB, "ZJE", total);
}

double TFormJS_TXD::PrintAmount() const
{
    return FieldNumber(SQL_ZB, "ZJE");
}

void RegisterAmortisationForm()
{
    static const bool registered = [] {
        // AmortisationKind() registers the kind if needed, so it has to run before WindowKindOf
        // looks the entry up. The two openers are added to a copy, which is then registered under
        // the same code.
        const QString kindCode = AmortisationKind().kind;
        DocumentWindowKind kind = WindowKindOf(kindCode);
        kind.openForm = [] { return ShowForm<TFormJS_TXD>(); };
        kind.makeForm = [](QWidget *owner) -> std::unique_ptr<TDocumentForm> {
            return std::make_unique<TFormJS_TXD>(owner);
        };
        RegisterDocumentWindowKind(kindCode, kind);
        // The prepaid document's 摊销历程 shows the current item's amortisations.
        SetPrepaidHistoryOpener([](QWidget *owner, db::Dataset &lines) {
            // Owned by this lambda: the history window is destroyed once runModal has returned.
            std::unique_ptr<TFormCX_TXLC> history = TFormCX_TXLC::CreateForItem(owner, lines);
            ui::runModal(*history);
        });
        return true;
    }();
    (void)registered;
}

} // namespace lumora::settlement
