#pragma once

#include "testing/core_fixture.h"

#include <QString>

namespace lumora::masterdata::testing {

inline QString u(const char *text) { return QString::fromUtf8(text); }

// An account set with the data module open, logged in as the built-in administrator, who sees
// every department.
class AdminListTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
    }
};

} // namespace lumora::masterdata::testing
