// Shared pieces of the screen benchmarks: a private device root with the
// generated skin and fonts and a frame buffer, the median, and the anchor
// (one memcpy of a frame).
#pragma once

#include <string>

#include "bench_support.h"

namespace bench {

// A temporary root under /tmp whose /usr/share/graphics is graphicsDir and
// whose /dev/fb0 is a zeroed frame; "" when it cannot be made.
std::string MakeScreenRoot(const char* prefix, const char* graphicsDir);
void RemoveScreenRoot(const std::string& root);
// The median time of one memcpy of a frame, in milliseconds.
double FrameCopyMs();

}  // namespace bench
