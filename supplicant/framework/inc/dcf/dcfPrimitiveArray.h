// Growable arrays of plain values, the non-owning view they derive from, and the byte array
// that zeroes what it gives up (keys and passwords).
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "dcf/dcfException.h"
#include "dcf/dcfSecureZero.h"
#include "dcf/dcfTypes.h"

// A view over elements owned by someone else; also the base of the owning arrays.
template <class T>
class dcfPrimitiveArrayBase {
  static_assert(std::is_trivially_copyable<T>::value, "plain values only");

 public:
  dcfPrimitiveArrayBase() : m_pData(nullptr), m_nLength(0), m_nCapacity(0) {}
  dcfPrimitiveArrayBase(const T* data, uint32_t length)
      : m_pData(const_cast<T*>(data)), m_nLength(length), m_nCapacity(length) {}

  // Becomes a view on the caller's elements; an old block is not freed.
  void Attach(const T* data, uint32_t length) {
    m_pData = const_cast<T*>(data);
    m_nLength = length;
    m_nCapacity = length;
  }

  T* GetData() const { return m_pData; }
  uint32_t GetLength() const { return m_nLength; }
  uint32_t GetCapacity() const { return m_nCapacity; }
  bool IsEmpty() const { return m_nLength == 0; }
  T* GetAt(uint32_t i) const { return m_pData + i; }
  T& operator[](uint32_t i) const { return m_pData[i]; }

  bool operator==(const dcfPrimitiveArrayBase& other) const {
    if (m_nLength != other.m_nLength) return false;
    for (uint32_t i = 0; i < m_nLength; ++i) {
      if (!(m_pData[i] == other.m_pData[i])) return false;
    }
    return true;
  }
  bool operator!=(const dcfPrimitiveArrayBase& other) const { return !(*this == other); }

  // Lexicographic order of the (unsigned) elements; a proper prefix sorts first.
  bool operator<(const dcfPrimitiveArrayBase& other) const {
    if (other.m_nLength == 0) return false;
    if (m_nLength == 0) return true;
    uint32_t n = m_nLength < other.m_nLength ? m_nLength : other.m_nLength;
    for (uint32_t i = 0; i < n; ++i) {
      if (m_pData[i] < other.m_pData[i]) return true;
      if (other.m_pData[i] < m_pData[i]) return false;
    }
    return m_nLength < other.m_nLength;
  }

  bool Contains(const T& value) const {
    for (uint32_t i = 0; i < m_nLength; ++i) {
      if (m_pData[i] == value) return true;
    }
    return false;
  }

 protected:
  T* m_pData;
  uint32_t m_nLength;
  uint32_t m_nCapacity;
};

// What happens to elements an array gives up.
struct dcfKeepReleased {
  template <class T>
  static void Cleanse(T*, uint32_t) {}
};
struct dcfZeroReleased {
  template <class T>
  static void Cleanse(T* p, uint32_t n) {
    if (p != nullptr && n > 0) dcfSecureZero(p, sizeof(T) * n);
  }
};

template <class T, class Cleanser>
class dcfPrimitiveArrayImp : public dcfPrimitiveArrayBase<T> {
  typedef dcfPrimitiveArrayBase<T> Base;
  using Base::m_nCapacity;
  using Base::m_nLength;
  using Base::m_pData;

 public:
  dcfPrimitiveArrayImp() : m_bOwns(true) {}
  dcfPrimitiveArrayImp(const T* data, uint32_t n) : m_bOwns(true) { Assign(data, n); }
  dcfPrimitiveArrayImp(const dcfPrimitiveArrayImp& other) : m_bOwns(true) {
    Assign(other.m_pData, other.m_nLength);
  }
  dcfPrimitiveArrayImp(dcfPrimitiveArrayImp&& other) noexcept : m_bOwns(true) { TakeOver(other); }
  ~dcfPrimitiveArrayImp() { Free(); }

  dcfPrimitiveArrayImp& operator=(const dcfPrimitiveArrayImp& other) {
    if (this != &other) Assign(other.m_pData, other.m_nLength);
    return *this;
  }
  dcfPrimitiveArrayImp& operator=(dcfPrimitiveArrayImp&& other) noexcept {
    if (this != &other) TakeOver(other);
    return *this;
  }

  void Free() {
    if (m_bOwns) {
      Cleanser::Cleanse(m_pData, m_nLength);
      delete[] m_pData;
    }
    m_pData = nullptr;
    m_nLength = 0;
    m_nCapacity = 0;
    m_bOwns = true;
  }

  // Becomes a view on caller-owned elements: the own block is freed first, and the view's
  // elements are never freed or cleansed.
  void Attach(const T* data, uint32_t n) {
    Free();
    Base::Attach(data, n);
    m_bOwns = false;
  }
  // Forgets the block without freeing it (its ownership moved elsewhere).
  void Detach() {
    m_pData = nullptr;
    m_nLength = 0;
    m_nCapacity = 0;
    m_bOwns = true;
  }

