// Engine internals shared by the record layer and the two state machines.
#pragma once

#include <openssl/crypto.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "tlsengine/ssl.h"

// --- the engine objects (only the engine sees their fields) --------------------
struct ssl_cipher_st {
  int valid;
  const char* name;
  unsigned long id;
  unsigned long algorithms;
  unsigned long algo_strength;
  unsigned long algorithm2;
  int strength_bits;
  int alg_bits;
  unsigned long mask;
  unsigned long mask_strength;
};

// A byte buffer owned by the connection: empty is {nullptr, 0}.
struct ssl_buf_st {
  unsigned char* data;
  int length;
};
typedef struct ssl_buf_st SSL_BUF;

struct ssl_session_st {
  int references;
  int ssl_version;
  unsigned int session_id_length;
  unsigned char session_id[SSL_MAX_SSL_SESSION_ID_LENGTH];
  int master_key_length;
  unsigned char master_key[SSL3_MASTER_SECRET_SIZE];
  const SSL_CIPHER* cipher;
  unsigned long cipher_id;
  X509* peer;
  long verify_result;
  // The client's offered suites, kept for the server's choice on resumption.
  std::vector<const SSL_CIPHER*> ciphers;
  unsigned int sid_ctx_length;
  unsigned char sid_ctx[SSL_MAX_SSL_SESSION_ID_LENGTH];
  long time;     // CLOCK_MONOTONIC seconds when the session was made
  long timeout;  // seconds it stays resumable in a server cache
};

struct ssl_method_st {
  int version;  // the highest version offered or accepted
  int server;   // 1 server only, 0 client only, -1 either
  // The lowest version accepted; below `version` the method negotiates.
  int min_version = TLS1_VERSION;
};

struct ssl_ctx_st {
  const SSL_METHOD* method = nullptr;
  std::vector<const SSL_CIPHER*> cipher_list;
  X509_STORE* cert_store = nullptr;
  int verify_mode = 0;
  int verify_depth = -1;
  int (*default_verify_callback)(int, X509_STORE_CTX*) = nullptr;
  int (*app_verify_callback)(X509_STORE_CTX*, void*) = nullptr;
  void* app_verify_arg = nullptr;
  // Own certificate slot (one: the engine serves RSA or DSA, whichever was set).
  X509* cert = nullptr;
  EVP_PKEY* privatekey = nullptr;
  STACK_OF(X509) * extra_certs = nullptr;
  DH* tmp_dh = nullptr;
  RSA* tmp_rsa = nullptr;
  STACK_OF(X509_NAME) * client_CA = nullptr;
  // Outside key operations and DH exponent length.
  SSL_private_key_hook_fn private_key_hook = nullptr;
  void* private_key_hook_arg = nullptr;
  int dh_private_bits = 0;
  SSL_sign_hook_fn sign_hook = nullptr;
  int speke_group_count = 0;
  int speke_groups[8] = {};
  int speke_mode_count = 0;
  unsigned char speke_modes[2] = {};
  unsigned long options = 0;
  int session_cache_mode = SSL_SESS_CACHE_SERVER;
  long session_cache_size = 20480;
  long session_timeout = 300;
  unsigned int sid_ctx_length = 0;
  unsigned char sid_ctx[SSL_MAX_SSL_SESSION_ID_LENGTH] = {};
  long mode = 0;
  SSL_info_fn info_callback = nullptr;
  SSL_get_session_fn get_session_cb = nullptr;
  std::map<std::string, SSL_SESSION*> sessions;
  int references = 1;
};

struct ssl3_state_st;

