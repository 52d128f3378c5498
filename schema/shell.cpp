// The application shell's tables: the registry of account sets and remembered logins, the
// table catalogues (the registry's TB_ZB/TB_MX and each account set's GG_TB_ZB/GG_TB_MX), and
// the account set's special rights, rights groups, decimal places per value kind and
// business-item accounts, the price-tracking modes and the backup log.
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

// TB_MX and GG_TB_MX share their columns.
QList<Column> columnCatalogColumns()
{
    return {
        key(varchar("TableName", 50)).sm("表名"),
        integer("XH").sm("字段序号"),
        key(varchar("MC", 50)).sm("字段名"),
        varchar("LX", 20).sm("类型"),
        integer("KD").sm("宽度"),
        integer("XSW").sm("小数位"),
        varchar("AllowNull", 1).sm("允许为空"),
        varchar("MR", 100).sm("默认值"),
        varchar("SM", 100).sm("说明"),
    };
}

// TB_ZB's columns; GG_TB_ZB has them all but IsUse.
QList<Column> tableCatalogColumns(bool withIsUse)
{
    QList<Column> columns{
        integer("ID").sm("编号"),
        key(varchar("TableName", 50)).sm("表名"),
        varchar("DisplayName", 50).sm("显示名称"),
        varchar("IsType", 1).sm("类别"),
    };
    if (withIsUse)
        columns << varchar("IsUse", 1).sm("已建立");
    columns << varchar("IsExecute", 1).mr("default 'F'").sm("已执行")
            << varchar("IsEnd", 1).sm("年末结转时清除")
            << varchar("UpDownFlag", 5).sm("上传下传标志")
            << varchar("BillName", 50).sm("单据名称");
    return columns;
}

} // namespace

QList<Table> shellTables()
{
    return {
        Table{
            .id = 9001,
            .name = "GG_ZT",
            .displayName = "账套",
            .kind = TableKind::System,
            .scope = Scope::Registry,
            .columns = {
                key(integer("XH")).sm("序号"),
                varchar("MC", 30).sm("账套名称"),
                datetime("RQ").sm("建立日期"),
                integer("DBType").sm("数据库类型"),
                integer("TimeOut").sm("连接超时"),
                integer("LineNo").sm("行号"),
                integer("Default").sm("默认账套"),
                integer("ZTType").sm("账套类型"),
                varchar("Detail", 100).sm("说明"),
                varchar("DBName1", 200).sm("数据库名称"),
                varchar("DBName2", 200).sm("数据库名称二"),
                varchar("ServerName", 50).sm("服务器"),
                varchar("UserID", 50).sm("登录用户"),
                // Holds an encrypted secret, hence wider than the password itself.
                varchar("UserPass", 200).sm("登录密码").secret(),
            },
        },
        Table{
            .id = 9002,
            .name = "GG_DL",
            .displayName = "登录记录",
            .kind = TableKind::System,
            .scope = Scope::Registry,
            .columns = {
                key(varchar("BM", 20)).sm("操作员编码"),
                varchar("MC", 50).sm("操作员名称"),
                varchar("DLMC", 50).sm("登录名称"),
                varchar("MM", 200).sm("记住的密码").secret(),
                varchar("JZMM", 1).sm("记住密码"),
            },
        },
        Table{
            .id = 9003,
            .name = "TB_ZB",
            .displayName = "数据表目录",
            .kind = TableKind::System,
            .scope = Scope::Registry,
            .columns = tableCatalogColumns(true),
        },
        Table{
            .id = 9004,
            .name = "TB_MX",
            .displayName = "数据表字段目录",
            .kind = TableKind::System,
            .scope = Scope::Registry,
            .columns = columnCatalogColumns(),
        },
        Table{
            .id = 9001,
            .name = "GG_TB_ZB",
            .displayName = "数据表目录",
            .kind = TableKind::System,
            .scope = Scope::AccountSet,
            .columns = tableCatalogColumns(false),
        },
        Table{
            .id = 9002,
            .name = "GG_TB_MX",
            .displayName = "数据表字段目录",
            .kind = TableKind::System,
            .scope = Scope::AccountSet,
            .columns = columnCatalogColumns(),
        },
        Table{
            .id = 9020,
            .name = "GG_QX",
            .displayName = "特殊权限",
            .kind = TableKind::System,
            .columns = {
                varchar("BM", 2).sm("排序码"),
                varchar("MC", 30).sm("名称"),
                key(varchar("ZJF", 20)).sm("权限标识"),
                varchar("XZ", 1).sm("选择"),
            },
        },
        Table{
            .id = 9021,
            .name = "GG_TB_XS",
            .displayName = "小数位设置",
            .kind = TableKind::System,
            .columns = {
                key(identity("XH")).sm("序号"),
                varchar("XM", 50).sm("项目"),
                integer("XSW").sm("保留小数位位数"),
                // ",SL,JS," style: a column belongs to the kind when "," + name + "," occurs.
                varchar("FW", 50).sm("适用字段"),
            },
        },
        Table{
            .id = 9022,
            .name = "GG_KM",
            .displayName = "业务科目对照",
            .kind = TableKind::System,
            .columns = {
                key(integer("ID")).sm("序号"),
                varchar("KMMC", 30).sm("科目名称"),
                varchar("KMBM", 20).sm("科目编码"),
            },
        },
        // Rights groups: their rights are copied to the employees that name them (BM_YG.QXZ).
        Table{
            .id = 1041,
            .name = "BM_QXZ",
            .displayName = "权限组",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("BM", 4)).sm("编码"),
                varchar("MC", 20).sm("名称"),
                varchar("QY_FLAG", 1).sm("启用"),
                // Same lists as the employee's, unbounded for the same reason.
                text("QX_CD").sm("菜单权限"),
                text("QX_DJ").sm("单据权限"),
                text("QX_BM").sm("部门权限"),
                text("QX_QT").sm("其它权限"),
            },
        },

        // Account-set options and backups.
        Table{
            .id = 9025,
            .name = "GG_JGGZFS",
            .displayName = "价格跟踪方式",
            .kind = TableKind::System,
            .columns = {
                // The line column that anchors the price.
                key(varchar("ZD", 10)).sm("跟踪字段"),
                varchar("SM", 50).sm("说明"),
            },
        },
        Table{
            .id = 9026,
            .name = "GG_LOG_BF",
            .displayName = "备份日志",
            .kind = TableKind::System,
            .isEnd = true,
            .endDateColumn = "BF_TIME",
            .columns = {
                // Only lets the restore list write its ticks and delete its rows.
                key(identity("ID")).sm("序号"),
                datetime("BF_TIME").sm("备份时间"),
                varchar("BF_FILE", 255).sm("备份文件"),
                varchar("JQH", 30).sm("机器号"),
                varchar("CZY", 10).sm("操作员"),
                varchar("XZ", 1).sm("选择"),
            },
        },
        // The help menu's common questions, listed by ID.
        Table{
            .id = 9027,
            .name = "GG_RJYL",
            .displayName = "日积月累",
            .kind = TableKind::System,
            .columns = {
                key(varchar("ID", 4)).sm("序号"),
                varchar("QUESTION", 100).sm("常见问题"),
                text("ANSWER").sm("回答"),
            },
        },
    };
}

} // namespace lumora::schema
