// An ordered list of allowed EAP types and the list's one-byte flag (set on the lists of the
// tunnels whose inner GTC may answer the first challenge with the stored password).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "dcf/dcfPrimitiveArray.h"

class kestraneTypeList {
 public:
  kestraneTypeList() : m_flag(0) {}

  void Assign(std::initializer_list<int> types) {
    m_types.Clear();
    for (int t : types) m_types.Add(t);
  }
  void Assign(const int* types, uint32_t count) { m_types.Assign(types, count); }
  void Add(int type) { m_types.Add(type); }
  void Clear() { m_types.Clear(); }

  uint32_t GetLength() const { return m_types.GetLength(); }
  int GetAt(uint32_t index) const { return m_types[index]; }
  bool Contains(int type) const { return m_types.Contains(type); }

  byte GetFlag() const { return m_flag; }
  // The address the method factory reads the flag through.
  const byte* GetFlagPointer() const { return &m_flag; }
  void SetFlag(byte flag) { m_flag = flag; }

 private:
  dcfPrimitiveArray<int> m_types;
  byte m_flag;
};
