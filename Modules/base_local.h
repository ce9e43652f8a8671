// Runtime services seen from inside: the registry tables, for tests to inspect.
#pragma once

#include "base.h"

// The 32 slots of the init and exit tables, indexed by level.
const SYS_TEXITLISTENTRY* SYS_INITLIST();
const SYS_TEXITLISTENTRY* SYS_EXITLIST();
