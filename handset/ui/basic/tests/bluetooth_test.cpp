#include <gtest/gtest.h>

#include <thread>

#include "hs/bytes.h"
#include "hs/testing/temp_root.h"
#include "libbtapi/bt_api.h"
#include "ui/basic.h"
#include "ui/runtime.h"
#include "ui/services.h"

namespace {

class BluetoothTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    root.makeDirs("/var/tmp");
    btSim_reset();
  }
};

TEST_F(BluetoothTest, StartsStopsAndReportsBusyUntilTheManagerAnswers) {
  ASSERT_EQ(1, GUI_BluetoothInit());
  EXPECT_EQ(1, GUI_BluetoothState());
  EXPECT_FALSE(root.exists("/var/tmp/gui-no-bt"));
  EXPECT_EQ(1, GUI_BluetoothStart());
  EXPECT_TRUE(btSim_managerRunning());
  ASSERT_EQ(0, btSim_drain(2000));
  EXPECT_FALSE(GUI_BluetoothBusy());
  // Running already: a second start only starts the hands-free service.
  EXPECT_EQ(1, GUI_BluetoothStart());
  EXPECT_EQ(1, btSim_callCount(BTSIM_START));
  btSim_addLink(7);
  EXPECT_EQ(1, GUI_BluetoothStop());
  EXPECT_FALSE(btSim_managerRunning());
  EXPECT_EQ(1, btSim_callCount(BTSIM_STOP_SERVICE));
  ASSERT_EQ(0, btSim_drain(2000));
  EXPECT_FALSE(GUI_BluetoothBusy());
  EXPECT_EQ(1, GUI_BluetoothStop());  // not running: nothing to do
  EXPECT_EQ(1, btSim_callCount(BTSIM_STOP));
}

TEST_F(BluetoothTest, StopDisconnectsTheConnectedLinkOnly) {
  ASSERT_EQ(1, GUI_BluetoothInit());
  ASSERT_EQ(1, GUI_BluetoothStart());
  ASSERT_EQ(0, btSim_drain(2000));
  // A failing stop keeps the links, so what was disconnected shows.
  btSim_setMode(BTSIM_STOP, BTSIM_FAIL);
  btSim_addIdleLink(5);
  btSim_addLink(7);
  ASSERT_EQ(0, btSim_drain(2000));
  uint8_t rec[BT_LINK_RECORD_SIZE] = {};
  ASSERT_EQ(0, GUI_BtFindActiveLink(rec));
  EXPECT_EQ(7u, hs::ByteReader(rec, sizeof rec).u32leAt(BT_LINK_ID_OFFSET));
  EXPECT_EQ(0, GUI_BluetoothStop());
  ASSERT_EQ(0, bt_get_first_service_link_info(rec));
  EXPECT_EQ(5u, hs::ByteReader(rec, sizeof rec).u32leAt(BT_LINK_ID_OFFSET));
  EXPECT_NE(0, bt_get_next_service_link_info(5, rec));
  // Only a link that is not connected: nothing to disconnect.
  EXPECT_EQ(1, GUI_BtFindActiveLink(rec));
  EXPECT_EQ(0, GUI_BluetoothStop());
  ASSERT_EQ(0, bt_get_first_service_link_info(rec));
  EXPECT_EQ(5u, hs::ByteReader(rec, sizeof rec).u32leAt(BT_LINK_ID_OFFSET));
}

int gLoads = 0;
TEST_F(BluetoothTest, EachStartReloadsThePairedDevices) {
  gLoads = 0;
  GUI_SetBluetoothDeviceListLoader([] { ++gLoads; });
  ASSERT_EQ(1, GUI_BluetoothInit());
  EXPECT_EQ(1, GUI_BluetoothStart());
  ASSERT_EQ(0, btSim_drain(2000));
  EXPECT_EQ(1, gLoads);
  EXPECT_EQ(1, GUI_BluetoothStart());  // running: the list is read again too
  EXPECT_EQ(2, gLoads);
  GUI_SetBluetoothDeviceListLoader(nullptr);
  EXPECT_EQ(1, GUI_BluetoothStop());
  ASSERT_EQ(0, btSim_drain(2000));
}

TEST_F(BluetoothTest, FailedStartsAndAStopServiceRetried) {
  btSim_setMode(BTSIM_CLIENT_INIT, BTSIM_FAIL);
  EXPECT_EQ(0, GUI_BluetoothInit());
  EXPECT_EQ(2, GUI_BluetoothState());
  EXPECT_FALSE(root.exists("/var/tmp/gui-no-bt"));
  btSim_setMode(BTSIM_CLIENT_INIT, BTSIM_SUCCEED);
  ASSERT_EQ(1, GUI_BluetoothInit());
  btSim_setMode(BTSIM_START, BTSIM_FAIL);
  EXPECT_EQ(0, GUI_BluetoothStart());
  EXPECT_FALSE(GUI_BluetoothBusy());
}

TEST_F(BluetoothTest, AHungStartLeavesTheMarkerAndTheNextStartSkips) {
  btSim_setMode(BTSIM_CLIENT_INIT, BTSIM_HANG);
  std::thread hung([] { GUI_BluetoothInit(); });
  for (int i = 0; i < 200 && btSim_callCount(BTSIM_CLIENT_INIT) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(root.exists("/var/tmp/gui-no-bt"));
  // The next GUI start.
  EXPECT_EQ(1, GUI_BluetoothInit());
  EXPECT_EQ(3, GUI_BluetoothState());
  EXPECT_EQ(1, btSim_callCount(BTSIM_CLIENT_INIT));
  btSim_release();
  hung.join();
}

}  // namespace
