#include "members/recharge_form.h"

#include "core/dm.h"
#include "core/figures/numbering.h"
#include "core/figures/numeric.h"
#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "forms/documents/modal_host.h"
#include "members/money_forms.h"
#include "members/recharge.h"
#include "platform/ui/messages.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

namespace lumora::members {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

constexpr int kEditTag = 9;

// A box the operator may not type into: grey and passed over by Tab.
void makeReadOnly(QLineEdit *edit, bool readOnly)
{
    edit->setReadOnly(readOnly);
    edit->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, readOnly ? edit->palette().color(QPalette::Window)
                                              : QApplication::palette().color(QPalette::Base));
    edit->setPalette(palette);
}

} // namespace

TFormJS_CZD::TFormJS_CZD(QWidget *) : TDocumentForm(RechargeKind(), nullptr), SQL_BM_CZLX(FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("FormJS_CZD"));
    setWindowTitle(QStringLiteral("充值单"));

    SQL_BM_CZLX.SetSQL(QStringLiteral("select * from BM_CZLX where QY_FLAG=? order by BM"));
    SQL_BM_CZLX.SetParams({QStringLiteral("T")});
    SQL_BM_CZLX.Open();
    if (!SQL_BM_CZLX.IsEmpty())
        m_firstType = SQL_BM_CZLX.FieldByName(QStringLiteral("BM")).AsString();

    // A header alone: no grid, no line tools, no export; the hot keys are edited from the tool
    // bar, after 退出.
    DBGridEh1->hide();
    ToolBar2->hide();
    ShowToolButton(tbDC, false);
    tbHotKey1 = new QToolButton(ToolBar1);
    tbHotKey1->setObjectName(QStringLiteral("tbHotKey1"));
    tbHotKey1->setText(QStringLiteral("热键[&H]"));
    tbHotKey1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QAction *separator = nullptr;
    for (QAction *a : ToolBar1->actions())
        if (a->isSeparator()) {
            separator = a;
            break;
        }
    ToolBar1->insertWidget(separator, tbHotKey1);
    connect(tbHotKey1, &QToolButton::clicked, this, &TFormJS_CZD::tbHotKeyClick);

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
    FormCreate();

    // Members come only from the picker or the caller without the right to type one.
    if (CheckSpecialRight(nullptr, QStringLiteral("HY_SG")))
        makeReadOnly(Edit_DWBM, true);
}

TFormJS_CZD::~TFormJS_CZD() = default;

std::unique_ptr<TFormJS_CZD> TFormJS_CZD::CreateForDocument(QWidget *owner, const QString &number)
{
    std::unique_ptr<TFormJS_CZD> form(new TFormJS_CZD(owner));
    form->m_owner = owner;
    form->openNumber(number.trimmed());
    return form;
}

std::unique_ptr<TFormJS_CZD> TFormJS_CZD::CreateForMember(QWidget *owner, const QString &code)
{
    std::unique_ptr<TFormJS_CZD> form(new TFormJS_CZD(owner));
    form->m_owner = owner;
    form->openNumber(QString());
    if (form->HeaderOpen() && !code.trimmed().isEmpty()) {
        form->PartnerEntered(code.trimmed(), false);
        form->m_created = form->headerValues();
    }
    return form;
}

void TFormJS_CZD::openNumber(const QString &number)
{
    QString id = number;
    if (id.isEmpty()) {
        try {
            id = NewDocumentNumber(Kind().kind);
        } catch (const std::exception &e) {
            WarnUser(this, ReasonOf(e));
        }
    }
    if (id.isEmpty())
        return;
    Edit_ID->setText(id);
    Edit_ID->setProperty("tag", 1);
    Edit_IDExit();
}

void TFormJS_CZD::ShowModal()
{
    {
        ModalFormHost host(m_owner ? m_owner->window() : nullptr, this, QStringLiteral("TFormJS_CZD"), QSize(760, 300));
        m_host = &host;
        ui::runModal(host);
        m_host = nullptr;
    }
    FormClose();
}

void TFormJS_CZD::closeEvent(QCloseEvent *event)
{
    // What is still being typed in a box counts as entered.
    QPointer<QWidget> typing = QApplication::focusWidget();
    if (typing && isAncestorOf(typing))
        typing->clearFocus();
    // A new recharge nobody has touched is dropped without the unsaved-changes question.
    if (HeaderOpen() && IsNewDocument() && headerValues() == m_created)
        Engine().cancelChanges();
    TDocumentForm::closeEvent(event);
    if (!event->isAccepted() && typing)
        typing->setFocus();
    if (!event->isAccepted())
        return;
    if (m_host)
        static_cast<ModalFormHost *>(m_host)->finish();
    else if (auto *host = dynamic_cast<ModalFormHost *>(parentWidget()))
        host->finish();
}

QString TFormJS_CZD::SettlementMethodSql() const
{
    return QStringLiteral("select * from BM_JSFS where QY_FLAG='T' and LX in (0,1) order by BM");
}

void TFormJS_CZD::InstallHeaderFieldHandlers()
{
    TDocumentForm::InstallHeaderFieldHandlers();
    db::Field &type = SQL_ZB.FieldByName(QStringLiteral("LXBM"));
    auto frame = type.OnChange;
    type.OnChange = [this, frame](db::Field &f) {
        if (frame)
            frame(f);
        SQL_ZBLXBMChange();
    };
    SQL_ZB.FieldByName(QStringLiteral("JE")).OnSetText = [](db::Field &f, const QString &text) {
        SetDecimalFieldText(f, text, QStringLiteral("充值金额"));
    };
    SQL_ZB.FieldByName(QStringLiteral("ZS")).OnSetText = [](db::Field &f, const QString &text) {
        SetDecimalFieldText(f, text, QStringLiteral("赠送金额"));
    };
}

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
    if (!HeaderOpen() || Audited())
        return;
    ApplyRechargeType(Connection(), SQL_ZB, HeaderText(QStringLiteral("LXBM")));
    lockAmountToType();
    RefreshHeaderControls();
}

void TFormJS_CZD::lockAmountToType()
{
    makeReadOnly(DBEdit_JE, HeaderOpen() && FieldNumber(SQL_ZB, "ZS") > 0);
}

void TFormJS_CZD::DocumentLoaded()
{
    TDocumentForm::DocumentLoaded();
    if (HeaderOpen() && IsNewDocument()) {
        if (HeaderText(QStringLiteral("BMBM")).isEmpty()) {
            // The department first: choosing it clears the person.
            SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(Session().OperatorDept);
            SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(Session().OperatorCode);
        }
        if (!m_firstType.isEmpty() && HeaderText(QStringLiteral("LXBM")).isEmpty())
            SQL_ZB.FieldByName(QStringLiteral("LXBM")).SetAsString(m_firstType);
        RefreshHeaderControls();
    }
    lockAmountToType();
    m_created = IsNewDocument() ? headerValues() : QStringList();
}

Outcome TFormJS_CZD::PostDocument(AuditDirection direction, const PostingInput &input)
{
    return PostRecharge(Engine(), direction, input);
}

QStringList TFormJS_CZD::headerValues() const
{
    QStringList values;
    if (!SQL_ZB.Active() || SQL_ZB.IsEmpty())
        return values;
    for (int i = 0; i < SQL_ZB.FieldCount(); ++i)
        values << SQL_ZB.Fields(i).AsString();
    return values;
}

double TFormJS_CZD::PrintAmount() const
{
    return FieldNumber(SQL_ZB, "JE");
}

QString TFormJS_CZD::PrintTitle() const
{
    return QStringLiteral("充值单");
}

} // namespace lumora::members
