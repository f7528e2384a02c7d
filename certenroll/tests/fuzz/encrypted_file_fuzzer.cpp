// ReadDataFromEncryptFile over arbitrary file contents. Half of the inputs get a valid
// ciphertext for their bytes behind a header taken from the input, so the length checks after
// the decryption are reached too.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "certenroll/certenroll.h"
#include "lib5347/fips.h"

namespace {

constexpr char kPath[] = "/fuzz.bin";

const std::string& rootDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/certenroll-fuzz.XXXXXX";
    std::string d = mkdtemp(tmpl) ? tmpl : "/tmp";
    setenv("HANDSET_ROOT", d.c_str(), 1);
    return d;
  }();
  return dir;
}

void writeFile(const uint8_t* data, size_t size) {
  std::ofstream out(rootDir() + kPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rootDir();
  if (size > 0 && (data[0] & 1) && size >= 9) {
    // {n, m} from the input, then the real ciphertext of the rest.
    unsigned char* key = nullptr;
    int keyLength = 0;
    if (GetSystemEncryptKey(kPath, &key, &keyLength) != 0) return 0;
    std::string plain(reinterpret_cast<const char*>(data + 9), size - 9);
    plain.push_back(0);
    unsigned char* cipher = nullptr;
    int m = 0;
    if (EncryptData(reinterpret_cast<const unsigned char*>(plain.data()),
                    static_cast<int>(plain.size()) - 1, key, 32, &cipher, &m) == 0) {
      std::string file(reinterpret_cast<const char*>(data + 1), 8);
      file.append(reinterpret_cast<char*>(cipher), static_cast<size_t>(m));
      writeFile(reinterpret_cast<const uint8_t*>(file.data()), file.size());
      free(cipher);
    }
    free(key);
  } else {
    writeFile(data, size);
  }
  unsigned char* out = nullptr;
  int n = 0;
  if (ReadDataFromEncryptFile(&out, &n, kPath) == 0) {
    if (out[n] != 0) abort();  // a stored text always comes back terminated
    free(out);
  }
  return 0;
}
