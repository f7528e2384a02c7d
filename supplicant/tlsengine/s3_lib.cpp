// The cipher-suite table, the cipher-list language, the server's choice of
// suite and the per-connection handshake state.
#include <openssl/dh.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ssl_locl.h"

namespace {

constexpr unsigned long kV3 = SSL_SSLV3;
constexpr unsigned long kExp40 = SSL_EXPORT | SSL_EXP40;
constexpr unsigned long kExp56 = SSL_EXPORT | SSL_EXP56;

#define CIPHER(valid, name, code, alg, strength, bits, algbits)                           \
  {                                                                                       \
    valid, name, 0x03000000UL | (code), (alg) | kV3, strength, 0, bits, algbits, SSL_ALL, \
        SSL_ALL_STRENGTHS                                                                 \
  }

const SSL_CIPHER kCiphers[] = {
    CIPHER(1, "NULL-MD5", 0x01, SSL_kRSA | SSL_aRSA | SSL_eNULL | SSL_MD5, SSL_NOT_EXP | SSL_LOW, 0,
           0),
    CIPHER(1, "NULL-SHA", 0x02, SSL_kRSA | SSL_aRSA | SSL_eNULL | SSL_SHA1, SSL_NOT_EXP | SSL_LOW,
           0, 0),
    CIPHER(1, "EXP-RC4-MD5", 0x03, SSL_kRSA | SSL_aRSA | SSL_RC4 | SSL_MD5, kExp40, 40, 128),
    CIPHER(1, "RC4-MD5", 0x04, SSL_kRSA | SSL_aRSA | SSL_RC4 | SSL_MD5, SSL_NOT_EXP | SSL_MEDIUM,
           128, 128),
    CIPHER(1, "RC4-SHA", 0x05, SSL_kRSA | SSL_aRSA | SSL_RC4 | SSL_SHA1, SSL_NOT_EXP | SSL_MEDIUM,
           128, 128),
    CIPHER(1, "EXP-RC2-CBC-MD5", 0x06, SSL_kRSA | SSL_aRSA | SSL_RC2 | SSL_MD5, kExp40, 40, 128),
    CIPHER(1, "IDEA-CBC-SHA", 0x07, SSL_kRSA | SSL_aRSA | SSL_IDEA | SSL_SHA1,
           SSL_NOT_EXP | SSL_MEDIUM, 128, 128),
    CIPHER(1, "EXP-DES-CBC-SHA", 0x08, SSL_kRSA | SSL_aRSA | SSL_DES | SSL_SHA1, kExp40, 40, 56),
    CIPHER(1, "DES-CBC-SHA", 0x09, SSL_kRSA | SSL_aRSA | SSL_DES | SSL_SHA1, SSL_NOT_EXP | SSL_LOW,
           56, 56),
    CIPHER(1, "DES-CBC3-SHA", 0x0A, SSL_kRSA | SSL_aRSA | SSL_3DES | SSL_SHA1,
           SSL_NOT_EXP | SSL_HIGH, 168, 168),
    // Fixed-DH suites: listed, never negotiated (no fixed-DH certificates).
    CIPHER(0, "EXP-DH-DSS-DES-CBC-SHA", 0x0B, SSL_kDHd | SSL_aDH | SSL_DES | SSL_SHA1, kExp40, 40,
           56),
    CIPHER(0, "DH-DSS-DES-CBC-SHA", 0x0C, SSL_kDHd | SSL_aDH | SSL_DES | SSL_SHA1,
           SSL_NOT_EXP | SSL_LOW, 56, 56),
    CIPHER(0, "DH-DSS-DES-CBC3-SHA", 0x0D, SSL_kDHd | SSL_aDH | SSL_3DES | SSL_SHA1,
           SSL_NOT_EXP | SSL_HIGH, 168, 168),
    CIPHER(0, "EXP-DH-RSA-DES-CBC-SHA", 0x0E, SSL_kDHr | SSL_aDH | SSL_DES | SSL_SHA1, kExp40, 40,
           56),
    CIPHER(0, "DH-RSA-DES-CBC-SHA", 0x0F, SSL_kDHr | SSL_aDH | SSL_DES | SSL_SHA1,
           SSL_NOT_EXP | SSL_LOW, 56, 56),
    CIPHER(0, "DH-RSA-DES-CBC3-SHA", 0x10, SSL_kDHr | SSL_aDH | SSL_3DES | SSL_SHA1,
           SSL_NOT_EXP | SSL_HIGH, 168, 168),
    CIPHER(1, "EXP-EDH-DSS-DES-CBC-SHA", 0x11, SSL_kEDH | SSL_aDSS | SSL_DES | SSL_SHA1, kExp40, 40,
           56),
    CIPHER(1, "EDH-DSS-DES-CBC-SHA", 0x12, SSL_kEDH | SSL_aDSS | SSL_DES | SSL_SHA1,
           SSL_NOT_EXP | SSL_LOW, 56, 56),
    CIPHER(1, "EDH-DSS-DES-CBC3-SHA", 0x13, SSL_kEDH | SSL_aDSS | SSL_3DES | SSL_SHA1,
           SSL_NOT_EXP | SSL_HIGH, 168, 168),
    CIPHER(1, "EXP-EDH-RSA-DES-CBC-SHA", 0x14, SSL_kEDH | SSL_aRSA | SSL_DES | SSL_SHA1, kExp40, 40,
           56),
    CIPHER(1, "EDH-RSA-DES-CBC-SHA", 0x15, SSL_kEDH | SSL_aRSA | SSL_DES | SSL_SHA1,
           SSL_NOT_EXP | SSL_LOW, 56, 56),
    CIPHER(1, "EDH-RSA-DES-CBC3-SHA", 0x16, SSL_kEDH | SSL_aRSA | SSL_3DES | SSL_SHA1,
           SSL_NOT_EXP | SSL_HIGH, 168, 168),
    CIPHER(1, "EXP-ADH-RC4-MD5", 0x17, SSL_kEDH | SSL_aNULL | SSL_RC4 | SSL_MD5, kExp40, 40, 128),
    CIPHER(1, "ADH-RC4-MD5", 0x18, SSL_kEDH | SSL_aNULL | SSL_RC4 | SSL_MD5,
           SSL_NOT_EXP | SSL_MEDIUM, 128, 128),
    CIPHER(1, "EXP-ADH-DES-CBC-SHA", 0x19, SSL_kEDH | SSL_aNULL | SSL_DES | SSL_SHA1, kExp40, 40,
           128),
    CIPHER(1, "ADH-DES-CBC-SHA", 0x1A, SSL_kEDH | SSL_aNULL | SSL_DES | SSL_SHA1,
           SSL_NOT_EXP | SSL_LOW, 56, 56),
    CIPHER(1, "ADH-DES-CBC3-SHA", 0x1B, SSL_kEDH | SSL_aNULL | SSL_3DES | SSL_SHA1,
           SSL_NOT_EXP | SSL_HIGH, 168, 168),
    // Fortezza: listed, never negotiated.
    CIPHER(0, "FZA-NULL-SHA", 0x1C, SSL_kFZA | SSL_aFZA | SSL_eNULL | SSL_SHA1,
           SSL_NOT_EXP | SSL_LOW, 0, 0),
    CIPHER(0, "FZA-FZA-CBC-SHA", 0x1D, SSL_kFZA | SSL_aFZA | SSL_eFZA | SSL_SHA1,
           SSL_NOT_EXP | SSL_LOW, 0, 0),
    // 56-bit export suites.
    CIPHER(1, "EXP1024-RC4-MD5", 0x60, SSL_kRSA | SSL_aRSA | SSL_RC4 | SSL_MD5, kExp56, 56, 128),
    CIPHER(1, "EXP1024-RC2-CBC-MD5", 0x61, SSL_kRSA | SSL_aRSA | SSL_RC2 | SSL_MD5, kExp56, 56,
           128),
    CIPHER(1, "EXP1024-DES-CBC-SHA", 0x62, SSL_kRSA | SSL_aRSA | SSL_DES | SSL_SHA1, kExp56, 56,
           56),
    CIPHER(1, "EXP1024-DHE-DSS-DES-CBC-SHA", 0x63, SSL_kEDH | SSL_aDSS | SSL_DES | SSL_SHA1, kExp56,
           56, 56),
    CIPHER(1, "EXP1024-RC4-SHA", 0x64, SSL_kRSA | SSL_aRSA | SSL_RC4 | SSL_SHA1, kExp56, 56, 128),
    CIPHER(1, "EXP1024-DHE-DSS-RC4-SHA", 0x65, SSL_kEDH | SSL_aDSS | SSL_RC4 | SSL_SHA1, kExp56, 56,
           128),
    CIPHER(1, "DHE-DSS-RC4-SHA", 0x66, SSL_kEDH | SSL_aDSS | SSL_RC4 | SSL_SHA1,
           SSL_NOT_EXP | SSL_MEDIUM, 128, 128),
    // AES (RFC 3268).
    CIPHER(1, "AES128-SHA", 0x2F, SSL_kRSA | SSL_aRSA | SSL_AES | SSL_SHA1,
           SSL_NOT_EXP | SSL_MEDIUM, 128, 128),
    CIPHER(0, "DH-DSS-AES128-SHA", 0x30, SSL_kDHd | SSL_aDH | SSL_AES | SSL_SHA1,
           SSL_NOT_EXP | SSL_MEDIUM, 128, 128),
    CIPHER(0, "DH-RSA-AES128-SHA", 0x31, SSL_kDHr | SSL_aDH | SSL_AES | SSL_SHA1,
           SSL_NOT_EXP | SSL_MEDIUM, 128, 128),
    CIPHER(1, "DHE-DSS-AES128-SHA", 0x32, SSL_kEDH | SSL_aDSS | SSL_AES | SSL_SHA1,
           SSL_NOT_EXP | SSL_MEDIUM, 128, 128),
    CIPHER(1, "DHE-RSA-AES128-SHA", 0x33, SSL_kEDH | SSL_aRSA | SSL_AES | SSL_SHA1,
           SSL_NOT_EXP | SSL_MEDIUM, 128, 128),
    CIPHER(1, "ADH-AES128-SHA", 0x34, SSL_kEDH | SSL_aNULL | SSL_AES | SSL_SHA1,
           SSL_NOT_EXP | SSL_MEDIUM, 128, 128),
    CIPHER(1, "AES256-SHA", 0x35, SSL_kRSA | SSL_aRSA | SSL_AES | SSL_SHA1, SSL_NOT_EXP | SSL_HIGH,
           256, 256),
    CIPHER(0, "DH-DSS-AES256-SHA", 0x36, SSL_kDHd | SSL_aDH | SSL_AES | SSL_SHA1,
           SSL_NOT_EXP | SSL_HIGH, 256, 256),
    CIPHER(0, "DH-RSA-AES256-SHA", 0x37, SSL_kDHr | SSL_aDH | SSL_AES | SSL_SHA1,
           SSL_NOT_EXP | SSL_HIGH, 256, 256),
    CIPHER(1, "DHE-DSS-AES256-SHA", 0x38, SSL_kEDH | SSL_aDSS | SSL_AES | SSL_SHA1,
           SSL_NOT_EXP | SSL_HIGH, 256, 256),
    CIPHER(1, "DHE-RSA-AES256-SHA", 0x39, SSL_kEDH | SSL_aRSA | SSL_AES | SSL_SHA1,
           SSL_NOT_EXP | SSL_HIGH, 256, 256),
    CIPHER(1, "ADH-AES256-SHA", 0x3A, SSL_kEDH | SSL_aNULL | SSL_AES | SSL_SHA1,
           SSL_NOT_EXP | SSL_HIGH, 256, 256),
    // SPEKE (password key exchange, no certificate authentication).
    {1, "SPEKE-RC4-SHA", 0x03008001UL, 0x80504000UL, 0x81UL, 0, 168, 168, SSL_ALL,
     SSL_ALL_STRENGTHS},
    {1, "SPEKE-DES-CBC-SHA", 0x03008002UL, 0x80501000UL, 0x81UL, 0, 56, 56, SSL_ALL,
     SSL_ALL_STRENGTHS},
    {1, "SPEKE-DES-CBC3-SHA", 0x03008003UL, 0x80502000UL, 0x81UL, 0, 168, 168, SSL_ALL,
     SSL_ALL_STRENGTHS},
};
#undef CIPHER

constexpr int kNumCiphers = sizeof kCiphers / sizeof kCiphers[0];

struct Alias {
  const char* name;
  unsigned long alg;       // bits any of which must be present (0: none asked)
  unsigned long strength;  // strength bits any of which must be present
};

// Names the cipher-list language accepts beside suite names.
const Alias kAliases[] = {
    {"ALL", SSL_ALL & ~SSL_eNULL, 0},
    {"kRSA", SSL_kRSA, 0},
    {"kEDH", SSL_kEDH, 0},
    {"kSPEKE", SSL_kSPEKE, 0},
    {"SPEKE", SSL_kSPEKE, 0},
    {"aRSA", SSL_aRSA, 0},
    {"aDSS", SSL_aDSS, 0},
    {"DSS", SSL_aDSS, 0},
    {"aNULL", SSL_aNULL, 0},
    {"EDH", SSL_kEDH, 0},
    {"DH", SSL_kEDH | SSL_kDHr | SSL_kDHd, 0},
    {"ADH", 0, 0},  // special: kEDH and aNULL together
    {"RSA", SSL_kRSA, 0},
    {"eNULL", SSL_eNULL, 0},
    {"NULL", SSL_eNULL, 0},
    {"DES", SSL_DES, 0},
    {"3DES", SSL_3DES, 0},
    {"RC4", SSL_RC4, 0},
    {"RC2", SSL_RC2, 0},
    {"IDEA", SSL_IDEA, 0},
    {"AES", SSL_AES, 0},
    {"MD5", SSL_MD5, 0},
    {"SHA1", SSL_SHA1, 0},
    {"SHA", SSL_SHA1, 0},
    {"SSLv3", SSL_SSLV3, 0},
    {"TLSv1", SSL_SSLV3, 0},
    {"EXP", 0, SSL_EXPORT},
    {"EXPORT", 0, SSL_EXPORT},
    {"EXPORT40", 0, SSL_EXP40},
    {"EXPORT56", 0, SSL_EXP56},
    {"LOW", 0, SSL_LOW},
    {"MEDIUM", 0, SSL_MEDIUM},
    {"HIGH", 0, SSL_HIGH},
};

// Does the cipher match one term ("RSA", "RC4-SHA", "ADH")?
bool matchesTerm(const SSL_CIPHER* c, const std::string& term, bool* known) {
  *known = true;
  if (term == c->name) return true;
  if (term == "ALL") return (c->algorithms & SSL_ENC_MASK) != SSL_eNULL;
  if (term == "ADH") return (c->algorithms & SSL_kEDH) && (c->algorithms & SSL_aNULL);
  for (const Alias& a : kAliases) {
    if (term != a.name) continue;
    if (a.alg && !(c->algorithms & a.alg)) return false;
    if (a.strength && !(c->algo_strength & a.strength)) return false;
    return true;
  }
  for (const SSL_CIPHER& k : kCiphers)
    if (term == k.name) return false;
  *known = false;
  return false;
}

}  // namespace

