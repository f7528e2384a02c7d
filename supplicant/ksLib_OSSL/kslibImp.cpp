// The flat KS_ calls: library start and stop, error texts, DH parameters, and
// the handle calls of every object kind.
#include "kslibImp.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/dh.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cstring>
#include <ctime>
#include <new>

#include "dcf/dcfException.h"
#include "dcf/dcfMonotonicClockAndRandom.h"
#include "dcf/dcfPosixLocks.h"
#include "dcf/os.h"
#include "kslibEapTls.h"
#include "kslibInternal.h"
#include "kslibPrf_OSSL.h"
#include "kslibTls_OSSL.h"

namespace {

int32_t g_useCount = 0;

thread_local int t_readSlot = 0;

int errorText(char* buffer, uint32_t size, bool first) {
  if (buffer == nullptr) return KS_E_FAIL;
  if (first) t_readSlot = 0;
  if (ERR_peek_error() == 0) return KS_E_NO_ERROR_QUEUED;
  const char* file = nullptr;
  int line = 0;
  const unsigned long e = ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr);
  t_readSlot = (t_readSlot + 1) % 16;
  const int slot = t_readSlot;

  char name[128] = {};
  bool haveFile = file != nullptr && *file != 0 && strcmp(file, "NA") != 0;
  if (haveFile) {
    const char* base = file;
    for (const char* p = file; *p != 0; ++p)
      if (*p == '\\' || *p == '/') base = p + 1;
    const char* dot = strrchr(base, '.');
    size_t n = dot != nullptr ? static_cast<size_t>(dot - base) : strlen(base);
    if (n > 127) n = 127;
    memcpy(name, base, n);
    haveFile = n > 0;
  }
  const int legacy = kslibLegacyReason(e);
  const char* reason =
      (legacy == SSL_R_NO_CERTIFICATES_RETURNED || legacy == SSL_R_NO_CERTIFICATE_RETURNED)
          ? nullptr
          : ERR_reason_error_string(e);
  int n;
  if (reason != nullptr && haveFile) {
    n = BIO_snprintf(buffer, size, "debug message '%s' (%s:%d:%d)\n", reason, name, line, slot);
  } else if (haveFile) {
    n = BIO_snprintf(buffer, size, "debug message (%s:%d:%d)\n", name, line, slot);
  } else if (reason != nullptr) {
    n = BIO_snprintf(buffer, size, "debug message '%s' (%d)\n", reason, slot);
  } else {
    n = BIO_snprintf(buffer, size, "debug message (%d)\n", slot);
  }
  return n < 0 || static_cast<uint32_t>(n) >= size ? KS_E_FAIL : KS_OK;
}

int dhProgress(int p, int n, BN_GENCB* cb) {
  auto fn = reinterpret_cast<KS_DH_PROGRESS>(BN_GENCB_get_arg(cb));
  if (fn != nullptr) fn(p, n);
  return 1;
}

kslibTlsConnection* connectionOf(kslibSession* session) {
  return session == nullptr ? nullptr : session->m_connection.get();
}

}  // namespace

extern "C" {

// --- library ------------------------------------------------------------------

int KS_Initialize() {
  if (os_InterlockedIncrement(&g_useCount) != 1) return KS_OK;
  kslibThreadSetup();
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                          OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                      nullptr);
  SSL_load_error_strings();
  unsigned char seed[32];
  dcfRandom::Generate(seed, sizeof seed);
  RAND_seed(seed, sizeof seed);
  OPENSSL_cleanse(seed, sizeof seed);
  SSL_library_init();
  // Old PKCS#12 files protect their certificates with RC2-40, which only the
  // legacy provider offers; loading it needs the default provider loaded too.
  OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER_load(nullptr, "default");
  SSL_CTX_free(SSL_CTX_new(TLSv1_server_method()));
  SSL_CTX_free(SSL_CTX_new(TLSv1_client_method()));
  ERR_clear_error();
  return KS_OK;
}

int KS_Cleanup() {
  if (os_InterlockedDecrement(&g_useCount) != 0) return KS_OK;
  // libcrypto 3 frees its tables at process exit; only our own state and the
  // calling thread's error queue go here.
  kslibThreadCleanup();
  ERR_clear_error();
  return KS_OK;
}

