/*
 * Runs the window for splitting a whole drug pack into loose units, once as an ordinary document
 * form and once as a modal slip opened from a sale line. Field handlers on the header and lines
 * take the user's input, pass it to the split routines that work on the document engine, then
 * refresh the header controls and totals. Drug and batch entry go through rebuild(), while
 * quantity and price changes only recalculate the lines already there. The m_counter flag, fixed
 * at construction, switches the slip's differences: its own hooks, fewer controls, and a warehouse
 * that comes with the batch. The slip is created, given a new document and a drug, run modally,
 * and its results are read after it closes.
 */
#include "inventory/split/split_form.h"

#include "core/dm.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/forms/hotkeys.h"
#include "core/lists/lookups.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "forms/documents/modal_host.h"
#include "inventory/split/split_definition_form.h"
#include "inventory/split/split_document.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::inventory {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

const QString kHint = QStringLiteral("提示：");
constexpr int kHeaderTag = 9;

// The slip names no warehouse of its own: the batch row gives it, and without one nothing is
// saved (no posting to an empty warehouse). Its drug is asked for first.
class SplitSlipHooks : public SplitHooks
{
public:
    // Refuses in the order the user can act: drug, then warehouse, then the shared split checks.
    // Text of blanks only counts as empty, because both values are trimmed first.
    Outcome checkHeader(DocumentEngine &engine, SaveMode mode) override
    {
        if (FieldText(engine.header(), "YPBM").trimmed().isEmpty())
            return Outcome::refused(FillInFirst(QStringLiteral("拆零药品")), QStringLiteral("YPBM"));
        // The refusal names SCPH, not CKBM, as the field to go to, since the slip has no warehouse
        // box and the warehouse arrives with the batch.
        if (FieldText(engine.header(), "CKBM").trimmed().isEmpty())
            return Outcome::refused(FillInFirst(QStringLiteral("仓库")), QStringLiteral("SCPH"));
        return SplitHooks::checkHeader(engine, mode);
    }
};

// The kind as the window uses it: the counter slip has hooks of its own.
DocumentKind splitKind(bool counter)
{
    // The kind must be registered before the lookup, because the result of FindDocumentKind is
    // dereferenced without a test. Working on a copy keeps the slip's hooks out of the registered
    // kind, which the ordinary document goes on using.
    RegisterSplitKind();
    DocumentKind k = *FindDocumentKind(kSplitKind);
    if (counter)
        k.hooks = [] { return std::make_unique<SplitSlipHooks>(); };
    return k;
}

// The counter slip is modal, its hot keys under "CLD_POS", where the department, person and remark
// keys do nothing.
DocumentWindowKind windowKind(bool counter)
{
    RegisterSplitKind();
    DocumentWindowKind w = WindowKindOf(kSplitKind);
    if (counter) {
        w.modal = true;
        w.hotKeys.range = QStringLiteral("CLD_POS");
        // Taking the commands out of the copied list leaves the ordinary window's keys as they
        // are. The slip hides the boxes these keys would lead to.
        for (const int command : {HotKey::FocusDepartment, HotKey::FocusPerson, HotKey::FocusRemark})
            w.hotKeys.commands.removeAll(command);
    }
    return w;
}

// Turns off the batch lookup and batch picker of the line entry, since the batch is chosen in the
// header through DBEdit_PH and btPH.
InventoryLineEntry splitEntry()
{
    InventoryLineEntry entry;
    entry.batchLookup = false;
    entry.batchPicker = false;
    return entry;
}

// Reads CB from whichever dataset is given, so the same test serves the header and a line. Blanks
// and case don't matter: " a " counts as batch-kept, while "AB" or an empty value doesn't.
bool batchKept(const db::Dataset &d)
{
    return FieldText(d, "CB").trimmed().compare(QLatin1String("A"), Qt::CaseInsensitive) == 0;
}

// Makes a display box: read-only, and without focus so that Tab and mouse clicks pass over it to
// the boxes that can be typed in. The parent widget owns it.
QLineEdit *shownBox(QWidget *parent, const char *name)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

} // namespace

