// libFuzzer entry: bytes as one line of the directory's record file. A line
// that parses must survive being written and read back.
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib5347/perdir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > PERDIR_LINE_BUFFER_SIZE - 1) size = PERDIR_LINE_BUFFER_SIZE - 1;
  std::string line(reinterpret_cast<const char*>(data), size);
  PerdirEntry e, again;
  if (!l5347::perdir::parseLine(line.c_str(), e)) return 0;
  std::string written = l5347::perdir::formatLine(e);
  if (written.size() != PERDIR_LINE_SIZE) std::abort();
  l5347::perdir::parseLine(written, again);
  if (l5347::perdir::formatLine(again) != written) std::abort();
  return 0;
}
