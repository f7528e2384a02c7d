// The audio record's values, the audio path and the volumes.
#include <syslog.h>
#include <unistd.h>

#include <cerrno>

#include "lib5347/audio.h"
#include "lib5347/audio_transport.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/settings.h"
#include "lib5347/shrec.h"
#include "lib5347/status.h"

namespace {

struct Value {
  int id;
  int offset;
};
constexpr Value kValues[] = {{AUDVAL_PATH, 4},        {AUDVAL_SPEAKER, 8},       {AUDVAL_HANDSET, 12},
                             {AUDVAL_RINGER, 16},     {AUDVAL_HEADSET, 20},      {AUDVAL_HEADSET_RINGER, 24},
                             {AUDVAL_BT_HEADSET, 28}, {AUDVAL_DOCK_SPEAKER, 32}, {AUDVAL_DOCK_RINGER, 36}};

int offsetOf(int id) {
  for (const Value& v : kValues)
    if (v.id == id) return v.offset;
  return -1;
}

struct Volume {
  int types[2];
  int id;
  const char* command;  // null: stored only
};
constexpr Volume kVolumes[] = {
    {{0, 11}, AUDVAL_HANDSET, "AUD_SET_HANDSET_VOLUME"},
    {{1, 12}, AUDVAL_HEADSET, "AUD_SET_HEADSET_VOLUME"},
    {{7, 18}, AUDVAL_BT_HEADSET, nullptr},
    {{3, 13}, AUDVAL_RINGER, "AUD_SET_RINGER_VOLUME"},
    {{14, 14}, AUDVAL_HEADSET_RINGER, nullptr},
    {{2, 15}, AUDVAL_SPEAKER, "AUD_SET_SPEAKER_VOLUME"},
    {{5, 16}, AUDVAL_DOCK_RINGER, "AUD_SET_DOCRING_VOLUME"},
    {{6, 17}, AUDVAL_DOCK_SPEAKER, "AUD_SET_DOCSPEAKER_VOLUME"},
};

const Volume* volumeOf(int type) {
  for (const Volume& v : kVolumes)
    if (v.types[0] == type || v.types[1] == type) return &v;
  return nullptr;
}

// The headset ringer follows the ringer at a fixed level, as the server expects.
constexpr int kHeadsetRingerWithRinger = 2;

bool rtpInActive(bool& readable) {
  StatusInfo status;
  readable = getStatusInfo(&status) != 0;
  return readable && (l5347::get(status, l5347::status::activity) & STATUS_RTP_IN);
}

}  // namespace

L5347_API int getGAudioVarPoint(void** pointer, int* handle) {
  int r = getStructPointer(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0, pointer, handle);
  syslog(LOG_ERR, "*** getGAudioVarPoint(semid=%d)\n", handle ? *handle : -1);
  return r;
}

L5347_API int releaseGAudioVarPoint(void* pointer, int handle) {
  syslog(LOG_ERR, "*** releaseGAudioVarPoint(semid=%d)\n", handle);
  return releaseStructPointer(0, pointer, handle);
}

L5347_API int getGAudioVarVal(int mode, int offset, void* out) {
  return getStructVal(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0, mode, offset, out);
}

L5347_API int setGAudioVarVal(int mode, int offset, const void* in) {
  return setStructVal(AUDIO_SHM_KEY, AUDIO_SHM_SIZE, AUDIO_SEM_KEY, 1, 0, mode, offset, in);
}

L5347_API int setGAudioVarIntVal(int mode, int offset, int value) {
  syslog(LOG_ERR, "*** setGAudioVarIntVal(type=%d, offset=%d)\n", mode, offset);
  return setGAudioVarVal(mode, offset, &value);
}

L5347_API int AUD_setValue(int id, int value) {
  int offset = offsetOf(id);
  int rc = offset < 0 ? -1 : setGAudioVarVal(SHREC_MODE_U32, offset, &value);
  if (rc < 0) syslog(LOG_INFO, ">> in setValue, rc=%d, errno=%d\n", rc, errno);
  return rc;
}

L5347_API int AUD_getValue(int id) {
  int offset = offsetOf(id);
  int value = 0;
  int rc = offset < 0 ? -1 : getGAudioVarVal(SHREC_MODE_U32, offset, &value);
  if (rc < 0) {
    syslog(LOG_INFO, ">> in getValue, rc=%d, errno=%d, value=%d\n", rc, errno, value);
    return 0;
  }
  return value;
}

