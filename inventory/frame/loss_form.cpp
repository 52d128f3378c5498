/*
 * Writes drugs off through a loss document whose lines carry a reason, and can fill those lines
 * from the warehouse's expired batches. ExpiredBatches joins the stock rows to their drugs and
 * applies the expiry rule in code; the button's handler turns each result into a posted line. A
 * reason can be typed, chosen from a list or set by the extraction. The latest one is remembered
 * in the form, and the next added line starts with it.
 */
#include "inventory/frame/loss_form.h"

#include "core/dm.h"
#include "core/figures/expiry.h"
#include "core/lists/typed_lookups.h"
#include "core/session/date_format.h"
#include "forms/documents/fields.h"
#include "inventory/frame/kinds.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"

#include <QSqlQuery>
#include <QToolBar>
#include <QToolButton>

namespace lumora::inventory {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

InventoryLineEntry lossEntry()
{
    InventoryLineEntry entry;
    entry.locationMode = 2;
    entry.plusSpreads = true;
    return entry;
}

} // namespace

// The day comes from the database through the dialect's own expression, so a wrong clock on the
// workstation does not change what counts as expired. A result that cannot be converted gives an
// invalid QDate.
QDate ServerDate(const db::Connection &connection)
{
    return connection.scalar(QStringLiteral("select ") + connection.dialect().today()).toDateTime().date();
}

// The query narrows the rows to those with available stock and an expiry date. The expiry test
// itself runs here, row by row, because it needs a shelf life chosen from two sources. The order
// by drug and batch carries through to the document's lines.
QList<ExpiredBatch> ExpiredBatches(const db::Connection &connection, const QString &department, const QString &warehouse)
{
    // Read once, so that every row is judged against the same day even if midnight passes during
    // the read.
    const QDate today = ServerDate(connection);
    QList<ExpiredBatch> rows;
    connection.read(
        QStringLiteral("select Y.BM,Y.TM,Y.MC,Y.GG,Y.JXMC,Y.CDMC,Y.SCCJ,Y.PZWH,Y.JLDW,Y.JJ,Y.CB_FLAG,Y.YXQX,"
                       "K.SCPH,K.HWBH,K.SCRQ,K.YXQZ,K.YXQX,K.KYSL,K.CBJJ from KC_KCDTB K,BM_YP Y"
                       " where K.YPBM=Y.BM and K.KYSL>0 and K.BMBM=? and K.CKBM=? and K.YXQZ is not null"
                       " order by K.YPBM,K.SCPH"),
        {department, warehouse}, [&](QSqlQuery &q) {
            while (q.next()) {
                ExpiredBatch b;
                // The pointers follow the first nine selected columns, 0 to 8, and the reads below
                // go on by number from 9. Inserting or moving a column in the select means
                // renumbering everything after it.
                QString *texts[] = {&b.drug,  &b.barcode,  &b.name, &b.strength, &b.form,
                                    &b.origin, &b.maker,   &b.approval, &b.unit};
                for (int i = 0; i < 9; ++i)
                    *texts[i] = db::convert::toText(q.value(i));
                b.purchasePrice = db::convert::toFloat(q.value(9));
                b.costMethod = db::convert::toText(q.value(10));
                // Two shelf lives are read: column 11 is the drug's and column 16 the stock row's.
                // The first serves only the test below, while the second is also kept in the
                // result and copied to the line. With 24 on the drug and 36 on the batch the test
                // uses 24; with 0 on the drug it uses 36.
                const int drugShelfLife = int(db::convert::toInteger(q.value(11)));
                b.batch = db::convert::toText(q.value(12));
                b.location = db::convert::toText(q.value(13));
                // Kept as a QVariant, as is the expiry date, so a null production date stays null
                // on its way to the document line.
                b.made = q.value(14);
                b.expires = q.value(15);
                b.shelfLife = int(db::convert::toInteger(q.value(16)));
                b.available = db::convert::toFloat(q.value(17));
                b.cost = db::convert::toFloat(q.value(18));
                // The drug's shelf life decides, the batch's where the drug has none recorded.
                if (!IsBatchExpired(drugShelfLife > 0 ? drugShelfLife : b.shelfLife, b.expires, today))
                    continue;
                rows << b;
            }
        });
    return rows;
}

