#include "hs/devices.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "dsp_sim.h"
#include "hs/bytes.h"
#include "hs/device_paths.h"
#include "hs/path.h"
#include "state_file.h"

namespace hs::devices {

namespace {

constexpr long kProcSuperMagic = 0x9fa0;

enum class Kind { kWm8350, kFrameBuffer, kDsp, kCookie, kTod, kMtd, kOther };

struct StandIn {
  Kind kind;
  std::string hostPath;
};

std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}
std::map<int, StandIn>& standIns() {
  static std::map<int, StandIn> t;
  return t;
}

Kind kindOf(std::string_view devicePath) {
  if (devicePath == HS_DEV_WM8350) return Kind::kWm8350;
  if (devicePath == HS_DEV_FB) return Kind::kFrameBuffer;
  if (devicePath == HS_DEV_DSP) return Kind::kDsp;
  if (devicePath == HS_PROC_COOKIE) return Kind::kCookie;
  if (devicePath == HS_PROC_TOD) return Kind::kTod;
  if (devicePath == HS_PROC_MTD) return Kind::kMtd;
  return Kind::kOther;
}

bool isGenuine(const std::string& hostPath) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return false;
  if (S_ISCHR(st.st_mode)) return true;
  struct statfs fs;
  return statfs(hostPath.c_str(), &fs) == 0 && fs.f_type == kProcSuperMagic;
}

bool lookup(int fd, StandIn* out) {
  std::lock_guard<std::mutex> lock(tableMutex());
  auto it = standIns().find(fd);
  if (it == standIns().end()) return false;
  *out = it->second;
  return true;
}

// A request the stand-in is told to refuse.
bool injectedFailure(StateMap& m, unsigned long request) {
  auto it = m.find("fail." + std::to_string(request));
  if (it == m.end()) return false;
  errno = std::atoi(it->second.c_str());
  if (errno == 0) errno = EIO;
  return true;
}

// A register word, written signed or unsigned. Parsed in 64 bits: a 32-bit
// long would clamp "4294967295" instead of giving the word's bits.
int32_t num(const StateMap& m, const std::string& key, int32_t dflt) {
  auto it = m.find(key);
  if (it == m.end()) return dflt;
  return static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(it->second.c_str(), nullptr, 0)));
}

std::string words(const uint8_t* p, int from, int n) {
  std::string s;
  for (int i = from; i < from + n; ++i) {
    if (!s.empty()) s += ' ';
    s += std::to_string(static_cast<int32_t>(loadU32le(p + 4 * i)));
  }
  return s;
}

// Power and audio chip: four-word blocks, and the clock record for 45 and 46.
int wm8350Request(const std::string& host, unsigned long request, void* arg) {
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  auto* p = static_cast<uint8_t*>(arg);
  int rc = 0;
  bool ok = withState(host, [&](StateMap& m) {
    if (injectedFailure(m, request)) {
      rc = -1;
      return false;
    }
    switch (request) {
      case 16:
        m["env"] = std::to_string(static_cast<int32_t>(loadU32le(p)));
        return true;
      case 17:
        storeU32le(p, static_cast<uint32_t>(num(m, "env", 0)));
        return false;
      case 18:
        storeU32le(p, static_cast<uint32_t>(num(m, "status", 0)));
        return false;
      case 21:
        m["ch21"] = words(p, 0, 3);
        return true;
      case 22:
        m["led" + std::to_string(static_cast<int32_t>(loadU32le(p)))] = words(p, 1, 3);
        return true;
      case 40:
        storeU32le(p, static_cast<uint32_t>(num(m, "charging", 0)));
        return false;
      case 41:
        m["wlanpower"] = words(p, 0, 1);
        return true;
      case 44:
        m["r44"] = words(p, 0, 4);
        return true;
      case 45:
        m["rtc"] = words(p, 0, 6);
        return true;
      case 46: {
        auto it = m.find("rtc");
        int32_t v[6] = {0, 0, 0, 1, 1, 2000};
        if (it != m.end()) {
          std::istringstream in(it->second);
          for (int32_t& x : v) in >> x;
        } else {
          time_t now = time(nullptr);
          struct tm t;
          gmtime_r(&now, &t);
          int32_t c[6] = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon + 1, t.tm_year + 1900};
          for (int i = 0; i < 6; ++i) v[i] = c[i];
        }
        for (int i = 0; i < 6; ++i) storeU32le(p + 4 * i, static_cast<uint32_t>(v[i]));
        return false;
      }
      case 53: {
        int32_t channel = static_cast<int32_t>(loadU32le(p));
        storeU32le(p + 4, static_cast<uint32_t>(num(m, "aux" + std::to_string(channel), 4000)));
        return false;
      }
      default:
        if ((request >= 23 && request <= 30) || request == 56 || request == 57 ||
            (request >= 74 && request <= 78)) {
          m["ch" + std::to_string(request)] = words(p, 0, 1);
        } else {
          m["r" + std::to_string(request)] = words(p, 0, 4);
        }
        return true;
    }
  });
  if (!ok) {
    errno = EIO;
    return -1;
  }
  return rc;
}

