// One poll of the watchdog file "/var/tmp/guistuck".
#pragma once

#include <sys/types.h>

namespace guiwatch {

// The process id in the file, or -1 when there is no file, it cannot be read,
// holds no number, or belongs to a user other than root or our own.
int readStuckPid();
// True when the process runs the user interface program.
bool isUserInterface(pid_t pid);
// Looks at the file once; sends SIGKILL to a stuck user interface. Returns
// the process id that was killed, or 0.
pid_t pollOnce();

}  // namespace guiwatch
