// EAP-TLS framing (RFC 5216 section 3) shared by EAP-TLS, EAP-TTLS, PEAP and
// EAP-FAST, and the session that carries one such conversation.
#pragma once

#include <cstdint>
#include <memory>

#include "dcf/dcfObject.h"
#include "dcf/dcfPrimitiveArray.h"
#include "kslibTls_OSSL.h"
#include "radEapHeader.h"

class kslibEapTlsFramer {
 public:
  enum : uint8_t { FLAG_L = 0x80, FLAG_M = 0x40, FLAG_S = 0x20, VERSION_MASK = 0x03 };
  // Results of Receive.
  enum { RX_REFUSED = 0, RX_COMPLETE = 1, RX_FRAGMENT = 2, RX_START = 3, RX_EMPTY = 4 };

  // typeData: the bytes after the Type byte. On 1, 2 and 3, data points at the
  // TLS bytes (or the Start's payload) of this packet.
  int Receive(const byte* typeData, uint32_t length, const byte** data, uint32_t* dataLength);
  int NextFragment(uint8_t code, uint8_t identifier, byte* buffer, uint32_t size,
                   uint32_t* outLength);
  int BuildFlagsOnly(uint8_t code, uint8_t identifier, uint8_t flags, byte* buffer, uint32_t size,
                     uint32_t* outLength) const;
  static int BuildNak(uint8_t identifier, uint8_t proposed, byte* buffer, uint32_t size,
                      uint32_t* outLength);
  bool IsVersioned() const {
    return m_nType == radEapDefs::EAP_TYPE_PEAP || m_nType == radEapDefs::EAP_TYPE_FAST;
  }
  uint8_t m_bServer = 0;
  uint8_t m_nType = 0;
  dcfPrimitiveArray<byte> m_output;
  uint32_t m_nSendOffset = 0;
  uint32_t m_nRemaining = 0;
  uint8_t m_nVersion = 0;
  uint8_t m_nLowestVersion = 0;
  uint8_t m_nHighestVersion = 1;
  uint8_t m_nInnerIdentifier = 0;
  uint8_t m_bInnerStarted = 0;
  uint8_t m_bVersionAgreed = 0;
  uint8_t m_bTunnelInUse = 0;
  dcfPrimitiveArray<byte> m_authorityId;
};

class kslibSession : public dcfRefCount, public kslibTlsSessionObserver {
 public:
  enum Mode : uint32_t {
    IOMODE_NEGOTIATE = 0,
    IOMODE_RECEIVE = 1,
    IOMODE_TRANSMIT_FIRST = 2,
    IOMODE_TRANSMIT = 3,
    IOMODE_DONE = 4,
  };
  enum {
    METHOD_COUNT = 5,
    METHOD_TLS = 0,
    METHOD_TTLS = 1,
    METHOD_NONE = 2,
    METHOD_PEAP = 3,
    METHOD_FAST = 4
  };
  static constexpr uint32_t kDefaultMaxDataSize = 0x1000000;

  kslibSession(bool server, kslibIdentity* identity);
  ~kslibSession() override;

  virtual int Reserved();
  virtual int SetMaxDataSize(uint32_t bytes);
  virtual int SetResumeLookup(KS_RESUME_LOOKUP function, void* arg);
  virtual int SetEapIdentifier(uint8_t identifier);
  virtual int ProcessInput(const byte* packet, uint32_t length) = 0;
  virtual int BuildOutput(byte* buffer, uint32_t size, uint32_t* outLength) = 0;
  void Transmit(const byte* data, uint32_t length) override;
  void Receive(const byte* data, uint32_t length) override;

  int AddMethod(const char* name);
  int SetMethodType(const char* name, uint8_t type);
  int Start();
  uint32_t GetState() const;
  int WriteTunnel(const byte* data, uint32_t length);
  int ReadTunnel(byte* buffer, uint32_t size, uint32_t* outLength);
  bool IsServer() const { return m_bServer != 0; }
  uint8_t ChosenType() const;

  uint32_t m_bServer;
  uint32_t m_nMaxDataSize = kDefaultMaxDataSize;
  struct Method {
    uint8_t type;
    uint8_t offered;
  } m_methods[METHOD_COUNT];
  uint32_t m_offered[METHOD_COUNT] = {};
  uint32_t m_nOffered = 0;
  dcfComPtr<kslibIdentity> m_identity;
  uint32_t m_nNextProposal = 0;
  int32_t m_nChosen = -1;
  uint32_t m_nMode = IOMODE_NEGOTIATE;
  uint8_t m_bHandshakeComplete = 0;
  uint8_t m_bTunnelReady = 0;
  uint8_t m_nIdentifier = 0;
  std::unique_ptr<kslibTlsConnection> m_connection;
  uint32_t m_nReceived = 0;
  kslibEapTlsFramer m_framer;
  dcfSecurePrimitiveArray m_inbound;
  uint32_t m_nResumptionLifetime = 0;
  KS_VALIDATOR m_pfnValidator = nullptr;
  void* m_pValidatorArg = nullptr;
  KS_VALIDATOR m_pfnChainValidator = nullptr;
  void* m_pChainValidatorArg = nullptr;
  KS_PAC_OPAQUE_CALLBACK m_pfnPacOpaque = nullptr;
  void* m_pPacOpaqueArg = nullptr;
  KS_FAST_START_CALLBACK m_pfnFastStart = nullptr;
  void* m_pFastStartObject = nullptr;
  KS_RESUME_LOOKUP m_pfnLookup = nullptr;
  void* m_pLookupArg = nullptr;
  KS_SIGN_CALLBACK m_pfnSign = nullptr;
  void* m_pSignObject = nullptr;
  dcfPrimitiveArray<byte> m_dhPrime;
  dcfPrimitiveArray<byte> m_dhGenerator;
  uint32_t m_nDHGroup = 0;

 protected:
  void ChooseMethod(int32_t index);
  void CompleteStep();
  void MovePending();
  int ProcessTlsData(int result, const byte* data, uint32_t dataLength);
  int BuildAck(uint8_t code, byte* buffer, uint32_t size, uint32_t* outLength);
  bool SizeCheck(uint32_t dataLength);
};

class kslibSessionClient : public kslibSession {
 public:
  explicit kslibSessionClient(kslibIdentity* identity) : kslibSession(false, identity) {}
  int SetResumeLookup(KS_RESUME_LOOKUP function, void* arg) override;
  int SetEapIdentifier(uint8_t identifier) override;
  int ProcessInput(const byte* packet, uint32_t length) override;
  int BuildOutput(byte* buffer, uint32_t size, uint32_t* outLength) override;
};

class kslibSessionServer : public kslibSession {
 public:
  explicit kslibSessionServer(kslibIdentity* identity) : kslibSession(true, identity) {}
  int ProcessInput(const byte* packet, uint32_t length) override;
  int BuildOutput(byte* buffer, uint32_t size, uint32_t* outLength) override;
};

// Ready-made inner authentications of EAP-TTLS that write their attributes
// straight into a session's tunnel.
class kslibEmbeddedAuth {
 public:
  virtual ~kslibEmbeddedAuth() = default;
  virtual int Run(kslibSession* session) = 0;
};

class kslibAuthPap : public kslibEmbeddedAuth {
 public:
  int Run(kslibSession* session) override;
};

class kslibAuthChap : public kslibEmbeddedAuth {
 public:
  int Run(kslibSession* session) override;
};
