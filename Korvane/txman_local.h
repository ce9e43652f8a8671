// Texture manager seen from inside: counts for the tests' leak and sharing checks.
#pragma once

#include "txman.h"

// Number of live slots.
int32_t TXMAN_COUNT();
// Users of a live texture; 0 when the manager does not hold it.
int32_t TXMAN_REQS(uint32_t TEXTURE);
