#pragma once

#include <QString>

class QWidget;

namespace lumora::shell {

// The guard of the destructive administration actions: the account set's administrator password,
// asked in a small dialog ("FormAdminGuard", field "AdminPassword"). False when cancelled or
// wrong, which is said as "管理员密码不正确，不能" + action + "！".
bool AskAdministratorPassword(QWidget *parent, const QString &action);

} // namespace lumora::shell
