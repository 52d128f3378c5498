/*
 * Fills a new account set with demonstration data by writing base rows directly and by putting
 * documents through the same engines, hooks and audits the program's own windows use. The setup
 * dialog gets one function, which first makes the data and then starts the set's accounting
 * period. The blocks run in a fixed order because later ones read what earlier ones wrote: account
 * mappings and audited partner balances feed the opening balances, and received stock feeds the
 * split, the transfer and the month of sales. They share the global session, whose business date
 * and operator stamp the documents and which is put back at the end. Most blocks test for existing
 * rows first and leave a set that has them alone, while a document that cannot be audited throws a
 * BusinessError and ends the whole fill.
 */
#include "apps/lumora/demonstration.h"

#include "accounting/fixed_assets.h"
#include "accounting/period.h"
#include "core/dm.h"
#include "core/session/errors.h"
#include "core/figures/line_arithmetic.h"
#include "core/figures/numbering.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/text/lunar.h"
#include "core/trade/line_lookups.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/ini/ini_file.h"
#include "purchasing/kinds.h"
#include "purchasing/receiving/receiving_hooks.h"
#include "sales/kinds.h"
#include "sales/lines/pricing.h"
#include "sales/return/return_hooks.h"
#include "sales/sales_form.h"
#include "sales/slip/payment.h"
#include "sales/slip/slip_hooks.h"
#include "inventory/frame/kinds.h"
#include "inventory/prices/price_hooks.h"
#include "inventory/prices/price_kinds.h"
#include "inventory/prices/price_lines.h"
#include "inventory/split/split_document.h"
#include "inventory/transfer/transfer_hooks.h"
#include "inventory/transfer/transfer_kind.h"
#include "members/vouchers/vouchers.h"
#include "core/figures/balances.h"
#include "opening/account_balances.h"
#include "opening/opening_stock.h"
#include "opening/partner_balances.h"
#include "shell/account_sets/account_set_setup.h"

#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

