/*
 * Describes three registers as data: staff training plans, training records and rules inspections.
 * Each function fills a RegisterDef with the table, its date column, the grid columns and the
 * fields of the entry dialog, and returns it by value for a RegisterWindow to work from. The
 * functions run no query and share no state beyond two constants. A column that is both shown and
 * entered is named twice, once in columns and once in entry, so a renamed column must be changed
 * in both.
 */
#include "gsp/quality/training.h"

namespace lumora::gsp {

namespace {

// Shows the day alone, although the columns that use it are typed as DateTime.
const QString kDay = QStringLiteral("YYYY-MM-DD");
constexpr auto kDate = db::FieldType::DateTime;

} // namespace

RegisterDef TrainingPlanRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_YGPXJHYLB_List");
    r.caption = QStringLiteral("员工培训计划一览表");
    r.table = QStringLiteral("GSP_YGPXJHYLB");
    r.dateColumn = QStringLiteral("PXSJ");
    r.dateLabel = QStringLiteral("培训时间：");
    r.printName = QStringLiteral("YGPXJHYLB");
    // PXNR spells out the type and an empty format only to reach the last argument, which it sets
    // to false.
    r.columns = {Column("BMMC", "部门"),           Column("PXNR", "培训内容", db::FieldType::String, {}, false),
                 Column("PXFS", "培训方式"),       Column("PXSJ", "培训时间", kDate, kDay),
                 Column("PXDX", "培训对象"),       Column("SKR", "授课人"),
                 Column("KHFS", "考核方式"),       Column("BZ", "备注"),
                 Column("CZY", "操作员")};
    // Built apart from the list below because its items are set after Field() has returned.
    EntryField assessment = Field("KHFS", "考核方式：", EntryControl::EditableCombo);
    assessment.items = {QStringLiteral("口试"), QStringLiteral("面试")};
    // Designated initialisers must keep the member order of the struct, and a member left out
    // keeps its default. The required list holds column names, not labels.
    r.entry = {.className = QStringLiteral("TFormGSP_YGPXJHYLB_Add"),
               .caption = QStringLiteral("员工培训计划一览表"),
               .dateLabel = QStringLiteral("培训时间："),
               .fields = {DepartmentField(), Field("PXNR", "培训内容："), Field("PXFS", "培训方式："), Field("PXDX", "培训对象："),
                          Field("SKR", "授 课 人："), assessment, Field("BZ", "备    注：")},
               .required = {QStringLiteral("BMBM"), QStringLiteral("PXNR")}};
    return r;
}

RegisterDef TrainingRecordRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_YGPXJL_List");
    r.caption = QStringLiteral("员工培训记录");
    r.table = QStringLiteral("GSP_YGPXJL");
    r.dateColumn = QStringLiteral("PXSJ");
    r.dateLabel = QStringLiteral("培训时间：");
    // Only this register sets name, a label with the column XM; the other two leave it at its
    // default.
    r.name = {.label = QStringLiteral("姓名："), .column = QStringLiteral("XM")};
    r.printName = QStringLiteral("YGPXJL");
    // A short name for the string type, which must be written out wherever a column passes the
    // last argument.
    const auto grid = db::FieldType::String;
    r.columns = {Column("BMMC", "部门"),     Column("XM", "姓名", grid, {}, false),
                 Column("XB", "性别"),       Column("NL", "年龄"),
                 Column("JSZC", "技术职称", grid, {}, false), Column("KSCJ", "考试成绩", grid, {}, false),
                 Column("SKR", "授课人"),    Column("PXXS", "培训形式"),
                 Column("PXNR", "培训内容", grid, {}, false), Column("PXSJ", "培训时间", kDate, kDay),
                 Column("PXDW", "培训单位", grid, {}, false), Column("CZY", "操作员")};
    r.entry = {.className = QStringLiteral("TFormGSP_YGPXJL_Add"),
               .caption = QStringLiteral("员工培训记录"),
               .dateLabel = QStringLiteral("培训时间："),
               .fields = {DepartmentField(), Field("XM", "姓    名："), SexField(), Field("NL", "年    龄："),
                          Field("JSZC", "技术职称："), Field("KSCJ", "考试成绩："), Field("SKR", "授 课 人："),
                          Field("PXXS", "培训形式："), Field("PXNR", "培训内容："), Field("PXDW", "培训单位：")},
               .required = {QStringLiteral("BMBM"), QStringLiteral("XM")}};
    return r;
}

RegisterDef RulesInspectionRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_ZDJCKHJL_List");
    r.caption = QStringLiteral("制度检查考核记录");
    r.table = QStringLiteral("GSP_ZDJCKHJL");
    r.dateColumn = QStringLiteral("KHRQ");
    r.dateLabel = QStringLiteral("考核日期：");
    r.printName = QStringLiteral("ZDJCKHJL");
    // Replaces the default edit caption; the two training registers keep theirs.
    r.editCaption = QStringLiteral("编辑[&M]");
    r.columns = {Column("BMMC", "部门"),         Column("KHRQ", "考核日期", kDate, kDay),
                 Column("ZDMC", "制度名称", db::FieldType::String, {}, false),
                 Column("KHRY", "考核人员"),     Column("KHBM", "考核部门"),
                 Column("ZXQK", "制度执行情况"), Column("LSQK", "反馈措施落实情况"),
                 Column("CZWT", "主要存在问题"), Column("ZGCS", "整改措施"),
                 Column("KHJL", "考核结论"),     Column("CZY", "操作员")};
    // Unlike the assessment field of the training plan, this combo gets no fixed items and sets
    // storedItems instead.
    EntryField inspecting = Field("KHBM", "考核部门：", EntryControl::EditableCombo);
    inspecting.storedItems = true;
    // The five text findings use memo controls. Their labels can be shorter than the grid
    // captions: ZXQK is 执行情况 here and 制度执行情况 in the grid.
    r.entry = {.className = QStringLiteral("TFormGSP_ZDJCKHJL_Add"),
               .caption = QStringLiteral("制度检查考核记录"),
               .dateLabel = QStringLiteral("考核日期："),
               .fields = {DepartmentField(), Field("ZDMC", "制度名称："), Field("KHRY", "考核人员："), inspecting,
                          Field("ZXQK", "执行情况：", EntryControl::Memo), Field("LSQK", "落实情况：", EntryControl::Memo),
                          Field("CZWT", "存在问题：", EntryControl::Memo), Field("ZGCS", "整改措施：", EntryControl::Memo),
                          Field("KHJL", "考核结论：", EntryControl::Memo)},
               .required = {QStringLiteral("BMBM"), QStringLiteral("ZDMC")}};
    return r;
}

} // namespace lumora::gsp
