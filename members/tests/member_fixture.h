/*
 * Builds a test bed around one document engine at a time. SetUp stores one member, one recharge
 * type and one employee; newRecharge and newRedemption fill a header and hand over to newDocument,
 * which puts a fresh engine in m_doc for the test to save or audit through doc(). The results are
 * then read straight from the tables with member() and stored(). race() leaves m_doc alone and
 * audits stored documents from several threads.
 */
#pragma once

// A member with points and stored value, the recharge type of 500 with 50 on top, and documents
// of the member's two kinds saved through their engines.

#include "members/recharge.h"
#include "members/redemption.h"
#include "testing/document_fixture.h"

#include <QVariantMap>

#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace lumora::members::testing {

class MemberTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // A skip or fatal failure in the base SetUp returns here like a normal call, so it has to
        // be checked before the tables are touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterRechargeKind();
        RegisterRedemptionKind();
        // The points agree with each other: 300 earned less 100 redeemed leaves SYJF 200. The
        // stored value starts at zero, so a test reads its own postings as absolute figures.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "H001"}, {"MC", "张三"}, {"JP", "ZS"}, {"DWLX", 3}, {"LLBM", "01"},
                                           {"QY_FLAG", "T"}, {"LJJF", 300}, {"DXJF", 100}, {"SYJF", 200},
                                           {"CARD_CZ", 0}, {"CARD_XF", 0}, {"CARD_YE", 0}, {"YINSYE", 0},
                                           {"YINFYE", 0}, {"YUSYE", 0}, {"YUFYE", 0}, {"WLYE", 0}});
        insert(QStringLiteral("BM_CZLX"), {{"BM", "01"}, {"MC", "充500送50"}, {"CZJE", 500}, {"ZSJE", 50},
                                           {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "王芳"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
    }

    void TearDown() override
    {
        // The engine was built on main(), so it goes before the base takes its part down.
        m_doc.reset();
        DocumentTest::TearDown();
    }

    // Valid after newDocument() has run; the next newDocument() destroys this engine, so don't
    // keep the reference across it.
    documents::DocumentEngine &doc() { return *m_doc; }

    // A new document of `kind` for member H001 in department 01, `header` over the defaults, left
    // unsaved on doc().
    QString newDocument(const documents::DocumentKind &kind, const QVariantMap &header)
    {
        m_doc = std::make_unique<documents::DocumentEngine>(kind, main());
        const QString number = core::NewDocumentNumber(kind.kind);
        doc().open(number);
        doc().create(number);
        QVariantMap values{{"DWBM", "H001"}, {"DWMC", "张三"}, {"BMBM", "01"}, {"BMMC", "总部"},
                           {"JBRBM", "0001"}, {"JBRMC", "王芳"}};
        // insert() replaces an existing key, so a caller can blank a default: {"DWBM", ""} leaves
        // the document without a member.
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            values.insert(it.key(), it.value());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            doc().header().FieldByName(it.key()).SetValue(it.value());
        doc().header().Post();
        return number;
    }

    // A recharge of `je` (and `zs`) paid in cash.
    QString newRecharge(double je, double zs = 0, const QVariantMap &header = {})
    {
        // A JE or ZS in `header` wins over the two arguments.
        QVariantMap values{{"JE", je}, {"ZS", zs}, {"JSFSBM", "1"}};
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            values.insert(it.key(), it.value());
        return newDocument(RechargeKind(), values);
    }
    QString newRedemption(double points, const QVariantMap &header = {})
    {
        QVariantMap values{{"DXJF", points}, {"DXNR", "毛巾一条"}};
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            values.insert(it.key(), it.value());
        return newDocument(RedemptionKind(), values);
    }

    double member(const char *column, const QString &code = QStringLiteral("H001"))
    {
        return main()
            .scalar(QStringLiteral("select %1 from BM_WLDW where BM=?").arg(QLatin1String(column)), {code})
            .toDouble();
    }
    QVariant stored(const QString &table, const QString &number, const char *column)
    {
        return main().scalar(QStringLiteral("select %1 from %2 where ID=?").arg(QLatin1String(column), table),
                             {number});
    }

    // The audits of the numbers of `kind`, released together, each on its own connection.
    QList<documents::Outcome> race(const documents::DocumentKind &kind, const QStringList &numbers)
    {
        // Sized before the threads start: each writes its own element, so no lock is needed and
        // nothing reallocates.
        std::vector<documents::Outcome> outcomes(numbers.size());
        std::barrier start(numbers.size());
        // Taken once on the calling thread; the threads just read them.
        const db::ConnectionParams params = accountSet().params();
        const documents::PostingInput input = documents::PostingInput::fromSession();
        std::vector<std::thread> tills;
        for (int n = 0; n < numbers.size(); ++n)
            tills.emplace_back([&, n] {
                std::unique_ptr<db::Connection> own = db::Connection::open(params);
                documents::DocumentEngine engine(kind, *own);
                // Opened ahead of the barrier, so every engine has loaded its document before the
                // first one posts.
                engine.open(numbers[n]);
                start.arrive_and_wait();
                outcomes[n] = engine.post(documents::AuditDirection::Audit, input);
            });
        // The threads hold references to the locals above, and the outcomes are complete only
        // after the last join.
        for (std::thread &t : tills)
            t.join();
        return QList<documents::Outcome>(outcomes.begin(), outcomes.end());
    }

    // Sorted, so the result doesn't depend on which thread won; compare it with a list passed
    // through inAnyOrder().
    static QStringList texts(const QList<documents::Outcome> &outcomes)
    {
        QStringList out;
        for (const documents::Outcome &o : outcomes)
            out << (o.done() ? QStringLiteral("done") : o.text);
        out.sort();
        return out;
    }
    // Which of them came first is the race's: compared in text order.
    static QStringList inAnyOrder(QStringList texts)
    {
        texts.sort();
        return texts;
    }

    // Null until the first newDocument().
    std::unique_ptr<documents::DocumentEngine> m_doc;
};

} // namespace lumora::members::testing
