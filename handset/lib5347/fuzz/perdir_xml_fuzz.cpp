// libFuzzer entry: bytes as the directory's XML import file.
#include "perdir/impexp.h"
#include "perdir_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  l5347::perdir::Dir d = perdir_fuzz::freshDirectory();
  l5347::perdir::XmlImport xml(
      [&](PerdirEntry& c) { l5347::perdir::importNewRec(d, c, 1 + (size % 3)); });
  perdir_fuzz::lines(data, size, [&](std::string_view line) { xml.line(line); });
  return 0;
}