int ssl3_num_ciphers() {
  return kNumCiphers;
}

const SSL_CIPHER* ssl3_get_cipher(unsigned int u) {
  return u < unsigned(kNumCiphers) ? &kCiphers[u] : nullptr;
}

const SSL_CIPHER* ssl3_get_cipher_by_char(const unsigned char* p) {
  const unsigned long id = 0x03000000UL | (static_cast<unsigned long>(p[0]) << 8) | p[1];
  for (const SSL_CIPHER& c : kCiphers)
    if (c.id == id) return &c;
  return nullptr;
}

bool ssl_cipher_available(const SSL_CIPHER* c) {
  if (!c->valid) return false;
  if ((c->algorithms & SSL_ENC_MASK) == SSL_eNULL) return true;
  const EVP_CIPHER* evp = ssl_cipher_evp(c);
  if (!evp) return false;
  // A cipher the loaded providers lack (IDEA, RC2 on some builds) cannot run.
  ERR_set_mark();
  EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, EVP_CIPHER_get0_name(evp), nullptr);
  EVP_CIPHER_free(fetched);
  ERR_pop_to_mark();
  return fetched != nullptr;
}

bool ssl_create_cipher_list(const char* str, std::vector<const SSL_CIPHER*>& out) {
  struct Entry {
    const SSL_CIPHER* c;
    bool active;
    bool dead;
  };
  std::vector<Entry> list;
  for (const SSL_CIPHER& c : kCiphers)
    if (ssl_cipher_available(&c)) list.push_back({&c, false, false});

  std::string spec = str ? str : "";
  if (spec.rfind("DEFAULT", 0) == 0) spec = "ALL:!ADH:+RC4:@STRENGTH" + spec.substr(7);
  size_t pos = 0;
  while (pos <= spec.size()) {
    size_t end = spec.find_first_of(":, ;", pos);
    if (end == std::string::npos) end = spec.size();
    std::string rule = spec.substr(pos, end - pos);
    pos = end + 1;
    if (rule.empty()) continue;
    if (rule == "@STRENGTH") {
      std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        return a.c->strength_bits > b.c->strength_bits;
      });
      continue;
    }
    char op = 0;
    if (rule[0] == '!' || rule[0] == '+' || rule[0] == '-') {
      op = rule[0];
      rule.erase(0, 1);
    }
    // Terms joined by '+' must all match.
    std::vector<std::string> terms;
    for (size_t t = 0; t <= rule.size();) {
      size_t e = rule.find('+', t);
      if (e == std::string::npos) e = rule.size();
      terms.push_back(rule.substr(t, e - t));
      t = e + 1;
    }
    auto matches = [&](const SSL_CIPHER* c) {
      for (const std::string& term : terms) {
        bool known = false;
        if (!matchesTerm(c, term, &known)) return false;
      }
      return true;
    };
    std::vector<Entry> moved;
    for (auto it = list.begin(); it != list.end();) {
      if (it->dead || !matches(it->c)) {
        ++it;
        continue;
      }
      switch (op) {
        case '!':
          it->active = false;
          it->dead = true;
          ++it;
          break;
        case '-':
          it->active = false;
          ++it;
          break;
        case '+':
          if (it->active) {
            moved.push_back(*it);
            it = list.erase(it);
          } else {
            ++it;
          }
          break;
        default:
          if (!it->active) {
            it->active = true;
            moved.push_back(*it);
            it = list.erase(it);
          } else {
            ++it;
          }
      }
    }
    list.insert(list.end(), moved.begin(), moved.end());
  }
  out.clear();
  for (const Entry& e : list)
    if (e.active) out.push_back(e.c);
  if (out.empty()) {
    SSL_PUT_ERR(SSL_F_SSL_CIPHER_LIST, SSL_R_NO_CIPHER_MATCH);
    return false;
  }
  return true;
}

