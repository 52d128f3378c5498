/*
 * Runs CarryYear for 2020 on a small account set and compares what the opening tables, the
 * accounting period and the step records then hold. The fixture sets the year, the chart of
 * accounts and an administrator login; its helpers insert stock, vouchers and open items, and
 * rows() turns a query into text that reads the same on each engine. The failure tests compare a
 * snapshot() taken before the carry with one taken after it. They break in through a hook shared
 * by the whole process, which has to be cleared again after use.
 */
#include "opening/year_end.h"

#include "core/session/errors.h"
#include "core/session/settings.h"
#include "platform/db/dataset.h"
#include "testing/core_fixture.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

#include <barrier>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace lumora;
using namespace lumora::opening;

namespace {

QDateTime day(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)); }

// One voucher line for voucher(): up to three account levels, the full account name and the
// partner. It holds bare pointers, so a name built at run time must outlive the call.
struct Item
{
    const char *km1;
    const char *km2 = "";
    const char *km3 = "";
    const char *name = "";
    const char *partner = "";
    // Zero means no amount on that side; voucher() stores it as null, not as 0.
    double debit = 0, credit = 0;
};

// Each test starts at period 12 of 2020 with a chart of two classes and three accounts. Helpers
// that the edge cases call through a reference stand in the public part.
class YearEndTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here before the database is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // The working date lies inside the following year and is not 1 January, so a document
        // dated 2021-01-01 must have taken its date from the carried year, not from the session.
        core::Session().CurrentRQ = QDate(2021, 3, 15);
        main().execute(QStringLiteral("update GG_XTBL set QYBJ='T',QYND=2020,QYYF=1,DQYF=12"));
        // The period is held twice, in GG_XTBL and in the loaded settings. Both must start equal,
        // since tests check that a carry moves both and that a failed one moves neither.
        core::Settings().StartYear = 2020;
        core::Settings().CurrentPeriod = 12;
        insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "二店"}, {"FL", "*"}, {"LX", "门店"}, {"QY_FLAG", "T"}});
        // A small chart: one asset with partner items, cash, a payable, the classes.
        main().execute(QStringLiteral("delete from BM_KM"));
        // Columns are ID, BM, MC, FL, FX and FZ_DW. An ID is the path from the class down, so
        // "1,1122" is account 1122 under class 1, and FL names the parent or is "*" for a class.
        // Only 1122 has FZ_DW set, which lets it have partner items.
        const char *const chart[][6] = {
            {"1", "1", "资产", "*", "借", "F"},       {"1,1001", "1001", "现金", "1", "借", "F"},
            {"1,1122", "1122", "应收账款", "1", "借", "T"}, {"2", "2", "负债", "*", "贷", "F"},
            {"2,2202", "2202", "应付账款", "2", "贷", "F"},
        };
        for (const auto &a : chart)
            insert(QStringLiteral("BM_KM"),
                   {{"ID", a[0]}, {"BM", a[1]}, {"MC", QString::fromUtf8(a[2])}, {"FL", a[3]},
                    {"CC", QString::fromLatin1(a[3]) == QLatin1String("*") ? 0 : 1}, {"FX", QString::fromUtf8(a[4])},
                    {"FZ_DW", a[5]}, {"FZ_BM", "F"}, {"FZ_YG", "F"}, {"QY_FLAG", "T"}});
    }
    void TearDown() override
    {
        // The hook outlives the test object and may refer to a test's local variables. Clearing it
        // here also covers a test that stopped early at a failed ASSERT.
        SetCarryTestHook({});
        CoreTest::TearDown();
    }

