#include "bsafe/certc.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "internal.h"

struct certc_ctx {
  struct Provider {
    int type;
    std::string name;
    void* handle;
  };
  std::vector<Provider> providers;
  CSP_FUNCTIONS csp{};
  void* cspHandle = nullptr;
  bool cspStarted = false;
};

struct certc_name {
  X509_NAME* name = X509_NAME_new();
  std::vector<unsigned char> der;
  ~certc_name() { X509_NAME_free(name); }
};

struct certc_attributes {
  STACK_OF(X509_EXTENSION) * extensions = nullptr;
  ~certc_attributes() { sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free); }
};

struct certc_extensions {
  int type = 0;
  STACK_OF(X509_EXTENSION) * extensions = nullptr;
  ~certc_extensions() { sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free); }
};

struct certc_pkcs10 {
  X509_REQ* req = X509_REQ_new();
  bool isSigned = false;
  std::vector<unsigned char> der;
  ~certc_pkcs10() { X509_REQ_free(req); }
};

struct certc_cert {
  X509* cert = nullptr;
  std::vector<unsigned char> der, serial, subject, issuer;
  ~certc_cert() { X509_free(cert); }
};

struct certc_list {
  std::vector<X509*> certs;
  std::vector<SecureBytes*> items;
  ~certc_list() {
    for (X509* c : certs) X509_free(c);
    for (SecureBytes* b : items) delete b;
  }
};

struct certc_service {
  int type = 0;
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  STACK_OF(X509) * others = sk_X509_new_null();
  ~certc_service() {
    X509_free(cert);
    EVP_PKEY_free(key);
    sk_X509_pop_free(others, X509_free);
  }
};

namespace bsafe {
namespace {

template <typename T>
int create(T** out) {
  if (!out) return BSAFE_E_ARGUMENT;
  *out = new (std::nothrow) T;
  return *out ? 0 : BSAFE_E_ALLOC;
}

template <typename T>
void destroy(T** p) {
  if (!p) return;
  delete *p;
  *p = nullptr;
}

// DER into a vector owned by an object.
template <typename F>
bool encodeInto(std::vector<unsigned char>& out, F encode) {
  unsigned char* der = nullptr;
  int n = encode(&der);
  if (n <= 0 || !der) return false;
  out.assign(der, der + n);
  OPENSSL_free(der);
  return true;
}

void appendLength(std::vector<unsigned char>& out, size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<unsigned char>(n));
    return;
  }
  unsigned char bytes[sizeof(size_t)];
  int count = 0;
  for (size_t v = n; v; v >>= 8) bytes[count++] = static_cast<unsigned char>(v);
  out.push_back(static_cast<unsigned char>(0x80 | count));
  while (count--) out.push_back(bytes[count]);
}

int toItem(const std::vector<unsigned char>& bytes, ITEM* out) {
  auto* p = static_cast<unsigned char*>(T_malloc(bytes.size() ? bytes.size() : 1));
  if (!p) return BSAFE_E_ALLOC;
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  *out = ITEM{p, static_cast<unsigned int>(bytes.size())};
  return 0;
}

bool isPrintableStringChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr(" '()+,-./:=?", c) != nullptr;
}

}  // namespace

int S_InitializePKCS12MemoryDB(CERTC_CTX, void*, void*, void** handle) {
  if (!handle) return BSAFE_E_ARGUMENT;
  *handle = nullptr;
  return 0;
}

int S_InitializePKIXPath(CERTC_CTX, void*, void*, void** handle) {
  if (!handle) return BSAFE_E_ARGUMENT;
  *handle = nullptr;
  return 0;
}

int C_InitializeCertC(const SERVICE_PROVIDER* providers, void* const* params, int count,
                      CERTC_CTX* out) {
  if (!out || (count > 0 && !providers) || count < 0) return BSAFE_E_ARGUMENT;
  *out = nullptr;
  auto* ctx = new (std::nothrow) certc_ctx;
  if (!ctx) return BSAFE_E_ALLOC;
  for (int i = 0; i < count; ++i) {
    const SERVICE_PROVIDER& p = providers[i];
    if (!p.initialize || !p.name) {
      C_FinalizeCertC(&ctx);
      return BSAFE_E_ARGUMENT;
    }
    void* handle = nullptr;
    bool crypto = p.type == SPT_CRYPTO;
    if (crypto && ctx->cspStarted) {
      C_FinalizeCertC(&ctx);
      return BSAFE_E_ARGUMENT;
    }
    CSP_FUNCTIONS functions{};
    int st =
        p.initialize(ctx, params ? params[i] : nullptr, crypto ? &functions : nullptr, &handle);
    if (st != 0) {
      C_FinalizeCertC(&ctx);
      return st;
    }
    if (crypto) {
      ctx->csp = functions;
      ctx->cspHandle = handle;
      ctx->cspStarted = true;
    }
    ctx->providers.push_back({p.type, p.name, handle});
  }
  *out = ctx;
  return 0;
}

