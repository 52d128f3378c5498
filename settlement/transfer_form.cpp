/*
 * Builds the modal window for a transfer between two money accounts and keeps the header's account
 * columns in step with the two chosen codes. The constructor copies the accounts once into SQL_KM,
 * which both combo boxes and accountChanged read. A change of ZC_KMBM or ZR_KMBM runs the handler
 * the base installed and then accountChanged, which looks the code up and writes that side's
 * columns. CreateForDocument is the way in, both for the menu's dialog and for the registered
 * window kind.
 */
#include "settlement/transfer_form.h"

#include "core/dm.h"
#include "core/figures/numeric.h"
#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/session/messages.h"
#include "forms/documents/fields.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "settlement/fund_transfer.h"
#include "settlement/prepaid_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::settlement {

using namespace lumora::core;
using namespace lumora::documents;

// The kind, owner and size go to the base, and SQL_KM gets the main connection, so FormDM has to
// exist before the form is made.
TFormJS_ZZD::TFormJS_ZZD(QWidget *owner)
    : ModalHeaderForm(FundTransferKind(), owner, QSize(760, 330)), SQL_KM(FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("FormJS_ZZD"));
    setWindowTitle(QStringLiteral("转帐单"));

    // The fields have to be defined before CreateDataSet, which makes the list in memory from
    // them. Nothing here is written to the database.
    SQL_KM.AddField(QStringLiteral("ID"), db::FieldType::String, 30);
    SQL_KM.AddField(QStringLiteral("BM"), db::FieldType::String, 20);
    SQL_KM.AddField(QStringLiteral("MC"), db::FieldType::String, 60);
    SQL_KM.AddField(QStringLiteral("QC"), db::FieldType::String, 100);
    SQL_KM.CreateDataSet();
    for (const LedgerAccount &a : MoneyAccounts(*FormDM->MainConnection)) {
        SQL_KM.Append();
        SQL_KM.FieldByName(QStringLiteral("ID")).SetAsString(a.id);
        SQL_KM.FieldByName(QStringLiteral("BM")).SetAsString(a.code);
        // What the boxes show: a code 1001 named Cash reads "1001;Cash". The bare name is not kept
        // separately, so code that needs it cannot take it from MC.
        SQL_KM.FieldByName(QStringLiteral("MC")).SetAsString(a.code + QLatin1Char(';') + a.name);
        SQL_KM.FieldByName(QStringLiteral("QC")).SetAsString(a.fullName);
        SQL_KM.Post();
    }

    btJSLC->hide();

    const auto combo = [this](const char *name) {
        auto *box = new QComboBox(Panel_Header);
        box->setObjectName(QLatin1String(name));
        SetControlTag(box, 9);
        return box;
    };
    const auto edit = [this](const char *name, int length) {
        auto *e = new QLineEdit(Panel_Header);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(length);
        SetControlTag(e, 9);
        return e;
    };
    DBLookupComboboxEh_ZC = combo("DBLookupComboboxEh_ZC");
    DBLookupComboboxEh_ZR = combo("DBLookupComboboxEh_ZR");
    // Ten characters include the decimal point, so 9999999.99 is the largest amount with two
    // decimals that can be typed.
    DBEdit_JE = edit("DBEdit_JE", 10);
    DBEdit_ZPH = edit("DBEdit_ZPH", 20);
    // Each account's full name beside its box.
    const auto fullName = [this](const char *name) {
        auto *e = new QLineEdit(Panel_Header);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        // Read-only boxes would still take a stop in the tab order; without focus, Tab and Enter
        // go on to boxes that can be filled.
        e->setFocusPolicy(Qt::NoFocus);
        return e;
    };
    DBEdit_ZC_KMQC = fullName("DBEdit_ZC_KMQC");
    DBEdit_ZR_KMQC = fullName("DBEdit_ZR_KMQC");
    QGridLayout *g = HeaderLayout();
    g->addWidget(new QLabel(QStringLiteral("付款帐户："), Panel_Header), 1, 0);
    g->addWidget(DBLookupComboboxEh_ZC, 1, 1);
    g->addWidget(DBEdit_ZC_KMQC, 1, 2, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("收款帐户："), Panel_Header), 1, 4);
    g->addWidget(DBLookupComboboxEh_ZR, 1, 5);
    g->addWidget(DBEdit_ZR_KMQC, 1, 6, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("金    额："), Panel_Header), 2, 0);
    g->addWidget(DBEdit_JE, 2, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("支 票 号："), Panel_Header), 2, 4);
    g->addWidget(DBEdit_ZPH, 2, 5, 1, 3);
    // Both sides share the one list: BM is the value stored in the header and MC the text shown.
    // Since the row SQL_KM stands on is shared too, it says nothing about either side until Locate
    // has been called.
    BindHeaderCombo(DBLookupComboboxEh_ZC, QStringLiteral("ZC_KMBM"), &SQL_KM, QStringLiteral("BM"), QStringLiteral("MC"));
    BindHeaderCombo(DBLookupComboboxEh_ZR, QStringLiteral("ZR_KMBM"), &SQL_KM, QStringLiteral("BM"), QStringLiteral("MC"));
    BindHeaderEdit(DBEdit_JE, QStringLiteral("JE"));
    BindHeaderEdit(DBEdit_ZPH, QStringLiteral("ZPH"));
    // The full names are bound to header columns, so they show what accountChanged wrote into the
    // document.
    BindHeaderEdit(DBEdit_ZC_KMQC, QStringLiteral("ZC_KMQC"));
    BindHeaderEdit(DBEdit_ZR_KMQC, QStringLiteral("ZR_KMQC"));
    RegisterHotKeyControl(HotKey::FocusLoanDepartment, DBLookupComboboxEh_BM);
    RegisterHotKeyControl(HotKey::FocusPayingAccount, DBLookupComboboxEh_ZC);
    RegisterHotKeyControl(HotKey::FocusReceivingAccount, DBLookupComboboxEh_ZR);
    // Called from here and not from the base's constructor, because while a base constructor runs,
    // virtual calls do not reach this class's overrides. It stays last, when the controls and
    // SQL_KM are complete.
    FormCreate();
}

