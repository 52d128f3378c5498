/*
 * Checks what LoadSystemSettings puts into the global Settings() from the ini file, the account
 * set's row in GG_XTBL, the operator's row in BM_YG and the decimals in GG_TB_XS. A test changes
 * one or more of these sources, loads, and reads the result; changed values count only after
 * another load. The fixture logs in a plain operator first, because rights and the operator's own
 * customer affect the outcome. The last test covers the version check, which ends the load early
 * and starts the updater.
 */
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

using namespace lumora;
using namespace lumora::core;
using lumora::testing::ScriptedResponder;
using lumora::ui::Answer;

namespace {

class SettingsTest : public lumora::coretest::CoreTest
{
protected:
    void SetUp() override
    {
        lumora::coretest::CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Follows the base SetUp, which provides the database. The code 0001 is the one the BM_YG
        // row in OperatorsOwnDefaultCustomer has to match.
        loginAs(QStringLiteral("0001"), QStringLiteral("01"), QStringLiteral("李四"), QStringLiteral("li"));
    }
    void setRow(const QString &assignments, const QVariantList &values = {})
    {
        // There is no where clause, so the whole table is updated. The assignments go into the SQL
        // as written, and the values fill their question marks in order.
        main().execute(QStringLiteral("update GG_XTBL set ") + assignments, values);
    }
};

TEST_P(SettingsTest, DefaultsWhenKeysAreMissing)
{
    LoadSystemSettings();
    const SettingsVars &st = Settings();
    EXPECT_EQ(st.AmountDecimals, 2);
    EXPECT_EQ(st.PrintVarOpen, QStringLiteral("["));
    EXPECT_EQ(st.PrintVarClose, QStringLiteral("]"));
    EXPECT_EQ(st.DrawerBaud, QStringLiteral("9600"));
    // The insurance tests see this value refused as not configured, so insurance stays off until a
    // vendor is named.
    EXPECT_EQ(st.YbInterfaceType, QStringLiteral("无"));
    EXPECT_EQ(st.DrugCodeInterface, QStringLiteral("1"));
    EXPECT_EQ(st.WxMsgFirst, QStringLiteral("您在本店消费情况如下："));
    EXPECT_FALSE(st.AllowBeep);
    EXPECT_FALSE(st.VeterinaryMode);
    EXPECT_TRUE(st.ShowSuccessPrompt);
    EXPECT_FALSE(st.EndRequested);
    EXPECT_EQ(st.PurchasePriceTrack, QStringLiteral("DJ"));
    EXPECT_EQ(st.SalePriceTrack, QStringLiteral("DJ"));
    // An operator without rights has costs hidden and dates locked.
    EXPECT_TRUE(st.CostHidden);
    EXPECT_TRUE(st.MembersRestricted);
    EXPECT_TRUE(st.BillDateLocked);
}

TEST_P(SettingsTest, IniKeysAndFlags)
{
    ini::IniFile &ini = *FormDM->DefaultIni;
    ini.WriteString(QStringLiteral("Public"), QStringLiteral("GXType"), QStringLiteral("无顾显"));
    ini.WriteString(QStringLiteral("Public"), QStringLiteral("SeparatorL"), QStringLiteral("{"));
    ini.WriteInteger(QStringLiteral("Public"), QStringLiteral("JD"), 0);
    // 5 turns the flag on and the 0 below turns the next one off, so a flag is not a plain
    // comparison with 1.
    ini.WriteString(QStringLiteral("Public"), QStringLiteral("Allow_Beep"), QStringLiteral("5"));
    ini.WriteString(QStringLiteral("Public"), QStringLiteral("PH_Auto"), QStringLiteral("0"));
    ini.WriteString(QStringLiteral("Public"), QStringLiteral("VeterinaryMode"), QStringLiteral("1"));
    ini.WriteString(QStringLiteral("YB"), QStringLiteral("InterfaceType"), QStringLiteral("银海"));
    ini.WriteString(QStringLiteral("SK"), QStringLiteral("ServerAddr"), QStringLiteral("192.168.1.20"));
    LoadSystemSettings();
    const SettingsVars &st = Settings();
    // 无顾显 is a real entry in the ini file but is loaded as an empty display type.
    EXPECT_EQ(st.DisplayType, QString());
    EXPECT_EQ(st.PrintVarOpen, QStringLiteral("{"));
    // The two marks are read separately: only the opening one was written, so the closing one
    // keeps its default.
    EXPECT_EQ(st.PrintVarClose, QStringLiteral("]"));
    // A written 0 is a valid value and must not be taken for a missing key, which would give 2.
    EXPECT_EQ(st.AmountDecimals, 0);
    EXPECT_TRUE(st.AllowBeep);
    EXPECT_FALSE(st.AutoBatchPicker);
    EXPECT_TRUE(st.VeterinaryMode);
    EXPECT_EQ(st.YbInterfaceType, QStringLiteral("银海"));
    EXPECT_EQ(st.DistributorServerAddr, QStringLiteral("192.168.1.20"));
}

TEST_P(SettingsTest, AccountSetRow)
{
    // Yes is stored as T or y here and no as F. JJ_GZFS gets no text and falls back to DJ, while
    // SJ_GZFS keeps the YJ_HS it is given.
    setRow(QStringLiteral("DWMC=?, DEFAULT_KH=?, ALLOW_FKC=?, GspCheck=?, CF_NEED=?, JF=?, RT=?, JJ_GZFS=?, "
                          "SJ_GZFS=?, PageSize2=?, QYND=?, DQYF=?, SoftVersion=?"),
           {QStringLiteral("康宁大药房"), QStringLiteral("K001"), QStringLiteral("T"), QStringLiteral("y"),
            QStringLiteral("F"), 0, 17, QString(), QStringLiteral("YJ_HS"), 50, 2026, 11,
            QStringLiteral("Ver19.1029")});
    // The head office "01" 总部 comes with every account set.
    LoadSystemSettings();
    const SettingsVars &st = Settings();
    EXPECT_EQ(st.CompanyName, QStringLiteral("康宁大药房"));
    EXPECT_EQ(st.DefaultCustomer, QStringLiteral("K001"));
    EXPECT_TRUE(st.AllowNegativeStock);
    EXPECT_TRUE(st.StrictGspFlow);
    EXPECT_FALSE(st.PrescriptionRequired);
    EXPECT_DOUBLE_EQ(st.YuanPerPoint, 1.0); // 0 becomes one point per yuan
    EXPECT_DOUBLE_EQ(st.DefaultTaxRate, 17);
    EXPECT_EQ(st.PurchasePriceTrack, QStringLiteral("DJ"));
    EXPECT_EQ(st.SalePriceTrack, QStringLiteral("YJ_HS"));
    // The index is the number in the column name: PageSize2 fills element 2.
    EXPECT_EQ(st.ListPageSize[2], 50);
    EXPECT_EQ(st.StartYear, 2026);
    EXPECT_EQ(st.CurrentPeriod, 11);
    EXPECT_EQ(st.HeadOfficeDept, QStringLiteral("01"));
    EXPECT_FALSE(st.EndRequested);

    // The advertising line gets its default once.
    EXPECT_EQ(conn().scalar(QStringLiteral("select Adv_Word from GG_XTBL")).toString(),
              QStringLiteral("质量第一.信誉至上.用心服务.顾客满意!"));
    EXPECT_EQ(conn().scalar(QStringLiteral("select Adv_FontSize from GG_XTBL")).toInt(), 18);

    // JF 2.5 gives one point per 2.5 yuan; new values take effect on the next load.
    setRow(QStringLiteral("JF=?, ALLOW_FKC=?"), {2.5, QStringLiteral("F")});
    LoadSystemSettings();
    EXPECT_DOUBLE_EQ(Settings().YuanPerPoint, 2.5);
    EXPECT_FALSE(Settings().AllowNegativeStock);
}

TEST_P(SettingsTest, OperatorsOwnDefaultCustomer)
{
    setRow(QStringLiteral("DEFAULT_KH=?"), {QStringLiteral("K001")});
    // The operator's own MRKH goes before the account set's DEFAULT_KH, so K777 replaces K001.
    main().execute(QStringLiteral("insert into BM_YG(BM, MC, MRKH) values('0001','李四','K777')"));
    LoadSystemSettings();
    EXPECT_EQ(Settings().DefaultCustomer, QStringLiteral("K777"));
    // An empty MRKH counts as none; the next load must return to K001 and not blank the customer.
    main().execute(QStringLiteral("update BM_YG set MRKH='' where BM='0001'"));
    LoadSystemSettings();
    EXPECT_EQ(Settings().DefaultCustomer, QStringLiteral("K001"));
}

TEST_P(SettingsTest, DecimalsFromTheValueKinds)
{
    // Removes the existing rows, so that only the three inserted below can decide the decimals.
    main().execute(QStringLiteral("delete from GG_TB_XS"));
    const QString cols = main().dialect().isSQLite() ? QString() : QString();
    Q_UNUSED(cols);
    // FW lists value kinds with a comma on both sides of each, so that DJ can be told from DJ_HS.
    auto kind = [&](const QString &fw, int xsw) {
        main().execute(QStringLiteral("insert into GG_TB_XS(FW, XSW) values(?,?)"), {fw, xsw});
    };
    kind(QStringLiteral(",SL,JS,SS,"), 3);
    kind(QStringLiteral(",YJ,DJ,DJ_HS,"), 4);
    kind(QStringLiteral(",ZK,"), 1);
    LoadSystemSettings();
    EXPECT_EQ(Settings().QtyDecimals, 3);
    EXPECT_EQ(Settings().PriceDecimals, 4);
    EXPECT_EQ(Settings().DiscountDecimals, 1);
    EXPECT_EQ(Settings().PointsDecimals, 0); // no row for points
}

TEST_P(SettingsTest, MissingNewerColumnsTakeDefaults)
{
    // Gives the loader a table without these columns; it has to use defaults for them instead of
    // failing.
    for (const char *column : {"LIMIT_JXQX", "FH_NEED", "LIMIT_XSD", "DJQ_JF"})
        main().execute(QStringLiteral("alter table GG_XTBL drop column %1").arg(QLatin1String(column)));
    // These columns still exist, and a missing neighbour must not cost their values.
    setRow(QStringLiteral("DWMC=?, QYND=?, ALLOW_FKC=?"), {QStringLiteral("甲"), 2025, QStringLiteral("T")});
    LoadSystemSettings();
    EXPECT_EQ(Settings().TransferExpiryMonths, 0);
    EXPECT_FALSE(Settings().TransferNeedsScanCheck);
    EXPECT_FALSE(Settings().ReturnNeedsSaleSlip);
    EXPECT_EQ(Settings().StartYear, 2025); // read before the missing DJQ_JF
    EXPECT_TRUE(Settings().AllowNegativeStock);
    EXPECT_EQ(Settings().CompanyName, QStringLiteral("甲"));
}

TEST_P(SettingsTest, EmptySettingsRowLeavesTheRowSettings)
{
    main().execute(QStringLiteral("delete from GG_XTBL"));
    // A marker: with no row to read, the load has nothing to overwrite it with.
    Settings().CompanyName = QStringLiteral("unchanged");
    loginAsAdmin();
    LoadSystemSettings();
    EXPECT_EQ(Settings().CompanyName, QStringLiteral("unchanged"));
    // Rights still count without the row: false for the administrator, where the plain operator in
    // the defaults test gets true.
    EXPECT_FALSE(Settings().CostHidden);
}

TEST_P(SettingsTest, NewerAccountSetStopsTheProgram)
{
    // A fake updater that leaves a mark.
    const QString mark = programFolder() + QStringLiteral("/updater-ran");
    const QString updater = programFolder() + QStringLiteral("/AutoUpdate.exe");
    {
        QFile f(updater);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A shell script in spite of its .exe name; running it creates the mark file.
        f.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(mark).toUtf8());
    }
    // A newly written file is not executable on Unix, so without this the script could not be
    // started.
    QFile::setPermissions(updater, QFile::permissions(updater) | QFile::ExeOwner);

