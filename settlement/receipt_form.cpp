/*
 * Runs the receipt and the payment window with one form class, the kind given at construction
 * deciding labels, codes and group order. Choosing a partner, a department or one of the two boxes
 * lists the open items again; amounts allocated on them are summed by group, and from that total
 * the reduction TJE and the amount ZJE are worked out from each other. The group sums stay in
 * m_totals, m_suspended keeps the form's own writes from setting off its handlers, and
 * m_allocationEdited tells the next recalculation that the operator changed the allocation. After
 * posting, the document is opened again from its stored state.
 */
#include "settlement/receipt_form.h"
#include "forms/documents/window_kinds.h"
#include "core/session/document_data.h"
#include "core/session/texts.h"
#include "settlement/balance_boxes.h"

#include "core/dm.h"
#include "core/figures/numbering.h"
#include "core/figures/numeric.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "forms/lists/settlement_history.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "settlement/settlement_posting.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

namespace lumora::settlement {

using namespace lumora::core;
using documents::AuditDirection;
using documents::DocumentKind;
using documents::FieldNumber;
using documents::FieldText;
using documents::Outcome;
using documents::SaveMode;
using documents::SetTextIfDifferent;

namespace {

constexpr int kHeaderTag = 9; // switched with the header by the audit state

bool isReceipt(SettlingKind kind)
{
    return kind == SettlingKind::Receipt;
}

// Amounts are compared as whole cents, since doubles meant to be equal can differ in their last
// bits: 0.1 + 0.2 and 0.3 both give 30.
qint64 cents(double value)
{
    return std::llround(RoundMoney(QString(), value) * 100);
}

// Describes one kind in two parts: the document kind is returned, the window settings are written
// into w. The caller registers both together.
DocumentKind moneyKind(bool receipt, documents::DocumentWindowKind &w)
{
    DocumentKind k;
    k.kind = receipt ? QStringLiteral("SKD") : QStringLiteral("FKD");
    w.honoursDateLock = false;
    w.partnerEntry.cancelTakesCurrentRow = true;
    k.formClass = receipt ? QStringLiteral("TFormJS_SKD") : QStringLiteral("TFormJS_FKD");
    k.caption = receipt ? QStringLiteral("收款单") : QStringLiteral("付款单");
    k.header = documents::HeaderSection::Partner;
    k.partnerKind = receipt ? QStringLiteral("KH") : QStringLiteral("GHS");
    k.partnerLabel = QStringLiteral("往来单位");
    w.personPost = QStringLiteral("结算岗");
    k.personLabel = QStringLiteral("经 办 人");
    k.settlementRows = true;
    w.settlementHistory = true;
    w.partnerEntry.fillsDepartmentAndPerson = true;
    // The open items come only from the listing; the operator may still drop one.
    k.generatedLines = true;
    k.generatedLinesDeletable = true;
    w.newDocumentLine = false;
    w.barcodeBox = false;
    k.lineOrderColumn = QStringLiteral("XH");
    k.lineKeyColumn = QStringLiteral("DJID");
    w.iniSection = k.kind;
    w.hotKeys.commands = {101, 102, 111, 121, 161, 311, receipt ? HotKey::FocusAmountReceived : HotKey::FocusAmountPaid, 341, 352,
                          361, 401, 421, 501, 701, 702, 801};
    // The lambda outlives this call, so it captures the flag by value. The right is tested when
    // the hooks are made, not at registration, with the same expression that sets m_mayReduce in
    // the form.
    k.hooks = [receipt] {
        // Without the right to reduce, ZJE may not stay below the allocated total.
        return std::make_unique<SettlingHooks>(receipt ? SettlingKind::Receipt : SettlingKind::Payment,
                                               !CheckSpecialRight(nullptr, QStringLiteral("JETJ")));
    };
    // ShowForm and make_unique need the form class at compile time, hence a branch for each kind
    // instead of a parameter.
    if (receipt)
        w.openForm = [] { return core::ShowForm<TFormJS_SKD>(); };
    else
        w.openForm = [] { return core::ShowForm<TFormJS_FKD>(); };
    if (receipt)
        w.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> {
            return std::make_unique<TFormJS_SKD>(owner);
        };
    else
        w.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> {
            return std::make_unique<TFormJS_FKD>(owner);
        };
    return k;
}

const DocumentKind &registeredKind(SettlingKind kind)
{
    // The base class needs the kind before the form's constructor body runs, so registration is
    // ensured here. Without it the lookup could find nothing to dereference.
    RegisterReceiptKinds();
    return *documents::FindDocumentKind(SettlingKindCode(kind));
}

} // namespace

void RegisterReceiptKinds()
{
    static const bool registered = [] {
        {
            documents::DocumentWindowKind window;
            const documents::DocumentKind kind = moneyKind(true, window);
            documents::RegisterDocumentKind(kind, window);
        }
        {
            // A fresh settings object, so nothing set for the receipt carries over to the payment.
            documents::DocumentWindowKind window;
            const documents::DocumentKind kind = moneyKind(false, window);
            documents::RegisterDocumentKind(kind, window);
        }
        return true;
    }();
    (void)registered;
}

TSettlingMoneyForm::TSettlingMoneyForm(SettlingKind kind, QWidget *parent)
    : TDocumentForm(registeredKind(kind), parent), m_settling(kind)
{
    const bool receipt = isReceipt(kind);
    setObjectName(Kind().formClass);
    setWindowTitle(Kind().caption);

    // The partner's four balances beside its name.
    std::array<QLineEdit *, 4> boxes{};
    HeaderLayout()->addLayout(CreatePartnerBalanceBoxes(Panel_Header, boxes), 1, 1, 1, 5);
    // The order of the boxes is fixed; ShowPartnerBalances passes them back in the same order.
    Edit_YUSYE = boxes[0];
    Edit_YUFYE = boxes[1];
    Edit_YINSYE = boxes[2];
    Edit_YINFYE = boxes[3];
    Edit_BZ->setToolTip(QStringLiteral("Ctrl+Enter 换行"));

    ShowToolButton(tbCK, false);
    auto addTool = [this](const QString &text, const QString &name) {
        auto *b = new QToolButton(ToolBar2);
        b->setText(text);
        b->setObjectName(name);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        ToolBar2->addWidget(b);
        return b;
    };
    tbAuto = addTool(QStringLiteral("自动分配[&K]"), QStringLiteral("tbAuto"));
    tbRefresh = addTool(QStringLiteral("刷新[&R]"), QStringLiteral("tbRefresh"));
    connect(tbAuto, &QToolButton::clicked, this, &TSettlingMoneyForm::tbAutoClick);
    connect(tbRefresh, &QToolButton::clicked, this, &TSettlingMoneyForm::tbRefreshClick);

    AddLineColumns({{"XH", "序号", 40, false, true},
                    {"DJRQ", "单据日期", 80, false, true},
                    {"DJID", "单据号", 120, false, true},
                    {"ZY", "摘要", 200, false, true},
                    {"YJS", "应结算金额", 90, false, true},
                    {"EJS", "已结算金额", 90, false, true},
                    {"WJS", "未结算金额", 90, false, true},
                    {"XJS", receipt ? "本次收款" : "本次付款", 90, true, true},
                    {"JBRMC", "经办人", 70, false, true},
                    {"ZDR", "制单人", 70, false, true},
                    {"SHR", "审核人", 70, false, true},
                    {"BZ", "备注", 150, false, true}});

    // The footer: the allocated total, the reduction, the amount, the method and the two boxes; the
    // frame's drug totals are not this document's.
    for (int c = 0; c < FooterLayout()->columnCount(); ++c)
        if (QLayoutItem *item = FooterLayout()->itemAtPosition(0, c))
            if (QWidget *w = item->widget())
                w->hide();
    Label_Total = new QLabel(Panel_Footer);
    Label_Total->setObjectName(QStringLiteral("Label_Total"));
    DBEdit_TJE = new QLineEdit(Panel_Footer);
    DBEdit_TJE->setObjectName(QStringLiteral("DBEdit_TJE"));
    DBEdit_ZJE = new QLineEdit(Panel_Footer);
    DBEdit_ZJE->setObjectName(QStringLiteral("DBEdit_ZJE"));
    // Ten characters leave room for 9999999.99 at most when two decimals are typed.
    DBEdit_ZJE->setMaxLength(10);
    CheckBox1 = new QCheckBox(receipt ? QStringLiteral("本款是预收款") : QStringLiteral("本款是预付款"), Panel_Footer);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2 = new QCheckBox(receipt ? QStringLiteral("本款是代收款") : QStringLiteral("本款是代付款"), Panel_Footer);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    // CheckBox2 gets no tag: refreshStates decides on its visibility, and BuildOpenItems ignores
    // it on an approved document.
    for (QWidget *w : {static_cast<QWidget *>(DBEdit_TJE), static_cast<QWidget *>(DBEdit_ZJE),
                       static_cast<QWidget *>(CheckBox1)})
        SetControlTag(w, kHeaderTag);
    FooterLayout()->addWidget(new QLabel(receipt ? QStringLiteral("收款合计：") : QStringLiteral("付款合计："), Panel_Footer),
                              0, 0);
    FooterLayout()->addWidget(Label_Total, 0, 1);
    FooterLayout()->addWidget(new QLabel(QStringLiteral("调减："), Panel_Footer), 0, 2);
    FooterLayout()->addWidget(DBEdit_TJE, 0, 3);
    FooterLayout()->addWidget(new QLabel(receipt ? QStringLiteral("实收金额：") : QStringLiteral("实付金额："), Panel_Footer),
                              0, 4);
    FooterLayout()->addWidget(DBEdit_ZJE, 0, 5);
    FooterLayout()->addWidget(CheckBox1, 1, 2);
    FooterLayout()->addWidget(CheckBox2, 1, 3);
    BindHeaderEdit(DBEdit_TJE, QStringLiteral("TJE"));
    BindHeaderEdit(DBEdit_ZJE, QStringLiteral("ZJE"));
    RegisterHotKeyControl(HotKey::FocusReduction, DBEdit_TJE);
    RegisterHotKeyControl(receipt ? HotKey::FocusAmountReceived : HotKey::FocusAmountPaid, DBEdit_ZJE);
    // The clicked signal comes from the operator and not from setChecked, so restoring a box from
    // the settings or from a stored document does not rebuild the lines.
    connect(CheckBox1, &QCheckBox::clicked, this, &TSettlingMoneyForm::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::clicked, this, &TSettlingMoneyForm::CheckBox2Click);

    // Only an advance has a settlement history: the frame's button runs this form's handler.
    disconnect(btJSLC, nullptr, this, nullptr);
    connect(btJSLC, &QPushButton::clicked, this, &TSettlingMoneyForm::btJSLCClick);

    // Without the right to reduce, the reduction is the form's alone.
    m_mayReduce = !CheckSpecialRight(nullptr, QStringLiteral("JETJ"));
    DBEdit_TJE->setReadOnly(!m_mayReduce);
    if (!m_mayReduce) {
        DBEdit_TJE->setFocusPolicy(Qt::NoFocus);
        DBEdit_TJE->setStyleSheet(QStringLiteral("background-color: lightgray"));
    }
    // The frame starts up last, when the footer, the bound edits and m_mayReduce are ready.
    FormCreate();
}

TSettlingMoneyForm::~TSettlingMoneyForm() = default;

bool TSettlingMoneyForm::Advance() const
{
    // The box, not the header's BJ, is what the form goes by. The two are matched when a document
    // is loaded, when the box is clicked and before a save.
    return CheckBox1->isChecked();
}

void TSettlingMoneyForm::ReadSettings()
{
    if (!FormDM || !FormDM->DefaultIni)
        return;
    // Each kind has its own section and key, and a choice never stored reads as unticked.
    CheckBox2->setChecked(FormDM->DefaultIni->ReadBool(Kind().kind, isReceipt(m_settling) ? QStringLiteral("DSK")
                                                                                           : QStringLiteral("DFK"),
                                                       false));
}

void TSettlingMoneyForm::WriteSettings()
{
    if (!FormDM || !FormDM->DefaultIni)
        return;
    // Only a settings error is swallowed here; any other exception goes on to the caller.
    try {
        FormDM->DefaultIni->WriteBool(Kind().kind, isReceipt(m_settling) ? QStringLiteral("DSK") : QStringLiteral("DFK"),
                                      CheckBox2->isChecked());
    } catch (const ini::IniError &) {
        // A settings file that cannot be written keeps the old choice.
    }
}

QString TSettlingMoneyForm::SettlementMethodSql() const
{
    return QStringLiteral("select * from BM_JSFS where QY_FLAG='T' and LX in (0,1) order by BM");
}

void TSettlingMoneyForm::InstallHeaderFieldHandlers()
{
    TDocumentForm::InstallHeaderFieldHandlers();
    const bool receipt = isReceipt(m_settling);
    // The handlers for ZJE and TJE replace whatever the frame installed, while the one for BMBM
    // further down wraps it.
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("ZJE"))) {
        f->OnSetText = [receipt](db::Field &field, const QString &text) {
            SetDecimalFieldText(field, text, receipt ? QStringLiteral("实收金额") : QStringLiteral("实付金额"));
        };
        f->OnChange = [this](db::Field &) { amountChanged(); };
    }
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("TJE"))) {
        f->OnSetText = [](db::Field &field, const QString &text) {
            SetDecimalFieldText(field, text, QStringLiteral("调减"));
        };
        f->OnChange = [this](db::Field &) { reductionChanged(); };
    }
    // A department chosen lists that department's items.
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("BMBM"))) {
        // Kept by copy and run first, so the items are listed after the frame has reacted to the
        // new department.
        auto frame = f->OnChange;
        f->OnChange = [this, frame](db::Field &field) {
            if (frame)
                frame(field);
            // Emptying the department does not rebuild the list; the items already there stay.
            if (!Audited() && !HeaderText(QStringLiteral("BMBM")).isEmpty())
                BuildOpenItems();
        };
    }
}

