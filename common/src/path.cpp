#include "hs/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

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

bool followLinks(const std::string& hostPath, std::string* out) {
  std::string p = hostPath;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *out = p;
      return true;
    }
    std::vector<char> buf(4096);
    ssize_t n = readlink(p.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0) {
      *out = p;
      return true;
    }
    std::string target(buf.data(), static_cast<size_t>(n));
    if (target[0] == '/') {
      p = resolvePath(target);
    } else {
      std::string::size_type slash = p.find_last_of('/');
      p = slash == std::string::npos ? target : p.substr(0, slash + 1) + target;
    }
  }
  return false;
}

}  // namespace hs

extern "C" char* hs_resolve_path(const char* devicePath, char* out, unsigned long outSize) {
  if (!devicePath || !out || outSize == 0) return nullptr;
  std::string p = hs::resolvePath(devicePath);
  if (p.size() + 1 > outSize) return nullptr;
  std::memcpy(out, p.c_str(), p.size() + 1);
  return out;
}
