#pragma once

// The year-end carry without a window: the year's closing stock, account balances, open items and
// member figures become approved opening documents dated 1 January of the next year, and the
// accounting period restarts there. All of it is read first and written in one transaction.
#include "opening/year_end_marks.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumora::db {
class Connection;
} // namespace lumora::db

namespace lumora::opening {

// "all" or one step's code.
inline const QString kCarryAll = QStringLiteral("all");

// The steps a mode runs, in running order; empty for a mode that names none.
QList<CarryStep> StepsOfMode(const QString &mode);

struct CarryResult
{
    QList<CarryStep> steps; // the steps carried
    QStringList numbers;    // the documents written, in writing order
    bool periodMoved = false;
};

// Why `year` may not be carried in `mode`: an unknown mode or year, a step already carried, stock
// of a department outside the operator's data scope. Empty when it may; the carry asks again.
QString CarryRefusal(db::Connection &connection, int year, const QString &mode);

// Carries `year` in `mode` on `connection` as the session's operator. Refusals (an unknown mode,
// a step already carried for the year, stock of a department outside the operator's data scope)
// throw core::BusinessError before anything is written; a database error rolls everything back
// and propagates. After a committed period move the loaded settings follow.
CarryResult CarryYear(db::Connection &connection, int year, const QString &mode);

// Called at fixed points inside the carry's transaction ("documents" once every document is
// written, "commit" just before the commit), for tests that fail or stop it there.
using CarryTestHook = std::function<void(const QString &point)>;
void SetCarryTestHook(CarryTestHook hook);

} // namespace lumora::opening
