// libFuzzer entry: a KSSTK_NETWORK_INFO record from arbitrary bytes (its words naming a few
// registered buffers or nothing), handed to a started synchronous link and brought up.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hs/bytes.h"
#include "ksSuppRecordLayout.h"
#include "ksSuppToolkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char passphrase[] = "pass phrase";
  static const uint8_t ssid[4] = {'l', 'a', 'b', 0};
  const uint32_t words[2] = {KSSTK_BLOCK_Register(passphrase, sizeof passphrase),
                             KSSTK_BLOCK_Register(ssid, sizeof ssid)};
  uint8_t record[ksLayout::kNetSize] = {};
  memcpy(record, data, size < sizeof record ? size : sizeof record);
  // Pointer words with a low bit pattern of 0xF name the registered buffers.
  for (uint32_t offset : {36u, 40u, 48u, 56u, 64u}) {
    hs::ByteReader r(record, sizeof record);
    const uint32_t w = r.u32leAt(offset);
    if ((w & 0xF) == 0xF) {
      hs::ByteWriter wr(record, sizeof record);
      wr.u32leAt(offset, words[(w >> 4) & 1]);
    }
  }
  KSSTK_HANDLE link = nullptr;
  KSSTK_LINK_CreateSynchronous(nullptr, &link);
  KSSTK_LINK_Start(link);
  KSSTK_LINK_SetNetworkInfo(link, record);
  KSSTK_LINK_PortUp(link);
  uint32_t ms = 0;
  KSSTK_LINK_Process(link, &ms);
  KSSTK_LINK_Stop(link);
  KSSTK_Release(link);
  for (uint32_t w : words) KSSTK_BLOCK_Unregister(w);
  return 0;
}
