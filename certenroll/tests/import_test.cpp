// Certificate import into PKCS#12 (read back by openssl), authority roots, listings, deletions
// and the MIC and LSC conversions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "certenroll/certenroll.h"
#include "lib5347/fips.h"
#include "root_name.h"
#include "support/enroll_fixture.h"

using namespace enrolltest;

namespace {

constexpr char kSigned[] = "/flash0/sec/usr/misc/signed.cer";
constexpr char kCaDer[] = "/ca/ca.der";
constexpr char kPfx[] = "/flash0/sec/usr/keys/phoneKey.pfx";
constexpr char kUserKey[] = "/flash0/sec/usr/keys/phoneKey.pvtPKCS8";

std::string protectPassword() {
  char* p = nullptr;
  EXPECT_EQ(GetCertProtectPassword(&p), 0);
  std::string s = p ? p : "";
  free(p);
  return s;
}

class ImportTest : public EnrollTest {
 protected:
  // A signed user certificate for a fresh request.
  void enrol() {
    installExtensions();
    ASSERT_EQ(generateCSR(csrData(1024)), 0);
    makeCa();
    signRequest(host("/flash0/sec/usr/misc/phone.csr"), "ca", host(kSigned));
  }
  RunResult readPkcs12(const char* pfx) {
    return openssl(
        {"pkcs12", "-in", host(pfx), "-passin", "pass:" + protectPassword(), "-info", "-nodes"});
  }
  // A key pair made by openssl, its PKCS#8 DER stored encrypted at keyPath, and a certificate
  // for it from the test CA at certPath.
  void outsideKeyAndCert(const std::string& name, const char* keyPath, const char* certPath) {
    std::string dir = host("/ca");
    ASSERT_EQ(openssl({"req", "-newkey", "rsa:1024", "-nodes", "-keyout", name + ".key", "-out",
                       name + ".csr", "-subj", "/CN=" + name},
                      dir)
                  .status,
              0);
    ASSERT_EQ(openssl({"pkcs8", "-topk8", "-nocrypt", "-in", name + ".key", "-outform", "DER",
                       "-out", name + ".p8"},
                      dir)
                  .status,
              0);
    std::string p8 = root.readFile("/ca/" + name + ".p8");
    ASSERT_EQ(WriteDataToEncryptFile(reinterpret_cast<const unsigned char*>(p8.data()),
                                     static_cast<int>(p8.size()), keyPath),
              0);
    signRequest(dir + "/" + name + ".csr", "ca", host(certPath));
  }
};

TEST_F(ImportTest, SignedCertificateBecomesAPkcs12FileOpensslOpens) {
  enrol();
  EXPECT_EQ(IsCertificateInstallationComplete(), 0);
  EXPECT_EQ(VerifySignedCert(kSigned, kCaDer), 0);
  EXPECT_EQ(verifyCertWithPvtKey(kSigned, kUserKey), 0);
  ASSERT_EQ(ImportCARootCertificate(kCaDer), 0);
  EXPECT_TRUE(root.exists("/flash0/sec/usr/misc/root.cer"));
  root.writeFile("/flash0/sec/usr/misc/CERT_INSTALL_PENDING", "");

  ASSERT_EQ(ImportSignedCertificate(kSigned, kCaDer), 0);
  RunResult r = readPkcs12(kPfx);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("MAC: sha1, Iteration 2048"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"),
            std::string::npos);
  EXPECT_NE(r.output.find("PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC"),
            std::string::npos);
  EXPECT_NE(r.output.find("subject=C = US, ST = IL, L = Springfield, O = Example Org"),
            std::string::npos);
  EXPECT_NE(r.output.find("subject=CN = Test CA"), std::string::npos);
  EXPECT_NE(r.output.find("BEGIN PRIVATE KEY"), std::string::npos);
  r = openssl({"pkcs12", "-in", host(kPfx), "-passin", "pass:wrong", "-info", "-nodes"});
  EXPECT_NE(r.status, 0);
  struct stat st;
  ASSERT_EQ(stat(host(kPfx).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(root.readFile("/flash0/sec/usr/certs/phone.cer"), root.readFile(kSigned));
  EXPECT_EQ(root.readFile("/flash0/sec/usr/certs/root.cer"), root.readFile(kCaDer));
  for (const char* gone : {"/flash0/sec/usr/misc/CERT_INSTALL_PENDING",
                           "/flash0/sec/usr/misc/phone.csr", "/flash0/sec/usr/misc/root.cer"})
    EXPECT_FALSE(root.exists(gone)) << gone;
  EXPECT_EQ(IsCertificateInstallationComplete(), 1);

  CertDataInfo info{};
  ASSERT_EQ(getCertData(2, &info), 0);
  EXPECT_EQ(info.valid, 1);
  EXPECT_STREQ(info.subject,
               "/C=US/ST=IL/L=Springfield/O=Example Org/OU=Voice/emailAddress=phone@example.com/"
               "CN=phone-1");
  EXPECT_STREQ(info.issuer, "/CN=Test CA");
  EXPECT_EQ(info.notAfter - info.notBefore, 10u * 86400u);
  EXPECT_EQ(getCertData(6, &info), -1);
  EXPECT_EQ(getCertData(0, &info), -1);  // no MIC installed
  EXPECT_EQ(getCertData(2, nullptr), -1);

  ASSERT_EQ(DeleteUserCertificate(), 0);
  for (const char* gone :
       {"/flash0/sec/usr/certs/phone.cer", kPfx, "/flash0/sec/usr/certs/root.cer", kUserKey,
        "/flash0/sec/usr/keys/phoneKey.pvtPKCS1"})
    EXPECT_FALSE(root.exists(gone)) << gone;
  EXPECT_EQ(DeleteUserCertificate(), 0);
}

TEST_F(ImportTest, FailedExportKeepsThePendingEnrolment) {
  enrol();
  makeCa("other", "/CN=Other CA");
  // A certificate from another key than the handset's.
  outsideKeyAndCert("stranger", "/flash0/sec/misc/stranger.p8", "/flash0/sec/usr/misc/strange.cer");
  EXPECT_NE(ImportSignedCertificate("/flash0/sec/usr/misc/strange.cer", kCaDer), 0);
  EXPECT_FALSE(root.exists(kPfx));
  EXPECT_TRUE(root.exists("/flash0/sec/usr/misc/phone.csr"));
  EXPECT_NE(ImportSignedCertificate(kSigned, "/ca/missing.der"), 0);
  EXPECT_FALSE(root.exists("/flash0/sec/usr/certs/phone.cer"));
  EXPECT_EQ(VerifySignedCert(kSigned, "/other/ca.der"), 1);
  EXPECT_EQ(VerifySignedCert("/ca/ca.pem", kCaDer), 1);  // not DER
  EXPECT_EQ(verifyCertWithPvtKey("/none.cer", kUserKey), -1);
  EXPECT_EQ(verifyCertWithPvtKey(kSigned, "/none.p8"), -2);
  EXPECT_EQ(verifyCertWithPvtKey("/ca/ca.pem", kUserKey), -3);
  root.writeFile("/flash0/junk", "junk");
  ASSERT_EQ(SaveEncryptKeyToFile(reinterpret_cast<const unsigned char*>("junk"), 4, "/flash0/k"),
            0);
  EXPECT_EQ(verifyCertWithPvtKey(kSigned, "/flash0/k"), -4);
  EXPECT_EQ(ImportCARootCertificate("/ca/ca.pem"), -1);  // PEM is refused and not copied
  EXPECT_FALSE(root.exists("/flash0/sec/usr/misc/root.cer"));
  EXPECT_EQ(IsBERCert("/ca/ca.pem"), 0);
  EXPECT_EQ(IsBERCert(kCaDer), 1);
  EXPECT_EQ(CheckForCertFileFormat("/none"), -1);
  EXPECT_EQ(CheckForCertFileFormat("/flash0/junk"), -3);
  EXPECT_EQ(CheckForCertFileFormat(kCaDer), 0);
}

TEST_F(ImportTest, LscAndMicBecomePkcs12Files) {
  enrol();
  outsideKeyAndCert("lsc", "/flash0/sec/lsc0/phoneKey.pvtPKCS8", "/flash0/sec/lsc0/phone.crt");
  root.writeFile("/flash0/sec/lsc0/root.cer", root.readFile(kCaDer));
  EXPECT_EQ(verifyCertWithPvtKey(kSigned, "/flash0/sec/lsc0/phoneKey.pvtPKCS8"), -5);
  EXPECT_EQ(
      verifyCertWithPvtKey("/flash0/sec/lsc0/phone.crt", "/flash0/sec/lsc0/phoneKey.pvtPKCS8"), 0);

  ASSERT_EQ(Convert_LSC_To_PKCS12(0), 0);
  const char* lscPfx = "/flash0/sec/lsc0/keys/phoneKey.pfx";
  RunResult r = readPkcs12(lscPfx);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("subject=CN = lsc"), std::string::npos);
  std::string first = root.readFile(lscPfx);
  ASSERT_EQ(Convert_LSC_To_PKCS12(0), 0);
  EXPECT_EQ(root.readFile(lscPfx), first);  // kept
  ASSERT_EQ(Convert_LSC_To_PKCS12(1), 0);
  EXPECT_NE(root.readFile(lscPfx), first);  // rebuilt (new salts)
  EXPECT_EQ(readPkcs12(lscPfx).status, 0);

  outsideKeyAndCert("mic", "/flash1/tvqeCert/keys/phoneKey.pvtPKCS8",
                    "/flash0/sec/mic/certs/phone.cer");
  root.writeFile("/flash0/sec/mic/certs/mic_ca.cer", root.readFile(kCaDer));
  ASSERT_EQ(Convert_MIC_To_PKCS12(), 0);
  r = readPkcs12("/flash0/sec/mic/keys/phoneKey.pfx");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("subject=CN = mic"), std::string::npos);
  CertDataInfo info{};
  EXPECT_EQ(getCertData(0, &info), 0);
  EXPECT_STREQ(info.subject, "/CN=mic");
  EXPECT_EQ(getCertData(5, &info), 0);
  EXPECT_STREQ(info.subject, "/CN=Test CA");
}

TEST_F(ImportTest, NoLscMeansNothingToDo) {
  EXPECT_EQ(Convert_LSC_To_PKCS12(1), 0);
  EXPECT_FALSE(root.exists("/flash0/sec/lsc0/keys/phoneKey.pfx"));
}

TEST(AuthRootName, IdentifiersComeFromTheName) {
  struct Case {
    const char* name;
    long id;
  } cases[] = {{"authsrvroot.cer", 0},
               {"authsrvroot1.cer", 1},
               {"authsrvroot42.cer", 42},
               {"authsrvroot3.cer.bak", 3},
               {"authsrvroot.cer~", 0},
               {"authsrvroot7", -1},
               {"authsrvroot", -1},
               {"authsrvrootx.cer", -1},
               {"authsrvroot-1.cer", -1},
               {"root.cer", -1},
               {"authsrvroot1234567890.cer", -1},
               {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(certenroll::authRootIdFromName(c.name), c.id) << c.name;
}

TEST_F(ImportTest, AuthenticationServerRootsTakeTheNextIdUpToTen) {
  makeCa();
  std::string der = root.readFile(kCaDer);
  int count = -7;
  EXPECT_EQ(getMaxAuthCACertId(&count), -1);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(ImportAuthSrvRootCertificate(kCaDer), 0);
  EXPECT_EQ(root.readFile("/flash0/sec/misc/authsrvroot.cer"), der);
  root.writeFile("/flash0/sec/misc/authsrvroot1.cer", der);
  root.writeFile("/flash0/sec/misc/authsrvroot3.cer", der);
  ASSERT_EQ(ImportAuthSrvRootCertificate(kCaDer), 0);
  EXPECT_TRUE(root.exists("/flash0/sec/misc/authsrvroot4.cer"));
  EXPECT_EQ(ImportAuthSrvRootCertificate("/ca/ca.pem"), -2);
  EXPECT_EQ(getMaxAuthCACertId(&count), 4);
  EXPECT_EQ(count, 4);
  for (int id : {5, 6, 7, 8, 9, 10})
    root.writeFile("/flash0/sec/misc/authsrvroot" + std::to_string(id) + ".cer", der);
  EXPECT_EQ(ImportAuthSrvRootCertificate(kCaDer), -100);
  EXPECT_FALSE(root.exists("/flash0/sec/misc/authsrvroot11.cer"));

  root.writeFile("/flash0/sec/misc/authsrvroot12.cer", der);
  root.writeFile("/flash0/sec/misc/other.cer", der);
  CertDataInfo list[10];
  int n = -1;
  ASSERT_EQ(loadAuthCACertList(list, &n), 0);
  EXPECT_EQ(n, 10);  // eleven root files, ten listed
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(list[i].valid, 1);
    EXPECT_STREQ(list[i].subject, "/CN=Test CA");
    EXPECT_GE(list[i].id, 0);
  }

  ASSERT_EQ(DeleteAuthCACertById(3), 0);
  ASSERT_EQ(DeleteAuthCACertById(3), 0);
  EXPECT_FALSE(root.exists("/flash0/sec/misc/authsrvroot3.cer"));
  ASSERT_EQ(DeleteAuthSrvRootCertificate(), 0);
  EXPECT_FALSE(root.exists("/flash0/sec/misc/authsrvroot.cer"));
  // A root file that does not parse is skipped.
  for (int id : {1, 4, 5, 6, 7, 8, 9, 10}) ASSERT_EQ(DeleteAuthCACertById(id), 0);
  root.writeFile("/flash0/sec/misc/authsrvroot2.cer", "not a certificate");
  ASSERT_EQ(loadAuthCACertList(list, &n), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(list[0].id, 12);

  std::filesystem::remove_all(host("/flash0/sec/misc"));
  EXPECT_EQ(loadAuthCACertList(list, &n), -1);
  count = 5;
  EXPECT_EQ(getMaxAuthCACertId(&count), -1);
  EXPECT_EQ(count, 5);
}

TEST_F(ImportTest, CopyKeepsLeadingDashPathsAsPaths) {
  root.writeFile("/-src.cer", "payload");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(root.dir().c_str()), 0);
  int st = CopyFile("-src.cer", "/flash0/copy.cer");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(root.readFile("/flash0/copy.cer"), "payload");
  EXPECT_NE(CopyFile("/missing", "/flash0/copy2.cer"), 0);
}

TEST_F(ImportTest, ManufacturingCertificatesAreExportedByTheirWebPath) {
  char path[32] = "garbage";
  EXPECT_EQ(ExportManufacturingCACert(path), -1);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(ExportManufacturingRootCert(path), -1);
  root.writeFile("/htdocs/zorvaCA.cer", "x");
  root.writeFile("/htdocs/zorvaRoot.cer", "x");
  EXPECT_EQ(ExportManufacturingCACert(path), 0);
  EXPECT_STREQ(path, "/FS/zorvaCA.cer");
  EXPECT_EQ(ExportManufacturingRootCert(path), 0);
  EXPECT_STREQ(path, "/FS/zorvaRoot.cer");
}

TEST_F(ImportTest, Pkcs12PasswordForm) {
  ITEM item{};
  ASSERT_EQ(RSA_FormatPkcs12Password("Ab!", &item), 0);
  ASSERT_EQ(item.len, 8u);
  EXPECT_EQ(memcmp(item.data, "\0A\0b\0!\0\0", 8), 0);
  free(item.data);
}

}  // namespace
