// Key pair and certificate request generation: a new RSA key pair, its three encrypted key
// files and a PKCS#10 request in PEM text.
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "bsafe/certc.h"
#include "bsafe/cryptoc.h"
#include "certenroll/certenroll.h"
#include "internal.h"
#include "lib5347/status.h"

using namespace certenroll;

int g_csrGenStatus = 0;

namespace {

constexpr char kKeyBase[] = "/flash0/sec/usr/keys/phoneKey";
constexpr char kCsrPath[] = "/flash0/sec/usr/misc/phone.csr";
constexpr char kPendingPath[] = "/flash0/sec/usr/misc/CERT_INSTALL_PENDING";
constexpr char kExtensionsPath[] = "/flash1/tvqeCert/misc/phone_extn.ber";
constexpr int kDone = 0x71e;

// The subject's attributes in their fixed order.
struct NameAttribute {
  const unsigned char* oid;
  unsigned int oidLength;
  int valueTag;
  const char* (*field)(const CsrData&);
};
const unsigned char kCountry[] = {0x55, 0x04, 0x06};
const unsigned char kState[] = {0x55, 0x04, 0x08};
const unsigned char kLocality[] = {0x55, 0x04, 0x07};
const unsigned char kOrganisation[] = {0x55, 0x04, 0x0a};
const unsigned char kUnit[] = {0x55, 0x04, 0x0b};
const unsigned char kEmail[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x01};
const unsigned char kCommonName[] = {0x55, 0x04, 0x03};
constexpr int kPrintable = 19, kIA5 = 22;
const NameAttribute kNameTable[7] = {
    {kCountry, 3, kPrintable, [](const CsrData& d) -> const char* { return d.country; }},
    {kState, 3, kPrintable, [](const CsrData& d) -> const char* { return d.state; }},
    {kLocality, 3, kPrintable, [](const CsrData& d) -> const char* { return d.locality; }},
    {kOrganisation, 3, kPrintable, [](const CsrData& d) -> const char* { return d.organisation; }},
    {kUnit, 3, kPrintable, [](const CsrData& d) -> const char* { return d.organisationalUnit; }},
    {kEmail, 9, kIA5, [](const CsrData& d) -> const char* { return d.email; }},
    {kCommonName, 3, kPrintable, [](const CsrData& d) -> const char* { return d.commonName; }},
};

std::string keyPath(const char* base, const char* suffix) {
  return std::string(base) + "." + suffix;
}

using KeyObj = Owned<B_KEY_OBJ, bsafe::B_DestroyKeyObject>;
using AlgorithmObj = Owned<B_ALGORITHM_OBJ, bsafe::B_DestroyAlgorithmObject>;
using NameObj = Owned<NAME_OBJ, bsafe::C_DestroyNameObject>;
using AttributesObj = Owned<ATTRIBUTES_OBJ, bsafe::C_DestroyAttributesObject>;
using ExtensionsObj = Owned<EXTENSIONS_OBJ, bsafe::C_DestroyExtensionsObject>;
using ListObj = Owned<LIST_OBJ, bsafe::C_DestroyListObject>;
using Pkcs10Obj = Owned<PKCS10_OBJ, bsafe::C_DestroyPKCS10Object>;

// The extensions file into an attributes object.
int loadExtensions(ATTRIBUTES_OBJ attributes, CsrAppContext* app) {
  OwnedItem der;
  int st = getBERdataBufferFromFile(kExtensionsPath, &der.item.data, &der.item.len);
  if (st != 0) return st;
  ExtensionsObj extensions;
  st = bsafe::C_CreateExtensionsObject(&extensions.obj, bsafe::CT_PKCS10_REQUEST, app->ctx);
  if (st == 0) st = bsafe::C_SetExtensionsObjectBER(extensions.obj, der.item.data, der.item.len);
  if (st == 0) st = bsafe::C_AddExtensionsToAttributes(extensions.obj, attributes);
  return st;
}

void storeStatus(int value) {
  __atomic_store_n(&g_csrGenStatus, value, __ATOMIC_SEQ_CST);
}

}  // namespace

int getCSRGenStatus(void) {
  return __atomic_load_n(&g_csrGenStatus, __ATOMIC_SEQ_CST);
}

