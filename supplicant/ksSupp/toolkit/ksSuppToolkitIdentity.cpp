// The toolkit's identity: where the client certificate comes from (a named file or a thumbprint
// in the store) and how it is loaded into the crypto identity at each step.
#include <openssl/sha.h>

#include <cstdio>
#include <cstring>

#include "ksCertUtility.h"
#include "ksSuppLinkImp.h"

namespace {

bool Sha1OfFile(const char* path, byte* out20) {
  FILE* f = path != nullptr ? fopen(path, "rb") : nullptr;
  if (f == nullptr) return false;
  SHA_CTX sha;
  SHA1_Init(&sha);
  byte buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) SHA1_Update(&sha, buffer, n);
  const bool ok = ferror(f) == 0;
  fclose(f);
  SHA1_Final(out20, &sha);
  return ok;
}

}  // namespace

ksSuppToolkitIdentity::ksSuppToolkitIdentity(kestraneSuppContext* context)
    : m_spContext(context),
      m_nCertificateSource(0),
      m_bThumbprintSet(0),
      m_thumbprint(),
      m_pCertificateName(nullptr),
      m_pCertificateKeyFile(nullptr) {}

void ksSuppToolkitIdentity::SetCertificateFile(const char* name, const char* keyFile) {
  if (name == nullptr) return;
  m_nCertificateSource = 1;
  m_pCertificateName = name;
  m_pCertificateKeyFile = keyFile;
}

void ksSuppToolkitIdentity::SetCertificateThumbprint(const byte* thumbprint) {
  m_bThumbprintSet = thumbprint != nullptr ? 1 : 0;
  if (thumbprint == nullptr) {
    memset(m_thumbprint, 0, sizeof m_thumbprint);
    return;
  }
  memcpy(m_thumbprint, thumbprint, sizeof m_thumbprint);
  if (m_nCertificateSource == 0) m_nCertificateSource = 1;
}

template <class Step>
kestraneCryptoIdentity* ksSuppToolkitIdentity::CreateIdentity(Step step) {
  auto* crypto = new kestraneCryptoIdentity();
  kslibIdentity* tls = nullptr;
  kslibCrypto* ctx = m_spContext.IsNull() ? nullptr : m_spContext->GetCrypto();
  if (ctx == nullptr || KS_ClientCreate(ctx, &tls) != 0 || tls == nullptr) {
    crypto->SetStatus(kStatusInternal);
    return crypto;
  }
  crypto->SetTlsIdentity(tls);
  bool ok = step(crypto, tls);
  if (ok && (KS_IdentitySetVerifyPeer(tls, 1) != 0 || KS_ClientInitialize(tls) != 0)) {
    printf("CKestraneSupplicantMgr::CreateIdentity() Error on KS_ClientInitialize()\n");
    crypto->SetStatus(kStatusInternal);
    ok = false;
  }
  if (!ok) crypto->ReleaseTlsIdentity();
  return crypto;
}

bool ksSuppToolkitIdentity::LoadList(kestraneCryptoIdentity* crypto, kslibIdentity* tls) {
  for (uint32_t i = 0; i < m_spCertList->GetCount(); ++i) {
    const byte* der = nullptr;
    uint32_t length = 0;
    if (!m_spCertList->GetItem(i, &der, &length)) {
      printf("ksCert::GetCert(%d) NULL\n", static_cast<int>(i));
      break;
    }
    if (length == 0) {
      printf("ksCert::Cert(%d) returned 0 bytes\n", static_cast<int>(i));
      break;
    }
    // A certificate the TLS layer refuses leaves an identity that cannot present it.
    const bool loaded = i == 0 ? KS_IdentitySetCertificate(tls, 2, der, length) == 0
                               : KS_IdentityAddChainCert(tls, 2, der, length) == 0;
    if (!loaded) {
      crypto->SetStatus(kStatusInternal);
      return false;
    }
    if (i == 0) {
      byte thumbprint[20];
      SHA1(der, length, thumbprint);
      crypto->SetThumbprint(thumbprint);
    }
  }
  return true;
}

