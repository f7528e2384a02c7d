#include "ksCertStoreImpl.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "KsCert.h"
#include "KsCertStore.h"
#include "encodings/dcfHex.h"
#include "ksCertBoundary.h"
#include "strings/dcfStringUtility.h"

namespace {

constexpr uint32_t kThumbprintLength = 20;

bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Entries of a store directory that can hold a certificate.
bool IsCertEntry(const char* name) {
  std::string s(name);
  if (s == "." || s == ".." || s == "lost+found") return false;
  if (s.size() <= 4) return false;
  return EndsWith(s, ".cer");
}

std::string Hex(const byte* p, uint32_t n) {
  return dcfHexString(p, n).CStr();
}

X509* ReadCertFile(FILE* f) {
  return d2i_X509_fp(f, nullptr);
}

PKCS12* ReadPkcs12File(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  PKCS12* p12 = d2i_PKCS12_fp(f, nullptr);
  fclose(f);
  return p12;
}

// Walks the ".cer" entries of a directory; the visitor answers false to stop.
template <class F>
bool WalkDirectory(const std::string& dir, F&& visit) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (struct dirent* e = readdir(d)) {
    if (!IsCertEntry(e->d_name)) continue;
    std::string path = "./" + dir + "/" + e->d_name;
    if (!visit(path)) break;
  }
  closedir(d);
  return true;
}

// Opens and parses one certificate file; a file that cannot be read or parsed is reported and
// skipped so that it hides no other certificate of the store.
X509* LoadCertEntry(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    printf("failed to open '%s' with error '%s'\n", path.c_str(), strerror(errno));
    return nullptr;
  }
  X509* x = ReadCertFile(f);
  fclose(f);
  if (x == nullptr) printf("'%s' holds no DER certificate, skipped\n", path.c_str());
  return x;
}

// Reads the certificate file a caller names: false, reported, when the name is no ".cer" name
// or the file cannot be opened; true with a null x when the file holds no certificate.
bool ReadNamedCertFile(const std::string& cer, X509*& x) {
  x = nullptr;
  if (!EndsWith(cer, ".cer")) {
    printf("Invalid cert name %s\n", cer.c_str());
    return false;
  }
  FILE* f = fopen(cer.c_str(), "rb");
  if (f == nullptr) {
    printf("failed to open '%s' with error '%s'\n", cer.c_str(), strerror(errno));
    return false;
  }
  x = ReadCertFile(f);
  fclose(f);
  return true;
}

}  // namespace

ksCertStoreImpl::ksCertStoreImpl() {}

ksCertStoreImpl::~ksCertStoreImpl() {
  m_pSecurityProvider.Attach(nullptr);
  m_index.DeleteAll();
  m_directoryName.Clear();
  m_pLibrary.Attach(nullptr);
}

std::string ksCertStoreImpl::DirectoryPath() const {
  return ksCertNarrow(m_directoryName.Get(), m_directoryName.Length());
}

bool ksCertStoreImpl::Open(const pincChar* bstrName) {
  uint32_t n = ksCertTextLength(bstrName);
  if (n == 0) return false;
  pincUnicodeString lower;
  lower.SetLength(n);
  dcfStringUtility::ToLowerW(bstrName, lower.Get(), n);
  m_directoryName = lower;

  std::string dir = DirectoryPath();
  return WalkDirectory(dir, [&](const std::string& path) {
    ksOpenSslCertContext cert;
    cert.Attach(LoadCertEntry(path));
    if (cert.Get() == nullptr) return true;
    dcfPrimitiveArray<byte> hash;
    cert.GetThumbprint(hash);
    if (hash.GetLength() != kThumbprintLength) return true;
    // The same certificate under a second name: nothing to add, the walk goes on.
    bool present = false;
    if (!IndexThumbprint(hash, present)) return false;
    if (!present && GetStore() != nullptr) X509_STORE_add_cert(GetStore(), cert.Get());
    return true;
  });
}

