// The store implementation: an OpenSSL store for chain building, an index of thumbprints and,
// for "my", "ca" and "root", a directory of DER ".cer" files with ".pfx" key files beside them.
#pragma once

#include <string>

#include "collections/dcfBBT.h"
#include "dcf/dcfPrimitiveArray.h"
#include "dcfBBTCounted.h"
#include "ksCert.h"
#include "ksOpenSslContexts.h"

class CKsCert;

struct ksCertHashTag {};

// One thumbprint of the store's index.
class ksCertHashBbtNode : public dcfBBTNode<ksCertHashTag> {
 public:
  struct KeyOf {
    static const dcfPrimitiveArray<byte>* GetKey(const ksCertHashBbtNode* p) { return &p->m_hash; }
  };
  dcfPrimitiveArray<byte> m_hash;
};
typedef dcfBBT<ksCertHashTag, dcfPrimitiveArray<byte>, ksCertHashBbtNode, ksCertHashBbtNode::KeyOf>
    ksCertHashTree;

// One thumbprint of an enumeration's snapshot.
class ksCertHashBase : public dcfBBTCountedNode<ksCertHashTag> {
 public:
  struct KeyOf {
    static const dcfPrimitiveArray<byte>* GetKey(const ksCertHashBase* p) { return &p->m_hash; }
  };
  dcfPrimitiveArray<byte> m_hash;
};
typedef dcfBBTCounted<ksCertHashTag, dcfPrimitiveArray<byte>, ksCertHashBase, ksCertHashBase::KeyOf>
    ksCertHashCountedTree;

class ksCertStoreImpl : public IUnknown, public ksOpenSslStoreHandle {
 public:
  ksCertStoreImpl();
  ~ksCertStoreImpl() override;

  bool Open(const pincChar* bstrName);
  bool FindCertByHash(const byte* pHash, int32_t nCount, dcfComPtr<CComObject<CKsCert>>& cert);
  bool FindCertByFileName(const char* szCerPath, const char* szPfxPath,
                          dcfComPtr<CComObject<CKsCert>>& cert);
  bool CheckCertFile(const char* szCerPath);
  bool AddDerCert(const byte* pBlob, uint32_t nCount);
  bool CopyHashes(ksCertHashCountedTree& target);

  bool IsDirectoryStore() const { return !m_directoryName.IsEmpty(); }
  // The directory as the file functions see it ("" for a memory store).
  std::string DirectoryPath() const;

  dcfComPtr<IKsCertLib> m_pLibrary;
  pincUnicodeString m_directoryName;
  ksCertHashTree m_index;
  dcfComPtr<IKsCertSecurityProvider> m_pSecurityProvider;

 private:
  // A new certificate object of this store taking over the certificate.
  void MakeCert(ksOpenSslCertContext& x509, dcfComPtr<CComObject<CKsCert>>& cert);
  bool FindInDirectory(const byte* pHash, dcfComPtr<CComObject<CKsCert>>& cert);
  bool FindInMemory(const byte* pHash, dcfComPtr<CComObject<CKsCert>>& cert);
  bool WriteCertFile(const std::string& path, const byte* pBlob, uint32_t nCount);
  // Takes a thumbprint into the index; false only when no node could be allocated. One already
  // there is reported and left alone (bPresent).
  bool IndexThumbprint(const dcfPrimitiveArray<byte>& hash, bool& bPresent);
};
