/*
 * Provides two back-office list windows, one for member levels in BM_HYJB and one for recharge
 * types in BM_CZLX. Both are set up in their constructors on the shared MasterListForm: table,
 * editing rules, buttons and columns first, then start(). The level window has an extra button
 * that copies the levels' terms into the member records in BM_WLDW. RegisterLevelWindows makes
 * both windows available as commands.
 */
#include "members/levels.h"

#include "core/dm.h"
#include "core/trade/line_lookups.h"
#include "masterdata/lists/list_helpers.h"
#include "platform/ui/data_grid.h"

namespace lumora::members {

namespace {

// Splits the comma-separated names into the entries of the price pick list; empty parts are
// dropped, so a stray comma gives no blank choice.
QStringList priceKinds() { return core::GetPriceKindNames(false).split(QLatin1Char(','), Qt::SkipEmptyParts); }

} // namespace

TFormZL_HYJB::TFormZL_HYJB(QWidget *parent)
    : MasterListForm(QStringLiteral("FormZL_HYJB"), QStringLiteral("会员级别"), true, parent)
{
    setTable(QStringLiteral("BM_HYJB"));
    core::ListEditor &e = Editor();
    e.CodePattern = QStringLiteral("1");
    // An empty parent for every code: the levels form a flat list.
    e.CodeParent = [] { return QString(); };
    e.addRequired(QStringLiteral("BM"), QStringLiteral("编码"), core::kRowNotFilledShort);
    // A new level starts at 100 percent of the retail price, without double points but with
    // automatic upgrading, until the user changes it.
    e.NewRowDefaults = [](db::Dataset &ds) {
        ds.FieldByName(QStringLiteral("ZK")).SetAsFloat(100);
        ds.FieldByName(QStringLiteral("JG")).SetAsString(QStringLiteral("零售价"));
        ds.FieldByName(QStringLiteral("SB_FLAG")).SetAsString(QStringLiteral("F"));
        ds.FieldByName(QStringLiteral("SJ_FLAG")).SetAsString(QStringLiteral("T"));
    };
    addToolButtons(masterdata::TB_SAVE | masterdata::TB_EXPORT | masterdata::TB_PRINT | masterdata::TB_EXIT);
    addToolButton(QStringLiteral("更新[&U]"), [this] { tbUpdateClick(); });
    setPrintPaper(9, true);
    {
        ui::DataGrid *g = Grid();
        // Held in a block of its own so that the layout update has ended before start() runs.
        ui::DataGrid::LayoutUpdate update(*g);
        g->addColumn(QStringLiteral("BM"), QStringLiteral("编码"), 40);
        g->addColumn(QStringLiteral("MC"), QStringLiteral("名称"), 100);
        g->addColumn(QStringLiteral("SX"), QStringLiteral("会员标准|最低积分"), 80);
        g->addColumn(QStringLiteral("XX"), QStringLiteral("会员标准|最高积分"), 80);
        g->addColumn(QStringLiteral("JG"), QStringLiteral("适用价格"), 70).setPickItems(priceKinds(), true);
        g->addColumn(QStringLiteral("ZK"), QStringLiteral("适用折扣(%)"), 80);
        g->addColumn(QStringLiteral("full_discount"), QStringLiteral("全场打折活动折扣(%)"), 120);
        g->addColumn(QStringLiteral("SB_FLAG"), QStringLiteral("双倍积分"), 60)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        g->addColumn(QStringLiteral("SJ_FLAG"), QStringLiteral("自动升级"), 60)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        masterdata::AddEnabledColumn(*g);
    }
    start();
    core::AttachBcdSetText(List());
}

// The question and the work are both handed to RunListPush. The lambda reads List() only when it
// is called, so it sees the rows as they are then.
bool TFormZL_HYJB::tbUpdateClick()
{
    return masterdata::RunListPush(*this,
                                   QStringLiteral("您确信要更新会员资料中的[适用价格]、[适用折扣]及[双倍积分]等信息吗?"),
                                   [this] { return PushMemberLevels(List()); });
}

// Copies discount, price kind, double points and upgrade flag of each level to the members whose
// HYJB holds its code. The values come from the dataset, not from a fresh read of BM_HYJB. Point
// limits and full_discount are not copied. Returns 0 without a connection or with a closed
// dataset.
int PushMemberLevels(db::Dataset &levels)
{
    db::Connection *conn = levels.GetConnection();
    if (!conn || !levels.Active())
        return 0;
    const db::Field &code = levels.FieldByName(QStringLiteral("BM"));
    const db::Field &discount = levels.FieldByName(QStringLiteral("ZK"));
    const db::Field &price = levels.FieldByName(QStringLiteral("JG"));
    const db::Field &doubled = levels.FieldByName(QStringLiteral("SB_FLAG"));
    const db::Field &upgrade = levels.FieldByName(QStringLiteral("SJ_FLAG"));
    // Reads by row index, so the user's current row in the grid does not move.
    const auto text = [&levels](int row, const db::Field &f) { return db::convert::toText(levels.ValueAt(row, f)); };
    int statements = 0;
    for (int row = levels.RecordCount() - 1; row >= 0; --row) {
        // The values must follow the order of the question marks: ZK, JG, SB_FLAG, SJ_FLAG and
        // last the level code for the condition. Only the discount is passed as a number.
        conn->execute(QStringLiteral("update BM_WLDW set SYZK=?,SYJG=?,SB_FLAG=?,SJ_FLAG=? where HYJB=?"),
                      {db::convert::toFloat(levels.ValueAt(row, discount)), text(row, price), text(row, doubled),
                       text(row, upgrade), text(row, code)});
        ++statements;
    }
    // Counts levels, not members: three levels give 3, even if one of them has no member at all.
    return statements;
}

TFormZL_CZLX::TFormZL_CZLX(QWidget *parent)
    : MasterListForm(QStringLiteral("FormZL_CZLX"), QStringLiteral("充值类型"), true, parent)
{
    setTable(QStringLiteral("BM_CZLX"));
    core::ListEditor &e = Editor();
    // A longer pattern than the 1 of the member levels; the codes have no parent here either.
    e.CodePattern = QStringLiteral("01");
    e.CodeParent = [] { return QString(); };
    e.addRequired(QStringLiteral("BM"), QStringLiteral("编码"), core::kRowNotFilledShort);
    // Replaces the question for this window only; the level window leaves ExitQuestion alone.
    e.ExitQuestion = QStringLiteral("数据没有保存，您确信要退出吗");
    addToolButtons(masterdata::TB_SAVE | masterdata::TB_EXPORT | masterdata::TB_PRINT | masterdata::TB_EXIT);
    setApplyDecimals(true);
    setPrintPaper(9, true);
    {
        ui::DataGrid *g = Grid();
        ui::DataGrid::LayoutUpdate update(*g);
        g->addColumn(QStringLiteral("BM"), QStringLiteral("编码"), 40);
        g->addColumn(QStringLiteral("MC"), QStringLiteral("名称"), 120);
        g->addColumn(QStringLiteral("CZJE"), QStringLiteral("充值金额"), 90);
        g->addColumn(QStringLiteral("ZSJE"), QStringLiteral("赠送金额"), 90);
        masterdata::AddEnabledColumn(*g);
    }
    start();
    core::AttachBcdSetText(List());
}

void RegisterLevelWindows(forms::ModuleRegistry &modules)
{
    // Outside the back office neither command is registered.
    if (!modules.backOffice())
        return;
    // Each call creates a new window with the given widget as its Qt parent, which deletes it at
    // the latest with itself.
    modules.addCommand({QStringLiteral("ZL_HYJB"), {}, [](QWidget *o) -> QDialog * { return new TFormZL_HYJB(o); }});
    modules.addCommand({QStringLiteral("ZL_CZLX"), {}, [](QWidget *o) -> QDialog * { return new TFormZL_CZLX(o); }});
}

} // namespace lumora::members
