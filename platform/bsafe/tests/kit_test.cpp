// The crypto kits' encodings and key forms, checked against libcrypto.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <vector>

#include "bsafe/certc.h"
#include "bsafe/cryptoc.h"

namespace {

std::vector<unsigned char> der(EVP_PKEY* k, bool priv) {
  unsigned char* p = nullptr;
  int n = 0;
  if (priv) {
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(k);
    n = i2d_PKCS8_PRIV_KEY_INFO(info, &p);
    PKCS8_PRIV_KEY_INFO_free(info);
  } else {
    n = i2d_PUBKEY(k, &p);
  }
  std::vector<unsigned char> v(p, p + n);
  OPENSSL_free(p);
  return v;
}

ITEM item(std::vector<unsigned char>& v) {
  return ITEM{v.data(), static_cast<unsigned int>(v.size())};
}

TEST(Kit, Base64LinesEndWithCrLf) {
  struct Case {
    unsigned int n;
    std::string tail;
    unsigned int length;
  } cases[] = {{0, "", 0},
               {1, "AA==\r\n", 6},
               {48, std::string(64, 'A') + "\r\n", 66},
               {49, "\r\nAA==\r\n", 66 + 6}};
  std::vector<unsigned char> zeros(49, 0);
  for (const Case& c : cases) {
    char out[200];
    unsigned int n = 0;
    ASSERT_EQ(bsafe::C_BinToBase64Lines(zeros.data(), c.n, out, sizeof out, &n), 0);
    ASSERT_EQ(n, c.length) << c.n;
    std::string text(out, n);
    EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail);
  }
  char small[10];
  unsigned int n = 0;
  EXPECT_EQ(bsafe::C_BinToBase64Lines(zeros.data(), 48, small, sizeof small, &n), BSAFE_E_ARGUMENT);
}

TEST(Kit, DerIntegersAndSequences) {
  ITEM a{}, b{}, seq{};
  unsigned char zero = 0;
  ASSERT_EQ(bsafe::C_DEREncodeInteger(&zero, 1, &a), 0);
  EXPECT_EQ(std::vector<unsigned char>(a.data, a.data + a.len),
            (std::vector<unsigned char>{0x02, 0x01, 0x00}));
  std::vector<unsigned char> big(200, 0x11);
  ASSERT_EQ(bsafe::C_DEREncodeInteger(big.data(), 200, &b), 0);
  EXPECT_EQ(std::vector<unsigned char>(b.data, b.data + 3),
            (std::vector<unsigned char>{0x02, 0x81, 200}));
  LIST_OBJ list = nullptr;
  ASSERT_EQ(bsafe::C_CreateListObject(&list), 0);
  ASSERT_EQ(bsafe::C_AddItemToList(list, &a, nullptr), 0);
  ASSERT_EQ(bsafe::C_AddItemToList(list, &b, nullptr), 0);
  ASSERT_EQ(bsafe::C_DEREncodeSequence(list, &seq), 0);
  EXPECT_EQ(std::vector<unsigned char>(seq.data, seq.data + 4),
            (std::vector<unsigned char>{0x30, 0x81, 206, 0x02}));
  // libcrypto reads it as a sequence of two integers.
  const unsigned char* p = seq.data;
  long len = 0;
  int tag = 0, cls = 0;
  ASN1_get_object(&p, &len, &tag, &cls, seq.len);
  EXPECT_EQ(tag, V_ASN1_SEQUENCE);
  EXPECT_EQ(len, 206);
  bsafe::C_DestroyListObject(&list);
  for (ITEM* i : {&a, &b, &seq}) bsafe::T_free(i->data);
}

