#pragma once

#include "schema/table.h"

#include <QList>

// One function per subsystem file under schema/; catalog.cpp lists them all.
namespace lumora::schema {

QList<Table> shellTables();

} // namespace lumora::schema
