// The sender's credentials of a datagram, and which senders are served.
#include "hs/credentials.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

long receiveUid(bool passCredentials) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0) return -2;
  int on = passCredentials ? 1 : 0;
  setsockopt(fds[1], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  char byte = 'x';
  long uid = -2;
  if (send(fds[0], &byte, 1, 0) == 1 &&
      hs::receiveWithCredentials(fds[1], &byte, 1, 0, nullptr, nullptr, &uid) != 1)
    uid = -3;
  close(fds[0]);
  close(fds[1]);
  return uid;
}

TEST(Credentials, SenderUidFromTheMessage) {
  EXPECT_EQ(receiveUid(true), static_cast<long>(geteuid()));
  EXPECT_EQ(receiveUid(false), -1);  // no credentials came with it
}

TEST(Credentials, OnlyRootAndOurOwnUserAreServed) {
  EXPECT_TRUE(hs::uidServed(0));
  EXPECT_TRUE(hs::uidServed(static_cast<long>(geteuid())));
  EXPECT_FALSE(hs::uidServed(-1));
  EXPECT_FALSE(hs::uidServed(static_cast<long>(geteuid()) + 4242));
}

}  // namespace
