// GSP trade records: the first-business approvals of suppliers and drugs, the buyer
// qualifications, and the certificate pictures kept beside the partner approvals.
#include "schema/columns.h"
#include "schema/declarations.h"

#include <iterator>
#include <utility>

namespace lumora::schema {

namespace {

// Certificate n of a partner approval is ZHn (number) with XQn (validity: a "yyyy-mm-dd" date,
// "长期", "-" or empty; compared as text by the expiry warnings).
const char *const kCertificates[] = {
    "食品流通许可证",
    "药品生产/经营许可证",
    "GSP/GMP认证证书",
    "工商营业执照",
    "消毒产品生产企业卫生许可证",
    "食品生产许可证",
    "质量保证协议书",
    "法人授权委托书",
    "医疗器械生产/经营许可证",
    "蛋白同化制剂、肽类激素批发经营批准文件",
    "企业年度报告",
};
// The count follows the list, so a name appended to kCertificates adds one ZHn and one XQn to both
// partner approvals and five pictures to both picture tables without another edit. With the eleven
// names here n runs from 0 to 10. The position is the column number: inserting or reordering names
// would put other captions on columns that already hold data, so a new name belongs at the end.
constexpr int kCertificateCount = int(std::size(kCertificates));

// Free-text fields ZDn by number; a number without a caption has no column.
using FieldCaptions = QList<std::pair<int, const char *>>;

// Builds the column list shared by the three approval tables. With certificates set, as for
// suppliers and buyers, it adds the enterprise type, the certificate numbers and validities and
// the district columns; the drug approval passes false and gets none of them. The caller may
// append columns of its own to the result, as gspTradeTables() does with pictures.
QList<Column> approvalColumns(Column keyColumn, const FieldCaptions &fields, bool certificates)
{
    // The key mark is put on here, so a caller passes a plain column with its caption, DWBM for a
    // partner or YPBM for a drug.
    QList<Column> columns{key(keyColumn)};
    if (certificates)
        columns << integer("QYLX").sm("企业类型(1生产 2批发 3零售 4医疗机构 5其他)");
    // The number comes from the pair, not from the position in the list, so a gap stays a gap: the
    // supplier list goes from 4 to 6 and yields ZD4 followed by ZD6. Removing an entry therefore
    // renames none of those after it, while a number listed twice would give two columns of one
    // name.
    for (const auto &[number, caption] : fields)
        columns << varchar(QStringLiteral("ZD%1").arg(number), 255).sm(QString::fromUtf8(caption));
    // The flag is tested a second time because the enterprise type stands before the ZDn columns
    // and the certificates stand after them.
    if (certificates) {
        // Numbering starts at 0: the first certificate gives ZH0 and the eleventh ZH10.
        for (int n = 0; n < kCertificateCount; ++n)
            columns << varchar(QStringLiteral("ZH%1").arg(n), 50)
                           .sm(QString::fromUtf8(kCertificates[n]) + QStringLiteral("证号"));
        // The validities form a block of their own after the last ZHn, so ZH3 and XQ3 belong
        // together but stand eleven columns apart. They are text because the values include words
        // as well as dates.
        for (int n = 0; n < kCertificateCount; ++n)
            columns << varchar(QStringLiteral("XQ%1").arg(n), 20)
                           .sm(QString::fromUtf8(kCertificates[n]) + QStringLiteral("有效期限"));
        // In spite of the XQ1 and XQ2 prefix these four are not validities of certificates 1 and
        // 2; they hold the code and name of the city and county district. Code that picks
        // validities by prefix has to leave out the names ending in BM and MC.
        columns << varchar("XQ1BM", 20).sm("所属市辖区编码") << varchar("XQ1MC", 50).sm("所属市辖区")
                << varchar("XQ2BM", 20).sm("所属县辖区编码") << varchar("XQ2MC", 50).sm("所属县辖区");
    }
    // From here on the columns are the same for the three approvals, and numbering starts at 1,
    // unlike the certificates.
    for (int n = 1; n <= 5; ++n)
        columns << varchar(QStringLiteral("YJ%1").arg(n), 255).sm(QStringLiteral("审批意见%1").arg(n));
    for (int n = 1; n <= 5; ++n)
        columns << varchar(QStringLiteral("QZ%1").arg(n), 20).sm(QStringLiteral("签字%1").arg(n));
    // There are three dates beside five opinions and five signatures, so a loop over 1 to 5 that
    // suits YJn and QZn would ask for RQ4 and RQ5, which do not exist.
    for (int n = 1; n <= 3; ++n)
        columns << varchar(QStringLiteral("RQ%1").arg(n), 20).sm(QStringLiteral("签字日期%1").arg(n));
    // The audit date is text here, while SHRQ in GSP_RYZZ is a datetime, so one way of reading or
    // comparing it does not suit both tables.
    columns << varchar("SHR", 20).sm("审核人") << varchar("SHRQ", 20).sm("审核日期");
    // For a supplier this makes 57 columns: 16 up to the last ZDn, 22 for the certificates, 4 for
    // the districts and 15 for the approval itself.
    return columns;
}

// PIC + certificate index + picture 1-5: PIC01 .. PIC105.
QList<Column> certificatePictureColumns()
{
    // The key is called ID here and DWBM in the approvals, though both are captioned as the
    // partner's code, so a query that puts pictures beside an approval has to match the two names.
    QList<Column> columns{key(varchar("ID", 255)).sm("单位编码")};
    // The picture number is a single digit, so the last digit is the picture and whatever stands
    // before it is the certificate: PIC11 is picture 1 of certificate 1, PIC101 picture 1 of
    // certificate 10. Ten or more pictures per certificate would break that reading. Eleven
    // certificates with five pictures give 55 columns.
    for (int n = 0; n < kCertificateCount; ++n)
        for (int k = 1; k <= 5; ++k)
            columns << image(QStringLiteral("PIC%1%2").arg(n).arg(k))
                           .sm(QString::fromUtf8(kCertificates[n]) + QStringLiteral("图片%1").arg(k));
    return columns;
}

// The numbers here become column names through approvalColumns(), so changing one moves the field
// to another column instead of relabelling it. Number 5 is left out, so the partner approvals have
// no ZD5.
FieldCaptions supplierFields()
{
    return {
        {1, "邮编"},         {2, "法人代表"},     {3, "质量负责人"},   {4, "质量负责人电话"},
        {6, "经营方式"},     {7, "依法经营情况"}, {8, "年销售额"},     {9, "质量认证情况"},
        {10, "拟供产品"},    {11, "业务员姓名"},  {12, "业务员身份证"}, {13, "业务员上岗证"},
        {14, "业务员电话"},  {15, "备注"},
    };
}

// The buyer approval keeps the supplier approval's columns; a few carry other data.
FieldCaptions customerFields()
{
    // Numbers 10, 11 and 14 are where this list departs from supplierFields(): ZD11 is the
    // salesman's name for a supplier but the tax number for a buyer, so code serving both tables
    // must know which one it reads.
    return {
        {1, "邮编"},         {2, "法人代表"},     {3, "质量负责人"},   {4, "质量负责人电话"},
        {6, "经营方式"},     {7, "依法经营情况"}, {8, "年销售额"},     {9, "质量认证情况"},
        {10, "拟购产品"},    {11, "税号"},        {12, "业务员身份证"}, {13, "业务员上岗证"},
        {14, "备用"},        {15, "备注"},
    };
}

// The drug approval reuses the ZDn names for unrelated data: ZD1 is the GMP certificate number
// here and the postcode in the partner approvals.
FieldCaptions drugFields()
{
    // The list jumps from 11 to 15, so ZD12 to ZD14 do not exist in this table. The remark is ZD10
    // here, not ZD15 as for partners.
    return {
        {1, "GMP证书号"}, {2, "适用症"},   {3, "品种类别"}, {4, "供货联系人"}, {5, "电话"},
        {6, "传真"},      {7, "邮箱"},     {8, "质量状况"}, {9, "质量标准"},   {10, "备注"},
        {11, "装箱规格"}, {15, "进口药品批文类型"},
    };
}

} // namespace

// Prepares the supplier and drug lists first, because both need picture columns after the shared
// approval columns, and then returns the table definitions. It keeps no state, so each call builds
// a fresh list.
QList<Table> gspTradeTables()
{
    // The buyer approval takes the same shape further down but is built in place, as it gets none
    // of the pictures added here. The added names run from PIC0A to PIC0E and from PIC1A to PIC1E.
    QList<Column> supplier = approvalColumns(varchar("DWBM", 15).sm("企业编码"), supplierFields(), true);
    // The delivery-note template (set 0) and the seal specimens (set 1), five pictures each.
    for (int set = 0; set <= 1; ++set)
        for (char slot = 'A'; slot <= 'E'; ++slot)
            supplier << image(QStringLiteral("PIC%1%2").arg(set).arg(QLatin1Char(slot)))
                            .sm((set == 0 ? QStringLiteral("随货同行单模板") : QStringLiteral("印章印模签模板"))
                                + QLatin1Char(slot));

    // Without certificates the list has 28 columns before the pictures: the key, twelve ZDn fields
    // and the fifteen approval columns.
    QList<Column> drug = approvalColumns(varchar("YPBM", 20).sm("药品编码"), drugFields(), false);
    // Names count from 0 and captions from 1, so PIC0 is shown as picture 1 and PIC9 as picture
    // 10.
    for (int n = 0; n <= 9; ++n)
        drug << image(QStringLiteral("PIC%1").arg(n)).sm(QStringLiteral("批文图片%1").arg(n + 1));

    // Among these tables isEnd is set for the two notices and the near-expiry records and left at
    // its default for the approvals, pictures, quality files, staff and varieties. The notice pair
    // has matching columns except for the reason TSYY, which the release notice lacks, so a change
    // to one usually concerns the other.
    return {
        Table{
            .id = 5013,
            .name = "GSP_Customer",
            .displayName = "购货方资质审批表",
            .kind = TableKind::Gsp,
            .columns = approvalColumns(varchar("DWBM", 15).sm("企业编码"), customerFields(), true),
        },
        Table{
            .id = 5014,
            .name = "GSP_CustomerPic",
            .displayName = "购货方资质证件图片",
            .kind = TableKind::Gsp,
            .columns = certificatePictureColumns(),
        },
        Table{
            .id = 5027,
            .name = "GSP_FirstEnterprise",
            .displayName = "首营企业审批表",
            .kind = TableKind::Gsp,
            .columns = supplier,
        },
        Table{
            .id = 5028,
            .name = "GSP_FirstEnterprisePic",
            .displayName = "首营企业证件图片",
            .kind = TableKind::Gsp,
            .columns = certificatePictureColumns(),
        },
        Table{
            .id = 5029,
            .name = "GSP_FirstMedicine",
            .displayName = "首营品种审批表",
            .kind = TableKind::Gsp,
            .columns = drug,
        },
        // One quality file per drug; kept across years.
        Table{
            .id = 5032,
            .name = "GSP_ZLDA",
            .displayName = "药品质量档案表",
            .kind = TableKind::Gsp,
            .columns = {key(varchar("YPBM", 20)).sm("药品编码"), varchar("JDYYMD", 255).sm("建档原因及目的"),
                        varchar("PZLB", 50).sm("品种类别"), varchar("ZLBZ", 100).sm("质量标准"),
                        varchar("GMPZH", 50).sm("GMP证书号"), varchar("GSPZH", 50).sm("GSP证书号"),
                        varchar("XKZH", 50).sm("药品生产(经营)许可证号"), varchar("XKZXQ", 20).sm("许可期限"),
                        varchar("YYZZH", 50).sm("营业执照号"), varchar("SYQYSHBH", 50).sm("首营企业审核表号"),
                        varchar("SYQYSHRQ", 20).sm("首营企业审核日期"), varchar("SDKCRY", 50).sm("实地考察人员"),
                        varchar("SYPZSPBH", 50).sm("首营品种审批表号"), varchar("SYPZSPRQ", 20).sm("首营品种审批日期"),
                        varchar("SPJHRY", 50).sm("首批进货人员"), varchar("SCQYDH", 50).sm("生产企业联系电话"),
                        varchar("SCQYCZ", 50).sm("生产企业传真"), varchar("SCQYEMAIL", 50).sm("生产企业E_mail"),
                        varchar("GFQK", 255).sm("药品包装、标签和说明书规范情况"), varchar("CZY", 20).sm("操作员")},
        },
        // The suppliers' sales staff; an audited record is locked until its audit is cancelled.
        Table{
            .id = 5030,
            .name = "GSP_RYZZ",
            .displayName = "供货方人员资质",
            .kind = TableKind::Gsp,
            .columns = {key(identity("ID")).sm("编号"), varchar("DWBM", 20).sm("供应商编码"),
                        varchar("DWMC", 50).sm("供应商名称"), varchar("XM", 50).sm("人员姓名"),
                        varchar("ZW", 50).sm("人员职务"), varchar("RYBZ", 255).sm("人员备注"),
                        varchar("SFZH", 50).sm("身份证号"), varchar("ZGZH", 50).sm("资格证号"),
                        varchar("SQR", 50).sm("授权人"), varchar("SQQY", 255).sm("授权区域"),
                        varchar("SQQSRQ", 20).sm("授权起始日期"), varchar("SQJSRQ", 20).sm("授权结束日期"),
                        varchar("BAJSRQ", 20).sm("备案结束日期"), text("SQSPFW").sm("授权商品范围"),
                        text("TSYPJYQ").sm("特殊药品经营权"), text("YPJYFWKZ").sm("药品经营范围控制"),
                        varchar("CXHSR", 50).sm("查询核实人"), varchar("HSRQ", 20).sm("核实日期"),
                        varchar("HSBZ", 255).sm("核实备注"), varchar("SHR", 20).sm("审核人"),
                        datetime("SHRQ").sm("审核日期")},
        },
        // The varieties each supplier may deliver, with the staff member who offers them.
        Table{
            .id = 5031,
            .name = "GSP_JYPZ",
            .displayName = "供货方品种管理",
            .kind = TableKind::Gsp,
            .columns = {key(identity("ID")).sm("编号"), varchar("DWBM", 20).sm("供应商编码"),
                        varchar("DWMC", 50).sm("供应商名称"), varchar("GHRY", 50).sm("业务员"),
                        varchar("YPBM", 20).sm("药品编码"), varchar("YPMC", 255).sm("药品名称"),
                        varchar("TYMC", 255).sm("通用名称"), varchar("YPGG", 255).sm("规格"),
                        varchar("JXMC", 50).sm("剂型"), varchar("CDMC", 255).sm("产地"),
                        varchar("SCCJ", 255).sm("生产企业"), varchar("BZ", 255).sm("备注"),
                        varchar("CZY", 20).sm("维护人")},
        },
        // Stop-sale and release notices: a header alone, which the audit acts on stock with.
        Table{
            .id = 5040,
            .name = "GSP_TSTZD",
            .displayName = "药品停售通知单",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .columns = {documentId(16).sm("通知单号"), datetime("RQ").sm("通知日期"), varchar("BMBM", 10).sm("部门编码"),
                        varchar("BMMC", 50).sm("部门名称"), varchar("JBRBM", 4).sm("经办人编码"),
                        varchar("JBRMC", 20).sm("经办人"), varchar("ZDR", 10).sm("制单人"), varchar("SHR", 10).sm("审核人"),
                        auditFlag(), varchar("YPBM", 20).sm("药品编码"), varchar("YPMC", 50).sm("药品名称"),
                        varchar("TYMC", 255).sm("通用名称"), varchar("YPGG", 50).sm("规格"), varchar("JXMC", 10).sm("剂型"),
                        varchar("SCCJ", 50).sm("生产厂家"), varchar("PZWH", 255).sm("批准文号"),
                        varchar("JLDW", 10).sm("单位"), varchar("CB", 1).sm("成本核算方式"), varchar("SCPH", 20).sm("生产批号"),
                        datetime("SCRQ").sm("生产日期"), datetime("YXQZ").sm("有效期至"), varchar("GHQY", 255).sm("供货企业"),
                        figure("SL", "数量"), varchar("TSYY", 250).sm("停售原因"), varchar("BZ", 250).sm("备注")},
        },
        Table{
            .id = 5041,
            .name = "GSP_JTTZD",
            .displayName = "药品解除停售通知单",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .columns = {documentId(16).sm("通知单号"), datetime("RQ").sm("通知日期"), varchar("BMBM", 10).sm("部门编码"),
                        varchar("BMMC", 50).sm("部门名称"), varchar("JBRBM", 4).sm("经办人编码"),
                        varchar("JBRMC", 20).sm("经办人"), varchar("ZDR", 10).sm("制单人"), varchar("SHR", 10).sm("审核人"),
                        auditFlag(), varchar("YPBM", 20).sm("药品编码"), varchar("YPMC", 50).sm("药品名称"),
                        varchar("TYMC", 255).sm("通用名称"), varchar("YPGG", 50).sm("规格"), varchar("JXMC", 10).sm("剂型"),
                        varchar("SCCJ", 50).sm("生产厂家"), varchar("PZWH", 255).sm("批准文号"),
                        varchar("JLDW", 10).sm("单位"), varchar("CB", 1).sm("成本核算方式"), varchar("SCPH", 20).sm("生产批号"),
                        datetime("SCRQ").sm("生产日期"), datetime("YXQZ").sm("有效期至"), varchar("GHQY", 255).sm("供货企业"),
                        figure("SL", "数量"), varchar("BZ", 250).sm("备注")},
        },
        // One row per near-expiry batch tracked; cleared at the year end.
        Table{
            .id = 5050,
            .name = "GSP_JXQYPGZJL",
            .displayName = "近效期药品跟踪记录",
            .kind = TableKind::Gsp,
            .isEnd = true,
            .columns = {key(identity("ID")).sm("编号"), datetime("RQ").sm("登记日期"), varchar("BMBM", 10).sm("部门编码"),
                        varchar("BMMC", 50).sm("部门"), varchar("YPBM", 20).sm("药品编码"),
                        varchar("YPMC", 50).sm("药品名称"), varchar("TYMC", 50).sm("通用名称"),
                        varchar("YPGG", 50).sm("规格"), varchar("JXMC", 10).sm("剂型"), varchar("SCCJ", 50).sm("生产厂家"),
                        varchar("PZWH", 100).sm("批准文号"), varchar("GHQY", 50).sm("供货企业"),
                        varchar("SCPH", 20).sm("产品批号"), datetime("YXQZ").sm("有效期至"), varchar("JLDW", 10).sm("单位"),
                        numeric("SL", 18, 4).sm("数量"), varchar("CS", 10).sm("采取措施"), varchar("CZY", 10).sm("操作员"),
                        varchar("BZ", 100).sm("备注")},
        },
    };
}

} // namespace lumora::schema
