// Key pair and certificate request generation, checked with the openssl command.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bsafe/cryptoc.h"
#include "certenroll/certenroll.h"
#include "support/enroll_fixture.h"

using namespace enrolltest;

namespace {

constexpr char kCsr[] = "/flash0/sec/usr/misc/phone.csr";
constexpr char kPub[] = "/flash0/sec/usr/keys/phoneKey.pub";
constexpr char kPkcs8[] = "/flash0/sec/usr/keys/phoneKey.pvtPKCS8";
constexpr char kPkcs1[] = "/flash0/sec/usr/keys/phoneKey.pvtPKCS1";

class CsrTest : public EnrollTest {
 protected:
  // The stored key decrypted into a host file for openssl.
  std::string exportKey(const char* devicePath, const std::string& name) {
    std::string plain;
    EXPECT_TRUE(decryptStored(root, devicePath, plain)) << devicePath;
    root.writeFile("/out/" + name, plain);
    return host("/out/" + name);
  }
  std::string modulusOf(const std::vector<std::string>& args) {
    RunResult r = openssl(args);
    EXPECT_EQ(r.status, 0) << r.output;
    size_t at = r.output.find("Modulus=");
    if (at == std::string::npos) return "none:" + r.output;
    at += 8;
    return r.output.substr(at, r.output.find_first_not_of("0123456789ABCDEF", at) - at);
  }
};

TEST_F(CsrTest, RequestVerifiesAndCarriesSubjectExtensionsAndStoredKeys) {
  installExtensions();
  for (int bits : {1024, 2048}) {
    SCOPED_TRACE(bits);
    root.writeFile("/flash0/sec/usr/misc/CERT_INSTALL_PENDING", "x");
    ASSERT_EQ(generateCSR(csrData(bits)), 0);
    EXPECT_EQ(getCSRGenStatus(), 2);
    EXPECT_FALSE(root.exists("/flash0/sec/usr/misc/CERT_INSTALL_PENDING"));

    RunResult r = openssl({"req", "-in", host(kCsr), "-verify", "-text", "-noout"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("verify OK"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Subject: C = US, ST = IL, L = Springfield, O = Example Org, "
                            "OU = Voice, emailAddress = phone@example.com, CN = phone-1"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Public-Key: (" + std::to_string(bits) + " bit)"), std::string::npos);
    EXPECT_NE(r.output.find("Exponent: 65537"), std::string::npos);
    EXPECT_NE(r.output.find("sha1WithRSAEncryption"), std::string::npos);
    EXPECT_NE(r.output.find("X509v3 Key Usage: critical"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("TLS Web Client Authentication"), std::string::npos);
    // Every subject value is a PrintableString except the e-mail address, an IA5String.
    r = openssl({"asn1parse", "-in", host(kCsr)});
    ASSERT_EQ(r.status, 0) << r.output;
    size_t email = r.output.find(":phone@example.com");
    ASSERT_NE(email, std::string::npos) << r.output;
    size_t lineStart = r.output.rfind('\n', email);
    EXPECT_NE(r.output.substr(lineStart, email - lineStart).find("IA5STRING"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("PRINTABLESTRING   :Example Org"), std::string::npos) << r.output;

    // All three key files hold the request's key, in forms openssl reads.
    std::string csrModulus = modulusOf({"req", "-in", host(kCsr), "-noout", "-modulus"});
    std::string pub = exportKey(kPub, "pub.der");
    EXPECT_EQ(modulusOf({"rsa", "-pubin", "-inform", "DER", "-in", pub, "-noout", "-modulus"}),
              csrModulus);
    std::string pkcs8 = exportKey(kPkcs8, "pkcs8.der");
    r = openssl({"asn1parse", "-inform", "DER", "-in", pkcs8});
    EXPECT_NE(r.output.find("rsaEncryption"), std::string::npos) << r.output;
    EXPECT_EQ(modulusOf({"rsa", "-inform", "DER", "-in", pkcs8, "-noout", "-modulus"}), csrModulus);
    std::string pkcs1 = exportKey(kPkcs1, "pkcs1.der");
    r = openssl({"rsa", "-inform", "DER", "-in", pkcs1, "-check", "-noout"});
    EXPECT_NE(r.output.find("RSA key ok"), std::string::npos) << r.output;
    EXPECT_EQ(modulusOf({"rsa", "-inform", "DER", "-in", pkcs1, "-noout", "-modulus"}), csrModulus);
    // Owner-only key files.
    for (const char* p : {kPub, kPkcs8, kPkcs1}) {
      struct stat st;
      ASSERT_EQ(stat(host(p).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }
  }
}

TEST_F(CsrTest, RequestFileIsPemWithCrLfLinesOfAtMost64) {
  installExtensions();
  ASSERT_EQ(generateCSR(csrData(512)), 0);
  std::string text = root.readFile(kCsr);
  const std::string begin = "-----BEGIN CERTIFICATE REQUEST-----\r\n";
  const std::string end = "-----END CERTIFICATE REQUEST-----\r\n";
  ASSERT_EQ(text.compare(0, begin.size(), begin), 0);
  ASSERT_GE(text.size(), begin.size() + end.size());
  ASSERT_EQ(text.compare(text.size() - end.size(), end.size(), end), 0);
  std::string body = text.substr(begin.size(), text.size() - begin.size() - end.size());
  size_t at = 0, lines = 0;
  while (at < body.size()) {
    size_t crlf = body.find("\r\n", at);
    ASSERT_NE(crlf, std::string::npos);
    EXPECT_LE(crlf - at, 64u);
    EXPECT_EQ(body.find('\n', at), crlf + 1);
    at = crlf + 2;
    ++lines;
  }
  EXPECT_GT(lines, 1u);
  char* stored = nullptr;
  ASSERT_EQ(getUserCSRData(&stored), 0);
  EXPECT_EQ(std::string(stored), text);
  free(stored);
}

TEST_F(CsrTest, FieldsOfOneSpaceAreLeftOut) {
  installExtensions();
  ASSERT_EQ(generateCSR(csrData(512, "only-cn", " ", " ", " ", " ", " ", " ")), 0);
  RunResult r = openssl({"req", "-in", host(kCsr), "-noout", "-subject"});
  EXPECT_EQ(r.output, "subject=CN = only-cn\n");
}

TEST_F(CsrTest, FailuresReturnTheirStatusAndLeaveTheRightFiles) {
  // Without the extensions file: 0x746, the new keys are stored, no request.
  ASSERT_EQ(generateCSR(csrData(512)), 0x746);
  EXPECT_FALSE(root.exists(kCsr));
  EXPECT_TRUE(root.exists(kPkcs8));
  EXPECT_EQ(getCSRGenStatus(), 2);

  installExtensions();
  ASSERT_EQ(generateCSR(csrData(512)), 0);
  std::string keys[3] = {root.readFile(kPub), root.readFile(kPkcs8), root.readFile(kPkcs1)};
  // An unsupported key size fails in the key generation.
  EXPECT_EQ(generateCSR(csrData(4096)), -1);
  EXPECT_FALSE(root.exists(kCsr));
  // An empty organisation is refused by the name, before any key is made.
  root.writeFile(kCsr, "old");
  EXPECT_EQ(generateCSR(csrData(512, "phone-1", "")), 0x707);
  EXPECT_FALSE(root.exists(kCsr));  // a new generation deletes the previous request first
  EXPECT_EQ(root.readFile(kPub), keys[0]);
  EXPECT_EQ(root.readFile(kPkcs8), keys[1]);
  EXPECT_EQ(root.readFile(kPkcs1), keys[2]);
  // A character PrintableString does not have.
  EXPECT_EQ(generateCSR(csrData(512, "phone_1")), 0x707);
}

TEST_F(CsrTest, StatusReadsBusyWhileAnotherThreadGenerates) {
  installExtensions();
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    EXPECT_EQ(generateCSR(csrData(2048)), 0);
    finished = true;
  });
  bool sawBusy = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!finished && !sawBusy && std::chrono::steady_clock::now() < deadline)
    sawBusy = getCSRGenStatus() == 1;
  worker.join();
  EXPECT_TRUE(sawBusy);
  EXPECT_EQ(getCSRGenStatus(), 2);
}

TEST_F(CsrTest, SuccessfulGenerationAnswers71eFromTheInnerStep) {
  installExtensions();
  EXPECT_EQ(genPKCS10CSR(csrData(512)), 0x71e);
  EXPECT_TRUE(root.exists(kCsr));
}

TEST_F(CsrTest, PrivateKeyValuesArePositiveIntegers) {
  CsrAppContext app{};
  ASSERT_EQ(csr_app_init(&app), 0);
  B_KEY_OBJ pub = nullptr, priv = nullptr;
  ASSERT_EQ(csr_genKey(&app, 512, "/flash0/sec/usr/keys/test", &pub, &priv), 0);
  ITEM values[8];
  ASSERT_EQ(GetPvtKeyParams(priv, values), 0);
  for (ITEM& v : values) {
    ASSERT_GT(v.len, 0u);
    EXPECT_EQ(v.data[0] & 0x80, 0);
    EXPECT_FALSE(v.len > 1 && v.data[0] == 0 && !(v.data[1] & 0x80));  // minimal
    free(v.data);
  }
  ITEM ber{};
  EXPECT_EQ(getKeyBER(3, priv, &ber), 0x707);
  EXPECT_EQ(RSA_GetKeyBer(2, pub, &ber), -1);  // a public key has no private form
  EXPECT_EQ(saveKeyToFile(1, nullptr, "/x"), 1);
  cleanup_csr_app(app.ctx);
  EXPECT_TRUE(root.exists("/flash0/sec/usr/keys/test.pub"));
  // csr_genKey leaves the key objects to its caller.
  bsafe::B_DestroyKeyObject(&pub);
  bsafe::B_DestroyKeyObject(&priv);
}

}  // namespace