public:
    using CoreTest::insert;

    // Adds the drug only if its code is absent. The edge cases reuse D1 and D2 and their clean-up
    // leaves BM_YP alone, so a plain insert would add the code again.
    void drug(const QString &code)
    {
        if (main().scalar(QStringLiteral("select count(*) from BM_YP where BM=?"), {code}).toInt() == 0)
            insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", QStringLiteral("药品") + code}, {"GG", "10片"},
                                             {"JXMC", "片剂"}, {"SCCJ", "厂家"}, {"JLDW", "盒"}, {"CB_FLAG", "M"},
                                             {"QY_FLAG", "T"}});
    }
    // Adds one batch B1 in the department's warehouse, whose code is the department's plus "01":
    // department 02 gives 0201. The unit cost is value over quantity, 25 / 10 = 2.5, and 0 for an
    // empty batch to avoid dividing by zero. KCSL and KYSL are passed apart so that a case can
    // make them differ.
    void stock(const QString &department, const QString &code, double kcsl, double kysl, double kcje)
    {
        drug(code);
        insert(QStringLiteral("KC_KCDTB"),
               {{"BMBM", department}, {"CKBM", department + QStringLiteral("01")}, {"CKMC", "仓库"}, {"YPBM", code},
                {"SCPH", "B1"}, {"SCRQ", day(2020, 1, 2)}, {"YXQX", 720}, {"YXQZ", day(2022, 1, 1)}, {"KCSL", kcsl},
                {"KYSL", kysl}, {"JCSL", 0}, {"JRSL", 0}, {"KCJE", kcje}, {"CBJJ", kcsl ? kcje / kcsl : 0}});
    }
    // Lines are numbered from 1 in the order given. Debit and credit need not balance, and several
    // cases use a single line.
    void voucher(const QString &id, const QDateTime &date, const QList<Item> &items, const char *audited = "T")
    {
        insert(QStringLiteral("JZPZ_ZB"), {{"ID", id}, {"RQ", date}, {"SH", audited}, {"DJLX", "SG"}});
        int xh = 0;
        for (const Item &i : items)
            insert(QStringLiteral("JZPZ_MX"),
                   {{"ID", id}, {"XH", ++xh}, {"KM1BM", i.km1}, {"KM2BM", i.km2}, {"KM3BM", i.km3},
                    {"KMQC", QString::fromUtf8(i.name)}, {"DWBM", i.partner},
                    {"JFJE", i.debit ? QVariant(i.debit) : QVariant()}, {"DFJE", i.credit ? QVariant(i.credit) : QVariant()}});
    }
    // An audited header of a partner document (XSD, SKD ...), open by `open`.
    void openItem(const QString &table, const QString &id, const QDateTime &date, double open,
                  const QVariantMap &more = {})
    {
        QVariantMap row{{"ID", id}, {"RQ", date}, {"SH", "T"}, {"WJS", open}, {"DWBM", "G01"},
                        {"DWMC", "康宁医药"}, {"BMBM", "01"}, {"ZY", "摘要"}};
        // Entries in `more` replace the defaults of the same name or add columns that only some
        // tables have, such as BJ for SKD or SKQZ for XSD.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(table + QStringLiteral("_ZB"), row);
    }
    void openingPartnerLine(const QString &id, const QDateTime &date, const QString &kind, double open)
    {
        if (main().scalar(QStringLiteral("select count(*) from QCWLD_ZB where ID=?"), {id}).toInt() == 0)
            insert(QStringLiteral("QCWLD_ZB"), {{"ID", id}, {"RQ", date}, {"SH", "T"}});
        const int xh = main().scalar(QStringLiteral("select count(*) from QCWLD_MX where ID=?"), {id}).toInt() + 1;
        insert(QStringLiteral("QCWLD_MX"), {{"ID", id}, {"XH", xh}, {"DWBM", "G01"}, {"KXLX", kind}, {"YJS", open},
                                            {"EJS", 0}, {"WJS", open}, {"DJLX", "期初往来余额单"}, {"DJID", id}});
    }

    // Amounts without trailing zeros and dates as stored on SQLite, whichever engine reads them.
    static QString cell(const QVariant &v)
    {
        // Needs a decimal point with digits on both sides, so a decimal that arrives as text, such
        // as "25.00", is shortened while codes such as "01" or "0201" keep their leading zero.
        static const QRegularExpression decimal(QStringLiteral("^-?\\d+\\.\\d+$"));
        // Null becomes an empty cell, unlike a stored 0. An expected row ending in "|" therefore
        // says that its last column is null.
        if (v.isNull())
            return {};
        switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::LongLong:
            return db::convert::floatText(v.toDouble());
        case QMetaType::QDateTime:
            return db::convert::dateTimeText(v.toDateTime());
        default:
            break;
        }
        const QString t = v.toString();
        return decimal.match(t).hasMatch() ? db::convert::floatText(t.toDouble()) : t;
    }

    // One text per row of the statement's columns, joined by "|", amounts without trailing zeros.
    QStringList rows(const QString &sql, const QVariantList &params = {})
    {
        QStringList out;
        // The rows come in the statement's order, so a query that yields more than one row needs
        // an "order by" for a stable comparison.
        main().read(sql, params, [&](QSqlQuery &q) {
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < q.record().count(); ++i) {
                    cells << cell(q.value(i));
                }
                out << cells.join(QLatin1Char('|'));
            }
        });
        return out;
    }
    // A table name cannot be a bound parameter and is joined into the statement, so callers pass
    // fixed names.
    int count(const QString &table) { return main().scalar(QStringLiteral("select count(*) from ") + table).toInt(); }
    QStringList summaries(const char *table)
    {
        return rows(QStringLiteral("select ZY from %1 order by ID").arg(QLatin1String(table)));
    }

    // Everything the carry may write, to compare before and after a failure.
    QStringList snapshot()
    {
        QStringList all;
        // The document tables and QC_JZJL are compared by row count only, so a row changed in
        // place would not show. GG_XTBL and GG_LSH are compared by value, because a carry can
        // change them without adding a row.
        for (const char *t : {"QCKCD_ZB", "QCKCD_MX", "QCKMD_ZB", "QCKMD_MX", "QCWLD_ZB", "QCWLD_MX", "QC_JZJL"})
            all << QLatin1String(t) + QStringLiteral(":") + QString::number(count(QLatin1String(t)));
        all << rows(QStringLiteral("select QYBJ,QYND,QYYF,DQYF from GG_XTBL"));
        all << rows(QStringLiteral("select YGBM,DJLX,RQ,LSH from GG_LSH order by YGBM,DJLX"));
        return all;
    }

    // Returns the refusal's message, or "carried" when there was none. In that case the year
    // really has been carried and the data changed. Only BusinessError is caught; a database error
    // passes through and fails the test.
    QString refusal(int year, const QString &mode)
    {
        try {
            CarryYear(main(), year, mode);
        } catch (const core::BusinessError &e) {
            return e.message();
        }
        return QStringLiteral("carried");
    }

    // A year with a little of everything: stock in two departments, an open sale, a voucher.
    void busyYear()
    {
        // The two batches add up to quantity 13 and value 31, which the all-mode test expects to
        // find unchanged after the carry.
        stock(QStringLiteral("01"), QStringLiteral("D1"), 10, 10, 25);
        stock(QStringLiteral("02"), QStringLiteral("D2"), 3, 3, 6);
        openItem(QStringLiteral("XSD"), QStringLiteral("X1"), day(2020, 5, 1), 120);
        voucher(QStringLiteral("V1"), day(2020, 6, 1), {{"1001", "", "", "现金", "", 100, 0}, {"2202", "", "", "应付账款", "", 0, 100}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "M1"}, {"MC", "会员一"}, {"DWLX", 3}, {"QY_FLAG", "T"}, {"LJXF", 88}});
    }
};