TFormKC_BSD::TFormKC_BSD(QWidget *parent) : InventoryDocumentForm(InventoryKind(kLossKind), lossEntry(), parent)
{
    setObjectName(QStringLiteral("FormKC_BSD"));
    setWindowTitle(QStringLiteral("报损单"));
    BitBtn1 = new QToolButton(ToolBar2);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setText(QStringLiteral("提取已过期药品"));
    BitBtn1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar2->addWidget(BitBtn1);
    connect(BitBtn1, &QToolButton::clicked, this, &TFormKC_BSD::BitBtn1Click);

    AddLineColumns({
        {"NB", "序号", 40, false, true},         {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true},  {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},       {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},       {"SCCJ", "生产厂家", 120, false, true},
        {"PZWH", "批准文号", 110, false, false}, {"SCPH", "生产批号", 80, true, true},
        {"SCRQ", "生产日期", 80, false, true},   {"YXQZ", "有效期至", 80, false, true},
        {"JLDW", "单位", 40, false, true},       {"SL", "数量", 70, true, true},
        {"DJ", "单价", 70, true, true},          {"JE", "金额", 80, true, true},
        {"BSYY", "报损原因", 100, true, true},   {"HWBH", "货位编号", 70, false, true},
    });
    DBGridEh1->columnByField(QStringLiteral("SCPH"))->setAlwaysShowEditButton(true);
    ui::DataGridColumn *reason = DBGridEh1->columnByField(QStringLiteral("BSYY"));
    // Two fixed picks for the common cases. The cell's button and typed text go to the table
    // BM_BSYY instead.
    reason->setPickItems({QStringLiteral("过期"), QStringLiteral("霉变")});
    reason->setAlwaysShowEditButton(true);
    for (const char *date : {"SCRQ", "YXQZ"})
        DBGridEh1->columnByField(QLatin1String(date))->setEditMask(core::DateEditMask());
    // With negative stock a line may name a batch that no stock row gives dates for.
    if (Settings().AllowNegativeStock)
        SetGridColumnsReadOnly(*DBGridEh1, QStringLiteral("SCRQ,YXQZ"), false, Qt::blue);
    // Called in this constructor and not in a base one, because virtual calls made during base
    // construction would not reach the overrides below.
    FormCreate();
}

TFormKC_BSD::~TFormKC_BSD() = default;

// OnSetText decides what typed text becomes, and OnChange notes the resulting text for LineAdded.
// If the reason changes to empty, the memory is emptied too and the next line starts without one.
void TFormKC_BSD::InstallLineFieldHandlers()
{
    InventoryDocumentForm::InstallLineFieldHandlers();
    db::Field &reason = SQL_MX.FieldByName(QStringLiteral("BSYY"));
    reason.OnSetText = [this](db::Field &f, const QString &t) { SQL_MXBSYYSetText(f, t); };
    reason.OnChange = [this](db::Field &f) { m_lastReason = f.AsString(); };
}

// After a line with "霉变" the next one starts with "霉变" as well. While nothing is remembered the
// field is left as the base class set it up.
void TFormKC_BSD::LineAdded()
{
    InventoryDocumentForm::LineAdded();
    if (!m_lastReason.isEmpty())
        SQL_MX.FieldByName(QStringLiteral("BSYY")).SetAsString(m_lastReason);
}

void TFormKC_BSD::GridEditButtonClicked(const QString &field)
{
    if (field.compare(QLatin1String("BSYY"), Qt::CaseInsensitive) == 0)
        DBGridEh1Columns13EditButtonClick();
    else
        InventoryDocumentForm::GridEditButtonClicked(field);
}

