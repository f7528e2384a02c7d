#include "hs/bytes.h"

#include <cstring>

namespace hs {

bool ByteReader::need(size_t n) {
  if (!ok_ || n > size_ - pos_) {
    ok_ = false;
    return false;
  }
  return true;
}

bool ByteReader::seek(size_t offset) {
  if (!ok_ || offset > size_) return ok_ = false;
  pos_ = offset;
  return true;
}

bool ByteReader::skip(size_t n) {
  if (!need(n)) return false;
  pos_ += n;
  return true;
}

uint8_t ByteReader::u8() {
  if (!need(1)) return 0;
  return data_[pos_++];
}

uint16_t ByteReader::u16le() {
  if (!need(2)) return 0;
  uint16_t v = loadU16le(data_ + pos_);
  pos_ += 2;
  return v;
}

uint32_t ByteReader::u32le() {
  if (!need(4)) return 0;
  uint32_t v = loadU32le(data_ + pos_);
  pos_ += 4;
  return v;
}

uint64_t ByteReader::u64le() {
  if (!need(8)) return 0;
  uint64_t lo = loadU32le(data_ + pos_), hi = loadU32le(data_ + pos_ + 4);
  pos_ += 8;
  return lo | (hi << 32);
}

uint16_t ByteReader::u16be() {
  if (!need(2)) return 0;
  uint16_t v = loadU16be(data_ + pos_);
  pos_ += 2;
  return v;
}

uint32_t ByteReader::u24be() {
  if (!need(3)) return 0;
  const uint8_t* p = data_ + pos_;
  pos_ += 3;
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

uint32_t ByteReader::u32be() {
  if (!need(4)) return 0;
  uint32_t v = loadU32be(data_ + pos_);
  pos_ += 4;
  return v;
}

uint64_t ByteReader::u64be() {
  if (!need(8)) return 0;
  uint64_t hi = loadU32be(data_ + pos_), lo = loadU32be(data_ + pos_ + 4);
  pos_ += 8;
  return (hi << 32) | lo;
}

bool ByteReader::bytes(void* out, size_t n) {
  if (!need(n)) return false;
  if (n) std::memcpy(out, data_ + pos_, n);
  pos_ += n;
  return true;
}

std::vector<uint8_t> ByteReader::bytes(size_t n) {
  if (!need(n)) return {};
  std::vector<uint8_t> v(data_ + pos_, data_ + pos_ + n);
  pos_ += n;
  return v;
}

std::string_view ByteReader::view(size_t n) {
  if (!need(n)) return {};
  std::string_view v(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return v;
}

std::string ByteReader::fixedString(size_t n) {
  if (!need(n)) return {};
  std::string s = fixedStringAt(pos_, n);
  pos_ += n;
  return s;
}

ByteReader ByteReader::sub(size_t n) {
  if (!need(n)) {
    ByteReader failed;
    failed.ok_ = false;
    return failed;
  }
  ByteReader child(data_ + pos_, n);
  pos_ += n;
  return child;
}

ByteReader ByteReader::prefixed(LengthPrefix prefix) {
  size_t n = 0;
  switch (prefix) {
    case LengthPrefix::u8:
      n = u8();
      break;
    case LengthPrefix::u16le:
      n = u16le();
      break;
    case LengthPrefix::u16be:
      n = u16be();
      break;
    case LengthPrefix::u24be:
      n = u24be();
      break;
    case LengthPrefix::u32le:
      n = u32le();
      break;
    case LengthPrefix::u32be:
      n = u32be();
      break;
  }
  return sub(n);
}

uint8_t ByteReader::u8At(size_t offset) const {
  return has(offset, 1) ? data_[offset] : 0;
}

uint16_t ByteReader::u16leAt(size_t offset) const {
  return has(offset, 2) ? loadU16le(data_ + offset) : 0;
}

uint32_t ByteReader::u32leAt(size_t offset) const {
  return has(offset, 4) ? loadU32le(data_ + offset) : 0;
}

std::string ByteReader::fixedStringAt(size_t offset, size_t n) const {
  if (!has(offset, n)) return {};
  const char* p = reinterpret_cast<const char*>(data_ + offset);
  const void* nul = std::memchr(p, 0, n);
  return std::string(p, nul ? static_cast<const char*>(nul) - p : n);
}

uint8_t* ByteWriter::reserveAt(size_t offset, size_t n) {
  if (!ok_) return nullptr;
  if (growing_) {
    if (offset > buf_.max_size() - n) {
      ok_ = false;
      return nullptr;
    }
    if (buf_.size() < offset + n) buf_.resize(offset + n, 0);
    return buf_.data() + offset;
  }
  if (offset > size_ || n > size_ - offset) {
    ok_ = false;
    return nullptr;
  }
  return fixed_ + offset;
}

uint8_t* ByteWriter::reserve(size_t n) {
  uint8_t* p = reserveAt(pos_, n);
  if (p) pos_ += n;
  return p;
}

bool ByteWriter::seek(size_t offset) {
  if (!ok_) return false;
  if (!growing_ && offset > size_) return ok_ = false;
  if (growing_ && buf_.size() < offset) buf_.resize(offset, 0);
  pos_ = offset;
  return true;
}

bool ByteWriter::zeros(size_t n) {
  uint8_t* p = reserve(n);
  if (p && n) std::memset(p, 0, n);
  return p != nullptr;
}

bool ByteWriter::u8(uint8_t v) {
  uint8_t* p = reserve(1);
  if (p) *p = v;
  return p != nullptr;
}

bool ByteWriter::u16le(uint16_t v) {
  uint8_t* p = reserve(2);
  if (p) storeU16le(p, v);
  return p != nullptr;
}

bool ByteWriter::u32le(uint32_t v) {
  uint8_t* p = reserve(4);
  if (p) storeU32le(p, v);
  return p != nullptr;
}

bool ByteWriter::u64le(uint64_t v) {
  uint8_t* p = reserve(8);
  if (p) {
    storeU32le(p, static_cast<uint32_t>(v));
    storeU32le(p + 4, static_cast<uint32_t>(v >> 32));
  }
  return p != nullptr;
}

bool ByteWriter::u16be(uint16_t v) {
  uint8_t* p = reserve(2);
  if (p) storeU16be(p, v);
  return p != nullptr;
}

bool ByteWriter::u24be(uint32_t v) {
  uint8_t* p = reserve(3);
  if (p) {
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
  }
  return p != nullptr;
}

bool ByteWriter::u32be(uint32_t v) {
  uint8_t* p = reserve(4);
  if (p) storeU32be(p, v);
  return p != nullptr;
}

bool ByteWriter::u64be(uint64_t v) {
  uint8_t* p = reserve(8);
  if (p) {
    storeU32be(p, static_cast<uint32_t>(v >> 32));
    storeU32be(p + 4, static_cast<uint32_t>(v));
  }
  return p != nullptr;
}

bool ByteWriter::bytes(const void* src, size_t n) {
  uint8_t* p = reserve(n);
  if (p && n) std::memcpy(p, src, n);
  return p != nullptr;
}

bool ByteWriter::fixedString(std::string_view s, size_t n) {
  size_t at = pos_;
  if (!fixedStringAt(at, s, n)) return false;
  pos_ = at + n;
  return true;
}

bool ByteWriter::u8At(size_t offset, uint8_t v) {
  uint8_t* p = reserveAt(offset, 1);
  if (p) *p = v;
  return p != nullptr;
}

bool ByteWriter::u16leAt(size_t offset, uint16_t v) {
  uint8_t* p = reserveAt(offset, 2);
  if (p) storeU16le(p, v);
  return p != nullptr;
}

bool ByteWriter::u32leAt(size_t offset, uint32_t v) {
  uint8_t* p = reserveAt(offset, 4);
  if (p) storeU32le(p, v);
  return p != nullptr;
}

bool ByteWriter::bytesAt(size_t offset, const void* src, size_t n) {
  uint8_t* p = reserveAt(offset, n);
  if (p && n) std::memcpy(p, src, n);
  return p != nullptr;
}

bool ByteWriter::fixedStringAt(size_t offset, std::string_view s, size_t n) {
  if (n == 0) return true;
  uint8_t* p = reserveAt(offset, n);
  if (!p) return false;
  size_t len = s.size() < n - 1 ? s.size() : n - 1;
  std::memcpy(p, s.data(), len);
  std::memset(p + len, 0, n - len);
  return true;
}

namespace {

// Largest body a prefix can count.
uint64_t prefixLimit(LengthPrefix prefix) {
  switch (prefix) {
    case LengthPrefix::u8:
      return 0xFF;
    case LengthPrefix::u16le:
    case LengthPrefix::u16be:
      return 0xFFFF;
    case LengthPrefix::u24be:
      return 0xFFFFFF;
    default:
      return 0xFFFFFFFF;
  }
}

}  // namespace

bool PrefixedWriter::close() {
  if (!parent_) return false;
  ByteWriter& parent = *parent_;
  parent_ = nullptr;
  const std::vector<uint8_t>& body = buffer();
  if (!ok() || body.size() > prefixLimit(prefix_)) {
    // Nothing is written; the parent's sequence has failed.
    parent.ok_ = false;
    return false;
  }
  const uint32_t n = static_cast<uint32_t>(body.size());
  switch (prefix_) {
    case LengthPrefix::u8:
      parent.u8(static_cast<uint8_t>(n));
      break;
    case LengthPrefix::u16le:
      parent.u16le(static_cast<uint16_t>(n));
      break;
    case LengthPrefix::u16be:
      parent.u16be(static_cast<uint16_t>(n));
      break;
    case LengthPrefix::u24be:
      parent.u24be(n);
      break;
    case LengthPrefix::u32le:
      parent.u32le(n);
      break;
    case LengthPrefix::u32be:
      parent.u32be(n);
      break;
  }
  return parent.bytes(body.data(), body.size());
}

}  // namespace hs