const std::vector<const SSL_CIPHER*>& ssl_get_ciphers(const SSL* s) {
  return s->has_cipher_list ? s->cipher_list : s->ctx->cipher_list;
}

unsigned long ssl_cert_masks(const SSL* s, bool /*export_suite*/) {
  const SSL_CTX* ctx = s->ctx;
  unsigned long mask = SSL_aNULL | SSL_kSPEKE;
  if (s->tmp_dh || ctx->tmp_dh) mask |= SSL_kEDH;
  EVP_PKEY* pub = (ctx->cert && ctx->privatekey) ? X509_get0_pubkey(ctx->cert) : nullptr;
  const int type = pub ? EVP_PKEY_get_base_id(pub) : 0;
  // Export suites with a key above 512 bits use a temporary RSA key, made
  // on demand, so an RSA certificate always allows RSA key exchange.
  if (type == EVP_PKEY_RSA) mask |= SSL_aRSA | SSL_kRSA;
  if (type == EVP_PKEY_DSA) mask |= SSL_aDSS;
  return mask;
}

std::vector<const SSL_CIPHER*> ssl_client_ciphers(const SSL* s) {
  std::vector<const SSL_CIPHER*> out;
  const bool speke = ssl3_speke_configured(s->ctx);
  for (const SSL_CIPHER* c : ssl_get_ciphers(s))
    if (speke || !ssl_cipher_is_speke(c)) out.push_back(c);
  return out;
}

