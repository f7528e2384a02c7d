// libcertenroll.so as outside programs see it: its C names, nothing else, and lib5347.so
// needed by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "hs/testing/temp_root.h"
#include "support/enroll_fixture.h"

extern "C" int certenrollCApiSize(void);

namespace {

std::string libraryPath() {
  return hs::testing::binaryDir() + "/lib/libcertenroll.so";
}

TEST(CertenrollLibrary, ExportsItsCNamesOnly) {
  EXPECT_EQ(certenrollCApiSize(), 1);  // the header compiles as C
  void* lib = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : {"generateCSR",
                           "genPKCS10CSR",
                           "getCSRGenStatus",
                           "getUserCSRData",
                           "csr_app_init",
                           "cleanup_csr_app",
                           "csr_genKey",
                           "generateRSAkeyPair",
                           "saveKeyToFile",
                           "savePKCS1KeyToFile",
                           "GetPvtKeyParams",
                           "getKeyBER",
                           "RSA_GetKeyBer",
                           "initNameObj",
                           "createNameObject",
                           "CreatePkcs10Object",
                           "GetAttributesObject",
                           "RSA_SignPkcs10Obj",
                           "saveToFile",
                           "exit_Handler",
                           "g_csrGenStatus",
                           "ImportSignedCertificate",
                           "ImportCARootCertificate",
                           "ImportAuthSrvRootCertificate",
                           "getMaxAuthCACertId",
                           "loadAuthCACertList",
                           "getCertData",
                           "getCertDataByFileName",
                           "IsCertificateInstallationComplete",
                           "IsBERCert",
                           "CheckForCertFileFormat",
                           "VerifySignedCert",
                           "verifyCert",
                           "verifyCertWithPvtKey",
                           "DeleteUserCertificate",
                           "DeleteAuthSrvRootCertificate",
                           "DeleteAuthCACertById",
                           "ExportManufacturingCACert",
                           "ExportManufacturingRootCert",
                           "ExportKeyAndCertsToPKCS12",
                           "Convert_LSC_To_PKCS12",
                           "Convert_MIC_To_PKCS12",
                           "RSA_FormatPkcs12Password",
                           "csr_loadCert",
                           "csr_loadKey",
                           "GetCertAndPvtKey",
                           "AddCertsToListPrompt",
                           "CopyFile",
                           "EncryptData",
                           "DecryptData",
                           "WriteDataToEncryptFile",
                           "ReadDataFromEncryptFile",
                           "SaveEncryptKeyToFile",
                           "getEncryptKeyUsingPhrase",
                           "EncryptFile",
                           "DecryptFile",
                           "cryptSaveToFile",
                           "crptloadFile",
                           "getBERdataBufferFromFile",
                           "getBERdataFromFile",
                           "getdataFromFile",
                           "getBERdataFromEncryptFile",
                           "S_InitializeDefaultCSP",
                           "S_InitializeDefaultCSP2",
                           "GetChooser",
                           "GetRandomObject",
                           "UpdateRandom",
                           "RSA_InitRandomLinux",
                           "RSA_UpdateRandomLinux",
                           "A_SHARandomGenerateBytes"})
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  // The kits and helpers linked in stay inside.
  for (const char* name :
       {"_ZN5bsafe8T_mallocEm", "_ZN2hs11resolvePathESt17basic_string_viewIcSt11char_traitsIcEE",
        "fileLen"})
    EXPECT_EQ(dlsym(lib, name), nullptr) << name;
  dlclose(lib);

  enrolltest::RunResult r = enrolltest::run({"readelf", "-d", "-W", libraryPath()});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Shared library: [lib5347.so]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Shared library: [libcrypto.so.3]"), std::string::npos);
  EXPECT_EQ(r.output.find("libssl"), std::string::npos);
}

}  // namespace
