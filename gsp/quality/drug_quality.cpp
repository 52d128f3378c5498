/*
 * Describes five quality registers as data: each builder fills a fresh RegisterDef with its table,
 * list columns, labels and, but for the shortage list, an entry dialog, which the register frame
 * then runs. The registers that start from a drug code share one look-up field and one list of
 * required fields. The loss approval adds behaviour: signing writes the signer's name into FZR,
 * and that name then decides who may change or delete the report.
 */
#include "gsp/quality/drug_quality.h"

#include "core/dm.h"
#include "core/session/checks.h"
#include "core/signoff/sign_off.h"

#include <QPushButton>

namespace lumora::gsp {

using namespace core;

namespace {

// Expiry dates show with slashes and other days with dashes, so a new date column has to pick the
// right one of the two.
const QString kDay = QStringLiteral("YYYY-MM-DD");
const QString kExpiry = QStringLiteral("YYYY/MM/DD");
const QString kFigure = QStringLiteral("0.00");
constexpr auto kDate = db::FieldType::DateTime;
constexpr auto kNumber = db::FieldType::Float;

// The drug code box; the name stays editable after the look-up filled it.
EntryField drugCode(std::initializer_list<std::pair<const char *, const char *>> copies, bool quantity)
{
    // Each pair reads register column first, drug column second: {"GHDW", "GHSMC"} fills the
    // record's GHDW from the drug's GHSMC. A swapped pair still compiles, since both are plain
    // text.
    EntryField f = Field("YPBM", "药品编码：", EntryControl::Drug);
    for (const auto &[target, source] : copies)
        f.drug.copies << std::pair{QLatin1String(target), QLatin1String(source)};
    // Only a register with an SL column may name it here; the foreign matter register has none and
    // passes false.
    if (quantity)
        f.drug.quantity = QStringLiteral("SL");
    return f;
}

// The order is the order of the checks at save, so an operator who filled in nothing is asked for
// the department first. The flag has to match the one given to drugCode. SL is a Number field
// where used, so requiring it also refuses 0.
QStringList drugRequired(bool quantity)
{
    QStringList r{QStringLiteral("BMBM"), QStringLiteral("YPBM"), QStringLiteral("YPMC")};
    if (quantity)
        r << QStringLiteral("SL");
    return r;
}

// Locked for everyone but its signer.
bool lockedFor(const db::Dataset &record)
{
    // No name in FZR means unsigned, and the record is open to everyone. Otherwise the stored name
    // is compared with the operator's name, not a code: signed "A", the record is open to operator
    // "A" and locked for "B".
    const QString signer = record.FieldByName(QStringLiteral("FZR")).AsString();
    return !signer.isEmpty() && signer != Session().OperatorName;
}

// Runs each time a record is shown and after a department is chosen. It sets the state both ways,
// because one dialog walks through many records: after a locked report the next open one must get
// its controls back.
void lockLossReport(RegisterDialog &dialog)
{
    const bool open = !lockedFor(dialog.Record());
    // FZR is left out because its field is read-only on every record. A name without a control is
    // skipped.
    for (const char *name : {"BMBM", "BGRQ", "BSZS", "BSZE", "BSYY", "BGYYJ", "ZGYYJ"})
        if (QWidget *control = dialog.Control(QLatin1String(name)))
            control->setEnabled(open);
    dialog.SaveButton()->setEnabled(open);
    if (QPushButton *sign = dialog.Button(QStringLiteral("btSign")))
        sign->setEnabled(open);
}

} // namespace

RegisterDef DestructionRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_BFYPXHB_List");
    r.caption = QStringLiteral("报废药品销毁表");
    r.table = QStringLiteral("GSP_BFYPXHB");
    r.dateColumn = QStringLiteral("XHRQ");
    r.dateLabel = QStringLiteral("销毁日期：");
    r.conditionCode = QStringLiteral("GSP_BFYPXHB");
    r.printName = QStringLiteral("BFYPXHB");
    r.columns = {Column("BMMC", "部门"),     Column("YPBM", "药品编码"), Column("YPMC", "药品名称"),
                 Column("TYMC", "通用名称"), Column("YPGG", "规格"),     Column("JXMC", "剂型"),
                 Column("SCCJ", "生产厂家"), Column("SCPH", "生产批号"), Column("YXQZ", "有效期", kDate, kExpiry),
                 Column("JLDW", "单位"),     Column("SL", "数量", kNumber, kFigure),
                 Column("XHFS", "销毁方式"), Column("XHRQ", "销毁日期", kDate, kDay),
                 Column("XHDD", "销毁地点"), Column("XHRY", "销毁人员"), Column("JDRY", "监督人员"),
                 Column("CZY", "操作员")};
    // Offers the methods earlier records of this table hold, while still taking typed text.
    EntryField method = Field("XHFS", "销毁方式：", EntryControl::EditableCombo);
    method.storedItems = true;
    // The destruction date is missing from the fields because the dialog gives the register's date
    // column its own picker, labelled by dateLabel. Designated initializers must follow the order
    // in which EntryDef declares its members.
    r.entry = {.className = QStringLiteral("TFormGSP_BFYPXHB_Add"),
               .caption = QStringLiteral("报废药品销毁表基本信息"),
               .dateLabel = QStringLiteral("销毁日期："),
               .fields = {DepartmentField(),
                          drugCode({{"YPBM", "BM"}, {"YPMC", "MC"}, {"YPGG", "GG"}, {"JXMC", "JXMC"}, {"SCCJ", "SCCJ"},
                                    {"TYMC", "TYMC"}, {"JLDW", "JLDW"}},
                                   true),
                          Field("YPMC", "药品名称："), Field("TYMC", "通用名称："), Field("YPGG", "规    格："),
                          Field("JXMC", "剂    型："), Field("SCCJ", "生产厂家："), Field("SCPH", "生产批号："),
                          Field("YXQZ", "有效期至：", EntryControl::Date), Field("JLDW", "单    位："),
                          Field("SL", "数    量：", EntryControl::Number), method, Field("XHDD", "销毁地点："),
                          Field("XHRY", "销毁人员："), Field("JDRY", "监督人员：")},
               .required = drugRequired(true)};
    return r;
}

