/*
 * Builds four accounting report windows on a shared list window: a general ledger, a detail
 * ledger, an account balance table and a trial balance. Each gets a definition naming its columns,
 * period rules, print settings and a source function that reads figures for the chosen dates and
 * returns one map per row, keyed by column field name. The two ledgers share one definition
 * builder and one base window, which checks the account and dates, then stores its choices as
 * named arguments before the search runs. The source and opening balance functions read those
 * arguments back, so the argument names tie the two halves together. The balance table instead
 * reads its accounts once and narrows the loaded rows with a filter. Registration at the end ties
 * each window to a menu command.
 */
#include "accounting/ledgers.h"

#include "admin/opener.h"
#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "core/pickers/pickers.h"
#include "core/session/messages.h"
#include "forms/documents/fields.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>

namespace lumora::accounting {

using namespace lumora::core;
using documents::FieldText;

namespace {

const QString kCaption = QStringLiteral("提示：");

// Amounts share one format with two decimals and blank zeros, so a row with a debit of 120.5 and a
// credit of 0 shows 120.50 beside an empty cell. The caption is read as UTF-8, and a bar in it, as
// in "年初余额|借方", separates a group heading from the column's own heading.
forms::ListColumn amount(const char *field, const char *caption)
{
    return {.field = QLatin1String(field), .caption = QString::fromUtf8(caption), .type = db::FieldType::Float,
            .size = 10, .scale = 2, .format = QStringLiteral("0.00"), .blankZero = true};
}

// Turns the window's string arguments into the query that both the opening balance and the rows
// use. Building it in one place keeps the two on the same account, item and dates; if they
// differed, the running balance would start from a figure that does not belong to the lines below
// it.
LedgerQuery ledgerQuery(const forms::ListArguments &arguments, const forms::ListRun &run)
{
    const QString item = arguments.value(QStringLiteral("item"));
    // An empty item decides alone that no auxiliary accounting applies, whatever kind is still
    // stored: itemKind "DW" with item "" gives None. The kind code is looked up just when there is
    // an item to go with it.
    return {.account = arguments.value(QStringLiteral("account")),
            .itemKind = item.isEmpty() ? AuxiliaryKind::None
                                       : AuxiliaryKindFromCode(arguments.value(QStringLiteral("itemKind"))),
            .item = item,
            .from = run.from,
            .to = run.to};
}

std::pair<double, double> ledgerOpening(const forms::ListArguments &arguments, const forms::ListRun &run)
{
    return LedgerOpening(MainDb(), ledgerQuery(arguments, run));
}

// One definition serves both ledgers, and the detail flag picks the form name, the extra columns,
// the reader and the report. A column added for one ledger needs a matching key in the row map
// built by the source below, since the two meet through the field name alone.
forms::ListWindowDef ledgerDef(bool detail)
{
    forms::ListWindowDef w;
    w.formName = detail ? QStringLiteral("FormZW_MXZ") : QStringLiteral("FormZW_ZZ");
    w.caption = detail ? QStringLiteral("明细账") : QStringLiteral("总账");
    w.modal = false;
    w.period = forms::ListPeriod::MonthStart;
    w.periodWithinYear = true;
    w.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat | forms::ButtonExit;
    // The window opens without searching because no account has been chosen yet, and the account
    // is a required argument.
    w.searchAtOnce = false;
    w.sortByTitle = false;
    w.requiredArguments = {QStringLiteral("account")};
    w.columns << forms::ListColumn{.field = "RQ", .caption = QStringLiteral("日期"), .type = db::FieldType::DateTime,
                                   .format = QStringLiteral("YYYY/MM/DD")};
    if (detail)
        w.columns << forms::ListColumn{.field = "PZH", .caption = QStringLiteral("凭证编号"), .size = 20};
    w.columns << forms::ListColumn{.field = "ZY", .caption = QStringLiteral("摘要"), .size = 50}
              << amount("JFJE", "借方金额") << amount("DFJE", "贷方金额")
              << forms::ListColumn{.field = "FX", .caption = QStringLiteral("方向"), .size = detail ? 6 : 10}
              << amount("YE", "余额");
    if (detail)
        w.columns << forms::ListColumn{.field = "DJMC", .caption = QStringLiteral("原始单据|类型"), .size = 20}
                  << forms::ListColumn{.field = "DJID", .caption = QStringLiteral("原始单据|编号"), .size = 20};
    // The detail flag is captured by value because the function object outlives this call. A run
    // reads either single voucher lines or movements summed by day. The rows carry no FX or YE,
    // although both columns are defined: direction and balance are left to the running balance
    // settings further down.
    w.source = [detail](const forms::ListArguments &arguments, const forms::ListRun &run) {
        const LedgerQuery q = ledgerQuery(arguments, run);
        QList<QVariantMap> rows;
        for (const LedgerMovement &m : detail ? ReadLedgerLines(MainDb(), q) : ReadLedgerDays(MainDb(), q)) {
            QVariantMap row{{QStringLiteral("RQ"), m.date}, {QStringLiteral("JFJE"), m.debit},
                            {QStringLiteral("DFJE"), m.credit}};
            if (detail) {
                row.insert(QStringLiteral("PZH"), m.voucher);
                row.insert(QStringLiteral("ZY"), m.summary);
                row.insert(QStringLiteral("DJMC"), m.kindName);
                row.insert(QStringLiteral("DJID"), m.sourceNumber);
            } else {
                // A day's total stands for many vouchers, so it gets a fixed summary text and no
                // voucher number or source document.
                row.insert(QStringLiteral("ZY"), QStringLiteral("汇总"));
            }
            rows << row;
        }
        return rows;
    };
    w.running.shown = true;
    // Supplies the figure that the running balance starts from. It receives the same arguments and
    // run as the source, so both describe the same selection.
    w.running.opening = ledgerOpening;
    w.tree = forms::ListSideTree::accounts(QStringLiteral("account"));
    w.tree.hint = QStringLiteral("双击 => 选择辅助核算");
    w.print.reportName = detail ? QStringLiteral("ZW102") : QStringLiteral("ZW101");
    w.print.periodHeader = QStringLiteral("日期:");
    w.print.dateCaption = QStringLiteral("打印日期：");
    w.print.titleAlignment = 1;
    if (detail)
        w.drillDown = [](forms::ListWindow &list) {
            // A voucher entered by hand has no source; the opening and total rows neither.
            admin::OpenDocumentForm(&list, FieldText(list.Rows(), "DJMC"), FieldText(list.Rows(), "DJID"));
        };
    return w;
}

} // namespace

forms::ListWindowDef GeneralLedgerDef()
{
    return ledgerDef(false);
}

forms::ListWindowDef DetailLedgerDef()
{
    return ledgerDef(true);
}

// ---- the ledgers ------------------------------------------------------------------------------

LedgerWindow::LedgerWindow(QWidget *owner, forms::ListWindowDef def, const QString &titleSuffix)
    : ListWindow(owner, [&def, this] {
          // A new choice in the tree forgets the item of the account chosen before.
          def.tree.selected = [](forms::ListWindow &w) {
              // Without this, an item picked for the previous account would go on narrowing the
              // ledger of the new one. The "side" argument is not in the list because tbHZClick
              // rewrites it before it starts a search.
              for (const char *name : {"itemKind", "item", "itemName"})
                  w.SetArgument(QLatin1String(name), {});
          };
          def.tree.activated = [this](forms::ListWindow &) { tbFzhsClick(); };
          // The text is read when printing asks for it, not when the definition is built; at that
          // point the window's own members do not exist yet. A printout therefore names the
          // account of the last accepted search, even if another one has since been selected in
          // the tree.
          def.print.variables = [this](forms::ListWindow &) {
              return QVariantMap{{QStringLiteral("会计科目"), m_accountText}};
          };
          // The definition is captured by reference, so a plain return would copy it; the move
          // hands it on to the base constructor.
          return std::move(def);
      }()),
      m_titleSuffix(titleSuffix)
{
    tbFzhs = new QPushButton(QStringLiteral("辅助核算[&F]"), Panel());
    tbFzhs->setObjectName(QStringLiteral("tbFzhs"));
    tbFzhs->setAutoDefault(false);
    // The position is taken from the search button rather than fixed, so this button stays right
    // behind it. The label goes in at index 1 afterwards and shifts the later widgets along
    // without changing their order.
    PanelRow()->insertWidget(PanelRow()->indexOf(SearchButton()) + 1, tbFzhs);
    connect(tbFzhs, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbFzhsClick(); }); });
    Label_KM = new QLabel(QStringLiteral("会计科目："), Panel());
    Label_KM->setObjectName(QStringLiteral("Label_KM"));
    PanelRow()->insertWidget(1, Label_KM);
}