namespace lumora::app {

namespace {

// A drug as the blocks hand it to one another. The cost text comes from CB_FLAG and may be empty,
// in which case the document lines write "M" instead; shelfLife goes into YXQX unchanged.
struct Drug
{
    QString code, name, cost;
    int shelfLife = 0;
};

// Writes the named fields into the dataset's current row. A QVariantMap is walked in key order,
// not in the order written between the braces, so where one field must be in place before another
// the callers use separate calls. It neither starts an edit nor posts; both stay with the caller.
void set(db::Dataset &d, const QVariantMap &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        d.FieldByName(it.key()).SetValue(it.value());
}

// The money side of the demonstration: the business items mapped to the chart's accounts, and
// the partners' opening receivables, payables and advances in an audited opening document, whose
// approval moves their balances.
void fillDemonstrationMoney(db::Connection &c, const core::SessionVars &s)
{
    // The accounts voucher generation posts to that the shipped chart lacks: (path, code, name,
    // full name, level, parent, side, type).
    const struct
    {
        // The id is the path of codes from the account's top level down, so 20030101 has the id
        // "2003,200301,20030101" and the parent "2003,200301". A level 0 account has its bare code
        // as id and a class digit such as "1" as parent.
        const char *id, *code, *name, *fullName;
        int level;
        const char *parent, *side, *type;
    } chart[] = {
        {"1007", "1007", "待处理财产损溢", "待处理财产损溢", 0, "1", "借", "流动资产"},
        {"1007,100701", "100701", "待处理流动资产损溢", "待处理财产损溢 - 待处理流动资产损溢", 1, "1007", "借", "流动资产"},
        {"1008", "1008", "原材料", "原材料", 0, "1", "借", "流动资产"},
        {"2004", "2004", "其它应付款", "其它应付款", 0, "2", "贷", "流动负债"},
        {"2004,200401", "200401", "组装费用", "其它应付款 - 组装费用", 1, "2004", "贷", "流动负债"},
        {"2003,200301", "200301", "增值税", "应交税金 - 增值税", 1, "2003", "贷", "流动负债"},
        {"2003,200301,20030101", "20030101", "进项税额", "应交税金 - 增值税 - 进项税额", 2, "2003,200301", "贷", "流动负债"},
        {"2003,200301,20030102", "20030102", "销项税额", "应交税金 - 增值税 - 销项税额", 2, "2003,200301", "贷", "流动负债"},
        {"5001,500101", "500101", "商品销售收入", "主营业务收入 - 商品销售收入", 1, "5001", "贷", "损益"},
        {"5001,500102", "500102", "商品调拨收入", "主营业务收入 - 商品调拨收入", 1, "5001", "贷", "损益"},
        {"5005,500501", "500501", "现金折扣", "财务费用 - 现金折扣", 1, "5005", "借", "损益"},
        {"2005", "2005", "应付工资", "应付工资", 0, "2", "贷", "流动负债"},
        {"2003,200302", "200302", "个人所得税", "应交税金 - 个人所得税", 1, "2003", "贷", "流动负债"},
        {"5006", "5006", "主营业务税金及附加", "主营业务税金及附加", 0, "5", "借", "损益"},
        {"5003,500301", "500301", "销售人员工资", "营业费用 - 销售人员工资", 1, "5003", "借", "损益"},
        {"5004,500401", "500401", "管理人员工资", "管理费用 - 管理人员工资", 1, "5004", "借", "损益"},
    };
    // These twelve names and the twelve values bound in the loop below must stay in the same
    // order: eight from the table, then three "F" flags and the "T" of QY_FLAG.
    const QStringList columns{"ID", "BM", "MC", "QC", "CC", "FL", "FX", "LX", "FZ_DW", "FZ_BM", "FZ_YG", "QY_FLAG"};
    // Keyed on ID, so an account the set already has keeps its own name, side and type.
    const QString addAccount = c.dialect().insertOrIgnore(QStringLiteral("BM_KM"), columns, {QStringLiteral("ID")});
    // Parents must stand before their children in the table above, because the test below looks
    // for the parent among the rows already stored. 2003,200301 goes in first, and 20030101 and
    // 20030102 then find it.
    for (const auto &a : chart) {
        // Under a parent the set has: a chart someone changed keeps its own shape.
        const QString parent = QString::fromLatin1(a.parent);
        // Level 0 accounts skip this test, as their parent is a class digit and is not looked up.
        // When a parent is absent its children drop out in turn: without 2003 there is no 200301,
        // and so no 20030101 either.
        if (a.level > 0 && c.scalar(QStringLiteral("select count(*) from BM_KM where ID=?"), {parent}).toInt() == 0)
            continue;
        c.execute(addAccount, {QLatin1String(a.id), QLatin1String(a.code), QString::fromUtf8(a.name),
                               QString::fromUtf8(a.fullName), a.level, parent, QString::fromUtf8(a.side),
                               QString::fromUtf8(a.type), QStringLiteral("F"), QStringLiteral("F"), QStringLiteral("F"),
                               QStringLiteral("T")});
    }

    // Generation posts these by partner, so a voucher entered by hand on them asks for the partner too.
    for (const char *account : {"1003", "1004", "2001", "2002"})
        c.execute(QStringLiteral("update BM_KM set FZ_DW=? where ID=?"), {QStringLiteral("T"), QLatin1String(account)});

    // The business items mapped to the chart's accounts, each by the GG_KM row of its name.
    const std::pair<const char *, const char *> accounts[] = {
        {"现金", "1001"},           {"银行存款", "1002"},         {"营业费用", "5003"},
        {"管理费用", "5004"},       {"财务费用", "5005"},         {"待摊费用", "1006"},
        {"应收账款", "1003"},       {"预付账款", "1004"},         {"库存商品", "1005"},
        {"应付账款", "2001"},       {"预收账款", "2002"},         {"应交税金", "2003"},
        {"生产成本", "4001"},       {"主营业务收入", "5001"},     {"主营业务成本", "5002"},
        {"待处理财产损溢", "1007"}, {"待处理流动资产损溢", "100701"}, {"原材料", "1008"},
        {"其它应付款", "2004"},     {"组装费用", "200401"},       {"应交税金-增值税", "200301"},
        {"增值税-进项税额", "20030101"}, {"增值税-销项税额", "20030102"}, {"商品销售收入", "500101"},
        {"商品调拨收入", "500102"}, {"现金折扣", "500501"},       {"本年利润", "3002"},
        {"应付工资", "2005"},       {"应交税金-个人所得税", "200302"}, {"主营业务税金及附加", "5006"},
        {"销售人员工资", "500301"}, {"管理人员工资", "500401"},
    };
    // An item is mapped only while it has no account yet and only to an account the chart really
    // holds. If 200301 was passed over above, its item stays unmapped, and whatever later looks
    // the account up by name has to cope with finding none.
    for (const auto &[item, account] : accounts)
        c.execute(QStringLiteral("update GG_KM set KMBM=? where KMMC=? and (KMBM is null or KMBM=?) "
                                 "and exists (select 1 from BM_KM where BM=?)"),
                  {QLatin1String(account), QString::fromUtf8(item), QString::fromLatin1(""), QLatin1String(account)});

    // The wage sheet's items: three that add to the pay, two deductions.
    const struct
    {
        // The order is stored as XH, which is also the key of the insert below.
        int order;
        const char *name;
        bool deduction;
    } wageItems[] = {{1, "基本工资", false}, {2, "岗位工资", false}, {3, "奖金", false},
                     {4, "养老保险", true},  {5, "医疗保险", true}};
    // Keyed on XH alone: a set that already has an item numbered 1 keeps it, whatever its name,
    // and gets only the numbers it lacks.
    const QString addItem = c.dialect().insertOrIgnore(
        QStringLiteral("GZ_XM"), {QStringLiteral("XH"), QStringLiteral("XM"), QStringLiteral("KCXM"), QStringLiteral("SHOW")},
        {QStringLiteral("XH")});
    for (const auto &w : wageItems)
        c.execute(addItem, {w.order, QString::fromUtf8(w.name), w.deduction ? QStringLiteral("T") : QStringLiteral("F"),
                            QStringLiteral("T")});

    // Only the opening document below is skipped when the set has one already. The statements
    // above can run again without adding rows twice.
    if (c.scalar(QStringLiteral("select count(*) from QCWLD_ZB")).toInt() > 0)
        return;
    // The first active employee of department 01 by code. The result is null when there is none,
    // and the lines then name the operator instead.
    const QVariant handler = c.scalar(QStringLiteral("select MC from BM_YG where BMBM=? and QY_FLAG=? order by BM")
                                          + c.dialect().limit(1),
                                      {QStringLiteral("01"), QStringLiteral("T")});
    const struct
    {
        // One line for each of the four kinds of partner balance. fillDemonstrationOpening later
        // reads the audited document back by the same four kind names, so a name changed here must
        // be changed there too, or its sum finds nothing.
        const char *partner, *kind;
        double due, settled;
    } lines[] = {
        {"2010001", "应收账款", 3580, 0},
        {"2020001", "预收账款", 1200, 0},
        {"1010001", "应付账款", 8650.5, 0},
        {"1010002", "预付账款", 2000, 0},
    };
    opening::RegisterOpeningPartnerKind();
    documents::DocumentEngine doc(opening::OpeningPartnerKind(), c);
    const QString number = core::NewDocumentNumber(opening::kOpeningPartnerKind);
    doc.open(number);
    doc.create(number);
    set(doc.header(), {{"RQ", QDateTime(s.CurrentRQ, QTime(0, 0))}});
    doc.header().Post();
    for (const auto &l : lines) {
        // A partner the set does not have is left out, and the opening account balances follow,
        // since they are summed from the lines that were really audited.
        const QVariant name = c.scalar(QStringLiteral("select MC from BM_WLDW where BM=?"), {QLatin1String(l.partner)});
        if (name.isNull())
            continue;
        doc.lines().Append();
        // The line is numbered and given its partner first, then its kind, then the two amounts.
        // ApplyLineAmounts comes last before the post because it works from the kind and the
        // amounts already on the line.
        opening::NumberNewOpeningLine(doc);
        set(doc.lines(), {{"DWBM", QLatin1String(l.partner)}, {"DWMC", name}, {"BMBM", "01"}, {"BMMC", "总部"},
                          {"JBRMC", handler.isNull() ? QVariant(s.OperatorName) : handler}});
        opening::SetLineKind(doc, QString::fromUtf8(l.kind));
        set(doc.lines(), {{"YJS", l.due}, {"EJS", l.settled}});
        opening::ApplyLineAmounts(doc);
        doc.lines().Post();
    }
    // With none of the four partners in the set there is nothing to save or audit.
    if (doc.lines().IsEmpty())
        return;
    // The audit runs only after a successful save. Otherwise the save's outcome is passed on as
    // the audit's, so the single test below catches both steps and its message carries the text of
    // the one that failed. The other blocks that save before auditing use the same pattern.
    const documents::Outcome saved = doc.save(documents::SaveMode::Button);
    const documents::Outcome audited = saved.done() ? doc.audit(documents::PostingInput::fromSession()) : saved;
    if (!audited.done())
        throw core::BusinessError(QStringLiteral("演示期初往来余额单[") + number + QStringLiteral("]审核失败：") + audited.text);
}

// The shipped balance-sheet layout covers the shipped chart only; the accounts the demonstration
// adds (stock gains and losses, materials, other payables, the fixed assets and their
// depreciation) get lines of their own, or their balances would be missing from the sheet and it
// would not balance. A layout someone changed is kept.
void fillDemonstrationStatements(db::Connection &c)
{
    // Three facts together identify the shipped layout: exactly ten rows, row 9 being the asset
    // total with its shipped formula, and no line for account 1007 on either side. One difference
    // is enough to keep the layout. The new layout has sixteen rows, so a second run stops here.
    const bool shipped =
        c.scalar(QStringLiteral("select count(*) from GG_ZCFZB")).toInt() == 10
        && c.scalar(QStringLiteral("select count(*) from GG_ZCFZB where ID=9 and KMMC1=? and GS1=?"),
                    {QStringLiteral("资产合计"), QStringLiteral("H1+H2+H3+H4+H5+H6+H7")})
                   .toInt()
               == 1
        && c.scalar(QStringLiteral("select count(*) from GG_ZCFZB where KMBM1=? or KMBM2=?"),
                    {QStringLiteral("1007"), QStringLiteral("1007")})
                   .toInt()
               == 0;
    if (!shipped)
        return;
    const struct
    {
        // Each row holds an asset line on the left and a liability or equity line on the right;
        // empty texts and a 0 leave a half blank. The H numbers in a formula are line numbers, not
        // row ids.
        const char *code1, *name1;
        int line1;
        const char *formula1, *code2, *name2;
        int line2;
        const char *formula2;
    } rows[] = {
        {"", "流动资产：", 0, "", "", "流动负债：", 0, ""},
        {"1001", "现金", 1, "", "2001", "应付账款", 11, ""},
        {"1002", "银行存款", 2, "", "2002", "预收账款", 12, ""},
        {"1003", "应收账款", 3, "", "2003", "应交税金", 13, ""},
        {"1004", "预付账款", 4, "", "2004", "其它应付款", 14, ""},
        {"1005", "库存商品", 5, "", "", "负债合计", 15, "H11+H12+H13+H14"},
        {"1006", "待摊费用", 6, "", "", "所有者权益：", 0, ""},
        {"1007", "待处理财产损溢", 7, "", "3001", "实收资本", 21, ""},
        {"1008", "原材料", 8, "", "3002", "本年利润", 22, ""},
        {"4001", "生产成本", 9, "", "", "所有者权益合计", 23, "H21+H22"},
        {"", "流动资产合计", 10, "H1+H2+H3+H4+H5+H6+H7+H8+H9", "", "", 0, ""},
        {"", "固定资产：", 0, "", "", "", 0, ""},
        {"1601", "固定资产原值", 11, "", "", "", 0, ""},
        {"1602", "减：累计折旧", 12, "", "", "", 0, ""},
        {"", "固定资产净值", 13, "H11-H12", "", "", 0, ""},
        {"", "资产合计", 14, "H10+H13", "", "负债及所有者权益合计", 24, "H15+H23"},
    };
    // Headings and blank halves carry 0 in the table and are stored with a null line number, so
    // that no formula can refer to them.
    const auto line = [](int n) { return n > 0 ? QVariant(n) : QVariant(QMetaType(QMetaType::Int)); };
    // The delete and the sixteen inserts are committed together. A half-written layout would fail
    // the ten-row test above on the next run and would then be kept as if someone had changed it.
    db::Transaction tx(c);
    c.execute(QStringLiteral("delete from GG_ZCFZB"));
    // Ids run from 1 to 16 in table order, which is the order the rows were written in above.
    int id = 0;
    for (const auto &r : rows)
        c.execute(QStringLiteral("insert into GG_ZCFZB(ID,KMBM1,KMMC1,HC1,GS1,KMBM2,KMMC2,HC2,GS2) values (?,?,?,?,?,?,?,?,?)"),
                  {++id, QLatin1String(r.code1), QString::fromUtf8(r.name1), line(r.line1), QLatin1String(r.formula1),
                   QLatin1String(r.code2), QString::fromUtf8(r.name2), line(r.line2), QLatin1String(r.formula2)});
    tx.commit();
}

// One asset card per depreciation method, entered last month, so that this month's run takes the
// two that depreciate.
void fillDemonstrationAssets(db::Connection &c, const core::SessionVars &s)
{
    namespace fa = accounting::assets;
    // The cards name 1601 as their asset account and 1602 for accumulated depreciation, so both
    // must be in the chart; a count below two means one is absent. A register that already has a
    // card is left alone.
    if (c.scalar(QStringLiteral("select count(*) from FA_Info")).toInt() > 0
        || c.scalar(QStringLiteral("select count(*) from BM_KM where BM in (?,?)"), {QStringLiteral("1601"), QStringLiteral("1602")})
                   .toInt()
               < 2)
        return;
    // The first day of the month before the business date: any day in March gives 1 February, and
    // any day in January gives 1 December of the year before.
    const QDateTime entered(QDate(s.CurrentRQ.year(), s.CurrentRQ.month(), 1).addMonths(-1), QTime(0, 0));
    const struct
    {
        // The type and method texts are stored as written here, and the method also decides
        // further down whether the card gets depreciation accounts.
        const char *code, *name, *type, *typeName, *unit, *method;
        // The residual becomes the card's net value. The life is measured in whatever the method
        // counts: the van's 300000 are its work unit, kilometres.
        double original, residual, life, perUnitBefore;
        const char *workUnit;
    } cards[] = {
        {"FA0001", "冷藏药品柜", "02", "机器设备", "台", "平均年限法", 12000, 600, 60, 0, ""},
        {"FA0002", "送货车", "03", "运输设备", "辆", "工作量法", 96000, 4800, 300000, 0, "公里"},
        {"FA0003", "门店营业房", "01", "房屋及建筑物", "间", "不计提折旧", 350000, 0, 0, 0, ""},
    };
    for (const auto &a : cards) {
        // The register's own arithmetic completes the figures. Original value, net value and life
        // go in, the call is told that the original value was the one entered, and the remainder,
        // the net rate and the value and rate per period are read back into the card below.
        fa::CardFigures f;
        f.orgValue = a.original;
        f.netValue = a.residual;
        f.lifeSpan = a.life;
        fa::RecomputeCard(f, fa::CardFigure::OrgValue);
        // Land and buildings aside, the test is on the method and not on the type: a card whose
        // method is kNoDepreciation gets no depreciation accounts.
        const bool depreciates = QString::fromUtf8(a.method) != fa::kNoDepreciation;
        fa::CardEdit e;
        e.action = fa::kAddition;
        // The last and accumulated depreciation figures start at zero, as no run has touched the
        // card yet. The three rates are optional results, and one that was not worked out is
        // stored as null rather than as 0.
        e.card = {{"Code", QLatin1String(a.code)},
                  {"Name", QString::fromUtf8(a.name)},
                  {"Unit", QString::fromUtf8(a.unit)},
                  {"TypeCode", QLatin1String(a.type)},
                  {"TypeName", QString::fromUtf8(a.typeName)},
                  {"InState", fa::kInRegister},
                  {"UseState", QStringLiteral("使用中")},
                  {"UseDept", QStringLiteral("总部")},
                  {"AddMode", QStringLiteral("购入")},
                  {"InDate", entered},
                  {"UseDate", entered},
                  {"DepMode", QString::fromUtf8(a.method)},
                  {"WorkUnit", QString::fromUtf8(a.workUnit)},
                  {"OrgValue", f.orgValue},
                  {"LifeSpan", f.lifeSpan},
                  {"NetValue", f.netValue},
                  {"LastDepPerid", 0.0},
                  {"LastDepValue", 0.0},
                  {"AccDepPerid", 0.0},
                  {"AccDepValue", 0.0},
                  {"RemainderValue", f.remainderValue},
                  {"NetRate", f.netRate ? QVariant(*f.netRate) : QVariant()},
                  {"PerValue", f.perValue ? QVariant(*f.perValue) : QVariant()},
                  {"PerRate", f.perRate ? QVariant(*f.perRate) : QVariant()},
                  {"FaSubCode", QStringLiteral("1601")},
                  {"FaSubName", QStringLiteral("固定资产")}};
        // Only a card that depreciates names the account that collects its depreciation and the
        // expense account, 5004, that bears it.
        if (depreciates)
            e.card.insert({{"AccDepSubCode", QStringLiteral("1602")},
                           {"AccDepSubName", QStringLiteral("累计折旧")},
                           {"DepExpSubCode", QStringLiteral("5004")},
                           {"DepExpSubName", QStringLiteral("管理费用")}});
        // One call for each card, so a card saved before a later one fails has already gone
        // through the register.
        fa::SaveCard(c, e);
    }
}

// A new document (a member's recharge among them) takes the program folder's default settlement
// method; a folder that names none pays the demonstration's documents in cash.
void presetDemonstrationSettlement(db::Connection &c)
{
    // Without the data module there is no ini file to read or write, and the preset is skipped. A
    // method already named in the file wins over the demonstration's.
    ini::IniFile *ini = core::FormDM ? core::FormDM->DefaultIni.get() : nullptr;
    if (!ini || !ini->ReadString(QStringLiteral("Public"), QStringLiteral("JSFS")).isEmpty())
        return;
    // The first active method of kind 0 by code. The code is trimmed because it is written to the
    // ini file and compared as plain text from then on.
    const QString cash = db::convert::toText(
        c.scalar(QStringLiteral("select BM from BM_JSFS where LX=? and QY_FLAG=? order by BM") + c.dialect().limit(1),
                 {0, QStringLiteral("T")}))
                             .trimmed();
    if (cash.isEmpty())
        return;
    // The file and the setting in memory change together, since the file is not read again here
    // and the documents made later in this fill would otherwise still see the old default.
    ini->WriteString(QStringLiteral("Public"), QStringLiteral("JSFS"), cash);
    core::Settings().DefaultSettlement = cash;
}

// The members' cards, one numbered with each member's code, valid three years; and a member
// whose lunar birthday comes in three days, so that the register's birthday box finds one.
void fillDemonstrationMembers(db::Connection &c, const core::SessionVars &s)
{
    // Only the last four characters, month and day, are taken from the lunar text and joined to a
    // fixed birth year: a text ending in 0815 gives 19720815. An empty text means there is no
    // lunar date to use, and the member is not added.
    const QString lunar = core::LunarDateText(s.CurrentRQ.addDays(3));
    // The member is added only if the code is free and category 301 exists as a member category. A
    // member added on an earlier day keeps the birthday worked out then.
    if (!lunar.isEmpty() && !c.scalar(QStringLiteral("select 1 from BM_WLDW where BM=?"), {QStringLiteral("3010003")}).isValid()
        && c.scalar(QStringLiteral("select 1 from BM_DWLB where BM=? and LX=3"), {QStringLiteral("301")}).isValid())
        c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,JP,DWLX,LB,XB,SR,SJ,HYJB,SYJG,SYZK,XYTS,DJRQ,LLBM,QY_FLAG,"
                                 "SB_FLAG,SJ_FLAG,YUSYE,YUFYE,YINSYE,YINFYE,WLYE,LJXF,LJJF,DXJF,SYJF,CARD_CZ,CARD_XF,"
                                 "CARD_YE) values (?,?,?,3,?,?,?,?,?,?,100,360,?,?,?,?,?,0,0,0,0,0,0,520,0,520,0,0,0)"),
                  {QStringLiteral("3010003"), QStringLiteral("周慧芳"), QStringLiteral("ZHF"), QStringLiteral("301"),
                   QStringLiteral("女"), QStringLiteral("1972") + lunar.right(4), QStringLiteral("13973120603"),
                   QStringLiteral("1"), QStringLiteral("会员价"), QDateTime(s.CurrentRQ, QTime(0, 0)),
                   QStringLiteral("0101"), QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("T")});
    // This runs after the insert above, so the birthday member gets a card too. A member is passed
    // over who already holds a card, or whose code is already in use as a card number. The first
    // four values fill the select list, and the last is the active flag of the where clause.
    c.execute(QStringLiteral("insert into HY_CARD (CARD,KHBM,KHMC,FKRQ,YXQZ,STATE,CZY) "
                             "select BM,BM,MC,?,?,?,? from BM_WLDW w where DWLX=3 and QY_FLAG=? "
                             "and not exists (select 1 from HY_CARD k where k.KHBM=w.BM or k.CARD=w.BM)"),
              {QDateTime(s.CurrentRQ, QTime(0, 0)), QDateTime(s.CurrentRQ.addYears(3), QTime(0, 0)),
               QStringLiteral("在用"), s.OperatorName, QStringLiteral("T")});
    // Last, because the recharge of a card is one of the documents that take this default.
    presetDemonstrationSettlement(c);
}

