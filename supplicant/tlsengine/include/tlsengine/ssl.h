// The supplicant's own SSLv3/TLS 1.0 engine, with an OpenSSL-style call
// surface so the TLS layer above reads like the code it replaces. It is built
// on libcrypto's primitives only; libssl is never linked.
#pragma once

#include <openssl/bio.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <cstdint>

#include "tlsengine/ssl_err.h"

// --- versions, content and handshake types -----------------------------------
#define SSL3_VERSION 0x0300
#define TLS1_VERSION 0x0301

#define SSL3_RT_CHANGE_CIPHER_SPEC 20
#define SSL3_RT_ALERT 21
#define SSL3_RT_HANDSHAKE 22
#define SSL3_RT_APPLICATION_DATA 23

#define SSL3_MT_HELLO_REQUEST 0
#define SSL3_MT_CLIENT_HELLO 1
#define SSL3_MT_SERVER_HELLO 2
#define SSL3_MT_CERTIFICATE 11
#define SSL3_MT_SERVER_KEY_EXCHANGE 12
#define SSL3_MT_CERTIFICATE_REQUEST 13
#define SSL3_MT_SERVER_DONE 14
#define SSL3_MT_CERTIFICATE_VERIFY 15
#define SSL3_MT_CLIENT_KEY_EXCHANGE 16
#define SSL3_MT_FINISHED 20
#define SSL3_MT_SPEKE_PARAMS 128
#define SSL3_MT_SPEKE_IDENTITY 129
#define SSL3_MT_SPEKE_CLIENT_PUBLIC 130
#define SSL3_MT_SPEKE_SERVER_PUBLIC 131
#define SSL3_MT_SPEKE_VERIFIER 132
#define SSL3_MT_SPEKE_VERIFIER_REQUEST 133

// Hello extension carrying a session ticket (RFC 5077) or, in EAP-FAST, the
// PAC-Opaque (RFC 4851).
#define TLSEXT_TYPE_session_ticket 35

#define SSL3_RT_MAX_PLAIN_LENGTH 16384
#define SSL3_RT_MAX_ENCRYPTED_LENGTH (SSL3_RT_MAX_PLAIN_LENGTH + 2048)
#define SSL3_MASTER_SECRET_SIZE 48
#define SSL3_RANDOM_SIZE 32
#define SSL_MAX_SSL_SESSION_ID_LENGTH 32
#define TLS1_FINISH_MAC_LENGTH 12
#define SSL3_FINISH_MAC_LENGTH 36
#define SSL_FAST_KEY_BLOCK_TAIL 72

// --- alerts -------------------------------------------------------------------
#define SSL3_AL_WARNING 1
#define SSL3_AL_FATAL 2
#define SSL_AD_CLOSE_NOTIFY 0
#define SSL_AD_UNEXPECTED_MESSAGE 10
#define SSL_AD_BAD_RECORD_MAC 20
#define SSL_AD_DECRYPTION_FAILED 21
#define SSL_AD_RECORD_OVERFLOW 22
#define SSL_AD_DECOMPRESSION_FAILURE 30
#define SSL_AD_HANDSHAKE_FAILURE 40
#define SSL_AD_NO_CERTIFICATE 41
#define SSL_AD_BAD_CERTIFICATE 42
#define SSL_AD_UNSUPPORTED_CERTIFICATE 43
#define SSL_AD_CERTIFICATE_REVOKED 44
#define SSL_AD_CERTIFICATE_EXPIRED 45
#define SSL_AD_CERTIFICATE_UNKNOWN 46
#define SSL_AD_ILLEGAL_PARAMETER 47
#define SSL_AD_UNKNOWN_CA 48
#define SSL_AD_ACCESS_DENIED 49
#define SSL_AD_DECODE_ERROR 50
#define SSL_AD_DECRYPT_ERROR 51
#define SSL_AD_EXPORT_RESTRICTION 60
#define SSL_AD_PROTOCOL_VERSION 70
#define SSL_AD_INSUFFICIENT_SECURITY 71
#define SSL_AD_INTERNAL_ERROR 80
#define SSL_AD_USER_CANCELLED 90
#define SSL_AD_NO_RENEGOTIATION 100

