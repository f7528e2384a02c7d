// SSL 3.0 between our client and our server, in memory: the suites,
// resumption, client certificates and the no_certificate alert, version
// negotiation both ways, the 3.0 record rules, and the MAC, key derivation,
// export keys, Finished and CertificateVerify checked on the wire against
// RFC 6101's formulas computed here with plain MD5 and SHA-1.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../ssl_locl.h"
#include "hs/bytes.h"
#include "support/tls_fixtures.h"

namespace {

using tlstest::Pair;
using tlstest::pki;
using Bytes = std::vector<unsigned char>;

// --- RFC 6101 by hand ------------------------------------------------------------

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Leaves out the terminating zero, since strlen stops before it. The Finished sender is hashed as
// the bare characters, so a stray zero byte would change the digest.
Bytes str(const char* s) {
  return Bytes(s, s + std::strlen(s));
}

Bytes hash(const EVP_MD* md, const Bytes& in) {
  // The buffer takes the digest's exact size, 16 bytes for MD5 and 20 for SHA-1. Callers join
  // results end to end, so spare bytes here would corrupt every formula built on top.
  Bytes out(EVP_MD_get_size(md));
  unsigned int n = 0;
  EXPECT_EQ(1, EVP_Digest(in.data(), in.size(), out.data(), &n, md, nullptr));
  return out;
}

// MD5(secret + SHA("A" + secret + r1 + r2)) + MD5(secret + SHA("BB" + ...)) + ...
Bytes mix(const Bytes& secret, const Bytes& r1, const Bytes& r2, size_t n) {
  Bytes out;
  // Round i is salted with i + 1 copies of the letter 'A' + i, giving A, BB, CCC and so on, and
  // adds one 16-byte MD5. A 48-byte master secret takes three rounds; 104 bytes take seven, which
  // make 112, and the resize below drops the last 8.
  for (int i = 0; out.size() < n; ++i) {
    const Bytes salt(i + 1, static_cast<unsigned char>('A' + i));
    const Bytes part =
        hash(EVP_md5(), cat({secret, hash(EVP_sha1(), cat({salt, secret, r1, r2}))}));
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(n);
  return out;
}

// The pad length depends on the digest: 48 bytes for MD5, 40 for SHA-1. With a 16-byte secret the
// MD5 input starts with a full 64-byte block, while SHA-1 with its 20-byte secret gets only 60.
Bytes pad(const EVP_MD* md, unsigned char v) {
  return Bytes(EVP_MD_get_type(md) == NID_md5 ? 48 : 40, v);
}

// hash(secret + pad_2 + hash(secret + pad_1 + seq_num + type + length + content))
Bytes recordMac(const EVP_MD* md, const Bytes& secret, uint64_t seq, int type,
                const Bytes& content) {
  // The header has eight bytes of sequence number, one of type and two of length. Unlike the TLS
  // MAC, it does not cover the protocol version.
  Bytes hdr(11);
  // Big-endian: i = 0 takes the top byte with a shift of 56, i = 7 the lowest with a shift of 0.
  for (int i = 0; i < 8; ++i) hdr[i] = static_cast<unsigned char>(seq >> (56 - 8 * i));
  hdr[8] = static_cast<unsigned char>(type);
  // This is the length of the content alone, before MAC and padding, so a reader must strip both
  // before it can recompute the MAC.
  hs::storeU16be(&hdr[9], static_cast<uint16_t>(content.size()));
  const Bytes inner = hash(md, cat({secret, pad(md, 0x36), hdr, content}));
  return hash(md, cat({secret, pad(md, 0x5c), inner}));
}

// Finished (sender "CLNT"/"SRVR") and CertificateVerify (no sender).
Bytes handshakeHash(const Bytes& msgs, const Bytes& sender, const Bytes& master) {
  Bytes out;
  // MD5 comes first and SHA-1 second, 16 + 20 = 36 bytes. The order matters to the DSA check,
  // which takes the SHA-1 half from offset 16. The master secret follows the messages in the inner
  // hash but leads the outer one.
  for (const EVP_MD* md : {EVP_md5(), EVP_sha1()}) {
    const Bytes inner = hash(md, cat({msgs, sender, master, pad(md, 0x36)}));
    const Bytes h = hash(md, cat({master, pad(md, 0x5c), inner}));
    out.insert(out.end(), h.begin(), h.end());
  }
  return out;
}

// --- a transport that keeps what each side wrote -----------------------------------

struct Record {
  int type;
  int version;
  Bytes body;
};

std::vector<Record> records(const Bytes& wire) {
  std::vector<Record> out;
  hs::ByteReader r(wire.data(), wire.size());
  // A record header is five bytes: type, two of version and two of length. Fewer than five left
  // over cannot start a record, so they end the loop and fail the check after it.
  while (r.remaining() >= 5) {
    Record rec;
    rec.type = r.u8();
    rec.version = r.u16be();
    const size_t n = r.u16be();
    std::string_view body = r.view(n);
    rec.body.assign(body.begin(), body.end());
    out.push_back(std::move(rec));
  }
  EXPECT_TRUE(r.ok() && r.remaining() == 0);
  return out;
}

// Handshake messages (with headers) sent in the clear, before ChangeCipherSpec.
std::vector<Bytes> clearMessages(const std::vector<Record>& recs) {
  // The record bodies are joined before they are split into messages, because one record may hold
  // several messages and one message may run across records.
  Bytes hs;
  for (const Record& r : recs) {
    // What follows ChangeCipherSpec is protected, so its bytes could not be read as message
    // headers.
    if (r.type == SSL3_RT_CHANGE_CIPHER_SPEC) break;
    if (r.type == SSL3_RT_HANDSHAKE) hs.insert(hs.end(), r.body.begin(), r.body.end());
  }
  std::vector<Bytes> out;
  for (size_t off = 0; off + 4 <= hs.size();) {
    // The length is 24 bits, put together from its high byte and the 16-bit value after it. It
    // leaves out the four header bytes, hence the 4 + len steps below.
    const size_t len = (size_t(hs[off + 1]) << 16) | hs::loadU16be(&hs[off + 2]);
    out.emplace_back(hs.begin() + off, hs.begin() + off + 4 + len);
    off += 4 + len;
  }
  return out;
}

std::vector<Record> afterChangeCipherSpec(const std::vector<Record>& recs) {
  std::vector<Record> out;
  bool seen = false;
  for (const Record& r : recs) {
    // The flag is tested before it is set, so the ChangeCipherSpec record itself is left out. The
    // first record returned is therefore the one with sequence number 0, as openAll expects.
    if (seen) out.push_back(r);
    if (r.type == SSL3_RT_CHANGE_CIPHER_SPEC) seen = true;
  }
  return out;
}

// Each side writes into its own output BIO, and the bytes reach the peer only through pump, which
// also appends them to c2s or s2c. The logs therefore hold just what has been pumped, and a test
// must pump before it reads them.
struct Wire {
  Wire(SSL_CTX* cctx, SSL_CTX* sctx) {
    client = SSL_new(cctx);
    server = SSL_new(sctx);
    for (BIO** b : {&cIn, &cOut, &sIn, &sOut}) {
      *b = BIO_new(BIO_s_mem());
      // An empty memory BIO would otherwise read as end of file. With -1 it asks for a retry,
      // which SSL_get_error reports as SSL_ERROR_WANT_READ, the one error handshake() accepts.
      BIO_set_mem_eof_return(*b, -1);
    }
    // The SSL objects take ownership of the BIOs, which is why the destructor frees only the
    // client and the server.
    SSL_set_bio(client, cIn, cOut);
    SSL_set_bio(server, sIn, sOut);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);
  }
  ~Wire() {
    SSL_free(client);
    SSL_free(server);
  }
  void pump() {
    move(cOut, sIn, c2s);
    move(sOut, cIn, s2c);
  }
  static void move(BIO* from, BIO* to, Bytes& log) {
    unsigned char buf[4096];
    int n;
    while ((n = BIO_read(from, buf, sizeof buf)) > 0) {
      log.insert(log.end(), buf, buf + n);
      BIO_write(to, buf, n);
    }
  }
  // Steps both sides in turn until each has finished, with a limit of 20 rounds so that two sides
  // waiting on each other cannot hang the test. An error other than waiting for input returns
  // before the pump, so an alert just written stays in the failing side's output BIO until the
  // caller pumps.
  bool handshake() {
    bool cdone = false, sdone = false;
    for (int round = 0; round < 20 && !(cdone && sdone); ++round) {
      for (SSL* s : {client, server}) {
        bool& done = s == client ? cdone : sdone;
        // A finished side is not stepped again, but pump moves both directions, so its last bytes
        // still travel when the other side is stepped.
        if (done) continue;
        const int r = SSL_do_handshake(s);
        if (r == 1)
          done = true;
        else if (SSL_get_error(s, r) != SSL_ERROR_WANT_READ)
          return false;
        pump();
      }
    }
    return cdone && sdone;
  }
  SSL* client = nullptr;
  SSL* server = nullptr;
  BIO *cIn = nullptr, *cOut = nullptr, *sIn = nullptr, *sOut = nullptr;
  Bytes c2s, s2c;
};

// Decrypts one side's protected records with keys derived here and checks
// each record's MAC; returns (type, content) in order.
struct Opened {
  int type;
  Bytes content;
};
std::vector<Opened> openAll(const std::vector<Record>& recs, const EVP_CIPHER* evp,
                            const Bytes& key, const Bytes& iv, const EVP_MD* md,
                            const Bytes& mac_secret) {
  std::vector<Opened> out;
  // One context serves the whole direction. The RC4 key stream runs on from record to record, and
  // in CBC the last ciphertext block of a record is the IV of the next, so the records must be
  // opened in order with none skipped.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (evp) {
    // The cipher is chosen first without a key, so that the key length can be set before the key
    // is loaded.
    EXPECT_EQ(1, EVP_DecryptInit_ex(ctx, evp, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())));
    EXPECT_EQ(
        1, EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data()));
    // EVP would look for its own padding scheme and hold back the final block. SSL 3.0 padding is
    // taken off by hand below.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
  }
  // RC4 and the NULL suite give a block size of 1, which skips the padding step, as their records
  // carry none.
  const int bs = evp ? EVP_CIPHER_get_block_size(evp) : 1;
  // Numbering starts again at zero after ChangeCipherSpec, and every record counts, whatever its
  // type.
  uint64_t seq = 0;
  for (const Record& r : recs) {
    Bytes pt = r.body;
    if (evp) {
      int n = 0;
      EXPECT_EQ(1,
                EVP_DecryptUpdate(ctx, pt.data(), &n, r.body.data(), static_cast<int>(pt.size())));
    }
    if (bs > 1) {
      // The last byte gives the number of padding bytes before it and does not count itself, so
      // padLen + 1 bytes go. SSL 3.0 allows no more padding than fills a block, so with 8-byte
      // blocks the value is at most 7.
      const size_t padLen = pt.back();
      EXPECT_LT(padLen, size_t(bs));
      pt.resize(pt.size() - padLen - 1);
    }
    // With the padding gone, the MAC is the tail of the plaintext. The content before it is what
    // the MAC covers.
    const size_t ml = EVP_MD_get_size(md);
    const Bytes content(pt.begin(), pt.end() - ml);
    const Bytes mac(pt.end() - ml, pt.end());
    EXPECT_EQ(recordMac(md, mac_secret, seq, r.type, content), mac) << "record " << seq;
    ++seq;
    out.push_back({r.type, content});
  }
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// Sends n bytes one way and reads them back whole; wire, when given, carries them.
bool exchange(SSL* from, SSL* to, size_t n, Wire* wire = nullptr) {
  std::vector<unsigned char> out(n), in(n);
  // The multiplier is odd, so the pattern repeats only after 256 bytes, and lost or reordered data
  // shows up in the comparison.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i * 13 + 5);
  if (SSL_write(from, out.data(), static_cast<int>(n)) != static_cast<int>(n)) return false;
  if (wire) wire->pump();
  size_t got = 0;
  // One SSL_read returns data from at most one record, and a record holds up to 16384 bytes, so a
  // 20000-byte transfer needs more than one call.
  while (got < n) {
    const int r = SSL_read(to, in.data() + got, static_cast<int>(n - got));
    if (r <= 0) return false;
    got += r;
  }
  return in == out;
}

