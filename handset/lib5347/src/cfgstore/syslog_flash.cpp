// The flash copy of the syslog group, so that the syslog set-up survives a
// restart of cfgmgr.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "hs/path.h"
#include "lib5347/cfgstore.h"
#include "lib5347/cfgstore_validate.h"

int writeSyslogConfigToFlash(const void* group) {
  if (!group) return -1;
  std::string path = hs::resolvePath(SYSLOG_FLASH_PATH);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    syslog(LOG_DEBUG, "Failed to create the file=%s : %m", SYSLOG_FLASH_PATH);
    return -1;
  }
  // Every handset process reads it; set the mode whatever the umask.
  fchmod(fd, 0644);
  ssize_t n = pwrite(fd, group, CFG_SYSLOG_SIZE, 0);
  int rc = 0;
  if (n < 0) {
    syslog(LOG_ERR, "writeSyslogConfigToFlash(%s):%m", SYSLOG_FLASH_PATH);
    rc = -1;
  } else if (n != CFG_SYSLOG_SIZE) {
    syslog(LOG_ERR, "%s has incomplete data", SYSLOG_FLASH_PATH);
    rc = -1;
  }
  close(fd);
  return rc;
}

int readSyslogConfig(void* destination) {
  if (!destination) return -1;
  std::memset(destination, 0, CFG_SYSLOG_SIZE);
  std::string path = hs::resolvePath(SYSLOG_FLASH_PATH);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    syslog(LOG_DEBUG, "%s doesn't exist", SYSLOG_FLASH_PATH);
    return -1;
  }
  size_t got = 0;
  auto out = static_cast<uint8_t*>(destination);
  while (got < CFG_SYSLOG_SIZE) {
    ssize_t n = read(fd, out + got, CFG_SYSLOG_SIZE - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      syslog(LOG_ERR, "readSyslogConfig(%s):%m", SYSLOG_FLASH_PATH);
      close(fd);
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != CFG_SYSLOG_SIZE) {
    syslog(LOG_ERR, "%s has incomplete data", SYSLOG_FLASH_PATH);
    return -1;
  }
  if (!cfg_validate(CFG_SYSLOG, destination)) {
    unlink(path.c_str());
    return -1;
  }
  return 0;
}
