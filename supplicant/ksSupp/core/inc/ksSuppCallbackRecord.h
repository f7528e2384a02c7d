// Callback records: a zero-filled byte block {u32 total length, u32 code, u32 issuing object,
// u32 pre-authentication target or 0, fields from byte 16} handed to the application for one
// report or question and freed after the callback returns.
//
// Records are written and read through the bounded byte writer and reader. Every pointer word is
// a handle: the issuing object is a long-lived toolkit handle; texts, data and lists the record
// shows are lent for the life of the record; heap answers are blocks the application registers
// with KSSTK_RECORD_RegisterAnswer while it handles the record. A word that names nothing is no
// answer. Answer blocks are zeroed before they are freed.
#pragma once

#include <cstdint>
#include <vector>

// Called as function (user data, record); the return value is not used.
typedef int (*KSSTK_CALLBACK)(void* userData, uint8_t* record);

extern "C" {
// Registers a malloc'ed block of length bytes as an answer to the record this thread is handling
// and answers the word to write into the record; 0 when no record is being handled (the block
// stays the caller's). A block not taken as an answer is zeroed and freed with the record.
uint32_t KSSTK_RECORD_RegisterAnswer(void* block, uint32_t length);
// What a word of the record this thread is handling names (a lent text, data or list, or a
// registered object): its address and length (0 for an object), or null for an unknown word.
const void* KSSTK_RECORD_Lookup(uint32_t word, uint32_t* length);
// Names a buffer of the application that a record it hands the toolkit points to (the network
// record's pass phrase, SSID and element lists): the word to write, valid until unregistered.
uint32_t KSSTK_BLOCK_Register(const void* block, uint32_t length);
void KSSTK_BLOCK_Unregister(uint32_t word);
}

// The buffer a registered block word names, or null (length 0) for any other word.
const void* ksRecordFindBlock(uint32_t word, uint32_t* length);

// Long-lived objects named in records (the issuing link or method): registered by the object
// itself, removed when it dies.
uint32_t ksRecordRegisterObject(void* object);
void ksRecordUnregisterObject(uint32_t handle);
void* ksRecordFindObject(uint32_t handle);

// An answer block taken from a record: the holder owns it and zeroes and frees it.
class ksRecordAnswer {
 public:
  ksRecordAnswer() : m_p(nullptr), m_n(0) {}
  ksRecordAnswer(void* p, uint32_t n) : m_p(p), m_n(n) {}
  ksRecordAnswer(ksRecordAnswer&& other) noexcept : m_p(other.m_p), m_n(other.m_n) {
    other.m_p = nullptr;
    other.m_n = 0;
  }
  ksRecordAnswer& operator=(ksRecordAnswer&& other) noexcept;
  ksRecordAnswer(const ksRecordAnswer&) = delete;
  ksRecordAnswer& operator=(const ksRecordAnswer&) = delete;
  ~ksRecordAnswer() { Free(); }

  bool IsSet() const { return m_p != nullptr; }
  const uint8_t* Bytes() const { return static_cast<const uint8_t*>(m_p); }
  uint32_t Length() const { return m_n; }
  // The block as a text that ends within it; null when it has no terminator.
  const char* Text() const;
  void Free();

 private:
  void* m_p;
  uint32_t m_n;
};

class ksCallbackRecord {
 public:
  enum : uint32_t {
    kOffsetLength = 0,
    kOffsetCode = 4,
    kOffsetIssuer = 8,
    kOffsetTarget = 12,
    kHeaderSize = 16,
  };

  ksCallbackRecord(uint32_t length, uint32_t code, uint32_t issuer);
  ~ksCallbackRecord();
  ksCallbackRecord(const ksCallbackRecord&) = delete;
  ksCallbackRecord& operator=(const ksCallbackRecord&) = delete;

  void PutU32(uint32_t offset, uint32_t value);
  void PutBytes(uint32_t offset, const void* bytes, uint32_t length);
  // Lends bytes (or an object, length 0) of the caller for the life of the record and writes
  // the word that names them at offset.
  void Lend(uint32_t offset, const void* object, uint32_t length);
  uint32_t GetU32(uint32_t offset) const;
  // Takes the block the answer word at offset names, when it was registered for this record.
  ksRecordAnswer TakeAnswer(uint32_t offset);

  // Runs the callback with this record as the one the thread is handling. Without a function
  // nothing is called and every answer stays 0.
  void Issue(KSSTK_CALLBACK function, void* userData);

  uint8_t* Data() { return m_bytes.data(); }
  uint32_t Length() const { return static_cast<uint32_t>(m_bytes.size()); }
  bool HasLoan(uint32_t word) const;

 private:
  std::vector<uint8_t> m_bytes;
  std::vector<uint32_t> m_loans;
  std::vector<uint32_t> m_answers;
  friend uint32_t KSSTK_RECORD_RegisterAnswer(void*, uint32_t);
};
