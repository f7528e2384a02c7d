#include "radEapFastTlv.h"

#include "dcf/dcfByteOrder.h"
#include "hs/bytes.h"

void radEapFastTlvParser::Clear() {
  for (uint32_t i = 0; i < kSlots; ++i) {
    m_whole[i] = radByteView();
    m_value[i] = radByteView();
    m_mandatory[i] = false;
    m_understood[i] = false;
  }
}

bool radEapFastTlvParser::Parse(const byte* data, uint32_t length) {
  Clear();
  if (data == nullptr) return length == 0;
  hs::ByteReader in(data, length);
  while (in.remaining() > 0) {
    const byte* start = in.current();
    const uint16_t flagsAndType = in.u16be();
    hs::ByteReader value = in.u16bePrefixed();
    if (!in.ok()) return false;
    const uint16_t type = flagsAndType & kTlvTypeMask;
    if (type >= kSlots) continue;
    m_whole[type].data = start;
    m_whole[type].length = static_cast<uint32_t>(value.size() + 4);
    m_value[type].data = value.data();
    m_value[type].length = static_cast<uint32_t>(value.size());
    m_mandatory[type] = (flagsAndType & kTlvMandatory) != 0;
  }
  return true;
}

bool radEapFastTlvParser::GetU16(uint16_t type, uint16_t* out) const {
  const radByteView v = Value(type);
  hs::ByteReader in(v.data, v.length);
  const uint16_t value = in.u16be();
  if (!in.ok()) return false;
  if (out != nullptr) *out = value;
  return true;
}

bool radEapFastTlvParser::GetU32(uint16_t type, uint32_t* out) const {
  const radByteView v = Value(type);
  hs::ByteReader in(v.data, v.length);
  const uint32_t value = in.u32be();
  if (!in.ok()) return false;
  if (out != nullptr) *out = value;
  return true;
}

bool radEapFastTlvParser::HasUnknownMandatory() const {
  for (uint32_t i = 0; i < kSlots; ++i) {
    if (!m_whole[i].Empty() && m_mandatory[i] && !m_understood[i]) return true;
  }
  return false;
}

void radEapFastTlvFormatter::Begin(uint16_t flagsAndType) {
  byte header[4];
  dcfBigEndian16::Set(header, flagsAndType);
  // The open TLV's length field remembers the enclosing one until End.
  dcfBigEndian16::Set(header + 2, static_cast<uint16_t>(m_nOpen + 1));
  const int32_t at = static_cast<int32_t>(m_data.GetLength());
  m_data.Append(header, 4);
  m_nOpen = at;
}

void radEapFastTlvFormatter::End() {
  if (m_nOpen < 0) return;
  byte* header = m_data.GetData() + m_nOpen;
  const int32_t enclosing = static_cast<int32_t>(dcfBigEndian16::Get(header + 2)) - 1;
  const uint32_t length = m_data.GetLength() - static_cast<uint32_t>(m_nOpen) - 4;
  dcfBigEndian16::Set(header + 2, static_cast<uint16_t>(length));
  m_nOpen = enclosing;
}

void radEapFastTlvFormatter::AddU16(uint16_t flagsAndType, uint16_t value) {
  byte v[2];
  dcfBigEndian16::Set(v, value);
  Begin(flagsAndType);
  Append(v, 2);
  End();
}