// The year-end's edge cases, mended faults included: each sets up a year, carries it in a mode and
// names what the opening tables then hold.
struct EdgeCase
{
    // Printed through SCOPED_TRACE when the case fails, to tell which of the table's entries it
    // was.
    const char *name;
    // Gets the fixture as a reference to YearEndTest. C++ refuses access to protected members
    // through such a reference even inside a test derived from it, so each helper used here must
    // be public, insert included.
    std::function<void(YearEndTest &)> setUp;
    const char *mode;
    const char *sql; // what is compared after the carry
    // One text per row as rows() builds it, in the order of the columns in `sql`.
    QStringList expected;
};

TEST_P(YearEndTest, TheEdgeCasesCarryAsExpected)
{
    const EdgeCase cases[] = {
        {"a department without value or available stock gets no document; KCJE 0 with KYSL 5 is carried",
         [](YearEndTest &t) {
             // Department 01 has 0 in each of the three figures and is left out. Department 02 has
             // value 0 but KYSL 5, which is enough. Its line carries quantity 2, so the amount
             // comes from KCSL and not from KYSL.
             t.stock(QStringLiteral("01"), QStringLiteral("D1"), 0, 0, 0);
             t.stock(QStringLiteral("02"), QStringLiteral("D2"), 2, 5, 0);
         },
         "kcye",
         "select Z.BMBM,Z.BMMC,Z.ZSL,Z.ZJE,Z.ZY,Z.SH,Z.JZND,Z.JZBZ,M.XH,M.YPBM,M.YPMC,M.JLDW,M.CB,M.CKBM,M.SL,M.JE "
         "from QCKCD_ZB Z join QCKCD_MX M on Z.ID=M.ID order by Z.ID,M.XH",
         {QStringLiteral("02|二店|2|0|年初结转|T|2020|kcye|1|D2|药品D2|盒|M|0201|2|0")}},
        {"a batch whose drug is no longer in the drug list is carried all the same",
         [](YearEndTest &t) {
             // Inserted without drug(), so BM_YP has no row GONE. A carry that joined the drug
             // list strictly would lose this batch of 4 at 2, worth 8.
             t.insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "GONE"}, {"SCPH", "B9"},
                                                   {"KCSL", 4}, {"KYSL", 4}, {"KCJE", 8}, {"CBJJ", 2}});
         },
         "kcye", "select M.YPBM,M.SCPH,M.SL,M.DJ,M.JE from QCKCD_MX M", {QStringLiteral("GONE|B9|4|2|8")}},
        {"every department holding stock is carried, one document each, dated the next 1 January",
         [](YearEndTest &t) {
             t.stock(QStringLiteral("01"), QStringLiteral("D1"), 10, 10, 25);
             t.stock(QStringLiteral("02"), QStringLiteral("D2"), 3, 3, 6);
         },
         "all", "select BMBM,ZSL,ZJE,RQ,ZDR,SHR from QCKCD_ZB order by BMBM",
         {QStringLiteral("01|10|25|2021-01-01 00:00:00|管理员|管理员"), QStringLiteral("02|3|6|2021-01-01 00:00:00|管理员|管理员")}},
        {"a year without audited vouchers or opening balances gives no account document",
         [](YearEndTest &t) {
             // The only voucher is unaudited ("F"). The expected count of 0 means that not even an
             // empty header is written.
             t.voucher(QStringLiteral("V0"), day(2020, 3, 1), {{"1001", "", "", "现金", "", 10, 0}}, "F");
         },
         "kmye", "select count(*) from QCKMD_ZB", {QStringLiteral("0")}},
        {"approved opening balances without vouchers are carried",
         [](YearEndTest &t) {
             // K0 has no JZBZ, so the filter on 'kmye' in the query keeps it apart from the
             // document the carry writes.
             t.insert(QStringLiteral("QCKMD_ZB"), {{"ID", "K0"}, {"RQ", day(2020, 1, 1)}, {"SH", "T"}});
             t.insert(QStringLiteral("QCKMD_MX"), {{"ID", "K0"}, {"KMID", "1,1001"}, {"KMBM", "1001"}, {"FX", "借"},
                                                   {"FL", "1"}, {"NC_JF", 300}, {"YE_JF", 300}});
         },
         "kmye", "select M.KMBM,M.KMMC,M.NC_JF,M.YE_JF,M.NC_DF from QCKMD_ZB Z join QCKMD_MX M on Z.ID=M.ID "
                 "where Z.JZBZ='kmye' and M.KMBM='1001'",
         {QStringLiteral("1001|  现金|300|300|")}},
        {"a class line carries its accounts' opening balances with the year's movements (mended)",
         [](YearEndTest &t) {
             // The opening document holds a row for the class as well as for the account. Both
             // must take in the voucher: 300 + 50 = 350 for class 1 and for 1001.
             t.insert(QStringLiteral("QCKMD_ZB"), {{"ID", "K0"}, {"RQ", day(2020, 1, 1)}, {"SH", "T"}});
             t.insert(QStringLiteral("QCKMD_MX"), {{"ID", "K0"}, {"KMID", "1"}, {"KMBM", "1"}, {"FX", "借"},
                                                   {"FL", "*"}, {"NC_JF", 300}, {"YE_JF", 300}});
             t.insert(QStringLiteral("QCKMD_MX"), {{"ID", "K0"}, {"KMID", "1,1001"}, {"KMBM", "1001"}, {"FX", "借"},
                                                   {"FL", "1"}, {"NC_JF", 300}, {"YE_JF", 300}});
             t.voucher(QStringLiteral("V1"), day(2020, 3, 1), {{"1001", "", "", "现金", "", 50, 0}});
         },
         "kmye", "select M.KMBM,M.NC_JF,M.YE_JF,M.NC_DF,M.YE_DF from QCKMD_ZB Z join QCKMD_MX M on Z.ID=M.ID "
                 "where Z.JZBZ='kmye' and M.KMBM in ('1','1001') order by M.KMBM",
         {QStringLiteral("1|350|350||"), QStringLiteral("1001|350|350||")}},
        {"an advance receipt is a 预收账款 line; a plain receipt with an open amount is not carried",
         [](YearEndTest &t) {
             // BJ alone decides here: S1 with "T" is carried with 200, while S2 with "F" is
             // dropped although 30 is open.
             t.openItem(QStringLiteral("SKD"), QStringLiteral("S1"), day(2020, 4, 1), 200, {{"BJ", "T"}});
             t.openItem(QStringLiteral("SKD"), QStringLiteral("S2"), day(2020, 4, 2), 30, {{"BJ", "F"}});
         },
         "ysyf", "select M.DJLX,M.DJID,M.KXLX,M.YJS,M.WJS,M.EJS from QCWLD_MX M join QCWLD_ZB Z on Z.ID=M.ID where Z.JZBZ='ysyf'",
         {QStringLiteral("收款单|S1|预收账款|200|200|")}},
        {"a settled sale is not carried, an over-settled one is, with its negative open amount",
         [](YearEndTest &t) {
             // The test is for an amount other than zero, not above zero: X0 with 0 is dropped and
             // X1 with -50 stays. X1 takes line number 1, so the dropped sale leaves no gap, and
             // its SKQZ arrives as JSQZ.
             t.openItem(QStringLiteral("XSD"), QStringLiteral("X0"), day(2020, 4, 1), 0);
             t.openItem(QStringLiteral("XSD"), QStringLiteral("X1"), day(2020, 4, 2), -50,
                        {{"SKQZ", day(2020, 5, 2)}});
         },
         "ysyf", "select M.XH,M.DJLX,M.DJID,M.DJRQ,M.KXLX,M.WJS,M.JSQZ,M.DWBM,M.DWMC,M.ZY from QCWLD_MX M",
         {QStringLiteral("1|销售出库单|X1|2020-04-02 00:00:00|应收账款|-50|2020-05-02 00:00:00|G01|康宁医药|摘要")}},
        {"the open-item and member headers exist without anything to carry",
         [](YearEndTest &) {},
         "all", "select ZY,JZBZ from QCWLD_ZB order by ZY",
         {QStringLiteral("年初结转-会员充值|wlye"), QStringLiteral("年初结转-会员积分|wlye"),
          QStringLiteral("年初结转-应收应付|ysyf"), QStringLiteral("年初结转-累计消费|wlye")}},
        {"the period step writes no document, only the period",
         [](YearEndTest &t) { t.busyYear(); },
         "kjqj", "select QYBJ,QYND,QYYF,DQYF,(select count(*) from QCKCD_ZB)+(select count(*) from QCWLD_ZB) from GG_XTBL",
         {QStringLiteral("T|2021|1|1|0")}},
        {"older open items and vouchers are carried when the year has no opening document (mended)",
         [](YearEndTest &t) {
             // No opening document is dated 2020, so 2019 counts as well: 500 - 120 = 380 for 1001
             // and its class. X2021 and V2021 fall exactly on 1 January 2021 and stay out, which
             // fixes the upper end of the year as exclusive.
             t.openItem(QStringLiteral("XSD"), QStringLiteral("X2019"), day(2019, 6, 1), 70);
             t.openItem(QStringLiteral("XSD"), QStringLiteral("X2021"), day(2021, 1, 1), 40);
             t.voucher(QStringLiteral("V2019"), day(2019, 6, 1), {{"1001", "", "", "现金", "", 500, 0}});
             t.voucher(QStringLiteral("V2020"), day(2020, 6, 1), {{"1001", "", "", "现金", "", 0, 120}});
             t.voucher(QStringLiteral("V2021"), day(2021, 1, 1), {{"1001", "", "", "现金", "", 9, 0}});
         },
         "all", "select M.KMBM,M.NC_JF,M.YE_JF from QCKMD_MX M where M.KMBM in ('1','1001') union all "
                "select M.DJID,M.WJS,null from QCWLD_MX M order by 1",
         {QStringLiteral("1|380|380"), QStringLiteral("1001|380|380"), QStringLiteral("X2019|70|")}},
        {"with an opening document in the year older items and vouchers were carried before it",
         [](YearEndTest &t) {
             t.openingPartnerLine(QStringLiteral("W0"), day(2020, 1, 1), QStringLiteral("应收账款"), 15);
             t.openingPartnerLine(QStringLiteral("W0"), day(2020, 1, 1), QStringLiteral("累计消费"), 99);
             t.openItem(QStringLiteral("XSD"), QStringLiteral("X2019"), day(2019, 6, 1), 70);
             t.openItem(QStringLiteral("XSD"), QStringLiteral("X2020"), day(2020, 6, 1), 30);
         },
         "ysyf", "select M.XH,M.DJID,M.KXLX,M.YJS,M.EJS,M.WJS from QCWLD_MX M join QCWLD_ZB Z on Z.ID=M.ID "
                 "where Z.JZBZ='ysyf' order by M.XH",
         {QStringLiteral("1|X2020|应收账款|30||30"), QStringLiteral("2|W0|应收账款|15||15")}},
        {"members' spending, stored value and points",
         [](YearEndTest &t) {
             // One member gives a line in each of three documents: stored value 100 - 40 = 60,
             // points 10 - 4 = 6, and spending 88 with only the open amount filled.
             t.insert(QStringLiteral("BM_WLDW"), {{"BM", "M1"}, {"MC", "会员一"}, {"DWLX", 3}, {"QY_FLAG", "T"},
                                                  {"LJXF", 88}, {"CARD_CZ", 100}, {"CARD_XF", 40}, {"CARD_YE", 60},
                                                  {"LJJF", 10}, {"DXJF", 4}, {"SYJF", 6}});
             // M2 has spending to carry but is disabled, so no line may name it.
             t.insert(QStringLiteral("BM_WLDW"), {{"BM", "M2"}, {"MC", "停用"}, {"DWLX", 3}, {"QY_FLAG", "F"}, {"LJXF", 5}});
         },
         "wlye", "select Z.ZY,M.XH,M.DWBM,M.DWMC,M.KXLX,M.YJS,M.EJS,M.WJS from QCWLD_ZB Z join QCWLD_MX M on Z.ID=M.ID "
                 "order by M.KXLX",
         {QStringLiteral("年初结转-会员充值|1|M1|会员一|会员充值|100|40|60"),
          QStringLiteral("年初结转-会员积分|1|M1|会员一|会员积分|10|4|6"),
          QStringLiteral("年初结转-累计消费|1|M1|会员一|累计消费|||88")}},
    };
    for (const EdgeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, and a case in "all" or "kjqj" mode moves the period on, so
        // it is put back before each one.
        main().execute(QStringLiteral("update GG_XTBL set QYBJ='T',QYND=2020,QYYF=1,DQYF=12"));
        // QC_JZJL has to be emptied too, or the second case to use a step would be refused as
        // already carried. A case that fills a further table must add it to this list.
        for (const char *t : {"QCKCD_ZB", "QCKCD_MX", "QCKMD_ZB", "QCKMD_MX", "QCWLD_ZB", "QCWLD_MX", "QC_JZJL",
                              "KC_KCDTB", "JZPZ_ZB", "JZPZ_MX", "XSD_ZB", "SKD_ZB"})
            main().execute(QStringLiteral("delete from ") + QLatin1String(t));
        // Only the members (DWLX 3) are removed; other partners in the table stay.
        main().execute(QStringLiteral("delete from BM_WLDW where DWLX=3"));
        c.setUp(*this);
        CarryYear(main(), 2020, QLatin1String(c.mode));
        EXPECT_EQ(rows(QLatin1String(c.sql)), c.expected);
    }
}

