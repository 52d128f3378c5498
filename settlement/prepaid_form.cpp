/*
 * Builds the entry window for prepaid items and keeps its figures in step while they are typed. A
 * changed account or amount reaches a field handler, which fills the derived columns of the line
 * with line events paused and then recalculates; the recalculation puts the total into ZJE and
 * passes it on to the settlement row. An approved document is left alone by these handlers. The
 * history dialog comes from another module through a stored opener, and the window kind has to be
 * registered before the document opener can reach the form.
 */
#include "settlement/prepaid_form.h"

#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/figures/numeric.h"
#include "core/pickers/picker.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "forms/documents/settlement_amounts.h"
#include "platform/ui/data_grid.h"
#include "settlement/prepaid_expense.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::settlement {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// A function-local static is built on first use, so another module may set the opener during its
// own start-up whatever the order. The reference lets the setter and the button share one object.
std::function<void(QWidget *, db::Dataset &)> &historyOpener()
{
    static std::function<void(QWidget *, db::Dataset &)> open;
    return open;
}

} // namespace

void TakeOperatorDepartment(TDocumentForm &form)
{
    // A department already filled in stays as it is, which makes a repeated call harmless.
    if (!form.HeaderOpen() || !form.IsNewDocument() || !FieldText(form.SQL_ZB, "BMBM").isEmpty())
        return;
    // Choosing a department empties the person, so BMBM is written first; in the other order the
    // operator would be lost again.
    form.SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(Session().OperatorDept);
    form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(Session().OperatorCode);
}

void SetPrepaidHistoryOpener(std::function<void(QWidget *owner, db::Dataset &lines)> open)
{
    // A later opener replaces the earlier one, and an empty function brings back the notice in
    // btJSLCClick.
    historyOpener() = std::move(open);
}

TFormJS_FSD::TFormJS_FSD(QWidget *parent) : TDocumentForm(PrepaidExpenseKind(), parent), SQL_KM(FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("FormJS_FSD"));
    setWindowTitle(QStringLiteral("待摊费用发生单"));

    // The accounts are copied once into a local table, in the order PrepaidAccounts returns them:
    // fields first, then CreateDataSet, then the rows.
    SQL_KM.AddField(QStringLiteral("ID"), db::FieldType::String, 30);
    SQL_KM.AddField(QStringLiteral("BM"), db::FieldType::String, 20);
    SQL_KM.AddField(QStringLiteral("MC"), db::FieldType::String, 60);
    SQL_KM.AddField(QStringLiteral("QC"), db::FieldType::String, 100);
    SQL_KM.CreateDataSet();
    for (const LedgerAccount &a : PrepaidAccounts(*FormDM->MainConnection)) {
        SQL_KM.Append();
        SQL_KM.FieldByName(QStringLiteral("ID")).SetAsString(a.id);
        SQL_KM.FieldByName(QStringLiteral("BM")).SetAsString(a.code);
        SQL_KM.FieldByName(QStringLiteral("MC")).SetAsString(a.name);
        SQL_KM.FieldByName(QStringLiteral("QC")).SetAsString(a.fullName);
        SQL_KM.Post();
    }

    AddLineColumns({
        {"NB", "序号", 40, false, true},
        {"KMBM", "费用(科目)编码", 110, true, true},
        {"KMQC", "费用(科目)全称", 220, false, true},
        {"DTX", "待摊销金额", 100, true, true},
        {"ETX", "已摊销金额", 100, false, true},
        {"WTX", "未摊销金额", 100, false, true},
        {"BZ", "备注", 160, true, true},
    });
    if (ui::DataGridColumn *account = DBGridEh1->columnByField(QStringLiteral("KMBM")))
        account->setPickList(&SQL_KM, QStringLiteral("BM"), QStringLiteral("MC"));
    if (ui::DataGridColumn *nb = DBGridEh1->columnByField(QStringLiteral("NB")))
        nb->setFooter(ui::FooterKind::Text, QStringLiteral("合  计"));
    for (const char *column : {"DTX", "ETX", "WTX"})
        if (ui::DataGridColumn *c = DBGridEh1->columnByField(QLatin1String(column)))
            c->setFooter(ui::FooterKind::MoneySum);

    DBEdit_ZJE = new QLineEdit(Panel_Footer);
    DBEdit_ZJE->setObjectName(QStringLiteral("DBEdit_ZJE"));
    DBEdit_ZJE->setReadOnly(true);
    DBEdit_ZJE->setFocusPolicy(Qt::NoFocus);
    // Beside the frame's settlement method, which takes the row's first two cells.
    FooterLayout()->addWidget(new QLabel(QStringLiteral("结算金额："), Panel_Footer), 1, 2);
    FooterLayout()->addWidget(DBEdit_ZJE, 1, 3);
    BindHeaderEdit(DBEdit_ZJE, QStringLiteral("ZJE"));

    // Neither drug tools nor references here.
    ShowToolButton(tbImport, false);
    ShowToolButton(tbCK, false);
    ShowToolButton(tbSZBL, false);
    btJSLC->setText(QStringLiteral("摊销历程(&C)"));
    // The button belongs to the frame; without this a click would run the frame's handler as well
    // as the one connected next.
    disconnect(btJSLC, &QPushButton::clicked, this, nullptr);
    connect(btJSLC, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btJSLCClick(); }); });
    // Comes last, so that the columns, footers and the bound total already exist when the frame
    // starts up.
    FormCreate();
}

