// Distinguished names: text and DER in, one-line text and DER out, and the forgiving compare.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>

#include "../unix/KsCertName.h"
#include "support/cert_fixtures.h"

using namespace kscert_test;

namespace {

// Buffered output must be flushed first, or messages from the code under test could miss the
// capture. A CaptureStdout() has to come before this call, and the call ends that capture, so
// every later check starts a new one.
std::string Captured() {
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

class NameTest : public ::testing::Test {
 protected:
  dcfComPtr<IKsCertName> NewName() {
    dcfComPtr<IKsCertName> name;
    EXPECT_EQ(lib->CreateCertName(&name), S_OK);
    return name;
  }
  // Sets the text on a fresh name and checks the HRESULT. If the converted text is null, an empty
  // string goes in, so put_String never gets a null pointer from here.
  dcfComPtr<IKsCertName> FromText(const char* text, HRESULT expected = S_OK) {
    dcfComPtr<IKsCertName> name = NewName();
    pincUnicodeString t(text);
    EXPECT_EQ(name->put_String(t.Get() != nullptr ? t.Get() : u""), expected) << text;
    return name;
  }
  // Pass hr to see the result code; without it a failing get_String goes unnoticed here. The
  // returned text belongs to the caller and is released with pincFreeString after the copy.
  std::string String(const dcfComPtr<IKsCertName>& name, HRESULT* hr = nullptr) {
    pincChar* text = nullptr;
    HRESULT r = name->get_String(&text);
    if (hr != nullptr) *hr = r;
    std::string s = Narrow(text);
    pincFreeString(text);
    return s;
  }
  // Asks twice: a capacity of 0 yields the needed size, then a buffer of that size is filled. Use
  // it on a name that holds something, since an empty one reports size 0 and fails the second
  // call's S_OK check.
  std::vector<byte> Encoded(const dcfComPtr<IKsCertName>& name) {
    int32_t size = 0;
    byte probe[1];
    name->get_Encoded(probe, 0, &size);
    std::vector<byte> der(static_cast<size_t>(size));
    EXPECT_EQ(name->get_Encoded(der.data(), static_cast<uint32_t>(der.size()), &size), S_OK);
    return der;
  }
  // A name built entry by entry with chosen string types: {nid, type, value, set}.
  struct Entry {
    int nid;
    int type;
    // Raw content bytes for the string type, which may include zero bytes, as in BMP strings.
    std::string value;
    // As in OpenSSL: 0 starts a new relative name, -1 adds the entry to the set of the one before
    // it.
    int set;
  };
  // Builds the name in OpenSSL and passes it on as DER, because put_String offers no choice of
  // string type.
  dcfComPtr<IKsCertName> FromEntries(const std::vector<Entry>& entries) {
    X509_NAME* n = X509_NAME_new();
    for (const Entry& e : entries) {
      // The length is given explicitly because BMP values contain zero bytes. Location -1 appends,
      // so the entries keep the order of the list.
      X509_NAME_add_entry_by_NID(n, e.nid, e.type,
                                 reinterpret_cast<const unsigned char*>(e.value.data()),
                                 static_cast<int>(e.value.size()), -1, e.set);
    }
    int size = i2d_X509_NAME(n, nullptr);
    std::vector<byte> der(static_cast<size_t>(size));
    // i2d_X509_NAME moves the pointer it is given past the written bytes, so it gets a copy and
    // der.data() remains the start.
    unsigned char* p = der.data();
    i2d_X509_NAME(n, &p);
    X509_NAME_free(n);
    dcfComPtr<IKsCertName> name = NewName();
    EXPECT_EQ(name->put_Encoded(der.data(), size), S_OK);
    return name;
  }
  // Unequal names are a normal answer: the call still returns S_OK, with 0 in the result, and 3
  // stands for equal. The start value -1 is neither, so a result that was never written shows up.
  int32_t Compare(const dcfComPtr<IKsCertName>& a, const dcfComPtr<IKsCertName>& b) {
    int32_t result = -1;
    EXPECT_EQ(a->Compare(b.Get(), &result), S_OK);
    return result;
  }

  dcfComPtr<IKsCertLib> lib = NewLibrary();
};

// Components are split at ';' and stored in reverse, so "CN=alpha;O=Org" becomes O, then CN. Empty
// components are dropped and spaces before the attribute are skipped. The first '=' ends the
// attribute, so "CN=a=b" has the value "a=b", and spaces in the value stay. Short names, long
// names and dotted numbers all work as attributes.
TEST_F(NameTest, TextParsesLastComponentFirst) {
  struct {
    const char* text;
    const char* oneLine;
  } cases[] = {
      {"CN=alpha;O=Org;C=US", "/C=US/O=Org/CN=alpha"},
      {";;CN=alpha;;O=Org;", "/O=Org/CN=alpha"},
      {"  CN=a=b", "/CN=a=b"},
      {"CN=  spaced", "/CN=  spaced"},
      {"E=x@example.com", "/emailAddress=x@example.com"},
      {"emailAddress=x@example.com", "/emailAddress=x@example.com"},
      {"S=Bavaria;2.5.4.7=Town", "/L=Town/ST=Bavaria"},
      {"commonName=long", "/CN=long"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(String(FromText(c.text)), c.oneLine) << c.text;
  }
  // The DER of "CN=alpha;O=Org;C=US" lists the country first, as openssl writes it.
  std::vector<byte> der = Encoded(FromText("CN=alpha;O=Org;C=US"));
  const unsigned char* p = der.data();
  X509_NAME* n = d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(n, 0))), NID_countryName);
  X509_NAME_free(n);

