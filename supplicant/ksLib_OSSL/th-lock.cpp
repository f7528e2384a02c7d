// OpenSSL's thread locks. libcrypto 3 locks its shared tables itself and no
// longer calls locking or thread-id callbacks, so the table is kept only so
// start-up and clean-up pair up as before.
#include <openssl/crypto.h>
#include <pthread.h>

#include "kslibInternal.h"

namespace {

pthread_mutex_t* g_locks = nullptr;
uint32_t* g_lockCounts = nullptr;
int g_lockCount = 0;

}  // namespace

void kslibThreadSetup() {
  if (g_locks != nullptr) return;
  // CRYPTO_num_locks() is 1 in libcrypto 3: one lock, never taken by it.
  g_lockCount = CRYPTO_num_locks();
  if (g_lockCount < 1) g_lockCount = 1;
  g_locks = static_cast<pthread_mutex_t*>(
      CRYPTO_malloc(sizeof(pthread_mutex_t) * g_lockCount, "ksLib_OSSL/th-lock", __LINE__));
  g_lockCounts = static_cast<uint32_t*>(
      CRYPTO_zalloc(sizeof(uint32_t) * g_lockCount, "ksLib_OSSL/th-lock", __LINE__));
  if (g_locks == nullptr || g_lockCounts == nullptr) {
    CRYPTO_free(g_locks, "ksLib_OSSL/th-lock", __LINE__);
    CRYPTO_free(g_lockCounts, "ksLib_OSSL/th-lock", __LINE__);
    g_locks = nullptr;
    g_lockCounts = nullptr;
    return;
  }
  for (int i = 0; i < g_lockCount; ++i) pthread_mutex_init(&g_locks[i], nullptr);
}

void kslibThreadCleanup() {
  if (g_locks == nullptr) return;
  for (int i = 0; i < g_lockCount; ++i) pthread_mutex_destroy(&g_locks[i]);
  CRYPTO_free(g_locks, "ksLib_OSSL/th-lock", __LINE__);
  CRYPTO_free(g_lockCounts, "ksLib_OSSL/th-lock", __LINE__);
  g_locks = nullptr;
  g_lockCounts = nullptr;
}