TFormJS_FSD::~TFormJS_FSD() = default;

QString TFormJS_FSD::SettlementMethodSql() const
{
    return QStringLiteral("select * from BM_JSFS where QY_FLAG='T' and LX in (0,1) order by BM");
}

void TFormJS_FSD::InstallLineFieldHandlers()
{
    // The frame's handlers have to be in place first, because the ones below wrap them.
    TDocumentForm::InstallLineFieldHandlers();
    db::Field &account = SQL_MX.FieldByName(QStringLiteral("KMBM"));
    // Copied before OnChange is overwritten; the lambda holds the copy, so the frame's own
    // reaction still runs, ahead of this form's.
    auto frameAccount = account.OnChange;
    account.OnChange = [this, frameAccount](db::Field &f) {
        if (frameAccount)
            frameAccount(f);
        SQL_MXKMBMChange();
    };
    db::Field &amount = SQL_MX.FieldByName(QStringLiteral("DTX"));
    amount.OnSetText = [](db::Field &f, const QString &text) { SetDecimalFieldText(f, text, QStringLiteral("待摊销金额")); };
    auto frameAmount = amount.OnChange;
    amount.OnChange = [this, frameAmount](db::Field &f) {
        if (frameAmount)
            frameAmount(f);
        SQL_MXDTXChange();
    };
}

void TFormJS_FSD::SQL_MXKMBMChange()
{
    if (!LineEvents() || Audited())
        return;
    const QString code = LineText(QStringLiteral("KMBM"));
    LedgerAccount account;
    // With the ID "1006,01" the line gets KM1BM 1006, KM2BM 01 and an empty KM3BM. A code that is
    // not in the list keeps only itself, so the full name and level codes of the previous account
    // are emptied.
    if (!code.isEmpty() && SQL_KM.Locate(QStringLiteral("BM"), {code}))
        account = {SQL_KM.FieldByName(QStringLiteral("ID")).AsString(), code, {},
                   SQL_KM.FieldByName(QStringLiteral("QC")).AsString()};
    else
        account.code = code;
    {
        // SetAccountColumns writes KMBM too, which would call this handler again. The block ends
        // the pause before the totals are recalculated.
        LineEventsPaused quiet(Engine());
        SetAccountColumns(Engine(), account);
    }
    // An amount typed before its account counts from now on.
    RecalcTotals();
}

void TFormJS_FSD::SQL_MXDTXChange()
{
    if (!LineEvents() || Audited())
        return;
    {
        LineEventsPaused quiet(Engine());
        // Amortisation moves items of approved documents only, so before approval the whole amount
        // remains: 1200.00 typed into DTX gives WTX 1200.00.
        SetFieldIfDifferent(SQL_MX, "WTX", FieldNumber(SQL_MX, "DTX"));
    }
    RecalcTotals();
}