struct ssl_st {
  int version = TLS1_VERSION;
  int server = 0;
  BIO* rbio = nullptr;
  BIO* wbio = nullptr;
  int rwstate = SSL_NOTHING;
  int state = 0;
  int in_handshake = 0;
  int shutdown = 0;
  int hit = 0;
  int new_session = 0;
  int renegotiate = 0;
  int quiet_shutdown = 0;
  unsigned long options = 0;
  SSL_CTX* ctx = nullptr;
  struct ssl3_state_st* s3 = nullptr;
  SSL_SESSION* session = nullptr;
  std::vector<const SSL_CIPHER*> cipher_list;
  bool has_cipher_list = false;
  int verify_mode = 0;
  int (*verify_callback)(int, X509_STORE_CTX*) = nullptr;
  long verify_result = X509_V_OK;
  void* app_data = nullptr;
  long mode = 0;
  DH* tmp_dh = nullptr;  // overrides the context's parameters when set
  SSL_info_fn info_callback = nullptr;
  int client_version = TLS1_VERSION;
  // Added fields.
  SSL_verify_fn verify_override = nullptr;
  SSL_verify_fn post_verify = nullptr;
  void* verify_override_arg = nullptr;
  void* post_verify_arg = nullptr;
  BIO* handshake_transcript = nullptr;
  int server_finishes_first = 0;
  int eap_fast = 0;
  SSL_BUF pac_key = {nullptr, 0};
  SSL_BUF pac_opaque = {nullptr, 0};
  unsigned char key_block_tail[SSL_FAST_KEY_BLOCK_TAIL] = {};
  SSL_pac_opaque_hook_fn pac_opaque_hook = nullptr;
};

// Heap bytes that are wiped before they are released (keys, premasters).
template <class T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() = default;
  template <class U>
  ZeroingAllocator(const ZeroingAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, size_t n) {
    OPENSSL_cleanse(p, n * sizeof(T));
    ::operator delete(p);
  }
  bool operator==(const ZeroingAllocator&) const { return true; }
  bool operator!=(const ZeroingAllocator&) const { return false; }
};
using SecureBytes = std::vector<unsigned char, ZeroingAllocator<unsigned char>>;

// --- handshake states -----------------------------------------------------------
enum SslState : int {
  SSL_ST_BEFORE = 0x4000,
  SSL_ST_OK = 0x03,
  // client
  SSL3_ST_CW_CLNT_HELLO = 0x1110,
  SSL3_ST_CR_SRVR_HELLO = 0x1120,
  SSL3_ST_CR_CERT = 0x1130,
  SSL3_ST_CR_KEY_EXCH = 0x1140,
  SSL3_ST_CR_CERT_REQ = 0x1150,
  SSL3_ST_CR_SRVR_DONE = 0x1160,
  SSL3_ST_CW_CERT = 0x1170,
  SSL3_ST_CW_KEY_EXCH = 0x1180,
  SSL3_ST_CW_CERT_VRFY = 0x1190,
  SSL3_ST_CW_CHANGE = 0x11A0,
  SSL3_ST_CW_FINISHED = 0x11B0,
  SSL3_ST_CR_CHANGE = 0x11C0,
  SSL3_ST_CR_FINISHED = 0x11D0,
  SSL3_ST_CW_FLUSH = 0x1100,
  // server
  SSL3_ST_SR_CLNT_HELLO = 0x2110,
  SSL3_ST_SW_SRVR_HELLO = 0x2130,
  SSL3_ST_SW_CERT = 0x2140,
  SSL3_ST_SW_KEY_EXCH = 0x2150,
  SSL3_ST_SW_CERT_REQ = 0x2160,
  SSL3_ST_SW_SRVR_DONE = 0x2170,
  SSL3_ST_SR_CERT = 0x2180,
  SSL3_ST_SR_KEY_EXCH = 0x2190,
  SSL3_ST_SR_CERT_VRFY = 0x21A0,
  SSL3_ST_SR_CHANGE = 0x21B0,
  SSL3_ST_SR_FINISHED = 0x21C0,
  SSL3_ST_SW_CHANGE = 0x21D0,
  SSL3_ST_SW_FINISHED = 0x21E0,
  SSL3_ST_SW_FLUSH = 0x2100,
  // SPEKE
  SSL3_ST_CR_SPEKE_PARAMS_A = 0x1F00,
  SSL3_ST_CW_SPEKE_IDENTITY_A = 0x1F02,
  SSL3_ST_CW_SPEKE_PUBLIC_A = 0x1F04,
  SSL3_ST_CR_SPEKE_PUBLIC_A = 0x1F06,
  SSL3_ST_CW_SPEKE_VERIFIER_A = 0x1F08,
  SSL3_ST_CR_SPEKE_NEXT_A = 0x1F0A,
  SSL3_ST_SW_SPEKE_PARAMS_A = 0x2F00,
  SSL3_ST_SR_SPEKE_IDENTITY_A = 0x2F02,
  SSL3_ST_SR_SPEKE_PUBLIC_A = 0x2F04,
  SSL3_ST_SW_SPEKE_PUBLIC_A = 0x2F06,
  SSL3_ST_SR_SPEKE_VERIFIER_A = 0x2F08,
  SSL3_ST_SR_SPEKE_CHECK = 0x2F0A,
  SSL3_ST_SW_SPEKE_VERIFIER_REQUEST_A = 0x2F0B,
};

