// The crypto service provider "BSAFE Crypto-C" of the library's Cert-C contexts: its random
// object is seeded from the handset's own sources, and every output of its generator passes a
// continuous test (FIPS 140-2): an output equal to the previous one of the same length is never
// handed out, is recorded in /etc/preserve/rng_errors, and reboots the handset.
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <sys/times.h>
#include <time.h>

#include <cstdlib>
#include <mutex>
#include <new>

#include "bsafe/cryptoc.h"
#include "certenroll/certenroll.h"
#include "hs/bytes.h"
#include "internal.h"
#include "sysport/sysport.h"

using namespace certenroll;

namespace {

struct CspRecord {
  uint32_t mode = 0;  // 0 seeded by the caller, 2 by the handset's sources
  B_ALGORITHM_OBJ random = nullptr;
  B_ALGORITHM_CHOOSER chooser = nullptr;  // in use
  B_ALGORITHM_CHOOSER session = nullptr;
  B_ALGORITHM_CHOOSER savedSoftware = nullptr;  // behind a hardware chooser
};

constexpr uint32_t kModeCallerSeed = 0;
constexpr uint32_t kModeHandsetSources = 2;
constexpr unsigned kSavedMax = 128;
constexpr size_t kRandomRead = 1000;

// The kit's report of a refused argument.
int kitError(int status, const char* argument) {
  syslog(LOG_ERR, "BSAFE Crypto-C: status 0x%x, argument %s", static_cast<unsigned>(status),
         argument);
  return status;
}

// The last output of any generator of the process, for the continuous test.
struct SavedOutput {
  std::mutex lock;
  unsigned char bytes[kSavedMax] = {};
  unsigned length = 0;
  ~SavedOutput() { explicit_bzero(bytes, sizeof bytes); }
};
SavedOutput g_saved;

void recordContinuousTestFailure(unsigned savedLength) {
  FILE* f = fopen(hostPath("/etc/preserve/rng_errors").c_str(), "a");
  if (f) {
    char stamp[64] = "";
    time_t now = time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm)) strftime(stamp, sizeof stamp, "%Y-%m-%d %X", &tm);
    fprintf(f, "%s:0000 HQ-53xxT user.err RSA: Continuous RNG Test Failed\n", stamp);
    fprintf(f, "Length=%u\n", savedLength);
    fclose(f);
  } else {
    syslog(LOG_ERR, "RSA: Continuous RNG Test Failed");
  }
  hs::sysport::port().reboot("0x38340009");
}

int mix(CspRecord* r, const void* data, size_t n) {
  return bsafe::B_RandomUpdate(r->random, static_cast<const unsigned char*>(data),
                               static_cast<unsigned int>(n));
}

int mixWords(CspRecord* r, std::initializer_list<uint32_t> words) {
  hs::ByteWriter w;
  for (uint32_t v : words) w.u32le(v);
  return mix(r, w.buffer().data(), w.buffer().size());
}

int mixEnv(CspRecord* r, const char* name) {
  const char* v = getenv(name);
  return v ? mix(r, v, strlen(v)) : 0;
}

int mixClocks(CspRecord* r) {
  struct tms t;
  times(&t);
  int st = mixWords(r, {static_cast<uint32_t>(time(nullptr))});
  if (st != 0) return st;
  return mixWords(r, {static_cast<uint32_t>(t.tms_utime), static_cast<uint32_t>(t.tms_stime),
                      static_cast<uint32_t>(t.tms_cutime), static_cast<uint32_t>(t.tms_cstime)});
}

int mixTimeOfDay(CspRecord* r) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return mixWords(r, {static_cast<uint32_t>(tv.tv_sec), static_cast<uint32_t>(tv.tv_usec)});
}

// One read of the random source. Clocks alone would make keys guessable, so a source that
// gives nothing fails the seeding.
int mixRandomSource(CspRecord* r) {
  unsigned char buffer[kRandomRead];
  long got = hs::sysport::port().readRandom(buffer, sizeof buffer);
  int st = got > 0 ? mix(r, buffer, static_cast<size_t>(got)) : BSAFE_E_FILE;
  explicit_bzero(buffer, sizeof buffer);
  if (got <= 0) syslog(LOG_ERR, "RSA_InitRandomLinux: the random source cannot be read");
  return st;
}

void finalizeRecord(CERTC_CTX, void* handle) {
  auto* r = static_cast<CspRecord*>(handle);
  if (!r) return;
  bsafe::B_DestroyAlgorithmObject(&r->random);
  bsafe::B_FreeChooser(&r->session);
  delete r;
}

void finalizeHardwareRecord(CERTC_CTX ctx, void* handle) {
  auto* r = static_cast<CspRecord*>(handle);
  if (r && r->savedSoftware) {
    bsafe::B_FreeChooser(&r->chooser);
    r->chooser = r->savedSoftware;
    r->savedSoftware = nullptr;
  }
  finalizeRecord(ctx, handle);
}

}  // namespace