// Value requests (frame buffer control): the last value of each request.
int valueRequest(const std::string& host, unsigned long request, unsigned long value) {
  int rc = 0;
  bool ok = withState(host, [&](StateMap& m) {
    if (injectedFailure(m, request)) {
      rc = -1;
      return false;
    }
    m["r" + std::to_string(request)] = std::to_string(value);
    m["last"] = std::to_string(request) + " " + std::to_string(value);
    return true;
  });
  if (!ok) {
    errno = EIO;
    return -1;
  }
  return rc;
}

int64_t todOffset(const std::string& host) {
  int64_t off = 0;
  withState(host, [&](StateMap& m) {
    auto it = m.find("offset");
    if (it != m.end()) off = std::strtoll(it->second.c_str(), nullptr, 10);
    return false;
  });
  return off;
}

int todRequest(const std::string& host, unsigned long request, void* arg) {
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  auto* p = static_cast<uint8_t*>(arg);
  switch (request) {
    case 0x8001: {
      struct timespec ts;
      clock_gettime(CLOCK_MONOTONIC, &ts);
      storeU32le(p, static_cast<uint32_t>(ts.tv_sec));
      storeU32le(p + 4, static_cast<uint32_t>(ts.tv_nsec / 1000));
      return 0;
    }
    case 0x8002: {
      struct timeval tv;
      gettimeofday(&tv, nullptr);
      storeU32le(p, static_cast<uint32_t>(tv.tv_sec + todOffset(host)));
      storeU32le(p + 4, static_cast<uint32_t>(tv.tv_usec));
      return 0;
    }
    case 0x8003: {
      int64_t sec = static_cast<int32_t>(loadU32le(p));
      withState(host, [&](StateMap& m) {
        m["set"] = std::to_string(sec);
        m["offset"] = std::to_string(sec - static_cast<int64_t>(time(nullptr)));
        return true;
      });
      return 0;
    }
    default:
      errno = ENOTTY;
      return -1;
  }
}

int mtdRequest(const std::string& host, unsigned long request, void* arg) {
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  auto* p = static_cast<uint8_t*>(arg);
  const bool lock = request == 0x40084D05;
  if (!lock && request != 0x40084D06) {
    errno = ENOTTY;
    return -1;
  }
  int rc = 0;
  withState(host, [&](StateMap& m) {
    if (injectedFailure(m, request)) {
      rc = -1;
      return false;
    }
    m["region." + std::to_string(loadU32le(p)) + "." + std::to_string(loadU32le(p + 4))] =
        lock ? "locked" : "unlocked";
    return true;
  });
  return rc;
}

int cookieRequest(const std::string& host, unsigned long request, void* arg) {
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  int rc = 0;
  int32_t value = 0;
  withState(host, [&](StateMap& m) {
    if (injectedFailure(m, request)) {
      rc = -1;
      return false;
    }
    value = num(m, "r" + std::to_string(request), 0);
    return false;
  });
  if (rc == 0) storeU32le(static_cast<uint8_t*>(arg), static_cast<uint32_t>(value));
  return rc;
}

int otherRequest(const std::string& host, unsigned long request) {
  int rc = 0;
  withState(host, [&](StateMap& m) {
    if (injectedFailure(m, request)) {
      rc = -1;
      return false;
    }
    m["last"] = std::to_string(request);
    return true;
  });
  return rc;
}

}  // namespace

int open(std::string_view devicePath, int flags) {
  std::string host = resolvePath(devicePath);
  int fd = ::open(host.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!isGenuine(host)) {
    std::lock_guard<std::mutex> lock(tableMutex());
    standIns()[fd] = StandIn{kindOf(devicePath), host};
  }
  return fd;
}