// One direction of the record layer.
struct CipherState {
  EVP_CIPHER_CTX* ctx = nullptr;  // null: no encryption
  const EVP_MD* md = nullptr;     // null: no MAC
  SecureBytes mac_secret;
  uint64_t seq = 0;
  int block_size = 0;  // >1 for CBC
  bool ssl3 = false;   // SSL 3.0 MAC and padding rules
  void reset();
};

struct ssl3_state_st {
  ssl3_state_st();
  ~ssl3_state_st();

  CipherState rd, wr;
  // Raw bytes read from the transport not yet taken as a record.
  std::vector<unsigned char> rbuf;
  // Decrypted handshake and application bytes waiting for their reader.
  std::vector<unsigned char> hs_in;
  SecureBytes app_in;
  size_t app_off = 0;
  // Encrypted bytes not yet accepted by the transport.
  std::vector<unsigned char> wbuf;
  size_t wbuf_off = 0;

  unsigned char client_random[SSL3_RANDOM_SIZE] = {};
  unsigned char server_random[SSL3_RANDOM_SIZE] = {};
  EVP_MD_CTX* finish_md5 = nullptr;
  EVP_MD_CTX* finish_sha1 = nullptr;

  // The current handshake message (header stripped).
  int msg_type = -1;
  std::vector<unsigned char> msg;
  bool reuse_message = false;
  bool ccs_ok = false;
  bool ccs_received = false;
  bool empty_fragment_done = false;
  int alert_dispatch = 0;
  int fatal_alert_sent = 0;
  int peer_alert = -1;
  bool renegotiate_pending = false;  // peer asked for a new handshake
  bool init_done = false;            // a handshake has completed on this connection
  bool first_record_done = false;

  struct {
    const SSL_CIPHER* new_cipher = nullptr;
    SecureBytes key_block;
    unsigned char peer_finish_md[SSL3_FINISH_MAC_LENGTH] = {};
    size_t peer_finish_len = 0;
    unsigned char cert_verify_md[36] = {};  // hash before the peer's CertificateVerify
    bool cert_req = false;
    bool cert_sent = false;
    std::vector<unsigned char> ctype;
    STACK_OF(X509_NAME) * ca_names = nullptr;
    // peer's ephemeral values
    EVP_PKEY* peer_rsa_tmp = nullptr;
    DH* peer_dh = nullptr;
    // own ephemeral key (server)
    DH* dh = nullptr;
    RSA* rsa_tmp = nullptr;
    STACK_OF(X509) * peer_chain = nullptr;
    bool peer_cert_verify_needed = false;
  } tmp;

  // SPEKE fields (the exchange itself lives in its own files).
  unsigned char* speke_identity = nullptr;
  int speke_identity_length = 0;
  DH* speke_dh = nullptr;
  BIGNUM* speke_peer_public = nullptr;
  BIGNUM* speke_public = nullptr;
  int speke_key_state = 0;
  int speke_secret_state = 0;
  int speke_group = 0;
  int speke_mode = 0;
  BIGNUM* speke_prime = nullptr;
  DH* speke_id_dh = nullptr;
  BIGNUM* speke_id_peer_public = nullptr;
  unsigned char* speke_verifier = nullptr;
  int speke_verifier_length = 0;
  unsigned char* speke_peer_verifier = nullptr;
  int speke_peer_verifier_length = 0;

  void releaseSpeke();
};
typedef struct ssl3_state_st SSL3_STATE;

