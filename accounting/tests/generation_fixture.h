#pragma once

// An account set whose business accounts are all mapped, and documents of any of the 29 kinds
// written straight into their tables, as audited and pending, for the generation run.

#include "accounting/generation.h"
#include "platform/db/connection.h"
#include "schema/catalog.h"
#include "testing/expected_table.h"
#include "testing/rules_fixture.h"

#include <QDateTime>
#include <QVariantMap>

namespace lumora::accounting::testing {

// The codes the tests map the business accounts to.
inline const QList<std::pair<const char *, const char *>> kMappedAccounts{
    {"应收账款", "1131"},       {"应付账款", "2121"},     {"预收账款", "2131"},     {"预付账款", "1151"},
    {"其它应付款", "2181"},     {"组装费用", "218101"},   {"主营业务收入", "5101"}, {"商品销售收入", "510101"},
    {"商品调拨收入", "510102"}, {"主营业务成本", "5401"}, {"库存商品", "1243"},     {"待处理财产损溢", "1911"},
    {"待处理流动资产损溢", "191101"}, {"应交税金", "2171"}, {"增值税", "217101"},  {"进项税额", "21710101"},
    {"销项税额", "21710102"},   {"财务费用", "5503"},     {"现金折扣", "550301"},   {"原材料", "1211"},
    {"生产成本", "4101"},
};

// Every line of every voucher, the header's word with them, the counter part of the number only.
inline const char *const kVoucherRows =
    "select substr(Z.ID,12) as N,Z.PZZ,M.XH,M.ZY,M.KM1BM,M.KM2BM,M.KM3BM,M.KMBM,M.KMQC,M.JFJE,M.DFJE,M.DWBM,M.BMBM,"
    "M.YGBM,M.CKBM from JZPZ_ZB Z left join JZPZ_MX M on M.ID=Z.ID order by Z.ID,M.XH";
inline const char *const kVoucherColumns = "N | PZZ | XH | ZY | KM1BM | KM2BM | KM3BM | KMBM | KMQC | JFJE | DFJE | "
                                           "DWBM | BMBM | YGBM | CKBM\n";

class GenerationTest : public coretest::CoreTest
{
public:
    using CoreTest::insert;
    using CoreTest::main;

protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        mapAccounts();
    }

public:
    // GG_KM holding exactly the 21 names, mapped to kMappedAccounts.
    void mapAccounts()
    {
        main().execute(QStringLiteral("delete from GG_KM"));
        int id = 0;
        for (const auto &[name, code] : kMappedAccounts)
            insert(QStringLiteral("GG_KM"), {{"ID", ++id}, {"KMMC", QString::fromUtf8(name)}, {"KMBM", code}});
    }
    void unmap(const QString &name)
    {
        main().execute(QStringLiteral("update GG_KM set KMBM=null where KMMC=?"), {name});
    }

    static QDateTime at(int day, int hour = 10) { return QDateTime(QDate(2026, 12, day), QTime(hour, 0)); }

    // An audited, pending header of the kind: the values given over the defaults of the columns
    // its table declares (department 01 总部, partner G01 康宁医药, warehouse 0101 主仓库).
    void header(const QString &kind, const QString &id, const QVariantMap &values, const QDateTime &date = at(21))
    {
        const QString table = kind + QStringLiteral("_ZB");
        const schema::Table *declared = schema::catalog().find(table);
        ASSERT_NE(declared, nullptr) << table.toStdString();
        QVariantMap row{{"ID", id}, {"RQ", date}, {"SH", "T"}, {"ZY", "摘要"}};
        const QVariantMap defaults{{"BMBM", "01"},   {"BMMC", "总部"},   {"DWBM", "G01"},
                                   {"DWMC", "康宁医药"}, {"CKBM", "0101"}, {"CKMC", "主仓库"}};
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
            if (declared->column(it.key()))
                row.insert(it.key(), it.value());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(table, row);
    }

    // A settlement row paid in cash (1001) or into the bank (100201).
    void settled(const QString &kind, const QString &id, int xh, double amount, bool bank = false)
    {
        QVariantMap row{{"ID", id}, {"XH", xh}, {"JSJE", amount}};
        if (bank)
            row.insert({{"KM1BM", "1002"}, {"KM2BM", "100201"}, {"KMBM", "100201"}, {"KMQC", "银行存款 - 工行"}});
        else
            row.insert({{"KM1BM", "1001"}, {"KMBM", "1001"}, {"KMQC", "现金"}});
        insert(kind + QStringLiteral("_JS"), row);
    }

    // A document line posting `amount` (in `column`) to account `code`.
    void accountLine(const QString &kind, const QString &id, int xh, const char *column, double amount,
                     const QString &code, const QString &name)
    {
        insert(kind + QStringLiteral("_MX"),
               {{"ID", id}, {"XH", xh}, {"KM1BM", code.left(4)}, {"KM2BM", code.size() > 4 ? code : QString()},
                {"KMBM", code}, {"KMQC", name}, {QString::fromLatin1(column), amount}});
    }

    GenerationInput input(const QDate &makeDate = QDate(2026, 12, 21))
    {
        return {makeDate, core::Session().OperatorCode, core::Session().OperatorName, BusinessAccounts::read(main())};
    }

    KindOutcome run(const QString &kind, const QDate &makeDate = QDate(2026, 12, 21))
    {
        return GenerateKind(main(), input(makeDate), kind, kindName(kind));
    }

    QString kindName(const QString &kind)
    {
        const QString stored =
            main().scalar(QStringLiteral("select FullName from GG_PZ where ShortName=?"), {kind}).toString();
        return stored.isEmpty() ? kind : stored;
    }

    QString voucherOf(const QString &kind, const QString &id)
    {
        return main()
            .scalar(QStringLiteral("select PZH from %1 where ID=?").arg(db::Dialect::quote(kind + QStringLiteral("_ZB"))),
                    {id})
            .toString();
    }

    int count(const QString &sql, const QVariantList &params = {}) { return main().scalar(sql, params).toInt(); }

    ::testing::AssertionResult vouchersAre(const QString &table)
    {
        return lumora::testing::RowsMatch(main(), QString::fromLatin1(kVoucherRows), {},
                                          QString::fromUtf8(kVoucherColumns) + table);
    }
};

} // namespace lumora::accounting::testing
