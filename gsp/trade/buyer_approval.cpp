/*
 * Describes the buyer qualification approval as data and hands it to the shared approval dialog
 * and approval list. BuyerApprovalDef builds a fresh ApprovalDef holding the dialog's fields,
 * certificates, checks and sign-off stages, with the list's definition nested inside. The dialog
 * and the list each call it in their constructors, so both start from the same values and a change
 * here reaches both. The list's runEntry opens the dialog modally on a given code.
 */
#include "gsp/trade/buyer_approval.h"

#include "platform/ui/messages.h"

namespace lumora::gsp {

namespace {

// Reads the literal as UTF-8, so this source has to stay in that encoding. The unnamed namespace
// keeps it apart from the drug approval's helper of the same name.
QString u(const char *text)
{
    return QString::fromUtf8(text);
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
        MasterField("MC", "企业名称"),      MasterField("DZ", "地址"),           MasterField("LXR", "业务员姓名"),
        MasterField("DH", "业务员电话"),    MasterField("CZ", "传真"),           MasterField("EMAIL", "邮箱"),
        MasterField("WEBSITE", "网站"),     MasterField("KHYH", "开户银行"),     MasterField("YHZH", "帐户"),
        MasterField("JYFW", "经营范围"),    MasterField("DJRQ", "建档日期", true),
        OwnField("ZD1", "邮编"),            OwnField("ZD2", "法人代表"),         OwnField("ZD3", "质量负责人"),
        OwnField("ZD4", "质量负责人电话"),  OwnField("ZD6", "经营方式"),         OwnField("ZD7", "依法经营情况"),
        OwnField("ZD8", "年销售额"),        OwnField("ZD9", "质量认证情况"),     OwnField("ZD10", "拟购产品"),
        OwnField("ZD11", "税号"),           OwnField("ZD12", "业务员身份证"),    OwnField("ZD13", "业务员上岗证"),
        OwnField("XQ1BM", "所属市辖区编码"), OwnField("XQ1MC", "所属市辖区"),    OwnField("XQ2BM", "所属县辖区编码"),
        OwnField("XQ2MC", "所属县辖区"),    OwnField("ZD15", "备注"),
    };
    // Certificates 4, 5 and 10 are not a buyer's.
    for (int n : {0, 1, 2, 3, 6, 7, 8, 9})
        d.certificates << PartnerCertificate(n);
    d.pictureTable = QStringLiteral("GSP_CustomerPic");
    using C = ApprovalCheck;
    // This assignment replaces the whole list, so the date checks can only be appended after it.
    d.checks = {
        {C::Filled, QStringLiteral("MC"), u("企业名称")},     {C::Filled, QStringLiteral("DZ"), u("地址")},
        {C::Filled, QStringLiteral("JYFW"), u("经营范围")},   {C::Selected, QStringLiteral("QYLX"), u("企业类型")},
        {C::Filled, QStringLiteral("ZD7"), u("依法经营情况")}, {C::Filled, QStringLiteral("ZD9"), u("质量认证情况")},
        {C::Filled, QStringLiteral("ZD10"), u("拟供产品")},
    };
    // Needs d.certificates filled already. A certificate with index 6 and an expiry caption adds a
    // date check on XQ6; one without an expiry caption adds none.
    for (const ApprovalCertificate &c : d.certificates)
        if (!c.expiryCaption.isEmpty())
            d.checks << C{C::Date, QStringLiteral("XQ%1").arg(c.index), c.expiryCaption};
    d.roles = {u("销售员"), u("质管员"), u("负责人")};
    d.posts = {u("销售岗"), u("质管岗"), u("负责人")};
    // Captions run in pairs, opinion then signer, one pair for each of the three entries in roles
    // and posts; a stage added to one list has to be added to the others.
    d.auditCaptions = {u("销售员意见"), u("销售员"), u("质管员意见"), u("质管员"), u("质量负责人意见"), u("质量负责人")};
    d.defaultOpinion = u("经审核符合规定，可以列为合格购货单位");
    d.rightKind = QStringLiteral("GHFZZSPB");
    d.prints = {{QStringLiteral("GHFZZSPB"), u("打印报表"), u("设计格式")}};
    d.templatesAtOpening = true;
    d.chooserKind = QStringLiteral("KH");
    d.notFoundMessage = u("无符合条件的往来单位！");
    d.emptyCodeMessage = u("请先选择企业编码！");

    // A reference, so the settings below land in d.list itself; a copy would be lost on return.
    ApprovalListDef &l = d.list;
    l.formName = QStringLiteral("FormGSP_Customer_List");
    l.caption = u("购货方资质审批记录");
    // The statement ends at its two tables without a where clause. The key match is held apart in
    // joins, and without it every approval would pair with every partner. SHMC is computed from
    // SHR: null or empty reads 待审核, any other value 已审核.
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
    // The dialog lives on the stack, so it and its approval data are gone once runModal returns.
    TFormGSP_Customer dialog(this, code);
    ui::runModal(dialog);
}

} // namespace lumora::gsp
