/*
 * Defines the read-only record lists for purchases, acceptance, sales and re-checks, and the
 * windows that add controls to some of them. TradeRecordList() turns a command into a RegisterDef:
 * a builder starts from Base(), sets its statement and columns, and may wrap the adjust function
 * that later alters the ListWindowDef. TradeRecordWindow passes the result to RegisterWindow. The
 * prescription and re-check windows override the search: they first write their controls into
 * named arguments, on which filters or the choice of statement depend, and then run the inherited
 * search.
 */
#include "gsp/trade/record_lists.h"

#include "admin/opener.h"
#include "core/dm.h"
#include "core/pickers/drug_pickers.h"
#include "core/session/messages.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "purchasing/arrival/check_pictures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <stdexcept>

namespace lumora::gsp {

using namespace core;

namespace {

const QString kPrompt = QStringLiteral("提示：");
const QString kDay = QStringLiteral("yyyy-mm-dd");
// In this format mm is the month, so the minutes are written nn.
const QString kMoment = QStringLiteral("yyyy-mm-dd hh:nn:ss");
const QString kFigure = QStringLiteral("0.00");
// The re-check list's switch: which of its two statements runs.
const QString kSales = QStringLiteral("sales");
const QString kTransfers = QStringLiteral("transfers");

// "RQ=购进日期" a column, "SSXK~上市许可持有人" one captioned but hidden at first, "YPBM" one
// fetched and never shown; separated by ",". Dates, moments and figures by their fields.
QList<forms::ListColumn> Columns(const char *layout, bool moments = false)
{
    // The type follows from the field name alone, so a name in these sets has to mean the same
    // kind of value in all lists that use it. A select can rename a column to get the wanted
    // format.
    static const QSet<QString> dates{QStringLiteral("RQ"),   QStringLiteral("YSRQ"), QStringLiteral("DHRQ"),
                                     QStringLiteral("SCRQ"), QStringLiteral("YXQZ"), QStringLiteral("FHRQ")};
    static const QSet<QString> times{QStringLiteral("QYSJ"), QStringLiteral("DHSJ")};
    static const QSet<QString> figures{QStringLiteral("SL"),   QStringLiteral("DJ"),   QStringLiteral("JE"),
                                       QStringLiteral("HGSL"), QStringLiteral("DHSL"), QStringLiteral("QYWD"),
                                       QStringLiteral("DHWD"), QStringLiteral("YJS")};
    QList<forms::ListColumn> out;
    for (const QString &item : QString::fromUtf8(layout).split(QLatin1Char(','))) {
        // Finds the first "=" or "~", or -1 without one. "SSXK~上市许可持有人" gives 4: field SSXK, the
        // rest as caption, hidden and output both true. "YPBM" gives -1: the whole item is the
        // field, the caption is empty and output is false.
        const qsizetype at = item.indexOf(QRegularExpression(QStringLiteral("[=~]")));
        forms::ListColumn c;
        c.field = at < 0 ? item : item.left(at);
        c.caption = at < 0 ? QString() : item.mid(at + 1);
        c.hidden = at >= 0 && item[at] == QLatin1Char('~');
        c.output = at >= 0;
        // QYSJ and DHSJ show their time in every list, RQ and FHRQ only when the caller passes
        // moments. Without it, RQ falls through to the dates set and shows the day.
        const bool moment = times.contains(c.field) || (moments && (c.field == QLatin1String("RQ") || c.field == QLatin1String("FHRQ")));
        if (moment || dates.contains(c.field)) {
            c.type = db::FieldType::DateTime;
            c.format = moment ? kMoment : kDay;
        } else if (figures.contains(c.field)) {
            c.type = db::FieldType::Float;
            c.format = kFigure;
        }
        out << c;
    }
    return out;
}

// The rows of audited documents only, never of a hidden drug (whoever asks).
QList<forms::ListFilter> AuditedVisible(bool drugs = true)
{
    // The test for null is needed because in SQL a null BJ does not satisfy BJ<>? and its drug
    // would drop out. Pass false for a statement without the alias Y, which the first filter
    // names.
    QList<forms::ListFilter> f;
    if (drugs)
        f << forms::ListFilter::fixed(QStringLiteral("(Y.BJ is null or Y.BJ<>?)"), {QStringLiteral("*")});
    f << forms::ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")});
    return f;
}

// The acceptance attribute of the drug: a "like" (with its "%") or the exact attribute.
forms::ListFilter Category(const char *attribute)
{
    // "%药品%" contains a percent sign and is compared with like, so it finds attributes that
    // contain 药品; "中药材" has none and must match exactly. The statement must give BM_YP the alias
    // Y.
    const QString value = QString::fromUtf8(attribute);
    return forms::ListFilter::fixed(value.contains(QLatin1Char('%')) ? QStringLiteral("Y.YSSX like ?") : QStringLiteral("Y.YSSX=?"),
                                    {value});
}

// What the record lists share: read only, audited lines in date, number and line order, the
// clinics in the department list, the column titles not sorting.
RegisterDef Base(const char *command, const char *caption, const char *printName, const char *tables,
                 const QString &documentKind)
{
    // The command becomes part of the form name: "YPCGJL" gives TFormGSP_YPCGJL_List. Period,
    // department, joins, sort and filters are written for the aliases Z, M and Y, so the tables
    // passed in must use them; a builder with other tables, such as Prescriptions(), has to
    // replace these parts.
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_%1_List").arg(QLatin1String(command));
    r.caption = QString::fromUtf8(caption);
    r.keyType = db::FieldType::String;
    r.dateColumn = QStringLiteral("RQ");
    r.periodColumn = QStringLiteral("Z.RQ");
    r.departmentColumn = QStringLiteral("Z.BMBM");
    r.conditionCode = QStringLiteral("GSP_YP");
    r.printName = QLatin1String(printName);
    r.costColumns = QStringLiteral("[DJ][JE]");
    r.sort = QStringLiteral("order by Z.RQ,Z.ID,M.XH");
    r.doubleClickEdits = false;
    r.joins = QStringLiteral("Z.ID=M.ID and M.YPBM=Y.BM");
    r.filters = AuditedVisible();
    // The list's tables as its statement names them (a read-only list writes none).
    r.table = QLatin1String(tables);
    // The function runs after Base() has returned, hence the captures by value. Builders that need
    // more must call this one from their own, or its settings are lost. With an empty document
    // kind no drill-down is set here, and TransferAcceptances() and Rechecks() supply theirs.
    r.adjust = [documentKind](forms::ListWindowDef &d) {
        d.department.noClinics = false;
        d.sortByTitle = false;
        if (!documentKind.isEmpty())
            d.drillDown = [documentKind](forms::ListWindow &w) {
                // Reads ID from the current row, so the statement has to return that column;
                // Select() puts it in front.
                admin::OpenDocumentForm(&w, documentKind, w.Rows().FieldByName(QStringLiteral("ID")).AsString());
            };
    };
    return r;
}

// Needs r.table, so Base() must have run before. The columns are passed without Z.ID, which is
// added here.
void Select(RegisterDef &r, const char *columns)
{
    r.select = QStringLiteral("select Z.ID,") + QLatin1String(columns) + QStringLiteral(" from ") + r.table;
}

void AddVariables(RegisterDef &r, bool title)
{
    if (!title)
        return;
    // A copy for the lambda to keep, because r belongs to the caller and may be gone when the
    // variables are asked for.
    const QString caption = r.caption;
    r.variables = [caption](forms::ListWindow &) { return QVariantMap{{QStringLiteral("标题"), caption}}; };
}

// The datetime registers: the whole days of the period, the times shown with it.
void WithMoments(RegisterDef &r)
{
    // Keeps the former function and calls it first. Plain replacement would lose the drill-down
    // and the department and sorting settings made in Base().
    const auto own = r.adjust;
    r.adjust = [own](forms::ListWindowDef &d) {
        own(d);
        d.print.periodTimes = true;
    };
}

// ---- purchase side ---------------------------------------------------------------------------

const char *const kOrderColumns = "RQ=购进日期,YPBM,YPMC=药品名称,TYMC=通用名称,YPGG=规格,JXMC=剂型,CDMC=产地,SCCJ=生产厂家,"
                                  "ZCSB=注册商标,PZWH=批准文号,SSXK~上市许可持有人,JLDW=单位,SL=数量,DJ=单价,JE=金额,"
                                  "DWMC=供货商,JBRMC=采购人";

// Shared by the three purchase lists, which differ in names and drug attribute. The layout goes by
// field name and not by position: the statement has CDMC before JXMC, the layout the other way
// round.
RegisterDef PurchaseOrders(const char *command, const char *caption, const char *printName, const char *attribute)
{
    RegisterDef r = Base(command, caption, printName, "DHD_ZB Z,DHD_MX M,BM_YP Y", QStringLiteral("DHD_ZB"));
    Select(r, "Z.BMBM,Z.RQ,M.YPBM,M.YPMC,Y.TYMC,M.YPGG,M.CDMC,M.JXMC,M.SCCJ,Y.PZWH,Y.SSXK,Y.ZCSB,M.JLDW,M.SL,M.DJ,M.JE,"
              "Z.DWMC,Z.JBRMC");
    r.filters.prepend(Category(attribute));
    r.columns = Columns(kOrderColumns);
    return r;
}

RegisterDef Arrivals()
{
    RegisterDef r = Base("LLYPDHJL", "药品到货记录", "LLYPDHJL", "SHD_ZB Z,SHD_MX M,BM_YP Y", QStringLiteral("SHD_ZB"));
    // The aliases tie the statement to the layout and to the formats in Columns(): as DHRQ the
    // date shows as a day, as DHSL the quantity gets two decimals. QYSJ and DHSJ show date and
    // time.
    Select(r, "Z.BMBM,Z.RQ as DHRQ,M.YPBM,M.YPMC,Y.TYMC,M.YPGG,M.JXMC,Y.SCCJ,Y.PZWH,Y.SSXK,Z.DWMC,Y.JLDW,M.SCPH,M.YXQZ,"
              "M.SL as DHSL,Z.QYSJ,Z.FHDD,Z.DHSJ,M.QYWD,M.DHWD,Z.YSDW,Z.YSGJ,Z.JBRMC");
    r.dateLabel = QStringLiteral("收货日期：");
    r.columns = Columns("DHRQ=到货日期,YPBM~药品编码,YPMC=药品名称,TYMC=通用名称,YPGG=规格,JXMC=剂型,SCCJ=生产厂家,"
                        "PZWH=批准文号,SSXK~上市许可持有人,DWMC=供货商,JLDW=单位,SCPH=产品批号,YXQZ=有效期,DHSL=到货数量,"
                        "QYSJ=启运时间,DHSJ=到货时间,FHDD=发货地点,QYWD=起运温度,DHWD=到货温度,YSDW=运输单位,YSGJ=运输工具,"
                        "JBRMC=收货人");
    return r;
}

RegisterDef PurchaseReturns()
{
    RegisterDef r = Base("GJYPTCJL", "购进药品退出记录", "GJYPTCJL", "THD_ZB Z,THD_MX M,BM_YP Y", QStringLiteral("THD_ZB"));
    // ZCSB is returned as SB because the layout asks for it under that name; the two texts have to
    // be changed together.
    Select(r, "Z.BMBM,Z.RQ,M.YPBM,M.YPMC,Y.TYMC,M.YPGG,M.JXMC,Y.SCCJ,Y.PZWH,Y.SSXK,Y.ZCSB as SB,M.SCPH,M.YXQZ,Y.JLDW,M.SL,"
              "M.DJ,M.JE,Z.DWMC,Z.JBRMC,Z.SHR");
    r.columns = Columns("RQ=退出日期,YPBM,YPMC=药品名称,TYMC=通用名称,YPGG=规格,JXMC=剂型,SCCJ=生产厂家,SB=注册商标,"
                        "PZWH=批准文号,SSXK~上市许可持有人,SCPH=产品批号,YXQZ=有效期,JLDW=单位,SL=数量,DJ=单价,JE=金额,"
                        "DWMC=供货商,JBRMC=经办人,SHR=复核人");
    return r;
}

// ---- acceptance ------------------------------------------------------------------------------

const char *const kAcceptanceFirst = "Z.BMBM,Z.RQ as YSRQ,M.YPBM,M.YPMC,Y.TYMC,M.YPGG,M.JXMC,M.CDMC,M.SCCJ,Y.PZWH,Y.SSXK,Z.DWMC,";

// The findings flag switches the statement and the layout together: with it, both contain the CY_
// columns and ZLZK, without it, neither does. A column added to one variant has to go into both of
// its texts. The command also serves as print name.
RegisterDef Acceptances(const char *command, const char *caption, const char *attribute, bool findings)
{
    RegisterDef r = Base(command, caption, command, "YSD_ZB Z,YSD_MX M,BM_YP Y", QStringLiteral("YSD_ZB"));
    // The temporary byte array lives until the end of this statement, so the pointer from
    // constData() stays valid while Select() copies it into a QString.
    Select(r, QByteArray(kAcceptanceFirst)
                  .append(findings ? "M.SCPH,M.SCRQ,M.YXQZ,M.JLDW,M.DHRQ,M.SL,M.HGSL,M.DJ,M.JE,Y.CCTJ,M.CY_WG,M.CY_BZ,M.CY_BQ,"
                                     "M.CY_SMS,M.CY_HGZ,M.ZLZK,M.YSJL,Z.JBRMC"
                                   : "M.SCPH,M.SCRQ,M.YXQZ,M.JLDW,M.DHRQ,M.SL,M.HGSL,M.DJ,M.JE,Y.CCTJ,M.YSJL,Z.JBRMC")
                  .constData());
    r.filters.prepend(Category(attribute));
    r.columns = findings ? Columns("YSRQ=验收日期,YPBM,YPMC=药品名称,TYMC=通用名称,YPGG=规格,JXMC=剂型,CDMC=产地,SCCJ=生产厂家,"
                                   "DWMC=供货商,PZWH=批准文号,SSXK~上市许可持有人,SCPH=产品批号,SCRQ=生产日期,YXQZ=有效期,"
                                   "JLDW=单位,DHRQ=到货日期,SL=到货数量,HGSL=验收合格数量,DJ=购进价格,CCTJ=存储条件,CY_WG=外观,"
                                   "CY_BZ=包装,CY_BQ=标签,CY_SMS=说明书,CY_HGZ=合格证,ZLZK=质量状况,YSJL=验收结论,JBRMC=验收人")
                         : Columns("YSRQ=验收日期,YPBM,YPMC=药品名称,TYMC=通用名称,YPGG=规格,JXMC=剂型,CDMC=产地,SCCJ=生产厂家,"
                                   "DWMC=供货商,PZWH=批准文号,SSXK~上市许可持有人,CCTJ=存储条件,SCPH=产品批号,SCRQ=生产日期,"
                                   "YXQZ=有效期,JLDW=单位,DHRQ=到货日期,SL=到货数量,HGSL=验收合格数量,DJ=购进价格,YSJL=验收结论,"
                                   "JBRMC=验收人");
    AddVariables(r, true);
    return r;
}

RegisterDef DeviceAcceptances()
{
    RegisterDef r = Base("GJQXYSJL", "购进医疗器械验收记录", "GJQXYSJL", "YSD_ZB Z,YSD_MX M,BM_YP Y", QStringLiteral("YSD_ZB"));
    Select(r, "Z.BMBM,Z.RQ as YSRQ,M.YPBM,M.YPMC,M.YPGG,Y.JLDW,M.HGSL as SL,Z.DWMC,Y.SCCJ,M.SCPH,M.YXQZ,Y.PZWH,Y.SSXK,"
              "Y.ZCZH,Y.ZCSB,Y.CPBZ,M.SCPH as MJPH,M.YSJL,Z.JBRMC as YSR");
    r.filters.prepend(Category("医疗器械"));
    // This statement returns neither DJ nor JE, so there are no cost columns to name. Its SL is
    // the accepted quantity, HGSL, under another name.
    r.costColumns.clear();
    r.columns = Columns("YSRQ=验收日期,YPBM,YPMC=产品名称,YPGG=型号规格,SCCJ=生产企业,PZWH=生产许可证,ZCZH=注册证号,"
                        "SSXK~上市许可持有人,ZCSB=注册商标,CPBZ=产品标准,DWMC=供货单位,SCPH=生产批号,YXQZ=有效期,MJPH=灭菌批号,"
                        "JLDW=单位,SL=验收合格数量,YSJL=验收结论,YSR=验收人");
    return r;
}

RegisterDef TransferAcceptances()
{
    RegisterDef r = Base("DBYPYSJL", "调拨药品验收记录", "DBYPYSJL", "DBD_ZB Z,DBD_MX M,BM_YP Y", {});
    // Written out because the department returned as BMBM is the receiving one, DRBMBM; the
    // department filter below is moved to the same column. SL also fills HGSL, and the conclusion
    // is a fixed text, so for these lines both come from the statement and not from stored
    // findings.
    r.select = QStringLiteral("select Z.ID,Z.DRBMBM as BMBM,Z.YSRQ,M.YPBM,M.YPMC,Y.TYMC,M.YPGG,M.JXMC,M.CDMC,M.SCCJ,Y.PZWH,"
                              "Y.SSXK,Z.DCBMMC,M.SCPH,M.SCRQ,M.YXQZ,Y.JLDW,Z.RQ as DHRQ,M.SL,M.SL as HGSL,M.DJ,M.JE,Y.CCTJ,"
                              "'合格' as YSJL,Z.YSR as JBRMC from ")
               + r.table;
    r.departmentColumn = QStringLiteral("Z.DRBMBM");
    r.columns = Columns("ID=验收单号,YSRQ=验收日期,YPBM,YPMC=药品名称,TYMC=通用名称,YPGG=规格,JXMC=剂型,CDMC=产地,SCCJ=生产厂家,"
                        "PZWH=批准文号,SSXK~上市许可持有人,CCTJ=存储条件,SCPH=产品批号,SCRQ=生产日期,YXQZ=有效期,JLDW=单位,"
                        "DHRQ=到货日期,SL=到货数量,HGSL=验收合格数量,DJ=单价,YSJL=验收结论,DCBMMC=调出部门,JBRMC=验收人");
    const auto own = r.adjust;
    // Base() was given no document kind, so a double click opens the acceptance pictures for the
    // row's drug and batch. YPBM must therefore stay in the statement although the layout gives it
    // no caption.
    r.adjust = [own](forms::ListWindowDef &d) {
        own(d);
        d.drillDown = [](forms::ListWindow &w) {
            purchasing::ShowBatchAcceptancePictures(&w, w.Rows().FieldByName(QStringLiteral("YPBM")).AsString(),
                                                    w.Rows().FieldByName(QStringLiteral("SCPH")).AsString());
        };
    };
    return r;
}

// ---- sales side ------------------------------------------------------------------------------

RegisterDef Sales()
{
    RegisterDef r = Base("YPXSJL", "药品销售记录", "YPXSJL", "XSD_ZB Z,XSD_MX M,BM_YP Y", QStringLiteral("XSD_ZB"));
    Select(r, "Z.BMBM,Z.RQ,M.YPBM,M.YPMC,Y.TYMC,M.YPGG,M.JXMC,Y.SCCJ,Y.PZWH,Y.SSXK,Y.ZCSB as SB,M.SCPH,M.YXQZ,Y.JLDW,M.SL,"
              "M.DJ,M.JE,Z.DWMC,Z.JBRMC");
    // The last argument makes RQ show its time, and WithMoments() below sets the matching switch
    // for the printed period; the two belong together.
    r.columns = Columns("RQ=销售日期,YPBM,YPMC=药品名称,TYMC=通用名称,YPGG=规格,JXMC=剂型,SCCJ=生产厂家,SB=注册商标,PZWH=批准文号,"
                        "SSXK~上市许可持有人,SCPH=产品批号,YXQZ=有效期,JLDW=单位,SL=数量,DJ=单价,JE=金额,DWMC=客户,JBRMC=经办人",
                        true);
    WithMoments(r);
    return r;
}

RegisterDef SalesReturns()
{
    RegisterDef r = Base("XSTHJL", "销售退回记录", "XSTHJL", "XTD_ZB Z,XTD_MX M,BM_YP Y", QStringLiteral("XTD_ZB"));
    Select(r, "Z.BMBM,Z.RQ,M.YPBM,M.YPMC,Y.TYMC,M.YPGG,M.JXMC,Y.SCCJ,Y.PZWH,Y.SSXK,Y.ZCSB as SB,M.SCPH,M.YXQZ,Y.JLDW,M.SL,"
              "M.DJ,M.JE,Z.DWMC");
    // As in Sales(), the time of RQ goes with the call of WithMoments().
    r.columns = Columns("RQ=退回日期,YPBM,YPMC=药品名称,TYMC=通用名称,YPGG=规格,JXMC=剂型,SCCJ=生产厂家,SB=注册商标,PZWH=批准文号,"
                        "SSXK~上市许可持有人,SCPH=产品批号,YXQZ=有效期,JLDW=单位,SL=数量,DJ=单价,JE=金额,DWMC=退货单位",
                        true);
    WithMoments(r);
    return r;
}

// The prescription list's own filters bind these arguments (empty: no filter).
const QString kPrescriber = QStringLiteral("cfys"), kPharmacist = QStringLiteral("sfys"), kDispenser = QStringLiteral("tpry"),
              kDrug = QStringLiteral("drug"), kNumber = QStringLiteral("number"), kPatient = QStringLiteral("patient"),
              kAddress = QStringLiteral("address"), kTelephone = QStringLiteral("telephone");

// One row stands for a sale with its prescription, not for a drug line: the tables are XSD_ZB and
// CFD_ZB, without the aliases M and Y. That is why the joins, sort and filters from Base() are
// replaced. The filters read the arguments that TFormGSP_CFYXSJL_List::tbHZClick() sets before the
// search.
RegisterDef Prescriptions()
{
    RegisterDef r = Base("CFYXSJL", "处方药销售记录", "CFYXSJL", "XSD_ZB Z,CFD_ZB C", QStringLiteral("XSD_ZB"));
    Select(r, "Z.BMBM,Z.RQ,C.XM,C.XB,C.NL,C.DZ,C.DH,C.SFZH,C.CFYS,Z.NR,Z.YJS,C.SFYS,C.TPRY,C.CFLY,C.BZ,Z.SHR");
    r.joins = QStringLiteral("Z.ID_CFD=C.ID");
    r.conditionCode.clear();
    r.costColumns.clear();
    r.sort = QStringLiteral("order by Z.RQ,C.ID");
    const db::Dialect &dialect = MainDb().dialect();
    // Replaces the list from Base(), whose filter on hidden drugs names Y; the audit filter is
    // added again below without it. The drug is tested by a subquery instead of a join, so a sale
    // with two lines of that drug still appears once.
    r.filters = {forms::ListFilter::bound(QStringLiteral("C.CFYS=?"), kPrescriber),
                 forms::ListFilter::bound(QStringLiteral("C.SFYS=?"), kPharmacist),
                 forms::ListFilter::bound(QStringLiteral("C.TPRY=?"), kDispenser),
                 forms::ListFilter::bound(QStringLiteral("Z.ID in (select ID from XSD_MX where YPBM=?)"), kDrug),
                 forms::ListFilter::bound(QStringLiteral("C.ID=?"), kNumber),
                 forms::ListFilter::bound(dialect.likeTest(QStringLiteral("C.XM")), kPatient),
                 forms::ListFilter::bound(dialect.likeTest(QStringLiteral("C.DZ")), kAddress),
                 forms::ListFilter::bound(dialect.likeTest(QStringLiteral("C.DH")), kTelephone)};
    r.filters << AuditedVisible(false);
    r.columns = Columns("RQ=日期,CFLY=处方来源,XM=患者姓名,XB=性别,NL=年龄,DZ=住址,DH=电话,SFZH=身份证号,CFYS~处方医师,"
                        "NR=处方内容,YJS=金额,SFYS~审方药师,TPRY=调配人员,SHR=核对人,BZ=备注",
                        true);
    // These are positions in the layout above, counted from 0 and including hidden columns: 0 is
    // RQ, and 10 is YJS, after CFLY, XM, XB, NL, DZ, DH, SFZH, CFYS and NR. A column inserted
    // before YJS moves the sum to another column unless the index is changed too.
    r.columns[0].total = forms::ListTotal::Caption;
    r.columns[10].total = forms::ListTotal::Sum;
    // Finds the combos by object name, so these names must equal the ones set in the window's
    // constructor. A combo that is not there is passed over, which lets a plain TradeRecordWindow
    // show this list too.
    r.variables = [](forms::ListWindow &w) {
        QVariantMap values;
        for (const auto &[name, caption] : {std::pair{"ComboBox_CFYS", "处方医师"}, std::pair{"ComboBox_SFYS", "审方药师"},
                                            std::pair{"ComboBox_TPRY", "调配人员"}})
            if (auto *combo = w.findChild<QComboBox *>(QLatin1String(name)))
                values.insert(QString::fromUtf8(caption), combo->currentText());
        return values;
    };
    const auto own = r.adjust;
    // Sets the period switch directly, so WithMoments() is not called in addition; the totals row
    // goes with the two column totals chosen above.
    r.adjust = [own](forms::ListWindowDef &d) {
        own(d);
        d.print.periodTimes = true;
        d.layoutName.clear();
        d.totals = forms::TotalRow::Footer;
        d.totalCaption = QStringLiteral("合计");
    };
    return r;
}

// One list over two sources, sales and transfer documents. Both statements have to return the same
// field names, because they share one set of columns.
RegisterDef Rechecks()
{
    RegisterDef r = Base("YPCKFHJL", "药品出库复核记录", "YPCKFHJL", "XSD_ZB Z,XSD_MX M,BM_YP Y", {});
    Select(r, "Z.BMBM,Z.RQ,M.FHRQ,Z.DWMC,M.YPBM,M.YPMC,Y.TYMC,M.YPGG,M.JXMC,Y.SCCJ,Y.PZWH,Y.SSXK,M.SCPH,M.YXQZ,Y.JLDW,M.SL,"
              "M.DJ,M.JE,M.BZQK,M.ZLZK,Z.JBRMC,Z.SHR");
    // The period goes by the re-check date of the line, while the sort from Base() stays on Z.RQ.
    r.periodColumn = QStringLiteral("M.FHRQ");
    r.dateLabel = QStringLiteral("复核日期：");
    r.columns = Columns("ID,YPBM,RQ=出库日期,FHRQ=复核日期,YPMC=药品名称,TYMC~通用名称,YPGG=规格,JXMC=剂型,SCCJ=生产厂家,"
                        "SSXK~上市许可持有人,SCPH=产品批号,YXQZ=有效期,JLDW=单位,SL=数量,DJ=单价,JE=金额,BZQK=包装,"
                        "ZLZK=质量状况,DWMC=购货单位,JBRMC=经办人,SHR=复核人",
                        true);
    WithMoments(r);
    const auto own = r.adjust;
    r.adjust = [own](forms::ListWindowDef &d) {
        own(d);
        // The query already made from the statement, joins and filters above. Limiting it to
        // kSales before it is copied means that the copy needs its own argument, set two lines
        // further on.
        forms::ListQuery &sales = d.queries.first();
        sales.whileArgument = kSales;
        // The copy keeps the joins, the order and the remaining filters, which works because the
        // transfer statement gives its tables the same aliases Z, M and Y.
        forms::ListQuery transfers = sales;
        transfers.whileArgument = kTransfers;
        // The receiving department as partner; a transfer leaves without findings of its own.
        transfers.select = QStringLiteral("select Z.ID,Z.DCBMBM as BMBM,Z.RQ,M.FHRQ,Z.DRBMMC as DWMC,M.YPBM,M.YPMC,Y.TYMC,M.YPGG,"
                                          "M.JXMC,Y.SCCJ,Y.PZWH,Y.SSXK,M.SCPH,M.YXQZ,Y.JLDW,M.SL,M.DJ,M.JE,'无异常' as BZQK,"
                                          "'合格' as ZLZK,Z.JBRMC,Z.SHR from DBD_ZB Z,DBD_MX M,BM_YP Y");
        // Replaces by position and relies on the department filter being the first. Transfers hold
        // the department in DCBMBM, so the condition on Z.BMBM must not be carried over.
        transfers.filters.first() = forms::ListFilter::prefix(QStringLiteral("Z.DCBMBM"), QStringLiteral("department"), true);
        // Appending may move the list's elements in memory and leave the reference sales dangling,
        // so it must not be used after this.
        d.queries << transfers;
        d.drillDown = [](forms::ListWindow &w) {
            // Goes by the argument of the last search and not by the check box, which may have
            // been clicked since; the document kind thus fits the rows on screen.
            admin::OpenDocumentForm(&w, w.Argument(kTransfers).isEmpty() ? QStringLiteral("XSD_ZB") : QStringLiteral("DBD_ZB"),
                                    w.Rows().FieldByName(QStringLiteral("ID")).AsString());
        };
    };
    return r;
}

} // namespace

// Compares the whole command, case included, and runs just the builder asked for. An unknown
// command throws, so no window comes up with an empty definition. A new list needs an entry here
// with the GSP_ prefix, which the name passed to the builder leaves out.
RegisterDef TradeRecordList(const QString &command)
{
    const QByteArray c = command.toLatin1();
    if (c == "GSP_YPCGJL")
        return PurchaseOrders("YPCGJL", "药品采购记录", "YPCGJL", "%药品%");
    if (c == "GSP_ZYCCGJL")
        return PurchaseOrders("ZYCCGJL", "中药材采购记录", "ZYCCGJL", "中药材");
    if (c == "GSP_ZYYPCGJL")
        return PurchaseOrders("ZYYPCGJL", "中药饮片采购记录", "ZYYPCGJL", "中药饮片");
    if (c == "GSP_LLYPDHJL")
        return Arrivals();
    if (c == "GSP_GJYPTCJL")
        return PurchaseReturns();
    if (c == "GSP_GJYPYSJL")
        return Acceptances("GJYPYSJL", "购进药品验收记录", "%药品%", true);
    if (c == "GSP_GJBJPYSJL")
        return Acceptances("GJBJPYSJL", "购进保健品验收记录", "%保健品%", false);
    if (c == "GSP_GJZYCYSJL")
        return Acceptances("GJZYCYSJL", "购进中药材验收记录", "中药材", false);
    if (c == "GSP_GJZYYPYSJL")
        return Acceptances("GJZYYPYSJL", "购进中药饮片验收记录", "中药饮片", false);
    if (c == "GSP_GJQXYSJL")
        return DeviceAcceptances();
    if (c == "GSP_DBYPYSJL")
        return TransferAcceptances();
    if (c == "GSP_YPXSJL")
        return Sales();
    if (c == "GSP_XSTHJL")
        return SalesReturns();
    if (c == "GSP_CFYXSJL")
        return Prescriptions();
    if (c == "GSP_YPCKFHJL")
        return Rechecks();
    throw std::invalid_argument("no such record list: " + c.toStdString());
}

TradeRecordWindow::TradeRecordWindow(QWidget *owner, const QString &command)
    : RegisterWindow(owner, TradeRecordList(command))
{
}

// ---- the transfers' acceptance -----------------------------------------------------------------

TFormGSP_DBYPYSJL_List::TFormGSP_DBYPYSJL_List(QWidget *owner) : TradeRecordWindow(owner, QStringLiteral("GSP_DBYPYSJL"))
{
    // This list filters by the receiving department, so the usual caption would mislead; a window
    // without the label is left as it is.
    if (DepartmentLabel())
        DepartmentLabel()->setText(QStringLiteral("调入部门："));
    Grid()->setToolTip(QStringLiteral("双击－查看检验报告图片"));
}

void TradeRecordWindow::DBGridEh1DblClick()
{
    // The list's drill-down, never an entry dialog.
    forms::ListWindow::DBGridEh1DblClick();
}

// ---- prescriptions ---------------------------------------------------------------------------

TFormGSP_CFYXSJL_List::TFormGSP_CFYXSJL_List(QWidget *owner) : TradeRecordWindow(owner, QStringLiteral("GSP_CFYXSJL"))
{
    ColumnsButton()->hide();
    auto *grid = new QGridLayout;
    TopRows()->addLayout(grid);
    // Editable, so a name outside the staff list can be searched for as well. The object names of
    // the three combos are also the keys by which the print variables in Prescriptions() find
    // them.
    const auto combo = [this](const char *name) {
        auto *box = new QComboBox(Panel());
        box->setObjectName(QLatin1String(name));
        box->setEditable(true);
        return box;
    };
    const auto edit = [this](const char *name) {
        auto *box = new QLineEdit(Panel());
        box->setObjectName(QLatin1String(name));
        return box;
    };
    ComboBox_CFYS = combo("ComboBox_CFYS");
    ComboBox_SFYS = combo("ComboBox_SFYS");
    ComboBox_TPRY = combo("ComboBox_TPRY");
    Edit_YPBM = edit("Edit_YPBM");
    Edit_BillNo = edit("Edit_BillNo");
    Edit_CustomerName = edit("Edit_CustomerName");
    Edit_Addr = edit("Edit_Addr");
    Edit_Tele = edit("Edit_Tele");
    btCode = new QPushButton(QStringLiteral("..."), Panel());
    btCode->setObjectName(QStringLiteral("btCode"));
    btCode->setAutoDefault(false);
    btCode->setMaximumWidth(30);
    stYPMC = new QLabel(Panel());
    stYPMC->setObjectName(QStringLiteral("stYPMC"));
    auto *drug = new QHBoxLayout;
    drug->addWidget(Edit_YPBM);
    drug->addWidget(btCode);
    drug->addWidget(stYPMC, 1);
    const auto label = [this](const char *text) { return new QLabel(QString::fromUtf8(text), Panel()); };
    grid->addWidget(label("处方医师："), 0, 0);
    grid->addWidget(ComboBox_CFYS, 0, 1);
    grid->addWidget(label("药品名称："), 0, 2);
    grid->addLayout(drug, 0, 3);
    grid->addWidget(label("审方药师："), 1, 0);
    grid->addWidget(ComboBox_SFYS, 1, 1);
    grid->addWidget(label("调配人员："), 1, 2);
    grid->addWidget(ComboBox_TPRY, 1, 3);
    grid->addWidget(label("处方单号："), 2, 0);
    grid->addWidget(Edit_BillNo, 2, 1);
    grid->addWidget(label("姓名："), 2, 2);
    grid->addWidget(Edit_CustomerName, 2, 3);
    grid->addWidget(label("地    址："), 3, 0);
    grid->addWidget(Edit_Addr, 3, 1);
    grid->addWidget(label("电    话："), 3, 2);
    grid->addWidget(Edit_Tele, 3, 3);
    if (DepartmentLabel())
        DepartmentLabel()->setText(QStringLiteral("部    门："));

    connect(DepartmentBox(), &QComboBox::currentIndexChanged, this, [this] { RunGuarded(this, [this] { FillStaff(); }); });
    // isModified() turns true through typing and not through setText(), so merely leaving the box
    // starts no look-up. The mark is removed first, because a message or picker takes the focus
    // and can bring the signal a second time.
    connect(Edit_YPBM, &QLineEdit::editingFinished, this, [this] {
        if (!Edit_YPBM->isModified() || Edit_YPBM->text().trimmed().isEmpty())
            return;
        Edit_YPBM->setModified(false);
        RunGuarded(this, [this] { LookUpDrug(Edit_YPBM->text().trimmed(), true); });
    });
    connect(btCode, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btCodeClick(); }); });
    // Fills the boxes for the department selected at the start; the connection above reacts to
    // later changes only.
    FillStaff();
}

