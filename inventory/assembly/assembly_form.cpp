/*
 * Edits an assembly document: the header boxes hold one kit, the grid holds the parts it is made
 * of. A kit comes from the picker button or from text typed into its box; both go through findKit
 * to takeKit, which copies the drug row into the header SQL_ZB and then sets SL. A change of SL
 * recomputes the fee, rebuilds the part lines and runs the totals, so the kit's columns must be in
 * the header before SL is written. While several fields are written together line events are
 * paused, which keeps the expiry and fee handlers from reacting halfway.
 */
#include "inventory/assembly/assembly_form.h"

#include "core/dm.h"
#include "core/figures/line_arithmetic.h"
#include "core/figures/numbering.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "inventory/assembly/assembly.h"
#include "inventory/frame/kinds.h"
#include "masterdata/drugs/drug_settings.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>

namespace lumora::inventory {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

constexpr int kHeaderTag = 9;

InventoryLineEntry assemblyEntry()
{
    InventoryLineEntry entry;
    // Typing 0 as a batch-managed part's quantity keeps the old one.
    entry.keepsNonPositive = false;
    return entry;
}

void tellUser(QWidget *window, const QString &text)
{
    ShowMsgBox(window, text, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
}

} // namespace

// The base receives the kind and the entry rules first; header boxes and line columns are then in
// place before FormCreate runs.
TFormKC_ZZD::TFormKC_ZZD(QWidget *parent)
    : InventoryDocumentForm(InventoryKind(kAssemblyKind), assemblyEntry(), parent)
{
    setObjectName(QStringLiteral("FormKC_ZZD"));
    buildControls();
    // The first flag marks the columns the operator can type into, here YPBM, SCPH, SL, DJ and JE;
    // the rest is filled from the drug and its batch.
    AddLineColumns({
        {"NB", "序号", 40, false, true},        {"YPBM", "药品编码", 90, true, true},
        {"YPMC", "药品名称", 140, false, true}, {"YPGG", "规格", 90, false, true},
        {"JXMC", "剂型", 60, false, true},      {"CDMC", "产地", 80, false, true},
        {"SCCJ", "生产厂家", 120, false, true}, {"SCPH", "生产批号", 80, true, true},
        {"SCRQ", "生产日期", 80, false, true},  {"YXQZ", "有效期至", 80, false, true},
        {"JLDW", "单位", 40, false, true},      {"SL", "数量", 70, true, true},
        {"DJ", "单价", 70, true, true},         {"JE", "金额", 80, true, true},
    });
    // SCPH must stay in the list above, because the column found here is used without a null
    // check.
    DBGridEh1->columnByField(QStringLiteral("SCPH"))->setAlwaysShowEditButton(true);
    FormCreate();
}

TFormKC_ZZD::~TFormKC_ZZD() = default;

void TFormKC_ZZD::buildControls()
{
    QGridLayout *grid = HeaderLayout();
    const auto label = [this](const QString &text) { return new QLabel(text, Panel_Header); };
    // Makes a box bound to one header field. The read-only form serves the computed DJ and JE,
    // which also refuse focus so that tabbing skips them.
    const auto edit = [this](const char *name, const QString &field, bool readOnly = false) {
        auto *box = new QLineEdit(Panel_Header);
        box->setObjectName(QLatin1String(name));
        SetControlTag(box, kHeaderTag);
        BindHeaderEdit(box, field);
        if (readOnly) {
            box->setReadOnly(true);
            box->setFocusPolicy(Qt::NoFocus);
        }
        return box;
    };
    DBEdit_BM = edit("DBEdit_BM", QStringLiteral("YPBM"));
    Label_KitName = label(QString());
    Label_JXMC = label(QString());
    Label_YPGG = label(QString());
    Label_JLDW = label(QString());
    Label_SCCJ = label(QString());
    // The frame's partner button picks the kit here.
    btTS->setVisible(true);
    connect(btTS, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { btTSClick(); }); });
    grid->addWidget(label(QStringLiteral("组装药品：")), 1, 0);
    grid->addWidget(DBEdit_BM, 1, 1);
    grid->addWidget(btTS, 1, 2);
    grid->addWidget(Label_KitName, 1, 3, 1, 3);
    grid->addWidget(label(QStringLiteral("剂    型：")), 2, 0);
    grid->addWidget(Label_JXMC, 2, 1);
    grid->addWidget(label(QStringLiteral("规    格：")), 2, 2);
    grid->addWidget(Label_YPGG, 2, 3);
    grid->addWidget(label(QStringLiteral("单位：")), 2, 4);
    grid->addWidget(Label_JLDW, 2, 5);
    grid->addWidget(label(QStringLiteral("生产厂家：")), 2, 6);
    grid->addWidget(Label_SCCJ, 2, 7);

    DBEdit_PH = edit("DBEdit_PH", QStringLiteral("SCPH"));
    DBEdit_YXQZ = edit("DBEdit_YXQZ", QStringLiteral("YXQZ"));
    DBEdit_SL = edit("DBEdit_SL", QStringLiteral("SL"));
    DBEdit_DJ = edit("DBEdit_DJ", QStringLiteral("DJ"), true);
    DBEdit_FY = edit("DBEdit_FY", QStringLiteral("FY"));
    DBEdit_JE = edit("DBEdit_JE", QStringLiteral("JE"), true);
    QLabel *priceLabel = label(QStringLiteral("组装单价："));
    QLabel *amountLabel = label(QStringLiteral("组装金额："));
    grid->addWidget(label(QStringLiteral("生产批号：")), 3, 0);
    grid->addWidget(DBEdit_PH, 3, 1);
    grid->addWidget(label(QStringLiteral("有效期至：")), 3, 2);
    grid->addWidget(DBEdit_YXQZ, 3, 3);
    grid->addWidget(label(QStringLiteral("组装数量：")), 3, 4);
    grid->addWidget(DBEdit_SL, 3, 5);
    grid->addWidget(priceLabel, 4, 0);
    grid->addWidget(DBEdit_DJ, 4, 1);
    grid->addWidget(label(QStringLiteral("组装费用：")), 4, 2);
    grid->addWidget(DBEdit_FY, 4, 3);
    grid->addWidget(amountLabel, 4, 4);
    grid->addWidget(DBEdit_JE, 4, 5);
    // The kit's cost is the parts' cost: hidden with the other costs.
    if (Settings().CostHidden)
        for (QWidget *w : {static_cast<QWidget *>(priceLabel), static_cast<QWidget *>(DBEdit_DJ),
                           static_cast<QWidget *>(amountLabel), static_cast<QWidget *>(DBEdit_JE)})
            w->setVisible(false);

    tbZZ = new QToolButton(ToolBar2);
    tbZZ->setObjectName(QStringLiteral("tbZZ"));
    // The ampersand gives the button Alt+C through Qt's mnemonic handling.
    tbZZ->setText(QStringLiteral("定义[&C]"));
    tbZZ->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar2->addWidget(tbZZ);
    connect(tbZZ, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { tbZZClick(); }); });

    // Only boxes that can be typed into get a focus key; the computed price and amount have none.
    RegisterHotKeyControl(HotKey::FocusKit, DBEdit_BM);
    RegisterHotKeyControl(HotKey::FocusKitBatch, DBEdit_PH);
    RegisterHotKeyControl(HotKey::FocusKitQuantity, DBEdit_SL);
    RegisterHotKeyControl(HotKey::FocusKitFee, DBEdit_FY);
}

