/*
 * Runs the window for entering vouchers and its modal variant, which opens one voucher by number.
 * Both rest on TDocumentForm, with the header in SQL_ZB and the lines in SQL_MX. Handlers on the
 * line fields turn a typed summary or account code into stored values, by lookup or by picker, and
 * writes made by the form itself are bracketed with LineEventsPaused. Changed amounts refresh the
 * debit and credit footers unless m_recompute is off. The main window also has a template tree,
 * from which a template can replace all lines of the open voucher.
 */
#include "accounting/voucher_form.h"

#include "accounting/summaries.h"
#include "accounting/templates.h"
#include "accounting/voucher_kind.h"
#include "accounting/vouchers.h"
#include "core/dm.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/pickers/pickers.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "forms/documents/modal_host.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QSqlQuery>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumora::accounting {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

const QString kCaption = QStringLiteral("提示：");
const QString kTemplateRoot = QStringLiteral("*");
const QString kAddTemplate = QStringLiteral("AddNewCode");
const QString kRefreshTree = QStringLiteral("RefreshTreeView");

DocumentKind formKind(bool dialog)
{
    // This is a copy, so the dialog's caption does not reach the shared kind.
    DocumentKind k = VoucherKind();
    if (dialog)
        k.caption = QStringLiteral("登记记帐凭证(单)");
    return k;
}

DocumentWindowKind formWindow(bool dialog)
{
    VoucherKind();
    DocumentWindowKind w = WindowKindOf(kVoucherKind);
    // Replaces the command list in this local copy; the kind found by WindowKindOf stays as it
    // was.
    w.hotKeys.commands = {HotKey::FocusNumber,  HotKey::PrintFormatSetup, HotKey::PriorDocument, HotKey::NextDocument,
                          HotKey::FocusDate,    HotKey::FocusVoucherWord, HotKey::FocusAttachments,
                          HotKey::FocusDrugColumn, HotKey::PickSummary, HotKey::PickAccount, HotKey::Audit,
                          HotKey::DeleteLine};
    w.modal = dialog;
    return w;
}

// The item column of an auxiliary kind.
QString itemColumn(const QString &auxKind)
{
    if (auxKind == QLatin1String("DW"))
        return QStringLiteral("DWBM");
    if (auxKind == QLatin1String("BM"))
        return QStringLiteral("BMBM");
    if (auxKind == QLatin1String("YG"))
        return QStringLiteral("YGBM");
    // Empty means that the account has no auxiliary item, and applyAccount then skips the item
    // picker.
    return {};
}

// Reads the rows by index through a const dataset, so the current line does not move while the
// user is editing it. The sum is not rounded; callers that compare it have to round first.
double columnSum(const db::Dataset &lines, const char *column)
{
    double sum = 0;
    // The grid can ask for totals while no voucher is open, and a closed dataset counts as 0.
    if (!lines.Active())
        return sum;
    const db::Field &f = lines.FieldByName(QLatin1String(column));
    for (int row = 0; row < lines.RecordCount(); ++row)
        sum += db::convert::toFloat(lines.ValueAt(row, f));
    return sum;
}

} // namespace

TFormZW_Jzpz::TFormZW_Jzpz(QWidget *parent) : TFormZW_Jzpz(parent, false) {}

// The dialog flag selects caption, window kind, object name and the refusal used for a missing
// voucher word, and it decides in build() whether there is a template tree.
TFormZW_Jzpz::TFormZW_Jzpz(QWidget *parent, bool dialog)
    : TDocumentForm(formKind(dialog), formWindow(dialog), parent,
                    MakeVoucherHooks(dialog ? VoucherWordRefusal::NotFilled : VoucherWordRefusal::Required)),
      m_dialog(dialog)
{
    setObjectName(dialog ? QStringLiteral("FormZW_JzpzShow") : QStringLiteral("FormZW_Jzpz"));
    setWindowTitle(Kind().caption);
    // build() has to come first, since later steps look up the controls and grid columns it makes.
    // The tree is filled last, and only where build() made one.
    build();
    FormCreate();
    if (tv_mb)
        BuildTemplateTree();
}

