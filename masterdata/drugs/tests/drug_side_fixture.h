/*
 * Builds the small set of master data that the drug settings tests start from and offers shortcuts
 * for reading the database. SetUp runs before each test, so a test may change rows freely, but its
 * expected numbers lean on the values written here. The department and drug helpers insert rows,
 * drugList opens the dataset a dialog works on, and count and value read single results through
 * conn().
 */
#pragma once

#include "testing/core_fixture.h"
#include "platform/db/dataset.h"

#include <QString>
#include <QVariantMap>

#include <memory>

// The account set the per-drug settings tests share: two stores and a clinic, warehouses, a few
// drugs in two categories, the administrator logged in.
namespace lumora::masterdata::testing {

// For literals with Chinese text: fromLatin1 would turn each byte of the UTF-8 sequence into a
// character of its own.
inline QString u(const char *text) { return QString::fromUtf8(text); }

class DrugSideTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or a fatal failure in the base SetUp just returns from that function, so it has
        // to be asked for here before the database is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Clears any departments already there, since tests count on exactly two stores being
        // offered.
        main().execute(QStringLiteral("delete from BM_BM"));
        department(QStringLiteral("01"), u("总店"), u("总部"));
        department(QStringLiteral("02"), u("一店"), u("门店"));
        // Its kind, 科室, is what keeps this one out of the price and stock limit dialogs.
        department(QStringLiteral("03"), u("诊室"), u("科室"));
        // Department 02 is left without a warehouse, and the location test depends on that.
        insert(QStringLiteral("BM_CK"), {{QStringLiteral("BM"), QStringLiteral("0101")}, {QStringLiteral("MC"), u("总店仓")},
                                         {QStringLiteral("BMBM"), QStringLiteral("01")}, {QStringLiteral("QY_FLAG"), QStringLiteral("T")}});
        for (const char *code : {"01", "02"})
            insert(QStringLiteral("BM_YPLB"), {{QStringLiteral("BM"), QString::fromLatin1(code)},
                                               {QStringLiteral("MC"), u(code[1] == '1' ? "西药" : "中成药")},
                                               {QStringLiteral("FL"), QStringLiteral("*")}, {QStringLiteral("CC"), 1},
                                               {QStringLiteral("QY_FLAG"), QStringLiteral("T")}});
        // The one drug with prices, limits and a location. New settings rows copy these numbers,
        // so changing them changes the expected results of the tests.
        drug(QStringLiteral("0001"), u("阿莫西林胶囊"), QStringLiteral("01"),
             {{QStringLiteral("PFJ"), 10.5}, {QStringLiteral("LSJ"), 12}, {QStringLiteral("HYJ"), 11},
              {QStringLiteral("MIN_KC"), 5}, {QStringLiteral("MAX_KC"), 50}, {QStringLiteral("HWBH"), QStringLiteral("A-01")},
              {QStringLiteral("JP"), QStringLiteral("AMXLJN")}});
        drug(QStringLiteral("0002"), u("布洛芬缓释胶囊"), QStringLiteral("01"), {{QStringLiteral("JP"), QStringLiteral("BLFHSJN")}});
        drug(QStringLiteral("0003"), u("板蓝根颗粒"), QStringLiteral("02"), {{QStringLiteral("JP"), QStringLiteral("BLGKL")}});
        loginAsAdmin();
        // Dialogs that start on the operator's department open on 01; a test that wants another
        // start changes this before building the dialog.
        core::Session().OperatorDept = QStringLiteral("01");
    }

    void department(const QString &bm, const QString &mc, const QString &lx)
    {
        insert(QStringLiteral("BM_BM"), {{QStringLiteral("BM"), bm}, {QStringLiteral("MC"), mc}, {QStringLiteral("FL"), QStringLiteral("*")},
                                         {QStringLiteral("CC"), 0}, {QStringLiteral("LX"), lx},
                                         {QStringLiteral("QY_FLAG"), QStringLiteral("T")}});
    }
    // The map is taken by value, and the entries set here replace any of the same name in it. A
    // disabled drug can therefore not be made through this helper; a test updates QY_FLAG
    // afterwards.
    void drug(const QString &bm, const QString &mc, const QString &lb, QVariantMap more = {})
    {
        more.insert(QStringLiteral("BM"), bm);
        more.insert(QStringLiteral("MC"), mc);
        more.insert(QStringLiteral("LB"), lb);
        more.insert(QStringLiteral("JLDW"), u("盒"));
        more.insert(QStringLiteral("GG"), QStringLiteral("0.25g*24"));
        more.insert(QStringLiteral("QY_FLAG"), QStringLiteral("T"));
        insert(QStringLiteral("BM_YP"), more);
    }
    // The drug list a caller hands to the dialogs, on the drug.
    std::unique_ptr<db::Dataset> drugList(const QString &code)
    {
        // The caller owns the dataset and has to keep it alive as long as the dialog that was
        // given a reference to it.
        auto ds = std::make_unique<db::Dataset>(&main());
        ds->SetSQL(QStringLiteral("select * from BM_YP where BM=?"));
        ds->SetParams({code});
        ds->Open();
        return ds;
    }
    // Converts the first result to a number, so it also serves for reading a numeric column; a
    // null comes out as 0.
    int count(const QString &sql, const QVariantList &params = {}) { return conn().scalar(sql, params).toInt(); }
    // A null comes out as empty text, the same as a stored empty string.
    QString value(const QString &sql, const QVariantList &params = {}) { return conn().scalar(sql, params).toString(); }
};

} // namespace lumora::masterdata::testing
