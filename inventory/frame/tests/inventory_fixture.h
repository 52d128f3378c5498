/*
 * Gives the inventory tests a warehouse to work in: it seeds drugs and stock rows, builds and
 * saves a document through the engine without a window, and reads the stored result back. A test
 * usually seeds with putStock(), calls saved(), posts or cancels the returned engine, and compares
 * stock() and storedState() with what it expects. The engines stay in the fixture until TearDown,
 * so the references handed out remain usable for the whole test.
 */
#pragma once

// Inventory documents of one warehouse on the shared document fixture: stock rows of department
// 01's warehouse 0101, documents saved through the kind's engine, and the stock row read back.

#include "inventory/frame/kinds.h"
#include "testing/document_fixture.h"

#include "core/session/session.h"
#include "platform/db/connection.h"

#include <QSqlQuery>

#include <optional>

namespace lumora::inventory::testing {

// The defaults describe a line without a batch, of a drug not managed by batch.
struct Line
{
    QString drug;
    double quantity = 0;
    double price = 0;
    QString batch = {};
    QString cb = QStringLiteral("M");
};

// Tests fill this by position, and so does stock(), so the order of the fields must match the
// select there.
struct Stock
{
    double kcsl = 0, kysl = 0, kcje = 0, cbjj = 0, jrsl = 0, jcsl = 0;
};

class InventoryTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // A return from the base SetUp does not end this one: after a skip or a fatal failure the
        // account set may not be there to write to.
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterInventoryKinds();
        // Set for each test, because a test may change the settings; one of them allows negative
        // stock.
        core::Settings().PriceDecimals = 2;
        core::Settings().QtyDecimals = 2;
        core::Settings().AllowNegativeStock = false;
    }

    void TearDown() override
    {
        // The engines work on the connection of the base fixture, so they go before it is torn
        // down.
        m_engines.clear();
        DocumentTest::TearDown();
    }

    // A drug with a cost method and a purchase price, made when missing.
    void drug(const QString &code, const QString &cb = QStringLiteral("M"), double jj = 1, int shelfLife = 0)
    {
        // An existing drug is left as it is. A test can therefore create one with its own price
        // first, and the call in saved() does not overwrite it.
        if (main().scalar(QStringLiteral("select count(*) from BM_YP where BM=?"), {code}).toInt() == 0)
            insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", QStringLiteral("药品") + code}, {"CB_FLAG", cb},
                                             {"YXQX", shelfLife}, {"JG_FLAG", "F"}, {"QY_FLAG", "T"}, {"JJ", jj},
                                             {"GZJ", jj}, {"MJSL", 1}, {"HWBH", "H-" + code}});
    }

    // Writes the row directly, with no document behind it. The whole quantity is available, and
    // the average cost is the value over the quantity: 24 for 8 gives 3.00. An empty row gets cost
    // 0 instead of a division by zero.
    void putStock(const QString &drugCode, const QString &batch, double quantity, double value,
                  const QVariant &expires = QVariant(), int state = 0)
    {
        insert(QStringLiteral("KC_KCDTB"),
               {{"BMBM", "01"}, {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"YPBM", drugCode}, {"SCPH", batch},
                {"YXQZ", expires}, {"YXQX", expires.isNull() ? 0 : 365}, {"KCSL", quantity}, {"KYSL", quantity},
                {"KCJE", value}, {"CBJJ", quantity > 0 ? core::roundHalfAway(value / quantity, 2) : 0}, {"YDSL", 0},
                {"JCSL", 0}, {"JRSL", 0}, {"ZT", state}});
    }

    std::optional<Stock> stock(const QString &drugCode, const QString &batch = QString::fromLatin1(""))
    {
        QSqlQuery q = main().query(QStringLiteral("select KCSL,KYSL,KCJE,CBJJ,JRSL,JCSL from KC_KCDTB"
                                                  " where BMBM='01' and CKBM='0101' and YPBM=? and SCPH=?"),
                                   {drugCode, batch});
        if (!q.next())
            return std::nullopt;
        // The indexes follow the column order of the select above.
        auto number = [&q](int i) { return db::convert::toFloat(q.value(i)); };
        return Stock{number(0), number(1), number(2), number(3), number(4), number(5)};
    }

    // A saved document of the kind in department 01, warehouse 0101, by the administrator as its
    // storekeeper or handler; `header` adds or overrides columns (LX, DWBM …).
    documents::DocumentEngine &saved(const QString &kind, const QList<Line> &lines, const QVariantMap &header = {})
    {
        const documents::DocumentKind &k = InventoryKind(kind);
        // Held by pointer, so the engine stays where it is when a later saved() makes the vector
        // grow.
        m_engines.push_back(std::make_unique<documents::DocumentEngine>(k, main()));
        documents::DocumentEngine &e = *m_engines.back();
        const QString number = core::NewDocumentNumber(k.kind);
        e.open(number);
        e.create(number);
        QVariantMap values{{"BMBM", "01"}, {"BMMC", "总部"}, {"CKBM", "0101"}, {"CKMC", "主仓库"},
                           {"JBRBM", "0000"}, {"JBRMC", "管理员"}};
        if (!k.partnerKind.isEmpty()) {
            values.insert(QStringLiteral("DWBM"), QStringLiteral("G01"));
            values.insert(QStringLiteral("DWMC"), QStringLiteral("康宁医药"));
        }
        // Applied after the defaults, so a column named by the test replaces the default value.
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            values.insert(it.key(), it.value());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            e.header().FieldByName(it.key()).SetValue(it.value());
        e.header().Post();
        for (const Line &l : lines) {
            // The catalog row is made first, with the cost method of the line, so a test need not
            // create the drug itself.
            drug(l.drug, l.cb);
            e.lines().Append();
            e.numberNewLine(100);
            const QVariantMap line{{"YPBM", l.drug}, {"YPMC", QStringLiteral("药品") + l.drug}, {"SCPH", l.batch},
                                   {"CB", l.cb}, {"SL", l.quantity}, {"DJ", l.price},
                                   {"JE", core::roundHalfAway(l.quantity * l.price, 2)}, {"YXQX", 0}};
            for (auto it = line.cbegin(); it != line.cend(); ++it)
                e.lines().FieldByName(it.key()).SetValue(it.value());
            e.lines().Post();
        }
        const documents::Outcome outcome = e.save(documents::SaveMode::Button);
        // A non-fatal check, since a fatal one cannot be used in a function that returns a value.
        // After a failed save the test still gets the engine.
        EXPECT_TRUE(outcome.done()) << outcome.text.toStdString();
        return e;
    }

    QString storedState(const QString &kind, const QString &number)
    {
        // The kind is also the prefix of its header table. It is put into the text because a table
        // name cannot be a bound parameter. Reading the database shows what was stored, not what
        // the engine holds in memory.
        return main().scalar(QStringLiteral("select SH from %1_ZB where ID=?").arg(kind), {number}).toString();
    }

    std::vector<std::unique_ptr<documents::DocumentEngine>> m_engines;
};

} // namespace lumora::inventory::testing
