// The cache of PMK security associations (newest first, indexed by PMKID and by authenticator
// address) and the write-only cache of fast-roaming (SKEV) PMKSAs.
#pragma once

#include <cstdint>
#include <cstring>

#include "collections/dcfBBT.h"
#include "collections/dcfList.h"
#include "dcf/dcfObject.h"
#include "dcf/dcfPrimitiveArray.h"
#include "ksKeyClock.h"

struct ksPMKSAByPMKID {};
struct ksPMKSAByMAC {};

class ksPMKSA : public dcfListNode<ksPMKSA>,
                public dcfBBTNode<ksPMKSAByPMKID>,
                public dcfBBTNode<ksPMKSAByMAC> {
 public:
  ksPMKSA(const byte* pPMKID, const byte* pPMK, uint32_t nPMKSize, const byte* authenticatorAddress,
          uint32_t created, bool secondary);

  bool m_bInMap = false;
  byte m_abPMKID[16];
  dcfSecurePrimitiveArray m_oPMK;
  byte m_abAA[6];
  uint32_t m_nCreated;
  bool m_bSecondary;
  dcfPrimitiveArray<byte> m_oMobilityGroup;
};

class ksPMKSACache {
 public:
  ksPMKSACache(uint32_t maxEntries, uint32_t lifetimeMs);
  ~ksPMKSACache();
  ksPMKSACache(const ksPMKSACache&) = delete;
  ksPMKSACache& operator=(const ksPMKSACache&) = delete;

  void SetClock(ksKeyClock* clock) { m_pClock = clock; }

  // Deletes the entry for the same authenticator address, then links the new one first.
  void Insert(ksPMKSA* p);
  ksPMKSA* FindByPMKID(const byte* pmkid) const { return m_oByPMKID.Find(pmkid); }
  ksPMKSA* FindByMAC(const byte* address) const { return m_oByMAC.Find(address); }
  // Unlinks without deleting.
  void Remove(ksPMKSA* p);
  void RemoveFromMACIndex(ksPMKSA* p);
  void ClearMapFlags();
  void MarkMobilityGroup(const dcfPrimitiveArrayBase<byte>& identifier);
  // Keeps at most the newest m_nMaxEntries primary entries younger than the lifetime. The
  // entry of the association in use, when given, is never deleted: its lifetime is the
  // association's.
  void Trim(const ksPMKSA* inUse = nullptr);
  // A primary entry older than the lifetime, which the next trim deletes.
  bool IsExpired(const ksPMKSA* p) const;
  void PurgeSecondary();
  void Flush();

  // Byte-wise orders of the two indexes: 16 PMKID bytes, 6 address bytes.
  static int ComparePMKID(const byte* a, const byte* b) { return Order(memcmp(a, b, 16)); }
  static int CompareMAC(const byte* a, const byte* b) { return Order(memcmp(a, b, 6)); }

  ksPMKSA* First() const { return m_oList.First(); }
  ksPMKSA* Next(const ksPMKSA* p) const { return m_oList.Next(p); }
  uint32_t GetCount() const;

 private:
  static int Order(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }
  struct ByPMKID {
    static const byte* GetKey(const ksPMKSA* p) { return p->m_abPMKID; }
    static int Compare(const byte* a, const byte* b) { return ComparePMKID(a, b); }
  };
  struct ByMAC {
    static const byte* GetKey(const ksPMKSA* p) { return p->m_abAA; }
    static int Compare(const byte* a, const byte* b) { return CompareMAC(a, b); }
  };

  uint32_t m_nMaxEntries;
  uint32_t m_nLifetime;
  ksKeyClock* m_pClock;
  dcfList<ksPMKSA> m_oList;
  dcfBBT<ksPMKSAByPMKID, byte, ksPMKSA, ByPMKID, ByPMKID> m_oByPMKID;
  dcfBBT<ksPMKSAByMAC, byte, ksPMKSA, ByMAC, ByMAC> m_oByMAC;
};

struct ksSkevPMKSAByMKCID {};

class ksSkevPMKSA : public dcfRefCount,
                    public dcfListNode<ksSkevPMKSA>,
                    public dcfBBTNode<ksSkevPMKSAByMKCID> {
 public:
  ksSkevPMKSA(const byte* pMKCID, uint32_t mkcidLength, const byte* pPMK, uint32_t pmkLength,
              uint32_t createdSeconds, uint32_t value);

  dcfPrimitiveArray<byte> m_oMKCID;
  dcfSecurePrimitiveArray m_oPMK;
  uint32_t m_nCreated;
  uint32_t m_nValue;
};

class ksSkevPMKSACache {
 public:
  ksSkevPMKSACache() {}
  ~ksSkevPMKSACache() { Flush(); }
  ksSkevPMKSACache(const ksSkevPMKSACache&) = delete;
  ksSkevPMKSACache& operator=(const ksSkevPMKSACache&) = delete;

  // Takes the caller's reference; an entry with the same MKCID is released.
  void Insert(ksSkevPMKSA* p);
  void Flush();
  // For checks: the entry of an MKCID, or null.
  const ksSkevPMKSA* Find(const dcfPrimitiveArrayBase<byte>& mkcid) const;

 private:
  struct ByMKCID {
    static const dcfPrimitiveArrayBase<byte>* GetKey(const ksSkevPMKSA* p) { return &p->m_oMKCID; }
  };
  dcfList<ksSkevPMKSA> m_oList;
  dcfBBT<ksSkevPMKSAByMKCID, dcfPrimitiveArrayBase<byte>, ksSkevPMKSA, ByMKCID> m_oTree;
};
