#include "hs/path.h"

#include <cstdlib>
#include <cstring>

namespace hs {

std::string handsetRoot() {
  const char* env = std::getenv("HANDSET_ROOT");
  std::string root = (env && *env) ? env : "/";
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

std::string resolvePath(std::string_view devicePath) {
  if (devicePath.empty() || devicePath.front() != '/') return std::string(devicePath);
  std::string out = handsetRoot();
  out.append(devicePath.data(), devicePath.size());
  return out;
}

}  // namespace hs

extern "C" char* hs_resolve_path(const char* devicePath, char* out, unsigned long outSize) {
  if (!devicePath || !out || outSize == 0) return nullptr;
  std::string p = hs::resolvePath(devicePath);
  if (p.size() + 1 > outSize) return nullptr;
  std::memcpy(out, p.c_str(), p.size() + 1);
  return out;
}
