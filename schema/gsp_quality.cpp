// GSP quality and transport records' tables: the carriers.
#include "schema/columns.h"
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

QList<Column> carrierColumns()
{
    return {
        key(identity("ID")).sm("编号"),
        varchar("DWMC", 255).sm("单位名称"),
        varchar("FZR", 255).sm("负责人"),
        varchar("DH", 255).sm("电话"),
        varchar("DZ", 255).sm("地址"),
        varchar("YSJYXKZ", 255).sm("运输经营许可证"),
        varchar("YSFWXYBH", 255).sm("运输服务协议编号"),
        varchar("SWDJZ", 255).sm("税务登记证"),
        varchar("YYZZ", 255).sm("营业执照"),
        varchar("ZZJGDMZ", 255).sm("组织机构代码证"),
        varchar("TSYPYSZZ", 255).sm("特殊药品运输资质"),
        varchar("CZY", 255).sm("操作员"),
        varchar("SHR", 255).sm("审核人"),
        varchar("BZ", 255).sm("备注"),
    };
}

} // namespace

QList<Table> gspQualityTables()
{
    return {
        Table{
            .id = 5118,
            .name = "GSP_CYDW",
            .displayName = "承运单位",
            .kind = TableKind::Gsp,
            .columns = carrierColumns(),
        },
        Table{
            .id = 5190,
            .name = "GSP_ZDYHPZ",
            .displayName = "重点养护品种",
            .kind = TableKind::Gsp,
            .columns = {
                key(varchar("BMBM", 10)).sm("部门编码"),
                key(varchar("YPBM", 20)).sm("药品编码"),
            },
        },
    };
}

} // namespace lumora::schema
