#pragma once

// What the year-end carry has done for a year: the steps it ran and the documents it wrote.
// Window-free and free of accounting, so the clearing and the document refusals can read it.
#include <QList>
#include <QString>
#include <QStringList>

namespace lumora::db {
class Connection;
} // namespace lumora::db

namespace lumora::opening {

// The carry's steps in the order they run.
enum class CarryStep { Stock, Accounts, OpenItems, Members, Period };

// Every step, in running order.
const QList<CarryStep> &CarrySteps();
// The step's code as the carry mode and the marks store it: "kcye", "kmye", "ysyf", "wlye", "kjqj".
QString CarryStepCode(CarryStep step);
// The caption of the step's section button: "库存结存", "科目余额结转", ...
QString CarryStepCaption(CarryStep step);
// The step of a code (case ignored); false when the code names none.
bool CarryStepFromCode(const QString &code, CarryStep &step);

// The steps already carried for `year`, in running order.
QList<CarryStep> CarriedSteps(db::Connection &connection, int year);
// True when every step of `year` has been carried.
bool IsYearCarried(db::Connection &connection, int year);

// True when the document `id` of the opening header table `table` ("QCKCD_ZB", "QCKMD_ZB",
// "QCWLD_ZB"; any other table holds no carried document) was written by the carry.
bool IsCarriedDocument(db::Connection &connection, const QString &table, const QString &id);

} // namespace lumora::opening
