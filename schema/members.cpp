// The member scheme's code tables: member levels and recharge types.
#include "schema/declarations.h"

namespace lumora::schema {

QList<Table> membersTables()
{
    return {
        Table{
            .id = 1301,
            .name = "BM_HYJB",
            .displayName = "会员级别",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BM", 2)).sm("编码"),
                varchar("MC", 100).sm("名称"),
                numeric("SX", 12, 2).sm("最低积分"),
                numeric("XX", 12, 2).sm("最高积分(0为不限)"),
                varchar("JG", 10).sm("适用价格"),
                numeric("ZK", 12, 2).sm("适用折扣(%)"),
                numeric("full_discount", 16, 4).sm("全场打折活动折扣(%)"),
                varchar("SB_FLAG", 1).sm("双倍积分"),
                varchar("SJ_FLAG", 1).sm("自动升级"),
                varchar("QY_FLAG", 1).sm("启用"),
            },
        },
        Table{
            .id = 1302,
            .name = "BM_CZLX",
            .displayName = "充值类型",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BM", 2)).sm("编码"),
                varchar("MC", 100).sm("名称"),
                numeric("CZJE", 12, 2).sm("充值金额"),
                numeric("ZSJE", 12, 2).sm("赠送金额"),
                varchar("QY_FLAG", 1).sm("启用"),
            },
        },
        Table{
            .id = 1310,
            .name = "HY_CARD",
            .displayName = "会员卡",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("CARD", 50)).sm("会员卡号"),
                varchar("KHBM", 20).sm("会员编码"),
                varchar("STATE", 10).sm("状态"),
                datetime("YXQZ").sm("有效期至"),
                varchar("MM", 200).sm("卡密码").secret(),
            },
        },
    };
}

} // namespace lumora::schema
