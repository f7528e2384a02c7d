// The stand-alone EAP method object: one method of a fixed type run by an application without a
// link or a sequencer. It is its own context's observer; each question that needs the application
// becomes a callback record.
#pragma once

#include <cstdint>

#include "kestraneClientInfo.h"
#include "kestraneSuppObject.h"
#include "ksSuppCallbackRecord.h"

class kestraneSuppEapMethod : public kestraneClientInfo, public kestraneClientInfoObserver {
 public:
  kestraneSuppEapMethod(kestraneSuppObject* supplicant, uint32_t eapType);
  ~kestraneSuppEapMethod() override;

  virtual void SetCallback(KSSTK_CALLBACK function, void* userData) = 0;
  virtual void ReportResult(uint32_t status) = 0;
  bool GetCertificateKeyPassword(const byte*, char*, uint32_t) override { return false; }

  // The context's question and the observer's have different arguments; both stay visible.
  using kestraneClientInfo::GetNewCredentials;
  using kestraneClientInfo::GetPassword;

  bool Start();
  uint32_t Process(const byte* packet, uint32_t length);
  uint32_t GetResponse(byte* buffer, uint32_t capacity, uint32_t* length);
  uint32_t GetResult();
  bool GetSessionKeys(byte* buffer);
  void Finish(bool success);
  void Abandon();
  kestraneEapClient* GetMethod() const { return m_method.Get(); }

 protected:
  dcfComPtr<kestraneSuppObject> m_spSupplicant;
  dcfAutoPtr<kestraneEapClient> m_method;
  uint32_t m_nEapType;
};

class ksSuppEapMethodTraits {};

class ksSuppEapMethod : public ksSuppEapMethodTraits, public kestraneSuppEapMethod {
 public:
  ksSuppEapMethod(kestraneSuppObject* supplicant, uint32_t eapType);
  ~ksSuppEapMethod() override;

  void SetCallback(KSSTK_CALLBACK function, void* userData) override;
  void ReportResult(uint32_t status) override;
  // The word that names this object in its records.
  uint32_t GetHandle() const { return m_nHandle; }

  using kestraneClientInfo::GetNewCredentials;
  using kestraneClientInfo::GetPassword;

  void OnNotification(const byte*, uint32_t) override {}
  void TransmitResponse(const byte*, uint32_t) override {}
  bool GetPassword(char* buffer, uint32_t size) override;
  bool GetTokenResponse(const byte* challenge, uint32_t length,
                        dcfSecurePrimitiveArray& response) override;
  bool GetTokenCode(dcfSecurePrimitiveArray&) override { return false; }
  bool GetNewCredentials(const char* message, char* oldPassword, uint32_t oldSize,
                         char* newPassword, uint32_t newSize) override;
  void OnContextEvent(uint32_t) override {}
  void OnSimNotification(uint16_t) override {}
  int ValidateServerChain(const KS_CERT_BLOB* certs, uint32_t count) override;
  bool SignWithCertificate(int hashId, int keySize, const byte* certHash, const byte* hash,
                           int hashLength, const byte* transcript, int transcriptLength,
                           byte* signature, int space, int* signatureLength) override;
  void OnServerVerified() override {}
  bool GetSubscriberString(uint32_t, uint32_t, dcfSecureCharString&, void*) override {
    return false;
  }
  bool RunSubscriberAlgorithm(uint32_t, void*, void*, void*) override { return false; }
  bool GetSubscriberValue(uint32_t, void*, void*) override { return false; }
  void StoreSubscriberString(uint32_t, uint32_t, const char*) override {}
  void StoreSubscriberData(uint32_t, void*) override {}
  bool GetOwnerUserName(dcfCharString&) override { return false; }
  bool GetOwnerPassword(kestraneSecureChars32&) override { return false; }
  bool FindPac(const char*, const char*, const byte*, uint32_t, dcfSecurePrimitiveArray&) override {
    return false;
  }
  void StorePac(const char*, const char*, const byte*, uint32_t, const byte*, uint32_t,
                uint32_t) override {}
  void ReportPacResult(uint32_t, const char*, const char*, const byte*, uint32_t, const byte*,
                       uint32_t) override {}

 private:
  dcfComPtr<kestraneSuppObject> m_spSupplicant2;
  KSSTK_CALLBACK m_pCallback;
  void* m_pUserData;
  uint32_t m_nHandle;

  // Takes the answer block at offset; a word naming no block is dropped with a log line.
  static ksRecordAnswer TakeAnswer(ksCallbackRecord& record, uint32_t offset);
};