void TSettlingMoneyForm::InstallLineFieldHandlers()
{
    TDocumentForm::InstallLineFieldHandlers();
    if (db::Field *f = SQL_MX.FindField(QStringLiteral("XJS"))) {
        const QString label = AllocatedLabel(m_settling);
        f->OnSetText = [label](db::Field &field, const QString &text) { SetDecimalFieldText(field, text, label); };
        f->OnChange = [this](db::Field &) {
            // Listing and automatic allocation write many lines at once and total them afterwards,
            // so their changes are passed over here.
            if (!LineEvents() || m_suspended || Audited())
                return;
            // Set before the recalculation, because WriteHeaderTotals reads the flag and clears
            // it.
            m_allocationEdited = true;
            RecalcTotals();
        };
    }
}

void TSettlingMoneyForm::amountChanged()
{
    if (m_suspended || !HeaderOpen() || Audited())
        return;
    // Writing TJE below would otherwise call reductionChanged, which would write ZJE back. The
    // guard restores the former value on leaving, also after an exception.
    QScopedValueRollback<bool> hold(m_suspended, true);
    const double amount = FieldNumber(SQL_ZB, "ZJE");
    // The first settlement row carries the whole amount, so it follows each change of ZJE.
    if (SQL_JS.Active() && !SQL_JS.IsEmpty()) {
        SQL_JS.First();
        SQL_JS.Edit();
        SQL_JS.FieldByName(QStringLiteral("JSJE")).SetAsFloat(amount);
        SQL_JS.Post();
    }
    // An advance settles no items, so all of it is still open: 500.00 gives WJS 500.00 and an
    // empty EJS.
    if (Advance()) {
        SQL_ZB.FieldByName(QStringLiteral("EJS")).Clear();
        SQL_ZB.FieldByName(QStringLiteral("WJS")).SetAsFloat(amount);
    } else if (cents(m_totals.total()) > 0 && m_mayReduce) {
        // The reduction is what the allocation exceeds the amount by. With 1000.00 allocated,
        // typing 950.00 gives 50.00 and typing 1050.00 gives -50.00. If the allocated total is
        // zero or negative, TJE stays as it was.
        SQL_ZB.FieldByName(QStringLiteral("TJE")).SetAsFloat(RoundMoney(QString(), m_totals.total() - amount));
    }
    RefreshHeaderControls();
}