// --- errors -------------------------------------------------------------------
enum SslFunc {
  SSL_F_SSL3_GET_RECORD = 1,
  SSL_F_SSL3_READ_BYTES,
  SSL_F_SSL3_WRITE_BYTES,
  SSL_F_SSL3_GET_MESSAGE,
  SSL_F_SSL3_GET_FINISHED,
  SSL_F_SSL3_CONNECT,
  SSL_F_SSL3_ACCEPT,
  SSL_F_SSL3_CLIENT_HELLO,
  SSL_F_SSL3_GET_SERVER_HELLO,
  SSL_F_SSL3_GET_SERVER_CERTIFICATE,
  SSL_F_SSL3_GET_KEY_EXCHANGE,
  SSL_F_SSL3_GET_CERTIFICATE_REQUEST,
  SSL_F_SSL3_GET_SERVER_DONE,
  SSL_F_SSL3_SEND_CLIENT_CERTIFICATE,
  SSL_F_SSL3_SEND_CLIENT_KEY_EXCHANGE,
  SSL_F_SSL3_SEND_CLIENT_VERIFY,
  SSL_F_SSL3_GET_CLIENT_HELLO,
  SSL_F_SSL3_SEND_SERVER_HELLO,
  SSL_F_SSL3_SEND_SERVER_CERTIFICATE,
  SSL_F_SSL3_SEND_SERVER_KEY_EXCHANGE,
  SSL_F_SSL3_GET_CLIENT_CERTIFICATE,
  SSL_F_SSL3_GET_CLIENT_KEY_EXCHANGE,
  SSL_F_SSL3_GET_CERT_VERIFY,
  SSL_F_TLS1_SETUP_KEY_BLOCK,
  SSL_F_TLS1_CHANGE_CIPHER_STATE,
  SSL_F_TLS1_ENC,
  SSL_F_SSL_CTX_NEW,
  SSL_F_SSL_NEW,
  SSL_F_SSL_CIPHER_LIST,
  SSL_F_SSL_CTX_USE_CERTIFICATE,
  SSL_F_SSL_CTX_USE_PRIVATEKEY,
  SSL_F_SSL_VERIFY_CERT_CHAIN,
  SSL_F_SSL_READ,
  SSL_F_SSL_WRITE,
  SSL_F_SSL3_CHECK_CERT_AND_ALGORITHM,
};

void ssl_put_error(int func, int reason, const char* file, int line);
// Loads the engine's error texts (once, from SSL_library_init).
void ssl_load_error_strings();
#define SSL_PUT_ERR(f, r) ssl_put_error((f), (r), __FILE__, __LINE__)

// Connection-owned byte buffers (PAC-Key, PAC-Opaque).
void ssl_buf_set(SSL_BUF* buf, const unsigned char* data, int length);
void ssl_buf_clear(SSL_BUF* buf);

// --- record layer (s3_both) ---------------------------------------------------
// Results: 1 done, 0 transport closed, -1 retry later (rwstate) or failure.
int ssl3_write_flush(SSL* s);
int ssl3_queue_record(SSL* s, int type, const unsigned char* data, size_t len);
int ssl3_read_record(SSL* s);
void ssl3_send_alert(SSL* s, int level, int desc);
// Fails the handshake with a fatal alert.
inline int ssl3_fatal(SSL* s, int func, int reason, int alert) {
  SSL_PUT_ERR(func, reason);
  ssl3_send_alert(s, SSL3_AL_FATAL, alert);
  return -1;
}
// Reads the next handshake message; type -1 accepts any.
int ssl3_get_message(SSL* s, int func, int type, size_t max);
int ssl3_send_handshake(SSL* s, int type, const std::vector<unsigned char>& body);
int ssl3_send_change_cipher_spec(SSL* s);
int ssl3_get_change_cipher_spec(SSL* s, int func);
int ssl3_send_finished(SSL* s);
int ssl3_get_finished(SSL* s, int func);
int ssl3_read_app_data(SSL* s, unsigned char* buf, int len);

