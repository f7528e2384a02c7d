#include <cstdio>
#include <cstring>

#include "lib5347/nu.h"

L5347_API char* itoa(int value, char* text, int base) {
  if (!text) return text;
  text[0] = '\0';
  if (base != 10 || value < -99999 || value > 99999) return text;
  snprintf(text, 8, "%d", value);
  return text;
}

L5347_API char* IpAddrToString_(const uint8_t* bytes, char* text, int n) {
  if (!text) return text;
  text[0] = '\0';
  if (!bytes || n < 1 || n > 5) return text;
  size_t pos = 0;
  for (int i = 0; i < n && i < 4; ++i)
    pos += static_cast<size_t>(snprintf(text + pos, 5, i ? ".%u" : "%u", bytes[i]));
  if (n == 5) snprintf(text + pos, 7, ".%u", (bytes[4] << 8) | bytes[5]);
  return text;
}

L5347_API char* IpAddrToString(const uint8_t* bytes, char* text) {
  if (!text) return text;
  text[0] = '\0';
  if (!bytes || (bytes[0] | bytes[1] | bytes[2] | bytes[3]) == 0) return text;
  return IpAddrToString_(bytes, text, 4);
}

L5347_API char* HostIpAddrToString(uint32_t address, char* text) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(address >> 24),
                            static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                            static_cast<uint8_t>(address)};
  return IpAddrToString(bytes, text);
}

L5347_API int StringToIpAddr_(uint8_t* bytes, const char* text, int n) {
  if (!bytes || !text || n < 1 || n > 5) return 0;
  const size_t outSize = n == 5 ? 6 : static_cast<size_t>(n);
  if (std::strcmp(text, "0") == 0) {
    std::memset(bytes, 0, outSize);
    return 1;
  }
  uint8_t out[6] = {};
  const char* p = text;
  for (int i = 0; i < n; ++i) {
    const int maxDigits = (n == 5 && i == 4) ? 5 : 3;
    int digits = 0;
    unsigned value = 0;
    while (*p >= '0' && *p <= '9') {
      if (++digits > maxDigits) return 0;
      value = value * 10 + static_cast<unsigned>(*p - '0');
      ++p;
    }
    if (digits == 0) return 0;
    if (*p) ++p;  // the "." or other character that ended the part
    if (i < 4) {
      out[i] = static_cast<uint8_t>(value);
    } else {
      out[4] = static_cast<uint8_t>(value >> 8);
      out[5] = static_cast<uint8_t>(value);
    }
  }
  std::memcpy(bytes, out, outSize);
  return 1;
}

L5347_API int StringToIpAddr(uint8_t* bytes, const char* text) {
  return StringToIpAddr_(bytes, text, 4);
}

L5347_API int URL2Ip(const char* text, uint8_t* bytes) {
  uint8_t tmp[4];
  if (!StringToIpAddr(tmp, text)) return 0;
  if (bytes) std::memcpy(bytes, tmp, 4);
  return 1;
}

L5347_API void getIpAndPort(const uint8_t* bytes, uint8_t* address, uint8_t* port) {
  if (!bytes) return;
  if (address) std::memcpy(address, bytes, 4);
  if (port) std::memcpy(port, bytes + 4, 2);
}
