#include "gsp/trade/buyer_approval.h"

#include "platform/ui/messages.h"

namespace lumora::gsp {

namespace {

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

ApprovalField master(const char *column, const char *label, bool readOnly = false)
{
    ApprovalField f{QLatin1String(column), u(label), true};
    f.readOnly = readOnly;
    return f;
}

ApprovalField own(const char *column, const char *label)
{
    return {QLatin1String(column), u(label)};
}

} // namespace

ApprovalDef BuyerApprovalDef()
{
    ApprovalDef d;
    d.className = QStringLiteral("FormGSP_Customer");
    d.caption = u("购货方资质审批表");
    d.table = QStringLiteral("GSP_Customer");
    d.keyColumn = QStringLiteral("DWBM");
    d.keyLabel = u("企业编码");
    d.masterTable = QStringLiteral("BM_WLDW");
    d.masterKey = QStringLiteral("BM");
    d.fields = {
        master("MC", "企业名称"),      master("DZ", "地址"),           master("LXR", "业务员姓名"),
        master("DH", "业务员电话"),    master("CZ", "传真"),           master("EMAIL", "邮箱"),
        master("WEBSITE", "网站"),     master("KHYH", "开户银行"),     master("YHZH", "帐户"),
        master("JYFW", "经营范围"),    master("DJRQ", "建档日期", true),
        own("ZD1", "邮编"),            own("ZD2", "法人代表"),         own("ZD3", "质量负责人"),
        own("ZD4", "质量负责人电话"),  own("ZD6", "经营方式"),         own("ZD7", "依法经营情况"),
        own("ZD8", "年销售额"),        own("ZD9", "质量认证情况"),     own("ZD10", "拟购产品"),
        own("ZD11", "税号"),           own("ZD12", "业务员身份证"),    own("ZD13", "业务员上岗证"),
        own("XQ1BM", "所属市辖区编码"), own("XQ1MC", "所属市辖区"),    own("XQ2BM", "所属县辖区编码"),
        own("XQ2MC", "所属县辖区"),    own("ZD15", "备注"),
    };
    // Certificates 4, 5 and 10 are not a buyer's.
    for (int n : {0, 1, 2, 3, 6, 7, 8, 9})
        d.certificates << PartnerCertificate(n);
    d.pictureTable = QStringLiteral("GSP_CustomerPic");
    using C = ApprovalCheck;
    d.checks = {
        {C::Filled, QStringLiteral("MC"), u("企业名称")},     {C::Filled, QStringLiteral("DZ"), u("地址")},
        {C::Filled, QStringLiteral("JYFW"), u("经营范围")},   {C::Selected, QStringLiteral("QYLX"), u("企业类型")},
        {C::Filled, QStringLiteral("ZD7"), u("依法经营情况")}, {C::Filled, QStringLiteral("ZD9"), u("质量认证情况")},
        {C::Filled, QStringLiteral("ZD10"), u("拟供产品")},
    };
    for (const ApprovalCertificate &c : d.certificates)
        if (!c.expiryCaption.isEmpty())
            d.checks << C{C::Date, QStringLiteral("XQ%1").arg(c.index), c.expiryCaption};
    d.roles = {u("销售员"), u("质管员"), u("负责人")};
    d.posts = {u("销售岗"), u("质管岗"), u("负责人")};
    d.auditCaptions = {u("销售员意见"), u("销售员"), u("质管员意见"), u("质管员"), u("质量负责人意见"), u("质量负责人")};
    d.defaultOpinion = u("经审核符合规定，可以列为合格购货单位");
    d.rightKind = QStringLiteral("GHFZZSPB");
    d.prints = {{QStringLiteral("GHFZZSPB"), u("打印报表"), u("设计格式")}};
    d.templatesAtOpening = true;
    d.chooserKind = QStringLiteral("KH");
    d.notFoundMessage = u("无符合条件的往来单位！");
    d.emptyCodeMessage = u("请先选择企业编码！");

    ApprovalListDef &l = d.list;
    l.formName = QStringLiteral("FormGSP_Customer_List");
    l.caption = u("购货方资质审批记录");
    l.select = u("select W.BM as DWBM,W.MC as DWMC,W.DZ,W.DH,W.LXR,W.JYFW,C.QZ1,C.QZ2,C.QZ3,C.QZ4,C.QZ5,W.JP,C.SHR,"
                 "case when C.SHR is null or C.SHR='' then '待审核' else '已审核' end as SHMC "
                 "from GSP_Customer C,BM_WLDW W");
    l.joins = QStringLiteral("C.DWBM=W.BM");
    l.auditorColumn = QStringLiteral("C.SHR");
    l.categoryColumn = QStringLiteral("W.LB");
    l.sort = QStringLiteral("order by W.BM");
    l.treeRoot = u("经销商类别");
    l.partnerKind = 2;
    l.filterColumns = {QStringLiteral("DWMC"), QStringLiteral("JP"), QStringLiteral("DZ"), QStringLiteral("DH"),
                       QStringLiteral("LXR")};
    l.columns = {
        forms::LiteralColumn("DWBM", "企业编码"),  forms::LiteralColumn("DWMC", "企业名称"),
        forms::LiteralColumn("DZ", "通讯地址"),    forms::LiteralColumn("DH", "联系电话"),
        forms::LiteralColumn("LXR", "联系人"),     forms::LiteralColumn("QZ1", "签字|销售员"),
        forms::LiteralColumn("QZ2", "签字|质管员"), forms::LiteralColumn("QZ3", "签字|质量负责人"),
        forms::LiteralColumn("SHR", "审核人"),     forms::LiteralColumn("SHMC", "审核状态"),
        forms::LiteralColumn("JP", ""),
    };
    return d;
}

TFormGSP_Customer::TFormGSP_Customer(QWidget *owner, const QString &code) : TFormGSP_Approval(owner, BuyerApprovalDef())
{
    start(code);
}

TFormGSP_Customer_List::TFormGSP_Customer_List(QWidget *owner) : TFormGSP_ApprovalList(owner, BuyerApprovalDef())
{
}

void TFormGSP_Customer_List::runEntry(const QString &code)
{
    TFormGSP_Customer dialog(this, code);
    ui::runModal(dialog);
}

} // namespace lumora::gsp