void C_FinalizeCertC(CERTC_CTX* ctx) {
  if (!ctx || !*ctx) return;
  certc_ctx* c = *ctx;
  if (c->cspStarted && c->csp.finalize) c->csp.finalize(c, c->cspHandle);
  delete c;
  *ctx = nullptr;
}

int C_GetRandomObject(CERTC_CTX ctx, B_ALGORITHM_OBJ* random) {
  if (!ctx || !random) return BSAFE_E_ARGUMENT;
  if (!ctx->cspStarted || !ctx->csp.getRandomObject) return BSAFE_E_ARGUMENT;
  return ctx->csp.getRandomObject(ctx, ctx->cspHandle, random);
}

int C_CreateNameObject(NAME_OBJ* name) {
  int st = create(name);
  if (st == 0 && !(*name)->name) {
    destroy(name);
    return BSAFE_E_ALLOC;
  }
  return st;
}

void C_DestroyNameObject(NAME_OBJ* name) {
  destroy(name);
}

int C_AddNameAVA(NAME_OBJ name, const unsigned char* oid, unsigned int oidLen, int valueTag,
                 const unsigned char* value, unsigned int valueLen) {
  if (!name || !oid || !oidLen || oidLen > 127 || !value || !valueLen) return BSAFE_E_ARGUMENT;
  for (unsigned int i = 0; i < valueLen; ++i) {
    bool ok = valueTag == V_ASN1_PRINTABLESTRING ? isPrintableStringChar(value[i])
              : valueTag == V_ASN1_IA5STRING     ? value[i] < 0x80
                                                 : false;
    if (!ok) return BSAFE_E_ARGUMENT;
  }
  std::vector<unsigned char> der = {V_ASN1_OBJECT, static_cast<unsigned char>(oidLen)};
  der.insert(der.end(), oid, oid + oidLen);
  const unsigned char* p = der.data();
  ASN1_OBJECT* obj = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size()));
  if (!obj) return BSAFE_E_ARGUMENT;
  int ok = X509_NAME_add_entry_by_OBJ(name->name, obj, valueTag, value, static_cast<int>(valueLen),
                                      -1, 0);
  ASN1_OBJECT_free(obj);
  return ok == 1 ? 0 : BSAFE_E_ARGUMENT;
}

int C_GetNameDER(NAME_OBJ name, unsigned char** der, unsigned int* derLen) {
  if (!name || !der || !derLen) return BSAFE_E_ARGUMENT;
  if (!encodeInto(name->der, [&](unsigned char** o) { return i2d_X509_NAME(name->name, o); }))
    return BSAFE_E_OPERATION;
  *der = name->der.data();
  *derLen = static_cast<unsigned int>(name->der.size());
  return 0;
}

int C_CreateAttributesObject(ATTRIBUTES_OBJ* attributes) {
  return create(attributes);
}

void C_DestroyAttributesObject(ATTRIBUTES_OBJ* attributes) {
  destroy(attributes);
}

int C_CreateExtensionsObject(EXTENSIONS_OBJ* extensions, int type, CERTC_CTX ctx) {
  if (type != CT_PKCS10_REQUEST || !ctx) return BSAFE_E_ARGUMENT;
  int st = create(extensions);
  if (st == 0) (*extensions)->type = type;
  return st;
}

void C_DestroyExtensionsObject(EXTENSIONS_OBJ* extensions) {
  destroy(extensions);
}

int C_SetExtensionsObjectBER(EXTENSIONS_OBJ e, const unsigned char* der, unsigned int derLen) {
  if (!e || !der || !derLen) return BSAFE_E_ARGUMENT;
  const unsigned char* p = der;
  STACK_OF(X509_EXTENSION)* exts = d2i_X509_EXTENSIONS(nullptr, &p, static_cast<long>(derLen));
  if (!exts || p != der + derLen) {
    sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
    return BSAFE_E_KEY_INFO;
  }
  sk_X509_EXTENSION_pop_free(e->extensions, X509_EXTENSION_free);
  e->extensions = exts;
  return 0;
}