// ---- header -----------------------------------------------------------------------------------

void TFormKC_ZZD::InstallHeaderFieldHandlers()
{
    // The base's handlers go in first, so an assignment below replaces one the base may have set
    // on the same field.
    InventoryDocumentForm::InstallHeaderFieldHandlers();
    SQL_ZB.FieldByName(QStringLiteral("YPBM")).OnSetText = [this](db::Field &, const QString &text) {
        SQL_ZBYPBMSetText(text);
    };
    // A batch only for a batch-managed kit, an expiry only for a kit with a shelf life.
    SQL_ZB.FieldByName(QStringLiteral("SCPH")).OnSetText = [this](db::Field &field, const QString &text) {
        // For other kits the typed text is dropped without a message and the field keeps its
        // value. CB is compared trimmed and without regard to case, so "a " counts as A.
        if (FieldText(SQL_ZB, "CB").trimmed().compare(QLatin1String("A"), Qt::CaseInsensitive) == 0)
            field.SetAsString(text.trimmed());
    };
    db::Field &expiry = SQL_ZB.FieldByName(QStringLiteral("YXQZ"));
    expiry.OnSetText = [this](db::Field &field, const QString &text) {
        if (FieldNumber(SQL_ZB, "YXQX") > 0)
            field.SetAsString(text.trimmed());
    };
    expiry.OnChange = [this](db::Field &) {
        // takeKit clears the expiry with events paused, and this test keeps that from starting a
        // date completion.
        if (LineEvents())
            CompleteShelfLifeDates(SQL_ZB, QStringLiteral("YXQZ"));
    };
    db::Field &units = SQL_ZB.FieldByName(QStringLiteral("SL"));
    units.OnSetText = [](db::Field &field, const QString &text) {
        SetDecimalFieldText(field, text, QStringLiteral("组装数量"));
    };
    // Runs without testing LineEvents(), unlike the expiry and fee handlers, so a write to SL from
    // code rebuilds the lines just as typing does.
    units.OnChange = [this](db::Field &) { kitQuantityChanged(); };
    db::Field &fee = SQL_ZB.FieldByName(QStringLiteral("FY"));
    fee.OnSetText = [](db::Field &field, const QString &text) {
        SetDecimalFieldText(field, text, QStringLiteral("组装费用"));
    };
    fee.OnChange = [this](db::Field &) {
        // kitQuantityChanged writes FY with events paused and runs the totals itself once the
        // lines are built; only a fee changed on its own recalculates here.
        if (LineEvents())
            RecalcTotals();
    };
    SQL_ZB.FieldByName(QStringLiteral("CB")).OnChange = [this](db::Field &) { DBEdit_CBChange(); };
}

