/*
 * Builds the entry form for documents that change drug prices and fills their lines with old and
 * new prices. FillLineFromDrug prices a single line, BitBtn1Click adds a whole category, and
 * BitBtn2Click recalculates one price across the lines already in SQL_MX. Both filling methods ask
 * the virtual LinePriceDepartment whose prices to read, and TFormKC_TJD answers from its two radio
 * buttons. Those buttons are kept in step with the header's LX field, which the posting reads to
 * choose the table it writes.
 */
#include "inventory/prices/price_form.h"

#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/lists/lookups.h"
#include "core/pickers/picker.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "inventory/prices/price_hooks.h"
#include "inventory/prices/price_kinds.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>

namespace lumora::inventory {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// TFormKC_TJD writes the same 9 out for its radio buttons, so change both places if the header
// controls are to keep sharing one tag.
constexpr int kHeaderTag = 9;

// The eight prices of a line, each before (…_OLD) and after.
const char *const kPriceColumns[] = {"PFJ", "LSJ", "HYJ", "P1", "P2", "P3", "P4", "P5"};

} // namespace

// Adds the category and markup row, the line columns and the price formatting to the frame.
// LinePriceDepartment is still pure virtual while this constructor runs, so nothing here may fill
// a line.
PriceDocumentForm::PriceDocumentForm(const DocumentKind &kind, QWidget *parent) : TDocumentForm(kind, parent)
{
    // fillCategories, called further down, opens this dataset, so its connection has to be set
    // first.
    SQL_BM_YPLB.SetConnection(FormDM->MainConnection.get());

    auto *category = new QHBoxLayout;
    DBLookupComboboxEh_LB = new QComboBox(Panel_Header);
    DBLookupComboboxEh_LB->setObjectName(QStringLiteral("DBLookupComboboxEh_LB"));
    SetControlTag(DBLookupComboboxEh_LB, kHeaderTag);
    BitBtn1 = new QPushButton(QStringLiteral("提取[&T]"), Panel_Header);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    ComboBox_ZK = new QComboBox(Panel_Header);
    ComboBox_ZK->setObjectName(QStringLiteral("ComboBox_ZK"));
    // BitBtn2Click passes ApplyMarkup the position in this list, not the text, so the order of
    // MarkupItems decides which price is changed.
    ComboBox_ZK->addItems(MarkupItems());
    ComboBox_ZK->setCurrentIndex(1);
    Edit_ZK = new QLineEdit(Panel_Header);
    Edit_ZK->setObjectName(QStringLiteral("Edit_ZK"));
    BitBtn2 = new QPushButton(QStringLiteral("执行[&R]"), Panel_Header);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    category->addWidget(new QLabel(QStringLiteral("药品类别："), Panel_Header));
    category->addWidget(DBLookupComboboxEh_LB, 1);
    category->addWidget(new QLabel(QStringLiteral("等于"), Panel_Header));
    category->addWidget(BitBtn1);
    category->addSpacing(16);
    category->addWidget(ComboBox_ZK);
    category->addWidget(Edit_ZK);
    category->addWidget(new QLabel(QStringLiteral("%"), Panel_Header));
    category->addWidget(BitBtn2);
    category->addStretch();
    // TFormKC_TJD puts its radio buttons in row 1 of this same grid, so a row moved here must stay
    // clear of that one.
    HeaderLayout()->addLayout(category, 3, 0, 1, 8);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { BitBtn2Click(); }); });

    // No quantities and no totals: the footer keeps only the audit row.
    for (int c = 0; c < 6; ++c)
        if (QLayoutItem *item = FooterLayout()->itemAtPosition(0, c); item && item->widget())
            item->widget()->hide();

    // Each price has two fields, the plain name for the new value and the name with _OLD for the
    // former one. showPriceDecimals rebuilds these names from kPriceColumns, so a price added here
    // needs an entry there to get its format.
    AddLineColumns({
        {"NB", "序号", 40, false, true},         {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true},  {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},       {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},       {"SCCJ", "生产厂家", 120, false, true},
        {"JLDW", "单位", 40, false, true},       {"JJ", "最近一次进货价", 80, false, true},
        {"PFJ_OLD", "批发价|旧", 70, false, true}, {"PFJ", "批发价|新", 70, true, true},
        {"LSJ_OLD", "零售价|旧", 70, false, true}, {"LSJ", "零售价|新", 70, true, true},
        {"HYJ_OLD", "会员价|旧", 70, false, true}, {"HYJ", "会员价|新", 70, true, true},
        {"P1_OLD", "售价一|旧", 70, false, false}, {"P1", "售价一|新", 70, true, false},
        {"P2_OLD", "售价二|旧", 70, false, false}, {"P2", "售价二|新", 70, true, false},
        {"P3_OLD", "售价三|旧", 70, false, false}, {"P3", "售价三|新", 70, true, false},
        {"P4_OLD", "售价四|旧", 70, false, false}, {"P4", "售价四|新", 70, true, false},
        {"P5_OLD", "售价五|旧", 70, false, false}, {"P5", "售价五|新", 70, true, false},
    });
    fillCategories();

    // The grid's layout formats the columns again whenever the lines open and after 表栏.
    auto frameOpened = SQL_MX.AfterOpen;
    // Assigning AfterOpen replaces the handler already set, so that one is copied first and called
    // from the new one. It has to run before showPriceDecimals, or the layout it applies would
    // overwrite the price formats.
    SQL_MX.AfterOpen = [this, frameOpened](db::Dataset &lines) {
        if (frameOpened)
            frameOpened(lines);
        showPriceDecimals();
    };
    // Qt calls slots in the order they were connected, so this one runs after any slot connected
    // earlier to the same button.
    connect(tbSZBL, &QToolButton::clicked, this, [this] { showPriceDecimals(); });
}

