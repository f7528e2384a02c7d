// Shared by the key tests: an observer that records what the handlers report, a clock the test
// moves, and a log sink.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kestraneSupplicantKeyObserver.h"
#include "keyauth/keyauth.h"
#include "ksKeyClock.h"

using keyauth::Bytes;

struct InstalledKey {
  SuiteSelector cipher;
  Bytes key;
  uint32_t index;
  Bytes bssid;
  uint64_t rsc;
};

class RecordingObserver : public kestraneSupplicantKeyObserver {
 public:
  void TransmitEapolKey(const byte* frame, uint32_t length) override {
    sent.emplace_back(frame, frame + length);
  }
  void InstallKey(SuiteSelector cipher, const byte* key, uint32_t keyLength, uint32_t keyIndex,
                  const byte* bssid, uint64_t rsc) override {
    installed.push_back(
        {cipher, Bytes(key, key + keyLength), keyIndex, Bytes(bssid, bssid + 6), rsc});
  }
  void InstallWepKey(const byte* key, uint32_t keyLength, uint32_t keyIndex) override {
    wep.push_back({0, Bytes(key, key + keyLength), keyIndex, {}, 0});
  }
  void Reauthenticate(const byte*) override { ++reauthenticate; }
  void TkrmRequest(uint32_t mode, const byte* element, uint32_t length) override {
    tkrmRequests.push_back({mode, element != nullptr ? Bytes(element, element + length) : Bytes()});
  }
  void TkrmResult(uint32_t failed) override { tkrmResults.push_back(failed); }
  void ReportKeyFailure(uint32_t reason) override { failures.push_back(reason); }
  void RequestMasterKeys() override;
  void PmkidMatched() override { ++pmkidMatched; }
  void RequestAuthentication() override { ++authenticationRequests; }
  void PmksaEstablished() override { ++pmksaEstablished; }
  void SetPMKIDMap(uint32_t count, const byte* entries) override {
    maps.emplace_back(entries, entries + count * 24);
  }
  // Key removal, key events and a forced authentication belong to the link's other sources; a
  // handler that makes one of them is recorded here by name.
  void RemoveKey(uint32_t, const byte*) override { linkOnly.push_back("RemoveKey"); }
  void ReportKeyEvent(uint32_t, uint32_t) override { linkOnly.push_back("ReportKeyEvent"); }
  void ForceAuthenticated(const char* text) override {
    linkOnly.push_back(std::string("ForceAuthenticated ") + (text != nullptr ? text : ""));
  }

  // Called on RequestMasterKeys, standing in for the link handing over the EAP master key.
  std::function<void()> onRequestMasterKeys;

  std::vector<Bytes> sent;
  std::vector<InstalledKey> installed;
  std::vector<InstalledKey> wep;
  std::vector<std::pair<uint32_t, Bytes>> tkrmRequests;
  std::vector<uint32_t> tkrmResults;
  std::vector<uint32_t> failures;
  std::vector<Bytes> maps;
  std::vector<std::string> linkOnly;
  int reauthenticate = 0;
  int masterKeyRequests = 0;
  int pmkidMatched = 0;
  int authenticationRequests = 0;
  int pmksaEstablished = 0;
};

class FakeClock : public ksKeyClock {
 public:
  uint32_t NowMs() override { return ms; }
  uint32_t WallSeconds() override { return seconds; }
  uint32_t ms = 1000;
  uint32_t seconds = 1700000000;
};

struct LogLine {
  int level;
  std::string text;
  Bytes data;
};

// Installs a sink at the given level for the lifetime of the object.
class LogCapture {
 public:
  explicit LogCapture(int level = 4);
  ~LogCapture();
  const std::vector<LogLine>& lines() const;
  bool Contains(const std::string& text) const;
  // Every text and data block, for searching.
  std::string All() const;
};

Bytes HexBytes(const std::string& hex);
std::string HexText(const Bytes& b, bool upper);