void TSettlingMoneyForm::reductionChanged()
{
    if (m_suspended || !HeaderOpen() || Audited() || Advance())
        return;
    QScopedValueRollback<bool> hold(m_suspended, true);
    // The counterpart of amountChanged: with 1000.00 allocated, a reduction of 30.00 gives ZJE
    // 970.00. An advance has returned above, as it has no allocation to reduce.
    SQL_ZB.FieldByName(QStringLiteral("ZJE"))
        .SetAsFloat(RoundMoney(QString(), m_totals.total() - FieldNumber(SQL_ZB, "TJE")));
    RefreshHeaderControls();
}

void TSettlingMoneyForm::PartnerApplied()
{
    BuildOpenItems();
}

// No partner, no open items: the previous partner's leave the grid.
void TSettlingMoneyForm::PartnerCleared()
{
    BuildOpenItems();
}

void TSettlingMoneyForm::ShowPartnerBalances()
{
    // The qualifier is needed: inside the class the plain name finds this method and hides the
    // namespace function.
    settlement::ShowPartnerBalances({Edit_YUSYE, Edit_YUFYE, Edit_YINSYE, Edit_YINFYE}, &SQL_BM_WLDW);
}

void TSettlingMoneyForm::DocumentClosed()
{
    // Reset here so the next document does not start with the totals or the edit mark of this one.
    m_totals = {};
    m_allocationEdited = false;
    if (Label_Total)
        Label_Total->clear();
    if (ui::DataGridColumn *c = DBGridEh1 ? DBGridEh1->columnByField(QStringLiteral("XJS")) : nullptr)
        c->setFooter(ui::FooterKind::Text, QString());
    ShowPartnerBalances();
}

