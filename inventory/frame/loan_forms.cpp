/*
 * Gives the goods-in and goods-out documents their windows, on a shared base that adds a two-way
 * radio group to the header. The choice travels as an index: loading a document sets the buttons
 * from the header's LX, and preparing the header writes the checked button back. In between, the
 * buttons and not the dataset hold the user's choice. The derived constructors supply the item
 * texts, the line entry rules and the grid columns, and finish with FormCreate.
 */
#include "inventory/frame/loan_forms.h"

#include "core/dm.h"
#include "core/session/date_format.h"
#include "forms/documents/fields.h"
#include "inventory/frame/kinds.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>

namespace lumora::inventory {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

InventoryLineEntry goodsInEntry()
{
    InventoryLineEntry entry;
    // A batch is taken as typed: borrowed drugs may bring a batch the warehouse has never seen.
    entry.batchLookup = false;
    // Belongs with the PickBatch key that the goods-in kind removes from its hot keys; change the
    // two together.
    entry.batchPicker = false;
    return entry;
}

InventoryLineEntry goodsOutEntry()
{
    InventoryLineEntry entry;
    entry.keepsNonPositive = false;
    return entry;
}

} // namespace

// `items` must hold two texts, the first for LX "0" and the second for LX "1". A missing one gives
// an empty label and not an error, because QStringList::value returns an empty string out of
// range.
LoanDocumentForm::LoanDocumentForm(const DocumentKind &kind, InventoryLineEntry entry, const QString &caption,
                                   const QStringList &items, QWidget *parent)
    : InventoryDocumentForm(kind, entry, parent), m_items(items)
{
    RadioGroup1 = new QGroupBox(caption, Panel_Header);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    auto *row = new QHBoxLayout(RadioGroup1);
    RadioButton_0 = new QRadioButton(items.value(0), RadioGroup1);
    RadioButton_1 = new QRadioButton(items.value(1), RadioGroup1);
    RadioButton_0->setObjectName(QStringLiteral("RadioButton_0"));
    RadioButton_1->setObjectName(QStringLiteral("RadioButton_1"));
    row->addWidget(RadioButton_0);
    row->addWidget(RadioButton_1);
    // Radio buttons start with none checked. Checking the first keeps the display in step with
    // EntryIndex, which answers 0 whenever the second is not checked.
    RadioButton_0->setChecked(true);
    // Locked with the other header boxes once audited.
    for (QWidget *w : {static_cast<QWidget *>(RadioGroup1), static_cast<QWidget *>(RadioButton_0),
                       static_cast<QWidget *>(RadioButton_1)})
        SetControlTag(w, 9);
    // Row 1, columns 4 to 7 counted from zero: one row high and four columns wide.
    HeaderLayout()->addWidget(RadioGroup1, 1, 4, 1, 4);
    // Gives the FocusLoanDepartment key, which loanKind adds to the hot keys, its target control.
    RegisterHotKeyControl(HotKey::FocusLoanDepartment, DBLookupComboboxEh_BM);
}

QString LoanDocumentForm::EntryText() const
{
    return m_items.value(EntryIndex());
}

int LoanDocumentForm::EntryIndex() const
{
    return RadioButton_1->isChecked() ? 1 : 0;
}

// Checking one button unchecks the other, as radio buttons under one parent exclude each other. An
// index other than 0 selects the second item, the same reading DocumentLoaded gives to LX.
void LoanDocumentForm::SetEntryIndex(int index)
{
    (index == 0 ? RadioButton_0 : RadioButton_1)->setChecked(true);
}

void LoanDocumentForm::DocumentLoaded()
{
    InventoryDocumentForm::DocumentLoaded();
    if (IsNewDocument())
        SetTextIfDifferent(SQL_ZB, QStringLiteral("LX"), QStringLiteral("0"));
    // Anything but "0" is the second entry.
    const QString lx = HeaderText(QStringLiteral("LX")).trimmed();
    // Blanks around the value are ignored and an empty LX counts as the first entry: "" and "0"
    // check the first button, "1" and "2" the second. Only the buttons change here, so showing a
    // stored document does not rewrite its LX.
    SetEntryIndex(lx.isEmpty() || lx == QLatin1String("0") ? 0 : 1);
}