LedgerWindow::~LedgerWindow() = default;

// Checks the selection before handing over to the inherited search. Every refusal comes before the
// first argument, title or label is changed, so a rejected search leaves the heading matching the
// rows still on screen.
void LedgerWindow::tbHZClick()
{
    const QString code = Argument(QStringLiteral("account"));
    if (code.isEmpty())
        return;
    QString side, fullName, parent;
    // A separate flag is needed because empty texts cannot tell a missing account from one whose
    // fields are blank.
    bool found = false;
    MainDb().read(QStringLiteral("select FX,QC,FL from BM_KM where BM=?"), {code}, [&](QSqlQuery &q) {
        if (q.next()) {
            found = true;
            side = db::convert::toText(q.value(0));
            fullName = db::convert::toText(q.value(1));
            parent = db::convert::toText(q.value(2));
        }
    });
    // An account whose FL is "*" cannot be searched, and it gets the same message as a code that
    // no longer exists in BM_KM.
    if (!found || parent == QStringLiteral("*")) {
        ShowMsgBox(this, QStringLiteral("请选择科目！"), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    // The calendar years are compared, not the length of the range: 2023-12-20 to 2024-01-05 is
    // refused, while 2023-01-01 to 2023-12-31 passes.
    if (DateFrom()->date().year() != DateTo()->date().year()) {
        ShowMsgBox(this, QStringLiteral("日期范围不能跨年度！"), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    SetArgument(QStringLiteral("side"), side);
    const QString itemName = Argument(QStringLiteral("itemName"));
    // With an item chosen, the text joins both names: account "A" and item "B" give "A - B", and
    // the general ledger's title becomes "【A - B】总账". Title, label and printout all take this one
    // string, so they cannot disagree.
    m_accountText = Argument(QStringLiteral("item")).isEmpty() ? fullName : fullName + QStringLiteral(" - ") + itemName;
    SetTitle(QStringLiteral("【") + m_accountText + QStringLiteral("】") + m_titleSuffix);
    Label_KM->setText(QStringLiteral("会计科目：") + m_accountText);
    // The inherited search comes last because it works from the arguments set above.
    ListWindow::tbHZClick();
}

// Lets the user narrow the ledger to one partner, department or employee, depending on what the
// account is kept by. It changes the arguments alone; the rows, title and label follow at the next
// search.
void LedgerWindow::tbFzhsClick()
{
    const QString code = Argument(QStringLiteral("account"));
    if (code.isEmpty())
        return;
    const AuxiliaryKind kind = AccountAuxiliaryKind(MainDb(), code);
    // These codes are stored as "itemKind" and turned back by AuxiliaryKindFromCode in
    // ledgerQuery, so a kind added here must be known there under the same code.
    static const QHash<AuxiliaryKind, QString> codes{{AuxiliaryKind::Partner, QStringLiteral("DW")},
                                                     {AuxiliaryKind::Department, QStringLiteral("BM")},
                                                     {AuxiliaryKind::Employee, QStringLiteral("YG")}};
    if (kind == AuxiliaryKind::None)
        return;
    // The picker works on local copies, so when it returns false the earlier item stays in force.
    // Kind, item and name are then written together, since the query needs the first two to match
    // and the heading shows the third.
    QString item = Argument(QStringLiteral("item")), name = Argument(QStringLiteral("itemName"));
    if (!ChooseAuxAccounting(item, name, codes.value(kind), item))
        return;
    SetArgument(QStringLiteral("itemKind"), codes.value(kind));
    SetArgument(QStringLiteral("item"), item);
    SetArgument(QStringLiteral("itemName"), name);
}

TFormZW_ZZ::TFormZW_ZZ(QWidget *owner) : LedgerWindow(owner, GeneralLedgerDef(), QStringLiteral("总账"))
{
    setObjectName(QStringLiteral("FormZW_ZZ"));
}

TFormZW_ZZ::~TFormZW_ZZ() = default;

TFormZW_MXZ::TFormZW_MXZ(QWidget *owner) : LedgerWindow(owner, DetailLedgerDef(), QStringLiteral("明细账"))
{
    setObjectName(QStringLiteral("FormZW_MXZ"));
    Grid()->setToolTip(QStringLiteral("双击 － 打开原始单据"));
    // The lookup can return null when the grid has no such column, hence the check. The button in
    // this column opens the voucher, whereas a double click opens the source document.
    if (ui::DataGridColumn *number = Grid()->columnByField(QStringLiteral("PZH")))
        number->setAlwaysShowEditButton(true);
    connect(Grid(), &ui::DataGrid::editButtonClicked, this, [this](int, int) { RunGuarded(this, [this] { OpenVoucher(); }); });
}

TFormZW_MXZ::~TFormZW_MXZ() = default;

// Works on the current row, as the click handler passes no cell position on. Before the first
// search the rows are not active, and a row without a voucher number has nothing to open; both
// cases end quietly.
void TFormZW_MXZ::OpenVoucher()
{
    if (!Rows().Active() || Rows().IsEmpty() || FieldText(Rows(), "PZH").isEmpty())
        return;
    admin::OpenDocumentForm(this, QStringLiteral("记账凭证"), FieldText(Rows(), "PZH"));
}

// ---- the balance table ------------------------------------------------------------------------

forms::ListWindowDef BalanceTableDef()
{
    forms::ListWindowDef w;
    w.formName = QStringLiteral("FormZW_KMYEB");
    w.caption = QStringLiteral("科目余额表");
    w.modal = false;
    w.period = forms::ListPeriod::MonthStart;
    w.periodWithinYear = true;
    w.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat | forms::ButtonExit;
    w.searchAtOnce = false;
    w.sortByTitle = false;
    w.columns = {
        {.field = "KMBM", .caption = QStringLiteral("科目编码"), .size = 20},
        {.field = "KMMC", .caption = QStringLiteral("科目名称"), .size = 50},
        {.field = "KMFX", .size = 2},
        {.field = "KMCC", .type = db::FieldType::Integer},
        amount("NCYE_JF", "年初余额|借方"), amount("NCYE_DF", "年初余额|贷方"),
        amount("QCFS_JF", "期初发生|借方"), amount("QCFS_DF", "期初发生|贷方"),
        amount("QCYE_JF", "期初余额|借方"), amount("QCYE_DF", "期初余额|贷方"),
        amount("BQFS_JF", "本期发生|借方"), amount("BQFS_DF", "本期发生|贷方"),
        amount("QMYE_JF", "期末余额|借方"), amount("QMYE_DF", "期末余额|贷方"),
        amount("BNLJ_JF", "本年累计|借方"), amount("BNLJ_DF", "本年累计|贷方"),
    };
    // The arguments are ignored on purpose: the tree's "node" and the level box act later, in
    // ApplyFilter, so changing either one needs no new read.
    w.source = [](const forms::ListArguments &, const forms::ListRun &run) {
        AccountFigureOptions options;
        options.enabledOnly = true;
        QList<QVariantMap> rows;
        for (const AccountFigures &f : ReadAccountFigures(MainDb(), run.from, run.to, options)) {
            const bool debit = f.isDebitSide();
            // The movement before the range is made of two parts that are added up for display: a
            // priorDebit of 30 and a beforeDebit of 20 show as 50 in QCFS_JF.
            const double beforeDebit = f.priorDebit + f.beforeDebit, beforeCredit = f.priorCredit + f.beforeCredit;
            // A balance against the account's side shows negative on its side.
            rows << QVariantMap{{QStringLiteral("KMBM"), f.code},
                                {QStringLiteral("KMMC"), QString(2 * f.level, QLatin1Char(' ')) + f.name},
                                {QStringLiteral("KMFX"), f.side},
                                {QStringLiteral("KMCC"), f.level},
                                {QStringLiteral("NCYE_JF"), f.openingDebit},
                                {QStringLiteral("NCYE_DF"), f.openingCredit},
                                {QStringLiteral("QCFS_JF"), beforeDebit},
                                {QStringLiteral("QCFS_DF"), beforeCredit},
                                {debit ? QStringLiteral("QCYE_JF") : QStringLiteral("QCYE_DF"), f.rangeOpeningBalance()},
                                {QStringLiteral("BQFS_JF"), f.debit},
                                {QStringLiteral("BQFS_DF"), f.credit},
                                {debit ? QStringLiteral("QMYE_JF") : QStringLiteral("QMYE_DF"), f.closingBalance()},
                                {QStringLiteral("BNLJ_JF"), f.yearDebit},
                                {QStringLiteral("BNLJ_DF"), f.yearCredit}};
        }
        return rows;
    };
    // The argument name "node" must match the one ApplyFilter reads, otherwise a choice in the
    // tree would have no effect.
    w.tree = forms::ListSideTree::accounts(QStringLiteral("node"), QStringLiteral("全部"));
    w.print.reportName = QStringLiteral("ZW201");
    w.print.periodHeader = QStringLiteral("日期:");
    w.print.dateCaption = QStringLiteral("打印日期：");
    w.print.titleAlignment = 1;
    return w;
}

TFormZW_KMYEB::TFormZW_KMYEB(QWidget *owner)
    : ListWindow(owner, [this] {
          forms::ListWindowDef def = BalanceTableDef();
          // Both events lead to the same filter. A tree choice made before the first search finds
          // no active rows and does nothing, and the call after each search then applies that
          // choice to the fresh rows.
          def.tree.selected = [this](forms::ListWindow &) { ApplyFilter(); };
          def.afterSearch = [this](forms::ListWindow &) { ApplyFilter(); };
          return def;
      }())
{
    setObjectName(QStringLiteral("FormZW_KMYEB"));
    ComboBox1 = new QComboBox(Panel());
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    // The deepest setting is chosen before the signal is connected, so setting it up does not
    // trigger a filter run.
    ComboBox1->setCurrentIndex(2);
    PanelRow()->insertWidget(1, new QLabel(QStringLiteral("科目级别："), Panel()));
    PanelRow()->insertWidget(2, ComboBox1);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { RunGuarded(this, [this] { ComboBox1Change(); }); });
}

TFormZW_KMYEB::~TFormZW_KMYEB() = default;

void TFormZW_KMYEB::ComboBox1Change()
{
    ApplyFilter();
}

// Narrows the loaded rows by account level and tree node together. Level and node are copied into
// the filter, which stays with the dataset after this method has returned.
void TFormZW_KMYEB::ApplyFilter()
{
    if (!Rows().Active() || !ComboBox1)
        return;
    const int level = ComboBox1->currentText().toInt();
    const QString node = Argument(QStringLiteral("node"));
    Rows().SetFilter([level, node](db::Dataset &ds) {
        // KMCC counts from 0 while the box counts from 1, so the comparison is "at or above":
        // choosing 2 keeps levels 0 and 1 and hides level 2.
        if (ds.FieldByName(QStringLiteral("KMCC")).AsInteger() >= level)
            return false;
        // An empty node or "%" stands for all accounts. Otherwise the code must start with the
        // node, so "1002" keeps both 1002 and 100201. The names were indented by two spaces per
        // level, which still shows the hierarchy here.
        return node.isEmpty() || node == QStringLiteral("%")
               || ds.FieldByName(QStringLiteral("KMBM")).AsString().startsWith(node);
    });
    Rows().SetFiltered(true);
    Rows().First();
}

// ---- the trial balance ------------------------------------------------------------------------

forms::ListWindowDef TrialBalanceDef()
{
    forms::ListWindowDef w;
    w.formName = QStringLiteral("FormZW_KMSSPHB");
    w.caption = QStringLiteral("科目试算平衡表");
    w.modal = false;
    w.period = forms::ListPeriod::MonthStart;
    w.periodWithinYear = true;
    w.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat | forms::ButtonExit;
    w.searchAtOnce = false;
    w.sortByTitle = false;
    // Reuses the common amount column and adds a sum, so the total row covers the six figures that
    // have to balance between debit and credit.
    auto summed = [](const char *field, const char *caption) {
        forms::ListColumn c = amount(field, caption);
        c.total = forms::ListTotal::Sum;
        return c;
    };
    w.columns = {
        {.field = "KMBM", .caption = QStringLiteral("科目|编码"), .size = 20},
        {.field = "KMMC", .caption = QStringLiteral("科目|名称"), .size = 30, .total = forms::ListTotal::Caption},
        {.field = "FX", .size = 2},
        summed("QCJFYE", "期初余额|借方"), summed("QCDFYE", "期初余额|贷方"),
        summed("BQJFJE", "本期发生额|借方"), summed("BQDFJE", "本期发生额|贷方"),
        summed("QMJFYE", "期末余额|借方"), summed("QMDFYE", "期末余额|贷方"),
    };
    w.source = [](const forms::ListArguments &, const forms::ListRun &run) {
        AccountFigureOptions options;
        options.maxLevel = 0;
        QList<QVariantMap> rows;
        for (const AccountFigures &f : ReadAccountFigures(MainDb(), run.from, run.to, options)) {
            // Neither an opening balance nor a voucher line before or in the range: no row.
            if (f.openingBalance() == 0 && f.beforeDebit == 0 && f.beforeCredit == 0 && f.debit == 0 && f.credit == 0)
                continue;
            // The account's side decides which column of each balance pair is filled; the other
            // key is left out of the row. Movements always fill both columns, so an account with
            // 50 debit and 50 credit keeps its row even if its balances are zero.
            const bool debit = f.isDebitSide();
            rows << QVariantMap{{QStringLiteral("KMBM"), f.code},
                                {QStringLiteral("KMMC"), f.name},
                                {QStringLiteral("FX"), f.side},
                                {debit ? QStringLiteral("QCJFYE") : QStringLiteral("QCDFYE"), f.rangeOpeningBalance()},
                                {QStringLiteral("BQJFJE"), f.debit},
                                {QStringLiteral("BQDFJE"), f.credit},
                                {debit ? QStringLiteral("QMJFYE") : QStringLiteral("QMDFYE"), f.closingBalance()}};
        }
        return rows;
    };
    w.totals = forms::TotalRow::Last;
    w.totalCaption = QStringLiteral("合 计");
    // The total row gets a code of its own. Compared as text, "99999" comes after codes such as
    // "1001" or "6602", which agrees with the sort by KMBM and the total's place at the end.
    w.totalValues = {{QStringLiteral("KMBM"), QStringLiteral("99999")}};
    w.sort = QStringLiteral("KMBM");
    w.print.reportName = QStringLiteral("ZW202");
    w.print.periodHeader = QStringLiteral("日期范围:");
    w.print.dateCaption.clear();
    w.print.landscape = true;
    return w;
}

TFormZW_KMSSPHB::TFormZW_KMSSPHB(QWidget *owner) : ListWindow(owner, TrialBalanceDef())
{
    setObjectName(QStringLiteral("FormZW_KMSSPHB"));
}

TFormZW_KMSSPHB::~TFormZW_KMSSPHB() = default;

void RegisterLedgers(forms::ModuleRegistry &modules)
{
    // The registry receives functions rather than windows, so registering builds no form; each is
    // created with the owner passed in when its command runs.
    modules.addCommand({QStringLiteral("ZW_ZZ"), [](QWidget *o) { return core::MenuForm<TFormZW_ZZ>(o); }, {}});
    modules.addCommand({QStringLiteral("ZW_MXZ"), [](QWidget *o) { return core::MenuForm<TFormZW_MXZ>(o); }, {}});
    modules.addCommand({QStringLiteral("ZW_KMYEB"), [](QWidget *o) { return core::MenuForm<TFormZW_KMYEB>(o); }, {}});
    modules.addCommand(
        {QStringLiteral("ZW_KMSSPHB"), [](QWidget *o) { return core::MenuForm<TFormZW_KMSSPHB>(o); }, {}});
}

} // namespace lumora::accounting
