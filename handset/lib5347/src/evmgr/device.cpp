#include <fcntl.h>
#include <syslog.h>

#include "hs/device_paths.h"
#include "hs/devices.h"
#include "lib5347/evmgr.h"

namespace {

// The label names the device in the log lines.
int deviceRequest(const char* path, const char* label, int request, bool byAddress, void* block,
                  unsigned long value, int word0) {
  int fd = hs::devices::open(path, O_RDWR);
  if (fd < 0) return DEV_ERR_OPEN;
  int rc = byAddress ? hs::devices::ioctl(fd, static_cast<unsigned long>(request), block)
                     : hs::devices::ioctlValue(fd, static_cast<unsigned long>(request), value);
  int result = 0;
  if (rc < 0) {
    syslog(LOG_ERR, "%s %d command %d %d error\n", label, fd, request, word0);
    result = DEV_ERR_REQUEST;
  }
  if (hs::devices::close(fd) != 0) {
    syslog(LOG_ERR, "%s %d close error\n", label, fd);
    result = DEV_ERR_REQUEST;
  }
  return result;
}

int request4(int request, int32_t w0, int32_t w1 = 0, int32_t w2 = 0, int32_t w3 = 0) {
  int32_t block[4] = {w0, w1, w2, w3};
  return tps_ioctl(request, block);
}

}  // namespace

L5347_API int wm8350_ioctl(int request, int32_t* block) {
  if (!block) return DEV_ERR_REQUEST;
  return deviceRequest(HS_DEV_WM8350, "/dev/TPS", request, true, block, 0, block[0]);
}

L5347_API int tps_ioctl(int request, int32_t* block) {
  if ((request >= 27 && request <= 34) || (request >= 37 && request <= 39)) return 0;
  int rc = wm8350_ioctl(request, block);
  if (request == 40 && block) block[0] &= ~0x80;
  return rc;
}

L5347_API int fb_ioctl(int request, unsigned long argument) {
  return deviceRequest(HS_DEV_FB, HS_DEV_FB, request, false, nullptr, argument,
                       static_cast<int>(argument));
}

L5347_API int devicePowerCtrl(int channel, int value) {
  bool ok = channel == 21 || (channel >= 23 && channel <= 30) || channel == 56 || channel == 57 ||
            (channel >= 74 && channel <= 78);
  if (!ok) return DEV_ERR_ARG;
  if (channel == 21) return request4(21, value, 200, 200);
  return request4(channel, value);
}

L5347_API int vibratorCtrl(int value, int time1, int time2) {
  return request4(21, value, time1, time2);
}

L5347_API int lcmPowerCtrl(unsigned int command, int value) {
  switch (command) {
    case LCM_CMD_DISPLAY:
      if (value != 0 && value != 1) return DEV_ERR_ARG;
      return fb_ioctl(value ? 865 : 864, 0);
    case LCM_CMD_PANEL:
      if (value != 0 && value != 1) return DEV_ERR_ARG;
      return fb_ioctl(value ? 1841 : 1840, 0);
    case LCM_CMD_BACKLIGHT:
      return fb_ioctl(1824, static_cast<unsigned long>(value));
    default:
      return DEV_ERR_ARG;
  }
}

L5347_API int putEnvVariable(unsigned int code) {
  if (code == ENV_CODE_ON) return request4(16, 1);
  if (code == ENV_CODE_OFF) return request4(16, 0);
  return DEV_ERR_ENV;
}

L5347_API int getEnvVariable(unsigned int code) {
  if (code != ENV_CODE_QUERY) return DEV_ERR_ENV;
  int32_t block[4] = {0, 0, 0, 0};
  int rc = tps_ioctl(17, block);
  if (rc != 0) return rc;
  if (block[0] == 1) return ENV_CODE_ON;
  if (block[0] == 0) return ENV_CODE_OFF;
  return DEV_ERR_ENV;
}

L5347_API int dm_led_ctrl(int led, int mode, int onTime, int offTime) {
  int index;
  if (led == LED_ID_0)
    index = 0;
  else if (led == LED_ID_1)
    index = 1;
  else
    return DEV_ERR_ARG;
  if (mode == 0) return request4(22, index, 2);
  if (mode != 1) return 0;
  if (offTime == 0) return request4(22, index, 3);
  return request4(22, index, 1, onTime, offTime);
}

L5347_API int getChargingStatus(void) {
  int32_t block[4] = {0, 0, 0, 0};
  if (tps_ioctl(40, block) != 0) return 0;
  int state = block[0];
  if (state == 9 && IsBatteryChargerConeccted()) state = 7;
  return state;
}

L5347_API int setWlanPowerMode(int mode) {
  int rc = request4(41, mode);
  if (rc != 0) syslog(LOG_ERR, "Failed to change WLAN Power Mode[%d]\n", rc);
  return rc;
}

L5347_API int speakerCtrl(int value) {
  return request4(44, value);
}

L5347_API int voltageIntCtrl(int value, int kind, int level) {
  return request4(44, value, 2, (kind == 1 || kind == 2) ? level : 0, kind == 2 ? 1 : 0);
}

L5347_API int hwReadAuxVoltage(int channel) {
  int32_t block[4] = {channel, 0, 0, 0};
  int rc = tps_ioctl(53, block);
  if (rc != 0) {
    syslog(LOG_ERR, "Failed to read AUX ADC #%d with ret = %d.\n", channel, rc);
    return 4000;
  }
  return block[1];
}

L5347_API int readHwBatteryLevel(void) {
  return hwReadAuxVoltage(2);
}
