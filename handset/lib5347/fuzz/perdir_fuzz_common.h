// A directory record on the heap for the fuzzers: the importers store into it
// as they would into the shared one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "perdir/directory.h"

namespace perdir_fuzz {

inline l5347::perdir::Dir freshDirectory() {
  static std::vector<uint8_t> record(PERDIR_SHM_SIZE);
  l5347::perdir::Dir d(record.data());
  l5347::perdir::initBuffers(d);
  return d;
}

// Feeds the bytes as the importers read a file: lines of at most 4095 bytes.
template <typename F>
void lines(const uint8_t* data, size_t size, F feed) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  while (!all.empty()) {
    size_t n = all.find('\n');
    n = n == std::string_view::npos ? all.size() : n + 1;
    if (n > 4095) n = 4095;
    std::string line(all.substr(0, n));
    feed(std::string_view(line.c_str()));  // a NUL ends a line as fgets gives it
    all.remove_prefix(n);
  }
}

}  // namespace perdir_fuzz