TFormKC_CLD::TFormKC_CLD(QWidget *parent) : TFormKC_CLD(parent, false) {}

// The kinds are chosen from the parameter because m_counter isn't set until the base constructor
// has returned. It is set before the body runs, which buildControls() needs. While this
// constructor runs for a TFormKC_CLD_POS, virtual calls still reach this class's versions, so the
// slip's own DocumentLoaded() takes no part yet and its department is not known.
TFormKC_CLD::TFormKC_CLD(QWidget *parent, bool counter)
    : InventoryDocumentForm(splitKind(counter), windowKind(counter), splitEntry(), parent), m_counter(counter)
{
    setObjectName(counter ? QStringLiteral("FormKC_CLD_POS") : QStringLiteral("FormKC_CLD"));
    setWindowTitle(QStringLiteral("拆零单"));
    buildControls();
    AddLineColumns({
        {"NB", "序号", 40, false, true},        {"YPBM", "药品编码", 90, false, true},
        {"YPTM", "药品条码", 100, false, true}, {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},      {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},      {"SCCJ", "生产厂家", 120, false, true},
        {"SCPH", "生产批号", 80, false, true},  {"YXQZ", "有效期至", 80, false, true},
        {"JLDW", "单位", 40, false, true},      {"SL", "数量", 70, false, true},
        {"DJ", "单价", 70, true, !counter},     {"JE", "金额", 80, true, !counter},
        {"HWBH", "货位编号", 70, true, true},
    });
    FormCreate();
    DBGridEh1->columnByField(QStringLiteral("YPBM"))->setAlwaysShowEditButton(false);
    // Gives the batch box its first state; it needs DBEdit_PH, so it can't come before
    // buildControls().
    DBEdit_CBChange();
}

TFormKC_CLD::~TFormKC_CLD() = default;

