// Configuration objects and the TLS connection of the TLS layer, over the
// supplicant's own TLS engine.
#pragma once

#include <cstdint>

#include "collections/dcfList.h"
#include "dcf/dcfObject.h"
#include "dcf/dcfPrimitiveArray.h"
#include "kslibImp.h"
#include "strings/dcfDumbString.h"
#include "tlsengine/ssl.h"

class kslibSession;

// A certificate given as bytes: a trusted CA of a crypto object, or a peer
// certificate handed out (always DER then).
class kslibCert : public dcfRefCount, public dcfListNode<kslibCert> {
 public:
  kslibCert(int format, const unsigned char* bytes, uint32_t length)
      : m_nFormat(format), m_bytes(bytes, length) {}
  int m_nFormat;
  dcfPrimitiveArray<byte> m_bytes;
};

class kslibCertFile : public dcfRefCount, public dcfListNode<kslibCertFile> {
 public:
  kslibCertFile(int format, const char* path) : m_nFormat(format), m_path(path) {}
  int m_nFormat;
  dcfDumbStringImp<char> m_path;
};

class kslibCrypto : public dcfRefCount {
 public:
  kslibCrypto() : m_nCAFileFormat(0), m_nDHGroup(0), m_nDHBits(0) {}
  ~kslibCrypto() override;

  int32_t m_nCAFileFormat;
  dcfDumbStringImp<char> m_caFile;
  dcfPrimitiveArray<unsigned short> m_suites;
  dcfList<kslibCert> m_trusted;
  dcfList<kslibCertFile> m_trustedFiles;
  dcfPrimitiveArray<byte> m_dhPrime;
  dcfPrimitiveArray<byte> m_dhGenerator;
  uint32_t m_nDHGroup;
  uint32_t m_nDHBits;
};

// One TLS role's engine context with what the layer keeps beside it.
class kslibTlsContext {
 public:
  kslibTlsContext() = default;
  ~kslibTlsContext();
  kslibTlsContext(const kslibTlsContext&) = delete;
  kslibTlsContext& operator=(const kslibTlsContext&) = delete;

  int Create(bool server, uint32_t dhBits);
  void ApplySessionCache(uint32_t mode, uint32_t timeout, uint32_t size);
  void SetDH(DH* dh);  // takes ownership

  SSL_CTX* m_pCtx = nullptr;
  uint8_t m_bServer = 0;
  DH* m_pDH = nullptr;
  uint32_t m_nDHBits = 0;
  uint32_t m_nCacheMode = 0;
  uint32_t m_nSessionTimeout = 0;
  uint32_t m_nCacheSize = 0;
  SSL_SESSION* m_pCachedSession = nullptr;
  uint32_t m_nCacheTime = 0;
  KS_PRIVATE_KEY_CALLBACK m_pfnPrivateKey = nullptr;
  void* m_pPrivateKeyArg = nullptr;
  // The context's private key is the placeholder the private-key callback's
  // hook installed, not a key that was loaded.
  bool m_bPlaceholderKey = false;
  dcfSecurePrimitiveArray m_keyPassword;
};

class kslibIdentity : public dcfRefCount {
 public:
  explicit kslibIdentity(kslibCrypto* crypto);
  ~kslibIdentity() override;

  virtual int SetResumptionLifetime(uint32_t seconds);
  virtual int SetName(const char* name);
  virtual int Reserved1();
  virtual int SetPassword(const unsigned char* bytes, int length);
  virtual int Reserved2();
  virtual int InitializeClient();
  virtual int InitializeServer();
  virtual int CreateSession(kslibSession** out) = 0;

  bool IsServer() const { return m_context.m_bServer != 0; }
  // The procedure behind both initialisations.
  int Initialize();

  dcfComPtr<kslibCrypto> m_crypto;
  kslibTlsContext m_context;
};

class kslibIdentityClient : public kslibIdentity {
 public:
  explicit kslibIdentityClient(kslibCrypto* crypto) : kslibIdentity(crypto) {}
  ~kslibIdentityClient() override;
  int SetResumptionLifetime(uint32_t seconds) override;
  int SetName(const char* name) override;
  int SetPassword(const unsigned char* bytes, int length) override;
  int InitializeClient() override;
  int CreateSession(kslibSession** out) override;

