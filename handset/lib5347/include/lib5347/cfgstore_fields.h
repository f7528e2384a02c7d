// Typed access to the fields of a settings record (C++ only). A record is the
// group's bytes; a field is a descriptor (its record, offset, size and kind),
// read and written through the bounded byte reader/writer, never through a
// host struct. The descriptors in settings.h, profiles.h and status.h are the
// one definition of every layout: the validation rules, the store and the
// programs all name these fields.
//
//   MiscSettings m;  getMiscSettings(&m);
//   int lang = l5347::get(m, l5347::misc::language);
//   l5347::set(m, l5347::misc::greeting, "Hello");
//   l5347::set(m, l5347::usb::gateway(2), addr);  // element 2 of an array
//
// A field names its record type, so a field of one group does not compile
// against a copy of another.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "hs/bytes.h"
#include "lib5347/cfgstore.h"

namespace l5347 {

// How a field's bytes are read: integers little-endian, an address as its
// four network-order bytes, a text NUL-terminated within its size.
enum class FieldKind : uint8_t { U8, U16, I32, F32, Addr, Text };

constexpr size_t widthOf(FieldKind k) {
  return k == FieldKind::U8 ? 1 : k == FieldKind::U16 ? 2 : k == FieldKind::Text ? 0 : 4;
}

// Records that are not groups of the store have numbers from 100 on.
enum RecordId : int { kNetworkFileRecord = 100, kMfgInfoRecord = 101, kMfgVarRecord = 102 };

// What any field says about itself: its record (the store's group type, or a
// RecordId), where it lies, how many bytes it covers and how it is read.
struct FieldDesc {
  int group;
  size_t offset;
  size_t size;
  FieldKind kind;
};

// Ties a record type to its group; each record's header specializes it with
// L5347_RECORD.
template <class Rec>
struct RecordTraits;

#define L5347_RECORD(Rec, groupId)                     \
  template <>                                          \
  struct RecordTraits<Rec> {                           \
    static constexpr int group = groupId;              \
    static constexpr size_t size = sizeof(Rec::bytes); \
  }

// Where an element outside an array lies: past every record, so that reading
// it gives 0 or "" and writing it fails.
constexpr size_t kNowhere = SIZE_MAX / 2;

template <class Rec, FieldKind K>
struct Field {
  size_t offset;
  size_t size = widthOf(K);
  static constexpr FieldKind kind = K;
  constexpr FieldDesc desc() const { return {RecordTraits<Rec>::group, offset, size, K}; }
};

// count fields of one kind, stride bytes apart (the five gateways, a field of
// each of the 32 service entries). Element i is a Field.
template <class Rec, FieldKind K>
struct FieldArray {
  size_t first;
  size_t count;
  size_t stride;
  size_t size = widthOf(K);
  static constexpr FieldKind kind = K;
  constexpr Field<Rec, K> operator()(int i) const {
    return i >= 0 && static_cast<size_t>(i) < count
               ? Field<Rec, K>{first + stride * static_cast<size_t>(i), size}
               : Field<Rec, K>{kNowhere, size};
  }
  constexpr FieldDesc desc() const { return (*this)(0).desc(); }
};

template <class Rec>
using U8Field = Field<Rec, FieldKind::U8>;
template <class Rec>
using U16Field = Field<Rec, FieldKind::U16>;
template <class Rec>
using I32Field = Field<Rec, FieldKind::I32>;
template <class Rec>
using F32Field = Field<Rec, FieldKind::F32>;
// An IPv4 address: four bytes in network order (first octet first).
template <class Rec>
using AddrField = Field<Rec, FieldKind::Addr>;
// A NUL-terminated text within size bytes.
template <class Rec>
using TextField = Field<Rec, FieldKind::Text>;

template <class Rec>
using U16Array = FieldArray<Rec, FieldKind::U16>;
template <class Rec>
using I32Array = FieldArray<Rec, FieldKind::I32>;
template <class Rec>
using AddrArray = FieldArray<Rec, FieldKind::Addr>;
template <class Rec>
using TextArray = FieldArray<Rec, FieldKind::Text>;

// The value a field of kind K reads as, and what its setter takes. An address
// reads as its four bytes in a host word taken little-endian, which is how the
// network-order bytes compare with in_addr.s_addr on the device.
template <class T, class Arg = T>
struct ValueIs {
  using type = T;
  using arg = Arg;
};
template <FieldKind K>
struct FieldValue : ValueIs<int32_t> {};
template <>
struct FieldValue<FieldKind::U8> : ValueIs<uint8_t> {};
template <>
struct FieldValue<FieldKind::U16> : ValueIs<uint16_t> {};
template <>
struct FieldValue<FieldKind::F32> : ValueIs<float> {};
template <>
struct FieldValue<FieldKind::Addr> : ValueIs<uint32_t> {};
template <>
struct FieldValue<FieldKind::Text> : ValueIs<std::string, std::string_view> {};

template <FieldKind K>
typename FieldValue<K>::type readField(const hs::ByteReader& r, size_t offset, size_t size) {
  if constexpr (K == FieldKind::U8) {
    return r.u8At(offset);
  } else if constexpr (K == FieldKind::U16) {
    return r.u16leAt(offset);
  } else if constexpr (K == FieldKind::I32) {
    return r.i32leAt(offset);
  } else if constexpr (K == FieldKind::F32) {
    uint32_t u = r.u32leAt(offset);
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  } else if constexpr (K == FieldKind::Addr) {
    return r.u32leAt(offset);
  } else {
    return r.fixedStringAt(offset, size);
  }
}

// A text keeps at most size - 1 characters and the rest of the field is NULs.
template <FieldKind K>
bool writeField(hs::ByteWriter& w, size_t offset, size_t size, typename FieldValue<K>::arg v) {
  if constexpr (K == FieldKind::U8) {
    return w.u8At(offset, v);
  } else if constexpr (K == FieldKind::U16) {
    return w.u16leAt(offset, v);
  } else if constexpr (K == FieldKind::I32) {
    return w.u32leAt(offset, static_cast<uint32_t>(v));
  } else if constexpr (K == FieldKind::F32) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return w.u32leAt(offset, u);
  } else if constexpr (K == FieldKind::Addr) {
    return w.u32leAt(offset, v);
  } else {
    return w.fixedStringAt(offset, v, size);
  }
}

