// The configuration dispatcher on arbitrary datagrams, with the supplicant marked running so a
// commit builds an identity and a network description. Start and stop codes are left out: they
// start and end threads.
#include <cstdint>
#include <mutex>
#include <vector>

#include "config.h"
#include "hs/bytes.h"
#include "supp_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    std::lock_guard<std::mutex> l(wsupd::Manager().lock);
    wsupd::Manager().running = true;
    return true;
  }();
  (void)once;
  // Several datagrams per input: u16 length, then the datagram.
  hs::ByteReader r(data, size);
  while (r.remaining() >= 2) {
    uint16_t n = r.u16le();
    size_t take = n < r.remaining() ? n : r.remaining();
    hs::ByteReader one = r.sub(take);
    // A copy of exactly the datagram's size, so reads past it are caught.
    std::vector<uint8_t> datagram(one.data(), one.data() + take);
    if (take >= 4) {
      uint32_t code = hs::loadU32le(datagram.data());
      if (code == 0x223458 || code == 0x22345C) continue;
    }
    wsupd::WlsConfigDispatch(datagram.data(), static_cast<uint32_t>(take));
  }
  return 0;
}
