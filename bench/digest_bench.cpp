// SHA-1, HMAC-SHA-1, MD5 and MD4 of the framework against libcrypto's EVP digests and EVP_MAC,
// on 1 MiB and on 64-byte messages, the library held to the handset's instruction set and, in a
// second run, with SSSE3 left on.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "crypto/dcfHMAC.h"
#include "crypto/dcfMD4.h"
#include "crypto/dcfMD5.h"
#include "crypto/dcfSHA1.h"

namespace {

const byte kKey[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                       0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};

// One of our digests through its class interface.
template <class H>
void OurDigest(H& h, const std::vector<byte>& in, byte* out) {
  h.Init();
  h.Update(in.data(), in.size());
  h.Final(out);
}

void EvpDigest(EVP_MD_CTX* ctx, const EVP_MD* md, const std::vector<byte>& in, byte* out) {
  unsigned int n = 0;
  EVP_DigestInit_ex2(ctx, md, nullptr);
  EVP_DigestUpdate(ctx, in.data(), in.size());
  EVP_DigestFinal_ex(ctx, out, &n);
}

// Both sides set the key once and then MAC message after message under it.
void EvpMac(EVP_MAC_CTX* ctx, const std::vector<byte>& in, byte* out) {
  size_t n = 0;
  EVP_MAC_init(ctx, nullptr, 0, nullptr);
  EVP_MAC_update(ctx, in.data(), in.size());
  EVP_MAC_final(ctx, out, &n, EVP_MAX_MD_SIZE);
}

template <class Ours, class Anchor>
void Run(bench::Report& report, const char* name, const std::vector<byte>& in, size_t outLen,
         Ours ours, Anchor anchor) {
  byte a[EVP_MAX_MD_SIZE] = {}, b[EVP_MAX_MD_SIZE] = {};
  ours(in, a);
  anchor(in, b);
  if (memcmp(a, b, outLen) != 0) {
    report.Mismatch(name);
    return;
  }
  bench::Timing t = bench::TimeAlternately([&] { ours(in, a); }, [&] { anchor(in, b); });
  bench::Consume(a, outLen);
  bench::Consume(b, outLen);
  const double mb = static_cast<double>(in.size()) / 1e6;
  report.Case(name,
              bench::Format("ours %8.1f MB/s  libcrypto %8.1f MB/s", mb / t.ours, mb / t.anchor),
              t.anchor / t.ours);
}

}  // namespace

int main(int argc, char** argv) {
  // Without --anchor every anchor mask runs in a child of its own: libcrypto reads the mask once.
  if (argc < 3 || strcmp(argv[1], "--anchor") != 0) {
    const int rc = bench::RunUnderEachAnchorMask(argv);
    printf("digests: every anchor: %s\n", rc == 0 ? "met" : "NOT MET");
    return rc;
  }
  const bench::AnchorMask* anchor = nullptr;
  for (const bench::AnchorMask& m : bench::kAnchorMasks) {
    const char* set = getenv("OPENSSL_ia32cap");
    if (strcmp(argv[2], m.name) == 0 && set != nullptr && strcmp(set, m.mask) == 0) anchor = &m;
  }
  if (anchor == nullptr) {
    fprintf(stderr, "digest_bench: unknown anchor %s or OPENSSL_ia32cap not set to it\n", argv[2]);
    return 2;
  }
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");  // MD4 lives there
  OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  EVP_MD* md4 = EVP_MD_fetch(nullptr, "MD4", nullptr);
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!legacy || !deflt || !sha1 || !md5 || !md4 || !hmac) {
    fprintf(stderr, "libcrypto lacks an anchor algorithm\n");
    return 2;
  }
  EVP_MD_CTX* mdctx = EVP_MD_CTX_new();
  EVP_MAC_CTX* macctx = EVP_MAC_CTX_new(hmac);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA1"), 0),
      OSSL_PARAM_construct_end()};
  EVP_MAC_init(macctx, kKey, sizeof kKey, params);

  printf("digests: ours / libcrypto throughput, libcrypto without %s (OPENSSL_ia32cap=%s)\n",
         anchor->lacks, anchor->mask);
  bench::Report report(bench::Format("digests (anchor without %s)", anchor->lacks), 0.6, true);
  dcfSHA1 ourSha1;
  dcfMD5 ourMd5;
  dcfMD4 ourMd4;
  dcfHMAC<dcfSHA1, 64u> ourHmac;
  ourHmac.SetKey(kKey, sizeof kKey);
  for (size_t size : {size_t{1} << 20, size_t{64}}) {
    std::vector<byte> in(size);
    for (size_t i = 0; i < size; ++i) in[i] = static_cast<byte>(i * 131 + 7);
    const char* label = size == 64 ? "64 B" : "1 MiB";
    auto name = [&](const char* alg) {
      return bench::Format("%s %s %s", anchor->name, alg, label);
    };
    Run(
        report, name("SHA-1").c_str(), in, 20,
        [&](const std::vector<byte>& m, byte* o) { OurDigest(ourSha1, m, o); },
        [&](const std::vector<byte>& m, byte* o) { EvpDigest(mdctx, sha1, m, o); });
    Run(
        report, name("HMAC-SHA-1").c_str(), in, 20,
        [&](const std::vector<byte>& m, byte* o) {
          ourHmac.Init();
          ourHmac.Update(m.data(), m.size());
          ourHmac.Final(o);
        },
        [&](const std::vector<byte>& m, byte* o) { EvpMac(macctx, m, o); });
    Run(
        report, name("MD5").c_str(), in, 16,
        [&](const std::vector<byte>& m, byte* o) { OurDigest(ourMd5, m, o); },
        [&](const std::vector<byte>& m, byte* o) { EvpDigest(mdctx, md5, m, o); });
    Run(
        report, name("MD4").c_str(), in, 16,
        [&](const std::vector<byte>& m, byte* o) { OurDigest(ourMd4, m, o); },
        [&](const std::vector<byte>& m, byte* o) { EvpDigest(mdctx, md4, m, o); });
  }
  const int rc = report.Finish();
  EVP_MAC_CTX_free(macctx);
  EVP_MD_CTX_free(mdctx);
  EVP_MAC_free(hmac);
  EVP_MD_free(md4);
  EVP_MD_free(md5);
  EVP_MD_free(sha1);
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(deflt);
  return rc;
}
