#pragma once

#include "core/session/sql_condition.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace lumora::core {

// A rights string is a list of quoted keys joined by ",": 'RKD1','RKD2','XSD6'.
QStringList ParseRightsKeys(const QString &rights);
bool RightsContain(const QString &rights, const QString &key);
// Writes keys back in the stored form.
QString JoinRightsKeys(const QStringList &keys);

bool IsBuiltInAdministrator();

// Each returns true when the operator is refused (after any message); callers stop on true.
// A special right; `window` nullptr checks silently, otherwise the refusal is shown over it.
bool CheckSpecialRight(QWidget *window, const QString &key);
// An action ("See", "Add", "Delete", "Export", "Print", "OK", "Not OK") on a document kind
// ("XSD" or a table name such as "XSD_ZB").
bool CheckDocumentRight(const QString &kind, const QString &action);
// The department scope of the operator on `column` (an identifier, optionally with an alias;
// DbError for anything else): the operator's department codes and the rows of every department
// ("%", "ALL") as bound values, e.g. "BMBM in (?,?,?,?)"; no condition for the built-in
// administrator; "BMBM=''" (no department's rows) for an operator without departments.
SqlCondition DataScopeCondition(const QString &column);

} // namespace lumora::core
