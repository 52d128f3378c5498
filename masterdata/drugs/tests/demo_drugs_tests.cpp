#include "masterdata/drugs/drugs.h"

#include "testing/core_fixture.h"
#include "testing/account_set.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace lumora::masterdata {
namespace {

QString s(const char *text) { return QString::fromLatin1(text); }

bool validEan13(const QString &code)
{
    if (code.size() != 13)
        return false;
    int sum = 0;
    for (int i = 0; i < 13; ++i) {
        if (!code.at(i).isDigit())
            return false;
        if (i < 12)
            sum += code.at(i).digitValue() * (i % 2 ? 3 : 1);
    }
    return (10 - sum % 10) % 10 == code.at(12).digitValue();
}

class DemoDrugCatalogueTest : public coretest::CoreTest
{
};

// The demonstration catalogue loads into an account set and hangs together.
TEST_P(DemoDrugCatalogueTest, LoadsAndHangsTogether)
{
    QDir demo(lumora::testing::shareDataFolder());
    ASSERT_TRUE(demo.cd(s("../DemoDATA")));
    QTemporaryDir only;
    ASSERT_TRUE(only.isValid());
    for (const char *file : {"BM_YPLB.jsonl", "BM_DQ.jsonl", "BM_SCCJ.jsonl", "BM_YP.jsonl"})
        ASSERT_TRUE(QFile::copy(demo.filePath(s(file)), only.filePath(s(file)))) << file;
    const QHash<QString, int> loaded = lumora::testing::loadShareData(main(), only.path());
    EXPECT_GE(loaded.value(s("BM_YP")), 200);
    EXPECT_GT(loaded.value(s("BM_YPLB")), 0);
    EXPECT_GT(loaded.value(s("BM_SCCJ")), 0);

    const auto none = [this](const char *sql, const QVariantList &params = {}) {
        return main().scalar(s(sql), params).toInt();
    };
    // Every drug on an existing lowest category, its code beginning with the category's.
    EXPECT_EQ(none("select count(*) from BM_YP where LB is null or LB not in (select BM from BM_YPLB)"), 0);
    EXPECT_EQ(none("select count(*) from BM_YP P where exists (select 1 from BM_YPLB C where C.FL=P.LB)"), 0);
    EXPECT_EQ(none("select count(*) from BM_YPLB where FL<>? and FL not in (select BM from BM_YPLB)", {s("*")}), 0);
    // Makers named in the drugs are in the manufacturer list.
    EXPECT_EQ(none("select count(*) from BM_YP where SCCJ not in (select MC from BM_SCCJ)"), 0);
    // ... and their regions in the region list.
    EXPECT_EQ(none("select count(*) from BM_SCCJ where DQ is null or DQ not in (select BM from BM_DQ)"), 0);
    EXPECT_EQ(none("select count(*) from (select TM from BM_YP group by TM having count(*)>1) d"), 0);
    EXPECT_EQ(none("select count(*) from BM_YP where not (LSJ>=PFJ and PFJ>=JJ and JJ>0)"), 0);
    EXPECT_EQ(none("select count(*) from BM_YP where CB_FLAG not in (?,?,?)", {s("M"), s("A"), s("N")}), 0);
    // Some drugs carry stock limits, so the stock-limit order proposal has something to propose.
    EXPECT_GE(none("select count(*) from BM_YP where MAX_KC>MIN_KC and MIN_KC>0"), 10);

    QSet<QString> barcodes;
    QSqlQuery rows = main().query(s("select BM,LB,TM,MC,TYMC,JP,PZWH from BM_YP order by BM"));
    while (rows.next()) {
        const QString code = rows.value(0).toString();
        SCOPED_TRACE(code.toStdString());
        EXPECT_TRUE(code.startsWith(rows.value(1).toString()));
        EXPECT_TRUE(validEan13(rows.value(2).toString())) << rows.value(2).toString().toStdString();
        barcodes.insert(rows.value(2).toString());
        // What the editor would give them.
        EXPECT_EQ(rows.value(5).toString(), core::GetPinyinInitials(rows.value(3).toString() + rows.value(4).toString()).left(20));
        EXPECT_FALSE(rows.value(6).toString().isEmpty());
    }
    EXPECT_EQ(barcodes.size(), loaded.value(s("BM_YP")));

    // The editor lists every enabled drug at its root.
    TFormZL_YP form;
    EXPECT_EQ(form.List().RecordCount(), none("select count(*) from BM_YP where QY_FLAG=?", {s("T")}));
}

LUMORA_INSTANTIATE_ENGINES(DemoDrugCatalogueTest);

} // namespace
} // namespace lumora::masterdata