// A scheme of the second store besides the shipped ones of every store: two boxes of
// azithromycin bring a thermometer, so that the scheme window shows a gift of another drug and a
// department's own scheme.
void fillDemonstrationPromotions(db::Connection &c)
{
    // All three codes must exist. The scheme copies the gift's description and names the store, so
    // without either, or without the drug that earns the gift, nothing is written.
    const QString drug = QStringLiteral("01010010"), gift = QStringLiteral("04020001"), store = QStringLiteral("0101");
    QSqlQuery g = c.query(QStringLiteral("select MC,GG,JXMC,SCCJ,JLDW from BM_YP where BM=?"), {gift});
    if (!g.next() || c.scalar(QStringLiteral("select BM from BM_YP where BM=?"), {drug}).isNull()
        || c.scalar(QStringLiteral("select BM from BM_BM where BM=?"), {store}).isNull())
        return;
    // The gift's code and its five descriptive columns, in the order of the scheme's columns from
    // ZPBM to JLDW. They are copied before the query is finished, as it gives no values
    // afterwards.
    const QVariantList giftDrug{gift, g.value(0), g.value(1), g.value(2), g.value(3), g.value(4)};
    g.finish();
    // Twenty columns, matched by position with the values built below in two steps.
    const QStringList columns{QStringLiteral("BM"),   QStringLiteral("MC"),   QStringLiteral("JP"),   QStringLiteral("LX"),
                              QStringLiteral("BMBM"), QStringLiteral("BMMC"), QStringLiteral("PTKH"), QStringLiteral("HYKH"),
                              QStringLiteral("QSSJ"), QStringLiteral("JZSJ"), QStringLiteral("MZSL"), QStringLiteral("ZPBM"),
                              QStringLiteral("ZPMC"), QStringLiteral("ZPGG"), QStringLiteral("JXMC"), QStringLiteral("SCCJ"),
                              QStringLiteral("JLDW"), QStringLiteral("ZPSL"), QStringLiteral("YQFB"), QStringLiteral("QY_FLAG")};
    // The first eleven values, up to MZSL, the two boxes that must be bought. The validity is a
    // fixed span rather than one counted from the business date, so unlike the other blocks' dates
    // it does not move with the day the set is made.
    QVariantList values{QStringLiteral("03"), QStringLiteral("阿奇霉素买二赠体温计"), QStringLiteral("AQMSMEZTWJ"),
                        QStringLiteral("0"), store, QStringLiteral("城东店"), QStringLiteral("1"), QStringLiteral("1"),
                        QDateTime(QDate(2026, 1, 1), QTime(0, 0)), QDateTime(QDate(2030, 12, 31), QTime(0, 0)), 2};
    // Streaming one QVariantList into another appends its elements, so the gift fills six columns
    // here. The gift quantity 1 and the two flags complete the twenty.
    values << giftDrug << 1 << QStringLiteral("F") << QStringLiteral("T");
    c.execute(c.dialect().insertOrIgnore(QStringLiteral("BM_ZPCX"), columns, {QStringLiteral("BM")}), values);
    // If scheme 03 already existed, the insert above changed nothing and the scheme may belong to
    // another department. The drug is tied to it only when the stored row names this store.
    if (c.scalar(QStringLiteral("select BMBM from BM_ZPCX where BM=?"), {QStringLiteral("03")}).toString() == store)
        c.execute(c.dialect().insertOrIgnore(QStringLiteral("YP_ZPCX"),
                                             {QStringLiteral("BMBM"), QStringLiteral("YPBM"), QStringLiteral("ZPCX")},
                                             {QStringLiteral("BMBM"), QStringLiteral("YPBM")}),
                  {store, drug, QStringLiteral("03")});
}

// The company the member notices sign with and the bulk messages quote: without a name a notice
// ends in an empty "【】".
void fillDemonstrationCompany(db::Connection &c)
{
    // The company name alone decides: where it is not set, the short name, address and telephone
    // are replaced along with it, and where it is set none of the four is touched.
    c.execute(QStringLiteral("update GG_XTBL set DWMC=?,DWJC=?,DZ=?,DH=? where DWMC is null or DWMC=?"),
              {QStringLiteral("临江安泰大药房连锁有限公司"), QStringLiteral("安泰大药房"),
               QStringLiteral("临江市城东区解放路88号"), QStringLiteral("0731-85700088"), QString::fromLatin1("")});
}

// Two voucher batches valid for three months from the business date, numbered from their batch
// numbers as the voucher window advises, and vouchers accepted at the payment: 10 off every full
// 100 spent.
void fillDemonstrationVouchers(db::Connection &c, const core::SessionVars &s)
{
    // A set that already accepts vouchers keeps its own amounts, because the condition leaves out
    // rows whose flag is "T".
    c.execute(QStringLiteral("update GG_XTBL set DJQ_QY=?,DJQ_MZJE1=?,DJQ_DKJE1=? where DJQ_QY is null or DJQ_QY<>?"),
              {QStringLiteral("T"), 100, 10, QStringLiteral("T")});
    const struct
    {
        // The first voucher number begins with the batch number: batch 2601 starts at 2601001.
        const char *ph, *name, *first;
        int count;
        double face;
    } batches[] = {{"2601", "新春代金券", "2601001", 100, 10}, {"2602", "会员日代金券", "2602001", 50, 20}};
    for (const auto &d : batches) {
        members::VoucherBatch b;
        b.ph = QLatin1String(d.ph);
        // Each batch is tested by its own number, so a set that has one of the two still gets the
        // other.
        if (c.scalar(QStringLiteral("select count(*) from DJQ_ZB where PH=?"), {b.ph}).toInt() > 0)
            continue;
        b.mc = QString::fromUtf8(d.name);
        b.mz = d.face;
        b.sl = d.count;
        b.qh = QLatin1String(d.first);
        // Issued and valid from the business date, to the same day three months on. addMonths
        // falls back to the month's last day where needed: from 30 November the batch runs to the
        // end of February.
        b.rq = b.qq = s.CurrentRQ;
        b.zq = s.CurrentRQ.addMonths(3);
        b.czy = s.OperatorName;
        // Issuing goes through the voucher module. Its refusal stops the fill with the module's
        // own text, as a failed audit does elsewhere.
        const members::VoucherOutcome out = members::IssueVoucherBatch(c, b);
        if (!out.done())
            throw core::BusinessError(QStringLiteral("演示代金券[") + b.ph + QStringLiteral("]发行失败：") + out.text);
    }
}

// A few first-business approvals: three suppliers (audited with its drug licence due in 20 days,
// audited with its business licence expired 10 days ago, pending), an audited buyer and two drugs,
// one audited. The dates follow the day the set is made, so the warnings always have something
// to list.
void fillDemonstrationApprovals(db::Connection &c, const core::SessionVars &s)
{
    // Days counted from the business date, as text: a positive offset lies ahead and a negative
    // one behind. The approval tables get their dates in this form.
    const auto day = [&s](int offset) { return s.CurrentRQ.addDays(offset).toString(QStringLiteral("yyyy-MM-dd")); };
    const QString buyer = QStringLiteral("陈志强"), seller = QStringLiteral("周晓燕"), clerk = QStringLiteral("林雅琴"),
                  manager = QStringLiteral("王丽华");
    // True when the table has a row with this code. An absent row gives an invalid variant, while
    // a row that is found gives a valid one.
    const auto exists = [&c](const char *table, const QString &code) {
        return c.scalar(QStringLiteral("select BM from ") + QLatin1String(table) + QStringLiteral(" where BM=?"), {code})
            .isValid();
    };
    // keys() and values() of a map come in the same key order, so columns and values pair up
    // whatever was inserted when. An approval already stored under the key stays as it is.
    const auto insert = [&c](const QString &table, const QString &key, const QVariantMap &row) {
        c.execute(c.dialect().insertOrIgnore(table, row.keys(), {key}), row.values());
    };
    // Opinions, signatures and their dates: signed `signedDaysAgo` days ago, audited on the last
    // signature's day unless pending.
    const auto signedBy = [&](const QString &opinion, const QString &first, int signedDaysAgo, bool audited) {
        // Five opinion fields take the same text, while only three signatures follow. The first
        // signer differs between buying and selling approvals; the second and third are the same
        // people throughout.
        QVariantMap row;
        for (int n = 1; n <= 5; ++n)
            row.insert(QStringLiteral("YJ%1").arg(n), opinion);
        const QString names[] = {first, clerk, manager};
        // All three are filled in first. For a pending approval the third name and date are
        // emptied again below, which works because inserting under an existing key replaces its
        // value.
        for (int n = 1; n <= 3; ++n) {
            row.insert(QStringLiteral("QZ%1").arg(n), names[n - 1]);
            row.insert(QStringLiteral("RQ%1").arg(n), day(-signedDaysAgo));
        }
        // Only an audited approval gets SHR and SHRQ; a pending row does not contain these columns
        // at all.
        if (audited) {
            row.insert(QStringLiteral("SHR"), QStringLiteral("管理员"));
            row.insert(QStringLiteral("SHRQ"), day(-signedDaysAgo));
        } else {
            // The quality manager has not signed yet.
            row.insert(QStringLiteral("QZ3"), QString());
            row.insert(QStringLiteral("RQ3"), QString());
        }
        return row;
    };
    // A partner approval whose certificates run two years, a few "长期", with the given changes.
    const auto partner = [&](const QString &code, int type, const QString &opinion, const QString &first,
                             int signedDaysAgo, bool audited, const QVariantMap &changes) {
        // Besides building the row, this lambda writes to the partner: an unset JYFW is filled in.
        // That happens even when the approval itself already exists and the insert is then
        // ignored.
        QVariantMap row = signedBy(opinion, first, signedDaysAgo, audited);
        row.insert(QStringLiteral("DWBM"), code);
        // The type is 1 or 2 for the suppliers and 3 for the buyer, and only type 1 is described
        // as a producer in ZD6.
        row.insert(QStringLiteral("QYLX"), type);
        row.insert(QStringLiteral("ZD6"), type == 1 ? QStringLiteral("生产") : QStringLiteral("批发"));
        // The approval needs the partner's business scope.
        c.execute(QStringLiteral("update BM_WLDW set JYFW=? where BM=? and (JYFW is null or JYFW='')"),
                  {QStringLiteral("化学药制剂、中成药"), code});
        row.insert(QStringLiteral("ZD7"), QStringLiteral("依法经营"));
        row.insert(QStringLiteral("ZD9"), QStringLiteral("已通过GSP认证"));
        row.insert(QStringLiteral("ZD10"), QStringLiteral("化学药制剂、中成药"));
        // Certificates 1, 2, 3 and 7 get numbers made from the partner code, such as 1010001-1,
        // and end at different times: number 1 after 760 days and number 7 after 940. Number 6 has
        // no end date but the text "长期".
        for (int n : {1, 2, 3, 7}) {
            row.insert(QStringLiteral("ZH%1").arg(n), code + QStringLiteral("-%1").arg(n));
            row.insert(QStringLiteral("XQ%1").arg(n), day(730 + 30 * n));
        }
        row.insert(QStringLiteral("ZH6"), code + QStringLiteral("-6"));
        row.insert(QStringLiteral("XQ6"), QStringLiteral("长期"));
        // Applied last so that a change wins over the defaults. For 1010001 the change to XQ1
        // turns 760 days into 20, which brings it into the warnings.
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            row.insert(it.key(), it.value());
        return row;
    };
    const QString supplierOpinion = QStringLiteral("经审核符合规定，可以列为合格供货方");
    const struct
    {
        const char *code;
        int type;
        bool audited;
        // Fields that depart from the defaults of the partner lambda, keyed by column name.
        QVariantMap changes;
    } suppliers[] = {
        {"1010001", 2, true, {{QStringLiteral("XQ1"), day(20)}}},
        {"1010002", 2, true, {{QStringLiteral("XQ3"), day(-10)}}},
        {"1020001", 1, false, {}},
    };
    // A supplier the set does not have is skipped before its row is built, so the write to the
    // partner's scope is skipped as well.
    for (const auto &d : suppliers)
        if (const QString code = QLatin1String(d.code); exists("BM_WLDW", code))
            insert(QStringLiteral("GSP_FirstEnterprise"), QStringLiteral("DWBM"),
                   partner(code, d.type, supplierOpinion, buyer, 60, d.audited, d.changes));
    if (const QString code = QStringLiteral("2020001"); exists("BM_WLDW", code))
        insert(QStringLiteral("GSP_Customer"), QStringLiteral("DWBM"),
               partner(code, 3, QStringLiteral("经审核符合规定，可以列为合格购货单位"), seller, 45, true,
                       {{QStringLiteral("ZD10"), QStringLiteral("非处方药、保健品")}}));

    const struct
    {
        const char *code, *indications;
        bool audited;
    } drugs[] = {{"01010001", "敏感菌所致的呼吸道、泌尿道感染", true}, {"01010004", "敏感菌所致的急性扁桃体炎、咽峡炎", false}};
    for (const auto &d : drugs) {
        const QString code = QLatin1String(d.code);
        // The left join keeps a drug whose category is not found, with an empty ZD3. No row at all
        // means that the drug itself is absent, and only then is the approval left out.
        QSqlQuery q = c.query(QStringLiteral("select L.MC from BM_YP Y left join BM_YPLB L on L.BM=Y.LB where Y.BM=?"),
                              {code});
        if (!q.next())
            continue;
        QVariantMap row = signedBy(QStringLiteral("经审核符合规定，可以列为合格经营品种"), buyer, 50, d.audited);
        row.insert(QStringLiteral("YPBM"), code);
        row.insert(QStringLiteral("ZD2"), QString::fromUtf8(d.indications));
        row.insert(QStringLiteral("ZD3"), db::convert::toText(q.value(0)));
        row.insert(QStringLiteral("ZD9"), QStringLiteral("中国药典2020年版"));
        q.finish();
        insert(QStringLiteral("GSP_FirstMedicine"), QStringLiteral("YPBM"), row);
    }
}