int generateCSR(CsrData data) {
  // The generation runs at the highest priority; the caller's priority comes back afterwards.
  errno = 0;
  int previous = getpriority(PRIO_PROCESS, 0);
  bool havePrevious = errno == 0;
  setpriority(PRIO_PROCESS, 0, havePrevious ? previous - 20 : -20);
  setCertGenerationStatus(1);
  storeStatus(1);
  int r = genPKCS10CSR(data);
  if (r == kDone) r = 0;
  syslog(LOG_INFO, "generateCSR ret=%x", static_cast<unsigned>(r));
  storeStatus(2);
  setCertGenerationStatus(0);
  if (havePrevious) setpriority(PRIO_PROCESS, 0, previous);
  return r;
}

int genPKCS10CSR(CsrData data) {
  CsrAppContext app{};
  if (csr_app_init(&app) != 0) {
    syslog(LOG_ERR, "csr_app_init failed");
    cleanup_csr_app(app.ctx);
    return -1;
  }
  removeFile(kCsrPath);
  removeFile(kPendingPath);
  CsrNameTable table;
  initNameObj(&table, data);
  Pkcs10Obj request;
  int st = bsafe::C_CreatePKCS10Object(app.ctx, &request.obj);
  if (st == 0) st = CreatePkcs10Object(request.obj, &app, &table);
  if (st == 0) {
    // A signature without a key is refused and changes nothing: the result stays success.
    int again = bsafe::C_SignCertRequest(request.obj, nullptr, bsafe::SA_SHA1_WITH_RSA_ENCRYPTION);
    syslog(LOG_DEBUG, "RSA_SignPkcs10Obj status=%d\n", again);
    st = kDone;
  } else if (st == kDone) {
    st = -1;  // 0x71e means success
  }
  syslog(LOG_DEBUG, "genPKCS10CSR status=%d", st);
  bsafe::C_DestroyPKCS10Object(&request.obj);
  cleanup_csr_app(app.ctx);
  return st;
}

int getUserCSRData(char** text) {
  return getdataFromFile(kCsrPath, text);
}

int csr_app_init(CsrAppContext* app) {
  if (!app) return BSAFE_E_ARGUMENT;
  app->ctx = nullptr;
  app->providers[0] = {SPT_CRYPTO, "BSAFE Crypto-C", S_InitializeDefaultCSP};
  app->providers[1] = {SPT_DATABASE, "PKCS #12 export database", bsafe::S_InitializePKCS12MemoryDB};
  app->providers[2] = {SPT_CERT_PATH, "Cert Path Processing Provider", bsafe::S_InitializePKIXPath};
  for (void*& p : app->providerParams) p = nullptr;
  return bsafe::C_InitializeCertC(app->providers, app->providerParams, 3, &app->ctx);
}

int cleanup_csr_app(CERTC_CTX ctx) {
  if (ctx) bsafe::C_FinalizeCertC(&ctx);
  return 0;
}

int initNameObj(CsrNameTable* table, CsrData data) {
  if (!table) return BSAFE_E_ARGUMENT;
  for (int i = 0; i < 7; ++i) {
    syslog(LOG_INFO, "name attribute=%d\n", i);
    CsrNameEntry& e = table->entries[i];
    e = CsrNameEntry{};
    const NameAttribute& a = kNameTable[i];
    const char* value = a.field(data);
    if (!(value[0] == ' ' && value[1] == 0)) {
      e.used = 1;
      e.oid = a.oid;
      e.oidLength = a.oidLength;
      e.valueTag = a.valueTag;
      memcpy(e.value, value, strnlen(value, 32));
    }
    syslog(LOG_INFO, "val=%s\n", e.value);
  }
  table->keySize = data.keySize;
  return 0;
}

int createNameObject(NAME_OBJ name, CsrNameTable* table) {
  if (!name || !table) return BSAFE_E_ARGUMENT;
  for (const CsrNameEntry& e : table->entries) {
    if (!e.used) continue;
    int st = bsafe::C_AddNameAVA(name, e.oid, e.oidLength, e.valueTag,
                                 reinterpret_cast<const unsigned char*>(e.value),
                                 static_cast<unsigned int>(strnlen(e.value, 32)));
    if (st != 0) {
      syslog(LOG_ERR, "createName: C_AddNameAVA failed");
      syslog(LOG_ERR, "value tag is incompatible with attr type for <%s>\n\r", e.value);
      return st;
    }
  }
  unsigned char* der = nullptr;
  unsigned int len = 0;
  int st = bsafe::C_GetNameDER(name, &der, &len);
  if (st != 0) syslog(LOG_ERR, "createName: C_GetNameDER failed");
  return st;
}

