#include "secd/sec_net_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "secd/sec_log.h"

#define SECLOG_FILE "secd_common/sec_net_util"

int isBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return 0;
  return (flags & O_NONBLOCK) ? 0 : 1;
}

namespace {
int changeBlocking(int fd, bool blocking) {
  if (fd < 0) {
    SECLOG(SECLOG_EROR, "invalid sock %d", fd);
    return 1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    SECLOG(SECLOG_EROR, "fcntl() F_GETFL failed on sock %d", fd);
    return 1;
  }
  int want = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (fcntl(fd, F_SETFL, want) < 0) {
    if (blocking)
      SECLOG(SECLOG_EROR, "failed to set blocking on sock %d", fd);
    else
      SECLOG(SECLOG_EROR, "failed to set non-blocking on sock %d", fd);
    return 1;
  }
  return 0;
}
}  // namespace

int setBlocking(int fd) {
  return changeBlocking(fd, true);
}
int setNonBlocking(int fd) {
  return changeBlocking(fd, false);
}

int secNet_hasSlash(const char* text) {
  return text && std::strchr(text, '/') ? 1 : 0;
}

int secNet_isDottedQuad(const char* text) {
  if (!text) return 0;
  int dots = 0, digits = 0, value = 0;
  for (int i = 0; i < 16 && text[i]; ++i) {
    char c = text[i];
    if (c == '.') {
      if (digits == 0) return 0;
      ++dots;
      digits = 0;
      value = 0;
    } else if (c >= '0' && c <= '9') {
      // Leading zeros are digits like any other: only the value is bounded.
      value = value * 10 + (c - '0');
      ++digits;
      if (value > 255) return 0;
    } else {
      return 0;
    }
  }
  if (std::strlen(text) > 15) return 0;
  return dots == 3 && digits > 0 ? 1 : 0;
}

const char* secNet_nameToAddr(const char* hostName) {
  static char out[32];
  out[0] = '\0';
  if (!hostName || !*hostName) return out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (getaddrinfo(hostName, nullptr, &hints, &res) != 0 || !res) return out;
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, out, sizeof out);
  freeaddrinfo(res);
  return out;
}

const char* secNet_addrToName(const char* addressText) {
  static char out[64];
  out[0] = '\0';
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (!addressText || inet_pton(AF_INET, addressText, &a.sin_addr) != 1) return out;
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0)
    return out;
  const char* p = host;
  while (*p && !std::isalpha(static_cast<unsigned char>(*p))) ++p;
  size_t n = std::strlen(p);
  if (n > sizeof out - 1) n = sizeof out - 1;
  std::memcpy(out, p, n);
  out[n] = '\0';
  return out;
}

char* secUtil_numToText(uint32_t value, char* buffer, int base) {
  if (!buffer) return buffer;
  if (base < 2 || base > 36) base = 10;
  char tmp[33];
  int n = 0;
  do {
    int d = static_cast<int>(value % static_cast<uint32_t>(base));
    tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= static_cast<uint32_t>(base);
  } while (value);
  for (int i = 0; i < n; ++i) buffer[i] = tmp[n - 1 - i];
  buffer[n] = '\0';
  return buffer;
}

char* secUtil_nameValue(const char* name, const char* value) {
  if (!name || !value) return nullptr;
  size_t len = std::strlen(name) + 1 + std::strlen(value);
  if (len > 255) return nullptr;
  char* out = static_cast<char*>(std::malloc(len + 1));
  if (!out) return nullptr;
  size_t a = std::strlen(name);
  std::memcpy(out, name, a);
  out[a] = '=';
  std::memcpy(out + a + 1, value, len - a - 1);
  out[len] = '\0';
  return out;
}

const char* ipToText(uint32_t address) {
  in_addr a{};
  a.s_addr = address;
  return inet_ntoa(a);
}

int setnetwork4(uint32_t address) {
  std::printf("setnetwork4(%s)\n", ipToText(address));
  std::fflush(stdout);
  return 0;
}
