#include "ksPMKSACache.h"

#include "dcf/dcfAssert.h"

namespace {

constexpr const char kCacheFile[] = "ksSupp/common/ksPMKSACache";
constexpr const char kSkevCacheFile[] = "ksSupp/common/ksSkevPMKSACache";

#define KS_CACHE_ASSERT(file, expr) \
  ((expr) ? (void)0 : dcfAssertionFailed(dcfAssertPlain, file, __LINE__, #expr))

}  // namespace

ksPMKSA::ksPMKSA(const byte* pPMKID, const byte* pPMK, uint32_t nPMKSize,
                 const byte* authenticatorAddress, uint32_t created, bool secondary)
    : m_nCreated(created), m_bSecondary(secondary) {
  KS_CACHE_ASSERT(kCacheFile, pPMKID != NULL);
  KS_CACHE_ASSERT(kCacheFile, pPMK != NULL);
  KS_CACHE_ASSERT(kCacheFile, nPMKSize != 0);
  memcpy(m_abPMKID, pPMKID, 16);
  m_oPMK.Assign(pPMK, nPMKSize);
  memcpy(m_abAA, authenticatorAddress, 6);
}

ksPMKSACache::ksPMKSACache(uint32_t maxEntries, uint32_t lifetimeMs)
    : m_nMaxEntries(maxEntries), m_nLifetime(lifetimeMs), m_pClock(&ksKeyClock::System()) {}

ksPMKSACache::~ksPMKSACache() {
  Flush();
}

void ksPMKSACache::Insert(ksPMKSA* p) {
  KS_CACHE_ASSERT(kCacheFile, p != NULL);
  if (ksPMKSA* old = FindByMAC(p->m_abAA)) {
    if (old != p) delete old;
  }
  Remove(p);
  m_oList.Prepend(p);
  m_oByPMKID.Insert(p);
  m_oByMAC.Insert(p);
}

void ksPMKSACache::Remove(ksPMKSA* p) {
  KS_CACHE_ASSERT(kCacheFile, p != NULL);
  if (m_oByPMKID.InTree(p)) m_oByPMKID.Remove(p);
  if (m_oByMAC.InTree(p)) m_oByMAC.Remove(p);
  if (static_cast<dcfListNode<ksPMKSA>*>(p)->InList()) m_oList.Remove(p);
}

void ksPMKSACache::RemoveFromMACIndex(ksPMKSA* p) {
  KS_CACHE_ASSERT(kCacheFile, p != NULL);
  if (m_oByMAC.InTree(p)) m_oByMAC.Remove(p);
}

void ksPMKSACache::ClearMapFlags() {
  for (ksPMKSA* p = m_oList.First(); p != nullptr; p = m_oList.Next(p)) p->m_bInMap = false;
}

void ksPMKSACache::MarkMobilityGroup(const dcfPrimitiveArrayBase<byte>& identifier) {
  for (ksPMKSA* p = m_oList.First(); p != nullptr; p = m_oList.Next(p)) {
    if (p->m_oMobilityGroup == identifier) p->m_bSecondary = true;
  }
}

bool ksPMKSACache::IsExpired(const ksPMKSA* p) const {
  return !p->m_bSecondary && m_pClock->NowMs() - p->m_nCreated > m_nLifetime;
}

void ksPMKSACache::Trim(const ksPMKSA* inUse) {
  uint32_t now = m_pClock->NowMs();
  uint32_t kept = 0;
  ksPMKSA* p = m_oList.First();
  while (p != nullptr) {
    ksPMKSA* next = m_oList.Next(p);
    // Secondary entries and those offered in the map are neither counted nor deleted.
    if (!p->m_bSecondary && !p->m_bInMap) {
      if (p == inUse ||
          (kept < m_nMaxEntries && now - p->m_nCreated <= m_nLifetime && m_oByMAC.InTree(p))) {
        ++kept;
      } else {
        delete p;
      }
    }
    p = next;
  }
}

void ksPMKSACache::PurgeSecondary() {
  ksPMKSA* p = m_oList.First();
  while (p != nullptr) {
    ksPMKSA* next = m_oList.Next(p);
    if (p->m_bSecondary && !p->m_bInMap) delete p;
    p = next;
  }
}

void ksPMKSACache::Flush() {
  while (ksPMKSA* p = m_oList.First()) delete p;
}

uint32_t ksPMKSACache::GetCount() const {
  uint32_t n = 0;
  for (ksPMKSA* p = m_oList.First(); p != nullptr; p = m_oList.Next(p)) ++n;
  return n;
}

ksSkevPMKSA::ksSkevPMKSA(const byte* pMKCID, uint32_t mkcidLength, const byte* pPMK,
                         uint32_t pmkLength, uint32_t createdSeconds, uint32_t value)
    : m_nCreated(createdSeconds), m_nValue(value) {
  KS_CACHE_ASSERT(kSkevCacheFile, pMKCID != NULL);
  KS_CACHE_ASSERT(kSkevCacheFile, pPMK != NULL);
  m_oMKCID.Assign(pMKCID, mkcidLength);
  m_oPMK.Assign(pPMK, pmkLength);
}

void ksSkevPMKSACache::Insert(ksSkevPMKSA* p) {
  KS_CACHE_ASSERT(kSkevCacheFile, p != NULL);
  if (ksSkevPMKSA* old = m_oTree.Find(&p->m_oMKCID)) {
    m_oTree.Remove(old);
    m_oList.Remove(old);
    old->Release();
  }
  m_oList.Prepend(p);
  m_oTree.Insert(p);
}

void ksSkevPMKSACache::Flush() {
  while (ksSkevPMKSA* p = m_oList.First()) {
    m_oList.Remove(p);
    if (m_oTree.InTree(p)) m_oTree.Remove(p);
    p->Release();
  }
}

const ksSkevPMKSA* ksSkevPMKSACache::Find(const dcfPrimitiveArrayBase<byte>& mkcid) const {
  return m_oTree.Find(&mkcid);
}
