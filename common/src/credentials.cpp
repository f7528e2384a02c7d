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

bool uidServed(long uid) {
  return uid == 0 || (uid >= 0 && uid == static_cast<long>(geteuid()));
}

}  // namespace hs