// Matches the batch box to the header's CB: read-only, out of the tab order and grey unless the
// kit is batch-managed. The text handler of SCPH applies the same test, so the two conditions have
// to change together.
void TFormKC_ZZD::DBEdit_CBChange()
{
    const bool batchManaged =
        FieldText(SQL_ZB, "CB").trimmed().compare(QLatin1String("A"), Qt::CaseInsensitive) == 0;
    DBEdit_PH->setReadOnly(!batchManaged);
    DBEdit_PH->setFocusPolicy(batchManaged ? Qt::StrongFocus : Qt::NoFocus);
    DBEdit_PH->setStyleSheet(batchManaged ? QString() : QStringLiteral("background-color: palette(button);"));
}

// The labels are not bound to fields the way the boxes are, so this has to run after each change
// of the kit's columns; takeKit and DocumentLoaded call it.
void TFormKC_ZZD::refreshKitLabels()
{
    Label_KitName->setText(HeaderText(QStringLiteral("YPMC")));
    Label_JXMC->setText(HeaderText(QStringLiteral("JXMC")));
    Label_YPGG->setText(HeaderText(QStringLiteral("YPGG")));
    Label_JLDW->setText(HeaderText(QStringLiteral("JLDW")));
    Label_SCCJ->setText(HeaderText(QStringLiteral("SCCJ")));
}

void TFormKC_ZZD::DocumentLoaded()
{
    InventoryDocumentForm::DocumentLoaded();
    refreshKitLabels();
    // Sets the batch box from the loaded CB directly instead of relying on a change event.
    DBEdit_CBChange();
}

// Does nothing without an open, unaudited header or before department and warehouse are chosen,
// since the parts are drawn from that warehouse's batches.
void TFormKC_ZZD::btTSClick()
{
    if (!HeaderOpen() || Audited() || DepartmentOrWarehouseMissing())
        return;
    QStringList list{QString(), QStringLiteral("0")};
    if (!ChooseDrugs(list) || list.isEmpty())
        return;
    // A document makes one kit, so just the first chosen entry counts. It is a code already, hence
    // the exact search.
    findKit(list.first(), true);
}

// The typed text itself is not stored: YPBM changes only when findKit takes a drug, and then gets
// that drug's BM. Emptying the box therefore leaves the current kit in place.
void TFormKC_ZZD::SQL_ZBYPBMSetText(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty() || DepartmentOrWarehouseMissing())
        return;
    findKit(text, false);
}

// Searches by exact code for a picked drug, or by code, barcode, initials or approval number for
// typed text. The header stays untouched until a single row is settled on, so a failed search
// keeps the previous kit and its lines.
bool TFormKC_ZZD::findKit(const QString &text, bool exactCode)
{
    db::Dataset found(&Connection());
    if (exactCode) {
        // BM must match in full and QY_FLAG must be T, so a code without that flag ends in the
        // "none matching" message.
        found.SetSQL(QStringLiteral("select * from BM_YP where BM=? and QY_FLAG=? order by LB,BM"));
        found.SetParams({text, QStringLiteral("T")});
    } else {
        const core::SqlCondition q = core::TypedDrugQuery(
            Connection().dialect(), text, core::TypedCode | core::TypedBarcode | core::TypedInitials | core::TypedApproval,
            true);
        found.SetSQL(q.sql);
        found.SetParams(q.params);
    }
    found.Open();
    if (found.IsEmpty()) {
        tellUser(this, NoneMatching(QStringLiteral("药品")));
        DBEdit_BM->setFocus();
        return false;
    }
    // One hit is taken without asking. With several, a true result from PickDrugRow means that no
    // row was chosen; otherwise takeKit reads the row found stands on.
    if (found.RecordCount() > 1 && PickDrugRow(found)) {
        DBEdit_BM->setFocus();
        return false;
    }
    takeKit(found);
    return true;
}

