// A diagnostic helper nothing in the daemon calls: the SHA-1 of a certificate in "my".
#include <cstdio>
#include <string>
#include <vector>

#include "crypto/dcfSHA1.h"
#include "wls_log.h"

namespace wsupd {

void GetMyCertificate(uint8_t hash[20], const char* name) {
  std::string path = std::string("my/") + (name ? name : "");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::printf("GetMyCertificate: Failed to open file '.cer'\n");
    return;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  dcfSHA1::Hash(hash, bytes.data(), bytes.size());
  std::printf("GetMyCertificate: File hash: ");
  for (int i = 0; i < 20; ++i) std::printf("%x ", hash[i]);
  std::printf("\n");
}

}  // namespace wsupd
