// libFuzzer entry: arbitrary bytes as an element list, parsed into one parser twice (a second
// list joins the first, as key data joins an association's elements).
#include <cstddef>
#include <cstdint>

#include "ks80211InformationElement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ks80211InformationElementParser p(data, static_cast<uint32_t>(size));
  p.ParseList(data, static_cast<uint32_t>(size));
  volatile uint32_t sink =
      p.GetRSN().GetPairwiseSuites().GetLength() + p.GetWPA().GetAKMSuites().GetLength() +
      p.GetGTK().GetGTKLength() + p.GetRSN().GetPMKIDList().GetLength() + p.GetTKRM().GetSize() +
      p.GetSkevMKCID().GetBody().GetLength() + p.GetReinstantiationRequestMember().GetSize();
  (void)sink;
  return 0;
}