int KS_SeedRandom(const unsigned char* bytes, uint32_t count) {
  if (bytes != nullptr && count > 0) RAND_seed(bytes, static_cast<int>(count));
  return KS_OK;
}

int KS_GenerateDHParameters(uint32_t primeBits, const unsigned char* generator,
                            uint32_t generatorLength, KS_DH_PROGRESS progress,
                            unsigned char* buffer, uint32_t size, uint32_t* outLength) {
  if (outLength == nullptr) return KS_E_FAIL;
  *outLength = 0;
  BIGNUM* g = BN_bin2bn(generator, static_cast<int>(generatorLength), nullptr);
  const BN_ULONG gen = g != nullptr ? BN_get_word(g) : 0;
  BN_free(g);
  if (gen != 2 && gen != 5) return KS_E_DH_GENERATOR;
  DH* dh = DH_new();
  BN_GENCB* cb = BN_GENCB_new();
  int rc = KS_E_DH_GENERATE;
  if (dh != nullptr && cb != nullptr) {
    BN_GENCB_set(cb, dhProgress, reinterpret_cast<void*>(progress));
    int codes = 0;
    if (DH_generate_parameters_ex(dh, static_cast<int>(primeBits), static_cast<int>(gen), cb) ==
            1 &&
        DH_check(dh, &codes) == 1) {
      if (codes & DH_CHECK_P_NOT_PRIME) {
        rc = KS_E_DH_NOT_PRIME;
      } else if (codes & DH_CHECK_P_NOT_SAFE_PRIME) {
        rc = KS_E_DH_NOT_SAFE;
      } else if (codes & (DH_UNABLE_TO_CHECK_GENERATOR | DH_NOT_SUITABLE_GENERATOR)) {
        rc = KS_E_DH_GENERATOR;
      } else if (codes != 0) {
        rc = KS_E_DH_GENERATE;
      } else {
        const BIGNUM* p = DH_get0_p(dh);
        *outLength = static_cast<uint32_t>((BN_num_bits(p) + 7) / 8);
        if (size < *outLength || buffer == nullptr) {
          rc = KS_E_BUFFER_TOO_SMALL;
        } else {
          BN_bn2bin(p, buffer);
          rc = KS_OK;
        }
      }
    }
  }
  BN_GENCB_free(cb);
  DH_free(dh);
  return rc;
}

int KS_GetFirstErrorText(char* buffer, uint32_t size) {
  return errorText(buffer, size, true);
}
int KS_GetNextErrorText(char* buffer, uint32_t size) {
  return errorText(buffer, size, false);
}

// --- crypto -------------------------------------------------------------------

int KS_CryptoCreate(kslibCrypto** out) {
  if (out == nullptr) return KS_E_FAIL;
  *out = nullptr;
  return guarded([&] {
    *out = new kslibCrypto();
    return KS_OK;
  });
}

int KS_CryptoAddRef(kslibCrypto* crypto) {
  crypto->AddRef();
  return KS_OK;
}

int KS_CryptoRelease(kslibCrypto* crypto) {
  if (crypto != nullptr) crypto->Release();
  return KS_OK;
}

int KS_CryptoAddCipherSuite(kslibCrypto* crypto, uint16_t suite) {
  return guarded([&] {
    crypto->m_suites.Add(suite);
    return KS_OK;
  });
}

int KS_CryptoAddTrustedCert(kslibCrypto* crypto, int format, const unsigned char* bytes,
                            uint32_t length) {
  if (bytes == nullptr && length != 0) return KS_E_FAIL;
  return guarded([&] {
    crypto->m_trusted.Append(new kslibCert(format, bytes, length));
    return KS_OK;
  });
}

int KS_CryptoAddTrustedCertFile(kslibCrypto* crypto, int format, const char* path) {
  if (path == nullptr) return KS_E_FAIL;
  return guarded([&] {
    crypto->m_trustedFiles.Append(new kslibCertFile(format, path));
    return KS_OK;
  });
}

