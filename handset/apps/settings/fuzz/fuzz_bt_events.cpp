// Bluetooth manager events as the GUI runtime and the settings application
// read them. The input is a run of events, 12 bytes each: code, route,
// status, volume, the device word and the link word (little-endian). Route
// bit 0 hands the event straight to the settings application with the next
// 212 input bytes as its device record; otherwise the manager raises it and
// it reaches the runtime's reader, which forwards it.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "apps/settings.h"
#include "hs/bytes.h"
#include "hs/path.h"
#include "libbtapi/bt_api.h"
#include "settings_app.h"
#include "ui/services.h"

namespace {

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/bt-events-fuzz-XXXXXX";
  const char* root = mkdtemp(pattern);
  if (root == nullptr) abort();
  setenv("HANDSET_ROOT", root, 1);
  static const std::string made = root;
  std::atexit([] { std::filesystem::remove_all(made); });
  for (const char* d : {"/var", "/var/tmp", "/var/log", "/etc", "/voice"})
    mkdir(hs::resolvePath(d).c_str(), 0755);
  static hs::settings::Capture capture;
  hs::settings::setCapture(&capture);
  hs::settings::initFieldTables(hs::settings::state());
  GUI_SetBluetoothEventForward(btEventCallback);
  GUI_BluetoothInit();
  GUI_BluetoothStart();
  const uint8_t addr[6] = {0, 1, 2, 3, 4, 5};
  btSim_setPaired(btSim_addDevice(addr, "Headset", 0x200404, "0000", 0), 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  size_t at = 0;
  for (int n = 0; n < 16 && size - at >= 12; ++n) {
    const uint8_t* e = data + at;
    at += 12;
    BtEvent ev{};
    ev.code = e[0];
    ev.status = static_cast<int8_t>(e[2]);
    ev.volume = static_cast<int8_t>(e[3]);
    ev.deviceWord = hs::loadU32le(e + 4);
    ev.link = hs::loadU32le(e + 8);
    if (e[1] & 1) {
      const size_t take = std::min<size_t>(BT_DEVICE_RECORD_SIZE, size - at);
      std::memcpy(ev.device, data + at, take);
      at += take;
      btEventCallback(&ev);
    } else {
      btSim_raise(ev.code, ev.status, ev.deviceWord, ev.volume, ev.link);
    }
  }
  btSim_drain(1000);
  hs::settings::Capture* c = hs::settings::capture();
  if (c != nullptr) {
    std::lock_guard<std::mutex> lock(hs::settings::captureMutex());
    c->posts.clear();
    c->statuses.clear();
    c->logs.clear();
  }
  return 0;
}