// Offers in each box the names of the staff whose GW contains the matching post, limited to the
// chosen department. No department, or "%", stands for all.
void TFormGSP_CFYXSJL_List::FillStaff()
{
    const QString department = DepartmentBox() ? DepartmentBox()->currentData().toString() : QString();
    const bool all = department.isEmpty() || department == QLatin1String("%");
    for (const auto &[box, post] : {std::pair{ComboBox_CFYS, "处方开据岗"}, std::pair{ComboBox_SFYS, "处方审核岗"},
                                    std::pair{ComboBox_TPRY, "处方调配岗"}}) {
        // LikeEscaped() belongs with the escape '!' in the statement: one without the other would
        // misread special characters. For the first box the value is "%处方开据岗%".
        QVariantList params{QStringLiteral("%") + db::LikeEscaped(QString::fromUtf8(post)) + QStringLiteral("%")};
        QString sql = QStringLiteral("select MC from BM_YG where GW like ? escape '!'");
        if (!all) {
            // The text and the parameter are added together, and after the like, so that the
            // values stay in the order of the question marks.
            sql += QStringLiteral(" and BMBM=?");
            params << department;
        }
        QSqlQuery q = MainDb().query(sql + QStringLiteral(" order by BMBM,BM"), params);
        // clear() also wipes the text of an editable combo, so it is kept here and put back at the
        // end.
        const QString typed = box->currentText();
        box->clear();
        while (q.next())
            box->addItem(q.value(0).toString());
        // Adding to an empty combo makes the first item current. Without this reset and the text
        // set after it, the first name would act as a filter nobody chose.
        box->setCurrentIndex(-1);
        box->setEditText(typed);
    }
}