void TSettlingMoneyForm::DocumentLoaded()
{
    if (IsNewDocument()) {
        // A new document keeps the advance box as the previous one left it.
        SetTextIfDifferent(SQL_ZB, QStringLiteral("BJ"), Advance() ? QStringLiteral("T") : QStringLiteral("F"));
        SetTextIfDifferent(SQL_ZB, QStringLiteral("ZY"), QString());
        SetTextIfDifferent(SQL_ZB, QStringLiteral("BZ"), QString());
        // A new document may already name a settlement method; its settlement row is then filled
        // at once instead of waiting for a change.
        if (!HeaderText(QStringLiteral("JSFSBM")).isEmpty())
            SettlementMethodChanged();
    } else {
        // Advance() reads the box, so it has to show the stored BJ before refreshStates runs. The
        // blocker keeps this from being announced as a change.
        const QSignalBlocker blocker(CheckBox1);
        CheckBox1->setChecked(HeaderText(QStringLiteral("BJ")) == QLatin1String("T"));
    }
    showTotals();
    refreshStates();
}

void TSettlingMoneyForm::refreshStates()
{
    const bool audited = Audited();
    // The reduction can be typed only with the right to it and outside an advance. CheckBox1Click
    // sets the same condition itself because it does not come through here.
    DBEdit_TJE->setReadOnly(!m_mayReduce || Advance());
    // The payment shows its box for other departments only while it can be changed.
    if (!isReceipt(m_settling))
        CheckBox2->setVisible(!audited);
}