int CreatePkcs10Object(PKCS10_OBJ request, CsrAppContext* app, CsrNameTable* table) {
  if (!request || !app || !table) return BSAFE_E_ARGUMENT;
  // The name first: a name the kit refuses stops the generation before a key is made.
  NameObj name;
  int st = bsafe::C_CreateNameObject(&name.obj);
  if (st == 0) st = createNameObject(name.obj, table);
  if (st != 0) {
    syslog(LOG_ERR, "createName failed");
    syslog(LOG_DEBUG, "RSA_GetInputToPkcs10Object(status = %d", st);
    return st;
  }
  KeyObj publicKey, privateKey;
  if (csr_genKey(app, table->keySize, kKeyBase, &publicKey.obj, &privateKey.obj) != 0) {
    syslog(LOG_ERR, "csr_genKey failed");
    return -1;
  }
  OwnedItem publicBer;
  AttributesObj attributes;
  OwnedItem base64;
  st = RSA_GetKeyBer(1, publicKey.obj, &publicBer.item) == 0 ? 0 : BSAFE_E_KEY_INFO;
  if (st == 0) st = bsafe::C_CreateAttributesObject(&attributes.obj);
  if (st == 0) st = loadExtensions(attributes.obj, app);
  if (st == 0) {
    bsafe::Pkcs10Fields fields{0, name.obj, publicBer.item, attributes.obj};
    st = bsafe::C_SetPKCS10Fields(request, &fields);
  }
  if (st == 0) {
    st = bsafe::C_SignCertRequest(request, privateKey.obj, bsafe::SA_SHA1_WITH_RSA_ENCRYPTION);
    if (st != 0) {
      syslog(LOG_DEBUG, "RSA_SignPkcs10Obj status=%d\n", st);
      if (st == kDone) st = -1;  // 0x71e is kept for success
    }
  }
  unsigned char* der = nullptr;
  unsigned int derLen = 0;
  if (st == 0) st = bsafe::C_GetPKCS10DER(request, &der, &derLen);
  unsigned int textLen = 0;
  if (st == 0) {
    base64.item.len = derLen * 2;
    base64.item.data = static_cast<unsigned char*>(bsafe::T_malloc(base64.item.len));
    st = base64.item.data ? 0 : BSAFE_E_ALLOC;
  }
  if (st == 0)
    st = bsafe::C_BinToBase64Lines(der, derLen, reinterpret_cast<char*>(base64.item.data),
                                   base64.item.len, &textLen);
  if (st == 0)
    st = saveToFile(base64.item.data, textLen, "-----BEGIN CERTIFICATE REQUEST-----\r\n",
                    "-----END CERTIFICATE REQUEST-----\r\n", kCsrPath);
  if (st != 0) syslog(LOG_DEBUG, "RSA_GetInputToPkcs10Object(status = %d", st);
  return st;
}

int GetAttributesObject(ATTRIBUTES_OBJ attributes, CsrAppContext* app) {
  if (!attributes || !app) return BSAFE_E_ARGUMENT;
  return loadExtensions(attributes, app);
}

int RSA_SignPkcs10Obj(PKCS10_OBJ request, B_KEY_OBJ privateKey) {
  int st = bsafe::C_SignCertRequest(request, privateKey, bsafe::SA_SHA1_WITH_RSA_ENCRYPTION);
  if (st != 0) syslog(LOG_DEBUG, "RSA_SignPkcs10Obj status=%d\n", st);
  return st;
}

