#include "apps/lumora/program.h"
#include "forms/documents/window_kinds.h"
#include "shell/main/commands.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace lumora::shell {
namespace {

// The program hands the subsystems' windows to the shell's registry; the shell names none.
TEST(ProgramCommands, TheSubsystemsWindowsAreAvailableOnceCollected)
{
    RegisterShellCommands();
    RegisterCommands(app::BackOfficeCommands());
    const CommandRegistry &r = CommandRegistry::instance();
    for (const char *available : {"XT_UpdateDB", "XT_DJGS", "ZL_WLDW", "ZL_YPZL", "ZQ_YPTP", "ZL_PY", "CG_RKD", "CG_THD", "XS_XSD", "XS_THD", "XS_DHD", "FZ_XS",
                                  "SP_DHD", "SP_THD", "SP_XDD", "SP_XSD", "SP_XTD", "KC_BSD", "KC_BYD", "KC_ORD", "KC_OCD",
                                  "SP_DBD", "KC_DBD", "KC_DRSH", "KC_DRYS", "KC_CLD", "KC_ZZD", "KC_TZD", "KC_TJD", "KC_CXD", "KC_PDD",
                                  "ZT_WLYE", "JS_SKD", "JS_FKD", "JS_HXD", "JS_SRD", "JS_ZCD", "JS_ZZD", "JS_FSD", "JS_TXD",
                                  "ZW_JZPZ", "ZW_PZCX", "ZW_MakeJzpz", "ZW_JZ", "XT_ZTQY", "XT_JZ", "XT_JK"})
        EXPECT_TRUE(r.isAvailable(QString::fromLatin1(available))) << available;
}

// The menu windows each module offers, in the order the back office collects them; a module
// that drops one, adds one or gives it a second factory shows here.
TEST(ProgramCommands, TheBackOfficeCollectsEachModulesCommandsOnceInModuleOrder)
{
    const char *const expected[] = {
        // master data
        "ZL_WLDW", "ZL_DWLB", "ZL_JYFW", "ZL_YPZL", "ZL_YPLB", "ZL_YXFL", "ZL_JBZL", "ZL_JBLB", "ZL_CFLB", "ZL_DQ",
        "ZL_SCCJ", "ZL_BM", "ZL_CK", "ZL_KM", "ZL_JSFS", "ZL_YG", "ZL_PY", "ZQ_YPSJ", "ZQ_HWBH", "ZQ_KCYJ", "ZQ_KBXS",
        "ZQ_YPDM", "ZQ_YPTP", "ZQ_TCLE", "ZQ_JGFD", "FZ_PWJJ",
        // purchasing, sales
        "CG_SHD", "CG_YSD", "CG_DHD", "CG_RKD", "CG_THD", "XS_XSD", "XS_THD", "XS_DHD",
        // the counter
        "FZ_XS", "QT_XS", "FZ_TH", "QT_TH", "FZ_JB", "QT_JB", "QT_XSMX", "FZ_YCSF", "FZ_BDCF",
        // inventory
        "KC_BSD", "KC_BYD", "KC_ORD", "KC_OCD", "KC_PDD", "KC_DBD", "KC_DRSH", "KC_DRYS", "KC_CLD", "KC_ZZD", "KC_TZD",
        "KC_TJD", "KC_CXD",
        // money, opening balances, the approval centre
        "JS_SKD", "JS_FKD", "JS_HXD", "JS_SRD", "JS_ZCD", "JS_ZZD", "JS_FSD", "JS_TXD",
        // accounting
        "ZW_JZPZ", "ZW_PZCX",
        "ZW_ZZ", "ZW_MXZ", "ZW_KMYEB", "ZW_KMSSPHB",
        "ZW_MakeJzpz", "ZW_JZ",
        "ZW_LRB", "ZW_ZCFZBCX",
        "FA_Add", "FA_Cut", "FA_Edit", "FA_InputWork", "FA_Depreciation", "FA_List", "FA_Changes",
        "FZ_GZ", "FZ_KQ",
        // members
        "FZ_HY", "ZL_HYJB", "ZL_CZLX",
        "FZ_Remind", "FZ_SendSMS",
        "FZ_PriceManager", "FZ_ZpcxManager",
        "FZ_PrintTM", "FZ_PrintJQ",
        "FZ_DJQ",
        "ZT_WLYE", "ZT_YPKC", "ZT_KMYE", "XT_ZTQY", "XT_JZ",
        // the exchange
        "XT_JK",
        // reports
        "XS_KD_HZB", "XS_KD_MXB", "XS_CFMXB", "XS_GHSXSFX", "XS_ZX", "XS_LXB",
        "XS_TC", "XS_KD_RBB", "CG_DD_HZB", "CG_DD_MXB", "CG_KD_HZB", "CG_KD_MXB",
        "CG_JJFX", "CX_LSZ_CG", "XS_DD_HZB", "XS_DD_MXB", "CX_LSZ_XS", "XS_SK_MXB",
        "XS_KLFXB", "XS_BH_MXB", "XS_KD_DP_FXB", "XS_KD_DP_HZB", "CX_WJQDJQC",
        "JS_SFKHZB", "JS_SFKMXB", "JS_SFKFXB",
        "JS_YSYFKMXB", "JS_YSYFKFXB",
        "CX_FindDJ",
        // stock reports
        "KC_KCHZ", "KC_KCMX", "KC_KCFX", "KC_KCBJ", "KC_XQBJ", "KC_DCHZB", "KC_DCMXB", "KC_DRHZB", "KC_DRMXB",
        "KC_JRMXB", "KC_JCMXB", "KC_ZJBDB", "KC_TZ",
        // gsp
        "GSP_YGJKJCHZB", "GSP_YGJKDA", "GSP_YGPXJHYLB", "GSP_YGPXJL", "GSP_ZDJCKHJL",
        "GSP_YHJH", "GSP_JCJH",
        "GSP_ZDYHPZ", "GSP_BFYPXHB", "GSP_BHGYPBSSPB", "GSP_BHGYPCLJL", "GSP_KJYWJCJL", "GSP_QHDJJL",
        "GSP_SBXX", "GSP_SBSYJL", "GSP_SBJXWHJL", "GSP_JLQJ", "GSP_JLQJJDJL", "GSP_YPJSBGD",
        "GSP_ZYYPZDFHJL", "GSP_ZYYPQDFHJL", "GSP_YPZHJL", "GSP_YPZHJL2",
        "GSP_YHJL", "GSP_JCJL",
        "GSP_YSXX", "GSP_YSZGFWJL", "GSP_GQYPHSDJB", "GSP_HMHJLFFZJXSDJB",
        "GSP_SJXGJL_List", "GSP_SJXGJL_Audit",
        "GSP_CYDW_List", "GSP_SJXX_List", "GSP_CLXX_List", "GSP_YSD_List", "GSP_DOC",
        "GSP_WSDCJB", "GSP_WSDJLB", "GSP_YPBLFYBG",
        // gsp trade
        "GSP_FirstEnterprise_List", "GSP_Customer_List",
        "GSP_FirstMedicine_List",
        "GSP_YPCGJL", "GSP_ZYCCGJL", "GSP_ZYYPCGJL", "GSP_LLYPDHJL", "GSP_GJYPTCJL", "GSP_GJYPYSJL",
        "GSP_GJBJPYSJL", "GSP_GJZYCYSJL", "GSP_GJZYYPYSJL", "GSP_GJQXYSJL", "GSP_DBYPYSJL", "GSP_YPXSJL",
        "GSP_XSTHJL", "GSP_CFYXSJL", "GSP_YPCKFHJL",
        "GSP_ZJGQTX_QY", "GSP_ZJGQTX_BM",
        "GSP_ZLDA_List",
        "GSP_GHFRYZZ", "GSP_GHFPZGL",
        "GSP_TSTZ", "GSP_JTTZ",
        "GSP_JXQYPGZJL", "GSP_YPCLXSJL",
        "GSP_Export", "GSP_JgmQuery",
        // insurance
        "YB_YPXX",
        "YB_NeuSoft_Detail", "YB_NeuSoft_Check",
        "YB_Yinhai_Summary", "YB_Yinhai_Detail",
        "YB_Yinhai_Confirm",
        "SK_YPXX",
        "SP_DHD", "SP_XDD", "SP_THD", "SP_XSD", "SP_DBD", "SP_XTD"};
    QStringList want;
    for (const char *c : expected)
        want << QString::fromLatin1(c);
    QStringList got;
    for (const core::FormCommand &c : app::BackOfficeCommands()) {
        got << c.command;
        EXPECT_TRUE(bool(c.form) != bool(c.dialog)) << c.command.toStdString();
    }
    EXPECT_EQ(got.join(u' ').toStdString(), want.join(u' ').toStdString());
}

} // namespace
} // namespace lumora::shell

