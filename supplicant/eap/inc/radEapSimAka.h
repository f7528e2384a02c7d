// EAP-SIM (RFC 4186, type 18) and EAP-AKA (RFC 4187, type 23): the shared attribute codec, the
// key material of one conversation, and both peer methods.
//
// Subscriber calls of the client context carry pass-through words; for these methods they are:
//   GetSimString1..3 / GetAkaString1..3 (arg)     arg: uint32_t* result word
//   SimRunAlgorithm / AkaRunAlgorithm (a, b, c)   a: const dcfSecurePrimitiveArray* input,
//                                                 b: dcfSecurePrimitiveArray* output,
//                                                 c: uint32_t* result word
//   SimGetValue / AkaGetValue (a, b)              a: dcfSecurePrimitiveArray* state block,
//                                                 b: uint32_t* result word
//   SimStoreData / AkaStoreData (data)            data: const dcfSecurePrimitiveArray* block
#pragma once

#include <cstdint>
#include <functional>

#include "dcf/dcfPrimitiveArray.h"
#include "fipsrng/dcfFipsRngSha1.h"
#include "kestraneEapClient.h"
#include "strings/dcfDumbString.h"

// Where NONCE_MT and AT_IV bytes come from; the framework's generator unless a test injects
// published values.
typedef std::function<void(byte* out, uint32_t length)> radEapSimRandomSource;
void radEapSimDefaultRandom(byte* out, uint32_t length);

class radEapSimDefs {
 public:
  enum : uint8_t {
    EAP_TYPE_SIM = 18,
    EAP_TYPE_AKA = 23,
    // EAP-SIM subtypes.
    SIM_START = 10,
    SIM_CHALLENGE = 11,
    SIM_NOTIFICATION = 12,
    SIM_REAUTHENTICATION = 13,
    // EAP-AKA subtypes (Notification and Re-authentication as for SIM).
    AKA_CHALLENGE = 1,
    AKA_AUTHENTICATION_REJECT = 2,
    AKA_SYNCHRONIZATION_FAILURE = 4,
    AKA_IDENTITY = 5,
  };
  enum : uint8_t {
    AT_RAND = 1,
    AT_AUTN = 2,
    AT_RES = 3,
    AT_AUTS = 4,
    AT_PADDING = 6,
    AT_NONCE_MT = 7,
    AT_PERMANENT_ID_REQ = 10,
    AT_MAC = 11,
    AT_NOTIFICATION = 12,
    AT_ANY_ID_REQ = 13,
    AT_IDENTITY = 14,
    AT_VERSION_LIST = 15,
    AT_SELECTED_VERSION = 16,
    AT_FULLAUTH_ID_REQ = 17,
    AT_COUNTER = 19,
    AT_COUNTER_TOO_SMALL = 20,
    AT_NONCE_S = 21,
    AT_IV = 129,
    AT_ENCR_DATA = 130,
    AT_NEXT_PSEUDONYM = 132,
    AT_NEXT_REAUTH_ID = 133,
    // What a validator turns a consumed attribute into: skippable, so handlers pass over it.
    AT_CONSUMED = 255,
  };
  enum : uint32_t {
    kHeaderSize = 8,
    kMacSize = 16,
    kNonceSize = 16,
    kRandSize = 16,
    kIvSize = 16,
    kAutsSize = 14,
    kStateSize = 54,
    kMskSize = 64,
    kMaxAttributeLength = 1020,
  };
  // Attributes from 128 on may be passed over by a receiver that does not know them.
  static bool IsSkippable(uint8_t type) { return type >= 128; }
};

class radEapSimAkaCryptoBase;

// Walks the attributes of an area in place: {type, length in 4-byte units, 16-bit value, data}.
class radEapSimPayloadParser : public radEapSimDefs {
 public:
  radEapSimPayloadParser() : m_pArea(nullptr), m_nAreaLength(0), m_nPosition(0) {}
  virtual ~radEapSimPayloadParser() {}

  void SetArea(const byte* area, uint32_t length);
  bool AtEnd() const { return m_nPosition >= m_nAreaLength; }
  // Steps to the next attribute; false on a malformed one or one its validator refuses.
  bool Next();
  uint8_t GetType() const;
  uint16_t GetValue() const;
  const byte* GetData() const;
  uint32_t GetDataLength() const;
  // Offset of the current attribute's data inside the area.
  uint32_t GetDataOffset() const;

 protected:
  virtual bool Validate() { return true; }
  void Consume() { m_nType = AT_CONSUMED; }