// The set runs in the month of its business date, started through the one period service;
// a set someone started already keeps its period.
void startDemonstrationSet(db::Connection &c)
{
    // The session was restored before this runs, so on a new set its date may be invalid again and
    // today's is taken, by the same rule as for the documents.
    const QDate today = core::Session().CurrentRQ.isValid() ? core::Session().CurrentRQ : QDate::currentDate();
    const accounting::PeriodRow read = accounting::ReadPeriodRow(c);
    if (read.started)
        return;
    // The period is marked as started in the year and month of that date, with the month standing
    // in both month fields.
    const accounting::PeriodRow to{true, today.year(), today.month(), today.month()};
    db::Transaction tx(c);
    accounting::MovePeriod(c, read, to, accounting::PeriodCondition::Flag);
    tx.commit();
    // Only after the commit, so that the settings in memory do not show a period the database has
    // not taken.
    accounting::ApplyPeriodToSettings(to);
}

// The opening stock of the head office, approved into its stock, and the opening account balances
// that match it and the opening partner balances, balanced by the paid-in capital and approved.
void fillDemonstrationOpening(db::Connection &c, const core::SessionVars &s, const QList<Drug> &drugs)
{
    // Either kind of opening document is enough to stop, because the two are made to agree with
    // each other and one alone would be set against figures from elsewhere.
    if (c.scalar(QStringLiteral("select count(*) from QCKCD_ZB")).toInt() > 0
        || c.scalar(QStringLiteral("select count(*) from QCKMD_ZB")).toInt() > 0)
        return;
    const QDateTime today(s.CurrentRQ, QTime(0, 0));
    opening::RegisterOpeningStockKind();
    documents::DocumentEngine stock(opening::OpeningStockKind(), c);
    QString number = core::NewDocumentNumber(opening::kOpeningStockKind);
    stock.open(number);
    stock.create(number);
    set(stock.header(), {{"RQ", today}, {"BMBM", "01"}, {"BMMC", "总部"}});
    stock.header().Post();
    // At most two drugs, the first of the caller's list, with batches QC1 and QC2. Each line is 20
    // at 10, so it comes to 200.
    for (int i = 0; i < qMin(2, int(drugs.size())); ++i) {
        const Drug &d = drugs.at(i);
        const double quantity = 20, price = 10;
        stock.lines().Append();
        stock.numberNewLine(100);
        set(stock.lines(), {{"YPBM", d.code}, {"YPMC", d.name}, {"SCPH", QStringLiteral("QC%1").arg(i + 1)},
                            {"SCRQ", today.addDays(-90)}, {"YXQZ", today.addYears(2)}, {"YXQX", d.shelfLife},
                            {"CB", d.cost.isEmpty() ? QStringLiteral("M") : d.cost}, {"JG", "F"}, {"SL", quantity},
                            {"DJ", price}, {"JE", quantity * price}, {"CKBM", "0101"}, {"CKMC", "总部常温库"}});
        stock.lines().Post();
    }
    // The account balances below read the stock's value from audited documents only, so the audit
    // has to come first.
    if (!stock.lines().IsEmpty()) {
        const documents::Outcome saved = stock.save(documents::SaveMode::Button);
        const documents::Outcome audited = saved.done() ? stock.audit(documents::PostingInput::fromSession()) : saved;
        if (!audited.done())
            throw core::BusinessError(QStringLiteral("演示期初库存单[") + number + QStringLiteral("]审核失败：") + audited.text);
    }

    // What the approved opening documents hold, by business account and side.
    const auto partnerSum = [&c](const char *kind) {
        // Adds up WJS over the audited partner documents, so the figure follows what was really
        // approved rather than the table in fillDemonstrationMoney. A document still unaudited
        // does not count.
        return db::convert::toFloat(c.scalar(QStringLiteral("select sum(M.WJS) from QCWLD_ZB Z,QCWLD_MX M where Z.ID=M.ID "
                                                             "and Z.SH=? and M.KXLX=?"),
                                             {QStringLiteral("T"), QString::fromUtf8(kind)}));
    };
    const struct
    {
        // What the business holds or is owed goes into NC_JF, and what it owes or has been paid in
        // advance goes into NC_DF.
        const char *account, *column;
        double amount;
    } amounts[] = {
        {"银行存款", "NC_JF", 50000},
        {"库存商品", "NC_JF",
         db::convert::toFloat(c.scalar(QStringLiteral("select sum(ZJE) from QCKCD_ZB where SH=?"), {QStringLiteral("T")}))},
        {"应收账款", "NC_JF", partnerSum("应收账款")},
        {"预付账款", "NC_JF", partnerSum("预付账款")},
        {"应付账款", "NC_DF", partnerSum("应付账款")},
        {"预收账款", "NC_DF", partnerSum("预收账款")},
    };
    opening::RegisterOpeningAccountKind();
    documents::DocumentEngine balances(opening::OpeningAccountKind(), c);
    number = core::NewDocumentNumber(opening::kOpeningAccountKind);
    balances.open(number);
    // This takes the place of create for this kind. No line is appended here: the accounts' lines
    // are found by Locate and only their amounts are entered.
    opening::StartOpeningAccountDocument(balances, number);
    set(balances.header(), {{"RQ", today}});
    balances.header().Post();
    db::Dataset &lines = balances.lines();
    for (const auto &a : amounts) {
        // The account code is found through the business item's mapping, made earlier by
        // fillDemonstrationMoney. An item without an account, a zero amount or an account without
        // a line is passed over, and the capital worked out below then differs by that amount.
        const QString code = core::AccountCodeByName(c, QString::fromUtf8(a.account));
        if (!code.isEmpty() && a.amount != 0 && lines.Locate(QStringLiteral("KMBM"), {code}))
            opening::SetLineAmount(balances, QLatin1String(a.column), a.amount);
    }
    // Taken before the capital is entered, so it shows what the other accounts leave open. If the
    // stock comes to 400 and the partner lines stand as entered, the debit side is 50000 + 400 +
    // 3580 + 2000 = 55980 and the credit side 8650.5 + 1200 = 9850.5, which leaves 46129.5.
    const opening::TrialBalance before = opening::ComputeTrialBalance(lines);
    // A surplus on the debit side goes to the capital's credit column and a shortfall to its debit
    // column, entered as a positive amount either way.
    if (lines.Locate(QStringLiteral("KMBM"), {QStringLiteral("3001")}))
        opening::SetLineAmount(balances, before.difference > 0 ? QStringLiteral("NC_DF") : QStringLiteral("NC_JF"),
                               std::abs(before.difference));
    // Worked out afresh from the lines. It also catches a chart without a line for 3001, where the
    // difference could not be placed.
    if (!opening::ComputeTrialBalance(lines).balanced())
        throw core::BusinessError(QStringLiteral("演示期初会计科目余额单不平衡！"));
    const documents::Outcome saved = balances.save(documents::SaveMode::Button);
    const documents::Outcome audited = saved.done() ? balances.audit(documents::PostingInput::fromSession()) : saved;
    if (!audited.done())
        throw core::BusinessError(QStringLiteral("演示期初会计科目余额单[") + number + QStringLiteral("]审核失败：") + audited.text);
}

// The second store counts as present only if warehouse 010101 exists and belongs to department
// 0101. Note that 0101 is also the code of the head office's own warehouse: which one is meant
// depends on whether the column holds a department or a warehouse.
bool hasSecondStore(db::Connection &c)
{
    return c.scalar(QStringLiteral("select count(*) from BM_CK where BM=? and BMBM=?"),
                    {QStringLiteral("010101"), QStringLiteral("0101")})
               .toInt()
        > 0;
}

// The head office's batches (drug, batch) sent to 城东店 at their cost, received at once whatever
// the receipt setting says, so that both stores can sell.
void transferToSecondStore(db::Connection &c, const core::SessionVars &s, const QDateTime &when,
                           const QList<std::pair<QString, QString>> &batches, double quantity)
{
    // The quantity is the same for every batch and is not compared with the stock here; the
    // callers send batches that hold more. One sends 70 out of 140, the other 10 out of at least
    // 20.
    documents::DocumentEngine transfer(inventory::TransferKind(), c);
    const QString number = core::NewDocumentNumber(inventory::kTransferKind);
    transfer.open(number);
    transfer.create(number);
    set(transfer.header(), {{"DCBMBM", "01"}, {"DCBMMC", "总部"}, {"DCCKBM", "0101"}, {"DCCKMC", "总部常温库"},
                            {"DRBMBM", "0101"}, {"DRBMMC", "城东店"}, {"DRCKBM", "010101"}, {"DRCKMC", "城东店仓库"},
                            {"JBRBM", s.OperatorCode}, {"JBRMC", s.OperatorName}, {"SYJG", "成本价"},
                            {"RQ", when}, {"QR", "F"}, {"YS", "F"}});
    transfer.header().Post();
    int line = 0;
    for (const auto &[drug, batch] : batches) {
        // Dates, cost and supplier are copied from the head office's stock row, so the batch
        // arrives in the second store as the same goods. A batch with no such row is skipped.
        QSqlQuery row = c.query(QStringLiteral("select SCRQ,YXQX,YXQZ,CBJJ,DWBM,DWMC from KC_KCDTB "
                                               "where BMBM=? and CKBM=? and YPBM=? and SCPH=?"),
                                {QStringLiteral("01"), QStringLiteral("0101"), drug, batch});
        if (!row.next())
            continue;
        // Used both as the price and as the cost, so the transfer moves value without a gain. A
        // cost of 4 and a quantity of 10 give a JE of 40.
        const double cost = db::convert::toFloat(row.value(3));
        // Counted only after the batch was found, so the line numbers have no gaps.
        ++line;
        transfer.lines().Append();
        set(transfer.lines(), {{"ID", number}, {"XH", line}, {"NB", line}, {"YPBM", drug},
                               {"YPMC", c.scalar(QStringLiteral("select MC from BM_YP where BM=?"), {drug})},
                               {"SCPH", batch}, {"SCRQ", row.value(0)}, {"YXQX", row.value(1)}, {"YXQZ", row.value(2)},
                               {"CB", c.scalar(QStringLiteral("select CB_FLAG from BM_YP where BM=?"), {drug})},
                               {"SL", quantity}, {"DJ", cost}, {"JE", quantity * cost}, {"CBJJ", cost},
                               {"DWBM", row.value(4)}, {"DWMC", row.value(5)}, {"JG", "F"},
                               {"BZQK", "合格"}, {"ZLZK", "合格"}, {"FHJL", "合格"}});
        transfer.lines().Post();
    }
    if (transfer.lines().IsEmpty())
        return;
    // These settings are global to the program, so their values are kept before being changed.
    // With all three off, the audit completes the transfer in one step instead of leaving it for a
    // receipt or a check.
    core::SettingsVars &settings = core::Settings();
    const bool receipt = settings.TransferNeedsReceipt, strict = settings.StrictGspFlow,
               scan = settings.TransferNeedsScanCheck;
    settings.TransferNeedsReceipt = settings.StrictGspFlow = settings.TransferNeedsScanCheck = false;
    const documents::Outcome sent = transfer.audit(documents::PostingInput::fromSession());
    // Put back before the outcome is looked at, so that a refused audit leaves the settings as
    // they were too.
    settings.TransferNeedsReceipt = receipt;
    settings.StrictGspFlow = strict;
    settings.TransferNeedsScanCheck = scan;
    if (!sent.done())
        throw core::BusinessError(QStringLiteral("演示调拨单[") + number + QStringLiteral("]审核失败：") + sent.text);
}

