// Drives one EAP conversation over one method at a time: answers Notifications, Naks unwanted
// types with the next allowed one, creates the method for an accepted type through the client
// context, and turns the method's results into one verdict.
#pragma once

#include <cstdint>

#include "dcf/dcfObject.h"
#include "kestraneClientInfo.h"
#include "kestraneEapClient.h"
#include "kestraneTypeList.h"
#include "radEapHeader.h"
#include "strings/dcfDumbString.h"

class kestraneEapClientSequencer : public radEapDefs {
 public:
  enum State : uint32_t { kIdle = 0, kRunning = 1, kSucceeded = 2, kDone = 3 };

  kestraneEapClientSequencer(const kestraneTypeList* allowedTypes, kestraneClientInfo* context);
  virtual ~kestraneEapClientSequencer() {}

  uint32_t ProcessRequest(const byte* packet, uint32_t length, byte* buffer, uint32_t capacity,
                          uint32_t* outLength);
  uint32_t GetStatus();
  uint32_t CheckMethodResult();
  uint32_t GetAuthResult();
  const char* GetName() const { return m_names.CStr(); }
  bool GetSessionKeys(byte* buffer);
  bool MethodTakesResult();
  uint32_t Fail(uint32_t status);

  uint32_t GetState() const { return m_nState; }
  uint8_t GetCurrentType() const { return m_currentType; }
  // The running method, for the owner's Finish, Abandon, GetCipherSuite and restart question.
  kestraneEapClient* GetMethod() const { return m_method.Get(); }

 protected:
  // The context's factory with the allowed list's flag byte; tunnels give their own.
  virtual kestraneEapClient* CreateMethod(uint8_t eapType);

 private:
  uint32_t Answer(uint8_t type, uint8_t identifier, const byte* data, uint32_t dataLength,
                  byte* buffer, uint32_t capacity, uint32_t* outLength);
  void DropMethod();

  uint32_t m_nState;
  uint32_t m_nAuthResult;
  const kestraneTypeList* m_pAllowedTypes;
  kestraneClientInfo* m_pContext;
  uint32_t m_nNakIndex;
  uint8_t m_currentType;
  dcfDumbString m_names;
  dcfAutoPtr<kestraneEapClient> m_method;
};