PriceDocumentForm::~PriceDocumentForm() = default;

// Makes one display format from the PriceDecimals setting and applies it to the old and new column
// of each price: 2 gives "0.00", while 0 or a negative number gives "0". Fields without a column
// in the grid are skipped.
void PriceDocumentForm::showPriceDecimals()
{
    const int decimals = Settings().PriceDecimals;
    const QString format = decimals > 0 ? QStringLiteral("0.") + QString(decimals, QLatin1Char('0')) : QStringLiteral("0");
    ui::DataGrid::LayoutUpdate update(*DBGridEh1);
    for (const char *price : kPriceColumns)
        for (const QString &field : {QString::fromLatin1(price), QString::fromLatin1(price) + QStringLiteral("_OLD")})
            if (ui::DataGridColumn *column = DBGridEh1->columnByField(field))
                column->setDisplayFormat(format);
}

// Loads the categories flagged "T" into the combo box, with the name as the visible text and the
// code as the item data that BitBtn1Click reads back.
void PriceDocumentForm::fillCategories()
{
    SQL_BM_YPLB.SetSQL(QStringLiteral("select * from BM_YPLB where QY_FLAG=? order by BM"));
    SQL_BM_YPLB.SetParams({QStringLiteral("T")});
    IndentTreeList(SQL_BM_YPLB, QStringLiteral("ALL"));
    DBLookupComboboxEh_LB->clear();
    for (SQL_BM_YPLB.First(); !SQL_BM_YPLB.Eof(); SQL_BM_YPLB.Next())
        DBLookupComboboxEh_LB->addItem(SQL_BM_YPLB.FieldByName(QStringLiteral("MC")).AsString(),
                                       SQL_BM_YPLB.FieldByName(QStringLiteral("BM")).AsString());
    // findData returns -1 when no row has the code "%"; the maximum turns that into 0, so the
    // first category is selected instead of none.
    DBLookupComboboxEh_LB->setCurrentIndex(std::max(0, DBLookupComboboxEh_LB->findData(QStringLiteral("%"))));
}