  dcfDumbStringImp<char> m_name;
  dcfSecurePrimitiveArray m_password;
  uint32_t m_nResumptionLifetime = 0;
};

class kslibIdentityServer : public kslibIdentity {
 public:
  explicit kslibIdentityServer(kslibCrypto* crypto) : kslibIdentity(crypto) {}
  int InitializeServer() override;
  int CreateSession(kslibSession** out) override;
};

class kslibResumption : public dcfRefCount {
 public:
  explicit kslibResumption(SSL_SESSION* session)
      : m_pSession(session), m_bOwned(session != nullptr) {}
  ~kslibResumption() override;
  SSL_SESSION* m_pSession;
  bool m_bOwned;
};

// Where the connection hands what it sends and what it decrypted.
class kslibTlsSessionObserver {
 public:
  virtual void Transmit(const byte* data, uint32_t length) = 0;
  virtual void Receive(const byte* data, uint32_t length) = 0;

 protected:
  ~kslibTlsSessionObserver() = default;
};

class kslibTlsConnection {
 public:
  enum State : uint32_t {
    STATE_NONE = 0,
    STATE_HANDSHAKE = 1,
    STATE_ESTABLISHED = 2,
    STATE_FAILED = 3
  };
  enum { KEY_MATERIAL = 112 };

  kslibTlsConnection(kslibTlsContext* context, kslibSession* owner);
  ~kslibTlsConnection();
  kslibTlsConnection(const kslibTlsConnection&) = delete;
  kslibTlsConnection& operator=(const kslibTlsConnection&) = delete;

  int Create();
  int Drive();
  int Feed(const byte* data, uint32_t length);
  void Flush();
  int Write(const byte* data, uint32_t length);
  void SetDHParameters(const dcfPrimitiveArrayBase<byte>& prime,
                       const dcfPrimitiveArrayBase<byte>& generator);
  void SetEapFast(bool on);
  bool IsEstablished() const { return m_nState == STATE_ESTABLISHED; }

  const byte* MasterSecret() const { return m_keyMaterial; }
  const byte* ServerRandom() const { return m_keyMaterial + 48; }
  const byte* ClientRandom() const { return m_keyMaterial + 80; }

  uint32_t m_nState = STATE_NONE;
  SSL* m_pSsl = nullptr;
  uint8_t m_bServer = 0;
  BIO* m_pNetwork = nullptr;
  byte m_keyMaterial[KEY_MATERIAL] = {};
  uint32_t m_nResumptionLifetime = 0;
  KS_VALIDATOR m_pfnValidator = nullptr;
  void* m_pValidatorArg = nullptr;
  KS_PAC_OPAQUE_CALLBACK m_pfnPacOpaque = nullptr;
  void* m_pPacOpaqueArg = nullptr;
  KS_VALIDATOR m_pfnChainValidator = nullptr;
  void* m_pChainValidatorArg = nullptr;
  kslibSession* m_pOwner;
  KS_SIGN_CALLBACK m_pfnSign = nullptr;
  void* m_pSignObject = nullptr;
  kslibTlsContext* m_pContext;
  kslibTlsSessionObserver* m_pObserver = nullptr;
  DH* m_pDH = nullptr;
  int m_nLastErrorKind = 0;
  uint32_t m_nFailure = 0;
  uint32_t m_nAlert = 0;

  static kslibTlsConnection* FromSsl(const SSL* ssl);
  // Keeps the first fatal alert of the connection.
  void NoteAlert(bool sentByServerSide, int description);
  // Install the validators on the live connection.
  void InstallValidator();
  void InstallChainValidator();

 private:
  void Reset();
  int MapSslError(int ret);
  bool CaptureKeys();
};

// The engine's info callback (fatal alerts) and server session lookup.
void kslibAlertCapture(const SSL* ssl, int where, int ret);
SSL_SESSION* kslibSessionLookup(SSL* ssl, unsigned char* id, int length, int* copy);
// The TLS library's failure code for an error-queue entry (and the
// connection's verification result for the verification reasons).
uint32_t kslibFailureCode(unsigned long error, long verifyResult);
// The failure code that follows a verification result.
uint32_t kslibVerifyFailureCode(long verifyResult);
// The cipher-list text for the suites, export suites left out for servers.
void kslibCipherList(const dcfPrimitiveArrayBase<unsigned short>& suites, bool server,
                     dcfDumbStringImp<char>* out);
