/*
 * Describes a register kept in a table of its own, with both the columns of its list and the
 * fields of its entry dialog. The function fills a RegisterDef and returns it; the window class
 * passes that to RegisterWindow. List columns and entry fields are tied to the table only by
 * column name, so a renamed column has to be changed in both lists and in the required names.
 */
#include "gsp/quality/take_back.h"

namespace lumora::gsp {

namespace {

const QString kDay = QStringLiteral("YYYY/MM/DD");
constexpr auto kDate = db::FieldType::DateTime;

} // namespace

RegisterDef TakeBackRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_GQYPHSDJB_List");
    r.caption = QStringLiteral("过期药品回收登记表");
    r.table = QStringLiteral("GSP_GQYPHSDJB");
    r.dateColumn = QStringLiteral("HSRQ");
    r.dateLabel = QStringLiteral("回收日期：");
    r.conditionCode = QStringLiteral("GSP_GQYPHSDJB");
    r.printName = QStringLiteral("GQYPHSDJB");
    r.editCaption = QStringLiteral("编辑[&M]");
    r.columns = {Column("BMMC", "部门"),     Column("HSRQ", "回收日期", kDate, kDay), Column("YPBM", "药品编码"),
                 Column("YPMC", "药品名称"), Column("TYMC", "通用名称"), Column("YPGG", "规格"),
                 Column("JXMC", "剂型"),     Column("SCCJ", "生产厂家"), Column("SCPH", "生产批号"),
                 Column("YXQZ", "有效期", kDate, kDay), Column("JLDW", "单位"),
                 Column("SL", "数量", db::FieldType::Float, QStringLiteral("0.00")), Column("ZSFS", "折算方式"),
                 Column("JBR", "经办人"),    Column("YS", "药师"),       Column("DZ", "店长"),
                 Column("BZ", "备注"),       Column("CZY", "操作员")};
    EntryField drug = Field("YPBM", "药品编码：", EntryControl::Drug);
    // Each entry is cut at the equals sign into a pair: "YPMC=MC" gives YPMC, the field of this
    // register, and MC, the drug's column. A name that is the same on both sides, such as JXMC,
    // still has to be written twice.
    for (const char *column : {"YPBM=BM", "YPMC=MC", "YPGG=GG", "JXMC=JXMC", "SCCJ=SCCJ", "TYMC=TYMC", "JLDW=JLDW"})
        drug.drug.copies << std::pair{QString::fromLatin1(column).section(QLatin1Char('='), 0, 0),
                                      QString::fromLatin1(column).section(QLatin1Char('='), 1)};
    drug.drug.quantity = QStringLiteral("SL");
    EntryField compensation = Field("ZSFS", "折算方式：", EntryControl::EditableCombo);
    // The last item is empty, so the list also offers a blank choice.
    compensation.items = {QStringLiteral("现金结算"), QStringLiteral("药品兑换"), QString()};
    // The drug and compensation fields are copied into the list here, so their settings must be
    // complete before this statement. Designated initializers must also keep the order in which
    // the entry type declares its members. Of the fields copied from the drug, only YPBM and YPMC
    // are required.
    r.entry = {.className = QStringLiteral("TFormGSP_GQYPHSDJB_Add"),
               .caption = QStringLiteral("过期药品回收登记"),
               .dateLabel = QStringLiteral("回收日期："),
               .fields = {DepartmentField(), drug, Field("YPMC", "药品名称："), Field("TYMC", "通用名称："),
                          Field("YPGG", "规    格："), Field("JXMC", "剂    型："), Field("SCCJ", "生产厂家："),
                          Field("SCPH", "生产批号："), Field("YXQZ", "有效期至：", EntryControl::Date),
                          Field("JLDW", "单    位："), Field("SL", "数    量：", EntryControl::Number), compensation,
                          Field("JBR", "经 办 人："), Field("YS", "药    师："), Field("DZ", "店    长："),
                          Field("BZ", "备    注：")},
               .required = {QStringLiteral("BMBM"), QStringLiteral("YPBM"), QStringLiteral("YPMC"), QStringLiteral("SL")}};
    return r;
}

} // namespace lumora::gsp
