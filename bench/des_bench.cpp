// The framework's DES against libcrypto's (legacy provider): 1 MiB in ECB under one key, and
// 64-byte calls under a key set beforehand.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "crypto/dcfDES.h"

namespace {

void OurEcb(const dcfDESKeySchedule& ks, const std::vector<byte>& in, byte* out) {
  for (size_t i = 0; i < in.size(); i += 8) dcfDES::ProcessBlock(in.data() + i, out + i, &ks);
}

void EvpEcb(EVP_CIPHER_CTX* ctx, const std::vector<byte>& in, byte* out) {
  int n = 0;
  EVP_EncryptUpdate(ctx, out, &n, in.data(), static_cast<int>(in.size()));
}

}  // namespace

int main(int, char** argv) {
  bench::RequireAnchorCpuMask(argv);
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
  if (!legacy || !deflt || !des) {
    fprintf(stderr, "libcrypto's legacy provider or its DES is missing\n");
    return 2;
  }
  const byte key[8] = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
  dcfDESKeySchedule ks;
  dcfDES::SetKey(key, &ks, dcfDES::kEncrypt);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, des, nullptr, key, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);

  printf("DES: ours / libcrypto throughput, OPENSSL_ia32cap=%s\n", bench::kAnchorCpuMask);
  bench::Report report("DES", 0.5, true);
  for (size_t size : {size_t{1} << 20, size_t{64}}) {
    std::vector<byte> in(size);
    for (size_t i = 0; i < size; ++i) in[i] = static_cast<byte>(i * 131 + 7);
    std::vector<byte> a(size), b(size);
    const std::string name = size == 64 ? "DES 64 B per call, key set" : "DES 1 MiB";
    OurEcb(ks, in, a.data());
    EvpEcb(ctx, in, b.data());
    if (a != b) {
      report.Mismatch(name);
      continue;
    }
    bench::Timing t = bench::TimeAlternately([&] { OurEcb(ks, in, a.data()); },
                                             [&] { EvpEcb(ctx, in, b.data()); });
    bench::Consume(a.data(), a.size());
    bench::Consume(b.data(), b.size());
    const double mb = static_cast<double>(size) / 1e6;
    report.Case(name,
                bench::Format("ours %7.1f MB/s  libcrypto %7.1f MB/s", mb / t.ours, mb / t.anchor),
                t.anchor / t.ours);
  }
  // The MS-CHAP pattern: a fresh key for every call.
  {
    std::vector<byte> in(64), a(64), b(64);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<byte>(i * 29 + 3);
    // Each side walks through the same sequence of keys.
    byte kOurs[8], kAnchor[8];
    memcpy(kOurs, key, 8);
    memcpy(kAnchor, key, 8);
    auto ours = [&] {
      ++kOurs[0];
      dcfDESKeySchedule fresh;
      dcfDES::SetKey(kOurs, &fresh, dcfDES::kEncrypt);
      OurEcb(fresh, in, a.data());
    };
    auto anchor = [&] {
      ++kAnchor[0];
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, kAnchor, nullptr);
      EvpEcb(ctx, in, b.data());
    };
    ours();
    anchor();
    const std::string name = "DES key + 64 B per call";
    if (a != b) {
      report.Mismatch(name);
    } else {
      bench::Timing t = bench::TimeAlternately(ours, anchor);
      const double mb = 64 / 1e6;
      report.Case(
          name, bench::Format("ours %7.1f MB/s  libcrypto %7.1f MB/s", mb / t.ours, mb / t.anchor),
          t.anchor / t.ours);
    }
  }
  const int rc = report.Finish();
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(des);
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(deflt);
  return rc;
}
