// The audio path rules the screens share (handset, speaker, headset, dock,
// Bluetooth) with their selection card and the delayed saving of the user's
// default path; the Java display flags; the phrase prompt and the refresh.
#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "lib5347/audio.h"
#include "lib5347/callstate.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/jvm.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "lib5347/shrec.h"
#include "ui/appmgr.h"
#include "ui/deck_cards.h"
#include "ui/guiqueue.h"
#include "ui/request.h"
#include "ui/services.h"

using hs::ui::Request;
namespace cards = hs::ui::cards;

namespace {

std::atomic<int> gJavaDisplayMode{0};
std::atomic<int> gJavaAnswer{0};
std::atomic<bool> gMidletMinimised{false};
// The idle URL named a MIDlet descriptor to show minimised, not yet shown.
std::atomic<bool> gJavaIdlePending{false};
std::atomic<bool> gHeadset{false};
// The audio path the GUI counts as current (-1 before the headset check).
std::atomic<int> gCurrentPath{-1};
int gPendingPath = 255;
int gSaveCountdown = 0;
std::atomic<int (*)()> gXmlSuspend{nullptr};

std::string phrase(int id, const char* fallback) {
  char out[160] = {0};
  GUI_lookupPhraseByIndex(id, out);
  return out[0] ? std::string(out) : std::string(fallback);
}

bool phoneIdle() {
  return getCurrentCallState() == CALLSTATE_IDLE;
}

// The basic application in front (its flag mirrored in the GUI record) or an
// idle URL page shown.
bool basicInFront() {
  uint8_t active = 0, idleUrl = 0;
  getGGuiVarVal(SHREC_MODE_U8, GUIVAR_APP_SUSPEND, &active);
  getGGuiVarVal(SHREC_MODE_U8, GUIVAR_IDLE_URL, &idleUrl);
  return active != 0 || idleUrl != 0;
}

void xmlSuspend() {
  if (auto f = gXmlSuspend.load()) f();
}

// The audio-path choice: one row per current path, three entries.
struct ApEntry {
  int path;
  int phrase;
  const char* fallback;
};
struct ApRow {
  int current;
  ApEntry e[3];
};
constexpr ApRow kApRows[] = {
    {7, {{2, PH_SPEAKER, "Speaker"}, {0, PH_HANDSET, "Handset"}, {1, PH_HEADSET, "Headset"}}},
    {2, {{0, PH_HANDSET, "Handset"}, {7, PH_BLUETOOTH, "Bluetooth"}, {1, PH_HEADSET, "Headset"}}},
    {0, {{2, PH_SPEAKER, "Speaker"}, {7, PH_BLUETOOTH, "Bluetooth"}, {1, PH_HEADSET, "Headset"}}},
    {1, {{0, PH_HANDSET, "Handset"}, {2, PH_SPEAKER, "Speaker"}, {7, PH_BLUETOOTH, "Bluetooth"}}},
};

const ApRow* apRow(int path) {
  for (const ApRow& r : kApRows)
    if (r.current == path) return &r;
  return nullptr;
}

std::string phraseText(int id, const char* fallback) {
  char out[160] = {0};
  GUI_lookupPhraseByIndex(id, out);
  return out[0] ? std::string(out) : std::string(fallback);
}

bool speakerDisabled() {
  UISettings ui{};
  return getUISettings(&ui) == 1 && l5347::get(ui, l5347::ui::speakerDisabled) != 0;
}

int confirmPhrase(int path) {
  switch (path) {
    case 7:
      return PH_BLUETOOTH_SELECTED;
    case 2:
      return PH_SPEAKER_SELECTED;
    case 0:
      return PH_HANDSET_SELECTED;
    default:
      return PH_HEADSET_SELECTED;
  }
}

}  // namespace