namespace lumora::documents {
namespace {

// Purchasing, sales, inventory and the retail counter register their kinds as their windows are collected; the
// engine below names none of them.
TEST(DocumentKinds, TheRegisteredKindsWithTheirOptions)
{
    app::BackOfficeCommands();
    // The income and expense slips and the opening partner balances are kinds before their windows;
    // so are the stop-sale and release notices, which the opener reaches.
    ASSERT_EQ(DocumentKinds().size(), 37);
    struct Case
    {
        const char *kind, *formClass, *review;
        bool settlement, recheck, modal;
        const char *codes;
    };
    const Case cases[] = {
        {"DHD", "TFormCG_DHD", "审核", true, false, false, ""},
        {"RKD", "TFormCG_RKD", "", true, true, false, "1"},
        {"THD", "TFormCG_THD", "复核", true, true, false, "2"},
        {"BHD", "TFormXS_BHD", "", false, false, true, ""},
        {"XTD", "TFormXS_THD", "验收", true, true, false, "1"},
        {"BSD", "TFormKC_BSD", "", false, true, false, ""},
        {"OCD", "TFormKC_OCD", "", false, true, false, ""},
        {"DBD", "TFormKC_DBD", "复核", false, true, false, "2"},
        {"CLD", "TFormKC_CLD", "", false, true, false, ""},
        {"ASS", "TFormKC_ZZD", "", false, true, false, ""},
        {"TZD", "TFormKC_TZD", "", false, true, false, ""},
        {"TJD", "TFormKC_TJD", "", false, true, false, ""},
        {"CXD", "TFormKC_CXD", "", false, true, false, ""},
        {"PDD", "TFormKC_PDD", "", false, true, false, ""},
        {"TXD", "TFormJS_TXD", "", false, false, false, ""},
        {"QCWLD", "TFormQC_WLD", "", false, false, false, ""},
        {"QCKCD", "TFormQC_KCD", "", false, false, false, "1"},
        {"QCKMD", "TFormQC_KMD", "", false, false, false, ""},
        {"SRD", "TFormJS_SRD", "", true, false, false, ""},
        {"ZCD", "TFormJS_ZCD", "", true, false, false, ""},
        // The retail counter's handover, shown by the opener only.
        {"JBD", "TFormXS204", "", false, false, true, ""},
        // The receipt and the payment.
        {"SKD", "TFormJS_SKD", "", true, false, false, ""},
        {"FKD", "TFormJS_FKD", "", true, false, false, ""},
        {"ZZD", "TFormJS_ZZD", "", false, false, true, ""},
        {"FSD", "TFormJS_FSD", "", true, false, false, ""},
        {"JZPZ", "TFormZW_Jzpz", "", false, true, false, ""},
        // The member's recharge and redemption, modal windows for a member or the opener.
        {"CZD", "TFormJS_CZD", "", true, false, true, ""},
        {"DFD", "TFormHY_DFD", "", false, false, true, ""},
        // The stop-sale and release notices.
        {"TSTZD", "TFormGSP_TSTZ_Add", "", false, true, true, ""},
        {"JTTZD", "TFormGSP_JTTZ_Add", "", false, true, true, ""},
        // The transport slip.
        {"YPYSD", "TFormGSP_YSD_Add", "", false, true, true, ""},
    };
    for (const Case &c : cases) {
        const DocumentKind *k = FindDocumentKind(QString::fromLatin1(c.kind));
        ASSERT_TRUE(k) << c.kind;
        const DocumentWindowKind *w = FindDocumentWindowKind(QString::fromLatin1(c.kind));
        ASSERT_TRUE(w) << c.kind;
        EXPECT_EQ(k->formClass, QString::fromLatin1(c.formClass));
        EXPECT_EQ(w->reviewWord, QString::fromUtf8(c.review));
        EXPECT_EQ(k->settlementRows, c.settlement);
        EXPECT_EQ(k->stateRecheck, c.recheck);
        EXPECT_EQ(w->modal, c.modal);
        EXPECT_EQ(k->codeDirection, QString::fromLatin1(c.codes));
        // The opener and the approval centre reach every kind's form.
        EXPECT_EQ(bool(w->openModal), c.modal) << c.kind;
        EXPECT_EQ(bool(w->openForm), !c.modal) << c.kind;
        EXPECT_EQ(bool(w->review), *c.review != 0) << c.kind;
    }
}

} // namespace
} // namespace lumora::documents