// --- cipher algorithm bits ----------------------------------------------------
#define SSL_kRSA 0x00000001UL
#define SSL_kDHr 0x00000002UL
#define SSL_kDHd 0x00000004UL
#define SSL_kFZA 0x00000008UL
#define SSL_kEDH 0x00000010UL
#define SSL_kKRB5 0x00000020UL
#define SSL_aRSA 0x00000040UL
#define SSL_aDSS 0x00000080UL
#define SSL_aFZA 0x00000100UL
#define SSL_aDH 0x00000200UL
#define SSL_aKRB5 0x00000400UL
#define SSL_aNULL 0x00000800UL
#define SSL_kSPEKE 0x80000000UL
#define SSL_MKEY_MASK 0x8000003FUL
#define SSL_AUTH_MASK 0x00000FC0UL
#define SSL_DES 0x00001000UL
#define SSL_3DES 0x00002000UL
#define SSL_RC4 0x00004000UL
#define SSL_RC2 0x00008000UL
#define SSL_IDEA 0x00010000UL
#define SSL_eFZA 0x00020000UL
#define SSL_eNULL 0x00040000UL
#define SSL_AES 0x00800000UL
#define SSL_ENC_MASK 0x0087F000UL
#define SSL_MD5 0x00080000UL
#define SSL_SHA1 0x00100000UL
#define SSL_MAC_MASK 0x00180000UL
#define SSL_SSLV3 0x00400000UL
#define SSL_ALL 0x809FFFFFUL
#define SSL_KEY_AUTH_MASK 0x80000FFFUL

#define SSL_NOT_EXP 0x01UL
#define SSL_EXPORT 0x02UL
#define SSL_EXP40 0x08UL
#define SSL_EXP56 0x10UL
#define SSL_LOW 0x20UL
#define SSL_MEDIUM 0x40UL
#define SSL_HIGH 0x80UL
#define SSL_ALL_STRENGTHS 0xFFUL

// --- results ------------------------------------------------------------------
#define SSL_ERROR_NONE 0
#define SSL_ERROR_SSL 1
#define SSL_ERROR_WANT_READ 2
#define SSL_ERROR_WANT_WRITE 3
#define SSL_ERROR_WANT_X509_LOOKUP 4
#define SSL_ERROR_SYSCALL 5
#define SSL_ERROR_ZERO_RETURN 6
#define SSL_ERROR_WANT_SPEKE_KEY 257
#define SSL_ERROR_WANT_SPEKE_SECRET 258

#define SSL_NOTHING 1
#define SSL_WRITING 2
#define SSL_READING 3
#define SSL_X509_LOOKUP 4
#define SSL_SPEKE_KEY_LOOKUP 257
#define SSL_SPEKE_SECRET_LOOKUP 258

#define SSL_SENT_SHUTDOWN 1
#define SSL_RECEIVED_SHUTDOWN 2

#define SSL_VERIFY_NONE 0x00
#define SSL_VERIFY_PEER 0x01
#define SSL_VERIFY_FAIL_IF_NO_PEER_CERT 0x02
#define SSL_VERIFY_CLIENT_ONCE 0x04

#define SSL_OP_EPHEMERAL_RSA 0x00200000UL
#define SSL_OP_CIPHER_SERVER_PREFERENCE 0x00400000UL
#define SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS 0x00000800UL
#define SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION 0x00010000UL

#define SSL_SESS_CACHE_OFF 0x0000
#define SSL_SESS_CACHE_CLIENT 0x0001
#define SSL_SESS_CACHE_SERVER 0x0002

#define SSL_SESS_CACHE_NO_AUTO_CLEAR 0x0100

#define SSL_MODE_ENABLE_PARTIAL_WRITE 0x0001L
#define SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER 0x0002L
#define SSL_MODE_AUTO_RETRY 0x0004L
#define SSL_OP_SINGLE_DH_USE 0x00100000UL

#define SSL_CTRL_SET_TMP_DH 3
#define SSL_CTRL_OPTIONS 32
#define SSL_CTRL_MODE 33
#define SSL_CTRL_SET_SESS_CACHE_SIZE 42
#define SSL_CTRL_SET_SESS_CACHE_MODE 44

#define SSL_CB_LOOP 0x01
#define SSL_CB_EXIT 0x02
#define SSL_CB_READ 0x04
#define SSL_CB_WRITE 0x08
#define SSL_CB_ALERT 0x4000
#define SSL_CB_READ_ALERT (SSL_CB_ALERT | SSL_CB_READ)
#define SSL_CB_WRITE_ALERT (SSL_CB_ALERT | SSL_CB_WRITE)
#define SSL_CB_HANDSHAKE_START 0x10
#define SSL_CB_HANDSHAKE_DONE 0x20

#define SSL_FILETYPE_PEM 1
#define SSL_FILETYPE_ASN1 2

