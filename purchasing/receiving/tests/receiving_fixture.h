/*
 * Seeds the rows a receiving note depends on, builds and saves such notes, posts them and reads
 * the results back. One engine on main() serves the whole test: saveNewNote opens it at a fresh
 * number and fills its datasets, and audit and cancel then act on the note it holds, so a test
 * saves before it posts. The settings for generated documents are read again at each posting, so a
 * test can change them between an audit and its cancel. The checking helpers query the tables by
 * SQL and do not look at the engine's datasets.
 */
#pragma once

// A small account set for receiving-note tests: one department with a warehouse, a supplier,
// three drugs, and a note built through the engine's datasets, as the form holds them.

#include "forms/documents/engine.h"
#include "purchasing/kinds.h"
#include "purchasing/receiving/receiving_hooks.h"
#include "testing/core_fixture.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include <QSqlQuery>

#include <memory>
#include <optional>

namespace lumora::purchasing::testing {

// stock() fills this by position, so the members must stay in the order of its select. The zero
// defaults let a caller use value_or(StockRow{}) to treat a missing row as no stock.
struct StockRow
{
    double kcsl = 0, kysl = 0, kcje = 0, cbjj = 0;
};

// One line as typed: RT 0, so the tax-inclusive figures equal the others.
struct LineRow
{
    // Tests fill the first members by position, as in {drug, 10, 5}, so a new member belongs at
    // the end; those left out keep their defaults.
    QString drug;
    double quantity = 0;
    double price = 0;
    QString batch = {};
    QString cb = QStringLiteral("M");
    int shelfLife = 0;
    QDate made = {};
    QDate expires = {};
    // A line with at least one code is also saved with JG 'T', one without with 'F'.
    QStringList codes = {};
    double pfj = 0, lsj = 0, hyj = 0;
};

class ReceivingTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
        // checked here before the account set is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        core::LoadSystemSettings();
        insert(QStringLiteral("BM_CK"), {{"BM", "0101"}, {"MC", "主仓库"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        // The payable starts at 20 and WLYE at its negative, so expected balances must include
        // them: notes worth 216 leave YINFYE at 236, not 216.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G01"}, {"MC", "康宁医药"}, {"JP", "KNYY"}, {"DWLX", 1},
                                           {"LLBM", "01"}, {"QY_FLAG", "T"}, {"YINFYE", 20}, {"YINSYE", 0},
                                           {"YUSYE", 0}, {"YUFYE", 0}, {"WLYE", -20}});
        drug(QStringLiteral("Y1"), QStringLiteral("阿莫西林胶囊"), QStringLiteral("M"), 0, false);
        // Y2 is the one drug here with CB 'A', a shelf life and supervision; Y1 and Y3 are plain.
        drug(QStringLiteral("Y2"), QStringLiteral("胰岛素注射液"), QStringLiteral("A"), 730, true);
        drug(QStringLiteral("Y3"), QStringLiteral("维生素C片"), QStringLiteral("M"), 0, false);
        m_note = std::make_unique<documents::DocumentEngine>(PurchasingKind(kReceivingKind), main());
    }

    // This runs even when SetUp returned early; m_note is then null and the reset does nothing.
    void TearDown() override
    {
        // The note's datasets go before the connection they use.
        m_note.reset();
        CoreTest::TearDown();
    }

