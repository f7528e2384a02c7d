/* The certificate enrolment library: the handset's key pair and certificate request, the signed
   certificate in PKCS#12, authority roots, encrypted key files and the random source of the
   crypto kit. Every function has C linkage; 0 is success unless a function says otherwise. */
#ifndef CERTENROLL_CERTENROLL_H
#define CERTENROLL_CERTENROLL_H

#include <stdint.h>

#include "bsafe/bsafe_types.h"

#ifdef __cplusplus
#define CE_API extern "C" __attribute__((visibility("default")))
#else
#define CE_API __attribute__((visibility("default")))
#endif

/* ---- Key pair and certificate request ---- */

/* Request parameters, passed by value. A field of exactly " " is left out of the subject. */
typedef struct CsrData {
  char commonName[32];
  char organisation[32];
  char organisationalUnit[32];
  char locality[32];
  char state[32];
  char country[32];
  char email[32];
  int32_t keySize; /* 512, 1024 or 2048 */
} CsrData;

typedef struct CsrNameEntry {
  int32_t used;
  const unsigned char* oid; /* DER content bytes of the attribute type */
  unsigned int oidLength;
  int32_t valueTag; /* 19 PrintableString, 22 IA5String */
  char value[33];   /* at most 32 characters, always terminated */
} CsrNameEntry;

/* The subject in its fixed order: country, state, locality, organisation, unit, e-mail, common
   name; then the key size. */
typedef struct CsrNameTable {
  CsrNameEntry entries[7];
  int32_t keySize;
} CsrNameTable;

typedef struct CsrAppContext {
  CERTC_CTX ctx;
  SERVICE_PROVIDER providers[3];
  void* providerParams[3];
} CsrAppContext;

#ifdef __cplusplus
extern "C" __attribute__((visibility("default"))) int g_csrGenStatus; /* 0 idle, 1 busy, 2 done */
#else
extern __attribute__((visibility("default"))) int g_csrGenStatus;
#endif

CE_API int generateCSR(CsrData data);
CE_API int genPKCS10CSR(CsrData data); /* 0x71e when the request was made and stored */
CE_API int getCSRGenStatus(void);
CE_API int getUserCSRData(char** text);
CE_API int csr_app_init(CsrAppContext* app);
CE_API int cleanup_csr_app(CERTC_CTX ctx);
CE_API int csr_genKey(CsrAppContext* app, int bits, const char* basePath, B_KEY_OBJ* publicKey,
                      B_KEY_OBJ* privateKey);
CE_API int generateRSAkeyPair(int bits, B_ALGORITHM_OBJ random, B_KEY_OBJ publicKey,
                              B_KEY_OBJ privateKey, void* surrender);
CE_API int saveKeyToFile(int type, B_KEY_OBJ key, const char* path); /* 1 public, 2 private */
CE_API int savePKCS1KeyToFile(CERTC_CTX ctx, B_KEY_OBJ key, const char* path);
/* Modulus, public exponent, private exponent, prime 1, prime 2, exponent 1, exponent 2,
   coefficient: new buffers, each with a 0x00 in front when its top bit is set. */
CE_API int GetPvtKeyParams(B_KEY_OBJ key, ITEM values[8]);
CE_API int getKeyBER(int type, B_KEY_OBJ key, ITEM* out);
CE_API int RSA_GetKeyBer(int type, B_KEY_OBJ key, ITEM* out);
CE_API int initNameObj(CsrNameTable* table, CsrData data);
CE_API int createNameObject(NAME_OBJ name, CsrNameTable* table);
CE_API int CreatePkcs10Object(PKCS10_OBJ request, CsrAppContext* app, CsrNameTable* table);
CE_API int GetAttributesObject(ATTRIBUTES_OBJ attributes, CsrAppContext* app);
CE_API int RSA_SignPkcs10Obj(PKCS10_OBJ request, B_KEY_OBJ privateKey);
CE_API int saveToFile(const unsigned char* data, unsigned int length, const char* header,
                      const char* footer, const char* path);
CE_API void exit_Handler(void);

/* ---- Certificate import, export and deletion ---- */

typedef struct CertDataInfo {
  int32_t id;
  int32_t valid;
  char subject[255];
  char issuer[255];
  uint32_t notBefore;
  uint32_t notAfter;
} CertDataInfo;

