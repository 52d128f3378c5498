#pragma once

// What the recharge and redemption windows share: the member look-up of their member box and
// their registration with the document opener.
#include <QString>

namespace lumora::db {
class Dataset;
}

namespace lumora::members {

// Opens `members` on the enabled partners whose code is `text` or whose initials hold it, within
// the operator's departments (LLBM) when the operator may not see every member.
void OpenMemberRows(db::Dataset &members, const QString &text);

// The recharge and redemption kinds, and the opener's way to their windows; later calls change
// nothing.
void RegisterMoneyForms();

} // namespace lumora::members