    void drug(const QString &code, const QString &name, const QString &cb, int shelfLife, bool supervised)
    {
        // Every drug gets the same prices. GHSBM starts as a code other than G01, so a posting
        // that writes the note's supplier there can be seen.
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", name}, {"CB_FLAG", cb}, {"YXQX", shelfLife},
                                         {"JG_FLAG", supervised ? "T" : "F"}, {"QY_FLAG", "T"}, {"JJ", 1},
                                         {"GZJ", 1}, {"PFJ", 2}, {"LSJ", 3}, {"HYJ", 2.5}, {"FD_LSJ", 25},
                                         {"GHSBM", "OLD"}, {"GHSMC", "旧供货商"}});
    }

    QDateTime day(int d) const { return QDateTime(QDate(2026, 12, d), QTime(0, 0)); }

    // A new note on the engine's datasets, saved as the save button does. Amounts follow the
    // lines; the reduction and the amount paid now are set before the save.
    QString saveNewNote(const QList<LineRow> &noteLines, double reduction = 0, double paidNow = 0,
                        const QString &order = {})
    {
        const QString number = core::NewDocumentNumber(kReceivingKind);
        note().open(number);
        note().create(number);
        const QVariantMap values{{"DWBM", "G01"},      {"DWMC", "康宁医药"},  {"BMBM", "01"},
                                 {"BMMC", "总部"},     {"JBRBM", "0000"},     {"JBRMC", "管理员"},
                                 {"JSFSBM", "1"},      {"JSFSMC", "现金"},    {"RQ", day(21)},
                                 {"FKQX", 30},         {"TJE", reduction},    {"XJS", paidNow},
                                 {"ID_DHD", order}};
        // A QVariantMap iterates in key order, not in the order written above, so the fields are
        // set alphabetically and nothing may depend on the written order.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            header().FieldByName(it.key()).SetValue(it.value());
        header().Post();
        int xh = 0;
        for (const LineRow &s : noteLines) {
            lines().Append();
            // 10 units at 5 give 50. With RT and SE at 0 the same figure serves as both JE and HJ.
            const double amount = s.quantity * s.price;
            // Braced initialisers are evaluated left to right, so NB sees the number XH has just
            // raised: the first line gets 1 and 1, the second 2 and 2.
            const QVariantMap line{
                {"ID", number}, {"XH", ++xh}, {"NB", xh}, {"YPBM", s.drug}, {"YPMC", s.drug + QStringLiteral("名")},
                {"SCPH", s.batch}, {"CB", s.cb}, {"YXQX", s.shelfLife}, {"SL", s.quantity}, {"YJ", s.price},
                {"YJ_HS", s.price}, {"ZK", 100}, {"DJ", s.price}, {"DJ_HS", s.price}, {"JE", amount}, {"RT", 0},
                {"SE", 0}, {"HJ", amount}, {"CKBM", "0101"}, {"CKMC", "主仓库"},
                {"JG", s.codes.isEmpty() ? "F" : "T"}, {"PFJ", s.pfj}, {"LSJ", s.lsj}, {"HYJ", s.hyj}};
            for (auto it = line.cbegin(); it != line.cend(); ++it)
                lines().FieldByName(it.key()).SetValue(it.value());
            // An invalid date leaves the field as Append made it instead of writing a value.
            if (s.made.isValid())
                lines().FieldByName(QStringLiteral("SCRQ")).SetAsDateTime(QDateTime(s.made, QTime(0, 0)));
            if (s.expires.isValid())
                lines().FieldByName(QStringLiteral("YXQZ")).SetAsDateTime(QDateTime(s.expires, QTime(0, 0)));
            lines().Post();
            for (const QString &code : s.codes)
                core::AddSupervisionCode(header(), lines(), codes(), kReceivingKind, number, QStringLiteral("01"), code,
                                         QStringLiteral("1"));
            // If adding a code left the line out of browse state, the change is posted here,
            // before the next Append or the totals.
            if (lines().State() != db::DatasetState::Browse)
                lines().Post();
        }
        // The single settlement row repeats the header's JSFSBM and JSFSMC. Its amount is not set
        // here; the paid sum is in the header's XJS.
        settlement().Append();
        settlement().FieldByName(QStringLiteral("ID")).SetAsString(number);
        settlement().FieldByName(QStringLiteral("XH")).SetAsInteger(1);
        settlement().FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("1"));
        settlement().FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("现金"));
        settlement().Post();
        // The totals come after the last line is posted, and the paid amount after the totals.
        RecalcReceivingTotals(header(), lines());
        ApplyPaidNow(header(), settlement());
        const documents::Outcome saved = note().save(documents::SaveMode::Button);
        // An ASSERT cannot be used in a function that returns a value, so a failed save is
        // recorded and the number is still returned; the test goes on.
        EXPECT_TRUE(saved.done()) << saved.text.toStdString();
        return number;
    }

    // The audit and its cancel as the form runs them: the GSP switches read first (their
    // message, if any, shown), then the engine.
    documents::Outcome audit(ReceivingPostingInput options = {})
    {
        return note().audit(input(std::move(options)));
    }
    documents::Outcome cancel(ReceivingPostingInput options = {})
    {
        return note().cancel(input(std::move(options)));
    }
    documents::PostingInput input(ReceivingPostingInput options = {})
    {
        // This overwrites whatever the caller put in generated; a test controls it through the ini
        // settings, not through options.
        options.generated = ReadGeneratedGspDocuments(nullptr);
        documents::PostingInput input = documents::PostingInput::fromSession();
        input.part<ReceivingPostingInput>() = std::move(options);
        return input;
    }
    bool auditNote(ReceivingPostingInput options = {})
    {
        // Passes a copy, as audit takes its options by value. The expectation below reports the
        // refusal's text, and the returned flag lets the test stop with ASSERT_TRUE.
        const documents::Outcome out = audit(options);
        EXPECT_TRUE(out.done()) << out.text.toStdString();
        return out.done();
    }
    bool cancelNote(ReceivingPostingInput options = {})
    {
        const documents::Outcome out = cancel(options);
        EXPECT_TRUE(out.done()) << out.text.toStdString();
        return out.done();
    }

    std::optional<StockRow> stock(const QString &drug, const QString &batch = {})
    {
        // In SQL a comparison with NULL matches no row, so a null batch is replaced by a non-null
        // string before it is bound.
        QSqlQuery q = conn().query(QStringLiteral("select KCSL,KYSL,KCJE,CBJJ from KC_KCDTB "
                                                  "where BMBM=? and CKBM=? and YPBM=? and SCPH=?"),
                                   {QStringLiteral("01"), QStringLiteral("0101"), drug,
                                    batch.isNull() ? QString::fromLatin1("") : batch});
        // No row and a row of zeros are different results: the first gives nullopt.
        if (!q.next())
            return std::nullopt;
        return StockRow{q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble()};
    }

    QVariant value(const QString &sql, const QVariantList &params = {}) { return conn().scalar(sql, params); }
    // A balance of the fixture's supplier G01.
    double supplier(const char *column = "YINFYE")
    {
        // A column name cannot be a bound parameter, so it is put into the SQL text; pass only
        // literal column names.
        return value(QStringLiteral("select %1 from BM_WLDW where BM=?").arg(QLatin1String(column)),
                     {QStringLiteral("G01")})
            .toDouble();
    }
    // A null QVariant converts to 0 or to an empty string, so these three shorthands cannot tell
    // NULL from zero or from empty text.
    double number(const QString &sql, const QVariantList &params = {}) { return value(sql, params).toDouble(); }
    QString text(const QString &sql, const QVariantList &params = {}) { return value(sql, params).toString(); }
    int count(const QString &sql, const QVariantList &params = {}) { return value(sql, params).toInt(); }

    // Makes every write of the named row fail from now on, on either engine.
    void refuseUpdates(const QString &table, const QString &column, const QString &value)
    {
        lumora::testing::RefuseUpdates(main(), table, column, value);
    }

    documents::DocumentEngine &note() { return *m_note; }
    // The cast is to a reference, so hooks of another type throw std::bad_cast instead of giving
    // null.
    ReceivingHooks &hooks() { return dynamic_cast<ReceivingHooks &>(m_note->hooks()); }
    db::Dataset &header() { return m_note->header(); }
    db::Dataset &lines() { return m_note->lines(); }
    db::Dataset &settlement() { return m_note->settlement(); }
    db::Dataset &codes() { return m_note->codes(); }

private:
    // Null until SetUp has run to its end and again after TearDown; note() and the dataset
    // accessors dereference it unchecked.
    std::unique_ptr<documents::DocumentEngine> m_note;
};

} // namespace lumora::purchasing::testing
