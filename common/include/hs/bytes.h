// Bounded byte reader and writer: every record that crosses a process, the
// kernel or flash is read and written through these, at explicit offsets and
// sizes, never by copying a host struct (the device is 32-bit, the host is not).
//
// Both are fail-sticky: a read or write past the end sets the failed state,
// returns zero values and moves nothing; check ok() once after a sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hs {

// A length field in front of a body: its width and byte order. TLS and the
// other network formats are big-endian; the system's own records little.
enum class LengthPrefix { u8, u16le, u16be, u24be, u32le, u32be };

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit ByteReader(const std::vector<uint8_t>& v) : ByteReader(v.data(), v.size()) {}
  explicit ByteReader(std::string_view s) : ByteReader(s.data(), s.size()) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
  const uint8_t* data() const { return data_; }
  const uint8_t* current() const { return data_ + pos_; }

  // Moves to an absolute offset (fails past the end).
  bool seek(size_t offset);
  bool skip(size_t n);

  uint8_t u8();
  uint16_t u16le();
  uint32_t u32le();
  uint64_t u64le();
  int16_t i16le() { return static_cast<int16_t>(u16le()); }
  int32_t i32le() { return static_cast<int32_t>(u32le()); }
  uint16_t u16be();
  uint32_t u24be();
  uint32_t u32be();
  uint64_t u64be();

  // Copies n bytes out; fails without copying when fewer remain.
  bool bytes(void* out, size_t n);
  std::vector<uint8_t> bytes(size_t n);
  // A view of the next n bytes (empty and failed when fewer remain).
  std::string_view view(size_t n);
  // A fixed-size text field: the bytes up to the first NUL, at most n; always
  // consumes n bytes.
  std::string fixedString(size_t n);

  // A child reader over the next n bytes, which this reader moves past. When
  // fewer remain, both fail.
  ByteReader sub(size_t n);
  // A child reader over a body preceded by its length: reads the length,
  // then moves past the body. A length or body past the end fails both.
  ByteReader prefixed(LengthPrefix prefix);
  ByteReader u8Prefixed() { return prefixed(LengthPrefix::u8); }
  ByteReader u16bePrefixed() { return prefixed(LengthPrefix::u16be); }
  ByteReader u24bePrefixed() { return prefixed(LengthPrefix::u24be); }
  ByteReader u16lePrefixed() { return prefixed(LengthPrefix::u16le); }

  // Random access that does not move the position.
  bool has(size_t offset, size_t n) const { return offset <= size_ && n <= size_ - offset; }
  uint8_t u8At(size_t offset) const;
  uint16_t u16leAt(size_t offset) const;
  uint32_t u32leAt(size_t offset) const;
  int32_t i32leAt(size_t offset) const { return static_cast<int32_t>(u32leAt(offset)); }
  std::string fixedStringAt(size_t offset, size_t n) const;

 private:
  bool need(size_t n);
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

class PrefixedWriter;

// Writes into a caller's fixed buffer (a shared record, a datagram buffer) or
// into a growing vector.
class ByteWriter {
 public:
  // Growing: appends to an internal vector without bound.
  ByteWriter() : growing_(true) {}
  // Fixed: writes into [data, data+size); never past it.
  ByteWriter(void* data, size_t size)
      : fixed_(static_cast<uint8_t*>(data)), size_(size), growing_(false) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t size() const { return growing_ ? buf_.size() : size_; }
  bool seek(size_t offset);
  // Writes n zero bytes.
  bool zeros(size_t n);

  bool u8(uint8_t v);
  bool u16le(uint16_t v);
  bool u32le(uint32_t v);
  bool u64le(uint64_t v);
  bool i32le(int32_t v) { return u32le(static_cast<uint32_t>(v)); }
  bool u16be(uint16_t v);
  bool u24be(uint32_t v);
  bool u32be(uint32_t v);
  bool u64be(uint64_t v);
  bool bytes(const void* src, size_t n);
  bool bytes(std::string_view s) { return bytes(s.data(), s.size()); }
  bool bytes(const std::vector<uint8_t>& v) { return bytes(v.data(), v.size()); }
  // A fixed-size text field: at most n-1 bytes of text, NUL-padded to n.
  bool fixedString(std::string_view s, size_t n);

  // Random access that does not move the position.
  bool u8At(size_t offset, uint8_t v);
  bool u16leAt(size_t offset, uint16_t v);
  bool u32leAt(size_t offset, uint32_t v);
  bool bytesAt(size_t offset, const void* src, size_t n);
  bool fixedStringAt(size_t offset, std::string_view s, size_t n);

  // A child whose bytes land here behind their length once it is closed
  // (see PrefixedWriter).
  PrefixedWriter prefixed(LengthPrefix prefix);
  PrefixedWriter u8Prefixed();
  PrefixedWriter u16bePrefixed();
  PrefixedWriter u24bePrefixed();
  PrefixedWriter u16lePrefixed();

  // The growing writer's bytes (empty for a fixed writer).
  const std::vector<uint8_t>& buffer() const { return buf_; }
  std::vector<uint8_t> take() { return std::move(buf_); }
  uint8_t* data() { return growing_ ? buf_.data() : fixed_; }

 private:
  friend class PrefixedWriter;
  uint8_t* reserveAt(size_t offset, size_t n);
  uint8_t* reserve(size_t n);
  std::vector<uint8_t> buf_;
  uint8_t* fixed_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool growing_;
  bool ok_ = true;
};

// A growing child writer of a length-prefixed body. close() (or the
// destructor) writes the body's length and then the body into the parent;
// a body too long for its prefix, or a failed child, fails the parent.
// Children nest: a child's own children close into it.
class PrefixedWriter : public ByteWriter {
 public:
  PrefixedWriter(ByteWriter& parent, LengthPrefix prefix) : parent_(&parent), prefix_(prefix) {}
  PrefixedWriter(const PrefixedWriter&) = delete;
  PrefixedWriter& operator=(const PrefixedWriter&) = delete;
  ~PrefixedWriter() { close(); }
  // Writes into the parent once; later calls do nothing. The parent's ok().
  bool close();

 private:
  ByteWriter* parent_;
  LengthPrefix prefix_;
};

inline PrefixedWriter ByteWriter::prefixed(LengthPrefix prefix) {
  return {*this, prefix};
}
inline PrefixedWriter ByteWriter::u8Prefixed() {
  return prefixed(LengthPrefix::u8);
}
inline PrefixedWriter ByteWriter::u16bePrefixed() {
  return prefixed(LengthPrefix::u16be);
}
inline PrefixedWriter ByteWriter::u24bePrefixed() {
  return prefixed(LengthPrefix::u24be);
}
inline PrefixedWriter ByteWriter::u16lePrefixed() {
  return prefixed(LengthPrefix::u16le);
}

// Plain little-endian helpers for code that already checked its bounds.
inline uint16_t loadU16le(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t loadU32le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t loadU16be(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t loadU32be(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void storeU16le(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeU32le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void storeU16be(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void storeU32be(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace hs
