#include "kestraneEapPacket.h"

#include <cstring>

void kestraneEapPacket::PutHeader(uint8_t code, uint8_t identifier, uint8_t type) {
  const byte header[5] = {code, identifier, 0, 0, type};
  m_data.Assign(header, sizeof header);
}

void kestraneEapPacket::AppendString(const char* text) {
  if (text == nullptr) return;
  m_data.Append(reinterpret_cast<const byte*>(text), static_cast<uint32_t>(strlen(text)));
}

void kestraneEapPacket::SetLength() {
  if (m_data.GetLength() < 4) return;
  dcfBigEndian16::Set(m_data.GetData() + 2, static_cast<uint16_t>(m_data.GetLength()));
}
