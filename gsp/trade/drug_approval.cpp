/*
 * Defines the first-time drug approval and adds what the shared approval dialog lacks for drugs:
 * finding a drug, prefilling a new approval, and keeping the drug's indication in step with its
 * side table YP_FB. DrugApprovalDef supplies the data for both the dialog and its list. The
 * indication travels both ways: fillNewApproval copies YT into the approval's ZD2, and
 * writeSideRows copies ZD2 back. The side row goes through m_side in the order open, write,
 * commit, close, with m_sideWritten recording whether there is anything to commit.
 */
#include "gsp/trade/drug_approval.h"

#include "core/lists/typed_lookups.h"
#include "core/pickers/drug_pickers.h"
#include "core/session/data_module.h"
#include "platform/db/connection.h"
#include "platform/ui/messages.h"

namespace lumora::gsp {

namespace {

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// Returns a new definition on each call, so the dialog and the list own separate copies.
ApprovalDef DrugApprovalDef()
{
    ApprovalDef d;
    d.className = QStringLiteral("FormGSP_FirstMedicine");
    d.caption = u("首营品种审批表");
    d.table = QStringLiteral("GSP_FirstMedicine");
    d.keyColumn = QStringLiteral("YPBM");
    d.keyLabel = u("药品编码");
    d.keyLength = 20;
    d.masterTable = QStringLiteral("BM_YP");
    d.masterKey = QStringLiteral("BM");
    // The fields prepared here need more than a name and a caption: a fixed choice list, a
    // category kind or the read-only mark. They are copied into d.fields below, so a setting made
    // on them after that point would have no effect.
    ApprovalField category = MasterField("LB", "药品类别");
    category.readOnly = true;
    ApprovalField storage = MasterField("CCTJ", "储存条件");
    storage.items = {u("常温"), u("阴凉"), u("冷藏"), u("冷冻")};
    ApprovalField scope = MasterField("JYFL", "经营范围分类");
    scope.categoryKind = u("经营范围分类");
    ApprovalField special = MasterField("TSFL", "特殊药品分类");
    special.categoryKind = u("特殊药品分类");
    ApprovalField import = OwnField("ZD15", "进口药品批文类型");
    import.items = {u("进口药品注册"), u("进口药品批件"), u("进口药品检验报告")};
    d.fields = {
        MasterField("MC", "药品名称"),   MasterField("TYMC", "通用名称"),    MasterField("JXMC", "剂型"),
        MasterField("GG", "规格"),       MasterField("CDMC", "产地"),        MasterField("SCCJ", "生产企业"),
        MasterField("YXQX", "有效期"),   MasterField("PZWH", "批准文号"),    MasterField("JLDW", "计量单位"),
        MasterField("SSXK", "上市许可持有人"), storage,                 MasterField("ZCZH", "注册证号"),
        MasterField("PWXQ", "批文效期"), MasterField("JJ", "出厂价"),        MasterField("LSJ", "零售价"),
        MasterField("PFJ", "批发价"),    scope,                         special,
        category,                   OwnField("ZD1", "GMP证书号"),       OwnField("ZD3", "品种类别"),
        OwnField("ZD4", "供货联系人"),   OwnField("ZD5", "电话"),            OwnField("ZD6", "传真"),
        OwnField("ZD7", "邮箱"),         OwnField("ZD8", "质量状况"),        OwnField("ZD9", "质量标准"),
        OwnField("ZD11", "装箱规格"),    import,                        OwnField("ZD2", "适用症", true),
        OwnField("ZD10", "备注", true),
    };
    d.enterpriseType = false;
    d.officialPictures = u("批文图片");
    using C = ApprovalCheck;
    // The captions belong to the checks alone and may differ from those of the fields: SCCJ is
    // 生产企业 in the form but 生产单位 here.
    d.checks = {
        {C::Filled, QStringLiteral("MC"), u("药品名称")},   {C::Filled, QStringLiteral("GG"), u("规格    ")},
        {C::Filled, QStringLiteral("SCCJ"), u("生产单位")}, {C::Filled, QStringLiteral("CCTJ"), u("储存条件")},
        {C::Filled, QStringLiteral("PZWH"), u("批准文号")}, {C::Filled, QStringLiteral("ZCZH"), u("注册证号")},
        {C::Date, QStringLiteral("PWXQ"), u("批文效期")},   {C::Filled, QStringLiteral("JYFL"), u("经营范围")},
        {C::Filled, QStringLiteral("ZD1"), u("GMP证书号")}, {C::Filled, QStringLiteral("ZD8"), u("质量情况")},
        {C::Filled, QStringLiteral("ZD9"), u("质量标准")},
    };
    d.roles = {u("采购员"), u("质管员"), u("负责人")};
    d.posts = {u("采购岗"), u("质管岗"), u("负责人")};
    // Two captions for each stage, opinion then signer, in the order of roles and posts.
    d.auditCaptions = {u("采购员意见"), u("采购员"), u("质管员意见"), u("质管员"), u("质量负责人意见"), u("质量负责人")};
    d.defaultOpinion = u("经审核符合规定，可以列为合格经营品种");
    d.rightKind = QStringLiteral("SYPZSPB");
    d.prints = {{QStringLiteral("SYPZSPB"), u("打印报表"), u("设计格式")}};
    d.masterPrintName = QStringLiteral("SQL_YP");
    d.templatesAtOpening = true;
    d.notFoundMessage = u("无符合条件的药品！");
    // emptyCodeMessage stays empty: a save without a drug does nothing, silently.

    ApprovalListDef &l = d.list;
    l.formName = QStringLiteral("FormGSP_FirstMedicine_List");
    l.caption = u("首营品种审批记录");
    // Drug columns are renamed to YPBM, YPMC and YPGG, and filterColumns and columns use these
    // result names, while joins, sort and the auditor and category columns use the table aliases Y
    // and F. Changing an alias means changing both sides.
    l.select = u("select Y.BM as YPBM,Y.MC as YPMC,Y.TYMC,Y.GG as YPGG,Y.JXMC,Y.CDMC,Y.SCCJ,Y.PZWH,Y.JLDW,"
                 "F.QZ1,F.QZ2,F.QZ3,F.QZ4,F.QZ5,Y.JP,F.SHR,"
                 "case when F.SHR is null or F.SHR='' then '待审核' else '已审核' end as SHMC "
                 "from GSP_FirstMedicine F,BM_YP Y");
    l.joins = QStringLiteral("F.YPBM=Y.BM");
    l.auditorColumn = QStringLiteral("F.SHR");
    l.categoryColumn = QStringLiteral("Y.LB");
    l.sort = QStringLiteral("order by Y.BM");
    l.treeRoot = u("药品类别");
    l.codeTable = QStringLiteral("BM_YPLB");
    l.filterColumns = {QStringLiteral("YPMC"), QStringLiteral("TYMC"), QStringLiteral("YPGG"), QStringLiteral("JXMC"),
                       QStringLiteral("SCCJ"), QStringLiteral("PZWH"), QStringLiteral("JP")};
    l.columns = {
        forms::LiteralColumn("YPBM", "药品编码"),   forms::LiteralColumn("YPMC", "药品名称"),
        forms::LiteralColumn("TYMC", "通用名称"),   forms::LiteralColumn("YPGG", "规格"),
        forms::LiteralColumn("JXMC", "剂型"),       forms::LiteralColumn("CDMC", "产地"),
        forms::LiteralColumn("SCCJ", "生产厂家"),   forms::LiteralColumn("PZWH", "批准文号"),
        forms::LiteralColumn("JLDW", "单位"),       forms::LiteralColumn("QZ1", "签字|采购员"),
        forms::LiteralColumn("QZ2", "签字|质管员"), forms::LiteralColumn("QZ3", "签字|质量负责人"),
        forms::LiteralColumn("SHR", "审核人"),      forms::LiteralColumn("SHMC", "审核状态"),
        forms::LiteralColumn("JP", ""),
    };
    return d;
}

// m_side has to be configured before start, which may already load a drug. Calling start from this
// constructor and not from the base's also lets virtual calls made inside it reach the overrides
// of this class.
TFormGSP_FirstMedicine::TFormGSP_FirstMedicine(QWidget *owner, const QString &code)
    : TFormGSP_Approval(owner, DrugApprovalDef()), m_side(&core::MainDb())
{
    m_side.SetCachedUpdates(true);
    m_side.SetCheckReadValues(true);
    start(code);
}

TFormGSP_FirstMedicine::~TFormGSP_FirstMedicine() = default;

// Typed text is matched against code, barcode, initials, name and approval number; otherwise the
// text is taken as an exact BM. The picker appears only for two or more rows. No match also
// returns true, so the caller has to look at found itself to tell that case.
bool TFormGSP_FirstMedicine::findRows(db::Dataset &found, const QString &text, bool typed)
{
    if (typed) {
        const core::SqlCondition q = core::TypedDrugQuery(
            core::MainDb().dialect(), text,
            core::TypedCode | core::TypedBarcode | core::TypedInitials | core::TypedName | core::TypedApproval, false);
        found.SetSQL(q.sql);
        found.SetParams(q.params);
    } else {
        found.SetSQL(QStringLiteral("select * from BM_YP where BM=?"));
        found.SetParams({text});
    }
    found.Open();
    if (found.RecordCount() > 1)
        return !core::PickDrugRow(found);
    return true;
}

bool TFormGSP_FirstMedicine::choose(QString &code)
{
    // No supplier, single choice.
    QStringList list{QString(), QStringLiteral("0")};
    if (!core::ChooseDrugs(list) || list.isEmpty())
        return false;
    code = list.first();
    return true;
}

// Expects YPBM to be set in the approval already, as the indication is looked up by it. The
// category name for ZD3 comes from the drug's LB, so the master row has to be loaded as well.
void TFormGSP_FirstMedicine::fillNewApproval()
{
    db::Connection &db = core::MainDb();
    const QString code = Approval().FieldByName(QStringLiteral("YPBM")).AsString();
    Approval().FieldByName(QStringLiteral("ZD2"))
        .SetAsString(db.scalar(QStringLiteral("select YT from YP_FB where YPBM=?"), {code}).toString());
    // An empty master has no current row to read LB from, hence the test first.
    const QString category = Master().IsEmpty() ? QString() : Master().FieldByName(QStringLiteral("LB")).AsString();
    Approval().FieldByName(QStringLiteral("ZD3"))
        .SetAsString(db.scalar(QStringLiteral("select MC from BM_YPLB where BM=?"), {category}).toString());
}

// Leaves m_side with a row for the drug in either case: the stored one, or an appended one
// carrying only its key. The appended row is not posted here, so opening a drug and leaving it
// creates nothing in YP_FB.
void TFormGSP_FirstMedicine::openSideRows(const QString &code)
{
    m_side.Close();
    m_side.SetSQL(QStringLiteral("select * from YP_FB where YPBM=?"));
    m_side.SetParams({code});
    m_side.Open();
    if (m_side.IsEmpty()) {
        m_side.Append();
        m_side.FieldByName(QStringLiteral("YPBM")).SetAsString(code);
    }
    // A flag left from the previous drug would let commitSideRows commit for a row that was never
    // written.
    m_sideWritten = false;
}

void TFormGSP_FirstMedicine::closeSideRows()
{
    m_side.Close();
    m_sideWritten = false;
}

void TFormGSP_FirstMedicine::writeSideRows()
{
    // The indication goes back to the drug only when there is one; a new side row is made then too.
    m_sideWritten = false;
    // Covers a save made while no side row is open.
    if (!m_side.Active() || m_side.IsEmpty())
        return;
    const QString indication = Approval().FieldByName(QStringLiteral("ZD2")).AsString();
    if (indication.isEmpty())
        return;
    db::Field &use = m_side.FieldByName(QStringLiteral("YT"));
    // Assigning only a changed value keeps an unchanged row out of edit mode, so no needless
    // update is queued.
    if (use.AsString() != indication)
        use.SetAsString(indication);
    // Any state but Browse means a pending edit or the row appended by openSideRows; it has to be
    // posted before ApplyUpdates can send it.
    if (m_side.State() != db::DatasetState::Browse)
        m_side.Post();
    m_side.ApplyUpdates(false);
    // Set last, so an exception from Post or ApplyUpdates leaves it false and commitSideRows then
    // skips the commit.
    m_sideWritten = true;
}

// Kept apart from the write so that the cached changes are settled in a step of their own.
// Clearing the flag makes a second call harmless.
void TFormGSP_FirstMedicine::commitSideRows()
{
    if (m_sideWritten)
        m_side.CommitUpdates();
    m_sideWritten = false;
}

QVariantMap TFormGSP_FirstMedicine::printVariables()
{
    // Printing without an open approval row still supplies SHRQ, as empty text, so the variable is
    // defined for the template in both cases.
    const bool row = Approval().Active() && !Approval().IsEmpty();
    return {{QStringLiteral("SHRQ"), row ? Approval().FieldByName(QStringLiteral("SHRQ")).AsString() : QString()}};
}

TFormGSP_FirstMedicine_List::TFormGSP_FirstMedicine_List(QWidget *owner)
    : TFormGSP_ApprovalList(owner, DrugApprovalDef())
{
}

// Builds the dialog for this code on the stack and destroys it when the modal run ends, closing
// its side dataset with it.
void TFormGSP_FirstMedicine_List::runEntry(const QString &code)
{
    TFormGSP_FirstMedicine dialog(this, code);
    ui::runModal(dialog);
}

} // namespace lumora::gsp
