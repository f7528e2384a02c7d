// Zeroing that the compiler may not drop as a dead store.
#pragma once

#include <cstddef>

void dcfSecureZero(void* p, size_t n);
