// The WPA pass-phrase mapping: PBKDF2-HMAC-SHA-1 with 4096 iterations to a 256-bit key, the
// framework's against libcrypto's PKCS5_PBKDF2_HMAC_SHA1, the library held to the handset's
// instruction set.
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

#include "bench_support.h"
#include "crypto/dcfPBKDF2.h"

int main(int, char** argv) {
  bench::RequireAnchorCpuMask(argv);
  static const char kPass[] = "password";
  static const char kSsid[] = "IEEE";
  const uint32_t kIterations = 4096;
  byte ours[32], theirs[32];
  auto runOurs = [&] {
    dcfPBKDF2_HMAC_SHA1(kPass, strlen(kPass), kSsid, strlen(kSsid), kIterations, ours, sizeof ours);
  };
  auto runAnchor = [&] {
    PKCS5_PBKDF2_HMAC_SHA1(kPass, static_cast<int>(strlen(kPass)),
                           reinterpret_cast<const unsigned char*>(kSsid),
                           static_cast<int>(strlen(kSsid)), kIterations, sizeof theirs, theirs);
  };
  printf("PBKDF2-HMAC-SHA-1, %u iterations, 32 bytes: ours / libcrypto time, OPENSSL_ia32cap=%s\n",
         kIterations, bench::kAnchorCpuMask);
  bench::Report report("PBKDF2-HMAC-SHA-1", 1.5, false);
  runOurs();
  runAnchor();
  if (memcmp(ours, theirs, sizeof ours) != 0) {
    report.Mismatch("PBKDF2 4096");
    return report.Finish();
  }
  bench::Timing t = bench::TimeAlternately(runOurs, runAnchor, 9, 0.1);
  report.Case("PBKDF2 4096 x 32 B",
              bench::Format("ours %6.2f ms  libcrypto %6.2f ms", t.ours * 1e3, t.anchor * 1e3),
              t.ours / t.anchor);
  return report.Finish();
}