int C_AddExtensionsToAttributes(EXTENSIONS_OBJ e, ATTRIBUTES_OBJ attributes) {
  if (!e || !attributes || !e->extensions) return BSAFE_E_ARGUMENT;
  if (!attributes->extensions) attributes->extensions = sk_X509_EXTENSION_new_null();
  if (!attributes->extensions) return BSAFE_E_ALLOC;
  for (int i = 0; i < sk_X509_EXTENSION_num(e->extensions); ++i) {
    X509_EXTENSION* copy = X509_EXTENSION_dup(sk_X509_EXTENSION_value(e->extensions, i));
    if (!copy || !sk_X509_EXTENSION_push(attributes->extensions, copy)) {
      X509_EXTENSION_free(copy);
      return BSAFE_E_ALLOC;
    }
  }
  return 0;
}

int C_CreatePKCS10Object(CERTC_CTX ctx, PKCS10_OBJ* request) {
  if (!ctx) return BSAFE_E_ARGUMENT;
  int st = create(request);
  if (st == 0 && !(*request)->req) {
    destroy(request);
    return BSAFE_E_ALLOC;
  }
  return st;
}

void C_DestroyPKCS10Object(PKCS10_OBJ* request) {
  destroy(request);
}

int C_SetPKCS10Fields(PKCS10_OBJ r, const Pkcs10Fields* f) {
  if (!r || !f || !f->subjectName || !f->publicKey.data || !f->publicKey.len)
    return BSAFE_E_ARGUMENT;
  const unsigned char* p = f->publicKey.data;
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(f->publicKey.len));
  if (!key) return BSAFE_E_KEY_INFO;
  bool ok = X509_REQ_set_version(r->req, static_cast<long>(f->version)) == 1 &&
            X509_REQ_set_subject_name(r->req, f->subjectName->name) == 1 &&
            X509_REQ_set_pubkey(r->req, key) == 1;
  EVP_PKEY_free(key);
  if (ok && f->attributes && f->attributes->extensions &&
      sk_X509_EXTENSION_num(f->attributes->extensions) > 0)
    ok = X509_REQ_add_extensions(r->req, f->attributes->extensions) == 1;
  r->isSigned = false;
  return ok ? 0 : BSAFE_E_OPERATION;
}

int C_SignCertRequest(PKCS10_OBJ r, B_KEY_OBJ privateKey, int signatureAlgorithm) {
  if (!r || signatureAlgorithm != SA_SHA1_WITH_RSA_ENCRYPTION) return BSAFE_E_ARGUMENT;
  if (!internal::isPrivate(privateKey)) return BSAFE_E_NO_PRIVATE_KEY;
  if (X509_REQ_sign(r->req, internal::pkeyOf(privateKey), EVP_sha1()) <= 0)
    return BSAFE_E_OPERATION;
  r->isSigned = true;
  return 0;
}

int C_GetPKCS10DER(PKCS10_OBJ r, unsigned char** der, unsigned int* derLen) {
  if (!r || !der || !derLen || !r->isSigned) return BSAFE_E_ARGUMENT;
  if (!encodeInto(r->der, [&](unsigned char** o) { return i2d_X509_REQ(r->req, o); }))
    return BSAFE_E_OPERATION;
  *der = r->der.data();
  *derLen = static_cast<unsigned int>(r->der.size());
  return 0;
}

int C_CreateCertObject(CERT_OBJ* cert, CERTC_CTX ctx) {
  if (!ctx) return BSAFE_E_ARGUMENT;
  return create(cert);
}

void C_DestroyCertObject(CERT_OBJ* cert) {
  destroy(cert);
}

int C_SetCertBER(CERT_OBJ c, const unsigned char* ber, unsigned int berLen) {
  if (!c || !ber || !berLen) return BSAFE_E_ARGUMENT;
  const unsigned char* p = ber;
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(berLen));
  if (!x || p != ber + berLen) {
    X509_free(x);
    return BSAFE_E_KEY_INFO;
  }
  X509_free(c->cert);
  c->cert = x;
  c->der.assign(ber, ber + berLen);
  return 0;
}