RegisterDef LossApprovalRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_BHGYPBSSPB_List");
    r.caption = QStringLiteral("不合格药品报损审批表");
    r.table = QStringLiteral("GSP_BHGYPBSSPB");
    r.dateColumn = QStringLiteral("BGRQ");
    r.dateLabel = QStringLiteral("检查日期：");
    // Matches part of the signer's name: "AB" also finds "CABD", and an empty box filters nothing.
    // Required stays false, so 汇总 runs without a name.
    r.name = {.label = QStringLiteral("负责人："), .column = QStringLiteral("FZR"), .contains = true};
    r.printName = QStringLiteral("BHGYPBSSPB");
    r.columns = {Column("BMMC", "部门"),         Column("BGRQ", "报告日期", kDate, kDay),
                 Column("BSZS", "报损总数", kNumber, kFigure), Column("BSZE", "报损总额", kNumber, kFigure),
                 Column("BSYY", "报损原因"),     Column("BGYYJ", "保管员意见"),
                 Column("ZGYYJ", "质管员意见"),  Column("FZR", "负责人"),
                 Column("CZY", "操作员")};
    // Shown but never typed, so in this dialog the name comes only from the 签字 button.
    EntryField signer = Field("FZR", "负 责 人：");
    signer.readOnly = true;
    r.entry = {.className = QStringLiteral("TFormGSP_BHGYPBSSPB_Add"),
               .caption = QStringLiteral("不合格药品报损审批表"),
               .dateLabel = QStringLiteral("报告日期："),
               .fields = {DepartmentField(), Field("BSZS", "报损总数：", EntryControl::Number),
                          Field("BSZE", "报损总额：", EntryControl::Number), Field("BSYY", "报损原因："),
                          Field("BGYYJ", "保管员意见："), Field("ZGYYJ", "质管员意见："), signer},
               .required = {QStringLiteral("BSZS"), QStringLiteral("BSZE"), QStringLiteral("BMBM")},
               .shown = lockLossReport,
               .buttons = {{QStringLiteral("btSign"), QStringLiteral("签字"), SignLossReport}}};
    // Evidence stays: a signed report goes only by its signer's hand.
    r.deleteRefusal = [](db::Dataset &row) {
        // Reads FZR from the list's row, not from a dialog record, so FZR has to stay among the
        // list columns. An empty text lets the deletion go on to its question.
        return lockedFor(row) ? QStringLiteral("该报损审批表已签字，只有签字人才能删除！") : QString();
    };
    return r;
}

