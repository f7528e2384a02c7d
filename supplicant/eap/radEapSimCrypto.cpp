// Key material of EAP-SIM and EAP-AKA: master key, its expansion through the FIPS 186-2
// generator, AT_MAC, fast re-authentication keys and the stored state block.
#include <cstring>

#include "crypto/dcfHMAC.h"
#include "crypto/dcfSHA1.h"
#include "dcf/dcfAssert.h"
#include "dcf/dcfByteOrder.h"
#include "dcf/dcfSecureZero.h"
#include "hs/bytes.h"
#include "radEapSimAka.h"

radEapSimAkaCryptoBase::radEapSimAkaCryptoBase()
    : m_aMK(), m_aKencr(), m_aKaut(), m_aCounter(), m_bHasKeys(false) {
  m_generator.Reset();
}

radEapSimAkaCryptoBase::~radEapSimAkaCryptoBase() {
  dcfSecureZero(m_aMK, sizeof m_aMK);
  dcfSecureZero(m_aKencr, sizeof m_aKencr);
  dcfSecureZero(m_aKaut, sizeof m_aKaut);
}

void radEapSimAkaCryptoBase::SetIdentity(const char* text, uint32_t length) {
  m_identity.Assign(reinterpret_cast<const byte*>(text), length);
}

uint16_t radEapSimAkaCryptoBase::GetCounter() const {
  return dcfBigEndian16::Get(m_aCounter);
}

void radEapSimAkaCryptoBase::SetCounter(uint16_t value) {
  dcfBigEndian16::Set(m_aCounter, value);
}

void radEapSimAkaCryptoBase::SetKeys(const byte* mk, const byte* kEncr, const byte* kAut) {
  memcpy(m_aMK, mk, sizeof m_aMK);
  memcpy(m_aKencr, kEncr, sizeof m_aKencr);
  memcpy(m_aKaut, kAut, sizeof m_aKaut);
  m_bHasKeys = true;
}

void radEapSimAkaCryptoBase::ExpandMasterKey() {
  m_generator.Reset();
  m_generator.SetKey(m_aMK, sizeof m_aMK);
  m_generator.Generate(m_aKencr, sizeof m_aKencr);
  m_generator.Generate(m_aKaut, sizeof m_aKaut);
  m_bHasKeys = true;
}

void radEapSimAkaCryptoBase::DeriveReauthKeys(uint16_t counter, const byte* nonceS) {
  dcfAssert(m_bHasKeys);
  byte counterBytes[2];
  dcfBigEndian16::Set(counterBytes, counter);
  dcfSHA1 h;
  h.Init();
  h.Update(m_identity.GetData(), m_identity.GetLength());
  h.Update(counterBytes, 2);
  h.Update(nonceS, kNonceSize);
  h.Update(m_aMK, sizeof m_aMK);
  h.Final(m_aMK);  // XKEY' takes MK's place
  m_generator.Reset();
  m_generator.SetKey(m_aMK, sizeof m_aMK);
}

void radEapSimAkaCryptoBase::ComputeMac(byte* out, const byte* message, uint32_t length,
                                        uint32_t macOffset, const byte* extra,
                                        uint32_t extraLength) {
  dcfAssert(m_bHasKeys);
  const uint32_t nMacOffset = macOffset, nEapMessageSize = length;
  dcfAssert(nEapMessageSize >= kMacSize);
  dcfAssert(nMacOffset <= (nEapMessageSize - 16));
  const byte zeros[kMacSize] = {};
  dcfHMACSHA1 hmac;
  hmac.SetKey(m_aKaut, sizeof m_aKaut);
  hmac.Init();
  hmac.Update(message, macOffset);
  hmac.Update(zeros, kMacSize);
  hmac.Update(message + macOffset + kMacSize, length - macOffset - kMacSize);
  if (extraLength != 0) hmac.Update(extra, extraLength);
  byte full[dcfHMACSHA1::kDigestSize];
  hmac.Final(full);
  memcpy(out, full, kMacSize);
  dcfSecureZero(full, sizeof full);
}

void radEapSimAkaCryptoBase::SaveState(dcfSecurePrimitiveArray& out) const {
  out.SetLength(kStateSize);
  hs::ByteWriter w(out.GetData(), kStateSize);
  w.bytes(m_aCounter, 2);
  w.bytes(m_aMK, sizeof m_aMK);
  w.bytes(m_aKencr, sizeof m_aKencr);
  w.bytes(m_aKaut, sizeof m_aKaut);
  dcfAssert(w.ok() && w.pos() == kStateSize);
}

bool radEapSimAkaCryptoBase::LoadState(const dcfSecurePrimitiveArray& block) {
  if (block.GetLength() < kStateSize) return false;
  hs::ByteReader r(block.GetData(), kStateSize);
  r.bytes(m_aCounter, 2);
  r.bytes(m_aMK, sizeof m_aMK);
  r.bytes(m_aKencr, sizeof m_aKencr);
  r.bytes(m_aKaut, sizeof m_aKaut);
  m_bHasKeys = r.ok();
  return m_bHasKeys;
}