int KS_CryptoSetCAFile(kslibCrypto* crypto, int format, const char* path) {
  return guarded([&] {
    crypto->m_nCAFileFormat = format;
    crypto->m_caFile.Assign(path == nullptr ? "" : path);
    return KS_OK;
  });
}

int KS_CryptoSetDHParameters(kslibCrypto* crypto, const unsigned char* prime, uint32_t primeLength,
                             const unsigned char* generator, uint32_t generatorLength) {
  return guarded([&] {
    crypto->m_dhPrime.Assign(prime, prime == nullptr ? 0 : primeLength);
    crypto->m_dhGenerator.Assign(generator, generator == nullptr ? 0 : generatorLength);
    crypto->m_nDHGroup = 0;
    return KS_OK;
  });
}

int KS_CryptoSetDHGroup(kslibCrypto* crypto, uint32_t group) {
  crypto->m_dhPrime.Clear();
  crypto->m_dhGenerator.Clear();
  crypto->m_nDHGroup = group;
  return KS_OK;
}

int KS_CryptoSetDHPrivateKeyBits(kslibCrypto* crypto, uint32_t bits) {
  crypto->m_nDHBits = bits;
  return KS_OK;
}

int KS_CryptoSetMaxCertList(kslibCrypto* crypto, uint32_t value) {
  return KS_CryptoSetDHPrivateKeyBits(crypto, value);
}

int KS_CryptoComplete(kslibCrypto*) {
  return KS_OK;
}

// --- certificate items --------------------------------------------------------

int KS_CertAddRef(kslibCert* cert, int) {
  cert->AddRef();
  return KS_OK;
}

int KS_CertRelease(kslibCert* cert, int) {
  if (cert != nullptr) cert->Release();
  return KS_OK;
}

const unsigned char* KS_CertGetData(kslibCert* cert, int) {
  return cert->m_bytes.GetData();
}
uint32_t KS_CertGetLength(kslibCert* cert, int) {
  return cert->m_bytes.GetLength();
}

// --- identities ---------------------------------------------------------------

namespace {

int createIdentity(kslibCrypto* crypto, kslibIdentity** out, bool server) {
  if (out == nullptr || crypto == nullptr) return KS_E_FAIL;
  *out = nullptr;
  return guarded([&]() -> int {
    kslibIdentity* id = server ? static_cast<kslibIdentity*>(new kslibIdentityServer(crypto))
                               : new kslibIdentityClient(crypto);
    const int rc = id->m_context.Create(server, crypto->m_nDHBits);
    if (rc != KS_OK) {
      id->Release();
      return rc;
    }
    *out = id;
    return KS_OK;
  });
}

}  // namespace

int KS_ClientCreate(kslibCrypto* crypto, kslibIdentity** out) {
  return createIdentity(crypto, out, false);
}
int KS_ServerCreate(kslibCrypto* crypto, kslibIdentity** out) {
  return createIdentity(crypto, out, true);
}

int KS_IdentityAddRef(kslibIdentity* identity) {
  identity->AddRef();
  return KS_OK;
}

int KS_IdentityRelease(kslibIdentity* identity) {
  if (identity != nullptr) identity->Release();
  return KS_OK;
}

int KS_IdentitySetSessionCache(kslibIdentity* identity, uint32_t mode, uint32_t timeout,
                               uint32_t size) {
  identity->m_context.ApplySessionCache(mode, timeout, size);
  return KS_OK;
}

int KS_IdentitySetName(kslibIdentity* identity, const char* name) {
  return guarded([&] { return identity->SetName(name); });
}

int KS_IdentitySetPassword(kslibIdentity* identity, const unsigned char* bytes, int length) {
  return guarded([&] { return identity->SetPassword(bytes, length); });
}

int KS_IdentitySetResumptionLifetime(kslibIdentity* identity, uint32_t seconds) {
  return identity->SetResumptionLifetime(seconds);
}

int KS_ClientInitialize(kslibIdentity* identity) {
  return guarded([&] { return identity->InitializeClient(); });
}

int KS_ServerInitialize(kslibIdentity* identity) {
  return guarded([&] { return identity->InitializeServer(); });
}