void SignLossReport(RegisterDialog &dialog)
{
    db::Dataset &record = dialog.Record();
    // The signature is asked for within the record's department, so one has to be chosen first; if
    // not, the focus goes to its box and nothing is signed.
    const QString dept = record.FieldByName(QStringLiteral("BMBM")).AsString();
    if (CheckSelected(&dialog, dept, QStringLiteral("部门"))) {
        if (QWidget *control = dialog.Control(QStringLiteral("BMBM")))
            control->setFocus();
        return;
    }
    QString code, name;
    // A true result means no signature was given, and FZR keeps what it held.
    if (SignWithPassword(code, name, dept, QStringLiteral("负责人"), &dialog))
        return;
    // Changes only the record held by the dialog. The signature reaches the table with 保存, and
    // leaving without saving drops it.
    record.FieldByName(QStringLiteral("FZR")).SetAsString(name);
}

RegisterDef HandlingRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_BHGYPCLJL_List");
    r.caption = QStringLiteral("不合格药品处理记录");
    r.table = QStringLiteral("GSP_BHGYPCLJL");
    r.dateColumn = QStringLiteral("CLRQ");
    r.dateLabel = QStringLiteral("处理日期：");
    r.conditionCode = QStringLiteral("GSP_BHGYPCLJL");
    r.printName = QStringLiteral("BHGYPCLJL");
    r.columns = {Column("BMMC", "部门"),     Column("YPBM", "药品编码"), Column("YPMC", "药品名称"),
                 Column("TYMC", "通用名称"), Column("YPGG", "规格"),     Column("JXMC", "剂型"),
                 Column("CDMC", "产地"),     Column("SCCJ", "生产厂家"), Column("PZWH", "批准文号"),
                 Column("GHDW", "供货单位"), Column("CPBZ", "产品包装"), Column("JLDW", "单位"),
                 Column("SL", "数量", kNumber, kFigure), Column("SCPH", "生产批号"),
                 Column("YXQZ", "有效期", kDate, kExpiry), Column("SCRQ", "生产日期", kDate, kDay),
                 Column("GJRQ", "购进日期", kDate, kDay), Column("CLRQ", "处理日期", kDate, kDay),
                 Column("CLYY", "处理原因"), Column("CLYJ", "处理意见"), Column("FZR", "负责人"),
                 Column("JBR", "经办人"),    Column("CZY", "操作员")};
    // The look-up fills more columns here, and some names differ between the two sides, such as
    // CPBZ from BZGG. FZR is an ordinary text box in this register: no shown hook or delete
    // refusal is set, so a name in it locks nothing. The three further dates start at the business
    // date in a new record.
    r.entry = {.className = QStringLiteral("TFormGSP_BHGYPCLJL_Add"),
               .caption = QStringLiteral("不合格药品处理记录"),
               .dateLabel = QStringLiteral("处理日期："),
               .fields = {DepartmentField(),
                          drugCode({{"YPBM", "BM"}, {"YPMC", "MC"}, {"YPGG", "GG"}, {"JXMC", "JXMC"}, {"SCCJ", "SCCJ"},
                                    {"TYMC", "TYMC"}, {"JLDW", "JLDW"}, {"CDMC", "CDMC"}, {"CPBZ", "BZGG"},
                                    {"PZWH", "PZWH"}, {"GHDW", "GHSMC"}},
                                   true),
                          Field("YPMC", "药品名称："), Field("TYMC", "通用名称："), Field("YPGG", "规    格："),
                          Field("JXMC", "剂    型："), Field("CDMC", "产    地："), Field("SCCJ", "生产厂家："),
                          Field("PZWH", "批准文号："), Field("GHDW", "供货单位："), Field("CPBZ", "产品包装："),
                          Field("JLDW", "单    位："), Field("SL", "数    量：", EntryControl::Number),
                          Field("SCPH", "生产批号："), Field("YXQZ", "有效期至：", EntryControl::Date),
                          Field("SCRQ", "生产日期：", EntryControl::Date), Field("GJRQ", "购进日期：", EntryControl::Date),
                          Field("CLYY", "处理原因："), Field("CLYJ", "处理意见："), Field("FZR", "负 责 人："),
                          Field("JBR", "经 办 人：")},
               .required = drugRequired(true)};
    return r;
}

