#pragma once

// Documents of any registered kind for tests of the document engine and of the documents built
// on it: a department with a warehouse, a second department with its own, a supplier, drugs made
// as lines need them, and a document saved through the engine with N lines.

#include "core/figures/numbering.h"
#include "core/figures/rounding.h"
#include "forms/documents/engine.h"
#include "testing/rules_fixture.h"

#include <QVariantMap>

#include <memory>

namespace lumora::testing {

// Makes every update of the rows of `table` whose `column` holds `value` fail from now on, on
// either engine (a trigger), so that a test can break an action half-way.
inline void RefuseUpdates(db::Connection &connection, const QString &table, const QString &column, const QString &value)
{
    if (connection.engine() == db::Engine::SQLite) {
        connection.execute(QStringLiteral("create trigger refuse_%1 before update on %1 when NEW.%2=%3 "
                                          "begin select raise(abort, 'write refused'); end")
                               .arg(table, column, db::Dialect::literal(value)));
    } else {
        connection.execute(QStringLiteral("create function refuse_%1() returns trigger language plpgsql as $$ "
                                          "begin if new.%2 = %3 then raise exception 'write refused'; end if; "
                                          "return new; end $$")
                               .arg(table, column, db::Dialect::literal(value)));
        connection.execute(QStringLiteral("create trigger refuse_%1 before update on %1 for each row "
                                          "execute function refuse_%1()")
                               .arg(table));
    }
}

// One line of a test document.
struct DocumentLine
{
    QString drug;
    double quantity = 1;
    double price = 1;
    QString batch = {};
};

class DocumentTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "二店"}, {"FL", "*"}, {"LX", "门店"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_CK"), {{"BM", "0101"}, {"MC", "主仓库"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_CK"), {{"BM", "0201"}, {"MC", "二店仓库"}, {"BMBM", "02"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G01"}, {"MC", "康宁医药"}, {"JP", "KNYY"}, {"DWLX", 1},
                                           {"LLBM", "01"}, {"QY_FLAG", "T"}, {"YINFYE", 0}, {"YINSYE", 0},
                                           {"YUSYE", 0}, {"YUFYE", 0}, {"WLYE", 0}});
    }

    void TearDown() override
    {
        m_engine.reset();
        CoreTest::TearDown();
    }

    // An enabled drug kept in stock at a moving average, made when missing.
    void ensureDrug(const QString &code)
    {
        if (main().scalar(QStringLiteral("select count(*) from BM_YP where BM=?"), {code}).toInt() == 0)
            insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", QStringLiteral("药品") + code}, {"CB_FLAG", "M"},
                                             {"YXQX", 0}, {"JG_FLAG", "F"}, {"QY_FLAG", "T"}, {"JJ", 1}, {"GZJ", 1},
                                             {"MJSL", 1}});
    }

    // Lines D1, D2 … Dn: n units each at 1.00 + line / 10.
    static QList<DocumentLine> someLines(int count)
    {
        QList<DocumentLine> lines;
        for (int i = 1; i <= count; ++i)
            lines << DocumentLine{QStringLiteral("D%1").arg(i), double(i), 1 + i / 10.0};
        return lines;
    }

    // A new document of the kind, saved through its engine on the main connection, which stays
    // open on it (document()). The header's section is filled (supplier G01 and department 01;
    // department 01 and warehouse 0101; from 01/0101 to 02/0201), then `header` adds or overrides
    // columns; the lines go to warehouse 0101 where lines have one.
    QString savedDocument(const documents::DocumentKind &kind, const QList<DocumentLine> &lines,
                          const QVariantMap &header = {})
    {
        m_engine = std::make_unique<documents::DocumentEngine>(kind, main());
        documents::DocumentEngine &e = *m_engine;
        const QString number = core::NewDocumentNumber(kind.kind);
        e.open(number);
        e.create(number);
        QVariantMap values;
        switch (kind.header) {
        case documents::HeaderSection::Partner:
            values = {{"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"BMBM", "01"}, {"BMMC", "总部"}};
            break;
        case documents::HeaderSection::DepartmentWarehouse:
            values = {{"BMBM", "01"}, {"BMMC", "总部"}, {"CKBM", "0101"}, {"CKMC", "主仓库"}};
            break;
        case documents::HeaderSection::Department:
            values = {{"BMBM", "01"}, {"BMMC", "总部"}};
            break;
        case documents::HeaderSection::Transfer:
            values = {{"DCBMBM", "01"}, {"DCBMMC", "总部"}, {"DCCKBM", "0101"}, {"DCCKMC", "主仓库"},
                      {"DRBMBM", "02"}, {"DRBMMC", "二店"}, {"DRCKBM", "0201"}, {"DRCKMC", "二店仓库"}};
            break;
        case documents::HeaderSection::None:
            break;
        }
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            values.insert(it.key(), it.value());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            e.header().FieldByName(it.key()).SetValue(it.value());
        e.header().Post();
        db::Dataset &mx = e.lines();
        for (const DocumentLine &l : lines) {
            ensureDrug(l.drug);
            mx.Append();
            e.numberNewLine(100);
            const double amount = core::roundHalfAway(l.quantity * l.price, 2);
            const QVariantMap line{{"YPBM", l.drug}, {"YPMC", QStringLiteral("药品") + l.drug}, {"SCPH", l.batch},
                                   {"CB", "M"}, {"SL", l.quantity}, {"DJ", l.price}, {"JE", amount},
                                   {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"YJ", l.price}, {"YJ_HS", l.price},
                                   {"DJ_HS", l.price}, {"ZK", 100}, {"RT", 0}, {"SE", 0}, {"HJ", amount},
                                   {"JG", "F"}};
            for (auto it = line.cbegin(); it != line.cend(); ++it)
                if (db::Field *f = mx.FindField(it.key()))
                    f->SetValue(it.value());
            mx.Post();
        }
        const documents::Outcome saved = e.save(documents::SaveMode::Button);
        EXPECT_TRUE(saved.done()) << saved.text.toStdString();
        return e.number();
    }

    documents::DocumentEngine &document() { return *m_engine; }

private:
    std::unique_ptr<documents::DocumentEngine> m_engine;
};

} // namespace lumora::testing
