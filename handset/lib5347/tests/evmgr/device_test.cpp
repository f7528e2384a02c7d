// The device layer over the power chip and the frame buffer, against the
// file-backed stand-ins.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "hs/device_paths.h"
#include "hs/devices.h"
#include "hs/testing/temp_root.h"
#include "lib5347/evmgr.h"

namespace {

namespace dev = hs::devices;

class DeviceTest : public hs::testing::RootTest {
 protected:
  void SetUp() override { dev::createStandIns(); }
  static std::string chip(const char* key) { return dev::state(HS_DEV_WM8350, key); }
  static std::string fb(const char* key) { return dev::state(HS_DEV_FB, key); }
};

TEST_F(DeviceTest, RequestsReachTheChipWithTheirWords) {
  struct Case {
    const char* what;
    int result;
    const char* key;
    const char* words;
  };
  const Case cases[] = {
      {"power channel 25", devicePowerCtrl(25, 1), "ch25", "1"},
      {"power channel 21", devicePowerCtrl(21, 3), "ch21", "3 200 200"},
      {"vibrator", vibratorCtrl(1, 100, 50), "ch21", "1 100 50"},
      {"led 1 steady", dm_led_ctrl(LED_ID_1, 1, 500, 0), "led1", "3 0 0"},
      {"led 0 blink", dm_led_ctrl(LED_ID_0, 1, 500, 250), "led0", "1 500 250"},
      {"wlan power", setWlanPowerMode(2), "wlanpower", "2"},
      {"speaker", speakerCtrl(1), "r44", "1 0 0 0"},
      {"env on", putEnvVariable(ENV_CODE_ON), "env", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, 0);
  }
  EXPECT_EQ(chip("ch25"), "1");
  EXPECT_EQ(chip("ch21"), "1 100 50");
  EXPECT_EQ(chip("led1"), "3 0 0");
  EXPECT_EQ(chip("led0"), "1 500 250");
  EXPECT_EQ(chip("wlanpower"), "2");
  EXPECT_EQ(chip("env"), "1");
  EXPECT_EQ(dm_led_ctrl(LED_ID_1, 0, 0, 0), 0);
  EXPECT_EQ(chip("led1"), "2 0 0");

  struct V {
    int kind, level;
    const char* words;
  };
  for (const V& v : {V{0, 9, "5 2 0 0"}, V{1, 9, "5 2 9 0"}, V{2, 9, "5 2 9 1"}}) {
    EXPECT_EQ(voltageIntCtrl(5, v.kind, v.level), 0);
    EXPECT_EQ(chip("r44"), v.words);
  }
}

TEST_F(DeviceTest, ArgumentsOutsideTheTablesAreRefused) {
  EXPECT_EQ(devicePowerCtrl(22, 1), DEV_ERR_ARG);
  EXPECT_EQ(devicePowerCtrl(79, 1), DEV_ERR_ARG);
  EXPECT_EQ(lcmPowerCtrl(LCM_CMD_DISPLAY, 2), DEV_ERR_ARG);
  EXPECT_EQ(lcmPowerCtrl(0x1234, 1), DEV_ERR_ARG);
  EXPECT_EQ(putEnvVariable(0x10000092), DEV_ERR_ENV);
  EXPECT_EQ(getEnvVariable(ENV_CODE_ON), DEV_ERR_ENV);
  EXPECT_EQ(dm_led_ctrl(LED_ID_0, 7, 0, 0), 0);
  EXPECT_EQ(chip("led0"), "");
}

TEST_F(DeviceTest, NoOpRequestsAndChargingState) {
  int32_t block[4] = {5, 0, 0, 0};
  std::remove(root.path("/dev/WM8350").c_str());
  EXPECT_EQ(tps_ioctl(30, block), 0);  // never reaches the device
  EXPECT_EQ(tps_ioctl(38, block), 0);
  EXPECT_EQ(tps_ioctl(18, block), DEV_ERR_OPEN);
  dev::createStandIns();

  dev::setState(HS_DEV_WM8350, "charging", std::to_string(0x83));
  EXPECT_EQ(getChargingStatus(), 3);
  dev::setState(HS_DEV_WM8350, "charging", "9");
  dev::setState(HS_DEV_WM8350, "status", "0");
  EXPECT_EQ(getChargingStatus(), 9);
  dev::setState(HS_DEV_WM8350, "status", "1");
  EXPECT_EQ(getChargingStatus(), 7);
  dev::failRequest(HS_DEV_WM8350, 40, EIO);
  EXPECT_EQ(getChargingStatus(), 0);
  EXPECT_EQ(IsBatteryChargerConeccted(), 1);
}

TEST_F(DeviceTest, EnvironmentAndAuxReadings) {
  dev::setState(HS_DEV_WM8350, "env", "1");
  EXPECT_EQ(getEnvVariable(ENV_CODE_QUERY), ENV_CODE_ON);
  dev::setState(HS_DEV_WM8350, "env", "0");
  EXPECT_EQ(getEnvVariable(ENV_CODE_QUERY), ENV_CODE_OFF);
  dev::setState(HS_DEV_WM8350, "aux2", "3712");
  EXPECT_EQ(readHwBatteryLevel(), 3712);
  dev::failRequest(HS_DEV_WM8350, 53, EIO);
  EXPECT_EQ(hwReadAuxVoltage(2), 4000);
  int32_t block[4] = {0, 0, 0, 0};
  EXPECT_EQ(wm8350_ioctl(53, block), DEV_ERR_REQUEST);
}

TEST_F(DeviceTest, FrameBufferPowerAndBacklight) {
  EXPECT_EQ(lcmPowerCtrl(LCM_CMD_DISPLAY, 1), 0);
  EXPECT_EQ(fb("last"), "865 0");
  EXPECT_EQ(lcmPowerCtrl(LCM_CMD_DISPLAY, 0), 0);
  EXPECT_EQ(fb("last"), "864 0");
  EXPECT_EQ(lcmPowerCtrl(LCM_CMD_PANEL, 1), 0);
  EXPECT_EQ(fb("last"), "1841 0");
  EXPECT_EQ(lcmPowerCtrl(LCM_CMD_BACKLIGHT, 6), 0);
  EXPECT_EQ(fb("last"), "1824 6");
  dev::failRequest(HS_DEV_FB, 1824, EIO);
  EXPECT_EQ(lcmPowerCtrl(LCM_CMD_BACKLIGHT, 6), DEV_ERR_REQUEST);
  std::remove(root.path("/dev/fb0").c_str());
  EXPECT_EQ(fb_ioctl(864, 0), DEV_ERR_OPEN);
}

TEST_F(DeviceTest, DeviceStateRecord) {
  rmGEvmgrVarStruct();
  EXPECT_EQ(getBatteryLevel(), -1);  // no record yet
  ASSERT_EQ(initGEvmgrVarStruct(), 1);
  EXPECT_EQ(setBatteryLevel(4), 0);
  EXPECT_EQ(getBatteryLevel(), 4);
  EXPECT_EQ(setGPIOStat(3, 17), 0);
  EXPECT_EQ(getGPIOStat(3), 17);
  EXPECT_EQ(setGPIOStat(4, 1), -1);
  EXPECT_EQ(getGPIOStat(9), -1);

  struct Case {
    int bits, charger, usb, dock;
  };
  for (const Case& c :
       {Case{0x9, 1, 3, 1}, Case{0x1, 1, 2, 1}, Case{0x5, 1, 2, 0}, Case{0x8, 0, 2, 1}}) {
    SCOPED_TRACE(c.bits);
    dev::setState(HS_DEV_WM8350, "status", std::to_string(c.bits));
    EXPECT_EQ(getGPIOStat(0), c.charger);
    EXPECT_EQ(getGPIOStat(1), c.usb);
    EXPECT_EQ(getGPIOStat(2), c.dock);
  }
  dev::failRequest(HS_DEV_WM8350, 18, EIO);
  EXPECT_EQ(getGPIOStat(1), -1);
  EXPECT_EQ(IsBatteryChargerConeccted(), 0);
  EXPECT_EQ(rmGEvmgrVarStruct(), 1);
}

}  // namespace