// A pair of contexts for one test. The server accepts nearly everything, anonymous and NULL suites
// included, so the client's cipher list decides what is negotiated.
struct Ctxs {
  Ctxs(const tlstest::Identity& id, const char* ciphers,
       const SSL_METHOD* cm = SSLv3_client_method(), const SSL_METHOD* sm = SSLv3_server_method())
      : s(tlstest::serverCtx(id, "ALL:ADH:eNULL", sm)), c(tlstest::clientCtx(ciphers, cm)) {}
  ~Ctxs() {
    SSL_CTX_free(s);
    SSL_CTX_free(c);
    // The error queue belongs to the thread and outlives the contexts. Left alone, an error from
    // this test could be the first one reported in the next.
    ERR_clear_error();
  }
  SSL_CTX* s;
  SSL_CTX* c;
};

const tlstest::Identity& noIdentity() {
  // Static, because the suite table's functions hand out a pointer to it. Anonymous suites use it,
  // since they need no server certificate.
  static tlstest::Identity empty;
  return empty;
}

// --- the derivations on the wire ----------------------------------------------------

struct PinCase {
  const char* suite;
  const EVP_CIPHER* (*evp)();  // null: no encryption
  // key_material is what each side takes from the key block, key_len what the cipher is keyed
  // with. They are equal for ordinary suites, 24 and 24 for triple DES. Export suites stretch 5
  // bytes to 16 for RC4 or 8 for DES.
  size_t key_material, key_len, iv_len;
  const EVP_MD* (*md)();
  bool exportable;
  const tlstest::Identity* (*client_id)();  // null: no client certificate
};