void radEapSimAkaCryptoBase::DrawKeyBytes(byte* out, uint32_t n) {
  dcfAssert(m_bHasKeys);
  m_generator.Generate(out, n);
}

template <unsigned N>
T_radEapSimCrypto<N>::~T_radEapSimCrypto() {
  dcfSecureZero(m_aSres, sizeof m_aSres);
  dcfSecureZero(m_aKc, sizeof m_aKc);
}

template <unsigned N>
void T_radEapSimCrypto<N>::SetSelectedVersion(uint16_t version) {
  dcfBigEndian16::Set(m_aSelectedVersion, version);
}

template <unsigned N>
void T_radEapSimCrypto<N>::DeriveKeys() {
  dcfSHA1 h;
  h.Init();
  h.Update(m_identity.GetData(), m_identity.GetLength());
  for (uint32_t i = 0; i < m_nRands; ++i) h.Update(m_aKc[i], 8);
  h.Update(m_aNonceMt, sizeof m_aNonceMt);
  h.Update(m_versionList.GetData(), m_versionList.GetLength());
  h.Update(m_aSelectedVersion, 2);
  h.Final(m_aMK);
  ExpandMasterKey();
}

template <unsigned N>
void T_radEapSimCrypto<N>::RunTestAlgorithm(const char* text) {
  const size_t length = text != nullptr ? strlen(text) : 0;
  for (uint32_t i = 0; i < m_nRands; ++i) {
    byte d[20];
    dcfSHA1 h;
    h.Init();
    h.Update(m_aRand[i], 16);
    h.Update(text, length);
    h.Final(d);
    memcpy(m_aSres[i], d, 4);
    memcpy(m_aKc[i], d + 4, 8);
    dcfSecureZero(d, sizeof d);
  }
}

template <unsigned N>
void T_radEapSimCrypto<N>::GetAlgorithmInput(dcfSecurePrimitiveArray& out) const {
  out.Clear();
  for (uint32_t i = 0; i < m_nRands; ++i) out.Append(m_aRand[i], 16);
}

template <unsigned N>
void T_radEapSimCrypto<N>::SetAlgorithmOutput(const byte* data, uint32_t length, uint32_t kind) {
  if (kind != 1 || data == nullptr || length != 12 * m_nRands) return;
  for (uint32_t i = 0; i < m_nRands; ++i) {
    memcpy(m_aSres[i], data + 12 * i, 4);
    memcpy(m_aKc[i], data + 12 * i + 4, 8);
  }
}

template class T_radEapSimCrypto<3>;

radEapAkaCrypto::~radEapAkaCrypto() {
  dcfSecureZero(m_aRes, sizeof m_aRes);
  dcfSecureZero(m_aCK, sizeof m_aCK);
  dcfSecureZero(m_aIK, sizeof m_aIK);
  dcfSecureZero(m_aFurther, sizeof m_aFurther);
  dcfSecureZero(m_aAuts, sizeof m_aAuts);
}

void radEapAkaCrypto::DeriveKeys() {
  dcfSHA1 h;
  h.Init();
  h.Update(m_identity.GetData(), m_identity.GetLength());
  h.Update(m_aIK, sizeof m_aIK);
  h.Update(m_aCK, sizeof m_aCK);
  h.Final(m_aMK);
  ExpandMasterKey();
}

void radEapAkaCrypto::RunTestAlgorithm(const char* text) {
  const size_t length = text != nullptr ? strlen(text) : 0;
  byte d[60];
  for (int i = 0; i < 3; ++i) {
    dcfSHA1 h;
    h.Init();
    h.Update(m_aRand, sizeof m_aRand);
    h.Update(m_aAutn, sizeof m_aAutn);
    h.Update(text, length);
    h.Final(d + 20 * i);
  }
  SetAlgorithmOutput(d, 48, 2);
  dcfSecureZero(d, sizeof d);
}

void radEapAkaCrypto::GetAlgorithmInput(dcfSecurePrimitiveArray& out) const {
  out.Assign(m_aRand, sizeof m_aRand);
  out.Append(m_aAutn, sizeof m_aAutn);
}

void radEapAkaCrypto::SetAlgorithmOutput(const byte* data, uint32_t length, uint32_t kind) {
  if (data == nullptr) return;
  if (kind == 2) {
    if (length != 48) return;
    memcpy(m_aRes, data, 8);
    memcpy(m_aCK, data + 8, 16);
    memcpy(m_aIK, data + 24, 16);
    memcpy(m_aFurther, data + 40, 8);
  } else if (kind == 3) {
    // Nothing to take.
  } else if (length == kAutsSize) {
    memcpy(m_aAuts, data, kAutsSize);
  }
}
