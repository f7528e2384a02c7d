// Narrow heap strings: dcfDumbStringImp<char> with a length and capacity, and the one-pointer
// dcfCharString with its zeroing twin dcfSecureCharString.
#pragma once

#include <cstddef>
#include <cstdint>

template <class C>
class dcfDumbStringImp;

template <>
class dcfDumbStringImp<char> {
 public:
  dcfDumbStringImp();
  // A length of -1 means up to the terminator; a null text gives the empty string.
  explicit dcfDumbStringImp(const char* text, int32_t length = -1);
  dcfDumbStringImp(const dcfDumbStringImp& other);
  dcfDumbStringImp& operator=(const dcfDumbStringImp& other);
  virtual ~dcfDumbStringImp();

  void Free();
  // Replaces the text: exactly length bytes (or up to the terminator for -1) and a 0.
  void Assign(const char* text, int32_t length = -1);
  void AssignCStr(const char* text) { Assign(text, -1); }
  // Room for n characters; answers the writable block.
  char* Reserve(uint32_t n);
  // Ends the text at position (-1: at the block's first 0) and makes that the length.
  void SetLength(int32_t position);
  void Append(const char* text);

  const char* GetText() const { return m_pBlock != nullptr ? m_pBlock : m_szEmpty; }
  const char* CStr() const { return GetText(); }
  uint32_t GetLength() const { return m_nLength; }
  uint32_t GetCapacity() const { return m_nCapacity; }

 private:
  char m_szEmpty[1];
  char* m_pBlock;
  uint32_t m_nLength;
  uint32_t m_nCapacity;
};

typedef dcfDumbStringImp<char> dcfDumbString;

// One-pointer 0-terminated heap text; null while unset. With Secure the text is zeroed before
// it is freed.
template <bool Secure>
class dcfCharStringT {
 public:
  dcfCharStringT() : m_psz(nullptr) {}
  explicit dcfCharStringT(const char* text) : m_psz(nullptr) { Assign(text); }
  dcfCharStringT(const dcfCharStringT& other) : m_psz(nullptr) { Assign(other.m_psz); }
  dcfCharStringT& operator=(const dcfCharStringT& other) {
    if (this != &other) Assign(other.m_psz);
    return *this;
  }
  ~dcfCharStringT() { Free(); }

  // Copies a 0-terminated text; null frees it (unset), an empty text is stored as set.
  void Assign(const char* text);
  void Free();

  bool IsSet() const { return m_psz != nullptr; }
  // The text, or an empty text when unset (never null).
  const char* CStr() const { return m_psz != nullptr ? m_psz : ""; }
  // The raw pointer, null when unset.
  const char* Get() const { return m_psz; }
  size_t GetLength() const;

 private:
  char* m_psz;
};

extern template class dcfCharStringT<false>;
extern template class dcfCharStringT<true>;

typedef dcfCharStringT<false> dcfCharString;
typedef dcfCharStringT<true> dcfSecureCharString;
