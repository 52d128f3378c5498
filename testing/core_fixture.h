#pragma once

// The account-set fixture with the data module on it, and the data module's header with every
// shared routine a form's test reaches for.

#include "core/dm.h"
#include "testing/rules_fixture.h"