// One store that sells: its department, its warehouse and the handlers who sell there.
struct SellingStore
{
    // The department and the warehouse may have the same text, as 0101 is the warehouse of the
    // head office and the department of 城东店. Both are kept so that stock is always looked up by
    // the pair.
    QString department, departmentName, warehouse, warehouseName;
    // Code and name of up to three employees. The list is never empty once the stores are set up,
    // as the operator stands in for a store without any, and the random pick depends on that.
    QList<std::pair<QString, QString>> handlers;
};

struct Customer
{
    // The type is the partner's DWLX: 2 buys wholesale, 4 is the walk-in customer, and anything
    // but 2 is sold to at retail.
    QString code, name;
    int type = 0;
};

// An audited slip a customer may bring goods back from.
struct SoldSlip
{
    QString number;
    // An index into the list of stores, not a department code, so that list must not be reordered
    // while sold slips refer to it.
    int store = 0;
    Customer customer;
    std::pair<QString, QString> handler;
    QString saleType;
};

// The month's goods: one receiving note into the head office the day before the month begins, of
// drugs nothing else in the set stocks (a promotion, a kit, a split, a daily limit or a
// supervision code stays as its own block left it), two batches of each; then the later-expiring
// batch of each partly sent on to 城东店. The drugs it received.
QStringList receiveTheMonthsGoods(db::Connection &c, const core::SessionVars &s, const QDateTime &when,
                                  const QString &supplier, const QString &supplierName)
{
    constexpr int kDrugs = 8;
    // Prices must rise from purchase through wholesale to retail, which leaves a margin in either
    // kind of sale. The coalesce calls make an unset flag count as "F", since a comparison with
    // null would drop the drug. The last condition takes only drugs without a stock row, which is
    // why this has to run after the other stock blocks.
    QString sql = QStringLiteral("select BM,MC,JJ,YXQX from BM_YP Y where QY_FLAG=? and CB_FLAG=? and coalesce(TSFL,?)=? "
                                 "and coalesce(JG_FLAG,?)<>? and coalesce(KB_FLAG,?)<>? and JJ>0 and PFJ>JJ and LSJ>PFJ "
                                 "and not exists (select 1 from KC_KCDTB K where K.YPBM=Y.BM)");
    const QString none = QString::fromLatin1(""), no = QStringLiteral("F"), yes = QStringLiteral("T");
    // One value for each placeholder in the order of the text above. The clauses added below have
    // no placeholders, so this list does not depend on which of them apply.
    QVariantList params{yes, QStringLiteral("A"), none, none, no, yes, no, yes};
    // A query naming a table the set does not have would fail, so each of these exclusions is
    // added only where its table exists.
    if (c.tableExists(QStringLiteral("YP_ZPCX")))
        sql += QStringLiteral(" and not exists (select 1 from YP_ZPCX Z where Z.YPBM=Y.BM)");
    if (c.tableExists(QStringLiteral("YP_ASS")))
        sql += QStringLiteral(" and not exists (select 1 from YP_ASS A where A.YPBM=Y.BM or A.ASS_YPBM=Y.BM)");
    if (c.tableExists(QStringLiteral("YP_SPLIT")))
        sql += QStringLiteral(" and not exists (select 1 from YP_SPLIT P where P.YPBM=Y.BM or P.SPLIT_YPBM=Y.BM)");
    // Two lists in step: the price at an index belongs to the candidate at the same index.
    QList<Drug> candidates;
    QList<double> prices;
    QSqlQuery q = c.query(sql + QStringLiteral(" order by BM"), params);
    while (q.next()) {
        candidates << Drug{db::convert::toText(q.value(0)), db::convert::toText(q.value(1)), QStringLiteral("A"),
                           int(db::convert::toInteger(q.value(3)))};
        prices << db::convert::toFloat(q.value(2));
    }
    q.finish();
    if (candidates.isEmpty())
        return {};
    // Spread over the list, so that the reports show several categories.
    const int step = qMax(1, int(candidates.size()) / kDrugs);
    QList<int> chosen;
    // With 50 candidates the step is 50 / 8 = 6 and the picks are 0, 6, 12 and so on to 42, eight
    // in all. With fewer than 16 the step is 1 and the first eight are taken, or all of them if
    // there are fewer.
    for (int i = 0; i < candidates.size() && chosen.size() < kDrugs; i += step)
        chosen << i;

    documents::DocumentEngine note(purchasing::PurchasingKind(purchasing::kReceivingKind), c);
    const QString number = core::NewDocumentNumber(purchasing::kReceivingKind);
    note.open(number);
    note.create(number);
    set(note.header(), {{"DWBM", supplier}, {"DWMC", supplierName}, {"BMBM", "01"}, {"BMMC", "总部"},
                        {"JBRBM", s.OperatorCode}, {"JBRMC", s.OperatorName}, {"JSFSBM", "1"}, {"JSFSMC", "现金"},
                        {"RQ", when}, {"FKQX", 30}, {"TJE", 0}, {"XJS", 0}});
    note.header().Post();
    const QDate day = when.date();
    // The tax in percent, taken out of the purchase price before it is entered: 11.30 with tax
    // becomes 11.30 / 1.13 = 10.00, rounded to two places.
    const double rate = 13;
    QStringList drugs;
    int line = 0;
    for (int i : std::as_const(chosen)) {
        const Drug &d = candidates.at(i);
        // Added before the batches are named, so the list's size is this drug's number counted
        // from 1.
        drugs << d.code;
        // The purchase price includes the tax, as the sale's does.
        const double price = core::roundHalfAway(prices.at(i) / (1 + rate / 100), 2);
        const struct
        {
            // The first drug gets DEMOS1A, 40 pieces lasting 14 months, and DEMOS1, 140 pieces
            // lasting two years. fillDemonstrationSales builds the name without the suffix again
            // to find the batch for the second store, so the two places must agree.
            const char *suffix;
            double quantity;
            QDate expires;
        } lots[] = {{"A", 40, day.addMonths(14)}, {"", 140, day.addYears(2)}};
        for (const auto &lot : lots) {
            // Runs on across the drugs, two numbers for each, rather than starting again with
            // every drug.
            ++line;
            note.lines().Append();
            set(note.lines(), {{"ID", number}, {"XH", line}, {"NB", line}, {"YPBM", d.code}, {"YPMC", d.name},
                               {"SCPH", QStringLiteral("DEMOS%1%2").arg(drugs.size()).arg(QLatin1String(lot.suffix))},
                               {"CB", d.cost}, {"YXQX", d.shelfLife}, {"SL", lot.quantity}, {"YJ", price}, {"ZK", 100},
                               {"DJ", price}, {"RT", rate}, {"CKBM", "0101"}, {"CKMC", "总部常温库"}, {"JG", "F"},
                               {"SCRQ", QDateTime(day.addMonths(-3), QTime(0, 0))},
                               {"YXQZ", QDateTime(lot.expires, QTime(0, 0))}});
            // No amount or tax is set by hand on these lines, unlike on the notes in
            // fillDemonstrationDocuments; they are worked out here from price, discount, rate and
            // quantity before the line is posted.
            core::RecalcLinePrices(QStringLiteral("JJ"), note.lines(), false, 0, 0);
            note.lines().Post();
        }
    }
    // The settlement row must exist before the paid amount is applied, and the totals must be
    // worked out from the posted lines before that. Both receiving blocks keep this order.
    note.settlement().Append();
    set(note.settlement(), {{"ID", number}, {"XH", 1}, {"BM", "1"}, {"MC", "现金"}});
    note.settlement().Post();
    purchasing::RecalcReceivingTotals(note.header(), note.lines());
    purchasing::ApplyPaidNow(note.header(), note.settlement());
    const documents::Outcome audited = note.audit(documents::PostingInput::fromSession());
    if (!audited.done())
        throw core::BusinessError(QStringLiteral("演示入库单[") + number + QStringLiteral("]审核失败：") + audited.text);
    // In the order of their batch numbers: the drug at index 0 has batch DEMOS1.
    return drugs;
}

