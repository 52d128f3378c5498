#include "accounting/tests/generation_fixture.h"