int C_GetCertDER(CERT_OBJ c, unsigned char** der, unsigned int* derLen) {
  if (!c || !c->cert || !der || !derLen) return BSAFE_E_ARGUMENT;
  *der = c->der.data();
  *derLen = static_cast<unsigned int>(c->der.size());
  return 0;
}

int C_GetCertFields(CERT_OBJ c, CertFields* f) {
  if (!c || !c->cert || !f) return BSAFE_E_ARGUMENT;
  bool ok =
      encodeInto(
          c->serial,
          [&](unsigned char** o) { return i2d_ASN1_INTEGER(X509_get_serialNumber(c->cert), o); }) &&
      encodeInto(
          c->subject,
          [&](unsigned char** o) { return i2d_X509_NAME(X509_get_subject_name(c->cert), o); }) &&
      encodeInto(c->issuer, [&](unsigned char** o) {
        return i2d_X509_NAME(X509_get_issuer_name(c->cert), o);
      });
  if (!ok) return BSAFE_E_OPERATION;
  f->version = static_cast<int>(X509_get_version(c->cert));
  f->serialNumber = ITEM{c->serial.data(), static_cast<unsigned int>(c->serial.size())};
  f->subjectName = ITEM{c->subject.data(), static_cast<unsigned int>(c->subject.size())};
  f->issuerName = ITEM{c->issuer.data(), static_cast<unsigned int>(c->issuer.size())};
  return 0;
}

int C_CreateListObject(LIST_OBJ* list) {
  return create(list);
}

void C_DestroyListObject(LIST_OBJ* list) {
  destroy(list);
}

int C_AddCertToList(LIST_OBJ list, CERT_OBJ cert, unsigned int* index) {
  if (!list || !cert || !cert->cert) return BSAFE_E_ARGUMENT;
  if (!X509_up_ref(cert->cert)) return BSAFE_E_ALLOC;
  list->certs.push_back(cert->cert);
  if (index) *index = static_cast<unsigned int>(list->certs.size() - 1);
  return 0;
}

int C_AddItemToList(LIST_OBJ list, const ITEM* item, unsigned int* index) {
  if (!list || !item || (!item->data && item->len)) return BSAFE_E_ARGUMENT;
  auto* copy = new (std::nothrow) SecureBytes;
  if (!copy) return BSAFE_E_ALLOC;
  copy->assign(item->data, item->len);
  list->items.push_back(copy);
  if (index) *index = static_cast<unsigned int>(list->items.size() - 1);
  return 0;
}

int C_GetListObjectCount(LIST_OBJ list, unsigned int* count) {
  if (!list || !count) return BSAFE_E_ARGUMENT;
  *count = static_cast<unsigned int>(list->certs.size() + list->items.size());
  return 0;
}

int C_DEREncodeInteger(const unsigned char* content, unsigned int len, ITEM* out) {
  if (!content || !len || !out) return BSAFE_E_ARGUMENT;
  SecureBytes der;
  der.bytes.push_back(V_ASN1_INTEGER);
  appendLength(der.bytes, len);
  der.bytes.insert(der.bytes.end(), content, content + len);
  return toItem(der.bytes, out);
}

int C_DEREncodeSequence(LIST_OBJ items, ITEM* out) {
  if (!items || !out) return BSAFE_E_ARGUMENT;
  size_t total = 0;
  for (SecureBytes* b : items->items) total += b->bytes.size();
  SecureBytes der;
  der.bytes.reserve(total + 8);
  der.bytes.push_back(V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED);
  appendLength(der.bytes, total);
  for (SecureBytes* b : items->items)
    der.bytes.insert(der.bytes.end(), b->bytes.begin(), b->bytes.end());
  return toItem(der.bytes, out);
}

int C_BinToBase64Lines(const unsigned char* in, unsigned int inLen, char* out, unsigned int maxOut,
                       unsigned int* outLen) {
  if (!in || !out || !outLen) return BSAFE_E_ARGUMENT;
  unsigned long lines = (inLen + 47) / 48;
  unsigned long need = (static_cast<unsigned long>(inLen) + 2) / 3 * 4 + 2 * lines;
  if (need > maxOut) return BSAFE_E_ARGUMENT;
  unsigned long at = 0;
  for (unsigned int pos = 0; pos < inLen; pos += 48) {
    int chunk = static_cast<int>(inLen - pos < 48 ? inLen - pos : 48);
    char line[65];
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(line), in + pos, chunk);
    std::memcpy(out + at, line, static_cast<size_t>(n));
    at += static_cast<unsigned long>(n);
    out[at++] = '\r';
    out[at++] = '\n';
  }
  *outLen = static_cast<unsigned int>(at);
  return 0;
}

