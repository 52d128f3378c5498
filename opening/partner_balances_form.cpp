/*
 * Lets the user enter opening partner balances line by line in a window built on the shared
 * document frame. Text typed into a cell arrives through the field events of SQL_MX, while cell
 * buttons and hot keys lead to the pickers, and both ways write to the current line. Partner
 * searches share one dataset, m_partners, which is filled anew by each search, so its current row
 * has to be used at once.
 */
#include "opening/partner_balances_form.h"

#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "core/figures/numeric.h"
#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/forms/hotkeys.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "core/session/date_format.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "opening/number_box.h"
#include "opening/partner_balances.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QToolBar>


namespace lumora::opening {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

const QString kPartnerColumn = QStringLiteral("DWBM");

} // namespace

TFormQC_WLD::TFormQC_WLD(QWidget *parent) : TDocumentForm(OpeningPartnerKind(), parent)
{
    setObjectName(QStringLiteral("FormQC_WLD"));
    setWindowTitle(QStringLiteral("期初往来余额单"));
    m_partners.SetConnection(FormDM->MainConnection.get());

    // Has to exist before the first document is loaded, because DocumentLoaded, DocumentClosed and
    // AfterSave use m_numbers directly.
    m_numbers = new OpeningNumberBox(ToolBar1, Edit_ID, Connection(), QStringLiteral("select ID from QCWLD_ZB order by RQ,ID"),
                                     [this] { ComboBox1Exit(); });
    ComboBox1 = m_numbers->box();

    for (QToolButton *b : {tbImport, tbCK})
        ShowToolButton(b, false);
    // The header is the date and the remark; the lines name partner, department and handler.
    if (QLayoutItem *item = HeaderLayout()->itemAtPosition(0, 6))
        if (item->widget())
            item->widget()->hide();
    DBLookupComboboxEh_JBR->hide();
    // No quantities or amounts in the header: the footer's totals make room for the note.
    for (int column = 0; column < 6; ++column)
        if (QLayoutItem *item = FooterLayout()->itemAtPosition(0, column))
            if (item->widget())
                item->widget()->hide();
    Label_Note = new QLabel(Panel_Footer);
    Label_Note->setObjectName(QStringLiteral("Label_Note"));
    Label_Note->setWordWrap(true);
    Label_Note->setText(
        QStringLiteral("当[款项类型]为[累计消费]时,[应结算金额]、[已结算金额]及[结算期至]没有意义,[未结算金额]表示[累计消费]。\n"
                       "当[款项类型]为[会员充值]时,[应结算金额]表示[累计充值]、[已结算金额]表示[累计消费],[未结算金额]表示[当前余额],[结算期至]没有意义。\n"
                       "当[款项类型]为[会员积分]时,[应结算金额]表示[累计积分]、[已结算金额]表示[兑现积分],[未结算金额]表示[剩余积分],[结算期至]没有意义。"));
    FooterLayout()->addWidget(Label_Note, 0, 0, 1, 8);

    AddLineColumns({
        {"NB", "序号", 40, false, true},          {"DJLX", "单据类型", 100, false, true},
        {"DJID", "单据编号", 110, false, true},   {"DJRQ", "单据日期", 80, false, false},
        {"DWBM", "单位编码", 90, true, true},     {"DWMC", "单位名称", 160, false, true},
        {"KXLX", "款项类型", 80, true, true},     {"YJS", "应结算金额", 90, true, true},
        {"EJS", "已结算金额", 90, false, true},   {"WJS", "未结算金额", 90, true, true},
        {"JSQZ", "结算期至", 80, true, true},     {"BMBM", "部门编码", 70, true, true},
        {"BMMC", "部门名称", 100, false, true},   {"JBRMC", "经办人", 70, true, true},
        {"ZDR", "制单人", 60, false, false},      {"SHR", "审核人", 60, false, false},
        {"BZ", "备注", 160, true, true},
    });
    // The lookup result is used directly, so these fields need their columns from the list above;
    // GridEditButtonClicked needs a branch for each of them too.
    for (const char *withPicker : {"DWBM", "BMBM", "JBRMC"})
        DBGridEh1->columnByField(QLatin1String(withPicker))->setAlwaysShowEditButton(true);
    DBGridEh1->columnByField(QStringLiteral("KXLX"))->setPickItems(PartnerBalanceKinds());
    DBGridEh1->columnByField(QStringLiteral("JSQZ"))->setEditMask(core::DateEditMask());
    // By now virtual calls from the frame reach this class's overrides, such as
    // InstallLineFieldHandlers; made from the base constructor, they would run the base versions.
    FormCreate();

    FillNumberList();
    m_numbers->openLast();
}

TFormQC_WLD::~TFormQC_WLD() = default;

void TFormQC_WLD::FillNumberList()
{
    m_numbers->fill();
}

