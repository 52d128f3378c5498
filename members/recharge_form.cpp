/*
 * Shows one recharge in a modal form and keeps its amounts in step with the chosen type. The
 * constructor opens the enabled types, builds and binds the extra header controls and runs the
 * inherited setup; the two factories then open a document by number or for a member. A change of
 * LXBM, by the operator or by the defaults of a new document, runs through the field's handler
 * into SQL_ZBLXBMChange, which fills the amounts and locks or frees the amount box. Posting goes
 * to PostRecharge.
 */
#include "members/recharge_form.h"

#include "core/dm.h"
#include "core/figures/numeric.h"
#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "members/money_forms.h"
#include "members/recharge.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace lumora::members {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

constexpr int kEditTag = 9;

// A box the operator may not type into: grey and passed over by Tab.
void makeReadOnly(QLineEdit *edit, bool readOnly)
{
    edit->setReadOnly(readOnly);
    // NoFocus keeps the mouse out as well as Tab; StrongFocus restores both.
    edit->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
    QPalette palette = edit->palette();
    // The grey overwrites the box's own Base colour, so the normal one has to come back from the
    // application palette.
    palette.setColor(QPalette::Base, readOnly ? edit->palette().color(QPalette::Window)
                                              : QApplication::palette().color(QPalette::Base));
    edit->setPalette(palette);
}

} // namespace

// Asking for RechargeKind() registers the kind on first use, so the base class always receives a
// registered one. FormDM must already hold its connection, because the types dataset is tied to it
// here.
TFormJS_CZD::TFormJS_CZD(QWidget *owner)
    : ModalHeaderForm(RechargeKind(), owner, QSize(760, 300)), SQL_BM_CZLX(FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("FormJS_CZD"));
    setWindowTitle(QStringLiteral("充值单"));

    SQL_BM_CZLX.SetSQL(QStringLiteral("select * from BM_CZLX where QY_FLAG=? order by BM"));
    SQL_BM_CZLX.SetParams({QStringLiteral("T")});
    SQL_BM_CZLX.Open();
    // Rows come sorted by BM, so the first one is the enabled type with the lowest code; it
    // becomes the default for new documents. With no enabled type m_firstType stays empty and
    // HeaderLoaded leaves the type blank.
    if (!SQL_BM_CZLX.IsEmpty())
        m_firstType = SQL_BM_CZLX.FieldByName(QStringLiteral("BM")).AsString();

    DBLookupComboboxEh_LX = new QComboBox(Panel_Header);
    DBLookupComboboxEh_LX->setObjectName(QStringLiteral("DBLookupComboboxEh_LX"));
    SetControlTag(DBLookupComboboxEh_LX, kEditTag);
    DBEdit_JE = new QLineEdit(Panel_Header);
    DBEdit_JE->setObjectName(QStringLiteral("DBEdit_JE"));
    DBEdit_JE->setMaxLength(12);
    SetControlTag(DBEdit_JE, kEditTag);
    DBEdit_ZS = new QLineEdit(Panel_Header);
    DBEdit_ZS->setObjectName(QStringLiteral("DBEdit_ZS"));
    makeReadOnly(DBEdit_ZS, true);
    Edit_DWBM->setToolTip(QStringLiteral("Alt+W 选择往来单位"));
    Edit_BZ->setToolTip(QStringLiteral("Ctrl+Enter 换行"));
    QGridLayout *g = HeaderLayout();
    g->addWidget(new QLabel(QStringLiteral("充值类型："), Panel_Header), 1, 0);
    g->addWidget(DBLookupComboboxEh_LX, 1, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("充值金额："), Panel_Header), 1, 4);
    g->addWidget(DBEdit_JE, 1, 5);
    g->addWidget(new QLabel(QStringLiteral("赠送金额："), Panel_Header), 1, 6);
    g->addWidget(DBEdit_ZS, 1, 7);
    BindHeaderCombo(DBLookupComboboxEh_LX, QStringLiteral("LXBM"), &SQL_BM_CZLX, QStringLiteral("BM"), QStringLiteral("MC"));
    BindHeaderEdit(DBEdit_JE, QStringLiteral("JE"));
    BindHeaderEdit(DBEdit_ZS, QStringLiteral("ZS"));
    RegisterHotKeyControl(HotKey::FocusRechargeType, DBLookupComboboxEh_LX);
    RegisterHotKeyControl(HotKey::FocusRechargeAmount, DBEdit_JE);
    // Comes after the new controls are created and bound, so the inherited setup runs with them in
    // place.
    FormCreate();

    // Members come only from the picker or the caller without the right to type one.
    if (CheckSpecialRight(nullptr, QStringLiteral("HY_SG")))
        makeReadOnly(Edit_DWBM, true);
}

