#include "hs/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "hs/testing/temp_root.h"
#include "hs/unix_socket.h"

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
  if (prev)
    setenv("HANDSET_ROOT", saved.c_str(), 1);
  else
    unsetenv("HANDSET_ROOT");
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

TEST(FollowLinks, FindsTheFileAWriteReaches) {
  hs::testing::TempRoot root;
  root.writeFile("/d/file", "x");
  ASSERT_EQ(symlink("file", root.path("/d/rel").c_str()), 0);
  ASSERT_EQ(symlink("/d/rel", root.path("/d/abs").c_str()), 0);  // a device path
  ASSERT_EQ(symlink("new", root.path("/d/dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop", root.path("/d/loop").c_str()), 0);
  const struct {
    const char* path;
    const char* reached;
  } cases[] = {
      {"/d/file", "/d/file"},    {"/d/rel", "/d/file"},      {"/d/abs", "/d/file"},
      {"/d/dangling", "/d/new"}, {"/d/absent", "/d/absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string out;
    ASSERT_TRUE(hs::followLinks(root.path(c.path), &out));
    EXPECT_EQ(out, root.path(c.reached));
  }
  std::string out;
  EXPECT_FALSE(hs::followLinks(root.path("/d/loop"), &out));
}
