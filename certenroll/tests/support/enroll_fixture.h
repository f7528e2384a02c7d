// Shared by the enrolment library's tests: a device root with the library's directories, a
// system port that records reboots, the openssl command, and decryption of stored key files
// done independently with libcrypto.
#pragma once

#include <string>
#include <vector>

#include "certenroll/certenroll.h"
#include "hs/testing/temp_root.h"
#include "sysport/sysport.h"

namespace enrolltest {

// Random source of the real system unless failing is set; reboots are only recorded.
struct RecordingPort : hs::sysport::Port {
  std::vector<std::string> reboots;
  bool failing = false;
  int reboot(const std::string& argument) override;
  long readRandom(void* buffer, size_t n) override;
};

struct RunResult {
  int status = -1;     // exit status, -1 when it did not exit normally
  std::string output;  // standard output and standard error
};
// Runs a program by argument vector in a directory.
RunResult run(const std::vector<std::string>& argv, const std::string& dir = "");
RunResult openssl(const std::vector<std::string>& args, const std::string& dir = "");

CsrData csrData(int bits, const char* cn = "phone-1", const char* org = "Example Org",
                const char* unit = "Voice", const char* locality = "Springfield",
                const char* state = "IL", const char* country = "US",
                const char* email = "phone@example.com");

// The plain bytes of an EncryptedFile, decrypted with the system key of its device path by
// libcrypto alone; false when it does not decrypt or its lengths do not fit.
bool decryptStored(const hs::testing::TempRoot& root, const std::string& devicePath,
                   std::string& plain);

// A DER Extensions value: key usage (digital signature, key encipherment) and extended key
// usage (client authentication).
std::string phoneExtensions();

class EnrollTest : public hs::testing::RootTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the request extensions file.
  void installExtensions();
  // A CA made by openssl in <root>/ca: ca.pem, ca.der, ca.key.
  void makeCa(const std::string& name = "ca", const std::string& subject = "/CN=Test CA");
  // Signs a PEM request with a CA; the certificate as DER at hostOut.
  void signRequest(const std::string& csrHost, const std::string& ca, const std::string& hostOut);
  std::string host(const std::string& devicePath) const { return root.path(devicePath); }
  RecordingPort port;
};

}  // namespace enrolltest
