// Process-local table of live objects named by 32-bit handles.
//
// Formats that carry a pointer in a 32-bit word (queue messages, callback
// records, the driver's callback word) carry one of these handles instead, so
// nothing that arrives from a FIFO, a socket or the kernel is ever dereferenced
// or called. A handle that names no live object finds nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace hs {

template <typename T>
class HandleTable {
 public:
  // Registers an object; returns its handle (never 0).
  uint32_t add(T* object) {
    std::lock_guard<std::mutex> lock(mutex_);
    do {
      next_ = next_ + 1;
    } while (next_ == 0 || objects_.count(next_));
    objects_[next_] = object;
    return next_;
  }

  // The object named by the handle, or nullptr.
  T* find(uint32_t handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second;
  }

  // Removes the handle and returns its object, or nullptr when it names none.
  T* take(uint32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) return nullptr;
    T* object = it->second;
    objects_.erase(it);
    return object;
  }

  bool remove(uint32_t handle) { return take(handle) != nullptr; }

  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return objects_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<uint32_t, T*> objects_;
  uint32_t next_ = 0;
};

}  // namespace hs
