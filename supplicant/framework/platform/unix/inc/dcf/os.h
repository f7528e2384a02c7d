// Interlocked counters over the process-wide reference-count lock.
#pragma once

#include <cstdint>

#include "dcf/dcfPosixLocks.h"

// The lock around every reference count of the process.
os_mutex& os_GlobalLock();

int32_t os_InterlockedIncrement(int32_t* pl);
int32_t os_InterlockedDecrement(int32_t* pl);
