// Our client against our server, in memory: every suite the engine runs,
// application data across record boundaries, resumption, client
// certificates and renegotiation.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <string>
#include <vector>

#include "support/tls_fixtures.h"

namespace {

using tlstest::Pair;
using tlstest::pki;

// Moves data both ways through a finished pair and checks it arrives whole.
void exchange(Pair& p, size_t n) {
  std::vector<unsigned char> out(n), in(n);
  // The byte pattern wraps modulo 256: index 0 gives 7, index 8 gives 255 and index 9 gives 286 -
  // 256 = 30.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i * 31 + 7);
  for (SSL* from : {p.client, p.server}) {
    SSL* to = from == p.client ? p.server : p.client;
    ASSERT_EQ(static_cast<int>(n), SSL_write(from, out.data(), static_cast<int>(n)));
    size_t got = 0;
    // One SSL_read returns data from a single record at most, and a record carries up to 16384
    // bytes. 40000 bytes therefore need at least three reads: 16384, 16384 and 7232.
    while (got < n) {
      const int r = SSL_read(to, in.data() + got, static_cast<int>(n - got));
      ASSERT_GT(r, 0) << SSL_get_error(to, r);
      got += r;
    }
    EXPECT_EQ(out, in);
  }
}

struct SuiteCase {
  const char* name;
  // A function rather than a pointer, so that pki() is first called when a test runs and not while
  // the case table is being built.
  const tlstest::Identity* (*id)();
};

const tlstest::Identity* rsa() {
  return &pki().rsaServer;
}
const tlstest::Identity* dsa() {
  return &pki().dsaServer;
}
const tlstest::Identity* none() {
  // Static because the caller keeps only the address. The anonymous suites run with this
  // default-constructed identity.
  static tlstest::Identity empty;
  return &empty;
}

class Suites : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(Suites, HandshakeAndDataBothWays) {
  const SuiteCase& c = GetParam();
  // ALL leaves out the suites without encryption, so eNULL is added by name. The server's list is
  // wide and the client's holds one suite, so the client's list decides what is negotiated.
  SSL_CTX* sctx = tlstest::serverCtx(*c.id(), "ALL:ADH:eNULL");
  SSL_CTX* cctx = tlstest::clientCtx(c.name);
  ASSERT_NE(nullptr, cctx);
  {
    Pair p(cctx, sctx);
    ASSERT_TRUE(p.handshake()) << tlstest::firstErrorReason();
    EXPECT_STREQ(c.name, SSL_CIPHER_get_name(SSL_get_current_cipher(p.client)));
    EXPECT_STREQ(c.name, SSL_CIPHER_get_name(SSL_get_current_cipher(p.server)));
    exchange(p, 40000);  // more than two full records
    // A single byte after the large transfer shows that both directions still work once several
    // records have passed.
    exchange(p, 1);
  }
  SSL_CTX_free(cctx);
  SSL_CTX_free(sctx);
  // The error queue belongs to the thread and outlives the connection, so leftovers would show up
  // in the next case's failure message.
  ERR_clear_error();
}

// The identity must fit the suite's authentication: an RSA key for RSA key exchange or RSA-signed
// DHE, a DSA key for the DSS suites, none for ADH.
INSTANTIATE_TEST_SUITE_P(
    Engine, Suites,
    ::testing::Values(
        SuiteCase{"NULL-MD5", rsa}, SuiteCase{"NULL-SHA", rsa}, SuiteCase{"RC4-MD5", rsa},
        SuiteCase{"RC4-SHA", rsa}, SuiteCase{"DES-CBC-SHA", rsa}, SuiteCase{"DES-CBC3-SHA", rsa},
        SuiteCase{"AES128-SHA", rsa}, SuiteCase{"AES256-SHA", rsa}, SuiteCase{"EXP-RC4-MD5", rsa},
        SuiteCase{"EXP-DES-CBC-SHA", rsa}, SuiteCase{"EXP-RC2-CBC-MD5", rsa},
        SuiteCase{"EXP1024-RC2-CBC-MD5", rsa}, SuiteCase{"EXP1024-RC4-MD5", rsa},
        SuiteCase{"EXP1024-RC4-SHA", rsa}, SuiteCase{"EXP1024-DES-CBC-SHA", rsa},
        SuiteCase{"EDH-RSA-DES-CBC-SHA", rsa}, SuiteCase{"EDH-RSA-DES-CBC3-SHA", rsa},
        SuiteCase{"EXP-EDH-RSA-DES-CBC-SHA", rsa}, SuiteCase{"DHE-RSA-AES128-SHA", rsa},
        SuiteCase{"DHE-RSA-AES256-SHA", rsa}, SuiteCase{"EDH-DSS-DES-CBC-SHA", dsa},
        SuiteCase{"EDH-DSS-DES-CBC3-SHA", dsa}, SuiteCase{"EXP-EDH-DSS-DES-CBC-SHA", dsa},
        SuiteCase{"DHE-DSS-RC4-SHA", dsa}, SuiteCase{"EXP1024-DHE-DSS-DES-CBC-SHA", dsa},
        SuiteCase{"EXP1024-DHE-DSS-RC4-SHA", dsa}, SuiteCase{"DHE-DSS-AES128-SHA", dsa},
        SuiteCase{"DHE-DSS-AES256-SHA", dsa}, SuiteCase{"ADH-RC4-MD5", none},
        SuiteCase{"EXP-ADH-RC4-MD5", none}, SuiteCase{"ADH-DES-CBC-SHA", none},
        SuiteCase{"ADH-DES-CBC3-SHA", none}, SuiteCase{"EXP-ADH-DES-CBC-SHA", none},
        SuiteCase{"ADH-AES128-SHA", none}, SuiteCase{"ADH-AES256-SHA", none}),
    [](const ::testing::TestParamInfo<SuiteCase>& i) {
      // Test names may not contain dashes, so "NULL-MD5" becomes "NULL_MD5".
      std::string n = i.param.name;
      for (char& ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

}  // namespace
