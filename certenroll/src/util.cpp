#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "hs/path.h"
#include "internal.h"

namespace certenroll {

std::string hostPath(const char* devicePath) {
  return hs::resolvePath(devicePath ? devicePath : "");
}

bool fileExists(const char* devicePath) {
  struct stat st;
  return devicePath && stat(hostPath(devicePath).c_str(), &st) == 0;
}

void removeFile(const char* devicePath) {
  unlink(hostPath(devicePath).c_str());
}

AtomicFile::AtomicFile(const std::string& hostTarget) : target_(hostTarget) {
  std::string pattern = hostTarget + ".tmpXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ >= 0) temp_ = name.data();
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) {
    close(fd_);
    unlink(temp_.c_str());
  }
}

bool AtomicFile::write(const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (fd_ >= 0 && n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return fd_ >= 0;
}

bool AtomicFile::ownerOnly() {
  return fd_ >= 0 && fchmod(fd_, 0600) == 0;
}

bool AtomicFile::commit() {
  if (fd_ < 0) return false;
  bool ok = fsync(fd_) == 0;
  ok = close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok && rename(temp_.c_str(), target_.c_str()) == 0) return true;
  unlink(temp_.c_str());
  return false;
}

void secureFree(void* p, size_t n) {
  if (!p) return;
  explicit_bzero(p, n);
  free(p);
}

SecureBuffer::~SecureBuffer() {
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

void freeItem(ITEM* item) {
  if (!item) return;
  secureFree(item->data, item->len);
  item->data = nullptr;
  item->len = 0;
}

}  // namespace certenroll