int csr_genKey(CsrAppContext* app, int bits, const char* base, B_KEY_OBJ* pub, B_KEY_OBJ* priv) {
  syslog(LOG_ERR, "csr_genKey: will try %d times with timeout <%d> sec", 1, 0);
  if (!app || !pub || !priv) return BSAFE_E_ARGUMENT;
  *pub = nullptr;
  *priv = nullptr;
  if (bits != 512 && bits != 1024 && bits != 2048) {
    syslog(LOG_ERR, "csr_genkey: unsupported key size <%d>, should be 512/1024/2048", bits);
    return 1;
  }
  if (!base) {
    syslog(LOG_ERR, "genKey: null key file names");
    return 1;
  }
  int st = bsafe::B_CreateKeyObject(pub);
  if (st != 0) {
    syslog(LOG_ERR, "genKey: B_CreateKeyObject failed for pub");
    return st;
  }
  st = bsafe::B_CreateKeyObject(priv);
  if (st != 0) {
    syslog(LOG_ERR, "genKey: B_CreateKeyObject failed for pvt");
    return st;
  }
  B_ALGORITHM_OBJ random = nullptr;
  st = bsafe::C_GetRandomObject(app->ctx, &random);
  if (st != 0) {
    syslog(LOG_ERR, "genKey: C_getRandomObject failed");
    return st;
  }
  syslog(LOG_INFO, "genKey: last try, so let run to completion");
  syslog(LOG_INFO, "genKey: generating <%d> bit RSA keypair\n\r", bits);
  st = generateRSAkeyPair(bits, random, *pub, *priv, nullptr);
  if (st != 0) {
    syslog(LOG_ERR, "genKey: generateRSAkeyPair failed");
    return st;
  }
  syslog(LOG_INFO, "genKey: generateRSAkeyPair ok");
  std::string path = keyPath(base, "pub");
  st = saveKeyToFile(1, *pub, path.c_str());
  if (st != 0) {
    syslog(LOG_ERR, "genKey: SaveEncryptKeyToFile failed for pub key");
    return st;
  }
  syslog(LOG_INFO, "genKey: saved public key to <%s>", path.c_str());
  path = keyPath(base, "pvtPKCS8");
  syslog(LOG_DEBUG, "PKCS8 PATH=%s", path.c_str());
  st = saveKeyToFile(2, *priv, path.c_str());
  if (st != 0) {
    syslog(LOG_ERR, "genKey: SaveEncryptKeyToFile failed for pkcs8 pvt key");
    return st;
  }
  syslog(LOG_INFO, "genKey: saved pkcs8 private key to <%s>", path.c_str());
  path = keyPath(base, "pvtPKCS1");
  st = savePKCS1KeyToFile(app->ctx, *priv, path.c_str());
  if (st != 0) {
    syslog(LOG_ERR, "genKey: savePKCS1KeyToFile failed for pkcs1 pvt key");
    return st;
  }
  syslog(LOG_INFO, "genKey: saved pkcs1 private key to <%s>", path.c_str());
  return 0;
}

int generateRSAkeyPair(int bits, B_ALGORITHM_OBJ random, B_KEY_OBJ pub, B_KEY_OBJ priv, void*) {
  // An exit during a generation still clears the handset's generation flag.
  static std::once_flag registered;
  std::call_once(registered, [] { atexit(exit_Handler); });
  // The key objects belong to the caller, who releases them on failure too.
  AlgorithmObj algorithm;
  if (bsafe::B_CreateAlgorithmObject(&algorithm.obj) != 0) {
    syslog(LOG_ERR, "generateRSAkeyPair: B_CreateAlgorithObject failed");
    return BSAFE_E_ALLOC;
  }
  unsigned char exponent[3] = {0x01, 0x00, 0x01};
  ITEM e{exponent, sizeof exponent};
  int st = bsafe::B_SetAlgorithmInfoRsaKeyGen(algorithm.obj, static_cast<unsigned int>(bits), &e);
  if (st != 0) {
    syslog(LOG_ERR, "generateRSAkeyPair: B_SetAlgorithmInfo failed");
    return st;
  }
  st = bsafe::B_GenerateInit(algorithm.obj, bsafe::B_FixedChooser());
  if (st != 0) {
    syslog(LOG_ERR, "generateRSAkeyPair: B_GenerateInit failed");
    return st;
  }
  syslog(LOG_INFO, "generateRSAkeyPair: generating RSA keypair for %d bits", bits);
  st = bsafe::B_GenerateKeyPair(algorithm.obj, pub, priv, random);
  if (st != 0) {
    syslog(LOG_ERR, "generateRSAkeyPair: B_GenerateKeyPair failed");
    return st;
  }
  syslog(LOG_INFO, "generateRSAkeyPair: B_GenerateKeyPair ok");
  return 0;
}