// Works in two steps: the kit's columns and its batch are written with events paused, then SL is
// set once the pause has ended.
void TFormKC_ZZD::takeKit(const db::Dataset &drug)
{
    {
        LineEventsPaused quiet(Engine());
        // Pairs of header column and BM_YP column; a further kit column needs just one more pair
        // here.
        const struct
        {
            const char *header, *drug;
        } columns[] = {{"YPBM", "BM"},     {"YPMC", "MC"},     {"YPGG", "GG"}, {"JXMC", "JXMC"}, {"CDMC", "CDMC"},
                       {"SCCJ", "SCCJ"},   {"YXQX", "YXQX"},   {"JLDW", "JLDW"}, {"CB", "CB_FLAG"}};
        for (const auto &c : columns)
            SQL_ZB.FieldByName(QLatin1String(c.header)).SetValue(drug.FieldByName(QLatin1String(c.drug)).Value());
        // Reads the CB copied by the loop above, so the copy has to come first.
        if (FieldText(SQL_ZB, "CB").trimmed().compare(QLatin1String("A"), Qt::CaseInsensitive) == 0) {
            // A new batch for the units made.
            SQL_ZB.FieldByName(QStringLiteral("SCPH")).SetAsString(CurrentDateYmd());
            SQL_ZB.FieldByName(QStringLiteral("SCRQ")).SetValue(QDateTime(Session().CurrentRQ, QTime()));
        } else {
            for (const char *column : {"SCPH", "SCRQ", "YXQZ"})
                SQL_ZB.FieldByName(QLatin1String(column)).Clear();
        }
        // The drug's FY becomes the fee for one unit, from which ApplyAssemblyFee derives the
        // document's FY. It must be set before SL, whose handler uses it.
        SQL_ZB.FieldByName(QStringLiteral("ASS_FY")).SetAsFloat(FieldNumber(drug, "FY"));
    }
    refreshKitLabels();
    SQL_ZB.FieldByName(QStringLiteral("SL")).SetAsFloat(1);
    RefreshHeaderControls();
}

// Rebuilds the parts from the definition, so quantities edited by hand in the lines are lost when
// SL changes. With SL 3 and ASS_FY 2.50, FY becomes 7.50.
void TFormKC_ZZD::kitQuantityChanged()
{
    {
        LineEventsPaused quiet(Engine());
        ApplyAssemblyFee(SQL_ZB);
    }
    // Without a kit there is nothing to build: the fee is updated and the lines stay as they are.
    if (FieldText(SQL_ZB, "YPBM").isEmpty())
        return;
    const QString refusal = BuildAssemblyLines(Engine(), OwningDepartment());
    // Runs even after a refusal, and before the message, so the header already agrees with the
    // lines while the box is open.
    RecalcTotals();
    if (!refusal.isEmpty())
        tellUser(this, refusal);
}

// The line sums passed in are ignored because the kit's amount includes the fee. With parts of 90,
// FY 10 and SL 4, JE becomes 100 and DJ 25; with SL 0, DJ is left alone.
void TFormKC_ZZD::WriteHeaderTotals(const DocumentLineSums &)
{
    ApplyAssemblyTotals(Engine());
}

// Opens the definition of the header's kit, and does nothing while no kit is chosen. Closing the
// dialog does not rebuild the lines; the next change of quantity or kit does.
void TFormKC_ZZD::tbZZClick()
{
    const QString kit = HeaderText(QStringLiteral("YPBM"));
    if (kit.isEmpty())
        return;
    masterdata::TFormYPAssemble dialog(this, kit);
    ui::runModal(dialog);
}

void RegisterAssemblyForms()
{
    // The static initializer runs once, so repeated calls register nothing twice.
    static const bool registered = [] {
        const QString kindCode = InventoryKind(kAssemblyKind).kind;
        // Starts from the window kind already known under this code and adds the two factories, so
        // its other settings are kept when it is registered again.
        documents::DocumentWindowKind kind = documents::WindowKindOf(kindCode);
        kind.openForm = [] { return ShowForm<TFormKC_ZZD>(); };
        kind.makeForm = [](QWidget *owner) -> std::unique_ptr<TDocumentForm> {
            return std::make_unique<TFormKC_ZZD>(owner);
        };
        documents::RegisterDocumentWindowKind(kindCode, kind);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::inventory
