// The identifier parser of authentication-server root file names.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "root_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view name(reinterpret_cast<const char*>(data), size);
  long id = certenroll::authRootIdFromName(name);
  if (id < -1 || id > 999999999) abort();
  // A name the parser accepts keeps its id when written back in the canonical form.
  if (id >= 0) {
    std::string canonical =
        id == 0 ? "authsrvroot.cer" : "authsrvroot" + std::to_string(id) + ".cer";
    if (certenroll::authRootIdFromName(canonical) != id) abort();
  }
  return 0;
}