// --- digests and keys (s3_enc, t1_enc) ----------------------------------------
bool ssl3_init_finished_mac(SSL* s);
void ssl3_finish_mac(SSL* s, const unsigned char* data, size_t len);
// MD5 || SHA-1 of the handshake so far (36 bytes).
bool ssl3_cert_verify_mac(SSL* s, unsigned char out[36]);
// What ServerKeyExchange signs: MD5 || SHA-1 of both randoms and the params (36 bytes).
bool ssl3_params_hash(SSL* s, const unsigned char* params, size_t len, unsigned char out[36]);
bool tls1_final_finish_mac(SSL* s, const char* label, unsigned char out[12]);
bool tls1_generate_master_secret(SSL* s, const unsigned char* pre, size_t pre_len);
int tls1_setup_key_block(SSL* s);
int tls1_change_cipher_state(SSL* s, bool write);
bool tls1_mac(const CipherState& cs, int type, const unsigned char* data, size_t len,
              unsigned char* out);
// SSL 3.0 (s3_enc): the MD5/SHA-1 mix that makes the master secret (secret
// the premaster, r1/r2 the client/server randoms) and the key block (secret
// the master, r1/r2 the server/client randoms).
bool ssl3_md5_sha_mix(const unsigned char* secret, size_t secret_len, const unsigned char r1[32],
                      const unsigned char r2[32], unsigned char* out, size_t out_len);
bool ssl3_mac(const CipherState& cs, int type, const unsigned char* data, size_t len,
              unsigned char* out);
// MD5 and SHA-1 of the handshake so far with sender (may be empty), master
// secret and pads: Finished with a sender, CertificateVerify without.
bool ssl3_handshake_mac(SSL* s, const unsigned char* sender, size_t sender_len,
                        unsigned char out[36]);
// Export write key and IV: MD5 over the secret key and the randoms.
bool ssl3_export_key(const unsigned char* key, size_t key_len, const unsigned char first[32],
                     const unsigned char second[32], unsigned char* out, size_t out_len);
// The version's own form of each: TLS 1.0 or SSL 3.0 after s->version.
bool ssl_generate_master_secret(SSL* s, const unsigned char* pre, size_t pre_len);
bool ssl_record_mac(const CipherState& cs, int type, const unsigned char* data, size_t len,
                    unsigned char* out);
// Finished as sent by the server (from_server) or the client; *len 12 or 36.
bool ssl_final_finish_mac(SSL* s, bool from_server, unsigned char out[36], size_t* len);
// The hash a CertificateVerify signs (36 bytes, SHA-1 part last).
bool ssl_cert_verify_hash(SSL* s, unsigned char out[36]);
// SSL 3.0 has fewer alerts: the nearest one it has, or -1 for none.
int ssl3_alert_code(int desc);
const EVP_CIPHER* ssl_cipher_evp(const SSL_CIPHER* c);
const EVP_MD* ssl_cipher_md(const SSL_CIPHER* c);
int ssl_cipher_key_len(const SSL_CIPHER* c);  // key length on the wire block
bool ssl_cipher_is_export(const SSL_CIPHER* c);
bool ssl_cipher_available(const SSL_CIPHER* c);

// --- ciphers (s3_lib) ---------------------------------------------------------
bool ssl_create_cipher_list(const char* str, std::vector<const SSL_CIPHER*>& out);
const std::vector<const SSL_CIPHER*>& ssl_get_ciphers(const SSL* s);
// What a client offers: its list, without the SPEKE suites unless its
// context has SPEKE groups and modes.
std::vector<const SSL_CIPHER*> ssl_client_ciphers(const SSL* s);
inline bool ssl_cipher_is_speke(const SSL_CIPHER* c) {
  return c && (c->algorithms & SSL_kSPEKE) != 0;
}
// speke: the hello carries a SPEKE block and this side is configured for it.
const SSL_CIPHER* ssl3_choose_cipher(SSL* s, const std::vector<const SSL_CIPHER*>& clnt,
                                     bool speke);
unsigned long ssl_cert_masks(const SSL* s, bool export_suite);
// Tells the info callback (connection first, else context) about an event.
void ssl_info(const SSL* s, int where, int ret);