TFormZW_Jzpz::~TFormZW_Jzpz() = default;

void TFormZW_Jzpz::build()
{
    // The frame's label is found by its text. If that text is ever changed in the frame, this loop
    // silently renames nothing.
    for (QLabel *label : ToolBar1->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("单号："))
            label->setText(QStringLiteral("凭证编号："));
    Edit_ID->setMaxLength(20);

    // The header is the voucher word and the attachments; nothing of the frame's own section.
    for (QWidget *w : Panel_Header->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        w->setVisible(false);
    // Created after the loop that hides the frame's own header controls. Moved above it, these two
    // inputs would be hidden as well.
    DBComboBox_PZZ = new QComboBox(Panel_Header);
    DBComboBox_PZZ->setObjectName(QStringLiteral("DBComboBox_PZZ"));
    DBComboBox_PZZ->setEditable(true);
    DBComboBox_PZZ->addItems({QStringLiteral("记"), QStringLiteral("收"), QStringLiteral("付"), QStringLiteral("转")});
    // Wide enough for a typed word such as the generated vouchers' "记帐".
    DBComboBox_PZZ->setMinimumContentsLength(4);
    DBComboBox_PZZ->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    DBEdit_FJS = new QLineEdit(Panel_Header);
    DBEdit_FJS->setObjectName(QStringLiteral("DBEdit_FJS"));
    for (QWidget *w : {static_cast<QWidget *>(DBComboBox_PZZ), static_cast<QWidget *>(DBEdit_FJS)})
        SetControlTag(w, 9);
    HeaderLayout()->addWidget(new QLabel(QStringLiteral("凭证字："), Panel_Header), 1, 0);
    HeaderLayout()->addWidget(DBComboBox_PZZ, 1, 1);
    HeaderLayout()->addWidget(new QLabel(QStringLiteral("附件数量(张)："), Panel_Header), 1, 2);
    HeaderLayout()->addWidget(DBEdit_FJS, 1, 3);
    HeaderLayout()->setColumnStretch(4, 1);
    BindHeaderChoice(DBComboBox_PZZ, QStringLiteral("PZZ"));
    BindHeaderEdit(DBEdit_FJS, QStringLiteral("FJS"));
    RegisterHotKeyControl(HotKey::FocusDate, DateTimePicker_RQ);
    RegisterHotKeyControl(HotKey::FocusVoucherWord, DBComboBox_PZZ);
    RegisterHotKeyControl(HotKey::FocusAttachments, DBEdit_FJS);

    for (QToolButton *b : {tbSZBL, tbImport, tbCK})
        ShowToolButton(b, false);

    // KMQC differs in its fourth value from the other columns: it is not typed, applyAccount
    // writes it together with the code.
    AddLineColumns({
        {"ZY", "摘要", 200, true, true},
        {"KMBM", "科目编码", 110, true, true},
        {"KMQC", "科目全称", 260, false, true},
        {"JFJE", "借方金额", 100, true, true},
        {"DFJE", "贷方金额", 100, true, true},
    });
    DBGridEh1->setToolTip(QString());
    // The buttons of these two columns arrive in GridEditButtonClicked, which opens the matching
    // picker.
    for (const char *column : {"ZY", "KMBM"})
        DBGridEh1->columnByField(QLatin1String(column))->setAlwaysShowEditButton(true);
    DBGridEh1->columnByField(QStringLiteral("ZY"))->setFooter(ui::FooterKind::Text, QStringLiteral("合  计"));
    for (const char *column : {"JFJE", "DFJE"}) {
        ui::DataGridColumn *c = DBGridEh1->columnByField(QLatin1String(column));
        c->setDisplayFormat(QStringLiteral("0.00"));
        // A text footer is not added up by the grid. refreshTotals writes the sum into it.
        c->setFooter(ui::FooterKind::Text);
    }
    connect(DBGridEh1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                if (!previous.isValid() || previous.column() == current.column() || previous.row() != current.row())
                    return;
                // The current cell also moves when code changes the lines. Without keyboard focus
                // inside the grid the move is not the user's, and a picker must not pop up.
                QWidget *focus = QApplication::focusWidget();
                if (!focus || (focus != DBGridEh1 && !DBGridEh1->isAncestorOf(focus)))
                    return;
                // The field names are compared in capitals further on, so the name is brought to
                // that form here.
                const QString field = DBGridEh1->column(previous.column()).fieldName().toUpper();
                RunGuarded(this, [&] { DBGridEh1ColExit(field); });
            });

    // The voucher is itself what the document windows' voucher button opens.
    btDYPZ->setVisible(false);
    btPriorPZ = new QPushButton(QStringLiteral("前翻(Ctrl+↑)"), Panel_Footer);
    btNextPZ = new QPushButton(QStringLiteral("后翻(Ctrl+↓)"), Panel_Footer);
    btBalance = new QPushButton(QStringLiteral("自动找平(&B)"), Panel_Footer);
    btPriorPZ->setObjectName(QStringLiteral("btPrior"));
    btNextPZ->setObjectName(QStringLiteral("btNext"));
    btBalance->setObjectName(QStringLiteral("btBalance"));
    auto *row = new QHBoxLayout;
    for (QPushButton *b : {btPriorPZ, btNextPZ, btBalance})
        row->addWidget(b);
    row->addStretch();
    FooterLayout()->addLayout(row, 3, 0, 1, 8);
    connect(btPriorPZ, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btPriorClick(); }); });
    connect(btNextPZ, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btNextClick(); }); });
    connect(btBalance, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btBalanceClick(); }); });
    auto *prior = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up), this);
    auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down), this);
    // With this context the keys also work while a child such as the grid has the focus, but not
    // from another window.
    for (QShortcut *s : {prior, next})
        s->setContext(Qt::WidgetWithChildrenShortcut);
    connect(prior, &QShortcut::activated, this, [this] { RunGuarded(this, [this] { btPriorClick(); }); });
    connect(next, &QShortcut::activated, this, [this] { RunGuarded(this, [this] { btNextClick(); }); });

    // The dialog stops here and has no tv_mb, so code that uses the tree checks the pointer first.
    if (m_dialog)
        return;
    // The template tree left of the lines.
    tv_mb = new QTreeWidget(this);
    tv_mb->setObjectName(QStringLiteral("tv_mb"));
    tv_mb->setHeaderHidden(true);
    tv_mb->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(tv_mb, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *node) { RunGuarded(this, [&] { tv_mbClick(node); }); });
    auto *frame = qobject_cast<QVBoxLayout *>(layout());
    // The position has to be read before the grid is taken out, so that the splitter can go back
    // to the same place between the frame's other parts.
    const int at = frame->indexOf(DBGridEh1);
    frame->removeWidget(DBGridEh1);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(tv_mb);
    splitter->addWidget(DBGridEh1);
    // Extra width goes to the grid at index 1, and the tree keeps its own.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({160, 640});
    frame->insertWidget(at, splitter, 1);
}