// Builds the drug panel in three steps: create the boxes, lay them out, then tie them to header
// fields, tags and hot keys. The slip uses the same panel and afterwards strips away what
// surrounds it, so a box added here appears in both windows.
void TFormKC_CLD::buildControls()
{
    Panel_Drug = new QWidget(Panel_Header);
    Panel_Drug->setObjectName(QStringLiteral("Panel_Drug"));
    auto *grid = new QGridLayout(Panel_Drug);
    grid->setContentsMargins(0, 0, 0, 0);
    const auto label = [this](const char *text) { return new QLabel(QString::fromUtf8(text), Panel_Drug); };

    DBEdit_BM = new QLineEdit(Panel_Drug);
    DBEdit_BM->setObjectName(QStringLiteral("DBEdit_BM"));
    DBEdit_MC = shownBox(Panel_Drug, "DBEdit_MC");
    DBEdit_GG = shownBox(Panel_Drug, "DBEdit_GG");
    DBEdit_JX = shownBox(Panel_Drug, "DBEdit_JX");
    DBEdit_CJ = shownBox(Panel_Drug, "DBEdit_CJ");
    DBEdit_DW = shownBox(Panel_Drug, "DBEdit_DW");
    DBEdit_YXQZ = shownBox(Panel_Drug, "DBEdit_YXQZ");
    DBEdit_PH = new QLineEdit(Panel_Drug);
    DBEdit_PH->setObjectName(QStringLiteral("DBEdit_PH"));
    DBEdit_SL = new QLineEdit(Panel_Drug);
    DBEdit_SL->setObjectName(QStringLiteral("DBEdit_SL"));
    // Bound to the header like the other boxes but never shown. The explicit hide() keeps it
    // hidden when the panel itself is shown.
    DBEdit_CB = new QLineEdit(Panel_Drug);
    DBEdit_CB->setObjectName(QStringLiteral("DBEdit_CB"));
    DBEdit_CB->hide();
    // The frame's picker button picks the drug here.
    btTS->setParent(Panel_Drug);
    // Qt hides a widget when its parent changes, so the button has to be shown again.
    btTS->setVisible(true);
    // Drops the connections the frame made from this button to the form. Without this a click
    // would run the frame's own handler as well as btTSClick().
    disconnect(btTS, nullptr, this, nullptr);
    connect(btTS, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { btTSClick(); }); });
    btPH = new QToolButton(Panel_Drug);
    btPH->setObjectName(QStringLiteral("btPH"));
    btPH->setText(QStringLiteral("…"));
    connect(btPH, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { btPHClick(); }); });

    grid->addWidget(label("拆零药品："), 0, 0);
    grid->addWidget(DBEdit_BM, 0, 1);
    grid->addWidget(btTS, 0, 2);
    grid->addWidget(DBEdit_MC, 0, 3, 1, 3);
    grid->addWidget(label(m_counter ? "规格：" : "规    格："), 1, 0);
    grid->addWidget(DBEdit_GG, 1, 1, 1, 2);
    grid->addWidget(label(m_counter ? "剂型：" : "剂    型："), 1, 3);
    grid->addWidget(DBEdit_JX, 1, 4);
    grid->addWidget(label("生产厂家："), 2, 0);
    grid->addWidget(DBEdit_CJ, 2, 1, 1, 2);
    grid->addWidget(label(m_counter ? "单位：" : "单    位："), 2, 3);
    grid->addWidget(DBEdit_DW, 2, 4);
    grid->addWidget(label("生产批号："), 3, 0);
    grid->addWidget(DBEdit_PH, 3, 1);
    grid->addWidget(btPH, 3, 2);
    grid->addWidget(label("有效期至："), 3, 3);
    grid->addWidget(DBEdit_YXQZ, 3, 4);
    grid->addWidget(label("拆零数量："), 4, 0);
    grid->addWidget(DBEdit_SL, 4, 1);
    grid->addWidget(DBEdit_CB, 4, 5);
    HeaderLayout()->addWidget(Panel_Drug, 1, 0, 5, 8);

    // Only the controls the user works with get the tag; the display boxes are left out.
    for (QWidget *w : {static_cast<QWidget *>(DBEdit_BM), static_cast<QWidget *>(btTS), static_cast<QWidget *>(DBEdit_PH),
                       static_cast<QWidget *>(btPH), static_cast<QWidget *>(DBEdit_SL)})
        SetControlTag(w, kHeaderTag);
    // Pairs each box with its header field. A new box needs a row here, otherwise BindHeaderEdit()
    // isn't called for it and it stays unconnected to the header.
    const struct
    {
        QLineEdit *box;
        const char *field;
    } bound[] = {{DBEdit_BM, "YPBM"}, {DBEdit_MC, "YPMC"}, {DBEdit_GG, "YPGG"}, {DBEdit_JX, "JXMC"},
                 {DBEdit_CJ, "SCCJ"}, {DBEdit_DW, "JLDW"}, {DBEdit_PH, "SCPH"}, {DBEdit_YXQZ, "YXQZ"},
                 {DBEdit_SL, "SL"},   {DBEdit_CB, "CB"}};
    for (const auto &b : bound)
        BindHeaderEdit(b.box, QLatin1String(b.field));
    RegisterHotKeyControl(HotKey::FocusSplitDrug, DBEdit_BM);
    RegisterHotKeyControl(HotKey::FocusSplitBatch, DBEdit_PH);
    RegisterHotKeyControl(HotKey::FocusSplitQuantity, DBEdit_SL);

    // Lines are never taken from elsewhere or imported.
    for (QToolButton *b : {tbImport, tbCK})
        ShowToolButton(b, false);
    tbCL = new QToolButton(ToolBar2);
    tbCL->setObjectName(QStringLiteral("tbCL"));
    tbCL->setText(QStringLiteral("定义[&C]"));
    tbCL->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar2->addWidget(tbCL);
    connect(tbCL, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { tbCLClick(); }); });

    if (!m_counter)
        return;
    // The slip: the drug's boxes and the two buttons, no department, warehouse, person, remark or
    // bottom panel.
    for (int i = 0; i < HeaderLayout()->count(); ++i)
        if (QWidget *w = HeaderLayout()->itemAt(i)->widget(); w && w != Panel_Drug)
            w->hide();
    // Adding the two buttons to this grid makes them children of Panel_Drug, so they don't
    // disappear with the bottom panel hidden below.
    grid->addWidget(btOK, 4, 3);
    grid->addWidget(btNotOK, 4, 4);
    Panel_Footer->hide();
}

