/*
 * Describes the drug rejection reports as data for the shared register window and swaps that
 * window's entry step for purchasing's dialog. RejectionReportRegister fills a RegisterDef with
 * the table, the searched date and the grid columns, and the window's constructor hands it to the
 * base class. Entry then goes through runEntry, the one step this window does itself.
 */
#include "gsp/quality/rejections.h"

#include "platform/ui/messages.h"
#include "purchasing/arrival/rejection_report.h"

namespace lumora::gsp {

RegisterDef RejectionReportRegister()
{
    // Shared by the three signature dates; the expiry date YXQZ is shown with slashes and brings
    // its own pattern.
    const QString day = QStringLiteral("YYYY-MM-DD");
    constexpr auto date = db::FieldType::DateTime;
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_YPJSBGD_List");
    r.caption = QStringLiteral("药品拒收报告单");
    r.table = QStringLiteral("GSP_YPJSBGD");
    // The period searched is that of acceptance, not of the business or quality department's
    // signatures in RQ2 and RQ3.
    r.dateColumn = QStringLiteral("RQ1");
    r.dateLabel = QStringLiteral("验收日期：");
    r.conditionCode = QStringLiteral("GSP_YPJSBGD");
    r.printName = QStringLiteral("YPJSBGD");
    r.editCaption = QStringLiteral("编辑[&M]");
    r.columns = {Column("BMMC", "部门"),
                 Column("YPBM", "药品编码", db::FieldType::String, {}, false),
                 Column("YPMC", "药品名称"),
                 Column("TYMC", "通用名称"),
                 Column("YPGG", "规格"),
                 Column("JXMC", "剂型"),
                 Column("SCCJ", "生产厂家"),
                 Column("PZWH", "批准文号"),
                 Column("GJQY", "购进企业"),
                 Column("JLDW", "单位"),
                 Column("SCPH", "生产批号"),
                 Column("YXQZ", "有效期", date, QStringLiteral("YYYY/MM/DD")),
                 Column("SL", "拒收数量", db::FieldType::Float, QStringLiteral("0.00")),
                 Column("JSYY", "拒收原因"),
                 Column("YJ1", "验收部门|处理意见"),
                 Column("QZ1", "验收部门|验收人"),
                 Column("RQ1", "验收部门|验收日期", date, day),
                 Column("YJ2", "业务部门|处理意见"),
                 Column("QZ2", "业务部门|负责人"),
                 Column("RQ2", "业务部门|签字日期", date, day),
                 Column("YJ3", "质管部门|处理意见"),
                 Column("QZ3", "质管部门|负责人"),
                 Column("RQ3", "质管部门|签字日期", date, day),
                 Column("CZY", "操作员")};
    // Entered in purchasing's dialog; the caption only gives the list its add, edit and delete.
    r.entry.className = QStringLiteral("FormGSP_YPJSBGD_Add");
    r.entry.caption = QStringLiteral("药品拒收报告单");
    return r;
}

void TFormGSP_YPJSBGD_List::runEntry(db::Dataset *rows)
{
    purchasing::TFormGSP_YPJSBGD_Add dialog(this, rows);
    // The result is dropped: nothing here depends on whether the report was saved or cancelled.
    ui::runModal(dialog);
}

} // namespace lumora::gsp