// Helps to fill in the drug box; the search itself reads only the box. Typed text is tried as an
// exact code or as a part of JP, a picked code as an exact code. The picker function is called for
// a single match too.
void TFormGSP_CFYXSJL_List::LookUpDrug(const QString &text, bool typed)
{
    db::Dataset found(&MainDb());
    if (typed) {
        found.SetSQL(QStringLiteral("select * from BM_YP where BM=? or JP like ? escape '!' order by LB,BM"));
        found.SetParams({text, QStringLiteral("%") + db::LikeEscaped(text) + QStringLiteral("%")});
    } else {
        found.SetSQL(QStringLiteral("select * from BM_YP where BM=? order by LB,BM"));
        found.SetParams({text});
    }
    found.Open();
    if (found.IsEmpty()) {
        ShowMsgBox(this, QStringLiteral("无符合条件的药品！"), kPrompt, MB_OK | MB_ICONWARNING);
        return;
    }
    if (PickDrugRow(found))
        return;
    // setText() leaves the box unmodified, so moving on from it does not start the look-up again.
    Edit_YPBM->setText(found.FieldByName(QStringLiteral("BM")).AsString());
    stYPMC->setText(found.FieldByName(QStringLiteral("MC")).AsString());
}

void TFormGSP_CFYXSJL_List::btCodeClick()
{
    QStringList list{QString(), QStringLiteral("0")};
    if (!ChooseDrugs(list) || list.isEmpty())
        return;
    // The box gets the code first; the look-up then adds the drug's name to the label beside it.
    Edit_YPBM->setText(list.first());
    LookUpDrug(list.first(), false);
}

