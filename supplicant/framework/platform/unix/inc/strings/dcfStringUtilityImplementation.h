// The platform's character classification behind the 16-bit helpers.
#pragma once

#include "pinc/pincUnicodeString.h"

// Lower case of one 16-bit character in the process's default locale.
pincChar dcfPlatformToLowerW(pincChar c);
