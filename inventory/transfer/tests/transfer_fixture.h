/*
 * Seeds two drugs and one stock batch, builds a document engine for transfers, and gives tests
 * helpers that save a transfer and read back what posting did to it. SetUp has to finish before
 * the helpers run, because saving goes through the one engine it creates. Stock figures, flags and
 * code counts are queried afresh at each call, so they show the database and not the engine's
 * datasets. saveTransfer leaves the engine on the transfer it has just saved, and a test can go on
 * from there through doc().
 */
#pragma once

// Transfers from department 01's warehouse 0101 to department 02's warehouse 0201, saved and
// posted through the engine on the main connection, with the stock rows they touch.

#include "inventory/transfer/transfer_hooks.h"
#include "inventory/transfer/transfer_kind.h"
#include "testing/document_fixture.h"

#include "core/figures/numbering.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QSqlQuery>

#include <memory>

namespace lumora::inventory::testing {

// The defaults fit the seeded stock: drug Y1, batch B1, and a cost of 5, which is the 100 / 20
// that SetUp puts there. A test changes just the fields it is about.
struct TransferLine
{
    QString drug = QStringLiteral("Y1");
    QString batch = QStringLiteral("B1");
    double quantity = 8;
    double price = 7.5;
    double cost = 5;
    QString cb = QStringLiteral("A");
    QVariant expiry = QDateTime(QDate(2028, 1, 1), QTime());
    QString uid = {};
};

// `exists` tells a missing row from one whose quantities are zero; the figures alone would look
// the same in both cases.
struct StockFigures
{
    double kcsl = 0, kysl = 0, kcje = 0, cbjj = 0;
    QString hwbh, dwbm, rkrq;
    bool exists = false;
};

class TransferTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here before anything is inserted.
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Settings().PriceDecimals = 2;
        core::Settings().TransferNeedsReceipt = false;
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", "阿莫西林胶囊"}, {"CB_FLAG", "A"}, {"YXQX", 730},
                                         {"JXQX", 90}, {"JG_FLAG", "F"}, {"QY_FLAG", "T"}, {"LSJ", 7.5}, {"MJSL", 1}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", "板蓝根颗粒"}, {"CB_FLAG", "A"}, {"YXQX", 730},
                                         {"JXQX", 0}, {"JG_FLAG", "F"}, {"QY_FLAG", "T"}, {"LSJ", 3}, {"MJSL", 1}});
        putStock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("Y1"), QStringLiteral("B1"), 20, 100,
                 {{"DWBM", "G01"}, {"DWMC", "康宁医药"}});
        m_doc = std::make_unique<documents::DocumentEngine>(TransferKind(), main());
    }

    void TearDown() override
    {
        // The engine was built on the main connection, so it goes before the base class tears down
        // what it set up.
        m_doc.reset();
        DocumentTest::TearDown();
    }

    // KCSL and KYSL start equal, and CBJJ is value / quantity, so 4 pieces worth 8 give 2. A
    // quantity of zero gives a CBJJ of 0 instead of a division by zero.
    void putStock(const QString &department, const QString &warehouse, const QString &drug, const QString &batch,
                  double quantity, double value, const QVariantMap &more = {})
    {
        QVariantMap row{{"BMBM", department}, {"CKBM", warehouse}, {"CKMC", "仓库"}, {"YPBM", drug}, {"SCPH", batch},
                        {"KCSL", quantity}, {"KYSL", quantity}, {"KCJE", value},
                        {"CBJJ", quantity > 0 ? value / quantity : 0}, {"YDSL", 0}, {"JCSL", 0}, {"JRSL", 0}, {"ZT", 0}};
        // insert replaces an existing key, so a value in `more` wins over the defaults above, the
        // derived CBJJ included.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("KC_KCDTB"), row);
    }

    StockFigures stock(const QString &department, const QString &warehouse, const QString &drug = QStringLiteral("Y1"),
                       const QString &batch = QStringLiteral("B1"))
    {
        QSqlQuery q = main().query(QStringLiteral("select KCSL,KYSL,KCJE,CBJJ,HWBH,DWBM,RKRQ from KC_KCDTB "
                                                  "where BMBM=? and CKBM=? and YPBM=? and SCPH=?"),
                                   {department, warehouse, drug, batch});
        StockFigures f;
        // No row for these four keys: the figures stay at their defaults and `exists` stays false.
        if (!q.next())
            return f;
        // The values are assigned in the declaration order of StockFigures, which the select list
        // matches column by column. A new column has to go in at the same place in all three.
        f = {db::convert::toFloat(q.value(0)), db::convert::toFloat(q.value(1)), db::convert::toFloat(q.value(2)),
             db::convert::toFloat(q.value(3)), db::convert::toText(q.value(4)), db::convert::toText(q.value(5)),
             db::convert::dateTimeText(db::convert::toDateTime(q.value(6)), true), true};
        return f;
    }
    StockFigures sending(const QString &drug = QStringLiteral("Y1"), const QString &batch = QStringLiteral("B1"))
    {
        return stock(QStringLiteral("01"), QStringLiteral("0101"), drug, batch);
    }
    StockFigures receiving(const QString &drug = QStringLiteral("Y1"), const QString &batch = QStringLiteral("B1"))
    {
        return stock(QStringLiteral("02"), QStringLiteral("0201"), drug, batch);
    }

    // A transfer saved through the engine, which stays open on it; without lines it is only begun.
    QString saveTransfer(const QList<TransferLine> &rows, const QVariantMap &header = {})
    {
        documents::DocumentEngine &e = *m_doc;
        const QString number = core::NewDocumentNumber(kTransferKind);
        e.open(number);
        e.create(number);
        QVariantMap values{{"DCBMBM", "01"}, {"DCBMMC", "总部"},    {"DCCKBM", "0101"}, {"DCCKMC", "主仓库"},
                           {"DRBMBM", "02"}, {"DRBMMC", "二店"},    {"DRCKBM", "0201"}, {"DRCKMC", "二店仓库"},
                           {"JBRBM", "0000"}, {"JBRMC", "管理员"}, {"SYJG", "零售价"},  {"RQ", QDateTime(QDate(2026, 12, 21), QTime(10, 0))},
                           {"QR", "F"},      {"YS", "F"}};
        // Header values from the caller replace the defaults or add columns to them, so a test can
        // change one side of the transfer without repeating the rest.
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            values.insert(it.key(), it.value());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            e.header().FieldByName(it.key()).SetValue(it.value());
        e.header().Post();
        for (const TransferLine &l : rows) {
            e.lines().Append();
            e.numberNewLine(100);
            // JE is rounded to 2 places here whatever PriceDecimals says: 8 × 7.5 gives 60. The
            // map hands out its columns sorted by name, so the fields are set in that order and
            // not as listed.
            const QVariantMap line{{"YPBM", l.drug}, {"YPMC", "药品"},  {"SCPH", l.batch}, {"CB", l.cb},
                                   {"SL", l.quantity}, {"DJ", l.price}, {"JE", core::roundHalfAway(l.quantity * l.price, 2)},
                                   {"CBJJ", l.cost}, {"YXQX", 730},    {"JXQX", 90},      {"YXQZ", l.expiry},
                                   {"JG", "F"},      {"UID", l.uid},   {"DWBM", "G01"},   {"DWMC", "康宁医药"},
                                   {"BZQK", "合格"}, {"ZLZK", "合格"}, {"FHJL", "合格"}};
            for (auto it = line.cbegin(); it != line.cend(); ++it)
                e.lines().FieldByName(it.key()).SetValue(it.value());
            e.lines().Post();
        }
        // Without lines, save is not called: the header is posted to its dataset only, and the
        // test carries on with the open engine.
        if (rows.isEmpty())
            return number;
        const documents::Outcome saved = e.save(documents::SaveMode::Silent);
        // EXPECT does not stop the helper, so a number is returned even when the save is refused;
        // the test is marked as failed all the same.
        EXPECT_TRUE(saved.done()) << saved.text.toStdString();
        return e.number();
    }

    // A supervision code scanned out of the sending side for the transfer.
    void addSendingCode(const QString &number, const QString &uid, const QString &code)
    {
        // The row fits the default TransferLine: Y1 of batch B1, sent by department 01.
        insert(QStringLiteral("JG_JGDTB"), {{"DJLX", kSendingCodes}, {"DJID", number}, {"BMBM", "01"}, {"YPBM", "Y1"},
                                            {"SCPH", "B1"}, {"UID", uid}, {"CODE", code}, {"ZT", 2}, {"SH", "F"},
                                            {"SJ", QDateTime(QDate(2026, 12, 21), QTime(9, 30))}, {"CZY", "管理员"}});
    }

    // The transfer's header and lines as the receipt and acceptance lists read them, on `c`.
    struct Listed
    {
        // Both datasets are created on the caller's connection, which has to outlive them.
        std::unique_ptr<db::Dataset> header, lines;
    };
    Listed listed(db::Connection &c, const QString &number)
    {
        Listed l{std::make_unique<db::Dataset>(&c), std::make_unique<db::Dataset>(&c)};
        l.header->SetSQL(QStringLiteral("select * from DBD_ZB where ID=?"));
        l.header->SetParams({number});
        l.header->Open();
        // The lines keep their edits as cached updates until these are applied, and DBD_MX is
        // named as the table they go to. The header is opened without either.
        l.lines->SetCachedUpdates(true);
        l.lines->SetSQL(QStringLiteral("select * from DBD_MX where ID=? order by NB"));
        l.lines->SetUpdateTable(QStringLiteral("DBD_MX"));
        l.lines->SetParams({number});
        l.lines->Open();
        return l;
    }

    // SH, QR and YS joined in that order: "FFF" for a transfer that is saved but not posted, "TFF"
    // for one audited but not yet received. An unknown number gives an empty string.
    QString flags(const QString &number)
    {
        QSqlQuery q = main().query(QStringLiteral("select SH,QR,YS from DBD_ZB where ID=?"), {number});
        if (!q.next())
            return {};
        return db::convert::toText(q.value(0)) + db::convert::toText(q.value(1)) + db::convert::toText(q.value(2));
    }

    int codes(const QString &kind, const QString &number)
    {
        return main().scalar(QStringLiteral("select count(*) from JG_JGDTB where DJLX=? and DJID=?"), {kind, number}).toInt();
    }

    // The reference is good between SetUp and TearDown; the engine behind it is replaced for each
    // test.
    documents::DocumentEngine &doc() { return *m_doc; }

private:
    std::unique_ptr<documents::DocumentEngine> m_doc;
};

} // namespace lumora::inventory::testing
