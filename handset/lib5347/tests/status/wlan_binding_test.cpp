// lib5347.so uses the libwlan that the loading program supplies (that it
// loads without one is the load test's).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hs/testing/temp_root.h"

namespace {
using MacFn = int (*)(char*);
}

TEST(WlanBinding, LibraryUsesTheProgramsLibwlanWhenPresent) {
  std::string lib = hs::testing::binaryDir() + "/lib/";
  void* wlan = dlopen((lib + "libwlan.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(wlan, nullptr) << dlerror();
  // Loaded once per process: a weak reference is bound when the library loads.
  void* so = dlopen((lib + "lib5347.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(so, nullptr) << dlerror();
  auto mac = reinterpret_cast<MacFn>(dlsym(so, "getWLANMacAddress"));
  ASSERT_NE(mac, nullptr);
  char text[13] = "none";
  auto setMac = reinterpret_cast<void (*)(const unsigned char*)>(dlsym(wlan, "wlanSim_setMacAddr"));
  ASSERT_NE(setMac, nullptr);
  const unsigned char m[6] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01};
  setMac(m);
  EXPECT_EQ(mac(text), 0);
  EXPECT_STREQ(text, "DEADBEEF0001");
  dlclose(so);
  dlclose(wlan);
}