// The radio buttons are not bound to the dataset, so this is where the user's choice reaches LX. A
// closed or audited header is left alone. An LX of "2", shown as the second entry, becomes "1"
// here.
void LoanDocumentForm::PrepareHeader(SaveMode mode)
{
    InventoryDocumentForm::PrepareHeader(mode);
    if (HeaderOpen() && !Audited())
        SetTextIfDifferent(SQL_ZB, QStringLiteral("LX"), QString::number(EntryIndex()));
}

// A template asking for LX, in any letter case, gets the words of the entry, such as "借入" for "0".
// They come from the radio buttons, so DocumentLoaded must have run for the document being
// printed.
std::optional<QString> LoanDocumentForm::PrintVariable(const QString &name)
{
    if (name.compare(QLatin1String("LX"), Qt::CaseInsensitive) == 0)
        return EntryText();
    return InventoryDocumentForm::PrintVariable(name);
}

// Both dates are open for typing because, with the batch lookup off, a new batch has no stock row
// to take them from.
TFormKC_ORD::TFormKC_ORD(QWidget *parent)
    : LoanDocumentForm(InventoryKind(kGoodsInKind), goodsInEntry(), QStringLiteral("入库类型"),
                       {QStringLiteral("借入"), QStringLiteral("还回")}, parent)
{
    setObjectName(QStringLiteral("FormKC_ORD"));
    setWindowTitle(QStringLiteral("其它入库单"));
    AddLineColumns({
        {"NB", "序号", 40, false, true},        {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true}, {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},      {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},      {"SCCJ", "生产厂家", 120, false, true},
        {"SCPH", "生产批号", 80, true, true},   {"SCRQ", "生产日期", 80, true, true},
        {"YXQZ", "有效期至", 80, true, true},   {"JLDW", "单位", 40, false, true},
        {"SL", "数量", 70, true, true},         {"DJ", "单价", 70, true, true},
        {"JE", "金额", 80, true, true},
    });
    // The masks are set on columns found by field name, so this follows AddLineColumns and both
    // fields must stay in its list.
    for (const char *date : {"SCRQ", "YXQZ"})
        DBGridEh1->columnByField(QLatin1String(date))->setEditMask(core::DateEditMask());
    FormCreate();
}

TFormKC_ORD::~TFormKC_ORD() = default;

// Unlike goods-in, the dates start closed to typing, since they normally come from the stock row
// of the chosen batch.
TFormKC_OCD::TFormKC_OCD(QWidget *parent)
    : LoanDocumentForm(InventoryKind(kGoodsOutKind), goodsOutEntry(), QStringLiteral("出库类型"),
                       {QStringLiteral("借出"), QStringLiteral("归还")}, parent)
{
    setObjectName(QStringLiteral("FormKC_OCD"));
    setWindowTitle(QStringLiteral("其它出库单"));
    AddLineColumns({
        {"NB", "序号", 40, false, true},        {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true}, {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},      {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},      {"SCCJ", "生产厂家", 120, false, true},
        {"SCPH", "生产批号", 80, true, true},   {"SCRQ", "生产日期", 80, false, true},
        {"YXQZ", "有效期至", 80, false, true},  {"JLDW", "单位", 40, false, true},
        {"SL", "数量", 70, true, true},         {"DJ", "单价", 70, true, true},
        {"JE", "金额", 80, true, true},
    });
    DBGridEh1->columnByField(QStringLiteral("SCPH"))->setAlwaysShowEditButton(true);
    // With negative stock a line may name a batch that no stock row gives dates for.
    if (Settings().AllowNegativeStock)
        SetGridColumnsReadOnly(*DBGridEh1, QStringLiteral("SCRQ,YXQZ"), false, Qt::blue);
    // Comes last, after the columns and their editing rights are settled.
    FormCreate();
}

TFormKC_OCD::~TFormKC_OCD() = default;

} // namespace lumora::inventory