// ---- header ---------------------------------------------------------------------------------

void TFormKC_CLD::InstallHeaderFieldHandlers()
{
    InventoryDocumentForm::InstallHeaderFieldHandlers();
    // Text typed as a drug code is a search text, not a value to store: the handler looks it up
    // and the field gets its code from the drug found. The batch box likewise hands its text to a
    // handler instead of storing it directly.
    SQL_ZB.FieldByName(QStringLiteral("YPBM")).OnSetText = [this](db::Field &, const QString &t) { SQL_ZBYPBMSetText(t); };
    SQL_ZB.FieldByName(QStringLiteral("SCPH")).OnSetText = [this](db::Field &, const QString &t) { SQL_ZBSCPHSetText(t); };
    db::Field &quantity = SQL_ZB.FieldByName(QStringLiteral("SL"));
    // The quantity has two handlers with separate jobs: this one checks typed text and stores it,
    // and OnChange recalculates once the value has changed.
    quantity.OnSetText = [this](db::Field &f, const QString &t) { SQL_ZBSLSetText(f, t); };
    quantity.OnChange = [this](db::Field &) { SQL_ZBSLChange(); };
    SQL_ZB.FieldByName(QStringLiteral("CB")).OnChange = [this](db::Field &) { DBEdit_CBChange(); };
}

void TFormKC_CLD::DBEdit_CBChange()
{
    // Only a batch-kept drug's batch is typed.
    const bool editable = HeaderOpen() && batchKept(SQL_ZB);
    SetDBEditEditable(DBEdit_PH, editable);
    DBEdit_PH->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
}

// The common path for each entry that replaces the lines. The step does the work inside
// GenerateLines() and returns a warning, empty on success. Controls, batch box and totals are
// brought up to date before the warning appears, so the window behind the message already shows
// the outcome, including a header left without lines.
void TFormKC_CLD::rebuild(const std::function<QString()> &step)
{
    QString warning;
    GenerateLines([&] { warning = step(); });
    RefreshHeaderControls();
    DBEdit_CBChange();
    RecalcTotals();
    if (!warning.isEmpty()) {
        ShowMsgBox(this, warning, kHint, MB_OK | MB_ICONWARNING);
        // On the slip the next thing to do after a warning is to enter another drug, so the cursor
        // goes back to the drug box.
        if (m_counter)
            DBEdit_BM->setFocus();
    }
}

// Shared by typed text, the picker and the sale line; chosen tells the search that the text is a
// code already picked. Empty text, a closed header or an audited document ends it silently. The
// ordinary document must have its department and warehouse first, because the search depends on
// them.
void TFormKC_CLD::EnterDrug(const QString &typed, bool chosen)
{
    const QString text = typed.trimmed();
    if (text.isEmpty() || !HeaderOpen() || Audited())
        return;
    if (!m_counter && DepartmentOrWarehouseMissing())
        return;
    db::Dataset found;
    found.SetConnection(&Connection());
    // The slip passes an empty warehouse, which makes the search cover every warehouse of the
    // owning department.
    const SqlCondition search =
        SplitDrugSearch(Connection().dialect(), OwningDepartment(), m_counter ? QString() : HeaderWarehouse(), text, chosen);
    found.SetSQL(search.sql);
    found.SetParams(search.params);
    found.Open();
    if (found.IsEmpty()) {
        ShowMsgBox(this, NoneMatching(QStringLiteral("药品")), kHint, MB_OK | MB_ICONWARNING);
        DBEdit_BM->setFocus();
        return;
    }
    // One match is taken without asking; with two or more the user picks a row, and a true result
    // from PickDrugRow() gives up the entry and leaves the header as it was.
    if (found.RecordCount() > 1 && PickDrugRow(found)) {
        DBEdit_BM->setFocus();
        return;
    }
    // Reads the row on which the dataset now stands, so it must follow the pick. The code found,
    // not the typed text, goes into the document.
    const QString code = FieldText(found, "BM");
    rebuild([&] { return EnterSplitDrug(Engine(), OwningDepartment(), code, m_counter); });
}