int KS_IdentityCreateSession(kslibIdentity* identity, kslibSession** out) {
  if (out == nullptr) return KS_E_FAIL;
  *out = nullptr;
  return guarded([&] { return identity->CreateSession(out); });
}

// --- sessions -----------------------------------------------------------------

int KS_SessionAddRef(kslibSession* session) {
  session->AddRef();
  return KS_OK;
}

int KS_SessionRelease(kslibSession* session) {
  if (session != nullptr) session->Release();
  return KS_OK;
}

int KS_SessionAddMethod(kslibSession* session, const char* name) {
  return session->AddMethod(name);
}

int KS_SessionSetMethodType(kslibSession* session, const char* name, uint8_t type) {
  return session->SetMethodType(name, type);
}

int KS_SessionSetMaxDataSize(kslibSession* session, uint32_t bytes) {
  return session->SetMaxDataSize(bytes);
}

int KS_SessionSetVersionRange(kslibSession* session, uint8_t lowest, uint8_t highest) {
  session->m_framer.m_nLowestVersion = lowest;
  session->m_framer.m_nHighestVersion = highest < 1 ? highest : 1;
  return KS_OK;
}

int KS_SessionGetVersion(kslibSession* session, uint8_t* version) {
  if (!session->m_framer.m_bVersionAgreed || version == nullptr) return KS_E_FAIL;
  *version = session->m_framer.m_nVersion;
  return KS_OK;
}

int KS_SessionSetAuthorityId(kslibSession* session, const unsigned char* bytes, uint32_t length) {
  return guarded([&] {
    session->m_framer.m_authorityId.Assign(bytes, bytes == nullptr ? 0 : length);
    return KS_OK;
  });
}

int KS_SessionSetFastStartCallback(kslibSession* session, KS_FAST_START_CALLBACK function,
                                   void* object) {
  session->m_pfnFastStart = function;
  session->m_pFastStartObject = object;
  return KS_OK;
}

int KS_SessionSetEapIdentifier(kslibSession* session, uint8_t identifier) {
  return session->SetEapIdentifier(identifier);
}

int KS_SessionStart(kslibSession* session) {
  return guarded([&] { return session->Start(); });
}

int KS_SessionProcessInput(kslibSession* session, const unsigned char* packet, uint32_t length) {
  return guarded([&] { return session->ProcessInput(packet, length); });
}

int KS_SessionBuildOutput(kslibSession* session, unsigned char* buffer, uint32_t size,
                          uint32_t* outLength) {
  return guarded([&] { return session->BuildOutput(buffer, size, outLength); });
}

int KS_SessionContinue(kslibSession* session) {
  kslibTlsConnection* c = connectionOf(session);
  if (c == nullptr) return KS_E_FAIL;
  return guarded([&] { return c->Drive(); });
}

int KS_SessionGetState(kslibSession* session, uint32_t* state) {
  if (state != nullptr) *state = session->GetState();
  return KS_OK;
}

int KS_SessionWriteTunnel(kslibSession* session, const unsigned char* data, uint32_t length) {
  if (data == nullptr && length != 0) return KS_E_FAIL;
  return guarded([&] { return session->WriteTunnel(data, length); });
}

int KS_SessionReadTunnel(kslibSession* session, unsigned char* buffer, uint32_t size,
                         uint32_t* outLength) {
  return guarded([&] { return session->ReadTunnel(buffer, size, outLength); });
}

// --- sessions: TLS connection -------------------------------------------------

int KS_SessionSetDHParameters(kslibSession* session, const unsigned char* prime,
                              uint32_t primeLength, const unsigned char* generator,
                              uint32_t generatorLength) {
  return guarded([&] {
    session->m_dhPrime.Assign(prime, prime == nullptr ? 0 : primeLength);
    session->m_dhGenerator.Assign(generator, generator == nullptr ? 0 : generatorLength);
    session->m_nDHGroup = 0;
    if (kslibTlsConnection* c = connectionOf(session))
      c->SetDHParameters(session->m_dhPrime, session->m_dhGenerator);
    return KS_OK;
  });
}

