/*
 * Runs the dialog that edits a whole drug's split definition in a grid. A loose drug reaches a row
 * by typing or through the picker; both ways use m_found for the drug and end in takeDrug, which
 * copies its columns into the row. On saving, prepareSave collects the rows in a list, lets
 * CheckSplitDefinition judge and complete it, and writes the shares back to the grid's rows. A
 * refusal warns the user and returns false.
 */
#include "inventory/split/split_definition_form.h"

#include "core/dm.h"
#include "core/lists/grid_layout.h"
#include "core/lists/typed_lookups.h"
#include "forms/documents/fields.h"
#include "inventory/split/split_definition.h"
#include "masterdata/drugs/drug_entry.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lumora::inventory {

namespace {

const masterdata::DrugColumnCopy kLooseColumns[] = {{"SPLIT_YPBM", "BM"}, {"YPMC", "MC"},     {"YPGG", "GG"},
                                                    {"JXMC", "JXMC"},     {"CDMC", "CDMC"}, {"SCCJ", "SCCJ"},
                                                    {"JLDW", "JLDW"}};

} // namespace

TFormYPSplit::TFormYPSplit(QWidget *parent, const QString &drugCode)
    : DrugRowsDialog(QStringLiteral("FormYPSplit"), QStringLiteral("药品拆零定义"), drugCode, QString(), parent),
      m_found(core::FormDM ? core::FormDM->MainConnection.get() : nullptr)
{
    db::Connection &conn = *core::FormDM->MainConnection;
    QSqlQuery q = conn.query(QStringLiteral("select MC,JLDW from BM_YP where BM=?"), {drugCode});
    QString unit;
    if (q.next()) {
        setDrugName(q.value(0).toString());
        unit = q.value(1).toString();
    }
    setWindowTitle(QStringLiteral("药品拆零定义 － 品名：") + DrugName() + QStringLiteral(" 单位：") + unit);
    Editor().ExitQuestion = QStringLiteral("数据还没有保存，您确信要退出吗？");
    // Ties a new row to the whole drug, so YPBM needs no input.
    Editor().NewRowDefaults = [this](db::Dataset &ds) { ds.FieldByName(QStringLiteral("YPBM")).SetAsString(DrugCode()); };

    auto *hint = new QLabel(QStringLiteral("提示：当[分摊成本比例]为空或0时,系统自动取平均数补填"), this);
    BottomArea()->addWidget(hint);
    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        addDrugColumns(QStringLiteral("SPLIT_YPBM"), QStringLiteral("拆零药品"), [this] { btChooseClick(); });
        Grid()->addColumn(QStringLiteral("SPLIT_NUM"), QStringLiteral("数量"), 70);
        Grid()->addColumn(QStringLiteral("CBBL"), QStringLiteral("分摊成本比例(%)"), 100);
    }

    // The order every reader of the definition takes.
    openRows(QStringLiteral("select * from YP_SPLIT where YPBM=? order by SPLIT_YPBM"), {drugCode});
    core::ApplyGridLayout(*Grid(), QString());
    masterdata::SetDrugLookup(
        this, Rows().FieldByName(QStringLiteral("SPLIT_YPBM")), m_found,
        [](const QString &typed, QVariantList &params) {
            const core::SqlCondition q = core::TypedDrugQuery(
                core::MainDb().dialect(), typed,
                core::TypedCode | core::TypedBarcode | core::TypedInitials | core::TypedApproval, true);
            params = q.params;
            return q.sql;
        },
        [this] { takeDrug(); });
}

void TFormYPSplit::takeDrug()
{
    masterdata::CopyDrugColumns(Rows(), m_found, kLooseColumns);
    // The quantity returns to 1 whenever a drug is taken, also when it replaces another in the
    // same row; CBBL is not among the copied columns.
    Rows().FieldByName(QStringLiteral("SPLIT_NUM")).SetAsFloat(1);
}

bool TFormYPSplit::btChooseClick()
{
    return masterdata::ChooseDrugIntoRow(Rows(), m_found, [this] { takeDrug(); });
}

bool TFormYPSplit::prepareSave()
{
    db::Dataset &rows = Rows();
    // A row still under edit is posted first, so the check reads its final values; a failed post
    // stops the save.
    if (rows.State() != db::DatasetState::Browse && !rows.Post())
        return false;
    QList<SplitShare> shares;
    for (int row = 1; row <= rows.RecordCount(); ++row) {
        rows.SetRecNo(row);
        SplitShare s;
        s.looseDrug = documents::FieldText(rows, "SPLIT_YPBM");
        s.quantity = documents::FieldNumber(rows, "SPLIT_NUM");
        s.share = documents::FieldNumber(rows, "CBBL");
        shares << s;
    }
    const SplitCheck check = CheckSplitDefinition(DrugCode(), shares);
    // Shares filled before a refused row stay filled, as the walk reached them.
    const int reached = check.row < 0 ? int(shares.size()) : check.row;
    // A refusal at index 2 writes back the first two rows. A wrong total carries row -1 and writes
    // back the whole list, so the filled shares are in the grid when the warning appears. List
    // index i is record i + 1.
    for (int i = 0; i < reached; ++i) {
        rows.SetRecNo(i + 1);
        documents::SetFieldText(rows, "YPBM", DrugCode());
        // An unchanged share is not written again, so it does not put its row into edit.
        if (documents::FieldNumber(rows, "CBBL") != shares[i].share)
            rows.FieldByName(QStringLiteral("CBBL")).SetAsFloat(shares[i].share);
        if (rows.State() != db::DatasetState::Browse)
            rows.Post();
    }
    if (!check.refusal.isEmpty()) {
        // The cursor moves before the warning, so the grid stands on the row the message is about;
        // a wrong total has no such row.
        if (check.row >= 0)
            rows.SetRecNo(check.row + 1);
        documents::WarnUser(this, check.refusal);
        return false;
    }
    if (!rows.IsEmpty())
        rows.First();
    return true;
}

void TFormYPSplit::CreateForDrug(QWidget *owner, const QString &drugCode)
{
    // The dialog lives on the stack, so it is destroyed on return even though it has an owner.
    TFormYPSplit dialog(owner, drugCode);
    ui::runModal(dialog);
}

} // namespace lumora::inventory