const SSL_CIPHER* ssl3_choose_cipher(SSL* s, const std::vector<const SSL_CIPHER*>& clnt,
                                     bool speke) {
  const auto& srvr = ssl_get_ciphers(s);
  const bool server_pref = (s->options & SSL_OP_CIPHER_SERVER_PREFERENCE) != 0;
  const auto& pref = server_pref ? srvr : clnt;
  const auto& allow = server_pref ? clnt : srvr;
  for (const SSL_CIPHER* c : pref) {
    if (std::find(allow.begin(), allow.end(), c) == allow.end()) continue;
    // The password exchange needs the client's block and groups and modes here.
    if (ssl_cipher_is_speke(c) && !speke) continue;
    const unsigned long mask = ssl_cert_masks(s, ssl_cipher_is_export(c));
    const unsigned long need = c->algorithms & SSL_KEY_AUTH_MASK;
    const unsigned long kx = need & SSL_MKEY_MASK;
    const unsigned long au = need & SSL_AUTH_MASK;
    if ((kx & mask) == kx && (au == 0 || (au & mask) == au)) return c;
  }
  return nullptr;
}

// --- handshake state --------------------------------------------------------------

ssl3_state_st::ssl3_state_st() {
  speke_group = 0;
  speke_mode = 0;
}