int KS_SessionSetDHGroup(kslibSession* session, uint32_t group) {
  session->m_dhPrime.Clear();
  session->m_dhGenerator.Clear();
  session->m_nDHGroup = group;
  return KS_OK;
}

int KS_SessionSetCertValidator(kslibSession* session, KS_VALIDATOR function, void* arg) {
  session->m_pfnValidator = function;
  session->m_pValidatorArg = arg;
  if (kslibTlsConnection* c = connectionOf(session)) {
    c->m_pfnValidator = function;
    c->m_pValidatorArg = arg;
    c->InstallValidator();
  }
  return KS_OK;
}

int KS_SessionSetChainValidator(kslibSession* session, KS_VALIDATOR function, void* arg) {
  session->m_pfnChainValidator = function;
  session->m_pChainValidatorArg = arg;
  if (kslibTlsConnection* c = connectionOf(session)) {
    c->m_pfnChainValidator = function;
    c->m_pChainValidatorArg = arg;
    c->InstallChainValidator();
  }
  return KS_OK;
}

int KS_SessionSetSignCallback(kslibSession* session, KS_SIGN_CALLBACK function, void* object) {
  session->m_pfnSign = function;
  session->m_pSignObject = object;
  return KS_OK;
}

int KS_SessionGetError(kslibSession* session, uint32_t* code) {
  kslibTlsConnection* c = connectionOf(session);
  if (code != nullptr) *code = c != nullptr ? c->m_nFailure : 0;
  return KS_OK;
}

int KS_SessionGetAlert(kslibSession* session, uint32_t* code) {
  kslibTlsConnection* c = connectionOf(session);
  if (code != nullptr) *code = c != nullptr ? c->m_nAlert : 0;
  return KS_OK;
}

int KS_SessionIsResumed(kslibSession* session, int* flag) {
  kslibTlsConnection* c = connectionOf(session);
  if (c == nullptr || !c->IsEstablished() || flag == nullptr) return KS_E_FAIL;
  *flag = SSL_session_reused(c->m_pSsl) ? 1 : 0;
  return KS_OK;
}

int KS_SessionGetCipherSuite(kslibSession* session, uint16_t* suite) {
  kslibTlsConnection* c = connectionOf(session);
  if (suite != nullptr) *suite = 0;
  if (c == nullptr || !c->IsEstablished() || suite == nullptr) return KS_E_FAIL;
  const SSL_CIPHER* cipher = SSL_get_current_cipher(c->m_pSsl);
  if (cipher == nullptr) return KS_E_FAIL;
  *suite = static_cast<uint16_t>(SSL_CIPHER_get_id(cipher) & 0xFFFF);
  return KS_OK;
}

// --- keying material, EAP-FAST and resumption ---------------------------------
namespace {
bool hasSessionId(const SSL_SESSION* s) {
  unsigned int n = 0;
  SSL_SESSION_get_id(s, &n);
  return n != 0;
}
}  // namespace

int KS_SessionExportKey(kslibSession* session, const char* label, unsigned char* buffer,
                        uint32_t length) {
  kslibTlsConnection* c = connectionOf(session);
  if (c == nullptr) return KS_E_FAIL;
  return kslibExportKey(*c, label, buffer, length);
}

int KS_SessionGenerateKey(kslibSession* session, const char* label, unsigned char* buffer,
                          uint32_t length) {
  return KS_SessionExportKey(session, label, buffer, length);
}

int KS_SessionSetPacKey(kslibSession* session, const unsigned char* bytes, uint32_t length) {
  kslibTlsConnection* c = connectionOf(session);
  if (c == nullptr || c->m_pSsl == nullptr) return KS_E_FAIL;
  SSL_set_pac_key(c->m_pSsl, bytes, static_cast<int>(length));
  return KS_OK;
}

int KS_SessionSetPacOpaque(kslibSession* session, const unsigned char* bytes, uint32_t length) {
  kslibTlsConnection* c = connectionOf(session);
  if (c == nullptr || c->m_pSsl == nullptr) return KS_E_FAIL;
  SSL_set_pac_opaque(c->m_pSsl, bytes, static_cast<int>(length));
  return KS_OK;
}

