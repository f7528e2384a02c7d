// Start-up steps of the process that read settings: the log mask from the
// syslog group, the manufacturing steps, and the deferred work that the
// event callbacks leave to the GUI task.
#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "hs/bytes.h"
#include "hs/device_paths.h"
#include "hs/path.h"
#include "lib5347/cfgstore.h"
#include "lib5347/settings.h"
#include "libwlan/wlan_api.h"
#include "ui/runtime.h"

extern char** environ;

namespace {
std::atomic<unsigned> gDeferred{0};
}  // namespace

extern "C" {

int GUI_LogMaskForLevel(int level) {
  if (level < 0) level = 0;
  return level + 1 >= 31 ? ~0 : (1 << (level + 1)) - 1;
}

int GUI_ApplySyslogSettings(void) {
  SyslogSettings g{};
  if (getSyslogSettings(&g) != 1) return -1;
  const int level = l5347::get(g, l5347::syslogcfg::moduleLevel(GUI_TRACE_MODULE));
  setlogmask(GUI_LogMaskForLevel(level));
  wlanAPI_set_syslog_level(l5347::get(g, l5347::syslogcfg::moduleLevel(GUI_WLAN_TRACE_MODULE1)),
                           l5347::get(g, l5347::syslogcfg::moduleLevel(GUI_WLAN_TRACE_MODULE2)));
  return level;
}

int GUI_SyslogDiagnostics(void) {
  SyslogSettings g{};
  if (getSyslogSettings(&g) != 1) {
    syslog(LOG_ERR, "Error reading syslog\n");
    return -1;
  }
  hs::ByteReader r(g.bytes, sizeof g.bytes);
  auto top = [&](std::initializer_list<size_t> at) {
    int m = 0;
    for (size_t a : at) m = std::max(m, static_cast<int>(r.u16leAt(a)));
    return m;
  };
  // The levels the diagnostics screen groups; all at most 3 and logging to
  // the local file is the plain set-up.
  const int levels[9] = {
      top({146}), top({6, 8, 32}), top({10}), top({16}),    top({14, 2, 4, 30, 24, 34}),
      top({18}),  top({20, 26}),   top({22}), top({28, 12})};
  if (r.u16leAt(134) != 1) return 1;
  for (int v : levels)
    if (v > 3) return 1;
  return 0;
}

int GUI_RunProgram(const char* const argv[]) {
  pid_t pid = 0;
  const std::string program = hs::resolvePath(argv[0]);
  const int rc =
      posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) {
    errno = ECHILD;
    return -1;
  }
  if (WEXITSTATUS(status) != 0) errno = EIO;
  return WEXITSTATUS(status) == 0 ? 0 : -1;
}

void GUI_ManufacturingStartup(void) {
  // First start on a manufacturing image: Bluetooth starts enabled.
  if (GUI_FileExists("/etc/btmfg.conf") && !GUI_FileExists(GUI_START_PATH)) {
    BluetoothSettings bt{};
    if (getBluetoothSettings(&bt) == 1 && l5347::get(bt, l5347::bluetooth::mode) == 0) {
      l5347::set(bt, l5347::bluetooth::mode, 1);
      setBluetoothSettings(&bt);
    }
  }
}

void GUI_ClearBatteryBit(void) {
  uint8_t info[CFG_MFG_INFO_SIZE] = {0};
  if (getMfgInfo(info) != 1) {
    syslog(LOG_ERR, "failed to read mfgInfo\n");
    return;
  }
  const uint32_t flags = hs::ByteReader(info, sizeof info).u32leAt(GUI_MFG_FLAGS_OFFSET);
  if (!(flags & 8)) return;
  char cfg[16];
  std::snprintf(cfg, sizeof cfg, "%u", flags & ~8u);
  const char* argv[] = {"/bin/vloxmkmfg", "-r", "--cfg", cfg, HS_DEV_MFG_FLASH, nullptr};
  if (GUI_RunProgram(argv) != 0)
    syslog(LOG_ERR, "Failed to bat-bit:%s\n", std::strerror(errno));
  else
    syslog(LOG_INFO, "bat-bit cleared\n");
}

void GUI_DeferWork(unsigned bits) {
  gDeferred |= bits;
}

unsigned GUI_TakeDeferredWork(void) {
  return gDeferred.exchange(0);
}

void GUI_ReloadTimeZone(void) {
  setenv("TZ", "NULL", 1);
  tzset();
  setenv("TZ", "/etc/localtime", 1);
  tzset();
}

}  // extern "C"
