/*
 * Builds the register definitions for drug recalls and for drugs retrieved after sale, and runs
 * the entry dialog both share. One builder fills the list columns, entry fields and required
 * fields for either register, with the act's word, the table and the enterprise column as its
 * parameters. The window passes its definition and the rows to a modal dialog, which adds a date
 * picker for the batch's expiry beside the fields the definition describes. The picker and the
 * record's YXQZ are kept in step: loading a record sets the picker, and a changed date or the
 * record check writes it back.
 */
#include "gsp/quality/recalls.h"

#include "core/dm.h"
#include "core/lists/period_panel.h"
#include "core/lists/typed_lookups.h"
#include "core/session/date_format.h"
#include "platform/ui/messages.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace lumora::gsp {

using namespace core;

namespace {

// The drug code box: the look-up without the approval-number alternative, copying what a recall
// names and taking one as its quantity.
EntryField drugCode()
{
    EntryField f;
    f.field = QStringLiteral("YPBM");
    f.label = QStringLiteral("药品编码：");
    f.control = EntryControl::Drug;
    f.drug.columns = core::TypedCode | core::TypedBarcode | core::TypedInitials | core::TypedName;
    // Each pair names the record's field first and the drug's column second, so YPBM is filled
    // from BM. The columns in the loop below have the same name on both sides.
    f.drug.copies = {{QStringLiteral("YPBM"), QStringLiteral("BM")}, {QStringLiteral("YPMC"), QStringLiteral("MC")}};
    for (const char *column : {"BZGG", "PZWH", "SCCJ", "TYMC", "JLDW"})
        f.drug.copies << std::pair{QLatin1String(column), QLatin1String(column)};
    f.drug.quantity = QStringLiteral("SL");
    return f;
}

const QString kDay = QStringLiteral("YYYY/MM/DD");
constexpr auto kDate = db::FieldType::DateTime;
constexpr auto kFigure = db::FieldType::Float;

// `act` is "召回" or "追回"; the enterprise column differs, and only a recall requires it.
RegisterDef recallRegister(const QString &act, const QString &table, const QString &enterprise, bool enterpriseRequired)
{
    RegisterDef r;
    // mid(4) drops the leading "GSP_", so GSP_YPZHJL2 gives TFormGSP_YPZHJL2_List, the name of its
    // window class. A table name needs that four-character prefix for the names built here to come
    // out right.
    r.formName = QStringLiteral("TFormGSP_%1_List").arg(table.mid(4));
    r.caption = QStringLiteral("药品") + act + QStringLiteral("记录");
    r.table = table;
    r.dateColumn = QStringLiteral("ZHRQ");
    r.dateLabel = act + QStringLiteral("日期：");
    r.conditionCode = table;
    r.printName = table.mid(4);
    r.editCaption = QStringLiteral("编辑[&M]");
    const QString money = QStringLiteral("0.00");
    r.columns = {Column("BMMC", "部门"),
                 forms::LiteralColumn("ZHRQ", "", kDate, kDay),
                 Column("YPBM", "药品编码", db::FieldType::String, {}, false),
                 Column("YPMC", "药品名称"),
                 Column("TYMC", "通用名称"),
                 Column("BZGG", "包装规格"),
                 Column("PZWH", "批准文号"),
                 Column("SCCJ", "生产厂家"),
                 Column("SCPH", "生产批号"),
                 Column("YXQZ", "有效期", kDate, kDay),
                 Column("JLDW", "单位"),
                 Column("SL", "", kFigure, money),
                 Column("", ""),
                 Column("ZHYY", ""),
                 Column("WZHSL", "", kFigure, money),
                 Column("WZHYY", ""),
                 Column("XSSL", "销售数量", kFigure, money),
                 Column("XSRQ", "销售日期"),
                 Column("GMR", "购买人"),
                 Column("SFZCYLSG", "是否造成医疗事故"),
                 Column("CZY", "操作员")};
    // The captions that contain the act, and the enterprise's field, were left empty in the list
    // above and are filled in by position, counted from 0. Inserting or moving a column there
    // means adjusting these indexes, or the captions land on the wrong columns.
    r.columns[1].caption = act + QStringLiteral("日期");
    r.columns[11].caption = act + QStringLiteral("数量");
    r.columns[12].field = enterprise;
    r.columns[12].caption = act + QStringLiteral("企业");
    r.columns[13].caption = act + QStringLiteral("原因");
    r.columns[14].caption = QStringLiteral("未") + act + QStringLiteral("数量");
    r.columns[15].caption = QStringLiteral("未") + act + QStringLiteral("原因");

    EntryField quantity = Field(QStringLiteral("SL"), act + QStringLiteral("数量："));
    quantity.nonZero = true;
    EntryField accident = Field(QStringLiteral("SFZCYLSG"), QStringLiteral("是否造成医疗事故："), EntryControl::EditableCombo);
    accident.items = {QStringLiteral("否"), QStringLiteral("是")};
    accident.defaultValue = QStringLiteral("否");
    // The fields leave out YXQZ, because RecallDialog supplies its own picker for it. The
    // register's list still shows that column.
    r.entry = {.className = QStringLiteral("TFormGSP_%1_Add").arg(table.mid(4)),
               .caption = r.caption,
               .dateLabel = r.dateLabel,
               .fields = {DepartmentField(),
                          drugCode(),
                          Field(QStringLiteral("YPMC"), QStringLiteral("药品名称：")),
                          Field(QStringLiteral("TYMC"), QStringLiteral("通用名称：")),
                          Field(QStringLiteral("BZGG"), QStringLiteral("包装规格：")),
                          Field(QStringLiteral("PZWH"), QStringLiteral("批准文号：")),
                          Field(QStringLiteral("SCCJ"), QStringLiteral("生产厂家：")),
                          Field(QStringLiteral("SCPH"), QStringLiteral("生产批号：")),
                          Field(QStringLiteral("JLDW"), QStringLiteral("单    位：")),
                          quantity,
                          Field(enterprise, act + QStringLiteral("企业：")),
                          Field(QStringLiteral("ZHYY"), act + QStringLiteral("原因：")),
                          Field(QStringLiteral("WZHSL"), QStringLiteral("未") + act + QStringLiteral("数量：")),
                          Field(QStringLiteral("WZHYY"), QStringLiteral("未") + act + QStringLiteral("原因：")),
                          Field(QStringLiteral("XSSL"), QStringLiteral("销售数量：")),
                          Field(QStringLiteral("XSRQ"), QStringLiteral("销售日期：")),
                          Field(QStringLiteral("GMR"), QStringLiteral("购 买 人：")),
                          accident},
               .required = {QStringLiteral("BMBM"), QStringLiteral("YPBM"), QStringLiteral("YPMC"), QStringLiteral("TYMC"),
                            QStringLiteral("BZGG"), QStringLiteral("PZWH"), QStringLiteral("SL")}};
    // Appended before the reason so that the required list follows the order of the entry fields.
    // A recall ends up with nine required fields, a retrieval with eight.
    if (enterpriseRequired)
        r.entry.required << enterprise;
    r.entry.required << QStringLiteral("ZHYY");
    return r;
}

} // namespace