int KS_SessionFastPrf(kslibSession*, const unsigned char* key, uint32_t keyLength,
                      const char* label, const unsigned char* seed, uint32_t seedLength,
                      unsigned char* buffer, uint32_t length) {
  SSL_fast_t_prf(key, static_cast<int>(keyLength), label, seed, static_cast<int>(seedLength),
                 buffer, static_cast<int>(length));
  return KS_OK;
}

int KS_SessionGetKeyBlockTail(kslibSession* session, unsigned char* buffer, uint32_t length) {
  kslibTlsConnection* c = connectionOf(session);
  if (c == nullptr || c->m_pSsl == nullptr) return KS_E_FAIL;
  SSL_get_key_block_tail(c->m_pSsl, buffer,
                         length > SSL_FAST_KEY_BLOCK_TAIL ? SSL_FAST_KEY_BLOCK_TAIL : length);
  return KS_OK;
}

int KS_SessionSetMasterSecret(kslibSession* session, const unsigned char* serverRandom,
                              const unsigned char* clientRandom, const unsigned char* master) {
  kslibTlsConnection* c = connectionOf(session);
  if (c == nullptr || c->m_pSsl == nullptr) return KS_E_FAIL;
  SSL_install_master_secret(c->m_pSsl, serverRandom, clientRandom, master);
  return KS_OK;
}

int KS_SessionSetPacOpaqueCallback(kslibSession* session, KS_PAC_OPAQUE_CALLBACK function,
                                   void* arg) {
  session->m_pfnPacOpaque = function;
  session->m_pPacOpaqueArg = arg;
  return KS_OK;
}

int KS_SessionSetResumptionLifetime(kslibSession* session, uint32_t seconds) {
  session->m_nResumptionLifetime = seconds;
  if (kslibTlsConnection* c = connectionOf(session)) c->m_nResumptionLifetime = seconds;
  return KS_OK;
}

int KS_SessionCacheForResumption(kslibSession* session) {
  kslibTlsConnection* c = connectionOf(session);
  if (c == nullptr || !c->IsEstablished() || session->IsServer()) return KS_E_FAIL;
  if (SSL_session_reused(c->m_pSsl)) return KS_OK;
  SSL_SESSION* current = SSL_get_session(c->m_pSsl);
  if (current == nullptr || !hasSessionId(current)) return KS_OK;
  kslibTlsContext& context = session->m_identity->m_context;
  SSL_SESSION* held = SSL_get1_session(c->m_pSsl);
  if (context.m_pCachedSession != nullptr) SSL_SESSION_free(context.m_pCachedSession);
  context.m_pCachedSession = held;
  context.m_nCacheTime = static_cast<uint32_t>(time(nullptr));
  return KS_OK;
}

int KS_SessionFlushResumption(kslibSession* session) {
  kslibTlsConnection* c = connectionOf(session);
  if (c == nullptr || c->m_pSsl == nullptr || session->IsServer()) return KS_E_FAIL;
  kslibTlsContext& context = session->m_identity->m_context;
  if (context.m_pCachedSession != nullptr &&
      SSL_get_session(c->m_pSsl) == context.m_pCachedSession) {
    SSL_SESSION_free(context.m_pCachedSession);
    context.m_pCachedSession = nullptr;
    context.m_nCacheTime = 0;
  }
  return KS_OK;
}

int KS_SessionGetResumption(kslibSession* session, kslibResumption** out) {
  if (out == nullptr) return KS_E_FAIL;
  *out = nullptr;
  kslibTlsConnection* c = connectionOf(session);
  if (c == nullptr || c->m_pSsl == nullptr) return KS_E_FAIL;
  SSL_SESSION* current = SSL_get_session(c->m_pSsl);
  if (current == nullptr || !hasSessionId(current)) return KS_OK;
  return guarded([&] {
    *out = new kslibResumption(SSL_get1_session(c->m_pSsl));
    return KS_OK;
  });
}

int KS_SessionSetResumeLookup(kslibSession* session, KS_RESUME_LOOKUP function, void* arg) {
  return session->SetResumeLookup(function, arg);
}

