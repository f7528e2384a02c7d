// EAP packet header overlays and parsers (RFC 3748 section 4).
#pragma once

#include <cstdint>

#include "dcf/dcfByteOrder.h"
#include "dcf/dcfTypes.h"

class radEapDefs {
 public:
  enum : uint8_t {
    EAP_CODE_REQUEST = 1,
    EAP_CODE_RESPONSE = 2,
    EAP_CODE_SUCCESS = 3,
    EAP_CODE_FAILURE = 4,
  };
  enum : uint8_t {
    EAP_TYPE_IDENTITY = 1,
    EAP_TYPE_NAK = 3,
    EAP_TYPE_MD5 = 4,
    EAP_TYPE_GTC = 6,
    EAP_TYPE_TLS = 13,
    EAP_TYPE_LEAP = 17,
    EAP_TYPE_SIM = 18,
    EAP_TYPE_TTLS = 21,
    EAP_TYPE_AKA = 23,
    EAP_TYPE_PEAP = 25,
    EAP_TYPE_MSCHAPV2 = 26,
    EAP_TYPE_TLV = 33,
    EAP_TYPE_FAST = 43,
  };
  enum : uint32_t { EAP_HEADER_LENGTH = 4, EAP_TYPE_HEADER_LENGTH = 5 };
};

// Overlay on the first four bytes of a packet; constructing it touches nothing.
class radEapHeader : public radEapDefs {
 public:
  radEapHeader() {}
  uint8_t GetCode() const { return m_bytes[0]; }
  void SetCode(uint8_t v) { m_bytes[0] = v; }
  uint8_t GetIdentifier() const { return m_bytes[1]; }
  void SetIdentifier(uint8_t v) { m_bytes[1] = v; }
  uint16_t GetLength() const { return dcfBigEndian16::Get(m_bytes + 2); }
  void SetLength(uint16_t v) { dcfBigEndian16::Set(m_bytes + 2, v); }

  static radEapHeader* Over(byte* p) { return reinterpret_cast<radEapHeader*>(p); }
  static const radEapHeader* Over(const byte* p) {
    return reinterpret_cast<const radEapHeader*>(p);
  }

 protected:
  byte m_bytes[4];
};

class radEapTypeHeader : public radEapHeader {
 public:
  radEapTypeHeader() {}
  uint8_t GetType() const { return m_type; }
  void SetType(uint8_t v) { m_type = v; }

  static radEapTypeHeader* Over(byte* p) { return reinterpret_cast<radEapTypeHeader*>(p); }
  static const radEapTypeHeader* Over(const byte* p) {
    return reinterpret_cast<const radEapTypeHeader*>(p);
  }

 private:
  byte m_type;
};

static_assert(sizeof(radEapHeader) == 4, "EAP header overlay is four bytes");
static_assert(sizeof(radEapTypeHeader) == 5, "EAP type header overlay is five bytes");

// True when at least four bytes are given and the Length field does not claim more.
bool eapParseHeader(const byte* packet, uint32_t length, uint8_t* code, uint8_t* identifier,
                    uint16_t* eapLength);

// Requests and Responses yield their Type and the data after it; other codes
// yield type 0 and the data after the four-byte header.
bool eapParsePacket(const byte* packet, uint32_t length, uint8_t* code, uint8_t* identifier,
                    uint16_t* eapLength, uint8_t* type, const byte** data, uint32_t* dataLength);
