/*
 * Shows the cost-difference document and fills its lines as soon as a warehouse is set. A change
 * of CKBM runs the frame's own handler, then generates the lines, names the summary after the
 * first drug and recalculates the totals. The grid is display only, so the lines stay as
 * generated. The date shown is remembered in m_shownDate when a document closes and given to the
 * next new one.
 */
#include "inventory/assembly/cost_adjustment_form.h"

#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/session/document_data.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "inventory/assembly/cost_adjustment.h"
#include "inventory/frame/kinds.h"
#include "platform/ui/data_grid.h"

#include <QDateEdit>

namespace lumora::inventory {

using namespace lumora::core;
using namespace lumora::documents;

TFormKC_TZD::TFormKC_TZD(QWidget *parent)
    : InventoryDocumentForm(InventoryKind(kCostAdjustmentKind), InventoryLineEntry{}, parent)
{
    setObjectName(QStringLiteral("FormKC_TZD"));
    // Display only: a typed drug code would redirect the audit to another stock row.
    AddLineColumns({
        {"NB", "序号", 40, false, true},        {"YPBM", "药品编码", 90, false, true},
        {"YPTM", "药品条码", 100, false, true}, {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},      {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},      {"SCCJ", "生产厂家", 120, false, true},
        {"SCPH", "生产批号", 80, false, true},  {"SCRQ", "生产日期", 80, false, true},
        {"YXQZ", "有效期至", 80, false, true},  {"JLDW", "单位", 40, false, true},
        {"JE", "成本差额", 80, false, true},
    });
    // No drug entry: no layout of entry columns either.
    ShowToolButton(tbSZBL, false);
    FormCreate();
    if (ui::DataGridColumn *drug = DBGridEh1->columnByField(QStringLiteral("YPBM")))
        drug->setAlwaysShowEditButton(false);
    // Gives the first new document a date to keep, before any document has been closed.
    m_shownDate = DateTimePicker_RQ->date();
}

TFormKC_TZD::~TFormKC_TZD() = default;

void TFormKC_TZD::InstallHeaderFieldHandlers()
{
    InventoryDocumentForm::InstallHeaderFieldHandlers();
    db::Field &warehouse = SQL_ZB.FieldByName(QStringLiteral("CKBM"));
    // Assigning OnChange replaces the frame's handler, so a copy is kept and called first; without
    // it the frame's reaction to a new warehouse would be lost.
    auto frame = warehouse.OnChange;
    warehouse.OnChange = [this, frame](db::Field &field) {
        if (frame)
            frame(field);
        DBLookupComboboxEh_CKKeyValueChanged();
    };
}

void TFormKC_TZD::DBLookupComboboxEh_CKKeyValueChanged()
{
    // An audited document must keep the lines it was posted with, so nothing is generated for it.
    if (!HeaderOpen() || Audited() || !SQL_MX.Active())
        return;
    GenerateLines([this] { GenerateCostAdjustmentLines(Engine(), OwningDepartment()); });
    // Without lines there is no drug to name, and the summary stays as it was.
    if (!SQL_MX.IsEmpty()) {
        SQL_MX.First();
        FillDocumentSummary(Kind().kind, SQL_ZB, FieldText(SQL_MX, "YPMC"));
    }
    RecalcTotals();
}

void TFormKC_TZD::DocumentClosed()
{
    InventoryDocumentForm::DocumentClosed();
    m_shownDate = DateTimePicker_RQ->date();
}

void TFormKC_TZD::DocumentLoaded()
{
    // The base loads first, so the date set below is the one that remains. Stored documents keep
    // their own date.
    InventoryDocumentForm::DocumentLoaded();
    // A new document keeps the date the box showed.
    if (IsNewDocument() && m_shownDate.isValid())
        DateTimePicker_RQ->setDate(m_shownDate);
}

void RegisterCostAdjustmentForms()
{
    // Runs once however often the function is called, and adds the factories to the settings
    // already held for this kind.
    static const bool registered = [] {
        const QString kindCode = InventoryKind(kCostAdjustmentKind).kind;
        documents::DocumentWindowKind kind = documents::WindowKindOf(kindCode);
        kind.openForm = [] { return ShowForm<TFormKC_TZD>(); };
        kind.makeForm = [](QWidget *owner) -> std::unique_ptr<TDocumentForm> {
            return std::make_unique<TFormKC_TZD>(owner);
        };
        documents::RegisterDocumentWindowKind(kindCode, kind);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::inventory