int KS_ResumptionAddRef(kslibResumption* resumption) {
  resumption->AddRef();
  return KS_OK;
}

int KS_ResumptionRelease(kslibResumption* resumption) {
  if (resumption != nullptr) resumption->Release();
  return KS_OK;
}

int KS_ResumptionGetSessionId(kslibResumption* resumption, unsigned char* buffer, uint32_t size,
                              uint32_t* outLength) {
  if (resumption == nullptr || resumption->m_pSession == nullptr || outLength == nullptr)
    return KS_E_FAIL;
  unsigned int n = 0;
  const unsigned char* id = SSL_SESSION_get_id(resumption->m_pSession, &n);
  if (n > SSL_MAX_SSL_SESSION_ID_LENGTH) n = SSL_MAX_SSL_SESSION_ID_LENGTH;
  *outLength = n;
  if (buffer == nullptr || size < n) return KS_E_BUFFER_TOO_SMALL;
  memcpy(buffer, id, n);
  return KS_OK;
}

// --- peer certificate ---------------------------------------------------------

}  // extern "C"

namespace {

// Runs an inspection on the peer certificate of an established connection.
template <class F>
int withPeer(kslibSession* session, uint32_t* outLength, F&& inspect) {
  if (outLength != nullptr) *outLength = 0;
  kslibTlsConnection* c = connectionOf(session);
  if (c == nullptr || !c->IsEstablished() || outLength == nullptr) return KS_E_FAIL;
  X509* peer = SSL_get_peer_certificate(c->m_pSsl);
  if (peer == nullptr) return KS_E_NO_PEER_CERT;
  const int rc = guarded([&] { return inspect(peer); });
  X509_free(peer);
  return rc;
}

}  // namespace

extern "C" {

int KS_SessionGetPeerCert(kslibSession* session, kslibCert** out) {
  if (out == nullptr) return KS_E_FAIL;
  *out = nullptr;
  uint32_t unused = 0;
  return withPeer(session, &unused, [&](X509* x) { return kslibCertCopy(x, out); });
}

int KS_SessionGetPeerSubject(kslibSession* session, char* buffer, uint32_t size,
                             uint32_t* outLength) {
  return withPeer(session, outLength,
                  [&](X509* x) { return kslibCertSubject(x, buffer, size, outLength); });
}

int KS_SessionGetPeerIssuer(kslibSession* session, char* buffer, uint32_t size,
                            uint32_t* outLength) {
  return withPeer(session, outLength,
                  [&](X509* x) { return kslibCertIssuer(x, buffer, size, outLength); });
}

int KS_SessionGetPeerSerial(kslibSession* session, char* buffer, uint32_t size,
                            uint32_t* outLength) {
  return withPeer(session, outLength,
                  [&](X509* x) { return kslibCertSerial(x, buffer, size, outLength); });
}

int KS_SessionGetPeerUpn(kslibSession* session, char* buffer, uint32_t size, uint32_t* outLength) {
  return withPeer(session, outLength,
                  [&](X509* x) { return kslibCertUpn(x, buffer, size, outLength); });
}

int KS_SessionGetPeerDnsName(kslibSession* session, char* buffer, uint32_t size,
                             uint32_t* outLength) {
  return withPeer(session, outLength,
                  [&](X509* x) { return kslibCertDnsName(x, buffer, size, outLength); });
}

int KS_SessionGetPeerTemplateName(kslibSession* session, char* buffer, uint32_t size,
                                  uint32_t* outLength) {
  return withPeer(session, outLength,
                  [&](X509* x) { return kslibCertTemplateName(x, buffer, size, outLength); });
}

int KS_SessionGetPeerThumbprint(kslibSession* session, int digest, unsigned char* buffer,
                                uint32_t size, uint32_t* outLength) {
  return withPeer(session, outLength,
                  [&](X509* x) { return kslibCertThumbprint(x, digest, buffer, size, outLength); });
}

}  // extern "C"

kslibResumption::~kslibResumption() {
  if (m_bOwned && m_pSession != nullptr) SSL_SESSION_free(m_pSession);
}