// Sets the arguments before the inherited search, which evaluates them. Staff names, drug code and
// number go in as they stand, for exact comparison; patient, address and telephone become
// patterns, so "李" turns into "%李%". An empty text stays empty instead of becoming "%%", which
// would count as a filter and drop rows with a null in that column.
void TFormGSP_CFYXSJL_List::tbHZClick()
{
    const auto like = [](const QString &text) {
        return text.isEmpty() ? QString() : QStringLiteral("%") + db::LikeEscaped(text) + QStringLiteral("%");
    };
    SetArgument(kPrescriber, ComboBox_CFYS->currentText());
    SetArgument(kPharmacist, ComboBox_SFYS->currentText());
    SetArgument(kDispenser, ComboBox_TPRY->currentText());
    // As typed, whether or not the look-up found it.
    SetArgument(kDrug, Edit_YPBM->text());
    SetArgument(kNumber, Edit_BillNo->text());
    SetArgument(kPatient, like(Edit_CustomerName->text()));
    SetArgument(kAddress, like(Edit_Addr->text()));
    SetArgument(kTelephone, like(Edit_Tele->text()));
    TradeRecordWindow::tbHZClick();
}

// ---- re-check --------------------------------------------------------------------------------

TFormGSP_YPCKFHJL_List::TFormGSP_YPCKFHJL_List(QWidget *owner) : TradeRecordWindow(owner, QStringLiteral("GSP_YPCKFHJL"))
{
    CheckBox1 = new QCheckBox(QStringLiteral("按调拨单汇总"), Panel());
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    const int at = PanelRow()->indexOf(SearchButton()) - 1; // before the stretch
    PanelRow()->insertWidget(at, CheckBox1);
    // Qt emits clicked for a user's click but not for setChecked(), so tbHZClick() calls the
    // handler itself.
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
}

