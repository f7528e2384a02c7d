#include "wlanctl/wlanctl.h"

#include <set>
#include <string>
#include <type_traits>

#include "hs/bytes.h"
#include "support/sim_fixture.h"

namespace {

class WlanCtl : public wltest::SimTest {};

// Each operation that has a function here has it under its name, taking the
// handle and then exactly the adapter operation's parameters.
template <class Op, class Fn>
struct SameShape : std::false_type {};
template <class R, class... A>
struct SameShape<R (CWL_WLAN_AdapterAPI::*)(A...), R (*)(WL_HANDLE, A...)> : std::true_type {};

TEST(WlanCtlTable, OneFunctionPerOperationWithItsShape) {
  std::set<int> wrapped;
#define CHECK_SHAPE(slot, name, shape, code, a, b)                                              \
  WLCTL_IF_WRAPPED(slot)(                                                                        \
      static_assert(SameShape<decltype(&CWL_WLAN_AdapterAPI::name), decltype(&WL_##name)>::value, \
                    #name);                                                                       \
      wrapped.insert(slot);)
  WL_ADAPTER_OPERATIONS(CHECK_SHAPE)
#undef CHECK_SHAPE
  EXPECT_EQ(wrapped.size(), 199u);
  EXPECT_EQ(WL_OperationFunctionCount(), 199);
  for (int none : {75, 91, 96, 100, 101, 130, 173, 186, 187, 188, 211, 222}) EXPECT_EQ(wrapped.count(none), 0u) << none;
  EXPECT_EQ(*wrapped.begin(), 2);
  EXPECT_EQ(*wrapped.rbegin(), 210);
}

TEST_F(WlanCtl, FunctionsReachTheDriverThroughALiveHandle) {
  WL_HANDLE h = WL_AdapterCreate("wlan0");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WL_AdapterCreate("wlan0"), h) << "one shared adapter per interface";

  uint8_t mac[6] = {};
  EXPECT_EQ(WL_QueryMacAddress(h, mac), 0);
  EXPECT_EQ(mac[0], 0x02);
  EXPECT_EQ(WL_SetSsid(h, "handset"), 0);
  EXPECT_EQ(wltest::requestsWith(sim, 0x222014).size(), 1u);
  uint32_t state = 0;
  EXPECT_EQ(WL_QueryDriverState(h, &state), 0);
  uint8_t list[2948] = {};
  EXPECT_GE(WL_QueryApList(h, list), 0);
  EXPECT_EQ(wltest::requestsWith(sim, 0x224010).size(), 1u);

  // Freed once of two creations: still alive; freed again: refused.
  EXPECT_EQ(WL_AdapterFree(h), 0);
  uint32_t channel = 0;
  EXPECT_EQ(WL_QueryChannel(h, &channel), 0);
  EXPECT_EQ(WL_AdapterFree(h), 0);
  size_t before = sim.requests().size();
  EXPECT_EQ(WL_QueryChannel(h, &channel), -1);
  EXPECT_EQ(WL_AdapterFree(h), -1);
  EXPECT_EQ(sim.requests().size(), before) << "a refused handle sends nothing";
}

TEST_F(WlanCtl, ForeignAndNullHandlesAreRefused) {
  uint32_t channel = 0;
  EXPECT_EQ(WL_QueryChannel(nullptr, &channel), -1);
  // An adapter this layer did not create (a private one) is not a handle here.
  CWL_WLAN_AdapterAPI* own = WL_AdapterAcquire("wlan0", 1);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(WL_QueryChannel(own, &channel), -1);
  EXPECT_EQ(WL_AdapterFree(own), -1);
  EXPECT_TRUE(sim.requests().empty());
  WL_AdapterRelease(own, 1);
}

}  // namespace
