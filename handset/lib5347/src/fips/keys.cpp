// The system encryption key and the certificate-protect password, derived
// from fixed pieces, the unit's manufacturing information and a caller text.
#include <string.h>
#include <syslog.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "hs/path.h"

#include "lib5347/cfgstore.h"
#include "lib5347/fips.h"

namespace {

// Defaults of the derivation's fixed values, the same in every unit. A unit
// may carry its own in "/etc/5347-syskey.cfg" (lines piece1=, piece2=,
// piece3= of 20 characters and label= of 29); changing them makes files
// written with the old ones unreadable.
constexpr char kPiece1[] = "H5347-sys-key-one-A!";
constexpr char kPiece2[] = "mfg+text:two,B#5347!";
constexpr char kPiece3[] = "third.piece/C~5347:z";
constexpr char kCertLabel[] = "certificate-protect-password!";
static_assert(sizeof kPiece1 - 1 == 20 && sizeof kPiece2 - 1 == 20 && sizeof kPiece3 - 1 == 20,
              "pieces are 20 characters");
static_assert(sizeof kCertLabel - 1 == 29, "the label is 29 characters");

struct KeyValues {
  std::string piece1 = kPiece1, piece2 = kPiece2, piece3 = kPiece3, label = kCertLabel;
  ~KeyValues() {
    for (std::string* v : {&piece1, &piece2, &piece3, &label}) explicit_bzero(v->data(), v->size());
  }
};

// Reads the unit's values; a missing file or a value of the wrong length keeps
// the default (the values themselves are never logged).
void loadKeyValues(KeyValues& kv) {
  std::ifstream in(hs::resolvePath("/etc/5347-syskey.cfg"));
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    std::string* slot = name == "piece1"   ? &kv.piece1
                        : name == "piece2" ? &kv.piece2
                        : name == "piece3" ? &kv.piece3
                        : name == "label"  ? &kv.label
                                           : nullptr;
    if (slot && value.size() == slot->size())
      slot->swap(value);
    else if (slot)
      syslog(LOG_WARNING, "GetSystemEncryptKey: %s in /etc/5347-syskey.cfg has the wrong length\n",
             name.c_str());
    explicit_bzero(value.data(), value.size());
    explicit_bzero(line.data(), line.size());
  }
}

constexpr size_t kBlock = 268;
constexpr size_t kTextMax = 50;

// Clears itself when it goes out of scope.
template <size_t N>
struct Secret {
  std::array<unsigned char, N> bytes{};
  ~Secret() { explicit_bzero(bytes.data(), N); }
  unsigned char* data() { return bytes.data(); }
};

}  // namespace

namespace {

int deriveSystemKey(const KeyValues& kv, const char* text, unsigned char** key, int* length) {
  Secret<kBlock> block;
  unsigned char* b = block.data();
  std::memcpy(b, kv.piece1.data(), 20);
  getMfgInfo(b + 20);  // a unit without a store derives from zeros here
  std::memcpy(b + 176, kv.piece2.data(), 20);
  std::memcpy(b + 196, text, strnlen(text, kTextMax));
  std::memcpy(b + 246, kv.piece3.data(), 20);

  Secret<20> sha;
  Secret<16> md5;
  if (!PK_compute_sha1_hash(sha.data(), b, kBlock)) return -2;
  if (!PK_compute_md5_hash(md5.data(), b, kBlock)) return -3;
  auto* out = static_cast<unsigned char*>(calloc(33, 1));
  if (!out) {
    syslog(LOG_ERR, "GetSystemEncryptKey malloc failed\n");
    return -3;
  }
  std::memcpy(out, sha.data(), 18);
  std::memcpy(out + 18, md5.data(), 14);
  *key = out;
  *length = 32;
  return 0;
}

}  // namespace

int GetSystemEncryptKey(const char* text, unsigned char** key, int* length) {
  if (!text || !key || !length) return -1;
  KeyValues kv;
  loadKeyValues(kv);
  return deriveSystemKey(kv, text, key, length);
}

int GetCertProtectPassword(char** password) {
  if (!password) return -1;
  *password = nullptr;
  unsigned char* key = nullptr;
  int length = 0;
  KeyValues kv;
  loadKeyValues(kv);
  if (deriveSystemKey(kv, kv.label.c_str(), &key, &length) != 0) return -1;
  auto* out = static_cast<char*>(calloc(17, 1));
  if (!out) {
    explicit_bzero(key, 32);
    free(key);
    return -1;
  }
  for (int i = 0; i < 16; ++i) {
    int c = key[i] % 127;
    if (c <= 32) c += 33;
    out[i] = static_cast<char>(c);
  }
  explicit_bzero(key, 32);
  free(key);
  *password = out;
  return 0;
}
