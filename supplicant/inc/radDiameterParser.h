// Reader of Diameter attribute-value pairs (RFC 6733 section 4.1 layout) over a caller's bytes,
// as EAP-TTLS carries them; the counterpart of radDiameterFormatter.
#pragma once

#include <cstdint>

#include "dcf/dcfAssert.h"
#include "hs/bytes.h"
#include "radDiameterFormatter.h"

class radDiameterParser : public radRadiusDefs {
 public:
  radDiameterParser(const byte* pData, uint32_t nLength)
      : m_pData(pData),
        m_nLength(pData == nullptr ? 0 : nLength),
        m_nNext(0),
        m_pAVP(nullptr),
        m_nCode(0),
        m_nFlags(0),
        m_nAvpLength(0),
        m_nVendor(0),
        m_nHeader(0) {}

  // Steps to the next AVP; false when what is left is not a whole AVP.
  bool Next() {
    if (m_nNext > m_nLength) return false;
    hs::ByteReader in(m_pData + m_nNext, m_nLength - m_nNext);
    const uint32_t code = in.u32be();
    const uint32_t flags = in.u32be();
    if (!in.ok()) return false;
    const uint32_t length = flags & AVP_LENGTH_MASK;
    const uint32_t header = (flags & AVP_FLAG_VENDOR) != 0 ? 12u : 8u;
    if (length < header || length > in.size()) return false;
    const uint32_t vendor = header == 12 ? in.u32be() : 0;
    if (!in.ok()) return false;
    m_pAVP = m_pData + m_nNext;
    m_nCode = code;
    m_nFlags = flags;
    m_nAvpLength = length;
    m_nVendor = vendor;
    m_nHeader = header;
    // The padding of the last AVP may be left out.
    const uint32_t padded = (length + 3u) & ~3u;
    const uint32_t left = m_nLength - m_nNext;
    m_nNext += padded < left ? padded : left;
    return true;
  }
  bool AtEnd() const { return m_nNext >= m_nLength; }

  uint32_t GetCode() const {
    Check(__LINE__);
    return m_nCode;
  }
  // The whole flags-and-length word.
  uint32_t GetFlags() const {
    Check(__LINE__);
    return m_nFlags;
  }
  uint32_t GetVendor() const {
    Check(__LINE__);
    return m_nVendor;
  }
  const byte* GetData() const {
    Check(__LINE__);
    return m_pAVP + m_nHeader;
  }
  uint32_t GetDataLength() const {
    Check(__LINE__);
    return m_nAvpLength - m_nHeader;
  }
  bool IsMandatory() const { return (GetFlags() & AVP_FLAG_MANDATORY) != 0; }
  // The first 4 data octets, big-endian.
  bool GetInteger(uint32_t* value) const {
    hs::ByteReader in(GetData(), GetDataLength());
    const uint32_t v = in.u32be();
    if (!in.ok()) return false;
    if (value != nullptr) *value = v;
    return true;
  }

 private:
  void Check(int line) const {
    if (m_pAVP == nullptr)
      dcfAssertionFailed(dcfAssertPlain, "inc/radDiameterParser.h", line, "m_pAVP != NULL");
  }

  const byte* m_pData;
  uint32_t m_nLength;
  uint32_t m_nNext;
  const byte* m_pAVP;
  uint32_t m_nCode;
  uint32_t m_nFlags;
  uint32_t m_nAvpLength;
  uint32_t m_nVendor;
  uint32_t m_nHeader;
};
