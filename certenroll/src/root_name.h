// The identifier in the name of an authentication-server root file.
#pragma once

#include <string_view>

namespace certenroll {

// "authsrvroot.cer" is 0; otherwise the decimal digits between "authsrvroot" and the first
// ".cer" (none: 0). -1 for a name that is not a root file: another prefix, no ".cer", or
// anything but at most nine digits before it.
long authRootIdFromName(std::string_view name);

}  // namespace certenroll