namespace {

int keyBer(int type, B_KEY_OBJ key, ITEM* out, bool log) {
  if (!out) return BSAFE_E_ARGUMENT;
  *out = ITEM{nullptr, 0};
  bsafe::KeyInfo first, second;
  if (type == 1) {
    first = bsafe::KI_RSAPublicBER;
    second = bsafe::KI_DSAPublicX957BER;
  } else if (type == 2) {
    first = bsafe::KI_PKCS_RSAPrivateBER;
    second = bsafe::KI_DSAPrivateX957BER;
  } else {
    if (log) syslog(LOG_ERR, "getKeyBER: invalid key type");
    return BSAFE_E_ARGUMENT;
  }
  ITEM form{nullptr, 0};
  int st = bsafe::B_GetKeyInfo(key, first, &form);
  if (st != 0) st = bsafe::B_GetKeyInfo(key, second, &form);
  if (st != 0) {
    if (log) syslog(LOG_ERR, "getKeyBER: B_GetKeyInfo failed");
    return st;
  }
  auto* copy = static_cast<unsigned char*>(bsafe::T_malloc(form.len));
  if (!copy) {
    if (log) syslog(LOG_ERR, "getKeyBER: T_malloc failed");
    return BSAFE_E_ALLOC;
  }
  memcpy(copy, form.data, form.len);
  *out = ITEM{copy, form.len};
  return 0;
}

}  // namespace

int getKeyBER(int type, B_KEY_OBJ key, ITEM* out) {
  return keyBer(type, key, out, true);
}

int RSA_GetKeyBer(int type, B_KEY_OBJ key, ITEM* out) {
  return keyBer(type, key, out, false) == 0 ? 0 : -1;
}

int saveKeyToFile(int type, B_KEY_OBJ key, const char* path) {
  if (!key || !path) {
    syslog(LOG_ERR, "saveKeyToFile: null arg");
    return 1;
  }
  OwnedItem ber;
  int st = getKeyBER(type, key, &ber.item);
  if (st != 0) {
    syslog(LOG_ERR, "saveKeyToFile: getKeyBER failed");
    return st;
  }
  syslog(LOG_DEBUG, "SaveEncryptKeyToFile %s", path);
  st = WriteDataToEncryptFile(ber.item.data, static_cast<int>(ber.item.len), path);
  if (st != 0) syslog(LOG_ERR, "saveKeyToFile: SaveEncryptKeyToFile failed");
  return st;
}

int GetPvtKeyParams(B_KEY_OBJ key, ITEM out[8]) {
  if (!key || !out) return BSAFE_E_ARGUMENT;
  for (int i = 0; i < 8; ++i) out[i] = ITEM{nullptr, 0};
  bsafe::RsaPrivateValues values;
  int st = bsafe::B_GetKeyInfo(key, &values);
  if (st != 0) {
    syslog(LOG_ERR, "GetPvtKeyParams: B_GetKeyInfo failed");
    return st;
  }
  const ITEM* in[8] = {&values.modulus,          &values.publicExponent, &values.privateExponent,
                       &values.prime[0],         &values.prime[1],       &values.primeExponent[0],
                       &values.primeExponent[1], &values.coefficient};
  for (int i = 0; i < 8; ++i) {
    // A leading 0x00 keeps a value with its top bit set positive as a DER INTEGER.
    unsigned int pad = in[i]->len && (in[i]->data[0] & 0x80) ? 1 : 0;
    auto* copy = static_cast<unsigned char*>(bsafe::T_malloc(in[i]->len + pad));
    if (!copy) {
      syslog(LOG_ERR, "GetPvtKeyParams: T_malloc failed");
      for (int j = 0; j < 8; ++j) freeItem(&out[j]);
      return BSAFE_E_ALLOC;
    }
    memcpy(copy + pad, in[i]->data, in[i]->len);
    out[i] = ITEM{copy, in[i]->len + pad};
  }
  return 0;
}