// Puts the number into the field and sets the tag, but does not load the voucher itself, unlike
// CreateForVoucher, which calls Edit_IDExit. The owner argument is not used.
TFormZW_Jzpz *TFormZW_Jzpz::CreateForDocument(QWidget *, const QString &number)
{
    TFormZW_Jzpz *form = ShowForm<TFormZW_Jzpz>();
    form->Edit_ID->setText(number);
    form->Edit_ID->setProperty("tag", 1);
    return form;
}

// ---- field events ---------------------------------------------------------------------------

void TFormZW_Jzpz::InstallHeaderFieldHandlers()
{
    TDocumentForm::InstallHeaderFieldHandlers();
    // FindField may return null, and then the header simply gets no handler. Typed text goes
    // through the integer check, which names the field in its message.
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("FJS")))
        f->OnSetText = [](db::Field &field, const QString &text) {
            SetIntegerFieldText(field, text, QStringLiteral("附件数量"));
        };
}

void TFormZW_Jzpz::InstallLineFieldHandlers()
{
    TDocumentForm::InstallLineFieldHandlers();
    db::Field &summary = SQL_MX.FieldByName(QStringLiteral("ZY"));
    // Typed text is looked up first. While line events are paused the text comes from code and is
    // stored as it is.
    summary.OnSetText = [this](db::Field &field, const QString &text) {
        if (LineEvents())
            typedSummary(text);
        else
            field.SetAsString(text);
    };
    // Remembers the summary for LineAdded, whether it was typed or chosen from the list.
    summary.OnChange = [this](db::Field &field) { m_lastSummary = field.AsString(); };
    SQL_MX.FieldByName(QStringLiteral("KMBM")).OnSetText = [this](db::Field &field, const QString &text) {
        if (LineEvents())
            typedAccount(text.trimmed());
        else
            field.SetAsString(text);
    };
    // ApplyTemplate turns m_recompute off while it fills many lines, since every single amount
    // would otherwise add up all lines again.
    for (const char *column : {"JFJE", "DFJE"})
        SQL_MX.FieldByName(QLatin1String(column)).OnChange = [this](db::Field &) {
            if (m_recompute)
                refreshTotals();
        };
}

