#pragma once

#include "testing/list_support.h"

// Small reads the master-data list tests share.
namespace lumora::masterdata::testing {

using coretest::codesOf;
using coretest::findNode;

} // namespace lumora::masterdata::testing
