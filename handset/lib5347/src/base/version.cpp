#include "lib5347/export.h"

// Lets loaders and tests check that the library loaded.
L5347_API const char* lib5347_version(void) { return "5347"; }
