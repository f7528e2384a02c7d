// The stand-alone method object's callback records: offsets, handles for every pointer word,
// heap answers registered by the application, and the answers that are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "KsCertLib.h"
#include "hs/bytes.h"
#include "hs/testing/eap/supp_object.h"
#include "ksSuppEapMethod.h"
#include "ksSuppRecordLayout.h"

using hs::testing::eap::TestSuppObject;
namespace rec = ksLayout;
using Bytes = std::vector<uint8_t>;

namespace {

struct Seen {
  uint32_t length, code, issuer, reserved;
  Bytes bytes;
};

// The application: copies each record and answers through a handler.
struct App {
  std::vector<Seen> seen;
  std::function<void(uint8_t*)> answer;
  static int Callback(void* user, uint8_t* record) {
    App* app = static_cast<App*>(user);
    hs::ByteReader r(record, 16);
    Seen s{r.u32le(), r.u32le(), r.u32le(), r.u32le(), {}};
    s.bytes.assign(record, record + s.length);
    app->seen.push_back(s);
    if (app->answer) app->answer(record);
    return 0;
  }
};

void* heapText(const char* text) {
  void* p = malloc(strlen(text) + 1);
  memcpy(p, text, strlen(text) + 1);
  return p;
}
void putAnswer(uint8_t* record, uint32_t offset, void* block, uint32_t length) {
  hs::ByteWriter w(record, offset + 4);
  w.u32leAt(offset, KSSTK_RECORD_RegisterAnswer(block, length));
}
void putText(uint8_t* record, uint32_t offset, const char* text) {
  putAnswer(record, offset, heapText(text), static_cast<uint32_t>(strlen(text) + 1));
}
uint32_t wordAt(uint8_t* record, uint32_t offset) {
  return hs::loadU32le(record + offset);
}

struct Method {
  dcfComPtr<TestSuppObject> supplicant;
  dcfComPtr<kestraneSuppIdentity> identity;
  dcfComPtr<ksSuppEapMethod> method;
  App app;
  Method(uint32_t type, bool withCallback = true) {
    supplicant.Attach(new TestSuppObject());
    identity.Attach(new kestraneSuppIdentity());
    identity->SetUserName("user");
    method.Attach(new ksSuppEapMethod(supplicant.Get(), type));
    method->SetIdentity(identity.Get());
    if (withCallback) method->SetCallback(&App::Callback, &app);
  }
};

Bytes gtcRequest(const char* challenge) {
  Bytes p = {1, 9, 0, 0, 6};
  p.reserve(5 + strlen(challenge));
  p.insert(p.end(), challenge, challenge + strlen(challenge));
  p[3] = static_cast<uint8_t>(p.size());
  return p;
}

TEST(MethodRecords, LayoutTable) {
  // The offsets the application reads, pinned.
  EXPECT_EQ(rec::kMethodResultSize, 20u);
  EXPECT_EQ(rec::kPasswordSize, 20u);
  EXPECT_EQ(rec::kCredSize, 28u);
  EXPECT_EQ(rec::kTokenSize, 28u);
  EXPECT_EQ(rec::kChainSize, 24u);
  EXPECT_EQ(rec::kSignSize, 72u);
  EXPECT_EQ(rec::kSignHash, 20u);
  EXPECT_EQ(rec::kSignData, 40u);
  EXPECT_EQ(rec::kSignData2, 48u);
  EXPECT_EQ(rec::kSignError, 60u);
  EXPECT_EQ(rec::kSignAnswer, 64u);
}

TEST(MethodRecords, PasswordTokenAndNewPasswordRecords) {
  {
    SCOPED_TRACE("record 2 and record 1");
    Method m(4);
    m.app.answer = [](uint8_t* r) { putText(r, rec::kPasswordAnswer, "from-app"); };
    ASSERT_TRUE(m.method->Start());
    Bytes challenge = {1, 3, 0, 22, 4, 16};
    challenge.resize(22, 0x11);
    EXPECT_EQ(m.method->Process(challenge.data(), 22), 0u);
    ASSERT_EQ(m.app.seen.size(), 1u);
    EXPECT_EQ(m.app.seen[0].length, 20u);
    EXPECT_EQ(m.app.seen[0].code, 2u);
    EXPECT_EQ(m.app.seen[0].issuer, m.method->GetHandle());
    EXPECT_EQ(ksRecordFindObject(m.app.seen[0].issuer), static_cast<void*>(m.method.Get()));
    EXPECT_EQ(m.app.seen[0].reserved, 0u);
    uint8_t out[64];
    uint32_t n = 0;
    EXPECT_EQ(m.method->GetResponse(out, sizeof out, &n), 0u);
    EXPECT_EQ(n, 22u);
    m.method->ReportResult(0x08005000u);
    ASSERT_EQ(m.app.seen.size(), 2u);
    EXPECT_EQ(m.app.seen[1].code, 1u);
    EXPECT_EQ(hs::loadU32le(m.app.seen[1].bytes.data() + rec::kMethodResultStatus), 0x08005000u);
  }
  {
    SCOPED_TRACE("record 4 shows the challenge through a handle");
    Method m(6);
    std::string shown;
    m.app.answer = [&](uint8_t* r) {
      uint32_t length = 0;
      const char* text =
          static_cast<const char*>(KSSTK_RECORD_Lookup(wordAt(r, rec::kTokenChallenge), &length));
      ASSERT_NE(text, nullptr);
      shown.assign(text, length);
      putAnswer(r, rec::kTokenAnswer, heapText("4242xx"), 7);
      hs::ByteWriter w(r, rec::kTokenSize);
      w.u32leAt(rec::kTokenAnswerLength, 4);
    };
    ASSERT_TRUE(m.method->Start());
    Bytes req = gtcRequest("Token:");
    EXPECT_EQ(m.method->Process(req.data(), static_cast<uint32_t>(req.size())), 0u);
    EXPECT_EQ(shown, std::string("Token:\0", 7));
    uint8_t out[64];
    uint32_t n = 0;
    m.method->GetResponse(out, sizeof out, &n);
    EXPECT_EQ(Bytes(out, out + n), Bytes({2, 9, 0, 9, 6, '4', '2', '4', '2'}));
    // Outside the callback the loan is gone.
    EXPECT_EQ(
        KSSTK_RECORD_Lookup(wordAt(m.app.seen[0].bytes.data(), rec::kTokenChallenge), nullptr),
        nullptr);
  }
  {
    SCOPED_TRACE("an unknown answer word is no answer");
    Method m(6);
    m.app.answer = [](uint8_t* r) {
      hs::ByteWriter w(r, rec::kTokenSize);
      w.u32leAt(rec::kTokenAnswer, 0xDEAD);
      w.u32leAt(rec::kTokenAnswerLength, 4);
    };
    ASSERT_TRUE(m.method->Start());
    Bytes req = gtcRequest("?");
    EXPECT_EQ(m.method->Process(req.data(), static_cast<uint32_t>(req.size())), 0x09006000u);
  }
  {
    SCOPED_TRACE("no callback");
    Method m(6, false);
    ASSERT_TRUE(m.method->Start());
    Bytes req = gtcRequest("?");
    EXPECT_EQ(m.method->Process(req.data(), static_cast<uint32_t>(req.size())), 0x09006000u);
    void* block = heapText("x");
    EXPECT_EQ(KSSTK_RECORD_RegisterAnswer(block, 2), 0u);  // no record: the block stays ours
    free(block);
  }
  {
    SCOPED_TRACE("record 3 and the size rule");
    Method m(26);
    std::string message;
    m.app.answer = [&](uint8_t* r) {
      const char* text =
          static_cast<const char*>(KSSTK_RECORD_Lookup(wordAt(r, rec::kCredMessage), nullptr));
      message = text != nullptr ? text : "";
      putText(r, rec::kCredOld, "old");
      putText(r, rec::kCredNew, std::string(256, 'n').c_str());
    };
    char oldBuffer[257], newBuffer[257];
    EXPECT_FALSE(m.method->GetNewCredentials("expired", oldBuffer, 257, newBuffer, 256));
    EXPECT_EQ(message, "expired");
    EXPECT_TRUE(m.method->GetNewCredentials("expired", oldBuffer, 257, newBuffer, 257));
    EXPECT_STREQ(oldBuffer, "old");
  }
  {
    SCOPED_TRACE("a password of exactly the buffer size is refused");
    Method m(4);
    m.app.answer = [](uint8_t* r) { putText(r, rec::kPasswordAnswer, "12345678"); };
    char buffer[9];
    EXPECT_TRUE(m.method->GetPassword(buffer, 9));
    EXPECT_FALSE(m.method->GetPassword(buffer, 8));
  }
}

TEST(MethodRecords, ChainAndSignatureRecords) {
  Method m(26);
  const Bytes der1 = {0x30, 1, 2}, der2 = {0x30, 3};
  const KS_CERT_BLOB blobs[2] = {{der1.data(), 3}, {der2.data(), 2}};
  uint32_t count = 0;
  m.app.answer = [&](uint8_t* r) {
    if (wordAt(r, 4) != rec::kMethodServerChain) return;
    auto* list = static_cast<const kestraneSuppCertListBase*>(
        KSSTK_RECORD_Lookup(wordAt(r, rec::kChainList), nullptr));
    count = list != nullptr ? list->GetCount() : 99;
    hs::ByteWriter w(r, rec::kChainSize);
    w.u32leAt(rec::kChainVerdict, 6);
  };
  EXPECT_EQ(m.method->ValidateServerChain(blobs, 2), 6);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(m.app.seen.back().length, 24u);

  // Signature: identifiers 114 and 116 only.
  const byte hash[36] = {9}, certHash[20] = {1, 2, 3};
  byte sig[8];
  int length = -1;
  size_t before = m.app.seen.size();
  EXPECT_FALSE(
      m.method->SignWithCertificate(115, 0, certHash, hash, 36, nullptr, 0, sig, 8, &length));
  EXPECT_EQ(m.app.seen.size(), before);
  Bytes shownData;
  m.app.answer = [&](uint8_t* r) {
    uint32_t n = 0;
    const byte* data = static_cast<const byte*>(KSSTK_RECORD_Lookup(wordAt(r, rec::kSignData), &n));
    if (data != nullptr) shownData.assign(data, data + n);
    void* block = malloc(6);
    memcpy(block, "SIGNED", 6);
    putAnswer(r, rec::kSignAnswer, block, 6);
    hs::ByteWriter w(r, rec::kSignSize);
    w.u32leAt(rec::kSignAnswerLength, 6);
  };
  EXPECT_TRUE(
      m.method->SignWithCertificate(116, 0, certHash, hash, 20, nullptr, 0, sig, 8, &length));
  EXPECT_EQ(length, 6);
  EXPECT_EQ(memcmp(sig, "SIGNED", 6), 0);
  EXPECT_EQ(shownData, Bytes(hash, hash + 20));
  const Seen& s = m.app.seen.back();
  EXPECT_EQ(s.code, 6u);
  EXPECT_EQ(s.length, 72u);
  EXPECT_EQ(hs::loadU32le(s.bytes.data() + rec::kSignAlgorithm), 2u);
  EXPECT_EQ(Bytes(s.bytes.begin() + 20, s.bytes.begin() + 40), Bytes(certHash, certHash + 20));
  EXPECT_EQ(hs::loadU32le(s.bytes.data() + rec::kSignDataLength), 20u);
  // A signature longer than the capacity sets the error flag.
  EXPECT_FALSE(
      m.method->SignWithCertificate(114, 0, certHash, hash, 36, nullptr, 0, sig, 4, &length));
  EXPECT_EQ(length, 0);
}

// A certificate whose private-key transform answers a fixed signature.
class SigningCert : public IKsCert {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  HRESULT get_Hash(byte*, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT IsValidForUsage(int32_t, int16_t*) override { return E_NOTIMPL; }
  HRESULT ExportCert(int32_t, const char*, int32_t, byte*, uint32_t, int32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT ExportCertChain(int32_t, const char*, int32_t, byte*, uint32_t, int32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT ApplyTransform(int32_t, const byte*, int32_t, byte*, uint32_t, int32_t*,
                         int16_t*) override {
    return E_NOTIMPL;
  }
  HRESULT ApplyTransformEx(int32_t transform, const byte* data, int32_t length, byte* out,
                           uint32_t capacity, IKsCertSecurityProvider*, int32_t* outLength,
                           int16_t* done) override {
    transforms.push_back(transform);
    signed_.assign(data, data + length);
    if (capacity < 4) return E_FAIL;
    memcpy(out, "LIB!", 4);
    *outLength = 4;
    *done = KS_CERT_TRUE;
    return S_OK;
  }
  HRESULT get_HasPrivateKey(int16_t*) override { return E_NOTIMPL; }
  HRESULT get_Field(int32_t, pincChar**) override { return E_NOTIMPL; }
  HRESULT get_FieldNumber(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Reserved() override { return E_NOTIMPL; }
  HRESULT get_FieldBlob(int32_t, byte*, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT get_Store(IKsCertStore**) override { return E_NOTIMPL; }
  std::vector<int32_t> transforms;
  Bytes signed_;
};

// No application callback: the TLS signing request goes to the certificate library.
TEST(MethodRecords, SignatureWithoutCallbackComesFromTheCertificateLibrary) {
  Method m(13, false);
  SigningCert cert;
  dcfComPtr<kestraneCryptoIdentity> crypto;
  crypto.Attach(new kestraneCryptoIdentity());
  const byte thumb[20] = {0x11};
  crypto->SetThumbprint(thumb);
  crypto->SetCertificate(&cert);
  m.identity->SetCryptoIdentity(true, crypto.Get());
  const unsigned char hash[36] = {1, 2, 3};
  unsigned char sig[16];
  int length = 0;
  EXPECT_EQ(kestraneClientInfo::SignCallback(m.method.Get(), 114, 0, hash, 36, nullptr, 0, sig,
                                             sizeof sig, &length),
            0);
  ASSERT_EQ(length, 4);
  EXPECT_EQ(memcmp(sig, "LIB!", 4), 0);
  EXPECT_EQ(cert.transforms, std::vector<int32_t>({KS_CERT_TRANSFORM_RSA_SIGN}));
  EXPECT_EQ(cert.signed_, Bytes(hash, hash + 36));
  // An identifier the library does not sign with is still refused before it is asked.
  EXPECT_EQ(kestraneClientInfo::SignCallback(m.method.Get(), 115, 0, hash, 36, nullptr, 0, sig,
                                             sizeof sig, &length),
            -1);
  EXPECT_EQ(cert.transforms.size(), 1u);
  crypto->SetCertificate(nullptr);
}

TEST(MethodRecords, WithoutAMethod) {
  Method m(99);  // no method of that type in the factory: Start fails
  EXPECT_FALSE(m.method->Start());
  const Bytes p = {1, 1, 0, 6, 99, 0x20};
  EXPECT_EQ(m.method->Process(p.data(), 6), 0x2000u);
  EXPECT_EQ(m.method->GetResult(), 0x2000u);
  uint32_t n = 7;
  EXPECT_EQ(m.method->GetResponse(nullptr, 0, &n), 0x2000u);
  EXPECT_EQ(n, 0u);
  byte keys[64];
  EXPECT_FALSE(m.method->GetSessionKeys(keys));
  Method noChain(26, false);
  const KS_CERT_BLOB blob = {p.data(), 6};
  EXPECT_NE(noChain.method->ValidateServerChain(&blob, 1), 0);  // nobody approved it
}

}  // namespace