void TFormKC_CLD::SQL_ZBYPBMSetText(const QString &text)
{
    EnterDrug(text, false);
}

// Offers a choice from stock and enters the result as a chosen code. The guards repeat those in
// EnterDrug() so that the picker doesn't open when its result would be dropped.
void TFormKC_CLD::btTSClick()
{
    if (!HeaderOpen() || Audited())
        return;
    if (!m_counter && DepartmentOrWarehouseMissing())
        return;
    TChoiceYP_KC choice;
    choice.Department = OwningDepartment();
    choice.Warehouse = m_counter ? QString() : HeaderWarehouse();
    choice.DocumentKind = kSplitKind;
    choice.SingleChoice = QStringLiteral("1");
    QStringList codes;
    if (!ChooseStockDrugs(choice, codes))
        return;
    // A split has one whole drug, so the first code that isn't empty is entered and the rest are
    // ignored: from "", "A01", "B02" only A01 is used.
    for (const QString &code : std::as_const(codes))
        if (!code.isEmpty()) {
            EnterDrug(code, true);
            return;
        }
}

void TFormKC_CLD::PickDrugHotKey()
{
    DBEdit_BM->setFocus();
    btTSClick();
}

void TFormKC_CLD::DrugPictureHotKey()
{
    if (!HeaderText(QStringLiteral("YPBM")).isEmpty())
        ShowDrugPicture(HeaderText(QStringLiteral("YPBM")), OwningDepartment());
}

// Tells whether a batch may be picked now. CheckFilled() returns true when the drug is missing,
// which ends the attempt; on the ordinary document the cursor then goes to the lines. A drug that
// isn't batch-kept gives false without a message.
bool TFormKC_CLD::batchEntryOpen()
{
    if (!HeaderOpen() || Audited())
        return false;
    // The slip names its drug in the header; the document's lines carry it.
    const QString drug = m_counter ? HeaderText(QStringLiteral("YPBM")) : LineText(QStringLiteral("YPBM"));
    if (CheckFilled(this, drug, QStringLiteral("药品编码"))) {
        if (!m_counter)
            DBGridEh1->setFocus();
        return false;
    }
    return batchKept(SQL_ZB);
}

// Takes the batch, its dates and its cost straight from the picked row, so unlike a typed batch it
// doesn't go through EnterSplitBatch().
void TFormKC_CLD::btPHClick()
{
    if (!batchEntryOpen())
        return;
    TChoiceSCPH choice;
    choice.CKBM = m_counter ? QString() : HeaderWarehouse();
    if (!ChooseBatch(choice, OwningDepartment(), HeaderText(QStringLiteral("YPBM")), kSplitKind, DateTimePicker_RQ->date(),
                     true))
        return;
    rebuild([&] {
        {
            // The inner block ends the pause before BuildSplitLines() runs. The header fields are
            // written one after another, and the lines should be worked out from the finished set,
            // not from a new price with an old amount.
            LineEventsPaused quiet(Engine());
            SetFieldText(SQL_ZB, "SCPH", choice.SCPH);
            // An empty date from the picker becomes a null value, which also clears a date left by
            // the previous batch.
            SetFieldIfDifferent(SQL_ZB, "SCRQ", choice.SCRQ.isEmpty() ? QVariant() : QVariant(choice.SCRQ));
            SetFieldIfDifferent(SQL_ZB, "YXQZ", choice.YXQZ.isEmpty() ? QVariant() : QVariant(choice.YXQZ));
            if (m_counter) {
                // The slip has no warehouse until a batch is known, so the picked row supplies it.
                // Without CKBM the slip's checkHeader() refuses to save.
                SetFieldText(SQL_ZB, "CKBM", choice.CKBM);
                SetFieldText(SQL_ZB, "CKMC", choice.CKMC);
            }
            SetFieldIfDifferent(SQL_ZB, "DJ", choice.CBJJ);
            // The amount follows from the quantity already in the header: SL 3 at a cost of 12.5
            // gives 37.5, which then passes through RoundMoney(). The lines are built from this
            // amount.
            SetFieldIfDifferent(SQL_ZB, "JE",
                                RoundMoney(QStringLiteral("拆零金额"), FieldNumber(SQL_ZB, "SL") * choice.CBJJ));
        }
        return BuildSplitLines(Engine()) ? QString() : kNoSplitDefinition;
    });
}

