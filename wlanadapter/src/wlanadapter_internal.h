// Helpers shared inside the adapter library.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <string>

#include "wlanadapter/ipc.h"

namespace wladapter {

// A Unix socket address for a host path; false when the path does not fit.
bool unixAddress(const std::string& hostPath, sockaddr_un& addr, socklen_t& length);
void secureZero(void* p, size_t n);

// The process's table of event callbacks, named by registration handles.
uint32_t addCallback(IPC_EVENT_CALLBACK callback);
void removeCallback(uint32_t handle);
IPC_EVENT_CALLBACK findCallback(uint32_t handle);

}  // namespace wladapter
