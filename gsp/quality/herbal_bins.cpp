/*
 * Defines the registers for filling and clearing herbal bins, and the dialog in which their
 * records are entered. binRegister, pieceColumns and pieceFields supply what the two have in
 * common; each register then adds its own columns and fields and builds its select from the
 * finished columns. HerbalBinWindow opens HerbalBinDialog on its register, and the dialog refills
 * the worker boxes from the employee list whenever the record's department changes.
 */
#include "gsp/quality/herbal_bins.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/lists/lookups.h"
#include "core/lists/typed_lookups.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace lumora::gsp {

using namespace core;

namespace {

const QString kDay = QStringLiteral("YYYY/MM/DD");
constexpr auto kDate = db::FieldType::DateTime;

// An editable combo without items: HerbalBinDialog fills it by field name, so a new worker field
// must also be named in that constructor's test.
EntryField worker(const char *name, const char *label)
{
    return Field(name, label, EntryControl::EditableCombo);
}

// What both registers share: the piece, its origin, maker, supplier and batch.
RegisterDef binRegister(const char *table, const char *dateColumn, const char *dateLabel)
{
    RegisterDef r;
    r.table = QLatin1String(table);
    r.dateColumn = QLatin1String(dateColumn);
    // Gives for example Z.ZDRQ, matching the aliases in selectOf. The bare dateColumn is kept
    // beside it because the dialog finds its date control by that name.
    r.periodColumn = QStringLiteral("Z.") + r.dateColumn;
    r.dateLabel = QString::fromUtf8(dateLabel);
    r.departmentColumn = QStringLiteral("Z.BMBM");
    // selectOf lists two tables without a where clause, so this condition is what ties a record to
    // its one drug; without it each record would pair with every drug.
    r.joins = QStringLiteral("Z.YPBM=Y.BM");
    r.sort = QStringLiteral("order by Z.ID");
    r.editCaption = QStringLiteral("编辑[&M]");
    return r;
}

// The select of the grid's columns, the storage condition read from the drug as it is now.
QString selectOf(const RegisterDef &r)
{
    // ID and BMBM are not grid columns, so they are put in front by hand. The filling gives
    // "select Z.ID,Z.BMBM,Z.BMMC,Z.YPBM,...,Y.CCTJ,... from GSP_ZYYPZDFHJL Z,BM_YP Y".
    QStringList fields{QStringLiteral("Z.ID"), QStringLiteral("Z.BMBM")};
    for (const forms::ListColumn &c : r.columns)
        fields << (c.field == QLatin1String("CCTJ") ? QStringLiteral("Y.") : QStringLiteral("Z.")) + c.field;
    return QStringLiteral("select ") + fields.join(QLatin1Char(',')) + QStringLiteral(" from ") + r.table
           + QStringLiteral(" Z,BM_YP Y");
}

QList<forms::ListColumn> pieceColumns()
{
    return {Column("BMMC", "部门"),     Column("YPBM", "饮片编码", db::FieldType::String, {}, false),
            Column("YPMC", "饮片名称"), Column("TYMC", "通用名称"),
            Column("CDMC", "产地"),     Column("SCCJ", "生产企业"),
            Column("CCTJ", "存储条件"), Column("GJQY", "购进企业"),
            Column("SCPH", "生产批号")};
}

// The piece's code box looks the typed text up (code, barcode, initials, name, approval number)
// and copies the piece's description; the filling also takes one as its quantity.
EntryField pieceCode(bool filling)
{
    EntryField f = Field("YPBM", "饮片编码：", EntryControl::Drug);
    f.drug.columns = core::TypedCode | core::TypedBarcode | core::TypedInitials | core::TypedName | core::TypedApproval;
    // These three have the same name in the record and in the drug, so one name serves for both
    // halves of the pair.
    for (const char *column : {"TYMC", "CDMC", "SCCJ"})
        f.drug.copies << std::pair{QLatin1String(column), QLatin1String(column)};
    // The pair is the record's column, then the drug's. As both calls prepend, the final order is
    // YPBM, YPMC, TYMC, CDMC, SCCJ.
    f.drug.copies.prepend({QStringLiteral("YPMC"), QStringLiteral("MC")});
    f.drug.copies.prepend({QStringLiteral("YPBM"), QStringLiteral("BM")});
    if (filling)
        f.drug.quantity = QStringLiteral("ZDSL");
    return f;
}

// The flag goes straight to pieceCode; the clearing passes false because it has no ZDSL field to
// take a quantity.
QList<EntryField> pieceFields(bool filling)
{
    return {DepartmentField(), pieceCode(filling), Field("YPMC", "饮片名称："),
            Field("TYMC", "通用名称："), Field("CDMC", "产    地："), Field("SCCJ", "生产厂家："),
            Field("GJQY", "购进企业："), Field("SCPH", "生产批号：")};
}

} // namespace