// The base version runs first, so an event assigned by both keeps the handler from here. The
// OnSetText handlers write to the line themselves: one typed code can fill several fields or, when
// refused, none.
void TFormQC_WLD::InstallLineFieldHandlers()
{
    TDocumentForm::InstallLineFieldHandlers();
    db::Dataset &l = SQL_MX;
    l.FieldByName(QStringLiteral("DWBM")).OnSetText = [this](db::Field &, const QString &t) { SQL_MXDWBMSetText(t); };
    l.FieldByName(QStringLiteral("BMBM")).OnSetText = [this](db::Field &, const QString &t) { SQL_MXBMBMSetText(t); };
    l.FieldByName(QStringLiteral("JBRMC")).OnSetText = [this](db::Field &, const QString &t) { SQL_MXJBRMCSetText(t); };
    l.FieldByName(QStringLiteral("KXLX")).OnChange = [this](db::Field &f) {
        if (LineEvents())
            SetLineKind(Engine(), f.AsString());
    };
    // With YJS 500 and EJS 120, WJS becomes 380; raising EJS to 200 makes it 300. WJS gets no
    // change handler here, so a figure typed into it, as for 累计消费, stands until YJS or EJS next
    // changes.
    for (const char *amount : {"YJS", "EJS"})
        l.FieldByName(QLatin1String(amount)).OnChange = [this](db::Field &) {
            if (LineEvents())
                ApplyLineAmounts(Engine());
        };
    for (const char *amount : {"YJS", "EJS", "WJS"})
        l.FieldByName(QLatin1String(amount)).OnSetText = [](db::Field &f, const QString &t) { SetDecimalFieldText(f, t); };
}

void TFormQC_WLD::LineAdded()
{
    NumberNewOpeningLine(Engine());
}

void TFormQC_WLD::DocumentLoaded()
{
    m_numbers->noteLoaded(Engine().number());
    showFooters();
    if (HeaderOpen() && !Audited() && IsNewDocument())
        FocusLineColumn(kPartnerColumn);
}

void TFormQC_WLD::DocumentClosed()
{
    m_numbers->noteClosed(QStringLiteral("QCWLD_ZB"));
}

void TFormQC_WLD::AfterSave(SaveMode)
{
    showFooters();
    m_numbers->noteSaved();
}

void TFormQC_WLD::showFooters()
{
    if (!SQL_MX.Active())
        return;
    DBGridEh1->columnByField(kPartnerColumn)->setFooter(ui::FooterKind::Text, QStringLiteral("合 计"));
    DBGridEh1->columnByField(QStringLiteral("WJS"))->setFooter(ui::FooterKind::Sum);
}

// Reads the rows by index, so the current line need not move, and rounds once at the end instead
// of per line: lines of 380.00 and 120.50 give 500.50. Closed or empty lines give 0.
double TFormQC_WLD::PrintAmount() const
{
    double total = 0;
    if (SQL_MX.Active()) {
        const db::Field &wjs = SQL_MX.FieldByName(QStringLiteral("WJS"));
        for (int row = 0; row < SQL_MX.RecordCount(); ++row)
            total += SQL_MX.ValueAt(row, wjs).toDouble();
    }
    return RoundMoney(QString(), total);
}

// Blank text ends the method before any search, so emptying the cell does not take the partner off
// the line; only a search that finds nobody does.
void TFormQC_WLD::SQL_MXDWBMSetText(const QString &typed)
{
    const QString text = typed.trimmed();
    if (!HeaderOpen() || Audited() || text.isEmpty())
        return;
    FindPartners(m_partners, text, true);
    if (m_partners.IsEmpty()) {
        WarnUser(this, NoneMatching(QStringLiteral("往来单位")));
        FocusLineColumn(kPartnerColumn);
        m_partners.Close();
    } else {
        // The list's current partner is taken whether the choice was confirmed or not.
        PickPartnerRow(m_partners);
    }
    // Serves both outcomes: after a match the current row of m_partners is copied, and after none
    // the dataset is closed, which SetLinePartner takes as the order to clear partner, name and
    // handler.
    SetLinePartner(Engine(), m_partners);
}