  // Empty text is accepted by put_String, yet reading it back gives an empty string with S_FALSE
  // rather than S_OK.
  HRESULT hr = 0;
  EXPECT_EQ(String(FromText(""), &hr), "");
  EXPECT_EQ(hr, S_FALSE);
}

// One bad component discards the whole name, valid parts included, and also the name held before.
// Attributes match exactly: "CN " with its space and the lower-case "e" are both unknown, although
// "CN" and "E" work.
TEST_F(NameTest, BadTextLeavesNoName) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"CN =x", "Subject Attribute CN  has no known NID, skipped"},
      {"e=x@example.com", "Subject Attribute e has no known NID, skipped"},
      {"CN=x;bogus", "RDN contained no value after '='.  'CN=x;bogus' failed to parse."},
      {"NOSUCH=1;CN=x", "Subject Attribute NOSUCH has no known NID, skipped"},
  };
  for (const auto& c : cases) {
    // Starting from a valid name shows that the failed put_String drops it instead of keeping
    // "CN=before".
    dcfComPtr<IKsCertName> name = FromText("CN=before");
    pincUnicodeString t(c.text);
    testing::internal::CaptureStdout();
    EXPECT_EQ(name->put_String(t.Get()), S_FALSE) << c.text;
    EXPECT_NE(Captured().find(c.message), std::string::npos) << c.text;
    EXPECT_EQ(String(name), "NO X509_NAME");
  }
}

TEST_F(NameTest, DerRoundTripsACertificateSubject) {
  dcfComPtr<IKsCert> cert = LoadCert(lib, "server");
  int32_t size = 0;
  // With no buffer the call returns S_FALSE but still reports the size, which the second call then
  // uses.
  EXPECT_EQ(cert->get_FieldBlob(7, nullptr, 0, &size), S_FALSE);
  std::vector<byte> subject(static_cast<size_t>(size));
  ASSERT_EQ(cert->get_FieldBlob(7, subject.data(), static_cast<uint32_t>(size), &size), S_OK);
  dcfComPtr<IKsCertName> name = NewName();
  ASSERT_EQ(name->put_Encoded(subject.data(), size), S_OK);
  std::string expected = RunOpenssl(
      {"x509", "-in", FixturePath("server.pem"), "-noout", "-subject", "-nameopt", "compat"});
  // The openssl line starts with a label and '='. Cutting after the first '=' leaves the later
  // ones in the name alone, and the final newline goes too.
  expected = expected.substr(expected.find('=') + 1);
  expected.erase(expected.find_last_not_of('\n') + 1);
  EXPECT_EQ(String(name), expected);
  EXPECT_TRUE(Encoded(name) == subject);

  // The same name from text compares equal.
  EXPECT_EQ(Compare(name, FromText("CN=server.example;O=Test;C=US")), 3);
  // Matching the leading text components is not enough: without C the name has fewer entries and
  // the result is 0.
  EXPECT_EQ(Compare(name, FromText("CN=server.example;O=Test")), 0);

  // One byte short: 1 with the needed size; bytes that are no name keep the old one.
  std::vector<byte> shortBuffer(subject.size() - 1);
  EXPECT_EQ(name->get_Encoded(shortBuffer.data(), static_cast<uint32_t>(shortBuffer.size()), &size),
            S_FALSE);
  EXPECT_EQ(size, static_cast<int32_t>(subject.size()));
  byte junk[4] = {1, 2, 3, 4};
  testing::internal::CaptureStdout();
  EXPECT_EQ(name->put_Encoded(junk, sizeof(junk)), S_FALSE);
  EXPECT_EQ(name->put_Encoded(nullptr, 4), S_FALSE);
  std::string out = Captured();
  EXPECT_NE(out.find("d2i_X509 failed"), std::string::npos);
  EXPECT_NE(out.find("cannot copy into NULL buffer"), std::string::npos);
  // Failed DER leaves the earlier name in place, unlike failed text, which clears it.
  EXPECT_EQ(String(name), expected);

  dcfComPtr<IKsCertName> empty = NewName();
  testing::internal::CaptureStdout();
  EXPECT_EQ(empty->get_Encoded(shortBuffer.data(), 4, &size), S_FALSE);
  EXPECT_NE(Captured().find("failed to get the projected size of DER blob for cert name"),
            std::string::npos);
  // The size still held the subject's length from above, so 0 shows that the failing call resets
  // it.
  EXPECT_EQ(size, 0);
}

