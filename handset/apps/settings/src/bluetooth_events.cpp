// The Bluetooth manager's events, on the Bluetooth library's thread: each
// event has a small handler, found by its name in one table; handlers change
// the shared link state, call the library and post requests, and leave the
// screens to the GUI task.
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bluetooth_link.h"
#include "lib5347/audio.h"
#include "lib5347/callstate.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/signalling.h"
#include "libbtapi/bt_api.h"
#include "settings_app.h"
#include "ui/request.h"
#include "ui/runtime.h"
#include "ui/services.h"

using namespace hs::settings;
using namespace hs::settings::bt;

namespace {

// The name of a manager event, from the one list of them; null for a code the
// list does not hold.
constexpr const char* eventName(int code) {
  struct Named {
    int code;
    const char* name;
  };
#define BT_EVENT_NAME_ROW(name, value) {value, #name},
  constexpr Named kNames[] = {BT_EVENT_LIST(BT_EVENT_NAME_ROW)};
#undef BT_EVENT_NAME_ROW
  for (const Named& n : kNames)
    if (n.code == code) return n.name;
  return nullptr;
}

// An inquiry result (3) or a name asked for (5).
void onDeviceFound(const BtEvent& ev) {
  BtDevice d = fromRecord(ev.device);
  logLine(LOG_INFO, "BT ev: inquiry result %s dev=0x%08x cod=0x%x MAC=%02x%02x%02x%02x%02x%02x\n",
          d.name.c_str(), d.id, d.cod, d.addr[0], d.addr[1], d.addr[2], d.addr[3], d.addr[4],
          d.addr[5]);
  if (!gInquiry) return;
  bool resolveNext = false, done = false;
  uint32_t next = 0;
  {
    std::lock_guard<std::mutex> lock(gScanMutex);
    const int major = (d.cod >> 8) & 0x1F, minor = (d.cod >> 2) & 0x3F;
    if (gFound.size() >= static_cast<size_t>(kMaxFound)) {
      logLine(LOG_INFO, "BT: too many devices\n");
    } else if (major != 4 || (minor != 1 && minor != 2)) {
      logLine(LOG_INFO, "BT: not supported\n");
    } else if (!d.name.empty()) {
      gFound.push_back(d);
      postFromThread("href=settings&amp;event=BT_SCAN");
    } else if (ev.code == BT_EV_INQUIRY_RESULT && gNames.size() < 64) {
      gNames.push_back(d.id);
    }
    if (ev.code == BT_EV_NAME_RESOLVED) {
      ++gNamePos;
      if (gFound.size() >= static_cast<size_t>(kMaxFound) || gNamePos >= gNames.size()) {
        done = true;
      } else {
        resolveNext = true;
        next = gNames[gNamePos];
      }
    }
  }
  if (done) {
    logLine(LOG_INFO, "BT: all names resolved\n");
    postFromThread("href=settings&amp;event=STOPSCAN&amp;done=1");
  } else if (resolveNext) {
    logLine(LOG_INFO, "BT: resolve name %x\n", next);
    bt_request_device_name(next);
  }
}

void onInquiryComplete(const BtEvent& ev) {
  logLine(LOG_INFO, "BT: inquiry done(%d)\n", ev.status);
  uint32_t first = 0;
  bool names = false;
  {
    std::lock_guard<std::mutex> lock(gScanMutex);
    names = !gNames.empty();
    if (names) first = gNames[0];
  }
  if (names)
    bt_request_device_name(first);
  else if (gInquiry)
    postFromThread("href=settings&amp;event=STOPSCAN&amp;done=1");
  if (gRetryPair) {
    const int r = bt_pair(gTarget);
    logLine(LOG_INFO, "BT: retry pair dev=0x%08x %d\n", gTarget.load(), r);
  }
}

// The default PINs first, then the user's passkey.
void onPinRequest(const BtEvent& ev) {
  const uint32_t dev = ev.deviceWord;
  logLine(LOG_INFO, "BT ev: PIN req dev=0x%08x\n", dev);
  gTarget = dev;
  if (state().screen != kPairing) return;
  const Pins pins = readPins();
  const int stage = gStage;
  if (stage == 0) {
    sendPin(dev, pins.first);
    logLine(LOG_INFO, "BT: send def. PIN1:%d\n", 0);
    gStage = 1;
  } else if (stage == 1) {
    sendPin(dev, pins.second);
    logLine(LOG_INFO, "BT: send def. PIN2:%d\n", 0);
    gStage = 2;
  } else {
    std::string name = targetNameCopy();
    {
      std::lock_guard<std::mutex> lock(gScanMutex);
      for (const BtDevice& f : gFound)
        if (f.id == dev && !f.name.empty()) name = f.name;
    }
    postFromThread(Answer(deck::PASSKEY.href).val("name", name).str().c_str());
    gStage = 3;
  }
}

void onPairingResult(const BtEvent& ev) {
  const uint32_t dev = ev.deviceWord;
  if (ev.status == 0) {
    logLine(LOG_INFO, "BT ev: paired: dev=0x%08x\n", dev);
    postFromThread("href=settings&amp;event=PAIR_DONE");
    bt_save_device_database();
    gStage = 0;
    gRetry = 0;
    return;
  }
  logLine(LOG_INFO, "BT ev: pair failed: dev=0x%08x(%d)\n", dev, ev.status);
  const int stage = gStage;
  bool failed = stage == 4;
  if (stage >= 1 && stage <= 3) {
    if (stage == 2)
      gStage = 3;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(capture() ? 1 : 500));
    const int r = bt_pair(dev);
    logLine(LOG_INFO, "BT: pair again %d\n", r);
    failed = r != 0;
  } else if (stage == 0) {
    const int left = gRetry--;
    if (left > 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(capture() ? 1 : 500));
      const int r = bt_pair(dev);
      logLine(LOG_INFO, "BT: pair retry(%d) %d\n", left - 1, r);
      failed = r != 0;
    } else {
      failed = true;
    }
  }
  if (failed) {
    char t[64];
    std::snprintf(t, sizeof t, "href=settings&amp;event=PAIR_FAIL&amp;dev=0x%x", dev);
    postFromThread(t);
    gStage = 0;
    gPairing = 0;
  }
}

