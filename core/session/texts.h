#pragma once

#include <QString>

// The refusals and failures that many windows and documents show in the same words. A caller adds
// only what is its own (the reason, the box's caption), so one wording serves every place.
namespace lumora::core {

inline const QString kSaveFailed = QStringLiteral("保存失败！");
inline const QString kDeleteFailed = QStringLiteral("删除失败！");

// The document's state forbids the action.
inline const QString kAuditedNotDeletable = QStringLiteral("该单已审核通过，不能删除！");
inline const QString kOtherSettlementsMessage = QStringLiteral("该单已有其它相关结算记录，不能取消审核！");

// A line's drug or batch refused.
inline const QString kLineExpired = QStringLiteral("当前行的药品已过期！");
inline const QString kNoDiscountAllowed = QStringLiteral("该药品不允许打折！");
inline const QString kOutsideCustomerScope = QStringLiteral("该药品不属于当前客户的经营范围！");
inline const QString kPrescriptionCitedBefore = QStringLiteral("该处方已被引用过，不能重复引用！");
inline const QString kSupervisionCodeScanned = QStringLiteral("该电子监管码重复(已扫过)！");
inline const QString kLineHasSupervisionCodes = QStringLiteral("该行已输入有[电子监管码]，不能再修改[药品编码]！");

// A member card's password typed wrong, and a sign-in's that may be typed again.
inline const QString kWrongCardPassword = QStringLiteral("密码错!");
inline const QString kWrongPasswordRetry = QStringLiteral("密码错,请重新填写！");

// "请先填写[caption]！": a box that must be filled before anything else.
inline QString FillInFirst(const QString &caption)
{
    return QStringLiteral("请先填写[") + caption + QStringLiteral("]！");
}

// "当前行的[caption]还没有填写呢！": the current line's empty column.
inline QString LineNotFilled(const QString &caption)
{
    return QStringLiteral("当前行的[") + caption + QStringLiteral("]还没有填写呢！");
}

// "还没有填写[caption]呢！"
inline QString NotFilledYet(const QString &caption)
{
    return QStringLiteral("还没有填写[") + caption + QStringLiteral("]呢！");
}

// "[caption]还没有填写呢！": an empty box of a dialog.
inline QString BoxNotFilled(const QString &caption)
{
    return QLatin1Char('[') + caption + QStringLiteral("]还没有填写呢！");
}

// "无符合条件的" + what + "！": a look-up that found nothing ("药品", "客户", "往来单位").
inline QString NoneMatching(const QString &what)
{
    return QStringLiteral("无符合条件的") + what + QStringLiteral("！");
}

// "无符合条件的药品(typed)！": a drug look-up that names what was typed (as ShownTypedText shows it).
inline QString NoDrugMatching(const QString &typed)
{
    return QStringLiteral("无符合条件的药品(") + typed + QStringLiteral(")！");
}

// "普通客户不能使用[method]结算方式！": a settlement method only members may use.
inline QString PlainCustomerCannotUse(const QString &method)
{
    return QStringLiteral("普通客户不能使用[") + method + QStringLiteral("]结算方式！");
}

// An operator without a special right (GG_QX's name of it).
inline QString NoSpecialRight(const QString &name)
{
    return QStringLiteral("对不起，您没有[") + name + QStringLiteral("]！\n\n请在[系统维护->权限设置->其它]中设置！");
}

} // namespace lumora::core
