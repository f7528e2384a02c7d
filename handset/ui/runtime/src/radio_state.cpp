// The WLAN signal as the status line and the Bluetooth headset show it: one byte, bars in the
// low nibble and the colour in the high one; 256 until the first report.
#include <atomic>

#include "ui/services.h"

namespace {
std::atomic<int> gSignal{256};
}  // namespace

extern "C" {

int GUI_SignalByte(void) {
  return gSignal;
}

int GUI_ExchangeSignalByte(int byte) {
  return gSignal.exchange(byte);
}

}  // extern "C"