void TFormZW_Jzpz::DocumentClosed()
{
    // The next voucher must not start with the summary of this one.
    m_lastSummary.clear();
    // Without a text argument the footer is blank, so no totals remain from the closed voucher.
    for (const char *column : {"JFJE", "DFJE"})
        DBGridEh1->columnByField(QLatin1String(column))->setFooter(ui::FooterKind::Text);
}

void TFormZW_Jzpz::DocumentLoaded()
{
    // A new voucher gets its word, one attachment and the origin of hand-made vouchers. Events are
    // paused, because these defaults are not input by the user.
    if (IsNewDocument()) {
        LineEventsPaused quiet(Engine());
        SetFieldText(SQL_ZB, "PZZ", QStringLiteral("记帐"));
        SQL_ZB.FieldByName(QStringLiteral("FJS")).SetAsInteger(1);
        SetFieldText(SQL_ZB, "DJLX", QLatin1String(kHandOrigin));
        SQL_ZB.Post();
        // The values were written to the dataset and not through the controls, so the controls are
        // brought up to date afterwards.
        RefreshHeaderControls();
    }
    refreshTotals();
}

void TFormZW_Jzpz::LineAdded()
{
    // Lines of one voucher usually share their summary, so a new line takes over the last one.
    // Nothing is set before a first summary is known.
    if (!m_lastSummary.isEmpty())
        SQL_MX.FieldByName(QStringLiteral("ZY")).SetAsString(m_lastSummary);
}

// An unrounded sum over all lines, computed anew on every call; btBalanceClick rounds the
// difference before it compares.
double TFormZW_Jzpz::DebitTotal() const
{
    return columnSum(SQL_MX, "JFJE");
}

double TFormZW_Jzpz::CreditTotal() const
{
    return columnSum(SQL_MX, "DFJE");
}

void TFormZW_Jzpz::refreshTotals()
{
    if (!SQL_MX.Active())
        return;
    // Lives until the end of the method, so both footers change within one layout update.
    ui::DataGrid::LayoutUpdate update(*DBGridEh1);
    DBGridEh1->columnByField(QStringLiteral("JFJE"))->setFooter(ui::FooterKind::Text, FormatNumber(12, 2, false, DebitTotal()));
    DBGridEh1->columnByField(QStringLiteral("DFJE"))->setFooter(ui::FooterKind::Text, FormatNumber(12, 2, false, CreditTotal()));
}

void TFormZW_Jzpz::typedSummary(const QString &text)
{
    QString summary;
    // If the lookup gives no summary, the field keeps the value it had and the typed text is
    // dropped.
    if (LookUpSummary(Connection(), text, summary))
        SQL_MX.FieldByName(QStringLiteral("ZY")).SetAsString(summary);
}