// Private-key hook operations.
#define SSL_PKEY_OP_RSA_SIGN 114 /* NID_md5_sha1 */
#define SSL_PKEY_OP_RSA_DECRYPT 6

// --- objects (opaque: the engine's own header defines them) -----------------
typedef struct ssl_cipher_st SSL_CIPHER;
typedef struct ssl_session_st SSL_SESSION;
typedef struct ssl_method_st SSL_METHOD;

typedef int (*SSL_verify_fn)(X509_STORE_CTX*, void*);
typedef int (*SSL_private_key_hook_fn)(int op, const unsigned char* in, int in_len,
                                       unsigned char* out, int out_space, int* out_len, void* arg);
typedef int (*SSL_sign_hook_fn)(SSL* ssl, int type, int key_size, const unsigned char* hash,
                                int hash_len, const unsigned char* transcript, int transcript_len,
                                unsigned char* sig, int sig_space, int* sig_len);
typedef void (*SSL_pac_opaque_hook_fn)(SSL*, const unsigned char*, int);
typedef void (*SSL_info_fn)(const SSL*, int where, int ret);
// Server session lookup beyond the cache; *copy nonzero asks the engine to
// add its own reference, else the returned reference is handed over.
typedef SSL_SESSION* (*SSL_get_session_fn)(SSL*, unsigned char* id, int len, int* copy);

// --- methods and library ------------------------------------------------------
const SSL_METHOD* TLSv1_method();
const SSL_METHOD* TLSv1_client_method();
const SSL_METHOD* TLSv1_server_method();
// SSL 3.0 only.
const SSL_METHOD* SSLv3_method();
const SSL_METHOD* SSLv3_client_method();
const SSL_METHOD* SSLv3_server_method();
// SSL 3.0 or TLS 1.0, whichever both sides speak: a client offers 3.1 and
// takes 3.0 if the server answers so; a server answers with the client's
// version up to 3.1. Hellos are always SSLv3-style (no SSLv2 hello).
const SSL_METHOD* SSLv23_method();
const SSL_METHOD* SSLv23_client_method();
const SSL_METHOD* SSLv23_server_method();
int SSL_library_init();
void SSL_load_error_strings();
// The error library code under which the engine queues its errors.
int SSL_error_library();

// --- contexts -----------------------------------------------------------------
SSL_CTX* SSL_CTX_new(const SSL_METHOD* method);
void SSL_CTX_free(SSL_CTX* ctx);
int SSL_CTX_set_cipher_list(SSL_CTX* ctx, const char* str);
int SSL_CTX_use_certificate(SSL_CTX* ctx, X509* x);
int SSL_CTX_use_PrivateKey(SSL_CTX* ctx, EVP_PKEY* pkey);
int SSL_CTX_check_private_key(const SSL_CTX* ctx);
int SSL_CTX_add_extra_chain_cert(SSL_CTX* ctx, X509* x);
long SSL_CTX_set_tmp_dh(SSL_CTX* ctx, DH* dh);
long SSL_CTX_set_tmp_rsa(SSL_CTX* ctx, RSA* rsa);
void SSL_CTX_set_verify(SSL_CTX* ctx, int mode, int (*cb)(int, X509_STORE_CTX*));
void SSL_CTX_set_verify_depth(SSL_CTX* ctx, int depth);
void SSL_CTX_set_cert_verify_callback(SSL_CTX* ctx, int (*cb)(X509_STORE_CTX*, void*), void* arg);
X509_STORE* SSL_CTX_get_cert_store(const SSL_CTX* ctx);
int SSL_CTX_add_client_CA(SSL_CTX* ctx, X509* x);
unsigned long SSL_CTX_set_options(SSL_CTX* ctx, unsigned long op);
long SSL_CTX_set_session_cache_mode(SSL_CTX* ctx, long mode);
int SSL_CTX_add_session(SSL_CTX* ctx, SSL_SESSION* sess);
int SSL_CTX_remove_session(SSL_CTX* ctx, SSL_SESSION* sess);
long SSL_CTX_ctrl(SSL_CTX* ctx, int cmd, long larg, void* parg);
long SSL_CTX_set_mode(SSL_CTX* ctx, long mode);
long SSL_CTX_sess_set_cache_size(SSL_CTX* ctx, long size);
long SSL_CTX_set_timeout(SSL_CTX* ctx, long seconds);
int SSL_CTX_set_session_id_context(SSL_CTX* ctx, const unsigned char* sid_ctx, unsigned int len);
void SSL_CTX_sess_set_get_cb(SSL_CTX* ctx, SSL_get_session_fn cb);
void SSL_CTX_set_info_callback(SSL_CTX* ctx, SSL_info_fn cb);
// PEM file: the first certificate is the own one, the rest its chain.
int SSL_CTX_use_certificate_chain_file(SSL_CTX* ctx, const char* file);
int SSL_CTX_load_verify_locations(SSL_CTX* ctx, const char* file, const char* path);
int SSL_CTX_set_private_key_hook(SSL_CTX* ctx, SSL_private_key_hook_fn hook, void* arg);
int SSL_CTX_set_sign_hook(SSL_CTX* ctx, SSL_sign_hook_fn hook);
SSL_private_key_hook_fn SSL_CTX_get_private_key_hook(const SSL_CTX* ctx);
// Bit length of random ephemeral DH exponents; 0 or less keeps the default.
void SSL_CTX_set_dh_private_bits(SSL_CTX* ctx, int bits);
// The own certificate and key of the context (not up-referenced).
X509* SSL_CTX_get0_certificate(const SSL_CTX* ctx);
EVP_PKEY* SSL_CTX_get0_privatekey(const SSL_CTX* ctx);