void onUnpairResult(const BtEvent& ev) {
  const uint32_t dev = ev.deviceWord;
  if (ev.status == 0) {
    logLine(LOG_INFO, "BT ev: unpaired: dev=0x%08x\n", dev);
    postFromThread("href=settings&amp;event=BT_DEVLIST");
    statusText(3, 0x60001, phraseFmt(PH_S_UNPAIRED, targetNameCopy().c_str()));
    bt_save_device_database();
  } else {
    logLine(LOG_INFO, "BT ev: unpair failed: dev=0x%08x(%d)\n", dev, ev.status);
    statusText(3, 0x60001, phrase(PH_FAILED));
  }
}

// The speaker volume stored for the device, or a new record with the default.
void restoreSpeakerVolume(const BtDevice& d) {
  const int r = recordOf(d.addr);
  if (r >= 0) {
    gSpeakerVolume = gVolumes[12 * r + 8] > 7 ? 4 : gVolumes[12 * r + 8];
    return;
  }
  gSpeakerVolume = 4;
  int free = 0;
  static const uint8_t zero[6] = {};
  for (int i = 0; i < kMaxPaired; ++i)
    if (std::memcmp(gVolumes + 12 * i, zero, 6) == 0) {
      free = i;
      break;
    }
  std::memset(gVolumes + 12 * free, 0, 12);
  std::memcpy(gVolumes + 12 * free, d.addr, 8);
  gVolumes[12 * free + 8] = 4;
  writeVolumeFile();
}

void onLinkConnected(const BtEvent& ev) {
  const uint32_t dev = ev.deviceWord;
  if (ev.status != 0) {
    statusText(3, 0x60001, phrase(PH_BLUETOOTH_CONNECTION_FAILED));
    logLine(LOG_ERR, "BT ev: failed to connect to dev=0x%08x", dev);
    return;
  }
  BtDevice d;
  if (!findPaired(dev, &d)) {
    logLine(LOG_ERR, "BT: connect from unknown device dev=0x%08x\n", dev);
    return;
  }
  bt_set_auto_reconnect_params(ev.link, 5, 0);
  if (capture() == nullptr) GUI_SetLcdState(0);
  statusText(3, 0x60001, phraseFmt(PH_S_CONNECTED, displayName(d).c_str()));
  logLine(LOG_INFO, "BT ev: dev=0x%08x sl=0x%08x connected\n", dev, ev.link);
  logLine(LOG_INFO, "BT: enable Sniff on device connect: %d\n", bt_sniff_enable(dev, 6, 800, 8, 1));
  bt_save_device_database();
  gConnectTime = nowSeconds();
  gConnected = dev;
  gLink = ev.link;
  gConnectedFlag = true;
  {
    std::lock_guard<std::mutex> lock(gNameMutex);
    gConnectedName = displayName(d);
  }
  notifyLinkState(true);
  restoreSpeakerVolume(d);
  logLine(LOG_DEBUG, "## BT saved Vol:%d\n", gSpeakerVolume.load());
  bt_set_speaker_volume(ev.link, gSpeakerVolume * 2);
  writeSecondWord(0);
  if (!GUI_HeadsetPlugged()) {
    AUD_setAudioPath(7);
    GUI_SetAudioIcon(7);
  }
  notifyRefresh();
  if (state().screen == kDevList) postFromThread("href=settings&amp;event=BT_DEVLIST");
  StatusInfo status;
  if (getStatusInfo(&status) && (l5347::get(status, l5347::status::activity) & 6) != 0) {
    int32_t result = 0;
    bt_create_audio_link(ev.link, &result);
  }
}