// The table stores functions rather than identities, so pki() is called when a test runs and not
// while the parameters are being built.
const tlstest::Identity* rsaClient() {
  return &pki().rsaClient;
}
const tlstest::Identity* dsaClient() {
  return &pki().dsaClient;
}

class Derivations : public ::testing::TestWithParam<PinCase> {};

TEST_P(Derivations, MasterKeysMacFinishedAndCertificateVerifyFollowTheFormulas) {
  const PinCase& pc = GetParam();
  Ctxs x(pki().rsaServer, pc.suite);
  const tlstest::Identity* cid = pc.client_id ? pc.client_id() : nullptr;
  if (cid) {
    // The server must trust the issuer, because it is set to require a client certificate and to
    // verify it.
    X509_STORE_add_cert(SSL_CTX_get_cert_store(x.s), pki().caCert);
    SSL_CTX_set_verify(x.s, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    SSL_CTX_use_certificate(x.c, cid->cert);
    SSL_CTX_use_PrivateKey(x.c, cid->key);
  }
  // Export suites carry the premaster under a temporary key; give the server
  // one this test holds.
  EVP_PKEY* skey = pki().rsaServer.key;
  EVP_PKEY* tmp = nullptr;
  if (pc.exportable) {
    // A 512-bit key still has room for the premaster: 48 bytes plus at least 11 of PKCS #1 padding
    // make 59, and the modulus gives 64.
    tmp = EVP_RSA_gen(512);
    ASSERT_NE(nullptr, tmp);
    ASSERT_EQ(1, SSL_CTX_set_tmp_rsa(x.s, const_cast<RSA*>(EVP_PKEY_get0_RSA(tmp))));
    skey = tmp;
  }
  // Keeps the temporary key alive to the end of the test, since skey points at it and decrypts the
  // premaster with it. For the other suites it holds null and frees nothing.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> tmp_owner(tmp, EVP_PKEY_free);
  Wire w(x.c, x.s);
  ASSERT_TRUE(w.handshake()) << tlstest::firstErrorReason();
  const std::string text = "application data under SSL 3.0";
  // This puts a record after the client's Finished, so the MAC is also checked with a sequence
  // number other than 0.
  ASSERT_EQ(int(text.size()), SSL_write(w.client, text.data(), int(text.size())));
  w.pump();

  const auto crecs = records(w.c2s);
  const auto srecs = records(w.s2c);
  for (const auto* recs : {&crecs, &srecs})
    for (const Record& r : *recs) EXPECT_EQ(SSL3_VERSION, r.version);
  const auto cm = clearMessages(crecs);
  const auto sm = clearMessages(srecs);
  ASSERT_GE(cm.size(), 2u);
  ASSERT_GE(sm.size(), 2u);
  ASSERT_EQ(SSL3_MT_CLIENT_HELLO, cm[0][0]);
  ASSERT_EQ(SSL3_MT_SERVER_HELLO, sm[0][0]);
  EXPECT_EQ(SSL3_VERSION, hs::loadU16be(&cm[0][4]));
  EXPECT_EQ(SSL3_VERSION, hs::loadU16be(&sm[0][4]));
  // Both hellos start with a four-byte message header and two bytes of version, so the 32-byte
  // random lies at offsets 6 to 37.
  const Bytes cr(cm[0].begin() + 6, cm[0].begin() + 38);
  const Bytes sr(sm[0].begin() + 6, sm[0].begin() + 38);

  // The premaster travels bare (no length in front) under SSL 3.0.
  Bytes transcript = cat({cm[0]});
  // In a full handshake the server's clear messages all come between the ClientHello and the
  // client's next flight. Appending them here, and the client's messages one at a time below,
  // gives the order in which both sides hashed them.
  for (const Bytes& m : sm) transcript = cat({transcript, m});
  Bytes pre, cke;
  for (size_t i = 1; i < cm.size(); ++i) {
    const Bytes& m = cm[i];
    if (m[0] == SSL3_MT_CERTIFICATE_VERIFY) {
      ASSERT_NE(nullptr, cid);
      EVP_PKEY* pub = X509_get0_pubkey(cid->cert);
      // The engine's own master secret is used because the premaster has not been decrypted yet.
      // The comparison with the derived one further down confirms it.
      const Bytes master(w.client->session->master_key, w.client->session->master_key + 48);
      // The transcript holds the messages before this one, as m is appended only at the end of the
      // loop body. Appending it sooner would make the signature check fail.
      const Bytes h = handshakeHash(transcript, {}, master);
      // The body is a two-byte length followed by the signature, which so starts at offset 6 of
      // the message.
      const size_t sl = hs::loadU16be(&m[4]);
      ASSERT_EQ(m.size(), 6 + sl);
      // RSA signs all 36 bytes, MD5 and SHA-1 together. DSA signs only the 20 bytes of SHA-1,
      // which start at offset 16.
      if (EVP_PKEY_get_base_id(pub) == EVP_PKEY_RSA)
        EXPECT_EQ(1, RSA_verify(NID_md5_sha1, h.data(), 36, &m[6], static_cast<unsigned>(sl),
                                const_cast<RSA*>(EVP_PKEY_get0_RSA(pub))));
      else
        EXPECT_EQ(1, DSA_verify(0, h.data() + 16, 20, &m[6], static_cast<int>(sl),
                                const_cast<DSA*>(EVP_PKEY_get0_DSA(pub))));
    }
    if (m[0] == SSL3_MT_CLIENT_KEY_EXCHANGE) cke.assign(m.begin() + 4, m.end());
    transcript = cat({transcript, m});
  }
  // The body is exactly as long as the RSA modulus, which shows there is no length in front; a
  // TLS-style prefix would add two bytes.
  ASSERT_EQ(size_t(EVP_PKEY_get_size(skey)), cke.size());
  {
    EVP_PKEY_CTX* d = EVP_PKEY_CTX_new(skey, nullptr);
    // On input n is the size of the buffer, and the decrypt call sets it to the length of the
    // plaintext, which the resize then applies.
    size_t n = cke.size();
    pre.resize(n);
    ASSERT_EQ(1, EVP_PKEY_decrypt_init(d));
    ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(d, RSA_PKCS1_PADDING));
    ASSERT_EQ(1, EVP_PKEY_decrypt(d, pre.data(), &n, cke.data(), cke.size()));
    pre.resize(n);
    EVP_PKEY_CTX_free(d);
  }
  ASSERT_EQ(48u, pre.size());
  EXPECT_EQ(SSL3_VERSION, hs::loadU16be(pre.data()));

  // The client random comes first for the master secret, and the server random first for the key
  // block below. Swapping either pair gives wrong keys.
  const Bytes master = mix(pre, cr, sr, 48);
  EXPECT_EQ(master, Bytes(w.client->session->master_key, w.client->session->master_key + 48));
  EXPECT_EQ(master, Bytes(w.server->session->master_key, w.server->session->master_key + 48));

  const EVP_MD* md = pc.md();
  const size_t ml = EVP_MD_get_size(md);
  // Both sides' secrets come from one block. DES-CBC3-SHA needs 2 * (20 + 24 + 8) = 104 bytes and
  // EXP-RC4-MD5 needs 2 * (16 + 5 + 0) = 42.
  const Bytes kb = mix(master, sr, cr, 2 * (ml + pc.key_material + pc.iv_len));
  // The block is cut in a fixed order: client and server MAC secrets, client and server keys,
  // client and server IVs. For DES-CBC3-SHA they start at 0, 20, 40, 64, 88 and 96.
  auto part = [&](size_t off, size_t n) { return Bytes(kb.begin() + off, kb.begin() + off + n); };
  const Bytes cmac = part(0, ml), smac = part(ml, ml);
  Bytes ckey = part(2 * ml, pc.key_material),
        skeyb = part(2 * ml + pc.key_material, pc.key_material);
  const size_t ivoff = 2 * (ml + pc.key_material);
  Bytes civ = part(ivoff, pc.iv_len), siv = part(ivoff + pc.iv_len, pc.iv_len);
  if (pc.exportable) {
    // Export keys are hashed once more with both randoms, each side putting its own first. The
    // 16-byte result is then cut to the cipher's key length, 8 for DES.
    ckey = hash(EVP_md5(), cat({ckey, cr, sr}));
    skeyb = hash(EVP_md5(), cat({skeyb, sr, cr}));
    ckey.resize(pc.key_len);
    skeyb.resize(pc.key_len);
    // Export IVs come from the randoms alone, with no secret, and replace the ones cut from the
    // key block.
    civ = hash(EVP_md5(), cat({cr, sr}));
    siv = hash(EVP_md5(), cat({sr, cr}));
    civ.resize(pc.iv_len);
    siv.resize(pc.iv_len);
  }
  const EVP_CIPHER* evp = pc.evp ? pc.evp() : nullptr;
  const auto copen = openAll(afterChangeCipherSpec(crecs), evp, ckey, civ, md, cmac);
  const auto sopen = openAll(afterChangeCipherSpec(srecs), evp, skeyb, siv, md, smac);
  ASSERT_GE(copen.size(), 2u);
  // The server has sent no application data, so its Finished is the only protected record.
  ASSERT_EQ(1u, sopen.size());

  // The message is a type byte, the 24-bit length 36 and the two hashes. The client's Finished
  // covers every handshake message before it, including its own CertificateVerify if there was
  // one.
  const Bytes cfin =
      cat({{SSL3_MT_FINISHED, 0, 0, 36}, handshakeHash(transcript, str("CLNT"), master)});
  EXPECT_EQ(SSL3_RT_HANDSHAKE, copen[0].type);
  EXPECT_EQ(cfin, copen[0].content);
  // The server finishes second in a full handshake, so its hash also covers the client's Finished,
  // in plaintext and with its header.
  const Bytes sfin = cat(
      {{SSL3_MT_FINISHED, 0, 0, 36}, handshakeHash(cat({transcript, cfin}), str("SRVR"), master)});
  EXPECT_EQ(sfin, sopen[0].content);
  Bytes app;
  // The data may be split over several records, so the pieces are joined before they are compared.
  for (size_t i = 1; i < copen.size(); ++i) {
    EXPECT_EQ(SSL3_RT_APPLICATION_DATA, copen[i].type);
    app = cat({app, copen[i].content});
  }
  EXPECT_EQ(str(text.c_str()), app);
  std::string got(text.size(), '\0');
  EXPECT_EQ(int(text.size()), SSL_read(w.server, &got[0], int(got.size())));
  EXPECT_EQ(text, got);
}