// The same field holds the customer of a sale or the receiving department of a transfer, so its
// title follows the box. The column is looked up at each call, and nothing happens if the grid
// does not have it.
void TFormGSP_YPCKFHJL_List::CheckBox1Click()
{
    if (ui::DataGridColumn *partner = Grid()->columnByField(QStringLiteral("DWMC")))
        partner->setTitle(CheckBox1->isChecked() ? QStringLiteral("配送门店") : QStringLiteral("购货单位"));
}

void TFormGSP_YPCKFHJL_List::tbHZClick()
{
    const bool transfers = CheckBox1->isChecked();
    // The condition's columns (its values are bound, never in its text): transfers know no partner.
    static const QRegularExpression partner(QStringLiteral("\\bDWBM\\b"), QRegularExpression::CaseInsensitiveOption);
    // The word boundaries let "Z.DWBM" match, but not a longer name that merely contains DWBM.
    // Returning before the arguments are set leaves the last result and its drill-down in
    // agreement.
    if (transfers && Condition().sql.contains(partner)) {
        ShowMsgBox(this, QStringLiteral("按调拨单汇总时，查询条件中不能有[往来单位]的限制条件！"), kPrompt, MB_OK | MB_ICONWARNING);
        return;
    }
    // One argument is filled and the other emptied, so exactly one of the two statements from
    // Rechecks() applies: with the box ticked, sales is empty and transfers is "1".
    SetArgument(kSales, transfers ? QString() : QStringLiteral("1"));
    SetArgument(kTransfers, transfers ? QStringLiteral("1") : QString());
    TradeRecordWindow::tbHZClick();
    // Brings the partner title in line with the statement just run, also when the box was set by
    // program.
    CheckBox1Click();
}

} // namespace lumora::gsp