RegisterDef RecallRegister()
{
    return recallRegister(QStringLiteral("召回"), QStringLiteral("GSP_YPZHJL"), QStringLiteral("ZHQY"), true);
}

RegisterDef RetrievalRegister()
{
    return recallRegister(QStringLiteral("追回"), QStringLiteral("GSP_YPZHJL2"), QStringLiteral("DWMC"), false);
}

RecallDialog::RecallDialog(QWidget *owner, const RegisterDef &def, db::Dataset *rows) : RegisterDialog(owner, def, rows)
{
    m_expiry = new QDateEdit(this);
    m_expiry->setObjectName(QStringLiteral("DateTimePicker_YXQZ"));
    m_expiry->setDisplayFormat(DateFormat());
    m_expiry->setCalendarPopup(true);
    // The row count is read once, before anything is added, so that the label and the picker share
    // the new row below the existing fields.
    const int row = FieldsGrid()->rowCount();
    FieldsGrid()->addWidget(new QLabel(QStringLiteral("有效期至："), this), row, 0);
    FieldsGrid()->addWidget(m_expiry, row, 1);
    connect(m_expiry, &QDateEdit::dateChanged, this, [this] { storeExpiry(); });
    // The first record was read before this connection existed.
    connect(this, &RegisterDialog::recordLoaded, this, [this] { loaded(); });
    loaded();
}

// Shows the current record's expiry, or the business date when the record has none. That fallback
// is only displayed at this point; the record itself stays unchanged.
void RecallDialog::loaded()
{
    const QDateTime stored = Record().FieldByName(QStringLiteral("YXQZ")).AsDateTime();
    // Without the blocker, setDate would emit dateChanged, and storeExpiry would write to the
    // record merely because it was loaded.
    const QSignalBlocker block(m_expiry);
    m_expiry->setDate(stored.isValid() ? stored.date() : BusinessDate());
}

// Writes the picker's date to the record as midnight of that day. The comparison avoids a needless
// write when the value is already the same; a stored value with another time of day, such as
// 14:00, differs and is replaced by midnight.
void RecallDialog::storeExpiry()
{
    db::Field &expiry = Record().FieldByName(QStringLiteral("YXQZ"));
    const QDateTime chosen(m_expiry->date(), QTime(0, 0));
    if (expiry.AsDateTime() != chosen)
        expiry.SetAsDateTime(chosen);
}

bool RecallDialog::checkRecord()
{
    // A date the user never touched has fired no dateChanged, so the business date shown for a
    // record without an expiry reaches the record only here.
    storeExpiry();
    return true;
}

// The dialog lives on the stack and works on the caller's rows, so it exists only until the modal
// run returns.
void RecallWindow::runEntry(db::Dataset *rows)
{
    RecallDialog dialog(this, Register(), rows);
    ui::runModal(dialog);
}

} // namespace lumora::gsp