void onLinkDisconnected(const BtEvent& ev) {
  const uint32_t dev = ev.deviceWord;
  if (ev.status != 0) {
    logLine(LOG_WARNING, "BT ev: fail to disconnect dev=0x%08x\n", dev);
    return;
  }
  BtDevice d;
  if (!findPaired(dev, &d)) {
    logLine(LOG_ERR, "BT: disconnect from unknown device dev=0x%08x\n", dev);
    return;
  }
  const bool user = gUserTarget == dev;
  logLine(LOG_INFO, "BT ev: dev=0x%08x disconnected, user %d\n", dev, user ? 1 : 0);
  statusText(3, 0x60001, phraseFmt(PH_S_DISCONNECTED, displayName(d).c_str()));
  bt_save_device_database();
  if (dev == gConnected) {
    gConnected = 0;
    gConnectedFlag = false;
    gAudioLink = false;
    gLink = 0;
    gUserTarget = 0;
    notifyLinkState(false);
    writeSecondWord(user ? 1 : 0);
  }
  leaveAudioPath();
  {
    std::lock_guard<std::mutex> lock(gNameMutex);
    gConnectedName.clear();
  }
  notifyRefresh();
  if (state().screen == kDevList) postFromThread("href=settings&amp;event=BT_DEVLIST");
}

void onAutoReconnect(const BtEvent& ev) {
  if (ev.status != 0)
    logLine(LOG_WARNING, "BT ev: auto reconnect failed 0x%08x\n", ev.deviceWord);
  else
    logLine(LOG_INFO, "BT ev: auto reconnected dev=0x%08x\n", ev.deviceWord);
}

void onSpeakerVolume(const BtEvent& ev) {
  const int v = ev.volume / 2;
  gSpeakerVolume = v < 0 ? 0 : v > 7 ? 7 : v;
  logLine(LOG_INFO, "BT ev: Speaker Vol dev=0x%08x %d\n", ev.deviceWord, ev.volume);
  if (getCurrentCallState() != CALLSTATE_IDLE && gAudioLink)
    postFromThread(hs::ui::Request(hs::ui::APP_REQUEST, "&amp;target=volume").c_str());
}

void onMicVolume(const BtEvent& ev) {
  logLine(LOG_INFO, "BT ev: MIC Vol dev=0x%08x %d\n", ev.deviceWord, ev.volume);
}

void onHeadsetButton(const BtEvent& ev) {
  logLine(LOG_INFO, "BT ev: button press sl=0x%08x\n", ev.link);
  if (capture() == nullptr) usleep(500000);
  logLine(LOG_INFO, "BT: enable Sniff mode on button press: %d\n",
          bt_sniff_enable(ev.deviceWord, 6, 800, 8, 1));
  if (nowSeconds() - gConnectTime < 2) {
    logLine(LOG_INFO, "BT: ignore button\n");
    return;
  }
  if (capture() == nullptr) GUI_SetLcdState(0);
  if (AUD_getAudioPath() == 7) SK_handleEvent("KEY_HEADHOOK", nullptr);
}

void onAudioUp(const BtEvent& ev) {
  logLine(LOG_INFO, "BT: audio connected sl=0x%08x\n", ev.link);
  if (GUI_HeadsetPlugged()) {
    bt_disconnect_audio_link(ev.link);
    logLine(LOG_INFO, "BT: discon audio(headset in)\n");
  } else {
    if (AUD_getAudioPath() != 7) AUD_setAudioPath(7);
    GUI_SetAudioIcon(7);
    notifyRefresh();
  }
  gAudioLink = true;
}

void onAudioDown(const BtEvent& ev) {
  logLine(LOG_INFO, "BT: audio disconnected sl=0x%08x\n", ev.link);
  logLine(LOG_INFO, "BT: enable Sniff mode on audio disconnect: %d\n",
          bt_sniff_enable(ev.deviceWord, 6, 800, 8, 1));
  gAudioLink = false;
}

