// Texts taken from certificates with unusual names and extensions.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "../kslibInternal.h"

namespace {

struct Cert {
  X509* x = X509_new();
  ~Cert() { X509_free(x); }
  void addExtension(const char* oid, const std::vector<unsigned char>& value) {
    ASN1_OBJECT* obj = OBJ_txt2obj(oid, 1);
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(data, value.data(), static_cast<int>(value.size()));
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, obj, 0, data);
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(data);
    ASN1_OBJECT_free(obj);
  }
};

std::string text(int (*fn)(X509*, char*, uint32_t, uint32_t*), X509* x, int* rc = nullptr) {
  char buf[128] = {};
  uint32_t n = 99;
  const int r = fn(x, buf, sizeof buf, &n);
  if (rc != nullptr) *rc = r;
  return std::string(buf, n == 0 ? 0 : n - 1);
}

TEST(PeerCert, ZeroBytesInNamesAreDropped) {
  Cert c;
  X509_NAME* name = X509_get_subject_name(c.x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("a/b"),
                             3, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("ab\0cd"), 5, -1, 0);
  // OpenSSL escapes a slash inside a value; only the separators change.
  EXPECT_EQ(";O=a\\;b;CN=abcd", text(kslibCertSubject, c.x));
  EXPECT_EQ("", text(kslibCertIssuer, c.x));
}

TEST(PeerCert, SerialNumberInHex) {
  Cert c;
  ASN1_INTEGER_set(X509_get_serialNumber(c.x), 0x1F2E);
  EXPECT_EQ("1F2E", text(kslibCertSerial, c.x));
}

TEST(PeerCert, TemplateNameNeedsAShortBmpString) {
  struct Case {
    std::vector<unsigned char> value;
    std::string expected;
  };
  const Case cases[] = {
      {{0x1E, 0x06, 0, 'W', 0, 'e', 0, 'b'}, "Web"},
      {{0x0C, 0x03, 'W', 'e', 'b'}, ""},  // a UTF8String
      {{0x1E, 0x81, 0x02, 0, 'W'}, ""},   // long-form length
      {{0x1E, 0x08, 0, 'W'}, ""},         // claims more than it brings
  };
  for (const Case& k : cases) {
    Cert c;
    c.addExtension("1.3.6.1.4.1.311.20.2", k.value);
    int rc = -2;
    EXPECT_EQ(k.expected, text(kslibCertTemplateName, c.x, &rc));
    EXPECT_EQ(0, rc);
  }
  Cert none;
  EXPECT_EQ("", text(kslibCertTemplateName, none.x));
}

TEST(PeerCert, AltNamesThatDoNotDecodeGiveNothing) {
  Cert c;
  c.addExtension("2.5.29.17", {0x30, 0x05, 0x82, 0x09, 'x'});
  int rc = -2;
  EXPECT_EQ("", text(kslibCertDnsName, c.x, &rc));
  EXPECT_EQ(0, rc);
  EXPECT_EQ("", text(kslibCertUpn, c.x, &rc));
  EXPECT_EQ(0, rc);
}

}  // namespace