void TSettlingMoneyForm::SettlementMethodChanged()
{
    TDocumentForm::SettlementMethodChanged();
    fillSettlementRow();
}

void TSettlingMoneyForm::fillSettlementRow()
{
    // The lookup stands last in the test because it also moves SQL_BM_JSFS to the method's row,
    // from which the columns below are copied. A code that is not in the list leaves the
    // settlement row unchanged.
    const QString code = HeaderText(QStringLiteral("JSFSBM"));
    if (!HeaderOpen() || Audited() || code.isEmpty() || !SQL_JS.Active() || !SQL_BM_JSFS.Active()
        || !SQL_BM_JSFS.Locate(QStringLiteral("BM"), {code}))
        return;
    // The form keeps a single settlement row, numbered 1: an existing first row is overwritten
    // rather than a second one added.
    if (SQL_JS.IsEmpty())
        SQL_JS.Append();
    else {
        SQL_JS.First();
        SQL_JS.Edit();
    }
    SQL_JS.FieldByName(QStringLiteral("ID")).SetAsString(HeaderText(QStringLiteral("ID")));
    SQL_JS.FieldByName(QStringLiteral("XH")).SetAsInteger(1);
    SQL_JS.FieldByName(QStringLiteral("BM")).SetAsString(code);
    // Columns the settlement table lacks are skipped.
    for (const char *column : {"MC", "KM1BM", "KM2BM", "KM3BM", "KMBM", "KMQC"})
        if (db::Field *f = SQL_JS.FindField(QLatin1String(column)))
            f->SetAsString(FieldText(SQL_BM_JSFS, column));
    SQL_JS.FieldByName(QStringLiteral("JSJE")).SetAsFloat(FieldNumber(SQL_ZB, "ZJE"));
    SQL_JS.Post();
}