void TFormJS_FSD::WriteHeaderTotals(const DocumentLineSums &)
{
    if (!HeaderOpen() || Audited())
        return;
    // The frame's sums are ignored because they are not limited to lines with an account. With
    // 300.00 on an account and 200.00 without one, ZJE becomes 300.00.
    SetFieldIfDifferent(SQL_ZB, "ZJE", PrepaidTotal(SQL_MX));
    if (SQL_JS.Active())
        ApplyOrderSettlement(Connection(), SQL_ZB, SQL_JS, "ZJE");
}

void TFormJS_FSD::SettlementMethodChanged()
{
    // The frame deals with the new method first; the settlement row is then fitted to it with the
    // current ZJE.
    TDocumentForm::SettlementMethodChanged();
    if (HeaderOpen() && !Audited() && SQL_JS.Active())
        ApplyOrderSettlement(Connection(), SQL_ZB, SQL_JS, "ZJE");
}

// The stored document's refusals as plain warnings; the engine checks them again under its lock.
bool TFormJS_FSD::BeforeAudit(AuditDirection direction)
{
    if (direction != AuditDirection::Audit)
        return true;
    // Looks the document up by number in the database, not in the grid, so edits not yet saved
    // play no part in the answer.
    const QString refusal = PrepaidAuditRefusal(Connection(), HeaderText(QStringLiteral("ID")));
    if (refusal.isEmpty())
        return true;
    WarnUser(this, refusal);
    return false;
}

void TFormJS_FSD::DocumentLoaded()
{
    TDocumentForm::DocumentLoaded();
    // Called for stored documents as well; the function's own test leaves those unchanged.
    TakeOperatorDepartment(*this);
}

// Hot key 361: the grid on the account column.
bool TFormJS_FSD::HandleHotKey(int command)
{
    if (command != HotKey::FocusDrugColumn)
        return false;
    DBGridEh1->setFocus();
    FocusLineColumn(QStringLiteral("KMBM"));
    return true;
}

void TFormJS_FSD::btJSLCClick()
{
    // Amortisation needs an approved document, so before that, or without a line, the button does
    // nothing.
    if (!HeaderOpen() || !Audited() || SQL_MX.IsEmpty())
        return;
    if (!historyOpener()) {
        ShowMsgBox(this, UnavailableFeatureText(QStringLiteral("摊销历程")), QStringLiteral("提示"),
                   MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The opener receives the form's own dataset, not a copy, and finds the item by its current
    // row.
    historyOpener()(this, SQL_MX);
}

double TFormJS_FSD::PrintAmount() const
{
    return FieldNumber(SQL_ZB, "ZJE");
}

QString TFormJS_FSD::PrintTitle() const
{
    return QStringLiteral("待摊费用发生单");
}

void RegisterPrepaidForms()
{
    // The initialiser of a local static runs once, even with several threads calling, which makes
    // later calls do nothing.
    static const bool registered = [] {
        const QString kindCode = PrepaidExpenseKind().kind;
        // This is a copy: the changes below count only once it is handed to
        // RegisterDocumentWindowKind, so they must come before that call.
        DocumentWindowKind kind = WindowKindOf(kindCode);
        kind.hotKeys.commands = {HotKey::FocusNumber,     HotKey::PrintFormatSetup, HotKey::PriorDocument,
                                 HotKey::NextDocument,    HotKey::FocusDate,        HotKey::FocusDepartment,
                                 HotKey::FocusPerson,     HotKey::FocusSettlement,  HotKey::FocusRemark,
                                 HotKey::FocusDrugColumn, HotKey::Audit,            HotKey::DeleteLine};
        kind.openForm = [] { return ShowForm<TFormJS_FSD>(); };
        // Unlike openForm, this only builds the form and hands its ownership to the caller.
        kind.makeForm = [](QWidget *owner) -> std::unique_ptr<TDocumentForm> {
            return std::make_unique<TFormJS_FSD>(owner);
        };
        RegisterDocumentWindowKind(kindCode, kind);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::settlement