bool ksCertStoreImpl::IndexThumbprint(const dcfPrimitiveArray<byte>& hash, bool& bPresent) {
  bPresent = m_index.Find(&hash) != nullptr;
  if (bPresent) {
    printf("cert '%s' already in store\n", Hex(hash.GetData(), hash.GetLength()).c_str());
    return true;
  }
  ksCertHashBbtNode* node = new (std::nothrow) ksCertHashBbtNode();
  if (node == nullptr) {
    printf("failed to allocate cert hash\n");
    return false;
  }
  node->m_hash = hash;
  m_index.Insert(node);
  return true;
}

void ksCertStoreImpl::MakeCert(ksOpenSslCertContext& x509, dcfComPtr<CComObject<CKsCert>>& cert) {
  dcfComPtr<CComObject<CKsCert>> made;
  dcfCreateInstance<CKsCert>(made);
  made->m_pStore = static_cast<CKsCertStore*>(this);
  made->m_pSecurityProvider = m_pSecurityProvider;
  made->Attach(x509.Detach());
  if (!made->GenerateFriendlyName()) printf("failed to generate friendly name from subject\n");
  cert = made;
}

bool ksCertStoreImpl::FindCertByHash(const byte* pHash, int32_t nCount,
                                     dcfComPtr<CComObject<CKsCert>>& cert) {
  // A thumbprint is exactly 20 bytes: a prefix or a longer key names no certificate.
  if (pHash == nullptr || nCount != static_cast<int32_t>(kThumbprintLength)) return false;
  return IsDirectoryStore() ? FindInDirectory(pHash, cert) : FindInMemory(pHash, cert);
}

bool ksCertStoreImpl::FindInDirectory(const byte* pHash, dcfComPtr<CComObject<CKsCert>>& cert) {
  dcfPrimitiveArrayBase<byte> wanted(pHash, kThumbprintLength);
  bool found = false;
  WalkDirectory(DirectoryPath(), [&](const std::string& path) {
    ksOpenSslCertContext x509;
    x509.Attach(LoadCertEntry(path));
    if (x509.Get() == nullptr) return true;
    dcfPrimitiveArray<byte> hash;
    x509.GetThumbprint(hash);
    if (hash != wanted) return true;
    MakeCert(x509, cert);
    std::string pfx = path.substr(0, path.size() - 3) + "pfx";
    PKCS12* p12 = ReadPkcs12File(pfx);
    if (p12 != nullptr) cert->m_privateKey.Attach(p12);
    if (cert->DoHasPrivateKey()) {
      printf("cert '%s' has private key\n", Hex(pHash, kThumbprintLength).c_str());
    }
    found = true;
    return false;
  });
  return found;
}

bool ksCertStoreImpl::FindInMemory(const byte* pHash, dcfComPtr<CComObject<CKsCert>>& cert) {
  X509_STORE* store = GetStore();
  if (store == nullptr) return false;
  ksOpenSslCertContext copy;
  X509_STORE_lock(store);
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* x = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (x == nullptr) continue;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (X509_digest(x, EVP_sha1(), digest, &n) != 1 || n != kThumbprintLength) continue;
    if (memcmp(digest, pHash, kThumbprintLength) == 0) {
      copy.Attach(X509_dup(x));
      break;
    }
  }
  X509_STORE_unlock(store);
  if (copy.Get() == nullptr) return false;
  MakeCert(copy, cert);
  return true;
}

