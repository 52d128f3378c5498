/*
 * Settings are filled from two sources in a fixed order: first the ini file, then the single
 * GG_XTBL row and values queried from other tables, and last the operator's special rights. All of
 * it lands in the shared object returned by Settings(), so a step that cannot run leaves that
 * object's earlier values in place. A version stamp newer than the program stops the load early
 * with EndRequested set. A missing column is signalled by a private exception, which lets older
 * table layouts load as far as they go.
 */
#include "core/session/rights.h"
#include "core/session/settings.h"

#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/session/version.h"
#include "platform/sys/launcher.h"
#include "platform/sys/program_folder.h"
#include "platform/sys/secrets.h"

namespace lumora::core {

namespace {

// The first missing column ends a guarded group of reads.
struct MissingColumn
{
};

// Wraps a dataset it does not own and reads whatever row is current, so it must not outlive that
// dataset. The typed getters go through field(), which throws MissingColumn instead of returning
// null; an optional column therefore has to be tested with has() first.
class RowReader
{
public:
    explicit RowReader(db::Dataset &ds) : m_ds(ds) {}

    bool has(const char *name) const { return m_ds.FindField(QLatin1String(name)) != nullptr; }
    db::Field &field(const char *name) const
    {
        db::Field *f = m_ds.FindField(QLatin1String(name));
        if (!f)
            throw MissingColumn{};
        return *f;
    }
    QString text(const char *name) const { return field(name).AsString(); }
    bool flag(const char *name) const { return field(name).AsBoolean(); }
    double number(const char *name) const { return field(name).AsFloat(); }
    int integer(const char *name) const { return field(name).AsInteger(); }

private:
    db::Dataset &m_ds;
};

// FW is matched as a comma-delimited list, so the entry needs a comma on both sides: "%,SL,%"
// finds ",SL,DJ," but not "SL,DJ". A result that is not a number gives 0 decimals.
int decimalsFor(db::Connection &c, const char *pattern)
{
    return c.scalar(QStringLiteral("select XSW from GG_TB_XS where FW like ?"), {QString::fromLatin1(pattern)})
        .toInt();
}

void readIni(SettingsVars &st, ini::IniFile &ini)
{
    const QString pub = QStringLiteral("Public");
    auto str = [&](const QString &section, const char *key, const QString &def = QString()) {
        return ini.ReadString(section, QLatin1String(key), def);
    };
    auto flag = [&](const QString &section, const char *key) {
        return ini.ReadBool(section, QLatin1String(key), false);
    };
    st.ServiceAppId = str(pub, "AppId");
    // The key may be stored sealed or in clear; OpenSealedSetting tells the two apart by prefix.
    st.ServiceAppKey = OpenSealedSetting(str(pub, "AppKey"));
    st.DefaultSettlement = str(pub, "JSFS");
    st.PictureStorage = ini.ReadInteger(pub, QStringLiteral("FS"), 0);
    st.DrawerPort = str(pub, "QXFS");
    st.DrawerBaud = str(pub, "QXBTL", QStringLiteral("9600"));
    st.DrawerCode = str(pub, "QXSTR");
    st.DisplayType = str(pub, "GXType");
    // The "no customer display" choice is stored as a text of its own; clearing it makes that
    // choice and an absent setting look the same, an empty DisplayType.
    if (st.DisplayType == QStringLiteral("无顾显"))
        st.DisplayType.clear();
    st.DisplayPort = str(pub, "GXPort");
    st.CardReaderType = str(pub, "CardType");
    st.CardReaderPort = str(pub, "CardPort");
    st.AmountDecimals = ini.ReadInteger(pub, QStringLiteral("JD"), 2);
    st.PrintVarOpen = str(pub, "SeparatorL");
    // Tested after the read, so a key that is present but blank also gets the bracket.
    if (st.PrintVarOpen.isEmpty())
        st.PrintVarOpen = QStringLiteral("[");
    st.PrintVarClose = str(pub, "SeparatorR");
    if (st.PrintVarClose.isEmpty())
        st.PrintVarClose = QStringLiteral("]");
    st.AllowBeep = flag(pub, "Allow_Beep");
    st.AutoBatchPicker = flag(pub, "PH_Auto");
    // Only the exact text "1" turns this on.
    st.VeterinaryMode = str(pub, "VeterinaryMode", QStringLiteral("0")) == QLatin1String("1");

    const QString drug = QStringLiteral("DrugCode");
    st.DrugCodeServerAddr = str(drug, "ServerAddr");
    st.DrugCodeInterface = str(drug, "InterfaceType", QStringLiteral("1"));
    st.DrugCodeInputFolder = str(drug, "InputFolder");
    st.DrugCodeToolProgram = str(drug, "ToolProgram");
    st.DistributorServerAddr = str(QStringLiteral("SK"), "ServerAddr");

    const QString yb = QStringLiteral("YB");
    st.YbInterfaceType = str(yb, "InterfaceType", QStringLiteral("无"));
    st.YbTradeType = str(yb, "TradeType");
    st.YbUserId = str(yb, "UserId");
    st.YbDistrict = str(yb, "District");

    const QString sms = QStringLiteral("SMS");
    st.WxAccountId = str(sms, "msgCodeId");
    st.WxMsgFirst = str(sms, "msgFirst", QStringLiteral("您在本店消费情况如下："));
    st.WxMsgRemark = str(sms, "msgRemark", QStringLiteral("欢迎您的再次光临！"));
    st.WxNotifyRecharge = flag(sms, "msgCz");
    st.WxNotifySale = flag(sms, "msgXf");
}

// Returns false when the account set was upgraded by a newer program.
bool versionAllowed(const QString &stored)
{
    // A stamp without "Ver", including the empty text used when the column is absent, places no
    // limit on the program.
    if (!stored.contains(QLatin1String("Ver")))
        return true;
    // Byte-wise text comparison, as the stamps are written.
    return !(QString::fromLatin1(ProgramVersion).toUtf8() < stored.toUtf8());
}

void startUpdater()
{
    QString error;
    sys::launchDetached(UpdaterProgramPath(), {}, sys::programFolder(), &error);
}

void loadRow(SettingsVars &st, db::Dataset &row)
{
    RowReader r(row);
    st.CompanyName = r.text("DWMC");
    st.CompanyShortName = r.text("DWJC");
    st.CompanyAddress = r.text("DZ");
    st.CompanyPhone = r.text("DH");

    // The check comes before the remaining columns, so a refused load has replaced only the
    // company details above.
    if (!versionAllowed(r.has("SoftVersion") ? r.text("SoftVersion") : QString())) {
        ShowMsgBox(nullptr,
                   QStringLiteral("当前软件版本过低！\n为了保证数据的一致性，请您升级到最新版本。"),
                   QStringLiteral("升级提示"), MB_OK | MB_ICONWARNING);
        startUpdater();
        st.EndRequested = true;
        return;
    }

    st.DefaultSupplier = r.text("DEFAULT_GHS");
    st.DefaultCustomer = r.text("DEFAULT_KH");
    st.PrescriptionRequired = r.flag("CF_NEED");
    st.SupervisionCodeRequired = r.flag("JG_NEED");
    // The has() test short-circuits; without it a table lacking this column would throw here and
    // lose every setting that follows.
    st.TransferNeedsScanCheck = r.has("FH_NEED") && r.flag("FH_NEED");
    st.WarnBelowCost = r.flag("TS_AUTO");
    st.AutoSalePrice = r.flag("JG_AUTO");
    st.StrictGspFlow = r.flag("GspCheck");
    st.TransferNeedsReceipt = r.flag("QR_DBD");
    st.AllowNegativeStock = r.flag("ALLOW_FKC");
    st.LimitDrugsBySupplier = r.flag("LIMIT_GHS");
    st.LimitEmployeesByDept = r.flag("LIMIT_YG");
    st.LimitEmployeesByPost = r.flag("LIMIT_GW");
    st.ReturnNeedsSaleSlip = r.has("LIMIT_XSD") && r.flag("LIMIT_XSD");
    st.TransferExpiryMonths = r.has("LIMIT_JXQX") ? r.integer("LIMIT_JXQX") : 0;
    st.PurchasePriceTrack = r.text("JJ_GZFS");
    if (st.PurchasePriceTrack.isEmpty())
        st.PurchasePriceTrack = QStringLiteral("DJ");
    st.SalePriceTrack = r.text("SJ_GZFS");
    if (st.SalePriceTrack.isEmpty())
        st.SalePriceTrack = QStringLiteral("DJ");
    st.DefaultTaxRate = r.number("RT");
    st.PointsPerYuan = r.number("DX");
    st.YuanPerPoint = r.number("JF");
    // Zero is replaced by 1, so code using this ratio never meets a zero from the table.
    if (st.YuanPerPoint == 0)
        st.YuanPerPoint = 1;
    st.ForcePaging = r.flag("ForcePage");
    // Slots 1 to 7 match columns PageSize1 to PageSize7; slot 0 is not filled. The temporary byte
    // array behind constData() lives until the end of the full statement, long enough for the
    // lookup.
    for (int i = 1; i <= 7; ++i)
        st.ListPageSize[i] = r.field(QStringLiteral("PageSize%1").arg(i).toLatin1().constData()).AsInteger();

    // Writes the default slogan and its font back to the table, but only while the slogan is
    // empty, so a text already entered is kept.
    if (r.has("Adv_Word") && r.text("Adv_Word").isEmpty()) {
        row.Edit();
        r.field("Adv_Word").SetAsString(QStringLiteral("质量第一.信誉至上.用心服务.顾客满意!"));
        r.field("Adv_FontName").SetAsString(QStringLiteral("华文新魏"));
        r.field("Adv_FontSize").SetAsInteger(18);
        r.field("Adv_FontColor").SetAsString(QStringLiteral("clGreen"));
        row.Post();
    }

    // Has its own guard so that a missing column here does not stop the caller from going on to
    // loadDerived. Reads are in order: without QYYF, the first two values are updated and the last
    // three keep their previous ones.
    try {
        st.AccountSetEnabled = r.flag("QYBJ");
        st.StartYear = r.integer("QYND");
        st.StartMonth = r.integer("QYYF");
        st.CurrentPeriod = r.integer("DQYF");
        st.VoucherEarnsPoints = r.flag("DJQ_JF");
    } catch (const MissingColumn &) {
    }
}

void loadDerived(SettingsVars &st, db::Connection &c)
{
    // Must run after loadRow, since the operator's own customer overrides the DEFAULT_KH value set
    // there, and after sign-in has set OperatorCode.
    const QString ownCustomer =
        c.scalar(QStringLiteral("select MRKH from BM_YG where BM=?"), {Session().OperatorCode}).toString();
    if (!ownCustomer.isEmpty())
        st.DefaultCustomer = ownCustomer;
    st.HeadOfficeDept = c.scalar(QStringLiteral("select BM from BM_BM where LX=?") + c.dialect().limit(1),
                                 {QStringLiteral("总部")})
                            .toString();
    st.QtyDecimals = decimalsFor(c, "%,SL,%");
    st.PriceDecimals = decimalsFor(c, "%,DJ,%");
    st.DiscountDecimals = decimalsFor(c, "%,ZK,%");
    st.PointsDecimals = decimalsFor(c, "%,BCJF,%");
}

} // namespace

QString OpenSealedSetting(const QString &stored)
{
    if (!stored.startsWith(QLatin1String("S1:")))
        return stored;
    QString plain;
    sys::decryptSecret(stored, plain);
    return plain;
}

QString UpdaterProgramPath()
{
    QString program;
    // Both pointers are tested, so the path can be asked for before the data module or its ini
    // file exists; the program folder's default then applies.
    if (FormDM && FormDM->DefaultIni)
        program = FormDM->DefaultIni->ReadString(QStringLiteral("Programs"), QStringLiteral("AutoUpdate"), QString());
    return program.isEmpty() ? sys::programPath(QStringLiteral("AutoUpdate.exe")) : program;
}

void LoadSystemSettings()
{
    SettingsVars &st = Settings();
    // loadRow only ever sets this flag to true, so it is cleared here or an earlier refusal would
    // carry over into this load.
    st.EndRequested = false;
    if (FormDM && FormDM->DefaultIni)
        readIni(st, *FormDM->DefaultIni);
    st.ShowSuccessPrompt = true;

    if (FormDM && FormDM->MainConnection) {
        db::Connection &c = *FormDM->MainConnection;
        // A MissingColumn that escapes loadRow also skips loadDerived, leaving the decimal places
        // and head office department from the previous load.
        try {
            db::Dataset row(&c);
            row.SetSQL(QStringLiteral("select * from GG_XTBL"));
            row.Open();
            if (!row.IsEmpty()) {
                loadRow(st, row);
                // Leaves the whole function, so after a refusal neither the derived values nor the
                // rights below are refreshed.
                if (st.EndRequested)
                    return;
                loadDerived(st, c);
            }
        } catch (const MissingColumn &) {
        } catch (const db::DbError &) {
            // What was loaded keeps its new value; the rest keeps the previous load's.
        }
    }

    // Placed outside the try block, so the rights are evaluated even when there is no connection,
    // the table is empty or a read failed.
    st.CostHidden = CheckSpecialRight(nullptr, QStringLiteral("SEE_CB"));
    st.MembersRestricted = CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_HY"));
    st.BillDateLocked = CheckSpecialRight(nullptr, QStringLiteral("ChangeBillRQ"));
}

} // namespace lumora::core