// The current line of a slip (in insert) filled from its drug and batch and priced for the
// customer as a new line is: the department's price of the customer's column, the customer's
// discount, the sale's arithmetic.
void fillSaleLine(db::Connection &c, db::Dataset &line, const QString &drug, const QSqlQuery &batch,
                  const SellingStore &store, const QString &owning, const QString &priceColumn, double discount,
                  double quantity, const QDate &day)
{
    // The columns are read by position below. The first eight must stay in the order of the field
    // names in described; 8 to 13 are picked out one by one.
    QSqlQuery d = c.query(QStringLiteral("select MC,GG,JXMC,CDMC,SCCJ,PZWH,JLDW,MJSL,JXQX,RT,ZDJ,ZGJ,DZ_FLAG,JF_FLAG "
                                         "from BM_YP where BM=?"),
                          {drug});
    if (!d.next())
        return;
    const char *described[] = {"YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "JLDW", "MJSL"};
    set(line, {{"YPBM", drug}});
    for (int i = 0; i < 8; ++i)
        line.FieldByName(QLatin1String(described[i])).SetValue(d.value(i));
    // An unset or blank flag is written as "F", so that the line's DZ and JF hold a definite value
    // when they are read back for the price.
    const auto flagOr = [](const QVariant &v) {
        const QString text = db::convert::toText(v).trimmed();
        return text.isEmpty() ? QStringLiteral("F") : text;
    };
    set(line, {{"SCPH", batch.value(0)}, {"SCRQ", batch.value(1)}, {"YXQX", batch.value(2)}, {"YXQZ", batch.value(3)},
               {"CBJJ", batch.value(4)}, {"JXQX", d.value(8)}, {"CB", "A"}, {"CKBM", store.warehouse},
               {"CKMC", store.warehouseName}, {"RT", d.value(9)}, {"DJ_ZDJ", db::convert::toFloat(d.value(10))},
               {"DJ_ZGJ", db::convert::toFloat(d.value(11))}, {"ZP", "F"}, {"KB", "F"}, {"JG", "F"},
               {"DZ", flagOr(d.value(12))}, {"JF", flagOr(d.value(13))}, {"XS", quantity}, {"SL", quantity}});
    // Follows the quantity just entered in XS, so it comes after the fields are set and before the
    // line is priced.
    core::SyncDosePackQuantities(QStringLiteral("XS"), line, 1);
    // Prices are looked up under the owning department, which may differ from the store that
    // sells. The promotion price depends on the day of the sale, so the same drug can sell at
    // different prices within the month.
    sales::PriceSources sources;
    sources.promotionPrice = core::GetPromotionPrice(owning, drug, priceColumn, day);
    sources.departmentPrice = core::GetDepartmentPrice(owning, drug, priceColumn, 0);
    sources.retailPrice = core::GetDrugColumn(QStringLiteral("LSJ"), drug);
    // The drug's own retail price is read first because it goes into this lookup.
    sources.listPrice = core::GetDepartmentPrice(owning, drug, QStringLiteral("LSJ"), sources.retailPrice);
    line.FieldByName(QStringLiteral("DJ_LSJ")).SetAsFloat(sources.listPrice);
    // The discount flags are read back from the line, so they must have been set before this. The
    // customer's discount comes from the caller, who works it out once for each slip.
    const sales::LinePrice price = sales::NewLinePrice(sources, line.FieldByName(QStringLiteral("DZ")).AsBoolean(),
                                                       line.FieldByName(QStringLiteral("JF")).AsBoolean(), discount, 0);
    sales::ApplyLinePrice(line, price);
    // The amounts come last, from the price and the quantity now on the line.
    core::RecalcLinePrices(QStringLiteral("SJ"), line, false, 0, 0);
}

// A month of trade in both stores, so that the sales reports have something to show: the goods
// come in the day before the month begins; then each day a few cash slips per store, at hours
// from morning to evening, to different customers by its handlers, of the first-expiring batch
// with enough in stock; and now and then part of an earlier slip comes back. Each day's
// documents are made as on that day (its business date, its numbers) and audited by the
// documents' own rules; none of them is before the goods it sells.
void fillDemonstrationSales(db::Connection &c, core::SessionVars &s, const QString &supplier, const QString &supplierName)
{
    constexpr int kDays = 30;
    // One sales slip or one return is enough to leave the set's trade as it is.
    if (c.scalar(QStringLiteral("select count(*) from XSD_ZB")).toInt() > 0
        || c.scalar(QStringLiteral("select count(*) from XTD_ZB")).toInt() > 0)
        return;
    // Thirty days counting today: first is 29 days back, and the goods arrive the day before that.
    const QDate today = s.CurrentRQ, first = today.addDays(1 - kDays);
    struct BusinessDay
    {
        // Puts the business date back on every way out, by return or by exception, since the code
        // below moves it day by day through the month. The date is copied when the guard is made,
        // before the first change.
        core::SessionVars &session;
        const QDate saved;
        ~BusinessDay() { session.CurrentRQ = saved; }
    } businessDay{s, s.CurrentRQ};
    // Wholesale buyers, members and walk-in customers; suppliers, type 1, are not sold to.
    QList<Customer> customers;
    QSqlQuery w = c.query(QStringLiteral("select BM,MC,DWLX from BM_WLDW where DWLX in (2,3,4) and QY_FLAG=? order by BM"),
                          {QStringLiteral("T")});
    while (w.next())
        customers << Customer{db::convert::toText(w.value(0)), db::convert::toText(w.value(1)),
                              int(db::convert::toInteger(w.value(2)))};
    w.finish();
    if (customers.isEmpty())
        return;
    // The position of the first walk-in customer, or the size of the list if there is none. The
    // pick below tests for that; with a walk-in customer, one draw in three goes straight to it
    // and the rest go to the whole list, the walk-in included.
    const int walkIn = int(std::find_if(customers.cbegin(), customers.cend(), [](const Customer &k) { return k.type == 4; })
                           - customers.cbegin());
    // Paid in cash: its settlement row carries the method's accounts, as the split dialog copies them.
    QVariantMap cashRow;
    {
        QSqlQuery m = c.query(QStringLiteral("select BM,MC,KM1BM,KM2BM,KM3BM,KMBM,KMQC from BM_JSFS where LX=? and QY_FLAG=? "
                                             "order by BM")
                                  + c.dialect().limit(1),
                              {int(sales::kCash), QStringLiteral("T")});
        // Without an active cash method the month cannot be paid for, so the block ends before any
        // goods are received.
        if (!m.next())
            return;
        // Copied by column name into a map, so the whole row can be written into each slip's and
        // return's settlement.
        for (const char *column : {"BM", "MC", "KM1BM", "KM2BM", "KM3BM", "KMBM", "KMQC"})
            cashRow.insert(QLatin1String(column), m.value(QLatin1String(column)));
        cashRow.insert(QStringLiteral("LX"), int(sales::kCash));
    }
    const QString cash = db::convert::toText(cashRow.value(QStringLiteral("BM"))).trimmed(),
                  cashName = db::convert::toText(cashRow.value(QStringLiteral("MC"))).trimmed();

    // The date is moved before the note is made, so that its number belongs to the same day as the
    // goods.
    s.CurrentRQ = first.addDays(-1);
    const QStringList drugs = receiveTheMonthsGoods(c, s, QDateTime(s.CurrentRQ, QTime(9, 30)), supplier, supplierName);
    if (drugs.isEmpty())
        return;

    // The head office stands first, and its index 0 is what gives it more slips a day below.
    QList<SellingStore> stores{{QStringLiteral("01"), QStringLiteral("总部"), QStringLiteral("0101"),
                                QStringLiteral("总部常温库"), {}}};
    if (hasSecondStore(c)) {
        QList<std::pair<QString, QString>> sent;
        // The drugs come back in the order of their batch numbers, so index 0 pairs with DEMOS1.
        // The batches ending in A are not sent and are sold by the head office alone.
        for (int i = 0; i < drugs.size(); ++i)
            sent.append({drugs.at(i), QStringLiteral("DEMOS%1").arg(i + 1)});
        // Half of the 140 pieces of each batch, in the afternoon after the morning's receipt. The
        // sales below ask for stock received by the hour of the slip, so the order of these times
        // matters.
        transferToSecondStore(c, s, QDateTime(s.CurrentRQ, QTime(15, 0)), sent, 70);
        stores << SellingStore{QStringLiteral("0101"), QStringLiteral("城东店"), QStringLiteral("010101"),
                               QStringLiteral("城东店仓库"), {}};
    }
    for (SellingStore &store : stores) {
        // The first three active employees of the store, by code.
        QSqlQuery h = c.query(QStringLiteral("select BM,MC from BM_YG where BMBM=? and QY_FLAG=? order by BM")
                                  + c.dialect().limit(3),
                              {store.department, QStringLiteral("T")});
        while (h.next())
            store.handlers.append({db::convert::toText(h.value(0)), db::convert::toText(h.value(1))});
        if (store.handlers.isEmpty())
            store.handlers.append({s.OperatorCode, s.OperatorName});
    }

    // The same month on every run: a fixed seed, and only the generator's own output used.
    std::minstd_rand random(20261221);
    // Gives 0 to n - 1, and n must be above zero. Each call moves the generator on, so adding,
    // removing or reordering a call changes everything drawn after it. The standard distributions
    // are not used because their results may differ between libraries.
    const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    // Only builds the error; the callers throw it.
    const auto failed = [](const char *kind, const QString &number, const QString &text) {
        return core::BusinessError(QStringLiteral("演示") + QString::fromUtf8(kind) + QLatin1Char('[') + number
                                   + QStringLiteral("]审核失败：") + text);
    };
    // One engine a kind, as a document window keeps one for the documents it shows.
    documents::DocumentEngine slip(sales::SalesKind(sales::kSalesSlipKind), c),
        back(sales::SalesKind(sales::kSalesReturnKind), c);
    // Grows only at its end, as the returns refer to its entries by index.
    QList<SoldSlip> sold;
    // A return waiting for its day. The day is one to three days after the sale but never later
    // than today: a slip sold yesterday comes back today whatever was drawn, and one sold today is
    // not chosen.
    struct DueReturn
    {
        QDate day;
        int slip = 0;
    };
    QList<DueReturn> returns;

    for (QDate day = first; day <= today; day = day.addDays(1)) {
        // Moved before any number is taken, so that numbers, terms and audits belong to the day
        // being played.
        s.CurrentRQ = day;
        for (int storeIndex = 0; storeIndex < stores.size(); ++storeIndex) {
            const SellingStore &store = stores.at(storeIndex);
            // Stock and prices are kept under this department, while the slip itself names the
            // store.
            const QString owning = sales::OwningDepartmentOn(c, store.department);
            QList<QTime> hours;
            // One to three slips a day in the head office and one or two in the second store, at
            // times from 8:00 to 20:59.
            for (int n = storeIndex == 0 ? 1 + pick(3) : 1 + pick(2); n > 0; --n)
                hours << QTime(8 + pick(13), pick(60), pick(60));
            // Sorted so that slips are made in the order of their times and stock is drawn down in
            // that order too.
            std::sort(hours.begin(), hours.end());
            for (const QTime &hour : std::as_const(hours)) {
                const QDateTime when(day, hour);
                // The walk-in customer comes most often.
                const Customer &buyer = customers.at(walkIn < customers.size() && pick(3) == 0 ? walkIn : pick(int(customers.size())));
                const std::pair<QString, QString> &handler = store.handlers.at(pick(int(store.handlers.size())));
                // The sale type decides which price column the customer's terms give, and it is
                // kept for a later return.
                const QString saleType = buyer.type == 2 ? sales::kWholesaleSale : sales::kRetailSale;
                const sales::CustomerTerms terms = sales::ReadCustomerTerms(c, buyer.code);
                const QString priceColumn = sales::CustomerPriceColumn(terms, saleType);
                const double discount = sales::CustomerDiscount(terms, sales::ReadStorewide(c, owning, day));

                // Taken for each slip even if it ends up without lines and is not saved.
                const QString number = core::NewDocumentNumber(sales::kSalesSlipKind);
                slip.open(number);
                slip.create(number);
                set(slip.header(), {{"DWBM", buyer.code}, {"DWMC", buyer.name}, {"BMBM", store.department},
                                    {"BMMC", store.departmentName}, {"JBRBM", handler.first}, {"JBRMC", handler.second},
                                    {"JSFSBM", cash}, {"JSFSMC", cashName}, {"RQ", when}, {"SKQX", 0}, {"FS", 1},
                                    {"LX", saleType}});
                slip.header().Post();
                // Drugs already on this slip, so that none stands on it twice.
                QStringList taken;
                // One to three tries. The slip may end with fewer lines, as a repeated drug, a
                // lack of stock or a price under cost uses up a try.
                for (int n = 1 + pick(3); n > 0; --n) {
                    const QString drug = drugs.at(pick(int(drugs.size())));
                    // One to six pieces for a wholesale buyer, one to three for others.
                    const double quantity = 1 + pick(buyer.type == 2 ? 6 : 3);
                    if (taken.contains(drug))
                        continue;
                    // A line is drawn from a single batch, so the batch must cover the whole
                    // quantity. With 2 pieces left in the first-expiring batch and 3 wanted, the
                    // later batch is taken, and a later sale of 2 can still use up the first. The
                    // batch must also have been received by the slip's time and not have expired
                    // by then.
                    QSqlQuery batch = c.query(QStringLiteral("select SCPH,SCRQ,YXQX,YXQZ,CBJJ from KC_KCDTB where BMBM=? "
                                                             "and CKBM=? and YPBM=? and KYSL>=? and RKRQ<=? and YXQZ>? "
                                                             "and (ZT is null or ZT<>1) order by YXQZ,SCPH")
                                                  + c.dialect().limit(1),
                                              {owning, store.warehouse, drug, quantity, when, when});
                    if (!batch.next())
                        continue;
                    taken << drug;
                    slip.lines().Append();
                    slip.numberNewLine(100);
                    // The batch's row is read inside this call, so the query is finished only
                    // afterwards.
                    fillSaleLine(c, slip.lines(), drug, batch, store, owning, priceColumn, discount, quantity, day);
                    batch.finish();
                    slip.lines().Post();
                    // A price under cost is the operator's to allow, not the demonstration's.
                    if (slip.lines().FieldByName(QStringLiteral("JE")).AsFloat()
                        < quantity * slip.lines().FieldByName(QStringLiteral("CBJJ")).AsFloat()) {
                        // The line could only be judged once it was priced, so it is taken off
                        // again. The drug leaves the list as well, and a further try may pick it
                        // with another quantity.
                        slip.lines().Delete();
                        taken.removeLast();
                    }
                }
                // Every try may have failed; the slip is then dropped without being saved and the
                // engine opens the next number.
                if (slip.lines().IsEmpty())
                    continue;
                // Paid in cash, the whole amount.
                sales::RecalcSlipTotals(slip.header(), slip.lines());
                // The amount due comes from the totals just worked out, and it has to be known
                // before the payment is set equal to it.
                sales::ApplyAmountDue(slip.header(), slip.settlement());
                slip.settlement().Append();
                set(slip.settlement(), cashRow);
                set(slip.settlement(), {{"ID", number}, {"XH", 1}});
                slip.settlement().Post();
                // The header was posted above, so it must be put into edit again. The received
                // amount SK becomes the whole amount due, YJS, which leaves nothing on credit.
                slip.header().Edit();
                slip.header().FieldByName(QStringLiteral("SK")).SetAsFloat(
                    slip.header().FieldByName(QStringLiteral("YJS")).AsFloat());
                slip.header().Post();
                // After both the settlement row and the received amount are in place, as it works
                // on the two together.
                sales::ApplyReceived(slip.header(), slip.settlement());
                const documents::Outcome saved = slip.save(documents::SaveMode::Button);
                const documents::Outcome audited = saved.done() ? slip.audit(documents::PostingInput::fromSession()) : saved;
                if (!audited.done())
                    throw failed("销售出库单", number, audited.text);
                // Kept only once the slip has been audited, so a return always refers to goods
                // that were really sold.
                sold << SoldSlip{number, storeIndex, buyer, handler, saleType};
                // About one slip in seven: part of it comes back within three days.
                if (pick(7) == 0 && day.addDays(1) <= today)
                    returns << DueReturn{qMin(today, day.addDays(1 + pick(3))), int(sold.size()) - 1};
            }
        }

        // The day's returns, late in the day: part of the slip's first line, paid back in cash.
        for (const DueReturn &due : std::as_const(returns)) {
            // Returns stay in the list after they are made; the date alone decides, and as each
            // day is played once none is made twice.
            if (due.day != day)
                continue;
            const SoldSlip &from = sold.at(due.slip);
            const SellingStore &store = stores.at(from.store);
            const QString number = core::NewDocumentNumber(sales::kSalesReturnKind);
            back.open(number);
            back.create(number);
            set(back.header(), {{"DWBM", from.customer.code}, {"DWMC", from.customer.name}, {"BMBM", store.department},
                                {"BMMC", store.departmentName}, {"JBRBM", from.handler.first},
                                {"JBRMC", from.handler.second}, {"JSFSBM", cash}, {"JSFSMC", cashName},
                                {"RQ", QDateTime(day, QTime(17 + pick(4), pick(60), pick(60)))}, {"FKQX", 0},
                                {"FS", 1}, {"LX", from.saleType}});
            back.header().Post();
            // Copied from the slip's line as the return window copies a slip.
            db::Dataset row(&c);
            // Ordered by XH, so the current row after opening is the slip's first line; only that
            // one is taken back.
            row.SetSQL(QStringLiteral("select * from XSD_MX where ID=? order by XH"));
            row.SetParams({from.number});
            row.Open();
            if (row.IsEmpty())
                continue;
            const double soldQuantity = row.FieldByName(QStringLiteral("SL")).AsFloat();
            // Less than was sold whenever more than one piece was sold: of 3 pieces, 1 or 2 come
            // back. A single piece comes back whole, which also keeps pick from being called with
            // 0.
            const double quantity = soldQuantity > 1 ? 1 + pick(int(soldQuantity) - 1) : soldQuantity;
            back.lines().Append();
            back.numberNewLine(100);
            // Batch, prices, discount and cost are taken from the sold line and not looked up
            // again, so the goods return to their batch and are refunded at the price paid even if
            // a promotion has since changed it.
            for (const char *column : {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "SCPH", "SCRQ",
                                       "YXQX", "YXQZ", "JLDW", "MJSL", "JFGZ", "YJ", "YJ_HS", "ZK", "DJ", "DJ_HS", "RT",
                                       "CBJJ", "ZP", "DZ", "JF", "CB", "JG", "CKBM", "CKMC"})
                back.lines().FieldByName(QLatin1String(column)).SetValue(row.FieldByName(QLatin1String(column)).Value());
            set(back.lines(), {{"XSSL", soldQuantity}, {"XS", quantity}, {"SL", quantity}});
            // The copied prices are kept, and the amounts are worked out again for the quantity
            // returned rather than the quantity sold.
            core::SyncDosePackQuantities(QStringLiteral("XS"), back.lines(), 1);
            core::RecalcLinePrices(QStringLiteral("SJ"), back.lines(), false, 0, 0);
            back.lines().Post();
            row.Close();
            sales::RecalcReturnTotals(back.header(), back.lines());
            // The refund XJS is the return's whole total, ZHJ, so nothing is left owing to the
            // customer. The header was posted after the totals and must be reopened for this.
            back.header().Edit();
            back.header().FieldByName(QStringLiteral("XJS")).SetAsFloat(
                back.header().FieldByName(QStringLiteral("ZHJ")).AsFloat());
            back.header().Post();
            sales::ApplyReturnAmounts(back.header());
            // The settlement row carries the same amount as the header's refund, which is why it
            // is written after the header is done.
            back.settlement().Append();
            set(back.settlement(), cashRow);
            set(back.settlement(), {{"ID", number}, {"XH", 1},
                                    {"JSJE", back.header().FieldByName(QStringLiteral("XJS")).AsFloat()}});
            back.settlement().Post();
            const documents::Outcome saved = back.save(documents::SaveMode::Button);
            const documents::Outcome audited = saved.done() ? back.audit(documents::PostingInput::fromSession()) : saved;
            if (!audited.done())
                throw failed("销售退货单", number, audited.text);
        }
    }
}

// Runs the blocks in the order they depend on one another, and makes the receiving notes, the
// split, the overage and the promotion itself. The documents made here are dated on the business
// date; the month of trade at the end is the part that works on earlier days.
void fillDemonstrationDocuments(db::Connection &c)
{
    // Three notes of four drugs each, so at most twelve drugs are read below.
    constexpr int kNotes = 3, kLinesPerNote = 4;
    // The set is new: nobody has logged in yet, the administrator receives the goods.
    core::SessionVars &s = core::Session();
    struct Restore
    {
        core::SessionVars &session;
        const core::SessionVars saved;
        ~Restore() { session = saved; }
    } restore{s, s};
    // A name already in the session is kept, and the documents then carry that operator.
    if (s.OperatorName.isEmpty()) {
        s.OperatorCode = QStringLiteral("0000");
        s.OperatorName = QStringLiteral("管理员");
    }
    if (!s.CurrentRQ.isValid())
        s.CurrentRQ = QDate::currentDate();
    // The counter starts every slip with the demonstration's walk-in customer.
    c.execute(QStringLiteral("update GG_XTBL set DEFAULT_KH=? where DEFAULT_KH is null or DEFAULT_KH=?"),
              {QStringLiteral("4010001"), QString::fromLatin1("")});
    // A pharmacy's shelf price includes the tax: sale prices are kept with tax, so a drug sells
    // at its retail price whatever its rate.
    c.execute(QStringLiteral("update GG_XTBL set SJ_GZFS=?"), {QStringLiteral("DJ_HS")});
    fillDemonstrationCompany(c);
    // Loaded after the updates to GG_XTBL above, so that the documents that follow work with the
    // new default customer, price basis and company.
    core::LoadSystemSettings();
    // Before the opening block: its account mappings and its audited partner balances are what the
    // opening account balances are built from.
    fillDemonstrationMoney(c, s);
    fillDemonstrationStatements(c);
    fillDemonstrationAssets(c, s);
    fillDemonstrationMembers(c, s);
    fillDemonstrationPromotions(c);
    fillDemonstrationVouchers(c, s);
    fillDemonstrationApprovals(c, s);

    QList<Drug> drugs;
    // An ephedrine-type drug first, so that its daily limit can be shown on a sale.
    QSqlQuery q = c.query(QStringLiteral("select BM,MC,CB_FLAG,YXQX from BM_YP where QY_FLAG=? and "
                                         "(JG_FLAG is null or JG_FLAG<>?) order by case when TSFL=? then 0 else 1 end,BM")
                              + c.dialect().limit(kNotes * kLinesPerNote),
                          {QStringLiteral("T"), QStringLiteral("T"), QStringLiteral("含麻黄碱类复方制剂")});
    while (q.next())
        drugs << Drug{db::convert::toText(q.value(0)), db::convert::toText(q.value(1)), db::convert::toText(q.value(2)),
                      int(db::convert::toInteger(q.value(3)))};
    q.finish();
    // Codes and names in step, by index.
    QStringList suppliers, supplierNames;
    QSqlQuery w = c.query(QStringLiteral("select BM, MC from BM_WLDW where DWLX=? and QY_FLAG=? order by BM"),
                          {1, QStringLiteral("T")});
    while (w.next()) {
        suppliers << db::convert::toText(w.value(0));
        supplierNames << db::convert::toText(w.value(1));
    }
    w.finish();
    // Without a drug or a supplier no goods can be received, and everything below depends on
    // stock. What the blocks above wrote stays.
    if (drugs.isEmpty() || suppliers.isEmpty())
        return;
    // Takes the first two of the drugs that the notes below also receive, so those have an opening
    // batch besides the received ones.
    fillDemonstrationOpening(c, s, drugs);
    // The demonstration's split definition: a box of 28 tablets is two boxes of 14 of the same
    // maker. Its whole drug comes in with the first note, so that a split can be shown.
    std::optional<Drug> splitDrug;
    if (c.tableExists(QStringLiteral("YP_SPLIT"))) {
        const QString whole = QStringLiteral("01050006");
        // Finds the loose drug only if the whole one is active too, so no definition is saved with
        // one half absent.
        QSqlQuery loose = c.query(QStringLiteral("select BM,MC,GG,JXMC,CDMC,SCCJ,JLDW from BM_YP where BM=? and QY_FLAG=? "
                                                 "and exists (select 1 from BM_YP W where W.BM=? and W.QY_FLAG=?)"),
                                  {QStringLiteral("01050003"), QStringLiteral("T"), whole, QStringLiteral("T")});
        if (loose.next()) {
            inventory::SplitShare share;
            // The targets stand in the order of the seven selected columns; changing one list
            // means changing the other.
            QString *texts[] = {&share.looseDrug, &share.name,  &share.strength, &share.form,
                                &share.origin,    &share.maker, &share.unit};
            for (int i = 0; i < 7; ++i)
                *texts[i] = db::convert::toText(loose.value(i));
            // One whole box gives two loose ones, and as the only part the loose drug takes the
            // full share of 100.
            share.quantity = 2;
            share.share = 100;
            loose.finish();
            inventory::SaveSplitDefinition(c, whole, {share});
        }
        // Read back from the table instead of using the code above, so a definition the set
        // already had serves as well. The first by code is taken, which need not be the one just
        // saved.
        QSqlQuery split = c.query(QStringLiteral("select Y.BM,Y.MC,Y.CB_FLAG,Y.YXQX from YP_SPLIT S,BM_YP Y where "
                                                 "Y.BM=S.YPBM and Y.QY_FLAG=? order by S.YPBM,S.SPLIT_YPBM"),
                                  {QStringLiteral("T")});
        if (split.next())
            splitDrug = Drug{db::convert::toText(split.value(0)), db::convert::toText(split.value(1)),
                             db::convert::toText(split.value(2)), int(db::convert::toInteger(split.value(3)))};
    }

    // The demonstration's promotions (their schemes ship with its rows): ten boxes of a
    // cephalexin bring one free, and the cefixime drugs together take a reduction by amount.
    if (c.tableExists(QStringLiteral("YP_ZPCX")) && c.tableExists(QStringLiteral("BM_ZPCX"))) {
        // Keyed on department and drug: a drug that already has a scheme for all stores keeps it.
        const QString insert = c.dialect().insertOrIgnore(
            QStringLiteral("YP_ZPCX"), {QStringLiteral("BMBM"), QStringLiteral("YPBM"), QStringLiteral("ZPCX")},
            {QStringLiteral("BMBM"), QStringLiteral("YPBM")});
        const std::pair<const char *, const char *> assigned[] = {
            {"01010004", "01"}, {"01010005", "02"}, {"01010006", "02"}, {"01010007", "02"}};
        // The scheme must exist, or the drug would point at nothing. The department "ALL" makes
        // the assignment hold in every store, in contrast to the store scheme of
        // fillDemonstrationPromotions.
        for (const auto &[drug, scheme] : assigned)
            if (!c.scalar(QStringLiteral("select BM from BM_ZPCX where BM=?"), {QLatin1String(scheme)}).isNull())
                c.execute(insert, {QStringLiteral("ALL"), QLatin1String(drug), QLatin1String(scheme)});
    }

    // The demonstration kit: two amoxicillin and one azithromycin, both received below, so that
    // it can be assembled at once.
    if (c.tableExists(QStringLiteral("YP_ASS"))) {
        const QString insert = c.dialect().insertOrIgnore(
            QStringLiteral("YP_ASS"),
            {QStringLiteral("YPBM"), QStringLiteral("ASS_YPBM"), QStringLiteral("ASS_NUM"), QStringLiteral("YPMC"),
             QStringLiteral("YPGG"), QStringLiteral("JXMC"), QStringLiteral("CDMC"), QStringLiteral("SCCJ"),
             QStringLiteral("JLDW")},
            {QStringLiteral("YPBM"), QStringLiteral("ASS_YPBM")});
        // How many of each part go into one kit.
        const std::pair<const char *, int> parts[] = {{"01010001", 2}, {"01010010", 1}};
        const QString kit = QStringLiteral("01019901");
        // The kit must be a drug of its own in the set. Each row holds the kit's code, the part's
        // code and number, and the part's description; a part that is not found is left out.
        if (!c.scalar(QStringLiteral("select BM from BM_YP where BM=?"), {kit}).isNull())
            for (const auto &[part, number] : parts) {
                QSqlQuery d = c.query(QStringLiteral("select MC,GG,JXMC,CDMC,SCCJ,JLDW from BM_YP where BM=?"),
                                      {QLatin1String(part)});
                if (d.next())
                    c.execute(insert, {kit, QLatin1String(part), number, d.value(0), d.value(1), d.value(2), d.value(3),
                                       d.value(4), d.value(5)});
            }
    }

    const QDate today = s.CurrentRQ;
    // Stops as soon as the drugs run out: five drugs make one note of four lines and one of a
    // single line.
    for (int n = 0; n < kNotes && n * kLinesPerNote < drugs.size(); ++n) {
        documents::DocumentEngine note(purchasing::PurchasingKind(purchasing::kReceivingKind), c);
        const QString number = core::NewDocumentNumber(purchasing::kReceivingKind);
        note.open(number);
        note.create(number);
        // Suppliers take turns, starting again from the first when there are fewer suppliers than
        // notes.
        const QString supplier = suppliers.at(n % suppliers.size());
        set(note.header(), {{"DWBM", supplier}, {"DWMC", supplierNames.at(n % suppliers.size())}, {"BMBM", "01"}, {"BMMC", "总部"},
                            {"JBRBM", s.OperatorCode}, {"JBRMC", s.OperatorName}, {"JSFSBM", "1"}, {"JSFSMC", "现金"},
                            {"RQ", QDateTime(today, QTime(0, 0))}, {"FKQX", 30}, {"TJE", 0}, {"XJS", 0}});
        note.header().Post();
        for (int i = 0; i < kLinesPerNote && n * kLinesPerNote + i < drugs.size(); ++i) {
            const Drug &d = drugs.at(n * kLinesPerNote + i);
            // The four lines are 50 at 4, 60 at 5.5, 70 at 7 and 80 at 8.5, worth 200, 330, 490
            // and 680. The tax rate is 0, so the prices and amounts with and without tax are the
            // same and can be written directly.
            const double quantity = 50 + 10 * i, price = 4 + i * 1.5;
            note.lines().Append();
            set(note.lines(), {{"ID", number}, {"XH", i + 1}, {"NB", i + 1}, {"YPBM", d.code}, {"YPMC", d.name},
                               {"SCPH", QStringLiteral("DEMO%1%2").arg(n + 1).arg(i + 1)},
                               {"CB", d.cost.isEmpty() ? QStringLiteral("M") : d.cost},
                               {"YXQX", d.shelfLife}, {"SL", quantity}, {"YJ", price}, {"YJ_HS", price}, {"ZK", 100},
                               {"DJ", price}, {"DJ_HS", price}, {"JE", quantity * price}, {"RT", 0}, {"SE", 0},
                               {"HJ", quantity * price}, {"CKBM", "0101"}, {"CKMC", "总部常温库"}, {"JG", "F"},
                               {"SCRQ", QDateTime(today.addMonths(-2), QTime(0, 0))},
                               {"YXQZ", QDateTime(today.addYears(2), QTime(0, 0))}});
            note.lines().Post();
        }
        {
            // The note's first drug also gets an earlier batch, so that a sale shows the first
            // expiring batch taken first.
            const Drug &d = drugs.at(n * kLinesPerNote);
            // Its line number follows the note's four places even when the note has fewer drugs.
            // It expires in ten months against two years for the drug's other batch on this note,
            // DEMO1A beside DEMO11.
            const double quantity = 20, price = 4;
            note.lines().Append();
            set(note.lines(), {{"ID", number}, {"XH", kLinesPerNote + 1}, {"NB", kLinesPerNote + 1}, {"YPBM", d.code},
                               {"YPMC", d.name}, {"SCPH", QStringLiteral("DEMO%1A").arg(n + 1)},
                               {"CB", d.cost.isEmpty() ? QStringLiteral("M") : d.cost},
                               {"YXQX", d.shelfLife}, {"SL", quantity}, {"YJ", price}, {"YJ_HS", price}, {"ZK", 100},
                               {"DJ", price}, {"DJ_HS", price}, {"JE", quantity * price}, {"RT", 0}, {"SE", 0},
                               {"HJ", quantity * price}, {"CKBM", "0101"}, {"CKMC", "总部常温库"}, {"JG", "F"},
                               {"SCRQ", QDateTime(today.addMonths(-6), QTime(0, 0))},
                               {"YXQZ", QDateTime(today.addMonths(10), QTime(0, 0))}});
            note.lines().Post();
        }
        // On the first note only, numbered after the extra batch. Ten boxes are received and two
        // are split below.
        if (n == 0 && splitDrug) {
            const Drug &d = *splitDrug;
            const double quantity = 10, price = 6.5;
            note.lines().Append();
            set(note.lines(), {{"ID", number}, {"XH", kLinesPerNote + 2}, {"NB", kLinesPerNote + 2}, {"YPBM", d.code},
                               {"YPMC", d.name}, {"SCPH", QStringLiteral("DEMOCL")},
                               {"CB", d.cost.isEmpty() ? QStringLiteral("M") : d.cost},
                               {"YXQX", d.shelfLife}, {"SL", quantity}, {"YJ", price}, {"YJ_HS", price}, {"ZK", 100},
                               {"DJ", price}, {"DJ_HS", price}, {"JE", quantity * price}, {"RT", 0}, {"SE", 0},
                               {"HJ", quantity * price}, {"CKBM", "0101"}, {"CKMC", "总部常温库"}, {"JG", "F"},
                               {"SCRQ", QDateTime(today.addMonths(-3), QTime(0, 0))},
                               {"YXQZ", QDateTime(today.addYears(2), QTime(0, 0))}});
            note.lines().Post();
        }
        // The same closing order as in receiveTheMonthsGoods: settlement row, totals, paid amount,
        // audit.
        note.settlement().Append();
        set(note.settlement(), {{"ID", number}, {"XH", 1}, {"BM", "1"}, {"MC", "现金"}});
        note.settlement().Post();
        purchasing::RecalcReceivingTotals(note.header(), note.lines());
        purchasing::ApplyPaidNow(note.header(), note.settlement());
        const documents::Outcome audited = note.audit(documents::PostingInput::fromSession());
        if (!audited.done())
            throw core::BusinessError(QStringLiteral("演示入库单[") + number + QStringLiteral("]审核失败：") + audited.text);
    }

    if (splitDrug) {
        // Two whole boxes of the split drug split into its loose boxes.
        inventory::RegisterSplitKind();
        // The result of the lookup is used at once, so the kind must have been registered on the
        // line before.
        documents::DocumentEngine split(*documents::FindDocumentKind(inventory::kSplitKind), c);
        const QString number = core::NewDocumentNumber(inventory::kSplitKind);
        split.open(number);
        split.create(number);
        set(split.header(), {{"BMBM", "01"}, {"BMMC", "总部"}, {"CKBM", "0101"}, {"CKMC", "总部常温库"},
                             {"JBRBM", s.OperatorCode}, {"JBRMC", s.OperatorName},
                             {"RQ", QDateTime(today, QTime(0, 0))}});
        split.header().Post();
        // Returns a text when the drug cannot be entered; an empty one means the lines for the
        // loose drug are there to be worked out.
        QString warning = inventory::EnterSplitDrug(split, QStringLiteral("01"), splitDrug->code);
        if (warning.isEmpty()) {
            split.header().FieldByName(QStringLiteral("SL")).SetAsFloat(2);
            // The lines follow the header's quantity: with the definition saved above, two whole
            // boxes make 2 x 2 = 4 loose ones.
            inventory::RecalculateSplitLines(split);
            const documents::Outcome saved = split.save(documents::SaveMode::Button);
            const documents::Outcome audited = saved.done() ? split.audit(documents::PostingInput::fromSession()) : saved;
            // A successful audit may still carry a text, so the warning is cleared in that case.
            // Only a refusal from the entry, the save or the audit is left to throw below.
            warning = audited.text;
            if (audited.done())
                warning.clear();
        }
        if (!warning.isEmpty())
            throw core::BusinessError(QStringLiteral("演示拆零单[") + number + QStringLiteral("]审核失败：") + warning);
    }

    {
        // A batch found in the warehouse after it expired, so that a loss has something to extract.
        const Drug &d = drugs.first();
        // Five pieces at 4, in all 20, of the first drug, in a batch that ended 30 days ago. The
        // sales ask for batches that have not expired, so this one stays for the loss.
        documents::DocumentEngine overage(inventory::InventoryKind(inventory::kOverageKind), c);
        const QString number = core::NewDocumentNumber(inventory::kOverageKind);
        overage.open(number);
        overage.create(number);
        set(overage.header(), {{"BMBM", "01"}, {"BMMC", "总部"}, {"CKBM", "0101"}, {"CKMC", "总部常温库"},
                               {"JBRBM", s.OperatorCode}, {"JBRMC", s.OperatorName},
                               {"RQ", QDateTime(today, QTime(0, 0))}});
        overage.header().Post();
        overage.lines().Append();
        overage.numberNewLine(100);
        set(overage.lines(), {{"YPBM", d.code}, {"YPMC", d.name}, {"SCPH", QStringLiteral("DEMOEXP")},
                              {"CB", d.cost.isEmpty() ? QStringLiteral("M") : d.cost}, {"YXQX", d.shelfLife},
                              {"SCRQ", QDateTime(today.addYears(-2), QTime(0, 0))},
                              {"YXQZ", QDateTime(today.addDays(-30), QTime(0, 0))}, {"SL", 5}, {"DJ", 4}, {"JE", 20}});
        overage.lines().Post();
        const documents::Outcome saved = overage.save(documents::SaveMode::Button);
        const documents::Outcome audited = saved.done() ? overage.audit(documents::PostingInput::fromSession()) : saved;
        if (!audited.done())
            throw core::BusinessError(QStringLiteral("演示报溢单[") + number + QStringLiteral("]审核失败：") + audited.text);
    }

    // A promotion in every store: the first drug's retail price 10% off for the next 30 days.
    if (const QList<inventory::PricedDrug> priced = inventory::PricedDrugByCode(c, drugs.first().code, QString());
        !priced.isEmpty()) {
        documents::DocumentEngine promotion(inventory::PriceKind(inventory::kPromotionKind), c);
        const QString number = core::NewDocumentNumber(inventory::kPromotionKind);
        promotion.open(number);
        promotion.create(number);
        set(promotion.header(), {{"BMBM", "%"}, {"BMMC", "全部"}, {"JBRBM", s.OperatorCode}, {"JBRMC", s.OperatorName},
                                 {"RQ", QDateTime(today, QTime(0, 0))}, {"SSSJ1", QDateTime(today, QTime(0, 0))},
                                 {"SSSJ2", QDateTime(today.addDays(30), QTime(0, 0))}});
        promotion.header().Post();
        promotion.lines().Append();
        promotion.numberNewLine(100);
        // Fills the whole line with the drug's present prices, so the lowered retail price must be
        // written after it.
        inventory::FillPriceLine(promotion.lines(), priced.first());
        // A retail price of 15.80 becomes 15.80 x 0.9 = 14.22. The other prices on the line stay
        // as they were filled.
        promotion.lines().FieldByName(QStringLiteral("LSJ"))
            .SetAsFloat(core::roundHalfAway(priced.first().prices[1].toDouble() * 0.9, 2));
        promotion.lines().Post();
        const documents::Outcome saved = promotion.save(documents::SaveMode::Button);
        const documents::Outcome audited = saved.done() ? promotion.audit(documents::PostingInput::fromSession()) : saved;
        if (!audited.done())
            throw core::BusinessError(QStringLiteral("演示促销单[") + number + QStringLiteral("]审核失败：") + audited.text);
    }

    // A second store with stock: part of the first note's batches transferred to 城东店.
    QList<std::pair<QString, QString>> sent;
    // Chosen by drug and batch code from everything the head office now holds, so an opening batch
    // can be among the four. At least 20 available means that sending 10 leaves stock in both
    // stores; the expired batch of 5 is too small to be chosen.
    QSqlQuery batches = c.query(QStringLiteral("select YPBM,SCPH from KC_KCDTB where BMBM=? and CKBM=? and KYSL>=? "
                                               "order by YPBM,SCPH")
                                    + c.dialect().limit(kLinesPerNote),
                                {QStringLiteral("01"), QStringLiteral("0101"), 20});
    while (batches.next())
        sent.append({db::convert::toText(batches.value(0)), db::convert::toText(batches.value(1))});
    batches.finish();
    // The sales block sends its own goods over in the same way, but dated the day before its month
    // begins.
    if (hasSecondStore(c))
        transferToSecondStore(c, s, QDateTime(today, QTime(0, 0)), sent, 10);
    // Last of the blocks: it picks drugs that nothing else has stocked, so the other stock must
    // already be there to be avoided.
    fillDemonstrationSales(c, s, suppliers.first(), supplierNames.first());
}

} // namespace

// The data comes first and the period is started after it. If a document fails, the exception
// leaves before that second step and the set stays without a started period.
void FillDemonstrationStock(db::Connection &c)
{
    fillDemonstrationDocuments(c);
    startDemonstrationSet(c);
}

// Makes no data itself. It hands the filler to the account set setup, which decides when to call
// it and with which connection.
void RegisterDemonstration(forms::ModuleRegistry &)
{
    shell::SetDemonstrationFiller(FillDemonstrationStock);
}

} // namespace lumora::app
