// The round trips of a posting do not grow with its lines: the save, the audit and the cancel of a
// document of 5 lines send as many statements as those of one of 500, for each kind that moves
// stock and a partner's balance (the sales slip also delivering against a sales order), on both
// engines.
#include "sales/slip/tests/slip_fixture.h"

#include "platform/db/connection.h"
#include "purchasing/kinds.h"
#include "purchasing/receiving/receiving_hooks.h"
#include "purchasing/return/return_hooks.h"
#include "sales/return/return_hooks.h"

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::documents;

namespace {

struct Shape
{
    qint64 save = 0, audit = 0, cancel = 0;
};

class PostingShapeTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        purchasing::RegisterPurchasingKinds();
        partner("G01", "康宁医药", 1);
        method("1", "现金", sales::kCash);
    }

    // Drugs S<prefix>001 … with a batch P1 of 50 units worth 100.00 each.
    QStringList drugs(const QString &prefix, int count)
    {
        QStringList codes;
        db::Transaction tx(main());
        db::PreparedStatement drug(main(), QStringLiteral("insert into BM_YP (BM,MC,CB_FLAG,YXQX,JXQX,JG_FLAG,QY_FLAG,"
                                                          "JJ,GZJ,LSJ) values (?,?,'A',730,90,'F','T',1,1,6)"));
        db::PreparedStatement stock(
            main(), QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,YXQX,YXQZ,KCSL,YDSL,JCSL,JRSL,KYSL,"
                                   "KCJE,CBJJ,ZT) values ('01','0101','主仓库',?,'P1',730,?,50,0,0,0,50,100,2,0)"));
        for (int i = 1; i <= count; ++i) {
            const QString code = QStringLiteral("S%1%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0'));
            drug.exec({code, QStringLiteral("药品") + code});
            stock.exec({code, QDateTime(QDate(2027, 12, 31), QTime(0, 0))});
            codes << code;
        }
        tx.commit();
        return codes;
    }

    // A new document of the kind on the engine with one line per drug (1 unit at 5.00 out of or
    // into batch P1 of warehouse 0101) and a cash settlement row, saved; the save's statements.
    qint64 saveDocument(DocumentEngine &doc, const QVariantMap &header, const QStringList &codes)
    {
        const QString number = core::NewDocumentNumber(doc.kind().kind);
        doc.open(number);
        doc.create(number);
        QVariantMap values{{"BMBM", "01"}, {"BMMC", "总部"}, {"JBRBM", "0000"}, {"JBRMC", "管理员"},
                           {"RQ", QDateTime(QDate(2026, 12, 21), QTime(10, 30))}};
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            values.insert(it.key(), it.value());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (db::Field *f = doc.header().FindField(it.key()))
                f->SetValue(it.value());
        doc.header().Post();
        for (const QString &code : codes) {
            doc.lines().Append();
            doc.numberNewLine(100);
            const QVariantMap line{
                {"YPBM", code}, {"YPMC", QStringLiteral("药品") + code}, {"SCPH", "P1"}, {"CB", "A"}, {"YXQX", 730},
                {"JXQX", 90}, {"YXQZ", QDateTime(QDate(2027, 12, 31), QTime(0, 0))}, {"XS", 1}, {"SL", 1},
                {"YJ", 5}, {"YJ_HS", 5}, {"ZK", 100}, {"DJ", 5}, {"DJ_HS", 5}, {"JE", 5}, {"RT", 0}, {"SE", 0},
                {"HJ", 5}, {"CBJJ", 2}, {"DJ_LSJ", 6}, {"DJ_ZDJ", 0}, {"DJ_ZGJ", 0}, {"CKBM", "0101"},
                {"CKMC", "主仓库"}, {"ZP", "F"}, {"DZ", "T"}, {"JF", "T"}, {"JG", "F"}};
            for (auto it = line.cbegin(); it != line.cend(); ++it)
                if (db::Field *f = doc.lines().FindField(it.key()))
                    f->SetValue(it.value());
            doc.lines().Post();
        }
        if (doc.kind().kind == sales::kSalesSlipKind) {
            sales::RecalcSlipTotals(doc.header(), doc.lines());
            sales::ApplyAmountDue(doc.header(), doc.settlement());
        } else if (doc.kind().kind == purchasing::kReceivingKind) {
            purchasing::RecalcReceivingTotals(doc.header(), doc.lines());
        }
        if (doc.hasSettlementRows()) {
            doc.settlement().Append();
            const QVariantMap row{{"ID", number}, {"XH", 1}, {"BM", header.value("JSFSBM")}, {"MC", "现金"},
                                  {"LX", sales::kCash}, {"JSJE", 0}, {"SK", 0}};
            for (auto it = row.cbegin(); it != row.cend(); ++it)
                if (db::Field *f = doc.settlement().FindField(it.key()))
                    f->SetValue(it.value());
            doc.settlement().Post();
        }
        if (doc.kind().kind == purchasing::kReceivingKind)
            purchasing::ApplyPaidNow(doc.header(), doc.settlement());
        db::StatementCounter counter(main());
        const Outcome saved = doc.save(SaveMode::Button);
        EXPECT_TRUE(saved.done()) << saved.text.toStdString();
        return counter.count();
    }

    // An audited sales order of one open line of 5 per drug, with the drugs' reservation rows.
    void auditedOrder(const QString &number, const QStringList &codes)
    {
        db::Transaction tx(main());
        main().execute(QStringLiteral("insert into XDD_ZB (ID,SH,BMBM) values (?,'T','01')"), {number});
        db::PreparedStatement line(main(), QStringLiteral("insert into XDD_MX (ID,XH,NB,YPBM,SL,YFSL,WFSL) "
                                                          "values (?,?,?,?,5,0,5)"));
        db::PreparedStatement reservation(
            main(), QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,"
                                   "CBJJ,ZT) values ('01','','',?,?,0,5,0,0,0,0,0,0)"));
        for (int i = 0; i < codes.size(); ++i) {
            line.exec({number, i + 1, i + 1, codes[i]});
            reservation.exec({codes[i], number});
        }
        tx.commit();
    }

    // The statements of the audit and of the cancel of a saved document of `lines` lines, the
    // slip delivering against an order of its drugs when the header names one (ID_DHD).
    Shape shape(const QString &kind, QVariantMap header, int lines)
    {
        const QString prefix = kind + QString::number(lines) + (header.contains("ID_DHD") ? "D" : "")
                               + (header.contains("departmentPrices") ? "P" : "");
        const QStringList codes = drugs(prefix, lines);
        if (header.contains("ID_DHD")) {
            header.insert("ID_DHD", QStringLiteral("XDD") + prefix);
            auditedOrder(header.value("ID_DHD").toString(), codes);
        }
        DocumentEngine doc(*FindDocumentKind(kind), main());
        Shape s;
        s.save = saveDocument(doc, header, codes);
        PostingInput input = PostingInput::fromSession();
        // A receiving note that also writes the department's own sale prices.
        if (header.contains("departmentPrices")) {
            input.part<purchasing::ReceivingPostingInput>().salePricesMarked = true;
            input.part<purchasing::ReceivingPostingInput>().pricesByDepartment = true;
        }
        {
            db::StatementCounter counter(main());
            const Outcome out = doc.audit(input);
            EXPECT_TRUE(out.done()) << out.text.toStdString();
            s.audit = counter.count();
        }
        {
            db::StatementCounter counter(main());
            const Outcome out = doc.cancel(input);
            EXPECT_TRUE(out.done()) << out.text.toStdString();
            s.cancel = counter.count();
        }
        return s;
    }
};