  const byte* m_pArea;
  uint32_t m_nAreaLength;
  uint32_t m_nPosition;
  const byte* m_pAVP = nullptr;
  uint8_t m_nType = 0;
  uint32_t m_nLength = 0;
  uint16_t m_nValue = 0;
};

// Decrypted attributes (AT_ENCR_DATA's plaintext), walked in their own zeroing copy.
class radEapSimEncrDataParser : public radEapSimPayloadParser {
 public:
  // Sizes the copy and decrypts into it; the walk then covers exactly those bytes.
  void Decrypt(const byte* key, const byte* iv, const byte* data, uint32_t length);

 protected:
  bool Validate() override;

 private:
  dcfSecurePrimitiveArray m_plain;
};

class radEapAkaEncrDataParser : public radEapSimEncrDataParser {};

// A received EAP-SIM or EAP-AKA message; captures AT_IV and AT_ENCR_DATA as it walks.
class radEapSimParser : public radEapSimPayloadParser {
 public:
  bool Attach(const byte* message, uint32_t length);
  bool GetHeader(uint8_t* code, uint8_t* identifier, uint16_t* length, uint8_t* type,
                 uint8_t* subtype) const;
  const byte* GetMessage() const { return m_pMessageHeader; }
  uint32_t GetMessageLength() const;
  bool HasEncryptedData() const { return m_pIV != nullptr || m_pEncrData != nullptr; }
  bool OpenEncryptedData(radEapSimAkaCryptoBase& crypto, radEapSimEncrDataParser& parser) const;

 protected:
  bool Validate() override;

 private:
  const byte* m_pMessageHeader = nullptr;
  uint32_t m_nMessageLength = 0;
  const byte* m_pIV = nullptr;
  const byte* m_pEncrData = nullptr;
  uint32_t m_nEncrDataLength = 0;
};

// Builds a response message (or an inner list of attributes to encrypt).
class radEapSimMessage : public radEapSimDefs {
 public:
  radEapSimMessage() { m_data.Reserve(256 + 8); }

  void Begin(uint8_t code, uint8_t identifier, uint8_t type, uint8_t subtype);
  void AddAttribute(uint8_t type, uint16_t value, const byte* data, uint32_t length);
  void AddValue(uint8_t type, uint16_t value) { AddAttribute(type, value, nullptr, 0); }
  // AT_AUTS: no value word, the 14 bytes start at byte 2.
  void AddAuts(const byte* auts);
  void Finish();
  void FinishWithMac(radEapSimAkaCryptoBase& crypto, const byte* extra, uint32_t extraLength);
  // Pads the inner attributes to a multiple of 16, encrypts them under K_encr with a fresh IV
  // from the source, and appends AT_IV and AT_ENCR_DATA.
  void AddEncrypted(radEapSimMessage& inner, radEapSimAkaCryptoBase& crypto,
                    const radEapSimRandomSource& random);
  void Clear() { m_data.Clear(); }

  const byte* GetData() const { return m_data.GetData(); }
  uint32_t GetLength() const { return m_data.GetLength(); }

 private:
  void Grow(uint32_t more);
  dcfSecurePrimitiveArray m_data;
};

// The key material of one conversation.
class radEapSimAkaCryptoBase : public radEapSimDefs {
 public:
  radEapSimAkaCryptoBase();
  virtual ~radEapSimAkaCryptoBase();
  radEapSimAkaCryptoBase(const radEapSimAkaCryptoBase&) = delete;
  radEapSimAkaCryptoBase& operator=(const radEapSimAkaCryptoBase&) = delete;

  virtual void DeriveKeys() = 0;
  virtual void DeriveReauthKeys(uint16_t counter, const byte* nonceS);
  virtual void RunTestAlgorithm(const char* text) = 0;
  virtual void SetKeys(const byte* mk, const byte* kEncr, const byte* kAut);
  virtual void DropKeys() { m_bHasKeys = false; }
  // The first 16 bytes of HMAC-SHA1 under K_aut over the message with its AT_MAC data (at
  // macOffset) taken as zeros, followed by the extra data.
  virtual void ComputeMac(byte* out, const byte* message, uint32_t length, uint32_t macOffset,
                          const byte* extra, uint32_t extraLength);
  virtual const byte* GetMk() const { return m_aMK; }
  virtual const byte* GetKencr() const { return m_aKencr; }
  virtual const byte* GetKaut() const { return m_aKaut; }
  virtual bool HasKeys() const { return m_bHasKeys; }
  virtual void GetAlgorithmInput(dcfSecurePrimitiveArray& out) const = 0;
  virtual void SetAlgorithmOutput(const byte* data, uint32_t length, uint32_t kind) = 0;

