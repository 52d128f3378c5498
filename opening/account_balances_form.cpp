/*
 * Shows the opening balance document as a grid with an account tree beside it and the trial
 * balance below. Typed amounts, tree clicks, deletions and extractions change the lines through
 * the functions of account_balances.h, wrapped in GenerateLines, and the totals are read again
 * from the lines after an amount is typed or extracted. The extraction button follows the current
 * line, and its caption also decides what a click extracts. The number box is told when a document
 * is loaded, closed or saved.
 */
#include "opening/account_balances_form.h"

#include "core/figures/numeric.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/pickers/picker.h"
#include "core/session/messages.h"
#include "forms/documents/fields.h"
#include "forms/documents/window_kinds.h"
#include "opening/account_balances.h"
#include "opening/number_box.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/tool_bars.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSqlQuery>
#include <QToolBar>
#include <QTreeWidget>

namespace lumora::opening {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

const QString kCaption = QStringLiteral("提示：");
// Tree nodes keep the account's ID under this role, the value the lines hold in KMID.
constexpr int kKeyRole = Qt::UserRole;

// Zero shows as an empty box; 1234.5 shows as "1234.50".
QString totalText(double value)
{
    return value == 0 ? QString() : QString::number(value, 'f', 2);
}

} // namespace

TFormQC_KMD::TFormQC_KMD(QWidget *parent) : TDocumentForm(OpeningAccountKind(), parent)
{
    setObjectName(QStringLiteral("FormQC_KMD"));
    setWindowTitle(QStringLiteral("期初会计科目余额单"));
    // Made before FormCreate and openLast, because the handlers for loading, closing and saving go
    // through m_numbers.
    m_numbers = new OpeningNumberBox(ToolBar1, Edit_ID, Connection(),
                                     QStringLiteral("select ID from QCKMD_ZB order by RQ,ID"), [this] { ComboBox1Exit(); });
    ComboBox1 = m_numbers->box();
    for (QToolButton *b : {tbImport, tbCK, tbSZBL, tbPrint})
        ShowToolButton(b, false);
    DBLookupComboboxEh_JBR->hide();
    // The inherited footer widgets in row 0 are hidden before the test button and the totals are
    // put into the same cells. A layout item without a widget, such as a spacer, is skipped.
    for (int column = 0; column < 6; ++column)
        if (QLayoutItem *item = FooterLayout()->itemAtPosition(0, column))
            if (item->widget())
                item->widget()->hide();

    btGetData = new QPushButton(QStringLiteral("提取数据"), ToolBar2);
    btGetData->setObjectName(QStringLiteral("btGetData"));
    ToolBar2->addWidget(btGetData);
    ui::setControlVisible(btGetData, false);
    connect(btGetData, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btGetDataClick(); }); });

    ButtonTest = new QPushButton(QStringLiteral("试算平衡(&P)"), Panel_Footer);
    ButtonTest->setObjectName(QStringLiteral("ButtonTest"));
    connect(ButtonTest, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { ButtonTestClick(); }); });
    FooterLayout()->addWidget(ButtonTest, 0, 0);
    int column = 1;
    // The pairs hold addresses of the members, so the loop stores each new edit in its own field.
    // With the button in column 0, labels and edits take columns 1 to 8.
    for (auto [edit, caption] : {std::pair{&Edit_ZC, "资产合计"}, std::pair{&Edit_FZ, "负债合计"},
                                 std::pair{&Edit_QY, "权益合计"}, std::pair{&Edit_CE, "资产－负债－权益"}}) {
        FooterLayout()->addWidget(new QLabel(QString::fromUtf8(caption), Panel_Footer), 0, column++);
        *edit = new QLineEdit(Panel_Footer);
        (*edit)->setReadOnly(true);
        FooterLayout()->addWidget(*edit, 0, column++);
    }

    AddLineColumns({
        {"KMBM", "科目编码", 100, false, true},       {"KMMC", "科目名称", 200, false, true},
        {"NC_JF", "本年年初|借方", 100, true, true},  {"NC_DF", "本年年初|贷方", 100, true, true},
        {"LJ_JF", "本年累计|借方", 100, true, true},  {"LJ_DF", "本年累计|贷方", 100, true, true},
        {"YE_JF", "期初余额|借方", 100, false, true}, {"YE_DF", "期初余额|贷方", 100, false, true},
    });

    // The account tree beside the lines.
    tv_km = new QTreeWidget(this);
    tv_km->setObjectName(QStringLiteral("tv_km"));
    tv_km->setHeaderHidden(true);
    buildTree();
    // replaceWidget hands the old layout item to the caller, hence the delete; the grid itself
    // lives on and becomes a child of the splitter.
    if (QWidget *host = DBGridEh1->parentWidget(); host && host->layout()) {
        auto *splitter = new QSplitter(Qt::Horizontal, host);
        delete host->layout()->replaceWidget(DBGridEh1, splitter);
        splitter->addWidget(DBGridEh1);
        splitter->addWidget(tv_km);
        splitter->setStretchFactor(0, 4);
        splitter->setStretchFactor(1, 1);
    }
    connect(tv_km, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) {
        RunGuarded(this, [this, node] { tv_kmClick(node); });
    });
    // Connected before the first document is opened, so the button follows the current line from
    // the start.
    connect(&SQL_MX, &db::Dataset::currentRowChanged, this, [this] { showExtraction(); });

    FormCreate();
    FillNumberList();
    // Comes last, when the controls that DocumentLoaded writes to exist.
    m_numbers->openLast();
}

