#pragma once

#include "schema/table.h"

#include <QList>

// One function per subsystem file under schema/; catalog.cpp lists them all.
namespace lumora::schema {

QList<Table> coreTables();
QList<Table> shellTables();
QList<Table> masterdataTables();
QList<Table> openingTables();
QList<Table> membersTables();
QList<Table> membersMessageTables();
QList<Table> gspTradeTables();
QList<Table> purchasingTables();
QList<Table> salesTables();
QList<Table> settlementTables();
QList<Table> retailTables();
QList<Table> inventoryTables();
QList<Table> gspQualityTables();
QList<Table> insuranceTables();
QList<Table> accountingTables();

} // namespace lumora::schema