  void SetIdentity(const char* text, uint32_t length);
  uint16_t GetCounter() const;
  void SetCounter(uint16_t value);
  void SaveState(dcfSecurePrimitiveArray& out) const;
  // The first 54 bytes of the block become counter, MK, K_encr and K_aut; a shorter block is
  // refused.
  bool LoadState(const dcfSecurePrimitiveArray& block);
  void DrawKeyBytes(byte* out, uint32_t n);

 protected:
  // K_encr and K_aut from the generator keyed with MK.
  void ExpandMasterKey();

  dcfFipsRngSha1 m_generator;
  dcfPrimitiveArray<byte> m_identity;
  byte m_aMK[20];
  byte m_aKencr[16];
  byte m_aKaut[16];
  byte m_aCounter[2];
  bool m_bHasKeys;
};

template <unsigned N>
class T_radEapSimCrypto : public radEapSimAkaCryptoBase {
 public:
  enum : uint32_t { kMaxRands = N, kNonceMtSize = 16 };
  T_radEapSimCrypto() : m_nRands(0), m_aSelectedVersion() {}
  ~T_radEapSimCrypto() override;

  void DeriveKeys() override;
  void RunTestAlgorithm(const char* text) override;
  void GetAlgorithmInput(dcfSecurePrimitiveArray& out) const override;
  void SetAlgorithmOutput(const byte* data, uint32_t length, uint32_t kind) override;

  void SetRandCount(uint32_t n) { m_nRands = n <= N ? n : N; }
  uint32_t GetRandCount() const { return m_nRands; }
  byte* GetRand(uint32_t i) { return m_aRand[i]; }
  byte* GetSres(uint32_t i) { return m_aSres[i]; }
  byte* GetKc(uint32_t i) { return m_aKc[i]; }
  void SetVersionList(const byte* list, uint32_t length) { m_versionList.Assign(list, length); }
  void SetSelectedVersion(uint16_t version);
  byte* GetNonceMt() { return m_aNonceMt; }

 private:
  uint32_t m_nRands;
  dcfPrimitiveArray<byte> m_versionList;
  byte m_aSelectedVersion[2];
  byte m_aNonceMt[16] = {};
  byte m_aRand[N][16] = {};
  byte m_aSres[N][4] = {};
  byte m_aKc[N][8] = {};
};

class radEapSimCrypto : public T_radEapSimCrypto<3> {};

class radEapAkaCrypto : public radEapSimAkaCryptoBase {
 public:
  ~radEapAkaCrypto() override;
  void DeriveKeys() override;
  void RunTestAlgorithm(const char* text) override;
  void GetAlgorithmInput(dcfSecurePrimitiveArray& out) const override;
  void SetAlgorithmOutput(const byte* data, uint32_t length, uint32_t kind) override;

  byte* GetRand() { return m_aRand; }
  byte* GetAutn() { return m_aAutn; }
  const byte* GetRes() const { return m_aRes; }
  const byte* GetAuts() const { return m_aAuts; }

 private:
  byte m_aRand[16] = {};
  byte m_aAutn[16] = {};
  byte m_aRes[8] = {};
  byte m_aCK[16] = {};
  byte m_aIK[16] = {};
  byte m_aFurther[8] = {};
  byte m_aAuts[14] = {};
};

// What the two methods share: the request walk, identity choice, re-authentication and
// notification. The EAP-SIM and EAP-AKA classes add their own Start/Identity and Challenge.
class kestraneEapClientSimAkaBase : public kestraneEapClientBase, public radEapSimDefs {
 public:
  kestraneEapClientSimAkaBase(kestraneClientAuthContext* credentials, uint32_t prefix,
                              radEapSimAkaCryptoBase& crypto);
  ~kestraneEapClientSimAkaBase() override;

  uint32_t Start() override { return 0; }
  bool GetSessionKeys(byte* buffer) override;
  uint32_t Process(const byte* packet, uint32_t length) override;
  uint32_t GetResponse(byte* buffer, uint32_t capacity, uint32_t* length) override;

  void SetRandomSource(radEapSimRandomSource source) { m_random = std::move(source); }
  const radEapSimRandomSource& GetRandomSource() const { return m_random; }

  // The result word the subscriber calls report (a GSM/USIM algorithm's verdict).
  enum : uint32_t { kAkaSyncFailure = 0x14001, kAkaReject = 0x14002 };

 protected:
  enum IdRequest : uint8_t { kNoIdRequest = 0, kPermanentId = 1, kFullAuthId = 2, kAnyId = 3 };