int C_BindService(CERTC_CTX ctx, int type, const char* name, SERVICE* service) {
  if (!ctx || !name || !service) return BSAFE_E_ARGUMENT;
  *service = nullptr;
  for (const certc_ctx::Provider& p : ctx->providers) {
    if (p.type != type || p.name != name) continue;
    int st = create(service);
    if (st != 0) return st;
    (*service)->type = type;
    if (!(*service)->others) {
      destroy(service);
      return BSAFE_E_ALLOC;
    }
    return 0;
  }
  return BSAFE_E_ARGUMENT;
}

void C_UnbindService(SERVICE* service) {
  destroy(service);
}

int C_InsertCert(SERVICE db, CERT_OBJ cert) {
  if (!db || db->type != SPT_DATABASE || !cert || !cert->cert) return BSAFE_E_ARGUMENT;
  if (!X509_up_ref(cert->cert)) return BSAFE_E_ALLOC;
  if (!db->cert) {
    db->cert = cert->cert;
  } else if (!sk_X509_push(db->others, cert->cert)) {
    X509_free(cert->cert);
    return BSAFE_E_ALLOC;
  }
  return 0;
}

int C_InsertPrivateKey(SERVICE db, CERT_OBJ cert, B_KEY_OBJ key) {
  if (!db || db->type != SPT_DATABASE || !cert || !cert->cert || !internal::isPrivate(key))
    return BSAFE_E_ARGUMENT;
  if (X509_check_private_key(cert->cert, internal::pkeyOf(key)) != 1) return BSAFE_E_KEY_INFO;
  EVP_PKEY* k = internal::pkeyOf(key);
  if (!EVP_PKEY_up_ref(k)) return BSAFE_E_ALLOC;
  EVP_PKEY_free(db->key);
  db->key = k;
  return 0;
}

int C_InsertCertList(SERVICE db, LIST_OBJ certs) {
  if (!db || db->type != SPT_DATABASE || !certs) return BSAFE_E_ARGUMENT;
  for (X509* c : certs->certs) {
    if (!X509_up_ref(c)) return BSAFE_E_ALLOC;
    if (!sk_X509_push(db->others, c)) {
      X509_free(c);
      return BSAFE_E_ALLOC;
    }
  }
  return 0;
}

int C_InsertCRLList(SERVICE db, LIST_OBJ crls) {
  // A PKCS#12 file of ours carries no CRL; the list is accepted and left out.
  if (!db || db->type != SPT_DATABASE || !crls) return BSAFE_E_ARGUMENT;
  return 0;
}

int C_ExportPKCS12(SERVICE db, const ITEM* password, ITEM* out) {
  if (!db || db->type != SPT_DATABASE || !password || !password->data || !out || !db->key ||
      !db->cert)
    return BSAFE_E_ARGUMENT;
  // Back from the BMPString form to the text libcrypto converts itself.
  SecureBytes text;
  unsigned int i = 0;
  for (; i + 1 < password->len; i += 2) {
    unsigned char hi = password->data[i], lo = password->data[i + 1];
    if (!hi && !lo) break;
    if (hi || lo >= 0x80) return BSAFE_E_ARGUMENT;
    text.bytes.push_back(lo);
  }
  if (i + 1 >= password->len) return BSAFE_E_ARGUMENT;  // no terminating 00 00
  text.bytes.push_back(0);
  const char* pass = reinterpret_cast<const char*>(text.bytes.data());
  const int pbe = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
  PKCS12* p12 = PKCS12_create(pass, nullptr, db->key, db->cert, db->others, pbe, pbe, 2048, -1, 0);
  if (!p12) return BSAFE_E_OPERATION;
  int st = PKCS12_set_mac(p12, pass, -1, nullptr, 0, 2048, EVP_sha1()) == 1 ? 0 : BSAFE_E_OPERATION;
  std::vector<unsigned char> der;
  if (st == 0 && !encodeInto(der, [&](unsigned char** o) { return i2d_PKCS12(p12, o); }))
    st = BSAFE_E_OPERATION;
  PKCS12_free(p12);
  if (st == 0) st = toItem(der, out);
  OPENSSL_cleanse(der.data(), der.size());
  return st;
}

}  // namespace bsafe