    // ProgramVersion is Ver20.0609, so these are the same version, an older one and none; the load
    // goes on for all three.
    for (const char *version : {"Ver20.0609", "Ver19.1029", ""}) {
        setRow(QStringLiteral("SoftVersion=?"), {QString::fromLatin1(version)});
        LoadSystemSettings();
        EXPECT_FALSE(Settings().EndRequested) << version;
    }
    // Still empty after the last round: loading does not stamp the program's version into the row.
    EXPECT_EQ(conn().scalar(QStringLiteral("select SoftVersion from GG_XTBL")).toString(), QString());

    // Ver21.0101 is newer than the program. The supplier is set in the same row so that a load
    // which went on would show it.
    setRow(QStringLiteral("SoftVersion=?, DEFAULT_GHS=?"), {QStringLiteral("Ver21.0101"), QStringLiteral("G9")});
    Settings().DefaultSupplier.clear();
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("当前软件版本过低！\n为了保证数据的一致性，请您升级到最新版本。"), Answer::Ok)
            .withCaption(QStringLiteral("升级提示"));
        LoadSystemSettings();
    }
    EXPECT_TRUE(Settings().EndRequested);
    EXPECT_TRUE(Settings().DefaultSupplier.isEmpty()); // nothing more was loaded
    // The updater is a separate process, so the mark may come late: up to 50 waits of 100 ms, 5
    // seconds in all.
    for (int i = 0; i < 50 && !QFileInfo::exists(mark); ++i)
        QThread::msleep(100);
    EXPECT_TRUE(QFileInfo::exists(mark));
}

LUMORA_INSTANTIATE_ENGINES(SettingsTest);

} // namespace