TFormJS_ZZD::~TFormJS_ZZD() = default;

std::unique_ptr<TFormJS_ZZD> TFormJS_ZZD::CreateForDocument(QWidget *owner, const QString &number)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<TFormJS_ZZD> form(new TFormJS_ZZD(owner));
    form->OpenNumber(number);
    return form;
}

void TFormJS_ZZD::InstallHeaderFieldHandlers()
{
    // The base goes first, so that the handlers it sets are already there to be wrapped below.
    TDocumentForm::InstallHeaderFieldHandlers();
    for (const auto &[column, prefix] : {std::pair{"ZC_KMBM", "ZC_"}, {"ZR_KMBM", "ZR_"}}) {
        db::Field &field = SQL_ZB.FieldByName(QLatin1String(column));
        // The handler found here is kept and called before accountChanged; assigning without it
        // would silently drop what the base does on a change. The lambda holds copies of both the
        // handler and the prefix, as the loop's variables are gone when it runs.
        auto frame = field.OnChange;
        const QString side = QLatin1String(prefix);
        field.OnChange = [this, frame, side](db::Field &f) {
            if (frame)
                frame(f);
            accountChanged(side);
        };
    }
    db::Field &amount = SQL_ZB.FieldByName(QStringLiteral("JE"));
    amount.OnSetText = [](db::Field &f, const QString &text) { SetDecimalFieldText(f, text, QStringLiteral("金额")); };
}

void TFormJS_ZZD::HeaderLoaded()
{
    TakeOperatorDepartment(*this);
}

void TFormJS_ZZD::SQL_ZBZC_KMBMChange()
{
    accountChanged(QStringLiteral("ZC_"));
}

void TFormJS_ZZD::SQL_ZBZR_KMBMChange()
{
    accountChanged(QStringLiteral("ZR_"));
}

void TFormJS_ZZD::accountChanged(const QString &prefix)
{
    // An approved transfer keeps the account columns it was approved with, even if the account
    // list has changed since.
    if (!HeaderOpen() || Audited())
        return;
    const QString code = HeaderText(prefix + QStringLiteral("KMBM"));
    LedgerAccount account;
    // With an empty or unknown code the account stays blank, and that blank account is what goes
    // to SetAccountColumns, not the one chosen before. The prefix selects the side: "ZC_" with
    // "KMBM" reads ZC_KMBM, and the same prefix is passed on for the columns written.
    if (!code.isEmpty() && SQL_KM.Locate(QStringLiteral("BM"), {code}))
        account = {SQL_KM.FieldByName(QStringLiteral("ID")).AsString(), code, {},
                   SQL_KM.FieldByName(QStringLiteral("QC")).AsString()};
    SetAccountColumns(Engine(), account, true, prefix);
}

double TFormJS_ZZD::PrintAmount() const
{
    return FieldNumber(SQL_ZB, "JE");
}

QString TFormJS_ZZD::PrintTitle() const
{
    return QStringLiteral("取现.存款.转帐单");
}

QDialog *MakeTransferDialog(QWidget *owner)
{
    // An empty number asks for a new transfer.
    return ModalHeaderForm::MakeOwningDialog(owner, TFormJS_ZZD::CreateForDocument(owner, QString()));
}

void RegisterTransferForms()
{
    // The initialiser of a function's static runs once, which is what makes later calls harmless.
    static const bool registered = [] {
        const QString kindCode = FundTransferKind().kind;
        // Starts from the description the kind already has and replaces two things, the hot key
        // commands and the way the window is opened.
        DocumentWindowKind kind = WindowKindOf(kindCode);
        kind.hotKeys.commands = {HotKey::FocusNumber,  HotKey::PrintFormatSetup, HotKey::PriorDocument,
                                 HotKey::NextDocument, HotKey::FocusDate,        HotKey::FocusDepartment,
                                 HotKey::FocusLoanDepartment, HotKey::FocusPayingAccount, HotKey::FocusReceivingAccount,
                                 HotKey::FocusPerson,  HotKey::FocusRemark,      HotKey::Audit};
        // The temporary owner lives until the end of the statement, so the form is freed after
        // ShowModal has returned and not while it is on screen.
        kind.openModal = [](QWidget *owner, const QString &number) {
            TFormJS_ZZD::CreateForDocument(owner, number)->ShowModal();
        };
        RegisterDocumentWindowKind(kindCode, kind);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::settlement
