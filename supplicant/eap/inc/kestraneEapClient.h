// The EAP method interface and the base every method derives from.
#pragma once

#include <cstdint>

#include "dcf/dcfTypes.h"
#include "kestraneEapPacket.h"
#include "kestraneEapStatus.h"

class kestraneClientAuthContext;

class kestraneEapClient {
 public:
  virtual ~kestraneEapClient() {}

  // Prepares for the first request; 0 or a failure status.
  virtual uint32_t Start() = 0;
  virtual uint32_t GetStatus() = 0;
  virtual uint32_t GetResult() = 0;
  virtual const char* GetName() = 0;
  // Writes the master session key material into a 64-byte buffer.
  virtual bool GetSessionKeys(byte* buffer) = 0;
  virtual bool ExportKeyingMaterial(const char* label, byte* out, uint32_t length) = 0;
  virtual bool GetCipherSuite(uint16_t* suite) = 0;
  virtual void Finish(bool success) = 0;
  virtual void Abandon() = 0;
  // Consumes one EAP packet; 0 when a response is ready or nothing is wrong yet.
  virtual uint32_t Process(const byte* packet, uint32_t length) = 0;
  // Copies out the response Process built.
  virtual uint32_t GetResponse(byte* buffer, uint32_t capacity, uint32_t* length) = 0;
  // The method wants Response, Success and Failure packets too.
  virtual bool TakesNonRequests() = 0;
  virtual bool DerivesKeys() = 0;
  // The EAP type of the tunnel running this method (0 outside a tunnel).
  virtual void SetTunnelType(uint32_t type) = 0;
  virtual bool RestartAfterFailure() = 0;
};

class kestraneEapClientBase : public kestraneEapClient {
 public:
  kestraneEapClientBase(kestraneClientAuthContext* credentials, uint32_t prefix)
      : m_pCredentials(credentials), m_nPrefix(prefix), m_bDone(false), m_nTunnelType(0) {}

  uint32_t GetStatus() override { return m_bDone ? 0 : MakeStatus(kEapNotFinished); }
  uint32_t GetResult() override { return m_bDone ? kEapSuccess : MakeStatus(kEapNotFinished); }
  bool ExportKeyingMaterial(const char*, byte*, uint32_t) override { return false; }
  bool GetCipherSuite(uint16_t*) override { return false; }
  void Finish(bool) override {}
  void Abandon() override {}
  bool TakesNonRequests() override { return false; }
  bool DerivesKeys() override { return true; }
  void SetTunnelType(uint32_t type) override { m_nTunnelType = type; }
  bool RestartAfterFailure() override { return false; }

  // The status with this method's prefix when it carries none.
  uint32_t MakeStatus(uint32_t status) const { return kestraneEapWithPrefix(status, m_nPrefix); }
  void SetMethodDone(bool flag) { m_bDone = flag; }
  bool IsMethodDone() const { return m_bDone; }

 protected:
  // The common GetResponse: the whole packet or, when it does not fit, nothing and 0x7000.
  uint32_t CopyResponse(const kestraneEapPacket& packet, byte* buffer, uint32_t capacity,
                        uint32_t* length) const;

  kestraneClientAuthContext* m_pCredentials;
  uint32_t m_nPrefix;
  bool m_bDone;
  uint32_t m_nTunnelType;
};