// --- state machines -----------------------------------------------------------
int ssl3_connect(SSL* s);
int ssl3_run_states(SSL* s, int (*step)(SSL*));
// Abbreviated handshakes (a resumed session, EAP-FAST with a PAC) have the
// server send its ChangeCipherSpec and Finished first; both machines follow it.
inline bool ssl3_server_finishes_first(const SSL* s) {
  return s->hit || s->server_finishes_first;
}
int ssl3_accept(SSL* s);
void ssl3_clear(SSL* s);
bool ssl_start_transcript(SSL* s);
// Session handling (ssl_lib).
SSL_SESSION* ssl_get_prev_session(SSL* s, const unsigned char* id, size_t len);
bool ssl_get_new_session(SSL* s, bool server);
void ssl_update_cache(SSL* s);

// SPEKE key computations (s3_speke).
BIGNUM* ssl3_speke_group_bn(int id);
bool ssl3_speke_configured(const SSL_CTX* ctx);
bool ssl3_speke_group_allowed(const SSL* s, int id);
bool ssl3_speke_mode_allowed(const SSL* s, int mode);
// 1 when 1 < y < p - 1, else -1.
int ssl3_speke_check_public(const BIGNUM* y, const BIGNUM* p);
// Premaster from the own key and the peer's value, then the verifier (over
// the client's public value, when given) and the master secret. -1 failure,
// recorded in speke_secret_state.
int ssl3_speke_compute_premaster(SSL* s, const BIGNUM* client_public);
int ssl3_speke_finish_premaster(SSL* s, const unsigned char* z, int z_length,
                                const BIGNUM* client_public);
int ssl3_speke_make_verifier(const unsigned char* z, int z_length, const BIGNUM* pub,
                             SecureBytes& out);
int ssl3_speke_store_identity(SSL* s, const unsigned char* id, int length);
// K (40 bytes: MAC key, then keystream key) from the identity-protection keys.
int ssl3_speke_id_key(SSL* s, DH* own, const BIGNUM* peer, unsigned char key[40]);
int ssl3_speke_id_crypt(SSL* s, const unsigned char stream_key[20], unsigned char* data,
                        int length);
// Stops the handshake (after sending what is queued) until the application
// installs what is missing; no error is queued and the state stays.
int ssl3_speke_wait(SSL* s, int what);
// A u16-prefixed big-endian number.
void ssl3_put_bignum(hs::ByteWriter& w, const BIGNUM* b);
// Reads message 130 or 131: the peer's public value into speke_peer_public,
// range-checked; 1, or as ssl3_get_message, or -1 after a fatal alert.
int ssl3_speke_get_public(SSL* s, int type);
// The server's identity-protection key for message 128.
int ssl3_speke_server_id_key(SSL* s);
// Client, mode 1: its public value and the encrypted identity; 1 or -1.
int ssl3_speke_encrypt_identity(SSL* s, hs::ByteWriter& w);
// Server, mode 1: 0, or the alert to send (50, 80, 40; 49 for a public value
// out of range).
int ssl3_speke_decrypt_identity(SSL* s, hs::ByteReader& m);

// Certificates (ssl_cert).
int ssl_verify_peer_chain(SSL* s, STACK_OF(X509) * chain, int func);
STACK_OF(X509) * ssl_parse_cert_list(const std::vector<unsigned char>& body, size_t& bad);
// The peer's Certificate message becomes the handshake's peer chain (owned by
// the handshake state); null after a fatal alert.
STACK_OF(X509) * ssl_take_peer_chain(SSL* s, int func);
// The leaf becomes the session's peer certificate, with the verification result.
void ssl_set_session_peer(SSL* s, X509* leaf);
// A signature over an MD5 || SHA-1 hash: RSA (type EVP_PKEY_RSA) signs all
// 36 bytes, DSA (EVP_PKEY_DSA) the SHA-1 part; any other type fails.
bool ssl_verify_md5_sha1(EVP_PKEY* pk, int type, const unsigned char md[36],
                         const unsigned char* sig, size_t len);
// A DH public value must lie in 1 < y < p - 1.
bool ssl_dh_pub_key_in_range(const BIGNUM* y, const BIGNUM* p);
bool ssl_add_cert_chain(SSL* s, std::vector<unsigned char>& body);
int ssl_verify_alarm_type(long err);