bool ksCertStoreImpl::FindCertByFileName(const char* szCerPath, const char* szPfxPath,
                                         dcfComPtr<CComObject<CKsCert>>& cert) {
  std::string cer = szCerPath != nullptr ? szCerPath : "";
  X509* x = nullptr;
  if (!ReadNamedCertFile(cer, x)) return false;
  ksOpenSslCertContext x509;
  x509.Attach(x);
  if (x509.Get() == nullptr) {
    printf("Invalid Hash from cert %s", cer.c_str());
    return false;
  }
  MakeCert(x509, cert);
  std::string pfx = szPfxPath != nullptr ? szPfxPath : "";
  if (!EndsWith(pfx, ".pfx")) printf("Invalid private key filename %s\n", pfx.c_str());
  PKCS12* p12 = pfx.empty() ? nullptr : ReadPkcs12File(pfx);
  if (p12 != nullptr) cert->m_privateKey.Attach(p12);
  if (cert->DoHasPrivateKey()) {
    printf("cert '%s' has private key\n", cer.c_str());
  } else {
    printf("cert '%s' does not have private key\n", cer.c_str());
  }
  return true;
}

bool ksCertStoreImpl::CheckCertFile(const char* szCerPath) {
  std::string cer = szCerPath != nullptr ? szCerPath : "";
  X509* x = nullptr;
  if (!ReadNamedCertFile(cer, x)) return false;
  if (x == nullptr) {
    printf("failed to get common name\n");
    return false;
  }
  X509_free(x);
  return true;
}

bool ksCertStoreImpl::WriteCertFile(const std::string& path, const byte* pBlob, uint32_t nCount) {
  // Written under a temporary name and renamed, so a short write never leaves a broken
  // certificate file behind; the temporary name does not end in ".cer".
  std::string dir = path.substr(0, path.rfind('/') + 1);
  std::string name = path.substr(path.rfind('/') + 1);
  std::string temp = dir + "." + name + ".XXXXXX";
  int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    printf("error writing certificate '%s' to disk.  error: '%s'\n", path.c_str(), strerror(errno));
    return false;
  }
  fchmod(fd, 0644);
  uint32_t written = 0;
  while (written < nCount) {
    ssize_t n = write(fd, pBlob + written, nCount - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<uint32_t>(n);
  }
  if (written < nCount || fsync(fd) != 0) {
    printf("failed to write DER blob to disk (out of memory?)\n");
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  close(fd);
  if (rename(temp.c_str(), path.c_str()) != 0) {
    printf("error writing certificate '%s' to disk.  error: '%s'\n", path.c_str(), strerror(errno));
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool ksCertStoreImpl::AddDerCert(const byte* pBlob, uint32_t nCount) {
  ksOpenSslCertContext cert;
  if (pBlob == nullptr || nCount == 0 || !cert.LoadDer(pBlob, nCount)) {
    printf("error creating cert from DER blob\n");
    return false;
  }
  dcfPrimitiveArray<byte> hash;
  cert.GetThumbprint(hash);
  if (hash.GetLength() != kThumbprintLength) {
    printf("error retrieving hash from certificate\n");
    return false;
  }
  bool present = false;
  if (!IndexThumbprint(hash, present)) return false;
  if (present) return true;
  // Caches the extensions, and with them the thumbprint, in the certificate.
  X509_check_purpose(cert.Get(), -1, 0);
  if (GetStore() != nullptr) X509_STORE_add_cert(GetStore(), cert.Get());
  if (!IsDirectoryStore()) return true;

  std::string path = "./" + DirectoryPath() + "/" + Hex(hash.GetData(), hash.GetLength()) + ".cer";
  FILE* existing = fopen(path.c_str(), "rb");
  if (existing != nullptr) {
    printf("file '%s' already exists... assuming they are identical\n", path.c_str());
    fclose(existing);
    return true;
  }
  return WriteCertFile(path, pBlob, nCount);
}

bool ksCertStoreImpl::CopyHashes(ksCertHashCountedTree& target) {
  for (ksCertHashBbtNode* n = m_index.First(); n != nullptr; n = m_index.Next(n)) {
    ksCertHashBase* copy = new (std::nothrow) ksCertHashBase();
    if (copy == nullptr) {
      printf("failed to allocate cert hash\n");
      return false;
    }
    copy->m_hash = n->m_hash;
    target.Insert(copy);
  }
  return true;
}
