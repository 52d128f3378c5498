/*
 * Opens a document from a piece of text naming its kind and a number, optionally going on to audit
 * it or cancel the audit. The text is resolved through the OpenerKeys table to a kind code, a menu
 * item and a caption. OpenDocumentForm then tries a standalone window, a modal viewer and the
 * document frame in that order, asking CheckMenuRight before it opens a kind that has a menu item.
 */
#include "admin/opener.h"

#include "core/dm.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/frame.h"
#include "forms/documents/window_kinds.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"

#include <QCoreApplication>
#include <QLineEdit>

namespace lumora::admin {

namespace {

const QString kCaption = QStringLiteral("提示：");

OpenerKey row(const char *key, const char *kind, const char *item, const char *caption)
{
    return {QString::fromUtf8(key), QString::fromLatin1(kind), QString::fromLatin1(item), QString::fromUtf8(caption)};
}

} // namespace

// Menu items don't always follow the kind code: XDD is guarded by XS_DHD and XTD by XS_THD. The
// list is static, so pointers into it from FindOpenerKey stay valid.
const QList<OpenerKey> &OpenerKeys()
{
    // The transfer's key also holds its out and in codes, so that either opens it; the stock
    // adjustment's holds the name the stock card lists it under.
    static const QList<OpenerKey> keys{
        row("QCKCD_ZB,期初库存单", "QCKCD", "ZT_YPKC", "期初库存单"),
        row("DHD_ZB,采购订货单", "DHD", "CG_DHD", "采购订货单"),
        row("SHD_ZB,采购收货单", "SHD", "CG_SHD", "采购收货单"),
        row("YSD_ZB,采购验收单", "YSD", "CG_YSD", "采购验收单"),
        row("RKD_ZB,采购入库单", "RKD", "CG_RKD", "采购入库单"),
        row("THD_ZB,采购退货单", "THD", "CG_THD", "采购退货单"),
        row("XDD_ZB,销售订货单", "XDD", "XS_DHD", "销售订货单"),
        row("XSD_ZB,销售出库单", "XSD", "XS_XSD", "销售出库单"),
        row("XTD_ZB,销售退货单", "XTD", "XS_THD", "销售退货单"),
        row("BHD_ZB,销售补货单", "BHD", "", "销售补货单"),
        row("CLD_ZB,拆零单", "CLD", "KC_CLD", "拆零单"),
        row("ASS_ZB,组装单", "ASS", "KC_ZZD", "组装单"),
        row("BSD_ZB,报损单", "BSD", "KC_BSD", "报损单"),
        row("BYD_ZB,报溢单", "BYD", "KC_BYD", "报溢单"),
        row("DBD_ZB,DCD,DRD,调拨单", "DBD", "KC_DBD", "调拨单"),
        row("PDD_ZB,盘点单", "PDD", "KC_PDD", "盘点单"),
        row("TZD_ZB,库存调整单", "TZD", "KC_TZD", "库存调整单"),
        row("TJD_ZB,调价单", "TJD", "KC_TJD", "调价单"),
        row("CXD_ZB,促销单", "CXD", "KC_CXD", "促销单"),
        row("ORD_ZB,其它入库单", "ORD", "KC_ORD", "其它入库单"),
        row("OCD_ZB,其它出库单", "OCD", "KC_OCD", "其它出库单"),
        row("FKD_ZB,付款单", "FKD", "JS_FKD", "付款单"),
        row("SKD_ZB,收款单", "SKD", "JS_SKD", "收款单"),
        row("HXD_ZB,核销单", "HXD", "JS_HXD", "核销单"),
        row("CZD_ZB,充值单", "CZD", "", "充值单"),
        row("SRD_ZB,收入单", "SRD", "JS_SRD", "收入单"),
        row("ZCD_ZB,支出单", "ZCD", "JS_ZCD", "支出单"),
        row("ZZD_ZB,转账单", "ZZD", "JS_ZZD", "转账单"),
        row("FSD_ZB,待摊费用发生单", "FSD", "JS_FSD", "待摊费用发生单"),
        row("TXD_ZB,待摊费用摊销单", "TXD", "JS_TXD", "待摊费用摊销单"),
        row("DFD_ZB,兑现积分单", "DFD", "", "兑现积分单"),
        row("JBD_ZB,交接班单", "JBD", "", "交接班单"),
        row("JZPZ_ZB,记账凭证", "JZPZ", "ZW_JZPZ", "登记记账凭证"),
    };
    return keys;
}

// Matches any substring of a key, case-sensitively, and the first row wins, so the table's order
// matters. "DCD" finds the transfer, while "退货单" finds THD because its row precedes XTD. The empty
// check is needed because every string contains the empty one.
const OpenerKey *FindOpenerKey(const QString &kindText)
{
    if (kindText.isEmpty())
        return nullptr;
    for (const OpenerKey &k : OpenerKeys())
        if (k.key.contains(kindText))
            return &k;
    return nullptr;
}

bool CheckMenuRight(QWidget *owner, const QString &item, const QString &caption)
{
    if (core::IsBuiltInAdministrator())
        return true;
    const QString rights = db::convert::toText(core::FormDM->MainConnection->scalar(
        QStringLiteral("select QX_CD from BM_YG where BM=?"), {core::Session().OperatorCode}));
    // The quotes are part of the search, so a code matches just as a whole entry: 'KC_CLD' is not
    // found inside a longer code.
    if (rights.contains(QLatin1Char('\'') + item + QLatin1Char('\'')))
        return true;
    core::ShowMsgBox(owner,
                     QStringLiteral("对不起，您没有[") + caption + QStringLiteral("]操作权限！\n\n")
                         + QStringLiteral("请在[系统维护->权限设置->菜单]中设置！"),
                     kCaption, core::MB_OK | core::MB_ICONWARNING);
    return false;
}

bool OpenDocumentForm(QWidget *owner, const QString &kindText, const QString &number, OpenMode mode)
{
    if (kindText.isEmpty() || number.isEmpty())
        return false;
    const OpenerKey *key = FindOpenerKey(kindText);
    if (!key)
        return false;
    // A window of its own, not on the document frame.
    if (const documents::DocumentWindowOpener *window = documents::FindDocumentWindow(key->kind)) {
        // An empty menu item, as for BHD or CZD, means there is no right to ask about.
        if (!key->menuItem.isEmpty() && !CheckMenuRight(owner, key->menuItem, key->caption))
            return false;
        (*window)(owner, number, int(mode));
        return true;
    }
    // The code must be known as a document kind before its window is looked up; failing either
    // ends in the same message.
    const documents::DocumentWindowKind *kind =
        documents::FindDocumentKind(key->kind) ? documents::FindDocumentWindowKind(key->kind) : nullptr;
    // Comes before the rights check, so a kind that cannot be opened is reported as unavailable
    // even to an operator without the right.
    if (!kind || (!kind->openForm && !kind->openModal)) {
        core::ShowMsgBox(owner, core::UnavailableFeatureText(key->caption), QStringLiteral("提示"),
                         core::MB_OK | core::MB_ICONINFORMATION);
        return false;
    }
    if (!key->menuItem.isEmpty() && !CheckMenuRight(owner, key->menuItem, key->caption))
        return false;
    // A modal kind only shows the document, whatever the mode.
    if (kind->openModal) {
        kind->openModal(owner, number);
        return true;
    }
    // The form may already be open with another document, hence the close question before its
    // number is replaced.
    documents::TDocumentForm *form = kind->openForm();
    if (!form)
        return false;
    // The open form's unsaved changes are the user's: its close question decides.
    if (!form->FormCloseQuery())
        return false;
    QCoreApplication::processEvents();
    form->Edit_ID->setText(number);
    // setText alone does not trigger the field's exit step, so it is called by hand, as if the
    // user had typed the number and left the field. It must precede the buttons below, which act
    // on the form's current document.
    form->Edit_IDExit();
    if (mode == OpenMode::Audit)
        form->btOKClick();
    else if (mode == OpenMode::Cancel)
        form->btNotOKClick();
    // Says that the form was reached, not that the audit or its cancelling succeeded; the buttons'
    // outcome is not examined.
    return true;
}

} // namespace lumora::admin