INSTANTIATE_TEST_SUITE_P(
    Sslv3, Derivations,
    ::testing::Values(PinCase{"NULL-SHA", nullptr, 0, 0, 0, EVP_sha1, false, rsaClient},
                      PinCase{"DES-CBC3-SHA", EVP_des_ede3_cbc, 24, 24, 8, EVP_sha1, false,
                              dsaClient},
                      PinCase{"EXP-RC4-MD5", EVP_rc4, 5, 16, 0, EVP_md5, true, nullptr},
                      PinCase{"EXP-DES-CBC-SHA", EVP_des_cbc, 5, 8, 8, EVP_sha1, true, nullptr}),
    [](const auto& info) {
      // gtest accepts only letters, digits and underscores in parameter names, so the hyphens are
      // replaced.
      std::string n = info.param.suite;
      for (char& ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

// The engine's own primitives against the same formulas, on fixed inputs.
TEST(Sslv3Primitives, MixMacAndExportKeyMatchTheFormulas) {
  Bytes secret(48), r1(32), r2(32), data(300);
  for (size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<unsigned char>(i * 7 + 1);
  for (size_t i = 0; i < 32; ++i) {
    r1[i] = static_cast<unsigned char>(0xA0 + i);
    r2[i] = static_cast<unsigned char>(0x10 + 3 * i);
  }
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i);
  // 48 is the master secret, 104 and 136 are the key blocks of triple DES and AES-256 with SHA-1,
  // and 416 is the longest output the salts allow: 26 letters of 16 bytes each.
  for (size_t n : {48u, 104u, 136u, 416u}) {
    Bytes out(n);
    ASSERT_TRUE(
        ssl3_md5_sha_mix(secret.data(), secret.size(), r1.data(), r2.data(), out.data(), n));
    EXPECT_EQ(mix(secret, r1, r2, n), out) << n;
  }
  Bytes too_long(417);
  // One byte more would need a 27th round, whose salt letter would be past 'Z', so the call must
  // fail.
  EXPECT_FALSE(ssl3_md5_sha_mix(secret.data(), secret.size(), r1.data(), r2.data(), too_long.data(),
                                too_long.size()));
  for (const EVP_MD* md : {EVP_md5(), EVP_sha1()}) {
    CipherState cs;
    cs.md = md;
    cs.mac_secret.assign(secret.begin(), secret.begin() + EVP_MD_get_size(md));
    // Each byte of the number is different, so a wrong byte order or a lost upper half changes the
    // MAC.
    cs.seq = 0x0102030405060708ULL;
    Bytes mac(EVP_MD_get_size(md));
    ASSERT_TRUE(ssl3_mac(cs, SSL3_RT_APPLICATION_DATA, data.data(), data.size(), mac.data()));
    // The expected value reads cs.seq after the call, so the two agree only if ssl3_mac leaves the
    // number as it was. Advancing it is up to the caller.
    EXPECT_EQ(recordMac(md, Bytes(cs.mac_secret.begin(), cs.mac_secret.end()), cs.seq,
                        SSL3_RT_APPLICATION_DATA, data),
              mac);
  }
  Bytes key(16);
  ASSERT_TRUE(ssl3_export_key(secret.data(), 5, r1.data(), r2.data(), key.data(), key.size()));
  EXPECT_EQ(hash(EVP_md5(), cat({Bytes(secret.begin(), secret.begin() + 5), r1, r2})), key);
  Bytes iv(8);
  // With no secret the function gives an export IV: MD5 over the two randoms, cut to the 8 bytes
  // asked for.
  ASSERT_TRUE(ssl3_export_key(nullptr, 0, r2.data(), r1.data(), iv.data(), iv.size()));
  Bytes want = hash(EVP_md5(), cat({r2, r1}));
  want.resize(8);
  EXPECT_EQ(want, iv);
}

// --- suites, resumption, certificates -----------------------------------------------

struct SuiteCase {
  const char* name;
  const tlstest::Identity* (*id)();
};
const tlstest::Identity* rsa() {
  return &pki().rsaServer;
}
const tlstest::Identity* dsa() {
  return &pki().dsaServer;
}
const tlstest::Identity* none() {
  return &noIdentity();
}

class Suites : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(Suites, HandshakeAndDataBothWays) {
  const SuiteCase& c = GetParam();
  // The client offers a single suite, so the handshake either picks that one or fails.
  Ctxs x(*c.id(), c.name);
  Pair p(x.c, x.s);
  ASSERT_TRUE(p.handshake()) << tlstest::firstErrorReason();
  EXPECT_STREQ(c.name, SSL_CIPHER_get_name(SSL_get_current_cipher(p.client)));
  EXPECT_EQ(SSL3_VERSION, p.client->version);
  EXPECT_EQ(SSL3_VERSION, p.server->version);
  EXPECT_TRUE(exchange(p.client, p.server, 20000));
  EXPECT_TRUE(exchange(p.server, p.client, 20000));
}

INSTANTIATE_TEST_SUITE_P(
    Sslv3, Suites,
    ::testing::Values(SuiteCase{"RC4-MD5", rsa}, SuiteCase{"RC4-SHA", rsa},
                      SuiteCase{"DES-CBC3-SHA", rsa}, SuiteCase{"DES-CBC-SHA", rsa},
                      SuiteCase{"AES128-SHA", rsa}, SuiteCase{"EDH-RSA-DES-CBC3-SHA", rsa},
                      SuiteCase{"DHE-RSA-AES256-SHA", rsa}, SuiteCase{"EDH-DSS-DES-CBC3-SHA", dsa},
                      SuiteCase{"ADH-DES-CBC3-SHA", none}, SuiteCase{"EXP-RC4-MD5", rsa},
                      SuiteCase{"EXP-RC2-CBC-MD5", rsa}, SuiteCase{"EXP-DES-CBC-SHA", rsa},
                      SuiteCase{"EXP-EDH-RSA-DES-CBC-SHA", rsa},
                      SuiteCase{"EXP1024-DES-CBC-SHA", rsa}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

TEST(Sslv3Sessions, ResumedAtTheSameVersion) {
  Ctxs x(pki().rsaServer, "EDH-RSA-DES-CBC3-SHA:RC4-SHA");
  SSL_SESSION* sess = nullptr;
  {
    Pair p(x.c, x.s);
    ASSERT_TRUE(p.handshake());
    // get1 takes a reference of its own, so the session outlives this pair. It is released at the
    // end of the test.
    sess = SSL_get1_session(p.client);
    EXPECT_EQ(SSL3_VERSION, sess->ssl_version);
  }
  {
    Pair p(x.c, x.s);
    // This must come before the handshake, because the session ID goes out in the ClientHello.
    SSL_set_session(p.client, sess);
    ASSERT_TRUE(p.handshake()) << tlstest::firstErrorReason();
    EXPECT_EQ(1, SSL_session_reused(p.client));
    EXPECT_EQ(1, SSL_session_reused(p.server));
    EXPECT_TRUE(exchange(p.client, p.server, 5000));
    EXPECT_TRUE(exchange(p.server, p.client, 5000));
  }
  SSL_SESSION_free(sess);
}

TEST(Sslv3ClientCertificates, NoCertificateAlertInsteadOfAnEmptyList) {
  {
    // Asked but not required: the client warns and the handshake goes on.
    Ctxs x(pki().rsaServer, "DES-CBC3-SHA");
    SSL_CTX_set_verify(x.s, SSL_VERIFY_PEER, nullptr);
    Wire w(x.c, x.s);
    ASSERT_TRUE(w.handshake()) << tlstest::firstErrorReason();
    EXPECT_EQ(SSL_AD_NO_CERTIFICATE, w.server->s3->peer_alert);
    EXPECT_EQ(nullptr, SSL_get_peer_certificate(w.server));
    bool alert = false, empty_list = false;
    for (const Record& r : records(w.c2s)) {
      // Later bodies are encrypted, and their bytes could match the patterns below by chance.
      if (r.type == SSL3_RT_CHANGE_CIPHER_SPEC) break;
      alert |= r.type == SSL3_RT_ALERT && r.body == Bytes{SSL3_AL_WARNING, SSL_AD_NO_CERTIFICATE};
      // An empty Certificate message is seven bytes: four of header and a three-byte list length
      // of zero. The test on size and type would catch a longer one too, and neither should
      // appear.
      empty_list |=
          r.type == SSL3_RT_HANDSHAKE && r.body.size() >= 7 && r.body[0] == SSL3_MT_CERTIFICATE;
    }
    EXPECT_TRUE(alert);
    EXPECT_FALSE(empty_list);
    EXPECT_TRUE(exchange(w.client, w.server, 100, &w));
  }
  {
    Ctxs x(pki().rsaServer, "DES-CBC3-SHA");
    // With a certificate required, the same client warning ends the handshake on the server's
    // side.
    SSL_CTX_set_verify(x.s, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    Pair p(x.c, x.s);
    EXPECT_FALSE(p.handshake());
    EXPECT_EQ("peer did not return a certificate", tlstest::firstErrorReason());
    SSL_do_handshake(p.client);  // reads the server's alert
    EXPECT_EQ(SSL_AD_HANDSHAKE_FAILURE, p.client->s3->peer_alert);
  }
}

// A connection that fell back to 3.0 stays there when it renegotiates,
// whichever side asks.
TEST(Sslv3Renegotiation, KeepsTheVersionTheConnectionRuns) {
  Ctxs x(pki().rsaServer, "EDH-RSA-DES-CBC3-SHA:RC4-SHA", SSLv23_client_method(),
         SSLv3_server_method());
  // Without this option the second handshake could resume the first session, while the test
  // expects a full one.
  SSL_CTX_set_options(x.c, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  Pair p(x.c, x.s);
  ASSERT_TRUE(p.handshake());
  ASSERT_EQ(SSL3_VERSION, p.client->version);
  char buf[8];
  // This only marks the connection. The next SSL_do_handshake sends the new ClientHello and
  // returns -1, because the server has not answered yet.
  ASSERT_EQ(1, SSL_renegotiate(p.client));
  EXPECT_EQ(-1, SSL_do_handshake(p.client));
  // The first hello offered TLS 1.0; the new one must offer the version the connection already
  // runs.
  EXPECT_EQ(SSL3_VERSION, p.client->client_version);
  // No application data is waiting, so the read returns -1, but on the way it takes in the
  // client's handshake message.
  EXPECT_EQ(-1, SSL_read(p.server, buf, sizeof buf));
  ASSERT_TRUE(p.handshake()) << tlstest::firstErrorReason();
  EXPECT_EQ(0, SSL_session_reused(p.client));
  EXPECT_TRUE(exchange(p.client, p.server, 2000));
  ASSERT_EQ(1, SSL_renegotiate(p.server));
  EXPECT_EQ(-1, SSL_read(p.client, buf, sizeof buf));
  EXPECT_EQ(-1, SSL_read(p.server, buf, sizeof buf));
  ASSERT_TRUE(p.handshake()) << tlstest::firstErrorReason();
  EXPECT_EQ(SSL3_VERSION, p.client->version);
  EXPECT_EQ(SSL3_VERSION, p.server->version);
  EXPECT_TRUE(exchange(p.server, p.client, 2000));
}

// --- version negotiation ------------------------------------------------------------

struct VersionCase {
  const char* what;
  const SSL_METHOD* (*client)();
  const SSL_METHOD* (*server)();
  int version;  // 0: refused
  int offered;  // the ClientHello's version
};

class Versions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(Versions, AgreeOnTheHighestCommonVersionOrRefuse) {
  const VersionCase& v = GetParam();
  Ctxs x(pki().rsaServer, "EDH-RSA-DES-CBC3-SHA:RC4-MD5", v.client(), v.server());
  Wire w(x.c, x.s);
  // The result is kept rather than asserted, because the refused cases go on to check how the
  // handshake failed.
  const bool ok = w.handshake();
  const auto cm = clearMessages(records(w.c2s));
  ASSERT_FALSE(cm.empty());
  EXPECT_EQ(v.offered, hs::loadU16be(&cm[0][4]));
  if (v.version == 0) {
    EXPECT_FALSE(ok);
    EXPECT_EQ("wrong ssl version", tlstest::firstErrorReason());
    // The failed handshake() returned before pumping, so the refusing side's alert is still in its
    // output BIO. This delivers it.
    w.pump();
    // Stepping both sides again shows that neither recovers from the refusal, and lets the side
    // still waiting read the alert.
    EXPECT_LE(SSL_do_handshake(w.client), 0);
    EXPECT_LE(SSL_do_handshake(w.server), 0);
    // A refusing TLS server says protocol_version; the client reads it.
    if (v.server == TLSv1_server_method) {
      EXPECT_EQ(SSL_AD_PROTOCOL_VERSION, w.client->s3->peer_alert);
    }
    return;
  }
  ASSERT_TRUE(ok) << tlstest::firstErrorReason();
  EXPECT_EQ(v.version, w.client->version);
  EXPECT_EQ(v.version, w.server->version);
  EXPECT_EQ(v.version, SSL_get_session(w.client)->ssl_version);
  // Only the server's records are checked, since the ClientHello goes out before any version has
  // been agreed.
  for (const Record& r : records(w.s2c)) EXPECT_EQ(v.version, r.version);
  EXPECT_TRUE(exchange(w.client, w.server, 3000, &w));
  EXPECT_TRUE(exchange(w.server, w.client, 3000, &w));
}

INSTANTIATE_TEST_SUITE_P(
    Negotiation, Versions,
    ::testing::Values(VersionCase{"AnyClientFallsBackToSsl3Server", SSLv23_client_method,
                                  SSLv3_server_method, SSL3_VERSION, TLS1_VERSION},
                      VersionCase{"AnyClientTlsServer", SSLv23_client_method, TLSv1_server_method,
                                  TLS1_VERSION, TLS1_VERSION},
                      VersionCase{"AnyClientAnyServer", SSLv23_client_method, SSLv23_server_method,
                                  TLS1_VERSION, TLS1_VERSION},
                      VersionCase{"Ssl3ClientAnyServer", SSLv3_client_method, SSLv23_server_method,
                                  SSL3_VERSION, SSL3_VERSION},
                      VersionCase{"TlsClientAnyServer", TLSv1_client_method, SSLv23_method,
                                  TLS1_VERSION, TLS1_VERSION},
                      VersionCase{"Ssl3ClientSsl3EitherMethod", SSLv3_method, SSLv3_method,
                                  SSL3_VERSION, SSL3_VERSION},
                      VersionCase{"TlsServerRefusesSsl3Client", SSLv3_client_method,
                                  TLSv1_server_method, 0, SSL3_VERSION},
                      VersionCase{"TlsClientRefusesSsl3Server", TLSv1_client_method,
                                  SSLv3_server_method, 0, TLS1_VERSION}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Negotiation, ResumptionKeepsTheSessionsVersion) {
  Ctxs x(pki().rsaServer, "RC4-SHA", SSLv23_client_method(), SSLv23_server_method());
  // A second client limited to SSL 3.0, on the same server context, produces a 3.0 session that
  // the negotiating client can then offer.
  SSL_CTX* ssl3c = tlstest::clientCtx("RC4-SHA", SSLv3_client_method());
  SSL_SESSION* sess = nullptr;
  {
    Pair p(ssl3c, x.s);
    ASSERT_TRUE(p.handshake());
    sess = SSL_get1_session(p.client);
    EXPECT_EQ(SSL3_VERSION, sess->ssl_version);
  }
  {
    // The SSL 3.0 client resumes its 3.0 session with the negotiating server.
    Pair p(ssl3c, x.s);
    SSL_set_session(p.client, sess);
    ASSERT_TRUE(p.handshake());
    EXPECT_EQ(1, SSL_session_reused(p.server));
    EXPECT_EQ(SSL3_VERSION, p.server->version);
  }
  {
    // Offered 3.1, the server answers 3.1 and will not resume a 3.0 session.
    Pair p(x.c, x.s);
    SSL_set_session(p.client, sess);
    ASSERT_TRUE(p.handshake()) << tlstest::firstErrorReason();
    EXPECT_EQ(0, SSL_session_reused(p.client));
    EXPECT_EQ(TLS1_VERSION, p.client->version);
    EXPECT_EQ(TLS1_VERSION, SSL_get_session(p.client)->ssl_version);
  }
  SSL_SESSION_free(sess);
  SSL_CTX_free(ssl3c);
}

// --- record rules ---------------------------------------------------------------------

struct PadCase {
  const char* what;
  // Content, 20 bytes of MAC, padding and the length byte must fill whole 8-byte blocks: "ping"
  // gives 4 + 20 + 7 + 1 = 32, and the 11-letter text with no padding gives 11 + 20 + 0 + 1 = 32.
  Bytes content;
  Bytes padding;      // the bytes before the length byte
  // With 8-byte blocks the largest valid value is 7. The case with 8 has the bytes to match, so it
  // is refused for its length alone.
  int pad_length;     // the length byte
  bool whole_blocks;  // false: cut the ciphertext short of a block
  int alert;          // 0: accepted
};

class Padding : public ::testing::TestWithParam<PadCase> {};

// Seals a record with the client's write state, padding as the case says.
TEST_P(Padding, OnlyThePadLengthIsChecked) {
  const PadCase& pc = GetParam();
  Ctxs x(pki().rsaServer, "DES-CBC3-SHA");
  Pair p(x.c, x.s);
  ASSERT_TRUE(p.handshake());
  // A reference to the live write state, so the record is sealed with the key, chaining value and
  // sequence number the server expects next.
  CipherState& cs = p.client->s3->wr;
  ASSERT_TRUE(cs.ssl3);
  ASSERT_EQ(8, cs.block_size);
  const Bytes mac = recordMac(cs.md, Bytes(cs.mac_secret.begin(), cs.mac_secret.end()), cs.seq,
                              SSL3_RT_APPLICATION_DATA, pc.content);
  Bytes body = cat({pc.content, mac, pc.padding, {static_cast<unsigned char>(pc.pad_length)}});
  ASSERT_EQ(0u, body.size() % 8);
  int n = 0;
  // Encrypting in place through the connection's own context also moves its CBC chaining value on,
  // as a normal write would.
  ASSERT_EQ(1, EVP_CipherUpdate(cs.ctx, body.data(), &n, body.data(), int(body.size())));
  // The engine's write path was bypassed, so the sequence number is advanced by hand to stay in
  // step with the server's count.
  ++cs.seq;
  // Dropping 3 of 32 bytes leaves 29, which is not a multiple of 8. The header is filled in
  // afterwards, so its length matches the shortened body and only the block rule is broken.
  if (!pc.whole_blocks) body.resize(body.size() - 3);
  Bytes rec = {SSL3_RT_APPLICATION_DATA, 3, 0, 0, 0};
  hs::storeU16be(&rec[3], static_cast<uint16_t>(body.size()));
  rec = cat({rec, body});
  BIO_write(p.c2s, rec.data(), int(rec.size()));
  std::string got(pc.content.size(), '\0');
  const int r = SSL_read(p.server, &got[0], int(got.size()));
  if (pc.alert == 0) {
    ASSERT_EQ(int(got.size()), r) << tlstest::firstErrorReason();
    EXPECT_EQ(Bytes(got.begin(), got.end()), pc.content);
    EXPECT_TRUE(exchange(p.server, p.client, 100));
    return;
  }
  EXPECT_LE(r, 0);
  unsigned char buf[16];
  // Nothing but the server's alert is waiting, so the read gives no data, but it records the alert
  // in peer_alert.
  EXPECT_LE(SSL_read(p.client, buf, sizeof buf), 0);
  EXPECT_EQ(pc.alert, p.client->s3->peer_alert);
}

INSTANTIATE_TEST_SUITE_P(
    Sslv3, Padding,
    ::testing::Values(
        PadCase{
            "AnyPaddingBytes", str("ping"), {0x00, 0xFF, 0x13, 0x77, 0x01, 0x02, 0x03}, 7, true, 0},
        PadCase{"NoPadding", str("abcdefghijk"), {}, 0, true, 0},
        PadCase{"PadAsLongAsABlock", str("bad"), Bytes(8, 8), 8, true, SSL_AD_BAD_RECORD_MAC},
        // TLS would say decryption_failed, which SSL 3.0 does not have.
        PadCase{"NotWholeBlocks", str("ping"), Bytes(7, 7), 7, false, SSL_AD_BAD_RECORD_MAC}),
    [](const auto& info) { return std::string(info.param.what); });

// --- bad input ------------------------------------------------------------------------

// Deterministic mutations of the server's flight (to a client that offered
// 3.1 and must take 3.0) and of the client's second flight (bare premaster,
// CertificateVerify, 36-byte Finished): every one fails cleanly.
TEST(Sslv3BadInput, MutatedFlightsNeverCrash) {
  // The suites differ in what the flights hold: plain RSA key exchange, signed ephemeral
  // Diffie-Hellman parameters, and a temporary export RSA key.
  for (const char* suite : {"RC4-MD5", "EDH-RSA-DES-CBC3-SHA", "EXP-DES-CBC-SHA"}) {
    Ctxs x(pki().rsaServer, suite, SSLv23_client_method(), SSLv3_server_method());
    X509_STORE_add_cert(SSL_CTX_get_cert_store(x.s), pki().caCert);
    // Asking for a certificate makes the client's second flight carry Certificate and
    // CertificateVerify, so those parsers meet damaged input too.
    SSL_CTX_set_verify(x.s, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_use_certificate(x.c, pki().rsaClient.cert);
    SSL_CTX_use_PrivateKey(x.c, pki().rsaClient.key);
    // The seed is fixed and starts over for each suite, so a failing round can be repeated
    // exactly.
    uint32_t seed = 4242;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    auto mutate = [&](BIO* b, int i) {
      const unsigned char* d = nullptr;
      const long n = BIO_get_mem_data(b, &d);
      // The pointer from BIO_get_mem_data refers to the BIO's own buffer, so the bytes are copied
      // out before the reset discards them.
      Bytes m(d, d + n);
      (void)BIO_reset(b);
      // One to three bytes are changed, depending on i. The | 1 keeps the mask from being zero, so
      // each XOR really alters its byte.
      for (int k = 0; k < 1 + i % 3; ++k)
        m[next() % m.size()] ^= static_cast<unsigned char>(next() | 1);
      // Every sixth round also cuts the flight short, possibly to nothing. The reader may then
      // just wait for more, which the checks below accept, as they only rule out a completed
      // handshake.
      if (i % 6 == 0) m.resize(next() % m.size());
      BIO_write(b, m.data(), static_cast<int>(m.size()));
    };
    for (int i = 0; i < 120; ++i) {
      // Each round gets a fresh pair, so damage from one mutation cannot carry over into the next.
      Pair p(x.c, x.s);
      SSL_do_handshake(p.client);
      SSL_do_handshake(p.server);
      if (i % 2 == 0) {
        mutate(p.s2c, i);
        EXPECT_NE(1, SSL_do_handshake(p.client));
      } else {
        SSL_do_handshake(p.client);  // second flight now waits in c2s
        mutate(p.c2s, i);
        EXPECT_NE(1, SSL_do_handshake(p.server));
      }
      ERR_clear_error();
    }
  }
}

}  // namespace