void ssl3_state_st::releaseSpeke() {
  if (speke_identity) OPENSSL_clear_free(speke_identity, speke_identity_length);
  DH_free(speke_dh);
  BN_clear_free(speke_peer_public);
  BN_clear_free(speke_public);
  BN_free(speke_prime);
  DH_free(speke_id_dh);
  BN_free(speke_id_peer_public);
  if (speke_verifier) OPENSSL_clear_free(speke_verifier, speke_verifier_length);
  if (speke_peer_verifier) OPENSSL_clear_free(speke_peer_verifier, speke_peer_verifier_length);
  speke_identity = nullptr;
  speke_identity_length = 0;
  speke_dh = nullptr;
  speke_peer_public = speke_public = speke_prime = speke_id_peer_public = nullptr;
  speke_id_dh = nullptr;
  speke_verifier = speke_peer_verifier = nullptr;
  speke_verifier_length = speke_peer_verifier_length = 0;
  speke_key_state = speke_secret_state = 0;
  speke_group = speke_mode = 0;
}

ssl3_state_st::~ssl3_state_st() {
  releaseSpeke();
  rd.reset();
  wr.reset();
  EVP_MD_CTX_free(finish_md5);
  EVP_MD_CTX_free(finish_sha1);
  sk_X509_NAME_pop_free(tmp.ca_names, X509_NAME_free);
  EVP_PKEY_free(tmp.peer_rsa_tmp);
  DH_free(tmp.peer_dh);
  DH_free(tmp.dh);
  RSA_free(tmp.rsa_tmp);
  sk_X509_pop_free(tmp.peer_chain, X509_free);
  OPENSSL_cleanse(client_random, sizeof client_random);
  OPENSSL_cleanse(server_random, sizeof server_random);
}

void ssl3_clear(SSL* s) {
  delete s->s3;
  s->s3 = new ssl3_state_st();
  ssl3_init_finished_mac(s);
}