TEST(Kit, KeyFormsAreCheckedWhole) {
  EVP_PKEY* rsa = EVP_RSA_gen(512);
  ASSERT_NE(rsa, nullptr);
  auto priv = der(rsa, true), pub = der(rsa, false);
  B_KEY_OBJ key = nullptr;
  ASSERT_EQ(bsafe::B_CreateKeyObject(&key), 0);
  ITEM i = item(priv);
  EXPECT_EQ(bsafe::B_SetKeyInfo(key, bsafe::KI_RSAPublicBER, &i), BSAFE_E_KEY_INFO);
  EXPECT_EQ(bsafe::B_SetKeyInfo(key, bsafe::KI_DSAPrivateBER, &i), BSAFE_E_KEY_INFO);
  ASSERT_EQ(bsafe::B_SetKeyInfo(key, bsafe::KI_PKCS_RSAPrivateBER, &i), 0);
  ITEM out{};
  ASSERT_EQ(bsafe::B_GetKeyInfo(key, bsafe::KI_RSAPublicBER, &out), 0);
  EXPECT_EQ(std::vector<unsigned char>(out.data, out.data + out.len), pub);
  bsafe::RsaPrivateValues values{};
  ASSERT_EQ(bsafe::B_GetKeyInfo(key, &values), 0);
  EXPECT_EQ(values.modulus.len, 64u);
  EXPECT_EQ(values.publicExponent.len, 3u);
  priv.push_back(0);  // one byte too many
  i = item(priv);
  EXPECT_EQ(bsafe::B_SetKeyInfo(key, bsafe::KI_PKCS_RSAPrivateBER, &i), BSAFE_E_KEY_INFO);
  i = item(pub);
  ASSERT_EQ(bsafe::B_SetKeyInfo(key, bsafe::KI_RSAPublicBER, &i), 0);
  EXPECT_EQ(bsafe::B_GetKeyInfo(key, bsafe::KI_PKCS_RSAPrivateBER, &out), BSAFE_E_KEY_INFO);

  // DSA keys load in their forms.
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
  EVP_PKEY* params = nullptr;
  ASSERT_EQ(EVP_PKEY_paramgen_init(pctx), 1);
  EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, 1024);
  ASSERT_EQ(EVP_PKEY_paramgen(pctx, &params), 1);
  EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new(params, nullptr);
  EVP_PKEY* dsa = nullptr;
  ASSERT_EQ(EVP_PKEY_keygen_init(kctx), 1);
  ASSERT_EQ(EVP_PKEY_keygen(kctx, &dsa), 1);
  auto dsaPriv = der(dsa, true), dsaPub = der(dsa, false);
  i = item(dsaPriv);
  EXPECT_EQ(bsafe::B_SetKeyInfo(key, bsafe::KI_PKCS_RSAPrivateBER, &i), BSAFE_E_KEY_INFO);
  EXPECT_EQ(bsafe::B_SetKeyInfo(key, bsafe::KI_DSAPrivateBER, &i), 0);
  EXPECT_EQ(bsafe::B_GetKeyInfo(key, bsafe::KI_DSAPrivateX957BER, &out), 0);
  std::vector<unsigned char> traditional(out.data, out.data + out.len);
  i = item(traditional);
  EXPECT_EQ(bsafe::B_SetKeyInfo(key, bsafe::KI_DSAPrivateX957BER, &i), 0);
  i = item(dsaPub);
  EXPECT_EQ(bsafe::B_SetKeyInfo(key, bsafe::KI_DSAPublicBER, &i), 0);
  EXPECT_EQ(bsafe::B_GetKeyInfo(key, bsafe::KI_RSAPublicBER, &out), BSAFE_E_KEY_INFO);
  bsafe::B_DestroyKeyObject(&key);
  EXPECT_EQ(key, nullptr);
  EVP_PKEY_free(dsa);
  EVP_PKEY_free(params);
  EVP_PKEY_CTX_free(kctx);
  EVP_PKEY_CTX_free(pctx);
  EVP_PKEY_free(rsa);
}

TEST(Kit, NameValuesMustFitTheirTag) {
  NAME_OBJ name = nullptr;
  ASSERT_EQ(bsafe::C_CreateNameObject(&name), 0);
  const unsigned char cn[] = {0x55, 0x04, 0x03};
  auto add = [&](int tag, const char* v) {
    return bsafe::C_AddNameAVA(name, cn, 3, tag, reinterpret_cast<const unsigned char*>(v),
                               static_cast<unsigned int>(strlen(v)));
  };
  EXPECT_EQ(add(19, "Good Name (1), Inc."), 0);
  EXPECT_EQ(add(19, ""), BSAFE_E_ARGUMENT);
  EXPECT_EQ(add(19, "a@b"), BSAFE_E_ARGUMENT);
  EXPECT_EQ(add(22, "a@b"), 0);
  EXPECT_EQ(add(22, "caf\xc3\xa9"), BSAFE_E_ARGUMENT);
  EXPECT_EQ(add(12, "utf8"), BSAFE_E_ARGUMENT);
  unsigned char* d = nullptr;
  unsigned int n = 0;
  ASSERT_EQ(bsafe::C_GetNameDER(name, &d, &n), 0);
  const unsigned char* p = d;
  X509_NAME* parsed = d2i_X509_NAME(nullptr, &p, n);
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(X509_NAME_entry_count(parsed), 2);
  EXPECT_EQ(X509_NAME_ENTRY_set(X509_NAME_get_entry(parsed, 1)), 1);  // each in its own RDN
  X509_NAME_free(parsed);
  bsafe::C_DestroyNameObject(&name);
}

}  // namespace
