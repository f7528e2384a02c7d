// libFuzzer entry: a started link on an 802.1X RSN port, MD5 and MS-CHAP-V2 allowed, fed the
// input as a run of EAPOL frames (each prefixed with a length byte; a zero length byte advances
// the clock by a second instead), so that the PAE machine, the EAP session and the key manager
// see arbitrary frames in arbitrary states.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "kestraneSuppLink.h"

namespace {

struct Clock : ksLinkClock {
  uint32_t now = 0;
  uint32_t NowMs() override { return now; }
};

struct Sink : kestraneSuppLinkObserver {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Clock clock;
  Sink sink;
  kestraneSuppLink link(&sink, &clock);
  dcfComPtr<kestraneSuppIdentity> identity;
  identity.Attach(new kestraneSuppIdentity());
  identity->SetUserName("alice");
  identity->SetPassword("pw");
  identity->GetTypeList(0)->Assign({4, 26, 6});
  link.SetIdentity(identity.Get());
  dcfComPtr<kestraneSuppNetworkInfo> info;
  info.Attach(new kestraneSuppNetworkInfo());
  info->SetKeyManagementMode(2);
  info->SetAuthenticationMode(size > 0 && (data[0] & 1) ? KS_AUTH_MODE_OPEN : KS_AUTH_MODE_RSN);
  info->SetAuthenticationType(KS_802_11_AUTHENTICATION_TYPE_8021X);
  info->SetKeyType(KS_802_11_KEY_TYPE_DYNAMIC);
  info->SetCipher(size > 0 && (data[0] & 1) ? KS_CIPHER_WEP : KS_CIPHER_CCMP);
  link.SetNetworkInfo(info.Get());
  link.Start();
  link.PortUp();
  size_t i = size > 0 ? 1 : 0;
  while (i < size) {
    const size_t n = data[i++];
    if (n == 0) {
      clock.now += 1000;
      link.Process();
      continue;
    }
    if (n > size - i) break;
    // A copy of exactly n bytes, so that a read past the frame is caught.
    std::unique_ptr<uint8_t[]> frame(new uint8_t[n]);
    memcpy(frame.get(), data + i, n);
    link.ReceiveEapol(frame.get(), static_cast<uint32_t>(n));
    i += n;
  }
  link.Stop();
  return 0;
}
