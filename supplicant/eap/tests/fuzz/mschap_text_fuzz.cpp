// The MS-CHAP-V2 Success and Failure texts as a server may send them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "radMschapUtility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input, so a read past it is seen.
  std::vector<char> text(data, data + size);
  byte out[20];
  dcfDumbString message;
  radMschapUtility::ParseSuccessMessage(text.data(), static_cast<uint32_t>(text.size()), out,
                                        &message);
  radMschapFailure failure;
  if (radMschapUtility::ParseFailureMessage(text.data(), static_cast<uint32_t>(text.size()),
                                            &failure, &message)) {
    if (failure.challengeLength > sizeof failure.challenge) __builtin_trap();
  }
  return 0;
}
