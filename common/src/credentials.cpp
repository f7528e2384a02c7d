#include "hs/credentials.h"

#include <unistd.h>

#include <cstring>

namespace hs {

long senderUid(const msghdr& msg) {
  for (const cmsghdr* c = CMSG_FIRSTHDR(&msg); c;
       c = CMSG_NXTHDR(const_cast<msghdr*>(&msg), const_cast<cmsghdr*>(c))) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
        c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      ucred cred;
      std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
      return static_cast<long>(cred.uid);
    }
  }
  return -1;
}

ssize_t receiveWithCredentials(int fd, void* buf, size_t size, int flags, sockaddr* from,
                               socklen_t* fromLen, long* uid) {
  iovec iov{buf, size};
  alignas(cmsghdr) char control[kCredentialsControlSize] = {};
  msghdr msg{};
  msg.msg_name = from;
  msg.msg_namelen = from && fromLen ? *fromLen : 0;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = recvmsg(fd, &msg, flags);
  if (n >= 0) {
    if (from && fromLen) *fromLen = msg.msg_namelen;
    if (uid) *uid = senderUid(msg);
  }
  return n;
}

bool uidServed(long uid) {
  return uid == 0 || (uid >= 0 && uid == static_cast<long>(geteuid()));
}

}  // namespace hs