TFormQC_KMD::~TFormQC_KMD() = default;

void TFormQC_KMD::FillNumberList()
{
    m_numbers->fill();
}

// Only the root and the five classes are built here; deeper levels are read when a node is
// clicked. The class keys 1 to 5 serve both as the FL of their accounts in the chart and as the
// KMID of the class lines.
void TFormQC_KMD::buildTree()
{
    tv_km->clear();
    auto *root = new QTreeWidgetItem(tv_km, {QStringLiteral("会计科目快速定位")});
    root->setData(0, kKeyRole, QStringLiteral("%"));
    const char *const classes[] = {"资产类", "负债类", "权益类", "成本类", "损益类"};
    for (int n = 1; n <= 5; ++n) {
        auto *node = new QTreeWidgetItem(root, {QString::number(n) + QLatin1Char('.') + QString::fromUtf8(classes[n - 1])});
        node->setData(0, kKeyRole, QString::number(n));
    }
    root->setExpanded(true);
}

void TFormQC_KMD::tv_kmClick(QTreeWidgetItem *node)
{
    if (!node)
        return;
    const QString key = node->data(0, kKeyRole).toString();
    // The root stands for no account, so there is nothing to load or locate.
    if (key == QLatin1String("%"))
        return;
    // Children are loaded once. A node without sub-accounts stays empty and is queried again at
    // every click.
    if (node->childCount() == 0) {
        QSqlQuery q = Connection().query(QStringLiteral("select BM,MC,ID from BM_KM where FL=? order by BM"), {key});
        while (q.next()) {
            auto *child = new QTreeWidgetItem(node, {q.value(0).toString() + QLatin1Char('.') + q.value(1).toString()});
            child->setData(0, kKeyRole, q.value(2).toString());
        }
        node->setExpanded(true);
    }
    if (!HeaderOpen() || !SQL_MX.Active())
        return;
    // The click moves to the account's line. A missing one is appended unless the document is
    // audited, in which case the lines stay as they are.
    if (!SQL_MX.Locate(QStringLiteral("KMID"), {key}) && !Audited())
        GenerateLines([&] { AppendChartLine(Engine(), key); });
    showExtraction();
}

void TFormQC_KMD::InstallLineFieldHandlers()
{
    // The base class goes first, so that the handlers set below are the ones that stand for these
    // four columns.
    TDocumentForm::InstallLineFieldHandlers();
    for (const AmountColumn &a : OpeningAmountColumns()) {
        const QString column = QLatin1String(a.column);
        // The column is captured by value because the handler outlives the loop.
        SQL_MX.FieldByName(column).OnSetText = [this, column](db::Field &, const QString &t) { AmountSetText(column, t); };
    }
}

