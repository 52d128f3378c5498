/*
 * Builds two register definitions over the one table GSP_YGJKJCJL: a summary across departments
 * and the file of one person. Both start from healthRegister, which fixes the table, the check
 * date and the entry dialog, so a check is entered with the same fields from either list. Each
 * public function then adds its own window name, caption, print name and columns, and the window
 * classes hand the result to RegisterWindow.
 */
#include "gsp/quality/health.h"

namespace lumora::gsp {

namespace {

const QString kDay = QStringLiteral("YYYY-MM-DD");
constexpr auto kDate = db::FieldType::DateTime;

// JCRQ is not among the fields; the dialog is given just its label here, while the column name
// comes from healthRegister.
EntryDef healthCheckDialog()
{
    return {.className = QStringLiteral("TFormGSP_YGJKJC_Add"),
            .caption = QStringLiteral("员工健康检查记录"),
            .dateLabel = QStringLiteral("检查日期："),
            .fields = {DepartmentField(), Field("XM", "姓    名："), SexField(),
                       Field("NL", "年    龄："), StoredField("GWZW", "岗位职务："), StoredField("JCXM", "检查项目："),
                       StoredField("JCJG", "检查机构："), Field("JCJL", "检查结果："), Field("CQCS", "采取措施："),
                       Field("XCTJSJ", "下次体检时间："), Field("BZ", "备    注：")},
            .required = {QStringLiteral("BMBM"), QStringLiteral("XM")}};
}

// A change here reaches both lists, but the column lists are separate: a new field must be added
// to each of them to be seen there.
RegisterDef healthRegister()
{
    RegisterDef r;
    r.table = QStringLiteral("GSP_YGJKJCJL");
    r.dateColumn = QStringLiteral("JCRQ");
    r.dateLabel = QStringLiteral("检查日期：");
    r.entry = healthCheckDialog();
    return r;
}

} // namespace

RegisterDef HealthCheckRegister()
{
    RegisterDef r = healthRegister();
    r.formName = QStringLiteral("TFormGSP_YGJKJC_List");
    r.caption = QStringLiteral("企业员工健康检查汇总表");
    r.conditionCode = QStringLiteral("GSP_YGJKJC");
    r.printName = QStringLiteral("YGJKJCJL");
    r.columns = {Column("BMMC", "部门"),     Column("XM", "姓名"),         Column("XB", "性别"),
                 Column("NL", "年龄"),       Column("JCRQ", "检查日期", kDate, kDay),
                 Column("GWZW", "岗位职务"), Column("JCXM", "检查项目"),   Column("JCJG", "检查机构"),
                 Column("JCJL", "检查结果"), Column("CQCS", "采取措施"),   Column("XCTJSJ", "下次体检时间"),
                 Column("CZY", "操作员"),    Column("BZ", "备注")};
    return r;
}

RegisterDef HealthFileRegister()
{
    RegisterDef r = healthRegister();
    r.formName = QStringLiteral("TFormGSP_YGJKDA_List");
    r.caption = QStringLiteral("企业员工个人健康档案");
    r.period = forms::ListPeriod::YearStart;
    // One person's checks in every department: no department filter, no data scope.
    r.departmentColumn.clear();
    r.name = {.label = QStringLiteral("姓名："), .column = QStringLiteral("XM"), .required = true};
    // Ascending by check date, so the person's oldest check comes first.
    r.sort = QStringLiteral("order by JCRQ");
    r.printName = QStringLiteral("YGJKDA");
    // The name stands in the filter; sex, age, post and operator are in the export's order
    // but start hidden in the grid.
    const auto hidden = [](forms::ListColumn c) {
        // The column arrives by value, so the flag is set on a copy that goes into the list.
        c.hidden = true;
        return c;
    };
    r.columns = {hidden(Column("XB", "性别")),   hidden(Column("NL", "年龄")),
                 Column("JCRQ", "检查日期", kDate, kDay), hidden(Column("GWZW", "岗位职务")),
                 Column("JCXM", "检查项目"),     Column("JCJG", "检查机构"),
                 Column("JCJL", "检查结果"),     Column("CQCS", "采取措施"),
                 Column("XCTJSJ", "下次体检时间"), Column("BZ", "备注"),
                 hidden(Column("CZY", "操作员"))};
    return r;
}

} // namespace lumora::gsp
