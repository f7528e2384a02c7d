// The address of a Unix-domain socket at a host path (one already resolved
// with hs::resolvePath).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string_view>

namespace hs {

// Fills addr and len (the length counts the terminating NUL); false, with
// errno ENAMETOOLONG, when the path does not fit.
bool unixAddress(std::string_view hostPath, sockaddr_un& addr, socklen_t& len);

}  // namespace hs
