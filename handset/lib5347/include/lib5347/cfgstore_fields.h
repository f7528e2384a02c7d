// Typed access to the fields of a settings record (C++ only). A record is the
// group's bytes; a field is its offset (and size) in the record, read and
// written through the bounded byte reader/writer, never through a host struct.
//
//   MiscSettings m;  getMiscSettings(&m);
//   int lang = l5347::get(m, l5347::misc::language);
//   l5347::set(m, l5347::misc::greeting, "Hello");
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "hs/bytes.h"

namespace l5347 {

struct U8Field {
  size_t offset;
};
struct U16Field {
  size_t offset;
};
struct I32Field {
  size_t offset;
};
struct F32Field {
  size_t offset;
};
// An IPv4 address: four bytes in network order (first octet first).
struct AddrField {
  size_t offset;
};
// A NUL-terminated text within size bytes.
struct TextField {
  size_t offset;
  size_t size;
};

template <class Rec>
hs::ByteReader reader(const Rec& r) {
  return hs::ByteReader(r.bytes, sizeof r.bytes);
}
template <class Rec>
hs::ByteWriter writer(Rec& r) {
  return hs::ByteWriter(r.bytes, sizeof r.bytes);
}

template <class Rec>
uint8_t get(const Rec& r, U8Field f) {
  return reader(r).u8At(f.offset);
}
template <class Rec>
uint16_t get(const Rec& r, U16Field f) {
  return reader(r).u16leAt(f.offset);
}
template <class Rec>
int32_t get(const Rec& r, I32Field f) {
  return reader(r).i32leAt(f.offset);
}
template <class Rec>
float get(const Rec& r, F32Field f) {
  uint32_t u = reader(r).u32leAt(f.offset);
  float v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}
// The address as its four bytes in a host word read little-endian, which is
// how the network-order bytes compare with in_addr.s_addr on the device.
template <class Rec>
uint32_t get(const Rec& r, AddrField f) {
  return reader(r).u32leAt(f.offset);
}
template <class Rec>
std::string get(const Rec& r, TextField f) {
  return reader(r).fixedStringAt(f.offset, f.size);
}

template <class Rec>
bool set(Rec& r, U8Field f, uint8_t v) {
  return writer(r).u8At(f.offset, v);
}
template <class Rec>
bool set(Rec& r, U16Field f, uint16_t v) {
  return writer(r).u16leAt(f.offset, v);
}
template <class Rec>
bool set(Rec& r, I32Field f, int32_t v) {
  return writer(r).u32leAt(f.offset, static_cast<uint32_t>(v));
}
template <class Rec>
bool set(Rec& r, F32Field f, float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return writer(r).u32leAt(f.offset, u);
}
template <class Rec>
bool set(Rec& r, AddrField f, uint32_t v) {
  return writer(r).u32leAt(f.offset, v);
}
// Keeps at most size - 1 characters and fills the rest of the field with NULs.
template <class Rec>
bool set(Rec& r, TextField f, std::string_view text) {
  return writer(r).fixedStringAt(f.offset, text, f.size);
}

}  // namespace l5347
#endif