bool ksSuppToolkitIdentity::LoadChain(kestraneCryptoIdentity* crypto, kslibIdentity* tls,
                                      IKsCert* cert) {
  dcfComPtr<IKsCertChain> chain;
  if (!ksBuildClientChain(m_spContext.Get(), cert, chain)) {
    crypto->SetStatus(kStatusInternal);
    return false;
  }
  int32_t n = 0;
  ksCertUtility::get_NumCerts(chain, n);
  for (int32_t i = 0; i < n; ++i) {
    dcfComPtr<IKsCert> member;
    dcfPrimitiveArray<byte> der;
    if (ksCertUtility::get_Cert(chain, i, member)) {
      ksCertUtility::ExportCert(member, nullptr, 0, der, KS_CERT_EXPORT_FORMAT_DER);
    }
    if (der.GetLength() == 0) {
      printf("ksCert::ExportCert() returned 0 bytes\n");
      break;
    }
    const bool loaded = i == 0
                            ? KS_IdentitySetCertificate(tls, 2, der.GetData(), der.GetLength()) == 0
                            : KS_IdentityAddChainCert(tls, 2, der.GetData(), der.GetLength()) == 0;
    if (!loaded) {
      crypto->SetStatus(kStatusInternal);
      return false;
    }
  }
  return true;
}

bool ksSuppToolkitIdentity::LoadFromStore(kestraneCryptoIdentity* crypto, kslibIdentity* tls) {
  // Without a thumbprint of its own, a named certificate file is looked up in "my" by the
  // thumbprint of its contents.
  byte thumbprint[20];
  const byte* wanted = nullptr;
  if (m_bThumbprintSet) {
    wanted = m_thumbprint;
  } else if (m_pCertificateName != nullptr && Sha1OfFile(m_pCertificateName, thumbprint)) {
    wanted = thumbprint;
  }
  dcfComPtr<IKsCert> cert;
  if (m_nCertificateSource != 0) {
    if (!ksFindCertificateByHash(m_spContext.Get(), m_nCertificateSource, wanted, cert)) {
      crypto->SetStatus(kStatusNoCertificate);
      return false;
    }
    if (!LoadChain(crypto, tls, cert.Get())) return false;
  }
  crypto->SetThumbprint(wanted);
  crypto->SetCertificate(cert.Get());
  return true;
}

bool ksSuppToolkitIdentity::LoadFromFile(kestraneCryptoIdentity* crypto, kslibIdentity* tls) {
  dcfComPtr<IKsCert> cert;
  if (!ksFindCertificateByName(m_spContext.Get(), m_pCertificateName, m_pCertificateKeyFile,
                               cert)) {
    crypto->SetStatus(kStatusNoCertificate);
    return false;
  }
  if (!LoadChain(crypto, tls, cert.Get())) return false;
  byte thumbprint[20];
  if (!Sha1OfFile(m_pCertificateName, thumbprint)) {
    crypto->SetStatus(kStatusNoCertificate);
    return false;
  }
  crypto->SetThumbprint(thumbprint);
  crypto->SetCertificate(cert.Get());
  return true;
}

void ksSuppToolkitIdentity::Complete() {
  SetCryptoIdentity(false, nullptr);
  SetCryptoIdentity(true, nullptr);
  // An outer identity only goes with tunnelled methods.
  if (GetOuterIdentity().GetLength() > 0) {
    kestraneTypeList& list = GetMethodList();
    std::vector<int> tunnels, rest;
    for (uint32_t i = 0; i < list.GetLength(); ++i) {
      const int t = list.GetAt(i);
      (t == 21 || t == 25 || t == 43 ? tunnels : rest).push_back(t);
    }
    if (!rest.empty()) {
      if (tunnels.empty()) {
        SetOuterIdentity("");
      } else {
        list.Assign(tunnels.data(), static_cast<uint32_t>(tunnels.size()));
      }
    }
  }
  dcfComPtr<kestraneCryptoIdentity> plain;
  plain.Attach(CreateIdentity([](kestraneCryptoIdentity*, kslibIdentity*) { return true; }));
  SetCryptoIdentity(false, plain.Get());
  dcfComPtr<kestraneCryptoIdentity> withCert;
  if (m_pCertificateName != nullptr && m_pCertificateKeyFile != nullptr) {
    if (m_nCertificateSource != 0) {
      withCert.Attach(CreateIdentity(
          [this](kestraneCryptoIdentity* c, kslibIdentity* t) { return LoadFromFile(c, t); }));
    }
  } else if (!m_spCertList.IsNull()) {
    withCert.Attach(CreateIdentity(
        [this](kestraneCryptoIdentity* c, kslibIdentity* t) { return LoadList(c, t); }));
  } else if (m_nCertificateSource != 0) {
    withCert.Attach(CreateIdentity(
        [this](kestraneCryptoIdentity* c, kslibIdentity* t) { return LoadFromStore(c, t); }));
  }
  SetCryptoIdentity(true, withCert.Get());
}