RegisterDef ForeignMatterRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_KJYWJCJL_List");
    r.caption = QStringLiteral("可见异物检查记录");
    r.table = QStringLiteral("GSP_KJYWJCJL");
    r.dateColumn = QStringLiteral("JCRQ");
    r.dateLabel = QStringLiteral("检查日期：");
    r.conditionCode = QStringLiteral("GSP_KJYWJCJL");
    r.printName = QStringLiteral("KJYWJCJL");
    // QYS, GZD and BHGS are listed as text without a figure format, and the dialog takes them in
    // plain edit boxes, so no number or zero check applies to them.
    r.columns = {Column("BMMC", "部门"),     Column("YPBM", "药品编码"), Column("YPMC", "药品名称"),
                 Column("YPGG", "规格"),     Column("JXMC", "剂型"),     Column("SCCJ", "生产厂家"),
                 Column("JLDW", "单位"),     Column("SCPH", "生产批号"), Column("QYS", "取样数"),
                 Column("GZD", "光照度"),    Column("BHGS", "不合格数"), Column("JCR", "检查人"),
                 Column("JCRQ", "检查日期", kDate, kDay), Column("JCJG", "检查结果"), Column("FCR", "复查人"),
                 Column("FCRQ", "复查日期", kDate, kDay), Column("FCJG", "复查结果"), Column("CLYJ", "处理意见"),
                 Column("CZY", "操作员")};
    // The table is listed without TYMC, so unlike its neighbours this look-up does not copy the
    // common name.
    r.entry = {.className = QStringLiteral("TFormGSP_KJYWJCJL_Add"),
               .caption = QStringLiteral("可见异物检查记录"),
               .dateLabel = QStringLiteral("检查日期："),
               .fields = {DepartmentField(),
                          drugCode({{"YPBM", "BM"}, {"YPMC", "MC"}, {"YPGG", "GG"}, {"JXMC", "JXMC"}, {"SCCJ", "SCCJ"},
                                    {"JLDW", "JLDW"}},
                                   false),
                          Field("YPMC", "药品名称："), Field("YPGG", "规    格："), Field("JXMC", "剂    型："),
                          Field("SCCJ", "生产厂家："), Field("JLDW", "单    位："), Field("SCPH", "生产批号："),
                          Field("QYS", "取 样 数："), Field("GZD", "光 照 度："), Field("BHGS", "不合格数："),
                          Field("JCR", "检 查 人："), Field("JCJG", "检查结果："), Field("FCR", "复 查 人："),
                          Field("FCRQ", "复查日期：", EntryControl::Date), Field("FCJG", "复查结果："),
                          Field("CLYJ", "处理意见：")},
               .required = drugRequired(false)};
    return r;
}

RegisterDef ShortageRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_QHDJJL_List");
    r.caption = QStringLiteral("缺货登记记录");
    r.table = QStringLiteral("BHD_ZB");
    r.dateColumn = QStringLiteral("RQ");
    r.dateLabel = QStringLiteral("登记日期：");
    // Each slip line gives one list row: a slip with three lines shows three times with the same
    // ID and date, and a slip without lines does not show. The columns named here are read from Y;
    // BMMC and RQ come from the slip itself.
    r.joined = {.table = QStringLiteral("BHD_MX"), .on = QStringLiteral("Z.ID=Y.ID"),
                .columns = {QStringLiteral("YPBM"), QStringLiteral("YPMC"), QStringLiteral("YPGG"), QStringLiteral("JXMC"),
                            QStringLiteral("SCCJ"), QStringLiteral("JLDW"), QStringLiteral("SL"), QStringLiteral("BZ")}};
    // Only the lines of audited replenishment slips.
    r.filters = {forms::ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")})};
    // Both tables have an ID, so the default "order by ID" would be ambiguous; the Z prefix
    // settles it and keeps a slip's lines together.
    r.sort = QStringLiteral("order by Z.BMBM,Z.RQ,Z.ID");
    r.printName = QStringLiteral("QHDJJL");
    r.columns = {Column("BMMC", "部门"),     Column("RQ", "登记日期", kDate, kDay), Column("YPBM", "药品编码"),
                 Column("YPMC", "药品名称"), Column("YPGG", "规格"),     Column("JXMC", "剂型"),
                 Column("SCCJ", "生产厂家"), Column("JLDW", "单位"),     Column("SL", "数量", kNumber, kFigure),
                 Column("BZ", "备注")};
    // The entry stays at its defaults: no fields, required columns or buttons are described for
    // this register.
    return r;
}

} // namespace lumora::gsp
