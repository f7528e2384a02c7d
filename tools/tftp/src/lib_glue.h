// What the TFTP client reads from the handset services library, behind two
// small calls so the program still runs where a settings group is missing.
#pragma once

namespace tftp {

// Trace level of the syslog settings (a syslog priority 0 to 7).
int traceLevel();
// IP type-of-service value of the call-control settings.
int typeOfService();

}  // namespace tftp
