#include "hs/path.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
