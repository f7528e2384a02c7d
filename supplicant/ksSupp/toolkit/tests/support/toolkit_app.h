// The application side of the toolkit tests: a callback that records every record, relays
// the link's EAPOL frames, gives the identity on request, keeps installed keys, and (when asked)
// judges server chains and answers the key pass phrase; the network record; a frame pump
// between the link and the test access point.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "hs/testing/test_ap.h"
#include "ksSuppRecordLayout.h"
#include "ksSuppToolkit.h"

namespace toolkit_test {

using Bytes = std::vector<uint8_t>;

struct App {
  std::vector<uint32_t> codes;
  std::vector<Bytes> records;
  std::deque<Bytes> frames;
  std::vector<Bytes> keys;
  std::vector<std::pair<uint32_t, Bytes>> wepKeys;  // index word, key
  std::vector<uint32_t> states;
  KSSTK_HANDLE identity = nullptr;
  KSSTK_HANDLE link = nullptr;
  uint32_t lookedUpIssuer = 0;
  // Server chains go to KSSTK_DefaultCallback when set (else the toolkit's verdict stays).
  bool judgeChains = false;
  // Answer of the key pass-phrase question, when not empty.
  std::string keyPassphrase;
  uint32_t keyPassphraseQuestions = 0;
};

uint32_t U32(const uint8_t* record, uint32_t offset);
int Callback(void* user, uint8_t* record);

// A network record whose buffers are named by registered words.
struct NetworkRecord {
  uint8_t bytes[ksLayout::kNetSize] = {};
  std::vector<uint32_t> words;
  std::string passphrase;
  Bytes ssid, supplicantIE, authenticatorIE;
  ~NetworkRecord();
  void Block(uint32_t offset, const Bytes& b);
  void Fill(const hs::testing::ApConfig& c, const hs::testing::TestAccessPoint& ap,
            uint32_t keyType, uint32_t authType);
};

void Pump(App& app, hs::testing::TestAccessPoint& ap, std::vector<Bytes> toStation);

}  // namespace toolkit_test