TFormJS_CZD::~TFormJS_CZD() = default;

std::unique_ptr<TFormJS_CZD> TFormJS_CZD::CreateForDocument(QWidget *owner, const QString &number)
{
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    std::unique_ptr<TFormJS_CZD> form(new TFormJS_CZD(owner));
    form->OpenNumber(number);
    return form;
}

std::unique_ptr<TFormJS_CZD> TFormJS_CZD::CreateForMember(QWidget *owner, const QString &code)
{
    std::unique_ptr<TFormJS_CZD> form(new TFormJS_CZD(owner));
    form->OpenForPartner(code, false);
    return form;
}

QString TFormJS_CZD::SettlementMethodSql() const
{
    // Narrowing LX to 0 and 1 also limits what RechargeHooks::applyTotals can copy into the
    // settlement row for a method picked here.
    return QStringLiteral("select * from BM_JSFS where QY_FLAG='T' and LX in (0,1) order by BM");
}

void TFormJS_CZD::InstallHeaderFieldHandlers()
{
    TDocumentForm::InstallHeaderFieldHandlers();
    db::Field &type = SQL_ZB.FieldByName(QStringLiteral("LXBM"));
    // The inherited handler is kept by value and called first from the new one; assigning OnChange
    // without it would drop whatever the base class installed for this field.
    auto frame = type.OnChange;
    type.OnChange = [this, frame](db::Field &f) {
        if (frame)
            frame(f);
        SQL_ZBLXBMChange();
    };
    // Text for the two amounts goes through a decimal parser that is given the field's label, so
    // each box is named in its own terms.
    SQL_ZB.FieldByName(QStringLiteral("JE")).OnSetText = [](db::Field &f, const QString &text) {
        SetDecimalFieldText(f, text, QStringLiteral("充值金额"));
    };
    SQL_ZB.FieldByName(QStringLiteral("ZS")).OnSetText = [](db::Field &f, const QString &text) {
        SetDecimalFieldText(f, text, QStringLiteral("赠送金额"));
    };
}

// Only a code the operator typed goes through the member lookup; other codes open the partner rows
// the inherited way.
void TFormJS_CZD::OpenPartnerRows(db::Dataset &p, const QString &code, bool typed)
{
    if (!typed) {
        TDocumentForm::OpenPartnerRows(p, code, typed);
        return;
    }
    OpenMemberRows(p, code);
}

void TFormJS_CZD::SQL_ZBLXBMChange()
{
    // An audited recharge keeps its stored amounts, even if the type's figures have changed since.
    if (!HeaderOpen() || Audited())
        return;
    ApplyRechargeType(Connection(), SQL_ZB, HeaderText(QStringLiteral("LXBM")));
    // The amounts must be in the header first, because the lock is decided from ZS there; the
    // refresh then brings the new values into the boxes.
    lockAmountToType();
    RefreshHeaderControls();
}

void TFormJS_CZD::lockAmountToType()
{
    // Reads ZS from the header rather than the result of ApplyRechargeType, so it also works for a
    // stored document where no type was just applied. A ZS of 50 locks the amount, a ZS of 0 frees
    // it, and so does a closed header.
    makeReadOnly(DBEdit_JE, HeaderOpen() && FieldNumber(SQL_ZB, "ZS") > 0);
}

void TFormJS_CZD::HeaderLoaded()
{
    if (HeaderOpen() && IsNewDocument()) {
        // Department and person are defaulted together, and only when no department is set, so a
        // department already present keeps its person.
        if (HeaderText(QStringLiteral("BMBM")).isEmpty()) {
            // The department first: choosing it clears the person.
            SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(Session().OperatorDept);
            SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(Session().OperatorCode);
        }
        // Setting the field fires its change handler, so the default type brings its amounts and
        // the lock with it.
        if (!m_firstType.isEmpty() && HeaderText(QStringLiteral("LXBM")).isEmpty())
            SQL_ZB.FieldByName(QStringLiteral("LXBM")).SetAsString(m_firstType);
        RefreshHeaderControls();
    }
    // Outside the test for new documents, since a stored recharge with a bonus needs its amount
    // box locked as well.
    lockAmountToType();
}

Outcome TFormJS_CZD::PostDocument(AuditDirection direction, const PostingInput &input)
{
    // Goes through PostRecharge instead of calling the engine directly; otherwise an audit made in
    // this form would send no notice.
    return PostRecharge(Engine(), direction, input);
}

double TFormJS_CZD::PrintAmount() const
{
    // Prints what was paid: with 500 paid and a bonus of 50 this is 500, while the balances
    // receive 550.
    return FieldNumber(SQL_ZB, "JE");
}

QString TFormJS_CZD::PrintTitle() const
{
    return QStringLiteral("充值单");
}

} // namespace lumora::members