void TSettlingMoneyForm::LineDeleting()
{
    // A line the operator drops changes the allocation; the listing's own deletes run quiet.
    if (LineEvents())
        m_allocationEdited = true;
}

void TSettlingMoneyForm::WriteHeaderTotals(const documents::DocumentLineSums &)
{
    // The header fields written during the totals have change handlers; while this holds, they do
    // not recompute ZJE and TJE.
    QScopedValueRollback<bool> hold(m_suspended, true);
    // The mark is taken and cleared at once, so one edit counts for one recalculation.
    const bool edited = m_allocationEdited;
    m_allocationEdited = false;
    if (Audited()) {
        // The posted amounts of an approved document stay as stored; the lines are summed for
        // display only.
        m_totals = SumGroups(m_settling, SQL_MX);
    } else {
        // The fresh sums are compared with the header in whole cents. An empty YSE also counts as
        // a difference, so a header that has never been totalled gets its figures even when the
        // sums are 0.00.
        const GroupTotals sums = SumGroups(m_settling, SQL_MX);
        const bool receipt = isReceipt(m_settling);
        // The groups change places with the kind. A payment with 800.00 in group1 and 200.00 in
        // group2 gives YSE 200.00 and YFE 800.00; a receipt with the same groups gives 800.00 and
        // 200.00.
        const double yse = RoundMoney(receipt ? QStringLiteral("应收额") : QStringLiteral("预收额"),
                                      receipt ? sums.group1 : sums.group2);
        const double yfe = RoundMoney(receipt ? QStringLiteral("预付额") : QStringLiteral("应付额"),
                                      receipt ? sums.group2 : sums.group1);
        // A stored document loaded as it was leaves its header unmodified.
        if (edited || cents(yse) != cents(FieldNumber(SQL_ZB, "YSE")) || cents(yfe) != cents(FieldNumber(SQL_ZB, "YFE"))
            || SQL_ZB.FieldByName(QStringLiteral("YSE")).IsNull())
            m_totals = WriteGroupTotals(m_settling, SQL_ZB, SQL_MX, edited);
        else
            m_totals = sums;
    }
    showTotals();
}

void TSettlingMoneyForm::showTotals()
{
    // Formatted once and used for both the label and the XJS footer, so the two cannot show
    // different totals. Trimming removes the padding to width 12.
    const QString total = FormatNumber(12, 2, false, m_totals.total()).trimmed();
    Label_Total->setText(total);
    ui::DataGrid::LayoutUpdate update(*DBGridEh1);
    if (ui::DataGridColumn *c = DBGridEh1->columnByField(QStringLiteral("DJID")))
        c->setFooter(ui::FooterKind::Text, QStringLiteral("合 计"));
    if (ui::DataGridColumn *c = DBGridEh1->columnByField(QStringLiteral("XJS")))
        c->setFooter(ui::FooterKind::Text, total);
}

