/*
 * Builds the modal window in which points are redeemed, and the list window of a member's past
 * redemptions. The constructor makes the controls and binds them to the header before FormCreate
 * runs; the two factories then open either a stored number or a member. The member row in
 * SQL_BM_WLDW supplies the remaining points, which are shown, limit the entry and are read again
 * after an audit. The department in the header decides which contents the drop-down offers. The
 * history window is opened from the button and draws its rows from RedemptionHistory.
 */
#include "members/redemption_form.h"

#include "core/dm.h"
#include "core/figures/numeric.h"
#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "members/money_forms.h"
#include "members/redemption.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>

namespace lumora::members {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// Marks the two inputs the user fills in, points and content; the box of remaining points gets no
// tag because it is display only.
constexpr int kEditTag = 9;

} // namespace

TFormHY_DFD::TFormHY_DFD(QWidget *owner) : ModalHeaderForm(RedemptionKind(), owner, QSize(760, 300))
{
    setObjectName(QStringLiteral("FormHY_DFD"));
    setWindowTitle(QStringLiteral("兑现积分单"));

    Edit_SYJF = new QLineEdit(Panel_Header);
    Edit_SYJF->setObjectName(QStringLiteral("Edit_SYJF"));
    Edit_SYJF->setReadOnly(true);
    Edit_SYJF->setFocusPolicy(Qt::NoFocus);
    DBEdit_DXJF = new QLineEdit(Panel_Header);
    DBEdit_DXJF->setObjectName(QStringLiteral("DBEdit_DXJF"));
    DBEdit_DXJF->setMaxLength(10);
    SetControlTag(DBEdit_DXJF, kEditTag);
    DBComboBox_DXNR = new QComboBox(Panel_Header);
    DBComboBox_DXNR->setObjectName(QStringLiteral("DBComboBox_DXNR"));
    DBComboBox_DXNR->setEditable(true);
    SetControlTag(DBComboBox_DXNR, kEditTag);
    Edit_DWBM->setToolTip(QStringLiteral("Alt+W 选择往来单位"));
    QGridLayout *g = HeaderLayout();
    g->addWidget(new QLabel(QStringLiteral("剩余积分："), Panel_Header), 1, 0);
    g->addWidget(Edit_SYJF, 1, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("兑现积分："), Panel_Header), 1, 4);
    g->addWidget(DBEdit_DXJF, 1, 5);
    g->addWidget(new QLabel(QStringLiteral("兑现内容："), Panel_Header), 2, 0);
    g->addWidget(DBComboBox_DXNR, 2, 1, 1, 7);
    BindHeaderEdit(DBEdit_DXJF, QStringLiteral("DXJF"));
    BindHeaderChoice(DBComboBox_DXNR, QStringLiteral("DXNR"));

    btDXLC = new QPushButton(QStringLiteral("兑现历程(&H)"), Panel_Footer);
    btDXLC->setObjectName(QStringLiteral("btDXLC"));
    FooterLayout()->addWidget(btDXLC, 1, 6);
    connect(btDXLC, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btDXLCClick(); }); });
    FormCreate();

    // A true result means the right is missing; with nullptr in place of a window the check is
    // made quietly. The member box then takes neither typing nor focus.
    if (CheckSpecialRight(nullptr, QStringLiteral("HY_SG"))) {
        Edit_DWBM->setReadOnly(true);
        Edit_DWBM->setFocusPolicy(Qt::NoFocus);
    }
}

TFormHY_DFD::~TFormHY_DFD() = default;

// The constructor is private, so make_unique cannot reach it and the pointer is wrapped by hand.
// The caller owns the form and shows it.
std::unique_ptr<TFormHY_DFD> TFormHY_DFD::CreateForDocument(QWidget *owner, const QString &number)
{
    std::unique_ptr<TFormHY_DFD> form(new TFormHY_DFD(owner));
    form->OpenNumber(number);
    return form;
}

std::unique_ptr<TFormHY_DFD> TFormHY_DFD::CreateForMember(QWidget *owner, const QString &code)
{
    std::unique_ptr<TFormHY_DFD> form(new TFormHY_DFD(owner));
    // Taken as typed text: by code or initials, and a code that finds nobody is said.
    form->OpenForPartner(code, true);
    return form;
}