// --- connections --------------------------------------------------------------
SSL* SSL_new(SSL_CTX* ctx);
void SSL_free(SSL* s);
int SSL_clear(SSL* s);
void SSL_set_bio(SSL* s, BIO* rbio, BIO* wbio);
void SSL_set_connect_state(SSL* s);
void SSL_set_accept_state(SSL* s);
int SSL_connect(SSL* s);
int SSL_accept(SSL* s);
int SSL_do_handshake(SSL* s);
int SSL_read(SSL* s, void* buf, int num);
int SSL_pending(const SSL* s);
int SSL_write(SSL* s, const void* buf, int num);
int SSL_shutdown(SSL* s);
// SSL_SENT_SHUTDOWN and SSL_RECEIVED_SHUTDOWN bits; a connection freed with
// both set keeps its session resumable.
int SSL_get_shutdown(const SSL* s);
void SSL_set_shutdown(SSL* s, int mode);
// The version the connection runs (SSL3_VERSION or TLS1_VERSION).
int SSL_version(const SSL* s);
int SSL_renegotiate(SSL* s);
int SSL_is_init_finished(const SSL* s);
int SSL_get_error(const SSL* s, int ret);
int SSL_want(const SSL* s);
int SSL_set_cipher_list(SSL* s, const char* str);
long SSL_ctrl(SSL* s, int cmd, long larg, void* parg);
long SSL_set_tmp_dh(SSL* s, DH* dh);
long SSL_set_mode(SSL* s, long mode);
void SSL_set_info_callback(SSL* s, SSL_info_fn cb);
void SSL_set_verify(SSL* s, int mode, int (*cb)(int, X509_STORE_CTX*));
long SSL_get_verify_result(const SSL* s);
X509* SSL_get_peer_certificate(const SSL* s);  // caller frees
// The chain the peer sent in this handshake, leaf first (owned by the connection).
STACK_OF(X509) * SSL_get_peer_cert_chain(const SSL* s);
int SSL_in_init(const SSL* s);
const SSL_CIPHER* SSL_get_current_cipher(const SSL* s);
const char* SSL_CIPHER_get_name(const SSL_CIPHER* c);
// 0x03000000 | the two-byte suite code.
unsigned long SSL_CIPHER_get_id(const SSL_CIPHER* c);
int SSL_CIPHER_get_bits(const SSL_CIPHER* c, int* alg_bits);
const char* SSL_get_cipher_list(const SSL* s, int n);
int SSL_session_reused(const SSL* s);
unsigned long SSL_set_options(SSL* s, unsigned long op);
void SSL_set_app_data(SSL* s, void* arg);
void* SSL_get_app_data(const SSL* s);
// Handshake randoms and master key, for keying-material export above.
const unsigned char* SSL_get_client_random(const SSL* s);
const unsigned char* SSL_get_server_random(const SSL* s);

// --- sessions -----------------------------------------------------------------
SSL_SESSION* SSL_SESSION_new();
void SSL_SESSION_free(SSL_SESSION* sess);
int SSL_SESSION_up_ref(SSL_SESSION* sess);
const unsigned char* SSL_SESSION_get_id(const SSL_SESSION* sess, unsigned int* len);
// Copies up to outlen bytes of the master secret; outlen 0 asks its length.
size_t SSL_SESSION_get_master_key(const SSL_SESSION* sess, unsigned char* out, size_t outlen);
SSL_SESSION* SSL_get_session(const SSL* s);
SSL_SESSION* SSL_get1_session(SSL* s);
int SSL_set_session(SSL* s, SSL_SESSION* sess);