// Needs an open, unaudited header and a current line to write to. The reason's name is stored, not
// its code, and cancelling the choice leaves the old reason in place.
void TFormKC_BSD::DBGridEh1Columns13EditButtonClick()
{
    if (!HeaderOpen() || Audited() || !SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    QString code, name;
    if (ChooseCode(code, name, QStringLiteral("报损原因"), QStringLiteral("BM_BSYY"), QString()))
        SQL_MX.FieldByName(QStringLiteral("BSYY")).SetAsString(name);
}

// The field is written only once a reason is settled: blank text and a cancelled choice both
// return without touching it.
void TFormKC_BSD::SQL_MXBSYYSetText(db::Field &field, const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return;
    // The condition comes as SQL text plus its parameters, and both must go to the same read.
    const core::SqlCondition typedReason = core::TypedTextCondition(
        Connection().dialect(), text, core::TypedCode | core::TypedInitials | core::TypedName);
    QStringList reasons;
    Connection().read(QStringLiteral("select MC from BM_BSYY where ") + typedReason.sql + QStringLiteral(" order by BM"),
                      typedReason.params, [&](QSqlQuery &q) {
                          while (q.next())
                              reasons << db::convert::toText(q.value(0));
                      });
    if (reasons.isEmpty()) {
        // A free reason is allowed.
        field.SetAsString(text);
    } else if (reasons.size() == 1) {
        // The table's wording replaces what was typed: if "gq" finds only the row "过期", the line
        // stores "过期".
        field.SetAsString(reasons.first());
    } else {
        QString code, name;
        if (ChooseCode(code, name, QStringLiteral("报损原因"), QStringLiteral("BM_BSYY"), text))
            field.SetAsString(name);
    }
}

void TFormKC_BSD::BitBtn1Click()
{
    if (!HeaderOpen() || Audited())
        return;
    // Pending header edits are posted before the department and warehouse are checked and read, so
    // the extraction uses the values just entered.
    if (SQL_ZB.State() != db::DatasetState::Browse)
        SQL_ZB.Post();
    if (DepartmentOrWarehouseMissing())
        return;
    // The whole list is read before the first line is written, so posting lines cannot disturb the
    // query and the callback can index a fixed list.
    const QList<ExpiredBatch> batches = ExpiredBatches(Connection(), OwningDepartment(), HeaderWarehouse());
    FillLinesFrom(int(batches.size()), [&](int index) {
        const ExpiredBatch &b = batches[index];
        // The quantity is all that is available of the batch. The price is the stock row's cost
        // when that is above 0, otherwise the drug's purchase price: a cost of 0 and a purchase
        // price of 12.5 give a DJ of 12.5.
        const struct
        {
            const char *column;
            QVariant value;
        } values[] = {
            {"YPBM", b.drug},     {"YPTM", b.barcode},   {"YPMC", b.name},      {"YPGG", b.strength},
            {"JXMC", b.form},     {"CDMC", b.origin},    {"SCCJ", b.maker},     {"PZWH", b.approval},
            {"JLDW", b.unit},     {"HWBH", b.location},  {"YXQX", b.shelfLife}, {"SCRQ", b.made},
            {"YXQZ", b.expires},  {"SCPH", b.batch},     {"CB", b.costMethod},  {"SL", b.available},
            {"DJ", b.cost > 0 ? b.cost : b.purchasePrice},
        };
        for (const auto &v : values)
            SQL_MX.FieldByName(QLatin1String(v.column)).SetValue(v.value);
        // Follows the loop because it reads SL and DJ back from the line, so the amount agrees
        // with what the fields hold. A quantity of 7 at 1.238 makes 8.666, stored as 8.67.
        SQL_MX.FieldByName(QStringLiteral("JE"))
            .SetAsFloat(roundHalfAway(FieldNumber(SQL_MX, "SL") * FieldNumber(SQL_MX, "DJ"), 2));
        SQL_MX.FieldByName(QStringLiteral("BSYY")).SetAsString(QStringLiteral("过期"));
        // Also remembered, so a line added by hand after the extraction starts with this reason.
        m_lastReason = QStringLiteral("过期");
        SQL_MX.Post();
    });
}

} // namespace lumora::inventory