void TFormHY_DFD::InstallHeaderFieldHandlers()
{
    // The base goes first, so a department handler it sets is already there to be wrapped below
    // instead of replacing ours.
    TDocumentForm::InstallHeaderFieldHandlers();
    // Above the member's remaining points (none without a member) the entry is refused and the
    // field keeps its value; the audit asks again under the member's lock.
    SQL_ZB.FieldByName(QStringLiteral("DXJF")).OnSetText = [this](db::Field &f, const QString &text) {
        const QString label = QStringLiteral("兑现积分");
        if (CheckDecimalText(f, text, label))
            return;
        const QString refusal = RedemptionEntryRefusal(text.trimmed().toDouble(), remaining());
        if (!refusal.isEmpty()) {
            WarnUser(this, refusal);
            return;
        }
        SetDecimalFieldText(f, text, label);
    };
    db::Field &department = SQL_ZB.FieldByName(QStringLiteral("BMBM"));
    // Keeps the handler already on the field and calls it before refilling the contents; assigning
    // OnChange alone would drop what it does.
    auto frame = department.OnChange;
    department.OnChange = [this, frame](db::Field &f) {
        if (frame)
            frame(f);
        fillContents();
    };
}

void TFormHY_DFD::OpenPartnerRows(db::Dataset &p, const QString &code, bool)
{
    // The code or the initials, also from the picker or the caller.
    OpenMemberRows(p, code);
}

void TFormHY_DFD::PartnerApplied()
{
    showRemaining();
}

void TFormHY_DFD::PartnerCleared()
{
    showRemaining();
}

// Gives 0 unless a member row is open and the header names a member, so without a member the entry
// check has nothing to redeem from. Both conditions count, as the row set may still hold a member
// after the header's code is cleared.
double TFormHY_DFD::remaining() const
{
    if (!SQL_BM_WLDW.Active() || SQL_BM_WLDW.IsEmpty() || HeaderText(QStringLiteral("DWBM")).isEmpty())
        return 0;
    return SQL_BM_WLDW.FieldByName(QStringLiteral("SYJF")).AsFloat();
}

// Leaves the box blank when no member is known, so that it differs from a member who really has 0
// points left.
void TFormHY_DFD::showRemaining()
{
    const bool known = SQL_BM_WLDW.Active() && !SQL_BM_WLDW.IsEmpty() && !HeaderText(QStringLiteral("DWBM")).isEmpty();
    Edit_SYJF->setText(known ? FormatNumber(0, 2, true, remaining()) : QString());
}

// Offers the contents used before in the department. The query is skipped while the department is
// unchanged and the list has entries; an empty list is asked for again at each call.
void TFormHY_DFD::fillContents()
{
    const QString department = HeaderText(QStringLiteral("BMBM"));
    if (department == m_contentsDepartment && DBComboBox_DXNR->count() > 0)
        return;
    m_contentsDepartment = department;
    // Clearing the combo would lose the text in it, so it is kept and put back. Signals stay
    // blocked meanwhile, so the refill is not taken for a choice by the user.
    const QString typed = DBComboBox_DXNR->currentText();
    DBComboBox_DXNR->blockSignals(true);
    DBComboBox_DXNR->clear();
    // Matches by prefix: department 01 also brings the contents of 0102. With no department the
    // pattern is the percent sign alone, so contents of all departments are offered.
    QSqlQuery q = Connection().query(QStringLiteral("select distinct DXNR from DFD_ZB where ")
                                         + Connection().dialect().likeTest(QStringLiteral("BMBM"))
                                         + QStringLiteral(" and DXNR<>'' order by DXNR"),
                                     {db::LikeEscaped(department) + QLatin1Char('%')});
    while (q.next())
        DBComboBox_DXNR->addItem(q.value(0).toString());
    DBComboBox_DXNR->setCurrentText(typed);
    DBComboBox_DXNR->blockSignals(false);
}

