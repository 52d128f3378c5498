// Medical insurance: the insurance drug catalogue and the drug table of the distributor's ERP,
// both mapped to our own drugs.
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

// The amounts a settlement gives back, kept on the sale's record and on the trade that made it.
QList<Column> settlementFigures()
{
    return {
                numeric("JBTC", 18, 4).sm("基本统筹"),
                numeric("DETC", 18, 4).sm("大额统筹"),
                numeric("TCZF", 18, 4).sm("统筹支付"),
                numeric("GWYBZ", 18, 4).sm("公务员补助"),
                numeric("JGDZ", 18, 4).sm("机构垫支"),
                numeric("GRZF", 18, 4).sm("个人账户"),
                numeric("ZFZF", 18, 4).sm("现金支付"),
                numeric("GRZHYE", 18, 4).sm("账户余额"),
    };
}

} // namespace

QList<Table> insuranceTables()
{
    return {
        Table{
            .id = 1901,
            .name = "YB_YPXX",
            .displayName = "医保药品信息",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("ID", 30)).sm("编号"),
                varchar("YbCode", 20).sm("药品编码"),
                varchar("YbName", 200).sm("药品名称"),
                varchar("YbPackage", 50).sm("规格"),
                varchar("YbForm", 20).sm("剂型"),
                varchar("YbContent", 50).sm("含量"),
                varchar("YbFactory", 255).sm("生产厂家"),
                varchar("YbUnit", 20).sm("单位"),
                numeric("YbPrice", 16, 4).sm("国标价"),
                varchar("YbType", 20).sm("药品分类"),
                varchar("YbSpell", 50).sm("助记码"),
            },
            .indexes = {
                {.name = "INDEX_YB_YPXX_YbCode", .columns = {"YbCode"}},
            },
        },
        Table{
            .id = 1902,
            .name = "SK_YPXX",
            .displayName = "时空软件药品信息",
            .kind = TableKind::MasterData,
            .columns = {
                key(varchar("spid", 255)).sm("商品内码"),
                varchar("spbh", 255).sm("商品编号"),
                varchar("sptm", 255).sm("商品条码"),
                varchar("spmch", 255).sm("商品名称"),
                varchar("jx", 255).sm("剂型编码"),
                varchar("jixing", 255).sm("剂型名称"),
                varchar("shpgg", 255).sm("规格"),
                varchar("shpchd", 255).sm("产地"),
                varchar("changjbh", 255).sm("生产厂家编码"),
                varchar("shengccj", 255).sm("生产厂家名称"),
                varchar("huaxm", 255).sm("化学名"),
                varchar("tongym", 255).sm("通用名"),
                varchar("pizhwh", 255).sm("批准文号"),
                varchar("bzgg", 255).sm("包装规格"),
                varchar("youxq", 255).sm("有效期"),
                numeric("jj", 19, 4).sm("进价"),
                numeric("shj", 19, 4).sm("售价"),
                numeric("lshj", 19, 4).sm("零售价"),
                numeric("pifj", 19, 4).sm("批发价"),
                integer("bzqts").sm("保质期天数"),
                integer("yujts").sm("预警天数"),
                varchar("is_mhj", 2).sm("是否麻黄碱"),
                varchar("is_jgsp", 2).sm("是否监管药品"),
                numeric("xgshl", 19, 4).sm("限购数量"),
                varchar("zjm", 255).sm("助记码"),
                varchar("leibie", 255).sm("类别"),
                varchar("ypbm", 20).sm("药店药品编码"),
            },
        },
        // A document's insurance settlement, one row per document.
        Table{
            .id = 2831,
            .name = "YB_JSXX",
            .displayName = "医保结算信息",
            .kind = TableKind::Document,
            .columns = QList<Column>{
                key(varchar("DJLX", 10)).sm("单据类型"),
                key(varchar("DJID", 30)).sm("单据号"),
                varchar("PersonCode", 50).sm("个人编号"),
                varchar("PersonName", 50).sm("姓名"),
                varchar("PersonSex", 10).sm("性别"),
                varchar("PersonAge", 10).sm("年龄"),
                varchar("PersonNumber", 50).sm("身份证号"),
                varchar("PersonType", 50).sm("人员类别"),
                varchar("PersonUnit", 100).sm("单位"),
                varchar("AreaCode", 50).sm("统筹区"),
                varchar("VisitNumber", 50).sm("就诊号"),
                varchar("SettlementNumber", 50).sm("结算号"),
                // Written by the counter's posting with Status "1" once the vendor settled.
                datetime("SettlementDate").sm("结算时间"),
                varchar("BusinessSequence", 50).sm("业务流水号"),
                varchar("BusinessValidate", 50).sm("业务校验码"),
                varchar("PayType", 20).sm("支付类别"),
                varchar("InsuranceType", 20).sm("险种"),
                varchar("Status", 10).sm("状态"),
            } + settlementFigures() + QList<Column>{
                numeric("HJ", 18, 4).sm("合计"),
            },
            // The reports and the handling of uncertain trades find rows by the vendor's numbers.
            .indexes = {
                {.name = "INDEX_YB_JSXX_SettlementNumber", .columns = {"SettlementNumber"}},
                {.name = "INDEX_YB_JSXX_VisitNumber", .columns = {"VisitNumber"}},
                {.name = "INDEX_YB_JSXX_BusinessSequence", .columns = {"BusinessSequence"}},
            },
        },
        // One row per money-moving call on a vendor's front end, claimed before the call in a
        // transaction of its own and completed when the answer is read.
        Table{
            .id = 2832,
            .name = "YB_JYJL",
            .displayName = "医保交易记录",
            .kind = TableKind::Document,
            .columns = QList<Column>{
                key(varchar("ID", 40)).sm("编号"),
                // The claims' order (times are kept to the second): the handling walks newest first.
                integer("Seq").sm("序号"),
                varchar("DJLX", 10).sm("单据类型"),
                varchar("DJID", 30).sm("单据号"),
                varchar("Vendor", 20).sm("接口类型"),
                varchar("Step", 20).sm("交易"),
                text("Request").sm("请求"),
                varchar("State", 10).sm("状态"),
                // Set while the row is live (open, or done and not undone), cleared otherwise: its
                // unique index lets only one till claim a document's step.
                varchar("LiveKey", 100).sm("占用键"),
                varchar("Late", 1).sm("迟到应答"),
                varchar("SerialNumber", 50).sm("交易流水号"),
                varchar("ValidateNumber", 50).sm("校验码"),
                varchar("VisitNumber", 50).sm("就诊号"),
            } + settlementFigures() + QList<Column>{
                text("Answer").sm("应答"),
                varchar("Operator", 50).sm("操作员"),
                datetime("ClaimTime").sm("发起时间"),
                datetime("AnswerTime").sm("应答时间"),
                varchar("Resolver", 50).sm("处理人"),
                datetime("ResolveTime").sm("处理时间"),
            },
            .indexes = {
                {.name = "INDEX_YB_JYJL_LiveKey", .columns = {"LiveKey"}, .unique = true},
                {.name = "INDEX_YB_JYJL_Document", .columns = {"DJLX", "DJID", "Step"}},
                {.name = "INDEX_YB_JYJL_State", .columns = {"State"}},
            },
        },
    };
}

} // namespace lumora::schema
