// Builder of outgoing EAP packets (RFC 3748): a 5-byte header {code, identifier, length, type}
// and the type data. Its bytes may carry a password (GTC), so they are zeroed when dropped.
#pragma once

#include <cstdint>

#include "dcf/dcfPrimitiveArray.h"
#include "radEapHeader.h"

// One received EAP packet, parsed (RFC 3748): Requests and Responses carry their type and type
// data, other codes the data after the 4-byte header.
struct kestraneEapParsed {
  uint8_t code = 0;
  uint8_t identifier = 0;
  uint8_t type = 0;
  uint16_t length = 0;
  const byte* data = nullptr;
  uint32_t dataLength = 0;
  // False when the packet is shorter than its header or its length field says.
  bool Parse(const byte* packet, uint32_t size) {
    return eapParsePacket(packet, size, &code, &identifier, &length, &type, &data, &dataLength);
  }
};

class kestraneEapPacket : public radEapDefs {
 public:
  kestraneEapPacket() { m_data.Reserve(256); }

  // Replaces the content with the 5-byte header; the length is written by SetLength.
  void PutHeader(uint8_t code, uint8_t identifier, uint8_t type);
  void Append(const byte* bytes, uint32_t length) { m_data.Append(bytes, length); }
  // The text without its terminator; null appends nothing.
  void AppendString(const char* text);
  void AppendByte(uint8_t value) { m_data.AppendByte(value); }
  // Writes the current size into bytes 2 and 3, big-endian.
  void SetLength();
  void Clear() { m_data.Clear(); }

  const byte* GetData() const { return m_data.GetData(); }
  uint32_t GetSize() const { return m_data.GetLength(); }

 private:
  dcfSecurePrimitiveArray m_data;
};