void TFormKC_CLD::SQL_ZBSCPHSetText(const QString &typed)
{
    const QString text = typed.trimmed();
    // Another drug's batch box is read-only: what reaches it is dropped.
    if (!HeaderOpen() || Audited() || !batchKept(SQL_ZB))
        return;
    // The text goes on even when it is empty; EnterSplitBatch() decides what it means, and its
    // warning is shown by rebuild().
    rebuild([&] { return EnterSplitBatch(Engine(), OwningDepartment(), text, m_counter); });
}

void TFormKC_CLD::SQL_ZBSLSetText(db::Field &field, const QString &text)
{
    if (!HeaderOpen() || Audited())
        return;
    // A true result means the text was refused, so the field keeps its old value.
    if (CheckDecimalText(field, text, QStringLiteral("拆零数量")))
        return;
    // Written as "not greater than zero" so that text which gives no number is refused too: "0",
    // "-2" and an empty text all stop here, while "0.5" goes on.
    if (!(text.trimmed().toDouble() > 0)) {
        ShowMsgBox(this, QStringLiteral("拆零数量必须大于零！"), kHint, MB_OK | MB_ICONWARNING);
        return;
    }
    SetDecimalFieldText(field, text, QStringLiteral("拆零数量"));
}

// Follows a new header quantity without rebuilding: the lines stay and only their figures change.
// It does nothing while line events are off, so code that fills the header itself must bring the
// lines up to date on its own.
void TFormKC_CLD::SQL_ZBSLChange()
{
    if (!LineEvents() || Audited())
        return;
    RecalculateSplitLines(Engine());
    RecalcTotals();
    RefreshHeaderControls();
}

// ---- lines ----------------------------------------------------------------------------------

void TFormKC_CLD::InstallLineFieldHandlers()
{
    InventoryDocumentForm::InstallLineFieldHandlers();
    // The quantities follow the header alone.
    SQL_MX.FieldByName(QStringLiteral("SL")).OnChange = nullptr;
    // Drops text typed into a line's quantity. A quantity changed on a single line would no longer
    // match the split definition multiplied by the header's SL.
    SQL_MX.FieldByName(QStringLiteral("SL")).OnSetText = [](db::Field &, const QString &) {};
    // These handlers are set after the base class has installed its own, so that the split's
    // arithmetic is the one in force for price and amount.
    SQL_MX.FieldByName(QStringLiteral("DJ")).OnChange = [this](db::Field &) { SQL_MXDJChange(); };
    SQL_MX.FieldByName(QStringLiteral("JE")).OnChange = [this](db::Field &) { SQL_MXJEChange(); };
    SQL_MX.FieldByName(QStringLiteral("SCPH")).OnSetText = [this](db::Field &f, const QString &t) {
        SQL_MXSCPHSetText(f, t);
    };
}

// A new price changes the line's amount and then the balance, both inside SplitLinePriceChanged();
// the totals come last because they add up the final amounts.
void TFormKC_CLD::SQL_MXDJChange()
{
    if (!LineEvents())
        return;
    SplitLinePriceChanged(Engine());
    RecalcTotals();
}

