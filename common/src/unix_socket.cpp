#include "hs/unix_socket.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace hs {

bool unixAddress(std::string_view hostPath, sockaddr_un& addr, socklen_t& len) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (hostPath.size() >= sizeof addr.sun_path || hostPath.find('\0') != std::string_view::npos) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr.sun_path, hostPath.data(), hostPath.size());
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + hostPath.size() + 1);
  return true;
}

}  // namespace hs
