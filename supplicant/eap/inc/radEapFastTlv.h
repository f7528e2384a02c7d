// EAP-FAST TLVs (RFC 4851 section 4.2, RFC 5422 section 4.2): a reader with one slot per type
// 0 to 12, used alike for the outer TLVs, a PAC TLV's contents and PAC-Info's contents, and a
// writer of nested TLVs. The reader keeps views into the caller's bytes.
#pragma once

#include <cstdint>

#include "dcf/dcfPrimitiveArray.h"
#include "dcf/dcfTypes.h"

class radEapFastDefs {
 public:
  enum : uint16_t {
    kTlvMandatory = 0x8000,
    kTlvReserved = 0x4000,
    kTlvTypeMask = 0x3FFF,
  };
  enum : uint16_t {
    kPacKey = 1,
    kPacOpaque = 2,
    kResult = 3,  // PAC-Lifetime inside PAC-Info
    kPacLifetime = 3,
    kAuthorityId = 4,
    kIdentityId = 5,
    kAuthorityIdInfo = 7,
    kPacAcknowledgement = 8,
    kEapPayload = 9,  // PAC-Info inside a PAC TLV
    kPacInfo = 9,
    kIntermediateResult = 10,
    kPac = 11,
    kCryptoBinding = 12,
    kSlots = 13,
  };
  enum : uint16_t { kStatusSuccess = 1, kStatusFailure = 2 };
  enum : uint32_t { kCryptoBindingSize = 60 };
};

struct radByteView {
  const byte* data = nullptr;
  uint32_t length = 0;
  bool Empty() const { return length == 0; }
};

class radEapFastTlvParser : public radEapFastDefs {
 public:
  radEapFastTlvParser() { Clear(); }

  // False when a TLV header or value runs past the end; the TLVs before it are kept.
  bool Parse(const byte* data, uint32_t length);
  bool ParseValue(const radEapFastTlvParser& outer, uint16_t type) {
    const radByteView v = outer.Value(type);
    return Parse(v.data, v.length);
  }

  radByteView Whole(uint16_t type) const { return type < kSlots ? m_whole[type] : radByteView(); }
  radByteView Value(uint16_t type) const { return type < kSlots ? m_value[type] : radByteView(); }
  bool Has(uint16_t type) const { return !Whole(type).Empty(); }
  bool GetU16(uint16_t type, uint16_t* out) const;
  bool GetU32(uint16_t type, uint32_t* out) const;
  bool IsMandatory(uint16_t type) const { return type < kSlots && m_mandatory[type]; }
  void MarkUnderstood(uint16_t type) {
    if (type < kSlots) m_understood[type] = true;
  }
  bool HasUnknownMandatory() const;

 private:
  void Clear();

  radByteView m_whole[kSlots];
  radByteView m_value[kSlots];
  bool m_mandatory[kSlots];
  bool m_understood[kSlots];
};

// Writes TLVs into a zeroing buffer (they carry PAC-Keys and MACs); Begin opens a TLV whose
// length End fills in, so TLVs nest.
class radEapFastTlvFormatter : public radEapFastDefs {
 public:
  radEapFastTlvFormatter() : m_nOpen(-1) { m_data.Reserve(256); }

  void Reset() {
    m_data.Clear();
    m_nOpen = -1;
  }
  void Begin(uint16_t flagsAndType);
  void Append(const byte* bytes, uint32_t length) {
    if (length > 0) m_data.Append(bytes, length);
  }
  void End();
  // A whole TLV of a 16-bit status (Result, Intermediate-Result).
  void AddU16(uint16_t flagsAndType, uint16_t value);

  const byte* GetData() const { return m_data.GetData(); }
  uint32_t GetLength() const { return m_data.GetLength(); }
  bool IsEmpty() const { return m_data.GetLength() == 0; }

 private:
  dcfSecurePrimitiveArray m_data;
  int32_t m_nOpen;
};
