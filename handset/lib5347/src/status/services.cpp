// Small services on the store: load and boot-loader names, product id, the
// duplicate-address check, MIDlet suites, memory figures and WLAN helpers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/device_paths.h"
#include "hs/path.h"
#include "lib5347/cfgstore.h"
#include "lib5347/settings.h"
#include "lib5347/status.h"
#include "profiles/wlan_link.h"

using namespace l5347;

namespace {

// Runs a program with an argument vector (never a shell); its exit status, or
// -1 when it could not be run.
int runProgram(const std::string& devicePath, const std::vector<std::string>& args) {
  std::string path = hs::resolvePath(devicePath);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(devicePath.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  int code = WEXITSTATUS(status);
  return code == 127 ? -1 : code;
}

bool plainInterface(const char* name) {
  if (!name || !*name || name[0] == '-' || name[0] == '.') return false;
  size_t n = strnlen(name, 16);
  if (n > 15) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-' &&
        c != ':')
      return false;
  }
  return true;
}

bool dottedIpv4(const char* text) {
  in_addr a;
  return text && inet_pton(AF_INET, text, &a) == 1;
}

std::unique_ptr<ServicesSettings> readServices() {
  auto s = std::make_unique<ServicesSettings>();
  if (getServicesSettings(s.get()) != 1) return nullptr;
  return s;
}

int32_t serviceCount(const ServicesSettings& s) {
  int32_t n = get(s, services::count);
  return n < 0 ? 0 : (n > SERVICES_MAX ? SERVICES_MAX : n);
}

char g_productId[12] = "HQ-5347T";

}  // namespace

