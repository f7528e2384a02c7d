// In-memory stand-in of the DSP driver's timer requests.
#pragma once

namespace hs::devices {

int dspRequest(unsigned long request, void* arg);
int dspValueRequest(unsigned long request, unsigned long value);

}  // namespace hs::devices