// Takes over the text typed into an amount cell: the value is checked, stored and rolled up here,
// and a refused entry returns before anything is written.
void TFormQC_KMD::AmountSetText(const QString &column, const QString &text)
{
    if (!HeaderOpen() || Audited() || !SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    db::Field &f = SQL_MX.FieldByName(column);
    if (CheckDecimalText(f, text))
        return;
    // An amount typed on a parent would be lost, since the next roll-up from below replaces it
    // with the children's sum.
    if (AccountHasChildren(Connection(), FieldText(SQL_MX, "KMID"))) {
        ShowMsgBox(this, kParentAccountRefusal, kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    bool number = false;
    // Text that is no number, an empty cell included, counts as 0 and so empties the field; " 12.5
    // " gives 12.5.
    const double value = text.trimmed().toDouble(&number);
    // A parent missing from the document is appended on the way up.
    GenerateLines([&] { SetLineAmount(Engine(), column, number ? value : 0); });
    showTotals();
}

// Takes the same zeroing steps as DeleteAccountLine but does not remove the line itself.
void TFormQC_KMD::LineDeleting()
{
    // The line's amounts leave its parents before it goes.
    GenerateLines([this] {
        for (const AmountColumn &a : OpeningAmountColumns())
            SetLineAmount(Engine(), QLatin1String(a.column), 0);
    });
}

// Returns the figures it displayed, so that callers judge the balance on exactly what the user
// sees.
TrialBalance TFormQC_KMD::showTotals()
{
    const TrialBalance t = ComputeTrialBalance(SQL_MX);
    Edit_ZC->setText(totalText(t.assets));
    Edit_FZ->setText(totalText(t.liabilities));
    Edit_QY->setText(totalText(t.equity));
    Edit_CE->setText(totalText(t.difference));
    return t;
}

void TFormQC_KMD::ButtonTestClick()
{
    if (!HeaderOpen() || Audited())
        return;
    const TrialBalance t = showTotals();
    if (t.balanced())
        ShowMsgBox(this, kBalancedMessage, kCaption, MB_OK | MB_ICONINFORMATION);
    else
        ShowMsgBox(this, kUnbalancedMessage, kCaption, MB_OK | MB_ICONWARNING);
}

void TFormQC_KMD::btOKClick()
{
    if (!HeaderOpen())
        return;
    // An audited document skips both the calculation and the question. For an unbalanced one the
    // second button is the default, and any answer other than yes stops here.
    if (!Audited() && !showTotals().balanced()
        && ShowMsgBox(this, kUnbalancedApprovalQuestion, kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    TDocumentForm::btOKClick();
}

void TFormQC_KMD::showExtraction()
{
    // Without an open document or a current line there is no extraction, and the button is hidden.
    // The name is passed with its indentation, which is how sub-accounts are told from the
    // business account.
    const std::optional<Extraction> e =
        HeaderOpen() && SQL_MX.Active() && !SQL_MX.IsEmpty() ? ExtractionFor(FieldText(SQL_MX, "KMMC")) : std::nullopt;
    ui::setControlVisible(btGetData, e.has_value());
    if (e)
        btGetData->setText(e->caption);
}

void TFormQC_KMD::btGetDataClick()
{
    if (!HeaderOpen() || Audited() || !SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    // The button's own caption names what it extracts.
    for (const char *account : {"应收账款", "应付账款", "预收账款", "预付账款", "库存商品"}) {
        // Each account's caption is built again and compared with the button's text, so changing
        // how captions are worded in ExtractionFor needs no change here. When none matches,
        // nothing is extracted.
        const std::optional<Extraction> e = ExtractionFor(QString::fromUtf8(account));
        if (e && btGetData->text() == e->caption) {
            GenerateLines([&] { RunExtraction(Engine(), *e); });
            break;
        }
    }
    showTotals();
    showExtraction();
}

void TFormQC_KMD::DocumentLoaded()
{
    m_numbers->noteLoaded(Engine().number());
    // Only a new document without lines is filled, so lines already there are not doubled. This
    // runs before the totals, which are read from the lines.
    if (HeaderOpen() && IsNewDocument() && SQL_MX.Active() && SQL_MX.IsEmpty())
        GenerateLines([this] { FillNewOpeningAccountDocument(Engine()); });
    if (HeaderOpen())
        showTotals();
    showExtraction();
}

void TFormQC_KMD::DocumentClosed()
{
    m_numbers->noteClosed(OpeningAccountKind().headerTable());
    // The button belongs to a line of the document just closed, so it goes too.
    ui::setControlVisible(btGetData, false);
}

void TFormQC_KMD::AfterSave(SaveMode)
{
    m_numbers->noteSaved();
}

void RegisterOpeningAccountForm()
{
    static const bool registered = [] {
        const QString kind = OpeningAccountKind().kind;
        // OpeningAccountKind() has registered the window's settings by now. They are fetched,
        // given the two ways of opening the form and registered again, so the hot keys and other
        // settings survive.
        DocumentWindowKind window = WindowKindOf(kind);
        window.openForm = [] { return ShowForm<TFormQC_KMD>(); };
        // The caller owns the form made here, while `openForm` leaves that to ShowForm.
        window.makeForm = [](QWidget *owner) -> std::unique_ptr<TDocumentForm> {
            return std::make_unique<TFormQC_KMD>(owner);
        };
        RegisterDocumentWindowKind(kind, window);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::opening
