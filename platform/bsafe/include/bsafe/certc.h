// Cert-C as the enrolment library calls it, over libcrypto: contexts with service providers,
// name, PKCS#10, attribute, extension, certificate and list objects, DER integers and
// sequences, Base64 in lines, and the PKCS#12 export database.
#pragma once

#include "bsafe/bsafe_types.h"

namespace bsafe {

// Initialises a context with the providers; a provider's failing initialise function fails the
// whole call with its status (providers already started are finalised).
int C_InitializeCertC(const SERVICE_PROVIDER* providers, void* const* params, int count,
                      CERTC_CTX* ctx);
void C_FinalizeCertC(CERTC_CTX* ctx);
// The crypto provider's random object (owned by the provider).
int C_GetRandomObject(CERTC_CTX ctx, B_ALGORITHM_OBJ* random);
// The kit's own providers: the PKCS#12 memory database and the PKIX path provider.
int S_InitializePKCS12MemoryDB(CERTC_CTX ctx, void* params, void* functions, void** handle);
int S_InitializePKIXPath(CERTC_CTX ctx, void* params, void* functions, void** handle);

// Names: each AVA in a relative distinguished name of its own. The OID is given by its DER
// content bytes; the value tag is 19 (PrintableString) or 22 (IA5String), and a value that is
// empty or has a character outside the tag's set is refused with BSAFE_E_ARGUMENT.
int C_CreateNameObject(NAME_OBJ* name);
void C_DestroyNameObject(NAME_OBJ* name);
int C_AddNameAVA(NAME_OBJ name, const unsigned char* oid, unsigned int oidLen, int valueTag,
                 const unsigned char* value, unsigned int valueLen);
// DER owned by the object.
int C_GetNameDER(NAME_OBJ name, unsigned char** der, unsigned int* derLen);

int C_CreateAttributesObject(ATTRIBUTES_OBJ* attributes);
void C_DestroyAttributesObject(ATTRIBUTES_OBJ* attributes);

// Extensions of a certificate request (type 1), set from a DER Extensions value.
constexpr int CT_PKCS10_REQUEST = 1;
int C_CreateExtensionsObject(EXTENSIONS_OBJ* extensions, int type, CERTC_CTX ctx);
void C_DestroyExtensionsObject(EXTENSIONS_OBJ* extensions);
int C_SetExtensionsObjectBER(EXTENSIONS_OBJ extensions, const unsigned char* der,
                             unsigned int derLen);
// Adds the extensions to the attributes as an extension-request attribute.
int C_AddExtensionsToAttributes(EXTENSIONS_OBJ extensions, ATTRIBUTES_OBJ attributes);

struct Pkcs10Fields {
  unsigned int version;
  NAME_OBJ subjectName;
  ITEM publicKey;  // SubjectPublicKeyInfo BER
  ATTRIBUTES_OBJ attributes;
};
constexpr int SA_SHA1_WITH_RSA_ENCRYPTION = 5;  // 1.2.840.113549.1.1.5
int C_CreatePKCS10Object(CERTC_CTX ctx, PKCS10_OBJ* request);
void C_DestroyPKCS10Object(PKCS10_OBJ* request);
int C_SetPKCS10Fields(PKCS10_OBJ request, const Pkcs10Fields* fields);
// BSAFE_E_NO_PRIVATE_KEY without a private key; a signature replaces an earlier one.
int C_SignCertRequest(PKCS10_OBJ request, B_KEY_OBJ privateKey, int signatureAlgorithm);
// DER of the signed request, owned by the object. BSAFE_E_ARGUMENT before it was signed.
int C_GetPKCS10DER(PKCS10_OBJ request, unsigned char** der, unsigned int* derLen);

int C_CreateCertObject(CERT_OBJ* cert, CERTC_CTX ctx);
void C_DestroyCertObject(CERT_OBJ* cert);
// BSAFE_E_KEY_INFO when the bytes are not exactly one DER certificate.
int C_SetCertBER(CERT_OBJ cert, const unsigned char* ber, unsigned int berLen);
int C_GetCertDER(CERT_OBJ cert, unsigned char** der, unsigned int* derLen);
struct CertFields {
  int version;                                 // 0 for v1, 2 for v3
  ITEM serialNumber, subjectName, issuerName;  // owned by the object
};
int C_GetCertFields(CERT_OBJ cert, CertFields* fields);

// Lists of certificates (copies), of CRLs, or of encoded items (copies).
int C_CreateListObject(LIST_OBJ* list);
void C_DestroyListObject(LIST_OBJ* list);
int C_AddCertToList(LIST_OBJ list, CERT_OBJ cert, unsigned int* index);
int C_AddItemToList(LIST_OBJ list, const ITEM* item, unsigned int* index);
int C_GetListObjectCount(LIST_OBJ list, unsigned int* count);

// DER: an INTEGER from two's-complement big-endian content bytes, and a SEQUENCE of a list's
// encoded items, each into a new T_malloc buffer.
int C_DEREncodeInteger(const unsigned char* content, unsigned int len, ITEM* out);
int C_DEREncodeSequence(LIST_OBJ items, ITEM* out);

// Base64 with every 64-character line, and the last, ended by CR LF. BSAFE_E_ARGUMENT when the
// output does not fit.
int C_BinToBase64Lines(const unsigned char* in, unsigned int inLen, char* out, unsigned int maxOut,
                       unsigned int* outLen);

// Services bound from a context by type and name.
int C_BindService(CERTC_CTX ctx, int type, const char* name, SERVICE* service);
void C_UnbindService(SERVICE* service);
// The PKCS#12 export database: one private key with its certificate, further certificates and
// CRLs, exported with a password given in its PKCS#12 form (BMPString bytes with two trailing
// zero bytes). Key and certificates under PBE-SHA1-3DES, an HMAC-SHA-1 MAC, 2048 iterations.
int C_InsertCert(SERVICE db, CERT_OBJ cert);
int C_InsertPrivateKey(SERVICE db, CERT_OBJ cert, B_KEY_OBJ key);
int C_InsertCertList(SERVICE db, LIST_OBJ certs);
int C_InsertCRLList(SERVICE db, LIST_OBJ crls);
// The PKCS#12 file's bytes in a new T_malloc buffer.
int C_ExportPKCS12(SERVICE db, const ITEM* password, ITEM* out);

}  // namespace bsafe