void TFormZW_Jzpz::typedAccount(const QString &code)
{
    // An emptied cell leaves the line's account as it was; no picker opens from here.
    if (code.isEmpty())
        return;
    QSqlQuery q = Connection().query(QStringLiteral("select ID,QC,FZ_DW,FZ_BM,FZ_YG from BM_KM where BM=?"), {code});
    QStringList id, fullName, aux;
    // Two rows are enough to know that a code is ambiguous, so reading stops there. Exactly one
    // match is applied, while none or several lead to the account picker.
    while (q.next() && id.size() < 2) {
        id << db::convert::toText(q.value(0));
        fullName << db::convert::toText(q.value(1));
        QString kind;
        const char *kinds[] = {"DW", "BM", "YG"};
        // A later flag overrides an earlier one, so an account flagged for both DW and YG is
        // treated as YG.
        for (int i = 0; i < 3; ++i)
            if (db::convert::toText(q.value(2 + i)).startsWith(QLatin1Char('T'), Qt::CaseInsensitive))
                kind = QLatin1String(kinds[i]);
        aux << kind;
    }
    if (id.size() == 1)
        applyAccount(id.first().split(QLatin1Char(',')), fullName.first(), aux.first());
    else
        ChooseLineAccount();
}

// Writes a chosen account to the current line. path holds the codes from the top level down: 5502
// and 550201 fill KM1BM and KM2BM, and the last one is the account itself. If the account calls
// for an auxiliary item, the item's code is appended to the account code and its name to the full
// name.
void TFormZW_Jzpz::applyAccount(const QStringList &path, const QString &fullName, const QString &auxKind)
{
    if (path.isEmpty())
        return;
    LineEventsPaused quiet(Engine());
    db::Dataset &l = SQL_MX;
    // A line in Browse state can't be written. One that was just appended is already open for
    // input and must not be switched to Edit.
    if (l.State() == db::DatasetState::Browse)
        l.Edit();
    const char *levels[] = {"KM1BM", "KM2BM", "KM3BM"};
    // Levels beyond the path are emptied. Otherwise a change from a third-level account to a
    // first-level one would leave the old lower codes in the line.
    for (int i = 0; i < 3; ++i)
        SetFieldIfDifferent(l, levels[i], i < path.size() ? path[i] : QString());
    const QString account = path.last();
    const QString item = itemColumn(auxKind);
    QString code, name;
    if (!item.isEmpty()) {
        // The line's present item is offered as the starting choice, so it has to be read before
        // the item columns are cleared below.
        code = FieldText(l, item);
        // A cancelled choice empties the code, and the line then gets the account without an item.
        if (!ChooseAuxAccounting(code, name, auxKind, code))
            code.clear();
    }
    // All three are cleared, because the former account may have had an item of another kind.
    for (const char *column : {"DWBM", "BMBM", "YGBM"})
        SetFieldIfDifferent(l, column, QString());
    if (code.isEmpty()) {
        SetFieldIfDifferent(l, "KMQC", fullName);
        SetFieldIfDifferent(l, "KMBM", account);
        return;
    }
    // The item is one level below the account; a third-level account keeps its own code there.
    SetFieldIfDifferent(l, "KMQC", fullName + QStringLiteral(" - ") + name + QLatin1Char('(') + code + QLatin1Char(')'));
    // With the path 1131 and the item G01, KM2BM becomes 1131G01. At three levels there is no
    // further column, and levels[3] would lie outside the array.
    if (path.size() < 3)
        SetFieldIfDifferent(l, levels[path.size()], account + code);
    // KMBM takes the item in every case, also for a third-level account whose level columns stay
    // unchanged.
    SetFieldIfDifferent(l, "KMBM", account + code);
    SetFieldIfDifferent(l, item.toLatin1().constData(), code);
}

// ---- pickers ----------------------------------------------------------------------------------