  void Reserve(uint32_t n) {
    if (m_bOwns && m_nCapacity >= n) return;
    uint32_t capacity = m_nCapacity;
    if (capacity == 0) {
      capacity = n;
    } else {
      while (capacity < n) {
        if (capacity > UINT32_MAX / 2) {
          capacity = n;
          break;
        }
        capacity *= 2;
      }
    }
    if (capacity < n) capacity = n;
    Reallocate(capacity);
  }

  void SetLength(uint32_t n) {
    if (n > m_nLength) {
      Reserve(n);
    } else if (m_bOwns) {
      Cleanser::Cleanse(m_pData + n, m_nLength - n);
    }
    m_nLength = n;
  }
  void SetLengthFill(uint32_t n, T value) {
    uint32_t old = m_nLength;
    SetLength(n);
    for (uint32_t i = old; i < n; ++i) m_pData[i] = value;
  }
  void Clear() { SetLength(0); }

  void Assign(const T* source, uint32_t n) {
    if (n > 0 && Overlaps(source, n)) {
      // The source lies in the own block: move it to the front, then give up the rest.
      memmove(m_pData, source, sizeof(T) * n);
      if (m_nLength > n) Cleanser::Cleanse(m_pData + n, m_nLength - n);
      m_nLength = n;
      return;
    }
    SetLength(0);
    if (n > 0) {
      Reserve(n);
      memcpy(m_pData, source, sizeof(T) * n);
    }
    m_nLength = n;
  }
  void CopyFrom(const T* source, uint32_t n) { Assign(source, n); }
  void Copy(const dcfPrimitiveArrayBase<T>& other) { Assign(other.GetData(), other.GetLength()); }

  void Append(const T* source, uint32_t n) {
    if (n == 0) return;
    if (n > UINT32_MAX - m_nLength) {
      dcfRaise(dcfOutOfMemoryException, "array length exceeds 32 bits");
    }
    if (Overlaps(source, n)) {
      uint32_t offset = static_cast<uint32_t>(source - m_pData);
      Reserve(m_nLength + n);
      source = m_pData + offset;
    } else {
      Reserve(m_nLength + n);
    }
    memmove(m_pData + m_nLength, source, sizeof(T) * n);
    m_nLength += n;
  }
  void Append(const dcfPrimitiveArrayBase<T>& other) { Append(other.GetData(), other.GetLength()); }
  void AppendByte(T value) { Append(&value, 1); }
  void Add(T value) { Append(&value, 1); }

  // Takes the other array's block; the other is left empty without freeing.
  void TakeOver(dcfPrimitiveArrayImp& other) {
    if (this == &other) return;
    Free();
    m_pData = other.m_pData;
    m_nLength = other.m_nLength;
    m_nCapacity = other.m_nCapacity;
    m_bOwns = other.m_bOwns;
    other.m_pData = nullptr;
    other.m_nLength = 0;
    other.m_nCapacity = 0;
    other.m_bOwns = true;
  }

 private:
  bool Overlaps(const T* source, uint32_t) const {
    return m_bOwns && m_pData != nullptr && source >= m_pData && source < m_pData + m_nCapacity;
  }

  void Reallocate(uint32_t capacity) {
    T* block = new T[capacity];
    if (m_nLength > 0) memcpy(block, m_pData, sizeof(T) * m_nLength);
    if (m_bOwns) {
      Cleanser::Cleanse(m_pData, m_nLength);
      delete[] m_pData;
    }
    m_pData = block;
    m_nCapacity = capacity;
    m_bOwns = true;
  }

  bool m_bOwns;
};

template <class T>
class dcfPrimitiveArray : public dcfPrimitiveArrayImp<T, dcfKeepReleased> {
 public:
  using dcfPrimitiveArrayImp<T, dcfKeepReleased>::dcfPrimitiveArrayImp;
  dcfPrimitiveArray() {}
};

// Byte array for key material and passwords: every byte it frees or cuts off is zeroed first.
class dcfSecurePrimitiveArray : public dcfPrimitiveArrayImp<byte, dcfZeroReleased> {
 public:
  using dcfPrimitiveArrayImp<byte, dcfZeroReleased>::dcfPrimitiveArrayImp;
  dcfSecurePrimitiveArray() {}
};

// Three-way order over arrays, the comparator of trees keyed by byte strings.
template <class KEY>
struct dcfBBTCompare {
  static int Compare(const KEY& a, const KEY& b) {
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
  }
  static int Compare(const KEY* a, const KEY* b) { return Compare(*a, *b); }
};