// A record's bytes where they lie (the store, a caller's buffer) rather than
// in a copy; the record's size comes from its type.
template <class Rec>
class RecordSpan {
 public:
  explicit RecordSpan(uint8_t* data) : data_(data) {}
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_;
};
template <class Rec>
class RecordView {
 public:
  explicit RecordView(const uint8_t* data) : data_(data) {}
  RecordView(RecordSpan<Rec> s) : data_(s.data()) {}  // NOLINT: a span is also a view
  const uint8_t* data() const { return data_; }

 private:
  const uint8_t* data_;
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
hs::ByteReader reader(RecordView<Rec> v) {
  return hs::ByteReader(v.data(), RecordTraits<Rec>::size);
}
template <class Rec>
hs::ByteReader reader(RecordSpan<Rec> s) {
  return hs::ByteReader(s.data(), RecordTraits<Rec>::size);
}
template <class Rec>
hs::ByteWriter writer(RecordSpan<Rec> s) {
  return hs::ByteWriter(s.data(), RecordTraits<Rec>::size);
}

template <class Rec, FieldKind K>
typename FieldValue<K>::type get(const Rec& r, Field<Rec, K> f) {
  return readField<K>(reader(r), f.offset, f.size);
}
template <class Rec, FieldKind K>
typename FieldValue<K>::type get(RecordView<Rec> r, Field<Rec, K> f) {
  return readField<K>(reader(r), f.offset, f.size);
}
template <class Rec, FieldKind K>
typename FieldValue<K>::type get(RecordSpan<Rec> r, Field<Rec, K> f) {
  return readField<K>(reader(r), f.offset, f.size);
}

template <class Rec, FieldKind K>
bool set(Rec& r, Field<Rec, K> f, typename FieldValue<K>::arg v) {
  hs::ByteWriter w = writer(r);
  return writeField<K>(w, f.offset, f.size, v);
}
template <class Rec, FieldKind K>
bool set(RecordSpan<Rec> r, Field<Rec, K> f, typename FieldValue<K>::arg v) {
  hs::ByteWriter w = writer(r);
  return writeField<K>(w, f.offset, f.size, v);
}

// A text that may fill its whole field (a pre-shared key of 64 hexadecimal
// digits in 64 bytes): NUL-padded when shorter, unterminated when full. A
// field read stops at the field's end, so it reads back whole.
template <class Rec>
bool setFilling(Rec& r, Field<Rec, FieldKind::Text> f, std::string_view v) {
  hs::ByteWriter w = writer(r);
  if (!w.fixedStringAt(f.offset, "", f.size)) return false;
  return w.bytesAt(f.offset, v.data(), v.size() < f.size ? v.size() : f.size);
}

namespace cfgstore {
// Group Rec (entry `index` of a profile group) inside the attached store.
template <class Rec>
RecordSpan<Rec> inStore(uint8_t* store, int index = 0) {
  static_assert(RecordTraits<Rec>::group < kNetworkFileRecord, "a group of the store");
  return RecordSpan<Rec>(store + blockOf(RecordTraits<Rec>::group, index).offset);
}
}  // namespace cfgstore

}  // namespace l5347
#endif
