#include "root_name.h"

namespace certenroll {

long authRootIdFromName(std::string_view name) {
  constexpr std::string_view kPrefix = "authsrvroot";
  constexpr std::string_view kSuffix = ".cer";
  if (name.substr(0, kPrefix.size()) != kPrefix) return -1;
  size_t end = name.find(kSuffix, kPrefix.size());
  if (end == std::string_view::npos) return -1;
  std::string_view digits = name.substr(kPrefix.size(), end - kPrefix.size());
  if (digits.size() > 9) return -1;
  long id = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    id = id * 10 + (c - '0');
  }
  return id;
}

}  // namespace certenroll
