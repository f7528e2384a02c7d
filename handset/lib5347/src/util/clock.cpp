#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "hs/bytes.h"
#include "hs/device_paths.h"
#include "hs/devices.h"
#include "hs/path.h"
#include "lib5347/util.h"

namespace {

// Opened on first use by any thread and kept for the life of the process.
int clockDevice() {
  static int fd = -1;
  static std::once_flag once;
  std::call_once(once, [] { fd = hs::devices::open(HS_PROC_TOD, O_RDONLY); });
  return fd;
}

long readClock(unsigned long request, struct timeval* out) {
  int64_t sec = 0, usec = 0;
  int fd = clockDevice();
  if (fd >= 0) {
    uint8_t tv[8] = {};
    if (hs::devices::ioctl(fd, request, tv) == 0) {
      sec = static_cast<int32_t>(hs::loadU32le(tv));
      usec = static_cast<int32_t>(hs::loadU32le(tv + 4));
    }
  } else {
    hs::devices::timeOfDay(&sec, &usec);
  }
  if (out) {
    out->tv_sec = static_cast<time_t>(sec);
    out->tv_usec = static_cast<suseconds_t>(usec);
  }
  return static_cast<long>(sec);
}

// The chip's clock record: the broken-down time layout of the device's system
// library (eleven 32-bit words), month from 1 and full year.
constexpr size_t kRtcRecord = 44;

}  // namespace

L5347_API long lib_getCurrTimeAndDate(struct timeval* out) {
  return readClock(CLOCK_REQ_TIME_OF_DAY, out);
}

L5347_API long lib_getSystemClock(struct timeval* out) {
  return readClock(CLOCK_REQ_SYSTEM, out);
}

L5347_API int updateRTCTime(const struct tm* time) {
  if (!time) {
    syslog(LOG_ERR, "UpdateRTCTime null parameter");
    return -1;
  }
  int fd = hs::devices::open(HS_DEV_WM8350, O_RDWR);
  if (fd < 0) {
    syslog(LOG_ERR, "updateRTCTime: WM8350 ioctl open failed!\n");
    return -1;
  }
  uint8_t rec[kRtcRecord] = {};
  hs::ByteWriter w(rec, sizeof rec);
  const int32_t mon = time->tm_mon + 1, year = time->tm_year + 1900;
  for (int32_t v : {time->tm_sec, time->tm_min, time->tm_hour, time->tm_mday, mon, year,
                    time->tm_wday, time->tm_yday, time->tm_isdst})
    w.i32le(v);
  syslog(LOG_INFO, "UpdateRTCTime: sec=%2d min=%2d hour=%2d day=%2d mon=%2d year=%4d\n",
         time->tm_sec, time->tm_min, time->tm_hour, time->tm_mday, mon, year);
  int rc = 0;
  if (hs::devices::ioctl(fd, WM8350_REQ_RTC_SET, rec) != 0) {
    syslog(LOG_ERR, "UpdateRTCTime failed( %m)");
    rc = -2;
  }
  hs::devices::close(fd);
  return rc;
}

L5347_API int getRTCTime(struct tm* out) {
  if (!out) {
    syslog(LOG_ERR, "getRTCTime null parameter");
    return -1;
  }
  int fd = hs::devices::open(HS_DEV_WM8350, O_RDWR);
  if (fd < 0) {
    syslog(LOG_ERR, "getRTCTime:WM8350 ioctl open failed!\n");
    return -1;
  }
  uint8_t rec[kRtcRecord] = {};
  if (hs::devices::ioctl(fd, WM8350_REQ_RTC_GET, rec) != 0) {
    syslog(LOG_ERR, "getRTCTime failed( %m)");
  } else {
    hs::ByteReader r(rec, sizeof rec);
    out->tm_sec = r.i32le();
    out->tm_min = r.i32le();
    out->tm_hour = r.i32le();
    out->tm_mday = r.i32le();
    out->tm_mon = r.i32le();
    out->tm_year = r.i32le();
    syslog(LOG_INFO, "getRTCTime: sec=%2d min=%2d hour=%2d day=%2d mon=%2d year=%4d\n", out->tm_sec,
           out->tm_min, out->tm_hour, out->tm_mday, out->tm_mon, out->tm_year);
  }
  hs::devices::close(fd);
  return 0;
}

L5347_API int lib_setCurrentTime(const time_t* seconds) {
  if (!seconds || *seconds < LIB_EARLIEST_TIME) return -1;
  time_t t = *seconds;
  struct tm local;
  if (localtime_r(&t, &local)) updateRTCTime(&local);
  hs::devices::setSystemTime(static_cast<int64_t>(t));
  int fd = clockDevice();
  if (fd < 0) return -1;
  uint8_t sec[4];
  hs::storeU32le(sec, static_cast<uint32_t>(t));
  return hs::devices::ioctl(fd, CLOCK_REQ_SET, sec);
}

L5347_API int write_time_file(const char* path, const char* text, int length) {
  if (!path || !text || length != VALIDITY_TIME_LEN) return -1;
  syslog(LOG_NOTICE, "Update validity time: %s %.*s", path, length, text);
  std::string host = hs::resolvePath(path);
  FILE* f = fopen(host.c_str(), "w");
  if (!f) {
    syslog(LOG_ERR, "Time file open error");
    return -1;
  }
  size_t n = fwrite(text, 1, static_cast<size_t>(length), f);
  int closed = fclose(f);
  if (n != static_cast<size_t>(length) || closed != 0) {
    syslog(LOG_ERR, "fwrite failed: %d/%d", static_cast<int>(n), length);
    return -1;
  }
  syslog(LOG_INFO, "Validity time updated");
  return 0;
}

L5347_API long save_RTC_snapshot(void) {
  long now = lib_getCurrTimeAndDate(nullptr);
  if (now <= LIB_EARLIEST_TIME - 1) return now;
  time_t t = static_cast<time_t>(now);
  struct tm local;
  if (!localtime_r(&t, &local)) return -1;
  updateRTCTime(&local);
  char text[VALIDITY_TIME_LEN + 4];
  if (strftime(text, sizeof text, "%m%d%H%M%Y", &local) != VALIDITY_TIME_LEN) return -1;
  syslog(LOG_INFO, "Updating RTC with %s", text);
  nprintf("Saving phone time into file: %s", text);
  return write_time_file(VALIDITY_TIME_PATH, text, VALIDITY_TIME_LEN);
}

L5347_API int lib_userSetTimeAndDate(const time_t* seconds) {
  int rc = lib_setCurrentTime(seconds);
  save_RTC_snapshot();
  return rc;
}
