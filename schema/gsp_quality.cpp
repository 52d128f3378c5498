// GSP quality and transport records' tables: the carriers, the health checks, the training and
// the rules inspections.
#include "schema/columns.h"
#include "schema/declarations.h"

namespace lumora::schema {

namespace {

// Columns of GSP_CYDW, one row per carrier. Apart from the identity key ID, all are varchar(255),
// certificate and licence entries included, so nothing here can be compared as a date or a number.
// The integer DWID columns of GSP_SJXX, GSP_CLXX and GSP_YSD carry the carrier's caption and have
// the plain integer type that an identity takes in DDL, so ID has to stay an integer key if those
// tables are to go on pointing at it.
QList<Column> carrierColumns()
{
    // key() wraps the identity, and sm() adds the caption to the column it is called on. Both give
    // back a column, which is why they chain inside the braces. The list order is the column order
    // of the table.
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

// ID, BMBM and BMMC of a single-row register.
QList<Column> registerHead()
{
    // The usual start of the register tables below. The list is returned by value, so a caller can
    // append to the temporary with << and hand the result to texts() or to .columns without
    // changing what the next caller gets. BMMC is 255 wide here, against 50 in recordColumns(), so
    // the two heads are not interchangeable.
    return {key(identity("ID")).sm("编号"), varchar("BMBM", 10).sm("部门编码"), varchar("BMMC", 255).sm("部门")};
}

// The header of a maintenance or inspection plan: a numbered, audited document of a department.
QList<Column> planHeader()
{
    // The width 16 equals the default idWidth of lineKey(), which planLines() uses: a plan's
    // number has to fit its lines' ID as well, so change both together. RQ is declared on the spot
    // to give it the plan's own caption, 编制日期.
    QList<Column> c{documentId(16), datetime("RQ").sm("编制日期")};
    // QList's << takes a single column or a whole list and appends either at the end, so the
    // groups can be mixed with JHSM in one chain. The result after ID and RQ is BMBM, BMMC, JHSM,
    // ZDR, SHR, SH. GSP_YHJH_ZB and GSP_JCJH_ZB both use this header, so a column added here
    // reaches both plans.
    c << departmentColumns() << varchar("JHSM", 250).sm("计划说明") << makerAndAuditor() << auditFlag();
    return c;
}

// One planned stock batch: the drug and its batch, no quantity.
QList<Column> planLines(bool origin)
{
    // ID, XH and NB with the default 16-character ID, the same width as the number in
    // planHeader(). A line belongs to its plan through that ID.
    QList<Column> c = lineKey();
    // The drug is spelled out instead of taken from drugDescriptionColumns(), because that group
    // carries YPTM and has no TYMC, which the plans need between the name and the specification.
    c << varchar("YPBM", 20).sm("药品编码") << varchar("YPMC", 50).sm("药品名称") << varchar("TYMC", 50).sm("通用名称")
      << varchar("YPGG", 50).sm("规格") << varchar("JXMC", 10).sm("剂型");
    // CDMC goes between JXMC and SCCJ, so the test has to stand here and not after the chain.
    // GSP_YHJH_MX passes true and GSP_JCJH_MX false. Columns after this point therefore sit one
    // place later in the first table than in the second, and code reading either table should go
    // by name, not by position.
    if (origin)
        c << varchar("CDMC", 50).sm("产地");
    // The batch fields are written out because batchColumns() includes the shelf life YXQX, while
    // a plan line has the stock entry date RKRQ between the production date and the expiry date.
    c << varchar("SCCJ", 50).sm("生产厂家") << varchar("PZWH", 100).sm("批准文号") << varchar("SCPH", 30).sm("生产批号")
      << datetime("SCRQ").sm("生产日期") << datetime("RKRQ").sm("入库日期") << datetime("YXQZ").sm("有效期至")
      << varchar("JLDW", 10).sm("单位");
    // With origin set the list has 16 columns: 3 key columns, 5 for the drug, CDMC and the 7 of
    // the last chain. Without it there are 15.
    return c;
}

// One examined batch of a maintenance or inspection record, its examination columns after it.
QList<Column> recordColumns(bool origin, std::initializer_list<std::pair<const char *, const char *>> examination,
                            const char *signer, const char *signerLabel, const char *dateLabel)
{
    // A record has no header table: each row stands alone under its own identity ID and so repeats
    // the date and the department. The date column is RQ in both record tables and just its
    // caption differs, 养护日期 for GSP_YHJL and 检查日期 for GSP_JCJL. The caption arrives as UTF-8 bytes
    // and must go through fromUtf8, since a Latin-1 conversion would turn each byte into a
    // character of its own.
    QList<Column> c{key(identity("ID")).sm("编号"), datetime("RQ").sm(QString::fromUtf8(dateLabel))};
    // From YPBM to JXMC the names and widths repeat those of planLines(), so a planned batch's
    // values fit the record unchanged. Widen a column in both functions, or a value that fits the
    // plan may be too long for the record.
    c << varchar("BMBM", 10).sm("部门编码") << varchar("BMMC", 50).sm("部门") << varchar("YPBM", 20).sm("药品编码")
      << varchar("YPMC", 50).sm("药品名称") << varchar("TYMC", 50).sm("通用名称") << varchar("YPGG", 50).sm("规格")
      << varchar("JXMC", 10).sm("剂型");
    // The same switch as in planLines(), and its callers agree with the plans: true for the
    // maintenance record GSP_YHJL, as for its plan's lines, and false for the display check
    // GSP_JCJL.
    if (origin)
        c << varchar("CDMC", 50).sm("产地");
    // Besides the plan's batch fields a record holds GHQY, the supplier, and KCSL, a numeric(18,4)
    // quantity from figure(), neither of which planLines() has.
    c << varchar("SCCJ", 50).sm("生产厂家") << varchar("PZWH", 100).sm("批准文号") << varchar("GHQY", 50).sm("供货企业")
      << varchar("SCPH", 30).sm("生产批号") << datetime("SCRQ").sm("生产日期") << datetime("RKRQ").sm("入库日期")
      << datetime("YXQZ").sm("有效期至") << varchar("JLDW", 10).sm("单位") << figure("KCSL", QStringLiteral("数量"));
    // One varchar(10) per pair, in the order the caller lists them, so a finding must be a short
    // text. GSP_YHJL passes six, YH_WG to YH_CL, and GSP_JCJL five, WGBZ to CLJG. Names are read
    // as Latin-1 and so have to stay plain ASCII, while the captions are Chinese and need UTF-8.
    for (const auto &[name, caption] : examination)
        c << varchar(QLatin1String(name), 10).sm(QString::fromUtf8(caption));
    // The signer's column name comes from the caller as well: YHR for maintenance, JCR for the
    // display check. It follows the findings, so the number of findings shifts its position, and
    // BZ closes the row.
    c << varchar(QLatin1String(signer), 10).sm(QString::fromUtf8(signerLabel)) << varchar("BZ", 100).sm("备注");
    // For GSP_YHJL this makes 27 columns: 2 at the head, 7 for department and drug, CDMC, 9 from
    // the maker to the quantity, 6 findings and the last 2. GSP_JCJL has 25, one finding fewer and
    // no CDMC.
    return c;
}

// Appends a varchar(255) column for each name and caption pair and returns the extended list. The
// head is taken by value, so the caller's own list stays as it was and the result has to be used,
// as in c = texts(c, ...). An empty head gives just the text columns, ready to be appended with <<
// after a typed column. An empty pair list gives the head back unchanged.
QList<Column> texts(QList<Column> head, std::initializer_list<std::pair<const char *, const char *>> columns)
{
    // The pair {"XM", "姓名"} becomes varchar("XM", 255).sm("姓名"). The type and width are fixed
    // here, so a date, a figure or a narrower text has to be appended by the caller between two
    // calls. Names are not compared with those already in the head, so a repeated name would be
    // listed twice.
    for (const auto &[name, caption] : columns)
        head << varchar(QString::fromUtf8(name), 255).sm(QString::fromUtf8(caption));
    return head;
}

using Names = std::initializer_list<std::pair<const char *, const char *>>;

// One day of a department's monthly climate log: a morning block and the same afternoon block.
QList<Column> climateLogColumns()
{
    // The key spans four columns, year, month, day and department, which allows one row per
    // department and day. The date is kept as three integers and not as a datetime. GSP_WSDJLB
    // names N as its endDateColumn, so renaming it here means changing that table's entry too.
    QList<Column> c{key(integer("N")).sm("年度"), key(integer("Y")).sm("月份"), key(integer("R")).sm("日期"),
                    key(varchar("BMBM", 255)).sm("部门编码")};
    // Each entry pairs a column prefix with the caption put before the shared captions. The
    // entries' order is the order of the two blocks in the table.
    const std::pair<const char *, const char *> halves[] = {{"SW_", "上午"}, {"XW_", "下午"}};
    // A pass adds 15 columns: 6 readings, 5 measures and 4 for the time after them. The morning
    // block is complete before the afternoon block starts, and a field added to one of the inner
    // lists appears in both halves.
    for (const auto &[prefix, part] : halves) {
        // Both strings are built once per half and reused by the three loops below. The prefix is
        // ASCII and the caption is not, hence the two conversions.
        const QString p = QLatin1String(prefix), label = QString::fromUtf8(part);
        // Readings before any measure, stored as 255-wide text, temperatures and humidities
        // included, so they sort and compare as text. On the first pass JLSJ gives SW_JLSJ with
        // the caption 上午记录时间, and on the second XW_JLSJ with 下午记录时间. The type Names has to be
        // written out because a range-for cannot deduce a type from nested braces.
        for (const auto &[name, caption] : Names{{"JLSJ", "记录时间"}, {"TQZK", "天气状况"}, {"KN_WD", "库内温度"},
                                            {"KN_SD", "库内相对湿度"}, {"KW_WD", "库外温度"}, {"KW_SD", "库外相对湿度"}})
            c << varchar(p + QLatin1String(name), 255).sm(label + QString::fromUtf8(caption));
        // The five measures are one character wide, one column per measure, so several can be
        // marked for the same half day. CS_TF becomes SW_CS_TF with the caption 上午通风. There is no
        // room here for a text.
        for (const auto &[name, caption] : Names{{"CS_TF", "通风"}, {"CS_PQ", "排气"}, {"CS_XS", "吸湿"},
                                            {"CS_JW", "降温"}, {"CS_SW", "升温"}})
            c << varchar(p + QLatin1String(name), 1).sm(label + QString::fromUtf8(caption));
        // The readings taken after the measures have the prefix XG_ behind the half's own, as in
        // SW_XG_WD, which keeps them apart from SW_KN_WD and SW_KW_WD above. JLR lies inside the
        // loop too, so the morning and the afternoon have separate recorders.
        for (const auto &[name, caption] : Names{{"XG_JLSJ", "措施后记录时间"}, {"XG_WD", "措施后温度"},
                                            {"XG_SD", "措施后相对湿度"}, {"JLR", "记录人"}})
            c << varchar(p + QLatin1String(name), 255).sm(label + QString::fromUtf8(caption));
    }
    // 34 columns in all: the 4 of the key and 15 for each half of the day.
    return c;
}

// An adverse reaction report: free texts but its two dates.
QList<Column> adverseReactionColumns()
{
    // The report code BM_BM differs from the department code BMBM of registerHead() by its
    // underscore alone. Both are in this table, so take care which of the two a query names.
    QList<Column> c = texts(registerHead(), {{"BM_BM", "报告编码"}, {"BM_CD", "程度"}, {"YY_YY", "医院"},
                                             {"YY_KS", "科室"}, {"YY_DH", "电话"}});
    // texts() makes nothing but varchar columns, so a date has to be appended between two calls to
    // keep its place in the report's order.
    c << datetime("YY_BGRQ").sm("报告日期");
    // The result is assigned back because texts() extends a copy. HZ_CSRQ, the patient's date of
    // birth, is text like its neighbours, so it cannot be used in date arithmetic without
    // converting it first.
    c = texts(c, {{"HZ_XM", "患者姓名"}, {"HZ_XB", "性别"}, {"HZ_TZ", "体重"}, {"HZ_CSRQ", "出生日期"},
                  {"HZ_MZ", "民族"}, {"HZ_GZDW", "工作单位"}, {"HZ_YHJB", "原患疾病"}, {"HZ_JZS", "家族史"},
                  {"HZ_JWS", "既往史"}, {"HZ_BLH", "病历号"}, {"HZ_LXFS", "联系方式"}, {"BLFY_SJMC", "事件名称"}});
    // GSP_YPBLFYBG gives this column as its endDateColumn, so the report counts by the date of the
    // event and not by the report date YY_BGRQ. A new name here has to be entered there as well.
    c << datetime("BLFY_FSRQ").sm("发生日期");
    c = texts(c, {{"BLFY_SJMS", "事件描述"}, {"BLFY_QT", "其它"}, {"BLFY_BGR", "报告人"}, {"BLFY_BGRZY", "报告人职业"}});
    // The suspected drugs come first, then those taken along with them. Each entry holds the start
    // of the column names and the start of the captions.
    const std::pair<const char *, const char *> drugs[] = {{"KYYP", "可疑药品"}, {"BYYP", "并用药品"}};
    // The drugs are laid out flat in the report's row instead of in a table of lines: 2 groups of
    // 3 drugs with 7 fields make 42 columns. The number stands between prefix and field, so the
    // first is KYYP1_YPMC, captioned 可疑药品1药品名称, and the last BYYP3_YYYY, captioned 并用药品3用药原因. All
    // seven fields of one drug come before the next drug. A fourth drug per group would need a
    // higher bound here and 14 more columns in the table.
    for (const auto &[prefix, group] : drugs)
        for (int n = 1; n <= 3; ++n)
            for (const auto &[name, caption] : Names{{"_YPMC", "药品名称"}, {"_TYMC", "通用名称"}, {"_SCCJ", "生产厂家"},
                                                {"_PH", "批号"}, {"_YF", "用法"}, {"_QZSJ", "起止时间"}, {"_YYYY", "用药原因"}})
                c << varchar(QLatin1String(prefix) + QString::number(n) + QLatin1String(name), 255)
                         .sm(QString::fromUtf8(group) + QString::number(n) + QString::fromUtf8(caption));
    // The outcome, the assessments and the five questions FY1 to FY5 close the row, as text
    // throughout; that includes BLFYJG_SWSJ, the time of death. With them the table has 86
    // columns, of which YY_BGRQ and BLFY_FSRQ are the datetimes.
    return texts(c, {{"BLFYJG_JG", "结果"}, {"BLFYJG_HYZBX", "后遗症表现"}, {"BLFYJG_ZJSY", "直接死因"},
                     {"BLFYJG_SWSJ", "死亡时间"}, {"YHJBYX_YX", "对原患疾病的影响"}, {"YHJBYX_HYZBX", "原患疾病后遗症表现"},
                     {"BD_GNBD", "国内报道"}, {"BD_GWBD", "国外报道"}, {"BD_SJPJ", "省级评价"}, {"BD_SJPJ_PJR", "省级评价人"},
                     {"BD_GJPJ", "国家评价"}, {"BD_GJPJ_PJR", "国家评价人"}, {"FY1", "时间关系"}, {"FY2", "已知类型"},
                     {"FY3", "停药减量后"}, {"FY4", "再次使用"}, {"FY5", "并用药解释"}, {"CZY", "操作员"}});
}

} // namespace

// Declares the tables by value for the catalogue, which orders them by scope and id, so their
// order here is free: 5190 stands before 5161, and 5185 after 5209. What counts is that ids stay
// distinct and that names differ by more than case, since lookup by name ignores case. Where
// endDateColumn is given it must name a column of the same table, such as JCRQ in GSP_YGJKJCJL.
// These are datetimes except for the integer N of GSP_WSDJLB.
QList<Table> gspQualityTables()
{
    // Designated initialisers have to follow the member order of Table, so isEnd and endDateColumn
    // stand before columns. A member left out keeps Table's default, as the scope does throughout
    // and endDateColumn does for the plans and the two records built by recordColumns(). Typed
    // columns and text groups alternate in the << chains to keep the column order. GSP_YPZHJL and
    // GSP_YPZHJL2 list the same columns except that the company is ZHQY in the first and DWMC in
    // the second, so a change to one usually concerns the other.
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
            // Keyed by its ID; a department and drug pair is what the plans and reminders test.
            .columns = texts(registerHead() << varchar("YPBM", 255).sm("药品编码"),
                             {{"YPMC", "药品名称"}, {"TYMC", "通用名称"}, {"YPGG", "规格"}, {"JXMC", "剂型"}})
                       << varchar("CDMC", 50).sm("产地")
                       << texts({varchar("SCCJ", 255).sm("生产企业"), varchar("YXQX", 255).sm("有效期限")},
                                {})
                       << datetime("QDRQ").sm("确定日期")
                       << texts({}, {{"QDLY", "确定理由"}, {"YHZD", "养护重点"}, {"YHR", "养护人"},
                                     {"SHR", "审核人"}, {"BZ", "备注"}, {"CZY", "操作员"}}),
        },
        Table{
            .id = 5161,
            .name = "GSP_YGJKJCJL",
            .displayName = "员工健康检查记录",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "JCRQ",
            .columns = texts(registerHead() << varchar("XM", 255).sm("姓名") << varchar("XB", 255).sm("性别")
                                            << varchar("NL", 255).sm("年龄") << datetime("JCRQ").sm("检查日期"),
                             {{"GWZW", "岗位职务"}, {"JCXM", "检查项目"}, {"JCJG", "检查机构"}, {"JCJL", "检查结果"},
                              {"CQCS", "采取措施"}, {"XCTJSJ", "下次体检时间"}, {"CZY", "操作员"}, {"BZ", "备注"}}),
        },
        Table{
            .id = 5171,
            .name = "GSP_YGPXJHYLB",
            .displayName = "员工培训计划一览表",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "PXSJ",
            .columns = texts(registerHead() << varchar("PXNR", 255).sm("培训内容") << varchar("PXFS", 255).sm("培训方式")
                                            << datetime("PXSJ").sm("培训时间"),
                             {{"PXDX", "培训对象"}, {"SKR", "授课人"}, {"KHFS", "考核方式"}, {"BZ", "备注"}, {"CZY", "操作员"}}),
        },
        Table{
            .id = 5172,
            .name = "GSP_YGPXJL",
            .displayName = "员工培训记录",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "PXSJ",
            .columns = texts(registerHead(), {{"XM", "姓名"}, {"XB", "性别"}, {"NL", "年龄"}, {"JSZC", "技术职称"},
                                              {"KSCJ", "考试成绩"}, {"SKR", "授课人"}, {"PXXS", "培训形式"},
                                              {"PXNR", "培训内容"}})
                       << datetime("PXSJ").sm("培训时间") << varchar("PXDW", 255).sm("培训单位")
                       << varchar("CZY", 255).sm("操作员"),
        },
        Table{
            .id = 5173,
            .name = "GSP_ZDJCKHJL",
            .displayName = "制度检查考核记录",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "KHRQ",
            .columns = texts(registerHead() << datetime("KHRQ").sm("考核日期"),
                             {{"ZDMC", "制度名称"}, {"KHRY", "考核人员"}, {"KHBM", "考核部门"}, {"ZXQK", "制度执行情况"},
                              {"LSQK", "反馈措施落实情况"}, {"CZWT", "主要存在问题"}, {"ZGCS", "整改措施"},
                              {"KHJL", "考核结论"}, {"CZY", "操作员"}}),
        },
        Table{
            .id = 5181,
            .name = "GSP_YHJH_ZB",
            .displayName = "药品养护计划主表",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .columns = planHeader(),
        },
        Table{
            .id = 5182,
            .name = "GSP_YHJH_MX",
            .displayName = "药品养护计划明细表",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .columns = planLines(true),
        },
        Table{
            .id = 5183,
            .name = "GSP_JCJH_ZB",
            .displayName = "陈列药品检查计划主表",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .columns = planHeader(),
        },
        Table{
            .id = 5184,
            .name = "GSP_JCJH_MX",
            .displayName = "陈列药品检查计划明细表",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .columns = planLines(false),
        },
        Table{
            .id = 5191,
            .name = "GSP_BFYPXHB",
            .displayName = "报废药品销毁表",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "XHRQ",
            .columns = texts(registerHead(), {{"YPBM", "药品编码"}, {"YPMC", "药品名称"}, {"TYMC", "通用名称"},
                                              {"YPGG", "规格"}, {"JXMC", "剂型"}, {"SCCJ", "生产厂家"},
                                              {"SCPH", "生产批号"}})
                       << datetime("YXQZ").sm("有效期") << varchar("JLDW", 255).sm("单位")
                       << figure("SL", "数量") << varchar("XHFS", 255).sm("销毁方式")
                       << datetime("XHRQ").sm("销毁日期")
                       << texts({}, {{"XHDD", "销毁地点"}, {"XHRY", "销毁人员"}, {"JDRY", "监督人员"}, {"CZY", "操作员"}}),
        },
        Table{
            .id = 5192,
            .name = "GSP_BHGYPBSSPB",
            .displayName = "不合格药品报损审批表",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "BGRQ",
            .columns = registerHead() << datetime("BGRQ").sm("报告日期") << figure("BSZS", "报损总数")
                                      << figure("BSZE", "报损总额")
                                      << texts({}, {{"BSYY", "报损原因"}, {"BGYYJ", "保管员意见"}, {"ZGYYJ", "质管员意见"},
                                                    {"FZR", "负责人"}, {"CZY", "操作员"}}),
        },
        Table{
            .id = 5193,
            .name = "GSP_BHGYPCLJL",
            .displayName = "不合格药品处理记录",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "CLRQ",
            .columns = texts(registerHead(), {{"YPBM", "药品编码"}, {"YPMC", "药品名称"}, {"TYMC", "通用名称"},
                                              {"YPGG", "规格"}, {"JXMC", "剂型"}, {"CDMC", "产地"}, {"SCCJ", "生产厂家"},
                                              {"PZWH", "批准文号"}, {"GHDW", "供货单位"}, {"CPBZ", "产品包装"},
                                              {"JLDW", "单位"}})
                       << figure("SL", "数量") << varchar("SCPH", 255).sm("生产批号")
                       << datetime("YXQZ").sm("有效期") << datetime("SCRQ").sm("生产日期")
                       << datetime("GJRQ").sm("购进日期") << datetime("CLRQ").sm("处理日期")
                       << texts({}, {{"CLYY", "处理原因"}, {"CLYJ", "处理意见"}, {"FZR", "负责人"}, {"JBR", "经办人"},
                                     {"CZY", "操作员"}}),
        },
        Table{
            .id = 5194,
            .name = "GSP_KJYWJCJL",
            .displayName = "可见异物检查记录",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "JCRQ",
            .columns = texts(registerHead(), {{"YPBM", "药品编码"}, {"YPMC", "药品名称"}, {"YPGG", "规格"}, {"JXMC", "剂型"},
                                              {"SCCJ", "生产厂家"}, {"JLDW", "单位"}, {"SCPH", "生产批号"},
                                              {"QYS", "取样数"}, {"GZD", "光照度"}, {"BHGS", "不合格数"}, {"JCR", "检查人"}})
                       << datetime("JCRQ").sm("检查日期") << varchar("JCJG", 255).sm("检查结果")
                       << varchar("FCR", 255).sm("复查人") << datetime("FCRQ").sm("复查日期")
                       << texts({}, {{"FCJG", "复查结果"}, {"CLYJ", "处理意见"}, {"CZY", "操作员"}}),
        },
        // The equipment and instrument books and their records: kept across years.
        Table{
            .id = 5201,
            .name = "GSP_SBXX",
            .displayName = "设备台账",
            .kind = TableKind::Gsp,
            .columns = texts(registerHead(), {{"SBBH", "设备编号"}, {"SBMC", "设备名称"}, {"XHGG", "型号规格"},
                                              {"SCCJ", "生产厂家"}, {"GZJG", "购置价格"}, {"GZRQ", "购置日期"},
                                              {"QYRQ", "启用日期"}, {"PZDD", "配置地点"}, {"SBYT", "设备用途"},
                                              {"SYZT", "使用状态"}, {"FZR", "负责人"}, {"CZY", "操作员"}, {"BZ", "备注"}}),
        },
        Table{
            .id = 5202,
            .name = "GSP_SBSYJL",
            .displayName = "设备使用记录",
            .kind = TableKind::Gsp,
            .columns = texts({key(identity("ID")).sm("编号"), integer("SBID").sm("设备"), datetime("JLRQ").sm("记录日期")},
                             {{"KSSJ", "开始时间"}, {"TZSJ", "停止时间"}, {"SYYY", "使用原因"}, {"YZQK", "运转情况"},
                              {"CZR", "操作人"}, {"CZY", "操作员"}, {"BZ", "备注"}}),
        },
        Table{
            .id = 5203,
            .name = "GSP_SBJXWHJL",
            .displayName = "设备检修维护记录",
            .kind = TableKind::Gsp,
            .columns = texts({key(identity("ID")).sm("编号"), integer("SBID").sm("设备"), datetime("WXRQ").sm("维修日期")},
                             {{"WXYY", "维修原因"}, {"WXNR", "维修内容"}, {"WXJG", "维修结果"}, {"WXR", "维修人"},
                              {"FCR", "复查人"}, {"CZY", "操作员"}, {"BZ", "备注"}}),
        },
        Table{
            .id = 5204,
            .name = "GSP_JLQJ",
            .displayName = "计量器具台账",
            .kind = TableKind::Gsp,
            .columns = texts(registerHead(), {{"QJBH", "器具编号"}, {"QJMC", "器具名称"}, {"XHGG", "型号规格"},
                                              {"SCCJ", "生产厂家"}, {"CLFW", "测量范围"}, {"FDZ", "分度值"},
                                              {"ZQDDJ", "准确度等级"}, {"JDZQ", "检定周期"}, {"JDDW", "检定单位"},
                                              {"CZY", "操作员"}}),
        },
        Table{
            .id = 5205,
            .name = "GSP_JLQJJDJL",
            .displayName = "计量器具检定记录",
            .kind = TableKind::Gsp,
            .columns = texts({key(identity("ID")).sm("编号"), integer("QJID").sm("器具"), datetime("JDRQ").sm("检定日期")},
                             {{"YSJLH", "原始记录编号"}, {"JXJJ", "检修简介"}, {"JXJL", "检修结论"}, {"JYY", "检验员"},
                              {"CZY", "操作员"}}),
        },
        // The herbal-piece bins' filling and clearing checks: cleared at year end.
        Table{
            .id = 5206,
            .name = "GSP_ZYYPZDFHJL",
            .displayName = "中药饮片装斗复核记录",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "ZDRQ",
            .columns = texts(registerHead() << varchar("YPBM", 20).sm("饮片编码"),
                             {{"YPMC", "饮片名称"}, {"TYMC", "通用名称"}})
                       << varchar("CDMC", 50).sm("产地")
                       << texts({}, {{"SCCJ", "生产企业"}, {"GJQY", "购进企业"}, {"SCPH", "生产批号"}})
                       << figure("ZDSL", "装斗数量") << varchar("ZLZK", 255).sm("质量状况") << datetime("ZDRQ").sm("装斗日期")
                       << texts({}, {{"ZDR", "装斗人"}, {"FHR", "复核人"}, {"CZY", "操作员"}, {"BZ", "备注"}}),
        },
        Table{
            .id = 5207,
            .name = "GSP_ZYYPQDFHJL",
            .displayName = "中药饮片清斗复核记录",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "QDRQ",
            .columns = texts(registerHead() << varchar("YPBM", 20).sm("饮片编码"),
                             {{"YPMC", "饮片名称"}, {"TYMC", "通用名称"}})
                       << varchar("CDMC", 50).sm("产地")
                       << texts({}, {{"SCCJ", "生产企业"}, {"GJQY", "购进企业"}, {"SCPH", "生产批号"}})
                       << datetime("QDRQ").sm("清斗日期")
                       << texts({}, {{"QDYY", "清斗原因"}, {"SFCD", "是否彻底"}, {"QDR", "清斗人"}, {"FHR", "复核人"},
                                     {"CZY", "操作员"}, {"BZ", "备注"}}),
        },
        // Recalls are cleared at year end, retrievals kept.
        Table{
            .id = 5208,
            .name = "GSP_YPZHJL",
            .displayName = "药品召回记录",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "ZHRQ",
            .columns = texts(registerHead() << datetime("ZHRQ").sm("日期") << varchar("YPBM", 20).sm("药品编码"),
                             {{"YPMC", "药品名称"}, {"TYMC", "通用名称"}, {"BZGG", "包装规格"}, {"PZWH", "批准文号"},
                              {"SCCJ", "生产厂家"}, {"SCPH", "生产批号"}})
                       << datetime("YXQZ").sm("有效期") << varchar("JLDW", 255).sm("单位") << figure("SL", "数量")
                       << texts({}, {{"ZHQY", "召回企业"}, {"ZHYY", "原因"}}) << figure("WZHSL", "未完成数量")
                       << texts({}, {{"WZHYY", "未完成原因"}}) << figure("XSSL", "销售数量")
                       << texts({}, {{"XSRQ", "销售日期"}, {"GMR", "购买人"}, {"SFZCYLSG", "是否造成医疗事故"}, {"CZY", "操作员"}}),
        },
        Table{
            .id = 5209,
            .name = "GSP_YPZHJL2",
            .displayName = "药品追回记录",
            .kind = TableKind::Gsp,
            .columns = texts(registerHead() << datetime("ZHRQ").sm("日期") << varchar("YPBM", 20).sm("药品编码"),
                             {{"YPMC", "药品名称"}, {"TYMC", "通用名称"}, {"BZGG", "包装规格"}, {"PZWH", "批准文号"},
                              {"SCCJ", "生产厂家"}, {"SCPH", "生产批号"}})
                       << datetime("YXQZ").sm("有效期") << varchar("JLDW", 255).sm("单位") << figure("SL", "数量")
                       << texts({}, {{"DWMC", "追回企业"}, {"ZHYY", "原因"}}) << figure("WZHSL", "未完成数量")
                       << texts({}, {{"WZHYY", "未完成原因"}}) << figure("XSSL", "销售数量")
                       << texts({}, {{"XSRQ", "销售日期"}, {"GMR", "购买人"}, {"SFZCYLSG", "是否造成医疗事故"}, {"CZY", "操作员"}}),
        },
        Table{
            .id = 5185,
            .name = "GSP_YHJL",
            .displayName = "药品养护记录",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .columns = recordColumns(true,
                                     {{"YH_WG", "外观"}, {"YH_BZ", "包装"}, {"YH_ZL", "质量"}, {"YH_HJ", "环境卫生"},
                                      {"YH_CS", "养护措施"}, {"YH_CL", "处理措施"}},
                                     "YHR", "养护人", "养护日期"),
        },
        Table{
            .id = 5186,
            .name = "GSP_JCJL",
            .displayName = "陈列药品检查记录",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .columns = recordColumns(false,
                                     {{"WGBZ", "外观包装"}, {"QTZK", "质量状况"}, {"HJWS", "环境卫生"}, {"CLFF", "养护措施"},
                                      {"CLJG", "处理措施"}},
                                     "JCR", "检查人", "检查日期"),
        },
        // The pharmacists are kept; their on-duty record and the expired drugs taken back are
        // periodic and cleared at the year end.
        Table{
            .id = 5210,
            .name = "GSP_YSXX",
            .displayName = "药师信息",
            .kind = TableKind::Gsp,
            .columns = texts(registerHead(), {{"XM", "姓名"}, {"XB", "性别"}, {"NL", "年龄"}, {"SFZH", "身份证号"},
                                              {"ZYZG", "职业资格"}, {"ZSBH", "证书编号"}})
                       << datetime("YXQ").sm("有效期") << texts({}, {{"SFGP", "是否挂牌"}, {"CZY", "操作员"}}),
        },
        Table{
            .id = 5211,
            .name = "GSP_YSZGFWJL",
            .displayName = "药师在岗服务记录",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "FWSJ",
            .columns = texts(registerHead(), {{"XM", "姓名"}, {"XB", "性别"}, {"NL", "年龄"}, {"SFZH", "身份证号"}})
                       << datetime("FWSJ").sm("服务时间") << texts({}, {{"FWLX", "服务类型"}, {"CZY", "操作员"}}),
        },
        Table{
            .id = 5212,
            .name = "GSP_GQYPHSDJB",
            .displayName = "过期药品回收登记表",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "HSRQ",
            .columns = texts(registerHead() << datetime("HSRQ").sm("回收日期"),
                             {{"YPBM", "药品编码"}, {"YPMC", "药品名称"}, {"TYMC", "通用名称"}, {"YPGG", "规格"},
                              {"JXMC", "剂型"}, {"SCCJ", "生产厂家"}, {"SCPH", "生产批号"}})
                       << datetime("YXQZ").sm("有效期至") << varchar("JLDW", 255).sm("单位")
                       << figure("SL", "数量")
                       << texts({}, {{"ZSFS", "折算方式"}, {"JBR", "经办人"}, {"YS", "药师"}, {"DZ", "店长"},
                                     {"BZ", "备注"}, {"CZY", "操作员"}}),
        },
        // Master-data change requests: kept across years.
        Table{
            .id = 5220,
            .name = "GSP_SJXGJL",
            .displayName = "数据修改记录",
            .kind = TableKind::Gsp,
            .columns = {key(identity("ID")).sm("编号"), datetime("RQ").sm("申请日期"), varchar("BMBM", 10).sm("部门编码"),
                        varchar("BMMC", 255).sm("部门"), varchar("LX", 10).sm("数据类型"),
                        varchar("BM", 255).sm("编码/单据编号"), varchar("MC", 255).sm("名称/单据日期"),
                        varchar("XM", 255).sm("变更项目"), varchar("YNR", 255).sm("原内容"),
                        varchar("XNR", 255).sm("新内容"), varchar("BGYY", 255).sm("变更原因"),
                        varchar("BS", 1).sm("更新历史记录"), varchar("SQR", 10).sm("申请人"),
                        varchar("SHR", 10).sm("审核人"), datetime("SHRQ").sm("审核日期"), varchar("YJ", 10).sm("审核意见")},
        },
        Table{
            .id = 5240,
            .name = "GSP_SJXX",
            .displayName = "司机信息",
            .kind = TableKind::Gsp,
            .columns = QList<Column>{key(identity("ID")).sm("编号"), integer("DWID").sm("承运单位")}
                       << texts({}, {{"XM", "司机姓名"}, {"XB", "司机性别"}, {"SFZH", "身份证号"}, {"JSZH", "驾驶证号"},
                                     {"JKZK", "健康状况"}, {"PXQK", "培训情况"}, {"CZY", "操作员"}, {"SHR", "审核人"},
                                     {"BZ", "备注"}}),
        },
        Table{
            .id = 5241,
            .name = "GSP_CLXX",
            .displayName = "车辆信息",
            .kind = TableKind::Gsp,
            .columns = QList<Column>{key(identity("ID")).sm("编号"), integer("DWID").sm("承运单位")}
                       << texts({}, {{"CLMC", "车辆名称"}, {"CPH", "车牌号"}, {"CLLX", "车辆类型"}, {"CLZK", "车辆状况"},
                                     {"BXQK", "保险情况"}, {"CZY", "操作员"}, {"SHR", "审核人"}, {"BZ", "备注"}}),
        },
        Table{
            .id = 5242,
            .name = "GSP_YSD",
            .displayName = "药品运输单",
            .kind = TableKind::Gsp,
            .columns = QList<Column>{documentId(16).sm("运输单号"), datetime("RQ").sm("开单日期"),
                                     varchar("BMBM", 10).sm("收货部门编码"), varchar("BMMC", 50).sm("收货部门"),
                                     integer("YSSX").sm("运输时限"), integer("YPJS").sm("药品件数"),
                                     varchar("YSFS", 255).sm("运输方式"), datetime("FHRQ").sm("发货时间"),
                                     varchar("FHDZ", 255).sm("发货地址"), datetime("SHRQ").sm("收货时间")}
                       << texts({}, {{"DWBM", "收货单位编码"}, {"SHDW", "收货单位"}, {"SHDZ", "收货地址"},
                                     {"JBR", "委托经办人"}})
                       << integer("DWID").sm("承运单位编号")
                       << texts({}, {{"CYDW", "承运单位"}, {"CPH", "车牌号"}, {"JSY", "驾驶员"}, {"CZY", "操作员"},
                                     {"SHR", "审核人"}, {"BZ", "备注"}})
                       << auditFlag(),
        },
        Table{
            .id = 5243,
            .name = "GSP_YSZT",
            .displayName = "药品运输状态",
            .kind = TableKind::Gsp,
            .columns = {documentId(16).sm("运输单号"), key(integer("XH")).sm("序号"), datetime("RQ").sm("日期"),
                        varchar("ZT", 255).sm("状态"), varchar("BZ", 255).sm("备注")},
        },
        Table{
            .id = 5244,
            .name = "GSP_DOC",
            .displayName = "GSP常用文档",
            .kind = TableKind::Gsp,
            .columns = {key(identity("ID")).sm("编号"), varchar("DocName", 255).sm("文档名称"),
                        varchar("Author", 50).sm("作者"), datetime("CreateTime").sm("上传时间"),
                        image("Content").sm("文档内容")},
        },
        // Climate: the readings are dated by their sampling time, the monthly log by its year.
        Table{
            .id = 5230,
            .name = "GSP_WSDCJB",
            .displayName = "温湿度采集表",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "RecordTime",
            .columns = {key(identity("ID")).sm("编号"), varchar("HouseCode", 10).sm("部门编码"),
                        varchar("HouseName", 50).sm("部门"), varchar("DeviceName", 50).sm("监控区域"),
                        datetime("RecordTime").sm("采样时间"), numeric("Temperature", 18, 2).sm("温度"),
                        numeric("Humid", 18, 2).sm("湿度"), varchar("Measure", 255).sm("处理措施"),
                        varchar("Recorder", 10).sm("记录员"), varchar("Operator", 10).sm("操作员"),
                        datetime("AddTime").sm("保存时间")},
        },
        Table{
            .id = 5231,
            .name = "GSP_WSDJLB",
            .displayName = "温湿度记录表",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "N",
            .columns = climateLogColumns(),
        },
        Table{
            .id = 5232,
            .name = "GSP_YPBLFYBG",
            .displayName = "药品不良反应/事件报告",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .endDateColumn = "BLFY_FSRQ",
            .columns = adverseReactionColumns(),
        },
    };
}

} // namespace lumora::schema
