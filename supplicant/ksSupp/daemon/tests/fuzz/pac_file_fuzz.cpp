// The PAC file reader on arbitrary bytes; every PAC it yields must write and read back the same.
#include <cstdint>
#include <cstdlib>

#include "pac_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pacs = wsupd::ParsePacFile(data, size);
  if (pacs.size() > 0) {
    std::vector<const wsupd::PACDATA*> view;
    for (auto& p : pacs) view.push_back(p.get());
    wsupd::SecureBytes image = wsupd::BuildPacFile(view);
    auto again = wsupd::ParsePacFile(image.data(), image.size());
    if (again.size() != pacs.size()) std::abort();
    for (size_t i = 0; i < pacs.size(); ++i)
      if (again[i]->pac != pacs[i]->pac || again[i]->pA_ID != pacs[i]->pA_ID) std::abort();
  }
  return 0;
}
