/*
 * Owns copies of char text in two ways. The first class keeps a heap block with its length and
 * capacity: Assign replaces the block, while code that fills it directly calls Reserve, writes,
 * then calls SetLength. The second class holds just a pointer to terminated text, measures it on
 * request and, in its Secure form, wipes the text before freeing it.
 */
#include "strings/dcfDumbString.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "dcf/dcfAssert.h"
#include "dcf/dcfException.h"
#include "dcf/dcfSecureZero.h"

dcfDumbStringImp<char>::dcfDumbStringImp() : m_pBlock(nullptr), m_nLength(0), m_nCapacity(0) {
  m_szEmpty[0] = '\0';
}

// The delegated constructor has already set m_pBlock to null when Assign deletes it.
dcfDumbStringImp<char>::dcfDumbStringImp(const char* text, int32_t length) : dcfDumbStringImp() {
  Assign(text, length);
}

dcfDumbStringImp<char>::dcfDumbStringImp(const dcfDumbStringImp& other) : dcfDumbStringImp() {
  Assign(other.GetText(), static_cast<int32_t>(other.m_nLength));
}

dcfDumbStringImp<char>& dcfDumbStringImp<char>::operator=(const dcfDumbStringImp& other) {
  if (this != &other) Assign(other.GetText(), static_cast<int32_t>(other.m_nLength));
  return *this;
}

dcfDumbStringImp<char>::~dcfDumbStringImp() {
  Free();
}

void dcfDumbStringImp<char>::Free() {
  delete[] m_pBlock;
  m_pBlock = nullptr;
  m_nLength = 0;
  m_nCapacity = 0;
}

// A negative length means text is measured up to its terminator; null text or length 0 leaves no
// block. Assign("abc", 2) stores 'a', 'b' and a terminator, with length and capacity 2.
void dcfDumbStringImp<char>::Assign(const char* text, int32_t length) {
  uint32_t n;
  if (text == nullptr) {
    n = 0;
  } else if (length < 0) {
    n = static_cast<uint32_t>(strlen(text));
  } else {
    n = static_cast<uint32_t>(length);
  }
  // The new block is built before the old one goes, so a text taken from this string survives.
  char* block = nullptr;
  if (n > 0) {
    block = new char[n + 1];
    memcpy(block, text, n);
    block[n] = '\0';
  }
  delete[] m_pBlock;
  m_pBlock = block;
  m_nLength = n;
  m_nCapacity = n;
}

char* dcfDumbStringImp<char>::Reserve(uint32_t n) {
  // With no block yet, even Reserve(0) allocates, so there is room for the terminator.
  if (m_nCapacity < n || m_pBlock == nullptr) {
    // The n + 1 below would wrap to 0.
    if (n == UINT32_MAX) dcfRaise(dcfOutOfMemoryException, "string length exceeds 32 bits");
    char* block = new char[n + 1];
    if (m_nLength > 0) memcpy(block, m_pBlock, m_nLength);
    block[m_nLength] = '\0';
    delete[] m_pBlock;
    m_pBlock = block;
    m_nCapacity = n;
  }
  return m_pBlock;
}

void dcfDumbStringImp<char>::SetLength(int32_t position) {
  uint32_t n;
  if (position < 0) {
    // The search stops at the capacity, so text that fills the block needs no terminator of its
    // own; line ends are set below.
    n = m_pBlock != nullptr ? static_cast<uint32_t>(strnlen(m_pBlock, m_nCapacity)) : 0;
  } else {
    n = static_cast<uint32_t>(position);
  }
  // A position past the block would write outside it.
  dcfAssertRange(n <= m_nCapacity);
  if (m_pBlock != nullptr) m_pBlock[n] = '\0';
  m_nLength = n;
}

void dcfDumbStringImp<char>::Append(const char* text) {
  if (text == nullptr) return;
  uint32_t n = static_cast<uint32_t>(strlen(text));
  if (n == 0) return;
  // Keeps the new length plus its terminator within 32 bits, which Reserve relies on.
  if (n > UINT32_MAX - 1 - m_nLength) {
    dcfRaise(dcfOutOfMemoryException, "string length exceeds 32 bits");
  }
  // Reserve may free the block that text points into, so the offset is kept and text is rebased on
  // the new block.
  bool inside = m_pBlock != nullptr && text >= m_pBlock && text <= m_pBlock + m_nCapacity;
  size_t offset = inside ? static_cast<size_t>(text - m_pBlock) : 0;
  Reserve(m_nLength + n);
  if (inside) text = m_pBlock + offset;
  memmove(m_pBlock + m_nLength, text, n);
  m_nLength += n;
  m_pBlock[m_nLength] = '\0';
}

// ---------------------------------------------------------------- dcfCharString

template <bool Secure>
void dcfCharStringT<Secure>::Assign(const char* text) {
  char* copy = nullptr;
  if (text != nullptr) {
    size_t n = strlen(text);
    copy = new char[n + 1];
    memcpy(copy, text, n + 1);
  }
  // Freed only after the copy, since text may point into the current string.
  Free();
  m_psz = copy;
}

template <bool Secure>
void dcfCharStringT<Secure>::Free() {
  if (m_psz == nullptr) return;
  // Has to come before the delete, and takes its length from the text itself.
  if (Secure) dcfSecureZero(m_psz, strlen(m_psz));
  delete[] m_psz;
  m_psz = nullptr;
}

template <bool Secure>
size_t dcfCharStringT<Secure>::GetLength() const {
  return m_psz != nullptr ? strlen(m_psz) : 0;
}

template class dcfCharStringT<false>;
template class dcfCharStringT<true>;