void TSettlingMoneyForm::BuildOpenItems()
{
    // This test protects approved documents for the callers too: CheckBox2Click and the partner
    // handlers do not check the state themselves.
    if (!HeaderOpen() || Audited())
        return;
    OpenItemQuery query;
    query.kind = m_settling;
    query.number = HeaderText(QStringLiteral("ID"));
    query.partner = HeaderText(QStringLiteral("DWBM"));
    query.department = HeaderText(QStringLiteral("BMBM"));
    // The box widens the listing beyond the chosen department, which is passed along in either
    // case.
    query.allDepartments = CheckBox2->isChecked();
    query.advance = Advance();
    query.windowStart = OpenItemWindowStart(Connection(), DateTimePicker_RQ->date());
    try {
        GenerateLines([&] {
            // With line events paused, the rows being written do not each start a recalculation;
            // one follows at the end.
            documents::LineEventsPaused quiet(Engine());
            settlement::BuildOpenItems(Connection(), query, SQL_MX);
        });
    } catch (const std::exception &e) {
        // After a failure the method goes on, so the totals match whatever lines the grid then
        // holds.
        documents::WarnUser(this, documents::ReasonOf(e));
    }
    SQL_MX.First();
    // Cleared before the recalculation, since a fresh listing is not an edit by the operator. The
    // header is then rewritten only where its figures differ or are empty.
    m_allocationEdited = false;
    RecalcTotals();
}

void TSettlingMoneyForm::tbAutoClick()
{
    // An advance has no open items to spread the amount over.
    if (!HeaderOpen() || Audited() || Advance())
        return;
    {
        // The allocation works on header and lines together; handlers running halfway would
        // calculate from a partly spread amount.
        QScopedValueRollback<bool> hold(m_suspended, true);
        documents::LineEventsPaused quiet(Engine());
        AutoAllocate(m_settling, SQL_ZB, SQL_MX);
    }
    SQL_MX.First();
    // The quiet allocation left m_totals behind, and the next typed amount or reduction is worked
    // out from it, so the sums are taken here directly.
    m_totals = SumGroups(m_settling, SQL_MX);
    showTotals();
    RefreshHeaderControls();
}

void TSettlingMoneyForm::tbRefreshClick()
{
    if (HeaderOpen() && !Audited() && !Advance())
        BuildOpenItems();
}

void TSettlingMoneyForm::CheckBox1Click()
{
    const bool advance = CheckBox1->isChecked();
    // Stands before the test for an open document, so the edit follows the box even when none is
    // open.
    DBEdit_TJE->setReadOnly(advance || !m_mayReduce);
    if (!HeaderOpen() || Audited())
        return;
    const bool receipt = isReceipt(m_settling);
    {
        // Clearing TJE would otherwise reach reductionChanged, which could replace the typed ZJE
        // with the allocated total.
        QScopedValueRollback<bool> hold(m_suspended, true);
        SetTextIfDifferent(SQL_ZB, QStringLiteral("BJ"), advance ? QStringLiteral("T") : QStringLiteral("F"));
        SQL_ZB.FieldByName(QStringLiteral("EJS")).Clear();
        if (advance) {
            SQL_ZB.FieldByName(QStringLiteral("TJE")).Clear();
            // The full amount of an advance is still to be settled; ZJE itself is not touched by
            // the switch.
            SQL_ZB.FieldByName(QStringLiteral("WJS")).SetAsFloat(FieldNumber(SQL_ZB, "ZJE"));
            SQL_ZB.FieldByName(QStringLiteral("ZY")).SetAsString(receipt ? QStringLiteral("预收货款")
                                                                          : QStringLiteral("预付货款"));
        } else {
            SQL_ZB.FieldByName(QStringLiteral("WJS")).Clear();
            SQL_ZB.FieldByName(QStringLiteral("ZY")).SetAsString(receipt ? QStringLiteral("收货款")
                                                                          : QStringLiteral("付货款"));
        }
    }
    // Runs after the block, when the handlers are active again, and lists by the new state of the
    // box.
    BuildOpenItems();
    RefreshHeaderControls();
}

void TSettlingMoneyForm::CheckBox2Click()
{
    if (HeaderOpen())
        BuildOpenItems();
}

void TSettlingMoneyForm::btJSLCClick()
{
    // Goes by the document's BJ rather than by the box, and leaves quietly unless the document is
    // an approved advance.
    if (!HeaderOpen() || !Audited() || HeaderText(QStringLiteral("BJ")) != QLatin1String("T"))
        return;
    // The try covers building the dialog as well as running it, so a failure in either appears as
    // a warning.
    try {
        forms::TFormCX_JSLC dialog(this, Kind().kind, SQL_ZB);
        ui::runModal(dialog);
    } catch (const std::exception &e) {
        documents::WarnUser(this, documents::ReasonOf(e));
    }
}

