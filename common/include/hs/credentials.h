// Who sent a datagram: the SCM_CREDENTIALS a socket with SO_PASSCRED receives
// with every message, and the rule of which senders a command socket serves.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>

namespace hs {

// Room for one credentials message in a recvmsg control buffer.
constexpr size_t kCredentialsControlSize = CMSG_SPACE(sizeof(ucred));

// The sender's user id from a received message, or -1 when it carries none.
long senderUid(const msghdr& msg);

// recvmsg of one datagram with its sender's address (from may be null) and
// user id (-1 when the socket does not pass credentials).
ssize_t receiveWithCredentials(int fd, void* buf, size_t size, int flags, sockaddr* from,
                               socklen_t* fromLen, long* uid);

// Command sockets serve only root and the process's own effective user.
bool uidServed(long uid);

}  // namespace hs
