// Containers for secrets (passwords, PACs, settings texts): what they free is zeroed first.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dcf/dcfSecureZero.h"

namespace wsupd {

template <class T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() = default;
  template <class U>
  ZeroingAllocator(const ZeroingAllocator<U>&) {}
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) {
    dcfSecureZero(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const ZeroingAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const ZeroingAllocator<U>&) const {
    return false;
  }
};

using SecureBytes = std::vector<uint8_t, ZeroingAllocator<uint8_t>>;

// A text that zeroes itself; "absent" differs from empty where the daemon's settings need it.
class SecureText {
 public:
  SecureText() = default;
  ~SecureText() { clear(); }
  SecureText(const SecureText&) = delete;
  SecureText& operator=(const SecureText&) = delete;

  void set(const char* text, size_t n) {
    clear();
    bytes_.assign(text, text + n);
    bytes_.push_back('\0');
    present_ = true;
  }
  void clear() {
    // The vector's allocator zeroes the block it gives back.
    SecureBytes().swap(bytes_);
    present_ = false;
  }
  bool present() const { return present_; }
  // Null when absent.
  const char* c_str() const {
    return present_ ? reinterpret_cast<const char*>(bytes_.data()) : nullptr;
  }
  size_t size() const { return present_ ? bytes_.size() - 1 : 0; }

 private:
  SecureBytes bytes_;
  bool present_ = false;
};

}  // namespace wsupd
