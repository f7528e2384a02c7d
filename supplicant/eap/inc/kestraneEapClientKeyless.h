// The shared frame of the methods that answer with one packet a request and yield no keys
// (MD5-Challenge and GTC).
#pragma once

#include "kestraneEapClient.h"

class kestraneEapClientKeyless : public kestraneEapClientBase {
 public:
  using kestraneEapClientBase::kestraneEapClientBase;

  uint32_t Start() override { return 0; }
  bool GetSessionKeys(byte*) override { return false; }
  uint32_t GetResponse(byte* buffer, uint32_t capacity, uint32_t* length) override {
    return CopyResponse(m_response, buffer, capacity, length);
  }
  bool DerivesKeys() override { return false; }

 protected:
  kestraneEapPacket m_response;
};
