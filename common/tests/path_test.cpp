#include "hs/path.h"
#include "hs/unix_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "hs/testing/temp_root.h"

TEST(Path, AbsolutePathsGoBelowTheRoot) {
  hs::testing::TempRoot root;
  EXPECT_EQ(hs::resolvePath("/var/tmp/XMLMSG"), root.dir() + "/var/tmp/XMLMSG");
  EXPECT_EQ(hs::resolvePath("relative/file"), "relative/file");
  char small[4];
  EXPECT_EQ(hs_resolve_path("/etc/x", small, sizeof small), nullptr);
}

TEST(Path, DefaultRootIsSlash) {
  const char* prev = std::getenv("HANDSET_ROOT");
  std::string saved = prev ? prev : "";
  unsetenv("HANDSET_ROOT");
  EXPECT_EQ(hs::resolvePath("/etc/x"), "/etc/x");
  setenv("HANDSET_ROOT", "/", 1);
  EXPECT_EQ(hs::resolvePath("/etc/x"), "/etc/x");
  if (prev) setenv("HANDSET_ROOT", saved.c_str(), 1);
  else unsetenv("HANDSET_ROOT");
}

TEST(UnixAddress, FitsThePathOrRefusesIt) {
  sockaddr_un addr;
  socklen_t len = 0;
  ASSERT_TRUE(hs::unixAddress("/tmp/sock", addr, len));
  EXPECT_EQ(addr.sun_family, AF_UNIX);
  EXPECT_STREQ(addr.sun_path, "/tmp/sock");
  EXPECT_EQ(len, offsetof(sockaddr_un, sun_path) + 10);
  std::string tooLong(sizeof addr.sun_path, 'x');
  errno = 0;
  EXPECT_FALSE(hs::unixAddress(tooLong, addr, len));
  EXPECT_EQ(errno, ENAMETOOLONG);
}
