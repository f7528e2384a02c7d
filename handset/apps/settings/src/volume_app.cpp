// The volume application: the volume keys show and change the volume that
// applies at this moment.
#include <syslog.h>
#include <unistd.h>

#include <cstring>

#include "lib5347/audio.h"
#include "lib5347/audio_commands.h"
#include "lib5347/callstate.h"
#include "lib5347/evmgr.h"
#include "lib5347/jvm.h"
#include "lib5347/phrase_ids.h"
#include "settings_app.h"
#include "ui/app_events.h"

namespace hs::settings {

namespace {

struct Volume {
  GuiApp* app = nullptr;
  bool shown = false;
  int type = 13;
  int max = 6;
  int volume = 0;
  std::string pendingKey;
  bool minimisedMidlet = false;
};
Volume gVol;

void volPost(const std::string& text) {
  if (capture() != nullptr) {
    std::lock_guard<std::mutex> lock(captureMutex());
    capture()->posts.push_back(text);
    return;
  }
  GUI_PostRequest(gVol.app, text.c_str(), nullptr, nullptr, nullptr);
}

void vibratePulse() {
  devicePowerCtrl(21, 1);
  if (capture() == nullptr) usleep(250000);
  devicePowerCtrl(21, 0);
}

void chooseType() {
  GlobalModeSettings& g = snap().gmode;
  getStatusInfo(&snap().status);
  const int activity = l5347::get(snap().status, l5347::status::activity);
  const int call = getCurrentCallState();
  const bool media = (activity & 6) != 0;
  if ((call == CALLSTATE_IDLE || call == 4) && !media) {
    const bool docked = AUD_getAudioPath() == 6;
    gVol.type = docked ? 16 : 13;
  } else {
    switch (AUD_getAudioPath()) {
      case 2:
        gVol.type = 15;
        break;
      case 1:
        gVol.type = 12;
        break;
      case 6:
        gVol.type = 17;
        break;
      case 7:
        gVol.type = 18;
        break;
      default:
        gVol.type = 11;
        break;
    }
  }
  gVol.max = volumeMax(gVol.type);
  // The level in use now: the last one applied, not the stored one, so that
  // presses some seconds apart go on from where the previous ones left it.
  int v = gVol.type == 18 ? btSpeakerVolume() : AUD_getVolume(gVol.type);
  if (v < 0) v = readVolume(g, gVol.type);
  const int m = minRingVolume();
  if (m != 0 && gVol.type == 13 && v < m - 1) v = m - 1;
  if (m != 0 && gVol.type == 16 && v < m) v = m;
  gVol.volume = v < 0 ? 0 : v > gVol.max ? gVol.max : v;
}

void drawCard() {
  const GlobalModeSettings& g = snap().gmode;
  std::string back = volumeBackImage(gVol.type);
  if (gVol.type == 18)
    back = btConnectedName() == "Zorva Dock 5315" ? "middle_speaker_volume.png"
                                                  : "middle_headset_volume.png";
  Answer a(hs::ui::cards::volume::volume);
  a.fmt("back=%s", back.c_str())
      .val("vol", phrase(volumeNamePhrase(gVol.type)))
      .num("volume", gVol.volume);
  const bool vib = l5347::get(g, l5347::gmode::vibrateOnly) != 0;
  const bool silent = l5347::get(g, l5347::gmode::silentMode) != 0;
  if (gVol.type == 13 && (vib || silent)) {
    a.num("max", 0).val("level", phrase(vib ? PH_VIBRATE_ONLY : PH_SILENT));
  } else {
    a.num("max", gVol.max).val("level", levelText(gVol.type, gVol.volume));
  }
  volPost(a.str());
}

void applyNow() {
  if (gVol.type == 18) {
    btSetSpeakerVolume(gVol.volume);
    bt_set_speaker_volume(btConnectedLink(), gVol.volume * 2);
    logLine(LOG_DEBUG, "BT set VOL:%d\n", gVol.volume);
  } else {
    writeVolume(snap().gmode, gVol.type, gVol.volume);
    applyVolumeSetting(gVol.type, gVol.volume);
  }
}

void release() {
  gVol.shown = false;
  volPost(hs::ui::cards::volume::volkeys.request);
  volPost(hs::ui::APP_RELEASE.request);
}

int handle(Dict* d) {
  const char* href = param(d, "href");
  const char* event = param(d, "event");
  if (href == nullptr || std::strcmp(href, "volume") != 0 || event == nullptr) return 0;
  GlobalModeSettings& g = snap().gmode;
  using namespace l5347;
  const bool ringType = gVol.type == 13 || gVol.type == 16;
  if (std::strcmp(event, hs::ui::APP_INIT.name) == 0 ||
      std::strcmp(event, hs::ui::APP_RESUME.name) == 0) {
    const bool init = event[4] == 'I';
    if (init && capture() == nullptr) gVol.app = GUI_CurrentApp();
    gVol.shown = true;
    chooseType();
    const bool ring = gVol.type == 13 || gVol.type == 16;
    if (init && ring && uiAccess() == 0 && minRingVolume() == 0) {
      refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
      volPost(hs::ui::APP_RELEASE.request);
      return 1;
    }
    if (init && ring && getCurrentCallState() != 4) AUD_KeyPadTone_Start(22, 150);
    // A MIDlet that owns the display gives it up to the volume card.
    if (init && GUI_JavaDisplayMode() == 3 && !GUI_MidletMinimised() && !gVol.minimisedMidlet) {
      JwcGuiMinimizeMidlet();
      gVol.minimisedMidlet = true;
    }
    drawCard();
    return 1;
  }
  if (std::strcmp(event, "KEY_VOL_UP") == 0) {
    if (gVol.type == 13 && get(g, gmode::silentMode) != 0) {
      set(g, gmode::silentMode, uint16_t{0});
      set(g, gmode::vibrateOnly, 1);
      notifyRefresh();
      vibratePulse();
    } else if (gVol.type == 13 && get(g, gmode::vibrateOnly) != 0) {
      set(g, gmode::vibrateOnly, 0);
      notifyRefresh();
    } else {
      if (gVol.volume < gVol.max) ++gVol.volume;
      applyNow();
      if (gVol.type == 16 && gVol.volume == 1) notifyRefresh();
    }
    if (ringType) AUD_KeyPadTone_Start(22, 150);
    drawCard();
    return 1;
  }
  if (std::strcmp(event, "KEY_VOL_DOWN") == 0) {
    const int m = minRingVolume();
    if (m != 0 &&
        ((gVol.type == 13 && gVol.volume <= m - 1) || (gVol.type == 16 && gVol.volume <= m))) {
      refuse(PH_DISABLED);
      return 1;
    }
    if (gVol.volume > 0) {
      --gVol.volume;
      applyNow();
      if (gVol.type == 16 && gVol.volume == 0) notifyRefresh();
    } else if (gVol.type == 13) {
      if (get(g, gmode::vibrateOnly) == 0 && get(g, gmode::silentMode) == 0) {
        set(g, gmode::vibrateOnly, 1);
        notifyRefresh();
        vibratePulse();
      } else if (get(g, gmode::vibrateOnly) != 0) {
        set(g, gmode::vibrateOnly, 0);
        set(g, gmode::silentMode, uint16_t{1});
        notifyRefresh();
      }
    }
    if (ringType) AUD_KeyPadTone_Start(23, 150);
    drawCard();
    return 1;
  }
  if (std::strncmp(event, "KEY_", 4) == 0 &&
      ((event[4] >= '0' && event[4] <= '9' && event[5] == '\0') ||
       std::strcmp(event, "KEY_STAR") == 0 || std::strcmp(event, "KEY_POUND") == 0)) {
    saveGlobalModeSettings();
    volPost(hs::ui::APP_RELEASE.request);
    gVol.pendingKey = event[4] >= '0' && event[4] <= '9' ? std::string("event=DIGIT") + event[4]
                                                         : std::string("event=") + (event + 4);
    return 1;
  }
  if (std::strcmp(event, "KEY_ACCEPT") == 0) {
    saveGlobalModeSettings();
    release();
    return 1;
  }
  if (std::strcmp(event, hs::ui::APP_SUSPEND.name) == 0 || std::strcmp(event, "CANCEL") == 0) {
    release();
    return 1;
  }
  if (std::strcmp(event, hs::ui::APP_EXIT.name) == 0) {
    gVol.shown = false;
    volPost(hs::ui::cards::volume::volkeys.href);
    if (!gVol.pendingKey.empty()) {
      if (capture() != nullptr) {
        std::lock_guard<std::mutex> lock(captureMutex());
        capture()->posts.push_back(gVol.pendingKey);
      } else
        GUI_PostRequest(nullptr, gVol.pendingKey.c_str(), nullptr, nullptr, nullptr);
      gVol.pendingKey.clear();
    }
    if (gVol.type == 18)
      btStoreVolume();
    else
      GUI_RestartAudioIconTimer();
    gVol.app = nullptr;
    // The minimised MIDlet is not told of the next call.
    if (gVol.minimisedMidlet) GUI_SetMidletMinimised(1);
    gVol.minimisedMidlet = false;
    return 1;
  }
  return 0;
}

}  // namespace

}  // namespace hs::settings

extern "C" {
int volumeHandleEvent(Dict* params) {
  return hs::settings::handle(params);
}
void volumeAppInit(void) {
  GUI_RegisterApp(volumeHandleEvent);
}
}