void TFormKC_CLD::SQL_MXJEChange()
{
    balance();
}

// The difference goes to the line the cursor is on, so a caller must place the cursor first. An
// amount edited by the user already has its line current.
void TFormKC_CLD::balance()
{
    if (!LineEvents())
        return;
    BalanceSplitLines(Engine());
    RecalcTotals();
}

// Stores a line's batch only for a batch-kept loose drug. This looks at the line's own CB, which
// may differ from that of the whole drug in the header.
void TFormKC_CLD::SQL_MXSCPHSetText(db::Field &field, const QString &text)
{
    if (batchKept(SQL_MX))
        field.SetAsString(text.trimmed());
}

// ---- document -------------------------------------------------------------------------------

void TFormKC_CLD::DocumentLoaded()
{
    InventoryDocumentForm::DocumentLoaded();
    // A stored document is balanced again when opened, with the first line made current so that it
    // takes any difference. A new document or one without lines has nothing to balance.
    if (!IsNewDocument() && SQL_MX.Active() && !SQL_MX.IsEmpty()) {
        SQL_MX.First();
        balance();
    }
    DBEdit_CBChange();
}

// Returns true only when the command was carried out. Batch picking on a closed or audited
// document gives false, as does a command not known here.
bool TFormKC_CLD::HandleHotKey(int command)
{
    if (command == HotKey::PickBatch) {
        if (!HeaderOpen() || Audited())
            return false;
        DBEdit_PH->setFocus();
        btPHClick();
        return true;
    }
    return false;
}

// Opens the definition of the header's drug and does nothing without one. The handler doesn't
// rebuild the lines; entering the drug or batch again does.
void TFormKC_CLD::tbCLClick()
{
    const QString drug = HeaderText(QStringLiteral("YPBM"));
    if (drug.isEmpty())
        return;
    TFormYPSplit::CreateForDrug(this, drug);
}

// ---- the counter split slip -----------------------------------------------------------------

TFormKC_CLD_POS::TFormKC_CLD_POS(QWidget *owner, const QString &department) : TFormKC_CLD(nullptr, true), m_owner(owner)
{
    // Reads the department's row so that GetOwningDepartment() can work from it, with a null
    // pointer when the code isn't found. The slip then uses the owning department, not necessarily
    // the one named on the sale.
    db::Dataset row;
    row.SetConnection(&Connection());
    row.SetSQL(QStringLiteral("select * from BM_BM where BM=?"));
    row.SetParams({department});
    row.Open();
    m_department = GetOwningDepartment(department, row.IsEmpty() ? nullptr : &row);
    m_departmentName = CodeToName(QStringLiteral("BM_BM"), m_department);
}

TFormKC_CLD_POS::~TFormKC_CLD_POS() = default;

// The new document is started only after construction, when the department is known and the slip's
// own DocumentLoaded() can be reached. The caller owns the form, which has no parent widget.
std::unique_ptr<TFormKC_CLD_POS> TFormKC_CLD_POS::CreateForLine(QWidget *owner, const db::Dataset &saleHeader,
                                                                const db::Dataset &saleLine)
{
    std::unique_ptr<TFormKC_CLD_POS> form(new TFormKC_CLD_POS(owner, FieldText(saleHeader, "BMBM")));
    // A new slip at once, the sale line's drug entered as chosen.
    form->tbADDClick();
    const QString drug = FieldText(saleLine, "YPBM");
    if (form->HeaderOpen() && !drug.isEmpty()) {
        // Focus is set before the drug is entered because EnterDrug() moves it back to the drug
        // box when something fails. After a clean entry it stays on the button, ready to confirm.
        form->btOK->setFocus();
        form->EnterDrug(drug, true);
    }
    return form;
}