QString PriceDocumentForm::PriceDepartment() const
{
    // The promotion's row "全部" is every department.
    return HeaderText(QStringLiteral("BMBM")) == QLatin1String("%") ? QStringLiteral("%") : OwningDepartment();
}

// Reads the drug again by its code, because the prices depend on LinePriceDepartment and not just
// on the picked record. If the lookup finds nothing, the line is left as it is.
void PriceDocumentForm::FillLineFromDrug(const db::Dataset &drug)
{
    const QList<PricedDrug> priced =
        PricedDrugByCode(Connection(), drug.FieldByName(QStringLiteral("BM")).AsString(), LinePriceDepartment());
    if (!priced.isEmpty())
        FillPriceLine(SQL_MX, priced.first());
}

// Gives a new document the operator's department and code. A stored document returns at once and
// keeps its own values.
void PriceDocumentForm::DocumentLoaded()
{
    if (!IsNewDocument())
        return;
    // The department first: choosing it clears the person.
    SetTextIfDifferent(SQL_ZB, QStringLiteral("BMBM"), Session().OperatorDept);
    SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRBM"), Session().OperatorCode);
    RefreshHeaderControls();
}

// Runs only while the header is open and the document is not audited. The question defaults to No,
// since a category can add a great many lines.
void PriceDocumentForm::BitBtn1Click()
{
    if (!HeaderOpen() || Audited())
        return;
    if (ShowMsgBox(this, QStringLiteral("您确信要提取选中类别中的全部药品吗?"), QStringLiteral("提示："),
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    BusyCursor wait;
    QString category = DBLookupComboboxEh_LB->currentData().toString();
    // With nothing selected in the combo box, currentData is invalid and the text empty; "%" then
    // stands in for the code, the same code fillCategories looks for as its default.
    if (category.isEmpty())
        category = QStringLiteral("%");
    const QList<PricedDrug> drugs = CategoryDrugs(Connection(), category, LinePriceDepartment());
    // The drugs go after the document's lines.
    if (!LineText(QStringLiteral("YPBM")).isEmpty())
        SQL_MX.Last();
    // The callback writes one drug per index and posts that line before the next is begun. The
    // lambda captures drugs by reference, which holds because the list outlives this call.
    FillLinesFrom(int(drugs.size()), [&](int index) {
        FillPriceLine(SQL_MX, drugs[index]);
        SQL_MX.Post();
    });
}

// Checks the percentage before looking at the lines, so a missing or malformed number is reported
// even on an empty document. The markup itself is left to ApplyMarkup.
void PriceDocumentForm::BitBtn2Click()
{
    if (!HeaderOpen() || Audited())
        return;
    const QString caption = ComboBox_ZK->currentText();
    const QString text = Edit_ZK->text().trimmed();
    double percent = 0;
    // The order matters: CheckFilled returns true for a text that is missing, and the short
    // circuit then skips the parsing, so the user gets one message and not two.
    if (CheckFilled(this, text, caption) || !TryParseDecimal(this, text, caption, percent)) {
        ComboBox_ZK->setFocus();
        return;
    }
    if (!SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    ApplyMarkup(SQL_MX, ComboBox_ZK->currentIndex(), percent);
}

// Looks the text up in YP_YPDM first and falls back to the general scan search only when no drug
// code comes back.
void PriceDocumentForm::Edit_CodebarKeyPress()
{
    if (!HeaderOpen())
        return;
    const QString text = Edit_Codebar->text().trimmed();
    // The text is already copied, so the box can be emptied and focused before the lookup; it is
    // ready for the next scan even if the lookup throws. A db::Abort ends the entry silently,
    // while other standard exceptions are shown to the user.
    Edit_Codebar->clear();
    Edit_Codebar->setFocus();
    try {
        const QVariant alternative = Connection().scalar(QStringLiteral("select YPBM from YP_YPDM where YPTM=?"), {text});
        if (!alternative.isNull() && !alternative.toString().isEmpty())
            AddDrugLine(alternative.toString(), DrugLookup::AlternativeBarcode);
        else
            AddDrugLine(text, DrugLookup::Scanned);
    } catch (const db::Abort &) {
    } catch (const std::exception &e) {
        WarnUser(this, ReasonOf(e));
    }
}

// ---- the price adjustment ---------------------------------------------------------------------

TFormKC_TJD::TFormKC_TJD(QWidget *parent) : PriceDocumentForm(PriceKind(kPriceAdjustmentKind), parent)
{
    setObjectName(QStringLiteral("FormKC_TJD"));
    setWindowTitle(QStringLiteral("调价单"));
    RB1 = new QRadioButton(QStringLiteral("调整药品资料售价"), Panel_Header);
    RB1->setObjectName(QStringLiteral("RB1"));
    RB2 = new QRadioButton(QStringLiteral("调整选中部门售价"), Panel_Header);
    RB2->setObjectName(QStringLiteral("RB2"));
    RB1->setChecked(true);
    for (QRadioButton *b : {RB1, RB2})
        SetControlTag(b, 9);
    auto *target = new QHBoxLayout;
    target->addWidget(RB1);
    target->addWidget(RB2);
    target->addStretch();
    HeaderLayout()->addLayout(target, 1, 0, 1, 8);
    // Called last, when both buttons exist: ReadSettings, DocumentLoaded and LinePriceDepartment
    // dereference them, and virtual calls reach these overrides only once the base constructor has
    // finished.
    FormCreate();
}

TFormKC_TJD::~TFormKC_TJD() = default;

// The button is read on each call, so a switch affects the lines filled afterwards.
QString TFormKC_TJD::LinePriceDepartment() const
{
    return RB2->isChecked() ? PriceDepartment() : QString();
}

// Restores the last used target. A missing entry counts as "0" and selects RB1; any other value
// selects RB2. Checking one button clears the other, as both share a parent.
void TFormKC_TJD::ReadSettings()
{
    const bool master = FormDM->DefaultIni->ReadString(QStringLiteral("TJD"), QStringLiteral("LX"), QStringLiteral("0"))
                        == QLatin1String("0");
    (master ? RB1 : RB2)->setChecked(true);
}

void TFormKC_TJD::WriteSettings()
{
    FormDM->DefaultIni->WriteString(QStringLiteral("TJD"), QStringLiteral("LX"),
                                    RB1->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));
}

// The two directions differ: a new document takes LX from the buttons, a stored one sets the
// buttons from LX. A stored value other than "0" or "1" leaves them unchanged.
void TFormKC_TJD::DocumentLoaded()
{
    PriceDocumentForm::DocumentLoaded();
    if (IsNewDocument()) {
        SetTextIfDifferent(SQL_ZB, QStringLiteral("LX"), RB1->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));
        return;
    }
    const QString target = HeaderText(QStringLiteral("LX"));
    if (target == QLatin1String("0"))
        RB1->setChecked(true);
    else if (target == QLatin1String("1"))
        RB2->setChecked(true);
}

// Copies the button into LX before a save, but not once audited: the cancel reads LX to find where
// the old prices go back, so it must still name the table the audit wrote to.
void TFormKC_TJD::PrepareHeader(SaveMode)
{
    if (!Audited())
        SetTextIfDifferent(SQL_ZB, QStringLiteral("LX"), RB1->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));
}

// The static initialiser runs once, so repeated calls register nothing twice. The kind starts from
// WindowKindOf and gets two factories: one shows the form, the other returns an unshown form that
// the caller owns.
void RegisterPriceAdjustmentForm()
{
    static const bool registered = [] {
        const QString kindCode = PriceKind(kPriceAdjustmentKind).kind;
        DocumentWindowKind kind = WindowKindOf(kindCode);
        kind.openForm = [] { return ShowForm<TFormKC_TJD>(); };
        kind.makeForm = [](QWidget *owner) -> std::unique_ptr<TDocumentForm> {
            return std::make_unique<TFormKC_TJD>(owner);
        };
        RegisterDocumentWindowKind(kindCode, kind);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::inventory