// Checks the result object, the loaded settings, the step records and the documents against each
// other after one full carry.
TEST_P(YearEndTest, TheAllModeCarriesEveryStepAndRecordsThem)
{
    busyYear();
    const CarryResult r = CarryYear(main(), 2020, kCarryAll);
    EXPECT_EQ(r.steps, CarrySteps());
    EXPECT_TRUE(r.periodMoved);
    // Two stock documents, one account document, the open items and three member documents.
    EXPECT_EQ(r.numbers.size(), 7);
    EXPECT_EQ(CarriedSteps(main(), 2020), CarrySteps());
    // The running program must see the new period at once, so the loaded settings are checked as
    // well as the table.
    EXPECT_EQ(core::Settings().StartYear, 2021);
    EXPECT_EQ(core::Settings().CurrentPeriod, 1);
    // The marks are checked per kind of document: each header must be approved and name both the
    // year and the step that wrote it. Sorting by columns 1 and 4 puts wlye before ysyf.
    EXPECT_EQ(rows(QStringLiteral("select 'KC',SH,JZND,JZBZ,count(*) from QCKCD_ZB group by SH,JZND,JZBZ union all "
                                  "select 'KM',SH,JZND,JZBZ,count(*) from QCKMD_ZB group by SH,JZND,JZBZ union all "
                                  "select 'WL',SH,JZND,JZBZ,count(*) from QCWLD_ZB group by SH,JZND,JZBZ order by 1,4")),
              (QStringList{QStringLiteral("KC|T|2020|kcye|2"), QStringLiteral("KM|T|2020|kmye|1"),
                           QStringLiteral("WL|T|2020|wlye|3"), QStringLiteral("WL|T|2020|ysyf|1")}));
    // Nothing is posted again: the stock and the partner's figures stay as they were.
    EXPECT_EQ(rows(QStringLiteral("select sum(KCSL),sum(KCJE) from KC_KCDTB")), QStringList{QStringLiteral("13|31")});
    EXPECT_EQ(rows(QStringLiteral("select LJXF from BM_WLDW where BM='M1'")), QStringList{QStringLiteral("88")});
}