int getCurrentLoadInfo(char* buffer, int size, int history) {
  if (!buffer || size < 1) return -1;
  std::string out;
  std::ifstream in(hs::resolvePath(LOAD_HISTORY_PATH));
  if (!in) in.open(hs::resolvePath(LOAD_HISTORY_FALLBACK));
  if (!in) {
    out = "unknown";
  } else {
    bool found = false;
    std::string raw;
    while (std::getline(in, raw)) {
      if (raw.size() > 127) raw.resize(127);
      size_t start = raw.find_first_not_of(" \t");
      std::string line = start == std::string::npos ? std::string() : raw.substr(start);
      size_t cut = line.find_first_of("\r\n");
      if (cut != std::string::npos) line.resize(cut);
      if (line.empty()) break;
      if (!found) {
        size_t open = line.find('['), close = line.find(']', open == std::string::npos ? 0 : open);
        if (open == std::string::npos || close == std::string::npos) continue;
        out = line.substr(open + 1, close - open - 1);
        found = true;
        if (!history) break;
      } else {
        out += "\n" + line;
      }
    }
  }
  size_t n =
      out.size() < static_cast<size_t>(size - 1) ? out.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, out.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int getBootLoaderInfo(char* buffer, int size) {
  if (!buffer || size < 1) return -1;
  char name[32] = {};
  int fd = open(hs::resolvePath(HS_DEV_BOOT_FLASH).c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = false;
  if (fd >= 0) {
    ok = pread(fd, name, sizeof name, 992) == static_cast<ssize_t>(sizeof name);
    close(fd);
  }
  name[31] = '\0';
  const char* text = "BL-Q514-00010203.SBN";
  int rc = -1;
  if (ok && name[0] == 'B' && name[1] == 'L') {
    text = name;
    rc = 0;
  }
  snprintf(buffer, static_cast<size_t>(size), "%s", text);
  return rc;
}

int getProductID(char** text) {
  uint8_t info[CFG_MFG_INFO_SIZE];
  int rc = 0;
  if (getMfgInfo(info) == 1) {
    size_t n = strnlen(reinterpret_cast<const char*>(info), 11);
    std::memcpy(g_productId, info, n);
    g_productId[n] = '\0';
  } else {
    syslog(LOG_ERR, "getProductID(): failed");
    std::strcpy(g_productId, "HQ-5384T");
    rc = -1;
  }
  if (text) *text = g_productId;
  return rc;
}

int isThisAddressDuplicate(const char* interfaceName, const char* address) {
  if (!address || std::strcmp(address, "0.0.0.0") == 0) {
    syslog(LOG_DEBUG, "duplicate ip ? no");
    return 0;
  }
  // Only a plain interface name and a dotted address ever reach the program.
  if (!plainInterface(interfaceName) || !dottedIpv4(address)) {
    syslog(LOG_ERR, "isThisAddressDuplicate(): invalid argument");
    return 0;
  }
  syslog(LOG_DEBUG, "duplicate ip check.(cmd=/sbin/arping -D -q -c 4 -w 2 -I %s %s)", interfaceName,
         address);
  int rc =
      runProgram(ARPING_PATH, {"-D", "-q", "-c", "4", "-w", "2", "-I", interfaceName, address});
  if (rc < 0) {
    errno = ENOEXEC;
    syslog(LOG_ERR, "isThisAddressDuplicate(): %m");
    return 0;
  }
  syslog(LOG_DEBUG, "duplicate ip ? %s", rc == 1 ? "yes" : "no");
  return rc == 1 ? 1 : 0;
}

int getSuiteID(int index) {
  auto s = readServices();
  if (!s || index < 0 || index >= serviceCount(*s)) {
    syslog(LOG_INFO, "Index [%d] is out of range, ignoring service cfg update", index);
    return -1;
  }
  int id = std::atoi(get(*s, services::suiteId(index)).c_str());
  syslog(LOG_DEBUG, "SvcId = %d", id);
  return id;
}

int updateServiceID(int index, const char* identifier) {
  auto s = readServices();
  if (!s || index < 0 || index >= serviceCount(*s)) {
    syslog(LOG_INFO, "Index [%d] is out of range, ignoring service cfg update", index);
    return -1;
  }
  std::string id =
      identifier ? std::string(identifier, strnlen(identifier, services::suiteId.size - 1)) : "";
  set(*s, services::suiteId(index), id);
  cfgstore::forceServicesUpdate();
  setServicesSettings(s.get());
  syslog(LOG_INFO, "Updated service config for index=%d, id=%s", index, id.c_str());
  return 0;
}

int installMidletService(int number, const char* url) {
  if (!url || url[0] == '-') return -1;
  int rc = runProgram(MIDLET_SCRIPT_PATH, {"-i", url, std::to_string(number)});
  syslog(LOG_DEBUG, "\"%s\"  -i \"%s\" %d return val=%d", MIDLET_SCRIPT_PATH, url, number, rc);
  return rc;
}

int UninstallMidletService(const char* identifier) {
  if (!identifier || !*identifier) return 0;
  if (identifier[0] == '-') return -1;
  syslog(LOG_INFO, "Uninstalling Midlet suite %s", identifier);
  int rc = runProgram(MIDLET_SCRIPT_PATH, {"-u", identifier});
  syslog(LOG_DEBUG, "\"%s\"  -u \"%s\" return val=%d", MIDLET_SCRIPT_PATH, identifier, rc);
  return rc;
}

int UnInstallAllMidletSuites(void) {
  auto s = readServices();
  if (!s) {
    syslog(LOG_ERR, "Error reading Services settings");
    return -1;
  }
  int32_t count = serviceCount(*s);
  for (int32_t i = 0; i < count; ++i) {
    std::string id = get(*s, services::suiteId(i));
    if (get(*s, services::category(i)) != services::kMidletCategory || id.empty()) continue;
    std::string name = get(*s, services::name(i));
    syslog(LOG_INFO, "Uninstalling  Midle suitet %s, suite ID=%s", name.c_str(), id.c_str());
    UninstallMidletService(id.c_str());
    syslog(LOG_DEBUG, "g Services settings");
    syslog(LOG_INFO, "Uninstalling  Midle suitet %s, suite ID=%s done", name.c_str(), id.c_str());
    updateServiceID(i, nullptr);
  }
  syslog(LOG_DEBUG, "Unsubscribed Midlet suite removal done");
  return 0;
}

int getSystemMemory(unsigned* total, unsigned* used, unsigned* freeMemory) {
  std::ifstream in(hs::resolvePath("/proc/meminfo"));
  std::string first, line;
  unsigned v[6] = {};
  char label[32] = {};
  if (!in || !std::getline(in, first) || !std::getline(in, line) ||
      sscanf(line.c_str(), "%31s %u %u %u %u %u %u", label, &v[0], &v[1], &v[2], &v[3], &v[4],
             &v[5]) != 7) {
    syslog(LOG_ERR, "Unable to read meminfo");
    return -1;
  }
  syslog(LOG_DEBUG, "System Memory: total=%u, used=%u, free=%u, share=%u, buffers=%u, cached=%u",
         v[0], v[1], v[2], v[3], v[4], v[5]);
  if (total) *total = v[0];
  if (used) *used = v[1];
  if (freeMemory) *freeMemory = v[2];
  return 0;
}

int getMemUsageByPid(const char* name, int pid, unsigned* size, unsigned* resident) {
  std::ifstream in(hs::resolvePath("/proc/" + std::to_string(pid) + "/statm"));
  unsigned v[6] = {};
  if (!in || !(in >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5])) {
    printf("Unable to read mem usage\n");
    return -1;
  }
  syslog(LOG_CRIT, "Mem Usage of pid=%s size=%u, resident=%u shar=%u text=%u lib=%u data=%u\n",
         name ? name : "unknown", v[0], v[1], v[2], v[3], v[4], v[5]);
  if (size) *size = v[0];
  if (resident) *resident = v[1];
  return 0;
}

int getWLANMacAddress(char* text) {
  uint8_t mac[6];
  if (text && wlanCall(wlanAPI_get_macAddr, mac) == 0)
    snprintf(text, 13, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return 0;
}

int incrWlanActiveTimeStatus(int milliseconds) {
  StatusInfo s;
  if (getStatusInfo(&s) != 1 || get(s, status::selectedProfile) < 0) return 0;
  timespec now;
  // The library takes a wall-clock deadline.
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  long long ns =
      static_cast<long long>(now.tv_nsec) + static_cast<long long>(milliseconds) * 1000000LL;
  now.tv_sec += static_cast<time_t>(ns / 1000000000LL);
  ns %= 1000000000LL;
  if (ns < 0) {
    ns += 1000000000LL;
    now.tv_sec -= 1;
  }
  now.tv_nsec = static_cast<long>(ns);
  return wlanCall(wlanAPI_make_wlan_active_nsec, &now) == 0 ? 1 : 0;
}
