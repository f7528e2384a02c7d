// Sound settings: the sound menu, ring tones per line and the volume slider.
#include <syslog.h>
#include <unistd.h>

#include <cstring>

#include "lib5347/audio.h"
#include "lib5347/audio_commands.h"
#include "lib5347/audio_transport.h"
#include "lib5347/callstate.h"
#include "lib5347/phrase_ids.h"
#include "settings_app.h"

namespace hs::settings {

using namespace l5347;

namespace {
struct VolType {
  int type;
  const char* src;
  int phrase;
  int max;
  const char* image;
};
const VolType kVolTypes[] = {
    {11, "handset", PH_HANDSET, 6, "middle_receiver_volume_hermit.png"},
    {12, "headset", PH_HEADSET, 6, "middle_headset_volume.png"},
    {13, "ring", PH_RING, 6, "middle_ringer_volume.png"},
    {15, "speaker", PH_SPEAKER, 6, "middle_speaker_volume.png"},
    {16, "docring", PH_DOCKING_RING, 10, "middle_docring_volume.png"},
    {17, "docspk", PH_DOCKING_SPEAKER, 10, "middle_docspeaker_volume.png"},
    {18, nullptr, PH_BLUETOOTH, 7, nullptr},
};
const VolType* volType(int type) {
  for (const auto& v : kVolTypes)
    if (v.type == type) return &v;
  return nullptr;
}
bool callUp() {
  return getCurrentCallState() != CALLSTATE_IDLE;
}
}  // namespace

int volumeMax(int type) {
  const VolType* v = volType(type);
  return v != nullptr ? v->max : 6;
}
const char* volumeBackImage(int type) {
  const VolType* v = volType(type);
  return v != nullptr && v->image != nullptr ? v->image : "middle_ringer_volume.png";
}
int volumeNamePhrase(int type) {
  const VolType* v = volType(type);
  return v != nullptr ? v->phrase : PH_RING;
}
int readVolume(const GlobalModeSettings& g, int type) {
  switch (type) {
    case 11:
      return get(g, gmode::handsetVolume);
    case 12:
      return get(g, gmode::headsetVolume);
    case 13:
      return get(g, gmode::ringVolume);
    case 15:
      return get(g, gmode::speakerVolume);
    case 16:
      return get(g, gmode::dockRingVolume);
    case 17:
      return get(g, gmode::dockSpeakerVolume);
    case 18:
      return btSpeakerVolume();
    default:
      return 0;
  }
}
void writeVolume(GlobalModeSettings& g, int type, int v) {
  const auto u = static_cast<uint16_t>(v);
  switch (type) {
    case 11:
      set(g, gmode::handsetVolume, u);
      break;
    case 12:
      set(g, gmode::headsetVolume, u);
      break;
    case 13:
      set(g, gmode::ringVolume, u);
      break;
    case 15:
      set(g, gmode::speakerVolume, u);
      break;
    case 16:
      set(g, gmode::dockRingVolume, u);
      break;
    case 17:
      set(g, gmode::dockSpeakerVolume, u);
      break;
    case 18:
      btSetSpeakerVolume(v);
      break;
    default:
      break;
  }
}
std::string levelText(int type, int volume) {
  if (type == 16 && volume == 0) return phrase(PH_SILENT);
  return phraseFmtInt(PH_LEVEL_N, type == 16 ? volume : volume + 1);
}
int minRingVolume() {
  return get(snap().vrtq, vrtq::minimumRingVolume);
}

void applyVolume(int type, int volume) {
  writeVolume(snap().gmode, type, volume);
  static const struct {
    int type, audioId, path;
    const char* command;
  } kAudio[] = {{11, 20, 0, "AUD_SET_HANDSET_VOLUME"},
                {12, 23, 1, "AUD_SET_HEADSET_VOLUME"},
                {13, 21, -1, nullptr},
                {15, 19, 2, "AUD_SET_SPEAKER_VOLUME"},
                {16, 25, -1, nullptr},
                {17, 24, 6, "AUD_SET_DOCSPEAKER_VOLUME"}};
  for (const auto& a : kAudio) {
    if (a.type != type) continue;
    AUD_setValue(a.audioId, volume);
    if (a.command != nullptr && AUD_getAudioPath() == a.path) {
      AUD_handleEvent(a.command, volume, 0, 0);
    }
  }
}

SETTINGS_HANDLER(SOUND_SET) {
  (void)d;
  if (uiAccess() == 0) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  GlobalModeSettings& g = snap().gmode;
  getGlobalModeSettings(&g);
  int alert = get(g, gmode::vibrateOnly)  ? 1
              : get(g, gmode::silentMode) ? 3
                                          : get(g, gmode::alertPattern);
  Answer a(deck::SOUNDSET_MENU, "&amp;alert=");
  a.raw(optionLabel(optionTable("alertpt"), alert)).raw("&amp;ringout=");
  a.raw(st.australia ? optionLabel(optionTable("ringoutau"), 0)
                     : optionLabel(optionTable("ringout"), get(g, gmode::ringOutput)));
  st.screen = kSoundSet;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(SELECT_AP) {
  int ap = 0;
  if (!parseIndex(param(d, "ap"), 3, &ap)) return 1;
  GUI_SelectAudioPath(ap);
  return on_APP_RESUME(st, nullptr);
}
SETTINGS_HANDLER(UPDATE_AP) {
  (void)st;
  (void)d;
  showSelectApCard();
  return 1;
}

SETTINGS_HANDLER(VOLUMES) {
  (void)d;
  getGlobalModeSettings(&snap().gmode);
  st.screen = kVolumeMenu;
  postCard(deck::VOLUME_MENU, "&amp;hds=1&amp;hdr=1");
  menuPosStep();
  return 1;
}

namespace {
void postSlider(State& st) {
  const int max = volumeMax(st.volType);
  Answer a(deck::SETTINGS_RINGVOL);
  a.num("ringvol", st.volAdjusted > max ? max : st.volAdjusted).num("max", max);
  a.val("name", phrase(volumeNamePhrase(st.volType)))
      .val("level", levelText(st.volType, st.volAdjusted));
  a.fmt("back=%s", volumeBackImage(st.volType));
  post(a);
}
}  // namespace

SETTINGS_HANDLER(RINGVOL) {
  const char* src = param(d, "src");
  if (src == nullptr) return 1;
  const VolType* t = nullptr;
  for (const auto& v : kVolTypes)
    if (v.src != nullptr && std::strcmp(v.src, src) == 0) t = &v;
  if (t == nullptr) return 1;
  st.volType = t->type;
  st.volAtEntry = st.volAdjusted = readVolume(snap().gmode, t->type);
  postSlider(st);
  st.screen = kRingVol;
  st.volumeScreen = true;
  menuPosStep();
  return 1;
}

namespace {
int volStep(State& st, int delta) {
  if (st.screen != kRingVol) return 1;
  const int m = minRingVolume();
  if (delta < 0 && m != 0 && (st.volType == 13 || st.volType == 16)) {
    const int shown = st.volAdjusted + (st.volType == 13 ? 1 : 0);
    if (shown == m) {
      refuse(PH_DISABLED);
      return 1;
    }
  }
  int v = st.volAdjusted + delta;
  const int max = volumeMax(st.volType);
  if (v < 0) v = 0;
  if (v > max) v = max;
  st.volAdjusted = v;
  applyVolume(st.volType, v);
  if (!callUp() && st.volType == 13) {
    AUD_Ring_Stop();
    AUD_Ring_Play("ring.raw");
  }
  if (!callUp() && st.volType == 16 && get(snap().gmode, gmode::keypadToneVolume) != 0)
    AUD_KeyPadTone_Start(22, 150);
  postSlider(st);
  return 1;
}
}  // namespace

SETTINGS_HANDLER(VOL_UP) {
  (void)d;
  return volStep(st, 1);
}
SETTINGS_HANDLER(VOL_DOWN) {
  (void)d;
  return volStep(st, -1);
}

SETTINGS_HANDLER(RINGS) {
  (void)d;
  st.perLine = false;
  st.screen = kRings;
  postCard(deck::SETTINGS_RINGS);
  menuPosStep();
  return 1;
}

namespace {
std::string ringToneName(const std::string& file) {
  if (file.empty() || file == "ring.raw") return phrase(PH_CHIRP_1);
  for (int i = 0; i < GUI_RingListCount(); ++i)
    if (file == GUI_RingListEntry(i)->file) return GUI_RingListEntry(i)->display;
  return phrase(PH_CHIRP_1);
}
// Lines are shown 1 to 6, each with its ring-file slot of that number; the
// handset services library counts the same lines from 0.
bool lineShown(int line, std::string* number) {
  char num[64] = {0};
  if (getMultiLineButtonDef(line - 1) != 9) return false;
  getMultiLineNumber(line - 1, num);
  num[63] = '\0';
  *number = num;
  return !number->empty();
}
std::string lineFile(int line) {
  return get(snap().gmode, gmode::ringFile(static_cast<size_t>(line)));
}
int toneOf(const std::string& file) {
  if (file.empty() || file == "ring.raw") return 0;
  for (int i = 0; i < GUI_RingListCount(); ++i)
    if (file.compare(0, 31, std::string(GUI_RingListEntry(i)->file).substr(0, 31)) == 0)
      return i + 1;
  return 0;
}
}  // namespace

SETTINGS_HANDLER(CUR_RINGTONE) {
  (void)d;
  st.perLine = true;
  st.screen = kRingStatus;
  Answer a(deck::SETTINGS_RINGTONE_STATUS);
  for (int line = 1; line <= 6; ++line) {
    std::string number;
    if (!lineShown(line, &number)) continue;
    a.fmt("i%d=icon_onhook.png", line);
    a.val(("l" + std::to_string(line)).c_str(), number);
    a.val(("r" + std::to_string(line)).c_str(), ringToneName(lineFile(line)));
    a.fmt("h%d=0", line);
  }
  for (int line = 1; line <= 6; ++line) {
    std::string number;
    if (!lineShown(line, &number)) padRows(a, line, line + 1, {"i", "l", "r"}, "h");
  }
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(SEL_RINGTONE) {
  int line = 0;
  const bool given = parseIndex(param(d, "line"), 7, &line) && line >= 1;
  if (given) st.curLine = line;
  st.screen = kRingType;
  st.ringTypeFlag = true;
  const int count = GUI_RingListCount();
  if (count == 0 && given) set(snap().gmode, gmode::ringFile(static_cast<size_t>(line)), "");
  const int current = st.curLine >= 1 ? toneOf(lineFile(st.curLine)) : 0;
  Answer a(deck::SETTINGS_RINGTYPE);
  for (int i = 0; i <= count; ++i) {
    a.val(("n" + std::to_string(i)).c_str(),
          i == 0 ? phrase(PH_CHIRP_1) : GUI_RingListEntry(i - 1)->display);
    a.fmt("i%d=", i);
    if (st.perLine) a.raw(i == current ? "icon_radiosel.png" : "icon_radiounsel.png");
    a.fmt("h%d=0", i);
  }
  padRows(a, count + 1, RING_LIST_MAX + 1, {"n", "i"}, "h");
  a.num("hilite", current + 1);
  post(a);
  postCard(st.perLine ? deck::ringSaveKeys : deck::ringNoSaveKeys);
  menuPosStep();
  return 1;
}

namespace {
void drawApply(State& st) {
  st.screen = kRingApply;
  Answer a(deck::SETTINGS_RINGTONE_APPLY);
  a.val("rt", st.selTone == 0 ? phrase(PH_CHIRP_1) : GUI_RingListEntry(st.selTone - 1)->display);
  for (int line = 1; line <= 6; ++line) {
    std::string number;
    if (!lineShown(line, &number)) continue;
    a.fmt("i%d=%s", line, st.apply[line] ? "checked.png" : "unchecked.png");
    a.fmt("p%d=icon_onhook.png", line);
    a.val(("r" + std::to_string(line)).c_str(), number);
    a.fmt("h%d=0", line);
  }
  for (int line = 1; line <= 6; ++line) {
    std::string number;
    if (!lineShown(line, &number)) padRows(a, line, line + 1, {"i", "p", "r"}, "h");
  }
  post(a);
  menuPosStep();
}
}  // namespace

// Back from a suspension: the ring tone's lines and the slider as they were
// left, the unsaved choices kept.
int redrawRingApply(State& st) {
  drawApply(st);
  return 1;
}
int redrawRingVolume(State& st) {
  postSlider(st);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(RING_SELECT) {
  if (st.screen != kRingType) return 1;
  const char* ring = param(d, "ring");
  int tone = 0;
  if (ring == nullptr || ring[0] == '\0' || !parseIndex(ring + 1, GUI_RingListCount() + 1, &tone))
    return 1;
  for (bool& b : st.apply) b = false;
  st.selTone = tone;
  const char* reason = param(d, "reason");
  const std::string file = tone == 0 ? "ring.raw" : GUI_RingListEntry(tone - 1)->file;
  if (reason != nullptr && std::strcmp(reason, "play") == 0) {
    AUD_Ring_Stop();
    AUD_Ring_Play(file.c_str());
    return 1;
  }
  if (reason != nullptr && std::strcmp(reason, "select") != 0) {
    drawApply(st);
    return 1;
  }
  if (st.curLine >= 1) {
    std::string stored = tone == 0 ? std::string() : file.substr(0, 31);
    set(snap().gmode, gmode::ringFile(static_cast<size_t>(st.curLine)), stored);
  }
  if (reason == nullptr) {
    AUD_Ring_Stop();
    AUD_Ring_Play(file.c_str());
  }
  if (st.perLine) {
    if (capture() == nullptr) usleep(100000);
    st.keep = true;
    on_SEL_RINGTONE(st, nullptr);
  }
  return 1;
}

SETTINGS_HANDLER(SET_RINGLINE) {
  int line = 0;
  if (!parseIndex(param(d, "line"), 7, &line) || line < 1) return 1;
  st.apply[line] = !st.apply[line];
  st.keep = true;
  drawApply(st);
  return 1;
}

SETTINGS_HANDLER(DEFAULT_RING) {
  (void)d;
  if (st.curLine >= 1) {
    set(snap().gmode, gmode::ringFile(static_cast<size_t>(st.curLine)), "");
    saveGlobalModeSettings();
  }
  st.keep = true;
  return on_RINGS(st, nullptr);
}

}  // namespace hs::settings

extern "C" void setGlobalModeValue(int on) {
  using namespace l5347;
  GlobalModeSettings& g = hs::settings::snap().gmode;
  set(g, gmode::vibrateOnly, on ? 1 : 0);
  if (on)
    set(g, gmode::silentMode, uint16_t{0});
  else
    set(g, gmode::alertPattern, uint16_t{0});
  saveGlobalModeSettings();
}
