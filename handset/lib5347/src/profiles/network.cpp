// Network profiles and the per-interface network files.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/cfgstore.h"
#include "lib5347/cfgstore_validate.h"
#include "lib5347/profiles.h"

using namespace l5347;

namespace {

// The interface names a file: it must not climb out of the directory.
bool plainInterface(const char* name) {
  if (!name || !*name || name[0] == '.') return false;
  size_t n = strnlen(name, 16);
  if (n > 15) return false;
  for (size_t i = 0; i < n; ++i)
    if (name[i] == '/') return false;
  return true;
}

std::string configPath(const char* interfaceName) {
  return std::string(NETWORK_CONFIG_DIR) + "/" + interfaceName + ".cfg";
}

}  // namespace

int getNetworkProfile(NetworkProfile* profile, int index) {
  if (!profile) return 0;
  return getCfgData(profile->bytes, index, CFG_NETWORK_PROFILE, 0);
}

int getSelectedNetworkProfile(NetworkProfile* profile) {
  if (!profile) return 0;
  return getCfgData(profile->bytes, 7, CFG_NETWORK_PROFILE, 0);
}

int setNetworkProfile(const NetworkProfile* profile, int index) {
  if (!profile) return 0;
  uint8_t* store = cfgstore::attach();
  if (!store || index < 0 || index > 3) return 0;
  bool changed = false;
  {
    cfgstore::GroupLock lock(CFG_NETWORK_PROFILE);
    if (!lock.held()) return 0;
    uint8_t* stored = store + cfgstore::blockOf(CFG_NETWORK_PROFILE, index).offset;
    if (std::memcmp(stored, profile->bytes, CFG_NETWORK_PROFILE_SIZE) != 0) {
      if (!cfg_validate(CFG_NETWORK_PROFILE, profile->bytes))
        syslog(LOG_ERR, "Network profile settings validation failed: %s\n",
               cfg_strerror(cfg_errno));
      std::memcpy(stored, profile->bytes, CFG_NETWORK_PROFILE_SIZE);
      changed = true;
    }
    if (!lock.release()) return 0;
  }
  if (changed)
    cfgstore::send_event_cfgmgr(CFGMSG_GROUP_CHANGED, index == cfgstore::selectedIndex()
                                                          ? CFGEV_SELECTED_NETWORK_PROFILE
                                                          : CFGEV_OTHER);
  return 1;
}

int setSelectedNetworkProfile(const NetworkProfile* profile) {
  if (!cfgstore::attach()) return 0;
  int32_t selected = cfgstore::selectedIndex();
  if (selected < 0 || selected > 3) return 0;
  return setNetworkProfile(profile, selected);
}

int readNetworkConfig(NetworkSettings* settings, const char* interfaceName) {
  if (!settings) return -1;
  std::memset(settings->bytes, 0, NETWORK_SETTINGS_SIZE);
  if (!plainInterface(interfaceName)) return -1;
  std::string device = configPath(interfaceName);
  int fd = open(hs::resolvePath(device).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    syslog(LOG_DEBUG, "%s doesn't exist", device.c_str());
    return -1;
  }
  uint8_t buf[NETWORK_SETTINGS_SIZE];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      syslog(LOG_ERR, "readNetworkConfig(%s):%m", device.c_str());
      close(fd);
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != sizeof buf) {
    syslog(LOG_ERR, "%s has incomplete data", device.c_str());
    return -1;
  }
  std::memcpy(settings->bytes, buf, sizeof buf);
  return 0;
}

int writeNetworkConfig(const NetworkSettings* settings, const char* interfaceName) {
  if (!settings || !plainInterface(interfaceName)) return -1;
  std::string device = configPath(interfaceName);
  int fd = open(hs::resolvePath(device).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    syslog(LOG_DEBUG, "Failed to create the file=%s : %m", device.c_str());
    return -1;
  }
  fchmod(fd, 0644);  // every handset process reads it
  ssize_t n = pwrite(fd, settings->bytes, NETWORK_SETTINGS_SIZE, 0);
  int rc = 0;
  if (n < 0) {
    syslog(LOG_ERR, "writeNetworkSettings(%s):%m", device.c_str());
    rc = -1;
  } else if (n != NETWORK_SETTINGS_SIZE) {
    syslog(LOG_ERR, "%s has incomplete data", device.c_str());
    rc = -1;
  }
  close(fd);
  return rc;
}

int getNetworkSettings(NetworkSettings* settings) {
  return readNetworkConfig(settings, "wlan0");
}

int setNetworkSettings(NetworkSettings* settings) {
  if (!settings) return 1;
  NetworkSettings current;
  readNetworkConfig(&current, "wlan0");
  NetworkProfile profile{};
  getSelectedNetworkProfile(&profile);
  if (get(profile, netprofile::ownTftp) == 1) {
    set(*settings, netfile::profileTftp1, get(profile, netprofile::tftp(0)));
    set(*settings, netfile::profileTftp2, get(profile, netprofile::tftp(1)));
    set(*settings, netfile::flags,
        static_cast<int32_t>(static_cast<uint32_t>(get(*settings, netfile::flags)) |
                             netfile::kProfileTftp));
  }
  if (std::memcmp(current.bytes, settings->bytes, NETWORK_SETTINGS_SIZE) != 0 &&
      writeNetworkConfig(settings, "wlan0") == 0)
    cfgstore::send_event_cfgmgr(CFGMSG_NETFILE_CHANGED, CFGEV_NETFILE);
  return 1;
}
