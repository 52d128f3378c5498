/*
 * Builds the entry window for opening stock and links it to the number box and the document
 * engine. The constructor places the number box and the columns, runs FormCreate and then fills
 * the number list. Afterwards the frame's load, close and save events are passed on to the number
 * box, which keeps its list in step. Picking a drug fills the line in two stages, first the
 * location without line events, then the price with them.
 */
#include "opening/opening_stock_form.h"

#include "core/forms/form_commands.h"
#include "core/figures/numeric.h"
#include "core/forms/form_frame.h"
#include "core/session/checks.h"
#include "core/trade/line_lookups.h"
#include "forms/documents/fields.h"
#include "forms/documents/window_kinds.h"
#include "masterdata/lists/import_data.h"
#include "opening/number_box.h"
#include "opening/opening_stock.h"
#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>

namespace lumora::opening {

using namespace lumora::core;
using namespace lumora::documents;

TFormQC_KCD::TFormQC_KCD(QWidget *parent) : TDocumentForm(OpeningStockKind(), parent)
{
    setObjectName(QStringLiteral("FormQC_KCD"));
    setWindowTitle(QStringLiteral("期初药品库存单"));
    // The tool bar becomes the parent of the number box and deletes it, so the form keeps only a
    // plain pointer. Leaving the box runs the frame's number handling through ComboBox1Exit.
    m_numbers = new OpeningNumberBox(ToolBar1, Edit_ID, Connection(), QStringLiteral("select ID from QCKCD_ZB order by ID"),
                                     [this] { ComboBox1Exit(); });
    ComboBox1 = m_numbers->box();
    ShowToolButton(tbCK, false);
    // The header is the date, the department and the remark.
    DBLookupComboboxEh_JBR->hide();

    AddLineColumns({
        {"NB", "序号", 40, false, true},         {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true},  {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},       {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},       {"SCCJ", "生产厂家", 120, false, true},
        {"PZWH", "批准文号", 110, false, true},  {"SCPH", "生产批号", 80, true, true},
        {"SCRQ", "生产日期", 80, true, true},    {"YXQZ", "有效期至", 80, true, true},
        {"JLDW", "单位", 40, false, true},       {"SL", "数量", 70, true, true},
        {"DJ", "单价", 70, true, true},          {"JE", "金额", 80, true, true},
        {"JS", "整件数", 60, true, true},        {"SS", "散装数", 60, true, true},
        {"JCSL", "借出数量", 70, true, false},   {"JRSL", "借入数量", 70, true, false},
        {"CKBM", "仓库编码", 70, true, false},   {"CKMC", "仓库名称", 90, false, false},
        {"HWBH", "货位编号", 70, true, true},
    });
    DBGridEh1->columnByField(QStringLiteral("CKBM"))->setAlwaysShowEditButton(true);
    FormCreate();
    FillNumberList();
}

TFormQC_KCD::~TFormQC_KCD() = default;

void TFormQC_KCD::FillNumberList()
{
    m_numbers->fill();
}

void TFormQC_KCD::InstallLineFieldHandlers()
{
    // The frame's handlers go in first, so that the one set below for SCPH is the one that stays.
    TDocumentForm::InstallLineFieldHandlers();
    SQL_MX.FieldByName(QStringLiteral("SCPH")).OnSetText = [this](db::Field &f, const QString &t) { SQL_MXSCPHSetText(f, t); };
}

void TFormQC_KCD::SQL_MXSCPHSetText(db::Field &field, const QString &text)
{
    // On a line that is not batch-costed the typed text is dropped and the field keeps its old
    // value.
    if (FieldText(SQL_MX, "CB").trimmed().toUpper() != QLatin1String("A"))
        return;
    field.SetAsString(LastUrlComponent(text.trimmed()));
}

void TFormQC_KCD::FillLineFromDrug(const db::Dataset &drug)
{
    TDocumentForm::FillLineFromDrug(drug);
    // The frame's step may leave no line to write to.
    if (!SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    {
        // The pause ends with this block. If it reached the price below, the amount and packs
        // would not follow.
        LineEventsPaused quiet(Engine());
        const db::Field *own = drug.FindField(QStringLiteral("HWBH"));
        // The drug's own location is handed over as a proposal, or an empty text when the drug
        // data has no such column.
        SetFieldIfDifferent(SQL_MX, "HWBH",
                            GetGoodsLocation(OwningDepartment(), FieldText(SQL_MX, "CKBM"), FieldText(SQL_MX, "YPBM"),
                                             FieldText(SQL_MX, "SCPH"), own ? own->AsString() : QString(), 1));
    }
    // The purchase price, with the line arithmetic on: the amount and packs follow.
    if (const db::Field *price = drug.FindField(QStringLiteral("JJ")))
        SQL_MX.FieldByName(QStringLiteral("DJ")).SetAsFloat(price->AsFloat());
}

void TFormQC_KCD::SupervisionCodeEntered(const QString &code)
{
    EnterInboundCode(code, QStringLiteral("PurchaseWareHouseIn"));
}

void TFormQC_KCD::ImportLines()
{
    if (!HeaderOpen() || Audited())
        return;
    // True means the department is missing: the focus moves to its box and nothing is imported.
    // The posting needs the department, as it is part of the stock key.
    if (CheckFilled(this, HeaderText(QStringLiteral("BMBM")), QStringLiteral("部门"))) {
        DBLookupComboboxEh_BM->setFocus();
        return;
    }
    ImportDocumentLines([this] { masterdata::TFormImportData::Execute(this, DBGridEh1, kOpeningStockKind); }, 100);
}

void TFormQC_KCD::DocumentLoaded()
{
    // Remembered now, because after a delete the number edit is already empty when the close is
    // reported.
    m_numbers->noteLoaded(Engine().number());
}

void TFormQC_KCD::DocumentClosed()
{
    m_numbers->noteClosed(OpeningStockKind().headerTable());
}

void TFormQC_KCD::AfterSave(SaveMode)
{
    m_numbers->noteSaved();
}

void RegisterOpeningStockForm()
{
    static const bool registered = [] {
        const QString kind = OpeningStockKind().kind;
        // Starts from the window settings registered with the kind and adds to them; a fresh
        // structure would lose settings such as the warehouses and the line import.
        DocumentWindowKind window = WindowKindOf(kind);
        window.openForm = [] { return ShowForm<TFormQC_KCD>(); };
        window.makeForm = [](QWidget *owner) -> std::unique_ptr<TDocumentForm> {
            return std::make_unique<TFormQC_KCD>(owner);
        };
        RegisterDocumentWindowKind(kind, window);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::opening