void TFormHY_DFD::HeaderLoaded()
{
    // Only a new document without a department gets the operator's department and code. Both are
    // set together, so a department already filled in leaves the person alone too.
    if (HeaderOpen() && IsNewDocument() && HeaderText(QStringLiteral("BMBM")).isEmpty()) {
        SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(Session().OperatorDept);
        SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(Session().OperatorCode);
    }
    fillContents();
    RefreshHeaderControls();
    showRemaining();
    btDXLC->setEnabled(true);
}

void TFormHY_DFD::AfterAudit(AuditDirection, bool)
{
    // The audit and its cancel change SYJF in the stored member row, so the open copy is out of
    // date. It is read again whatever the direction or outcome.
    if (SQL_BM_WLDW.Active())
        SQL_BM_WLDW.Requery();
    showRemaining();
}

void TFormHY_DFD::btDXLCClick()
{
    const QString code = HeaderText(QStringLiteral("DWBM"));
    if (code.isEmpty())
        return;
    // The history is freed when this method ends, after the modal run has returned.
    std::unique_ptr<TFormHY_Dxjf> history =
        TFormHY_Dxjf::CreateForMember(this, HeaderText(QStringLiteral("DWMC")), code);
    ui::runModal(*history);
}

QString TFormHY_DFD::PrintTitle() const
{
    return QStringLiteral("兑现积分单");
}

// ---- 兑现积分历程 ---------------------------------------------------------------------------------

forms::ListWindowDef RedemptionHistoryWindow(const QString &memberName, const QString &memberCode)
{
    forms::ListWindowDef w;
    w.formName = QStringLiteral("FormHY_Dxjf");
    w.caption = QStringLiteral("兑现积分历程 - ") + memberName;
    w.size = QSize(760, 360);
    w.columns = {
        {.field = "RQ", .caption = QStringLiteral("单据日期"), .type = db::FieldType::DateTime, .format = "yyyy-MM-dd"},
        {.field = "LX", .caption = QStringLiteral("单据类型"), .size = 10, .total = forms::ListTotal::Caption},
        {.field = "ID", .caption = QStringLiteral("单据编号"), .size = 16},
        {.field = "DXJF", .caption = QStringLiteral("兑现积分"), .type = db::FieldType::Float, .size = 12, .scale = 2,
         .total = forms::ListTotal::Sum},
        {.field = "DXNR", .caption = QStringLiteral("兑现内容"), .size = 100},
        {.field = "JBRMC", .caption = QStringLiteral("经办人"), .size = 10},
        {.field = "BZ", .caption = QStringLiteral("备注"), .size = 50},
    };
    // The code is captured by value because the source runs after this function has returned. Each
    // run queries the history anew.
    w.source = [memberCode](const forms::ListArguments &, const forms::ListRun &) {
        QList<QVariantMap> rows;
        for (const RedemptionRow &r : RedemptionHistory(*FormDM->MainConnection, memberCode))
            rows << QVariantMap{{QStringLiteral("RQ"), QDateTime(r.date, QTime(0, 0))},
                                {QStringLiteral("LX"), r.kind},
                                {QStringLiteral("ID"), r.number},
                                {QStringLiteral("DXJF"), r.points},
                                {QStringLiteral("DXNR"), r.content},
                                {QStringLiteral("JBRMC"), r.person},
                                {QStringLiteral("BZ"), r.remark}};
        return rows;
    };
    // The rows keep the order of the history, by date and number. Returns carry negative points,
    // so the sum in the last row is net: 100 redeemed and -30 from a return give 70.
    w.sortByTitle = false;
    w.totals = forms::TotalRow::Last;
    w.buttons = forms::ButtonExit;
    return w;
}

TFormHY_Dxjf::TFormHY_Dxjf(QWidget *owner, const QString &memberName, const QString &memberCode)
    : ListWindow(owner, RedemptionHistoryWindow(memberName, memberCode))
{
    // Grid() belongs to the base, which has been built from the window definition by the time this
    // body runs.
    DBGridEh1 = Grid();
}

TFormHY_Dxjf::~TFormHY_Dxjf() = default;

std::unique_ptr<TFormHY_Dxjf> TFormHY_Dxjf::CreateForMember(QWidget *owner, const QString &memberName,
                                                            const QString &memberCode)
{
    return std::make_unique<TFormHY_Dxjf>(owner, memberName, memberCode);
}

} // namespace lumora::members
