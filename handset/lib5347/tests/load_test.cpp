#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "hs/testing/temp_root.h"

// The shared object loads on its own and exports its C names.
TEST(Lib5347, LoadsAndExportsCNames) {
  std::string so = hs::testing::binaryDir() + "/lib/lib5347.so";
  void* h = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto fn = reinterpret_cast<const char* (*)()>(dlsym(h, "lib5347_version"));
  ASSERT_NE(fn, nullptr);
  EXPECT_STREQ(fn(), "5347");
  dlclose(h);
}
