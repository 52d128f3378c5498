/*
 * Describes a sales list as data for the register frame: sale headers (Z), their lines (M) and the
 * drug table (Y) are joined, so the rows stand at sale-line level. The function only fills and
 * returns a RegisterDef, which the window class hands to RegisterWindow. Select text, join
 * condition, fixed filters and sort are separate strings that rely on the same three aliases.
 */
#include "gsp/quality/special_sales.h"

namespace lumora::gsp {

RegisterDef SpecialSalesRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_HMHJLFFZJXSDJB_List");
    r.caption = QStringLiteral("含特殊药品复方制剂销售登记表");
    // The tables as the statement names them; nothing is written.
    r.table = QStringLiteral("XSD_ZB Z,XSD_MX M,BM_YP Y");
    r.keyType = db::FieldType::String;
    // Appends r.table, so the table list has to be set before this line.
    r.select = QStringLiteral("select Z.ID,Z.RQ,Z.BMBM,Z.BMMC,M.YPBM,M.YPMC,M.YPGG,M.JXMC,M.SCCJ,M.JLDW,M.SCPH,M.SL,"
                              "Z.DWMC,Z.SFZH,Z.LXDZ,Z.LXDH,Z.JBRMC,Z.ZDR from ")
               + r.table;
    // Keeps the three tables from forming a cross product; a line whose drug code has no row in
    // BM_YP is not listed.
    r.joins = QStringLiteral("Z.ID=M.ID and M.YPBM=Y.BM");
    r.dateColumn = QStringLiteral("RQ");
    r.periodColumn = QStringLiteral("Z.RQ");
    r.dateLabel = QStringLiteral("登记日期：");
    // Named with its table, as every column of the joined statement.
    r.departmentColumn = QStringLiteral("Z.BMBM");
    // In SQL a null BJ compared with <> is not true, so without the null test drugs with no BJ
    // would vanish from the list.
    r.filters = {forms::ListFilter::fixed(QStringLiteral("(Y.BJ is null or Y.BJ<>?)"), {QStringLiteral("*")}),
                 forms::ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                 forms::ListFilter::fixed(QStringLiteral("Y.TSFL=?"), {QStringLiteral("含麻黄碱类复方制剂")})};
    r.sort = QStringLiteral("order by Z.BMBM,Z.RQ,Z.ID,M.XH");
    r.conditionCode = QStringLiteral("GSP_YP");
    r.printName = QStringLiteral("HMHJLFFZJXSDJB");
    r.doubleClickEdits = false;
    const auto date = db::FieldType::DateTime;
    r.columns = {Column("BMMC", "部门"),     Column("RQ", "登记日期", date, QStringLiteral("YYYY-MM-DD")),
                 Column("YPBM", "药品编码"), Column("YPMC", "药品名称"), Column("YPGG", "规格"),
                 Column("JXMC", "剂型"),     Column("SCCJ", "生产厂家"), Column("JLDW", "单位"),
                 Column("SCPH", "生产批号"), Column("SL", "数量", db::FieldType::Float, QStringLiteral("0.00")),
                 Column("DWMC", "购买人"),   Column("SFZH", "身份证号"), Column("LXDZ", "联系地址"),
                 Column("LXDH", "联系电话"), Column("JBRMC", "销售员"),  Column("ZDR", "操作员")};
    r.adjust = [](forms::ListWindowDef &d) { d.print.periodTimes = true; };
    return r;
}

} // namespace lumora::gsp