extern "C" {

void GUI_SetXmlSuspendHook(int (*suspend)(void)) {
  gXmlSuspend.store(suspend);
}

int GUI_MidletMinimised(void) {
  return gMidletMinimised ? 1 : 0;
}
void GUI_SetMidletMinimised(int v) {
  gMidletMinimised = v != 0;
}

void GUI_SetJavaIdlePending(int v) {
  gJavaIdlePending = v != 0;
}
int GUI_JavaIdlePending(void) {
  return gJavaIdlePending ? 1 : 0;
}
int GUI_TakeJavaIdlePending(void) {
  return gJavaIdlePending.exchange(false) ? 1 : 0;
}

int GUI_JavaDisplayMode(void) {
  return gJavaDisplayMode;
}
void GUI_SetJavaDisplayMode(int mode) {
  gJavaDisplayMode = mode;
}
int GUI_JavaAnswerFlag(void) {
  return gJavaAnswer;
}
void GUI_SetJavaAnswerFlag(int v) {
  gJavaAnswer = v;
}
void GUI_NotifyRefresh(void) {
  sendQueueWord(GUI_Queue(), GUIMSG_REFRESH, 0);
}

void Basic_ShowPhrase(int id) {
  GUI_Basic()->showPrompt(phrase(id, "").c_str(), 3);
}

int GUI_HeadsetPlugged(void) {
  return gHeadset ? 1 : 0;
}
void GUI_SetHeadsetFlag(int plugged) {
  gHeadset = plugged != 0;
}
void GUI_SetCurrentAudioPath(int path) {
  gCurrentPath = path;
}
int GUI_CurrentAudioPath(void) {
  return gCurrentPath;
}

void GUI_AudioPathToHandset(void) {
  AUD_setAudioPath(GUI_HeadsetPlugged() ? 1 : 0);
}

void GUI_SetAudioIcon(int path) {
  // The audio server falls back to this path after a call and when the
  // headset is pulled.
  const uint8_t v = static_cast<uint8_t>(path);
  setGGuiVarVal(SHREC_MODE_U8, GUIVAR_DEFAULT_AUDIO_PATH, &v);
  if (path == 0 || path == 2) {
    gPendingPath = path;
    gSaveCountdown = 5;
  }
}

// Another screen used the audio path meanwhile: the pending default waits its
// full time again before it is written.
void GUI_RestartAudioIconTimer(void) {
  if (gSaveCountdown > 0) gSaveCountdown = 5;
}

void GUI_SaveAudioSetting(int force) {
  if (gSaveCountdown <= 0) return;
  if (!force && !(phoneIdle() && basicInFront())) {
    gSaveCountdown = 5;
    return;
  }
  if (!force && --gSaveCountdown > 0) return;
  gSaveCountdown = 0;
  GlobalModeSettings gm{};
  if (gPendingPath != 255 && getGlobalModeSettings(&gm) == 1) {
    hs::ByteWriter w(&gm, sizeof gm);
    hs::ByteReader r(reinterpret_cast<const uint8_t*>(&gm), sizeof gm);
    if (r.u8At(l5347::gmode::startupAudioPath.offset) != gPendingPath) {
      w.u8At(l5347::gmode::startupAudioPath.offset, static_cast<uint8_t>(gPendingPath));
      setGlobalModeSettings(&gm);
    }
  }
  gPendingPath = 255;
}

void GUI_AudioPathToHeadset(void) {
  AUD_setAudioPath(1);
}
void GUI_AudioPathToBluetooth(void) {
  AUD_setAudioPath(7);
}
void GUI_AudioPathLeaveHeadset(void) {
  if (AUD_getAudioPath() != 1) return;
  if (GUI_BluetoothAudioUp()) {
    AUD_setAudioPath(7);
    return;
  }
  const int d = GUI_getDefaultAudioPath();
  AUD_setAudioPath(d < 0 ? 0 : d);
}

void showSelectApCard(void) {
  const ApRow* row = apRow(AUD_getAudioPath());
  if (row == nullptr) return;
  GUI_Basic()->setOwnScreen(0);
  const bool spkOff = speakerDisabled();
  const bool headset = GUI_HeadsetPlugged();
  const bool bt = GUI_BluetoothAudioUp();
  GuiApp* cur = GUI_CurrentApp();
  if (cur != nullptr && std::strcmp(cur->name.text(), "dxxml") == 0) xmlSuspend();
  Request r;
  r.add("card", cards::basic::selectap.id);
  for (int i = 0; i < 3; ++i) {
    const ApEntry& e = row->e[i];
    int hidden = 0;
    bool grey = false;
    if (e.path == 1) hidden = headset ? 0 : 1;
    if (e.path == 7) {
      hidden = bt ? 0 : 1;
      grey = headset;
    }
    if (e.path == 2 && spkOff) grey = true;
    char key[16];
    std::snprintf(key, sizeof key, "ap%d", i);
    r.add(key, phraseText(e.phrase, e.fallback));
    std::snprintf(key, sizeof key, "h%d", i);
    r.add(key, static_cast<long>(hidden));
    std::snprintf(key, sizeof key, "selap%d", i);
    r.add(key, grey ? "" : "SELECT_AP");
    std::snprintf(key, sizeof key, "color%d", i);
    r.add(key, grey ? "DARKGRAY" : "");
  }
  if (GUI_FindApp("settings") != nullptr) menuPosSave();
  GUI_PostRequest(cur, r.c_str(), nullptr, nullptr, nullptr);
  if (GUI_JavaDisplayMode() == 3 && !GUI_MidletMinimised()) {
    JwcGuiPauseMidlet();
    GUI_SetMidletMinimised(1);
  }
}

void GUI_SelectAudioPath(int index) {
  const ApRow* row = apRow(AUD_getAudioPath());
  if (row == nullptr || index < 0 || index > 2) return;
  const int path = row->e[index].path;
  if (path == 2 && speakerDisabled()) {
    Basic_ShowPhrase(PH_SPEAKER_DISABLED);
    return;
  }
  AUD_setAudioPath(path);
  Basic_ShowPhrase(confirmPhrase(path));
  if (path == 0 || path == 2) GUI_SetAudioIcon(path);
  GUI_NotifyRefresh();
}

}  // extern "C"
