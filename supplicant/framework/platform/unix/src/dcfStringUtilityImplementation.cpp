#include "strings/dcfStringUtilityImplementation.h"

#include <wctype.h>

pincChar dcfPlatformToLowerW(pincChar c) {
  wint_t lower = towlower(static_cast<wint_t>(c));
  return lower <= 0xFFFF ? static_cast<pincChar>(lower) : c;
}