TEST_P(PostingShapeTest, SaveAuditAndCancelSendAsManyStatementsForFiveLinesAsForFiveHundred)
{
    const struct
    {
        const char *kind;
        QVariantMap header;
    } kinds[] = {
        {"XSD", {{"DWBM", "C01"}, {"DWMC", "仁和药店"}, {"JSFSBM", "C0"}, {"SKQX", 30}, {"FS", 1}, {"LX", "批发"}}},
        {"XSD", {{"DWBM", "C01"}, {"DWMC", "仁和药店"}, {"JSFSBM", "C0"}, {"SKQX", 30}, {"FS", 1}, {"LX", "批发"},
                 {"ID_DHD", "order"}}},
        {"XTD", {{"DWBM", "C01"}, {"DWMC", "仁和药店"}, {"JSFSBM", "C0"}, {"FKQX", 30}, {"FS", 1}, {"LX", "批发"},
                 {"TJE", 0}, {"XJS", 0}}},
        {"THD", {{"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"JSFSBM", "1"}, {"JSFSMC", "现金"}, {"SKQX", 30}, {"XJS", 0}}},
        {"RKD", {{"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"JSFSBM", "1"}, {"JSFSMC", "现金"}, {"FKQX", 30}, {"TJE", 0},
                 {"XJS", 0}}},
        {"RKD", {{"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"JSFSBM", "1"}, {"JSFSMC", "现金"}, {"FKQX", 30}, {"TJE", 0},
                 {"XJS", 0}, {"departmentPrices", true}}},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.kind);
        SCOPED_TRACE(k.header.contains("ID_DHD") ? "delivering against an order" : "");
        SCOPED_TRACE(k.header.contains("departmentPrices") ? "with the department's prices" : "");
        // The first document of a kind describes its tables and starts the day's number counter,
        // once per connection; that is not the shape of a posting.
        shape(QLatin1String(k.kind), k.header, 1);
        const Shape few = shape(QLatin1String(k.kind), k.header, 5);
        const Shape many = shape(QLatin1String(k.kind), k.header, 500);
        EXPECT_EQ(few.save, many.save);
        EXPECT_EQ(few.audit, many.audit);
        EXPECT_EQ(few.cancel, many.cancel);
        std::printf("%s %s%s: save %lld / %lld, audit %lld / %lld, cancel %lld / %lld statements (5 / 500 lines)\n",
                    GetParam() == db::Engine::SQLite ? "SQLite" : "PostgreSQL", k.kind,
                    k.header.contains("ID_DHD") ? " delivering" : k.header.contains("departmentPrices") ? " with prices" : "",
                    static_cast<long long>(few.save),
                    static_cast<long long>(many.save), static_cast<long long>(few.audit),
                    static_cast<long long>(many.audit), static_cast<long long>(few.cancel),
                    static_cast<long long>(many.cancel));
    }
}

LUMORA_INSTANTIATE_ENGINES(PostingShapeTest);

} // namespace