// --- cipher table -------------------------------------------------------------
int ssl3_num_ciphers();
const SSL_CIPHER* ssl3_get_cipher(unsigned int u);
const SSL_CIPHER* ssl3_get_cipher_by_char(const unsigned char* p);

// --- key derivation -----------------------------------------------------------
// TLS 1.0 PRF; false when a primitive fails.
bool tls1_PRF(const unsigned char* secret, size_t secret_len, const unsigned char* label,
              size_t label_len, const unsigned char* seed1, size_t seed1_len,
              const unsigned char* seed2, size_t seed2_len, unsigned char* out, size_t out_len);

// --- added objects and EAP-FAST -----------------------------------------------
void SSL_set_pac_key(SSL* s, const unsigned char* key, int length);
void SSL_set_pac_opaque(SSL* s, const unsigned char* opaque, int length);
// Set to 1 before the handshake when the connection carries EAP-FAST.
void SSL_set_eap_fast(SSL* s, int on);
int SSL_get_eap_fast(const SSL* s);
// Server side: called when a ClientHello brings a PAC-Opaque, to install
// its PAC-Key with SSL_set_pac_key.
void SSL_set_pac_opaque_hook(SSL* s, SSL_pac_opaque_hook_fn hook);
void SSL_fast_t_prf(const unsigned char* key, int key_length, const char* label,
                    const unsigned char* seed, int seed_length, unsigned char* out, int out_length);
void SSL_get_key_block_tail(SSL* s, unsigned char* out, unsigned int length);
void SSL_install_master_secret(SSL* s, const unsigned char server_random[32],
                               const unsigned char client_random[32],
                               const unsigned char master[48]);
int ssl3_pac_master_secret(SSL* s);
int ssl3_fast_check_dh_prime(SSL* s, const unsigned char* p, int length);

// --- SPEKE (password key exchange) ---------------------------------------------
// Groups: 1, 2 (RFC 2409), 5, 14 (RFC 3526); modes: 0 identity in the clear,
// 1 identity encrypted. A context offers or accepts the SPEKE suites only with
// at least one group and one mode. 0 appended, -1 refused.
int SSL_CTX_add_speke_group(SSL_CTX* ctx, int id);
int SSL_CTX_add_speke_mode(SSL_CTX* ctx, int mode);
// The client's identity (1 stored; -1 for length 0, leaving none).
int SSL_set_speke_identity(SSL* s, const unsigned char* id, int length);
// *length := identity length; 0 when space is smaller, else copies, 1.
int SSL_get_speke_identity(SSL* s, unsigned char* out, unsigned int space, int* length);
// Installs the own key from the password's generator (needs the negotiated
// group): public value g^(2r). 1 done, -1 failure.
int ssl3_speke_make_key(SSL* s, const unsigned char* generator, int length);
// Server without the generator: installs only the public value (null or 0
// refuses the key); the premaster then comes from SSL_set_speke_premaster.
int SSL_set_speke_public(SSL* s, const unsigned char* value, int length);
// Server: the premaster Z computed outside the engine from the client's value.
int SSL_set_speke_premaster(SSL* s, const unsigned char* premaster, int length);
// Getters: -1 none, 0 space too small (*length holds the need), 1 copied.
int SSL_get_speke_peer_verifier(SSL* s, unsigned char* out, int space, int* length);
int SSL_get_speke_prime_size(SSL* s);
int SSL_get_speke_prime(SSL* s, unsigned char* out, int space, int* length);
int SSL_get_speke_peer_public(SSL* s, unsigned char* out, int space, int* length);
// The group's prime (big-endian) and generator (one byte 2); 0, or -1 unknown.
int ssl3_speke_group_prime(int id, const unsigned char** prime, int* length,
                           const unsigned char** generator, int* generator_length);
// TLS 1.0 PRF(secret, label || client_random || server_random); 1 or -1.
int tls1_prf_with_randoms(SSL* s, const char* label, int label_length, const unsigned char* secret,
                          int secret_length, unsigned char* out, int out_length);

// --- outside key operations and verification hooks ----------------------------
void SSL_set_verify_override(SSL* s, SSL_verify_fn fn, void* arg);
void SSL_set_post_verify(SSL* s, SSL_verify_fn fn, void* arg);
int ssl_cert_install_placeholder_key(SSL_CTX* ctx);
void ssl_dh_preset_private_key(SSL* s, DH* dh);
int ssl_verify_cert_chain(SSL* s, STACK_OF(X509) * chain);