TEST_P(YearEndTest, ALargeStockIsCarriedWholeInAFewStatements)
{
    // More lines than one insert takes.
    for (int i = 1; i <= 450; ++i)
        stock(QStringLiteral("01"), QStringLiteral("D%1").arg(i, 3, 10, QLatin1Char('0')), 2, 2, 3);
    // Created after the stock has been inserted, so that only the carry's own statements are
    // counted.
    db::StatementCounter statements(main());
    CarryYear(main(), 2020, QStringLiteral("kcye"));
    // The limit is far below the 450 lines, so a carry that wrote or looked up line by line would
    // fail here.
    EXPECT_LT(statements.count(), 30);
    // With 2 pieces worth 3 in each batch, the totals must be 450 * 2 = 900 and 450 * 3 = 1350,
    // and the header's ZJE must equal the sum of the lines.
    EXPECT_EQ(rows(QStringLiteral("select count(*),min(M.XH),max(M.XH),sum(M.SL),sum(M.JE),max(Z.ZJE) "
                                  "from QCKCD_ZB Z join QCKCD_MX M on Z.ID=M.ID")),
              QStringList{QStringLiteral("450|1|450|900|1350|1350")});
    // Checks the pairing of number and drug in the middle and at the end, since the totals would
    // not show lines in the wrong order.
    EXPECT_EQ(rows(QStringLiteral("select M.XH,M.YPBM from QCKCD_MX M where M.XH in (200,201,450) order by M.XH")),
              (QStringList{QStringLiteral("200|D200"), QStringLiteral("201|D201"), QStringLiteral("450|D450")}));
}

