// The engine against the openssl command-line peer on loopback: our client
// against s_server, our server against s_client, for every suite the
// installed OpenSSL still speaks in TLS 1.0.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "hs/testing/temp_root.h"
#include "support/peer.h"
#include "support/tls_fixtures.h"

namespace {

using tlstest::Child;
using tlstest::pki;

// The shell exits with 0 only if it finds the command. A failure of system() itself also counts as
// not installed.
bool haveOpenssl() {
  return system("command -v openssl >/dev/null 2>&1") == 0;
}

// A macro because FAIL and GTEST_SKIP return from the function they stand in; inside a helper they
// would leave the helper and the test would run on. A missing command skips the test, except where
// CI is "true", so that a build server cannot silently lose this coverage.
#define REQUIRE_PEER()                                                  \
  do {                                                                  \
    if (!haveOpenssl()) {                                               \
      const char* ci = getenv("CI");                                    \
      if (ci && std::string(ci) == "true") FAIL() << "openssl missing"; \
      GTEST_SKIP() << "openssl command not installed";                  \
    }                                                                   \
  } while (0)

// Writes the shared test identities as PEM files, since the command-line peer can take them only
// by path. The files live in the TempRoot's directory, so the root has to outlive every peer that
// reads them.
struct Files {
  explicit Files(const hs::testing::TempRoot& root) : dir(root.dir()) {
    tlstest::writeFile(dir + "/ca.pem", tlstest::toPem(pki().caCert));
    tlstest::writeFile(dir + "/rsa.pem", tlstest::toPem(pki().rsaServer.cert));
    tlstest::writeFile(dir + "/rsakey.pem", tlstest::toPem(pki().rsaServer.key));
    tlstest::writeFile(dir + "/dsa.pem", tlstest::toPem(pki().dsaServer.cert));
    tlstest::writeFile(dir + "/dsakey.pem", tlstest::toPem(pki().dsaServer.key));
    tlstest::writeFile(dir + "/client.pem", tlstest::toPem(pki().rsaClient.cert));
    tlstest::writeFile(dir + "/clientkey.pem", tlstest::toPem(pki().rsaClient.key));
    // s_server gets its Diffie-Hellman group from this file for the DHE and ADH suites. Both the
    // BIO and the DH object are owned here and freed once written.
    BIO* b = BIO_new_file((dir + "/dh.pem").c_str(), "w");
    DH* dh = tlstest::modp1024();
    PEM_write_bio_DHparams(b, dh);
    DH_free(dh);
    BIO_free(b);
  }
  // Maps a bare name to its full path without checking that the file exists: sess.pem, for one, is
  // created later by s_client.
  std::string operator()(const char* name) const { return dir + "/" + name; }
  std::string dir;
};

enum class Auth { kRsa, kDsa, kAnon };

struct PeerCase {
  const char* suite;
  Auth auth;
};

// Both directions run this same table, which pairs two AES key sizes with each kind of key
// exchange and authentication.
const PeerCase kPeerSuites[] = {
    {"AES128-SHA", Auth::kRsa},         {"AES256-SHA", Auth::kRsa},
    {"DHE-RSA-AES128-SHA", Auth::kRsa}, {"DHE-RSA-AES256-SHA", Auth::kRsa},
    {"DHE-DSS-AES128-SHA", Auth::kDsa}, {"DHE-DSS-AES256-SHA", Auth::kDsa},
    {"ADH-AES128-SHA", Auth::kAnon},    {"ADH-AES256-SHA", Auth::kAnon},
};

std::string suiteName(const ::testing::TestParamInfo<PeerCase>& i) {
  std::string n = i.param.suite;
  std::replace(n.begin(), n.end(), '-', '_');
  return n;
}

// A line of a few KB and what s_server -rev answers to it.
std::string payload() {
  // Steps of 7 through 26 letters give a, h, o, v, c and so on, visiting each letter before
  // repeating. The text has no newline; callers append it, because both peers work line by line.
  std::string s;
  for (int i = 0; i < 3000; ++i) s += static_cast<char>('a' + (i * 7) % 26);
  return s;
}

// Collects at least n bytes, since a reply may arrive in several records. The last chunk is
// appended whole, so surplus bytes show up in the result, and a close or error returns a short
// string; either way the caller's comparison fails.
std::string readExactly(SSL* s, size_t n) {
  std::string got;
  char buf[4096];
  while (got.size() < n) {
    const int r = SSL_read(s, buf, sizeof buf);
    if (r <= 0) break;
    got.append(buf, r);
  }
  return got;
}

class ClientAgainstSServer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(ClientAgainstSServer, FullThenResumedHandshakeWithData) {
  REQUIRE_PEER();
  const PeerCase& c = GetParam();
  hs::testing::TempRoot root;
  Files f(root);
  const int port = tlstest::freePort();
  // With -rev the server sends back each line reversed, and -naccept 2 lets it exit by itself
  // after both rounds. Security level 0 is needed because newer OpenSSL releases refuse TLS 1.0
  // and 1024-bit groups at higher levels.
  std::vector<std::string> argv = {"openssl",
                                   "s_server",
                                   "-accept",
                                   "127.0.0.1:" + std::to_string(port),
                                   "-tls1",
                                   "-cipher",
                                   std::string(c.suite) + ":@SECLEVEL=0",
                                   "-dhparam",
                                   f("dh.pem"),
                                   "-rev",
                                   "-naccept",
                                   "2"};
  if (c.auth == Auth::kAnon) {
    argv.push_back("-nocert");
  } else {
    argv.insert(argv.end(), {"-cert", f(c.auth == Auth::kRsa ? "rsa.pem" : "dsa.pem"), "-key",
                             f(c.auth == Auth::kRsa ? "rsakey.pem" : "dsakey.pem")});
  }
  Child server(argv, "", true);
  SSL_CTX* ctx = tlstest::clientCtx(c.suite);
  SSL_SESSION* sess = nullptr;
  const std::string line = payload();
  // The server reverses the text but keeps the newline last: "abc\n" comes back as "cba\n". So the
  // line is reversed without its newline, which is added again when comparing.
  std::string reversed(line.rbegin(), line.rend());
  for (int round = 0; round < 2; ++round) {
    const int fd = tlstest::connectLoopback(port);
    ASSERT_GE(fd, 0);
    SSL* s = SSL_new(ctx);
    BIO* b = BIO_new_socket(fd, BIO_CLOSE);
    SSL_set_bio(s, b, b);  // one reference serves both directions
    // The session has to be set before SSL_connect, as it is offered in the ClientHello. In the
    // first round there is none yet, which forces a full handshake.
    if (sess) SSL_set_session(s, sess);
    ASSERT_EQ(1, SSL_connect(s)) << tlstest::firstErrorReason();
    EXPECT_STREQ(c.suite, SSL_CIPHER_get_name(SSL_get_current_cipher(s)));
    // Checks both ways: the first round must not be resumed and the second must be.
    EXPECT_EQ(round == 1, SSL_session_reused(s) == 1);
    const std::string msg = line + "\n";
    ASSERT_EQ(static_cast<int>(msg.size()), SSL_write(s, msg.data(), static_cast<int>(msg.size())));
    EXPECT_EQ(reversed + "\n", readExactly(s, msg.size()));
    // SSL_get1_session takes a reference of its own, so the session survives SSL_free and serves
    // the second round. It is released after the loop.
    if (!sess) sess = SSL_get1_session(s);
    SSL_shutdown(s);
    SSL_free(s);
  }
  SSL_SESSION_free(sess);
  SSL_CTX_free(ctx);
  const std::string out = server.finish();
  EXPECT_NE(std::string::npos, out.find("Protocol version: TLSv1")) << out;
}

INSTANTIATE_TEST_SUITE_P(Tls1, ClientAgainstSServer, ::testing::ValuesIn(kPeerSuites), suiteName);

TEST(ClientCertificates, RsaAndDsaClientCertificatesAreVerifiedByOpenssl) {
  REQUIRE_PEER();
  hs::testing::TempRoot root;
  Files f(root);
  // The server keeps its RSA certificate in both passes; only the type of the client's key, and so
  // of its CertificateVerify signature, changes.
  for (const tlstest::Identity* id : {&pki().rsaClient, &pki().dsaClient}) {
    const int port = tlstest::freePort();
    // Capital -Verify makes a client certificate mandatory, with a chain depth of 2. Without
    // -verify_return_error s_server would report a bad chain but carry on, and the handshake would
    // prove nothing.
    Child server({"openssl",
                  "s_server",
                  "-accept",
                  "127.0.0.1:" + std::to_string(port),
                  "-tls1",
                  "-cipher",
                  "DHE-RSA-AES128-SHA:@SECLEVEL=0",
                  "-dhparam",
                  f("dh.pem"),
                  "-cert",
                  f("rsa.pem"),
                  "-key",
                  f("rsakey.pem"),
                  "-Verify",
                  "2",
                  "-CAfile",
                  f("ca.pem"),
                  "-verify_return_error",
                  "-rev",
                  "-naccept",
                  "1"},
                 "", true);
    SSL_CTX* ctx = tlstest::clientCtx("DHE-RSA-AES128-SHA");
    SSL_CTX_use_certificate(ctx, id->cert);
    SSL_CTX_use_PrivateKey(ctx, id->key);
    const int fd = tlstest::connectLoopback(port);
    ASSERT_GE(fd, 0);
    SSL* s = SSL_new(ctx);
    BIO* b = BIO_new_socket(fd, BIO_CLOSE);
    SSL_set_bio(s, b, b);
    // In TLS 1.0 the server sends its Finished only after handling the client's certificate and
    // signature, so success here means that openssl accepted both.
    ASSERT_EQ(1, SSL_connect(s)) << tlstest::firstErrorReason();
    ASSERT_EQ(4, SSL_write(s, "abc\n", 4));
    EXPECT_EQ("cba\n", readExactly(s, 4));
    SSL_shutdown(s);
    SSL_free(s);
    SSL_CTX_free(ctx);
    const std::string out = server.finish();
    EXPECT_NE(std::string::npos, out.find("client.test")) << out;
  }
}

TEST(Renegotiation, RefusedByOpensslLeavesTheConnectionUsable) {
  REQUIRE_PEER();
  hs::testing::TempRoot root;
  Files f(root);
  const int port = tlstest::freePort();
  Child server({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-tls1",
                "-cipher", "AES128-SHA:@SECLEVEL=0", "-cert", f("rsa.pem"), "-key", f("rsakey.pem"),
                "-rev", "-naccept", "1"},
               "", true);
  SSL_CTX* ctx = tlstest::clientCtx("AES128-SHA");
  const int fd = tlstest::connectLoopback(port);
  ASSERT_GE(fd, 0);
  SSL* s = SSL_new(ctx);
  BIO* b = BIO_new_socket(fd, BIO_CLOSE);
  SSL_set_bio(s, b, b);
  ASSERT_EQ(1, SSL_connect(s));
  // Without the secure-renegotiation extension the server answers with a
  // no_renegotiation warning; the old keys stay in use.
  ASSERT_EQ(1, SSL_renegotiate(s));
  // SSL_renegotiate only schedules the handshake; this call sends the new ClientHello and meets
  // the refusal.
  EXPECT_EQ(-1, SSL_do_handshake(s));
  EXPECT_EQ("no renegotiation", tlstest::firstErrorReason());
  // The refusal stays queued in this thread, and a later failure would be reported with its reason
  // unless it is cleared.
  ERR_clear_error();
  ASSERT_EQ(4, SSL_write(s, "xyz\n", 4));
  EXPECT_EQ("zyx\n", readExactly(s, 4));
  SSL_shutdown(s);
  SSL_free(s);
  SSL_CTX_free(ctx);
  server.finish();
}

// --- our server against s_client -----------------------------------------------------

struct ServerRun {
  std::string received;
  int reused = 0;
  bool peer_cert = false;
  std::string error;
};

// Serves n connections: handshake, read one line, answer "ok:" + line.
void serve(SSL_CTX* ctx, int lfd, int n, std::vector<ServerRun>* runs) {
  for (int i = 0; i < n; ++i) {
    ServerRun run;
    const int fd = accept(lfd, nullptr, nullptr);
    // A listener that has been shut down ends the loop early, leaving fewer than n entries, which
    // the callers' size check notices.
    if (fd < 0) return;
    SSL* s = SSL_new(ctx);
    BIO* b = BIO_new_socket(fd, BIO_CLOSE);
    SSL_set_bio(s, b, b);
    if (SSL_accept(s) == 1) {
      char buf[4096];
      // The line may be split over several records, so reading goes on until its newline. If the
      // peer stops early, whatever has arrived is answered and recorded.
      while (run.received.find('\n') == std::string::npos) {
        const int r = SSL_read(s, buf, sizeof buf);
        if (r <= 0) break;
        run.received.append(buf, r);
      }
      const std::string answer = "ok:" + run.received;
      SSL_write(s, answer.data(), static_cast<int>(answer.size()));
      SSL_shutdown(s);
      run.reused = SSL_session_reused(s);
      // This returns a reference that must be freed, or null when the peer sent no certificate;
      // X509_free accepts null.
      X509* peer = SSL_get_peer_certificate(s);
      run.peer_cert = peer != nullptr;
      X509_free(peer);
    } else {
      // The queue is per thread, so the reason has to be copied out here, before the clearing
      // below; the test's thread could not read it.
      run.error = tlstest::firstErrorReason();
    }
    ERR_clear_error();
    SSL_free(s);
    // Failed handshakes are recorded too, so entry i belongs to connection i. Nothing locks the
    // vector: callers read it only after joining the thread.
    runs->push_back(run);
  }
}

class ServerAgainstSClient : public ::testing::TestWithParam<PeerCase> {};

TEST_P(ServerAgainstSClient, FullThenResumedHandshakeWithData) {
  REQUIRE_PEER();
  const PeerCase& c = GetParam();
  hs::testing::TempRoot root;
  Files f(root);
  const tlstest::Identity* id = c.auth == Auth::kRsa   ? &pki().rsaServer
                                : c.auth == Auth::kDsa ? &pki().dsaServer
                                                       : nullptr;
  static tlstest::Identity none;
  SSL_CTX* ctx = tlstest::serverCtx(id ? *id : none, "ALL:ADH");
  int port = 0;
  // The socket listens before any client starts, so an early connection waits in the backlog. The
  // call also fills in the port that the clients are given.
  const int lfd = tlstest::listenLoopback(&port);
  std::vector<ServerRun> runs;
  std::thread t(serve, ctx, lfd, 2, &runs);
  const std::string line = payload() + "\n";
  std::string outs[2];
  for (int round = 0; round < 2; ++round) {
    // Round 0 saves its session to sess.pem and round 1 offers it again. -ign_eof keeps s_client
    // running after its input ends, so that it still prints the answer, and -legacy_server_connect
    // lets it accept a server without secure renegotiation.
    std::vector<std::string> argv = {"openssl",
                                     "s_client",
                                     "-connect",
                                     "127.0.0.1:" + std::to_string(port),
                                     "-tls1",
                                     "-cipher",
                                     std::string(c.suite) + ":@SECLEVEL=0",
                                     "-CAfile",
                                     f("ca.pem"),
                                     "-verify_return_error",
                                     "-ign_eof",
                                     "-legacy_server_connect",
                                     round == 0 ? "-sess_out" : "-sess_in",
                                     f("sess.pem")};
    Child client(argv, line);
    // Waiting for the client here keeps the rounds in order: the second needs the session file
    // that the first one writes.
    outs[round] = client.finish();
  }
  shutdown(lfd, SHUT_RDWR);  // wakes the server if a client never came
  // The thread still uses the listener and the context, so it is joined before either is released.
  t.join();
  close(lfd);
  SSL_CTX_free(ctx);
  // Must stop the test on failure, because the checks below index both entries.
  ASSERT_EQ(2u, runs.size()) << outs[0] << outs[1];
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(line, runs[round].received) << runs[round].error << outs[round];
    EXPECT_NE(std::string::npos, outs[round].find("ok:" + line)) << outs[round];
    EXPECT_NE(std::string::npos, outs[round].find(std::string("Cipher is ") + c.suite))
        << outs[round];
  }
  // Resumption is checked from both ends: by our server's own flag and by the "Reused" line that
  // s_client prints.
  EXPECT_EQ(0, runs[0].reused);
  EXPECT_EQ(1, runs[1].reused);
  EXPECT_NE(std::string::npos, outs[1].find("Reused, ")) << outs[1];
}