TEST_F(NameTest, CompareForgivesCaseSpacesAndStringTypes) {
  const int P = V_ASN1_PRINTABLESTRING, T = V_ASN1_T61STRING, I = V_ASN1_IA5STRING,
            U = V_ASN1_UTF8STRING, B = V_ASN1_BMPSTRING;
  // The length 6 is needed because the literal contains zero bytes. BMP strings use two bytes a
  // character, high byte first: 00 61, 00 62, 00 63 is "abc".
  const std::string bmpAbc("\0a\0b\0c", 6);
  // 01 00 is character 256, which does not fit in one T61 byte. The zero before 'b' is written \0
  // because \x00b would take the 'b' as a hex digit.
  const std::string bmpWide("\x01\x00\0b", 4);  // a character beyond 255
  struct {
    const char* what;
    std::vector<Entry> a;
    std::vector<Entry> b;
    // 3 for equal, 0 for different. Printable strings ignore case and extra spaces, so both sides
    // of the first row amount to "hello world". UTF-8 must match exactly. T61 matches BMP in
    // either direction, and IA5 matches T61 for e-mail, but printable against UTF-8 differs even
    // with the same bytes. Order and grouping count as well: set -1 puts O into the same set as
    // CN, which makes the names unequal.
    int32_t result;
  } cases[] = {
      {"printable case and inner spaces",
       {{NID_commonName, P, "Hello  World", 0}},
       {{NID_commonName, P, " hello world ", 0}},
       3},
      {"printable different",
       {{NID_commonName, P, "Hello", 0}},
       {{NID_commonName, P, "Hallo", 0}},
       0},
      {"utf8 is exact", {{NID_commonName, U, "Hello", 0}}, {{NID_commonName, U, "hello", 0}}, 0},
      {"t61 against bmp", {{NID_commonName, T, "abc", 0}}, {{NID_commonName, B, bmpAbc, 0}}, 3},
      {"bmp against t61", {{NID_commonName, B, bmpAbc, 0}}, {{NID_commonName, T, "abc", 0}}, 3},
      {"email ia5 against t61",
       {{NID_pkcs9_emailAddress, I, "A@Example.com", 0}},
       {{NID_pkcs9_emailAddress, T, "a@example.COM", 0}},
       3},
      {"email ia5 case",
       {{NID_pkcs9_emailAddress, I, "A@X", 0}},
       {{NID_pkcs9_emailAddress, I, "a@x", 0}},
       3},
      {"other types differ", {{NID_commonName, P, "abc", 0}}, {{NID_commonName, U, "abc", 0}}, 0},
      {"order differs",
       {{NID_commonName, U, "a", 0}, {NID_organizationName, U, "o", 0}},
       {{NID_organizationName, U, "o", 0}, {NID_commonName, U, "a", 0}},
       0},
      {"split into other sets",
       {{NID_commonName, U, "a", 0}, {NID_organizationName, U, "o", 0}},
       {{NID_commonName, U, "a", 0}, {NID_organizationName, U, "o", -1}},
       0},
      {"same entries",
       {{NID_commonName, U, "a", 0}, {NID_organizationName, U, "o", 0}},
       {{NID_commonName, U, "a", 0}, {NID_organizationName, U, "o", 0}},
       3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Compare(FromEntries(c.a), FromEntries(c.b)), c.result) << c.what;
  }
  testing::internal::CaptureStdout();
  // A BMP string that cannot be converted makes the names unequal and leaves a message; the call
  // itself still returns S_OK.
  EXPECT_EQ(Compare(FromEntries({{NID_commonName, T, "ab", 0}}),
                    FromEntries({{NID_commonName, B, bmpWide, 0}})),
            0);
  EXPECT_NE(Captured().find("error converting BMP to T61"), std::string::npos);

  dcfComPtr<IKsCertName> a = FromText("CN=a");
  int32_t result = 7;
  testing::internal::CaptureStdout();
  // A null name is an error with S_FALSE, though the result is still cleared from 7 to 0. A name
  // object with nothing in it, as compared below, gives S_OK and 0.
  EXPECT_EQ(a->Compare(nullptr, &result), S_FALSE);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Compare(a, NewName()), 0);
  std::string out = Captured();
  EXPECT_NE(out.find("ERROR: attempt to compare a NULL IKsCert to one from ksCert_O"),
            std::string::npos);
  EXPECT_NE(out.find("NULL cert names are not considered equal"), std::string::npos);
  EXPECT_EQ(a->Compare(a.Get(), nullptr), E_POINTER);
  // A made-up non-null value that is never dereferenced: finding null afterwards proves that the
  // call wrote the output.
  IUnknown* factory = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(a->get_Factory(&factory), S_FALSE);
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(a->get_String(nullptr), E_POINTER);
}

}  // namespace
