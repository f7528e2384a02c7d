/*
 * Plays the application at the other end of the toolkit's callback. Callback reads each record by
 * byte offset, logs it in App, and queues frames and keys or writes an answer back into the
 * record. NetworkRecord builds the record that describes the network to the link, and Pump carries
 * frames between link and access point. App ties them together: Callback fills app.frames while
 * the link runs and Pump drains it, so both must be given the same App.
 */
#include "support/toolkit_app.h"

#include "hs/bytes.h"

namespace toolkit_test {

using namespace hs::testing;
using namespace ksLayout;

uint32_t U32(const uint8_t* record, uint32_t offset) {
  // The reader ends right behind the wanted word, so the bound comes from the offset and not from
  // the record; the caller must know that the record reaches that far.
  hs::ByteReader r(record, offset + 4);
  return r.u32leAt(offset);
}

int Callback(void* user, uint8_t* record) {
  App& app = *static_cast<App*>(user);
  const uint32_t length = U32(record, 0), code = U32(record, 4);
  app.codes.push_back(code);
  // Copied before the switch, so the log holds the record as it arrived, without the answer
  // written below.
  app.records.emplace_back(record, record + length);
  uint32_t n = 0;
  if (KSSTK_RECORD_Lookup(U32(record, 8), &n) != nullptr) ++app.lookedUpIssuer;
  switch (code) {
    case KSSTK_CB_LINK_STATE:
      app.states.push_back(U32(record, kLinkStateValue));
      break;
    case KSSTK_CB_TRANSMIT_EAPOL: {
      const void* frame = KSSTK_RECORD_Lookup(U32(record, kEapolFrame), &n);
      // The frame is queued when the size of the registered block agrees with the length in the
      // record; otherwise it is dropped and the test sees no frame.
      if (frame != nullptr && n == U32(record, kEapolLength)) {
        app.frames.emplace_back(static_cast<const uint8_t*>(frame),
                                static_cast<const uint8_t*>(frame) + n);
      }
      break;
    }
    case KSSTK_CB_START_AUTHENTICATION:
      KSSTK_LINK_SetIdentity(app.link, app.identity);
      KSSTK_LINK_SetResumptionLifetime(app.link, 3600);
      break;
    case KSSTK_CB_VALIDATE_SERVER_CHAIN:
      if (app.judgeChains) KSSTK_DefaultCallback(record);
      break;
    case KSSTK_CB_GET_KEY_PASSPHRASE:
      ++app.keyPassphraseQuestions;
      // With an empty pass phrase the question is counted but the record goes back unanswered. The
      // registered size includes the terminator: "key-Pass-4" is registered with 11 bytes.
      if (!app.keyPassphrase.empty()) {
        char* copy = nullptr;
        KSSTK_DuplicateString(app.keyPassphrase.c_str(), &copy);
        const uint32_t word =
            KSSTK_RECORD_RegisterAnswer(copy, static_cast<uint32_t>(app.keyPassphrase.size() + 1));
        hs::ByteWriter(record, kKeyPassSize).u32leAt(kKeyPassAnswer, word);
      }
      break;
    case KSSTK_CB_SET_WEP: {
      const uint32_t keyLength = U32(record, kWepKeyLength);
      // The key bytes follow inline in the record, so a length that would run past its end is
      // ignored.
      if (kWepKey + keyLength <= length) {
        app.wepKeys.emplace_back(U32(record, kWepIndex),
                                 Bytes(record + kWepKey, record + kWepKey + keyLength));
      }
      break;
    }
    case KSSTK_CB_ADD_KEY: {
      const uint32_t keyLength = U32(record, kAddKeyLength);
      app.keys.emplace_back(record + kAddKey, record + kAddKey + keyLength);
      break;
    }
    default:
      break;
  }
  return 0;
}

NetworkRecord::~NetworkRecord() {
  for (uint32_t w : words) KSSTK_BLOCK_Unregister(w);
}

// A buffer takes two neighbouring words in the record: the registered word at offset and the byte
// count at offset + 4. The word is remembered for the destructor to unregister.
void NetworkRecord::Block(uint32_t offset, const Bytes& b) {
  const uint32_t w = KSSTK_BLOCK_Register(b.data(), static_cast<uint32_t>(b.size()));
  words.push_back(w);
  hs::ByteWriter wr(bytes, sizeof bytes);
  wr.u32leAt(offset, w);
  wr.u32leAt(offset + 4, static_cast<uint32_t>(b.size()));
}

void NetworkRecord::Fill(const ApConfig& c, const TestAccessPoint& ap, uint32_t keyType,
                         uint32_t authType) {
  hs::ByteWriter w(bytes, sizeof bytes);
  w.u32leAt(kNetLength, kNetSize);
  w.u32leAt(kNetMode, 2);
  // Authentication mode and cipher both follow c.rsn: 4 and 3 when it is set, 3 and 2 when not. A
  // caller that needs another pair overwrites them after Fill.
  w.u32leAt(kNetAuthMode, c.rsn ? 4 : 3);
  w.u32leAt(kNetAuthType, authType);
  w.u32leAt(kNetKeyType, keyType);
  w.u32leAt(kNetCipher, c.rsn ? 3 : 2);
  w.bytesAt(kNetSupplicantAddress, c.station.data(), 6);
  w.bytesAt(kNetAuthenticatorAddress, c.bssid.data(), 6);
  passphrase = c.passphrase;
  if (!passphrase.empty()) {
    const uint32_t pw =
        KSSTK_BLOCK_Register(passphrase.c_str(), static_cast<uint32_t>(passphrase.size() + 1));
    words.push_back(pw);
    w.u32leAt(kNetPassphrase, pw);
  }
  // The values are copied into members before they are registered, so the buffers outlive their
  // words: the destructor body unregisters before the members are destroyed.
  ssid = c.ssid;
  supplicantIE = ap.StationElement();
  authenticatorIE = ap.AuthenticatorElement();
  Block(kNetSsid, ssid);
  Block(kNetSupplicantIE, supplicantIE);
  Block(kNetAuthenticatorIE, authenticatorIE);
}

void Pump(App& app, TestAccessPoint& ap, std::vector<Bytes> toStation) {
  // Each round delivers all the frames for the station, then passes one queued frame to the access
  // point, whose replies go out in the next round. An empty queue after delivery means the
  // exchange is over, which relies on the link queueing its answers during the receive call. The
  // limit of 200 rounds ends an exchange that never settles.
  for (int i = 0; i < 200; ++i) {
    for (Bytes& f : toStation) {
      KSSTK_LINK_ReceiveEapol(app.link, f.data(), static_cast<uint32_t>(f.size()));
    }
    toStation.clear();
    if (app.frames.empty()) return;
    Bytes frame = app.frames.front();
    app.frames.pop_front();
    toStation = ap.Receive(frame);
  }
}

}  // namespace toolkit_test
