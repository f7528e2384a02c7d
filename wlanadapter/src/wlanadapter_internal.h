// Helpers shared inside the adapter library.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <string>

#include "wlanadapter/ipc.h"

namespace wladapter {

// Zeroes a buffer that carried a secret, in a way the compiler keeps.
void secureZero(void* p, size_t n);

// The process's table of event callbacks, named by registration handles.
uint32_t addCallback(IPC_EVENT_CALLBACK callback);
void removeCallback(uint32_t handle);
IPC_EVENT_CALLBACK findCallback(uint32_t handle);
// The registrations of unbound events, which the library keeps itself: the driver knows none.
void addUnboundHandle(uint32_t handle);
void removeUnboundHandle(uint32_t handle);

}  // namespace wladapter