void TFormZW_Jzpz::DBGridEh1Columns0EditButtonClick()
{
    // Needs an existing line, unlike ChooseLineAccount, which adds one when the voucher is empty.
    if (!openUnaudited() || !SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    QString code, name;
    // Both code and name come back, but the line stores only the name, as its summary text.
    if (ChooseCode(code, name, QStringLiteral("摘要"), QStringLiteral("BM_ZY"), QString())) {
        LineEventsPaused quiet(Engine());
        SQL_MX.FieldByName(QStringLiteral("ZY")).SetAsString(name);
    }
}

void TFormZW_Jzpz::ChooseLineAccount()
{
    if (!openUnaudited() || !SQL_MX.Active())
        return;
    QStringList path;
    QString fullName, auxKind;
    if (!ChooseAccountPath(QStringLiteral("1"), path, fullName, auxKind))
        return;
    // Added after the choice was made, so a cancelled picker leaves no blank line behind.
    if (SQL_MX.IsEmpty())
        SQL_MX.Append();
    applyAccount(path, fullName, auxKind);
}

void TFormZW_Jzpz::GridEditButtonClicked(const QString &field)
{
    if (field == QLatin1String("ZY"))
        DBGridEh1Columns0EditButtonClick();
    else if (field == QLatin1String("KMBM"))
        ChooseLineAccount();
}

// Leaving an empty summary or account cell opens its picker, and a filled cell is left alone.
// Closed or audited vouchers and vouchers without lines are passed over.
void TFormZW_Jzpz::DBGridEh1ColExit(const QString &field)
{
    if (!openUnaudited() || !SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    if (field == QLatin1String("ZY") && LineText(QStringLiteral("ZY")).isEmpty())
        DBGridEh1Columns0EditButtonClick();
    else if (field == QLatin1String("KMBM") && LineText(QStringLiteral("KMBM")).isEmpty())
        ChooseLineAccount();
}

bool TFormZW_Jzpz::HandleHotKey(int command)
{
    // True reports the command as handled here. For other commands the result is false, which
    // leaves them to the caller.
    if (command == HotKey::PickSummary) {
        FocusLineColumn(QStringLiteral("ZY"));
        DBGridEh1Columns0EditButtonClick();
        return true;
    }
    if (command == HotKey::PickAccount) {
        FocusLineColumn(QStringLiteral("KMBM"));
        ChooseLineAccount();
        return true;
    }
    return false;
}

// ---- buttons ----------------------------------------------------------------------------------

void TFormZW_Jzpz::btPriorClick()
{
    // Button, Ctrl+Up and hot key all end in the same command, so moving to another voucher has
    // one path whichever way it is asked for.
    HotKey(HotKey::PriorDocument);
}

void TFormZW_Jzpz::btNextClick()
{
    HotKey(HotKey::NextDocument);
}

// Puts the missing amount on the weaker side. With debits of 100 and credits of 60 the difference
// is 40, and a free line gets a credit of 40; with the sides exchanged it is -40 and the line gets
// a debit of 40.
void TFormZW_Jzpz::btBalanceClick()
{
    if (!openUnaudited())
        return;
    // Rounding removes the rest that adding doubles can leave, which would otherwise look like a
    // difference in a balanced voucher.
    const double difference = roundHalfAway(DebitTotal() - CreditTotal(), 2);
    if (isZero(difference, 2))
        return;
    bool found = false;
    // Record numbers start at 1. The loop ends as soon as a line fits, so the dataset stays on
    // that line for the Edit below.
    for (int row = 1; row <= SQL_MX.RecordCount() && !found; ++row) {
        SQL_MX.SetRecNo(row);
        // A line is free when both amounts are zero, even if it already has a summary or an
        // account.
        found = isZero(FieldNumber(SQL_MX, "JFJE"), 2) && isZero(FieldNumber(SQL_MX, "DFJE"), 2);
    }
    if (!found)
        SQL_MX.Append();
    else
        SQL_MX.Edit();
    if (difference > 0)
        SQL_MX.FieldByName(QStringLiteral("DFJE")).SetAsFloat(difference);
    else
        SQL_MX.FieldByName(QStringLiteral("JFJE")).SetAsFloat(-difference);
    // The line is still in its editing state here, since nothing in this method posts it.
    refreshTotals();
}

void TFormZW_Jzpz::tbDeleteClick()
{
    // A true result from CheckDocumentRight means refused, so it ends the method just as a missing
    // voucher does.
    if (!HeaderOpen() || CheckDocumentRight(Kind().kind, QStringLiteral("Delete")))
        return;
    // Checked before the question, so that the user is not asked to confirm a deletion that can't
    // take place.
    const Outcome check = Engine().checkDelete();
    if (!check.done()) {
        // An aborted check ends without a message. The dialog words the refusal for an audited
        // voucher in its own way.
        if (check.status != Outcome::Status::Aborted)
            WarnUser(this, m_dialog && check.text == kAuditedNotDeletable ? QStringLiteral("该记帐凭证已审核通过，不能删除！")
                                                                          : check.text);
        return;
    }
    const QString question = m_dialog ? QStringLiteral("您确信要删除该记帐凭证吗?") : QStringLiteral("您确信要删除该单吗?");
    // The second button, No, is the default, so pressing Enter by habit does not delete.
    if (ShowMsgBox(this, question, kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    const Outcome removed = Engine().remove();
    // Messages held back during the removal are shown before its result is reported.
    FlushDeferredMessages();
    if (!removed.done()) {
        // For a failure the text is just the reason and gets a sentence around it. For a refusal
        // the text is shown as it is, and an aborted removal says nothing.
        if (removed.status == Outcome::Status::Failed) {
            if (m_dialog)
                WarnUser(this, QStringLiteral("删除失败！原因：") + removed.text);
            else
                ShowMsgBoxWithReason(this, kDeleteFailed, removed.text, kCaption, MB_OK | MB_ICONWARNING);
        } else if (removed.status != Outcome::Status::Aborted) {
            WarnUser(this, removed.text);
        }
        return;
    }
    Edit_ID->clear();
    ShowMsgBox(this, QStringLiteral("删除成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

double TFormZW_Jzpz::PrintAmount() const
{
    // In a balanced voucher both sides are equal, so either would do. While the voucher is still
    // unbalanced, this is the credit side.
    return CreditTotal();
}

QString TFormZW_Jzpz::PrintTitle() const
{
    return QStringLiteral("记帐凭证");
}

// ---- templates --------------------------------------------------------------------------------

void TFormZW_Jzpz::BuildTemplateTree()
{
    if (!tv_mb)
        return;
    tv_mb->clear();
    auto *root = new QTreeWidgetItem(tv_mb, {QStringLiteral("凭证模版")});
    // The same role holds template codes and the three markers, and tv_mbClick tells the nodes
    // apart by it. A template must therefore not use a marker as its code.
    root->setData(0, Qt::UserRole, kTemplateRoot);
    // Templates that are not enabled stay out of the tree.
    QSqlQuery q = Connection().query(QStringLiteral("select BM,MC from BM_PZMB where QY_FLAG=? order by BM"),
                                     {QStringLiteral("T")});
    while (q.next()) {
        auto *node = new QTreeWidgetItem(root, {db::convert::toText(q.value(1))});
        node->setData(0, Qt::UserRole, db::convert::toText(q.value(0)));
    }
    (new QTreeWidgetItem(tv_mb, {QStringLiteral("新增模板")}))->setData(0, Qt::UserRole, kAddTemplate);
    (new QTreeWidgetItem(tv_mb, {QStringLiteral("刷新列表")}))->setData(0, Qt::UserRole, kRefreshTree);
    root->setExpanded(true);
    tv_mb->setCurrentItem(root);
}

void TFormZW_Jzpz::tv_mbClick(QTreeWidgetItem *node)
{
    if (!node)
        return;
    const QString code = node->data(0, Qt::UserRole).toString();
    if (code == kTemplateRoot)
        return;
    if (code == kAddTemplate) {
        TFormZW_JzpzMB editor(this);
        ui::runModal(editor);
        // The tree is not rebuilt in this branch; the refresh node below does that.
        return;
    }
    if (code == kRefreshTree) {
        // Rebuilding clears the tree and deletes the clicked node, so node must not be used after
        // this call.
        BuildTemplateTree();
        return;
    }
    // With no voucher open a template starts a new one. The state is checked again afterwards,
    // because starting may not succeed and an open voucher may be audited.
    if (!HeaderOpen())
        tbADDClick();
    if (openUnaudited())
        ApplyTemplate(code, node->text(0));
}

void TFormZW_Jzpz::ApplyTemplate(const QString &code, const QString &name)
{
    if (!openUnaudited())
        return;
    db::Connection &c = Connection();
    m_lastSummary = db::convert::toText(c.scalar(QStringLiteral("select ZY from BM_PZMB where BM=?"), {code}));
    db::Dataset lines(&c);
    lines.SetSQL(QStringLiteral("select * from JZPZ_MB where BM=? order by XH"));
    lines.SetParams({code});
    lines.Open();
    // A template without lines ends here, before the question, and leaves the voucher's lines
    // untouched.
    if (lines.IsEmpty())
        return;
    if (ShowMsgBox(this, QStringLiteral("您确信要使用[") + name + QStringLiteral("]模板吗?"), kCaption,
                   MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    // Off for the whole replacement and on again after it, followed by one refresh for all lines
    // together.
    m_recompute = false;
    {
        LineEventsPaused quiet(Engine());
        // The template replaces the lines instead of adding to them. Deleting from the end goes on
        // until the dataset is empty.
        while (!SQL_MX.IsEmpty()) {
            SQL_MX.Last();
            SQL_MX.Delete();
        }
        for (lines.First(); !lines.Eof(); lines.Next()) {
            SQL_MX.Append();
            SQL_MX.FieldByName(QStringLiteral("ZY")).SetAsString(m_lastSummary);
            // The stored account path, name and amounts are copied unchanged, without another
            // lookup and without asking for an item.
            for (const char *column : {"KM1BM", "KM2BM", "KM3BM", "KMBM", "KMQC", "JFJE", "DFJE"})
                SQL_MX.FieldByName(QLatin1String(column)).SetValue(lines.FieldByName(QLatin1String(column)).Value());
            SQL_MX.Post();
        }
        SQL_MX.First();
    }
    m_recompute = true;
    refreshTotals();
}

// ---- the dialog -------------------------------------------------------------------------------

TFormZW_JzpzShow::TFormZW_JzpzShow(QWidget *owner) : TFormZW_Jzpz(nullptr, true), m_owner(owner) {}

TFormZW_JzpzShow::~TFormZW_JzpzShow() = default;

std::unique_ptr<TFormZW_JzpzShow> TFormZW_JzpzShow::CreateForVoucher(QWidget *owner, const QString &number)
{
    // The base form is created without a parent, and the returned pointer owns it. The owner is
    // kept just to find the window for the modal host.
    auto form = std::make_unique<TFormZW_JzpzShow>(owner);
    form->Edit_ID->setText(number);
    form->Edit_ID->setProperty("tag", 1);
    // Loads the voucher as if the user had left the number field, so number and tag have to be set
    // before.
    form->Edit_IDExit();
    return form;
}

// The host lives in an inner block and is gone before FormClose runs. m_host is set while the
// modal loop runs, so that closeEvent can end the loop.
void TFormZW_JzpzShow::ShowModal()
{
    {
        ModalFormHost host(m_owner ? m_owner->window() : nullptr, this, QStringLiteral("TFormZW_JzpzShow"), QSize(860, 540));
        m_host = &host;
        ui::runModal(host);
        // Reset before the host is destroyed, or a later close event would call finish on an
        // object that no longer exists.
        m_host = nullptr;
    }
    FormClose();
}

void TFormZW_JzpzShow::closeEvent(QCloseEvent *event)
{
    // The base class may refuse the close, for example over unsaved input. The modal loop ends
    // only when the event is still accepted afterwards.
    TFormZW_Jzpz::closeEvent(event);
    if (event->isAccepted() && m_host)
        m_host->finish();
}

// ---- registration -----------------------------------------------------------------------------

void RegisterVoucherForm()
{
    // A local static is initialised once, so repeated calls register nothing more.
    static const bool registered = [] {
        const QString kindCode = VoucherKind().kind;
        DocumentWindowKind kind = WindowKindOf(kindCode);
        // openForm shows the window through ShowForm, while makeForm just constructs one and hands
        // its ownership to the caller.
        kind.openForm = [] { return ShowForm<TFormZW_Jzpz>(); };
        kind.makeForm = [](QWidget *owner) -> std::unique_ptr<TDocumentForm> { return std::make_unique<TFormZW_Jzpz>(owner); };
        RegisterDocumentWindowKind(kindCode, kind);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::accounting