int close(int fd) {
  {
    std::lock_guard<std::mutex> lock(tableMutex());
    standIns().erase(fd);
  }
  return ::close(fd);
}

bool isStandIn(int fd) {
  StandIn s;
  return lookup(fd, &s);
}

bool isRealDevice(std::string_view devicePath) {
  return isGenuine(resolvePath(devicePath));
}

int ioctl(int fd, unsigned long request, void* arg) {
  StandIn s;
  if (!lookup(fd, &s)) return ::ioctl(fd, request, arg);
  switch (s.kind) {
    case Kind::kWm8350:
      return wm8350Request(s.hostPath, request, arg);
    case Kind::kDsp:
      return dspRequest(request, arg);
    case Kind::kTod:
      return todRequest(s.hostPath, request, arg);
    case Kind::kMtd:
      return mtdRequest(s.hostPath, request, arg);
    case Kind::kCookie:
      return cookieRequest(s.hostPath, request, arg);
    case Kind::kFrameBuffer:
      return valueRequest(s.hostPath, request, reinterpret_cast<unsigned long>(arg));
    case Kind::kOther:
      return otherRequest(s.hostPath, request);
  }
  return -1;
}

int ioctlValue(int fd, unsigned long request, unsigned long value) {
  StandIn s;
  if (!lookup(fd, &s)) return ::ioctl(fd, request, value);
  switch (s.kind) {
    case Kind::kDsp:
      return dspValueRequest(request, value);
    case Kind::kWm8350:
    case Kind::kTod:
    case Kind::kMtd:
    case Kind::kCookie:
      errno = EFAULT;  // these take an address
      return -1;
    default:
      return valueRequest(s.hostPath, request, value);
  }
}

int setSystemTime(int64_t seconds) {
  if (isRealDevice(HS_PROC_TOD)) {
    struct timeval tv = {static_cast<time_t>(seconds), 0};
    return settimeofday(&tv, nullptr);
  }
  withState(resolvePath(HS_PROC_TOD), [&](StateMap& m) {
    m["systime"] = std::to_string(seconds);
    m["offset"] = std::to_string(seconds - static_cast<int64_t>(time(nullptr)));
    return true;
  });
  return 0;
}

void timeOfDay(int64_t* seconds, int64_t* microseconds) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  int64_t off = isRealDevice(HS_PROC_TOD) ? 0 : todOffset(resolvePath(HS_PROC_TOD));
  if (seconds) *seconds = tv.tv_sec + off;
  if (microseconds) *microseconds = tv.tv_usec;
}

std::string state(std::string_view devicePath, std::string_view key) {
  std::string v;
  withState(resolvePath(devicePath), [&](StateMap& m) {
    auto it = m.find(std::string(key));
    if (it != m.end()) v = it->second;
    return false;
  });
  return v;
}

void setState(std::string_view devicePath, std::string_view key, std::string_view value) {
  withState(resolvePath(devicePath), [&](StateMap& m) {
    m[std::string(key)] = std::string(value);
    return true;
  });
}

void clearState(std::string_view devicePath, std::string_view key) {
  withState(resolvePath(devicePath), [&](StateMap& m) { return m.erase(std::string(key)) > 0; });
}

void failRequest(std::string_view devicePath, unsigned long request, int err) {
  setState(devicePath, "fail." + std::to_string(request), std::to_string(err));
}

void createStandIns(std::string_view rootTarget) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const char* d : {"/dev/misc", "/dev/mtdblock", "/proc", "/voice"})
    fs::create_directories(resolvePath(d), ec);
  for (const char* f : {HS_DEV_WM8350, HS_DEV_DSP, HS_PROC_COOKIE, HS_PROC_TOD, HS_PROC_MTD}) {
    std::string p = resolvePath(f);
    if (!fs::exists(p, ec)) std::ofstream(p).flush();
  }
  std::string fb = resolvePath(HS_DEV_FB);
  if (!fs::exists(fb, ec)) std::ofstream(fb, std::ios::binary) << std::string(176 * 220 * 2, '\0');
  std::string mtd0 = resolvePath(HS_DEV_BOOT_FLASH);
  if (!fs::exists(mtd0, ec)) std::ofstream(mtd0, std::ios::binary) << std::string(4096, '\0');
  std::string link = resolvePath(HS_DEV_ROOT);
  fs::remove(link, ec);
  fs::create_symlink(std::string(rootTarget), link, ec);
}

}  // namespace hs::devices