int savePKCS1KeyToFile(CERTC_CTX, B_KEY_OBJ key, const char* path) {
  static const char* const encodeFailures[9] = {"savePKCS1KeyToFile: ASN encode version failed",
                                                "savePKCS1KeyToFile: ASN encode modulus failed",
                                                "savePKCS1KeyToFile: ASN encode pub exp failed",
                                                "savePKCS1KeyToFile: ASN encode pvt exp failed",
                                                "savePKCS1KeyToFile: ASN encode prm 0 failed",
                                                "savePKCS1KeyToFile: ASN encode prm 1 failed",
                                                "savePKCS1KeyToFile: ASN encode prm-exp 0 failed",
                                                "savePKCS1KeyToFile: ASN encode prm-exp 1 failed",
                                                "savePKCS1KeyToFile: ASN encode coeff failed"};
  static const char* const addFailures[9] = {"savePKCS1KeyToFile: add ver to list failed",
                                             "savePKCS1KeyToFile: add mod to list failed",
                                             "savePKCS1KeyToFile: add pub exp to list failed",
                                             "savePKCS1KeyToFile: add pvt exp to list failed",
                                             "savePKCS1KeyToFile: add prm 0 to list failed",
                                             "savePKCS1KeyToFile: add prm 1 to list failed",
                                             "savePKCS1KeyToFile: add prm-exp 0 to list failed",
                                             "savePKCS1KeyToFile: add prm-exp 1 to list failed",
                                             "savePKCS1KeyToFile: add coeff to list failed"};
  OwnedItem values[8];
  ITEM raw[8];
  int st = GetPvtKeyParams(key, raw);
  if (st != 0) {
    syslog(LOG_ERR, "savePKCS1KeyToFile: GetPvtKeyParams failed");
    return st;
  }
  for (int i = 0; i < 8; ++i) values[i].item = raw[i];
  // version INTEGER 0, then the eight values.
  OwnedItem encoded[9];
  unsigned char zero = 0;
  for (int i = 0; i < 9; ++i) {
    const ITEM& v = i == 0 ? ITEM{&zero, 1} : values[i - 1].item;
    st = bsafe::C_DEREncodeInteger(v.data, v.len, &encoded[i].item);
    if (st != 0) {
      syslog(LOG_ERR, "%s", encodeFailures[i]);
      return st;
    }
  }
  ListObj list;
  st = bsafe::C_CreateListObject(&list.obj);
  if (st != 0) {
    syslog(LOG_ERR, "savePKCS1KeyToFile: create list obj failed");
    return st;
  }
  for (int i = 0; i < 9; ++i) {
    st = bsafe::C_AddItemToList(list.obj, &encoded[i].item, nullptr);
    if (st != 0) {
      syslog(LOG_ERR, "%s", addFailures[i]);
      return st;
    }
  }
  OwnedItem pkcs1;
  st = bsafe::C_DEREncodeSequence(list.obj, &pkcs1.item);
  if (st != 0) {
    syslog(LOG_ERR, "savePKCS1KeyToFile: ASN encode pkcs1 key failed");
    return st;
  }
  syslog(LOG_DEBUG, "SaveEncryptKeyToFile %s", path ? path : "");
  st = WriteDataToEncryptFile(pkcs1.item.data, static_cast<int>(pkcs1.item.len), path);
  if (st != 0) syslog(LOG_ERR, "savePKCS1KeyToFile: SaveEncryptKeyToFile failed");
  return st;
}

int saveToFile(const unsigned char* data, unsigned int length, const char* header,
               const char* footer, const char* path) {
  if (!path || (!data && length)) {
    syslog(LOG_ERR, "saveToFile: fopen failed, %s", path ? path : "");
    return 1;
  }
  FILE* f = fopen(hostPath(path).c_str(), "wb");
  if (!f) {
    syslog(LOG_ERR, "saveToFile: fopen failed, %s", path);
    return 1;
  }
  bool ok = (!header || fputs(header, f) >= 0) &&
            (!length || fwrite(data, 1, length, f) == length) && (!footer || fputs(footer, f) >= 0);
  ok = fclose(f) == 0 && ok;
  if (!ok) {
    syslog(LOG_ERR, "saveToFile: fwrite failed, %s", path);
    return 1;
  }
  return 0;
}

void exit_Handler(void) {
  setCertGenerationStatus(0);
}
