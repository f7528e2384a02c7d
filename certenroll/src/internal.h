// Shared pieces of the enrolment library: paths, atomic owner-only files, zeroing buffers and
// the stored-file layout.
#pragma once

#include <syslog.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bsafe/bsafe_types.h"

namespace certenroll {

// Host path of a device path.
std::string hostPath(const char* devicePath);
bool fileExists(const char* devicePath);
// Removes a device file; a missing file is no error.
void removeFile(const char* devicePath);

// EncryptedFile: {u32 plain length n, u32 encrypted length m, m bytes of ciphertext}.
struct EncryptedFileLayout {
  static constexpr size_t kPlainLength = 0;
  static constexpr size_t kEncryptedLength = 4;
  static constexpr size_t kCiphertext = 8;
};

// A file written under a temporary name beside its target, owner-only, synced and renamed over
// the target on commit; dropped without commit, the target stays as it was.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& hostTarget);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  bool opened() const { return fd_ >= 0; }
  bool write(const void* data, size_t n);
  bool ownerOnly();  // mode 0600
  bool commit();

 private:
  std::string target_, temp_;
  int fd_ = -1;
};

// Zeroes and frees a malloc'd buffer of n bytes.
void secureFree(void* p, size_t n);

// A system or phrase key (33-byte buffer from lib5347 or ours), zeroed and freed at the end.
struct KeyBuffer {
  unsigned char* data = nullptr;
  int length = 0;
  ~KeyBuffer() { secureFree(data, 33); }
};

// Bytes that are zeroed when dropped.
struct SecureBuffer {
  std::vector<unsigned char> bytes;
  ~SecureBuffer();
};

// Frees a kit item after zeroing it.
void freeItem(ITEM* item);

// A kit object destroyed at the end of the scope.
template <typename T, void (*Destroy)(T*)>
struct Owned {
  T obj = nullptr;
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { Destroy(&obj); }
};

// A kit item that is zeroed and freed at the end of the scope.
struct OwnedItem {
  ITEM item{nullptr, 0};
  OwnedItem() = default;
  OwnedItem(const OwnedItem&) = delete;
  OwnedItem& operator=(const OwnedItem&) = delete;
  ~OwnedItem() { freeItem(&item); }
};

}  // namespace certenroll
