#pragma once
// The count preparation sheet of a warehouse and the two missed-item lists, as the stocktaking
// document opens them (each modal).
#include <QString>

class QWidget;

namespace lumora::inventory {

// "登记盘点准备表" of the warehouse; department is the stock-owning department.
void ShowCountSheet(QWidget *parent, const QString &department, const QString &departmentName,
                    const QString &warehouse, const QString &warehouseName);
// "漏盘药品明细表": the warehouse's stock batches that the stored count does not contain.
void ShowMissedBatches(QWidget *parent, const QString &number, const QString &department, const QString &warehouse);

} // namespace lumora::inventory