// Follows amounts from opening rows and vouchers up through partner item, account and class. The
// debit side ends at 540 in class 1, made of 205 for 1001 and 335 for 1122.
TEST_P(YearEndTest, AccountBalancesCarryPartnerItemsUnderTheirAccount)
{
    insert(QStringLiteral("BM_WLDW"), {{"BM", "P1"}, {"MC", "甲"}, {"DWLX", 2}, {"QY_FLAG", "T"}});
    // An opening item row of P2 from the year's approved opening document.
    insert(QStringLiteral("QCKMD_ZB"), {{"ID", "K0"}, {"RQ", day(2020, 1, 1)}, {"SH", "T"}});
    insert(QStringLiteral("QCKMD_MX"), {{"ID", "K0"}, {"KMID", "1,1122,1122P2"}, {"KMBM", "1122P2"}, {"KMMC", "    乙"},
                                        {"FX", "借"}, {"FL", "1,1122"}, {"DWBM", "P2"}, {"NC_JF", 40}, {"YE_JF", 40}});
    // Each level keeps its own opening row, so P2's 40 is entered for the account and the class
    // too. The code is the last part of the path: "1,1122" gives 1122.
    for (const char *id : {"1", "1,1122"})
        insert(QStringLiteral("QCKMD_MX"), {{"ID", "K0"}, {"KMID", id}, {"KMBM", QString::fromLatin1(id).section(',', -1)},
                                            {"FX", "借"}, {"NC_JF", 40}, {"YE_JF", 40}});
    // P1 is debited 500 here and credited 200 in the next voucher, which leaves 300. P2 has 40 -
    // 10 = 30.
    voucher(QStringLiteral("V1"), day(2020, 2, 1),
            {{"1122", "1122P1", "", "应收账款 - 甲(P1)", "P1", 500, 0}, {"2202", "", "", "应付账款", "", 0, 500}});
    voucher(QStringLiteral("V2"), day(2020, 3, 1),
            {{"1001", "", "", "现金", "", 210, 0}, {"1122", "1122P1", "", "应收账款 - 甲(P1)", "P1", 0, 200},
             {"1122", "1122P2", "", "应收账款 - 乙(P2)", "P2", 0, 10}});
    // An item's name as long as a voucher line keeps it is cut to the opening line's width.
    const QByteArray longName = QByteArray("应收账款 - ") + QByteArray(60, 'x') + QByteArray("(P3)");
    // P3 adds 5, so 1122 comes to 300 + 30 + 5 = 335, and 1001 to 210 - 5 = 205.
    voucher(QStringLiteral("V4"), day(2020, 3, 2),
            {{"1122", "1122P3", "", longName.constData(), "P3", 5, 0}, {"1001", "", "", "现金", "", 0, 5}});
    // Unaudited: never counted.
    voucher(QStringLiteral("V3"), day(2020, 4, 1), {{"1001", "", "", "现金", "", 999, 0}}, "F");

    CarryYear(main(), 2020, QStringLiteral("kmye"));
    // P2 keeps the name from its opening row, while P1 and P3 take theirs from the voucher line
    // with two spaces in front. P3's name is cut to 50 characters: 2 spaces, 7 characters of "应收账款
    // - " and 41 of the 60 x.
    EXPECT_EQ(rows(QStringLiteral("select M.KMID,M.KMBM,M.KMMC,M.FL,M.FX,M.FZHS,M.DWBM,M.NC_JF,M.NC_DF,M.YE_JF,M.YE_DF "
                                  "from QCKMD_ZB Z join QCKMD_MX M on Z.ID=M.ID where Z.JZBZ='kmye' order by M.KMID")),
              (QStringList{
                  QStringLiteral("1|1|资产|*|借|||540||540|"),
                  QStringLiteral("1,1001|1001|  现金|1|借|||205||205|"),
                  QStringLiteral("1,1122|1122|  应收账款|1|借|DWBM||335||335|"),
                  QStringLiteral("1,1122,1122P1|1122P1|  应收账款 - 甲(P1)|1,1122|借||P1|300||300|"),
                  QStringLiteral("1,1122,1122P2|1122P2|    乙|1,1122|借|DWBM|P2|30||30|"),
                  QStringLiteral("1,1122,1122P3|1122P3|  应收账款 - ") + QString(41, QLatin1Char('x'))
                      + QStringLiteral("|1,1122|借||P3|5||5|"),
                  QStringLiteral("2|2|负债|*|贷||||500||500"),
                  QStringLiteral("2,2202|2202|  应付账款|2|贷||||500||500"),
              }));
}

