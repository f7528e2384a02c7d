// libFuzzer entry: the pre-authenticator authenticating one candidate, fed the input as a run
// of pre-authentication frames from the target (each prefixed with a length byte; a zero
// length byte advances the clock by 100 ms and steps it).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "kestraneSuppPreauthenticator.h"

namespace {

const byte kTarget[6] = {2, 0x66, 0x77, 0x88, 0x99, 0xAA};

struct Candidates : kestraneSuppPreauthenticatorObserver {
  int left = 2;
  bool GetNextCandidate(byte* bssid) override {
    if (left-- <= 0) return false;
    memcpy(bssid, kTarget, 6);
    return true;
  }
  void SetPreauthPMK(const byte*, const byte*, uint32_t) override {}
};

struct Sink : kestraneSuppLinkObserver {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink sink;
  Candidates candidates;
  kestraneSuppPreauthenticator preauth(&sink, &candidates);
  dcfComPtr<kestraneSuppIdentity> identity;
  identity.Attach(new kestraneSuppIdentity());
  identity->SetUserName("alice");
  identity->SetPassword("pw");
  identity->GetTypeList(0)->Assign({4, 26, 17});
  preauth.Auth().SetIdentity(identity.Get());
  preauth.Enable(true);
  preauth.Run();
  size_t i = 0;
  while (i < size) {
    const size_t n = data[i++];
    if (n == 0) {
      preauth.ElapseTime(100);
      preauth.Run();
      continue;
    }
    if (n > size - i) break;
    std::unique_ptr<uint8_t[]> frame(new uint8_t[n]);
    memcpy(frame.get(), data + i, n);
    preauth.ReceiveEapol(kTarget, frame.get(), static_cast<uint32_t>(n));
    i += n;
  }
  preauth.Abort();
  return 0;
}