void TFormKC_CLD_POS::DocumentLoaded()
{
    if (IsNewDocument()) {
        // The department first: choosing it clears the person.
        SetTextIfDifferent(SQL_ZB, QStringLiteral("BMBM"), m_department);
        SetTextIfDifferent(SQL_ZB, QStringLiteral("BMMC"), m_departmentName);
        // The warehouse comes with the batch, not with the department.
        SetTextIfDifferent(SQL_ZB, QStringLiteral("CKBM"), QString());
        SetTextIfDifferent(SQL_ZB, QStringLiteral("CKMC"), QString());
        // The slip has no person box, so the operator signed in is entered. This must stay after
        // the department is set.
        SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRBM"), Session().OperatorCode);
        SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRMC"), Session().OperatorName);
        SetTextIfDifferent(SQL_ZB, QStringLiteral("ZY"), QString());
        SetTextIfDifferent(SQL_ZB, QStringLiteral("BZ"), QString());
        RefreshHeaderControls();
    }
    DBEdit_CBChange();
}

// Runs on for a completed audit only; a failed one or the reverse action leaves the slip open. The
// results are copied into the form before it closes, since RunForLine() reads them afterwards.
void TFormKC_CLD_POS::AfterAudit(AuditDirection direction, bool done)
{
    if (!done || direction != AuditDirection::Audit)
        return;
    const SplitSlipResults r = SplitResults(Engine());
    m_results = {r.splitDrug, r.looseDrug, r.looseBatch};
    // The slip always says so; the frame adds nothing when the success prompt is on.
    if (!Settings().ShowSuccessPrompt)
        ShowMsgBox(this, AuditActionName(direction) + QStringLiteral("成功！"), kHint, MB_OK | MB_ICONINFORMATION);
    close();
}

void TFormKC_CLD_POS::ShowModal()
{
    // Closing a document form hands the main window to another open form; the sale that asked
    // for the split stays in front.
    QPointer<QMdiSubWindow> caller;
    // Climbs from the owner through its parents to the MDI window that holds the sale. The
    // QPointer turns null if that window is destroyed while the slip is open, which the test at
    // the end relies on.
    for (QWidget *w = m_owner; w && !caller; w = w->parentWidget())
        caller = qobject_cast<QMdiSubWindow *>(w);
    {
        ModalFormHost host(m_owner ? m_owner->window() : nullptr, this, QStringLiteral("TFormKC_CLD_POS"),
                           QSize(1100, 520), true);
        // The host lives only in this block, so m_host is cleared before the block ends and
        // closeEvent() can't reach a destroyed host.
        m_host = &host;
        ui::runModal(host);
        m_host = nullptr;
    }
    FormClose();
    if (caller && caller->mdiArea())
        caller->mdiArea()->setActiveSubWindow(caller);
}

// The base class decides first whether the form may close. Only an accepted close ends the modal
// run; a refused one keeps the slip open.
void TFormKC_CLD_POS::closeEvent(QCloseEvent *event)
{
    TFormKC_CLD::closeEvent(event);
    if (event->isAccepted() && m_host)
        static_cast<ModalFormHost *>(m_host)->finish();
}

// The results are filled in by AfterAudit() alone, so a slip closed without an audit hands back
// what they held at creation.
SplitSlipResult TFormKC_CLD_POS::RunForLine(QWidget *owner, const db::Dataset &saleHeader, const db::Dataset &saleLine)
{
    std::unique_ptr<TFormKC_CLD_POS> form = CreateForLine(owner, saleHeader, saleLine);
    form->ShowModal();
    return form->Results();
}

// The static's initialiser runs once however often this is called. The shared kind is registered
// first because the window kind is copied from it, given its two ways of making the form, and
// registered again. The slip isn't among them: it is opened through RunForLine().
void RegisterSplitForms()
{
    static const bool registered = [] {
        RegisterSplitKind();
        const QString kindCode = kSplitKind;
        DocumentWindowKind kind = WindowKindOf(kindCode);
        kind.openForm = [] { return ShowForm<TFormKC_CLD>(); };
        kind.makeForm = [](QWidget *owner) -> std::unique_ptr<TDocumentForm> { return std::make_unique<TFormKC_CLD>(owner); };
        RegisterDocumentWindowKind(kindCode, kind);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::inventory