// The manager started (1) or stopped (2).
void onStartStop(const BtEvent& ev) {
  const bool start = ev.code == BT_EV_STARTED;
  logLine(LOG_INFO, start ? "BT ev: start %d\n" : "BT ev: stop %d\n", ev.status);
  if (ev.status != 0) {
    // The settings show what the manager really does.
    BluetoothSettings& b = snap().bt;
    getBluetoothSettings(&b);
    l5347::set(b, l5347::bluetooth::mode, start ? 0 : 1);
    setBluetoothSettings(&b);
    notifyRefresh();
  } else if (start) {
    btStartHandsfree();
  } else {
    leaveAudioPath();
  }
}

struct EventRow {
  const char* name;
  void (*handler)(const BtEvent& ev);
};

const EventRow kEvents[] = {
    {eventName(BT_EV_STARTED), onStartStop},
    {eventName(BT_EV_STOPPED), onStartStop},
    {eventName(BT_EV_INQUIRY_RESULT), onDeviceFound},
    {eventName(BT_EV_INQUIRY_COMPLETE), onInquiryComplete},
    {eventName(BT_EV_NAME_RESOLVED), onDeviceFound},
    {eventName(BT_EV_PIN_REQUEST), onPinRequest},
    {eventName(BT_EV_PAIRING_RESULT), onPairingResult},
    {eventName(BT_EV_UNPAIR_RESULT), onUnpairResult},
    {eventName(BT_EV_LINK_CONNECTED), onLinkConnected},
    {eventName(BT_EV_LINK_DISCONNECTED), onLinkDisconnected},
    {eventName(BT_EV_AUTO_RECONNECT), onAutoReconnect},
    {eventName(BT_EV_SPEAKER_VOLUME), onSpeakerVolume},
    {eventName(BT_EV_MIC_VOLUME), onMicVolume},
    {eventName(BT_EV_HEADSET_BUTTON), onHeadsetButton},
    {eventName(BT_EV_AUDIO_UP), onAudioUp},
    {eventName(BT_EV_AUDIO_DOWN), onAudioDown},
    {nullptr, nullptr},
};

}  // namespace

extern "C" {

void btStartHandsfree(void) {
  const bool au =
      l5347::get(snap().ui, l5347::ui::userLocale).find("Australia") != std::string::npos;
  for (int i = 0; i < 8; ++i) {
    const int r = bt_start_service(0x111F, "Handsfree AG", "Zorva HQ-5368T Handsfree Audio Gateway",
                                   au ? 0 : 1);
    logLine(LOG_INFO, "BT: Start service:%d\n", r);
    if (r == 0 || r == 114) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(capture() ? 1 : 1000));
  }
  // The WLAN signal bars for the headset's display; no report yet reads as none.
  int signal = GUI_SignalByte();
  if (signal >= 255) signal = 0;
  bt_hfg_notify_signal(signal & 15);
  uint32_t link = 0, dev = 0;
  if (findActiveLink(&link, &dev) == 0) {
    gConnected = dev;
    gLink = link;
    gConnectedFlag = true;
    if (!GUI_HeadsetPlugged()) {
      AUD_setAudioPath(7);
      GUI_SetAudioIcon(7);
    }
  } else if (l5347::get(snap().bt, l5347::bluetooth::secondWord) != 0) {
    logLine(LOG_INFO, "BT: no auto connect\n");
    return;
  } else {
    gConnected = 0;
    gConnectedFlag = false;
    uint32_t last = 0;
    if (bt_get_last_connected_device_info(&last) == 0 && findPaired(last, nullptr)) {
      int32_t result = 0;
      const int r = bt_create_service_link(last, 0x111E, &result);
      logLine(LOG_INFO, "BT: connect last: 0x%08x %d\n", last, r);
    }
  }
  notifyLinkState(gConnectedFlag);
}

void btEventCallback(const BtEvent* ev) {
  if (ev == nullptr) {
    logLine(LOG_INFO, "BT connection closed\n");
    return;
  }
  int32_t managerState = 1;
  if (bt_get_btman_state(&managerState) == 0 && managerState == 0 && ev->code != BT_EV_STARTED &&
      ev->code != BT_EV_STOPPED) {
    logLine(LOG_ERR, "BT idle: ev=%d\n", ev->code);
    return;
  }
  const char* name = eventName(ev->code);
  const EventRow* row = name != nullptr ? findEventEntry(kEvents, name) : nullptr;
  if (row == nullptr) {
    logLine(LOG_INFO, "BT unknown event %d\n", ev->code);
    return;
  }
  row->handler(*ev);
}

}  // extern "C"