CE_API int ImportSignedCertificate(const char* certPath, const char* rootPath);
CE_API int ImportCARootCertificate(const char* path);
CE_API int ImportAuthSrvRootCertificate(const char* path);
CE_API long getMaxAuthCACertId(int* count);
CE_API int loadAuthCACertList(CertDataInfo list[10], int* count);
CE_API int getCertData(int kind, CertDataInfo* info);
CE_API int getCertDataByFileName(const char* path, CertDataInfo* info);
CE_API int IsCertificateInstallationComplete(void);
CE_API int IsBERCert(const char* path);
CE_API int CheckForCertFileFormat(const char* path);
CE_API int VerifySignedCert(const char* certPath, const char* caPath);
CE_API int verifyCert(CERT_OBJ cert, CERT_OBJ caCert);
CE_API int verifyCertWithPvtKey(const char* certPath, const char* keyPath);
CE_API int DeleteUserCertificate(void);
CE_API int DeleteAuthSrvRootCertificate(void);
CE_API int DeleteAuthCACertById(long id);
CE_API int ExportManufacturingCACert(char* path);   /* at least 16 bytes */
CE_API int ExportManufacturingRootCert(char* path); /* at least 18 bytes */
CE_API int ExportKeyAndCertsToPKCS12(CERTC_CTX ctx, const char* password, const char* certPath,
                                     const char* keyPath, const char* rootPath,
                                     const char* pfxPath);
CE_API int Convert_LSC_To_PKCS12(int force);
CE_API int Convert_MIC_To_PKCS12(void);
CE_API int RSA_FormatPkcs12Password(const char* password, ITEM* out);
CE_API int csr_loadCert(CERT_OBJ* cert, const char* path, CERTC_CTX ctx);
CE_API int csr_loadKey(int type, B_KEY_OBJ* key, const char* path);
CE_API int GetCertAndPvtKey(CERTC_CTX ctx, const char* certPath, const char* keyPath,
                            CERT_OBJ* cert, B_KEY_OBJ* key);
CE_API int AddCertsToListPrompt(CERTC_CTX ctx, const char* path, LIST_OBJ list);
CE_API int CopyFile(const char* source, const char* destination);

/* ---- Encrypted key and file storage ---- */

/* The 32-byte key: bytes 0 to 15 the CBC IV, 16 to 31 the AES-128 key. Output buffers are
   malloc'd and freed by the caller. */
CE_API int EncryptData(const unsigned char* data, int n, const unsigned char* key, int keyLength,
                       unsigned char** out, int* outLength);
CE_API int DecryptData(const unsigned char* data, int n, const unsigned char* key, int keyLength,
                       unsigned char** out, int* outLength);
CE_API int WriteDataToEncryptFile(const unsigned char* data, int n, const char* path);
CE_API int ReadDataFromEncryptFile(unsigned char** out, int* n, const char* path);
CE_API int SaveEncryptKeyToFile(const unsigned char* data, int n, const char* path);
CE_API int getEncryptKeyUsingPhrase(const char* phrase, unsigned char** key, int* keyLength);
CE_API int EncryptFile(const char* path, const char* phrase);
CE_API int DecryptFile(const char* path, const char* phrase);
CE_API int cryptSaveToFile(const char* path, const unsigned char* data, int n);
CE_API int crptloadFile(const char* path, unsigned char** data, int* n);
CE_API int getBERdataBufferFromFile(const char* path, unsigned char** data, unsigned int* n);
CE_API int getBERdataFromFile(ITEM* item, const char* path);
CE_API int getdataFromFile(const char* path, char** text);
CE_API int getBERdataFromEncryptFile(ITEM* item, const char* path);

/* ---- Random source of the crypto kit ---- */

typedef struct CspParams2 {
  ITEM* seed;
  const void* sessionInfo; /* PKCS#11 session information */
  int sessionCount;
} CspParams2;

/* Service-provider initialise functions: seed is an ITEM* or null, functions a
   CSP_FUNCTIONS*, handle receives the provider record. */
CE_API int S_InitializeDefaultCSP(CERTC_CTX ctx, void* seed, void* functions, void** handle);
CE_API int S_InitializeDefaultCSP2(CERTC_CTX ctx, void* params, void* functions, void** handle);
CE_API int GetChooser(CERTC_CTX ctx, void* record, B_ALGORITHM_CHOOSER* chooser);
CE_API int GetRandomObject(CERTC_CTX ctx, void* record, B_ALGORITHM_OBJ* randomObj);
CE_API int UpdateRandom(CERTC_CTX ctx, void* record);
CE_API int RSA_InitRandomLinux(CERTC_CTX ctx, void* record);
CE_API int RSA_UpdateRandomLinux(CERTC_CTX ctx, void* record);
CE_API int A_SHARandomGenerateBytes(A_SHA_RANDOM_CTX* generator, unsigned char* output,
                                    unsigned int n);

#endif