RegisterDef BinFillingRegister()
{
    RegisterDef r = binRegister("GSP_ZYYPZDFHJL", "ZDRQ", "装斗日期：");
    r.formName = QStringLiteral("TFormGSP_ZYYPZDFHJL_List");
    r.caption = QStringLiteral("中药饮片装斗复核记录");
    r.conditionCode = QStringLiteral("GSP_ZYYPZDFHJL");
    r.printName = QStringLiteral("ZYYPZDFHJL");
    r.columns = pieceColumns();
    r.columns << Column("ZDSL", "装斗数量", db::FieldType::Float, QStringLiteral("0.00")) << Column("ZLZK", "质量状况")
              << Column("ZDRQ", "装斗日期", kDate, kDay) << Column("ZDR", "装斗人") << Column("FHR", "复核人")
              << Column("CZY", "操作员") << Column("BZ", "备注");
    // Must follow the last column added, since selectOf reads r.columns; a column appended later
    // would be missing from the select.
    r.select = selectOf(r);
    EntryField quantity = Field("ZDSL", "装斗数量：");
    quantity.nonZero = true;
    EntryField quality = Field("ZLZK", "质量状况：", EntryControl::EditableCombo);
    // The two spaces inside the first item are part of its text, so anything compared with it must
    // carry them too.
    quality.items = {QStringLiteral("合  格"), QStringLiteral("不合格")};
    r.entry = {.className = QStringLiteral("TFormGSP_ZYYPZDFHJL_Add"),
               .caption = QStringLiteral("中药饮片装斗复核记录"),
               .dateLabel = QStringLiteral("装斗日期："),
               .fields = pieceFields(true) << quantity << quality << worker("ZDR", "装 斗 人：") << worker("FHR", "复 核 人：")
                                       << Field("BZ", "备    注："),
               .required = {QStringLiteral("BMBM"), QStringLiteral("YPBM"), QStringLiteral("YPMC"), QStringLiteral("ZDSL")}};
    return r;
}

RegisterDef BinClearingRegister()
{
    RegisterDef r = binRegister("GSP_ZYYPQDFHJL", "QDRQ", "清斗日期：");
    r.formName = QStringLiteral("TFormGSP_ZYYPQDFHJL_List");
    r.caption = QStringLiteral("中药饮片清斗复核记录");
    r.conditionCode = QStringLiteral("GSP_ZYYPQDFHJL");
    r.printName = QStringLiteral("ZYYPQDFHJL");
    r.columns = pieceColumns();
    r.columns << Column("QDRQ", "清斗日期", kDate, kDay) << Column("QDYY", "清斗原因") << Column("SFCD", "是否彻底")
              << Column("QDR", "清斗人") << Column("FHR", "复核人") << Column("CZY", "操作员") << Column("BZ", "备注");
    // As in the filling, the select is built once the columns are complete.
    r.select = selectOf(r);
    EntryField thorough = Field("SFCD", "是否彻底：", EntryControl::EditableCombo);
    thorough.items = {QStringLiteral("是"), QStringLiteral("否")};
    // A new clearing starts as thorough; the operator changes it when it was not.
    thorough.defaultValue = QStringLiteral("是");
    r.entry = {.className = QStringLiteral("TFormGSP_ZYYPQDFHJL_Add"),
               .caption = QStringLiteral("中药饮片清斗复核记录"),
               .dateLabel = QStringLiteral("清斗日期："),
               .fields = pieceFields(false) << Field("QDYY", "清斗原因：") << thorough << worker("QDR", "清 斗 人：")
                                       << worker("FHR", "复 核 人：") << Field("BZ", "备    注："),
               .required = {QStringLiteral("BMBM"), QStringLiteral("YPBM"), QStringLiteral("YPMC"), QStringLiteral("QDYY")}};
    return r;
}

HerbalBinDialog::HerbalBinDialog(QWidget *owner, const RegisterDef &def, db::Dataset *rows)
    : RegisterDialog(owner, def, rows), m_employees(&MainDb())
{
    // The fields are picked by name as well as by control, because ZLZK and SFCD are editable
    // combos too and their fixed items must not be replaced by employee names.
    for (const EntryField &f : def.entry.fields)
        if (f.control == EntryControl::EditableCombo && (f.field == QLatin1String("ZDR") || f.field == QLatin1String("QDR")
                                                         || f.field == QLatin1String("FHR")))
            m_workers << f.field;
    if (Settings().BillDateLocked)
        if (QWidget *date = Control(def.dateColumn))
            date->setEnabled(false);
    // The first record was read before this connection existed.
    connect(this, &RegisterDialog::recordLoaded, this, [this] { attach(); });
    attach();
}

// The handler reacts to later changes; the direct call after it covers the department the record
// already holds.
void HerbalBinDialog::attach()
{
    // Every department the record takes (loaded, the default, the operator's choice) offers its workers.
    Record().FieldByName(QStringLiteral("BMBM")).OnChange = [this](db::Field &) { offerWorkers(); };
    offerWorkers();
}

void HerbalBinDialog::offerWorkers()
{
    // The list is opened once per department change and serves each worker box in turn.
    OpenEmployeeList(m_employees, Record().FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("库管岗"), QString());
    for (const QString &name : m_workers) {
        // The cast is unchecked; it relies on the constructor having taken just EditableCombo
        // fields into m_workers.
        auto *combo = static_cast<QComboBox *>(Control(name));
        // A stored or typed name stays in the box, offered or not.
        const QSignalBlocker block(combo);
        // Read before the fill and put back after it, while the blocker keeps the box from
        // signalling either change.
        const QString kept = combo->currentText();
        FillComboFromQuery(m_employees, combo);
        combo->setEditText(kept);
    }
}

// Replaces the base's entry so that both bin registers get the dialog with the department's
// workers. The dialog lives on the stack for the length of the modal run.
void HerbalBinWindow::runEntry(db::Dataset *rows)
{
    HerbalBinDialog dialog(this, Register(), rows);
    ui::runModal(dialog);
}

} // namespace lumora::gsp