void TFormQC_WLD::PickLinePartner()
{
    // Cell buttons and hot keys can arrive without a current line, so the pickers test for one;
    // the handlers for typed text already run on a line's field.
    if (!HeaderOpen() || Audited() || !SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    QString code, name;
    if (!ChoosePartner(code, name, QStringLiteral("GHS")))
        return;
    // The false matches the chosen code against BM alone; a typed search for 01 could also bring
    // partners whose initials contain 01. If no open partner is found, the line stays unchanged.
    FindPartners(m_partners, code, false);
    if (!m_partners.IsEmpty())
        SetLinePartner(Engine(), m_partners);
}

void TFormQC_WLD::setLineDepartment(const QString &code, const QString &name)
{
    SetFieldIfDifferent(SQL_MX, "BMBM", code);
    SetFieldIfDifferent(SQL_MX, "BMMC", name);
}

// An exact code of an enabled department is taken without asking. Anything else opens the picker,
// which does not receive the typed text; cancelling it keeps the old department.
void TFormQC_WLD::SQL_MXBMBMSetText(const QString &typed)
{
    const QString text = typed.trimmed();
    if (!HeaderOpen() || Audited() || text.isEmpty())
        return;
    if (const auto department = FindDepartment(Connection(), text)) {
        setLineDepartment(department->code, department->name);
        return;
    }
    PickLineDepartment();
}

void TFormQC_WLD::PickLineDepartment()
{
    if (!HeaderOpen() || Audited() || !SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    QString code, name;
    if (ChooseDepartment(code, name))
        setLineDepartment(code, name);
}

// The department comes first: without one, the user is sent to the BMBM column and the handler
// stays as it was, even for blank text. With one, blank text clears the handler, unlike in the
// partner and department cells, where it changes nothing.
void TFormQC_WLD::SQL_MXJBRMCSetText(const QString &typed)
{
    const QString text = typed.trimmed();
    if (!HeaderOpen() || Audited())
        return;
    const QString department = LineText(QStringLiteral("BMBM"));
    if (CheckFilled(this, department, QStringLiteral("部门"))) {
        FocusLineColumn(QStringLiteral("BMBM"));
        return;
    }
    if (text.isEmpty()) {
        SetFieldIfDifferent(SQL_MX, "JBRMC", QString());
        return;
    }
    if (const auto handler = FindHandler(Connection(), department, text)) {
        SetFieldIfDifferent(SQL_MX, "JBRMC", handler->name);
        return;
    }
    QString code, name;
    if (ChooseEmployee(code, name, QStringLiteral("员工"), department, text))
        SetFieldIfDifferent(SQL_MX, "JBRMC", name);
}

void TFormQC_WLD::PickLineHandler()
{
    if (!HeaderOpen() || Audited() || !SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    const QString department = LineText(QStringLiteral("BMBM"));
    if (CheckFilled(this, department, QStringLiteral("部门"))) {
        FocusLineColumn(QStringLiteral("BMBM"));
        return;
    }
    QString code, name;
    if (ChooseEmployee(code, name, QStringLiteral("员工"), department, QString()))
        SetFieldIfDifferent(SQL_MX, "JBRMC", name);
}

void TFormQC_WLD::GridEditButtonClicked(const QString &field)
{
    if (field == QLatin1String("DWBM"))
        PickLinePartner();
    else if (field == QLatin1String("BMBM"))
        PickLineDepartment();
    else if (field == QLatin1String("JBRMC"))
        PickLineHandler();
}

// The two partner commands are settled here: when the lines cannot be edited, the result is false
// and the frame is not asked. FocusNumber in review mode and other commands go on to the frame's
// HotKey.
bool TFormQC_WLD::RunHotKey(int command)
{
    if (command == HotKey::FocusNumber && !ReviewMode()) {
        ComboBox1->setFocus();
        ComboBox1->lineEdit()->selectAll();
        return true;
    }
    if (command == HotKey::FocusDrugColumn || command == HotKey::PickPartner) {
        if (ReviewMode() || !HeaderOpen() || Audited())
            return false;
        if (command == HotKey::PickPartner) {
            PickLinePartner();
        } else {
            DBGridEh1->setFocus();
            FocusLineColumn(kPartnerColumn);
        }
        return true;
    }
    return HotKey(command);
}

bool TFormQC_WLD::eventFilter(QObject *watched, QEvent *event)
{
    const QKeyEvent *key = PreviewedKey(*this, watched, event);
    // Lines are added and removed by the form's own rules only.
    if (key && (watched == DBGridEh1 || DBGridEh1->isAncestorOf(qobject_cast<QWidget *>(watched)))
        && (key->key() == Qt::Key_Insert
            || (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier))))
        return true;
    // The number is in the combo box, and the lines are partner lines: these keys are the form's.
    if (key && SQL_KEY_HOT.Active()) {
        const int command = FindHotKey(*key, SQL_KEY_HOT);
        if (command == HotKey::FocusNumber || command == HotKey::FocusDrugColumn || command == HotKey::PickPartner) {
            LastHotKey = command;
            RunGuarded(this, [&] { RunHotKey(command); });
            // The key is used up even if RunHotKey refuses the command, so the frame's filter does
            // not act on it as well.
            return true;
        }
    }
    return TDocumentForm::eventFilter(watched, event);
}

// The static local is initialised on the first call only, even with several threads; if that
// throws, the next call tries again.
void RegisterOpeningPartnerForm()
{
    static const bool registered = [] {
        const QString kind = OpeningPartnerKind().kind;
        // The registered window kind is copied, given its two form makers and stored again, so its
        // other settings are kept.
        DocumentWindowKind window = WindowKindOf(kind);
        window.openForm = [] { return ShowForm<TFormQC_WLD>(); };
        // The form has both the returned pointer and its Qt parent as owners, so the pointer must
        // delete or release it before the parent is destroyed.
        window.makeForm = [](QWidget *owner) -> std::unique_ptr<TDocumentForm> {
            return std::make_unique<TFormQC_WLD>(owner);
        };
        RegisterDocumentWindowKind(kind, window);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::opening
