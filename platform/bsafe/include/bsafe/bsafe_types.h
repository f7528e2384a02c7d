/* Types and statuses of the crypto kits (RSA BSAFE Crypto-C and Cert-C as the enrolment library
   uses them) that also appear in the enrolment library's C interface. The kits themselves are our
   own layer over libcrypto. */
#ifndef BSAFE_TYPES_H
#define BSAFE_TYPES_H

/* Kit statuses: 0 is success. */
#define BSAFE_E_ALLOC 0x700          /* out of memory */
#define BSAFE_E_ARGUMENT 0x707       /* missing argument or unknown type */
#define BSAFE_E_KEY_INFO 0x708       /* key form not accepted */
#define BSAFE_E_RANDOM_REFUSED 0x711 /* the random output failed its test and is withheld */
#define BSAFE_E_OPERATION 0x716      /* a cryptographic operation failed (padding, encoding) */
#define BSAFE_E_NO_PRIVATE_KEY 0x71e /* no private key for signing */
#define BSAFE_E_FILE 0x746           /* file unreadable */

/* A byte string {data, length}. */
typedef struct ITEM {
  unsigned char* data;
  unsigned int len;
} ITEM;

typedef struct bsafe_key* B_KEY_OBJ;
typedef struct bsafe_algorithm* B_ALGORITHM_OBJ;
typedef struct bsafe_chooser* B_ALGORITHM_CHOOSER;
typedef struct bsafe_sha_random A_SHA_RANDOM_CTX; /* the SHA-1 generator inside a random object */

typedef struct certc_ctx* CERTC_CTX;
typedef struct certc_name* NAME_OBJ;
typedef struct certc_pkcs10* PKCS10_OBJ;
typedef struct certc_attributes* ATTRIBUTES_OBJ;
typedef struct certc_extensions* EXTENSIONS_OBJ;
typedef struct certc_cert* CERT_OBJ;
typedef struct certc_list* LIST_OBJ;
typedef struct certc_service* SERVICE;

/* The operations a crypto service provider hands to Cert-C, in this order. */
typedef struct CSP_FUNCTIONS {
  void (*finalize)(CERTC_CTX ctx, void* handle);
  int (*getChooser)(CERTC_CTX ctx, void* handle, B_ALGORITHM_CHOOSER* chooser);
  int (*getRandomObject)(CERTC_CTX ctx, void* handle, B_ALGORITHM_OBJ* randomObj);
  int (*updateRandom)(CERTC_CTX ctx, void* handle);
} CSP_FUNCTIONS;

/* A service provider of a Cert-C context: its initialise function fills the provider's
   operations table (a CSP_FUNCTIONS for a crypto provider) and its handle. */
typedef int (*SERVICE_INIT_FN)(CERTC_CTX ctx, void* params, void* functions, void** handle);
typedef struct SERVICE_PROVIDER {
  int type; /* 2 crypto, 4 database, 6 path processing */
  const char* name;
  SERVICE_INIT_FN initialize;
} SERVICE_PROVIDER;

#define SPT_CRYPTO 2
#define SPT_DATABASE 4
#define SPT_CERT_PATH 6

#endif