  virtual uint32_t OnRequest(uint8_t subtype, radEapSimParser& in) = 0;
  // The subscriber calls, the same for both methods up to the EAP type.
  virtual const char* GetString(uint32_t number, uint32_t* result) = 0;
  virtual void StoreString(uint32_t number, const char* text) = 0;
  virtual bool GetValue(dcfSecurePrimitiveArray& state, uint32_t* result) = 0;
  virtual void StoreData(const dcfSecurePrimitiveArray& state) = 0;

  // Chooses and adds AT_IDENTITY for a request kind; sets *reauth when the fast
  // re-authentication identity went out.
  uint32_t AnswerIdentity(IdRequest request, bool* reauth);
  // Walks an identity request attribute into *request; false on a second one.
  static bool TakeIdRequest(uint8_t type, IdRequest* request);
  // A received AT_MAC: its offset in the message; false on a second one or a wrong length.
  static bool TakeMac(const radEapSimParser& in, bool* have, uint32_t* offset);
  // A full authentication's keys are derived: AT_MAC verified (with the extra data), the
  // encrypted identities taken, the state stored, the MSK drawn.
  uint32_t AcceptChallenge(const radEapSimParser& in, uint32_t macOffset, const byte* extra,
                           uint32_t extraLength);
  // AT_MAC of a received message checked under the current keys.
  bool MacMatches(const radEapSimParser& in, uint32_t macOffset, const byte* extra,
                  uint32_t extraLength);
  // Decrypted AT_NEXT_PSEUDONYM / AT_NEXT_REAUTH_ID, checked; stored by the caller once the
  // whole encrypted part is good.
  static uint32_t TakeNextPseudonym(const radEapSimEncrDataParser& p, dcfDumbString* text);
  static uint32_t TakeNextReauthId(const radEapSimEncrDataParser& p, dcfDumbString* text);
  // The encrypted part of a challenge: the next pseudonym and re-authentication identity.
  uint32_t TakeChallengeIdentities(const radEapSimParser& in);
  uint32_t OnReauthentication(radEapSimParser& in);
  uint32_t OnNotification(radEapSimParser& in);
  void TakeMsk();
  void BeginResponse(uint8_t subtype) { m_response.Begin(2, m_identifier, m_eapType, subtype); }

  radEapSimAkaCryptoBase& m_crypto;
  radEapSimMessage m_response;
  uint8_t m_identifier;
  uint8_t m_eapType;
  bool m_bAnyIdAnswered;
  bool m_bFullAuthIdAnswered;
  bool m_bPermanentIdAnswered;
  dcfDumbString m_identity;
  dcfSecurePrimitiveArray m_msk;
  radEapSimRandomSource m_random;
};

class kestraneEapClientSim : public kestraneEapClientSimAkaBase {
 public:
  // The identity starts as the one the EAP session sent in its Response/Identity.
  kestraneEapClientSim(kestraneClientAuthContext* credentials, const char* eapIdentity);
  const char* GetName() override { return "EAP-SIM"; }
  radEapSimCrypto& GetCrypto() { return m_simCrypto; }

 protected:
  uint32_t OnRequest(uint8_t subtype, radEapSimParser& in) override;
  const char* GetString(uint32_t number, uint32_t* result) override;
  void StoreString(uint32_t number, const char* text) override;
  bool GetValue(dcfSecurePrimitiveArray& state, uint32_t* result) override;
  void StoreData(const dcfSecurePrimitiveArray& state) override;

 private:
  uint32_t OnStart(radEapSimParser& in);
  uint32_t OnChallenge(radEapSimParser& in);

  radEapSimCrypto m_simCrypto;
  uint16_t m_nSelectedVersion;
  uint32_t m_nMinRands;
  static const uint16_t kSupportedVersions[1];
};

class kestraneEapClientAka : public kestraneEapClientSimAkaBase {
 public:
  kestraneEapClientAka(kestraneClientAuthContext* credentials, const char* eapIdentity);
  const char* GetName() override { return "EAP-AKA"; }
  radEapAkaCrypto& GetCrypto() { return m_akaCrypto; }

 protected:
  uint32_t OnRequest(uint8_t subtype, radEapSimParser& in) override;
  const char* GetString(uint32_t number, uint32_t* result) override;
  void StoreString(uint32_t number, const char* text) override;
  bool GetValue(dcfSecurePrimitiveArray& state, uint32_t* result) override;
  void StoreData(const dcfSecurePrimitiveArray& state) override;

 private:
  uint32_t OnIdentity(radEapSimParser& in);
  uint32_t OnChallenge(radEapSimParser& in);

  radEapAkaCrypto m_akaCrypto;
};
