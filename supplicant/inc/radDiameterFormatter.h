// Writer of Diameter attribute-value pairs (RFC 6733 section 4.1 layout), as
// EAP-TTLS carries its inner authentication in them.
#pragma once

#include <cstdint>
#include <cstring>

#include "dcf/dcfAssert.h"
#include "dcf/dcfByteOrder.h"
#include "dcf/dcfException.h"
#include "dcf/dcfPrimitiveArray.h"

// Constants shared by the RADIUS and Diameter code.
class radRadiusDefs {
 public:
  enum : uint32_t {
    AVP_FLAG_VENDOR = 0x80000000u,
    AVP_FLAG_MANDATORY = 0x40000000u,
    AVP_LENGTH_MASK = 0x00FFFFFFu,
  };
  enum : uint32_t {
    AVP_USER_NAME = 1,
    AVP_USER_PASSWORD = 2,
    AVP_CHAP_PASSWORD = 3,
    AVP_CHAP_CHALLENGE = 60,
    AVP_EAP_MESSAGE = 79,
  };
};

class radDiameterFormatter : public radRadiusDefs {
 public:
  radDiameterFormatter() : m_nLength(0) {}
  ~radDiameterFormatter() {}

  // The flags word carries the flags in its top byte; the AVP length is added
  // into its low 24 bits here.
  void AddAvp(uint32_t nAVPCode, uint32_t nFlags, uint32_t nAVPVendorID, const byte* pData,
              uint32_t nLength) {
    uint32_t header = 8;
    if ((nFlags & AVP_FLAG_VENDOR) != 0) {
      header = 12;
    } else {
      if (!(nAVPVendorID == 0))
        dcfAssertionFailed(dcfAssertPlain, "inc/radDiameterFormatter", __LINE__,
                           "nAVPVendorID == 0");
      ;
    }
    if (nLength > AVP_LENGTH_MASK - header) {
      dcfRaise(dcfRangeException, "Diameter AVP data too long");
    }
    const uint32_t padded = (nLength + 3u) & ~3u;
    MakeRoom(padded + header);
    byte* p = m_buffer.GetData() + m_nLength;
    dcfBigEndian32::Set(p, nAVPCode);
    dcfBigEndian32::Set(p + 4, nFlags + nLength + header);
    if (header == 12) dcfBigEndian32::Set(p + 8, nAVPVendorID);
    if (nLength > 0) memcpy(p + header, pData, nLength);
    m_nLength += header + nLength;
    m_nLength = (m_nLength + 3u) & ~3u;
  }

  void AddAvpString(uint32_t nAVPCode, uint32_t nFlags, uint32_t nAVPVendorID,
                    const char* pszText) {
    const uint32_t n = pszText == nullptr ? 0 : static_cast<uint32_t>(strlen(pszText));
    AddAvp(nAVPCode, nFlags, nAVPVendorID, reinterpret_cast<const byte*>(pszText), n);
  }

  const byte* GetData() const { return m_buffer.GetData(); }
  uint32_t GetLength() const { return m_nLength; }
  // Capacity of the buffer (zero-filled beyond the length written).
  uint32_t GetCapacity() const { return m_buffer.GetLength(); }

 private:
  void MakeRoom(uint32_t nNeeded) {
    const uint32_t size = m_buffer.GetLength();
    if (size >= m_nLength + nNeeded) return;
    uint32_t grown = size > 512u ? size : 512u;
    while (grown < m_nLength + nNeeded) grown *= 2;
    m_buffer.SetLengthFill(grown, 0);
  }

  uint32_t m_nLength;
  // Passwords and challenge responses pass through it.
  dcfSecurePrimitiveArray m_buffer;
};