int S_InitializeDefaultCSP(CERTC_CTX ctx, void* seed, void* functions, void** handle) {
  if (!functions) return kitError(BSAFE_E_ARGUMENT, "funcs");
  if (!handle) return kitError(BSAFE_E_ARGUMENT, "handle");
  *handle = nullptr;
  auto* table = static_cast<CSP_FUNCTIONS*>(functions);
  table->finalize = finalizeRecord;
  table->getChooser = GetChooser;
  table->getRandomObject = GetRandomObject;
  table->updateRandom = UpdateRandom;
  auto* r = new (std::nothrow) CspRecord;
  if (!r) return kitError(BSAFE_E_ALLOC, "handle");
  int st = bsafe::B_CreateSessionChooser(bsafe::B_FixedChooser(), &r->session);
  if (st == 0) {
    r->chooser = r->session;
    st = bsafe::B_CreateAlgorithmObject(&r->random);
  }
  if (st == 0) st = bsafe::B_SetAlgorithmInfoX962Random(r->random, 0);
  if (st == 0) st = bsafe::B_RandomInit(r->random, r->chooser);
  if (st == 0) st = bsafe::B_SetRandomOutputStep(r->random, A_SHARandomGenerateBytes);
  if (st == 0) {
    const auto* item = static_cast<const ITEM*>(seed);
    if (item) {
      r->mode = kModeCallerSeed;
      st = bsafe::B_RandomUpdate(r->random, item->data, item->len);
    } else {
      r->mode = kModeHandsetSources;
      st = RSA_InitRandomLinux(ctx, r);
    }
  }
  if (st != 0) {
    finalizeRecord(ctx, r);
    return st;
  }
  *handle = r;
  return 0;
}

int S_InitializeDefaultCSP2(CERTC_CTX ctx, void* params, void* functions, void** handle) {
  const auto* p = static_cast<const CspParams2*>(params);
  if (!p) return kitError(BSAFE_E_ARGUMENT, "params");
  if (p->sessionCount != 1) return kitError(BSAFE_E_ARGUMENT, "sessionCount");
  if (!p->sessionInfo) return kitError(BSAFE_E_ARGUMENT, "pSessionInfo");
  int st = S_InitializeDefaultCSP(ctx, p->seed, functions, handle);
  if (st != 0) return st;
  auto* r = static_cast<CspRecord*>(*handle);
  B_ALGORITHM_CHOOSER hardware = nullptr;
  st = bsafe::B_CreateHardwareChooser(r->chooser, p->sessionInfo, &hardware);
  if (st != 0) {
    finalizeRecord(ctx, r);
    *handle = nullptr;
    return st;
  }
  r->savedSoftware = r->chooser;
  r->chooser = hardware;
  static_cast<CSP_FUNCTIONS*>(functions)->finalize = finalizeHardwareRecord;
  return 0;
}

int GetChooser(CERTC_CTX, void* record, B_ALGORITHM_CHOOSER* chooser) {
  if (!chooser || !record) return kitError(BSAFE_E_ARGUMENT, "chooser");
  *chooser = static_cast<CspRecord*>(record)->chooser;
  return 0;
}

int GetRandomObject(CERTC_CTX, void* record, B_ALGORITHM_OBJ* randomObj) {
  if (!record) return kitError(BSAFE_E_ARGUMENT, "handle");
  if (!randomObj) return kitError(BSAFE_E_ARGUMENT, "randomObj");
  *randomObj = static_cast<CspRecord*>(record)->random;
  return 0;
}

int UpdateRandom(CERTC_CTX ctx, void* record) {
  if (!record) return kitError(BSAFE_E_ARGUMENT, "handle");
  if (static_cast<CspRecord*>(record)->mode == kModeHandsetSources)
    return RSA_UpdateRandomLinux(ctx, record);
  return 0;
}

int RSA_InitRandomLinux(CERTC_CTX ctx, void* record) {
  auto* r = static_cast<CspRecord*>(record);
  if (!r || !r->random) return kitError(BSAFE_E_ARGUMENT, "handle");
  int st = mixClocks(r);
  if (st == 0) st = mixEnv(r, "mymacaddr");
  if (st == 0) st = mixEnv(r, "serialnum");
  if (st == 0) st = mixTimeOfDay(r);
  if (st != 0) return st;
  printf("Hello from RSA_InitRandomLinux\n");
  st = mixRandomSource(r);
  return st == 0 ? RSA_UpdateRandomLinux(ctx, record) : st;
}

int RSA_UpdateRandomLinux(CERTC_CTX, void* record) {
  auto* r = static_cast<CspRecord*>(record);
  if (!r || !r->random) return kitError(BSAFE_E_ARGUMENT, "handle");
  int st = mixClocks(r);
  if (st == 0) st = mixEnv(r, "serialnum");
  if (st == 0) st = mixTimeOfDay(r);
  if (st == 0) st = mixRandomSource(r);
  return st;
}

int A_SHARandomGenerateBytes(A_SHA_RANDOM_CTX* generator, unsigned char* output, unsigned int n) {
  int st = bsafe::RandomGeneratorBytes(generator, output, n);
  if (st != 0) return st;
  std::lock_guard<std::mutex> hold(g_saved.lock);
  if (g_saved.length != 0 && g_saved.length == n && memcmp(g_saved.bytes, output, n) == 0) {
    explicit_bzero(output, n);
    recordContinuousTestFailure(g_saved.length);
    return BSAFE_E_RANDOM_REFUSED;
  }
  if (n <= kSavedMax) {
    memcpy(g_saved.bytes, output, n);
    g_saved.length = n;
  }
  return 0;
}
