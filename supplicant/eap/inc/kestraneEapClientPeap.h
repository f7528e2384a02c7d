// EAP type 25, versions 0 and 1: the TLS tunnel of EAP-TLS, then an inner EAP conversation run by
// a sequencer of its own, the server's result (an inner Success or Failure in version 0, a Result
// TLV in version 1), and the resumed session that skips the inner phase.
#pragma once

#include <cstdint>

#include "dcf/dcfObject.h"
#include "dcf/dcfPrimitiveArray.h"
#include "kestraneEapClientSequencer.h"
#include "kestraneEapClientTls.h"
#include "radDiameterFormatter.h"
#include "strings/dcfDumbString.h"

class radEapPeapTlvDefs {
 public:
  enum : uint16_t { kTlvMandatory = 0x8000, kTlvTypeMask = 0x3FFF, kTlvResult = 3 };
  enum : uint16_t { kResultSuccess = 1, kResultFailure = 2 };
};

class kestranePeapAuthClient : public radRadiusDefs {
 public:
  kestranePeapAuthClient(kestraneClientAuthContext* context, uint32_t prefix)
      : m_pContext(context), m_bFinished(false), m_nPrefix(prefix) {}
  virtual ~kestranePeapAuthClient() {}
  virtual uint32_t GetStatus() { return m_bFinished ? 0 : (0x4000u | m_nPrefix); }
  virtual uint32_t GetResult() { return m_bFinished ? 0x1000u : (0x4000u | m_nPrefix); }
  virtual uint32_t Process(const byte* packet, uint32_t length) = 0;
  virtual const char* GetName() = 0;
  dcfSecurePrimitiveArray& Response() { return m_response; }

 protected:
  kestraneClientAuthContext* m_pContext;
  bool m_bFinished;
  uint32_t m_nPrefix;
  dcfSecurePrimitiveArray m_response;
};

class kestranePeapAuthClientEap : public kestranePeapAuthClient, public kestraneEapClientSequencer {
 public:
  kestranePeapAuthClientEap(kestraneClientInfo* context, const kestraneTypeList* allowed)
      : kestranePeapAuthClient(context, kEapPrefixSequencer),
        kestraneEapClientSequencer(allowed, context) {}
  uint32_t GetStatus() override { return kestraneEapClientSequencer::GetStatus(); }
  uint32_t GetResult() override { return kestraneEapClientSequencer::GetAuthResult(); }
  const char* GetName() override { return kestraneEapClientSequencer::GetName(); }
  uint32_t Process(const byte* packet, uint32_t length) override;
};

class kestranePeapAuthClientResumed : public kestranePeapAuthClient {
 public:
  explicit kestranePeapAuthClientResumed(kestraneClientAuthContext* context)
      : kestranePeapAuthClient(context, 0) {
    m_bFinished = true;
  }
  const char* GetName() override { return "Resumed Session"; }
  uint32_t Process(const byte*, uint32_t) override { return 0x8000u; }
};

class kestraneEapClientPeap : public radEapDefs,
                              public radEapPeapTlvDefs,
                              public kestraneEapClientTls {
 public:
  enum Phase : uint32_t { kUnused = 0, kInner = 1, kSucceeded = 2, kFailed = 3 };

  explicit kestraneEapClientPeap(kestraneClientInfo* owner);
  ~kestraneEapClientPeap() override;

  uint32_t Start() override { return StartSession(25, false); }
  uint32_t Process(const byte* packet, uint32_t length) override;
  uint32_t GetStatus() override;
  uint32_t GetResult() override;
  const char* GetName() override;

  uint32_t GetPhase() const { return m_nPhase; }
  int32_t GetVersion() const { return m_nVersion; }

 private:
  enum Outcome { kNone, kSuccess, kFailure };
  uint32_t StartInner();
  kestranePeapAuthClient* MakeEapClient();
  uint32_t HandleInner(const byte* data, uint32_t length, Outcome* outcome, bool* resultTlv);
  uint32_t Answer(Outcome outcome, bool resultTlv);

  kestraneClientInfo* m_pPeapOwner;
  dcfAutoPtr<kestranePeapAuthClient> m_inner;
  dcfDumbString m_name;
  uint32_t m_nPhase;
  uint8_t m_lastInnerIdentifier;
  int32_t m_nVersion;
  uint8_t m_bResumedPending;
  uint8_t m_bFellBack;
};