// The record in QC_JZJL is per year and step: it blocks the same step again and the all mode that
// contains it, but not the other steps or another year.
TEST_P(YearEndTest, AStepCarriedOnceIsRefusedAfterwardsAndTheOthersStillRun)
{
    busyYear();
    CarryYear(main(), 2020, QStringLiteral("kcye"));
    const QStringList before = snapshot();
    EXPECT_EQ(refusal(2020, QStringLiteral("kcye")), QStringLiteral("[2020]年的[库存结存]已经结转，不能重复结转！"));
    EXPECT_EQ(refusal(2020, kCarryAll), QStringLiteral("[2020]年的[库存结存]已经结转，不能重复结转！"));
    // The refused all mode must not have run the steps that were still free.
    EXPECT_EQ(snapshot(), before);

    CarryYear(main(), 2020, QStringLiteral("kjqj"));
    EXPECT_EQ(refusal(2020, QStringLiteral("kjqj")), QStringLiteral("[2020]年的[重置会计期间]已经结转，不能重复结转！"));
    // Another year is its own.
    EXPECT_EQ(refusal(2019, QStringLiteral("kcye")), QStringLiteral("carried"));
    // An unknown mode gets its own message instead of being treated as a year with nothing to do.
    EXPECT_EQ(refusal(2020, QStringLiteral("none")), QStringLiteral("结转方式或结转年度不正确！"));
}