Outcome TSettlingMoneyForm::SaveDocument(SaveMode mode)
{
    if (!HeaderOpen())
        return Outcome::aborted();
    // An approved document's amounts are posted and may have been settled since (an advance's
    // EJS/WJS): printing or exporting it stores nothing again.
    if (Audited())
        return {};
    // Dropping unallocated lines keeps the amounts as typed.
    documents::LineEventsPaused quiet(Engine());
    // Both guards last until the method returns, so the frame's save also runs without these
    // handlers.
    QScopedValueRollback<bool> hold(m_suspended, true);
    // Written before the save, so the stored mark agrees with the box the form has gone by.
    SetTextIfDifferent(SQL_ZB, QStringLiteral("BJ"), Advance() ? QStringLiteral("T") : QStringLiteral("F"));
    // A document whose method was never changed in this window may have no settlement row yet; it
    // is added before the save.
    if (SQL_JS.Active() && SQL_JS.IsEmpty())
        fillSettlementRow();
    const Outcome outcome = TDocumentForm::SaveDocument(mode);
    if (!outcome.done())
        return outcome;
    // Events were paused while the save dropped lines, so the totals are summed again. A failed
    // save returns before this and keeps the earlier ones.
    m_totals = SumGroups(m_settling, SQL_MX);
    showTotals();
    return outcome;
}

void TSettlingMoneyForm::FillPostingInput(documents::PostingInput &input, AuditDirection)
{
    // The form stores this choice in the settings file and not in the header, so posting has to be
    // given it separately.
    input.part<SettlingPostingInput>().allDepartments = CheckBox2->isChecked();
}

Outcome TSettlingMoneyForm::PostDocument(AuditDirection direction, const documents::PostingInput &input)
{
    // Taken before posting, so the same document can be opened again whatever happens to the open
    // copy.
    const QString number = HeaderText(QStringLiteral("ID"));
    const Outcome outcome = TDocumentForm::PostDocument(direction, input);
    // The open copy follows the stored one, also when another user changed it meanwhile.
    if (outcome.done() || outcome.status == Outcome::Status::StateChanged) {
        Engine().open(number);
        // Reopening replaces the lines, so m_totals and the footer have to be built anew.
        RecalcTotals();
    }
    // The posting's own outcome is returned, so the caller still learns of a changed state
    // although the copy has been refreshed.
    return outcome;
}

void TSettlingMoneyForm::AfterAudit(AuditDirection direction, bool done)
{
    // Done even when the posting failed, because PostDocument may have reopened a copy whose
    // approval state differs.
    refreshStates();
    // The cancelled receipt's lines give way to the partner's items as they now stand.
    if (done && direction == AuditDirection::Cancel && !Advance())
        BuildOpenItems();
}

bool TSettlingMoneyForm::HandleHotKey(int command)
{
    if (command == HotKey::FocusDrugColumn) {
        // On a closed or approved document there is nothing to allocate, and the key is reported
        // as not handled.
        if (!HeaderOpen() || Audited())
            return false;
        DBGridEh1->setFocus();
        FocusLineColumn(QStringLiteral("XJS"));
        return true;
    }
    return false;
}

double TSettlingMoneyForm::PrintAmount() const
{
    // Prints the amount after the reduction, not the allocated total: 1000.00 allocated less 50.00
    // prints 950.00.
    return FieldNumber(SQL_ZB, "ZJE");
}

QString TSettlingMoneyForm::PrintTitle() const
{
    return Kind().caption;
}

// The two subclasses only fix the kind, giving ShowForm and make_unique a class for each window;
// the behaviour is in the base.
TFormJS_SKD::TFormJS_SKD(QWidget *parent) : TSettlingMoneyForm(SettlingKind::Receipt, parent) {}

TFormJS_FKD::TFormJS_FKD(QWidget *parent) : TSettlingMoneyForm(SettlingKind::Payment, parent) {}

} // namespace lumora::settlement