L5347_API int AUD_setInitValues(void) {
  GlobalModeSettings g;
  if (!getGlobalModeSettings(&g)) return -1;
  using namespace l5347;
  AUD_setValue(AUDVAL_SPEAKER, get(g, gmode::speakerVolume));
  AUD_setValue(AUDVAL_HANDSET, get(g, gmode::handsetVolume));
  AUD_setValue(AUDVAL_HEADSET, get(g, gmode::headsetVolume));
  AUD_setValue(AUDVAL_BT_HEADSET, get(g, gmode::btHeadsetVolume));
  AUD_setValue(AUDVAL_DOCK_SPEAKER, get(g, gmode::dockSpeakerVolume));
  AUD_setValue(AUDVAL_DOCK_RINGER, get(g, gmode::dockRingVolume));
  AUD_setValue(AUDVAL_RINGER, get(g, gmode::ringVolume));
  AUD_setValue(AUDVAL_HEADSET_RINGER, get(g, gmode::keypadToneVolume));
  return 0;
}

L5347_API int AUD_setAudioPath(int path) {
  if (path == 3 || path < 0 || path > 7) {
    syslog(LOG_ERR, ">>>> Set Audio Path invalid: %d\n", path);
    return -1;
  }
  AUD_setValue(AUDVAL_PATH, path);
  switch (path) {
    case AUDPATH_HANDSET: return AUD_handleEvent("AUD_USE_HANDSET", 0, 0, 0);
    case AUDPATH_HEADSET: return AUD_handleEvent("AUD_USE_HEADSET", 0, 0, 0);
    case AUDPATH_SPEAKER: return AUD_handleEvent("AUD_USE_SPEAKER", 0, 0, 0);
    case AUDPATH_DOCK_SPEAKER: return AUD_handleEvent("AUD_USE_DOCSPEAKER", 0, 0, 0);
    case AUDPATH_BT_HEADSET: return AUD_handleEvent("AUD_USE_BTHEADSET", 0, 0, 0);
    default: return 0;
  }
}

L5347_API int AUD_getAudioPath(void) { return AUD_getValue(AUDVAL_PATH); }

L5347_API const char* AUD_getAudioPathStr(int path) {
  switch (path) {
    case AUDPATH_HANDSET: return "Handset";
    case AUDPATH_HEADSET: return "Headset";
    case AUDPATH_SPEAKER: return "Speaker";
    case AUDPATH_DOCK_SPEAKER: return "Dock Speaker";
    case AUDPATH_BT_HEADSET: return "Bluetooth";
    default: return "Unknown";
  }
}

L5347_API int AUD_setVolume(int type, int level) {
  const Volume* v = volumeOf(type);
  if (!v) {
    syslog(LOG_WARNING, "AUD_setVolume: WRONG volume type %d\n", type);
    return -1;
  }
  AUD_setValue(v->id, level);
  if (v->id == AUDVAL_RINGER) AUD_setValue(AUDVAL_HEADSET_RINGER, kHeadsetRingerWithRinger);
  return v->command ? AUD_handleEvent(v->command, level, 0, 0) : 0;
}

L5347_API int AUD_getVolume(int type) {
  const Volume* v = volumeOf(type);
  if (!v) {
    syslog(LOG_WARNING, "AUD_getVolume: WRONG volume type %d\n", type);
    return -1;
  }
  return AUD_getValue(v->id);
}

L5347_API int AUD_autoEnableSpeaker(void) {
  syslog(LOG_DEBUG, "AUD_autoEnableSpeaker\n");
  int path = AUD_getAudioPath();
  if (path != AUDPATH_HANDSET) {
    AUD_setAudioPath(path);
    return 0;
  }
  bool readable = false;
  if (rtpInActive(readable) || !readable) return 0;
  AUD_setAudioPath(AUDPATH_SPEAKER);
  SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUIMSG_REFRESH, nullptr);
  return 1;
}

L5347_API int AUD_resetAudioPath(void) {
  syslog(LOG_DEBUG, "AUD_resetAudioPath\n");
  int path = AUD_getAudioPath();
  if (path != AUDPATH_SPEAKER && path != AUDPATH_HANDSET) return 0;
  usleep(250 * 1000);
  bool readable = false;
  if (rtpInActive(readable) || !readable) return 0;
  int preferred = GUI_getDefaultAudioPath();
  if (preferred != AUDPATH_SPEAKER && preferred != AUDPATH_HANDSET) return 0;
  AUD_setAudioPath(preferred);
  SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUIMSG_REFRESH, nullptr);
  return 1;
}

L5347_API int GUI_AdjustVolume(int percent) {
  switch (AUD_getAudioPath()) {
    case AUDPATH_HANDSET: return AUD_setVolume(11, percent * 6 / 100);
    case AUDPATH_HEADSET: return AUD_setVolume(12, percent * 6 / 100);
    case AUDPATH_DOCK_SPEAKER: return AUD_setVolume(17, percent * 10 / 100);
    default: return AUD_setVolume(15, percent * 6 / 100);
  }
}
