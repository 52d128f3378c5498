/*
 * Sets up the window of the overage document on the common inventory form, supplying the line
 * entry rules, the grid columns and the date masks. It adds no behaviour of its own after
 * construction.
 */
#include "inventory/frame/overage_form.h"

#include "core/session/date_format.h"
#include "inventory/frame/kinds.h"
#include "platform/ui/data_grid.h"

namespace lumora::inventory {

namespace {

InventoryLineEntry overageEntry()
{
    InventoryLineEntry entry;
    entry.locationMode = 1;
    return entry;
}

} // namespace

// Unlike the loss form, this one opens the date columns without asking whether negative stock is
// allowed.
TFormKC_BYD::TFormKC_BYD(QWidget *parent) : InventoryDocumentForm(InventoryKind(kOverageKind), overageEntry(), parent)
{
    setObjectName(QStringLiteral("FormKC_BYD"));
    setWindowTitle(QStringLiteral("报溢单"));
    // The dates are always typed: a batch found may have no stock row yet.
    AddLineColumns({
        {"NB", "序号", 40, false, true},         {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true},  {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},       {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},       {"SCCJ", "生产厂家", 120, false, true},
        {"PZWH", "批准文号", 110, false, false}, {"SCPH", "生产批号", 80, true, true},
        {"SCRQ", "生产日期", 80, true, true},    {"YXQZ", "有效期至", 80, true, true},
        {"JLDW", "单位", 40, false, true},       {"SL", "数量", 70, true, true},
        {"DJ", "单价", 70, true, true},          {"JE", "金额", 80, true, true},
        {"HWBH", "货位编号", 70, false, true},
    });
    DBGridEh1->columnByField(QStringLiteral("SCPH"))->setAlwaysShowEditButton(true);
    // The columns are looked up by field name, so this must follow AddLineColumns, and both fields
    // have to stay in its list.
    for (const char *date : {"SCRQ", "YXQZ"})
        DBGridEh1->columnByField(QLatin1String(date))->setEditMask(core::DateEditMask());
    // Kept last, so the form is completed with its columns and masks in place.
    FormCreate();
}

TFormKC_BYD::~TFormKC_BYD() = default;

} // namespace lumora::inventory
