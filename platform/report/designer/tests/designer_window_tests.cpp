#include "platform/report/designer/designer.h"

#include <gtest/gtest.h>

namespace lumora::report::designer {
namespace {
} // namespace
} // namespace lumora::report::designer