INSTANTIATE_TEST_SUITE_P(Tls1, ServerAgainstSClient, ::testing::ValuesIn(kPeerSuites), suiteName);

TEST(ServerClientCertificates, RequiredCertificateFromSClient) {
  REQUIRE_PEER();
  hs::testing::TempRoot root;
  Files f(root);
  SSL_CTX* ctx = tlstest::serverCtx(pki().rsaServer, "ALL");
  // Three separate settings: the store holds the CA that client chains are verified against, the
  // verify flags request a certificate and refuse a client without one, and the client CA list
  // only supplies the names sent in the request.
  X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), pki().caCert);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  SSL_CTX_add_client_CA(ctx, pki().caCert);
  int port = 0;
  const int lfd = tlstest::listenLoopback(&port);
  std::vector<ServerRun> runs;
  std::thread t(serve, ctx, lfd, 2, &runs);
  const std::string base[] = {"openssl",
                              "s_client",
                              "-connect",
                              "127.0.0.1:" + std::to_string(port),
                              "-tls1",
                              "-cipher",
                              "AES128-SHA:@SECLEVEL=0",
                              "-CAfile",
                              f("ca.pem"),
                              "-ign_eof",
                              "-legacy_server_connect"};
  // The two runs differ only in the certificate options. The one with a certificate goes first, so
  // it is runs[0], and the bare one is runs[1].
  std::vector<std::string> with(std::begin(base), std::end(base));
  with.insert(with.end(), {"-cert", f("client.pem"), "-key", f("clientkey.pem")});
  const std::string out1 = Child(with, "hi\n").finish();
  const std::string out2 =
      Child(std::vector<std::string>(std::begin(base), std::end(base)), "hi\n").finish();
  shutdown(lfd, SHUT_RDWR);
  t.join();
  close(lfd);
  SSL_CTX_free(ctx);
  ASSERT_EQ(2u, runs.size()) << out1 << out2;
  EXPECT_TRUE(runs[0].peer_cert) << runs[0].error << out1;
  EXPECT_EQ("hi\n", runs[0].received);
  // The second client answers the request with no certificate, so SSL_accept fails and the reason
  // comes from the serving thread's error queue.
  EXPECT_EQ("peer did not return a certificate", runs[1].error) << out2;
}

}  // namespace