TEST_P(YearEndTest, AnOperatorWhoseScopeMissesADepartmentWithStockIsRefusedBeforeAnythingIsRead)
{
    busyYear();
    loginAs(QStringLiteral("Y01"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"));
    // The rights are a list of quoted codes joined by commas, as the wider list further down
    // shows. Department 02 holds stock but is missing here.
    core::Session().DeptRights = QStringLiteral("'01'");
    const QStringList before = snapshot();
    // A test hook that would see any write.
    bool reached = false;
    SetCarryTestHook([&](const QString &) { reached = true; });
    EXPECT_EQ(refusal(2020, kCarryAll), QStringLiteral("[二店]不在您的数据范围内，不能结转库存！"));
    // Read before the next carry, which is allowed and may run the hook.
    EXPECT_FALSE(reached);
    EXPECT_EQ(snapshot(), before);
    // The steps without stock do not ask.
    EXPECT_EQ(refusal(2020, QStringLiteral("ysyf")), QStringLiteral("carried"));

    // The stock refused before can now be carried, so the refusal left no record of the step
    // behind.
    core::Session().DeptRights = QStringLiteral("'01','02'");
    EXPECT_EQ(refusal(2020, QStringLiteral("kcye")), QStringLiteral("carried"));
    EXPECT_EQ(count(QStringLiteral("QCKCD_ZB")), 2);
}

// Stops the carry with an exception at two named points, and each time the documents, step
// records, GG_LSH and period must be as they were.
TEST_P(YearEndTest, AFailureAtTheLastWriteLeavesNothing)
{
    busyYear();
    const QStringList before = snapshot();
    for (const char *point : {"documents", "commit"}) {
        SCOPED_TRACE(point);
        SetCarryTestHook([point](const QString &at) {
            if (at == QLatin1String(point))
                throw db::DbError(QStringLiteral("磁盘已满"));
        });
        // The all mode is used so that documents of several steps and the period change are at
        // stake in the same failure.
        EXPECT_THROW(CarryYear(main(), 2020, kCarryAll), db::DbError);
        EXPECT_EQ(snapshot(), before);
        // The loaded settings are outside the database and no rollback restores them, so they may
        // change only once the carry has succeeded.
        EXPECT_EQ(core::Settings().StartYear, 2020);
    }
    // Without this the hook would throw again at "commit". The carry that follows must succeed,
    // which also shows that the failed attempts left no step recorded.
    SetCarryTestHook({});
    EXPECT_EQ(refusal(2020, kCarryAll), QStringLiteral("carried"));
}

// Unlike an exception, a kill runs no destructor and no rollback in the program, so undoing the
// unfinished work is left to the database itself.
TEST_P(YearEndTest, AProgramKilledInsideTheCarryLeavesTheSetAsItWas)
{
    busyYear();
    const QStringList before = snapshot();
    for (const char *point : {"documents", "commit"}) {
        // Copied before the fork, so that the child can open a connection of its own from it.
        const db::ConnectionParams params = accountSet().params();
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The parent's connection stays the parent's: the child works on its own.
            (void)core::FormDM->MainConnection.release();
            core::FormDM->MainConnection = db::Connection::open(params);
            SetCarryTestHook([point](const QString &at) {
                if (at == QLatin1String(point))
                    std::raise(SIGKILL);
            });
            CarryYear(*core::FormDM->MainConnection, 2020, kCarryAll);
            // Reached only if the hook point never came up. It leaves without running the test
            // framework's exit code in the child, and the parent then sees an ordinary exit
            // instead of SIGKILL and fails.
            _exit(3);
        }
        int status = 0;
        // Waiting makes sure that the child is gone before the parent looks at the tables.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << point << " status " << status;
        EXPECT_EQ(snapshot(), before) << point;
    }
    EXPECT_EQ(refusal(2020, kCarryAll), QStringLiteral("carried"));
}

// Two connections carry the same year at the same moment. One must win whole, and the other must
// get the ordinary refusal, not a database error or a second set of documents.
TEST_P(YearEndTest, TwoCarriesAtOnceMakeOneSet)
{
    stock(QStringLiteral("01"), QStringLiteral("D1"), 10, 10, 25);
    openItem(QStringLiteral("XSD"), QStringLiteral("X1"), day(2020, 5, 1), 120);
    const db::ConnectionParams params = accountSet().params();
    // Both threads open their connection first and then wait here, so the time taken to connect
    // does not put one ahead of the other.
    std::barrier start(2);
    // Sized before the threads start; each writes only its own element, so they need no lock.
    QStringList outcomes(2);
    std::vector<std::thread> carriers;
    for (int n = 0; n < 2; ++n)
        carriers.emplace_back([&, n] {
            // A Qt SQL connection may be used only from the thread that created it, so it is
            // opened inside the thread.
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            start.arrive_and_wait();
            try {
                CarryYear(*own, 2020, kCarryAll);
                outcomes[n] = QStringLiteral("carried");
            } catch (const core::BusinessError &e) {
                outcomes[n] = e.message();
            } catch (const std::exception &e) {
                // An exception leaving a thread function would end the whole program. Kept as
                // text, it shows up in the comparison instead.
                outcomes[n] = QString::fromUtf8(e.what());
            }
        });
    for (std::thread &t : carriers)
        t.join();
    // Either thread may win. Sorting puts the refusal first, since "[" comes before "c".
    outcomes.sort();
    EXPECT_EQ(outcomes, (QStringList{QStringLiteral("[2020]年的[库存结存]已经结转，不能重复结转！"), QStringLiteral("carried")}));
    EXPECT_EQ(count(QStringLiteral("QCKCD_ZB")), 1);
    // One header for the open items and three for the members, which are written even though no
    // member has anything to carry.
    EXPECT_EQ(count(QStringLiteral("QCWLD_ZB")), 4);
    EXPECT_EQ(count(QStringLiteral("QC_JZJL")), 5);
    // The period has moved by one year; a second run taking effect would show here as well.
    EXPECT_EQ(rows(QStringLiteral("select QYND,QYYF,DQYF from GG_XTBL")), QStringList{QStringLiteral("2021|1|1")});
}

} // namespace

// A parameterised suite runs only once it has been instantiated; this gives each test above its
// engines.
LUMORA_INSTANTIATE_ENGINES(YearEndTest);
