#include "ksSuppCallbackRecord.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dcf/dcfSecureZero.h"
#include "hs/bytes.h"
#include "hs/handle_table.h"

namespace {

struct Named {
  enum Kind { kObject, kLoan, kAnswer, kBlock } kind;
  const void* pointer;
  uint32_t length;
};

// One table for every word a record may carry, so a word never names two things at once.
hs::HandleTable<Named>& Table() {
  static hs::HandleTable<Named> table;
  return table;
}

thread_local ksCallbackRecord* t_current = nullptr;

uint32_t Add(Named::Kind kind, const void* pointer, uint32_t length) {
  return Table().add(new Named{kind, pointer, length});
}

void ZeroAndFree(void* block, uint32_t length) {
  if (block == nullptr) return;
  if (length > 0) dcfSecureZero(block, length);
  free(block);
}

}  // namespace

uint32_t ksRecordRegisterObject(void* object) {
  return Add(Named::kObject, object, 0);
}

void ksRecordUnregisterObject(uint32_t handle) {
  delete Table().take(handle);
}

void* ksRecordFindObject(uint32_t handle) {
  Named* n = Table().find(handle);
  return n != nullptr && n->kind == Named::kObject ? const_cast<void*>(n->pointer) : nullptr;
}

ksRecordAnswer& ksRecordAnswer::operator=(ksRecordAnswer&& other) noexcept {
  if (this != &other) {
    Free();
    m_p = other.m_p;
    m_n = other.m_n;
    other.m_p = nullptr;
    other.m_n = 0;
  }
  return *this;
}

const char* ksRecordAnswer::Text() const {
  if (m_p == nullptr || memchr(m_p, 0, m_n) == nullptr) return nullptr;
  return static_cast<const char*>(m_p);
}

void ksRecordAnswer::Free() {
  ZeroAndFree(m_p, m_n);
  m_p = nullptr;
  m_n = 0;
}

ksCallbackRecord::ksCallbackRecord(uint32_t length, uint32_t code, uint32_t issuer)
    : m_bytes(std::max<uint32_t>(length, kHeaderSize), 0) {
  hs::ByteWriter w(m_bytes.data(), m_bytes.size());
  w.u32leAt(kOffsetLength, Length());
  w.u32leAt(kOffsetCode, code);
  w.u32leAt(kOffsetIssuer, issuer);
}

ksCallbackRecord::~ksCallbackRecord() {
  for (uint32_t h : m_loans) delete Table().take(h);
  for (uint32_t h : m_answers) {
    Named* n = Table().take(h);
    if (n != nullptr) ZeroAndFree(const_cast<void*>(n->pointer), n->length);
    delete n;
  }
  dcfSecureZero(m_bytes.data(), m_bytes.size());
}

void ksCallbackRecord::PutU32(uint32_t offset, uint32_t value) {
  hs::ByteWriter w(m_bytes.data(), m_bytes.size());
  w.u32leAt(offset, value);
}

void ksCallbackRecord::PutBytes(uint32_t offset, const void* bytes, uint32_t length) {
  hs::ByteWriter w(m_bytes.data(), m_bytes.size());
  w.bytesAt(offset, bytes, length);
}

void ksCallbackRecord::Lend(uint32_t offset, const void* object, uint32_t length) {
  if (object == nullptr) {
    PutU32(offset, 0);
    return;
  }
  uint32_t h = Add(Named::kLoan, object, length);
  m_loans.push_back(h);
  PutU32(offset, h);
}

uint32_t ksCallbackRecord::GetU32(uint32_t offset) const {
  hs::ByteReader r(m_bytes.data(), m_bytes.size());
  return r.has(offset, 4) ? r.u32leAt(offset) : 0;
}

ksRecordAnswer ksCallbackRecord::TakeAnswer(uint32_t offset) {
  uint32_t word = GetU32(offset);
  auto it = std::find(m_answers.begin(), m_answers.end(), word);
  if (word == 0 || it == m_answers.end()) return ksRecordAnswer();
  m_answers.erase(it);
  Named* n = Table().take(word);
  if (n == nullptr) return ksRecordAnswer();
  ksRecordAnswer answer(const_cast<void*>(n->pointer), n->length);
  delete n;
  return answer;
}

void ksCallbackRecord::Issue(KSSTK_CALLBACK function, void* userData) {
  if (function == nullptr) return;
  ksCallbackRecord* previous = t_current;
  t_current = this;
  function(userData, Data());
  t_current = previous;
}

bool ksCallbackRecord::HasLoan(uint32_t word) const {
  return std::find(m_loans.begin(), m_loans.end(), word) != m_loans.end();
}

extern "C" uint32_t KSSTK_RECORD_RegisterAnswer(void* block, uint32_t length) {
  ksCallbackRecord* record = t_current;
  if (record == nullptr || block == nullptr) return 0;
  uint32_t h = Add(Named::kAnswer, block, length);
  record->m_answers.push_back(h);
  return h;
}

extern "C" const void* KSSTK_RECORD_Lookup(uint32_t word, uint32_t* length) {
  if (length != nullptr) *length = 0;
  Named* n = Table().find(word);
  if (n == nullptr) return nullptr;
  if (n->kind == Named::kLoan) {
    // Only the record being handled shows its loans.
    ksCallbackRecord* record = t_current;
    if (record == nullptr || !record->HasLoan(word)) return nullptr;
  } else if (n->kind != Named::kObject) {
    return nullptr;
  }
  if (length != nullptr) *length = n->length;
  return n->pointer;
}

extern "C" uint32_t KSSTK_BLOCK_Register(const void* block, uint32_t length) {
  if (block == nullptr) return 0;
  return Add(Named::kBlock, block, length);
}

extern "C" void KSSTK_BLOCK_Unregister(uint32_t word) {
  Named* n = Table().find(word);
  if (n != nullptr && n->kind == Named::kBlock) delete Table().take(word);
}

const void* ksRecordFindBlock(uint32_t word, uint32_t* length) {
  if (length != nullptr) *length = 0;
  Named* n = Table().find(word);
  if (n == nullptr || n->kind != Named::kBlock) return nullptr;
  if (length != nullptr) *length = n->length;
  return n->pointer;
}
